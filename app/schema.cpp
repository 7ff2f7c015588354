/*
 * Checks a first administrator and builds a new data directory. The workstation form of
 * CreateDatabase derives the key check value, hands over to the main form and then installs the
 * report templates. The main form makes every check before it touches the disk, then creates the
 * tables, the configuration and number rows, the administrator and lastly the modules' tables. An
 * error after the tables are begun drops the recorded ones and goes on to the caller.
 */
#include "app/schema.h"

#include <QDir>
#include <QStandardPaths>
#include <cctype>

#include "app/helpers.h"
#include "app/password_hash.h"
#include "app/report_template.h"
#include "app/scramble.h"
#include "app/workstation_settings.h"
#include "engine/access/database.h"
#include "engine/access/query.h"
#include "engine/access/session.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

using namespace cairn;

namespace {

// Neither the cursor nor the plan is handed back, so this suits only statements whose result
// nobody needs.
void Run(TCairnDatabaseManager& Database, const std::string& Text) {
  TCairnStatementManager Statement(Database);
  Statement.PrepareStatement(Text);
  TCairnCursor* Result = nullptr;
  std::string Plan;
  Statement.ExecuteStatement(Result, 0, {}, {}, {}, false, Plan);
}

// Values written into statements are checked to hold no quote, so the text stays a literal.
bool PlainText(std::string_view Text) {
  // Unsigned, so that bytes above 0x7F don't turn negative and fail the control character test.
  for (unsigned char C : Text)
    if (C < 0x20 || C == '\'' || C == '"' || C == '\\') return false;
  return true;
}

}  // namespace

// Tests the ID, the password and the name in that order and gives only the first reason found. An
// empty full name passes, as CreateDatabase then uses the ID.
std::string FirstAdministratorRefusal(const TFirstAdministrator& Administrator) {
  const std::string& Id = Administrator.UserID;
  if (Id.empty() || Id.size() > 12) return "The user ID must be 1 to 12 characters long.";
  for (unsigned char C : Id)
    if (!std::isalnum(C) && C != '.' && C != '_' && C != '-')
      return "The user ID may hold only letters, digits, \".\", \"_\" and \"-\".";
  if (Administrator.Password.size() < MinimumPasswordLength)
    return "The password must be at least " + std::to_string(MinimumPasswordLength) +
           " characters long.";
  // Engine text: one byte a character.
  bool Control = false;
  for (unsigned char C : Administrator.FullName) Control = Control || C < 0x20 || C == 0x7F;
  if (Administrator.FullName.size() > 25 || Control)
    return "The full name must be at most 25 characters long, without control characters.";
  return "";
}

std::vector<std::string> ExistingCoreTables(const std::string& Directory) {
  std::vector<std::string> Found;
  const QDir Dir(QString::fromStdString(Directory));
  // A directory not yet made holds no tables, so CreateDatabase can go on and make it.
  if (!Dir.exists()) return Found;
  const QStringList Files = Dir.entryList(QDir::Files);
  // Results follow the schema's order, not the directory's, and a file "STAFF.DAT" counts as the
  // table Staff.
  for (const TSchemaTable& Table : CoreSchemaTables())
    for (const QString& File : Files)
      if (File.compare(QString::fromStdString(Table.Name) + ".dat", Qt::CaseInsensitive) == 0)
        Found.push_back(Table.Name);
  return Found;
}

void CreateDatabase(const std::string& Directory, const TFirstAdministrator& Administrator,
                    TWorkstationSettings& Settings, const TNewConfiguration& Configuration) {
  const TFieldCipher Cipher(WorkstationFieldKey(Settings));
  CreateDatabase(Directory, Administrator, Cipher.KeyCheckValue(), Configuration);
  // Reached only when the database was made completely; a refusal or failure above leaves no
  // templates behind.
  InstallReportTemplates(Directory);
}

void CreateDatabase(const std::string& Directory, const TFirstAdministrator& Administrator,
                    std::string_view FieldKeyCheck, const TNewConfiguration& Configuration) {
  // The check value is later written between quotes in the INSERT, so it is tested here, before
  // anything exists on disk. An empty value passes and means none was given.
  if (!PlainText(FieldKeyCheck)) throw Exception("Not a key check value");
  const std::string Refusal = FirstAdministratorRefusal(Administrator);
  if (!Refusal.empty()) throw Exception(Refusal);
  const std::vector<std::string> Existing = ExistingCoreTables(Directory);
  if (!Existing.empty())
    throw Exception("The table " + Existing.front() + " already exists in " + Directory +
                    "; nothing was changed.");
  // The process umask decides who else may read it; the first run passes a private one.
  MakeDirectory(Directory);

  TCairnSession Session;
  // The queries below find this session and database by these names, so the names must agree
  // throughout the function.
  Session.SetSessionName("BrondevalleSchema");
  Session.SetSessionType(stLocal);
  Session.SetPrivateDir(QDir::tempPath().toStdString());
  TCairnDatabase Database(&Session);
  Database.SetSessionName("BrondevalleSchema");
  Database.SetDatabaseName("BrondevalleSchema");
  Database.SetDirectory(Directory);
  Database.Open();
  // The handle is taken after Open, and Run works on it directly, while the parameterised
  // statements go through TCairnQuery.
  TCairnDatabaseManager& Manager = *Database.Handle();

  std::vector<std::string> Created;
  try {
    for (const TSchemaTable& Table : CoreSchemaTables()) {
      Run(Manager, Table.Statements.front());
      // Recorded between the table and its indexes: a failed CREATE TABLE leaves nothing to drop,
      // but a failed index must still have its table dropped.
      Created.push_back(Table.Name);
      for (size_t I = 1; I < Table.Statements.size(); ++I) Run(Manager, Table.Statements[I]);
    }
    if (FieldKeyCheck.empty())
      Run(Manager, "INSERT INTO \"Config\" (\"ORGANIZATN\") VALUES (NULL)");
    else
      Run(Manager, "INSERT INTO \"Config\" (\"ORGANIZATN\", \"" + std::string(KeyCheckField) +
                       "\") VALUES (NULL, '" + std::string(FieldKeyCheck) + "')");
    // Must follow the INSERT above: the UPDATE has no WHERE and fills the single row just made.
    if (!Configuration.VisibleComponents.empty()) {
      TCairnQuery Config;
      Config.SetSessionName("BrondevalleSchema");
      Config.SetDatabaseName("BrondevalleSchema");
      Config.SetSQLText("UPDATE \"Config\" SET \"VISIBLE_COMPONENTS\" = :Tree");
      Config.ParamByName("Tree").SetAsString(Configuration.VisibleComponents);
      Config.ExecSQL();
    }
    Run(Manager, "INSERT INTO \"IDNOS\" (\"PERSON_ID\") VALUES (NULL)");
    const std::string FullName =
        Administrator.FullName.empty() ? Administrator.UserID : Administrator.FullName;
    // Names such as O'Neill: the values reach the statement as parameters.
    TCairnQuery Staff;
    Staff.SetSessionName("BrondevalleSchema");
    Staff.SetDatabaseName("BrondevalleSchema");
    Staff.SetSQLText(
        "INSERT INTO \"Staff\" (\"Staff_ID\", \"User_ID\", \"Staff_Name\", \"Active\", "
        "\"Password\", \"Access_Level\", \"Visible_Tabs\", \"Execute_OnOpen_Query\", "
        "\"Execute_OnClose_Query\", \"Create_Date\", \"Last_Updated\") VALUES (1, :User_ID, "
        ":Staff_Name, TRUE, :Password, 'A', 0, FALSE, FALSE, CURRENT_DATE, CURRENT_TIMESTAMP)");
    Staff.ParamByName("User_ID").SetAsString(Administrator.UserID);
    Staff.ParamByName("Staff_Name").SetAsString(FullName);
    // Only the hash reaches the table; the password itself is never put into a statement.
    Staff.ParamByName("Password").SetAsString(HashPassword(Administrator.Password));
    Staff.ExecSQL();
    // Runs last, with the core tables and their rows in place, and inside the try, so an exception
    // from the hook also reaches the cleanup.
    if (Configuration.MakeModuleTables) Configuration.MakeModuleTables(Database);
  } catch (...) {
    // A directory half made is worse than none: the tables made so far go again.
    for (auto It = Created.rbegin(); It != Created.rend(); ++It) {
      // A drop that fails is passed over, so that the remaining tables are still tried and the
      // first error, not this one, is what the caller sees.
      try {
        Run(Manager, "DROP TABLE \"" + *It + "\"");
      } catch (...) {
      }
    }
    throw;
  }
  Database.Close();
}

}  // namespace bv
