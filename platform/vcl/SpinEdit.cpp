#include "SpinEdit.h"

#include "NumberRules.h"
#include "Win1251.h"

#include <QLineEdit>
#include <algorithm>

namespace vcl {

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    // The value is read from the text on demand; the spin box keeps no value of its own to track.
    setKeyboardTracking(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::changed);
}

QString SpinEdit::text() const {
    return lineEdit()->text();
}

void SpinEdit::setText(const QString& text) {
    lineEdit()->setText(text);
}

std::int32_t SpinEdit::value() const {
    return TextToInt(ToAnsi(text())).value_or(0);
}

void SpinEdit::setValue(std::int64_t value) {
    const std::int64_t clamped = std::clamp<std::int64_t>(value, minValue_, std::max(minValue_, maxValue_));
    setText(QString::number(clamped));
}

int SpinEdit::maxLength() const {
    return lineEdit()->maxLength();
}

void SpinEdit::setMaxLength(int length) {
    lineEdit()->setMaxLength(length);
}

void SpinEdit::stepBy(int steps) {
    setValue(std::int64_t{value()} + steps);
    selectAll();
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
    if (isReadOnly()) return StepNone;
    StepEnabled enabled = StepNone;
    if (value() < maxValue_) enabled |= StepUpEnabled;
    if (value() > minValue_) enabled |= StepDownEnabled;
    return enabled;
}

// Any text is acceptable: the field is checked by its change handler, not by the control.
QValidator::State SpinEdit::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

void SpinEdit::fixup(QString&) const {}

} // namespace vcl
