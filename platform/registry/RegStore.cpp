/*
 * Keeps a parsed copy of the registry file and parses it again only when stat shows a different
 * identity (device, inode, size, modification and change times) from the one last parsed.
 * Current() loads without the lock. Update() takes an exclusive flock on a sibling ".lock" file,
 * loads again, lets the caller change a copy of the tree and writes it back atomically, then
 * records the new identity so the next read skips parsing. A file that fails to parse is moved
 * aside only after the lock is held and the file has been read again. cached_ tells whether tree_
 * and identity_ match the disk.
 */
#include "RegStore.h"

#include "AtomicFile.h"
#include "configfolder/ConfigFolder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace registry {
namespace {

// Held while the file is read for a change and written back. A lock takes no write access, so a lock
// file that a narrow umask made read-only still serves the next time.
class FileLock {
  public:
    explicit FileLock(const QString& path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) throw StoreError("cannot open the lock file " + path.toStdString());
        int result;
        // flock waits until other holders release; a signal that interrupts the wait gives EINTR,
        // and the wait is retried instead of being reported as a failure.
        do
            result = ::flock(fd_, LOCK_EX);
        while (result != 0 && errno == EINTR);
        // The descriptor is closed here because the destructor does not run when the constructor
        // throws.
        if (result != 0) {
            ::close(fd_);
            throw StoreError("cannot lock " + path.toStdString());
        }
    }
    ~FileLock() { ::close(fd_); } // closing releases the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_;
};

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

// Two missing files compare equal, since every other field stays zero, so a missing file stays
// cached until one appears.
bool Store::Identity::operator==(const Identity& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

QString Store::DefaultPath() {
    return configfolder::Path() + QStringLiteral("/registry.reg");
}

Store::Store(QString path) : path_(std::move(path)) {}

const Tree* Store::Current() {
    return Load(false) == Loaded::Ok ? &tree_ : nullptr;
}

// The file is only ever replaced by a rename, so a new inode or time tells that it changed.
std::optional<Store::Identity> Store::Stat() const {
    struct stat st {};
    if (::stat(QFile::encodeName(path_).constData(), &st) == 0)
        return Identity{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    // A missing file is a valid state, an Identity with exists false; any other stat failure gives
    // nullopt, which Load reports as unreadable.
    if (errno == ENOENT) return Identity{};
    return std::nullopt;
}

Store::Loaded Store::Load(bool locked) {
    const std::optional<Identity> now = Stat();
    if (!now) {
        cached_ = false;
        return Loaded::Unreadable;
    }
    // Nothing on disk changed since the last parse, so tree_ is reused.
    if (cached_ && *now == identity_) return Loaded::Ok;

    const atomicfile::FileRead file = now->exists ? atomicfile::ReadWholeFile(path_) : atomicfile::FileRead{};
    if (file.status == atomicfile::FileRead::Failed) {
        cached_ = false;
        return Loaded::Unreadable;
    }
    if (file.status == atomicfile::FileRead::Missing) {
        // identity_ is reset to what Stat gives for a missing file, so later loads see no change
        // until the file appears.
        tree_ = {};
        identity_ = {};
        cached_ = true;
        return Loaded::Ok;
    }
    ParseResult parsed = ParseRegText(file.bytes);
    if (parsed.tree) {
        tree_ = std::move(*parsed.tree);
        identity_ = *now;
        cached_ = true;
        return Loaded::Ok;
    }
    // With cached_ false, Current() returns nullptr until a later load succeeds.
    cached_ = false;
    if (!locked) {
        // Look again under the lock: another program may be replacing the file right now.
        try {
            FileLock lock(path_ + QStringLiteral(".lock"));
            // The recursive call passes true, so it retries only once and goes on to move the bad
            // file aside.
            return Load(true);
        } catch (const StoreError&) {
            return Loaded::Unreadable;
        }
    }
    // When the rename fails, cached_ stays false and the bad file is left in place.
    if (!MoveAside(parsed.error)) return Loaded::Unreadable;
    tree_ = {};
    identity_ = {};
    cached_ = true;
    return Loaded::Ok;
}

bool Store::MoveAside(const QString& reason) {
    // The stamp has one-second resolution; a second bad file in the same second gets "-2", "-3"
    // and so on.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path_ + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path_ + QStringLiteral(".corrupt-%1-%2").arg(stamp).arg(n);
    if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(aside).constData()) != 0) {
        qWarning("registry file %s cannot be read (%s) nor moved aside", qPrintable(path_),
                 qPrintable(reason));
        return false;
    }
    qWarning("registry file %s cannot be read (%s); moved to %s, starting empty", qPrintable(path_),
             qPrintable(reason), qPrintable(aside));
    return true;
}

void Store::Update(const std::function<bool(Tree&)>& change) {
    // The folder is made first because the lock file lives beside the registry file.
    if (!configfolder::MakePrivateFolder(QFileInfo(path_).absolutePath()))
        throw StoreError("cannot create the folder of " + path_.toStdString());
    FileLock lock(path_ + QStringLiteral(".lock"));
    // Loading again under the lock applies the change to whatever another program wrote last.
    if (Load(true) == Loaded::Unreadable) throw StoreError("cannot read " + path_.toStdString());
    // The change works on a copy, so tree_ keeps the loaded content when the change reports
    // nothing or the write throws.
    Tree next = tree_;
    if (!change(next)) return;
    try {
        atomicfile::WriteFileAtomically(path_, FormatRegText(next).toStdString(), 0600);
    } catch (const std::system_error& e) {
        throw StoreError(e.what());
    }
    tree_ = std::move(next);
    // Still under the lock, so the file on disk is the one just written.
    const std::optional<Identity> written = Stat();
    // If stat fails after the write, cached_ is false and the next load parses the file again.
    cached_ = written.has_value();
    if (written) identity_ = *written;
}

} // namespace registry
