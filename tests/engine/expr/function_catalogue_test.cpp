// Reading function calls: every built-in with its keyword and comma forms, the nodes they become,
// the options they pass on, custom functions and the exact syntax errors.

#include "engine/expr/function_catalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_tree.h"
#include "engine/storage/engine_manager.h"
#include "tests/engine/expr/expr_test_options.h"

namespace cairn {
namespace {

// Holds a single option, the predicate one, so a parse with it refuses aggregates; the Count test
// below depends on that.
constexpr TCairnParseOptions FilterOptions = ParseOption(pmAllowExtPredicates);

// Runs the parser the way a caller would and returns the tree it built. A syntax error leaves as
// an ECairnExprError, which ParseError catches, so callers of Parse itself expect valid text.
TCairnExprTree Parse(const std::string& Text, TCairnParseOptions Options = SQLOptions) {
  TCairnExprParser Parser(nullptr);
  Parser.SetErrorCode(FilterErrorCode);
  Parser.SetErrorTableName("Clients");
  // This context becomes the tail of the expected messages, as in "Missing END in filter
  // expression". Changing it breaks the message comparisons below.
  Parser.SetErrorContext("filter expression");
  Parser.SetExpression(Text, 1, 1);
  // Loads the first token; ParseExpression1 starts from the current token, so this has to come
  // before it.
  Parser.NextToken();
  TCairnExprTree Tree(Parser.ParseExpression1(Options));
  // Text left over after a complete expression counts as a failure, not as a shorter success. It
  // is an EXPECT because the ASSERT macros return without a value and cannot be used in a function
  // that returns a tree.
  EXPECT_TRUE(Parser.CheckToken(tkEndOfText)) << Text;
  return Tree;
}

// What a test compares of a caught error. The zero defaults cannot be mistaken for a real
// position, since lines and columns start at 1.
struct TParseFailure {
  std::string Message;
  int32_t Line = 0;
  int32_t Column = 0;
};

// The counterpart of Parse for bad text: it turns the exception into a plain value, so that
// message, line and column can be checked separately.
TParseFailure ParseError(const std::string& Text, TCairnParseOptions Options = SQLOptions) {
  try {
    Parse(Text, Options);
  } catch (const ECairnExprError& E) {
    return {E.ErrorMessage(), E.ErrorLine(), E.ErrorColumn()};
  }
  // Reached only when Parse did not throw. The failure is recorded without stopping the test, and
  // the empty result then fails the caller's comparisons as well.
  ADD_FAILURE() << "no error for " << Text;
  return {};
}

// Every built-in written once; the operator and argument count of the node it becomes.
struct TCallCase {
  // The call has to be the whole expression and start at the first character, because the test
  // looks at the root node and expects it at column 1.
  const char* Text;
  TCairnExprOperator Operator;
  // Counts the arguments of the node, not the operands written. LTRIM(Code) has 2 because the
  // blank to trim is added, and a CASE has 2 however many WHEN branches it has.
  int32_t Arguments;
};
// Aliases appear as separate rows with the same operator, such as UPPER and ucase. Optional
// operands get a row per form: ROUND(X) gives 1 argument and ROUND(X TO 2) gives 2. CAST gives 1
// for INTEGER but 2 for VARCHAR(20), as the length is an argument too.
const TCallCase CallCases[] = {
    {"SUM(Qty)", eoSUM, 1},
    {"RUNSUM(Qty)", eoRUNSUM, 1},
    {"AVG(Qty)", eoAVG, 1},
    {"STDDEV(Qty)", eoSTDDEV, 1},
    {"MIN(Qty)", eoMIN, 1},
    {"MAX(Qty)", eoMAX, 1},
    {"COUNT(*)", eoCOUNT, 1},
    {"LIST(Name)", eoLIST, 1},
    {"LIST(Name, ';')", eoLIST, 2},
    {"UPPER(Name)", eoUPPER, 1},
    {"ucase(Name)", eoUPPER, 1},
    {"LOWER(Name)", eoLOWER, 1},
    {"LCASE(Name)", eoLOWER, 1},
    {"LEFT(Name FOR 3)", eoLEFT, 2},
    {"RIGHT(Name, 3)", eoRIGHT, 2},
    {"REPEAT(Name FOR 3)", eoREPEAT, 2},
    {"CONCAT(Name WITH 'x')", eoCONCAT, 2},
    {"CONCAT(Name, 'x')", eoCONCAT, 2},
    {"LENGTH(Name)", eoLENGTH, 1},
    {"SUBSTRING(Name FROM 2)", eoSUBSTRING, 2},
    {"SUBSTRING(Name FROM 2 FOR 3)", eoSUBSTRING, 3},
    {"SUBSTRING(Name, 2, 3)", eoSUBSTRING, 3},
    {"REPLACE('a' WITH 'b' IN Name)", eoREPLACE, 3},
    {"REPLACE('a', 'b', Name)", eoREPLACE, 3},
    {"POS('a' IN Name)", eoPOS, 2},
    {"POSITION('a', Name)", eoPOS, 2},
    {"OCCURS('a' IN Name)", eoOCCURS, 2},
    {"TRIM(LEADING '*' FROM Code)", eoTRIMLEADING, 2},
    {"TRIM(TRAILING '*', Code)", eoTRIMTRAILING, 2},
    {"TRIM(BOTH '*' FROM Code)", eoTRIMBOTH, 2},
    {"LTRIM(Code)", eoTRIMLEADING, 2},
    {"RTRIM(Code)", eoTRIMTRAILING, 2},
    {"ALLTRIM(Code)", eoTRIMBOTH, 2},
    {"EXTRACT(YEAR FROM D)", eoEXTRACTYEAR, 1},
    {"EXTRACT(MONTH, D)", eoEXTRACTMONTH, 1},
    {"EXTRACT(WEEK FROM D)", eoEXTRACTWEEK, 1},
    {"EXTRACT(DAY FROM D)", eoEXTRACTDAY, 1},
    {"EXTRACT(DAYOFWEEK FROM D)", eoEXTRACTDAYOFWEEK, 1},
    {"EXTRACT(DAYOFYEAR FROM D)", eoEXTRACTDAYOFYEAR, 1},
    {"EXTRACT(HOUR FROM D)", eoEXTRACTHOUR, 1},
    {"EXTRACT(MINUTE FROM D)", eoEXTRACTMINUTE, 1},
    {"EXTRACT(SECOND FROM D)", eoEXTRACTSECOND, 1},
    {"EXTRACT(MSECOND FROM D)", eoEXTRACTMSECOND, 1},
    {"YEARSFROMMSECS(Ms)", eoMSECSYEARS, 1},
    {"DAYSFROMMSECS(Ms)", eoMSECSDAYS, 1},
    {"HOURSFROMMSECS(Ms)", eoMSECSHOURS, 1},
    {"MINSFROMMSECS(Ms)", eoMSECSMINS, 1},
    {"SECSFROMMSECS(Ms)", eoMSECSSECS, 1},
    {"MSECSFROMMSECS(Ms)", eoMSECSMSECS, 1},
    {"CURRENT_DATE", eoCURDATE, 0},
    {"CURRENT_TIME()", eoCURTIME, 0},
    {"CURRENT_TIMESTAMP", eoCURTIMESTAMP, 0},
    {"CURRENT_GUID()", eoCURGUID, 0},
    {"ABS(X)", eoABS, 1},
    {"ROUND(X)", eoROUND, 1},
    {"ROUND(X TO 2)", eoROUND, 2},
    {"TRUNCATE(X, 2)", eoTRUNCATE, 2},
    {"TRUNC(X)", eoTRUNCATE, 1},
    {"MOD(A, B)", eoMOD, 2},
    {"ACOS(X)", eoACOS, 1},
    {"ASIN(X)", eoASIN, 1},
    {"ATAN(X)", eoATAN, 1},
    {"ATAN2(Y, X)", eoATAN2, 2},
    {"CEILING(X)", eoCEILING, 1},
    {"CEIL(X)", eoCEILING, 1},
    {"COS(X)", eoCOS, 1},
    {"COT(X)", eoCOT, 1},
    {"DEGREES(X)", eoDEGREES, 1},
    {"EXP(X)", eoEXP, 1},
    {"FLOOR(X)", eoFLOOR, 1},
    {"LOG(X)", eoLOG, 1},
    {"LOG10(X)", eoLOG10, 1},
    {"PI", eoPI, 0},
    {"PI()", eoPI, 0},
    {"POWER(X TO 2)", eoPOWER, 2},
    {"POWER(X, 2)", eoPOWER, 2},
    {"RADIANS(X)", eoRADIANS, 1},
    {"RAND", eoRAND, 0},
    {"RAND()", eoRAND, 0},
    {"RAND(10)", eoRAND, 1},
    {"RAND(RANGE 10)", eoRAND, 1},
    {"SIGN(X)", eoSIGN, 1},
    {"SIN(X)", eoSIN, 1},
    {"SQRT(X)", eoSQRT, 1},
    {"TAN(X)", eoTAN, 1},
    {"IF(F THEN 1 ELSE 2)", eoIF, 3},
    {"IF(F, 1, 2)", eoIF, 3},
    {"IFNULL(X THEN 1 ELSE 2)", eoIFNULL, 3},
    {"NULLIF(A, B)", eoNULLIF, 2},
    {"COALESCE(A)", eoCOALESCE, 1},
    {"COALESCE(A, B, 3)", eoCOALESCE, 3},
    {"CASE WHEN A THEN 1 END", eoCASE, 2},
    {"TEXTSEARCH('word' IN Notes)", eoTEXTSEARCH, 2},
    {"TEXTOCCURS('word', Notes)", eoTEXTOCCURS, 2},
    {"LASTAUTOINC('Clients')", eoLASTAUTOINC, 1},
    {"IDENT_CURRENT('Clients')", eoIDENTCURRENT, 1},
    {"CAST(X AS INTEGER)", eoCAST, 1},
    {"CAST(X, VARCHAR(20))", eoCAST, 2},
};

TEST(FunctionCatalogue, EveryBuiltInParsesToItsFunctionNode) {
  for (const TCallCase& C : CallCases) {
    // Names the row in any failure message, since all rows share the same checks.
    SCOPED_TRACE(C.Text);
    TCairnExprTree Tree = Parse(C.Text);
    // Stops here on an empty tree, because the following lines dereference it.
    ASSERT_TRUE(Tree);
    EXPECT_EQ(Tree->TokenType(), etFUNC);
    EXPECT_EQ(Tree->TokenOperator(), C.Operator);
    EXPECT_EQ(Tree->ArgumentCount(), C.Arguments);
    EXPECT_EQ(Tree->Line(), 1);
    EXPECT_EQ(Tree->Column(), 1);
  }
  // The catalogue itself holds every name once, and each is found without regard to case.
  for (const TCairnBuiltInFunction& F : BuiltInFunctions()) {
    std::string Lower(F.Name);
    // The cast to unsigned char is required: std::tolower is undefined for negative values, which
    // a plain char may hold.
    for (char& C : Lower) C = char(std::tolower(static_cast<unsigned char>(C)));
    ASSERT_NE(FindBuiltInFunction(Lower), nullptr) << Lower;
    EXPECT_EQ(FindBuiltInFunction(Lower)->Name, F.Name);
  }
  // A known name with an extra letter must not match, so the lookup compares whole names and not
  // prefixes.
  EXPECT_EQ(FindBuiltInFunction("UPPERX"), nullptr);
}

// Each pair must give the same tree, so code that reads a tree need not know which form was
// written.
TEST(FunctionCatalogue, KeywordAndCommaFormsGiveEqualTrees) {
  const std::pair<const char*, const char*> Pairs[] = {
      {"LEFT(Name, 3)", "LEFT(Name FOR 3)"},
      {"SUBSTRING(Name, 2, 3)", "SUBSTRING(Name FROM 2 FOR 3)"},
      {"REPLACE('a', 'b', Name)", "REPLACE('a' WITH 'b' IN Name)"},
      {"IF(F, 1, 2)", "IF(F THEN 1 ELSE 2)"},
      {"CAST(X, INTEGER)", "CAST(X AS INTEGER)"},
      {"EXTRACT(YEAR, D)", "EXTRACT(YEAR FROM D)"},
      {"CURRENT_DATE", "CURRENT_DATE()"},
  };
  for (const auto& [A, B] : Pairs) {
    SCOPED_TRACE(A);
    TCairnExprTree TA = Parse(A), TB = Parse(B);
    // The operands stand at different columns in the two forms: the 3 is at column 12 in
    // "LEFT(Name, 3)" and at 15 in "LEFT(Name FOR 3)". Equality therefore must not depend on
    // positions.
    EXPECT_TRUE(ExprTokensEqual(TA.get(), TB.get()));
  }
}

TEST(FunctionCatalogue, ArgumentsAndImplicitOperands) {
  TCairnExprTree Trim = Parse("TRIM(BOTH '*' FROM Code)");
  // Guards the indexed reads that follow.
  ASSERT_EQ(Trim->ArgumentCount(), 2);
  // The characters to trim come first and the trimmed value second, the order in which TRIM is
  // written.
  EXPECT_EQ(Trim->GetArgumentExpToken(0)->StringValue(), "*");
  EXPECT_EQ(Trim->GetArgumentExpToken(1)->FieldName(), "Code");

  TCairnExprTree All = Parse("ALLTRIM(Code)");
  // ALLTRIM names no character to trim, so the parser supplies a blank constant as argument 0.
  // That keeps the layout the same as for TRIM(BOTH ...), with the value at argument 1.
  const TCairnExprToken* Blank = All->GetArgumentExpToken(0);
  EXPECT_EQ(Blank->TokenType(), etCONST);
  EXPECT_EQ(Blank->TokenLiteral(), " ");
  EXPECT_EQ(Blank->DataType(), 1);
  // The supplied blank must carry a type and size like a written constant; for this one-character
  // value the size is 2.
  EXPECT_EQ(Blank->DataSize(), 2);
  EXPECT_EQ(Blank->StringValue(), " ");
  EXPECT_EQ(All->GetArgumentExpToken(1)->FieldName(), "Code");

  // The literal is the name as written; CAST keeps its value as argument 0 and the length as 1.
  TCairnExprTree Cast = Parse("cast(X as VARCHAR(20))");
  // The literal keeps the lower case of the text, although the lookup ignores case.
  EXPECT_EQ(Cast->TokenLiteral(), "cast");
  EXPECT_EQ(Cast->DataType(), 1);
  EXPECT_EQ(Cast->GetArgumentExpToken(0)->FieldName(), "X");
  EXPECT_EQ(Cast->GetArgumentExpToken(1)->Int32Value(), 20);

  // COUNT alone takes "*"; elsewhere it is only a first operand.
  TCairnExprTree Count = Parse("COUNT(*)");
  // The star is stored as an argument whose field name is "*", which is why COUNT(*) counts as one
  // argument in the table above.
  EXPECT_EQ(Count->GetArgumentExpToken(0)->FieldName(), "*");
  EXPECT_EQ(ParseError("UPPER(*)").Message, "Invalid expression * found in filter expression");
}

TEST(FunctionCatalogue, CaseBuildsConditionsAndResults) {
  TCairnExprTree Case = Parse("CASE Status WHEN 'A' THEN 1 WHEN 'I' THEN 2 END");
  ASSERT_EQ(Case->ArgumentCount(), 2);
  const TCairnExprToken* Options = Case->GetArgumentExpToken(0);
  const TCairnExprToken* Results = Case->GetArgumentExpToken(1);
  EXPECT_EQ(Options->TokenType(), etFUNC);
  EXPECT_EQ(Options->TokenOperator(), eoCASEOPTION);
  EXPECT_EQ(Results->TokenType(), etFUNC);
  EXPECT_EQ(Results->TokenOperator(), eoCASERESULT);
  ASSERT_EQ(Options->ArgumentCount(), 2);
  const char* Values[] = {"A", "I"};
  for (int32_t I = 0; I < 2; ++I) {
    const TCairnExprToken* Condition = Options->GetArgumentExpToken(I);
    // The simple form has no comparison in its text, so the parser builds one per WHEN: "CASE
    // Status WHEN 'A'" becomes Status = 'A', with the operand on the left.
    EXPECT_EQ(Condition->TokenType(), etBINARY);
    EXPECT_EQ(Condition->TokenOperator(), eoEQ);
    EXPECT_EQ(Condition->TokenLiteral(), "=");
    EXPECT_EQ(Condition->LeftExpToken()->FieldName(), "Status");
    EXPECT_EQ(Condition->LeftExpToken()->Column(), 6);  // the copy points at the operand's text
    EXPECT_EQ(Condition->RightExpToken()->StringValue(), Values[I]);
  }
  // Each condition has its own copy of the operand.
  EXPECT_NE(Options->GetArgumentExpToken(0)->LeftExpToken(),
            Options->GetArgumentExpToken(1)->LeftExpToken());
  // Two WHEN branches give three results, because the ELSE value always follows them. Here no ELSE
  // is written, so a NULL constant takes index 2.
  ASSERT_EQ(Results->ArgumentCount(), 3);
  EXPECT_EQ(Results->GetArgumentExpToken(0)->Int32Value(), 1);
  EXPECT_EQ(Results->GetArgumentExpToken(1)->Int32Value(), 2);
  EXPECT_TRUE(Results->GetArgumentExpToken(2)->IsNull());
  EXPECT_EQ(Results->GetArgumentExpToken(2)->TokenLiteral(), "NULL");

  TCairnExprTree Searched = Parse("CASE WHEN A > 1 THEN 'x' ELSE 'y' END");
  const TCairnExprToken* Condition = Searched->GetArgumentExpToken(0)->GetArgumentExpToken(0);
  // In the searched form the written condition is used as it is, so the node is the > itself and
  // is not wrapped in an equality.
  EXPECT_EQ(Condition->TokenOperator(), eoGT);
  // One WHEN puts 'x' at index 0, so the ELSE value 'y' is at index 1.
  EXPECT_EQ(Searched->GetArgumentExpToken(1)->GetArgumentExpToken(1)->StringValue(), "y");
}

TEST(FunctionCatalogue, OptionsGateAggregatesAndIfGetsPredicates) {
  // A filter allows no aggregates: an unquoted Count is the aggregate and is refused.
  const TParseFailure Count = ParseError("Count > 1", FilterOptions);
  // The message repeats the name as it was written, not in the catalogue's upper case.
  EXPECT_EQ(Count.Message, "Invalid expression Count found in filter expression");
  EXPECT_EQ(Count.Column, 1);
  TCairnExprTree Bracketed = Parse("[Count] > 1", FilterOptions);
  // Brackets make the name a column, so the function lookup does not apply and the same comparison
  // parses under the same options.
  EXPECT_EQ(Bracketed->LeftExpToken()->TokenType(), etFIELD);
  EXPECT_EQ(Bracketed->LeftExpToken()->FieldName(), "Count");

  // IF's operands may use predicates even where the caller allows none; other calls may not.
  TCairnExprTree If = Parse("IF(X BETWEEN 1 AND 2 THEN 1 ELSE 2)", 0);
  // The options passed are 0, so BETWEEN can only be accepted here because IF adds the permission
  // for its own operands.
  EXPECT_EQ(If->GetArgumentExpToken(0)->TokenOperator(), eoBETWEEN);
  EXPECT_EQ(ParseError("COALESCE(X LIKE 'a')", 0).Message,
            "Invalid expression LIKE found in filter expression");
}

// Pins the exact wording. "Expected ... but instead found" quotes the offending token, while
// "Missing" is used when the text ends too early.
TEST(FunctionCatalogue, SyntaxErrorsNameWhatIsMissing) {
  struct TCase {
    const char* Text;
    const char* Message;
    // The start of the offending token or, when the text ends early, the column just past its last
    // character: "UPPER(Name" has 10 characters, so its missing bracket is reported at 11.
    int32_t Column;
  };
  const TCase Cases[] = {
      {"LEFT(Name 3)", "Expected FOR or , but instead found 3 in filter expression", 11},
      {"REPEAT(Name)", "Expected FOR or , but instead found ) in filter expression", 12},
      {"CONCAT(A B)", "Expected WITH or , but instead found B in filter expression", 10},
      {"REPLACE(A WITH B C)", "Expected IN or , but instead found C in filter expression", 18},
      {"SUBSTRING(A 1)", "Expected FROM or , but instead found 1 in filter expression", 13},
      {"POS(A B)", "Expected IN or , but instead found B in filter expression", 7},
      {"TEXTSEARCH('a' Notes)", "Expected IN or , but instead found Notes in filter expression",
       16},
      {"CAST(X INTEGER)", "Expected AS or , but instead found INTEGER in filter expression", 8},
      {"TRIM('*' FROM C)",
       "Expected LEADING, TRAILING, or BOTH but instead found '*' in filter expression", 6},
      {"EXTRACT(CENTURY FROM D)",
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND "
       "but instead found CENTURY in filter expression",
       9},
      {"POWER(X 2)", "Expected TO or , but instead found 2 in filter expression", 9},
      {"IF(F 1 ELSE 2)", "Expected THEN or , but instead found 1 in filter expression", 6},
      {"IFNULL(F THEN 1 2)", "Expected ELSE or , but instead found 2 in filter expression", 17},
      {"NULLIF(A B)", "Expected , but instead found B in filter expression", 10},
      {"CASE X END", "Expected WHEN but instead found END in filter expression", 8},
      {"CASE WHEN A 1 END", "Expected THEN but instead found 1 in filter expression", 13},
      {"CASE WHEN A THEN 1", "Missing END in filter expression", 19},
      {"CASE WHEN A THEN 1, 2 END", "Expected END but instead found , in filter expression", 19},
      {"MOD(A B)", "Expected , but instead found B in filter expression", 7},
      {"UPPER Name", "Expected ( but instead found Name in filter expression", 7},
      {"UPPER(Name", "Missing ) in filter expression", 11},
      {"CURRENT_DATE(1)", "Expected ) but instead found 1 in filter expression", 14},
      {"PI(2)", "Expected ) but instead found 2 in filter expression", 4},
      {"COUNT(*", "Missing ) in filter expression", 8},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    const TParseFailure F = ParseError(C.Text);
    EXPECT_EQ(F.Message, C.Message);
    // All rows are single-line texts; the line break case follows separately.
    EXPECT_EQ(F.Line, 1);
    EXPECT_EQ(F.Column, C.Column);
  }
  // Positions count lines inside a call too.
  const TParseFailure Multi = ParseError("LEFT(Name\r\n  3)");
  EXPECT_EQ(Multi.Line, 2);
  EXPECT_EQ(Multi.Column, 3);
}

// Installs a lookup backed by a plain vector, so custom functions can be tested without an engine
// manager. Tests may add to Functions after SetUp.
class CustomFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures the fixture and searches Functions on each call, so entries pushed later
    // by a test are found. It returns a copy, which stays valid if the vector reallocates.
    SetCustomFunctionLookup(
        [this](std::string_view Name) -> std::optional<TCairnCustomFunctionInfo> {
          for (const TCairnCustomFunctionInfo& F : Functions)
            if (CompareTextNoCase(F.FunctionName, Name) == 0) return F;
          // No value means the name is not a function, and the parser then reads it as a column.
          return std::nullopt;
        });
  }
  // The lookup outlives a single test and captures this fixture, so it must be removed before the
  // fixture is destroyed.
  void TearDown() override { SetCustomFunctionLookup(nullptr); }

  // DaysBetween has result type 6 and two parameters; Greeting has result type 1 and none. The
  // tests below check these types and counts on the parsed nodes.
  std::vector<TCairnCustomFunctionInfo> Functions = {
      {"DaysBetween", 6, 0, {{2, 0}, {2, 0}}, nullptr},
      {"Greeting", 1, 0, {}, nullptr},
  };

  // Answers only equal (0) or different (1); it gives no ordering, so it cannot serve for sorting.
  static int CompareTextNoCase(std::string_view A, std::string_view B) {
    // Comparing lengths first rejects names that are mere prefixes and keeps B[I] in range in the
    // loop.
    if (A.size() != B.size()) return 1;
    for (size_t I = 0; I < A.size(); ++I)
      if (std::toupper(static_cast<unsigned char>(A[I])) !=
          std::toupper(static_cast<unsigned char>(B[I])))
        return 1;
    return 0;
  }
};

TEST_F(CustomFunctionTest, CallTakesTheDefinitionsTypeAndArgumentCount) {
  TCairnExprTree Call = Parse("daysbetween(Start, CURRENT_DATE) > 3");
  // The root is the > comparison, so the call is its left operand.
  const TCairnExprToken* F = Call->LeftExpToken();
  EXPECT_EQ(F->TokenType(), etFUNC);
  EXPECT_EQ(F->TokenOperator(), eoCUSTOMFUNC);
  // The node keeps the caller's spelling, not the "DaysBetween" of the definition.
  EXPECT_EQ(F->TokenLiteral(), "daysbetween");
  EXPECT_EQ(F->DataType(), 6);
  EXPECT_EQ(F->DataSize(), 4);
  EXPECT_EQ(F->ArgumentCount(), 2);

  TCairnExprTree Greeting = Parse("Greeting()");
  EXPECT_EQ(Greeting->DataType(), 1);
  // The definition gives no length, and the size is the same 513 that MaxFieldSizeOfType(1, 0)
  // returns.
  EXPECT_EQ(Greeting->DataSize(), 513);
  EXPECT_EQ(Greeting->ArgumentCount(), 0);

  // The definition's parameter count drives the parse: after the first of two arguments a comma is
  // required, and after the second only the closing bracket is accepted.
  EXPECT_EQ(ParseError("DaysBetween(Start)").Message,
            "Expected , but instead found ) in filter expression");
  EXPECT_EQ(ParseError("DaysBetween(A, B, C)").Message,
            "Expected ) but instead found , in filter expression");
  // Unlike CURRENT_DATE or PI, a custom function without parameters still needs its brackets.
  EXPECT_EQ(ParseError("Greeting").Message, "Missing ( in filter expression");
  // Built-in names win over custom ones; unknown names stay columns.
  Functions.push_back({"UPPER", 6, 0, {}, nullptr});
  // The custom UPPER has just been added and would match, so getting eoUPPER shows that the
  // built-in names are consulted first.
  EXPECT_EQ(Parse("UPPER(X)")->TokenOperator(), eoUPPER);
  EXPECT_EQ(Parse("Unknown")->TokenType(), etFIELD);
}

TEST_F(CustomFunctionTest, DefinitionWithTooManyParametersIsRefused) {
  TCairnCustomFunctionInfo Wide{"Wide", 6, 0, {}, nullptr};
  // One more than the limit: 65 parameters where 64 are allowed.
  Wide.Params.resize(MaxCustomFunctionParams + 1, {6, 0});
  Functions.push_back(Wide);
  // Only one argument is written, yet the error is about the definition, so the limit is checked
  // before the arguments are matched. It is reported at the function's name, column 1.
  const TParseFailure F = ParseError("Wide(1)");
  EXPECT_EQ(
      F.Message,
      "Too many parameters for the function Wide, at most 64 are allowed in filter expression");
  EXPECT_EQ(F.Column, 1);
}

TEST(FunctionCatalogue, MaxFieldSizeOfType) {
  // The second argument changes the result for type 1: 0 gives 513, 32 gives 256 and 50 gives 39.
  EXPECT_EQ(MaxFieldSizeOfType(1, 0), 513);
  EXPECT_EQ(MaxFieldSizeOfType(1, 32), 256);
  EXPECT_EQ(MaxFieldSizeOfType(1, 50), 39);
  EXPECT_EQ(MaxFieldSizeOfType(3, 22), 513);
  EXPECT_EQ(MaxFieldSizeOfType(8, 0), 34);
  EXPECT_EQ(MaxFieldSizeOfType(11, 0), 8);
  EXPECT_EQ(MaxFieldSizeOfType(12, 0), 2);
  // Type 0 has no size and gives 0 instead of an error.
  EXPECT_EQ(MaxFieldSizeOfType(0, 0), 0);
}

// The definitions an engine manager loads reach the parser through the process-wide manager.
std::unique_ptr<TCairnFunctionDefinition> Definition(std::string Name, uint8_t ResultType,
                                                     std::vector<uint8_t> ParamTypes = {}) {
  // Builds a definition in the form the handler must deliver; ownership passes to the caller,
  // which moves it into a slot.
  auto D = std::make_unique<TCairnFunctionDefinition>();
  D->FunctionName = std::move(Name);
  D->ResultType = ResultType;
  // The count is narrowed to eight bits, so the list must stay short; the calls here pass at most
  // two types.
  D->ParamCount = static_cast<uint8_t>(ParamTypes.size());
  for (std::size_t I = 0; I < ParamTypes.size(); ++I)
    D->ParamDefinitions[I].DataType = ParamTypes[I];
  return D;
}

// A manager whose handler declares DaysBetween, Initials, a second DAYSBETWEEN and Tax.
class EngineCustomFunctionsTest : public ::testing::Test {
 protected:
  // Only registers the handler. The definitions are made when the manager calls it, so a test must
  // initialize the manager before looking for them.
  void SetUp() override {
    M.CustomFunctions().SetOnGetCustomFunctions(
        [this](uint16_t& Count, TCairnFunctionDefinitionSlots& Slots) {
          ++Asked;
          Slots[0] = Definition("DAYSBETWEEN", 6, {2, 2});
          Slots[1] = Definition("Initials", 1, {1});
          // The same name as the first slot in another case, with a different result type and no
          // parameters. It sits before Tax, so it affects which position Tax is found at.
          Slots[2] = Definition("daysbetween", 7);
          Slots[3] = Definition("Tax", 8, {8, 6});
          // Must agree with the number of slots filled above.
          Count = 4;
        });
  }
  TCairnEngineManager M;
  int Asked = 0;
};

TEST_F(EngineCustomFunctionsTest, ExpressionsFindTheDefinitionsOfTheProcessManager) {
  // Sets the process-wide manager for the length of the test. As a local object it is destroyed
  // before the fixture's M, also when an ASSERT returns early, so the global pointer does not
  // outlast the manager.
  struct TInstalled {
    explicit TInstalled(TCairnEngineManager& Manager) { SetEngineManager(&Manager); }
    ~TInstalled() { SetEngineManager(nullptr); }
  } Installed(M);
  M.Initialize();
  const std::optional<TCairnCustomFunctionInfo> Info = FindCustomFunction("tax");
  ASSERT_TRUE(Info.has_value());
  // The search ignored case, but the result carries the name as the definition spells it.
  EXPECT_EQ(Info->FunctionName, "Tax");
  EXPECT_EQ(Info->ResultType, 8);
  ASSERT_EQ(Info->Params.size(), 2u);
  EXPECT_EQ(Info->Params[0].DataType, 8);
  EXPECT_EQ(Info->Params[1].DataType, 6);
  // Slots[3] is position 4: positions count from one, and the repeated DAYSBETWEEN in the third
  // slot still takes up its place. The pointer must be the manager's own definition, so it is
  // compared before Reset.
  EXPECT_EQ(Info->Definition, M.CustomFunctions().GetFunctionDefinitionByPos(4));
  EXPECT_FALSE(FindCustomFunction("NoSuchFunction").has_value());
  M.Reset();
  // The manager is still installed here, so the miss comes from Reset having dropped its
  // definitions and not from a missing manager.
  EXPECT_FALSE(FindCustomFunction("tax").has_value());
}

}  // namespace
}  // namespace cairn
