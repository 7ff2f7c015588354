#pragma once
// Table files in the formats of the older engines (version bytes 0 to 5), written byte by byte as
// those engines wrote them, for the tests that read, show and upgrade old tables. A test fills the
// header, adds fields and records, and writes the data file; an encrypted table's definitions and
// records are scrambled as the old engines scrambled them.

#include <cstdint>
#include <fstream>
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

  TCairnOldDataHeader Header;
  std::vector<std::vector<uint8_t>> FieldDefinitions;
  std::vector<std::vector<uint8_t>> Records;
};

}  // namespace cairn::testing
