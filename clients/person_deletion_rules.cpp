/*
 * Deletes a person by running a series of SQL statements through one shared query inside one
 * transaction. DeleteCurrentPerson copies what it needs from the client row, asks the user, and
 * sends each deletion through Run. If a statement fails, its exception is kept while the work is
 * rolled back and the user warned, and is raised in translated form once the transaction scope has
 * ended. If all succeed, the History row is added, the transaction commits and the client table is
 * refreshed.
 */
#include "clients/person_deletion_rules.h"

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "app/transaction_scope.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "engine/support/engine_exception.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

constexpr std::string_view ByPerson = "iPerson_ID";

// The person's own rows, deleted in this order after the deliveries (the alert recipients are
// found through the notes, so they go before them). Client_Ethnicities is last: rows left
// behind would keep their identities from ever being deleted.
constexpr const char* DependentTablesBeforeNotes[] = {"Default_Items", "EpisodicDeliveries",
                                                      "History", "Address_Overrides", "Events"};
constexpr const char* DependentTablesAfterNotes[] = {
    "Notes",    "Household_Members", "Relationships", "ServiceApps",
    "DocUses",  "ConditionUses",     "Assessments",   "Client_Diseases",
    "FundUses", "Pricing",           "Special_Diets", "Alerts",
    "Napis",    "Client_Ethnicities"};

std::string DeleteByPerson(std::string_view Table) {
  return "Delete from " + std::string(Table) + " where Person_ID = :iPerson_ID";
}

}  // namespace

// The pointer must hold an exception, since rethrowing a null one is undefined. Engine errors are
// reported by number instead of by their message, and 11013 has a text of its own.
std::string DeletePersonErrorText(const std::exception_ptr& Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const ECairnEngineError& E) {
    if (E.ErrorCode() == 11013) return "Unable to open table in exclusive mode.";
    return "Unknown or unexpected database engine error # " + std::to_string(E.ErrorCode());
  } catch (const std::exception& E) {
    return std::string("Unknown or unexpected error has occurred while deleting records: \r\n") +
           E.what();
  } catch (...) {
    return "Unknown or unexpected error has occurred while deleting records: \r\n";
  }
}

// The observer is told first, so a statement that fails has been reported too. Closing comes
// before the new text because the same query serves every statement.
void TPersonDeletionRules::Run(std::string_view SQL, std::string_view Parameter, int32_t Value) {
  if (OnStatement) OnStatement(SQL);
  TCairnQuery& Statement = FModule.Query("QueryDeleteIndividual");
  Statement.Close();
  Statement.SetSQLText(SQL);
  Statement.ParamByName(Parameter).SetAsInteger(Value);
  ExecAndClose(Statement);
}

bool TPersonDeletionRules::TableExists(std::string_view Name) const {
  // The bv:: is needed: inside the class the bare name would find this member and hide the
  // function.
  return bv::TableExists(FModule, Name);
}

bool TPersonDeletionRules::DeleteCurrentPerson() {
  // Asked here, not only by the menu: the shortcut and any other caller reach this too.
  FModule.RequireRight(rkWrite);
  TCairnTable& Clients = FModule.Table("TableClients");
  if (!Clients.Active() || Clients.IsEmpty()) return false;
  // These values are copied now because the cursor moves on and the row is deleted before the
  // later statements and the audit text use them.
  const int32_t PersonID = Clients.FieldByName("PERSON_ID")->AsInteger();
  const std::string ClientID = Clients.FieldByName("CLIENT_ID")->AsString();
  const int32_t RecordID = Clients.FieldByName("Record_ID")->AsInteger();
  const std::string Name = Clients.FieldByName("FIRST_NAME")->AsString() + " " +
                           Clients.FieldByName("LAST_NAME")->AsString();

  TPromptService& Prompt = FModule.Prompt();
  // Asked before the transaction begins, so a No leaves nothing to undo.
  if (Prompt.Ask(pkWarning, DeletePersonQuestionText, pbYesNo) != paYes) return false;

  const auto& Hooks = FModule.Hooks();
  if (Hooks.ShowNotice) Hooks.ShowNotice(std::string(DeletingIndividualText));
  TScopeExit HideNotice([&] {
    if (Hooks.HideNotice) Hooks.HideNotice();
  });

  bool Deleted = false;
  std::exception_ptr StatementError;
  {
    Clients.DisableControls();
    TScopeExit Controls([&] { Clients.EnableControls(); });
    // Locals are destroyed in reverse order, so the transaction scope ends first and the controls
    // come back on afterwards. The screen does not follow the cursor while rows are going.
    TTransactionScope Transaction(FModule);
    // Cleared only after the last statement has run, so leaving the block early by any exception
    // leads to the rollback.
    bool lTransError = true;
    try {
      // The row after the deleted one is the one shown afterwards.
      if (!Clients.Eof()) Clients.Next();
      Run("Delete from Clients where Record_ID = :iRecord_ID", "iRecord_ID", RecordID);
      Run(DeleteByPerson("Suspends"), ByPerson, PersonID);
      // Person_ID 0 is where kept deliveries of deleted persons are moved, below. Running these
      // statements for 0 would take all of those with it, so for an ID of 0 or less only the
      // client row and Suspends are dealt with.
      if (PersonID > 0) {
        if (Prompt.Ask(pkConfirmation, DeleteDeliveriesQuestionText, pbYesNo) == paYes) {
          Run(DeleteByPerson("Deliveries"), ByPerson, PersonID);
          Run(DeleteByPerson("Delivered_Items"), ByPerson, PersonID);
        } else {
          // The rows stay for reporting but no longer point to a person. Both tables are changed,
          // so that a delivery and its items stay detached together.
          Run("Update Deliveries set Person_ID = 0, Client_ID = '0.0' where Person_ID = "
              ":iPerson_ID",
              ByPerson, PersonID);
          Run("Update Delivered_Items set Person_ID = 0 where Person_ID = :iPerson_ID", ByPerson,
              PersonID);
        }
        for (const char* Table : DependentTablesBeforeNotes)
          Run(DeleteByPerson(Table), ByPerson, PersonID);
        Run("Delete from Alert_Recipients where Alert_ID in (Select Record_ID from Notes "
            "where Person_ID = :iPerson_ID) ",
            ByPerson, PersonID);
        for (const char* Table : DependentTablesAfterNotes)
          Run(DeleteByPerson(Table), ByPerson, PersonID);
        // These two tables may be absent, and a statement on a missing table would fail and roll
        // back the whole deletion.
        if (TableExists("List_Members")) Run(DeleteByPerson("List_Members"), ByPerson, PersonID);
        if (TableExists("Affiliations"))
          Run("Delete from Affiliations where Affiliation_ID in (Select Affiliation_ID "
              "From Affiliations where Person_ID = :iPerson_ID)",
              ByPerson, PersonID);
      }
      lTransError = false;
    } catch (...) {
      StatementError = std::current_exception();
    }
    if (lTransError) {
      // Rolled back before the message, so the transaction is not kept open while the user reads
      // it.
      Transaction.Rollback();
      Prompt.Show(pkWarning, DeleteTransactionErrorText);
    } else {
      try {
        // The audit row commits with the deletion; the person's earlier rows are gone, so it
        // names the person only in its text.
        const std::string Insert =
            "Insert into History (Tran_Date, User, Event) values ( :Tran_Date , :User, :Event) ";
        if (OnStatement) OnStatement(Insert);
        TCairnQuery& Statement = FModule.Query("QueryDeleteIndividual");
        Statement.Close();
        Statement.SetSQLText(Insert);
        Statement.ParamByName("Tran_Date").SetAsDateTime(Now());
        Statement.ParamByName("User").SetAsString(FModule.cUserFullName);
        // Gives, for example, "First Last deleted. PID 42 CID 42.0". The values come from the
        // copies made at the start.
        Statement.ParamByName("Event").SetAsString(Name + " deleted. PID " +
                                                   std::to_string(PersonID) + " CID " + ClientID);
        ExecAndClose(Statement);
        Transaction.Commit();
        Deleted = true;
      } catch (const EAbort&) {
        throw;
      } catch (const std::exception& E) {
        Transaction.Rollback();
        Prompt.Show(pkError, std::string(DeleteCommitErrorText) + E.what());
      }
    }
  }
  // The row went by SQL and not through the table component, which therefore has to read its data
  // again.
  if (Deleted) Clients.Refresh();
  if (StatementError) throw Exception(DeletePersonErrorText(StatementError));
  return Deleted;
}

}  // namespace bv
