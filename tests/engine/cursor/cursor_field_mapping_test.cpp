// The cursor's logical field list: a result set's columns over the stored record, with the
// calculated fields behind it, checked before anything changes; and the default one-to-one list
// with the fields' origins.

#include <gtest/gtest.h>

#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn::testing {
namespace {

// Opens cursors on a two-record Clients table, gives them a new list of logical fields and checks
// offsets, record size, values and origins. Each test starts with a fresh table, opens a cursor as
// a result set and reads its field list, which the mapping then replaces. Stored columns keep the
// place they have in the record, while calculated ones are laid out behind its last byte. A
// mapping that is refused must leave the old list in force, so the refusal cases run one after
// another on the same cursor.
class FieldMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Db.CreateClients();
    Db.Fill("Clients", {{10, "Anna"}, {20, "Bert"}});
  }
  std::unique_ptr<TCairnCursor> Open(bool ResultSet = false) {
    auto cursor = std::make_unique<TCairnCursor>(Db.Database());
    cursor->SetTableName("Clients");
    cursor->SetResultSet(ResultSet);
    cursor->OpenCursor();
    return cursor;
  }
  static TCairnFieldDefinition Calculated(uint16_t Num, std::string_view Name, uint8_t DataType,
                                          uint16_t Length = 0) {
    TCairnFieldDefinition field = MakeField(Num, Name, DataType, Length);
    field.ExpressionField = true;
    return field;
  }
  // Name first, then ID, then two calculated columns.
  static std::vector<TCairnFieldDefinition> Columns(TCairnCursor& C) {
    // These are copies of the table's own definitions with only FieldNum changed. Their Offset
    // still points to where the table keeps the value, which is how column 1 can show Name
    // although ID comes first in the record.
    TCairnFieldDefinition name = *C.GetFieldDefinitionByPos(2);
    TCairnFieldDefinition id = *C.GetFieldDefinitionByPos(1);
    name.FieldNum = 1;
    id.FieldNum = 2;
    return {name, id, Calculated(3, "Twice", dtInteger), Calculated(4, "Label", dtString, 10)};
  }

  TCursorDatabase Db;
};

TEST_F(FieldMappingTest, CalculatedFieldsGoBehindTheStoredRecordOnce) {
  auto cursor = Open(true);
  const uint16_t stored = cursor->RecordSize();
  EXPECT_FALSE(cursor->HasExpressionFields());
  cursor->SetFieldMapping(Columns(*cursor));
  ASSERT_EQ(cursor->FieldCount(), 4);
  EXPECT_TRUE(cursor->HasExpressionFields());
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(3)->Offset, stored);
  // A calculated integer takes 5 bytes, a has-value byte and 4 of data, so Label starts 5 behind
  // Twice. Label takes 12: the has-value byte, 10 characters and a terminating zero.
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(4)->Offset, stored + 5);
  EXPECT_EQ(cursor->RecordSize(), stored + 5 + 12);

  // Stored columns read from where the table keeps them, in the mapping's order.
  std::vector<uint8_t> record(cursor->RecordSize());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  std::array<uint8_t, 21> name{};
  bool blank = true;
  cursor->GetField(1, record, name, blank);
  EXPECT_FALSE(blank);
  EXPECT_STREQ(reinterpret_cast<const char*>(name.data()), "Anna");
  EXPECT_EQ(Db.IDOf(record), 10);

  // The same mapping again leaves the record size as it is.
  cursor->SetFieldMapping(Columns(*cursor));
  // The second mapping must start its calculated fields at the end of the stored record again;
  // starting at the current record size would add another 17 bytes.
  EXPECT_EQ(cursor->RecordSize(), stored + 5 + 12);
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(4)->Offset, stored + 5);
}

TEST_F(FieldMappingTest, ARefusedMappingLeavesTheFieldsAsTheyWere) {
  auto cursor = Open(true);
  const uint16_t stored = cursor->RecordSize();
  struct TCase {
    const char* What;
    std::function<void(std::vector<TCairnFieldDefinition>&)> Spoil;
    uint16_t Code;
  };
  const TCase cases[] = {
      {"a stored field past the record",
       [&](auto& F) { F[0].Offset = static_cast<uint16_t>(stored - 3); }, CAIRN_INVALIDFLDTYPE},
      {"a stored field inside the record header", [](auto& F) { F[1].Offset = 3; },
       CAIRN_INVALIDFLDTYPE},
      {"two columns of one name", [](auto& F) { F[3].FieldName = " twice "; }, 10038},
      {"a column named RecordID", [](auto& F) { F[2].FieldName = "recordid"; }, 10038},
      {"two columns of one number", [](auto& F) { F[3].FieldNum = 1; }, CAIRN_INVALIDFLDTYPE},
      {"a column without a type", [](auto& F) { F[2].DataType = 0; }, CAIRN_INVALIDFLDTYPE},
      {"a calculated column beyond the largest record",
       [](auto& F) {
         // Adds 136 string columns of 514 bytes, 69,904 in all, which is more than a 16-bit record
         // size can express.
         for (uint16_t n = 5; n <= 140; ++n)
           F.push_back(Calculated(n, "C" + std::to_string(n), dtString, 512));
       },
       CAIRN_RECTOOBIG},
  };
  for (const TCase& c : cases) {
    // Each case spoils a fresh, valid list, so the code it expects comes from that one change. The
    // cursor is not reopened, so a field left behind by one refusal would also upset the checks
    // after it.
    std::vector<TCairnFieldDefinition> columns = Columns(*cursor);
    c.Spoil(columns);
    EXPECT_EQ(CodeOf([&] { cursor->SetFieldMapping(columns); }), c.Code) << c.What;
    EXPECT_EQ(cursor->FieldCount(), 2) << c.What;
    EXPECT_EQ(cursor->RecordSize(), stored) << c.What;
    EXPECT_EQ(cursor->GetFieldDefinitionByPos(1)->FieldName, "ID") << c.What;
  }
}

TEST_F(FieldMappingTest, TheDefaultMappingGivesEveryFieldItsOrigin) {
  auto cursor = Open(true);
  // A result set's own fields carry no origin of their own.
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(2)->FieldOrigin, "");
  cursor->SetDefaultFieldMapping();
  ASSERT_EQ(cursor->FieldCount(), 2);
  for (int32_t i = 1; i <= 2; ++i) {
    const TCairnFieldDefinition& field = *cursor->GetFieldDefinitionByPos(i);
    EXPECT_EQ(field.FieldOrigin, "Clients." + field.FieldName);
    EXPECT_EQ(field.OriginFieldNum, field.FieldNum);
    EXPECT_EQ(field.FieldDatabaseOrigin, Db.Directory());
  }
  EXPECT_FALSE(cursor->HasExpressionFields());
}

}  // namespace
}  // namespace cairn::testing
