// The server's sessions.

#include "engine/server/server_session.h"

#include <algorithm>

#include "engine/cursor/cursor.h"
#include "engine/server/server_manager.h"
#include "engine/server/server_paths.h"
#include "engine/server/server_random.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/support/date_time.h"
#include "engine/support/utils.h"

namespace cairn::server {

using TStateGuard = std::lock_guard<std::mutex>;

// Each session gets its own GUID here, the one MatchesIdentity compares with what a client sends.
// Until a connection is attached, the last-connected time is the creation time.
TCairnBaseSession::TCairnBaseSession(TCairnServerManager& Owner)
    : FServerManager(Owner),
      FUserUniqueID(NewGuidText()),
      FCreated(Now()),
      FLastConnected(FCreated) {}

TCairnBaseSession::~TCairnBaseSession() = default;

// Attaches a connection, taking the session over from an earlier one if there is one. The fields
// change together under the state lock; the calls on the connections come after it is released.
void TCairnBaseSession::Connect(TCairnSessionConnection& Connection) {
  TCairnSessionConnection* Previous;
  {
    TStateGuard Guard(FStateSection);
    Previous = FThread;
    FThread = &Connection;
    FUserAddress = Connection.ClientAddress();
    // Disconnect clears FUserAddress but leaves this copy, so the address can still be shown
    // afterwards.
    FLastAddress = FUserAddress;
    FUserProcess = Connection.ClientProcess();
    FUserThread = Connection.ClientThread();
    FIsEncrypted = Connection.ClientEncrypted();
    FLastConnected = Now();
    // The mark belongs to one attachment, so each new connection starts uncounted.
    FUserCounted = false;
    // Fixed by the first attachment only: a session first attached over an encrypted connection
    // keeps FMadeEncrypted true even when a later one is plain, while FIsEncrypted follows the
    // current connection.
    if (!FAttachedOnce) FMadeEncrypted = FIsEncrypted;
    FAttachedOnce = true;
  }
  // The old connection no longer serves the session: its end must not disconnect the new one.
  if (Previous != nullptr && Previous != &Connection) {
    Previous->SetSessionHandle(0);
    Previous->CloseConnection();
  }
  Connection.SetSessionHandle(Handle());
}

// Detaches the connection but keeps the session with its user name and last address, so that
// Connect can attach another one. Without a user name it is shown as a logout; with one, as a
// disconnect, and then only if a connection was still attached.
void TCairnBaseSession::Disconnect() {
  TCairnSessionConnection* Connection = Thread();
  if (UserName().empty())
    DisplayLogout();
  else if (Connection != nullptr)
    DisplayDisconnect();
  if (Connection == nullptr) return;
  Connection->CloseConnection();
  Connection->SetSessionHandle(0);
  // Taken only now, because Thread() and UserName() above lock the same non-recursive mutex, and
  // holding it across them would deadlock.
  TStateGuard Guard(FStateSection);
  // From here on the time says when the connection ended, no longer when it began.
  FLastConnected = Now();
  FUserAddress.clear();
  FIsEncrypted = false;
  FUserCounted = false;
  FThread = nullptr;
}

// This lock is kept by the server manager and is separate from FStateSection, which guards the
// connection and user fields. A lock gained here or through TryLock is given back with Unlock.
void TCairnBaseSession::Lock(uint32_t WaitTimeout) {
  FServerManager.LockSession(*this, WaitTimeout);
}

bool TCairnBaseSession::TryLock(uint32_t WaitTimeout) {
  return FServerManager.TryLockSession(*this, WaitTimeout);
}

void TCairnBaseSession::Unlock() {
  FServerManager.UnlockSession(*this);
}

void TCairnBaseSession::CancelProgress() {
  // Under the state lock, so that the connection cannot be detached and gone meanwhile.
  TStateGuard Guard(FStateSection);
  // The state lock is held during this call, so CloseConnection must not come back into a session
  // method that takes it.
  if (FThread != nullptr) FThread->CloseConnection();
}

bool TCairnBaseSession::Connected() const {
  TStateGuard Guard(FStateSection);
  return FThread != nullptr;
}

// The lock covers only the reading of the pointer, not the use the caller makes of it afterwards.
TCairnSessionConnection* TCairnBaseSession::Thread() const {
  TStateGuard Guard(FStateSection);
  return FThread;
}

// Copies the fields under one lock, so that the address, the encryption flag and the connected
// flag belong to the same moment. Separate getter calls could straddle a Connect or Disconnect.
TCairnSessionInfo TCairnBaseSession::Info() const {
  TStateGuard Guard(FStateSection);
  return {Handle(),     FCreated,     FLastConnected,     FUserName,
          FUserAddress, FLastAddress, FUserUniqueID,      FUserProcess,
          FUserThread,  FIsEncrypted, FThread != nullptr, FUserCounted};
}

bool TCairnBaseSession::MadeEncrypted() const {
  TStateGuard Guard(FStateSection);
  return FMadeEncrypted;
}

bool TCairnBaseSession::UserCounted() const {
  TStateGuard Guard(FStateSection);
  return FUserCounted;
}

void TCairnBaseSession::SetUserCounted(bool Value) {
  TStateGuard Guard(FStateSection);
  FUserCounted = Value;
}

std::string TCairnBaseSession::UserName() const {
  TStateGuard Guard(FStateSection);
  return FUserName;
}

void TCairnBaseSession::SetUserName(std::string_view Value) {
  TStateGuard Guard(FStateSection);
  FUserName = Value;
  // Clearing the user name leaves the login name standing, so MemoryDirectory still names the same
  // folder after it.
  if (!Value.empty()) FLoginName = Value;
}

std::string TCairnBaseSession::LoginName() const {
  TStateGuard Guard(FStateSection);
  return FLoginName;
}

double TCairnBaseSession::LastConnected() const {
  TStateGuard Guard(FStateSection);
  return FLastConnected;
}

// The strongest identity sent decides alone. A unique ID is compared without regard to case, and a
// wrong one is not rescued by a matching process and thread. Without an ID the process name and
// thread must both match, and with neither ID nor process name there is nothing to compare and the
// answer is true.
bool TCairnBaseSession::MatchesIdentity(uint32_t ClientThread, std::string_view ClientProcess,
                                        std::string_view ClientUniqueID) const {
  // Read without the state lock: the ID is set in the constructor, and neither Connect nor
  // Disconnect changes it.
  if (!ClientUniqueID.empty()) return CompareTextNoCase(ClientUniqueID, FUserUniqueID) == 0;
  if (ClientProcess.empty()) return true;
  TStateGuard Guard(FStateSection);
  return CompareTextNoCase(ClientProcess, FUserProcess) == 0 && ClientThread == FUserThread;
}

// ---- Client sessions

namespace {

constexpr int32_t MaxSessionCursors = 4096;
constexpr int32_t MaxSessionStatements = 2048;

// A cursor under the handle its client knows it by.
class TCairnSessionCursor : public TCairnHandleObject {
 public:
  // Owned is true for a cursor that AddCursor took over and false for a statement's result cursor,
  // which the statement frees.
  TCairnSessionCursor(TCairnCursor* Cursor, bool Owned) : FCursor(Cursor), FOwned(Owned) {}
  ~TCairnSessionCursor() override {
    // Deleting a cursor makes the engine session report its removal, which arrives in
    // ForgetCursor; the entry must be out of the handle table by then.
    if (FOwned) delete FCursor;
  }
  // A copy would delete the same cursor a second time.
  TCairnSessionCursor(const TCairnSessionCursor&) = delete;
  TCairnSessionCursor& operator=(const TCairnSessionCursor&) = delete;

  TCairnCursor* Cursor() const { return FCursor; }
  // The cursor is being freed by its owner.
  void Disown() { FOwned = false; }

 private:
  TCairnCursor* FCursor;
  bool FOwned;
};

}  // namespace

// Builds the folder name for a user's in-memory databases from the user and process names.
// Separators, wildcards and dots become "_", so neither name can add a path level or act as a
// mask: "John.Doe" with "C:\app.exe" gives "John_Doe@C__app_exe".
std::string MemoryDirectoryOf(std::string_view UserName, std::string_view ClientProcess) {
  const auto Plain = [](std::string_view Text) {
    std::string Part(TrimBlanks(Text));
    // "@" is replaced too, which leaves exactly one in the result: "a@b" with "c" gives "a_b@c",
    // and "a" with "b@c" gives "a@b_c".
    for (char& C : Part)
      if (C == '/' || C == '\\' || C == ':' || C == '*' || C == '?' || C == '.' || C == '@')
        C = '_';
    // Keeps both sides of the "@" filled, so two empty names give "_@_".
    if (Part.empty()) Part = "_";
    return Part;
  };
  return Plain(UserName) + "@" + Plain(ClientProcess);
}

// Starts the engine session and wires its removal events to the handle tables. The path and rights
// handlers are not set here but on each Connect.
TCairnServerSession::TCairnServerSession(TCairnServerManager& Owner) : TCairnBaseSession(Owner) {
  TCairnEngineManager& Engine = Owner.Engine();
  Engine.StartSession(FSessionManager);
  FSessionManager->SetPrivateDirectory(
      ExpandServerPath(Owner.Configuration().TemporaryDirectory()));
  // The tables exist before the two handlers below are set, because both handlers walk FCursors.
  FCursors = std::make_unique<TCairnHandleObjects>(MaxSessionCursors);
  FStatements = std::make_unique<TCairnHandleObjects>(MaxSessionStatements);
  FSessionManager->SetOnRemoveCursor(
      [this](TCairnDatabaseCursor& Cursor) { ForgetCursor(Cursor); });
  // A database can lose its last use to a statement's query; its cursors must not outlive it.
  FSessionManager->SetOnFreeDatabase([this](TCairnDatabaseManager& Database) {
    FreeCursors(&Database);
  });
}

TCairnServerSession::~TCairnServerSession() {
  // The statements (with their result cursors) and the cursors go before their databases.
  FreeStatements(nullptr);
  FreeCursors(nullptr);
  // Closed last, since the statements and cursors freed above still report to this engine session
  // while they go.
  ServerManager().Engine().CloseSession(FSessionManager);
}

// Frees the entries of one database's cursors, or of every database when Database is null. Entries
// from AddResultSetCursor go as well, but their cursors stay with their statement.
void TCairnServerSession::FreeCursors(const TCairnDatabaseManager* Database) {
  int32_t Handle = 0;
  TCairnHandleObject* Object = nullptr;
  while (FCursors->NextObject(Handle, Object)) {
    auto* Entry = static_cast<TCairnSessionCursor*>(Object);
    // This reads through the cursor, so an entry must never outlast its cursor; ForgetCursor sees
    // to that for cursors freed elsewhere.
    if (Database != nullptr && &Entry->Cursor()->DatabaseManager() != Database) continue;
    // Unregistered first, so that the cursor's removal finds nothing left to forget.
    FCursors->RemoveObject(Entry);
    delete Entry;
  }
}

// Gives back one use of the database. With a use count of 2, the other use keeps it open and the
// statements and cursors stay; with 1, this is the last use and they are freed first.
void TCairnServerSession::CloseDatabase(TCairnDatabaseManager& Database) {
  // A cursor must not outlive its database, whatever the client still holds.
  if (Database.UseCount() <= 1) {
    // Statements go first because their result cursors go with them; FreeCursors then takes what
    // is left.
    FreeStatements(&Database);
    FreeCursors(&Database);
  }
  FSessionManager->CloseDatabase(&Database);
}

// Null means the statements of every database, as in FreeCursors.
void TCairnServerSession::FreeStatements(const TCairnDatabaseManager* Database) {
  int32_t Handle = 0;
  TCairnHandleObject* Object = nullptr;
  while (FStatements->NextObject(Handle, Object)) {
    auto* Statement = static_cast<TCairnStatementManager*>(Object);
    if (Database != nullptr && Statement->DatabaseManager() != Database) continue;
    // RemoveObject only takes the statement out of the table; freeing it is the next line's work.
    FStatements->RemoveObject(Statement);
    delete Statement;
  }
}

// The table takes ownership, and the client knows the statement by the returned handle from then
// on.
int32_t TCairnServerSession::AddStatement(std::unique_ptr<TCairnStatementManager> Statement) {
  return FStatements->AddObject(std::move(Statement))->Handle();
}

TCairnStatementManager* TCairnServerSession::FindStatement(int32_t Handle) const {
  // The cast holds because AddStatement is what fills this table, and it accepts nothing but
  // statement managers.
  return static_cast<TCairnStatementManager*>(FStatements->FindObject(Handle));
}

// The reference is dead after this call. Handles the client held for the statement's result
// cursors go too, through ForgetCursor, as those cursors are freed.
void TCairnServerSession::FreeStatement(TCairnStatementManager& Statement) {
  FStatements->RemoveObject(&Statement);
  delete &Statement;
}

int32_t TCairnServerSession::AddCursor(std::unique_ptr<TCairnCursor> Cursor) {
  // Cursor still owns the object while the entry is allocated, so nothing leaks if that allocation
  // throws.
  auto Entry = std::make_unique<TCairnSessionCursor>(Cursor.get(), true);
  Cursor.release();  // the entry owns it now
  return FCursors->AddObject(std::move(Entry))->Handle();
}

// Gives a statement's result cursor a handle without taking it over. The entry leaves by
// FreeCursor, or by ForgetCursor when the statement frees the cursor.
int32_t TCairnServerSession::AddResultSetCursor(TCairnCursor& Cursor) {
  return FCursors->AddObject(std::make_unique<TCairnSessionCursor>(&Cursor, false))->Handle();
}

// Finds owned and result set cursors alike; null means the handle is not in use in this session.
TCairnCursor* TCairnServerSession::FindCursor(int32_t Handle) const {
  const auto* Entry = static_cast<const TCairnSessionCursor*>(FCursors->FindObject(Handle));
  return Entry != nullptr ? Entry->Cursor() : nullptr;
}

// Returns false for an unknown handle and changes nothing. For a result set cursor only the handle
// goes, as the entry does not own the cursor.
bool TCairnServerSession::FreeCursor(int32_t Handle) {
  auto* Entry = static_cast<TCairnSessionCursor*>(FCursors->FindObject(Handle));
  if (Entry == nullptr) return false;
  // Unregistered first, so that an owned cursor's removal finds nothing left to forget.
  FCursors->RemoveObject(Entry);
  delete Entry;
  return true;
}

// The reverse of FindCursor, by a walk over the whole table. 0 means the cursor has no handle
// here, which works because 0 is also where a walk starts, before the first entry.
int32_t TCairnServerSession::CursorHandle(const TCairnCursor& Cursor) const {
  int32_t Handle = 0;
  TCairnHandleObject* Object = nullptr;
  while (FCursors->NextObject(Handle, Object))
    if (static_cast<const TCairnSessionCursor*>(Object)->Cursor() == &Cursor) return Handle;
  return 0;
}

// Counts by walking the table, so result set cursors are included.
int32_t TCairnServerSession::CursorCount() const {
  int32_t Count = 0, Handle = 0;
  TCairnHandleObject* Object = nullptr;
  while (FCursors->NextObject(Handle, Object)) ++Count;
  return Count;
}

// Called by the engine session when a cursor is removed. It drops the entry, so that no handle
// leads to a freed cursor. Finding none is normal: FreeCursor and FreeCursors unregister their
// entry before deleting it.
void TCairnServerSession::ForgetCursor(const TCairnDatabaseCursor& Cursor) {
  int32_t Handle = 0;
  TCairnHandleObject* Object = nullptr;
  while (FCursors->NextObject(Handle, Object)) {
    auto* Entry = static_cast<TCairnSessionCursor*>(Object);
    // Both sides are compared as TCairnDatabaseCursor pointers, the type the engine reports, so
    // that the addresses are of the same base part.
    if (static_cast<const TCairnDatabaseCursor*>(Entry->Cursor()) != &Cursor) continue;
    FCursors->RemoveObject(Entry);
    // The cursor is already on its way out, so without this the entry's destructor would delete it
    // a second time.
    Entry->Disown();
    delete Entry;
    return;
  }
}

void TCairnServerSession::Connect(TCairnSessionConnection& Connection) {
  // The base call comes first, since it stores the address that the next line passes on to the
  // engine session.
  TCairnBaseSession::Connect(Connection);
  FSessionManager->SetAddress(Info().UserAddress);
  InstallEngineHandlers();
}

void TCairnServerSession::Disconnect() {
  TCairnBaseSession::Disconnect();
  // The base has cleared the address by now, so the engine session is given an empty one while
  // nobody is connected.
  FSessionManager->SetAddress(Info().UserAddress);
}

// The engine session asks these handlers for a database's path and rights and for leave to carry
// out an operation. They capture this, so they must not be called once the session is gone.
void TCairnServerSession::InstallEngineHandlers() {
  FSessionManager->SetOnGetPath(
      [this](std::string_view DatabaseName, std::string& Path) { DoGetPath(DatabaseName, Path); });
  FSessionManager->SetOnGetRights([this](std::string_view DatabaseName, int32_t& Rights) {
    DoGetRights(DatabaseName, Rights);
  });
  FSessionManager->SetOnCheckRights(
      [this](TCairnDatabaseManager& Database, uint8_t Right) { CheckRight(Database, Right); });
}

bool TCairnServerSession::HoldsWork() const {
  for (TCairnDatabaseManager* Database : FSessionManager->DatabaseManagers())
    if (Database->HoldsWork()) return true;
  return false;
}

// How long the session has been idle, or zero when FIdleSince is 0, the mark for not idle. The
// stored number is a steady-clock tick count, so changes to the system's clock do not disturb it.
std::chrono::steady_clock::duration TCairnServerSession::IdleFor(
    std::chrono::steady_clock::time_point Now) const {
  const int64_t Since = FIdleSince.load(std::memory_order_relaxed);
  if (Since == 0) return {};
  return Now - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(Since));
}

// Rolls back the open transactions of a session idle for at least Limit and returns the names of
// their databases. With a limit of 30 seconds, a session idle for 29 is left alone and one idle
// for 30 is handled.
std::vector<std::string> TCairnServerSession::RollBackIdleTransactions(std::chrono::seconds Limit) {
  std::vector<std::string> Names;
  const auto Idle = IdleFor(std::chrono::steady_clock::now());
  // Zero is tested by itself because a limit of 0 would otherwise let a session that is not idle
  // through: 0 < 0 is false.
  if (Idle == std::chrono::steady_clock::duration::zero() || Idle < Limit) return Names;
  // Looked at: without a transaction now it has none until its next request.
  FIdleSince.store(0, std::memory_order_relaxed);
  for (TCairnDatabaseManager* Database : FSessionManager->DatabaseManagers()) {
    if (!Database->InTransaction()) continue;
    Database->RollbackTransaction();
    Names.push_back(Database->Name());
  }
  // Keeps the limit in seconds as text, such as "30", and is set only when something was rolled
  // back.
  if (!Names.empty()) FIdleRollbackNotice = std::to_string(Limit.count());
  return Names;
}

// Uses the login name, since the user name may have been cleared while the in-memory databases
// still belong to the same folder.
std::string TCairnServerSession::MemoryDirectory() const {
  return MemoryDirectoryOf(LoginName(), Info().UserProcess);
}

// Looks only among this session's own databases, so a handle from another session is not resolved
// there. An unknown handle ends in an error, never in a return.
TCairnDatabaseManager& TCairnServerSession::FindDatabase(int32_t Handle) const {
  for (TCairnDatabaseManager* Database : FSessionManager->DatabaseManagers())
    if (Database->Handle() == Handle) return *Database;
  ServerManager().Engine().RaiseError(CAIRN_REMOTEINVREQUEST,
                                      {.RemoteName = ServerManager().Name()});
}

void TCairnServerSession::DoGetPath(std::string_view DatabaseName, std::string& Path) const {
  // In-memory databases are not looked up in the configuration; their path comes from the user and
  // process names.
  if (IsMemoryDatabaseName(DatabaseName)) {
    Path = MemoryDirectory();
    return;
  }
  // CheckForDatabase fills in Path as it looks the name up for this user; a false answer becomes
  // the error that there is no such database.
  if (!ServerManager().Configuration().CheckForDatabase(UserName(), DatabaseName, Path))
    ServerManager().Engine().RaiseError(
        CAIRN_REMOTENODB,
        {.RemoteName = ServerManager().Name(), .DatabaseName = std::string(DatabaseName)});
}

// A user has full administrator rights over in-memory databases, whose folder carries that user's
// login name; for other databases the configuration decides by user name.
void TCairnServerSession::DoGetRights(std::string_view DatabaseName, int32_t& Rights) const {
  Rights = IsMemoryDatabaseName(DatabaseName)
               ? TCairnServerConfiguration::GetAdminRights()
               : ServerManager().Configuration().GetDatabaseRights(UserName(), DatabaseName);
}

void TCairnServerSession::CheckRight(const TCairnDatabaseManager& Database, uint8_t Right) const {
  // The range test comes before RightBit, so a number above drRestore, the last right, is refused
  // without a bit being made from it. Otherwise the right's bit must be set in the rights held
  // with the database.
  if (Right <= drRestore && (Database.FServerRights & RightBit(Right)) != 0) return;
  ServerManager().Engine().RaiseError(CAIRN_REMOTENOTAUTH, {.RemoteName = ServerManager().Name(),
                                                            .UserName = UserName(),
                                                            .DatabaseName = Database.Name()});
}

// This check and those below name one right each and leave the test to CheckRight, so a refusal
// gives the same error with the server, user and database names.
void TCairnServerSession::CheckRead(const TCairnDatabaseManager& Database) const {
  CheckRight(Database, drRead);
}
void TCairnServerSession::CheckInsert(const TCairnDatabaseManager& Database) const {
  CheckRight(Database, drInsert);
}
void TCairnServerSession::CheckUpdate(const TCairnDatabaseManager& Database) const {
  CheckRight(Database, drUpdate);
}
void TCairnServerSession::CheckDelete(const TCairnDatabaseManager& Database) const {
  CheckRight(Database, drDelete);
}
void TCairnServerSession::CheckCreate(const TCairnDatabaseManager& Database) const {
  CheckRight(Database, drCreate);
}
void TCairnServerSession::CheckAlter(const TCairnDatabaseManager& Database) const {
  CheckRight(Database, drAlter);
}
void TCairnServerSession::CheckDrop(const TCairnDatabaseManager& Database) const {
  CheckRight(Database, drDrop);
}
void TCairnServerSession::CheckRename(const TCairnDatabaseManager& Database) const {
  CheckRight(Database, drRename);
}
void TCairnServerSession::CheckMaintain(const TCairnDatabaseManager& Database) const {
  CheckRight(Database, drMaintain);
}
void TCairnServerSession::CheckBackup(const TCairnDatabaseManager& Database) const {
  CheckRight(Database, drBackup);
}
void TCairnServerSession::CheckRestore(const TCairnDatabaseManager& Database) const {
  CheckRight(Database, drRestore);
}

// Keeps what the manager returns in FUserData, which the later display calls hand back to it, so
// this one belongs before them.
void TCairnServerSession::DisplayConnect() {
  const TCairnSessionInfo State = Info();
  FUserData = ServerManager().DisplayConnect(State.IsEncrypted, State.UserAddress);
}

void TCairnServerSession::DisplayReconnect() {
  const TCairnSessionInfo State = Info();
  ServerManager().DisplayReconnect(State.IsEncrypted, State.UserAddress, FUserData.get());
}

void TCairnServerSession::DisplayLogin() {
  ServerManager().DisplayLogin(UserName(), FUserData.get());
}

void TCairnServerSession::DisplayLogout() {
  ServerManager().DisplayLogout(FUserData);
}

void TCairnServerSession::DisplayDisconnect() {
  // LastAddress is used because UserAddress is empty once the session is detached.
  ServerManager().DisplayDisconnect(FUserData.get(), Info().LastAddress);
}

}  // namespace cairn::server
