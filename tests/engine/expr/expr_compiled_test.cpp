// The compiled form of a condition must judge every record exactly as the tree walk over the
// execution copy does: NULL columns, NULL and clamped constants, every whole-number width, dates
// and times, the edges of each type, and AND, OR and NOT around them; shapes it does not know
// are left to the tree walk.

#include "engine/expr/expr_compiled.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_values.h"
#include "engine/expr/expr_verifier.h"
#include "engine/support/utils.h"
#include "tests/engine/expr/expr_test_options.h"

namespace cairn {
namespace {

struct TCompiledColumn {
  const char* Name;
  uint8_t DataType;
  uint32_t Size;
  // The values the rows take in turn; nullopt is a blank column.
  std::vector<std::optional<int64_t>> Values;
};

class CompiledConditionTest : public ::testing::Test {
 protected:
  CompiledConditionTest() {
    uint32_t Offset = 0;
    for (TCompiledColumn& Column : Columns) {
      Offsets.push_back(Offset);
      Offset += 1 + Column.Size;
    }
    RecordSize = Offset;
    Verifier.SetErrorCode(SQLParseErrorCode);
    Verifier.SetErrorContext("SQL statement");
    Verifier.SetOnVerifyField([this](TCairnExprToken& Node) {
      const int32_t At = ColumnAt(Node.FieldName());
      if (At < 0) return false;
      Node.SetDataType(Columns[size_t(At)].DataType);
      Node.SetDataSize(int32_t(Columns[size_t(At)].Size));
      Node.SetFieldNumber(uint16_t(At + 1));
      return true;
    });
    // The cursor's reader: the has-value byte, then the value's bytes.
    Reader = [this](TCairnBaseObject*, std::span<const uint8_t> Record, TCairnExprToken& Node) {
      const size_t At = size_t(Node.FieldNumber() - 1);
      const TCompiledColumn& Column = Columns[At];
      if (Column.DataType == dtString) {
        Node.SetStringValue(Record[Offsets[At]] == 0 ? "" : "x");
      } else {
        Node.SetDataSize(int32_t(Column.Size));
        std::memcpy(Node.Value(), Record.data() + Offsets[At] + 1, Column.Size);
      }
      Node.SetIsNull(Record[Offsets[At]] == 0);
    };
    Placer = [this](const TCairnExprToken& Node, TCairnCompiledFieldPlace& Place) {
      const size_t At = size_t(Node.FieldNumber() - 1);
      if (Columns[At].DataType == dtFloat || Columns[At].DataType == dtString) return false;
      Place.FlagOffset = Offsets[At];
      Place.ValueOffset = Offsets[At] + 1;
      Place.DataType = Columns[At].DataType;
      return true;
    };
  }

  int32_t ColumnAt(const std::string& Name) const {
    for (size_t I = 0; I < Columns.size(); ++I)
      if (Name == Columns[I].Name) return int32_t(I);
    return -1;
  }

  // The tree as verified, a condition's booleans transformed; a value's tree is walked so.
  TCairnExprTree Verified(const std::string& Text, bool Condition) {
    TCairnExprParser Parser(nullptr);
    Parser.SetErrorCode(SQLParseErrorCode);
    Parser.SetErrorContext("SQL statement");
    Parser.SetExpression(Text, 1, 1);
    Parser.NextToken();
    TCairnExprTree Source(Parser.ParseExpression1(SQLOptions));
    Verifier.VerifyExpression(Source.get(), Condition, true, false);
    return Source;
  }

  // A condition's tree as a filter walks it.
  TCairnExprTree ExecutionCopy(const std::string& Text) {
    TCairnExprTree Source = Verified(Text, true);
    return TCairnExprTree(OptimizeExprTokens(Source.get(), 0, false, true, Reader, nullptr));
  }

  // Row I takes value (I * step) of each column's list, the step differing per column, so that
  // the rows pair the columns' values in many ways; the last row is blank throughout.
  std::vector<std::vector<uint8_t>> Rows() const {
    std::vector<std::vector<uint8_t>> Result;
    for (size_t I = 0; I < 60; ++I) {
      std::vector<uint8_t> Record(RecordSize, 0);
      for (size_t C = 0; C < Columns.size(); ++C) {
        const auto& Values = Columns[C].Values;
        const std::optional<int64_t> Value = Values[(I * (C + 1) + C) % Values.size()];
        if (!Value) continue;
        Record[Offsets[C]] = 1;
        if (Columns[C].DataType == dtString) {
          Record[Offsets[C] + 1] = uint8_t(*Value);
        } else if (Columns[C].DataType == dtFloat) {
          const double D = double(*Value);
          std::memcpy(Record.data() + Offsets[C] + 1, &D, sizeof D);
        } else {
          std::memcpy(Record.data() + Offsets[C] + 1, &*Value, Columns[C].Size);
        }
      }
      Result.push_back(std::move(Record));
    }
    Result.emplace_back(RecordSize, uint8_t{0});
    return Result;
  }

  bool Walk(TCairnExprToken& Tree, const std::vector<uint8_t>& Record) {
    EvaluateExprTokens(&Tree, Record, 0, Reader, nullptr);
    return !Tree.IsNull() && Tree.WordValue() != 0;
  }

  std::vector<TCompiledColumn> Columns = {
      {"Small", dtSmallInt, 2, {std::nullopt, -32768, -1, 0, 1, 5, 32766, 32767}},
      {"W", dtWord, 2, {0, 1, 5, 65534, 65535, std::nullopt}},
      {"Age", dtInteger, 4, {5, std::nullopt, INT32_MIN, -5, 0, 4, 6, 30, INT32_MAX}},
      {"Big", dtLargeInt, 8, {INT64_MIN, -1, 0, 5, 3000000000, INT64_MAX, std::nullopt}},
      {"Born", dtDate, 4, {738000, 737999, 738001, 1, std::nullopt, 2}},
      {"At", dtTime, 4, {0, 36000000, 35999999, 36000001, 86399999, std::nullopt, 43200000}},
      {"Price", dtFloat, 8, {std::nullopt, 5, 7}},
      {"Name", dtString, 8, {std::nullopt, 0x78}},
  };
  std::vector<uint32_t> Offsets;
  uint32_t RecordSize = 0;
  TCairnFieldValueCallback Reader;
  TCairnFieldPlacer Placer;
  TCairnExprVerifier Verifier;
};

TEST_F(CompiledConditionTest, JudgesEveryRecordAsTheTreeWalkDoes) {
  const struct {
    const char* Text;
    bool Compiles;
  } Cases[] = {
      {"Age = 5", true},
      {"Age <> 5", true},
      {"Age < 5", true},
      {"Age > 5", true},
      {"Age <= 5", true},
      {"Age >= 5", true},
      {"5 < Age", true},
      {"5 >= Age", true},
      {"Age >= 4 AND Age < 6", true},
      {"Age < 0 OR Age > 29", true},
      {"NOT (Age = 5)", true},
      {"NOT (Age > 0 AND Small < 0) OR W = 5", true},
      {"Age = NULL", true},
      {"Age <> NULL", true},
      {"Age >= NULL", true},
      {"Age < NULL", true},
      {"Small = 40000", true},
      {"Small <> 40000", true},
      {"Small < 40000", true},
      {"Small <= 32767", true},
      {"Small >= 40000", true},
      {"Small > -40000", true},
      {"Small <= -40000", true},
      {"Small < -32768", true},
      {"W >= 65535", true},
      {"W > 70000", true},
      {"W < -1", true},
      {"Age > 3000000000", true},
      {"Age >= -3000000000", true},
      {"Big >= 3000000000", true},
      {"Big < -1 OR Big = 9223372036854775807", true},
      {"Born >= CAST('2021-08-01' AS DATE)", true},
      {"Born = CAST('2021-08-01' AS DATE) OR Born < CAST('0001-01-02' AS DATE)", true},
      {"At < CAST('10:00:00' AS TIME)", true},
      {"At = CAST('10:00:00' AS TIME)", true},
      {"Age = 5.5", false},
      {"Price > 5", false},
      {"Age > 5 AND Price > 5", false},
      {"Age + 1 > 5", false},
      {"Age = Small", false},
      {"Age IS NULL", true},
      {"Age IS NOT NULL AND NOT (W IS NULL)", true},
      {"Name = 'x' AND Age = 5", false},
      {"Age BETWEEN 4 AND 6", false},
  };
  const std::vector<std::vector<uint8_t>> Records = Rows();
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    TCairnExprTree Tree = ExecutionCopy(Case.Text);
    ASSERT_NE(Tree, nullptr);
    std::vector<bool> Walked;
    for (const auto& Record : Records) Walked.push_back(Walk(*Tree, Record));
    TCairnCompiledCondition Compiled;
    EXPECT_EQ(Compiled.Compile(*Tree, Placer), Case.Compiles);
    EXPECT_EQ(Compiled.Compiled(), Case.Compiles);
    if (!Compiled.Compiled()) continue;
    EXPECT_LE(Compiled.RecordSizeNeeded(), RecordSize);
    for (size_t I = 0; I < Records.size(); ++I)
      EXPECT_EQ(Compiled.Holds(Records[I]), Walked[I]) << "row " << I;
    // The tree walk judges the records after the compile as before it.
    for (size_t I = 0; I < Records.size(); ++I)
      EXPECT_EQ(Walk(*Tree, Records[I]), Walked[I]) << "row " << I << " walked again";
  }
}

// A compiled value gives what the tree walk's root holds after it: NULL where it is NULL, else
// the value read in the root's type, for every row of edge values (wrapping in INTEGER and
// LARGEINT, MOD by 0 and by -1, NULL operands); shapes it does not know are left to the walk.
TEST_F(CompiledConditionTest, ValuesComeOutAsTheTreeWalkWorksThem) {
  const struct {
    const char* Text;
    bool Compiles;
  } Cases[] = {
      {"Age", true},
      {"Small", true},
      {"W", true},
      {"Big", true},
      {"Born", true},
      {"At", true},
      {"Age MOD 100", true},
      {"Age MOD 7 + 1", true},
      {"Age MOD 0", true},
      {"Age MOD (0 - 1)", true},
      {"Big MOD (0 - 1)", true},
      {"Age MOD (0 - 7)", true},
      {"(0 - 7) MOD Age", true},
      {"7 MOD Age", true},
      {"Age MOD -1", false},
      {"Age + 1", true},
      {"Age - 1", true},
      {"Age * 3", true},
      {"Age * Age", true},
      {"Age + 2147483647", true},
      {"Age * 3000000000", true},
      {"Age MOD 3000000000", true},
      {"Big MOD 100", true},
      {"Big * 3", true},
      {"Big - Age", true},
      {"Big MOD Small", true},
      {"Small + W", true},
      {"Small * W - Age", true},
      {"W MOD 7", true},
      {"(Age + 1) MOD (Small + 2)", true},
      {"Age - Age MOD 2", true},
      {"Age + NULL", false},
      {"Age / 3", false},
      {"Born + 1", false},
      {"At - 1", false},
      {"Price + 1", false},
      {"Age + 1.5", false},
      {"-Age", false},
      {"ABS(Age)", false},
      {"Name", false},
      {"Price", false},
  };
  const std::vector<std::vector<uint8_t>> Records = Rows();
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    TCairnExprTree Tree = Verified(Case.Text, false);
    ASSERT_NE(Tree, nullptr);
    TCairnCompiledValue Compiled;
    EXPECT_EQ(Compiled.Compile(*Tree, Placer), Case.Compiles);
    EXPECT_EQ(Compiled.Compiled(), Case.Compiles);
    if (!Compiled.Compiled()) continue;
    EXPECT_EQ(Compiled.DataType(), Tree->DataType());
    EXPECT_LE(Compiled.RecordSizeNeeded(), RecordSize);
    size_t Nulls = 0;
    for (size_t I = 0; I < Records.size(); ++I) {
      EvaluateExprTokens(Tree.get(), Records[I], 0, Reader, nullptr);
      int64_t Value = 0;
      const bool Known = Compiled.Evaluate(Records[I].data(), Value);
      ASSERT_EQ(Known, !Tree->IsNull()) << "row " << I;
      if (!Known) {
        ++Nulls;
        continue;
      }
      EXPECT_EQ(Value, ExprValueAsInt64(Tree->DataType() == dtDate || Tree->DataType() == dtTime
                                            ? uint8_t(dtInteger)
                                            : Tree->DataType(),
                                        Tree->ValueBuffer()))
          << "row " << I;
    }
    // The last row is blank throughout: every case has a NULL, and only a MOD by 0 has nothing
    // else.
    EXPECT_GT(Nulls, 0u);
    if (std::string(Case.Text) != "Age MOD 0") EXPECT_LT(Nulls, Records.size());
  }
}

}  // namespace
}  // namespace cairn
