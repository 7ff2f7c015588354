#pragma once
// Commands of the main window on the current client's record: filling its reference number from
// the agency's stored statement, and reading and writing the county and coordinates the geo-data
// dialog corrects.

#include <string_view>

#include "routing/client_geo_data.h"

namespace bv {

class TDataModule1;

inline constexpr std::string_view PopulateURNStatement = "POPULATE_URN";
inline constexpr std::string_view SaveBeforeURNText =
    "Save your changes to the Client record before populating the URN?";
inline constexpr std::string_view URNAlreadyPopulatedText =
    "This Client's URN is already populated! Remove the \r\nexisting URN before trying to "
    "populate it again.";

// Runs "POPULATE_URN" for the current client (every ":Person_ID" its number) when the client has
// no URN yet, then reads the clients again and keeps the client current. Nothing happens without
// a statement; a client being edited is saved first on Yes, and left in its edit on No with
// nothing run. A failing statement shows its error and leaves the client as it was. A user
// whose rights do not allow changes is refused (ERightsRefused).
void PopulateURN(TDataModule1& Module);

TClientGeoData ReadClientGeoData(TDataModule1& Module);
// Into the client's edit (begun unless already editing or inserting); not saved here.
void WriteClientGeoData(TDataModule1& Module, const TClientGeoData& Data);

}  // namespace bv
