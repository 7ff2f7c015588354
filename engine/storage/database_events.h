#pragma once
// What a database knows of the cursors and SQL statements opened on it, and the events of long
// operations that reach them. The cursor and statement layers, above storage, implement the two
// interfaces; whoever creates a cursor or a statement owns it, and the database only lists it
// while it lives (so that a reset reaches it and a server callback finds it by its remote id).

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace cairn {

class TCairnCursor;

using TCairnProgressEvent = std::function<void(uint16_t PercentDone)>;
using TCairnSteppedProgressEvent = std::function<void(std::string_view Step, uint16_t PercentDone)>;
using TCairnLogEvent = std::function<void(std::string_view LogMessage)>;
// Why a table operation could not carry a value or a record over (the Cause of a data loss).
enum TDataLossCause : uint8_t {
  dlUnknown = 0,
  dlKeyViolation = 1,
  dlValidityCheckFail = 2,
  dlFieldDeletion = 3,
  dlFieldConversion = 4
};
// ContextInfo names the index, the field or nothing by the cause; Continue false stops the
// operation, StopAsking true asks no more (the last Continue stands).
using TCairnDataLostEvent = std::function<void(uint8_t Cause, std::string_view ContextInfo,
                                               bool& Continue, bool& StopAsking)>;
// A statement's progress with the chance to stop it.
using TCairnAbortProgressEvent = std::function<void(uint16_t PercentDone, bool& Abort)>;
// A callback filter: true when the record passes.
using TCairnFilterEvent =
    std::function<bool(TCairnCursor& Cursor, int32_t RecordSize,
                       std::span<const uint8_t> RecordBuffer, int32_t RecordNum)>;

// The handlers a session hands to every cursor and statement of its databases (a server session
// routes them to its client). Cursors take all but AbortProgress, statements all but Filter.
struct TCairnDatabaseEventHandlers {
  TCairnSteppedProgressEvent SteppedProgress;
  TCairnLogEvent Log;
  TCairnProgressEvent Progress;
  TCairnDataLostEvent DataLost;
  TCairnAbortProgressEvent AbortProgress;
  TCairnFilterEvent Filter;
};

class TCairnDatabaseCursor {
 public:
  // The server's number of the cursor; 0 for a local cursor.
  virtual int32_t RemoteID() const = 0;
  // Closes the cursor and lets the server's cursor go.
  virtual void Reset() = 0;
  virtual void SetCursorEventHandlers(const TCairnDatabaseEventHandlers& Handlers) = 0;

 protected:
  ~TCairnDatabaseCursor() = default;
};

class TCairnDatabaseStatement {
 public:
  virtual void Reset() = 0;
  virtual void SetStatementEventHandlers(const TCairnDatabaseEventHandlers& Handlers) = 0;

 protected:
  ~TCairnDatabaseStatement() = default;
};

}  // namespace cairn
