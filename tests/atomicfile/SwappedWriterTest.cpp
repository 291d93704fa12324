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
#include <gtest/gtest.h>

namespace {

class SwappedWriter : public ::testing::TestWithParam<Writer> {
  protected:
    ~SwappedWriter() override { swapped_writer::Reset(); }

    TempConfigHome home;
    // Its id runs, so only that it is this writer's own tells that what carries it is stale.
    RunningChild other;
};

TEST_P(SwappedWriter, ASecondLifeOfAnIdSavesOverWhatTheFirstLeft) {
    const QString file = home.file(QStringLiteral("registry.reg"));
    atomicfile::WriterIdentity self = atomicfile::CurrentWriter();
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

INSTANTIATE_TEST_SUITE_P(Writers, SwappedWriter, ::testing::ValuesIn(Writers),
                         [](const auto& info) { return WriterName(info.param); });

} // namespace
