#include "app/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        group_->addButton(button, i);
        buttons_.append(button);
        layout->addWidget(button);
    }
    // In an exclusive group a change of choice toggles two buttons; the index
    // is read from the group after the first toggle, so Clicked comes once.
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool) {
        const int now = group_->checkedId();
        if (now == index_) return;
        index_ = now;
        Q_EMIT Clicked();
    });
}

int RadioGroup::ItemIndex() const { return index_; }

void RadioGroup::SetItemIndex(int index) {
    if (index < 0 || index >= buttons_.size()) {
        if (index_ < 0) return;
        // An exclusive group refuses to uncheck its last checked button.
        group_->setExclusive(false);
        buttons_.at(index_)->setChecked(false);
        group_->setExclusive(true);
        return;
    }
    buttons_.at(index)->setChecked(true);
}

QRadioButton* RadioGroup::Button(int index) const {
    return index >= 0 && index < buttons_.size() ? buttons_.at(index) : nullptr;
}

int RadioGroup::Count() const { return static_cast<int>(buttons_.size()); }
