#pragma once
// The administration requests a remote session sends to its database server: users, databases
// and procedures with their users' rights, scheduled events, the server's settings and log,
// starting and stopping the server, its statistics and sessions, and server procedure calls.
//
// Each operation is one request and one reply inside the session's remote request (its lock,
// the connection check, the server's error raised). On a local session nothing is sent: lists
// are cleared, texts come back empty, numbers 0, and other outputs keep their values.
//
// Passwords travel only towards the server: GetRemoteUser reads the password field of the reply
// to keep the layout, but never hands a password out; an empty password in a modify request
// keeps the one the server has. A password goes only over an encrypted connection (11277).
//
// Procedure parameters are laid out like a table's fields: definitions, and one record buffer
// with a has-value byte before each value at the definition's Offset. A BLOB parameter's value is
// 8 bytes: its size (signed 32-bit) and 4 bytes that mean nothing here; its bytes are kept apart,
// the n-th BLOB parameter's in the n-th BLOB buffer.
//
// Thread contract: as for every request of the session (the session's thread; the connection's
// lock is held for the whole exchange).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/field_definition.h"
#include "engine/storage/server_services.h"
#include "engine/support/string_list.h"

namespace cairn {

class TCairnSessionManager;
class TCairnRequestBuilder;
class TCairnReplyReader;

// The most parameters, and the most BLOB values, one procedure call passes each way.
inline constexpr int32_t MaxProcedureParams = 1023;
// From these server versions (times 10,000) a user carries its connection limit, and the server
// is asked to drop the client's in-memory tables.
inline constexpr int32_t UserMaxConnectionsVersion = 40900;
inline constexpr int32_t RemoveMemoryTablesVersion = 42000;
// What a user of an older server may have.
inline constexpr uint16_t DefaultUserMaxConnections = 100;

// A procedure's parameters: definitions, the record buffer and the BLOB values.
struct TCairnProcedureParams {
  std::vector<TCairnFieldDefinition> Definitions;
  std::vector<uint8_t> RecordBuffer;
  std::vector<std::vector<uint8_t>> BlobBuffers;
};

// The value part of a BLOB parameter: its size and the half that means nothing to a receiver.
inline constexpr uint16_t BlobParamValueSize = 8;

// Packs the parameters in the order the server reads them: the count (2 bytes), each definition
// (768 bytes), then per parameter its has-value byte and value, a BLOB's bytes following its
// value. A definition whose value lies outside the record buffer, or a BLOB whose size its
// buffer does not hold, is refused (EDatabaseError).
void PackParameters(TCairnRequestBuilder& Request, const TCairnProcedureParams& Params);
// Reads parameters packed that way, assigning offsets anew (a BLOB's DataSize becomes 8); a
// count, size or value the reply cannot hold raises 15002.
TCairnProcedureParams UnpackParameters(TCairnReplyReader& Reply);

class TCairnRemoteAdmin {
 public:
  explicit TCairnRemoteAdmin(TCairnSessionManager& Session) : FSession(Session) {}

  // ---- Users
  void GetRemoteUserNames(TStringList& List);
  void GetRemoteUser(std::string_view UserName, std::string& UserPassword,
                     std::string& UserDescription, bool& IsAdministrator, uint16_t& MaxConnections);
  void AddRemoteUser(std::string_view UserName, std::string_view UserPassword,
                     std::string_view UserDescription, bool IsAdministrator,
                     uint16_t MaxConnections);
  void ModifyRemoteUser(std::string_view UserName, std::string_view UserPassword,
                        std::string_view UserDescription, bool IsAdministrator,
                        uint16_t MaxConnections);
  void ModifyRemoteUserPassword(std::string_view UserName, std::string_view UserPassword);
  void DeleteRemoteUser(std::string_view UserName);

  // ---- Databases and their users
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
                             int32_t& UserRights);
  void AddRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             int32_t RightsToAssign);
  void ModifyRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                int32_t RightsToAssign);
  void DeleteRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser);

  // ---- Procedures and their users
  void GetRemoteProcedureNames(TStringList& List);
  void GetRemoteProcedure(std::string_view ProcedureName, std::string& ProcedureDescription);
  void AddRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void ModifyRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void DeleteRemoteProcedure(std::string_view ProcedureName);
  void GetRemoteProcedureUserNames(std::string_view ProcedureName, TStringList& List);
  void GetRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              int32_t& UserRights);
  void AddRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              int32_t RightsToAssign);
  void ModifyRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                 int32_t RightsToAssign);
  void DeleteRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser);

  // ---- Scheduled events. The day of month and the day of week go as the server counts them.
  void GetRemoteEventNames(TStringList& List);
  void GetRemoteEvent(std::string_view EventName, std::string& EventDescription,
                      uint8_t& EventRunType, double& EventStartDate, double& EventEndDate,
                      double& EventStartTime, double& EventEndTime, uint16_t& EventInterval,
                      TCairnConfigDays& EventDays, uint8_t& EventDayOfMonth,
                      uint8_t& EventDayOfWeek, TCairnConfigMonths& EventMonths,
                      double& EventLastRun);
  void AddRemoteEvent(std::string_view EventName, std::string_view EventDescription,
                      uint8_t EventRunType, double EventStartDate, double EventEndDate,
                      double EventStartTime, double EventEndTime, uint16_t EventInterval,
                      const TCairnConfigDays& EventDays, uint8_t EventDayOfMonth,
                      uint8_t EventDayOfWeek, const TCairnConfigMonths& EventMonths);
  void ModifyRemoteEvent(std::string_view EventName, std::string_view EventDescription,
                         uint8_t EventRunType, double EventStartDate, double EventEndDate,
                         double EventStartTime, double EventEndTime, uint16_t EventInterval,
                         const TCairnConfigDays& EventDays, uint8_t EventDayOfMonth,
                         uint8_t EventDayOfWeek, const TCairnConfigMonths& EventMonths);
  void DeleteRemoteEvent(std::string_view EventName);

  // ---- Settings. GetRemoteConfig appends to the address lists; the caller clears them.
  void GetRemoteConfig(bool& DenyLogins, uint16_t& MaxConnections, uint16_t& ConnectTimeout,
                       uint16_t& DeadSessionInterval, uint16_t& DeadSessionExpires,
                       uint16_t& MaxDeadSessions, std::string& TempDirectory,
                       TStringList& AuthorizedAddresses, TStringList& BlockedAddresses);
  void ModifyRemoteConfig(bool DenyLogins, uint16_t MaxConnections, uint16_t ConnectTimeout,
                          uint16_t DeadSessionInterval, uint16_t DeadSessionExpires,
                          uint16_t MaxDeadSessions, std::string_view TempDirectory,
                          const TStringList& AuthorizedAddresses,
                          const TStringList& BlockedAddresses);

  // ---- Log, control and statistics
  int32_t GetRemoteLogCount();
  // Zero-filled when nothing is asked.
  TCairnLogRecord GetRemoteLogRecord(int32_t Number);
  void StartRemoteServer();
  void StopRemoteServer();
  std::string GetRemoteServerName();
  std::string GetRemoteServerDescription();
  double GetRemoteDateTime();
  double GetRemoteUTCDateTime();
  int64_t GetRemoteUpTime();
  double GetRemoteMemoryUsage();
  std::string GetRemoteMainAddress();
  int32_t GetRemoteMainPort();
  int32_t GetRemoteMainThreadCacheSize();
  std::string GetRemoteAdminAddress();
  int32_t GetRemoteAdminPort();
  int32_t GetRemoteAdminThreadCacheSize();
  // The server's version with a point, "0"-padded to 4 characters, and its build: "4.50 Build 5".
  // Asks nothing.
  std::string GetRemoteEngineVersion();

  // ---- Sessions
  int32_t GetRemoteSessionCount();
  int32_t GetRemoteConnectedSessionCount();
  // False, every output untouched, when the server has no such session.
  bool GetRemoteSessionInfo(int32_t SessionNum, int32_t& SessionID, double& CreatedOn,
                            double& LastConnectedOn, std::string& UserName,
                            std::string& UserAddress, bool& IsEncryptedSession,
                            std::string& LastAddress);
  bool DisconnectRemoteSession(int32_t SessionID);
  bool RemoveRemoteSession(int32_t SessionID);
  // Asks a server of 4.20 or later, without the connection check, to drop this computer's
  // in-memory tables.
  void RemoveAllRemoteMemoryTables();

  // ---- Procedures: the outputs, empty on a local session. Progress callbacks of the procedure
  // reach the session's procedure-progress handler.
  TCairnProcedureParams CallRemoteProcedure(std::string_view ProcedureName,
                                            const TCairnProcedureParams& InParams);

 private:
  bool Remote() const;
  // 11277 for a password that would travel in clear.
  void RequireEncryptionFor(std::string_view Password) const;
  void Request(const TCairnRequestBuilder& Request,
               const std::function<void(TCairnReplyReader&)>& Unpack = {});
  // A request whose reply is a list of names, added to List after clearing it.
  void NameList(TCairnRequestBuilder& Request, TStringList& List);
  std::string TextRequest(uint16_t Code);
  int32_t IntegerRequest(uint16_t Code);
  double DoubleRequest(uint16_t Code);
  bool SessionRequest(uint16_t Code, int32_t SessionID);

  TCairnSessionManager& FSession;
};

}  // namespace cairn
