#pragma once
// The one place through which the expression front end raises its errors. Syntax and type errors
// carry the caller's code (10051 filters, 11949 SQL statements), the database and table names, the
// message and the line and column of the offending text.
//
// Until the engine manager's error routine is available these errors are raised as
// ECairnExprError; switching to the engine's own error touches only expr_errors.cpp.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/access/support/platform_exceptions.h"

namespace cairn {

// Error codes the front end uses.
inline constexpr uint16_t FilterErrorCode = 10051;
inline constexpr uint16_t SQLParseErrorCode = 11949;
// A packed tree that breaks its own layout is a malformed message, as for remote replies.
inline constexpr uint16_t MalformedMessageErrorCode = 15002;

class ECairnExprError : public Exception {
 public:
  ECairnExprError(uint16_t ErrorCode, std::string_view DatabaseName, std::string_view TableName,
                  std::string_view ErrorMessage, int32_t Line, int32_t Column);
  uint16_t ErrorCode() const { return FErrorCode; }
  const std::string& ErrorDatabaseName() const { return FErrorDatabaseName; }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  const std::string& ErrorMessage() const { return FErrorMessage; }
  int32_t ErrorLine() const { return FErrorLine; }
  int32_t ErrorColumn() const { return FErrorColumn; }

 private:
  uint16_t FErrorCode;
  std::string FErrorDatabaseName;
  std::string FErrorTableName;
  std::string FErrorMessage;
  int32_t FErrorLine;
  int32_t FErrorColumn;
};

// The full text of an error as the engine's message table words it for the front end's codes.
std::string FormatExprErrorText(uint16_t ErrorCode, std::string_view TableName,
                                std::string_view ErrorMessage, int32_t Line, int32_t Column);

[[noreturn]] void RaiseExprError(uint16_t ErrorCode, std::string_view DatabaseName,
                                 std::string_view TableName, std::string_view ErrorMessage,
                                 int32_t Line, int32_t Column);

}  // namespace cairn
