#pragma once

#include "RegText.h"

#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

// The registry file on disk: reads it when it has changed, and changes it under a lock.
namespace registry {

// A write that could not reach the file.
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Store {
  public:
    // ${XDG_CONFIG_HOME:-$HOME/.config}/Tarvel/registry.reg
    static QString DefaultPath();

    explicit Store(QString path = DefaultPath());

    // The hive as the file holds it now; nullptr when the file cannot be read (an I/O error, or a folder
    // where the file belongs). A missing file is an empty hive. A file that does not parse is renamed
    // aside (registry.reg.corrupt-<date>-<time>) and reads as an empty hive.
    const Tree* Current();

    // Takes the lock (flock on registry.reg.lock), reads the file again, applies `change` and, when it
    // reports a change, writes the file atomically with mode 0600. Throws StoreError when the file cannot
    // be read or written; the file is then as before.
    void Update(const std::function<bool(Tree&)>& change);

  private:
    struct Identity {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{}, changed{};
        bool operator==(const Identity&) const;
    };
    enum class Loaded { Ok, Unreadable };

    std::optional<Identity> Stat() const;
    Loaded Load(bool locked);
    bool MoveAside(const QString& reason);

    QString path_;
    bool cached_ = false;
    Identity identity_;
    Tree tree_;
};

} // namespace registry
