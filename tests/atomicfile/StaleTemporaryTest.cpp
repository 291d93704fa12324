// Which temporary files a save removes: those of its own file whose writer no longer runs, and nothing
// else.

#include "AtomicFile.h"
#include "TempConfigHome.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A process id that no process holds now: that of a child that has ended and been reaped.
pid_t GonePid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A process that runs until the object goes.
class RunningChild {
  public:
    RunningChild() : pid_(::fork()) {
        if (pid_ == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~RunningChild() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_;
};

class StaleTemporaries : public ::testing::Test {
  protected:
    QString Path(const QString& name) const { return home.file(name); }
    void Plant(const QString& name) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("part of a save");
    }
    QStringList Entries() const {
        return QDir(home.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    TempConfigHome home;
    RunningChild running;
    const QString gone = QString::number(GonePid());
    const QString alive = QString::number(running.pid());
    const QString self = QString::number(::getpid());
};

struct Writer {
    const char* name;
    std::function<void(const QString&)> save;
};

class EveryWriter : public StaleTemporaries, public ::testing::WithParamInterface<Writer> {};

TEST_P(EveryWriter, RemovesOnlyItsFilesTemporariesOfWritersThatAreGone) {
    const QStringList kept{
        "registry.reg.tmp-" + alive + "-0",        // a writer that still runs
        "registry.reg.tmp-" + self + "-7",         // this process
        "registry.reg.tmp-1-0",                    // a process of any user that runs
        "other.reg.tmp-" + gone + "-0",            // another file's
        "registry.reg.tmp-" + gone,                // not a name the writers make
        "registry.reg.tmp-" + gone + "-1.bak",     //
        "registry.reg.tmp-" + gone + "-1.Ab3x9Qz", //
        "registry.reg.tmp-x" + gone + "-1",        //
        "registry.reg.tmp--0",                     //
        "registry.reg.corrupt-20240101-120000",
    };
    const QStringList stale{"registry.reg.tmp-" + gone + "-0", "registry.reg.tmp-" + gone + "-12",
                            "registry.reg.tmp-" + gone + "-3.Ab3x9Q"}; // the zip library's own
    for (const QString& name : kept + stale)
        ASSERT_NO_FATAL_FAILURE(Plant(name));

    GetParam().save(Path("registry.reg"));

    QStringList expected = kept;
    expected << "registry.reg";
    expected.sort();
    EXPECT_EQ(Entries().join(u' ').toStdString(), expected.join(u' ').toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Writers, EveryWriter,
    ::testing::Values(
        Writer{"replace", [](const QString& path) { atomicfile::WriteFileAtomically(path, "new"); }},
        Writer{"replace_by_name",
               [](const QString& path) {
                   atomicfile::ReplaceFileAtomically(path, [](const std::string& temporary) {
                       QFile file(QString::fromStdString(temporary));
                       ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                       file.write("new");
                   });
               }},
        Writer{"create", [](const QString& path) { atomicfile::CreateFileAtomically(path, "new", 0600); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StaleTemporaries, CreateLeavesWhatStandsAtThePath) {
    ASSERT_NO_FATAL_FAILURE(Plant("key"));
    EXPECT_FALSE(atomicfile::CreateFileAtomically(Path("key"), "new", 0600));
    QFile file(Path("key"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "part of a save");
    EXPECT_EQ(Entries().join(u' ').toStdString(), "key") << "no temporary file left";
}

TEST_F(StaleTemporaries, CreatedFileHasExactlyItsModeWhateverTheUmask) {
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(0177)}) {
        const mode_t old = ::umask(mask);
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
