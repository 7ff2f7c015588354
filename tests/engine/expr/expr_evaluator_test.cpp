// The tree walk over parsed and verified trees, the execution copy (folding, prefix and
// case-insensitive comparisons, the LIKE rewrites, clamped constants), and the tree services.

#include "engine/expr/expr_evaluator.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_text.h"
#include "engine/expr/expr_values.h"
#include "engine/expr/expr_verifier.h"
#include "engine/support/utils.h"
#include "tests/engine/expr/expr_test_options.h"

namespace cairn {
namespace {

// Condition text is parsed, verified against a small table of columns and walked over a row held
// in memory, and the tree's optimized copy is walked the same way so that the two can be compared.
// Verification comes first, because it gives the column nodes the types that both the walk and the
// optimizer rely on. The walk leaves its result in the tree's root and gets column values through
// a callback, which reads the row last stored in the fixture and counts its fetches. Trees the
// parser would not produce are linked node by node, and the searches and rewrites are checked on
// the trees themselves.
struct TColumn {
  uint8_t DataType;
  uint8_t SubType;
  int32_t Size;
};

using TCell = std::optional<std::variant<std::string, int64_t>>;
using TRow = std::map<std::string, TCell>;

// The verifier and the callback both capture this fixture, so a test changes what they see by
// changing the members. GoogleTest builds a new fixture for each test, so rows and fetch counts do
// not carry over from one test to the next.
class EvaluatorTest : public ::testing::Test {
 protected:
  EvaluatorTest() {
    Verifier.SetErrorCode(SQLParseErrorCode);
    Verifier.SetErrorContext("SQL statement");
    // Resolves a column by name and copies its type, sub-type and size onto the node; false
    // reports a name that the table does not have.
    Verifier.SetOnVerifyField([this](TCairnExprToken& Node) {
      const auto Found = Columns.find(Node.FieldName());
      if (Found == Columns.end()) return false;
      Node.SetDataType(Found->second.DataType);
      Node.SetSubType(Found->second.SubType);
      Node.SetDataSize(Found->second.Size);
      return true;
    });
    // The record bytes are ignored: the value comes from Row, looked up by the node's column name.
    // That is why the tests can pass an empty record.
    Callback = [this](TCairnBaseObject*, std::span<const uint8_t>, TCairnExprToken& Node) {
      // Counted before anything else, so a fetch of a NULL column counts too; the short-circuit
      // test depends on these totals.
      ++Fetches[Node.FieldName()];
      const TColumn& Column = Columns.at(Node.FieldName());
      // at() throws for a missing name, so a row must have an entry for each column the expression
      // reads, even if that entry is NULL.
      const TCell& Cell = Row.at(Node.FieldName());
      if (Column.DataType == dtString) {
        // A NULL cell still gives the node a value of its type, an empty string here or 0 below,
        // next to the null flag.
        Node.SetStringValue(Cell ? std::get<std::string>(*Cell) : "");
      } else {
        const int64_t V = Cell ? std::get<int64_t>(*Cell) : 0;
        // The setter has to match the column's width: 16 bits for SMALLINT and BOOLEAN, 32 for the
        // rest, which includes the day number of a DATE.
        if (Column.DataType == dtSmallInt || Column.DataType == dtBoolean)
          Node.SetInt16Value(int16_t(V));
        else
          Node.SetInt32Value(int32_t(V));
      }
      // Set on every fetch, to true or to false, so a NULL from one row does not stay on the node
      // when the same tree is walked over the next.
      Node.SetIsNull(!Cell);
    };
  }

  // Returns the source tree, verified in place and not yet optimized. The parser needs its text
  // and then one NextToken call, which loads the first token, before it can parse.
  TCairnExprTree Verify(const std::string& Text) {
    TCairnExprParser Parser(nullptr);
    Parser.SetErrorCode(SQLParseErrorCode);
    Parser.SetErrorContext("SQL statement");
    Parser.SetExpression(Text, 1, 1);
    Parser.NextToken();
    TCairnExprTree Tree(Parser.ParseExpression1(SQLOptions));
    // The parser stops where the expression ends, so text left unread would otherwise go unnoticed
    // and the test would judge a shorter condition than the one written.
    EXPECT_TRUE(Parser.CheckToken(tkEndOfText)) << Text;
    Verifier.VerifyExpression(Tree.get(), true, true, false);
    return Tree;
  }

  // The result is a separate tree with its own owner; the source stays with the caller, and
  // several tests optimize or evaluate it again.
  TCairnExprTree Optimize(TCairnExprToken* Tree, bool CaseInsensitive, bool NoPartialMatch) {
    return TCairnExprTree(
        OptimizeExprTokens(Tree, LocaleID, CaseInsensitive, NoPartialMatch, Callback, nullptr));
  }

  bool Holds(TCairnExprToken* Tree, const TRow& Values) {
    // The row must be in place before the walk, since the callback reads it from the fixture and
    // not from an argument.
    Row = Values;
    EvaluateExprTokens(Tree, {}, LocaleID, Callback, nullptr);
    EXPECT_EQ(Tree->DataType(), dtBoolean);
    // Only the root's word is read, not its null flag, so a condition counts as holding exactly
    // when that word is nonzero.
    return Tree->WordValue() != 0;
  }

  std::map<std::string, TColumn> Columns = {{"Name", {dtString, subNone, 31}},
                                            {"Age", {dtInteger, subNone, 4}},
                                            {"Small", {dtSmallInt, subNone, 2}},
                                            {"Born", {dtDate, subNone, 4}},
                                            {"Title", {dtString, subNone, 11}}};
  TRow Row;
  // Fetches per column name, added up over all the walks of one test.
  std::map<std::string, int> Fetches;
  uint32_t LocaleID = 0;
  TCairnFieldValueCallback Callback;
  TCairnExprVerifier Verifier;
};

// Fills every column the fixture knows. Title is NULL and Born is day 738000 in all rows, so a
// case varies only Name, Age and Small.
TRow Person(TCell Name, TCell Age = int64_t(30), TCell Small = int64_t(1)) {
  return {{"Name", Name},
          {"Age", Age},
          {"Small", Small},
          {"Born", int64_t(738000)},
          {"Title", std::nullopt}};
}

TEST_F(EvaluatorTest, OperatorsPredicatesAndFunctionsComputeThroughTheWalk) {
  // Several cases fix how NULL behaves. A NULL Title adds nothing to a string, so 'Smith' + NULL
  // is 'Smith', while Age + NULL is NULL. A NULL Name satisfies both NOT LIKE and < 'a', but a
  // NULL lower bound makes BETWEEN false. Dividing integers keeps the fraction: 30 / 4 is 7.5.
  const struct {
    const char* Text;
    TRow Values;
    bool Expected;
  } Cases[] = {
      {"Age + 1 = 31", Person("Smith"), true},
      {"Age / 4 = 7.5", Person("Smith"), true},
      {"Name + 'son' = 'Smithson'", Person("Smith"), true},
      {"Name + Title = 'Smith'", Person("Smith"), true},
      {"Age + NULL IS NULL", Person("Smith"), true},
      {"Born + 1 - Born = 1", Person("Smith"), true},
      {"Name LIKE 'S%h'", Person("Smith"), true},
      {"Name NOT LIKE 'S%h'", Person(std::nullopt), true},
      {"Age IN (10, 30)", Person("Smith"), true},
      {"Age NOT IN (10, 20)", Person("Smith"), true},
      {"Age BETWEEN 30 AND 31", Person("Smith"), true},
      {"Age BETWEEN NULL AND 31", Person("Smith"), false},
      {"UPPER(Name) = 'SMITH' AND LENGTH(Name) = 5", Person("Smith"), true},
      {"NOT (Age > 40) OR Name = 'x'", Person("Smith"), true},
      {"Name IS NULL", Person(std::nullopt), true},
      {"Name < 'a'", Person(std::nullopt), true},
      {"IF(Age > 18 THEN 'adult' ELSE 'child') = 'adult'", Person("Smith"), true},
  };
  for (const auto& Case : Cases) {
    TCairnExprTree Tree = Verify(Case.Text);
    EXPECT_EQ(Holds(Tree.get(), Case.Values), Case.Expected) << Case.Text;
  }
}

TEST_F(EvaluatorTest, AndOrAndInSkipWhatCannotChangeTheResult) {
  TCairnExprTree And = Verify("Age > 40 AND Name = 'x'");
  TCairnExprTree Or = Verify("Age = 30 OR Name = 'x'");
  TCairnExprTree In = Verify("Age IN (30, Small)");
  EXPECT_FALSE(Holds(And.get(), Person("Smith")));
  EXPECT_TRUE(Holds(Or.get(), Person("Smith")));
  EXPECT_TRUE(Holds(In.get(), Person("Smith")));
  // Name would be read only if 30 > 40 were true or 30 = 30 false, and Small only if the 30 listed
  // before it had not matched.
  EXPECT_EQ(Fetches["Name"], 0);
  EXPECT_EQ(Fetches["Small"], 0);
  // One fetch of Age for each of the three trees; the IN reads its left side once, not once per
  // list item.
  EXPECT_EQ(Fetches["Age"], 3);
  // The same tree serves the next record.
  EXPECT_TRUE(Holds(And.get(), Person("x", int64_t(50))));
  // With Age 50 the left side of the AND holds, so now the right side has to be read.
  EXPECT_EQ(Fetches["Name"], 1);
}

TEST_F(EvaluatorTest, AColumnWithoutARecordCallbackIsAnInternalError) {
  TCairnExprTree Tree = Verify("Age + 1 > 5");
  try {
    // The fourth argument is an empty callback, so the walk has no way to get Age and must report
    // it by name.
    EvaluateExprTokens(Tree.get(), {}, 0, {}, nullptr);
    // Reached only if nothing was thrown; without it the test would pass when the error is
    // missing.
    ADD_FAILURE() << "no error";
  } catch (const ECairnExprError& E) {
    EXPECT_EQ(E.ErrorCode(), SQLParseErrorCode);
    EXPECT_EQ(E.ErrorMessage(), "Internal error: Column \"Age\" specified illegally");
  }
}

TEST_F(EvaluatorTest, NestingBeyondTheLimitIsRefusedNotOverflowed) {
  // Built by hand: the parser and verifier bound their own input, a peer's tree may not be.
  // NOT NOT ... TRUE, or ABS(ABS(... -5)) for the deeper frames of function calls.
  auto Chain = [](int32_t Depth, bool Calls) {
    // The innermost constant counts as the first level, so the loop adds Depth - 1 operators above
    // it and the longest path has exactly Depth nodes.
    TCairnExprToken* Tree = new TCairnExprToken;
    Tree->SetTokenType(etCONST);
    Tree->SetDataType(Calls ? dtInteger : dtBoolean);
    if (Calls)
      Tree->SetInt32Value(-5);
    else
      Tree->SetBooleanValue(true);
    for (int32_t I = 1; I < Depth; ++I) {
      auto* Node = new TCairnExprToken;
      Node->SetTokenType(Calls ? etFUNC : etUNARY);
      Node->SetTokenOperator(Calls ? eoABS : eoNOT);
      Node->SetDataType(Calls ? dtInteger : dtBoolean);
      Node->SetDataSize(Calls ? 4 : 2);
      if (Calls)
        Node->AddArgumentExpToken(Tree);
      else
        Node->SetLeftExpToken(Tree);
      // The chain grows upwards: the tree so far becomes the child, is linked back to its new
      // parent, and the parent becomes the root.
      Tree->SetUpperExpToken(Node);
      Tree = Node;
    }
    return TCairnExprTree(Tree);
  };
  // Exactly at the limit, which must still be evaluated.
  TCairnExprTree Allowed = Chain(MaxEvaluateDepth, false);
  EvaluateExprTokens(Allowed.get(), {}, 0, {}, nullptr);
  // There are MaxEvaluateDepth - 1 NOTs over TRUE, and each pair cancels out. At a depth of 3, for
  // example, two NOTs would give TRUE again, hence 1 for an even count.
  EXPECT_EQ(Allowed->WordValue(), (MaxEvaluateDepth - 1) % 2 == 0 ? 1 : 0);
  TCairnExprTree Calls = Chain(MaxEvaluateDepth, true);
  EvaluateExprTokens(Calls.get(), {}, 0, {}, nullptr);
  // The innermost ABS turns -5 into 5 and the others leave it so.
  EXPECT_EQ(Calls->Int32Value(), 5);

  TCairnExprTree DeepCalls = Chain(MaxEvaluateDepth + 1, true);
  TCairnExprTree DeepNots = Chain(MaxEvaluateDepth + 1, false);
  // One level too many must be refused on both ways in: pass 0 evaluates the nested calls, pass 1
  // builds an execution copy of the nested NOTs.
  for (int Pass = 0; Pass < 2; ++Pass) {
    try {
      if (Pass == 0)
        EvaluateExprTokens(DeepCalls.get(), {}, 0, {}, nullptr);
      else
        TCairnExprTree(OptimizeExprTokens(DeepNots.get(), 0, false, true, {}, nullptr));
      ADD_FAILURE() << "no error in pass " << Pass;
    } catch (const ECairnExprError& E) {
      EXPECT_EQ(E.ErrorCode(), SQLParseErrorCode);
      EXPECT_EQ(E.ErrorMessage(), "Expression nested too deeply");
    }
  }
}

TEST_F(EvaluatorTest, SubSelectsAskTheirQueryForTheFilteredCount) {
  // Stands in for a sub-query: it returns a preset count and remembers which node it was asked to
  // build its filter from.
  struct TFakeQuery : TCairnBaseObject, TCairnSubSelectSource {
    int64_t Count = 0;
    TCairnExprToken* Filter = nullptr;
    void BuildSubSelectFilter(TCairnExprToken& InExpToken) override { Filter = &InExpToken; }
    int64_t GetSubSelectRecordCount() override { return Count; }
  } Query;
  for (const TCairnExprOperator Operator : {eoSUBIN, eoNOTSUBIN}) {
    TCairnExprTree In(new TCairnExprToken);
    In->SetTokenType(etEXTBINARY);
    In->SetTokenOperator(Operator);
    In->SetDataType(dtBoolean);
    // Argument 0 is the value looked for and argument 1 the sub-select, so the order of the two
    // AddArgumentExpToken calls matters.
    auto* Value = new TCairnExprToken;
    Value->SetTokenType(etCONST);
    Value->SetDataType(dtInteger);
    Value->SetInt32Value(7);
    auto* SubSelect = new TCairnExprToken;  // a column-like node naming the sub-query
    SubSelect->SetTokenType(etFIELD);
    SubSelect->SetSourceObject(&Query);
    In->AddArgumentExpToken(Value);
    In->AddArgumentExpToken(SubSelect);
    for (const int64_t Count : {0, 3}) {
      Query.Count = Count;
      // Cleared each time, so that the pointer left by the previous count cannot satisfy the check
      // below.
      Query.Filter = nullptr;
      // No callback: the sub-select node itself is never evaluated as a column.
      EvaluateExprTokens(In.get(), {}, 0, {}, nullptr);
      EXPECT_EQ(Query.Filter, In.get());
      // A count of 3 makes SUBIN true and NOTSUBIN false; a count of 0 gives the reverse.
      EXPECT_EQ(In->WordValue() != 0, (Count > 0) == (Operator == eoSUBIN));
    }
  }
}

// ---- the execution copy ----

TEST_F(EvaluatorTest, FilterStarPatternsFollowTheFiltersOptions) {
  TCairnExprTree Source = Verify("Name = 'Sm*'");
  // In 'Sm*' the prefix is 2 characters long. With NoPartialMatch the length is 0 and the star is
  // an ordinary character, so 'Smith' fails and only the value 'Sm*' itself matches. The node
  // becomes a COMPARE in all three cases.
  const struct {
    bool CaseInsensitive, NoPartialMatch;
    TCairnExprTokenType Kind;
    int32_t PartialLength;
    bool Smith, LowerSmith, Literal;
  } Cases[] = {
      {false, false, etCOMPARE, 2, true, false, true},
      {false, true, etCOMPARE, 0, false, false, true},
      {true, false, etCOMPARE, 2, true, true, true},
  };
  // All three copies come from the one source tree, so this also relies on optimizing not using up
  // the source.
  for (const auto& Case : Cases) {
    TCairnExprTree Copy = Optimize(Source.get(), Case.CaseInsensitive, Case.NoPartialMatch);
    EXPECT_EQ(Copy->TokenType(), Case.Kind);
    EXPECT_EQ(Copy->PartialLength(), Case.PartialLength);
    EXPECT_EQ(Copy->CaseInsensitive(), Case.CaseInsensitive);
    EXPECT_EQ(Holds(Copy.get(), Person("Smith")), Case.Smith);
    EXPECT_EQ(Holds(Copy.get(), Person("smith")), Case.LowerSmith);
    EXPECT_EQ(Holds(Copy.get(), Person("Sm*")), Case.Literal);
    // Neither a NULL name nor one shorter than the prefix may match, whatever the options.
    EXPECT_FALSE(Holds(Copy.get(), Person(std::nullopt)));
    EXPECT_FALSE(Holds(Copy.get(), Person("S")));
  }
  // Without a star or the option the comparison stays as written.
  TCairnExprTree Plain = Verify("Name = 'Smith'");
  EXPECT_EQ(Optimize(Plain.get(), false, false)->TokenType(), etBINARY);
  // A lone run of stars: = always holds, <> never.
  TCairnExprTree All = Verify("Name = '**'");
  TCairnExprTree None = Verify("Name <> '*'");
  TCairnExprTree AllCopy = Optimize(All.get(), false, false);
  // The column is gone from the copy, which is why even a NULL Name satisfies it on the next line.
  EXPECT_EQ(ExprTokensToText(AllCopy.get()), "TRUE = TRUE");
  EXPECT_TRUE(Holds(AllCopy.get(), Person(std::nullopt)));
  EXPECT_FALSE(Holds(Optimize(None.get(), false, false).get(), Person("x")));
}

TEST_F(EvaluatorTest, LikeWithOneTrailingRunOfPercentBecomesAPrefixComparison) {
  const struct {
    const char* Text;
    TCairnExprTokenType Kind;
    const char* Constant;  // the compared prefix, when it becomes one
  } Cases[] = {
      {"Name LIKE 'Sm%'", etCOMPARE, "Sm"},
      {"Name NOT LIKE 'Sm%%'", etCOMPARE, "Sm"},
      {"Name LIKE 'a\\%%' ESCAPE '\\'", etCOMPARE, "a%"},
      {"Name LIKE 'a\\bc%' ESCAPE '\\'", etCOMPARE, "abc"},
      {"Name LIKE 'ab\\%c%' ESCAPE '\\'", etCOMPARE, "ab%c"},
      {"Name LIKE '%ab%'", etEXTBINARY, nullptr},
      {"Name LIKE 'a_%'", etEXTBINARY, nullptr},
      {"Name LIKE 'a\\_%' ESCAPE '\\'", etEXTBINARY, nullptr},
      {"Name LIKE 'a%b'", etEXTBINARY, nullptr},
      {"Name LIKE 'Smith'", etEXTBINARY, nullptr},
      {"Name LIKE '%'", etBINARY, nullptr},
  };
  for (const auto& Case : Cases) {
    TCairnExprTree Source = Verify(Case.Text);
    // NoPartialMatch is on here and the prefixes still appear: the option governs stars in =
    // comparisons, not LIKE.
    TCairnExprTree Copy = Optimize(Source.get(), false, true);
    EXPECT_EQ(Copy->TokenType(), Case.Kind) << Case.Text;
    if (Case.Constant) {
      ASSERT_NE(Copy->RightExpToken(), nullptr) << Case.Text;
      EXPECT_EQ(Copy->RightExpToken()->StringValue(), Case.Constant) << Case.Text;
      // The length is that of the unescaped prefix, without escape characters or the trailing
      // percents.
      EXPECT_EQ(Copy->PartialLength(), int32_t(std::string(Case.Constant).size())) << Case.Text;
      // A LIKE keeps its operands as arguments, a COMPARE as left and right, so nothing may be
      // left in the argument list after the change.
      EXPECT_EQ(Copy->ArgumentCount(), 0) << Case.Text;
    }
  }
}

// The execution copy must never change a result: every expression holds on the copy exactly when
// it holds on the source tree, NULL rows and clamped constants included.
TEST_F(EvaluatorTest, TheExecutionCopyAgreesWithThePlainTree) {
  // Many of these are conditions where converting the constant to the column's type could change
  // the answer. If 40000 simply became 32767, Small = 40000 would hold for a Small of 32767; if
  // 30.5 became 30, Age < 30.5 would fail for an Age of 30.
  const char* Texts[] = {
      "Name LIKE 'Sm%'",
      "Name NOT LIKE 'Sm%'",
      "Name LIKE '%'",
      "Name NOT LIKE '%'",
      "Name LIKE 'a\\%%' ESCAPE '\\'",
      "Name LIKE 'ab\\%c%' ESCAPE '\\'",
      "Name LIKE '%' OR Age > 100",
      "Small = 40000",
      "Small <> 40000",
      "Small < 40000",
      "Small >= 40000",
      "Small > -40000",
      "Small <= -40000",
      "Small IN (1, 40000)",
      "Small NOT IN (40000)",
      "Small BETWEEN 0 AND 40000",
      "Small BETWEEN -40000 AND 0",
      "Age = 30.5",
      "Age < 30.5",
      "Age > 30.5",
      "Age <= 29.5",
      "Age >= -0.5",
      "Small < -0.5",
      "Age + 0 > 5",
      "Age > 2 + 3",
      "NOT (1 = 2) AND Age = 30",
      "UPPER(Name) = UPPER('smith')",
      "Name = 'Sm' + 'ith'",
      "Age IN (10 + 20, 5)",
      "CASE WHEN Age > 18 THEN 'adult' ELSE 'child' END = 'adult'",
      "CASE Age WHEN 30 THEN 1 WHEN 31 THEN 2 END = 2",
      "CASE WHEN 1 = 2 THEN 'x' WHEN 1 = 1 THEN Name END = 'Smith'",
      "IF(Name IS NULL THEN 1 + 1 ELSE Age) = 2",
      "COALESCE(Name, 'none') LIKE 'no%'",
  };
  // Chosen to sit on the edges the texts probe: both ends of SMALLINT, names containing a real
  // percent sign, a name equal to the bare prefix, and a row of NULLs.
  const TRow Rows[] = {
      Person("Smith", int64_t(30), int64_t(32767)), Person("a%", int64_t(5), int64_t(-32768)),
      Person("ab%cd", int64_t(30), int64_t(0)), Person(std::nullopt, std::nullopt, std::nullopt),
      Person("Sm", int64_t(31), int64_t(1))};
  // One copy and one source serve all five rows, so a value left over from an earlier row would
  // show up as a difference.
  for (const char* Text : Texts) {
    TCairnExprTree Source = Verify(Text);
    TCairnExprTree Copy = Optimize(Source.get(), false, true);
    for (const TRow& Values : Rows)
      EXPECT_EQ(Holds(Copy.get(), Values), Holds(Source.get(), Values))
          << Text << " with Name " << (Values.at("Name") ? "set" : "NULL");
  }
}

TEST_F(EvaluatorTest, ConstantsTakeTheColumnsTypeAndAreFlaggedWhenClamped) {
  TCairnExprTree Source = Verify("Small = 40000");
  TCairnExprTree Copy = Optimize(Source.get(), false, true);
  // Points into Copy and is valid only while Copy lives.
  const TCairnExprToken* Constant = Copy->RightExpToken();
  EXPECT_EQ(Constant->TokenType(), etCONST);
  EXPECT_EQ(Constant->DataType(), dtSmallInt);
  EXPECT_EQ(Constant->DataSize(), 2);
  // 40000 does not fit in a SMALLINT, so the constant holds the nearest value that does, and the
  // flag checked next records that it is not the number written.
  EXPECT_EQ(Constant->Int16Value(), 32767);
  EXPECT_TRUE(Constant->InvalidValue());
  // Column and constant are both 32767 here, so only the flag keeps this from holding.
  EXPECT_FALSE(Holds(Copy.get(), Person("x", int64_t(1), int64_t(32767))));
  // Evaluating again keeps the flag: it belongs to the constant.
  EXPECT_TRUE(Copy->RightExpToken()->InvalidValue());

  // x + 0 > 5 keeps the sum as a computed node and gives 5 the sum's type.
  TCairnExprTree Sum = Verify("Small + 0 > 5");
  TCairnExprTree SumCopy = Optimize(Sum.get(), false, true);
  EXPECT_EQ(SumCopy->LeftExpToken()->TokenType(), etBINARY);
  // Compared with the source sum's own type, so the test does not fix which type the verifier
  // gives to SMALLINT plus a constant.
  EXPECT_EQ(SumCopy->RightExpToken()->DataType(), Sum->LeftExpToken()->DataType());
  EXPECT_FALSE(SumCopy->RightExpToken()->InvalidValue());

  // NOT (1 = 2) folds whole into TRUE.
  TCairnExprTree Not = Verify("NOT (1 = 2)");
  TCairnExprTree NotCopy = Optimize(Not.get(), false, true);
  EXPECT_EQ(NotCopy->TokenType(), etCONST);
  EXPECT_EQ(NotCopy->DataType(), dtBoolean);
  EXPECT_EQ(NotCopy->WordValue(), 1);
}

TEST_F(EvaluatorTest, OptimizingLeavesTheSourceTreesShape) {
  TCairnExprTree Source =
      Verify("UPPER(Name) = UPPER('smith') AND (Age + 1 IN (2 * 3, Small) OR Name LIKE 'a%')");
  // Taken before optimizing, as the reference for finding any change made to the source.
  TCairnExprTree Before(CopyExprTokens(Source.get()));
  TCairnExprTree Copy = Optimize(Source.get(), false, false);
  EXPECT_TRUE(ExprTokensEqual(Before.get(), Source.get()));
  // The source's last token must also keep its position in the text, not just its place in the
  // tree.
  EXPECT_EQ(FindLastPositionToken(Before.get())->Column(),
            FindLastPositionToken(Source.get())->Column());
  EXPECT_TRUE(Copy->LeftExpToken()->CaseInsensitive());  // UPPER against UPPER
  // Every link of the copy points into the copy.
  std::vector<const TCairnExprToken*> Pending = {Copy.get()};
  // Visits the copy with an explicit stack. Each child is checked against the node it was reached
  // from, so a node shared with the source, whose parent is still a source node, would be caught.
  while (!Pending.empty()) {
    const TCairnExprToken* Node = Pending.back();
    Pending.pop_back();
    auto Child = [&](const TCairnExprToken* C) {
      if (!C) return;
      EXPECT_EQ(C->UpperExpToken(), Node);
      Pending.push_back(C);
    };
    Child(Node->LeftExpToken());
    Child(Node->RightExpToken());
    // Function and IN operands hang in the argument list, not on the left and right links, so they
    // need their own pass.
    for (const TCairnExprToken* A : Node->ArgumentExpTokens()) Child(A);
  }
  // Folded constants keep the text they were computed from.
  EXPECT_EQ(ExprTokensToText(Copy.get()),
            "UPPER(Name) = UPPER('smith') AND Age + 1 IN (2 * 3 , Small) OR Name = 'a%'");
  // The text above still reads UPPER('smith'), but the node now holds the computed value.
  EXPECT_EQ(Copy->LeftExpToken()->RightExpToken()->StringValue(), "SMITH");
  // Argument 0 of the IN is Age + 1, so the folded 2 * 3 is argument 1.
  EXPECT_EQ(Copy->RightExpToken()->LeftExpToken()->GetArgumentExpToken(1)->Int32Value(), 6);
}

TEST(TrailingWildcardPattern, ExamplesOfStarsAndEscapedPercents) {
  const struct {
    const char* Pattern;
    char Wildcard, Escape;
    bool Expected;
  } Cases[] = {
      {"abc*", '*', 0, true},     {"abc**", '*', 0, true},    {"***", '*', 0, true},
      {"a*b", '*', 0, false},     {"*abc", '*', 0, false},    {"ab*c*", '*', 0, false},
      {"", '*', 0, false},        {"abc", '*', 0, false},     {"a%", '%', '\\', true},
      {"\\%", '%', '\\', false},  {"a\\%", '%', '\\', false}, {"a\\%%", '%', '\\', true},
      {"\\%a%", '%', '\\', true}, {"%", '%', '\\', true},     {"a%b%", '%', '\\', false},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(IsTrailingWildcardPattern(Case.Pattern, Case.Wildcard, Case.Escape), Case.Expected)
        << Case.Pattern;
}

// ---- rewrites and searches ----

TEST_F(EvaluatorTest, ComparisonsReverseAndOperandsExchange) {
  TCairnExprTree Tree = Verify("5 < Age AND Age + 1 >= Small");
  // Reversing swaps the sides and mirrors the operator without negating it: < becomes > and >=
  // becomes <=, so the condition means the same.
  ReverseComparison(Tree->LeftExpToken());
  ReverseComparison(Tree->RightExpToken());
  EXPECT_EQ(ExprTokensToText(Tree.get()), "Age > 5 AND Small <= Age + 1");
  EXPECT_TRUE(Holds(Tree.get(), Person("x", int64_t(30), int64_t(2))));

  // Nodes in two sub-trees change places and parents.
  TCairnExprToken* Five = Tree->LeftExpToken()->RightExpToken();
  // Both pointers stay usable after the exchange, because the nodes themselves move and are not
  // copied.
  TCairnExprToken* Small = Tree->RightExpToken()->LeftExpToken();
  ExchangeExprTokens(Five, Small);
  EXPECT_EQ(ExprTokensToText(Tree.get()), "Age > Small AND 5 <= Age + 1");
  // The parent links have to follow the move, or a later walk upwards from either node would reach
  // the wrong comparison.
  EXPECT_EQ(Small->UpperExpToken(), Tree->LeftExpToken());
  EXPECT_EQ(Five->UpperExpToken(), Tree->RightExpToken());
  // Siblings swap.
  ExchangeExprTokens(Tree->LeftExpToken(), Tree->RightExpToken());
  EXPECT_EQ(ExprTokensToText(Tree.get()), "5 <= Age + 1 AND Age > Small");

  // The condition starts out null, so the first tree added becomes the condition itself, with no
  // AND above it.
  TCairnExprToken* Condition = nullptr;
  AndExprTokens(Condition, Verify("Age = 1").release());
  EXPECT_EQ(Condition->TokenType(), etBINARY);
  // release() hands the tree over. The second one is joined to the first under a new AND node,
  // which becomes the root that Combined then owns.
  AndExprTokens(Condition, Verify("Small = 2").release());
  TCairnExprTree Combined(Condition);
  EXPECT_EQ(Combined->TokenOperator(), eoAND);
  EXPECT_EQ(Combined->DataType(), dtBoolean);
  EXPECT_EQ(Combined->LeftExpToken()->UpperExpToken(), Combined.get());
  EXPECT_EQ(ExprTokensToText(Combined.get()), "Age = 1 AND Small = 2");
  EXPECT_TRUE(Holds(Combined.get(), Person("x", int64_t(1), int64_t(2))));
}

TEST_F(EvaluatorTest, TreeSearches) {
  // SUM(Age) > 5 refers to a column, but only inside the aggregate; in COUNT(Age) + Small the
  // Small is outside. The first field is the leftmost one, even inside an aggregate or a function.
  // Only the last case has no constant, since the searched text 'a' counts as one.
  const struct {
    const char* Text;
    bool Not, Fields, FieldsOutsideAggregates, Constant, TextSearch, Aggregate;
    const char* FirstField;
  } Cases[] = {
      {"Age > 5", false, true, true, true, false, false, "Age"},
      {"NOT (Age > 5)", true, true, true, true, false, false, "Age"},
      {"-Age > 1 + 2", false, true, true, true, false, false, "Age"},
      {"SUM(Age) > 5", false, true, false, true, false, true, "Age"},
      {"COUNT(Age) + Small > 1", false, true, true, true, false, true, "Age"},
      {"TEXTSEARCH('a' IN Name)", false, true, true, true, true, false, "Name"},
      {"1 + 2", false, false, false, true, false, false, nullptr},
      {"UPPER(Name) IN (Name)", false, true, true, false, false, false, "Name"},
  };
  for (const auto& Case : Cases) {
    TCairnExprTree Tree = Verify(Case.Text);
    EXPECT_EQ(ExprContainsNot(Tree.get()), Case.Not) << Case.Text;
    EXPECT_EQ(ExprReferencesFields(Tree.get()), Case.Fields) << Case.Text;
    EXPECT_EQ(ExprReferencesFieldsOutsideAggregates(Tree.get()), Case.FieldsOutsideAggregates)
        << Case.Text;
    EXPECT_EQ(ExprContainsConstant(Tree.get()), Case.Constant) << Case.Text;
    EXPECT_EQ(ExprContainsTextSearch(Tree.get()), Case.TextSearch) << Case.Text;
    EXPECT_EQ(ExprContainsAggregate(Tree.get()), Case.Aggregate) << Case.Text;
    const TCairnExprToken* First = FindFirstFieldToken(Tree.get());
    // Having no field is mapped to an empty name on both sides, so the 1 + 2 case can be compared
    // like the others.
    EXPECT_EQ(First ? First->FieldName() : "", Case.FirstField ? Case.FirstField : "") << Case.Text;
  }
  // A null tree is accepted and counts as having no fields.
  EXPECT_FALSE(ExprReferencesFields(nullptr));
  // The name is found in lower case; a function that is not an aggregate, such as Upper below,
  // gives eoNOTDEFINED instead of an error.
  EXPECT_EQ(AggregateOperatorByName("stddev"), eoSTDDEV);
  EXPECT_EQ(AggregateOperatorByName("Upper"), eoNOTDEFINED);
}

}  // namespace
}  // namespace cairn
