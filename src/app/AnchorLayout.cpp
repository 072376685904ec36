#include "app/AnchorLayout.h"

#include <QWidget>
#include <QWidgetItem>

AnchorLayout::AnchorLayout(QWidget* parent, QSize designSize) : QLayout(parent), design_(designSize) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

AnchorLayout::~AnchorLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void AnchorLayout::Place(QWidget* widget, const QRect& place, int anchors) {
    addChildWidget(widget);
    entries_.append({new QWidgetItem(widget), place, anchors});
    widget->setGeometry(place);
    invalidate();
}

QRect AnchorLayout::PlaceFor(QWidget* widget, QSize panelSize) const {
    for (const Entry& e : entries_)
        if (e.item->widget() == widget) return Arrange(e, panelSize);
    return {};
}

void AnchorLayout::addItem(QLayoutItem* item) {
    // Items added without a place keep their current geometry, anchored left/top.
    const QRect place = item->widget() ? item->widget()->geometry() : item->geometry();
    entries_.append({item, place, Left | Top});
    invalidate();
}

QLayoutItem* AnchorLayout::itemAt(int index) const {
    return index >= 0 && index < entries_.size() ? entries_.at(index).item : nullptr;
}

QLayoutItem* AnchorLayout::takeAt(int index) {
    if (index < 0 || index >= entries_.size()) return nullptr;
    return entries_.takeAt(index).item;
}

int AnchorLayout::count() const { return static_cast<int>(entries_.size()); }

QSize AnchorLayout::sizeHint() const { return design_; }

// The panel may shrink below its design size, as the window may.
QSize AnchorLayout::minimumSize() const { return {0, 0}; }

void AnchorLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // Places count from the panel's outer corner, its bevel included, so the
    // panel's own frame does not shift them.
    const QRect panel = parentWidget() ? parentWidget()->rect() : rect;
    for (const Entry& e : entries_) {
        const QRect r = Arrange(e, panel.size()).translated(panel.topLeft());
        if (QWidget* w = e.item->widget()) w->setGeometry(r);
        else e.item->setGeometry(r);
    }
}

QRect AnchorLayout::Arrange(const Entry& e, QSize panelSize) const {
    const int dx = panelSize.width() - design_.width();
    const int dy = panelSize.height() - design_.height();
    QRect r = e.place;
    if (QWidget* w = e.item->widget()) {
        if (e.anchors & AutoSize) r.setSize(w->sizeHint());
        else if (e.anchors & FitWidth) r.setWidth(qMax(r.width(), w->sizeHint().width()));
    }
    const bool left = e.anchors & Left, right = e.anchors & Right;
    const bool top = e.anchors & Top, bottom = e.anchors & Bottom;
    if (left && right) r.setWidth(qMax(0, r.width() + dx));
    else if (right) r.moveLeft(r.left() + dx);
    else if (!left) r.moveLeft(r.left() + dx / 2);
    if (top && bottom) r.setHeight(qMax(0, r.height() + dy));
    else if (bottom) r.moveTop(r.top() + dy);
    else if (!top) r.moveTop(r.top() + dy / 2);
    return r;
}
