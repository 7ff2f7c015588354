#pragma once
// The program's command line: what it asks for, its usage text, and the two data-directory
// commands that run without a window (--create-database and --verify-database).

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

enum TProgramCommand {
  pcRun,             // the program (an optional first parameter switches the diagnostic log)
  pcHelp,            // --help, -h
  pcCreateDatabase,  // --create-database DIR --user ID [--full-name NAME] [--password P]
  pcVerifyDatabase,  // --verify-database DIR
  pcFirstRun,        // --first-run DIR [LOG]
  pcRestoreBackup,   // --restore-backup ZIP DIR
  pcUnknown          // any other first parameter starting with "-"
};

TProgramCommand ProgramCommandOf(const std::vector<std::string>& Arguments);
std::string ProgramUsage();

// Where the commands' secrets come from: an environment variable (null when unset) and a line
// of standard input asked for with a prompt, without echo at a terminal. Tests script both.
struct TCommandInput {
  std::function<const char*(const char* Name)> Environment;
  // False at the end of the input.
  std::function<bool(std::string_view Prompt, std::string& Line)> ReadSecret;
  bool Interactive = false;  // standard input is a terminal: a new password is asked twice
};
TCommandInput ProcessCommandInput();

// The administrator's password comes from --password (which every user of the machine can see
// in the process list), else from BRONDEVALLE_PASSWORD, else from standard input. The names
// given are UTF-8 and stored as the engine's text; a character it cannot hold is refused by
// name. 0 made, 1 refused or failed, 2 for a bad command line. Needs the engine components.
struct TFirstAdministrator;
struct TNewConfiguration;
class TWorkstationSettings;

// The first run's data directory under the user's own data folder: private to the user (the
// folder 0700, its files 0600, whatever the process umask), and the workstation's settings
// pointed at it in local mode. Raises as CreateDatabase does.
void CreateFirstRunDatabase(const std::string& Directory, const TFirstAdministrator& Administrator,
                            TWorkstationSettings& Settings, const TNewConfiguration& Configuration);

// The workstation's settings get the installation key when they hold none.
int CreateDatabaseCommand(const std::vector<std::string>& Arguments, const TCommandInput& Input,
                          TWorkstationSettings& Settings, std::ostream& Out, std::ostream& Err,
                          const TNewConfiguration& Configuration);

}  // namespace bv
