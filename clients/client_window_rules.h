#pragma once
// What the main window shows for the current client, as rules over plain values: the status
// pick list, the age, the masked identity number, the search field of an index, the captions of
// the directions tab and the pop-up command, the map address and the browse grid's sort order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/map_address.h"

#include "engine/support/date_time.h"

namespace cairn {
class TDataSet;
}

namespace bv {

// The facts of the current client row the window's enabling depends on.
struct TClientFacts {
  bool Client = false;        // Client_ID is not empty
  int32_t PersonID = 0;
  bool Organization = false;  // Org_Client is "Y"
  bool Active = false;        // Status is "A"
  std::string Status;
};
TClientFacts ReadClientFacts(const cairn::TDataSet& Clients);

// The delivery controls that follow the current row, by name: enabled for a client (a row with a
// client code); the default route and stop also for a wait-listed name; the diets when the
// configuration allows any modification; the alternate addresses for a client when the
// configuration allows them. Buttons of a command are named with it.
struct TRowControlState {
  const char* Name;
  bool Enabled;
};
struct TRowControlFacts {
  bool Client = false;
  std::string Status;
  int32_t MaxDietMod = 0;           // Config.MaxDietMod
  bool AlternateAddresses = false;  // Config.ENABLE_ALTERNATE_ADDRESSES
};
std::vector<TRowControlState> DeliveryControlStates(const TRowControlFacts& Facts);
// The diets' tooltip while the configuration allows no modification.
inline constexpr const char* NoDietModificationsText =
    "No diet modifications are allowed yet: set \"Maximum Diet Modifications Allowed Per "
    "Client\" in Edit > Table Maintenance > Configuration.";

// The status pick list: each item a description, a TAB and the stored code.
struct TStatusChoices {
  std::vector<std::string> Items;
  bool Enabled = true;
};
TStatusChoices ClientStatusChoices(std::string_view Status, bool Client);

// "(" + whole years of 365.25 days + ")".
std::string AgeText(cairn::TDateTime BirthDate, cairn::TDateTime Today);

// The identity number as the label shows it, by the configured postal format.
std::string MaskedIdentityNumber(std::string_view Number, std::string_view PostalFormat);

// The field the incremental search looks in for an index of the client table.
std::string SearchFieldForIndex(std::string_view IndexName);

// "Alternate Directions: " + description (or "Alternate Directions"), then ", Route: " + route.
std::string AlternateDirectionsCaption(std::string_view Description, std::string_view Route);
// "Edit Client Pop-Up" when the client has one, else "Add Client Pop-Up".
std::string ClientPopUpCaption(bool HasPopUp);


// The client index and sort-pane text a click on the browse grid's column title chooses; none
// for a column that does not sort.
struct TBrowseSort {
  std::string IndexName;
  std::string PaneText;
};
std::optional<TBrowseSort> BrowseSortForColumn(std::string_view FieldName);

// The "Get Map" button: mapping "M", or "Q" with a template.
bool MapEnabled(std::string_view Mapping, std::string_view MappingURL);

}  // namespace bv
