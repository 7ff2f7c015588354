// A table's headers through the cursor, open and closed: a closed table's header read from its
// data file (old formats shown in the current layout, unknown versions and signatures refused, an
// encrypted table's password asked for), the index and BLOB headers, and the BLOB space statistic.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/blob_chain.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/old_table_formats.h"
#include "tests/engine/cursor/maintenance_test_helpers.h"
#include "tests/engine/storage/old_format_writer.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::FileBytes;
using testing::TMaintenanceTable;
using testing::TOldTableWriter;

class HeaderAccessTest : public ::testing::Test {
 protected:
  HeaderAccessTest() { T.Create(); }
  std::string File(std::string_view Name) const { return T.Directory() + std::string(Name); }
  TMaintenanceTable T;
};

TEST_F(HeaderAccessTest, AClosedTablesHeaderIsTheOneTheOpenTableHas) {
  auto c = T.Open();
  TMaintenanceTable::Append(*c, 1, "Ann");
  c->SetLastAutoIncID(12);
  TCairnDataHeader open;
  // Starts as "x" so that the check below proves the call empties the password for an unencrypted
  // table rather than leaving it alone.
  std::string password = "x";
  c->GetDataHeader(open, password);
  EXPECT_EQ(password, "");
  // Closing first makes the second read come from the data file; the record count and the 12 set
  // above must have been written there by now.
  c->CloseCursor();
  TCairnDataHeader closed;
  c->GetDataHeader(closed, password);
  EXPECT_EQ(closed.RecordCount, 1);
  EXPECT_EQ(closed.LastAutoIncID, 12);
  EXPECT_EQ(closed.FieldCount, 3);
  EXPECT_EQ(closed.VersionNum, DataFileVersionNum);
  // What the open cursor had in memory is what the file now holds.
  EXPECT_EQ(closed.LastRecordID, open.LastRecordID);
  EXPECT_EQ(c->LastAutoIncID(), 12);
}

TEST_F(HeaderAccessTest, AnOldTableShowsItsHeaderInTheCurrentLayout) {
  TOldTableWriter writer(3);
  // Only LastRecordID is set, yet LastAutoIncID is expected to be 42 below: the old header's last
  // record ID serves as the last autoinc value in the current layout.
  writer.Header.LastRecordID = 42;
  writer.Header.RecordLength = 32;
  writer.Header.Description = "Old clients";
  writer.Header.LocaleLow = 0x0409;
  writer.Header.BlobBlockSize = 1024;
  writer.AddField(1, "ID", dtInteger, 0, 0, 0, 9);
  writer.AddRecord({});
  writer.WriteDataFile(File("Old.dat"));
  auto c = T.Closed("Old");
  TCairnDataHeader header;
  std::string password;
  c->GetDataHeader(header, password);
  EXPECT_EQ(header.IndexPageSize, 4096);
  EXPECT_EQ(header.RecordCount, 0);
  EXPECT_EQ(header.LastAutoIncID, 42);
  EXPECT_EQ(c->LastAutoIncID(), 42);
  EXPECT_EQ(c->IndexPageSize(), 4096);
  EXPECT_EQ(c->BlobBlockSize(), 1024);
  EXPECT_EQ(c->VersionNum(), "1.08");
  EXPECT_EQ(c->Description(), "Old clients");
  EXPECT_EQ(c->LocaleID(), 0x0409u);
  // It is shown, not opened: opening it wants an upgrade first.
  EXPECT_EQ(CodeOf([&] { c->OpenCursor(); }), CAIRN_OLDVERSION);
}

TEST_F(HeaderAccessTest, AnOldEncryptedTablesPasswordMustBeKnownOrGiven) {
  TOldTableWriter writer(4);
  writer.Header.RecordLength = 16;
  writer.Header.Encrypted = true;
  writer.Header.Password = "oldpass";
  writer.Header.Description = "secret table";
  writer.WriteDataFile(File("OldLocked.dat"));
  auto c = T.Closed("OldLocked");
  TCairnDataHeader header;
  std::string password;
  EXPECT_EQ(CodeOf([&] { c->GetDataHeader(header, password); }), CAIRN_NOTSUFFTABLERIGHTS);
  // Returning true asks for another try, which finds the password the handler has just added to
  // the session; the call then hands that password back with the header.
  T.Db.Session().SetOnPassword([](TCairnSessionManager& Session) {
    Session.AddPassword("oldpass");
    return true;
  });
  c->GetDataHeader(header, password);
  EXPECT_EQ(password, "oldpass");
  EXPECT_EQ(header.Description, "secret table");
  EXPECT_TRUE(header.Encrypted);
}

TEST_F(HeaderAccessTest, UnknownVersionsAndSignaturesAreRefused) {
  const std::string good = FileBytes(File("Clients.dat"));
  struct TCase {
    const char* What;
    size_t At;
    char Value;
  };
  // Each case starts from a fresh copy of the good bytes and changes one: offset 8 holds the
  // version, offset 9 belongs to the signature. Both faults give the same error.
  for (const TCase& test : {TCase{"version 7", 8, 7}, TCase{"foreign signature", 9, '\x5a'}}) {
    std::string bytes = good;
    bytes[test.At] = test.Value;
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the cursor reads it.
    std::ofstream(File("Bad.dat"), std::ios::binary) << bytes;
    auto c = T.Closed("Bad");
    EXPECT_EQ(CodeOf([&] { c->Description(); }), CAIRN_BADSIGNATURE) << test.What;
  }
  // Too short to be any table.
  std::ofstream(File("Tiny.dat"), std::ios::binary) << "abc";
  EXPECT_EQ(CodeOf([&] { T.Closed("Tiny")->Description(); }), CAIRN_BADSIGNATURE);
  // A file that is not there keeps the system's own error instead of passing for a bad signature.
  EXPECT_EQ(CodeOf([&] { T.Closed("Missing")->Description(); }), CAIRN_OSENOENT);
}

TEST_F(HeaderAccessTest, TheDefaultSignatureIsAcceptedByAnEngineWithAnother) {
  // The fixture created Clients before this change, so its file still carries the earlier
  // signature.
  T.Db.Engine().SetSignature("Another engine's signature");
  auto c = T.Closed();
  EXPECT_EQ(c->VersionNum(), "4.00");
  c->OpenCursor();
  c->CloseCursor();
}

TEST_F(HeaderAccessTest, AnEncryptedTablesPasswordComesFromTheSession) {
  T.CreateEncrypted("Locked", "secret");
  auto c = T.Closed("Locked");
  EXPECT_EQ(c->Password(), "secret");
  T.Db.Session().DeleteAllPasswords();
  // The same cursor gave the password a moment ago, so a closed table's password is looked up in
  // the session anew.
  EXPECT_EQ(CodeOf([&] { c->Password(); }), CAIRN_NOTSUFFTABLERIGHTS);
  // A handler that keeps asking to try again without giving a password is given up on.
  int asked = 0;
  T.Db.Session().SetOnPassword([&](TCairnSessionManager&) {
    ++asked;
    return true;
  });
  EXPECT_EQ(CodeOf([&] { c->Encrypted(); }), CAIRN_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(asked, TCairnTablePassword::MaxPasswordRequests);
}

TEST_F(HeaderAccessTest, IndexAndBlobHeadersOfAnOpenTableOnly) {
  auto c = T.Closed();
  TCairnIndexHeader index;
  // 12345 and, below, 999 are markers: for a closed table the calls return without an error and
  // leave the caller's structure as it was.
  index.UpdateStamp = 12345;
  c->GetIndexHeader(index);
  EXPECT_EQ(index.UpdateStamp, 12345);
  TCairnBlobHeader blob;
  blob.NextEndingBlock = 999;
  c->GetBlobHeader(blob);
  EXPECT_EQ(blob.NextEndingBlock, 999);
  c->OpenCursor();
  c->GetIndexHeader(index);
  EXPECT_EQ(index.IndexCount, 1);
  c->GetBlobHeader(blob);
  EXPECT_EQ(blob.NextEndingBlock, c->TableManager()->GetBlobHeader().NextEndingBlock);
}

TEST_F(HeaderAccessTest, BlobSpaceCountsTheBlocksOfValuesAndOfTheFreeChain) {
  std::vector<TCairnFieldDefinition> fields = {testing::MakeField(1, "ID", dtInteger)};
  TCairnIndexDefinitions indexes{};
  auto plain = T.Closed("Plain");
  plain->CreateTable(TCairnTableOptions{}, {}, false, fields, 0, indexes, true);
  EXPECT_EQ(plain->GetBlobSpaceUsed(), 0);
  plain->CloseCursor();

  auto c = T.Open();
  TMaintenanceTable::Append(*c, 1, "no notes");
  EXPECT_EQ(c->GetBlobSpaceUsed(), 0);
  // 494 bytes fit a block of 512: 600 bytes take two, 5 bytes one.
  TMaintenanceTable::Append(*c, 2, "long", std::string(600, 'x'));
  TMaintenanceTable::Append(*c, 3, "short", "hello");
  EXPECT_EQ(c->GetBlobSpaceUsed(), 3 * 512);

  // Two blocks put on the free chain count too; a chain that loops is damaged.
  TCairnTableManager& table = *c->TableManager();
  const int32_t used = static_cast<int32_t>(c->PhysicalBlocksUsed());
  TCairnBlobChain chain(table.BlobFile(), c.get());
  {
    // With the free chain still empty, the two blocks are added to the file as numbers used + 1
    // and used + 2. They are linked spare, other, 0, and the table is then pointed at spare as the
    // head of the chain.
    TCairnBlockHandle spare = chain.GetFreeBlock();
    TCairnBlockHandle other = chain.GetFreeBlock();
    spare->SetNextNumber(other.Number());
    other->SetNextNumber(0);
    spare->SetIsDirty(true);
    other->SetIsDirty(true);
    table.SetNextFreeBlockNumber(spare.Number());
  }
  EXPECT_EQ(c->PhysicalBlocksUsed(), used + 2);
  // Three blocks of values plus two free ones: 5 * 512 = 2560 bytes.
  EXPECT_EQ(c->GetBlobSpaceUsed(), 5 * 512);
  {
    // Points the last free block back at the first, used + 2 to used + 1, so a walk would never
    // reach the ending 0; the statistic must raise an error instead of looping.
    TCairnBlockHandle last = chain.GetBlock(used + 2, 0, 1);
    last->SetNextNumber(used + 1);
    last->SetIsDirty(true);
  }
  EXPECT_EQ(CodeOf([&] { c->GetBlobSpaceUsed(); }), CAIRN_MEMOCORRUPT);
}

}  // namespace
}  // namespace cairn
