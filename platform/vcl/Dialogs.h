#pragma once

#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace vcl {

// The standard message dialog: modal, centred on the screen, the icon and caption of its kind
// ("Error", "Warning", "Information") and one button, "Cancel" unless "OK" is asked for. It belongs to
// the active window, so it stays in front of it. It returns when the user closes it; there is nothing
// to choose, so there is no result.
enum class MsgKind { Error, Warning, Information };
enum class MsgButton { Cancel, Ok };

void MessageDlg(const QString& text, MsgKind kind, MsgButton button = MsgButton::Cancel);
QString CaptionOf(MsgKind kind);

// Tests replace the dialog with a recorder instead of blocking; an empty function restores it.
using MessageDlgHook = std::function<void(const QString& text, MsgKind kind, MsgButton button)>;
void SetMessageDlgHook(MessageDlgHook hook);

// Shows a dialog modally and returns its result (QDialog::Accepted or Rejected, or what done() set).
int ShowModal(QDialog& dialog);

// Tests run the dialog's handlers themselves inside the hook and return the result they choose.
using ShowModalHook = std::function<int(QDialog& dialog)>;
void SetShowModalHook(ShowModalHook hook);

// The window library's file-save dialog, described by its settings.
struct SaveDialogSettings {
    QString defaultExt;           // added, after a ".", when the chosen name has no extension ("XLS")
    QString filter;               // "Description|patterns|Description|patterns", patterns split by ";"
    QString initialDir;           // a Windows path; "\\" is the root of the current drive
    QString fileName;             // the name the dialog starts with; empty for none
    bool overwritePrompt = false; // ask before an existing file is chosen
    bool hideReadOnly = false;    // no "open read-only" check box (ours never has one)
    bool pathMustExist = false;   // the folder of the chosen name must exist
    bool enableSizing = true;     // the user may resize the dialog
};

// Runs the dialog over parent (the active window when none is given); the chosen file's path (with the
// default extension added when the user typed none), or nothing when the user cancelled.
std::optional<QString> ExecuteSaveDialog(const SaveDialogSettings& settings, QWidget* parent = nullptr);

using SaveDialogHook = std::function<std::optional<QString>(const SaveDialogSettings& settings)>;
void SetSaveDialogHook(SaveDialogHook hook);

} // namespace vcl
