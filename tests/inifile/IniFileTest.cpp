/*
 * Tests TIniFile against a file in a scratch folder. Reading matches names regardless of case,
 * trims blanks, drops paired quotes, lets the first match win and accepts decimal and hexadecimal
 * integers. Writing changes one line or inserts one, while keeping every other byte and the file's
 * line ends. Writes are gathered in memory and reach the disk once, on UpdateFile or in the
 * destructor, as a rename onto the file; FolderWatch counts inotify events to prove it. The last
 * tests cover files that can't be written, where EIniFileException comes from the write or from
 * UpdateFile and the destructor must not throw.
 */
#include "IniFile.h"
#include "TempConfigHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Parameterized test names may hold only letters, digits and underscores, so "names without case"
// becomes names_without_case.
std::string CaseName(std::string name) {
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class IniTest : public testing::Test {
  protected:
    // Every test of the fixture works on the same file name inside its own scratch folder.
    QString Path() const { return home.file("Zarnik.ini"); }

    // An ASSERT failure here returns only from PutFile, not from the calling test.
    void PutFile(const QByteArray& text) const {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // A missing file reads as empty, so comparisons with the expected text fail instead of
    // crashing.
    QByteArray FileText() const {
        QFile file(Path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void SetMode(mode_t mode) const { ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), mode), 0); }

    TempConfigHome home;
};

// ---- reading

struct ReadCase {
    const char* what;
    QByteArray file;
    QString section, key;
    QString text; // ReadString with the default "dflt"
    int number;   // ReadInteger with the default -99
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.what;
}

class ReadTest : public IniTest, public testing::WithParamInterface<ReadCase> {};

// Each case is read both as text and as an integer from one TIniFile.
TEST_P(ReadTest, ReadsAsTheProfileFunctions) {
    const ReadCase& c = GetParam();
    PutFile(c.file);
    const TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), c.text);
    EXPECT_EQ(ini.ReadInteger(c.section, c.key, -99), c.number);
}

// Worked integers: $1F gives 31 and 0x10 gives 16, while 2147483648 is one past the largest int
// and gives the default. 5x isn't read partly. In "first section counts", B exists only in the
// second matching section, so it isn't found.
INSTANTIATE_TEST_SUITE_P(
    Reads, ReadTest,
    testing::Values(
        ReadCase{"plain", "[PARAM]\r\nSpeed=3\r\n", "PARAM", "Speed", "3", 3},
        ReadCase{"names without case", "[param]\r\nSPEED=3\r\n", "Param", "speed", "3", 3},
        ReadCase{"blanks around", "  [ PARAM ]  \r\n  Speed  =  3  \r\n", "PARAM", "Speed", "3", 3},
        ReadCase{"tab around", "[PARAM]\n\tNum\t=\t12\t\n", "PARAM", "Num", "12", 12},
        ReadCase{"blanks inside stay", "[PARAM]\r\nName= a  b \r\n", "PARAM", "Name", "a  b", -99},
        ReadCase{"quotes dropped", "[PARAM]\r\nNum=\"42\"\r\n", "PARAM", "Num", "42", 42},
        ReadCase{"single quotes dropped", "[PARAM]\r\nNum='7'\r\n", "PARAM", "Num", "7", 7},
        ReadCase{"unmatched quote kept", "[PARAM]\r\nNum=\"42\r\n", "PARAM", "Num", "\"42", -99},
        ReadCase{"not an integer", "[PARAM]\r\nSpeed=abc\r\n", "PARAM", "Speed", "abc", -99},
        ReadCase{"integer with trailing text", "[PARAM]\r\nSpeed=5x\r\n", "PARAM", "Speed", "5x", -99},
        ReadCase{"hexadecimal", "[PARAM]\r\nPribor1=$1F\r\n", "PARAM", "Pribor1", "$1F", 31},
        ReadCase{"0x prefix", "[PARAM]\r\nPribor1=0x10\r\n", "PARAM", "Pribor1", "0x10", 16},
        ReadCase{"negative", "[PARAM]\r\nPause=-3\r\n", "PARAM", "Pause", "-3", -3},
        ReadCase{"beyond 32 bits", "[PARAM]\r\nNum=2147483648\r\n", "PARAM", "Num", "2147483648", -99},
        ReadCase{"empty value", "[PARAM]\r\nNum=\r\n", "PARAM", "Num", "", -99},
        ReadCase{"value with equals", "[PARAM]\r\nA=b=c\r\n", "PARAM", "A", "b=c", -99},
        ReadCase{"missing key", "[PARAM]\r\nSpeed=3\r\n", "PARAM", "Num", "dflt", -99},
        ReadCase{"missing section", "[OTHER]\r\nSpeed=3\r\n", "PARAM", "Speed", "dflt", -99},
        ReadCase{"key before any section", "Speed=3\r\n[PARAM]\r\n", "PARAM", "Speed", "dflt", -99},
        ReadCase{"comment is no key", "[PARAM]\r\n;Speed=3\r\n", "PARAM", "Speed", "dflt", -99},
        ReadCase{"first key counts", "[PARAM]\r\nSpeed=1\r\nspeed=2\r\n", "PARAM", "Speed", "1", 1},
        ReadCase{"first section counts", "[PARAM]\r\nA=1\r\n[param]\r\nA=2\r\nB=3\r\n", "PARAM", "B", "dflt",
                 -99},
        ReadCase{"key in the next section", "[A]\r\n[PARAM]\r\nNum=4\r\n", "A", "Num", "dflt", -99},
        ReadCase{"no line end at the end", "[PARAM]\r\nNum=8", "PARAM", "Num", "8", 8},
        ReadCase{"cyrillic names", "[\xCF\xC0\xD0\xC0\xCC]\r\n\xCA\xEB\xFE\xF7=5\r\n", "параМ", "КЛЮЧ", "5",
                 5}),
    [](const auto& info) { return CaseName(info.param.what); });

// A missing file is not an error; every read gives its default.
TEST_F(IniTest, MissingFileReadsDefaults) {
    const TIniFile ini(home.file("none.ini"));
    EXPECT_EQ(ini.ReadInteger("PARAM", "Speed", 5), 5);
    EXPECT_EQ(ini.ReadString("PARAM", "Speed", "x"), "x");
}

// ---- writing

struct WriteCase {
    const char* what;
    QByteArray before;                               // no file when empty
    std::vector<std::pair<QString, QString>> writes; // key, value, all in section "PARAM"
    QByteArray after;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.what;
}

class WriteTest : public IniTest, public testing::WithParamInterface<WriteCase> {};

// The inner block ends the TIniFile, whose destructor flushes before the file is read.
TEST_P(WriteTest, KeepsEverythingElseInPlace) {
    const WriteCase& c = GetParam();
    if (!c.before.isEmpty()) PutFile(c.before);
    {
        TIniFile ini(Path());
        for (const auto& [key, value] : c.writes) {
            ini.WriteString("PARAM", key, value);
            EXPECT_EQ(ini.ReadString("PARAM", key, "?"), value) << "reads see the write at once";
        }
    }
    EXPECT_EQ(FileText(), c.after);
}

// "replaced in place" rewrites the line as key=value, dropping blanks and the trailing comment,
// and keeps the file's spelling of the key. A new key goes after the section's last non-blank
// line, and a new section is preceded by a blank line. New lines use the file's line end, and a
// repeated key keeps the first spelling. The Cyrillic value is written as the single byte shown.
INSTANTIATE_TEST_SUITE_P(
    Writes, WriteTest,
    testing::Values(
        WriteCase{"new file in CR LF", "", {{"Num", "2"}, {"Pause", "4"}}, "[PARAM]\r\nNum=2\r\nPause=4\r\n"},
        WriteCase{"replaced in place",
                  "; settings\r\n[PARAM]\r\n  speed = 3  ; old\r\nNum=1\r\n",
                  {{"SPEED", "6"}},
                  "; settings\r\n[PARAM]\r\nspeed=6\r\nNum=1\r\n"},
        WriteCase{"new key at the end of its section",
                  "[PARAM]\r\nNum=1\r\n; about Num\r\n\r\n[OTHER]\r\nX=1\r\n",
                  {{"Pause", "4"}},
                  "[PARAM]\r\nNum=1\r\n; about Num\r\nPause=4\r\n\r\n[OTHER]\r\nX=1\r\n"},
        WriteCase{"new section at the end",
                  "[OTHER]\r\nX=1\r\n",
                  {{"Num", "3"}},
                  "[OTHER]\r\nX=1\r\n\r\n[PARAM]\r\nNum=3\r\n"},
        WriteCase{"last line without line end",
                  "[OTHER]\r\nX=1",
                  {{"Num", "3"}},
                  "[OTHER]\r\nX=1\r\n\r\n[PARAM]\r\nNum=3\r\n"},
        WriteCase{
            "section without end", "[PARAM]\r\nNum=1", {{"Pause", "2"}}, "[PARAM]\r\nNum=1\r\nPause=2\r\n"},
        WriteCase{"LF file stays LF",
                  "[PARAM]\nNum=1\n",
                  {{"Num", "5"}, {"Pause", "0"}},
                  "[PARAM]\nNum=5\nPause=0\n"},
        WriteCase{
            "mixed line ends kept", "[PARAM]\r\nNum=1\nX=2\r\n", {{"Num", "9"}}, "[PARAM]\r\nNum=9\nX=2\r\n"},
        WriteCase{"first of duplicate sections",
                  "[PARAM]\r\nA=1\r\n[Param]\r\nB=2\r\n",
                  {{"B", "3"}},
                  "[PARAM]\r\nA=1\r\nB=3\r\n[Param]\r\nB=2\r\n"},
        WriteCase{"header only", "[PARAM]\r\n\r\n", {{"Num", "1"}}, "[PARAM]\r\nNum=1\r\n\r\n"},
        WriteCase{"key written twice", "", {{"Num", "1"}, {"num", "2"}}, "[PARAM]\r\nNum=2\r\n"},
        WriteCase{"cyrillic value", "", {{"T", "Ж"}}, "[PARAM]\r\nT=\xC6\r\n"}),
    [](const auto& info) { return CaseName(info.param.what); });

// Keys are added in the order they were written, with integers written in plain decimal.
TEST_F(IniTest, IntegersAreWrittenInDecimal) {
    {
        TIniFile ini(Path());
        ini.WriteInteger("PARAM", "Pause", -3);
        ini.WriteInteger("PARAM", "Num", 999);
    }
    EXPECT_EQ(FileText(), "[PARAM]\r\nPause=-3\r\nNum=999\r\n");
    EXPECT_EQ(TIniFile(Path()).ReadInteger("PARAM", "Pause", 0), -3);
}

// Counts what happens to one file name in a folder.
class FolderWatch {
  public:
    // The descriptor is non-blocking, so Take reads until nothing is queued instead of waiting.
    FolderWatch(const QString& folder, const QString& name) : name_(QFile::encodeName(name)) {
        fd_ = ::inotify_init1(IN_NONBLOCK);
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                                      IN_MOVED_TO | IN_MODIFY | IN_CREATE),
                  0);
    }
    ~FolderWatch() { ::close(fd_); }
    // Events on the watched name since the last call: renames onto it, and writes or creations of it.
    std::pair<int, int> Take() {
        int replaced = 0, written = 0;
        // alignas lets the buffer be read as inotify_event records.
        alignas(inotify_event) char buffer[65536];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // len 0 means an event about the folder itself; the name is padded with NULs, and
                // the comparison stops at the first one.
                if (event->len > 0 && name_ == event->name) {
                    if (event->mask & IN_MOVED_TO) ++replaced;
                    if (event->mask & (IN_MODIFY | IN_CREATE)) ++written;
                }
                // Each record is its header followed by len bytes of name.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return {replaced, written};
    }

  private:
    QByteArray name_;
    int fd_;
};

// 2 + 3*999 = 2999 writes must leave the file unchanged until the TIniFile ends, then arrive as
// exactly one rename with no modification or creation under the file's own name.
TEST_F(IniTest, NineHundredNinetyNinePointsAreOneFileWrite) {
    PutFile("[PARAM]\r\nSpeed=5\r\n");
    FolderWatch watch(home.path(), "Zarnik.ini");
    {
        TIniFile ini(Path());
        ini.WriteInteger("PARAM", "Num", 999);
        ini.WriteInteger("PARAM", "Pause", 4);
        for (int n = 1; n <= 999; ++n) {
            ini.WriteInteger("PARAM", QString("COMPribor%1").arg(n), n % 12 + 1);
            ini.WriteInteger("PARAM", QString("Pribor%1").arg(n), n % 256);
            ini.WriteInteger("PARAM", QString("Channel%1").arg(n), n % 7);
        }
        EXPECT_EQ(FileText(), "[PARAM]\r\nSpeed=5\r\n") << "nothing reaches the disk before the release";
        // Pribor300 was written as 300 % 256 = 44.
        EXPECT_EQ(ini.ReadInteger("PARAM", "Pribor300", -1), 300 % 256) << "but reads see the writes";
    }
    EXPECT_EQ(watch.Take(), std::make_pair(1, 0)) << "one rename onto the file, no write into it";
    const TIniFile back(Path());
    EXPECT_EQ(back.ReadInteger("PARAM", "Speed", 0), 5);
    EXPECT_EQ(back.ReadInteger("PARAM", "Num", 0), 999);
    for (int n = 1; n <= 999; ++n) {
        ASSERT_EQ(back.ReadInteger("PARAM", QString("COMPribor%1").arg(n), -1), n % 12 + 1) << n;
        ASSERT_EQ(back.ReadInteger("PARAM", QString("Pribor%1").arg(n), -1), n % 256) << n;
        ASSERT_EQ(back.ReadInteger("PARAM", QString("Channel%1").arg(n), -1), n % 7) << n;
    }
}

// UpdateFile with nothing gathered creates no file; a second UpdateFile after a flush writes
// nothing, so one rename is all.
TEST_F(IniTest, UpdateFileWritesNowAndOnlyOnce) {
    FolderWatch watch(home.path(), "Zarnik.ini");
    TIniFile ini(Path());
    ini.UpdateFile();
    EXPECT_FALSE(QFile::exists(Path())) << "nothing written, nothing created";
    ini.WriteInteger("PARAM", "Speed", 2);
    ini.UpdateFile();
    EXPECT_EQ(FileText(), "[PARAM]\r\nSpeed=2\r\n");
    ini.UpdateFile();
    EXPECT_EQ(watch.Take(), std::make_pair(1, 0));
}

// dialog is opened before mainWindow changes Speed; its flush must apply its own write to the file
// as it is then, so Speed=1 is kept.
TEST_F(IniTest, WritesOfAnotherProgramInBetweenStay) {
    PutFile("[PARAM]\r\nSpeed=5\r\n");
    TIniFile dialog(Path());
    {
        TIniFile mainWindow(Path());
        mainWindow.WriteInteger("PARAM", "Speed", 1);
    }
    dialog.WriteInteger("PARAM", "Num", 3);
    dialog.UpdateFile();
    EXPECT_EQ(FileText(), "[PARAM]\r\nSpeed=1\r\nNum=3\r\n");
}

// The file is replaced by a rename, yet it must keep its 0640 mode.
TEST_F(IniTest, FileKeepsItsMode) {
    PutFile("[PARAM]\r\n");
    SetMode(0640);
    {
        TIniFile ini(Path());
        ini.WriteInteger("PARAM", "Num", 1);
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// ---- files that cannot be written

TEST_F(IniTest, ReadOnlyFileRefusesTheFirstWriteAndStaysAsItWas) {
    // The first write is refused at once and leaves the cached value as it was; UpdateFile then
    // has nothing to flush and doesn't throw.
    PutFile("[PARAM]\r\nNum=2\r\n");
    SetMode(0444);
    {
        TIniFile ini(Path());
        EXPECT_EQ(ini.ReadInteger("PARAM", "Num", 0), 2);
        EXPECT_THROW(ini.WriteInteger("PARAM", "Num", 5), EIniFileException);
        EXPECT_EQ(ini.ReadInteger("PARAM", "Num", 0), 2) << "a refused write changes nothing";
        EXPECT_NO_THROW(ini.UpdateFile());
    }
    EXPECT_EQ(FileText(), "[PARAM]\r\nNum=2\r\n");
}

// The gathered write stays readable after UpdateFile fails; the destructor tries again, must
// swallow the error, and must leave no temporary file.
TEST_F(IniTest, FileMadeReadOnlyBeforeTheFlushFailsUpdateFileAndTheDestructorSwallows) {
    PutFile("[PARAM]\r\nNum=2\r\n");
    {
        TIniFile ini(Path());
        ini.WriteInteger("PARAM", "Num", 5);
        SetMode(0444);
        EXPECT_THROW(ini.UpdateFile(), EIniFileException);
        EXPECT_EQ(ini.ReadInteger("PARAM", "Num", 0), 5) << "the write stays gathered";
    } // the destructor tries again and must not throw
    EXPECT_EQ(FileText(), "[PARAM]\r\nNum=2\r\n");
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{"Zarnik.ini"})
        << "no temporary file left";
}

// The missing folders are not created.
TEST_F(IniTest, MissingFolderRefusesTheWrite) {
    TIniFile ini(home.file("no/such/folder/Zarnik.ini"));
    EXPECT_THROW(ini.WriteInteger("PARAM", "Num", 1), EIniFileException);
    EXPECT_FALSE(QFile::exists(home.file("no")));
}

// With a folder at the path, reads give defaults, and either the write or the flush must throw.
TEST_F(IniTest, FolderInPlaceOfTheFileReadsDefaultsAndRefusesWrites) {
    ASSERT_TRUE(QDir().mkpath(Path()));
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("PARAM", "Num", 1), 1);
    EXPECT_THROW(
        {
            ini.WriteInteger("PARAM", "Num", 3);
            ini.UpdateFile();
        },
        EIniFileException);
}

} // namespace
