/*
 * Compares two snapshots of a client record, one from before a save and one from after it, and
 * writes one or two audit rows for the differences it recognises. A caller fills both snapshots
 * with ReadClientHistoryValues and passes them to WriteChanges, or calls the single steps when its
 * own work has to come between them. The steps build their texts, looking up services, stop
 * reasons and diets through a query private to the object, and hand them to WriteEvent. A second
 * row reuses the parameters that WriteEvent left bound in the module's shared insert statement, so
 * nothing else may bind that statement between the two.
 */
#include "app/client_save_history.h"

#include <cstdlib>

#include "app/data_module1.h"
#include "app/delivery_request_rules.h"
#include "app/rules_support.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

// Indexed together with DeliveryDayFields, so both must keep the same weekday order. Each text
// must stay two letters long, because WriteDeliveryDaysChange takes a length of 2 to mean a single
// day.
constexpr const char* DayTexts[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};

// Keeps null apart from an empty text. PhoneChangeBeginning words the two differently, and
// WriteRouteChange shows only a null route as "none".
std::optional<std::string> NullableText(const cairn::TDataSet& D, const char* Name) {
  const cairn::TField* F = D.FieldByName(Name);
  if (F->IsNull()) return std::nullopt;
  return F->AsString();
}

std::optional<cairn::TDateTime> NullableDate(const cairn::TDataSet& D, const char* Name) {
  const cairn::TField* F = D.FieldByName(Name);
  if (F->IsNull()) return std::nullopt;
  return F->AsDateTime();
}

std::string OptionalDateText(const std::optional<cairn::TDateTime>& Date) {
  return Date ? cairn::DateToStr(*Date) : std::string();
}

// The key by which two addresses are compared. "123 Main Street" and "123 MAIN ST." both give "123
// MAIN S" and so count as the same address; a difference after the tenth character or in case
// alone is not seen. A shorter address is taken whole.
std::string FirstTenUpper(std::string_view Address) {
  return cairn::AnsiUpperCase(Address.substr(0, 10));
}

}  // namespace

std::string DeliveryDaysText(const cairn::TDataSet& Clients) {
  std::string Text;
  for (size_t I = 0; I < 7; ++I)
    if (Clients.FieldByName(DeliveryDayFields[I])->AsBoolean()) Text += DayTexts[I];
  return Text;
}

// The result holds its own values and no reference to the dataset, so a snapshot taken as editing
// begins stays as it was while the row is edited and posted.
TClientHistoryValues ReadClientHistoryValues(const cairn::TDataSet& Clients) {
  TClientHistoryValues V;
  V.Status = Clients.FieldByName("STATUS")->AsString();
  if (const cairn::TField* F = Clients.FieldByName("SVCS_USED"); !F->IsNull())
    V.Service = F->AsInteger();
  // Null and 0 both mean no diets here, so a change from one to the other writes no row. SVCS_USED
  // above differs: there null and 0 are two values.
  V.DietMask = Clients.FieldByName("DIET_RESTR")->IsNull()
                   ? 0
                   : Clients.FieldByName("DIET_RESTR")->AsInteger();
  V.DeliveryType = Clients.FieldByName("DELIVERY_TYPE")->AsString();
  V.DefaultRoute = NullableText(Clients, "DEF_RTE");
  V.Address1 = Clients.FieldByName("ADDRESS1")->AsString();
  V.Phone = NullableText(Clients, "PHONE");
  V.PhoneDesc = NullableText(Clients, "PHONE_DESC");
  V.DeliveryDays = DeliveryDaysText(Clients);
  V.StartDate = NullableDate(Clients, "START_DTE");
  V.StopDate = NullableDate(Clients, "STOP_DTE");
  V.RecertDate = NullableDate(Clients, "RECERT_DTE");
  V.StopCode = Clients.FieldByName("STOP_CODE")->AsString();
  V.StopReason = Clients.FieldByName("STOP_REASON")->AsString();
  return V;
}

// Joins a beginning chosen by the old code to an ending chosen by the new one. "A" to "S" gives
// "Status changed from Active to Stopped."; an empty or unknown old code with "A" gives "Added
// status of Active."; "I" to an empty code gives "Status changed from Inactive to no status."
std::string StatusChangeText(std::string_view OldStatus, std::string_view NewStatus) {
  struct TStatusName {
    std::string_view Code, Beginning, Ending;
  };
  static constexpr TStatusName Names[] = {
      {"A", "Status changed from Active to ", "Active."},
      {"I", "Status changed from Inactive to ", "Inactive."},
      {"S", "Status changed from Stopped to ", "Stopped."},
      {"W", "Status changed from Wait List to ", "Wait List."},
      {"N", "Status changed from Never Started to ", "Never Started."},
  };
  std::string_view Beginning = "Added status of ", Ending = "no status.";
  for (const TStatusName& N : Names) {
    if (N.Code == OldStatus) Beginning = N.Beginning;
    if (N.Code == NewStatus) Ending = N.Ending;
  }
  // "N" is left out on purpose of this test's meaning: only A, I, S and W count as a status held
  // before, so going from one of them to "N" reads as a change, while an empty or unknown old code
  // reads as a new client.
  const bool KnownOld =
      OldStatus == "A" || OldStatus == "I" || OldStatus == "S" || OldStatus == "W";
  if (NewStatus == "N" && !KnownOld) return "Client created with status of Never Started.";
  return std::string(Beginning) + std::string(Ending);
}

// A null description and a code missing from the list differ only in the capital of "Phone". Both
// spellings are stored text, so they must not be merged into one.
std::string PhoneChangeBeginning(const std::optional<std::string>& OldPhoneDesc) {
  if (!OldPhoneDesc) return "Old Phone: ";
  static constexpr std::pair<std::string_view, std::string_view> Kinds[] = {
      {"P", "Primary"},     {"H", "Home"},   {"W", "Work"},    {"C", "Mobile"},   {"M", "Mother"},
      {"F", "Father"},      {"S", "Sister"}, {"B", "Brother"}, {"D", "Daughter"}, {"N", "Son"},
      {"G", "Grandparent"}, {"R", "Friend"}, {"O", "Other"},   {"X", "No Phone"},
  };
  for (const auto& [Code, Name] : Kinds)
    if (Code == *OldPhoneDesc) return "Old phone (" + std::string(Name) + "): ";
  return "Old phone: ";
}

// ---- TClientHistory

TClientHistory::TClientHistory(TDataModule1& Module, int32_t PersonID, std::string ClientID)
    : FModule(Module),
      FPersonID(PersonID),
      FClientID(std::move(ClientID)),
      FLookup(std::make_unique<cairn::TCairnQuery>()) {
  // Its own statement for the names, so no shared scratch query changes under its callers.
  const cairn::TCairnQuery& Insert = Module.Query("QueryInsertHistory");
  FLookup->SetSessionName(Insert.SessionName());
  FLookup->SetDatabaseName(Insert.DatabaseName());
}

// Defined here, where TCairnQuery is a complete type; the header only declares that class, and the
// unique_ptr needs the full type to delete the query.
TClientHistory::~TClientHistory() = default;

void TClientHistory::WriteEvent(std::string_view Event, std::optional<cairn::TDateTime> EventDate) {
  AddHistoryRow(FModule, FPersonID, FClientID, Event, EventDate);
}

// Call it directly after WriteEvent. Only Event is bound again, so a row written in between for
// another client or date would lend this one its person, time and event date.
void TClientHistory::WriteSecondRow(std::string_view Event) {
  // The other parameters are still bound from the row before.
  cairn::TCairnQuery& Insert = FModule.Query("QueryInsertHistory");
  Insert.Close();
  Insert.ParamByName("Event").SetAsString(Event);
  ExecAndClose(Insert);
}

// Gives nullopt both for no service and for a number without a row in SERVICES, so that each
// caller can supply its own wording for the gap.
std::optional<std::string> TClientHistory::ServiceDescription(
    const std::optional<int32_t>& Service) {
  if (!Service) return std::nullopt;
  FLookup->Close();
  FLookup->SetSQLText("Select SERVICE_DESC from SERVICES where SERVICE_ID = :Service_ID");
  FLookup->ParamByName("Service_ID").SetAsInteger(*Service);
  FLookup->Open();
  std::optional<std::string> Name;
  if (!FLookup->IsEmpty()) Name = FLookup->FieldByName("SERVICE_DESC")->AsString();
  FLookup->Close();
  return Name;
}

std::string TClientHistory::ServiceName(const std::optional<int32_t>& Service) {
  return ServiceDescription(Service).value_or("unnamed service");
}

// The code is kept as text but STOP_ID is a number. strtol reads the leading digits and yields 0
// for a text that has none, so such a code looks up STOP_ID 0 instead of raising an error. Without
// a matching row the result is empty.
std::string TClientHistory::StopReasonDescription(std::string_view StopCode) {
  FLookup->Close();
  FLookup->SetSQLText("Select STOP_REASON from StopReasons where STOP_ID = :Stop_ID");
  FLookup->ParamByName("Stop_ID").SetAsInteger(
      int32_t(std::strtol(std::string(StopCode).c_str(), nullptr, 10)));
  FLookup->Open();
  const std::string Text =
      FLookup->IsEmpty() ? std::string() : FLookup->FieldByName("STOP_REASON")->AsString();
  FLookup->Close();
  return Text;
}

// Bit i stands for Diet_ID i + 1. A mask of 5 has bits 0 and 2 set, so the codes of diets 1 and 3
// are joined as "code/code". The statement is set once and run again for each set bit with a new
// parameter. The sign bit is not read, and a mask of 0 or below gives an empty text.
std::string TClientHistory::DietList(int32_t Mask) {
  std::string Text;
  if (Mask <= 0) return Text;
  FLookup->Close();
  FLookup->SetSQLText("Select Diet_Code from Diets where Diet_ID = :Diet_ID");
  for (int32_t Bit = 0; Bit < 31; ++Bit) {
    if ((Mask & (int32_t{1} << Bit)) == 0) continue;
    FLookup->Close();
    FLookup->ParamByName("Diet_ID").SetAsInteger(Bit + 1);
    FLookup->Open();
    if (!Text.empty()) Text += '/';
    // A bit without a diet row is shown by its number, so a stale mask is noticed.
    Text += FLookup->IsEmpty() ? "?" + std::to_string(Bit + 1)
                               : FLookup->FieldByName("Diet_Code")->AsString();
  }
  FLookup->Close();
  return Text;
}

void TClientHistory::WriteStatusChange(const TClientHistoryValues& Old,
                                       const TClientHistoryValues& New) {
  if (New.Status != Old.Status)
    WriteEvent(StatusChangeText(Old.Status, New.Status), cairn::Today());
}

// Comparing the optionals makes setting and clearing a service count as changes too. A cleared
// service takes the last branch and reads "Changed from ... to unnamed service".
void TClientHistory::WriteServiceChange(const TClientHistoryValues& Old,
                                        const TClientHistoryValues& New) {
  if (Old.Service == New.Service) return;
  if (!Old.Service)
    // A service number of no service row reads "new, unnamed service" here.
    WriteEvent("Started on " + (ServiceDescription(New.Service).value_or("new, unnamed service")),
               cairn::Today());
  else
    WriteEvent("Changed from " + ServiceName(Old.Service) + " to " + ServiceName(New.Service),
               cairn::Today());
}

void TClientHistory::WriteDietChange(const TClientHistoryValues& Old,
                                     const TClientHistoryValues& New) {
  if (Old.DietMask == New.DietMask) return;
  if (New.DietMask == 0) {
    WriteEvent("Dietary restriction removed", cairn::Today());
  } else if (Old.DietMask == 0) {
    WriteEvent("Diet added: " + DietList(New.DietMask), cairn::Today());
  } else {
    // Both lists are looked up before the first row is written, so a failing lookup cannot leave a
    // "frm" row without its "to" row. Two rows are used here because each list can hold up to 31
    // codes.
    const std::string OldList = DietList(Old.DietMask), NewList = DietList(New.DietMask);
    WriteEvent("Diet chgd frm: " + OldList, cairn::Today());
    WriteSecondRow("Diet chgd to: " + NewList);
  }
}

// Only the four pairs in the table produce a row. Clearing the type writes nothing, and neither
// does a change from or to a code other than "E" and "O".
void TClientHistory::WriteDeliveryTypeChange(const TClientHistoryValues& Old,
                                             const TClientHistoryValues& New) {
  if (New.DeliveryType.empty() || New.DeliveryType == Old.DeliveryType) return;
  struct TTypeChange {
    std::string_view From, To, Text;
  };
  static constexpr TTypeChange Changes[] = {
      {"E", "O", "Delivery type changed to Ongoing"},
      {"O", "E", "Delivery type changed to Episodic"},
      {"", "O", "Delivery type set to Ongoing"},
      {"", "E", "Delivery type set to Episodic"},
  };
  for (const TTypeChange& C : Changes)
    if (C.From == Old.DeliveryType && C.To == New.DeliveryType) WriteEvent(C.Text, cairn::Today());
}

void TClientHistory::WriteRouteChange(const TClientHistoryValues& Old,
                                      const TClientHistoryValues& New) {
  if (Old.DefaultRoute == New.DefaultRoute) return;
  WriteEvent("Default rte chgd frm " + Old.DefaultRoute.value_or("none") + " to " +
                 New.DefaultRoute.value_or("none"),
             cairn::Today());
}

// Whether the address changed is decided by its first ten characters, but the rows carry both
// addresses in full. The result is false exactly when no rows were written.
bool TClientHistory::WriteAddressChange(const TClientHistoryValues& Old,
                                        const TClientHistoryValues& New) {
  if (FirstTenUpper(Old.Address1) == FirstTenUpper(New.Address1)) return false;
  WriteEvent(Old.Address1.empty() ? "Empty address replaced" : "Old address: " + Old.Address1,
             cairn::Today());
  WriteSecondRow(New.Address1.empty() ? "Replaced with empty address."
                                      : "New address: " + New.Address1);
  return true;
}

// Records the number being replaced, not the new one. A first phone number therefore leaves no
// row, nor does a change of PHONE_DESC alone; null and empty numbers are treated as equal.
void TClientHistory::WritePhoneChange(const TClientHistoryValues& Old,
                                      const TClientHistoryValues& New) {
  const std::string OldPhone = Old.Phone.value_or(""), NewPhone = New.Phone.value_or("");
  if (OldPhone == NewPhone || OldPhone.empty()) return;
  WriteEvent(PhoneChangeBeginning(Old.PhoneDesc) + OldPhone, cairn::Today());
}

// Writes nothing when the old snapshot has no status. The old days choose the wording: "Mo" has
// length 2 and gives "Deliv Day chgd frm Mo to ...", while "MoWe" or no days at all give "Deliv
// Days", with "none" standing for an empty list.
void TClientHistory::WriteDeliveryDaysChange(const TClientHistoryValues& Old,
                                             const TClientHistoryValues& New) {
  if (Old.DeliveryDays == New.DeliveryDays || Old.Status.empty()) return;
  auto Days = [](const std::string& D) { return D.empty() ? std::string("none") : D; };
  WriteEvent(
      std::string(Old.DeliveryDays.size() == 2 ? "Deliv Day chgd frm " : "Deliv Days chgd frm ") +
          Days(Old.DeliveryDays) + " to " + Days(New.DeliveryDays),
      cairn::Today());
}

// The dates are compared as formatted text, so a different time on the same day is no change. A
// new stop code or reason with the same date writes no row either. An empty code or "0" means that
// no reason was chosen, which skips the lookup.
void TClientHistory::WriteStopDateChange(const TClientHistoryValues& Old,
                                         const TClientHistoryValues& New) {
  const std::string OldText = OptionalDateText(Old.StopDate),
                    NewText = OptionalDateText(New.StopDate);
  if (OldText == NewText) return;
  if (NewText.empty()) {
    WriteEvent("Stop date of " + OldText + " removed.", Old.StopDate);
  } else if (New.StopCode.empty() || New.StopCode == "0") {
    WriteEvent("Stop date of " + NewText + " added.", New.StopDate);
  } else {
    WriteEvent("Stop date of " + NewText + " - " + StopReasonDescription(New.StopCode) + " " +
                   New.StopReason,
               New.StopDate);
  }
}

// A removed date leaves no new one to refer to, so its row carries the old date as event date;
// otherwise the row carries the new date. Replacing one date by another reads as "added".
void TClientHistory::WriteStartDateChange(const TClientHistoryValues& Old,
                                          const TClientHistoryValues& New) {
  const std::string OldText = OptionalDateText(Old.StartDate),
                    NewText = OptionalDateText(New.StartDate);
  if (OldText == NewText) return;
  if (NewText.empty())
    WriteEvent("Start date of " + OldText + " removed.", Old.StartDate);
  else
    WriteEvent("Start Date of " + NewText + " added.", New.StartDate);
}

// Only an existing date that is changed or removed is recorded; entering the first one writes no
// row. The text and the event date both name the old date, and the new one does not appear.
void TClientHistory::WriteRecertificationChange(const TClientHistoryValues& Old,
                                                const TClientHistoryValues& New) {
  if (!Old.RecertDate || Old.RecertDate == New.RecertDate) return;
  const std::string OldText = OptionalDateText(Old.RecertDate);
  WriteEvent(New.RecertDate ? "Recertification Date updated from " + OldText
                            : "Recertification Date (" + OldText + ") removed",
             Old.RecertDate);
}

void TClientHistory::WriteStopDateCleared(bool Reactivation, cairn::TDateTime StopDate) {
  WriteEvent(std::string(Reactivation ? "Due to reactivation" : "Due to new start date") +
                 ", stop date " + cairn::DateToStr(StopDate) + " cleared.",
             StopDate);
}

// The order here is the order in which the rows are inserted. The steps are independent in their
// comparisons, but an exception in one stops those after it. The result of WriteAddressChange is
// dropped, so a caller that needs it has to call the steps itself.
void TClientHistory::WriteChanges(const TClientHistoryValues& Old,
                                  const TClientHistoryValues& New) {
  WriteStatusChange(Old, New);
  WriteServiceChange(Old, New);
  WriteDietChange(Old, New);
  WriteDeliveryTypeChange(Old, New);
  WriteRouteChange(Old, New);
  WriteAddressChange(Old, New);
  WritePhoneChange(Old, New);
  WriteDeliveryDaysChange(Old, New);
  WriteStopDateChange(Old, New);
  WriteStartDateChange(Old, New);
  WriteRecertificationChange(Old, New);
}

}  // namespace bv
