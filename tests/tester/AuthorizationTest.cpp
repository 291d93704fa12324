// The authorization exchange against the simulated instrument, which checks the digest over its
// challenge, the level and its stored password as an instrument does.

#include "TesterWindow.h"

#include "MoreCOM.h"
#include "vcl/SpinEdit.h"
#include "vcl/Win1251.h"

#include "vcl/ComboBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <filesystem>

namespace {

const std::string Password = "pass";
const QString NoAnswerYet = QStringLiteral("  ;-)");

bool IsChallengeRequest(const InstrumentSim::Request& r) {
    return r.fields.size() >= 2 && r.fields[0] == "37" && r.fields[1] == "000000";
}
bool IsProofRequest(const InstrumentSim::Request& r) {
    return r.fields.size() >= 2 && r.fields[0] == "38" && r.fields[1] == "000000";
}

class Authorization : public TesterWindowTest {
  protected:
    void SetUp() override {
        sim.setLevel(1, 0x03, Password);
        StartProgram();
        PickPort(0);
        PickSpeed(10);
        // Level 03 with the password "pass" (70 61 73 73), as the user types it.
        AddLevel("0370617373");
        ASSERT_EQ(F3info::LevelCount, 1);
        form->EdAdress->setText(QStringLiteral("000100"));
    }
    void ShortTimeLimit() { MoreCOM::TimeOut = 0.5 / 86400; }
    void SilenceWhen(std::function<bool(const InstrumentSim::Request&)> which) {
        sim.setAnswerHook([which](const InstrumentSim::Request& r) -> std::optional<InstrumentSim::Reply> {
            if (which(r)) return InstrumentSim::Reply::silence();
            return std::nullopt;
        });
    }
    void AnswerChallengeWith(std::string field) {
        sim.setAnswerHook([field](const InstrumentSim::Request& r) -> std::optional<InstrumentSim::Reply> {
            if (IsChallengeRequest(r)) return InstrumentSim::Reply::field(field);
            return std::nullopt;
        });
    }
    std::string Request() const { return vcl::ToAnsi(form->LZapros->text()); }
    void ExpectIdle() const {
        for (QWidget* control : std::initializer_list<QWidget*>{form->BtnStart, form->BtnSHA1, form->BoxLevel,
                                                                form->Pribor, form->EdAdress, form->BoxTime})
            EXPECT_TRUE(control->isEnabled());
        EXPECT_EQ(MoreCOM::PortHandle, HANDLE{});
    }
    std::string ProofFor(const InstrumentSim::Challenge& challenge, const std::string& password) const {
        return Frame(1, "38;000000;" + InstrumentSim::authorizationValue(challenge, 0x03, password) + ";");
    }
};

// What Varnel itself sends to address 1 first, written out byte by byte.
TEST_F(Authorization, ChallengeRequestFrame) {
    SilenceWhen([](const InstrumentSim::Request&) { return true; });
    ShortTimeLimit();
    form->BtnSHA1->click();
    const std::vector<std::string> sent = sim.requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], "\xFF:1;37;000000;59628\r");
}

TEST_F(Authorization, AcceptedThenTheOrdinaryExchange) {
    InstrumentSim::Challenge challenge{};
    for (int i = 0; i < 21; ++i)
        challenge[i] = static_cast<uint8_t>(0xA0 + i);
    auto meter = *sim.instrument(1);
    meter.challenge = challenge;
    sim.setInstrument(1, meter);
    form->BtnSHA1->click();
    const std::vector<std::string> sent = sim.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], Frame(1, "37;000000;"));
    EXPECT_EQ(sent[1], ProofFor(challenge, Password));
    EXPECT_EQ(sent[2], Frame(1, "37;000100;"));
    EXPECT_EQ(sim.grantedLevel(1), 3);
    EXPECT_EQ(Request(), Frame(1, "37;000100;"));
    EXPECT_EQ(form->LValue->text(), QStringLiteral("    1"));
    EXPECT_EQ(form->LLen->text(), QStringLiteral("4   [2]"));
    EXPECT_TRUE(boxes.empty());
    ExpectIdle();
}

TEST_F(Authorization, RefusedWithAWrongPassword) {
    sim.setLevel(1, 0x03, "other");
    form->BtnSHA1->click();
    EXPECT_EQ(sim.requestCount(), 2u);
    EXPECT_EQ(form->LValue->text(), QStringLiteral("    $1"));
    EXPECT_TRUE(Request().starts_with("\xFF:1;38;000000;03"));
    EXPECT_FALSE(sim.grantedLevel(1));
    ExpectIdle();
}

// Without a challenge the proof is still sent, over what the work buffer holds; without an answer to
// the proof the ordinary exchange follows.
TEST_F(Authorization, RequestsThatGetNoAnswer) {
    const struct {
        const char* what;
        bool (*silenced)(const InstrumentSim::Request&);
        bool ordinaryFollows;
        std::string shownAnswer;
        const char16_t* value;
    } cases[] = {
        {"the challenge", IsChallengeRequest, false, InstrumentSim::answerFrame(1, {"$1"}), u"    $1"},
        {"both requests",
         [](const InstrumentSim::Request& r) { return IsChallengeRequest(r) || IsProofRequest(r); }, true,
         InstrumentSim::answerFrame(1, {"0100"}), u"    1"},
    };
    ShortTimeLimit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.clearRequests();
        SilenceWhen(c.silenced);
        InstrumentSim::Challenge held{};
        std::copy_n(F1::WorkBuf.begin(), held.size(), held.begin());
        form->BtnSHA1->click();
        std::vector<std::string> expected = {Frame(1, "37;000000;"), ProofFor(held, Password)};
        if (c.ordinaryFollows) expected.push_back(Frame(1, "37;000100;"));
        EXPECT_EQ(sim.requests(), expected);
        EXPECT_EQ(form->LOtwet->text(), vcl::FromAnsi(c.shownAnswer));
        EXPECT_EQ(form->LValue->text(), QString::fromUtf16(c.value));
        ExpectIdle();
    }
}

// A challenge field that is no 42 hexadecimal digits ends the run after the challenge: it is shown
// as it came, or, with lower-case letters, which are no field characters, the answer fails its check.
TEST_F(Authorization, ChallengeThatIsNoChallenge) {
    const QString asCame = QStringLiteral("    ");
    struct Case {
        std::string field;
        QString shown;
    } cases[] = {
        {std::string(40, 'A'), asCame + QString(40, u'A')},
        {std::string(41, 'A') + "$", asCame + QString(41, u'A') + u'$'},
        {"$" + std::string(41, '0'), asCame + u'$' + QString(41, u'0')},
        {std::string(20, '0') + "-" + std::string(21, '0'),
         asCame + QString(20, u'0') + u'-' + QString(21, u'0')},
        {std::string(41, '0') + ".", asCame + QString(41, u'0') + u'.'},
        {std::string(42, 'a'), QStringLiteral("   Ошибка")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        sim.clearRequests();
        AnswerChallengeWith(c.field);
        form->BtnSHA1->click();
        EXPECT_EQ(sim.requestCount(), 1u);
        EXPECT_EQ(form->LValue->text(), c.shown);
        ExpectIdle();
    }
}

TEST_F(Authorization, StopDuringTheChallenge) {
    InstrumentSim::Faults late;
    late.lateMs = 5000;
    sim.setFaults(late);
    // Stop once the instrument has the challenge request, however slowly a busy machine got there.
    During(300, [&] {
        sim.waitForRequests(1, std::chrono::seconds(10));
        form->BtnStop->click();
    });
    form->BtnSHA1->click();
    EXPECT_EQ(sim.requestCount(), 1u);
    EXPECT_EQ(Request(), Frame(1, "37;000000;"));
    EXPECT_EQ(form->LOtwet->text(), NoAnswerYet);
    ExpectIdle();
}

TEST_F(Authorization, NoLevelSelected) {
    form->BoxLevel->setItemIndex(-1);
    form->BtnSHA1->click();
    EXPECT_EQ(sim.requests(), std::vector<std::string>{Frame(1, "37;000100;")});
    EXPECT_EQ(form->LValue->text(), QStringLiteral("    1"));
    ExpectIdle();
}

TEST_F(Authorization, AddressThatCannotBeRead) {
    form->Pribor->setText(QStringLiteral("x"));
    const QString before = form->LZapros->text();
    form->BtnSHA1->click();
    EXPECT_EQ(sim.requestCount(), 0u);
    EXPECT_EQ(form->LZapros->text(), before);
    EXPECT_EQ(form->LValue->text(), NoAnswerYet);
    ExpectIdle();
}

TEST_F(Authorization, PortThatCannotBeOpened) {
    qputenv("COM1", "/nonexistent/tty");
    form->BtnSHA1->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Нельзя открыть   COM-порт"));
    EXPECT_EQ(sim.requestCount(), 0u);
    ExpectIdle();
}

// The ordinary exchange opens the port again after the authorization; when that fails its box is shown
// and the controls are enabled all the same. Here COM1 names a link to the line that is turned to a
// path without a port while the proof is answered.
TEST_F(Authorization, PortLostBeforeTheOrdinaryExchange) {
    const std::filesystem::path link = home.file(QStringLiteral("line")).toStdString();
    std::filesystem::create_symlink(sim.path(), link);
    qputenv("COM1", QByteArray::fromStdString(link.string()));
    sim.setAnswerHook([link](const InstrumentSim::Request& r) -> std::optional<InstrumentSim::Reply> {
        if (IsProofRequest(r)) {
            const std::filesystem::path turned = link.string() + ".new";
            std::filesystem::create_symlink("/nonexistent/tty", turned);
            std::filesystem::rename(turned, link);
        }
        return std::nullopt;
    });
    form->BtnSHA1->click();
    EXPECT_EQ(sim.requestCount(), 2u);
    EXPECT_EQ(sim.grantedLevel(1), 3);
    EXPECT_EQ(form->LValue->text(), NoAnswerYet); // reset by the ordinary exchange before it opens the port
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Нельзя открыть   COM-порт"));
    ExpectIdle();
}

} // namespace
