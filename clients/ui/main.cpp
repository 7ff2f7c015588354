// The program: "brondevalle [LOG]" runs Brondevalle on the workstation's settings;
// "brondevalle --create-database DIR --user ID [--full-name NAME] [--password P]" makes a new
// data directory (the password is read from standard input when not given) under a new
// installation key kept in the workstation's settings unless they hold one already; and
// "brondevalle --first-run DIR" asks for the first administrator, makes the data directory,
// points the workstation's settings at it and starts the program; "brondevalle --verify-database
// DIR" lists what differs between the tables of a data directory and the schema and exits
// non-zero when anything is missing or different.
#include <QApplication>
#include <QStandardPaths>
#include <iostream>
#include <string>
#include <vector>

#include "admin/database_backup.h"
#include "app/clock.h"
#include "app/program_commands.h"
#include "app/schema.h"
#include "app/ui/application.h"
#include "app/ui/form_first_run.h"
#include "app/ui/message_box_prompt.h"
#include "app/ui/screen_fit.h"
#include "app/workstation_settings.h"
#include "billing/billing_schema.h"
#include "clients/ui/program_start.h"
#include "engine/access/engine.h"
#include "refdata/config_rules.h"

namespace {

std::string UserDataFolder() {
  if (const char* AppData = std::getenv("APPDATA"); AppData != nullptr) return AppData;
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
}

int VerifyDatabaseCommand(const std::vector<std::string>& Args) {
  if (Args.size() != 2) {
    std::cerr << "usage: brondevalle --verify-database DIR\n";
    return 2;
  }
  cairn::InitializeEngineComponents();
  // The billing tables come with every new directory, so they are checked with the core ones.
  const int Result =
      bv::VerifyDatabaseCommand(Args[1], std::cout, std::cerr, bv::MakeBillingTables);
  cairn::FinalizeEngineComponents();
  return Result;
}

// A new data directory shows every client field until the agency hides some, and holds the
// billing tables, which a workstation's server account may not create.
bv::TNewConfiguration NewConfiguration() {
  return {bv::AllComponentsVisibleTree(), bv::MakeBillingTables};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  switch (bv::ProgramCommandOf(Args)) {
    case bv::pcHelp:
      std::cout << bv::ProgramUsage();
      return 0;
    case bv::pcUnknown:
      std::cerr << "brondevalle: unknown option \"" << Args.front() << "\"\n"
                << bv::ProgramUsage();
      return 2;
    case bv::pcCreateDatabase: {
      cairn::InitializeEngineComponents();
      bv::TWorkstationSettings Settings(bv::TWorkstationSettings::DefaultFileName());
      const int Result = bv::CreateDatabaseCommand(Args, bv::ProcessCommandInput(), Settings,
                                                   std::cout, std::cerr, NewConfiguration());
      cairn::FinalizeEngineComponents();
      return Result;
    }
    case bv::pcVerifyDatabase:
      return VerifyDatabaseCommand(Args);
    case bv::pcRestoreBackup: {
      cairn::InitializeEngineComponents();
      const int Result =
          bv::RestoreBackupCommand(Args, bv::ProcessCommandInput(), std::cout, std::cerr);
      cairn::FinalizeEngineComponents();
      return Result;
    }
    default:
      break;
  }

  bv::TBrondevalleApplication Application(argc, argv);
  bv::InitializeApplication(Application);
  // No window of the program is larger than the screen or lies off it.
  bv::InstallScreenFit(Application);
  bv::ApplyWorkstationLocale();
  cairn::InitializeEngineComponents();
  int Result = 0;
  {
    bv::TProgramOptions Options;
    Options.WorkstationSettingsFile = bv::TWorkstationSettings::DefaultFileName();
    Options.AppData = UserDataFolder();
    Options.TempDirectory = QDir::tempPath().toStdString();
    if (!Args.empty() && Args.front() == "--first-run") {
      const std::string Directory = Args.size() > 1 ? Args[1] : "";
      bv::TFormFirstRun Dialog;
      if (Directory.empty() || Dialog.exec() != QDialog::Accepted) {
        std::cerr << bv::FirstRunCancelledText(Directory);
        cairn::FinalizeEngineComponents();
        return 1;
      }
      bv::TWorkstationSettings Settings(Options.WorkstationSettingsFile);
      try {
        bv::CreateFirstRunDatabase(Directory, Dialog.Administrator(), Settings, NewConfiguration());
      } catch (const std::exception& E) {
        bv::TMessageBoxPrompt().Show(bv::pkError, E.what());
        cairn::FinalizeEngineComponents();
        return 1;
      }
      Args.erase(Args.begin(), Args.begin() + 2);
    }
    Options.Arguments = Args;
    bv::TProgram Program(Options);
    Program.Start();
    // A failed start has been reported by now, each box seen before the program ends.
    Result = Program.ExitCode() != 0 ? Program.ExitCode() : Application.exec();
  }
  cairn::FinalizeEngineComponents();
  return Result;
}
