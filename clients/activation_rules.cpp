/*
 * Keeps the state of a client activation wizard, checks its pages and writes the outcome. FormShow
 * comes first: it loads the lists, fills Working and Weekdays from the current client and marks
 * the starting point for Changed. ServiceChanged, DietClicked and LookUpBagCode then update
 * Working as the user chooses. FormCloseQuery decides whether the window may close and, on Finish,
 * runs FinalWrites, which settles the funding before it opens a transaction for the route, funding
 * and item writes. If that fails, the edit of the client row is cancelled too.
 */
#include "clients/activation_rules.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "app/data_module1.h"
#include "app/delivery_request_rules.h"
#include "app/diagnostic_log.h"
#include "app/rules_support.h"
#include "app/service_rules.h"
#include "app/transaction_scope.h"
#include "clients/health_rules.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TCairnTable;

namespace {

// Monday comes first, as in the arrays NextServiceDay indexes; a different order would shift the
// agency's days.
constexpr const char* AgencyWeekdays[] = {"DMON", "DTUE", "DWED", "DTHU", "DFRI", "DSAT", "DSUN"};

// Takes session and database names from the module so the query runs against the same database as
// its tables. The query is returned unopened, for the caller to set the parameters.
std::unique_ptr<TCairnQuery> NewQuery(TDataModule1& Module, std::string_view SQL) {
  auto Query = std::make_unique<TCairnQuery>();
  Query->SetSessionName(Module.CairnSession1.SessionName());
  Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  Query->SetSQLText(SQL);
  return Query;
}

// A client code read as a number; 0 when it is not one.
double CodeAsNumber(const std::string& Code) {
  if (Code.empty()) return 0;
  char* End = nullptr;
  const double Value = std::strtod(Code.c_str(), &End);
  // The whole text must be consumed: "104" gives 104, while "104A" leaves the letter over and
  // gives 0.
  return End != nullptr && *End == '\0' ? Value : 0;
}

// An open table is refreshed instead of reopened, so the wizard's lists pick up rows changed since
// it was opened.
void RefreshOpen(TDataModule1& Module, TCairnTable& Table) {
  if (!Table.Active())
    Module.OpenTable(Table, false);
  else
    Table.Refresh();
}

}  // namespace

std::string DietLimitText(int32_t Limit) {
  return "No more than " + std::to_string(Limit) + " modifications may be selected.";
}

std::string RouteRoomText(std::string_view Route, std::string_view Stop) {
  return "The combination of default route " + std::string(Route) + " and stop " +
         std::string(Stop) +
         " appears to already exist!\r\nShould the existing stops on this route, at or above "
         "this one, \r\nbe incremented to 'make room' for this new client?";
}

// Finds the first day after today that the agency serves and the client takes; a client with no
// days ticked is treated as taking them all. On a Wednesday, with an agency serving Monday to
// Friday and a client ticked for Monday alone, Thursday to Sunday are passed over and the coming
// Monday is returned.
cairn::TDateTime NextServiceDay(cairn::TDateTime Today, const std::array<bool, 7>& Agency,
                                const std::array<bool, 7>& Client) {
  bool ClientDays = false;
  for (bool Day : Client) ClientDays = ClientDays || Day;
  // Dropping the time of day and adding 1 makes tomorrow the earliest answer, whatever the hour.
  const cairn::TDateTime First = std::floor(Today) + 1;
  for (int Ahead = 0; Ahead < 7; ++Ahead) {
    const cairn::TDateTime Day = First + Ahead;
    const size_t Index = size_t(cairn::DayOfTheWeek(Day) - 1);  // Monday 0
    if (Agency[Index] && (!ClientDays || Client[Index])) return Day;
  }
  // Seven days cover every weekday once, so the two sets share no day; tomorrow is proposed all
  // the same.
  return First;
}

// Page 0 offers Start alone, the last page Prior and Finish, and the pages between them Prior and
// Next.
TActivationButtons ActivationButtonsForPage(int Page) {
  TActivationButtons Buttons;
  Buttons.Start = Page == 0;
  Buttons.Prior = Page > 0;
  Buttons.Next = Page > 0 && Page < WizardLastPage;
  Buttons.Finish = Page == WizardLastPage;
  return Buttons;
}

TFrequencyControls FrequencyControlsFor(std::string_view Frequency) {
  return {Frequency == "O", Frequency == "E"};
}

TActivationRules::TActivationRules(TDataModule1& Module) : FModule(Module) {}

void TActivationRules::FormShow(bool ColdBagShown) {
  cWhichButton = "None";
  Services.clear();
  Fundings.clear();
  Diets.clear();
  // A failure while the lists load is logged and shown, but the client's values are still set up
  // below, with whatever entries were read before it.
  try {
    TCairnTable& ServiceTable = FModule.Table("TableServices");
    RefreshOpen(FModule, ServiceTable);
    // The choice holds the ID as text, which is why later look-ups compare it with std::to_string
    // of Svcs_Used.
    for (ServiceTable.First(); !ServiceTable.Eof(); ServiceTable.Next())
      if (ServiceTable.FieldByName("SERVICE_TYPE")->AsString() == "D" &&
          ServiceTable.FieldByName("MUTL_EXCL")->AsBoolean())
        Services.push_back({ServiceTable.FieldByName("SERVICE_DESC")->AsString(),
                            ServiceTable.FieldByName("SERVICE_ID")->AsString()});
    TCairnTable& Sources = FModule.Table("TableFundSrcs");
    RefreshOpen(FModule, Sources);
    // The text shown joins code and source with a tab, while the value is the source name alone,
    // which is what ChosenFundCode searches by.
    for (Sources.First(); !Sources.Eof(); Sources.Next())
      Fundings.push_back({Sources.FieldByName("FUND_CD")->AsString() + "\t" +
                              Sources.FieldByName("FUND_SRCE")->AsString(),
                          Sources.FieldByName("FUND_SRCE")->AsString()});
    TCairnTable& DietTable = FModule.Table("TableDietTypes");
    RefreshOpen(FModule, DietTable);
    // A diet's position in this list is its bit number in DIET_RESTR, so the order in which the
    // table delivers its rows decides what a stored mask means.
    for (DietTable.First(); !DietTable.Eof(); DietTable.Next())
      Diets.push_back(DietTable.FieldByName("DIET_DESC")->AsString() + " - " +
                      DietTable.FieldByName("DIET_CODE")->AsString());
  } catch (const std::exception& E) {
    LogMessage(std::string("Activation wizard lists: ") + E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  TCairnTable& Config = *FModule.TableConfig;
  if (!Config.Active()) FModule.OpenTable(Config, false);
  for (size_t Day = 0; Day < 7; ++Day)
    WeekdayEnabled[Day] = Config.FieldByName(AgencyWeekdays[Day])->AsBoolean();
  MaxDietMod = Config.FieldByName("MAXDIETMOD")->AsInteger();
  ColdBagVisible = ColdBagShown;

  // Starts from defaults so that nothing of a previously shown client remains; the empty fields
  // skipped below then keep these defaults.
  Working = {};
  Weekdays = {};
  // Kept apart from Weekdays: the client's own days count for the proposed start date even when it
  // is on no service yet.
  std::array<bool, 7> OwnDays{};
  TCairnTable& Client = FModule.Table("TableClients");
  if (Client.Active() && !Client.IsEmpty()) {
    for (size_t Day = 0; Day < 7; ++Day)
      OwnDays[Day] = Client.FieldByName(DeliveryDayFields[Day])->AsBoolean();
    auto Text = [&](const char* Field) { return Client.FieldByName(Field)->AsString(); };
    Working.Person_ID = Client.FieldByName("PERSON_ID")->AsInteger();
    Working.First_Name = Text("FIRST_NAME");
    Working.Last_Name = Text("LAST_NAME");
    // A dependent keeps its place on the guardian's stop.
    Working.Dependent = Text("DEPENDENT");
    if (!Text("CLIENT_ID").empty()) Working.Client_ID = Text("CLIENT_ID");
    if (Client.FieldByName("SVCS_USED")->AsInteger() > 0) {
      Working.Svcs_Used = Client.FieldByName("SVCS_USED")->AsInteger();
      // A client already on a service keeps its frequency and its days unless another service
      // is chosen: Finish writes the days shown, so unticked boxes would stop its deliveries.
      Working.Delivery_Type = Text("DELIVERY_TYPE") == "E" ? "E" : "O";
      Weekdays = OwnDays;
    }
    if (!Text("DEF_RTE").empty()) Working.Def_Rte = Text("DEF_RTE");
    if (!Client.FieldByName("DEF_STOP")->IsNull())
      Working.Def_Stop = Client.FieldByName("DEF_STOP")->AsFloat();
    if (Client.FieldByName("DIET_RESTR")->AsInteger() > 0)
      Working.Diet_Restr = Client.FieldByName("DIET_RESTR")->AsInteger();
  }
  // Meals start on the next day the agency (and the client, when it has days) delivers.
  Working.Start_Dte = FProposedStart = NextServiceDay(cairn::Today(), WeekdayEnabled, OwnDays);
  DietChecked.assign(Diets.size(), false);
  // Bits 0 to 30 fit a signed 32-bit number without touching its sign. A DIET_RESTR of 5 (binary
  // 101) ticks the first and third diets.
  for (size_t I = 0; I < Diets.size() && I < 31; ++I)
    DietChecked[I] = (Working.Diet_Restr >> I) & 1;
  for (const TWizardChoice& Service : Services)
    if (Service.Value == std::to_string(Working.Svcs_Used)) ServiceText = Service.Text;
  // Comes last, so the values filled in above belong to the starting state and do not count as
  // changes by the user.
  MarkShown();
}

// Changed compares exactly these values; a new choice in the wizard must be added here to be
// noticed.
TActivationRules::TChoices TActivationRules::Choices() const {
  return {Working, Weekdays, DietChecked, ServiceText, FundingText, ItemsCWhichButton};
}

bool TActivationRules::Changed() const {
  return !(Choices() == FShown);
}

// The frequency is not tested here: PageProblem asks for it on page 1, and ServiceChanged sets it
// to "O" or "E".
bool TActivationRules::Complete() const {
  return !ServiceText.empty() && !Working.Def_Rte.empty() && !FundingText.empty() &&
         Working.Start_Dte.has_value();
}

// An empty result means that nothing required is missing on the page, which is also the answer for
// pages without a required value.
std::string_view TActivationRules::PageProblem(int Page) const {
  switch (Page) {
    case 1:
      if (ServiceText.empty()) return ServiceMissingText;
      if (Working.Delivery_Type.empty()) return FrequencyMissingText;
      break;
    case 4:
      if (!Working.Start_Dte) return StartDateMissingText;
      break;
    case 5:
      if (Working.Def_Rte.empty()) return RouteMissingText;
      break;
    case 7:
      if (FundingText.empty()) return FundingMissingText;
      break;
    default:
      break;
  }
  return {};
}

void TActivationRules::ServiceChanged(int32_t ServiceID) {
  auto Query = NewQuery(FModule,
                        "select Default_Frequency, dMon, dTue, dWed, dThu, dFri, dSat, dSun from "
                        "Services where Service_ID = :Service_ID");
  Query->ParamByName("Service_ID").SetAsInteger(ServiceID);
  Query->Open();
  Working.Svcs_Used = ServiceID;
  ServiceText.clear();
  for (const TWizardChoice& Service : Services)
    if (Service.Value == std::to_string(ServiceID)) ServiceText = Service.Text;
  TCairnTable& Client = FModule.Table("TableClients");
  const bool OwnDays = Client.Active() && !Client.IsEmpty() &&
                       Client.FieldByName("MONDAY")->AsBoolean();
  // Field 0 of the query is the frequency, so weekday n, with Monday as 0, is found in field n +
  // 1. A service without a row proposes no days.
  for (size_t Day = 0; Day < 7; ++Day)
    Weekdays[Day] = OwnDays ? Client.FieldByName(DeliveryDayFields[Day])->AsBoolean()
                            : !Query->IsEmpty() && Query->Fields()[int(Day) + 1]->AsBoolean();
  const std::string Frequency = Query->IsEmpty() ? "" : Query->Fields()[0]->AsString();
  // A missing service or another frequency code falls back to "O", so a service once chosen leaves
  // the frequency filled.
  Working.Delivery_Type = Frequency == "O" || Frequency == "E" ? Frequency : "O";
  Query->Close();
  // A start date still as proposed follows the days now proposed; one chosen stays.
  if (Working.Start_Dte == FProposedStart)
    Working.Start_Dte = FProposedStart = NextServiceDay(cairn::Today(), WeekdayEnabled, Weekdays);
}

// Expects DietChecked to hold the new tick already. With a limit of 3, ticking a fourth diet gives
// a count of 4, so the user is warned and the tick at Index is taken back.
void TActivationRules::DietClicked(int Index) {
  int Count = 0;
  for (bool Checked : DietChecked) Count += Checked ? 1 : 0;
  if (Count > MaxDietMod && Index >= 0 && size_t(Index) < DietChecked.size()) {
    FModule.Prompt().Show(pkWarning, DietLimitText(MaxDietMod));
    DietChecked[size_t(Index)] = false;
  }
  // Mask and description are rebuilt from all the ticks, which keeps them in step. Ticks on the
  // first and third diets give 1 + 4 = 5 and their two texts, cut to 50 characters and joined by
  // "~".
  Working.Diet_Restr = 0;
  Working.Diet_Desc.clear();
  for (size_t I = 0; I < DietChecked.size() && I < 31; ++I) {
    if (!DietChecked[I]) continue;
    Working.Diet_Restr |= int32_t(1) << I;
    const std::string& Text = Diets[I];
    Working.Diet_Desc += (Working.Diet_Desc.empty() ? "" : "~") + Text.substr(0, 50);
  }
}

// Returns true when a bag was found for the whole diet mask. With no row, or on an error,
// Cold_Bag_ID keeps its earlier value.
bool TActivationRules::LookUpBagCode() {
  TCairnQuery& Query = FModule.Query("QueryGetBagCodeFromDiet");
  // The query belongs to the module and is shared, so the guard closes it on every way out,
  // including the early returns.
  cairn::TScopeExit CloseQuery([&] { Query.Close(); });
  try {
    // It may still be open from elsewhere, and the new parameter has to take effect at the next
    // opening.
    Query.Close();
    Query.ParamByName("Diet_Restr").SetAsInteger(Working.Diet_Restr);
    Query.Open();
    if (Query.IsEmpty()) {
      FModule.Prompt().Show(pkWarning, NoBagCodeText);
      return false;
    }
    Working.Cold_Bag_ID = Query.FieldByName("Bag_ID")->AsInteger();
    FModule.Prompt().Show(pkInformation, SuccessfulBagCodeText);
    return true;
  } catch (const std::exception& E) {
    LogMessage(std::string("Cold bag look-up: ") + E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  return false;
}

std::string TActivationRules::ChosenFundCode() {
  auto Query = NewQuery(FModule, "Select Fund_CD from FundSrcs where Fund_Srce = :Fund_Srce");
  Query->ParamByName("Fund_Srce").SetAsString(FundingText);
  Query->Open();
  // An unknown source gives an empty code, which FinalWrites takes as no funding to add.
  return Query->IsEmpty() ? "" : Query->Fields()[0]->AsString();
}

std::string TActivationRules::QueryFundCode(std::string_view SQL, int32_t PersonID,
                                            int32_t ServiceID) {
  auto Query = NewQuery(FModule, SQL);
  Query->ParamByName("Service_ID").SetAsInteger(ServiceID);
  // A PersonID of 0 says that the statement has no such parameter; it is used that way for the
  // service's default source.
  if (PersonID != 0) Query->ParamByName("Person_ID").SetAsInteger(PersonID);
  Query->Open();
  return Query->IsEmpty() ? "" : Query->Fields()[0]->AsString();
}

bool TActivationRules::FundingClashes(int32_t PersonID, int32_t ServiceID) {
  // The new use funds every weekday, so any other use of the service (or of all services, or
  // any use when it is for all services) on any weekday is a second source for that day.
  auto Query = NewQuery(FModule, ServiceID == 0
                                     ? "Select * from FundUses where Person_ID = :Person_ID"
                                     : "Select * from FundUses where Person_ID = :Person_ID and "
                                       "(Service_ID = :Service_ID or Service_ID = 0)");
  Query->ParamByName("Person_ID").SetAsInteger(PersonID);
  if (ServiceID != 0) Query->ParamByName("Service_ID").SetAsInteger(ServiceID);
  Query->Open();
  // A use with no weekday ticked does not clash, since it funds no day.
  for (Query->First(); !Query->Eof(); Query->Next())
    for (const char* Day : DeliveryDayFields)
      if (Query->FieldByName(Day)->AsBoolean()) return true;
  return false;
}

// The return value says whether the window may close, ResultOK whether the activation was written.
// They differ after an unexpected error in Finish: the window closes with ResultOK false.
bool TActivationRules::FormCloseQuery(bool& ResultOK, TActivationItems* Items) {
  ResultOK = false;
  if (!Complete()) {
    // An incomplete wizard can be left by Exit alone; another way of closing shows the warning and
    // keeps it open.
    if (cWhichButton == "Exit") return true;
    FModule.Prompt().Show(pkWarning, WizardValuesMissingText);
    return false;
  }
  if (cWhichButton == "Finish") {
    // FinalWrites sets this when it reaches the client row. A refusal before that point leaves it
    // false, so an edit already under way is not cancelled.
    FClientChanged = false;
    try {
      FinalWrites(Items);
      ResultOK = true;
    } catch (const cairn::EAbort&) {
      // Refused, and rolled back by the transaction's scope: the wizard stays open for another
      // choice, with the client as it was.
      TCairnTable& Client = FModule.Table("TableClients");
      if (FClientChanged && Editing(Client)) Client.Cancel();
      return false;
    } catch (const std::exception& E) {
      // Nothing of the transaction stays, and neither does the client's half of it.
      TCairnTable& Client = FModule.Table("TableClients");
      if (FClientChanged && Editing(Client)) Client.Cancel();
      LogMessage(std::string("Activation wizard: ") + E.what());
      FModule.Prompt().Show(pkError, E.what());
    }
  }
  // Reports a transaction still open at closing; the window closes nonetheless.
  if (FModule.CairnDatabase1.InTransaction()) FModule.Prompt().Show(pkError, OpenTransactionText);
  return true;
}

// Sets the client's fields but does not call Post on the row, which is why FormCloseQuery can
// still cancel them when a later step fails.
void TActivationRules::FinalWrites(TActivationItems* Items) {
  TCairnTable& Client = FModule.Table("TableClients");
  const int32_t PersonID = Client.FieldByName("PERSON_ID")->AsInteger();
  const int32_t ServiceID = Working.Svcs_Used;

  // The funding use is decided, and checked against the one-source-per-day rule, before
  // anything is written.
  const std::string Chosen = ChosenFundCode();
  const std::string Default = QueryFundCode(
      "Select FundSrcs.Fund_CD from FundSrcs join Services on Services.Default_Funding_Source = "
      "FundSrcs.Record_ID where Services.Service_ID = :Service_ID",
      0, ServiceID);
  const std::string Current = QueryFundCode(
      "Select Fund_CD from FundUses where Person_ID = :Person_ID and Service_ID = :Service_ID "
      "and Reimbursement_Method = 'I'",
      PersonID, ServiceID);
  // A use is added when the chosen source differs both from the one the client already has for
  // this service and from the service's default. Choosing the default therefore writes no row.
  const bool AddFunding = !Chosen.empty() && Chosen != Current && Chosen != Default;
  if (AddFunding && FundingClashes(PersonID, ServiceID)) {
    FModule.Prompt().Show(pkWarning, FundingDaysTakenText);
    // Thrown before the transaction opens, so there is nothing to undo; FormCloseQuery catches it
    // and keeps the wizard open.
    throw cairn::EAbort();
  }

  // From here on, an exception leaves the scope without Commit, and the statements run inside it
  // are rolled back.
  TTransactionScope Scope(FModule);
  FClientChanged = true;
  if (!Editing(Client)) Client.Edit();
  Client.FieldByName("STATUS")->SetAsString("A");
  if (Working.Start_Dte)
    Client.FieldByName("START_DTE")->SetAsDateTime(*Working.Start_Dte);
  else
    Client.FieldByName("START_DTE")->Clear();
  Client.FieldByName("SVCS_USED")->SetAsInteger(Working.Svcs_Used);
  Client.FieldByName("DELIVERY_TYPE")->SetAsString(Working.Delivery_Type);
  Client.FieldByName("DIET_RESTR")->SetAsInteger(Working.Diet_Restr);
  Client.FieldByName("DIET_DESC")->SetAsString(Working.Diet_Desc);
  Client.FieldByName("COLD_BAG_ID")->SetAsInteger(Working.Cold_Bag_ID);
  for (size_t Day = 0; Day < 7; ++Day)
    Client.FieldByName(DeliveryDayFields[Day])->SetAsBoolean(Weekdays[Day]);

  const double Stop = Working.Def_Stop;
  const double Code = CodeAsNumber(Working.Client_ID);
  // Room is made for whole, positive stops and not for dependents, who share the guardian's stop.
  // A client code such as "104.5" is skipped too, while one that is no number reads as 0 and
  // passes.
  if (Stop > 0 && Stop == std::floor(Stop) && Code == std::floor(Code) &&
      Working.Dependent != "Y") {
    // Converted to an integer first, because std::to_string of a double would show stop 12 as
    // "12.000000".
    const std::string StopText = std::to_string(int64_t(Stop));
    // The client itself is left out, or its own saved stop would count as taken.
    auto Existing = NewQuery(FModule,
                             "select Def_Rte, Def_Stop from clients where Def_Rte = :Def_Rte and "
                             "Def_Stop = :Def_Stop and not Person_ID = :Person_ID");
    Existing->ParamByName("Def_Rte").SetAsString(Working.Def_Rte);
    Existing->ParamByName("Def_Stop").SetAsFloat(Stop);
    Existing->ParamByName("Person_ID").SetAsInteger(PersonID);
    Existing->Open();
    const bool Taken = !Existing->IsEmpty();
    Existing->Close();
    // Answering No does not stop the activation: the client is given the stop as entered, beside
    // the one already there.
    if (Taken && FModule.Prompt().Ask(pkConfirmation, RouteRoomText(Working.Def_Rte, StopText),
                                      pbYesNo) == paYes) {
      SetBusyCursor(FModule, true);
      cairn::TScopeExit Cursor([&] { SetBusyCursor(FModule, false); });
      // Moves the stops from this one upwards by one, gaps included. For a new client at 5, stops
      // 4, 5 and 7 become 4, 6 and 8.
      auto Increment = NewQuery(FModule,
                                "Update Clients set Def_Stop = Def_Stop + 1 where Def_Rte = "
                                ":Def_Rte and Def_Stop >= :Def_Stop and not Person_ID = "
                                ":Person_ID");
      Increment->ParamByName("Def_Rte").SetAsString(Working.Def_Rte);
      Increment->ParamByName("Def_Stop").SetAsFloat(Stop);
      Increment->ParamByName("Person_ID").SetAsInteger(PersonID);
      Increment->ExecSQL();
    }
  }
  Client.FieldByName("DEF_RTE")->SetAsString(Working.Def_Rte);
  Client.FieldByName("DEF_STOP")->SetAsFloat(Working.Def_Stop);

  if (AddFunding) {
    TCairnQuery& FundUses = FModule.Query("QueryFundUses");
    // Method 'I' is the one the look-up of the current source filters by, and all seven days are
    // set, which is what FundingClashes assumes.
    auto Insert = NewQuery(
        FModule,
        "Insert into FundUses (Person_ID, Service_ID, Fund_Cd, Reimbursement_Method, Monday, "
        "Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday, Create_Date, Last_Updated) "
        "values (:Person_ID, :Service_ID, :Fund_Cd, 'I', True, True, True, True, True, True, "
        "True, :Create_Date, :Last_Updated)");
    Insert->ParamByName("Person_ID").SetAsInteger(PersonID);
    Insert->ParamByName("Service_ID").SetAsInteger(ServiceID);
    Insert->ParamByName("Fund_Cd").SetAsString(Chosen);
    Insert->ParamByName("Create_Date").SetAsDateTime(cairn::Today());
    Insert->ParamByName("Last_Updated").SetAsDateTime(cairn::Now());
    Insert->ExecSQL();
    // The module's shared query is reopened for this person so that it includes the row just
    // inserted.
    FundUses.Close();
    FundUses.ParamByName("Person_ID").SetAsInteger(PersonID);
    FModule.OpenQuery(FundUses);
  }

  // The client's items are replaced when the items wizard was itself finished; otherwise those it
  // has stay untouched.
  if (ItemsCWhichButton == "Finish" && Items != nullptr) {
    Items->DeleteClientItems();
    // With a day-specific choice of day 2, that day gets the customized set and the other six the
    // general one; without such a choice all seven get the general set.
    const bool DaySpecific = Items->DaySpecific();
    const int OwnDay = Items->ChosenDay();
    if (!DaySpecific || OwnDay >= 0)
      for (int Day = 0; Day < 7; ++Day)
        Items->CopyItemsToClient(DaySpecific && Day == OwnDay ? TActivationItems::isCustomizedDay
                                                              : TActivationItems::isGeneral,
                                 WizardDayCodes[size_t(Day)]);
  }
  // Must stay the last step, so that a failure in the funding or item writes also undoes the
  // shifted stops.
  Scope.Commit();
}

}  // namespace bv
