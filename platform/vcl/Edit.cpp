/*
 * Adds click and double-click signals to QLineEdit, and forwards every text change, typed or set
 * by the program, as changed().
 */
#include "Edit.h"

#include <QMouseEvent>

namespace vcl {

Edit::Edit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    connect(this, &QLineEdit::textChanged, this, &Edit::changed);
}

void Edit::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLineEdit::mousePressEvent(event);
}

// The second press of a double click is no click of its own.
void Edit::mouseDoubleClickEvent(QMouseEvent* event) {
    pressed_ = false;
    QLineEdit::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit doubleClicked();
}

void Edit::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    QLineEdit::mouseReleaseEvent(event);
    if (click) emit clicked();
}

} // namespace vcl
