/*
 * Works on whichever record is current in the module's client table. PopulateURN settles a pending
 * edit, runs a stored statement against the database and brings the table back to the same client.
 * ReadClientGeoData and WriteClientGeoData carry values between that record and a plain structure,
 * and the write leaves saving to the caller.
 */
#include "clients/client_record_commands.h"

#include <exception>
#include <string>

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"

namespace bv {

using cairn::TCairnTable;

void PopulateURN(TDataModule1& Module) {
  cairn::TCairnQuery& Scratch = Module.Query("QueryTempHolder");
  // Closes the shared scratch query on every return and on an exception.
  cairn::TScopeExit CloseScratch([&] { Scratch.Close(); });
  Scratch.Close();
  if (Module.GetSQLStatement(*Module.QueryGetSQLStatement, PopulateURNStatement).empty()) return;
  // The statement writes past the client table's own gate.
  Module.RequireRight(rkWrite);
  TCairnTable& Clients = Module.Table("TableClients");
  if (Editing(Clients)) {
    // Reading the clients again would save the edit, which the user has just declined.
    if (Module.Prompt().Ask(pkConfirmation, SaveBeforeURNText, pbYesNo) != paYes) return;
    Clients.Post();
  }
  // Tested after the save, so a URN entered in the edit just posted also counts as populated.
  if (!Clients.FieldByName("URN")->AsString().empty()) {
    Module.Prompt().Show(pkWarning, URNAlreadyPopulatedText);
    return;
  }
  // The number is noted before the refresh because it is the key that finds the client again
  // afterwards.
  const int32_t PersonID = Clients.FieldByName("PERSON_ID")->AsInteger();
  try {
    RunStoredStatement(Module, PopulateURNStatement, {{":Person_ID", std::to_string(PersonID)}});
  } catch (const std::exception& E) {
    Module.Prompt().Show(pkError, E.what());
    return;
  }
  // The statement changes the row behind the table's back, so the table must be read again before
  // it can show the new URN.
  Clients.Refresh();
  Clients.Locate("PERSON_ID", cairn::Variant(PersonID), {});
}

TClientGeoData ReadClientGeoData(TDataModule1& Module) {
  TCairnTable& Clients = Module.Table("TableClients");
  const auto Text = [&Clients](const char* Name) { return Clients.FieldByName(Name)->AsString(); };
  TClientGeoData Data;
  Data.Address1 = Text("ADDRESS1");
  Data.City = Text("CITY");
  Data.State = Text("STATE");
  Data.ZIP = Text("ZIP");
  Data.County = Text("COUNTY");
  Data.Latitude = Clients.FieldByName("LATITUDE")->AsFloat();
  Data.Longitude = Clients.FieldByName("LONGITUDE")->AsFloat();
  return Data;
}

// Only the county and the coordinates are written; the address, city, state and ZIP in Data are
// ignored.
void WriteClientGeoData(TDataModule1& Module, const TClientGeoData& Data) {
  TCairnTable& Clients = Module.Table("TableClients");
  if (!Editing(Clients)) Clients.Edit();
  Clients.FieldByName("COUNTY")->SetAsString(Data.County);
  Clients.FieldByName("LATITUDE")->SetAsFloat(Data.Latitude);
  Clients.FieldByName("LONGITUDE")->SetAsFloat(Data.Longitude);
}

}  // namespace bv
