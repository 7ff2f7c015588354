// The follow-ups after a client record is saved: the agency's stored statement, the History rows
// of the changes, the delivery requests a status change makes obsolete, the dates that follow
// from others, the geocoding of a changed address, the household review and the browse filter.
#include <cmath>
#include <optional>
#include <string>

#include "app/client_save_history.h"
#include "app/data_module1.h"
#include "app/delivery_request_rules.h"
#include "app/diagnostic_log.h"
#include "app/geocoder.h"
#include "app/text_routines.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"

namespace bv {

using namespace cairn;

// A request for coordinates and the statement its reply writes with. The statement belongs to
// the request: the reply may come long after the save, when the module's shared scratch query
// holds someone else's text.
struct TDataModule1::TGeocodeRequest {
  int32_t PersonID = 0;
  std::unique_ptr<TCairnQuery> Update;
};

namespace {

constexpr std::string_view ResetStartDateText = "Please reset the Start Date for this client!";
constexpr std::string_view ResetRecertAndStartDatesText =
    "Please reset the Re-Certification and Start Dates for this client!";
constexpr std::string_view ScheduledDeliveriesOnFileText =
    "There are uncredited future scheduled deliveries on file for this client.\r\nWould you like "
    "those deliveries deleted?";
constexpr std::string_view EpisodicDeliveriesOnFileText =
    "There are uncredited future episodic deliveries on file for this client.\r\nWould you like "
    "those deliveries deleted?";
constexpr std::string_view ScheduledRouteText =
    "There is at least one future Scheduled Delivery.\r\nYou may want to see if any Scheduled "
    "Deliveries need to have their route changed.";
constexpr std::string_view EpisodicRouteText =
    "There is at least one future Episodic Delivery.\r\nYou may want to see if any Episodic "
    "Deliveries need to have their route changed.";
constexpr std::string_view ContractualStopDateText =
    "This client has a future Contractual Stop Date.\r\nYou may want to see if that date needs to "
    "be updated.";
constexpr std::string_view StartAfterStopText =
    "You have entered a Start Date more recent than the Stop Date. \r\nShould the old Stop Date "
    "be cleared?";
constexpr std::string_view CompareHouseholdMembersText =
    "A delivery change has been made that may have an impact on \r\nthe other household members. "
    "You may want to compare the \r\nstatus, start/stop dates, delivery days, routes and stops of "
    "this \r\nclient with the other household members.\r\n\r\nDo you want to see the list of "
    "other household members?";

std::string FutureStopDateText(std::string_view StopDate) {
  return "This client has a future Stop Date of " + std::string(StopDate) +
         ". Should the stop date be cleared?";
}

constexpr std::string_view SelectRequestsLine = " Select Record_ID from EpisodicDeliveries ";
constexpr std::string_view DeleteRequestsLine = " Delete from EpisodicDeliveries ";
constexpr std::string_view UnfulfilledCondition =
    " where Person_ID = :Person_ID and (not Fulfilled = 'Y') ";
constexpr std::string_view FutureUnfulfilledCondition =
    " where Person_ID = :Person_ID and Deliv_Date >= Current_Date and Schedule_Type = "
    ":Schedule_Type and (not Fulfilled = 'Y') ";
constexpr std::string_view FutureCondition =
    " where Person_ID = :Person_ID and Deliv_Date >= Current_Date and Schedule_Type = "
    ":Schedule_Type ";

// A statement of two lines: what to do, then which requests.
std::string RequestsStatement(std::string_view Verb, std::string_view Condition) {
  std::string Text(Verb);
  Text += '\n';
  Text += Condition;
  return Text;
}

// The field's value in the copy taken when editing began (null for a new record).
std::optional<std::string> OldText(TDataSet& D, const char* Name) {
  const Variant V = D.FieldByName(Name)->OldValue();
  if (V.IsNull() || V.IsEmpty()) return std::nullopt;
  return V.AsString();
}

std::optional<TDateTime> OldDate(TDataSet& D, const char* Name) {
  const Variant V = D.FieldByName(Name)->OldValue();
  if (V.IsNull() || V.IsEmpty()) return std::nullopt;
  return V.AsDateTime();
}

std::optional<int32_t> OldInteger(TDataSet& D, const char* Name) {
  const Variant V = D.FieldByName(Name)->OldValue();
  if (V.IsNull() || V.IsEmpty()) return std::nullopt;
  return V.AsInteger();
}

// A remembered date text ("" for none).
std::optional<TDateTime> DateOfText(const std::string& Text) {
  TDateTime Value = 0;
  if (Text.empty() || !TryStrToDate(Text, Value)) return std::nullopt;
  return Value;
}

bool AfterToday(const TField& F) {
  return !F.IsNull() && std::floor(F.AsDateTime()) > Today();
}

// The schedule type of a client's requests for its delivery type: none for a type that has
// no requests of its own.
std::optional<std::string_view> ScheduleTypeOf(std::string_view DeliveryType) {
  if (DeliveryType == "O") return "S";
  if (DeliveryType == "E") return "E";
  return std::nullopt;
}

}  // namespace

void TDataModule1::AttachClientHandlers(bool BeforeEdit, bool BeforePost, bool AfterPost) {
  TCairnTable& Clients = Table("TableClients");
  if (BeforeEdit) Clients.SetBeforeEdit([this](TDataSet& D) { TableClientsBeforeEdit(D); });
  if (BeforePost) Clients.SetBeforePost([this](TDataSet& D) { TableClientsBeforePost(D); });
  if (AfterPost) Clients.SetAfterPost([this](TDataSet& D) { TableClientsAfterPost(D); });
}

void TDataModule1::TableClientsAfterPost(TDataSet& DataSet) {
  auto& Clients = static_cast<TCairnTable&>(DataSet);
  // The edits and the save below run none of the client rules. A failing step skips the rest,
  // but the next save must run them all again.
  // A run inside another (a member saved from the household list) leaves the handlers as the
  // outer run has them at that point: the before-save handler stays detached until it ends.
  Clients.SetBeforeEdit({});
  Clients.SetBeforePost({});
  Clients.SetAfterPost({});
  struct TReattach {
    TDataModule1& Module;
    ~TReattach() { Module.AttachClientHandlers(true, --Module.FAfterPostDepth == 0, true); }
  } Reattach{*this};
  ++FAfterPostDepth;

  Clients.FlushBuffers();
  const int32_t PersonID = Clients.FieldByName("PERSON_ID")->AsInteger();
  // The filter memory of the edit this save ends: a member saved from the household list below
  // starts an edit of its own, which overwrites the module's.
  const bool WasFiltered = TableClientsIsFiltered;
  const TBookmark EditedRecord = ClientsBM;
  const auto ShowsSavedClient = [&] {
    return Clients.Active() && !Clients.IsEmpty() &&
           Clients.FieldByName("PERSON_ID")->AsInteger() == PersonID;
  };

  // The agency's statement. The person number is ours, spliced only as a decimal number.
  if (const std::string Kept = QueryExecuteOnPost->SQLText(); !Kept.empty()) {
    try {
      QueryExecuteOnPost->Close();
      std::string Statement = Kept;
      ReplaceAllText(Statement, ":Person_ID", std::to_string(PersonID));
      QueryExecuteOnPost->SetSQLText(Statement);
      QueryExecuteOnPost->ExecSQL();
      QueryExecuteOnPost->Close();
      QueryExecuteOnPost->SetSQLText(Kept);
      Clients.Refresh();
    } catch (...) {
      LogException("TableClientsAfterPost", std::current_exception());
      QueryExecuteOnPost->Close();
      QueryExecuteOnPost->SetSQLText(Kept);
    }
  }

  cNewStatus = Clients.FieldByName("STATUS")->AsString();
  TClientHistoryValues Old;
  Old.Status = cOldStatus;
  Old.Service = OldInteger(Clients, "SVCS_USED");
  Old.DietMask = iOldDietRestr;
  Old.DeliveryType = cOldDeliveryType;
  Old.DefaultRoute = OldText(Clients, "DEF_RTE");
  Old.Address1 = OldText(Clients, "ADDRESS1").value_or("");
  Old.Phone = OldText(Clients, "PHONE");
  Old.PhoneDesc = OldText(Clients, "PHONE_DESC");
  Old.DeliveryDays = cOldDeliveryDays;
  Old.StartDate = DateOfText(cStartDate);
  Old.StopDate = DateOfText(cStopDate);
  Old.RecertDate = OldDate(Clients, "RECERT_DTE");
  Old.StopReason = cReason;
  TClientHistoryValues New = ReadClientHistoryValues(Clients);
  New.Status = cNewStatus;
  New.DietMask = iNewDietRestr;
  New.DeliveryType = cNewDeliveryType;
  New.DeliveryDays = cNewDeliveryDays;
  New.StartDate = DateOfText(cNewStartDate);
  New.StopDate = DateOfText(cNewStopDate);
  New.StopCode = cStopCode;
  New.StopReason = cStopReason;
  TClientHistory History(*this, PersonID, Clients.FieldByName("CLIENT_ID")->AsString());

  TCairnQuery& Requests = Query("QueryCheckForScheduledDeliveries");
  // The query is shared with the suspension window, which runs it on its own statement: give it
  // back that statement however this save ends.
  struct TRestoreStatement {
    TCairnQuery& Query;
    std::string Text;
    ~TRestoreStatement() {
      try {
        Query.Close();
        Query.SetSQLText(Text);
      } catch (...) {
      }
    }
  } RestoreRequests{Requests, Requests.SQLText()};
  const std::string DeliveryType = Clients.FieldByName("DELIVERY_TYPE")->AsString();
  // Opens the client's requests under Condition; true when there are any.
  const auto FindRequests = [&](std::string_view Condition,
                                std::optional<std::string_view> ScheduleType) {
    Requests.Close();
    Requests.SetSQLText(RequestsStatement(SelectRequestsLine, Condition));
    Requests.ParamByName("Person_ID").SetAsInteger(PersonID);
    if (ScheduleType) Requests.ParamByName("Schedule_Type").SetAsString(*ScheduleType);
    Requests.Open();
    const bool Found = !Requests.IsEmpty();
    Requests.Close();
    return Found;
  };
  const auto DeleteRequests = [&](std::string_view Condition,
                                  std::optional<std::string_view> ScheduleType,
                                  std::string_view Event) {
    Requests.Close();
    Requests.SetSQLText(RequestsStatement(DeleteRequestsLine, Condition));
    Requests.ParamByName("Person_ID").SetAsInteger(PersonID);
    if (ScheduleType) Requests.ParamByName("Schedule_Type").SetAsString(*ScheduleType);
    Requests.ExecSQL();
    Requests.Close();
    for (const char* Name : {"QueryScheduledDeliveries", "QueryEpisodicDeliveries"})
      if (Query(Name).Active()) Query(Name).Refresh();
    History.WriteEvent(Event, Today());
  };

  bool OfferStartDate = false;
  if (cNewStatus != cOldStatus) {
    History.WriteStatusChange(Old, New);
    const bool Recertifies = TableConfig->FieldByName("RECERT_WKS")->AsInteger() >= 1;
    if (cOldStatus == "I" && cNewStatus == "A") {
      OfferStartDate = true;
      Prompt().Show(pkInformation, Recertifies ? ResetRecertAndStartDatesText : ResetStartDateText);
    }
    if (cNewStatus == "I") {
      if (FindRequests(UnfulfilledCondition, std::nullopt))
        DeleteRequests(UnfulfilledCondition, std::nullopt, AllUncreditedDeletedText);
    } else if (cNewStatus == "S" && cOldStatus == "A") {
      // A delivery type without requests of its own leaves nothing to look for.
      if (const auto ScheduleType = ScheduleTypeOf(DeliveryType);
          ScheduleType && FindRequests(FutureUnfulfilledCondition, ScheduleType) &&
          Prompt().Ask(
              pkConfirmation,
              DeliveryType == "O" ? ScheduledDeliveriesOnFileText : EpisodicDeliveriesOnFileText,
              pbYesNo) == paYes)
        DeleteRequests(FutureUnfulfilledCondition, ScheduleType, FutureUncreditedDeletedText);
    }
  }

  History.WriteServiceChange(Old, New);
  History.WriteDietChange(Old, New);
  History.WriteDeliveryTypeChange(Old, New);

  if (Old.DefaultRoute != New.DefaultRoute) {
    History.WriteRouteChange(Old, New);
    const std::string_view ScheduleType = DeliveryType == "E" ? "E" : "S";
    if (FindRequests(FutureCondition, ScheduleType)) {
      if (DeliveryType == "O") Prompt().Show(pkWarning, ScheduledRouteText);
      if (DeliveryType == "E") Prompt().Show(pkWarning, EpisodicRouteText);
    }
  }

  const bool AddressChanged = History.WriteAddressChange(Old, New);
  const auto Text = [&Clients](const char* Name) { return Clients.FieldByName(Name)->AsString(); };
  if (AddressChanged ||
      (!New.Address1.empty() && (Clients.FieldByName("LATITUDE")->AsFloat() == 0 ||
                                 Clients.FieldByName("LONGITUDE")->AsFloat() == 0)))
    RequestGeocoding(PersonID,
                     New.Address1 + ", " + Text("CITY") + " " + Text("STATE") + " " + Text("ZIP"));

  History.WritePhoneChange(Old, New);
  History.WriteDeliveryDaysChange(Old, New);
  if (cNewStopDate != cStopDate) History.WriteStopDateChange(Old, New);
  if (cNewStartDate != cStartDate) History.WriteStartDateChange(Old, New);
  History.WriteRecertificationChange(Old, New);

  // The dates that follow from others. The record is edited only while the table still shows
  // the saved client, so that no other client's record takes them.
  const auto EditSaved = [&] {
    if (!ShowsSavedClient()) return false;
    if (!Editing(Clients)) Clients.Edit();
    return true;
  };
  TField& StopDate = *Clients.FieldByName("STOP_DTE");
  TField& ContractualStop = *Clients.FieldByName("CONTRACTUAL_STOP_DTE");
  const auto ClearStopDate = [&](bool Reactivation) {
    if (!EditSaved()) return;
    History.WriteStopDateCleared(Reactivation, StopDate.AsDateTime());
    StopDate.Clear();
    Clients.FieldByName("STOP_CODE")->Clear();
    Clients.FieldByName("STOP_REASON")->Clear();
  };

  if (cNewStatus == "I" && cOldStatus != "I" && EditSaved())
    Clients.FieldByName("INACTIVE_D")->SetAsDateTime(Today());

  if (cNewStatus == "A" && cOldStatus != "A") {
    if (AfterToday(StopDate) && ContractualStop.IsNull()) {
      if (Prompt().Ask(pkWarning, FutureStopDateText(StopDate.AsString()), pbYesNo) == paYes)
        ClearStopDate(true);
    } else if (AfterToday(StopDate) && AfterToday(ContractualStop)) {
      Prompt().Show(pkWarning, ContractualStopDateText);
    } else if (!StopDate.IsNull() && std::floor(StopDate.AsDateTime()) < Today()) {
      ClearStopDate(true);
    }
  }

  if (StopDate.IsNull() && !ContractualStop.IsNull() && EditSaved())
    StopDate.SetAsDateTime(ContractualStop.AsDateTime());

  TField& StartDate = *Clients.FieldByName("START_DTE");
  if (StartDate.AsString() != cStartDate && !StartDate.IsNull() && !StopDate.IsNull() &&
      ContractualStop.IsNull() &&
      std::floor(StartDate.AsDateTime()) > std::floor(StopDate.AsDateTime()) &&
      Prompt().Ask(pkConfirmation, StartAfterStopText, pbYesNo) == paYes)
    ClearStopDate(false);

  if (OfferStartDate && AfterSaveHooks.ResetStartDate && ShowsSavedClient()) {
    const bool Recertifies = TableConfig->FieldByName("RECERT_WKS")->AsInteger() >= 1;
    TField& Recert = *Clients.FieldByName("RECERT_DTE");
    TDateTime NewStart = StartDate.IsNull() ? Today() : StartDate.AsDateTime();
    TDateTime NewRecert = Recert.IsNull() ? Today() : Recert.AsDateTime();
    if (AfterSaveHooks.ResetStartDate(NewStart, Recertifies ? &NewRecert : nullptr) &&
        EditSaved()) {
      StartDate.SetAsDateTime(NewStart);
      if (Recertifies) Recert.SetAsDateTime(NewRecert);
    }
  }

  if (TField& Edited = *Clients.FieldByName("EDIT_DTE");
      (Edited.IsNull() || std::floor(Edited.AsDateTime()) != Today()) && EditSaved())
    Edited.SetAsDateTime(Today());

  if (cNewStartDate != cStartDate && !cNewStartDate.empty() && cNewFirstMealDate.empty() &&
      EditSaved())
    Clients.FieldByName("FIRST_ML_DTE")->SetAsDateTime(StartDate.AsDateTime());

  if (ShowsSavedClient() && Editing(Clients)) {
    Clients.Post();
    Clients.FlushBuffers();
  }
  AttachClientHandlers(true, false, true);

  ReviewHousehold(Clients, PersonID);

  if (FAfterPostDepth == 1) AttachClientHandlers(false, true, false);
  TableClientsIsFiltered = WasFiltered;
  ClientsBM = EditedRecord;
  RestoreClientsFilter(Clients);
}

void TDataModule1::RequestGeocoding(int32_t PersonID, const std::string& Address) {
  TGeocoder* Geocoder = AfterSaveHooks.Geocoder;
  if (!Geocoder) return;
  Geocoder->SetAPIKey(GoogleAPIKey);
  if (GoogleAPIKey.empty()) return;
  auto Request = std::make_shared<TGeocodeRequest>();
  Request->PersonID = PersonID;
  Request->Update = std::make_unique<TCairnQuery>();
  TCairnQuery& Update = *Request->Update;
  Update.SetSessionName("CairnSession1");
  Update.SetDatabaseName(CairnDatabase1.DatabaseName());
  Update.SetSQLText(
      "Update Clients set Latitude = :Lat, Longitude = :Long where Person_ID = :Person_ID");
  Update.ParamByName("Lat").SetDataType(ftFloat);
  Update.ParamByName("Long").SetDataType(ftFloat);
  Update.ParamByName("Person_ID").SetDataType(ftLargeint);
  FGeocodeRequests.push_back(Request);
  // The module may be gone when the reply comes: then the request went with it.
  Geocoder->GetGeocoding(Address, [this, Weak = std::weak_ptr<TGeocodeRequest>(Request)](
                                      const std::vector<TGeocodeResult>& Results) {
    const std::shared_ptr<TGeocodeRequest> Held = Weak.lock();
    if (!Held) return;
    std::erase(FGeocodeRequests, Held);
    try {
      for (const TGeocodeResult& R : Results) {
        Held->Update->ParamByName("Lat").SetAsFloat(R.Latitude);
        Held->Update->ParamByName("Long").SetAsFloat(R.Longitude);
        Held->Update->ParamByName("Person_ID").SetAsLargeInt(Held->PersonID);
        Held->Update->ExecSQL();
        Held->Update->Close();
      }
    } catch (...) {
      // The reply comes from the event loop, where no caller is left to answer for it.
      LogException("Geocoding reply", std::current_exception());
    }
  });
}

void TDataModule1::ReviewHousehold(TCairnTable& Clients, int32_t PersonID) {
  // Another member of a household that was just reviewed (a migration saves it) is not asked
  // about again.
  if (iHousehold_ID < 1 ||
      (aIDs[CurrentData][0] == aIDs[PriorData][0] && aIDs[CurrentData][1] != aIDs[PriorData][1]))
    return;
  const TDeliverySnapshot Saved = ReadDeliverySnapshot(Clients);
  const bool Unchanged =
      aServiceDates[CurrentData] == std::array{Saved.StartDate, Saved.StopDate} &&
      aStatus[CurrentData][0] == Saved.Status && aStatus[CurrentData][1] == Saved.DeliveryType &&
      aStatus[CurrentData][3] == Saved.Service &&
      aStatus[CurrentData][4] == Saved.OngoingFrequency &&
      aDeliveryDays[CurrentData] == Saved.Days && aDeliveryRoutes[CurrentData] == Saved.Routes &&
      aDeliveryStops[CurrentData] == Saved.Stops;
  if (Unchanged) return;
  aIDs[PriorData] = aIDs[CurrentData];
  aServiceDates[PriorData] = {Saved.StartDate, Saved.StopDate};
  aStatus[PriorData] = {Saved.Status, Saved.DeliveryType, aStatus[CurrentData][2], Saved.Service,
                        Saved.OngoingFrequency};
  aDeliveryDays[PriorData] = Saved.Days;
  aDeliveryRoutes[PriorData] = Saved.Routes;
  aDeliveryStops[PriorData] = Saved.Stops;

  TCairnQuery& Members = Query("QueryHouseholdMembersExcludingCurrentMember");
  Members.Close();
  Members.ParamByName("Household_ID").SetAsInteger(iHousehold_ID);
  Members.ParamByName("Person_ID").SetAsInteger(PersonID);
  Members.Open();
  const bool Others = !Members.IsEmpty();
  Members.Close();
  if (!Others || Prompt().Ask(pkInformation, CompareHouseholdMembersText, pbYesNo) != paYes ||
      !AfterSaveHooks.ShowHouseholdMembers)
    return;
  const TBookmark SavedAt = Clients.GetBookmark();
  Clients.DisableControls();
  // A member the list copies the settings onto is saved while the before-save handler is
  // detached: the migration runs its checks itself.
  TDeliveryRequestRules& Migration = DeliveryRequestRules();
  Migration.ClientBeforeSaveChecks = [this](TDataSet& D) { TableClientsBeforePost(D); };
  try {
    AfterSaveHooks.ShowHouseholdMembers(iHousehold_ID, PersonID, Saved);
  } catch (const std::exception& E) {
    LogException("ReviewHousehold", std::current_exception());
    Prompt().Show(pkError, E.what());
  }
  Migration.ClientBeforeSaveChecks = nullptr;
  Clients.EnableControls();
  if (Clients.BookmarkValid(SavedAt)) Clients.GotoBookmark(SavedAt);
}

}  // namespace bv
