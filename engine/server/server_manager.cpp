// The server manager: creation, listeners, log, status and the session registry.

#include "engine/server/server_manager.h"

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>

#include "engine/server/scheduled_events.h"
#include "engine/server/server_paths.h"
#include "engine/server/user_password.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/server_admin.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_crypto.h"
#include "engine/support/date_time.h"
#include "engine/support/os_layer.h"
#include "engine/support/scope_exit.h"
#include "engine/support/sql_routines.h"
#include "engine/support/utils.h"

namespace cairn::server {

namespace {

// Raised with the session's handle when its lock cannot be had: by AddSession for a new session,
// and by LockSession, FindAndLockSession and NextSession once their wait has run out.
constexpr uint16_t ErrSessionLock = 10243;
// Yields between tries before the wait falls back to sleeping, so a long wait does not spin.
constexpr uint32_t YieldingTries = 16;
// DeleteMemoryFiles matches masks against whole names, path and extension included, which is why
// this one has a part before the separator.
constexpr std::string_view AllMemoryFilesMask = "*\\*.*";

// Listeners of a server made without a listener factory: they accept nothing.
class TIdleListener final : public TCairnServerListener {
 public:
  // The calls do nothing and do not fail, so a start or stop of the server runs through its full
  // sequence. LocalPort keeps the base class's -1, which makes the manager report the configured
  // port.
  void SetAddress(std::string_view) override {}
  void SetPort(int32_t) override {}
  void SetThreadCacheSize(int32_t) override {}
  void Open() override {}
  void Close() override {}
};

// The result is never null: a missing factory and a factory that returns nothing both end in the
// idle listener. The manager relies on this and calls its listeners without a check.
std::unique_ptr<TCairnServerListener> MakeListener(const TCairnServerOptions& Options,
                                                   TCairnServerManager& Server,
                                                   TCairnListenerKind Kind) {
  std::unique_ptr<TCairnServerListener> Listener;
  if (Options.ListenerFactory) Listener = Options.ListenerFactory(Server, Kind);
  if (!Listener) Listener = std::make_unique<TIdleListener>();
  return Listener;
}

// Tries 0 to 15 give up the processor and return at once; from try 16 on the thread sleeps. A
// short wait thus ends quickly and a long one costs little.
void WaitBeforeRetry(uint32_t Tries) {
  if (Tries < YieldingTries)
    YieldThread();
  else
    SleepThread(1);
}

// A name of blanks counts as none and becomes the default. Whatever extension was given is
// replaced, so the file has the configuration extension in either case.
std::string ConfigFileNameOf(std::string_view Given) {
  std::string_view Name = TrimBlanks(Given);
  if (Name.empty()) Name = DefaultConfigFileName;
  return ChangeOrAppendExtension(Name, ConfigFileExtension, ConfigFileExtension);
}

std::string ErrorText(const std::exception& E) {
  return E.what();
}

}  // namespace

// ---- Creation

TCairnServerManager::TCairnServerManager(TCairnEngineManager& Engine,
                                         const TCairnServerArguments& Arguments,
                                         const TCairnServerOptions& Options)
    : FEngine(Engine),
      FName(Arguments.ServerName),
      FDescription(Arguments.ServerDescription),
      FMainAddress(Arguments.ServerMainAddress),
      FMainPort(Arguments.ServerMainPort),
      FMainThreadCacheSize(Arguments.ServerMainThreadCacheSize),
      FAdminAddress(Arguments.ServerAdminAddress),
      FAdminPort(Arguments.ServerAdminPort),
      FAdminThreadCacheSize(Arguments.ServerAdminThreadCacheSize),
      FEncryptedOnly(Arguments.ServerEncryptedOnly),
      FSessions(MaxServerSessions, /*ObjectsAreLockable=*/true) {
  // The factory receives this server while its constructor is still running: the configuration and
  // the encryption data do not exist yet. A listener may keep the reference, but should not use
  // the server before it is opened.
  FMainServer = MakeListener(Options, *this, lkMain);
  FAdminServer = MakeListener(Options, *this, lkAdmin);

  // The password itself is not kept: its digest keys the connection cipher.
  const bool DefaultEncryption = Arguments.ServerEncryptionPassword.empty() ||
                                 Arguments.ServerEncryptionPassword == DefaultServerPassword;
  // An empty argument and the built-in password lead to the same key. DefaultEncryption above
  // covers both cases, so the warning below is given for either.
  const std::string EncryptionPassword = Arguments.ServerEncryptionPassword.empty()
                                             ? std::string(DefaultServerPassword)
                                             : Arguments.ServerEncryptionPassword;
  FEncryptionData = FEngine.CodecHooks().CryptoInit(MD5DigestOfString(EncryptionPassword));

  FConfiguration =
      std::make_unique<TCairnServerConfiguration>(Engine, Options.DefaultAdminPassword);
  // The log callback is set before the file is read, so that entries the configuration makes from
  // then on reach the server's log.
  FConfiguration->SetOnLog([this](TLogCategory Category, TLogEventType EventType,
                                  std::string_view Text) { LogEvent(Category, EventType, Text); });
  FConfigFileName = ConfigFileNameOf(Arguments.ServerConfigFileName);
  FServerFiles = Options.ServerFiles;
  // The file's name and password must both be set before ReadFromFile below, which has no
  // arguments and works from them.
  FConfiguration->SetFileName(FConfigFileName);
  FConfiguration->SetPassword(Arguments.ServerConfigPassword.empty()
                                  ? DefaultServerPassword
                                  : std::string_view(Arguments.ServerConfigPassword));
  FConfiguration->ReadFromFile();  // raises on a damaged file: no server then
  FConfiguration->CheckTemporaryDirectory();
  WarnOfDefaultPasswords(DefaultEncryption);

  FConfiguration->SetLimits(Options.Limits);
  // The configured interval is multiplied by 1000 for the timer, so 30 becomes 30000. The timers
  // are set up only after the configuration was read, since their work depends on it and a failed
  // read ends the construction before one is running.
  FDeadSessionTimer.SetInterval(int32_t{FConfiguration->DeadSessionInterval()} * 1000);
  FDeadSessionTimer.SetOnTimer([this](TCairnBaseObject*) {
    // An exception ends here as a log entry instead of leaving the timer callback, so one failed
    // clean-up does not prevent the next one. The other timers follow the same pattern.
    try {
      RemoveDeadSessions();
    } catch (const std::exception& E) {
      LogEvent(lcError, leDeadSession,
               "Internal error removing dead sessions [" + ErrorText(E) + "]");
    }
  });
  FDeadSessionTimer.SetEnabled(true);
  // A dead session's transaction and locks go within a second of their time, however the
  // clean-up's interval is set.
  FDeadWorkTimer.SetInterval(DeadWorkCheckInterval);
  FDeadWorkTimer.SetOnTimer([this](TCairnBaseObject*) {
    try {
      RollBackDeadWork();
    } catch (const std::exception& E) {
      LogEvent(lcError, leDeadSession,
               "Internal error removing dead sessions [" + ErrorText(E) + "]");
    }
    // This has its own try block so that an error while handling dead sessions does not skip the
    // idle transactions of the same tick.
    try {
      RollBackIdleTransactions();
    } catch (const std::exception& E) {
      LogEvent(lcError, leNone,
               "Internal error rolling back idle transactions [" + ErrorText(E) + "]");
    }
  });
  FDeadWorkTimer.SetEnabled(true);
  FScheduledEventTimer.SetInterval(ScheduledEventInterval);
  // The tick looks for due events and starts a thread for each, so a long event does not hold up
  // the timer.
  FScheduledEventTimer.SetOnTimer([this](TCairnBaseObject*) {
    try {
      CheckScheduledEvents();
    } catch (const std::exception& E) {
      LogEvent(lcError, leScheduledEvent,
               "Internal error checking scheduled events [" + ErrorText(E) + "]");
    }
  });
  FScheduledEventTimer.SetEnabled(true);
}

// The order matters. The event timer stops before the event threads are waited for, as a later
// tick could add another thread. The timers and listeners are stopped before the sessions are
// freed, since both reach sessions through the registry, and the configuration is written last,
// after the sessions have given back what they counted in it.
TCairnServerManager::~TCairnServerManager() {
  FScheduledEventTimer.SetEnabled(false);
  ReapScheduledEvents(/*WaitForAll=*/true);
  FDeadSessionTimer.SetEnabled(false);
  FDeadWorkTimer.SetEnabled(false);
  try {
    StopMainServer();
  } catch (const std::exception&) {
    // logged by StopMainServer; the server goes all the same
  }
  // This is a separate try block from the one above, so that a main listener that fails to close
  // does not leave the administration listener open. StopAdminServer has logged the failure too.
  try {
    StopAdminServer();
  } catch (const std::exception&) {
  }
  FreeAllSessions();
  FConfiguration->WriteToFile();
}

// Only warns; the server runs on with the defaults. The last test finds out whether the
// administrator still has the built-in password by trying that login against the configuration.
void TCairnServerManager::WarnOfDefaultPasswords(bool DefaultEncryptionPassword) {
  if (DefaultEncryptionPassword)
    LogEvent(lcWarning, leConfiguration,
             "The connection encryption password is the built-in default; set one of your own");
  if (FConfiguration->PasswordIsDefault())
    LogEvent(lcWarning, leConfiguration,
             "The configuration file password is the built-in default; set one of your own");
  if (FConfiguration->LoginUser(DefaultAdministratorName, DefaultAdministratorPassword))
    LogEvent(lcWarning, leConfiguration,
             "The user Admin has the built-in default password; change it or remove the user");
}

// ---- Listeners

void TCairnServerManager::LogListener(TLogEventType EventType, std::string_view What,
                                      const std::string& Address, int32_t Port) {
  // An empty address means that the listener takes connections on all of them. "Starting server"
  // with no address and port 5000 is logged as "Starting server on all addresses and port 5000".
  const std::string Where =
      Address.empty() ? " on all addresses and port " : " on address " + Address + " and port ";
  LogEvent(lcInformation, EventType, std::string(What) + Where + std::to_string(Port));
}

// A second start while the server runs does nothing. FServerSection is held throughout, so a start
// and a stop from two threads follow one another and do not interleave.
void TCairnServerManager::StartMainServer() {
  std::lock_guard<TCairnCriticalSection> Guard(FServerSection);
  if (!FStopped) return;
  LogListener(leServerStart, "Starting server", FMainAddress, FMainPort);
  try {
    // Address, port and cache size are set anew before each opening, because Open takes no
    // arguments and uses what was set.
    FMainServer->SetAddress(FMainAddress);
    FMainServer->SetPort(FMainPort);
    FMainServer->SetThreadCacheSize(FMainThreadCacheSize);
    FMainServer->Open();
  } catch (const std::exception& E) {
    LogEvent(lcError, leServerStart, "Internal error starting server [" + ErrorText(E) + "]");
    throw;
  }
  // The start time and the state change only after Open has succeeded. A failed start leaves the
  // server stopped, so it can be tried again, and the host is not told of a start.
  FStartTime = Now();
  FStopped = false;
  FEngine.ServerAdmin().ServerStart();
}

void TCairnServerManager::StopMainServer() {
  std::lock_guard<TCairnCriticalSection> Guard(FServerSection);
  if (FStopped) return;
  LogListener(leServerStop, "Stopping server", FMainAddress, FMainPort);
  // The state changes before the listener is closed. If Close raises, the server still counts as
  // stopped: another stop returns at once, and the host's ServerStop below is not reached.
  FStopped = true;
  try {
    FMainServer->Close();
  } catch (const std::exception& E) {
    LogEvent(lcError, leServerStop, "Internal error stopping server [" + ErrorText(E) + "]");
    throw;
  }
  // A server stopped within the minute would leave them untold.
  LogClosedForRoom(false, true);
  FEngine.ServerAdmin().ServerStop();
}

// No started state is kept for the administration side: each call logs and opens the listener,
// with no test for one that is already open.
void TCairnServerManager::StartAdminServer() {
  LogListener(leServerStart, "Starting admin server", FAdminAddress, FAdminPort);
  try {
    FAdminServer->SetAddress(FAdminAddress);
    FAdminServer->SetPort(FAdminPort);
    FAdminServer->SetThreadCacheSize(FAdminThreadCacheSize);
    FAdminServer->Open();
  } catch (const std::exception& E) {
    LogEvent(lcError, leServerStart, "Internal error starting admin server [" + ErrorText(E) + "]");
    throw;
  }
}

// Since there is no state to test, a stop is logged and passed to the listener even when it was
// not started. The destructor calls this unconditionally.
void TCairnServerManager::StopAdminServer() {
  LogListener(leServerStop, "Stopping admin server", FAdminAddress, FAdminPort);
  try {
    FAdminServer->Close();
  } catch (const std::exception& E) {
    LogEvent(lcError, leServerStop, "Internal error stopping admin server [" + ErrorText(E) + "]");
    throw;
  }
  LogClosedForRoom(true, true);
}

// Reports connections closed before login as one entry with their number, instead of one entry for
// each. Taking the count is left to the pending connections of the side asked for. Final is passed
// at a stop, when no later call would report what is still held back.
void TCairnServerManager::LogClosedForRoom(bool Administration, bool Final) {
  const int32_t Closed = PendingConnections(Administration).TakeClosedCount(Final);
  // No entry is written for a count of 0. A count of 1 on the main side gives "1 connection not
  // logged in closed to make room for newer ones".
  if (Closed <= 0) return;
  LogEvent(lcWarning, leMaxConnect,
           std::to_string(Closed) +
               (Administration ? (Closed == 1 ? " admin connection" : " admin connections")
                               : (Closed == 1 ? " connection" : " connections")) +
               " not logged in closed to make room for newer ones");
}

// With port 0 configured and the listener open on 50123, this returns 50123. While the listener is
// closed its -1 is not passed on: the configured port is returned, which is then 0.
int32_t TCairnServerManager::ListeningMainPort() {
  const int32_t Port = FMainServer->LocalPort();
  return Port > 0 ? Port : FMainPort;
}

int32_t TCairnServerManager::ListeningAdminPort() {
  const int32_t Port = FAdminServer->LocalPort();
  return Port > 0 ? Port : FAdminPort;
}

bool TCairnServerManager::Stopped() const {
  std::lock_guard<TCairnCriticalSection> Guard(FServerSection);
  return FStopped;
}

// ---- Log

void TCairnServerManager::LogEvent(TLogCategory Category, TLogEventType EventType,
                                   int32_t SessionHandle, uint32_t ThreadID, uint16_t RequestCode,
                                   std::string_view UserName, bool Encrypted,
                                   std::string_view Address, std::string_view /*UniqueID*/,
                                   int64_t ClientVersion, int64_t ServerVersion,
                                   std::string_view Text, double DateTime) {
  // The other two LogEvent forms end here, so the record is built in one place. UniqueID is
  // accepted but has no field in the record.
  TCairnLogRecord Record;
  Record.DateTime = DateTime;
  Record.Category = Category;
  Record.EventType = EventType;
  Record.Text = Text;
  // Versions arrive multiplied by 10,000, which is the scale of the currency type: 45000 is stored
  // as 4.5.
  Record.ServerVersion = TCurrency::FromScaled(ServerVersion);
  Record.ClientVersion = TCurrency::FromScaled(ClientVersion);
  Record.ClientAddress = Address;
  Record.ClientEncrypted = Encrypted;
  Record.ClientUser = UserName;
  Record.ClientRequest = RequestCode;
  // Code 0 is also the connect request: a record of no connection names no request.
  if (ThreadID != 0 || RequestCode != 0)
    Record.ClientRequestName = FEngine.TranslateRequestConstant(RequestCode);
  Record.ClientThread = static_cast<int32_t>(ThreadID);
  Record.ClientSession = SessionHandle;
  // Cut to the fields' widths here, so the host's store sees what the record holds.
  std::array<uint8_t, TCairnLogRecord::RecordSize> Packed;
  Record.Pack(Packed);
  // The record is packed before the lock is taken, so that the section covers little more than the
  // host's own call. The lock keeps entries from several connection threads from entering the
  // host's store together.
  std::lock_guard<TCairnCriticalSection> Guard(FLogSection);
  FEngine.ServerAdmin().LogServerEvent(TCairnLogRecord::Unpack(Packed));
}

void TCairnServerManager::LogEvent(TLogCategory Category, TLogEventType EventType,
                                   std::string_view Text) {
  // The zeros for thread and request code make the full form leave the request name empty, which
  // marks an entry that belongs to no connection.
  LogEvent(Category, EventType, 0, 0, 0, {}, false, {}, {}, 0, ServerEngineVersion, Text, Now());
}

void TCairnServerManager::LogEvent(TLogCategory Category, TLogEventType EventType,
                                   const TCairnSessionConnection& Connection, int32_t SessionHandle,
                                   std::string_view UserName, std::string_view UniqueID,
                                   std::string_view Text) {
  // Thread, request, address, encryption and client version come from the connection. The
  // session's handle and user are passed by the caller, because an entry may be wanted before the
  // session has them or after it has given them up.
  LogEvent(Category, EventType, SessionHandle, Connection.ThreadID(), Connection.RequestCode(),
           UserName, Connection.ClientEncrypted(), Connection.ClientAddress(), UniqueID,
           Connection.ClientVersion(), ServerEngineVersion, Text, Now());
}

int32_t TCairnServerManager::GetLogCount() {
  std::lock_guard<TCairnCriticalSection> Guard(FLogSection);
  return FEngine.ServerAdmin().GetServerLogCount();
}

// The lock covers this one call. Between GetLogCount and this the log may have changed, so a
// caller that walks the records must be ready for a number that no longer fits.
TCairnLogRecord TCairnServerManager::GetLogRecord(int32_t Number) {
  std::lock_guard<TCairnCriticalSection> Guard(FLogSection);
  return FEngine.ServerAdmin().GetServerLogRecord(Number);
}

// ---- Status

double TCairnServerManager::GetUTCDateTime() {
  return CurrentUTCDateTime();
}

// A stopped server gives -1, which keeps it apart from one that started less than a second ago and
// gives 0.
int64_t TCairnServerManager::GetUpTime() {
  std::lock_guard<TCairnCriticalSection> Guard(FServerSection);
  return FStopped ? -1 : SecondsBetweenDateTimes(FStartTime, Now());
}

// The scan holds the registry's read lock throughout, which keeps the session pointer valid
// between steps. NextSession enters the same lock again, so that lock has to allow nested reads by
// one thread. As no session lock is asked for, NextSession cannot meet a busy session, and neither
// waits nor raises.
int32_t TCairnServerManager::GetServerSessionCount() {
  BeginSessionScan();
  int32_t Count = 0, Handle = 0;
  TCairnBaseSession* Session = nullptr;
  while (NextSession(Handle, Session, 0, false, 0))
    if (Session->IncludeInScans()) ++Count;
  EndSessionScan();
  return Count;
}

int32_t TCairnServerManager::GetConnectedServerSessionCount() {
  BeginSessionScan();
  int32_t Count = 0, Handle = 0;
  TCairnBaseSession* Session = nullptr;
  while (NextSession(Handle, Session, 0, false, 0))
    if (Session->IncludeInScans() && Session->Connected()) ++Count;
  EndSessionScan();
  return Count;
}

// SessionNum counts from 1 over the sessions included in scans, not over handles. When it returns
// false the output arguments are unchanged. The number is a position at the time of the call, and
// another session may have it by the next one.
bool TCairnServerManager::GetServerSessionInfo(int32_t SessionNum, int32_t& SessionID,
                                               double& CreatedOn, double& LastConnectedOn,
                                               std::string& SessionUserName,
                                               std::string& SessionUserAddress,
                                               bool& IsEncryptedSession,
                                               std::string& LastUserAddress) {
  BeginSessionScan();
  int32_t Count = 0, Handle = 0;
  TCairnBaseSession* Session = nullptr;
  bool Found = false;
  while (!Found && SessionNum >= 1 && NextSession(Handle, Session, 0, false, 0)) {
    // The test for inclusion comes first, so an administration session is passed over without
    // being counted. For SessionNum 3 the first two client sessions continue the loop and the
    // third fills the output.
    if (!Session->IncludeInScans() || ++Count < SessionNum) continue;
    const TCairnSessionInfo Info = Session->Info();
    SessionID = Info.Handle;
    CreatedOn = Info.Created;
    LastConnectedOn = Info.LastConnected;
    SessionUserName = Info.UserName;
    SessionUserAddress = Info.UserAddress;
    IsEncryptedSession = Info.IsEncrypted;
    LastUserAddress = Info.LastAddress;
    Found = true;
  }
  EndSessionScan();
  return Found;
}

// A session counts once it is connected and has a user name. Dead sessions fail the first test and
// connections still before their login fail the second.
int32_t TCairnServerManager::GetLoggedInConnectedSessionCount() {
  BeginSessionScan();
  int32_t Count = 0, Handle = 0;
  TCairnBaseSession* Session = nullptr;
  while (NextSession(Handle, Session, 0, false, 0))
    if (Session->IncludeInScans() && Session->Connected() && !Session->UserName().empty()) ++Count;
  EndSessionScan();
  return Count;
}

bool TCairnServerManager::CheckMaxConnections() {
  // Connections that never logged in are bounded apart: counted here, a few idle handshakes
  // would keep every real client out.
  return GetLoggedInConnectedSessionCount() < FConfiguration->MaxConnections();
}

// ---- Session registry

TCairnBaseSession* TCairnServerManager::AddSession(std::unique_ptr<TCairnBaseSession> Session,
                                                   bool AcquireLock) {
  // Takes ownership of the session. On return the registry holds it and the caller has a plain
  // pointer, locked if AcquireLock was set. That lock is taken before the write lock is released,
  // so no other thread can find the session and lock it first.
  FSessionsLock.EnterWrite();
  TCairnBaseSession* Added = nullptr;
  int32_t Unlockable = 0;  // the handle of a new session whose lock was not had
  try {
    Added = FSessions.AddObject(std::move(Session));
    if (AcquireLock && !FSessions.LockObject(Added, 1)) {
      // The handle is saved here because the object is deleted before the error that names it is
      // raised.
      Unlockable = Added->Handle();
      FSessions.RemoveObject(Added);
    }
  } catch (...) {
    FSessionsLock.LeaveWrite();
    throw;
  }
  FSessionsLock.LeaveWrite();
  if (Unlockable != 0) {
    // The session is already out of the registry, and is destroyed after the registry lock was
    // released: ending it closes an engine session, which other threads should not have to wait
    // for.
    delete Added;
    FEngine.RaiseError(ErrSessionLock, {.SessionID = Unlockable});
  }
  return Added;
}

// Ownership passes to the caller only if the registry still held the session. Otherwise the result
// is null, so two threads that remove the same session do not both delete it. The caller destroys
// it outside the write lock.
std::unique_ptr<TCairnBaseSession> TCairnServerManager::RemoveSession(TCairnBaseSession* Session,
                                                                      bool ReleaseLock) {
  FSessionsLock.EnterWrite();
  const bool Removed = FSessions.RemoveObject(Session, ReleaseLock);
  FSessionsLock.LeaveWrite();
  return std::unique_ptr<TCairnBaseSession>(Removed ? Session : nullptr);
}

// The raising form of TryLockSession. Both take a reference and look nothing up, so the caller
// must make sure that the session stays alive during the wait.
void TCairnServerManager::LockSession(TCairnBaseSession& Session, uint32_t WaitTimeout) {
  if (!TryLockSession(Session, WaitTimeout))
    FEngine.RaiseError(ErrSessionLock, {.SessionID = Session.Handle()});
}

bool TCairnServerManager::TryLockSession(TCairnBaseSession& Session, uint32_t WaitTimeout) {
  return FSessions.LockObject(&Session, WaitTimeout);
}

void TCairnServerManager::UnlockSession(TCairnBaseSession& Session) {
  FSessions.UnlockObject(&Session);
}

// Finds a session by its handle and, if asked, locks it for a client that proves its identity. It
// returns false for an unknown handle or a wrong identity, and raises when the session stays busy
// past WaitTimeout. Each round looks the handle up again, so a session removed during the wait
// gives false instead of a stale pointer.
bool TCairnServerManager::FindAndLockSession(int32_t Handle, TCairnBaseSession*& Session,
                                             uint32_t ClientThread, std::string_view ClientProcess,
                                             std::string_view ClientUniqueID, bool CancelIfBusy,
                                             uint32_t WaitTimeout, bool AcquireLock) {
  const uint32_t Start = TickCount();
  Session = nullptr;
  for (uint32_t Tries = 0;; ++Tries) {
    FSessionsLock.EnterRead();
    auto* Found = static_cast<TCairnBaseSession*>(FSessions.FindObject(Handle));
    if (Found == nullptr) {
      FSessionsLock.LeaveRead();
      return false;
    }
    // Without the lock the identity is not compared and nothing keeps the session alive. Callers
    // that use the pointer this way hold a session scan around the call and the use.
    if (!AcquireLock) {
      Session = Found;
      FSessionsLock.LeaveRead();
      return true;
    }
    // The lock is tried only briefly while the registry is held, and the long wait happens below
    // without it. Waiting here would hold off whoever needs the write lock to add or remove
    // sessions.
    if (FSessions.LockObject(Found, 1)) {
      // The identity is compared under the session's lock, so that it cannot change between the
      // comparison and the use. A session that does not match is unlocked again and reported like
      // one that was not found.
      const bool Matches = Found->MatchesIdentity(ClientThread, ClientProcess, ClientUniqueID);
      if (Matches)
        Session = Found;
      else
        FSessions.UnlockObject(Found);
      FSessionsLock.LeaveRead();
      return Matches;
    }
    // Busy in another thread: closing its connection ends that thread's request.
    if (CancelIfBusy && Found->MatchesIdentity(ClientThread, ClientProcess, ClientUniqueID))
      Found->CancelProgress();
    // The registry is released before the wait, so a removal can go ahead meanwhile. The timeout
    // is tested after the first try, which means that a WaitTimeout of 0 still makes one full
    // attempt.
    FSessionsLock.LeaveRead();
    WaitBeforeRetry(Tries);
    if (TickDifference(Start, TickCount()) >= WaitTimeout)
      FEngine.RaiseError(ErrSessionLock, {.SessionID = Handle});
  }
}

// Pairs with EndSessionScan and keeps sessions registered between the two. Code inside a scan must
// not add or remove sessions, since both enter the same lock for writing.
void TCairnServerManager::BeginSessionScan() {
  FSessionsLock.EnterRead();
}

void TCairnServerManager::EndSessionScan() {
  FSessionsLock.LeaveRead();
}

// Moves one session forward from Handle, where 0 starts the walk, without waiting for a busy one.
// A found session is locked only if Lock is set, it is not the excluded one, and it is a client
// session or LockAdminSessions is set. The caller must apply the same conditions before it
// unlocks. At the end of the walk Handle and Session are left as they were.
TCairnServerManager::TSessionLookup TCairnServerManager::NextSessionStep(
    int32_t& Handle, TCairnBaseSession*& Session, int32_t ExcludedHandle, bool Lock,
    bool LockAdminSessions) {
  FSessionsLock.EnterRead();
  int32_t Next = Handle;
  TCairnHandleObject* Object = nullptr;
  if (!FSessions.NextObject(Next, Object)) {
    FSessionsLock.LeaveRead();
    return slNone;
  }
  auto* Found = static_cast<TCairnBaseSession*>(Object);
  // The excluded handle is still returned, only without a lock, so a caller that already holds its
  // own session can walk over it.
  const bool LockIt =
      Lock && (Found->IncludeInScans() || LockAdminSessions) && Next != ExcludedHandle;
  if (LockIt && !FSessions.LockObject(Found, 1)) {
    FSessionsLock.LeaveRead();
    Handle = Next;  // the busy session, for the caller that passes it over
    return slBusy;
  }
  Handle = Next;
  Session = Found;
  FSessionsLock.LeaveRead();
  return slFound;
}

// The waiting form of the walk. On a busy session Handle stays where it was, so the next round
// meets the same session again instead of passing it over; after WaitTimeout an error names that
// session. Administration sessions come back unlocked even with Lock set.
bool TCairnServerManager::NextSession(int32_t& Handle, TCairnBaseSession*& Session,
                                      int32_t ExcludedHandle, bool Lock, uint32_t WaitTimeout) {
  const uint32_t Start = TickCount();
  Session = nullptr;
  for (uint32_t Tries = 0;; ++Tries) {
    int32_t Next = Handle;
    switch (NextSessionStep(Next, Session, ExcludedHandle, Lock, false)) {
      case slFound:
        Handle = Next;
        return true;
      case slNone:
        return false;
      case slBusy:
        WaitBeforeRetry(Tries);
        if (TickDifference(Start, TickCount()) >= WaitTimeout)
          FEngine.RaiseError(ErrSessionLock, {.SessionID = Next});
        break;
    }
  }
}

// Empties the registry at the end of the server. Sessions are taken out whether or not they are
// locked, so it must run when no connection uses them any longer.
void TCairnServerManager::FreeAllSessions() {
  std::vector<std::unique_ptr<TCairnBaseSession>> Sessions;
  FSessionsLock.EnterWrite();
  int32_t Handle = 0;
  TCairnHandleObject* Object = nullptr;
  while (FSessions.NextObject(Handle, Object)) {
    auto* Session = static_cast<TCairnBaseSession*>(Object);
    // Removing the current session does not disturb the walk, which goes on from the handle and
    // not from the object.
    FSessions.RemoveObject(Session, /*ReleaseLock=*/true);
    Sessions.emplace_back(Session);
  }
  FSessionsLock.LeaveWrite();
  Sessions.clear();  // freed outside the registry lock: they close engine sessions
}

// Removes and destroys a session, which the callers hand over locked; the pointer must not be used
// afterwards. A failure is logged and not raised, so a clean-up walk can go on to the next
// session.
void TCairnServerManager::FreeSession(TCairnBaseSession* Session, TLogEventType EventType,
                                      std::string_view FailureText) {
  // What the log and the memory area need is copied here, because the session no longer exists
  // when they are used.
  const TCairnSessionInfo Info = Session->Info();
  const bool Client = Session->IncludeInScans();
  const std::string Area =
      Client ? static_cast<TCairnServerSession*>(Session)->MemoryDirectory() : std::string();
  try {
    // The session leaves the registry first, so that MemoryAreaInUse below does not find the very
    // session being removed and keep its tables.
    RemoveSession(Session, /*ReleaseLock=*/true).reset();
    // The in-memory tables of the user's process go with its last session: one of the same
    // user and process still registered keeps them.
    if (Client && !MemoryAreaInUse(Area)) DeleteMemoryArea(Area);
  } catch (const std::exception& E) {
    // FailureText ends with an open bracket that is closed here, so the entry reads "Internal
    // error removing session [...]" with the exception's text inside.
    LogEvent(lcError, EventType, Info.Handle, 0, 0, Info.UserName, false, Info.LastAddress,
             Info.UniqueID, 0, ServerEngineVersion, std::string(FailureText) + ErrorText(E) + "]",
             Now());
  }
}

// ---- Sessions of both kinds

template <class TSession>
TSession* TCairnServerManager::ConnectSession(TCairnSessionConnection& Connection) {
  // The session is returned still locked, so the caller must unlock it when its request is done.
  // ReconnectSession differs in this: it returns its session unlocked.
  auto* Session =
      static_cast<TSession*>(AddSession(std::make_unique<TSession>(*this), /*AcquireLock=*/true));
  try {
    Session->SetUserName({});
    Session->Connect(Connection);
    Session->DisplayConnect();
  } catch (...) {
    // The connection's handle is cleared before the session is destroyed, so that the connection
    // does not go on naming a session that is gone.
    Connection.SetSessionHandle(0);
    RemoveSession(Session, /*ReleaseLock=*/true).reset();
    throw;
  }
  return Session;
}

// Looks up a session of one kind for a request. Both kinds share the registry and its handles, so
// a handle can lead to the other kind; that gives null, with the lock released again. A busy
// session is waited for up to SessionLockWait and not cancelled.
template <class TSession>
TSession* TCairnServerManager::AcquireSession(int32_t Handle, bool AcquireLock) {
  TCairnBaseSession* Found = nullptr;
  if (!FindAndLockSession(Handle, Found, 0, {}, {}, false, SessionLockWait, AcquireLock))
    return nullptr;
  auto* Session = dynamic_cast<TSession*>(Found);
  if (Session == nullptr && AcquireLock) UnlockSession(*Found);
  return Session;
}

// Attaches a new connection to an existing session in two steps: a look at the kind without a
// lock, then the locked lookup that proves the client's identity and may cancel a request still
// running. Session is set only on success, and the session is unlocked by then, so the caller has
// to acquire it for further work.
template <class TSession>
bool TCairnServerManager::ReconnectSession(TCairnSessionConnection& Connection, int32_t Handle,
                                           TSession*& Session) {
  Session = nullptr;
  if (Handle == 0) return false;
  TCairnBaseSession* Found = nullptr;
  // A session made encrypted is never served in clear, nor one made plain taken over through
  // the cipher: the connection must be of the session's own kind before its proof is looked at
  // (and before a live connection of it is closed).
  BeginSessionScan();
  // This lookup neither locks nor cancels, so a connection of the wrong kind is turned away
  // without disturbing the session. The scan keeps the pointer valid while MadeEncrypted is read.
  const bool SameKind = FindAndLockSession(Handle, Found, 0, {}, {}, false, 0, false) &&
                        Found->MadeEncrypted() == Connection.ClientEncrypted();
  EndSessionScan();
  if (!SameKind) return false;
  if (!FindAndLockSession(Handle, Found, Connection.ClientThread(), Connection.ClientProcess(),
                          Connection.ClientUniqueID(), true, SessionLockWait, true))
    return false;
  auto* Typed = dynamic_cast<TSession*>(Found);
  if (Typed == nullptr) {
    UnlockSession(*Found);
    return false;
  }
  try {
    // A connection still attached is taken over: it no longer counts for the user.
    const TCairnSessionInfo Info = Typed->Info();
    // Both conditions are needed: a dead session was uncounted when its connection ended, and a
    // session without a counted user has nothing to give back. Uncounting either would leave the
    // user's number one too low.
    if (Info.Connected && Info.UserCounted) FConfiguration->DisconnectUser(Info.UserName);
    Typed->Connect(Connection);
    Typed->DisplayReconnect();
  } catch (...) {
    UnlockSession(*Typed);
    throw;
  }
  UnlockSession(*Typed);
  Session = Typed;
  return true;
}

// Locks a session that is to be disconnected or removed. Without Only a running request is
// cancelled to get at it. With Only the session is taken just while it belongs to that connection:
// if the client has reconnected over B, the late end of connection A finds B there and gets null,
// and the live session stays.
template <class TSession>
TSession* TCairnServerManager::TakeSession(int32_t Handle, const TCairnSessionConnection* Only) {
  if (Handle == 0) return nullptr;
  TCairnBaseSession* Found = nullptr;
  // A session of the other kind is left alone, busy or not: its connection is not ours to close.
  // The kind is read under the registry lock, so that the session cannot go meanwhile.
  BeginSessionScan();
  const bool OfTheKind = FindAndLockSession(Handle, Found, 0, {}, {}, false, 0, false) &&
                         dynamic_cast<TSession*>(Found) != nullptr &&
                         (Only == nullptr || Found->Thread() == Only);
  EndSessionScan();
  if (!OfTheKind) return nullptr;
  // The first look was made without a lock, so the session is looked up afresh here. Cancelling is
  // left out when Only is given, because the caller is then the session's own connection.
  if (!FindAndLockSession(Handle, Found, 0, {}, {}, Only == nullptr, SessionLockWait, true))
    return nullptr;
  auto* Session = dynamic_cast<TSession*>(Found);
  // While the lock was awaited the session may have gone and a new one taken its handle.
  if (Session == nullptr || (Only != nullptr && Session->Thread() != Only)) {
    UnlockSession(*Found);
    return nullptr;
  }
  return Session;
}

// Logs the end of the connection and gives back the user's count, but does not detach anything.
// The callers do that with Disconnect afterwards, since the entry needs the connection's thread
// and address. It returns null for a session that is already dead.
TCairnSessionConnection* TCairnServerManager::EndConnection(TCairnBaseSession& Session,
                                                            const TCairnSessionInfo& Info,
                                                            std::string_view ClosedText) {
  TCairnSessionConnection* Connection = Session.Thread();
  if (Connection == nullptr) return nullptr;
  LogEvent(lcInformation, leDisconnect, *Connection, Info.Handle, Info.UserName, Info.UniqueID,
           ClosedText);
  if (!Info.UserName.empty() && Info.UserCounted) FConfiguration->DisconnectUser(Info.UserName);
  // Clearing the flag keeps a later call from lowering the user's count a second time for the same
  // connection.
  Session.SetUserCounted(false);
  return Connection;
}

// Ends the connection and decides what becomes of the session. With a user it stays registered as
// a dead session that the client can reconnect to; without one there is nothing to come back to,
// and it is freed.
template <class TSession>
bool TCairnServerManager::DisconnectSession(int32_t Handle, std::string_view ClosedText,
                                            const TCairnSessionConnection* Only) {
  TSession* Session = TakeSession<TSession>(Handle, Only);
  if (Session == nullptr) return false;
  const TCairnSessionInfo Info = Session->Info();
  EndConnection(*Session, Info, ClosedText);
  Session->Disconnect();
  if (Info.UserName.empty())
    FreeSession(Session, leDisconnect, "Internal error removing session [");
  else
    UnlockSession(*Session);  // a dead session now, until its client reconnects
  // Set after the session was detached, so that the next tick of RollBackDeadWork looks for work
  // it may have left. It is also set when the session was freed, which costs one walk without
  // result.
  FSessionsMayBeDead.store(true);
  return true;
}

// Ends a session for good, connected or dead. A connected one with a user gets two entries,
// disconnection and logout; a dead one gets only the logout, written without a connection because
// there is none to take its thread and address from.
template <class TSession>
bool TCairnServerManager::RemoveSessionByHandle(int32_t Handle, std::string_view ClosedText,
                                                std::string_view LogoutText) {
  TSession* Session = TakeSession<TSession>(Handle);
  if (Session == nullptr) return false;
  const TCairnSessionInfo Info = Session->Info();
  if (TCairnSessionConnection* Connection = EndConnection(*Session, Info, ClosedText)) {
    if (!Info.UserName.empty())
      LogEvent(lcInformation, leLogout, *Connection, Info.Handle, Info.UserName, Info.UniqueID,
               LogoutText);
  } else if (!Info.UserName.empty()) {
    LogEvent(lcInformation, leLogout, Info.Handle, 0, 0, Info.UserName, false, {}, Info.UniqueID, 0,
             ServerEngineVersion, LogoutText, Now());
  }
  // The name is cleared before the disconnection, so the session does not look like one kept for a
  // reconnection. The entries above used the copy in Info.
  Session->SetUserName({});
  Session->Disconnect();
  FreeSession(Session, leDisconnect, "Internal error removing session [");
  return true;
}

TCairnServerSession* TCairnServerManager::ConnectServerSession(
    TCairnSessionConnection& Connection) {
  return ConnectSession<TCairnServerSession>(Connection);
}

TCairnServerSession* TCairnServerManager::AcquireServerSession(int32_t Handle, bool AcquireLock) {
  return AcquireSession<TCairnServerSession>(Handle, AcquireLock);
}

bool TCairnServerManager::ReconnectServerSession(TCairnSessionConnection& Connection,
                                                 int32_t Handle, TCairnServerSession*& Session) {
  return ReconnectSession(Connection, Handle, Session);
}

// For the user Clerk and handle 7 the engine session is named "Clerk_7". It gets its names before
// LoginSession tells the host of the login.
void TCairnServerManager::LoginServerSession(TCairnServerSession& Session,
                                             std::string_view UserName) {
  // The engine session carries the user, and a name that tells its sessions apart.
  Session.SessionManager().SetName(std::string(UserName) + "_" + std::to_string(Session.Handle()));
  Session.SessionManager().SetUserName(UserName);
  LoginSession(Session, UserName);
}

bool TCairnServerManager::DisconnectServerSession(int32_t SessionID) {
  return DisconnectSession<TCairnServerSession>(SessionID, "Connection closed");
}

// For a connection that ends by itself: it has no effect if the session has meanwhile passed to
// another connection.
bool TCairnServerManager::DisconnectServerSession(int32_t SessionID,
                                                  const TCairnSessionConnection& Connection) {
  return DisconnectSession<TCairnServerSession>(SessionID, "Connection closed", &Connection);
}

// Unlike DisconnectServerSession this leaves no dead session behind, so the client cannot
// reconnect to it.
bool TCairnServerManager::RemoveServerSession(int32_t SessionID) {
  return RemoveSessionByHandle<TCairnServerSession>(SessionID, "Connection closed", "Logout");
}

TCairnAdminSession* TCairnServerManager::ConnectAdminSession(TCairnSessionConnection& Connection) {
  return ConnectSession<TCairnAdminSession>(Connection);
}

TCairnAdminSession* TCairnServerManager::AcquireAdminSession(int32_t Handle, bool AcquireLock) {
  return AcquireSession<TCairnAdminSession>(Handle, AcquireLock);
}

bool TCairnServerManager::ReconnectAdminSession(TCairnSessionConnection& Connection, int32_t Handle,
                                                TCairnAdminSession*& Session) {
  return ReconnectSession(Connection, Handle, Session);
}

// An administration session has no engine session to name, so the step that LoginServerSession
// takes first is missing here.
void TCairnServerManager::LoginAdminSession(TCairnAdminSession& Session,
                                            std::string_view UserName) {
  LoginSession(Session, UserName);
}

void TCairnServerManager::LoginSession(TCairnBaseSession& Session, std::string_view UserName) {
  // The caller has counted the connection for the user (CheckUserMaxConnections).
  Session.SetUserName(UserName);
  // The count belongs to a live connection. If the connection is already gone the flag stays
  // false, so that ending the session does not uncount the user on its behalf.
  Session.SetUserCounted(Session.Connected());
  Session.DisplayLogin();
}

bool TCairnServerManager::DisconnectAdminSession(int32_t SessionID) {
  return DisconnectSession<TCairnAdminSession>(SessionID, "Admin connection closed");
}

bool TCairnServerManager::DisconnectAdminSession(int32_t SessionID,
                                                 const TCairnSessionConnection& Connection) {
  return DisconnectSession<TCairnAdminSession>(SessionID, "Admin connection closed", &Connection);
}

// The administration twins differ from the server session methods in the session type and the
// texts logged. A handle of the other kind gives false and leaves that session alone.
bool TCairnServerManager::RemoveAdminSession(int32_t SessionID) {
  return RemoveSessionByHandle<TCairnAdminSession>(SessionID, "Admin connection closed",
                                                   "Admin logout");
}

// ---- Host notifications

TCairnServerUserData TCairnServerManager::DisplayConnect(bool IsEncrypted,
                                                         std::string_view Address) {
  return FEngine.ServerAdmin().ServerConnect(IsEncrypted, Address);
}

void TCairnServerManager::DisplayReconnect(bool IsEncrypted, std::string_view Address,
                                           TCairnBaseObject* UserData) {
  FEngine.ServerAdmin().ServerReconnect(IsEncrypted, Address, UserData);
}

void TCairnServerManager::DisplayLogin(std::string_view UserName, TCairnBaseObject* UserData) {
  FEngine.ServerAdmin().ServerLogin(UserName, UserData);
}

void TCairnServerManager::DisplayLogout(TCairnServerUserData& UserData) {
  FEngine.ServerAdmin().ServerLogout(UserData);
}

void TCairnServerManager::DisplayDisconnect(TCairnBaseObject* UserData,
                                            std::string_view LastAddress) {
  FEngine.ServerAdmin().ServerDisconnect(UserData, LastAddress);
}

// ---- In-memory files

void TCairnServerManager::DeleteMemoryFiles(std::string_view Mask) {
  // The names are collected first and the files deleted afterwards, so the engine's own list is
  // not changed while it is being walked.
  TStringList Names;
  FEngine.GetFileNames(/*IsMemory=*/true, "*", /*IncludePath=*/true, /*IncludeExtensions=*/true,
                       Names);
  for (int32_t I = 0; I < Names.Count(); ++I)
    if (MatchesWindowsMask(Names[I], Mask)) FEngine.DeleteFile(Names[I], /*IsMemory=*/true);
}

void TCairnServerManager::DeleteAllMemoryFiles() {
  DeleteMemoryFiles(AllMemoryFilesMask);
}

// Deletes the table files that lie directly in one in-memory directory: data, index and blob files
// with their temporary, upgrade and backup forms. Files with other extensions stay.
void TCairnServerManager::DeleteMemoryArea(std::string_view Directory) {
  const std::string_view Extensions[] = {
      FEngine.DataExtension(),        FEngine.IndexExtension(),
      FEngine.BlobExtension(),        FEngine.DataTempExtension(),
      FEngine.IndexTempExtension(),   FEngine.BlobTempExtension(),
      FEngine.DataUpgradeExtension(), FEngine.IndexUpgradeExtension(),
      FEngine.BlobUpgradeExtension(), FEngine.DataBackupExtension(),
      FEngine.IndexBackupExtension(), FEngine.BlobBackupExtension()};
  TStringList Names;
  FEngine.GetFileNames(/*IsMemory=*/true, "*", /*IncludePath=*/true, /*IncludeExtensions=*/true,
                       Names);
  for (int32_t I = 0; I < Names.Count(); ++I) {
    const std::string_view Name = Names[I];
    const std::size_t Slash = Name.find_last_of("/\\");
    // The directory part is compared as a whole and without regard to case, so files in a
    // subdirectory do not match. For the directory "m\a" the name "M\A\t.x" matches and
    // "m\a\b\t.x" does not.
    if (Slash == std::string_view::npos ||
        CompareTextNoCase(Name.substr(0, Slash), TrimBlanks(Directory)) != 0)
      continue;
    const std::string_view Base = Name.substr(Slash + 1);
    const std::size_t Dot = Base.find_last_of('.');
    if (Dot == std::string_view::npos) continue;
    // The extension is taken from the last dot and includes it: "orders.old.dat" gives ".dat". The
    // engine's extensions are compared in that same form.
    const std::string_view Extension = Base.substr(Dot);
    const bool TableFile =
        std::any_of(std::begin(Extensions), std::end(Extensions),
                    [&](std::string_view Kind) { return CompareTextNoCase(Kind, Extension) == 0; });
    if (TableFile) FEngine.DeleteFile(Name, /*IsMemory=*/true);
  }
}

// Dead sessions count as well, since their client may come back for its tables. An administration
// session fails the cast and is passed over, because it has no memory directory.
bool TCairnServerManager::MemoryAreaInUse(std::string_view Directory) {
  BeginSessionScan();
  int32_t Handle = 0;
  TCairnBaseSession* Session = nullptr;
  bool InUse = false;
  while (!InUse && NextSession(Handle, Session, 0, false, 0)) {
    const auto* Client = dynamic_cast<const TCairnServerSession*>(Session);
    InUse = Client != nullptr && CompareTextNoCase(Client->MemoryDirectory(), Directory) == 0;
  }
  EndSessionScan();
  return InUse;
}

// ---- Dead sessions

void TCairnServerManager::PurgeMemoryFilesWhenIdle() {
  // Counted under the write lock, so no client session can appear between count and purge.
  FSessionsLock.EnterWrite();
  // The registry is walked directly, as NextSession would enter the lock for reading while this
  // thread holds it for writing. A client session counts whether connected or dead, so its tables
  // stay until the last one is removed.
  bool AnyClient = false;
  int32_t Handle = 0;
  TCairnHandleObject* Object = nullptr;
  while (!AnyClient && FSessions.NextObject(Handle, Object))
    AnyClient = static_cast<TCairnBaseSession*>(Object)->IncludeInScans();
  try {
    if (!AnyClient) DeleteAllMemoryFiles();
  } catch (...) {
    FSessionsLock.LeaveWrite();
    throw;
  }
  FSessionsLock.LeaveWrite();
}

// The session must come locked and is gone on return, so the caller must not unlock it or use the
// reference again. A host that fails in the logout notification gets that logged, and the removal
// goes on.
void TCairnServerManager::RemoveDeadSession(TCairnBaseSession& Session,
                                            std::string_view RemovedText) {
  const TCairnSessionInfo Info = Session.Info();
  try {
    Session.DisplayLogout();
  } catch (const std::exception& E) {
    LogEvent(lcError, leDeadSession, Info.Handle, 0, 0, Info.UserName, false, Info.LastAddress,
             Info.UniqueID, 0, ServerEngineVersion,
             "Internal error removing dead session [" + ErrorText(E) + "]", Now());
  }
  LogEvent(lcWarning, leDeadSession, Info.Handle, 0, 0, Info.UserName, false, Info.LastAddress,
           Info.UniqueID, 0, ServerEngineVersion, RemovedText, Now());
  FreeSession(&Session, leDeadSession, "Internal error removing dead session [");
}

// True means that the session was removed and must not be unlocked; false leaves it locked with
// the caller. Waiting is set if the session holds work but its time has not come, which tells
// RollBackDeadWork to look again.
bool TCairnServerManager::RemoveDeadSessionHoldingWork(TCairnBaseSession& Session, double Now,
                                                       bool& Waiting) {
  if (!Session.IncludeInScans() || !static_cast<TCairnServerSession&>(Session).HoldsWork())
    return false;
  // The timeout itself is already enough: with a limit of 10 seconds a session dead for 9 waits,
  // and one dead for 10 is removed.
  if (SecondsBetweenDateTimes(Session.LastConnected(), Now) < FConfiguration->DeadWorkTimeout()) {
    Waiting = true;
    return false;
  }
  // Its transaction and locks would stop every other writer of the database until it expires:
  // it is not worth keeping for a reconnection that long.
  RemoveDeadSession(Session, "Dead session holding a transaction or locks rolled back and removed");
  return true;
}

void TCairnServerManager::RollBackDeadWork() {
  // Only after a session lost its connection, until none of the dead ones holds work.
  if (!FSessionsMayBeDead.exchange(false)) return;
  const double Now = cairn::Now();
  // These two record what the walk had to leave undone. The flag was cleared before the walk
  // began, so a connection lost in the meantime sets it again and is not missed.
  bool Waiting = false, Busy = false;
  int32_t Handle = 0;
  for (;;) {
    TCairnBaseSession* Session = nullptr;
    const TSessionLookup Lookup = NextSessionStep(Handle, Session, 0, true, false);
    if (Lookup == slNone) break;
    if (Lookup == slBusy) {
      // A busy session is passed over without waiting, so one long request does not hold up the
      // others. NextSessionStep has already moved Handle past it.
      Busy = true;
      continue;
    }
    // Administration sessions come unlocked and hold no work.
    if (!Session->IncludeInScans()) continue;
    // A connected session is unlocked without a further test. A dead one is unlocked only if it
    // was not removed, since otherwise it no longer exists.
    if (Session->Connected() || !RemoveDeadSessionHoldingWork(*Session, Now, Waiting))
      UnlockSession(*Session);
  }
  if (Waiting || Busy) FSessionsMayBeDead.store(true);
}

// Works in two passes: the first collects the handles of sessions that seem idle under the read
// lock, the second locks them one by one and rolls back. The registry is therefore not held while
// transactions are undone.
void TCairnServerManager::RollBackIdleTransactions() {
  const std::chrono::seconds Limit(FConfiguration->Limits().IdleTransactionTimeout);
  const auto Now = std::chrono::steady_clock::now();
  // Looked at without their locks: only those idle so long are locked, each on its own, and a
  // session found there without a transaction not again before its next request.
  std::vector<int32_t> Idle;
  FSessionsLock.EnterRead();
  int32_t Handle = 0;
  TCairnHandleObject* Object = nullptr;
  while (FSessions.NextObject(Handle, Object)) {
    const auto* Session = static_cast<TCairnBaseSession*>(Object);
    if (!Session->IncludeInScans()) continue;
    // Idle time is measured on the steady clock, so a change of the system's time neither hastens
    // nor delays a rollback. A zero idle time is passed over whatever the limit is.
    const auto For = static_cast<const TCairnServerSession*>(Session)->IdleFor(Now);
    if (For > std::chrono::steady_clock::duration::zero() && For >= Limit) Idle.push_back(Handle);
  }
  FSessionsLock.LeaveRead();
  for (const int32_t Each : Idle) {
    // Only the handle was kept from the first pass, because the session may have been removed
    // since. It is looked up again and locked before the registry is released, so it cannot go
    // while it is worked on.
    FSessionsLock.EnterRead();
    auto* Found = static_cast<TCairnBaseSession*>(FSessions.FindObject(Each));
    // A session busy in a request is not idle.
    const bool Locked = Found != nullptr && Found->IncludeInScans() && FSessions.LockObject(Found, 1);
    FSessionsLock.LeaveRead();
    if (!Locked) continue;
    // The unlocking is tied to the scope because the body can leave early, by the continue below
    // or by an exception from the rollback.
    TScopeExit Unlock([&] { UnlockSession(*Found); });
    auto& Session = static_cast<TCairnServerSession&>(*Found);
    // The limit is passed again because a request may have run between the two passes. An empty
    // result means that nothing was rolled back, and then nothing is logged.
    const std::vector<std::string> Databases = Session.RollBackIdleTransactions(Limit);
    if (Databases.empty()) continue;
    const TCairnSessionInfo Info = Session.Info();
    std::string Names;
    // The comma is put before a name only when another precedes it, so Sales and Stock give
    // "Sales, Stock".
    for (const std::string& Name : Databases) Names += (Names.empty() ? "" : ", ") + Name;
    LogEvent(lcWarning, leNone, Info.Handle, 0, 0, Info.UserName, Info.IsEncrypted,
             Info.UserAddress, Info.UniqueID, 0, ServerEngineVersion,
             "Transaction without a request for " + std::to_string(Limit.count()) +
                 " seconds rolled back and its locks released [" + Names + "]",
             cairn::Now());
  }
}

// Walks the sessions of both kinds once and removes dead ones that hold work too long, exceed the
// permitted number or have expired. Every session it gets is locked, so each path through the loop
// must either unlock it or remove it.
void TCairnServerManager::RemoveDeadSessions() {
  PurgeMemoryFilesWhenIdle();
  const uint16_t MaxDead = FConfiguration->MaxDeadSessions();
  const uint16_t Expires = FConfiguration->DeadSessionExpires();
  const double Now = cairn::Now();
  const auto Expired = [&](const TCairnBaseSession& Session) {
    // An expiry of 0 switches ageing off. Otherwise the time must be exceeded: with 300 seconds a
    // session dead for exactly 300 stays until a later walk.
    return Expires != 0 && SecondsBetweenDateTimes(Session.LastConnected(), Now) > Expires;
  };
  int32_t DeadCount = 0, Handle = 0;
  for (;;) {
    TCairnBaseSession* Session = nullptr;
    // Sessions of both kinds come locked: administration sessions too are freed only locked.
    const TSessionLookup Lookup = NextSessionStep(Handle, Session, 0, true, true);
    if (Lookup == slNone) break;
    if (Lookup == slBusy) continue;  // busy in a request: passed over, the walk goes on after it
    if (Session->Connected()) {
      UnlockSession(*Session);
      continue;
    }
    if (Session->IncludeInScans()) {
      // Waiting is required by the call but not looked at here. A session still within its work
      // timeout goes on to the count and expiry tests below like any other dead one.
      bool Waiting = false;
      if (RemoveDeadSessionHoldingWork(*Session, Now, Waiting)) continue;
      // The count is raised before the comparison, so the first MaxDead sessions in the order of
      // the walk stay. With a maximum of 2 and three unexpired dead sessions, the third is
      // removed. An expired session is counted too, while one removed for its work is not.
      if (++DeadCount > MaxDead || Expired(*Session))
        RemoveDeadSession(*Session, "Dead session removed");
      else
        UnlockSession(*Session);
    } else if (Expired(*Session)) {
      // Administration sessions age out too, but do not count against MaxDeadSessions.
      RemoveDeadSession(*Session, "Dead admin session removed");
    } else {
      UnlockSession(*Session);
    }
  }
}

// ---- Scheduled events

void TCairnServerManager::CheckScheduledEvents() {
  // Threads that have finished are cleared away first, so they do not pile up from one check to
  // the next. This pass does not wait for those still running.
  ReapScheduledEvents(/*WaitForAll=*/false);
  TStringList Names;
  FConfiguration->GetEventList(Names);
  for (int32_t I = 0; I < Names.Count(); ++I) {
    TCairnConfigEvent Event;
    // An event deleted since the list was made gives false here and is skipped. One in progress is
    // skipped even if it is due again, so an event does not overlap itself.
    if (!FConfiguration->GetEvent(Names[I], Event) || Event.FInProgress) continue;
    if (IsScheduledEventDue(Event, Now())) StartScheduledEvent(Names[I]);
  }
}

void TCairnServerManager::StartScheduledEvent(std::string_view EventName) {
  // In progress before the thread starts, so no later check can start it a second time.
  if (!FConfiguration->ModifyEventInProgress(EventName, true)) return;
  // The event is already marked as in progress. If the thread cannot be created or stored, the
  // mark is taken back in the handler below, as otherwise later checks would skip the event for
  // good.
  try {
    // The thread is created before the list is locked, so that the section covers only the
    // insertion.
    auto Thread = std::make_unique<TCairnScheduledEventThread>(*this, EventName);
    std::lock_guard<std::mutex> Guard(FEventThreadsSection);
    FEventThreads.push_back(std::move(Thread));
  } catch (const std::exception& E) {
    FConfiguration->ModifyEventInProgress(EventName, false);
    LogEvent(lcError, leScheduledEvent,
             "Scheduled event " + std::string(EventName) + " error [" + ErrorText(E) + "]");
  }
}

// Moves threads out of the shared list under the lock and destroys them after it. Destroying one
// waits for its end, and an event may run long; with the lock held, starting or reaping others
// would have to wait as well.
void TCairnServerManager::ReapScheduledEvents(bool WaitForAll) {
  std::vector<std::unique_ptr<TCairnScheduledEventThread>> Ended;
  {
    std::lock_guard<std::mutex> Guard(FEventThreadsSection);
    // The predicate tells what stays: a thread that is still running, and only if not all are
    // waited for. With one running and one finished thread, a normal pass keeps the first and
    // moves the second, while WaitForAll moves both.
    auto Keep = std::stable_partition(
        FEventThreads.begin(), FEventThreads.end(),
        [WaitForAll](const auto& Thread) { return !WaitForAll && !Thread->Finished(); });
    std::move(Keep, FEventThreads.end(), std::back_inserter(Ended));
    // The entries from Keep on are empty after the move and must be erased, since a later pass
    // would call Finished through a null pointer.
    FEventThreads.erase(Keep, FEventThreads.end());
  }
  Ended.clear();  // waits for each, outside the lock
}

// Waits for the events in the list at the moment of the call. The timer goes on, so an event that
// falls due afterwards is not covered.
void TCairnServerManager::WaitForScheduledEvents() {
  ReapScheduledEvents(/*WaitForAll=*/true);
}

// ---- The factory

void InstallServerManagerFactory(TCairnEngineManager& Engine, TCairnServerOptions Options) {
  // The options are moved into the factory and stay with it, so the caller's copy need not live
  // on. Each server the factory makes gets these same options, combined with the arguments of its
  // own creation.
  Engine.ServerAdmin().SetServerManagerFactory(
      [Options = std::move(Options)](TCairnEngineManager& ForEngine,
                                     const TCairnServerArguments& Arguments) {
        return std::unique_ptr<::cairn::TCairnServerManager>(
            std::make_unique<TCairnServerManager>(ForEngine, Arguments, Options));
      });
}

}  // namespace cairn::server
