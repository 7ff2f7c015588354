/*
 * Sorts the command line by its first argument and creates a data directory, either as a command
 * or for a first run. The command gathers and checks the user's names and password, then calls
 * CreateDatabase. Its secrets come through the functions of TCommandInput, so the same code works
 * with the process's input or a script. It turns errors into a message and an exit code, while the
 * first-run function passes them to its caller.
 */
#include "app/program_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "app/schema.h"
#include "app/text_routines.h"
#include "app/workstation_settings.h"
#include "engine/support/os_layer.h"

namespace bv {

namespace {

std::string CommandOptionValue(const std::vector<std::string>& Args, const std::string& Name) {
  // The loop stops one short of the end, so a name given last yields the same empty text as an
  // absent one.
  for (size_t I = 0; I + 1 < Args.size(); ++I)
    if (Args[I] == Name) return Args[I + 1];
  return "";
}

}  // namespace

TProgramCommand ProgramCommandOf(const std::vector<std::string>& Arguments) {
  if (Arguments.empty()) return pcRun;
  const std::string& First = Arguments.front();
  if (First == "--help" || First == "-h") return pcHelp;
  if (First == "--create-database") return pcCreateDatabase;
  if (First == "--verify-database") return pcVerifyDatabase;
  if (First == "--first-run") return pcFirstRun;
  if (First == "--restore-backup") return pcRestoreBackup;
  // A first argument without a dash is the LOG text and starts the program.
  return First.starts_with("-") ? pcUnknown : pcRun;
}

std::string ProgramUsage() {
  return "usage: brondevalle [LOG]\n"
         "       brondevalle --create-database DIR --user ID [--full-name NAME] [--password P]\n"
         "       brondevalle --verify-database DIR\n"
         "       brondevalle --first-run DIR [LOG]\n"
         "       brondevalle --restore-backup ZIP DIR\n"
         "       brondevalle --help\n"
         "LOG (any text) keeps the diagnostic log on; one holding CODESITE and =FILE writes it to\n"
         "Brondevalle.csl in the per-user folder. Without --password the administrator's\n"
         "password comes from BRONDEVALLE_PASSWORD or standard input; the backup-archive\n"
         "password of --restore-backup from BRONDEVALLE_BACKUP_PASSWORD or standard input.\n";
}

TCommandInput ProcessCommandInput() {
  TCommandInput Input;
  Input.Environment = [](const char* Name) { return std::getenv(Name); };
  Input.ReadSecret = cairn::ReadStandardInputSecret;
  Input.Interactive = ::isatty(STDIN_FILENO) == 1;
  return Input;
}

void CreateFirstRunDatabase(const std::string& Directory, const TFirstAdministrator& Administrator,
                            TWorkstationSettings& Settings, const TNewConfiguration& Configuration) {
  // The umask belongs to the whole process, so it is put back on success and on failure. While 077
  // is set, a file asked for with 0666 is made with 0600, and a folder asked for with 0777 with
  // 0700.
  const mode_t Saved = ::umask(077);
  try {
    CreateDatabase(Directory, Administrator, Settings, Configuration);
  } catch (...) {
    ::umask(Saved);
    throw;
  }
  ::umask(Saved);
  // Reached only after CreateDatabase has returned, so a failed creation skips both settings.
  Settings.SetSetting("Mode", "F");
  Settings.SetSetting("Alias", Directory);
}

int CreateDatabaseCommand(const std::vector<std::string>& Args, const TCommandInput& Input,
                          TWorkstationSettings& Settings, std::ostream& Out, std::ostream& Err,
                          const TNewConfiguration& Configuration) {
  const std::string Directory = CommandOptionValue(Args, "--create-database");
  TFirstAdministrator Administrator;
  Administrator.UserID = CommandOptionValue(Args, "--user");
  Administrator.Password = CommandOptionValue(Args, "--password");
  if (Directory.empty() || Administrator.UserID.empty()) {
    Err << "usage: brondevalle --create-database DIR --user ID [--full-name NAME] "
           "[--password P]\n(without --password the password comes from BRONDEVALLE_PASSWORD "
           "or standard input)\n";
    return 2;
  }
  try {
    // The names are converted before the password is asked for, so one that cannot be stored ends
    // the command without a prompt.
    Administrator.UserID = EngineTextOf(Administrator.UserID, "user ID");
    Administrator.FullName = EngineTextOf(CommandOptionValue(Args, "--full-name"), "full name");
  } catch (const std::exception& E) {
    Err << "brondevalle: " << E.what() << "\n";
    return 1;
  }
  // An empty --password counts as not given.
  if (Administrator.Password.empty()) {
    if (const char* Given = Input.Environment("BRONDEVALLE_PASSWORD"); Given != nullptr) {
      Administrator.Password = Given;
    } else {
      if (!Input.ReadSecret("Password for " + Administrator.UserID + ": ",
                            Administrator.Password)) {
        Err << "brondevalle: no password given\n";
        return 1;
      }
      std::string Again;
      // Piped input is read once. At a terminal, a differing second entry and the end of the input
      // both stop the command before anything is created.
      if (Input.Interactive &&
          (!Input.ReadSecret("Again: ", Again) || Again != Administrator.Password)) {
        Err << "brondevalle: the two passwords differ; nothing was created\n";
        return 1;
      }
    }
  }
  try {
    CreateDatabase(Directory, Administrator, Settings, Configuration);
    Out << "brondevalle: created the data directory " << Directory << "\n";
  } catch (const std::exception& E) {
    Err << "brondevalle: " << E.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace bv
