#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace atomicfile {

// What tells one writer of a temporary file apart from every other one that may write in the same
// folder: the host (a folder on a network share holds files of several machines), this boot of it, the
// pid namespace (each container counts its own process ids) and the process id within it. The fields
// are as they stand in a temporary file's name.
struct WriterIdentity {
    std::string host;         // letters, digits, '.', '-'; or a prefix of those and '_' and a digest
    std::string boot;         // BootFieldSize hex digits of the boot id, or Unknown
    std::string pidNamespace; // the inode number of the pid namespace, or Unknown
    pid_t pid = 0;
};

// A boot or pid namespace that could not be read.
inline constexpr std::string_view Unknown = "x";

inline constexpr std::size_t MaxHostField = 32;
// Hex digits of the boot field and of a digest.
inline constexpr std::size_t BootFieldSize = 16;
inline constexpr std::size_t DigestSize = 16;

// The writer that this process is, as the system tells it now.
WriterIdentity CurrentWriter();

// The writer that the saves name their temporary files after: CurrentWriter(). A test program may link
// its own in its place.
WriterIdentity ThisWriter();

// A byte that a host field may hold as it stands: letters, digits, '.', '-'.
bool IsPlainHostByte(char c);

// The host name as it may stand in a file name: itself when it is short and plain, else a prefix of it
// cleaned of other bytes and a digest of the whole, so that no two host names meet in one field.
std::string HostField(std::string_view hostName);

// DigestSize hex digits that stand for the bytes.
std::string Digest(std::string_view bytes);

} // namespace atomicfile
