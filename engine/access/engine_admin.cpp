// The engine component's administration calls for the server this process runs: each checks
// that the engine is active, converts rights sets and day selectors, and hands the call to the
// engine manager's server administration.

#include "engine/access/engine.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/server_admin.h"

namespace cairn {

// Every administration call below goes through this gate. CheckEngineActive returns nothing, so an
// exception is its only way to stop a call, and it has to come before Manager() is used. The
// reference is looked up again for each call and not kept in a field, so no call relies on an
// activity check made earlier.
TCairnServerAdmin& TCairnEngine::ActiveServerAdmin() const {
  CheckEngineActive();
  return Manager().ServerAdmin();
}

// List is handed on as the caller filled it. It is neither cleared nor sorted at this level, and
// the other name-list calls below treat their lists the same way.
void TCairnEngine::GetServerUserNames(TStringList& List) {
  ActiveServerAdmin().GetServerUserNames(List);
}

// The text arguments are views, not copies: the caller's characters have to stay alive and
// unchanged until the call returns. MaxConnections is 16 bits wide, so a larger number is already
// cut down before it gets here.
void TCairnEngine::AddServerUser(std::string_view UserName, std::string_view UserPassword,
                                 std::string_view UserDescription, bool IsAdministrator,
                                 uint16_t MaxConnections) {
  ActiveServerAdmin().AddServerUser(UserName, UserPassword, UserDescription, IsAdministrator,
                                    MaxConnections);
}

// Takes the full set of user attributes, with no way to mark one as unchanged. GetServerUser can
// supply the description, the administrator flag and the connection limit, but not the password,
// so the caller has to bring that itself or use ModifyServerUserPassword.
void TCairnEngine::ModifyServerUser(std::string_view UserName, std::string_view UserPassword,
                                    std::string_view UserDescription, bool IsAdministrator,
                                    uint16_t MaxConnections) {
  ActiveServerAdmin().ModifyServerUser(UserName, UserPassword, UserDescription, IsAdministrator,
                                       MaxConnections);
}

// Changes a password from the user name alone, so the caller need not know or resend the
// description, administrator flag and connection limit that ModifyServerUser asks for.
void TCairnEngine::ModifyServerUserPassword(std::string_view UserName,
                                            std::string_view UserPassword) {
  ActiveServerAdmin().ModifyServerUserPassword(UserName, UserPassword);
}

void TCairnEngine::DeleteServerUser(std::string_view UserName) {
  ActiveServerAdmin().DeleteServerUser(UserName);
}

void TCairnEngine::GetServerDatabaseNames(TStringList& List) {
  ActiveServerAdmin().GetServerDatabaseNames(List);
}

// Both results come back through the reference arguments. If the engine check throws, they still
// hold what the caller had in them.
void TCairnEngine::GetServerDatabase(std::string_view DatabaseName,
                                     std::string& DatabaseDescription, std::string& ServerPath) {
  ActiveServerAdmin().GetServerDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

// ServerPath travels as plain text. It is not resolved or rewritten here, so the server
// administration gets exactly the characters the caller passed.
void TCairnEngine::AddServerDatabase(std::string_view DatabaseName,
                                     std::string_view DatabaseDescription,
                                     std::string_view ServerPath) {
  ActiveServerAdmin().AddServerDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

// DatabaseName selects the entry and there is no argument for a new name, so this call cannot
// express a rename. Description and path are both passed each time, and a caller changing one of
// them reads the other with GetServerDatabase first.
void TCairnEngine::ModifyServerDatabase(std::string_view DatabaseName,
                                        std::string_view DatabaseDescription,
                                        std::string_view ServerPath) {
  ActiveServerAdmin().ModifyServerDatabase(DatabaseName, DatabaseDescription, ServerPath);
}

void TCairnEngine::DeleteServerDatabase(std::string_view DatabaseName) {
  ActiveServerAdmin().DeleteServerDatabase(DatabaseName);
}

// Yields names without their rights. The rights of one name are read by passing it, with the same
// DatabaseName, to GetServerDatabaseUser.
void TCairnEngine::GetServerDatabaseUserNames(std::string_view DatabaseName, TStringList& List) {
  ActiveServerAdmin().GetServerDatabaseUserNames(DatabaseName, List);
}

// The entry is addressed by the pair of database and user. Both are string views, so the compiler
// accepts them in the wrong order; the database comes first in all the calls of this group.
void TCairnEngine::DeleteServerDatabaseUser(std::string_view DatabaseName,
                                            std::string_view AuthorizedUser) {
  ActiveServerAdmin().DeleteServerDatabaseUser(DatabaseName, AuthorizedUser);
}

void TCairnEngine::GetServerProcedureNames(TStringList& List) {
  ActiveServerAdmin().GetServerProcedureNames(List);
}

void TCairnEngine::GetServerProcedure(std::string_view ProcedureName,
                                      std::string& ProcedureDescription) {
  ActiveServerAdmin().GetServerProcedure(ProcedureName, ProcedureDescription);
}

// A procedure is registered here by name and description alone. Who may use it is a separate
// matter, handled by AddServerProcedureUser with a set of rights.
void TCairnEngine::AddServerProcedure(std::string_view ProcedureName,
                                      std::string_view ProcedureDescription) {
  ActiveServerAdmin().AddServerProcedure(ProcedureName, ProcedureDescription);
}

void TCairnEngine::ModifyServerProcedure(std::string_view ProcedureName,
                                         std::string_view ProcedureDescription) {
  ActiveServerAdmin().ModifyServerProcedure(ProcedureName, ProcedureDescription);
}

void TCairnEngine::DeleteServerProcedure(std::string_view ProcedureName) {
  ActiveServerAdmin().DeleteServerProcedure(ProcedureName);
}

void TCairnEngine::GetServerProcedureUserNames(std::string_view ProcedureName, TStringList& List) {
  ActiveServerAdmin().GetServerProcedureUserNames(ProcedureName, List);
}

// As with database users, the pair names the entry: the procedure first, then the user.
void TCairnEngine::DeleteServerProcedureUser(std::string_view ProcedureName,
                                             std::string_view AuthorizedUser) {
  ActiveServerAdmin().DeleteServerProcedureUser(ProcedureName, AuthorizedUser);
}

void TCairnEngine::GetServerEventNames(TStringList& List) {
  ActiveServerAdmin().GetServerEventNames(List);
}

void TCairnEngine::DeleteServerEvent(std::string_view EventName) {
  ActiveServerAdmin().DeleteServerEvent(EventName);
}

// The five uint16_t references from MaxConnections to MaxDeadSessions can be swapped without a
// compiler error, so their order has to match in the declaration, in this call and in
// ModifyServerConfig.
void TCairnEngine::GetServerConfig(bool& DenyLogins, uint16_t& MaxConnections,
                                   uint16_t& ConnectTimeout, uint16_t& DeadSessionInterval,
                                   uint16_t& DeadSessionExpires, uint16_t& MaxDeadSessions,
                                   std::string& TempDirectory, TStringList& AuthorizedAddresses,
                                   TStringList& BlockedAddresses) {
  ActiveServerAdmin().GetServerConfig(DenyLogins, MaxConnections, ConnectTimeout,
                                      DeadSessionInterval, DeadSessionExpires, MaxDeadSessions,
                                      TempDirectory, AuthorizedAddresses, BlockedAddresses);
}

// Writes the configuration as a whole. To change one setting, a caller reads the rest with
// GetServerConfig and passes it back; the arguments have the same order in both calls, which makes
// that round trip direct.
void TCairnEngine::ModifyServerConfig(bool DenyLogins, uint16_t MaxConnections,
                                      uint16_t ConnectTimeout, uint16_t DeadSessionInterval,
                                      uint16_t DeadSessionExpires, uint16_t MaxDeadSessions,
                                      std::string_view TempDirectory,
                                      const TStringList& AuthorizedAddresses,
                                      const TStringList& BlockedAddresses) {
  ActiveServerAdmin().ModifyServerConfig(DenyLogins, MaxConnections, ConnectTimeout,
                                         DeadSessionInterval, DeadSessionExpires, MaxDeadSessions,
                                         TempDirectory, AuthorizedAddresses, BlockedAddresses);
}

int32_t TCairnEngine::GetServerLogCount() {
  return ActiveServerAdmin().GetServerLogCount();
}

// Number is passed on without an adjustment, so its numbering is the server administration's own.
// The count from GetServerLogCount comes from a separate call, and nothing here holds the log
// still between the two.
TCairnLogRecord TCairnEngine::GetServerLogRecord(int32_t Number) {
  return ActiveServerAdmin().GetServerLogRecord(Number);
}

// The admin server and the main server have separate start and stop calls. No record of which one
// is running is kept at this level, and no order between them is enforced.
void TCairnEngine::StartAdminServer() {
  ActiveServerAdmin().StartAdminServer();
}

void TCairnEngine::StopAdminServer() {
  ActiveServerAdmin().StopAdminServer();
}

void TCairnEngine::StartMainServer() {
  ActiveServerAdmin().StartMainServer();
}

void TCairnEngine::StopMainServer() {
  ActiveServerAdmin().StopMainServer();
}

double TCairnEngine::GetServerUTCDateTime() {
  return ActiveServerAdmin().GetServerUTCDateTime();
}

int64_t TCairnEngine::GetServerUpTime() {
  return ActiveServerAdmin().GetServerUpTime();
}

double TCairnEngine::GetServerMemoryUsage() {
  return ActiveServerAdmin().GetServerMemoryUsage();
}

int32_t TCairnEngine::GetServerSessionCount() {
  return ActiveServerAdmin().GetServerSessionCount();
}

int32_t TCairnEngine::GetServerConnectedSessionCount() {
  return ActiveServerAdmin().GetServerConnectedSessionCount();
}

// SessionNum is the input that picks a session, while SessionID is one of the results.
// DisconnectServerSession and RemoveServerSession take the SessionID, so a caller walking sessions
// by number has to use the ID returned here and not the number. The returned bool is the server
// administration's own answer, passed on unchanged.
bool TCairnEngine::GetServerSessionInfo(int32_t SessionNum, int32_t& SessionID, double& CreatedOn,
                                        double& LastConnectedOn, std::string& UserName,
                                        std::string& UserAddress, bool& Encrypted,
                                        std::string& LastUserAddress) {
  return ActiveServerAdmin().GetServerSessionInfo(SessionNum, SessionID, CreatedOn, LastConnectedOn,
                                                  UserName, UserAddress, Encrypted,
                                                  LastUserAddress);
}

// The bool is passed on as it comes, so a caller that ignores it does not learn of a false answer:
// no exception is made from it here.
bool TCairnEngine::DisconnectServerSession(int32_t SessionID) {
  return ActiveServerAdmin().DisconnectServerSession(SessionID);
}

bool TCairnEngine::RemoveServerSession(int32_t SessionID) {
  return ActiveServerAdmin().RemoveServerSession(SessionID);
}

void TCairnEngine::GetServerUser(std::string_view UserName, std::string& UserPassword,
                                 std::string& UserDescription, bool& IsAdministrator,
                                 uint16_t& MaxConnections) {
  // Fetched before UserPassword is cleared, so that a failed engine check leaves the caller's
  // arguments untouched.
  TCairnServerAdmin& admin = ActiveServerAdmin();
  // Only a salted digest is stored: there is no password to hand back.
  UserPassword.clear();
  // The call has no password argument, which is why the clearing above is the only thing that sets
  // UserPassword. It has already happened if this lookup throws.
  admin.GetServerUser(UserName, UserDescription, IsAdministrator, MaxConnections);
}

// UserRights works in both directions: its rights go in as a bit mask and the mask that comes back
// replaces them. The assignment is the last step, so an exception from the lookup leaves the
// caller's set as it was.
void TCairnEngine::GetServerDatabaseUser(std::string_view DatabaseName,
                                         std::string_view AuthorizedUser,
                                         TDatabaseRights& UserRights) {
  TCairnServerAdmin& admin = ActiveServerAdmin();
  // The mask starts from the caller's rights and not from zero. If the lookup does not write to
  // it, the conversion back starts from the mask of those same rights.
  int32_t mask = RightsToMask(UserRights);
  admin.GetServerDatabaseUser(DatabaseName, AuthorizedUser, mask);
  // The set type has to be spelled out: a plain int32_t does not tell database rights from
  // procedure rights.
  UserRights = MaskToRights<TDatabaseRights>(mask);
}

void TCairnEngine::AddServerDatabaseUser(std::string_view DatabaseName,
                                         std::string_view AuthorizedUser,
                                         const TDatabaseRights& RightsToAssign) {
  // The object of a member call is evaluated before its arguments since C++17, so the engine check
  // still runs ahead of RightsToMask although both stand in one expression.
  ActiveServerAdmin().AddServerDatabaseUser(DatabaseName, AuthorizedUser,
                                            RightsToMask(RightsToAssign));
}

// RightsToAssign is converted as a complete set. A right missing from it is missing from the mask
// too, so to add one right the caller starts from the set GetServerDatabaseUser returns.
void TCairnEngine::ModifyServerDatabaseUser(std::string_view DatabaseName,
                                            std::string_view AuthorizedUser,
                                            const TDatabaseRights& RightsToAssign) {
  ActiveServerAdmin().ModifyServerDatabaseUser(DatabaseName, AuthorizedUser,
                                               RightsToMask(RightsToAssign));
}

// Follows the same steps as GetServerDatabaseUser, but with TProcedureRights. The two kinds of
// mask share the type int32_t, so mixing them up would compile.
void TCairnEngine::GetServerProcedureUser(std::string_view ProcedureName,
                                          std::string_view AuthorizedUser,
                                          TProcedureRights& UserRights) {
  TCairnServerAdmin& admin = ActiveServerAdmin();
  int32_t mask = RightsToMask(UserRights);
  admin.GetServerProcedureUser(ProcedureName, AuthorizedUser, mask);
  UserRights = MaskToRights<TProcedureRights>(mask);
}

void TCairnEngine::AddServerProcedureUser(std::string_view ProcedureName,
                                          std::string_view AuthorizedUser,
                                          const TProcedureRights& RightsToAssign) {
  ActiveServerAdmin().AddServerProcedureUser(ProcedureName, AuthorizedUser,
                                             RightsToMask(RightsToAssign));
}

void TCairnEngine::ModifyServerProcedureUser(std::string_view ProcedureName,
                                             std::string_view AuthorizedUser,
                                             const TProcedureRights& RightsToAssign) {
  ActiveServerAdmin().ModifyServerProcedureUser(ProcedureName, AuthorizedUser,
                                                RightsToMask(RightsToAssign));
}

// The two day selectors are enumerated types here and uint8_t values in the engine, so they pass
// through local copies in both directions. The remaining arguments go straight through by
// reference.
void TCairnEngine::GetServerEvent(std::string_view EventName, std::string& EventDescription,
                                  uint8_t& EventRunType, double& EventStartDate,
                                  double& EventEndDate, double& EventStartTime,
                                  double& EventEndTime, uint16_t& EventInterval,
                                  TCairnConfigDays& EventDays, TEventDayOfMonth& EventDayOfMonth,
                                  TEventDayOfWeek& EventDayOfWeek, TCairnConfigMonths& EventMonths,
                                  double& EventLastRun) {
  TCairnServerAdmin& admin = ActiveServerAdmin();
  // The locals carry the caller's present selectors in, so they are defined even if the lookup
  // leaves them alone.
  uint8_t dayOfMonth = EngineDayOfMonth(EventDayOfMonth);
  uint8_t dayOfWeek = EngineDayOfWeek(EventDayOfWeek);
  admin.GetServerEvent(EventName, EventDescription, EventRunType, EventStartDate, EventEndDate,
                       EventStartTime, EventEndTime, EventInterval, EventDays, dayOfMonth,
                       dayOfWeek, EventMonths, EventLastRun);
  // Reached only when the lookup returns normally. After an exception both selectors keep their
  // old values, whereas the other arguments, passed by reference, may already have been written.
  EventDayOfMonth = EventDayOfMonthOf(dayOfMonth);
  EventDayOfWeek = EventDayOfWeekOf(dayOfWeek);
}

// Takes the same schedule fields that GetServerEvent reports, except EventLastRun, which a caller
// can read but not set. The four dates and times are all doubles in a row, so their order is the
// only thing that keeps them apart.
void TCairnEngine::AddServerEvent(std::string_view EventName, std::string_view EventDescription,
                                  uint8_t EventRunType, double EventStartDate, double EventEndDate,
                                  double EventStartTime, double EventEndTime,
                                  uint16_t EventInterval, const TCairnConfigDays& EventDays,
                                  TEventDayOfMonth EventDayOfMonth, TEventDayOfWeek EventDayOfWeek,
                                  const TCairnConfigMonths& EventMonths) {
  ActiveServerAdmin().AddServerEvent(EventName, EventDescription, EventRunType, EventStartDate,
                                     EventEndDate, EventStartTime, EventEndTime, EventInterval,
                                     EventDays, EngineDayOfMonth(EventDayOfMonth),
                                     EngineDayOfWeek(EventDayOfWeek), EventMonths);
}

// Replaces the whole schedule: there is no argument for leaving a field as it is, and EventLastRun
// is not among the fields. The selectors are converted to engine values as in AddServerEvent.
void TCairnEngine::ModifyServerEvent(
    std::string_view EventName, std::string_view EventDescription, uint8_t EventRunType,
    double EventStartDate, double EventEndDate, double EventStartTime, double EventEndTime,
    uint16_t EventInterval, const TCairnConfigDays& EventDays, TEventDayOfMonth EventDayOfMonth,
    TEventDayOfWeek EventDayOfWeek, const TCairnConfigMonths& EventMonths) {
  ActiveServerAdmin().ModifyServerEvent(EventName, EventDescription, EventRunType, EventStartDate,
                                        EventEndDate, EventStartTime, EventEndTime, EventInterval,
                                        EventDays, EngineDayOfMonth(EventDayOfMonth),
                                        EngineDayOfWeek(EventDayOfWeek), EventMonths);
}

}  // namespace cairn
