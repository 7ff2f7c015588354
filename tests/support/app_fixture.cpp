/*
 * Gives each test a running database engine, a fixed clock and a private copy of an empty
 * database. The database is created once per program and its files are copied for each fixture, so
 * tests cannot see each other's rows. The data module is created on demand with hooks that count
 * calls instead of acting. It must be destroyed before the engine is shut down, and prompt
 * failures are reported when the test is torn down.
 */
#include "tests/support/app_fixture.h"

#include <QDir>
#include <QFile>

#include "engine/access/engine.h"
#include "engine/access/table.h"

namespace bv::testing {

namespace {
// 14 December 2026, 10:30.
constexpr double FixedNow = 46370.4375;
}  // namespace

// Copies the files directly inside the folder and leaves subfolders out. QFile::copy does not
// replace an existing file, so the target should be new.
void CopyFolder(const std::string& From, const std::string& To) {
  QDir().mkpath(QString::fromStdString(To));
  const QDir Source(QString::fromStdString(From));
  for (const QString& File : Source.entryList(QDir::Files))
    QFile::copy(Source.filePath(File), QString::fromStdString(To) + "/" + File);
}

const std::string& EmptyDataDirectory() {
  // Removed with the program's static objects at exit.
  static QTemporaryDir Folder;
  // The initializer runs on the first call alone. It starts and stops the engine itself, which is
  // why the constructor asks for the path before starting the engine for its test.
  static const std::string Path = [] {
    const std::string Made = Folder.path().toStdString() + "/data";
    cairn::InitializeEngineComponents();
    CreateDatabase(Made, TemplateAdministrator);
    cairn::FinalizeEngineComponents();
    return Made;
  }();
  return Path;
}

// The fraction of the fixed time is the time of day: 0.4375 times 24 hours is 10.5, or 10:30.
TAppTest::TAppTest() : Clock(FixedNow) {
  const std::string Template = EmptyDataDirectory();
  cairn::InitializeEngineComponents();
  const std::string Base = Root.path().toStdString();
  DataDirectory = Base + "/data";
  AppData = Base + "/appdata";
  TempDirectory = Base + "/temp";
  CopyFolder(Template, DataDirectory);
  QDir().mkpath(QString::fromStdString(AppData));
  QDir().mkpath(QString::fromStdString(TempDirectory));
  Settings = std::make_unique<TWorkstationSettings>(Base + "/config/Brondevalle4.ini");
  Settings->SetSetting("Mode", "F");
  Settings->SetSetting("Alias", DataDirectory);
}

TAppTest::~TAppTest() {
  // Members are destroyed after this body has run, so the module is released by hand while the
  // engine is still up.
  FDataModule.reset();
  cairn::FinalizeEngineComponents();
}

void TAppTest::TearDown() {
  // ADD_FAILURE does not end the test, so all recorded failures are reported. A derived fixture
  // with its own TearDown must call this one to keep that.
  for (const std::string& Failure : Prompt.Failures()) ADD_FAILURE() << Failure;
}

std::unique_ptr<cairn::TCairnTable> TAppTest::NewTable(std::string_view Name,
                                                       std::string_view TableName) {
  auto T = std::make_unique<cairn::TCairnTable>();
  T->SetName(Name);
  T->SetSessionName("CairnSession1");
  T->SetDatabaseName("Brondevalle");
  T->SetTableName(TableName);
  return T;
}

// Replaces any open module. Hooks that the caller has set are kept, and the empty ones get
// counters or notes that a test can check.
TDataModule1& TAppTest::OpenDataModule(TDataModuleHooks Hooks) {
  FDataModule.reset();
  if (!Hooks.Terminate) Hooks.Terminate = [this] { ++TerminateCount; };
  if (!Hooks.CloseSplash) Hooks.CloseSplash = [this] { ++CloseSplashCount; };
  if (!Hooks.ShowErrorReport)
    Hooks.ShowErrorReport = [this](const std::exception_ptr&) { ++ErrorReportCount; };
  if (!Hooks.ProcessMessages) Hooks.ProcessMessages = [this] { ++ProcessMessagesCount; };
  if (!Hooks.ShowNotice)
    Hooks.ShowNotice = [this](const std::string& Title) { Notices.push_back("show " + Title); };
  if (!Hooks.HideNotice) Hooks.HideNotice = [this] { Notices.push_back("hide"); };
  // The module is stored before DataModuleCreate runs, so it remains available when that call
  // throws. StartDataModule relies on this.
  FDataModule = std::make_unique<TDataModule1>(Prompt, *Settings, Hooks);
  FDataModule->cUserRights = "A";
  FDataModule->DataModuleCreate(Environment());
  return *FDataModule;
}

TDataModule1& TAppTest::SignIn(std::string_view RightsLetter) {
  // An open module is reused, so a test can change rights midway without losing its state.
  TDataModule1& Module = FDataModule ? *FDataModule : OpenDataModule();
  Module.cUserName = TemplateAdministrator.UserID;
  Module.cUserFullName = TemplateAdministrator.FullName;
  Module.iStaffID = 1;
  Module.cUserRights = std::string(RightsLetter);
  return Module;
}

TDataModule1& TAppTest::StartDataModule() {
  StartupError.clear();
  try {
    return OpenDataModule();
  } catch (const std::exception& E) {
    // Keeps the message for the test to check and falls through to return the module that failed
    // to start.
    StartupError = E.what();
  }
  return *FDataModule;
}

}  // namespace bv::testing
