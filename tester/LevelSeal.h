#pragma once

// Protection at rest of the access-level list. The stored value is
//
//     Marker, Version, nonce (24 bytes), crypto_secretbox of the plain level list (MAC 16 bytes first)
//
// under a random key of the user's own, kept apart from the registry in
// ${XDG_CONFIG_HOME:-$HOME/.config}/Tarvel/varnel-levels.key (mode 0600). A plain level list begins
// with its entry count, at most 16, so it never begins with the marker.

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace LevelSeal {

inline constexpr uint8_t Marker = 0xC5;
inline constexpr uint8_t Version = 1;
inline constexpr int KeySize = 32;
inline constexpr int NonceSize = 24;
inline constexpr int MacSize = 16;
inline constexpr int Overhead = 2 + NonceSize + MacSize;

QString KeyFilePath();

// True when the stored value is in the protected form (whatever its state).
bool IsSealed(std::span<const uint8_t> stored);

// The protected form of a plain list; the key file is created when missing. Empty when no key can be
// read or made: then nothing may be stored.
std::optional<std::vector<uint8_t>> Seal(std::span<const uint8_t> plain);

// The plain list back. Empty when the key is missing or another one, the version is unknown, or the
// value was changed.
std::optional<std::vector<uint8_t>> Open(std::span<const uint8_t> sealed);

} // namespace LevelSeal
