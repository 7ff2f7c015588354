// Index management through the cursor: building a new index over the records, what happens to
// records whose keys a unique index refuses, deleting indexes, the primary index rebuilt at open,
// the dump of an index and its space statistics, and walks over damaged trees.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/cursor/btree.h"
#include "engine/cursor/cursor.h"
#include "tests/engine/cursor/maintenance_test_helpers.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::FileBytes;
using testing::TDataLossLog;
using testing::TMaintenanceTable;

class IndexManagementTest : public ::testing::Test {
 protected:
  IndexManagementTest() { T.Create(); }

  // A secondary index on Name.
  static TCairnIndexDefinition NameIndex(std::string_view Name, bool Unique) {
    TCairnIndexDefinition definition;
    definition.IndexName = std::string(Name);
    definition.KeyUnique = Unique;
    definition.KeyFields[0] = TMaintenanceTable::FieldName;
    return definition;
  }

  // Fills Clients with (1,"Ann") (2,"Bob") (3,"Ann") (4,"Cy") (5,"Bob"), Notes on every record.
  void FillWithDuplicateNames(TCairnCursor& C) {
    const std::pair<int32_t, const char*> rows[] = {
        {1, "Ann"}, {2, "Bob"}, {3, "Ann"}, {4, "Cy"}, {5, "Bob"}};
    for (const auto& [id, name] : rows)
      TMaintenanceTable::Append(C, id, name, std::string("note ") + name);
  }

  std::string DataFile() const { return T.Directory() + "Clients.dat"; }
  std::string IndexFile() const { return T.Directory() + "Clients.idx"; }
  std::string BlobFile() const { return T.Directory() + "Clients.blb"; }

  TMaintenanceTable T;
};

// ---- Building

TEST_F(IndexManagementTest, SecondaryIndexIsBuiltOverTheRecordsWithProgressEndingAt100) {
  auto c = T.Open();
  for (int32_t id = 1; id <= 20; ++id)
    TMaintenanceTable::Append(*c, id, std::string(1, static_cast<char>('t' - id % 20)));
  T.Db.Session().SetProgress(10);
  std::vector<uint16_t> progress;
  c->SetOnProgress([&](uint16_t Percent) { progress.push_back(Percent); });
  TCairnIndexDefinition definition = NameIndex("ByName2", false);
  c->AddSecondaryIndex(definition, false, false, false);

  EXPECT_EQ(progress, (std::vector<uint16_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(c->IndexCount(), 2);
  // The completed definition comes back: key size of the string and the RecordID suffix.
  EXPECT_EQ(definition.KeySize, 21 + 1 + 4);
  // Names fall as IDs rise ('s' for 1 down to 'a' for 19), and 20 is 't'.
  std::vector<int32_t> expected;
  for (int32_t id = 19; id >= 1; --id) expected.push_back(id);
  expected.push_back(20);
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 2), expected);
  TMaintenanceTable::ExpectIndexesSound(*c);
  c->CloseCursor();
  // The new index survives the close.
  auto again = T.Open();
  EXPECT_EQ(again->IndexCount(), 2);
  EXPECT_EQ(again->GetIndexDefinition(2)->IndexName, "ByName2");
  TMaintenanceTable::ExpectIndexesSound(*again);
}

TEST_F(IndexManagementTest, AnEmptyTableGetsOnlyTheDefinition) {
  auto c = T.Open();
  const int64_t pagesBefore = c->PhysicalPagesUsed();
  std::vector<uint16_t> progress;
  c->SetOnProgress([&](uint16_t Percent) { progress.push_back(Percent); });
  TCairnIndexDefinition definition = NameIndex("Unique", true);
  c->AddSecondaryIndex(definition, false, false, false);
  EXPECT_EQ(c->IndexCount(), 2);
  EXPECT_EQ(c->TableManager()->GetRootPageNumber(2), 0);
  EXPECT_EQ(c->PhysicalPagesUsed(), pagesBefore);
  EXPECT_EQ(progress, std::vector<uint16_t>{100});
  // No backup of any kind is left behind.
  for (const std::string& name : T.DataFiles()) EXPECT_EQ(name.find(".ibk"), std::string::npos);
}

TEST_F(IndexManagementTest, BadDefinitionsAndCursorsAreRefusedBeforeAnythingChanges) {
  auto c = T.Open();
  TMaintenanceTable::Append(*c, 1, "Ann");
  c->CloseCursor();
  const std::string before = FileBytes(IndexFile());
  c->OpenCursor();
  struct TCase {
    const char* What;
    std::function<uint16_t()> Call;
    uint16_t Code;
  };
  TCairnIndexDefinition none;
  none.IndexName = "NoFields";
  TCairnIndexDefinition unknown = NameIndex("Unknown", false);
  unknown.KeyFields[0] = 9;
  const std::vector<TCase> cases = {
      {"no key fields",
       [&] { return CodeOf([&] { c->AddSecondaryIndex(none, false, false, false); }); },
       CAIRN_INVALIDKEY},
      {"a field the table lacks",
       [&] { return CodeOf([&] { c->AddSecondaryIndex(unknown, false, false, false); }); },
       CAIRN_INVALIDIDXDESC},
  };
  for (const TCase& test : cases) EXPECT_EQ(test.Call(), test.Code) << test.What;
  EXPECT_EQ(c->IndexCount(), 1);

  // A key larger than a third of the page: the primary index is named "Primary".
  std::vector<TCairnFieldDefinition> wide = {testing::MakeField(1, "Text", dtString, 512)};
  TCairnIndexDefinitions indexes{};
  TCairnCursor maker(T.Db.Database());
  maker.SetTableName("Wide");
  maker.SetExclusive(true);
  TCairnTableOptions options;
  options.IndexPageSize = 1024;
  maker.CreateTable(options, {}, false, wide, 0, indexes, true);
  TCairnIndexDefinition big;
  big.KeyFields[0] = 1;
  try {
    maker.AddPrimaryIndex(big, false, false, false);
    ADD_FAILURE() << "no error";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), CAIRN_INVALIDKEY);
    EXPECT_EQ(E.ErrorIndexName(), "Primary");
  }
  maker.CloseCursor();

  c->CloseCursor();
  auto shared = T.Open(false);
  TCairnIndexDefinition fine = NameIndex("Fine", false);
  EXPECT_EQ(CodeOf([&] { shared->AddSecondaryIndex(fine, false, false, false); }),
            CAIRN_NEEDEXCLACCESS);
  shared->CloseCursor();
  auto readOnly = T.Closed();
  readOnly->SetReadOnly(true);
  readOnly->OpenCursor();
  EXPECT_EQ(CodeOf([&] { readOnly->AddSecondaryIndex(fine, false, false, false); }),
            CAIRN_OSEACCES);
  readOnly->CloseCursor();
  EXPECT_TRUE(FileBytes(IndexFile()) == before);
}

// ---- Duplicate keys of a unique index

TEST_F(IndexManagementTest, SuppressedKeyViolationsRemoveTheLaterRecordsWithTheirKeysAndBlobs) {
  auto c = T.Open();
  FillWithDuplicateNames(*c);
  TCairnIndexDefinition definition = NameIndex("UniqueName", true);
  c->AddSecondaryIndex(definition, true, false, false);
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 0), (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 2), (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(c->TableManager()->RecordCount(), 3);
  TMaintenanceTable::ExpectIndexesSound(*c);
  // The kept records' words are all there, the removed records' values are emptied (their
  // blocks stay with the free record slots for the next records).
  std::vector<uint8_t> record(c->RecordSize());
  for (int32_t n : {1, 2, 4}) {
    c->ReadRecordIntoBuffer(n, record);
    EXPECT_TRUE(c->VerifyTextIndexKeys(record)) << n;
  }
  EXPECT_EQ(c->GetBlobSpaceUsed(), 3 * c->BlobBlockSize());
}

TEST_F(IndexManagementTest, WithoutAnyoneToAskAUniqueBuildFailsAndLeavesEveryFileAsItWas) {
  auto c = T.Open();
  FillWithDuplicateNames(*c);
  c->CloseCursor();
  const std::string data = FileBytes(DataFile()), index = FileBytes(IndexFile()),
                    blob = FileBytes(BlobFile());
  c = T.Open();
  TCairnIndexDefinition definition = NameIndex("UniqueName", true);
  EXPECT_EQ(CodeOf([&] { c->AddSecondaryIndex(definition, false, false, false); }), CAIRN_KEYVIOL);
  EXPECT_EQ(c->IndexCount(), 1);
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 0), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  TMaintenanceTable::ExpectIndexesSound(*c);
  c->CloseCursor();
  EXPECT_TRUE(FileBytes(DataFile()) == data);
  EXPECT_TRUE(FileBytes(IndexFile()) == index);
  EXPECT_TRUE(FileBytes(BlobFile()) == blob);
  // Neither the index backup nor the data copies are left.
  std::set<std::string> files = T.DataFiles();
  files.erase("cairn.lck");
  EXPECT_EQ(files, (std::set<std::string>{"Clients.blb", "Clients.dat", "Clients.idx"}));
}

TEST_F(IndexManagementTest, TheDataLossHandlerDecidesRecordByRecord) {
  struct TCase {
    const char* What;
    size_t StopAt;
    size_t StopAskingAt;
    size_t Reports;
    std::vector<int32_t> Kept;
    uint8_t Indexes;
  };
  const TCase cases[] = {
      {"continue: both duplicates go", 0, 0, 2, {1, 2, 4}, 2},
      {"stop asking at the first: the second goes unasked", 0, 1, 1, {1, 2, 4}, 2},
      {"stop at the second: the first is back too", 2, 0, 2, {1, 2, 3, 4, 5}, 1},
  };
  for (const TCase& test : cases) {
    TMaintenanceTable table;
    table.Create();
    auto c = table.Open();
    FillWithDuplicateNames(*c);
    TDataLossLog log;
    log.StopAt = test.StopAt;
    log.StopAskingAt = test.StopAskingAt;
    c->SetOnDataLost(log.Handler());
    TCairnIndexDefinition definition = NameIndex("UniqueName", true);
    c->AddSecondaryIndex(definition, false, false, false);
    ASSERT_EQ(log.Reports.size(), test.Reports) << test.What;
    EXPECT_EQ(log.Reports[0].Cause, dlKeyViolation) << test.What;
    EXPECT_EQ(log.Reports[0].Context, "UniqueName") << test.What;
    EXPECT_EQ(c->IndexCount(), test.Indexes) << test.What;
    EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 0), test.Kept) << test.What;
    TMaintenanceTable::ExpectIndexesSound(*c);
    // Every kept record's memo reads back whole.
    std::vector<uint8_t> record(c->RecordSize());
    c->SetIndexPos(0);
    c->SetToBegin();
    while (c->GetNextRecord(record) == 0)
      EXPECT_EQ(
          TMaintenanceTable::BlobTextOf(*c, record, TMaintenanceTable::FieldNotes).substr(0, 5),
          "note ")
          << test.What;
  }
}

TEST_F(IndexManagementTest, ARelayedHandlerCountsOnlyWhenTheBuildWasAskedToSendDataLosses) {
  auto c = T.Open();
  FillWithDuplicateNames(*c);
  TDataLossLog log;
  TCairnDatabaseEventHandlers relay;
  relay.DataLost = log.Handler();
  c->SetCursorEventHandlers(relay);
  TCairnIndexDefinition definition = NameIndex("UniqueName", true);
  EXPECT_EQ(CodeOf([&] { c->AddSecondaryIndex(definition, false, false, false); }), CAIRN_KEYVIOL);
  EXPECT_TRUE(log.Reports.empty());
  EXPECT_EQ(c->TableManager()->RecordCount(), 5);
  definition = NameIndex("UniqueName", true);
  c->AddSecondaryIndex(definition, false, false, true);
  EXPECT_EQ(log.Reports.size(), 2u);
  EXPECT_EQ(c->TableManager()->RecordCount(), 3);
}

TEST_F(IndexManagementTest, AnyOtherFailureDuringTheBuildRestoresAndRaises) {
  auto c = T.Open();
  for (int32_t id = 1; id <= 10; ++id) TMaintenanceTable::Append(*c, id, "n" + std::to_string(id));
  T.Db.Session().SetProgress(10);
  c->SetOnProgress([](uint16_t Percent) {
    if (Percent >= 50) throw Exception("stop here");
  });
  TCairnIndexDefinition definition = NameIndex("Names", true);
  EXPECT_THROW(c->AddSecondaryIndex(definition, false, false, false), Exception);
  EXPECT_EQ(c->IndexCount(), 1);
  c->SetOnProgress({});
  TMaintenanceTable::ExpectIndexesSound(*c);
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 1).size(), 10u);
}

// The cursor keeps what it worked out of the index definitions for its writes: an index added or
// deleted through it, or through another cursor, is in every later write.
TEST_F(IndexManagementTest, WritesAfterAnIndexChangeKeepEveryIndexAsItNowStands) {
  for (bool viaOther : {false, true}) {
    SCOPED_TRACE(viaOther ? "changed by another cursor" : "changed by the writing cursor");
    if (viaOther) T.Create("Other");  // the fixture made Clients
    auto c = T.Open(true, viaOther ? "Other" : "Clients");
    TMaintenanceTable::Append(*c, 1, "Cy");
    TMaintenanceTable::Append(*c, 2, "Ann");
    auto change = [&](const std::function<void(TCairnCursor&)>& Change) {
      if (!viaOther) return Change(*c);
      // Index changes want the table to themselves.
      c->CloseCursor();
      auto other = T.Open(true, "Other");
      Change(*other);
      other->CloseCursor();
      c->OpenCursor();
    };
    TCairnIndexDefinition definition = NameIndex("ByName2", true);
    change([&](TCairnCursor& C) { C.AddSecondaryIndex(definition, false, false, false); });
    TMaintenanceTable::Append(*c, 3, "Bo");
    EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 2), (std::vector<int32_t>{2, 3, 1}));
    TMaintenanceTable::ExpectIndexesSound(*c);
    // The new index is unique: a second "Bo" is refused and changes nothing.
    EXPECT_EQ(CodeOf([&] { TMaintenanceTable::Append(*c, 4, "Bo"); }), CAIRN_KEYVIOL);

    change([&](TCairnCursor& C) { C.DeleteIndex("ByName"); });
    TMaintenanceTable::Append(*c, 4, "Al");
    EXPECT_EQ(c->IndexCount(), 1);
    EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 1), (std::vector<int32_t>{4, 2, 3, 1}));
    EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 0), (std::vector<int32_t>{1, 2, 3, 4}));
    TMaintenanceTable::ExpectIndexesSound(*c);
    c->CloseCursor();
  }
}

TEST_F(IndexManagementTest, AddingAPrimaryIndexReplacesTheAutomaticOne) {
  // A table made with the RecordID primary index.
  std::vector<TCairnFieldDefinition> fields = {testing::MakeField(1, "ID", dtInteger)};
  TCairnIndexDefinitions indexes{};
  auto c = T.Closed("Plain");
  c->CreateTable(TCairnTableOptions{}, {}, false, fields, 0, indexes, true);
  ASSERT_TRUE(c->AutoPrimaryIndex());
  for (int32_t id : {30, 10, 20}) {
    std::vector<uint8_t> record(c->RecordSize());
    c->InitRecord(record);
    TMaintenanceTable::PutInt(*c, record, 1, id);
    c->AppendRecord(record);
  }
  TCairnIndexDefinition primary;
  primary.KeyFields[0] = 1;
  c->AddPrimaryIndex(primary, false, false, false);
  EXPECT_FALSE(c->AutoPrimaryIndex());
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 0), (std::vector<int32_t>{10, 20, 30}));
  TMaintenanceTable::ExpectIndexesSound(*c);
  // The automatic index's page went back to the free chain and was taken again.
  EXPECT_EQ(c->PhysicalPagesUsed(), 2);
  // A second primary index is refused.
  EXPECT_EQ(CodeOf([&] { c->AddPrimaryIndex(primary, false, false, false); }),
            CAIRN_PRIMARYKEYREDEFINE);
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 0), (std::vector<int32_t>{10, 20, 30}));
}

// ---- Deleting

TEST_F(IndexManagementTest, DeletingIndexesByNameAndAll) {
  auto c = T.Open();
  FillWithDuplicateNames(*c);
  TCairnIndexDefinition second = NameIndex("Second", false);
  c->AddSecondaryIndex(second, false, false, false);
  EXPECT_EQ(CodeOf([&] { c->DeleteIndex("Nothing"); }), CAIRN_INVALIDINDEXNAME);
  c->DeleteIndex(" byname ");
  EXPECT_EQ(c->IndexCount(), 1);
  EXPECT_EQ(c->GetIndexDefinition(1)->IndexName, "Second");
  TMaintenanceTable::ExpectIndexesSound(*c);
  c->DeleteAllIndexes();
  EXPECT_EQ(c->IndexCount(), 0);
  EXPECT_TRUE(c->AutoPrimaryIndex());
  EXPECT_EQ(c->TableManager()->RecordCount(), 5);
  TMaintenanceTable::ExpectIndexesSound(*c);
  // The pages of the three deleted trees went back to the free chain, and the automatic primary
  // index took one of them.
  int32_t free = 0;
  for (int32_t next = c->TableManager()->GetNextFreePageNumber();
       next != 0 && next <= c->PhysicalPagesUsed(); ++free) {
    TCairnBuffer* buffer = nullptr;
    ASSERT_TRUE(c->TableManager()->GetPage(c.get(), 0, static_cast<uint32_t>(next), buffer));
    next = static_cast<TCairnPage*>(buffer)->RightNumber();
    c->TableManager()->PutPage(buffer);
  }
  EXPECT_EQ(free, 2);
}

TEST_F(IndexManagementTest, DeletingAFieldDefinedPrimaryIndexRebuildsTheRecordIDIndexAndRecounts) {
  auto c = T.Open();
  FillWithDuplicateNames(*c);
  // A wrong record count is put right by the rebuild.
  c->TableManager()->SetRecordCount(99);
  c->DeleteIndexByPos(0, true, true);
  EXPECT_TRUE(c->AutoPrimaryIndex());
  EXPECT_EQ(c->TableManager()->RecordCount(), 5);
  c->SetIndexPos(1);
  c->SetIndexPos(0);
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 0), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  TMaintenanceTable::ExpectIndexesSound(*c);
}

// ---- The primary index rebuilt at open

TEST_F(IndexManagementTest, AMissingIndexFileIsRebuiltOnAnExclusiveOpenOnly) {
  auto c = T.Open();
  FillWithDuplicateNames(*c);
  c->CloseCursor();
  std::filesystem::remove(IndexFile());
  auto shared = T.Closed();
  shared->SetExclusive(false);
  EXPECT_EQ(CodeOf([&] { shared->OpenCursor(); }), CAIRN_INDEXCORRUPT);
  auto exclusive = T.Open();
  EXPECT_EQ(exclusive->TableManager()->RecordCount(), 5);
  EXPECT_TRUE(exclusive->AutoPrimaryIndex());
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*exclusive, 0), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  TMaintenanceTable::ExpectIndexesSound(*exclusive);
  exclusive->CloseCursor();
  // The rebuilt keys were written: a shared open finds them.
  shared->OpenCursor();
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*shared, 0).size(), 5u);
}

// ---- Dumps and statistics

TEST_F(IndexManagementTest, DumpIndexWritesEveryPageInTheFixedLayout) {
  auto c = T.Open();
  TMaintenanceTable::Append(*c, 1, "Ann");
  TMaintenanceTable::Append(*c, 2, "Bo");
  const std::string rule(30, '=');
  const int32_t root = c->TableManager()->GetRootPageNumber(1);
  // Keys of ByName: the flag byte 1, then the text (the dump stops at its zero byte).
  const std::string expected = "\r\n\r\nRoot/External Page # " + std::to_string(root) + "\r\n" +
                               rule + "\r\nKey Count: 2\r\nTotal Page Size: 0\r\n" + rule +
                               "\r\n\x01"
                               "Ann\r\n\r\nRow/Page Pointer: 1\r\n\r\n\x01"
                               "Bo\r\n\r\n"
                               "Row/Page Pointer: 2\r\n\r\n";
  EXPECT_EQ(c->DumpIndex(1), expected);
  EXPECT_EQ(c->DumpIndex(30), "");
}

TEST_F(IndexManagementTest, SpaceStatisticsOfAnIndex) {
  auto c = T.Open();
  int32_t internal = -1, external = -1;
  int64_t internalSpace = -1, externalSpace = -1, keys = -1;
  c->GetIndexSpaceStats(1, internal, internalSpace, external, externalSpace, keys);
  EXPECT_EQ(internal + external + internalSpace + externalSpace + keys, 0);
  // ByName keys are 26 bytes: a leaf takes 136 of them, so 300 need a node above the leaves.
  for (int32_t id = 1; id <= 300; ++id) TMaintenanceTable::Append(*c, id, "x" + std::to_string(id));
  c->GetIndexSpaceStats(1, internal, internalSpace, external, externalSpace, keys);
  const int64_t keySize = c->GetIndexDefinition(1)->KeySize;
  EXPECT_EQ(keys, 300);
  EXPECT_EQ(externalSpace, 300 * (keySize + 4));
  EXPECT_EQ(internal, 1);
  EXPECT_EQ(internalSpace, external * (keySize + 8));
  int32_t freeInternal = 0, freeExternal = 0;
  int64_t freeInternalSpace = 0, freeExternalSpace = 0;
  c->GetIndexFreeSpaceStats(1, freeInternal, freeInternalSpace, freeExternal, freeExternalSpace);
  EXPECT_EQ(freeInternal, internal);
  EXPECT_EQ(freeExternal, external);
  const int64_t payload = c->IndexPageSize() - 13;
  EXPECT_EQ(freeExternalSpace + externalSpace, external * payload);
  EXPECT_EQ(freeInternalSpace + internalSpace, internal * payload);
}

TEST_F(IndexManagementTest, WalksOverACycleOfPagesEndInsteadOfLoopingForever) {
  auto c = T.Open();
  for (int32_t id = 1; id <= 300; ++id) TMaintenanceTable::Append(*c, id, "x" + std::to_string(id));
  // The last entry of the root points back at the root.
  TCairnTableManager& table = *c->TableManager();
  const int32_t root = table.GetRootPageNumber(1);
  TCairnBuffer* buffer = nullptr;
  ASSERT_TRUE(table.GetPage(c.get(), 1, static_cast<uint32_t>(root), buffer));
  auto* page = static_cast<TCairnPage*>(buffer);
  ASSERT_TRUE(page->IsNodePage());
  page->SetRecordNumber(page->NumberOfKeys(), root);
  page->SetIsDirty(true);
  table.PutPage(buffer);

  int32_t a = 0, b = 0;
  int64_t x = 0, y = 0, z = 0;
  EXPECT_EQ(CodeOf([&] { c->GetIndexSpaceStats(1, a, x, b, y, z); }), CAIRN_INDEXCORRUPT);
  EXPECT_EQ(CodeOf([&] { c->GetIndexFreeSpaceStats(1, a, x, b, y); }), CAIRN_INDEXCORRUPT);
  // The dump ends at the damage with the pages it could read.
  const std::string dump = c->DumpIndex(1);
  EXPECT_EQ(dump.find("\r\n\r\nRoot Page # " + std::to_string(root)), 0u);
  EXPECT_NE(dump.find("External Page # "), std::string::npos);
  // Freeing the tree refuses before any page reaches the free chain.
  const int32_t head = table.GetNextFreePageNumber();
  EXPECT_EQ(CodeOf([&] { c->DeleteIndex("ByName"); }), CAIRN_INDEXCORRUPT);
  EXPECT_EQ(table.GetNextFreePageNumber(), head);
}

// ---- Transactions

TEST_F(IndexManagementTest, APendingTransactionIsCommittedFirst) {
  auto c = T.Open();
  TMaintenanceTable::Append(*c, 1, "Ann");
  T.Db.Database().StartTransaction();
  TMaintenanceTable::Append(*c, 2, "Bob");
  TCairnIndexDefinition definition = NameIndex("Names", false);
  c->AddSecondaryIndex(definition, false, false, false);
  EXPECT_FALSE(T.Db.Database().InTransaction());
  EXPECT_EQ(TMaintenanceTable::IDsInOrder(*c, 2), (std::vector<int32_t>{1, 2}));
}

}  // namespace
}  // namespace cairn
