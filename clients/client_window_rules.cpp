/*
 * Turns the current client row and a few configuration values into what the main window shows:
 * enabled controls, status items, captions, the masked identity number and the browse order.
 * ReadClientFacts reads the dataset; the other functions work on plain values passed in, keep no
 * state between calls and can be called in any order. Status and mapping codes are compared
 * exactly, while index and column names are folded to upper case first.
 */
#include "clients/client_window_rules.h"

#include <cmath>

#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"

namespace bv {

namespace {

std::string ClientRulesUpper(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Result;
}

}  // namespace

TClientFacts ReadClientFacts(const cairn::TDataSet& Clients) {
  TClientFacts Facts;
  // A closed or empty table leaves the defaults (no client, person 0, empty status), so no field
  // is read without a row.
  if (!Clients.Active() || Clients.IsEmpty()) return Facts;
  // A row without a client code is still a person: Client stays false while PersonID and Status
  // are filled, a case DeliveryControlStates provides for with status W.
  Facts.Client = !Clients.FieldByName("CLIENT_ID")->AsString().empty();
  Facts.PersonID = Clients.FieldByName("PERSON_ID")->AsInteger();
  Facts.Organization = Clients.FieldByName("ORG_CLIENT")->AsString() == "Y";
  Facts.Status = Clients.FieldByName("STATUS")->AsString();
  Facts.Active = Facts.Status == "A";
  return Facts;
}

std::vector<TRowControlState> DeliveryControlStates(const TRowControlFacts& Facts) {
  const bool Client = Facts.Client;
  // Status W without a client code enables the route and stop; the diets depend on MaxDietMod
  // alone, and the rest stay disabled.
  const bool Routed = Client || Facts.Status == "W";
  const bool Addresses = Client && Facts.AlternateAddresses;
  return {
      {"wwDBGridSuspends", Client},
      {"DBRichEditPreferences", Client},
      {"RzDBRadioGroupServices", Client},
      {"RzGroupBoxServices", Client},
      {"wwDBComboBoxDeliveryType", Client},
      {"wwDBComboBoxSchedule", Client},
      {"QzDbCheckListBoxDietRestrictions", Facts.MaxDietMod > 0},
      {"DBLookupComboDefaultRoute", Routed},
      {"wwDBSpinEditDefStop", Routed},
      {"ActionEditRoutesAndStops", Client},
      {"ButtonEditRoutes", Client},
      {"ButtonClearAltRoutes", Client},
      {"ActionAddressOverride", Addresses},
      {"ButtonAddrOverride", Addresses},
      {"ButtonAlternateAddresses", Addresses},
      {"ButtonAddrOverrideEpisodic", Addresses},
  };
}

TStatusChoices ClientStatusChoices(std::string_view Status, bool Client) {
  static const std::vector<std::string> Four = {"Active\tA", "Inactive\tI", "Stopped\tS",
                                                "Wait List\tW"};
  // For these three codes the list is filled but disabled, so the status can show its description
  // without being changed through the list.
  if (Status == "A" || Status == "I" || Status == "S") return {Four, false};
  if (Status == "W") return Client ? TStatusChoices{Four, true}
                                   : TStatusChoices{{"Wait List\tW", "No Status\t"}, true};
  if (Status == "N") return {{"Active\tA", "Wait List\tW", "Never Started\tN"}, true};
  // Any other code, the empty one included, is offered the wait list alone.
  return {{"Wait List\tW"}, true};
}

std::string AgeText(cairn::TDateTime BirthDate, cairn::TDateTime Today) {
  // Truncation keeps completed years of 365.25 days: 365 days give "(0)" and 366 give "(1)".
  const double Years = std::trunc((Today - BirthDate) / 365.25);
  return "(" + std::to_string(static_cast<long long>(Years)) + ")";
}

std::string MaskedIdentityNumber(std::string_view Number, std::string_view PostalFormat) {
  const auto From = [Number](size_t First, size_t Count) {
    // substr throws when the start lies past the end, so a short or empty number adds nothing
    // after the mask instead.
    return First >= Number.size() ? std::string() : std::string(Number.substr(First, Count));
  };
  // The offsets count the separators: "123-45-6789" keeps four characters from position 7 and
  // gives "xxx-xx-6789".
  if (PostalFormat == "USA") return "xxx-xx-" + From(7, 4);
  if (PostalFormat == "CAN") return "xxx-xxx-" + From(8, 3);
  return "xxxxx" + From(5, 6);
}

std::string SearchFieldForIndex(std::string_view IndexName) {
  const std::string Upper = ClientRulesUpper(IndexName);
  if (Upper == "LAST_FIRST") return "LAST_NAME";
  if (Upper == "FIRST_LAST") return "FIRST_NAME";
  if (Upper == "DEF_RTE" || Upper == "DEF_RTE_DEF_STOP") return "Def_Rte";
  if (Upper == "ADDRESS") return "Address1";
  if (Upper == "USER_DEFINED4") return "User_Def4";
  // An index not listed above is taken to bear its field's name and comes back with its case
  // unchanged.
  return std::string(IndexName);
}

std::string AlternateDirectionsCaption(std::string_view Description, std::string_view Route) {
  std::string Caption = Description.empty() ? std::string("Alternate Directions")
                                            : "Alternate Directions: " + std::string(Description);
  if (!Route.empty()) Caption += ", Route: " + std::string(Route);
  return Caption;
}

std::string ClientPopUpCaption(bool HasPopUp) {
  return HasPopUp ? "Edit Client Pop-Up" : "Add Client Pop-Up";
}

std::optional<TBrowseSort> BrowseSortForColumn(std::string_view FieldName) {
  static const struct {
    const char* Field;
    const char* Index;
    const char* Pane;
  } Sorts[] = {
      {"PERSON_ID", "Person_ID", "Sort: Person ID"},
      {"CLIENT_ID", "Client_ID", "Sort: Client ID"},
      {"LAST_NAME", "Last_First", "Sort: Last Name/First Name"},
      {"FIRST_NAME", "First_Last", "Sort: First Name/Last Name"},
      {"PHONE", "Phone", "Sort: Phone"},
      {"ZIP", "ZIP", "Sort: ZIP"},
      {"DEF_RTE", "Def_Rte", "Sort: Default Route"},
      {"STATUS", "Status", "Sort: Status"},
      {"HOUSEHOLD_ID", "Household_ID", "Sort: Household ID"},
  };
  const std::string Upper = ClientRulesUpper(FieldName);
  // The chosen index fits SearchFieldForIndex: a click on LAST_NAME gives Last_First, which that
  // function maps back to LAST_NAME.
  for (const auto& Sort : Sorts)
    if (Upper == Sort.Field) return TBrowseSort{Sort.Index, Sort.Pane};
  return std::nullopt;
}

bool MapEnabled(std::string_view Mapping, std::string_view MappingURL) {
  return Mapping == "M" || (Mapping == "Q" && !MappingURL.empty());
}

}  // namespace bv
