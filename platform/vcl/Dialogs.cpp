/*
 * Implements the message, modal and save dialogs, each behind a hook held in a function-local
 * static. When a hook is set, the call goes to it and no window is shown. The message box is a
 * QMessageBox centred on the primary screen, with one relabelled button. The save dialog is Qt's
 * widget dialog built from the settings: the window library's filter string becomes Qt filters
 * with case-free patterns, and on accept the chosen folder is checked before the dialog closes.
 */
#include "Dialogs.h"

#include "Paths.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

namespace vcl {
namespace {

// A function-local static exists from first use, so setting a hook works before any dialog has
// been shown.
MessageDlgHook& MessageDlgOverride() {
    static MessageDlgHook hook;
    return hook;
}

ShowModalHook& ShowModalOverride() {
    static ShowModalHook hook;
    return hook;
}

SaveDialogHook& SaveDialogOverride() {
    static SaveDialogHook hook;
    return hook;
}

QMessageBox::Icon IconOf(MsgKind kind) {
    switch (kind) {
    case MsgKind::Error:
        return QMessageBox::Critical;
    case MsgKind::Warning:
        return QMessageBox::Warning;
    case MsgKind::Information:
        return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// The message dialog stands in the middle of the screen, not over the window that raised it.
class CentredMessageBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        // With no primary screen the box stays where Qt placed it.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
};

// Owned by the window in front, so that it stays above it even when that window stays on top.
QWidget* OwnerWindow() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

void ShowMessageBox(const QString& text, MsgKind kind, MsgButton button) {
    const bool ok = button == MsgButton::Ok;
    // The box is built with exactly one standard button, chosen by the caller.
    CentredMessageBox box(IconOf(kind), CaptionOf(kind), text, ok ? QMessageBox::Ok : QMessageBox::Cancel,
                          OwnerWindow());
    // The label is set explicitly so the button reads "OK" or "Cancel" whatever Qt's translation
    // would show.
    box.button(ok ? QMessageBox::Ok : QMessageBox::Cancel)
        ->setText(ok ? QStringLiteral("OK") : QStringLiteral("Cancel"));
    // Application modality blocks every window of the program, not only the owner.
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

// "*.XLS" matches "proba.xls" too, as Windows names match without regard to case.
QString CaseFreePattern(const QString& pattern) {
    // Example: "*.xls" becomes "*.[xX][lL][sS]", a glob that matches either case.
    QString free;
    for (QChar c : pattern) {
        // Characters without case, such as "*" and ".", have equal lower and upper forms and are
        // copied unchanged.
        if (c.toLower() != c.toUpper())
            free += u'[' + QString(c.toLower()) + QString(c.toUpper()) + u']';
        else
            free += c;
    }
    return free;
}

struct NameFilter {
    QString description; // shown as it is, blanks included
    QString qtFilter;    // "Description (*.a *.b)", as Qt reads it
};

// "Description|*.a;*.b|..." of the window library, entry by entry.
QList<NameFilter> NameFilters(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QList<NameFilter> filters;
    // Parts are taken in pairs; an unpaired trailing description, as in "A|*.a|B", yields no
    // filter.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(u';', Qt::SkipEmptyParts))
            patterns << CaseFreePattern(pattern.trimmed());
        // Example: "Excel|*.xls;*.xlt" gives description "Excel" and Qt filter "Excel
        // (*.[xX][lL][sS] *.[xX][lL][tT])".
        filters.append({parts[i], parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')'});
    }
    return filters;
}

class SaveFileDialog : public QFileDialog {
  public:
    SaveFileDialog(QWidget* parent, const SaveDialogSettings& settings)
        : QFileDialog(parent), pathMustExist_(settings.pathMustExist) {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        // Only Qt's own dialog has the fileTypeCombo child that SetNameFilters relabels.
        setOption(QFileDialog::DontUseNativeDialog);
        // The option is negated because Qt names the opposite of overwritePrompt.
        setOption(QFileDialog::DontConfirmOverwrite, !settings.overwritePrompt);
        setOption(QFileDialog::ReadOnly, false);
        setSizeGripEnabled(settings.enableSizing);
        setDefaultSuffix(settings.defaultExt);
        SetNameFilters(NameFilters(settings.filter));
        const QString folder = MapWindowsPath(settings.initialDir);
        // A folder that does not exist is ignored, leaving Qt's default directory.
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) setDirectory(folder);
        if (!settings.fileName.isEmpty()) selectFile(MapWindowsPath(settings.fileName));
    }

    void accept() override {
        const QStringList files = selectedFiles();
        // Only the folder is checked, not the file; an empty selection passes straight to Qt.
        if (pathMustExist_ && !files.isEmpty() && !QFileInfo(files.first()).absoluteDir().exists()) {
            MessageDlg(
                QStringLiteral("The path does not exist:\n%1").arg(QFileInfo(files.first()).absolutePath()),
                MsgKind::Warning, MsgButton::Ok);
            // Returning without calling the base accept keeps the dialog open for another choice.
            return;
        }
        QFileDialog::accept();
    }

  private:
    // Qt folds runs of blanks in the filters it shows, so the descriptions are put back into its
    // file-type list as written; the list only shows them, filtering goes by the filters.
    void SetNameFilters(const QList<NameFilter>& filters) {
        QStringList qtFilters;
        for (const NameFilter& f : filters)
            qtFilters << f.qtFilter;
        // With details hidden, Qt's list shows the descriptions without their patterns.
        setOption(QFileDialog::HideNameFilterDetails);
        setNameFilters(qtFilters);
        // The combo is looked up by Qt's internal object name; if it is not found, Qt's own texts
        // stay.
        if (auto* types = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < types->count() && i < filters.size(); ++i)
                types->setItemText(i, filters[i].description);
        }
    }

    bool pathMustExist_;
};

} // namespace

QString CaptionOf(MsgKind kind) {
    switch (kind) {
    case MsgKind::Error:
        return QStringLiteral("Error");
    case MsgKind::Warning:
        return QStringLiteral("Warning");
    case MsgKind::Information:
        return QStringLiteral("Information");
    }
    return {};
}

void MessageDlg(const QString& text, MsgKind kind, MsgButton button) {
    // An empty std::function is false, so clearing the hook falls back to the real box.
    if (MessageDlgOverride())
        MessageDlgOverride()(text, kind, button);
    else
        ShowMessageBox(text, kind, button);
}

void SetMessageDlgHook(MessageDlgHook hook) {
    MessageDlgOverride() = std::move(hook);
}

int ShowModal(QDialog& dialog) {
    if (ShowModalOverride()) return ShowModalOverride()(dialog);
    return dialog.exec();
}

void SetShowModalHook(ShowModalHook hook) {
    ShowModalOverride() = std::move(hook);
}

std::optional<QString> ExecuteSaveDialog(const SaveDialogSettings& settings, QWidget* parent) {
    // With a hook set, no dialog is built and its answer is returned as it is.
    if (SaveDialogOverride()) return SaveDialogOverride()(settings);
    SaveFileDialog dialog(parent ? parent : OwnerWindow(), settings);
    // Cancelling, or accepting with nothing selected, both yield nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

void SetSaveDialogHook(SaveDialogHook hook) {
    SaveDialogOverride() = std::move(hook);
}

} // namespace vcl
