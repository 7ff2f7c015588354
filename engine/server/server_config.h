#pragma once
// The database server's configuration: the users who may log in, the databases it publishes with
// the rights of user-name patterns on them, the server procedures with the patterns that may run
// them, the scheduled events, the authorised and blocked client-address patterns and the
// connection settings. The server manager owns one, loads it from its file at start and keeps it;
// every change is written back to the file at once (config_file.cpp).
//
// Names of users, databases, procedures, events and patterns are looked up and ordered without
// regard to case, and each is unique. User and address patterns are file-style wildcard masks
// ("*" any run, every other character itself), matched without regard to case.
//
// User passwords are kept as salted hashes (user_password.h) and never handed out: the user
// lookups answer no password, and a modify with an empty password keeps the stored one.
//
// Thread contract: every public operation holds the configuration's re-entrant lock for its whole
// run, so a change and its file write form one step; any thread may call any operation. The lock
// is never held while calling out, except to the log handler on a file error.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/server/server_log.h"
#include "engine/server/user_password.h"
#include "engine/storage/compression.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/server_services.h"
#include "engine/storage/signature.h"
#include "engine/support/os_layer.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"

namespace cairn {
class TCairnEngineManager;
}

namespace cairn::server {

class TCairnConfigBuffer;

enum TEventRunType : uint8_t { rtOnce, rtHourly, rtDaily, rtWeekly, rtMonthly, rtMinute };

// The built-in passwords. Each is a setting of its own; these are only its default.
inline constexpr std::string_view DefaultServerPassword = DEFAULT_ENCRYPTION_PASSWORD;
inline constexpr std::string_view DefaultAdministratorPassword = "PLvorty";
inline constexpr std::string_view DefaultAdministratorName = "Admin";

// Default settings of a new configuration.
inline constexpr uint16_t DefaultMaxConnections = 5;
inline constexpr uint16_t DefaultTimeout = 300;
inline constexpr uint16_t DefaultDeadSessionInterval = 30;
inline constexpr uint16_t DefaultDeadSessionExpires = 43200;
inline constexpr uint16_t DefaultMaxDeadSessions = 64;
// How long a dead session that holds a transaction or a lock is kept before it is rolled back
// and removed, in seconds.
inline constexpr uint16_t DefaultDeadWorkTimeout = 10;
// How long a connected session may stay inside a transaction without a request before the
// transaction is rolled back, in seconds: below the 90 seconds a waiter for its locks waits.
inline constexpr uint16_t DefaultIdleTransactionTimeout = 60;
// Seconds a connection may take from its first byte to its login.
inline constexpr uint16_t DefaultLoginTimeout = 10;
// Connections that have not logged in, per listener and per client address.
inline constexpr int32_t DefaultMaxPendingConnections = 256;
inline constexpr int32_t DefaultMaxPendingPerAddress = 64;
// The largest request before login, after inflation: the handshakes and the login are small.
inline constexpr std::size_t PreLoginRequestSize = 16384;

// The server program's limits on clients, kept in memory only (the configuration file keeps its
// layout). A 0 takes the default.
struct TCairnServerLimits {
  uint16_t DeadWorkTimeout = DefaultDeadWorkTimeout;
  uint16_t IdleTransactionTimeout = DefaultIdleTransactionTimeout;
  uint16_t LoginTimeout = DefaultLoginTimeout;
  int32_t MaxPendingConnections = DefaultMaxPendingConnections;
  int32_t MaxPendingPerAddress = DefaultMaxPendingPerAddress;
  // Besides the published database directories, the one folder whose files (and those of its
  // subfolders) requests and statements may name; empty for none.
  std::string ExchangeFolder;
};
inline constexpr uint16_t DefaultUserMaxConnections = 100;

// File versions, times 10000: the one written, and the first of each layout change read.
inline constexpr int64_t ConfigVersionWritten = 45000;
inline constexpr int64_t ConfigVersionCompressed = 40000;  // below: the scrambled legacy layout
inline constexpr int64_t ConfigVersionLastWithoutProcedures = 40400;
inline constexpr int64_t ConfigVersionUserMaxConnections = 40900;
inline constexpr int64_t ConfigVersionDatabaseDescription = 42200;
inline constexpr int64_t ConfigVersionProcedureDescription = 42300;

// The start values the legacy layout's texts were scrambled with (ScrambleBuffer).
inline constexpr uint8_t LegacyScrambleStartValue = 0x3B;
inline constexpr uint8_t LegacyScrambleKeyByte = 0xC5;

struct TNameLess {
  using is_transparent = void;
  bool operator()(std::string_view A, std::string_view B) const {
    return CompareTextNoCase(A, B) < 0;
  }
};
// A list of named entries in name order, each owned by the list.
template <class T>
using TCairnConfigList = std::map<std::string, T, TNameLess>;

struct TCairnConfigUser {
  std::string FFullName;  // kept in the file; set only for the default administrator
  std::string FPassword;  // the hash; a password in clear only until the file is loaded
  std::string FDescription;
  bool FAdministrator = false;
  uint16_t FMaxConnections = DefaultUserMaxConnections;  // main and administration together
  uint16_t FCurConnections = 0;                          // memory only

  void WriteToBuffer(TCairnConfigBuffer& Buffer, int64_t Version) const;
  void ReadFromBuffer(TCairnConfigBuffer& Buffer, int64_t Version);
  void ReadFromFile(TCairnConfigBuffer& Buffer);  // the legacy layout
};

struct TCairnConfigDatabaseUser {
  int32_t FRights = RightBit(drRead);

  void WriteToBuffer(TCairnConfigBuffer& Buffer, int64_t Version) const;
  void ReadFromBuffer(TCairnConfigBuffer& Buffer, int64_t Version);
  void ReadFromFile(TCairnConfigBuffer& Buffer);
};

struct TCairnConfigDatabase {
  std::string FPath;  // as entered, every "/" turned into "\"
  std::string FDescription;
  TCairnConfigList<TCairnConfigDatabaseUser> FAuthorizedUsers;

  // The rights of the first pattern, in list order, that the user name matches; none: 0.
  int32_t Authorize(std::string_view UserName) const;
  void WriteToBuffer(TCairnConfigBuffer& Buffer, int64_t Version) const;
  void ReadFromBuffer(TCairnConfigBuffer& Buffer, int64_t Version);
  void ReadFromFile(TCairnConfigBuffer& Buffer);
};

struct TCairnConfigProcedureUser {
  int32_t FRights = RightBit(prExecute);

  void WriteToBuffer(TCairnConfigBuffer& Buffer, int64_t Version) const;
  void ReadFromBuffer(TCairnConfigBuffer& Buffer, int64_t Version);
};

struct TCairnConfigProcedure {
  std::string FDescription;
  TCairnConfigList<TCairnConfigProcedureUser> FAuthorizedUsers;

  int32_t Authorize(std::string_view UserName) const;
  void WriteToBuffer(TCairnConfigBuffer& Buffer, int64_t Version) const;
  void ReadFromBuffer(TCairnConfigBuffer& Buffer, int64_t Version);
};

struct TCairnConfigEvent {
  std::string FDescription;
  uint8_t FRunType = rtOnce;
  double FStartDate = 0;  // only the dates of these two count
  double FEndDate = 0;
  double FStartTime = 0;  // only the times of day of these two count
  double FEndTime = 0;
  uint16_t FInterval = 0;
  TCairnConfigDays FDays{};
  uint8_t FDayOfWeek = 1;  // 1 Sunday .. 7 Saturday
  uint8_t FDayOfMonth = 0;
  TCairnConfigMonths FMonths{};
  double FLastRun = 0;       // start of the last completed run; 0 never
  bool FInProgress = false;  // memory only
  double FStartRun = 0;      // memory only

  void WriteToBuffer(TCairnConfigBuffer& Buffer, int64_t Version) const;
  void ReadFromBuffer(TCairnConfigBuffer& Buffer, int64_t Version);
};

class TCairnServerConfiguration : public ::cairn::TCairnServerConfiguration {
 public:
  // The file name and password are set before ReadFromFile. DefaultAdminPassword is the password
  // of the administrator that a configuration without a file starts with.
  explicit TCairnServerConfiguration(
      TCairnEngineManager& Engine,
      std::string_view DefaultAdminPassword = DefaultAdministratorPassword);
  ~TCairnServerConfiguration() override;
  TCairnServerConfiguration(const TCairnServerConfiguration&) = delete;
  TCairnServerConfiguration& operator=(const TCairnServerConfiguration&) = delete;

  // Where file errors are reported.
  void SetOnLog(TCairnServerLogger Value);

  // ---- The file

  std::string FileName() const;
  void SetFileName(std::string_view Value);
  // The same name with the extension ".scb".
  std::string BackupFileName() const;
  // Nothing changes when the new text equals the current one ignoring case.
  void SetPassword(std::string_view Value);
  bool PasswordIsDefault() const;
  // A missing file gives the default configuration. A file that cannot be read, deciphered or
  // parsed raises 9217 naming it, after logging why, and leaves the configuration empty (no
  // users): the server must not start with a default administrator over a damaged file.
  // Passwords found in clear are hashed and the file (and its backup) rewritten at once.
  void ReadFromFile();
  // Writes when there are unsaved changes: the previous file becomes the backup, then the new
  // file replaces it. A failure is logged and the changes stay unsaved.
  void WriteToFile();
  void SetDefault();
  // Creates a missing temporary directory; when that fails the system's one is used.
  void CheckTemporaryDirectory();
  bool IsDirty() const;

  // ---- Checks of the connection threads

  bool CheckIPAddress(std::string_view Address);
  // The iterations of the hashes made from now on (stored hashes keep their own count). Only
  // harnesses that log in thousands of times lower it.
  void SetPasswordHashIterations(uint32_t Value) { FHashIterations.store(Value); }
  // The user exists and the password is the stored one, exactly.
  bool LoginUser(std::string_view UserName, std::string_view Password);
  // Counts one more connection of the user when it stays within the user's maximum.
  bool CheckUserMaxConnections(std::string_view UserName);
  void DisconnectUser(std::string_view UserName);
  bool CheckForAdministrator(std::string_view UserName);
  // The database exists and the user is an administrator or may read it; Directory is the
  // stored one as a full path of this system.
  bool CheckForDatabase(std::string_view UserName, std::string_view DatabaseName,
                        std::string& Directory);
  int32_t GetDatabaseRights(std::string_view UserName, std::string_view DatabaseName);
  bool CheckForProcedure(std::string_view UserName, std::string_view ProcedureName);
  static int32_t GetAdminRights() { return AllDatabaseRights; }
  // The number of connections the user has now (0 for an unknown user).
  uint16_t UserConnections(std::string_view UserName);

  // ---- Users

  void GetUserList(TStringList& List) override;
  bool GetUser(std::string_view UserName, std::string& UserDescription, bool& IsAdministrator,
               uint16_t& MaxConnect) override;
  // For the user requests that reply with a password: it is always empty.
  bool GetUser(std::string_view UserName, std::string& UserPassword, std::string& UserDescription,
               bool& IsAdministrator, uint16_t& MaxConnect);
  bool AddUser(std::string_view UserName, std::string_view UserPassword,
               std::string_view UserDescription, bool IsAdministrator,
               uint16_t MaxConnect) override;
  // An empty password keeps the stored one.
  bool ModifyUser(std::string_view UserName, std::string_view UserPassword,
                  std::string_view UserDescription, bool IsAdministrator,
                  uint16_t MaxConnect) override;
  bool ModifyUserPassword(std::string_view UserName, std::string_view UserPassword) override;
  bool DeleteUser(std::string_view UserName) override;

  // ---- Databases

  void GetAllDatabaseList(TStringList& List) override;
  // All databases without CheckRights; otherwise those the user may read (all for administrators).
  void GetDatabaseList(std::string_view UserName, bool CheckRights, TStringList& List);
  bool GetDatabase(std::string_view DatabaseName, std::string& DatabaseDescription,
                   std::string& DataPath) override;
  bool AddDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                   std::string_view DataPath, bool& DirectoryError) override;
  bool ModifyDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                      std::string_view DataPath, bool& DirectoryError) override;
  bool DeleteDatabase(std::string_view DatabaseName) override;
  bool GetDatabaseUserList(std::string_view DatabaseName, TStringList& List) override;
  bool GetDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                       int32_t& UserRights) override;
  bool AddDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                       int32_t RightsToAssign) override;
  bool ModifyDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                          int32_t RightsToAssign) override;
  bool DeleteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser) override;

  // ---- Procedures

  void GetAllProcedureList(TStringList& List) override;
  void GetProcedureList(std::string_view UserName, bool CheckRights, TStringList& List);
  bool GetProcedure(std::string_view ProcedureName, std::string& ProcedureDescription) override;
  bool AddProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription) override;
  bool ModifyProcedure(std::string_view ProcedureName,
                       std::string_view ProcedureDescription) override;
  bool DeleteProcedure(std::string_view ProcedureName) override;
  bool GetProcedureUserList(std::string_view ProcedureName, TStringList& List) override;
  bool GetProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                        int32_t& UserRights) override;
  bool AddProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                        int32_t RightsToAssign) override;
  bool ModifyProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                           int32_t RightsToAssign) override;
  bool DeleteProcedureUser(std::string_view ProcedureName,
                           std::string_view AuthorizedUser) override;

  // ---- Scheduled events

  void GetEventList(TStringList& List) override;
  bool GetEvent(std::string_view EventName, std::string& EventDescription, uint8_t& EventRunType,
                double& EventStartDate, double& EventEndDate, double& EventStartTime,
                double& EventEndTime, uint16_t& EventInterval, TCairnConfigDays& EventDays,
                uint8_t& EventDayOfMonth, uint8_t& EventDayOfWeek, TCairnConfigMonths& EventMonths,
                double& EventLastRun, bool& EventInProgress) override;
  // A copy of the whole entry.
  bool GetEvent(std::string_view EventName, TCairnConfigEvent& Event);
  bool AddEvent(std::string_view EventName, std::string_view EventDescription, uint8_t EventRunType,
                double EventStartDate, double EventEndDate, double EventStartTime,
                double EventEndTime, uint16_t EventInterval, const TCairnConfigDays& EventDays,
                uint8_t EventDayOfMonth, uint8_t EventDayOfWeek,
                const TCairnConfigMonths& EventMonths) override;
  // Keeps the last run.
  bool ModifyEvent(std::string_view EventName, std::string_view EventDescription,
                   uint8_t EventRunType, double EventStartDate, double EventEndDate,
                   double EventStartTime, double EventEndTime, uint16_t EventInterval,
                   const TCairnConfigDays& EventDays, uint8_t EventDayOfMonth,
                   uint8_t EventDayOfWeek, const TCairnConfigMonths& EventMonths) override;
  bool DeleteEvent(std::string_view EventName) override;
  // Setting the flag records the run's start as now; the file is not written.
  bool ModifyEventInProgress(std::string_view EventName, bool InProgress);
  // The last run becomes the start of the current run, and the file is written.
  bool ModifyEventLastRun(std::string_view EventName);

  // ---- Settings

  void GetServer(bool& DenyNewLogins, uint16_t& MaxConnect, uint16_t& ConnectTimeout,
                 uint16_t& DeadInterval, uint16_t& DeadExpires, uint16_t& MaxDead,
                 std::string& TempDirectory, TStringList& AuthAddresses,
                 TStringList& BlockAddresses) override;
  void ModifyServer(bool DenyNewLogins, uint16_t MaxConnect, uint16_t ConnectTimeout,
                    uint16_t DeadInterval, uint16_t DeadExpires, uint16_t MaxDead,
                    std::string_view TempDirectory, const TStringList& AuthAddresses,
                    const TStringList& BlockAddresses) override;
  bool DenyLogins();
  uint16_t MaxConnections();
  uint16_t Timeout();
  uint16_t DeadSessionInterval();
  uint16_t DeadSessionExpires();
  uint16_t MaxDeadSessions();
  std::string TemporaryDirectory();
  uint16_t DeadWorkTimeout();
  TCairnServerLimits Limits();
  void SetLimits(const TCairnServerLimits& Value);

 private:
  using TGuard = std::lock_guard<TCairnCriticalSection>;

  void ClearEntries();
  void Changed();
  void Log(TLogCategory Category, std::string_view Text);
  // Hashes every password held in clear; true when there was one.
  bool HashClearPasswords();
  // A directory as stored, and whether it exists or could be created.
  static bool PrepareDirectory(std::string_view DataPath, std::string& Stored);
  // The address lists and settings every layout starts with.
  void ReadSettings(TCairnConfigBuffer& Body, bool Legacy);
  void ReadBody(TCairnConfigBuffer& Body, int64_t Version);
  void ReadLegacyBody(TCairnConfigBuffer& Body);
  void WriteBody(TCairnConfigBuffer& Body) const;

  TCairnEngineManager& FEngine;
  std::string FDefaultAdminPassword;
  TCairnServerLogger FOnLog;
  mutable TCairnCriticalSection FSection;
  std::string FFileName;
  std::string FPassword{DefaultServerPassword};
  TCairnCryptoData FData;  // the file's cipher state, from the password's digest
  TStringList FAuthorizedAddressList;
  TStringList FBlockedAddressList;
  bool FDenyLogins = false;
  uint16_t FMaxConnections = DefaultMaxConnections;
  // Read for every request's sending and receiving: without the section.
  std::atomic<uint16_t> FTimeout{DefaultTimeout};
  uint16_t FDeadSessionInterval = DefaultDeadSessionInterval;
  uint16_t FDeadSessionExpires = DefaultDeadSessionExpires;
  uint16_t FMaxDeadSessions = DefaultMaxDeadSessions;
  std::string FTemporaryDirectory;
  TCairnServerLimits FLimits;
  TCairnConfigList<TCairnConfigUser> FUsers;
  TCairnConfigList<TCairnConfigDatabase> FDatabases;
  TCairnConfigList<TCairnConfigProcedure> FProcedures;
  TCairnConfigList<TCairnConfigEvent> FEvents;
  std::atomic<uint32_t> FHashIterations{NewPasswordHashIterations()};
  bool FIsDirty = false;
  // The next write replaces the backup too: the previous file held passwords in clear.
  bool FReplaceBackup = false;
};

}  // namespace cairn::server
