#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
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

constexpr std::string_view TemporaryMark = ".tmp-";

// A name no other writer uses at the same moment: the process id and a counter within the process.
std::string UniqueTemporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    return target + std::string(TemporaryMark) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// A library that rewrites a file by name (the zip library does) makes its own temporary beside it,
// the name and "." and six characters of mkstemp's.
constexpr std::size_t LibraryTemporarySuffix = 7;

bool IsLibraryTemporarySuffix(std::string_view suffix) {
    return suffix.size() == LibraryTemporarySuffix && suffix.front() == '.' &&
           std::all_of(suffix.begin() + 1, suffix.end(), [](char c) { return std::isalnum(uint8_t(c)); });
}

// The writer's process id when `entry` is a temporary file of `base` named by UniqueTemporaryName, or the
// temporary that a library made of such a file.
std::optional<pid_t> TemporaryWriter(std::string_view entry, std::string_view base) {
    if (!entry.starts_with(base)) return std::nullopt;
    entry.remove_prefix(base.size());
    if (!entry.starts_with(TemporaryMark)) return std::nullopt;
    entry.remove_prefix(TemporaryMark.size());
    const auto dash = entry.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto isNumber = [](std::string_view digits) {
        return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    std::string_view counter = entry.substr(dash + 1);
    const auto point = counter.find('.');
    if (point != std::string_view::npos) {
        if (!IsLibraryTemporarySuffix(counter.substr(point))) return std::nullopt;
        counter = counter.substr(0, point);
    }
    if (!isNumber(entry.substr(0, dash)) || !isNumber(counter)) return std::nullopt;
    pid_t pid = 0;
    if (std::from_chars(entry.data(), entry.data() + dash, pid).ec != std::errc() || pid <= 0)
        return std::nullopt;
    return pid;
}

// Only "no such process" tells that a writer is gone; a process of another user (EPERM) still runs.
// A writer's id that has since been given to another process keeps its file until that one ends too.
bool ProcessIsGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes the temporary files of the target that a writer killed mid-way left behind; those of writers
// that still run are theirs to finish.
void RemoveStaleTemporaries(const std::string& target) {
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(target)));
    const std::string folder = QFile::encodeName(info.absolutePath()).toStdString();
    const std::string base = QFile::encodeName(info.fileName()).toStdString();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<pid_t> writer = TemporaryWriter(entry->d_name, base);
        if (writer && ProcessIsGone(*writer)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// The temporary file for a new write of the target, once what killed writers left of it is gone.
std::string TemporaryName(const std::string& target) {
    RemoveStaleTemporaries(target);
    return UniqueTemporaryName(target);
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

// A new temporary file, created no more open than the mode it gets in the end (the umask may narrow it
// further until then), so that its content is never readable by more users than the target's.
int CreateTemporary(const std::string& temporary, std::optional<mode_t> mode) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
    if (fd < 0) ThrowErrno("create " + temporary);
    return fd;
}

// Sets the mode of the written temporary file, syncs it and closes it: it is then ready to take the
// target's place.
void FinishTemporary(Descriptor& fd, const std::string& temporary, std::optional<mode_t> mode) {
    if (mode && ::fchmod(fd.get(), *mode) != 0) ThrowErrno("set mode of " + temporary);
    if (::fsync(fd.get()) != 0) ThrowErrno("sync " + temporary);
    if (fd.release() != 0) ThrowErrno("close " + temporary);
}

// Finishes the temporary file and renames it over the target.
void CommitTemporary(Descriptor& fd, const std::string& temporary, const std::string& target,
                     std::optional<mode_t> mode) {
    FinishTemporary(fd, temporary, mode);
    if (::rename(temporary.c_str(), target.c_str()) != 0) ThrowErrno("rename over " + target);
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
    const std::string temporary = TemporaryName(target);
    Descriptor fd(CreateTemporary(temporary, mode));
    try {
        WriteAll(fd.get(), bytes, "write " + temporary);
        CommitTemporary(fd, temporary, target, mode);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    SyncFolderOf(path);
}

bool CreateFileAtomically(const QString& path, std::string_view bytes, mode_t mode) {
    const std::string target = QFile::encodeName(path).toStdString();
    const std::string temporary = TemporaryName(target);
    Descriptor fd(CreateTemporary(temporary, mode));
    bool created = true;
    try {
        WriteAll(fd.get(), bytes, "write " + temporary);
        FinishTemporary(fd, temporary, mode);
        // Unlike a rename, a link never replaces what stands at the target.
        if (::link(temporary.c_str(), target.c_str()) != 0) {
            if (errno != EEXIST) ThrowErrno("link " + target);
            created = false;
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    ::unlink(temporary.c_str());
    if (created) SyncFolderOf(path);
    return created;
}

void ReplaceFileAtomically(const QString& path, const std::function<void(const std::string&)>& writeTemporary,
                           std::optional<mode_t> mode) {
    const std::string target = QFile::encodeName(path).toStdString();
    mode = ModeFor(target, mode);
    const std::string temporary = TemporaryName(target);
    try {
        writeTemporary(temporary);
        Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CLOEXEC));
        if (fd.get() < 0) ThrowErrno("open " + temporary);
        CommitTemporary(fd, temporary, target, mode);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    SyncFolderOf(path);
}

bool IsReadOnlyFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return false;
    return ::access(name.constData(), W_OK) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

} // namespace atomicfile
