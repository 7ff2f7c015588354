#pragma once
// The prepared day and the route-optimisation service (WorkWave): the upload of the stops of
// the mapped routes as orders (one per delivery, the temporary start and end left out), the
// matching of the service's vehicles to the day's routes by their external id, and the
// retrieval of the routes the service holds for the delivery date, whose steps give the
// prepared deliveries their route and, as stop, their arrival time in seconds.
//
// The preparation's time stamp travels with every order as ISO 8601 text in whole seconds and
// is compared at that precision on the way back, so that workstations of other date formats
// agree. GUI-free; the messages go through the module's prompts.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"
#include "routing/workwave_api.h"

namespace bv {

class TDataModule1;
class TMappingData;
class TPrepareDeliveriesRules;
class TOrderInput;
class TTerritory;

inline constexpr std::string_view NoVehiclesText = "No WorkWave vehicles were found!";
inline constexpr std::string_view NoConfirmationText =
    "Error retrieving the WorkWave confirmation code. \r\nThe orders were not successfully sent "
    "to WorkWave.";
inline constexpr std::string_view SentToRetrieveText =
    "The orders have been successfully sent to WorkWave.\r\nAfter assigning and editing the "
    "routes click the\r\nRetreive Mapping button retrieve the routing data.";
inline constexpr std::string_view SentText = "Deliveries have been successfully sent to WorkWave.";
inline constexpr std::string_view NoTerritoryText = "WorkWave Territory list was empty.";
inline constexpr std::string_view StampMismatchText =
    "The WorkWave data does not match the current Brondevalle preparation.";
inline constexpr std::string_view NoOrdersOnRoutesText =
    "There were no WorkWave Orderes assigned to Routes for this date.";
inline constexpr std::string_view NoRouteDataText =
    "There was no WorkWave Route data to retrieve for the selected date.";
inline constexpr std::string_view TranslationIssueText =
    "An issue was encountered while translating \r\nthe retrieved WorkWave data. Do the "
    "Brondevalle Route\r\nCodes match the WorkWave Vehicle Names? \r\nIf so, there may be a "
    "problem with how the \r\nWorkWave data was retreived and stored.";

// The collection of the orders failed.
class EImportCSV : public cairn::Exception {
 public:
  using Exception::Exception;
};

// One order to send.
struct TOrderData {
  std::string DeliveryLocationAddress;
  std::string DeliveryNotes;
  cairn::TDateTime DeliveryDate = 0;
  std::string ClientName;
  int32_t Meals = 0;
  int32_t RecordID = 0;
  int32_t PersonID = 0;
  cairn::TDateTime PrepTimeStamp = 0;
  std::string RouteStop;
  int32_t Load = 0;
  std::string VehicleID;
};

// "2026-12-14T09:30:05": the stamp in whole seconds.
std::string PrepTimeStampText(cairn::TDateTime Stamp);
// The country of the agency's postal format ("USA" when none is set).
std::string CountryOfPostalFormat(std::string_view PostalFormat);
// The order input as the service takes it: the address, the notes, the delivery date as its one
// eligible day, the forced vehicle, the name, the meals as load "Meals" (x 100) and the custom
// fields "recordid", "personid" and "PrepTimeStamp".
void FillOrderInput(TOrderInput& Input, const TOrderData& Data);

class TRouteOptimisationRules {
 public:
  TRouteOptimisationRules(TDataModule1& Module, TPrepareDeliveriesRules& Prepared,
                          TWorkwaveConnection Connection);

  // WWRM_Vehicle_ID of each route of the preparation whose Route_ID equals a vehicle's
  // externalId exactly; the number matched. No vehicle at all is told.
  int RetrieveWorkWaveVehicles(const TTerritory& Territory);
  // The same in two steps: the service's vehicles matched to the routes (Route_ID to vehicle
  // id), nothing written; then the matches written into the routes table.
  std::map<std::string, std::string> MatchWorkWaveVehicles(const TTerritory& Territory);
  void StoreWorkWaveVehicles(const std::map<std::string, std::string>& Matched);
  // The orders of the mapping table's deliveries for the first territory, then the building of
  // its routes for the delivery date; the reply is checked for its confirmation code and told.
  // RetainRoutes forces each order onto its route's vehicle.
  void SendDataToWorkWave(TMappingData& Data, cairn::TDateTime DeliveryDate, bool RetainRoutes,
                          bool OptimizeAndRetrieve);
  // The service's current routes of the date into the prepared deliveries; the rows updated.
  int64_t ApplyWorkWaveResults(cairn::TDateTime DeliveryDate);

 private:
  const TTerritory& FirstTerritory(const TWorkwaveAPI& API) const;

  TDataModule1& FModule;
  TPrepareDeliveriesRules& FPrepared;
  TWorkwaveConnection FConnection;
};

}  // namespace bv
