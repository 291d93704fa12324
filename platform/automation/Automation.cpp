/*
 * Keeps one registry for the whole process that maps case-folded ProgIDs to factories, and builds
 * objects from it. CreateOleObject looks a ProgID up and calls its factory. RegisterClass and
 * ScopedClassRegistration both go through Exchange, which swaps the entry and hands back the
 * factory it replaced. That returned factory is what lets a scoped registration put the earlier
 * one back when it is destroyed. The remaining functions throw the layer's exceptions with their
 * status codes.
 */
#include "Automation.h"

#include <map>

namespace automation {
namespace {

std::map<QString, Factory>& Classes() {
    // A function-local static is built on its first call, so a registration made from another
    // static initializer still finds the map ready.
    static std::map<QString, Factory> classes;
    return classes;
}

// Case folding gives "Srv.App" and "srv.app" the same entry.
QString Key(const QString& progId) {
    return progId.toCaseFolded();
}

// Returns the removed factory, or an empty one if there was none. Passing that empty factory back
// later removes the entry again, which is how a scoped registration over an unregistered ProgID
// undoes itself.
Factory Exchange(const QString& progId, Factory factory) {
    auto& classes = Classes();
    const QString key = Key(progId);
    Factory previous;
    if (auto it = classes.find(key); it != classes.end()) {
        previous = std::move(it->second);
        classes.erase(it);
    }
    if (factory) classes.emplace(key, std::move(factory));
    return previous;
}

} // namespace

EOleError::EOleError(const QString& message) : std::runtime_error(message.toStdString()) {}

EOleSysError::EOleSysError(const QString& message, std::int32_t errorCode)
    : EOleError(message), errorCode_(errorCode) {}

EOleException::EOleException(const QString& source, const QString& description)
    : EOleSysError(description, E_Exception), source_(source) {}

Variant CreateOleObject(const QString& progId) {
    const auto& classes = Classes();
    const auto it = classes.find(Key(progId));
    if (it == classes.end()) throw EOleSysError(QStringLiteral("Invalid class string"), E_ClassNotRegistered);
    // A factory that returns a null pointer yields a variant whose type() is Empty.
    return Variant(it->second());
}

void RegisterClass(const QString& progId, Factory factory) {
    Exchange(progId, std::move(factory));
}

ScopedClassRegistration::ScopedClassRegistration(const QString& progId, Factory factory)
    : progId_(progId), previous_(Exchange(progId, std::move(factory))) {}

ScopedClassRegistration::~ScopedClassRegistration() {
    Exchange(progId_, std::move(previous_));
}

void ExpectArgs(std::span<const Variant> args, std::size_t min, std::size_t max) {
    if (args.size() < min || args.size() > max)
        throw EOleSysError(QStringLiteral("Invalid number of parameters"), E_BadParamCount);
}

void Refuse(const QString& source, const QString& description) {
    throw EOleException(source, description);
}

void UnknownMember(const QString& member) {
    throw EOleSysError(QStringLiteral("Unknown name: ") + member, E_UnknownName);
}

} // namespace automation
