/*
 * Computes CRC-32C either with the processor's own instruction or with a lookup table built at
 * compile time. Crc32c asks the processor once which way it can take. Both ways complement the
 * running value on entry and on exit, so a result can be passed back in to continue over the bytes
 * that follow.
 */
#include "engine/support/checksum.h"

#include <array>
#include <cstring>

namespace cairn {

namespace {

constexpr uint32_t Crc32cPolynomial = 0x82F63B78u;  // reflected

constexpr std::array<uint32_t, 256> MakeCrc32cTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? Crc32cPolynomial : 0u);
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint32_t, 256> Crc32cTable = MakeCrc32cTable();

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t Crc32cInstruction(std::span<const uint8_t> Bytes,
                                                             uint32_t Crc) {
  const uint8_t* at = Bytes.data();
  size_t count = Bytes.size();
  uint64_t crc = ~Crc;
  for (; count >= 8; at += 8, count -= 8) {
    uint64_t word;
    // The copy lets a word be read at an address of any alignment.
    std::memcpy(&word, at, sizeof word);
    crc = __builtin_ia32_crc32di(crc, word);
  }
  // At most seven bytes remain here, taken one at a time.
  uint32_t crc32 = static_cast<uint32_t>(crc);
  for (; count > 0; ++at, --count) crc32 = __builtin_ia32_crc32qi(crc32, *at);
  return ~crc32;
}
#endif

}  // namespace

uint32_t Crc32cPortable(std::span<const uint8_t> Bytes, uint32_t Crc) {
  uint32_t crc = ~Crc;
  for (const uint8_t byte : Bytes) crc = Crc32cTable[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

uint32_t Crc32c(std::span<const uint8_t> Bytes, uint32_t Crc) {
#if defined(__x86_64__)
  static const bool instruction = __builtin_cpu_supports("sse4.2");
  if (instruction) return Crc32cInstruction(Bytes, Crc);
#endif
  return Crc32cPortable(Bytes, Crc);
}

}  // namespace cairn
