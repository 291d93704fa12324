// The key file of the access levels is created by linking a written temporary file to its name, then
// removing the temporary. A program killed in between leaves a second name of the key; since the key is
// never created again, each sealing of the level list removes it.

#include "FileStatus.h"
#include "LevelSeal.h"
#include "PlantedTemporaries.h"
#include "Processes.h"
#include "TempConfigHome.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QByteArray Content(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(KeyTemporary, ASecondNameLeftByAKilledCreationGoesAtTheNextSealAndTheKeyStays) {
    TempConfigHome home;
    const std::vector<uint8_t> plain{1, 2, 3};
    ASSERT_TRUE(LevelSeal::Seal(plain).has_value()) << "the key is made";
    const QString key = LevelSeal::KeyFilePath();
    const QByteArray keyBytes = Content(key);
    ASSERT_EQ(keyBytes.size(), LevelSeal::KeySize);

    atomicfile::WriterIdentity dead = atomicfile::CurrentWriter();
    dead.pid = GonePid();
    QStringList secondNames{OldFormTemporaryName(key, dead.pid, 0)};
    // Where the system gives no boot id or pid namespace, nothing proves a writer of this boot gone.
    if (SystemTellsBootAndPidNamespace()) secondNames << TemporaryName(key, dead, 0);
    for (const QString& name : secondNames)
        ASSERT_EQ(::link(QFile::encodeName(key).constData(), QFile::encodeName(name).constData()), 0);
    ASSERT_EQ(LinksOf(key), 1u + secondNames.size());

    const std::optional<std::vector<uint8_t>> sealed = LevelSeal::Seal(plain);
    ASSERT_TRUE(sealed.has_value());

    for (const QString& name : secondNames)
        EXPECT_FALSE(QFile::exists(name)) << name.toStdString();
    EXPECT_EQ(LinksOf(key), 1u);
    EXPECT_EQ(Content(key), keyBytes) << "the same key";
    EXPECT_EQ(LevelSeal::Open(*sealed), plain);
}

} // namespace
