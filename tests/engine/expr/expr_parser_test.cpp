/*
 * Runs the expression parser on short texts, from single tokens through whole expression trees to
 * data type clauses, and checks results, messages and error places. Parse loads a text, reads the
 * first token and then asks for an expression; that first read is needed because the parse methods
 * start from the current token. Shape turns the tree into a string that is easy to compare, and
 * ParseError returns the raised error as plain fields. TFakeStatement plays the owner that
 * collects parameters and takes over sub-selects. A token left after parsing shows where the
 * expression ended.
 */
#include "engine/expr/expr_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/support/utils.h"
#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_tree.h"

using namespace cairn;

namespace {

// Filters get the extended predicates alone, so parameters, table qualifiers, the star and
// sub-selects are refused under this set.
constexpr TCairnParseOptions FilterOptions = ParseOption(pmAllowExtPredicates);
// Sets the six lowest option bits; tests clear one of them to see the matching feature refused.
constexpr TCairnParseOptions AllOptions = 0x3F;

// A statement manager as far as the parser sees one.
class TFakeStatement : public TCairnBaseObject, public TCairnExprParserOwner {
 public:
  // Borrowed pointers: the nodes belong to the parsed tree, so they dangle once that tree is gone
  // and may be followed only while it lives.
  std::vector<TCairnExprToken*> Parameters;
  // Owns the sub-queries that tree nodes point to, so the statement has to outlive any use of
  // those nodes' source objects.
  std::vector<std::unique_ptr<TCairnBaseObject>> SubQueries;
  // Lets a test look at the parser, or throw, at the moment a sub-select begins.
  std::function<void(TCairnBaseObject*, TCairnBaseObject*)> OnParse;
  // Set after construction because the parser needs the statement first; ParseSubSelect uses it
  // without a check, so it must be in place before a sub-select is parsed.
  TCairnExprParser* Parser = nullptr;

  void AddConstantParameter(TCairnExprToken* Parameter) override {
    Parameters.push_back(Parameter);
  }
  TCairnBaseObject* CreateSubSelect(TCairnBaseObject* ObjectContext) override {
    SubQueries.push_back(std::make_unique<TCairnBaseObject>());
    return SubQueries.back().get();
  }
  void ParseSubSelect(TCairnBaseObject* SubQuery, TCairnBaseObject* CallingQuery) override {
    if (OnParse) OnParse(SubQuery, CallingQuery);
    // Stands for the statement parser: reads up to the closing parenthesis.
    Parser->MarkStatement();
    while (!Parser->CheckToken(')') && !Parser->CheckToken(tkEndOfText)) Parser->NextToken();
    // Taken while the closing parenthesis is the current token, so the text ends before it and the
    // parenthesis is left for the calling parser. The check for the end of text keeps the loop
    // from running on when no parenthesis follows.
    FText = Parser->StatementAsString();
  }
  // Returns the text of the sub-select read last, whichever query is asked about.
  std::string SubSelectStatementText(TCairnBaseObject*) override { return FText; }

 private:
  std::string FText;
};

struct TParseResult {
  TCairnExprTree Tree;
  // The token at which the parser stopped; tkEndOfText means that the whole text was used.
  uint8_t NextToken = 0;
};

TParseResult Parse(TCairnExprParser& Parser, std::string_view Text, TCairnParseOptions Options) {
  Parser.SetExpression(Text, 1, 1);
  Parser.NextToken();
  TParseResult Result;
  // The parser returns a raw pointer, and the tree takes ownership of it at once.
  Result.Tree.reset(Parser.ParseExpression1(Options));
  Result.NextToken = Parser.Token();
  return Result;
}

// Has no owner, as a filter needs none, and sets the code, table and context from which the error
// texts are put together.
TCairnExprParser FilterParser() {
  TCairnExprParser Parser(nullptr);
  Parser.SetErrorCode(FilterErrorCode);
  Parser.SetErrorTableName("Clients");
  Parser.SetErrorContext("filter expression");
  return Parser;
}

const char* OperatorName(TCairnExprOperator Operator) {
  switch (Operator) {
    case eoEQ:
      return "EQ";
    case eoNE:
      return "NE";
    case eoGT:
      return "GT";
    case eoLT:
      return "LT";
    case eoGE:
      return "GE";
    case eoLE:
      return "LE";
    case eoNOT:
      return "NOT";
    case eoAND:
      return "AND";
    case eoOR:
      return "OR";
    case eoMINUS:
      return "MINUS";
    case eoPLUS:
      return "PLUS";
    case eoADD:
      return "ADD";
    case eoSUB:
      return "SUB";
    case eoMUL:
      return "MUL";
    case eoDIV:
      return "DIV";
    case eoMOD:
      return "MOD";
    case eoLIKE:
      return "LIKE";
    case eoNOTLIKE:
      return "NOTLIKE";
    case eoIN:
      return "IN";
    case eoNOTIN:
      return "NOTIN";
    case eoSUBIN:
      return "SUBIN";
    case eoNOTSUBIN:
      return "NOTSUBIN";
    case eoBETWEEN:
      return "BETWEEN";
    case eoNOTBETWEEN:
      return "NOTBETWEEN";
    // Function operators such as eoABS end up here too, so their names don't show in a shape.
    default:
      return "?";
  }
}

// A compact rendering of the tree's shape: OR(a,AND(b,c)).
std::string Shape(const TCairnExprToken* Node) {
  if (!Node) return "_";
  switch (Node->TokenType()) {
    case etFIELD:
      // A sub-select is a field node without alias or name, so it renders as nothing:
      // NOTSUBIN(Id,).
      return (Node->SourceAlias().empty() ? "" : Node->SourceAlias() + ".") + Node->FieldName();
    case etCONST:
      // Tested ahead of NULL because a parameter is also a NULL constant and would otherwise print
      // as NULL.
      if (Node->IsParameter()) return "?";
      if (Node->IsNull()) return "NULL";
      // Comes after the NULL test, since an empty string literal is parsed as a NULL constant.
      // Strings show their decoded value, other constants their source text.
      if (Node->DataType() == dtString) return "'" + Node->StringValue() + "'";
      return Node->TokenLiteral();
    case etUNARY:
      return std::string(OperatorName(Node->TokenOperator())) + "(" + Shape(Node->LeftExpToken()) +
             ")";
    case etBINARY:
      return std::string(OperatorName(Node->TokenOperator())) + "(" + Shape(Node->LeftExpToken()) +
             "," + Shape(Node->RightExpToken()) + ")";
    default: {
      // IN, LIKE, BETWEEN and functions keep their operands in an argument list rather than as
      // left and right children.
      std::string Text = std::string(OperatorName(Node->TokenOperator())) + "(";
      for (int32_t I = 0; I < Node->ArgumentCount(); ++I)
        Text += (I ? "," : "") + Shape(Node->GetArgumentExpToken(I));
      return Text + ")";
    }
  }
}

struct TErrorSeen {
  uint16_t Code = 0;
  std::string Message;
  int32_t Line = 0, Column = 0;
  // The full text of the exception, with error number, table and place around the bare Message.
  std::string Text;
};

TErrorSeen ParseError(TCairnExprParser& Parser, std::string_view Text, TCairnParseOptions Options,
                      int32_t LineOffset = 1, int32_t ColumnOffset = 1) {
  try {
    Parser.SetExpression(Text, LineOffset, ColumnOffset);
    Parser.NextToken();
    // Owning the tree before the next check frees it when that check throws.
    TCairnExprTree Tree(Parser.ParseExpression1(Options));
    // ParseExpression1 stops without complaint at a token it can't use, so text left over is
    // turned into an error here.
    if (Parser.Token() != tkEndOfText) Parser.ExpectedExpressionError("end of expression", false);
  } catch (const ECairnExprError& E) {
    return {E.ErrorCode(), E.ErrorMessage(), E.ErrorLine(), E.ErrorColumn(), E.what()};
  }
  ADD_FAILURE() << "no error for " << Text;
  // The missing error is already recorded as a failure; the empty result then lets the caller
  // carry on with its other rows.
  return {};
}

}  // namespace

// ---- lexer ----

TEST(ExprLexer, TokensAndTheirValues) {
  struct Case {
    const char* Text;
    std::vector<uint8_t> Kinds;
    std::vector<std::string> Values;
  };
  // A one-character token has its own character as its kind. A doubled quote stands for one quote
  // inside a string, but a bracketed name ends at the first closing bracket. A sign belongs to a
  // number only after its exponent letter, so 1+5 is three tokens. 1.2.3 passes as one real here
  // and is refused later, by the grammar.
  const Case Cases[] = {
      {"Name = 'O''Brien'", {tkIdentifier, '=', tkString}, {"Name", "=", "O'Brien"}},
      {"[Order Date]", {tkBracketName}, {"Order Date"}},
      {"\"Order Date\"", {tkQuotedName}, {"Order Date"}},
      {"[a]]b]", {tkBracketName, ']', tkIdentifier, ']'}, {"a", "]", "b", "]"}},
      {"12abc", {tkInteger, tkIdentifier}, {"12", "abc"}},
      {".5 1e+5 2E-3 1.2.3", {tkReal, tkReal, tkReal, tkReal}, {".5", "1e+5", "2E-3", "1.2.3"}},
      {"1+5", {tkInteger, '+', tkInteger}, {"1", "+", "5"}},
      {"# #65 ?:", {tkCharConstant, tkCharConstant, '?', ':'}, {"#", "#65", "?", ":"}},
      {"a<>b||c", {tkIdentifier, '<', '>', tkIdentifier, '|', '|', tkIdentifier}, {}},
      {"x$1 _y @z", {tkIdentifier, tkIdentifier, '@', tkIdentifier}, {"x$1", "_y", "@", "z"}},
      {"a -- note\n/* block\n */ b", {tkIdentifier, tkIdentifier}, {"a", "b"}},
  };
  for (const Case& C : Cases) {
    TCairnExprParser Parser(nullptr);
    Parser.SetExpression(C.Text, 1, 1);
    for (size_t I = 0; I < C.Kinds.size(); ++I) {
      EXPECT_EQ(Parser.NextToken(), C.Kinds[I]) << C.Text << " token " << I;
      // A row may list fewer values than kinds; the remaining tokens are then checked by kind
      // alone.
      if (I < C.Values.size()) {
        EXPECT_EQ(Parser.TokenAsString(), C.Values[I]) << C.Text;
      }
    }
    EXPECT_EQ(Parser.NextToken(), tkEndOfText) << C.Text;
    // Reading past the end keeps giving the end token, which loops that call NextToken rely on.
    EXPECT_EQ(Parser.NextToken(), tkEndOfText) << C.Text;
  }
}

TEST(ExprLexer, KeywordsAreBareIdentifiersOnly) {
  TCairnExprParser Parser(nullptr);
  Parser.SetExpression("select [SELECT] 'SELECT'", 1, 1);
  Parser.NextToken();
  // Keywords match without regard to case.
  EXPECT_TRUE(Parser.CheckTokenSymbol("SELECT"));
  EXPECT_TRUE(Parser.TokenIsSymbol());
  Parser.NextToken();
  // A bracketed SELECT is still a symbol, and so may be a column name, but it no longer counts as
  // the keyword.
  EXPECT_FALSE(Parser.CheckTokenSymbol("SELECT"));
  EXPECT_TRUE(Parser.TokenIsSymbol());
  Parser.NextToken();
  EXPECT_FALSE(Parser.CheckTokenSymbol("SELECT"));
  EXPECT_TRUE(Parser.TokenIsString());
  EXPECT_TRUE(Parser.CheckTokenString("select"));
}

TEST(ExprLexer, LinesAndColumns) {
  TCairnExprParser Parser(nullptr);
  // LF, CR LF and a lone CR are one break each; only the first line uses the column offset.
  Parser.SetExpression("ab cd -- note\nef\r\n  gh\rij /* x\r\ny */ kl", 3, 10);
  const struct {
    int32_t Line, Column;
  } Expected[] = {{3, 10}, {3, 13}, {4, 1}, {5, 3}, {6, 1}, {7, 6}};
  for (const auto& E : Expected) {
    Parser.NextToken();
    EXPECT_EQ(Parser.CurLine(), E.Line) << Parser.TokenLiteralString();
    EXPECT_EQ(Parser.CurColumn(), E.Column) << Parser.TokenLiteralString();
  }
}

TEST(ExprLexer, MarksAndSavedText) {
  TCairnExprParser Parser(nullptr);
  Parser.SetExpression("SELECT a,\r\n b FROM t", 1, 1);
  Parser.NextToken();
  Parser.MarkStatement();
  Parser.NextToken();
  Parser.MarkExpression();
  Parser.MarkSaveToken();
  while (!Parser.CheckTokenSymbol("FROM")) Parser.NextToken();
  // The current token FROM is left out, as is the blank before it; line breaks inside the text
  // stay as written.
  EXPECT_EQ(Parser.StatementAsString(), "SELECT a,\r\n b");
  // Unlike the statement text, the expression text reduces the line break and the blank after it
  // to one blank.
  EXPECT_EQ(Parser.ExpressionAsString(), "a, b");
  // The saved text runs through the current token, so FROM is part of it.
  EXPECT_EQ(Parser.SaveTokenLiteralString(), "a,\r\n b FROM");
  EXPECT_EQ(Parser.CurSaveTokenLine(), 1);
  EXPECT_EQ(Parser.CurSaveTokenColumn(), 8);
  // A new node takes its text and place from the saved mark, not from the current token: column 8
  // is where a stands.
  TCairnExprTree Node(Parser.GetNewExpToken());
  EXPECT_EQ(Node->TokenLiteral(), "a,\r\n b FROM");
  EXPECT_EQ(Node->Column(), 8);
}

TEST(ExprLexer, LexicalErrors) {
  struct Case {
    const char* Text;
    const char* Message;
    int32_t Line, Column;
  };
  // An unclosed literal is placed at its opening mark, so the one on the second line is at column
  // 6. When the text simply ends there is no token to name, and the message says Missing, placed
  // one past the end: (x = 1 has six characters and gives column 7.
  const Case Cases[] = {
      {"x = 1 AND\n y = 'abc", "Expected ' but instead found 'ab in SQL statement", 2, 6},
      {"x = [abc\n", "Expected ] but instead found [ab in SQL statement", 1, 5},
      {"x = \"ab", "Expected \" but instead found \"a in SQL statement", 1, 5},
      {"x = 1 /* open\n", "Missing / in SQL statement", 2, 1},
      {"(x = 1", "Missing ) in SQL statement", 1, 7},
      {"(x = 1 y", "Expected ) but instead found y in SQL statement", 1, 8},
  };
  for (const Case& C : Cases) {
    TCairnExprParser Parser(nullptr);
    Parser.SetErrorCode(SQLParseErrorCode);
    Parser.SetErrorContext("SQL statement");
    const TErrorSeen E = ParseError(Parser, C.Text, AllOptions);
    EXPECT_EQ(E.Code, SQLParseErrorCode);
    EXPECT_EQ(E.Message, C.Message) << C.Text;
    EXPECT_EQ(E.Line, C.Line) << C.Text;
    EXPECT_EQ(E.Column, C.Column) << C.Text;
  }
}

// A client names where its statement starts in its script; an error's place counts on from
// there, held at the largest place instead of wrapping round past it.
TEST(ExprLexer, ErrorPlacesCountOnFromTheOffsetsAndStopAtTheLargest) {
  struct Case {
    int32_t LineOffset, ColumnOffset;
    int32_t Line, Column;
  };
  // The faulty literal stands on the second line at column 6, so line offset 10 gives 11 and the
  // column offset plays no part. INT32_MAX + 1 would overflow, so the line is held at INT32_MAX.
  const Case Cases[] = {
      {10, 20, 11, 6},
      {INT32_MAX - 1, 5, INT32_MAX, 6},
      {INT32_MAX, 1, INT32_MAX, 6},
      {3, INT32_MAX, 4, 6},  // a new line starts at column 1 again
  };
  for (const Case& C : Cases) {
    TCairnExprParser Parser(nullptr);
    Parser.SetErrorCode(SQLParseErrorCode);
    Parser.SetErrorContext("SQL statement");
    const TErrorSeen E = ParseError(Parser, "x = 1 AND\n y = 'abc", AllOptions, C.LineOffset,
                                    C.ColumnOffset);
    EXPECT_EQ(E.Line, C.Line) << C.LineOffset;
    EXPECT_EQ(E.Column, C.Column) << C.LineOffset;
  }
  // On the first line the column offset counts too.
  TCairnExprParser Parser(nullptr);
  // The y is the eighth character, seven places past the offset INT32_MAX - 3, so the sum would
  // exceed the range by 4.
  const TErrorSeen E = ParseError(Parser, "(x = 1 y", AllOptions, 1, INT32_MAX - 3);
  EXPECT_EQ(E.Line, 1);
  EXPECT_EQ(E.Column, INT32_MAX);
}

// ---- grammar ----

TEST(ExprGrammar, PrecedenceAndAssociativity) {
  struct Case {
    const char* Text;
    const char* Shape;
  };
  // From loosest to tightest: OR, AND, NOT, comparison, addition with ||, multiplication with MOD,
  // sign. Operators of two characters are put together from single tokens, so blanks may split
  // them. BETWEEN takes the first AND as its own, and a later one joins conditions. IS NULL
  // becomes an equality with a NULL constant, the same shape that y = '' gets.
  const Case Cases[] = {
      {"a OR b AND c", "OR(a,AND(b,c))"},
      {"a AND b OR c AND d OR e", "OR(OR(AND(a,b),AND(c,d)),e)"},
      {"NOT a = b", "NOT(EQ(a,b))"},
      {"-a * b", "MUL(MINUS(a),b)"},
      {"a - b - c", "SUB(SUB(a,b),c)"},
      {"a + b * c MOD d", "ADD(a,MOD(MUL(b,c),d))"},
      {"a / (b - c)", "DIV(a,SUB(b,c))"},
      {"a || b + c", "ADD(ADD(a,b),c)"},
      {"a | | b", "ADD(a,b)"},
      {"x >< 5", "NE(x,5)"},
      {"x <> 5", "NE(x,5)"},
      {"x < = 5", "LE(x,5)"},
      {"x >= 5 AND x < 9 AND x > 1", "AND(AND(GE(x,5),LT(x,9)),GT(x,1))"},
      {"x BETWEEN 1 AND 2 + 3", "BETWEEN(x,1,ADD(2,3))"},
      {"x NOT BETWEEN a AND b AND c", "AND(NOTBETWEEN(x,a,b),c)"},
      {"x LIKE 'a%'", "LIKE(x,'a%')"},
      {"x NOT LIKE 'a!%' ESCAPE '!'", "NOTLIKE(x,'a!%','!')"},
      {"x IN (1, 2, 3)", "IN(x,1,2,3)"},
      {"x NOT IN (1)", "NOTIN(x,1)"},
      {"x IS NULL", "EQ(x,NULL)"},
      {"x IS NOT NULL OR y = ''", "OR(NE(x,NULL),EQ(y,NULL))"},
      {"[Order Date] = \"Ship Date\"", "EQ(Order Date,Ship Date)"},
      {"+a = -(b)", "EQ(PLUS(a),MINUS(b))"},
  };
  for (const Case& C : Cases) {
    TCairnExprParser Parser(nullptr);
    TParseResult R = Parse(Parser, C.Text, FilterOptions);
    EXPECT_EQ(Shape(R.Tree.get()), C.Shape) << C.Text;
    // Without this check a shape that is right for the first part of the text would pass although
    // the rest was left unread.
    EXPECT_EQ(R.NextToken, tkEndOfText) << C.Text;
  }
}

TEST(ExprGrammar, ComparisonsDoNotChain) {
  TCairnExprParser Parser(nullptr);
  TParseResult R = Parse(Parser, "a = b = c", FilterOptions);
  EXPECT_EQ(Shape(R.Tree.get()), "EQ(a,b)");
  EXPECT_EQ(R.NextToken, '=');  // left to the caller
  // After NOT the next word is read at the comparison level, so a second NOT is a column.
  R = Parse(Parser, "NOT NOT x", FilterOptions);
  EXPECT_EQ(Shape(R.Tree.get()), "NOT(NOT)");
  EXPECT_EQ(R.NextToken, tkIdentifier);
}

TEST(ExprGrammar, NodesCarryOperatorTextAndPosition) {
  TCairnExprParser Parser(nullptr);
  // AND is the eighth character of the first line. On the second, the minus is at column 3 and NOT
  // at column 6, which becomes the place of the joined NOT LIKE node.
  TParseResult R = Parse(Parser, "a >< 1 AND\n  -b NOT LIKE 'x'", FilterOptions);
  const TCairnExprToken* And = R.Tree.get();
  EXPECT_EQ(And->TokenLiteral(), "AND");
  EXPECT_EQ(And->DataType(), dtBoolean);
  EXPECT_EQ(And->Column(), 8);
  const TCairnExprToken* Ne = And->LeftExpToken();
  // The node's text is normalised: both spellings of not equal are kept as <>.
  EXPECT_EQ(Ne->TokenLiteral(), "<>");
  EXPECT_EQ(Ne->Column(), 3);
  const TCairnExprToken* Like = And->RightExpToken();
  EXPECT_EQ(Like->TokenLiteral(), "NOT LIKE");
  EXPECT_EQ(Like->Line(), 2);
  EXPECT_EQ(Like->Column(), 6);
  const TCairnExprToken* Minus = Like->GetArgumentExpToken(0);
  // The text of a sign node includes the operand's first token, while its column stays that of the
  // sign.
  EXPECT_EQ(Minus->TokenLiteral(), "-b");
  EXPECT_EQ(Minus->Column(), 3);
}

TEST(ExprGrammar, Literals) {
  TCairnExprParser Parser(nullptr);
  // Returning the member moves the tree out of the temporary result, so T owns the node and frees
  // the previous one on assignment.
  auto One = [&](const char* Text) { return Parse(Parser, Text, FilterOptions).Tree; };

  auto T = One("2147483647");
  EXPECT_EQ(T->DataType(), dtInteger);
  EXPECT_EQ(T->DataSize(), 4);
  EXPECT_EQ(T->Int32Value(), 2147483647);
  // One more than the 32-bit maximum moves the literal to 64 bits; a whole number too big even for
  // those, as the 20 digits below, becomes a float.
  T = One("2147483648");
  EXPECT_EQ(T->DataType(), dtLargeInt);
  EXPECT_EQ(T->DataSize(), 8);
  EXPECT_EQ(T->Int64Value(), 2147483648LL);
  T = One("99999999999999999999");
  EXPECT_EQ(T->DataType(), dtFloat);
  EXPECT_DOUBLE_EQ(T->FloatValue(), 1e20);
  T = One("1.25e2");
  EXPECT_EQ(T->DataType(), dtFloat);
  EXPECT_DOUBLE_EQ(T->FloatValue(), 125.0);
  T = One("#65");
  EXPECT_EQ(T->DataType(), dtString);
  // One character plus the terminator; in the same way it's below takes 4 + 1 = 5 bytes.
  EXPECT_EQ(T->DataSize(), 2);
  EXPECT_EQ(T->StringValue(), "A");
  T = One("''");
  EXPECT_EQ(T->TokenType(), etCONST);
  // An empty literal isn't kept as an empty string but becomes a NULL constant, so comparing with
  // it follows the NULL rules.
  EXPECT_TRUE(T->IsNull());
  T = One("'it''s'");
  EXPECT_EQ(T->StringValue(), "it's");
  EXPECT_EQ(T->DataSize(), 5);
  EXPECT_EQ(T->TokenLiteral(), "'it''s'");
  T = One("TRUE");
  EXPECT_EQ(T->DataType(), dtBoolean);
  EXPECT_EQ(T->DataSize(), 2);
  EXPECT_TRUE(T->BooleanValue());
  T = One("false");
  EXPECT_FALSE(T->BooleanValue());
  T = One("NULL");
  EXPECT_TRUE(T->IsNull());
  // A bare NULL carries no type, unlike the typed constants above.
  EXPECT_EQ(T->DataType(), 0);
}

TEST(ExprGrammar, ColumnReferencesAndQualifiers) {
  constexpr TCairnParseOptions Qualified =
      ParseOption(pmAllowTableQualifier) | ParseOption(pmAllowAllFields);
  TCairnExprParser Parser(nullptr);
  auto T = Parse(Parser, "c.[First Name]", Qualified).Tree;
  EXPECT_EQ(T->SourceAlias(), "c");
  EXPECT_EQ(T->FieldName(), "First Name");
  EXPECT_EQ(T->TokenLiteral(), "c.[First Name]");
  // A quoted path used as a qualifier is reduced to the file's bare name: the folder and the
  // extension are dropped.
  T = Parse(Parser, "\"data\\Clients.dat\".Name", Qualified).Tree;
  EXPECT_EQ(T->SourceAlias(), "Clients");
  EXPECT_EQ(T->FieldName(), "Name");
  T = Parse(Parser, "c.*", Qualified).Tree;
  EXPECT_EQ(T->FieldName(), "*");
  T = Parse(Parser, "*", Qualified).Tree;
  EXPECT_EQ(T->TokenType(), etFIELD);
  EXPECT_EQ(T->FieldName(), "*");
  // Blanks just inside the brackets are trimmed, while those within a name stay, as in First Name.
  T = Parse(Parser, "[ Name ]", Qualified).Tree;
  EXPECT_EQ(T->FieldName(), "Name");
}

TEST(ExprGrammar, SyntaxErrorsInFilters) {
  struct Case {
    const char* Text;
    const char* Message;
    int32_t Column;
  };
  // Places point at the token that was refused, or one past the text when it ends too early. A
  // character constant must fit its range, so #256 fails and so does # without digits. Signs don't
  // nest without parentheses, so the second minus is refused. After IS, the message depends on
  // whether NOT was already read.
  const Case Cases[] = {
      {"x = ?", "Invalid expression ? found in filter expression", 5},
      {"Name = #256", "Expected character constant but instead found #256 in filter expression", 8},
      {"x = #", "Expected character constant but instead found # in filter expression", 5},
      {"x IS NOT 5", "Expected NULL but instead found 5 in filter expression", 10},
      {"x IS 5", "Expected NULL or NOT but instead found 5 in filter expression", 6},
      {"x NOT NULL", "Expected expression but instead found NULL in filter expression", 7},
      {"- -a", "Expected expression but instead found - in filter expression", 3},
      {"T.Name = 1", "Invalid expression . found in filter expression", 2},
      {"x BETWEEN 1 2", "Expected AND but instead found 2 in filter expression", 13},
      {"x IN 1", "Expected ( but instead found 1 in filter expression", 6},
      {"x IN (1, 2", "Missing ) in filter expression", 11},
      {"x = 1.2.3", "Expected numeric expression but instead found 1.2.3 in filter expression", 5},
      {"x =", "Missing expression in filter expression", 4},
      {"x IN (SELECT a FROM t)", "Invalid expression SELECT found in filter expression", 7},
      {"a | b", "Expected | but instead found b in filter expression", 5},
      {"x = :p", "Expected expression but instead found : in filter expression", 5},
      {"* = 1", "Invalid expression * found in filter expression", 1},
  };
  for (const Case& C : Cases) {
    TCairnExprParser Parser = FilterParser();
    const TErrorSeen E = ParseError(Parser, C.Text, FilterOptions);
    EXPECT_EQ(E.Code, FilterErrorCode) << C.Text;
    EXPECT_EQ(E.Message, C.Message) << C.Text;
    EXPECT_EQ(E.Line, 1) << C.Text;
    EXPECT_EQ(E.Column, C.Column) << C.Text;
  }
  TCairnExprParser Parser = FilterParser();
  // The whole text adds the error number and the table in front of the message and the place
  // behind it.
  EXPECT_EQ(ParseError(Parser, "x = ?", FilterOptions).Text,
            "Cairn Engine Error # 10051 Filter error for the table 'Clients' - Invalid expression "
            "? found in filter "
            "expression at line 1, column 5");
}

TEST(ExprGrammar, OptionsGateFeatures) {
  struct Case {
    const char* Text;
    TCairnParseOptions Options;
    const char* Message;
  };
  constexpr TCairnParseOptions NoExt = AllOptions & ~ParseOption(pmAllowExtPredicates);
  // A star is accepted only as a whole item, so it fails in parentheses, with an operator after it
  // and as an operand. Where all-fields is on, t.* = 1 is refused as t.*; where it is off, the
  // star itself is refused. A joined operator such as NOT IN is quoted with its line break as
  // written.
  const Case Cases[] = {
      {"x LIKE 'a'", NoExt, "Invalid expression LIKE found in SQL statement"},
      {"x NOT\n IN (1)", NoExt, "Invalid expression NOT\n IN found in SQL statement"},
      {"x IS NULL", NoExt, "Invalid expression IS found in SQL statement"},
      {"a = *", AllOptions, "Invalid expression * found in SQL statement"},
      {"* + 1", AllOptions, "Invalid expression * found in SQL statement"},
      {"(*)", AllOptions, "Invalid expression * found in SQL statement"},
      {"t.* = 1", AllOptions, "Invalid expression t.* found in SQL statement"},
      {"t.*", AllOptions & ~ParseOption(pmAllowAllFields),
       "Invalid expression * found in SQL statement"},
      {"t.'a'", AllOptions, "Expected identifier but instead found 'a' in SQL statement"},
      {"x = ?", AllOptions & ~ParseOption(pmAllowParameters),
       "Invalid expression ? found in SQL statement"},
  };
  for (const Case& C : Cases) {
    TFakeStatement Statement;
    TCairnExprParser Parser(&Statement);
    Statement.Parser = &Parser;
    Parser.SetErrorCode(SQLParseErrorCode);
    Parser.SetErrorContext("SQL statement");
    EXPECT_EQ(ParseError(Parser, C.Text, C.Options).Message, C.Message) << C.Text;
  }
}

TEST(ExprGrammar, ParametersRegisterInTextOrder) {
  TFakeStatement Statement;
  TCairnExprParser Parser(&Statement);
  Statement.Parser = &Parser;
  TParseResult R = Parse(Parser, "a = ? AND b IN (?, ?)", AllOptions);
  ASSERT_EQ(Statement.Parameters.size(), 3u);
  const TCairnExprToken* First = R.Tree->LeftExpToken()->RightExpToken();
  // The owner receives the very node that sits in the tree, not a copy, so a value set through the
  // list would reach the expression.
  EXPECT_EQ(Statement.Parameters[0], First);
  EXPECT_TRUE(First->IsParameter());
  EXPECT_TRUE(First->IsNull());
  EXPECT_EQ(First->DataType(), 0);
  // Argument 0 of IN is the value searched for, so the second list item is argument 2.
  EXPECT_EQ(Statement.Parameters[2], R.Tree->RightExpToken()->GetArgumentExpToken(2));
  EXPECT_EQ(Parser.ParameterCount(), 3);

  // A cursor owner registers nothing.
  TCairnBaseObject Cursor;
  TCairnExprParser FilterOwned(&Cursor);
  R = Parse(FilterOwned, "a = ?", AllOptions);
  EXPECT_TRUE(R.Tree->RightExpToken()->IsParameter());
}

TEST(ExprGrammar, TooManyParametersRaiseAnError) {
  std::string Text = "x IN (?";
  // The text already holds one question mark, so the loop starts at 1 and ends with exactly
  // MaxParameters of them.
  for (int I = 1; I < TCairnExprParser::MaxParameters; ++I) Text += ",?";
  TFakeStatement Statement;
  TCairnExprParser Parser(&Statement);
  Statement.Parser = &Parser;
  Parser.SetErrorCode(SQLParseErrorCode);
  Parser.SetErrorContext("SQL statement");
  EXPECT_NO_THROW(Parse(Parser, Text + ")", AllOptions));
  // The same parser has just counted a full set, so this also needs the count to restart with the
  // new text. Otherwise the error would come at the first parameter and not at the last.
  const TErrorSeen E = ParseError(Parser, Text + ",?)", AllOptions);
  EXPECT_EQ(E.Message, "Too many parameters specified, at most 1024 are allowed in SQL statement");
  // The comma takes the place right after Text and the surplus question mark the one after that.
  EXPECT_EQ(E.Column, int32_t(Text.size()) + 2);
}

TEST(ExprGrammar, SubSelectSwitchesAndRestoresTheObjectContext) {
  TFakeStatement Statement;
  TCairnBaseObject Query;
  TCairnExprParser Parser(&Statement);
  Statement.Parser = &Parser;
  Parser.SetObjectContext(&Query);
  TCairnBaseObject* SeenContext = nullptr;
  TCairnBaseObject* SeenCaller = nullptr;
  // Runs while the sub-select is being parsed, when the parser's context must already be the new
  // sub-query and the outer query is passed as the caller.
  Statement.OnParse = [&](TCairnBaseObject* SubQuery, TCairnBaseObject* Caller) {
    SeenContext = Parser.ObjectContext();
    SeenCaller = Caller;
    EXPECT_EQ(SubQuery, SeenContext);
  };
  TParseResult R = Parse(Parser, "Id NOT IN (SELECT Id FROM t) AND x = 1", AllOptions);
  EXPECT_EQ(Shape(R.Tree.get()), "AND(NOTSUBIN(Id,),EQ(x,1))");
  const TCairnExprToken* Sub = R.Tree->LeftExpToken()->GetArgumentExpToken(1);
  ASSERT_NE(Sub, nullptr);
  EXPECT_EQ(Sub->TokenType(), etFIELD);
  EXPECT_EQ(Sub->TokenLiteral(), "SELECT Id FROM t");
  EXPECT_EQ(Sub->SourceObject(), Statement.SubQueries.at(0).get());
  EXPECT_EQ(SeenContext, Statement.SubQueries.at(0).get());
  EXPECT_EQ(SeenCaller, &Query);
  EXPECT_EQ(Parser.ObjectContext(), &Query);
  // Columns are tied to the context current when they are read, so x after the sub-select belongs
  // to the outer query again.
  EXPECT_EQ(R.Tree->RightExpToken()->SourceObject(), &Query);

  // A failing sub-select leaves the context as it was.
  Statement.OnParse = [&](TCairnBaseObject*, TCairnBaseObject*) {
    // Throws in the middle of the sub-select, so the context has to be restored on the way out of
    // an exception as well; otherwise later columns would be tied to the sub-query.
    Parser.ExpectedExpressionError("FROM", false);
  };
  EXPECT_THROW(Parse(Parser, "Id IN (SELECT Id)", AllOptions), ECairnExprError);
  EXPECT_EQ(Parser.ObjectContext(), &Query);
}

TEST(ExprGrammar, DeepNestingIsRefused) {
  TCairnExprParser Parser(nullptr);
  Parser.SetErrorContext("filter expression");
  // One level under the limit must still parse, so the limit refuses nothing below it.
  const int Depth = TCairnExprParser::MaxNestingDepth - 1;
  std::string Ok = std::string(size_t(Depth), '(') + "1" + std::string(size_t(Depth), ')');
  EXPECT_NO_THROW(Parse(Parser, Ok, FilterOptions));
  // Far past the limit the parser must stop with an ordinary error instead of going down through
  // all 2000 levels.
  std::string Deep = std::string(2000, '(') + "1" + std::string(2000, ')');
  const TErrorSeen E = ParseError(Parser, Deep, FilterOptions);
  EXPECT_EQ(E.Message, "Expression nested too deeply in filter expression");
}

// ---- data types ----

TEST(ExprGrammar, DataTypeExpressions) {
  struct Case {
    const char* Text;
    uint8_t DataType, SubType;
    const char* Length;
    const char* Scale;
  };
  const Case Cases[] = {
      {"SMALLINT", dtSmallInt, 99, "", ""},
      {"word", dtWord, 99, "", ""},
      {"INT", dtInteger, 99, "", ""},
      {"INTEGER IDENTITY", dtInteger, subAutoInc, "", ""},
      {"LARGEINT", dtLargeInt, 99, "", ""},
      {"AUTOINC", dtInteger, subAutoInc, "", ""},
      {"DECIMAL", dtDecimal, 99, "", ""},
      {"NUMERIC(10, 2)", dtDecimal, 99, "10", "2"},
      {"FLOAT(8)", dtFloat, 99, "8", ""},
      {"MONEY", dtFloat, subMoney, "", ""},
      {"CHAR(10)", dtString, subFixed, "10", ""},
      {"CHARACTER(1)", dtString, subFixed, "1", ""},
      {"VARCHAR(600)", dtString, 0, "600", ""},
      {"WIDECHAR(20)", dtString, subWide, "20", ""},
      {"GUID", dtString, subGUID, "", ""},
      {"BINARY(4)", dtBytes, 99, "4", ""},
      {"VARBINARY(8)", dtVarBytes, 99, "8", ""},
      {"DATE", dtDate, 99, "", ""},
      {"TIME", dtTime, 99, "", ""},
      {"TIMESTAMP", dtTimestamp, 99, "", ""},
      {"BIT", dtBoolean, 99, "", ""},
      {"LONGVARBINARY", dtBlob, 0, "", ""},
      {"MEMO", dtBlob, subMemo, "", ""},
      {"GRAPHIC", dtBlob, subGraphic, "", ""},
  };
  for (const Case& C : Cases) {
    TCairnExprParser Parser(nullptr);
    Parser.SetExpression(C.Text, 1, 1);
    Parser.NextToken();
    TCairnExprTree Target(new TCairnExprToken);
    // A marker value: types without a subtype leave it at 99, while a 0 in the table, as for
    // VARCHAR, was really written by the parser.
    Target->SetSubType(99);
    EXPECT_TRUE(Parser.ParseDataTypeExpression(Target.get(), AllOptions, false)) << C.Text;
    EXPECT_EQ(Parser.Token(), tkEndOfText) << C.Text;
    EXPECT_EQ(Target->DataType(), C.DataType) << C.Text;
    EXPECT_EQ(Target->SubType(), C.SubType) << C.Text;
    // The length goes to argument 1 and the scale to argument 2; argument 0 isn't touched by a
    // type clause and must stay empty.
    const TCairnExprToken* Length = Target->GetArgumentExpToken(1);
    const TCairnExprToken* Scale = Target->GetArgumentExpToken(2);
    EXPECT_EQ(Length ? Length->TokenLiteral() : "", C.Length) << C.Text;
    EXPECT_EQ(Scale ? Scale->TokenLiteral() : "", C.Scale) << C.Text;
    EXPECT_EQ(Target->GetArgumentExpToken(0), nullptr) << C.Text;
  }
}

TEST(ExprGrammar, DataTypeErrorsAndMissingType) {
  TCairnExprParser Parser(nullptr);
  Parser.SetErrorCode(SQLParseErrorCode);
  Parser.SetErrorContext("SQL statement");
  TCairnExprTree Target(new TCairnExprToken);
  // CHAR can't stand without a length, so the parenthesis in column 5 is refused.
  Parser.SetExpression("CHAR)", 1, 1);
  Parser.NextToken();
  try {
    Parser.ParseDataTypeExpression(Target.get(), AllOptions, false);
    ADD_FAILURE();
  } catch (const ECairnExprError& E) {
    EXPECT_EQ(E.ErrorMessage(), "Expected ( but instead found ) in SQL statement");
    EXPECT_EQ(E.ErrorColumn(), 5);
  }
  Parser.SetExpression("STRING(5)", 1, 1);
  Parser.NextToken();
  // With true as the last argument an unknown type is reported by returning false, and the current
  // token stays unread, so the caller can try something else. With false the same word raises an
  // error.
  EXPECT_FALSE(Parser.ParseDataTypeExpression(Target.get(), AllOptions, true));
  EXPECT_TRUE(Parser.CheckTokenSymbol("STRING"));  // nothing was read
  try {
    Parser.ParseDataTypeExpression(Target.get(), AllOptions, false);
    ADD_FAILURE();
  } catch (const ECairnExprError& E) {
    EXPECT_EQ(E.ErrorMessage(), "Expected SQL data type but instead found STRING in SQL statement");
  }
}

TEST(ExprGrammar, FunctionCallsArePrimaries) {
  TCairnExprParser Parser(nullptr);
  TParseResult R =
      Parse(Parser, "-ABS(x) * 2 > LEFT([Count], 3) AND CURRENT_DATE = d", FilterOptions);
  EXPECT_EQ(R.NextToken, tkEndOfText);
  const TCairnExprToken* Gt = R.Tree->LeftExpToken();
  EXPECT_EQ(Gt->TokenOperator(), eoGT);
  const TCairnExprToken* Mul = Gt->LeftExpToken();
  EXPECT_EQ(Mul->TokenOperator(), eoMUL);
  EXPECT_EQ(Mul->LeftExpToken()->TokenOperator(), eoMINUS);
  // The sign's text covers just the first token of its operand, here the function name without its
  // arguments.
  EXPECT_EQ(Mul->LeftExpToken()->TokenLiteral(), "-ABS");
  EXPECT_EQ(Mul->LeftExpToken()->LeftExpToken()->TokenOperator(), eoABS);
  const TCairnExprToken* Left = Gt->RightExpToken();
  EXPECT_EQ(Left->TokenType(), etFUNC);
  EXPECT_EQ(Left->TokenOperator(), eoLEFT);
  ASSERT_EQ(Left->ArgumentCount(), 2);
  EXPECT_EQ(Left->GetArgumentExpToken(0)->FieldName(), "Count");
  EXPECT_EQ(R.Tree->RightExpToken()->LeftExpToken()->TokenOperator(), eoCURDATE);

  Parser.SetErrorContext("filter expression");
  // Without brackets Count is read as a function word and refused in a filter, while [Count] above
  // is an ordinary column.
  EXPECT_EQ(ParseError(Parser, "Count > 1", FilterOptions).Message,
            "Invalid expression Count found in filter expression");
}
