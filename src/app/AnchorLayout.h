#pragma once
// Places child widgets at design-time rectangles inside a panel (or a dialog)
// and keeps them anchored to its edges when it is resized: a control anchored
// right moves with the right edge, one anchored left and right stretches, and
// the same for top and bottom. A control anchored to neither side of an axis
// keeps its distance from the centre on that axis.
//
// The design rectangles are fitted to the font and style the panel gets:
// scaled by FormScale, then each control grown where its own text still does
// not fit (textfit::Needed), then controls that the growth made run into
// each other moved apart, the panel growing where it must. The fitted size
// is the panel's preferred and smallest size, so no control ever covers
// another. The fit is made again whenever a control's preferred size
// changes (a new font, a longer caption).
#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

#include "app/FormScale.h"

class AnchorLayout : public QLayout {
    Q_OBJECT
public:
    // AutoSize: the widget takes its own preferred size (a label fitting its
    // text); its place gives only the corner it grows from. Centred: the
    // widget is one of a pair that its own handler keeps centred on the
    // panel; the layout sizes it and keeps room for it but does not move it
    // sideways.
    enum Anchor { Left = 1, Top = 2, Right = 4, Bottom = 8, AutoSize = 16, Centred = 32 };

    // designSize is the panel's size for which the design rectangles are given.
    AnchorLayout(QWidget* parent, QSize designSize);
    ~AnchorLayout() override;

    // Puts widget (a child of the panel) at place, with anchors as a mix of Anchor.
    void Place(QWidget* widget, const QRect& place, int anchors = Left | Top);
    // Puts widget right after the text of owner, on owner's row, anchored as
    // owner is; owner is narrowed to its text.
    void PlaceAfter(QWidget* widget, QWidget* owner);
    // The rectangle a widget gets in a panel of the given size.
    QRect PlaceFor(QWidget* widget, QSize panelSize) const;
    // The panel's size once fitted: the scaled design size, or more where the
    // controls needed it.
    QSize FittedSize() const;
    FormScale Scale() const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    struct Entry {
        QLayoutItem* item;
        QRect design;
        int anchors;
        QWidget* owner = nullptr;  // PlaceAfter
        QRect fitted;              // in a panel of fitted_ size
    };
    void Fit() const;
    bool Resolve() const;
    void GrowPanel(int dx, int dy) const;
    void PlaceCentred() const;
    void PlaceAfterOwners() const;
    Entry* EntryOf(const QWidget* w) const;
    QRect Arrange(const Entry& e, QSize panelSize) const;
    int SlackWidth(const Entry& e) const;
    int SlackHeight(const Entry& e) const;
    QSize InnerSize(QSize outer) const;

    QSize design_;
    mutable QList<Entry> entries_;  // fitted places change in const Fit
    mutable bool fitDone_ = false;
    mutable QSize fitted_;
    mutable FormScale scale_;
};
