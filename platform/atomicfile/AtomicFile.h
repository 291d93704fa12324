#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Whole-file reads and crash-safe replacement of a file, for the settings stores.
namespace atomicfile {

struct FileRead {
    enum Status { Ok, Missing, Failed };
    Status status = Missing;
    std::string bytes; // the content when Ok
    int error = 0;     // errno when Failed
};

// Reads the whole file. A path that names a folder or another non-regular file is Failed (EISDIR or
// EINVAL), as is any error but "no such file".
FileRead ReadWholeFile(const QString& path);

// Every write below goes through a temporary file in the file's folder, created exclusively and no more
// open than the file it replaces, named <file>.tmp-<host>-<boot>-<pid namespace>-<process id>-<counter>
// (Temporaries.h), so that no other writer, nor an earlier life of the same process id, holds the same
// name. It first removes the temporary files of the same file that writers proven gone (killed in the
// middle of a write) left behind; see RemoveStaleTemporaries.

// Replaces the file's content: writes a temporary file in the same folder, syncs it, renames it over
// the file and syncs the folder, so a reader or a crash sees either the old content or the new one,
// never a part. The new file gets `mode` when given, else the mode of the file it replaces, else the
// default for new files (0666 less the umask). Throws std::system_error on failure; the old file is
// then untouched and the temporary file removed.
void WriteFileAtomically(const QString& path, std::string_view bytes, std::optional<mode_t> mode = {});

// Creates the file with `bytes` and exactly `mode` when nothing stands at its path: the file then
// either does not exist or holds all the bytes. False, and nothing changed, when something already
// stands there (a file made meanwhile by another program wins). Throws std::system_error on failure.
bool CreateFileAtomically(const QString& path, std::string_view bytes, mode_t mode);

// The same replacement for a file that another library writes by name: `writeTemporary` writes the
// temporary file whose path it is given (in the target's folder), then it is synced and renamed over the
// target. The file stands there already, empty and no more open than the target, so that a writer that
// opens it by name and keeps its mode never makes it readable by more users. A failure of the writer or
// of the replacement leaves the target untouched, removes the temporary file and passes the exception on.
void ReplaceFileAtomically(const QString& path, const std::function<void(const std::string&)>& writeTemporary,
                           std::optional<mode_t> mode = {});

// Removes the temporary files of the file that are this user's and whose writers cannot be running: of
// this host, and of an earlier boot, or of this boot and pid namespace with a process id that no process
// holds or that is this process's own but not of a write it does now. What cannot be proven gone stays:
// another host's, another pid namespace's, a running writer's. The names of the older form
// <file>.tmp-<process id>-<counter> go when no process holds the id, or it is this process's, and with
// each name the temporaries that a library rewriting such a file by name made of it (<temporary>.XXXXXX,
// as mkstemp names them). A temporary that is another name of a file (a hard link) goes as well; the file
// keeps its other names.
void RemoveStaleTemporaries(const QString& path);

// The Windows read-only test: true when the file exists and may not be written, by the access check or
// because none of its write permission bits is set (which stops even a process that passes every access
// check, as the read-only attribute does on Windows).
bool IsReadOnlyFile(const QString& path);

} // namespace atomicfile
