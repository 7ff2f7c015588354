// The data module's dataset helpers: opening, closing and reopening tables with fixed texts for
// the engine's failures, and the row error handlers shared by the module's tables.
#include "app/dataset_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <random>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/engine_exception.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace bv {

using namespace cairn;

namespace {

// "O" open, "R" refresh, "C" close, "RO" reopen read-only; tables and queries alike.
template <class TDataSetKind>
void ApplyAction(TDataSetKind& DataSet, std::string_view Action) {
  // Actions are matched by exact, upper-case text. Anything else falls through the chain and
  // leaves the data set as it was, with no error.
  if (Action == "O") {
    DataSet.Open();
  } else if (Action == "R") {
    DataSet.Refresh();
  } else if (Action == "C") {
    DataSet.Close();
  } else if (Action == "RO") {
    // The read-only mode is set between the close and the open, so the open that follows takes it
    // up. It stays set afterwards: a later "O" does not turn it off.
    DataSet.Close();
    DataSet.SetReadOnly(true);
    DataSet.Open();
  }
}

}  // namespace

// Two callers rely on this list: OpenTableErrorText picks its wording by it, and
// OpenTableWithUpgrade starts a repair by it. Adding a code here therefore also lets a failed open
// with that code rewrite the table's files.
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

// Turns a caught exception into the text for the user by throwing it again and sorting it by type.
// Error must hold an exception, since rethrowing a null pointer is undefined. The engine's handler
// stands first because the std::exception handler would otherwise take its errors and lose the
// code.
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

bool IsMemoryDatabase(std::string_view DatabaseName) {
  return CompareTextNoCase(DatabaseName, "MEMORY") == 0;
}

// Returns true or throws, so callers need no test for false. A table that is already active keeps
// its current row and its sharing mode; Exclusive counts only when this call does the opening.
bool TDataModule1::OpenTable(TCairnTable& Table, bool Exclusive) {
  try {
    // A memory table may not exist yet in this run, so it is created before the open that needs
    // it.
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

// Saves a pending edit or insert before closing. When the post fails, the exception leaves before
// the flush and the close, so the table is still open on return to the caller.
void TDataModule1::CloseTable(TCairnTable& Table) {
  if (Table.Active()) {
    if (Table.State() == dsEdit || Table.State() == dsInsert) {
      try {
        // An EAbort from the post goes on unwrapped. It is by convention the silent exception, and
        // wrapping it would turn a quiet abort into a message.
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
  ApplyAction(Table, Action);
}

// Works through the list in order and stops at the first exception: tables before it have changed,
// those after it have not. The pointers must not be null.
void TDataModule1::SetAllTables(std::string_view Action, const std::vector<TCairnTable*>& Tables) {
  for (TCairnTable* Table : Tables) SetOneTable(*Table, Action);
}

namespace {

// The lock questions the post and edit handlers share; true when the user wants a retry.
bool AskLockRetry(TPromptService& Prompt, uint16_t Code) {
  // Only 10258 gets the wording about a record. The other codes RowError sends here, 10241 and
  // 10227, get the wording about the table.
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

// Decides what the engine does after a failed post or edit. Action starts as abort, so a branch
// has to ask for a retry explicitly, and a message alone ends the operation. Posting changes the
// wording and lets 9729 count as a duplicate; during an edit that code gets the general message.
void TDataModule1::RowError(TDataSet& DataSet, EDatabaseError& E, TDataAction& Action,
                            bool Posting) {
  Action = daAbort;
  if (auto* Engine = dynamic_cast<ECairnEngineError*>(&E)) {
    const uint16_t Code = Engine->ErrorCode();
    if (Posting && Code == 9729) {
      FPrompt.Show(pkError, "Not able to save this record- it creates a duplicated Code.");
    } else if (Code == 10258 || Code == 10241 || Code == 10227) {
      // 10227: another workstation writes the table (its save, say): waiting helps, as it does
      // for a locked record.
      if (AskLockRetry(FPrompt, Code)) Action = daRetry;
    } else if (Code == 8708) {
      FPrompt.Show(pkWarning,
                   "The record you are trying to edit has been modified since it was last "
                   "retrieved, the record will now be refreshed");
      // The refresh has to come before the retry, which would otherwise meet the same outdated
      // copy of the row. This retry happens without a question to the user.
      DataSet.Refresh();
      Action = daRetry;
    } else {
      FPrompt.Show(pkError, std::string(Posting ? "Unable to save this record. "
                                                : "Unable to edit this record. ") +
                                E.what());
    }
    return;
  }
  // Only errors from outside the engine get this far, as the engine branch has returned. Action is
  // still abort here, and the report hook is optional.
  FPrompt.Show(pkError, E.what());
  if (FHooks.ShowErrorReport) FHooks.ShowErrorReport(std::make_exception_ptr(E));
}

// Offers a retry for 10258 alone. Unlike RowError, it treats the table lock codes 10241 and 10227
// as final and shows the engine's text.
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

// The handlers capture this module by pointer, so it must outlive the table or the handlers must
// be removed first. With Delete false, a delete handler the table already has stays in place.
void TDataModule1::BindErrorHandlers(TDataSet& Table, bool Delete) {
  Table.SetOnPostError(
      [this](TDataSet& D, EDatabaseError& E, TDataAction& A) { TablePostError(D, E, A); });
  Table.SetOnEditError(
      [this](TDataSet& D, EDatabaseError& E, TDataAction& A) { TableEditError(D, E, A); });
  if (Delete)
    Table.SetOnDeleteError(
        [this](TDataSet& D, EDatabaseError& E, TDataAction& A) { TableDeleteError(D, E, A); });
}

}  // namespace bv

namespace bv {

namespace {

// Copies the table's data, index and BLOB files (any letter case) into a folder of its own;
// the folder, or "" when the files cannot be reached.
std::string BackUpTableFiles(std::string Directory, const std::string& TableName) {
  // The database component keeps its folder with the engine's separators.
  std::replace(Directory.begin(), Directory.end(), '\\', '/');
  const QDir Source(QString::fromStdString(Directory));
  // The test for an empty text is needed besides exists(): Qt takes an empty path as the current
  // folder, which does exist, and the wrong folder would be searched.
  if (Directory.empty() || !Source.exists()) return "";
  QString Base = QString::fromStdString(TableName);
  // "Staff.dat" and "Staff" both give the base "Staff", which is what the file names are compared
  // with below.
  if (Base.endsWith(".dat", Qt::CaseInsensitive)) Base.chop(4);
  const QString Stamp = QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss-zzz");
  const QString Target = Source.filePath("Backups/" + Stamp + "-" + Base);
  if (!QDir().mkpath(Target)) return "";
  for (const QString& File : Source.entryList(QDir::Files)) {
    const QFileInfo Info(File);
    // The complete base name runs up to the last dot, so for the base "Race" the file "RACE.IDX"
    // matches while "Race.old.dat" does not.
    if (Info.completeBaseName().compare(Base, Qt::CaseInsensitive) != 0) continue;
    const QString Suffix = Info.suffix().toLower();
    if (Suffix != "dat" && Suffix != "idx" && Suffix != "blb") continue;
    // One failed copy makes the whole backup count as failed, so the caller does not go on with
    // part of the files saved. The folder begun so far stays on disk.
    if (!QFile::copy(Source.filePath(File), Target + "/" + File)) return "";
  }
  return Target.toStdString();
}

}  // namespace

// Locks the counter row by editing it, lets Take read and change it, then posts. Take runs with
// the row in edit and must leave it so, because the post follows here. The table ends closed on
// success and on failure, even if the caller had it open.
int32_t TDataModule1::WithCounterRow(TCairnTable& Table, std::string_view LockedText,
                                     const std::function<int32_t()>& Take) {
  OpenTableWithUpgrade(Table);
  // The tries below are the retry policy: the table's own edit-error question would ask the
  // user about every one of them and keep retrying while the answer is yes.
  TDataSetErrorEvent EditError = Table.OnEditError();
  Table.SetOnEditError(nullptr);
  // The guard hands the table's own handler back on each way out, exceptions included.
  TScopeExit RestoreEditError([&] { Table.SetOnEditError(std::move(EditError)); });
  try {
    std::mt19937 Random(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int Try = 0; Try < 100 && Table.State() != dsEdit; ++Try) {
      try {
        Table.Edit();
      } catch (const ECairnEngineError&) {
        // The pause between tries is 0 to 19 rounds of message handling; a draw of 47 gives 47 %
        // 20 = 7. The random length keeps two workstations after the same row from retrying in
        // step. Without the hook the tries follow each other at once.
        const int Rounds = int(Random() % 20);
        for (int I = 0; I < Rounds; ++I)
          if (FHooks.ProcessMessages) FHooks.ProcessMessages();
      }
    }
    if (Table.State() != dsEdit) throw Exception(std::string(LockedText));
    const int32_t Taken = Take();
    // The number is returned only after the post and the flush have gone through. If either
    // throws, the caller gets the exception and no number.
    Table.Post();
    Table.FlushBuffers();
    Table.Close();
    return Taken;
  } catch (...) {
    // Cancelling drops a changed but unposted counter, so the stored value stays as it was.
    if (Table.State() == dsEdit) Table.Cancel();
    Table.Close();
    throw;
  }
}

// The field holds the last number given out. A stored 41 becomes 42 and 42 is returned; a null
// counts as 0 and gives 1. A number the caller then does not use is not given back, so gaps can
// occur.
int32_t TDataModule1::GetUniqueID(TCairnTable& Table, std::string_view FieldName) {
  return WithCounterRow(Table, "Cannot get next unique number. (btGetUniqueNumber)", [&] {
    TField* Counter = Table.FieldByName(FieldName);
    if (Counter == nullptr) throw Exception("Field '" + std::string(FieldName) + "' not found");
    if (Counter->IsNull()) Counter->SetAsInteger(0);
    const int32_t Next = Counter->AsInteger() + 1;
    Counter->SetAsInteger(Next);
    return Next;
  });
}

// Opens a table and, where needed, first upgrades it or afterwards repairs it, each only after a
// backup. A table that is already active is left alone, without a version check.
void TDataModule1::OpenTableWithUpgrade(TCairnTable& Table) {
  if (Table.Active()) return;
  // A remote session yields an empty folder, which makes the backup fail. Upgrade and repair are
  // therefore refused there, while a plain open still works.
  const std::string Directory = CairnSession1.SessionType() == stRemote ? std::string()
                                : Table.Database() ? Table.Database()->Directory()
                                                   : CairnDatabase1.Directory();
  auto Backup = [&](const char* Doing) {
    // Throwing here is what stops the upgrade or repair: both callers run this before they touch
    // the table.
    if (BackUpTableFiles(Directory, Table.TableName()).empty())
      throw Exception(Table.Name() + ": the table's files could not be backed up, so it was not " +
                      Doing + ".");
  };
  std::string Version;
  try {
    Version = Table.VersionNum();
  } catch (const ECairnEngineError&) {
    // An unreadable header is the open's to report below.
  }
  // Only the first character is compared: "2.1" is upgraded, "3.0" is not. The empty test comes
  // first because an unreadable version leaves the text empty.
  if (!Version.empty() && Version[0] < '3') {
    Backup("upgraded");
    if (FHooks.ShowNotice) FHooks.ShowNotice("Upgrading " + Table.Name() + " table...");
    try {
      Table.UpgradeTable();
    } catch (...) {
      if (FHooks.HideNotice) FHooks.HideNotice();
      throw;
    }
    if (FHooks.HideNotice) FHooks.HideNotice();
  }
  try {
    Table.Open();
    return;
  } catch (const ECairnEngineError& E) {
    // A corruption code leaves this handler without a throw and control goes on to the repair
    // below. The other codes end the call with a message.
    if (!IsCorruptionCode(E.ErrorCode())) {
      if (E.ErrorCode() == 11013)
        throw Exception("Cannot open " + Table.Name() +
                        " table. Another user has the table open in exclusive mode.");
      throw Exception(Table.Name() + ": Unknown or unexpected database engine error # " +
                      std::to_string(E.ErrorCode()) + " (" + E.what() + ")");
    }
  } catch (const std::exception& E) {
    throw Exception("Unknown or unexpected error has occurred with the " + Table.Name() +
                    " table: " + E.what());
  }
  Backup("repaired");
  if (FHooks.ShowNotice) FHooks.ShowNotice("Repairing " + Table.Name() + " table...");
  try {
    Table.RepairTable(true);
    // There is one repair and one more open. If that open fails too, its exception reaches the
    // caller as the engine raised it, after the notice is hidden.
    Table.Open();
  } catch (...) {
    if (FHooks.HideNotice) FHooks.HideNotice();
    throw;
  }
  if (FHooks.HideNotice) FHooks.HideNotice();
}

}  // namespace bv

namespace bv {

namespace {

// Changes only the letters a to z, by the fixed distance of 32 ('a' 97 to 'A' 65). Other bytes,
// such as those of UTF-8 text, stay unchanged whatever the locale.
std::string UpperText(std::string Text) {
  for (char& C : Text)
    if (C >= 'a' && C <= 'z') C = char(C - 32);
  return Text;
}

}  // namespace

bool TDataModule1::OpenQuery(TCairnQuery& Query) {
  try {
    if (!Query.Prepared()) Query.Prepare();
    Query.Open();
    return true;
  } catch (const ECairnEngineError& E) {
    throw Exception("Query " + Query.Name() + ": Unknown or unexpected database engine error # " +
                    std::to_string(E.ErrorCode()) + " (" + E.what() + ")");
  } catch (const std::exception& E) {
    throw Exception("Unknown or unexpected error has occurred with the query: " + Query.Name() +
                    E.what());
  }
}

// Prepares without opening, so a caller can still set parameters before it runs the query. Like
// OpenQuery, it skips a query that is already prepared and reports failure by exception, not by
// false.
bool TDataModule1::PrepareQuery(TCairnQuery& Query) {
  try {
    if (!Query.Prepared()) Query.Prepare();
    return true;
  } catch (const ECairnEngineError& E) {
    throw Exception(Query.Name() + " Query: Unknown or unexpected database engine error # " +
                    std::to_string(E.ErrorCode()) + " (" + E.what() + ")");
  } catch (const std::exception& E) {
    throw Exception("Unknown or unexpected error has occurred with the " + Query.Name() +
                    "query: " + E.what());
  }
}

void TDataModule1::SetOneQuery(TCairnQuery& Query, std::string_view Action, TCairnComponent*) {
  ApplyAction(Query, Action);
}

// Looks up a statement's text by name. Query must have the parameter Query_Name and return the
// column Query_Lines. It is closed first so that the new parameter value takes effect at the open,
// and it is closed again on return.
std::string TDataModule1::GetSQLStatement(TCairnQuery& Query, std::string_view StatementName) {
  std::string Text;
  try {
    Query.Close();
    Query.ParamByName("Query_Name").SetAsString(StatementName);
    Query.Open();
    if (!Query.IsEmpty()) Text = Query.FieldByName("Query_Lines")->AsString();
    Query.Close();
  } catch (const ECairnEngineError& E) {
    Query.Close();
    // This code counts as "no such statement", the same result as an empty query, so callers
    // simply run nothing. Other engine errors are passed on as plain text without their code.
    if (E.ErrorCode() == 11010) return "";
    throw Exception(E.what());
  } catch (const std::exception& E) {
    Query.Close();
    throw Exception(E.what());
  }
  return Text;
}

// Runs the named statement only if the current user's staff row has FlagField set. It uses
// QueryExecuteOnPost for this and leaves its text empty on a normal return, so a caller that needs
// the old text must save it first.
void TDataModule1::RunStoredStatementForUser(std::string_view StatementName,
                                             std::string_view FlagField) {
  const std::string Statement = GetSQLStatement(*QueryGetSQLStatement, StatementName);
  QueryExecuteOnPost->SetSQLText("");
  if (Statement.empty()) return;
  OpenTable(*TableStaff, false);
  bool Wanted = false;
  // The scan stops at the first row whose User_ID equals the user name exactly, letter case
  // included. A user without a row counts as not wanting the statement. TableStaff stays open, on
  // the row where the scan ended.
  for (TableStaff->First(); !TableStaff->Eof(); TableStaff->Next())
    if (TableStaff->FieldByName("User_ID")->AsString() == cUserName) {
      Wanted = TableStaff->FieldByName(FlagField)->AsBoolean();
      break;
    }
  if (Wanted) {
    QueryExecuteOnPost->SetSQLText(Statement);
    QueryExecuteOnPost->ExecSQL();
    QueryExecuteOnPost->Close();
  }
  QueryExecuteOnPost->SetSQLText("");
}

void TDataModule1::Execute_OnOpen_Query() {
  if (FHooks.SetBusyCursor) FHooks.SetBusyCursor(true);
  try {
    // The text is read before the stored statement borrows the component and clears it.
    const std::string Kept = QueryExecuteOnPost->SQLText();
    if (QueryExecuteOnPost->Prepared()) QueryExecuteOnPost->UnPrepare();
    QueryExecuteOnPost->Close();
    RunStoredStatementForUser("EXECUTE_ON_OPEN", "EXECUTE_ONOPEN_QUERY");
    const std::string Upper = UpperText(Kept);
    // The kept text comes back only if it contains one of these words, in any letter case: "update
    // Race" does, a blank text does not. This avoids preparing a text that holds no statement; the
    // component then stays empty.
    for (const char* Word : {"SELECT", "UPDATE", "INSERT", "DELETE", "CREATE"})
      if (Upper.find(Word) != std::string::npos) {
        QueryExecuteOnPost->SetSQLText(Kept);
        QueryExecuteOnPost->Prepare();
        break;
      }
    if (FHooks.SetBusyCursor) FHooks.SetBusyCursor(false);
  } catch (const std::exception& E) {
    if (FHooks.SetBusyCursor) FHooks.SetBusyCursor(false);
    FPrompt.Show(pkError, E.what());
    LogException("Execute_OnOpen_Query", std::current_exception());
    // A failure on opening goes on to the caller after it is shown and logged.
    // Execute_OnClose_Query ends it there instead, so closing can continue.
    throw;
  }
}

void TDataModule1::Execute_OnClose_Query() {
  if (FHooks.SetBusyCursor) FHooks.SetBusyCursor(true);
  try {
    if (QueryExecuteOnPost->Prepared()) QueryExecuteOnPost->UnPrepare();
    QueryExecuteOnPost->Close();
    RunStoredStatementForUser("EXECUTE_ON_CLOSE", "EXECUTE_ONCLOSE_QUERY");
  } catch (const std::exception& E) {
    FPrompt.Show(pkError, E.what());
    LogException("Execute_OnClose_Query", std::current_exception());
  }
  if (FHooks.SetBusyCursor) FHooks.SetBusyCursor(false);
}

// Each column name must fit its select, because NextCodeID finds the result by that name. Table
// names are compared exactly, so "race" ends in the exception.
int32_t TDataModule1::NextCodeTableID(std::string_view TableName) {
  if (TableName == "Race")
    return NextCodeID(*QueryGetLastID, "select max( race_id ) from Race", "Max Of race_id");
  if (TableName == "Staff")
    return NextCodeID(*QueryGetLastID, "select max( Staff_id ) from Staff", "Max Of Staff_id");
  if (TableName == "EventCds")
    return NextCodeID(*QueryGetLastID, "select max( Event_id ) from EventCds", "Max Of Event_id");
  throw Exception("No identifier rule for the table " + std::string(TableName));
}

// Returns one more than the highest stored code: 17 gives 18. Nothing is reserved, unlike in
// GetUniqueID, so the number is taken only once a row with it is posted. If the row with the
// highest code is deleted, its number can come up again.
int32_t TDataModule1::NextCodeID(TCairnQuery& Query, std::string_view SQL,
                                 std::string_view Column) {
  Query.Close();
  Query.SetSQLText(SQL);
  Query.Open();
  // The guard closes the query even when reading the field throws, so the shared query is free for
  // the next caller.
  TScopeExit Closed([&Query] { Query.Close(); });
  TField* Last = Query.FieldByName(Column);
  // An empty table, or codes that never went above 0, start at 1.
  const int32_t Max = Last == nullptr || Last->IsNull() ? 0 : Last->AsInteger();
  return Max < 1 ? 1 : Max + 1;
}

void TDataModule1::TableStaffAfterInsert(TDataSet& DataSet) {
  DataSet.FieldByName("Staff_ID")->SetAsInteger(NextCodeTableID("Staff"));
}

// Rebuilds the table's field objects from its stored structure. Field pointers taken before the
// call must not be used afterwards, as the old fields are cleared.
void CreateStoredFields(TCairnTable& Table) {
  Table.Fields().Clear();
  // Marking the definitions as outdated makes the update read them from the table again instead of
  // keeping the earlier list.
  Table.FieldDefs().SetUpdated(false);
  Table.FieldDefs().Update();
  for (int32_t I = 0; I < Table.FieldDefs().Count(); ++I) {
    TFieldDef* Def = Table.FieldDefs()[I];
    if (Def->DataType() != ftUnknown && !Def->Attributes().Contains(faHiddenCol))
      Def->CreateField(&Table);
  }
}

// A missing field, a null and an empty text all give "", so callers cannot tell them apart. That
// suits tables whose structure may lack the field.
std::string FieldTextOrEmpty(const cairn::TDataSet& DataSet, std::string_view Name) {
  const cairn::TField* F = DataSet.FindField(Name);
  return F == nullptr || F->IsNull() ? std::string() : F->AsString();
}

}  // namespace bv
