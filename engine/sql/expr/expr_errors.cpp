/*
 * Turns the parts of an expression error into one thrown exception. RaiseExprError builds an
 * ECairnExprError, whose constructor gets the base exception's text from FormatExprErrorText and
 * also keeps the raw parts, so a handler can read the code, names and position without parsing the
 * text.
 */
#include "engine/sql/expr/expr_errors.h"

namespace cairn {

std::string FormatExprErrorText(uint16_t ErrorCode, std::string_view TableName,
                                std::string_view ErrorMessage, int32_t Line, int32_t Column) {
  const std::string Position =
      " at line " + std::to_string(uint32_t(Line)) + ", column " + std::to_string(uint32_t(Column));
  switch (ErrorCode) {
    case FilterErrorCode:
      return "Filter error for the table '" + std::string(TableName) + "' - " +
             std::string(ErrorMessage) + Position;
    case SQLParseErrorCode:
      return "SQL parsing error - " + std::string(ErrorMessage) + Position;
    // Any other code, such as MalformedMessageErrorCode, gets the bare message; table, line and
    // column are then found only in the exception's fields.
    default:
      return std::string(ErrorMessage);
  }
}

ECairnExprError::ECairnExprError(uint16_t ErrorCode, std::string_view DatabaseName,
                                 std::string_view TableName, std::string_view ErrorMessage,
                                 int32_t Line, int32_t Column)
    : Exception(FormatExprErrorText(ErrorCode, TableName, ErrorMessage, Line, Column)),
      FErrorCode(ErrorCode),
      FErrorDatabaseName(DatabaseName),
      FErrorTableName(TableName),
      FErrorMessage(ErrorMessage),
      FErrorLine(Line),
      FErrorColumn(Column) {}

void RaiseExprError(uint16_t ErrorCode, std::string_view DatabaseName, std::string_view TableName,
                    std::string_view ErrorMessage, int32_t Line, int32_t Column) {
  throw ECairnExprError(ErrorCode, DatabaseName, TableName, ErrorMessage, Line, Column);
}

}  // namespace cairn
