#include "F3info.h"

#include "F1.h"
#include "LevelSeal.h"
#include "SHA.h"

#include "registry/Registry.h"
#include "vcl/Dialogs.h"
#include "vcl/Win1251.h"

#include "vcl/ComboBox.h"

#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <limits>
#include <optional>
#include <sodium.h>
#include <vector>

namespace F3info {
std::array<TLevelEntry, MaxLevels> Levels{};
int32_t LevelCount = 0;
} // namespace F3info

TSInfo* SInfo = nullptr;

using namespace F3info;

namespace {

const QString LevelKey = QStringLiteral("\\Software\\Tarvel\\MOLV\\LEVEL");
const QString DataValue = QStringLiteral("Data");
// Stored lists that a later key could not open, kept as "Kept1", "Kept2", ... in the order put aside.
const QString KeptValuePrefix = QStringLiteral("Kept");
constexpr int PlainListLimit = 1 + MaxLevels * (2 + MaxPassLen); // 545 bytes

// A buffer of password bytes that is wiped when it goes out of scope.
struct SecretBytes {
    std::vector<uint8_t> bytes;
    ~SecretBytes() { sodium_memzero(bytes.data(), bytes.size()); }
};

// Wipes a record holding password bytes when it goes out of scope.
struct Wiped {
    void* record;
    std::size_t size;
    ~Wiped() { sodium_memzero(record, size); }
};

// The bytes of the stored value. Empty when there is none, it has another type, or it is longer than
// Limit.
std::optional<std::vector<uint8_t>> StoredBytes(TRegistry& Reg, int Limit) {
    if (!Reg.ValueExists(DataValue) || Reg.GetDataType(DataValue) != rdBinary) return std::nullopt;
    const int S = Reg.GetDataSize(DataValue);
    if (S < 0 || S > Limit) return std::nullopt;
    std::vector<uint8_t> Stored(S);
    Reg.ReadBinaryData(DataValue, Stored.data(), S);
    return Stored;
}

// The stored value as a plain level list: read as it is, or back from its protected form. Empty when
// there is none, it has another type, it is too long, or its protected form cannot be opened.
std::optional<std::vector<uint8_t>> StoredLevelList(TRegistry& Reg) {
    std::optional<std::vector<uint8_t>> Bytes = StoredBytes(Reg, PlainListLimit + LevelSeal::Overhead);
    if (!Bytes) return std::nullopt;
    SecretBytes Stored{std::move(*Bytes)};
    std::optional<std::vector<uint8_t>> Plain =
        LevelSeal::IsSealed(Stored.bytes) ? LevelSeal::Open(Stored.bytes) : std::optional(Stored.bytes);
    if (Plain && Plain->size() > static_cast<std::size_t>(PlainListLimit)) {
        sodium_memzero(Plain->data(), Plain->size());
        return std::nullopt;
    }
    return Plain;
}

// Takes the entries of a plain level list, all or nothing: one bad entry drops the whole list.
int32_t TakeLevelList(const std::vector<uint8_t>& List) {
    const std::size_t S = List.size();
    if (S == 0 || List[0] > MaxLevels) return 0;
    const int32_t N = List[0];
    std::size_t p = 1;
    for (int32_t i = 0; i < N; ++i) {
        if (p >= S) return 0; // no byte left for the length byte
        TLevelEntry& Entry = Levels[i];
        Entry.Len = List[p] - 1;
        p += 1;
        if (Entry.Len < 1 || Entry.Len > MaxPassLen) return 0;
        if (p + 1 + Entry.Len > S) return 0; // the entry runs past the end of the value
        Entry.Level = List[p];
        p += 1;
        std::copy_n(List.begin() + p, Entry.Len, Entry.Pass.begin());
        p += Entry.Len;
    }
    return N; // bytes after the last entry are ignored
}

// The plain level list of the entries in use.
std::vector<uint8_t> LevelListOfEntries() {
    std::vector<uint8_t> List{static_cast<uint8_t>(LevelCount)};
    for (int32_t i = 0; i < LevelCount; ++i) {
        List.push_back(static_cast<uint8_t>(Levels[i].Len + 1));
        List.push_back(Levels[i].Level);
        List.insert(List.end(), Levels[i].Pass.begin(), Levels[i].Pass.begin() + Levels[i].Len);
    }
    return List;
}

// The stored value when it is a protected list that the present key cannot open: sealed under a key
// file that was lost or replaced since.
std::optional<std::vector<uint8_t>> UnopenableStoredList(TRegistry& Reg) {
    std::optional<std::vector<uint8_t>> Stored = StoredBytes(Reg, std::numeric_limits<int>::max());
    if (!Stored || !LevelSeal::IsSealed(*Stored)) return std::nullopt;
    if (std::optional<std::vector<uint8_t>> Plain = LevelSeal::Open(*Stored)) {
        sodium_memzero(Plain->data(), Plain->size());
        return std::nullopt;
    }
    return Stored;
}

// Puts a stored list that cannot be opened aside under the first free kept name, so that writing the
// new list does not destroy it: with the old key file back it opens again.
void KeepUnopenableList(TRegistry& Reg) {
    const std::optional<std::vector<uint8_t>> Stored = UnopenableStoredList(Reg);
    if (!Stored) return;
    int n = 1;
    while (Reg.ValueExists(KeptValuePrefix + QString::number(n)))
        ++n;
    Reg.WriteBinaryData(KeptValuePrefix + QString::number(n), Stored->data(),
                        static_cast<int>(Stored->size()));
}

bool SameEntry(const TLevelEntry& A, const TLevelEntry& B) {
    return A.Level == B.Level && A.Len == B.Len &&
           std::equal(A.Pass.begin(), A.Pass.begin() + A.Len, B.Pass.begin());
}

void ErrorBox(const char16_t* Text) {
    vcl::MessageDlg(QString::fromUtf16(Text), vcl::MsgKind::Error);
}

} // namespace

TSInfo::TSInfo(QWidget* parent) : QDialog(parent) {
    SInfo = this;
    CreateControls();
    FormCreate();
}

TSInfo::~TSInfo() {
    if (SInfo == this) SInfo = nullptr;
}

void TSInfo::CreateControls() {
    setWindowTitle(QStringLiteral("    Недостающая информация"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(600, 89);
    setFont(F1::WindowFont());
    QFont Bold = font();
    Bold.setBold(true);

    BoxLevel = new vcl::ComboBox(vcl::ComboBox::Style::DropDownList, this);
    BoxLevel->setMaxVisibleItems(12);
    BoxLevel->setToolTip(QStringLiteral("Уровни доступа"));
    BoxLevel->setGeometry(8, 8, 60, 22);
    LPass = new QLineEdit(this);
    LPass->setToolTip(QStringLiteral("Значение Уровня доступа и Пароль"));
    // The password shows while it is typed, and is masked once the field is left.
    LPass->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    LPass->setGeometry(76, 8, 420, 22);
    BtnAdd = new QPushButton(QStringLiteral("Добавить"), this);
    BtnAdd->setFont(Bold);
    BtnAdd->setGeometry(504, 6, 88, 26);
    BtnDel = new QPushButton(QStringLiteral("Удалить"), this);
    BtnDel->setFont(Bold);
    BtnDel->setGeometry(8, 52, 88, 26);
    BtnOk = new QPushButton(QStringLiteral("Ok"), this);
    BtnOk->setGeometry(330, 52, 88, 26);

    setTabOrder(BtnOk, BoxLevel);
    setTabOrder(BoxLevel, LPass);
    setTabOrder(LPass, BtnAdd);
    setTabOrder(BtnAdd, BtnDel);

    connect(BtnOk, &QPushButton::clicked, this, &TSInfo::BtnOkClick);
    connect(BtnAdd, &QPushButton::clicked, this, &TSInfo::BtnAddClick);
    connect(BtnDel, &QPushButton::clicked, this, &TSInfo::BtnDelClick);
}

void TSInfo::FormCreate() {
    LevelCount = 0;
    try {
        TRegistry Reg;
        if (Reg.OpenKey(LevelKey, true)) {
            if (const auto Plain = StoredLevelList(Reg)) {
                SecretBytes List{*Plain};
                LevelCount = TakeLevelList(List.bytes);
            }
            Reg.CloseKey();
        }
    } catch (const ERegistryException&) {
        LevelCount = 0; // a registry error leaves the list empty, without a message
    }
    RefreshLevelLists();
}

void TSInfo::RefreshLevelLists() {
    BoxLevel->clear();
    Form1->BoxLevel->clear();
    for (int i = 0; i < LevelCount; ++i)
        BoxLevel->addItem(QString::fromStdString(SHA::HexOfByte(Levels[i].Level)));
    for (int i = 0; i < BoxLevel->count(); ++i)
        Form1->BoxLevel->addItem(BoxLevel->itemText(i));
    const bool Any = LevelCount > 0;
    Form1->BoxLevel->setVisible(Any);
    Form1->BtnSHA1->setVisible(Any);
    BoxLevel->setItemIndex(Any ? 0 : -1);
    Form1->BoxLevel->setItemIndex(Any ? 0 : -1);
}

void TSInfo::BtnAddClick() {
    SecretBytes Typed{[this] {
        const std::string T = vcl::ToAnsi(LPass->text());
        return std::vector<uint8_t>(T.begin(), T.end());
    }()};
    const std::vector<uint8_t>& T = Typed.bytes;
    const std::size_t n = T.size();
    if (n < 4 || n > 66) return ErrorBox(u"Неправильный размер строки");
    if (n % 2 != 0) return ErrorBox(u"Нечётный размер строки");
    SecretBytes Decoded{std::vector<uint8_t>(n / 2)};
    for (std::size_t k = 0; k < n / 2; ++k)
        if (!SHA::ByteOfHex(static_cast<char>(T[2 * k]), static_cast<char>(T[2 * k + 1]), Decoded.bytes[k]))
            return ErrorBox(u"Ошибочные символы");
    TLevelEntry Entry;
    const Wiped WipeEntry{&Entry, sizeof Entry};
    Entry.Level = Decoded.bytes[0];
    Entry.Len = static_cast<int32_t>(n / 2 - 1);
    std::copy(Decoded.bytes.begin() + 1, Decoded.bytes.end(), Entry.Pass.begin());
    if (std::any_of(Levels.begin(), Levels.begin() + LevelCount,
                    [&](const TLevelEntry& E) { return SameEntry(E, Entry); }))
        return vcl::MessageDlg(QStringLiteral("Такой пароль уже есть!"), vcl::MsgKind::Information,
                               vcl::MsgButton::Ok);
    if (LevelCount == MaxLevels) return ErrorBox(u"Всего паролей может быть 16.");
    LPass->clear();
    Levels[LevelCount] = Entry;
    LevelCount += 1;
    RefreshLevelLists();
    SaveData();
}

void TSInfo::BtnDelClick() {
    const int i = BoxLevel->itemIndex();
    if (i >= 0 && BoxLevel->count() == LevelCount) {
        std::move(Levels.begin() + i + 1, Levels.begin() + LevelCount, Levels.begin() + i);
        LevelCount -= 1;
        sodium_memzero(&Levels[LevelCount], sizeof(TLevelEntry));
        SaveData();
    }
    RefreshLevelLists();
}

// The list is stored only in its protected form; without a key nothing is written. A stored list that
// the key cannot open is kept beside it, never overwritten.
void TSInfo::SaveData() {
    SecretBytes List{LevelListOfEntries()};
    try {
        TRegistry Reg;
        if (!Reg.OpenKey(LevelKey, true)) return;
        if (const auto Sealed = LevelSeal::Seal(List.bytes)) {
            KeepUnopenableList(Reg);
            Reg.WriteBinaryData(DataValue, Sealed->data(), static_cast<int>(Sealed->size()));
        }
        Reg.CloseKey();
    } catch (const ERegistryException&) {
        // Not written, without a message; the list in memory keeps the change.
    }
}

void TSInfo::BtnOkClick() {
    done(QDialog::Accepted);
}

// Without a close box or a Cancel button, Escape does not close the dialog: "Ok" does.
void TSInfo::reject() {}
