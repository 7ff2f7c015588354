/*
 * Builds and throws ECairnEngineError: the code and text become the base class's message, while
 * the last-error record is spread over the exception's own fields.
 */
#include "engine/support/engine_exception.h"

namespace cairn {

std::string EngineErrorMessage(uint16_t ErrorCode, std::string_view ErrorText) {
  std::string Message = "Cairn Engine Error # ";
  Message += std::to_string(ErrorCode);
  Message += ' ';
  // The limit applies to the text alone, not the prefix. Shorter text passes whole, and empty text
  // leaves the message ending in a space.
  Message += ErrorText.substr(0, MaxEngineErrorTextLength);
  return Message;
}

// The code is taken from the argument; LastError.ErrorNumber is not consulted, so the caller must
// keep the two in step.
ECairnEngineError::ECairnEngineError(uint16_t AErrorCode, const TCairnLastError& LastError,
                                     std::string_view ErrorText)
    : EDatabaseError(EngineErrorMessage(AErrorCode, ErrorText)),
      FErrorCode(AErrorCode),
      FOSErrorCode(LastError.OSErrorNumber),
      FSocketErrorCode(LastError.SocketErrorNumber),
      FErrorRemoteName(LastError.Context.RemoteName),
      FErrorUserName(LastError.Context.UserName),
      FErrorDatabaseName(LastError.Context.DatabaseName),
      FErrorTableName(LastError.Context.TableName),
      FErrorFieldName(LastError.Context.FieldName),
      FErrorIndexName(LastError.Context.IndexName),
      FErrorMessage(LastError.Context.Message),
      FErrorProcedureName(LastError.Context.ProcedureName),
      FErrorEventName(LastError.Context.EventName),
      FErrorLine(LastError.Context.Line),
      FErrorColumn(LastError.Context.Column) {}

void RaiseEngineError(uint16_t ErrorCode, const TCairnLastError& LastError,
                      std::string_view ErrorText) {
  throw ECairnEngineError(ErrorCode, LastError, ErrorText);
}

}  // namespace cairn
