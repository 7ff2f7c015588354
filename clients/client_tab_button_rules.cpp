/*
 * Works on the current client through datasets held by the data module, while dialogs, printing
 * and mailing come in as callbacks. The consultation commands share one query on the client's
 * events, opened on demand, and a new event gets its funding from a chain of lookups before the
 * dialog appears. Saving that event can also date the client's row, which relies on the
 * configuration table the funding lookup has opened. The ZIP functions copy from wherever the
 * shared ZIP list stands, so it must be positioned first. Errors in the consultation, missed-meal
 * and e-mail commands end as a message.
 */
#include "clients/client_tab_button_rules.h"

#include <charconv>

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "app/transaction_scope.h"
#include "clients/activation_rules.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

std::string TrimRight(std::string_view Text) {
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  return std::string(Text);
}

}  // namespace

std::string DifferentCountyQuestion(std::string_view ClientCounty, std::string_view ZipCounty) {
  std::string Text(DifferentCountyText);
  // Each pass fills the first "%s" still left, so the order of the two counties decides which is
  // "from" and which is "to": Kings and Queens give "from Kings to Queens". The text must keep
  // both placeholders, because replace throws when find comes back with npos.
  for (std::string_view County : {ClientCounty, ZipCounty}) {
    const size_t At = Text.find("%s");
    Text.replace(At, 2, County);
  }
  return Text;
}

std::optional<double> CorrectedDefaultStop(std::string_view Text) {
  double Value = 0;
  const char* End = Text.data() + Text.size();
  auto [Next, Error] = std::from_chars(Text.data(), End, Value);
  // The whole text has to be read as a number: "3.5" stands, while "12a", " 5" and an empty text
  // become 0. The comparison with End is what catches trailing characters, since from_chars itself
  // stops at them without an error.
  if (Text.empty() || Error != std::errc() || Next != End || Value < 0) return 0.0;
  return std::nullopt;
}

std::string ZipKey(std::string_view ZIP) {
  // Cutting comes before trimming, so "12345-6789" gives "12345" and "123  " gives "123". A ZIP
  // shorter than five characters is taken whole.
  return TrimRight(ZIP.substr(0, 5));
}

TLookupRequest ZipLookupRequest(bool WithCounty) {
  TLookupRequest Request{"ZIP Lookup", {{"ZIP", 5, "ZIP"}, {"CITY", 28, "City"}, {"ST", 2, "State"}}};
  if (WithCounty) Request.Columns.push_back({"COUNTY", 15, "County"});
  return Request;
}

std::optional<int> TGrowingGrid::Enter(int RowCount, int Height) {
  // With two rows or fewer nothing is remembered here, and a height kept from an earlier visit
  // stays in place.
  if (RowCount <= 2) return std::nullopt;
  FOriginalHeight = Height;
  return Height * 2;
}

std::optional<int> TGrowingGrid::Leave(int Height) {
  // Zero means the grid has never grown. A grid of 80 that went to 160 goes back to 80, and a
  // second call with 80 then answers none, so leaving and collapsing can both call this.
  if (FOriginalHeight <= 0 || FOriginalHeight == Height) return std::nullopt;
  return FOriginalHeight;
}

TClientTabButtonRules::TClientTabButtonRules(TDataModule1& Module)
    : FModule(Module), QueryGetFunding(std::make_unique<TCairnQuery>()) {
  // A private query on the module's own session and database, so its changing SQL does not disturb
  // the named queries of the module.
  QueryGetFunding->SetName("QueryGetFunding");
  QueryGetFunding->SetSessionName(Module.CairnSession1.SessionName());
  QueryGetFunding->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
}

TClientTabButtonRules::~TClientTabButtonRules() = default;

TCairnQuery& TClientTabButtonRules::Events() {
  TCairnQuery& Query = FModule.Query("QueryCounselingEvents");
  // An open query is handed back as it stands, which keeps the row the user selected. The client's
  // number is set only when the query has to be opened, so an open one must already belong to the
  // current client.
  if (!Query.Active()) {
    Query.ParamByName("Person_ID")
        .SetAsInteger(FModule.Table("TableClients").FieldByName("PERSON_ID")->AsInteger());
    FModule.OpenQuery(Query);
  }
  return Query;
}

// ---- Consultations

std::string TClientTabButtonRules::PresetFunding() {
  TCairnQuery& Q = *QueryGetFunding;
  // Closes the query on every way out, exceptions included. The returned code is a copy made
  // before this runs.
  TScopeExit CloseQuery([&] { Q.Close(); });
  TCairnTable& Config = *FModule.TableConfig;
  if (!Config.Active()) FModule.OpenTable(Config, false);
  Q.Close();
  Q.SetSQLText("select Service_ID from EventCds where Event_ID = :Event_ID");
  Q.ParamByName("Event_ID").SetAsInteger(Config.FieldByName("DCOUNSELINGEVENT")->AsInteger());
  Q.Open();
  // An event code that is not found counts as service 0. The next query then matches only the
  // client's funding rows that have Service_ID 0.
  const int32_t Service = Q.IsEmpty() ? 0 : Q.FieldByName("Service_ID")->AsInteger();
  Q.Close();
  Q.SetSQLText(
      "select Fund_CD from FundUses where (Person_ID = :Person_id) and ((Service_ID = "
      ":Service_ID) or (Service_ID = 0))");
  Q.ParamByName("Person_id")
      .SetAsInteger(FModule.Table("TableClients").FieldByName("PERSON_ID")->AsInteger());
  Q.ParamByName("Service_ID").SetAsInteger(Service);
  Q.Open();
  // The client's own funding goes first. Only when there is none does the default funding source
  // of the service decide.
  if (Q.IsEmpty()) {
    Q.Close();
    Q.SetSQLText(
        "Select Services.Default_Funding_Source as Funding_Sources, FundSrcs.Fund_CD from "
        "Services, FundSrcs where Service_ID = :Service_ID and FundSrcs.Fund_ID = "
        "Services.Default_Funding_Source");
    Q.ParamByName("Service_ID").SetAsInteger(Service);
    Q.Open();
  }
  return Q.IsEmpty() ? std::string() : Q.FieldByName("Fund_CD")->AsString();
}

// Needs the configuration table open; AddConsultation sees to that by calling PresetFunding first.
// Method "C" fills FIRST_ML_DTE, "S" fills FIRST_CNSL_DTE, and anything else leaves the client
// alone.
void TClientTabButtonRules::SetFirstServiceDate(TDateTime EventDate) {
  TCairnTable& Config = *FModule.TableConfig;
  const std::string Method = Config.FieldByName("FIRST_SERVICE_DATE_METHOD")->AsString();
  const char* Column = Method == "C" ? "FIRST_ML_DTE" : Method == "S" ? "FIRST_CNSL_DTE" : nullptr;
  if (Column == nullptr) return;
  TCairnTable& Client = FModule.Table("TableClients");
  if (!Client.FieldByName(Column)->IsNull()) return;
  // The user settles an edit already under way before the date is written. Otherwise the Post
  // below would store those changes without asking.
  if (Editing(Client)) {
    if (FModule.Prompt().Ask(pkConfirmation, SaveEditedClientText, pbYesNo) == paYes)
      Client.Post();
    else
      Client.Cancel();
  }
  // The save or the cancel may have set it.
  if (!Client.FieldByName(Column)->IsNull()) return;
  Client.Edit();
  Client.FieldByName(Column)->SetAsDateTime(EventDate);
  Client.Post();
}

void TClientTabButtonRules::AddConsultation(const std::function<bool()>& ShowDialog) {
  try {
    FModule.RequireRight(rkWrite);
    TCairnQuery& List = Events();
    List.Append();
    // Set between Append and the dialog, so the user sees the preset and can change it.
    List.FieldByName("Funding_Desc")->SetAsString(PresetFunding());
    if (!ShowDialog()) {
      List.Cancel();
      return;
    }
    List.Post();
    List.FlushBuffers();
    // Read after Post, so the date is the one the dialog left in the row.
    SetFirstServiceDate(List.FieldByName("Event_Date")->AsDateTime());
    FModule.Opener().BookmarkClients();
    if (EnableDisableNutritionCounselingEvents) EnableDisableNutritionCounselingEvents();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TClientTabButtonRules::EditConsultation(const std::function<bool()>& ShowDialog) {
  try {
    TCairnQuery& List = Events();
    if (List.IsEmpty() || List.Eof()) return;
    FModule.RequireRight(rkWrite);
    // Remembered because closing and reopening the list below loses the position.
    const int32_t RecordID = List.FieldByName("Record_ID")->AsInteger();
    if (!List.Locate("Record_ID", Variant(RecordID), {}))
      throw eBadStuff(std::string(EventNotFoundText));
    if (!Editing(List)) List.Edit();
    if (!ShowDialog()) {
      List.Cancel();
      return;
    }
    // The dialog may have posted the row itself, so the state is tested again.
    if (Editing(List)) List.Post();
    List.FlushBuffers();
    List.Close();
    FModule.OpenQuery(List);
    List.Locate("Record_ID", Variant(RecordID), {});
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TClientTabButtonRules::DeleteConsultation() {
  try {
    TCairnQuery& List = Events();
    if (List.IsEmpty() || List.Eof()) return;
    if (FModule.Prompt().Ask(pkConfirmation, DeleteConsultationText, pbYesNo) != paYes) return;
    FModule.RequireRight(rkWrite);
    const TField* Note = List.FieldByName("Note_ID");
    // A null or zero Note_ID means the event has no note. Otherwise the note is deleted before the
    // event that refers to it, and a note that cannot be found does not stop the event's deletion.
    if (!Note->IsNull() && Note->AsInteger() > 0) {
      TCairnQuery& Notes = FModule.Query("QueryNotes");
      TScopeExit CloseNotes([&] { Notes.Close(); });
      if (!Notes.Active()) {
        Notes.ParamByName("Person_ID")
            .SetAsInteger(FModule.Table("TableClients").FieldByName("PERSON_ID")->AsInteger());
        FModule.OpenQuery(Notes);
      }
      if (Notes.Locate("Record_ID", Variant(Note->AsInteger()), {})) Notes.Delete();
    }
    List.Delete();
    FModule.Opener().BookmarkClients();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

// ---- Missed meals

void TClientTabButtonRules::RunMissedMealDialog(TMissedMealCommand Command,
                                                const std::function<bool()>& ShowDialog) {
  try {
    TTransactionScope Transaction(FModule);
    const bool OK = ShowDialog();
    if (Command == mmRecord && OK) FModule.Opener().BookmarkClients();
    // Reached after Cancel as well as after OK. Only an exception leaves the scope without a
    // commit.
    Transaction.Commit();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

// ---- E-mail

bool TClientTabButtonRules::SendEmail(std::string_view Address,
                                      const std::function<void(const TMailMessage&)>& MailProgram) {
  if (Address.find('@') == std::string_view::npos) return false;
  try {
    TCairnTable& Config = *FModule.TableConfig;
    if (!Config.Active()) FModule.OpenTable(Config, false);
    TMailMessage Message;
    Message.To = std::string(Address);
    Message.Subject = Config.FieldByName("ORGANIZATN")->AsString();
    MailProgram(Message);
    return true;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return false;
  }
}

// ---- The ZIP lookup

void TClientTabButtonRules::ZipEnter(TDataSet& Row) {
  const std::string ZIP = Row.FieldByName("ZIP")->AsString();
  if (ZIP.empty()) return;
  TCairnQuery& Zips = FModule.Query("QueryZIPs");
  if (!Zips.Active()) FModule.OpenQuery(Zips);
  Zips.Locate("ZIP", Variant(ZipKey(ZIP)), {});
}

void TClientTabButtonRules::ZipLeave(TDataSet& Row) {
  const std::string ZIP = ZipKey(Row.FieldByName("ZIP")->AsString());
  if (ZIP.empty()) return;
  TCairnQuery& Zips = FModule.Query("QueryZIPs");
  if (!Zips.Active()) FModule.OpenQuery(Zips);
  // A ZIP that is not in the list leaves the city and state as typed.
  if (Zips.Locate("ZIP", Variant(ZIP), {})) CopyZipEntry(Row, false);
}

// Copies from the row the ZIP list stands on without searching for it. ZipLeave positions the list
// itself; ZipExit and ZipCloseUp rely on it already standing right.
void TClientTabButtonRules::CopyZipEntry(TDataSet& Row, bool CloseUp) {
  if (Row.FieldByName("ZIP")->AsString().empty()) return;
  TCairnQuery& Zips = FModule.Query("QueryZIPs");
  if (!Zips.Active()) FModule.OpenQuery(Zips);
  if (Zips.IsEmpty()) return;
  if (!Editing(Row)) Row.Edit();
  Row.FieldByName("City")->SetAsString(Zips.FieldByName("City")->AsString());
  Row.FieldByName("State")->SetAsString(Zips.FieldByName("ST")->AsString());
  // Compares objects, not contents: an alternate address gets city and state only.
  if (&Row != &FModule.Table("TableClients")) return;
  const std::string ZipCounty = Zips.FieldByName("County")->AsString();
  TField& County = *Row.FieldByName("County");
  // An empty county is filled without asking. It then equals the ZIP's county, so the next line
  // returns before the question and the position stays.
  if (County.AsString().empty()) County.SetAsString(ZipCounty);
  if (!CloseUp || County.AsString() == ZipCounty) return;
  if (FModule.Prompt().Ask(pkConfirmation, DifferentCountyQuestion(County.AsString(), ZipCounty),
                           pbYesNo) == paYes)
    County.SetAsString(ZipCounty);
  // A new county means a new place: the position is found again.
  Row.FieldByName("Latitude")->Clear();
  Row.FieldByName("Longitude")->Clear();
}

// ---- The diet list

bool TClientTabButtonRules::DietLimitExceeded(int CheckedCount) {
  TCairnTable& Config = *FModule.TableConfig;
  if (!Config.Active()) FModule.OpenTable(Config, false);
  const int32_t Limit = Config.FieldByName("MAXDIETMOD")->AsInteger();
  // The limit itself is still allowed: with 3, three checked items pass and the fourth warns.
  if (CheckedCount <= Limit) return false;
  FModule.Prompt().Show(pkWarning, DietLimitText(Limit));
  return true;
}

// ---- Suspensions

void TClientTabButtonRules::SaveSuspension() {
  TCairnQuery& Suspends = FModule.Query("QuerySuspends");
  // A closed query has nothing pending, so it is not opened for this.
  if (Suspends.Active() && Editing(Suspends)) Suspends.Post();
}

void TClientTabButtonRules::AbandonSuspension() {
  TCairnQuery& Suspends = FModule.Query("QuerySuspends");
  if (Suspends.Active() && Editing(Suspends)) Suspends.Cancel();
}

// ---- Printing the window

void TClientTabButtonRules::PrintWindow(const std::function<bool()>& Printing,
                                        const std::function<bool()>& ChoosePrinter,
                                        const std::function<bool()>& Print) {
  if (Printing()) {
    FModule.Prompt().Show(pkWarning, PrintBusyText);
    return;
  }
  // Cancelling the printer choice ends quietly; only a failed Print gives the error.
  if (!ChoosePrinter()) return;
  if (!Print()) FModule.Prompt().Show(pkError, PrintFailedText);
}

}  // namespace bv
