/*
 * Makes changed() fire only on user action: activated covers picks and textEdited covers typing,
 * while programmatic changes emit neither. Typing sets typedSinceSelection_, and any pick or
 * setItemIndex clears it.
 */
#include "ComboBox.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace vcl {

ComboBox::ComboBox(Style style, QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::activated, this, [this] {
        typedSinceSelection_ = false;
        emit changed();
    });
    if (style == Style::DropDown) {
        setEditable(true);
        setInsertPolicy(QComboBox::NoInsert);
        setCompleter(nullptr);
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
            typedSinceSelection_ = true;
            emit changed();
        });
    }
}

int ComboBox::itemIndex() const {
    return typedSinceSelection_ ? -1 : currentIndex();
}

void ComboBox::setItemIndex(int index) {
    typedSinceSelection_ = false;
    // When index is already current, setCurrentIndex does nothing, so the typed text would stay;
    // the item's text is put back explicitly.
    if (index == currentIndex() && isEditable()) setEditText(itemText(index));
    setCurrentIndex(index);
}

void ComboBox::setText(const QString& text) {
    if (isEditable()) setEditText(text);
}

void ComboBox::keyPressEvent(QKeyEvent* event) {
    emit keyDown(event->key(), event->modifiers());
    // As in a Windows edit field, a character key pressed with Alt types nothing.
    if ((event->modifiers() & Qt::AltModifier) && !event->text().isEmpty() && event->text().at(0).isPrint())
        return;
    QComboBox::keyPressEvent(event);
}

} // namespace vcl
