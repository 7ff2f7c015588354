#pragma once
// The database backup: four backup files of the database component (the core tables, the
// billing tables, the menu-planning tables and the state-agency tables), packed into one zip
// archive in the data directory whose members are stored without paths and encrypted with
// AES-256 under the backup-archive password, then removed.
//
// The password has no built-in value: an administrator keeps it in the data directory's
// service-key store (the configuration's "Backup Archive Password"), and without it the
// backup refuses. Archives made by earlier versions of
// the program carry the password those versions had built in.
//
// The backup files and the archive are the user's only (0600), whatever the process umask.
//
// A table the program itself creates must be there, or its set fails; tables of modules an
// installation may lack (menu planning, the state agency, the accounting tables the billing
// module never creates, the archives) are backed up where present and named where not.

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "app/service_keys.h"
#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

inline constexpr std::string_view NoBackupPasswordText =
    "No backup-archive password is set, so no backup was made. An administrator sets it under "
    "Table Maintenance > Configuration, \"Backup Archive Password\".";
inline constexpr std::string_view NoBackupDirectoryText =
    "The backup is written to the data directory, which this workstation does not reach.";

struct TBackupSet {
  const char* Prefix;       // "Brondevalle-" ...
  const char* Description;  // followed by today's date
  std::vector<const char*> Tables;
  const char* FailedText;
};
// The four sets in the order of the run.
const std::vector<TBackupSet>& BackupSets();
// "yyyy-mm-dd-hh-nn".
std::string BackupStamp(cairn::TDateTime When);
// Whether the set fails without the table (the program creates it), else it is optional.
bool RequiredBackupTable(const TBackupSet& Set, std::string_view Table);
// Whether an optional table the directory lacks is named to the user: a core table that no table
// of this system's schema makes is backed up when a directory has it, and passed over silently
// when not.
bool ReportedMissingBackupTable(const TBackupSet& Set, std::string_view Table);

// Restores a backup archive into a new data directory (missing or empty): each backup file of the
// archive is taken out with the password and its tables restored, then removed. The directory
// and its files are the user's only. A refusal (a directory that holds files, a wrong password,
// a file that does not restore) raises its reason in the program's words and leaves no
// directory or file behind. Answers the tables restored. Needs the engine components.
std::vector<std::string> RestoreBackup(const std::string& Archive, const std::string& Password,
                                       const std::string& Directory);

// The program's "--restore-backup ZIP DIR": the password from BRONDEVALLE_BACKUP_PASSWORD or
// standard input; the tables restored are listed on Out. 0 restored, 1 refused (the reason on
// Err), 2 for a bad command line.
struct TCommandInput;
int RestoreBackupCommand(const std::vector<std::string>& Arguments, const TCommandInput& Input,
                         std::ostream& Out, std::ostream& Err);

class TDatabaseBackup {
 public:
  explicit TDatabaseBackup(TDataModule1& Module) : FModule(Module) {}

  // Each step's status text as it begins.
  std::function<void(const std::string& Status)> OnStatus;
  // The run; answers the archive's path. A failure raises with its text and stops there: backup
  // files written and not yet added stay in the data directory.
  std::string Run();
  // The optional tables each set went without, as "Set: table, table".
  const std::vector<std::string>& Missing() const { return FMissing; }

 private:
  void Status(const std::string& Text) const {
    if (OnStatus) OnStatus(Text);
  }
  TDataModule1& FModule;
  std::vector<std::string> FMissing;
};

}  // namespace bv
