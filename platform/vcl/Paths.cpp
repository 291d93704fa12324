#include "Paths.h"

#include <QDir>
#include <QFileInfo>

namespace vcl {
namespace {

QString& ProgramPathOverride() {
    static QString path;
    return path;
}

bool StartsWithDrive(const QString& path) {
    return path.size() >= 2 && path[0].isLetter() && path[1] == ':';
}

} // namespace

QString ProgramPath() {
    if (!ProgramPathOverride().isEmpty()) return ProgramPathOverride();
    // The kernel's link names the executable even before (or without) a QCoreApplication.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString ProgramFolder() {
    return QFileInfo(ProgramPath()).absolutePath();
}

void SetProgramPath(const QString& path) {
    ProgramPathOverride() = path;
}

QString MapWindowsPath(const QString& path) {
    if (path.startsWith(u'/')) return path;
    QString rest = QString(path).replace(u'\\', u'/');
    if (rest.startsWith(QStringLiteral("//"))) return {};
    const bool onDrive = StartsWithDrive(rest);
    if (onDrive && rest[0].toUpper() != u'C') return {};
    if (!onDrive && !rest.startsWith(u'/')) return rest;
    // On drive C, rooted or not: the home folder stands for the drive's root and its current folder.
    if (onDrive) rest.remove(0, 2);
    while (rest.startsWith(u'/'))
        rest.remove(0, 1);
    return rest.isEmpty() ? QDir::homePath() : QDir::homePath() + u'/' + rest;
}

} // namespace vcl
