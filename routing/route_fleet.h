#pragma once
// The rest of the route-optimisation service's documents: the account's territories, its drivers
// and vehicles with their settings per day, and the routes the service has planned or approved,
// down to each step's timing, violations and tracking data. A hand reader requires the members
// its table marks; a name-matched reader requires none. The only writer is a vehicle's settings
// for the replace call. The rules of route_json.h hold throughout.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "routing/route_orders.h"

namespace bv {

class TTerritory {
 public:
  TTerritory() = default;
  explicit TTerritory(const TJSON& AJSON);  // every member required; "languageCode" may be null

  std::string id;
  std::string name;
  std::vector<int32_t> center;
  std::string timeZoneCode;
  std::string languageCode;
};

// The account's territories: one list for the whole program, refilled by every territories
// call. Used on the user-interface thread only.
class TTerritoryList {
 public:
  TTerritoryList() = delete;
  // Empties the list, then fills it from the reply's "territories" object, in document order
  // (none when the member is absent or not an object). A reply that fails to read leaves the
  // list empty and raises.
  static void Update(std::string_view AJSON);
  static int Count();
  static const TTerritory& GetTerritory(int AIndex);

 private:
  static std::vector<TTerritory> FTerritories;
};

// Name-matched.
class TDriver {
 public:
  TDriver() = default;
  explicit TDriver(const TJSON& AJSON);

  std::string id;
  std::string name;
  std::string email;
  std::string gpsDeviceId;
};

class TDriverList {
 public:
  // The reply's "drivers" object, each member one driver, in document order.
  explicit TDriverList(std::string_view AJSON);
  int Count() const { return int(FDrivers.size()); }
  const TDriver& GetDriver(int AIndex) const;

 private:
  std::vector<TDriver> FDrivers;
};

class TVehicleBase {
 public:
  TVehicleBase() = default;
  explicit TVehicleBase(const TJSON& AJSON) : TVehicleBase(AJSON, mrRequired) {}
  virtual ~TVehicleBase() = default;
  TVehicleBase(const TVehicleBase&) = default;
  TVehicleBase& operator=(const TVehicleBase&) = default;

  std::string id;  // the service's identifier
  int32_t idx = 0;
  std::string externalId;  // the agency's name of the vehicle
  bool tracked = false;
  std::string color;

 protected:
  TVehicleBase(const TJSON& AJSON, TMemberRule Rule);
};

// Name-matched.
class TVehicle : public TVehicleBase {
 public:
  TVehicle() = default;
  explicit TVehicle(const TJSON& AJSON);

  std::string gpsDeviceId;
};

class TVehicleList {
 public:
  // The reply's "vehicles" object, each member one vehicle, in document order.
  explicit TVehicleList(std::string_view AJSON);
  int Count() const { return int(FVehicles.size()); }
  const TVehicle& GetVehicle(int AIndex) const;

 private:
  std::vector<TVehicle> FVehicles;
};

class TBreak {
 public:
  TBreak() = default;
  TBreak(int32_t StartSec, int32_t EndSec, int32_t DurationSec)
      : startSec(StartSec), endSec(EndSec), durationSec(DurationSec) {}
  // The break's own reader: all three required (mrOptional: name-matched, as settings hold them).
  explicit TBreak(const TJSON& AJSON, TMemberRule Rule = mrRequired);

  int32_t startSec = 0;
  int32_t endSec = 0;
  int32_t durationSec = 0;
};

// A vehicle's settings for one day.
class TVehicleSettings {
 public:
  TVehicleSettings() = default;
  explicit TVehicleSettings(const TJSON& AJSON);

  // Compact text, members in the service's order, each conditional one only when it has a
  // value: the body of the replace call.
  std::string GetJSONForUpdate() const;

  int breaksCount() const { return int(breaks.size()); }
  const TBreak& GetBreaks(int AIndex) const;
  // Copies start, end and duration into the break already at that index.
  void SetBreaks(int AIndex, const TBreak& AValue);
  int regionIdsCount() const { return int(regionIds.size()); }
  const std::string& GetRegionId(int AIndex) const;
  void SetRegionId(int AIndex, const std::string& AValue);
  int tagsCount() const { return int(tags.size()); }
  const std::string& GetTag(int AIndex) const;
  void SetTag(int AIndex, const std::string& AValue);

  bool available = false;
  std::string notes;
  std::string departureDepotId;
  std::string arrivalDepotId;
  std::optional<TTimeWindow> timeWindow = TTimeWindow();  // read only when the reply has one
  bool flexStartTime = false;
  int32_t perStopCost = 0;
  int32_t perStopTimeSec = 0;
  int32_t maxWorkingTimeSec = 0;
  int32_t maxDrivingTimeSec = 0;
  int32_t maxDistanceMt = 0;
  int32_t maxOrders = 0;
  std::vector<TBreak> breaks;
  std::map<std::string, int32_t> loadCapacities;
  std::vector<std::string> regionIds;
  int32_t activationCost = 0;
  int32_t drivingTimeCost = 0;
  int32_t idleTimeCost = 0;
  int32_t serviceTimeCost = 0;
  int32_t breakTimeCost = 0;
  int32_t kmCost = 0;
  std::vector<std::string> tags;
  int32_t speedFactor = 0;
};

class TVehicleFull : public TVehicleBase {
 public:
  TVehicleFull() = default;
  explicit TVehicleFull(const TJSON& AJSON);

  std::map<std::string, TVehicleSettings> settings;  // keyed by day
};

// Name-matched.
class TPod {
 public:
  TPod() = default;
  explicit TPod(const TJSON& AJSON);

  int32_t sec = 0;
  std::vector<int32_t> latLng;
  std::string text;
  std::string token;
};

class TPodContainer {
 public:
  TPodContainer() : note(TPod()) {}
  explicit TPodContainer(const TJSON& AJSON);

  std::map<TSignatureType, TPod> signatures;
  std::map<std::string, TPod> pictures;
  std::optional<TPod> note;
};

// What the driver's device reported for a step.
class TTrackingData {
 public:
  TTrackingData() = default;
  explicit TTrackingData(const TJSON& AJSON);

  std::string driverId;
  std::string vehicleId;
  int32_t timeInSec = 0;
  std::vector<int32_t> timeInLatLng;
  int32_t timeOutSec = 0;
  std::vector<int32_t> timeOutLatLng;
  std::optional<TTrackingDataStatus> status;  // none when the reply gives none
  int32_t statusSec = 0;
  std::vector<int32_t> statusLatLng;
  int32_t timeInDetectedSec = 0;
  std::vector<int32_t> timeInDetectedLatLng;
  int32_t timeOutDetectedSec = 0;
  std::vector<int32_t> timeOutDetectedLatLng;
  TPodContainer pods;
};

class TRouteStep {
 public:
  TRouteStep() = default;
  explicit TRouteStep(const TJSON& AJSON);

  TRouteStepType type_ = rstDeparture;
  std::string orderId;  // empty for departure, arrival and break steps
  int32_t idleTimeSec = 0;
  int32_t perStopTimeSec = 0;
  int32_t arrivalSec = 0;
  int32_t startSec = 0;
  int32_t endSec = 0;
  int32_t driveToNextSec = 0;
  int32_t distanceToNextMt = 0;
  int32_t stopIdx = 0;
  std::string displayLabel;
  TEnumSet<TViolation> violations;
  TTrackingData trackingData;
};

class TRoute {
 public:
  TRoute() = default;
  explicit TRoute(const TJSON& AJSON);

  std::string id;
  int32_t revision = 0;
  std::string date;       // "yyyyMMdd"
  std::string vehicleId;  // the service's identifier
  std::string driverId;
  TEnumSet<TVehicleViolation> vehicleViolations;
  std::vector<TRouteStep> steps;  // in route order
};

// A reply about routes: each member an object keyed by identifier, each optional.
class TApprovedRoutesList {
 public:
  TApprovedRoutesList() = default;
  explicit TApprovedRoutesList(std::string_view AJSON);
  virtual ~TApprovedRoutesList() = default;

  std::map<std::string, TRoute> routes;
  std::map<std::string, TDriver> drivers;
  std::map<std::string, TVehicleFull> vehicles;
  std::map<std::string, TOrder> orders;
  std::map<std::string, TDepot> depots;
};

// The routes as they currently stand.
class TCurrentRoutesList : public TApprovedRoutesList {
 public:
  TCurrentRoutesList() = default;
  explicit TCurrentRoutesList(std::string_view AJSON) : TApprovedRoutesList(AJSON) {}
};

}  // namespace bv
