// The program: "brondevalle [LOG]" runs Brondevalle on the workstation's settings;
// "brondevalle --create-database DIR --user ID [--full-name NAME] [--password P]" makes a new
// data directory (the password is read from standard input when not given) under a new
// installation key kept in the workstation's settings unless they hold one already; and
// "brondevalle --first-run DIR" asks for the first administrator, makes the data directory,
// points the workstation's settings at it and starts the program; "brondevalle --verify-database
// DIR" lists what differs between the tables of a data directory and the schema and exits
// non-zero when anything is missing or different.
#include <unistd.h>

#include <QApplication>
#include <QStandardPaths>
#include <iostream>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/schema.h"
#include "app/ui/application.h"
#include "app/ui/form_first_run.h"
#include "app/ui/message_box_prompt.h"
#include "app/workstation_settings.h"
#include "clients/ui/program_start.h"
#include "engine/access/engine.h"

namespace {

std::string UserDataFolder() {
  if (const char* AppData = std::getenv("APPDATA"); AppData != nullptr) return AppData;
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
}

std::string OptionValue(const std::vector<std::string>& Args, const std::string& Name) {
  for (size_t I = 0; I + 1 < Args.size(); ++I)
    if (Args[I] == Name) return Args[I + 1];
  return "";
}

int CreateDatabaseCommand(const std::vector<std::string>& Args) {
  bv::TFirstAdministrator Administrator;
  const std::string Directory = OptionValue(Args, "--create-database");
  Administrator.UserID = OptionValue(Args, "--user");
  Administrator.FullName = OptionValue(Args, "--full-name");
  Administrator.Password = OptionValue(Args, "--password");
  if (Directory.empty() || Administrator.UserID.empty()) {
    std::cerr << "usage: brondevalle --create-database DIR --user ID [--full-name NAME] "
                 "[--password P]\n(without --password the password is read from standard input)\n";
    return 2;
  }
  if (Administrator.Password.empty()) {
    if (isatty(STDIN_FILENO)) std::cerr << "Password for " << Administrator.UserID << ": ";
    std::getline(std::cin, Administrator.Password);
  }
  cairn::InitializeEngineComponents();
  int Result = 0;
  try {
    bv::TWorkstationSettings Settings(bv::TWorkstationSettings::DefaultFileName());
    bv::CreateDatabase(Directory, Administrator, Settings);
    std::cout << "brondevalle: created the data directory " << Directory << "\n";
  } catch (const std::exception& E) {
    std::cerr << "brondevalle: " << E.what() << "\n";
    Result = 1;
  }
  cairn::FinalizeEngineComponents();
  return Result;
}

int VerifyDatabaseCommand(const std::vector<std::string>& Args) {
  if (Args.size() != 2) {
    std::cerr << "usage: brondevalle --verify-database DIR\n";
    return 2;
  }
  cairn::InitializeEngineComponents();
  const int Result = bv::VerifyDatabaseCommand(Args[1], std::cout, std::cerr);
  cairn::FinalizeEngineComponents();
  return Result;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  if (!Args.empty() && Args.front() == "--create-database") return CreateDatabaseCommand(Args);
  if (!Args.empty() && Args.front() == "--verify-database") return VerifyDatabaseCommand(Args);

  bv::TBrondevalleApplication Application(argc, argv);
  bv::InitializeApplication(Application);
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
      if (Directory.empty() || Dialog.exec() != QDialog::Accepted) return 1;
      bv::TWorkstationSettings Settings(Options.WorkstationSettingsFile);
      try {
        bv::CreateDatabase(Directory, Dialog.Administrator(), Settings);
      } catch (const std::exception& E) {
        bv::TMessageBoxPrompt().Show(bv::pkError, E.what());
        cairn::FinalizeEngineComponents();
        return 1;
      }
      Settings.SetSetting("Mode", "F");
      Settings.SetSetting("Alias", Directory);
      Args.erase(Args.begin(), Args.begin() + 2);
    }
    Options.Arguments = Args;
    bv::TProgram Program(Options);
    Program.Start();
    Result = Application.exec();
  }
  cairn::FinalizeEngineComponents();
  return Result;
}
