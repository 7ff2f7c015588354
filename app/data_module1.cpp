#include "app/data_module1.h"

#include <QDir>
#include <algorithm>
#include <charconv>
#include <QFileInfo>

#include "app/client_detail_rules.h"
#include "app/code_table_rules.h"
#include "app/db_pipeline.h"
#include "app/delivery_request_rules.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/scramble.h"
#include "app/service_rules.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/errors.h"
#include "engine/support/engine_exception.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

using namespace cairn;

namespace {

constexpr std::string_view MainDatabaseName = "Brondevalle";
constexpr std::string_view RemoteDatabaseName = "Brondevalle4";

// The start refused on a data directory that cannot be written.
class EReadOnlyDataDirectory : public Exception {
 public:
  using Exception::Exception;
};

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

int32_t TDataModule1::ServerPort(std::string_view Setting) const {
  int32_t Value = 0;
  const std::string_view Text = Setting;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Error == std::errc() && End == Text.data() + Text.size() && Value >= 1 && Value <= 65535)
    return Value;
  const std::string Message = "The setting \"Server Port\" must be a port number from 1 to "
                              "65535, not \"" + std::string(Setting) + "\".";
  // Not one of the failures the main window reports on its own: the user learns which setting.
  FPrompt.Show(pkError, Message);
  throw EConvertError(Message);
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
  SetApplicationPrompt(&FPrompt);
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
  // The account comes from the settings only: a login the server refuses is not asked again,
  // and the start says why it ended.
  CairnSession1.SetOnRemoteLogin(
      [this](TCairnSession&, std::string&, std::string&, bool& Continue) {
        Continue = false;
        FLoginRefusal =
            FSettings.RemoteUser().empty() || FSettings.RemotePassword().empty()
                ? std::string("The workstation's settings name no \"Remote User\" and \"Remote "
                              "Password\" for the database server.")
                : "Cairn Engine Error # " + std::to_string(CAIRN_REMOTEINVLOGIN) +
                      " The database server refused the login of the user \"" +
                      FSettings.RemoteUser() + "\": the user name or password is not right.";
      });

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
  if (ApplicationPrompt() == &FPrompt) SetApplicationPrompt(nullptr);
  try {
    DataModuleDestroy();
  } catch (...) {
    LogException("DataModuleDestroy", std::current_exception());
  }
  // Datasets go before the database and session they use: a dataset the shutdown could not
  // close still holds its cursor, which must not outlive the database it was opened in. The
  // rules, pipelines and sources over the datasets go first.
  FSensitiveFields.reset();
  FDeliveryRequestRules.reset();
  FClientDetailRules.reset();
  FServiceRules.reset();
  FCodeTableRules.reset();
  FReportPipelines.reset();
  FPipelines.clear();
  FDataSources.clear();
  FQueries.clear();
  FTables.clear();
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
    // The log, window positions and error reports kept there are the user's own.
    MakeDirectory(Folder, 0700);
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
    std::string Cause;
    try {
      std::rethrow_exception(Error);
    } catch (const ECairnEngineError& E) {
      EngineOrAbort = true;
      Cause = E.what();
      // A server set up without the program's database: what its administrator does.
      if (E.ErrorCode() == CAIRN_REMOTENODB)
        Cause += "\nThe server must publish the data directory under the name \"" +
                 std::string(RemoteDatabaseName) + "\" (scripts/run-server.sh --data DIR).";
    } catch (const EAbort&) {
      EngineOrAbort = true;
      Cause = FLoginRefusal;
      if (!Cause.empty()) LogError("DataModuleCreate", Cause);
    } catch (...) {
    }
    if (EngineOrAbort && cMode == "C") {
      // The engine's own message says which of the causes it was (no server, no answer, the
      // login refused, another cipher); it never holds the password.
      FPrompt.Show(pkError,
                   "Unable to connect to remote database server. Try connecting locally. The "
                   "application will now close." +
                       (Cause.empty() ? std::string() : "\n\n" + Cause));
      FShownStartError = Cause;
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
      const std::string Port = FSettings.Setting("Server Port");
      const int32_t PortNumber = Port.empty() ? Sender.RemotePort() : ServerPort(Port);
      Sender.SetSessionType(stRemote);
      Sender.SetRemoteAddress(FSettings.Setting("Server IP"));
      Sender.SetRemotePort(PortNumber);
      Sender.SetRemoteCompression(Level);
      Sender.SetRemoteEncryption(FSettings.Encrypted());
      // The login travels under this cipher even when the traffic does not.
      if (const std::string Cipher = FSettings.EncryptionPassword(); !Cipher.empty())
        Sender.SetRemoteEncryptionPassword(Cipher);
      Sender.SetRemoteUser(FSettings.RemoteUser());
      Sender.SetRemotePassword(FSettings.RemotePassword());
    } else if (cMode == "F") {
      Sender.SetSessionType(stLocal);
    }
    // Another workstation's saved rows show as soon as this one moves to them: every read
    // checks the table's stamps (a read lock and its headers) rather than trusting its cache.
    Sender.SetStrictChangeDetection(true);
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
      // The component keeps the name every table and query of the program uses, so that all of
      // them reach the server's database through this one connection. Under a second name the
      // server would open the directory a second time for this session: a transaction of one
      // would lock out the other's writes (the day's save taking its delivery numbers), and
      // what the other wrote would not be part of the transaction.
      Sender.SetRemoteDatabase(RemoteDatabaseName);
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
    FShownStartError = Error.what();
    LogException("CairnDatabase1BeforeConnect", std::current_exception());
    throw;
  }
}

std::string TDataModule1::StartDirectoryText(TCairnDatabase& Database) const {
  if (cMode == "C")
    return "\"" + Database.RemoteDatabase() + "\" of the database server at " +
           CairnSession1.RemoteAddress();
  // As the user wrote it in the settings: POSIX, without the engine's trailing separator.
  std::string Directory = Database.Directory();
  std::replace(Directory.begin(), Directory.end(), '\\', '/');
  while (Directory.size() > 1 && Directory.back() == '/') Directory.pop_back();
  return Directory;
}

void TDataModule1::CairnDatabase1AfterConnect(TCairnDatabase& Sender) {
  if (!lGoOn) return;
  TCairnTable* Opening = TableConfig.get();
  try {
    // Every sign-in is written to History there: a directory that cannot be written is refused
    // now, rather than after the sign-in.
    if (Sender.Handle() != nullptr && Sender.Handle()->ReadOnly())
      throw EReadOnlyDataDirectory("The data directory " + StartDirectoryText(Sender) +
                                   " is read only. Brondevalle records every sign-in in it "
                                   "and cannot start without writing there.");
    if (FHooks.UpdateSchema) FHooks.UpdateSchema(Sender);
    if (!TableConfig->Active()) lGoOn = OpenTable(*TableConfig, false);
    if (TableConfig->IsEmpty()) {
      TableConfig->Append();
      TableConfig->Post();
    }
    Opening = TableIDNumbers.get();
    OpenTable(*TableIDNumbers, false);
    if (TableIDNumbers->IsEmpty()) {
      TableIDNumbers->Append();
      TableIDNumbers->Post();
    }
    CloseTable(*TableIDNumbers);
  } catch (const EAbort&) {
    lGoOn = false;
    throw;
  } catch (const EReadOnlyDataDirectory&) {
    lGoOn = false;
    CloseSplash();
    throw;
  } catch (const std::exception& E) {
    // Without its one-row tables the program cannot work: a failed start, which says where to
    // look rather than opening an empty main window.
    lGoOn = false;
    if (TableConfig->Active()) TableConfig->Close();
    if (TableIDNumbers->Active()) TableIDNumbers->Close();
    CloseSplash();
    std::string Reason = E.what();
    // The engine names files with its own separator; the user's paths are POSIX ones.
    std::replace(Reason.begin(), Reason.end(), '\\', '/');
    std::string Text = "Brondevalle cannot start: the table " + Opening->TableName();
    if (cMode == "C") {
      Text += " could not be opened in the database " + StartDirectoryText(Sender) + ".\n" +
              Reason + "\nThe server must publish the data directory under the name \"" +
              std::string(RemoteDatabaseName) +
              "\"; check the directory there with: brondevalle --verify-database DIR";
    } else {
      const std::string Directory = StartDirectoryText(Sender);
      Text += " could not be opened in the data directory " + Directory + ".\n" + Reason +
              "\nCheck the directory with: brondevalle --verify-database " + Directory;
    }
    throw Exception(Text);
  }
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
  // A pending row whose save the user asked for but its checks refused (an abort) is dropped as
  // its dataset closes: the program is ending, and every other dataset must still close.
  auto CloseAndUnprepare = [this](const char* Name) {
    // A query of a subsystem that is not built into this program is not there to close.
    auto It = FQueries.find(Name);
    if (It == FQueries.end()) return;
    TCairnQuery& Query = *It->second;
    try {
      Query.Close();
    } catch (const EAbort&) {
      Query.Cancel();
      Query.Close();
    }
    if (Query.Prepared()) Query.UnPrepare();
  };
  if (auto It = FTables.find("TableClients"); It != FTables.end() && It->second->Active()) {
    try {
      It->second->Close();
    } catch (const EAbort&) {
      // A detail's save refused while it followed the client; its query is closed below.
    }
  }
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

void TDataModule1::RequireRight(TRightKind Kind) const {
  if (Allows(Kind)) return;
  static constexpr const char* KindNames[] = {"read",   "change",           "report",
                                              "preferences", "table maintenance",
                                              "administrator utility"};
  LogError("Rights", "refused " + std::string(KindNames[Kind]) + " to \"" + cUserName +
                         "\" with rights \"" + cUserRights + "\"");
  throw ERightsRefused(RightsRefusedText);
}

}  // namespace bv
