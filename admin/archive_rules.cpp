/*
 * Moves rows of a date range between working tables and their archives, driven by a list of
 * entries that holds the names and labels in which they differ. Run takes each chosen entry along
 * one path: the archive must exist, the rows are counted against the limit, MoveData copies and
 * deletes them, CompactTable may follow, and a History row records the move. RangeCondition and
 * BindRange work as a pair, and the range must be bound again after each change of a query's text.
 * FStatus carries the current progress line from Status to the engine's progress callbacks.
 */
#include "admin/archive_rules.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/notice_progress.h"
#include "app/rules_support.h"
#include "app/transaction_scope.h"
#include "engine/access/dataset/field.h"
#include "engine/access/dataset/field_defs.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/storage/errors.h"
#include "engine/support/conversions.h"
#include "engine/support/engine_exception.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"
#include "schedules/statement.h"

namespace bv {

using namespace cairn;

// A row's position is the index callers pass to Run, so reordering the rows changes what an index
// means. Columns serves as both insert list and select list, so both tables of a pair need every
// column named there. The three closing flags are Compact, TimeStamped and KeepsRecordID: the
// first two entries are compacted, only History is stamped, only the requests keep their numbers.
const std::array<TArchiveEntry, ArchiveEntryCount>& ArchiveEntries() {
  static const std::array<TArchiveEntry, ArchiveEntryCount> Entries = {{
      {"Deliveries", "Deliveries", "Archived_Deliveries", "Deliv_Dt",
       "\"Deliv_ID\", \"Person_ID\", \"Client_ID\", \"Deliv_Dt\", \"ZIP\", \"Route_ID\", "
       "\"Svcs_Used\", \"Cuisine_ID\", \"Diet_Restr\", \"Number_Meals\", \"Funding_Desc\", "
       "\"Delivery_Type\", \"Delivery_Status\"",
       "delivery records", "delivery", "Deliveries archived (", "Deliveries restored (", true,
       false, false},
      {"Delivered Items", "Delivered_Items", "Archived_MealCrdt", "Deliv_Dt",
       "\"Deliv_ID\", \"Person_ID\", \"Congregate\", \"Service_ID\", \"Deliv_Dt\", "
       "\"Quantity\", \"Item_ID\"",
       "delivered items", "delivered item", "Deliv. Items archived (", "Deliv. Items restored (",
       true, false, false},
      {"Delivery Suspensions", "Suspends", "Archived_Suspends", "Stop_Dt",
       "\"Person_ID\", \"Client_ID\", \"Stop_Dt\", \"Resume_Dt\", \"Tran_Type\"", "suspensions",
       "suspension", "Suspensions archived (", "Suspensions restored (", false, false, false},
      {"Scheduled/Episodic Delivery Requests", "EpisodicDeliveries", "Archived_EpisodicDeliveries",
       "Deliv_Date",
       "\"Person_ID\", \"Client_ID\", \"List_ID\", \"Deliv_Date\", \"Svcs_Used\", "
       "\"Delivery_Type\", \"Schedule_Type\", \"Route\", \"Fulfilled\"",
       "episodic deliveries", "scheduled delivery request", "Episodic del. archived (",
       "Episodic deliv. restored (", false, false, true},
      {"Case Management/Nutritional Counseling", "Events", "Archived_Events", "Event_Date",
       "\"Person_ID\", \"Client_ID\", \"Event_Date\", \"Event_ID\", \"Loc_Code\", "
       "\"Contact_Type\", \"Contact_Method\", \"Counselor_ID\", \"Num_Sessions\", "
       "\"Time_Spent\", \"Num_Consumers\", \"Num_Professionals\", \"Referred_From\", "
       "\"Referred_To\", \"Note_ID\", \"Staff_Member\", \"Funding_Source\", \"Funding_Desc\"",
       "counseling events", "counseling event", "Counseling events archived (",
       "Counseling events restored (", false, false, false},
      {"Log-In Activity", "History", "Archived_History", "Tran_Date",
       "\"Person_ID\", \"Client_ID\", \"Tran_Date\", \"Event_Date\", \"Event\", \"User\"",
       "history entries", "log-in", "Log-In entries archived (", "Log-In entries restored (", false,
       true, false},
  }};
  return Entries;
}

std::string MissingArchiveText(const TArchiveEntry& Entry) {
  return std::string("The ") + Entry.ArchiveTable + ".dat file was not found in the \n" +
         "Brondevalle data directory. Archiving can't be executed.";
}

std::string TooManyRowsText(const TArchiveEntry& Entry, TArchiveAction Action) {
  return std::string("You are attempting to ") + (Action == aaArchive ? "archive" : "restore") +
         " more than 300,000 " + Entry.LimitNoun + ".\n" +
         "Try the procedure again with a shorter time period.";
}

// The dates come as ready text because either can be NothingArchivedText. An empty archive of
// deliveries gives "Earliest delivery archived: Nothing archived," and a second line for the
// latest.
std::string StatisticsText(const TArchiveEntry& Entry, const std::string& Earliest,
                           const std::string& Latest) {
  return std::string("Earliest ") + Entry.StatsNoun + " archived: " + Earliest + ",\n" + "Latest " +
         Entry.StatsNoun + " archived: " + Latest;
}

// The label ends in an open bracket that is closed after the count: 120 deliveries give
// "Deliveries archived (120): ", then the two days joined by a hyphen.
std::string ArchiveHistoryEvent(const TArchiveEntry& Entry, TArchiveAction Action, int64_t Count,
                                TDateTime Start, TDateTime End) {
  return std::string(Action == aaArchive ? Entry.ArchivedLabel : Entry.RestoredLabel) +
         std::to_string(Count) + "): " + DateToStr(Start) + "-" + DateToStr(End);
}

namespace {

// Only the sign-in and sign-out rows of History move; counting, copying and deleting share the
// one condition, so that what is counted is what is copied and what is copied is what goes.
constexpr std::string_view SignInCondition =
    " and (\"Event\" like '%logged into%' or \"Event\" like '%logged out of%')";

// The range of the entry's date column, both days whole; History's stamps run to the end of the
// last day.
std::string RangeCondition(const TArchiveEntry& Entry) {
  const std::string Column = std::string("\"") + Entry.DateColumn + "\"";
  // A stamp of 31 March 14:30 is greater than the plain date 31 March, so "<=" would lose most of
  // the last day. The stamped form therefore excludes its end, and BindRange supplies the
  // following midnight.
  std::string Where = " where " + Column + " >= :StartDate and " + Column +
                      (Entry.TimeStamped ? " < :EndDate" : " <= :EndDate");
  if (Entry.TimeStamped) Where += SignInCondition;
  return Where;
}

// The range's two parameters: dates, or for stamps the first moments of the first day and of the
// day after the last.
void BindRange(TCairnQuery& Query, const TArchiveEntry& Entry, TDateTime Start, TDateTime End) {
  // Must agree with RangeCondition: an excluded end gets End + 1, an included one End itself. For
  // 1 to 31 March the stamped range stops just before 1 April 00:00. Both dates must be whole
  // days, which Run ensures with DateOf.
  if (Entry.TimeStamped)
    BindValues(Query, {{"StartDate", TStampValue{Start}}, {"EndDate", TStampValue{End + 1}}});
  else
    BindValues(Query, {{"StartDate", TDateValue{Start}}, {"EndDate", TDateValue{End}}});
}

// MoveData deletes from the table named here, so this must stay the exact opposite of TargetTable.
const char* SourceTable(const TArchiveEntry& Entry, TArchiveAction Action) {
  return Action == aaArchive ? Entry.WorkingTable : Entry.ArchiveTable;
}
const char* TargetTable(const TArchiveEntry& Entry, TArchiveAction Action) {
  return Action == aaArchive ? Entry.ArchiveTable : Entry.WorkingTable;
}

// The query uses the module's own session and database, as the transaction in MoveData does. The
// caller owns it and sets its text.
std::unique_ptr<TCairnQuery> NewArchiveQuery(TDataModule1& Module) {
  auto Query = std::make_unique<TCairnQuery>();
  Query->SetName("QueryArchive");
  Query->SetSessionName(Module.CairnSession1.SessionName());
  Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  return Query;
}

// The table comes back closed; callers open it, read its definitions or optimise it as they need.
std::unique_ptr<TCairnTable> NewTable(TDataModule1& Module, std::string_view Name) {
  auto Table = std::make_unique<TCairnTable>();
  Table->SetSessionName(Module.CairnSession1.SessionName());
  Table->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  Table->SetTableName(Name);
  return Table;
}

// Whether an archive of requests keeps their numbers (an archive made before it did not).
bool HasField(TDataModule1& Module, std::string_view Table, std::string_view Field) {
  std::unique_ptr<TCairnTable> Probe = NewTable(Module, Table);
  Probe->FieldDefs().Update();
  for (int32_t I = 0; I < Probe->FieldDefs().Count(); ++I)
    if (CompareTextNoCase(Probe->FieldDefs()[I]->Name(), Field) == 0) return true;
  return false;
}

// The minimum and maximum of an empty archive are null; the empty optional keeps that apart from a
// real date.
std::optional<TDateTime> FieldDate(const TField* Field) {
  if (!Field || Field->IsNull()) return std::nullopt;
  return Field->AsDateTime();
}

// The guard closes the query even when ExecSQL throws, so MoveData can give the same object its
// next statement.
void RunStatement(TCairnQuery& Query) {
  TScopeExit Close([&Query] { Query.Close(); });
  Query.ExecSQL();
}

}  // namespace

TArchiveRun::TArchiveRun(TDataModule1& Module, int64_t RowLimit)
    : FModule(Module), FRowLimit(RowLimit) {}

// The text is remembered because the engine's callbacks know only a percentage and repeat the line
// with it. They pass FStatus itself as Line, and assigning a string to itself leaves it unchanged.
void TArchiveRun::Status(const std::string& Line, int Percent) {
  FStatus = Line;
  if (FModule.Hooks().StepProgress) FModule.Hooks().StepProgress(Percent, 100, Line);
}

bool TArchiveRun::ArchiveFileExists(const TArchiveEntry& Entry) const {
  return TableExists(FModule, Entry.ArchiveTable);
}

// Runs before MoveData and outside its transaction, so the figure in the History row is the number
// found beforehand, not a tally of rows moved.
int64_t TArchiveRun::CountRows(const TArchiveEntry& Entry, TArchiveAction Action, TDateTime Start,
                               TDateTime End) {
  std::unique_ptr<TCairnQuery> Query = NewArchiveQuery(FModule);
  Query->SetSQLText(std::string("select count(*) as Found from \"") + SourceTable(Entry, Action) +
                    "\"" + RangeCondition(Entry));
  BindRange(*Query, Entry, Start, End);
  TScopeExit Close([&Query] { Query->Close(); });
  Query->Open();
  return Query->Fields()[0]->IsNull() ? 0 : Query->Fields()[0]->AsLargeInt();
}

bool TArchiveRun::MoveData(const TArchiveEntry& Entry, TArchiveAction Action, TDateTime Start,
                           TDateTime End) {
  const std::string Source = SourceTable(Entry, Action);
  const std::string Target = TargetTable(Entry, Action);
  const std::string Where = RangeCondition(Entry);
  // Scope lives inside the try block, so after an exception it is destroyed, and the uncommitted
  // work undone, before the handler shows its prompt. No transaction is held while the user reads
  // the message.
  try {
    TTransactionScope Scope(FModule);
    const std::string Verb = Action == aaArchive ? "Archiving " : "Restoring ";
    std::unique_ptr<TCairnQuery> Query = NewArchiveQuery(FModule);
    Query->SetOnQueryProgress(
        [this](TDataSet&, uint16_t Percent, bool&) { Status(FStatus, Percent); });
    Status(Verb + Entry.Caption, 0);
    // The entry must be one that keeps numbers and this archive must have the column. If either
    // fails, both directions use the plain insert with Entry.Columns alone.
    const bool KeepsNumbers =
        Entry.KeepsRecordID && HasField(FModule, Entry.ArchiveTable, "Original_Record_ID");
    if (KeepsNumbers && Action == aaRestore) {
      // Each request returns under a new number; its items, which kept the old one, follow it.
      std::unique_ptr<TCairnTable> Requests = NewTable(FModule, Entry.WorkingTable);
      // Requests are appended one by one because each new number is needed at once to repoint that
      // request's items; a single insert from a select would not pair old numbers with new ones.
      Requests->Open();
      TScopeExit CloseRequests([&Requests] { Requests->Close(); });
      TPreparedStatement Live(FModule,
                              "select count(*) from EpisodicDeliveries where Record_ID = :Old");
      TPreparedStatement Repoint(FModule,
                                 "update Default_Items set DELIV_ID = :New where DELIV_ID = :Old "
                                 "and PERSON_ID = :Person_ID");
      // The two numbers come first so that the copying loop can skip them by position.
      Query->SetSQLText("select \"Record_ID\", \"Original_Record_ID\", " +
                        std::string(Entry.Columns) + " from \"" + Source + "\"" + Where +
                        " order by \"Record_ID\"");
      BindRange(*Query, Entry, Start, End);
      TScopeExit CloseQuery([&Query] { Query->Close(); });
      Query->Open();
      for (Query->First(); !Query->Eof(); Query->Next()) {
        const TField* Old = Query->FieldByName("Original_Record_ID");
        const TField* Person = Query->FieldByName("Person_ID");
        // A request holding the old number now (a table made anew) keeps its own items.
        bool ItemsFollow = !Old->IsNull() && !Person->IsNull();
        // If request 57 was archived and the working table now holds another 57, the count is 1
        // and the items stay with that one; at 0 they follow the returning request. The check
        // precedes Post so that the new row can't be counted itself.
        if (ItemsFollow)
          Live.ForEach({{"Old", Old->AsInteger()}}, [&ItemsFollow](TDataSet& Row) {
            ItemsFollow = Row.Fields()[0]->AsInteger() == 0;
          });
        Requests->Append();
        // Starting at 2 passes over Record_ID and Original_Record_ID, so the archive's numbers are
        // not carried back. The other fields are matched by name, not by position.
        for (int32_t I = 2; I < Query->Fields().Count(); ++I) {
          TField* From = Query->Fields()[I];
          Requests->FieldByName(From->FieldName())->Assign(*From);
        }
        Requests->Post();
        // Record_ID is read only after Post, when the row has its new number. The person is
        // matched too, so another person's items under the same old number stay as they are.
        if (ItemsFollow)
          Repoint.Exec({{"New", Requests->FieldByName("Record_ID")->AsInteger()},
                        {"Old", Old->AsInteger()},
                        {"Person_ID", Person->AsInteger()}});
      }
    } else {
      const std::string Columns = Entry.Columns;
      // A restore with kept numbers took the other branch, so KeepsNumbers here means archiving,
      // and Record_ID lands in Original_Record_ID. The two lists pair by position, so the number
      // leads both.
      const std::string Into = KeepsNumbers ? "\"Original_Record_ID\", " + Columns : Columns;
      const std::string From = KeepsNumbers ? "\"Record_ID\", " + Columns : Columns;
      Query->SetSQLText("insert into \"" + Target + "\" (" + Into + ") select " + From +
                        " from \"" + Source + "\"" + Where);
      BindRange(*Query, Entry, Start, End);
      RunStatement(*Query);
    }
    // Rows are deleted only after their copies are in, and within the same transaction, so a
    // failed delete takes the copies back as well.
    Status("Removing", 0);
    Query->SetSQLText("delete from \"" + Source + "\"" + Where);
    BindRange(*Query, Entry, Start, End);
    RunStatement(*Query);
    Scope.Commit();
    return true;
  } catch (const std::exception& E) {
    // Nothing is thrown onward: false makes Run leave out compacting and the History row and go on
    // to the next entry.
    LogError("MoveData", E.what());
    FModule.Prompt().Show(
        pkWarning, "Unable to complete the Archive " + Source + " operation.\n\r" + E.what());
    return false;
  }
}

// Run calls this after the move is committed, so a failure here leaves the outcome at aoMoved. The
// guard is declared outside the try block, so datasets reopen only after Table is destroyed and
// any message of the handlers has been shown.
void TArchiveRun::CompactTable(const TArchiveEntry& Entry) {
  Status(std::string("Compacting ") + Entry.Caption, 0);
  std::vector<TDataSet*> Closed;
  // The main window's datasets come back as they were, whatever the optimisation did.
  TScopeExit Reopen([this, &Closed] {
    // Each dataset has its own try, so one that fails to open does not keep the rest closed.
    for (TDataSet* DataSet : Closed) try {
        DataSet->Open();
      } catch (const std::exception& E) {
        LogError("CompactTable", E.what());
        FModule.Prompt().Show(pkError, std::string("A table could not be opened again after "
                                                   "compacting:\n\r") +
                                           E.what());
      }
  });
  try {
    // Optimising needs the file to itself, which the module's own open datasets would prevent.
    FModule.CloseAllDataSets(Closed);
    std::unique_ptr<TCairnTable> Table = NewTable(FModule, Entry.WorkingTable);
    Table->SetOnOptimizeProgress([this](TDataSet&, uint16_t Percent) { Status(FStatus, Percent); });
    Table->OptimizeTable({}, true);
  } catch (const ECairnEngineError& E) {
    // These two codes lead to the message that the file is in use. Other engine errors are only
    // logged, while the remaining exceptions are shown by the last handler.
    if (E.ErrorCode() == CAIRN_NEEDEXCLACCESS || E.ErrorCode() == CAIRN_OSEACCES)
      FModule.Prompt().Show(pkWarning, std::string("The ") + Entry.WorkingTable +
                                           " file is in use, so compacting will be skipped.");
    else
      LogError("CompactTable", E.what());
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkWarning,
                          std::string("Error encountered while compacting table:\n\r") + E.what());
  }
}

void TArchiveRun::ShowStatistics(const TArchiveEntry& Entry) {
  const std::string Column = Entry.TimeStamped ? "Event_Date" : Entry.DateColumn;
  std::unique_ptr<TCairnQuery> Query = NewArchiveQuery(FModule);
  Query->SetSQLText("select min(\"" + Column + "\") as Earliest, max(\"" + Column +
                    "\") as Latest from \"" + Entry.ArchiveTable + "\"");
  std::optional<TDateTime> Earliest, Latest;
  {
    // The inner block closes the query before the prompt, so the archive is not kept open while
    // the message waits.
    TScopeExit Close([&Query] { Query->Close(); });
    Query->Open();
    Earliest = FieldDate(Query->Fields()[0]);
    Latest = FieldDate(Query->Fields()[1]);
  }
  FModule.Prompt().Show(pkInformation,
                        StatisticsText(Entry, Earliest ? DateToStr(*Earliest) : NothingArchivedText,
                                       Latest ? DateToStr(*Latest) : NothingArchivedText));
}

std::vector<TArchiveEntryResult> TArchiveRun::Run(TArchiveAction Action, TDateTime Start,
                                                  TDateTime End, std::vector<int> Entries) {
  Start = DateOf(Start);
  End = DateOf(End);
  // Sorting gives the list's order and removing duplicates keeps an entry from running twice: 3,
  // 0, 3 becomes 0, 3.
  std::sort(Entries.begin(), Entries.end());
  Entries.erase(std::unique(Entries.begin(), Entries.end()), Entries.end());
  std::vector<TArchiveEntryResult> Results;
  try {
    for (int Index : Entries) {
      // An index outside the list leaves no result, so results are to be matched by their Entry
      // and not by position.
      if (Index < 0 || Index >= ArchiveEntryCount) continue;
      const TArchiveEntry& Entry = ArchiveEntries()[static_cast<size_t>(Index)];
      TArchiveEntryResult& Result = Results.emplace_back(TArchiveEntryResult{Index});
      if (FModule.Hooks().ProcessMessages) FModule.Hooks().ProcessMessages();
      if (!ArchiveFileExists(Entry)) {
        Result.Outcome = aoMissingTable;
        FModule.Prompt().Show(pkError, MissingArchiveText(Entry));
        continue;
      }
      if (Action == aaShowStats) {
        ShowStatistics(Entry);
        Result.Outcome = aoShownStats;
        continue;
      }
      Result.Count = CountRows(Entry, Action, Start, End);
      if (Result.Count == 0) {
        Result.Outcome = aoNoRows;
        FModule.Prompt().Show(pkInformation, NoEntriesText);
        continue;
      }
      // At a limit of 300000 a count of 299999 is moved and 300000 is refused. Nothing has changed
      // yet, and the next entries are still handled.
      if (Result.Count >= FRowLimit) {
        Result.Outcome = aoTooMany;
        FModule.Prompt().Show(pkWarning, TooManyRowsText(Entry, Action));
        continue;
      }
      bool Moved = false;
      {
        // The inner block ends the progress display before the History row is written, even when
        // something throws. Compacting stays inside it to report in the same display.
        if (FModule.Hooks().BeginProgress) FModule.Hooks().BeginProgress(Entry.Caption, 100, false);
        TScopeExit Hide([this] {
          if (FModule.Hooks().EndProgress) FModule.Hooks().EndProgress();
        });
        Moved = MoveData(Entry, Action, Start, End);
        if (Moved && Action == aaArchive && Entry.Compact) CompactTable(Entry);
      }
      // Set before the History row is added, so an error there still leaves the entry reported as
      // moved, which it is.
      Result.Outcome = Moved ? aoMoved : aoMoveFailed;
      if (Moved)
        AddHistoryRow(FModule,
                      THistoryRow{std::nullopt, std::nullopt,
                                  ArchiveHistoryEvent(Entry, Action, Result.Count, Start, End),
                                  std::nullopt, std::nullopt});
    }
  } catch (const std::exception& E) {
    // Outside a move nothing is half done; the run ends and says why.
    LogError("ArchiveRun", E.what());
    FModule.Prompt().Show(
        pkError, std::string("The archive actions were stopped by an error:\n\r") + E.what());
    return Results;
  }
  // The closing text appears whenever the loop reaches its end, even if entries were refused or
  // failed; statistics have none.
  if (Action == aaArchive) FModule.Prompt().Show(pkInformation, CompletedArchiveText);
  if (Action == aaRestore) FModule.Prompt().Show(pkInformation, CompletedRestoreText);
  return Results;
}

}  // namespace bv
