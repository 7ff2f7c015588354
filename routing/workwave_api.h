#pragma once
// The client of the WorkWave route-planning service: every operation builds the address of one
// resource under the base address, makes one exchange and returns the reply's text or reads it
// into the value classes. A status of 200 to 208 succeeds; any other raises EExecMethodAPI with
// the reply's body as its message. A failure below the service (no connection, the time-out)
// raises EHttpError, and a cancel from the busy callback cairn::EAbort.
//
// The client holds only how it reaches the service, set by its caller: the base address, where
// the key comes from (read anew for every request and sent as "X-WorkWave-Key", also when
// empty), the time-out and the busy callback. Nothing else survives a call but the program's one
// territory list (TTerritoryList). Identifiers are percent-encoded into paths and queries.
// Used on the user-interface thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/support/date_time.h"
#include "routing/http_exchange.h"
#include "routing/route_fleet.h"

namespace bv {

class EWorkWaveAPI : public cairn::Exception {
 public:
  using Exception::Exception;
};
// The service's refusal: the message is its reply's body, exactly.
class EExecMethodAPI : public EWorkWaveAPI {
 public:
  explicit EExecMethodAPI(std::string_view Body, int Status)
      : EWorkWaveAPI(Body), FStatus(Status) {}
  int Status() const { return FStatus; }

 private:
  int FStatus;
};

struct TWorkwaveConnection {
  // The service's scheme, host and "/api/v1/"; https (plain http only to this machine's loopback).
  std::string PrefURL = "https://wwrm.workwave.com/api/v1/";
  // The key for each request (the daily window's loaded key); empty: no key is sent but the
  // header is.
  std::function<std::string()> APIKey;
  int TimeoutMs = 30000;
  THttpBusyCallback OnBusy;
};

// Section "WorkWave" of "Brondevalle.ini" in the data directory: "PrefURL" and "TimeoutSeconds"
// (1 to 600); what is missing or out of range keeps its default. The key is not read here.
TWorkwaveConnection ReadWorkwaveConnection(const std::string& DataDirectory);

// "yyyyMMdd" of a date.
std::string WorkwaveDate(cairn::TDateTime ADate);

class TWorkwaveAPI {
 public:
  explicit TWorkwaveAPI(TWorkwaveConnection Connection);

  // Refills TTerritoryList from the service.
  void TerritoryList() const;
  std::string AddOrders(const std::string& ATerritoryID,
                        const TOrderInputList& AOrderInputList) const;
  // Builds the body and exchanges nothing: returns "".
  std::string AddOrder(const std::string& ATerritoryID,
                       const TOrderInputList& AOrderInputList) const;
  // Sends {"ids":[...]} with the GET.
  std::unique_ptr<TOrderList> GetOrders(const std::string& ATerritoryID,
                                        const std::vector<std::string>& AIDs) const;
  // A date of 0 is left out ("eligibleOn", "assignedOn").
  std::unique_ptr<TOrderList> ListOrders(const std::string& ATerritoryID, TOrderInclude AInclude,
                                         cairn::TDateTime AEligibleOn,
                                         cairn::TDateTime AAssignedOn) const;
  // Builds {"orders":[...]} and exchanges nothing: returns "".
  std::string ReplaceOrders(const std::vector<const TOrderBase*>& AOrders) const;
  std::string ReplaceAnOrderStep(const std::string& ATerritoryID, const std::string& AOrderID,
                                 TOrderStepType AOrderStepType,
                                 const TOrderStepInput& AOrderStepInput) const;
  std::string BuildRoutes(const std::string& ATerritoryID, cairn::TDateTime AFromDate,
                          cairn::TDateTime AToDate) const;
  std::string FitInUnassignedOrders(const std::string& ATerritoryID, cairn::TDateTime AFromDate,
                                    cairn::TDateTime AToDate) const;
  std::string AssignAnOrderStep(const std::string& ATerritoryID, const std::string& AOrderID,
                                TOrderStepType AOrderStepType, const std::string& ARouteID,
                                int32_t ATimeInSec) const;
  // A date of 0 asks for "today".
  std::unique_ptr<TApprovedRoutesList> ListApprovedRoutes(const std::string& ATerritoryID,
                                                          cairn::TDateTime ADate) const;
  std::unique_ptr<TApprovedRoutesList> GetApprovedRoute(const std::string& ATerritoryID,
                                                        const std::string& ARouteID) const;
  // The reply's text, not read.
  std::string GetApprovedRoutes(const std::string& ATerritoryID, cairn::TDateTime ADate) const;
  // Exchanges nothing: returns "".
  std::string ApproveRoutes(const std::string& ATerritoryID, cairn::TDateTime ADate) const;
  std::string ApproveAndDispatch(const std::string& ATerritoryID, cairn::TDateTime ADate) const;
  // A date of 0 and an empty vehicle are left out of the query.
  std::unique_ptr<TCurrentRoutesList> ListCurrentRoutes(const std::string& ATerritoryID,
                                                        cairn::TDateTime ADate,
                                                        const std::string& AVehicleId) const;
  std::unique_ptr<TVehicleList> VehicleList(const std::string& ATerritoryID) const;
  // Exchanges nothing: the settings of a fixed sample document, whatever the arguments.
  std::unique_ptr<TVehicleSettings> VehicleSettings(const std::string& ATerritoryID,
                                                    const std::string& AVehicleID,
                                                    cairn::TDateTime ADate) const;
  std::string ReplaceVehicleSettings(const std::string& ATerritoryID, const std::string& AVehicleID,
                                     cairn::TDateTime ADate, const std::string& ABody) const;
  std::unique_ptr<TDriverList> DriverList(const std::string& ATerritoryID) const;

  // The body the last call that exchanges nothing built (AddOrder, ReplaceOrders), for tests.
  const std::string& LastUnsentBody() const { return FLastUnsentBody; }

 private:
  // One exchange: Method on the resource Path (already encoded) under PrefURL, with Body when
  // not empty. The reply's text, or EExecMethodAPI.
  std::string ExecMethodAPI(std::string_view Method, const std::string& Path,
                            const std::string& ABody) const;

  TWorkwaveConnection FConnection;
  mutable std::string FLastUnsentBody;
};

}  // namespace bv
