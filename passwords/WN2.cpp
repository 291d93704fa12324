/*
 * Holds the main window's behaviour: it builds a fixed-size form, restores and saves its settings
 * in the registry, and runs three operations over the InPort3 transport: the address search,
 * reading the passwords and writing them. The combo handlers keep InPort3::PortName and
 * InPort3::BaudRate in step with the window, while ReplyTimeout and StopFlag are set afresh at the
 * start of each run. Reading and writing share one sequence in RunOnInstrument: open the port,
 * identify the instrument, run the exchanges, close the port, then report. Each password digit
 * keeps its value in the field's Tag, which writes read and reads refill.
 */
#include "WN2.h"

#include "InPort3.h"
#include "registry/Registry.h"
#include "vcl/ComboBox.h"
#include "vcl/Cursor.h"
#include "vcl/Dialogs.h"
#include "vcl/NumberRules.h"
#include "vcl/Screen.h"
#include "vcl/SpinEdit.h"
#include "vcl/Win1251.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <tuple>

// Set by StartUp once the splash has finished and the main window exists; null before that.
TDeskForm* DeskForm = nullptr;

namespace {

const QString SettingsKey = QStringLiteral("\\Software\\Tarvel\\Kordis");

// One line-speed choice; the entries of SpeedItems follow the order of the MenuTecSPD items, so a
// combo index selects an entry.
struct SpeedItem {
    const char16_t* text;
    int32_t baudRate;
    // As a worked number, 0.000004 days is 0.3456 seconds and 0.00001 days is 0.864 seconds.
    double replyTimeLimit; // days
};
// 19200 baud gets the same reply time limit as 9600.
constexpr SpeedItem SpeedItems[] = {
    {u"  300  бод", 300, 0.00001},      {u"  600  бод", 600, 0.000008},   {u"  1200  бод", 1200, 0.000007},
    {u"  2400  бод", 2400, 0.000006},   {u"  4800  бод", 4800, 0.000005}, {u"  9600  бод", 9600, 0.000004},
    {u"  19200  бод", 19200, 0.000004},
};
// The 9600 baud entry, used at start and whenever an index is out of range.
constexpr int DefaultSpeedItem = 5;
constexpr int SpeedItemCount = int(std::size(SpeedItems));

// An index outside the table, such as -1 from a combo with nothing selected, falls back to the
// 9600 baud entry.
const SpeedItem& SpeedOfItem(int item) {
    return SpeedItems[item >= 0 && item < SpeedItemCount ? item : DefaultSpeedItem];
}

constexpr const char* PortItems[] = {"COM1", "COM2", "COM3", "COM4"};
// Index 1 is "COM2", the port used until the settings say otherwise.
constexpr int DefaultPortItem = 1;
constexpr int PortItemCount = int(std::size(PortItems));

// The search asks every address from 0 through this value, and the address field allows 1 through
// it.
constexpr int MaxAddress = 254;
constexpr int DeviceTypeOmk5520Tv = 58;
constexpr int DeviceTypeOmk5520TvA = 66;

bool IsServedDeviceType(int32_t type) {
    return type == DeviceTypeOmk5520Tv || type == DeviceTypeOmk5520TvA;
}

// Results the run handlers set themselves besides the transport's codes.
constexpr int32_t ResultUnknownDevice = 10;
// A refused identify answer is reported with the no-answer text, and a refused password answer
// with the communication-error text, so ShowRunMessage needs no extra cases.
constexpr int32_t ResultIdentifyRejected = InPort3::ResultNoAnswer;
constexpr int32_t ResultPasswordRejected = InPort3::ResultBrokenAnswer;

const QString PortFailureText = QStringLiteral("COM-порт не существует или занят другой программой");

// Codes not listed here, among them ResultPortOpenFailed and ResultPortSetupFailed, fall to the
// port-failure message.
void ShowRunMessage(int32_t result, const QString& notSentText) {
    switch (result) {
    case InPort3::ResultOk:
        return;
    case ResultUnknownDevice:
        vcl::MessageDlg(QStringLiteral("Неизвестный прибор"), vcl::MsgKind::Warning);
        return;
    case InPort3::ResultNoAnswer:
        vcl::MessageDlg(QStringLiteral("Нет подключенного прибора"), vcl::MsgKind::Information);
        return;
    case InPort3::ResultBrokenAnswer:
        vcl::MessageDlg(QStringLiteral("Ошибка связи"), vcl::MsgKind::Error);
        return;
    case InPort3::ResultNotSent:
        vcl::MessageDlg(notSentText, vcl::MsgKind::Error);
        return;
    default:
        vcl::MessageDlg(PortFailureText, vcl::MsgKind::Error);
    }
}

std::string Decimal(int32_t n) {
    return std::to_string(n);
}

} // namespace

// Entry i is the identifier put into the requests for password row i + 1.
const std::array<std::string, 3> TDeskForm::PasswordIds = {"005001", "005002", "005003"};

TDeskForm::TDeskForm(const QStringList& arguments)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      arguments_(arguments) {
    // CreateControls must come first, because FormCreate sets the combos and the row-3 widgets it
    // creates.
    CreateControls();
    FormCreate();
}

double TDeskForm::ReplyTimeLimit(int speedItem) {
    return SpeedOfItem(speedItem).replyTimeLimit;
}

// ---- the window and its controls ----

void TDeskForm::CreateControls() {
    setObjectName(QStringLiteral("DeskForm"));
    setWindowTitle(QStringLiteral(" Программа изменения паролей ОМК5520ТВ"));
    setFixedSize(427, 166);
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setPixelSize(13);
    // The substitutes of that narrow font are wider: condensed, the captions fit their controls.
    formFont.setStretch(QFont::Condensed);
    setFont(formFont);
    QFont boldFont = formFont;
    boldFont.setBold(true);

    const QString hint1 = QStringLiteral("Пароль для доступа к уставкам");
    const QString hint2 = QStringLiteral("Пароль для доступа к конфигурации прибора");
    const QString hint3 = QStringLiteral("Пароль для сброса реле находящихся в зоне гистерезиса");

    BtnSearch = new QPushButton(QStringLiteral("Поиск"), this);
    BtnSearch->setGeometry(336, 8, 85, 25);
    BtnSearch->setToolTip(QStringLiteral("Поиск номеров подключенных приборов"));
    BtnSearch->setDefault(true);

    BtnStop = new QPushButton(QStringLiteral("Останов"), this);
    // The stop button takes the search button's place, and the search shows just one of the two at
    // a time.
    BtnStop->setGeometry(BtnSearch->geometry());
    QFont stopFont = formFont;
    stopFont.setPixelSize(17);
    stopFont.setBold(true);
    BtnStop->setFont(stopFont);
    BtnStop->setDefault(true);
    BtnStop->hide();

    Label2 = CreateRowLabel(1, hint1);
    std::tie(Sym11, Sym12, Sym13, Sym14) = CreateDigitRow(1, hint1);
    Label3 = CreateRowLabel(2, hint2);
    std::tie(Sym21, Sym22, Sym23, Sym24) = CreateDigitRow(2, hint2);
    Label4 = CreateRowLabel(3, hint3);
    std::tie(Sym31, Sym32, Sym33, Sym34) = CreateDigitRow(3, hint3);
    // Row 3 stays hidden here; FormCreate shows it only for the "/S" argument.
    Label4->hide();
    for (DigitEdit* digit : Row(3))
        digit->hide();

    Label1 = new QLabel(QStringLiteral("Номера  подкл.  приборов"), this);
    Label1->setGeometry(144, 4, 88, 34);
    Label1->setWordWrap(true);
    MenuPribor = new vcl::ComboBox(vcl::ComboBox::Style::DropDownList, this);
    MenuPribor->setGeometry(234, 10, 96, 21);
    MenuPribor->setMaxVisibleItems(10);

    Pribor = new vcl::SpinEdit(this);
    Pribor->setGeometry(234, 42, 96, 22);
    Pribor->setMinValue(1);
    Pribor->setMaxValue(MaxAddress);
    Pribor->setMaxLength(5);
    Pribor->setValue(1);
    Pribor->setFont(boldFont);
    Pribor->setToolTip(QStringLiteral("Сетевой адрес  прибора (Параметр \"Addr\")"));

    MenuTecSPD = new vcl::ComboBox(vcl::ComboBox::Style::DropDownList, this);
    MenuTecSPD->setGeometry(234, 74, 96, 21);
    for (const SpeedItem& item : SpeedItems)
        MenuTecSPD->addItem(QString::fromUtf16(item.text));
    // With click focus only, Tab skips the combo boxes.
    MenuTecSPD->setFocusPolicy(Qt::ClickFocus);
    MenuTecSPD->setToolTip(QStringLiteral("Текущая  скорость  обмена (Параметр \"SPD\")"));

    MenuCOM = new vcl::ComboBox(vcl::ComboBox::Style::DropDownList, this);
    MenuCOM->setGeometry(234, 106, 96, 21);
    for (const char* port : PortItems)
        MenuCOM->addItem(QStringLiteral("   ") + QLatin1String(port));
    MenuCOM->setFocusPolicy(Qt::ClickFocus);
    MenuCOM->setFont(boldFont);
    MenuCOM->setToolTip(QStringLiteral("COM-порт компьютера к которому подключен прибор"));

    BtnRead = new QPushButton(QStringLiteral("Считать"), this);
    BtnRead->setGeometry(336, 42, 85, 25);
    BtnRead->setToolTip(QStringLiteral("Считать пароли из прибора"));

    BtnReplace = new QPushButton(QStringLiteral("Установить"), this);
    BtnReplace->setGeometry(336, 74, 85, 25);
    BtnReplace->setToolTip(QStringLiteral("Записать пароли в прибор"));

    Stepper = new QProgressBar(this);
    Stepper->setGeometry(13, 142, 401, 17);
    Stepper->setRange(0, 100);
    Stepper->setValue(0);
    Stepper->setFormat(QStringLiteral("%p%"));
    Stepper->setAlignment(Qt::AlignCenter);
    Stepper->setFont(boldFont);
    Stepper->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid gray; background: white; }"
                                          "QProgressBar::chunk { background: navy; }"));
    Stepper->hide();

    setTabOrder(BtnSearch, BtnRead);
    setTabOrder(BtnRead, BtnReplace);

    connect(BtnSearch, &QPushButton::clicked, this, &TDeskForm::BtnSearchClick);
    connect(BtnStop, &QPushButton::clicked, this, &TDeskForm::BtnStopClick);
    connect(BtnRead, &QPushButton::clicked, this, &TDeskForm::BtnReadClick);
    connect(BtnReplace, &QPushButton::clicked, this, &TDeskForm::BtnReplaceClick);
    connect(MenuPribor, &vcl::ComboBox::changed, this, &TDeskForm::MenuPriborChange);
    connect(MenuTecSPD, &vcl::ComboBox::changed, this, &TDeskForm::MenuTecSPDChange);
    connect(MenuCOM, &vcl::ComboBox::changed, this, &TDeskForm::MenuCOMChange);
}

// "Пароль1" .. "Пароль3" at the left of their rows.
QLabel* TDeskForm::CreateRowLabel(int row, const QString& hint) {
    auto* label = new QLabel(QStringLiteral("Пароль%1").arg(row), this);
    // Rows are 32 pixels apart, so the label of row 2 sits at y = 44 and that of row 3 at y = 76.
    label->setGeometry(8, 12 + (row - 1) * 32, 52, 16);
    label->setToolTip(hint);
    return label;
}

// The four digits of a row, most significant first.
std::tuple<DigitEdit*, DigitEdit*, DigitEdit*, DigitEdit*> TDeskForm::CreateDigitRow(int row,
                                                                                     const QString& hint) {
    return {CreateDigit(row, 1, hint), CreateDigit(row, 2, hint), CreateDigit(row, 3, hint),
            CreateDigit(row, 4, hint)};
}

DigitEdit* TDeskForm::CreateDigit(int row, int column, const QString& hint) {
    auto* digit = new DigitEdit(this);
    digit->setObjectName(QStringLiteral("Sym%1%2").arg(row).arg(column));
    // The columns are 20 pixels apart, so in row 3 the fourth digit sits at x = 122, y = 72.
    digit->setGeometry(62 + (column - 1) * 20, 8 + (row - 1) * 32, 18, 23);
    digit->setMaxLength(1);
    digit->setAlignment(Qt::AlignCenter);
    QFont digitFont(QStringLiteral("Courier New"));
    digitFont.setPixelSize(13);
    digitFont.setBold(true);
    digit->setFont(digitFont);
    // As in the window library, the selected digit shows as selected only while the field has focus.
    digit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid black; background: white; }"
                                        "QLineEdit:!focus { selection-background-color: white; "
                                        "selection-color: black; }"));
    digit->setToolTip(hint);
    // The text "0" matches the initial Tag of 0.
    digit->setText(QStringLiteral("0"));
    // Each of the three events normalizes the text from Tag and selects it, so the next key typed
    // replaces the digit.
    connect(digit, &vcl::Edit::changed, this, [this, digit] { Sym11Change(digit); });
    connect(digit, &vcl::Edit::clicked, this, [this, digit] { Sym11Change(digit); });
    connect(digit, &vcl::Edit::doubleClicked, this, [this, digit] { Sym11Change(digit); });
    return digit;
}

// Any row number other than 1 or 2 yields row 3.
std::array<DigitEdit*, 4> TDeskForm::Row(int row) const {
    switch (row) {
    case 1:
        return {Sym11, Sym12, Sym13, Sym14};
    case 2:
        return {Sym21, Sym22, Sym23, Sym24};
    default:
        return {Sym31, Sym32, Sym33, Sym34};
    }
}

// Enter presses whichever of the two default buttons is showing.
void TDeskForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QPushButton* shown = BtnStop->isVisible() ? BtnStop : BtnSearch;
        // If the shown button is disabled, Enter does nothing, and it is not passed on to QWidget.
        if (shown->isVisible() && shown->isEnabled()) shown->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- start-up, close and the line lists ----

void TDeskForm::FormCreate() {
    // Element 0 is the program path, so element 1 is the first real argument.
    Password3Enabled = arguments_.size() >= 2 && (arguments_[1] == "/S" || arguments_[1] == "/s");
    Label4->setVisible(Password3Enabled);
    for (DigitEdit* digit : Row(3))
        digit->setVisible(Password3Enabled);

    // These defaults stay in force for every setting the registry lacks or holds out of range.
    InPort3::PortName = PortItems[DefaultPortItem];
    MenuCOM->setItemIndex(DefaultPortItem);
    MenuPribor->setItemIndex(0);
    MenuTecSPD->setItemIndex(DefaultSpeedItem);
    InPort3::BaudRate = SpeedItems[DefaultSpeedItem].baudRate;
    LoadSettings();
}

void TDeskForm::LoadSettings() {
    try {
        TRegistry registry;
        if (!registry.OpenKey(SettingsKey, true)) return;
        if (registry.ValueExists("NumPribor")) {
            const int32_t address = registry.ReadInteger("NumPribor");
            // A stored address outside 0..254 is ignored.
            if (address >= 0 && address <= MaxAddress) Pribor->setValue(address);
        }
        if (registry.ValueExists("Speed")) {
            const int32_t item = registry.ReadInteger("Speed");
            if (item >= 0 && item < SpeedItemCount) MenuTecSPD->setItemIndex(item);
        }
        // Called whether or not Speed was stored, so BaudRate always follows the combo's current
        // item.
        MenuTecSPDChange();
        if (registry.ValueExists("Com")) {
            const int32_t item = registry.ReadInteger("Com");
            if (item >= 0 && item < PortItemCount) MenuCOM->setItemIndex(item);
        }
        MenuCOMChange();
        if (registry.ValueExists("X") && registry.ValueExists("Y")) {
            int x = registry.ReadInteger("X");
            int y = registry.ReadInteger("Y");
            // Pulled onto the desktop that holds all monitors, the lower bound first, so a window
            // larger than the desktop ends at its right or bottom edge.
            const QRect desktop = vcl::DesktopRect();
            // For example, with a desktop 1920 wide starting at 0 and a frame 435 wide, a stored x
            // of 1800 is pulled back to 1485.
            const QSize outer = frameGeometry().size();
            if (x < desktop.left()) x = desktop.left();
            if (x > desktop.left() + desktop.width() - outer.width())
                x = desktop.left() + desktop.width() - outer.width();
            if (y < desktop.top()) y = desktop.top();
            if (y > desktop.top() + desktop.height() - outer.height())
                y = desktop.top() + desktop.height() - outer.height();
            move(x, y);
        }
        registry.CloseKey();
    } catch (const ERegistryException&) {
        // Settings that cannot be read keep their defaults.
    }
}

// The settings are saved before the close is accepted.
void TDeskForm::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TDeskForm::FormClose() {
    SaveSettings();
}

void TDeskForm::SaveSettings() {
    try {
        TRegistry registry;
        if (!registry.OpenKey(SettingsKey, true)) return;
        // AddressFromPribor may reset a bad address field to 1, and that 1 is what gets saved.
        registry.WriteInteger("NumPribor", AddressFromPribor());
        registry.WriteInteger("Speed", MenuTecSPD->itemIndex());
        registry.WriteInteger("Com", MenuCOM->itemIndex());
        registry.WriteInteger("X", x());
        registry.WriteInteger("Y", y());
        registry.CloseKey();
    } catch (const ERegistryException&) {
        // A failure to save is not reported; the window closes all the same.
    }
}

void TDeskForm::MenuTecSPDChange() {
    InPort3::BaudRate = SpeedOfItem(MenuTecSPD->itemIndex()).baudRate;
}

void TDeskForm::MenuCOMChange() {
    const int item = MenuCOM->itemIndex();
    // An out-of-range index selects COM2, as SpeedOfItem does for speeds.
    InPort3::PortName = PortItems[item >= 0 && item < PortItemCount ? item : DefaultPortItem];
}

// The address in the address field; a text that is no integer or no address puts 1 there.
int32_t TDeskForm::AddressFromPribor() {
    const auto number = vcl::TextToInt(vcl::ToAnsi(Pribor->text()));
    // An empty or non-numeric text gives no value, and so it also leads to 1.
    if (number && *number >= 0 && *number <= MaxAddress) return *number;
    Pribor->setValue(1);
    return 1;
}

// ---- reading and writing the passwords ----

void TDeskForm::BtnReadClick() {
    RunOnInstrument(&TDeskForm::ReadPasswords, QStringLiteral("Невозможно загрузить параметры"));
}

void TDeskForm::BtnReplaceClick() {
    RunOnInstrument(&TDeskForm::WritePasswords, QStringLiteral("Невозможно исправить параметры"));
}

// The steps that reading and writing share: open, identify the instrument, run the exchanges,
// close, then the message for the result.
void TDeskForm::RunOnInstrument(Exchanges exchanges, const QString& notSentText) {
    // The reply limit comes from the speed item shown at the moment of the click.
    InPort3::ReplyTimeout = ReplyTimeLimit(MenuTecSPD->itemIndex());
    InPort3::StopFlag = 0;
    int32_t result = InPort3::OpenPortByName(InPort3::PortName);
    if (result == InPort3::ResultOk) {
        // The buttons are disabled only once the port has opened; the later re-enable runs on
        // every path.
        SetRunButtonsEnabled(false);
        vcl::SetScreenCursor(vcl::ScreenCursor::HourGlass);
        const int32_t address = AddressFromPribor();
        result = Identify(address);
        if (result == InPort3::ResultOk) result = (this->*exchanges)(address);
        // The handle is closed only when the open succeeded, whatever the exchanges returned.
        CloseHandle(InPort3::PortHandle);
    }
    // On a failed open the result is 5 or 6, which ShowRunMessage reports with the port-failure
    // text.
    ShowRunMessage(result, notSentText);
    SetRunButtonsEnabled(true);
    Stepper->hide();
    vcl::SetScreenCursor(vcl::ScreenCursor::Arrow);
}

int32_t TDeskForm::Identify(int32_t address) {
    // For address 7 the request is ":7;0;", and Transact adds the CRC. The answer's value is the
    // device type, which must be one of the two served types.
    std::string text = ":" + Decimal(address) + ";0;";
    const int32_t result = InPort3::Transact(text);
    if (result != InPort3::ResultOk) return result;
    int32_t deviceType = 0;
    if (!InPort3::ParseByteAnswer(text, address, deviceType)) return ResultIdentifyRejected;
    if (!IsServedDeviceType(deviceType)) return ResultUnknownDevice;
    return InPort3::ResultOk;
}

int32_t TDeskForm::ReadPasswords(int32_t address) {
    Stepper->show();
    for (int i = 0; i < PasswordCount(); ++i) {
        // Progress shows 0, 33 and 66 percent before each exchange and is hidden before it reaches
        // 100.
        Stepper->setValue(i * 100 / 3);
        Stepper->repaint();
        std::string text = ":" + Decimal(address) + ";37;" + PasswordIds[i] + ";";
        const int32_t result = InPort3::Transact(text);
        if (result != InPort3::ResultOk) return result;
        int32_t word = 0;
        if (!InPort3::ParseWordAnswer(text, address, word)) return ResultPasswordRejected;
        // Only the low 16 bits of the parsed value are kept.
        PasswordValues[i] = uint16_t(word);
    }
    // The digits are refreshed only after every read has succeeded. A failure part way through
    // leaves the display as it was, although PasswordValues already holds the values read so far.
    ShowPasswordsInDigits();
    return InPort3::ResultOk;
}

int32_t TDeskForm::WritePasswords(int32_t address) {
    Stepper->setValue(0);
    Stepper->show();
    repaint();
    // All three rows are read into PasswordValues even when row 3 is hidden; only PasswordCount of
    // them are sent.
    for (int row = 1; row <= 3; ++row)
        PasswordValues[row - 1] = PasswordOfRow(row);
    for (int i = 0; i < PasswordCount(); ++i) {
        Stepper->setValue(i * 100 / 3);
        Stepper->repaint();
        std::string low, high;
        InPort3::ByteToHex(uint8_t(PasswordValues[i] & 0xFF), low);
        InPort3::ByteToHex(uint8_t(PasswordValues[i] >> 8), high);
        // The value field carries the low byte's hex text before the high byte's.
        std::string text = ":" + Decimal(address) + ";38;" + PasswordIds[i] + ";" + low + high + ";";
        const int32_t result = InPort3::Transact(text);
        if (result != InPort3::ResultOk) return result;
        int32_t value = 0;
        // The write counts as accepted only when the answer parses and its value field reads
        // exactly "$0".
        if (!InPort3::ParseByteAnswer(text, address, value) || text != "$0") return ResultPasswordRejected;
    }
    return InPort3::ResultOk;
}

void TDeskForm::SetRunButtonsEnabled(bool enabled) {
    BtnSearch->setEnabled(enabled);
    BtnReplace->setEnabled(enabled);
    BtnRead->setEnabled(enabled);
}

// Each row from its password, least significant digit first; the Tag before the text, so the
// change raised by the text finds the two in agreement.
void TDeskForm::ShowPasswordsInDigits() {
    for (int row = 1; row <= 3; ++row) {
        const uint16_t value = PasswordValues[row - 1];
        const std::array<DigitEdit*, 4> digits = Row(row);
        for (int column = 4; column >= 1; --column) {
            DigitEdit* digit = digits[column - 1];
            // Column 1 takes bits 12 to 15 and column 4 bits 0 to 3. For example, 0x1A2F gives the
            // Tags 1, 10, 2 and 15.
            digit->Tag = (value >> (4 * (4 - column))) & 15;
            std::string shape;
            InPort3::NibbleToHexDigit(digit->Tag, shape);
            digit->setText(QString::fromStdString(shape));
        }
    }
}

uint16_t TDeskForm::PasswordOfRow(int row) const {
    const std::array<DigitEdit*, 4> digits = Row(row);
    // The reverse of ShowPasswordsInDigits. Tags 1, 10, 2 and 15 give 4096 + 2560 + 32 + 15 =
    // 6703, which is 0x1A2F.
    return uint16_t(digits[0]->Tag * 4096 + digits[1]->Tag * 256 + digits[2]->Tag * 16 + digits[3]->Tag);
}

void TDeskForm::Sym11Change(DigitEdit* Sender) {
    const std::string text = vcl::ToAnsi(Sender->text());
    // An empty text keeps the old Tag, and the current Tag is passed as HexCharToNibble's Default
    // argument.
    if (!text.empty()) Sender->Tag = InPort3::HexCharToNibble(text, Sender->Tag);
    std::string shape;
    InPort3::NibbleToHexDigit(Sender->Tag, shape);
    Sender->setText(QString::fromStdString(shape));
    Sender->selectAll();
}

// ---- the search ----

void TDeskForm::BtnSearchClick() {
    // This is the same per-run set-up as in RunOnInstrument.
    InPort3::ReplyTimeout = ReplyTimeLimit(MenuTecSPD->itemIndex());
    InPort3::StopFlag = 0;
    if (InPort3::OpenPortByName(InPort3::PortName) != InPort3::ResultOk) {
        vcl::MessageDlg(PortFailureText, vcl::MsgKind::Error);
    } else {
        BtnSearch->hide();
        BtnStop->show();
        BtnReplace->setEnabled(false);
        BtnRead->setEnabled(false);
        Stepper->show();
        // The list is emptied before the walk, so it ends holding only the addresses found in this
        // search.
        MenuPribor->clear();
        for (int32_t n = 0; n <= MaxAddress; ++n) {
            // Integer division gives 0 percent for n = 0 (-100/253 truncates to 0) and 100 percent
            // for n = 254.
            Stepper->setValue((n - 1) * 100 / (MaxAddress - 1));
            repaint();
            std::string text = ":" + Decimal(n) + ";0;";
            // The result code is ignored. A silent or broken address simply leaves text that fails
            // the checks below.
            InPort3::Transact(text);
            // StopFlag is tested before parsing, so the exchange that was running when Stop was
            // pressed adds nothing.
            if (InPort3::StopFlag != 0) break;
            int32_t deviceType = 0;
            // An answer of three characters or fewer is skipped without parsing.
            if (text.size() > 3 && InPort3::ParseByteAnswer(text, n, deviceType) &&
                IsServedDeviceType(deviceType)) {
                MenuPribor->addItem(QString::number(n));
                // The first address found stays selected as more are added.
                MenuPribor->setItemIndex(0);
            }
        }
        CloseHandle(InPort3::PortHandle);
    }
    // The buttons, progress bar and cursor are restored whether or not the port opened.
    BtnStop->hide();
    BtnSearch->show();
    BtnReplace->setEnabled(true);
    BtnRead->setEnabled(true);
    Stepper->hide();
    MenuPribor->setItemIndex(0);
    vcl::SetScreenCursor(vcl::ScreenCursor::Arrow);
}

void TDeskForm::BtnStopClick() {
    // Takes effect when the search loop next tests StopFlag after an exchange.
    InPort3::StopFlag = 1;
}

void TDeskForm::MenuPriborChange() {
    // With an empty list nothing is copied into the address field.
    if (MenuPribor->count() > 0) {
        const auto number = vcl::TextToInt(vcl::ToAnsi(MenuPribor->currentText()));
        // An item text that is not a number leaves the address field unchanged.
        if (number) Pribor->setValue(*number);
    }
}
