/*
 * Moves the headers, field definitions and index definitions of old tables between their raw bytes
 * and plain structs, and turns old values into current ones. The data header comes first, since
 * its version byte picks the sizes and offsets for the other readers and its Encrypted flag tells
 * whether contents are scrambled. It unscrambles its own two texts, while the definition and index
 * readers expect bytes the caller has already passed through OldScramble. Each WriteTo mirrors its
 * ReadFrom, so a layout change has to be made in both. ConvertOldDataHeader and the two value
 * functions then work on what was read, without touching file bytes.
 */
#include "engine/storage/old_table_formats.h"

#include <algorithm>
#include <vector>

#include "engine/support/byte_order.h"

namespace cairn {

namespace {

// Versions up to 2 ("1.04") used the short definitions and the small index header.
constexpr uint8_t LastShortDefinitionVersion = 2;

// A length byte and its characters as stored, unscrambled when the header is encrypted.
std::string ReadOldText(std::span<const uint8_t> Bytes, std::size_t At, std::size_t Room,
                        bool Scrambled) {
  // A copy, because the input is read-only and unscrambling works in place. It starts at the
  // length byte, since the mix depends on the distance from the start of the range and covers that
  // byte too.
  std::vector<uint8_t> field(Bytes.begin() + static_cast<std::ptrdiff_t>(At),
                             Bytes.begin() + static_cast<std::ptrdiff_t>(At + 1 + Room));
  if (Scrambled) OldScramble(field, OldHeaderTextScramble);
  return GetShortString(field, 0, Room);
}

// The reverse of ReadOldText: the text is put in clear first, then the length byte and the whole
// room are scrambled, unused bytes included. A shorter range would leave a tail that the reader
// garbles.
void WriteOldText(std::span<uint8_t> Bytes, std::size_t At, std::size_t Room, std::string_view Text,
                  bool Scrambled) {
  PutShortString(Bytes, At, Text, Room);
  if (Scrambled) OldScramble(Bytes.subspan(At, 1 + Room), OldHeaderTextScramble);
}

}  // namespace

// Callers compare the result with 768 to choose between the two layouts, so the version has to be
// known to be 0 to 5 before a definition is read or written.
std::size_t OldFieldDefinitionSize(uint8_t VersionNum) {
  if (VersionNum > LastOldTableVersion) return 0;
  return VersionNum <= LastShortDefinitionVersion ? 265 : 768;
}

std::size_t OldIndexHeaderSize(uint8_t VersionNum) {
  if (VersionNum > LastOldTableVersion) return 0;
  return VersionNum <= LastShortDefinitionVersion ? 2560 : 4096;
}

std::size_t OldIndexDefinitionSize(uint8_t VersionNum) {
  if (VersionNum > LastOldTableVersion) return 0;
  return VersionNum <= LastShortDefinitionVersion ? 76 : 120;
}

// With the header text parameters, byte 0 is XORed with 0x5A ^ 0xC3 = 0x99 and byte 1 with 0x59 ^
// 0xC4 = 0x9D. Positions count from the start of the span, so a range has to be unscrambled with
// the same start it was scrambled with.
void OldScramble(std::span<uint8_t> Bytes, const TCairnOldScramble& Parameters) {
  for (std::size_t i = 0; i < Bytes.size(); ++i) {
    // Only the low byte of the position counts, so the pattern repeats every 256 bytes. The casts
    // below wrap in the same way: 0x5A - 0x5B gives 0xFF.
    const auto step = static_cast<uint8_t>(i);
    const auto down = static_cast<uint8_t>(Parameters.S1 - step);
    const auto up = static_cast<uint8_t>(Parameters.S2 + step);
    Bytes[i] = static_cast<uint8_t>(Bytes[i] ^ down ^ up);
  }
}

void TCairnOldDataHeader::ReadFrom(std::span<const uint8_t, OldDataHeaderSize> Bytes) {
  UpdateStamp = GetI32LE(Bytes, OffsetUpdateStamp);
  BlobBlockSize = GetI32LE(Bytes, OffsetBlobBlockSize);
  VersionNum = Bytes[OffsetVersionNum];
  NextFreeRecord = GetI32LE(Bytes, OffsetNextFreeRecord);
  NextEndingRecord = GetI32LE(Bytes, OffsetNextEndingRecord);
  LastRecordID = GetI32LE(Bytes, OffsetLastRecordID);
  RecordLength = GetU16LE(Bytes, OffsetRecordLength);
  FieldCount = GetU16LE(Bytes, OffsetFieldCount);
  BlobFieldCount = GetU16LE(Bytes, OffsetBlobFieldCount);
  LastUpdated = GetF64LE(Bytes, OffsetLastUpdated);
  // Read ahead of the description, although it is stored behind it, because both texts need it to
  // know whether to unscramble. The flag byte itself, at 86, lies between the two scrambled ranges
  // (35 to 85 and 87 to 102) and is stored in clear.
  Encrypted = Bytes[OffsetEncrypted] != 0;
  Description = ReadOldText(Bytes, OffsetDescription, OldDescriptionLength, Encrypted);
  Password = ReadOldText(Bytes, OffsetPassword, OldPasswordLength, Encrypted);
  LocaleLow = GetU16LE(Bytes, OffsetLocaleLow);
  LocaleHigh = GetU16LE(Bytes, OffsetLocaleHigh);
  UserMajorVersion = GetU16LE(Bytes, OffsetUserMajorVersion);
  UserMinorVersion = GetU16LE(Bytes, OffsetUserMinorVersion);
  LastBlobSignature = GetI32LE(Bytes, OffsetLastBlobSignature);
}

void TCairnOldDataHeader::WriteTo(std::span<uint8_t, OldDataHeaderSize> Bytes) const {
  std::fill(Bytes.begin(), Bytes.end(), uint8_t{0});
  PutI32LE(Bytes, OffsetUpdateStamp, UpdateStamp);
  PutI32LE(Bytes, OffsetBlobBlockSize, BlobBlockSize);
  Bytes[OffsetVersionNum] = VersionNum;
  PutI32LE(Bytes, OffsetNextFreeRecord, NextFreeRecord);
  PutI32LE(Bytes, OffsetNextEndingRecord, NextEndingRecord);
  PutI32LE(Bytes, OffsetLastRecordID, LastRecordID);
  PutU16LE(Bytes, OffsetRecordLength, RecordLength);
  PutU16LE(Bytes, OffsetFieldCount, FieldCount);
  PutU16LE(Bytes, OffsetBlobFieldCount, BlobFieldCount);
  PutF64LE(Bytes, OffsetLastUpdated, LastUpdated);
  // Scrambling follows the Encrypted member, not the byte written below, so here the order of the
  // two lines does not matter.
  WriteOldText(Bytes, OffsetDescription, OldDescriptionLength, Description, Encrypted);
  Bytes[OffsetEncrypted] = Encrypted ? 1 : 0;
  WriteOldText(Bytes, OffsetPassword, OldPasswordLength, Password, Encrypted);
  PutU16LE(Bytes, OffsetLocaleLow, LocaleLow);
  PutU16LE(Bytes, OffsetLocaleHigh, LocaleHigh);
  PutU16LE(Bytes, OffsetUserMajorVersion, UserMajorVersion);
  PutU16LE(Bytes, OffsetUserMinorVersion, UserMinorVersion);
  PutI32LE(Bytes, OffsetLastBlobSignature, LastBlobSignature);
}

// ---- Field definitions

void TCairnOldFieldDefinition::ReadFrom(std::span<const uint8_t> Bytes, uint8_t VersionNum) {
  // True for versions 3 to 5. The fields up to offset 87 lie alike in both forms; from there on
  // each offset is chosen by this flag.
  const bool wide = OldFieldDefinitionSize(VersionNum) == 768;
  FieldNum = GetU16LE(Bytes, OffsetFieldNum);
  FieldName = GetShortString(Bytes, OffsetFieldName, OldFieldNameLength);
  Description = GetShortString(Bytes, OffsetDescription, OldFieldDescriptionLength);
  DataType = Bytes[OffsetDataType];
  SubType = Bytes[OffsetSubType];
  Length = Bytes[OffsetLength];
  Decimals = Bytes[OffsetDecimals];
  // The short form has a single decimals byte, which serves as both values.
  BcdDecimals = wide ? Bytes[OffsetBcdDecimals] : Decimals;
  Offset = GetU16LE(Bytes, wide ? OffsetOffset : ShortOffsetOffset);
  Required = Bytes[wide ? OffsetRequired : ShortOffsetRequired] != 0;
  // Version 3 already has the wide form but does not store this byte, so the form alone is not
  // enough to decide.
  CharCase = wide && VersionNum >= 4 ? Bytes[OffsetCharCase] : 0;
  Minimum =
      GetShortString(Bytes, wide ? OffsetMinimum : ShortOffsetMinimum, OldFieldValueTextLength);
  Maximum =
      GetShortString(Bytes, wide ? OffsetMaximum : ShortOffsetMaximum, OldFieldValueTextLength);
  Default =
      GetShortString(Bytes, wide ? OffsetDefault : ShortOffsetDefault, OldFieldValueTextLength);
}

void TCairnOldFieldDefinition::WriteTo(std::span<uint8_t> Bytes, uint8_t VersionNum) const {
  const bool wide = OldFieldDefinitionSize(VersionNum) == 768;
  std::fill(Bytes.begin(), Bytes.end(), uint8_t{0});
  PutU16LE(Bytes, OffsetFieldNum, FieldNum);
  PutShortString(Bytes, OffsetFieldName, FieldName, OldFieldNameLength);
  PutShortString(Bytes, OffsetDescription, Description, OldFieldDescriptionLength);
  Bytes[OffsetDataType] = DataType;
  Bytes[OffsetSubType] = SubType;
  Bytes[OffsetLength] = Length;
  // The short form has one byte for two members, and the BCD decimals win because stored values
  // are decoded with them. Decimals 2 with BcdDecimals 4, written as version 2, reads back as 4
  // and 4.
  Bytes[OffsetDecimals] = wide ? Decimals : BcdDecimals;
  if (wide) Bytes[OffsetBcdDecimals] = BcdDecimals;
  PutU16LE(Bytes, wide ? OffsetOffset : ShortOffsetOffset, Offset);
  Bytes[wide ? OffsetRequired : ShortOffsetRequired] = Required ? 1 : 0;
  if (wide && VersionNum >= 4) Bytes[OffsetCharCase] = CharCase;
  PutShortString(Bytes, wide ? OffsetMinimum : ShortOffsetMinimum, Minimum,
                 OldFieldValueTextLength);
  PutShortString(Bytes, wide ? OffsetMaximum : ShortOffsetMaximum, Maximum,
                 OldFieldValueTextLength);
  PutShortString(Bytes, wide ? OffsetDefault : ShortOffsetDefault, Default,
                 OldFieldValueTextLength);
}

// ---- Index files

void TCairnOldIndexDefinition::ReadFrom(std::span<const uint8_t> Bytes, uint8_t VersionNum) {
  const bool wide = OldIndexDefinitionSize(VersionNum) == 120;
  IndexName = GetShortString(Bytes, OffsetIndexName, OldIndexNameLength);
  // In the short form the byte after the key size is already the descending flag, so a two-byte
  // read would mix the flag into the size.
  KeySize = wide ? GetU16LE(Bytes, OffsetKeySize) : Bytes[OffsetKeySize];
  Descending = Bytes[wide ? OffsetDescending : ShortOffsetDescending] != 0;
  CaseInsensitive = Bytes[wide ? OffsetCaseInsensitive : ShortOffsetCaseInsensitive] != 0;
  Unique = Bytes[wide ? OffsetUnique : ShortOffsetUnique] != 0;
  CompressionType = wide ? Bytes[OffsetCompressionType] : 0;
  KeyFieldCount = Bytes[wide ? OffsetKeyFieldCount : ShortOffsetKeyFieldCount];
  const std::size_t fields = wide ? OffsetKeyFields : ShortOffsetKeyFields;
  // All 16 slots are read whatever KeyFieldCount says. The count is kept as stored, so code that
  // loops by it has to bound it by OldIndexKeyFields.
  for (std::size_t i = 0; i < OldIndexKeyFields; ++i)
    KeyFields[i] = GetU16LE(Bytes, fields + 2 * i);
}

void TCairnOldIndexDefinition::WriteTo(std::span<uint8_t> Bytes, uint8_t VersionNum) const {
  const bool wide = OldIndexDefinitionSize(VersionNum) == 120;
  std::fill(Bytes.begin(), Bytes.end(), uint8_t{0});
  PutShortString(Bytes, OffsetIndexName, IndexName, OldIndexNameLength);
  // The short form keeps only the low byte of the size: 300 would be stored as 44.
  if (wide)
    PutU16LE(Bytes, OffsetKeySize, KeySize);
  else
    Bytes[OffsetKeySize] = static_cast<uint8_t>(KeySize);
  Bytes[wide ? OffsetDescending : ShortOffsetDescending] = Descending ? 1 : 0;
  Bytes[wide ? OffsetCaseInsensitive : ShortOffsetCaseInsensitive] = CaseInsensitive ? 1 : 0;
  Bytes[wide ? OffsetUnique : ShortOffsetUnique] = Unique ? 1 : 0;
  if (wide) Bytes[OffsetCompressionType] = CompressionType;
  Bytes[wide ? OffsetKeyFieldCount : ShortOffsetKeyFieldCount] = KeyFieldCount;
  const std::size_t fields = wide ? OffsetKeyFields : ShortOffsetKeyFields;
  for (std::size_t i = 0; i < OldIndexKeyFields; ++i) PutU16LE(Bytes, fields + 2 * i, KeyFields[i]);
}

void TCairnOldIndexHeader::ReadFrom(std::span<const uint8_t> Bytes, uint8_t VersionNum) {
  const std::size_t size = OldIndexDefinitionSize(VersionNum);
  UpdateStamp = GetI32LE(Bytes, OffsetUpdateStamp);
  IndexCount = Bytes[OffsetIndexCount];
  // One slot for the primary index plus the secondary ones, capped so that a large count byte
  // cannot lead past the header: 200 gives 31 slots, which end at 14 + 31 * 120 = 3734 in the wide
  // form. IndexCount itself keeps the 200 for the caller to check.
  Definitions.assign(std::min<std::size_t>(IndexCount, OldMaxSecondaryIndexes) + 1, {});
  for (std::size_t i = 0; i < Definitions.size(); ++i)
    Definitions[i].ReadFrom(Bytes.subspan(OffsetDefinitions + i * size, size), VersionNum);
  // Reset before the early returns below, so that a struct used again for an older version does
  // not keep values from its last read.
  TextKeyFieldCount = 0;
  TextKeyFields.fill(0);
  FirstTextPage = 0;
  RecordIDPrimary = false;
  if (OldIndexHeaderSize(VersionNum) != 4096) return;
  RecordIDPrimary = Bytes[OffsetRecordIDPrimary] != 0;
  // Versions 3 and 4 have the 4096-byte header but no text index fields.
  if (VersionNum != LastOldTableVersion) return;
  TextKeyFieldCount = Bytes[OffsetTextKeyFieldCount];
  for (std::size_t i = 0; i < OldIndexKeyFields; ++i)
    TextKeyFields[i] = GetU16LE(Bytes, OffsetTextKeyFields + 2 * i);
  FirstTextPage = GetI32LE(Bytes, OffsetFirstTextPage);
}

void TCairnOldIndexHeader::WriteTo(std::span<uint8_t> Bytes, uint8_t VersionNum) const {
  const std::size_t size = OldIndexDefinitionSize(VersionNum);
  std::fill(Bytes.begin(), Bytes.end(), uint8_t{0});
  PutI32LE(Bytes, OffsetUpdateStamp, UpdateStamp);
  Bytes[OffsetIndexCount] = IndexCount;
  // Slots beyond the 31 that fit are not written. IndexCount is written on its own, so the caller
  // keeps it in step with Definitions.
  for (std::size_t i = 0; i < Definitions.size() && i <= OldMaxSecondaryIndexes; ++i)
    Definitions[i].WriteTo(Bytes.subspan(OffsetDefinitions + i * size, size), VersionNum);
  if (OldIndexHeaderSize(VersionNum) != 4096) return;
  Bytes[OffsetRecordIDPrimary] = RecordIDPrimary ? 1 : 0;
  if (VersionNum != LastOldTableVersion) return;
  Bytes[OffsetTextKeyFieldCount] = TextKeyFieldCount;
  for (std::size_t i = 0; i < OldIndexKeyFields; ++i)
    PutU16LE(Bytes, OffsetTextKeyFields + 2 * i, TextKeyFields[i]);
  PutI32LE(Bytes, OffsetFirstTextPage, FirstTextPage);
}

// ---- BLOB files and values

bool OldBlobOffsetToBlockNumber(int32_t Offset, int32_t BlockSize, int32_t& BlockNumber) {
  // These values point at no block, so they pass unchanged and the block size is not looked at.
  if (Offset <= 0) {
    BlockNumber = Offset;
    return true;
  }
  const int64_t first = static_cast<int64_t>(OldBlobHeaderSize);
  // The size test stands first so that the remainder is never taken by zero. With 512-byte blocks,
  // offset 512 is block 1 and 1536 is block 3, while 1000 falls inside a block and is refused,
  // leaving BlockNumber untouched.
  if (BlockSize <= 0 || Offset < first || (Offset - first) % BlockSize != 0) return false;
  BlockNumber = static_cast<int32_t>((Offset - first) / BlockSize + 1);
  return true;
}

// The last digit gives the decimal places and the rest is brought to four places. 123452 is 12345
// with 2 places, scaled to 1234500, or 123.45; 12345676 is 1234567 with 6 places, rounded to
// 12346, or 1.2346. Value is set only on success.
bool OldBcdToCurrency(int64_t Stored, TCurrency& Value) {
  // The magnitude as unsigned, so that the smallest value has one too.
  const bool negative = Stored < 0;
  // Negating after the cast is well defined even for INT64_MIN, whose magnitude of 2^63 does not
  // fit a signed integer.
  const uint64_t digits =
      negative ? 0 - static_cast<uint64_t>(Stored) : static_cast<uint64_t>(Stored);
  const int places = static_cast<int>(digits % 10);
  uint64_t mantissa = digits / 10;
  if (places > 4) {
    uint64_t divisor = 1;
    for (int i = 4; i < places; ++i) divisor *= 10;
    // Half away from zero, as values are rounded to the currency's places.
    mantissa = (mantissa + divisor / 2) / divisor;
  } else {
    for (int i = places; i < 4; ++i) {
      // Tested before each multiplication, since a wrapped product could look like a valid smaller
      // value.
      if (mantissa > static_cast<uint64_t>(INT64_MAX) / 10) return false;
      mantissa *= 10;
    }
  }
  if (mantissa > static_cast<uint64_t>(INT64_MAX)) return false;
  const auto scaled = static_cast<int64_t>(mantissa);
  // The sign returns only after rounding, so negative values round away from zero as well. The
  // magnitude is at most INT64_MAX here, so the negation cannot overflow.
  Value = TCurrency::FromScaled(negative ? -scaled : scaled);
  return true;
}

// The password has no place in the result: a caller that needs it for an encrypted table takes it
// from Old.
TCairnDataHeader ConvertOldDataHeader(const TCairnOldDataHeader& Old,
                                      const TMD5Digest& SignatureDigest) {
  TCairnDataHeader header;
  header.UpdateStamp = Old.UpdateStamp;
  header.VersionNum = Old.VersionNum;
  header.FileSignature = SignatureDigest;
  header.NextFreeRecord = Old.NextFreeRecord;
  header.NextEndingRecord = Old.NextEndingRecord;
  header.LastRecordID = Old.LastRecordID;
  header.LastAutoIncID = Old.LastRecordID;
  // The old header stores no record count to copy.
  header.RecordCount = 0;
  header.RecordLength = Old.RecordLength;
  header.FieldCount = Old.FieldCount;
  header.BlobFieldCount = Old.BlobFieldCount;
  header.BlobBlockSize = Old.BlobBlockSize;
  header.LastBlobSignature = Old.LastBlobSignature;
  // A constant, because the old header has no field for the index page size.
  header.IndexPageSize = OldIndexPageSize;
  header.LastUpdated = Old.LastUpdated;
  header.Description = Old.Description;
  header.Encrypted = Old.Encrypted;
  header.Digest = TMD5Digest{};
  // The high word goes into the upper 16 bits: 0x0001 and 0x0409 give 0x00010409.
  header.LocaleID = Old.LocaleID();
  header.UserMajorVersion = Old.UserMajorVersion;
  header.UserMinorVersion = Old.UserMinorVersion;
  return header;
}

}  // namespace cairn
