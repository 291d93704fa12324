#pragma once

// The CRC-16 of the instruments' frames (CRC-16/MODBUS: reflected polynomial
// 0xA001, start 0xFFFF, no final exclusive-or), written in decimal on the wire.
#include <cstdint>
#include <string_view>

namespace MoreCOM {

inline constexpr uint16_t kCrcStart = 0xFFFF;

// Adds one byte to a running CRC.
void Crc16Step(uint16_t& Crc, uint8_t B);

// The CRC of a whole text, from kCrcStart.
uint16_t Crc16Of(std::string_view text);

} // namespace MoreCOM
