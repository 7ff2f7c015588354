// The data module's dataset helpers: opening, closing and reopening tables with fixed texts for
// the engine's failures, and the row error handlers shared by the module's tables.
#include "app/dataset_helpers.h"

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "engine/access/table.h"
#include "engine/support/engine_exception.h"

namespace bv {

using namespace cairn;

namespace {

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (std::toupper(static_cast<unsigned char>(A[I])) !=
        std::toupper(static_cast<unsigned char>(B[I])))
      return false;
  return true;
}

}  // namespace

bool IsCorruptionCode(uint16_t Code) {
  switch (Code) {
    case 8711:
    case 8961:
    case 8962:
    case 8963:
    case 8965:
    case 9217:
    case 9218:
    case 9998:
    case 10023:
    case 10029:
      return true;
    default:
      return false;
  }
}

std::string OpenTableErrorText(std::string_view Name, const std::exception_ptr& Error) {
  const std::string N(Name);
  try {
    std::rethrow_exception(Error);
  } catch (const ECairnEngineError& E) {
    const uint16_t Code = E.ErrorCode();
    if (IsCorruptionCode(Code)) return N + " is corrupted. You *MUST* run a repair ASAP!";
    if (Code == 11013)
      return "Cannot open " + N + " table. Another user has the table open in exclusive mode.";
    if (Code == 12035)
      return "Cannot open " + N +
             " table. It is an old version and MUST be upgraded. Database engine error # " +
             std::to_string(Code);
    return N + ": Unknown or unexpected database engine error # " + std::to_string(Code) + " (" +
           E.what() + ")";
  } catch (const std::exception& E) {
    return "Unknown or unexpected error has occurred with the " + N + " table: " + E.what();
  } catch (...) {
    return "Unknown or unexpected error has occurred with the " + N + " table: ";
  }
}

bool IsMemoryDatabase(std::string_view DatabaseName) { return SameText(DatabaseName, "MEMORY"); }

bool TDataModule1::OpenTable(TCairnTable& Table, bool Exclusive) {
  try {
    if (IsMemoryDatabase(Table.DatabaseName()) && !Table.Exists()) Table.CreateTable();
    if (!Table.Active()) {
      Table.SetExclusive(Exclusive);
      Table.Open();
      Table.First();
    }
    return true;
  } catch (...) {
    CloseSplash();
    throw Exception(OpenTableErrorText(Table.Name(), std::current_exception()));
  }
}

void TDataModule1::CloseTable(TCairnTable& Table) {
  if (Table.Active()) {
    if (Table.State() == dsEdit || Table.State() == dsInsert) {
      try {
        Table.Post();
      } catch (const EAbort&) {
        throw;
      } catch (const std::exception& E) {
        // The row stays in its edit so that nothing typed is lost; the caller tells the user.
        throw Exception("The changes to " + Table.Name() +
                        " could not be saved, so the table was left open: " + E.what());
      }
    }
    Table.FlushBuffers();
    Table.Close();
  }
  if (Table.DatabaseName() == "Memory") {
    try {
      if (Table.Exists()) Table.DeleteTable();
    } catch (...) {
      throw Exception("Error deleting memory table " + Table.Name());
    }
  }
}

void TDataModule1::SetOneTable(TCairnTable& Table, std::string_view Action, TCairnComponent*) {
  if (Action == "O") {
    Table.Open();
  } else if (Action == "R") {
    Table.Refresh();
  } else if (Action == "C") {
    Table.Close();
  } else if (Action == "RO") {
    Table.Close();
    Table.SetReadOnly(true);
    Table.Open();
  }
}

void TDataModule1::SetAllTables(std::string_view Action, const std::vector<TCairnTable*>& Tables) {
  for (TCairnTable* Table : Tables) SetOneTable(*Table, Action);
}

namespace {

// The lock questions the post and edit handlers share; true when the user wants a retry.
bool AskLockRetry(TPromptService& Prompt, uint16_t Code) {
  const char* Text = Code == 10258
                         ? "The record you are trying to edit is currently locked, do you want to "
                           "try to edit this record again?"
                         : "The table you are trying to edit is currently locked, do you want to "
                           "try to edit this record again?";
  return Prompt.Ask(pkWarning, Text, pbYesNo) == paYes;
}

}  // namespace

void TDataModule1::TablePostError(TDataSet& DataSet, EDatabaseError& E, TDataAction& Action) {
  RowError(DataSet, E, Action, true);
}

void TDataModule1::TableEditError(TDataSet& DataSet, EDatabaseError& E, TDataAction& Action) {
  RowError(DataSet, E, Action, false);
}

void TDataModule1::RowError(TDataSet& DataSet, EDatabaseError& E, TDataAction& Action,
                            bool Posting) {
  Action = daAbort;
  if (auto* Engine = dynamic_cast<ECairnEngineError*>(&E)) {
    const uint16_t Code = Engine->ErrorCode();
    if (Posting && Code == 9729) {
      FPrompt.Show(pkError, "Not able to save this record- it creates a duplicated Code.");
    } else if (Code == 10258 || Code == 10241) {
      if (AskLockRetry(FPrompt, Code)) Action = daRetry;
    } else if (Code == 8708) {
      FPrompt.Show(pkWarning,
                   "The record you are trying to edit has been modified since it was last "
                   "retrieved, the record will now be refreshed");
      DataSet.Refresh();
      Action = daRetry;
    } else {
      FPrompt.Show(pkError, std::string(Posting ? "Unable to save this record. "
                                                : "Unable to edit this record. ") +
                                E.what());
    }
    return;
  }
  FPrompt.Show(pkError, E.what());
  if (FHooks.ShowErrorReport) FHooks.ShowErrorReport(std::make_exception_ptr(E));
}

void TDataModule1::TableDeleteError(TDataSet&, EDatabaseError& E, TDataAction& Action) {
  auto* Engine = dynamic_cast<ECairnEngineError*>(&E);
  if (Engine && Engine->ErrorCode() == 10258) {
    Action = FPrompt.Ask(pkConfirmation,
                         "This record is being updated by another user, would you like to retry "
                         "the delete operation ?",
                         pbYesNo) == paYes
                 ? daRetry
                 : daAbort;
    return;
  }
  FPrompt.Show(pkError, E.what());
  Action = daAbort;
}

void TDataModule1::BindErrorHandlers(TCairnTable& Table, bool Delete) {
  Table.SetOnPostError(
      [this](TDataSet& D, EDatabaseError& E, TDataAction& A) { TablePostError(D, E, A); });
  Table.SetOnEditError(
      [this](TDataSet& D, EDatabaseError& E, TDataAction& A) { TableEditError(D, E, A); });
  if (Delete)
    Table.SetOnDeleteError(
        [this](TDataSet& D, EDatabaseError& E, TDataAction& A) { TableDeleteError(D, E, A); });
}

}  // namespace bv
