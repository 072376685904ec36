#pragma once
// The controls of the client's main window, as plain Qt widgets: the same
// kinds and number, with the same captions and texts, in two panels around a
// text box, with a status bar and a menu bar. Nothing is fitted to the font,
// loaded, or wired; it shows what those controls cost a Qt program by
// themselves.
class QMainWindow;

void AddClientControls(QMainWindow* window);
