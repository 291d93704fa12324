/*
 * Tests MessageDlg, ShowModal and ExecuteSaveDialog, each of which has a hook setter that stands
 * in for the real dialog and is removed again by passing an empty function. Real dialogs block in
 * their own event loop, so WhenModalShown arms a polling timer before the call; the timer fires
 * inside that loop, inspects the active modal widget and closes it so the call under test can
 * return. Tests that set a hook clear it before their assertions, so a failed ASSERT cannot leave
 * the hook installed for later tests.
 */
#include "vcl/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs check on the modal window once it is shown, from inside its event loop.
void WhenModalShown(std::function<void(QWidget*)> check) {
    // The timer lives on the heap and removes itself with deleteLater after its first successful
    // check. Every 10 ms it looks for a visible modal widget and does nothing until one appears,
    // which is why it can be armed before the blocking call starts.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, check] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        // Stopping before check runs means check runs only once, even if it shows another window
        // or processes events.
        timer->stop();
        timer->deleteLater();
        check(modal);
    });
    timer->start();
}

// One row per message kind: the kind and button passed to MessageDlg, and the caption, icon and
// single button label the box must show.
struct MessageCase {
    vcl::MsgKind kind;
    vcl::MsgButton button;
    QString caption;
    QMessageBox::Icon icon;
    QString buttonText;
};

// gtest uses this to name a failing parameter, here by its caption.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.caption.toStdString();
}

class RealMessageDlg : public testing::TestWithParam<MessageCase> {};

TEST_P(RealMessageDlg, ShowsTheIconCaptionAndSingleButtonOfItsKind) {
    const MessageCase& c = GetParam();
    bool seen = false;
    WhenModalShown([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->windowTitle(), c.caption);
        EXPECT_EQ(box->icon(), c.icon);
        // The text must arrive unchanged, Cyrillic included.
        EXPECT_EQ(box->text(), u"COM-порт не существует"_qs);
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons().first()->text(), c.buttonText);
        // Clicking the only button closes the box, so MessageDlg returns and seen can be checked.
        box->buttons().first()->click();
    });
    vcl::MessageDlg(u"COM-порт не существует"_qs, c.kind, c.button);
    EXPECT_TRUE(seen);
}

// Error and Warning both come with Cancel; Information comes with Ok, which is labelled "OK".
INSTANTIATE_TEST_SUITE_P(Kinds, RealMessageDlg,
                         testing::Values(MessageCase{vcl::MsgKind::Error, vcl::MsgButton::Cancel, "Error",
                                                     QMessageBox::Critical, "Cancel"},
                                         MessageCase{vcl::MsgKind::Warning, vcl::MsgButton::Cancel, "Warning",
                                                     QMessageBox::Warning, "Cancel"},
                                         MessageCase{vcl::MsgKind::Information, vcl::MsgButton::Ok,
                                                     "Information", QMessageBox::Information, "OK"}));

// The window is made active so that MessageDlg parents the box to it. The box is still centred on
// the primary screen's available area rather than on the window at (10,10); a 2-pixel Manhattan
// tolerance allows for rounding.
TEST(RealMessageDlgPlace, BelongsToTheActiveWindowAndStandsInTheMiddleOfTheScreen) {
    QWidget window;
    window.setGeometry(10, 10, 200, 100);
    window.show();
    QApplication::setActiveWindow(&window);
    QWidget* owner = nullptr;
    QPoint centre;
    WhenModalShown([&](QWidget* modal) {
        owner = modal->parentWidget();
        centre = modal->frameGeometry().center();
        static_cast<QDialog*>(modal)->reject();
    });
    vcl::MessageDlg("text", vcl::MsgKind::Information, vcl::MsgButton::Ok);
    EXPECT_EQ(owner, &window);
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2);
}

struct RecordedMessage {
    QString text;
    vcl::MsgKind kind;
    vcl::MsgButton button;
};

TEST(MessageDlgHook, RecordsTheCallInsteadOfShowingAndAnEmptyHookRestoresTheDialog) {
    std::vector<RecordedMessage> calls;
    vcl::SetMessageDlgHook([&](const QString& text, vcl::MsgKind kind, vcl::MsgButton button) {
        calls.push_back({text, kind, button});
    });
    // No button is given here, and the recorded button below is Cancel, the default.
    vcl::MessageDlg("first", vcl::MsgKind::Error);
    vcl::MessageDlg("second", vcl::MsgKind::Information, vcl::MsgButton::Ok);
    vcl::SetMessageDlgHook({});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "first");
    EXPECT_EQ(calls[0].kind, vcl::MsgKind::Error);
    EXPECT_EQ(calls[0].button, vcl::MsgButton::Cancel);
    EXPECT_EQ(calls[1].kind, vcl::MsgKind::Information);
    EXPECT_EQ(calls[1].button, vcl::MsgButton::Ok);

    // With the hook cleared, a real QMessageBox appears and nothing more is recorded.
    bool realShown = false;
    WhenModalShown([&](QWidget* modal) {
        realShown = qobject_cast<QMessageBox*>(modal) != nullptr;
        static_cast<QDialog*>(modal)->reject();
    });
    vcl::MessageDlg("third", vcl::MsgKind::Warning);
    EXPECT_TRUE(realShown);
    EXPECT_EQ(calls.size(), 2u);
}

// The value passed to done is what ShowModal returns, and the dialog is hidden afterwards.
TEST(ShowModal, RunsTheDialogAndReturnsItsResult) {
    QDialog dialog;
    WhenModalShown([&](QWidget* modal) {
        EXPECT_EQ(modal, &dialog);
        dialog.done(7);
    });
    EXPECT_EQ(vcl::ShowModal(dialog), 7);
    EXPECT_FALSE(dialog.isVisible());
}

// No timer is armed here, so the call returns only because the hook takes the place of the real
// run. The hook gets the very dialog object by reference.
TEST(ShowModal, HookGetsTheDialogAndChoosesTheResult) {
    QDialog dialog;
    QDialog* passed = nullptr;
    vcl::SetShowModalHook([&](QDialog& d) {
        passed = &d;
        return int(QDialog::Accepted);
    });
    const int result = vcl::ShowModal(dialog);
    vcl::SetShowModalHook({});
    EXPECT_EQ(passed, &dialog);
    EXPECT_EQ(result, QDialog::Accepted);
}

// The filter holds description|pattern pairs separated by '|'. Two pairs give two file-type
// entries that show only the descriptions.
vcl::SaveDialogSettings ExcelSettings(const QString& folder) {
    vcl::SaveDialogSettings settings;
    settings.defaultExt = "XLS";
    settings.filter = u"Файлы Excel  (*.xls)|*.XLS|Все файлы  (*.*)|*.*"_qs;
    settings.initialDir = folder;
    settings.hideReadOnly = true;
    settings.pathMustExist = true;
    settings.enableSizing = true;
    return settings;
}

TEST(SaveDialog, ShowsTheFilterDescriptionsAndAddsTheDefaultExtension) {
    QTemporaryDir folder;
    WhenModalShown([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->directory().absolutePath(), folder.path());
        // The combo is found by object name among the dialog's own child widgets, so this passes
        // only when the file dialog is drawn by Qt.
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        ASSERT_EQ(types->count(), 2);
        EXPECT_EQ(types->itemText(0), u"Файлы Excel  (*.xls)"_qs);
        EXPECT_EQ(types->itemText(1), u"Все файлы  (*.*)"_qs);
        // A name with no extension comes back as run1.XLS in the chosen folder: defaultExt is
        // appended with its case kept.
        dialog->selectFile("run1");
        static_cast<QDialog*>(dialog)->accept();
    });
    const auto chosen = vcl::ExecuteSaveDialog(ExcelSettings(folder.path()));
    EXPECT_EQ(chosen, folder.filePath("run1.XLS"));
}

TEST(SaveDialog, CancelGivesNothing) {
    QTemporaryDir folder;
    // Rejecting the dialog gives nullopt, not an empty string.
    WhenModalShown([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    EXPECT_EQ(vcl::ExecuteSaveDialog(ExcelSettings(folder.path())), std::nullopt);
}

// With pathMustExist, accepting a name in a missing folder must keep the dialog open and raise
// exactly one Warning through MessageDlg, which the hook records. The test then rejects the
// dialog, so the result is nullopt.
TEST(SaveDialog, RefusesAFolderThatDoesNotExistWhenThePathMustExist) {
    QTemporaryDir folder;
    std::vector<RecordedMessage> warnings;
    vcl::SetMessageDlgHook([&](const QString& text, vcl::MsgKind kind, vcl::MsgButton button) {
        warnings.push_back({text, kind, button});
    });
    bool stayedOpen = false;
    WhenModalShown([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(folder.filePath("missing/run1.XLS"));
        static_cast<QDialog*>(dialog)->accept();
        // Read right after accept, visibility shows whether the accept was refused.
        stayedOpen = dialog->isVisible();
        dialog->reject();
    });
    const auto chosen = vcl::ExecuteSaveDialog(ExcelSettings(folder.path()));
    vcl::SetMessageDlgHook({});
    EXPECT_EQ(chosen, std::nullopt);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].kind, vcl::MsgKind::Warning);
}

// The hook receives the settings exactly as given, including the raw "\\" folder, and its answer
// becomes the result.
TEST(SaveDialog, HookGetsTheSettingsAndChoosesTheName) {
    vcl::SaveDialogSettings seen;
    vcl::SetSaveDialogHook([&](const vcl::SaveDialogSettings& settings) -> std::optional<QString> {
        seen = settings;
        return QString("/tmp/chosen.XLS");
    });
    const auto chosen = vcl::ExecuteSaveDialog(ExcelSettings("\\"));
    vcl::SetSaveDialogHook({});
    EXPECT_EQ(chosen, "/tmp/chosen.XLS");
    EXPECT_EQ(seen.defaultExt, "XLS");
    EXPECT_EQ(seen.initialDir, "\\");
    EXPECT_TRUE(seen.pathMustExist);
}

} // namespace
