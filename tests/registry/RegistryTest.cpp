/*
 * Tests TRegistry, a key/value store kept as .reg text in a file under a temporary config home. It
 * covers typed reads and writes, opening and creating keys, case-insensitive names, sharing
 * between objects, deletion, and a file, folder or lock file that is blocked or holds garbage. The
 * RegistryTest fixture gives each test a fresh TempConfigHome and helpers to read or plant the
 * file directly, so tests check the text on disk as well as what the API returns. Value calls act
 * on the currently open key, so most tests open one first.
 */
#include "Registry.h"
#include "TempConfigHome.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kInit = "\\Software\\Tarvel\\MOLV\\INIT";

class RegistryTest : public testing::Test {
  protected:
    // The file that every TRegistry in these tests reads and writes, inside the temporary config
    // home.
    QString RegistryPath() const { return home.file("Tarvel/registry.reg"); }

    QByteArray FileText() const {
        QFile file(RegistryPath());
        // Yields an empty array when the file is missing, so a test can look for absent text
        // without checking that the file exists.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void PutFile(const QByteArray& text) const {
        // Creates the Tarvel folder first, because QFile does not create missing folders.
        QDir().mkpath(home.file("Tarvel"));
        QFile file(RegistryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    TempConfigHome home;
};

// ---- types are kept: each reader on each kind of value

enum Reader { Integer, String, Binary };

// One row per value kind: how to write V, the type and byte size expected, and the reader that
// accepts it.
struct TypeCase {
    const char* what;
    std::function<void(TRegistry&)> write;
    TRegDataType type;
    int size;
    Reader reads; // the one reader that succeeds
};

void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.what;
}

class TypeTest : public RegistryTest, public testing::WithParamInterface<TypeCase> {};

TEST_P(TypeTest, ValueKeepsItsTypeAndOtherReadersThrow) {
    const TypeCase& c = GetParam();
    {
        // The writer lives in its own scope so that it is destroyed before the reader opens the
        // key.
        TRegistry writer;
        ASSERT_TRUE(writer.OpenKey(kInit, true));
        c.write(writer);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kInit, false));
    ASSERT_TRUE(reg.ValueExists("V"));
    EXPECT_EQ(reg.GetDataType("V"), c.type);
    // Sizes are in bytes: 4 for a DWORD, 3 for the three binary bytes, and 6 for "12", that is two
    // UTF-16 units plus the terminating one.
    EXPECT_EQ(reg.GetDataSize("V"), c.size);
    char buffer[64];
    const std::function<void()> readers[] = {[&] { reg.ReadInteger("V"); }, [&] { reg.ReadString("V"); },
                                             [&] { reg.ReadBinaryData("V", buffer, sizeof buffer); }};
    // Indexes readers by the Reader enum, so the enum's order must match the array: Integer,
    // String, Binary.
    for (int r = Integer; r <= Binary; ++r) {
        if (r == c.reads)
            EXPECT_NO_THROW(readers[r]()) << "reader " << r;
        else
            EXPECT_THROW(readers[r](), ERegistryException) << "reader " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, TypeTest,
    testing::Values(TypeCase{"dword", [](TRegistry& r) { r.WriteInteger("V", -7); }, rdInteger, 4, Integer},
                    TypeCase{"string", [](TRegistry& r) { r.WriteString("V", "12"); }, rdString, 6, String},
                    TypeCase{"binary",
                             [](TRegistry& r) {
                                 const char data[] = {1, 2, 3};
                                 r.WriteBinaryData("V", data, 3);
                             },
                             rdBinary, 3, Binary}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(RegistryTest, ValuesReadBackAsWritten) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kInit, true));
        reg.WriteInteger("X", -10);
        reg.WriteInteger("Big", 0x7FFFFFFF);
        reg.WriteString("Decod", "RB Ж \"q\" \\");
        reg.WriteString("Empty", "");
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kInit, false));
    EXPECT_EQ(reg.ReadInteger("X"), -10);
    EXPECT_EQ(reg.ReadInteger("Big"), 0x7FFFFFFF);
    EXPECT_EQ(reg.ReadString("Decod"), "RB Ж \"q\" \\");
    EXPECT_EQ(reg.ReadString("Empty"), "");
    // -10 as an unsigned 32-bit value is 0xfffffff6, so negative integers are stored in two's
    // complement.
    EXPECT_TRUE(FileText().contains("\"X\"=dword:fffffff6\r\n"));
}

TEST_F(RegistryTest, ExpandStringReadsUnexpanded) {
    PutFile(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tarvel\\MOLV\\INIT]\r\n"
        "\"Decod\"=hex(2):25,00,48,00,25,00,00,00\r\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kInit, false));
    EXPECT_EQ(reg.GetDataType("Decod"), rdExpandString);
    // The %…% reference comes back unexpanded, and an expand string still cannot be read as an
    // integer.
    EXPECT_EQ(reg.ReadString("Decod"), "%H%");
    EXPECT_THROW(reg.ReadInteger("Decod"), ERegistryException);
}

TEST_F(RegistryTest, MissingValueThrowsOnEveryRead) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kInit, true));
    char buffer[4];
    EXPECT_FALSE(reg.ValueExists("Nope"));
    // A missing value reports size -1 and type rdUnknown without throwing; only the reads throw.
    EXPECT_EQ(reg.GetDataSize("Nope"), -1);
    EXPECT_EQ(reg.GetDataType("Nope"), rdUnknown);
    EXPECT_THROW(reg.ReadInteger("Nope"), ERegistryException);
    EXPECT_THROW(reg.ReadString("Nope"), ERegistryException);
    EXPECT_THROW(reg.ReadBinaryData("Nope", buffer, 4), ERegistryException);
}

TEST_F(RegistryTest, NoOpenKeyMeansNoValues) {
    TRegistry reg;
    EXPECT_FALSE(reg.ValueExists("X"));
    EXPECT_THROW(reg.ReadInteger("X"), ERegistryException);
    EXPECT_THROW(reg.WriteInteger("X", 1), ERegistryException);
    ASSERT_TRUE(reg.OpenKey(kInit, true));
    reg.WriteInteger("X", 1);
    // CloseKey drops the open key, so the value just written is no longer visible and the current
    // path is empty.
    reg.CloseKey();
    EXPECT_FALSE(reg.ValueExists("X"));
    EXPECT_EQ(reg.CurrentPath(), "");
}

TEST_F(RegistryTest, BinaryReadNeedsABufferAsLargeAsTheValue) {
    QByteArray data;
    for (int i = 0; i < 545; ++i)
        data.append(static_cast<char>(i));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvel\\MOLV\\LEVEL", true));
    reg.WriteBinaryData("Data", data.constData(), static_cast<int>(data.size()));
    ASSERT_EQ(reg.GetDataSize("Data"), 545);
    QByteArray back(545, '\0');
    EXPECT_EQ(reg.ReadBinaryData("Data", back.data(), 545), 545);
    EXPECT_EQ(back, data);
    // A buffer one byte shorter than the stored size throws instead of receiving a truncated
    // value.
    EXPECT_THROW(reg.ReadBinaryData("Data", back.data(), 544), ERegistryException);
    // A zero-length value is allowed and reads back into a null buffer of size 0.
    reg.WriteBinaryData("Data", nullptr, 0);
    EXPECT_EQ(reg.GetDataSize("Data"), 0);
    EXPECT_EQ(reg.ReadBinaryData("Data", nullptr, 0), 0);
}

TEST_F(RegistryTest, WritingAnotherTypeReplacesTheType) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kInit, true));
    reg.WriteString("X", "text");
    reg.WriteInteger("X", 5);
    EXPECT_EQ(reg.GetDataType("X"), rdInteger);
    EXPECT_EQ(reg.ReadInteger("X"), 5);
}

// ---- keys

TEST_F(RegistryTest, OpenKeyCreatesOnlyWhenAllowed) {
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(kInit, false));
    EXPECT_FALSE(QFile::exists(RegistryPath())) << "a failed open writes nothing";
    ASSERT_TRUE(reg.OpenKey(kInit, true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Tarvel\\MOLV\\INIT");
    const QByteArray text = FileText();
    // Creation writes a section for every ancestor, not only for the key itself.
    for (const char* section :
         {"[HKEY_CURRENT_USER\\Software]\r\n", "[HKEY_CURRENT_USER\\Software\\Tarvel]\r\n",
          "[HKEY_CURRENT_USER\\Software\\Tarvel\\MOLV]\r\n",
          "[HKEY_CURRENT_USER\\Software\\Tarvel\\MOLV\\INIT]\r\n"})
        EXPECT_TRUE(text.contains(section)) << section;
    EXPECT_TRUE(text.startsWith("Windows Registry Editor Version 5.00\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(RegistryPath()).constData(), &st), 0);
    // The file is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kInit, true));
    reg.WriteInteger("Speed", 3);
    // A differently cased path opens the same key and reports the stored spelling.
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\tarvel\\molv\\init", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Tarvel\\MOLV\\INIT");
    EXPECT_EQ(reg.ReadInteger("SPEED"), 3);
    reg.WriteInteger("speed", 4);
    EXPECT_TRUE(FileText().contains("\"Speed\"=dword:00000004"));
    // The write through "speed" updated the existing "Speed" instead of adding a second value.
    EXPECT_FALSE(FileText().contains("speed\""));
}

TEST_F(RegistryTest, RelativeKeyOpensBelowTheCurrentOne) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tarvel", true));
    // Without a leading backslash the path is taken from the current key, so this opens
    // Software\Tarvel\Kordis.
    ASSERT_TRUE(reg.OpenKey("Kordis", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Tarvel\\Kordis");
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey("Software\\Tarvel\\Kordis", false)) << "from the root when no key is open";
    // An empty component or a newline in a name is rejected even when creation is allowed.
    EXPECT_FALSE(reg.OpenKey("A\\\\B", true));
    EXPECT_FALSE(reg.OpenKey("Bad\nName", true));
}

TEST_F(RegistryTest, OpeningAnExistingKeyDoesNotRewriteTheFile) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kInit, true));
    }
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(QFile::encodeName(RegistryPath()).constData(), &before), 0);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kInit, true));
    ASSERT_EQ(::stat(QFile::encodeName(RegistryPath()).constData(), &after), 0);
    // Replacing the file would give it a new inode, so an equal inode shows that opening an
    // existing key left the file in place.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(RegistryTest, ReadsSeeAnotherProgramsWrites) {
    TRegistry first, second;
    ASSERT_TRUE(first.OpenKey(kInit, true));
    ASSERT_TRUE(second.OpenKey(kInit, false));
    first.WriteInteger("COM", 2);
    // Each object sees writes the other made after it opened the key.
    EXPECT_EQ(second.ReadInteger("COM"), 2);
    second.WriteInteger("SPD", 5);
    EXPECT_EQ(first.ReadInteger("SPD"), 5);
    EXPECT_EQ(first.ReadInteger("COM"), 2);
}

TEST_F(RegistryTest, DeleteValue) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kInit, true));
    reg.WriteInteger("X", 1);
    EXPECT_TRUE(reg.DeleteValue("x"));
    EXPECT_FALSE(reg.ValueExists("X"));
    // Deletion matches without case, and deleting a value that is already gone returns false.
    EXPECT_FALSE(reg.DeleteValue("X"));
    EXPECT_FALSE(FileText().contains("\"X\""));
}

// ---- the file cannot be used

struct BlockedCase {
    const char* what;
    // Sets up the obstruction inside the temporary home before any TRegistry touches it.
    std::function<void(const TempConfigHome&)> block;
};

void PrintTo(const BlockedCase& c, std::ostream* os) {
    *os << c.what;
}

class BlockedTest : public RegistryTest, public testing::WithParamInterface<BlockedCase> {};

TEST_P(BlockedTest, KeyCannotBeOpened) {
    GetParam().block(home);
    TRegistry reg;
    // With the file unreachable, opening fails whether or not creation is allowed, and no values
    // are visible.
    EXPECT_FALSE(reg.OpenKey(kInit, false));
    EXPECT_FALSE(reg.OpenKey(kInit, true));
    EXPECT_FALSE(reg.ValueExists("X"));
}

INSTANTIATE_TEST_SUITE_P(
    Blocked, BlockedTest,
    testing::Values(
        // The way tests make the settings key unopenable: a folder where the registry file belongs.
        BlockedCase{
            "folder_in_place_of_the_file",
            [](const TempConfigHome& h) { ASSERT_TRUE(QDir().mkpath(h.file("Tarvel/registry.reg"))); }},
        BlockedCase{"file_in_place_of_the_folder",
                    [](const TempConfigHome& h) {
                        // An empty regular file named Tarvel, so the registry folder cannot be
                        // made; the file closes when the lambda returns.
                        QFile file(h.file("Tarvel"));
                        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                    }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(RegistryTest, WriteThatCannotReachTheFileThrowsAndLeavesTheFile) {
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kInit, true));
        reg.WriteInteger("X", 1);
    }
    const QByteArray before = FileText();
    // A folder where the lock file belongs: the key opens for reading, no write gets through.
    ASSERT_TRUE(QFile::remove(home.file("Tarvel/registry.reg.lock")));
    ASSERT_TRUE(QDir().mkpath(home.file("Tarvel/registry.reg.lock")));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kInit, true));
    EXPECT_EQ(reg.ReadInteger("X"), 1);
    EXPECT_THROW(reg.WriteInteger("X", 2), ERegistryException);
    // Creating a key has to write the file, so it fails the same way.
    EXPECT_FALSE(reg.OpenKey("\\Software\\Other", true));
    EXPECT_EQ(FileText(), before);
    // Only regular files are counted, so the folder standing in for the lock file is excluded.
    EXPECT_EQ(QDir(home.file("Tarvel")).entryList(QDir::Files).size(), 1) << "no temporary file left";
}

TEST_F(RegistryTest, CorruptFileIsMovedAsideAndTheRegistryStartsEmpty) {
    const QByteArray garbage = "this is no registry file\r\n";
    PutFile(garbage);
    TRegistry reg;
    // The garbage makes the open fail, and the file is expected under a registry.reg.corrupt-*
    // name with its bytes intact.
    EXPECT_FALSE(reg.OpenKey(kInit, false));
    const QStringList aside = QDir(home.file("Tarvel")).entryList({"registry.reg.corrupt-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile moved(home.file("Tarvel/" + aside.front()));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), garbage);
    // After the move the registry starts empty, and creating the key writes a valid file again.
    ASSERT_TRUE(reg.OpenKey(kInit, true));
    reg.WriteInteger("X", 7);
    EXPECT_TRUE(FileText().startsWith("Windows Registry Editor Version 5.00"));

    PutFile(garbage); // a second bad file gets its own name
    TRegistry again;
    EXPECT_FALSE(again.OpenKey(kInit, false));
    EXPECT_EQ(QDir(home.file("Tarvel")).entryList({"registry.reg.corrupt-*"}, QDir::Files).size(), 2);
}

// Runs `body` in a child process as an ordinary user: root's child gives the test's folder to
// `nobody` and becomes it, since root passes every access check and would hide what the user meets.
// The child's exit status, 0 when the body held.
int AsAnOrdinaryUser(const QString& folder, const std::function<bool()>& body) {
    // 65534 is used as nobody's id. The child sets the group before the user, because once it has
    // given up root it can no longer change its group.
    constexpr uid_t Nobody = 65534;
    const pid_t child = ::fork();
    if (child == 0) {
        // The folder is handed to nobody first, so the child can still create files in it after
        // giving up root.
        if (::geteuid() == 0 && (::chown(QFile::encodeName(folder).constData(), Nobody, Nobody) != 0 ||
                                 ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0))
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    // Returns -1 when fork or waitpid fails or when the child did not exit normally, e.g. because
    // a signal killed it.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A umask that leaves the owner no write bit makes the files it creates read-only; the registry still
// takes every write after the first, as its lock file needs no write access.
TEST_F(RegistryTest, AUmaskWithoutTheOwnersWriteBitStopsNoWrite) {
    // 0277 clears the owner's write and execute bits and every group and other bit, so new files
    // are read-only for their owner.
    const int status = AsAnOrdinaryUser(home.path(), [] {
        ::umask(0277);
        try {
            // Each pass uses a new TRegistry, so every write after the first meets a registry file
            // that was created read-only.
            for (int value = 1; value <= 3; ++value) {
                TRegistry reg;
                if (!reg.OpenKey(kInit, true)) return false;
                reg.WriteInteger("X", value);
            }
            TRegistry reg;
            // Reading back 3 shows that the last of the three writes reached the file.
            return reg.OpenKey(kInit, false) && reg.ReadInteger("X") == 3;
        } catch (const std::exception&) {
            return false;
        }
    });
    EXPECT_EQ(status, 0) << "1: a write failed, 2: cannot become an ordinary user";
}

} // namespace
