#include "app/AnchorLayout.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>
#include <QWidgetItem>
#include <algorithm>

#include "app/TextFit.h"

namespace {
// Controls keep this far from the panel's edges (its bevel).
constexpr int kEdge = 1;
// Room between a control's text and the widget placed after it.
constexpr int kAfterGap = 4;

bool IsTextBox(const QWidget* w) { return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w); }
} // namespace

AnchorLayout::AnchorLayout(QWidget* parent, QSize designSize) : QLayout(parent), design_(designSize) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

AnchorLayout::~AnchorLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void AnchorLayout::Place(QWidget* widget, const QRect& place, int anchors) {
    addChildWidget(widget);
    entries_.append({new QWidgetItem(widget), place, anchors, nullptr, QRect()});
    widget->setGeometry(place);
    invalidate();
}

void AnchorLayout::PlaceAfter(QWidget* widget, QWidget* owner) {
    int anchors = Left | Top;
    for (const Entry& e : entries_)
        if (e.item->widget() == owner) anchors = e.anchors & (Left | Top | Right | Bottom);
    addChildWidget(widget);
    entries_.append({new QWidgetItem(widget), QRect(), anchors | AutoSize, owner, QRect()});
    invalidate();
}

QRect AnchorLayout::PlaceFor(QWidget* widget, QSize panelSize) const {
    Fit();
    for (const Entry& e : entries_)
        if (e.item->widget() == widget) return Arrange(e, panelSize);
    return {};
}

QSize AnchorLayout::FittedSize() const {
    Fit();
    return fitted_;
}

FormScale AnchorLayout::Scale() const {
    Fit();
    return scale_;
}

void AnchorLayout::addItem(QLayoutItem* item) {
    // Items added without a place keep their current geometry, anchored left/top.
    const QRect place = item->widget() ? item->widget()->geometry() : item->geometry();
    entries_.append({item, place, Left | Top, nullptr, QRect()});
    invalidate();
}

QLayoutItem* AnchorLayout::itemAt(int index) const {
    return index >= 0 && index < entries_.size() ? entries_.at(index).item : nullptr;
}

QLayoutItem* AnchorLayout::takeAt(int index) {
    if (index < 0 || index >= entries_.size()) return nullptr;
    fitDone_ = false;
    return entries_.takeAt(index).item;
}

int AnchorLayout::count() const { return static_cast<int>(entries_.size()); }

// The panel's frame lies inside the places (they count from its outer
// corner), but Qt adds the frame's margins to what a layout asks for.
QSize AnchorLayout::InnerSize(QSize outer) const {
    const QMargins m = parentWidget() ? parentWidget()->contentsMargins() : QMargins();
    return {std::max(0, outer.width() - m.left() - m.right()), std::max(0, outer.height() - m.top() - m.bottom())};
}

QSize AnchorLayout::sizeHint() const { return InnerSize(FittedSize()); }

// Below its fitted size controls would cover each other.
QSize AnchorLayout::minimumSize() const { return InnerSize(FittedSize()); }

void AnchorLayout::invalidate() {
    fitDone_ = false;
    QLayout::invalidate();
}

void AnchorLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    Fit();
    // Places count from the panel's outer corner, its bevel included, so the
    // panel's own frame does not shift them.
    const QRect panel = parentWidget() ? parentWidget()->rect() : rect;
    for (const Entry& e : entries_) {
        const QRect r = Arrange(e, panel.size()).translated(panel.topLeft());
        QWidget* w = e.item->widget();
        if (!w) e.item->setGeometry(r);
        else if (e.anchors & Centred) w->setGeometry(w->x(), r.y(), r.width(), r.height());
        else w->setGeometry(r);
    }
}

QRect AnchorLayout::Arrange(const Entry& e, QSize panelSize) const {
    const int dx = panelSize.width() - fitted_.width();
    const int dy = panelSize.height() - fitted_.height();
    QRect r = e.fitted;
    const bool left = e.anchors & Left, right = e.anchors & Right;
    const bool top = e.anchors & Top, bottom = e.anchors & Bottom;
    if (left && right) r.setWidth(std::max(0, r.width() + dx));
    else if (right) r.moveLeft(r.left() + dx);
    else if (!left) r.moveLeft(r.left() + dx / 2);
    if (top && bottom) r.setHeight(std::max(0, r.height() + dy));
    else if (bottom) r.moveTop(r.top() + dy);
    else if (!top) r.moveTop(r.top() + dy / 2);
    return r;
}

// Room a control can give up on a side and still show its text.
int AnchorLayout::SlackWidth(const Entry& e) const {
    const QWidget* w = e.item->widget();
    if (!w || e.owner || (e.anchors & (AutoSize | Centred))) return 0;
    // A box that stretches with the panel may give up half its width.
    if (IsTextBox(w)) {
        const bool stretches = (e.anchors & Left) && (e.anchors & Right);
        return stretches ? std::max(0, e.fitted.width() - scale_.X(e.design.width()) / 2) : 0;
    }
    const QSize need = textfit::Needed(w);
    return need.width() > 0 ? std::max(0, e.fitted.width() - need.width()) : 0;
}

int AnchorLayout::SlackHeight(const Entry& e) const {
    const QWidget* w = e.item->widget();
    if (!w || e.owner || (e.anchors & AutoSize)) return 0;
    const QSize need = textfit::Needed(w, e.fitted.width());
    if (need.height() <= 0) return 0;
    return std::max(0, e.fitted.height() - need.height());
}

void AnchorLayout::GrowPanel(int dx, int dy) const {
    fitted_ += QSize(dx, dy);
    for (Entry& e : entries_) {
        const bool left = e.anchors & Left, right = e.anchors & Right;
        const bool top = e.anchors & Top, bottom = e.anchors & Bottom;
        if (left && right) e.fitted.setWidth(e.fitted.width() + dx);
        else if (right) e.fitted.translate(dx, 0);
        if (top && bottom) e.fitted.setHeight(e.fitted.height() + dy);
        else if (bottom) e.fitted.translate(0, dy);
    }
    PlaceCentred();
    PlaceAfterOwners();
}

// The centred pair meets at the middle of the panel: the first ends there,
// the second starts there.
void AnchorLayout::PlaceCentred() const {
    int x = -1;
    for (Entry& e : entries_) {
        if (!(e.anchors & Centred)) continue;
        if (x < 0) x = fitted_.width() / 2 - e.fitted.width();
        e.fitted.moveLeft(x);
        x += e.fitted.width();
    }
}

AnchorLayout::Entry* AnchorLayout::EntryOf(const QWidget* w) const {
    for (Entry& e : entries_)
        if (e.item->widget() == w) return &e;
    return nullptr;
}

// A widget placed after another's text sits just after it, centred on its row.
void AnchorLayout::PlaceAfterOwners() const {
    for (Entry& e : entries_) {
        const Entry* o = e.owner ? EntryOf(e.owner) : nullptr;
        if (!o) continue;
        e.fitted.moveTopLeft({o->fitted.right() + 1 + kAfterGap, o->fitted.top() + (o->fitted.height() - e.fitted.height()) / 2});
    }
}

void AnchorLayout::Fit() const {
    if (fitDone_) return;
    fitDone_ = true;
    const QWidget* panel = parentWidget();
    scale_ = panel ? FormScale::For(panel->font()) : FormScale();
    fitted_ = scale_.Size(design_);
    // Scale, then grow each control to its text.
    for (Entry& e : entries_) {
        QWidget* w = e.item->widget();
        e.fitted = scale_.Rect(e.design);
        if (!w) continue;
        if (e.anchors & AutoSize) {
            e.fitted.setSize(w->sizeHint().expandedTo(w->minimumSize()));
            continue;
        }
        const QSize need = textfit::Needed(w, e.fitted.width());
        e.fitted.setWidth(std::clamp(std::max(e.fitted.width(), need.width()), w->minimumWidth(), w->maximumWidth()));
        e.fitted.setHeight(std::clamp(std::max(e.fitted.height(), need.height()), w->minimumHeight(), w->maximumHeight()));
    }
    // The owner of a widget placed after its text narrows to that text.
    for (const Entry& e : entries_) {
        Entry* o = e.owner ? EntryOf(e.owner) : nullptr;
        const QSize need = o ? textfit::Needed(e.owner) : QSize();
        if (need.width() > 0) o->fitted.setWidth(need.width());
    }
    PlaceCentred();
    PlaceAfterOwners();
    for (int pass = 0; pass < 500 && Resolve(); ++pass) {
    }
}

// One pass over the controls: the first two that cover each other, or a
// control that crosses the panel's edge, are moved apart. Returns whether
// anything moved.
bool AnchorLayout::Resolve() const {
    PlaceAfterOwners();
    // A widget placed after another moves with it: its owner is moved instead.
    auto mover = [this](Entry& e) -> Entry& {
        Entry* o = e.owner ? EntryOf(e.owner) : nullptr;
        return o ? *o : e;
    };
    auto rightOnly = [](const Entry& e) { return (e.anchors & Right) && !(e.anchors & Left) && !(e.anchors & Centred); };
    auto bottomOnly = [](const Entry& e) { return (e.anchors & Bottom) && !(e.anchors & Top); };
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        Entry& a = entries_[i];
        const QWidget* aw = a.item->widget();
        if (!aw) continue;
        for (qsizetype j = i + 1; j < entries_.size(); ++j) {
            Entry& b = entries_[j];
            // Most pairs lie apart: that is the first thing looked at, and
            // two proper rectangles side by side need no intersection worked out.
            const QRect& ra = a.fitted;
            const QRect& rb = b.fitted;
            if (ra.isValid() && rb.isValid() &&
                (ra.right() < rb.left() || rb.right() < ra.left() || ra.bottom() < rb.top() || rb.bottom() < ra.top()))
                continue;
            const QRect both = ra.intersected(rb);
            if (both.isEmpty()) continue;
            const QWidget* bw = b.item->widget();
            if (!bw) continue;
            if (a.owner == bw || b.owner == aw) continue;
            if (both.height() <= both.width()) {
                // Apart vertically: the upper one gives up spare height at its
                // bottom, the lower one at its top, then the lower one moves down.
                Entry& up = a.fitted.top() <= b.fitted.top() ? a : b;
                Entry& down = &up == &a ? b : a;
                int need = both.height();
                const int s1 = std::min(need, SlackHeight(up));
                up.fitted.setHeight(up.fitted.height() - s1);
                need -= s1;
                const int s2 = std::min(need, SlackHeight(down));
                down.fitted.setTop(down.fitted.top() + s2);
                need -= s2;
                if (need <= 0) return true;
                Entry& m = mover(down);
                if (bottomOnly(m) && !bottomOnly(up)) GrowPanel(0, need);
                else m.fitted.translate(0, need);
                return true;
            }
            // Apart sideways: the left one gives up spare width at its right,
            // the right one at its left; then the right one moves right, or
            // the panel widens when only that moves it.
            Entry& l = a.fitted.left() <= b.fitted.left() ? a : b;
            Entry& r = &l == &a ? b : a;
            int need = both.width();
            const int s1 = std::min(need, SlackWidth(l));
            l.fitted.setWidth(l.fitted.width() - s1);
            need -= s1;
            const int s2 = std::min(need, SlackWidth(r));
            r.fitted.setLeft(r.fitted.left() + s2);
            need -= s2;
            if (need <= 0) return true;
            Entry& ml = mover(l);
            Entry& mr = mover(r);
            if ((ml.anchors & Centred) || (mr.anchors & Centred)) GrowPanel(2 * need, 0);  // the middle moves by half
            else if (rightOnly(mr) && rightOnly(ml)) ml.fitted.translate(-need, 0);
            else if (rightOnly(mr)) GrowPanel(need, 0);
            else mr.fitted.translate(need, 0);
            return true;
        }
    }
    for (Entry& e : entries_) {
        if (!e.item->widget()) continue;
        Entry& m = mover(e);
        const int over = e.fitted.right() + 1 - (fitted_.width() - kEdge);
        if (over > 0) {
            if (rightOnly(m) && m.fitted.left() - over >= kEdge) m.fitted.translate(-over, 0);
            else GrowPanel(over, 0);
            return true;
        }
        const int below = e.fitted.bottom() + 1 - (fitted_.height() - kEdge);
        if (below > 0) {
            if (bottomOnly(m) && m.fitted.top() - below >= kEdge) m.fitted.translate(0, -below);
            else GrowPanel(0, below);
            return true;
        }
    }
    return false;
}
