#pragma once

#include <QString>

// ${XDG_CONFIG_HOME:-$HOME/.config}/Tarvel, which holds the registry file, the key of Varnel's access
// levels and the port links.
namespace configfolder {

// The folder's path. A relative XDG_CONFIG_HOME is not used, as the base folder rules say.
QString Path();

// Creates `folder` and every folder above it that is missing, each readable by the user alone (0700,
// whatever the umask). Folders that exist keep their mode. False when `folder` is not a folder
// afterwards.
bool MakePrivateFolder(const QString& folder);

} // namespace configfolder
