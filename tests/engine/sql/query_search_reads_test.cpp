// How the key searches and record walks of joins, IN sub-selects and set members read their
// records: equality searches of every whole-number type (negative values, gaps between keys,
// runs of equal keys, values below the least and above the most) in the index's order, against
// it and in no order; the one record a search finds read with the search into the join's row;
// records read a batch at a time through the cursor's filters; each with a cache far smaller than
// the tables and with the usual one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/record_values.h"
#include "engine/sql/key_search.h"
#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

constexpr int32_t NumberCount = 2500;

// One whole-number column of Numbers: its type and its value for a row (none: NULL).
struct TTypedColumn {
  const char* Name;
  uint8_t DataType;
  std::optional<int64_t> (*Of)(int32_t ID);
};

// Values with gaps of every size, runs of equal values, negatives and NULLs; each within its
// type's range.
const std::vector<TTypedColumn>& TypedColumns() {
  static const std::vector<TTypedColumn> Columns = {
      {"S", dtSmallInt,
       [](int32_t ID) -> std::optional<int64_t> {
         if (ID % 41 == 0) return std::nullopt;
         return int64_t(ID % 300) * 97 - 15000;  // -15000 to 14003, about eight rows a value
       }},
      {"W", dtWord,
       [](int32_t ID) -> std::optional<int64_t> { return int64_t(ID) * 26 % 65536; }},
      {"I", dtInteger,
       [](int32_t ID) -> std::optional<int64_t> {
         // Dense runs and wide gaps in turn, both signs.
         const int64_t Base = ID < 1200 ? ID : int64_t(ID) * ID * 311;
         return ID % 2 == 0 ? Base : -Base;
       }},
      {"L", dtLargeInt,
       [](int32_t ID) -> std::optional<int64_t> {
         if (ID % 53 == 0) return std::nullopt;
         return (int64_t(ID % 700) - 350) * 26339046011LL;
       }},
      {"D", dtDate, [](int32_t ID) -> std::optional<int64_t> { return 693594 + ID % 900 * 3; }},
      {"T", dtTime,
       [](int32_t ID) -> std::optional<int64_t> { return int64_t(ID) * 34567 % 86400000; }},
  };
  return Columns;
}

std::vector<uint8_t> StoredBytes(uint8_t DataType, int64_t Value) {
  std::vector<uint8_t> Bytes(WholeNumberWidth(DataType));
  for (size_t At = 0; At < Bytes.size(); ++At) Bytes[At] = uint8_t(uint64_t(Value) >> (8 * At));
  return Bytes;
}

class SearchReadsTest : public SQLStatementTest, public ::testing::WithParamInterface<bool> {
 protected:
  SearchReadsTest() {
    if (SmallCache()) {
      // A few records' and pages' worth: every walk misses and evicts as it goes.
      GetEngineManager().SetMaxDataBufferSize(4096);
      GetEngineManager().SetMaxIndexBufferSize(16384);
    }
    Session->FLockRetries = 1;
    Session->FLockWait = 1;
    std::vector<TCairnFieldDefinition> Fields = {TestField(1, "ID", dtInteger)};
    for (const TTypedColumn& Column : TypedColumns())
      Fields.push_back(TestField(uint16_t(Fields.size() + 1), Column.Name, Column.DataType));
    Fields.push_back(TestField(uint16_t(Fields.size() + 1), "Name", dtString, 16));
    CreateTable("Numbers", Fields, {{1}}, {""});
    std::vector<int32_t> IDs;
    for (int32_t ID = 1; ID <= NumberCount; ++ID) IDs.push_back(ID);
    std::shuffle(IDs.begin(), IDs.end(), std::mt19937(515));
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName("Numbers");
    Cursor.OpenCursor();
    std::vector<uint8_t> Record(Cursor.RecordSize());
    for (int32_t ID : IDs) {
      Cursor.InitRecord(Record);
      Cursor.PutField(1, Record, std::span<const uint8_t>(StoredBytes(dtInteger, ID)));
      for (size_t C = 0; C < TypedColumns().size(); ++C)
        if (const auto Value = TypedColumns()[C].Of(ID))
          Cursor.PutField(int32_t(C + 2), Record,
                          std::span<const uint8_t>(StoredBytes(TypedColumns()[C].DataType, *Value)));
      const std::string Name = ID % 29 == 0 ? "" : "n" + std::to_string(ID % 211);
      if (!Name.empty())
        Cursor.PutField(int32_t(TypedColumns().size() + 2), Record,
                        std::span(reinterpret_cast<const uint8_t*>(Name.c_str()), Name.size() + 1));
      Cursor.AppendRecord(Record);
    }
    Cursor.CloseCursor();
    for (const TTypedColumn& Column : TypedColumns())
      Run(std::string("CREATE INDEX By") + Column.Name + " ON Numbers (" + Column.Name + ")");
    Run("CREATE INDEX ByName ON Numbers (Name)");
    Run("CREATE INDEX ByIDDown ON Numbers (ID DESC)");
  }
  ~SearchReadsTest() override {
    GetEngineManager().SetMaxDataBufferSize(DataBufferSize);
    GetEngineManager().SetMaxIndexBufferSize(IndexBufferSize);
  }

  static bool SmallCache() { return GetParam(); }

  const uint32_t DataBufferSize = GetEngineManager().MaxDataBufferSize();
  const uint32_t IndexBufferSize = GetEngineManager().MaxIndexBufferSize();
  TTempDirectory OtherPrivate;
};

// Another session on the same tables, which changes them between the fixture's executions.
class TOtherSession {
 public:
  TOtherSession(const std::string& Directory, const std::string& Private) {
    FSession = std::make_unique<TCairnSessionManager>(InitializedEngine());
    FSession->SetPrivateDirectory(Private);
    FSession->FLockRetries = 1;
    FSession->FLockWait = 1;
    FDatabase = FSession->OpenDatabase("Data", Directory);
  }
  ~TOtherSession() { FSession->CloseDatabase(FDatabase); }

  void Run(const std::string& Text) {
    TCairnStatementManager Statement(*FDatabase);
    Statement.PrepareStatement(Text);
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    Statement.GetStatementParameters(Definitions, Record, Blobs);
    TCairnCursor* Result = nullptr;
    std::string Ignored;
    Statement.ExecuteStatement(Result, 0, Definitions, Record, Blobs, false, Ignored);
  }

 private:
  std::unique_ptr<TCairnSessionManager> FSession;
  TCairnDatabaseManager* FDatabase = nullptr;
};

}  // namespace

TEST_P(SearchReadsTest, EqualSearchesOfEveryWholeNumberTypeFindTheRecordsOfTheirValue) {
  // Each column's values (those held, the ones next to them, the least and the most of the
  // type) searched in ascending order, descending and shuffled, through one search object per
  // order and way of reading, cleared between values as a join clears it: with nothing kept,
  // with the kept pages, and with the kept pages, the one record read with the search into the
  // row and the rest in batches. Each value's records, read whole, are those the model holds
  // for it, each as the cursor's own read gives it.
  TCairnCursor Cursor(*Database);
  Cursor.SetTableName("Numbers");
  Cursor.OpenCursor();
  std::vector<uint8_t> Own(Cursor.RecordSize());
  for (size_t C = 0; C < TypedColumns().size(); ++C) {
    const TTypedColumn& Column = TypedColumns()[C];
    std::map<int64_t, std::vector<int32_t>> Model;
    for (int32_t ID = 1; ID <= NumberCount; ++ID)
      if (const auto Value = Column.Of(ID)) Model[*Value].push_back(ID);
    const TWholeNumberRange Range = WholeNumberRange(
        Column.DataType == dtDate || Column.DataType == dtTime ? uint8_t(dtInteger) : Column.DataType);
    std::set<int64_t> Values = {Range.Low, Range.High};
    for (const auto& [Value, IDs] : Model)
      for (const int64_t Near : {Value - 1, Value, Value + 1})
        if (Range.Holds(Near)) Values.insert(Near);
    std::vector<std::vector<int64_t>> Orders(3, std::vector<int64_t>(Values.begin(), Values.end()));
    std::reverse(Orders[1].begin(), Orders[1].end());
    std::shuffle(Orders[2].begin(), Orders[2].end(), std::mt19937(99));
    const int32_t Position = Cursor.Filters().IndexPosForField(uint16_t(C + 2), false);
    ASSERT_GT(Position, 0) << Column.Name;
    for (size_t Order = 0; Order < Orders.size(); ++Order) {
      for (int32_t Way = 0; Way < 3; ++Way) {
        SCOPED_TRACE(std::string(Column.Name) + ", order " + std::to_string(Order) + ", way " +
                     std::to_string(Way));
        TCairnKeySearch Search(Cursor, uint8_t(Position));
        std::vector<uint8_t> Row(Cursor.RecordSize());
        Search.SetPageReuse(Way > 0);
        Search.SetReadsWithSearch(Way == 2 ? &Row : nullptr);
        Search.SetBatchReads(Way == 2);
        size_t Found = 0;
        for (const int64_t Value : Orders[Order]) {
          Search.Clear();
          Search.AddEqualStoredValue(StoredBytes(Column.DataType, Value));
          Search.Finish();
          std::vector<int32_t> Got;
          while (Search.ReadNext(Row)) {
            const int32_t ID = GetI32LE(Row, size_t(Cursor.GetFieldDefinition(1)->Offset) + 1);
            Got.push_back(ID);
            Cursor.ReadRecordIntoBuffer(Search.CurrentRecord(), Own);
            ASSERT_TRUE(std::equal(Own.begin(), Own.end(), Row.begin())) << "ID " << ID;
            EXPECT_TRUE(Search.HoldsSearchedValue(Row)) << "ID " << ID;
          }
          std::sort(Got.begin(), Got.end());
          const auto Held = Model.find(Value);
          ASSERT_EQ(Got, Held == Model.end() ? std::vector<int32_t>{} : Held->second)
              << "value " << Value;
          Found += Got.size();
        }
        // Every row with a value was found once in each order.
        size_t WithValue = 0;
        for (const auto& [Value, IDs] : Model) WithValue += IDs.size();
        EXPECT_EQ(Found, WithValue);
      }
    }
  }
  Cursor.CloseCursor();
}

TEST_P(SearchReadsTest, RecordsReadInBatchesAreThoseTheCursorsFiltersLetThrough) {
  // A walk of the visible records and searches of runs of equal keys, read a batch at a time
  // and one by one, through an expression filter and a range filter on the cursor; then another
  // session deletes, changes and adds rows, and the same search objects read the table as it is
  // now: the records and their bytes are those the cursor's own walk gives.
  TCairnCursor Cursor(*Database);
  Cursor.SetTableName("Numbers");
  Cursor.OpenCursor();
  int32_t Handle = 0;
  Cursor.AddFilter("ID MOD 3 <> 0 AND Name <> 'n7'", nullptr, false, {}, false, false, false,
                   false, Handle);
  Cursor.ActivateFilter(Handle);
  int32_t Range = 0;
  Cursor.AddFilter("S >= -9000 OR S IS NULL", nullptr, false, {}, false, false, false, false,
                   Range);
  Cursor.ActivateFilter(Range);
  const int32_t ByS = Cursor.Filters().IndexPosForField(2, false);
  ASSERT_GT(ByS, 0);
  // The cursor's own walk: ID -> record.
  auto OwnWalk = [&] {
    std::map<int32_t, std::vector<uint8_t>> Records;
    std::vector<uint8_t> Record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(Record) == 0)
      Records[GetI32LE(Record, size_t(Cursor.GetFieldDefinition(1)->Offset) + 1)] = Record;
    return Records;
  };
  TOtherSession Other(Directory.Path(), OtherPrivate.Path());
  std::vector<std::unique_ptr<TCairnKeySearch>> Walks, Searches;
  for (bool Batches : {false, true}) {
    Walks.push_back(std::make_unique<TCairnKeySearch>(Cursor, PhysicalOrderPos));
    Searches.push_back(std::make_unique<TCairnKeySearch>(Cursor, uint8_t(ByS)));
    Walks.back()->SetBatchReads(Batches);
    Searches.back()->SetBatchReads(Batches);
    Searches.back()->SetPageReuse(true);
  }
  const std::vector<std::string> Changes = {
      "DELETE FROM Numbers WHERE ID MOD 10 = 4",
      "UPDATE Numbers SET S = S - 1, Name = 'n7' WHERE ID MOD 10 = 5",
      "INSERT INTO Numbers (ID, S, Name) SELECT ID + 10000, S, Name FROM Numbers WHERE ID < 300",
      "UPDATE Numbers SET S = NULL WHERE ID MOD 10 = 6"};
  for (size_t Step = 0; Step <= Changes.size(); ++Step) {
    SCOPED_TRACE(Step == 0 ? std::string("before any change") : Changes[Step - 1]);
    if (Step > 0) Other.Run(Changes[Step - 1]);
    const std::map<int32_t, std::vector<uint8_t>> Want = OwnWalk();
    ASSERT_FALSE(Want.empty());
    for (size_t Way = 0; Way < Walks.size(); ++Way) {
      SCOPED_TRACE(Way == 0 ? "one by one" : "in batches");
      std::map<int32_t, std::vector<uint8_t>> Walked;
      TCairnKeySearch& Walk = *Walks[Way];
      Walk.Clear();
      ASSERT_TRUE(Walk.AddVisibleRecords());
      Walk.Finish();
      std::vector<uint8_t> Row(Cursor.RecordSize());
      std::vector<int32_t> Numbers;
      while (Walk.ReadNext(Row)) {
        Walked[GetI32LE(Row, size_t(Cursor.GetFieldDefinition(1)->Offset) + 1)] = Row;
        Numbers.push_back(Walk.CurrentRecord());
      }
      EXPECT_TRUE(std::is_sorted(Numbers.begin(), Numbers.end()));
      EXPECT_EQ(Walked, Want);
      // A search of each value of S the model had, and of NULL.
      std::map<int32_t, std::vector<uint8_t>> Searched;
      TCairnKeySearch& Search = *Searches[Way];
      for (int32_t Key = 0; Key < 300; ++Key) {
        Search.Clear();
        Search.AddEqualStoredValue(StoredBytes(dtSmallInt, int64_t(Key) * 97 - 15000));
        Search.AddEqualStoredValue(StoredBytes(dtSmallInt, int64_t(Key) * 97 - 15001));
        if (Key == 0) Search.AddNullKeys();
        Search.Finish();
        while (Search.ReadNext(Row))
          Searched[GetI32LE(Row, size_t(Cursor.GetFieldDefinition(1)->Offset) + 1)] = Row;
      }
      EXPECT_EQ(Searched, Want);
    }
  }
  // A search's record belongs to the cursor's table: it goes before the cursor closes.
  Walks.clear();
  Searches.clear();
  Cursor.CloseCursor();
}

TEST_P(SearchReadsTest, AnInSubSelectOfIndexedValuesGivesTheRowsOfItsRecordsValues) {
  // A sub-select of one column that is the first field of an index: its values come from the
  // keys of its visible records (whole numbers of every width, NULLs among them), bounded by its
  // condition on the column or not; a day and a time are read from the records. Against the
  // same statement whose sub-select column is "+ 0", so that its values come from a canned
  // result's records; then a prepared statement executed again after another session deleted,
  // changed and added rows.
  for (const TTypedColumn& Column : TypedColumns()) {
    const std::string C = Column.Name;
    const std::vector<std::string> Subs = {
        "SELECT " + C + " FROM Numbers WHERE ID < 600",
        "SELECT " + C + " FROM Numbers WHERE ID >= 100 AND " + C +
            (Column.DataType == dtDate || Column.DataType == dtTime ? " IS NOT NULL" : " > 0"),
        "SELECT " + C + " FROM Numbers WHERE " + C + " IS NULL OR ID MOD 9 = 2",
    };
    for (const std::string& Sub : Subs) {
      for (const char* Not : {"", "NOT "}) {
        const std::string Probed = "SELECT ID FROM Numbers WHERE " + C + " " + Not + "IN (" + Sub + ")";
        std::string Canned = Probed;
        Canned.insert(Canned.find(" FROM", Canned.find("(SELECT")), " + 0");
        SCOPED_TRACE(Probed);
        EXPECT_EQ(Run(Probed), Run(Canned));
      }
    }
  }
  TOtherSession Other(Directory.Path(), OtherPrivate.Path());
  const std::string Probed =
      "SELECT ID, S FROM Numbers WHERE S IN (SELECT S FROM Numbers WHERE S >= ? AND S < ?)";
  Prepare(Probed);
  const std::vector<std::string> Changes = {
      "", "DELETE FROM Numbers WHERE ID MOD 10 = 4", "UPDATE Numbers SET S = S + 1 WHERE ID MOD 10 = 5",
      "INSERT INTO Numbers (ID, S) SELECT ID + 10000, S - 3 FROM Numbers WHERE ID < 300",
      "UPDATE Numbers SET S = NULL WHERE ID MOD 10 = 6"};
  for (const std::string& Change : Changes) {
    SCOPED_TRACE(Change);
    if (!Change.empty()) Other.Run(Change);
    const std::vector<std::vector<std::string>> Want = Run(
        "SELECT ID, S FROM Numbers WHERE S IN (SELECT S + 0 FROM Numbers WHERE S >= -2000 AND "
        "S < 3000)");
    ASSERT_FALSE(Want.empty());
    Prepare(Probed);
    EXPECT_EQ(Execute({"-2000", "3000"}), Want);
  }
}

INSTANTIATE_TEST_SUITE_P(Caches, SearchReadsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "SmallCache" : "UsualCache";
                         });
