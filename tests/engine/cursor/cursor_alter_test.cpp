// Restructuring a table: which changes rewrite the records, which only rebuild indexes and which
// only store definitions; the values that cannot be carried over and the records the new
// structure refuses; backups and the in-memory database.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "tests/engine/cursor/maintenance_test_helpers.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::FileBytes;
using testing::FilesIn;
using testing::TDataLossLog;
using testing::TMaintenanceTable;

// Gives the table's files without the lock file, so that the expected sets need not say whether it
// exists. Erasing a name that is not in the set does nothing.
std::set<std::string> TableFilesIn(const std::string& Directory) {
  std::set<std::string> names = FilesIn(Directory);
  names.erase("cairn.lck");
  return names;
}

// The fixture holds one table and a set of definitions read from it. A test edits Fields, Indexes,
// Count and Options and then calls Alter, so whatever it leaves untouched goes in as the table
// already has it.
class AlterTableTest : public ::testing::Test {
 protected:
  AlterTableTest() {
    T.Create();
    auto c = T.Open();
    // The three records are chosen for the later tests: a memo of 600 characters is longer than
    // the 512 a string field gets, record 3 has no memo, and no name reads as a number.
    TMaintenanceTable::Append(*c, 1, "Ann", std::string(600, 'm'));
    TMaintenanceTable::Append(*c, 2, "Bob", "short");
    TMaintenanceTable::Append(*c, 3, "abc");
    c->CloseCursor();
    Reload();
  }

  // The table's current definitions, as a caller starts a restructure from them.
  void Reload() {
    // Edits made by a test but not yet passed to Alter are lost here, because all four members are
    // replaced by what the table holds now.
    auto c = T.Open();
    Fields.clear();
    for (int32_t i = 1; i <= c->FieldCount(); ++i) Fields.push_back(*c->GetFieldDefinitionByPos(i));
    Indexes = {};
    Count = c->IndexCount();
    // The bound is inclusive because IndexCount leaves out the primary index at position 0: with
    // Count 1, positions 0 and 1 are copied. The full text index has a fixed position of its own
    // and is copied separately.
    for (int32_t p = 0; p <= Count; ++p)
      Indexes[static_cast<size_t>(p)] = *c->GetIndexDefinition(p);
    Indexes[FullTextIndexPos] = *c->GetIndexDefinition(FullTextIndexPos);
    // Only the two block sizes are taken from the table. The description goes back to its default,
    // so a test that wants one in the options must set it after the reload.
    Options = {};
    Options.IndexPageSize = c->IndexPageSize();
    Options.BlobBlockSize = c->BlobBlockSize();
    Options.LastAutoIncID = -1;
  }

  // Runs the restructure with the fixture's current definitions. A test passes its own cursor when
  // it needs a data loss handler on it or wants it in a state that is refused; otherwise a fresh
  // closed cursor is used.
  void Alter(bool SuppressBackups = false, TCairnCursor* Cursor = nullptr) {
    auto own = T.Closed();
    TCairnCursor& c = Cursor != nullptr ? *Cursor : *own;
    c.AlterTable(Options, {}, SuppressBackups, false, false, Fields, Count, Indexes);
  }

  // Joins the parts without a separator, so Directory() has to end in one.
  std::string File(std::string_view Name) const { return T.Directory() + std::string(Name); }

  TMaintenanceTable T;
  std::vector<TCairnFieldDefinition> Fields;
  TCairnIndexDefinitions Indexes{};
  // The number of indexes besides the primary one at position 0 and the full text index.
  // Definitions at positions above it may stay in Indexes; AlterTable goes by the count.
  int32_t Count = 0;
  TCairnTableOptions Options;
};

// Backups are not suppressed here, so the plain set of three files also shows that a change of
// definitions alone leaves no backup behind.
TEST_F(AlterTableTest, ANameOrDescriptionChangeRewritesNothing) {
  const std::string data = FileBytes(File("Clients.dat"));
  const std::string blob = FileBytes(File("Clients.blb"));
  Fields[1].FieldName = "FullName";
  Fields[1].Description = "the name";
  Indexes[1].IndexName = "ByFullName";
  Options.Description = "Our clients";
  Alter();
  EXPECT_EQ(TableFilesIn(T.Directory()),
            (std::set<std::string>{"Clients.blb", "Clients.dat", "Clients.idx"}));
  // The records and the BLOB file are as they were; only the header and definitions changed.
  const std::string after = FileBytes(File("Clients.dat"));
  // The records start after a header of 512 bytes and one block of 768 bytes for each of the three
  // fields: 512 + 2304 = 2816.
  const size_t records = 512 + 3 * 768;
  EXPECT_TRUE(after.substr(records) == data.substr(records));
  EXPECT_TRUE(FileBytes(File("Clients.blb")) == blob);
  auto c = T.Open();
  EXPECT_EQ(c->GetFieldDefinitionByPos(2)->FieldName, "FullName");
  EXPECT_EQ(c->GetFieldDefinitionByPos(2)->Description, "the name");
  EXPECT_EQ(c->GetIndexDefinition(1)->IndexName, "ByFullName");
  EXPECT_EQ(c->Description(), "Our clients");
  // Index 1 orders by name with capitals first: "Ann", "Bob", "abc". An order that ignored case
  // would put "abc" first and give 3, 1, 2.
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 1), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(AlterTableTest, AnIndexOnlyChangeRebuildsTheIndexesInPlace) {
  const std::string data = FileBytes(File("Clients.dat"));
  // Position 2 is the next free one after ByName at position 1. The definition takes effect only
  // together with the higher Count.
  Indexes[2].IndexName = "Desc";
  Indexes[2].KeyFields[0] = TMaintenanceTable::FieldID;
  Indexes[2].KeyDescendingFields[0] = true;
  Indexes[2].KeyUnique = true;
  Count = 2;
  Alter();
  // The records were not rewritten: the data file is the same but for its header stamp.
  EXPECT_TRUE(FileBytes(File("Clients.dat")).substr(512) == data.substr(512));
  // The index as it was is kept beside the table.
  EXPECT_EQ(TableFilesIn(T.Directory()),
            (std::set<std::string>{"Clients.blb", "Clients.dat", "Clients.ibk", "Clients.idx"}));
  auto c = T.Open();
  EXPECT_EQ(c->IndexCount(), 2);
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 2), (std::vector<int32_t>{3, 2, 1}));
  TMaintenanceTable::ExpectIndexesSound(*c);
  c->CloseCursor();
  // Fewer indexes: the surplus goes, with backups suppressed nothing is kept.
  std::filesystem::remove(File("Clients.ibk"));
  // The index backup of the first change was removed just before, so the file set at the end tells
  // whether the second change made a new one.
  Reload();
  // Only Count changes; the definitions at positions 1 and 2 are still in the array but no longer
  // counted.
  Count = 0;
  Alter(true);
  c = T.Open();
  EXPECT_EQ(c->IndexCount(), 0);
  TMaintenanceTable::ExpectIndexesSound(*c);
  EXPECT_EQ(TableFilesIn(T.Directory()),
            (std::set<std::string>{"Clients.blb", "Clients.dat", "Clients.idx"}));
}

TEST_F(AlterTableTest, ADroppedFieldIsReportedForEveryRecordAndCanAbandonTheChange) {
  // Removes Notes, the third field. The full text index is moved to field 2 so that it does not
  // refer to a field that is gone.
  Fields.erase(Fields.begin() + 2);
  Indexes[FullTextIndexPos].KeyFields = {};
  Indexes[FullTextIndexPos].KeyFields[0] = 2;
  TDataLossLog log;
  auto c = T.Closed();
  c->SetOnDataLost(log.Handler());
  Alter(false, c.get());
  // One report per record, including record 3, which has no memo to lose.
  ASSERT_EQ(log.Reports.size(), 3u);
  for (const auto& report : log.Reports) {
    EXPECT_EQ(report.Cause, dlFieldDeletion);
    EXPECT_EQ(report.Context, "Notes");
  }
  auto check = T.Open();
  EXPECT_EQ(check->FieldCount(), 2);
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*check, 0), (std::vector<int32_t>{1, 2, 3}));
  check->CloseCursor();
  // The old files are the backups.
  EXPECT_EQ(TableFilesIn(T.Directory()).count("Clients.bbk"), 1u);

  // Abandoned at the first report: the table stays exactly as it was.
  TMaintenanceTable fresh;
  // A second table with the same structure, in its own directory, so the definitions prepared
  // above, without Notes, fit it too.
  fresh.Create();
  auto maker = fresh.Open();
  TMaintenanceTable::Append(*maker, 9, "Zed", "kept");
  maker->CloseCursor();
  const std::string data = FileBytes(fresh.Directory() + "Clients.dat");
  TDataLossLog stop;
  stop.StopAt = 1;
  auto abandoned = fresh.Closed();
  abandoned->SetOnDataLost(stop.Handler());
  abandoned->AlterTable(Options, {}, false, false, false, Fields, Count, Indexes);
  EXPECT_EQ(stop.Reports.size(), 1u);
  EXPECT_TRUE(FileBytes(fresh.Directory() + "Clients.dat") == data);
  EXPECT_EQ(TableFilesIn(fresh.Directory()),
            (std::set<std::string>{"Clients.blb", "Clients.dat", "Clients.idx"}));
  // The working copies have to be gone as well, not just the table left alone.
  EXPECT_TRUE(TableFilesIn(fresh.Private.Path()).empty());
}

TEST_F(AlterTableTest, ConversionsKeepWhatFitsAndReportWhatCannotConvert) {
  // Name becomes an INTEGER ("abc" is no number), Notes a 512-character string.
  Fields[1] = testing::MakeField(2, "Name", dtInteger);
  Fields[2] = testing::MakeField(3, "Notes", dtString, 512);
  // ByName now has ID as its key, while the full text index covers Notes, which is a string field
  // from here on.
  Indexes[1].KeyFields[0] = 1;
  Indexes[FullTextIndexPos].KeyFields = {};
  Indexes[FullTextIndexPos].KeyFields[0] = 3;
  TDataLossLog log;
  auto c = T.Closed();
  c->SetOnDataLost(log.Handler());
  Alter(false, c.get());
  // "Ann", "Bob" and "abc" are no numbers.
  ASSERT_EQ(log.Reports.size(), 3u);
  for (const auto& report : log.Reports) {
    EXPECT_EQ(report.Cause, dlFieldConversion);
    EXPECT_EQ(report.Context, "Name");
  }
  auto check = T.Open();
  std::vector<uint8_t> record(check->RecordSize());
  check->SetToBegin();
  ASSERT_EQ(check->GetNextRecord(record), 0);
  // The memo of 600 characters is cut to the 512 the field holds. The cut is not reported: the
  // three reports above are all about Name.
  EXPECT_EQ(TMaintenanceTable::TextOf(*check, record, 3), std::string(512, 'm'));
  ASSERT_EQ(check->GetNextRecord(record), 0);
  EXPECT_EQ(TMaintenanceTable::TextOf(*check, record, 3), "short");
}

TEST_F(AlterTableTest, NarrowedStringsAreCutAndNewFieldsKeepRecordIDs) {
  // Two characters.
  Fields[1] = testing::MakeField(2, "Name", dtString, 2);
  // The number 7 is deliberately out of sequence: the field is fourth in the list and must come
  // back as number 4.
  Fields.push_back(testing::MakeField(7, "Seq", dtInteger, 0, subAutoInc));
  Alter(true);
  auto c = T.Open();
  ASSERT_EQ(c->FieldCount(), 4);
  // The fields are numbered by position again, the new one included.
  EXPECT_EQ(c->GetFieldDefinitionByPos(4)->FieldNum, 4);
  std::vector<uint8_t> record(c->RecordSize());
  c->SetIndexPos(0);
  c->SetToBegin();
  std::vector<std::pair<std::string, int32_t>> values;
  std::vector<int32_t> ids;
  while (c->GetNextRecord(record) == 0) {
    values.emplace_back(TMaintenanceTable::TextOf(*c, record, 2),
                        TMaintenanceTable::IntOf(*c, record, 4));
    ids.push_back(TCairnCursor::GetRecordID(record));
  }
  // Names are cut to two characters, "Ann" to "An", and the new auto-increment field is filled for
  // existing records, counting from 1.
  EXPECT_EQ(values,
            (std::vector<std::pair<std::string, int32_t>>{{"An", 1}, {"Bo", 2}, {"ab", 3}}));
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
  TMaintenanceTable::ExpectIndexesSound(*c);
}

// The table ends up with the larger of its own value and the one offered: 10 and 20 against 50
// leave 50, while 70 replaces it. Each Reload resets the option, so every round sets its own.
TEST_F(AlterTableTest, ALowerLastAutoIncrementValueKeepsTheCurrentOne) {
  {
    auto c = T.Open();
    c->SetLastAutoIncID(50);
  }
  Options.LastAutoIncID = 10;
  Options.Description = "changed";
  Alter();
  EXPECT_EQ(T.Closed()->LastAutoIncID(), 50);
  Reload();
  Fields[1].Length = 30;
  Options.LastAutoIncID = 20;
  Alter();
  EXPECT_EQ(T.Closed()->LastAutoIncID(), 50);
  Reload();
  Options.LastAutoIncID = 70;
  Alter();
  EXPECT_EQ(T.Closed()->LastAutoIncID(), 70);
}

TEST_F(AlterTableTest, AUniqueIndexOverDuplicatesNeedsSomebodyToAsk) {
  {
    auto c = T.Open();
    // Records 1 and 4 now share the name "Ann", which the index allows as long as it is not
    // unique.
    TMaintenanceTable::Append(*c, 4, "Ann");
  }
  Reload();
  // The copies are taken after the fourth record is in, so they show the state a failed change
  // must leave.
  const std::string data = FileBytes(File("Clients.dat"));
  const std::string index = FileBytes(File("Clients.idx"));
  Indexes[1].KeyUnique = true;
  // Nobody to ask: the change fails with the refusal and the table is as it was.
  EXPECT_EQ(CodeOf([&] { Alter(); }), CAIRN_KEYVIOL);
  EXPECT_TRUE(FileBytes(File("Clients.dat")) == data);
  EXPECT_TRUE(FileBytes(File("Clients.idx")) == index);
  EXPECT_EQ(TableFilesIn(T.Directory()),
            (std::set<std::string>{"Clients.blb", "Clients.dat", "Clients.idx"}));
  // The index backup and the copies of the data were made in the work database and are gone.
  EXPECT_TRUE(TableFilesIn(T.Private.Path()).empty());
  // Asked and let go on: the later duplicate goes.
  TDataLossLog log;
  auto c = T.Closed();
  c->SetOnDataLost(log.Handler());
  Alter(true, c.get());
  ASSERT_EQ(log.Reports.size(), 1u);
  EXPECT_EQ(log.Reports[0].Cause, dlKeyViolation);
  EXPECT_EQ(log.Reports[0].Context, "ByName");
  auto check = T.Open();
  // Record 1 keeps the name and record 4 is dropped.
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*check, 0), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(check->GetIndexDefinition(1)->KeyUnique);
  TMaintenanceTable::ExpectIndexesSound(*check);
}

TEST_F(AlterTableTest, ARewriteRefusingARecordFailsUnlessAHandlerLetsItGo) {
  // A required field that one record leaves empty.
  Fields[2].Required = true;
  // Record 3 has no memo and so fails the new rule. Without a handler the whole change is refused
  // and no backup files remain.
  EXPECT_EQ(CodeOf([&] { Alter(); }), CAIRN_REQDERR);
  EXPECT_EQ(TableFilesIn(T.Directory()),
            (std::set<std::string>{"Clients.blb", "Clients.dat", "Clients.idx"}));
  TDataLossLog log;
  auto c = T.Closed();
  c->SetOnDataLost(log.Handler());
  Alter(true, c.get());
  ASSERT_EQ(log.Reports.size(), 1u);
  EXPECT_EQ(log.Reports[0].Cause, dlValidityCheckFail);
  EXPECT_EQ(log.Reports[0].Context, "Notes");
  // The handler lets record 3 go, and the two records with memos stay.
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*T.Open(), 0), (std::vector<int32_t>{1, 2}));
}

TEST_F(AlterTableTest, TheInMemoryDatabaseKeepsNoBackups) {
  TCairnDatabaseManager* memory = T.Db.Session().OpenDatabase("Memory", "");
  TCairnEngineManager& engine = T.Db.Engine();
  TMaintenanceTable::CreateOneRecordTable(*memory, "Mem");
  {
    // The cursor goes before its database does.
    TCairnCursor c(*memory);
    c.SetTableName("Mem");
    c.SetExclusive(true);
    std::vector<TCairnFieldDefinition> fields = {testing::MakeField(1, "ID", dtInteger),
                                                 testing::MakeField(2, "Extra", dtString, 10)};
    TCairnIndexDefinitions indexes{};
    // ByExtra is defined from the start, but the first AlterTable call passes a count of 0. The
    // second passes the same fields with a count of 1, so only the indexes differ.
    indexes[1].IndexName = "ByExtra";
    indexes[1].KeyFields[0] = 2;
    c.AlterTable(TCairnTableOptions{}, {}, false, false, false, fields, 0, indexes);
    for (const char* extension : {".dbk", ".ibk", ".bbk"})
      EXPECT_FALSE(engine.FileExists(memory->TableFileName("Mem", extension), true, false))
          << extension;
    // The index-only path keeps none either.
    c.AlterTable(TCairnTableOptions{}, {}, false, false, false, fields, 1, indexes);
    EXPECT_FALSE(engine.FileExists(memory->TableFileName("Mem", ".ibk"), true, false));
    c.OpenCursor();
    EXPECT_EQ(c.FieldCount(), 2);
    EXPECT_EQ(c.IndexCount(), 1);
    // The one record, with ID 5, has come through both changes.
    EXPECT_EQ(TMaintenanceTable::IDsInOrder(c, 0), std::vector<int32_t>{5});
    c.CloseCursor();
  }
  T.Db.Session().CloseDatabase(memory);
}

TEST_F(AlterTableTest, WhatTheDefinitionComparisonsCount) {
  const TCairnFieldDefinition base = Fields[1];
  // One row of the table below: an edit applied to a copy of the base field, and whether the
  // comparison must count it as a change.
  struct TCase {
    const char* What;
    std::function<void(TCairnFieldDefinition&)> Change;
    bool Changed;
  };
  const TCase cases[] = {
      {"name", [](TCairnFieldDefinition& F) { F.FieldName = "Other"; }, false},
      {"description", [](TCairnFieldDefinition& F) { F.Description = "x"; }, false},
      {"default in another case", [](TCairnFieldDefinition& F) { F.Default = ""; }, false},
      {"size", [](TCairnFieldDefinition& F) { F.DataSize = 30; }, true},
      {"required", [](TCairnFieldDefinition& F) { F.Required = true; }, true},
      {"character case", [](TCairnFieldDefinition& F) { F.CharCase = fcUpperCase; }, true},
      {"minimum", [](TCairnFieldDefinition& F) { F.Minimum = "B"; }, true},
  };
  for (const TCase& test : cases) {
    // Each case starts from a new copy, so edits do not add up from one case to the next.
    TCairnFieldDefinition changed = base;
    test.Change(changed);
    EXPECT_EQ(TCairnCursor::FieldDefinitionChanged(base, changed), test.Changed) << test.What;
  }
  TCairnFieldDefinition counter = testing::MakeField(1, "ID", dtInteger);
  TCairnFieldDefinition autoInc = counter;
  autoInc.SubType = subAutoInc;
  // The comparison depends on direction, old definition first: making a field auto-increment
  // counts as a change, taking that away does not.
  EXPECT_TRUE(TCairnCursor::FieldDefinitionChanged(counter, autoInc));
  EXPECT_FALSE(TCairnCursor::FieldDefinitionChanged(autoInc, counter));

  auto c = T.Open();
  TCairnIndexDefinition renamed = Indexes[1];
  renamed.IndexName = "Other";
  EXPECT_FALSE(c->IndexDefinitionChanged(Indexes[1], renamed, Fields));
  TCairnIndexDefinition descending = Indexes[1];
  descending.KeyDescendingFields[0] = true;
  EXPECT_TRUE(c->IndexDefinitionChanged(Indexes[1], descending, Fields));
  TCairnIndexDefinition unknown = Indexes[1];
  // The table has three fields, so number 44 matches none. The comparison raises an error instead
  // of returning an answer.
  unknown.KeyFields[0] = 44;
  EXPECT_EQ(CodeOf([&] { c->IndexDefinitionChanged(Indexes[1], unknown, Fields); }),
            CAIRN_OUTOFRANGE);
}

TEST_F(AlterTableTest, AlterRefusesOpenAndSharedCursorsBeforeAnyChange) {
  auto open = T.Open();
  // The definitions are still as loaded, so this refusal and the next come from the state of the
  // cursor alone.
  EXPECT_EQ(CodeOf([&] { Alter(false, open.get()); }), CAIRN_TABLEOPEN);
  open->CloseCursor();
  auto shared = T.Closed();
  shared->SetExclusive(false);
  EXPECT_EQ(CodeOf([&] { Alter(false, shared.get()); }), CAIRN_NEEDEXCLACCESS);
  // This comes last because the name stays in Fields and would affect any later Alter. The cursor
  // is closed and exclusive this time, so it is the field name that is refused.
  Fields[0].FieldName = "RecordID";
  EXPECT_EQ(CodeOf([&] { Alter(); }), CAIRN_INVALIDFIELDNAME);
}

}  // namespace
}  // namespace cairn
