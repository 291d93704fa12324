#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <stdexcept>

// HKEY_CURRENT_USER, shaped like the window library's registry class. The whole hive lives in one file,
// ${XDG_CONFIG_HOME:-$HOME/.config}/Tarvel/registry.reg, in the text form of a Windows registry export
// (see RegText.h). Every write goes to the file at once, atomically and under a lock, so two programs
// writing at the same time lose nothing and a crash leaves the previous file whole. Reads see the file
// as it is now: another program's writes show at the next read.
//
// To stand for a key that cannot be opened, put a folder where registry.reg belongs; to stand for a
// registry that reads but refuses writes, put a folder where registry.reg.lock belongs.
//
// The root is always HKEY_CURRENT_USER. Key and value names are compared without regard to case, as on
// Windows; a name keeps the spelling it was created with.

// Raised by reads of a missing value or of a value of another type, by a binary read into a buffer
// smaller than the value, by any operation that needs an open key when none is open, and by a write
// that cannot reach the file.
class ERegistryException : public std::runtime_error {
  public:
    explicit ERegistryException(const QString& message);
};

// The value types as the window library reports them. Types other than the four named ones (for
// example REG_MULTI_SZ or REG_QWORD kept in the file) are rdUnknown; they are read as binary data.
enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

namespace registry {
class Store;
struct Value;
} // namespace registry

class TRegistry {
  public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Opens the key and makes it the current one; the previous current key is closed. A key starting
    // with "\" is taken from the root, any other from the current key (from the root when none is
    // open). With canCreate a missing key is created, with every missing key above it. False when the
    // key does not exist (and may not be created), when it cannot be created, or when the registry file
    // cannot be read: for example when a folder stands where the file belongs.
    bool OpenKey(const QString& key, bool canCreate);
    void CloseKey();
    // The current key from the root, without a leading "\"; empty while no key is open.
    QString CurrentPath() const;

    bool ValueExists(const QString& name) const;
    // Size of the value's data in bytes as Windows keeps it (a REG_SZ is UTF-16 with its terminating
    // NUL, a REG_DWORD 4 bytes); -1 when the value does not exist.
    int GetDataSize(const QString& name) const;
    // rdUnknown when the value does not exist.
    TRegDataType GetDataType(const QString& name) const;

    // REG_DWORD.
    int ReadInteger(const QString& name) const;
    void WriteInteger(const QString& name, int value);
    // REG_SZ; a REG_EXPAND_SZ is read too, with its variables left unexpanded.
    QString ReadString(const QString& name) const;
    void WriteString(const QString& name, const QString& value);
    // REG_BINARY (or a type without a name of its own). Copies the value into the buffer and returns its
    // size; fails when the value is larger than bufSize.
    int ReadBinaryData(const QString& name, void* buffer, int bufSize) const;
    void WriteBinaryData(const QString& name, const void* buffer, int bufSize);

    bool DeleteValue(const QString& name);

  private:
    const registry::Value* Find(const QString& name) const;
    const registry::Value& Get(const QString& name) const; // throws when missing
    void Put(const QString& name, std::uint32_t type, const QByteArray& data);

    std::unique_ptr<registry::Store> store_;
    bool open_ = false;
    QStringList currentKey_; // the components from the root
};
