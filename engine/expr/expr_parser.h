#pragma once
// The lexer and recursive-descent parser of the expression language, shared by table filters,
// SQL statements and constraint expressions. The statement layer drives the same object for its
// keywords and clauses, so the token routines below are public.
//
// Text is 8-bit. Positions: lines count from the offset given to SetExpression; columns on that
// first line count from the given column offset, on later lines from 1; CR, LF and CR LF are each
// one line break.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/support/base_object.h"
#include "engine/expr/expr_token.h"
#include "engine/expr/expr_tree.h"

namespace cairn {

// Token codes returned by NextToken; any other code is a single character, the code being the
// character itself.
enum : uint8_t {
  tkEndOfText = 0,
  tkIdentifier = 1,
  tkBracketName = 2,
  tkString = 3,
  tkQuotedName = 4,
  tkCharConstant = 5,
  tkInteger = 6,
  tkReal = 7,
};

enum TCairnParseModifiers : uint8_t {
  pmAllowAggregates = 0,
  pmAllowAllFields = 1,
  pmAllowExtPredicates = 2,
  pmAllowParameters = 3,
  pmAllowSubSelects = 4,
  pmAllowTableQualifier = 5,
};
// A set of modifiers, bit n = modifier n (passed as a byte).
using TCairnParseOptions = uint8_t;
constexpr TCairnParseOptions ParseOption(TCairnParseModifiers Modifier) {
  return TCairnParseOptions(1u << Modifier);
}
constexpr bool HasParseOption(TCairnParseOptions Options, TCairnParseModifiers Modifier) {
  return (Options & ParseOption(Modifier)) != 0;
}
constexpr TCairnParseOptions WithoutParseOption(TCairnParseOptions Options,
                                                TCairnParseModifiers Modifier) {
  return TCairnParseOptions(Options & ~ParseOption(Modifier));
}

// What the parser asks of a statement manager that owns it: registering "?" parameters in order of
// appearance and parsing IN (SELECT ...) sub-selects. A parser whose owner does not implement this
// (a cursor) registers no parameters and accepts no sub-select.
class TCairnExprParserOwner {
 public:
  virtual ~TCairnExprParserOwner() = default;
  // Appends a "?" node to the statement's list of constant parameters (not owning).
  virtual void AddConstantParameter(TCairnExprToken* Parameter) = 0;
  // A copy of a registered "?" node that the tree holds as well (a simple CASE's operand in each
  // WHEN): it takes the value the parameter is given.
  virtual void AddParameterCopy(const TCairnExprToken* Parameter, TCairnExprToken* Copy) {}
  // Creates a query object for a sub-select (live result wanted, sub-select type stSubSelect) and
  // registers it as a sub-query of ObjectContext; returns it.
  virtual TCairnBaseObject* CreateSubSelect(TCairnBaseObject* ObjectContext) = 0;
  // Parses the SELECT statement at the parser's current token into SubQuery (the parser's object
  // context is SubQuery meanwhile); CallingQuery is the former context. Raises the parser's errors.
  virtual void ParseSubSelect(TCairnBaseObject* SubQuery, TCairnBaseObject* CallingQuery) = 0;
  // The 8-bit text of the parsed sub-select statement.
  virtual std::string SubSelectStatementText(TCairnBaseObject* SubQuery) = 0;
};

class TCairnExprParser : public TCairnBaseObject {
 public:
  // A statement may describe at most this many "?" parameters.
  static constexpr int32_t MaxParameters = 1024;
  // Deepest nesting of primaries (parentheses, calls) accepted, so that hostile text cannot
  // exhaust the stack.
  static constexpr int32_t MaxNestingDepth = 256;

  explicit TCairnExprParser(TCairnBaseObject* Owner);
  ~TCairnExprParser() override;

  // ---- properties ----
  TCairnBaseObject* Owner() const { return FOwner; }
  // Tells the owning statement that Copy (a copy of a parsed tree holding "?" nodes) takes the
  // values of Original's parameters.
  void AddParameterCopies(const TCairnExprToken* Original, TCairnExprToken* Copy);
  uint16_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(uint16_t Value) { FErrorCode = Value; }
  const std::string& ErrorDBName() const { return FErrorDBName; }
  void SetErrorDBName(std::string_view Value) { FErrorDBName = Value; }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(std::string_view Value) { FErrorTableName = Value; }
  const std::string& ErrorContext() const { return FErrorContext; }
  void SetErrorContext(std::string_view Value) { FErrorContext = Value; }
  TCairnBaseObject* ObjectContext() const { return FObjectContext; }
  void SetObjectContext(TCairnBaseObject* Value) { FObjectContext = Value; }

  std::string Expression() const;  // the text without its terminator
  std::string GetExpression() const { return Expression(); }
  int32_t CurLine() const { return FCurLine; }
  int32_t CurColumn() const;
  int32_t CurSaveTokenLine() const { return FCurSaveTokenLine; }
  int32_t CurSaveTokenColumn() const;
  uint8_t Token() const { return FToken; }
  // Number of "?" parameters read since SetExpression.
  int32_t ParameterCount() const { return FParameterCount; }

  // ---- lexer ----
  void SetExpression(std::string_view ExpressionBuffer, int32_t LineOffset, int32_t ColumnOffset);
  uint8_t NextToken();
  std::string TokenLiteralString() const;
  std::string SaveTokenLiteralString() const;
  std::string TokenAsString() const;
  bool TokenIsSymbol() const;
  bool TokenIsString() const;
  bool CheckTokenSymbol(std::string_view Value) const;
  bool CheckTokenString(std::string_view Value) const;
  bool CheckToken(uint8_t Value) const { return FToken == Value; }
  bool SkipToken(uint8_t Value);
  void ErrorIfNotToken(uint8_t Value);
  void ErrorIfNotSkipToken(uint8_t Value);
  void ErrorIfNotSymbol(std::string_view Value);
  void MarkSaveToken();
  void MarkStatement();
  void MarkExpression();
  // The statement mark, kept by a statement around the statements nested in it.
  size_t StatementMark() const { return FStatementPtr; }
  void RestoreStatementMark(size_t Mark) { FStatementPtr = Mark; }
  std::string StatementAsString() const;
  // Takes the current token as the last of the text (a statement's closing ";"): the statement
  // text then runs to its end, the current token becomes the end of the text, and nothing after
  // it is read.
  void EndTextAtToken();
  std::string ExpressionAsString() const;
  // A new node made from the saved token up to the end of the current one.
  TCairnExprToken* GetNewExpToken();

  // ---- errors (never return) ----
  [[noreturn]] void ExpectedTokenError(uint8_t ExpectedToken);
  [[noreturn]] void ExpectedExpressionError(std::string_view ExpectedExpression, bool Saved);
  [[noreturn]] void InvalidExpressionError(bool Saved);
  // A plain message at a given position: message + " in " + context.
  [[noreturn]] void GeneralError(int32_t Line, int32_t Column, std::string_view ErrorMessage);

  // ---- grammar ----
  // Each returns a new tree the caller owns (free it with FreeExprTokens) and leaves the current
  // token at the first token after the expression. On error nothing is left behind.
  TCairnExprToken* ParseExpression1(TCairnParseOptions ParseOptions);
  TCairnExprToken* ParseExpression2(TCairnParseOptions ParseOptions);
  TCairnExprToken* ParseExpression3(TCairnParseOptions ParseOptions);
  TCairnExprToken* ParseExpression4(TCairnParseOptions ParseOptions);
  TCairnExprToken* ParseExpression5(TCairnParseOptions ParseOptions);
  TCairnExprToken* ParseExpression6(TCairnParseOptions ParseOptions);
  TCairnExprToken* ParseExpression7(TCairnParseOptions ParseOptions);
  TCairnExprToken* ParseExpression8(TCairnParseOptions ParseOptions);
  // Reads an SQL data type into FieldToken's data type and sub type; length, precision and scale
  // become its arguments 1 and 2. Without a type: false when IgnoreMissing, else an error.
  bool ParseDataTypeExpression(TCairnExprToken* FieldToken, TCairnParseOptions ParseOptions,
                               bool IgnoreMissing);

 private:
  TCairnBaseObject* FOwner;
  uint16_t FErrorCode = 0;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext;
  TCairnBaseObject* FObjectContext = nullptr;

  // The text with its terminator; the positions below are indices into it.
  std::string FExpression{'\0'};
  size_t FPtr = 0;
  size_t FTokenPtr = 0;
  size_t FSaveTokenPtr = 0;
  uint8_t FToken = tkEndOfText;
  size_t FStringPtr = 0;
  size_t FStatementPtr = 0;
  size_t FExpressionPtr = 0;
  size_t FLastPtr = 0;
  int32_t FCurLine = 1;
  size_t FLinePtr = 0;
  int32_t FCurSaveTokenLine = 1;
  size_t FSaveLinePtr = 0;
  int32_t FColumnOffset = 1;
  int32_t FSaveColumnOffset = 1;
  int32_t FParameterCount = 0;
  int32_t FDepth = 0;

  // Where the text ends for the lexer: its terminator, or where EndTextAtToken cut it.
  size_t FTextEnd = 0;

  char At(size_t Position) const { return Position < FTextEnd ? FExpression[Position] : '\0'; }
  // Steps over one line break at FPtr when there is one; true when it did.
  bool SkipLineBreak();
  void SkipBlanksAndComments();
  void ReadQuoted(char Closing, bool Doubling, uint8_t Kind);
  [[noreturn]] void RaiseAt(int32_t Line, int32_t Column, std::string_view Message);
  [[noreturn]] void InvalidExpressionAt(const TCairnExprToken& Node);
  void RejectAllFieldsOperand(const TCairnExprToken* Left);

  TCairnExprToken* NewBinaryToken(TCairnExprTokenType Kind, TCairnExprOperator Operator);
  TCairnExprToken* ParsePredicate(TCairnExprTree Left, TCairnParseOptions ParseOptions);
  TCairnExprToken* ParseSubSelect();
  TCairnExprToken* ParseColumnReference(TCairnParseOptions ParseOptions);
  TCairnExprToken* ParseParameter(TCairnParseOptions ParseOptions);
  TCairnExprToken* ParseNumber();
  TCairnExprToken* ParseCharConstant();
  TCairnExprToken* ParseStringConstant();
};

}  // namespace cairn
