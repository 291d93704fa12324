// A program killed at any point of a save leaves the file as it was or as the save made it, never a
// part of it; and what the killed save left behind is gone after the next save of the same file.

#include "FileStatus.h"
#include "PlantedTemporaries.h"
#include "Processes.h"
#include "SaveVersions.h"
#include "TempConfigHome.h"

#include "excel/XlsxRead.h"
#include "inifile/IniFile.h"
#include "registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace {

// At least so many kills; more, up to the limit, while none has landed in the middle of a save (a
// store whose write is a small part of the loop's time, as Varnel's list beside its registry settings,
// needs more of them under the sanitizers).
constexpr int Rounds = 30;
constexpr int MaxRounds = 300;
constexpr int FinalVersion = 1000000;

// The version that the store's file holds whole, read by the programs' own readers; -1 for anything
// else (a file cut short, mixed, or missing).
using VersionReader = std::function<int(const QString& file)>;

int RegistryVersion(const QString&) {
    TRegistry reg;
    if (!reg.OpenKey(QStringLiteral("\\Software\\Tarvel\\Loop"), false)) return -1;
    return reg.ValueExists(QStringLiteral("Body")) ? VersionOfText(reg.ReadString(QStringLiteral("Body")))
                                                   : -1;
}

int IniVersion(const QString& file) {
    if (!QFile::exists(file)) return -1;
    const TIniFile ini(file);
    return VersionOfText(ini.ReadString(QStringLiteral("Loop"), QStringLiteral("Body"), QString()));
}

int VarnelVersion(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return -1;
    const QByteArray bytes = in.readAll();
    if (!bytes.endsWith("\r\n")) return -1;
    const QStringList lines = QString::fromLatin1(bytes.chopped(2)).split(QStringLiteral("\r\n"));
    const int k = lines.front().section(u':', 0, 0).toInt();
    return lines == VersionLines(k) ? k : -1;
}

int WorkbookVersion(const QString& file) {
    try {
        const excel::Workbook book = excel::ReadWorkbookFile(file);
        const excel::Sheet& sheet = *book.sheets.at(0);
        const double* first = std::get_if<double>(&sheet.value({1, 1}));
        if (!first) return -1;
        const int k = int(*first);
        const QStringList lines = VersionLines(k);
        if (sheet.lastRow() != lines.size() + 1) return -1;
        for (int j = 0; j < lines.size(); ++j)
            if (sheet.value({j + 2, 1}) != excel::CellValue(lines[j])) return -1;
        return k;
    } catch (const std::exception&) {
        return -1;
    }
}

struct Store {
    const char* name;
    const char* file; // in the configuration folder
    VersionReader version;
};

std::ostream& operator<<(std::ostream& out, const Store& store) {
    return out << store.name;
}

class KillLoop : public ::testing::TestWithParam<Store> {
  protected:
    QString File() const { return home.file(QString::fromLatin1(GetParam().file)); }

    // The temporary files of the store's file that stand beside it.
    QStringList Temporaries() const {
        const QFileInfo file(File());
        return file.dir().entryList({file.fileName() + QStringLiteral(".tmp-*")}, QDir::Files | QDir::Hidden);
    }

    void SaveOnce(int k) {
        QProcess saver;
        saver.start(QStringLiteral(SAVE_LOOP), {GetParam().name, home.path(), "once", QString::number(k)});
        ASSERT_TRUE(saver.waitForFinished(60000));
        ASSERT_EQ(saver.exitCode(), 0) << saver.readAllStandardError().toStdString();
    }

    // Starts the loop, lets it save for `delay`, and kills it.
    void KillSavingAfter(std::chrono::microseconds delay) {
        QProcess saver;
        saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        saver.start(QStringLiteral(SAVE_LOOP), {GetParam().name, home.path(), "loop"});
        ASSERT_TRUE(saver.waitForReadyRead(60000)) << "the loop did not start";
        std::this_thread::sleep_for(delay);
        ::kill(pid_t(saver.processId()), SIGKILL);
        ASSERT_TRUE(saver.waitForFinished(60000));
        ASSERT_EQ(saver.exitStatus(), QProcess::CrashExit) << "the loop ended before it was killed";
    }

    // Kills the loop at random points, at least Rounds times and more, up to MaxRounds, until a kill
    // has landed in the middle of a save; `check` looks at what each kill left.
    void KillMidSave(const std::function<void(int round, unsigned seed)>& check) {
        const unsigned seed = std::random_device{}();
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> delayUs(0, 100000);
        int killedMidSave = 0;
        for (int round = 0; round < Rounds || (killedMidSave == 0 && round < MaxRounds); ++round) {
            ASSERT_NO_FATAL_FAILURE(KillSavingAfter(std::chrono::microseconds(delayUs(random))));
            ASSERT_NO_FATAL_FAILURE(check(round, seed));
            if (!Temporaries().isEmpty()) ++killedMidSave;
        }
        EXPECT_GT(killedMidSave, 0) << "no kill landed in the middle of a save (seed " << seed << ")";
    }

    TempConfigHome home;
};

TEST_P(KillLoop, FileIsOldOrNewAndTheNextSaveLeavesNoTemporaries) {
    const Store& store = GetParam();
    ASSERT_NO_FATAL_FAILURE(SaveOnce(0));
    ASSERT_EQ(store.version(File()), 0);

    ASSERT_NO_FATAL_FAILURE(KillMidSave([&](int round, unsigned seed) {
        ASSERT_GE(store.version(File()), 0)
            << "round " << round << " (seed " << seed << "): the file is not one whole version";
    }));

    ASSERT_NO_FATAL_FAILURE(SaveOnce(FinalVersion));
    EXPECT_EQ(store.version(File()), FinalVersion);
    // Where the system gives no boot id or pid namespace, nothing proves the killed savers gone.
    if (SystemTellsBootAndPidNamespace()) {
        EXPECT_TRUE(Temporaries().isEmpty())
            << "the next save removes what the killed ones left: " << Temporaries().join(u' ').toStdString();
    }
}

// Whatever writes the temporary file, it is never readable by more users than the file it replaces,
// whatever the umask.
TEST_P(KillLoop, TemporariesAreNoMoreOpenThanTheFile) {
    ASSERT_NO_FATAL_FAILURE(SaveOnce(0));
    ASSERT_EQ(::chmod(QFile::encodeName(File()).constData(), 0600), 0);
    const mode_t old = ::umask(0); // the saver's too
    KillMidSave([&](int round, unsigned seed) {
        for (const QString& temporary : Temporaries()) {
            const mode_t mode = ModeOf(QFileInfo(File()).dir().filePath(temporary));
            EXPECT_EQ(mode & ~mode_t(0600), 0u)
                << "round " << round << " (seed " << seed << "): " << temporary.toStdString() << " is "
                << std::oct << mode;
        }
    });
    ::umask(old);
}

// A program in a container runs as process 1 of its own pid namespace, every time: what a killed
// earlier run left under that id keeps no save from landing, and goes.
TEST_P(KillLoop, ProcessOneSavesOverWhatAKilledProcessOneLeft) {
    if (::geteuid() != 0)
        GTEST_SKIP()
            << "a pid namespace takes root; SwappedWriter.* shows the same with a writer's id swapped";
    const Store& store = GetParam();
    ASSERT_NO_FATAL_FAILURE(SaveOnce(0));
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(PlantTemporary(OldFormTemporaryName(File(), 1, n)));
    const std::string folder = QFile::encodeName(home.path()).toStdString();
    const char* const argv[] = {SAVE_LOOP, store.name, folder.c_str(), "once", "7", nullptr};
    const int status = RunAsPidOne([&] {
        ::execv(SAVE_LOOP, const_cast<char* const*>(argv));
        return 127;
    });
    ASSERT_NE(status, NoPidNamespace) << "root, yet no pid namespace could be made";
    ASSERT_EQ(status, 0);
    EXPECT_EQ(store.version(File()), 7) << "the save landed";
    EXPECT_TRUE(Temporaries().isEmpty()) << Temporaries().join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Stores, KillLoop,
                         ::testing::Values(Store{"registry", "Tarvel/registry.reg", RegistryVersion},
                                           Store{"ini", "Zarnik.ini", IniVersion},
                                           Store{"varnel", "Varnel.txt", VarnelVersion},
                                           Store{"workbook", "book.xlsx", WorkbookVersion}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
