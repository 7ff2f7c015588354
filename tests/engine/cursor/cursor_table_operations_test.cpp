// Whole-table operations through the cursor: delete, rename, empty, copy and optimize, with the
// work database, the backup files and the swap that puts a rebuilt table in place.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/database_rights.h"
#include "tests/engine/cursor/maintenance_test_helpers.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::FileBytes;
using testing::FilesIn;
using testing::TCursorTempDirectory;
using testing::TMaintenanceTable;

// The files of a directory but its lock file.
std::set<std::string> OperationsTableFilesIn(const std::string& Directory) {
  std::set<std::string> names = FilesIn(Directory);
  // Erasing a name that is not in the set does nothing, so a directory without a lock file gives
  // the same kind of result.
  names.erase("cairn.lck");
  return names;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own, still empty
// Clients table. Tests that need rows call Fill first, and those that need other tables make them
// beside Clients in the same directory.
class TableOperationsTest : public ::testing::Test {
 protected:
  TableOperationsTest() { T.Create(); }

  // (1,"Cy") (2,"Ann") (3,"Bob"), each with a note.
  void Fill() {
    // The cursor lives only as long as this method. The tests open the table exclusively
    // afterwards, which would fail if this cursor still held it.
    auto c = T.Open();
    TMaintenanceTable::Append(*c, 1, "Cy", "first note");
    TMaintenanceTable::Append(*c, 2, "Ann", "second note");
    TMaintenanceTable::Append(*c, 3, "Bob", std::string(1500, 'b'));
  }

  // The name is appended as it is, so this relies on the directory ending with a separator.
  std::string File(std::string_view Name) const { return T.Directory() + std::string(Name); }

  TMaintenanceTable T;
};

// ---- Delete and rename

TEST_F(TableOperationsTest, DeletingTakesAllThreeFilesOfAClosedTableOnly) {
  Fill();
  auto open = T.Open();
  // Two refusals for two situations: the cursor that has the table open itself gets
  // CAIRN_TABLEOPEN, while a second, closed cursor gets CAIRN_OSEACCES because the first one still
  // holds the table. Once the first is closed, the second can delete without ever having opened
  // the table.
  EXPECT_EQ(CodeOf([&] { open->DeleteTable(); }), CAIRN_TABLEOPEN);
  auto other = T.Closed();
  EXPECT_EQ(CodeOf([&] { other->DeleteTable(); }), CAIRN_OSEACCES);
  open->CloseCursor();
  other->DeleteTable();
  EXPECT_TRUE(OperationsTableFilesIn(T.Directory()).empty());
  // The same cursor can be asked again. With the files gone the answer is CAIRN_OSENOENT, not a
  // silent success.
  EXPECT_EQ(CodeOf([&] { other->DeleteTable(); }), CAIRN_OSENOENT);
}

TEST_F(TableOperationsTest, DeletingOrRenamingAFileThatIsNoTableGives12036) {
  for (const uint8_t version : {uint8_t{7}, uint8_t{255}}) {
    std::string bytes = FileBytes(File("Clients.dat"));
    // The bytes come from a real table and only byte 8 is replaced, so the refusal can come from
    // nothing else in the header.
    bytes[8] = static_cast<char>(version);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the cursor looks at it. The second round truncates the file and writes it anew.
    std::ofstream(File("Broken.dat"), std::ios::binary) << bytes;
    auto c = T.Closed("Broken");
    EXPECT_EQ(CodeOf([&] { c->DeleteTable(); }), CAIRN_BADSIGNATURE) << int(version);
    EXPECT_EQ(CodeOf([&] { c->RenameTable("Other"); }), CAIRN_BADSIGNATURE) << int(version);
    // Both refusals must come before anything is touched: the file has to be there still under its
    // old name.
    EXPECT_TRUE(std::filesystem::exists(File("Broken.dat")));
  }
  // A foreign signature.
  std::string bytes = FileBytes(File("Clients.dat"));
  // An exclusive or with a value other than zero changes the byte whatever it was, so the test
  // does not depend on the signature's content.
  bytes[12] ^= 0x55;
  std::ofstream(File("Foreign.dat"), std::ios::binary) << bytes;
  EXPECT_EQ(CodeOf([&] { T.Closed("Foreign")->DeleteTable(); }), CAIRN_BADSIGNATURE);
}

TEST_F(TableOperationsTest, AnEncryptedTableIsDeletedOnlyWithItsPassword) {
  T.CreateEncrypted("Locked", "secret");
  // The session forgets its passwords, so the delete cannot succeed on one left over from creating
  // the table.
  T.Db.Session().DeleteAllPasswords();
  auto c = T.Closed("Locked");
  // No password handler is set at this point, so there is nobody to ask and the call fails at once
  // for lack of rights.
  EXPECT_EQ(CodeOf([&] { c->DeleteTable(); }), CAIRN_NOTSUFFTABLERIGHTS);
  int asked = 0;
  // The handler runs inside DeleteTable. The first call returns true without adding a password, so
  // the engine tries, fails and asks again. The second call adds the right one and the delete goes
  // through, which leaves the counter at 2.
  T.Db.Session().SetOnPassword([&](TCairnSessionManager& Session) {
    ++asked;
    if (asked == 1) return true;  // a wrong answer first: asked again
    Session.AddPassword("secret");
    return true;
  });
  c->DeleteTable();
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(std::filesystem::exists(File("Locked.dat")));
}

TEST_F(TableOperationsTest, RenamingUsesOnlyTheNamePartAndNeverReplacesATable) {
  Fill();
  auto c = T.Closed();
  // The directory part and the extension are dropped: "../elsewhere/Moved.dat" becomes "Moved",
  // and all three files stay in the table's own directory.
  c->RenameTable("../elsewhere/Moved.dat");
  EXPECT_EQ(OperationsTableFilesIn(T.Directory()),
            (std::set<std::string>{"Moved.blb", "Moved.dat", "Moved.idx"}));
  // The rename has freed the name Clients, so a new table can take it. It serves as the occupied
  // target for the next rename.
  T.Create();
  auto moved = T.Closed("Moved");
  EXPECT_EQ(CodeOf([&] { moved->RenameTable("Clients"); }), CAIRN_OSEACCES);
  // Two tables of three files each. Fewer would mean that the refused rename had replaced or moved
  // something.
  EXPECT_EQ(OperationsTableFilesIn(T.Directory()).size(), 6u);
  auto check = T.Open(true, "Moved");
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*check, 0), (std::vector<int32_t>{1, 2, 3}));
}

// ---- Empty

TEST_F(TableOperationsTest, EmptyingKeepsTheStructureAndTheFullTextParameters) {
  Fill();
  auto c = T.Open();
  TStringList words;
  words.Add("ZEBRA");
  // Only the stop words change, the two character sets are passed back as they were. Saving them
  // gives the table parameters that differ from those it was created with, so the test can tell
  // keeping from resetting.
  c->SetTextIndexParams(&words, c->TextSpaceChars(), c->TextIncludeChars());
  c->SaveTextIndexParams();
  c->EmptyTable();
  EXPECT_EQ(c->RecordCount(), 0);
  EXPECT_EQ(c->PhysicalRecordsUsed(), 0);
  EXPECT_EQ(c->IndexCount(), 1);
  EXPECT_EQ(c->GetBlobSpaceUsed(), 0);
  // A new row after emptying shows that the record space and the indexes can still be used.
  // Reading through index 1 must find just this row and none of the old names.
  TMaintenanceTable::Append(*c, 7, "New", "note");
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 1), std::vector<int32_t>{7});
  c->CloseCursor();
  // The table is closed and opened again so that the stop words must come from the table's files
  // and not from the state of the first cursor.
  auto again = T.Open();
  EXPECT_EQ(again->TextStopWords().Count(), 1);
  EXPECT_EQ(again->TextStopWords()[0], "ZEBRA");
  TMaintenanceTable::ExpectIndexesSound(*again);
  // The exclusive cursor has to go first, otherwise the shared open below would fail before
  // EmptyTable is reached.
  again->CloseCursor();

  auto shared = T.Open(false);
  EXPECT_EQ(CodeOf([&] { shared->EmptyTable(); }), CAIRN_NEEDEXCLACCESS);
}

// ---- Copy

TEST_F(TableOperationsTest, CopiesWithAndWithoutIndexesAndData) {
  Fill();
  auto source = T.Open();
  // An empty database name means the source's own database. The first flag decides on the indexes
  // and the last one, true when left out, on the records: Bare gets rows without indexes, Empty
  // gets indexes without rows.
  source->CopyTable("", "Full", true, false);
  source->CopyTable("", "Bare", false, false);
  source->CopyTable("", "Empty", true, false, false);

  auto full = T.Open(true, "Full");
  // The count leaves out the primary index, which is reached at position 0. ByName is therefore
  // the only index counted and has position 1.
  EXPECT_EQ(full->IndexCount(), 1);
  EXPECT_EQ(full->GetIndexDefinition(1)->IndexName, "ByName");
  // By name the rows are Ann (2), Bob (3) and Cy (1), so a copied index that was left in ID order
  // would show up here.
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*full, 1), (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(full->LastRecordID(), source->LastRecordID());
  std::vector<uint8_t> record(full->RecordSize());
  full->SetIndexPos(0);
  full->SetToBegin();
  ASSERT_EQ(full->GetNextRecord(record), 0);
  EXPECT_EQ(TMaintenanceTable::BlobTextOf(*full, record, 3), "first note");
  // The record keeps the ID it had in the source. Together with the equal LastRecordID above, this
  // shows that the copy does not number its records anew.
  EXPECT_EQ(TCairnCursor::GetRecordID(record), 1);
  TMaintenanceTable::ExpectIndexesSound(*full);

  auto bare = T.Open(true, "Bare");
  EXPECT_EQ(bare->IndexCount(), 0);
  // Without the source's indexes the copy falls back to an automatic primary index.
  EXPECT_TRUE(bare->AutoPrimaryIndex());
  EXPECT_EQ(bare->RecordCount(), 3);

  auto empty = T.Open(true, "Empty");
  EXPECT_EQ(empty->RecordCount(), 0);
  EXPECT_EQ(empty->IndexCount(), 1);
}

TEST_F(TableOperationsTest, ACopyReplacesAnExistingTableAndGoesWhereTheNameSays) {
  Fill();
  // A target of another structure is replaced.
  std::vector<TCairnFieldDefinition> fields = {testing::MakeField(1, "Other", dtDate)};
  TCairnIndexDefinitions indexes{};
  T.Closed("Target")->CreateTable(TCairnTableOptions{}, {}, false, fields, 0, indexes, false);
  auto source = T.Open();
  source->CopyTable("", "Target", true, false);
  auto target = T.Open(true, "Target");
  EXPECT_EQ(target->FieldCount(), 3);
  EXPECT_EQ(target->RecordCount(), 3);
  target->CloseCursor();

  TCursorTempDirectory elsewhere;
  // The database argument may also be a directory. Here it is a path with a backslash at its end,
  // although Path already ends with a slash.
  source->CopyTable(elsewhere.Path() + "\\", "Away", true, false);
  EXPECT_EQ(OperationsTableFilesIn(elsewhere.Path()),
            (std::set<std::string>{"Away.blb", "Away.dat", "Away.idx"}));

  // A database name between backslashes is looked up by name. The copy stays in memory after the
  // call has ended, so the database opened on the next line finds it.
  source->CopyTable("\\Memory\\", "InMemory", true, false);
  TCairnDatabaseManager* memory = T.Db.Session().OpenDatabase("Memory", "");
  {
    // The cursor goes before its database does.
    TCairnCursor inMemory(*memory);
    inMemory.SetTableName("InMemory");
    inMemory.SetExclusive(true);
    inMemory.OpenCursor();
    EXPECT_EQ(inMemory.RecordCount(), 3);
    inMemory.CloseCursor();
  }
  T.Db.Session().CloseDatabase(memory);
}

TEST_F(TableOperationsTest, ACopyOfAResultSetDropsHiddenColumnsAndStoresCalculatedOnes) {
  Fill();
  auto source = T.Open();
  std::vector<TCairnFieldDefinition> mapping;
  for (int32_t i = 1; i <= 3; ++i) mapping.push_back(*source->GetFieldDefinitionByPos(i));
  // Entry 2 is the note column. After the insert below, the mapping reads ID, Name, Twice and the
  // hidden note, and the copy should take the first three.
  mapping[2].Hidden = true;
  TCairnFieldDefinition twice = testing::MakeField(4, "Twice", dtInteger);
  twice.ExpressionField = true;
  TCairnExprTree expression = testing::FieldExpression("ID * 2", mapping);
  // The definition takes a bare pointer out of the tree's owner. The owner stays in scope to the
  // end of the test and so outlives the CopyTable call that evaluates the expression.
  twice.ExpressionTokens = expression.get();
  // Hidden helper columns follow the visible ones.
  mapping.insert(mapping.begin() + 2, twice);
  source->SetFieldMapping(mapping);
  source->CopyTable("", "Result", false, false);

  auto result = T.Open(true, "Result");
  ASSERT_EQ(result->FieldCount(), 3);
  // The source has three columns as well, so the count alone proves nothing. The name shows that
  // Twice came in and the note dropped out.
  EXPECT_EQ(result->GetFieldDefinitionByPos(3)->FieldName, "Twice");
  EXPECT_FALSE(result->GetFieldDefinitionByPos(3)->ExpressionField);
  std::vector<int32_t> doubled;
  std::vector<uint8_t> record(result->RecordSize());
  // Physical order shows the rows as the copy wrote them, and for IDs 1, 2 and 3 the stored column
  // holds 2, 4 and 6.
  result->SetIndexPos(PhysicalOrderPos);
  result->SetToBegin();
  while (result->GetNextRecord(record) == 0)
    doubled.push_back(TMaintenanceTable::IntOf(*result, record, 3));
  EXPECT_EQ(doubled, (std::vector<int32_t>{2, 4, 6}));
  // The hash is the copy's own: a verify of the record finds it sound.
  result->SetToBegin();
  ASSERT_EQ(result->GetNextRecord(record), 0);
  EXPECT_EQ(result->CalcRecordHash(record), TCairnCursor::GetRecordHash(record));
}

TEST_F(TableOperationsTest, OnAServerTheCopyNeedsTheCreateRightOnTheTargetDatabase) {
  Fill();
  T.Db.Engine().SetIsServer(true);
  TCursorTempDirectory other;
  std::vector<uint8_t> checked;
  // Only the name Sales is mapped to a directory. Other names leave Path as it came in.
  T.Db.Session().SetOnGetPath([&](std::string_view Name, std::string& Path) {
    if (Name == "Sales") Path = other.Path();
  });
  T.Db.Session().SetOnGetRights(
      [](std::string_view, int32_t& Rights) { Rights = RightBit(drRead); });
  // The handler notes each right it is asked for before it decides, so a refused request is in the
  // list too.
  T.Db.Session().SetOnCheckRights([&](TCairnDatabaseManager& Database, uint8_t Right) {
    checked.push_back(Right);
    if ((Database.FServerRights & RightBit(Right)) == 0) throw Exception("no right");
  });
  auto source = T.Open();
  EXPECT_THROW(source->CopyTable("\\Sales\\", "Copy", true, false), Exception);
  // The list is compared as a whole: the copy asks once, for drCreate alone. The empty directory
  // checked next shows that the refusal comes before a file is made.
  EXPECT_EQ(checked, std::vector<uint8_t>{drCreate});
  EXPECT_TRUE(OperationsTableFilesIn(other.Path()).empty());
  T.Db.Session().SetOnGetRights(
      [](std::string_view, int32_t& Rights) { Rights = AllDatabaseRights; });
  // The wider rights take effect on the second copy, so they are fetched for it again. The
  // database name is given without backslashes this time and is found all the same.
  source->CopyTable("Sales", "Copy", true, false);
  EXPECT_EQ(OperationsTableFilesIn(other.Path()).count("Copy.dat"), 1u);
  T.Db.Engine().SetIsServer(false);
}

// ---- Optimize

TEST_F(TableOperationsTest, OptimizingAnEmptyTableGivesAnEmptyTableOfTheSameStructure) {
  auto c = T.Closed();
  // OptimizeTable returns the number of records written, here 0. An empty index name is accepted,
  // and the second argument suppresses the backup files.
  EXPECT_EQ(c->OptimizeTable("", true, false), 0);
  auto again = T.Open();
  EXPECT_EQ(again->FieldCount(), 3);
  EXPECT_EQ(again->IndexCount(), 1);
  EXPECT_EQ(again->GetIndexDefinition(1)->IndexName, "ByName");
}

TEST_F(TableOperationsTest, OptimizingWritesTheRecordsInIndexOrderAndKeepsBackupsUnlessSuppressed) {
  Fill();
  T.Db.Session().SetProgress(5);
  std::vector<uint16_t> progress;
  auto c = T.Closed();
  c->SetOnProgress([&](uint16_t Percent) { progress.push_back(Percent); });
  // The bytes are read before the run, because afterwards this content should exist only as
  // Clients.dbk.
  const std::string oldData = FileBytes(File("Clients.dat"));
  EXPECT_EQ(c->OptimizeTable("ByName", false, false), 3);
  // Percentages are cut, not rounded: one of three records gives 33, two give 66 and three give
  // 100.
  EXPECT_EQ(progress, (std::vector<uint16_t>{33, 66, 100}));
  EXPECT_FALSE(c->IsOpen());
  EXPECT_EQ(OperationsTableFilesIn(T.Directory()),
            (std::set<std::string>{"Clients.bbk", "Clients.blb", "Clients.dat", "Clients.dbk",
                                   "Clients.ibk", "Clients.idx"}));
  // The comparison sits inside EXPECT_TRUE so that a failure does not print two binary files.
  EXPECT_TRUE(FileBytes(File("Clients.dbk")) == oldData);
  // Nothing is left in the private directory, where the table was rebuilt.
  EXPECT_TRUE(OperationsTableFilesIn(T.Private.Path()).empty());

  auto check = T.Open();
  // In physical order the rows now follow ByName, Ann (2), Bob (3), Cy (1), while the primary
  // index still has to deliver 1, 2, 3.
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*check, PhysicalOrderPos),
            (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*check, 0), (std::vector<int32_t>{1, 2, 3}));
  std::vector<uint8_t> record(check->RecordSize());
  check->SetToBegin();
  // The buffer first receives ID 1. The two reads further down step over ID 2 to ID 3, whose note
  // is the long one.
  ASSERT_EQ(check->GetNextRecord(record), 0);
  EXPECT_EQ(TMaintenanceTable::BlobTextOf(*check, record, 3), "first note");
  ASSERT_EQ(check->GetNextRecord(record), 0);
  ASSERT_EQ(check->GetNextRecord(record), 0);
  EXPECT_EQ(TMaintenanceTable::BlobTextOf(*check, record, 3), std::string(1500, 'b'));
  TMaintenanceTable::ExpectIndexesSound(*check);
  // The rebuilt table must accept new rows. This one also makes the next runs return 4 and gives
  // the data file a content different from the first backup.
  TMaintenanceTable::Append(*check, 4, "Dee");
  check->CloseCursor();

  // A second run keeps only its own backup; a suppressed one leaves the earlier backup alone.
  const std::string secondData = FileBytes(File("Clients.dat"));
  EXPECT_EQ(c->OptimizeTable("", false, false), 4);
  EXPECT_TRUE(FileBytes(File("Clients.dbk")) == secondData);
  const std::string thirdData = FileBytes(File("Clients.dat"));
  EXPECT_EQ(c->OptimizeTable("", true, false), 4);
  EXPECT_TRUE(FileBytes(File("Clients.dbk")) == secondData);
  // The suppressed run leaves no backup to show for itself, so the changed bytes are the evidence
  // that the table was rewritten.
  EXPECT_FALSE(FileBytes(File("Clients.dat")) == thirdData);
}

TEST_F(TableOperationsTest, MoreBlobValuesThanACursorCanHoldOpenAreCopiedOneRecordAtATime) {
  {
    auto c = T.Open();
    // Each of the 300 rows has a note of its own. The buffer count must be 0 before and after the
    // copy, so neither appending nor copying may leave a BLOB open on the cursor.
    for (int32_t id = 1; id <= 300; ++id)
      TMaintenanceTable::Append(*c, id, "n", "note " + std::to_string(id));
    EXPECT_EQ(c->BlobBufferCount(), 0);
    c->CopyTable("", "Copy", true, false);
    EXPECT_EQ(c->BlobBufferCount(), 0);
  }
  // The block above has ended the exclusive cursor, which the optimize needs because it must have
  // the table to itself.
  EXPECT_EQ(T.Closed()->OptimizeTable("", true, false), 300);
  auto copy = T.Open(true, "Copy");
  EXPECT_EQ(copy->RecordCount(), 300);
  std::vector<uint8_t> record(copy->RecordSize());
  copy->SetIndexPos(0);
  // The last record is the one to look at: its note was copied after 299 others.
  copy->SetToEnd();
  ASSERT_EQ(copy->GetPriorRecord(record), 0);
  EXPECT_EQ(TMaintenanceTable::BlobTextOf(*copy, record, 3), "note 300");
}

TEST_F(TableOperationsTest, WithSuppressedBackupsNoBackupIsMade) {
  Fill();
  EXPECT_EQ(T.Closed()->OptimizeTable("", true, false), 3);
  EXPECT_EQ(OperationsTableFilesIn(T.Directory()),
            (std::set<std::string>{"Clients.blb", "Clients.dat", "Clients.idx"}));
}

TEST_F(TableOperationsTest, WithTemporaryTablesInTheDatabaseTheRebuildStaysInItsDirectory) {
  Fill();
  T.Db.Engine().SetTempTablesInDatabase(true);
  std::set<std::string> seen;
  auto c = T.Closed();
  // The files are there only during the rebuild, so the directory is listed from inside the
  // progress handler and the names of all calls are collected.
  c->SetOnProgress([&](uint16_t) {
    for (const std::string& name : OperationsTableFilesIn(T.Directory())) seen.insert(name);
  });
  EXPECT_EQ(c->OptimizeTable("", true, false), 3);
  T.Db.Engine().SetTempTablesInDatabase(false);
  // The rebuilt table's files were beside the table while it was written.
  EXPECT_GT(seen.size(), 3u);
  EXPECT_EQ(OperationsTableFilesIn(T.Directory()),
            (std::set<std::string>{"Clients.blb", "Clients.dat", "Clients.idx"}));
}

TEST_F(TableOperationsTest, AFailedOptimizeLeavesTheTableAsItWasAndNoRebuiltFiles) {
  Fill();
  const std::string data = FileBytes(File("Clients.dat"));
  const std::string index = FileBytes(File("Clients.idx"));
  auto c = T.Closed();
  c->SetOnProgress([](uint16_t Percent) {
    // Progress up to 50 percent passes, the first higher value throws. The exception leaves
    // through OptimizeTable, so the run is cut off while the old files are still in place.
    if (Percent > 50) throw Exception("stopped");
  });
  EXPECT_THROW(c->OptimizeTable("", false, false), Exception);
  EXPECT_FALSE(c->IsOpen());
  EXPECT_TRUE(FileBytes(File("Clients.dat")) == data);
  EXPECT_TRUE(FileBytes(File("Clients.idx")) == index);
  // Backups were not suppressed in this call. Their absence shows that the failure came before the
  // old files were renamed.
  EXPECT_EQ(OperationsTableFilesIn(T.Directory()),
            (std::set<std::string>{"Clients.blb", "Clients.dat", "Clients.idx"}));
  EXPECT_TRUE(OperationsTableFilesIn(T.Private.Path()).empty());
}

TEST_F(TableOperationsTest, AnOptimizeInMemoryKeepsInMemoryBackupsUnlessSuppressed) {
  TCairnDatabaseManager* memory = T.Db.Session().OpenDatabase("Memory", "");
  TMaintenanceTable::CreateOneRecordTable(*memory, "Mem");
  {
    // The cursor goes before its database does.
    TCairnCursor c(*memory);
    c.SetTableName("Mem");
    c.SetExclusive(true);
    TCairnEngineManager& engine = T.Db.Engine();
    EXPECT_EQ(c.OptimizeTable("", false, false), 1);
    EXPECT_TRUE(engine.FileExists(memory->TableFileName("Mem", ".dbk"), true, false));
    EXPECT_TRUE(engine.FileExists(memory->TableFileName("Mem", ".ibk"), true, false));
    // The first run's backups are removed, otherwise the check after the suppressed run could not
    // tell an old backup from a new one.
    engine.DeleteFile(memory->TableFileName("Mem", ".dbk"), true);
    engine.DeleteFile(memory->TableFileName("Mem", ".ibk"), true);
    EXPECT_EQ(c.OptimizeTable("", true, false), 1);
    EXPECT_FALSE(engine.FileExists(memory->TableFileName("Mem", ".dbk"), true, false));
    c.OpenCursor();
    EXPECT_EQ(TMaintenanceTable::IDsInOrder(c, 0), std::vector<int32_t>{5});
    c.CloseCursor();
  }
  T.Db.Session().CloseDatabase(memory);
}

// A private directory on another file system than the data: the rebuilt files cannot be moved
// there, they are copied and synced.
TEST_F(TableOperationsTest, ARebuildOnAnotherFileSystemIsCopiedIntoPlace) {
  struct stat data {
  }, shm{};
  // The test needs two devices. It is skipped when either directory cannot be examined or when
  // both lie on the same device, since a plain move would do there.
  if (::stat(T.Directory().c_str(), &data) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      data.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system to move across";
  std::string pattern = "/dev/shm/cairn-private-XXXXXX";
  // mkdtemp replaces the X characters in the string itself, so from here on pattern holds the real
  // directory name. The removal at the end relies on that.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string privateDirectory = pattern + "/";
  T.Db.Session().SetPrivateDirectory(privateDirectory);
  Fill();
  auto c = T.Closed();
  EXPECT_EQ(c->OptimizeTable("ByName", false, false), 3);
  EXPECT_TRUE(OperationsTableFilesIn(privateDirectory).empty());
  EXPECT_EQ(OperationsTableFilesIn(T.Directory()).count("Clients.dbk"), 1u);
  auto check = T.Open();
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*check, PhysicalOrderPos),
            (std::vector<int32_t>{2, 3, 1}));
  TMaintenanceTable::ExpectIndexesSound(*check);
  check->CloseCursor();
  // This directory is made by hand and has no owner that removes it, unlike the fixture's own
  // directories.
  std::filesystem::remove_all(pattern);
}

TEST_F(TableOperationsTest, OptimizeRefusesOpenSharedAndReadOnlyCursors) {
  auto open = T.Open();
  EXPECT_EQ(CodeOf([&] { open->OptimizeTable("", true, false); }), CAIRN_TABLEOPEN);
  open->CloseCursor();
  auto shared = T.Closed();
  // The refusals are tried with a fresh cursor each, so only one condition is wrong at a time:
  // open, shared, read-only and, last, an index name that does not exist.
  shared->SetExclusive(false);
  EXPECT_EQ(CodeOf([&] { shared->OptimizeTable("", true, false); }), CAIRN_NEEDEXCLACCESS);
  auto readOnly = T.Closed();
  readOnly->SetReadOnly(true);
  EXPECT_EQ(CodeOf([&] { readOnly->OptimizeTable("", true, false); }), CAIRN_OSEACCES);
  auto unknownIndex = T.Closed();
  EXPECT_EQ(CodeOf([&] { unknownIndex->OptimizeTable("Nothing", true, false); }),
            CAIRN_INVALIDINDEXNAME);
  // The failed call must not leave the cursor holding the table.
  EXPECT_FALSE(unknownIndex->IsOpen());
}

}  // namespace
}  // namespace cairn
