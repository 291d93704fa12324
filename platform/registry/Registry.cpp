/*
 * Implements TRegistry over a Store. Each read takes the Store's current tree and looks up the
 * open key by its path, and each write runs a change through Store::Update, whose function returns
 * whether it altered the tree. Between calls only two things are kept: whether a key is open, and
 * its path. The key itself is looked up afresh every time, so a key or value that is gone from the
 * file reads as missing. Store failures on write come out as ERegistryException from value writes,
 * and as false from OpenKey and DeleteValue.
 */
#include "Registry.h"

#include "RegStore.h"

#include <cstring>

using registry::REG_BINARY;
using registry::REG_DWORD;
using registry::REG_EXPAND_SZ;
using registry::REG_SZ;

namespace {

// Fills the message's %1 with the value name, so every thrown text names the value involved.
[[noreturn]] void Throw(const QString& what, const QString& name) {
    throw ERegistryException(what.arg(name));
}

// Maps the stored type number to the window library's kind; REG_NONE and every number above
// REG_DWORD fall to rdUnknown.
TRegDataType DataTypeOf(uint32_t type) {
    switch (type) {
    case REG_SZ:
        return rdString;
    case REG_EXPAND_SZ:
        return rdExpandString;
    case REG_DWORD:
        return rdInteger;
    case REG_BINARY:
        return rdBinary;
    default:
        return rdUnknown;
    }
}

} // namespace

ERegistryException::ERegistryException(const QString& message) : std::runtime_error(message.toStdString()) {}

TRegistry::TRegistry() : store_(std::make_unique<registry::Store>()) {}

TRegistry::~TRegistry() = default;

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    // A leading "\" or no open key starts from the root; otherwise the components are appended to
    // the current key. Example: with Software\A open, "B\C\" gives Software\A\B\C, and "\" alone
    // gives the root.
    const bool fromRoot = key.startsWith(u'\\') || !open_;
    QString relative = key.startsWith(u'\\') ? key.mid(1) : key;
    if (relative.endsWith(u'\\')) relative.chop(1);
    QStringList path = fromRoot ? QStringList{} : currentKey_;
    if (!relative.isEmpty()) {
        for (const QString& component : relative.split(u'\\')) {
            // An empty component, as in "A\\B", fails the whole open rather than being skipped.
            if (component.isEmpty() || !registry::IsValidName(component)) return false;
            path.append(component);
        }
    }
    const registry::Tree* tree = store_->Current();
    // No tree means the registry file could not be read.
    if (!tree) return false;
    if (const registry::Key* existing = tree->find(path)) {
        // Taking the stored path makes CurrentPath show the created spelling: opening "software"
        // yields "Software" when the key was made that way.
        path = existing->path; // the spelling the key was created with
    } else {
        if (!canCreate) return false;
        try {
            store_->Update([&](registry::Tree& t) {
                // The lookup is repeated on the tree Update passes, so the lambda reports a change
                // only when create really adds the key there.
                const bool created = !t.find(path);
                // create returns the key as stored, so an existing key keeps its original
                // spelling.
                path = t.create(path).path;
                return created;
            });
        } catch (const registry::StoreError&) {
            return false;
        }
    }
    currentKey_ = path;
    open_ = true;
    return true;
}

void TRegistry::CloseKey() {
    // Clearing the path keeps CurrentPath empty while no key is open.
    open_ = false;
    currentKey_.clear();
}

QString TRegistry::CurrentPath() const {
    return currentKey_.join(u'\\');
}

const registry::Value* TRegistry::Find(const QString& name) const {
    // Null also when the file cannot be read or the current key no longer exists, so every read
    // treats those cases as a missing value.
    if (!open_) return nullptr;
    const registry::Tree* tree = store_->Current();
    const registry::Key* key = tree ? tree->find(currentKey_) : nullptr;
    return key ? key->find(name) : nullptr;
}

const registry::Value& TRegistry::Get(const QString& name) const {
    const registry::Value* value = Find(name);
    if (!value) Throw(QStringLiteral("Cannot read the registry value '%1'"), name);
    return *value;
}

void TRegistry::Put(const QString& name, uint32_t type, const QByteArray& data) {
    if (!open_) Throw(QStringLiteral("No registry key is open to write '%1'"), name);
    if (!registry::IsValidName(name)) Throw(QStringLiteral("Bad registry value name '%1'"), name);
    try {
        // create brings back the current key when it is gone from the file, so the write does not
        // depend on the key still existing; set's result tells Update whether anything changed.
        store_->Update([&](registry::Tree& t) { return t.create(currentKey_).set(name, type, data); });
    } catch (const registry::StoreError&) {
        Throw(QStringLiteral("Cannot write the registry value '%1'"), name);
    }
}

bool TRegistry::ValueExists(const QString& name) const {
    return Find(name) != nullptr;
}

int TRegistry::GetDataSize(const QString& name) const {
    const registry::Value* value = Find(name);
    // Example: WriteString of "ab" stores two UTF-16 units and a NUL, so this gives 6.
    return value ? static_cast<int>(value->data.size()) : -1;
}

TRegDataType TRegistry::GetDataType(const QString& name) const {
    const registry::Value* value = Find(name);
    return value ? DataTypeOf(value->type) : rdUnknown;
}

int TRegistry::ReadInteger(const QString& name) const {
    const registry::Value& value = Get(name);
    // A DWORD-typed value of another size (kept as hex(4): in the file) is refused here.
    if (value.type != REG_DWORD || value.data.size() != 4)
        Throw(QStringLiteral("The registry value '%1' is not an integer"), name);
    uint32_t number = 0;
    std::memcpy(&number, value.data.constData(), 4); // little-endian, as on every machine we run on
    // The cast keeps the bits: WriteInteger(-1) stores ff ff ff ff, and this reads -1 back.
    return static_cast<int>(number);
}

void TRegistry::WriteInteger(const QString& name, int value) {
    Put(name, REG_DWORD, registry::DwordData(static_cast<uint32_t>(value)));
}

QString TRegistry::ReadString(const QString& name) const {
    const registry::Value& value = Get(name);
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ)
        Throw(QStringLiteral("The registry value '%1' is not a string"), name);
    // The text ends at the first NUL, wherever the data ends.
    const auto* units = reinterpret_cast<const char16_t*>(value.data.constData());
    // Halving drops an odd trailing byte; with no NUL the text runs to the end of the data.
    const qsizetype count = value.data.size() / 2;
    qsizetype length = 0;
    while (length < count && units[length] != 0)
        ++length;
    // Copied unit by unit: QString::fromUtf16 would drop a leading U+FEFF as a byte order mark.
    return QString(reinterpret_cast<const QChar*>(units), length);
}

void TRegistry::WriteString(const QString& name, const QString& value) {
    Put(name, REG_SZ, registry::StringData(value));
}

int TRegistry::ReadBinaryData(const QString& name, void* buffer, int bufSize) const {
    const registry::Value& value = Get(name);
    const TRegDataType type = DataTypeOf(value.type);
    // rdUnknown lets REG_NONE and types without a name of their own be read as bytes; strings and
    // DWORDs are refused.
    if (type != rdBinary && type != rdUnknown)
        Throw(QStringLiteral("The registry value '%1' is not binary data"), name);
    // When the value does not fit, nothing is copied and the buffer is left as it was.
    if (value.data.size() > bufSize)
        Throw(QStringLiteral("The registry value '%1' is larger than the buffer"), name);
    // With empty data the buffer is never touched, so a null buffer with size 0 returns 0.
    if (!value.data.isEmpty())
        std::memcpy(buffer, value.data.constData(), static_cast<size_t>(value.data.size()));
    return static_cast<int>(value.data.size());
}

void TRegistry::WriteBinaryData(const QString& name, const void* buffer, int bufSize) {
    // Checked first because QByteArray takes a negative size to mean a NUL-terminated string and
    // would read up to the first zero byte.
    if (bufSize < 0) Throw(QStringLiteral("Negative size for the registry value '%1'"), name);
    Put(name, REG_BINARY, QByteArray(static_cast<const char*>(buffer), bufSize));
}

bool TRegistry::DeleteValue(const QString& name) {
    if (!open_) return false;
    bool deleted = false;
    try {
        // deleted is kept outside the lambda so the result outlives Update; it is false when the
        // value was absent and when the write fails.
        store_->Update([&](registry::Tree& t) {
            registry::Key& key = t.create(currentKey_);
            deleted = key.erase(name);
            return deleted;
        });
    } catch (const registry::StoreError&) {
        return false;
    }
    return deleted;
}
