#pragma once

#include <QString>
#include <QTemporaryDir>

// Points XDG_CONFIG_HOME (and HOME) at a fresh empty folder for the lifetime of
// the object and restores the previous values afterwards, so a test sees no
// registry, port links or settings but its own.
class TempConfigHome {
  public:
    TempConfigHome();
    ~TempConfigHome();
    TempConfigHome(const TempConfigHome&) = delete;
    TempConfigHome& operator=(const TempConfigHome&) = delete;

    QString path() const { return dir_.path(); }
    // A file path inside the folder.
    QString file(const QString& relative) const { return dir_.filePath(relative); }

  private:
    QTemporaryDir dir_;
    QByteArray oldConfig_, oldHome_;
    bool hadConfig_, hadHome_;
};
