// Calculated fields of a cursor: computed when a stored field of a record buffer is written,
// from the buffer's own values, and never written by callers.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "tests/engine/cursor/maintenance_test_helpers.h"

namespace cairn {
namespace {

using testing::TMaintenanceTable;

class CalculatedFieldsTest : public ::testing::Test {
 protected:
  CalculatedFieldsTest() {
    T.Create();
    Cursor = T.Open();
    TMaintenanceTable::Append(*Cursor, 21, "Ann", "a memo");
    std::vector<TCairnFieldDefinition> mapping;
    for (int32_t i = 1; i <= 3; ++i) mapping.push_back(*Cursor->GetFieldDefinitionByPos(i));
    Twice = testing::FieldExpression("ID * 2", mapping);
    Memo = testing::FieldExpression("Notes", mapping);
    TCairnFieldDefinition twice = testing::MakeField(4, "Twice", dtInteger);
    twice.ExpressionField = true;
    twice.ExpressionTokens = Twice.get();
    TCairnFieldDefinition memo = testing::MakeField(5, "MemoText", dtString, 20);
    memo.ExpressionField = true;
    memo.ExpressionTokens = Memo.get();
    mapping.push_back(twice);
    mapping.push_back(memo);
    Cursor->SetFieldMapping(mapping);
  }

  TMaintenanceTable T;
  std::unique_ptr<TCairnCursor> Cursor;
  TCairnExprTree Twice, Memo;
};

TEST_F(CalculatedFieldsTest, WritingAStoredFieldComputesTheCalculatedOnes) {
  std::vector<uint8_t> record(Cursor->RecordSize());
  Cursor->InitRecord(record);
  TMaintenanceTable::PutInt(*Cursor, record, 1, 8);
  EXPECT_EQ(TMaintenanceTable::IntOf(*Cursor, record, 4), 16);
  // A NULL operand gives NULL.
  Cursor->PutField(1, record, std::nullopt);
  bool blank = false;
  Cursor->GetField(4, record, {}, blank);
  EXPECT_TRUE(blank);
  // Callers do not write calculated fields: the value stays the computed one.
  TMaintenanceTable::PutInt(*Cursor, record, 1, 5);
  TMaintenanceTable::PutInt(*Cursor, record, 4, 99);
  EXPECT_EQ(TMaintenanceTable::IntOf(*Cursor, record, 4), 10);
}

TEST_F(CalculatedFieldsTest, ARecordReadFromTheTableGetsItsValuesWhenCalculated) {
  std::vector<uint8_t> record(Cursor->RecordSize());
  Cursor->SetToBegin();
  ASSERT_EQ(Cursor->GetNextRecord(record), 0);
  Cursor->CalculateFields(record);
  EXPECT_EQ(TMaintenanceTable::IntOf(*Cursor, record, 4), 42);
  // A memo is read whole through an engine-owned value, which is let go again.
  EXPECT_EQ(TMaintenanceTable::TextOf(*Cursor, record, 5), "a memo");
  EXPECT_EQ(Cursor->BlobBufferCount(), 0);
}

TEST_F(CalculatedFieldsTest, ABlankMemoReadsAsTheEmptyText) {
  TCairnExprToken node;
  node.SetFieldNumber(3);
  std::vector<uint8_t> record(Cursor->RecordSize());
  Cursor->InitRecord(record);
  Cursor->GetExprFieldValue(record, node);
  EXPECT_TRUE(node.IsNull());
  EXPECT_EQ(node.DataSize(), 1);
  EXPECT_EQ(node.StringValue(), "");
}

// A computed number its field cannot hold is no value, never the low bits of the number: from
// an integer and from a float, at both ends of each width and one beyond.
TEST_F(CalculatedFieldsTest, ANumberItsFieldCannotHoldIsNoValue) {
  std::vector<TCairnFieldDefinition> mapping;
  for (int32_t i = 1; i <= 3; ++i) mapping.push_back(*Cursor->GetFieldDefinitionByPos(i));
  TCairnExprTree Small = testing::FieldExpression("ID * 1000", mapping);
  TCairnExprTree Word = testing::FieldExpression("ID - 1", mapping);
  TCairnExprTree Whole = testing::FieldExpression("ID * 100000.0", mapping);
  const struct {
    const char* Name;
    uint8_t DataType;
    TCairnExprToken* Tokens;
  } Computed[] = {{"Small", dtSmallInt, Small.get()},
                  {"Word", dtWord, Word.get()},
                  {"Whole", dtInteger, Whole.get()}};
  for (const auto& C : Computed) {
    TCairnFieldDefinition field =
        testing::MakeField(static_cast<uint16_t>(mapping.size() + 1), C.Name, C.DataType);
    field.ExpressionField = true;
    field.ExpressionTokens = C.Tokens;
    mapping.push_back(field);
  }
  Cursor->SetFieldMapping(mapping);

  // The value of a computed field at its own width; nullopt for no value.
  const auto ValueOf = [&](std::span<const uint8_t> Record,
                           int32_t Field) -> std::optional<int64_t> {
    std::array<uint8_t, 8> value{};
    bool blank = true;
    Cursor->GetField(Field, Record, value, blank);
    if (blank) return std::nullopt;
    switch (Cursor->GetFieldDefinition(Field)->DataType) {
      case dtSmallInt:
        return int16_t(value[0] | value[1] << 8);
      case dtWord:
        return uint16_t(value[0] | value[1] << 8);
      default: {
        int32_t number;
        std::memcpy(&number, value.data(), 4);
        return number;
      }
    }
  };
  const struct {
    int32_t Field;
    int32_t ID;
    std::optional<int64_t> Expected;
  } Cases[] = {
      {4, 32, 32000},          {4, -32, -32000},         {4, 33, std::nullopt},
      {4, -33, std::nullopt},  {4, 65536, std::nullopt}, {5, 1, 0},
      {5, 65536, 65535},       {5, 0, std::nullopt},     {5, 65537, std::nullopt},
      {6, 21474, 2147400000},  {6, -21474, -2147400000}, {6, 21475, std::nullopt},
      {6, -21475, std::nullopt},
  };
  std::vector<uint8_t> record(Cursor->RecordSize());
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Field) + " with ID " + std::to_string(Case.ID));
    Cursor->InitRecord(record);
    TMaintenanceTable::PutInt(*Cursor, record, 1, Case.ID);
    EXPECT_EQ(ValueOf(record, Case.Field), Case.Expected);
  }
}

}  // namespace
}  // namespace cairn
