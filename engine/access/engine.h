#pragma once
// The engine component: how the program configures and starts the database engine. Any number
// may exist; all are views on the one engine instance, which the first creates and the last
// frees, so a setting made through one is read through all.
//
// Settings the engine needs at start are taken only while the engine is inactive: a changed value
// on an active engine raises "Cannot perform this operation when the engine is active" and
// changes nothing, an equal value is accepted. The engine manager keeps its own bounds (cache
// sizes and counts raised to their minimums, a filter threshold above 100 and a read-lock count
// of 0 ignored).
//
// The global engine component and the default session ("Default") are made by
// InitializeEngineComponents, never by static initialisers, and freed by
// FinalizeEngineComponents; sessions, databases and datasets reach the engine through them.
//
// Thread contract: as the engine instance's (engine_instance.h).

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/access/admin_types.h"
#include "engine/access/component.h"
#include "engine/access/engine_instance.h"
#include "engine/storage/server_services.h"
#include "engine/support/conversions.h"
#include "engine/support/currency.h"
#include "engine/support/date_time.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"

namespace cairn {

class TCairnSession;
class TCairnServerAdmin;
class TCairnEngineBridges;

inline constexpr std::string_view CairnEngineVersion = "4.50 Build 5";

class TCairnEngine : public TCairnComponent {
 public:
  explicit TCairnEngine(TCairnComponent* AOwner = nullptr);
  ~TCairnEngine() override;

  TCairnEngineInstance& Instance() const { return *FInstance; }

  bool Active() const { return FInstance->Active(); }
  void SetActive(bool Value) { FInstance->SetActive(Value); }
  static std::string_view EngineVersion() { return CairnEngineVersion; }

  // ---- Settings

  TEngineType EngineType() const;
  void SetEngineType(TEngineType Value);
  const std::string& EngineSignature() const;
  void SetEngineSignature(std::string_view Value);
  bool FilterRecordCounts() const { return FInstance->FFilterRecordCounts; }
  void SetFilterRecordCounts(bool Value) { FInstance->FFilterRecordCounts = Value; }
  const std::string& LockFileName() const { return FInstance->FLockFileName; }
  void SetLockFileName(std::string_view Value);

  // Bytes and buffers; a value below the manager's minimum (negative ones included) becomes the
  // minimum.
  int32_t MaxTableDataBufferSize() const;
  void SetMaxTableDataBufferSize(int32_t Value);
  int32_t MaxTableDataBufferCount() const;
  void SetMaxTableDataBufferCount(int32_t Value);
  int32_t MaxTableIndexBufferSize() const;
  void SetMaxTableIndexBufferSize(int32_t Value);
  int32_t MaxTableIndexBufferCount() const;
  void SetMaxTableIndexBufferCount(int32_t Value);
  int32_t MaxTableBlobBufferSize() const;
  void SetMaxTableBlobBufferSize(int32_t Value);
  int32_t MaxTableBlobBufferCount() const;
  void SetMaxTableBlobBufferCount(int32_t Value);

  // Extensions: a value not beginning with "." gets one in front; an empty value is ignored, so
  // that no table file is ever named without an extension.
  const std::string& TableDataExtension() const;
  void SetTableDataExtension(std::string_view Value);
  const std::string& TableIndexExtension() const;
  void SetTableIndexExtension(std::string_view Value);
  const std::string& TableBlobExtension() const;
  void SetTableBlobExtension(std::string_view Value);
  const std::string& TableDataBackupExtension() const;
  void SetTableDataBackupExtension(std::string_view Value);
  const std::string& TableIndexBackupExtension() const;
  void SetTableIndexBackupExtension(std::string_view Value);
  const std::string& TableBlobBackupExtension() const;
  void SetTableBlobBackupExtension(std::string_view Value);
  const std::string& TableDataUpgradeExtension() const;
  void SetTableDataUpgradeExtension(std::string_view Value);
  const std::string& TableIndexUpgradeExtension() const;
  void SetTableIndexUpgradeExtension(std::string_view Value);
  const std::string& TableBlobUpgradeExtension() const;
  void SetTableBlobUpgradeExtension(std::string_view Value);
  const std::string& TableDataTempExtension() const;
  void SetTableDataTempExtension(std::string_view Value);
  const std::string& TableIndexTempExtension() const;
  void SetTableIndexTempExtension(std::string_view Value);
  const std::string& TableBlobTempExtension() const;
  void SetTableBlobTempExtension(std::string_view Value);

  // Temporary tables go to the database's own directory instead of the session's private one.
  bool CreateTempTablesInDatabase() const;
  void SetCreateTempTablesInDatabase(bool Value);
  // Percent; a value above 100 is ignored.
  uint8_t TableFilterIndexThreshhold() const;
  void SetTableFilterIndexThreshhold(uint8_t Value);
  // Seconds.
  uint16_t TableReadLockTimeout() const;
  void SetTableReadLockTimeout(uint16_t Value);
  uint16_t TableWriteLockTimeout() const;
  void SetTableWriteLockTimeout(uint16_t Value);
  uint16_t TableTransLockTimeout() const;
  void SetTableTransLockTimeout(uint16_t Value);
  // 0 is ignored.
  uint16_t TableMaxReadLockCount() const;
  void SetTableMaxReadLockCount(uint16_t Value);

  // The settings of a server engine, handed over at activation.
  const std::string& ServerName() const { return FInstance->FServerSettings.ServerName; }
  void SetServerName(std::string_view Value);
  const std::string& ServerDescription() const {
    return FInstance->FServerSettings.ServerDescription;
  }
  void SetServerDescription(std::string_view Value);
  const std::string& ServerMainAddress() const {
    return FInstance->FServerSettings.ServerMainAddress;
  }
  void SetServerMainAddress(std::string_view Value);
  int32_t ServerMainPort() const { return FInstance->FServerSettings.ServerMainPort; }
  void SetServerMainPort(int32_t Value);
  int32_t ServerMainThreadCacheSize() const {
    return FInstance->FServerSettings.ServerMainThreadCacheSize;
  }
  void SetServerMainThreadCacheSize(int32_t Value);
  const std::string& ServerAdminAddress() const {
    return FInstance->FServerSettings.ServerAdminAddress;
  }
  void SetServerAdminAddress(std::string_view Value);
  int32_t ServerAdminPort() const { return FInstance->FServerSettings.ServerAdminPort; }
  void SetServerAdminPort(int32_t Value);
  int32_t ServerAdminThreadCacheSize() const {
    return FInstance->FServerSettings.ServerAdminThreadCacheSize;
  }
  void SetServerAdminThreadCacheSize(int32_t Value);
  bool ServerEncryptedOnly() const { return FInstance->FServerSettings.ServerEncryptedOnly; }
  void SetServerEncryptedOnly(bool Value);
  // Secret: never logged or shown.
  const std::string& ServerEncryptionPassword() const {
    return FInstance->FServerSettings.ServerEncryptionPassword;
  }
  void SetServerEncryptionPassword(std::string_view Value);
  const std::string& ServerConfigFileName() const {
    return FInstance->FServerSettings.ServerConfigFileName;
  }
  void SetServerConfigFileName(std::string_view Value);
  // Secret: never logged or shown.
  const std::string& ServerConfigPassword() const {
    return FInstance->FServerSettings.ServerConfigPassword;
  }
  void SetServerConfigPassword(std::string_view Value);

  void SetOnStartup(TCairnEngineNotifyEvent Value) { FInstance->SetOnStartup(std::move(Value)); }
  void SetOnShutdown(TCairnEngineNotifyEvent Value) { FInstance->SetOnShutdown(std::move(Value)); }
  // The engine's other events: triggers, row errors, the replacing hooks (cipher, compression,
  // full-text filters) and a server's notifications, set on the instance's bridges.
  TCairnEngineBridges& Bridges() { return FInstance->Bridges(); }
  // Declarations change only while the engine is inactive; activation reads them.
  TCairnFunctions& Functions() { return FInstance->Functions(); }

  // ---- Session registry

  int32_t SessionCount() const { return FInstance->SessionCount(); }
  TCairnSession* GetSession(int32_t Index) const { return FInstance->GetSession(Index); }
  // An empty name gives the default session; otherwise the first session of that name ignoring
  // case, or none.
  TCairnSession* FindSession(std::string_view SessionName) const;
  // As FindSession; "Session name '%s' is not valid" when there is none.
  TCairnSession& GetSessionByName(std::string_view SessionName) const;
  void GetSessionNames(TStringList& List) const { FInstance->GetSessionNames(List); }
  // The session of that name, else a new one without owner (kept by the engine); activated.
  TCairnSession& OpenSession(std::string_view SessionName);

  // ---- Text conversions in the engine's forms

  static std::string QuotedSQLStr(std::string_view Value) { return QuoteStringLiteral(Value); }
  static std::string DateToAnsiStr(TDateTime Value) { return DateToEngineText(Value); }
  static std::string TimeToAnsiStr(TDateTime Value, bool MilitaryTime);
  static std::string DateTimeToAnsiStr(TDateTime Value, bool MilitaryTime);
  static TDateTime AnsiStrToDate(std::string_view Value);
  static TDateTime AnsiStrToTime(std::string_view Value);
  static TDateTime AnsiStrToDateTime(std::string_view Value);
  static std::string BooleanToAnsiStr(bool Value);
  static bool AnsiStrToBoolean(std::string_view Value);
  static std::string FloatToAnsiStr(double Value);
  static double AnsiStrToFloat(std::string_view Value);
  static std::string CurrToAnsiStr(TCurrency Value);
  static TCurrency AnsiStrToCurr(std::string_view Value);

  // ---- Full-text words

  // The words the full-text index of the table's field would hold for WordBuffer.
  void BuildWordList(std::string_view TableName, std::string_view FieldName,
                     std::string_view WordBuffer, TCairnStringList& WordList,
                     std::string_view SpaceChars, std::string_view IncludeChars, bool Occurrences,
                     bool PartialWords) const;
  // The default stop words into the list, the default space and include characters as texts of
  // their characters in ascending order.
  static void GetDefaultTextIndexParams(TStringList& StopWordsList, std::string& TextSpaceChars,
                                        std::string& TextIncludeChars);

  // ---- Locales: an active engine only

  bool IsValidLocale(uint32_t LocaleID) const;
  bool IsValidLocaleConstant(std::string_view LocaleConstant) const;
  uint32_t ConvertLocaleConstantToID(std::string_view LocaleConstant) const;
  std::string ConvertIDToLocaleConstant(uint32_t LocaleID) const;
  void GetLocaleNames(TStringList& List) const;

  // ---- Administration of the server this process runs (an etServer engine). Each requires an
  // active engine; in a client engine lists come back empty and the rest does nothing. The
  // server keeps no log of its own: the log calls are answered by the log handlers.

  void GetServerUserNames(TStringList& List);
  // The password is never read back: it comes out empty.
  void GetServerUser(std::string_view UserName, std::string& UserPassword,
                     std::string& UserDescription, bool& IsAdministrator, uint16_t& MaxConnections);
  void AddServerUser(std::string_view UserName, std::string_view UserPassword,
                     std::string_view UserDescription, bool IsAdministrator,
                     uint16_t MaxConnections);
  void ModifyServerUser(std::string_view UserName, std::string_view UserPassword,
                        std::string_view UserDescription, bool IsAdministrator,
                        uint16_t MaxConnections);
  void ModifyServerUserPassword(std::string_view UserName, std::string_view UserPassword);
  void DeleteServerUser(std::string_view UserName);
  void GetServerDatabaseNames(TStringList& List);
  void GetServerDatabase(std::string_view DatabaseName, std::string& DatabaseDescription,
                         std::string& ServerPath);
  void AddServerDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                         std::string_view ServerPath);
  void ModifyServerDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                            std::string_view ServerPath);
  void DeleteServerDatabase(std::string_view DatabaseName);
  void GetServerDatabaseUserNames(std::string_view DatabaseName, TStringList& List);
  void GetServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             TDatabaseRights& UserRights);
  void AddServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             const TDatabaseRights& RightsToAssign);
  void ModifyServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                const TDatabaseRights& RightsToAssign);
  void DeleteServerDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser);
  void GetServerProcedureNames(TStringList& List);
  void GetServerProcedure(std::string_view ProcedureName, std::string& ProcedureDescription);
  void AddServerProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void ModifyServerProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void DeleteServerProcedure(std::string_view ProcedureName);
  void GetServerProcedureUserNames(std::string_view ProcedureName, TStringList& List);
  void GetServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              TProcedureRights& UserRights);
  void AddServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              const TProcedureRights& RightsToAssign);
  void ModifyServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                 const TProcedureRights& RightsToAssign);
  void DeleteServerProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser);
  void GetServerEventNames(TStringList& List);
  // EventRunType is the run type's ordinal.
  void GetServerEvent(std::string_view EventName, std::string& EventDescription,
                      uint8_t& EventRunType, double& EventStartDate, double& EventEndDate,
                      double& EventStartTime, double& EventEndTime, uint16_t& EventInterval,
                      TCairnConfigDays& EventDays, TEventDayOfMonth& EventDayOfMonth,
                      TEventDayOfWeek& EventDayOfWeek, TCairnConfigMonths& EventMonths,
                      double& EventLastRun);
  void AddServerEvent(std::string_view EventName, std::string_view EventDescription,
                      uint8_t EventRunType, double EventStartDate, double EventEndDate,
                      double EventStartTime, double EventEndTime, uint16_t EventInterval,
                      const TCairnConfigDays& EventDays, TEventDayOfMonth EventDayOfMonth,
                      TEventDayOfWeek EventDayOfWeek, const TCairnConfigMonths& EventMonths);
  void ModifyServerEvent(std::string_view EventName, std::string_view EventDescription,
                         uint8_t EventRunType, double EventStartDate, double EventEndDate,
                         double EventStartTime, double EventEndTime, uint16_t EventInterval,
                         const TCairnConfigDays& EventDays, TEventDayOfMonth EventDayOfMonth,
                         TEventDayOfWeek EventDayOfWeek, const TCairnConfigMonths& EventMonths);
  void DeleteServerEvent(std::string_view EventName);
  void GetServerConfig(bool& DenyLogins, uint16_t& MaxConnections, uint16_t& ConnectTimeout,
                       uint16_t& DeadSessionInterval, uint16_t& DeadSessionExpires,
                       uint16_t& MaxDeadSessions, std::string& TempDirectory,
                       TStringList& AuthorizedAddresses, TStringList& BlockedAddresses);
  void ModifyServerConfig(bool DenyLogins, uint16_t MaxConnections, uint16_t ConnectTimeout,
                          uint16_t DeadSessionInterval, uint16_t DeadSessionExpires,
                          uint16_t MaxDeadSessions, std::string_view TempDirectory,
                          const TStringList& AuthorizedAddresses,
                          const TStringList& BlockedAddresses);
  int32_t GetServerLogCount();
  TCairnLogRecord GetServerLogRecord(int32_t Number);
  void StartAdminServer();
  void StopAdminServer();
  void StartMainServer();
  void StopMainServer();
  double GetServerUTCDateTime();
  int64_t GetServerUpTime();
  double GetServerMemoryUsage();
  int32_t GetServerSessionCount();
  int32_t GetServerConnectedSessionCount();
  // The texts are set only when the result is true.
  bool GetServerSessionInfo(int32_t SessionNum, int32_t& SessionID, double& CreatedOn,
                            double& LastConnectedOn, std::string& UserName,
                            std::string& UserAddress, bool& Encrypted,
                            std::string& LastUserAddress);
  bool DisconnectServerSession(int32_t SessionID);
  bool RemoveServerSession(int32_t SessionID);

 private:
  TCairnEngineManager& Manager() const { return FInstance->EngineManager(); }
  // Raises when the engine is active and the value differs.
  template <class T, class V>
  void CheckChange(const T& Current, const V& Value) const;
  template <class T>
  void SetInstanceSetting(T& Setting, const T& Value);
  void SetExtension(const std::string& (TCairnEngineManager::*Get)() const,
                    void (TCairnEngineManager::*Set)(std::string_view), std::string_view Value);
  void SetBufferSetting(uint32_t (TCairnEngineManager::*Get)() const,
                        void (TCairnEngineManager::*Set)(uint32_t), int32_t Value);
  void SetLockSetting(uint16_t (TCairnEngineManager::*Get)() const,
                      void (TCairnEngineManager::*Set)(uint16_t), uint16_t Value);
  void CheckEngineActive() const;
  TCairnServerAdmin& ActiveServerAdmin() const;

  TCairnEngineInstance* FInstance;
};

// The engine instance; null before the first engine component and after the last.
TCairnEngineInstance* EngineInstance();
// The global engine component and the default session; null outside
// InitializeEngineComponents ... FinalizeEngineComponents.
TCairnEngine* GlobalEngine();
TCairnSession* DefaultSession();
// Makes the global engine component and the default session (inactive); nothing when they
// exist.
void InitializeEngineComponents();
// Frees the default session, then the global engine component.
void FinalizeEngineComponents();

}  // namespace cairn
