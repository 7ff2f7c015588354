#pragma once
// Little-endian access to expression value buffers. A node's buffer may be shorter than its
// type (an unset or damaged value): every reader answers 0 for a span too short and every writer
// leaves such a span alone.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace cairn::expr_bytes {

inline uint64_t GetLE(std::span<const uint8_t> B, size_t Width) {
  if (B.size() < Width) return 0;
  uint64_t V = 0;
  for (size_t I = Width; I-- > 0;) V = (V << 8) | B[I];
  return V;
}
inline void PutLE(std::span<uint8_t> B, size_t Width, uint64_t V) {
  if (B.size() < Width) return;
  for (size_t I = 0; I < Width; ++I) {
    B[I] = uint8_t(V);
    V >>= 8;
  }
}
inline double GetDouble(std::span<const uint8_t> B) {
  const uint64_t Bits = GetLE(B, 8);
  double D;
  std::memcpy(&D, &Bits, sizeof D);
  return D;
}
inline void PutDouble(std::span<uint8_t> B, double D) {
  uint64_t Bits;
  std::memcpy(&Bits, &D, sizeof Bits);
  PutLE(B, 8, Bits);
}
inline int16_t GetInt16(std::span<const uint8_t> B) { return int16_t(uint16_t(GetLE(B, 2))); }
inline int32_t GetInt32(std::span<const uint8_t> B) { return int32_t(uint32_t(GetLE(B, 4))); }
inline int64_t GetInt64(std::span<const uint8_t> B) { return int64_t(GetLE(B, 8)); }

}  // namespace cairn::expr_bytes
