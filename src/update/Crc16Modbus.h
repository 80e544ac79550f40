#pragma once
#include <cstdint>

namespace qxr {

// CRC-16/MODBUS (reflected 0x8005 as 0xA001, init 0xFFFF, no final XOR). The count is an 8-bit
// counter on the device side, so at most 255 bytes are covered.
uint16_t Crc16Modbus(const uint8_t* data, uint8_t count);

}  // namespace qxr
