#pragma once

#include "Variant.h"

#include <QString>
#include <functional>
#include <stdexcept>

namespace automation {

// Every failure of an automation call.
class EOleError : public std::runtime_error {
  public:
    explicit EOleError(const QString& message);
    QString message() const { return QString::fromStdString(what()); }
};

// A failure reported by the automation layer itself, with its status code.
class EOleSysError : public EOleError {
  public:
    EOleSysError(const QString& message, std::int32_t errorCode);
    std::int32_t errorCode() const { return errorCode_; }

  private:
    std::int32_t errorCode_;
};

// A call that the object refused, with the object's source name and description.
class EOleException : public EOleSysError {
  public:
    EOleException(const QString& source, const QString& description);
    QString source() const { return source_; }

  private:
    QString source_;
};

// The status codes the layer reports.
inline constexpr std::int32_t E_ClassNotRegistered = static_cast<std::int32_t>(0x800401F3); // bad ProgID
inline constexpr std::int32_t E_UnknownName = static_cast<std::int32_t>(0x80020006);        // no such member
inline constexpr std::int32_t E_MemberNotFound = static_cast<std::int32_t>(0x80020003); // not of that kind
inline constexpr std::int32_t E_TypeMismatch = static_cast<std::int32_t>(0x80020005);
inline constexpr std::int32_t E_BadParamCount = static_cast<std::int32_t>(0x8002000E);
inline constexpr std::int32_t E_Exception = static_cast<std::int32_t>(0x80020009); // the object refused

// Makes an object of the class registered under the ProgID and returns it in a variant. An unknown
// ProgID raises EOleSysError ("Invalid class string"); a factory's own failure passes through.
Variant CreateOleObject(const QString& progId);

// The class registry: a server registers its factory under its ProgID (without regard to case). A
// registration replaces an earlier one under the same ProgID; an empty factory removes it.
using Factory = std::function<DispatchPtr()>;
void RegisterClass(const QString& progId, Factory factory);

// Registers a factory for the lifetime of the object and restores what was registered before, so a test
// can put a failing object in a server's place.
class ScopedClassRegistration {
  public:
    ScopedClassRegistration(const QString& progId, Factory factory);
    ~ScopedClassRegistration();
    ScopedClassRegistration(const ScopedClassRegistration&) = delete;
    ScopedClassRegistration& operator=(const ScopedClassRegistration&) = delete;

  private:
    QString progId_;
    Factory previous_;
};

// Helpers for implementing members: the argument count check and the refusal.
void ExpectArgs(std::span<const Variant> args, std::size_t min, std::size_t max);
[[noreturn]] void Refuse(const QString& source, const QString& description);
[[noreturn]] void UnknownMember(const QString& member);

} // namespace automation
