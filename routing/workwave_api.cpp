/*
 * Carries out the route-planning operations as HTTP exchanges. An operation joins encoded
 * identifiers and dates into a relative path, builds a JSON body where one is needed and hands
 * both to ExecMethodAPI, which adds the base address, the key and the time-out and turns a refusal
 * into an exception. The reply goes back as text or inside a value class that the caller owns.
 * Some operations stop short of the exchange and return an empty or fixed result; two of these
 * leave their body in FLastUnsentBody. The ini file's settings apply only when the caller passes
 * in what ReadWorkwaveConnection returned.
 */
#include "routing/workwave_api.h"

#include <charconv>
#include <cstdio>

#include "app/diagnostic_log.h"
#include "app/ini_file.h"

namespace bv {

namespace {

constexpr std::string_view APIPath = "/api/v1/";
// What of a refusal's body the log keeps.
constexpr size_t LoggedBodyLength = 500;

// A vehicle's settings for one day as the service documents them: what VehicleSettings gives.
constexpr std::string_view SampleVehicleSettings = R"({
  "available": true,
  "notes": "",
  "departureDepotId": "",
  "arrivalDepotId": "",
  "timeWindow": {"startSec": 28800, "endSec": 61200},
  "flexStartTime": false,
  "perStopCost": 0,
  "perStopTimeSec": 0,
  "maxWorkingTimeSec": 0,
  "maxDrivingTimeSec": 0,
  "maxDistanceMt": 0,
  "maxOrders": 0,
  "breaks": [],
  "loadCapacities": {},
  "regionIds": [],
  "activationCost": 0,
  "drivingTimeCost": 0,
  "idleTimeCost": 0,
  "serviceTimeCost": 0,
  "breakTimeCost": 0,
  "kmCost": 0,
  "tags": [],
  "speedFactor": 100
})";

// Identifiers must pass through here before they are joined into a path or query: ExecMethodAPI
// appends the path as it stands, so a raw "?" in an identifier would otherwise start the query
// early.
std::string Segment(std::string_view Ansi) {
  return PercentEncode(Ansi);
}

// Has no leading slash because the base address already ends in one, and no trailing slash, so
// callers begin their own part with "/".
std::string Territory(const std::string& ATerritoryID) {
  return "territories/" + Segment(ATerritoryID);
}

// Both dates go in as text in the form of WorkwaveDate, for example
// {"from":"20240304","to":"20240308"}. A date that cannot be decoded throws here, before
// BuildRoutes or FitInUnassignedOrders sends anything.
std::string DateRangeBody(cairn::TDateTime From, cairn::TDateTime To) {
  TJSON Body = TJSON::object();
  Body["from"] = WorkwaveDate(From);
  Body["to"] = WorkwaveDate(To);
  return CompactText(Body);
}

// Falls back to Default for anything but a whole number within Low and High, both included; a bad
// setting is neither clamped nor reported.
int SecondsSetting(const TIniFile& Ini, const char* Name, int Low, int High, int Default) {
  const std::string Text = Ini.ReadString("WorkWave", Name, "");
  int Value = 0;
  const auto [Ptr, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // from_chars stops at the first character it cannot use, so the end pointer is checked as well:
  // "45s" parses as 45 but leaves the "s" and gives Default. Empty text and a number too large for
  // int come back as an error.
  if (Error != std::errc() || Ptr != Text.data() + Text.size() || Value < Low || Value > High)
    return Default;
  return Value;
}

}  // namespace

// Leaves APIKey and OnBusy unset; the caller supplies them before the connection goes to
// TWorkwaveAPI, which keeps its own copy.
TWorkwaveConnection ReadWorkwaveConnection(const std::string& DataDirectory) {
  TWorkwaveConnection Connection;
  const TIniFile Ini(DataDirectory + "/Brondevalle.ini");
  Connection.PrefURL = Ini.ReadString("WorkWave", "PrefURL", Connection.PrefURL);
  // The file counts in seconds and the connection in milliseconds: a setting of 45 becomes 45000,
  // while 700 is above the limit and keeps the default of 30 seconds, 30000.
  Connection.TimeoutMs =
      SecondsSetting(Ini, "TimeoutSeconds", 1, 600, Connection.TimeoutMs / 1000) * 1000;
  return Connection;
}

// Throws for a date that cannot be decoded, so no half-formed path is ever sent. Callers for which
// 0 means "no date" test for it before calling. 5 March 2024 gives "20240305"; the zero padding
// keeps month and day at two digits.
std::string WorkwaveDate(cairn::TDateTime ADate) {
  int32_t Year = 0, Month = 0, Day = 0;
  if (!cairn::DecodeDate(ADate, Year, Month, Day))
    throw EWorkWaveAPI("The date " + std::to_string(ADate) + " is not a calendar date.");
  char Text[16];
  std::snprintf(Text, sizeof Text, "%04d%02d%02d", int(Year), int(Month), int(Day));
  return Text;
}

TWorkwaveAPI::TWorkwaveAPI(TWorkwaveConnection Connection) : FConnection(std::move(Connection)) {}

// The single way out to the service for all operations. It checks the base address, asks for the
// key, makes the exchange and sorts the reply by status. Exceptions from ExecuteHttp pass through
// unchanged, so callers can tell a failed connection from a refusal.
std::string TWorkwaveAPI::ExecMethodAPI(std::string_view Method, const std::string& Path,
                                        const std::string& ABody) const {
  const std::string& Base = FConnection.PrefURL;
  // Base and Path are joined without a separator, so a base lacking the final slash would merge
  // two segments. The length test comes first because the subtraction after it would wrap around
  // for a shorter base.
  if (Base.size() < APIPath.size() ||
      Base.compare(Base.size() - APIPath.size(), APIPath.size(), APIPath) != 0)
    throw EWorkWaveAPI("The route-optimisation service's address \"" + Base +
                       "\" must end in \"/api/v1/\".");
  // Calling an empty std::function throws, hence the test; without a callback the header is sent
  // with an empty value.
  const std::string Key = FConnection.APIKey ? FConnection.APIKey() : std::string();
  THttpRequest Request;
  Request.Method = std::string(Method);
  Request.URL = Base + Path;
  Request.Headers = {{"Accept", "application/json"}, {"X-WorkWave-Key", Key}};
  Request.Body = ABody;
  Request.ContentType = "application/json";
  Request.Secrets = {Key};
  Request.TimeoutMs = FConnection.TimeoutMs;
  // The step name stops at the "?", leaving dates and vehicle out of it. Without a query, find
  // returns npos and substr keeps the whole path.
  Request.Step = "Route optimisation: " + Path.substr(0, Path.find('?'));
  Request.OnBusy = FConnection.OnBusy;
  THttpResponse Reply = ExecuteHttp(Request);
  // A redirect status such as 302 that reaches this point counts as a refusal too.
  if (Reply.Status < 200 || Reply.Status > 208) {
    LogError("WorkWave " + Request.Method + " " + Path.substr(0, Path.find('?')),
             "status " + std::to_string(Reply.Status) + ": " +
                 WithholdSecrets(Reply.Body.substr(0, LoggedBodyLength), Request.Secrets));
    // The exception carries the whole body, whereas the log line above keeps only its beginning.
    throw EExecMethodAPI(Reply.Body, Reply.Status);
  }
  // Body is a member of a local and would be copied by a plain return; the move avoids that for
  // long replies.
  return std::move(Reply.Body);
}

// Update runs only after a successful exchange, so a refusal or a lost connection leaves the
// territory list as it was.
void TWorkwaveAPI::TerritoryList() const {
  TTerritoryList::Update(ExecMethodAPI("GET", "territories", ""));
}

std::string TWorkwaveAPI::AddOrders(const std::string& ATerritoryID,
                                    const TOrderInputList& AOrderInputList) const {
  // The limits are checked while the body is built, before anything is sent.
  const std::string Body = CompactText(AOrderInputList.GetJSONObject());
  return ExecMethodAPI("POST", Territory(ATerritoryID) + "/orders", Body);
}

std::string TWorkwaveAPI::AddOrder(const std::string& ATerritoryID,
                                   const TOrderInputList& AOrderInputList) const {
  // The member is mutable because the operations are const. It is replaced only once the body has
  // been built, so an exception from GetJSONObject leaves the previous text in place.
  FLastUnsentBody = CompactText(AOrderInputList.GetJSONObject());
  return {};
}

std::unique_ptr<TOrderList> TWorkwaveAPI::GetOrders(const std::string& ATerritoryID,
                                                    const std::vector<std::string>& AIDs) const {
  TJSON Body = TJSON::object();
  Body["ids"] = JSONTextArray(AIDs);
  return std::make_unique<TOrderList>(
      ExecMethodAPI("GET", Territory(ATerritoryID) + "/orders", CompactText(Body)));
}

std::unique_ptr<TOrderList> TWorkwaveAPI::ListOrders(const std::string& ATerritoryID,
                                                     TOrderInclude AInclude,
                                                     cairn::TDateTime AEligibleOn,
                                                     cairn::TDateTime AAssignedOn) const {
  // Indexed by the enumerator's value, so the order here must match that of TOrderInclude.
  static constexpr std::string_view Includes[] = {"all", "assigned", "unassigned"};
  // The include parameter is always present, which lets both dates be appended with "&" whichever
  // of them is given.
  std::string Query = "?include=" + std::string(Includes[AInclude]);
  if (AEligibleOn != 0) Query += "&eligibleOn=" + WorkwaveDate(AEligibleOn);
  if (AAssignedOn != 0) Query += "&assignedOn=" + WorkwaveDate(AAssignedOn);
  return std::make_unique<TOrderList>(
      ExecMethodAPI("GET", Territory(ATerritoryID) + "/orders" + Query, ""));
}

// The pointers are borrowed for the call and must not be null. An empty vector gives
// {"orders":[]}.
std::string TWorkwaveAPI::ReplaceOrders(const std::vector<const TOrderBase*>& AOrders) const {
  TJSON Orders = TJSON::array();
  for (const TOrderBase* Order : AOrders) Orders.push_back(Order->GetJSONObject());
  TJSON Body = TJSON::object();
  Body["orders"] = std::move(Orders);
  FLastUnsentBody = CompactText(Body);
  return {};
}

// The step type is part of the path, not of the body: the address ends in the order's identifier
// and then the name from OrderStepTypeNames.
std::string TWorkwaveAPI::ReplaceAnOrderStep(const std::string& ATerritoryID,
                                             const std::string& AOrderID,
                                             TOrderStepType AOrderStepType,
                                             const TOrderStepInput& AOrderStepInput) const {
  const std::string Body = CompactText(AOrderStepInput.GetJSONObject());
  return ExecMethodAPI("POST",
                       Territory(ATerritoryID) + "/orders/" + Segment(AOrderID) + "/" +
                           std::string(OrderStepTypeNames[AOrderStepType]),
                       Body);
}

std::string TWorkwaveAPI::BuildRoutes(const std::string& ATerritoryID, cairn::TDateTime AFromDate,
                                      cairn::TDateTime AToDate) const {
  return ExecMethodAPI("POST", Territory(ATerritoryID) + "/scheduling/buildroutes",
                       DateRangeBody(AFromDate, AToDate));
}

std::string TWorkwaveAPI::FitInUnassignedOrders(const std::string& ATerritoryID,
                                                cairn::TDateTime AFromDate,
                                                cairn::TDateTime AToDate) const {
  return ExecMethodAPI("POST", Territory(ATerritoryID) + "/scheduling/fitin",
                       DateRangeBody(AFromDate, AToDate));
}

// The whole request lies in the path and the body stays empty. Route "R3" and time 28800 end it
// with "/to/R3/after/28800".
std::string TWorkwaveAPI::AssignAnOrderStep(const std::string& ATerritoryID,
                                            const std::string& AOrderID,
                                            TOrderStepType AOrderStepType,
                                            const std::string& ARouteID, int32_t ATimeInSec) const {
  return ExecMethodAPI("POST",
                       Territory(ATerritoryID) + "/scheduling/assign/" + Segment(AOrderID) + "/" +
                           std::string(OrderStepTypeNames[AOrderStepType]) + "/to/" +
                           Segment(ARouteID) + "/after/" + std::to_string(ATimeInSec),
                       "");
}

std::unique_ptr<TApprovedRoutesList> TWorkwaveAPI::ListApprovedRoutes(
    const std::string& ATerritoryID, cairn::TDateTime ADate) const {
  // The word "today" is sent as it stands, so the service and not this machine's clock decides
  // which day it means.
  const std::string Date = ADate == 0 ? std::string("today") : WorkwaveDate(ADate);
  return std::make_unique<TApprovedRoutesList>(
      ExecMethodAPI("GET", Territory(ATerritoryID) + "/approved/routes?date=" + Date, ""));
}

// Returns the same list type as ListApprovedRoutes, so callers read one route in the same way as
// many.
std::unique_ptr<TApprovedRoutesList> TWorkwaveAPI::GetApprovedRoute(
    const std::string& ATerritoryID, const std::string& ARouteID) const {
  return std::make_unique<TApprovedRoutesList>(
      ExecMethodAPI("GET", Territory(ATerritoryID) + "/approved/routes/" + Segment(ARouteID), ""));
}

// Unlike in ListApprovedRoutes, a date of 0 has no special meaning here and goes through
// WorkwaveDate like any other.
std::string TWorkwaveAPI::GetApprovedRoutes(const std::string& ATerritoryID,
                                            cairn::TDateTime ADate) const {
  return ExecMethodAPI(
      "GET", Territory(ATerritoryID) + "/approved/routes?date=" + WorkwaveDate(ADate), "{}");
}

std::string TWorkwaveAPI::ApproveRoutes(const std::string&, cairn::TDateTime) const {
  return {};
}

std::string TWorkwaveAPI::ApproveAndDispatch(const std::string& ATerritoryID,
                                             cairn::TDateTime ADate) const {
  return ExecMethodAPI("POST", Territory(ATerritoryID) + "/approved/" + WorkwaveDate(ADate), "{}");
}

std::unique_ptr<TCurrentRoutesList> TWorkwaveAPI::ListCurrentRoutes(
    const std::string& ATerritoryID, cairn::TDateTime ADate, const std::string& AVehicleId) const {
  std::string Query;
  if (ADate != 0) Query = "?date=" + WorkwaveDate(ADate);
  // The vehicle opens the query itself when there is no date: "?vehicle=V1" alone,
  // "?date=20240305&vehicle=V1" with both.
  if (!AVehicleId.empty())
    Query += (Query.empty() ? "?vehicle=" : "&vehicle=") + Segment(AVehicleId);
  return std::make_unique<TCurrentRoutesList>(
      ExecMethodAPI("GET", Territory(ATerritoryID) + "/toa/routes" + Query, ""));
}

std::unique_ptr<TVehicleList> TWorkwaveAPI::VehicleList(const std::string& ATerritoryID) const {
  return std::make_unique<TVehicleList>(
      ExecMethodAPI("GET", Territory(ATerritoryID) + "/vehicles", ""));
}

std::unique_ptr<TVehicleSettings> TWorkwaveAPI::VehicleSettings(const std::string&,
                                                                const std::string&,
                                                                cairn::TDateTime) const {
  return std::make_unique<TVehicleSettings>(ParseJSONObject(SampleVehicleSettings));
}

// ABody goes out exactly as given; it is not parsed here, so the caller answers for its being
// valid JSON.
std::string TWorkwaveAPI::ReplaceVehicleSettings(const std::string& ATerritoryID,
                                                 const std::string& AVehicleID,
                                                 cairn::TDateTime ADate,
                                                 const std::string& ABody) const {
  return ExecMethodAPI(
      "POST",
      Territory(ATerritoryID) + "/vehicles/" + Segment(AVehicleID) + "/" + WorkwaveDate(ADate),
      ABody);
}

std::unique_ptr<TDriverList> TWorkwaveAPI::DriverList(const std::string& ATerritoryID) const {
  return std::make_unique<TDriverList>(
      ExecMethodAPI("GET", Territory(ATerritoryID) + "/drivers", ""));
}

}  // namespace bv
