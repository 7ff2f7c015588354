#pragma once
// CRC-32C (the Castagnoli polynomial): a checksum the processor computes in a few cycles per
// eight bytes where it can, with a table-driven equal for processors that cannot. Both give the
// same value, so that what one machine wrote another checks.

#include <cstdint>
#include <span>

namespace cairn {

// The checksum of Bytes, continuing from Crc (the checksum of the bytes before them; 0 to start).
uint32_t Crc32c(std::span<const uint8_t> Bytes, uint32_t Crc = 0);
// The same without the processor's instruction.
uint32_t Crc32cPortable(std::span<const uint8_t> Bytes, uint32_t Crc = 0);

}  // namespace cairn
