/*
 * Splits expression text into tokens and builds a tree of nodes from them by recursive descent,
 * with one token of lookahead. SetExpression loads a text without reading it, so NextToken has to
 * run once before a Parse method can look at the current token. ParseExpression1 to
 * ParseExpression8 lead from the loosest operators to single operands, and parentheses lead back
 * to the first. MarkSaveToken remembers where a construct starts, and GetNewExpToken gives that
 * place and text to the node it makes. Returned trees belong to the caller; until then a
 * TCairnExprTree holds the parts, so an error raised halfway frees them. Sub-selects and
 * parameters are passed to the owner through TCairnExprParserOwner.
 */
#include "engine/expr/expr_parser.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "engine/support/utils.h"
#include "engine/expr/expr_errors.h"
#include "engine/expr/function_catalogue.h"

namespace cairn {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// Counts the control characters and the space as blank, line breaks included. Zero is left out
// because it ends the text, and the cast keeps bytes above 127 from being negative and passing as
// blank.
bool IsBlank(char C) {
  return C != 0 && uint8_t(C) <= 32;
}
bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

// Keywords compare without regard to ASCII case only: they never contain other letters.
bool SameKeyword(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I) {
    char X = A[I], Y = B[I];
    if (X >= 'a' && X <= 'z') X = char(X - 32);
    if (Y >= 'a' && Y <= 'z') Y = char(Y - 32);
    if (X != Y) return false;
  }
  return true;
}

// Collapses each doubled Quote into one.
std::string CollapseDoubled(std::string_view Text, char Quote, std::string Result = {}) {
  for (size_t I = 0; I < Text.size(); ++I) {
    Result.push_back(Text[I]);
    // Skips the second of a pair, so a''b becomes a'b, and four quotes in a row become two.
    if (Text[I] == Quote && I + 1 < Text.size() && Text[I + 1] == Quote) ++I;
  }
  return Result;
}

std::string CollapseBothQuotes(std::string_view Text) {
  return CollapseDoubled(CollapseDoubled(Text, '"'), '\'');
}

// Returns a view into the caller's text, so the result is valid only as long as that text is.
std::string_view TrimBlanksView(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  return Text;
}

// A table qualifier may be written as a quoted file name: its directory part and the engine's
// table file extension are dropped.
std::string AliasFromName(std::string_view Name) {
  // Both kinds of slash are accepted: data\orders.dat is cut to orders.dat and then to orders.
  const size_t Slash = Name.find_last_of("\\/");
  if (Slash != std::string_view::npos) Name.remove_prefix(Slash + 1);
  return RemoveFileExtension(TrimBlanksView(Name), ".dat");
}

TCairnExprToken* MakeBoolean(TCairnExprToken* Node) {
  Node->SetDataType(dtBoolean);
  // A boolean takes two bytes because the operators read it as a 16-bit word.
  Node->SetDataSize(2);
  return Node;
}

// Restores the parser's object context when a sub-select ends, also when it fails.
class TObjectContextGuard {
 public:
  TObjectContextGuard(TCairnExprParser& Parser, TCairnBaseObject* Context)
      : FParser(Parser), FSaved(Parser.ObjectContext()) {
    Parser.SetObjectContext(Context);
  }
  ~TObjectContextGuard() { FParser.SetObjectContext(FSaved); }
  TCairnBaseObject* Saved() const { return FSaved; }

 private:
  TCairnExprParser& FParser;
  TCairnBaseObject* FSaved;
};

// Counts one level of nesting for as long as it lives. The destructor also runs when an error is
// raised, so the counter cannot stay too high.
class TParseDepthGuard {
 public:
  explicit TParseDepthGuard(int32_t& Depth) : FDepth(Depth) { ++FDepth; }
  ~TParseDepthGuard() { --FDepth; }

 private:
  int32_t& FDepth;
};

}  // namespace

TCairnExprParser::TCairnExprParser(TCairnBaseObject* Owner) : FOwner(Owner) {}

TCairnExprParser::~TCairnExprParser() = default;

std::string TCairnExprParser::Expression() const {
  // Leaves out the zero byte that SetExpression appends to the text.
  return FExpression.substr(0, FExpression.size() - 1);
}

namespace {

// A place in the text from where it starts and how far in: the start comes from the caller (a
// client names where its statement stands in its script), so the sum is held to what the
// positions can say rather than wrapping.
int32_t PlaceFrom(int64_t Start, int64_t Distance) {
  return static_cast<int32_t>(std::clamp<int64_t>(Start + Distance, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t TCairnExprParser::CurColumn() const {
  // The distance from the start of the line is added to the column at which that line begins: with
  // an offset of 1, a token four bytes in is at column 5. Columns count bytes, not characters.
  return PlaceFrom(FColumnOffset, static_cast<int64_t>(FTokenPtr - FLinePtr));
}

int32_t TCairnExprParser::CurSaveTokenColumn() const {
  // Uses the line start and offset saved with the mark, because the lexer may have moved on to a
  // later line since then.
  return PlaceFrom(FSaveColumnOffset, static_cast<int64_t>(FSaveTokenPtr - FSaveLinePtr));
}

// ---- lexer ----

void TCairnExprParser::SetExpression(std::string_view ExpressionBuffer, int32_t LineOffset,
                                     int32_t ColumnOffset) {
  // The text ends at its terminator, as a null-terminated buffer does.
  const size_t Zero = ExpressionBuffer.find('\0');
  if (Zero != std::string_view::npos) ExpressionBuffer = ExpressionBuffer.substr(0, Zero);
  FExpression.assign(ExpressionBuffer);
  FExpression.push_back('\0');
  // The index of the terminator, where reading ends. EndTextAtToken can move it forward to cut the
  // text short.
  FTextEnd = FExpression.size() - 1;
  // Every position goes back to the start, since marks left from an earlier text would point into
  // the wrong string.
  FPtr = FTokenPtr = FSaveTokenPtr = FStringPtr = FStatementPtr = FExpressionPtr = FLastPtr = 0;
  FLinePtr = FSaveLinePtr = 0;
  // No token has been read yet; until NextToken is called the parser looks as if the text were
  // finished.
  FToken = tkEndOfText;
  FCurLine = FCurSaveTokenLine = LineOffset;
  FColumnOffset = FSaveColumnOffset = ColumnOffset;
  // The limit on parameters applies to each text separately.
  FParameterCount = 0;
  FDepth = 0;
}

// Consumes one line break if the lexer stands on one and returns whether it did. LF, CR and the
// pair CR LF each count as a single break; on anything else nothing moves.
bool TCairnExprParser::SkipLineBreak() {
  const char C = At(FPtr);
  if (C == LF) {
    ++FPtr;
  } else if (C == CR) {
    ++FPtr;
    if (At(FPtr) == LF) ++FPtr;
  } else {
    return false;
  }
  // PlaceFrom keeps the line number within 32 bits even when the caller's first line was already
  // near the limit.
  FCurLine = PlaceFrom(FCurLine, 1);
  FLinePtr = FPtr;
  // The caller's column offset is true for the first line only; after a break the columns count
  // from 1.
  FColumnOffset = 1;
  return true;
}

void TCairnExprParser::SkipBlanksAndComments() {
  // Loops because blanks and comments can follow each other in any order. A comment opened by two
  // dashes stops in front of the line break, so the next round counts that break.
  for (;;) {
    const char C = At(FPtr);
    if (IsBlank(C)) {
      // Line breaks are blanks too and must go through SkipLineBreak, or the positions in later
      // error messages would be wrong.
      if (!SkipLineBreak()) ++FPtr;
    } else if (C == '-' && At(FPtr + 1) == '-') {
      while (At(FPtr) != 0 && At(FPtr) != CR && At(FPtr) != LF) ++FPtr;
    } else if (C == '/' && At(FPtr + 1) == '*') {
      FPtr += 2;
      for (;;) {
        if (At(FPtr) == 0) {
          // Places the current token at the end of the text, so the error reads as a missing / at
          // that position.
          FTokenPtr = FPtr;
          FToken = tkEndOfText;
          ExpectedTokenError('/');
        }
        if (At(FPtr) == '*' && At(FPtr + 1) == '/') {
          FPtr += 2;
          break;
        }
        // Breaks inside a comment still count toward the line number.
        if (!SkipLineBreak()) ++FPtr;
      }
    } else {
      return;
    }
  }
}

// Reads a token enclosed in delimiters, starting on the opening one and ending just past the
// closing one. A token it accepts has both delimiters, which TokenAsString relies on when it cuts
// them off.
void TCairnExprParser::ReadQuoted(char Closing, bool Doubling, uint8_t Kind) {
  FToken = Kind;
  ++FPtr;
  for (;;) {
    const char C = At(FPtr);
    // Quoted text cannot run over a line break, so a forgotten quote is reported on its own line.
    if (C == 0 || C == CR || C == LF) {
      // The quoted text ends one character before the break, as the message shows it.
      if (FPtr > FTokenPtr + 1)
        --FPtr;
      else
        FPtr = FTokenPtr;
      ExpectedTokenError(uint8_t(Closing));
    }
    if (C == Closing) {
      // A doubled closing character belongs to the text: 'it''s' is one token. Bracketed names are
      // read without this rule, so their first ] ends them.
      if (Doubling && At(FPtr + 1) == Closing) {
        FPtr += 2;
        continue;
      }
      ++FPtr;
      FStringPtr = FPtr;
      return;
    }
    ++FPtr;
  }
}

uint8_t TCairnExprParser::NextToken() {
  // Before anything is skipped, FPtr is the end of the token being left behind. StatementAsString
  // and ExpressionAsString cut their text here, which keeps the blanks and comments that follow
  // out of it.
  FLastPtr = FPtr;
  SkipBlanksAndComments();
  FTokenPtr = FPtr;
  const char C = At(FPtr);
  if (C == 0) {
    FToken = tkEndOfText;
  } else if (IsIdentStartChar(C)) {
    ++FPtr;
    while (IsIdentChar(At(FPtr)) || IsSpecialNameChar(At(FPtr))) ++FPtr;
    FToken = tkIdentifier;
  } else if (C == '#') {
    ++FPtr;
    while (IsDigit(At(FPtr))) ++FPtr;
    // The digits may be missing at this point; ParseCharConstant rejects a bare #.
    FToken = tkCharConstant;
  } else if (C == '\'') {
    ReadQuoted('\'', true, tkString);
  } else if (C == '"') {
    ReadQuoted('"', true, tkQuotedName);
  } else if (C == '[') {
    ReadQuoted(']', false, tkBracketName);
  } else if (IsDigit(C)) {
    while (IsDigit(At(FPtr))) ++FPtr;
    // Stays an integer unless a point or an exponent follows the digits.
    FToken = tkInteger;
    for (;;) {
      const char N = At(FPtr);
      const char P = At(FPtr - 1);
      // A sign belongs to the number only directly after E, so 1-2 is three tokens while 1.5E-3 is
      // one. The scan is loose: 1.2.3 also becomes one token, which ParseNumber then rejects.
      if (IsDigit(N) || N == '.' || N == 'E' || N == 'e' ||
          ((N == '+' || N == '-') && (P == 'E' || P == 'e'))) {
        ++FPtr;
        FToken = tkReal;
      } else {
        break;
      }
    }
  } else if (C == '.' && IsDigit(At(FPtr + 1))) {
    // A point starts a number only when a digit follows it. Otherwise it becomes a token of its
    // own, as in a qualified column name.
    ++FPtr;
    for (;;) {
      const char N = At(FPtr);
      const char P = At(FPtr - 1);
      if (IsDigit(N) || N == 'E' || N == 'e' || ((N == '+' || N == '-') && (P == 'E' || P == 'e')))
        ++FPtr;
      else
        break;
    }
    FToken = tkReal;
  } else {
    ++FPtr;
    // Any other character is its own token kind, which is why the grammar can test for '(' or '='
    // directly. Operators of two characters such as <= arrive as two tokens.
    FToken = uint8_t(C);
  }
  return FToken;
}

std::string TCairnExprParser::TokenLiteralString() const {
  return FExpression.substr(FTokenPtr, FPtr - FTokenPtr);
}

std::string TCairnExprParser::SaveTokenLiteralString() const {
  // The text runs from the marked token to the end of the current one, so it grows as parsing goes
  // on: marked at a, it gives a, and later a.b. If the mark lies beyond the current position there
  // is nothing to return.
  if (FSaveTokenPtr > FPtr) return std::string();
  return FExpression.substr(FSaveTokenPtr, FPtr - FSaveTokenPtr);
}

std::string TCairnExprParser::TokenAsString() const {
  const std::string_view Raw(FExpression.data() + FTokenPtr, FPtr - FTokenPtr);
  switch (FToken) {
    case tkString:
      // Cuts off the two delimiters. In a string only the single quote can be doubled, so doubled
      // double quotes inside it are kept; names have both kinds collapsed.
      return CollapseDoubled(Raw.substr(1, Raw.size() - 2), '\'');
    case tkBracketName:
    case tkQuotedName:
      return CollapseBothQuotes(Raw.substr(1, Raw.size() - 2));
    default:
      return CollapseBothQuotes(Raw);
  }
}

bool TCairnExprParser::TokenIsSymbol() const {
  return FToken == tkIdentifier || FToken == tkBracketName || FToken == tkQuotedName;
}

bool TCairnExprParser::TokenIsString() const {
  return FToken == tkString;
}

bool TCairnExprParser::CheckTokenSymbol(std::string_view Value) const {
  // Accepts plain identifiers only, so a keyword written in brackets or double quotes is a name
  // and never matches here.
  return FToken == tkIdentifier &&
         SameKeyword(std::string_view(FExpression.data() + FTokenPtr, FPtr - FTokenPtr), Value);
}

bool TCairnExprParser::CheckTokenString(std::string_view Value) const {
  return FToken == tkString && CompareTextNoCase(TokenAsString(), Value) == 0;
}

// Moves on only when the token matches, so it can be used to test for optional parts such as a
// comma.
bool TCairnExprParser::SkipToken(uint8_t Value) {
  if (FToken != Value) return false;
  NextToken();
  return true;
}

void TCairnExprParser::ErrorIfNotToken(uint8_t Value) {
  if (FToken != Value) ExpectedTokenError(Value);
}

void TCairnExprParser::ErrorIfNotSkipToken(uint8_t Value) {
  ErrorIfNotToken(Value);
  NextToken();
}

void TCairnExprParser::ErrorIfNotSymbol(std::string_view Value) {
  if (!CheckTokenSymbol(Value)) ExpectedExpressionError(Value, false);
}

// Saves the position together with the line start, line number and column offset, so the column
// can still be worked out after the lexer has crossed a line break. It has to be called while the
// construct's first token is the current one.
void TCairnExprParser::MarkSaveToken() {
  FSaveTokenPtr = FTokenPtr;
  FCurSaveTokenLine = FCurLine;
  FSaveLinePtr = FLinePtr;
  FSaveColumnOffset = FColumnOffset;
}

void TCairnExprParser::MarkStatement() {
  FStatementPtr = FTokenPtr;
}

void TCairnExprParser::MarkExpression() {
  FExpressionPtr = FTokenPtr;
}

std::string TCairnExprParser::StatementAsString() const {
  if (FLastPtr <= FStatementPtr) return std::string();
  // Ends after the last token that was passed: with the parser standing on a closing parenthesis,
  // the parenthesis is not included. If nothing was passed since the mark, the result is empty.
  return FExpression.substr(FStatementPtr, FLastPtr - FStatementPtr);
}

void TCairnExprParser::EndTextAtToken() {
  // The current token still counts as part of the text, so the end is set behind it and not in
  // front of it.
  FLastPtr = FPtr;
  FTokenPtr = FPtr;
  FTextEnd = FPtr;
  FToken = tkEndOfText;
}

std::string TCairnExprParser::ExpressionAsString() const {
  std::string Result;
  // Like StatementAsString, this stops before the current token. Line breaks are left out so that
  // the text fits on one line.
  for (size_t I = FExpressionPtr; I < FLastPtr; ++I)
    if (At(I) != CR && At(I) != LF) Result.push_back(At(I));
  return Result;
}

// Makes a node that the caller owns, placed at the last MarkSaveToken. Its literal reaches to the
// end of the current token, so for a node of one token the call has to come before NextToken.
TCairnExprToken* TCairnExprParser::GetNewExpToken() {
  auto* Node = new TCairnExprToken;
  Node->SetTokenLiteral(SaveTokenLiteralString());
  Node->SetLine(FCurSaveTokenLine);
  Node->SetColumn(CurSaveTokenColumn());
  Node->SetSourceObject(FObjectContext);
  return Node;
}

// ---- errors ----

void TCairnExprParser::RaiseAt(int32_t Line, int32_t Column, std::string_view Message) {
  // The error methods end here, and their callers count on it not returning: several go straight
  // on as if the error case were excluded.
  RaiseExprError(FErrorCode, FErrorDBName, FErrorTableName, Message, Line, Column);
}

void TCairnExprParser::GeneralError(int32_t Line, int32_t Column, std::string_view ErrorMessage) {
  RaiseAt(Line, Column, std::string(ErrorMessage) + " in " + FErrorContext);
}

void TCairnExprParser::ExpectedTokenError(uint8_t ExpectedToken) {
  const std::string Expected(1, char(ExpectedToken));
  // Looks at the character under the token to choose the wording. With ( 1 + 2 the text has ended
  // and the message says that ) is missing; with ( 1 2 it says that ) was expected but 2 was
  // found.
  const char First = At(FTokenPtr);
  if (First == 0 || First == CR || First == LF)
    RaiseAt(FCurLine, CurColumn(), "Missing " + Expected + " in " + FErrorContext);
  RaiseAt(FCurLine, CurColumn(),
          "Expected " + Expected + " but instead found " + TokenLiteralString() + " in " +
              FErrorContext);
}

void TCairnExprParser::ExpectedExpressionError(std::string_view ExpectedExpression, bool Saved) {
  // Saved chooses between the marked construct and the current token, for the position as well as
  // for the quoted text.
  const int32_t Line = Saved ? FCurSaveTokenLine : FCurLine;
  const int32_t Column = Saved ? CurSaveTokenColumn() : CurColumn();
  if (FToken == tkEndOfText)
    RaiseAt(Line, Column, "Missing " + std::string(ExpectedExpression) + " in " + FErrorContext);
  RaiseAt(Line, Column,
          "Expected " + std::string(ExpectedExpression) + " but instead found " +
              (Saved ? SaveTokenLiteralString() : TokenLiteralString()) + " in " + FErrorContext);
}

void TCairnExprParser::InvalidExpressionError(bool Saved) {
  const int32_t Line = Saved ? FCurSaveTokenLine : FCurLine;
  const int32_t Column = Saved ? CurSaveTokenColumn() : CurColumn();
  RaiseAt(Line, Column,
          "Invalid expression " + (Saved ? SaveTokenLiteralString() : TokenLiteralString()) +
              " found in " + FErrorContext);
}

void TCairnExprParser::InvalidExpressionAt(const TCairnExprToken& Node) {
  // Uses the place stored in the node, for an operand the parser has already moved past.
  RaiseAt(Node.Line(), Node.Column(),
          "Invalid expression " + Node.TokenLiteral() + " found in " + FErrorContext);
}

// Called when an operator turns up behind an operand: * may stand alone as a whole expression but
// cannot be calculated with. Right operands need no such check, because they are parsed without
// pmAllowAllFields.
void TCairnExprParser::RejectAllFieldsOperand(const TCairnExprToken* Left) {
  if (Left && Left->TokenType() == etFIELD && Left->FieldName() == "*") InvalidExpressionAt(*Left);
}

// ---- grammar ----

TCairnExprToken* TCairnExprParser::NewBinaryToken(TCairnExprTokenType Kind,
                                                  TCairnExprOperator Operator) {
  TCairnExprToken* Node = GetNewExpToken();
  Node->SetTokenType(Kind);
  Node->SetTokenOperator(Operator);
  return Node;
}

TCairnExprToken* TCairnExprParser::ParseExpression1(TCairnParseOptions ParseOptions) {
  TCairnExprTree Left(ParseExpression2(ParseOptions));
  const TCairnParseOptions Right = WithoutParseOption(ParseOptions, pmAllowAllFields);
  while (CheckTokenSymbol("OR")) {
    RejectAllFieldsOperand(Left.get());
    MarkSaveToken();
    // Made before NextToken, so the literal is just the operator word.
    TCairnExprTree Node(MakeBoolean(NewBinaryToken(etBINARY, eoOR)));
    NextToken();
    // The right side is parsed while Left still owns the left tree. If that raises, both Node and
    // Left are freed on the way out.
    Node->SetRightExpToken(ParseExpression2(Right));
    Node->SetLeftExpToken(Left.release());
    // The finished node becomes the left side of the next round, so a OR b OR c groups as (a OR b)
    // OR c.
    Left = std::move(Node);
  }
  return Left.release();
}

TCairnExprToken* TCairnExprParser::ParseExpression2(TCairnParseOptions ParseOptions) {
  // AND lies one level below OR and so binds tighter: a OR b AND c groups as a OR (b AND c).
  TCairnExprTree Left(ParseExpression3(ParseOptions));
  const TCairnParseOptions Right = WithoutParseOption(ParseOptions, pmAllowAllFields);
  while (CheckTokenSymbol("AND")) {
    RejectAllFieldsOperand(Left.get());
    MarkSaveToken();
    TCairnExprTree Node(MakeBoolean(NewBinaryToken(etBINARY, eoAND)));
    NextToken();
    Node->SetRightExpToken(ParseExpression3(Right));
    Node->SetLeftExpToken(Left.release());
    Left = std::move(Node);
  }
  return Left.release();
}

TCairnExprToken* TCairnExprParser::ParseExpression3(TCairnParseOptions ParseOptions) {
  if (!CheckTokenSymbol("NOT")) return ParseExpression4(ParseOptions);
  MarkSaveToken();
  TCairnExprTree Node(MakeBoolean(NewBinaryToken(etUNARY, eoNOT)));
  NextToken();
  // The operand is a whole comparison, so NOT a = b means NOT (a = b).
  Node->SetLeftExpToken(ParseExpression4(WithoutParseOption(ParseOptions, pmAllowAllFields)));
  return Node.release();
}

TCairnExprToken* TCairnExprParser::ParseExpression4(TCairnParseOptions ParseOptions) {
  TCairnExprTree Left(ParseExpression5(ParseOptions));
  const TCairnParseOptions Right = WithoutParseOption(ParseOptions, pmAllowAllFields);
  TCairnExprOperator Operator = eoNOTDEFINED;
  const char* Literal = "";
  // An if and not a loop: a comparison takes one operator, and a = b = c is not chained.
  if (CheckToken('=') || CheckToken('<') || CheckToken('>')) {
    RejectAllFieldsOperand(Left.get());
    MarkSaveToken();
    // The first character has to be kept because NextToken replaces FToken. As the second one is a
    // token of its own, < = with a blank between is read as <=, and >< is accepted as <>.
    const uint8_t First = FToken;
    NextToken();
    if (First == '=') {
      Operator = eoEQ, Literal = "=";
    } else if (First == '<') {
      if (SkipToken('='))
        Operator = eoLE, Literal = "<=";
      else if (SkipToken('>'))
        Operator = eoNE, Literal = "<>";
      else
        Operator = eoLT, Literal = "<";
    } else {
      if (SkipToken('='))
        Operator = eoGE, Literal = ">=";
      else if (SkipToken('<'))
        Operator = eoNE, Literal = "<>";
      else
        Operator = eoGT, Literal = ">";
    }
    // The node takes the operator's position; its literal is the operator's usual spelling.
    TCairnExprTree Node(MakeBoolean(new TCairnExprToken));
    // Filled in by hand because the parser already stands on the right operand, and the literal
    // from GetNewExpToken would include its first token.
    Node->SetTokenType(etBINARY);
    Node->SetTokenOperator(Operator);
    Node->SetTokenLiteral(Literal);
    Node->SetLine(FCurSaveTokenLine);
    Node->SetColumn(CurSaveTokenColumn());
    Node->SetSourceObject(FObjectContext);
    Node->SetRightExpToken(ParseExpression5(Right));
    Node->SetLeftExpToken(Left.release());
    return Node.release();
  }
  if (CheckTokenSymbol("BETWEEN") || CheckTokenSymbol("LIKE") || CheckTokenSymbol("IN") ||
      CheckTokenSymbol("IS") || CheckTokenSymbol("NOT"))
    return ParsePredicate(std::move(Left), ParseOptions);
  return Left.release();
}

// Takes over the left operand, already parsed, and builds the node for IS, BETWEEN, LIKE or IN
// around it.
TCairnExprToken* TCairnExprParser::ParsePredicate(TCairnExprTree Left,
                                                  TCairnParseOptions ParseOptions) {
  const TCairnParseOptions Right = WithoutParseOption(ParseOptions, pmAllowAllFields);
  const bool Allowed = HasParseOption(ParseOptions, pmAllowExtPredicates);
  RejectAllFieldsOperand(Left.get());
  MarkSaveToken();

  if (CheckTokenSymbol("IS")) {
    if (!Allowed) InvalidExpressionError(false);
    NextToken();
    // IS NULL becomes an ordinary = against a NULL constant and IS NOT NULL a <>. This works
    // because the comparison rules let = hold for two NULLs and fail for one.
    TCairnExprOperator Operator = eoEQ;
    if (CheckTokenSymbol("NOT")) {
      NextToken();
      if (!CheckTokenSymbol("NULL")) ExpectedExpressionError("NULL", false);
      Operator = eoNE;
    } else if (!CheckTokenSymbol("NULL")) {
      ExpectedExpressionError("NULL or NOT", false);
    }
    // The mark stands on IS and the current token is NULL, so the literal covers the whole phrase,
    // such as IS NOT NULL.
    TCairnExprTree Node(MakeBoolean(NewBinaryToken(etBINARY, Operator)));
    TCairnExprTree Null(new TCairnExprToken);
    // Built by hand so that it gets the position of the word NULL and not the marked position of
    // IS.
    Null->SetTokenType(etCONST);
    Null->SetIsNull(true);
    Null->SetLine(FCurLine);
    Null->SetColumn(CurColumn());
    Null->SetSourceObject(FObjectContext);
    NextToken();
    Node->SetLeftExpToken(Left.release());
    Node->SetRightExpToken(Null.release());
    return Node.release();
  }

  bool Negated = false;
  if (CheckTokenSymbol("NOT")) {
    // Behind an operand, NOT can only introduce BETWEEN, LIKE or IN; the error is raised before
    // any node is made.
    NextToken();
    if (!CheckTokenSymbol("BETWEEN") && !CheckTokenSymbol("LIKE") && !CheckTokenSymbol("IN"))
      ExpectedExpressionError("expression", false);
    Negated = true;
  }
  // With a NOT the message quotes from the marked word, as in NOT LIKE; without one it quotes the
  // current token.
  if (!Allowed) InvalidExpressionError(Negated);

  TCairnExprTree Node(MakeBoolean(NewBinaryToken(etEXTBINARY, eoNOTDEFINED)));
  // The tested value is the first argument. The bounds, the pattern and escape, the list items or
  // the sub-select follow in the order they are written.
  Node->AddArgumentExpToken(Left.release());
  if (CheckTokenSymbol("BETWEEN")) {
    Node->SetTokenOperator(Negated ? eoNOTBETWEEN : eoBETWEEN);
    NextToken();
    // The bounds are parsed below the level of AND, so the AND between them is left for the check
    // that follows: in x BETWEEN 1 AND 2 AND y, the second AND belongs to ParseExpression2.
    Node->AddArgumentExpToken(ParseExpression5(Right));
    ErrorIfNotSymbol("AND");
    NextToken();
    Node->AddArgumentExpToken(ParseExpression5(Right));
  } else if (CheckTokenSymbol("LIKE")) {
    Node->SetTokenOperator(Negated ? eoNOTLIKE : eoLIKE);
    NextToken();
    Node->AddArgumentExpToken(ParseExpression5(Right));
    if (CheckTokenSymbol("ESCAPE")) {
      NextToken();
      // The escape is a single operand, so an operator after it is not drawn into it.
      Node->AddArgumentExpToken(ParseExpression8(Right));
    }
  } else {
    NextToken();
    ErrorIfNotSkipToken('(');
    if (CheckTokenSymbol("SELECT")) {
      if (!HasParseOption(ParseOptions, pmAllowSubSelects)) InvalidExpressionError(false);
      Node->SetTokenOperator(Negated ? eoNOTSUBIN : eoSUBIN);
      Node->AddArgumentExpToken(ParseSubSelect());
    } else {
      Node->SetTokenOperator(Negated ? eoNOTIN : eoIN);
      // At least one item is required: IN () fails because ParseExpression8 finds no expression at
      // the closing parenthesis.
      Node->AddArgumentExpToken(ParseExpression5(Right));
      while (SkipToken(',')) Node->AddArgumentExpToken(ParseExpression5(Right));
    }
    ErrorIfNotSkipToken(')');
  }
  return Node.release();
}

TCairnExprToken* TCairnExprParser::ParseSubSelect() {
  // The parser cannot read a SELECT itself. An owner that does not implement the hooks has no
  // sub-selects, and the expression is rejected.
  auto* Hooks = dynamic_cast<TCairnExprParserOwner*>(FOwner);
  if (!Hooks) InvalidExpressionError(false);
  MarkSaveToken();
  TCairnExprTree Node(GetNewExpToken());
  Node->SetTokenType(etFIELD);
  TCairnBaseObject* SubQuery = Hooks->CreateSubSelect(FObjectContext);
  Node->SetSourceObject(SubQuery);
  {
    // While the inner SELECT is parsed, new nodes get the sub-query as their source object. The
    // guard puts the outer context back at the end of this block, also when an error is raised.
    TObjectContextGuard Context(*this, SubQuery);
    Hooks->ParseSubSelect(SubQuery, Context.Saved());
  }
  // The node was made when only the word SELECT had been read, so its literal is replaced by the
  // text of the whole statement.
  Node->SetTokenLiteral(Hooks->SubSelectStatementText(SubQuery));
  return Node.release();
}

TCairnExprToken* TCairnExprParser::ParseExpression5(TCairnParseOptions ParseOptions) {
  TCairnExprTree Left(ParseExpression6(ParseOptions));
  const TCairnParseOptions Right = WithoutParseOption(ParseOptions, pmAllowAllFields);
  while (CheckToken('+') || CheckToken('-') || CheckToken('|')) {
    RejectAllFieldsOperand(Left.get());
    MarkSaveToken();
    const TCairnExprOperator Operator = CheckToken('-') ? eoSUB : eoADD;
    // The bar arrives as single tokens, so the second one is demanded here and passed by the
    // NextToken below. Both || and + become eoADD, which joins texts and adds numbers.
    if (CheckToken('|')) {
      NextToken();
      ErrorIfNotToken('|');
    }
    TCairnExprTree Node(NewBinaryToken(etBINARY, Operator));
    // The node starts out with the left operand's type.
    Node->SetDataType(Left->DataType());
    NextToken();
    Node->SetRightExpToken(ParseExpression6(Right));
    Node->SetLeftExpToken(Left.release());
    // Groups from the left, which matters for subtraction: 5 - 2 - 1 is (5 - 2) - 1 = 2.
    Left = std::move(Node);
  }
  return Left.release();
}

TCairnExprToken* TCairnExprParser::ParseExpression6(TCairnParseOptions ParseOptions) {
  TCairnExprTree Left(ParseExpression7(ParseOptions));
  const TCairnParseOptions Right = WithoutParseOption(ParseOptions, pmAllowAllFields);
  while (CheckToken('*') || CheckToken('/') || CheckTokenSymbol("MOD")) {
    RejectAllFieldsOperand(Left.get());
    MarkSaveToken();
    // MOD shares the level of * and /, and the three group from the left: 8 / 4 * 2 is (8 / 4) * 2
    // = 4.
    const TCairnExprOperator Operator = CheckToken('*') ? eoMUL : CheckToken('/') ? eoDIV : eoMOD;
    TCairnExprTree Node(NewBinaryToken(etBINARY, Operator));
    Node->SetDataType(Left->DataType());
    NextToken();
    Node->SetRightExpToken(ParseExpression7(Right));
    Node->SetLeftExpToken(Left.release());
    Left = std::move(Node);
  }
  return Left.release();
}

TCairnExprToken* TCairnExprParser::ParseExpression7(TCairnParseOptions ParseOptions) {
  // The sign binds tighter than the binary operators, so -2 * 3 is (-2) * 3. Only one sign is
  // taken, because the operand is parsed by ParseExpression8, which does not accept another.
  if (!CheckToken('+') && !CheckToken('-')) return ParseExpression8(ParseOptions);
  MarkSaveToken();
  const bool Minus = CheckToken('-');
  TCairnExprTree Node(NewBinaryToken(etUNARY, Minus ? eoMINUS : eoPLUS));
  NextToken();
  TCairnExprToken* Operand = ParseExpression8(WithoutParseOption(ParseOptions, pmAllowAllFields));
  // The operand is a bare pointer until this call, so nothing that can raise should be placed
  // between the two lines.
  Node->SetLeftExpToken(Operand);
  // Rebuilt from the parts, so that - 5 written with a blank gets the literal -5.
  Node->SetTokenLiteral(std::string(Minus ? "-" : "+") + Operand->TokenLiteral());
  Node->SetDataType(Operand->DataType());
  return Node.release();
}

TCairnExprToken* TCairnExprParser::ParseExpression8(TCairnParseOptions ParseOptions) {
  // The guard is created before the limit is tested, so the level is given back when the error is
  // raised. Parentheses come through here once per level, which keeps deep nesting from exhausting
  // the stack.
  TParseDepthGuard Depth(FDepth);
  if (FDepth > MaxNestingDepth) GeneralError(FCurLine, CurColumn(), "Expression nested too deeply");
  switch (FToken) {
    case tkIdentifier: {
      TCairnExprToken* Result = nullptr;
      // Functions are tried first; a name that is neither a function nor one of the constants
      // below is taken as a column.
      if (ParseFunctionExpression(*this, ParseOptions, Result)) return Result;
      const bool True = CheckTokenSymbol("TRUE");
      if (True || CheckTokenSymbol("FALSE")) {
        MarkSaveToken();
        TCairnExprTree Node(GetNewExpToken());
        Node->SetTokenType(etCONST);
        Node->SetDataType(dtBoolean);
        Node->SetBooleanValue(True);
        NextToken();
        return Node.release();
      }
      if (CheckTokenSymbol("NULL")) {
        MarkSaveToken();
        TCairnExprTree Node(GetNewExpToken());
        Node->SetTokenType(etCONST);
        Node->SetIsNull(true);
        NextToken();
        return Node.release();
      }
      return ParseColumnReference(ParseOptions);
    }
    case tkBracketName:
    // Names in brackets or quotes skip the function and keyword tests, so a column called NULL can
    // be reached this way.
    case tkQuotedName:
      return ParseColumnReference(ParseOptions);
    case tkString:
      return ParseStringConstant();
    case tkCharConstant:
      return ParseCharConstant();
    case tkInteger:
    case tkReal:
      return ParseNumber();
    case '(': {
      NextToken();
      // Starts again at the loosest level. The parentheses leave no node of their own, as the
      // shape of the tree already records the grouping.
      TCairnExprTree Node(ParseExpression1(WithoutParseOption(ParseOptions, pmAllowAllFields)));
      ErrorIfNotSkipToken(')');
      return Node.release();
    }
    // A star seen here stands for all fields. As multiplication it follows an operand and is
    // consumed by ParseExpression6.
    case '*': {
      if (!HasParseOption(ParseOptions, pmAllowAllFields)) InvalidExpressionError(false);
      MarkSaveToken();
      TCairnExprTree Node(GetNewExpToken());
      Node->SetTokenType(etFIELD);
      Node->SetFieldName("*");
      NextToken();
      return Node.release();
    }
    case '?':
      return ParseParameter(ParseOptions);
    default:
      ExpectedExpressionError("expression", false);
  }
}

TCairnExprToken* TCairnExprParser::ParseColumnReference(TCairnParseOptions ParseOptions) {
  MarkSaveToken();
  const std::string FirstName(TrimBlanksView(TokenAsString()));
  TCairnExprTree Node(GetNewExpToken());
  Node->SetTokenType(etFIELD);
  Node->SetFieldName(FirstName);
  NextToken();
  // Without a point the name is the column, and the node is complete as it was made.
  if (!CheckToken('.')) return Node.release();
  if (!HasParseOption(ParseOptions, pmAllowTableQualifier)) InvalidExpressionError(false);
  NextToken();
  std::string FieldName;
  if (CheckToken('*')) {
    if (!HasParseOption(ParseOptions, pmAllowAllFields)) InvalidExpressionError(false);
    FieldName = "*";
  } else if (TokenIsSymbol()) {
    FieldName = std::string(TrimBlanksView(TokenAsString()));
  } else {
    ExpectedExpressionError("identifier", false);
  }
  // Taken again now that the current token is the name after the point, so the literal covers both
  // parts.
  Node->SetTokenLiteral(SaveTokenLiteralString());
  // The name first stored as the field turns out to be the table: [orders.dat].Total gives the
  // alias orders and the field Total.
  Node->SetSourceAlias(AliasFromName(FirstName));
  Node->SetFieldName(FieldName);
  NextToken();
  return Node.release();
}

TCairnExprToken* TCairnExprParser::ParseParameter(TCairnParseOptions ParseOptions) {
  if (!HasParseOption(ParseOptions, pmAllowParameters)) InvalidExpressionError(false);
  // Tested before the count goes up, so it never passes MaxParameters.
  if (FParameterCount >= MaxParameters)
    GeneralError(
        FCurLine, CurColumn(),
        "Too many parameters specified, at most " + std::to_string(MaxParameters) + " are allowed");
  MarkSaveToken();
  TCairnExprTree Node(GetNewExpToken());
  Node->SetTokenType(etCONST);
  Node->SetIsParameter(true);
  // A parameter is a constant that starts as NULL and without a data type.
  Node->SetIsNull(true);
  NextToken();
  ++FParameterCount;
  if (auto* Hooks = dynamic_cast<TCairnExprParserOwner*>(FOwner))
    Hooks->AddConstantParameter(Node.get());
  return Node.release();
}

// For a tree that was copied after parsing: each parameter is reported with its copy, so the owner
// can connect the two. Without an owner that keeps parameters there is nothing to do.
void TCairnExprParser::AddParameterCopies(const TCairnExprToken* Original, TCairnExprToken* Copy) {
  auto* Hooks = dynamic_cast<TCairnExprParserOwner*>(FOwner);
  if (!Hooks) return;
  VisitCopiedParameters(Original, Copy, [Hooks](const TCairnExprToken& From, TCairnExprToken& To) {
    Hooks->AddParameterCopy(&From, &To);
  });
}

TCairnExprToken* TCairnExprParser::ParseStringConstant() {
  MarkSaveToken();
  TCairnExprTree Node(GetNewExpToken());
  Node->SetTokenType(etCONST);
  const std::string Text = TokenAsString();
  if (Text.empty()) {
    // The empty text is NULL throughout the engine.
    Node->SetIsNull(true);
  } else {
    Node->SetDataType(dtString);
    Node->SetStringValue(Text);
  }
  NextToken();
  return Node.release();
}

TCairnExprToken* TCairnExprParser::ParseCharConstant() {
  const std::string Literal = TokenLiteralString();
  const std::string_view Digits = std::string_view(Literal).substr(1);
  unsigned Code = 0;
  const auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Code);
  // The digits must be present, be used up completely and fit in one byte, so # alone and #256 are
  // both rejected.
  if (Digits.empty() || Error != std::errc() || End != Digits.data() + Digits.size() || Code > 255)
    ExpectedExpressionError("character constant", false);
  MarkSaveToken();
  TCairnExprTree Node(GetNewExpToken());
  Node->SetTokenType(etCONST);
  Node->SetDataType(dtString);
  // One character and its terminator: #65 is stored as the byte 65 followed by 0. The size must be
  // set before the bytes are written.
  Node->SetDataSize(2);
  Node->Value()[0] = uint8_t(Code);
  Node->Value()[1] = 0;
  NextToken();
  return Node.release();
}

TCairnExprToken* TCairnExprParser::ParseNumber() {
  const std::string Text = TokenLiteralString();
  const char* Begin = Text.data();
  const char* End = Text.data() + Text.size();
  MarkSaveToken();
  TCairnExprTree Node(GetNewExpToken());
  Node->SetTokenType(etCONST);
  bool Done = false;
  // The smallest type that fits is chosen: 2147483647 is INTEGER, 2147483648 is LARGEINT. The sign
  // is parsed separately in ParseExpression7, so the 2147483648 in -2147483648 is a LARGEINT as
  // well.
  if (FToken == tkInteger) {
    int64_t Value = 0;
    const auto [Stop, Error] = std::from_chars(Begin, End, Value);
    if (Error == std::errc() && Stop == End) {
      if (Value >= INT32_MIN && Value <= INT32_MAX) {
        Node->SetDataType(dtInteger);
        Node->SetInt32Value(int32_t(Value));
      } else {
        Node->SetDataType(dtLargeInt);
        Node->SetInt64Value(Value);
      }
      Done = true;
    }
  }
  // Reached by real numbers and by integers too large for 64 bits, which therefore become FLOAT:
  // 9223372036854775808 is an example.
  if (!Done) {
    double Value = 0;
    const auto [Stop, Error] = std::from_chars(Begin, End, Value, std::chars_format::general);
    // The whole token must be used. This catches what the lexer let through: 1.2.3 stops at the
    // second point and 1E at the E.
    if (Error != std::errc() || Stop != End) ExpectedExpressionError("numeric expression", false);
    Node->SetDataType(dtFloat);
    Node->SetFloatValue(Value);
  }
  NextToken();
  return Node.release();
}

// Reads a type name with its optional or required sizes and records them in FieldToken, which the
// caller owns.
bool TCairnExprParser::ParseDataTypeExpression(TCairnExprToken* FieldToken,
                                               TCairnParseOptions ParseOptions,
                                               bool IgnoreMissing) {
  enum TOperands { opNone, opLength, opPrecisionScale };
  struct TTypeWord {
    const char* Word;
    uint8_t DataType;
    int16_t SubType;  // -1: left as it was
    TOperands Operands;
  };
  // Whole words are compared, so the order of INT and INTEGER does not matter. Operands says
  // whether a length must follow, a precision and scale may follow, or neither is read.
  static constexpr TTypeWord Words[] = {
      {"SMALLINT", dtSmallInt, -1, opNone},
      {"WORD", dtWord, -1, opNone},
      {"INTEGER", dtInteger, -1, opNone},
      {"INT", dtInteger, -1, opNone},
      {"LARGEINT", dtLargeInt, -1, opNone},
      {"AUTOINC", dtInteger, subAutoInc, opNone},
      {"DECIMAL", dtDecimal, -1, opPrecisionScale},
      {"NUMERIC", dtDecimal, -1, opPrecisionScale},
      {"FLOAT", dtFloat, -1, opPrecisionScale},
      {"MONEY", dtFloat, subMoney, opNone},
      {"CHARACTER", dtString, subFixed, opLength},
      {"CHAR", dtString, subFixed, opLength},
      {"VARCHAR", dtString, 0, opLength},
      {"WIDECHAR", dtString, subWide, opLength},
      {"GUID", dtString, subGUID, opNone},
      {"BYTES", dtBytes, -1, opLength},
      {"BINARY", dtBytes, -1, opLength},
      {"VARBYTES", dtVarBytes, -1, opLength},
      {"VARBINARY", dtVarBytes, -1, opLength},
      {"DATE", dtDate, -1, opNone},
      {"TIME", dtTime, -1, opNone},
      {"TIMESTAMP", dtTimestamp, -1, opNone},
      {"BOOLEAN", dtBoolean, -1, opNone},
      {"BOOL", dtBoolean, -1, opNone},
      {"BIT", dtBoolean, -1, opNone},
      {"BLOB", dtBlob, 0, opNone},
      {"LONGVARBINARY", dtBlob, 0, opNone},
      {"LONGVARCHAR", dtBlob, subMemo, opNone},
      {"MEMO", dtBlob, subMemo, opNone},
      {"GRAPHIC", dtBlob, subGraphic, opNone},
  };
  const TTypeWord* Found = nullptr;
  for (const TTypeWord& Word : Words)
    if (CheckTokenSymbol(Word.Word)) {
      Found = &Word;
      break;
    }
  if (!Found) {
    // Nothing has been consumed or changed at this point, so the caller can go on with the same
    // token.
    if (IgnoreMissing) return false;
    ExpectedExpressionError("SQL data type", false);
  }
  FieldToken->SetDataType(Found->DataType);
  if (Found->SubType >= 0) FieldToken->SetSubType(uint8_t(Found->SubType));
  NextToken();
  const TCairnParseOptions Operand = WithoutParseOption(ParseOptions, pmAllowAllFields);
  // Replaces an argument and frees the one it held before. The new value is parsed before this is
  // called, so a parse error leaves the old argument in place.
  auto SetOperand = [&](int32_t Index, TCairnExprToken* Value) {
    TCairnExprToken* Old = FieldToken->GetArgumentExpToken(Index);
    FreeExprTokens(Old);
    FieldToken->SetArgumentExpToken(Index, Value);
  };
  // IDENTITY is accepted after INTEGER and INT only. AUTOINC has the same data type but already
  // sets its subtype, which the test excludes.
  if (Found->DataType == dtInteger && Found->SubType < 0 && CheckTokenSymbol("IDENTITY")) {
    FieldToken->SetSubType(subAutoInc);
    NextToken();
  }
  if (Found->Operands == opLength) {
    // The length is not optional: VARCHAR without parentheses is an error, while DECIMAL may stand
    // alone.
    ErrorIfNotSkipToken('(');
    SetOperand(1, ParseExpression8(Operand));
    ErrorIfNotSkipToken(')');
  } else if (Found->Operands == opPrecisionScale && CheckToken('(')) {
    NextToken();
    SetOperand(1, ParseExpression8(Operand));
    // Argument 1 holds the precision and argument 2 the scale: DECIMAL(10, 2) sets both,
    // DECIMAL(10) leaves argument 2 as it was.
    if (SkipToken(',')) SetOperand(2, ParseExpression8(Operand));
    ErrorIfNotSkipToken(')');
  }
  return true;
}

}  // namespace cairn
