#pragma once

#include <QString>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// An INI settings file with the Windows profile functions' rules: section and key names compare without
// regard to case, blanks around names and values do not count, a value in matching quotes is read
// without them; every other line (comments, blank lines, unknown text) is kept as it is; a new key goes
// to the end of its section, a new section to the end of the file. The file is single-byte text
// (Windows-1251); its line ends are kept, and a new file gets CR LF.
//
// Writes are gathered in the object and reach the disk once, atomically (temporary file, sync, rename),
// on UpdateFile() or when the object is destroyed; reads see the gathered writes at once. Just before
// the file is written it is read again and the gathered writes are applied to what it holds then, so a
// change another program made in between is kept.

// Raised when the file cannot be written: by the first write into a read-only file or folder, and by
// UpdateFile() when writing the file fails.
class EIniFileException : public std::runtime_error {
  public:
    explicit EIniFileException(const QString& message);
};

namespace inifile {
class Document;
}

class TIniFile {
  public:
    // Reads the file when it exists; a missing file reads as empty and is created by the first write.
    explicit TIniFile(const QString& path);
    // Writes what was gathered; a failure here is swallowed (a destructor cannot report it). Call
    // UpdateFile() first where the failure matters.
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    QString FileName() const { return path_; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // The value read by the integer rule; a missing key, or a value that is no integer, gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // Throws EIniFileException when the file or its folder is read-only.
    void WriteString(const QString& section, const QString& key, const QString& value);
    // Written in decimal.
    void WriteInteger(const QString& section, const QString& key, int value);

    // Writes the gathered changes now; throws EIniFileException when that fails (the changes stay
    // gathered). Does nothing when nothing was written.
    void UpdateFile();

  private:
    struct PendingWrite {
        QString section, key;
        std::string value; // Windows-1251
    };
    void CheckWritable();

    QString path_;
    std::unique_ptr<inifile::Document> document_;
    std::vector<PendingWrite> pending_;
    bool writableChecked_ = false;
};
