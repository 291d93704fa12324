/*
 * Implements the wire-level pieces the simulated instruments need: a reflected CRC-16, SHA-1, hex
 * text of byte strings, decimal parsing, and the framing of requests and answers. ParseRequest
 * finds a ':' frame, splits it at ';' and checks its CRC against everything from the address up to
 * the last ';'. RequestFrame and AnswerFrame compute the CRC over that same span and then append
 * it in decimal. AnswerFrame can also bend an answer to a requested length, a wrong CRC or a
 * prefix. It does so through BuildAnswer, which redoes the CRC for each padding it tries.
 */
#include "SimProtocol.h"

#include <charconv>

namespace simproto {

uint16_t Crc16(std::string_view text) {
    // Reflected CRC-16: start at 0xFFFF, XOR each byte into the low end, and shift right eight
    // times, applying 0xA001 whenever a 1 bit drops out. Empty text returns 0xFFFF.
    uint16_t crc = 0xFFFF;
    for (unsigned char byte : text) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

namespace {

uint32_t RotateLeft(uint32_t word, int bits) {
    // bits must be 1 to 31 here, since a shift by 32 is undefined in C++; the callers use 1, 5 and
    // 30.
    return (word << bits) | (word >> (32 - bits));
}

void Sha1Compress(std::array<uint32_t, 5>& hash, const uint8_t* block) {
    // One 64-byte block: expand 16 big-endian words into 80, run the four 20-round stages, and add
    // the result into the running hash.
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(block[4 * t]) << 24 | uint32_t(block[4 * t + 1]) << 16 |
               uint32_t(block[4 * t + 2]) << 8 | uint32_t(block[4 * t + 3]);
    for (int t = 16; t < 80; ++t)
        w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const uint32_t next = RotateLeft(a, 5) + f + e + k + w[t];
        // The five working words shift down one place each round, with b rotated by 30 into c.
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = next;
    }
    hash[0] += a;
    hash[1] += b;
    hash[2] += c;
    hash[3] += d;
    hash[4] += e;
}

} // namespace

std::array<uint8_t, 20> Sha1(std::string_view message) {
    std::array<uint32_t, 5> hash{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::string padded(message);
    // Padding adds one 0x80 byte, zeros up to 56 mod 64, then the bit length in 8 big-endian
    // bytes. A 3-byte message gives 3+1+52+8 = 64 bytes, one block; a 56-byte message needs
    // 57+63+8 = 128 bytes, two blocks.
    padded.push_back('\x80');
    while (padded.size() % 64 != 56)
        padded.push_back('\0');
    const uint64_t bits = uint64_t(message.size()) * 8;
    for (int shift = 56; shift >= 0; shift -= 8)
        padded.push_back(static_cast<char>(bits >> shift));
    for (std::size_t at = 0; at < padded.size(); at += 64)
        Sha1Compress(hash, reinterpret_cast<const uint8_t*>(padded.data() + at));
    std::array<uint8_t, 20> digest{};
    for (int i = 0; i < 20; ++i)
        digest[i] = static_cast<uint8_t>(hash[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

std::string HexOfBytes(const uint8_t* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // Upper-case digits, high nibble first: byte 0x1A gives "1A".
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::optional<std::vector<uint8_t>> BytesOfHex(std::string_view text) {
    // An odd length fails before any digit is read; empty text gives an empty vector.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigitValue(text[i]), low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "1a" becomes 1*16+10 = 26.
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::optional<int> DecimalInt(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    if (text.empty() || text[0] == '+') return std::nullopt;
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars reports an error on values beyond int, and stop != end rejects trailing text such
    // as "12;".
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

namespace {

// The frame that starts after the ":" at `colon`.
std::optional<ParsedRequest> ParseFrameAt(std::string_view line, std::size_t colon) {
    std::string_view content = line.substr(colon + 1);
    // Only one trailing CR is removed; a CR elsewhere stays in the text and so in the CRC check.
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    const std::size_t lastSemicolon = content.rfind(';');
    // Without any ';' there is no CRC to split off, so there is no frame.
    if (lastSemicolon == std::string_view::npos) return std::nullopt;

    ParsedRequest request;
    // The lead byte counts only when 0xFF stands immediately before this ':'.
    request.leadByte = colon > 0 && line[colon - 1] == '\xFF';
    const std::string_view covered = content.substr(0, lastSemicolon + 1);
    const std::string_view crcText = content.substr(lastSemicolon + 1);
    const auto crc = DecimalInt(crcText);
    // DecimalInt accepts "-0", which would equal a CRC of 0, so a leading '-' is refused
    // separately; values above 65535 can never match. For ":1;37;000100;N\r" the CRC covers
    // "1;37;000100;", and crcOk holds when N is its decimal CRC.
    request.crcOk = crc && crcText[0] != '-' && *crc == Crc16(covered);

    std::vector<std::string> pieces;
    // covered always ends in ';', so every find succeeds and the loop yields one piece per ';'. An
    // empty field between two ';' becomes an empty string.
    for (std::size_t start = 0; start < covered.size();) {
        const std::size_t semicolon = covered.find(';', start);
        pieces.emplace_back(covered.substr(start, semicolon - start));
        start = semicolon + 1;
    }
    // pieces has at least one element; a non-numeric address becomes -1 instead of failing the
    // parse.
    request.address = DecimalInt(pieces.front()).value_or(-1);
    // For "1;37;000100;" the fields are {"37", "000100"}.
    request.fields.assign(pieces.begin() + 1, pieces.end());
    return request;
}

} // namespace

std::optional<ParsedRequest> ParseRequest(std::string_view line) {
    // The frame normally starts at the first ":". When that one does not check out, a later ":"
    // may start a whole frame behind the remains of a broken one, as an instrument resyncs on
    // the line; a ":" inside a text value stays part of its frame, whose CRC checks out.
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    auto request = ParseFrameAt(line, first);
    // Later ':' are tried only while no frame so far has a good CRC, and the first later one that
    // checks out ends the search. If none does, the frame from the first ':' is returned whether
    // its CRC is good or not, or nullopt if it did not parse.
    for (std::size_t colon = line.find(':', first + 1);
         colon != std::string_view::npos && !(request && request->crcOk); colon = line.find(':', colon + 1)) {
        auto later = ParseFrameAt(line, colon);
        if (later && later->crcOk) request = std::move(later);
    }
    return request;
}

std::string RequestFrame(int address, std::string_view body, bool leadByte) {
    std::string covered = std::to_string(address) + ";" + std::string(body);
    // The CRC follows the body directly, so ParseRequest's split at the last ';' gives the same
    // covered text only when body ends in ';'. Address 5 with body "37;000100;" becomes
    // ":5;37;000100;" followed by the CRC and CR.
    return std::string(leadByte ? "\xFF:" : ":") + covered + std::to_string(Crc16(covered)) + "\r";
}

namespace {

// The answer with the first field padded by `pad` zeros and the CRC written in at least
// `crcWidth` digits.
std::string BuildAnswer(int address, std::vector<std::string> fields, std::size_t pad, std::size_t crcWidth,
                        const AnswerShape& shape) {
    // fields is a copy, so padding the first field leaves the caller's vector alone.
    if (!fields.empty()) fields[0].insert(0, pad, '0');
    std::string covered = std::to_string(address) + ";";
    for (const std::string& field : fields)
        covered += field + ";";
    uint16_t crc = Crc16(covered);
    // The cast wraps 65535 + 1 to 0.
    if (shape.badCrc) crc = static_cast<uint16_t>(crc + 1);
    std::string crcText = std::to_string(crc);
    // crcWidth 5 writes CRC 42 as "00042"; width 1 adds nothing.
    if (crcText.size() < crcWidth) crcText.insert(0, crcWidth - crcText.size(), '0');
    return "!" + covered + crcText + shape.ending;
}

} // namespace

std::string AnswerFrame(int address, const std::vector<std::string>& fields, const AnswerShape& shape) {
    std::string answer = BuildAnswer(address, fields, 0, 1, shape);
    // An exactLength of 0, or one not beyond the plain answer, leaves it unchanged; the garbage
    // prefix never counts toward the length.
    if (shape.exactLength > answer.size() && !fields.empty()) {
        // The CRC's digit count depends on the padding: look for a padding that lands exactly,
        // else write the CRC with leading zeros in five digits.
        const std::size_t missing = shape.exactLength - answer.size();
        // Each padding zero adds one byte, while the new CRC may have between one and five digits.
        // So pads from four short of the gap up to the gap itself are tried: with 3 bytes missing,
        // pads 0 to 3.
        for (std::size_t pad = missing > 4 ? missing - 4 : 0; pad <= missing; ++pad) {
            std::string candidate = BuildAnswer(address, fields, pad, 1, shape);
            if (candidate.size() == shape.exactLength) return shape.garbage + candidate;
        }
        const std::size_t fiveDigits = BuildAnswer(address, fields, 0, 5, shape).size();
        // When even the five-digit form is longer than asked, the unpadded answer with its natural
        // CRC is returned.
        if (shape.exactLength >= fiveDigits)
            answer = BuildAnswer(address, fields, shape.exactLength - fiveDigits, 5, shape);
    }
    return shape.garbage + answer;
}

} // namespace simproto
