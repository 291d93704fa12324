// The access-level list: reading the stored value (plain or protected), adding and deleting entries,
// and the main window's authorization controls following the list.

#include "TesterWindow.h"

#include "LevelSeal.h"
#include "registry/Registry.h"
#include "vcl/ComboBox.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <sys/stat.h>

namespace {

// Registry key that StoreValue and ValueOfAnotherType write into directly, so a test can set the
// exact stored value before StartProgram runs.
const QString LevelKey = QStringLiteral("\\Software\\Tarvel\\MOLV\\LEVEL");
using Bytes = std::vector<uint8_t>;

// One entry of the plain layout: the length byte (password length + 1), the level, the password.
Bytes Entry(uint8_t level, int passLen, uint8_t fill = 0x5A) {
    // The length byte counts the level byte as well as the password, so Entry(7, 2) gives {3, 7,
    // 0x5A, 0x5B}; the password bytes count up from fill and wrap through the uint8_t cast.
    Bytes entry{static_cast<uint8_t>(passLen + 1), level};
    for (int i = 0; i < passLen; ++i)
        entry.push_back(static_cast<uint8_t>(fill + i));
    return entry;
}
// Joins the parts in order; a leading {n} part serves as the count byte, so List({{1}, Entry(7,
// 2)}) is {1, 3, 7, 0x5A, 0x5B}.
Bytes List(std::initializer_list<Bytes> parts) {
    Bytes list;
    for (const Bytes& part : parts)
        list.insert(list.end(), part.begin(), part.end());
    return list;
}
Bytes FullList() {
    // Brace initialisation makes a single count byte of 16, not sixteen zeros; with 16 entries of
    // 34 bytes each the list is 1 + 16 * 34 = 545 bytes, the size the Full545 case is named after.
    Bytes list{16};
    for (int i = 0; i < 16; ++i) {
        // With fill i * 16, entry i's password runs from i * 16 to i * 16 + 31 modulo 256, which
        // FullListIsReadWhole checks through Pass[31].
        const Bytes entry = Entry(static_cast<uint8_t>(i), 32, static_cast<uint8_t>(i * 16));
        list.insert(list.end(), entry.begin(), entry.end());
    }
    return list;
}
Bytes WithRawLengthByte(uint8_t lengthByte) {
    // The third entry always carries level 3 and exactly two password bytes, whatever its length
    // byte claims; the table passes 0, 1 and 34 and expects each such list to be rejected whole.
    return List({{3}, Entry(1, 2), Entry(2, 3), {lengthByte, 3, 0x11, 0x22}});
}

class LevelList : public TesterWindowTest {
  protected:
    // Writes the bytes unchanged as the binary value "Data", so a test can store the plain layout
    // or a damaged sealed one.
    void StoreValue(const Bytes& value) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(LevelKey, true));
        reg.WriteBinaryData(QStringLiteral("Data"), value.data(), static_cast<int>(value.size()));
    }
    void StoreSealed(const Bytes& plain) {
        // Sealing uses the key file as it stands at this point; the assertion stops the test if
        // sealing fails.
        const auto sealed = LevelSeal::Seal(plain);
        ASSERT_TRUE(sealed);
        StoreValue(*sealed);
    }
    static std::optional<Bytes> StoredValue() { return StoredLevelValue(QStringLiteral("Data")); }
    // Returns nullopt when nothing is stored; otherwise it records a failure if the value lacks
    // the sealed form, then returns whatever Open gives.
    std::optional<Bytes> StoredPlain() const {
        const auto value = StoredValue();
        if (!value) return std::nullopt;
        EXPECT_TRUE(LevelSeal::IsSealed(*value));
        return LevelSeal::Open(*value);
    }
    // Checks both level boxes and F3info::LevelCount against one list; the main form's level box
    // and SHA1 button must be hidden exactly when the list is empty, and both boxes must select
    // item 0, or -1 when empty.
    void ExpectLists(const QStringList& items) const {
        EXPECT_EQ(Items(info->BoxLevel), items);
        EXPECT_EQ(Items(form->BoxLevel), items);
        EXPECT_EQ(F3info::LevelCount, items.size());
        EXPECT_EQ(form->BoxLevel->isHidden(), items.isEmpty());
        EXPECT_EQ(form->BtnSHA1->isHidden(), items.isEmpty());
        EXPECT_EQ(info->BoxLevel->itemIndex(), items.isEmpty() ? -1 : 0);
        EXPECT_EQ(form->BoxLevel->itemIndex(), items.isEmpty() ? -1 : 0);
    }
};

struct StoredCase {
    const char* name;
    Bytes plain;
    // The number of levels expected after start; 0 means the whole value was refused.
    int count;
};
std::ostream& operator<<(std::ostream& out, const StoredCase& c) {
    return out << c.name;
}

// Each case runs both plain and sealed. EntryOneByteTooLong's second entry claims four password
// bytes but only three follow, so nothing is read; EntryEndsAtTheEnd supplies the fourth byte and
// both entries load. Count17 exceeds sixteen, and ExtraBytesAfterLastEntry shows that bytes after
// the counted entries are tolerated.
const StoredCase StoredCases[] = {
    {"Empty", {}, 0},
    {"Count0", {0}, 0},
    {"Count17", List({{17}, Entry(1, 1)}), 0},
    {"OneEntry", List({{1}, Entry(7, 2)}), 1},
    {"ThirdLengthByte1", WithRawLengthByte(1), 0},
    {"ThirdLengthByte0", WithRawLengthByte(0), 0},
    {"ThirdLengthByte34", WithRawLengthByte(34), 0},
    {"ThirdLengthByte33", List({{3}, Entry(1, 2), Entry(2, 3), Entry(3, 32)}), 3},
    {"EntryOneByteTooLong", List({{2}, Entry(1, 2), {5, 2, 0x11, 0x22, 0x33}}), 0},
    {"EntryEndsAtTheEnd", List({{2}, Entry(1, 2), {5, 2, 0x11, 0x22, 0x33, 0x44}}), 2},
    {"FewerEntriesThanCount", List({{2}, Entry(1, 2)}), 0},
    {"ExtraBytesAfterLastEntry", List({{1}, Entry(1, 2), {0xEE, 0xEE, 0xEE}}), 1},
    {"Full545", FullList(), 16},
    {"Value546", List({FullList(), {0}}), 0},
};

class StoredLevelList : public LevelList,
                        public ::testing::WithParamInterface<std::tuple<StoredCase, bool>> {};

TEST_P(StoredLevelList, IsReadAllOrNothing) {
    // The bool chooses whether the case's bytes are sealed before they are stored.
    const auto& [c, sealed] = GetParam();
    if (sealed)
        StoreSealed(c.plain);
    else
        StoreValue(c.plain);
    StartProgram();
    EXPECT_EQ(F3info::LevelCount, c.count);
    // The SHA1 button must be hidden exactly when no level was read.
    EXPECT_EQ(form->BtnSHA1->isHidden(), c.count == 0);
    EXPECT_EQ(info->BoxLevel->count(), c.count);
}

// Combine yields 14 cases times 2 forms, 28 tests, named for example "OneEntryProtected" and
// "OneEntryPlain".
INSTANTIATE_TEST_SUITE_P(Cases, StoredLevelList,
                         ::testing::Combine(::testing::ValuesIn(StoredCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Protected" : "Plain");
                         });

TEST_F(LevelList, FullListIsReadWhole) {
    StoreSealed(FullList());
    StartProgram();
    ASSERT_EQ(F3info::LevelCount, 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(F3info::Levels[i].Level, i);
        EXPECT_EQ(F3info::Levels[i].Len, 32);
        EXPECT_EQ(F3info::Levels[i].Pass[31], static_cast<uint8_t>(i * 16 + 31));
        // Each item reads as the level in two upper-case hex digits, so level 10 shows as "0A".
        EXPECT_EQ(info->BoxLevel->itemText(i), QString::asprintf("%02X", i));
    }
}

TEST_F(LevelList, NoKeyOrNoValue) {
    StartProgram();
    ExpectLists({});
    // Starting the program with nothing stored must not create the value.
    EXPECT_FALSE(StoredValue());
}

TEST_F(LevelList, ValueOfAnotherType) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(LevelKey, true));
    // A string-typed "Data" value is not read as a list.
    reg.WriteString(QStringLiteral("Data"), QStringLiteral("\x01\x03\x07"));
    StartProgram();
    ExpectLists({});
}

// The protected form is never taken for a plain list: without the right key it reads as nothing.
TEST_F(LevelList, TamperedOrForeignKeyValueReadsAsEmpty) {
    const Bytes plain = List({{1}, Entry(1, 4)});
    const auto sealed = LevelSeal::Seal(plain);
    ASSERT_TRUE(sealed);
    // The leading marker byte marks the sealed form; the loop below then shows that flipping one
    // bit at offset 1, at offset 5 or in the last byte, or dropping the last byte, makes Open
    // fail.
    ASSERT_EQ((*sealed)[0], LevelSeal::Marker);
    for (std::size_t at : {std::size_t{1}, std::size_t{5}, sealed->size() - 1}) {
        Bytes tampered = *sealed;
        tampered[at] ^= 0x01;
        EXPECT_FALSE(LevelSeal::Open(tampered)) << at;
    }
    EXPECT_FALSE(LevelSeal::Open(Bytes(sealed->begin(), sealed->end() - 1)));

    Bytes tampered = *sealed;
    // A changed last byte stored in the registry makes the program read no levels.
    tampered.back() ^= 0x80;
    StoreValue(tampered);
    StartProgram();
    EXPECT_EQ(F3info::LevelCount, 0);
}

TEST_F(LevelList, ForeignKey) {
    StoreSealed(List({{1}, Entry(1, 4)}));
    QFile key(LevelSeal::KeyFilePath());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Sealed under the first key, the value cannot be opened under 32 bytes of 0x42, so the list
    // reads empty.
    key.write(QByteArray(32, '\x42'));
    key.close();
    StartProgram();
    EXPECT_EQ(F3info::LevelCount, 0);
}

TEST_F(LevelList, MissingKey) {
    StoreSealed(List({{1}, Entry(1, 4)}));
    // Once the key file is deleted, the sealed value cannot be opened.
    ASSERT_TRUE(QFile::remove(LevelSeal::KeyFilePath()));
    StartProgram();
    EXPECT_EQ(F3info::LevelCount, 0);
}

TEST_F(LevelList, StoredValueHoldsNoPasswordByte) {
    StartProgram();
    // Level 01 with the seven password bytes C0 FF EE 11 22 33 44.
    AddLevel("01C0FFEE11223344");
    const auto stored = StoredValue();
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)[0], LevelSeal::Marker);
    const Bytes password{0xC0, 0xFF, 0xEE, 0x11, 0x22, 0x33, 0x44};
    // Neither the raw value nor the registry file's comma-separated hex text may contain the
    // password bytes in a row.
    EXPECT_EQ(std::search(stored->begin(), stored->end(), password.begin(), password.end()), stored->end());
    QFile file(home.file(QStringLiteral("Tarvel/registry.reg")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll().toLower();
    EXPECT_FALSE(text.contains("c0,ff,ee,11,22,33,44"));
    // The length byte 8 is seven password bytes plus the level byte.
    EXPECT_EQ(StoredPlain(), List({{1}, {8, 1, 0xC0, 0xFF, 0xEE, 0x11, 0x22, 0x33, 0x44}}));
    // The key is the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(LevelSeal::KeyFilePath()).constData(), &st), 0);
    // Only the owner's read and write bits may be set, and the key file holds exactly 32 bytes.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

struct AddCase {
    const char* typed;
    // Text of the single error box expected for the typed string.
    const char16_t* message; // nullptr: added
};

TEST_F(LevelList, AddChecksInOrder) {
    StartProgram();
    // The checks come in a fixed order: "ABC" is both odd and all hex, yet the size message wins;
    // "01234" has an allowed size, so oddness is reported; lower-case hex, a blank or 'G' fail the
    // character check.
    const AddCase cases[] = {
        {"ABC", u"Неправильный размер строки"},
        {"", u"Неправильный размер строки"},
        {"0123456789012345678901234567890123456789012345678901234567890123456",
         u"Неправильный размер строки"},
        {"01234", u"Нечётный размер строки"},
        {"01ab", u"Ошибочные символы"},
        {"01 A", u"Ошибочные символы"},
        {"0G00", u"Ошибочные символы"},
    };
    for (const AddCase& c : cases) {
        boxes.clear();
        AddLevel(c.typed);
        // Each refused entry shows exactly one Error box with a Cancel button and leaves the typed
        // text in LPass.
        ASSERT_EQ(boxes.size(), 1u) << c.typed;
        EXPECT_EQ(boxes[0].text, QString::fromUtf16(c.message)) << c.typed;
        EXPECT_EQ(boxes[0].kind, vcl::MsgKind::Error);
        EXPECT_EQ(boxes[0].button, vcl::MsgButton::Cancel);
        EXPECT_EQ(info->LPass->text(), QString::fromLatin1(c.typed)); // left for correction
    }
    ExpectLists({});
    EXPECT_FALSE(StoredValue());
}

TEST_F(LevelList, AddsAndRefusesRepeats) {
    StartProgram();
    AddLevel("01AA");
    EXPECT_TRUE(boxes.empty());
    // A successful add clears the entry field.
    EXPECT_EQ(info->LPass->text(), QString());
    ExpectLists({QStringLiteral("01")});
    EXPECT_EQ(F3info::Levels[0].Len, 1);
    EXPECT_EQ(F3info::Levels[0].Pass[0], 0xAA);

    // The same level and password again gives an Information box with Ok and adds nothing.
    AddLevel("01AA");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Такой пароль уже есть!"));
    EXPECT_EQ(boxes[0].kind, vcl::MsgKind::Information);
    EXPECT_EQ(boxes[0].button, vcl::MsgButton::Ok);

    boxes.clear();
    AddLevel("01AB");   // same level, another password
    AddLevel("01AABB"); // a password that the stored one is a prefix of
    AddLevel("02AA");   // the same password under another level
    EXPECT_TRUE(boxes.empty());
    // Both selections are moved on purpose; ExpectLists below still requires index 0, so adding
    // resets them.
    info->BoxLevel->setItemIndex(3);
    form->BoxLevel->setItemIndex(2);
    AddLevel(("0F" + std::string(64, 'F')).c_str()); // a 32-byte password
    ExpectLists({u"01"_qs, u"01"_qs, u"01"_qs, u"02"_qs, u"0F"_qs});
    EXPECT_EQ(F3info::Levels[4].Len, 32);
    // Count byte 1, then 3 + 3 + 4 + 3 bytes for the short entries and 34 for the 32-byte
    // password: 48 bytes in all.
    EXPECT_EQ(StoredPlain()->size(), 1u + 3 + 3 + 4 + 3 + 34);
}

TEST_F(LevelList, SixteenAtMost) {
    StartProgram();
    for (int i = 0; i < 16; ++i)
        AddLevel(QString::asprintf("%02X00", i).toLatin1().constData());
    ASSERT_TRUE(boxes.empty());
    EXPECT_EQ(F3info::LevelCount, 16);
    // "0000" repeats an entry, so it gets the Information box rather than the full-list error.
    AddLevel("0000"); // a repeat is reported first, also when the list is full
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, vcl::MsgKind::Information);
    // A new entry beyond sixteen gets an Error box, and the count stays at 16.
    AddLevel("1100");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, QStringLiteral("Всего паролей может быть 16."));
    EXPECT_EQ(boxes[1].kind, vcl::MsgKind::Error);
    EXPECT_EQ(F3info::LevelCount, 16);
}

TEST_F(LevelList, DeleteWithEmptyListWritesNothing) {
    StartProgram();
    // With nothing selected, Delete must not write a value.
    info->BtnDel->click();
    ExpectLists({});
    EXPECT_FALSE(StoredValue());
}

TEST_F(LevelList, DeletingTheOnlyEntry) {
    StartProgram();
    AddLevel("0511");
    info->BtnDel->click();
    ExpectLists({});
    // Deleting the last entry stores a sealed list holding only the count 0; the value is not
    // removed.
    EXPECT_EQ(StoredPlain(), Bytes{0});
}

TEST_F(LevelList, DeletingEntryZeroOfThree) {
    StartProgram();
    AddLevel("0111");
    AddLevel("0222");
    AddLevel("0333");
    info->BoxLevel->setItemIndex(0);
    info->BtnDel->click();
    // The remaining entries move down one place, and the stored list is rebuilt from them.
    ExpectLists({u"02"_qs, u"03"_qs});
    EXPECT_EQ(F3info::Levels[0].Pass[0], 0x22);
    EXPECT_EQ(F3info::Levels[1].Pass[0], 0x33);
    EXPECT_EQ(StoredPlain(), List({{2}, {2, 2, 0x22}, {2, 3, 0x33}}));
}

TEST_F(LevelList, ListIsThereAtTheNextStart) {
    StartProgram();
    AddLevel("0A0102030405");
    AddLevel("0B99");
    StopProgram();
    // A fresh start must read back the sealed list written before.
    StartProgram();
    ExpectLists({u"0A"_qs, u"0B"_qs});
    EXPECT_EQ(F3info::Levels[0].Len, 5);
    EXPECT_EQ(F3info::Levels[0].Pass[4], 0x05);
}

TEST_F(LevelList, DialogOutline) {
    StartProgram();
    EXPECT_EQ(info->windowTitle(), QStringLiteral("    Недостающая информация"));
    EXPECT_EQ(info->size(), QSize(600, 89));
    EXPECT_FALSE(info->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(info->BtnOk->text(), QStringLiteral("Ok"));
    EXPECT_EQ(info->BtnAdd->text(), QStringLiteral("Добавить"));
    EXPECT_EQ(info->BtnDel->text(), QStringLiteral("Удалить"));
    EXPECT_TRUE(info->BtnAdd->font().bold());
    EXPECT_EQ(info->BoxLevel->toolTip(), QStringLiteral("Уровни доступа"));
    EXPECT_EQ(info->LPass->toolTip(), QStringLiteral("Значение Уровня доступа и Пароль"));
    EXPECT_EQ(info->BoxLevel->maxVisibleItems(), 12);
    const QList<QWidget*> order = {info->BtnOk, info->BoxLevel, info->LPass, info->BtnAdd, info->BtnDel};
    // Each control must pass focus to the next one in the list.
    for (qsizetype i = 1; i < order.size(); ++i)
        EXPECT_EQ(NextTabStop(order[i - 1]), order[i]) << i;
    int result = -1;
    // The hook stands in for the modal loop, so SLevelMenuClick does not block; it presses Ok and
    // returns the dialog's result, which must be Accepted.
    vcl::SetShowModalHook([&](QDialog& dialog) {
        EXPECT_EQ(&dialog, info.get());
        info->BtnOkClick();
        result = dialog.result();
        return result;
    });
    form->SLevelMenuClick();
    EXPECT_EQ(result, int(QDialog::Accepted));
}

} // namespace
