#pragma once
// What a measure taken in a font depends on: the font and its resolution.
// Equal fonts measure alike only at one resolution (two screens may differ in
// it), so whatever keeps a measure for a font keeps it under both.
#include <QFont>
#include <QWidget>

struct FontKey {
    QFont font;
    qreal dpi = 0;

    bool operator==(const FontKey&) const = default;

    static FontKey Of(const QWidget& w) { return {w.font(), w.fontMetrics().fontDpi()}; }
};
