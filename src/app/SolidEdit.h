#pragma once
// The caret of a focused box blinks twice a second, and each blink repaints
// the caret's strip. Unless the box's editor is known to cover its whole
// rectangle, Qt paints everything under the strip first: the combo box, the
// panel, the window. An editor inside a combo box is drawn without a frame
// and, in most styles, covers every pixel itself; whether it does is tried
// rather than assumed. Once shown, and again after any change that can
// change its drawing (style, palette, font, size, enabled, read-only,
// focus), the editor is drawn alone on a transparent image; when every pixel
// came out opaque nothing behind it can show, and Qt is told that it paints
// all its pixels. Until a try has shown that, it is not told.
class QLineEdit;

namespace solidedit {
void Watch(QLineEdit* edit);
}
