#pragma once
// The program tests' fixture: an empty data directory made once per test program with the
// schema module, copied to a fresh temporary folder before each test, workstation settings
// pointing at the copy (local mode), a per-user folder and a temporary folder of the test's
// own, a fixed clock and locale, and scripted prompts that fail the test when a prompt differs
// from the script or an expected one never comes.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.h"
#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/schema.h"
#include "app/workstation_settings.h"

namespace bv::testing {

// The administrator of the template directory.
inline const TFirstAdministrator TemplateAdministrator{"admin", "first-admin-pw", "Ada Admin"};

// The template: made on first use, removed when the program ends.
const std::string& EmptyDataDirectory();
// Copies every file of a folder into another (made when missing).
void CopyFolder(const std::string& From, const std::string& To);

class TAppTest : public ::testing::Test {
 protected:
  TAppTest();
  ~TAppTest() override;
  void TearDown() override;

  // Creates the data module on the settings and runs its start-up; errors are passed on. The
  // hooks given join the fixture's counting ones (a given hook replaces the fixture's). The
  // module starts with the administrator's rights, with no one signed in.
  TDataModule1& OpenDataModule(TDataModuleHooks Hooks = {});
  // The start-up as the program runs it: errors are caught and kept in StartupError.
  TDataModule1& StartDataModule();
  void CloseDataModule() { FDataModule.reset(); }
  // Signs the template's administrator in with this rights letter, as a sign-in leaves the
  // module (opened first when it is not).
  TDataModule1& SignIn(std::string_view RightsLetter);
  // A table component of the test's own on the module's session and database (closed).
  static std::unique_ptr<cairn::TCairnTable> NewTable(std::string_view Name,
                                                      std::string_view TableName);

  TDataModuleEnvironment Environment() const { return {AppData, TempDirectory}; }

  QTemporaryDir Root;
  std::string DataDirectory;  // the copy of the template
  std::string AppData;
  std::string TempDirectory;
  std::unique_ptr<TWorkstationSettings> Settings;
  TScriptedPrompt Prompt;
  TFixedClockAndLocale Clock;
  int TerminateCount = 0;
  int CloseSplashCount = 0;
  int ErrorReportCount = 0;
  int ProcessMessagesCount = 0;
  // The notice window as the module shows and hides it: "show " + title, "hide".
  std::vector<std::string> Notices;
  std::string StartupError;
  std::unique_ptr<TDataModule1> FDataModule;
};

}  // namespace bv::testing
