#pragma once
// The table layouts of the older engines (version bytes 0 to 5), read so that such a table can be
// recognised, shown and upgraded. This engine never writes them; the upgrade turns each of a
// table's files into the current format.
//
// An old data file starts with a 127-byte header, followed directly by its field definitions (265
// bytes each up to version 2, 768 bytes from version 3) and its records. An encrypted old table
// keeps its password and description, and everything else it stores, scrambled with a keyless
// byte mix of two one-byte parameters: one pair for the header texts, another for the rest.
//
// Every value read from an old file comes from outside this engine: readers check sizes before
// they use them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/data_file.h"
#include "engine/support/currency.h"

namespace cairn {

// The last old version; DataFileVersionNum (6) is the current one.
inline constexpr uint8_t LastOldTableVersion = 5;

inline constexpr std::size_t OldDataHeaderSize = 127;
// Texts of the old header: a length byte and up to this many characters.
inline constexpr std::size_t OldDescriptionLength = 50;
inline constexpr std::size_t OldPasswordLength = 15;
// Index pages of the old index files.
inline constexpr int32_t OldIndexPageSize = 4096;

// Sizes of the old structures by version byte (0 to 5); 0 for any other byte.
std::size_t OldFieldDefinitionSize(uint8_t VersionNum);
std::size_t OldIndexHeaderSize(uint8_t VersionNum);
std::size_t OldIndexDefinitionSize(uint8_t VersionNum);

// The 127-byte header of an old data file.
struct TCairnOldDataHeader {
  static constexpr std::size_t OffsetUpdateStamp = 0;
  static constexpr std::size_t OffsetBlobBlockSize = 4;
  static constexpr std::size_t OffsetVersionNum = 8;
  static constexpr std::size_t OffsetNextFreeRecord = 9;
  static constexpr std::size_t OffsetNextEndingRecord = 13;
  static constexpr std::size_t OffsetLastRecordID = 17;
  static constexpr std::size_t OffsetRecordLength = 21;
  static constexpr std::size_t OffsetFieldCount = 23;
  static constexpr std::size_t OffsetBlobFieldCount = 25;
  static constexpr std::size_t OffsetLastUpdated = 27;
  static constexpr std::size_t OffsetDescription = 35;
  static constexpr std::size_t OffsetEncrypted = 86;
  static constexpr std::size_t OffsetPassword = 87;
  static constexpr std::size_t OffsetLocaleLow = 103;
  static constexpr std::size_t OffsetLocaleHigh = 105;
  static constexpr std::size_t OffsetUserMajorVersion = 107;
  static constexpr std::size_t OffsetUserMinorVersion = 109;
  static constexpr std::size_t OffsetLastBlobSignature = 112;

  int32_t UpdateStamp = 0;
  int32_t BlobBlockSize = 0;
  uint8_t VersionNum = 0;
  int32_t NextFreeRecord = 0;
  // Physical records + 1.
  int32_t NextEndingRecord = 0;
  // Also the last AUTOINC value.
  int32_t LastRecordID = 0;
  uint16_t RecordLength = 0;
  uint16_t FieldCount = 0;
  uint16_t BlobFieldCount = 0;
  double LastUpdated = 0;
  // Clear texts: an encrypted header stores both scrambled.
  std::string Description;
  bool Encrypted = false;
  std::string Password;
  uint16_t LocaleLow = 0;
  uint16_t LocaleHigh = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  int32_t LastBlobSignature = 0;

  // Unscrambles the texts of an encrypted header; length bytes beyond their room are cut.
  void ReadFrom(std::span<const uint8_t, OldDataHeaderSize> Bytes);
  // Scrambles the texts when Encrypted; the bytes the header does not use are zero.
  void WriteTo(std::span<uint8_t, OldDataHeaderSize> Bytes) const;
  uint32_t LocaleID() const { return (uint32_t{LocaleHigh} << 16) | LocaleLow; }
};
static_assert(TCairnOldDataHeader::OffsetEncrypted ==
              TCairnOldDataHeader::OffsetDescription + 1 + OldDescriptionLength);
static_assert(TCairnOldDataHeader::OffsetLocaleLow ==
              TCairnOldDataHeader::OffsetPassword + 1 + OldPasswordLength);
static_assert(TCairnOldDataHeader::OffsetLastBlobSignature + 4 + 11 == OldDataHeaderSize);

// The two parameters of the old scrambling.
struct TCairnOldScramble {
  uint8_t S1;
  uint8_t S2;
};
// Header texts (password and description) and everything else an encrypted old table stores.
inline constexpr TCairnOldScramble OldHeaderTextScramble{0x5A, 0xC3};
inline constexpr TCairnOldScramble OldContentScramble{0x96, 0x3D};
// Byte i of the range is XORed with ((S1 - i) mod 256) XOR ((S2 + i) mod 256): its own inverse.
void OldScramble(std::span<uint8_t> Bytes, const TCairnOldScramble& Parameters);

// ---- Field definitions

inline constexpr std::size_t OldFieldNameLength = 30;
inline constexpr std::size_t OldFieldDescriptionLength = 50;
inline constexpr std::size_t OldFieldValueTextLength = 50;
// Old records start with the status, the next-free number and the RecordID; no record hash.
inline constexpr std::size_t OldRecordHeaderSize = 9;

// One old field definition: 768 bytes from version 3, 265 before; both start alike.
struct TCairnOldFieldDefinition {
  static constexpr std::size_t OffsetFieldNum = 0;
  static constexpr std::size_t OffsetFieldName = 2;
  static constexpr std::size_t OffsetDescription = 33;
  static constexpr std::size_t OffsetDataType = 84;
  static constexpr std::size_t OffsetSubType = 85;
  static constexpr std::size_t OffsetLength = 86;
  static constexpr std::size_t OffsetDecimals = 87;
  // The 768-byte form.
  static constexpr std::size_t OffsetBcdDecimals = 89;
  static constexpr std::size_t OffsetOffset = 90;
  static constexpr std::size_t OffsetRequired = 92;
  static constexpr std::size_t OffsetCharCase = 93;
  static constexpr std::size_t OffsetMinimum = 94;
  static constexpr std::size_t OffsetMaximum = 145;
  static constexpr std::size_t OffsetDefault = 196;
  // The 265-byte form; its BCD decimals are the decimals at 87.
  static constexpr std::size_t ShortOffsetOffset = 88;
  static constexpr std::size_t ShortOffsetRequired = 90;
  static constexpr std::size_t ShortOffsetMinimum = 92;
  static constexpr std::size_t ShortOffsetMaximum = 143;
  static constexpr std::size_t ShortOffsetDefault = 194;

  uint16_t FieldNum = 0;
  std::string FieldName;
  std::string Description;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t Length = 0;
  uint8_t Decimals = 0;
  // The decimals of the stored BCD values.
  uint8_t BcdDecimals = 0;
  // The field's null flag in the old record (an AUTOINC field's value: it has no flag).
  uint16_t Offset = 0;
  bool Required = false;
  // Stored from version 4 on.
  uint8_t CharCase = 0;
  std::string Minimum;
  std::string Maximum;
  std::string Default;

  // Bytes holds OldFieldDefinitionSize(VersionNum) bytes, unscrambled.
  void ReadFrom(std::span<const uint8_t> Bytes, uint8_t VersionNum);
  void WriteTo(std::span<uint8_t> Bytes, uint8_t VersionNum) const;
};
static_assert(TCairnOldFieldDefinition::OffsetDataType ==
              TCairnOldFieldDefinition::OffsetDescription + 1 + OldFieldDescriptionLength);
static_assert(TCairnOldFieldDefinition::OffsetDefault + 1 + OldFieldValueTextLength <= 265);

// ---- Index files

inline constexpr std::size_t OldIndexNameLength = 30;
inline constexpr std::size_t OldIndexKeyFields = 16;
// Secondary indexes an old header has room for after its primary one.
inline constexpr uint8_t OldMaxSecondaryIndexes = 30;
// The left- and right-page numbers in an old index page's header.
inline constexpr std::size_t OldIndexPageOffsetLeftPage = 3;
inline constexpr std::size_t OldIndexPageOffsetRightPage = 7;

// One old index definition: 120 bytes from version 3, 76 before.
struct TCairnOldIndexDefinition {
  static constexpr std::size_t OffsetIndexName = 0;
  static constexpr std::size_t OffsetKeySize = 31;
  // The 120-byte form.
  static constexpr std::size_t OffsetDescending = 33;
  static constexpr std::size_t OffsetCaseInsensitive = 34;
  static constexpr std::size_t OffsetUnique = 35;
  static constexpr std::size_t OffsetCompressionType = 36;
  static constexpr std::size_t OffsetKeyFieldCount = 37;
  static constexpr std::size_t OffsetKeyFields = 54;
  // The 76-byte form: a one-byte key size and no compression.
  static constexpr std::size_t ShortOffsetDescending = 32;
  static constexpr std::size_t ShortOffsetCaseInsensitive = 33;
  static constexpr std::size_t ShortOffsetUnique = 34;
  static constexpr std::size_t ShortOffsetKeyFieldCount = 35;
  static constexpr std::size_t ShortOffsetKeyFields = 36;

  std::string IndexName;
  uint16_t KeySize = 0;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool Unique = false;
  uint8_t CompressionType = 0;
  uint8_t KeyFieldCount = 0;
  std::array<uint16_t, OldIndexKeyFields> KeyFields{};

  void ReadFrom(std::span<const uint8_t> Bytes, uint8_t VersionNum);
  void WriteTo(std::span<uint8_t> Bytes, uint8_t VersionNum) const;
};
static_assert(TCairnOldIndexDefinition::OffsetKeyFields + 2 * OldIndexKeyFields == 86);
static_assert(TCairnOldIndexDefinition::ShortOffsetKeyFields + 2 * OldIndexKeyFields <= 76);

// The header of an old index file: 4,096 bytes from version 3, 2,560 before.
struct TCairnOldIndexHeader {
  static constexpr std::size_t OffsetUpdateStamp = 0;
  static constexpr std::size_t OffsetIndexCount = 13;
  static constexpr std::size_t OffsetDefinitions = 14;
  // Version 5 only.
  static constexpr std::size_t OffsetTextKeyFieldCount = 3891;
  static constexpr std::size_t OffsetTextKeyFields = 3908;
  static constexpr std::size_t OffsetFirstTextPage = 3950;
  // Versions 3 to 5.
  static constexpr std::size_t OffsetRecordIDPrimary = 3978;

  int32_t UpdateStamp = 0;
  // Secondary indexes, as stored: a reader checks it against OldMaxSecondaryIndexes.
  uint8_t IndexCount = 0;
  // Slots 0 (the primary index) to min(IndexCount, OldMaxSecondaryIndexes).
  std::vector<TCairnOldIndexDefinition> Definitions;
  uint8_t TextKeyFieldCount = 0;
  std::array<uint16_t, OldIndexKeyFields> TextKeyFields{};
  int32_t FirstTextPage = 0;
  bool RecordIDPrimary = false;

  // Bytes holds OldIndexHeaderSize(VersionNum) bytes, unscrambled.
  void ReadFrom(std::span<const uint8_t> Bytes, uint8_t VersionNum);
  void WriteTo(std::span<uint8_t> Bytes, uint8_t VersionNum) const;
};
static_assert(TCairnOldIndexHeader::OffsetDefinitions + (OldMaxSecondaryIndexes + 1) * 120 <=
              TCairnOldIndexHeader::OffsetTextKeyFieldCount);
static_assert(TCairnOldIndexHeader::OffsetDefinitions + (OldMaxSecondaryIndexes + 1) * 76 <= 2560);

// ---- BLOB files

inline constexpr std::size_t OldBlobHeaderSize = 512;
inline constexpr std::size_t OldBlobOffsetNextFreeBlock = 9;
inline constexpr std::size_t OldBlobOffsetNextEndingBlock = 13;
// Before version 5, block references (in the BLOB header, the block headers and the records) were
// byte offsets into the BLOB file.
inline constexpr uint8_t FirstBlockNumberVersion = 5;
// The block number of a byte offset n > 0: (n - 512) / block size + 1; 0 and below stay as
// they are. False when n does not lie on a block of a positive block size.
bool OldBlobOffsetToBlockNumber(int32_t Offset, int32_t BlockSize, int32_t& BlockNumber);

// ---- Values

// An old BCD value (versions 0 to 4): an 8-byte signed integer whose decimal digits are the
// value's digits followed by one digit giving its decimal places. False when the value does not
// fit a currency value.
bool OldBcdToCurrency(int64_t Stored, TCurrency& Value);

// An old header in the current layout, as a closed table's header is read: RecordCount 0, the
// old last RecordID as the last AUTOINC value too, IndexPageSize 4096, no digest, the given
// signature, the locale from its two words and the description in clear. Version and block size
// are kept as stored.
TCairnDataHeader ConvertOldDataHeader(const TCairnOldDataHeader& Old,
                                      const TMD5Digest& SignatureDigest);

}  // namespace cairn
