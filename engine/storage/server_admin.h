#pragma once
// Administration of a database server through the engine manager: users, databases, procedures,
// scheduled events and settings of the server's configuration, control of its two listening
// servers, statistics and sessions, and the notifications the server raises for the
// application's handlers.
//
// Every operation first asks whether the engine is a server with its server object. On a client
// engine (the kind this program runs) each does nothing beyond clearing its output: lists are
// cleared, counts and flags are 0 or false, an object is none, a record is zero-filled; other
// out-values stay as the caller passed them. On a server engine a configuration operation that
// fails raises an engine error naming the server and the object concerned.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/base_object.h"
#include "engine/support/engine_exception.h"
#include "engine/support/string_list.h"
#include "engine/storage/server_services.h"

namespace cairn {

class TCairnEngineManager;
class TCairnSessionManager;
struct TCairnFieldDefinition;
struct TCairnUserRightsKind;

// The application's object for one server session, made when a client connects.
using TCairnServerUserData = std::unique_ptr<TCairnBaseObject>;

using TCairnServerNotifyEvent = std::function<void()>;
using TCairnServerLogEventEvent = std::function<void(const TCairnLogRecord& LogRecord)>;
using TCairnServerLogCountEvent = std::function<void(int32_t& LogCount)>;
using TCairnServerLogRecordEvent = std::function<void(int32_t Number, TCairnLogRecord& LogRecord)>;
using TCairnServerConnectEvent = std::function<void(
    bool IsEncrypted, std::string_view ConnectAddress, TCairnServerUserData& UserData)>;
using TCairnServerReconnectEvent = std::function<void(
    bool IsEncrypted, std::string_view ConnectAddress, TCairnBaseObject* UserData)>;
using TCairnServerLoginEvent =
    std::function<void(std::string_view UserName, TCairnBaseObject* UserData)>;
// The handler may release the object and leave the slot empty.
using TCairnServerLogoutEvent = std::function<void(TCairnServerUserData& UserData)>;
using TCairnServerDisconnectEvent =
    std::function<void(TCairnBaseObject* UserData, std::string_view LastConnectAddress)>;
using TCairnServerScheduledEventEvent =
    std::function<void(std::string_view EventName, bool& Completed)>;
// Parameters in both directions are laid out as a record of field definitions with a null flag
// before each value; a BLOB value there is its length and the slot (index + 1) of its bytes in
// the BLOB buffers. The session packs the outputs, with their BLOB buffers, for the client.
using TCairnServerProcedureEvent = std::function<void(
    TCairnSessionManager* SessionManager, std::string_view ProcedureName, uint16_t InParamCount,
    std::span<const TCairnFieldDefinition* const> InParamDefinitions,
    std::span<const uint8_t> InRecordBuffer, std::span<const std::vector<uint8_t>> InBlobBuffers,
    uint16_t& OutParamCount, std::vector<TCairnFieldDefinition>& OutParamDefinitions,
    std::vector<uint8_t>& OutRecordBuffer, uint16_t& OutBlobCount,
    std::vector<std::vector<uint8_t>>& OutBlobBuffers)>;

class TCairnServerAdmin {
 public:
  explicit TCairnServerAdmin(TCairnEngineManager& Engine);
  ~TCairnServerAdmin();
  TCairnServerAdmin(const TCairnServerAdmin&) = delete;
  TCairnServerAdmin& operator=(const TCairnServerAdmin&) = delete;

  // ---- The server object (Initialize and Reset of a server engine)

  // The server code's maker of server objects; without one a server engine has no server.
  void SetServerManagerFactory(TCairnServerManagerFactory Value) { FFactory = std::move(Value); }
  // Makes the server object unless there is one already.
  void CreateServer(const TCairnServerArguments& Arguments);
  void FreeServer();
  // The server object; null on a client engine and before Initialize.
  TCairnServerManager* Server() const { return FServer.get(); }

  // ---- Configuration: users. The password is written, never read back.

  void GetServerUserNames(TStringList& List);
  void GetServerUser(std::string_view UserName, std::string& UserDescription, bool& IsAdministrator,
                     uint16_t& MaxConnections);
  void AddServerUser(std::string_view UserName, std::string_view UserPassword,
                     std::string_view UserDescription, bool IsAdministrator,
                     uint16_t MaxConnections);
  void ModifyServerUser(std::string_view UserName, std::string_view UserPassword,
                        std::string_view UserDescription, bool IsAdministrator,
                        uint16_t MaxConnections);
  void ModifyServerUserPassword(std::string_view UserName, std::string_view UserPassword);
  void DeleteServerUser(std::string_view UserName);

  // ---- Configuration: databases and their users

  void GetServerDatabaseNames(TStringList& List);
  void GetServerDatabase(std::string_view DatabaseName, std::string& DatabaseDescription,
                         std::string& ServerPath);
  // The names "Memory" and "Remote_Query" are refused in any letter case.
  void AddServerDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                         std::string_view ServerPath);
  void ModifyServerDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                            std::string_view ServerPath);
  void DeleteServerDatabase(std::string_view DatabaseName);
  void GetServerDatabaseUserNames(std::string_view DatabaseName, TStringList& List);
  // A missing database is reported before the user.
  void GetServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             int32_t& UserRights);
  // A blank pattern is refused (11296) before the database is looked up.
  void AddServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             int32_t RightsToAssign);
  void ModifyServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                int32_t RightsToAssign);
  void DeleteServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser);

  // ---- Configuration: procedures and their users

  void GetServerProcedureNames(TStringList& List);
  void GetServerProcedure(std::string_view ProcedureName, std::string& ProcedureDescription);
  void AddServerProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void ModifyServerProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void DeleteServerProcedure(std::string_view ProcedureName);
  void GetServerProcedureUserNames(std::string_view ProcedureName, TStringList& List);
  // A missing procedure is reported before the user.
  void GetServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              int32_t& UserRights);
  // A blank pattern is refused (11302) before the procedure is looked up.
  void AddServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              int32_t RightsToAssign);
  void ModifyServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                 int32_t RightsToAssign);
  void DeleteServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser);

  // ---- Configuration: scheduled events

  void GetServerEventNames(TStringList& List);
  void GetServerEvent(std::string_view EventName, std::string& EventDescription,
                      uint8_t& EventRunType, double& EventStartDate, double& EventEndDate,
                      double& EventStartTime, double& EventEndTime, uint16_t& EventInterval,
                      TCairnConfigDays& EventDays, uint8_t& EventDayOfMonth,
                      uint8_t& EventDayOfWeek, TCairnConfigMonths& EventMonths,
                      double& EventLastRun);
  void AddServerEvent(std::string_view EventName, std::string_view EventDescription,
                      uint8_t EventRunType, double EventStartDate, double EventEndDate,
                      double EventStartTime, double EventEndTime, uint16_t EventInterval,
                      const TCairnConfigDays& EventDays, uint8_t EventDayOfMonth,
                      uint8_t EventDayOfWeek, const TCairnConfigMonths& EventMonths);
  void ModifyServerEvent(std::string_view EventName, std::string_view EventDescription,
                         uint8_t EventRunType, double EventStartDate, double EventEndDate,
                         double EventStartTime, double EventEndTime, uint16_t EventInterval,
                         const TCairnConfigDays& EventDays, uint8_t EventDayOfMonth,
                         uint8_t EventDayOfWeek, const TCairnConfigMonths& EventMonths);
  void DeleteServerEvent(std::string_view EventName);

  // ---- Server settings. DeadSessionInterval is in seconds.

  void GetServerConfig(bool& DenyLogins, uint16_t& MaxConnections, uint16_t& ConnectTimeout,
                       uint16_t& DeadSessionInterval, uint16_t& DeadSessionExpires,
                       uint16_t& MaxDeadSessions, std::string& TempDirectory,
                       TStringList& AuthorizedAddresses, TStringList& BlockedAddresses);
  // A ConnectTimeout below 60 is stored as 60; the dead-session timer then fires every
  // DeadSessionInterval seconds.
  void ModifyServerConfig(bool DenyLogins, uint16_t MaxConnections, uint16_t ConnectTimeout,
                          uint16_t DeadSessionInterval, uint16_t DeadSessionExpires,
                          uint16_t MaxDeadSessions, std::string_view TempDirectory,
                          const TStringList& AuthorizedAddresses,
                          const TStringList& BlockedAddresses);

  // ---- Server control, statistics and sessions

  void StartAdminServer();
  void StopAdminServer();
  void StartMainServer();
  void StopMainServer();
  double GetServerUTCDateTime();
  int64_t GetServerUpTime();
  double GetServerMemoryUsage();
  int32_t GetServerSessionCount();
  int32_t GetServerConnectedSessionCount();
  bool GetServerSessionInfo(int32_t SessionNum, int32_t& SessionID, double& CreatedOn,
                            double& LastConnectedOn, std::string& UserName,
                            std::string& UserAddress, bool& IsEncryptedSession,
                            std::string& LastUserAddress);
  bool DisconnectServerSession(int32_t SessionID);
  bool RemoveServerSession(int32_t SessionID);

  // ---- Server notifications: each calls its handler on a server engine when one is assigned.
  // A handler's exception goes to the caller.

  void ServerStart();
  void ServerStop();
  void LogServerEvent(const TCairnLogRecord& LogRecord);
  // 0 without a handler.
  int32_t GetServerLogCount();
  // Zero-filled, then filled by the handler.
  TCairnLogRecord GetServerLogRecord(int32_t Number);
  // None without a handler.
  TCairnServerUserData ServerConnect(bool IsEncrypted, std::string_view ConnectAddress);
  void ServerReconnect(bool IsEncrypted, std::string_view ConnectAddress,
                       TCairnBaseObject* UserData);
  void ServerLogin(std::string_view UserName, TCairnBaseObject* UserData);
  void ServerLogout(TCairnServerUserData& UserData);
  void ServerDisconnect(TCairnBaseObject* UserData, std::string_view LastConnectAddress);
  void ServerScheduledEvent(std::string_view EventName, bool& Completed);
  // Clears the outputs, then runs the handler with the session inside the engine; the flag is
  // cleared afterwards whatever it was. The counts that come back never exceed the definitions
  // and buffers given.
  void ServerProcedure(TCairnSessionManager* SessionManager, std::string_view ProcedureName,
                       uint16_t InParamCount,
                       std::span<const TCairnFieldDefinition* const> InParamDefinitions,
                       std::span<const uint8_t> InRecordBuffer,
                       std::span<const std::vector<uint8_t>> InBlobBuffers, uint16_t& OutParamCount,
                       std::vector<TCairnFieldDefinition>& OutParamDefinitions,
                       std::vector<uint8_t>& OutRecordBuffer, uint16_t& OutBlobCount,
                       std::vector<std::vector<uint8_t>>& OutBlobBuffers);

  // ---- Event slots

  void SetOnServerStart(TCairnServerNotifyEvent Value) { FOnServerStart = std::move(Value); }
  void SetOnServerStop(TCairnServerNotifyEvent Value) { FOnServerStop = std::move(Value); }
  void SetOnServerLogEvent(TCairnServerLogEventEvent Value) {
    FOnServerLogEvent = std::move(Value);
  }
  void SetOnServerLogCount(TCairnServerLogCountEvent Value) {
    FOnServerLogCount = std::move(Value);
  }
  void SetOnServerLogRecord(TCairnServerLogRecordEvent Value) {
    FOnServerLogRecord = std::move(Value);
  }
  void SetOnServerConnect(TCairnServerConnectEvent Value) { FOnServerConnect = std::move(Value); }
  void SetOnServerReconnect(TCairnServerReconnectEvent Value) {
    FOnServerReconnect = std::move(Value);
  }
  void SetOnServerLogin(TCairnServerLoginEvent Value) { FOnServerLogin = std::move(Value); }
  void SetOnServerLogout(TCairnServerLogoutEvent Value) { FOnServerLogout = std::move(Value); }
  void SetOnServerDisconnect(TCairnServerDisconnectEvent Value) {
    FOnServerDisconnect = std::move(Value);
  }
  void SetOnServerScheduledEvent(TCairnServerScheduledEventEvent Value) {
    FOnServerScheduledEvent = std::move(Value);
  }
  void SetOnServerProcedure(TCairnServerProcedureEvent Value) {
    FOnServerProcedure = std::move(Value);
  }

 private:
  // The server object when the engine is a server; null otherwise.
  TCairnServerManager* ActiveServer() const;
  TCairnServerConfiguration* ActiveConfiguration() const;
  [[noreturn]] void Fail(uint16_t ErrorCode, TCairnErrorContext Context) const;
  // The users of databases and those of procedures share one implementation. A blank user to add
  // is refused first, then a missing object is reported before a missing or duplicate user.
  enum class TRightsAction : uint8_t { Get, Add, Modify, Delete };
  void GetObjectUserNames(const TCairnUserRightsKind& Kind, std::string_view ObjectName,
                          TStringList& List);
  void ObjectUserRights(const TCairnUserRightsKind& Kind, TRightsAction Action,
                        std::string_view ObjectName, std::string_view AuthorizedUser,
                        int32_t& Rights);

  TCairnEngineManager& FEngine;
  TCairnServerManagerFactory FFactory;
  std::unique_ptr<TCairnServerManager> FServer;
  TCairnServerNotifyEvent FOnServerStart;
  TCairnServerNotifyEvent FOnServerStop;
  TCairnServerLogEventEvent FOnServerLogEvent;
  TCairnServerLogCountEvent FOnServerLogCount;
  TCairnServerLogRecordEvent FOnServerLogRecord;
  TCairnServerConnectEvent FOnServerConnect;
  TCairnServerReconnectEvent FOnServerReconnect;
  TCairnServerLoginEvent FOnServerLogin;
  TCairnServerLogoutEvent FOnServerLogout;
  TCairnServerDisconnectEvent FOnServerDisconnect;
  TCairnServerScheduledEventEvent FOnServerScheduledEvent;
  TCairnServerProcedureEvent FOnServerProcedure;
};

}  // namespace cairn
