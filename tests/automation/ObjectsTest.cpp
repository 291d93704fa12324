/*
 * Tests the automation objects through Recorder, a Dispatch that logs each member, call kind and
 * argument it is handed. Objects are made by class name through ScopedClassRegistration and
 * CreateOleObject, or wrapped straight in a Variant. The tests check that calls reach Invoke in
 * order with their argument types, that an object converts through its default member, and that
 * refusals, unknown members and unknown classes raise the matching errors.
 */
#include "automation/Automation.h"

#include <gtest/gtest.h>

using namespace automation;

namespace {

// One call as Invoke saw it; types and texts hold one entry per argument, in the order given.
struct Call {
    QString member;
    CallKind kind;
    std::vector<VarType> types;
    std::vector<QString> texts;
};

// Records every call; its default value is a counter text, "Size" is a property, "Fail" is refused and
// "Missing" does not exist.
class Recorder : public Dispatch {
  public:
    std::vector<Call> calls;
    // The value behind "Size", also shown in the default value's text, so 17 gives "default 17".
    std::int32_t size = 0;

    Variant Invoke(const QString& member, CallKind kind, std::span<const Variant> args) override {
        Call call{member, kind, {}, {}};
        for (const Variant& arg : args) {
            call.types.push_back(arg.type());
            // An omitted argument is logged as "<omitted>" because toText on it raises
            // EOleSysError.
            call.texts.push_back(arg.isOmitted() ? QStringLiteral("<omitted>") : arg.toText());
        }
        calls.push_back(call);
        // An empty member name asks for the default value, which the Variant's conversions of an
        // object go through.
        if (member.isEmpty()) return QStringLiteral("default %1").arg(size);
        // Matched without regard to case, so Get("size") reads what Put("Size", 3) set.
        if (member.compare(QStringLiteral("Size"), Qt::CaseInsensitive) == 0) {
            if (kind == CallKind::PropertyPut) {
                // One argument, no more and no less, is taken for a put; Put("Size") with no value
                // raises EOleSysError below.
                ExpectArgs(args, 1, 1);
                size = args.back().toInt();
                return {};
            }
            return size;
        }
        if (member == QStringLiteral("Fail")) Refuse(QStringLiteral("Recorder"), QStringLiteral("refused"));
        if (member == QStringLiteral("Missing")) UnknownMember(member);
        return {};
    }
};

const QString RecorderId = QStringLiteral("Test.Recorder");

TEST(Objects, UnknownProgIdIsAnInvalidClassString) {
    try {
        CreateOleObject(QStringLiteral("No.Such.Class"));
        FAIL() << "created an object of an unknown class";
    } catch (const EOleSysError& error) {
        // An unknown class gives E_ClassNotRegistered with the text "Invalid class string".
        EXPECT_EQ(error.errorCode(), E_ClassNotRegistered);
        EXPECT_EQ(error.message(), QStringLiteral("Invalid class string"));
    }
}

TEST(Objects, RegisteredClassIsCreatedWithoutRegardToCase) {
    auto recorder = std::make_shared<Recorder>();
    ScopedClassRegistration registration(RecorderId, [&] { return recorder; });
    // Registered as "Test.Recorder", found as "TEST.recorder": the class lookup ignores case.
    const Variant object = CreateOleObject(QStringLiteral("TEST.recorder"));
    EXPECT_EQ(object.type(), VarType::Object);
    EXPECT_EQ(object.toObject(), recorder);
}

TEST(Objects, MembersAreCalledByNameKindAndArgumentsInOrder) {
    auto recorder = std::make_shared<Recorder>();
    const Variant object{DispatchPtr(recorder)};
    std::int32_t row = 7;
    object.Put("Size", 3);
    EXPECT_EQ(object.Get("size").toInt(), 3);
    // EmptyParam keeps the place of the first two arguments, so Add gets four: Omitted, Omitted,
    // Integer and Short.
    object.Call("Add", EmptyParam, EmptyParam, 1, std::int16_t(-4167));
    // ByRef(row) reaches Invoke as an Integer reading 7; the put's value "text" comes last, after
    // the index arguments.
    object.Put("Cells", Variant::ByRef(row), 2, QStringLiteral("text"));

    // Put, Get, Add and Cells: each call reaches Invoke once, in order.
    ASSERT_EQ(recorder->calls.size(), 4u);
    EXPECT_EQ(recorder->calls[0].kind, CallKind::PropertyPut);
    EXPECT_EQ(recorder->calls[1].kind, CallKind::PropertyGet);
    const Call& add = recorder->calls[2];
    EXPECT_EQ(add.member, QStringLiteral("Add"));
    EXPECT_EQ(add.kind, CallKind::Method);
    EXPECT_EQ(add.types,
              (std::vector<VarType>{VarType::Omitted, VarType::Omitted, VarType::Integer, VarType::Short}));
    EXPECT_EQ(add.texts[3], QStringLiteral("-4167"));
    const Call& cells = recorder->calls[3];
    EXPECT_EQ(cells.types, (std::vector<VarType>{VarType::Integer, VarType::Integer, VarType::Text}));
    EXPECT_EQ(cells.texts, (std::vector<QString>{"7", "2", "text"}));
}

TEST(Objects, AnObjectConvertsThroughItsDefaultValue) {
    auto recorder = std::make_shared<Recorder>();
    recorder->size = 17;
    const Variant object{DispatchPtr(recorder)};
    EXPECT_EQ(object.toText(), QStringLiteral("default 17"));
    // The default value "default 17" is no number, so toInt on the object raises EOleSysError.
    EXPECT_THROW(object.toInt(), EOleSysError);
}

TEST(Objects, RefusalsAndUnknownMembersRaise) {
    const Variant object{DispatchPtr(std::make_shared<Recorder>())};
    try {
        object.Call("Fail");
        FAIL() << "a refused call returned";
    } catch (const EOleException& error) {
        EXPECT_EQ(error.source(), QStringLiteral("Recorder"));
        // Refuse raises EOleException carrying the source it is given and the code E_Exception.
        EXPECT_EQ(error.errorCode(), E_Exception);
    }
    try {
        object.Call("Missing");
        FAIL() << "an unknown member returned";
    } catch (const EOleSysError& error) {
        EXPECT_EQ(error.errorCode(), E_UnknownName);
    }
    EXPECT_THROW(object.Put("Size"), EOleSysError);
}

TEST(Objects, ScopedRegistrationRestoresThePreviousClass) {
    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    ScopedClassRegistration outer(RecorderId, [&] { return first; });
    {
        // The inner registration shadows the outer one; leaving its scope brings "first" back.
        ScopedClassRegistration inner(RecorderId, [&] { return second; });
        EXPECT_EQ(CreateOleObject(RecorderId).toObject(), second);
    }
    EXPECT_EQ(CreateOleObject(RecorderId).toObject(), first);
}

TEST(Objects, ScopedRegistrationOfAnEmptyFactoryHidesTheClass) {
    ScopedClassRegistration registration(RecorderId, [] { return std::make_shared<Recorder>(); });
    {
        // An empty factory hides the class while it is in scope; afterwards the earlier factory
        // creates again.
        ScopedClassRegistration removal(RecorderId, {});
        EXPECT_THROW(CreateOleObject(RecorderId), EOleSysError);
    }
    EXPECT_NO_THROW(CreateOleObject(RecorderId));
}

TEST(Objects, FactoryFailurePassesThrough) {
    // The factory never returns, since Refuse throws; its EOleException passes out of
    // CreateOleObject as it is.
    ScopedClassRegistration registration(RecorderId, []() -> DispatchPtr {
        Refuse(QStringLiteral("Test"), QStringLiteral("server not installed"));
    });
    EXPECT_THROW(CreateOleObject(RecorderId), EOleException);
}

} // namespace
