/*
 * Computes the CRC-16/MODBUS checksum bit by bit without a lookup table, over at most 255 bytes.
 */
#include "update/Crc16Modbus.h"

namespace qxr {

uint16_t Crc16Modbus(const uint8_t* data, uint8_t count) {
    uint16_t crc = 0xFFFF;
    // With a zero count no byte is folded in and 0xFFFF comes back unchanged.
    for (uint8_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

}  // namespace qxr
