#include "ConfigFolder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace configfolder {
namespace {

constexpr mode_t PrivateMode = S_IRWXU;

bool IsFolder(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

QString Path() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Tarvel");
}

bool MakePrivateFolder(const QString& folder) {
    const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
    const QByteArray target = QFile::encodeName(absolute);
    if (IsFolder(target)) return true;
    // From the top down, so that each folder made is made inside one that exists.
    for (qsizetype slash = absolute.indexOf(u'/', 1);; slash = absolute.indexOf(u'/', slash + 1)) {
        const QByteArray path = QFile::encodeName(slash < 0 ? absolute : absolute.left(slash));
        if (::mkdir(path.constData(), PrivateMode) == 0) {
            // The umask may have narrowed the mode; a folder of ours gets exactly the private one.
            if (::chmod(path.constData(), PrivateMode) != 0) return false;
        } else if (errno != EEXIST) {
            return false;
        }
        if (slash < 0) break;
    }
    return IsFolder(target);
}

} // namespace configfolder
