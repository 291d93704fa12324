/*
 * Computes the CRC-16 of a text byte by byte, each step shifting out eight bits under the
 * reflected polynomial.
 */
#include "Crc16.h"

namespace MoreCOM {

void Crc16Step(uint16_t& Crc, uint8_t B) {
    Crc ^= B;
    for (int bit = 0; bit < 8; ++bit)
        Crc = (Crc & 1) ? (Crc >> 1) ^ 0xA001 : Crc >> 1;
}

uint16_t Crc16Of(std::string_view text) {
    uint16_t crc = kCrcStart;
    for (char c : text)
        Crc16Step(crc, static_cast<uint8_t>(c));
    return crc;
}

} // namespace MoreCOM
