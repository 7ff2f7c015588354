#pragma once
// The order side of the route-optimisation service's documents: locations, time windows,
// eligibility, order steps, orders as sent and as received, depots, the list of orders to send
// and the list received. A reading constructor takes the parsed object (the two lists: the reply
// text); GetJSONObject writes a new object, members in the service's order and each only under
// its condition. Writing checks the service's limits on loads and custom fields first, so that an
// order the service would refuse is never sent. Plain values, used by one thread at a time.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "routing/route_json.h"

namespace bv {

// ---- The writers' limit checks
class EOrderClasses : public cairn::Exception {
 public:
  using Exception::Exception;
};
class EInvalidLoadKeyLength : public EOrderClasses {
 public:
  EInvalidLoadKeyLength();
};
class EInvalidLoadValue : public EOrderClasses {
 public:
  EInvalidLoadValue();
};
class EInvalidLoadItemsCount : public EOrderClasses {
 public:
  EInvalidLoadItemsCount();
};
class EInvalidCustomFieldsKeyLength : public EOrderClasses {
 public:
  EInvalidCustomFieldsKeyLength();
};
class EInvalidCustomFieldsItemsCount : public EOrderClasses {
 public:
  EInvalidCustomFieldsItemsCount();
};
class EInvalidCustomFieldsValueTotalLength : public EOrderClasses {
 public:
  EInvalidCustomFieldsValueTotalLength();
};

class TLocationInput {
 public:
  TLocationInput() = default;
  virtual ~TLocationInput() = default;
  TLocationInput(const TLocationInput&) = default;
  TLocationInput& operator=(const TLocationInput&) = default;
  // "latLng" when it has a coordinate, then "address" (also when empty).
  virtual TJSON GetJSONObject() const;

  std::string address;
  std::vector<int32_t> latLng;
};

class TLocation : public TLocationInput {
 public:
  TLocation() = default;
  // Name-matched: "address", "latLng", "status", "geoAddress", none required.
  explicit TLocation(const TJSON& AJSON);
  TJSON GetJSONObject() const override;
  // All four members, as a received step writes its location.
  TJSON GetFullJSONObject() const;

  std::string status;  // one of LocationStatusNames, or any other text the service sends
  std::string geoAddress;
};

class TTimeWindow {
 public:
  TTimeWindow() = default;
  TTimeWindow(int32_t StartSec, int32_t EndSec) : startSec(StartSec), endSec(EndSec) {}
  // "startSec" and "endSec", both required.
  explicit TTimeWindow(const TJSON& AJSON);
  TJSON GetJSONObject() const;

  int32_t startSec = 0;
  int32_t endSec = 0;
};

class TEligibility {
 public:
  TEligibility() = default;
  explicit TEligibility(const TJSON& AJSON);
  // "type"; "byDate" for etpBy only; "onDates" for etpOn only ([] when empty).
  TJSON GetJSONObject() const;

  int onDatesCount() const { return int(onDates.size()); }
  const std::string& GetonDate(int AIndex) const;
  void SetonDate(int AIndex, const std::string& AValue);

  TEligibilityType type_ = etpOn;
  std::string byDate;
  std::vector<std::string> onDates;  // in the caller's form ("yyyyMMdd" for a day's orders)
};

// One end of an order: where, when and what.
class TOrderStepBase {
 public:
  TOrderStepBase() = default;
  explicit TOrderStepBase(const TJSON& AJSON);
  virtual ~TOrderStepBase() = default;
  TOrderStepBase(const TOrderStepBase&) = default;
  TOrderStepBase& operator=(const TOrderStepBase&) = default;
  // The base members; the custom fields only after their limits are checked.
  virtual TJSON GetJSONObject() const;

  std::string depotId;
  std::vector<TTimeWindow> timeWindows;
  std::map<std::string, std::vector<TTimeWindow>> timeWindowExceptions;
  std::string notes;
  int32_t serviceTimeSec = 0;
  std::vector<std::string> tagsIn;
  std::vector<std::string> tagsOut;
  std::map<std::string, std::string> customFields;
};

// A step as sent.
class TOrderStepInput : public TOrderStepBase {
 public:
  TOrderStepInput() = default;
  TJSON GetJSONObject() const override;  // the base members, then "location"
  TLocationInput location;
};

// A step as received.
class TOrderStep : public TOrderStepBase {
 public:
  TOrderStep() = default;
  explicit TOrderStep(const TJSON& AJSON);
  TJSON GetJSONObject() const override;  // the base members, then the four location members
  TLocation location;
};

class TOrderBase {
 public:
  TOrderBase() = default;
  explicit TOrderBase(const TJSON& AJSON);
  virtual ~TOrderBase() = default;
  TOrderBase(const TOrderBase&) = default;
  TOrderBase& operator=(const TOrderBase&) = default;
  // The base members; the loads only after their limits are checked.
  virtual TJSON GetJSONObject() const;

  bool isService() const { return FisService; }
  virtual void SetisService(bool Value) { FisService = Value; }

  std::string name;
  TEligibility eligibility;
  std::string forceVehicleId;
  int32_t priority = 0;
  std::map<std::string, int32_t> loads;

 private:
  bool FisService = false;
};

// An order as received.
class TOrder : public TOrderBase {
 public:
  TOrder() = default;
  explicit TOrder(const TJSON& AJSON);
  TOrder(TOrder&&) = default;
  TOrder& operator=(TOrder&&) = default;
  TJSON GetJSONObject() const override;  // the base members, "id", "pickup", "delivery"

  std::string id;
  std::unique_ptr<TOrderStep> pickup;  // null: the order has no such step
  std::unique_ptr<TOrderStep> delivery;
};

// An order as sent: a delivery step with an empty location, no pickup step.
class TOrderInput : public TOrderBase {
 public:
  TOrderInput();
  TJSON GetJSONObject() const override;  // the base members, "pickup", "delivery"

  std::unique_ptr<TOrderStepInput> pickup;
  std::unique_ptr<TOrderStepInput> delivery;
};

// The orders of one sending; it has no reader.
class TOrderInputList {
 public:
  TOrderInputList() = default;
  TOrderInput& Add();
  int Count() const { return int(orderinputlist.size()); }
  TOrderInput& GetOrderInput(int AIndex);
  const TOrderInput& GetOrderInput(int AIndex) const;
  // "orders"; "strict" only when false, "acceptBadGeocodes" only when true.
  TJSON GetJSONObject() const;

  std::vector<std::unique_ptr<TOrderInput>> orderinputlist;
  bool strict_ = true;
  bool acceptBadGeocodes = false;
};

class TDepot {
 public:
  TDepot() = default;
  explicit TDepot(const TJSON& AJSON);  // every member required
  TJSON GetJSONObject() const;

  std::string id;
  std::string name;
  TLocation location;
  int32_t setupCost = 0;
  int32_t setupTimeSec = 0;
  std::string color;
};

// The orders received, keyed as the reply keys them; a map has no defined order.
class TOrderList {
 public:
  TOrderList() = default;
  explicit TOrderList(std::string_view AJSON);

  std::map<std::string, TOrder> orders;
  std::map<std::string, TDepot> depots;
};

}  // namespace bv
