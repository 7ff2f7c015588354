#pragma once
// How far a transaction's cache may grow before it puts blocks aside, and how many bytes it
// keeps aside in memory before the rest goes to its temporary file: each a number of nominal
// caches, capped by bytes.

#include <algorithm>
#include <cstdint>

namespace cairn {

// Never below the nominal count.
inline int32_t TransactionBlockLimit(int64_t NominalBlocks, int64_t BlockBytes, int64_t MostBytes,
                                     int64_t MostCaches) {
  const int64_t Nominal = std::max<int64_t>(1, NominalBlocks);
  const int64_t ByBytes = MostBytes / std::max<int64_t>(1, BlockBytes);
  return static_cast<int32_t>(
      std::clamp<int64_t>(std::min(ByBytes, MostCaches * Nominal), Nominal, INT32_MAX));
}

inline int64_t ParkedByteLimit(int64_t NominalBlocks, int64_t BlockBytes, int64_t MostBytes,
                               int64_t MostCaches) {
  const int64_t Nominal = std::max<int64_t>(1, NominalBlocks);
  return std::clamp<int64_t>(MostCaches * Nominal * BlockBytes, 1, MostBytes);
}

}  // namespace cairn
