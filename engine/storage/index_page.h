#pragma once
// One page of an index file in the block cache. On disk a page is a 13-byte header followed by its
// packed entries; in memory the entries are unpacked into fixed-size slots of KeySize + 10 bytes so
// that the B-tree code can address entry n directly. Leaf pages of a compressed index drop the
// leading bytes a key shares with the one before it, its trailing zero bytes, or both; node pages
// are never compressed.
//
// The page moves bytes only. Splits, merges, page allocation and key comparison are the B-tree
// code's; it keeps the duplicate and trailing counts current through AdjustCompressedSize and
// CalculateCompressedSize, because PackKeys writes the counts stored in the entries.
//
// Every count read from a page is checked before it is used: a page whose entries would not fit
// its payload, or whose counts cannot be right, raises the index corruption error (8965).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/buffer_cache.h"

namespace cairn {

// Key compression of an index, stored in its definition.
enum TIndexCompression : uint8_t {
  icNone = 0,
  icDuplicateByte = 1,
  icTrailingByte = 2,
  icFull = 3
};

// Page types, the first byte of a page.
inline constexpr uint8_t PAGE_TYPE_ROOT_NODE = 0;
inline constexpr uint8_t PAGE_TYPE_NODE = 1;
inline constexpr uint8_t PAGE_TYPE_LEAF = 2;
// A root that is also the tree's only leaf.
inline constexpr uint8_t PAGE_TYPE_ROOT_LEAF = 3;
// A page of the full-text parameter chain: its payload is raw bytes.
inline constexpr uint8_t PAGE_TYPE_PARAMETER = 4;

// Bytes an unpacked entry holds after its key: pointer (4), lower-key count (4), duplicate count D
// (1) and trailing count T (1).
inline constexpr uint32_t PAGE_ENTRY_EXTRA_SIZE = 10;
// Neither D nor T ever exceeds this, so that each fits its byte with a margin.
inline constexpr uint8_t PAGE_MAX_COMPRESSION_COUNT = 254;

// Definition positions that stand for no index: the page gets no key attributes.
inline constexpr int32_t PAGE_NO_INDEX_POSITION = 128;
inline constexpr int32_t PAGE_PHYSICAL_ORDER_POSITION = 255;

// The 13-byte header at the start of every page on disk.
struct TCairnPageHeader {
  static constexpr std::size_t OffsetPageType = 0;
  static constexpr std::size_t OffsetNumberOfKeys = 1;
  static constexpr std::size_t OffsetLeftNumber = 3;
  static constexpr std::size_t OffsetRightNumber = 7;
  static constexpr std::size_t OffsetCompressedSize = 11;
  static constexpr std::size_t Size = 13;

  uint8_t PageType = 0;
  uint16_t NumberOfKeys = 0;
  int32_t LeftNumber = 0;
  int32_t RightNumber = 0;
  uint16_t CompressedSize = 0;

  void ReadFrom(std::span<const uint8_t> Bytes);
  void WriteTo(std::span<uint8_t> Bytes) const;
  bool operator==(const TCairnPageHeader&) const = default;
};
static_assert(TCairnPageHeader::OffsetCompressedSize + sizeof(uint16_t) == TCairnPageHeader::Size);
static_assert(TCairnPageHeader::Size == 13);

// What a page takes from the definition of the index it belongs to.
struct TCairnPageKeyAttributes {
  uint16_t KeySize = 0;
  bool KeyUnique = false;
  uint8_t KeyCompressionType = icNone;
  bool NoKeyStatistics = false;
};

// What a page needs of the index file that caches it. The index file implements it.
class TCairnPageOwner {
 public:
  virtual ~TCairnPageOwner() = default;
  // The table's index page size, header included.
  virtual uint32_t IndexPageSize() const = 0;
  // The key attributes of the index definition at a position from 0 to 31.
  virtual TCairnPageKeyAttributes IndexPageKeyAttributes(int32_t DefinitionPos) const = 0;
  // A whole page (its header included) is one cipher unit; both do nothing for a clear table.
  virtual void DecipherIndexPage(std::span<uint8_t> Page) = 0;
  virtual void EncipherIndexPage(std::span<uint8_t> Page) = 0;
  // Whether DecipherIndexPage changes anything: a clear page is read where it lies.
  virtual bool IndexPagesEnciphered() const { return true; }
  // Raises 8965 with the table and database names.
  [[noreturn]] virtual void RaiseIndexPageCorrupt() = 0;
};

class TCairnPage final : public TCairnBuffer {
 public:
  // BufferedFile may be null for a page outside any cache; Owner must outlive the page.
  TCairnPage(TCairnBufferedFile* BufferedFile, TCairnPageOwner* Owner);

  // Entry area, header and key attributes of another page.
  void Copy(const TCairnBuffer& BufferToCopy) override;
  // Zeroes the entries and the header and takes the key attributes of the index at DefinitionPos
  // (none for positions outside 0 to 31).
  void Initialize(int32_t DefinitionPos) override;
  // Loads the page from its bytes on disk (page size bytes), unless it is in use, dirty or
  // read-flagged. Raises 8965 when the bytes cannot be a page of this index.
  void Read(std::span<const uint8_t> ReadBuffer) override;
  // Stores the page into its bytes on disk (page size bytes); clears the write and dirty flags.
  void Write(std::span<uint8_t> WriteBuffer) override;

  // Sizes the entry area to the whole payload, for parameter pages.
  void AllocateBuffer();

  // The key bytes of entry KeyCounter (1-based), KeySize bytes.
  // Inline: every search of a page asks for keys in its inner loop.
  std::span<uint8_t> GetKey(int32_t KeyCounter) {
    return {FBuffer.data() + EntryOffset(KeyCounter), FKeySize};
  }
  std::span<const uint8_t> GetKey(int32_t KeyCounter) const {
    return {FBuffer.data() + EntryOffset(KeyCounter), FKeySize};
  }
  // Inserts an entry after entry KeyCounter (0 inserts in front) with the first KeySize bytes of
  // NewBuffer as its key; KeyCounter then numbers the new entry. Its pointer, lower-key count and
  // compression counts are zero, for the caller to set.
  void InsertKey(std::span<const uint8_t> NewBuffer, int32_t& KeyCounter);
  void UpdateKey(std::span<const uint8_t> NewBuffer, int32_t KeyCounter);
  // Puts an entry with the first KeySize bytes of Key and Pointer behind the last entry of a
  // leaf, its compression counts and the packed size kept as AdjustCompressedSize keeps them;
  // false, with the page as it was, when the entry would not fit.
  bool AppendLeafEntry(std::span<const uint8_t> Key, int32_t Pointer);
  // The same for Keys in turn (Pointers[i] with Keys[i]) up to the first that would not fit: how
  // many went in. A bulk build of a tree fills a leaf so, its room sized once.
  std::size_t AppendLeafEntries(std::span<const std::span<const uint8_t>> Keys,
                                std::span<const int32_t> Pointers);
  // Removes entry KeyCounter; KeyCounter is clamped to the new number of keys.
  void DeleteKey(int32_t& KeyCounter);
  // Moves entries From to the last, in order, behind Target's entries in one go: both pages of
  // fixed-size entries (no compressed leaf) with one key size, else 8965.
  void MoveEntriesTo(TCairnPage& Target, int32_t From);

  // The record number on leaves, the child page number on node pages; 0 on an empty page.
  int32_t GetRecordNumber(int32_t KeyCounter) const;
  void SetRecordNumber(int32_t KeyCounter, int32_t Value);

  // Lower-key counts: kept only on node pages of an index with key statistics.
  int32_t GetLowerKeyCount(int32_t KeyCounter) const;
  void SetLowerKeyCount(int32_t KeyCounter, int32_t Value);
  void IncLowerKeyCount(int32_t KeyCounter);
  void DecLowerKeyCount(int32_t KeyCounter);
  // Keys before entry KeyCounter within the page's subtree.
  int32_t GetPageKeyCount(int32_t KeyCounter) const;
  int32_t TotalLowerKeyCount() const;

  // The duplicate count D and trailing count T stored in an entry.
  uint8_t GetDuplicateCount(int32_t KeyCounter) const;
  void SetDuplicateCount(int32_t KeyCounter, uint8_t Value);
  uint8_t GetTrailingCount(int32_t KeyCounter) const;
  void SetTrailingCount(int32_t KeyCounter, uint8_t Value);

  // Capacity in entries by page kind (compressed leaves hold as many as their packed size allows).
  int32_t MaximumKeys() const;
  bool PageDataOverflowed() const;

  // Keeps the counts and CompressedSize of a compressed leaf current after entry KeyCounter was
  // inserted (Added) or before it is deleted. CountsOnly recomputes the counts without touching
  // CompressedSize (entries being moved in a split; CalculateCompressedSize sums them afterwards).
  void AdjustCompressedSize(int32_t KeyCounter, bool Added, bool CountsOnly);
  // CompressedSize from the stored counts; 0 on pages that are not compressed leaves.
  void CalculateCompressedSize();

  // The entries into a packed payload and back. Dest and Source are the payload (page size - 13
  // bytes); PackKeys returns the bytes it wrote and never writes past Dest, raising 8965 when the
  // entries do not fit or their counts do not match their keys.
  std::size_t PackKeys(std::span<uint8_t> Dest) const;
  // Returns the payload bytes it consumed.
  std::size_t UnpackKeys(std::span<const uint8_t> Source);

  const TCairnPageHeader& Header() const { return FHeader; }
  uint8_t PageType() const { return FHeader.PageType; }
  void SetPageType(uint8_t Value);
  uint16_t NumberOfKeys() const { return FHeader.NumberOfKeys; }
  // Also resizes the entry area to Value x (KeySize + 10) bytes.
  void SetNumberOfKeys(uint16_t Value);
  int32_t LeftNumber() const { return FHeader.LeftNumber; }
  void SetLeftNumber(int32_t Value);
  int32_t RightNumber() const { return FHeader.RightNumber; }
  void SetRightNumber(int32_t Value);
  uint16_t CompressedSize() const { return FHeader.CompressedSize; }

  uint16_t KeySize() const { return FKeySize; }
  bool KeyUnique() const { return FKeyUnique; }
  uint8_t KeyCompressionType() const { return FKeyCompressionType; }
  bool NoKeyStatistics() const { return FNoKeyStatistics; }

  bool IsNodePage() const;
  bool IsLeafPage() const;
  // A leaf of an index with key compression.
  bool IsCompressedLeaf() const;
  // The page size less its header.
  uint32_t PayloadSize() const;
  // Bytes one unpacked entry takes.
  uint32_t EntrySize() const { return uint32_t{FKeySize} + PAGE_ENTRY_EXTRA_SIZE; }

 private:
  [[noreturn]] void RaiseCorrupt() const;
  // Start of entry KeyCounter's slot; raises 8965 when KeyCounter is not an entry of the page.
  std::size_t EntryOffset(int32_t KeyCounter) const {
    if (KeyCounter < 1 || KeyCounter > FHeader.NumberOfKeys) [[unlikely]]
      RaiseCorrupt();
    const std::size_t Offset = static_cast<std::size_t>(KeyCounter - 1) * EntrySize();
    if (Offset + EntrySize() > FSize) [[unlikely]]
      RaiseCorrupt();
    return Offset;
  }
  int32_t ReadInt32(std::size_t Offset) const;
  void WriteInt32(std::size_t Offset, int32_t Value);
  // Leading key bytes entries A and B share, at most KeySize and 254.
  uint8_t CommonLeadingBytes(int32_t A, int32_t B) const;
  uint8_t CommonLeadingBytesOf(const uint8_t* KeyA, const uint8_t* KeyB) const;
  // Trailing zero bytes of an entry's key given its duplicate count.
  uint8_t TrailingZeroCount(int32_t KeyCounter, uint8_t DuplicateCount) const;
  uint8_t TrailingZeroCountOf(const uint8_t* Key, uint8_t DuplicateCount) const;
  // Packed bytes of an entry from its stored counts (entry 1 never shares a prefix).
  int32_t PackedEntrySize(int32_t KeyCounter) const;
  int32_t PackedSizeOf(int32_t DuplicateCount, int32_t TrailingCount) const;
  void SetCompressedSizeValue(int32_t Value);
  // Most entries whose packing could fit the payload, to bound the entry area before unpacking.
  uint32_t MaximumUnpackableKeys() const;

  TCairnPageOwner* FOwner;
  TCairnPageHeader FHeader;
  uint16_t FKeySize = 0;
  bool FKeyUnique = false;
  uint8_t FKeyCompressionType = icNone;
  bool FNoKeyStatistics = false;
};

// A page held through the index file's cache.
using TCairnPageHandle = TCairnBufferHandle<TCairnPage>;

}  // namespace cairn
