#include "Temporaries.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace atomicfile {
namespace {

constexpr std::string_view TemporaryMark = ".tmp-";

// A library that rewrites a file by name (the zip library does) makes its own temporary beside it,
// the name and "." and six characters of mkstemp's.
constexpr std::size_t LibraryTemporarySuffix = 7;

// The longest name a writer makes of a file: its fields at their widest and the library's suffix.
constexpr std::size_t LongestTail = TemporaryMark.size() + MaxHostField + 1 + BootFieldSize + 1 +
                                    20 /* namespace */ + 1 + 10 /* pid */ + 1 + 10 /* counter */ +
                                    LibraryTemporarySuffix;
static_assert(LongestTail + DigestSize + 1 < NAME_MAX);

// How many names a writer tries before it gives up: a name is taken only by a file that the sweep had
// to leave (one that is not ours to remove), which hardly ever happens twice in a row.
constexpr int MaxAttempts = 100;

bool IsNumber(std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsLibraryTemporarySuffix(std::string_view suffix) {
    return suffix.size() == LibraryTemporarySuffix && suffix.front() == '.' &&
           std::all_of(suffix.begin() + 1, suffix.end(), [](char c) { return std::isalnum(uint8_t(c)); });
}

bool IsBootField(std::string_view field) {
    return field == Unknown || (field.size() == BootFieldSize &&
                                field.find_first_not_of("0123456789abcdef") == std::string_view::npos);
}

bool IsHostField(std::string_view field) {
    // A host name that is not plain stands as a clean prefix, '_' and a digest.
    return !field.empty() &&
           std::all_of(field.begin(), field.end(), [](char c) { return IsPlainHostByte(c) || c == '_'; });
}

std::optional<pid_t> ProcessId(std::string_view digits) {
    pid_t pid = 0;
    if (!IsNumber(digits) ||
        std::from_chars(digits.data(), digits.data() + digits.size(), pid).ec != std::errc() || pid <= 0)
        return std::nullopt;
    return pid;
}

// Where the temporary files of a file stand and how their names begin.
struct Place {
    std::string folder;
    std::string base; // the file's name, with which the older names begin
    std::string stem; // the file's name, or, when a temporary file's name would not fit in a file name,
                      // a part of it and a digest of the whole
};

Place PlaceOf(const std::string& target) {
    const QFileInfo info(QFile::decodeName(QByteArray::fromStdString(target)));
    Place place{QFile::encodeName(info.absolutePath()).toStdString(),
                QFile::encodeName(info.fileName()).toStdString(),
                {}};
    place.stem =
        place.base.size() + LongestTail <= NAME_MAX
            ? place.base
            : place.base.substr(0, NAME_MAX - LongestTail - DigestSize - 1) + "~" + Digest(place.base);
    return place;
}

std::string NameOf(const std::string& stem, const WriterIdentity& writer, unsigned counter) {
    return stem + std::string(TemporaryMark) + writer.host + "-" + writer.boot + "-" + writer.pidNamespace +
           "-" + std::to_string(writer.pid) + "-" + std::to_string(counter);
}

// What the name of a temporary file tells of its writer.
struct FoundTemporary {
    std::string writerEntry; // the name that the writer made, without the library's suffix
    bool oldForm = false;    // <file>.tmp-<pid>-<counter>, which tells the process id alone
    WriterIdentity writer;
};

// Takes the last '-'-separated field off `rest`.
std::string_view TakeLastField(std::string_view& rest) {
    const auto dash = rest.rfind('-');
    if (dash == std::string_view::npos) return std::exchange(rest, {});
    const std::string_view field = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    return field;
}

std::optional<FoundTemporary> OldFormTemporary(std::string_view rest) {
    const std::string_view counter = TakeLastField(rest);
    const std::optional<pid_t> pid = ProcessId(rest);
    if (!IsNumber(counter) || !pid) return std::nullopt;
    FoundTemporary found;
    found.oldForm = true;
    found.writer.pid = *pid;
    return found;
}

std::optional<FoundTemporary> NewFormTemporary(std::string_view rest) {
    const std::string_view counter = TakeLastField(rest);
    const std::optional<pid_t> pid = ProcessId(TakeLastField(rest));
    const std::string_view pidNamespace = TakeLastField(rest);
    const std::string_view boot = TakeLastField(rest);
    if (!IsNumber(counter) || !pid || !(pidNamespace == Unknown || IsNumber(pidNamespace)) ||
        !IsBootField(boot) || !IsHostField(rest))
        return std::nullopt;
    FoundTemporary found;
    found.writer = {std::string(rest), std::string(boot), std::string(pidNamespace), *pid};
    return found;
}

// The writer of `entry` when it is a temporary file of the place's file, or one that the library made
// of such a file.
std::optional<FoundTemporary> ParseTemporary(std::string_view entry, const Place& place) {
    if (entry.size() > LibraryTemporarySuffix &&
        IsLibraryTemporarySuffix(entry.substr(entry.size() - LibraryTemporarySuffix)))
        entry.remove_suffix(LibraryTemporarySuffix);
    const auto rest = [entry](const std::string& start) -> std::optional<std::string_view> {
        const std::string prefix = start + std::string(TemporaryMark);
        if (!entry.starts_with(prefix)) return std::nullopt;
        return entry.substr(prefix.size());
    };
    std::optional<FoundTemporary> found;
    if (const auto old = rest(place.base); old && std::count(old->begin(), old->end(), '-') == 1)
        found = OldFormTemporary(*old);
    else if (const auto current = rest(place.stem);
             current && std::count(current->begin(), current->end(), '-') >= 4)
        found = NewFormTemporary(*current);
    if (found) found->writerEntry = std::string(entry);
    return found;
}

// The names of the temporary files that this process writes now, in any thread.
class OwnNames {
  public:
    void add(const std::string& entry) {
        const std::lock_guard lock(mutex_);
        names_.insert(entry);
    }
    void remove(const std::string& entry) {
        const std::lock_guard lock(mutex_);
        names_.erase(entry);
    }
    // Removes the folder's entry unless this process writes it now. Under the lock, so that another
    // thread cannot make a file of that name between the look and the removal: it adds the name
    // before it creates the file.
    void removeUnlessWritten(int folder, const char* entry, const std::string& writerEntry) {
        const std::lock_guard lock(mutex_);
        if (!names_.contains(writerEntry)) ::unlinkat(folder, entry, 0);
    }

  private:
    std::mutex mutex_;
    std::set<std::string> names_;
};

OwnNames& BeingWritten() {
    static OwnNames names;
    return names;
}

// Only "no such process" tells that a writer is gone; a process of another user (EPERM) still runs.
// A writer's id that has since been given to another process keeps its file until that one ends too.
bool ProcessIsGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool Known(std::string_view field) {
    return field != Unknown;
}

enum class WriterState { Running, Gone, ThisProcess };

// Gone only when the writer of the temporary file cannot be running: what cannot be proven stays. A
// temporary of this process's own id is an earlier life's unless this process writes it now, which
// only the removal itself may judge.
WriterState StateOfWriter(const FoundTemporary& found, const WriterIdentity& self) {
    const WriterIdentity& writer = found.writer;
    const auto goneIf = [](bool gone) { return gone ? WriterState::Gone : WriterState::Running; };
    // This process makes no names of the old form, so one with its id is an earlier life's.
    if (found.oldForm) return goneIf(writer.pid == self.pid || ProcessIsGone(writer.pid));
    // The processes of another host cannot be seen from here.
    if (writer.host != self.host) return WriterState::Running;
    if (!Known(writer.boot) || !Known(self.boot)) return WriterState::Running;
    // Every process of an earlier boot has ended.
    if (writer.boot != self.boot) return WriterState::Gone;
    // The ids of another pid namespace mean other processes.
    if (!Known(writer.pidNamespace) || writer.pidNamespace != self.pidNamespace) return WriterState::Running;
    if (writer.pid == self.pid) return WriterState::ThisProcess;
    return goneIf(ProcessIsGone(writer.pid));
}

// Another user's file is not ours to judge, even where we may remove it.
bool IsOurs(int folder, const char* entry) {
    struct stat st {};
    return ::fstatat(folder, entry, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid == ::geteuid();
}

unsigned NextCounter() {
    static std::atomic<unsigned> counter{0};
    return counter++;
}

void RemoveStaleTemporariesAt(const Place& place, const WriterIdentity& self) {
    DIR* dir = ::opendir(place.folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<FoundTemporary> found = ParseTemporary(entry->d_name, place);
        if (!found || !IsOurs(::dirfd(dir), entry->d_name)) continue;
        switch (StateOfWriter(*found, self)) {
        case WriterState::Running:
            break;
        case WriterState::Gone:
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
            break;
        case WriterState::ThisProcess:
            BeingWritten().removeUnlessWritten(::dirfd(dir), entry->d_name, found->writerEntry);
            break;
        }
    }
    ::closedir(dir);
}

} // namespace

void RemoveStaleTemporariesOf(const std::string& target, const WriterIdentity& self) {
    RemoveStaleTemporariesAt(PlaceOf(target), self);
}

OwnTemporary::OwnTemporary(const std::string& target, std::optional<mode_t> mode) {
    const WriterIdentity self = ThisWriter();
    const Place place = PlaceOf(target);
    RemoveStaleTemporariesAt(place, self);
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        entry_ = NameOf(place.stem, self, NextCounter());
        path_ = place.folder + "/" + entry_;
        BeingWritten().add(entry_);
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
        if (fd_ >= 0) return;
        const int error = errno;
        BeingWritten().remove(entry_);
        if (error != EEXIST) throw std::system_error(error, std::generic_category(), "create " + path_);
    }
    throw std::system_error(EEXIST, std::generic_category(), "create a temporary file of " + target);
}

OwnTemporary::~OwnTemporary() {
    if (fd_ >= 0) ::close(fd_);
    // What was not renamed or linked to the target is of no use any more.
    if (!renamed_) ::unlink(path_.c_str());
    BeingWritten().remove(entry_);
}

int OwnTemporary::takeDescriptor() {
    return std::exchange(fd_, -1);
}

void OwnTemporary::renameTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "rename over " + target);
    renamed_ = true;
}

} // namespace atomicfile
