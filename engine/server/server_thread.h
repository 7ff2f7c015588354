#pragma once
// The connection thread of the main listener: the handshake that makes a client session, the
// reconnection that re-attaches a dead one, login and logout, and the dispatch of every request
// code of the remote protocol to its handler under the session's lock.
//
// Every request but the handshake, ping, reconnect and logout needs the connection's session,
// locked for the whole request (a session busy for 2000 ms ends the connection); every request
// but login needs a logged-in session. During a callback wait only the passwords, the server's
// name, description and time, and during a filter callback the BLOB reads, are served.
//
// Thread contract: as TCairnBaseServerThread; the handlers run on the thread, under the lock of
// the session they serve.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/server/base_server_thread.h"
#include "engine/server/client_files.h"
#include "engine/storage/database_events.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_file.h"

namespace cairn {
class TCairnCursor;
class TCairnDatabaseManager;
class TCairnSessionManager;
class TCairnStatementManager;
}  // namespace cairn

namespace cairn::server {

class TCairnServerSession;

// The test of a callback filter of the session: each record goes to the client through the
// connection that serves the session at that moment.
TCairnFilterEvent ClientFilterEvent(TCairnServerSession& Session);

// The client's engine major version the server serves.
// Client versions (times 10,000) from which requests carry more.
inline constexpr int64_t KeepTablesOpenVersion = 41700;
inline constexpr int64_t TransactionTablesVersion = 40600;
inline constexpr int64_t FilterCallbackCursorVersion = 44000;
inline constexpr int64_t CacheErrorRetryingVersion = 41900;
inline constexpr int64_t TablePasswordItemVersion = 41600;
inline constexpr int64_t FilterExecutionTimeVersion = 40600;
inline constexpr int64_t FilterFlagsOnlyVersion = 41100;
// Clients up to this version number expression node kinds the old way.
inline constexpr int64_t OldExprTokenTypesVersion = 40500;

// The callback kinds the server sends besides those a cursor serves.
inline constexpr uint16_t CallbackPassword = 0;
inline constexpr uint16_t CallbackAbortProgress = 3;
inline constexpr uint16_t CallbackProcedureProgress = 7;

class TCairnServerThread : public TCairnBaseServerThread {
 public:
  using THandler = void (TCairnServerThread::*)(TCairnServerSession& Session);

  // One row of the request table: the code, the right the request needs on the database of the
  // object it names (none: no right is checked before the operation), and its handler.
  struct TRequestEntry {
    uint16_t Code;
    std::optional<TDatabaseRight> Right;
    THandler Handler;
  };

  using TCairnBaseServerThread::TCairnBaseServerThread;

  // The entry of a code; null for one the main listener does not serve.
  static const TRequestEntry* FindRequest(uint16_t Code);
  // The codes served during a callback wait of the type.
  static bool ServedDuringCallback(uint16_t Code, uint16_t CallbackType);

  // A filter callback for the record the engine examines (kind 1): true when the client lets
  // it pass; false without an answer.
  bool CallbackFilterRecord(TCairnServerSession& Session, TCairnCursor& Cursor,
                            std::span<const uint8_t> Record, int32_t RecordNumber);

 protected:
  // Also disconnects the session the connection served.
  void Reset() override;
  void HandleReceive(uint16_t ARequestCode, bool Callback, uint16_t CallbackType) override;

  // The right of the request being served, checked on the database it concerns (11288).
  void CheckRequestRight(TCairnServerSession& Session, const TCairnDatabaseManager& Database);

 private:
  // ---- Requests served without a session
  // How this listener's handshakes make and find their sessions.
  THandshakeRules HandshakeRules();
  void HandleLogout();

  // ---- Requests of a session
  void HandleSessionParams(TCairnServerSession& Session);
  void HandleDeleteMemoryTables(TCairnServerSession& Session);
  void HandleGetTableNames(TCairnServerSession& Session);
  void HandleOpenDatabase(TCairnServerSession& Session);
  void HandleCloseDatabase(TCairnServerSession& Session);
  void HandleAddPassword(TCairnServerSession& Session);
  void HandleDeletePassword(TCairnServerSession& Session);
  void HandleDeleteAllPasswords(TCairnServerSession& Session);
  void HandleStartTransaction(TCairnServerSession& Session);
  void HandleCommitTransaction(TCairnServerSession& Session);
  void HandleRollbackTransaction(TCairnServerSession& Session);
  void HandleModifyUserPassword(TCairnServerSession& Session);
  void HandleGetDatabaseNames(TCairnServerSession& Session);
  void HandleGetProcedureNames(TCairnServerSession& Session);
  void HandleGetDatabaseUser(TCairnServerSession& Session);
  void HandleGetServerName(TCairnServerSession& Session);
  void HandleGetServerDescription(TCairnServerSession& Session);
  void HandleGetDateTime(TCairnServerSession& Session);
  void HandleGetUTCDateTime(TCairnServerSession& Session);

  // ---- Cursor and record requests (server_cursor_requests.cpp)
  void HandleCreateCursor(TCairnServerSession& Session);
  void HandleOpenCursor(TCairnServerSession& Session);
  void HandleCloseCursor(TCairnServerSession& Session);
  void HandleFreeCursor(TCairnServerSession& Session);
  void HandleSetIndexName(TCairnServerSession& Session);
  void HandleSetToBegin(TCairnServerSession& Session);
  void HandleSetToEnd(TCairnServerSession& Session);
  void HandleSetToRecordNumber(TCairnServerSession& Session);
  void HandleSetToCursor(TCairnServerSession& Session);
  void HandleGetCurrentRecord(TCairnServerSession& Session);
  void HandleCloneCurrentRecord(TCairnServerSession& Session);
  void HandleGetNextRecord(TCairnServerSession& Session);
  void HandleGetPriorRecord(TCairnServerSession& Session);
  void HandleAppendRecord(TCairnServerSession& Session);
  void HandleModifyRecord(TCairnServerSession& Session);
  void HandleDeleteRecord(TCairnServerSession& Session);
  void HandleCancelRecord(TCairnServerSession& Session);
  void HandleFlushBuffers(TCairnServerSession& Session);
  void HandleFlushOSBuffers(TCairnServerSession& Session);
  void HandleRefresh(TCairnServerSession& Session);
  void HandleSetToBookmark(TCairnServerSession& Session);
  void HandleFind(TCairnServerSession& Session);
  void HandleLocate(TCairnServerSession& Session);
  void HandleSetRange(TCairnServerSession& Session);
  void HandleResetRange(TCairnServerSession& Session);
  void HandleLockTable(TCairnServerSession& Session);
  void HandleUnlockTable(TCairnServerSession& Session);
  void HandleUnlockRecord(TCairnServerSession& Session);
  void HandleLockSemaphore(TCairnServerSession& Session);
  void HandleUnlockSemaphore(TCairnServerSession& Session);
  void HandleTextIndexParams(TCairnServerSession& Session);

  // ---- Filter and BLOB requests (server_filter_blob_requests.cpp)
  void HandleAddExpressionFilter(TCairnServerSession& Session);
  void HandleAddCallbackFilter(TCairnServerSession& Session);
  void HandleDropFilter(TCairnServerSession& Session);
  void HandleActivateFilter(TCairnServerSession& Session);
  void HandleDeactivateFilter(TCairnServerSession& Session);
  void HandleOpenBlob(TCairnServerSession& Session);
  void HandleFreeBlob(TCairnServerSession& Session);
  void HandleFreeAllBlobs(TCairnServerSession& Session);
  void HandleGetBlob(TCairnServerSession& Session);
  void HandlePutBlob(TCairnServerSession& Session);
  void HandleTruncateBlob(TCairnServerSession& Session);
  void HandleGetBlobSize(TCairnServerSession& Session);

  // ---- Database and table requests (server_database_requests.cpp)
  void HandleBackup(TCairnServerSession& Session);
  void HandleBackupInfo(TCairnServerSession& Session);
  void HandleRestore(TCairnServerSession& Session);
  void HandleTableExists(TCairnServerSession& Session);
  void HandleTableSize(TCairnServerSession& Session);
  void HandleDeleteTable(TCairnServerSession& Session);
  void HandleRenameTable(TCairnServerSession& Session);
  void HandleLoadFromStream(TCairnServerSession& Session);
  void HandleSaveToStream(TCairnServerSession& Session);
  // A count and that many table names.
  std::vector<std::string> UnpackTableNames();
  // A file a client names, opened for the use: a path on the server inside the directory of a
  // database the session's user has rights on or the exchange folder, reached from there through
  // no symbolic link, a regular file, never one of the server's own files nor, in any published
  // directory, of a name the engine uses for its own files. A refusal is 11013 (a system error
  // its own code) naming the file as given.
  TCairnClientFile OpenClientFile(const TCairnServerSession& Session, const std::string& FileName,
                                  TCairnClientFile::TUse Use);
  // Runs the engine's work on the file: an error names the file as the client gave it, and a
  // file the open made goes again when the work fails.
  void WorkOnClientFile(TCairnClientFile& File, const std::string& FileName,
                        const std::function<void()>& Work);

  // ---- Table maintenance requests (server_maintenance_requests.cpp)
  void HandleGetDataHeader(TCairnServerSession& Session);
  void HandleCreateTable(TCairnServerSession& Session);
  void HandleAlterTable(TCairnServerSession& Session);
  void HandleRepairTable(TCairnServerSession& Session);
  void HandleUpgradeTable(TCairnServerSession& Session);
  void HandleImportTable(TCairnServerSession& Session);
  void HandleExportTable(TCairnServerSession& Session);
  // Import and export: the request after the cursor, and the file check on the server.
  void RunImportExport(TCairnServerSession& Session, bool Import);
  void HandleEmptyTable(TCairnServerSession& Session);
  void HandleOptimizeTable(TCairnServerSession& Session);
  void HandleCopyTable(TCairnServerSession& Session);
  void HandleAddIndex(TCairnServerSession& Session);
  // One index by name, or all of them.
  void HandleDeleteIndex(TCairnServerSession& Session);
  // The field definitions, the secondary index count n, n + 1 index definitions and the
  // full-text index definition, as a new or restructured table takes them.
  struct TTableDefinitions {
    std::vector<TCairnFieldDefinition> Fields;
    int32_t NumberOfIndexes = 0;
    std::array<TCairnIndexDefinition, IndexDefinitionCount> Indexes{};
  };
  TTableDefinitions UnpackTableDefinitions();
  // The cursor of the request with the table name that follows it, made exclusive and writable
  // for an operation on the closed table.
  TCairnCursor& UnpackExclusiveCursor(TCairnServerSession& Session);

  // ---- SQL statement and server procedure requests (server_sql_requests.cpp)
  void HandleCreateStatement(TCairnServerSession& Session);
  void HandlePrepareStatement(TCairnServerSession& Session);
  void HandleExecuteStatement(TCairnServerSession& Session);
  void HandleFreeStatement(TCairnServerSession& Session);
  void HandleSaveResult(TCairnServerSession& Session);
  void HandleProcedure(TCairnServerSession& Session);
  // The statement of the handle the request names next; 11308 for none.
  TCairnStatementManager& UnpackStatement(TCairnServerSession& Session);
  // The result cursor of a prepared SELECT: its rights, description, position and fields.
  void PackStatementResult(TCairnServerSession& Session, TCairnStatementManager& Statement);
  // The rights the result cursor of a SELECT works with.
  void SetResultRights(TCairnServerSession& Session, TCairnStatementManager& Statement);
  // Parameter values as they travel: a count, the definitions, the values.
  struct TParameterBlock {
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
  };
  TParameterBlock UnpackParameters();
  void PackParameters(uint16_t Count, std::span<const TCairnFieldDefinition> Definitions,
                      std::span<const uint8_t> Record, std::span<const std::vector<uint8_t>> Blobs);
  // The statement's text as its parser holds it, for logs and error replies.
  static std::string StatementText(TCairnStatementManager& Statement);

  // ---- Record-block requests (server_record_block_requests.cpp)
  void HandleReadRecordBlock(TCairnServerSession& Session);
  void HandleReadAbsoluteRecordBlock(TCairnServerSession& Session);
  void HandleReadBookmarkRecordBlock(TCairnServerSession& Session);
  void HandleRefreshRecordBlock(TCairnServerSession& Session);
  void HandleAddRecordBlock(TCairnServerSession& Session);
  void HandleUpdateRecordBlock(TCairnServerSession& Session);
  void HandleDeleteRecordBlock(TCairnServerSession& Session);

  // Sizes a block read's buffers for the count.
  using TBlockAllocator = std::function<void(int32_t Count)>;
  // Reads the request's start parameters and count (allocating by it), then the block.
  using TBlockReader =
      std::function<uint16_t(TCairnCursor& Cursor, const TBlockAllocator& Allocate, int32_t& Count,
                             std::vector<uint8_t>& Records, std::vector<uint8_t>& Bookmarks)>;
  // Result, position block, count, the records and their bookmarks.
  void ReplyRecordBlock(TCairnServerSession& Session, const TBlockReader& Read);
  void ReplyWriteRecordBlock(TCairnServerSession& Session, bool Add);
  // A block count: 15002 when negative, at most what a reply carries.
  int32_t UnpackBlockCount(const TCairnCursor& Cursor);
  std::vector<uint8_t> UnpackBookmark(const TCairnCursor& Cursor);
  void UnpackRecordsAndBookmarks(const TCairnCursor& Cursor, int32_t Count,
                                 std::vector<uint8_t>& Records, std::vector<uint8_t>& Bookmarks);

  // ---- Reading a cursor request

  // The cursor of the handle the request names next; 11308 for none.
  TCairnCursor& UnpackCursor(TCairnServerSession& Session);
  // The client's position (bookmark, begin and end flags), checked against the server cursor.
  void UnpackVerifyPosition(TCairnCursor& Cursor);
  // A record buffer of exactly the cursor's record size; 15002 for any other size.
  std::vector<uint8_t> UnpackRecord(const TCairnCursor& Cursor);
  // The position block after the result of a navigation request.
  void PackPosition(TCairnCursor& Cursor);
  // A reply of the position block alone.
  void ReplyPosition(TCairnCursor& Cursor);
  // Count field definitions in the 768-byte layout; 15002 for more than what is left holds.
  std::vector<TCairnFieldDefinition> UnpackFieldDefinitions(std::size_t Count);
  // The table description block of a cursor just opened.
  void PackTableDescription(TCairnServerSession& Session, TCairnCursor& Cursor);
  // Reads up to Count records in a direction: result, position block and record per entry.
  void ReplyRecords(TCairnCursor& Cursor, bool Forward, int32_t Count);
  void ReplyNextOrPrior(TCairnServerSession& Session, bool Forward);
  // A record request's right, checked on the cursor's database before anything changes.
  void CheckCursorRight(TCairnServerSession& Session, const TCairnCursor& Cursor);
  // The BLOB values that follow an append or a modify, stored into the cursor's buffers and
  // referenced from the record.
  void ApplyBlobUpdates(TCairnCursor& Cursor, std::span<uint8_t> Record);
  void ReplyNavigation(TCairnServerSession& Session, const std::function<void(TCairnCursor&)>& Move,
                       bool VerifyPosition);

  // ---- Callbacks to the client (server_callbacks.cpp)

  // Sends a callback of the kind with its payload; for kinds that await an answer, waits for it
  // and hands it to Answer. False when no answer came (the caller uses its no-answer value).
  bool SendCallback(uint16_t Kind, const std::function<void(TCairnRequestBuilder&)>& Payload,
                    const std::function<void(TCairnRequestReader&)>& Answer);
  bool CallbackPasswordNeeded();
  void CallbackProgressDone(uint16_t PercentDone);
  void CallbackSteppedProgressDone(std::string_view Step, uint16_t PercentDone);
  void CallbackLogMessage(std::string_view Message);
  void CallbackDataLostAsk(uint8_t Cause, std::string_view Context, bool& Continue,
                           bool& StopAsking);
  // A question whether to go on: the payload's head, then the current abort flag; the answer
  // is the new one, and no answer stops.
  void CallbackAskAbort(uint16_t Kind, const std::function<void(TCairnRequestBuilder&)>& Head,
                        bool& Abort);
  void CallbackAbortProgressAsk(uint16_t PercentDone, bool& Abort);
  void CallbackProcedureProgressAsk(std::string_view Status, uint16_t PercentDone, bool& Abort);
  // Record takes the values the client fixed for a retry.
  uint8_t CallbackCacheErrorAsk(TCairnCursor& Cursor, int32_t RecordNumber,
                                std::span<uint8_t> Record, std::span<const uint8_t> OldRecord,
                                const std::exception& E, uint8_t OperationType, bool Retrying);
  // Which of the events of an engine object a request lets reach the client.
  struct TEventsWanted {
    bool Progress = false;
    bool SteppedProgress = false;
    bool Log = false;
    bool DataLost = false;
  };
  // Points the cursor's events at this connection for one request, and back again after it.
  class TCursorEvents {
   public:
    TCursorEvents(TCairnServerThread& Thread, TCairnCursor& Cursor);
    // Only the events the client asked for.
    TCursorEvents(TCairnServerThread& Thread, TCairnCursor& Cursor, const TEventsWanted& Wanted);
    ~TCursorEvents();
    TCursorEvents(const TCursorEvents&) = delete;
    TCursorEvents& operator=(const TCursorEvents&) = delete;

   private:
    TCairnCursor& FCursor;
  };
  // Points a database's stepped progress and log at this connection for one request, as the
  // client's flags ask.
  class TDatabaseEvents;
  // Points a statement's events at this connection for one execution, by the statement's kind
  // and the client's flags.
  class TStatementEvents;
  // Points the engine session's password event at this connection for one request.
  class TSessionEvents {
   public:
    TSessionEvents(TCairnServerThread& Thread, TCairnSessionManager& Session);
    ~TSessionEvents();
    TSessionEvents(const TSessionEvents&) = delete;
    TSessionEvents& operator=(const TSessionEvents&) = delete;

   private:
    TCairnSessionManager& FSession;
  };

  // Runs the handler, answering any exception with an error reply for the session's user.
  void Dispatch(const TRequestEntry& Entry, TCairnServerSession& Session);
  [[noreturn]] void RaiseServerError(uint16_t Code, TCairnErrorContext Context);

  static const TRequestEntry Requests[];
  const TRequestEntry* FEntry = nullptr;
};

}  // namespace cairn::server
