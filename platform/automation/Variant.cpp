/*
 * Implements the automation value type over a std::variant. Every conversion goes through
 * resolved(), so a by-reference variant reads the caller's variable at the moment it is converted.
 * An object converts through its default value, which is a PropertyGet of the member with the
 * empty name, and that result is converted again. A value that cannot convert throws EOleSysError
 * with E_TypeMismatch. Invoke hands a late-bound call to the object held.
 */
#include "Variant.h"

#include "Automation.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace automation {
namespace {

// Merges several lambdas into one visitor for std::visit.
template <class... F> struct Overloaded : F... { using F::operator()...; };

[[noreturn]] void TypeMismatch() {
    throw EOleSysError(QStringLiteral("Type mismatch"), E_TypeMismatch);
}

double TextToDouble(const QString& text) {
    bool ok = false;
    // The C locale fixes '.' as the decimal point whatever the user's locale is; text that does
    // not parse, such as "abc", raises a type mismatch.
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok) TypeMismatch();
    return value;
}

// Automation rounds a real to an integer half to even and refuses what does not fit.
std::int32_t RoundToInt(double value) {
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4. The check is written negated
    // so that NaN, which fails every comparison, is also refused; 2147483647.6 rounds to
    // 2147483648 and is refused too.
    const double rounded = std::nearbyint(value);
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
          rounded <= std::numeric_limits<std::int32_t>::max()))
        TypeMismatch();
    return static_cast<std::int32_t>(rounded);
}

// The default value of an object: its member with the empty name, read.
Variant DefaultValue(const DispatchPtr& object) {
    // How an object with no such member answers is up to that object's own Invoke.
    return object->Invoke(QString(), CallKind::PropertyGet, {});
}

} // namespace

Variant::Variant(DispatchPtr object) : value_(std::move(object)) {}

Variant Variant::Omitted() {
    return Variant(Value(OmittedTag{}));
}

Variant Variant::ByRef(std::int32_t& variable) {
    // Only the variable's address is stored, so the variable must outlive every copy of this
    // Variant.
    return Variant(Value(&variable));
}

Variant Variant::ByRef(double& variable) {
    return Variant(Value(&variable));
}

Variant::Value Variant::resolved() const {
    // The pointer is followed on every call, so each conversion sees the variable's current value.
    if (auto* integer = std::get_if<std::int32_t*>(&value_)) return **integer;
    if (auto* real = std::get_if<double*>(&value_)) return **real;
    return value_;
}

// A reference reports the type it points to, and a null object reports Empty, so isEmpty() is true
// for it.
VarType Variant::type() const {
    return std::visit(Overloaded{
                          [](std::monostate) { return VarType::Empty; },
                          [](bool) { return VarType::Boolean; },
                          [](std::int16_t) { return VarType::Short; },
                          [](std::int32_t) { return VarType::Integer; },
                          [](double) { return VarType::Double; },
                          [](const QString&) { return VarType::Text; },
                          [](const DispatchPtr& object) { return object ? VarType::Object : VarType::Empty; },
                          [](OmittedTag) { return VarType::Omitted; },
                          [](std::int32_t*) { return VarType::Integer; },
                          [](double*) { return VarType::Double; },
                      },
                      value_);
}

bool Variant::isByRef() const {
    return std::holds_alternative<std::int32_t*>(value_) || std::holds_alternative<double*>(value_);
}

double Variant::toDouble() const {
    // Boolean true gives -1.0, the automation value of True. Text is parsed and a null object
    // gives 0. The catch-all lambda handles an omitted value, which raises a type mismatch;
    // resolved() never yields the pointer types.
    return std::visit(Overloaded{
                          [](std::monostate) { return 0.0; },
                          [](bool value) { return value ? -1.0 : 0.0; },
                          [](std::int16_t value) { return double(value); },
                          [](std::int32_t value) { return double(value); },
                          [](double value) { return value; },
                          [](const QString& text) { return TextToDouble(text); },
                          [](const DispatchPtr& object) {
                              if (!object) return 0.0;
                              // The default value may itself be an object, and that object is then
                              // converted the same way.
                              return DefaultValue(object).toDouble();
                          },
                          [](auto) -> double { TypeMismatch(); },
                      },
                      resolved());
}

std::int32_t Variant::toInt() const {
    switch (type()) {
    case VarType::Short:
        return std::get<std::int16_t>(value_);
    case VarType::Integer:
        return std::get<std::int32_t>(resolved());
    default:
        return RoundToInt(toDouble());
    }
}

bool Variant::toBool() const {
    // No by-reference form holds a Boolean or a text, so those cases can read value_ directly.
    if (type() == VarType::Boolean) return std::get<bool>(value_);
    if (type() == VarType::Text) {
        const QString text = std::get<QString>(value_).trimmed();
        // Only "True" and "False" in any case, after trimming, are words; other text is read as a
        // number, so "1" is true and "yes" is a type mismatch.
        if (text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0) return true;
        if (text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0) return false;
    }
    // Any non-zero number is true, including 0.5.
    return toDouble() != 0;
}

QString Variant::toText() const {
    // An empty value gives empty text, and an omitted value raises a type mismatch.
    return std::visit(Overloaded{
                          [](std::monostate) { return QString(); },
                          [](bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); },
                          [](std::int16_t value) { return QString::number(value); },
                          [](std::int32_t value) { return QString::number(value); },
                          [](double value) { return QString::number(value, 'g', 15); },
                          [](const QString& text) { return text; },
                          [](const DispatchPtr& object) {
                              if (!object) return QString();
                              return DefaultValue(object).toText();
                          },
                          [](auto) -> QString { TypeMismatch(); },
                      },
                      resolved());
}

DispatchPtr Variant::toObject() const {
    // Reads value_ directly, because no by-reference form holds an object; a null object fails
    // like any other type.
    const auto* object = std::get_if<DispatchPtr>(&value_);
    if (!object || !*object)
        throw EOleSysError(QStringLiteral("Variant does not reference an automation object"), E_TypeMismatch);
    return *object;
}

Variant Variant::Invoke(QAnyStringView member, CallKind kind, const std::vector<Variant>& args) const {
    // The vector of arguments becomes the span that Dispatch::Invoke takes.
    return toObject()->Invoke(member.toString(), kind, args);
}

} // namespace automation
