// Record digests seen, in one open-addressed table: a digest's first bytes are as good a hash as
// any, and no digest costs an allocation of its own. Rows seen by their images, the bytes of
// chosen parts of them, in another.

#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <utility>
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

// Rows by their image: the bytes of the row's parts given at construction, one after another.
// A row is looked up by a cheap hash of its image and the image compared, so rows with the same
// image are found as one whatever their other bytes; each image noted carries a value (a group's
// number, a row's). Images are kept one after another in one buffer, no image costs an
// allocation of its own.
class TCairnImageSet {
 public:
  // The row's parts: offset and byte count.
  using TPart = std::pair<uint32_t, uint32_t>;
  static constexpr size_t None = SIZE_MAX;

  TCairnImageSet() = default;
  explicit TCairnImageSet(const std::vector<TPart>& Parts) {
    for (const TPart& Part : Parts) {
      if (Part.second == 0) continue;
      // Parts that meet are copied as one.
      if (!FParts.empty() && FParts.back().first + FParts.back().second == Part.first)
        FParts.back().second += Part.second;
      else
        FParts.push_back(Part);
      FImageSize += Part.second;
    }
    FImage.resize(FImageSize);
    FWordImages = FImageSize <= sizeof(uint64_t);
  }

  // Whether the parts cover anything: an empty image would find every row alike.
  bool Enabled() const { return FImageSize > 0; }
  // The image is a hash the row holds (its record hash): it is set before the row is looked up.
  bool ImagesAreHashes() const { return FImagesAreHashes; }
  void SetImagesAreHashes(bool Value) { FImagesAreHashes = Value; }
  // Bytes each image takes in memory, the table half full at worst and growing. The rows looked
  // up must hold every part.
  size_t BytesPerImage() const {
    return (FWordImages ? sizeof(uint64_t) : FImageSize + sizeof(uint32_t)) + sizeof(uint32_t) +
           4 * sizeof(uint32_t);
  }
  // Room for Count images without growing.
  void Reserve(size_t Count) {
    if (FWordImages)
      FWords.reserve(Count);
    else
      FStored.reserve(Count * FImageSize);
    FValues.reserve(Count);
    if (!FWordImages) FHashes.reserve(Count);
    size_t Slots = 64;
    while (Slots < Count * 2) Slots *= 2;
    if (Slots > FSlots.size()) Rehash(Slots);
  }

  // The value noted with Row's image, or None; the image stays for Add.
  size_t Find(std::span<const uint8_t> Row) {
    if (FWordImages) return FindWord(Row);
    uint8_t* To = FImage.data();
    for (const auto& [Offset, Size] : FParts) {  // none when the image is empty
      std::memcpy(To, Row.data() + Offset, Size);
      To += Size;
    }
    FHash = HashOf(FImage);
    if (FSlots.empty()) return None;
    const size_t Mask = FSlots.size() - 1;
    for (size_t At = FHash & Mask; FSlots[At] != 0; At = (At + 1) & Mask) {
      const size_t Entry = FSlots[At] - 1;
      if (std::memcmp(FStored.data() + Entry * FImageSize, FImage.data(), FImageSize) == 0)
        return FValues[Entry];
    }
    return None;
  }
  // Notes the image Find took last with Value.
  // Values (group and row numbers) and the count of images stay below 2^32.
  void Add(size_t Value) {
    if (Value >= UINT32_MAX || FValues.size() >= UINT32_MAX - 1)
      throw std::length_error("too many rows seen");
    if ((FValues.size() + 1) * 2 > FSlots.size()) Rehash(FSlots.empty() ? 64 : FSlots.size() * 2);
    if (FWordImages) {
      FWords.push_back(FWord);
    } else {
      FStored.insert(FStored.end(), FImage.begin(), FImage.end());
      FHashes.push_back(uint32_t(FHash));
    }
    FValues.push_back(uint32_t(Value));
    Place(FHash, uint32_t(FValues.size()));
  }
  // True when Row's image was not noted yet; it is now.
  bool Insert(std::span<const uint8_t> Row) {
    if (Find(Row) != None) return false;
    Add(Size());
    return true;
  }
  bool Contains(std::span<const uint8_t> Row) { return Find(Row) != None; }

  size_t Size() const { return FValues.size(); }
  void Clear() {
    FSlots.clear();
    FStored.clear();
    FWords.clear();
    FValues.clear();
    FHashes.clear();
  }

 private:
  // An image of up to eight bytes as the little-endian word its bytes make: each part taken in
  // one load where the row has eight bytes from it on.
  size_t FindWord(std::span<const uint8_t> Row) {
    uint64_t Word = 0;
    uint32_t Shift = 0;
    for (const auto& [Offset, Size] : FParts) {
      uint64_t Bytes = 0;
      if (std::endian::native == std::endian::little && Offset + 8 <= Row.size()) {
        std::memcpy(&Bytes, Row.data() + Offset, 8);
        if (Size < 8) Bytes &= (uint64_t{1} << (8 * Size)) - 1;
      } else {
        for (uint32_t I = Size; I > 0; --I) Bytes = (Bytes << 8) | Row[Offset + I - 1];
      }
      Word |= Bytes << Shift;
      Shift += 8 * Size;
    }
    FWord = Word;
    FHash = WordHash(Word);
    if (FSlots.empty()) return None;
    const size_t Mask = FSlots.size() - 1;
    for (size_t At = FHash & Mask; FSlots[At] != 0; At = (At + 1) & Mask) {
      const size_t Entry = FSlots[At] - 1;
      if (FWords[Entry] == Word) return FValues[Entry];
    }
    return None;
  }
  static size_t WordHash(uint64_t Word) {
    uint64_t Hash = (Word ^ 0x9E3779B97F4A7C15ull) * 0xFF51AFD7ED558CCDull;
    Hash = (Hash ^ (Hash >> 32)) * 0xC4CEB9FE1A85EC53ull;
    return size_t(Hash ^ (Hash >> 29));
  }
  static size_t HashOf(std::span<const uint8_t> Bytes) {
    uint64_t Hash = 0x9E3779B97F4A7C15ull ^ Bytes.size();
    size_t At = 0;
    for (; At + 8 <= Bytes.size(); At += 8) {
      uint64_t Word;
      std::memcpy(&Word, Bytes.data() + At, 8);
      Hash = (Hash ^ Word) * 0xFF51AFD7ED558CCDull;
      Hash ^= Hash >> 32;
    }
    uint64_t Tail = 0;
    if (At < Bytes.size()) std::memcpy(&Tail, Bytes.data() + At, Bytes.size() - At);
    Hash = (Hash ^ Tail) * 0xC4CEB9FE1A85EC53ull;
    return size_t(Hash ^ (Hash >> 29));
  }
  void Place(size_t Hash, uint32_t Entry) {
    const size_t Mask = FSlots.size() - 1;
    size_t At = Hash & Mask;
    while (FSlots[At] != 0) At = (At + 1) & Mask;
    FSlots[At] = Entry;
  }
  void Rehash(size_t Slots) {
    FSlots.assign(Slots, 0);
    // The slots are fewer than 2^32: the low bits of a hash place it.
    for (size_t Entry = 0; Entry < FValues.size(); ++Entry)
      Place(FWordImages ? WordHash(FWords[Entry]) : FHashes[Entry], uint32_t(Entry + 1));
  }

  std::vector<TPart> FParts;
  bool FImagesAreHashes = false;
  size_t FImageSize = 0;
  std::vector<uint8_t> FImage;
  size_t FHash = 0;
  std::vector<uint32_t> FSlots;  // a power of two of them; an entry's number + 1, 0 free
  std::vector<uint8_t> FStored;  // the images noted, one after another
  bool FWordImages = false;      // images of up to eight bytes are noted as words instead
  uint64_t FWord = 0;
  std::vector<uint64_t> FWords;
  std::vector<uint32_t> FValues;
  // Each stored image's hash (its low bits), for growing without hashing the image again; a
  // word's is worked out again from the word.
  std::vector<uint32_t> FHashes;
};

}  // namespace cairn
