// The ordinary exchange against the simulated instrument: request, answer, time, value, and every way
// an exchange can fail.

#include "TesterWindow.h"

#include "AnyNiceAllowed.h"
#include "LeastAnswerTime.h"
#include "MoreCOM.h"
#include "registry/Registry.h"
#include "vcl/ComboBox.h"
#include "vcl/RadioGroup.h"
#include "vcl/SpinEdit.h"
#include "vcl/Win1251.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString NoAnswerYet = QStringLiteral("  ;-)");

class Exchange : public TesterWindowTest {
  protected:
    void SetUp() override {
        StartProgram();
        PickPort(0);
        PickSpeed(10);
    }
    void Read(const char* idPar) {
        form->SaveLoad->setItemIndex(0);
        form->EdAdress->setText(QString::fromLatin1(idPar));
        form->BtnStart->click();
    }
    std::string Request() const { return vcl::ToAnsi(form->LZapros->text()); }
    std::string Answer() const { return vcl::ToAnsi(form->LOtwet->text()); }
    QString Value() const { return form->LValue->text(); }
    std::vector<QWidget*> RunControls() const {
        return {form->BtnStart, form->BtnSHA1,  form->BoxLevel, form->Pribor, form->BoxSpeed, form->BoxCOM,
                form->SaveLoad, form->EdAdress, form->EdChislo, form->EdType, form->BoxTime};
    }
    void ExpectIdle() const {
        for (QWidget* control : RunControls())
            EXPECT_TRUE(control->isEnabled()) << control->metaObject()->className();
        EXPECT_EQ(MoreCOM::PortHandle, HANDLE{});
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 0);
    }
    // Shortens the answer time limit for a test that waits it out (the window's is 14.9 s).
    static void ShortTimeLimit() { MoreCOM::TimeOut = 0.5 / 86400; }
};

// Where the priority tests' nice values come from: the system itself, or a stand-in that allows every
// value. An ordinary user may not lower the nice value, so on the system alone a raise looks like none.
enum class NiceSource { System, AnyAllowed };

std::ostream& operator<<(std::ostream& out, NiceSource source) {
    return out << (source == NiceSource::System ? "System" : "AnyAllowed");
}

class Priority : public Exchange, public ::testing::WithParamInterface<NiceSource> {
  protected:
    void SetUp() override {
        Exchange::SetUp();
        if (GetParam() == NiceSource::AnyAllowed) allowed.emplace(0);
    }
    int Nice() const { return allowed ? allowed->NiceOf() : getpriority(PRIO_PROCESS, 0); }
    // Starts the process at another nice value; false when the system does not allow going back.
    bool StartAt(int nice) {
        if (allowed) {
            allowed.emplace(nice);
            return true;
        }
        return geteuid() == 0 && setpriority(PRIO_PROCESS, 0, nice) == 0;
    }
    // The real-time class: the lowest nice value the process may take. Root may go to -20; an
    // ordinary user as far as RLIMIT_NICE allows (20 - limit), which is no lower than 0 by default.
    int LowestAllowedNice() const {
        if (allowed || geteuid() == 0) return -20;
        rlimit limit{};
        if (getrlimit(RLIMIT_NICE, &limit) != 0) return 0;
        if (limit.rlim_cur == RLIM_INFINITY) return -20;
        return std::clamp(20 - static_cast<int>(limit.rlim_cur), -20, 0);
    }
    // Reads a parameter that is answered late, and gives the process's nice value while the exchange
    // waits for the answer.
    int NiceDuringALateRead() {
        int niceDuringWait = -100;
        InstrumentSim::Faults late;
        late.lateMs = 300;
        sim.setFaults(late);
        During(100, [&] { niceDuringWait = Nice(); });
        Read("000100");
        return niceDuringWait;
    }
    // Without the time counted, the wait keeps the priority that the process had, and the exchange
    // ends in the normal class.
    void ExpectAnUntimedReadFrom(int startNice) {
        form->BoxTime->setChecked(false);
        EXPECT_TRUE(form->LTime->isHidden());
        EXPECT_EQ(NiceDuringALateRead(), startNice);
        EXPECT_EQ(form->LTime->text(), QString());
        EXPECT_EQ(Value(), QStringLiteral("    1"));
        EXPECT_EQ(Nice(), 0);
    }

    std::optional<AnyNiceAllowed> allowed;
};

TEST_F(Exchange, ReadsAParameter) {
    Read("000100");
    EXPECT_EQ(Request(), Frame(1, "37;000100;"));
    EXPECT_EQ(Answer(), InstrumentSim::answerFrame(1, {"0100"}));
    EXPECT_EQ(form->LLen->text(), QStringLiteral("4   [2]"));
    EXPECT_EQ(Value(), QStringLiteral("    1"));
    EXPECT_EQ(F1::AnswerLen, 2);
    EXPECT_EQ(F1::AnswerBytes[0], 0x01);
    EXPECT_EQ(F1::AnswerBytes[1], 0x00);
    EXPECT_TRUE(F1::AnswerReady);
    EXPECT_FALSE(form->LTime->isHidden());
    EXPECT_EQ(sim.requests(), std::vector<std::string>{Frame(1, "37;000100;")});
    EXPECT_TRUE(boxes.empty());
    ExpectIdle();
}

// The answer time is the answer's delay in 2 ms ticks: an even number of milliseconds, about the delay
// and no longer than the whole run.
TEST_F(Exchange, ShowsTheAnswerTime) {
    constexpr int delayMs = 300;
    InstrumentSim::Faults late;
    late.lateMs = delayMs;
    sim.setFaults(late);
    const auto start = std::chrono::steady_clock::now();
    Read("000100");
    const auto runMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    ASSERT_EQ(Value(), QStringLiteral("    1"));
    bool isNumber = false;
    const int shownMs = form->LTime->text().toInt(&isNumber);
    ASSERT_TRUE(isNumber) << form->LTime->text().toStdString();
    EXPECT_EQ(shownMs % 2, 0) << shownMs;
    EXPECT_GE(shownMs, LeastAnswerTimeMs(delayMs));
    EXPECT_LE(shownMs, runMs + 2);
}

TEST_F(Exchange, WritesAParameter) {
    form->SaveLoad->setItemIndex(1);
    form->EdAdress->setText(QStringLiteral("000100"));
    form->EdType->setItemIndex(1);
    form->EdChislo->setText(QStringLiteral("4660"));
    form->BtnStart->click();
    EXPECT_EQ(Request(), Frame(1, "38;000100;3412;"));
    EXPECT_EQ(sim.parameter(1, "000100"), "3412");
    EXPECT_EQ(Value(), QStringLiteral("    $0"));
    EXPECT_EQ(form->LLen->text(), QString());
    EXPECT_FALSE(F1::AnswerReady);
    ExpectIdle();
}

TEST_F(Exchange, EmptyFieldIsZeroBytes) {
    sim.setParameter(1, "000200", "");
    Read("000200");
    EXPECT_EQ(form->LLen->text(), QStringLiteral("0   [0]"));
    EXPECT_EQ(F1::AnswerLen, 0);
    EXPECT_TRUE(F1::AnswerReady);
    EXPECT_EQ(Value(), QStringLiteral("    "));
}

// Fields that are shown as they came, with what LLen and AnswerReady say about them.
TEST_F(Exchange, FieldsThatAreNoBytes) {
    struct Case {
        const char* field;
        const char16_t* len;
    } cases[] = {{"ABC", u""}, {"12-4", u"4   [2]"}, {"$1.5", u"4   [2]"}};
    for (const Case& c : cases) {
        Read("000100"); // a clean answer first, so that the flag is seen to drop
        ASSERT_TRUE(F1::AnswerReady);
        sim.setParameter(1, "000300", c.field);
        Read("000300");
        EXPECT_EQ(Value(), QStringLiteral("    ") + QString::fromLatin1(c.field)) << c.field;
        EXPECT_EQ(form->LLen->text(), QString::fromUtf16(c.len)) << c.field;
        EXPECT_FALSE(F1::AnswerReady) << c.field;
    }
}

struct OpenFailure {
    const char* name;
    const char* path; // what COM1 names; empty: a regular file
    const char16_t* text;
};

std::ostream& operator<<(std::ostream& out, const OpenFailure& f) {
    return out << f.name;
}

class PortFailure : public Exchange, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(PortFailure, ShowsTheErrorBoxAndSendsNothing) {
    const OpenFailure& f = GetParam();
    const QString regular = home.file(QStringLiteral("not-a-port"));
    QFile(regular).open(QIODevice::WriteOnly);
    qputenv("COM1", *f.path ? QByteArray(f.path) : regular.toLocal8Bit());
    form->EdAdress->setText(QStringLiteral("000100"));
    form->EdDecod->setText(QStringLiteral("BW"));
    form->BtnStart->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf16(f.text));
    EXPECT_EQ(boxes[0].kind, vcl::MsgKind::Error);
    EXPECT_EQ(boxes[0].button, vcl::MsgButton::Cancel);
    EXPECT_EQ(form->LOtwet->text(), NoAnswerYet);
    EXPECT_EQ(Value(), NoAnswerYet);
    EXPECT_EQ(form->LLen->text(), QString());
    EXPECT_EQ(form->LTime->text(), QString());
    EXPECT_EQ(form->LZapros->text(), QStringLiteral("  =-)"));
    EXPECT_EQ(form->EdAdress->findText(QStringLiteral("000100")), 0);
    EXPECT_EQ(form->EdDecod->findText(QStringLiteral("BW")), 0);
    EXPECT_EQ(sim.requestCount(), 0u);
    ExpectIdle();
}

const OpenFailure OpenFailures[] = {
    {"NoSuchPort", "/nonexistent/tty", u"Нельзя открыть   COM-порт"},
    {"NotACharacterDevice", "", u"COM-порт не существует"},
    {"NoLineSettings", "/dev/null", u"Ошибка установок COM-порта"},
};
INSTANTIATE_TEST_SUITE_P(Cases, PortFailure, ::testing::ValuesIn(OpenFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Exchange, BuilderErrorTextIsNotSent) {
    struct Case {
        const char16_t* address;
        std::string idPar;
        const char16_t* shown;
    } cases[] = {{u"", "000100", u"Хрень какая-то ?"},
                 {u"1", std::string(233, 'A'), u"  Длина строки превышает буфер"}};
    for (const Case& c : cases) {
        form->Pribor->setText(QString::fromUtf16(c.address));
        form->EdAdress->setText(QString::fromStdString(c.idPar));
        form->BtnStart->click();
        EXPECT_EQ(form->LZapros->text(), QString::fromUtf16(c.shown));
        EXPECT_EQ(form->LOtwet->text(), NoAnswerYet);
        EXPECT_EQ(Value(), NoAnswerYet);
        ExpectIdle();
    }
    EXPECT_EQ(sim.requestCount(), 0u);
    EXPECT_TRUE(boxes.empty());
}

struct LinkFailure {
    const char* name;
    InstrumentSim::Faults faults;
    bool shortLimit;
    const char16_t* text;
};

std::ostream& operator<<(std::ostream& out, const LinkFailure& f) {
    return out << f.name;
}

InstrumentSim::Faults NoCr() {
    InstrumentSim::Faults f;
    f.ending = InstrumentSim::Ending::None;
    return f;
}
InstrumentSim::Faults TooLong() {
    InstrumentSim::Faults f;
    f.tooLong = 254;
    return f;
}
InstrumentSim::Faults HangUp() {
    InstrumentSim::Faults f;
    f.hangUp = true;
    return f;
}

class LinkError : public Exchange, public ::testing::WithParamInterface<LinkFailure> {};

TEST_P(LinkError, ShowsTheLinkErrorText) {
    const LinkFailure& f = GetParam();
    Read("000100");
    ASSERT_TRUE(F1::AnswerReady);
    sim.setFaults(f.faults);
    if (f.shortLimit) ShortTimeLimit();
    Read("000100");
    EXPECT_EQ(form->LOtwet->text(), QString::fromUtf16(f.text));
    EXPECT_EQ(Value(), NoAnswerYet);
    EXPECT_EQ(form->LLen->text(), QString());
    EXPECT_FALSE(F1::AnswerReady);
    ExpectIdle();
}

const LinkFailure LinkFailures[] = {
    {"AnswerWithoutCr", NoCr(), true, u"Неправильный ответ"},
    {"AnswerTooLong", TooLong(), false, u"Ошибочная длина строки"},
    {"LineHungUp", HangUp(), false, u"Невозможно считать из COM-порта"},
};
INSTANTIATE_TEST_SUITE_P(Cases, LinkError, ::testing::ValuesIn(LinkFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The one test that waits out the window's own time limit of 14.9 s.
TEST_F(Exchange, SilentLineGivesNoAnswerAfterTheTimeLimit) {
    InstrumentSim::Faults silent;
    silent.silent = true;
    sim.setFaults(silent);
    Read("000100");
    EXPECT_EQ(form->LOtwet->text(), QStringLiteral("Нет ответа"));
    EXPECT_EQ(Value(), NoAnswerYet);
    ExpectIdle();
}

// The answer is shown as it came, and the value says that it failed its check.
TEST_F(Exchange, AnswerThatFailsItsCheck) {
    InstrumentSim::Faults other;
    other.answerAddress = 2;
    InstrumentSim::Faults badCrc;
    badCrc.badCrc = true;
    const std::string field = "0100";
    const struct {
        const char* what;
        InstrumentSim::Faults faults;
        std::string sent;
    } cases[] = {
        {"another address", other, InstrumentSim::answerFrame(2, {field})},
        {"a wrong CRC", badCrc,
         "!1;" + field + ";" + std::to_string(InstrumentSim::crc16("1;" + field + ";") + 1) + "\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.setFaults(c.faults);
        Read("000100");
        EXPECT_EQ(Answer(), c.sent);
        EXPECT_EQ(Value(), QStringLiteral("   Ошибка"));
        EXPECT_FALSE(F1::AnswerReady);
    }
}

TEST_F(Exchange, StopDuringTheWait) {
    InstrumentSim::Faults late;
    late.lateMs = 5000;
    sim.setFaults(late);
    bool disabledDuringWait = false;
    During(300, [&] {
        disabledDuringWait =
            !form->BtnStart->isEnabled() && form->BtnStop->isEnabled() && form->EdDecod->isEnabled();
        form->BtnStop->click();
    });
    Read("000100");
    EXPECT_TRUE(disabledDuringWait);
    EXPECT_EQ(Request(), Frame(1, "37;000100;"));
    EXPECT_EQ(form->LOtwet->text(), NoAnswerYet);
    EXPECT_EQ(Value(), NoAnswerYet);
    EXPECT_EQ(form->LLen->text(), QString());
    EXPECT_EQ(form->LTime->text(), QString());
    ExpectIdle();
    // The port was closed: the next run opens it again and is answered.
    sim.clearFaults();
    sim.waitForAnswers(1, std::chrono::seconds(10));
    Read("000100");
    EXPECT_EQ(Value(), QStringLiteral("    1"));
}

TEST_P(Priority, UntimedExchangeLeavesThePriority) {
    ExpectAnUntimedReadFrom(0);
}

TEST_P(Priority, UntimedExchangeEndsInTheNormalClassFromAnother) {
    if (!StartAt(5)) GTEST_SKIP() << "going back from nice 5 to 0 needs root (CAP_SYS_NICE)";
    ExpectAnUntimedReadFrom(5);
}

TEST_P(Priority, TimedExchangeRaisesPriorityDuringTheWait) {
    if (LowestAllowedNice() == 0)
        GTEST_SKIP() << "this user may not raise the priority (RLIMIT_NICE); the AnyAllowed case shows it";
    EXPECT_EQ(NiceDuringALateRead(), LowestAllowedNice());
    EXPECT_EQ(Nice(), 0);
}

INSTANTIATE_TEST_SUITE_P(NiceSources, Priority, ::testing::Values(NiceSource::System, NiceSource::AnyAllowed),
                         ::testing::PrintToStringParamName());

TEST_F(Exchange, HistoryLists) {
    ShortTimeLimit(); // the empty identifier gets no answer
    form->EdDecod->setText(QStringLiteral("BW"));
    Read("000100");
    Read("000100");
    Read("");
    Read("");
    form->EdDecod->setText(QStringLiteral("B"));
    Read("000100");
    const QStringList idPars = {QStringLiteral("000100"), QString()};
    ASSERT_EQ(form->EdAdress->count(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(form->EdAdress->itemText(i), idPars[i]);
    ASSERT_EQ(form->EdDecod->count(), 2);
    EXPECT_EQ(form->EdDecod->itemText(0), QStringLiteral("BW"));
    EXPECT_EQ(form->EdDecod->itemText(1), QStringLiteral("B"));
}

// The mask stays live during the wait: editing it decodes the previous answer, and the new answer is
// decoded by it when it comes.
TEST_F(Exchange, MaskEditedWhileAnAnswerIsAwaited) {
    Read("000100");
    ASSERT_TRUE(F1::AnswerReady);
    sim.setParameter(1, "000100", "0203");
    InstrumentSim::Faults late;
    late.lateMs = 800;
    sim.setFaults(late);
    QString shownDuringWait;
    During(200, [&] {
        QTest::keyClicks(form->EdDecod, QStringLiteral("BB"));
        shownDuringWait = Value();
    });
    Read("000100");
    EXPECT_EQ(shownDuringWait, QStringLiteral("  1  0  "));
    EXPECT_EQ(Value(), QStringLiteral("  2  3  "));
    // Typed after a write exchange, the mask changes nothing.
    sim.clearFaults();
    form->SaveLoad->setItemIndex(1);
    form->BtnStart->click();
    QTest::keyClicks(form->EdDecod, QStringLiteral("W"));
    EXPECT_EQ(Value(), QStringLiteral("    $0"));
}

// Closing the window while an exchange waits ends the exchange as Stop does, saves the settings and
// closes the window.
TEST_F(Exchange, WindowClosedDuringTheWait) {
    InstrumentSim::Faults late;
    late.lateMs = 5000;
    sim.setFaults(late);
    bool closeWaited = false;
    During(300, [&] { closeWaited = !form->close(); });
    Read("000100");
    EXPECT_TRUE(closeWaited); // the window stayed until the exchange had ended
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(MoreCOM::PortHandle, HANDLE{});
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 0);
    QFile ids(IdParFile());
    ASSERT_TRUE(ids.open(QIODevice::ReadOnly));
    EXPECT_EQ(ids.readAll(), QByteArray("000100\r\n"));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Tarvel\\MOLV\\INIT"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("COM")), 0);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("SPD")), 10);
    EXPECT_EQ(sim.requestCount(), 1u);
}

} // namespace
