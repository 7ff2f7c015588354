#include "app/data_module1.h"

#include <QDir>
#include <QFileInfo>

#include "app/client_detail_rules.h"
#include "app/code_table_rules.h"
#include "app/db_pipeline.h"
#include "app/delivery_request_rules.h"
#include "app/diagnostic_log.h"
#include "app/scramble.h"
#include "app/service_rules.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/engine_exception.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

using namespace cairn;

namespace {

constexpr std::string_view MainDatabaseName = "Brondevalle";
constexpr std::string_view RemoteDatabaseName = "Brondevalle4";

bool FolderExists(const std::string& Folder) {
  return !Folder.empty() && QFileInfo(QString::fromStdString(Folder)).isDir();
}

std::unique_ptr<TCairnTable> CoreTable(TDataModule1& Owner, std::string_view Name,
                                       std::string_view TableName) {
  auto Table = std::make_unique<TCairnTable>();
  Table->SetName(Name);
  Table->SetSessionName("CairnSession1");
  Table->SetDatabaseName(MainDatabaseName);
  Table->SetTableName(TableName);
  return Table;
}

}  // namespace

uint8_t CompressionLevel(std::string_view Setting) {
  // The platform's StrToIntDef(..., 6): anything but a whole decimal number gives 6.
  if (Setting.empty()) return 6;
  size_t I = Setting[0] == '-' || Setting[0] == '+' ? 1 : 0;
  if (I == Setting.size()) return 6;
  int64_t Value = 0;
  for (; I < Setting.size(); ++I) {
    if (Setting[I] < '0' || Setting[I] > '9') return 6;
    if (Value < 100000) Value = Value * 10 + (Setting[I] - '0');
  }
  if (Setting[0] == '-') Value = -Value;
  if (Value < 0 || Value > 255)
    throw ERangeError("Compression level " + std::string(Setting) + " is outside 0 to 255");
  return uint8_t(Value);
}

TDataModule1::TDataModule1(TPromptService& Prompt, TWorkstationSettings& Settings,
                           TDataModuleHooks Hooks)
    : TCairnComponent(nullptr),
      CairnEngine1(this),
      CairnSession1(this),
      CairnDatabase1(this),
      SessionTemp1(this),
      DatabaseTemp1(this),
      FPrompt(Prompt),
      FSettings(Settings),
      FHooks(std::move(Hooks)) {
  SetName("DataModule1");
  CairnEngine1.SetName("CairnEngine1");
  if (!CairnEngine1.Active()) {
    CairnEngine1.SetEngineType(etClient);
    CairnEngine1.SetLockFileName("cairn.lck");
    CairnEngine1.SetTableDataExtension(".dat");
    CairnEngine1.SetTableIndexExtension(".idx");
    CairnEngine1.SetTableBlobExtension(".blb");
    CairnEngine1.SetTableDataBackupExtension(".dbk");
    CairnEngine1.SetTableIndexBackupExtension(".ibk");
    CairnEngine1.SetTableBlobBackupExtension(".bbk");
    CairnEngine1.SetTableDataUpgradeExtension(".dup");
    CairnEngine1.SetTableIndexUpgradeExtension(".iup");
    CairnEngine1.SetTableBlobUpgradeExtension(".bup");
    CairnEngine1.SetTableDataTempExtension(".dat");
    CairnEngine1.SetTableIndexTempExtension(".idx");
    CairnEngine1.SetTableBlobTempExtension(".blb");
    CairnEngine1.SetActive(true);
  }

  CairnSession1.SetName("CairnSession1");
  CairnSession1.SetSessionName("CairnSession1");
  CairnSession1.SetOnStartup([this](TCairnSession& S) { CairnSession1Startup(S); });

  CairnDatabase1.SetName("CairnDatabase1");
  CairnDatabase1.SetSessionName("CairnSession1");
  CairnDatabase1.SetDatabaseName(MainDatabaseName);
  CairnDatabase1.SetBeforeConnect([this](TCairnDatabase& D) { CairnDatabase1BeforeConnect(D); });
  CairnDatabase1.SetAfterConnect([this](TCairnDatabase& D) { CairnDatabase1AfterConnect(D); });

  SessionTemp1.SetName("SessionTemp1");
  SessionTemp1.SetSessionName("SessionTemp1");
  SessionTemp1.SetLockProtocol(lpOptimistic);
  SessionTemp1.SetOnStartup([this](TCairnSession& S) { SessionTemp1Startup(S); });

  DatabaseTemp1.SetName("DatabaseTemp1");
  DatabaseTemp1.SetSessionName("SessionTemp1");
  DatabaseTemp1.SetDatabaseName("DatabaseTemp1");
  DatabaseTemp1.SetBeforeConnect([this](TCairnDatabase& D) { DatabaseTemp1BeforeConnect(D); });

  TableConfig = CoreTable(*this, "TableConfig", "Config.DAT");
  TableIDNumbers = CoreTable(*this, "TableIDNumbers", "IDNOS.dat");
  TableStaff = CoreTable(*this, "TableStaff", "Staff.dat");
  TableStaff->SetIndexName("STAFF_ID");
  TableStaff->SetAfterInsert([this](TDataSet& D) { TableStaffAfterInsert(D); });
  for (TCairnTable* Table : {TableConfig.get(), TableIDNumbers.get(), TableStaff.get()})
    BindErrorHandlers(*Table, Table != TableIDNumbers.get());

  auto CoreQuery = [](std::string_view Name) {
    auto Query = std::make_unique<TCairnQuery>();
    Query->SetName(Name);
    Query->SetSessionName("CairnSession1");
    Query->SetDatabaseName(MainDatabaseName);
    return Query;
  };
  QueryGetSQLStatement = CoreQuery("QueryGetSQLStatement");
  QueryGetSQLStatement->SetSQLText(
      "Select Query_Lines\nfrom Queries where Query_Name = :Query_Name");
  QueryExecuteOnPost = CoreQuery("QueryExecuteOnPost");
  QueryGetLastID = CoreQuery("QueryGetLastID");
  CreateDatasets();
}

TDataModule1::~TDataModule1() {
  try {
    DataModuleDestroy();
  } catch (...) {
    LogException("DataModuleDestroy", std::current_exception());
  }
  // Datasets go before the database and session they use.
  QueryGetLastID.reset();
  QueryExecuteOnPost.reset();
  QueryGetSQLStatement.reset();
  TableStaff.reset();
  TableIDNumbers.reset();
  TableConfig.reset();
  DatabaseTemp1.Close();
  CairnDatabase1.Close();
}

void TDataModule1::CloseSplash() const {
  if (FHooks.CloseSplash) FHooks.CloseSplash();
}

void TDataModule1::Terminate() const {
  if (FHooks.Terminate) FHooks.Terminate();
}

void TDataModule1::CheckTempDirectory(const std::string& Folder) const {
  if (FolderExists(Folder)) return;
  FPrompt.Show(pkError, "The Windows Temp directory on this machine\n\r(" + Folder +
                            ")\n\r does not exist. Brondevalle will run but most likely not "
                            "function properly!");
}

void TDataModule1::DataModuleCreate(const TDataModuleEnvironment& Environment) {
  lGoOn = true;
  FTempDirectory = Environment.TempDirectory;
  if (!Environment.AppData.empty()) {
    const std::string Folder = Environment.AppData + "/Brondevalle";
    if (!QDir(QString::fromStdString(Folder)).exists() &&
        !QDir().mkpath(QString::fromStdString(Folder)))
      throw Exception("Cannot create directory" + Folder);
    cAppDataFolder = Folder + "/";
  } else {
    cAppDataFolder.clear();
  }

  try {
    CairnSession1.SetActive(true);
    // With a failed session start-up nothing is left to connect: the program ends on lGoOn.
    if (lGoOn) CairnDatabase1.SetConnected(true);
  } catch (...) {
    const std::exception_ptr Error = std::current_exception();
    LogException("DataModuleCreate", Error);
    CloseSplash();
    bool EngineOrAbort = false;
    try {
      std::rethrow_exception(Error);
    } catch (const ECairnEngineError&) {
      EngineOrAbort = true;
    } catch (const EAbort&) {
      EngineOrAbort = true;
    } catch (...) {
    }
    if (EngineOrAbort && cMode == "C") {
      FPrompt.Show(pkError,
                   "Unable to connect to remote database server. Try connecting locally. The "
                   "application will now close.");
      lGoOn = false;
      Terminate();
    }
    throw;
  }
}

void TDataModule1::CairnSession1Startup(TCairnSession& Sender) {
  try {
    cMode = FSettings.Setting("Mode");
    const std::string Compression = FSettings.Setting("Compression");
    cConnectionMethod = FSettings.Setting("Connection");
    if (cMode.empty()) {
      if (FHooks.ClearDataConnectionGood) FHooks.ClearDataConnectionGood();
      lGoOn = false;
      throw Exception("Error obtaining the data connection mode");
    }
    if (cMode == "C") {
      // Checked before the session turns remote, so that a bad level connects to nothing.
      const uint8_t Level = CompressionLevel(Compression);
      Sender.SetSessionType(stRemote);
      Sender.SetRemoteAddress(FSettings.Setting("Server IP"));
      const std::string Port = FSettings.Setting("Server Port");
      if (!Port.empty()) Sender.SetRemotePort(std::stoi(Port));
      Sender.SetRemoteCompression(Level);
      Sender.SetRemoteUser(FSettings.RemoteUser());
      Sender.SetRemotePassword(FSettings.RemotePassword());
    } else if (cMode == "F") {
      Sender.SetSessionType(stLocal);
    }
    Sender.SetPrivateDir(FTempDirectory);
    CheckTempDirectory(FTempDirectory);
  } catch (...) {
    const std::exception_ptr Error = std::current_exception();
    try {
      std::rethrow_exception(Error);
    } catch (const ECairnEngineError&) {
      LogException("CairnSession1Startup", Error);
    } catch (...) {
      LogMessage("Start up error other than a database error.");
      LogException("CairnSession1Startup", Error);
    }
    lGoOn = false;
    Terminate();
  }
}

void TDataModule1::CairnDatabase1BeforeConnect(TCairnDatabase& Sender) {
  if (!lGoOn) return;
  try {
    if (cMode != "C" && cMode != "F") throw Exception("Connection method undefined");
    const std::string Alias = FSettings.Setting("Alias");
    if (cMode == "F") {
      if (Alias.empty()) {
        lGoOn = false;
        throw Exception("The Brondevalle database has not been defined.");
      }
      if (!FolderExists(Alias))
        throw Exception("The data directory:\r\n" + Alias + "\r\ndoes not appear to exist.");
      Sender.SetDirectory(Alias);
    } else {
      Sender.SetRemoteDatabase(RemoteDatabaseName);
      Sender.SetDatabaseName(RemoteDatabaseName);
      if (Alias.empty()) {
        lGoOn = false;
        throw Exception("The Brondevalle database has not been defined.");
      }
      Sender.SetDirectory(Alias);
    }
  } catch (const std::exception& Error) {
    CloseSplash();
    lGoOn = false;
    FPrompt.Show(pkError, Error.what());
    LogException("CairnDatabase1BeforeConnect", std::current_exception());
    throw;
  }
}

void TDataModule1::CairnDatabase1AfterConnect(TCairnDatabase&) {
  if (!lGoOn) return;
  if (!TableConfig->Active()) lGoOn = OpenTable(*TableConfig, false);
  if (TableConfig->IsEmpty()) {
    TableConfig->Append();
    TableConfig->Post();
  }
  OpenTable(*TableIDNumbers, false);
  if (TableIDNumbers->IsEmpty()) {
    TableIDNumbers->Append();
    TableIDNumbers->Post();
  }
  CloseTable(*TableIDNumbers);
}

void TDataModule1::SessionTemp1Startup(TCairnSession& Sender) {
  try {
    Sender.SetSessionType(stLocal);
    Sender.SetPrivateDir(FTempDirectory);
    CheckTempDirectory(FTempDirectory);
  } catch (const std::exception& Error) {
    FPrompt.Show(pkError, Error.what());
    LogException("SessionTemp1Startup", std::current_exception());
  }
}

void TDataModule1::DatabaseTemp1BeforeConnect(TCairnDatabase& Sender) {
  try {
    std::string Folder = FTempDirectory;
    if (Folder.empty()) Folder = FSettings.CairnAlias("Vantrelle");
    Sender.SetDirectory(Folder);
    Sender.SetSessionName("SessionTemp1");
  } catch (const std::exception& Error) {
    FPrompt.Show(pkError, Error.what());
  }
}

void TDataModule1::DataModuleDestroy() {
  auto CloseAndUnprepare = [this](const char* Name) {
    // A query of a subsystem that is not built into this program is not there to close.
    auto It = FQueries.find(Name);
    if (It == FQueries.end()) return;
    It->second->Close();
    if (It->second->Prepared()) It->second->UnPrepare();
  };
  if (auto It = FTables.find("TableClients"); It != FTables.end() && It->second->Active())
    It->second->Close();
  for (const char* Name : {"QueryDiseaseLookup",
                           "QueryCounselingEvents",
                           "QueryEventsEnable",
                           "QueryEnableHistoryButton",
                           "QueryCountAlternateAddresses",
                           "QuerySelectAlternateAddress",
                           "QueryAlternateAddressDisplay",
                           "QueryCountCustomItems",
                           "QueryEnableAppsControls",
                           "QueryCurrentActiveClients",
                           "QueryRelationships",
                           "QueryServiceApps",
                           "QueryConditions",
                           "QueryDocs",
                           "QueryAssessments",
                           "QueryClientDiseases",
                           "QueryEpisodicDeliveries",
                           "QueryScheduledDeliveries",
                           "QueryMutuallyExclusiveDeliveryServices",
                           "QueryHouseholdName",
                           "QueryCountFutureDeliveries",
                           "QueryFundUses",
                           "QueryClientSpecificFundingRates",
                           "QueryItemPledgeRates",
                           "QueryGetClientAlert",
                           "QueryLookUpDietCodeFromID",
                           "QuerySuspends",
                           "QuerySuspendsFilter",
                           "QueryIndivLookup",
                           "QueryEditRelationship",
                           "QueryCaseManagement",
                           "QueryNAPIS",
                           "QueryClientEthnicities"})
    CloseAndUnprepare(Name);
  if (QueryExecuteOnPost) {
    QueryExecuteOnPost->Close();
    const std::string Text = QueryExecuteOnPost->SQLText();
    if (!Text.empty() && Text.front() != '\n' && Text.front() != '\r' &&
        QueryExecuteOnPost->Prepared())
      QueryExecuteOnPost->UnPrepare();
  }
  CloseAndUnprepare("QueryCaseManagers");
  CloseAndUnprepare("QueryNotes");
  if (TableConfig && TableConfig->Active()) CloseTable(*TableConfig);
  Terminate();
}

}  // namespace bv
