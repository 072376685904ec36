#include "app/TextFit.h"

#include "app/FontKey.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <vector>

namespace textfit {

namespace {

// A caption's size in a font, with its mnemonic shown as Qt draws it.
// Measuring lays the text out, the dearest part of a fit, and a panel is
// fitted again each time Qt lays out its window, mostly with nothing changed;
// so the last captions measured are kept.
QSize CaptionSize(const QWidget* w, const QString& text) {
    struct Measured {
        FontKey key;
        QString text;
        QSize size;
    };
    // Never destroyed: its fonts must not outlive the application's font
    // database, and they are only ever compared.
    static auto* const kept = new std::vector<Measured>();
    constexpr std::size_t kKept = 64;
    const FontKey key = FontKey::Of(*w);
    for (const Measured& m : *kept)
        if (m.text == text && m.key == key) return m.size;
    const QSize size = w->fontMetrics().size(Qt::TextShowMnemonic, text);
    if (kept->size() == kKept) kept->erase(kept->begin());
    kept->push_back({key, text, size});
    return size;
}

// A button's caption with what its style puts around it at the button's
// present size (frame, indicator, spacing); those do not grow with the size.
QSize ButtonNeed(const QAbstractButton* b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.rect = QRect(QPoint(0, 0), b->size().expandedTo(QSize(64, 32)));
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    bool indicator = false;
    if (qobject_cast<const QCheckBox*>(b)) {
        contents = QStyle::SE_CheckBoxContents;
        indicator = true;
    } else if (qobject_cast<const QRadioButton*>(b)) {
        contents = QStyle::SE_RadioButtonContents;
        indicator = true;
    } else if (const auto* push = qobject_cast<const QPushButton*>(b)) {
        if (push->autoDefault() || push->isDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
    }
    const QRect room = b->style()->subElementRect(contents, &opt, b);
    const QSize chrome = opt.rect.size() - room.size();
    const QSize text = CaptionSize(b, b->text());
    if (indicator) {
        const int mark = b->style()->pixelMetric(qobject_cast<const QCheckBox*>(b) ? QStyle::PM_IndicatorHeight
                                                                                    : QStyle::PM_ExclusiveIndicatorHeight,
                                                 &opt, b);
        // A focus frame around the caption needs a pixel on each side.
        return {text.width() + chrome.width() + 2, std::max(text.height() + 2, mark)};
    }
    // A little air between the caption and the frame, as the style's own
    // preferred size keeps.
    const int air = b->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, b);
    return {text.width() + chrome.width() + air, text.height() + chrome.height()};
}

} // namespace

QSize Needed(const QWidget* widget, int width) {
    if (const auto* b = qobject_cast<const QAbstractButton*>(widget)) return ButtonNeed(b);
    // A picture (the program's icon) is scaled to its place.
    if (const auto* l = qobject_cast<const QLabel*>(widget)) {
        if (l->text().isEmpty()) return {};
        if (!l->wordWrap()) return l->sizeHint();
        const int room = std::max(width, l->minimumSizeHint().width());
        return {room, l->heightForWidth(room)};
    }
    if (const auto* e = qobject_cast<const QLineEdit*>(widget)) return {0, e->sizeHint().height()};
    if (const auto* c = qobject_cast<const QComboBox*>(widget)) return {0, c->sizeHint().height()};
    if (qobject_cast<const QGroupBox*>(widget) || widget->layout()) return widget->minimumSizeHint();
    return {};
}

} // namespace textfit
