#pragma once

// The instruments' side of the wire protocol: the CRC, SHA-1, hex byte text, splitting a request
// frame and framing an answer. Written for the simulator alone, apart from the link's code.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simproto {

uint16_t Crc16(std::string_view text);

// FIPS 180-4 SHA-1, the digest in the standard's byte order.
std::array<uint8_t, 20> Sha1(std::string_view message);

std::string HexOfBytes(const uint8_t* bytes, std::size_t count);
// Two hex digits (either case) per byte; std::nullopt on any other character or an odd length.
std::optional<std::vector<uint8_t>> BytesOfHex(std::string_view text);

// A decimal integer with an optional leading "-", nothing else.
std::optional<int> DecimalInt(std::string_view text);

struct ParsedRequest {
    bool leadByte = false;
    bool crcOk = false;
    int address = -1;
    std::vector<std::string> fields; // the body's fields, the command first
};

// Splits one line that ended in CR (the CR included): bytes before ":" are skipped (0xFF right
// before it is the lead byte), then address ";" fields ";" ... CRC. The frame from the first ":"
// counts unless its CRC is wrong and a later ":" starts one whose CRC is right. std::nullopt when
// there is no ":" or no ";" after it.
std::optional<ParsedRequest> ParseRequest(std::string_view line);

std::string RequestFrame(int address, std::string_view body, bool leadByte);

struct AnswerShape {
    std::string garbage;         // bytes before the "!"
    bool badCrc = false;         // CRC plus one
    std::string ending = "\r";   // what follows the CRC
    std::size_t exactLength = 0; // > 0: pad the first field with leading zeros to this length
};

// "!" address ";" each field ";" CRC ending, shaped as asked.
std::string AnswerFrame(int address, const std::vector<std::string>& fields, const AnswerShape& shape = {});

} // namespace simproto
