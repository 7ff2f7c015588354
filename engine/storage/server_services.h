#pragma once
// What the engine needs of the database server: the server object a server engine creates at
// Initialize and forwards its administration calls to, with the server's configuration, and the
// records both sides pass through. The server itself lives with the server code; the engine
// knows it only through these interfaces and a factory the server code installs.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/support/currency.h"
#include "engine/support/string_list.h"

namespace cairn {

class TCairnEngineManager;
class TCairnThreadTimer;

using TCairnConfigDays = std::array<bool, 7>;
using TCairnConfigMonths = std::array<bool, 12>;

// One entry of the server's log. Its record is 416 bytes, packed, little-endian: each text is a
// length byte and its characters.
struct TCairnLogRecord {
  static constexpr std::size_t RecordSize = 416;
  static constexpr std::size_t MaxTextLength = 255;
  static constexpr std::size_t MaxClientAddressLength = 60;
  static constexpr std::size_t MaxClientUserLength = 30;
  static constexpr std::size_t MaxClientRequestNameLength = 30;

  double DateTime = 0;
  uint8_t Category = 0;
  uint8_t EventType = 0;
  std::string Text;
  TCurrency ServerVersion;
  TCurrency ClientVersion;
  std::string ClientAddress;
  bool ClientEncrypted = false;
  std::string ClientUser;
  uint16_t ClientRequest = 0;
  std::string ClientRequestName;
  int32_t ClientThread = 0;
  int32_t ClientSession = 0;

  // Texts longer than their field are cut; unused characters are zero.
  void Pack(std::span<uint8_t, RecordSize> Bytes) const;
  // A length byte above its field's width reads as the width.
  static TCairnLogRecord Unpack(std::span<const uint8_t, RecordSize> Bytes);
  friend bool operator==(const TCairnLogRecord&, const TCairnLogRecord&) = default;
};

// The server's stored configuration. Each operation answers false when the named object is
// missing (or, for an add, already there). Passwords are written, never read back.
class TCairnServerConfiguration {
 public:
  virtual ~TCairnServerConfiguration() = default;

  virtual void GetUserList(TStringList& List) = 0;
  virtual bool GetUser(std::string_view UserName, std::string& UserDescription,
                       bool& IsAdministrator, uint16_t& MaxConnect) = 0;
  virtual bool AddUser(std::string_view UserName, std::string_view UserPassword,
                       std::string_view UserDescription, bool IsAdministrator,
                       uint16_t MaxConnect) = 0;
  virtual bool ModifyUser(std::string_view UserName, std::string_view UserPassword,
                          std::string_view UserDescription, bool IsAdministrator,
                          uint16_t MaxConnect) = 0;
  virtual bool ModifyUserPassword(std::string_view UserName, std::string_view UserPassword) = 0;
  virtual bool DeleteUser(std::string_view UserName) = 0;

  virtual void GetAllDatabaseList(TStringList& List) = 0;
  virtual bool GetDatabase(std::string_view DatabaseName, std::string& DatabaseDescription,
                           std::string& DataPath) = 0;
  // False with DirectoryError set when the name or directory is not acceptable.
  virtual bool AddDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                           std::string_view DataPath, bool& DirectoryError) = 0;
  virtual bool ModifyDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                              std::string_view DataPath, bool& DirectoryError) = 0;
  virtual bool DeleteDatabase(std::string_view DatabaseName) = 0;
  virtual bool GetDatabaseUserList(std::string_view DatabaseName, TStringList& List) = 0;
  virtual bool GetDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                               int32_t& UserRights) = 0;
  virtual bool AddDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                               int32_t RightsToAssign) = 0;
  virtual bool ModifyDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                  int32_t RightsToAssign) = 0;
  virtual bool DeleteDatabaseUser(std::string_view DatabaseName,
                                  std::string_view AuthorizedUser) = 0;

  virtual void GetAllProcedureList(TStringList& List) = 0;
  virtual bool GetProcedure(std::string_view ProcedureName, std::string& ProcedureDescription) = 0;
  virtual bool AddProcedure(std::string_view ProcedureName,
                            std::string_view ProcedureDescription) = 0;
  virtual bool ModifyProcedure(std::string_view ProcedureName,
                               std::string_view ProcedureDescription) = 0;
  virtual bool DeleteProcedure(std::string_view ProcedureName) = 0;
  virtual bool GetProcedureUserList(std::string_view ProcedureName, TStringList& List) = 0;
  virtual bool GetProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                int32_t& UserRights) = 0;
  virtual bool AddProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                int32_t RightsToAssign) = 0;
  virtual bool ModifyProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                   int32_t RightsToAssign) = 0;
  virtual bool DeleteProcedureUser(std::string_view ProcedureName,
                                   std::string_view AuthorizedUser) = 0;

  virtual void GetEventList(TStringList& List) = 0;
  virtual bool GetEvent(std::string_view EventName, std::string& EventDescription,
                        uint8_t& EventRunType, double& EventStartDate, double& EventEndDate,
                        double& EventStartTime, double& EventEndTime, uint16_t& EventInterval,
                        TCairnConfigDays& EventDays, uint8_t& EventDayOfMonth,
                        uint8_t& EventDayOfWeek, TCairnConfigMonths& EventMonths,
                        double& EventLastRun, bool& EventInProgress) = 0;
  virtual bool AddEvent(std::string_view EventName, std::string_view EventDescription,
                        uint8_t EventRunType, double EventStartDate, double EventEndDate,
                        double EventStartTime, double EventEndTime, uint16_t EventInterval,
                        const TCairnConfigDays& EventDays, uint8_t EventDayOfMonth,
                        uint8_t EventDayOfWeek, const TCairnConfigMonths& EventMonths) = 0;
  virtual bool ModifyEvent(std::string_view EventName, std::string_view EventDescription,
                           uint8_t EventRunType, double EventStartDate, double EventEndDate,
                           double EventStartTime, double EventEndTime, uint16_t EventInterval,
                           const TCairnConfigDays& EventDays, uint8_t EventDayOfMonth,
                           uint8_t EventDayOfWeek, const TCairnConfigMonths& EventMonths) = 0;
  virtual bool DeleteEvent(std::string_view EventName) = 0;

  virtual void GetServer(bool& DenyNewLogins, uint16_t& MaxConnect, uint16_t& ConnectTimeout,
                         uint16_t& DeadInterval, uint16_t& DeadExpires, uint16_t& MaxDead,
                         std::string& TempDirectory, TStringList& AuthAddresses,
                         TStringList& BlockAddresses) = 0;
  virtual void ModifyServer(bool DenyNewLogins, uint16_t MaxConnect, uint16_t ConnectTimeout,
                            uint16_t DeadInterval, uint16_t DeadExpires, uint16_t MaxDead,
                            std::string_view TempDirectory, const TStringList& AuthAddresses,
                            const TStringList& BlockAddresses) = 0;
};

// The server object of a server engine.
class TCairnServerManager {
 public:
  virtual ~TCairnServerManager() = default;

  // The server's name: every configuration error names it.
  virtual std::string Name() const = 0;
  virtual TCairnServerConfiguration& Configuration() = 0;
  // Its Interval is in milliseconds.
  virtual TCairnThreadTimer& DeadSessionTimer() = 0;

  // Starting the main server calls the engine's ServerStart, stopping it ServerStop.
  virtual void StartAdminServer() = 0;
  virtual void StopAdminServer() = 0;
  virtual void StartMainServer() = 0;
  virtual void StopMainServer() = 0;

  virtual double GetUTCDateTime() = 0;
  virtual int64_t GetUpTime() = 0;
  virtual double GetMemoryUsage() = 0;
  virtual int32_t GetServerSessionCount() = 0;
  virtual int32_t GetConnectedServerSessionCount() = 0;
  // False when there is no session at that position.
  virtual bool GetServerSessionInfo(int32_t SessionNum, int32_t& SessionID, double& CreatedOn,
                                    double& LastConnectedOn, std::string& SessionUserName,
                                    std::string& SessionUserAddress, bool& IsEncryptedSession,
                                    std::string& LastUserAddress) = 0;
  // False when there is no session with that id.
  virtual bool DisconnectServerSession(int32_t SessionID) = 0;
  virtual bool RemoveServerSession(int32_t SessionID) = 0;
};

// What a server engine's Initialize passes on to make its server object.
struct TCairnServerArguments {
  std::string ServerName;
  std::string ServerDescription;
  std::string ServerMainAddress;
  int32_t ServerMainPort = 0;
  int32_t ServerMainThreadCacheSize = 0;
  std::string ServerAdminAddress;
  int32_t ServerAdminPort = 0;
  int32_t ServerAdminThreadCacheSize = 0;
  bool ServerEncryptedOnly = false;
  std::string ServerEncryptionPassword;
  std::string ServerConfigFileName;
  std::string ServerConfigPassword;
};

// Made by the server code; the engine manager owns the result until Reset.
using TCairnServerManagerFactory = std::function<std::unique_ptr<TCairnServerManager>(
    TCairnEngineManager& Engine, const TCairnServerArguments& Arguments)>;

}  // namespace cairn
