#pragma once
// Little-endian integers and doubles at byte offsets of file and message images. Every stored
// layout reads and writes its fields through these; callers size their spans to the layout, so
// At + width never passes the end.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace cairn {

inline void PutU16LE(std::span<uint8_t> B, std::size_t At, uint16_t V) {
  B[At] = static_cast<uint8_t>(V);
  B[At + 1] = static_cast<uint8_t>(V >> 8);
}
inline uint16_t GetU16LE(std::span<const uint8_t> B, std::size_t At) {
  return static_cast<uint16_t>(B[At] | (B[At + 1] << 8));
}

// On a little-endian machine the bytes are the value's own: one copy, which the compiler makes
// a single load or store (a header of many fields is packed at every flush).
inline void PutU32LE(std::span<uint8_t> B, std::size_t At, uint32_t V) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(B.data() + At, &V, sizeof V);
  } else {
    for (std::size_t I = 0; I < 4; ++I) B[At + I] = static_cast<uint8_t>(V >> (8 * I));
  }
}
inline uint32_t GetU32LE(std::span<const uint8_t> B, std::size_t At) {
  uint32_t V = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&V, B.data() + At, sizeof V);
  } else {
    for (std::size_t I = 0; I < 4; ++I) V |= static_cast<uint32_t>(B[At + I]) << (8 * I);
  }
  return V;
}
inline void PutI32LE(std::span<uint8_t> B, std::size_t At, int32_t V) {
  PutU32LE(B, At, static_cast<uint32_t>(V));
}
inline int32_t GetI32LE(std::span<const uint8_t> B, std::size_t At) {
  return static_cast<int32_t>(GetU32LE(B, At));
}

inline void PutU64LE(std::span<uint8_t> B, std::size_t At, uint64_t V) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(B.data() + At, &V, sizeof V);
  } else {
    for (std::size_t I = 0; I < 8; ++I) B[At + I] = static_cast<uint8_t>(V >> (8 * I));
  }
}
inline uint64_t GetU64LE(std::span<const uint8_t> B, std::size_t At) {
  uint64_t V = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&V, B.data() + At, sizeof V);
  } else {
    for (std::size_t I = 0; I < 8; ++I) V |= static_cast<uint64_t>(B[At + I]) << (8 * I);
  }
  return V;
}
inline void PutF64LE(std::span<uint8_t> B, std::size_t At, double V) {
  PutU64LE(B, At, std::bit_cast<uint64_t>(V));
}
inline double GetF64LE(std::span<const uint8_t> B, std::size_t At) {
  return std::bit_cast<double>(GetU64LE(B, At));
}

// A length byte and at most Room characters after it; the rest of the room is left as it is.
inline void PutShortString(std::span<uint8_t> B, std::size_t At, std::string_view Text,
                           std::size_t Room) {
  const std::size_t Length = std::min(Text.size(), Room);
  B[At] = static_cast<uint8_t>(Length);
  std::copy_n(Text.begin(), Length, B.begin() + static_cast<std::ptrdiff_t>(At + 1));
}
// As many characters as the length byte says, never more than Room.
inline std::string GetShortString(std::span<const uint8_t> B, std::size_t At, std::size_t Room) {
  const std::size_t Length = std::min<std::size_t>(B[At], Room);
  return std::string(reinterpret_cast<const char*>(B.data() + At + 1), Length);
}

}  // namespace cairn
