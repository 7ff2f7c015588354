// The header of the older table formats: its layout, the scrambling of an encrypted header's
// texts, and the current-layout view a closed old table is shown through.

#include "engine/storage/old_table_formats.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/support/byte_order.h"
#include "old_format_writer.h"

namespace cairn {
namespace {

// Encrypted and Password are not set here. The plain tests depend on that, and the encryption test
// sets both itself.
TCairnOldDataHeader SampleHeader(uint8_t Version) {
  TCairnOldDataHeader header;
  header.UpdateStamp = 77;
  header.BlobBlockSize = 1020;
  header.VersionNum = Version;
  header.NextFreeRecord = 4;
  header.NextEndingRecord = 11;
  header.LastRecordID = 42;
  header.RecordLength = 96;
  header.FieldCount = 3;
  header.BlobFieldCount = 1;
  header.LastUpdated = 45000.5;
  header.Description = "Old clients";
  // The two halves join into one locale number with the high word on top: 0x0001 and 0x0409 read
  // back as 0x00010409.
  header.LocaleLow = 0x0409;
  header.LocaleHigh = 0x0001;
  header.UserMajorVersion = 2;
  header.UserMinorVersion = 7;
  header.LastBlobSignature = 19;
  return header;
}

TEST(OldTableFormats, TheHeaderFieldsLieAtTheirOffsets) {
  const TCairnOldDataHeader header = SampleHeader(3);
  std::array<uint8_t, OldDataHeaderSize> bytes{};
  header.WriteTo(bytes);
  EXPECT_EQ(GetI32LE(bytes, 0), 77);
  EXPECT_EQ(GetI32LE(bytes, 4), 1020);
  EXPECT_EQ(bytes[8], 3);
  // The single version byte at 8 leaves the following integers on odd offsets; the layout has no
  // padding there, so each field starts where the last one ends.
  EXPECT_EQ(GetI32LE(bytes, 9), 4);
  EXPECT_EQ(GetI32LE(bytes, 13), 11);
  EXPECT_EQ(GetI32LE(bytes, 17), 42);
  EXPECT_EQ(GetU16LE(bytes, 21), 96);
  EXPECT_EQ(GetU16LE(bytes, 23), 3);
  EXPECT_EQ(GetU16LE(bytes, 25), 1);
  EXPECT_EQ(GetF64LE(bytes, 27), 45000.5);
  // A short string is a length byte and then its full room, so this one takes 1 + 50 bytes and
  // ends just before 86.
  EXPECT_EQ(GetShortString(bytes, 35, 50), "Old clients");
  EXPECT_EQ(bytes[86], 0);
  EXPECT_EQ(GetU16LE(bytes, 103), 0x0409);
  EXPECT_EQ(GetU16LE(bytes, 105), 0x0001);
  EXPECT_EQ(GetU16LE(bytes, 107), 2);
  EXPECT_EQ(GetU16LE(bytes, 109), 7);
  EXPECT_EQ(GetI32LE(bytes, 112), 19);
  TCairnOldDataHeader read;
  read.ReadFrom(bytes);
  EXPECT_EQ(read.Description, "Old clients");
  EXPECT_EQ(read.LocaleID(), 0x00010409u);
}

TEST(OldTableFormats, AnEncryptedHeaderKeepsItsTextsScrambled) {
  TCairnOldDataHeader header = SampleHeader(5);
  header.Encrypted = true;
  header.Password = "letmein";
  std::array<uint8_t, OldDataHeaderSize> bytes{};
  header.WriteTo(bytes);
  // Neither text is in clear, and the scrambling of a range undoes itself.
  EXPECT_NE(GetShortString(bytes, 35, 50), "Old clients");
  EXPECT_NE(GetShortString(bytes, 87, 15), "letmein");
  // Sixteen bytes, the length byte and 15 characters, are scrambled as one range; a shorter range
  // would leave part of the field out.
  std::vector<uint8_t> field(bytes.begin() + 87, bytes.begin() + 103);
  OldScramble(field, OldHeaderTextScramble);
  EXPECT_EQ(GetShortString(field, 0, 15), "letmein");
  TCairnOldDataHeader read;
  read.ReadFrom(bytes);
  EXPECT_EQ(read.Password, "letmein");
  EXPECT_EQ(read.Description, "Old clients");
  // A length byte past its room is cut to the room.
  bytes[35] = 200;
  read.Encrypted = false;
  // With the encrypted byte at 0 the length 200 is taken as it stands. Only the size is checked
  // afterwards, because the characters are still the scrambled ones.
  bytes[86] = 0;
  read.ReadFrom(bytes);
  EXPECT_EQ(read.Description.size(), OldDescriptionLength);
}

TEST(OldTableFormats, AConvertedHeaderShowsTheOldTableInTheCurrentLayout) {
  const TMD5Digest signature{1, 2, 3};
  // A nonzero signature shows that it lands in FileSignature alone; Digest must stay all zero.
  const TCairnDataHeader header = ConvertOldDataHeader(SampleHeader(3), signature);
  EXPECT_EQ(header.VersionNum, 3);
  EXPECT_EQ(header.FileSignature, signature);
  EXPECT_EQ(header.IndexPageSize, 4096);
  EXPECT_EQ(header.RecordCount, 0);
  EXPECT_EQ(header.LastRecordID, 42);
  // The old header has one counter, and its 42 fills both LastRecordID and LastAutoIncID.
  EXPECT_EQ(header.LastAutoIncID, 42);
  EXPECT_EQ(header.BlobBlockSize, 1020);
  EXPECT_EQ(header.LocaleID, 0x00010409u);
  EXPECT_EQ(header.Digest, TMD5Digest{});
  EXPECT_EQ(header.NextEndingRecord, 11);
  EXPECT_EQ(header.Description, "Old clients");
}

TEST(OldTableFormats, StructureSizesByVersion) {
  struct TCase {
    uint8_t Version;
    size_t Field, IndexHeader, IndexDefinition;
  };
  // The cases sit on both sides of the change from version 2 to 3, and version 6, past the old
  // formats, gives 0 for every size.
  for (const TCase& test :
       {TCase{0, 265, 2560, 76}, TCase{2, 265, 2560, 76}, TCase{3, 768, 4096, 120},
        TCase{5, 768, 4096, 120}, TCase{6, 0, 0, 0}}) {
    EXPECT_EQ(OldFieldDefinitionSize(test.Version), test.Field) << int(test.Version);
    EXPECT_EQ(OldIndexHeaderSize(test.Version), test.IndexHeader) << int(test.Version);
    EXPECT_EQ(OldIndexDefinitionSize(test.Version), test.IndexDefinition) << int(test.Version);
  }
}

TEST(OldTableFormats, TheWriterLaysOutTheDataFileAsTheOldEnginesDid) {
  testing::TOldTableWriter writer(2);
  // The length must be set before AddRecord, which pads the six bytes given below to 16.
  writer.Header.RecordLength = 16;
  writer.AddField(1, "Name", 1, 0, 10, 0, 9);
  writer.AddRecord({0, 0, 0, 0, 0, 7});
  const std::vector<uint8_t> file = writer.DataFile();
  ASSERT_EQ(file.size(), OldDataHeaderSize + 265 + 16);
  EXPECT_EQ(GetU16LE(file, 23), 1);
  // One stored record moves the next ending record from 1 to 2.
  EXPECT_EQ(GetI32LE(file, 13), 2);
  EXPECT_EQ(GetShortString(file, OldDataHeaderSize + 2, 30), "Name");
  // Before version 3 the null flag's offset is at 88 in the definition; the wide layout has it at
  // 90.
  EXPECT_EQ(GetU16LE(file, OldDataHeaderSize + 88), 9);
  EXPECT_EQ(file[OldDataHeaderSize + 265 + 5], 7);
}

}  // namespace
}  // namespace cairn
