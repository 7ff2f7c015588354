/*
 * Builds, compares and bounds the byte keys by which an index orders its records. Loading a
 * definition fixes the layout: one flag byte and a fixed-size value for each key field, then a
 * RecordID suffix when the index is not unique. Key building, comparison and filling walk that
 * same layout, so they must agree on every offset and on which fields run descending. The table's
 * locale decides how string fields compare and which bytes fill them, so it belongs to the state a
 * comparison depends on. Full-text keys have fixed offsets of their own and take a separate
 * branch.
 */
#include "engine/cursor/index_key.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/support/byte_order.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"

namespace cairn {

namespace {

// The two pseudo fields an index may hold, laid out as the data file lays them out: their values
// sit in the record header and always have a value.
TCairnFieldDefinition MakePseudoField(uint16_t FieldNum, std::string_view Name, uint8_t DataType,
                                      uint16_t DataSize, uint16_t Offset) {
  TCairnFieldDefinition D;
  D.FieldNum = FieldNum;
  D.FieldName = std::string(Name);
  D.DataType = DataType;
  D.DataSize = DataSize;
  D.Length = DataType == dtBytes ? DataSize : 0;
  D.Offset = Offset;
  return D;
}

// A function-local static keeps the address valid for the rest of the program, which matters
// because the loaded key definition stores a pointer to it.
const TCairnFieldDefinition& RecordIDPseudoField() {
  static const TCairnFieldDefinition Field = MakePseudoField(
      RecordIDFieldNum, "RecordID", dtInteger, RecordIDSize, RecordHeaderOffsets::RecordID);
  return Field;
}

const TCairnFieldDefinition& RecordHashPseudoField() {
  static const TCairnFieldDefinition Field = MakePseudoField(
      RecordHashFieldNum, "RecordHash", dtBytes, RecordHashSize, RecordHeaderOffsets::RecordHash);
  return Field;
}

bool IsKeyPseudoField(uint16_t FieldNum) {
  return FieldNum == RecordIDFieldNum || FieldNum == RecordHashFieldNum;
}

// Being noreturn, it lets the checks in LoadKeyDefinition go straight on to use the value they
// have just tested, such as the field pointer.
[[noreturn]] void RaiseKeyDefinitionCorrupt() {
  GetEngineManager().RaiseError(CAIRN_INDEXCORRUPT);
}

// Unsigned over Count bytes, where both keys have them.
int32_t CompareKeyBytes(std::span<const uint8_t> A, std::span<const uint8_t> B, std::size_t Offset,
                        std::size_t Count) {
  return CompareBytesInOrder(A.data() + Offset, B.data() + Offset, Count);
}

// Maps each byte to itself, so that until a table locale is set the fill bytes of string fields
// are plain 0 and 255.
TCairnLocaleCharMap IdentityCharMap() {
  TCairnLocaleCharMap Map{};
  for (std::size_t I = 0; I < Map.size(); ++I) Map[I] = static_cast<uint8_t>(I);
  return Map;
}

}  // namespace

void PutSortableInt32(std::span<uint8_t> Key, std::size_t Offset, int32_t Value) {
  // Flipping the sign bit and storing the high byte first makes unsigned byte order equal to
  // signed number order: -1 becomes 7F FF FF FF, 0 becomes 80 00 00 00 and 1 becomes 80 00 00 01.
  // The caller must have four bytes free at Offset.
  const uint32_t Bits = static_cast<uint32_t>(Value) ^ 0x80000000u;
  Key[Offset] = static_cast<uint8_t>(Bits >> 24);
  Key[Offset + 1] = static_cast<uint8_t>(Bits >> 16);
  Key[Offset + 2] = static_cast<uint8_t>(Bits >> 8);
  Key[Offset + 3] = static_cast<uint8_t>(Bits);
}

int32_t GetSortableInt32(std::span<const uint8_t> Key, std::size_t Offset) {
  const uint32_t Bits = (uint32_t{Key[Offset]} << 24) | (uint32_t{Key[Offset + 1]} << 16) |
                        (uint32_t{Key[Offset + 2]} << 8) | uint32_t{Key[Offset + 3]};
  // The same XOR undoes the flip, so 80 00 00 07 reads back as 7.
  return static_cast<int32_t>(Bits ^ 0x80000000u);
}

TCairnIndexKey::TCairnIndexKey() : FCharMap(IdentityCharMap()) {}

void TCairnIndexKey::SetTableLocale(uint32_t LocaleID, const TCairnLocaleCharMap& CharMap) {
  FLocaleID = LocaleID;
  FCharMap = CharMap;
  // The locale takes part in the choice between one memcmp and a field-by-field comparison, so the
  // choice is made again after each change.
  UpdateCompareMode();
}

void TCairnIndexKey::UpdateCompareMode() {
  // Byte order field by field, with nothing inverted and no collation, is the byte order of the
  // whole key: one memcmp decides.
  FBytewise = true;
  // One descending field is enough to rule the single memcmp out, and so is one string field under
  // a nonzero locale. With locale 0 an ascending string field still compares by its bytes.
  for (int32_t N = 1; N <= FKeyFieldCount; ++N)
    if (KeyDescendingField(N) || (FLocaleID != 0 && IsStringField(N))) FBytewise = false;
  if (IsFullTextIndex() && FLocaleID != 0) FBytewise = false;
}

// Locale, character map and index position are left alone: they do not come from the definition.
// With no fields left, nothing speaks against byte order.
void TCairnIndexKey::ClearKeyDefinition() {
  FIndexName.clear();
  FKeySize = 0;
  FKeyFieldCount = 0;
  FKeyFields.fill(0);
  FKeyCompressionType = icNone;
  FKeyDescending = false;
  FKeyUnique = false;
  FKeyCaseInsensitive = false;
  FKeyFieldDefinitions.fill(nullptr);
  FKeyDescendingFields.fill(false);
  FNoKeyStatistics = false;
  FFieldKeySizes.fill(0);
  FBytewise = true;
}

void TCairnIndexKey::LoadKeyDefinition(uint8_t IndexPos, const TCairnIndexDefinition* Definition,
                                       const TCairnFieldLookup& FindField) {
  ClearKeyDefinition();
  FIndexPos = IndexPos;
  // Without a definition, or at a position beyond the full-text one, the key stays empty but the
  // position is still recorded.
  if (IndexPos > FullTextIndexPos || Definition == nullptr) return;

  const bool FullText = IndexPos == FullTextIndexPos;
  // Checked before anything is taken over, so that a refused definition leaves no half state.
  if (Definition->KeyFieldCount > MaxIndexKeyFields) RaiseKeyDefinitionCorrupt();
  if (!FullText && Definition->KeyFieldCount == 0) RaiseKeyDefinitionCorrupt();
  if (Definition->KeySize > KeyBufferSize) RaiseKeyDefinitionCorrupt();
  if (FullText && Definition->KeySize != FullTextKeySize) RaiseKeyDefinitionCorrupt();

  std::array<const TCairnFieldDefinition*, MaxIndexKeyFields> Fields{};
  std::array<uint16_t, MaxIndexKeyFields> Sizes{};
  // Adds up the size the layout needs. A unique index over two fields with 4-byte keys needs 5 + 5
  // = 10 bytes; a non-unique one starts from NonUniqueKeyExtra to make room for the suffix.
  uint32_t Total = Definition->KeyUnique ? 0 : NonUniqueKeyExtra;
  for (std::size_t I = 0; I < Definition->KeyFieldCount; ++I) {
    const uint16_t FieldNum = Definition->KeyFields[I];
    const TCairnFieldDefinition* Field = nullptr;
    // The pseudo fields are resolved here because they lie in the record header; FindField is
    // asked for the others, and for each field of a full-text index.
    if (!FullText && FieldNum == RecordIDFieldNum)
      Field = &RecordIDPseudoField();
    else if (!FullText && FieldNum == RecordHashFieldNum)
      Field = &RecordHashPseudoField();
    else if (FindField)
      Field = FindField(FieldNum);
    if (Field == nullptr) RaiseKeyDefinitionCorrupt();
    // Only the pointer is kept, so a definition handed out by FindField must outlive its use in
    // this key.
    Fields[I] = Field;
    Sizes[I] = GetFieldKeySize(*Field);
    Total += uint32_t{Sizes[I]} + 1;
  }
  // Offsets into a key come from these sizes: they must add up to the key the pages hold.
  if (!FullText && Total != Definition->KeySize) RaiseKeyDefinitionCorrupt();

  FIndexName = Definition->IndexName;
  FKeySize = Definition->KeySize;
  FKeyFieldCount = Definition->KeyFieldCount;
  FKeyFields = Definition->KeyFields;
  FKeyDescending = Definition->KeyDescending;
  FKeyDescendingFields = Definition->KeyDescendingFields;
  FKeyCaseInsensitive = Definition->KeyCaseInsensitive;
  FKeyUnique = Definition->KeyUnique;
  FKeyCompressionType = Definition->KeyCompressionType;
  FNoKeyStatistics = Definition->NoKeyStatistics;
  FKeyFieldDefinitions = Fields;
  FFieldKeySizes = Sizes;
  // Must come last: it reads the field count, directions and field types taken over just above.
  UpdateCompareMode();
}

bool TCairnIndexKey::SetCurrentIndexPos(uint8_t Position, const TCairnIndexDefinition* Definition,
                                        const TCairnFieldLookup& FindField) {
  // Position alone decides, and Definition is not compared. A definition that changed at the same
  // position has to be loaded through LoadKeyDefinition.
  if (Position == FIndexPos) return false;
  LoadKeyDefinition(Position, Definition, FindField);
  return true;
}

uint16_t TCairnIndexKey::BookmarkSize() const {
  return FIndexPos == PhysicalOrderPos ? PhysicalBookmarkSize : FKeySize;
}

bool TCairnIndexKey::IsStringField(int32_t N) const {
  const TCairnFieldDefinition* Field = KeyFieldDefinition(N);
  return Field != nullptr && Field->DataType == dtString;
}

// The fill byte that sorts first in index order. Comparison turns the result round for a
// descending field, so there the largest byte comes first. String fields take their end bytes from
// the locale's character map.
uint8_t TCairnIndexKey::LowFill(int32_t N) const {
  const bool Descending = KeyDescendingField(N);
  if (IsStringField(N)) return Descending ? FCharMap[255] : FCharMap[0];
  return Descending ? 255 : 0;
}

uint8_t TCairnIndexKey::HighFill(int32_t N) const {
  const bool Descending = KeyDescendingField(N);
  if (IsStringField(N)) return Descending ? FCharMap[0] : FCharMap[255];
  return Descending ? 0 : 255;
}

// ---- Building keys

std::pair<std::size_t, std::size_t> TCairnIndexKey::KeyValueArea(
    int32_t N, const TCairnFieldDefinition& Field) const {
  // A stored field has its has-value byte at Offset and its value one byte further on; a pseudo
  // field has no such byte.
  const std::size_t ValueOffset =
      IsKeyPseudoField(Field.FieldNum) ? Field.Offset : std::size_t{Field.Offset} + 1;
  // The area is at least as wide as the field's key part, except for decimals, where DataSize
  // alone counts. The bounds check, the zeroed NULL value and SameKeyBytes all rely on this one
  // size.
  return {ValueOffset,
          std::max<std::size_t>(Field.DataSize, Field.DataType == dtDecimal ? 0 : FieldKeySize(N))};
}

void TCairnIndexKey::GetKeyValues(std::span<const uint8_t> RecordBuffer,
                                  std::span<uint8_t> Key) const {
  if (Key.size() < FKeySize) throw Exception("Key buffer too small for the index key");
  // Only the first FKeySize bytes are written, even in a larger buffer. Without an index, or for a
  // full-text index, the key stays all zeros.
  std::fill_n(Key.begin(), FKeySize, uint8_t{0});
  if (!HasIndex() || IsFullTextIndex()) return;

  std::vector<uint8_t> NullValue;
  std::size_t Offset = 0;
  for (int32_t N = 1; N <= FKeyFieldCount; ++N) {
    const TCairnFieldDefinition& Field = *KeyFieldDefinition(N);
    const bool Pseudo = IsKeyPseudoField(Field.FieldNum);
    const auto [ValueOffset, ValueSize] = KeyValueArea(N, Field);
    if (ValueOffset + ValueSize > RecordBuffer.size() ||
        (!Pseudo && Field.Offset >= RecordBuffer.size()))
      throw Exception("Record buffer too small for the key of field " + Field.FieldName);
    const bool HasValue = Pseudo || RecordBuffer[Field.Offset] != 0;
    // NULL gets flag 0 and a value gets 1, so NULLs sort before values in an ascending field and
    // after them in a descending one.
    Key[Offset] = HasValue ? 1 : 0;
    if (FieldKeySize(N) == 4 && Field.DataSize == 4 &&
        (Field.DataType == dtInteger || Field.DataType == dtDate || Field.DataType == dtTime)) {
      // The whole-number fields most keys are made of (and the RecordID), as BuildFieldKey makes
      // them: NULL keys as zero.
      const int32_t Number =
          HasValue ? static_cast<int32_t>(GetU32LE(RecordBuffer, ValueOffset)) : 0;
      const std::array<uint8_t, 4> Bytes = Int32ToKeyBytes(Number);
      std::copy(Bytes.begin(), Bytes.end(), Key.begin() + std::ptrdiff_t(Offset + 1));
      // Four value bytes and the flag byte.
      Offset += 5;
      continue;
    }
    std::span<const uint8_t> Value = RecordBuffer.subspan(ValueOffset, ValueSize);
    if (!HasValue) {
      // A NULL value keys as its zero-filled value area.
      NullValue.assign(ValueSize, 0);
      Value = NullValue;
    }
    BuildFieldKey(Field, Value, Key, Offset + 1, FLocaleID, FKeyCaseInsensitive);
    Offset += std::size_t{FieldKeySize(N)} + 1;
  }
  // The suffix gives records with equal field values different keys and a fixed order among
  // themselves. Offset has now passed the last field.
  if (!FKeyUnique) {
    if (RecordBuffer.size() < RecordHeaderOffsets::RecordID + RecordIDSize)
      throw Exception("Record buffer too small for the record identifier");
    PutSortableInt32(Key, Offset, GetI32LE(RecordBuffer, RecordHeaderOffsets::RecordID));
  }
}

bool TCairnIndexKey::SameKeyBytes(std::span<const uint8_t> RecordA,
                                  std::span<const uint8_t> RecordB) const {
  // True promises that both records give the same key. False promises nothing: two NULL fields
  // with different leftover bytes in their value areas key alike but are reported as different. A
  // record too short for a range also gives false, where GetKeyValues would throw.
  if (!HasIndex() || IsFullTextIndex()) return false;
  auto same = [&](std::size_t Begin, std::size_t End) {
    return End <= RecordA.size() && End <= RecordB.size() &&
           std::equal(RecordA.begin() + static_cast<std::ptrdiff_t>(Begin),
                      RecordA.begin() + static_cast<std::ptrdiff_t>(End),
                      RecordB.begin() + static_cast<std::ptrdiff_t>(Begin));
  };
  // The bytes of each key field GetKeyValues reads: the flag byte of a stored field and the
  // value area it keys.
  for (int32_t N = 1; N <= FKeyFieldCount; ++N) {
    const TCairnFieldDefinition& Field = *KeyFieldDefinition(N);
    const auto [ValueOffset, ValueSize] = KeyValueArea(N, Field);
    if (!same(Field.Offset, ValueOffset + ValueSize)) return false;
  }
  // A non-unique key ends in the RecordID, so that must match as well.
  return FKeyUnique ||
         same(RecordHeaderOffsets::RecordID, RecordHeaderOffsets::RecordID + RecordIDSize);
}

// ---- Comparing keys

int32_t TCairnIndexKey::CompareLocaleText(std::span<const uint8_t> A, std::span<const uint8_t> B,
                                          uint32_t Limit) const {
  // The caller guarantees Limit bytes in both spans; an empty stretch counts as equal.
  if (Limit == 0) return 0;
  if (FLocaleID == 0) return CompareKeyBytes(A, B, 0, Limit);
  const std::string_view TextA(reinterpret_cast<const char*>(A.data()), Limit);
  const std::string_view TextB(reinterpret_cast<const char*>(B.data()), Limit);
  const int32_t Result = CompareLocaleStrings(FLocaleID, TextA, TextB, Limit, false);
  // A locale the collation layer does not know orders by bytes rather than by chance.
  if (Result < -1) return CompareKeyBytes(A, B, 0, Limit);
  return Result;
}

int32_t TCairnIndexKey::CompareKeyFields(std::span<const uint8_t> Key1,
                                         std::span<const uint8_t> Key2,
                                         uint32_t CompareLength) const {
  // Keys that agree over the shortest of these lengths count as equal, which is how a partial key
  // matches each key that begins with it.
  const uint32_t Length =
      std::min<uint32_t>({CompareLength, FKeySize, static_cast<uint32_t>(Key1.size()),
                          static_cast<uint32_t>(Key2.size())});

  if (IsFullTextIndex()) {
    // Full-text keys compare in three parts: the bytes before the word, the word by locale, then
    // the RecordID bytes. Each part counts only if the earlier ones tie and Length reaches it.
    int32_t Result = CompareKeyBytes(Key1, Key2, 0, std::min<uint32_t>(Length, FullTextWordOffset));
    if (Result != 0 || Length <= FullTextWordOffset) return Result;
    const uint32_t WordLimit = std::min<uint32_t>(Length - FullTextWordOffset, FullTextWordSize);
    Result = CompareLocaleText(Key1.subspan(FullTextWordOffset), Key2.subspan(FullTextWordOffset),
                               WordLimit);
    if (Result != 0 || Length <= FullTextRecordIDOffset) return Result;
    return CompareKeyBytes(Key1, Key2, FullTextRecordIDOffset, Length - FullTextRecordIDOffset);
  }

  uint32_t Offset = 0;
  for (int32_t N = 1; N <= FKeyFieldCount; ++N) {
    if (Offset >= Length) return 0;
    const uint32_t FieldSize = FieldKeySize(N);
    const bool Descending = KeyDescendingField(N);
    int32_t Result = 0;
    uint32_t Advance = 0;
    if (FLocaleID != 0 && IsStringField(N)) {
      // The flag byte is no text, so it is compared apart from the collation, and NULL against a
      // value is settled here.
      Result = CompareKeyBytes(Key1, Key2, Offset, 1);
      if (Result != 0) return Descending ? -Result : Result;
      // Offset is below Length here, so the subtraction cannot wrap. With a field size of 20,
      // Offset 0 and Length 6, five text bytes are compared, Offset moves to 6 and the comparison
      // ends.
      const uint32_t Limit = std::min<uint32_t>(FieldSize, Length - Offset - 1);
      Result = CompareLocaleText(Key1.subspan(Offset + 1), Key2.subspan(Offset + 1), Limit);
      Advance = Limit + 1;
    } else {
      // Flag and value are compared in one go, since the flag comes first and so decides first.
      Advance = std::min<uint32_t>(FieldSize + 1, Length - Offset);
      Result = CompareKeyBytes(Key1, Key2, Offset, Advance);
    }
    if (Result != 0) return Descending ? -Result : Result;
    Offset += Advance;
  }
  // The RecordID suffix of a non-unique index, always ascending.
  if (Offset >= Length) return 0;
  return CompareKeyBytes(Key1, Key2, Offset, Length - Offset);
}

bool TCairnIndexKey::CompareRecordToKey(std::span<const uint8_t> RecordBuffer,
                                        std::span<const uint8_t> Key,
                                        uint32_t CompareLength) const {
  // At least one byte is allocated, so the buffer is never empty even when the key size is 0.
  std::vector<uint8_t> RecordKey(std::max<std::size_t>(FKeySize, 1), 0);
  GetKeyValues(RecordBuffer, RecordKey);
  // If CompareLength takes in the suffix of a non-unique key, the RecordID has to match too.
  return CompareKeys(Key, RecordKey, CompareLength) == 0;
}

uint32_t TCairnIndexKey::PartialKeyLength(int32_t FieldCount, uint32_t PartialChars) const {
  if (IsFullTextIndex()) return FKeySize;
  const int32_t Count = std::clamp<int32_t>(FieldCount, 0, FKeyFieldCount);
  uint32_t Length = 0;
  for (int32_t N = 1; N <= Count; ++N) Length += uint32_t{FieldKeySize(N)} + 1;
  // The extra 1 is the flag byte of the partly given field. With key sizes 4 and 20, one whole
  // field and 3 characters give 5 + 3 + 1 = 9. Once the whole fields use up the key, PartialChars
  // is ignored.
  if (PartialChars > 0 && Count < FKeyFieldCount)
    Length += std::min<uint32_t>(PartialChars, FieldKeySize(Count + 1)) + 1;
  return std::min<uint32_t>(Length, FKeySize);
}

// ---- Lowest and highest keys

void TCairnIndexKey::FillKey(std::span<uint8_t> Key, uint32_t Length, bool High) const {
  // The first Length bytes are kept and the rest is filled, turning a partial key into a lower or
  // upper bound of the keys that begin with it.
  const std::size_t Size = std::min<std::size_t>(FKeySize, Key.size());
  if (IsFullTextIndex()) {
    if (Size < FullTextKeySize) return;
    if (Length + 2 <= FullTextRecordIDOffset) {
      // With Length 0 the bytes before the word are not touched, so the caller must have set them.
      // Otherwise filling starts two bytes past Length: at byte 7 for Length 5.
      const std::size_t From = Length == 0 ? FullTextWordOffset : Length + 2;
      std::fill(Key.begin() + static_cast<std::ptrdiff_t>(From),
                Key.begin() + FullTextRecordIDOffset, High ? FCharMap[255] : FCharMap[0]);
    }
    const std::size_t From = std::max<std::size_t>(Length, FullTextRecordIDOffset);
    if (From < FullTextKeySize)
      std::fill(Key.begin() + static_cast<std::ptrdiff_t>(From), Key.begin() + FullTextKeySize,
                High ? uint8_t{255} : uint8_t{0});
    return;
  }
  std::size_t Offset = 0;
  for (int32_t N = 1; N <= FKeyFieldCount; ++N) {
    const std::size_t End = Offset + FieldKeySize(N) + 1;
    const uint8_t Fill = High ? HighFill(N) : LowFill(N);
    // Fields lying wholly below Length are skipped, and one cut by Length is filled from there on.
    // With two 4-byte fields and Length 7, bytes 0 to 6 stay and 7 to 9 get the second field's
    // fill. A flag byte at or past Length is filled too.
    for (std::size_t I = std::max<std::size_t>(Offset, Length); I < End && I < Size; ++I)
      Key[I] = Fill;
    Offset = End;
  }
  // The RecordID suffix is ascending whatever the fields do, so its fill ignores their direction.
  for (std::size_t I = std::max<std::size_t>(Offset, Length); I < Size; ++I)
    Key[I] = High ? 255 : 0;
}

void TCairnIndexKey::FillKeyLow(std::span<uint8_t> Key, uint32_t Length) const {
  FillKey(Key, Length, false);
}

void TCairnIndexKey::FillKeyHigh(std::span<uint8_t> Key, uint32_t Length) const {
  FillKey(Key, Length, true);
}

void TCairnIndexKey::SetLowestKey(std::span<uint8_t> Key) const {
  const std::size_t Size = std::min<std::size_t>(FKeySize, Key.size());
  if (IsFullTextIndex()) {
    if (Size < FullTextKeySize) return;
    std::fill_n(Key.begin(), FullTextWordOffset, uint8_t{0});
    std::fill(Key.begin() + FullTextWordOffset, Key.begin() + FullTextRecordIDOffset, FCharMap[0]);
    std::fill(Key.begin() + FullTextRecordIDOffset, Key.begin() + FullTextKeySize, uint8_t{0});
    return;
  }
  // Filling comes first because it also overwrites the flag bytes, which the loop below then sets
  // to real flag values.
  FillKey(Key, 0, false);
  std::size_t Offset = 0;
  for (int32_t N = 1; N <= FKeyFieldCount && Offset < Size; ++N) {
    // The lowest ascending key is a NULL, the lowest descending one a value: a 4-byte integer
    // field gives 00 00 00 00 00 ascending and 01 FF FF FF FF descending.
    Key[Offset] = KeyDescendingField(N) ? 1 : 0;
    Offset += std::size_t{FieldKeySize(N)} + 1;
  }
}

void TCairnIndexKey::SetHighestKey(std::span<uint8_t> Key) const {
  const std::size_t Size = std::min<std::size_t>(FKeySize, Key.size());
  if (IsFullTextIndex()) {
    if (Size < FullTextKeySize) return;
    std::fill_n(Key.begin(), FullTextWordOffset, uint8_t{255});
    std::fill(Key.begin() + FullTextWordOffset, Key.begin() + FullTextRecordIDOffset,
              FCharMap[255]);
    std::fill(Key.begin() + FullTextRecordIDOffset, Key.begin() + FullTextKeySize, uint8_t{255});
    return;
  }
  FillKey(Key, 0, true);
  std::size_t Offset = 0;
  for (int32_t N = 1; N <= FKeyFieldCount && Offset < Size; ++N) {
    // The reverse of SetLowestKey: a descending field ends with its NULLs, so a 4-byte integer
    // field gives 00 00 00 00 00 there and 01 FF FF FF FF when ascending.
    Key[Offset] = KeyDescendingField(N) ? 0 : 1;
    Offset += std::size_t{FieldKeySize(N)} + 1;
  }
}

}  // namespace cairn
