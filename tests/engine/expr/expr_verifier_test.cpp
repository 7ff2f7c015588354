// The type verifier over parsed trees: result types and sizes, type errors with their exact
// lists, literal conversion, parameter typing, the branch rule, data-type sizing and the boolean
// rewrite.

#include "engine/expr/expr_verifier.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/function_catalogue.h"
#include "tests/engine/expr/expr_test_options.h"

namespace cairn {
namespace {

// What the field callback copies onto a node for a known column. Size is in bytes and counts the
// terminator of a string, so Name with 31 holds 30 characters.
struct TVerifierColumn {
  uint8_t DataType;
  uint8_t SubType;
  int32_t Size;
  uint8_t Decimals = 0;
};

// The parts of a caught error. Message is the bare text with its context, and Text is the full
// what() with code, table and position. Line and Column stay 0 if nothing was thrown.
struct TFailure {
  std::string Message;
  int32_t Line = 0;
  int32_t Column = 0;
  std::string Text;
};

// Fixture that stands in for the owner of an expression: it answers column lookups from a map,
// parses a text and hands the tree to the verifier. GoogleTest builds a new fixture for each test,
// so columns or callbacks that one test adds to it do not reach the next.
class VerifierTest : public ::testing::Test {
 protected:
  VerifierTest() {
    Verifier.SetErrorCode(FilterErrorCode);
    Verifier.SetErrorTableName("Clients");
    Verifier.SetErrorContext("filter expression");
    // The lookup reads Columns at the time of the call, so a test may add a column after
    // construction and use it in its next expression.
    Verifier.SetOnVerifyField([this](TCairnExprToken& Node) {
      const auto Found = Columns.find(Node.FieldName());
      // Returning false makes the verifier report the node as not being a column name, as the
      // "Missing = 1" cases show.
      if (Found == Columns.end()) return false;
      Node.SetDataType(Found->second.DataType);
      Node.SetSubType(Found->second.SubType);
      Node.SetDataSize(Found->second.Size);
      Node.SetDataDecimals(Found->second.Decimals);
      return true;
    });
  }

  // Parses and verifies as the statement layer does (parameter typing on, unknown types off)
  // unless told otherwise.
  TCairnExprTree Verify(const std::string& Text, bool Transform = false, bool AllowUnknown = false,
                        bool SetupParameters = true) {
    TCairnExprParser Parser(nullptr);
    // The parser takes over the code and context of the verifier, so a syntax error and a type
    // error from the same text are worded alike.
    Parser.SetErrorCode(Verifier.ErrorCode());
    Parser.SetErrorContext(Verifier.ErrorContext());
    Parser.SetExpression(Text, 1, 1);
    // Loads the first token; ParseExpression1 starts from the current token.
    Parser.NextToken();
    // The tree object holds the root from here on, so the nodes are released even when the
    // verification below throws.
    TCairnExprTree Tree(Parser.ParseExpression1(SQLOptions));
    // Without this check a text that parses just in part would pass, and its tail would go
    // unverified.
    EXPECT_TRUE(Parser.CheckToken(tkEndOfText)) << Text;
    Verifier.VerifyExpression(Tree.get(), Transform, AllowUnknown, SetupParameters);
    return Tree;
  }

  // Runs Verify and turns the expected error into a value that can be compared. Parameter typing
  // stays on, as there is no argument to switch it off.
  TFailure Fails(const std::string& Text, bool Transform = false, bool AllowUnknown = false) {
    try {
      Verify(Text, Transform, AllowUnknown);
    } catch (const ECairnExprError& E) {
      return {E.ErrorMessage(), E.ErrorLine(), E.ErrorColumn(), E.what()};
    }
    // Records the failure and then returns an empty TFailure, so the comparisons of the caller
    // fail too instead of reading stale data.
    ADD_FAILURE() << "no error for " << Text;
    return {};
  }

  TCairnExprVerifier Verifier{nullptr};
  // Each entry gives data type, sub type, size and, for Amount, decimals. The CAST cases below tie
  // the numbers to names: 1 is a string and 1 with 31 a CHAR, 3 with 22 a MEMO, 2 a DATE, 8 a
  // DECIMAL and 11 a TIMESTAMP.
  std::map<std::string, TVerifierColumn> Columns = {
      {"Name", {1, 0, 31}},      {"Code", {1, 31, 6}},  {"Id", {1, 50, 39}},
      {"Notes", {3, 22, 8}},     {"Photo", {3, 26, 8}}, {"Data", {3, 0, 8}},
      {"Active", {4, 0, 2}},     {"Small", {5, 0, 2}},  {"Qty", {6, 0, 4}},
      {"Record_ID", {6, 29, 4}}, {"Rate", {7, 0, 8}},   {"Price", {7, 21, 8}},
      {"Amount", {8, 0, 34, 2}}, {"Raw", {9, 0, 10}},   {"Start", {2, 0, 4}},
      {"Finish", {2, 0, 4}},     {"At", {10, 0, 4}},    {"Stamp", {11, 0, 8}},
      {"Count16", {12, 0, 2}},   {"Big", {18, 0, 8}},
  };
};

struct TTypeCase {
  const char* Text;
  uint8_t DataType;
  uint8_t SubType;
  int32_t Size;
};

TEST_F(VerifierTest, ResultTypesAndSizes) {
  // Joined strings share one terminator: 'ab' + 'cde' is 2 + 3 + 1 = 6, and Name with Code is 31 +
  // 6 - 1 = 36. REPEAT with a constant count is sized for all copies, 2 * 3 + 1 = 7, but with a
  // column as the count it keeps the size of one copy, 3. Branches take the widest value, so 'abc'
  // and 'abcdef' give 7. Dividing two integers gives a float.
  const TTypeCase Cases[] = {
      {"Start - Finish", 6, 0, 4},
      {"Stamp - Start", 7, 0, 8},
      {"Stamp - Stamp", 7, 0, 8},
      {"At - At", 6, 0, 4},
      {"Start + 1", 2, 0, 4},
      {"1 + Start", 2, 0, 4},
      {"Start - 1", 2, 0, 4},
      {"Stamp + Qty", 11, 0, 8},
      {"7 / 2", 7, 0, 8},
      {"Amount / 2", 8, 0, 34},
      {"Qty MOD 3", 6, 0, 4},
      {"Big MOD 3", 18, 0, 8},
      {"Qty + Small", 6, 0, 4},
      {"Qty * Big", 18, 0, 8},
      {"Qty - Rate", 7, 0, 8},
      {"Amount + Qty", 8, 0, 34},
      {"Amount * Rate", 7, 0, 8},
      {"Price * 2", 7, 21, 8},
      {"2 - Price", 7, 21, 8},
      {"'ab' + 'cde'", 1, 0, 6},
      {"Name + Notes", 3, 22, 38},
      {"Notes + Name", 3, 22, 38},
      {"-Qty", 6, 0, 4},
      {"NOT Active", 4, 0, 2},
      {"Name = 'x'", 4, 0, 2},
      {"Qty BETWEEN 1 AND 5", 4, 0, 2},
      {"Name LIKE 'a%'", 4, 0, 2},
      {"Qty IN (1, 2, 3)", 4, 0, 2},
      {"Name IS NULL", 4, 0, 2},
      // aggregates
      {"SUM(Small)", 6, 0, 4},
      {"SUM(Count16)", 6, 0, 4},
      {"SUM(Qty)", 18, 0, 8},
      {"SUM(Price)", 7, 21, 8},
      {"AVG(Start)", 2, 0, 4},
      {"STDDEV(Qty)", 7, 0, 8},
      {"MAX(Record_ID)", 6, 0, 4},
      {"MIN(Name)", 1, 0, 31},
      {"COUNT(*)", 6, 0, 4},
      {"LIST(Name)", 3, 22, 8},
      // strings
      {"UPPER(Code)", 1, 31, 6},
      {"LOWER(Notes)", 3, 22, 8},
      {"LEFT(Name, 3)", 1, 0, 31},
      {"REPEAT('ab' FOR 3)", 1, 0, 7},
      {"REPEAT('ab' FOR Qty)", 1, 0, 3},
      {"CONCAT(Name WITH Code)", 1, 0, 36},
      {"CONCAT(Name WITH Notes)", 3, 22, 38},
      {"LENGTH(Name)", 6, 0, 4},
      {"SUBSTRING(Name FROM 2 FOR 3)", 1, 0, 31},
      {"REPLACE('a' WITH 'b' IN Code)", 1, 31, 6},
      {"POS('a' IN Name)", 6, 0, 4},
      {"TRIM(BOTH '*' FROM Code)", 1, 31, 6},
      {"RTRIM(Notes)", 3, 22, 8},
      // dates, numbers
      {"EXTRACT(YEAR FROM Start)", 6, 0, 4},
      {"DAYSFROMMSECS(Big)", 6, 0, 4},
      {"CURRENT_DATE", 2, 0, 4},
      {"CURRENT_TIME", 10, 0, 4},
      {"CURRENT_TIMESTAMP", 11, 0, 8},
      {"CURRENT_GUID", 1, 0, 39},
      {"ABS(Amount)", 8, 0, 34},
      {"ROUND(Price TO 2)", 7, 21, 8},
      {"MOD(Qty, Big)", 18, 0, 8},
      {"SQRT(Qty)", 7, 0, 8},
      {"CEILING(Rate)", 18, 0, 8},
      {"SIGN(Rate)", 6, 0, 4},
      {"PI", 7, 0, 8},
      {"RAND(10)", 7, 0, 8},
      // conditions and conversion
      {"IF(Active THEN 'abc' ELSE 'abcdef')", 1, 0, 7},
      {"IF(Qty > 1 THEN NULL ELSE 5)", 6, 0, 4},
      {"IFNULL(Name THEN Rate ELSE Qty)", 7, 0, 8},
      {"COALESCE(NULL, Qty, Big)", 18, 0, 8},
      {"NULLIF(Qty, 0)", 6, 0, 4},
      {"CASE Qty WHEN 1 THEN 'one' WHEN 2 THEN 'three' END", 1, 0, 6},
      {"TEXTSEARCH('x' IN Notes)", 4, 0, 2},
      {"TEXTOCCURS('x' IN Notes)", 6, 0, 4},
      {"CAST(Qty AS VARCHAR(20))", 1, 0, 21},
      {"CAST(Qty AS CHAR(5))", 1, 31, 6},
      {"CAST(Name AS GUID)", 1, 50, 39},
      {"CAST(Qty AS WIDECHAR(256))", 1, 32, 257},
      {"CAST(Name AS DECIMAL(10, 3))", 8, 0, 34},
      {"CAST(Name AS DECIMAL)", 8, 0, 34},
      {"CAST(Name AS BYTES(16))", 9, 0, 16},
      {"CAST(Name AS VARBYTES(16))", 15, 0, 16},
      {"CAST(Name AS DATE)", 2, 0, 4},
      {"CAST(Name AS TIMESTAMP)", 11, 0, 8},
      {"CAST(Name AS MEMO)", 3, 22, 31},
  };
  for (const TTypeCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    // Unknown types are allowed because some cases contain a bare NULL, which has no type and
    // would otherwise be refused. Just the root of each tree is checked.
    TCairnExprTree Tree = Verify(C.Text, false, true);
    EXPECT_EQ(Tree->DataType(), C.DataType);
    EXPECT_EQ(Tree->SubType(), C.SubType);
    EXPECT_EQ(Tree->DataSize(), C.Size);
  }
  // Decimals are not part of the table. A sum keeps the 2 of its column, and a cast takes the
  // scale written in the text.
  EXPECT_EQ(Verify("Amount + Amount")->DataDecimals(), 2);
  EXPECT_EQ(Verify("CAST(Name AS DECIMAL(10, 3))")->DataDecimals(), 3);
}

TEST_F(VerifierTest, TypeErrorsListTheExpectedTypes) {
  struct TCase {
    const char* Text;
    const char* Message;
    int32_t Column;
  };
  // The column tells which operand is blamed. In "Name > 5" the left side is acceptable and the
  // right one does not suit it, so the error stands at 8. In "Active > Active" the Boolean on the
  // left cannot be ordered at all, so it stands at 1. A literal that looks like a date but is not
  // one, such as '2024-13-01', is reported with the list of date types.
  const TCase Cases[] = {
      // The rule's set for a STRING left and a non-string right: STRING or memo, sub types 0,
      // 22, 31, 50 (the cross product also names the plain BLOB).
      {"Name > 5",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 5 in "
       "filter expression",
       8},
      {"Data = 'x'", "Expected NULL expression but instead found 'x' in filter expression", 8},
      {"Active > Active",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, "
       "Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression "
       "but instead found Active in filter expression",
       1},
      {"Qty AND Active",
       "Expected NULL, Boolean expression but instead found Qty in filter expression", 1},
      {"Start = 5",
       "Expected NULL, Date, or Timestamp expression but instead found 5 in filter expression", 9},
      {"Name * 2",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
       "expression but instead found Name in filter expression",
       1},
      {"Rate MOD 2",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
       "Rate in filter expression",
       1},
      {"NOT Qty", "Expected NULL, Boolean expression but instead found Qty in filter expression",
       5},
      {"UPPER(Qty)", "Expected NULL, Memo expression but instead found Qty in filter expression",
       7},
      {"LEFT(Name, 'x')",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found "
       "'x' in filter expression",
       12},
      {"EXTRACT(YEAR FROM Qty)",
       "Expected NULL, Date, Time, or Timestamp expression but instead found Qty in filter "
       "expression",
       19},
      {"EXTRACT(HOUR FROM 'soon')",
       "Expected NULL, Date, Time, or Timestamp expression but instead found 'soon' in filter "
       "expression",
       19},
      {"Start = '2024-13-01'",
       "Expected NULL, Date, Time, or Timestamp expression but instead found '2024-13-01' in "
       "filter expression",
       9},
      {"CAST(Start AS TIME)",
       "Expected NULL, FixedChar, String, Bytes, VarBytes, Time, or Timestamp expression but "
       "instead found Start in filter expression",
       6},
      {"IF(Active THEN 'abc' ELSE 5)",
       "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 5 in "
       "filter expression",
       27},
      {"Qty IN (1, 'x')",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or "
       "BCD expression but instead found 'x' in filter expression",
       12},
      {"TEXTSEARCH('x' IN 'y')", "Expected column name but instead found 'y' in filter expression",
       19},
      {"LASTAUTOINC(Name)", "Expected constant value but instead found Name in filter expression",
       13},
      {"Missing = 1", "Expected column name but instead found Missing in filter expression", 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    const TFailure F = Fails(C.Text);
    EXPECT_EQ(F.Message, C.Message);
    // Each text is a single line, so the line does not vary; a text with a line break is checked
    // in VerifierErrors.
    EXPECT_EQ(F.Line, 1);
    EXPECT_EQ(F.Column, C.Column);
  }
  // The code's own message wraps the text with the table and the position.
  EXPECT_EQ(Fails("Missing = 1").Text,
            "Cairn Engine Error # 10051 Filter error for the table 'Clients' - Expected column "
            "name but instead found Missing "
            "in filter expression at line 1, column 1");
}

TEST_F(VerifierTest, UnknownTypesPassOnlyWhenAllowed) {
  // NULL has no type: it passes a check only with unknown types allowed.
  EXPECT_NO_THROW(Verify("Name = NULL", false, true));
  // The list of expected types opens with NULL even when unknown types are refused, so this
  // message names NULL both as expected and as found.
  EXPECT_EQ(
      Fails("Name = NULL").Message,
      "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found NULL "
      "in filter expression");
  // A column the owner cannot type yet (type 0) lets the right side through unchecked.
  Columns["Later"] = {0, 0, 0};
  EXPECT_NO_THROW(Verify("Later = 'x'", false, true));
}

TEST_F(VerifierTest, StringLiteralsBecomeDatesTimesAndStamps) {
  TCairnExprTree Date = Verify("Start = '2024-03-01'");
  // The verifier converts the literal inside its own node: type, size and value change while the
  // node keeps its place as the right operand.
  const TCairnExprToken* Constant = Date->RightExpToken();
  EXPECT_EQ(Constant->DataType(), 2);
  EXPECT_EQ(Constant->DataSize(), 4);
  EXPECT_EQ(Constant->Int32Value(), 738946);  // day number, 1 = 0001-01-01

  // The literal is converted on either side of the operator, not just on the right.
  TCairnExprTree Swapped = Verify("'2024-03-01' <= Start");
  EXPECT_EQ(Swapped->LeftExpToken()->DataType(), 2);

  TCairnExprTree Between = Verify("At BETWEEN '08:00' AND '17:30:15'");
  // Argument 0 is the tested value, and 1 and 2 are the bounds. Both bounds become times, held as
  // milliseconds since midnight: 17:30:15 is 63015 seconds, or 63015000.
  EXPECT_EQ(Between->GetArgumentExpToken(1)->DataType(), 10);
  EXPECT_EQ(Between->GetArgumentExpToken(2)->Int32Value(), (17 * 3600 + 30 * 60 + 15) * 1000);

  TCairnExprTree In = Verify("Stamp IN ('2024-03-01 10:00')");
  // Argument 0 is the value before IN, so the first item of the list is argument 1.
  EXPECT_EQ(In->GetArgumentExpToken(1)->DataType(), 11);

  TCairnExprTree If = Verify("IF(Active THEN Start ELSE '2024-01-31')");
  // The arguments of IF are the condition, the THEN value and the ELSE value. The literal takes
  // its type from the other branch.
  EXPECT_EQ(If->GetArgumentExpToken(2)->DataType(), 2);

  // EXTRACT reads a bare literal as a date, else a time, else a time stamp.
  EXPECT_EQ(Verify("EXTRACT(HOUR FROM '10:30')")->GetArgumentExpToken(0)->DataType(), 10);
  EXPECT_EQ(Verify("EXTRACT(YEAR FROM '2024-03-01')")->GetArgumentExpToken(0)->DataType(), 2);
  EXPECT_EQ(Verify("EXTRACT(DAY FROM '2024-03-01 10:30')")->GetArgumentExpToken(0)->DataType(), 11);

  // A string compared with a string stays a string.
  EXPECT_EQ(Verify("Name = '2024-03-01'")->RightExpToken()->DataType(), 1);
}

TEST_F(VerifierTest, ParametersTakeTheOtherSidesType) {
  const TFailure Both = Fails("? = ?");
  EXPECT_EQ(Both.Message, "Cannot infer parameter type in filter expression");
  // With parameters on both sides neither can give a type, and the error stands at the first of
  // the two.
  EXPECT_EQ(Both.Column, 1);
  // Column 13 is the first question mark, so the position belongs to the failing comparison and
  // not to the start of the whole expression.
  EXPECT_EQ(Fails("Qty > 1 AND ? <> ?").Column, 13);

  TCairnExprTree Eq = Verify("Qty = ?");
  EXPECT_EQ(Eq->RightExpToken()->DataType(), 6);
  // Typing a parameter gives it no value; it stays NULL until one is set.
  EXPECT_TRUE(Eq->RightExpToken()->IsNull());
  TCairnExprTree Left = Verify("? = Name");
  EXPECT_EQ(Left->LeftExpToken()->DataType(), 1);
  EXPECT_EQ(Left->LeftExpToken()->DataSize(), 1);  // strings keep room for the terminator
  TCairnExprTree Like = Verify("? LIKE Code");
  // The sub type is taken over along with the type, here the 31 of Code.
  EXPECT_EQ(Like->GetArgumentExpToken(0)->SubType(), 31);
  TCairnExprTree In = Verify("Start IN (?, ?)");
  // Each parameter in the list is typed by the value before IN, not by its neighbours.
  EXPECT_EQ(In->GetArgumentExpToken(1)->DataType(), 2);
  EXPECT_EQ(In->GetArgumentExpToken(2)->DataType(), 2);

  // Function arguments give parameters fixed types.
  struct TCase {
    const char* Text;
    // Index of the parameter among the arguments of the function, counted from 0.
    int32_t Argument;
    uint8_t DataType;
    int32_t Size;
  };
  // Here the function and the position decide the type, not the other arguments. Where a function
  // accepts several types, one is fixed: ABS gives its parameter a float, and EXTRACT gives a
  // timestamp.
  const TCase Cases[] = {
      {"UPPER(?)", 0, 1, 512},
      {"LEFT(Name, ?)", 1, 6, 4},
      {"EXTRACT(YEAR FROM ?)", 0, 11, 8},
      {"DAYSFROMMSECS(?)", 0, 18, 8},
      {"ABS(?)", 0, 7, 8},
      {"ROUND(Rate TO ?)", 1, 6, 4},
      {"RAND(?)", 0, 6, 4},
      {"TEXTSEARCH(? IN Notes)", 0, 1, 512},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    TCairnExprTree Tree = Verify(C.Text);
    const TCairnExprToken* P = Tree->GetArgumentExpToken(C.Argument);
    EXPECT_EQ(P->DataType(), C.DataType);
    EXPECT_EQ(P->DataSize(), C.Size);
  }
  // Without parameter typing they stay untyped (and pass only as unknown types).
  TCairnExprTree Untyped = Verify("Qty = ?", false, true, false);
  EXPECT_EQ(Untyped->RightExpToken()->DataType(), 0);
}

TEST_F(VerifierTest, BranchRuleNeedsOneValueAndPicksTheWidest) {
  struct TCase {
    const char* Text;
    const char* Message;
  };
  // An empty string and an untyped parameter count as no value, just like NULL, so COALESCE(NULL,
  // '') is refused. The message names the construct, and for CASE it names the THEN values.
  const TCase Cases[] = {
      {"IF(Qty > 1 THEN NULL ELSE NULL)",
       "At least one of the IF expression arguments must be a non-NULL value in filter expression"},
      {"COALESCE(NULL, '')",
       "At least one of the COALESCE expression arguments must be a non-NULL value in filter "
       "expression"},
      {"IFNULL(Qty THEN NULL ELSE ?)",
       "At least one of the IFNULL expression arguments must be a non-NULL value in filter "
       "expression"},
      {"NULLIF(NULL, NULL)",
       "At least one of the NULLIF expression arguments must be a non-NULL value in filter "
       "expression"},
      {"CASE WHEN Active THEN NULL END",
       "At least one of the CASE..THEN expression arguments must be a non-NULL value in filter "
       "expression"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    // Unknown types are allowed so that the NULL arguments get past the ordinary type check and
    // the branch rule is what reports the error.
    EXPECT_EQ(Fails(C.Text, false, true).Message, C.Message);
  }
  // The error stands at the first of the arguments.
  EXPECT_EQ(Fails("COALESCE(NULL, '')", false, true).Column, 10);

  // Equal sizes: more decimals win.
  Columns["Wide"] = {8, 0, 34, 4};
  // Both columns have size 34, so size cannot decide between them, and the 4 decimals of Wide win
  // over the 2 of Amount.
  TCairnExprTree Decimals = Verify("COALESCE(Amount, Wide)");
  EXPECT_EQ(Decimals->DataDecimals(), 4);

  // NULLIF gets one work node for evaluation, however often it is verified.
  TCairnExprTree NullIf = Verify("NULLIF(Qty, 0)");
  // Stops the test if the work node is absent, since the next lines read argument 2 directly.
  ASSERT_EQ(NullIf->ArgumentCount(), 3);
  EXPECT_EQ(NullIf->GetArgumentExpToken(2)->DataType(), 4);
  EXPECT_EQ(NullIf->GetArgumentExpToken(2)->DataSize(), 2);
  // The second pass must find the work node that is already there; adding another one would raise
  // the count to 4.
  Verifier.VerifyExpression(NullIf.get(), false, true, false);
  EXPECT_EQ(NullIf->ArgumentCount(), 3);

  // CASE conditions must be conditions.
  EXPECT_EQ(Fails("CASE WHEN Name THEN 1 END").Message,
            "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but "
            "instead found Name in filter expression");
}

TEST_F(VerifierTest, DataTypeLengthsAndScales) {
  const std::string Length =
      "Length argument must be greater than 0 and less than or equal to 512 in filter expression";
  EXPECT_EQ(Fails("CAST(Name AS VARCHAR(600))").Message, Length);
  EXPECT_EQ(Fails("CAST(Name AS VARCHAR(0))").Message, Length);
  // WIDECHAR has a lower limit than the other types: 256 is accepted in the table of result types,
  // while 300 is refused here with the same message.
  EXPECT_EQ(Fails("CAST(Name AS WIDECHAR(300))").Message, Length);
  EXPECT_EQ(Fails("CAST(Name AS BYTES(513))").Message, Length);
  EXPECT_NO_THROW(Verify("CAST(Name AS VARCHAR(512))"));
  const TFailure Scale = Fails("CAST(Name AS DECIMAL(10,5))");
  EXPECT_EQ(Scale.Message,
            "Scale argument must be an integer less than or equal to 4 but greater than or equal "
            "to 0 in filter expression");
  EXPECT_EQ(Scale.Column, 25);                               // at the scale
  EXPECT_EQ(Fails("CAST(Name AS VARCHAR(600))").Column, 1);  // at the CAST
  // A scale given as an expression is no valid scale; the error stands at its last operand.
  const TFailure Computed = Fails("CAST(Name AS DECIMAL(10, (2 + 3)))");
  // The message is the same as for a scale of 5, because the scale must be a literal number. 2 + 3
  // is not worked out first.
  EXPECT_EQ(Computed.Message, Scale.Message);
  EXPECT_EQ(Computed.Column, 31);
  EXPECT_EQ(Fails("CAST(Name AS VARCHAR('x'))").Message,
            "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead "
            "found 'x' in filter expression");

  // Column definitions size a node of their own.
  TCairnExprToken Column;
  Column.SetDataType(1);
  TCairnExprToken LengthArg;
  LengthArg.SetTokenType(etCONST);
  LengthArg.SetDataType(6);
  LengthArg.SetInt32Value(40);
  // The length sits at argument 1, where the parser puts it for a CAST; argument 0 would be the
  // value being cast, which a column definition does not have.
  Column.SetArgumentExpToken(1, &LengthArg);
  Verifier.VerifyDataTypeToken(&Column);
  // 40 characters plus the terminator.
  EXPECT_EQ(Column.DataSize(), 41);
  // LengthArg is declared after Column and so is destroyed first. The link is dropped while both
  // still exist, so Column is not left pointing at a dead node.
  Column.ClearArgumentExpTokens();
}

// With the transform flag, a bare value in a boolean place becomes a comparison with TRUE: Active
// turns into Active = TRUE. The root node itself becomes the "=" and its old content moves to a
// new left operand, so pointers to the root, such as the one held by the tree, remain valid.
TEST_F(VerifierTest, BooleanRewriteInBooleanPlaces) {
  for (const char* Text : {"Active", "Qty"}) {
    SCOPED_TRACE(Text);
    TCairnExprTree Tree = Verify(Text, true, true, false);
    EXPECT_EQ(Tree->TokenType(), etBINARY);
    EXPECT_EQ(Tree->TokenOperator(), eoEQ);
    EXPECT_EQ(Tree->TokenLiteral(), "=");
    EXPECT_EQ(Tree->DataType(), 4);
    EXPECT_EQ(Tree->DataSize(), 2);
    EXPECT_EQ(Tree->LeftExpToken()->TokenType(), etFIELD);
    EXPECT_EQ(Tree->LeftExpToken()->FieldName(), Text);
    // The new operand must point up to the rewritten node, or a walk towards the root would go
    // wrong from there.
    EXPECT_EQ(Tree->LeftExpToken()->UpperExpToken(), Tree.get());
    EXPECT_EQ(Tree->RightExpToken()->TokenLiteral(), "TRUE");
    EXPECT_TRUE(Tree->RightExpToken()->BooleanValue());
    EXPECT_EQ(Tree->ArgumentCount(), 0);
  }
  // Operands of AND, OR and NOT; not those of comparisons or functions.
  TCairnExprTree And = Verify("Active AND NOT Qty OR Qty > 1", true, true, false);
  // The root is the OR, as AND binds tighter, and its left side is the AND. The operand of NOT is
  // rewritten too, one level further down.
  const TCairnExprToken* Left = And->LeftExpToken();  // Active AND NOT Qty
  EXPECT_EQ(Left->LeftExpToken()->TokenOperator(), eoEQ);
  EXPECT_EQ(Left->RightExpToken()->LeftExpToken()->TokenOperator(), eoEQ);
  // Qty in "Qty > 1" is an operand of a comparison, so it stays a plain column.
  EXPECT_EQ(And->RightExpToken()->LeftExpToken()->TokenType(), etFIELD);

  // A function result in a boolean place: its arguments move to the copy.
  TCairnExprTree If = Verify("IF(Active THEN Qty ELSE 0)", true, true, false);
  EXPECT_EQ(If->TokenOperator(), eoEQ);
  const TCairnExprToken* Call = If->LeftExpToken();
  EXPECT_EQ(Call->TokenOperator(), eoIF);
  ASSERT_EQ(Call->ArgumentCount(), 3);
  // The moved arguments must name the copied call as their parent and not the old root, which is
  // now the "=".
  EXPECT_EQ(Call->GetArgumentExpToken(0)->UpperExpToken(), Call);

  // Strings are not rewritten, and without the flag nothing is.
  EXPECT_EQ(Verify("Name", true, true, false)->TokenType(), etFIELD);
  EXPECT_EQ(Verify("Active", false, true, false)->TokenType(), etFIELD);

  // A parameter typed BOOLEAN on a first pass is left alone on the next.
  TCairnExprTree Param = Verify("? AND Active");
  const TCairnExprToken* ParamNode = Param->LeftExpToken();
  Verifier.VerifyExpression(Param.get(), true, true, false);
  // The same pointer shows that no comparison was put in place of the parameter, even though its
  // type is Boolean and it stands in a boolean place.
  EXPECT_EQ(Param->LeftExpToken(), ParamNode);
  EXPECT_TRUE(ParamNode->IsParameter());
  EXPECT_EQ(ParamNode->TokenType(), etCONST);

  // Verifying the rewritten tree again changes nothing.
  TCairnExprTree Again = Verify("Active", true, true, false);
  // The root is already a comparison, so a second pass must not wrap it as (Active = TRUE) = TRUE.
  // A field as the left operand shows that it did not.
  Verifier.VerifyExpression(Again.get(), true, true, false);
  EXPECT_EQ(Again->LeftExpToken()->TokenType(), etFIELD);
}

TEST_F(VerifierTest, IdentitySourceTablesAndCustomArguments) {
  int32_t Calls = 0;
  TCairnBaseObject Table;
  std::string Named;
  // Counts the calls and keeps the last name, so the test can see both how often and for which
  // table the verifier asks.
  Verifier.SetOnAddSourceTable([&](TCairnExprToken&, std::string_view Name) -> TCairnBaseObject* {
    ++Calls;
    Named = Name;
    return &Table;
  });
  TCairnExprTree Tree = Verify("IDENT_CURRENT('Clients') + LASTAUTOINC('Staff')");
  EXPECT_EQ(Calls, 2);
  EXPECT_EQ(Named, "Staff");
  // The node keeps the pointer returned by the callback. Table is declared before Tree and
  // therefore outlives it.
  EXPECT_EQ(Tree->LeftExpToken()->DataSource(), &Table);
  EXPECT_EQ(Tree->DataType(), 6);
  Verifier.VerifyExpression(Tree.get(), false, true, false);
  EXPECT_EQ(Calls, 2);  // once per node

  // The lookup is set through a free function and not on the verifier, so it outlasts the fixture.
  // It is removed again at the end of the test, so that other tests do not find Initials.
  SetCustomFunctionLookup([](std::string_view Name) -> std::optional<TCairnCustomFunctionInfo> {
    if (Name != "Initials") return std::nullopt;
    // Declares a string result and two parameters, a string and an integer, each given as type and
    // sub type. The checks below follow from this: the "?" in second place becomes an integer, and
    // Qty in first place is refused.
    return TCairnCustomFunctionInfo{"Initials", 1, 0, {{1, 0}, {6, 0}}, nullptr};
  });
  TCairnExprTree Custom = Verify("Initials(Name, ?)");
  EXPECT_EQ(Custom->DataType(), 1);
  // A custom function gives no length for its string result, so it gets the largest, 512
  // characters, plus the terminator.
  EXPECT_EQ(Custom->DataSize(), 513);
  EXPECT_EQ(Custom->GetArgumentExpToken(1)->DataType(), 6);
  const TFailure Wrong = Fails("Initials(Qty, 2)");
  EXPECT_EQ(
      Wrong.Message,
      "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found Qty "
      "in filter expression");
  EXPECT_EQ(Wrong.Column, 10);
  SetCustomFunctionLookup(nullptr);
}

TEST_F(VerifierTest, DeepChainsAreRefusedNotOverflowed) {
  std::string Chain = "Active";
  // Each OR nests the tree one level deeper. 2000 of them must end in an ordinary expression error
  // and not exhaust the stack, while the 500 below must still pass, so the depth limit has to lie
  // between the two.
  for (int I = 0; I < 2000; ++I) Chain += " OR Active";
  const TFailure Deep = Fails(Chain);
  EXPECT_EQ(Deep.Message, "Expression nested too deeply in filter expression");
  std::string Short = "Active";
  for (int I = 0; I < 500; ++I) Short += " OR Active";
  EXPECT_EQ(Verify(Short)->DataType(), 4);
}

TEST(VerifierWords, TypeAndKindLists) {
  // The first set holds data types and the second sub types. With no data types just NULL is left,
  // which opens each of these lists. Two entries are joined by a comma alone, and from three on
  // the last one follows ", or".
  EXPECT_EQ(ExpectedTypesText(MakeTypeSet({}), MakeTypeSet({0})), "NULL");
  EXPECT_EQ(ExpectedTypesText(MakeTypeSet({2}), MakeTypeSet({0})), "NULL, Date");
  EXPECT_EQ(ExpectedTypesText(MakeTypeSet({2, 10, 11}), MakeTypeSet({0})),
            "NULL, Date, Time, or Timestamp");
  EXPECT_EQ(ExpectedTypesText(MakeTypeSet({7, 3}), MakeTypeSet({21, 26})),
            "NULL, Currency, or Graphic");
  EXPECT_EQ(ExpectedTokenTypesText(ExprTokenTypeBit(etFIELD)), "column name");
  EXPECT_EQ(ExpectedTokenTypesText(ExprTokenTypeBit(etFIELD) | ExprTokenTypeBit(etCONST)),
            "column name, or constant value");
}

TEST(VerifierErrors, SQLCodeContextAndPositions) {
  TCairnExprVerifier Verifier(nullptr);
  Verifier.SetErrorCode(SQLParseErrorCode);
  Verifier.SetErrorContext("SELECT SQL statement");
  TCairnExprParser Parser(nullptr);
  Parser.SetExpression("1 +\n  'x'", 3, 8);
  Parser.NextToken();
  TCairnExprTree Tree(Parser.ParseExpression1(0));
  try {
    Verifier.VerifyExpression(Tree.get(), false, false, false);
    FAIL() << "no error";
  } catch (const ECairnExprError& E) {
    EXPECT_EQ(E.ErrorCode(), SQLParseErrorCode);
    // No table name is set and this code's message has no place for one, unlike the filter error
    // above.
    EXPECT_EQ(std::string(E.what()),
              "Cairn Engine Error # 11949 SQL parsing error - Expected NULL, SmallInt, Word, "
              "AutoInc, Integer, LargeInt, "
              "Currency, Float, BCD, Date, Time, or Timestamp expression but instead found "
              "'x' in SELECT SQL statement at line 4, column 3");
  }
}

}  // namespace
}  // namespace cairn
