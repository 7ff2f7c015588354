// A filter on columns no index serves is judged record by record; conditions of whole-number and
// date columns against constants are judged on the record's bytes. Each case is checked against
// a twin the byte form does not take (the column behind "+ 0"), which the tree walk judges: the
// same records must be visible, NULL columns and the record's pseudo-fields included.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/filter.h"
#include "engine/expr/expr_tree.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::MakeField;
using testing::TCursorDatabase;

class CompiledScanTest : public ::testing::Test {
 public:
  // ID INTEGER primary; Qty SMALLINT, Day DATE and Big LARGEINT without an index, each blank on
  // some records.
  std::unique_ptr<TCairnCursor> MakeTable(int32_t Records) {
    std::vector<TCairnFieldDefinition> fields = {
        MakeField(1, "ID", dtInteger), MakeField(2, "Qty", dtSmallInt),
        MakeField(3, "Day", dtDate), MakeField(4, "Big", dtLargeInt)};
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyFields[0] = 1;
    indexes[1].IndexName = "ByID";
    indexes[1].KeyFields[0] = 1;
    auto maker = std::make_unique<TCairnCursor>(Db.Database());
    maker->SetTableName("Stock");
    maker->SetExclusive(true);
    EXPECT_EQ(CodeOf([&] { maker->CreateTable({}, {}, false, fields, 1, indexes, false); }), 0);
    auto cursor = std::make_unique<TCairnCursor>(Db.Database());
    cursor->SetTableName("Stock");
    cursor->OpenCursor();
    for (int32_t id = 1; id <= Records; ++id) {
      std::vector<uint8_t> record(cursor->RecordSize());
      cursor->InitRecord(record);
      Put(*cursor, 1, record, id);
      if (id % 5 != 0) Put(*cursor, 2, record, int16_t(id % 2 == 0 ? 32767 - id : id - 20));
      if (id % 7 != 0) Put(*cursor, 3, record, int32_t(738000 + id % 10));
      if (id % 3 != 0) Put(*cursor, 4, record, int64_t(id) * 1000000000 - 20000000000);
      cursor->AppendRecord(record);
    }
    return cursor;
  }

  template <class T>
  static void Put(TCairnCursor& C, uint16_t Field, std::vector<uint8_t>& Record, T Value) {
    C.PutField(Field, Record, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&Value), sizeof Value));
  }

  static std::vector<int32_t> Visible(TCairnCursor& C, const std::string& Text) {
    int32_t handle = 0;
    C.AddFilter(Text, nullptr, true, {}, false, false, false, false, handle);
    C.ActivateFilter(handle);
    const int32_t Counted = C.RecordCount();
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(C.RecordSize());
    C.SetToBegin();
    while (C.GetNextRecord(record) == 0) {
      int32_t id;
      std::memcpy(&id, &record[C.GetFieldDefinition(1)->Offset + 1], 4);
      ids.push_back(id);
    }
    // The count comes from the filter's bits alone, before any record is read again.
    EXPECT_EQ(Counted, static_cast<int32_t>(ids.size())) << Text;
    C.DropFilter(handle);
    return ids;
  }

  TCursorDatabase Db;
};

TEST_F(CompiledScanTest, AFilterJudgedOnTheRecordsBytesShowsTheTreeWalksRecords) {
  auto cursor = MakeTable(60);
  const struct {
    const char* Compiled;
    const char* Walked;
  } Cases[] = {
      {"Qty > 0", "Qty + 0 > 0"},
      {"Qty < 0", "Qty + 0 < 0"},
      {"Qty = NULL", "Qty + 0 = NULL"},
      {"Qty <> NULL", "Qty + 0 <> NULL"},
      {"Qty >= 32740 OR Qty <= -15", "Qty + 0 >= 32740 OR Qty + 0 <= -15"},
      {"NOT (Qty >= 0)", "NOT (Qty + 0 >= 0)"},
      {"Day >= CAST('2021-08-05' AS DATE) AND Day < CAST('2021-08-08' AS DATE)",
       "Day + 0 >= CAST('2021-08-05' AS DATE) AND Day + 0 < CAST('2021-08-08' AS DATE)"},
      {"Day = CAST('2021-08-01' AS DATE)", "Day + 0 = CAST('2021-08-01' AS DATE)"},
      {"Big > 0 AND Big <= 30000000000", "Big + 0 > 0 AND Big + 0 <= 30000000000"},
      {"Big < 0 OR Qty = 5 AND Day <> CAST('2021-08-03' AS DATE)",
       "Big + 0 < 0 OR Qty + 0 = 5 AND Day + 0 <> CAST('2021-08-03' AS DATE)"},
      // The pseudo-field has no has-value byte: the tree walk keeps it.
      {"RecordID > 50 AND Qty > 0", "RecordID + 0 > 50 AND Qty + 0 > 0"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Compiled);
    const std::vector<int32_t> Expected = Visible(*cursor, Case.Walked);
    EXPECT_FALSE(Expected.empty());
    EXPECT_LT(Expected.size(), 60u);
    EXPECT_EQ(Visible(*cursor, Case.Compiled), Expected);
  }
}

// A scan that judges every record of the table: deleted records drop out, and the records that
// hold are exactly those the rows' own values say, whichever way the condition is judged.
TEST_F(CompiledScanTest, AScanOfEveryRecordKeepsTheLiveRecordsThatHold) {
  auto cursor = MakeTable(302);
  std::vector<uint8_t> record(cursor->RecordSize());
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record) == 0) {
    int32_t id;
    std::memcpy(&id, &record[cursor->GetFieldDefinition(1)->Offset + 1], 4);
    if (id % 4 == 0 || id == 1 || id == 299) {
      cursor->DeleteRecord(record);
      cursor->SetToBegin();
    }
  }
  // The rows' Qty as MakeTable wrote it.
  auto qty = [](int32_t ID) -> std::optional<int32_t> {
    if (ID % 5 == 0) return std::nullopt;
    return ID % 2 == 0 ? 32767 - ID : ID - 20;
  };
  auto expected = [&](const std::function<bool(std::optional<int32_t>)>& Holds) {
    std::vector<int32_t> ids;
    for (int32_t id = 1; id <= 302; ++id)
      if (!(id % 4 == 0 || id == 1 || id == 299) && Holds(qty(id))) ids.push_back(id);
    return ids;
  };
  const auto positive = expected([](auto Q) { return Q && *Q > 0; });
  const auto blank = expected([](auto Q) { return !Q; });
  EXPECT_EQ(Visible(*cursor, "Qty > 0"), positive);
  EXPECT_EQ(Visible(*cursor, "Qty + 0 > 0"), positive);
  EXPECT_EQ(Visible(*cursor, "Qty = NULL"), blank);
  EXPECT_EQ(Visible(*cursor, "Qty + 0 = NULL"), blank);
  // A callback filter is judged by the same scan.
  int32_t handle = 0;
  cursor->AddFilter({}, nullptr, false,
                    [&](TCairnCursor& C, int32_t, std::span<const uint8_t> Record, int32_t) {
                      const auto& field = *C.GetFieldDefinition(2);
                      if (Record[field.Offset] == 0) return false;
                      int16_t value;
                      std::memcpy(&value, &Record[field.Offset + 1], 2);
                      return value > 0;
                    },
                    true, false, false, false, handle);
  cursor->ActivateFilter(handle);
  EXPECT_EQ(cursor->RecordCount(), static_cast<int32_t>(positive.size()));
}

// A filter whose constant is bound again to another record's value (as a join binds it): its
// records, found by the scan and judged again as the cursor reads them, follow each new value.
TEST_F(CompiledScanTest, ARebindFiltersByTheNewValue) {
  auto cursor = MakeTable(60);
  int32_t handle = 0;
  cursor->AddFilter("Qty = 0", nullptr, true, {}, false, false, false, false, handle);
  cursor->ActivateFilter(handle);
  TCairnExprToken* constant = cursor->FindFilter(handle)->FilterTokens()->RightExpToken();
  ASSERT_EQ(constant->TokenType(), etCONST);
  TCairnExprTree column(new TCairnExprToken);
  column->SetTokenType(etFIELD);
  column->SetFieldName("OtherQty");
  column->SetDataType(dtInteger);
  column->SetDataSize(4);
  constant->SetParamExpToken(column.get());
  const TCairnFieldValueCallback other = [](TCairnBaseObject*, std::span<const uint8_t> Buffer,
                                            TCairnExprToken& Node) {
    int32_t value;
    std::memcpy(&value, Buffer.data(), 4);
    Node.SetInt32Value(value);
    Node.SetIsNull(false);
  };
  auto visibleFor = [&](int32_t Value) {
    std::vector<uint8_t> otherRecord(4);
    std::memcpy(otherRecord.data(), &Value, 4);
    cursor->ResetFilter(handle, otherRecord, other, 0, false);
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) {
      int32_t id;
      std::memcpy(&id, &record[cursor->GetFieldDefinition(1)->Offset + 1], 4);
      ids.push_back(id);
    }
    EXPECT_EQ(cursor->RecordCount(), static_cast<int32_t>(ids.size())) << Value;
    return ids;
  };
  // Qty is ID - 20 for odd IDs and 32767 - ID for even ones, blank for every fifth.
  EXPECT_EQ(visibleFor(-1), (std::vector<int32_t>{19}));
  EXPECT_EQ(visibleFor(32765), (std::vector<int32_t>{2}));
  EXPECT_EQ(visibleFor(-7), (std::vector<int32_t>{13}));
  // Beyond SMALLINT: clamped to its top, which no row holds.
  EXPECT_EQ(visibleFor(40000), (std::vector<int32_t>{}));
  EXPECT_EQ(visibleFor(32765), (std::vector<int32_t>{2}));
  constant->SetParamExpToken(nullptr);
}

}  // namespace
}  // namespace cairn
