#include "corrupt_fixture_helpers.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/storage/engine_manager.h"

namespace cairn::testing {

void TCorruptFixture::Reserve(std::size_t End) {
  if (FBytes.size() < End) FBytes.resize(End, 0);
}

TCorruptFixture& TCorruptFixture::PutU8(std::size_t At, uint8_t Value) {
  Reserve(At + 1);
  FBytes[At] = Value;
  return *this;
}

TCorruptFixture& TCorruptFixture::PutU16(std::size_t At, uint16_t Value) {
  Reserve(At + 2);
  FBytes[At] = static_cast<uint8_t>(Value);
  FBytes[At + 1] = static_cast<uint8_t>(Value >> 8);
  return *this;
}

TCorruptFixture& TCorruptFixture::PutI32(std::size_t At, int32_t Value) {
  Reserve(At + 4);
  const auto V = static_cast<uint32_t>(Value);
  for (std::size_t I = 0; I < 4; ++I) FBytes[At + I] = static_cast<uint8_t>(V >> (8 * I));
  return *this;
}

TCorruptFixture& TCorruptFixture::PutBytes(std::size_t At, std::span<const uint8_t> Value) {
  Reserve(At + Value.size());
  std::copy(Value.begin(), Value.end(), FBytes.begin() + static_cast<std::ptrdiff_t>(At));
  return *this;
}

TCorruptFixture& TCorruptFixture::PutShortString(std::size_t At, std::string_view Text,
                                                 int LengthByte) {
  PutU8(At, static_cast<uint8_t>(LengthByte < 0 ? Text.size() : LengthByte));
  return PutBytes(At + 1, std::span(reinterpret_cast<const uint8_t*>(Text.data()), Text.size()));
}

uint16_t TCorruptFixture::U16(std::size_t At) const {
  return static_cast<uint16_t>(FBytes.at(At) | (FBytes.at(At + 1) << 8));
}

int32_t TCorruptFixture::I32(std::size_t At) const {
  uint32_t V = 0;
  for (std::size_t I = 0; I < 4; ++I) V |= static_cast<uint32_t>(FBytes.at(At + I)) << (8 * I);
  return static_cast<int32_t>(V);
}

TCorruptFixture& TCorruptFixture::Truncate(std::size_t NewSize) {
  if (NewSize < FBytes.size()) FBytes.resize(NewSize);
  return *this;
}

TCorruptFixture& TCorruptFixture::Append(std::size_t Count, uint8_t Fill) {
  FBytes.insert(FBytes.end(), Count, Fill);
  return *this;
}

void TCorruptFixture::WriteTo(const std::string& Path) const {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(FBytes.data()),
            static_cast<std::streamsize>(FBytes.size()));
  if (!Out) throw std::runtime_error("cannot write " + Path);
}

TCorruptFixture TCorruptFixture::ReadFrom(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw std::runtime_error("cannot read " + Path);
  return TCorruptFixture(
      std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()));
}

TCairnFieldDefinition MakeField(std::string_view Name, uint8_t DataType, uint16_t Length,
                                uint8_t SubType, uint8_t Decimals) {
  TCairnFieldDefinition D;
  D.FieldName = std::string(Name);
  D.DataType = DataType;
  D.SubType = SubType;
  D.Length = Length;
  D.Decimals = Decimals;
  CalculateFieldDataSize(D);
  CalculateFieldDataDecimals(D);
  return D;
}

std::vector<TCairnFieldDefinition> LayOutFields(std::vector<TCairnFieldDefinition> Fields) {
  uint32_t Offset = RecordHeaderSize;
  for (std::size_t I = 0; I < Fields.size(); ++I) {
    Fields[I].FieldNum = static_cast<uint16_t>(I + 1);
    Fields[I].Offset = static_cast<uint16_t>(Offset);
    Offset += Fields[I].DataSize + 1u;
  }
  return Fields;
}

TDataFileImage TDataFileImage::Sound(std::vector<TCairnFieldDefinition> Fields, int32_t Records) {
  TDataFileImage Image;
  Image.Fields = LayOutFields(std::move(Fields));
  Image.Records = Records;
  auto& H = Image.Header;
  H.VersionNum = DataFileVersionNum;
  H.FileSignature = DefaultSignatureDigest();
  H.NextEndingRecord = Records + 1;
  H.LastRecordID = Records;
  H.RecordCount = Records;
  H.RecordLength = static_cast<uint16_t>(CalculateRecordLength(Image.Fields));
  H.FieldCount = static_cast<uint16_t>(Image.Fields.size());
  H.BlobFieldCount = static_cast<uint16_t>(
      std::count_if(Image.Fields.begin(), Image.Fields.end(),
                    [](const TCairnFieldDefinition& D) { return D.DataType == dtBlob; }));
  H.BlobBlockSize = 512;
  H.IndexPageSize = 4096;
  return Image;
}

std::size_t TDataFileImage::FieldAt(int32_t FieldPos, std::size_t DefinitionOffset) const {
  return DataHeaderSize + static_cast<std::size_t>(FieldPos - 1) * FieldDefinitionSize +
         DefinitionOffset;
}

std::size_t TDataFileImage::RecordAt(int32_t N) const {
  return DataHeaderSize + Fields.size() * FieldDefinitionSize +
         static_cast<std::size_t>(N - 1) * Header.RecordLength;
}

TCorruptFixture TDataFileImage::Build() const {
  std::vector<uint8_t> Bytes(DataHeaderSize + Fields.size() * FieldDefinitionSize +
                             static_cast<std::size_t>(Records) * Header.RecordLength);
  Header.WriteTo(std::span<uint8_t, DataHeaderSize>(Bytes.data(), DataHeaderSize));
  for (std::size_t I = 0; I < Fields.size(); ++I)
    Fields[I].WriteTo(std::span<uint8_t, FieldDefinitionSize>(
        Bytes.data() + DataHeaderSize + I * FieldDefinitionSize, FieldDefinitionSize));
  TCorruptFixture Fixture(std::move(Bytes));
  for (int32_t N = 1; N <= Records; ++N) {
    const std::size_t At = RecordAt(N);
    Fixture.PutI32(At + 1, N).PutI32(At + 5, N);
    for (const auto& D : Fields) {
      Fixture.PutU8(At + D.Offset, 1);
      for (std::size_t B = 0; B < D.DataSize; ++B)
        Fixture.PutU8(At + D.Offset + 1 + B, static_cast<uint8_t>(0x40 + N));
    }
  }
  return Fixture;
}

}  // namespace cairn::testing
