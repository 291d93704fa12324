#pragma once

// The three ways a file is saved, each of which first removes what killed writers left of it.

#include "AtomicFile.h"

#include <QFile>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

struct Writer {
    const char* name;
    std::function<void(const QString&)> save; // writes "new"
    bool replaces;                            // else it leaves a file that stands at the path
};

inline const Writer Writers[] = {
    {"replace", [](const QString& path) { atomicfile::WriteFileAtomically(path, "new"); }, true},
    {"replace_by_name",
     [](const QString& path) {
         atomicfile::ReplaceFileAtomically(path, [](const std::string& temporary) {
             QFile file(QString::fromStdString(temporary));
             if (!file.open(QIODevice::WriteOnly) || file.write("new") != 3)
                 throw std::runtime_error("cannot write " + temporary);
         });
     },
     true},
    {"create", [](const QString& path) { atomicfile::CreateFileAtomically(path, "new", 0600); }, false},
};

inline std::string WriterName(const Writer& writer) {
    return writer.name;
}

inline std::ostream& operator<<(std::ostream& out, const Writer& writer) {
    return out << writer.name;
}
