/*
 * Records, excuses, clears and comps the deliveries of one client, and tallies missed and excused
 * deliveries for all clients. Each of the client's changes pairs a Delivery_Status update with a
 * History write inside InOneTransaction, so that status and history move together. The excuse and
 * clear lists are read from History by text pattern, and a checked entry is found again by its
 * date with the same query before its row is touched. RecordMissed does no checking of its own, so
 * MayRecordMissed has to be asked first.
 */
#include "deliveries/delivery_outcome_rules.h"

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/transaction_scope.h"
#include "deliveries/delivery_support.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// Rows already excused are left out, so " (Excused)" is not appended to the same row twice.
constexpr std::string_view ExcuseListSQL =
    "Select Person_ID, Event, Event_Date from History where Person_ID = :Person_ID and (event "
    "like '%Missed Deliv%') and not (event like '%Excused%') and not (event like '%Deleted%')";
// Excused rows stay in this list because they can be cleared too. The "deleted." row that Clear
// writes must not come back as an entry, hence the last condition.
constexpr std::string_view ClearListSQL =
    "Select Person_ID, Event, Event_Date from History where Person_ID = :Person_ID and event "
    "like '%Missed Deliv%' and not event like '%Delete%'";

}  // namespace

// The list queries search for "Missed Deliv" and "Excused", so both wordings have to survive any
// change here.
std::string MissedHistoryText(cairn::TDateTime Date, bool Excused) {
  return ShortDateText(Date) + (Excused ? ", Missed Delivery (Excused)" : ", Missed Delivery");
}

std::string CompHistoryText(cairn::TDateTime Date, std::string_view Reason) {
  if (Reason.empty()) return ShortDateText(Date) + "deliv. comped";
  return ShortDateText(Date) + " comped-" + std::string(Reason);
}

// "Monday; D (Excused)" gives " D ", with both blanks kept. A text without ";" is read from its
// start.
std::string EntryDateText(std::string_view Entry) {
  const size_t Semi = Entry.find(';');
  std::string_view Text = Semi == std::string_view::npos ? Entry : Entry.substr(Semi + 1);
  const size_t Paren = Text.find('(');
  if (Paren != std::string_view::npos) Text = Text.substr(0, Paren);
  return std::string(Text);
}

TDeliveryOutcomes::TDeliveryOutcomes(TDataModule1& Module, int32_t PersonID, std::string ClientID)
    : FModule(Module), FPersonID(PersonID), FClientID(std::move(ClientID)) {}

// Only the first row found decides when the date has several deliveries. No row at all asks
// whether to record anyway, "C" asks whether to change it, "M" and "E" refuse with a message, and
// every other status passes without a question.
bool TDeliveryOutcomes::MayRecordMissed(cairn::TDateTime Date) {
  std::optional<std::string> Status;
  TStatement(FModule).ForEach(
      "Select Deliv_Dt, Delivery_Status from Deliveries where Deliv_Dt = :Deliv_Dt and "
      "Person_ID = :Person_ID",
      {{"Deliv_Dt", TDateValue{cairn::DateOf(Date)}}, {"Person_ID", FPersonID}},
      [&](cairn::TDataSet& Row) {
        if (!Status) Status = Row.Fields()[1]->AsString();
      });
  if (!Status)
    return FModule.Prompt().Ask(pkWarning, NoDeliveryMissedText, pbYesNo) == paYes;
  if (*Status == "C")
    return FModule.Prompt().Ask(pkConfirmation, CompedToMissedText, pbYesNo) == paYes;
  if (*Status == "M" || *Status == "E") {
    FModule.Prompt().Show(pkInformation, AlreadyMissedText);
    return false;
  }
  return true;
}

// Works on the whole day: every delivery the client has on the date gets the status, and a day
// without deliveries changes nothing and raises nothing here.
void TDeliveryOutcomes::SetDayStatus(cairn::TDateTime Date, std::string_view Status) {
  TStatement(FModule).Exec(
      "Update Deliveries set Delivery_Status= :Delivery_Status where Person_ID = :Person_ID and "
      "Deliv_Dt = :Deliv_Dt",
      {{"Delivery_Status", std::string(Status)},
       {"Person_ID", FPersonID},
       {"Deliv_Dt", TDateValue{cairn::DateOf(Date)}}});
}

void TDeliveryOutcomes::RecordMissed(cairn::TDateTime Date, bool Excused,
                                     std::string_view RecordedBy) {
  // The time is cut off so that the history text, its date and the status update all use the same
  // whole day.
  Date = cairn::DateOf(Date);
  try {
    InOneTransaction(FModule, [&] {
      SetDayStatus(Date, Excused ? "E" : "M");
      AddHistoryRow(FModule, THistoryRow{FPersonID, FClientID, MissedHistoryText(Date, Excused),
                                         Date, std::string(RecordedBy)});
    });
  } catch (const cairn::EAbort&) {
    // An abort goes on to the caller without a message, while other errors end here as a shown
    // text. Clear and Comp follow the same pattern.
    throw;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

std::vector<TMissedEntry> TDeliveryOutcomes::Entries(std::string_view SQL, bool MarkExcused) {
  std::vector<TMissedEntry> List;
  TStatement(FModule).ForEach(SQL, {{"Person_ID", FPersonID}}, [&](cairn::TDataSet& Row) {
    const std::optional<cairn::TDateTime> Date = DateOf(Row.Fields()[2]);
    // A row without a date could not be found again by LocateMissed, so it is not offered.
    if (!Date) return;
    TMissedEntry E;
    E.EventDate = *Date;
    E.Text = cairn::FormatDateTime("dddd", *Date) + "; " + ShortDateText(*Date);
    // The mark is for display only. EntryDateText cuts it off again at the "(".
    if (MarkExcused && Row.Fields()[1]->AsString().find("Excuse") != std::string::npos)
      E.Text += " (Excused)";
    List.push_back(std::move(E));
  });
  return List;
}

std::vector<TMissedEntry> TDeliveryOutcomes::ExcuseEntries() {
  return Entries(ExcuseListSQL, false);
}

std::vector<TMissedEntry> TDeliveryOutcomes::ClearEntries() { return Entries(ClearListSQL, true); }

// Date must already be a whole day, because it is compared with the date part of Event_Date; both
// callers cut it first. The query has to be the one the entry's list came from, or a row that was
// never listed could be picked.
std::optional<std::string> TDeliveryOutcomes::LocateMissed(std::string_view SQL,
                                                           cairn::TDateTime Date) {
  std::optional<std::string> Event;
  TStatement(FModule).ForEach(SQL, {{"Person_ID", FPersonID}}, [&](cairn::TDataSet& Row) {
    if (!Event && DateOf(Row.Fields()[2]) == Date) Event = Row.Fields()[1]->AsString();
  });
  return Event;
}

// Each entry has its own transaction, so entries already excused stay so when a later one fails.
// Errors are not caught here and reach the caller.
void TDeliveryOutcomes::Excuse(const std::vector<TMissedEntry>& Checked) {
  for (const TMissedEntry& Entry : Checked) {
    const cairn::TDateTime Date = cairn::DateOf(Entry.EventDate);
    // Two unexcused rows of one date can both be checked: once the first is marked, the query no
    // longer returns it and the second entry finds the other row.
    const std::optional<std::string> Event = LocateMissed(ExcuseListSQL, Date);
    if (!Event) {
      FModule.Prompt().Show(pkError, LocateMissedErrorText);
      continue;
    }
    InOneTransaction(FModule, [&] {
      TStatement S(FModule);
      // History has no key: the row is the client's of that date with that text.
      S.Exec("Update History set Event = :New_Event, Event_Date = :Event_Date, Tran_Date = "
             ":Tran_Date where Person_ID = :Person_ID and Event_Date = :Event_Date and Event = "
             ":Event",
             {{"New_Event", *Event + " (Excused)"},
              {"Event_Date", TDateValue{Date}},
              {"Tran_Date", TStampValue{cairn::Now()}},
              {"Person_ID", FPersonID},
              {"Event", *Event}});
      // The status belongs to the day, so all of the client's deliveries of that date become
      // excused along with the one row.
      SetDayStatus(Date, "E");
    });
  }
}

bool TDeliveryOutcomes::Clear(const std::vector<TMissedEntry>& Checked) {
  try {
    InOneTransaction(FModule, [&] {
      for (const TMissedEntry& Entry : Checked) {
        const cairn::TDateTime Date = cairn::DateOf(Entry.EventDate);
        const std::optional<std::string> Event = LocateMissed(ClearListSQL, Date);
        if (!Event) {
          FModule.Prompt().Show(pkError, LocateMissedErrorText);
          // An entry that cannot be located is passed over without undoing the others; only an
          // exception rolls back the whole set.
          continue;
        }
        // Identical rows of the same client, date and text are deleted together.
        TStatement(FModule).Exec(
            "Delete from History where Person_ID = :Person_ID and Event_Date = :Event_Date and "
            "Event = :Event",
            {{"Person_ID", FPersonID}, {"Event_Date", TDateValue{Date}}, {"Event", *Event}});
        AddHistoryRow(FModule, FPersonID, FClientID,
                      "Missed delivery (" + EntryDateText(Entry.Text) + ") deleted.", Date);
        // An empty status takes the day back to neither missed, excused nor comped.
        SetDayStatus(Date, "");
      }
    });
    return true;
  } catch (const cairn::EAbort&) {
    throw;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return false;
  }
}

// Status is taken as the caller passes it and is not read again. Unlike the missed status, which
// covers a whole day, this changes the single delivery with DelivID.
bool TDeliveryOutcomes::Comp(int64_t DelivID, cairn::TDateTime DelivDt, std::string_view Status,
                             std::string_view Reason, std::string_view RecordedBy) {
  if (Status == "C") {
    FModule.Prompt().Show(pkInformation, AlreadyCompedDotText);
    return false;
  }
  // The question comes before the transaction opens, so a refusal leaves nothing to undo.
  if ((Status == "M" || Status == "E") &&
      FModule.Prompt().Ask(pkConfirmation, MissedToCompedText, pbYesNo) != paYes)
    return false;
  DelivDt = cairn::DateOf(DelivDt);
  try {
    InOneTransaction(FModule, [&] {
      TStatement(FModule).Exec(
          "Update Deliveries set Delivery_Status = 'C' where Deliv_ID = :Deliv_ID",
          {{"Deliv_ID", DelivID}});
      AddHistoryRow(FModule, THistoryRow{FPersonID, FClientID, CompHistoryText(DelivDt, Reason),
                                         DelivDt, std::string(RecordedBy)});
    });
  } catch (const cairn::EAbort&) {
    throw;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return false;
  }
  return true;
}

void SummarizeMissedDeliveries(
    TDataModule1& Module, cairn::TDateTime Since,
    const std::function<void(std::string_view Step, int Percent)>& Progress) {
  TStatement S(Module);
  // Both columns are emptied first, since the grouped counts below return no row for a client
  // without matches and an old count would otherwise remain.
  S.Exec("update clients set missed_deliveries = null, excused_deliveries = null where (true)");
  struct TPass {
    const char* Step;
    const char* Status;
    const char* Update;
  };
  const TPass Passes[] = {
      {"Summarizing Missed Deliveries...", "M",
       "Update Clients set Missed_Deliveries = :Count where Person_ID = :Person_ID"},
      {"Summarizing Excused Deliveries...", "E",
       "Update Clients set Excused_Deliveries = :Count where Person_ID = :Person_ID"},
  };
  for (const TPass& Pass : Passes) {
    // The counts are collected before any update, so the query is finished when S is used again
    // for the updates.
    std::vector<std::pair<int32_t, int32_t>> Counts;
    S.ForEach("select Person_ID, Count( Deliv_ID ) as Missed_Count from Deliveries where "
              "Deliv_Dt >= :dDate and Delivery_Status = :Status group by Person_ID",
              {{"dDate", TDateValue{cairn::DateOf(Since)}}, {"Status", std::string(Pass.Status)}},
              [&](cairn::TDataSet& Row) {
                Counts.emplace_back(IntegerOf(Row.Fields()[0]), IntegerOf(Row.Fields()[1]));
              });
    if (Progress) Progress(Pass.Step, 0);
    for (size_t I = 0; I < Counts.size(); ++I) {
      S.Exec(Pass.Update, {{"Count", Counts[I].second}, {"Person_ID", Counts[I].first}});
      // Three clients report 33, 66 and 100. With no clients the loop is skipped, so the division
      // never sees a zero size.
      if (Progress) Progress(Pass.Step, int((I + 1) * 100 / Counts.size()));
    }
  }
  if (Progress) Progress("Finished summarizing!", 100);
}

}  // namespace bv
