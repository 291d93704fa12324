#include "LevelSeal.h"

#include <QDir>
#include <QFile>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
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

QString ConfigFolder() {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!config.isEmpty() && QDir::isAbsolutePath(config)) return config;
    return qEnvironmentVariable("HOME") + QStringLiteral("/.config");
}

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

bool WriteAll(int fd, const unsigned char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, buffer + done, size - done);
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

// Writes a new key into a private temporary file and links it into place, so that the key file either
// does not exist or holds a whole key, and a key made meanwhile by another program wins.
bool CreateKey() {
    const QString folder = QFileInfo(KeyFilePath()).absolutePath();
    if (!QDir().mkpath(folder)) return false;
    QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.varnel-levels.key.XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) return false;
    Key key;
    crypto_secretbox_keygen(key.data());
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, key.data(), KeySize) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::link(temp.constData(), QFile::encodeName(KeyFilePath()).constData()) == 0 || errno == EEXIST;
    ::unlink(temp.constData());
    return ok;
}

} // namespace

QString KeyFilePath() {
    return ConfigFolder() + QStringLiteral("/Tarvel/varnel-levels.key");
}

bool IsSealed(std::span<const uint8_t> stored) {
    return !stored.empty() && stored[0] == Marker;
}

std::optional<std::vector<uint8_t>> Seal(std::span<const uint8_t> plain) {
    if (sodium_init() < 0) return std::nullopt;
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
