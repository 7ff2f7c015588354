/*
 * Turns the route service's JSON replies into typed objects, and one vehicle's settings back into
 * JSON. A reply arrives as text, is parsed once, and each constructor then reads its own members
 * from its part of the document, building nested objects the same way. The rule passed with a
 * member decides whether a missing or null one raises or leaves an empty value; a wrong type
 * raises whatever the rule, and the object is then never finished. Territories differ in landing
 * in one static list that the whole program shares.
 */
#include "routing/route_fleet.h"

namespace bv {

std::vector<TTerritory> TTerritoryList::FTerritories;

// "languageCode" has to be in the reply, but a null there is accepted and reads as empty text. The
// other four raise on null as well as on absence.
TTerritory::TTerritory(const TJSON& AJSON)
    : id(ReadText(AJSON, "id", mrRequired)),
      name(ReadText(AJSON, "name", mrRequired)),
      center(ReadIntegerArray(AJSON, "center", mrRequired)),
      timeZoneCode(ReadText(AJSON, "timeZoneCode", mrRequired)),
      languageCode(ReadText(AJSON, "languageCode", mrPresentOrNull)) {}

void TTerritoryList::Update(std::string_view AJSON) {
  // Comes before the parse because ParseJSONObject raises on bad text; cleared later, the list
  // would still hold the previous reply's territories after a failure.
  FTerritories.clear();
  const TJSON Document = ParseJSONObject(AJSON);
  const auto Territories = Document.find("territories");
  // Tested by hand because ReadObject would raise on a member of the wrong type, while here an
  // array or a null simply means no territories.
  if (Territories == Document.end() || !Territories->is_object()) return;
  // The new vector is complete before it is assigned, so a territory that fails to read halfway
  // leaves the list empty, not partly filled.
  FTerritories = ReadListedObjects<TTerritory>(Document, "territories");
}

int TTerritoryList::Count() {
  return int(FTerritories.size());
}

// The reference points into the shared list, so it must not be kept across a call to Update, which
// destroys the elements.
const TTerritory& TTerritoryList::GetTerritory(int AIndex) {
  return ItemAt(FTerritories, AIndex, "territories");
}

TDriver::TDriver(const TJSON& AJSON)
    : id(ReadText(AJSON, "id", mrOptional)),
      name(ReadText(AJSON, "name", mrOptional)),
      email(ReadText(AJSON, "email", mrOptional)),
      gpsDeviceId(ReadText(AJSON, "gpsDeviceId", mrOptional)) {}

TDriverList::TDriverList(std::string_view AJSON)
    : FDrivers(ReadListedObjects<TDriver>(ParseJSONObject(AJSON), "drivers")) {}

const TDriver& TDriverList::GetDriver(int AIndex) const {
  return ItemAt(FDrivers, AIndex, "drivers");
}

// The derived class picks the strictness: TVehicle passes mrOptional, while TVehicleFull comes
// through the public constructor, which passes mrRequired.
TVehicleBase::TVehicleBase(const TJSON& AJSON, TMemberRule Rule)
    : id(ReadText(AJSON, "id", Rule)),
      idx(ReadInteger(AJSON, "idx", Rule)),
      externalId(ReadText(AJSON, "externalId", Rule)),
      tracked(ReadFlag(AJSON, "tracked", Rule)),
      color(ReadText(AJSON, "color", Rule)) {}

// With mrOptional a vehicle lacking "id" or "idx" is still accepted, with empty text and 0 in
// their place.
TVehicle::TVehicle(const TJSON& AJSON)
    : TVehicleBase(AJSON, mrOptional), gpsDeviceId(ReadText(AJSON, "gpsDeviceId", mrOptional)) {}

TVehicleList::TVehicleList(std::string_view AJSON)
    : FVehicles(ReadListedObjects<TVehicle>(ParseJSONObject(AJSON), "vehicles")) {}

const TVehicle& TVehicleList::GetVehicle(int AIndex) const {
  return ItemAt(FVehicles, AIndex, "vehicles");
}

// Under mrOptional a missing time becomes 0, so {"startSec": 3600} gives a break of 3600, 0, 0.
TBreak::TBreak(const TJSON& AJSON, TMemberRule Rule)
    : startSec(ReadInteger(AJSON, "startSec", Rule)),
      endSec(ReadInteger(AJSON, "endSec", Rule)),
      durationSec(ReadInteger(AJSON, "durationSec", Rule)) {}

TVehicleSettings::TVehicleSettings(const TJSON& AJSON) {
  available = ReadFlag(AJSON, "available", mrRequired);
  notes = ReadText(AJSON, "notes", mrRequired);
  departureDepotId = ReadText(AJSON, "departureDepotId", mrOptional);
  arrivalDepotId = ReadText(AJSON, "arrivalDepotId", mrOptional);
  // The member's initialiser holds a default window. Without this reset, a reply with no window
  // would keep that one and GetJSONForUpdate would send it to the service.
  timeWindow.reset();
  if (const TJSON* Window = ReadObject(AJSON, "timeWindow", mrOptional))
    timeWindow = TTimeWindow(ReadInteger(*Window, "startSec", mrOptional),
                             ReadInteger(*Window, "endSec", mrOptional));
  flexStartTime = ReadFlag(AJSON, "flexStartTime", mrRequired);
  perStopCost = ReadInteger(AJSON, "perStopCost", mrRequired);
  perStopTimeSec = ReadInteger(AJSON, "perStopTimeSec", mrRequired);
  maxWorkingTimeSec = ReadInteger(AJSON, "maxWorkingTimeSec", mrRequired);
  maxDrivingTimeSec = ReadInteger(AJSON, "maxDrivingTimeSec", mrRequired);
  maxDistanceMt = ReadInteger(AJSON, "maxDistanceMt", mrRequired);
  maxOrders = ReadInteger(AJSON, "maxOrders", mrRequired);
  // The dereference relies on mrRequired: ReadArray then raises on a missing or null member and
  // never returns a null pointer. The same holds for ReadObject in the loop below.
  for (const TJSON& Item : *ReadArray(AJSON, "breaks", mrRequired))
    breaks.emplace_back(AsObject(Item, "breaks"), mrOptional);
  // Keys are the service's own and are stored in ANSI. If a key occurs twice, the later value
  // wins, because each entry is assigned in document order.
  for (const auto& [Key, Value] : ReadObject(AJSON, "loadCapacities", mrRequired)->items())
    loadCapacities[AnsiOf(Key)] = AsInteger(Value, "loadCapacities");
  regionIds = ReadTextArray(AJSON, "regionIds", mrRequired);
  activationCost = ReadInteger(AJSON, "activationCost", mrRequired);
  drivingTimeCost = ReadInteger(AJSON, "drivingTimeCost", mrRequired);
  idleTimeCost = ReadInteger(AJSON, "idleTimeCost", mrRequired);
  serviceTimeCost = ReadInteger(AJSON, "serviceTimeCost", mrRequired);
  breakTimeCost = ReadInteger(AJSON, "breakTimeCost", mrRequired);
  kmCost = ReadInteger(AJSON, "kmCost", mrRequired);
  tags = ReadTextArray(AJSON, "tags", mrRequired);
  speedFactor = ReadInteger(AJSON, "speedFactor", mrRequired);
}

// Members appear in the text in the order of the statements here, so moving a line changes the
// body that is sent. The result need not be readable by the constructor above, which requires
// "breaks", "loadCapacities", "regionIds" and "tags" even when they are empty.
std::string TVehicleSettings::GetJSONForUpdate() const {
  TJSON Object = TJSON::object();
  Object["available"] = available;
  Object["notes"] = JSONText(notes);
  // Empty means no depot was given, matching the optional rule used when reading. Notes, by
  // contrast, are required there and are sent even when empty.
  if (!departureDepotId.empty()) Object["departureDepotId"] = JSONText(departureDepotId);
  if (!arrivalDepotId.empty()) Object["arrivalDepotId"] = JSONText(arrivalDepotId);
  // Settings built by the default constructor do hold a window and send it; settings read from a
  // reply without one do not.
  if (timeWindow) Object["timeWindow"] = timeWindow->GetJSONObject();
  Object["flexStartTime"] = flexStartTime;
  Object["perStopCost"] = perStopCost;
  Object["perStopTimeSec"] = perStopTimeSec;
  Object["maxWorkingTimeSec"] = maxWorkingTimeSec;
  Object["maxDrivingTimeSec"] = maxDrivingTimeSec;
  Object["maxDistanceMt"] = maxDistanceMt;
  Object["maxOrders"] = maxOrders;
  if (!breaks.empty()) {
    TJSON Breaks = TJSON::array();
    // All three times are written for each break, so one that was missing in the reply goes back
    // as 0.
    for (const TBreak& B : breaks)
      Breaks.push_back(
          {{"startSec", B.startSec}, {"endSec", B.endSec}, {"durationSec", B.durationSec}});
    Object["breaks"] = std::move(Breaks);
  }
  if (!loadCapacities.empty()) {
    TJSON Capacities = TJSON::object();
    // Converts the key back to the UTF-8 it was read from. The map sorts its keys, so capacities
    // read as {"b":1,"a":2} are sent as {"a":2,"b":1}.
    for (const auto& [Key, Value] : loadCapacities) Capacities[Utf8Of(Key)] = Value;
    Object["loadCapacities"] = std::move(Capacities);
  }
  if (!regionIds.empty()) Object["regionIds"] = JSONTextArray(regionIds);
  Object["activationCost"] = activationCost;
  Object["drivingTimeCost"] = drivingTimeCost;
  Object["idleTimeCost"] = idleTimeCost;
  Object["serviceTimeCost"] = serviceTimeCost;
  Object["breakTimeCost"] = breakTimeCost;
  Object["kmCost"] = kmCost;
  if (!tags.empty()) Object["tags"] = JSONTextArray(tags);
  Object["speedFactor"] = speedFactor;
  return CompactText(Object);
}

const TBreak& TVehicleSettings::GetBreaks(int AIndex) const {
  return ItemAt(breaks, AIndex, "breaks");
}

// Changes an existing break only; adding or removing one is done on the breaks vector itself.
void TVehicleSettings::SetBreaks(int AIndex, const TBreak& AValue) {
  TBreak& Break = ItemAt(breaks, AIndex, "breaks");
  Break.startSec = AValue.startSec;
  Break.endSec = AValue.endSec;
  Break.durationSec = AValue.durationSec;
}

const std::string& TVehicleSettings::GetRegionId(int AIndex) const {
  return ItemAt(regionIds, AIndex, "regionIds");
}

// AValue must be ANSI text like the identifiers that were read. GetJSONForUpdate converts it to
// UTF-8, so text already in UTF-8 would be encoded twice.
void TVehicleSettings::SetRegionId(int AIndex, const std::string& AValue) {
  ItemAt(regionIds, AIndex, "regionIds") = AValue;
}

const std::string& TVehicleSettings::GetTag(int AIndex) const {
  return ItemAt(tags, AIndex, "tags");
}

void TVehicleSettings::SetTag(int AIndex, const std::string& AValue) {
  ItemAt(tags, AIndex, "tags") = AValue;
}

// The one-argument base constructor applies mrRequired, so a vehicle that TVehicle would accept
// without its "color" raises here.
TVehicleFull::TVehicleFull(const TJSON& AJSON)
    : TVehicleBase(AJSON), settings(ReadKeyedObjects<TVehicleSettings>(AJSON, "settings")) {}

TPod::TPod(const TJSON& AJSON)
    : sec(ReadInteger(AJSON, "sec", mrOptional)),
      latLng(ReadIntegerArray(AJSON, "latLng", mrOptional)),
      text(ReadText(AJSON, "text", mrOptional)),
      token(ReadText(AJSON, "token", mrOptional)) {}

// The note starts out as none here, unlike in the default constructor, which gives an empty one.
TPodContainer::TPodContainer(const TJSON& AJSON) {
  // The key names the signature type, and is wrapped in a JSON value because ReadWireName takes
  // one.
  if (const TJSON* Signatures = ReadObject(AJSON, "signatures", mrOptional))
    for (const auto& [Key, Value] : Signatures->items())
      signatures[ReadWireName<TSignatureType>(TJSON(Key), "signatures", SignatureTypeNames)] =
          TPod(AsObject(Value, "signatures"));
  pictures = ReadKeyedObjects<TPod>(AJSON, "pictures");
  if (const TJSON* Note = ReadObject(AJSON, "note", mrOptional)) note = TPod(*Note);
}

// The times are required but the positions are not: a missing position reads as an empty vector,
// so check its size before taking a coordinate.
TTrackingData::TTrackingData(const TJSON& AJSON)
    : driverId(ReadText(AJSON, "driverId", mrOptional)),
      vehicleId(ReadText(AJSON, "vehicleId", mrRequired)),
      timeInSec(ReadInteger(AJSON, "timeInSec", mrRequired)),
      timeInLatLng(ReadIntegerArray(AJSON, "timeInLatLng", mrOptional)),
      timeOutSec(ReadInteger(AJSON, "timeOutSec", mrRequired)),
      timeOutLatLng(ReadIntegerArray(AJSON, "timeOutLatLng", mrOptional)),
      statusSec(ReadInteger(AJSON, "statusSec", mrRequired)),
      statusLatLng(ReadIntegerArray(AJSON, "statusLatLng", mrOptional)),
      timeInDetectedSec(ReadInteger(AJSON, "timeInDetectedSec", mrRequired)),
      timeInDetectedLatLng(ReadIntegerArray(AJSON, "timeInDetectedLatLng", mrOptional)),
      timeOutDetectedSec(ReadInteger(AJSON, "timeOutDetectedSec", mrRequired)),
      timeOutDetectedLatLng(ReadIntegerArray(AJSON, "timeOutDetectedLatLng", mrOptional)) {
  if (const TJSON* Status = MemberOf(AJSON, "status", mrOptional))
    status = ReadWireName<TTrackingDataStatus>(*Status, "status", TrackingDataStatusNames);
  // Without "pods" the default container stays, and its note is present but blank. With "pods" but
  // no "note" inside, the note is none, so the two cases look different to a caller.
  if (const TJSON* Pods = ReadObject(AJSON, "pods", mrOptional)) pods = TPodContainer(*Pods);
}

// The type is dereferenced at once, which mrRequired allows because MemberOf raises sooner than
// return null under that rule.
TRouteStep::TRouteStep(const TJSON& AJSON)
    : type_(ReadWireName<TRouteStepType>(*MemberOf(AJSON, "type", mrRequired), "type",
                                         RouteStepTypeNames)),
      orderId(ReadText(AJSON, "orderId", mrOptional)),
      idleTimeSec(ReadInteger(AJSON, "idleTimeSec", mrRequired)),
      perStopTimeSec(ReadInteger(AJSON, "perStopTimeSec", mrRequired)),
      arrivalSec(ReadInteger(AJSON, "arrivalSec", mrRequired)),
      startSec(ReadInteger(AJSON, "startSec", mrRequired)),
      endSec(ReadInteger(AJSON, "endSec", mrRequired)),
      driveToNextSec(ReadInteger(AJSON, "driveToNextSec", mrRequired)),
      distanceToNextMt(ReadInteger(AJSON, "distanceToNextMt", mrRequired)),
      stopIdx(ReadInteger(AJSON, "stopIdx", mrRequired)),
      displayLabel(ReadText(AJSON, "displayLabel", mrRequired)),
      violations(ReadWireNameSet<TViolation>(AJSON, "violations", ViolationNames)) {
  // A step without tracking data keeps the default object, with empty identifiers, zero times and
  // no status.
  if (const TJSON* Tracking = ReadObject(AJSON, "trackingData", mrOptional))
    trackingData = TTrackingData(*Tracking);
}

// The driver is optional, so a route may have a vehicle and an empty driverId.
TRoute::TRoute(const TJSON& AJSON)
    : id(ReadText(AJSON, "id", mrRequired)),
      revision(ReadInteger(AJSON, "revision", mrRequired)),
      date(ReadText(AJSON, "date", mrRequired)),
      vehicleId(ReadText(AJSON, "vehicleId", mrRequired)),
      driverId(ReadText(AJSON, "driverId", mrOptional)),
      vehicleViolations(
          ReadWireNameSet<TVehicleViolation>(AJSON, "vehicleViolations", VehicleViolationNames)) {
  // Array order becomes the order of the vector. One step that fails to read raises out of the
  // constructor, so the whole route is lost and not just that step.
  if (const TJSON* Steps = ReadArray(AJSON, "steps", mrOptional)) {
    steps.reserve(Steps->size());
    for (const TJSON& Step : *Steps) steps.emplace_back(AsObject(Step, "steps"));
  }
}

// Fills the five maps from one parsed document. Nothing checks that a route's vehicleId, driverId
// or a step's orderId has an entry in the other maps, so look them up with find and allow for a
// miss.
TApprovedRoutesList::TApprovedRoutesList(std::string_view AJSON) {
  const TJSON Document = ParseJSONObject(AJSON);
  routes = ReadKeyedObjects<TRoute>(Document, "routes");
  drivers = ReadKeyedObjects<TDriver>(Document, "drivers");
  // These vehicles are read under the strict rule, unlike the drivers above, so one incomplete
  // vehicle fails the whole reply.
  vehicles = ReadKeyedObjects<TVehicleFull>(Document, "vehicles");
  orders = ReadKeyedObjects<TOrder>(Document, "orders");
  depots = ReadKeyedObjects<TDepot>(Document, "depots");
}

}  // namespace bv
