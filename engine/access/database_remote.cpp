// The remote branches of the database: its send-and-receive, which serves the server's
// stepped-progress and log callbacks, and the table list, table test, transaction, backup and
// restore requests.

#include <string>
#include <vector>

#include "engine/access/remote_request.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/support/string_list.h"

namespace cairn {

namespace {

// From this server version a transaction names its tables.
constexpr int32_t TransactionTablesVersion = 40600;

// Writes the count before the names, the same shape UnpackNames reads back. An empty list still
// sends its count of 0, so the fields packed after it keep their place.
void PackNames(TCairnRequestBuilder& Request, const std::vector<std::string>& Names) {
  Request.PackInt32(static_cast<int32_t>(Names.size()));
  for (const std::string& name : Names) Request.PackString(name);
}

// A count of names followed by the names; a count the reply cannot hold is damage.
template <class TAdd>
void UnpackNames(TCairnReplyReader& Reply, TAdd&& Add) {
  // The count is read signed and checked before anything is added, so a damaged reply leaves the
  // caller's list untouched. With 10 bytes left, at most 10 / 4 = 2 names are accepted.
  const int32_t count = Reply.UnpackInt32();
  // Every name takes its 4-byte length at least.
  if (count < 0 || static_cast<size_t>(count) > Reply.Remaining() / 4)
    TCairnReplyReader::RaiseReplyCorrupt();
  for (int32_t i = 0; i < count; ++i) Add(Reply.UnpackString());
}

}  // namespace

// Common path of the remote calls below: the request starts with FRemoteID, then Pack adds the
// call's own fields, and Unpack reads the reply. Either function may be empty, for a request
// without fields or a reply without a result.
void TCairnDatabaseManager::RemoteRequest(uint16_t RequestCode,
                                          const std::function<void(TCairnRequestBuilder&)>& Pack,
                                          const std::function<void(TCairnReplyReader&)>& Unpack) {
  TCairnRequestBuilder request(RequestCode);
  request.PackInt32(FRemoteID);
  if (Pack) Pack(request);
  RunRemoteRequest(
      FSessionManager, request,
      [this](uint16_t CallbackType, TCairnReplyReader& Reply) {
        // True means the callback was served here, false that its type is not known to the
        // database. The fields must be read in the order they arrive, the step text before the
        // percentage.
        switch (CallbackType) {
          case CallbackSteppedProgress: {
            const std::string step = Reply.UnpackString();
            const uint16_t percentDone = Reply.UnpackUInt16();
            DoSteppedProgress(step, percentDone);
            return true;
          }
          case CallbackLog:
            DoLog(Reply.UnpackString());
            return true;
          default:
            return false;
        }
      },
      Unpack);
}

// Names are added to what TableNameList already holds; it is not cleared first.
void TCairnDatabaseManager::RemoteListTableNames(TStringList& TableNameList) {
  RemoteRequest(REQUEST_GETTABLENAMES, {}, [&](TCairnReplyReader& Reply) {
    UnpackNames(Reply, [&](const std::string& Name) { TableNameList.Add(Name); });
  });
}

bool TCairnDatabaseManager::RemoteTableExists(std::string_view SearchTableName) {
  bool exists = false;
  RemoteRequest(
      REQUEST_TABLEEXISTS,
      [&](TCairnRequestBuilder& Request) { Request.PackString(SearchTableName); },
      [&](TCairnReplyReader& Reply) { exists = Reply.UnpackBoolean(); });
  return exists;
}

void TCairnDatabaseManager::RemoteStartTransaction(const std::vector<std::string>* TablesList) {
  // The list may go only to a server that expects it: at 40600 the request carries a count and
  // names, at 40500 it ends after the database id. A null TablesList is sent as a count of 0.
  const bool namesTables = FSessionManager.RemoteEngineVersion() >= TransactionTablesVersion;
  RemoteRequest(REQUEST_STARTTRANS,
                [&](TCairnRequestBuilder& Request) {
                  if (namesTables)
                    PackNames(Request,
                              TablesList != nullptr ? *TablesList : std::vector<std::string>{});
                },
                {});
}

void TCairnDatabaseManager::RemoteCommitTransaction(bool ForceFlush, bool ReleaseLocks) {
  RemoteRequest(REQUEST_COMMITTRANS,
                [&](TCairnRequestBuilder& Request) {
                  // The locks flag goes first, the reverse of the parameter order. Both are plain
                  // booleans, so swapping them would compile and go unnoticed.
                  Request.PackBoolean(ReleaseLocks);
                  Request.PackBoolean(ForceFlush);
                },
                {});
}

void TCairnDatabaseManager::RemoteRollbackTransaction() {
  RemoteRequest(REQUEST_ROLLBACKTRANS, {}, {});
}

// The lambdas capture the arguments and the result by reference, so they must run before this
// method returns. The result stays false unless the reply sets it.
bool TCairnDatabaseManager::RemoteBackup(std::string_view BackupName,
                                         std::string_view BackupDescription, uint8_t Compression,
                                         const std::vector<std::string>& BackupTables,
                                         bool SendProgress, bool SendLog) {
  bool succeeded = false;
  RemoteRequest(
      REQUEST_BACKUP,
      [&](TCairnRequestBuilder& Request) {
        Request.PackString(BackupName);
        Request.PackString(BackupDescription);
        Request.PackByte(Compression);
        PackNames(Request, BackupTables);
        Request.PackBoolean(SendProgress);
        Request.PackBoolean(SendLog);
      },
      [&](TCairnReplyReader& Reply) { succeeded = Reply.UnpackBoolean(); });
  return succeeded;
}

bool TCairnDatabaseManager::RemoteBackupInfo(std::string_view BackupName,
                                             std::string& BackupDescription, double& BackupDateTime,
                                             std::vector<std::string>& BackupTables) {
  bool succeeded = false;
  RemoteRequest(
      REQUEST_BACKUPINFO, [&](TCairnRequestBuilder& Request) { Request.PackString(BackupName); },
      [&](TCairnReplyReader& Reply) {
        // The description, date and table names are read whatever the success flag says, so the
        // out parameters are overwritten even when the result is false. The names are appended to
        // BackupTables, which is not cleared.
        succeeded = Reply.UnpackBoolean();
        BackupDescription = Reply.UnpackString();
        BackupDateTime = Reply.UnpackDouble();
        UnpackNames(Reply, [&](const std::string& Name) { BackupTables.push_back(Name); });
      });
  return succeeded;
}

bool TCairnDatabaseManager::RemoteRestore(std::string_view BackupName,
                                          const std::vector<std::string>& BackupTables,
                                          bool SendProgress, bool SendLog) {
  bool succeeded = false;
  RemoteRequest(
      REQUEST_RESTORE,
      [&](TCairnRequestBuilder& Request) {
        // Same order as in RemoteBackup, but without the description and the compression, which a
        // restore does not send.
        Request.PackString(BackupName);
        PackNames(Request, BackupTables);
        Request.PackBoolean(SendProgress);
        Request.PackBoolean(SendLog);
      },
      [&](TCairnReplyReader& Reply) { succeeded = Reply.UnpackBoolean(); });
  return succeeded;
}

}  // namespace cairn
