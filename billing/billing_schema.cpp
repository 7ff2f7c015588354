/*
 * Makes or restructures the billing tables from their designs, one after another. RunBillingUpdate
 * does the work for both public functions and gathers failures instead of raising them.
 * UpdateBillingTables hands that result to its caller, while MakeBillingTables treats one failure
 * as the failure of the whole: it drops the tables this run made and raises the collected reasons.
 */
#include "billing/billing_schema.h"

#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "billing/billing_tables.h"
#include "billing/design_table.h"
#include "engine/access/database.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

using namespace cairn;

namespace {

// A new directory is made without a window: what a design table would tell goes to the log.
class TLoggedPrompt : public TPromptService {
 protected:
  TPromptAnswer Answer(TPromptKind, std::string_view, std::string_view Text,
                       TPromptButtons Buttons) override {
    LogMessage("MakeBillingTables: " + std::string(Text));
    // Takes the consenting answer among the buttons offered, OK before Yes, and cancels only when
    // neither is there.
    return (Buttons & pbOK) ? paOK : (Buttons & pbYes) ? paYes : paCancel;
  }
};

// Either table is enough. When both are missing RunBillingUpdate returns an empty result, so
// MakeBillingTables then makes nothing and raises nothing.
bool HoldsProgramData(TCairnDatabase& Database) {
  for (const char* Name : {"Config", "IDNOS"}) {
    TCairnTable Table;
    Table.SetSessionName(Database.SessionName());
    Table.SetDatabaseName(Database.DatabaseName());
    Table.SetTableName(Name);
    if (Table.Exists()) return true;
  }
  return false;
}

struct TBillingUpdate {
  TSchemaUpdate Result;
  std::vector<std::string> Made;  // the tables made, by name
};

TBillingUpdate RunBillingUpdate(TCairnDatabase& Database, TPromptService& Prompt,
                                const TSchemaUpdateStep& Step) {
  TBillingUpdate Update;
  if (!HoldsProgramData(Database)) return Update;
  for (const TBillingTableDesign& Design : BillingTableDesigns()) {
    const std::string Name(Design.TableName);
    // Declared outside the try so that the handler can name the table. The handler is inside the
    // loop, so one failing table does not keep the next from being tried.
    std::string What = "the billing table " + Name;
    try {
      TCairnDesignTable Table(Prompt);
      Table.SetSessionName(Database.SessionName());
      Table.SetDatabaseName(Database.DatabaseName());
      LoadBillingDesign(Table, Design);
      if (!Table.TableExists()) {
        if (Step) Step(What);
        Table.MakeTable();
        // Noted only after MakeTable has succeeded, so the clean-up drops neither a table that was
        // there before nor one that was merely restructured.
        Update.Made.push_back(Name);
      } else if (!Table.CompareStructure()) {
        What += " restructured to this version's design";
        if (Step) Step(What);
        // A false result is turned into an exception so that it is logged and listed like an
        // engine error.
        if (!Table.UpdateTable()) throw Exception("its design did not validate");
      } else {
        continue;
      }
      LogMessage("UpdateBillingTables: added " + What);
      Update.Result.Added.push_back(What);
    } catch (const std::exception& E) {
      LogError("UpdateBillingTables", What + ": " + E.what());
      Update.Result.Failed.push_back(What + ": " + E.what());
    }
  }
  return Update;
}

}  // namespace

TSchemaUpdate UpdateBillingTables(TCairnDatabase& Database, TPromptService& Prompt,
                                  const TSchemaUpdateStep& Step) {
  return RunBillingUpdate(Database, Prompt, Step).Result;
}

void MakeBillingTables(TCairnDatabase& Database) {
  TLoggedPrompt Prompt;
  const TBillingUpdate Update = RunBillingUpdate(Database, Prompt, {});
  if (Update.Result.Failed.empty()) return;
  // Those made go again with the directory's core tables.
  for (const std::string& Name : Update.Made) {
    // A drop that fails is only logged: the other tables still get their turn, and the error
    // raised below stays the one about making them.
    try {
      TCairnQuery Drop;
      Drop.SetSessionName(Database.SessionName());
      Drop.SetDatabaseName(Database.DatabaseName());
      Drop.SetSQLText("DROP TABLE \"" + Name + "\"");
      Drop.ExecSQL();
    } catch (const std::exception& E) {
      LogError("MakeBillingTables", Name + ": " + E.what());
    }
  }
  std::string Text = "The billing tables could not be made:";
  for (const std::string& Line : Update.Result.Failed) Text += "\n- " + Line;
  throw Exception(Text);
}

}  // namespace bv
