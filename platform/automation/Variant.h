#pragma once

#include <QAnyStringView>
#include <QString>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

// Late-bound automation: values passed to and returned by objects that are called by member name at
// run time. A Variant holds nothing (empty), a Boolean, a 16- or 32-bit integer, a double, a text or an
// object; an argument may be marked omitted, and an integer or a double may be passed by reference (the
// callee reads the caller's variable at the moment of the call).
namespace automation {

class Dispatch;
using DispatchPtr = std::shared_ptr<Dispatch>;

enum class VarType { Empty, Boolean, Short, Integer, Double, Text, Object, Omitted };

// How a member is invoked. A property put passes the new value as the last argument.
enum class CallKind { PropertyGet, PropertyPut, Method };

class Variant {
  public:
    Variant() = default;
    Variant(bool value) : value_(value) {}
    Variant(std::int16_t value) : value_(value) {}
    Variant(std::int32_t value) : value_(value) {}
    Variant(double value) : value_(value) {}
    Variant(const QString& value) : value_(value) {}
    Variant(DispatchPtr object);
    // A narrow literal would otherwise turn into a Boolean.
    Variant(const char*) = delete;

    static Variant Omitted();
    static Variant ByRef(std::int32_t& variable);
    static Variant ByRef(double& variable);

    // The type of the value, seen through a reference.
    VarType type() const;
    bool isByRef() const;
    bool isEmpty() const { return type() == VarType::Empty; }
    bool isOmitted() const { return type() == VarType::Omitted; }

    // Conversions as automation makes them; an object converts through its default value (the member
    // with the empty name). A value that cannot convert raises EOleSysError (type mismatch).
    bool toBool() const;
    std::int32_t toInt() const;
    double toDouble() const;
    QString toText() const;
    // The object held; raises EOleSysError when the variant holds none.
    DispatchPtr toObject() const;

    // Late-bound calls on the object held, by member name (matched without regard to case).
    template <typename... Args> Variant Get(QAnyStringView member, const Args&... args) const {
        return Invoke(member, CallKind::PropertyGet, {Variant(args)...});
    }
    template <typename... Args> void Put(QAnyStringView member, const Args&... args) const {
        Invoke(member, CallKind::PropertyPut, {Variant(args)...});
    }
    template <typename... Args> Variant Call(QAnyStringView member, const Args&... args) const {
        return Invoke(member, CallKind::Method, {Variant(args)...});
    }
    Variant Invoke(QAnyStringView member, CallKind kind, const std::vector<Variant>& args) const;

  private:
    struct OmittedTag {
        bool operator==(const OmittedTag&) const = default;
    };
    using Value = std::variant<std::monostate, bool, std::int16_t, std::int32_t, double, QString, DispatchPtr,
                               OmittedTag, std::int32_t*, double*>;
    explicit Variant(Value value) : value_(std::move(value)) {}
    // The value itself, with a reference replaced by what it refers to.
    Value resolved() const;

    Value value_;
};

// The omitted optional argument.
inline const Variant EmptyParam = Variant::Omitted();

// An automation object: it answers calls of its members by name and call kind. Implementations raise
// EOleException for a call they refuse and EOleSysError for a member they do not have.
class Dispatch {
  public:
    virtual ~Dispatch() = default;
    virtual Variant Invoke(const QString& member, CallKind kind, std::span<const Variant> args) = 0;
};

} // namespace automation
