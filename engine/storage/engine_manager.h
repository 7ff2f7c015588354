#pragma once
// The engine's one process-wide object. Every part of the engine reaches it through
// GetEngineManager. It holds the engine-wide state: for now the error state (the last error raised,
// the pending operating-system and socket error numbers) with the raising routine, and access to
// the engine-owned format settings. Files, sessions, locales and the other settings join it here.

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/access/support/engine_exception.h"
#include "engine/access/support/format_settings.h"

namespace cairn {

class TCairnEngineManager {
 public:
  TCairnEngineManager();
  ~TCairnEngineManager();
  TCairnEngineManager(const TCairnEngineManager&) = delete;
  TCairnEngineManager& operator=(const TCairnEngineManager&) = delete;

  // ---- Errors

  // Records the error with the given context and the calling thread's pending operating-system
  // and socket numbers (which it clears), then raises ECairnEngineError. Never returns.
  [[noreturn]] void RaiseError(uint16_t ErrorCode, std::string_view ErrorRemoteName,
                               std::string_view ErrorUserName, std::string_view ErrorDatabaseName,
                               std::string_view ErrorTableName, std::string_view ErrorFieldName,
                               std::string_view ErrorIndexName, std::string_view ErrorMessage,
                               std::string_view ErrorProcedureName,
                               std::string_view ErrorScheduledEventName, int32_t ErrorLine,
                               int32_t ErrorColumn, int32_t ErrorSessionID);
  [[noreturn]] void RaiseError(uint16_t ErrorCode, const TCairnErrorContext& Context = {});

  // The code's message filled from the last-error record: at most 254 characters.
  std::string GetErrorString(uint16_t ErrorCode) const;

  // Records the calling thread's last operating-system error (errno) as its pending number and
  // returns the engine code it maps to. File objects call it right after a failed call and return
  // the code negated.
  uint16_t OSError();
  // The same for a number the caller already holds.
  uint16_t OSError(int32_t OSErrorNumber);
  // Records the pending socket error number, reported with the calling thread's next error.
  void SetSocketErrorNumber(int32_t ErrorCode);
  // The calling thread's pending numbers (0 when none).
  int32_t OSErrorNumber() const;
  int32_t SocketErrorNumber() const;

  // The code of an engine error; 11047 for any other exception.
  static uint16_t ConvertExceptionToCode(const std::exception& E);

  std::string TranslateErrorConstant(uint16_t Value) const;
  std::string TranslateRequestConstant(uint16_t Value) const;
  bool ValidVersion(uint8_t VersionByte) const;
  std::string VersionToStr(uint8_t VersionByte) const;

  // The last error raised by any thread. Each read is consistent in itself; LastError gives the
  // whole record at once.
  TCairnLastError LastError() const;
  uint16_t LastErrorNumber() const;
  int32_t LastOSErrorNumber() const;
  int32_t LastSocketErrorNumber() const;
  std::string LastErrorRemoteName() const;
  std::string LastErrorUserName() const;
  std::string LastErrorDatabaseName() const;
  std::string LastErrorTableName() const;
  std::string LastErrorFieldName() const;
  std::string LastErrorIndexName() const;
  std::string LastErrorMessage() const;
  std::string LastErrorProcedureName() const;
  std::string LastErrorEventName() const;
  int32_t LastErrorLine() const;
  int32_t LastErrorColumn() const;
  int32_t LastErrorSessionID() const;

  // ---- Format settings

  // The engine-owned number and date formats (format_settings.h); the manager keeps no copy of
  // its own. Changes are made under LocaleSection.
  const TFormatSettings& FormatSettings() const;
  void SetFormatSettings(const TFormatSettings& Settings);
  // Serialises changes to, and multi-step use of, the process-wide formats. Re-entrant.
  std::recursive_mutex& LocaleSection() { return FLocaleSection; }

 private:
  std::recursive_mutex FLocaleSection;
  // Guards FLastError. Re-entrant: GetErrorString runs inside RaiseError.
  mutable std::recursive_mutex FErrorSection;
  TCairnLastError FLastError;
};

// The process-wide engine manager: the one installed by the engine instance, or else a built-in
// one made on first use. Never null.
TCairnEngineManager& GetEngineManager();
// Installs the manager the engine instance owns (nullptr returns to the built-in one). The caller
// keeps it alive while it is installed.
void SetEngineManager(TCairnEngineManager* Manager);

}  // namespace cairn
