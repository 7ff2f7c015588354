#pragma once
// The key layer of a cursor: the definition of the index the cursor currently uses, the byte key
// of a record under that index, the order of two keys and the lowest and highest keys that bound
// partial searches and ranges. Every B-tree walk, key search and range works on these keys.
//
// A key is, field by field in key order, a value flag (1 value, 0 NULL) and the field's key bytes
// (BuildFieldKey), then on a non-unique index the record's RecordID as a sortable 32-bit integer,
// so that no tree ever holds two equal keys. Full-text keys (position 31) are 68 bytes: a flag,
// the field number (16 bits, big-endian), the word (61 bytes, upper-cased, zero-padded) and the
// RecordID.
//
// Strings of a table with a locale compare by the locale's collation (accents ignored, case
// kept); every other key field compares byte by byte, descending fields inverted.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "engine/storage/data_file.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_file.h"
#include "engine/storage/locales.h"

namespace cairn {

// Index positions a cursor can stand on besides 0 to 31.
inline constexpr uint8_t NoIndexSelectedPos = 128;
inline constexpr uint8_t PhysicalOrderPos = 255;
// Every kept key buffer is this long and zero-filled before a key is copied into it; keys built
// on the fly use a little more room.
inline constexpr uint32_t KeyBufferSize = MaxIndexKeySize;
inline constexpr uint32_t TempKeyBufferSize = MaxIndexKeySize + 2;
// A bookmark in physical order is a record number.
inline constexpr uint16_t PhysicalBookmarkSize = 4;

// Layout of a full-text key.
inline constexpr std::size_t FullTextWordOffset = 3;
inline constexpr std::size_t FullTextWordSize = 61;
inline constexpr std::size_t FullTextRecordIDOffset = 64;

// The physical field definition of a field number; null when the table has none.
using TCairnFieldLookup = std::function<const TCairnFieldDefinition*(uint16_t FieldNum)>;

// -1, 0 or 1 as Count unsigned bytes compare, eight at a time: the first differing byte decides.
inline int32_t CompareBytesInOrder(const uint8_t* A, const uint8_t* B, std::size_t Count) {
  static_assert(std::endian::native == std::endian::little);
  for (; Count >= 8; A += 8, B += 8, Count -= 8) {
    uint64_t X, Y;
    std::memcpy(&X, A, 8);
    std::memcpy(&Y, B, 8);
    if (X != Y) return __builtin_bswap64(X) < __builtin_bswap64(Y) ? -1 : 1;
  }
  if (Count >= 4) {
    uint32_t X, Y;
    std::memcpy(&X, A, 4);
    std::memcpy(&Y, B, 4);
    if (X != Y) return __builtin_bswap32(X) < __builtin_bswap32(Y) ? -1 : 1;
    A += 4;
    B += 4;
    Count -= 4;
  }
  for (; Count > 0; ++A, ++B, --Count)
    if (*A != *B) return *A < *B ? -1 : 1;
  return 0;
}

// A 32-bit integer as 4 key bytes that sort as the integer does: big-endian, sign bit inverted.
void PutSortableInt32(std::span<uint8_t> Key, std::size_t Offset, int32_t Value);
int32_t GetSortableInt32(std::span<const uint8_t> Key, std::size_t Offset);

// Where an insert put its key: the leaf page, the entry on it, and the key's place in the whole
// index counted from 1, as the lower-key counts on its path give it.
struct TCairnInsertedKey {
  int32_t Page = 0;
  int32_t KeyCounter = 0;
  int32_t SequenceNumber = 0;
};

class TCairnIndexKey {
 public:
  TCairnIndexKey();

  // The table's locale and its character order, set when the table is opened.
  void SetTableLocale(uint32_t LocaleID, const TCairnLocaleCharMap& CharMap);
  uint32_t LocaleID() const { return FLocaleID; }
  const TCairnLocaleCharMap& CharMap() const { return FCharMap; }

  // Reloads the key definition: the definition given for positions 0 to 31, everything cleared
  // for any other position (physical order, no index yet). Raises 8965 for a definition whose
  // fields do not exist or whose key size is not the sum of its fields.
  void LoadKeyDefinition(uint8_t IndexPos, const TCairnIndexDefinition* Definition,
                         const TCairnFieldLookup& FindField);
  // Switches the current index; false (and no work) when the position is unchanged. The cursor
  // adds what goes with a switch (filters in effect for physical order).
  bool SetCurrentIndexPos(uint8_t Position, const TCairnIndexDefinition* Definition,
                          const TCairnFieldLookup& FindField);

  // The key of a record buffer under the current index: KeySize bytes of Key are written.
  // Raises Exception when the record or the key buffer is too small.
  void GetKeyValues(std::span<const uint8_t> RecordBuffer, std::span<uint8_t> Key) const;
  // Every byte GetKeyValues takes from a record is the same in both: their keys are equal
  // without being made. False also when they may differ.
  bool SameKeyBytes(std::span<const uint8_t> RecordA, std::span<const uint8_t> RecordB) const;
  // -1, 0 or 1 over the first CompareLength bytes (at most the key size) of two keys. Inline for
  // keys that order as their bytes: page searches call it in their inner loops.
  int32_t CompareKeys(std::span<const uint8_t> Key1, std::span<const uint8_t> Key2,
                      uint32_t CompareLength) const {
    if (!FBytewise) return CompareKeyFields(Key1, Key2, CompareLength);
    const uint32_t Length =
        std::min<uint32_t>({CompareLength, FKeySize, static_cast<uint32_t>(Key1.size()),
                            static_cast<uint32_t>(Key2.size())});
    return CompareBytesInOrder(Key1.data(), Key2.data(), Length);
  }
  // True when the key of the record compares equal to Key over CompareLength bytes.
  bool CompareRecordToKey(std::span<const uint8_t> RecordBuffer, std::span<const uint8_t> Key,
                          uint32_t CompareLength) const;

  // Keep the first Length bytes and set the rest of the key to the lowest (highest) bytes.
  void FillKeyLow(std::span<uint8_t> Key, uint32_t Length) const;
  void FillKeyHigh(std::span<uint8_t> Key, uint32_t Length) const;
  // The lowest and highest whole key of the current index.
  void SetLowestKey(std::span<uint8_t> Key) const;
  void SetHighestKey(std::span<uint8_t> Key) const;

  // The compare length of a search on the first FieldCount key fields, plus a partial string of
  // PartialChars characters on the next field when PartialChars is above 0.
  uint32_t PartialKeyLength(int32_t FieldCount, uint32_t PartialChars = 0) const;

  // 4 in physical order, else the key size.
  uint16_t BookmarkSize() const;
  static int32_t CompareIntegers(int64_t A, int64_t B) { return A < B ? -1 : (A > B ? 1 : 0); }

  uint8_t IndexPos() const { return FIndexPos; }
  bool IsFullTextIndex() const { return FIndexPos == FullTextIndexPos; }
  bool HasIndex() const { return FIndexPos <= FullTextIndexPos; }
  const std::string& IndexName() const { return FIndexName; }
  uint16_t KeySize() const { return FKeySize; }
  uint8_t KeyFieldCount() const { return FKeyFieldCount; }
  // Key fields numbered from 1.
  uint16_t KeyField(int32_t N) const { return FKeyFields.at(static_cast<std::size_t>(N - 1)); }
  const TCairnFieldDefinition* KeyFieldDefinition(int32_t N) const {
    return FKeyFieldDefinitions.at(static_cast<std::size_t>(N - 1));
  }
  bool KeyDescendingField(int32_t N) const {
    return FKeyDescendingFields.at(static_cast<std::size_t>(N - 1));
  }
  uint8_t KeyCompressionType() const { return FKeyCompressionType; }
  bool KeyDescending() const { return FKeyDescending; }
  bool KeyUnique() const { return FKeyUnique; }
  bool KeyCaseInsensitive() const { return FKeyCaseInsensitive; }
  bool NoKeyStatistics() const { return FNoKeyStatistics; }
  // Keys order as their bytes do: CompareKeys is one comparison of the bytes.
  bool Bytewise() const { return FBytewise; }

 private:
  void ClearKeyDefinition();
  void UpdateCompareMode();
  // CompareKeys field by field: collated text, descending fields, full-text words.
  int32_t CompareKeyFields(std::span<const uint8_t> Key1, std::span<const uint8_t> Key2,
                           uint32_t CompareLength) const;
  // Bytes a key field takes after its flag byte.
  uint16_t FieldKeySize(int32_t N) const { return FFieldKeySizes[static_cast<std::size_t>(N - 1)]; }
  // Where key field N's value lies in a record: a pseudo field's at its offset, a stored field's
  // behind its flag byte; and how many bytes of it the key reads.
  std::pair<std::size_t, std::size_t> KeyValueArea(int32_t N,
                                                   const TCairnFieldDefinition& Field) const;
  bool IsStringField(int32_t N) const;
  uint8_t LowFill(int32_t N) const;
  uint8_t HighFill(int32_t N) const;
  void FillKey(std::span<uint8_t> Key, uint32_t Length, bool High) const;
  // Locale order of two zero-padded texts of at most Limit characters.
  int32_t CompareLocaleText(std::span<const uint8_t> A, std::span<const uint8_t> B,
                            uint32_t Limit) const;

  uint32_t FLocaleID = 0;
  TCairnLocaleCharMap FCharMap{};

  uint8_t FIndexPos = NoIndexSelectedPos;
  std::string FIndexName;
  uint16_t FKeySize = 0;
  uint8_t FKeyFieldCount = 0;
  std::array<uint16_t, MaxIndexKeyFields> FKeyFields{};
  uint8_t FKeyCompressionType = icNone;
  bool FKeyDescending = false;
  bool FKeyUnique = false;
  bool FKeyCaseInsensitive = false;
  std::array<const TCairnFieldDefinition*, MaxIndexKeyFields> FKeyFieldDefinitions{};
  std::array<bool, MaxIndexKeyFields> FKeyDescendingFields{};
  bool FNoKeyStatistics = false;
  std::array<uint16_t, MaxIndexKeyFields> FFieldKeySizes{};
  // Keys order as their bytes do (no descending field, no collated text).
  bool FBytewise = true;
};

}  // namespace cairn
