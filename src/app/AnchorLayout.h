#pragma once
// Places child widgets at fixed design-time rectangles inside a panel and
// keeps them anchored to the panel's edges when it is resized: a control
// anchored right moves with the right edge, one anchored left and right
// stretches, and the same for top and bottom. A control anchored to neither
// side of an axis keeps its distance from the panel's centre on that axis.
#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

class AnchorLayout : public QLayout {
    Q_OBJECT
public:
    // AutoSize: the widget takes its own preferred size (a label fitting its
    // text); its place gives only the corner it grows from. FitWidth: the
    // widget is made wider than its place when its text needs it.
    enum Anchor { Left = 1, Top = 2, Right = 4, Bottom = 8, AutoSize = 16, FitWidth = 32 };

    // designSize is the panel's size for which the design rectangles are given.
    AnchorLayout(QWidget* parent, QSize designSize);
    ~AnchorLayout() override;

    // Puts widget (a child of the panel) at place, with anchors as a mix of Anchor.
    void Place(QWidget* widget, const QRect& place, int anchors = Left | Top);
    // The rectangle a widget gets in a panel of the given size.
    QRect PlaceFor(QWidget* widget, QSize panelSize) const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        QRect place;
        int anchors;
    };
    QRect Arrange(const Entry& e, QSize panelSize) const;

    QSize design_;
    QList<Entry> entries_;
};
