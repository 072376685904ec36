#include "app/FormScale.h"

#include "app/FontKey.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <optional>

FormScale FormScale::For(const QFont& font) {
    const QFontMetricsF metrics(font);
    // Every panel of every window asks with the same font, and measuring the
    // letters means laying them out.
    struct Measured {
        FontKey key;
        FormScale scale;
    };
    // Never destroyed: a font must not outlive the application's font
    // database, and this one is only ever compared.
    static auto* const last = new std::optional<Measured>();
    const FontKey key{font, metrics.fontDpi()};
    if (*last && (*last)->key == key) return (*last)->scale;
    // The average over the 52 letters, as the platform the design comes from
    // measured a dialog's font.
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double letterWidth = metrics.horizontalAdvance(letters) / 52.0;
    FormScale s;
    s.x = std::max(1.0, letterWidth / kDesignLetterWidth);
    s.y = std::max(1.0, metrics.height() / kDesignLineHeight);
    *last = Measured{key, s};
    return s;
}

int FormScale::X(int v) const { return static_cast<int>(std::lround(v * x)); }

int FormScale::Y(int v) const { return static_cast<int>(std::lround(v * y)); }

QRect FormScale::Rect(const QRect& r) const {
    // Edges are scaled, not sizes, so neighbours still meet: at x = 1.5, spans 1 to 2 and 2 to 3
    // become 2 to 3 and 3 to 5.
    const int left = X(r.left()), top = Y(r.top());
    return {left, top, X(r.left() + r.width()) - left, Y(r.top() + r.height()) - top};
}
