/*
 * Turns a filled TCountReportInput into the SQL of one report, without opening a query itself.
 * CountReportSQL picks the builder by index; the builder writes select, joins and date condition,
 * appends the service and route limitations, and keeps grouping and order apart in the tail.
 * CountReportDefs holds the matching row for running the report. The two must agree: a report
 * listed as cdRange or cdBirthdays has to name the parameters of that kind in its SQL, because the
 * caller fills parameters by that entry alone.
 */
#include "deliveries/count_report_rules.h"

#include <cmath>

#include "engine/access/engine.h"
#include "engine/support/format_settings.h"

namespace bv {

namespace {

// The select and join lines the item counts share: every delivered item of a delivery with its
// route, the route's distribution centre (none for a route without one) and the service.
const std::vector<std::string> ItemCountJoins = {
    " FROM Locations RIGHT OUTER JOIN Routes ON Locations.LOCATION_ID = Routes.DIST_CENTER_ID ",
    " INNER JOIN Deliveries ON Deliveries.ROUTE_ID = Routes.ROUTE_ID ",
    " INNER JOIN Delivered_Items ON (Deliveries.DELIV_ID = Delivered_Items.DELIV_ID) ",
    " INNER JOIN Items ON Delivered_Items.ITEM_ID = Items.ITEM_ID ",
    " INNER JOIN Services ON Deliveries.Svcs_Used = Services.Service_ID"};

// The sum in reports 11 to 13 needs its plain columns grouped. The text stops at the end of the
// column list, so report 12, which also selects the cuisine, can extend it with ",
// Deliveries.Cuisine_ID ".
constexpr const char* ItemCountByDietGroup =
    " GROUP BY Deliveries.DELIV_DT, Items.MEAL_ITEM, Deliveries.Diet_Descr, "
    "Locations.LOCATION_CD, Routes.ROUTE_ID, Services.Service_Desc ";

// The condition arrives as finished text, so its column names can't be adapted here. Reports that
// use it keep the table name Deliveries; those that give the table an alias (7, 15 and 17) build
// their condition with RangePickerCondition instead.
std::string Chosen(const TCountReportInput& In) {
  return In.cDeliveriesDateLogic;
}
// Limits the delivered items by date as well as the deliveries. Both texts go in without brackets
// of their own, so each must already hold together beside an "and".
std::string ChosenWithItems(const TCountReportInput& In) {
  return In.cDeliveriesDateLogic + " and " + In.cDeliveredItemsDateLogic;
}

// Service lines come first, then route lines. They are appended behind a date or status condition,
// so the caller must have opened its where clause. A query that aliases its tables passes the
// aliased columns, and an empty Route drops the route lines altogether, as the birthdays do.
std::vector<std::string> Limits(const TCountReportInput& In,
                                std::string_view Service = "Deliveries.Svcs_Used",
                                std::string_view Route = "Deliveries.Route_ID") {
  std::vector<std::string> Lines = In.Limits.ServiceLines(Service);
  if (!Route.empty()) AppendLines(Lines, In.Limits.RouteLines(Route));
  return Lines;
}

// Works in three steps: the select and joins by index, one where line with the limitations for
// all, then grouping and order by index. Both switches have to know an index; one missing from the
// first would yield a text that starts at the where clause.
TCountReportText ItemCounts(const TCountReportInput& In, int Index) {
  TCountReportText T;
  switch (Index) {
    case 8:
      T.Head = {
          " SELECT Deliveries.DELIV_DT, Locations.LOCATION, Routes.ROUTE_ID, "
          "Routes.Route_Desc, Items.MEAL_ITEM, Items.Meal, Deliveries.DIET_DESCR, SUM( "
          "Delivered_Items.QUANTITY) Quantity "};
      // Report 8 shows no service, so it takes all joins but the last. This relies on the Services
      // join staying at the end of ItemCountJoins; a join added behind it would be dropped here in
      // its place.
      T.Head.insert(T.Head.end(), ItemCountJoins.begin(), ItemCountJoins.end() - 1);
      break;
    case 9:
      T.Head = {
          " SELECT Deliveries.DELIV_DT, Locations.LOCATION_CD, Routes.ROUTE_ID, "
          "Routes.Route_Desc, Services.Service_Desc, Deliveries.Cuisine_ID, Items.MEAL_ITEM, "
          "Deliveries.DIET_DESCR, SUM( Delivered_Items.QUANTITY) Quantity "};
      AppendLines(T.Head, ItemCountJoins);
      break;
    case 10:
      // No sum and no grouping: the rows stay one per delivered item, in contrast to report 12,
      // which delivers its crosstab rows already added up.
      T.Head = {
          " SELECT Deliveries.DELIV_DT Date, Locations.LOCATION_CD Location, Routes.ROUTE_ID "
          "Route, Services.Service_Desc Service, Deliveries.Cuisine_ID, Items.MEAL_ITEM Item, "
          "Deliveries.DIET_DESCR Diet, Delivered_Items.Quantity "};
      AppendLines(T.Head, ItemCountJoins);
      break;
    case 11:
    case 13:
      // Reports 11 and 13 share this head, the date condition and the tail, so a change made for
      // one reaches the other.
      T.Head = {
          " SELECT Deliveries.DELIV_DT, Locations.LOCATION_CD, Routes.ROUTE_ID, "
          "Routes.Route_Desc, Services.Service_Desc, Items.MEAL_ITEM, Deliveries.DIET_DESCR, "
          "SUM( Delivered_Items.QUANTITY) Quantity "};
      AppendLines(T.Head, ItemCountJoins);
      break;
    case 12:
      // The quantity is summed over the group: one delivered item's quantity would stand for
      // the whole group.
      T.Head = {
          " SELECT Deliveries.DELIV_DT Date, Locations.LOCATION_CD Location, Routes.ROUTE_ID "
          "Route, Services.Service_Desc Service, ",
          " Deliveries.Cuisine_ID, Items.MEAL_ITEM Item, Deliveries.DIET_DESCR Diet, Cast( "
          "SUM( Delivered_Items.QUANTITY) as Integer) Quantity "};
      AppendLines(T.Head, ItemCountJoins);
      break;
  }
  if (Index == 11 || Index == 13)
    T.Head.push_back(" where " +
                     RangePickerCondition({"Deliveries.Deliv_Dt", "Delivered_Items.Deliv_Dt"},
                                          In.Picker1, In.Picker2));
  else
    T.Head.push_back(" Where " + ChosenWithItems(In));
  // The limitations go last in the head because another "and" condition may still follow them,
  // while nothing of the where clause may come after the tail's grouping or order.
  AppendLines(T.Head, Limits(In));
  switch (Index) {
    case 8:
      T.Tail = {
          " GROUP BY Deliveries.DELIV_DT,     Locations.LOCATION,     Routes.ROUTE_ID,     "
          "Items.MEAL_ITEM,     Deliveries.DIET_DESCR ",
          " ORDER BY Deliveries.Deliv_Dt ASC, Locations.LOCATION ASC, Routes.ROUTE_ID ASC, "
          "Items.MEAL_ITEM ASC, Deliveries.DIET_DESCR ASC NOCASE",
          " NoJoinOptimize "};
      break;
    case 9:
      T.Tail = {
          " GROUP BY Deliveries.DELIV_DT, Locations.LOCATION_CD, Routes.ROUTE_ID, "
          "Services.Service_Desc, Deliveries.Cuisine_ID, Items.MEAL_ITEM, "
          "Deliveries.DIET_DESCR ",
          " ORDER BY Deliveries.Deliv_Dt ASC, Locations.LOCATION_CD ASC, Routes.ROUTE_ID ASC, "
          "Services.Service_Desc, Items.MEAL_ITEM ASC, Deliveries.DIET_DESCR ASC NOCASE "};
      break;
    case 10:
      T.Tail = {
          " ORDER BY Deliveries.Deliv_Dt ASC, Locations.LOCATION_CD ASC, Routes.ROUTE_ID "
          "ASC, Services.Service_Desc, Deliveries.Cuisine_ID, Items.MEAL_ITEM ASC, "
          "Deliveries.DIET_DESCR ASC NOCASE "};
      break;
    case 11:
    case 13:
      T.Tail = {ItemCountByDietGroup,
                " ORDER BY Deliveries.DELIV_DT, Items.MEAL_ITEM ASC, Deliveries.DIET_DESCR ASC, "
                "Locations.LOCATION_CD ASC, Routes.ROUTE_ID ASC, Services.Service_Desc NoCase "};
      break;
    case 12:
      T.Tail = {std::string(ItemCountByDietGroup) + ", Deliveries.Cuisine_ID ",
                " ORDER BY Deliveries.DELIV_DT, Items.MEAL_ITEM ASC, Deliveries.DIET_DESCR ASC, "
                "Locations.LOCATION_CD ASC, Routes.ROUTE_ID ASC, Services.Service_Desc NOCASE"};
      break;
  }
  return T;
}

// Reports 5 and 6 read the same rows and differ in order: route before diet in 5, diet before
// route in 6. Tables are joined in the where clause, so a delivery whose route or service has no
// matching row is left out.
TCountReportText ClientCounts(const TCountReportInput& In, int Index) {
  TCountReportText T;
  if (Index == 5) {
    T.Head = {
        "Select Deliveries.deliv_dt, Deliveries.svcs_used, services.service_desc, "
        "Deliveries.diet_restr, Deliveries.diet_descr, Deliveries.route_id, "
        "routes.route_desc, Deliveries.client_id",
        "from deliveries, routes, services where ", Chosen(In),
        "and ( Deliveries.route_id = routes.route_id) and ( Deliveries.svcs_used = "
        "services.service_id ) "};
    AppendLines(T.Head, Limits(In));
    T.Tail = {"order by deliv_dt, svcs_used, route_id, diet_descr"};
  } else if (Index == 6) {
    T.Head = {
        "select deliv_dt, svcs_used, svcs.service_desc, diet_restr, diet_descr, "
        "deliveries.route_id, rtes.route_desc, deliveries.client_id",
        "from deliveries, routes rtes, services svcs where ", Chosen(In),
        "and  ( deliveries.route_id = rtes.route_id) and ( Deliveries.svcs_used = "
        "svcs.service_id ) "};
    AppendLines(T.Head, Limits(In));
    T.Tail = {"order by deliv_dt, svcs_used, diet_descr, route_id "};
  } else {
    // Here deliveries is known only as deliv, so the date column and both limitation columns must
    // carry that alias; the defaults of Limits would name a table the statement doesn't know.
    T.Head = {
        "select deliv.deliv_dt, deliv.svcs_used, svcs.service_desc, deliv.diet_restr, "
        "deliv.diet_descr, deliv.route_id, rtes.route_desc, deliv.client_id",
        "from deliveries deliv, routes rtes, services svcs where ",
        RangePickerCondition({"Deliv.Deliv_Dt"}, In.Picker1, In.Picker2),
        "and ( deliv.route_id = rtes.route_id) and ( deliv.svcs_used = svcs.service_id ) "};
    AppendLines(T.Head, Limits(In, "Deliv.Svcs_Used", "Deliv.route_id"));
    T.Tail = {"order by deliv_dt, route_id, svcs_used, diet_descr, client_id "};
  }
  return T;
}

// The checked services and routes are added on top of the general limitations, and a row has to
// meet both. Each list is skipped when empty, since an empty bracket would not be valid SQL.
TCountReportText MealCountWithDemographics(const TCountReportInput& In) {
  // A blank, "9" or no code is unknown, and a client without the organisation flag is a person:
  // comparisons with null never hold, so both ask "is null".
  TCountReportText T;
  // The status column tests in order: the unknown codes give an empty text, '4' gives 'HIV-', and
  // whatever code remains gives 'HIV+'. A new code therefore needs its own branch before the last
  // else.
  T.Head = {"select c.client_ID, c.first_Name, c.last_name, c.zip, c.sex, c.dob, c.race, c.rural, ",
            "if(c.HIV_Status='9' or c.HIV_Status= ' ' or c.HIV_Status is NULL then '' else if "
            "(c.HIV_Status='4' then 'HIV-' else 'HIV+')) as HIV_Status, d.svcs_used, "
            "d.number_Meals, d.deliv_dt",
            "from clients c, deliveries d where",
            "((c.ORG_CLIENT is null or c.ORG_CLIENT <> 'Y')) and  (c.client_id = d.client_id) and ",
            RangePickerCondition({"d.Deliv_Dt"}, In.Picker1, In.Picker2)};
  AppendLines(T.Head, Limits(In, "D.Svcs_Used", "d.route_id"));
  if (!In.CheckedServiceIDs.empty()) {
    std::string Terms;
    // Service ids 3 and 5 become (D.Svcs_Used = 3) or (D.Svcs_Used = 5). The pair of brackets put
    // around the whole list is essential: "and" binds tighter than "or", so without it the second
    // service would escape the date and client conditions.
    for (size_t I = 0; I < In.CheckedServiceIDs.size(); ++I)
      Terms += std::string(I ? " or " : "") +
               " (D.Svcs_Used = " + std::to_string(In.CheckedServiceIDs[I]) + ")";
    T.Head.push_back(" and ( " + Terms + " ) ");
  }
  if (!In.CheckedRoutes.empty()) {
    std::string List;
    // Route ids are text and pass through QuotedSQLStr one by one, so a quote inside an id can't
    // end the literal. The comma goes before every entry except the first. ExcludeRoutes only
    // changes "in" to "not in"; the list is the same.
    for (size_t I = 0; I < In.CheckedRoutes.size(); ++I)
      List += std::string(I ? "," : "") + cairn::TCairnEngine::QuotedSQLStr(In.CheckedRoutes[I]);
    T.Head.push_back(
        std::string(In.ExcludeRoutes ? " and ( d.route_id not in ( " : " and ( d.route_id in ( ") +
        List + " ))");
  }
  T.Tail = {"order by c.Client_ID, d.svcs_used"};
  return T;
}

// Reports 16 and 19 use the chosen-dates text, 17 and 18 the range pickers. This choice has to
// match the Dates entry of their rows in CountReportDefs, or :dStart would be left without a
// value.
TCountReportText KitchenSchedule(const TCountReportInput& In, int Index) {
  TCountReportText T;
  switch (Index) {
    case 16:
      T.Head = {
          "Select Deliveries.deliv_dt, Deliveries.dow, Deliveries.svcs_used, "
          "Deliveries.diet_restr, Deliveries.diet_descr,",
          "Delivered_Items.Congregate, Delivered_Items.quantity, Delivered_Items.item_id, "
          "items.meal_item,",
          "items.frozen_itm, items.bulk_item, items.itemize_Diets, items.Meal_Sort, "
          "Items.Item_Sort",
          "from deliveries inner join Delivered_Items on",
          "Deliveries.Deliv_ID  = Delivered_Items.Deliv_ID",
          "inner join Items on Delivered_Items.item_id = Items.item_id",
          "Where " + Chosen(In)};
      AppendLines(T.Head, Limits(In));
      T.Tail = {
          "order by Deliveries.deliv_dt, Delivered_Items.item_id, Deliveries.diet_descr "
          "NoJoinOptimize"};
      break;
    case 17:
      // The range condition is put on the delivery and on the item, so an item dated outside the
      // range is left out even when its delivery lies within it.
      T.Head = {
          "select d.deliv_dt, m.item_id, d.diet_descr, d.svcs_used, d.diet_restr, "
          "m.quantity, ",
          "i.Meal_Item, i.itemize_Diets, i.Meal_Sort, I.Item_Sort ",
          "from deliveries d, Delivered_Items m, items i",
          " where " + RangePickerCondition({"D.Deliv_Dt", "M.Deliv_Dt"}, In.Picker1, In.Picker2),
          "and d.Deliv_id = m.Deliv_id",
          "and m.item_id = i.item_id"};
      AppendLines(T.Head, Limits(In, "D.Svcs_Used", "D.Route_ID"));
      T.Tail = {"order by d.deliv_dt, m.item_id, d.Diet_Descr NoJoinOptimize"};
      break;
    case 18:
      // Gives one row per delivered item with the client's id. Items is not joined, as no column
      // of it is shown, so an item limitation on Items.Item_ID could not be added to this text.
      T.Head = {
          " SELECT Deliveries.DELIV_DT Date, Deliveries.LABEL_CREATED, "
          "Deliveries.LABEL2_CREATED, Deliveries.DIET_DESCR Diet, Delivered_Items.Quantity, ",
          "        Services.SERVICE_DESC Service, Deliveries.CLIENT_ID Clients, ",
          SpecialMealColumns(false),
          " from deliveries ",
          "    INNER JOIN Delivered_Items ON (Delivered_Items.DELIV_ID = Deliveries.DELIV_ID) ",
          "    INNER JOIN Services ON (Services.SERVICE_ID = Deliveries.SVCS_USED) ",
          " where " + RangePickerCondition({"Deliveries.Deliv_Dt", "Delivered_Items.Deliv_Dt"},
                                           In.Picker1, In.Picker2)};
      AppendLines(T.Head, Limits(In));
      T.Tail = {" NoJoinOptimize "};
      break;
    case 19:
      // The caller puts the item limitation on Items.Item_ID between head and tail for this
      // report. That needs the Items join to stay, and the engine directive to remain in the tail,
      // behind the added condition.
      T.Head = {
          " SELECT Deliveries.DELIV_DT, Deliveries.LABEL_CREATED, "
          "Deliveries.LABEL2_CREATED, Deliveries.DIET_DESCR Diet, Delivered_Items.Quantity, ",
          "        Services.SERVICE_DESC Service, Deliveries.CLIENT_ID ID, Items.Meal_Item "
          "Item, ",
          SpecialMealColumns(true),
          " from deliveries ",
          "    INNER JOIN Delivered_Items ON (Delivered_Items.DELIV_ID = Deliveries.DELIV_ID) ",
          "    INNER JOIN Items ON (Items.ITEM_ID = Delivered_Items.ITEM_ID) ",
          "    INNER JOIN Services ON (Services.SERVICE_ID = Deliveries.SVCS_USED) ",
          " where " + ChosenWithItems(In)};
      AppendLines(T.Head, Limits(In));
      T.Tail = {" NoJoinOptimize "};
      break;
  }
  return T;
}

}  // namespace

// Built on the first call and kept until the program ends, so pointers to its rows stay valid.
// Several reports share one query and differ in text and template. An empty export name makes the
// caller use the report's caption.
const std::vector<TCountReportDef>& CountReportDefs() {
  static const std::vector<TCountReportDef> Defs = {
      {4, "QueryDetailMealItems", "KitchenDetailItem030418.rtm", "", cdChosen, true},
      {5, "QueryClientCounts", "CliCntSvcRteDiet.rtm", "Client Counts", cdChosen, true},
      {6, "QueryClientCounts", "CliCntSvcDietRte.rtm", "Client Counts", cdChosen, true},
      {7, "QueryClientCounts", "CliCntRteSvcDiet.rtm", "Client Counts", cdRange, false},
      {8, "QueryItemCounts", "ItemCntDistRteDiet.rtm", "Item Counts", cdChosen, false},
      {9, "QueryItemCounts", "ItemCntDistRteSvcDiet.rtm", "Item Counts", cdChosen, false},
      {10, "QueryItemCounts", "ItemCntDistRteSvcDietCrosstab.rtm", "Item Counts", cdChosen, false},
      {11, "QueryItemCounts", "ItemCntDietDistRteSvc.rtm", "Item Counts", cdRange, false},
      {12, "QueryItemCounts", "ItemCntDietDistRteSvcCrosstab.rtm", "Item Counts", cdChosen, false},
      {13, "QueryItemCounts", "ItemCntDietDistRteSvc.rtm", "Item Counts", cdRange, false},
      {14, "QueryBirthdays", "Birthdays.rtm", "Birthdays", cdBirthdays, true},
      {15, "QueryDemogMlCt", "DemogMlCt040109.rtm", "", cdRange, false},
      {16, "QueryKitchenSchedule", "KitchenSchCrosstab.rtm", "", cdChosen, false},
      {17, "QueryKitchenSchedule", "KitchenSchReport.rtm", "", cdRange, false},
      {18, "QueryKitchenSchedule", "Count_Of_Clients_By_Special_Or_Standard_Meals.rtm", "", cdRange,
       false},
      {19, "QueryKitchenSchedule", "Count_Of_Items_By_Special_Or_Standard_Meals.rtm", "", cdChosen,
       false},
      {20, "QueryDietsInUse", "DeliveryDietRestrictions.rtm", "", cdChosen, false},
      {21, "QueryDeliveries", "ItemsByClientByNameDate.rtm", "", cdChosen, false},
      {22, "QueryDeliveries", "ItemsByClientByCenterRouteName.rtm", "", cdChosen, false},
      {23, "QueryDeliveries", "ItemsByClientByRouteName.rtm", "", cdChosen, false},
      {24, "QueryDeliveries", "BarcodeListing.rtm", "", cdNone, false},
  };
  return Defs;
}

// Searches by the Index value and not by position, so index 4 finds the first row. Callers that
// dereference the result at once depend on a row existing for each report they start.
const TCountReportDef* CountReportDef(int Index) {
  for (const TCountReportDef& Def : CountReportDefs())
    if (Def.Index == Index) return &Def;
  return nullptr;
}

// Head and tail as one statement, with no item limitation between them. The line break after each
// line also separates words: in report 16 "Delivered_Items.Deliv_ID" and "inner join" would
// otherwise run together.
std::string TCountReportText::Text() const {
  std::string Result;
  for (const std::string& Line : Head) Result += Line + "\n";
  for (const std::string& Line : Tail) Result += Line + "\n";
  return Result;
}

// Compares whole days, since the fraction of a date value is its time. 45000.25 and 45000.75 are
// one day and give false; 45000.75 and 45001.25 give true. The order of the two dates plays no
// part.
bool RangePickerHasEnd(cairn::TDateTime Picker1, cairn::TDateTime Picker2) {
  return std::trunc(Picker1) != std::trunc(Picker2);
}

// For one day and the columns D.Deliv_Dt and M.Deliv_Dt the result is (D.Deliv_Dt = :dStart) and
// (M.Deliv_Dt = :dStart). The same parameter is thus named once per column, and whoever fills it
// must set each occurrence. Without columns the text is empty, which would leave a bare where.
std::string RangePickerCondition(const std::vector<std::string_view>& Columns,
                                 cairn::TDateTime Picker1, cairn::TDateTime Picker2) {
  const bool Range = RangePickerHasEnd(Picker1, Picker2);
  std::string Text;
  for (std::string_view Column : Columns) {
    if (!Text.empty()) Text += " and ";
    const std::string C(Column);
    Text += Range ? "(" + C + " >= :dStart) and (" + C + " <= :dEnd)" : "(" + C + " = :dStart)";
  }
  return Text;
}

// With 5 March and 20 March of one year the result is month 3, days 5 to 20, and no notice. Times
// of day have no effect, as only the decoded date parts are used.
TBirthdayBounds BirthdayBounds(cairn::TDateTime Picker1, cairn::TDateTime Picker2) {
  int32_t Y1 = 0, M1 = 0, D1 = 0, Y2 = 0, M2 = 0, D2 = 0;
  cairn::DecodeDate(Picker1, Y1, M1, D1);
  cairn::DecodeDate(Picker2, Y2, M2, D2);
  TBirthdayBounds Bounds{M2, D1, D2, std::nullopt};
  // The year counts too: March of one year and March of the next also raise the notice. Month
  // names are indexed from 0, so February, month 2, is read at index 1.
  if (Y1 != Y2 || M1 != M2)
    Bounds.Notice =
        "This report can only cover one month. You chose a date range \r\n"
        "that spans more than one month. The report will only cover the \r\n"
        "month of " +
        cairn::FormatSettings().LongMonthNames[size_t(M2 - 1)];
  return Bounds;
}

// Each column tests its own label flag. A row with the first flag true and the second false
// carries its diet under Special One and ' Standard' under Special Two. The aliases contain a
// blank, so they need either kind of quoting.
std::string SpecialMealColumns(bool SquareBrackets) {
  const auto Alias = [&](const char* Name) {
    return SquareBrackets ? "[" + std::string(Name) + "]" : "\"" + std::string(Name) + "\"";
  };
  return "        if(Deliveries.LABEL_CREATED = true then Deliveries.DIET_DESCR else ' Standard') "
         "as " +
         Alias("Special One") +
         ", if(Deliveries.LABEL2_CREATED = true then Deliveries.DIET_DESCR else ' Standard') as " +
         Alias("Special Two") + " ";
}

// Returning an empty text for an unknown index lets the caller leave the tail empty, so that the
// report still runs, only unsorted.
std::string DietRestrictionsOrderLine(int SortIndex) {
  switch (SortIndex) {
    case 0:
      return " Order by Deliveries.Route_ID, Deliveries.Stop, Clients.Household_ID";
    case 1:
      return " Order by Deliveries.Deliv_Dt, Clients.Last_Name, Clients.First_Name nocase";
    case 2:
      return " Order by Deliveries.Deliv_Dt, Clients.Client_ID ";
    case 3:
      return " Order by Deliveries.Deliv_Dt, Deliveries.Diet_Descr nocase";
    default:
      return {};
  }
}

// The order is what sets the SQL of reports 21 to 23 apart; their select, joins and conditions are
// the same.
std::string DeliveryDetailsOrderLine(int Index) {
  switch (Index) {
    case 21:
      return "order by Clients.Last_Name, Clients.First_Name, Deliv_Dt NoCase";
    case 22:
      return "order by Dist_Center_Cd, Route_ID, Clients.Last_Name, Clients.First_Name NoCase";
    case 23:
      return "order by Route_ID, Clients.Last_Name, Clients.First_Name NoCase";
    default:
      return {};
  }
}

// The brackets around the date text matter: should it hold an "or", the match on the delivery
// would otherwise apply to its first part only. :Deliv_ID is left for the master data source to
// supply.
std::string DeliveryDetailItemsCondition(bool SeparateDates,
                                         const std::string& cDeliveredItemsDateLogic) {
  return SeparateDates
             ? "(Delivered_Items.Deliv_ID = :Deliv_ID) and (" + cDeliveredItemsDateLogic + ")"
             : std::string("(Delivered_Items.Deliv_ID = :Deliv_ID)");
}

// Short reports are written here directly, groups with shared parts go to their builders. An index
// without a case yields an empty text, so the caller must check the index beforehand.
TCountReportText CountReportSQL(int Index, const TCountReportInput& In) {
  TCountReportText T;
  switch (Index) {
    case 4:
      T.Head = {
          "Select Deliveries.Person_ID, Deliveries.Client_ID, Deliveries.Svcs_Used, "
          "Deliveries.Deliv_Dt, Clients.First_Name, Clients.Last_Name, Clients.Org_Client, ",
          "Services.Service_Desc, Delivered_Items.Quantity, Delivered_Items.Item_ID, "
          "Items.Meal_Item",
          "from Deliveries join Clients on Deliveries.Person_ID = Clients.Person_ID",
          "join Delivered_Items on Deliveries.Deliv_ID = Delivered_Items.Deliv_ID",
          "join Services on Deliveries.Svcs_Used = Services.Service_ID",
          "join Items on Delivered_Items.Item_ID = Items.Item_ID",
          "Where " + ChosenWithItems(In)};
      AppendLines(T.Head, Limits(In));
      T.Tail = {"order by Deliv_Dt, Last_Name, First_Name, Person_ID NoCase"};
      return T;
    case 5:
    case 6:
    case 7:
      return ClientCounts(In, Index);
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
      return ItemCounts(In, Index);
    case 14:
      // Reads clients and not deliveries, so the dates come in as a month and two day numbers,
      // both days included. The outer join keeps clients whose service has no row in Services.
      T.Head = {" SELECT First_Name, Last_Name, DOB, Client_ID, ",
                "      Def_Rte, Mon_Rte, Tue_Rte, Wed_Rte, Thu_Rte, Fri_Rte, Sat_Rte, Sun_Rte, ",
                "      Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, Sunday, "
                "Delivery_Type, Services.Service_Desc,",
                "      Extract(Day from DOB) as DD, Extract(Year from DOB) as Birth_Year, "
                "Clients.Language, Clients.Diet_Desc ",
                " From Clients left outer join Services on Clients.Svcs_Used = Services.Service_ID",
                " WHERE (EXTRACT(Month from DOB) = :nMonth ) and ",
                "       (Extract(Day from DOB)  >= :nLowDay ) and ",
                "       (Extract(Day from DOB) <= :nHighDay ) and ",
                "       (Status = 'A' ) "};
      // The route limitation is left out: a client row has a default route and one for each
      // weekday, and no single column stands for the client's route.
      AppendLines(T.Head, Limits(In, "Clients.Svcs_Used", ""));
      T.Tail = {" Order by DD "};
      return T;
    case 15:
      return MealCountWithDemographics(In);
    case 16:
    case 17:
    case 18:
    case 19:
      return KitchenSchedule(In, Index);
    case 20:
      T.Head = {
          " Select Clients.Client_ID, Clients.First_Name, Clients.Mid_Name, "
          "Clients.Last_Name, Deliveries.Diet_Restr, Clients.Preferences, "
          "Clients.Household_ID, ",
          " Services.Service_Desc, Deliveries.Deliv_Dt, Deliveries.Route_ID, "
          "Deliveries.Stop, Deliveries.Diet_Descr, Cuisines.Cuisine ",
          " from Clients join Deliveries on Clients.Person_ID = Deliveries.Person_ID ",
          "              join Services on Deliveries.Svcs_Used = Services.Service_ID ",
          "              left outer join Cuisines on Deliveries.Cuisine_ID = "
          "Cuisines.Cuisine_ID ",
          " where " + Chosen(In)};
      AppendLines(T.Head, Limits(In));
      // With DietAll the diet is matched exactly in SQL, and the caller has to give :Diet_Restr a
      // value. Without it the text doesn't name the parameter, and the caller filters the rows
      // after they are read.
      if (In.DietAll) T.Head.emplace_back(" and Deliveries.Diet_Restr = :Diet_Restr");
      if (const std::string Order = DietRestrictionsOrderLine(In.DietSortIndex); !Order.empty())
        T.Tail = {Order};
      return T;
    case 21:
    case 22:
    case 23:
      // Deliv_ID has to stay in the select: the detail queries for items and special diets look up
      // their rows by the :Deliv_ID of the current delivery.
      T.Head = {
          "Select Deliv_Dt, Deliv_ID, DOW, Client_ID, Person_ID, ZIP, Address_Overridden, "
          "Route_ID, Stop, Dist_Center_CD, Child_Recv, ",
          " Svcs_Used, Diet_Restr, Diet_Descr, Custom_Items, Number_Meals, Label_Created, "
          "Label2_Created,",
          " Clients.Last_Name, Clients.First_Name, Services.Service_Desc as "
          "Services_Used_Named ",
          " from Deliveries join Services on Deliveries.Svcs_Used = Services.Service_ID ",
          " join Clients on Deliveries.Person_ID = Clients.Person_ID ",
          " join Routes on Deliveries.Route_ID = Routes.Route_ID ",
          " Where " + Chosen(In)};
      AppendLines(T.Head, Limits(In));
      T.Tail = {DeliveryDetailsOrderLine(Index)};
      return T;
    case 24:
      // Lists active clients with no date condition at all. Since no delivery is read, Route_ID is
      // supplied as a blank column, and the route limitation applies to the client's default
      // route.
      T.Head = {
          " Select Person_ID, Client_ID, First_Name, Mid_Name, Last_Name, Address1, City, "
          "ZIP, Clients.Svcs_Used, Def_Rte, Mon_Rte, Tue_Rte, Wed_Rte, Thu_Rte, Fri_Rte, "
          "Sat_Rte, Sun_Rte, Services.Service_Desc, ' ' as Route_ID ",
          " from Clients left outer join Services on Clients.Svcs_Used = "
          "Services.Service_ID ",
          " where Clients.Status = 'A' "};
      AppendLines(T.Head, Limits(In, "Clients.Svcs_Used", "Clients.Def_Rte"));
      T.Tail = {" order by Last_Name, First_Name nocase "};
      return T;
    default:
      return T;
  }
}

}  // namespace bv
