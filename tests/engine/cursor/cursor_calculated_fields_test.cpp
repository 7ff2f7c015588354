// Calculated fields of a cursor: computed when a stored field of a record buffer is written,
// from the buffer's own values, and never written by callers.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace cairn
