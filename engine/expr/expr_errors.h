#pragma once
// The one place through which the expression front end raises its errors. Syntax and type errors
// carry the caller's code (10051 filters, 11949 SQL statements), the database and table names, the
// message and the line and column of the offending text; they are raised through the engine
// manager as ECairnEngineError, whose message table wraps the text.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/support/engine_exception.h"

namespace cairn {

// Error codes the front end uses.
inline constexpr uint16_t FilterErrorCode = 10051;
inline constexpr uint16_t SQLParseErrorCode = 11949;
// A packed tree that breaks its own layout is a malformed message, as for remote replies.
inline constexpr uint16_t MalformedMessageErrorCode = 15002;

// The exception the front end's errors arrive as.
using ECairnExprError = ECairnEngineError;

[[noreturn]] void RaiseExprError(uint16_t ErrorCode, std::string_view DatabaseName,
                                 std::string_view TableName, std::string_view ErrorMessage,
                                 int32_t Line, int32_t Column);

}  // namespace cairn
