#pragma once
// The application's style, wrapped so that Qt's own pictures cost nothing
// before they are seen. Qt reads every picture file through its image plugins
// and asks each of them (loading some with libraries of their own) whether it
// would rather read the file than the built-in reader; for pictures of Qt's
// own, which are all PNG, that loads every plugin for nothing. Two pictures
// are read that way while the main window is built and first drawn:
// - the arrow of the menu bar's extension button, asked for as the menu bar
//   is built, though the button shows only when the window is too narrow for
//   the menus: the style is asked for it only when the button is first drawn;
// - the frame of a group box in the Fusion style: the same image, drawn the
//   same way, comes from pixels compiled in from Qt's own at build time, so
//   that no PNG is decoded at all.
// Everything else is the wrapped style's.
#include <QPixmap>
#include <QProxyStyle>

class LazyPictureStyle : public QProxyStyle {
public:
    // Wraps the given style and takes it over (as QProxyStyle does).
    explicit LazyPictureStyle(QStyle* base);

    QIcon standardIcon(StandardPixmap pixmap, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    void DrawFusionGroupBoxFrame(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;

    bool fusion_;  // the wrapped style is Qt's Fusion itself
    mutable QPixmap groupBoxFrame_;
};

// Wraps the application's style (the desktop's, or the one asked for with
// -style) in a LazyPictureStyle. Called after the QApplication is made and
// before the first widget.
void UseLazyPictureStyle();
