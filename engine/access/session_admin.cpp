// The session component's administration calls: each checks that the session is active,
// converts rights sets and day selectors, and hands the call to the remote administration of
// its session manager.

#include "engine/access/component_errors.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/engine.h"
#include "engine/access/engine_instance.h"
#include "engine/access/session.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/session_manager.h"

namespace cairn {

// Builds a fresh remote administration object over the engine session in FHandle and returns it by
// value. The calls below come through here once per operation, so the activity check is repeated
// each time and no administration object outlives the call that asked for it.
TCairnRemoteAdmin TCairnSession::Admin() {
  // DatabaseError throws, so the dereference of FHandle below is reached only with an active
  // session. Callers rely on that exception and make no check of their own.
  if (!Active()) DatabaseError(SSessionInactive);
  return TCairnRemoteAdmin(*FHandle);
}

// List goes on as the caller passed it. Unlike GetRemoteConfig, this layer does not clear it
// first.
void TCairnSession::GetRemoteUserNames(TStringList& List) {
  Admin().GetRemoteUserNames(List);
}

// The values come back through the reference parameters. An inactive session throws before any of
// them is touched, so the caller's variables then keep what they held.
void TCairnSession::GetRemoteUser(std::string_view UserName, std::string& UserPassword,
                                  std::string& UserDescription, bool& IsAdministrator,
                                  uint16_t& MaxConnections) {
  Admin().GetRemoteUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
}

// The texts travel as views, so the caller's strings must stay alive and unchanged until the call
// returns.
void TCairnSession::AddRemoteUser(std::string_view UserName, std::string_view UserPassword,
                                  std::string_view UserDescription, bool IsAdministrator,
                                  uint16_t MaxConnections) {
  Admin().AddRemoteUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
}

// Takes the complete set of user values, with no way to mark one as unchanged. A caller that wants
// to alter a single value reads the others with GetRemoteUser first and passes them back.
void TCairnSession::ModifyRemoteUser(std::string_view UserName, std::string_view UserPassword,
                                     std::string_view UserDescription, bool IsAdministrator,
                                     uint16_t MaxConnections) {
  Admin().ModifyRemoteUser(UserName, UserPassword, UserDescription, IsAdministrator,
                           MaxConnections);
}

// Needs only the name and the new password, so the caller does not have to supply the description,
// the administrator flag or the connection limit that ModifyRemoteUser asks for.
void TCairnSession::ModifyRemoteUserPassword(std::string_view UserName,
                                             std::string_view UserPassword) {
  Admin().ModifyRemoteUserPassword(UserName, UserPassword);
}

void TCairnSession::DeleteRemoteUser(std::string_view UserName) {
  Admin().DeleteRemoteUser(UserName);
}

void TCairnSession::GetRemoteDatabaseNames(TStringList& List) {
  Admin().GetRemoteDatabaseNames(List);
}

void TCairnSession::GetRemoteDatabase(std::string_view DatabaseName,
                                      std::string& DatabaseDescription, std::string& ServerPath) {
  Admin().GetRemoteDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

void TCairnSession::AddRemoteDatabase(std::string_view DatabaseName,
                                      std::string_view DatabaseDescription,
                                      std::string_view ServerPath) {
  Admin().AddRemoteDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

// As with users, the description and the path are both passed each time. DatabaseName selects the
// entry and there is no parameter for a new name, so this call offers no renaming.
void TCairnSession::ModifyRemoteDatabase(std::string_view DatabaseName,
                                         std::string_view DatabaseDescription,
                                         std::string_view ServerPath) {
  Admin().ModifyRemoteDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

void TCairnSession::DeleteRemoteDatabase(std::string_view DatabaseName) {
  Admin().DeleteRemoteDatabase(DatabaseName);
}

void TCairnSession::GetRemoteDatabaseUserNames(std::string_view DatabaseName, TStringList& List) {
  Admin().GetRemoteDatabaseUserNames(DatabaseName, List);
}

// The component works with a rights set and the administration call with an integer mask, so the
// set is converted on the way in and again on the way out.
void TCairnSession::GetRemoteDatabaseUser(std::string_view DatabaseName,
                                          std::string_view AuthorizedUser,
                                          TDatabaseRights& UserRights) {
  // The administration call needs an integer variable it can write to. It starts from the caller's
  // current set, not from zero, so a mask left unwritten converts back to the rights that came in.
  int32_t mask = RightsToMask(UserRights);
  Admin().GetRemoteDatabaseUser(DatabaseName, AuthorizedUser, mask);
  // Reached only when the call returned normally. After an exception UserRights still holds the
  // caller's set.
  UserRights = MaskToRights<TDatabaseRights>(mask);
}

// The set is only read here, so the mask can be a temporary in the argument list. Admin() is
// evaluated before the arguments under the C++17 rules, so an inactive session is reported before
// the conversion runs.
void TCairnSession::AddRemoteDatabaseUser(std::string_view DatabaseName,
                                          std::string_view AuthorizedUser,
                                          const TDatabaseRights& RightsToAssign) {
  Admin().AddRemoteDatabaseUser(DatabaseName, AuthorizedUser, RightsToMask(RightsToAssign));
}

// RightsToAssign is sent as one whole mask, not as a difference from the present rights. To add a
// single right, read the set with GetRemoteDatabaseUser, include the right and pass the result.
void TCairnSession::ModifyRemoteDatabaseUser(std::string_view DatabaseName,
                                             std::string_view AuthorizedUser,
                                             const TDatabaseRights& RightsToAssign) {
  Admin().ModifyRemoteDatabaseUser(DatabaseName, AuthorizedUser, RightsToMask(RightsToAssign));
}

void TCairnSession::DeleteRemoteDatabaseUser(std::string_view DatabaseName,
                                             std::string_view AuthorizedUser) {
  Admin().DeleteRemoteDatabaseUser(DatabaseName, AuthorizedUser);
}

void TCairnSession::GetRemoteProcedureNames(TStringList& List) {
  Admin().GetRemoteProcedureNames(List);
}

void TCairnSession::GetRemoteProcedure(std::string_view ProcedureName,
                                       std::string& ProcedureDescription) {
  Admin().GetRemoteProcedure(ProcedureName, ProcedureDescription);
}

void TCairnSession::AddRemoteProcedure(std::string_view ProcedureName,
                                       std::string_view ProcedureDescription) {
  Admin().AddRemoteProcedure(ProcedureName, ProcedureDescription);
}

void TCairnSession::ModifyRemoteProcedure(std::string_view ProcedureName,
                                          std::string_view ProcedureDescription) {
  Admin().ModifyRemoteProcedure(ProcedureName, ProcedureDescription);
}

void TCairnSession::DeleteRemoteProcedure(std::string_view ProcedureName) {
  Admin().DeleteRemoteProcedure(ProcedureName);
}

void TCairnSession::GetRemoteProcedureUserNames(std::string_view ProcedureName, TStringList& List) {
  Admin().GetRemoteProcedureUserNames(ProcedureName, List);
}

// The same round trip as for database users, but over the procedure rights set.
void TCairnSession::GetRemoteProcedureUser(std::string_view ProcedureName,
                                           std::string_view AuthorizedUser,
                                           TProcedureRights& UserRights) {
  int32_t mask = RightsToMask(UserRights);
  Admin().GetRemoteProcedureUser(ProcedureName, AuthorizedUser, mask);
  // The template argument decides how the bits are read back. It has to name the set type that
  // RightsToMask packed above, because the integer itself does not tell database rights from
  // procedure rights.
  UserRights = MaskToRights<TProcedureRights>(mask);
}

void TCairnSession::AddRemoteProcedureUser(std::string_view ProcedureName,
                                           std::string_view AuthorizedUser,
                                           const TProcedureRights& RightsToAssign) {
  Admin().AddRemoteProcedureUser(ProcedureName, AuthorizedUser, RightsToMask(RightsToAssign));
}

// Like its database counterpart, this sends the full rights mask and not a change to it.
void TCairnSession::ModifyRemoteProcedureUser(std::string_view ProcedureName,
                                              std::string_view AuthorizedUser,
                                              const TProcedureRights& RightsToAssign) {
  Admin().ModifyRemoteProcedureUser(ProcedureName, AuthorizedUser, RightsToMask(RightsToAssign));
}

void TCairnSession::DeleteRemoteProcedureUser(std::string_view ProcedureName,
                                              std::string_view AuthorizedUser) {
  Admin().DeleteRemoteProcedureUser(ProcedureName, AuthorizedUser);
}

void TCairnSession::GetRemoteEventNames(TStringList& List) {
  Admin().GetRemoteEventNames(List);
}

// Only the two day selectors differ in type between the component and the administration call. The
// other values, the day and month sets included, are handed on by reference without conversion.
void TCairnSession::GetRemoteEvent(std::string_view EventName, std::string& EventDescription,
                                   uint8_t& EventRunType, double& EventStartDate,
                                   double& EventEndDate, double& EventStartTime,
                                   double& EventEndTime, uint16_t& EventInterval,
                                   TCairnConfigDays& EventDays, TEventDayOfMonth& EventDayOfMonth,
                                   TEventDayOfWeek& EventDayOfWeek, TCairnConfigMonths& EventMonths,
                                   double& EventLastRun) {
  // The selectors are enumerations here and bytes in the administration call, so byte locals stand
  // in for them during the call and carry the results back.
  uint8_t dayOfMonth = EngineDayOfMonth(EventDayOfMonth);
  uint8_t dayOfWeek = EngineDayOfWeek(EventDayOfWeek);
  Admin().GetRemoteEvent(EventName, EventDescription, EventRunType, EventStartDate, EventEndDate,
                         EventStartTime, EventEndTime, EventInterval, EventDays, dayOfMonth,
                         dayOfWeek, EventMonths, EventLastRun);
  // Both selectors are assigned after the call has returned, so an exception leaves them as the
  // caller had them.
  EventDayOfMonth = EventDayOfMonthOf(dayOfMonth);
  EventDayOfWeek = EventDayOfWeekOf(dayOfWeek);
}

// The selectors are only inputs here, so they are converted inside the argument list and nothing
// is read back.
void TCairnSession::AddRemoteEvent(std::string_view EventName, std::string_view EventDescription,
                                   uint8_t EventRunType, double EventStartDate, double EventEndDate,
                                   double EventStartTime, double EventEndTime,
                                   uint16_t EventInterval, const TCairnConfigDays& EventDays,
                                   TEventDayOfMonth EventDayOfMonth, TEventDayOfWeek EventDayOfWeek,
                                   const TCairnConfigMonths& EventMonths) {
  Admin().AddRemoteEvent(EventName, EventDescription, EventRunType, EventStartDate, EventEndDate,
                         EventStartTime, EventEndTime, EventInterval, EventDays,
                         EngineDayOfMonth(EventDayOfMonth), EngineDayOfWeek(EventDayOfWeek),
                         EventMonths);
}

// Takes the whole schedule again, just as AddRemoteEvent does. Values that should stay the same
// have to be passed too, for example as read with GetRemoteEvent. EventLastRun is returned by that
// call but cannot be set through this one.
void TCairnSession::ModifyRemoteEvent(
    std::string_view EventName, std::string_view EventDescription, uint8_t EventRunType,
    double EventStartDate, double EventEndDate, double EventStartTime, double EventEndTime,
    uint16_t EventInterval, const TCairnConfigDays& EventDays, TEventDayOfMonth EventDayOfMonth,
    TEventDayOfWeek EventDayOfWeek, const TCairnConfigMonths& EventMonths) {
  Admin().ModifyRemoteEvent(EventName, EventDescription, EventRunType, EventStartDate, EventEndDate,
                            EventStartTime, EventEndTime, EventInterval, EventDays,
                            EngineDayOfMonth(EventDayOfMonth), EngineDayOfWeek(EventDayOfWeek),
                            EventMonths);
}

void TCairnSession::DeleteRemoteEvent(std::string_view EventName) {
  Admin().DeleteRemoteEvent(EventName);
}

void TCairnSession::GetRemoteConfig(bool& DenyLogins, uint16_t& MaxConnections,
                                    uint16_t& ConnectTimeout, uint16_t& DeadSessionInterval,
                                    uint16_t& DeadSessionExpires, uint16_t& MaxDeadSessions,
                                    std::string& TempDirectory, TStringList& AuthorizedAddresses,
                                    TStringList& BlockedAddresses) {
  // The administration object is made first and kept in a local so that the activity check comes
  // before the lists are cleared. With an inactive session the caller's lists survive.
  TCairnRemoteAdmin admin = Admin();
  // Emptied so that addresses from an earlier read do not mix with the new ones. If the call below
  // throws, both lists have already lost their former contents.
  AuthorizedAddresses.Clear();
  BlockedAddresses.Clear();
  admin.GetRemoteConfig(DenyLogins, MaxConnections, ConnectTimeout, DeadSessionInterval,
                        DeadSessionExpires, MaxDeadSessions, TempDirectory, AuthorizedAddresses,
                        BlockedAddresses);
}

// The settings are passed as one block, address lists included. To change one of them, read the
// block with GetRemoteConfig, alter the value and pass everything back.
void TCairnSession::ModifyRemoteConfig(bool DenyLogins, uint16_t MaxConnections,
                                       uint16_t ConnectTimeout, uint16_t DeadSessionInterval,
                                       uint16_t DeadSessionExpires, uint16_t MaxDeadSessions,
                                       std::string_view TempDirectory,
                                       const TStringList& AuthorizedAddresses,
                                       const TStringList& BlockedAddresses) {
  Admin().ModifyRemoteConfig(DenyLogins, MaxConnections, ConnectTimeout, DeadSessionInterval,
                             DeadSessionExpires, MaxDeadSessions, TempDirectory,
                             AuthorizedAddresses, BlockedAddresses);
}

int32_t TCairnSession::GetRemoteLogCount() {
  return Admin().GetRemoteLogCount();
}

// Number is handed on without a range check in this layer. GetRemoteLogCount gives the number of
// records to choose from.
TCairnLogRecord TCairnSession::GetRemoteLogRecord(int32_t Number) {
  return Admin().GetRemoteLogRecord(Number);
}

void TCairnSession::StartRemoteServer() {
  Admin().StartRemoteServer();
}
void TCairnSession::StopRemoteServer() {
  Admin().StopRemoteServer();
}
// The double is returned as received, with no time zone conversion here. GetRemoteUTCDateTime is a
// separate request, not a calculation on this value.
double TCairnSession::GetRemoteDateTime() {
  return Admin().GetRemoteDateTime();
}
double TCairnSession::GetRemoteUTCDateTime() {
  return Admin().GetRemoteUTCDateTime();
}
int64_t TCairnSession::GetRemoteUpTime() {
  return Admin().GetRemoteUpTime();
}
double TCairnSession::GetRemoteMemoryUsage() {
  return Admin().GetRemoteMemoryUsage();
}
int32_t TCairnSession::GetRemoteSessionCount() {
  return Admin().GetRemoteSessionCount();
}

int32_t TCairnSession::GetRemoteConnectedSessionCount() {
  return Admin().GetRemoteConnectedSessionCount();
}

// SessionNum selects an entry and SessionID is an output. The ID, not the number, is what
// DisconnectRemoteSession and RemoveRemoteSession expect, so a caller looks a session up here
// before acting on it. A false result raises no error in this layer and has to be tested by the
// caller.
bool TCairnSession::GetRemoteSessionInfo(int32_t SessionNum, int32_t& SessionID, double& CreatedOn,
                                         double& LastConnectedOn, std::string& UserName,
                                         std::string& UserAddress, bool& Encrypted,
                                         std::string& LastUserAddress) {
  return Admin().GetRemoteSessionInfo(SessionNum, SessionID, CreatedOn, LastConnectedOn, UserName,
                                      UserAddress, Encrypted, LastUserAddress);
}

// Takes the ID reported by GetRemoteSessionInfo. The result is the administration call's own
// answer, while an inactive session is reported by an exception and not by false.
bool TCairnSession::DisconnectRemoteSession(int32_t SessionID) {
  return Admin().DisconnectRemoteSession(SessionID);
}

// A separate request from disconnecting. It too goes by the session ID, and this layer does not
// disconnect the session first.
bool TCairnSession::RemoveRemoteSession(int32_t SessionID) {
  return Admin().RemoveRemoteSession(SessionID);
}

std::string TCairnSession::GetRemoteEngineVersion() {
  return Admin().GetRemoteEngineVersion();
}
std::string TCairnSession::GetRemoteServerName() {
  return Admin().GetRemoteServerName();
}

std::string TCairnSession::GetRemoteServerDescription() {
  return Admin().GetRemoteServerDescription();
}

std::string TCairnSession::GetRemoteMainAddress() {
  return Admin().GetRemoteMainAddress();
}
std::string TCairnSession::GetRemoteAdminAddress() {
  return Admin().GetRemoteAdminAddress();
}
int32_t TCairnSession::GetRemoteMainPort() {
  return Admin().GetRemoteMainPort();
}

int32_t TCairnSession::GetRemoteMainThreadCacheSize() {
  return Admin().GetRemoteMainThreadCacheSize();
}

int32_t TCairnSession::GetRemoteAdminPort() {
  return Admin().GetRemoteAdminPort();
}

int32_t TCairnSession::GetRemoteAdminThreadCacheSize() {
  return Admin().GetRemoteAdminThreadCacheSize();
}

void TCairnSession::RemoveAllRemoteMemoryTables() {
  Admin().RemoveAllRemoteMemoryTables();
}

// Runs a server procedure with FRemoteParams as both source and destination: the parameters are
// packed from it, sent, and the reply is unpacked into it. The caller fills FRemoteParams
// beforehand and reads the results from it afterwards.
void TCairnSession::CallRemoteProcedure(std::string_view ProcedureName) {
  // Made first so that an inactive session is reported before any parameters are packed.
  TCairnRemoteAdmin admin = Admin();
  TCairnProcedureParams inputs;
  FRemoteParams->PackParams(inputs);
  // Definitions and blob buffers are counted separately, and each may reach MaxProcedureParams
  // exactly; one more in either raises the error before anything is sent. The cast keeps the
  // comparison unsigned, like size().
  if (inputs.Definitions.size() > static_cast<size_t>(MaxProcedureParams) ||
      inputs.BlobBuffers.size() > static_cast<size_t>(MaxProcedureParams))
    DatabaseErrorFmt(STooManyParameters, {std::to_string(MaxProcedureParams)}, this);
  // The inputs stay until the reply has come and been read whole.
  const TCairnProcedureParams outputs = admin.CallRemoteProcedure(ProcedureName, inputs);
  // Runs only after a call that returned, so a failed procedure puts no outputs into
  // FRemoteParams.
  FRemoteParams->UnpackParams(outputs);
}

// Does not go through Admin(): outside a server, or without an acquired engine session, it quietly
// does nothing, so progress can be reported without an error being raised.
void TCairnSession::SendProcedureProgress(std::string_view Status, uint16_t PercentDone,
                                          bool& Abort) {
  TCairnEngineInstance* engine = EngineInstance();
  // The order matters, since engine must be known to exist before its manager is asked, and
  // FHandle before it is used below. On this early return Abort is not written, so the caller has
  // to initialise it.
  if (engine == nullptr || !engine->EngineManager().IsServer() || !FAcquired || FHandle == nullptr)
    return;
  FHandle->DoProcedureProgress(Status, PercentDone, Abort);
}

}  // namespace cairn
