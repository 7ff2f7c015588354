#pragma once
// Table files built byte by byte for the tests of checks, verification and repair: a sound image
// is made from field definitions and records, then damaged on purpose at named offsets, and
// written where the engine opens it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/data_file.h"
#include "engine/storage/field_definition.h"

namespace cairn::testing {

// The bytes of a file, with little-endian patching at any offset.
class TCorruptFixture {
 public:
  TCorruptFixture() = default;
  explicit TCorruptFixture(std::vector<uint8_t> Bytes) : FBytes(std::move(Bytes)) {}

  std::vector<uint8_t>& Bytes() { return FBytes; }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  std::size_t Size() const { return FBytes.size(); }

  // Each patch grows the image when it reaches past the end.
  TCorruptFixture& PutU8(std::size_t At, uint8_t Value);
  TCorruptFixture& PutU16(std::size_t At, uint16_t Value);
  TCorruptFixture& PutI32(std::size_t At, int32_t Value);
  TCorruptFixture& PutBytes(std::size_t At, std::span<const uint8_t> Value);
  // A short string: the length byte as given, then the characters.
  TCorruptFixture& PutShortString(std::size_t At, std::string_view Text, int LengthByte = -1);
  uint8_t U8(std::size_t At) const { return FBytes.at(At); }
  uint16_t U16(std::size_t At) const;
  int32_t I32(std::size_t At) const;

  TCorruptFixture& Truncate(std::size_t NewSize);
  TCorruptFixture& Append(std::size_t Count, uint8_t Fill = 0xA5);

  void WriteTo(const std::string& Path) const;
  static TCorruptFixture ReadFrom(const std::string& Path);

 private:
  void Reserve(std::size_t End);
  std::vector<uint8_t> FBytes;
};

// A field as the table creator makes it; sizes computed, offset laid out by LayOutFields.
TCairnFieldDefinition MakeField(std::string_view Name, uint8_t DataType, uint16_t Length = 0,
                                uint8_t SubType = subNone, uint8_t Decimals = 0);
// Numbers the fields 1, 2, ... and places them one after another from the record's prefix.
std::vector<TCairnFieldDefinition> LayOutFields(std::vector<TCairnFieldDefinition> Fields);

// A sound data file: the header, the definitions and RecordCount records in use, record N
// holding status 0, its own number and RecordID N, and 0x40 + N in every value byte.
struct TDataFileImage {
  TCairnDataHeader Header;
  std::vector<TCairnFieldDefinition> Fields;
  int32_t Records = 0;

  static TDataFileImage Sound(std::vector<TCairnFieldDefinition> Fields, int32_t Records);
  TCorruptFixture Build() const;

  // Where things are in the built image.
  static std::size_t HeaderAt(std::size_t HeaderOffset) { return HeaderOffset; }
  std::size_t FieldAt(int32_t FieldPos, std::size_t DefinitionOffset) const;
  std::size_t RecordAt(int32_t N) const;
};

}  // namespace cairn::testing
