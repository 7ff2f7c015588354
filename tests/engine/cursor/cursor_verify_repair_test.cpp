// Verification of a closed table: a sound table passes with only the first and last log lines and
// keeps every byte of its files; each kind of damage, made in the file bytes, is reported by its
// own line and makes the result false. The full-text keys carry the RecordID, so a record that
// verification gives a guessed RecordID no longer matches its keys.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/errors.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_file.h"
#include "engine/storage/text_indexing.h"
#include "engine/support/byte_order.h"
#include "tests/engine/cursor/maintenance_test_helpers.h"

namespace cairn::testing {
namespace {

// Builds a small sound table, lets a test damage its files directly and runs the engine's check
// over them. Helpers that read or patch bytes work on the files on disk, so no cursor may hold the
// table with unwritten changes at that time.
class VerifyTableTest : public ::testing::Test {
 public:
  // The three records have the IDs 1 to 3, and their RecordIDs and physical numbers are the same,
  // which the expected log lines count on. The third has no note. The cursor is closed so that the
  // files are complete before a test reads or patches them.
  void SetUp() override {
    T.Create();
    auto cursor = T.Open();
    TMaintenanceTable::Append(*cursor, 1, "Ann", std::string("first note"));
    TMaintenanceTable::Append(*cursor, 2, "Bob", std::string("second note"));
    TMaintenanceTable::Append(*cursor, 3, "Cid");
    cursor->CloseCursor();
  }

  std::string DataPath() const { return T.Directory() + "/Clients.dat"; }

  // Patches four little-endian bytes of the data file.
  void PatchData(std::size_t At, int32_t Value) const {
    // Opened for reading and writing together, which keeps the rest of the file. Opening for
    // output alone would empty it.
    std::fstream file(DataPath(), std::ios::in | std::ios::out | std::ios::binary);
    uint8_t bytes[4];
    std::memcpy(bytes, &Value, 4);
    file.seekp(static_cast<std::streamoff>(At));
    file.write(reinterpret_cast<const char*>(bytes), 4);
  }
  // Reads the file afresh on each call, so it sees patches and repairs made in between. The offset
  // is not checked: four bytes must follow it.
  int32_t DataI32(std::size_t At) const {
    const std::string bytes = FileBytes(DataPath());
    int32_t value;
    std::memcpy(&value, bytes.data() + At, 4);
    return value;
  }
  uint16_t DataU16(std::size_t At) const {
    const std::string bytes = FileBytes(DataPath());
    uint16_t value;
    std::memcpy(&value, bytes.data() + At, 2);
    return value;
  }
  // Where physical record N starts in the data file.
  std::size_t RecordAt(int32_t N) const {
    const std::size_t fields = DataU16(TCairnDataHeader::OffsetFieldCount);
    const std::size_t length = DataU16(TCairnDataHeader::OffsetRecordLength);
    return DataHeaderSize + fields * FieldDefinitionSize + static_cast<std::size_t>(N - 1) * length;
  }
  // Opens the table to ask for the offset, so it must be called while the table can still be
  // opened. The offset is that of the null flag, and callers add 1 to reach the value itself.
  std::size_t FieldOffset(int32_t FieldPos) {
    auto cursor = T.Open();
    const std::size_t offset = cursor->GetFieldDefinitionByPos(FieldPos)->Offset;
    cursor->CloseCursor();
    return offset;
  }

  // Runs verification or repair and keeps the log lines and the steps reported.
  bool Run(bool VerifyOnly, bool ForceIndexRebuild, bool RecoverDeletedRecords) {
    // Both lists are emptied, so they describe the latest run alone. The cursor is a new, closed
    // one each time, and it ends with the call.
    Log.clear();
    Steps.clear();
    auto cursor = T.Closed();
    cursor->SetOnLog([this](std::string_view Line) { Log.emplace_back(Line); });
    cursor->SetOnSteppedProgress(
        [this](std::string_view Step, uint16_t) { Steps.emplace_back(Step); });
    // The second argument, the fixing of BLOB signatures, is off here. A wrong signature therefore
    // counts as a finding, and the test for signature fixing calls RepairTable itself.
    return cursor->RepairTable(VerifyOnly, false, true, true, ForceIndexRebuild,
                               RecoverDeletedRecords);
  }
  // True means that nothing was found wrong. A forced index rebuild is logged but does not turn
  // the result to false.
  bool Verify(bool ForceIndexRebuild = false) { return Run(true, ForceIndexRebuild, false); }
  // False means that there was something to fix, not that fixing failed. Tests follow it with
  // Verify to see whether the table is sound.
  bool Repair(bool ForceIndexRebuild = false, bool RecoverDeletedRecords = false) {
    return Run(false, ForceIndexRebuild, RecoverDeletedRecords);
  }
  // The log lines between the first and the last.
  std::vector<std::string> Findings() const {
    // With fewer than two lines the range would run backwards. With exactly two, the start and the
    // end meet and the result is empty.
    if (Log.size() < 2) return {};
    return std::vector<std::string>(Log.begin() + 1, Log.end() - 1);
  }

  TMaintenanceTable T;
  std::vector<std::string> Log;
  std::vector<std::string> Steps;
};

TEST_F(VerifyTableTest, SoundTablePassesWithFirstAndLastLinesAndKeepsEveryByte) {
  // Taken before the run, since verification may report but must not write to any of the three
  // files.
  const std::string data = FileBytes(DataPath());
  const std::string index = FileBytes(T.Directory() + "/Clients.idx");
  const std::string blob = FileBytes(T.Directory() + "/Clients.blb");

  EXPECT_TRUE(Verify());
  ASSERT_EQ(Log.size(), 2u);
  EXPECT_TRUE(Log[0].starts_with("Verification of table Clients started at ")) << Log[0];
  EXPECT_TRUE(Log[1].starts_with("Verification of table Clients completed at ")) << Log[1];
  EXPECT_NE(std::find(Steps.begin(), Steps.end(), "Verifying headers"), Steps.end());
  EXPECT_NE(std::find(Steps.begin(), Steps.end(), "Verifying record, index, and BLOB data"),
            Steps.end());

  EXPECT_EQ(FileBytes(DataPath()), data);
  EXPECT_EQ(FileBytes(T.Directory() + "/Clients.idx"), index);
  EXPECT_EQ(FileBytes(T.Directory() + "/Clients.blb"), blob);
  // The table is closed again and opens as usual.
  auto cursor = T.Open();
  EXPECT_EQ(cursor->RecordCount(), 3);
}

TEST_F(VerifyTableTest, FindingsAreReportedWordForWordAndNothingIsWritten) {
  struct TCase {
    const char* Name;
    // Receives the fixture, because the places to patch depend on the table's header and fields
    // and are worked out when the damage is made.
    std::function<void(VerifyTableTest&)> Damage;
    std::vector<std::string> Expected;
  };
  // Cases one and two show two lines for a single fault: the bad RecordID is replaced by a guess
  // for the rest of the run, and the full-text keys still carry the old one. A damaged checksum or
  // header number leaves the keys matching, so those cases have one line.
  const std::vector<TCase> cases = {
      {"second record with the first one's RecordID",
       [](VerifyTableTest& F) { F.PatchData(F.RecordAt(2) + RecordHeaderOffsets::RecordID, 1); },
       {"Record ID 1 for physical record # 2 is invalid",
        "Indexes do not match record data and are invalid"}},
      {"RecordID zero",
       [](VerifyTableTest& F) { F.PatchData(F.RecordAt(3) + RecordHeaderOffsets::RecordID, 0); },
       {"Record ID 0 for physical record # 3 is invalid",
        "Indexes do not match record data and are invalid"}},
      {"stored checksum damaged",
       [](VerifyTableTest& F) { F.PatchData(F.RecordAt(2) + RecordHeaderOffsets::RecordHash, 7); },
       {"Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is "
        "most likely corrupted"}},
      {"record count in the header",
       [](VerifyTableTest& F) { F.PatchData(TCairnDataHeader::OffsetRecordCount, 5); },
       {"Invalid total record count of 5"}},
      {"last RecordID below the records'",
       [](VerifyTableTest& F) { F.PatchData(TCairnDataHeader::OffsetLastRecordID, 2); },
       {"Invalid next available record ID of 2"}},
      {"BLOB block number past the BLOB file",
       [](VerifyTableTest& F) {
         // One byte past the field's offset, behind the null flag, lies the number of the note's
         // first block.
         F.PatchData(F.RecordAt(1) + F.FieldOffset(TMaintenanceTable::FieldNotes) + 1, 999999);
       },
       {"Invalid BLOB offset into BLOB file for physical record # 1 (logical record ID of 1)"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string sound = FileBytes(DataPath());
    c.Damage(*this);
    const std::string damaged = FileBytes(DataPath());
    EXPECT_FALSE(Verify());
    // The whole list is compared, so an additional line or another order fails as well.
    EXPECT_EQ(Findings(), c.Expected);
    EXPECT_EQ(FileBytes(DataPath()), damaged);
    // The temporary stream closes at the end of the statement, so the sound bytes are on disk
    // before the next run. That run then shows that the finding came from the damage and not from
    // something left behind.
    std::ofstream(DataPath(), std::ios::binary | std::ios::trunc) << sound;
    EXPECT_TRUE(Verify());
  }
}

TEST_F(VerifyTableTest, RecordIDCollisionGuessesRunPastTheHeaderValue) {
  // Record 3 takes record 1's ID and record 2's is made larger than the header's last ID: the
  // guessed ID for record 3 (4) stays below the largest seen (9).
  PatchData(RecordAt(2) + RecordHeaderOffsets::RecordID, 9);
  PatchData(RecordAt(3) + RecordHeaderOffsets::RecordID, 1);
  // The header still says 3, so the guess for record 3 is 4. That raises the last ID the check
  // works with to 4, and this is the number in the last line, not the 3 in the file. It is
  // reported because record 2 carries a 9.
  EXPECT_FALSE(Verify());
  EXPECT_EQ(Findings(),
            (std::vector<std::string>{"Record ID 1 for physical record # 3 is invalid",
                                      "Indexes do not match record data and are invalid",
                                      "Invalid next available record ID of 4"}));
}

TEST_F(VerifyTableTest, ForcedRebuildIsReportedWithoutFailingAndMissingKeysFail) {
  // Asking for a rebuild makes the check treat the indexes as invalid, so the line appears for a
  // sound table, but the result stays true.
  EXPECT_TRUE(Verify(true));
  EXPECT_EQ(Findings(),
            (std::vector<std::string>{"Indexes do not match record data and are invalid"}));

  // A key value changed in the record (its checksum too) no longer matches the index.
  PatchData(RecordAt(2) + FieldOffset(TMaintenanceTable::FieldID) + 1, 42);
  EXPECT_FALSE(Verify());
  const std::vector<std::string> findings = Findings();
  // The test stops here if the count is wrong, as the two lines below are read by position.
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0],
            "Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is "
            "most likely corrupted");
  EXPECT_EQ(findings[1], "Indexes do not match record data and are invalid");
}

TEST_F(VerifyTableTest, BlobChainFaultsAreFound) {
  // A note of three and a half blocks for a fourth record, whose chain is damaged in turn.
  const int32_t blockSize = DataI32(TCairnDataHeader::OffsetBlobBlockSize);
  // The part of a block that is left for data after its header. All lengths in the test are built
  // from it, so the number of blocks does not depend on the table's block size.
  const int32_t payload = blockSize - static_cast<int32_t>(BlockHeaderSize);
  {
    auto cursor = T.Open();
    // Three full payloads and a half need four blocks, which leaves a third block that is neither
    // the first nor the last.
    TMaintenanceTable::Append(*cursor, 4, "Dee", std::string(payload * 3 + payload / 2, 'n'));
    cursor->CloseCursor();
  }
  const std::size_t slot = RecordAt(4) + FieldOffset(TMaintenanceTable::FieldNotes) + 1;
  const int32_t first = DataI32(slot);
  ASSERT_GT(first, 0);
  const std::string blobPath = T.Directory() + "/Clients.blb";
  // Blocks count from one, so block 1 starts directly after the file header.
  auto blockAt = [&](int32_t N) {
    return BlobHeaderSize + static_cast<std::size_t>(N - 1) * static_cast<std::size_t>(blockSize);
  };
  auto blobI32 = [&](std::size_t At) {
    const std::string bytes = FileBytes(blobPath);
    int32_t value;
    std::memcpy(&value, bytes.data() + At, 4);
    return value;
  };
  // Writes four bytes in place, without changing the length of the file.
  auto patchBlob = [&](std::size_t At, int32_t Value) {
    std::fstream file(blobPath, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(At));
    file.write(reinterpret_cast<const char*>(&Value), 4);
  };
  // The chain is followed through the links in the file, since a record's blocks need not lie next
  // to each other.
  const int32_t second = blobI32(blockAt(first) + TCairnBlockHeader::OffsetNextNumber);
  const int32_t third = blobI32(blockAt(second) + TCairnBlockHeader::OffsetNextNumber);
  ASSERT_GT(third, 0);
  // The longer chain must pass before it is damaged, or the cases would prove nothing.
  ASSERT_TRUE(Verify());
  const std::string sound = FileBytes(blobPath);
  const std::string where = " in BLOB file for physical record # 4 (logical record ID of 4)";

  struct TCase {
    const char* Name;
    std::size_t At;
    int32_t Value;
    std::vector<std::string> Expected;
  };
  // The positions are worked out once from the sound file and stay valid, because its bytes are
  // put back after each case. When a link is bad, the walk ends early and the bytes reached no
  // longer agree with the stored length, hence the second line. A wrong signature in the first
  // block gives one line alone.
  const std::vector<TCase> cases = {
      {"third block points back to the second",
       blockAt(third) + TCairnBlockHeader::OffsetNextNumber,
       second,
       {"Recursive intra-block pointer" + where, "BLOB size mismatch" + where}},
      {"second block points past the file",
       blockAt(second) + TCairnBlockHeader::OffsetNextNumber,
       1000000,
       {"Invalid intra-block pointer" + where, "BLOB size mismatch" + where}},
      {"first block of another signature",
       blockAt(first) + TCairnBlockHeader::OffsetSignature,
       -5,
       {"Invalid BLOB offset" + where}},
      {"stored length larger than the chain",
       blockAt(first) + TCairnBlockHeader::OffsetTotalLength,
       payload * 9,
       {"Invalid block size" + where, "BLOB size mismatch" + where}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    patchBlob(c.At, c.Value);
    const std::string damaged = FileBytes(blobPath);
    EXPECT_FALSE(Verify());
    EXPECT_EQ(Findings(), c.Expected);
    EXPECT_EQ(FileBytes(blobPath), damaged);
    // The sound bytes go back so that the next case has a single fault and not two.
    std::ofstream(blobPath, std::ios::binary | std::ios::trunc) << sound;
  }
}

TEST_F(VerifyTableTest, SignatureFixingWritesNothingWhenOnlyVerifying) {
  // The block number of Ann's note. The patch below gives that block a signature other than the
  // one in her record.
  const int32_t first = DataI32(RecordAt(1) + FieldOffset(TMaintenanceTable::FieldNotes) + 1);
  const int32_t blockSize = DataI32(TCairnDataHeader::OffsetBlobBlockSize);
  const std::string blobPath = T.Directory() + "/Clients.blb";
  {
    std::fstream file(blobPath, std::ios::in | std::ios::out | std::ios::binary);
    const int32_t signature = -5;
    file.seekp(static_cast<std::streamoff>(BlobHeaderSize +
                                           static_cast<std::size_t>(first - 1) * blockSize +
                                           TCairnBlockHeader::OffsetSignature));
    file.write(reinterpret_cast<const char*>(&signature), 4);
  }
  const std::string damaged = FileBytes(blobPath);
  auto cursor = T.Closed();
  // The second argument asks for signatures to be fixed and the first forbids writing, and the
  // first must win. The return value is not looked at, only the file.
  cursor->RepairTable(true, true, false, false, false);
  EXPECT_EQ(FileBytes(blobPath), damaged);
  // A repair that fixes signatures gives the block the record's.
  EXPECT_TRUE(cursor->RepairTable(false, true, false, false, false));
  EXPECT_NE(FileBytes(blobPath), damaged);
  EXPECT_TRUE(Verify());
}

// Both ways of running need the table closed and the cursor exclusive. The two refusals have
// different error codes, so a caller can tell which condition was not met.
TEST_F(VerifyTableTest, VerificationAndRepairRefuseAnOpenOrSharedTable) {
  for (const bool verifyOnly : {true, false}) {
    SCOPED_TRACE(verifyOnly ? "verification" : "repair");
    auto open = T.Open();
    try {
      open->RepairTable(verifyOnly, false, false, false, false);
      ADD_FAILURE() << "an open table was taken";
    } catch (const ECairnEngineError& E) {
      EXPECT_EQ(E.ErrorCode(), CAIRN_TABLEOPEN);
    }
    // The table must be closed first, or the second refusal could come from this cursor still
    // holding it.
    open->CloseCursor();

    auto shared = T.Closed();
    shared->SetExclusive(false);
    try {
      shared->RepairTable(verifyOnly, false, false, false, false);
      ADD_FAILURE() << "a shared cursor took the table";
    } catch (const ECairnEngineError& E) {
      EXPECT_EQ(E.ErrorCode(), CAIRN_NEEDEXCLACCESS);
    }
    // Nothing was copied for a repair that never started.
    EXPECT_EQ(T.DataFiles().count("Clients.dbk"), 0u);
  }
}

// Repair: the same damage made in the file bytes is fixed, each finding's line ends in ", error
// fixed", the table verifies sound afterwards, and the files as they were stay beside the table
// under the backup names.
class RepairTableTest : public VerifyTableTest {
 public:
  std::string IndexPath() const { return T.Directory() + "/Clients.idx"; }
  std::string BlobPath() const { return T.Directory() + "/Clients.blb"; }
  // The three files of the table as strings, so that one state can be kept, compared with the
  // backup and put back as a whole.
  struct TTableBytes {
    std::string Data, Index, Blob;
  };
  TTableBytes Bytes() const {
    return {FileBytes(DataPath()), FileBytes(IndexPath()), FileBytes(BlobPath())};
  }
  // Overwrites the files in full, including any part by which a repair made them longer. No cursor
  // may have the table open.
  void Put(const TTableBytes& Files) const {
    std::ofstream(DataPath(), std::ios::binary | std::ios::trunc) << Files.Data;
    std::ofstream(IndexPath(), std::ios::binary | std::ios::trunc) << Files.Index;
    std::ofstream(BlobPath(), std::ios::binary | std::ios::trunc) << Files.Blob;
  }
  // The data, index and BLOB files are kept with the extensions dbk, ibk and bbk. The argument
  // must be the state taken just before the repair, after the damage was done.
  void ExpectBackupOf(const TTableBytes& Files) const {
    EXPECT_EQ(FileBytes(T.Directory() + "/Clients.dbk"), Files.Data);
    EXPECT_EQ(FileBytes(T.Directory() + "/Clients.ibk"), Files.Index);
    EXPECT_EQ(FileBytes(T.Directory() + "/Clients.bbk"), Files.Blob);
  }
};

TEST_F(RepairTableTest, SoundTableKeepsItsRecordsAndLogsOnlyTheFirstAndLastLines) {
  // A repair makes its backup even when it finds nothing to fix, so these bytes are compared
  // below.
  const TTableBytes before = Bytes();
  EXPECT_TRUE(Repair());
  ASSERT_EQ(Log.size(), 2u) << Log[1];
  EXPECT_TRUE(Log[0].starts_with("Repair of table Clients started at ")) << Log[0];
  EXPECT_TRUE(Log[1].starts_with("Repair of table Clients completed at ")) << Log[1];
  EXPECT_NE(std::find(Steps.begin(), Steps.end(), "Repairing headers"), Steps.end());
  EXPECT_NE(std::find(Steps.begin(), Steps.end(), "Repairing record, index, and BLOB data"),
            Steps.end());
  ExpectBackupOf(before);
  auto cursor = T.Open();
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*cursor, 1), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(RepairTableTest, EachFindingIsFixedAndTheTableVerifiesSoundAfterwards) {
  struct TCase {
    const char* Name;
    std::function<void(RepairTableTest&)> Damage;
    std::vector<std::string> Expected;
    // Looks into the repaired table for what the log cannot show. It is left empty where the lines
    // and the following verification are enough.
    std::function<void(RepairTableTest&)> Check;
  };
  // The lines are those of verification with the fixing added, and they are compared word for
  // word. The invalid BLOB offset line is an exception in its spacing: the repair form has none
  // before the bracket. Where the indexes are affected, a line announces the work on them and a
  // second one ends it.
  const std::vector<TCase> cases = {
      {"second record with the first one's RecordID",
       [](RepairTableTest& F) { F.PatchData(F.RecordAt(2) + RecordHeaderOffsets::RecordID, 1); },
       {"Record ID 1 for physical record # 2 is invalid, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes",
        "Invalid indexes fixed"},
       [](RepairTableTest& F) {
         // The next RecordID of the table, which is its last one now.
         EXPECT_EQ(F.DataI32(F.RecordAt(2) + RecordHeaderOffsets::RecordID), 4);
         EXPECT_EQ(F.DataI32(TCairnDataHeader::OffsetLastRecordID), 4);
       }},
      {"stored checksum damaged",
       [](RepairTableTest& F) { F.PatchData(F.RecordAt(2) + RecordHeaderOffsets::RecordHash, 7); },
       {"Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is "
        "most likely corrupted, error fixed"},
       {}},
      {"record count in the header",
       [](RepairTableTest& F) { F.PatchData(TCairnDataHeader::OffsetRecordCount, 5); },
       {"Invalid total record count of 5, error fixed"},
       [](RepairTableTest& F) { EXPECT_EQ(F.DataI32(TCairnDataHeader::OffsetRecordCount), 3); }},
      {"last RecordID below the records'",
       [](RepairTableTest& F) { F.PatchData(TCairnDataHeader::OffsetLastRecordID, 2); },
       {"Invalid next available record ID of 2, error fixed"},
       [](RepairTableTest& F) { EXPECT_EQ(F.DataI32(TCairnDataHeader::OffsetLastRecordID), 3); }},
      {"BLOB block number past the BLOB file",
       [](RepairTableTest& F) {
         // The block number lies one byte behind the field's offset, after the null flag.
         F.PatchData(F.RecordAt(1) + F.FieldOffset(TMaintenanceTable::FieldNotes) + 1, 999999);
       },
       {"Invalid BLOB offset into BLOB file for physical record # 1(logical record ID of 1), "
        "error fixed"},
       [](RepairTableTest& F) {
         auto cursor = F.T.Open();
         std::vector<uint8_t> record(cursor->RecordSize());
         cursor->SetIndexPos(0);
         cursor->SetToBegin();
         ASSERT_EQ(cursor->GetNextRecord(record), 0);
         // There is no chain at that number to save, so the note is emptied and the record itself
         // stays.
         EXPECT_EQ(TMaintenanceTable::BlobTextOf(*cursor, record, TMaintenanceTable::FieldNotes),
                   "");
         // The other records' notes are untouched.
         ASSERT_EQ(cursor->GetNextRecord(record), 0);
         EXPECT_EQ(TMaintenanceTable::BlobTextOf(*cursor, record, TMaintenanceTable::FieldNotes),
                   "second note");
       }},
  };
  const TTableBytes sound = Bytes();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Damage(*this);
    // Taken after the damage, because the backup must hold the table as the repair found it.
    const TTableBytes damaged = Bytes();
    // The result is false although each fault is fixed, as it tells whether there were faults. The
    // verification below shows that they are gone.
    EXPECT_FALSE(Repair());
    EXPECT_EQ(Findings(), c.Expected);
    ExpectBackupOf(damaged);
    if (c.Check) c.Check(*this);
    EXPECT_TRUE(Verify());
    EXPECT_EQ(Findings(), std::vector<std::string>{});
    // Repairs change more than the patched bytes, so all three files are put back for the next
    // case.
    Put(sound);
  }
}

TEST_F(RepairTableTest, ADuplicateOfAUniqueKeyGoesAndStaysInTheBackup) {
  // Record 2 takes record 1's ID: its checksum no longer matches, nor does the primary index.
  PatchData(RecordAt(2) + FieldOffset(TMaintenanceTable::FieldID) + 1, 1);
  EXPECT_FALSE(Repair());
  EXPECT_EQ(Findings(),
            (std::vector<std::string>{
                "Checksum for physical record # 2 (logical record ID of 2) is invalid and the data "
                "is most likely corrupted, error fixed",
                "Indexes do not match record data and are invalid, starting to fix indexes",
                "Error rebuilding index keys for physical record # 2 (logical record ID of 2), "
                "error fixed but physical record deleted",
                "Invalid indexes fixed"}));
  {
    auto cursor = T.Open();
    EXPECT_EQ(cursor->RecordCount(), 2);
    // The earlier record in physical order is the one kept.
    EXPECT_EQ(TMaintenanceTable::IDsInOrder(*cursor, 1), (std::vector<int32_t>{1, 3}));
    // The removed record's note gave its blocks back: a new note takes them.
    const uint32_t blocks = cursor->TableManager()->PhysicalBlocksUsed();
    TMaintenanceTable::Append(*cursor, 4, "Dee", std::string("fourth note"));
    EXPECT_EQ(cursor->TableManager()->PhysicalBlocksUsed(), blocks);
    cursor->CloseCursor();
  }
  EXPECT_TRUE(Verify());
  // The backup still holds the record as it was, in use, and its note.
  const std::string backup = FileBytes(T.Directory() + "/Clients.dbk");
  // The backup must reach past record 2 before its bytes are read by position. The offsets come
  // from the repaired data file, whose layout is the same.
  ASSERT_GT(backup.size(), RecordAt(3));
  // A status of zero marks a record in use, so the backup was made before the duplicate was
  // deleted.
  EXPECT_EQ(backup[RecordAt(2) + RecordHeaderOffsets::Status], 0);
  EXPECT_NE(backup.find("Bob", RecordAt(2)), std::string::npos);
  EXPECT_NE(FileBytes(T.Directory() + "/Clients.bbk").find("second note"), std::string::npos);
}

TEST_F(RepairTableTest, UnreadableTextParametersAreResetAndTheIndexesRebuilt) {
  // The first page of the full-text parameters points past the index file.
  {
    // The block closes the stream, so the patch is on disk before the verification starts.
    std::fstream file(IndexPath(), std::ios::in | std::ios::out | std::ios::binary);
    const int32_t page = 99999;
    // The root pages are an array of 4-byte numbers, and the entry at the full-text position is
    // where the chain of parameter pages begins.
    file.seekp(
        static_cast<std::streamoff>(TCairnIndexHeader::OffsetDataRootPages + 4 * FullTextIndexPos));
    file.write(reinterpret_cast<const char*>(&page), 4);
  }
  EXPECT_FALSE(Verify());
  const std::vector<std::string> verified = Findings();
  // The line is looked for among the findings and not compared as a whole list, since unreadable
  // parameters can lead to other findings too.
  EXPECT_NE(std::find(verified.begin(), verified.end(),
                      "Invalid or corrupt text indexing parameters in index"),
            verified.end());
  EXPECT_FALSE(Repair());
  const std::vector<std::string> repaired = Findings();
  for (const char* line : {"Invalid or corrupt text indexing parameters in index, error fixed",
                           "Indexes do not match record data and are invalid, starting to fix "
                           "indexes",
                           "Invalid indexes fixed"})
    EXPECT_NE(std::find(repaired.begin(), repaired.end(), line), repaired.end()) << line;
  EXPECT_TRUE(Verify());
  auto cursor = T.Open();
  // The lost stop words cannot be read from the damaged index, so the table gets the default list,
  // and the full-text keys are rebuilt with it.
  EXPECT_EQ(cursor->TextStopWords().Count(), DefaultTextIndexStopWordCount);
}

TEST_F(RepairTableTest, ForcedRebuildRebuildsEveryIndexWithoutFindings) {
  EXPECT_TRUE(Repair(true));
  // A forced rebuild in a repair is no finding and logs no line, unlike in a verification, where
  // the index line appears. That it took place can be seen from the step below.
  EXPECT_EQ(Findings(), std::vector<std::string>{});
  EXPECT_NE(std::find(Steps.begin(), Steps.end(), "Rebuilding indexes"), Steps.end());
  EXPECT_TRUE(Verify());
  auto cursor = T.Open();
  TMaintenanceTable::ExpectIndexesSound(*cursor);
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*cursor, 0), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*cursor, 1), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(RepairTableTest, RecoveredDeletedRecordsComeBackWithTheirKeys) {
  {
    auto cursor = T.Open();
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->SetIndexPos(0);
    // From the start of index 0, the second read gives record 2, and the buffer then holds the
    // record to delete.
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(record), 0);
    ASSERT_EQ(cursor->GetNextRecord(record), 0);
    cursor->DeleteRecord(record);
    EXPECT_EQ(TMaintenanceTable::IDsInOrder(*cursor, 0), (std::vector<int32_t>{1, 3}));
    cursor->CloseCursor();
  }
  // The result is false because the header's record count had to be changed from 2 to 3.
  // Verification is not forced to rebuild here, yet the step below shows that the indexes were
  // rebuilt, since a deleted record has no keys left.
  EXPECT_FALSE(Repair(false, true));
  EXPECT_NE(std::find(Steps.begin(), Steps.end(), "Rebuilding indexes"), Steps.end());
  EXPECT_EQ(Findings(),
            std::vector<std::string>{"Record count adjusted to reflect undeleted records"});
  auto open = T.Open();
  EXPECT_EQ(open->RecordCount(), 3);
  // The recovered record is found through an index, so its key was put back along with the record.
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*open, 1), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(RepairTableTest, BrokenBlobChainsAreCutAndKeepWhatTheirBlocksHold) {
  const int32_t blockSize = DataI32(TCairnDataHeader::OffsetBlobBlockSize);
  const int32_t payload = blockSize - static_cast<int32_t>(BlockHeaderSize);
  // Four blocks, the last one half full. The expected remains are cut from this same text.
  const std::string note(payload * 3 + payload / 2, 'n');
  {
    auto cursor = T.Open();
    TMaintenanceTable::Append(*cursor, 4, "Dee", note);
    cursor->CloseCursor();
  }
  // The number of the note's first block, read from the fourth record in the file behind the flag
  // byte.
  const int32_t first = DataI32(RecordAt(4) + FieldOffset(TMaintenanceTable::FieldNotes) + 1);
  auto blockAt = [&](int32_t N) {
    return BlobHeaderSize + static_cast<std::size_t>(N - 1) * static_cast<std::size_t>(blockSize);
  };
  auto blobI32 = [&](std::size_t At) {
    const std::string bytes = FileBytes(BlobPath());
    int32_t value;
    std::memcpy(&value, bytes.data() + At, 4);
    return value;
  };
  auto patchBlob = [&](std::size_t At, int32_t Value) {
    std::fstream file(BlobPath(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(At));
    file.write(reinterpret_cast<const char*>(&Value), 4);
  };
  const int32_t second = blobI32(blockAt(first) + TCairnBlockHeader::OffsetNextNumber);
  const int32_t third = blobI32(blockAt(second) + TCairnBlockHeader::OffsetNextNumber);
  const std::string where =
      " in BLOB file for physical record # 4 (logical record ID of 4), error fixed";
  struct TCase {
    const char* Name;
    std::size_t At;
    int32_t Value;
    std::vector<std::string> Expected;
    std::string Kept;
  };
  // What is kept depends on where the chain breaks. A loop at the third block leaves three full
  // payloads. A stored length that is too large loses nothing, because the four blocks still hold
  // the whole note and the length is brought down to it. A first block with a foreign signature
  // does not belong to the record, so the note ends up empty.
  const std::vector<TCase> cases = {
      {"third block points back to the second",
       blockAt(third) + TCairnBlockHeader::OffsetNextNumber,
       second,
       {"Recursive intra-block pointer" + where, "BLOB size mismatch" + where},
       note.substr(0, static_cast<std::size_t>(payload) * 3)},
      {"stored length larger than the chain",
       blockAt(first) + TCairnBlockHeader::OffsetTotalLength,
       payload * 9,
       {"Invalid block size" + where, "BLOB size mismatch" + where},
       note},
      {"first block of another signature",
       blockAt(first) + TCairnBlockHeader::OffsetSignature,
       -5,
       {"Invalid BLOB offset" + where},
       ""},
  };
  // Taken after the fourth record was added, so putting it back restores that record and its full
  // chain.
  const TTableBytes sound = Bytes();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    patchBlob(c.At, c.Value);
    EXPECT_FALSE(Repair());
    EXPECT_EQ(Findings(), c.Expected);
    EXPECT_TRUE(Verify());
    {
      auto cursor = T.Open();
      std::vector<uint8_t> record(cursor->RecordSize());
      // In physical order the record added last is the last one, so one step back from the end
      // gives the fourth record without using a key.
      cursor->SetIndexPos(PhysicalOrderPos);
      cursor->SetToEnd();
      ASSERT_EQ(cursor->GetPriorRecord(record), 0);
      EXPECT_EQ(TMaintenanceTable::BlobTextOf(*cursor, record, TMaintenanceTable::FieldNotes),
                c.Kept);
      // Closed before the files are overwritten below.
      cursor->CloseCursor();
    }
    Put(sound);
  }
}

}  // namespace
}  // namespace cairn::testing
