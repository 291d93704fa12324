// Which temporary files a save removes: those of its own file whose writer is proven gone, and nothing
// else; and the names and modes of the temporary files that it makes.

#include "AtomicFile.h"
#include "FileStatus.h"
#include "PlantedTemporaries.h"
#include "Processes.h"
#include "TempConfigHome.h"
#include "WriterIdentity.h"
#include "Writers.h"

#include <QDir>
#include <QFile>
#include <climits>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using atomicfile::CurrentWriter;
using atomicfile::WriterIdentity;

// Each test gets a new config home, a child that runs until the fixture goes (a live writer), the
// id of a child already reaped (a gone writer) and this process's own id. Members start in
// declaration order, so `running` has forked before `alive` reads its pid.
class StaleTemporaries : public ::testing::Test {
  protected:
    QString Path(const QString& name) const { return home.file(name); }
    // Writes "part of a save" at the name; the assertion sits in a void helper, so callers wrap it
    // in ASSERT_NO_FATAL_FAILURE to stop on it.
    void Plant(const QString& name) { ASSERT_TRUE(PlantTemporary(Path(name))) << name.toStdString(); }
    // Sorted by name, so a test can compare it with a sorted expectation joined into one string.
    QStringList Entries() const {
        return QDir(home.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    TempConfigHome home;
    RunningChild running;
    const QString gone = QString::number(GonePid());
    const QString alive = QString::number(running.pid());
    const QString self = QString::number(::getpid());
};

// Runs each test once per entry of Writers; `replaces` tells writers that overwrite from writers
// that only create.
class EveryWriter : public StaleTemporaries, public ::testing::WithParamInterface<Writer> {};

TEST_P(EveryWriter, RemovesOnlyItsFilesTemporariesOfWritersThatAreGone) {
    // Only well-formed names go: the old form needs a pid then a counter, the new form a host, a
    // lowercase 16-digit boot, a numeric namespace, a pid and a counter. Each row here names a
    // live pid, pid 1, another file, or breaks one field, so the save must leave it.
    const QStringList kept{
        "registry.reg.tmp-" + alive + "-0",        // a writer that still runs
        "registry.reg.tmp-1-0",                    // a process of any user that runs
        "other.reg.tmp-" + gone + "-0",            // another file's
        "registry.reg.tmp-" + gone,                // not a name the writers make
        "registry.reg.tmp-" + gone + "-1.bak",     //
        "registry.reg.tmp-" + gone + "-1.Ab3x9Qz", //
        "registry.reg.tmp-x" + gone + "-1",        //
        "registry.reg.tmp--0",                     //
        "registry.reg.corrupt-20240101-120000",
        "registry.reg.tmp-host-0123456789abcdef-1-" + gone,         // a field short
        "registry.reg.tmp-host-0123456789ABCDEF-1-" + gone + "-0",  // a boot that is no boot field
        "registry.reg.tmp-host-0123456789abcdef-ns-" + gone + "-0", // a namespace that is no number
        "registry.reg.tmp-h%st-0123456789abcdef-1-" + gone + "-0",  // a host that no writer writes
    };
    // A gone pid with any counter goes, and so does the library suffix exactly (".Ab3x9Qz" above
    // stays). This process's own pid in the old form is taken as an earlier life of the id.
    const QStringList stale{"registry.reg.tmp-" + gone + "-0", "registry.reg.tmp-" + gone + "-12",
                            "registry.reg.tmp-" + gone + "-3.Ab3x9Q", // the zip library's own
                            "registry.reg.tmp-" + self + "-7"};       // an earlier life of this id
    // All are planted before the one save, so a single sweep must tell them apart.
    for (const QString& name : kept + stale)
        ASSERT_NO_FATAL_FAILURE(Plant(name));

    // registry.reg does not exist yet, so this save also creates it.
    GetParam().save(Path("registry.reg"));

    // Afterwards only the kept names and the saved file itself are expected.
    QStringList expected = kept;
    expected << "registry.reg";
    expected.sort();
    EXPECT_EQ(Entries().join(u' ').toStdString(), expected.join(u' ').toStdString());
}

// A save that cannot put its file in place (a folder stands there, which a rename cannot replace) fails
// or, for a creation, leaves what stands there; either way its temporary file goes with it.
TEST_P(EveryWriter, ASaveThatCannotTakeThePlaceLeavesNoTemporary) {
    // A folder with something in it stands at the path, and a rename of a file cannot replace it.
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("registry.reg/inside")));
    const Writer& writer = GetParam();
    if (writer.replaces)
        EXPECT_THROW(writer.save(Path("registry.reg")), std::system_error);
    else
        EXPECT_NO_THROW(writer.save(Path("registry.reg")));
    // AllEntries also lists folders, so a temporary of either kind left behind would show here.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("registry.reg")});
}

INSTANTIATE_TEST_SUITE_P(Writers, EveryWriter, ::testing::ValuesIn(Writers),
                         [](const auto& info) { return WriterName(info.param); });

// One temporary file beside the file, and whether a save proves its writer gone.
struct SweepCase {
    // Rows are written positionally: name, temporary, removed, then the three optional flags in
    // order.
    const char* name;
    // The temporary's name, given this process as a writer and process ids that are gone and that run.
    std::function<QString(const QString& file, const WriterIdentity& self, pid_t gone, pid_t alive)>
        temporary;
    // Whether the save is expected to delete the temporary.
    bool removed;
    bool otherUsers = false;    // the file belongs to another user
    bool linkOfTheFile = false; // the temporary is another name of the file, as a killed creation leaves
    // Old-form rows still run where boot and namespace are unknown, since the pid alone decides
    // them.
    bool oldForm = false;       // <file>.tmp-<pid>-<n>, which the process id alone proves stale
};

// Lets gtest print a row by its name.
std::ostream& operator<<(std::ostream& out, const SweepCase& c) {
    return out << c.name;
}

// Takes the identity by value, so the caller's stays untouched and one CurrentWriter can yield
// several changed copies.
WriterIdentity With(WriterIdentity writer, const std::function<void(WriterIdentity&)>& change) {
    change(writer);
    return writer;
}

// Given as both owner and group of the temporary in the otherUsers rows.
constexpr uid_t OtherUser = 65534;

// This process's own identity with only the pid swapped for a gone one; the live pid is ignored.
QString DeadWritersTemporary(const QString& file, const WriterIdentity& self, pid_t gone, pid_t) {
    return TemporaryName(file, With(self, [&](auto& w) { w.pid = gone; }), 0);
}

QString DeadOldFormWritersTemporary(const QString& file, const WriterIdentity&, pid_t gone, pid_t) {
    return OldFormTemporaryName(file, gone, 0);
}

// For example OldFormLinkOfTheFileByADeadWriter sets removed, otherUsers, linkOfTheFile and
// oldForm to true, false, true, true.
const SweepCase SweepCases[] = {
    {"DeadWriter", DeadWritersTemporary, true},
    {"OwnIdOfAnEarlierLife",
     [](const QString& file, const WriterIdentity& self, pid_t, pid_t) {
         // Every field is this process's own, with counter 3: an earlier life of the same id, so
         // it goes.
         return TemporaryName(file, self, 3);
     },
     true},
    {"LiveWriterOfThisHost",
     [](const QString& file, const WriterIdentity& self, pid_t, pid_t alive) {
         return TemporaryName(file, With(self, [&](auto& w) { w.pid = alive; }), 0);
     },
     false},
    {"WriterOfAnotherHost",
     [](const QString& file, const WriterIdentity& self, pid_t gone, pid_t) {
         // Even a gone pid proves nothing about another host's process, so it stays.
         return TemporaryName(file, With(self, [&](auto& w) { w.host = "other-host", w.pid = gone; }), 0);
     },
     false},
    {"AnotherUsers", DeadWritersTemporary, false, true},
    {"EarlierBoot", // even with the id of a process that runs now
     [](const QString& file, const WriterIdentity& self, pid_t, pid_t alive) {
         // Chooses whichever of the two strings differs from this boot, so the row is an earlier
         // boot on any machine.
         const std::string earlier =
             self.boot == "0123456789abcdef" ? "fedcba9876543210" : "0123456789abcdef";
         // Kept pid is alive, yet a different boot alone makes the temporary stale.
         return TemporaryName(file, With(self, [&](auto& w) { w.boot = earlier, w.pid = alive; }), 0);
     },
     true},
    {"UnknownBoot",
     [](const QString& file, const WriterIdentity& self, pid_t gone, pid_t) {
         return TemporaryName(file, With(self, [&](auto& w) { w.boot = atomicfile::Unknown, w.pid = gone; }),
                              0);
     },
     false},
    {"OtherPidNamespace",
     [](const QString& file, const WriterIdentity& self, pid_t gone, pid_t) {
         // Picks "2" when this namespace is "1", else "1", so it always differs from this
         // process's own.
         const std::string other = self.pidNamespace == "1" ? "2" : "1";
         return TemporaryName(file, With(self, [&](auto& w) { w.pidNamespace = other, w.pid = gone; }), 0);
     },
     false},
    {"LibraryTemporaryOfADeadWriter",
     [](const QString& file, const WriterIdentity& self, pid_t gone, pid_t) {
         // The library suffix after a dead writer's name is removed with it; after a live one's it
         // stays.
         return LibraryTemporaryName(TemporaryName(file, With(self, [&](auto& w) { w.pid = gone; }), 0));
     },
     true},
    {"LibraryTemporaryOfALiveWriter",
     [](const QString& file, const WriterIdentity& self, pid_t, pid_t alive) {
         return LibraryTemporaryName(TemporaryName(file, With(self, [&](auto& w) { w.pid = alive; }), 0));
     },
     false},
    {"LinkOfTheFileByADeadWriter", DeadWritersTemporary, true, false, true},
    {"OldFormLinkOfTheFileByADeadWriter", DeadOldFormWritersTemporary, true, false, true, true},
    {"OldFormDeadWriter", DeadOldFormWritersTemporary, true, false, false, true},
    {"OldFormOwnId",
     [](const QString& file, const WriterIdentity& self, pid_t, pid_t) {
         return OldFormTemporaryName(file, self.pid, 0);
     },
     true, false, false, true},
    {"OldFormLiveWriter",
     [](const QString& file, const WriterIdentity&, pid_t, pid_t alive) {
         return OldFormTemporaryName(file, alive, 0);
     },
     false, false, false, true},
};

// Every sweep row is run with every writer.
class Sweep : public StaleTemporaries, public ::testing::WithParamInterface<std::tuple<SweepCase, Writer>> {};

TEST_P(Sweep, RemovesATemporaryOnlyWhenItsWriterIsProvenGone) {
    const auto& [sweepCase, writer] = GetParam();
    if (sweepCase.otherUsers && ::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user takes root; this row runs where the tests run as root";
    // New-form removals need a known boot and namespace; where they are missing the row cannot
    // expect removal, while old-form rows still run.
    if (sweepCase.removed && !sweepCase.oldForm && !SystemTellsBootAndPidNamespace())
        GTEST_SKIP() << NothingProvesAWriterGone << "; WriterThatCannotTellItself.* shows what stays";
    const QString file = Path("registry.reg");
    const QString temporary = sweepCase.temporary(file, CurrentWriter(), gone.toInt(), alive.toInt());
    // The temporary is made a hard link to a planted file, so both names share one inode.
    if (sweepCase.linkOfTheFile) {
        ASSERT_TRUE(PlantTemporary(file));
        ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(temporary).constData()), 0);
    } else {
        ASSERT_TRUE(PlantTemporary(temporary));
    }
    if (sweepCase.otherUsers) {
        ASSERT_EQ(::chown(QFile::encodeName(temporary).constData(), OtherUser, OtherUser), 0);
    }

    writer.save(file);

    EXPECT_EQ(QFile::exists(temporary), !sweepCase.removed) << temporary.toStdString();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // A creating writer finds the file already there and leaves its "part of a save"; every other
    // save writes "new".
    EXPECT_EQ(saved.readAll(), sweepCase.linkOfTheFile && !writer.replaces ? "part of a save" : "new");
    if (sweepCase.removed) {
        // After a removal the link count is 1, so in link rows the second name is gone as well.
        EXPECT_EQ(LinksOf(file), 1u) << "the file keeps its own name alone";
    }
}

// Test names join row and writer, as DeadWriter_ followed by the writer's name.
INSTANTIATE_TEST_SUITE_P(Cases, Sweep,
                         ::testing::Combine(::testing::ValuesIn(SweepCases), ::testing::ValuesIn(Writers)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    WriterName(std::get<1>(info.param));
                         });

// The name of the temporary file that one save writes, as the writer is given it.
QString TemporaryOfASave(const QString& file) {
    QString seen;
    // The callback writes "new" and throws on a failed or short write, so a failure cannot pass as
    // a save.
    atomicfile::ReplaceFileAtomically(file, [&](const std::string& temporary) {
        seen = QString::fromStdString(temporary);
        QFile out(seen);
        if (!out.open(QIODevice::WriteOnly) || out.write("new") != 3) throw std::runtime_error("write");
    });
    return seen;
}

// The text after the last '-': "f.tmp-h-b-1-42-7" gives 7; toInt gives 0 for no number.
int CounterOf(const QString& temporary) {
    return temporary.section(u'-', -1).toInt();
}

// The first 16 hex digits of the boot id, or Unknown where there is none to read.
std::string BootAsTheSystemGivesIt() {
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    // A 36-character boot id with four dashes leaves 32 hex digits; the first 16, lowercased, are
    // kept, and fewer than 16 give Unknown.
    const QByteArray id = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().replace('-', "") : "";
    return id.size() >= 16 ? id.left(16).toLower().toStdString() : std::string(atomicfile::Unknown);
}

// The inode number of this process's pid namespace, or Unknown where it cannot be seen.
std::string PidNamespaceAsTheSystemGivesIt() {
    struct stat st {};
    // The inode number of the namespace link, in decimal.
    return ::stat("/proc/self/ns/pid", &st) == 0 ? std::to_string(st.st_ino)
                                                 : std::string(atomicfile::Unknown);
}

TEST_F(StaleTemporaries, TemporaryIsNamedAfterThisWriter) {
    const QString file = Path("registry.reg");
    const QString temporary = TemporaryOfASave(file);
    // The counter is read back from the name, since only the other fields can be known beforehand.
    EXPECT_EQ(temporary.toStdString(),
              TemporaryName(file, CurrentWriter(), CounterOf(temporary)).toStdString());
    const WriterIdentity self = CurrentWriter();
    EXPECT_EQ(self.boot, BootAsTheSystemGivesIt()) << "the boot is read";
    EXPECT_EQ(self.pidNamespace, PidNamespaceAsTheSystemGivesIt()) << "the pid namespace is read";
}

TEST_F(StaleTemporaries, ANameThatTheSweepHadToLeaveIsPassedOver) {
    const QString file = Path("registry.reg");
    const int counter = CounterOf(TemporaryOfASave(file));
    // Folders cannot be removed as files are: the sweep leaves them, and the next names are taken.
    for (int n = counter + 1; n <= counter + 4; ++n)
        ASSERT_TRUE(QDir().mkdir(TemporaryName(file, CurrentWriter(), n)));
    // After counter c, folders take c+1 to c+4, so the next save must land on c+5.
    EXPECT_EQ(CounterOf(TemporaryOfASave(file)), counter + 5);
}

TEST_F(StaleTemporaries, ASaveThatFindsNoFreeNameFailsAndSaysSo) {
    const QString file = Path("registry.reg");
    const int counter = CounterOf(TemporaryOfASave(file));
    // A thousand following names are taken by folders, and the save must give up with file_exists
    // and not loop on.
    for (int n = counter + 1; n <= counter + 1000; ++n)
        ASSERT_TRUE(QDir().mkdir(TemporaryName(file, CurrentWriter(), n)));
    try {
        atomicfile::WriteFileAtomically(file, "newer");
        // Reached only when no exception came; any other exception type escapes the catch and
        // fails the test as well.
        FAIL() << "the save claims success";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists) << error.what();
    }
}

TEST_F(StaleTemporaries, ATemporaryThatThisProcessWritesNowIsLeftToIt) {
    const QString file = Path("registry.reg");
    atomicfile::ReplaceFileAtomically(file, [&](const std::string& temporary) {
        QFile out(QString::fromStdString(temporary));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("new");
        out.close();
        // join makes the other thread's whole save run while this temporary is still open for
        // writing, with this process's own pid in its name.
        std::thread([&] { atomicfile::WriteFileAtomically(file, "other"); }).join();
        EXPECT_TRUE(QFile::exists(out.fileName())) << "another thread's save removed it";
    });
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The outer save renames last, after the inner one has finished, so its content wins.
    EXPECT_EQ(saved.readAll(), "new");
}

TEST_F(StaleTemporaries, TheTemporaryOfALongFileNameFitsAndIsFoundAgain) {
    // Ten characters under NAME_MAX, so the temporary's suffix must be fitted into the limit.
    const QString file = Path(QString(NAME_MAX - 10, u'n'));
    const QString temporary = TemporaryOfASave(file);
    const QString entry = QFileInfo(temporary).fileName();
    // LibraryTemporaryName adds seven characters, and the result must still fit.
    EXPECT_LE(QFile::encodeName(LibraryTemporaryName(entry)).size(), NAME_MAX)
        << "room for the library's own";
    if (!SystemTellsBootAndPidNamespace()) GTEST_SKIP() << NothingProvesAWriterGone;
    // The same name as a killed writer's.
    const QString dead = temporary.section(u'-', 0, -3) + QStringLiteral("-%1-0").arg(gone);
    ASSERT_TRUE(PlantTemporary(dead));
    atomicfile::WriteFileAtomically(file, "newer");
    EXPECT_FALSE(QFile::exists(dead));
}

// "a_b" also gets a digest, so it cannot match the field of "a/b". The two UTF-8 bytes of "é"
// become two underscores, and then the separator gives "caf___". Sixty-four h's keep a prefix of
// 15.
TEST(HostField, IsTheHostNameWhenPlainElseACleanPrefixAndADigest) {
    const std::string longName(64, 'h');
    const struct {
        std::string host;
        std::string field;
    } cases[] = {
        {"plant-7.example", "plant-7.example"},
        {"a/b", "a_b_" + atomicfile::Digest("a/b")},
        {"a_b", "a_b_" + atomicfile::Digest("a_b")}, // no other host's plain name
        {"caf\xc3\xa9", "caf___" + atomicfile::Digest("caf\xc3\xa9")},
        {"", "_" + atomicfile::Digest("")},
        {longName, std::string(15, 'h') + "_" + atomicfile::Digest(longName)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(atomicfile::HostField(c.host), c.field) << c.host;
        EXPECT_LE(atomicfile::HostField(c.host).size(), atomicfile::MaxHostField) << c.host;
    }
    // Long names that share the prefix still differ by their digest.
    EXPECT_NE(atomicfile::HostField(longName), atomicfile::HostField(longName + "x"));
}

TEST_F(StaleTemporaries, WhatALibraryWritesByNameIsNoMoreOpenThanTheFile) {
    const QString file = Path("book.xlsx");
    ASSERT_TRUE(PlantTemporary(file));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    const mode_t old = ::umask(0);
    // Starts at 07777, so a callback that never ran fails the check.
    mode_t seen = 07777;
    // fopen keeps the mode of a file that exists and makes a new one 0666 under umask 0, so this
    // passes only if the temporary already stands with the file's narrow mode.
    atomicfile::ReplaceFileAtomically(file, [&](const std::string& temporary) {
        // As the workbook library opens its output.
        std::FILE* out = std::fopen(temporary.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        struct stat st {};
        ASSERT_EQ(::fstat(::fileno(out), &st), 0);
        seen = st.st_mode & 07777;
        std::fputs("new", out);
        std::fclose(out);
    });
    ::umask(old);
    EXPECT_EQ(seen & ~mode_t(0600), 0u) << "mode " << std::oct << seen;
}

TEST(PidNamespace, ProcessOneSavesOverWhatAKilledProcessOneLeft) {
    if (::geteuid() != 0)
        GTEST_SKIP()
            << "a pid namespace takes root; SwappedWriter.* shows the same with a writer's id swapped";
    if (!SystemTellsBootAndPidNamespace()) GTEST_SKIP() << NothingProvesAWriterGone;
    TempConfigHome home;
    const QString file = home.file(QStringLiteral("Varnel.txt"));
    const WriterIdentity outside = CurrentWriter();
    // Codes: 2 means not pid 1 of a new namespace, 3 means a plant failed, 1 means the save threw.
    const int status = RunAsPidOne([&] {
        const WriterIdentity self = CurrentWriter();
        if (self.pid != 1 || self.pidNamespace == outside.pidNamespace) return 2;
        const EarlierLives lives = EarlierLivesOf(file, self, outside.pidNamespace);
        for (const QString& name : lives.removed + lives.kept)
            if (!PlantTemporary(name)) return 3;
        try {
            atomicfile::WriteFileAtomically(file, "new");
        } catch (const std::exception&) {
            return 1;
        }
        return 0;
    });
    ASSERT_NE(status, NoPidNamespace) << "root, yet no pid namespace could be made";
    ASSERT_EQ(status, 0) << "1: the save failed, 2: not process 1 of a new namespace, 3: cannot plant";
    QStringList expected =
        EarlierLivesOf(file, With(outside, [](auto& w) { w.pid = 1; }), outside.pidNamespace).kept;
    expected << file;
    // entryList gives bare names, so the expected paths are cut down to theirs.
    for (QString& path : expected)
        path = QFileInfo(path).fileName();
    expected.sort();
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(u' ').toStdString(),
              expected.join(u' ').toStdString());
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "new");
}

TEST_F(StaleTemporaries, CreateLeavesWhatStandsAtThePath) {
    ASSERT_NO_FATAL_FAILURE(Plant("key"));
    // The key already exists, so creation reports false and leaves it as it was.
    EXPECT_FALSE(atomicfile::CreateFileAtomically(Path("key"), "new", 0600));
    QFile file(Path("key"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "part of a save");
    EXPECT_EQ(Entries().join(u' ').toStdString(), "key") << "no temporary file left";
}

TEST_F(StaleTemporaries, CreatedFileHasExactlyItsModeWhateverTheUmask) {
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(0177), mode_t(0277)}) {
        const mode_t old = ::umask(mask);
        // The mask in octal names each file: 022 gives "key-22".
        const QString name = QStringLiteral("key-%1").arg(mask, 0, 8);
        const bool created = atomicfile::CreateFileAtomically(Path(name), "new", 0600);
        ::umask(old);
        ASSERT_TRUE(created);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(Path(name)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "umask " << std::oct << mask;
    }
}

} // namespace
