#pragma once
// The engine's one exception type. Every failure of the engine's own (a storage error, a lock
// not obtained, a key violation, a failed remote call) reaches callers as ECairnEngineError with
// its numeric code and the context the engine recorded. Callers tell failures apart by the code;
// the message is for people.
//
// The exception is built from the engine manager's last-error record, which the manager fills
// under its error section just before it raises; this header only knows the record, not the
// manager, so the support layer stays below storage.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "engine/support/platform_exceptions.h"

namespace cairn {

// The context of an error as the raising code passes it: empty texts and zeros where it has none.
// Members are in declaration order so callers can write
//   RaiseError(9729, {.TableName = "Clients", .IndexName = "ByName"}).
// (The empty initialisers keep designated initialisers that name only some members quiet.)
struct TCairnErrorContext {
  std::string RemoteName{};  // the server the error concerns, or the server's own name
  std::string UserName{};
  std::string DatabaseName{};
  std::string TableName{};
  std::string FieldName{};
  std::string IndexName{};
  std::string Message{};  // a nested message: a parser's, a filter's, a trigger's
  std::string ProcedureName{};
  std::string EventName{};  // a scheduled event
  int32_t Line = 0;
  int32_t Column = 0;
  int32_t SessionID = 0;
};

// The engine manager's last-error record: the code, the operating-system and socket numbers that
// were pending when it was raised, and its context.
struct TCairnLastError {
  uint16_t ErrorNumber = 0;
  int32_t OSErrorNumber = 0;
  int32_t SocketErrorNumber = 0;
  TCairnErrorContext Context;
};

// The text after the prefix "Cairn Engine Error # <code> " is at most this long.
inline constexpr std::size_t MaxEngineErrorTextLength = 254;

class ECairnEngineError : public EDatabaseError {
 public:
  // ErrorText is the code's message as the engine manager filled it from the record; it is cut
  // to MaxEngineErrorTextLength. All values are copied: the exception stays valid whatever
  // errors come after it.
  ECairnEngineError(uint16_t AErrorCode, const TCairnLastError& LastError,
                    std::string_view ErrorText);

  uint16_t ErrorCode() const { return FErrorCode; }
  int32_t OSErrorCode() const { return FOSErrorCode; }
  int32_t SocketErrorCode() const { return FSocketErrorCode; }
  const std::string& ErrorRemoteName() const { return FErrorRemoteName; }
  const std::string& ErrorUserName() const { return FErrorUserName; }
  const std::string& ErrorDatabaseName() const { return FErrorDatabaseName; }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  const std::string& ErrorFieldName() const { return FErrorFieldName; }
  const std::string& ErrorIndexName() const { return FErrorIndexName; }
  const std::string& ErrorMessage() const { return FErrorMessage; }
  const std::string& ErrorProcedureName() const { return FErrorProcedureName; }
  const std::string& ErrorEventName() const { return FErrorEventName; }
  int32_t ErrorLine() const { return FErrorLine; }
  int32_t ErrorColumn() const { return FErrorColumn; }

 private:
  uint16_t FErrorCode;
  int32_t FOSErrorCode;
  int32_t FSocketErrorCode;
  std::string FErrorRemoteName;
  std::string FErrorUserName;
  std::string FErrorDatabaseName;
  std::string FErrorTableName;
  std::string FErrorFieldName;
  std::string FErrorIndexName;
  std::string FErrorMessage;
  std::string FErrorProcedureName;
  std::string FErrorEventName;
  int32_t FErrorLine;
  int32_t FErrorColumn;
};

// "Cairn Engine Error # <code> <text>", the text cut to MaxEngineErrorTextLength.
std::string EngineErrorMessage(uint16_t ErrorCode, std::string_view ErrorText);

// The engine manager's way of raising: builds the exception from the record and throws it.
[[noreturn]] void RaiseEngineError(uint16_t ErrorCode, const TCairnLastError& LastError,
                                   std::string_view ErrorText);

}  // namespace cairn
