// Upgrade of tables written by the older engines: one table of every kind of value, written byte
// by byte in the layout of each old version (0 to 5), comes out as a current table that verifies
// sound, keeps its values, is indexed again and leaves its old files under the upgrade names. A
// current or newer table is left alone, and old files whose values do not hold together are
// refused with 12036 before anything changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/errors.h"
#include "engine/storage/index_file.h"
#include "engine/storage/old_table_formats.h"
#include "engine/storage/text_indexing.h"
#include "engine/support/byte_order.h"
#include "engine/support/conversions.h"
#include "engine/support/utils.h"
#include "tests/engine/cursor/maintenance_test_helpers.h"
#include "tests/engine/storage/old_format_writer.h"

namespace cairn::testing {
namespace {

// The table every version writes: ID INTEGER (unique primary index), Name VARCHAR(20) (the
// "ByName" index), Amount DECIMAL(2), Notes MEMO, Counter AUTOINC, recordid INTEGER.
enum : uint16_t { FID = 1, FName, FAmount, FNotes, FCounter, FRecordID };

// One record in the form the old files store and in the form the upgraded table must give back.
// Both amounts are the same value: 123452 is the digits 12345 with 2 decimal places, so "123.45",
// and -12341 is -1234 with 1 place, so "-123.4". The 7 of the third row is no digits and 7 places,
// which is "0".
struct TOldRow {
  int32_t ID;
  std::string Name;
  // The old BCD form: the digits of the value, then the number of decimal places.
  int64_t OldAmount;
  // The engine's text of the same value. A version 5 table gets its BCD slot from this text, and
  // the values read after an upgrade are compared with it whatever the version was.
  std::string Amount;
  std::string Notes;
  int32_t Counter;
};

// The IDs are out of order on purpose of the checks: records are written as 3, 1, 2, so reading 1,
// 2, 3 later shows that an index was used and not the physical order. The names sort in the same
// order as the IDs. One note is longer than a 256-byte block, one is short, and one is empty and
// becomes a null field.
const std::vector<TOldRow>& Rows() {
  static const std::vector<TOldRow> rows = {
      {3, "Carol", 123452, "123.45", std::string(700, 'c'), 11},
      {1, "Alice", -12341, "-123.4", "short note", 12},
      {2, "Bob", 7, "0", "", 13},
  };
  return rows;
}

// Each test writes old files with Write, runs Upgrade on them and looks at the log, the files and
// the reopened table. The log belongs to the fixture, so its lines can still be read after the
// upgrading cursor is gone or has thrown.
class UpgradeTableTest : public ::testing::Test {
 public:
  // Writes the table in the layout of Version; the reference of the memo and the BCD values in
  // the forms that version stores.
  TOldTableWriter Write(uint8_t Version) {
    // The writer is returned before anything is on disk, so a test can still damage its headers,
    // definitions or pages and then call WriteTable.
    TOldTableWriter writer(Version);
    writer.Header.BlobBlockSize = 256;
    writer.Header.LastRecordID = static_cast<int32_t>(Rows().size());
    writer.Header.Description = "Old clients";
    // The field layout of the version: AUTOINC without its null flag, 5-byte BLOB slots before
    // version 4, 9-byte BCD slots before version 5.
    const std::vector<TCairnFieldDefinition> current = CurrentFields();
    std::vector<uint16_t> offsets;
    // Offsets count from the start of the record, so the first field begins right after the old
    // record header. Each later field starts where the one before it ends.
    uint16_t at = OldRecordHeaderSize;
    for (const TCairnFieldDefinition& field : current) {
      offsets.push_back(at);
      // By default a slot is one null flag byte followed by the data. The three lines below
      // replace this size where the version differs.
      std::size_t size = field.DataSize + 1u;
      // Five bytes are the flag and a 4-byte block reference. From version 4 on the slot also
      // holds a 4-byte signature, which the default size already covers.
      if (field.DataType == dtBlob && Version < 4) size = 5;
      // Nine bytes are the flag and one 64-bit integer holding digits and decimal places together.
      if (field.DataType == dtDecimal && Version < 5) size = 9;
      // This comes last because the counter has no flag in any old version. Its data starts
      // directly at the field's offset, which is why its value is stored below without the flag
      // helper.
      if (field.SubType == subAutoInc) size = field.DataSize;
      at = static_cast<uint16_t>(at + size);
    }
    // The record is three bytes longer than its last field needs. Those bytes stay zero in each
    // record.
    writer.Header.RecordLength = static_cast<uint16_t>(at + 3);
    writer.Header.BlobFieldCount = 1;
    for (std::size_t i = 0; i < current.size(); ++i) {
      TCairnOldFieldDefinition field;
      field.FieldNum = current[i].FieldNum;
      field.FieldName = current[i].FieldName;
      field.DataType = current[i].DataType;
      field.SubType = current[i].SubType;
      field.Length = static_cast<uint8_t>(current[i].Length);
      field.Decimals = current[i].DataType == dtDecimal ? 2 : 0;
      field.BcdDecimals = field.Decimals;
      field.Offset = offsets[i];
      writer.AddField(field);
    }
    // Index definitions are built from the current field layout and not from the old offsets,
    // since the key sizes are those of the current engine's definitions.
    std::vector<TCairnFieldDefinition> layout = current;
    LayOutFields(layout);
    // The count covers secondary indexes alone, so one index here goes with two definitions: the
    // primary one at position 0 and "ByName" at position 1.
    writer.Index.IndexCount = 1;
    writer.Index.Definitions.resize(2);
    writer.Index.Definitions[0] = OldIndex("", MakeIndex("", layout, {FID}, true));
    writer.Index.Definitions[1] = OldIndex("ByName", MakeIndex("ByName", layout, {FName}, false));

    for (std::size_t r = 0; r < Rows().size(); ++r) {
      const TOldRow& row = Rows()[r];
      std::vector<uint8_t> record(writer.Header.RecordLength, 0);
      // The record's number in write order, counted from one. The highest one, 3, agrees with
      // LastRecordID in the header.
      PutI32LE(record, 5, static_cast<int32_t>(r) + 1);
      // Marks a field as having a value and returns the bytes after its flag. Field numbers count
      // from one and the offsets from zero, hence the subtraction. The span reaches to the end of
      // the record and not of the field, so the caller must keep to the slot's size. Calling it
      // for an empty value would already make the field non-null.
      auto flagged = [&](uint16_t Field) -> std::span<uint8_t> {
        record[offsets[Field - 1u]] = 1;
        return std::span<uint8_t>(record).subspan(offsets[Field - 1u] + 1u);
      };
      PutI32LE(flagged(FID), 0, row.ID);
      std::span<uint8_t> name = flagged(FName);
      std::copy(row.Name.begin(), row.Name.end(), name.begin());
      std::span<uint8_t> amount = flagged(FAmount);
      // The cast keeps the bit pattern, so -12341 is stored as a two's complement 64-bit number
      // and reads back negative.
      if (Version < 5) {
        PutU64LE(amount, 0, static_cast<uint64_t>(row.OldAmount));
      } else {
        // Version 5 already has the current BCD form, built here with two decimal places from the
        // engine's text.
        TCairnBcd bcd;
        CurrencyToBcdValue(2, bcd, EngineTextToCurrency(row.Amount));
        bcd.WriteTo(amount.first<BcdRecordSize>());
      }
      // An empty note leaves the flag at zero, so the field is null and the table has no BLOB for
      // that record.
      if (!row.Notes.empty()) {
        // From version 4 on the record carries the chain's signature; before, the upgrade gives
        // it one from the record's place.
        const int32_t signature = Version < 4 ? 0 : 40 + static_cast<int32_t>(r);
        std::span<uint8_t> notes = flagged(FNotes);
        // The chain is added first because the record needs the reference AddBlob returns. The
        // same signature goes to the chain and into the record, as the two must agree.
        PutI32LE(notes, 0, writer.AddBlob(row.Notes, signature));
        if (Version >= 4) PutI32LE(notes, 4, signature);
      }
      PutI32LE(record, offsets[FCounter - 1u], row.Counter);
      // The values 101 to 103 follow the ID and differ from the record numbers, so a user field of
      // this name cannot be mistaken for the engine's own RecordID.
      PutI32LE(flagged(FRecordID), 0, 100 + row.ID);
      writer.AddRecord(record);
    }
    // Kept above the signatures 40 and 41 already handed out.
    writer.Header.LastBlobSignature = 50;
    return writer;
  }

  // The order must follow the field numbers of the enum, because Write finds a field's offset at
  // its number less one. The name "recordid" is reserved in the current engine, so the upgrade has
  // to rename it.
  static std::vector<TCairnFieldDefinition> CurrentFields() {
    return {MakeField(FID, "ID", dtInteger),
            MakeField(FName, "Name", dtString, 20),
            MakeField(FAmount, "Amount", dtDecimal),
            MakeField(FNotes, "Notes", dtBlob, 0, subMemo),
            MakeField(FCounter, "Counter", dtInteger, 0, subAutoInc),
            MakeField(FRecordID, "recordid", dtInteger)};
  }
  // Puts a current index definition into the old structure. The key size and the flags are taken
  // over as they are, while the key fields are cut to the number an old definition has room for.
  static TCairnOldIndexDefinition OldIndex(std::string_view Name,
                                           const TCairnIndexDefinition& Current) {
    TCairnOldIndexDefinition index;
    index.IndexName = std::string(Name);
    index.KeySize = Current.KeySize;
    index.Unique = Current.KeyUnique;
    index.KeyFieldCount = Current.KeyFieldCount;
    std::copy_n(Current.KeyFields.begin(), OldIndexKeyFields, index.KeyFields.begin());
    return index;
  }

  // Runs one upgrade and returns its cursor, so a caller can go on using it. The log is emptied
  // first and so holds the lines of the latest call alone. The handler refers to the fixture, so
  // the cursor must not outlive the test.
  std::unique_ptr<TCairnCursor> Upgrade() {
    Log.clear();
    auto cursor = T.Closed("Old");
    cursor->SetOnLog([this](std::string_view Line) { Log.emplace_back(Line); });
    cursor->UpgradeTable(false, true);
    return cursor;
  }
  // Compares whole lines. The first and last lines of a run end in a time and have to be checked
  // by their beginning instead.
  bool Logged(const std::string& Line) const {
    return std::find(Log.begin(), Log.end(), Line) != Log.end();
  }
  // Expects the upgrade to throw the bad signature error and to leave no trace: the same set of
  // file names, the same bytes in the data file and no private files. The state is taken before
  // the call, so the damaged files must already be in place.
  void ExpectRefused(const std::string& Why) {
    SCOPED_TRACE(Why);
    const std::set<std::string> before = T.DataFiles();
    const std::string data = FileBytes(T.Directory() + "/Old.dat");
    try {
      Upgrade();
      // Records the failure without leaving the function, so the comparisons of the files below
      // are still made.
      ADD_FAILURE() << "the upgrade went on";
    } catch (const ECairnEngineError& E) {
      EXPECT_EQ(E.ErrorCode(), CAIRN_BADSIGNATURE);
    }
    EXPECT_EQ(T.DataFiles(), before);
    EXPECT_EQ(FileBytes(T.Directory() + "/Old.dat"), data);
    EXPECT_TRUE(T.PrivateFiles().empty());
  }

  TMaintenanceTable T;
  std::vector<std::string> Log;
};

TEST_F(UpgradeTableTest, EveryOldVersionBecomesASoundCurrentTable) {
  // The directory is emptied for each version, since files kept from the round before would spoil
  // the exact comparison of file names.
  for (uint8_t version = 0; version <= LastOldTableVersion; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    for (const std::string& file : T.DataFiles())
      std::filesystem::remove(T.Directory() + "/" + file);
    // Kept after writing because the expected log line takes its number of BLOB blocks from the
    // writer.
    const TOldTableWriter writer = Write(version);
    writer.WriteTable(T.Directory(), "Old");
    const std::string oldData = FileBytes(T.Directory() + "/Old.dat");
    {
      // The upgraded cursor verifies the table itself. Had it kept its log handler, the
      // verification would add lines to Log, and the last line would no longer be the one that
      // ends the upgrade. The block ends the cursor's life before another one takes the table.
      auto upgraded = Upgrade();
      // A completed upgrade lets the cursor's handlers go.
      const std::size_t lines = Log.size();
      EXPECT_TRUE(upgraded->RepairTable(true, false, false, true, false));
      EXPECT_EQ(Log.size(), lines);
    }

    // Front and back must not be called on an empty log, so the test stops here if there are fewer
    // lines than a start and an end.
    ASSERT_GE(Log.size(), 2u);
    EXPECT_TRUE(Log.front().starts_with("Upgrade of table Old to version 4.00 started at "));
    EXPECT_TRUE(Log.back().starts_with("Upgrade of table Old to version 4.00 completed at "));
    for (const std::string& line :
         {std::string("Field name 'recordid' is a reserved field name and has been changed to "
                      "'_recordid'"),
          std::string("Field definitions of Old upgraded to latest table version 4.00"),
          std::string("3 records of Old upgraded to latest table version 4.00"),
          std::string("Index definitions of Old upgraded to latest table version 4.00"),
          std::string("BLOB header of Old upgraded to latest table version 4.00"),
          std::to_string(writer.Blocks.size()) +
              " BLOB blocks of Old upgraded to latest table version 4.00"})
      EXPECT_TRUE(Logged(line)) << line;
    // The old files are kept under the upgrade names, nothing else is left anywhere.
    std::set<std::string> files = T.DataFiles();
    // The lock file is no part of the table, and erasing it does nothing when it is absent. What
    // remains must be the three current files and the three old ones.
    files.erase("cairn.lck");
    EXPECT_EQ(files, (std::set<std::string>{"Old.bup", "Old.blb", "Old.dat", "Old.dup", "Old.idx",
                                            "Old.iup"}));
    EXPECT_EQ(FileBytes(T.Directory() + "/Old.dup"), oldData);
    EXPECT_TRUE(T.PrivateFiles().empty());

    // Sound as it stands: every chain carries its record's signature, every key is there.
    auto verifier = T.Closed("Old");
    std::vector<std::string> findings;
    verifier->SetOnLog([&](std::string_view Line) { findings.emplace_back(Line); });
    EXPECT_TRUE(verifier->RepairTable(true, false, false, true, false));
    // A sound table logs its start and its end alone. With more lines, the one at position 1 is
    // the first finding, and it is shown as the reason for the failure.
    EXPECT_EQ(findings.size(), 2u) << (findings.size() > 1 ? findings[1] : "");

    auto cursor = T.Open(true, "Old");
    EXPECT_EQ(cursor->RecordCount(), 3);
    EXPECT_EQ(cursor->GetFieldDefinitionByPos(FRecordID)->FieldName, "_recordid");
    EXPECT_EQ(cursor->GetFieldDefinitionByPos(FAmount)->DataSize, BcdRecordSize);
    // Position 0 is the primary index on ID and position 1 is "ByName". Both give 1, 2, 3 although
    // the records were written as 3, 1, 2.
    EXPECT_EQ(TMaintenanceTable::IDsInOrder(*cursor, 0), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(TMaintenanceTable::IDsInOrder(*cursor, 1), (std::vector<int32_t>{1, 2, 3}));
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->SetIndexPos(0);
    cursor->SetToBegin();
    for (int32_t id = 1; id <= 3; ++id) {
      ASSERT_EQ(cursor->GetNextRecord(record), 0);
      // The search cannot run off the end, because each ID from 1 to 3 occurs in the rows.
      const TOldRow& row =
          *std::find_if(Rows().begin(), Rows().end(), [&](const TOldRow& R) { return R.ID == id; });
      EXPECT_EQ(TMaintenanceTable::TextOf(*cursor, record, FName), row.Name);
      EXPECT_EQ(TMaintenanceTable::BlobTextOf(*cursor, record, FNotes), row.Notes);
      EXPECT_EQ(TMaintenanceTable::IntOf(*cursor, record, FCounter), row.Counter);
      EXPECT_EQ(TMaintenanceTable::IntOf(*cursor, record, FRecordID), 100 + row.ID);
      std::array<uint8_t, BcdRecordSize> amount{};
      // Starts as true, so a call that left the flag untouched would fail the check below.
      bool blank = true;
      cursor->GetField(FAmount, record, amount, blank);
      ASSERT_FALSE(blank);
      EXPECT_EQ(CurrencyToEngineText(BcdValueToCurrency(TCairnBcd::ReadFrom(amount))), row.Amount);
    }
    // Signatures given from the record's place before version 4: record P's only BLOB gets P.
    const std::string data = FileBytes(T.Directory() + "/Old.dat");
    // Within the record, the flag takes one byte and the block number four, and then comes the
    // signature.
    const std::size_t notesAt = cursor->GetFieldDefinitionByPos(FNotes)->Offset + 1u + 4u;
    // Records start after the header and the six field definitions. The first one is still
    // Carol's, since the expected values below are those of the first row written.
    const std::size_t recordsAt = DataHeaderSize + 6 * FieldDefinitionSize;
    const int32_t firstSignature = GetI32LE(
        std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), recordsAt + notesAt);
    // Carol's record is at place 1, which becomes the signature before version 4. Later versions
    // keep the 40 written with the chain.
    EXPECT_EQ(firstSignature, version < 4 ? 1 : 40);
    cursor->CloseCursor();
  }
}

TEST_F(UpgradeTableTest, ACurrentTableIsLeftAloneAndANewerOneRefused) {
  T.Create("Old");
  const std::string current = FileBytes(T.Directory() + "/Old.dat");
  // A table that is already current is no error: the call returns normally, and its single log
  // line shows that the upgrade did not even report a start.
  Upgrade();
  EXPECT_EQ(Log, std::vector<std::string>{
                     "Old is already at the highest table version of 4.00, upgrade aborted"});
  EXPECT_EQ(FileBytes(T.Directory() + "/Old.dat"), current);

  std::string newer = current;
  newer[TCairnDataHeader::OffsetVersionNum] = 7;
  // The stream is a temporary, so the file is flushed and closed before the upgrade opens it.
  std::ofstream(T.Directory() + "/Old.dat", std::ios::binary | std::ios::trunc) << newer;
  try {
    Upgrade();
    FAIL() << "a newer table was taken as upgraded";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), CAIRN_BADSIGNATURE);
  }
  // The log can be checked although the call threw, because the handler wrote into the fixture.
  EXPECT_EQ(Log, std::vector<std::string>{"Old is already at a higher table version then the "
                                          "current engine version, upgrade aborted"});
  EXPECT_EQ(FileBytes(T.Directory() + "/Old.dat"), newer);
}

TEST_F(UpgradeTableTest, OldValuesThatDoNotHoldTogetherAreRefusedBeforeAnythingChanges) {
  struct TCase {
    const char* Name;
    // Changes the writer before the files are made, so the damage lands in the data or index file.
    // An empty function means that the case does nothing at this stage.
    std::function<void(TOldTableWriter&)> Damage;
    // Applied to the BLOB file as written.
    std::function<void(const TOldTableWriter&, std::vector<uint8_t>&)> DamageBlob;
  };
  // Each case breaks one agreement between values that are readable by themselves. In the first,
  // the second field is placed at the record length, which is the first byte after the record. In
  // the key field case, number 9 is asked for in a table of six fields.
  const std::vector<TCase> cases = {
      {"a field past the record",
       [](TOldTableWriter& W) { PutU16LE(W.FieldDefinitions[1], 90, W.Header.RecordLength); },
       {}},
      {"more records than the file holds",
       [](TOldTableWriter& W) { W.Header.NextEndingRecord = 90; },
       {}},
      {"more secondary indexes than slots",
       [](TOldTableWriter& W) { W.Index.IndexCount = 40; },
       {}},
      {"a key of more fields than an old index has",
       [](TOldTableWriter& W) { W.Index.Definitions[1].KeyFieldCount = 17; },
       {}},
      {"a key field that is no field",
       [](TOldTableWriter& W) { W.Index.Definitions[1].KeyFields[0] = 9; },
       {}},
      {"no fields", [](TOldTableWriter& W) { W.Header.FieldCount = 0; }, {}},
      {"BLOB blocks past the file",
       {},
       [](const TOldTableWriter& W, std::vector<uint8_t>& Blob) {
         // The reference is to a block two past the last one written, put into the form of the
         // writer's version.
         PutI32LE(Blob, OldBlobOffsetNextEndingBlock,
                  W.BlobReference(static_cast<int32_t>(W.Blocks.size()) + 2));
       }},
  };
  for (const TCase& c : cases) {
    for (const std::string& file : T.DataFiles())
      std::filesystem::remove(T.Directory() + "/" + file);
    // A fresh writer for each case, so the damage of one does not carry into the next.
    TOldTableWriter writer = Write(4);
    if (c.Damage) c.Damage(writer);
    writer.WriteTable(T.Directory(), "Old");
    // The damaged bytes replace the BLOB file that WriteTable has just made, while the data and
    // index files stay as written.
    if (c.DamageBlob) {
      std::vector<uint8_t> blob = writer.BlobFile();
      c.DamageBlob(writer, blob);
      TOldTableWriter::WriteFile(T.Directory() + "/Old.blb", blob);
    }
    ExpectRefused(c.Name);
  }
}

TEST_F(UpgradeTableTest, AnEncryptedTableNeedsItsPasswordAndStaysEncrypted) {
  TOldTableWriter writer = Write(4);
  writer.Header.Encrypted = true;
  writer.Header.Password = "letmein";
  writer.WriteTable(T.Directory(), "Old");
  // A session that does not know the password, and has nobody to ask, changes nothing.
  try {
    Upgrade();
    FAIL() << "upgraded without the password";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), CAIRN_NOTSUFFTABLERIGHTS);
  }
  // The refused upgrade must leave the encrypted file as the writer made it. The writer's bytes
  // are turned into a string so that the two can be compared.
  EXPECT_EQ(FileBytes(T.Directory() + "/Old.dat"), [&] {
    const std::vector<uint8_t> bytes = writer.DataFile();
    return std::string(bytes.begin(), bytes.end());
  }());

  T.Db.Session().AddPassword("letmein");
  Upgrade();
  const std::string data = FileBytes(T.Directory() + "/Old.dat");
  // Neither a name nor a run of the long note may be readable in the new files. Forty letters are
  // far fewer than a block holds, so an unencrypted note would show such a run.
  EXPECT_EQ(data.find("Carol"), std::string::npos);
  EXPECT_EQ(FileBytes(T.Directory() + "/Old.blb").find(std::string(40, 'c')), std::string::npos);
  EXPECT_EQ(data[TCairnDataHeader::OffsetEncrypted], 1);
  auto cursor = T.Open(true, "Old");
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*cursor, 1), (std::vector<int32_t>{1, 2, 3}));
  std::vector<uint8_t> record(cursor->RecordSize());
  cursor->SetIndexPos(0);
  // The last key of the primary index is ID 3, so one step back from the end gives Carol, the
  // record with the long note.
  cursor->SetToEnd();
  ASSERT_EQ(cursor->GetPriorRecord(record), 0);
  EXPECT_EQ(TMaintenanceTable::TextOf(*cursor, record, FName), "Carol");
  EXPECT_EQ(TMaintenanceTable::BlobTextOf(*cursor, record, FNotes), std::string(700, 'c'));
}

TEST_F(UpgradeTableTest, TheLastOldVersionKeepsItsFullTextFieldsAndParameters) {
  // Parameter pages as a current table writes them, placed in an old index file out of order.
  {
    // A current table is made just to get real parameter pages. The 600 words have 6490 characters
    // (10 of 9, 90 of 10 and 500 of 11), more than one 4096-byte page. The block ends the cursor
    // before the index file is read.
    TCairnCursor maker(T.Db.Database());
    maker.SetTableName("Source");
    maker.SetExclusive(true);
    std::vector<TCairnFieldDefinition> fields = {MakeField(1, "ID", dtInteger)};
    TCairnIndexDefinitions indexes{};
    TCairnNewTextIndexParams params;
    params.StopWords.emplace();
    for (int i = 0; i < 600; ++i) params.StopWords->push_back("stopword" + std::to_string(i));
    params.SpaceChars = TCairnTextIndexing::GetDefaultTextIndexSpaceChars();
    params.IncludeChars = TCairnTextIndexing::GetDefaultTextIndexIncludeChars();
    maker.CreateTable(TCairnTableOptions{}, params, false, fields, 0, indexes, false);
  }
  const std::string source = FileBytes(T.Directory() + "/Source.idx");
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(source.data()), source.size());
  std::vector<std::vector<uint8_t>> chain;
  // Starts at the root page of the full-text slot and follows the right links until a zero. Pages
  // count from one, so page 1 lies directly after the file header. The step reads the link from
  // the copy just added, so the list is never empty at that point.
  for (int32_t page =
           GetI32LE(bytes, TCairnIndexHeader::OffsetDataRootPages + 4 * FullTextIndexPos);
       page != 0; page = GetI32LE(chain.back(), OldIndexPageOffsetRightPage)) {
    const std::size_t at = IndexFileHeaderSize + static_cast<std::size_t>(page - 1) * 4096;
    chain.emplace_back(bytes.begin() + at, bytes.begin() + at + 4096);
  }
  // With a single page there would be no links to follow and no order to change.
  ASSERT_GE(chain.size(), 2u);

  TOldTableWriter writer = Write(5);
  writer.Index.TextKeyFieldCount = 1;
  writer.Index.TextKeyFields[0] = FName;
  // The chain from old page 2 on, the last one at old page 1.
  writer.IndexPages.resize(chain.size());
  // For three pages the order becomes 2, 3, 1: the first goes to page 2 with a link to 3, the
  // second to page 3 with a link to 1, and the last to page 1 with a link of 0. For two pages it
  // is 2, then 1. Reading the pages by their position in the file would give the wrong sequence.
  for (std::size_t n = 0; n < chain.size(); ++n) {
    const int32_t oldPage = n + 1 < chain.size() ? static_cast<int32_t>(n) + 2 : 1;
    const int32_t next = n + 2 < chain.size() ? oldPage + 1 : (n + 1 < chain.size() ? 1 : 0);
    PutI32LE(chain[n], OldIndexPageOffsetRightPage, next);
    writer.IndexPages[static_cast<std::size_t>(oldPage - 1)] = chain[n];
  }
  writer.Index.FirstTextPage = 2;
  writer.WriteTable(T.Directory(), "Old");
  Upgrade();

  auto cursor = T.Open(true, "Old");
  EXPECT_EQ(cursor->TextStopWords().Count(), 600);
  bool found = false;
  // The word is searched at each position, so the test does not depend on the order in which the
  // list keeps its words.
  for (int32_t i = 0; i < cursor->TextStopWords().Count(); ++i)
    found = found || cursor->TextStopWords()[i] == "stopword599";
  EXPECT_TRUE(found);
  EXPECT_TRUE(cursor->IsTextIndexField(FName));
  EXPECT_FALSE(cursor->IsTextIndexField(FNotes));
}

// The last decimal digit is the number of places and the rest is the value, scaled to four places
// in the result. So 123452 is 123.45 and gives 1234500. With 1234567896 the value is 123.456789,
// which is rounded to 123.4568 and gives 1234568. The sign applies to the digits, so -50001 is
// -500.0.
TEST(OldBcdValues, TheLastDigitGivesTheDecimalPlaces) {
  struct TCase {
    int64_t Stored;
    int64_t Scaled;
  };
  for (const TCase& c : {TCase{123452, 1234500}, TCase{-50001, -5000000}, TCase{7, 0},
                         TCase{1234567896, 1234568}, TCase{10, 10000}, TCase{0, 0}}) {
    TCurrency value;
    ASSERT_TRUE(OldBcdToCurrency(c.Stored, value)) << c.Stored;
    EXPECT_EQ(value.Value, c.Scaled) << c.Stored;
  }
  TCurrency value;
  // 9.2e17 with no decimals is beyond the currency's range.
  EXPECT_FALSE(OldBcdToCurrency(9223372036854775800, value));
}

TEST(OldDefaultValues, KeywordsAndLocalTextsBecomeEngineTexts) {
  struct TCase {
    const char* Text;
    uint8_t DataType;
    const char* Expected;
  };
  // Keywords are matched without regard to case, and the word decides and not the type: "DATE" on
  // a timestamp still gives CURRENT_DATE. On a string field the same word is plain text and stays.
  // Dates come in month first and leave as year, month, day. Numbers lose their trailing zeros,
  // and a text that cannot be converted is passed on unchanged.
  for (const TCase& c :
       {TCase{"date", dtDate, "CURRENT_DATE"}, TCase{"TIME", dtTime, "CURRENT_TIME"},
        TCase{"Now", dtTimestamp, "CURRENT_TIMESTAMP"}, TCase{"DATE", dtTimestamp, "CURRENT_DATE"},
        TCase{"12/31/1999", dtDate, "1999-12-31"}, TCase{"1.50", dtFloat, "1.5"},
        TCase{"2.50", dtDecimal, "2.5"}, TCase{"not a date", dtDate, "not a date"},
        TCase{"DATE", dtString, "DATE"}, TCase{"", dtDate, ""}}) {
    EXPECT_EQ(TCairnCursor::ConvertOldDefaultValue(c.Text, c.DataType), c.Expected)
        << c.Text << " " << int(c.DataType);
  }
}

}  // namespace
}  // namespace cairn::testing
