#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

// The SHA-1 digest of a short message in one block, and the two-digit
// hexadecimal text of a byte, as the tester puts bytes into frames.
namespace SHA {

// H0..H4 in this order, each word least significant byte first: the standard
// digest with every group of four bytes reversed.
using Digest = std::array<uint8_t, 20>;

constexpr std::size_t kMaxMessageLength = 55;

// The digest of a message of 0 to kMaxMessageLength bytes, which fits one
// padded block. A longer message throws std::length_error.
Digest Sha1OneBlock(std::span<const uint8_t> message);

uint32_t Rol1(uint32_t w);
uint32_t Rol5(uint32_t w);
uint32_t Rol30(uint32_t w);

// The round function of round t (0..79) on B, C and D plus the round constant.
uint32_t ShaRoundFK(int t, uint32_t b, uint32_t c, uint32_t d);

// Two characters, high nibble first, upper-case letters.
std::string HexOfByte(uint8_t b);

// True and b set when both are "0".."9" or "A".."F"; false and b untouched
// otherwise (lower-case letters are no hex digits here).
bool ByteOfHex(char high, char low, uint8_t& b);

} // namespace SHA
