/*
 * Computes SHA-1 over one padded 64-byte block, so only messages of up to 55 bytes are taken, and
 * writes the five result words low byte first. The round helpers are exported separately. The hex
 * helpers use upper-case digits only, in both directions.
 */
#include "SHA.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <stdexcept>

namespace SHA {

namespace {

constexpr std::array<uint32_t, 5> kInitialHash = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

using Block = std::array<uint8_t, 64>;

Block PaddedBlock(std::span<const uint8_t> message) {
    Block block{};
    std::copy(message.begin(), message.end(), block.begin());
    // A message of at most 55 bytes leaves room for the 0x80 byte and the 8-byte length. Only the
    // low four length bytes are written, big-endian, since 55 bytes are 440 bits. Example: 3 bytes
    // put 0x80 at index 3 and 0x18 at index 63.
    block[message.size()] = 0x80;
    const uint32_t bitLength = uint32_t(message.size()) * 8;
    for (int i = 0; i < 4; ++i)
        block[60 + i] = uint8_t(bitLength >> (24 - 8 * i));
    return block;
}

std::optional<uint8_t> HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return uint8_t(c - '0');
    if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
    return std::nullopt;
}

} // namespace

uint32_t Rol1(uint32_t w) {
    return std::rotl(w, 1);
}
uint32_t Rol5(uint32_t w) {
    return std::rotl(w, 5);
}
uint32_t Rol30(uint32_t w) {
    return std::rotl(w, 30);
}

uint32_t ShaRoundFK(int t, uint32_t b, uint32_t c, uint32_t d) {
    if (t < 20) return ((b & c) | (~b & d)) + 0x5A827999;
    if (t < 40) return (b ^ c ^ d) + 0x6ED9EBA1;
    if (t < 60) return ((b & c) | (b & d) | (c & d)) + 0x8F1BBCDC;
    return (b ^ c ^ d) + 0xCA62C1D6;
}

Digest Sha1OneBlock(std::span<const uint8_t> message) {
    // Checked first, because PaddedBlock writes at index message.size() and would run past the
    // block.
    if (message.size() > kMaxMessageLength) throw std::length_error("message does not fit one SHA-1 block");
    const Block block = PaddedBlock(message);

    std::array<uint32_t, 80> w;
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t{block[4 * t]} << 24 | uint32_t{block[4 * t + 1]} << 16 |
               uint32_t{block[4 * t + 2]} << 8 | block[4 * t + 3];
    for (int t = 16; t < 80; ++t)
        w[t] = Rol1(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16]);

    uint32_t a = kInitialHash[0], b = kInitialHash[1], c = kInitialHash[2], d = kInitialHash[3],
             e = kInitialHash[4];
    for (int t = 0; t < 80; ++t) {
        const uint32_t temp = Rol5(a) + ShaRoundFK(t, b, c, d) + e + w[t];
        e = d;
        d = c;
        c = Rol30(b);
        b = a;
        a = temp;
    }

    const std::array<uint32_t, 5> h = {kInitialHash[0] + a, kInitialHash[1] + b, kInitialHash[2] + c,
                                       kInitialHash[3] + d, kInitialHash[4] + e};
    Digest digest;
    // j = 0 takes the low byte, so the word 0x01234567 is stored as 67 45 23 01.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = uint8_t(h[i] >> (8 * j));
    return digest;
}

std::string HexOfByte(uint8_t b) {
    // Example: 0x3C gives 48 + 3, the character '3', and 55 + 12, the character 'C'.
    const auto digit = [](int n) { return char(n < 10 ? 48 + n : 55 + n); };
    return {digit(b >> 4), digit(b & 0x0F)};
}

bool ByteOfHex(char high, char low, uint8_t& b) {
    const std::optional<uint8_t> h = HexDigitValue(high), l = HexDigitValue(low);
    if (!h || !l) return false;
    b = uint8_t(*h * 16 + *l);
    return true;
}

} // namespace SHA
