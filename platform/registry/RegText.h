#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

/* The HKEY_CURRENT_USER hive in memory and its text form, that of a Windows registry export:

     Windows Registry Editor Version 5.00

     [HKEY_CURRENT_USER\Software\Tarvel\MOLV\INIT]
     "X"=dword:0000012c
     "Decod"="RB"
     "Path"=hex(2):25,00,54,00,00,00
     "Data"=hex:01,02,1f,\
       20
*/
// The file is written in UTF-8 (no byte order mark) with CR LF line ends; the reader also takes a UTF-8
// or UTF-16LE byte order mark and LF line ends. Windows' own export is UTF-16LE: convert the file
// (iconv -f UTF-8 -t UTF-16) before importing one that holds non-ASCII text there.
//
// Data is kept as Windows keeps it: a REG_SZ or REG_EXPAND_SZ as UTF-16LE with its terminating NUL, a
// REG_DWORD as four bytes, least significant first. A REG_SZ that a quoted string cannot carry (control
// characters, no terminator) is written as hex(1):, a REG_DWORD of another size as hex(4):, every other
// type as hex(N): with its bytes, so everything read is written back unchanged. Comments are not kept.
// Lines that delete ("[-...]", "name"=-) belong to import scripts, not to a hive, and do not parse.
namespace registry {

enum ValueKind : uint32_t { REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4 };

struct Value {
    QString name; // empty for the key's default value, "@" in the file
    uint32_t type = REG_NONE;
    QByteArray data;
    bool operator==(const Value&) const = default;
};

struct Key {
    QStringList path; // components from the root, spelled as when the key was created
    std::vector<Value> values;

    const Value* find(const QString& name) const;
    // Sets the value, keeping its place when it exists; false when it held exactly this already.
    bool set(const QString& name, uint32_t type, const QByteArray& data);
    bool erase(const QString& name);
    bool operator==(const Key&) const = default;
};

class Tree {
  public:
    const Key* find(const QStringList& path) const;
    // The key, created when missing together with every missing key above it.
    Key& create(const QStringList& path);
    bool operator==(const Tree&) const = default;

    // In the order of the export: by path, without regard to case, each key after the keys above it.
    const std::map<QStringList, Key>& keys() const { return keys_; }

  private:
    std::map<QStringList, Key> keys_; // by the case-folded path
};

// Names and quoted strings may hold any character but the controls and unpaired surrogates (which a
// line of UTF-8 cannot carry); a key name also no "\".
bool IsValidName(const QString& name);

// Data of the value types the quoted and dword forms stand for.
QByteArray StringData(const QString& text);
QByteArray DwordData(uint32_t value);

struct ParseResult {
    std::optional<Tree> tree; // empty when the text does not parse
    QString error;            // what failed, and on which line
};
ParseResult ParseRegText(QByteArrayView text);
QByteArray FormatRegText(const Tree& tree);

} // namespace registry
