#pragma once

// The names of temporary files that writers leave beside a file, spelled out for the tests, and files
// planted under them.

#include "WriterIdentity.h"

#include <QFile>
#include <QString>
#include <QStringList>

// <file>.tmp-<host>-<boot>-<pid namespace>-<pid>-<n>
inline QString TemporaryName(const QString& file, const atomicfile::WriterIdentity& writer, int n) {
    return file + QStringLiteral(".tmp-%1-%2-%3-%4-%5")
                      .arg(QString::fromStdString(writer.host), QString::fromStdString(writer.boot),
                           QString::fromStdString(writer.pidNamespace))
                      .arg(writer.pid)
                      .arg(n);
}

// The older form, <file>.tmp-<pid>-<n>.
inline QString OldFormTemporaryName(const QString& file, pid_t pid, int n) {
    return file + QStringLiteral(".tmp-%1-%2").arg(pid).arg(n);
}

// What the zip library names its own temporary of a file.
inline QString LibraryTemporaryName(const QString& temporary) {
    return temporary + QStringLiteral(".Ab3x9Q");
}

// Whether this system gives its boot id and this process's pid namespace to read. Some containers give
// neither, and a save there can prove no writer of this boot gone: it removes only temporary files of the
// old form or of an earlier boot.
inline bool SystemTellsBootAndPidNamespace() {
    const atomicfile::WriterIdentity self = atomicfile::CurrentWriter();
    return self.boot != atomicfile::Unknown && self.pidNamespace != atomicfile::Unknown;
}

// Why a test of a removal that only a known boot and pid namespace prove stops where they are not given.
inline constexpr const char* NothingProvesAWriterGone =
    "this system gives no boot id or pid namespace to read, so nothing proves a writer of this boot gone";

// A file with a part of a save in it; false when it cannot be made.
inline bool PlantTemporary(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("part of a save") > 0;
}

// What earlier lives of `writer`'s process id left of the file when they were killed while saving:
// those of the old form and of this pid namespace (whose number a later one may have again), which a
// save of `writer` removes, and those of another pid namespace of the same host, which it leaves.
struct EarlierLives {
    QStringList removed;
    QStringList kept;
};

inline EarlierLives EarlierLivesOf(const QString& file, const atomicfile::WriterIdentity& writer,
                                   const std::string& otherNamespace) {
    atomicfile::WriterIdentity elsewhere = writer;
    elsewhere.pidNamespace = otherNamespace;
    EarlierLives lives;
    for (int n = 0; n < 4; ++n) {
        lives.removed << OldFormTemporaryName(file, writer.pid, n) << TemporaryName(file, writer, n);
        lives.kept << TemporaryName(file, elsewhere, n);
    }
    lives.removed << LibraryTemporaryName(TemporaryName(file, writer, 0));
    return lives;
}
