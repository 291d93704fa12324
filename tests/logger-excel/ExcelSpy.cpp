/*
 * Wraps an automation object so that each Invoke is written as one line to a shared ExcelCallLog,
 * shown to the log's onCall hook, optionally failed on the failAt-th call of failMember, and then
 * passed on. Spy arguments are unwrapped before passing, so the wrapped object sees its own
 * objects. Every object result is wrapped in a new spy on the same log, so calls on everything
 * reached from the application are logged too.
 */
#include "ExcelSpy.h"

#include <algorithm>

using namespace automation;

namespace {

std::string TypeName(VarType type) {
    switch (type) {
    case VarType::Empty:
        return "Empty";
    case VarType::Boolean:
        return "Boolean";
    case VarType::Short:
        return "Short";
    case VarType::Integer:
        return "Integer";
    case VarType::Double:
        return "Double";
    case VarType::Text:
        return "Text";
    case VarType::Object:
        return "Object";
    case VarType::Omitted:
        return "Omitted";
    }
    return "?";
}

std::string KindName(CallKind kind) {
    switch (kind) {
    case CallKind::PropertyGet:
        return "get";
    case CallKind::PropertyPut:
        return "put";
    case CallKind::Method:
        return "call";
    }
    return "?";
}

// Builds the log line: the member, the kind, then each argument as its type, '&' when passed by
// reference, and '=' with its text unless it is an object, omitted or empty. An empty member is a
// call on the default value, written "(value)".
std::string Describe(const QString& member, CallKind kind, std::span<const Variant> args) {
    std::string text =
        (member.isEmpty() ? std::string("(value)") : member.toStdString()) + " " + KindName(kind);
    for (const Variant& arg : args) {
        text += " " + TypeName(arg.type()) + (arg.isByRef() ? "&" : "");
        if (arg.type() != VarType::Object && arg.type() != VarType::Omitted && arg.type() != VarType::Empty)
            text += "=" + arg.toText().toStdString();
    }
    return text;
}

} // namespace

// Counts log lines that begin with prefix, such as every "Range get Text=A1".
int ExcelCallLog::count(const std::string& prefix) const {
    return int(std::count_if(calls.begin(), calls.end(),
                             [&](const std::string& c) { return c.starts_with(prefix); }));
}

ExcelSpy::ExcelSpy(DispatchPtr inner, std::shared_ptr<ExcelCallLog> log)
    : inner_(std::move(inner)), log_(std::move(log)) {}

Variant ExcelSpy::Invoke(const QString& member, CallKind kind, std::span<const Variant> args) {
    log_->calls.push_back(Describe(member, kind, args));
    if (log_->onCall) log_->onCall(log_->calls.back());
    // failSeen counts calls to failMember only, and only while failAt is above 0. The call is
    // logged first, so the failing one is the log's last entry.
    if (log_->failAt > 0 && member.toStdString() == log_->failMember && ++log_->failSeen == log_->failAt)
        Refuse(QStringLiteral("Spy"), QStringLiteral("fails on purpose"));
    std::vector<Variant> passed;
    for (const Variant& arg : args) {
        // An argument that is one of these spies, such as the two Cells results in "Range get
        // Object Object", is replaced by the object it wraps.
        const auto spy =
            arg.type() == VarType::Object ? std::dynamic_pointer_cast<ExcelSpy>(arg.toObject()) : nullptr;
        passed.push_back(spy ? Variant(spy->inner_) : arg);
    }
    const Variant result = inner_->Invoke(member, kind, passed);
    if (result.type() != VarType::Object) return result;
    return Variant(DispatchPtr(std::make_shared<ExcelSpy>(result.toObject(), log_)));
}
