#include "engine/support/import_parser.h"

#include <utility>

#include "engine/support/utils.h"

namespace cairn {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// Each doubled Quote made one.
std::string CollapseDoubled(std::string_view Text, char Quote) {
  // Most values hold no quote at all: one search instead of a copy a character at a time.
  if (Text.find(Quote) == std::string_view::npos) return std::string(Text);
  std::string result;
  result.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    result += Text[i];
    if (Text[i] == Quote && i + 1 < Text.size() && Text[i + 1] == Quote) ++i;
  }
  return result;
}

}  // namespace

TCairnImportParser::TCairnImportParser(TCairnBaseObject* Owner, TCairnImportErrorRoutine RaiseError)
    : FOwner(Owner), FRaiseError(std::move(RaiseError)) {}

void TCairnImportParser::SetExpression(std::string_view ExpressionBuffer, int32_t FirstLine) {
  // The block ends at its terminator.
  const std::size_t end = ExpressionBuffer.find('\0');
  FExpression = end == std::string_view::npos ? ExpressionBuffer : ExpressionBuffer.substr(0, end);
  FPtr = 0;
  FTokenPtr = 0;
  FStringPtr = 0;
  FToken = itEndOfText;
  FCurLine = FirstLine;
  FLinePtr = 0;
  FPendingLines = 0;
}

void TCairnImportParser::IncLine() {
  ++FCurLine;
  FLinePtr = FPtr;
}

void TCairnImportParser::SkipBlanks() {
  // A blank chosen as the delimiter is a delimiter, not a blank.
  if (FFieldDelimiter == ' ') return;
  while (At(FPtr) == ' ') ++FPtr;
}

bool TCairnImportParser::CutOff() {
  if (!FOpenEnded || FPtr < FExpression.size()) return false;
  // Only the end of the text may end a value: the owner reads on.
  FPtr = FTokenPtr;
  FPendingLines = 0;
  FToken = itEndOfText;
  FTruncated = true;
  return true;
}

void TCairnImportParser::ReadQuoted(char Quote, uint8_t Kind) {
  ++FPtr;
  for (;;) {
    const char c = At(FPtr);
    if (c == '\0') {
      if (CutOff()) return;
      // Named where the value starts, as far as its first line goes.
      FPendingLines = 0;
      const std::size_t LineEnd = FExpression.find_first_of("\r\n", FTokenPtr);
      if (LineEnd != std::string_view::npos) FPtr = LineEnd;
      ExpectedTokenError(Quote);
    }
    if (c == Quote) {
      if (At(FPtr + 1) == Quote) {
        FPtr += 2;
        continue;
      }
      ++FPtr;
      FStringPtr = FPtr;
      FToken = Kind;
      return;
    }
    ++FPtr;
    // A line end inside the value: CR LF, LF alone or CR alone count one line each, from the
    // next token on (this one keeps the line and column it starts at).
    if (c == LF || (c == CR && At(FPtr) != LF)) {
      ++FPendingLines;
      FPendingLinePtr = FPtr;
    }
  }
}

uint8_t TCairnImportParser::NextToken() {
  FTruncated = false;
  if (FPendingLines > 0) {
    FCurLine += FPendingLines;
    FLinePtr = FPendingLinePtr;
    FPendingLines = 0;
  }
  SkipBlanks();
  FTokenPtr = FPtr;
  const char c = At(FPtr);
  if (c == '\'') {
    ReadQuoted('\'', itSingleQuoted);
  } else if (c == '"') {
    ReadQuoted('"', itDoubleQuoted);
  } else if (c == '\0') {
    // The end stays where it is: every further call answers it again.
    FToken = itEndOfText;
  } else if (c == CR || c == LF || c == FFieldDelimiter) {
    ++FPtr;
    FToken = static_cast<uint8_t>(c);
  } else {
    while (true) {
      const char n = At(FPtr);
      if (n == '\0' || n == CR || n == LF || n == FFieldDelimiter) break;
      ++FPtr;
    }
    FToken = itValue;
    CutOff();
  }
  return FToken;
}

std::string TCairnImportParser::TokenLiteralString() const {
  if (FTokenPtr >= FExpression.size()) return {};
  return std::string(FExpression.substr(FTokenPtr, FPtr - FTokenPtr));
}

std::string TCairnImportParser::TokenAsString() const {
  if (FToken == itSingleQuoted || FToken == itDoubleQuoted) {
    const char quote = FToken == itSingleQuoted ? '\'' : '"';
    // Between the opening quote and the closing one just before FStringPtr.
    return CollapseDoubled(FExpression.substr(FTokenPtr + 1, FStringPtr - FTokenPtr - 2), quote);
  }
  return CollapseDoubled(CollapseDoubled(TokenLiteralString(), '"'), '\'');
}

bool TCairnImportParser::CheckTokenSymbol(std::string_view Value) const {
  return FToken == itValue && CompareTextNoCase(TokenLiteralString(), Value) == 0;
}

bool TCairnImportParser::CheckTokenString(std::string_view Value) const {
  return (FToken == itSingleQuoted || FToken == itDoubleQuoted) &&
         CompareTextNoCase(TokenAsString(), Value) == 0;
}

void TCairnImportParser::Raise(std::string_view Message) {
  TCairnErrorContext context;
  context.DatabaseName = FErrorDBName;
  context.TableName = FErrorTableName;
  context.Message = std::string(Message);
  context.Line = FCurLine;
  context.Column = CurColumn();
  if (FRaiseError) FRaiseError(FErrorCode, context);
  // No routine, or one that came back: the plain message.
  TCairnLastError last;
  last.ErrorNumber = FErrorCode;
  last.Context = context;
  RaiseEngineError(FErrorCode, last, Message);
}

void TCairnImportParser::ExpectedTokenError(char Expected) {
  const std::string expected(1, Expected);
  const char first = At(FTokenPtr);
  if (first == '\0' || first == CR || first == LF)
    Raise("Missing " + expected + " in " + FErrorContext);
  Raise("Expected " + expected + " but instead found " + TokenLiteralString() + " in " +
        FErrorContext);
}

void TCairnImportParser::ExpectedExpressionError(std::string_view ExpectedExpression) {
  if (At(FTokenPtr) == '\0')
    Raise("Missing " + std::string(ExpectedExpression) + " in " + FErrorContext);
  Raise("Expected " + std::string(ExpectedExpression) + " but instead found " +
        TokenLiteralString() + " in " + FErrorContext);
}

void TCairnImportParser::InvalidExpressionError() {
  Raise("Invalid expression " + TokenLiteralString() + " found in " + FErrorContext);
}

void TCairnImportParser::InvalidError(std::string_view InvalidMessage) {
  Raise(std::string(InvalidMessage) + " in " + FErrorContext);
}

}  // namespace cairn
