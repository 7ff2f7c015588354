#pragma once
// The session component: how the program opens an engine session, local on the table files or
// remote on a database server. It holds the session's settings, creates the session manager on
// activation (copying the settings into it) and frees it on deactivation, keeps the database
// components bound to it, opens temporary databases for names no component has, answers the
// engine's requests for table passwords and remote login data, and passes the remote layer's
// notices to its events.
//
// Settings are of three kinds: connection settings taken only while inactive (a changed value on
// an active session is refused, an equal one accepted), live settings an active session hands to
// its session manager at once, and the session name.
//
// Thread contract: the component belongs to the user-interface thread. Its database list has a
// section of its own, since database components enter and leave it and engine callbacks look
// databases up; the remote bridges run on whatever thread the connection uses.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/admin_types.h"
#include "engine/access/component.h"
#include "engine/access/params.h"
#include "engine/access/remote_admin.h"
#include "engine/access/remote_connector.h"
#include "engine/support/os_layer.h"
#include "engine/support/string_list.h"

namespace cairn {

class TCairnDatabase;
class TCairnSessionManager;
class TCairnSession;

enum TSessionType : uint8_t { stLocal, stRemote };
enum TLockProtocol : uint8_t { lpPessimistic, lpOptimistic };

// The platform's session interface, through which its password dialog adds what the user types.
class IDBSession {
 public:
  virtual void AddPassword(std::string_view Password) = 0;
  virtual void RemovePassword(std::string_view Password) = 0;
  virtual void RemoveAllPasswords() = 0;

 protected:
  ~IDBSession() = default;
};

using TCairnSessionNotifyEvent = std::function<void(TCairnSession& Sender)>;
using TPasswordEvent = std::function<void(TCairnSession& Sender, bool& Continue)>;
using TLoginEvent = std::function<void(TCairnSession& Sender, std::string& UserName,
                                       std::string& Password, bool& Continue)>;
using TRemoteTimeoutEvent = std::function<void(TCairnSession& Sender, bool& StayConnected)>;
using TRemoteProgressEvent =
    std::function<void(TCairnSession& Sender, int32_t NumBytes, uint16_t PercentDone)>;
using TRemoteTraceEvent = std::function<void(TCairnSession& Sender, const TTraceRecord& Trace)>;
using TRemoteReconnectEvent =
    std::function<void(TCairnSession& Sender, bool& Continue, bool& StopAsking)>;
using TRemoteProcedureProgressEvent = std::function<void(
    TCairnSession& Sender, std::string_view Status, uint16_t PercentDone, bool& Abort)>;

class TCairnSession : public TCairnComponent, public IDBSession {
 public:
  static constexpr uint16_t MinRemoteTimeout = 60;
  static constexpr uint16_t MinRemotePingInterval = 30;
  static constexpr uint16_t MaxProgressSteps = 100;

  // Registers with the engine; "This auto-session already exists" when another session of the
  // same owner is automatically named.
  explicit TCairnSession(TCairnComponent* AOwner = nullptr);
  // Closes the session; frees its temporary databases; the other database components bound to
  // it disconnect and move to the default session.
  ~TCairnSession() override;

  // ---- State

  bool Active() const { return FHandle != nullptr; }
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The session manager, activating the session first.
  TCairnSessionManager* Handle();
  // The session manager while active, without activating.
  TCairnSessionManager* SessionManager() const { return FHandle; }
  // The session manager was handed over by the engine (a trigger's or a server's session).
  bool Acquired() const { return FAcquired; }
  // Takes an engine-owned session manager as this component's, copying its settings.
  void AcquireSessionManager(TCairnSessionManager& Session);

  static std::string_view EngineVersion();

  // ---- Name

  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(std::string_view Value);
  bool AutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool Value);
  // -1 unless automatically named.
  int32_t SessionNumber() const { return FSessionNumber; }
  // The automatically named session placed on Owner, if any.
  static TCairnSession* FindAutoSession(const TCairnComponent* Owner);

  // ---- Live settings

  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool Value) { FKeepConnections = Value; }
  const std::string& PrivateDir() const { return FPrivateDir; }
  void SetPrivateDir(std::string_view Value);
  uint16_t ProgressSteps() const { return FProgressSteps; }
  // A value above 100 is ignored.
  void SetProgressSteps(uint16_t Value);
  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value);
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool Value);
  uint8_t LockRetryCount() const { return FLockRetryCount; }
  void SetLockRetryCount(uint8_t Value);
  uint16_t LockWaitTime() const { return FLockWaitTime; }
  void SetLockWaitTime(uint16_t Value);
  TLockProtocol LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol Value);
  uint8_t RemoteCompression() const { return FRemote.Compression; }
  void SetRemoteCompression(uint8_t Value);
  bool RemoteTrace() const { return FRemote.Tracing; }
  void SetRemoteTrace(bool Value);
  // Seconds; below 60 becomes 60.
  uint16_t RemoteTimeout() const { return FRemote.TimeOut; }
  void SetRemoteTimeout(uint16_t Value);
  bool RemotePing() const { return FRemote.Ping; }
  void SetRemotePing(bool Value);
  // Seconds; below 30 becomes 30.
  uint16_t RemotePingInterval() const { return FRemote.PingInterval; }
  void SetRemotePingInterval(uint16_t Value);

  // ---- Connection settings (only while inactive)

  TSessionType SessionType() const { return FSessionType; }
  void SetSessionType(TSessionType Value);
  bool RemoteEncryption() const { return FRemoteEncryption; }
  void SetRemoteEncryption(bool Value);
  // Secret: never logged or shown.
  const std::string& RemoteEncryptionPassword() const { return FRemoteEncryptionPassword; }
  void SetRemoteEncryptionPassword(std::string_view Value);
  const std::string& RemoteHost() const { return FRemoteHost; }
  void SetRemoteHost(std::string_view Value);
  const std::string& RemoteAddress() const { return FRemoteAddress; }
  void SetRemoteAddress(std::string_view Value);
  int32_t RemotePort() const { return FRemotePort; }
  void SetRemotePort(int32_t Value);
  const std::string& RemoteService() const { return FRemoteService; }
  void SetRemoteService(std::string_view Value);
  const std::string& RemoteUser() const { return FRemoteUser; }
  void SetRemoteUser(std::string_view Value);
  // Secret: never logged or shown.
  const std::string& RemotePassword() const { return FRemote.Password; }
  void SetRemotePassword(std::string_view Value);

  // ---- Run-time state

  std::string CurrentRemoteUser() const;
  int32_t CurrentRemoteID() const;
  std::string CurrentServerUser() const;
  std::string CurrentServerUserAddress() const;

  // ---- Databases

  // The database component of that name, else a new temporary one; connected, one use more.
  TCairnDatabase* OpenDatabase(std::string_view DatabaseName);
  // One use fewer; the last use closes a database that does not keep its connection, and frees
  // a temporary one.
  void CloseDatabase(TCairnDatabase* Database);
  // By name ignoring case; unnamed components are skipped unless temporary.
  TCairnDatabase* FindDatabase(std::string_view DatabaseName);
  // Frees the temporary databases no dataset uses, the last first.
  void DropConnections();
  TCairnDatabase* GetDatabase(int32_t Index);
  int32_t DatabaseCount();
  // The names of the session's permanent databases, sorted, without duplicates.
  void GetDatabaseNames(TStringList& List);
  void GetTableNames(std::string_view DatabaseName, TStringList& List);
  // Database components enter and leave the list themselves.
  void AddDatabase(TCairnDatabase* Database);
  void RemoveDatabase(TCairnDatabase* Database);
  // Frees a temporary database of this session.
  void FreeTemporaryDatabase(TCairnDatabase* Database);

  // ---- Passwords (IDBSession): an active session only

  void AddPassword(std::string_view Password) override;
  void RemovePassword(std::string_view Password) override;
  void RemoveAllPasswords() override;
  // The answer to the engine's request for a table password: true to try again.
  bool GetPassword();

  // ---- Administration of the server a remote session is connected to. Each requires an
  // active session; a local one sends nothing (lists empty, texts empty, numbers 0). List calls
  // clear the list first. Rights go as masks, days of month and week as the server counts them.

  void GetRemoteUserNames(TStringList& List);
  // The password is never handed back: it comes out empty.
  void GetRemoteUser(std::string_view UserName, std::string& UserPassword,
                     std::string& UserDescription, bool& IsAdministrator, uint16_t& MaxConnections);
  void AddRemoteUser(std::string_view UserName, std::string_view UserPassword,
                     std::string_view UserDescription, bool IsAdministrator,
                     uint16_t MaxConnections);
  // An empty password keeps the stored one.
  void ModifyRemoteUser(std::string_view UserName, std::string_view UserPassword,
                        std::string_view UserDescription, bool IsAdministrator,
                        uint16_t MaxConnections);
  void ModifyRemoteUserPassword(std::string_view UserName, std::string_view UserPassword);
  void DeleteRemoteUser(std::string_view UserName);
  void GetRemoteDatabaseNames(TStringList& List);
  void GetRemoteDatabase(std::string_view DatabaseName, std::string& DatabaseDescription,
                         std::string& ServerPath);
  void AddRemoteDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                         std::string_view ServerPath);
  void ModifyRemoteDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                            std::string_view ServerPath);
  void DeleteRemoteDatabase(std::string_view DatabaseName);
  void GetRemoteDatabaseUserNames(std::string_view DatabaseName, TStringList& List);
  void GetRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             TDatabaseRights& UserRights);
  void AddRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             const TDatabaseRights& RightsToAssign);
  void ModifyRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                const TDatabaseRights& RightsToAssign);
  void DeleteRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser);
  void GetRemoteProcedureNames(TStringList& List);
  void GetRemoteProcedure(std::string_view ProcedureName, std::string& ProcedureDescription);
  void AddRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void ModifyRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void DeleteRemoteProcedure(std::string_view ProcedureName);
  void GetRemoteProcedureUserNames(std::string_view ProcedureName, TStringList& List);
  void GetRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              TProcedureRights& UserRights);
  void AddRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              const TProcedureRights& RightsToAssign);
  void ModifyRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                 const TProcedureRights& RightsToAssign);
  void DeleteRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser);
  void GetRemoteEventNames(TStringList& List);
  // EventRunType is the run type's ordinal (once, hourly, daily, weekly, monthly, minute).
  void GetRemoteEvent(std::string_view EventName, std::string& EventDescription,
                      uint8_t& EventRunType, double& EventStartDate, double& EventEndDate,
                      double& EventStartTime, double& EventEndTime, uint16_t& EventInterval,
                      TCairnConfigDays& EventDays, TEventDayOfMonth& EventDayOfMonth,
                      TEventDayOfWeek& EventDayOfWeek, TCairnConfigMonths& EventMonths,
                      double& EventLastRun);
  void AddRemoteEvent(std::string_view EventName, std::string_view EventDescription,
                      uint8_t EventRunType, double EventStartDate, double EventEndDate,
                      double EventStartTime, double EventEndTime, uint16_t EventInterval,
                      const TCairnConfigDays& EventDays, TEventDayOfMonth EventDayOfMonth,
                      TEventDayOfWeek EventDayOfWeek, const TCairnConfigMonths& EventMonths);
  void ModifyRemoteEvent(std::string_view EventName, std::string_view EventDescription,
                         uint8_t EventRunType, double EventStartDate, double EventEndDate,
                         double EventStartTime, double EventEndTime, uint16_t EventInterval,
                         const TCairnConfigDays& EventDays, TEventDayOfMonth EventDayOfMonth,
                         TEventDayOfWeek EventDayOfWeek, const TCairnConfigMonths& EventMonths);
  void DeleteRemoteEvent(std::string_view EventName);
  // Clears both address lists first.
  void GetRemoteConfig(bool& DenyLogins, uint16_t& MaxConnections, uint16_t& ConnectTimeout,
                       uint16_t& DeadSessionInterval, uint16_t& DeadSessionExpires,
                       uint16_t& MaxDeadSessions, std::string& TempDirectory,
                       TStringList& AuthorizedAddresses, TStringList& BlockedAddresses);
  void ModifyRemoteConfig(bool DenyLogins, uint16_t MaxConnections, uint16_t ConnectTimeout,
                          uint16_t DeadSessionInterval, uint16_t DeadSessionExpires,
                          uint16_t MaxDeadSessions, std::string_view TempDirectory,
                          const TStringList& AuthorizedAddresses,
                          const TStringList& BlockedAddresses);
  int32_t GetRemoteLogCount();
  TCairnLogRecord GetRemoteLogRecord(int32_t Number);
  void StartRemoteServer();
  void StopRemoteServer();
  double GetRemoteDateTime();
  double GetRemoteUTCDateTime();
  int64_t GetRemoteUpTime();
  double GetRemoteMemoryUsage();
  int32_t GetRemoteSessionCount();
  int32_t GetRemoteConnectedSessionCount();
  // The texts are set only when the result is true.
  bool GetRemoteSessionInfo(int32_t SessionNum, int32_t& SessionID, double& CreatedOn,
                            double& LastConnectedOn, std::string& UserName,
                            std::string& UserAddress, bool& Encrypted,
                            std::string& LastUserAddress);
  bool DisconnectRemoteSession(int32_t SessionID);
  bool RemoveRemoteSession(int32_t SessionID);
  std::string GetRemoteEngineVersion();
  std::string GetRemoteServerName();
  std::string GetRemoteServerDescription();
  std::string GetRemoteMainAddress();
  std::string GetRemoteAdminAddress();
  int32_t GetRemoteMainPort();
  int32_t GetRemoteMainThreadCacheSize();
  int32_t GetRemoteAdminPort();
  int32_t GetRemoteAdminThreadCacheSize();
  void RemoveAllRemoteMemoryTables();

  // ---- Server procedures

  // A procedure's inputs before a call and its outputs after; inside a server procedure handler
  // the call's inputs, and what the handler leaves there goes back to the client.
  TCairnParams& RemoteParams() { return *FRemoteParams; }
  // Sends RemoteParams (at most 1,023 parameters and 1,023 BLOB values) and replaces them by the
  // procedure's outputs; a failure keeps the inputs.
  void CallRemoteProcedure(std::string_view ProcedureName);
  // Inside a server procedure of a server engine: the progress goes to the calling client,
  // whose handler may set Abort. Anywhere else nothing happens.
  void SendProcedureProgress(std::string_view Status, uint16_t PercentDone, bool& Abort);

  // ---- Events

  void SetOnStartup(TCairnSessionNotifyEvent Value) { FOnStartup = std::move(Value); }
  void SetOnShutdown(TCairnSessionNotifyEvent Value) { FOnShutdown = std::move(Value); }
  void SetOnPassword(TPasswordEvent Value) { FOnPassword = std::move(Value); }
  void SetOnRemoteLogin(TLoginEvent Value) { FOnRemoteLogin = std::move(Value); }
  void SetOnRemoteTimeout(TRemoteTimeoutEvent Value) { FOnRemoteTimeout = std::move(Value); }
  void SetOnRemoteSendProgress(TRemoteProgressEvent Value) {
    FOnRemoteSendProgress = std::move(Value);
  }
  void SetOnRemoteReceiveProgress(TRemoteProgressEvent Value) {
    FOnRemoteReceiveProgress = std::move(Value);
  }
  void SetOnRemoteTrace(TRemoteTraceEvent Value) { FOnRemoteTrace = std::move(Value); }
  void SetOnRemoteReconnect(TRemoteReconnectEvent Value) { FOnRemoteReconnect = std::move(Value); }
  void SetOnRemoteProcedureProgress(TRemoteProcedureProgressEvent Value) {
    FOnRemoteProcedureProgress = std::move(Value);
  }

 protected:
  void Renamed() override;

 private:
  void Activate();
  // Also the way back from a failed activation.
  void Deactivate();
  void ConnectRemote();
  TCairnRemoteBridges RemoteBridges();
  bool AnswerRemoteLogin(std::string& UserName, std::string& Password);
  void CheckInactive();
  // The administration of the active session's server; "inactive session" otherwise.
  TCairnRemoteAdmin Admin();
  // Stores a connection setting: refused when changed on an active session.
  template <class T, class V>
  void SetConnectionSetting(T& Setting, const V& Value);
  // Stores a live setting and hands it on when the session is active.
  template <class T, class A>
  void SetLiveSetting(T& Setting, const T& Value, void (TCairnSessionManager::*Apply)(A));
  // Stores a remote live setting and hands the remote settings on when the session is active.
  template <class T>
  void SetRemoteSetting(T TCairnRemoteSettings::*Setting, T Value);
  void ApplyRemoteSettings();
  void UpdateAutoSessionName();

  TCairnSessionManager* FHandle = nullptr;
  bool FAcquired = false;
  TCairnCriticalSection FDatabaseSection;
  std::vector<TCairnDatabase*> FDatabases;
  std::vector<std::unique_ptr<TCairnDatabase>> FTemporaryDatabases;
  bool FKeepConnections = true;
  bool FAutoSessionName = false;
  bool FRenaming = false;
  std::string FSessionName;
  int32_t FSessionNumber = -1;
  std::string FPrivateDir;
  uint16_t FProgressSteps = 20;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  uint8_t FLockRetryCount = 15;
  uint16_t FLockWaitTime = 100;
  TLockProtocol FLockProtocol = lpPessimistic;
  TSessionType FSessionType = stLocal;
  bool FRemoteEncryption = false;
  std::string FRemoteEncryptionPassword;
  std::string FRemoteHost;
  std::string FRemoteAddress = "127.0.0.1";
  int32_t FRemotePort = 12005;
  std::string FRemoteService;
  std::string FRemoteUser;
  TCairnRemoteSettings FRemote;
  std::unique_ptr<TCairnParams> FRemoteParams;

  TCairnSessionNotifyEvent FOnStartup;
  TCairnSessionNotifyEvent FOnShutdown;
  TPasswordEvent FOnPassword;
  TLoginEvent FOnRemoteLogin;
  TRemoteTimeoutEvent FOnRemoteTimeout;
  TRemoteProgressEvent FOnRemoteSendProgress;
  TRemoteProgressEvent FOnRemoteReceiveProgress;
  TRemoteTraceEvent FOnRemoteTrace;
  TRemoteReconnectEvent FOnRemoteReconnect;
  TRemoteProcedureProgressEvent FOnRemoteProcedureProgress;
};

}  // namespace cairn
