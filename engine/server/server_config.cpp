// The server configuration's operations. The file is read and written in config_file.cpp.

#include "engine/server/server_config.h"

#include "engine/server/server_paths.h"
#include "engine/server/user_password.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/table_crypto.h"
#include "engine/support/date_time.h"

namespace cairn::server {

namespace {

// Compares without regard to case and with no escape character, so a wildcard in a pattern cannot
// be taken literally. User name patterns and address patterns both go through here, which keeps
// their matching rules the same.
bool PatternMatches(std::string_view Value, std::string_view Pattern) {
  return WildcardMatch(Value, Pattern, /*SQLStyle=*/false, /*Escape=*/{},
                       /*CaseSensitive=*/false);
}

// The rights of the first pattern in list order that the user name matches.
template <class TUser>
int32_t AuthorizePatterns(const TCairnConfigList<TUser>& Patterns, std::string_view UserName) {
  // The first match decides and later ones are not merged in: if two patterns match, the first
  // with rights 1 and the second with rights 7, the result is 1.
  for (const auto& [Pattern, User] : Patterns)
    if (PatternMatches(UserName, Pattern)) return User.FRights;
  // No matching pattern means no rights at all, so every RightBit test on the result fails.
  return 0;
}

// An empty list matches nothing. For the authorized addresses that means nobody gets in, for the
// blocked ones that nobody is kept out.
bool AnyMatches(const TStringList& Patterns, std::string_view Value) {
  for (int32_t I = 0; I < Patterns.Count(); ++I)
    if (PatternMatches(Value, Patterns[I])) return true;
  return false;
}

// Appends to List without clearing it, so a caller that wants only these names must pass an empty
// list.
template <class TEntry>
void AddNames(const TCairnConfigList<TEntry>& Entries, TStringList& List) {
  for (const auto& Entry : Entries) List.Add(Entry.first);
}

// The pointer leads into the list itself, not to a copy. It may be used only while FSection is
// held, and not after the entry is erased. Null means there is no entry of that name, which the
// pattern helpers below accept as their owner.
template <class TEntry>
TEntry* Find(TCairnConfigList<TEntry>& Entries, std::string_view Name) {
  auto It = Entries.find(Name);
  return It == Entries.end() ? nullptr : &It->second;
}

// A new entry under the name; null when the name is taken.
template <class TEntry>
TEntry* Insert(TCairnConfigList<TEntry>& Entries, std::string_view Name) {
  // An entry already there is left as it was, so a failed add changes nothing. A new one starts
  // with its default values and the caller fills it in before releasing the lock.
  auto [It, Inserted] = Entries.try_emplace(std::string(Name));
  return Inserted ? &It->second : nullptr;
}

// The pattern entries of a database or procedure, and their operations.
template <class TOwner>
bool AddPattern(TOwner* Owner, std::string_view Pattern, int32_t Rights) {
  // The callers pass the result of Find straight in, so null here means an unknown database or
  // procedure. An unknown owner and a pattern already present both give false, and the caller
  // cannot tell them apart.
  if (Owner == nullptr) return false;
  auto* User = Insert(Owner->FAuthorizedUsers, Pattern);
  if (User == nullptr) return false;
  User->FRights = Rights;
  return true;
}

// Replaces the rights as a whole rather than adding bits: an entry with rights 3 that is modified
// to 4 ends with 4, not 7. The pattern's text cannot be changed here; that takes a delete and an
// add.
template <class TOwner>
bool ModifyPattern(TOwner* Owner, std::string_view Pattern, int32_t Rights) {
  auto* User = Owner ? Find(Owner->FAuthorizedUsers, Pattern) : nullptr;
  if (User == nullptr) return false;
  User->FRights = Rights;
  return true;
}

// Removes the entry stored under exactly this text. User names that matched it may then fall to a
// later pattern, or to no rights if none matches.
template <class TOwner>
bool DeletePattern(TOwner* Owner, std::string_view Pattern) {
  if (Owner == nullptr) return false;
  auto It = Owner->FAuthorizedUsers.find(Pattern);
  if (It == Owner->FAuthorizedUsers.end()) return false;
  Owner->FAuthorizedUsers.erase(It);
  return true;
}

// Looks up the pattern's own entry and does no wildcard matching, so asking for a user name that
// is merely covered by a pattern gives false. The rights a user really has come from Authorize.
// Rights is left untouched on false.
template <class TOwner>
bool GetPattern(TOwner* Owner, std::string_view Pattern, int32_t& Rights) {
  auto* User = Owner ? Find(Owner->FAuthorizedUsers, Pattern) : nullptr;
  if (User == nullptr) return false;
  Rights = User->FRights;
  return true;
}

// True with nothing added means that the owner exists but has no patterns; false means that there
// is no such owner.
template <class TOwner>
bool GetPatternList(TOwner* Owner, TStringList& List) {
  if (Owner == nullptr) return false;
  AddNames(Owner->FAuthorizedUsers, List);
  return true;
}

// Shared by AddEvent and ModifyEvent so that both set the same fields. It leaves the run state
// alone: FLastRun, FStartRun and FInProgress keep their values, so changing a schedule does not
// make the event count as never run. The dates and times are neighbouring doubles, which the
// compiler cannot tell apart if two are swapped.
void SetSchedule(TCairnConfigEvent& Event, std::string_view Description, uint8_t RunType,
                 double StartDate, double EndDate, double StartTime, double EndTime,
                 uint16_t Interval, const TCairnConfigDays& Days, uint8_t DayOfMonth,
                 uint8_t DayOfWeek, const TCairnConfigMonths& Months) {
  Event.FDescription = Description;
  Event.FRunType = RunType;
  Event.FStartDate = StartDate;
  Event.FEndDate = EndDate;
  Event.FStartTime = StartTime;
  Event.FEndTime = EndTime;
  Event.FInterval = Interval;
  Event.FDays = Days;
  Event.FDayOfMonth = DayOfMonth;
  Event.FDayOfWeek = DayOfWeek;
  Event.FMonths = Months;
}

}  // namespace

// Looks at the patterns alone. An administrator may get 0 here, so callers that give
// administrators full access test for that themselves.
int32_t TCairnConfigDatabase::Authorize(std::string_view UserName) const {
  return AuthorizePatterns(FAuthorizedUsers, UserName);
}

// The same first-match rule as for a database, over the procedure's own patterns; the
// administrator flag is again the caller's business.
int32_t TCairnConfigProcedure::Authorize(std::string_view UserName) const {
  return AuthorizePatterns(FAuthorizedUsers, UserName);
}

// FData is built from FPassword, which is not in this list and so takes its value from its
// declaration. Members are initialized in the order they are declared, whatever the order here, so
// FPassword has to be declared before FData.
TCairnServerConfiguration::TCairnServerConfiguration(TCairnEngineManager& Engine,
                                                     std::string_view DefaultAdminPassword)
    : FEngine(Engine),
      FDefaultAdminPassword(DefaultAdminPassword),
      FData(Engine.CodecHooks().CryptoInit(MD5DigestOfString(FPassword))),
      FTemporaryDirectory(GetTempDirectory()) {
  // Without this pattern CheckIPAddress would refuse every address of a configuration that has
  // been neither loaded nor set to its defaults.
  FAuthorizedAddressList.Add("*");
}

TCairnServerConfiguration::~TCairnServerConfiguration() = default;

void TCairnServerConfiguration::SetOnLog(TCairnServerLogger Value) {
  TGuard Guard(FSection);
  FOnLog = std::move(Value);
}

// Takes no lock itself. With no logger set the message is dropped, so code that logs need not test
// for one.
void TCairnServerConfiguration::Log(TLogCategory Category, std::string_view Text) {
  if (FOnLog) FOnLog(Category, leConfiguration, Text);
}

// Called with FSection held, once an edit is complete: the file is written at once, so calling it
// halfway would save a half-filled entry. It runs on the caller's thread, and other users of the
// configuration wait until the write is over. A result of the write is not looked at here.
void TCairnServerConfiguration::Changed() {
  FIsDirty = true;
  WriteToFile();
}

// Returns a copy, so the caller can use the name after the lock is released while another thread
// sets a new one.
std::string TCairnServerConfiguration::FileName() const {
  TGuard Guard(FSection);
  return FFileName;
}

void TCairnServerConfiguration::SetFileName(std::string_view Value) {
  TGuard Guard(FSection);
  FFileName = Value;
}

// Derived from the current file name at each call, so it follows SetFileName with nothing else to
// update. For example, server.scf gives server.scb.
std::string TCairnServerConfiguration::BackupFileName() const {
  TGuard Guard(FSection);
  return ChangeOrAppendExtension(FFileName, ".scf", ".scb");
}

void TCairnServerConfiguration::SetPassword(std::string_view Value) {
  TGuard Guard(FSection);
  if (CompareTextNoCase(Value, FPassword) == 0) return;
  FPassword = Value;
  // FData is derived from the password's MD5 digest, so the two must change together under the
  // same lock. Code that assigns FPassword anywhere else has to rebuild FData as well. Nothing is
  // written to the file here.
  FData = FEngine.CodecHooks().CryptoInit(MD5DigestOfString(FPassword));
}

bool TCairnServerConfiguration::PasswordIsDefault() const {
  TGuard Guard(FSection);
  return FPassword == DefaultServerPassword;
}

bool TCairnServerConfiguration::IsDirty() const {
  TGuard Guard(FSection);
  return FIsDirty;
}

// Takes no lock, so the caller must hold FSection. It empties the lists but leaves the single
// settings. Until a pattern is added to the authorized addresses again, CheckIPAddress refuses
// everyone, which is why SetDefault adds one right afterwards.
void TCairnServerConfiguration::ClearEntries() {
  FAuthorizedAddressList.Clear();
  FBlockedAddressList.Clear();
  FUsers.clear();
  FDatabases.clear();
  FProcedures.clear();
  FEvents.clear();
}

// Replaces the entries and the server settings in memory only: it neither sets the dirty flag nor
// writes the file. The limits, the file name and the configuration's own password stay as they
// are. The lock is held to the end, so no login sees the user list without its administrator.
void TCairnServerConfiguration::SetDefault() {
  TGuard Guard(FSection);
  ClearEntries();
  FAuthorizedAddressList.Add("*");
  FDenyLogins = false;
  FMaxConnections = DefaultMaxConnections;
  FTimeout = DefaultTimeout;
  FDeadSessionInterval = DefaultDeadSessionInterval;
  FDeadSessionExpires = DefaultDeadSessionExpires;
  FMaxDeadSessions = DefaultMaxDeadSessions;
  FTemporaryDirectory = GetTempDirectory();
  // The users were cleared above, so this creates a new entry rather than reusing one that carries
  // old values, such as a connection count.
  TCairnConfigUser& Admin = FUsers[std::string(DefaultAdministratorName)];
  Admin.FFullName = "Server Administrator";
  Admin.FDescription =
      "Default Administrator - For security reasons please remove after establishing existing "
      "users and administrators";
  Admin.FAdministrator = true;
  Admin.FMaxConnections = DefaultUserMaxConnections;
  // The default password is stored as a hash like that of any other user, made with the iteration
  // count in force at this moment.
  Admin.FPassword = HashUserPassword(FDefaultAdminPassword, FHashIterations.load());
}

void TCairnServerConfiguration::CheckTemporaryDirectory() {
  TGuard Guard(FSection);
  // When the configured directory cannot be had, the system's temporary directory takes its place.
  // Changed is not called, so the substitution alone does not write the file.
  if (!ForceServerDirectories(FTemporaryDirectory)) FTemporaryDirectory = GetTempDirectory();
}

// Takes no lock, so the caller must hold FSection or be the only user of the object. The result
// tells whether any entry was changed, and so whether there is something new to save; the method
// does not save it.
bool TCairnServerConfiguration::HashClearPasswords() {
  bool Hashed = false;
  for (auto& [Name, User] : FUsers) {
    // Hashing a hash again would make the stored value match the hash text instead of the user's
    // password, and the user could no longer log in. The test also makes a second call harmless:
    // it finds nothing to do and returns false.
    if (IsHashedUserPassword(User.FPassword)) continue;
    User.FPassword = HashUserPassword(User.FPassword, FHashIterations.load());
    Hashed = true;
  }
  return Hashed;
}

// ---- Checks

bool TCairnServerConfiguration::CheckIPAddress(std::string_view Address) {
  TGuard Guard(FSection);
  // Both conditions are needed, and a block wins over an authorization: with everyone authorized
  // by the default pattern, one blocked pattern still shuts out the addresses it matches.
  return AnyMatches(FAuthorizedAddressList, Address) && !AnyMatches(FBlockedAddressList, Address);
}

bool TCairnServerConfiguration::LoginUser(std::string_view UserName, std::string_view Password) {
  std::string Stored;
  {
    // The hash is copied out, not pointed to: once the lock is released another thread may change
    // or delete the user.
    TGuard Guard(FSection);
    const TCairnConfigUser* User = Find(FUsers, UserName);
    if (User != nullptr) Stored = User->FPassword;
  }
  // The slow hash runs outside the lock, so that logins do not queue behind one another; an
  // unknown user costs the same time as a wrong password, so names cannot be probed.
  if (Stored.empty()) {
    // Made once, at the first login that gets here, and kept for later ones. The outcome of the
    // check against it is ignored, so even a match does not let anyone in. A known user with an
    // empty stored password also takes this path and is refused.
    static const std::string Unknown = HashUserPassword({});
    VerifyUserPassword(Unknown, Password);
    return false;
  }
  return VerifyUserPassword(Stored, Password);
}

// Tests the limit and takes a place in one step under one lock, so two logins cannot both get the
// last place. With a limit of 2 and a count of 1, the first call returns true and makes it 2, and
// the next returns false. Each true must be matched by one DisconnectUser call.
bool TCairnServerConfiguration::CheckUserMaxConnections(std::string_view UserName) {
  TGuard Guard(FSection);
  TCairnConfigUser* User = Find(FUsers, UserName);
  if (User == nullptr || User->FCurConnections >= User->FMaxConnections) return false;
  ++User->FCurConnections;
  return true;
}

void TCairnServerConfiguration::DisconnectUser(std::string_view UserName) {
  TGuard Guard(FSection);
  TCairnConfigUser* User = Find(FUsers, UserName);
  // A user deleted while connected is skipped, and a count of 0 stays 0: an unmatched call must
  // not take it below zero, which would upset the limit test in CheckUserMaxConnections.
  if (User != nullptr && User->FCurConnections > 0) --User->FCurConnections;
}

// An unknown user and one without connections both give 0.
uint16_t TCairnServerConfiguration::UserConnections(std::string_view UserName) {
  TGuard Guard(FSection);
  const TCairnConfigUser* User = Find(FUsers, UserName);
  return User ? User->FCurConnections : 0;
}

// Called by other methods here that already hold FSection, so the lock has to be one that the same
// thread can take again. An unknown user is not an administrator.
bool TCairnServerConfiguration::CheckForAdministrator(std::string_view UserName) {
  TGuard Guard(FSection);
  const TCairnConfigUser* User = Find(FUsers, UserName);
  return User != nullptr && User->FAdministrator;
}

// An unknown database, or one the user may not read, gives false and leaves Directory untouched,
// so the caller cannot tell the two cases apart. An administrator passes without any pattern, but
// the database must still exist.
bool TCairnServerConfiguration::CheckForDatabase(std::string_view UserName,
                                                 std::string_view DatabaseName,
                                                 std::string& Directory) {
  TGuard Guard(FSection);
  const TCairnConfigDatabase* Database = Find(FDatabases, DatabaseName);
  if (Database == nullptr) return false;
  if (!CheckForAdministrator(UserName) && !(Database->Authorize(UserName) & RightBit(drRead)))
    return false;
  // The path is kept in its stored form and expanded at each use, so the expansion does not find
  // its way into the saved configuration.
  Directory = ExpandServerPath(Database->FPath);
  return true;
}

int32_t TCairnServerConfiguration::GetDatabaseRights(std::string_view UserName,
                                                     std::string_view DatabaseName) {
  TGuard Guard(FSection);
  // Tested before the lookup, so an administrator gets full rights even for a name that has no
  // database entry. For others an unknown database gives 0, the same as no matching pattern.
  if (CheckForAdministrator(UserName)) return GetAdminRights();
  const TCairnConfigDatabase* Database = Find(FDatabases, DatabaseName);
  return Database ? Database->Authorize(UserName) : 0;
}

bool TCairnServerConfiguration::CheckForProcedure(std::string_view UserName,
                                                  std::string_view ProcedureName) {
  TGuard Guard(FSection);
  const TCairnConfigProcedure* Procedure = Find(FProcedures, ProcedureName);
  // The procedure must exist, even for an administrator. Others need the execute bit from the
  // first pattern that matches them.
  return Procedure != nullptr && (CheckForAdministrator(UserName) ||
                                  (Procedure->Authorize(UserName) & RightBit(prExecute)));
}

// ---- Users

void TCairnServerConfiguration::GetUserList(TStringList& List) {
  TGuard Guard(FSection);
  AddNames(FUsers, List);
}

// The outputs are written only when the user is found; on false they keep what the caller put in
// them.
bool TCairnServerConfiguration::GetUser(std::string_view UserName, std::string& UserDescription,
                                        bool& IsAdministrator, uint16_t& MaxConnect) {
  TGuard Guard(FSection);
  const TCairnConfigUser* User = Find(FUsers, UserName);
  if (User == nullptr) return false;
  UserDescription = User->FDescription;
  IsAdministrator = User->FAdministrator;
  MaxConnect = User->FMaxConnections;
  return true;
}

bool TCairnServerConfiguration::GetUser(std::string_view UserName, std::string& UserPassword,
                                        std::string& UserDescription, bool& IsAdministrator,
                                        uint16_t& MaxConnect) {
  if (!GetUser(UserName, UserDescription, IsAdministrator, MaxConnect)) return false;
  // The stored hash is not handed out, and whatever text the caller passed in is cleared so that
  // it cannot be mistaken for the password.
  UserPassword.clear();
  return true;
}

bool TCairnServerConfiguration::AddUser(std::string_view UserName, std::string_view UserPassword,
                                        std::string_view UserDescription, bool IsAdministrator,
                                        uint16_t MaxConnect) {
  // Hashed before the lock: it takes a while and needs nothing of the configuration.
  std::string Hash = HashUserPassword(UserPassword, FHashIterations.load());
  TGuard Guard(FSection);
  // A taken name is found only here, after the hash has been made, and the existing user keeps all
  // values. Unlike in ModifyUser, an empty password is hashed and stored like any other.
  TCairnConfigUser* User = Insert(FUsers, UserName);
  if (User == nullptr) return false;
  User->FPassword = std::move(Hash);
  User->FDescription = UserDescription;
  User->FAdministrator = IsAdministrator;
  User->FMaxConnections = MaxConnect;
  Changed();
  return true;
}

bool TCairnServerConfiguration::ModifyUser(std::string_view UserName, std::string_view UserPassword,
                                           std::string_view UserDescription, bool IsAdministrator,
                                           uint16_t MaxConnect) {
  // The user requests answer an empty password, so an empty one sent back means "unchanged".
  std::string Hash =
      UserPassword.empty() ? std::string() : HashUserPassword(UserPassword, FHashIterations.load());
  TGuard Guard(FSection);
  TCairnConfigUser* User = Find(FUsers, UserName);
  if (User == nullptr) return false;
  // Hash is empty just when no new password was given, and then the old one stays. The other
  // fields are replaced on each call, so the caller has to send back the values it wants to keep.
  if (!Hash.empty()) User->FPassword = std::move(Hash);
  User->FDescription = UserDescription;
  User->FAdministrator = IsAdministrator;
  User->FMaxConnections = MaxConnect;
  Changed();
  return true;
}

// Sets the password alone. An empty one is hashed and stored here, while ModifyUser takes it as no
// change.
bool TCairnServerConfiguration::ModifyUserPassword(std::string_view UserName,
                                                   std::string_view UserPassword) {
  std::string Hash = HashUserPassword(UserPassword, FHashIterations.load());
  TGuard Guard(FSection);
  TCairnConfigUser* User = Find(FUsers, UserName);
  if (User == nullptr) return false;
  User->FPassword = std::move(Hash);
  Changed();
  return true;
}

// Connections the user still has are not ended here. When they close later, DisconnectUser finds
// no entry and does nothing.
bool TCairnServerConfiguration::DeleteUser(std::string_view UserName) {
  TGuard Guard(FSection);
  auto It = FUsers.find(UserName);
  if (It == FUsers.end()) return false;
  FUsers.erase(It);  // the user's patterns stay: a new user of that name gets them back
  Changed();
  return true;
}

// ---- Databases

void TCairnServerConfiguration::GetAllDatabaseList(TStringList& List) {
  TGuard Guard(FSection);
  AddNames(FDatabases, List);
}

void TCairnServerConfiguration::GetDatabaseList(std::string_view UserName, bool CheckRights,
                                                TStringList& List) {
  TGuard Guard(FSection);
  // The administrator test is made once, before the loop, because it does not depend on the
  // database. With CheckRights false the user name plays no part and each database is listed.
  const bool All = !CheckRights || CheckForAdministrator(UserName);
  for (const auto& [Name, Database] : FDatabases)
    if (All || (Database.Authorize(UserName) & RightBit(drRead))) List.Add(Name);
}

bool TCairnServerConfiguration::GetDatabase(std::string_view DatabaseName,
                                            std::string& DatabaseDescription,
                                            std::string& DataPath) {
  TGuard Guard(FSection);
  const TCairnConfigDatabase* Database = Find(FDatabases, DatabaseName);
  if (Database == nullptr) return false;
  DatabaseDescription = Database->FDescription;
  // The path as stored, not expanded, so that it can be edited and sent back. CheckForDatabase
  // gives the expanded one.
  DataPath = Database->FPath;
  return true;
}

// Stored is set even when the directory cannot be made, so callers use it only on true. An empty
// path is accepted without creating anything, and is stored as empty.
bool TCairnServerConfiguration::PrepareDirectory(std::string_view DataPath, std::string& Stored) {
  Stored = ForwardToBackslashes(DataPath);
  return DataPath.empty() || ForceServerDirectories(DataPath);
}

bool TCairnServerConfiguration::AddDatabase(std::string_view DatabaseName,
                                            std::string_view DatabaseDescription,
                                            std::string_view DataPath, bool& DirectoryError) {
  TGuard Guard(FSection);
  DirectoryError = false;
  // Tested before the directory is prepared, so that adding a name already taken leaves no new
  // directory on the disk. DirectoryError stays false here, which tells the caller that the name
  // was the problem.
  if (Find(FDatabases, DatabaseName) != nullptr) return false;
  std::string Stored;
  if (!PrepareDirectory(DataPath, Stored)) {
    DirectoryError = true;
    return false;
  }
  // The pointer cannot be null: the name was found free above and the lock has been held since
  // then.
  TCairnConfigDatabase& Database = *Insert(FDatabases, DatabaseName);
  Database.FDescription = DatabaseDescription;
  Database.FPath = std::move(Stored);
  Changed();
  return true;
}

bool TCairnServerConfiguration::ModifyDatabase(std::string_view DatabaseName,
                                               std::string_view DatabaseDescription,
                                               std::string_view DataPath, bool& DirectoryError) {
  TGuard Guard(FSection);
  DirectoryError = false;
  TCairnConfigDatabase* Database = Find(FDatabases, DatabaseName);
  if (Database == nullptr) return false;
  std::string Stored;
  // Done before any field is assigned, so a path that cannot be created leaves the entry and the
  // file as they were. If the path is changed, the files in the old directory are not moved.
  if (!PrepareDirectory(DataPath, Stored)) {
    DirectoryError = true;
    return false;
  }
  Database->FDescription = DatabaseDescription;
  Database->FPath = std::move(Stored);
  Changed();
  return true;
}

// Removes the entry and, with it, the database's user patterns. The directory and its files stay
// on the disk.
bool TCairnServerConfiguration::DeleteDatabase(std::string_view DatabaseName) {
  TGuard Guard(FSection);
  auto It = FDatabases.find(DatabaseName);
  if (It == FDatabases.end()) return false;
  FDatabases.erase(It);
  Changed();
  return true;
}

// Lists the patterns as they were entered, not the users that match them.
bool TCairnServerConfiguration::GetDatabaseUserList(std::string_view DatabaseName,
                                                    TStringList& List) {
  TGuard Guard(FSection);
  return GetPatternList(Find(FDatabases, DatabaseName), List);
}

bool TCairnServerConfiguration::GetDatabaseUser(std::string_view DatabaseName,
                                                std::string_view AuthorizedUser,
                                                int32_t& UserRights) {
  TGuard Guard(FSection);
  return GetPattern(Find(FDatabases, DatabaseName), AuthorizedUser, UserRights);
}

// A false result can mean an unknown database or a pattern that is already there; in both cases
// nothing is written to the file.
bool TCairnServerConfiguration::AddDatabaseUser(std::string_view DatabaseName,
                                                std::string_view AuthorizedUser,
                                                int32_t RightsToAssign) {
  TGuard Guard(FSection);
  if (!AddPattern(Find(FDatabases, DatabaseName), AuthorizedUser, RightsToAssign)) return false;
  Changed();
  return true;
}

// Works on an existing pattern only and does not create a missing one, so the caller has to choose
// between this and AddDatabaseUser.
bool TCairnServerConfiguration::ModifyDatabaseUser(std::string_view DatabaseName,
                                                   std::string_view AuthorizedUser,
                                                   int32_t RightsToAssign) {
  TGuard Guard(FSection);
  if (!ModifyPattern(Find(FDatabases, DatabaseName), AuthorizedUser, RightsToAssign)) return false;
  Changed();
  return true;
}

bool TCairnServerConfiguration::DeleteDatabaseUser(std::string_view DatabaseName,
                                                   std::string_view AuthorizedUser) {
  TGuard Guard(FSection);
  if (!DeletePattern(Find(FDatabases, DatabaseName), AuthorizedUser)) return false;
  // Reached only if a pattern was removed, so a request that changes nothing does not rewrite the
  // file.
  Changed();
  return true;
}

// ---- Procedures

void TCairnServerConfiguration::GetAllProcedureList(TStringList& List) {
  TGuard Guard(FSection);
  AddNames(FProcedures, List);
}

// Follows the same rule as GetDatabaseList, with the execute bit in place of the read bit.
void TCairnServerConfiguration::GetProcedureList(std::string_view UserName, bool CheckRights,
                                                 TStringList& List) {
  TGuard Guard(FSection);
  const bool All = !CheckRights || CheckForAdministrator(UserName);
  for (const auto& [Name, Procedure] : FProcedures)
    if (All || (Procedure.Authorize(UserName) & RightBit(prExecute))) List.Add(Name);
}

bool TCairnServerConfiguration::GetProcedure(std::string_view ProcedureName,
                                             std::string& ProcedureDescription) {
  TGuard Guard(FSection);
  const TCairnConfigProcedure* Procedure = Find(FProcedures, ProcedureName);
  if (Procedure == nullptr) return false;
  ProcedureDescription = Procedure->FDescription;
  return true;
}

// A new procedure starts without patterns, so until AddProcedureUser is called CheckForProcedure
// lets only administrators run it.
bool TCairnServerConfiguration::AddProcedure(std::string_view ProcedureName,
                                             std::string_view ProcedureDescription) {
  TGuard Guard(FSection);
  TCairnConfigProcedure* Procedure = Insert(FProcedures, ProcedureName);
  if (Procedure == nullptr) return false;
  Procedure->FDescription = ProcedureDescription;
  Changed();
  return true;
}

// Changes the description and leaves the patterns, so those who may run the procedure stay the
// same.
bool TCairnServerConfiguration::ModifyProcedure(std::string_view ProcedureName,
                                                std::string_view ProcedureDescription) {
  TGuard Guard(FSection);
  TCairnConfigProcedure* Procedure = Find(FProcedures, ProcedureName);
  if (Procedure == nullptr) return false;
  Procedure->FDescription = ProcedureDescription;
  Changed();
  return true;
}

// The patterns go with the entry; a procedure added later under the same name starts without them.
bool TCairnServerConfiguration::DeleteProcedure(std::string_view ProcedureName) {
  TGuard Guard(FSection);
  auto It = FProcedures.find(ProcedureName);
  if (It == FProcedures.end()) return false;
  FProcedures.erase(It);
  Changed();
  return true;
}

bool TCairnServerConfiguration::GetProcedureUserList(std::string_view ProcedureName,
                                                     TStringList& List) {
  TGuard Guard(FSection);
  return GetPatternList(Find(FProcedures, ProcedureName), List);
}

// Gives the rights of this exact pattern, which can differ from what a matching user gets if
// another pattern comes first.
bool TCairnServerConfiguration::GetProcedureUser(std::string_view ProcedureName,
                                                 std::string_view AuthorizedUser,
                                                 int32_t& UserRights) {
  TGuard Guard(FSection);
  return GetPattern(Find(FProcedures, ProcedureName), AuthorizedUser, UserRights);
}

// The rights are stored as given. CheckForProcedure looks only at the execute bit, so a pattern
// without it does not let its users run the procedure, and if it comes first it also hides a later
// pattern that would.
bool TCairnServerConfiguration::AddProcedureUser(std::string_view ProcedureName,
                                                 std::string_view AuthorizedUser,
                                                 int32_t RightsToAssign) {
  TGuard Guard(FSection);
  if (!AddPattern(Find(FProcedures, ProcedureName), AuthorizedUser, RightsToAssign)) return false;
  Changed();
  return true;
}

bool TCairnServerConfiguration::ModifyProcedureUser(std::string_view ProcedureName,
                                                    std::string_view AuthorizedUser,
                                                    int32_t RightsToAssign) {
  TGuard Guard(FSection);
  if (!ModifyPattern(Find(FProcedures, ProcedureName), AuthorizedUser, RightsToAssign))
    return false;
  Changed();
  return true;
}

bool TCairnServerConfiguration::DeleteProcedureUser(std::string_view ProcedureName,
                                                    std::string_view AuthorizedUser) {
  TGuard Guard(FSection);
  if (!DeletePattern(Find(FProcedures, ProcedureName), AuthorizedUser)) return false;
  Changed();
  return true;
}

// ---- Scheduled events

void TCairnServerConfiguration::GetEventList(TStringList& List) {
  TGuard Guard(FSection);
  AddNames(FEvents, List);
}

// Copies the whole entry under one lock, so the caller can test or show the event at leisure while
// a run or an edit changes the original.
bool TCairnServerConfiguration::GetEvent(std::string_view EventName, TCairnConfigEvent& Event) {
  TGuard Guard(FSection);
  const TCairnConfigEvent* Found = Find(FEvents, EventName);
  if (Found == nullptr) return false;
  Event = *Found;
  return true;
}

bool TCairnServerConfiguration::GetEvent(std::string_view EventName, std::string& EventDescription,
                                         uint8_t& EventRunType, double& EventStartDate,
                                         double& EventEndDate, double& EventStartTime,
                                         double& EventEndTime, uint16_t& EventInterval,
                                         TCairnConfigDays& EventDays, uint8_t& EventDayOfMonth,
                                         uint8_t& EventDayOfWeek, TCairnConfigMonths& EventMonths,
                                         double& EventLastRun, bool& EventInProgress) {
  // The values come from one copy, so they belong together even if the event is modified while
  // they are being handed over. No lock is needed here, as the inner call takes it. On false no
  // output is touched.
  TCairnConfigEvent Event;
  if (!GetEvent(EventName, Event)) return false;
  EventDescription = Event.FDescription;
  EventRunType = Event.FRunType;
  EventStartDate = Event.FStartDate;
  EventEndDate = Event.FEndDate;
  EventStartTime = Event.FStartTime;
  EventEndTime = Event.FEndTime;
  EventInterval = Event.FInterval;
  EventDays = Event.FDays;
  EventDayOfMonth = Event.FDayOfMonth;
  EventDayOfWeek = Event.FDayOfWeek;
  EventMonths = Event.FMonths;
  EventLastRun = Event.FLastRun;
  EventInProgress = Event.FInProgress;
  return true;
}

// The schedule is stored as given, without a check of ranges or of the order of start and end. A
// schedule whose end lies before its start is kept but does not come due.
bool TCairnServerConfiguration::AddEvent(std::string_view EventName,
                                         std::string_view EventDescription, uint8_t EventRunType,
                                         double EventStartDate, double EventEndDate,
                                         double EventStartTime, double EventEndTime,
                                         uint16_t EventInterval, const TCairnConfigDays& EventDays,
                                         uint8_t EventDayOfMonth, uint8_t EventDayOfWeek,
                                         const TCairnConfigMonths& EventMonths) {
  TGuard Guard(FSection);
  TCairnConfigEvent* Event = Insert(FEvents, EventName);
  if (Event == nullptr) return false;
  SetSchedule(*Event, EventDescription, EventRunType, EventStartDate, EventEndDate, EventStartTime,
              EventEndTime, EventInterval, EventDays, EventDayOfMonth, EventDayOfWeek, EventMonths);
  Changed();
  return true;
}

// Keeps the last run, so an event of the once type that has completed stays finished even if its
// dates are moved forward. It may be called during a run: the in-progress flag and the start time
// are kept as well.
bool TCairnServerConfiguration::ModifyEvent(
    std::string_view EventName, std::string_view EventDescription, uint8_t EventRunType,
    double EventStartDate, double EventEndDate, double EventStartTime, double EventEndTime,
    uint16_t EventInterval, const TCairnConfigDays& EventDays, uint8_t EventDayOfMonth,
    uint8_t EventDayOfWeek, const TCairnConfigMonths& EventMonths) {
  TGuard Guard(FSection);
  TCairnConfigEvent* Event = Find(FEvents, EventName);
  if (Event == nullptr) return false;
  SetSchedule(*Event, EventDescription, EventRunType, EventStartDate, EventEndDate, EventStartTime,
              EventEndTime, EventInterval, EventDays, EventDayOfMonth, EventDayOfWeek, EventMonths);
  Changed();
  return true;
}

// May be called while the event is running. The runner's later calls then find no entry and return
// false, and the run itself goes on to its end.
bool TCairnServerConfiguration::DeleteEvent(std::string_view EventName) {
  TGuard Guard(FSection);
  auto It = FEvents.find(EventName);
  if (It == FEvents.end()) return false;
  FEvents.erase(It);
  Changed();
  return true;
}

bool TCairnServerConfiguration::ModifyEventInProgress(std::string_view EventName, bool InProgress) {
  TGuard Guard(FSection);
  TCairnConfigEvent* Event = Find(FEvents, EventName);
  if (Event == nullptr) return false;
  Event->FInProgress = InProgress;
  // The start time is taken only when the flag is set; clearing it leaves the time alone. The flag
  // has to be set before the run, since ModifyEventLastRun copies this value. Changed is not
  // called, so the start of a run does not cause a write of the file.
  if (InProgress) Event->FStartRun = Now();
  return true;
}

bool TCairnServerConfiguration::ModifyEventLastRun(std::string_view EventName) {
  TGuard Guard(FSection);
  TCairnConfigEvent* Event = Find(FEvents, EventName);
  if (Event == nullptr) return false;
  // Uses the start of the run, not its end, so that the schedule does not drift by the length of
  // the run. An hourly event with an interval of 1 that starts at 02:00 and ends at 02:50 is due
  // again at 03:00, not at 03:50. This one is saved, so a restart does not repeat a completed run.
  Event->FLastRun = Event->FStartRun;
  Changed();
  return true;
}

// ---- Settings

void TCairnServerConfiguration::GetServer(bool& DenyNewLogins, uint16_t& MaxConnect,
                                          uint16_t& ConnectTimeout, uint16_t& DeadInterval,
                                          uint16_t& DeadExpires, uint16_t& MaxDead,
                                          std::string& TempDirectory, TStringList& AuthAddresses,
                                          TStringList& BlockAddresses) {
  // One lock covers all the values, so they form one consistent set; separate calls to the single
  // getters could mix values from before and after a ModifyServer.
  TGuard Guard(FSection);
  DenyNewLogins = FDenyLogins;
  MaxConnect = FMaxConnections;
  ConnectTimeout = FTimeout;
  DeadInterval = FDeadSessionInterval;
  DeadExpires = FDeadSessionExpires;
  MaxDead = FMaxDeadSessions;
  TempDirectory = FTemporaryDirectory;
  // Assign replaces what the caller's list held, unlike the name lists above, which are appended
  // to.
  AuthAddresses.Assign(FAuthorizedAddressList);
  BlockAddresses.Assign(FBlockedAddressList);
}

// Replaces all of these settings together, so a caller that wants to change one should first read
// the rest with GetServer. Both address lists are replaced as well: passing an empty authorized
// list shuts everyone out. The limits are separate and are set through SetLimits.
void TCairnServerConfiguration::ModifyServer(bool DenyNewLogins, uint16_t MaxConnect,
                                             uint16_t ConnectTimeout, uint16_t DeadInterval,
                                             uint16_t DeadExpires, uint16_t MaxDead,
                                             std::string_view TempDirectory,
                                             const TStringList& AuthAddresses,
                                             const TStringList& BlockAddresses) {
  TGuard Guard(FSection);
  FDenyLogins = DenyNewLogins;
  FMaxConnections = MaxConnect;
  FTimeout = ConnectTimeout;
  FDeadSessionInterval = DeadInterval;
  FDeadSessionExpires = DeadExpires;
  FMaxDeadSessions = MaxDead;
  FTemporaryDirectory = TempDirectory;
  FAuthorizedAddressList.Assign(AuthAddresses);
  FBlockedAddressList.Assign(BlockAddresses);
  Changed();
}

bool TCairnServerConfiguration::DenyLogins() {
  TGuard Guard(FSection);
  return FDenyLogins;
}

uint16_t TCairnServerConfiguration::MaxConnections() {
  TGuard Guard(FSection);
  return FMaxConnections;
}

uint16_t TCairnServerConfiguration::Timeout() {
  // Read without the lock, as the value is atomic. Relaxed order is enough because the number is
  // used by itself and says nothing about the state of the other settings.
  return FTimeout.load(std::memory_order_relaxed);
}

uint16_t TCairnServerConfiguration::DeadSessionInterval() {
  TGuard Guard(FSection);
  return FDeadSessionInterval;
}

uint16_t TCairnServerConfiguration::DeadSessionExpires() {
  TGuard Guard(FSection);
  return FDeadSessionExpires;
}

uint16_t TCairnServerConfiguration::MaxDeadSessions() {
  TGuard Guard(FSection);
  return FMaxDeadSessions;
}

// Returns a copy, since CheckTemporaryDirectory or ModifyServer may replace the text once the lock
// is released.
std::string TCairnServerConfiguration::TemporaryDirectory() {
  TGuard Guard(FSection);
  return FTemporaryDirectory;
}

// Not zero once SetLimits has run, as that puts the default in place of 0.
uint16_t TCairnServerConfiguration::DeadWorkTimeout() {
  TGuard Guard(FSection);
  return FLimits.DeadWorkTimeout;
}

// Hands out the whole set as a copy, so the values belong to the same SetLimits call.
TCairnServerLimits TCairnServerConfiguration::Limits() {
  TGuard Guard(FSection);
  return FLimits;
}

// A value of 0 stands for the default, so a caller can fill in just the limits it cares about. The
// changes are for this process: Changed is not called.
void TCairnServerConfiguration::SetLimits(const TCairnServerLimits& Value) {
  const TCairnServerLimits Defaults;
  TGuard Guard(FSection);
  // The raw values are stored first and corrected below under the same lock, so no reader sees a
  // zero in between.
  FLimits = Value;
  if (FLimits.DeadWorkTimeout == 0) FLimits.DeadWorkTimeout = Defaults.DeadWorkTimeout;
  if (FLimits.IdleTransactionTimeout == 0)
    FLimits.IdleTransactionTimeout = Defaults.IdleTransactionTimeout;
  if (FLimits.LoginTimeout == 0) FLimits.LoginTimeout = Defaults.LoginTimeout;
  // The two pending limits are also tested for negative values: both 0 and -5 give the default,
  // while 1 is kept.
  if (FLimits.MaxPendingConnections <= 0)
    FLimits.MaxPendingConnections = Defaults.MaxPendingConnections;
  if (FLimits.MaxPendingPerAddress <= 0) FLimits.MaxPendingPerAddress = Defaults.MaxPendingPerAddress;
}

}  // namespace cairn::server
