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

#include "engine/storage/data_file.h"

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

// An old header in the current layout, as a closed table's header is read: RecordCount 0, the
// old last RecordID as the last AUTOINC value too, IndexPageSize 4096, no digest, the given
// signature, the locale from its two words and the description in clear. Version and block size
// are kept as stored.
TCairnDataHeader ConvertOldDataHeader(const TCairnOldDataHeader& Old,
                                      const TMD5Digest& SignatureDigest);

}  // namespace cairn
