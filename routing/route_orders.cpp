/*
 * Turns orders, their steps, locations, time windows, eligibility and depots into the service's
 * JSON and back. Reading happens in the constructors, which nest: the order list parses the text,
 * then builds each order, which builds its steps, and so on, and an exception anywhere inside
 * abandons the whole list. Writing nests the same way through GetJSONObject, where a derived class
 * takes its base's object and adds its own members. The limits on loads and custom fields are
 * checked on writing only, so an order that was read without complaint can still throw when it is
 * written.
 */
#include "routing/route_orders.h"

namespace bv {

namespace {

// The exception texts below spell these limits out again, so a changed number has to be changed
// there too. Lengths are compared with std::string sizes before conversion to UTF-8, so an
// accented letter counts as one although it takes two bytes on the wire.
constexpr size_t MaxLoadKeyLength = 30;
constexpr int32_t MaxLoadValue = 1000000;
constexpr size_t MaxLoadItems = 10;
constexpr size_t MaxCustomFieldKeyLength = 50;
constexpr size_t MaxCustomFieldItems = 20;
constexpr size_t MaxCustomFieldValuesLength = 3000;

std::vector<TTimeWindow> ReadTimeWindows(const TJSON& Array, const char* Name) {
  std::vector<TTimeWindow> Windows;
  Windows.reserve(Array.size());
  for (const TJSON& Item : Array) Windows.emplace_back(AsObject(Item, Name));
  return Windows;
}

TJSON TimeWindowsJSON(const std::vector<TTimeWindow>& Windows) {
  TJSON Array = TJSON::array();
  for (const TTimeWindow& W : Windows) Array.push_back(W.GetJSONObject());
  return Array;
}

// A default-constructed TJSON is null, so an absent step is written as a null member instead of
// being left out.
template <class Step>
TJSON StepOrNull(const std::unique_ptr<Step>& S) {
  return S ? S->GetJSONObject() : TJSON();
}

}  // namespace

EInvalidLoadKeyLength::EInvalidLoadKeyLength()
    : EOrderClasses(
          "The string identifying a load key cannot be empty nor longer than 30 characters") {}
EInvalidLoadValue::EInvalidLoadValue()
    : EOrderClasses("Load values must be integers ranging between 0 and 1000000, inclusive") {}
EInvalidLoadItemsCount::EInvalidLoadItemsCount()
    : EOrderClasses(
          "Each Order cannot contain more than 10 load items (different Orders can still contain "
          "different sets of up to 10 items)") {}
EInvalidCustomFieldsKeyLength::EInvalidCustomFieldsKeyLength()
    : EOrderClasses(
          "The string identifying a custom field key cannot be empty nor longer than 50 "
          "characters") {}
EInvalidCustomFieldsItemsCount::EInvalidCustomFieldsItemsCount()
    : EOrderClasses(
          "Each OrderStep cannot contain more than 20 custom fields (different OrderSteps can "
          "still contain different sets of up to 20 items)") {}
EInvalidCustomFieldsValueTotalLength::EInvalidCustomFieldsValueTotalLength()
    : EOrderClasses(
          "The total combined size of all custom field values cannot exceed 3000 characters") {}

// ---- Locations and time windows

TJSON TLocationInput::GetJSONObject() const {
  // Coordinates are left out when there are none, while the address is written even when empty.
  TJSON Object = TJSON::object();
  if (!latLng.empty()) Object["latLng"] = JSONIntegerArray(latLng);
  Object["address"] = JSONText(address);
  return Object;
}

TLocation::TLocation(const TJSON& AJSON) {
  address = ReadText(AJSON, "address", mrOptional);
  latLng = ReadIntegerArray(AJSON, "latLng", mrOptional);
  status = ReadText(AJSON, "status", mrOptional);
  geoAddress = ReadText(AJSON, "geoAddress", mrOptional);
}

// Gives the input form, without status and geoAddress, even for a location that was read with
// them. GetFullJSONObject is the form that keeps them.
TJSON TLocation::GetJSONObject() const {
  return TLocationInput::GetJSONObject();
}

TJSON TLocation::GetFullJSONObject() const {
  TJSON Object = TJSON::object();
  Object["address"] = JSONText(address);
  Object["latLng"] = JSONIntegerArray(latLng);
  Object["status"] = JSONText(status);
  Object["geoAddress"] = JSONText(geoAddress);
  return Object;
}

TTimeWindow::TTimeWindow(const TJSON& AJSON)
    : startSec(ReadInteger(AJSON, "startSec", mrRequired)),
      endSec(ReadInteger(AJSON, "endSec", mrRequired)) {}

TJSON TTimeWindow::GetJSONObject() const {
  TJSON Object = TJSON::object();
  Object["startSec"] = startSec;
  Object["endSec"] = endSec;
  return Object;
}

// ---- Eligibility

TEligibility::TEligibility(const TJSON& AJSON) {
  // An absent or null type leaves type_ at its default; a text that matches no known name throws.
  if (const TJSON* Type = MemberOf(AJSON, "type", mrOptional))
    type_ = ReadWireName<TEligibilityType>(*Type, "type", EligibilityTypeNames);
  byDate = ReadText(AJSON, "byDate", mrOptional);
  onDates = ReadTextArray(AJSON, "onDates", mrOptional);
}

TJSON TEligibility::GetJSONObject() const {
  TJSON Object = TJSON::object();
  // Indexing by the enumeration's value works because the names stand in the same order: etpBy is
  // 1 and gives "by". Reordering one without the other would send wrong types.
  Object["type"] = std::string(EligibilityTypeNames[type_]);
  // Only the dates belonging to the type are sent. With etpAny neither member is written, even if
  // byDate or onDates still hold values.
  if (type_ == etpBy) Object["byDate"] = JSONText(byDate);
  if (type_ == etpOn) Object["onDates"] = JSONTextArray(onDates);
  return Object;
}

// An index outside 0 to the count less one throws ERangeError; SetonDate replaces an existing date
// and cannot append one.
const std::string& TEligibility::GetonDate(int AIndex) const {
  return ItemAt(onDates, AIndex, "onDates");
}

void TEligibility::SetonDate(int AIndex, const std::string& AValue) {
  ItemAt(onDates, AIndex, "onDates") = AValue;
}

// ---- Steps

TOrderStepBase::TOrderStepBase(const TJSON& AJSON) {
  depotId = ReadText(AJSON, "depotId", mrOptional);
  // Dereferencing without a test is sound here because mrRequired throws for an absent or null
  // member and so never yields a null pointer.
  timeWindows = ReadTimeWindows(*ReadArray(AJSON, "timeWindows", mrRequired), "timeWindows");
  if (const TJSON* Exceptions = ReadObject(AJSON, "timeWindowExceptions", mrOptional))
    for (const auto& [Key, Value] : Exceptions->items()) {
      // ReadTimeWindows would also loop over a value that is no array: null would pass as an empty
      // list and an object would yield its member values. The type is therefore checked first.
      if (!Value.is_array())
        throw EJSONReadError("The member \"timeWindowExceptions\" must hold arrays.");
      timeWindowExceptions[AnsiOf(Key)] = ReadTimeWindows(Value, "timeWindowExceptions");
    }
  notes = ReadText(AJSON, "notes", mrRequired);
  serviceTimeSec = ReadInteger(AJSON, "serviceTimeSec", mrRequired);
  tagsIn = ReadTextArray(AJSON, "tagsIn", mrRequired);
  tagsOut = ReadTextArray(AJSON, "tagsOut", mrRequired);
  for (const auto& [Key, Value] : ReadObject(AJSON, "customFields", mrRequired)->items())
    customFields[AnsiOf(Key)] = AsText(Value, "customFields");
}

TJSON TOrderStepBase::GetJSONObject() const {
  TJSON Fields = TJSON::object();
  size_t Total = 0;
  size_t Seen = 0;
  for (const auto& [Key, Value] : customFields) {
    // The checks run per field before it is added, so a breach throws and no object is returned.
    // Empty values are allowed but still count towards the 20 fields.
    if (Key.empty() || Key.size() > MaxCustomFieldKeyLength) throw EInvalidCustomFieldsKeyLength();
    if (++Seen > MaxCustomFieldItems) throw EInvalidCustomFieldsItemsCount();
    // Total holds the sizes of the earlier values only. After values of 2000 and 1000 characters
    // it is 3000: an empty value still passes, one more character throws.
    if (Total + Value.size() > MaxCustomFieldValuesLength)
      throw EInvalidCustomFieldsValueTotalLength();
    Fields[Utf8Of(Key)] = JSONText(Value);
    Total += Value.size();
  }
  TJSON Exceptions = TJSON::object();
  for (const auto& [Key, Windows] : timeWindowExceptions)
    Exceptions[Utf8Of(Key)] = TimeWindowsJSON(Windows);
  TJSON Object = TJSON::object();
  // An empty depotId goes out as null, which the reader turns back into the default.
  Object["depotId"] = JSONTextOrNull(depotId);
  Object["timeWindows"] = TimeWindowsJSON(timeWindows);
  Object["timeWindowExceptions"] = std::move(Exceptions);
  Object["notes"] = JSONText(notes);
  Object["serviceTimeSec"] = serviceTimeSec;
  Object["tagsIn"] = JSONTextArray(tagsIn);
  Object["tagsOut"] = JSONTextArray(tagsOut);
  Object["customFields"] = std::move(Fields);
  return Object;
}

TJSON TOrderStepInput::GetJSONObject() const {
  TJSON Object = TOrderStepBase::GetJSONObject();
  Object["location"] = location.GetJSONObject();
  return Object;
}

TOrderStep::TOrderStep(const TJSON& AJSON) : TOrderStepBase(AJSON) {
  if (const TJSON* Location = ReadObject(AJSON, "location", mrOptional))
    location = TLocation(*Location);
}

TJSON TOrderStep::GetJSONObject() const {
  TJSON Object = TOrderStepBase::GetJSONObject();
  // Unlike TOrderStepInput, a step that came from the service writes its location with status and
  // geoAddress.
  Object["location"] = location.GetFullJSONObject();
  return Object;
}

// ---- Orders

TOrderBase::TOrderBase(const TJSON& AJSON) {
  name = ReadText(AJSON, "name", mrRequired);
  // The eligibility object must be there, though its own members are all optional.
  eligibility = TEligibility(*ReadObject(AJSON, "eligibility", mrRequired));
  forceVehicleId = ReadText(AJSON, "forceVehicleId", mrOptional);
  priority = ReadInteger(AJSON, "priority", mrRequired);
  if (const TJSON* Loads = ReadObject(AJSON, "loads", mrOptional))
    for (const auto& [Key, Value] : Loads->items()) loads[AnsiOf(Key)] = AsInteger(Value, "loads");
  FisService = ReadFlag(AJSON, "isService", mrRequired);
}

TJSON TOrderBase::GetJSONObject() const {
  TJSON Loads = TJSON::object();
  size_t Seen = 0;
  for (const auto& [Key, Value] : loads) {
    // Keys of 1 to 30 characters and values from 0 to 1000000 pass. The count is tested last, so
    // an eleventh load with a negative value reports the value, not the count.
    if (Key.empty() || Key.size() > MaxLoadKeyLength) throw EInvalidLoadKeyLength();
    if (Value < 0 || Value > MaxLoadValue) throw EInvalidLoadValue();
    if (++Seen > MaxLoadItems) throw EInvalidLoadItemsCount();
    Loads[Utf8Of(Key)] = Value;
  }
  TJSON Object = TJSON::object();
  Object["name"] = JSONText(name);
  Object["eligibility"] = eligibility.GetJSONObject();
  Object["forceVehicleId"] = JSONTextOrNull(forceVehicleId);
  Object["priority"] = priority;
  Object["loads"] = std::move(Loads);
  Object["isService"] = FisService;
  return Object;
}

TOrder::TOrder(const TJSON& AJSON) : TOrderBase(AJSON) {
  id = ReadText(AJSON, "id", mrRequired);
  // A step that is absent or null leaves its pointer null, and GetJSONObject writes it back as
  // null.
  if (const TJSON* Step = ReadObject(AJSON, "pickup", mrOptional))
    pickup = std::make_unique<TOrderStep>(*Step);
  if (const TJSON* Step = ReadObject(AJSON, "delivery", mrOptional))
    delivery = std::make_unique<TOrderStep>(*Step);
}

TJSON TOrder::GetJSONObject() const {
  TJSON Object = TOrderBase::GetJSONObject();
  Object["id"] = JSONText(id);
  Object["pickup"] = StepOrNull(pickup);
  Object["delivery"] = StepOrNull(delivery);
  return Object;
}

// The delivery step exists from the start, so callers can fill it in directly. The pickup stays
// null until one is assigned.
TOrderInput::TOrderInput() : delivery(std::make_unique<TOrderStepInput>()) {}

TJSON TOrderInput::GetJSONObject() const {
  TJSON Object = TOrderBase::GetJSONObject();
  Object["pickup"] = StepOrNull(pickup);
  Object["delivery"] = StepOrNull(delivery);
  return Object;
}

// ---- Lists and depots

TOrderInput& TOrderInputList::Add() {
  // Each order has its own heap allocation, so the returned reference stays valid when later calls
  // make the vector grow.
  orderinputlist.push_back(std::make_unique<TOrderInput>());
  return *orderinputlist.back();
}

TOrderInput& TOrderInputList::GetOrderInput(int AIndex) {
  return *ItemAt(orderinputlist, AIndex, "orders");
}

const TOrderInput& TOrderInputList::GetOrderInput(int AIndex) const {
  return *ItemAt(orderinputlist, AIndex, "orders");
}

TJSON TOrderInputList::GetJSONObject() const {
  TJSON Orders = TJSON::array();
  for (const auto& Order : orderinputlist) Orders.push_back(Order->GetJSONObject());
  TJSON Object = TJSON::object();
  Object["orders"] = std::move(Orders);
  // Each flag is written in one state only: strict when false, acceptBadGeocodes when true.
  // Otherwise the member is absent and the service's own default applies.
  if (!strict_) Object["strict"] = false;
  if (acceptBadGeocodes) Object["acceptBadGeocodes"] = true;
  return Object;
}

// Every member is looked up by name, so the order of members in the JSON does not matter.
TDepot::TDepot(const TJSON& AJSON)
    : id(ReadText(AJSON, "id", mrRequired)),
      name(ReadText(AJSON, "name", mrRequired)),
      location(*ReadObject(AJSON, "location", mrRequired)),
      setupCost(ReadInteger(AJSON, "setupCost", mrRequired)),
      setupTimeSec(ReadInteger(AJSON, "setupTimeSec", mrRequired)),
      color(ReadText(AJSON, "color", mrRequired)) {}

TJSON TDepot::GetJSONObject() const {
  TJSON Object = TJSON::object();
  Object["id"] = JSONText(id);
  Object["name"] = JSONText(name);
  Object["location"] = location.GetJSONObject();
  Object["setupCost"] = setupCost;
  Object["setupTimeSec"] = setupTimeSec;
  Object["color"] = JSONText(color);
  return Object;
}

// Both maps are keyed by the member names in the document, which are not compared with the id
// inside each object. An absent or null "orders" or "depots" gives an empty map. The parsed
// document can go at the end because the values read are held as the classes' own copies.
TOrderList::TOrderList(std::string_view AJSON) {
  const TJSON Document = ParseJSONObject(AJSON);
  orders = ReadKeyedObjects<TOrder>(Document, "orders");
  depots = ReadKeyedObjects<TDepot>(Document, "depots");
}

}  // namespace bv
