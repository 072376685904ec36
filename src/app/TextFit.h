#pragma once
// The room a control needs for its own text in its own font and style: a
// button, check box or radio item its caption whole, a label its text, an
// edit or combo box a line of its font, a group its title and items.
#include <QSize>

class QWidget;

namespace textfit {

// The smallest size that shows the widget's text whole. A side of 0 asks
// nothing on that side (an edit box's text scrolls sideways); an empty size
// says the widget asks for nothing. A label that wraps its words is measured
// at `width` (or its longest word, when wider).
QSize Needed(const QWidget* widget, int width = 0);

} // namespace textfit
