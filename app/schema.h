#pragma once
// The schema of a new data directory. The program itself never creates or alters its tables;
// this module makes an empty data directory once, so that a fresh workstation can start: every
// core table with its fields and indexes, one empty row in each of the one-row tables, and the
// first administrator, whose password is given at creation and stored only as a salted hash.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class TWorkstationSettings;

struct TSchemaTable {
  std::string Name;                     // as the statements write it (the file is Name + ".dat")
  std::vector<std::string> Statements;  // CREATE TABLE first, then CREATE INDEX
};

const std::vector<TSchemaTable>& CoreSchemaTables();
// The further lists CoreSchemaTables appends, one per group of tables.
const std::vector<TSchemaTable>& PickListSchemaTables();
const std::vector<TSchemaTable>& HouseholdAndApplicationSchemaTables();
const std::vector<TSchemaTable>& ReportDesignerSchemaTables();
const std::vector<TSchemaTable>& ArchiveSchemaTables();

// The schema's table that a name reaches: without regard to case, with or without ".dat", and
// through the older names the program's statements still use. nullptr when none.
const TSchemaTable* FindSchemaTable(std::string_view Name);

struct TFirstAdministrator {
  std::string UserID;    // 1 to 12 letters, digits, ".", "_" or "-"
  std::string Password;  // at least MinimumPasswordLength characters
  std::string FullName;  // the user ID when empty
};

inline constexpr size_t MinimumPasswordLength = 8;

// Why the administrator cannot be created, or "" when it can.
std::string FirstAdministratorRefusal(const TFirstAdministrator& Administrator);

// Creates the directory when missing, then every core table, the one-row tables' rows and the
// administrator. Refuses (cairn::Exception, nothing changed) when the directory already holds
// any of the tables or the administrator is refused. Needs the engine components
// (cairn::InitializeEngineComponents); uses a session of its own.
// FieldKeyCheck, when given, is the installation key's check value kept in the configuration row.
void CreateDatabase(const std::string& Directory, const TFirstAdministrator& Administrator,
                    std::string_view FieldKeyCheck = {});
// The same for a workstation: the data directory's installation key is the workstation's key, or
// a newly generated one kept in its settings, so identity and card numbers can be stored at once;
// the directory also receives the report templates the program ships.
void CreateDatabase(const std::string& Directory, const TFirstAdministrator& Administrator,
                    TWorkstationSettings& Settings);

// The core tables that already exist in the directory (compared without regard to case).
std::vector<std::string> ExistingCoreTables(const std::string& Directory);

// What differs between the tables of a directory and the schema, one line each ("" lines
// none): missing tables, missing or different fields and indexes. Fields a new directory makes
// wider than older directories hold are accepted at their older width.
std::vector<std::string> VerifyDatabase(const std::string& Directory);

// The verify switch of the program: every difference VerifyDatabase finds, one a line, on Out,
// and a closing line. Answers 0 when nothing is missing or different, 1 when something is, 2
// when the directory cannot be verified (the reason on Err). Needs the engine components.
int VerifyDatabaseCommand(const std::string& Directory, std::ostream& Out, std::ostream& Err);

}  // namespace bv
