#include "LevelSeal.h"

#include "atomicfile/AtomicFile.h"
#include "configfolder/ConfigFolder.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace LevelSeal {

static_assert(KeySize == crypto_secretbox_KEYBYTES);
static_assert(NonceSize == crypto_secretbox_NONCEBYTES);
static_assert(MacSize == crypto_secretbox_MACBYTES);

namespace {

// The key, wiped when it goes out of scope.
class Key {
  public:
    Key() = default;
    ~Key() { sodium_memzero(bytes_.data(), bytes_.size()); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    unsigned char* data() { return bytes_.data(); }

  private:
    std::array<unsigned char, KeySize> bytes_{};
};

bool ReadAll(int fd, unsigned char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The key file must be a regular file of exactly one key.
bool ReadKey(Key& key) {
    const int fd = ::open(QFile::encodeName(KeyFilePath()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == KeySize &&
                    ReadAll(fd, key.data(), KeySize);
    ::close(fd);
    return ok;
}

// Makes a new key file, which either does not exist or holds a whole key; a key made meanwhile by
// another program wins.
bool CreateKey() {
    if (!configfolder::MakePrivateFolder(QFileInfo(KeyFilePath()).absolutePath())) return false;
    Key key;
    crypto_secretbox_keygen(key.data());
    try {
        atomicfile::CreateFileAtomically(KeyFilePath(),
                                         std::string_view(reinterpret_cast<const char*>(key.data()), KeySize),
                                         S_IRUSR | S_IWUSR);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace

QString KeyFilePath() {
    return configfolder::Path() + QStringLiteral("/varnel-levels.key");
}

bool IsSealed(std::span<const uint8_t> stored) {
    return !stored.empty() && stored[0] == Marker;
}

std::optional<std::vector<uint8_t>> Seal(std::span<const uint8_t> plain) {
    if (sodium_init() < 0) return std::nullopt;
    // A program killed between linking the new key file and removing its temporary left a second name
    // of the key. The key is created only once, so the sweep that each creation runs comes here too.
    atomicfile::RemoveStaleTemporaries(KeyFilePath());
    Key key;
    if (!ReadKey(key) && !(CreateKey() && ReadKey(key))) return std::nullopt;
    std::vector<uint8_t> sealed(Overhead + plain.size());
    sealed[0] = Marker;
    sealed[1] = Version;
    unsigned char* nonce = sealed.data() + 2;
    randombytes_buf(nonce, NonceSize);
    crypto_secretbox_easy(nonce + NonceSize, plain.data(), plain.size(), nonce, key.data());
    return sealed;
}

std::optional<std::vector<uint8_t>> Open(std::span<const uint8_t> sealed) {
    if (sealed.size() < static_cast<std::size_t>(Overhead) || sealed[0] != Marker || sealed[1] != Version)
        return std::nullopt;
    if (sodium_init() < 0) return std::nullopt;
    Key key;
    if (!ReadKey(key)) return std::nullopt;
    const unsigned char* nonce = sealed.data() + 2;
    const unsigned char* box = nonce + NonceSize;
    const std::size_t boxSize = sealed.size() - 2 - NonceSize;
    std::vector<uint8_t> plain(boxSize - MacSize);
    if (crypto_secretbox_open_easy(plain.data(), box, boxSize, nonce, key.data()) != 0) {
        sodium_memzero(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

} // namespace LevelSeal
