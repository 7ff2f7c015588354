/*
 * Guards the routes through their dataset events: a post needs a code and carries a changed one to
 * the records using it, and a delete is refused or confirmed by what still refers to the route. In
 * both, EAbort passes on unchanged, while other exceptions are shown, logged and replaced by
 * EAbort. A separate pass copies the centres' codes into the routes by SQL.
 */
#include "refdata/route_rules.h"

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "engine/access/query.h"
#include "engine/support/date_time.h"

namespace bv {

using namespace cairn;

void TRouteRules::AfterInsert(TDataSet& DataSet) {
  TCodeEditorRules::AfterInsert(DataSet);
  DataSet.FieldByName("Create_Date")->SetAsDateTime(Today());
}

void TRouteRules::BeforePost(TDataSet& DataSet) {
  StampFields(DataSet, "UPDATE");
  DataSet.FieldByName("Last_Updated")->SetAsDateTime(Now());
  try {
    if (DataSet.FieldByName("Route_ID")->AsString().empty()) Refuse(RouteCodeRequiredText);
    // The routes' definition must hold a Change, which is dereferenced here.
    CarryCodeChange(DataSet, *Def().Change);
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    LogException("TFormEditRoutes.Table1BeforePost", std::current_exception());
    throw EAbort();
  }
}

void TRouteRules::BeforeDelete(TDataSet& DataSet) {
  const Variant Route = DataSet.FieldByName("Route_ID")->Value();
  try {
    Busy(true);
    const bool Clients = HasRows(
        "Select Person_ID from Clients where Def_Rte = :Route_ID or Mon_Rte = :Route_ID or "
        "Tue_Rte = :Route_ID or Wed_Rte = :Route_ID or Thu_Rte = :Route_ID\r\n or Fri_Rte = "
        ":Route_ID or Sat_Rte = :Route_ID or Sun_Rte = :Route_ID ",
        "Route_ID", Route);
    const bool Requests = HasRows(
        " Select Person_ID from EpisodicDeliveries where Route = :Route_ID ", "Route_ID", Route);
    // Use by both is tested first; after the single tests, a route used by both would get the text
    // for clients alone.
    if (Clients && Requests) Refuse(RouteUsedByBothText);
    if (Clients) Refuse(RouteUsedByClientsText);
    if (Requests) Refuse(RouteUsedByRequestsText);
    const bool Deliveries =
        HasRows("Select Deliv_ID from Deliveries where Route_ID = :Route_ID", "Route_ID", Route);
    // Turned off before the question, so the busy state does not last while the user decides.
    Busy(false);
    if (Deliveries && FModule.Prompt().Ask(pkWarning, RouteHasDeliveriesText, pbYesNo) != paYes)
      throw EAbort();
  } catch (const EAbort&) {
    Busy(false);
    throw;
  } catch (const std::exception& E) {
    Busy(false);
    FModule.Prompt().Show(pkError, E.what());
    LogException("TFormEditRoutes.Table1BeforeDelete", std::current_exception());
    throw EAbort();
  }
}

void TRouteRules::RefreshDistributionCenterCodes() {
  TCairnQuery& Query = FQueryCheckForUsage;
  // The join matches no route with a null centre, so a second statement empties those codes.
  for (const char* SQL :
       {"Update Routes set Routes.Dist_Center_Cd = Locations.Location_CD from Routes join "
        "Locations on Routes.Dist_Center_ID = Locations.Location_ID",
        "Update Routes set Routes.Dist_Center_Cd = '' where Routes.Dist_Center_ID is Null"}) {
    Query.Close();
    Query.SetSQLText(SQL);
    Query.ExecSQL();
  }
}

}  // namespace bv
