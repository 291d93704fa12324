/*
 * The buttons live in a QButtonGroup whose ids are their positions in buttons_, so checkedId() is
 * the item index itself, or -1. Only the checking half of idToggled raises clicked(), so a change
 * of item gives one clicked() even though the old button is unchecked too.
 */
#include "RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vcl {

RadioGroup::RadioGroup(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), layout_(new QVBoxLayout(this)) {
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) emit clicked();
    });
}

// Old buttons are deleted before the new ones are made, so ids always run from 0 to n-1 and no
// item stays checked afterwards.
void RadioGroup::setItems(const QStringList& items) {
    for (QRadioButton* button : buttons_) {
        group_->removeButton(button);
        delete button;
    }
    buttons_.clear();
    for (const QString& item : items) {
        auto* button = new QRadioButton(item, this);
        group_->addButton(button, static_cast<int>(buttons_.size()));
        layout_->addWidget(button);
        buttons_.append(button);
    }
}

QStringList RadioGroup::items() const {
    QStringList texts;
    for (const QRadioButton* button : buttons_)
        texts << button->text();
    return texts;
}

QRadioButton* RadioGroup::button(int index) const {
    return buttons_.value(index);
}

int RadioGroup::itemIndex() const {
    return group_->checkedId();
}

void RadioGroup::setItemIndex(int index) {
    // Returning here keeps clicked() silent when the item stays the same.
    if (index == itemIndex()) return;
    // QList::value gives null for any index out of range, so -1 or a too-large index clears the
    // check.
    if (QRadioButton* target = button(index)) {
        target->setChecked(true);
        return;
    }
    // No item: the exclusive group would refuse to uncheck its last button.
    if (QAbstractButton* checked = group_->checkedButton()) {
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
    }
}

} // namespace vcl
