#include "AtomicFile.h"

#include "Temporaries.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace atomicfile {
namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now so that a failing close is seen.
    int release() { return ::close(std::exchange(fd_, -1)); }

  private:
    int fd_;
};

[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void WriteAll(int fd, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(what);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// The rename is durable only once the folder's entry is on disk.
void SyncFolderOf(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) ThrowErrno("sync folder " + folder.toStdString());
}

// The mode the new file gets: the one asked for, else that of the file it replaces.
std::optional<mode_t> ModeFor(const std::string& target, std::optional<mode_t> mode) {
    if (!mode) {
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
    }
    return mode;
}

// Sets the mode of the written temporary file, syncs it and closes it: it is then ready to take the
// target's place.
void FinishTemporary(Descriptor& fd, const std::string& temporary, std::optional<mode_t> mode) {
    if (mode && ::fchmod(fd.get(), *mode) != 0) ThrowErrno("set mode of " + temporary);
    if (::fsync(fd.get()) != 0) ThrowErrno("sync " + temporary);
    if (fd.release() != 0) ThrowErrno("close " + temporary);
}

// Finishes the temporary file and renames it over the target.
void CommitTemporary(Descriptor& fd, OwnTemporary& temporary, const std::string& target,
                     std::optional<mode_t> mode) {
    FinishTemporary(fd, temporary.path(), mode);
    temporary.renameTo(target);
}

} // namespace

FileRead ReadWholeFile(const QString& path) {
    FileRead result;
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        result.status = errno == ENOENT ? FileRead::Missing : FileRead::Failed;
        result.error = errno;
        return result;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.status = FileRead::Failed;
        result.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return result;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.status = FileRead::Failed;
            result.error = errno;
            result.bytes.clear();
            return result;
        }
        if (n == 0) break;
        result.bytes.append(chunk, static_cast<size_t>(n));
    }
    result.status = FileRead::Ok;
    return result;
}

void WriteFileAtomically(const QString& path, std::string_view bytes, std::optional<mode_t> mode) {
    const std::string target = QFile::encodeName(path).toStdString();
    mode = ModeFor(target, mode);
    OwnTemporary temporary(target, mode);
    Descriptor fd(temporary.takeDescriptor());
    WriteAll(fd.get(), bytes, "write " + temporary.path());
    CommitTemporary(fd, temporary, target, mode);
    SyncFolderOf(path);
}

bool CreateFileAtomically(const QString& path, std::string_view bytes, mode_t mode) {
    const std::string target = QFile::encodeName(path).toStdString();
    {
        OwnTemporary temporary(target, mode);
        Descriptor fd(temporary.takeDescriptor());
        WriteAll(fd.get(), bytes, "write " + temporary.path());
        FinishTemporary(fd, temporary.path(), mode);
        // Unlike a rename, a link never replaces what stands at the target.
        if (::link(temporary.path().c_str(), target.c_str()) != 0) {
            if (errno != EEXIST) ThrowErrno("link " + target);
            return false;
        }
    } // the temporary name goes before the folder is synced
    SyncFolderOf(path);
    return true;
}

void ReplaceFileAtomically(const QString& path, const std::function<void(const std::string&)>& writeTemporary,
                           std::optional<mode_t> mode) {
    const std::string target = QFile::encodeName(path).toStdString();
    mode = ModeFor(target, mode);
    OwnTemporary temporary(target, mode);
    // The library opens the file by name and keeps its mode (the zip library gives its own temporary the
    // mode of the file it rewrites), so the content is never more open than the target's.
    Descriptor created(temporary.takeDescriptor());
    if (created.release() != 0) ThrowErrno("close " + temporary.path());
    writeTemporary(temporary.path());
    Descriptor fd(::open(temporary.path().c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0) ThrowErrno("open " + temporary.path());
    CommitTemporary(fd, temporary, target, mode);
    SyncFolderOf(path);
}

void RemoveStaleTemporaries(const QString& path) {
    RemoveStaleTemporariesOf(QFile::encodeName(path).toStdString(), ThisWriter());
}

bool IsReadOnlyFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return false;
    return ::access(name.constData(), W_OK) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

} // namespace atomicfile
