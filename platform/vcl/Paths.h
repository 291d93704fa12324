#pragma once

#include <QString>

namespace vcl {

// The running executable's full path and its folder (no trailing slash).
QString ProgramPath();
QString ProgramFolder();

// Tests point the program's path elsewhere (into a temporary folder) so that files kept beside the
// program do not land in the build tree; an empty path restores the real one.
void SetProgramPath(const QString& path);

// A Windows path as the programs hold it, on this system: drive C (and a path rooted without a drive,
// which means the current drive, C) is the user's home folder, backslashes become slashes. A path that
// already starts with "/" is a path of this system and stays as it is; a relative path stays relative.
// Other drive letters and network paths do not exist here: they map to the empty path.
QString MapWindowsPath(const QString& path);

} // namespace vcl
