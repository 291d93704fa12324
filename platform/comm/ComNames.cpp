/*
 * Turns Windows COM port names into port numbers and port numbers into device paths. A path is
 * looked up in order: an environment variable, then an entry under the configuration folder, then
 * the numbered serial device.
 */
#include "ComNames.h"

#include "configfolder/ConfigFolder.h"

#include <QFile>
#include <cctype>
#include <cstdlib>
#include <sys/stat.h>

namespace comm {
namespace {

// Only the text is upper-cased, so the prefix must already be written in upper case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool EntryExists(const std::string& path) {
    struct stat info;
    // lstat looks at the link itself, so a link whose target is missing still counts as present.
    return lstat(path.c_str(), &info) == 0;
}

} // namespace

std::optional<int> ComPortNumber(std::string_view name) {
    if (name.starts_with("\\\\.\\")) name.remove_prefix(4);
    if (!StartsWithNoCase(name, "COM")) return std::nullopt;
    std::string_view digits = name.substr(3);
    // "COM" alone, "COM07" and "COM1000" are all refused here.
    if (digits.empty() || digits.size() > 3 || digits.front() == '0') return std::nullopt;
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    // Three digits can reach 999, so the range is checked once more.
    if (number > 255) return std::nullopt;
    return number;
}

std::string ComPortPath(int number) {
    std::string name = "COM" + std::to_string(number);
    std::string mapped = Environment(name.c_str());
    if (!mapped.empty()) return mapped;
    const std::string link = QFile::encodeName(configfolder::Path()).toStdString() + "/ports/" + name;
    if (EntryExists(link)) return link;
    // Windows numbers ports from 1 and the devices start at 0: COM1 becomes /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(number - 1);
}

} // namespace comm
