/*
 * Derives a horizontal and a vertical factor from a font's measurements and scales design
 * coordinates by them, rounded to whole pixels.
 */
#include "app/FormScale.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <cmath>

FormScale FormScale::For(const QFont& font) {
    const QFontMetricsF metrics(font);
    // The average over the 52 letters, as the platform the design comes from
    // measured a dialog's font.
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double letterWidth = metrics.horizontalAdvance(letters) / 52.0;
    FormScale s;
    // The floor of 1.0 keeps a small font from shrinking the design.
    s.x = std::max(1.0, letterWidth / kDesignLetterWidth);
    s.y = std::max(1.0, metrics.height() / kDesignLineHeight);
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
