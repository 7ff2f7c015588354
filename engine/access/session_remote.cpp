// The remote branches of the session: its parameters, its passwords and the opening and closing
// of server databases.

#include <memory>

#include "engine/access/remote_request.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/support/utils.h"

namespace cairn {

void TCairnSessionManager::SetSessionParams() {
  TCairnRequestBuilder request(REQUEST_SESSIONPARAMS);
  request.PackBoolean(FForceBufferFlush);
  request.PackBoolean(FStrictChangeDetection);
  request.PackByte(FLockRetries);
  request.PackUInt16(FLockWait);
  request.PackByte(FLockProtocol);
  request.PackUInt16(FProgress);
  RunRemoteRequest(*this, request, {}, {}, false);
}

void TCairnSessionManager::RemotePasswordRequest(uint16_t RequestCode, std::string_view Value) {
  TCairnRequestBuilder request(RequestCode);
  if (RequestCode != REQUEST_DELALLPASSWORDS) {
    // A password goes to the server only where no one on the way can read it.
    if (!RemoteConnection().IsEncrypted()) {
      TCairnErrorContext context;
      context.RemoteName = GetRemoteLocation();
      FEngine.RaiseError(CAIRN_REMOTEENCRYPTREQ, context);
    }
    request.PackString(Value);
  }
  RunRemoteRequest(*this, request, {}, {});
}

TCairnDatabaseManager* TCairnSessionManager::OpenRemoteDatabase(std::string_view DatabaseName,
                                                                bool KeepSharedTablesOpen) {
  // A database the session holds already is not opened on the server again: the server would
  // count an open that no close ever matches.
  if (TCairnDatabaseManager* open = FindDatabaseByName(DatabaseName)) {
    open->IncUseCount();
    return open;
  }
  TCairnRequestBuilder request(REQUEST_OPENDATADIR);
  request.PackString(DatabaseName);
  if (RemoteEngineVersion() >= KeepSharedTablesOpenVersion)
    request.PackBoolean(KeepSharedTablesOpen);
  int32_t remoteID = 0;
  bool readOnly = false;
  RunRemoteRequest(*this, request, {}, [&](TCairnReplyReader& Reply) {
    remoteID = Reply.UnpackInt32();
    readOnly = Reply.UnpackBoolean();
  });
  auto database = std::make_unique<TCairnDatabaseManager>(*this, DatabaseName, "");
  database->SetRemoteState(remoteID, readOnly);
  return RegisterDatabase(std::move(database), KeepSharedTablesOpen);
}

void TCairnSessionManager::RemoteCloseDatabase(TCairnDatabaseManager& Database) {
  Database.RemoteRequest(REQUEST_CLOSEDATADIR, {}, {});
}

}  // namespace cairn
