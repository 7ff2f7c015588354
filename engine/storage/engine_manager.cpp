/*
 * Turns failures into engine errors and decides which manager the process uses. A failed system or
 * socket call leaves its number in a per-thread slot; the next RaiseError on that thread moves it,
 * with the caller's context, into the one record shared by all threads, builds the message from
 * that record and throws. The getters copy from the record under the same lock. The rest forwards
 * to free functions of the namespace, or hands out the installed manager, with a built-in one as
 * fallback.
 */
#include "engine/storage/engine_manager.h"

#include <cerrno>

#include "engine/storage/errors.h"
#include "engine/storage/server_admin.h"
#include "engine/storage/locales.h"
#include "engine/storage/memory_file.h"
#include "engine/storage/physical_file.h"
#include "engine/storage/session_manager.h"

namespace cairn {

namespace {

// Pending numbers belong to the thread whose failed call set them, so that an error raised on
// one thread never reports another thread's operating-system or socket failure. There is one
// manager per process, so one slot per thread serves it.
thread_local int32_t PendingOSErrorNumber = 0;
thread_local int32_t PendingSocketErrorNumber = 0;

// Null stands for the built-in manager. Atomic, so that GetEngineManager can read it from any
// thread without a lock.
std::atomic<TCairnEngineManager*> InstalledManager{nullptr};

}  // namespace

// The server administration gets a reference to a manager still being built: members declared
// after FServerAdmin, such as the file and session lists, do not exist yet, so its constructor
// must not use them.
TCairnEngineManager::TCairnEngineManager()
    : FServerAdmin(std::make_unique<TCairnServerAdmin>(*this)) {}

// The explicit FreeServer is needed because members die in reverse order of declaration: the
// session and file lists would otherwise go before FServerAdmin does.
TCairnEngineManager::~TCairnEngineManager() {
  // The server goes before the sessions and files it may use.
  FServerAdmin->FreeServer();
  // The slot is cleared only if it still names this manager, so one installed in the meantime
  // stays. Self is a copy because a failed exchange overwrites it with the value found.
  TCairnEngineManager* Self = this;
  InstalledManager.compare_exchange_strong(Self, nullptr);
}

// ---- Errors

void TCairnEngineManager::RaiseError(
    uint16_t ErrorCode, std::string_view ErrorRemoteName, std::string_view ErrorUserName,
    std::string_view ErrorDatabaseName, std::string_view ErrorTableName,
    std::string_view ErrorFieldName, std::string_view ErrorIndexName, std::string_view ErrorMessage,
    std::string_view ErrorProcedureName, std::string_view ErrorScheduledEventName,
    int32_t ErrorLine, int32_t ErrorColumn, int32_t ErrorSessionID) {
  // The order must match the context's fields: nine strings stand in a row, so two swapped ones
  // would still compile and report the wrong names.
  RaiseError(ErrorCode,
             TCairnErrorContext{std::string(ErrorRemoteName), std::string(ErrorUserName),
                                std::string(ErrorDatabaseName), std::string(ErrorTableName),
                                std::string(ErrorFieldName), std::string(ErrorIndexName),
                                std::string(ErrorMessage), std::string(ErrorProcedureName),
                                std::string(ErrorScheduledEventName), ErrorLine, ErrorColumn,
                                ErrorSessionID});
}

void TCairnEngineManager::RaiseError(uint16_t ErrorCode, const TCairnErrorContext& Context) {
  // Held until the exception has copied the record, so that the context of one error never
  // mixes with another thread's; released as the exception leaves.
  std::lock_guard<std::recursive_mutex> Guard(FErrorSection);
  FLastError = TCairnLastError{};
  FLastError.ErrorNumber = ErrorCode;
  FLastError.OSErrorNumber = PendingOSErrorNumber;
  FLastError.SocketErrorNumber = PendingSocketErrorNumber;
  FLastError.Context = Context;
  // Cleared once recorded, so that the thread's next error does not report them again: after
  // OSError(5), the first RaiseError records 5 and a second one 0.
  PendingOSErrorNumber = 0;
  PendingSocketErrorNumber = 0;
  // The message is formatted from FLastError, so the record must be complete by here.
  // GetErrorString takes FErrorSection again, which works only because the mutex is recursive.
  RaiseEngineError(ErrorCode, FLastError, GetErrorString(ErrorCode));
}

std::string TCairnEngineManager::GetErrorString(uint16_t ErrorCode) const {
  std::lock_guard<std::recursive_mutex> Guard(FErrorSection);
  return FormatErrorText(ErrorCode, FLastError);
}

uint16_t TCairnEngineManager::OSError() {
  // errno is read before anything else runs, as a further library call could change it.
  return OSError(errno);
}

uint16_t TCairnEngineManager::OSError(int32_t OSErrorNumber) {
  PendingOSErrorNumber = OSErrorNumber;
  return OSErrorToEngineError(OSErrorNumber);
}

void TCairnEngineManager::SetSocketErrorNumber(int32_t ErrorCode) {
  PendingSocketErrorNumber = ErrorCode;
}

int32_t TCairnEngineManager::OSErrorNumber() const {
  return PendingOSErrorNumber;
}

int32_t TCairnEngineManager::SocketErrorNumber() const {
  return PendingSocketErrorNumber;
}

// The pointer form of dynamic_cast gives null for a foreign exception instead of throwing, and
// also matches classes derived from ECairnEngineError.
uint16_t TCairnEngineManager::ConvertExceptionToCode(const std::exception& E) {
  if (const auto* Engine = dynamic_cast<const ECairnEngineError*>(&E)) return Engine->ErrorCode();
  return CAIRN_OSUNKNOWN;
}

// The cairn:: prefix here and in the wrappers below is essential: the bare name would find the
// member itself and recurse without end.
std::string TCairnEngineManager::TranslateErrorConstant(uint16_t Value) const {
  return cairn::TranslateErrorConstant(Value);
}

std::string TCairnEngineManager::TranslateRequestConstant(uint16_t Value) const {
  return cairn::TranslateRequestConstant(Value);
}

bool TCairnEngineManager::ValidVersion(uint8_t VersionByte) const {
  return cairn::ValidVersion(VersionByte);
}

std::string TCairnEngineManager::VersionToStr(uint8_t VersionByte) const {
  return cairn::VersionToStr(VersionByte);
}

TCairnLastError TCairnEngineManager::LastError() const {
  std::lock_guard<std::recursive_mutex> Guard(FErrorSection);
  return FLastError;
}

// Returns by value, so that the copy is made while the lock is held. Two getters called in turn
// may describe different errors; LastError avoids that.
#define CAIRN_LAST_ERROR_GETTER(Type, Name, Member)             \
  Type TCairnEngineManager::Name() const {                      \
    std::lock_guard<std::recursive_mutex> Guard(FErrorSection); \
    return FLastError.Member;                                   \
  }

CAIRN_LAST_ERROR_GETTER(uint16_t, LastErrorNumber, ErrorNumber)
CAIRN_LAST_ERROR_GETTER(int32_t, LastOSErrorNumber, OSErrorNumber)
CAIRN_LAST_ERROR_GETTER(int32_t, LastSocketErrorNumber, SocketErrorNumber)
CAIRN_LAST_ERROR_GETTER(std::string, LastErrorRemoteName, Context.RemoteName)
CAIRN_LAST_ERROR_GETTER(std::string, LastErrorUserName, Context.UserName)
CAIRN_LAST_ERROR_GETTER(std::string, LastErrorDatabaseName, Context.DatabaseName)
CAIRN_LAST_ERROR_GETTER(std::string, LastErrorTableName, Context.TableName)
CAIRN_LAST_ERROR_GETTER(std::string, LastErrorFieldName, Context.FieldName)
CAIRN_LAST_ERROR_GETTER(std::string, LastErrorIndexName, Context.IndexName)
CAIRN_LAST_ERROR_GETTER(std::string, LastErrorMessage, Context.Message)
CAIRN_LAST_ERROR_GETTER(std::string, LastErrorProcedureName, Context.ProcedureName)
CAIRN_LAST_ERROR_GETTER(std::string, LastErrorEventName, Context.EventName)
CAIRN_LAST_ERROR_GETTER(int32_t, LastErrorLine, Context.Line)
CAIRN_LAST_ERROR_GETTER(int32_t, LastErrorColumn, Context.Column)
CAIRN_LAST_ERROR_GETTER(int32_t, LastErrorSessionID, Context.SessionID)

#undef CAIRN_LAST_ERROR_GETTER

// ---- Format settings

const TFormatSettings& TCairnEngineManager::FormatSettings() const {
  return cairn::FormatSettings();
}

void TCairnEngineManager::SetFormatSettings(const TFormatSettings& Settings) {
  std::lock_guard<std::recursive_mutex> Guard(FLocaleSection);
  cairn::SetFormatSettings(Settings);
}

// ---- The process-wide manager

TCairnEngineManager& GetEngineManager() {
  if (TCairnEngineManager* Installed = InstalledManager.load()) return *Installed;
  // Made on first use, so no start-up order is needed; kept until the process ends.
  static TCairnEngineManager* const BuiltIn = new TCairnEngineManager();
  return *BuiltIn;
}

// Only the pointer changes: references already obtained still lead to the former manager, and its
// last error is not carried over.
void SetEngineManager(TCairnEngineManager* Manager) {
  InstalledManager.store(Manager);
}

}  // namespace cairn
