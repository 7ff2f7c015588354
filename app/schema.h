#pragma once
// The schema of a new data directory. The program itself never creates or alters its tables;
// this module makes an empty data directory once, so that a fresh workstation can start: every
// core table with its fields and indexes, one empty row in each of the one-row tables, and the
// first administrator, whose password is given at creation and stored only as a salted hash.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TCairnDatabase;
}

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

// What the program's new directories start with in their configuration row beyond the empty
// one: the component-visibility tree with every client field shown; and the tables of the
// modules that keep their own (billing), made after the core tables in the new directory's
// database (a failure undoes the directory as any other does).
using TMakeModuleTables = std::function<void(cairn::TCairnDatabase& Database)>;
struct TNewConfiguration {
  std::string VisibleComponents;
  TMakeModuleTables MakeModuleTables;
};

// Creates the directory when missing, then every core table, the one-row tables' rows and the
// administrator. Refuses (cairn::Exception, nothing changed) when the directory already holds
// any of the tables or the administrator is refused. Needs the engine components
// (cairn::InitializeEngineComponents); uses a session of its own.
// FieldKeyCheck, when given, is the installation key's check value kept in the configuration row.
void CreateDatabase(const std::string& Directory, const TFirstAdministrator& Administrator,
                    std::string_view FieldKeyCheck = {},
                    const TNewConfiguration& Configuration = {});
// The same for a workstation: the data directory's installation key is the workstation's key, or
// a newly generated one kept in its settings, so identity and card numbers can be stored at once;
// the directory also receives the report templates the program ships.
void CreateDatabase(const std::string& Directory, const TFirstAdministrator& Administrator,
                    TWorkstationSettings& Settings, const TNewConfiguration& Configuration = {});

// The core tables that already exist in the directory (compared without regard to case).
std::vector<std::string> ExistingCoreTables(const std::string& Directory);

// A field and an index as a schema statement writes them.
struct TSchemaField {
  std::string Name;
  std::string Type;  // as written: "VARCHAR(25)", "INTEGER NOT NULL"
};
struct TSchemaIndex {
  std::string Name;
  bool Unique = false;
  bool CaseInsensitive = false;
  std::vector<std::string> Fields;
  std::vector<std::string> DescFields;
};
std::vector<TSchemaField> SchemaTableFields(const TSchemaTable& Table);
// The index a CREATE INDEX statement makes (nullopt for any other statement).
std::optional<TSchemaIndex> SchemaIndexOf(std::string_view Statement);

// What bringing a database up to the schema did, one line each: what was added ("the table
// Archived_Deliveries with its index", "the fields Mark1, Mark2 to Special_Diets", "the index
// USER_ID of Staff (made again to its new definition)") and what could not be, with the reason.
struct TSchemaUpdate {
  std::vector<std::string> Added;
  std::vector<std::string> Failed;
};
using TSchemaUpdateStep = std::function<void(const std::string& What)>;
// Adds to a connected database (local or remote) what the schema has and its tables lack: a
// missing table with its indexes, missing fields (empty in every row), missing indexes, and an
// index whose definition changed made again (one that became unique is left, as rows may not fit
// it). No row is changed. Step hears each change as it begins; each is logged.
TSchemaUpdate UpdateDatabaseSchema(cairn::TCairnDatabase& Database,
                                   const TSchemaUpdateStep& Step = {});
// What the user is told when some of it could not be added ("" when all was): what is missing,
// why, and what to do.
std::string SchemaUpdateFailureText(const TSchemaUpdate& Update);

// What differs between the tables of a directory and the schema, one line each (none when
// nothing does): missing tables, missing or different fields and indexes. Fields a new directory
// makes wider than older directories hold are accepted at their older width. With
// MakeModuleTables (the hook a new directory's configuration gives), the tables the modules make
// in a new directory are checked as well, after the core ones.
std::vector<std::string> VerifyDatabase(const std::string& Directory,
                                        const TMakeModuleTables& MakeModuleTables = {});

// The verify switch of the program: every difference VerifyDatabase finds, one a line, on Out,
// and a closing line. Answers 0 when nothing is missing or different, 1 when something is, 2
// when the directory cannot be verified (the reason on Err). Needs the engine components.
int VerifyDatabaseCommand(const std::string& Directory, std::ostream& Out, std::ostream& Err,
                          const TMakeModuleTables& MakeModuleTables = {});

}  // namespace bv
