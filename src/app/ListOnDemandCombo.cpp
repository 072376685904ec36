#include "app/ListOnDemandCombo.h"

#include <QEvent>
#include <QResizeEvent>

QSize ListOnDemandCombo::sizeHint() const {
    sizedWith_ = FontKey::Of(*this);
    return QComboBox::sizeHint();
}

bool ListOnDemandCombo::ListBuilt() const {
    for (const QObject* child : children())
        if (child->inherits("QComboBoxPrivateContainer")) return true;
    return false;
}

void ListOnDemandCombo::changeEvent(QEvent* event) {
    if (event->type() != QEvent::FontChange) {
        QComboBox::changeEvent(event);
        return;
    }
    // Qt's own handling forgets the size it keeps; only it can, list and all.
    const bool sizeMoves = sizedWith_ && *sizedWith_ != FontKey::Of(*this);
    if (sizeMoves || ListBuilt()) {
        QComboBox::changeEvent(event);
        return;
    }
    // The rest of what Qt does then: the editor is placed again (all the box
    // does on a resize), and the widget is updated.
    QResizeEvent same(size(), size());
    QComboBox::resizeEvent(&same);
    QWidget::changeEvent(event);
}
