#include "WriterIdentity.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace atomicfile {
namespace {

// The start of the boot id, which the kernel draws anew at every boot.
std::string ThisBoot() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    if (!std::getline(in, id)) return std::string(Unknown);
    std::erase(id, '-');
    if (id.size() < BootFieldSize) return std::string(Unknown);
    id.resize(BootFieldSize);
    const bool hex = std::all_of(id.begin(), id.end(), [](char c) { return std::isxdigit(uint8_t(c)); });
    if (!hex) return std::string(Unknown);
    std::transform(id.begin(), id.end(), id.begin(), [](char c) { return char(std::tolower(uint8_t(c))); });
    return id;
}

// Two pid namespaces that exist at the same time have different inode numbers.
std::string ThisPidNamespace() {
    struct stat st {};
    if (::stat("/proc/self/ns/pid", &st) != 0) return std::string(Unknown);
    return std::to_string(st.st_ino);
}

std::string ThisHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

} // namespace

bool IsPlainHostByte(char c) {
    return std::isalnum(uint8_t(c)) || c == '.' || c == '-';
}

std::string Digest(std::string_view bytes) {
    // FNV-1a, 64 bits: the same on every machine and in every build.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        hash ^= uint8_t(c);
        hash *= 0x100000001b3u;
    }
    char text[DigestSize + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string HostField(std::string_view hostName) {
    const bool plain = !hostName.empty() && hostName.size() <= MaxHostField &&
                       std::all_of(hostName.begin(), hostName.end(), IsPlainHostByte);
    if (plain) return std::string(hostName);
    // A plain field holds no '_', so this form never equals one.
    constexpr std::size_t prefixSize = MaxHostField - 1 - DigestSize;
    std::string field;
    for (const char c : hostName.substr(0, prefixSize))
        field += IsPlainHostByte(c) ? c : '_';
    return field + "_" + Digest(hostName);
}

WriterIdentity CurrentWriter() {
    return {HostField(ThisHostName()), ThisBoot(), ThisPidNamespace(), ::getpid()};
}

} // namespace atomicfile
