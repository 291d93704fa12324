// A process whose id an earlier, killed life of a writer had: its saves land, and what that life left
// goes. The id is swapped in, so this runs for any user; with root, PidNamespace.* shows the same with
// a real pid namespace.

#include "SwappedWriter.h"
#include "PlantedTemporaries.h"
#include "Processes.h"
#include "TempConfigHome.h"
#include "Writers.h"

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

namespace {

// This process as a writer on a system that gives its boot id and pid namespace to read, whether this
// one does or not.
atomicfile::WriterIdentity KnownWriter() {
    atomicfile::WriterIdentity self = atomicfile::CurrentWriter();
    if (self.boot == atomicfile::Unknown) self.boot = "0123456789abcdef";
    if (self.pidNamespace == atomicfile::Unknown) self.pidNamespace = "4026531836";
    return self;
}

class SwappedWriter : public ::testing::TestWithParam<Writer> {
  protected:
    ~SwappedWriter() override { swapped_writer::Reset(); }

    TempConfigHome home;
    // Its id runs, so only that it is this writer's own tells that what carries it is stale.
    RunningChild other;
};

TEST_P(SwappedWriter, ASecondLifeOfAnIdSavesOverWhatTheFirstLeft) {
    const QString file = home.file(QStringLiteral("registry.reg"));
    atomicfile::WriterIdentity self = KnownWriter();
    self.pid = other.pid();
    swapped_writer::Become(self);
    const EarlierLives lives = EarlierLivesOf(file, self, self.pidNamespace == "1" ? "2" : "1");
    for (const QString& name : lives.removed + lives.kept)
        ASSERT_TRUE(PlantTemporary(name)) << name.toStdString();

    ASSERT_NO_THROW(GetParam().save(file));

    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "new");
    QStringList expected{QFileInfo(file).fileName()};
    for (const QString& kept : lives.kept)
        expected << QFileInfo(kept).fileName();
    expected.sort();
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(u' ').toStdString(),
              expected.join(u' ').toStdString());
}

// A system that gives no boot id or no pid namespace to read: a writer there cannot tell an earlier
// life of an id of its own boot and namespace from a writer that runs, and leaves what bears them.
TEST(WriterThatCannotTellItself, LeavesTheTemporariesOfItsBootThatItCannotJudge) {
    struct Case {
        const char* name;
        std::function<void(atomicfile::WriterIdentity&)> unread; // what the system does not give
        std::function<void(atomicfile::WriterIdentity&)> leftBy; // the writer whose temporary it finds
        bool removed;
    };
    const auto noBoot = [](atomicfile::WriterIdentity& w) { w.boot = std::string(atomicfile::Unknown); };
    const auto noNamespace = [](atomicfile::WriterIdentity& w) {
        w.pidNamespace = std::string(atomicfile::Unknown);
    };
    const pid_t gone = GonePid();
    const RunningChild running;
    const std::string earlierBoot(KnownWriter().boot == "fedcba9876543210" ? "0123456789abcdef"
                                                                           : "fedcba9876543210");
    const Case cases[] = {
        {"NoBootDeadWriter", noBoot, [&](auto& w) { w.pid = gone; }, false},
        {"NoBootOwnId", noBoot, [](auto&) {}, false},
        {"NoBootWriterOfAKnownBoot", noBoot,
         [&](auto& w) { w.boot = KnownWriter().boot, w.pid = running.pid(); }, false},
        {"NoNamespaceDeadWriter", noNamespace, [&](auto& w) { w.pid = gone; }, false},
        {"NoNamespaceOwnId", noNamespace, [](auto&) {}, false},
        {"NoNamespaceEarlierBoot", noNamespace, [&](auto& w) { w.boot = earlierBoot; }, true},
    };
    for (const Case& c : cases) {
        TempConfigHome home;
        const QString file = home.file(QStringLiteral("registry.reg"));
        atomicfile::WriterIdentity self = KnownWriter();
        c.unread(self);
        atomicfile::WriterIdentity leftBy = self;
        c.leftBy(leftBy);
        const QString temporary = TemporaryName(file, leftBy, 0);
        ASSERT_TRUE(PlantTemporary(temporary)) << c.name;
        swapped_writer::Become(self);
        EXPECT_NO_THROW(atomicfile::WriteFileAtomically(file, "new")) << c.name;
        swapped_writer::Reset();
        EXPECT_EQ(QFile::exists(temporary), !c.removed) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, SwappedWriter, ::testing::ValuesIn(Writers),
                         [](const auto& info) { return WriterName(info.param); });

} // namespace
