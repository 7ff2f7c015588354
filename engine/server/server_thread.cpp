// The main listener's connection thread: handshake, login and the request table.

#include "engine/server/server_thread.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "engine/server/server_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/support/date_time.h"
#include "engine/support/os_layer.h"
#include "engine/support/scope_exit.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"

namespace cairn::server {

namespace {

using T = TCairnServerThread;
// Marks the rows of Requests that name no right: their Right stays empty, and CheckRequestRight
// then passes without asking the session.
constexpr std::nullopt_t None = std::nullopt;

// The largest table count a transaction request may name: each name is at least an item's
// length, so the count is also bounded by what is left of the request.
constexpr int32_t MaxTransactionTables = 65535;

}  // namespace

// Every request code of the protocol the main listener serves, in code order.
const TCairnServerThread::TRequestEntry TCairnServerThread::Requests[] = {
    {REQUEST_SESSIONPARAMS, None, &T::HandleSessionParams},
    {REQUEST_DELALLMEMTABLES, None, &T::HandleDeleteMemoryTables},
    {REQUEST_GETTABLENAMES, None, &T::HandleGetTableNames},
    {REQUEST_OPENDATADIR, None, &T::HandleOpenDatabase},
    {REQUEST_CLOSEDATADIR, None, &T::HandleCloseDatabase},
    {REQUEST_ADDPASSWORD, None, &T::HandleAddPassword},
    {REQUEST_DELPASSWORD, None, &T::HandleDeletePassword},
    {REQUEST_DELALLPASSWORDS, None, &T::HandleDeleteAllPasswords},
    {REQUEST_STARTTRANS, None, &T::HandleStartTransaction},
    {REQUEST_COMMITTRANS, None, &T::HandleCommitTransaction},
    {REQUEST_ROLLBACKTRANS, None, &T::HandleRollbackTransaction},
    {REQUEST_BACKUP, drBackup, &T::HandleBackup},
    {REQUEST_BACKUPINFO, drRestore, &T::HandleBackupInfo},
    {REQUEST_RESTORE, drRestore, &T::HandleRestore},
    {REQUEST_CREATECURSOR, None, &T::HandleCreateCursor},
    {REQUEST_OPENCURSOR, drRead, &T::HandleOpenCursor},
    {REQUEST_CLOSECURSOR, None, &T::HandleCloseCursor},
    {REQUEST_FREECURSOR, None, &T::HandleFreeCursor},
    {REQUEST_SETINDEXNAME, None, &T::HandleSetIndexName},
    {REQUEST_SETTOBEGIN, None, &T::HandleSetToBegin},
    {REQUEST_SETTOEND, None, &T::HandleSetToEnd},
    {REQUEST_SETTORECNO, None, &T::HandleSetToRecordNumber},
    {REQUEST_SETTOCURSOR, None, &T::HandleSetToCursor},
    {REQUEST_GETCURRECORD, None, &T::HandleGetCurrentRecord},
    {REQUEST_CLONECURRECORD, None, &T::HandleCloneCurrentRecord},
    {REQUEST_GETNEXTRECORD, None, &T::HandleGetNextRecord},
    {REQUEST_GETPRIORRECORD, None, &T::HandleGetPriorRecord},
    {REQUEST_APPENDRECORD, drInsert, &T::HandleAppendRecord},
    {REQUEST_MODIFYRECORD, drUpdate, &T::HandleModifyRecord},
    {REQUEST_DELETERECORD, drDelete, &T::HandleDeleteRecord},
    {REQUEST_CANCELRECORD, None, &T::HandleCancelRecord},
    {REQUEST_FLUSHBUFFERS, None, &T::HandleFlushBuffers},
    {REQUEST_FLUSHOSBUFFERS, None, &T::HandleFlushOSBuffers},
    {REQUEST_REFRESH, None, &T::HandleRefresh},
    {REQUEST_SETTOBOOKMARK, None, &T::HandleSetToBookmark},
    {REQUEST_FIND, None, &T::HandleFind},
    {REQUEST_LOCATE, None, &T::HandleLocate},
    {REQUEST_SETRANGE, None, &T::HandleSetRange},
    {REQUEST_RESETRANGE, None, &T::HandleResetRange},
    {REQUEST_LOCKTABLE, None, &T::HandleLockTable},
    {REQUEST_UNLOCKTABLE, None, &T::HandleUnlockTable},
    {REQUEST_UNLOCKRECORD, None, &T::HandleUnlockRecord},
    {REQUEST_LOCKSEMAPHORE, None, &T::HandleLockSemaphore},
    {REQUEST_UNLOCKSEMAPHORE, None, &T::HandleUnlockSemaphore},
    {REQUEST_GETDATAHEADER, None, &T::HandleGetDataHeader},
    {REQUEST_TABLEEXISTS, None, &T::HandleTableExists},
    {REQUEST_TABLESIZE, None, &T::HandleTableSize},
    {REQUEST_CREATETABLE, drCreate, &T::HandleCreateTable},
    {REQUEST_ALTERTABLE, drAlter, &T::HandleAlterTable},
    {REQUEST_REPAIRTABLE, drMaintain, &T::HandleRepairTable},
    {REQUEST_UPGRADETABLE, drMaintain, &T::HandleUpgradeTable},
    {REQUEST_EMPTYTABLE, drDelete, &T::HandleEmptyTable},
    {REQUEST_DELETETABLE, drDrop, &T::HandleDeleteTable},
    {REQUEST_RENAMETABLE, drRename, &T::HandleRenameTable},
    {REQUEST_OPTIMIZETABLE, drMaintain, &T::HandleOptimizeTable},
    {REQUEST_COPYTABLE, drCreate, &T::HandleCopyTable},
    {REQUEST_IMPORTTABLE, drInsert, &T::HandleImportTable},
    {REQUEST_EXPORTTABLE, None, &T::HandleExportTable},
    {REQUEST_LOADFROMSTREAM, drInsert, &T::HandleLoadFromStream},
    {REQUEST_SAVETOSTREAM, None, &T::HandleSaveToStream},
    {REQUEST_ADDPRIMARYINDEX, drCreate, &T::HandleAddIndex},
    {REQUEST_ADDSECONDARYINDEX, drCreate, &T::HandleAddIndex},
    {REQUEST_DELETEINDEX, drDrop, &T::HandleDeleteIndex},
    {REQUEST_DELETEALLINDEXES, drDrop, &T::HandleDeleteIndex},
    {REQUEST_OPENBLOB, None, &T::HandleOpenBlob},
    {REQUEST_FREEBLOB, None, &T::HandleFreeBlob},
    {REQUEST_FREEALLBLOBS, None, &T::HandleFreeAllBlobs},
    {REQUEST_GETBLOB, None, &T::HandleGetBlob},
    {REQUEST_PUTBLOB, None, &T::HandlePutBlob},
    {REQUEST_TRUNCATEBLOB, None, &T::HandleTruncateBlob},
    {REQUEST_GETBLOBSIZE, None, &T::HandleGetBlobSize},
    {REQUEST_TEXTINDEXPARAMS, None, &T::HandleTextIndexParams},
    {REQUEST_ADDEXPRFILTER, None, &T::HandleAddExpressionFilter},
    {REQUEST_ADDCALLBACKFILTER, None, &T::HandleAddCallbackFilter},
    {REQUEST_DROPFILTER, None, &T::HandleDropFilter},
    {REQUEST_ACTIVATEFILTER, None, &T::HandleActivateFilter},
    {REQUEST_DEACTIVATEFILTER, None, &T::HandleDeactivateFilter},
    {REQUEST_CREATESTMT, None, &T::HandleCreateStatement},
    {REQUEST_PREPARESTMT, None, &T::HandlePrepareStatement},
    {REQUEST_EXECUTESTMT, None, &T::HandleExecuteStatement},
    {REQUEST_FREESTMT, None, &T::HandleFreeStatement},
    {REQUEST_SAVERESULT, drCreate, &T::HandleSaveResult},
    {REQUEST_CHANGEUSERPASSWORD, None, &T::HandleModifyUserPassword},
    {REQUEST_GETDBNAMES, None, &T::HandleGetDatabaseNames},
    {REQUEST_GETPROCNAMES, None, &T::HandleGetProcedureNames},
    {REQUEST_GETDBUSER, None, &T::HandleGetDatabaseUser},
    {REQUEST_GETSERVERNAME, None, &T::HandleGetServerName},
    {REQUEST_GETSERVERDESC, None, &T::HandleGetServerDescription},
    {REQUEST_GETDATETIME, None, &T::HandleGetDateTime},
    {REQUEST_GETUTCDATETIME, None, &T::HandleGetUTCDateTime},
    {REQUEST_PROCEDURE, None, &T::HandleProcedure},
    {REQUEST_READNEXTRECORDBLOCK, None, &T::HandleReadRecordBlock},
    {REQUEST_READPRIORRECORDBLOCK, None, &T::HandleReadRecordBlock},
    {REQUEST_READFIRSTRECORDBLOCK, None, &T::HandleReadRecordBlock},
    {REQUEST_READLASTRECORDBLOCK, None, &T::HandleReadRecordBlock},
    {REQUEST_READABSOLUTERECORDBLOCK, None, &T::HandleReadAbsoluteRecordBlock},
    {REQUEST_READBOOKMARKRECORDBLOCK, None, &T::HandleReadBookmarkRecordBlock},
    {REQUEST_REFRESHRECORDBLOCK, None, &T::HandleRefreshRecordBlock},
    {REQUEST_ADDRECORDBLOCK, drInsert, &T::HandleAddRecordBlock},
    {REQUEST_UPDATERECORDBLOCK, drUpdate, &T::HandleUpdateRecordBlock},
    {REQUEST_DELETERECORDBLOCK, drDelete, &T::HandleDeleteRecordBlock},
};

// Binary search over Requests, so the table must stay sorted by ascending code: a row added out of
// order can make its own code, or others, impossible to find. Returns null for a code without a
// row.
const TCairnServerThread::TRequestEntry* TCairnServerThread::FindRequest(uint16_t Code) {
  const auto End = std::end(Requests);
  const auto It = std::lower_bound(std::begin(Requests), End, Code,
                                   [](const TRequestEntry& E, uint16_t C) { return E.Code < C; });
  // lower_bound yields the first row whose code is not below Code, which need not be a match. With
  // rows for 10 and 20, a lookup of 15 lands on 20 and is turned down by the comparison, and a
  // lookup of 21 gives End, which must be tested before it is dereferenced.
  return It != End && It->Code == Code ? &*It : nullptr;
}

// Lists what a client may ask while an outer request waits for its answer to a callback. Anything
// not named is refused, so a new request code stays unavailable inside callbacks until it is added
// here.
bool TCairnServerThread::ServedDuringCallback(uint16_t Code, uint16_t CallbackType) {
  switch (Code) {
    case REQUEST_ADDPASSWORD:
    case REQUEST_DELPASSWORD:
    case REQUEST_DELALLPASSWORDS:
    case REQUEST_GETSERVERNAME:
    case REQUEST_GETSERVERDESC:
    case REQUEST_GETDATETIME:
    case REQUEST_GETUTCDATETIME:
      return true;
    // Only requests that open, read and free BLOBs are listed. REQUEST_PUTBLOB and
    // REQUEST_TRUNCATEBLOB fall to the default, so a filter callback cannot change a BLOB of the
    // record being tested.
    case REQUEST_OPENBLOB:
    case REQUEST_FREEBLOB:
    case REQUEST_FREEALLBLOBS:
    case REQUEST_GETBLOB:
    case REQUEST_GETBLOBSIZE:
      // A filter the client evaluates may read the record's BLOBs.
      return CallbackType == CallbackFilter;
    default:
      return false;
  }
}

// ---- Dispatch

void TCairnServerThread::Reset() {
  TCairnBaseServerThread::Reset();
  // By the connection: whoever removed the session may have let a new one take its handle.
  const int32_t Handle = SessionHandle();
  // A zero handle stands for no session, so there is nothing to disconnect. The thread passes
  // itself along so that the session can be matched by its connection as well as by its handle.
  if (Handle != 0) ServerManager().DisconnectServerSession(Handle, *this);
}

// Takes one request through fixed stages: connection requests that need no session, then the
// session and its lock, then login or the login check, then a pending idle rollback notice, and
// last the table lookup and Dispatch. Callback is true for a request that arrives while an outer
// one on this connection waits for the client; such a request borrows the outer one's lock and is
// limited by ServedDuringCallback.
void TCairnServerThread::HandleReceive(uint16_t ARequestCode, bool Callback,
                                       uint16_t CallbackType) {
  // These codes are settled before a session is acquired. Connecting has none yet, and a ping
  // returns without waiting for the session lock or counting as a request of the session.
  switch (ARequestCode) {
    case REQUEST_CONNECTPARAMS:
    case REQUEST_RECONNECT:
      // A handshake inside a callback would change the connection's session while the outer
      // request is still working with it.
      if (Callback)
        ReplyInvalidRequest();
      else if (ARequestCode == REQUEST_CONNECTPARAMS)
        ServeConnect(HandshakeRules());
      else
        ServeReconnect(HandshakeRules());
      return;
    case REQUEST_PING:
      return;
    case REQUEST_LOGOUT:
      // Refused inside a callback for the same reason: the session would be removed under the
      // outer request.
      if (Callback)
        ReplyInvalidRequest();
      else
        HandleLogout();
      return;
    default:
      break;
  }
  // A session busy beyond the wait raises 10243, which ends the connection.
  TCairnServerSession* Session = ServerManager().AcquireServerSession(SessionHandle(), !Callback);
  // Nothing has to be undone on this path, since the request has not been marked as started and
  // the guard below does not exist yet.
  if (Session == nullptr) {
    ReplyInvalidRequest();
    return;
  }
  // Inside a callback wait the outer request holds the lock. The session is idle from the
  // request's end on.
  if (!Callback) Session->RequestStarted();
  // Declared ahead of the checks below so that each early return, and an exception too, ends the
  // request and releases the lock. RequestEnded runs before Unlock, while the session still
  // belongs to this request. For a callback the guard does nothing, as both belong to the outer
  // request.
  TScopeExit Unlock([&] {
    if (Callback) return;
    Session->RequestEnded();
    Session->Unlock();
  });
  // The branch order matters: a login inside a callback meets the callback list first and is
  // refused, as REQUEST_LOGIN is not on it.
  if (Callback) {
    if (!ServedDuringCallback(ARequestCode, CallbackType)) {
      ReplyInvalidRequest();
      return;
    }
  } else if (ARequestCode == REQUEST_LOGIN) {
    // Served ahead of CheckLoggedIn, which a session that is still logging in could not pass.
    ServeLogin(*Session, HandshakeRules());
    return;
  } else if (!CheckLoggedIn(*Session)) {
    return;
  }
  // The server rolled back the transaction the client left idle: its next request learns so,
  // whatever it asks, before it could go on as though the transaction were still open.
  if (!Callback) {
    // An empty text means there is nothing to report. Otherwise the request is not carried out at
    // all and gets the error as its reply. A nested request skips this step and leaves the notice
    // for a request outside a callback.
    if (const std::string Idle = Session->TakeIdleRollbackNotice(); !Idle.empty()) {
      // Raised and caught on the spot so that the notice becomes an error reply through
      // ReplyException, as a failing handler's error does in Dispatch, rather than leaving this
      // method as an exception.
      try {
        RaiseServerError(CAIRN_REMOTEIDLEROLLBACK, {.Message = Idle});
      } catch (const std::exception& E) {
        ReplyException(E, Session->UserName());
      }
      return;
    }
  }
  const TRequestEntry* Entry = FindRequest(ARequestCode);
  // A code without a row gets the same reply as one refused during a callback.
  if (Entry == nullptr) {
    ReplyInvalidRequest();
    return;
  }
  Dispatch(*Entry, *Session);
}

// Runs one handler with FEntry pointing at its row and turns a standard exception into an error
// reply. Handlers can therefore simply throw, and need no error replies of their own.
void TCairnServerThread::Dispatch(const TRequestEntry& Entry, TCairnServerSession& Session) {
  // Requests nest through callbacks, so the outer row is kept and put back. For example, a
  // REQUEST_OPENCURSOR that waits on a filter callback may see a REQUEST_GETBLOB pass through
  // here; without the restore, the outer handler would go on with the BLOB row, which carries no
  // right, instead of its own drRead.
  const TRequestEntry* Outer = FEntry;
  FEntry = &Entry;
  TScopeExit Restore([&] { FEntry = Outer; });
  try {
    // The engine session asks the client for a table password it lacks; a nested request
    // keeps the outer request's handler.
    std::optional<TSessionEvents> Events;
    // No outer row means this is the outermost request. Events lives inside the try block, so it
    // is already destroyed when the catch below sends the error reply.
    if (Outer == nullptr) Events.emplace(*this, Session.SessionManager());
    (this->*Entry.Handler)(Session);
  } catch (const std::exception& E) {
    ReplyException(E, Session.UserName());
  }
}

// Checks the right named in the current request's row against one database. Dispatch does not do
// this itself, because the database is known only once the handler has unpacked the request.
// Naming a right in Requests therefore takes effect through a call to this method.
void TCairnServerThread::CheckRequestRight(TCairnServerSession& Session,
                                           const TCairnDatabaseManager& Database) {
  if (FEntry != nullptr && FEntry->Right) Session.CheckRight(Database, *FEntry->Right);
}

// Adds the server's name to the error and raises it through the engine. Context is taken by value
// so that the name can be filled in here. Callers have no return after the call and rely on it not
// coming back.
void TCairnServerThread::RaiseServerError(uint16_t Code, TCairnErrorContext Context) {
  Context.RemoteName = ServerManager().Name();
  ServerManager().Engine().RaiseError(Code, Context);
}

// ---- Handshake, reconnection, logout

TCairnBaseServerThread::THandshakeRules TCairnServerThread::HandshakeRules() {
  // The base class runs the handshake, and these three functions tie it to the server manager's
  // sessions. They capture this, so the rules must not outlive the thread; HandleReceive builds a
  // fresh set for each use.
  THandshakeRules Rules;
  Rules.Connect = [this]() -> TCairnBaseSession& {
    return *ServerManager().ConnectServerSession(*this);
  };
  Rules.Reconnect = [this](int32_t Handle) {
    // The call needs somewhere to put the session, but only its result is passed on.
    TCairnServerSession* Session = nullptr;
    return ServerManager().ReconnectServerSession(*this, Handle, Session);
  };
  // The downcast holds because HandleReceive hands ServeLogin a TCairnServerSession.
  Rules.Login = [this](TCairnBaseSession& Session, const std::string& UserName) {
    ServerManager().LoginServerSession(static_cast<TCairnServerSession&>(Session), UserName);
  };
  return Rules;
}

void TCairnServerThread::HandleLogout() {
  // No reply: the client does not wait for one, and the connection closes.
  const int32_t Handle = SessionHandle();
  // The connection is closed here only when there is no session or the manager removed none; after
  // a successful removal this method leaves the connection alone.
  if (Handle == 0 || !ServerManager().RemoveServerSession(Handle)) CloseConnection();
}

// ---- The server's own requests

void TCairnServerThread::HandleSessionParams(TCairnServerSession& Session) {
  // The fields are read in the order they were sent, and all of them before the first setter runs.
  // A request that is cut short or names a protocol above 1 thus raises with the engine's settings
  // unchanged, never half applied.
  TCairnRequestReader& R = Request();
  const bool ForceBufferFlush = R.UnpackBoolean();
  const bool StrictChangeDetection = R.UnpackBoolean();
  const uint8_t LockRetries = R.UnpackByte();
  const uint16_t LockWait = R.UnpackUInt16();
  const uint8_t LockProtocol = R.UnpackByte();
  const uint16_t Progress = R.UnpackUInt16();
  // Only the two locking protocols exist.
  if (LockProtocol > 1) TCairnReplyReader::RaiseReplyCorrupt();
  TCairnSessionManager& Engine = Session.SessionManager();
  Engine.SetForceBufferFlush(ForceBufferFlush);
  Engine.SetStrictChangeDetection(StrictChangeDetection);
  Engine.SetLockRetries(LockRetries);
  Engine.SetLockWait(LockWait);
  Engine.SetLockProtocol(LockProtocol);
  Engine.SetProgress(Progress);
  ReplyDone();
}

void TCairnServerThread::HandleDeleteMemoryTables(TCairnServerSession& Session) {
  const std::string ComputerName = Request().UnpackString();
  // A client drops the tables of its own process only, and only when the name it sends is its
  // computer's exactly (the process text is the computer name and the process number): no
  // client reaches another's tables, and "PC1" never reaches those of "PC10".
  const std::string Process(TrimBlanks(Session.Info().UserProcess));
  // The session's process text must be this name followed by a number. For the process "PC10345",
  // the name "PC10" leaves "345" and matches, while "PC1" leaves "0345" and is refused for its
  // leading zero.
  const std::string_view Name = TrimBlanks(ComputerName);
  // substr throws when its start lies past the end, hence the size test. A name as long as the
  // process text or longer leaves Number empty, which counts as no match. Number is a view into
  // Process, so Process must stay alive and unchanged.
  const std::string_view Number =
      Process.size() > Name.size() ? std::string_view(Process).substr(Name.size()) : "";
  // A process number is written without leading zeros.
  const bool Own = !Name.empty() && !Number.empty() && Number.front() != '0' &&
                   CompareTextNoCase(std::string_view(Process).substr(0, Name.size()), Name) == 0 &&
                   std::all_of(Number.begin(), Number.end(), [](char C) {
                     // isdigit is undefined for negative values, which a plain char can hold for
                     // bytes outside ASCII.
                     return std::isdigit(static_cast<unsigned char>(C)) != 0;
                   });
  // The name sent only decides whether to delete; the directory comes from the session. A mismatch
  // deletes nothing and is still answered as done, so the client is not told of it.
  if (Own) ServerManager().DeleteMemoryArea(Session.MemoryDirectory());
  ReplyDone();
}

void TCairnServerThread::HandleGetTableNames(TCairnServerSession& Session) {
  TCairnDatabaseManager& Database = Session.FindDatabase(Request().UnpackInt32());
  // The list is complete before BeginReply, so a failure while listing is reported as an error
  // before a normal reply has been begun.
  TStringList Names;
  Database.ListTableNames(Names);
  BeginReply(0);
  PackList(Names);
  EncodeReply();
}

// Finds the directory and the user's rights, opens the database in the engine and replies with the
// handle that later requests send to FindDatabase, followed by the read-only state.
void TCairnServerThread::HandleOpenDatabase(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  const std::string Name = R.UnpackString();
  // Older clients do not send this flag. The version test comes first so that nothing is unpacked
  // for them, and the value is then false.
  const bool KeepTablesOpen = ClientVersion() >= KeepTablesOpenVersion && R.UnpackBoolean();
  TCairnSessionManager& Engine = Session.SessionManager();
  std::string Directory;
  int32_t Rights = 0;
  const bool InMemory = IsMemoryDatabaseName(Name);
  // An in-memory database lives in the session's own directory and needs no entry in the
  // configuration. Any other name must be found there for this user, which also supplies the
  // directory.
  if (InMemory) {
    Directory = Session.MemoryDirectory();
  } else if (!ServerManager().Configuration().CheckForDatabase(Session.UserName(), Name,
                                                               Directory)) {
    RaiseServerError(CAIRN_REMOTENODB, {.DatabaseName = Name});
  }
  // Fetched before the database is opened, so a failure here leaves nothing to close.
  Session.DoGetRights(Name, Rights);
  TCairnDatabaseManager* Database =
      Engine.OpenDatabase(Name, Directory, KeepTablesOpen, false, /*CompareNames=*/!InMemory);
  // Until the reply is encoded the client has no handle with which to close the database. If
  // anything fails in between, the database is closed here and the exception goes on to Dispatch,
  // which answers it.
  try {
    Database->FServerRights = Rights;
    BeginReply(0);
    Reply().PackInt32(Database->Handle());
    Reply().PackBoolean(Database->ReadOnly());
    EncodeReply();
  } catch (...) {
    Engine.CloseDatabase(Database);
    throw;
  }
}

void TCairnServerThread::HandleCloseDatabase(TCairnServerSession& Session) {
  Session.CloseDatabase(Session.FindDatabase(Request().UnpackInt32()));
  ReplyDone();
}

// The three password requests are also served inside callbacks, so a client asked for a table
// password can change the engine session's list while the outer request still waits.
void TCairnServerThread::HandleAddPassword(TCairnServerSession& Session) {
  Session.SessionManager().AddPassword(Request().UnpackString());
  ReplyDone();
}

void TCairnServerThread::HandleDeletePassword(TCairnServerSession& Session) {
  Session.SessionManager().DeletePassword(Request().UnpackString());
  ReplyDone();
}

void TCairnServerThread::HandleDeleteAllPasswords(TCairnServerSession& Session) {
  Session.SessionManager().DeleteAllPasswords();
  ReplyDone();
}

void TCairnServerThread::HandleStartTransaction(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnDatabaseManager& Database = Session.FindDatabase(R.UnpackInt32());
  std::vector<std::string> Tables;
  // Older clients send no table list; unpacking a count for them would read past what they sent.
  if (ClientVersion() >= TransactionTablesVersion) {
    const int32_t Count = R.UnpackInt32();
    // Each name takes at least the 4 bytes of its length, so the count is checked against the
    // bytes left before any memory is reserved. With 20 bytes left, 5 names can pass but 6 are
    // refused. The test for a negative count has to precede the cast, which would turn it into a
    // huge number.
    if (Count < 0 || Count > MaxTransactionTables ||
        static_cast<std::size_t>(Count) > R.Remaining() / 4)
      TCairnReplyReader::RaiseReplyCorrupt();
    Tables.reserve(static_cast<std::size_t>(Count));
    for (int32_t I = 0; I < Count; ++I) Tables.push_back(R.UnpackString());
  }
  // A null list stands for no named tables, so a count of zero and an older client's request come
  // to the same call.
  Database.StartTransaction(false, Tables.empty() ? nullptr : &Tables);
  ReplyDone();
}

void TCairnServerThread::HandleCommitTransaction(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnDatabaseManager& Database = Session.FindDatabase(R.UnpackInt32());
  // The value is unused but must still be unpacked, or ForceFlush would be read from this flag's
  // place in the request.
  R.UnpackBoolean();  // release locks: a commit always ends the transaction
  const bool ForceFlush = R.UnpackBoolean();
  Database.CommitTransaction(ForceFlush, true, false);
  ReplyDone();
}

void TCairnServerThread::HandleRollbackTransaction(TCairnServerSession& Session) {
  Session.FindDatabase(Request().UnpackInt32()).RollbackTransaction();
  ReplyDone();
}

// The name is compared with the session's user before the configuration is asked, so a request for
// someone else never reaches ModifyUserPassword. A foreign name and a failed change raise the same
// error, and the client cannot tell them apart.
void TCairnServerThread::HandleModifyUserPassword(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  const std::string UserName = R.UnpackString();
  std::string Password = R.UnpackString();
  // Overwrites this copy of the password on every way out, including the raise below, which is why
  // Password is not const.
  TScopeExit Wipe([&] { std::fill(Password.begin(), Password.end(), '\0'); });
  // Users change their own password only; anyone else's is the administrators' business.
  if (CompareTextNoCase(UserName, Session.UserName()) != 0 ||
      !ServerManager().Configuration().ModifyUserPassword(UserName, Password))
    RaiseServerError(CAIRN_REMOTENOUSER, {.UserName = UserName});
  ReplyDone();
}

void TCairnServerThread::HandleGetDatabaseNames(TCairnServerSession& Session) {
  TStringList Names;
  // The user comes from the session and not from the request, so a client cannot ask for the list
  // as another user.
  ServerManager().Configuration().GetDatabaseList(Session.UserName(), true, Names);
  BeginReply(0);
  PackList(Names);
  EncodeReply();
}

void TCairnServerThread::HandleGetProcedureNames(TCairnServerSession& Session) {
  TStringList Names;
  ServerManager().Configuration().GetProcedureList(Session.UserName(), true, Names);
  BeginReply(0);
  PackList(Names);
  EncodeReply();
}

// Reports a user's rights to one database, and only to that user. Another user's name raises the
// same error as having no rights, before the configuration is looked at.
void TCairnServerThread::HandleGetDatabaseUser(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  const std::string DatabaseName = R.UnpackString();
  const std::string UserName = R.UnpackString();
  TCairnServerConfiguration& Config = ServerManager().Configuration();
  if (CompareTextNoCase(UserName, Session.UserName()) != 0)
    RaiseServerError(CAIRN_REMOTENODBUSER, {.UserName = UserName, .DatabaseName = DatabaseName});
  std::string Description, Path;
  // Tested ahead of the rights so that an unknown database is reported as such and not as a
  // missing user. Description and Path are filled only because the call requires them.
  if (!Config.GetDatabase(DatabaseName, Description, Path))
    RaiseServerError(CAIRN_REMOTENODB, {.DatabaseName = DatabaseName});
  // Zero means no rights at all and becomes an error, so a normal reply carries a nonzero value.
  const int32_t Rights = Config.GetDatabaseRights(UserName, DatabaseName);
  if (Rights == 0)
    RaiseServerError(CAIRN_REMOTENODBUSER, {.UserName = UserName, .DatabaseName = DatabaseName});
  BeginReply(0);
  Reply().PackInt32(Rights);
  EncodeReply();
}

// This handler and the three after it ignore the session and read nothing from the request, so
// they can also run inside a callback without disturbing the outer request.
void TCairnServerThread::HandleGetServerName(TCairnServerSession&) {
  BeginReply(0);
  Reply().PackString(ServerManager().Name());
  EncodeReply();
}

void TCairnServerThread::HandleGetServerDescription(TCairnServerSession&) {
  BeginReply(0);
  Reply().PackString(ServerManager().Description());
  EncodeReply();
}

void TCairnServerThread::HandleGetDateTime(TCairnServerSession&) {
  BeginReply(0);
  Reply().PackDouble(Now());
  EncodeReply();
}

void TCairnServerThread::HandleGetUTCDateTime(TCairnServerSession&) {
  BeginReply(0);
  // The UTC time comes from the server manager, whereas HandleGetDateTime calls Now directly; both
  // travel as a double.
  Reply().PackDouble(ServerManager().GetUTCDateTime());
  EncodeReply();
}

}  // namespace cairn::server
