// A lost or replaced key file of the access levels: the list reads empty, and the next change keeps
// the stored list that can no longer be opened, so that the old key file brings it back.

#include "TesterWindow.h"

#include "LevelSeal.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <optional>

namespace {

using Bytes = std::vector<uint8_t>;

struct KeyLoss {
    const char* name;
    std::function<void(const QString& key, const QByteArray& old)> lose;
    bool newKeyCanBeMade; // else nothing can be stored until the old key is back
};

std::ostream& operator<<(std::ostream& out, const KeyLoss& loss) {
    return out << loss.name;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const KeyLoss Losses[] = {
    {"Deleted", [](const QString& key, const QByteArray&) { ASSERT_TRUE(QFile::remove(key)); }, true},
    {"OtherKey", [](const QString& key, const QByteArray&) { WriteFile(key, QByteArray(32, '\x42')); }, true},
    {"WrongSize", [](const QString& key, const QByteArray& old) { WriteFile(key, old.left(31)); }, false},
    {"FolderInItsPlace",
     [](const QString& key, const QByteArray&) {
         ASSERT_TRUE(QFile::remove(key));
         ASSERT_TRUE(QDir().mkpath(key));
     },
     false},
};

class KeyLossTest : public TesterWindowTest, public ::testing::WithParamInterface<KeyLoss> {
  protected:
    QString RegistryFile() const { return home.file(QStringLiteral("Tarvel/registry.reg")); }

    QStringList Levels() const { return Items(form->BoxLevel); }

    // What the README says to do once the old key file is back: in the registry file's section of the
    // access levels, delete the value "Data" and rename "Kept1" to "Data".
    void SwapKeptListIn() {
        const QStringList lines = QString::fromUtf8(ReadFile(RegistryFile())).split(QStringLiteral("\r\n"));
        QStringList edited;
        bool inLevels = false, inData = false;
        for (const QString& line : lines) {
            if (line.startsWith(u'['))
                inLevels = line == QStringLiteral("[HKEY_CURRENT_USER\\Software\\Tarvel\\MOLV\\LEVEL]");
            if (inData || (inLevels && line.startsWith(QStringLiteral("\"Data\"=")))) {
                inData = line.endsWith(u'\\'); // a value goes on in the next line after a backslash
                continue;
            }
            edited << (inLevels && line.startsWith(QStringLiteral("\"Kept1\"="))
                           ? QStringLiteral("\"Data\"=") + line.mid(8)
                           : line);
        }
        ASSERT_NO_FATAL_FAILURE(WriteFile(RegistryFile(), edited.join(QStringLiteral("\r\n")).toUtf8()));
    }
};

TEST_P(KeyLossTest, StoredListSurvivesTheNextAddAndComesBackWithTheOldKey) {
    const KeyLoss& loss = GetParam();
    StartProgram();
    AddLevel("0164656D6F"); // level 01, "demo"
    AddLevel("07C0FFEE");
    const std::optional<Bytes> oldList = StoredLevelValue(QStringLiteral("Data"));
    ASSERT_TRUE(oldList);
    const QString keyPath = LevelSeal::KeyFilePath();
    const QByteArray oldKey = ReadFile(keyPath);
    ASSERT_EQ(oldKey.size(), LevelSeal::KeySize);

    StopProgram();
    ASSERT_NO_FATAL_FAILURE(loss.lose(keyPath, oldKey));
    StartProgram();
    EXPECT_EQ(Levels(), QStringList()) << "a list that cannot be opened reads empty";
    AddLevel("0261626364"); // level 02, "abcd"
    EXPECT_EQ(Levels(), QStringList{"02"}) << "the list in memory keeps the addition";
    EXPECT_TRUE(boxes.empty()) << "without a message";

    if (loss.newKeyCanBeMade) {
        EXPECT_EQ(StoredLevelValue(QStringLiteral("Kept1")), oldList)
            << "the old list is kept beside the new one";
        const std::optional<Bytes> newList = StoredLevelValue(QStringLiteral("Data"));
        ASSERT_TRUE(newList);
        EXPECT_TRUE(LevelSeal::Open(*newList)) << "the new list is stored under the present key";
    } else {
        EXPECT_EQ(StoredLevelValue(QStringLiteral("Data")), oldList) << "nothing stored without a key";
        EXPECT_FALSE(StoredLevelValue(QStringLiteral("Kept1")));
    }
    EXPECT_FALSE(ReadFile(RegistryFile()).toLower().contains("61,62,63,64")) << "no password in the clear";

    // The user puts the old key file back and follows the README.
    StopProgram();
    ASSERT_TRUE(QFile::remove(keyPath) || QDir(keyPath).removeRecursively());
    ASSERT_NO_FATAL_FAILURE(WriteFile(keyPath, oldKey));
    if (StoredLevelValue(QStringLiteral("Kept1"))) {
        ASSERT_NO_FATAL_FAILURE(SwapKeptListIn());
    }
    StartProgram();
    EXPECT_EQ(Levels(), (QStringList{"01", "07"}));
    ASSERT_EQ(F3info::LevelCount, 2);
    EXPECT_EQ(F3info::Levels[0].Len, 4);
    EXPECT_EQ(std::string(F3info::Levels[0].Pass.begin(), F3info::Levels[0].Pass.begin() + 4), "demo");
}

INSTANTIATE_TEST_SUITE_P(Losses, KeyLossTest, ::testing::ValuesIn(Losses),
                         [](const auto& info) { return std::string(info.param.name); });

// A second loss keeps the list of the second key too, under the next free name.
TEST_F(TesterWindowTest, EveryUnopenableListIsKept) {
    StartProgram();
    AddLevel("0164656D6F");
    for (const char* typed : {"0211", "0322"}) {
        StopProgram();
        ASSERT_TRUE(QFile::remove(LevelSeal::KeyFilePath()));
        StartProgram();
        AddLevel(typed);
    }
    ASSERT_TRUE(StoredLevelValue(QStringLiteral("Data")));
    EXPECT_TRUE(StoredLevelValue(QStringLiteral("Kept1")));
    EXPECT_TRUE(StoredLevelValue(QStringLiteral("Kept2")));
    EXPECT_FALSE(StoredLevelValue(QStringLiteral("Kept3")));
}

} // namespace
