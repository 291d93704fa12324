/*
 * Checks how Variant reports the type, text and number of each kind of value, and how it converts,
 * rounds, refers to a variable and refuses. Conversions that cannot be made raise EOleSysError,
 * with E_TypeMismatch for text that is no number.
 */
#include "automation/Automation.h"

#include <gtest/gtest.h>

using namespace automation;

namespace {

TEST(Variant, TypeTextAndNumberOfEachKindOfValue) {
    struct Case {
        Variant value;
        VarType type;
        const char* text;
        double number;
    };
    // A true Boolean is -1 as a number, false 0; a whole Double prints without a point, so 17.0
    // gives "17"; text converts despite its surrounding spaces, " 12.5 " giving 12.5.
    const Case cases[] = {
        {Variant(), VarType::Empty, "", 0},
        {Variant(true), VarType::Boolean, "True", -1},
        {Variant(false), VarType::Boolean, "False", 0},
        {Variant(std::int16_t(-4167)), VarType::Short, "-4167", -4167},
        {Variant(65500), VarType::Integer, "65500", 65500},
        {Variant(-3.25), VarType::Double, "-3.25", -3.25},
        {Variant(17.0), VarType::Double, "17", 17},
        {Variant(QStringLiteral(" 12.5 ")), VarType::Text, " 12.5 ", 12.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value.type(), c.type);
        EXPECT_EQ(c.value.toText(), QString::fromUtf8(c.text));
        EXPECT_DOUBLE_EQ(c.value.toDouble(), c.number);
    }
}

TEST(Variant, TextThatIsNoNumberIsATypeMismatch) {
    const Variant text(QStringLiteral("Нет ответа"));
    EXPECT_THROW(text.toDouble(), EOleSysError);
    EXPECT_THROW(text.toInt(), EOleSysError);
    try {
        text.toInt();
    } catch (const EOleSysError& error) {
        EXPECT_EQ(error.errorCode(), E_TypeMismatch);
    }
}

TEST(Variant, RealsRoundHalfToEvenIntoIntegers) {
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4; 3e9 is beyond what an int32 holds
    // and raises.
    EXPECT_EQ(Variant(2.5).toInt(), 2);
    EXPECT_EQ(Variant(3.5).toInt(), 4);
    EXPECT_EQ(Variant(-1.6).toInt(), -2);
    EXPECT_THROW(Variant(3e9).toInt(), EOleSysError);
}

TEST(Variant, BooleansReadFromNumbersAndTexts) {
    // Any nonzero number is true; texts "true" and "False" read in any case, but "yes" raises.
    EXPECT_TRUE(Variant(1).toBool());
    EXPECT_FALSE(Variant(0.0).toBool());
    EXPECT_TRUE(Variant(QStringLiteral("true")).toBool());
    EXPECT_FALSE(Variant(QStringLiteral("False")).toBool());
    EXPECT_THROW(Variant(QStringLiteral("yes")).toBool(), EOleSysError);
}

TEST(Variant, ByReferenceReadsTheVariableWhenUsed) {
    std::int32_t row = 5;
    double value = 1.5;
    const Variant rowRef = Variant::ByRef(row);
    const Variant valueRef = Variant::ByRef(value);
    // Changed after the references were made: the variants read 6 and 2.25, the values at the time
    // of use.
    row = 6;
    value = 2.25;
    EXPECT_TRUE(rowRef.isByRef());
    EXPECT_EQ(rowRef.type(), VarType::Integer);
    EXPECT_EQ(rowRef.toInt(), 6);
    EXPECT_EQ(valueRef.type(), VarType::Double);
    EXPECT_DOUBLE_EQ(valueRef.toDouble(), 2.25);
    EXPECT_FALSE(Variant(6).isByRef());
}

TEST(Variant, OmittedArgumentIsNeitherEmptyNorAValue) {
    // EmptyParam marks a left-out argument, which is not Empty, and every conversion of it raises.
    EXPECT_TRUE(EmptyParam.isOmitted());
    EXPECT_FALSE(EmptyParam.isEmpty());
    EXPECT_THROW(EmptyParam.toInt(), EOleSysError);
    EXPECT_THROW(EmptyParam.toText(), EOleSysError);
}

TEST(Variant, CallsOnAVariantWithoutObjectFail) {
    EXPECT_THROW(Variant().Get("Workbooks"), EOleSysError);
    EXPECT_THROW(Variant(5).Call("Quit"), EOleSysError);
    // A Variant of a null DispatchPtr is Empty, so member calls on it fail like those on a number.
    EXPECT_THROW(Variant(DispatchPtr()).Put("Visible", true), EOleSysError);
    EXPECT_TRUE(Variant(DispatchPtr()).isEmpty());
}

} // namespace
