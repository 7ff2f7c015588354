/*
 * Checks the JSON that orders, depots and their parts are written as, and the reading of orders
 * received from the service. The writer tests compare whole texts, so the order of members counts
 * as well as their values, and they probe the limits on loads and custom fields just inside and
 * just outside. The reader tests start from one complete order and remove, null or replace members
 * to separate the required from the optional. Limits are enforced when an order is written, with
 * exceptions under EOrderClasses, while malformed input raises EJSONReadError.
 */
#include "routing/route_orders.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/data_module1.h"

namespace bv {
namespace {

std::string Text(const TJSON& Object) {
  return CompactText(Object);
}

// A fresh order has a delivery step but no pickup, which is written as null. Its location shows
// only the address, because empty coordinates are left out.
const char* const FreshOrderInput =
    R"({"name":"","eligibility":{"type":"on","onDates":[]},"forceVehicleId":null,"priority":0,)"
    R"("loads":{},"isService":false,"pickup":null,"delivery":{"depotId":null,"timeWindows":[],)"
    R"("timeWindowExceptions":{},"notes":"","serviceTimeSec":0,"tagsIn":[],"tagsOut":[],)"
    R"("customFields":{},"location":{"address":""}}})";

// A received order as the service sends it: every required member, a delivery step and members
// no reader knows.
const char* const ReceivedOrder =
    R"({"id":"o-1","name":"Ada Client","eligibility":{"type":"On","onDates":["20240115"]},)"
    R"("forceVehicleId":"v-7","priority":2,"loads":{"meals":3},"isService":false,"extra":[1],)"
    R"("delivery":{"depotId":null,"timeWindows":[{"startSec":28800,"endSec":43200}],)"
    R"("timeWindowExceptions":{"20240116":[{"startSec":1,"endSec":2}]},"notes":"Ring twice",)"
    R"("serviceTimeSec":300,"tagsIn":["hot","cold"],"tagsOut":["z","a"],)"
    R"("customFields":{"Person_ID":"7","Route":"R1"},"location":{"address":"12 Oak St",)"
    R"("latLng":[39781721,-89650148],"status":"OK","geoAddress":"12 Oak St, Springfield"}}})";

TEST(OrderWriters, AFreshOrderInputWritesEveryMemberInOrder) {
  EXPECT_EQ(Text(TOrderInput().GetJSONObject()), FreshOrderInput);
  // The list adds nothing beside its orders here, since strict and acceptBadGeocodes are written
  // only once they leave their defaults.
  TOrderInputList List;
  List.Add();
  EXPECT_EQ(Text(List.GetJSONObject()), std::string(R"({"orders":[)") + FreshOrderInput + "]}");
}

TEST(OrderWriters, MembersComeOnlyUnderTheirConditions) {
  // Both date members are filled from the start and only the type changes, so the three texts show
  // that the type alone decides which of them is written.
  TEligibility Eligibility;
  Eligibility.type_ = etpAny;
  Eligibility.byDate = "20240101";
  Eligibility.onDates = {"20240102"};
  EXPECT_EQ(Text(Eligibility.GetJSONObject()), R"({"type":"any"})");
  Eligibility.type_ = etpBy;
  EXPECT_EQ(Text(Eligibility.GetJSONObject()), R"({"type":"by","byDate":"20240101"})");
  Eligibility.type_ = etpOn;
  EXPECT_EQ(Text(Eligibility.GetJSONObject()), R"({"type":"on","onDates":["20240102"]})");

  TLocationInput Location;
  Location.address = "12 Oak St";
  EXPECT_EQ(Text(Location.GetJSONObject()), R"({"address":"12 Oak St"})");
  // Once coordinates are set they come before the address. A received location writes its address
  // first, as a later test shows.
  Location.latLng = {39781721, -89650148};
  EXPECT_EQ(Text(Location.GetJSONObject()),
            R"({"latLng":[39781721,-89650148],"address":"12 Oak St"})");

  TOrderInputList List;
  EXPECT_EQ(Text(List.GetJSONObject()), R"({"orders":[]})");
  // These are the values that differ from the defaults, strict being true and acceptBadGeocodes
  // false in a fresh list.
  List.strict_ = false;
  List.acceptBadGeocodes = true;
  EXPECT_EQ(Text(List.GetJSONObject()), R"({"orders":[],"strict":false,"acceptBadGeocodes":true})");

  // The reference points into the list, so the order is filled in place.
  TOrderInput& Order = List.Add();
  Order.name = "Caf\xE9 client";  // Windows-1252 é, sent as UTF-8
  Order.forceVehicleId = "v-1";
  Order.SetisService(true);
  Order.loads = {{"meals", 2}};
  Order.delivery->depotId = "d-1";
  Order.delivery->timeWindows = {{28800, 43200}};
  Order.delivery->timeWindowExceptions["20240116"] = {{1, 2}};
  Order.delivery->customFields = {{"Person_ID", "7"}};
  Order.delivery->location.address = "12 Oak St";
  // The first piece is an ordinary literal because the escapes for the two UTF-8 bytes would not
  // be interpreted in a raw one. The single byte E9 has become C3 A9.
  EXPECT_EQ(Text(Order.GetJSONObject()),
            "{\"name\":\"Caf\xC3\xA9 client\","
            R"("eligibility":{"type":"on","onDates":[]},"forceVehicleId":"v-1","priority":0,)"
            R"("loads":{"meals":2},"isService":true,"pickup":null,"delivery":{"depotId":"d-1",)"
            R"("timeWindows":[{"startSec":28800,"endSec":43200}],)"
            R"("timeWindowExceptions":{"20240116":[{"startSec":1,"endSec":2}]},"notes":"",)"
            R"("serviceTimeSec":0,"tagsIn":[],"tagsOut":[],"customFields":{"Person_ID":"7"},)"
            R"("location":{"address":"12 Oak St"}}})");

  TDepot Depot;
  Depot.id = "d-1";
  Depot.name = "Kitchen";
  Depot.location.address = "1 Main";
  Depot.location.status = "OK";  // a depot writes its location's own two members only
  Depot.setupCost = 5;
  Depot.setupTimeSec = 60;
  Depot.color = "ff0000";
  EXPECT_EQ(Text(Depot.GetJSONObject()),
            R"({"id":"d-1","name":"Kitchen","location":{"address":"1 Main"},"setupCost":5,)"
            R"("setupTimeSec":60,"color":"ff0000"})");
}

TEST(OrderWriters, AReceivedStepWritesBackWhatItRead) {
  // The received text has no pickup member at all, yet the written one holds an explicit null.
  const TOrder Order(TJSON::parse(ReceivedOrder));
  ASSERT_TRUE(Order.delivery);
  EXPECT_FALSE(Order.pickup);
  const TJSON Written = Order.GetJSONObject();
  EXPECT_TRUE(Written["pickup"].is_null());
  const TJSON& Step = Written["delivery"];
  // Neither tag list is in alphabetical order, so a container that sorts would fail here.
  EXPECT_EQ(Text(Step["tagsIn"]), R"(["hot","cold"])");
  EXPECT_EQ(Text(Step["tagsOut"]), R"(["z","a"])");
  // A received location also writes back its status and geoAddress, which an order input's
  // location does not have.
  EXPECT_EQ(Text(Step["location"]),
            R"({"address":"12 Oak St","latLng":[39781721,-89650148],"status":"OK",)"
            R"("geoAddress":"12 Oak St, Springfield"})");
  EXPECT_EQ(Written["id"], "o-1");
}

// The limit checks, each at its boundary: the passing case writes, the failing one raises its
// own exception with its own message.
TEST(OrderWriters, TheSixLimitsHoldAtTheirBoundaries) {
  // Makes distinct keys by number and pads them with x, so key 3 is "k3xxx" at the usual length of
  // 5. Taking the larger of the two lengths keeps a number from being cut off, which could produce
  // duplicate keys and a smaller map.
  const auto Keys = [](int Count, size_t Length = 5) {
    std::vector<std::string> Result;
    for (int I = 0; I < Count; ++I) {
      std::string Key = "k" + std::to_string(I);
      Key.resize(std::max(Length, Key.size()), 'x');
      Result.push_back(Key);
    }
    return Result;
  };
  // Returns a function that builds and writes the order later, when the loop calls it. The loads
  // are captured by copy because the argument is gone by then. Filling the map checks nothing; the
  // limits are tested in GetJSONObject.
  const auto WithLoads = [](std::vector<std::pair<std::string, int32_t>> Loads) {
    return [Loads] {
      TOrderInput Order;
      for (const auto& [K, V] : Loads) Order.loads[K] = V;
      Order.GetJSONObject();
    };
  };
  // The same for custom fields. They belong to the delivery step, which a fresh order already has.
  const auto WithFields = [](std::vector<std::pair<std::string, std::string>> Fields) {
    return [Fields] {
      TOrderInput Order;
      for (const auto& [K, V] : Fields) Order.delivery->customFields[K] = V;
      Order.GetJSONObject();
    };
  };
  // Gives every key the same value, so the total size is simply the number of keys times the
  // length of the value.
  const auto Many = [](std::vector<std::string> K, std::string Value) {
    std::vector<std::pair<std::string, std::string>> Fields;
    for (auto& Key : K) Fields.emplace_back(Key, Value);
    return Fields;
  };
  const auto ManyLoads = [](std::vector<std::string> K) {
    std::vector<std::pair<std::string, int32_t>> Loads;
    for (auto& Key : K) Loads.emplace_back(Key, 1);
    return Loads;
  };
  struct TCase {
    const char* Name;
    std::function<void()> Write;
    const char* Message;  // nullptr: writes
  };
  // The texts are compared character for character, so rewording a message in the code means
  // changing it here as well.
  const char* KeyLength =
      "The string identifying a load key cannot be empty nor longer than 30 characters";
  const char* LoadValue = "Load values must be integers ranging between 0 and 1000000, inclusive";
  const char* LoadCount =
      "Each Order cannot contain more than 10 load items (different Orders can still contain "
      "different sets of up to 10 items)";
  const char* FieldKey =
      "The string identifying a custom field key cannot be empty nor longer than 50 characters";
  const char* FieldCount =
      "Each OrderStep cannot contain more than 20 custom fields (different OrderSteps can still "
      "contain different sets of up to 20 items)";
  const char* FieldTotal =
      "The total combined size of all custom field values cannot exceed 3000 characters";
  // Each case breaks one limit at most. The count cases use short keys and values, so only the
  // count can fail: 10 loads pass and 11 do not, 20 fields pass and 21 do not. For the total, 3
  // values of 1000 make exactly 3000 and pass, while 1000 + 2001 = 3001 fails.
  const TCase Cases[] = {
      {"load key of 30", WithLoads({{std::string(30, 'a'), 1}}), nullptr},
      {"load key of 31", WithLoads({{std::string(31, 'a'), 1}}), KeyLength},
      {"empty load key", WithLoads({{"", 1}}), KeyLength},
      {"load of 1000000", WithLoads({{"m", 1000000}}), nullptr},
      {"load of 0", WithLoads({{"m", 0}}), nullptr},
      {"load of 1000001", WithLoads({{"m", 1000001}}), LoadValue},
      {"load of -1", WithLoads({{"m", -1}}), LoadValue},
      {"ten loads", WithLoads(ManyLoads(Keys(10))), nullptr},
      {"eleven loads", WithLoads(ManyLoads(Keys(11))), LoadCount},
      {"field key of 50", WithFields({{std::string(50, 'f'), "v"}}), nullptr},
      {"field key of 51", WithFields({{std::string(51, 'f'), "v"}}), FieldKey},
      {"empty field key", WithFields({{"", "v"}}), FieldKey},
      {"twenty fields", WithFields(Many(Keys(20), "v")), nullptr},
      {"twenty-one fields", WithFields(Many(Keys(21), "v")), FieldCount},
      {"values of 3000", WithFields(Many(Keys(3), std::string(1000, 'v'))), nullptr},
      {"values of 3001", WithFields({{"a", std::string(1000, 'v')}, {"b", std::string(2001, 'v')}}),
       FieldTotal},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A case without a message has to write without an exception; the rest of the loop body is for
    // the failing ones.
    if (!C.Message) {
      EXPECT_NO_THROW(C.Write());
      continue;
    }
    try {
      C.Write();
      ADD_FAILURE() << "written beyond the limit";
    } catch (const EOrderClasses& E) {
      // Catching the common base lets one handler check the message of all six limits. The exact
      // classes are checked after the loop.
      EXPECT_STREQ(E.what(), C.Message);
    }
  }
  EXPECT_THROW(WithLoads({{"", 1}})(), EInvalidLoadKeyLength);
  EXPECT_THROW(WithLoads({{"m", -1}})(), EInvalidLoadValue);
  EXPECT_THROW(WithLoads(ManyLoads(Keys(11)))(), EInvalidLoadItemsCount);
  EXPECT_THROW(WithFields({{"", "v"}})(), EInvalidCustomFieldsKeyLength);
  EXPECT_THROW(WithFields(Many(Keys(21), "v"))(), EInvalidCustomFieldsItemsCount);
  // Four values of 751 characters come to 3004. No single value is near the limit, so it must be
  // the sum that is checked.
  EXPECT_THROW(WithFields(Many(Keys(4), std::string(751, 'v')))(),
               EInvalidCustomFieldsValueTotalLength);
}

TEST(OrderReaders, ReadEveryMemberAndIgnoreUnknownOnes) {
  const TOrder Order(TJSON::parse(ReceivedOrder));
  EXPECT_EQ(Order.id, "o-1");
  EXPECT_EQ(Order.name, "Ada Client");
  EXPECT_EQ(Order.eligibility.type_, etpOn) << "the wire name is found without regard to case";
  ASSERT_EQ(Order.eligibility.onDatesCount(), 1);
  EXPECT_EQ(Order.eligibility.GetonDate(0), "20240115");
  EXPECT_EQ(Order.forceVehicleId, "v-7");
  EXPECT_EQ(Order.priority, 2);
  EXPECT_EQ(Order.loads.at("meals"), 3);
  EXPECT_FALSE(Order.isService());
  const TOrderStep& Step = *Order.delivery;
  // The received depotId is null, which reads as an empty string.
  EXPECT_TRUE(Step.depotId.empty());
  ASSERT_EQ(Step.timeWindows.size(), 1u);
  EXPECT_EQ(Step.timeWindows[0].endSec, 43200);
  // The exceptions are keyed by day, and each day holds a list of windows of its own.
  EXPECT_EQ(Step.timeWindowExceptions.at("20240116")[0].startSec, 1);
  EXPECT_EQ(Step.notes, "Ring twice");
  EXPECT_EQ(Step.serviceTimeSec, 300);
  EXPECT_EQ(Step.customFields.at("Route"), "R1");
  EXPECT_EQ(Step.location.latLng, (std::vector<int32_t>{39781721, -89650148}));
  EXPECT_EQ(Step.location.status, "OK");
  EXPECT_EQ(Step.location.geoAddress, "12 Oak St, Springfield");
}

// Each required member removed, nulled or of another type fails the whole order.
TEST(OrderReaders, RequiredMembersAndTheirTypesAreChecked) {
  struct TCase {
    std::vector<std::string> Path;  // the member, under "delivery" when two long
    TJSON Replacement;              // discarded: removed
  };
  // Null cannot stand for removal, because a null name is itself one of the cases. The discarded
  // value is a separate marker that the loop below recognises.
  const TJSON Removed = TJSON(TJSON::value_t::discarded);
  // The replacements also rule out silent conversion: 2.5 is not cut to a priority of 2, "2" is
  // not parsed as a number and 0 is not taken for false. A forceVehicleId may be null but not a
  // number, and one tag or custom field of the wrong type is enough to fail the order.
  const TCase Cases[] = {
      {{"id"}, Removed},
      {{"name"}, Removed},
      {{"name"}, TJSON()},
      {{"name"}, 5},
      {{"eligibility"}, Removed},
      {{"eligibility"}, "on"},
      {{"priority"}, Removed},
      {{"priority"}, "2"},
      {{"priority"}, 2.5},
      {{"isService"}, Removed},
      {{"isService"}, 0},
      {{"loads"}, TJSON::array()},
      {{"forceVehicleId"}, 7},
      {{"delivery"}, TJSON::array()},
      {{"delivery", "timeWindows"}, Removed},
      {{"delivery", "timeWindows"}, TJSON::object()},
      {{"delivery", "notes"}, Removed},
      {{"delivery", "serviceTimeSec"}, Removed},
      {{"delivery", "tagsIn"}, Removed},
      {{"delivery", "tagsOut"}, TJSON::array({1})},
      {{"delivery", "customFields"}, Removed},
      {{"delivery", "customFields"}, TJSON{{"a", 1}}},
      {{"delivery", "location"}, "12 Oak St"},
  };
  for (const TCase& C : Cases) {
    // The document is parsed anew for each case, so the changes do not add up.
    TJSON Document = TJSON::parse(ReceivedOrder);
    // A path of two names selects the delivery object as the holder, and a path of one name the
    // order itself.
    TJSON& Holder = C.Path.size() == 2 ? Document[C.Path[0]] : Document;
    const std::string& Name = C.Path.back();
    if (C.Replacement.is_discarded())
      Holder.erase(Name);
    else
      Holder[Name] = C.Replacement;
    SCOPED_TRACE(CompactText(Document));
    EXPECT_THROW(TOrder{Document}, EJSONReadError);
  }
}

TEST(OrderReaders, OptionalAndNullMembersKeepTheirDefaults) {
  TJSON Document = TJSON::parse(ReceivedOrder);
  // Null is accepted for these two members and leaves the empty string and the empty map.
  Document["forceVehicleId"] = nullptr;
  Document["loads"] = nullptr;
  Document.erase("eligibility");
  // The member is required but its content is not: an empty object is read as type "on" with no
  // dates, while leaving it out fails in the test above.
  Document["eligibility"] = TJSON::object();
  // A missing location gives an empty one, although a location of the wrong type is refused.
  Document["delivery"].erase("location");
  Document["delivery"].erase("timeWindowExceptions");
  Document["delivery"]["depotId"] = nullptr;
  const TOrder Order(Document);
  EXPECT_EQ(Order.forceVehicleId, "");
  EXPECT_TRUE(Order.loads.empty());
  EXPECT_EQ(Order.eligibility.type_, etpOn);
  EXPECT_EQ(Order.eligibility.onDatesCount(), 0);
  EXPECT_TRUE(Order.delivery->location.address.empty());
  EXPECT_TRUE(Order.delivery->location.latLng.empty());
  EXPECT_TRUE(Order.delivery->timeWindowExceptions.empty());
}

TEST(OrderReaders, WireNamesAndIntegersAreChecked) {
  for (const char* Type : {"ON", "On", "on"})
    EXPECT_EQ(TEligibility(TJSON{{"type", Type}}).type_, etpOn) << Type;
  EXPECT_EQ(TEligibility(TJSON{{"type", "bY"}}).type_, etpBy);
  // The message names both the member and the value found, which is what lets someone trace a bad
  // reply. Reaching FAIL means nothing was raised.
  try {
    TEligibility(TJSON{{"type", "never"}});
    FAIL() << "an unknown wire name was read";
  } catch (const EJSONReadError& E) {
    EXPECT_STREQ(E.what(),
                 "The member \"type\" holds \"never\", which is not one of its known values.");
  }
  // The index found in the name table equals the enumerator's value, so table and enum must keep
  // the same order. A name that is not found gives -1.
  EXPECT_EQ(IndexOfText(ViolationNames, "tgo"), int(vioTGO));
  EXPECT_EQ(IndexOfText(ViolationNames, "XX"), -1);
  EXPECT_EQ(IndexOfText(LocationStatusNames, "postcode_issue"), 2);

  // Both ends of the 32-bit range are accepted; the next two lines go one step past either end and
  // must raise instead of wrapping round.
  EXPECT_EQ(TTimeWindow(TJSON{{"startSec", 2147483647}, {"endSec", -2147483648}}).endSec,
            -2147483648);
  EXPECT_THROW(TTimeWindow(TJSON{{"startSec", 2147483648}, {"endSec", 0}}), ERangeError);
  EXPECT_THROW(TTimeWindow(TJSON{{"startSec", 0}, {"endSec", -2147483649}}), ERangeError);
  // Here both ends of a window are required, and a missing endSec is not filled in with 0.
  EXPECT_THROW(TTimeWindow(TJSON{{"startSec", 0}}), EJSONReadError);
}

TEST(OrderReaders, IndexAccessorsRaiseOutsideTheirArrays) {
  TEligibility Eligibility;
  Eligibility.onDates = {"a", "b"};
  // With two dates the valid indexes are 0 and 1. Index 2, one past the end, and -1 raise for
  // reading and writing alike.
  Eligibility.SetonDate(1, "c");
  EXPECT_EQ(Eligibility.GetonDate(1), "c");
  EXPECT_THROW(Eligibility.GetonDate(2), ERangeError);
  EXPECT_THROW(Eligibility.SetonDate(-1, "x"), ERangeError);
  TOrderInputList List;
  // Even index 0 raises while the list is empty.
  EXPECT_THROW(List.GetOrderInput(0), ERangeError);
  // Add returns a reference to the stored order, so the name set on it is found again through the
  // accessor.
  List.Add().name = "first";
  EXPECT_EQ(List.GetOrderInput(0).name, "first");
  EXPECT_EQ(List.Count(), 1);
}

TEST(OrderReaders, TheOrderListReadsItsTwoObjects) {
  // An object without either member is a valid, empty list.
  const TOrderList Empty("{}");
  EXPECT_TRUE(Empty.orders.empty());
  EXPECT_TRUE(Empty.depots.empty());
  // The maps are keyed by the member names of the two objects, and the received order is spliced
  // in whole.
  const TOrderList List(std::string(R"({"orders":{"o-1":)") + ReceivedOrder +
                        R"(},"depots":{"d-1":{"id":"d-1","name":"Kitchen","location":)"
                        R"({"address":"1 Main"},"setupCost":1,"setupTimeSec":2,"color":"c"}}})");
  ASSERT_EQ(List.orders.size(), 1u);
  EXPECT_EQ(List.orders.at("o-1").name, "Ada Client");
  EXPECT_EQ(List.depots.at("d-1").location.address, "1 Main");
  // Text that is not JSON at all raises the same exception as a wrong structure, so callers have
  // one type to catch. An array holding an element is no substitute for the orders object.
  for (const char* Bad : {"[]", "not json", R"({"orders":{"o-1":{}}})",
                          R"({"depots":{"d":{"id":"d"}}})", R"({"orders":[1]})"}) {
    SCOPED_TRACE(Bad);
    EXPECT_THROW(TOrderList{Bad}, EJSONReadError);
  }
  // The 300 brackets are balanced, so the text is well formed and its depth has to end in the
  // ordinary reading error.
  const std::string Deep = "{\"orders\":" + std::string(300, '[') + std::string(300, ']') + "}";
  EXPECT_THROW(TOrderList{Deep}, EJSONReadError) << "nesting beyond any reply's";
}

}  // namespace
}  // namespace bv
