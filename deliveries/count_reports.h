#pragma once
// The count, kitchen and detail reports of the delivery report options (reports 4 to 24), without
// the window: each fills its query of the report data module from the options' last OK (dates,
// services, routes) and prints its template through the options' printing procedure. They plug
// into TDeliveryReports::OtherReport. After every run, also a failed one, the query is closed
// and unprepared, the Config table closed and the hourglass gone; a failure is shown, or for
// the members that pass it on, reaches the caller after that.

#include <cstdint>
#include <functional>
#include <string>

#include "deliveries/count_report_rules.h"

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDeliveryReports;

// The diet criteria dialog's answer; Titles gives the report's title fields while the report
// prints (and keeps the dialog alive that long).
struct TDietCriteriaChoice {
  bool Accepted = false;
  bool All = false;
  int32_t Diet = 0;
  int SortIndex = 0;
  std::function<std::string(const std::string& FieldName)> Titles;
};

class TDeliveryCountReports {
 public:
  explicit TDeliveryCountReports(TDeliveryReports& Reports);

  // The diet criteria dialog of report 20; without it the report prints nothing.
  std::function<TDietCriteriaChoice()> ChooseDiets;

  // Reports 4 to 24 by index; another index is "not available".
  void Generate(int Index);

  void GenerateDetailedInfoForOneService();
  void GenerateClientCountByServiceRouteDiet();
  void GenerateClientCountByServiceDietRoute();
  void GenerateClientCountByRouteServiceDiet();
  void GenerateItemCountByCenterRouteDiet();
  void GenerateItemCountByCenterRouteServiceDiet();
  void GenerateItemCountByCenterRouteServiceDietCrosstab();
  void GenerateItemCountByDietCenterRouteService();
  void GenerateItemCountByDietCenterRouteServiceCrosstab();
  void GenerateItemCountByRouteCuisineDiet();
  void GenerateBirthdays();
  void GenerateMealCountbyClientWithDemographics();
  void GenerateKitchenCountsCrosstab();
  void GenerateKitchenCounts();
  void GenerateClientCountsByStandardOrSpecialDiets();
  void GenerateItemCountsByStandardOrSpecialDiets();
  void GenerateSelectedDietRestrictions();
  void GenerateDeliveryDetailsByClient();
  void GenerateBarCodeReport();

  // What the options' last OK gives the SQL builders.
  TCountReportInput Input() const;

 private:
  // The family's steps for one member.
  void GenerateMember(int Index);
  void SetText(cairn::TCairnQuery& Query, const TCountReportText& Text, bool ItemLimitation);
  void SetDateParameters(cairn::TCairnQuery& Query, TCountDateKind Kind);
  void Print(const TCountReportDef& Def);
  void Failed(const TCountReportDef& Def, const std::exception& E, const char* Method);
  void CloseConfig(const char* Method);

  TDeliveryReports& FReports;
};

}  // namespace bv
