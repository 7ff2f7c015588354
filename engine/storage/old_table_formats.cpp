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
  std::vector<uint8_t> field(Bytes.begin() + static_cast<std::ptrdiff_t>(At),
                             Bytes.begin() + static_cast<std::ptrdiff_t>(At + 1 + Room));
  if (Scrambled) OldScramble(field, OldHeaderTextScramble);
  return GetShortString(field, 0, Room);
}

void WriteOldText(std::span<uint8_t> Bytes, std::size_t At, std::size_t Room, std::string_view Text,
                  bool Scrambled) {
  PutShortString(Bytes, At, Text, Room);
  if (Scrambled) OldScramble(Bytes.subspan(At, 1 + Room), OldHeaderTextScramble);
}

}  // namespace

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

void OldScramble(std::span<uint8_t> Bytes, const TCairnOldScramble& Parameters) {
  for (std::size_t i = 0; i < Bytes.size(); ++i) {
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
  WriteOldText(Bytes, OffsetDescription, OldDescriptionLength, Description, Encrypted);
  Bytes[OffsetEncrypted] = Encrypted ? 1 : 0;
  WriteOldText(Bytes, OffsetPassword, OldPasswordLength, Password, Encrypted);
  PutU16LE(Bytes, OffsetLocaleLow, LocaleLow);
  PutU16LE(Bytes, OffsetLocaleHigh, LocaleHigh);
  PutU16LE(Bytes, OffsetUserMajorVersion, UserMajorVersion);
  PutU16LE(Bytes, OffsetUserMinorVersion, UserMinorVersion);
  PutI32LE(Bytes, OffsetLastBlobSignature, LastBlobSignature);
}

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
  header.RecordCount = 0;
  header.RecordLength = Old.RecordLength;
  header.FieldCount = Old.FieldCount;
  header.BlobFieldCount = Old.BlobFieldCount;
  header.BlobBlockSize = Old.BlobBlockSize;
  header.LastBlobSignature = Old.LastBlobSignature;
  header.IndexPageSize = OldIndexPageSize;
  header.LastUpdated = Old.LastUpdated;
  header.Description = Old.Description;
  header.Encrypted = Old.Encrypted;
  header.Digest = TMD5Digest{};
  header.LocaleID = Old.LocaleID();
  header.UserMajorVersion = Old.UserMajorVersion;
  header.UserMinorVersion = Old.UserMinorVersion;
  return header;
}

}  // namespace cairn
