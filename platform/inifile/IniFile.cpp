#include "IniFile.h"

#include "AtomicFile.h"
#include "IniDocument.h"
#include "vcl/NumberRules.h"
#include "vcl/Win1251.h"

#include <QDir>
#include <QFileInfo>
#include <system_error>
#include <unistd.h>

namespace {

// The file as it is on disk now; a missing file is an empty one. Empty when the file cannot be read.
std::optional<inifile::Document> ReadDocument(const QString& path) {
    const atomicfile::FileRead file = atomicfile::ReadWholeFile(path);
    if (file.status == atomicfile::FileRead::Failed) return std::nullopt;
    return inifile::Document(file.bytes);
}

} // namespace

EIniFileException::EIniFileException(const QString& message) : std::runtime_error(message.toStdString()) {}

// A file that cannot be read reads as empty, so every key gives its default.
TIniFile::TIniFile(const QString& path)
    : path_(path),
      document_(std::make_unique<inifile::Document>(ReadDocument(path).value_or(inifile::Document()))) {}

TIniFile::~TIniFile() {
    try {
        UpdateFile();
    } catch (const EIniFileException& e) {
        qWarning("settings file %s not written: %s", qPrintable(path_), e.what());
    }
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    const std::optional<std::string> value = document_->Get(section, key);
    return value ? vcl::FromAnsi(*value) : defaultValue;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    const std::optional<std::string> value = document_->Get(section, key);
    if (!value) return defaultValue;
    return vcl::TextToInt(*value).value_or(defaultValue);
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    CheckWritable();
    const std::string bytes = vcl::ToAnsi(value);
    document_->Set(section, key, bytes);
    pending_.push_back({section, key, bytes});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

// The profile functions refuse to write into a read-only file or folder, and so does the first write
// here, so that a caller stops at the key that cannot be written.
void TIniFile::CheckWritable() {
    if (writableChecked_) return;
    const QFileInfo file(path_);
    const bool writable =
        file.exists() ? !atomicfile::IsReadOnlyFile(path_)
                      : file.dir().exists() &&
                            ::access(QFile::encodeName(file.absolutePath()).constData(), W_OK | X_OK) == 0;
    if (!writable) throw EIniFileException(QStringLiteral("Cannot write to %1").arg(path_));
    writableChecked_ = true;
}

void TIniFile::UpdateFile() {
    if (pending_.empty()) return;
    // Apply the gathered writes to the file as it is now, so that what another program wrote since we
    // read it stays.
    std::optional<inifile::Document> current = ReadDocument(path_);
    if (!current) throw EIniFileException(QStringLiteral("Cannot read %1").arg(path_));
    for (const PendingWrite& write : pending_)
        current->Set(write.section, write.key, write.value);
    if (atomicfile::IsReadOnlyFile(path_))
        throw EIniFileException(QStringLiteral("Cannot write to %1").arg(path_));
    try {
        atomicfile::WriteFileAtomically(path_, current->Text());
    } catch (const std::system_error& e) {
        throw EIniFileException(
            QStringLiteral("Cannot write to %1: %2").arg(path_, QString::fromLocal8Bit(e.what())));
    }
    *document_ = std::move(*current);
    pending_.clear();
}
