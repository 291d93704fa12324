#pragma once

// The content that the save loop writes as version k of each store: large enough that a save takes a
// while, and every part of it names k, so that a file mixing two versions or cut short shows.

#include <QString>
#include <QStringList>

inline constexpr int VersionLineCount = 3000;

// The lines of version k: "k:0", "k:1", ...
inline QStringList VersionLines(int k) {
    QStringList lines;
    for (int j = 0; j < VersionLineCount; ++j)
        lines << QStringLiteral("%1:%2").arg(k).arg(j);
    return lines;
}

// The same as one text, for a single registry or INI value.
inline QString VersionText(int k) {
    return VersionLines(k).join(u';');
}

// The version that a text of VersionText names, or -1.
inline int VersionOfText(const QString& text) {
    bool ok = false;
    const int k = text.section(u':', 0, 0).toInt(&ok);
    return ok && k >= 0 && text == VersionText(k) ? k : -1;
}
