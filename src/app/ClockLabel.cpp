#include "app/ClockLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <cmath>

namespace {
// What a clock caption is made of.
const QString kClockChars = QStringLiteral("0123456789:z");
}

ClockLabel::ClockLabel(const QString& caption, const QString& suffix, QWidget* parent)
    : QLabel(parent), suffix_(suffix) {
    setTextFormat(Qt::PlainText);
    setText(caption);
    Fit();
    setAutoFillBackground(true);
}

void ClockLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        Fit();
        glyphs_ = GlyphState::Unknown;
    }
}

void ClockLabel::Fit() {
    // Digits are mostly of one width, but not in every font.
    const QFontMetrics metrics(font());
    QChar widest = QLatin1Char('8');
    int widestAdvance = metrics.horizontalAdvance(widest);
    for (char d = '0'; d <= '9'; ++d) {
        const int advance = metrics.horizontalAdvance(QLatin1Char(d));
        if (advance > widestAdvance) {
            widest = QLatin1Char(d);
            widestAdvance = advance;
        }
    }
    const QString caption = text();
    setText(QString(2, widest) + QLatin1Char(':') + QString(2, widest) + QLatin1Char(':') + QString(2, widest) +
            suffix_);
    QSize fit = QLabel::sizeHint();
    setText(caption);
    fit = fit.expandedTo(QLabel::sizeHint());
    fit_ = fit;
    setFixedSize(fit);
}

bool ClockLabel::DrawsFromGlyphs() const {
    QGlyphRun run;
    return PlainLine() && GlyphsUsable() && MakeRun(text(), run);
}

void ClockLabel::paintEvent(QPaintEvent* event) {
    QGlyphRun run;
    if (!PlainLine() || !GlyphsUsable() || !MakeRun(text(), run)) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    DrawRun(painter, run);
}

// The label as built: one enabled line, left to right, centred from top to
// bottom at the left edge, nothing around it.
bool ClockLabel::PlainLine() const {
    return isEnabled() && layoutDirection() == Qt::LeftToRight && !wordWrap() && frameWidth() == 0 && margin() == 0 &&
           indent() <= 0 && alignment() == (Qt::AlignLeft | Qt::AlignVCenter) && textFormat() == Qt::PlainText;
}

bool ClockLabel::GlyphsUsable() const {
    if (glyphs_ != GlyphState::Unknown && glyphsRatio_ == devicePixelRatioF()) return glyphs_ == GlyphState::Usable;
    glyphsRatio_ = devicePixelRatioF();
    glyphs_ = GlyphState::Unusable;
    if (!LayOutGlyphs()) return false;
    glyphs_ = GlyphState::Usable;
    // A trial of every glyph, in every place of a caption.
    for (const QString& trial : {QStringLiteral("01:23:45z"), QStringLiteral("67:89:01z"), QStringLiteral("23:45:67"),
                                 QStringLiteral("89:00:00")})
        if (!DrawsAsLabel(trial)) {
            glyphs_ = GlyphState::Unusable;
            break;
        }
    return glyphs_ == GlyphState::Usable;
}

// Every two of the clock's characters side by side, laid out by Qt: each
// character must come out as one glyph of one font, always the same glyph,
// and move the next one by the same distance whatever follows it.
bool ClockLabel::LayOutGlyphs() const {
    QString pairs;
    for (QChar a : kClockChars)
        for (QChar b : kClockChars) pairs += QString(a) + b;
    QTextLayout layout(pairs, font(), this);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) return false;
    line.setLineWidth(1e6);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1) return false;
    const QVector<quint32> glyphs = runs[0].glyphIndexes();
    const QVector<QPointF> places = runs[0].positions();
    if (glyphs.size() != pairs.size() || places.size() != pairs.size()) return false;

    chars_ = kClockChars;
    index_ = QVector<quint32>(chars_.size(), 0);
    advance_ = QVector<qreal>(chars_.size(), -1);
    for (qsizetype i = 0; i + 1 < pairs.size(); ++i) {
        const qsizetype c = chars_.indexOf(pairs[i]);
        const qreal advance = places[i + 1].x() - places[i].x();
        if (places[i].y() != places[0].y()) return false;
        if (advance_[c] < 0) {
            index_[c] = glyphs[i];
            advance_[c] = advance;
        } else if (index_[c] != glyphs[i] || advance_[c] != advance) {
            return false;
        }
    }
    for (qreal a : advance_)
        if (a < 0) return false;
    rawFont_ = runs[0].rawFont();
    ascent_ = line.ascent();
    lineHeight_ = line.ascent() + line.descent();
    return rawFont_.isValid();
}

bool ClockLabel::MakeRun(const QString& caption, QGlyphRun& run) const {
    if (caption.isEmpty()) return false;
    QVector<quint32> glyphs;
    QVector<QPointF> places;
    glyphs.reserve(caption.size());
    places.reserve(caption.size());
    qreal x = 0;
    for (QChar ch : caption) {
        const qsizetype c = chars_.indexOf(ch);
        if (c < 0) return false;
        glyphs.append(index_[c]);
        places.append(QPointF(x, 0));
        x += advance_[c];
    }
    run.setRawFont(rawFont_);
    run.setGlyphIndexes(glyphs);
    run.setPositions(places);
    return true;
}

// Where QLabel puts a line of plain text (the style's item text: centred
// from top to bottom in the contents, from their left edge), from the first
// glyph's baseline.
void ClockLabel::DrawRun(QPainter& painter, const QGlyphRun& run) const {
    const QRect r = contentsRect();
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    painter.drawGlyphRun(QPointF(r.x(), r.y() + (r.height() - lineHeight_) / 2 + ascent_), run);
}

// As QLabel draws plain text.
void ClockLabel::DrawAsLabel(QPainter& painter, const QString& caption) const {
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextForceLeftToRight, palette(), true,
                          caption, foregroundRole());
}

// Draws the caption both ways on images like the label's own.
bool ClockLabel::DrawsAsLabel(const QString& caption) const {
    QGlyphRun run;
    if (!MakeRun(caption, run)) return false;
    const qreal ratio = devicePixelRatioF();
    QImage label(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    label.setDevicePixelRatio(ratio);
    label.setDotsPerMeterX(int(std::lround(logicalDpiX() / 0.0254)));
    label.setDotsPerMeterY(int(std::lround(logicalDpiY() / 0.0254)));
    label.fill(Qt::transparent);
    QImage glyphs = label.copy();
    {
        QPainter painter(&label);
        painter.setFont(font());
        DrawAsLabel(painter, caption);
    }
    {
        QPainter painter(&glyphs);
        painter.setFont(font());
        DrawRun(painter, run);
    }
    return label == glyphs;
}
