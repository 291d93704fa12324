// The settings file beside the program: what each content gives at start, and what closing writes.
#include "LoggerFixture.h"
#include "MoreCOM.h"
#include "vcl/SpinEdit.h"
#include "vcl/StringGrid.h"

#include "vcl/ComboBox.h"
#include <QFile>
#include <sys/stat.h>

using F2::PointRec;

namespace F2 {
// Used by gtest in failure messages; the fields are cast to int so narrow fields print as numbers
// rather than characters.
void PrintTo(const PointRec& p, std::ostream* out) {
    *out << "{" << int(p.Port) << ", " << int(p.Address) << ", " << int(p.Channel) << "}";
}
} // namespace F2

namespace {

// One starting case: the file's content and the speed index, count, pause and points the windows
// should show after start. Points are numbered from 1.
struct Start {
    const char* name;
    std::string ini; // the file's content; empty: no file
    int speedIndex;
    int count;
    int pause;
    std::vector<std::pair<int, PointRec>> points; // point number, expected entry
};

// The entry a point keeps when the file gives nothing usable for it.
const PointRec Default{2, 1, 0};

// Writes COMPriborN = N % 12 + 1 and PriborN = N % 256, with no ChannelN. For N = 11 that is port
// 12 and address 11; for N = 12 it is port 1 and address 12.
std::string Points(int count) {
    std::string text;
    for (int n = 1; n <= count; ++n)
        text += "COMPribor" + std::to_string(n) + "=" + std::to_string(n % 12 + 1) + "\r\nPribor" +
                std::to_string(n) + "=" + std::to_string(n % 256) + "\r\n";
    return text;
}

// Per the table: a speed outside 0..6 or a non-number falls to index 5, and "$3" is read as hex 3.
// Num is capped at 999 and the pause at 99999, and a negative pause becomes 0. A port outside
// 1..12 keeps the default port 2. Address and channel keep the low byte, so 300 becomes 44, -1
// becomes 255 and 257 becomes 1.
const Start Starts[] = {
    {"NoFile", "", 5, 1, 4, {{1, Default}}},
    {"Speed0", "[PARAM]\r\nSpeed=0\r\n", 0, 1, 4, {{1, Default}}},
    {"Speed6", "[PARAM]\r\nSpeed=6\r\n", 6, 1, 4, {}},
    {"Speed7", "[PARAM]\r\nSpeed=7\r\n", 5, 1, 4, {}},
    {"SpeedMinus1", "[PARAM]\r\nSpeed=-1\r\n", 5, 1, 4, {}},
    {"SpeedText", "[PARAM]\r\nSpeed=fast\r\n", 5, 1, 4, {}},
    {"SpeedHex", "[PARAM]\r\nSpeed=$3\r\n", 3, 1, 4, {}},
    {"NamesWithoutRegardToCase", "[param]\r\nSPEED=2\r\nnum=2\r\n", 2, 2, 4, {}},
    {"Num0", "[PARAM]\r\nNum=0\r\n", 5, 1, 4, {}},
    {"NumMinus5", "[PARAM]\r\nNum=-5\r\n", 5, 1, 4, {}},
    {"Num5000", "[PARAM]\r\nNum=5000\r\nPribor999=77\r\nChannel999=8\r\n", 5, 999, 4, {{999, {2, 77, 8}}}},
    {"PauseMinus3", "[PARAM]\r\nPause=-3\r\n", 5, 1, 0, {}},
    {"Pause0", "[PARAM]\r\nPause=0\r\n", 5, 1, 0, {}},
    {"Pause1", "[PARAM]\r\nPause=1\r\n", 5, 1, 1, {}},
    {"PauseTooLong", "[PARAM]\r\nPause=100000\r\n", 5, 1, 99999, {}},
    {"PauseText", "[PARAM]\r\nPause=4s\r\n", 5, 1, 4, {}},
    {"Port0", "[PARAM]\r\nCOMPribor1=0\r\n", 5, 1, 4, {{1, Default}}},
    {"Port13", "[PARAM]\r\nCOMPribor1=13\r\n", 5, 1, 4, {{1, Default}}},
    {"PortText", "[PARAM]\r\nCOMPribor1=COM3\r\n", 5, 1, 4, {{1, Default}}},
    {"Port12", "[PARAM]\r\nCOMPribor1=12\r\n", 5, 1, 4, {{1, {12, 1, 0}}}},
    {"Address300", "[PARAM]\r\nPribor1=300\r\n", 5, 1, 4, {{1, {2, 44, 0}}}},
    {"AddressMinus1", "[PARAM]\r\nPribor1=-1\r\n", 5, 1, 4, {{1, {2, 255, 0}}}},
    {"Channel256", "[PARAM]\r\nChannel1=256\r\n", 5, 1, 4, {{1, {2, 1, 0}}}},
    {"Channel257", "[PARAM]\r\nChannel1=257\r\n", 5, 1, 4, {{1, {2, 1, 1}}}},
    {"ChannelText", "[PARAM]\r\nChannel1=one\r\n", 5, 1, 4, {{1, Default}}},
    {"KeysAboveTheCountAreNotRead",
     "[PARAM]\r\nNum=2\r\nCOMPribor2=7\r\nCOMPribor3=9\r\nPribor3=9\r\n",
     5,
     2,
     4,
     {{2, {7, 1, 0}}, {3, Default}}},
    {"TwelvePoints",
     "[PARAM]\r\nNum=12\r\n" + Points(12),
     5,
     12,
     4,
     {{1, {2, 1, 0}}, {11, {12, 11, 0}}, {12, {1, 12, 0}}}},
    {"OtherSectionsDoNotCount", "[OTHER]\r\nSpeed=1\r\nNum=3\r\n", 5, 1, 4, {}},
};

class StartTest : public LoggerTest, public ::testing::WithParamInterface<Start> {};

} // namespace

TEST_P(StartTest, SettingsFileGivesTheStartingState) {
    const Start& start = GetParam();
    // An empty ini writes no file at all, which covers the NoFile case.
    if (!start.ini.empty()) WriteSettings(start.ini);
    CreateForms();

    EXPECT_EQ(form1->BoxSpeed->itemIndex(), start.speedIndex);
    // The baud rate is expected to follow the combo index through this list.
    const int bauds[] = {300, 600, 1200, 2400, 4800, 9600, 19200};
    EXPECT_EQ(MoreCOM::BaudRate, bauds[start.speedIndex]);
    EXPECT_EQ(F2::PointCount, start.count);
    EXPECT_EQ(formSetup->EdChan->text(), QString::number(start.count));
    EXPECT_EQ(F2::PauseSeconds, start.pause);
    EXPECT_EQ(formSetup->EdPause->text(), QString::number(start.pause));
    // Both grids have a header row, so a count of n gives n+1 rows.
    EXPECT_EQ(formSetup->SG2->rowCount(), start.count + 1);
    EXPECT_EQ(form1->SG->rowCount(), start.count + 1);
    EXPECT_TRUE(form1->SG->isVisibleTo(form1.get()));
    for (const auto& [n, expected] : start.points) {
        EXPECT_EQ(F2::PointTable[n - 1], expected) << "point " << n;
        // Points above the count are checked only in the table, because the grids show rows only
        // up to the count.
        if (n <= start.count) {
            EXPECT_EQ(formSetup->SG2->cells(0, n), "    " + QString::number(n));
            EXPECT_EQ(formSetup->SG2->cells(1, n), "    " + QString::number(expected.Port));
            EXPECT_EQ(formSetup->SG2->cells(2, n), "    " + QString::number(expected.Address));
            EXPECT_EQ(formSetup->SG2->cells(3, n), "    " + QString::number(expected.Channel));
            // The main grid numbers rows with three leading spaces and the setup grid with four.
            EXPECT_EQ(form1->SG->cells(0, n), "   " + QString::number(n));
        }
    }
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Contents, StartTest, ::testing::ValuesIn(Starts),
                         [](const auto& info) { return std::string(info.param.name); });

// With no settings file, speed and its timeout take their defaults, and the setup grid's headers
// and title are set.
TEST_F(LoggerTest, WithoutSettingsTheLimitIsThatOf9600Baud) {
    CreateForms();
    EXPECT_EQ(MoreCOM::BaudRate, 9600);
    EXPECT_EQ(MoreCOM::TimeOut, 4.6E-6);
    EXPECT_EQ(formSetup->SG2->cells(0, 0), QStringLiteral(" Точка"));
    EXPECT_EQ(formSetup->SG2->cells(1, 0), QStringLiteral(" COM"));
    EXPECT_EQ(formSetup->SG2->cells(2, 0), QStringLiteral("Прибор"));
    EXPECT_EQ(formSetup->SG2->cells(3, 0), QStringLiteral(" Канал"));
    EXPECT_EQ(formSetup->windowTitle(), QStringLiteral("  Настройка"));
}

TEST_F(LoggerTest, ClosingTheDialogWritesCountPauseAndPointsThatTheNextStartReads) {
    CreateForms();
    SetPoints({{1, 10, 0}, {3, 20, 1}, {5, 30, 2}, {7, 40, 3}, {9, 50, 4}}, 12);
    // Closing the dialog writes count, pause and points; the forms are then rebuilt so the next
    // start reads them back.
    formSetup->BtnCloseClick();

    formSetup.reset();
    form1.reset();
    CreateForms();
    EXPECT_EQ(F2::PointCount, 5);
    EXPECT_EQ(F2::PauseSeconds, 12);
    EXPECT_EQ(F2::PointTable[4], (PointRec{9, 50, 4}));
    EXPECT_EQ(F2::PointTable[1], (PointRec{3, 20, 1}));

    // Fewer points: the dialog writes only theirs, and the keys of the others stay as they were.
    formSetup->EdChan->setValue(2);
    // With the count lowered to 2, keys for points 3 to 5 stay in the file; Pribor5 still holds
    // 50.
    formSetup->BtnCloseClick();
    const std::string written = ReadSettings();
    EXPECT_NE(written.find("Num=2"), std::string::npos) << written;
    EXPECT_NE(written.find("Pribor5=50"), std::string::npos) << written;

    formSetup.reset();
    form1.reset();
    CreateForms();
    EXPECT_EQ(F2::PointCount, 2);
    // Point 3's keys are still in the file, but a start reads only up to the count, so the entry
    // stays at its default.
    EXPECT_EQ(F2::PointTable[2], Default) << "points above the saved count start from the default";
    EXPECT_TRUE(boxes.empty());
}

// Lowering the count hides rows but keeps the table; raising it again refills the rows from the
// table.
TEST_F(LoggerTest, LoweringAndRaisingTheCountKeepsThePointsAboveIt) {
    CreateForms();
    SetPoints({{1, 10, 0}, {3, 20, 1}, {5, 30, 2}, {7, 40, 3}, {9, 50, 4}});
    formSetup->EdChan->setValue(2);
    EXPECT_EQ(form1->SG->rowCount(), 3);
    EXPECT_EQ(formSetup->SG2->rowCount(), 3);
    formSetup->EdChan->setValue(5);
    EXPECT_EQ(form1->SG->rowCount(), 6);
    EXPECT_EQ(formSetup->SG2->cells(1, 5), "    9");
    EXPECT_EQ(formSetup->SG2->cells(2, 4), "    40");
    EXPECT_EQ(F2::PointTable[3], (PointRec{7, 40, 3}));
}

// Closing the main window writes Speed and leaves the Num already in the file untouched.
TEST_F(LoggerTest, ClosingTheMainWindowWritesTheSpeed) {
    WriteSettings("[PARAM]\r\nNum=3\r\n");
    CreateForms();
    form1->BoxSpeed->setItemIndex(1);
    form1->close();
    const std::string written = ReadSettings();
    EXPECT_NE(written.find("Speed=1"), std::string::npos) << written;
    EXPECT_NE(written.find("Num=3"), std::string::npos) << written;
}

TEST_F(LoggerTest, ReadOnlySettingsFileIsLeftAsItIsWithoutAWord) {
    const std::string old = "[PARAM]\r\nSpeed=2\r\nNum=2\r\nPause=7\r\n";
    WriteSettings(old);
    // Mode 0444 makes the file read-only, so every write the program attempts should fail.
    ASSERT_EQ(chmod(SettingsPath().toLocal8Bit().constData(), 0444), 0);
    CreateForms();
    formSetup->EdChan->setValue(4);
    formSetup->EdPause->setValue(9);
    formSetup->BtnCloseClick();
    form1->BoxSpeed->setItemIndex(4);
    form1->close();
    // The failed writes raise no message box and leave the file's bytes as they were.
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ReadSettings(), old);

    formSetup.reset();
    form1.reset();
    CreateForms();
    // A fresh start reads the old values, so nothing from the refused writes survives.
    EXPECT_EQ(form1->BoxSpeed->itemIndex(), 2);
    EXPECT_EQ(F2::PointCount, 2);
    EXPECT_EQ(F2::PauseSeconds, 7);
}
