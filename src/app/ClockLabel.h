#pragma once
// A clock caption, changed every second. The label keeps one size that fits
// any time of day in its font, so that a change repaints the label alone and
// never makes Qt lay out the panel and the window again; it paints its own
// background, so the panel and the window behind it are not repainted either.
//
// An idle window does little else than this repaint, so the label draws a
// time of day ("hh:nn:ss", with the suffix) from the glyphs of its font, laid
// out once, rather than shaping the text anew each second. It does so only
// where that draws exactly what a plain label draws: every character of the
// caption has its glyph, the font places each glyph by its own advance (no
// kerning or ligature between any two of them), and a trial drawing of every
// glyph came out the same as the plain label's. Any other caption, font or
// state is drawn by QLabel itself.
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QString>
#include <QVector>

class QPainter;

class ClockLabel final : public QLabel {
public:
    ClockLabel(const QString& caption, const QString& suffix, QWidget* parent);
    QSize sizeHint() const override { return fit_; }
    QSize minimumSizeHint() const override { return fit_; }

    // Whether the present caption is drawn from the laid-out glyphs.
    bool DrawsFromGlyphs() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Fit();
    bool PlainLine() const;
    // Lays out the clock's characters in the present font, once; false where
    // their glyphs cannot stand in for the text.
    bool GlyphsUsable() const;
    bool LayOutGlyphs() const;
    bool MakeRun(const QString& caption, QGlyphRun& run) const;
    void DrawRun(QPainter& painter, const QGlyphRun& run) const;
    void DrawAsLabel(QPainter& painter, const QString& caption) const;
    bool DrawsAsLabel(const QString& caption) const;

    QString suffix_;
    QSize fit_;

    enum class GlyphState { Unknown, Usable, Unusable };
    mutable GlyphState glyphs_ = GlyphState::Unknown;
    mutable qreal glyphsRatio_ = 0;  // the device pixel ratio they were checked at
    mutable QRawFont rawFont_;
    mutable QString chars_;  // the characters laid out; for each, in this order:
    mutable QVector<quint32> index_;  // its glyph
    mutable QVector<qreal> advance_;  // and how far it moves the next one
    mutable qreal ascent_ = 0, lineHeight_ = 0;
};
