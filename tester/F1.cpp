/*
 * Builds one parameter request for an instrument on a serial line (command 37 reads, 38 writes),
 * sends it, and shows the raw request and answer, the answer time and a decoded value. CreateSend
 * rebuilds the request preview whenever an input changes and again before sending. BtnStartClick
 * opens the port and sends through SendAndShowAnswer, which passes the first answer field to
 * ShowAnswerField and from there to the mask decoder ManualDecod or the length-based CountDecod.
 * BtnSHA1Click first runs a challenge and SHA-1 proof for the chosen access level, then hands over
 * to the same ordinary exchange. The namespace globals carry the address and answer bytes between
 * these steps, while settings and the identifier list are loaded at construction and written back
 * on close.
 */
#include "F1.h"

#include "DeviceReal.h"
#include "F3info.h"
#include "IEEE754.h"
#include "MoreCOM.h"
#include "Real6.h"
#include "SHA.h"

#include "atomicfile/AtomicFile.h"
#include "process/Process.h"
#include "registry/Registry.h"
#include "vcl/ComboBox.h"
#include "vcl/Dialogs.h"
#include "vcl/NumberRules.h"
#include "vcl/Paths.h"
#include "vcl/RadioGroup.h"
#include "vcl/Screen.h"
#include "vcl/SpinEdit.h"
#include "vcl/Win1251.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <ctime>
#include <optional>
#include <span>
#include <system_error>

namespace F1 {
int32_t DeviceAddress = 0;
// Reused by three steps: answer decoding, reading the identifier file and building the SHA-1
// message. Its contents are meaningful only right after the step that wrote them, and CountDecod
// relies on ShowAnswerField having just filled it.
std::array<uint8_t, WorkBufSize> WorkBuf{};
// Kept apart from WorkBuf so that a later mask edit can decode the last answer again even after
// WorkBuf has been overwritten.
std::array<uint8_t, AnswerBytesSize> AnswerBytes{};
int32_t AnswerLen = 0;
// Cleared at the start of every SendAndShowAnswer and set only by ShowAnswerField after a read
// answer with clean hex, so ManualDecod never decodes stale or partial bytes.
bool AnswerReady = false;

QFont WindowFont() {
    QFont Font(QStringLiteral("MS Sans Serif"));
    Font.setPixelSize(13);
    return Font;
}
} // namespace F1

// Set by the constructor and cleared by the destructor only while it still refers to the instance
// being destroyed.
TForm1* Form1 = nullptr;

using namespace F1;

namespace {

// Placeholders for the answer labels: before an exchange, when ParseAnswer rejects the answer, as
// a prefix for a field shown as received, and when the mask decoder throws.
const QString NoAnswerYet = QStringLiteral("  ;-)");
const QString CheckFailed = QStringLiteral("   Ошибка");
const QString FieldAsCame = QStringLiteral("    ");
const QString MaskFailed = QStringLiteral("  ???");

// The EdDecod tooltip; every letter it lists has a size in ItemSize and a format in ItemText.
const QString MaskLegend =
    QStringLiteral("Маска декодирования ответа\n\r  R - Real IEEE754;\n\r  B - Байт;\n\r"
                   "  I - Integer(2байта);\n\r  W - Word (2байта);\n\r  T - Word (3байта);\n\r"
                   "  D - DWord(4байта);\n\r  S - символ;\n\r  Y - Дата, Время (4байта);\n\r"
                   "  M - MyReal.");

// LoadSettings and SaveSettings keep the window position, port, speed, device address, list index,
// time flag and mask under this key.
const QString SettingsKey = QStringLiteral("\\Software\\Tarvel\\MOLV\\INIT");
// One IdPar per line, in the program folder, read at start and rewritten on close.
const QString IdParFileName = QStringLiteral("Varnel.txt");

// CreateSend refuses any request whose text before the CRC is longer than this. For example,
// address 1 with the body "37;ABCDEF;" counts 3 + 1 + 10 = 14.
constexpr std::size_t MaxTextBeforeCrc = 240;
// The capacity passed to SendReceive for every request, both ordinary and authorization.
constexpr int FrameCapacity = 255;
// The challenge field must be exactly 42 hex characters. Its 21 bytes fill WorkBuf[0..20], the
// level byte goes at [21] and the password starts at [22].
constexpr int ChallengeSize = 21;
constexpr double AnswerTimeLimit = 1.725E-4; // of a day: 14.904 s, the same at every speed

struct SpeedItem {
    const char16_t* caption;
    int32_t baud;
};
// BoxSpeed lists these in order, so its item index selects the baud rate; index 5 is 9600.
constexpr SpeedItem Speeds[] = {
    {u"   300 бод", 300},    {u"   600 бод", 600},    {u"  1200 бод", 1200},     {u"  2400 бод", 2400},
    {u"  4800 бод", 4800},   {u"  9600 бод", 9600},   {u" 19200 бод", 19200},    {u"  28800 бод", 28800},
    {u"  38400 бод", 38400}, {u"  57600 бод", 57600}, {u"  115200 бод", 115200},
};
constexpr int SpeedCount = sizeof(Speeds) / sizeof(Speeds[0]);
// BoxCOM shows COM1 to COM12, so item index 0 is COM1.
constexpr int PortCount = 12;

// These texts are returned by CreateSend in place of a frame. They do not start with 0xFF, so
// IsFrame rejects them: BtnStartClick shows them in LZapros but sends nothing. Each static local
// is converted once, on first use.
const std::string& BadAddressText() {
    static const std::string Text = vcl::ToAnsi(QStringLiteral("Хрень какая-то ?"));
    return Text;
}
const std::string& TooLongText() {
    static const std::string Text = vcl::ToAnsi(QStringLiteral("  Длина строки превышает буфер"));
    return Text;
}
const std::string& InvalidValueText() {
    static const std::string Text = vcl::ToAnsi(QStringLiteral("Фигня всякая"));
    return Text;
}

// The length of a request frame before its CRC: 0xFF ":" address ";" body.
std::size_t TextBeforeCrcLength(int32_t Address, const std::string& Body) {
    // The 3 counts the 0xFF byte, ":" and ";". For example, address 12 with the 19-character body
    // "38;ABCDEF;0000803F;" gives 3 + 2 + 19 = 24.
    return 3 + std::to_string(Address).size() + Body.size();
}

// Every frame built by RequestFrame is expected to begin with 0xFF; this is how a frame is told
// apart from an error text.
bool IsFrame(const std::string& Text) {
    return !Text.empty() && static_cast<uint8_t>(Text[0]) == 0xFF;
}

// Hex pairs are appended in array order, so a value the caller stores low byte first is written
// low byte first.
std::string HexOfBytes(const uint8_t* Bytes, int Count) {
    std::string Hex;
    for (int i = 0; i < Count; ++i)
        Hex += SHA::HexOfByte(Bytes[i]);
    return Hex;
}

// The value field of command 38 for the type chosen in EdType, or the invalid-value marker.
std::string ValueText(int Type, const QString& Typed) {
    const std::string Text = vcl::ToAnsi(Typed);
    switch (Type) {
    // The text is parsed and rounded through the six-byte real. Values the Real6 conversion
    // refuses, or above 1E35, give the marker. For example, 1 becomes the single-precision bytes
    // 00 00 80 3F, written in that order.
    case 0: { // REAL, rounded through the six-byte real
        const auto Number = vcl::TextToReal(Text);
        if (!Number) return InvalidValueText();
        const auto Rounded = Real6::FromLongDouble(*Number);
        if (!Rounded || Rounded->ToLongDouble() > 1E35L) return InvalidValueText();
        const IEEE754::SingleBytes Ieee = IEEE754::FloatToIeeeLE(Rounded->ToDouble());
        return HexOfBytes(Ieee.data(), 4);
    }
    case 1: { // INTEGER
        const auto Number = vcl::TextToInt(Text);
        // Accepts -32767..65535. A negative value keeps its two's complement pattern: -2 becomes
        // 0xFFFE, sent as FE FF, and 40000 becomes 0x9C40, sent as 40 9C. -32768 gives the marker.
        if (!Number || *Number < -32767 || *Number > 65535) return InvalidValueText();
        const auto Pattern = static_cast<uint16_t>(*Number);
        const uint8_t Bytes[2] = {static_cast<uint8_t>(Pattern & 0xFF), static_cast<uint8_t>(Pattern >> 8)};
        return HexOfBytes(Bytes, 2);
    }
    case 2: { // BYTE
        const auto Number = vcl::TextToInt(Text);
        // Accepts -127..255. A negative value is sent as its low byte, so -1 becomes FF.
        if (!Number || *Number < -127 || *Number > 255) return InvalidValueText();
        return SHA::HexOfByte(static_cast<uint8_t>(*Number & 0xFF));
    }
    // Index 3 ("Текст") and any other index send the typed text unchanged after ANSI conversion.
    default: // text, as typed
        return Text;
    }
}

// Walks from the last byte to the first, so Bytes[0] ends up lowest: {0x34, 0x12} gives 0x1234.
// Count is at most 4, so the value fits in 32 bits.
uint32_t LittleEndian(const uint8_t* Bytes, int Count) {
    uint32_t Value = 0;
    for (int i = Count - 1; i >= 0; --i)
        Value = (Value << 8) | Bytes[i];
    return Value;
}

QString FixedText(double Value) {
    return QString::fromStdString(MoreCOM::FormatFixed(Value, 10));
}

QString IeeeText(const uint8_t* Bytes) {
    return FixedText(IEEE754::IeeeLEToFloat(std::span<const uint8_t, 4>(Bytes, 4)));
}

// The four bytes are the device's own real format, converted to Real6 by MoreCOM and then to
// double for display.
QString DeviceRealText(const uint8_t* Bytes) {
    const Real6 Value{MoreCOM::DeviceRealToReal6(std::span<const uint8_t, 4>(Bytes, 4))};
    return FixedText(Value.ToDouble());
}

// A date or time as the C library writes it in the user's regional format (%x short date, %X time).
QString LocaleText(const char* Format, const std::tm& Tm) {
    char Buffer[128];
    // strftime returns 0 when the text does not fit in the 128 bytes, which yields an empty
    // string.
    const std::size_t Length = std::strftime(Buffer, sizeof Buffer, Format, &Tm);
    return QString::fromLocal8Bit(Buffer, static_cast<qsizetype>(Length));
}

// The mask item "Y": seconds, minutes, hours, day-1, month-1 and year-2000 packed into 32 bits.
std::optional<QString> PackedDateTimeText(uint32_t Packed) {
    // Bits 0-5 hold seconds, 6-11 minutes, 12-16 hours, 17-21 day-1, 22-25 month-1 and 26-31
    // year-2000. For example, 0x2888C8B8 gives second 56, minute 34, hour 12, day 5, month 3, year
    // 2010.
    const int Second = Packed & 63;
    const int Minute = (Packed >> 6) & 63;
    const int Hour = (Packed >> 12) & 31;
    const int Day = ((Packed >> 17) & 31) + 1;
    const int Month = ((Packed >> 22) & 15) + 1;
    const int Year = (Packed >> 26) + 2000;
    const QDate Date(Year, Month, Day);
    if (!Date.isValid() || Hour > 23 || Minute > 59 || Second > 59) return std::nullopt;
    std::tm Tm{};
    Tm.tm_year = Year - 1900;
    Tm.tm_mon = Month - 1;
    Tm.tm_mday = Day;
    Tm.tm_hour = Hour;
    Tm.tm_min = Minute;
    Tm.tm_sec = Second;
    // QDate counts Monday as 1 through Sunday as 7, while tm counts Sunday as 0, so % 7 maps 7 to
    // 0. tm_yday is zero-based. Both are filled so the locale formats see a consistent date.
    Tm.tm_wday = Date.dayOfWeek() % 7;
    Tm.tm_yday = Date.dayOfYear() - 1;
    return LocaleText("%x", Tm) + QStringLiteral("   ") + LocaleText("%X", Tm) + QStringLiteral("  ");
}

// Bytes taken by a mask item; 0 for a character that is no item.
int ItemSize(QChar Item) {
    // ManualDecod uses this both to skip characters that are not items (letters are
    // case-sensitive) and to advance its byte offset.
    switch (Item.unicode()) {
    case 'B':
    case 'S':
        return 1;
    case 'I':
    case 'W':
        return 2;
    case 'T':
        return 3;
    case 'R':
    case 'D':
    case 'Y':
    case 'M':
        return 4;
    default:
        return 0;
    }
}

// Bytes must hold ItemSize(Item) bytes, which ManualDecod checks. 'I' is read as signed (FE FF
// shows -2), while B, W, T and D are unsigned. 'S' shows a character of 32 or more as itself and
// any lower byte as its number, so 10 shows "[10]". 'S' is the only item with no gap after it.
QString ItemText(QChar Item, const uint8_t* Bytes) {
    const QString Gap = QStringLiteral("  ");
    switch (Item.unicode()) {
    case 'R':
        return IeeeText(Bytes) + Gap;
    case 'I':
        return QString::number(static_cast<int16_t>(LittleEndian(Bytes, 2))) + Gap;
    case 'S':
        return Bytes[0] >= 32 ? vcl::FromAnsi(std::string(1, static_cast<char>(Bytes[0])))
                              : QStringLiteral("[%1]").arg(Bytes[0]);
    case 'Y':
        return PackedDateTimeText(LittleEndian(Bytes, 4)).value_or(QStringLiteral("???  "));
    case 'M':
        return DeviceRealText(Bytes) + Gap;
    default: // B, W, T, D: unsigned
        return QString::number(LittleEndian(Bytes, ItemSize(Item))) + Gap;
    }
}

// The first item equal to the text (exact, case-sensitive), or -1.
int IndexOfText(const vcl::ComboBox* Box, const QString& Text) {
    for (int i = 0; i < Box->count(); ++i)
        if (Box->itemText(i) == Text) return i;
    return -1;
}

// A typed text joins its drop-down list unless an item equals it already.
void AddToHistory(vcl::ComboBox* Box) {
    if (IndexOfText(Box, Box->text()) < 0) Box->addItem(Box->text());
}

QString IdParFilePath() {
    return vcl::ProgramFolder() + QLatin1Char('/') + IdParFileName;
}

// The position rule: a stored edge (taken as unsigned) beyond screen minus window is pulled back to it.
int32_t PulledOnScreen(int32_t Stored, int32_t ScreenSize, int32_t WindowSize) {
    // The cast to unsigned turns a negative stored edge into a huge number, so it is pulled back
    // too. With a 1920 screen and a 471 window, D = 1449: 1600 becomes 1449, -10 becomes 1449, and
    // 200 stays.
    const int32_t D = ScreenSize - WindowSize;
    return static_cast<int64_t>(static_cast<uint32_t>(Stored)) > static_cast<int64_t>(D) ? D : Stored;
}

// A missing value gives the default. An exception from ReadInteger reaches the caller, where
// LoadSettings stops.
int32_t ReadIntegerOr(TRegistry& Reg, const QString& Name, int32_t Default) {
    return Reg.ValueExists(Name) ? Reg.ReadInteger(Name) : Default;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// The window

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    Form1 = this;
    // Controls must exist before the tab order and connections refer to them. FormCreate runs last
    // and calls BoxSpeedChange and BoxCOMChange itself, so MoreCOM gets the loaded speed and port
    // whether or not setting an index emits changed.
    CreateControls();
    SetTabOrder();
    ConnectHandlers();
    FormCreate();
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::CreateControls() {
    setWindowTitle(QStringLiteral(" Проверка команд 37 и 38        23.12.03.(21.04.09.)"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // The window cannot be resized; every geometry below is in absolute pixels within this 471 by
    // 251 area.
    setFixedSize(471, 251);
    const QFont Font = WindowFont();
    setFont(Font);
    QFont InputFont = Font;
    InputFont.setBold(true);

    // Input gives a control the bold font, a tooltip only when one is given, and its place.
    // DropDownList boxes offer only their items, while DropDown boxes also accept typed text.
    auto Input = [&](QWidget* Control, const QString& Hint, QRect Place) {
        Control->setFont(InputFont);
        if (!Hint.isEmpty()) Control->setToolTip(Hint);
        Control->setGeometry(Place);
    };
    auto Combo = [&](vcl::ComboBox::Style Style, const QString& Hint, QRect Place) {
        auto* Box = new vcl::ComboBox(Style, this);
        Box->setMaxVisibleItems(12);
        Input(Box, Hint, Place);
        return Box;
    };
    auto DropDownList = [&](const QString& Hint, QRect Place) {
        return Combo(vcl::ComboBox::Style::DropDownList, Hint, Place);
    };
    auto TypedCombo = [&](const QString& Hint, QRect Place) {
        return Combo(vcl::ComboBox::Style::DropDown, Hint, Place);
    };
    auto StaticText = [&](const QString& Caption, const QString& Hint, QRect Place) {
        auto* Text = new QLabel(Caption, this);
        Text->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        Text->setTextFormat(Qt::PlainText);
        Text->setToolTip(Hint);
        Text->setGeometry(Place);
        return Text;
    };
    auto PlainLabel = [&](const QString& Caption, QRect Place) {
        auto* Label = new QLabel(Caption, this);
        Label->setTextFormat(Qt::PlainText);
        Label->setGeometry(Place);
        return Label;
    };
    // A PixelSize of 0 keeps the window font, not bold (used for Stop).
    auto Button = [&](const QString& Caption, int PixelSize, QRect Place) {
        auto* Btn = new QPushButton(Caption, this);
        QFont ButtonFont = Font;
        ButtonFont.setBold(PixelSize > 0);
        if (PixelSize > 0) ButtonFont.setPixelSize(PixelSize);
        Btn->setFont(ButtonFont);
        Btn->setGeometry(Place);
        return Btn;
    };

    // Top row: the IdPar, the value and its type.
    EdAdress = TypedCombo(QStringLiteral("Значение поля IdPar (должно быть 6 символов)"), {8, 8, 118, 22});
    EdChislo = new QLineEdit(this);
    Input(EdChislo, QStringLiteral("Значение передаваемого параметра для команды 38"), {132, 8, 150, 22});
    EdType = DropDownList(QStringLiteral("Тип передаваемого параметра для команды 38"), {288, 8, 175, 22});
    // The item order must match the cases 0..3 of ValueText.
    EdType->addItems({QStringLiteral(" REAL  (IEEE754)"), QStringLiteral("  INTEGER"),
                      QStringLiteral("  BYTE"), QStringLiteral("  Текст")});

    // The command, the request and the answer.
    SaveLoad = new vcl::RadioGroup(QStringLiteral("  Команда  "), this);
    // Index 0 means read (37) and 1 means write (38), which CreateSend and ShowAnswerField both
    // test.
    SaveLoad->setItems({QStringLiteral("Чтение (37h)"), QStringLiteral("Запись (38h)")});
    SaveLoad->setItemIndex(0);
    SaveLoad->setGeometry(8, 36, 140, 70);
    LZapros = StaticText(QStringLiteral("  =-)"), QStringLiteral("Запрос к прибору"), {150, 38, 313, 20});
    LOtwet = StaticText(QStringLiteral("  =-)"), QStringLiteral("Ответ от прибора"), {150, 62, 313, 20});
    // The length follows the caption's last character, whatever width the font gives the caption.
    LabelLen = PlainLabel(QStringLiteral("Длина ответа :"), {150, 88, 100, 20});
    LabelLen->resize(std::max(LabelLen->width(), LabelLen->sizeHint().width()), LabelLen->height());
    const int LenLeft = LabelLen->geometry().right() + 4;
    LLen = PlainLabel(QString(), {LenLeft, 88, 330 - LenLeft, 20});
    EdDecod = TypedCombo(QStringLiteral("Маска декодирования ответа"), {334, 86, 129, 22});

    // The value.
    LabelValue = PlainLabel(QStringLiteral("Значение"), {8, 116, 66, 20});
    LValue = new QLineEdit(QStringLiteral("   ;=)"), this);
    Input(LValue, QStringLiteral("Значение параметра принятого от прибора"), {76, 114, 387, 22});

    // The send buttons, the access level and the answer time.
    BtnStart = Button(QStringLiteral("Отправить"), 20, {8, 146, 130, 42});
    BtnStart->setCursor(Qt::PointingHandCursor);
    // Enter handling itself is done by keyPressEvent.
    BtnStart->setDefault(true);
    BtnSHA1 = Button(QStringLiteral("SHA1"), 15, {146, 146, 70, 42});
    BtnSHA1->setCursor(Qt::PointingHandCursor);
    BtnSHA1->setToolTip(QStringLiteral("Отправить с авторизацией по уровню доступа"));
    BoxLevel = DropDownList(QStringLiteral("Уровни доступа"), {224, 156, 60, 22});
    BoxTime = new QCheckBox(QStringLiteral("Подсчёт времени"), this);
    BoxTime->setChecked(true);
    BoxTime->setGeometry(300, 146, 163, 20);
    LabelTime = PlainLabel(QStringLiteral("Время ответа :  "), {300, 168, 112, 20});
    LTime = PlainLabel(QString(), {412, 168, 51, 20});

    // The line: address, speed, port, and Stop.
    Pribor = new vcl::SpinEdit(this);
    // The address is 0..255; LoadSettings replaces a stored value outside this range with 1.
    Pribor->setMinValue(0);
    Pribor->setMaxValue(255);
    Pribor->setMaxLength(3);
    Pribor->setValue(1);
    Input(Pribor, QStringLiteral("Адрес прибора"), {8, 214, 60, 24});
    BoxSpeed = DropDownList(QStringLiteral("Скорость обмена с прибором"), {76, 215, 126, 22});
    for (const SpeedItem& Speed : Speeds)
        BoxSpeed->addItem(QString::fromUtf16(Speed.caption));
    BoxCOM = DropDownList(QStringLiteral("Номер порта RS-232 компьютера"), {210, 215, 90, 22});
    for (int n = 1; n <= PortCount; ++n)
        BoxCOM->addItem(QStringLiteral(" COM%1").arg(n));
    BtnStop = Button(QStringLiteral("Останов."), 0, {383, 212, 80, 28});

    PopupInfo = new QMenu(this);
    SLevelMenu = PopupInfo->addAction(QStringLiteral("Уровни доступа"));
    // A right-click on either send button opens the menu at the click point, mapped from button
    // coordinates to the screen.
    for (QPushButton* Btn : {BtnStart, BtnSHA1}) {
        Btn->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(Btn, &QWidget::customContextMenuRequested, this,
                [this, Btn](const QPoint& At) { PopupInfo->popup(Btn->mapToGlobal(At)); });
    }
}

void TForm1::SetTabOrder() {
    const QList<QWidget*> Order = {BtnStart, BoxLevel, BtnSHA1,  BtnStop, BoxSpeed, BoxCOM, Pribor,  EdChislo,
                                   EdAdress, EdType,   SaveLoad, LOtwet,  LZapros,  LValue, BoxTime, EdDecod};
    // Chains each neighbouring pair, so Tab moves through the list in the order written.
    for (qsizetype i = 1; i < Order.size(); ++i)
        setTabOrder(Order[i - 1], Order[i]);
}

void TForm1::ConnectHandlers() {
    // The clicked button is passed as Sender; ManualDecod ignores it.
    connect(BtnStart, &QPushButton::clicked, this, [this] { BtnStartClick(BtnStart); });
    connect(BtnSHA1, &QPushButton::clicked, this, [this] { BtnSHA1Click(BtnSHA1); });
    connect(BtnStop, &QPushButton::clicked, this, &TForm1::BtnStopClick);
    connect(BoxSpeed, &vcl::ComboBox::changed, this, &TForm1::BoxSpeedChange);
    connect(BoxCOM, &vcl::ComboBox::changed, this, &TForm1::BoxCOMChange);
    // Address, value, type and command changes all rebuild the LZapros preview through
    // EdChisloChange.
    connect(Pribor, &vcl::SpinEdit::changed, this, &TForm1::EdChisloChange);
    connect(EdChislo, &QLineEdit::textChanged, this, &TForm1::EdChisloChange);
    connect(EdAdress, &vcl::ComboBox::changed, this, &TForm1::EdAdressChange);
    connect(EdAdress, &vcl::ComboBox::keyDown, this, [this](int Key, Qt::KeyboardModifiers Shift) {
        // Keys above 16 bits, which include Qt's special keys such as Return, become 0 and are
        // ignored by EdAdressKeyDown.
        uint16_t Code = Key < 0x10000 ? static_cast<uint16_t>(Key) : 0;
        EdAdressKeyDown(Code, Shift);
    });
    connect(EdType, &vcl::ComboBox::changed, this, &TForm1::EdChisloChange);
    connect(SaveLoad, &vcl::RadioGroup::clicked, this, &TForm1::EdChisloChange);
    connect(BoxTime, &QCheckBox::toggled, this, &TForm1::BoxTimeClick);
    // Editing the mask decodes the last answer again at once; without a ready answer, nothing
    // changes.
    connect(EdDecod, &vcl::ComboBox::changed, this, [this] { ManualDecod(EdDecod); });
    connect(SLevelMenu, &QAction::triggered, this, &TForm1::SLevelMenuClick);
}

// Enter runs the focused button, else the default button "Отправить".
void TForm1::keyPressEvent(QKeyEvent* event) {
    // Any key other than Return or Enter goes to the base class.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return QWidget::keyPressEvent(event);
    auto* Focused = qobject_cast<QPushButton*>(focusWidget());
    QPushButton* Target = Focused ? Focused : BtnStart;
    if (Target->isEnabled() && Target->isVisible()) Target->click();
}

// ---------------------------------------------------------------------------------------------------
// Request builder

void TForm1::CreateSend(std::string& S) {
    // The result is returned through S: either a frame or one of the error texts. An invalid value
    // is not refused here; the marker text becomes the value field and appears in the preview.
    const auto Address = vcl::TextToInt(vcl::ToAnsi(Pribor->text()));
    if (!Address) {
        S = BadAddressText();
        return;
    }
    // The address is stored before the length check, so a refused request still changes
    // DeviceAddress.
    DeviceAddress = *Address;
    const std::string IdPar = vcl::ToAnsi(EdAdress->text());
    std::string Body;
    if (SaveLoad->itemIndex() == 0)
        Body = "37;" + IdPar + ";";
    else
        Body = "38;" + IdPar + ";" + ValueText(EdType->itemIndex(), EdChislo->text()) + ";";
    // The length is checked before RequestFrame is called, so a body that is too long never
    // becomes a frame.
    if (TextBeforeCrcLength(DeviceAddress, Body) > MaxTextBeforeCrc) {
        S = TooLongText();
        return;
    }
    S = MoreCOM::RequestFrame(DeviceAddress, Body);
}

void TForm1::EdAdressChange() {
    std::string S;
    CreateSend(S);
    LZapros->setText(vcl::FromAnsi(S));
}

void TForm1::EdChisloChange() {
    EdAdressChange();
}

// ---------------------------------------------------------------------------------------------------
// Ordinary exchange

TForm1::ExchangeRun::ExchangeRun(TForm1& form) : form_(form) {
    // Nested runs occur when BtnSHA1Click hands over to BtnStartClick, which raises the depth to
    // 2.
    ++form_.exchangeDepth_;
}

TForm1::ExchangeRun::~ExchangeRun() {
    // Only the outermost run, when the depth returns to 0, closes the window. The flag is cleared
    // first, and because the depth is already 0, the resulting closeEvent takes the normal path
    // through FormClose.
    if (--form_.exchangeDepth_ == 0 && form_.closeRequested_) {
        form_.closeRequested_ = false;
        form_.close();
    }
}

void TForm1::BtnStartClick(QObject* Sender) {
    ExchangeRun Run(*this);
    // The current IdPar and mask join their lists before sending, even if the exchange then fails.
    AddToHistory(EdAdress);
    AddToHistory(EdDecod);
    // Reset here so that a Stop pressed earlier does not end this exchange.
    MoreCOM::StopFlag = 0;
    LOtwet->setText(NoAnswerYet);
    LValue->setText(NoAnswerYet);
    LLen->clear();
    LTime->clear();
    if (!MoreCOM::OpenPort()) {
        vcl::MessageDlg(MoreCOM::ErrorText(MoreCOM::ErrorCode), vcl::MsgKind::Error);
        return;
    }
    // Stop is not among the disabled controls, so it stays usable while the exchange waits.
    EnDis(false);
    // Raised only when timing is on. Every path past a successful OpenPort reaches the reset to
    // normal priority at the end.
    if (BoxTime->isChecked()) SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
    std::string Text;
    CreateSend(Text);
    LZapros->setText(vcl::FromAnsi(Text));
    // A request is sent only if CreateSend produced a frame and Stop has not been pressed in the
    // meantime.
    if (IsFrame(Text) && MoreCOM::StopFlag == 0) SendAndShowAnswer(Sender, Text);
    MoreCOM::ClosePort();
    EnDis(true);
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
}

void TForm1::SendAndShowAnswer(QObject* Sender, std::string& Text) {
    // On return, Text holds the received answer in place of the request, which is why it is shown
    // as the answer below.
    const bool Answered = MoreCOM::SendReceive(Text, FrameCapacity, 0, MoreCOM::TimeOut);
    AnswerReady = false;
    // A stopped exchange shows nothing further; the labels keep their placeholders.
    if (MoreCOM::StopFlag != 0) return;
    if (!Answered) {
        LOtwet->setText(MoreCOM::ErrorText(MoreCOM::ErrorCode));
        return;
    }
    LOtwet->setText(vcl::FromAnsi(Text));
    if (!MoreCOM::ParseAnswer(Text, DeviceAddress, MoreCOM::AnswerFields, 1)) {
        LValue->setText(CheckFailed);
        return;
    }
    // The answer time appears only after the answer has parsed, shown as a whole number.
    if (BoxTime->isChecked()) LTime->setText(QString::number(static_cast<long long>(MoreCOM::AnswerTime)));
    ShowAnswerField(Sender, MoreCOM::AnswerFields[0]);
}

void TForm1::ShowAnswerField(QObject* Sender, const std::string& F) {
    const QString AsItCame = FieldAsCame + vcl::FromAnsi(F);
    const int L = static_cast<int>(F.size());
    // Write answers and odd-length fields cannot be hex bytes, so they are shown as received. A
    // read field of 8 characters gives 4 bytes, and LLen shows "8   [4]".
    if (SaveLoad->itemIndex() != 0 || L % 2 != 0) {
        LValue->setText(AsItCame);
        return;
    }
    const int n = L / 2;
    int BadPairs = 0;
    for (int k = 0; k < n; ++k)
        if (!SHA::ByteOfHex(F[2 * k], F[2 * k + 1], WorkBuf[k])) ++BadPairs;
    LLen->setText(QString::number(L) + QStringLiteral("   [") + QString::number(n) + QStringLiteral("]"));
    // One bad hex pair makes the whole field show as received, and AnswerReady stays false.
    if (BadPairs > 0) {
        LValue->setText(AsItCame);
        return;
    }
    AnswerLen = n;
    std::copy_n(WorkBuf.begin(), n, AnswerBytes.begin());
    AnswerReady = true;
    if (!EdDecod->text().isEmpty()) {
        try {
            ManualDecod(Sender);
        } catch (...) {
            LValue->setText(MaskFailed);
        }
    } else {
        CountDecod(n, F);
    }
}

void TForm1::EnDis(bool Value) {
    for (QWidget* Control :
         std::initializer_list<QWidget*>{BtnStart, BtnSHA1, BoxLevel, Pribor, BoxSpeed, BoxCOM, SaveLoad,
                                         EdAdress, EdChislo, EdType, BoxTime})
        Control->setEnabled(Value);
}

void TForm1::BtnStopClick() {
    MoreCOM::StopFlag = 1;
}

void TForm1::BoxTimeClick() {
    LTime->setVisible(BoxTime->isChecked());
}

// ---------------------------------------------------------------------------------------------------
// Answer value decoding

void TForm1::CountDecod(int n, const std::string& F) {
    const uint8_t* b = WorkBuf.data();
    QString Value;
    switch (n) {
    case 1:
        Value = QString::number(b[0]);
        break;
    case 2: {
        const int v = b[0] + 256 * b[1];
        Value = QString::number(v);
        if (v >= 32768) Value += QStringLiteral("    (") + QString::number(v - 65536) + QStringLiteral(")");
        break;
    }
    case 4:
        Value = IeeeText(b);
        break;
    case 5:
        Value = IeeeText(b + 1);
        break;
    case 14:
        Value = IeeeText(b + 1) + QStringLiteral(",  ") + IeeeText(b + 5) + QStringLiteral(",  ") +
                IeeeText(b + 9);
        break;
    default:
        Value = vcl::FromAnsi(F);
        break;
    }
    LValue->setText(FieldAsCame + Value);
}

void TForm1::ManualDecod(QObject* /*Sender*/) {
    if (!AnswerReady) return;
    QString Out = QStringLiteral("  ");
    int Offset = 0;
    const QString Mask = EdDecod->text();
    for (const QChar Item : Mask) {
        const int k = ItemSize(Item);
        if (k == 0) continue;
        Offset += k;
        if (Offset > AnswerLen)
            Out += Item == u'S' ? QStringLiteral("*") : QStringLiteral("*  ");
        else
            Out += ItemText(Item, &AnswerBytes[Offset - k]);
    }
    LValue->setText(Out);
}

// ---------------------------------------------------------------------------------------------------
// Authorization exchange

void TForm1::BtnSHA1Click(QObject* Sender) {
    ExchangeRun Run(*this);
    MoreCOM::StopFlag = 0;
    LOtwet->setText(NoAnswerYet);
    LValue->setText(NoAnswerYet);
    LTime->clear();
    const int Chosen = BoxLevel->itemIndex();
    // With no valid level chosen, the port is closed and the ordinary request goes out without
    // authorization.
    if (Chosen < 0 || Chosen >= F3info::LevelCount) {
        MoreCOM::ClosePort();
        HandOver(Sender);
        return;
    }
    if (!MoreCOM::OpenPort()) {
        vcl::MessageDlg(MoreCOM::ErrorText(MoreCOM::ErrorCode), vcl::MsgKind::Error);
        return;
    }
    EnDis(false);
    const bool Accepted = Authorize(F3info::Levels[Chosen]);
    // The port is closed before the handover because BtnStartClick opens it again.
    MoreCOM::ClosePort();
    if (Accepted)
        HandOver(Sender);
    else
        EnDis(true);
}

// BtnStartClick returns without re-enabling the controls when OpenPort fails; the EnDis(true) here
// restores them after the authorization disabled them.
void TForm1::HandOver(QObject* Sender) {
    BtnStartClick(Sender);
    EnDis(true);
}

// Sends the challenge request (37 with IdPar 000000), hashes challenge, level and password with
// SHA-1, and sends level and digest with 38. The level counts as accepted only if the answer field
// is "$0". Returns false when the address does not parse, Stop is pressed, or a step fails.
bool TForm1::Authorize(const F3info::TLevelEntry& Entry) {
    const auto Address = vcl::TextToInt(vcl::ToAnsi(Pribor->text()));
    if (!Address) return false;
    DeviceAddress = *Address;

    std::string Text;
    const auto ChallengeAnswered = AuthorizationRequest(Text, "37;000000;");
    if (!ChallengeAnswered) return false;
    if (!*ChallengeAnswered)
        LOtwet->setText(MoreCOM::ErrorText(MoreCOM::ErrorCode)); // the challenge is what WorkBuf holds
    else if (!TakeChallenge(Text))
        return false;

    // WorkBuf then holds 21 challenge bytes, the level byte and Len password bytes, which are
    // hashed as one message.
    WorkBuf[ChallengeSize] = Entry.Level;
    std::copy_n(Entry.Pass.begin(), Entry.Len, WorkBuf.begin() + ChallengeSize + 1);
    const SHA::Digest Digest =
        SHA::Sha1OneBlock(std::span<const uint8_t>(WorkBuf.data(), ChallengeSize + 1 + Entry.Len));
    // The value field is two hex digits of the level followed by the 20-byte SHA-1 digest as 40
    // hex digits.
    const std::string Value =
        SHA::HexOfByte(Entry.Level) + HexOfBytes(Digest.data(), static_cast<int>(Digest.size()));
    const auto ProofAnswered = AuthorizationRequest(Text, "38;000000;" + Value + ";");
    if (!ProofAnswered) return false;
    if (!*ProofAnswered) return true; // no answer at all: the ordinary request goes out anyway
    LOtwet->setText(vcl::FromAnsi(Text));
    if (!MoreCOM::ParseAnswer(Text, DeviceAddress, MoreCOM::AnswerFields, 1)) {
        LValue->setText(CheckFailed);
        return false;
    }
    LValue->setText(FieldAsCame + vcl::FromAnsi(MoreCOM::AnswerFields[0]));
    return MoreCOM::AnswerFields[0] == "$0";
}

// nullopt means Stop was pressed before or during the exchange; otherwise the result is whether an
// answer arrived. Text ends up holding the answer.
std::optional<bool> TForm1::AuthorizationRequest(std::string& Text, const std::string& Body) {
    Text = MoreCOM::RequestFrame(DeviceAddress, Body);
    LZapros->setText(vcl::FromAnsi(Text));
    if (MoreCOM::StopFlag != 0) return std::nullopt;
    const bool Answered = MoreCOM::SendReceive(Text, FrameCapacity, 0, MoreCOM::TimeOut);
    if (MoreCOM::StopFlag != 0) return std::nullopt;
    return Answered;
}

// Decodes the 42 hex characters into WorkBuf[0..20]. A bad pair stops with false after the bytes
// before it have already been written.
bool TForm1::TakeChallenge(const std::string& Answer) {
    LOtwet->setText(vcl::FromAnsi(Answer));
    if (!MoreCOM::ParseAnswer(Answer, DeviceAddress, MoreCOM::AnswerFields, 1)) {
        LValue->setText(CheckFailed);
        return false;
    }
    const std::string& F = MoreCOM::AnswerFields[0];
    LValue->setText(FieldAsCame + vcl::FromAnsi(F));
    if (F.size() != 2 * ChallengeSize) return false;
    for (int k = 0; k < ChallengeSize; ++k)
        if (!SHA::ByteOfHex(F[2 * k], F[2 * k + 1], WorkBuf[k])) return false;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Settings, identifier list, speed and port

void TForm1::FormCreate() {
    // The defaults come first, then the file, then the registry. The file must come before
    // LoadSettings because the stored Id is an index into its list. The port default of index 3
    // stands only if the key cannot be opened; otherwise a missing COM value gives 1.
    EdDecod->setToolTip(MaskLegend);
    EdType->setItemIndex(0);
    BoxSpeed->setItemIndex(5);
    BoxCOM->setItemIndex(3);
    EdAdress->clear();
    AnswerReady = false;
    if (QFile::exists(IdParFilePath())) ReadIdParFile();
    LoadSettings();
    BoxSpeedChange();
    BoxCOMChange();
}

void TForm1::ReadIdParFile() {
    QFile File(IdParFilePath());
    if (!File.open(QIODevice::ReadOnly)) return;
    // At most 60000 bytes are read, so a longer file is cut off there.
    const qint64 n = File.read(reinterpret_cast<char*>(WorkBuf.data()), IdParFileLimit);
    std::string Line;
    for (qint64 i = 0; i < n; ++i) {
        const uint8_t Byte = WorkBuf[i];
        // Bytes below 0x20, including CR, LF and tab, are dropped. A line ends at LF or at the
        // last byte read. For example, "AB\r\nC\r\n" adds "AB" and skips "C", which is shorter
        // than 2. The selection moves to the last item at every line end.
        if (Byte >= 0x20) Line += static_cast<char>(Byte);
        if (Byte != 0x0A && i != n - 1) continue;
        if (Line.size() >= 2) EdAdress->addItem(vcl::FromAnsi(Line));
        EdAdress->setItemIndex(EdAdress->count() - 1);
        Line.clear();
    }
}

void TForm1::LoadSettings() {
    try {
        TRegistry Reg;
        if (!Reg.OpenKey(SettingsKey, true)) return;
        const int32_t ScreenWidth = vcl::PrimaryScreenSize().width();
        const int32_t ScreenHeight = vcl::PrimaryScreenSize().height();
        // The window is placed before it is shown, when no frame has been put around it yet.
        const int32_t WindowWidth = frameGeometry().width();
        const int32_t WindowHeight = frameGeometry().height();
        // With no stored value, the window is centred on the primary screen.
        int32_t X = ReadIntegerOr(Reg, QStringLiteral("X"), (ScreenWidth - WindowWidth) / 2);
        int32_t Y = ReadIntegerOr(Reg, QStringLiteral("Y"), (ScreenHeight - WindowHeight) / 2);
        const int32_t Com = ReadIntegerOr(Reg, QStringLiteral("COM"), 1);
        const int32_t Spd = ReadIntegerOr(Reg, QStringLiteral("SPD"), 5);
        const int32_t Prb = ReadIntegerOr(Reg, QStringLiteral("PRB"), 1);
        int32_t Id = ReadIntegerOr(Reg, QStringLiteral("Id"), 0);
        if (Reg.ValueExists(QStringLiteral("Time")))
            BoxTime->setChecked(Reg.ReadInteger(QStringLiteral("Time")) != 0);
        if (Reg.ValueExists(QStringLiteral("Decod")))
            EdDecod->setText(Reg.ReadString(QStringLiteral("Decod")));

        X = PulledOnScreen(X, ScreenWidth, WindowWidth);
        Y = PulledOnScreen(Y, ScreenHeight, WindowHeight);
        // A negative index or one at or beyond Count becomes the last index: a stored COM of 15 or
        // -1 both become 11, which is COM12.
        const auto LastIndexIfBeyond = [](int32_t Stored, int Count) {
            return static_cast<uint32_t>(Stored) >= static_cast<uint32_t>(Count) ? Count - 1 : Stored;
        };
        const int Ids = EdAdress->count();
        // -1 is kept as no selection; any other out-of-range Id becomes the last item, or -1 when
        // the list is empty.
        if (Id < -1 || Id >= Ids) Id = Ids - 1;
        move(X, Y);
        BoxCOM->setItemIndex(LastIndexIfBeyond(Com, PortCount));
        BoxSpeed->setItemIndex(LastIndexIfBeyond(Spd, SpeedCount));
        EdAdress->setItemIndex(Id);
        // The unsigned cast also sends negative values to the default of 1.
        Pribor->setValue(static_cast<uint32_t>(Prb) > 255 ? 1 : Prb);
    } catch (const ERegistryException&) {
        // A value of another type stops the loading; what was applied so far stands.
    }
}

void TForm1::FormClose() {
    // Set before the close is accepted, so Qt deletes the window once it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    WriteIdParFile();
    SaveSettings();
}

// The list replaces the file as a whole, so a failed write leaves the previous file intact.
void TForm1::WriteIdParFile() {
    // An empty list leaves the existing file untouched.
    if (EdAdress->count() == 0) return;
    std::string Text;
    for (int i = 0; i < EdAdress->count(); ++i)
        Text += vcl::ToAnsi(EdAdress->itemText(i)) + "\r\n";
    try {
        atomicfile::WriteFileAtomically(IdParFilePath(), Text);
    } catch (const std::system_error&) {
        // Not written, without a message.
    }
}

// Writes the same value names that LoadSettings reads, with the current window position and item
// indexes.
void TForm1::SaveSettings() {
    try {
        TRegistry Reg;
        if (!Reg.OpenKey(SettingsKey, true)) return;
        Reg.WriteInteger(QStringLiteral("X"), x());
        Reg.WriteInteger(QStringLiteral("Y"), y());
        Reg.WriteInteger(QStringLiteral("COM"), BoxCOM->itemIndex());
        Reg.WriteInteger(QStringLiteral("SPD"), BoxSpeed->itemIndex());
        Reg.WriteInteger(QStringLiteral("PRB"), Pribor->value());
        Reg.WriteInteger(QStringLiteral("Id"), EdAdress->itemIndex());
        Reg.WriteInteger(QStringLiteral("Time"), BoxTime->isChecked() ? 1 : 0);
        Reg.WriteString(QStringLiteral("Decod"), EdDecod->text());
    } catch (const ERegistryException&) {
        // Settings that cannot be written are lost without a message; the program ends regardless.
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (ExchangeRunning()) {
        // Closed while an exchange waits: it ends as by Stop, and the window closes after it.
        closeRequested_ = true;
        MoreCOM::StopFlag = 1;
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

// An index out of range keeps the previous baud rate, while the timeout is set the same at every
// speed.
void TForm1::BoxSpeedChange() {
    const int Index = BoxSpeed->itemIndex();
    if (Index >= 0 && Index < SpeedCount) MoreCOM::BaudRate = Speeds[Index].baud;
    MoreCOM::TimeOut = AnswerTimeLimit;
}

void TForm1::BoxCOMChange() {
    // Item index 0 is COM1; with nothing chosen the index is -1.
    MoreCOM::PortIndex = BoxCOM->itemIndex();
}

void TForm1::EdAdressKeyDown(uint16_t& Key, Qt::KeyboardModifiers Shift) {
    // Only Alt+Shift with key 0x5A (Qt::Key_Z), with exactly those modifiers, removes the typed
    // IdPar from the list and empties the field. Text that matches no item is left alone.
    if (Key != 0x5A || Shift != (Qt::ShiftModifier | Qt::AltModifier)) return;
    const int Found = IndexOfText(EdAdress, EdAdress->text());
    if (Found < 0) return;
    EdAdress->removeItem(Found);
    EdAdress->setItemIndex(-1);
    EdAdress->setText(QString());
}

void TForm1::SLevelMenuClick() {
    // Opens SInfo modally from the buttons' popup menu.
    vcl::ShowModal(*SInfo);
}
