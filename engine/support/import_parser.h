#pragma once
// The tokenizer of delimited text files: it cuts one block of text into values, field
// delimiters and line ends for the table import, keeping the line and column of each token. It
// knows nothing of fields or records; the import gives every value its meaning.
//
// A value is quoted ('...' or "...", a doubled quote of that kind standing for one, line ends
// inside it belonging to it) or unquoted (up to the next delimiter, CR, LF or the end of the
// block; blanks inside and at its end belong to it). Blanks (character 32 only) before a token
// are skipped. CR LF is two tokens.
//
// A block that does not end the text (SetOpenEnded) may cut a value off: a value that runs to
// the block's end is not taken; NextToken answers the end of the block instead, and Truncated
// says why, so that the owner reads on and tokenizes the record again with more text.
//
// The block belongs to the caller and must outlive the tokenizing; the tokenizer keeps positions
// into it. The block ends at its first zero byte or at the end of the view.
//
// Errors: every raiser builds the message below and hands it, with the tokenizer's error code,
// table and database names and the current line and column, to the error routine the owner
// gave (the engine manager's, which wraps it in the code's own message). Without one an
// ECairnEngineError carrying the plain message is thrown.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/support/base_object.h"
#include "engine/support/engine_exception.h"

namespace cairn {

// Token codes of NextToken; a field delimiter is returned as its own character code.
enum : uint8_t {
  itEndOfText = 0,
  itValue = 1,
  itSingleQuoted = 3,
  itDoubleQuoted = 4,
  itLF = 10,
  itCR = 13,
};

// Raises the error; it must not return.
using TCairnImportErrorRoutine =
    std::function<void(uint16_t ErrorCode, const TCairnErrorContext& Context)>;

class TCairnImportParser : public TCairnBaseObject {
 public:
  explicit TCairnImportParser(TCairnBaseObject* Owner, TCairnImportErrorRoutine RaiseError = {});

  // ---- properties ----
  TCairnBaseObject* Owner() const { return FOwner; }
  char FieldDelimiter() const { return FFieldDelimiter; }
  void SetFieldDelimiter(char Value) { FFieldDelimiter = Value; }
  uint16_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(uint16_t Value) { FErrorCode = Value; }
  const std::string& ErrorDBName() const { return FErrorDBName; }
  void SetErrorDBName(std::string_view Value) { FErrorDBName = Value; }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(std::string_view Value) { FErrorTableName = Value; }
  // The words after " in " in every message.
  const std::string& ErrorContext() const { return FErrorContext; }
  void SetErrorContext(std::string_view Value) { FErrorContext = Value; }
  int32_t CurLine() const { return FCurLine; }
  // Token start - line start + 1.
  int32_t CurColumn() const { return static_cast<int32_t>(FTokenPtr - FLinePtr) + 1; }
  uint8_t Token() const { return FToken; }
  // Offsets into the block: the current token's start and the scan position after it.
  std::size_t TokenPtr() const { return FTokenPtr; }
  std::size_t ScanPtr() const { return FPtr; }
  // The block's length up to its terminator.
  std::size_t TextSize() const { return FExpression.size(); }
  // More text follows the block (see above); false by default.
  void SetOpenEnded(bool Value) { FOpenEnded = Value; }
  // The end of the block was answered because it cut a value off.
  bool Truncated() const { return FTruncated; }

  // ---- tokenizing ----
  // Starts at the block's first character. FirstLine is the line number of that character (a
  // block that continues a file goes on counting where the last one stopped).
  void SetExpression(std::string_view ExpressionBuffer, int32_t FirstLine = 1);
  // The caller has consumed a line end: the line number grows and the scan position starts the
  // new line.
  void IncLine();
  void SkipBlanks();
  uint8_t NextToken();
  // The raw text of the current token.
  std::string TokenLiteralString() const;
  // Its value: a quoted value between its quotes with each doubled quote of its kind made one;
  // any other token's raw text with doubled " and doubled ' made one.
  std::string TokenAsString() const;
  bool CheckToken(uint8_t Value) const { return FToken == Value; }
  // An unquoted value equal to Value without regard to case.
  bool CheckTokenSymbol(std::string_view Value) const;
  // A quoted value (either kind) whose value equals Value without regard to case.
  bool CheckTokenString(std::string_view Value) const;

  // ---- errors (never return) ----
  // "Missing c in <context>" when the token is the end of the block, a CR or an LF; otherwise
  // "Expected c but instead found <token> in <context>".
  [[noreturn]] void ExpectedTokenError(char Expected);
  // The same with a description of what was expected.
  [[noreturn]] void ExpectedExpressionError(std::string_view ExpectedExpression);
  // "Invalid expression <token> found in <context>".
  [[noreturn]] void InvalidExpressionError();
  // "<message> in <context>".
  [[noreturn]] void InvalidError(std::string_view InvalidMessage);

 private:
  char At(std::size_t Position) const {
    return Position < FExpression.size() ? FExpression[Position] : '\0';
  }
  void ReadQuoted(char Quote, uint8_t Kind);
  // In an open-ended block, a value that ran to the block's end becomes the end of the block.
  bool CutOff();
  [[noreturn]] void Raise(std::string_view Message);

  TCairnBaseObject* FOwner;
  TCairnImportErrorRoutine FRaiseError;
  char FFieldDelimiter = ',';
  uint16_t FErrorCode = 0;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext;
  std::string_view FExpression;
  std::size_t FPtr = 0;
  std::size_t FTokenPtr = 0;
  uint8_t FToken = itEndOfText;
  // Just after the closing quote of the current quoted value.
  std::size_t FStringPtr = 0;
  bool FOpenEnded = false;
  bool FTruncated = false;
  // Line ends inside the current quoted value, counted once the next token starts, and where
  // the line after the last one starts.
  int32_t FPendingLines = 0;
  std::size_t FPendingLinePtr = 0;
  int32_t FCurLine = 0;
  std::size_t FLinePtr = 0;
};

}  // namespace cairn
