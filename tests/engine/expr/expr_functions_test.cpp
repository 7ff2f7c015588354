// The built-in functions on parsed and verified trees: one table of calls and their results (value
// and type), the errors that reach the caller, the functions that evaluate only what they return,
// the services of data sources, RAND, the clock, GUIDs and custom functions.

#include "engine/expr/expr_functions.h"

#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <regex>
#include <string>

#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_values.h"
#include "engine/expr/expr_verifier.h"
#include "engine/expr/function_catalogue.h"
#include "engine/storage/errors.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"
#include "tests/engine/expr/expr_test_options.h"

namespace cairn {
namespace {

// A table's cursor as far as the functions reach into it.
class TFakeSource : public TCairnBaseObject, public TCairnFunctionDataSource {
 public:
  // Notes what it was handed before answering, then does a plain byte-for-byte search, so a test
  // can check both the arguments and the Boolean result.
  bool TextSearch(uint16_t FieldNum, std::string_view FieldName, std::string_view ColumnText,
                  std::string_view SearchText) override {
    // Name and number are joined into one string such as "Notes#7", so a single comparison proves
    // that both arrived.
    LastField = std::string(FieldName) + "#" + std::to_string(FieldNum);
    LastColumnLength = ColumnText.size();
    return ColumnText.find(SearchText) != std::string_view::npos;
  }
  // Ignores its arguments and returns the preset count, so a test sees only whether the number
  // comes back unshortened.
  int32_t TextOccurs(uint16_t, std::string_view, std::string_view ColumnText,
                     std::string_view) override {
    return Occurrences;
  }
  // A fixed identity value; LASTAUTOINC and IDENT_CURRENT in the table below both expect this 42.
  std::optional<int32_t> LastAutoIncID() override { return 42; }
  // Becomes the prefix of a custom function's parameter name, as in "Clients_Notes_2".
  std::string FunctionTableName() const override { return "Clients"; }

  std::string LastField;
  size_t LastColumnLength = 0;
  int32_t Occurrences = 70000;  // beyond a 16-bit count
};

// What the fixture knows of one column. The verify callback copies the type, size and decimals
// onto the node, and ReadColumn later calls Value to fill it. For strings Size counts the
// terminator, so 31 leaves room for 30 characters.
struct TFunctionColumn {
  uint8_t DataType;
  uint8_t SubType;
  int32_t Size;
  std::function<void(TCairnExprToken&)> Value;  // empty: NULL
  uint8_t Decimals = 0;
  // When true, the verify callback attaches Source to the node. Without it TEXTSEARCH answers
  // false and TEXTOCCURS answers 0, as the cases on Name show.
  bool FromSource = false;
};

// Trees evaluated by the engine's tree walk over a record of the test's column values; the fixture
// counts the columns read. It is also a function scope of its own for calls made directly.
class FunctionsTest : public ::testing::Test, public TCairnFunctionScope {
 protected:
  // Wires the verifier to the test's columns. The callbacks run only when Parse verifies a tree,
  // so a test may still change Columns before its first Parse.
  FunctionsTest() {
    Verifier.SetErrorCode(SQLParseErrorCode);
    Verifier.SetErrorContext("SQL statement");
    Verifier.SetOnVerifyField([this](TCairnExprToken& Node) {
      // Looked up by column name alone, which is why "c.Padded" finds the entry "Padded".
      // Returning false reports the column as unknown.
      const auto Found = Columns.find(Node.FieldName());
      if (Found == Columns.end()) return false;
      Node.SetDataType(Found->second.DataType);
      Node.SetSubType(Found->second.SubType);
      Node.SetDataSize(Found->second.Size);
      Node.SetDataDecimals(Found->second.Decimals);
      // The same number for each column; the text search test expects it back as "#7".
      Node.SetFieldNumber(7);
      if (Found->second.FromSource) Node.SetDataSource(&Source);
      return true;
    });
    // Whatever table name is asked for, the one fake source is returned.
    Verifier.SetOnAddSourceTable(
        [this](TCairnExprToken&, std::string_view) -> TCairnBaseObject* { return &Source; });
    // A fixed generator makes RAND predictable: RAND(10) is 0.75 * 10 = 7.5, cut to 7, RAND(RANGE
    // 4) is 3 and RAND(1) is 0.
    SetRandomFunction([] { return 0.75; });
  }
  // The hooks are not tied to a tree or a scope, so they would outlive the fixture. The custom
  // function handler captures its fixture, and left in place it could be called after that object
  // is gone. A test that sets a further hook needs its reset here.
  ~FunctionsTest() override {
    SetRandomFunction(nullptr);
    SetGUIDFunction(nullptr);
    SetCustomFunctionHandler(nullptr);
    SetCustomFunctionErrorEvent(nullptr);
    SetCustomFunctionLookup(nullptr);
  }

  // Gives direct calls of EvaluateFunction the same locale that Evaluate passes to the tree walk.
  uint32_t LocaleID() const override { return Locale; }
  // Leads back into the tree walk, so a function called directly with the fixture as its scope has
  // its arguments evaluated in the usual way.
  void EvaluateArgument(TCairnExprToken& Node) override { Evaluate(Node); }

  // The engine's tree walk, with the test's record.
  void Evaluate(TCairnExprToken& Node) {
    // The record passed is empty because no column is read from it; the callback sends each field
    // to ReadColumn instead. Locale is read at every call, so a test can change it between
    // evaluations.
    EvaluateExprTokens(
        &Node, {}, Locale,
        [this](TCairnBaseObject*, std::span<const uint8_t>, TCairnExprToken& Field) {
          ReadColumn(Field);
        },
        nullptr);
  }

  // Fills a field node from Columns. It runs once per evaluation of a field, which makes
  // ColumnReads a measure of which branches were really evaluated.
  void ReadColumn(TCairnExprToken& Node) {
    ++ColumnReads;
    // Throws if the name is missing, so a column must stay in the map between verifying and
    // evaluating a tree.
    const TFunctionColumn& Column = Columns.at(Node.FieldName());
    // Clears what an earlier evaluation left, so a NULL column holds zero bytes and a short text
    // is followed by zeros up to its full size.
    std::fill(Node.ValueBuffer().begin(), Node.ValueBuffer().end(), uint8_t(0));
    Node.SetDataSize(Column.Size);
    Node.SetIsNull(!Column.Value);
    if (Column.Value) {
      Column.Value(Node);
      // Set again after the value is written, so the declared size stands whatever the setter did
      // to it. The text search test relies on this: it expects 30 bytes for Notes although the
      // text has 24.
      Node.SetDataSize(Column.Size);
    }
  }

  // Turns text into a tree ready for Evaluate: the parser builds it, the verifier then resolves
  // columns and settles the types and sizes. Errors of either step leave as exceptions, so callers
  // that test evaluation errors call this outside their try block.
  TCairnExprTree Parse(const std::string& Text) {
    TCairnExprParser Parser(nullptr);
    Parser.SetErrorCode(SQLParseErrorCode);
    Parser.SetErrorContext("SQL statement");
    Parser.SetExpression(Text, 1, 1);
    // Loads the first token; the expression parser starts from the current one.
    Parser.NextToken();
    TCairnExprTree Tree(Parser.ParseExpression1(SQLOptions));
    // Catches text that parses only in part, which would otherwise be tested as a shorter
    // expression. It is EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(Parser.CheckToken(tkEndOfText)) << Text;
    Verifier.VerifyExpression(Tree.get(), false, true, false);
    return Tree;
  }

  // The result as "<type> <value>", or "NULL".
  std::string Render(const TCairnExprToken& Node) const {
    // Tested before the type, since a NULL node still has a data type but no meaningful value.
    if (Node.IsNull()) return "NULL";
    // The type is part of the text, so a result of the right value but the wrong type fails: "int
    // 7" is not "float 7".
    switch (Node.DataType()) {
      case dtString:
        return "str " + std::string(ExprTextValue(Node));
      case dtBlob:
        return "memo " + std::string(ExprTextValue(Node));
      case dtBoolean:
        return Node.WordValue() ? "bool true" : "bool false";
      case dtSmallInt:
        return "small " + std::to_string(Node.Int16Value());
      case dtWord:
        return "word " + std::to_string(Node.WordValue());
      case dtInteger:
        return "int " + std::to_string(Node.Int32Value());
      case dtLargeInt:
        return "large " + std::to_string(Node.Int64Value());
      case dtFloat: {
        char Text[64];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, independent of the locale. So ROUND(1.25 TO 1) must be exactly the double
        // nearest to 1.3 to show as "1.3".
        const auto End = std::to_chars(Text, Text + sizeof Text, Node.FloatValue()).ptr;
        return "float " + std::string(Text, End);
      }
      case dtDecimal:
        // The number after the slash is the node's scale, not the digits shown: ROUND(Amount TO 2)
        // gives "dec -12.35/4", rounded to two places but still stored with four.
        return "dec " + CurrencyToEngineText(ExprBcdValue(Node.ValueBuffer())) + "/" +
               std::to_string(Node.DataDecimals());
      case dtDate:
        // Takes off the DateDelta that the engine's day numbers carry, the reverse of what the
        // Born column adds.
        return "date " + DateToEngineText(TDateTime(Node.Int32Value() - DateDelta));
      case dtTime:
        return "time " + std::to_string(Node.Int32Value());
      case dtTimestamp:
        // A timestamp is a double holding milliseconds; the cast drops any fraction of one.
        return "stamp " + std::to_string(int64_t(Node.FloatValue()));
      default:
        return "type " + std::to_string(Node.DataType());
    }
  }

  // Parses afresh for each call, so nothing carries over from an earlier result. Tests that
  // inspect sizes or evaluate twice keep a tree of their own instead.
  std::string Eval(const std::string& Text) {
    TCairnExprTree Tree = Parse(Text);
    Evaluate(*Tree);
    return Render(*Tree);
  }

  uint32_t Locale = 0;
  // Grows over the whole test; set it to 0 just before the evaluation to be measured.
  int32_t ColumnReads = 0;
  TFakeSource Source;
  TCairnExprVerifier Verifier{nullptr};
  // Values chosen at the edges. Big is 2^53 + 1, which no double can hold, so CEILING(Big) comes
  // out right only if it never passes through one. Born is 2021-01-03, a Sunday: day 7 of ISO week
  // 53, with the Monday after it being day 1. At is 13:45:30.250, or 49530250 milliseconds.
  // Columns whose names begin with "No" have an empty Value and so read as NULL.
  std::map<std::string, TFunctionColumn> Columns = {
      {"Name", {dtString, 0, 31, [](TCairnExprToken& N) { N.SetStringValue("Smith"); }}},
      {"Padded", {dtString, 0, 11, [](TCairnExprToken& N) { N.SetStringValue("ab   "); }}},
      {"NoName", {dtString, 0, 31, {}}},
      {"Flag", {dtBoolean, 0, 2, [](TCairnExprToken& N) { N.SetBooleanValue(true); }}},
      {"NoFlag", {dtBoolean, 0, 2, {}}},
      {"Qty", {dtInteger, 0, 4, [](TCairnExprToken& N) { N.SetInt32Value(7); }}},
      {"NoQty", {dtInteger, 0, 4, {}}},
      {"Huge", {dtInteger, 0, 4, [](TCairnExprToken& N) { N.SetInt32Value(INT32_MAX); }}},
      {"Million", {dtInteger, 0, 4, [](TCairnExprToken& N) { N.SetInt32Value(1000000); }}},
      {"MinInt", {dtInteger, 0, 4, [](TCairnExprToken& N) { N.SetInt32Value(INT32_MIN); }}},
      {"Small", {dtSmallInt, 0, 2, [](TCairnExprToken& N) { N.SetInt16Value(-32768); }}},
      {"Count16", {dtWord, 0, 2, [](TCairnExprToken& N) { N.SetWordValue(65535); }}},
      {"Big", {dtLargeInt, 0, 8, [](TCairnExprToken& N) { N.SetInt64Value(9007199254740993); }}},
      {"Rate", {dtFloat, 0, 8, [](TCairnExprToken& N) { N.SetFloatValue(-2.5); }}},
      {"Amount",
       {dtDecimal, 0, 34,
        [](TCairnExprToken& N) {
          // The scaled integer carries four implied decimals, matching the 4 passed beside it and
          // the column's Decimals below.
          SetExprBcdValue(N.ValueBuffer(), 4, TCurrency::FromScaled(-123456));  // -12.3456
        },
        4}},
      {"Born",
       {dtDate, 0, 4,
        [](TCairnExprToken& N) { N.SetInt32Value(int32_t(EncodeDate(2021, 1, 3)) + DateDelta); }}},
      {"At",
       {dtTime, 0, 4,
        [](TCairnExprToken& N) { N.SetInt32Value(((13 * 60 + 45) * 60 + 30) * 1000 + 250); }}},
      {"Stamp",
       {dtTimestamp, 0, 8,
        [](TCairnExprToken& N) {
          // 2024-02-29 23:59:59.9996: rounds to the next day's midnight
          N.SetFloatValue((double(int32_t(EncodeDate(2024, 2, 29)) + DateDelta) * 86400000.0) +
                          86399999.6);
        }}},
      {"Notes",
       {dtString, 0, 31, [](TCairnExprToken& N) { N.SetStringValue("hot meals and cold meals"); },
        0, true}},
  };
};

// One row of a table test. Result is the rendered value in the first table and the exception's
// message in the error table.
struct TCase {
  const char* Text;
  const char* Result;
};

// Empty text comes out as NULL: TRIM(BOTH 'x' FROM 'xxx') and LEFT('abc' FOR 0). A NULL argument
// does not always give NULL: LENGTH, POS and OCCURS return 0, and CONCAT keeps the other text.
// Matches are taken left to right without overlap, and inserted text is not searched again:
// REPLACE('aa' WITH 'b' IN 'aaaaa') gives "bba". LEFT accepts a count beyond the text, while RIGHT
// answers NULL.
TEST_F(FunctionsTest, EveryFunctionWithItsEdgeCases) {
  // Among the numbers, a year counts as 365 days, or 31536000000 ms, and the smaller units give
  // what remains: that value plus three days has DAYSFROMMSECS 3. Halves round away from zero, so
  // -2.5 becomes -3. ABS(MinInt) stays -2147483648 because +2147483648 does not fit 32 bits. RAND
  // gives NULL for a range of 0 or less, but a NULL range acts as if none were given.
  const TCase Cases[] = {
      // casing
      {"UPPER('abc')", "str ABC"},
      {"UCASE(Name)", "str SMITH"},
      {"LOWER('AbC')", "str abc"},
      {"LCASE(NoName)", "NULL"},
      {"UPPER('\xe9t\xe9')", "str \xc9T\xc9"},  // the code page's own casing for locale 0
      // SUBSTRING
      {"SUBSTRING('abcdef' FROM 0 FOR 2)", "str ab"},
      {"SUBSTRING('abcdef' FROM 3)", "str cdef"},
      {"SUBSTRING('abcdef', 2, 3)", "str bcd"},
      {"SUBSTRING('abc' FROM 5)", "NULL"},
      {"SUBSTRING('abc' FROM 2 FOR -1)", "NULL"},
      {"SUBSTRING('abc' FROM 2147483647 FOR 2147483647)", "NULL"},
      {"SUBSTRING(NoName FROM 1)", "NULL"},
      // REPLACE
      {"REPLACE('a' WITH 'a' IN 'banana')", "str banana"},
      {"REPLACE('an' WITH '' IN 'banana')", "str ba"},
      {"REPLACE('a' WITH 'oo' IN 'banana')", "str boonoonoo"},
      {"REPLACE('aa' WITH 'b' IN 'aaaaa')", "str bba"},
      {"REPLACE('banana' WITH '' IN 'banana')", "NULL"},
      {"REPLACE('x' WITH 'y' IN NoName)", "NULL"},
      // POS, OCCURS, LENGTH
      {"POS('b' IN 'abcb')", "int 2"},
      {"POSITION('z' IN 'abc')", "int 0"},
      {"POS('b' IN NoName)", "int 0"},
      {"POS(NoName IN 'abc')", "int 0"},
      {"OCCURS('aa' IN 'aaaa')", "int 2"},
      {"OCCURS('a' IN NoName)", "int 0"},
      {"LENGTH('abc')", "int 3"},
      {"LENGTH(NoName)", "int 0"},
      // TRIM forms
      {"TRIM(BOTH 'xy' FROM 'xxaxx')", "str a"},
      {"TRIM(LEADING 'x' FROM 'xxaxx')", "str axx"},
      {"TRIM(TRAILING 'x' FROM 'xxaxx')", "str xxa"},
      {"TRIM(BOTH 'x' FROM 'xxx')", "NULL"},
      {"LTRIM('  a ')", "str a "},
      {"RTRIM('  a ')", "str   a"},
      {"ALLTRIM('  a ')", "str a"},
      {"RTRIM('   ')", "NULL"},
      {"TRIM(BOTH NoName FROM ' a ')", "str  a "},  // nothing to trim with
      // LEFT, RIGHT, REPEAT, CONCAT
      {"LEFT('abc' FOR 5)", "str abc"},
      {"LEFT('abc' FOR 2)", "str ab"},
      {"LEFT('abc' FOR 0)", "NULL"},
      {"LEFT('abc' FOR -4)", "NULL"},
      {"RIGHT('abc' FOR 2)", "str bc"},
      {"RIGHT('abc' FOR 5)", "NULL"},
      {"RIGHT('abc' FOR 3)", "str abc"},
      {"REPEAT('ab' FOR 3)", "str ababab"},
      {"REPEAT('ab' FOR 0)", "NULL"},
      {"REPEAT('ab' FOR -2)", "NULL"},
      {"REPEAT(NoName FOR 3)", "NULL"},
      {"CONCAT('ab' WITH 'cd')", "str abcd"},
      {"CONCAT('ab' WITH NoName)", "str ab"},
      // CAST
      {"CAST('abc' AS INTEGER)", "NULL"},
      {"CAST('2024-13-45' AS DATE)", "NULL"},
      {"CAST('12' AS INTEGER)", "int 12"},
      {"CAST(Qty AS VARCHAR(10))", "str 7"},
      {"CAST(NoQty AS FLOAT)", "NULL"},
      // EXTRACT of every part
      {"EXTRACT(WEEK FROM Born)", "int 53"},
      {"EXTRACT(YEAR FROM Born)", "int 2021"},
      {"EXTRACT(MONTH FROM Born)", "int 1"},
      {"EXTRACT(DAY FROM Born)", "int 3"},
      {"EXTRACT(DAYOFWEEK FROM Born)", "int 7"},
      {"EXTRACT(DAYOFWEEK FROM CAST('2021-01-04' AS DATE))", "int 1"},
      {"EXTRACT(DAYOFYEAR FROM CAST('2020-12-31' AS DATE))", "int 366"},
      {"EXTRACT(HOUR FROM Born)", "int 0"},
      {"EXTRACT(HOUR FROM At)", "int 13"},
      {"EXTRACT(MINUTE FROM At)", "int 45"},
      {"EXTRACT(SECOND FROM At)", "int 30"},
      {"EXTRACT(MSECOND FROM At)", "int 250"},
      {"EXTRACT(YEAR FROM At)", "int 0"},
      {"EXTRACT(WEEK FROM At)", "int 0"},
      {"EXTRACT(DAY FROM Stamp)", "int 1"},  // milliseconds rounded first: 2024-03-01
      {"EXTRACT(MONTH FROM Stamp)", "int 3"},
      {"EXTRACT(HOUR FROM Stamp)", "int 0"},
      {"EXTRACT(MSECOND FROM Stamp)", "int 0"},
      {"EXTRACT(YEAR FROM CAST(NoName AS DATE))", "NULL"},
      // millisecond counts
      {"YEARSFROMMSECS(31536000000)", "int 1"},
      {"DAYSFROMMSECS(31536000000)", "int 0"},
      {"DAYSFROMMSECS(31536000000 + 86400000 * 3)", "int 3"},
      {"HOURSFROMMSECS(7200000 + 59999)", "int 2"},
      {"MINSFROMMSECS(7200000 + 120000 + 999)", "int 2"},
      {"SECSFROMMSECS(61999)", "int 1"},
      {"MSECSFROMMSECS(61999.9)", "int 999"},
      {"YEARSFROMMSECS(-63072000000)", "int -2"},
      {"HOURSFROMMSECS(NoQty)", "NULL"},
      // ABS
      {"ABS(-5)", "int 5"},
      {"ABS(MinInt)", "int -2147483648"},
      {"ABS(Small)", "small -32768"},
      {"ABS(Count16)", "word 65535"},
      {"ABS(Rate)", "float 2.5"},
      {"ABS(Amount)", "dec 12.3456/4"},
      {"ABS(NoQty)", "NULL"},
      // ROUND and TRUNC with TO
      {"ROUND(2.5)", "float 3"},
      {"ROUND(-2.5)", "float -3"},
      {"ROUND(1.25 TO 1)", "float 1.3"},
      {"ROUND(Rate)", "float -3"},
      {"ROUND(Qty TO 2)", "int 7"},
      {"ROUND(1.23456789 TO 25)", "float 1.23456789"},
      {"ROUND(2.567 TO 258)", "float 2.57"},  // 258 is the byte 2
      {"ROUND(Amount TO 2)", "dec -12.35/4"},
      {"ROUND(NoQty)", "NULL"},
      {"TRUNC(2.567 TO 2)", "float 2.56"},
      {"TRUNC(-2.567 TO 2)", "float -2.56"},
      {"TRUNCATE(-2.9)", "float -2"},
      {"TRUNC(Qty TO 1)", "int 7"},
      {"TRUNC(Amount TO 1)", "dec -12.3/4"},
      // MOD
      {"MOD(-7, 2)", "int -1"},
      {"MOD(7, 0)", "NULL"},
      // trigonometry and friends
      {"ACOS(1)", "float 0"},
      {"ACOS(2)", "NULL"},
      {"ASIN(-1.5)", "NULL"},
      {"ATAN(0)", "float 0"},
      {"ATAN2(1, 0)", "float 1.5707963267948966"},
      {"ATAN2(NoQty, 1)", "NULL"},
      {"COS(0)", "float 1"},
      {"COT(0)", "NULL"},
      {"DEGREES(PI)", "float 180"},
      {"RADIANS(180)", "float 3.141592653589793"},
      {"EXP(0)", "float 1"},
      {"EXP(1000)", "NULL"},
      {"LOG(0)", "NULL"},
      {"LOG(-1)", "NULL"},
      {"LOG(1)", "float 0"},
      {"LOG10(1000)", "float 3"},
      {"LOG10(0)", "NULL"},
      {"PI()", "float 3.141592653589793"},
      {"POWER(2 TO 10)", "float 1024"},
      {"POWER(NoQty TO 2)", "NULL"},
      {"SIN(0)", "float 0"},
      {"SQRT(16)", "float 4"},
      {"TAN(0)", "float 0"},
      {"SIGN(-3.5)", "int -1"},
      {"SIGN(0)", "int 0"},
      {"SIGN(Qty)", "int 1"},
      {"SIGN(NoQty)", "NULL"},
      // CEILING and FLOOR: largeint, exact beyond 32 bits
      {"CEILING(2.1)", "large 3"},
      {"CEIL(-2.1)", "large -2"},
      {"FLOOR(-2.1)", "large -3"},
      {"FLOOR(5000000000.5)", "large 5000000000"},
      {"CEILING(Big)", "large 9007199254740993"},
      {"FLOOR(Amount)", "large -13"},
      {"CEILING(Amount)", "large -12"},
      {"FLOOR(NoQty)", "NULL"},
      // RAND with the test's generator (0.75)
      {"RAND", "float 0.75"},
      {"RAND()", "float 0.75"},
      {"RAND(10)", "float 7"},
      {"RAND(RANGE 4)", "float 3"},
      {"RAND(1)", "float 0"},
      {"RAND(0)", "NULL"},
      {"RAND(-5)", "NULL"},
      {"RAND(NoQty)", "float 0.75"},
      // conditions
      {"IF(NoFlag THEN 1 ELSE 2)", "int 2"},
      {"IF(Flag THEN 1 ELSE 2)", "int 1"},
      {"IF(Qty > 5 THEN 'big' ELSE 'small')", "str big"},
      {"IFNULL(NoQty THEN 'none' ELSE 'some')", "str none"},
      {"IFNULL(Qty THEN 'none' ELSE 'some')", "str some"},
      {"COALESCE(NULL, 'x', 'y')", "str x"},
      {"COALESCE(NoName, NoName, 'z')", "str z"},
      {"COALESCE(NoQty, NoQty)", "NULL"},
      {"NULLIF(3, 3)", "NULL"},
      {"NULLIF(3, 4)", "int 3"},
      {"NULLIF(NoQty, NoQty)", "NULL"},
      {"NULLIF(Name, 'Jones')", "str Smith"},
      {"CASE WHEN Qty = 1 THEN 'one' WHEN Qty = 7 THEN 'seven' ELSE 'many' END", "str seven"},
      {"CASE Qty WHEN 1 THEN 'one' ELSE 'other' END", "str other"},
      {"CASE Qty WHEN 1 THEN 'one' WHEN 2 THEN 'two' END", "NULL"},
      {"CASE WHEN NoFlag THEN 1 ELSE 2 END", "int 2"},
      // full text and identity
      {"TEXTSEARCH('cold' IN Notes)", "bool true"},
      {"TEXTSEARCH('warm' IN Notes)", "bool false"},
      {"TEXTSEARCH('Smith' IN Name)", "bool false"},  // no data source to search with
      {"TEXTOCCURS('meals' IN Notes)", "int 70000"},
      {"TEXTOCCURS('meals' IN Name)", "int 0"},
      {"LASTAUTOINC('Clients')", "int 42"},
      {"IDENT_CURRENT('Clients')", "int 42"},
      // aggregates evaluate to their argument's value for one row
      {"SUM(Qty)", "int 7"},
      {"MAX(NoQty)", "NULL"},
      {"LIST(Name, ';')", "str Smith"},
  };
  for (const TCase& Case : Cases) {
    // Adds the expression to any failure message, since all rows share the same lines of test
    // code.
    SCOPED_TRACE(Case.Text);
    // An exception in one row is recorded as that row's failure, and the rows after it still run.
    try {
      EXPECT_EQ(Eval(Case.Text), Case.Result);
    } catch (const std::exception& E) {
      ADD_FAILURE() << "raised: " << E.what();
    }
  }
}

// These raise where others answer NULL: SQRT(-1) is an error, ACOS(2) and EXP(1000) are not. 1e19
// is past the 64-bit maximum of about 9.22e18, and DEGREES(1.7e308) multiplies by about 57.3,
// beyond the largest double.
TEST_F(FunctionsTest, ComputationErrorsReachTheCallerWithTheRunTimesText) {
  const TCase Cases[] = {
      {"SQRT(-1)", "Invalid floating point operation"},
      {"POWER(-8 TO 0.5)", "Invalid floating point operation"},
      {"POWER(10 TO 400)", "Floating point overflow"},
      {"DEGREES(1.7e308)", "Floating point overflow"},
      {"CEILING(1e19)", "Invalid floating point operation"},
      {"FLOOR(-1e300)", "Invalid floating point operation"},
      {"YEARSFROMMSECS(1e30)", "Invalid floating point operation"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    // Outside the try, so an error from parsing or verifying cannot pass for the expected
    // evaluation error.
    TCairnExprTree Tree = Parse(Case.Text);
    try {
      Evaluate(*Tree);
      ADD_FAILURE() << "no error, result " << Render(*Tree);
    } catch (const ECairnEngineError& E) {
      // Handlers are tried in order. This one comes first so that an engine error fails the row
      // instead of having its text compared below.
      ADD_FAILURE() << "engine error " << E.what();
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), Case.Result);
    }
  }
}

TEST_F(FunctionsTest, RepeatAndReplaceRefuseResultsBeyondTheStringLimit) {
  // A constant count is sized by the verifier no larger than the limit, so a huge one neither
  // allocates gigabytes nor gets past evaluation.
  for (const char* Text : {"REPEAT('ab' FOR 2147483647)", "REPEAT('ab' FOR Huge)",
                           "REPEAT(Name FOR Million)",
                           "REPLACE('a' WITH REPEAT('b' FOR 5000) IN REPEAT('a' FOR 5000))"}) {
    SCOPED_TRACE(Text);
    TCairnExprTree Tree = Parse(Text);
    // Checked before evaluation, because this size was settled by the verifier; the 1 is for the
    // terminator. Huge and Million are columns, so their counts are unknown at this point and must
    // be refused during evaluation.
    EXPECT_LE(Tree->DataSize(), MaxStringFunctionResultSize + 1);
    try {
      Evaluate(*Tree);
      ADD_FAILURE() << "no error";
    } catch (const ECairnEngineError& E) {
      EXPECT_EQ(E.ErrorCode(), CAIRN_SQLEXEC);
    }
  }
  // Sized from the declared size of the text: Name holds 31 bytes.
  TCairnExprTree Tree = Parse("REPEAT(Name FOR 3)");
  Evaluate(*Tree);
  // Uses the 30 characters Name can hold, not the 5 of "Smith": 3 * 30 + 1 = 91, while the value
  // itself takes only 15.
  EXPECT_EQ(Tree->DataSize(), 3 * 30 + 1);
  EXPECT_EQ(Render(*Tree), "str SmithSmithSmith");
}

TEST_F(FunctionsTest, ResultSizesFollowTheirComputation) {
  TCairnExprTree Replace = Parse("REPLACE('a' WITH 'xyz' IN 'banana')");
  Evaluate(*Replace);
  // The 6 characters of 'banana', 2 more for each of the 3 matches, and a terminator: 13.
  EXPECT_EQ(Replace->DataSize(), 6 + 3 * 2 + 1);
  TCairnExprTree Concat = Parse("CONCAT(Name WITH Padded)");
  Evaluate(*Concat);
  // Both declared sizes include a terminator and the result needs just one, hence 31 + 11 - 1 =
  // 41.
  EXPECT_EQ(Concat->DataSize(), 31 + 11 - 1);
  EXPECT_EQ(Render(*Concat), "str Smithab   ");
  // A NULL result leaves zero bytes behind, so equal rows hash equal.
  TCairnExprTree Left = Parse("LEFT(Name FOR 0)");
  // Puts stale bytes into the result node and restores its size, so the loop below fails unless
  // evaluation clears the buffer as well as setting the NULL flag.
  Left->SetStringValue("leftover");
  Left->SetDataSize(31);
  Evaluate(*Left);
  EXPECT_TRUE(Left->IsNull());
  for (int32_t I = 0; I < Left->DataSize(); ++I) EXPECT_EQ(Left->Value()[I], 0) << I;
}

// Skipped branches must not be evaluated at all, since doing so would cost reads and could raise
// errors for a value nobody uses.
TEST_F(FunctionsTest, ConditionsEvaluateOnlyTheBranchTheyReturn) {
  const struct {
    const char* Text;
    // Expected calls of ReadColumn. In COALESCE(NoName, Name, Padded) the NULL and then the hit
    // are read, making 2; in the last case Qty = 7 already matches, so Name is never read and the
    // count is 1.
    int32_t Reads;
  } Cases[] = {
      {"IF(1 = 1 THEN 'a' ELSE Name)", 0},
      {"IFNULL(NoQty THEN 1 ELSE Qty)", 1},
      {"COALESCE('a', Name, Padded)", 0},
      {"COALESCE(NoName, Name, Padded)", 2},
      {"CASE WHEN 1 = 2 THEN Name WHEN 1 = 1 THEN 'b' ELSE Padded END", 0},
      {"CASE WHEN Qty = 7 THEN 'x' WHEN Name = 'a' THEN 'y' END", 1},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    TCairnExprTree Tree = Parse(Case.Text);
    // Drops the reads counted for earlier rows.
    ColumnReads = 0;
    Evaluate(*Tree);
    EXPECT_EQ(ColumnReads, Case.Reads);
  }
}

TEST_F(FunctionsTest, TheChosenBranchTakesTheNodesType) {
  // The node is typed by its widest branch; the chosen value is converted into it.
  TCairnExprTree Tree = Parse("IF(Flag THEN Qty ELSE 2.5)");
  // Fixed before any branch is chosen. Flag is true, so the integer 7 of Qty is taken; without a
  // conversion it could not render as "float 7".
  ASSERT_EQ(Tree->DataType(), dtFloat);
  Evaluate(*Tree);
  EXPECT_EQ(Render(*Tree), "float 7");
}

// The source receives the column over its whole declared width, zero bytes included, not cut to
// the length of its text.
TEST_F(FunctionsTest, TextSearchHandsTheColumnToItsDataSource) {
  TCairnExprTree Tree = Parse("TEXTSEARCH('meals' IN Notes)");
  Evaluate(*Tree);
  EXPECT_EQ(Source.LastField, "Notes#7");
  EXPECT_EQ(Source.LastColumnLength, 30u);  // the column's data size less the terminator
}

TEST_F(FunctionsTest, CurrentDateTimeAndTimestampComeFromTheEngineClock) {
  // Pins the engine clock to one instant, so that the three functions can be compared with exact
  // values.
  TClockOverride Clock(EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250));
  EXPECT_EQ(Eval("CURRENT_DATE"), "date 2024-02-29");
  EXPECT_EQ(Eval("CURRENT_DATE() - 1"), "date 2024-02-28");
  EXPECT_EQ(Eval("CURRENT_TIME"), "time 49530250");
  // The engine's day number; times 86400000 ms per day, plus the 49530250 ms of 13:45:30.250, it
  // gives the expected timestamp.
  const int64_t Day = int64_t(EncodeDate(2024, 2, 29)) + DateDelta;
  EXPECT_EQ(Eval("CURRENT_TIMESTAMP"), "stamp " + std::to_string(Day * 86400000 + 49530250));
}

TEST_F(FunctionsTest, CurrentGUIDIsThirtyEightCharactersInBraces) {
  TCairnExprTree Tree = Parse("CURRENT_GUID");
  Evaluate(*Tree);
  // 32 hex digits, 4 hyphens and 2 braces make 38 characters, plus the terminator.
  EXPECT_EQ(Tree->DataSize(), 39);
  const std::string First = Tree->StringValue();
  EXPECT_TRUE(std::regex_match(
      First, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}")))
      << First;
  // The same tree is evaluated again on purpose: the first value must not be kept in the node.
  Evaluate(*Tree);
  EXPECT_NE(Tree->StringValue(), First);  // a new one each time
  // A replaced generator's text is returned as it is; the fixture's destructor removes it again.
  SetGUIDFunction([] { return std::string("{00000000-0000-0000-0000-000000000001}"); });
  EXPECT_EQ(Eval("CURRENT_GUID()"), "str {00000000-0000-0000-0000-000000000001}");
}

TEST_F(FunctionsTest, StringsCaseWithTheEvaluationsLocale) {
  Locale = 1031;  // German: the linguistic casing
  // The literal is split because a hex escape takes in all hex digits that follow, so \xdf
  // directly before an e would be read as one longer escape. The sharp s stays a single byte
  // instead of becoming "SS".
  EXPECT_EQ(Eval("UPPER('stra\xdf"
                 "e')"),
            "str STRA\xdf"
            "E");  // lengths never change
  EXPECT_EQ(Eval("LOWER('\xc4RGER')"), "str \xe4rger");
}

// ---- custom functions ----

class CustomFunctionsTest : public FunctionsTest {
 protected:
  // Registers one function, AddUp, with an integer and two text parameters. The lookup serves to
  // recognise and type the call when a tree is built; the handler computes it at evaluation.
  // Either can be absent without the other.
  CustomFunctionsTest() {
    SetCustomFunctionLookup([](std::string_view Name) -> std::optional<TCairnCustomFunctionInfo> {
      // Case is ignored, so "addup" in an expression finds it too.
      if (CompareTextNoCase(Name, "AddUp") != 0) return std::nullopt;
      TCairnCustomFunctionInfo Info;
      Info.FunctionName = "AddUp";
      Info.ResultType = dtInteger;
      Info.Params = {{dtInteger, 0}, {dtString, 0}, {dtString, 0}};
      return Info;
    });
    // Copies the whole request into the fixture so that tests can examine it after the evaluation,
    // then computes a sum that depends on both the values and the has-value bytes.
    SetCustomFunctionHandler(
        [this](const TCairnCustomFunctionRequest& R) -> std::optional<std::vector<uint8_t>> {
          Requests.emplace_back(R.FunctionName);
          Definitions.assign(R.ParamDefinitions.begin(), R.ParamDefinitions.end());
          Record.assign(R.RecordBuffer.begin(), R.RecordBuffer.end());
          Blobs.assign(R.BlobBuffers.begin(), R.BlobBuffers.end());
          EXPECT_EQ(R.ParamCount, 3);
          EXPECT_EQ(R.ResultDataType, dtInteger);
          if (Fail) throw Exception("handler failed");
          if (NoResult) return std::nullopt;
          int32_t Sum = 0;
          // Reads the first parameter low byte first, starting at 1 because byte 0 of the record
          // is its has-value byte.
          for (int B = 0; B < 4; ++B) Sum |= int32_t(R.RecordBuffer[1 + B]) << (8 * B);
          Sum += R.RecordBuffer[R.ParamDefinitions[1].Offset];  // has-value bytes
          Sum += R.RecordBuffer[R.ParamDefinitions[2].Offset];
          // Four bytes, low byte first, of which only the lowest is filled, so a test's sum must
          // stay from 0 to 255.
          return std::vector<uint8_t>{uint8_t(Sum), 0, 0, 0};
        });
  }

  // One entry per handler call; an empty list proves that the handler was not reached.
  std::vector<std::string> Requests;
  std::vector<TCairnFieldDefinition> Definitions;
  std::vector<uint8_t> Record;
  // Holds the texts that travel outside the record as memos.
  std::vector<std::vector<uint8_t>> Blobs;
  // Makes the handler throw, and takes precedence over NoResult.
  bool Fail = false;
  bool NoResult = false;
};

TEST_F(CustomFunctionsTest, ParametersTravelAsFieldDefinitionsAndOneRecord) {
  EXPECT_EQ(Eval("addup(Qty + 1, c.Padded, '   ')"), "int 9");  // 8 + 1 + 0 (blanks only)
  ASSERT_EQ(Requests.size(), 1u);
  // The name reaches the handler in upper case, however the expression wrote it.
  EXPECT_EQ(Requests[0], "ADDUP");
  ASSERT_EQ(Definitions.size(), 3u);
  EXPECT_EQ(Definitions[0].FieldNum, 1);
  // An argument that is not a plain column is named by its position, counted from 1.
  EXPECT_EQ(Definitions[0].FieldName, "Param_1");
  EXPECT_EQ(Definitions[0].DataType, dtInteger);
  EXPECT_EQ(Definitions[0].DataSize, 4);
  EXPECT_EQ(Definitions[0].Offset, 0);
  EXPECT_EQ(Definitions[1].FieldName, "c_Padded_2");  // correlation name without a data source
  EXPECT_EQ(Definitions[1].DataSize, 11);
  // The first parameter takes 1 has-value byte and 4 data bytes, so the second begins at 5.
  EXPECT_EQ(Definitions[1].Offset, 5);
  EXPECT_EQ(Definitions[2].FieldName, "Param_3");
  // 5 + 1 + 11: the second parameter's has-value byte and its declared size come before this one.
  EXPECT_EQ(Definitions[2].Offset, 17);
  ASSERT_EQ(Record.size(), 5u + 12u + 5u);
  EXPECT_EQ(Record[0], 1);
  EXPECT_EQ(Record[5], 1);
  // The value's trailing blanks are gone, the rest of its bytes zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Record[6]), 11),
            std::string("ab\0\0\0\0\0\0\0\0\0", 11));
  // A text of blanks alone counts as having no value, which is why it adds 0 to the sum.
  EXPECT_EQ(Record[17], 0);
}

TEST_F(CustomFunctionsTest, ALongTextTravelsAsAMemoWithoutItsTrailingBlanks) {
  // REPEAT gives 600 characters ending in a blank; dropping that one leaves the 599 expected
  // below.
  Eval("AddUp(1, REPEAT('x ' FOR 300), 'y')");
  ASSERT_EQ(Definitions.size(), 3u);
  EXPECT_EQ(Definitions[1].DataType, dtBlob);
  EXPECT_EQ(Definitions[1].SubType, subMemo);
  // In the record a memo takes only a small fixed slot; its text is passed separately in the BLOB
  // buffers.
  EXPECT_EQ(Definitions[1].DataSize, 8);
  ASSERT_EQ(Blobs.size(), 1u);
  EXPECT_EQ(Blobs[0].size(), 599u);
  // Skips the has-value byte that precedes each parameter's data.
  const uint8_t* Slot = &Record[Definitions[1].Offset + 1];
  // 599 is 2 * 256 + 87, so the slot begins with the bytes 87 and 2.
  EXPECT_EQ(Slot[0] | (Slot[1] << 8), 599);  // the length
  EXPECT_EQ(Slot[4], 1);                     // BLOB slot 1
  EXPECT_EQ(Record[Definitions[1].Offset], 1);
}

TEST_F(CustomFunctionsTest, AColumnOfADataSourceIsNamedAfterItsTable) {
  Columns["Notes"].DataType = dtString;
  Eval("AddUp(1, Notes, 'x')");
  ASSERT_EQ(Definitions.size(), 3u);
  // Notes has a data source, so its table name leads; compare "c_Padded_2", where only the
  // correlation name was available.
  EXPECT_EQ(Definitions[1].FieldName, "Clients_Notes_2");
}

TEST_F(CustomFunctionsTest, AFailingOrSilentHandlerGivesNullAndTheRowGoesOn) {
  std::vector<std::string> Reported;
  SetCustomFunctionErrorEvent([&](std::string_view Name, std::string_view Message) {
    Reported.push_back(std::string(Name) + ": " + std::string(Message));
  });
  Fail = true;
  // The handler's exception does not leave the evaluation: its message goes to the error event and
  // the call yields NULL.
  EXPECT_EQ(Eval("AddUp(1, 'a', 'b')"), "NULL");
  EXPECT_EQ(Reported, std::vector<std::string>{"ADDUP: handler failed"});
  Fail = false;
  NoResult = true;
  EXPECT_EQ(Eval("AddUp(1, 'a', 'b')"), "NULL");
  // The lookup is still set, so the call continues to parse and verify and merely evaluates to
  // NULL.
  SetCustomFunctionHandler(nullptr);
  EXPECT_EQ(Eval("AddUp(1, 'a', 'b')"), "NULL");
}

// Only what the handler throws is turned into NULL. Arguments are evaluated before it is called,
// and an error there ends the evaluation, as the empty request list confirms.
TEST_F(CustomFunctionsTest, ErrorsOfTheArgumentsAreNotCaught) {
  EXPECT_THROW(Eval("AddUp(CEILING(1e30), 'a', 'b')"), Exception);
  EXPECT_TRUE(Requests.empty());
}

TEST_F(FunctionsTest, AMissingArgumentIsAnExecutionError) {
  // A tree from a peer may lack what the grammar always supplies.
  TCairnExprToken Node;
  // Built by hand with an operator and a type but no arguments, bypassing the parser and verifier.
  Node.SetTokenType(etFUNC);
  Node.SetTokenOperator(eoSUBSTRING);
  Node.SetTokenLiteral("SUBSTRING");
  Node.SetDataType(dtString);
  try {
    // Called directly, with the fixture acting as the function scope, so the check in the function
    // itself is what is tested.
    EvaluateFunction(Node, *this);
    ADD_FAILURE() << "no error";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), CAIRN_SQLEXEC);
  }
}

}  // namespace
}  // namespace cairn
