#pragma once
// The windows' places and sizes were laid out for an 8-point font whose
// letters average 6 pixels in width and whose lines are 13 pixels high. As
// the toolkit they were made with did for a form whose font differs from the
// one it was designed with, every place and size is multiplied by how the
// font the window actually gets compares with that one: across by the
// average letter width, down by the line height.
#include <QRect>
#include <QSize>

class QFont;

struct FormScale {
    static constexpr double kDesignLetterWidth = 6.0;
    static constexpr double kDesignLineHeight = 13.0;

    double x = 1.0;
    double y = 1.0;

    // The scale for a window in this font; never below 1, since the design
    // itself is the smallest size at which its controls are whole.
    static FormScale For(const QFont& font);

    int X(int v) const;
    int Y(int v) const;
    // Both edges are scaled, so controls that meet at design time still meet.
    QRect Rect(const QRect& r) const;
    QSize Size(const QSize& s) const { return {X(s.width()), Y(s.height())}; }
};
