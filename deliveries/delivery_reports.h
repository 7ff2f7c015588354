#pragma once
// What the delivery report options do once the user presses OK, without the window: the report
// parameters row rewritten, the date condition built, the chosen report dispatched, the run
// sheets and labels filled into the report data module's queries and printed through the shared
// report, the agency's own templates printed with their parameters. The window hands over what
// its controls show (TDeliveryReportRequest) and the dialogs it asks (label selection, item
// limitation); the count, kitchen and detail reports plug in through OtherReport.
//
// After every run, also a failed one, the queries it read are closed, those it rebuilt
// unprepared and their tokens restored, so that the next run prints the same.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deliveries/delivery_report_rules.h"
#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
class TDataSet;
class TField;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDataModule2;
class TKeyedDetail;
class TReportPort;

struct TDeliveryReportRequest {
  int ReportIndex = 0;
  std::string ReportCaption;
  // The separate-dates page is shown.
  bool SeparateDates = false;
  cairn::TDateTime Picker1 = 0, Picker2 = 0;
  std::array<cairn::TDateTime, 4> SeparatePickers = {0, 0, 0, 0};
  // The services list: its items, their checks and its text.
  std::vector<std::string> Services;
  std::vector<bool> ServicesChecked;
  std::string ServicesText;
  // The route list: routes, or distribution centres.
  bool CentersMode = false;
  bool ExcludeRoutes = false;
  std::vector<std::string> Routes;
  std::vector<bool> RoutesChecked;
  std::string RoutesText;
  bool Screen = true;
  bool Duplex = false;
};

// The label selection dialog's answer.
struct TLabelChoice {
  bool Accepted = false;
  std::string Limit;
  int32_t Diet = 0;
  bool FilterAll = false;
  int SortIndex = 0;
};

inline constexpr std::string_view NoDateChosenText =
    "Please choose at least one delivery date for the report.";

class TDeliveryReports {
 public:
  TDeliveryReports(TDataModule1& Module, TDataModule2& Reports, TReportPort& Report);
  ~TDeliveryReports();
  TDeliveryReports(const TDeliveryReports&) = delete;
  TDeliveryReports& operator=(const TDeliveryReports&) = delete;

  // The state the report builders share (the last OK's, until the next).
  std::string cDateLogic;
  std::string cDeliveriesDateLogic;
  std::string cDeliveredItemsDateLogic;
  cairn::TDateTime dMinDeliveryDate = 0;
  cairn::TDateTime dMaxDeliveryDate = 0;
  std::string cLabelLimit = " ";
  int32_t nLabelDiet = 0;
  bool lLabelFilterAll = false;

  // The label selection dialog; without it every label prints in route order.
  std::function<TLabelChoice()> ChooseLabels;
  // The item limitation dialog: the chosen entry, nothing on Cancel.
  std::function<std::optional<std::string>()> ChooseItem;
  // The builders of reports 4 to 24; without one the report is "not available".
  std::function<void(TDeliveryReports& Reports, int Index)> OtherReport;

  // OK: false when the request is refused (the separate-dates page without a date: shown).
  // A failure no builder catches is passed on.
  bool Run(const TDeliveryReportRequest& Request);
  const TDeliveryReportRequest& Request() const { return FRequest; }
  // What OK does before it dispatches, for the report dialogs that build their own queries: the
  // request kept for PrintReport, the parameters row rewritten, the services and routes resolved.
  void Prepare(const TDeliveryReportRequest& Request);
  // The services and routes the last OK limits to.
  const TDeliveryLimitations& Limitations() const { return FLimits; }

  void GenerateDailyRun();
  void GenerateLabels();
  void GenerateUserDefinedReport();
  // Copies every row the origin's filter accepts into the label table.
  void MoveToMemData(cairn::TDataSet& OriginDataSet);
  // The printing procedure; raises "Report template not found" for a missing file. Parameters
  // are given to the template after it is loaded.
  void PrintReport(const std::string& TemplateFile, bool ShowPrintDialog,
                   const std::string& ExportFileName,
                   const std::map<std::string, std::string>& Parameters = {});
  // The limitations of the request, appended to the query's text.
  void AddServiceLimitation(cairn::TCairnQuery& SQLFile, std::string_view cFieldName);
  void AddRouteLimitation(cairn::TCairnQuery& SQLFile, std::string_view cFieldName);
  void AddMealItemLimitation(cairn::TCairnQuery& SQLFile, std::string_view cFieldName);
  void AddItemLimitation(cairn::TCairnQuery& SQLFile, std::string_view cFieldName);

  // The lists of the window: "Service_Desc  [Service_ID]" of the delivery services, and the
  // route codes or distribution-centre codes.
  std::vector<std::string> DeliveryServiceItems();
  std::vector<std::string> RouteItems(bool Centers);
  // The signed-in user's preferred report, 0 when the staff row is missing.
  int PreferredReport();
  std::string DataFile(std::string_view Name) const;

  TDataModule1& Module() const { return FModule; }
  TDataModule2& Reports() const { return FReports; }
  TReportPort& Report() const { return FReport; }

 private:
  void RewriteParameters();
  void ResolveLimitations();
  TDeliveryReportSQL SQLContext() const;
  void SetSQL(cairn::TCairnQuery& Query, const std::string& Text);
  void PopulateQueryDeliveries();
  void PopulateQueryDeliveryCounts();
  void PopulateQueryDeliveryDetails();
  void PopulateQueryDeliveryIDItems();
  void PopulateQueryAddressOverrides();
  void PopulateQueryDeliveryStopsCount();
  // Opens the report data module's query Name as a detail of Master that runs again only when
  // the master's values of its parameters change (a look-up by route, by client).
  void OpenKeyedDetail(const char* Name, cairn::TDataSource& Master);
  void CloseDailyRun();
  void CloseLabels();
  // The Config row's field: null, empty, false or 0 when the row or field is missing or null.
  const cairn::TField* ConfigField(std::string_view Field);
  std::string ConfigText(std::string_view Field);
  bool ConfigFlag(std::string_view Field);
  int32_t ConfigInteger(std::string_view Field);

  TDataModule1& FModule;
  TDataModule2& FReports;
  TReportPort& FReport;
  TDeliveryReportRequest FRequest;
  TDeliveryLimitations FLimits;
  std::unique_ptr<cairn::TCairnQuery> FQueryGetMatchingRoutes;
  std::unique_ptr<cairn::TCairnQuery> FQueryAppendMemData;
  std::unique_ptr<cairn::TCairnQuery> FQueryLookup;
  // The details of the report being printed that follow their master by value.
  std::vector<std::unique_ptr<TKeyedDetail>> FKeyedDetails;
};

}  // namespace bv
