#pragma once

#include "WriterIdentity.h"

#include <optional>
#include <string>
#include <sys/types.h>

// The temporary files that the saves write beside a file before it is replaced:
//
//     <file>.tmp-<host>-<boot>-<pid namespace>-<pid>-<counter>
//
// (with a shortened <file> when the whole would not fit in a file name), and what the sweep makes of
// the temporary files that it finds, of that form, of the older <file>.tmp-<pid>-<counter>, and the
// zip library's <temporary>.XXXXXX of either.
namespace atomicfile {

// A temporary file of the target that this process writes now: created exclusively, no more open than
// `mode` (the umask may narrow it further), under a name that no other writer holds, once the stale
// temporary files of the target are gone. Until the object goes this process's sweeps leave it alone;
// when it goes, the file goes too unless it has been renamed over the target.
class OwnTemporary {
  public:
    // Throws std::system_error when the file cannot be made.
    OwnTemporary(const std::string& target, std::optional<mode_t> mode);
    ~OwnTemporary();
    OwnTemporary(const OwnTemporary&) = delete;
    OwnTemporary& operator=(const OwnTemporary&) = delete;

    const std::string& path() const { return path_; }
    // The open file, to be closed by the caller.
    int takeDescriptor();
    // Puts the file in the target's place; throws std::system_error when it cannot.
    void renameTo(const std::string& target);

  private:
    std::string path_;
    std::string entry_; // the name in its folder
    int fd_ = -1;
    bool renamed_ = false;
};

// Removes the temporary files of the target that are proven to be of writers that no longer run.
void RemoveStaleTemporariesOf(const std::string& target, const WriterIdentity& self);

} // namespace atomicfile
