// Server administration through the engine manager.

#include "engine/storage/server_admin.h"

#include <algorithm>

#include "engine/support/threads.h"
#include "engine/support/utils.h"
#include "engine/storage/engine_events.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/field_definition.h"

namespace cairn {

namespace {

// Configuration failures without a constant name of their own.
constexpr uint16_t ErrInvalidProcedure = 11299;
// Raised when a get, modify or delete does not find the procedure, and by the user-rights calls on
// a procedure that does not exist.
constexpr uint16_t ErrNoProcedure = 11300;
constexpr uint16_t ErrDuplicateProcedure = 11301;
// Raised for a blank user name when rights are added; the other rights actions do not check for
// blanks.
constexpr uint16_t ErrInvalidProcedureUser = 11302;
// The procedure exists but the user has no entry in it; a missing procedure gives 11300 instead.
constexpr uint16_t ErrNoProcedureUser = 11303;
constexpr uint16_t ErrDuplicateProcedureUser = 11304;
// Raised for a blank event name in AddServerEvent.
constexpr uint16_t ErrInvalidEvent = 11305;
constexpr uint16_t ErrNoEvent = 11306;
constexpr uint16_t ErrDuplicateEvent = 11307;

// Shortest connect timeout the server accepts, in seconds.
constexpr uint16_t MinConnectTimeout = 60;

// An empty name counts as blank too, since all_of is true for an empty range. Only spaces are
// blank: a name made of a tab passes.
bool IsBlank(std::string_view Name) {
  return std::all_of(Name.begin(), Name.end(), [](char C) { return C == ' '; });
}

// Names the engine keeps for its own databases.
bool IsReservedDatabaseName(std::string_view Name) {
  // Trimmed first so that a reserved name with blanks around it is still recognised.
  const std::string_view Trimmed = TrimBlanks(Name);
  return CompareTextNoCase(Trimmed, "Memory") == 0 ||
         CompareTextNoCase(Trimmed, "Remote_Query") == 0;
}

// Error contexts hold std::string, and a string_view does not convert to one implicitly, hence the
// explicit step in the braced contexts below.
std::string Text(std::string_view Value) {
  return std::string(Value);
}

// The look-up's result is the answer; the description and path it fills in are thrown away.
bool DatabaseExists(TCairnServerConfiguration& Config, std::string_view Name) {
  std::string Description, Path;
  return Config.GetDatabase(Name, Description, Path);
}

// Has the same signature as DatabaseExists so that either can be stored in
// TCairnUserRightsKind::Exists.
bool ProcedureExists(TCairnServerConfiguration& Config, std::string_view Name) {
  std::string Description;
  return Config.GetProcedure(Name, Description);
}

}  // namespace

using TConfig = TCairnServerConfiguration;

// What the user-rights routines of one kind of object use: the configuration's calls, the
// errors and the context entry that names the object.
struct TCairnUserRightsKind {
  // A plain function rather than a member pointer, because the look-ups for databases and
  // procedures take different arguments.
  bool (*Exists)(TConfig& Config, std::string_view Name);
  // A false result is reported as a missing object, with NoObject.
  bool (TConfig::*UserList)(std::string_view Name, TStringList& List);
  // Rights is an output here and an input in the next two calls. False means that the user has no
  // entry.
  bool (TConfig::*GetUser)(std::string_view Name, std::string_view User, int32_t& Rights);
  // False is reported as DuplicateUser, unlike the other user calls, where it becomes NoUser.
  bool (TConfig::*AddUser)(std::string_view Name, std::string_view User, int32_t Rights);
  bool (TConfig::*ModifyUser)(std::string_view Name, std::string_view User, int32_t Rights);
  bool (TConfig::*DeleteUser)(std::string_view Name, std::string_view User);
  // These four error codes share one type, so the compiler will not notice if two of them are
  // swapped in a table below.
  uint16_t NoObject;
  uint16_t InvalidUser;
  uint16_t NoUser;
  uint16_t DuplicateUser;
  // Picks the context field that receives the object's name, so the same code can fill in
  // DatabaseName or ProcedureName.
  std::string TCairnErrorContext::*ObjectName;

  // User stays empty when the object itself is missing and the error is not about a user. The
  // server's name is not set here; Fail adds it.
  TCairnErrorContext Context(std::string_view Name, std::string_view User = {}) const {
    TCairnErrorContext Result;
    Result.UserName = Text(User);
    Result.*ObjectName = Text(Name);
    return Result;
  }
};

namespace {

// The values are matched to the fields by position. AddUser and ModifyUser have the same type, so
// keep the order of the struct: exchanging them would compile and turn an add into a modify.
const TCairnUserRightsKind DatabaseUserRights{DatabaseExists,
                                              &TConfig::GetDatabaseUserList,
                                              &TConfig::GetDatabaseUser,
                                              &TConfig::AddDatabaseUser,
                                              &TConfig::ModifyDatabaseUser,
                                              &TConfig::DeleteDatabaseUser,
                                              CAIRN_REMOTENODB,
                                              CAIRN_REMOTEINVDBUSER,
                                              CAIRN_REMOTENODBUSER,
                                              CAIRN_REMOTEDUPDBUSER,
                                              &TCairnErrorContext::DatabaseName};

// The same table for procedures, with the codes 11300, 11302, 11303 and 11304 in the order missing
// object, invalid user, missing user, duplicate user.
const TCairnUserRightsKind ProcedureUserRights{ProcedureExists,
                                               &TConfig::GetProcedureUserList,
                                               &TConfig::GetProcedureUser,
                                               &TConfig::AddProcedureUser,
                                               &TConfig::ModifyProcedureUser,
                                               &TConfig::DeleteProcedureUser,
                                               ErrNoProcedure,
                                               ErrInvalidProcedureUser,
                                               ErrNoProcedureUser,
                                               ErrDuplicateProcedureUser,
                                               &TCairnErrorContext::ProcedureName};

}  // namespace

// No server exists after construction. Until CreateServer makes one, the administration calls do
// nothing or return zero, false or empty lists.
TCairnServerAdmin::TCairnServerAdmin(TCairnEngineManager& Engine) : FEngine(Engine) {}

TCairnServerAdmin::~TCairnServerAdmin() = default;

void TCairnServerAdmin::CreateServer(const TCairnServerArguments& Arguments) {
  // A second call keeps the running server and ignores the new arguments; to apply them, call
  // FreeServer first. Without a factory the call has no effect and raises nothing.
  if (FServer || !FFactory) return;
  FServer = FFactory(FEngine, Arguments);
}

void TCairnServerAdmin::FreeServer() {
  // Taken out first so that notifications raised while it stops no longer see it.
  std::unique_ptr<TCairnServerManager> Server = std::move(FServer);
  // Does nothing if there was no server, so FreeServer may be called repeatedly. Pointers obtained
  // from ActiveServer or ActiveConfiguration are dangling from here on.
  Server.reset();
}

// The single test that the administration calls go through: the engine must run as a server and a
// server must have been created. FServer keeps ownership, so callers must not delete the result or
// keep it beyond FreeServer.
TCairnServerManager* TCairnServerAdmin::ActiveServer() const {
  return FEngine.IsServer() ? FServer.get() : nullptr;
}

// The configuration belongs to the server and goes with it. Null tells the caller to return
// quietly instead of raising an error.
TCairnServerConfiguration* TCairnServerAdmin::ActiveConfiguration() const {
  TCairnServerManager* Server = ActiveServer();
  return Server ? &Server->Configuration() : nullptr;
}

// Needs FServer to be set, so it may be called only after ActiveConfiguration has returned a
// configuration. Callers go straight on after a failed check, so they depend on RaiseError not
// returning. The context is taken by value because the server's name is added to it.
void TCairnServerAdmin::Fail(uint16_t ErrorCode, TCairnErrorContext Context) const {
  Context.RemoteName = FServer->Name();
  FEngine.RaiseError(ErrorCode, Context);
}

void TCairnServerAdmin::GetObjectUserNames(const TCairnUserRightsKind& Kind,
                                           std::string_view ObjectName, TStringList& List) {
  // Emptied before the server is looked up, so without a server the caller gets an empty list and
  // not the names of an earlier call.
  List.Clear();
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // The inner parentheses are required: a call binds tighter than ->*, while Kind.UserList is
  // resolved before it.
  if (!(Config->*Kind.UserList)(ObjectName, List)) Fail(Kind.NoObject, Kind.Context(ObjectName));
}

// Carries out the four rights actions for both kinds of object. Errors are tested in a fixed
// order: a blank user on Add, then a missing object, then the outcome of the action. Rights is
// filled by Get, read by Add and Modify, and ignored by Delete.
void TCairnServerAdmin::ObjectUserRights(const TCairnUserRightsKind& Kind, TRightsAction Action,
                                         std::string_view ObjectName,
                                         std::string_view AuthorizedUser, int32_t& Rights) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // Blank names are refused just where an entry would be created. For the other actions the name
  // merely selects an existing entry, and a blank one that is not found ends as NoUser.
  if (Action == TRightsAction::Add && IsBlank(AuthorizedUser))
    Fail(Kind.InvalidUser, Kind.Context(ObjectName, AuthorizedUser));
  // Checked separately because the calls below return a plain false. Once the object is known to
  // exist, that false can be put down to the user.
  if (!Kind.Exists(*Config, ObjectName)) Fail(Kind.NoObject, Kind.Context(ObjectName));
  // Starts as a failure, so an action that matches no case raises an error and does not pass for
  // done.
  bool Done = false;
  switch (Action) {
    case TRightsAction::Get:
      Done = (Config->*Kind.GetUser)(ObjectName, AuthorizedUser, Rights);
      break;
    case TRightsAction::Add:
      Done = (Config->*Kind.AddUser)(ObjectName, AuthorizedUser, Rights);
      break;
    case TRightsAction::Modify:
      Done = (Config->*Kind.ModifyUser)(ObjectName, AuthorizedUser, Rights);
      break;
    case TRightsAction::Delete:
      Done = (Config->*Kind.DeleteUser)(ObjectName, AuthorizedUser);
      break;
  }
  // The same false has opposite meanings: adding a user who already has rights to a procedure
  // raises 11304, while modifying or deleting one who has none raises 11303.
  if (!Done)
    Fail(Action == TRightsAction::Add ? Kind.DuplicateUser : Kind.NoUser,
         Kind.Context(ObjectName, AuthorizedUser));
}

// ---- Users

void TCairnServerAdmin::GetServerUserNames(TStringList& List) {
  // Cleared even when there is no server, so old names do not pass for the current ones.
  List.Clear();
  if (auto* Config = ActiveConfiguration()) Config->GetUserList(List);
}

void TCairnServerAdmin::GetServerUser(std::string_view UserName, std::string& UserDescription,
                                      bool& IsAdministrator, uint16_t& MaxConnections) {
  // Without a server the method returns with the three outputs as the caller left them and raises
  // nothing, so initialise them before the call.
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // The context names just the user; the fields not given keep their defaults, and Fail adds the
  // server's name.
  if (!Config->GetUser(UserName, UserDescription, IsAdministrator, MaxConnections))
    Fail(CAIRN_REMOTENOUSER, {.UserName = Text(UserName)});
}

void TCairnServerAdmin::AddServerUser(std::string_view UserName, std::string_view UserPassword,
                                      std::string_view UserDescription, bool IsAdministrator,
                                      uint16_t MaxConnections) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // Has to precede AddUser, whose false result is reported as a duplicate and could not tell the
  // caller that the name was blank.
  if (IsBlank(UserName)) Fail(CAIRN_REMOTEINVUSER, {.UserName = Text(UserName)});
  if (!Config->AddUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections))
    Fail(CAIRN_REMOTEDUPUSER, {.UserName = Text(UserName)});
}

void TCairnServerAdmin::ModifyServerUser(std::string_view UserName, std::string_view UserPassword,
                                         std::string_view UserDescription, bool IsAdministrator,
                                         uint16_t MaxConnections) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // No test for a blank name: it serves to find an existing user, and one that is not found raises
  // the no-such-user error. The method takes no new name, so it cannot rename.
  if (!Config->ModifyUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections))
    Fail(CAIRN_REMOTENOUSER, {.UserName = Text(UserName)});
}

// Changes the password without the caller having to supply the description, administrator flag and
// connection limit that ModifyServerUser takes.
void TCairnServerAdmin::ModifyServerUserPassword(std::string_view UserName,
                                                 std::string_view UserPassword) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  if (!Config->ModifyUserPassword(UserName, UserPassword))
    Fail(CAIRN_REMOTENOUSER, {.UserName = Text(UserName)});
}

void TCairnServerAdmin::DeleteServerUser(std::string_view UserName) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // Deleting a user who does not exist is an error, so repeating a successful delete raises.
  if (!Config->DeleteUser(UserName)) Fail(CAIRN_REMOTENOUSER, {.UserName = Text(UserName)});
}

// ---- Databases

void TCairnServerAdmin::GetServerDatabaseNames(TStringList& List) {
  // Clearing first makes a missing server look the same as a server without databases.
  List.Clear();
  if (auto* Config = ActiveConfiguration()) Config->GetAllDatabaseList(List);
}

void TCairnServerAdmin::GetServerDatabase(std::string_view DatabaseName,
                                          std::string& DatabaseDescription,
                                          std::string& ServerPath) {
  // As with users, a missing server leaves both outputs untouched and raises nothing.
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  if (!Config->GetDatabase(DatabaseName, DatabaseDescription, ServerPath))
    Fail(CAIRN_REMOTENODB, {.DatabaseName = Text(DatabaseName)});
}

void TCairnServerAdmin::AddServerDatabase(std::string_view DatabaseName,
                                          std::string_view DatabaseDescription,
                                          std::string_view ServerPath) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // Blank and reserved names give the same error as an unusable directory, so the code alone does
  // not tell the caller which it was.
  if (IsBlank(DatabaseName) || IsReservedDatabaseName(DatabaseName))
    Fail(CAIRN_REMOTEINVDB, {.DatabaseName = Text(DatabaseName)});
  // AddDatabase returns false for two reasons and uses this flag to tell them apart: set, the
  // error is an invalid database; still false, a duplicate. It must therefore start as false.
  bool DirectoryError = false;
  if (!Config->AddDatabase(DatabaseName, DatabaseDescription, ServerPath, DirectoryError))
    Fail(DirectoryError ? CAIRN_REMOTEINVDB : CAIRN_REMOTEDUPDB,
         {.DatabaseName = Text(DatabaseName)});
}

void TCairnServerAdmin::ModifyServerDatabase(std::string_view DatabaseName,
                                             std::string_view DatabaseDescription,
                                             std::string_view ServerPath) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // Here the flag separates a directory problem from a database that was not found. Reserved names
  // are not tested, since no name is created.
  bool DirectoryError = false;
  if (!Config->ModifyDatabase(DatabaseName, DatabaseDescription, ServerPath, DirectoryError))
    Fail(DirectoryError ? CAIRN_REMOTEINVDB : CAIRN_REMOTENODB,
         {.DatabaseName = Text(DatabaseName)});
}

void TCairnServerAdmin::DeleteServerDatabase(std::string_view DatabaseName) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // A false result is reported as a missing database, the same error as for a failed look-up.
  if (!Config->DeleteDatabase(DatabaseName))
    Fail(CAIRN_REMOTENODB, {.DatabaseName = Text(DatabaseName)});
}

void TCairnServerAdmin::GetServerDatabaseUserNames(std::string_view DatabaseName,
                                                   TStringList& List) {
  // The table passed along decides which configuration calls and error codes are used, so
  // databases and procedures share one implementation.
  GetObjectUserNames(DatabaseUserRights, DatabaseName, List);
}

void TCairnServerAdmin::GetServerDatabaseUser(std::string_view DatabaseName,
                                              std::string_view AuthorizedUser,
                                              int32_t& UserRights) {
  // UserRights stays as it was when there is no server. A missing database and a user without an
  // entry raise different errors.
  ObjectUserRights(DatabaseUserRights, TRightsAction::Get, DatabaseName, AuthorizedUser,
                   UserRights);
}

void TCairnServerAdmin::AddServerDatabaseUser(std::string_view DatabaseName,
                                              std::string_view AuthorizedUser,
                                              int32_t RightsToAssign) {
  // RightsToAssign is this method's own copy, so passing it to the shared routine by reference
  // cannot change the caller's value. A user who already has rights raises the duplicate error;
  // use the modify call for those.
  ObjectUserRights(DatabaseUserRights, TRightsAction::Add, DatabaseName, AuthorizedUser,
                   RightsToAssign);
}

void TCairnServerAdmin::ModifyServerDatabaseUser(std::string_view DatabaseName,
                                                 std::string_view AuthorizedUser,
                                                 int32_t RightsToAssign) {
  // The user must already have an entry in the database; this call does not create one.
  ObjectUserRights(DatabaseUserRights, TRightsAction::Modify, DatabaseName, AuthorizedUser,
                   RightsToAssign);
}

void TCairnServerAdmin::DeleteServerDatabaseUser(std::string_view DatabaseName,
                                                 std::string_view AuthorizedUser) {
  // The shared routine takes the rights by reference, so it needs a variable even though Delete
  // does not look at it.
  int32_t Unused = 0;
  ObjectUserRights(DatabaseUserRights, TRightsAction::Delete, DatabaseName, AuthorizedUser, Unused);
}

// ---- Procedures

void TCairnServerAdmin::GetServerProcedureNames(TStringList& List) {
  // Cleared ahead of the server test, as in the other name lists.
  List.Clear();
  if (auto* Config = ActiveConfiguration()) Config->GetAllProcedureList(List);
}

void TCairnServerAdmin::GetServerProcedure(std::string_view ProcedureName,
                                           std::string& ProcedureDescription) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // An unknown procedure raises 11300; with no server the description is left alone.
  if (!Config->GetProcedure(ProcedureName, ProcedureDescription))
    Fail(ErrNoProcedure, {.ProcedureName = Text(ProcedureName)});
}

void TCairnServerAdmin::AddServerProcedure(std::string_view ProcedureName,
                                           std::string_view ProcedureDescription) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // A blank name raises 11299 before the configuration is touched; a name it then refuses is
  // reported as a duplicate, 11301.
  if (IsBlank(ProcedureName)) Fail(ErrInvalidProcedure, {.ProcedureName = Text(ProcedureName)});
  if (!Config->AddProcedure(ProcedureName, ProcedureDescription))
    Fail(ErrDuplicateProcedure, {.ProcedureName = Text(ProcedureName)});
}

void TCairnServerAdmin::ModifyServerProcedure(std::string_view ProcedureName,
                                              std::string_view ProcedureDescription) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // Replaces the description of an existing procedure. An unknown name raises 11300 and is not
  // added.
  if (!Config->ModifyProcedure(ProcedureName, ProcedureDescription))
    Fail(ErrNoProcedure, {.ProcedureName = Text(ProcedureName)});
}

void TCairnServerAdmin::DeleteServerProcedure(std::string_view ProcedureName) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // Raises 11300 when there was nothing to delete.
  if (!Config->DeleteProcedure(ProcedureName))
    Fail(ErrNoProcedure, {.ProcedureName = Text(ProcedureName)});
}

void TCairnServerAdmin::GetServerProcedureUserNames(std::string_view ProcedureName,
                                                    TStringList& List) {
  // An unknown procedure raises 11300, so an empty list without an error means that it has no
  // users or that there is no server.
  GetObjectUserNames(ProcedureUserRights, ProcedureName, List);
}

void TCairnServerAdmin::GetServerProcedureUser(std::string_view ProcedureName,
                                               std::string_view AuthorizedUser,
                                               int32_t& UserRights) {
  // Raises 11300 for an unknown procedure and 11303 for a user without an entry, tested in that
  // order.
  ObjectUserRights(ProcedureUserRights, TRightsAction::Get, ProcedureName, AuthorizedUser,
                   UserRights);
}

void TCairnServerAdmin::AddServerProcedureUser(std::string_view ProcedureName,
                                               std::string_view AuthorizedUser,
                                               int32_t RightsToAssign) {
  // The possible errors, in the order they are tested: 11302 for a blank user, 11300 for an
  // unknown procedure, 11304 for a user already entered.
  ObjectUserRights(ProcedureUserRights, TRightsAction::Add, ProcedureName, AuthorizedUser,
                   RightsToAssign);
}

void TCairnServerAdmin::ModifyServerProcedureUser(std::string_view ProcedureName,
                                                  std::string_view AuthorizedUser,
                                                  int32_t RightsToAssign) {
  // Raises 11303 if the user has no entry yet, so granting rights for the first time goes through
  // AddServerProcedureUser.
  ObjectUserRights(ProcedureUserRights, TRightsAction::Modify, ProcedureName, AuthorizedUser,
                   RightsToAssign);
}

void TCairnServerAdmin::DeleteServerProcedureUser(std::string_view ProcedureName,
                                                  std::string_view AuthorizedUser) {
  // A placeholder for the rights argument, which the delete branch does not use.
  int32_t Unused = 0;
  ObjectUserRights(ProcedureUserRights, TRightsAction::Delete, ProcedureName, AuthorizedUser,
                   Unused);
}

// ---- Scheduled events

void TCairnServerAdmin::GetServerEventNames(TStringList& List) {
  // Without a server the list comes back empty.
  List.Clear();
  if (auto* Config = ActiveConfiguration()) Config->GetEventList(List);
}

void TCairnServerAdmin::GetServerEvent(std::string_view EventName, std::string& EventDescription,
                                       uint8_t& EventRunType, double& EventStartDate,
                                       double& EventEndDate, double& EventStartTime,
                                       double& EventEndTime, uint16_t& EventInterval,
                                       TCairnConfigDays& EventDays, uint8_t& EventDayOfMonth,
                                       uint8_t& EventDayOfWeek, TCairnConfigMonths& EventMonths,
                                       double& EventLastRun) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  bool InProgress = false;  // the server's own business
  // InProgress is dropped on return, so a caller cannot learn from here whether the event is
  // running. An unknown event raises 11306; without a server the outputs keep the caller's values.
  if (!Config->GetEvent(EventName, EventDescription, EventRunType, EventStartDate, EventEndDate,
                        EventStartTime, EventEndTime, EventInterval, EventDays, EventDayOfMonth,
                        EventDayOfWeek, EventMonths, EventLastRun, InProgress))
    Fail(ErrNoEvent, {.EventName = Text(EventName)});
}

// Just the name is checked here; dates, times, days and months go to the configuration as given.
// The four dates and times are neighbouring doubles, so a call with two of them exchanged still
// compiles.
void TCairnServerAdmin::AddServerEvent(std::string_view EventName,
                                       std::string_view EventDescription, uint8_t EventRunType,
                                       double EventStartDate, double EventEndDate,
                                       double EventStartTime, double EventEndTime,
                                       uint16_t EventInterval, const TCairnConfigDays& EventDays,
                                       uint8_t EventDayOfMonth, uint8_t EventDayOfWeek,
                                       const TCairnConfigMonths& EventMonths) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // A blank name raises 11305, kept apart from 11307, which stands for any false result of
  // AddEvent.
  if (IsBlank(EventName)) Fail(ErrInvalidEvent, {.EventName = Text(EventName)});
  if (!Config->AddEvent(EventName, EventDescription, EventRunType, EventStartDate, EventEndDate,
                        EventStartTime, EventEndTime, EventInterval, EventDays, EventDayOfMonth,
                        EventDayOfWeek, EventMonths))
    Fail(ErrDuplicateEvent, {.EventName = Text(EventName)});
}

void TCairnServerAdmin::ModifyServerEvent(std::string_view EventName,
                                          std::string_view EventDescription, uint8_t EventRunType,
                                          double EventStartDate, double EventEndDate,
                                          double EventStartTime, double EventEndTime,
                                          uint16_t EventInterval, const TCairnConfigDays& EventDays,
                                          uint8_t EventDayOfMonth, uint8_t EventDayOfWeek,
                                          const TCairnConfigMonths& EventMonths) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // Takes the complete definition, so a caller who wants to change one value should read the event
  // with GetServerEvent and pass the rest back. The last run is not among the arguments and cannot
  // be set here.
  if (!Config->ModifyEvent(EventName, EventDescription, EventRunType, EventStartDate, EventEndDate,
                           EventStartTime, EventEndTime, EventInterval, EventDays, EventDayOfMonth,
                           EventDayOfWeek, EventMonths))
    Fail(ErrNoEvent, {.EventName = Text(EventName)});
}

void TCairnServerAdmin::DeleteServerEvent(std::string_view EventName) {
  auto* Config = ActiveConfiguration();
  if (!Config) return;
  // Raises 11306 for an unknown event.
  if (!Config->DeleteEvent(EventName)) Fail(ErrNoEvent, {.EventName = Text(EventName)});
}

// ---- Settings

void TCairnServerAdmin::GetServerConfig(bool& DenyLogins, uint16_t& MaxConnections,
                                        uint16_t& ConnectTimeout, uint16_t& DeadSessionInterval,
                                        uint16_t& DeadSessionExpires, uint16_t& MaxDeadSessions,
                                        std::string& TempDirectory,
                                        TStringList& AuthorizedAddresses,
                                        TStringList& BlockedAddresses) {
  // Both address lists are emptied even when there is no server; the other outputs then keep
  // whatever the caller had in them.
  AuthorizedAddresses.Clear();
  BlockedAddresses.Clear();
  if (auto* Config = ActiveConfiguration())
    Config->GetServer(DenyLogins, MaxConnections, ConnectTimeout, DeadSessionInterval,
                      DeadSessionExpires, MaxDeadSessions, TempDirectory, AuthorizedAddresses,
                      BlockedAddresses);
}

void TCairnServerAdmin::ModifyServerConfig(bool DenyLogins, uint16_t MaxConnections,
                                           uint16_t ConnectTimeout, uint16_t DeadSessionInterval,
                                           uint16_t DeadSessionExpires, uint16_t MaxDeadSessions,
                                           std::string_view TempDirectory,
                                           const TStringList& AuthorizedAddresses,
                                           const TStringList& BlockedAddresses) {
  // Takes the server rather than just its configuration, because the timer has to be changed as
  // well.
  TCairnServerManager* Server = ActiveServer();
  if (!Server) return;
  // The connect timeout is raised to the minimum without an error: 30 is passed on as 60, 90 stays
  // 90. The value stored can therefore differ from the one the caller gave. The other settings are
  // handed over unchanged.
  Server->Configuration().ModifyServer(
      DenyLogins, MaxConnections, std::max(ConnectTimeout, MinConnectTimeout), DeadSessionInterval,
      DeadSessionExpires, MaxDeadSessions, TempDirectory, AuthorizedAddresses, BlockedAddresses);
  // The timer holds its own interval, so it is set here along with the configuration. The value is
  // multiplied by 1000: 30 becomes 30,000, and the largest, 65,535, gives 65,535,000, which fits
  // in 32 bits.
  Server->DeadSessionTimer().SetInterval(static_cast<int32_t>(DeadSessionInterval) * 1000);
}

// ---- Control, statistics and sessions

void TCairnServerAdmin::StartAdminServer() {
  // Without an active server this does nothing and reports nothing, as do the three calls after
  // it; a caller who must know has to check separately.
  if (auto* Server = ActiveServer()) Server->StartAdminServer();
}

void TCairnServerAdmin::StopAdminServer() {
  if (auto* Server = ActiveServer()) Server->StopAdminServer();
}

void TCairnServerAdmin::StartMainServer() {
  if (auto* Server = ActiveServer()) Server->StartMainServer();
}

void TCairnServerAdmin::StopMainServer() {
  if (auto* Server = ActiveServer()) Server->StopMainServer();
}

double TCairnServerAdmin::GetServerUTCDateTime() {
  auto* Server = ActiveServer();
  // Zero stands for no active server, so it should not be taken for a real date.
  return Server ? Server->GetUTCDateTime() : 0;
}

int64_t TCairnServerAdmin::GetServerUpTime() {
  auto* Server = ActiveServer();
  // Zero can mean a missing server as well as one that has just started.
  return Server ? Server->GetUpTime() : 0;
}

double TCairnServerAdmin::GetServerMemoryUsage() {
  auto* Server = ActiveServer();
  return Server ? Server->GetMemoryUsage() : 0;
}

int32_t TCairnServerAdmin::GetServerSessionCount() {
  auto* Server = ActiveServer();
  // Without a server the count is zero, so a loop over the sessions simply does not run.
  return Server ? Server->GetServerSessionCount() : 0;
}

int32_t TCairnServerAdmin::GetServerConnectedSessionCount() {
  auto* Server = ActiveServer();
  return Server ? Server->GetConnectedServerSessionCount() : 0;
}

// Finds a session by its number and returns its SessionID, which is what DisconnectServerSession
// and RemoveServerSession expect; the number must not be passed to them. The outputs count only
// when the result is true, since without a server none of them is written.
bool TCairnServerAdmin::GetServerSessionInfo(int32_t SessionNum, int32_t& SessionID,
                                             double& CreatedOn, double& LastConnectedOn,
                                             std::string& UserName, std::string& UserAddress,
                                             bool& IsEncryptedSession,
                                             std::string& LastUserAddress) {
  auto* Server = ActiveServer();
  return Server &&
         Server->GetServerSessionInfo(SessionNum, SessionID, CreatedOn, LastConnectedOn, UserName,
                                      UserAddress, IsEncryptedSession, LastUserAddress);
}

bool TCairnServerAdmin::DisconnectServerSession(int32_t SessionID) {
  auto* Server = ActiveServer();
  // False covers both a missing server and a refusal by the server; no error is raised here for
  // either.
  return Server && Server->DisconnectServerSession(SessionID);
}

bool TCairnServerAdmin::RemoveServerSession(int32_t SessionID) {
  auto* Server = ActiveServer();
  return Server && Server->RemoveServerSession(SessionID);
}

// ---- Notifications

void TCairnServerAdmin::ServerStart() {
  // FServer is not tested. CreateServer assigns it after the factory returns, so a start reported
  // from within the factory still reaches the handler.
  if (FEngine.IsServer() && FOnServerStart) FOnServerStart();
}

void TCairnServerAdmin::ServerStop() {
  // FServer is tested here, unlike in the other notifications. FreeServer empties it before
  // destroying the server, so a stop reported during that destruction does not reach the handler.
  if (FEngine.IsServer() && FServer && FOnServerStop) FOnServerStop();
}

void TCairnServerAdmin::LogServerEvent(const TCairnLogRecord& LogRecord) {
  // The record is dropped when no handler is set; nothing here stores it.
  if (FEngine.IsServer() && FOnServerLogEvent) FOnServerLogEvent(LogRecord);
}

int32_t TCairnServerAdmin::GetServerLogCount() {
  // Set to zero first, so that a missing handler, or one that leaves the count alone, reports an
  // empty log.
  int32_t LogCount = 0;
  if (FEngine.IsServer() && FOnServerLogCount) FOnServerLogCount(LogCount);
  return LogCount;
}

TCairnLogRecord TCairnServerAdmin::GetServerLogRecord(int32_t Number) {
  // Without a handler the caller receives a default record. Number is passed on without a range
  // check, which is left to the handler.
  TCairnLogRecord LogRecord;
  if (FEngine.IsServer() && FOnServerLogRecord) FOnServerLogRecord(Number, LogRecord);
  return LogRecord;
}

TCairnServerUserData TCairnServerAdmin::ServerConnect(bool IsEncrypted,
                                                      std::string_view ConnectAddress) {
  // The handler may attach its own data to the new connection by filling this in; otherwise the
  // default value is returned.
  TCairnServerUserData UserData;
  if (FEngine.IsServer() && FOnServerConnect)
    FOnServerConnect(IsEncrypted, ConnectAddress, UserData);
  return UserData;
}

void TCairnServerAdmin::ServerReconnect(bool IsEncrypted, std::string_view ConnectAddress,
                                        TCairnBaseObject* UserData) {
  // Passes the existing user data on as a plain pointer, so the handler can use the object but
  // cannot replace the caller's pointer.
  if (FEngine.IsServer() && FOnServerReconnect)
    FOnServerReconnect(IsEncrypted, ConnectAddress, UserData);
}

void TCairnServerAdmin::ServerLogin(std::string_view UserName, TCairnBaseObject* UserData) {
  if (FEngine.IsServer() && FOnServerLogin) FOnServerLogin(UserName, UserData);
}

// Takes the user data holder by reference, not the bare object as at login, so the handler can
// change or empty what the caller holds.
void TCairnServerAdmin::ServerLogout(TCairnServerUserData& UserData) {
  if (FEngine.IsServer() && FOnServerLogout) FOnServerLogout(UserData);
}

void TCairnServerAdmin::ServerDisconnect(TCairnBaseObject* UserData,
                                         std::string_view LastConnectAddress) {
  if (FEngine.IsServer() && FOnServerDisconnect) FOnServerDisconnect(UserData, LastConnectAddress);
}

void TCairnServerAdmin::ServerScheduledEvent(std::string_view EventName, bool& Completed) {
  // Completed keeps the caller's value when there is no handler, so the caller must set it
  // beforehand to what an unhandled event should mean.
  if (FEngine.IsServer() && FOnServerScheduledEvent) FOnServerScheduledEvent(EventName, Completed);
}

void TCairnServerAdmin::ServerProcedure(
    TCairnSessionManager* SessionManager, std::string_view ProcedureName, uint16_t InParamCount,
    std::span<const TCairnFieldDefinition* const> InParamDefinitions,
    std::span<const uint8_t> InRecordBuffer, std::span<const std::vector<uint8_t>> InBlobBuffers,
    uint16_t& OutParamCount, std::vector<TCairnFieldDefinition>& OutParamDefinitions,
    std::vector<uint8_t>& OutRecordBuffer, uint16_t& OutBlobCount,
    std::vector<std::vector<uint8_t>>& OutBlobBuffers) {
  // The outputs are reset before the handler is looked for, so without one the caller sees an
  // empty result and not what an earlier call left behind.
  OutParamCount = 0;
  OutParamDefinitions.clear();
  OutRecordBuffer.clear();
  OutBlobCount = 0;
  OutBlobBuffers.clear();
  if (!FEngine.IsServer() || !FOnServerProcedure) return;
  // The smaller of the stated count and the definitions present: 5 stated with 3 definitions gives
  // 3. first() below requires this, and the cast loses nothing because the result is at most
  // InParamCount.
  const auto Count =
      static_cast<uint16_t>(std::min<std::size_t>(InParamCount, InParamDefinitions.size()));
  {
    // The inner braces limit this scope to the handler's call: it ends before the counts are
    // adjusted, and also when the handler throws.
    TCairnInsideEngineScope Inside(SessionManager, /*ClearAfter=*/true);
    FOnServerProcedure(SessionManager, ProcedureName, Count, InParamDefinitions.first(Count),
                       InRecordBuffer, InBlobBuffers, OutParamCount, OutParamDefinitions,
                       OutRecordBuffer, OutBlobCount, OutBlobBuffers);
  }
  // The session packs what the counts say: never more than there is.
  OutParamCount =
      static_cast<uint16_t>(std::min<std::size_t>(OutParamCount, OutParamDefinitions.size()));
  // A handler that reports 4 BLOBs but supplies 2 buffers ends up with 2. A count below the number
  // of buffers is kept, so a handler that fills buffers without setting the count returns none of
  // them.
  OutBlobCount = static_cast<uint16_t>(std::min<std::size_t>(OutBlobCount, OutBlobBuffers.size()));
}

}  // namespace cairn
