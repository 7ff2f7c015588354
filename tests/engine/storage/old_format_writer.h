#pragma once
// Table files in the formats of the older engines (version bytes 0 to 5), written byte by byte as
// those engines wrote them, for the tests that read, show and upgrade old tables. A test fills the
// header, adds fields and records, and writes the data file; an encrypted table's definitions and
// records are scrambled as the old engines scrambled them.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/old_table_formats.h"
#include "engine/support/byte_order.h"

namespace cairn::testing {

class TOldTableWriter {
 public:
  explicit TOldTableWriter(uint8_t Version) {
    Header.VersionNum = Version;
    Header.NextEndingRecord = 1;
    Header.BlobBlockSize = 512;
  }

  // One field definition in the layout of the version (768 bytes from version 3, 265 before);
  // Offset is the field's null flag in the old record.
  void AddField(uint16_t FieldNum, std::string_view Name, uint8_t DataType, uint8_t SubType,
                uint8_t Length, uint8_t Decimals, uint16_t Offset, bool Required = false) {
    const bool wide = OldFieldDefinitionSize(Header.VersionNum) == 768;
    std::vector<uint8_t> bytes(OldFieldDefinitionSize(Header.VersionNum), 0);
    PutU16LE(bytes, 0, FieldNum);
    PutShortString(bytes, 2, Name, 30);
    bytes[84] = DataType;
    bytes[85] = SubType;
    bytes[86] = Length;
    bytes[87] = Decimals;
    if (wide) {
      bytes[89] = Decimals;
      PutU16LE(bytes, 90, Offset);
      bytes[92] = Required ? 1 : 0;
    } else {
      PutU16LE(bytes, 88, Offset);
      bytes[90] = Required ? 1 : 0;
    }
    FieldDefinitions.push_back(std::move(bytes));
    Header.FieldCount = static_cast<uint16_t>(FieldDefinitions.size());
  }

  // A record of the header's record length, as stored.
  void AddRecord(std::vector<uint8_t> Bytes) {
    Bytes.resize(Header.RecordLength, 0);
    Records.push_back(std::move(Bytes));
    Header.NextEndingRecord = static_cast<int32_t>(Records.size()) + 1;
  }

  std::vector<uint8_t> DataFile() const {
    std::vector<uint8_t> file(OldDataHeaderSize, 0);
    Header.WriteTo(std::span<uint8_t, OldDataHeaderSize>(file.data(), OldDataHeaderSize));
    std::vector<uint8_t> definitions;
    for (const auto& definition : FieldDefinitions)
      definitions.insert(definitions.end(), definition.begin(), definition.end());
    if (Header.Encrypted) OldScramble(definitions, OldContentScramble);
    file.insert(file.end(), definitions.begin(), definitions.end());
    for (std::vector<uint8_t> record : Records) {
      if (Header.Encrypted) OldScramble(record, OldContentScramble);
      file.insert(file.end(), record.begin(), record.end());
    }
    return file;
  }

  void WriteDataFile(const std::string& FileName) const {
    const std::vector<uint8_t> bytes = DataFile();
    std::ofstream out(FileName, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  // One field definition written from its members (Offset in the old record as above).
  void AddField(const TCairnOldFieldDefinition& Field) {
    std::vector<uint8_t> bytes(OldFieldDefinitionSize(Header.VersionNum), 0);
    Field.WriteTo(bytes, Header.VersionNum);
    FieldDefinitions.push_back(std::move(bytes));
    Header.FieldCount = static_cast<uint16_t>(FieldDefinitions.size());
  }

  // ---- The index file: the header with its definitions, then whole pages (page n at n x 4096).
  std::vector<uint8_t> IndexFile() const {
    std::vector<uint8_t> file(OldIndexHeaderSize(Header.VersionNum), 0);
    Index.WriteTo(file, Header.VersionNum);
    if (!IndexPages.empty()) file.resize(static_cast<std::size_t>(OldIndexPageSize), 0);
    for (const auto& page : IndexPages) file.insert(file.end(), page.begin(), page.end());
    if (Header.Encrypted) {
      std::span<uint8_t> all(file);
      OldScramble(all.first(OldIndexHeaderSize(Header.VersionNum)), OldContentScramble);
      for (std::size_t at = static_cast<std::size_t>(OldIndexPageSize); at < file.size();
           at += static_cast<std::size_t>(OldIndexPageSize))
        OldScramble(all.subspan(at, static_cast<std::size_t>(OldIndexPageSize)),
                    OldContentScramble);
    }
    return file;
  }

  // ---- The BLOB file: a 512-byte header, then blocks of the header's block size, each with
  // the 18-byte block header; references are byte offsets before version 5, block numbers after.
  int32_t BlobReference(int32_t BlockNumber) const {
    if (BlockNumber <= 0 || Header.VersionNum >= FirstBlockNumberVersion) return BlockNumber;
    return static_cast<int32_t>(OldBlobHeaderSize) + (BlockNumber - 1) * Header.BlobBlockSize;
  }
  // A value stored as a new chain; its reference as the records hold it.
  int32_t AddBlob(std::string_view Value, int32_t Signature) {
    const std::size_t payload = static_cast<std::size_t>(Header.BlobBlockSize) - 18;
    const int32_t first = static_cast<int32_t>(Blocks.size()) + 1;
    const std::size_t count = std::max<std::size_t>(1, (Value.size() + payload - 1) / payload);
    for (std::size_t i = 0; i < count; ++i) {
      std::vector<uint8_t> block(static_cast<std::size_t>(Header.BlobBlockSize), 0);
      const int32_t number = first + static_cast<int32_t>(i);
      const std::string_view part = Value.substr(std::min(Value.size(), i * payload), payload);
      PutI32LE(block, 0, i == 0 ? 0 : BlobReference(number - 1));
      PutI32LE(block, 4, i + 1 < count ? BlobReference(number + 1) : 0);
      PutU16LE(block, 8, static_cast<uint16_t>(part.size()));
      PutI32LE(block, 10, i == 0 ? Signature : 0);
      PutI32LE(block, 14, i == 0 ? static_cast<int32_t>(Value.size()) : 0);
      std::copy(part.begin(), part.end(), block.begin() + 18);
      Blocks.push_back(std::move(block));
    }
    return BlobReference(first);
  }
  std::vector<uint8_t> BlobFile() const {
    std::vector<uint8_t> file(OldBlobHeaderSize, 0);
    PutI32LE(file, OldBlobOffsetNextFreeBlock, BlobReference(0));
    PutI32LE(file, OldBlobOffsetNextEndingBlock,
             BlobReference(static_cast<int32_t>(Blocks.size()) + 1));
    if (Header.Encrypted) OldScramble(file, OldContentScramble);
    for (std::vector<uint8_t> block : Blocks) {
      if (Header.Encrypted) {
        OldScramble(std::span<uint8_t>(block).first(18), OldContentScramble);
        OldScramble(std::span<uint8_t>(block).subspan(18), OldContentScramble);
      }
      file.insert(file.end(), block.begin(), block.end());
    }
    return file;
  }

  static void WriteFile(const std::string& FileName, const std::vector<uint8_t>& Bytes) {
    std::ofstream out(FileName, std::ios::binary);
    out.write(reinterpret_cast<const char*>(Bytes.data()),
              static_cast<std::streamsize>(Bytes.size()));
  }
  // The table's files as the old engine left them: the index file when it has definitions, the
  // BLOB file when the header counts BLOB fields.
  void WriteTable(const std::string& Directory, const std::string& Table) const {
    WriteDataFile(Directory + "/" + Table + ".dat");
    if (!Index.Definitions.empty()) WriteFile(Directory + "/" + Table + ".idx", IndexFile());
    if (Header.BlobFieldCount > 0) WriteFile(Directory + "/" + Table + ".blb", BlobFile());
  }

  TCairnOldDataHeader Header;
  std::vector<std::vector<uint8_t>> FieldDefinitions;
  std::vector<std::vector<uint8_t>> Records;
  TCairnOldIndexHeader Index;
  std::vector<std::vector<uint8_t>> IndexPages;
  std::vector<std::vector<uint8_t>> Blocks;
};

}  // namespace cairn::testing
