// Record digests seen, in one open-addressed table: a digest's first bytes are as good a hash as
// any, and no digest costs an allocation of its own.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/storage/data_file.h"

namespace cairn {

class TCairnDigestSet {
 public:
  using TDigest = std::array<uint8_t, RecordHashSize>;

  // Bytes a digest takes at most, the table half full at worst and growing.
  static constexpr size_t BytesPerDigest = 4 * (RecordHashSize + 1);

  // True when the digest was not in the set yet.
  bool Insert(const TDigest& Digest) {
    if ((FCount + 1) * 2 > FSlots.size()) Grow();
    size_t At = Home(Digest);
    while (FUsed[At]) {
      if (FSlots[At] == Digest) return false;
      At = (At + 1) & (FSlots.size() - 1);
    }
    FUsed[At] = 1;
    FSlots[At] = Digest;
    ++FCount;
    return true;
  }
  bool Contains(const TDigest& Digest) const {
    if (FSlots.empty()) return false;
    for (size_t At = Home(Digest); FUsed[At]; At = (At + 1) & (FSlots.size() - 1))
      if (FSlots[At] == Digest) return true;
    return false;
  }
  size_t Size() const { return FCount; }
  void Clear() {
    FSlots.clear();
    FUsed.clear();
    FCount = 0;
  }

 private:
  size_t Home(const TDigest& Digest) const {
    uint64_t Value = 0;
    std::memcpy(&Value, Digest.data(), sizeof Value);
    return size_t(Value) & (FSlots.size() - 1);
  }
  void Grow() {
    std::vector<TDigest> Old;
    std::vector<uint8_t> OldUsed;
    Old.swap(FSlots);
    OldUsed.swap(FUsed);
    const size_t Size = Old.empty() ? 64 : Old.size() * 2;
    FSlots.assign(Size, TDigest{});
    FUsed.assign(Size, 0);
    FCount = 0;
    for (size_t I = 0; I < Old.size(); ++I)
      if (OldUsed[I]) Insert(Old[I]);
  }

  std::vector<TDigest> FSlots;  // a power of two of them
  std::vector<uint8_t> FUsed;
  size_t FCount = 0;
};

}  // namespace cairn
