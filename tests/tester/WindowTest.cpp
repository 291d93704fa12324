// The main window's outline: captions, items, hints, tab order, size and fonts; Enter and the popup menu.

#include "TesterWindow.h"

#include "vcl/ComboBox.h"
#include "vcl/RadioGroup.h"
#include "vcl/SpinEdit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// Each test starts the program and picks port index 0, so that sends reach the simulator.
class Window : public TesterWindowTest {
  protected:
    void SetUp() override {
        StartProgram();
        PickPort(0);
    }
};

TEST_F(Window, CaptionSizeAndFont) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral(" Проверка команд 37 и 38        23.12.03.(21.04.09.)"));
    EXPECT_EQ(form->size(), QSize(471, 251));
    // A minimum equal to the maximum keeps the window from being resized.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(form->font().pixelSize(), 13);
    EXPECT_TRUE(form->EdAdress->font().bold());
    EXPECT_EQ(form->BtnStart->font().pixelSize(), 20);
    EXPECT_TRUE(form->BtnStart->font().bold());
    EXPECT_EQ(form->BtnSHA1->font().pixelSize(), 15);
}

TEST_F(Window, ControlsCaptionsAndItems) {
    EXPECT_EQ(form->BtnStart->text(), QStringLiteral("Отправить"));
    EXPECT_EQ(form->BtnSHA1->text(), QStringLiteral("SHA1"));
    EXPECT_EQ(form->BtnStop->text(), QStringLiteral("Останов."));
    EXPECT_EQ(form->BoxTime->text(), QStringLiteral("Подсчёт времени"));
    EXPECT_EQ(form->SaveLoad->title(), QStringLiteral("  Команда  "));
    EXPECT_EQ(form->SaveLoad->items(),
              (QStringList{QStringLiteral("Чтение (37h)"), QStringLiteral("Запись (38h)")}));
    EXPECT_EQ(form->SaveLoad->itemIndex(), 0);
    EXPECT_EQ(Items(form->EdType),
              (QStringList{QStringLiteral(" REAL  (IEEE754)"), QStringLiteral("  INTEGER"),
                           QStringLiteral("  BYTE"), QStringLiteral("  Текст")}));
    // The speed texts are compared exactly, including their uneven leading spaces.
    const QStringList speeds = {u"   300 бод"_qs,  u"   600 бод"_qs,  u"  1200 бод"_qs,  u"  2400 бод"_qs,
                                u"  4800 бод"_qs,  u"  9600 бод"_qs,  u" 19200 бод"_qs,  u"  28800 бод"_qs,
                                u"  38400 бод"_qs, u"  57600 бод"_qs, u"  115200 бод"_qs};
    EXPECT_EQ(Items(form->BoxSpeed), speeds);
    // Twelve ports, COM1 to COM12. Only the first and last texts are checked.
    ASSERT_EQ(form->BoxCOM->count(), 12);
    EXPECT_EQ(form->BoxCOM->itemText(0), QStringLiteral(" COM1"));
    EXPECT_EQ(form->BoxCOM->itemText(11), QStringLiteral(" COM12"));
    EXPECT_EQ(form->LOtwet->text(), QStringLiteral("  =-)"));
    EXPECT_EQ(form->LZapros->text(), QStringLiteral("  =-)"));
    EXPECT_EQ(form->LValue->text(), QStringLiteral("   ;=)"));
    EXPECT_EQ(form->LabelValue->text(), QStringLiteral("Значение"));
    EXPECT_EQ(form->LabelLen->text(), QStringLiteral("Длина ответа :"));
    EXPECT_EQ(form->LabelTime->text(), QStringLiteral("Время ответа :  "));
    EXPECT_EQ(form->LLen->text(), QString());
    EXPECT_EQ(form->LTime->text(), QString());
    EXPECT_EQ(form->Pribor->text(), QStringLiteral("1"));
    EXPECT_EQ(form->Pribor->maxLength(), 3);
    EXPECT_EQ(form->BoxSpeed->maxVisibleItems(), 12);
    EXPECT_EQ(form->BoxCOM->maxVisibleItems(), 12);
    EXPECT_EQ(form->BoxLevel->maxVisibleItems(), 12);
    // Without access levels only the ordinary send is offered.
    EXPECT_TRUE(form->BoxLevel->isHidden());
    EXPECT_TRUE(form->BtnSHA1->isHidden());
}

// The decoding mask's hint separates its lines with \n\r pairs, and the texts are compared exactly
// as stored.
TEST_F(Window, Hints) {
    const std::pair<QWidget*, QString> hints[] = {
        {form->BoxLevel, u"Уровни доступа"_qs},
        {form->BtnSHA1, u"Отправить с авторизацией по уровню доступа"_qs},
        {form->BoxSpeed, u"Скорость обмена с прибором"_qs},
        {form->BoxCOM, u"Номер порта RS-232 компьютера"_qs},
        {form->Pribor, u"Адрес прибора"_qs},
        {form->EdChislo, u"Значение передаваемого параметра для команды 38"_qs},
        {form->EdAdress, u"Значение поля IdPar (должно быть 6 символов)"_qs},
        {form->EdType, u"Тип передаваемого параметра для команды 38"_qs},
        {form->LOtwet, u"Ответ от прибора"_qs},
        {form->LZapros, u"Запрос к прибору"_qs},
        {form->LValue, u"Значение параметра принятого от прибора"_qs},
        {form->EdDecod,
         u"Маска декодирования ответа\n\r  R - Real IEEE754;\n\r  B - Байт;\n\r  I - Integer(2байта);\n\r"
         u"  W - Word (2байта);\n\r  T - Word (3байта);\n\r  D - DWord(4байта);\n\r  S - символ;\n\r"
         u"  Y - Дата, Время (4байта);\n\r  M - MyReal."_qs},
    };
    for (const auto& [control, hint] : hints)
        EXPECT_EQ(control->toolTip(), hint) << hint.toStdString();
    // These controls carry no hint.
    for (QWidget* none :
         std::initializer_list<QWidget*>{form->BtnStart, form->BtnStop, form->BoxTime, form->SaveLoad})
        EXPECT_EQ(none->toolTip(), QString());
}

TEST_F(Window, TabOrder) {
    // The controls in their expected Tab sequence, static texts included. The filter below removes
    // those that Tab skips.
    const QList<QWidget*> order = {form->BtnStart, form->BoxLevel, form->BtnSHA1,  form->BtnStop,
                                   form->BoxSpeed, form->BoxCOM,   form->Pribor,   form->EdChislo,
                                   form->EdAdress, form->EdType,   form->SaveLoad, form->LOtwet,
                                   form->LZapros,  form->LValue,   form->BoxTime,  form->EdDecod};
    // Static texts take no focus, and Tab passes over them; in the radio group its buttons do.
    auto takesFocus = [](QWidget* control) {
        if (control->focusPolicy() != Qt::NoFocus) return true;
        const auto parts = control->findChildren<QWidget*>();
        return std::any_of(parts.begin(), parts.end(),
                           [](QWidget* part) { return part->focusPolicy() != Qt::NoFocus; });
    };
    QList<QWidget*> stops;
    for (QWidget* control : order)
        if (takesFocus(control)) stops << control;
    // Of the 16 controls, LOtwet and LZapros take no focus. SaveLoad counts through its radio
    // buttons.
    ASSERT_EQ(stops.size(), 14); // all but LOtwet and LZapros
    for (qsizetype i = 1; i < stops.size(); ++i) {
        QWidget* next = NextTabStop(stops[i - 1]);
        // The next stop may be an inner part of the expected control, such as a radio button in
        // SaveLoad, so landing inside it counts.
        EXPECT_TRUE(next == stops[i] || stops[i]->isAncestorOf(next)) << i;
    }
}

// Enter in each of the three inputs and on the send button sends one request each. LValue is
// cleared first, so the text it then shows proves that this send filled it.
TEST_F(Window, EnterRunsTheSendButton) {
    form->EdAdress->setText(QStringLiteral("000100"));
    std::size_t sent = 0;
    for (QWidget* input :
         std::initializer_list<QWidget*>{form->EdChislo, form->EdAdress, form->Pribor, form->BtnStart}) {
        form->LValue->clear();
        input->setFocus();
        QTest::keyClick(input, Qt::Key_Return);
        EXPECT_EQ(sim.requestCount(), ++sent) << input->metaObject()->className();
        EXPECT_EQ(form->LValue->text(), QStringLiteral("    1"));
    }
    // On another button Enter runs that button.
    form->BtnStop->setFocus();
    // Enter on the stop button sends no request.
    QTest::keyClick(form->BtnStop, Qt::Key_Return);
    EXPECT_EQ(sim.requestCount(), sent);
}

// A stop clicked while nothing runs must not cancel the next send. The shown value proves that the
// send completed.
TEST_F(Window, StopWhileIdleDoesNotStopTheNextRun) {
    form->BtnStop->click();
    form->EdAdress->setText(QStringLiteral("000100"));
    form->BtnStart->click();
    EXPECT_EQ(form->LValue->text(), QStringLiteral("    1"));
}

TEST_F(Window, PopupMenuOpensTheAccessLevelDialog) {
    EXPECT_EQ(form->BtnStart->contextMenuPolicy(), Qt::CustomContextMenu);
    ASSERT_EQ(form->PopupInfo->actions().size(), 1);
    EXPECT_EQ(form->SLevelMenu->text(), QStringLiteral("Уровни доступа"));
    QDialog* shown = nullptr;
    // The hook replaces the modal run and returns Accepted without showing anything. It records
    // the dialog so the test can check that it is the fixture's info dialog.
    vcl::SetShowModalHook([&](QDialog& dialog) {
        shown = &dialog;
        return int(QDialog::Accepted);
    });
    form->SLevelMenu->trigger();
    EXPECT_EQ(shown, info.get());
}

// Unchecking the box hides the answer-time label, and checking it shows the label again.
TEST_F(Window, TimeCheckBoxShowsTheAnswerTime) {
    form->BoxTime->setChecked(false);
    EXPECT_TRUE(form->LTime->isHidden());
    form->BoxTime->setChecked(true);
    EXPECT_FALSE(form->LTime->isHidden());
}

} // namespace
