// The route-optimisation documents at a large agency's size: a day's order list of 5,000 orders
// written as the body sent, and a current-routes reply of 5,000 orders on 100 routes read back.
// Both run in the user-interface thread while staff wait, so they should take a small part of
// the exchange they belong to.

#include <benchmark/benchmark.h>

#include <string>

#include "routing/route_fleet.h"

namespace bv {
namespace {

// Orders should stay a multiple of Routes: the reply puts Orders / Routes = 50 orders on each
// route, and a remainder would be listed on no route.
constexpr int Orders = 5000;
constexpr int Routes = 100;

TOrderInputList DayOfOrders() {
  TOrderInputList List;
  for (int I = 0; I < Orders; ++I) {
    TOrderInput& Order = List.Add();
    Order.name = "Client " + std::to_string(I) + ", Ada";
    Order.eligibility.onDates = {"20240115"};
    Order.forceVehicleId = "vehicle-" + std::to_string(I % Routes);
    Order.priority = I % 3;
    // Meals run from 1 to 4 and frozen is 0 or 1, so every other order carries a load entry of
    // zero.
    Order.loads = {{"meals", 1 + I % 4}, {"frozen", I % 2}};
    // The delivery is dereferenced without being set here, so Add has to hand out an order that
    // already has one.
    TOrderStepInput& Step = *Order.delivery;
    Step.location.address = std::to_string(100 + I) + " Oak Street, Springfield, IL 62701";
    Step.notes = "Ring twice; leave with neighbour if nobody answers.";
    Step.serviceTimeSec = 300;
    // The route is the remainder and the stop the quotient plus one: order 250 is stop 3 of R50.
    Step.customFields = {{"Person_ID", std::to_string(10000 + I)},
                         {"Record_ID", std::to_string(I)},
                         {"Route", "R" + std::to_string(I % Routes)},
                         {"Stop", std::to_string(I / Routes + 1)}};
  }
  return List;
}

// Returns one member of an object, key and value, and the caller adds the commas and outer braces.
// Order 7 gets the key and id order-7, Person_ID 10007 and house number 107.
std::string OrderJSON(int I) {
  const std::string Id = "order-" + std::to_string(I);
  return "\"" + Id + "\":{\"id\":\"" + Id + "\",\"name\":\"Client " + std::to_string(I) +
         "\",\"eligibility\":{\"type\":\"on\",\"onDates\":[\"20240115\"]},\"forceVehicleId\":"
         "null,\"priority\":0,\"loads\":{\"meals\":2},\"isService\":false,\"pickup\":null,"
         "\"delivery\":{\"depotId\":null,\"timeWindows\":[{\"startSec\":28800,\"endSec\":"
         "43200}],\"timeWindowExceptions\":{},\"notes\":\"Ring twice\",\"serviceTimeSec\":300,"
         "\"tagsIn\":[],\"tagsOut\":[],\"customFields\":{\"Person_ID\":\"" +
         std::to_string(10000 + I) + "\",\"Record_ID\":\"" + std::to_string(I) +
         "\"},\"location\":{\"address\":\"" + std::to_string(100 + I) +
         " Oak Street\",\"latLng\":[39781721,-89650148],\"status\":\"OK\",\"geoAddress\":\"" +
         std::to_string(100 + I) + " Oak St, Springfield, IL\"}}}";
}

// Stops lie 600 seconds apart: stop 1 arrives at 30600 and ends at 30900, and the 300 second drive
// leads to stop 2 at 31200.
std::string StepJSON(int Order, int Stop) {
  return "{\"type\":\"delivery\",\"orderId\":\"order-" + std::to_string(Order) +
         "\",\"idleTimeSec\":0,\"perStopTimeSec\":60,\"arrivalSec\":" +
         std::to_string(30000 + Stop * 600) +
         ",\"startSec\":" + std::to_string(30000 + Stop * 600) +
         ",\"endSec\":" + std::to_string(30300 + Stop * 600) +
         ",\"driveToNextSec\":300,\"distanceToNextMt\":2500,\"stopIdx\":" + std::to_string(Stop) +
         ",\"displayLabel\":\"" + std::to_string(Stop) + "\",\"violations\":[]}";
}

// The routes come before the orders, so the steps name orders that appear only later in the text.
std::string CurrentRoutesReply() {
  std::string Text = "{\"routes\":{";
  for (int R = 0; R < Routes; ++R) {
    Text += (R ? "," : "") + std::string("\"route-") + std::to_string(R) + "\":{\"id\":\"route-" +
            std::to_string(R) + "\",\"revision\":3,\"date\":\"20240115\",\"vehicleId\":\"vehicle-" +
            std::to_string(R) + "\",\"steps\":[{\"type\":\"departure\",\"idleTimeSec\":0," +
            "\"perStopTimeSec\":0,\"arrivalSec\":28800,\"startSec\":28800,\"endSec\":28800," +
            "\"driveToNextSec\":600,\"distanceToNextMt\":5000,\"stopIdx\":0,\"displayLabel\":\"\"}";
    // Each route takes a block of consecutive orders, route 2 those from 100 to 149, unlike
    // DayOfOrders, which deals them out by remainder. The stop index runs from 1 to 50, as 0 is
    // the departure.
    for (int Stop = 0; Stop < Orders / Routes; ++Stop)
      Text += "," + StepJSON(R * (Orders / Routes) + Stop, Stop + 1);
    Text += "]}";
  }
  Text += "},\"orders\":{";
  for (int I = 0; I < Orders; ++I) Text += (I ? "," : "") + OrderJSON(I);
  return Text + "}}";
}

// The list is built once, outside the timing; an iteration covers both making the JSON object and
// turning it into text.
void BM_WriteOrderList(benchmark::State& State) {
  const TOrderInputList List = DayOfOrders();
  size_t Bytes = 0;
  for (auto _ : State) {
    const std::string Body = CompactText(List.GetJSONObject());
    Bytes = Body.size();
    benchmark::DoNotOptimize(Body.data());
  }
  State.counters["bytes"] = double(Bytes);
  State.SetItemsProcessed(State.iterations() * Orders);
}
BENCHMARK(BM_WriteOrderList)->Unit(benchmark::kMillisecond);

// The reply text is made before the loop, so only the reading is timed, all of it in the
// constructor of the list.
void BM_ReadCurrentRoutes(benchmark::State& State) {
  const std::string Reply = CurrentRoutesReply();
  for (auto _ : State) {
    const TCurrentRoutesList List(Reply);
    // A read that stopped early would look like a fast one, so anything but 5,000 orders and 100
    // routes marks the case as failed.
    if (List.orders.size() != size_t(Orders) || List.routes.size() != size_t(Routes))
      State.SkipWithError("the reply was not read whole");
    benchmark::DoNotOptimize(&List);
  }
  State.counters["bytes"] = double(Reply.size());
  // Counts orders, so the rate can be set beside that of BM_WriteOrderList.
  State.SetItemsProcessed(State.iterations() * Orders);
}
BENCHMARK(BM_ReadCurrentRoutes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bv
