/*
 * Runs reports 4 to 24 against the queries of the report data module. Generate leads each index to
 * its method; most end in GenerateMember, while the diet report (20) and the delivery details (21
 * to 23) have runs of their own for a dialog and for detail queries. A run collects its input,
 * sets the SQL, fills parameters, opens the configuration table and the query, and prints, in that
 * order. The queries are shared between reports, so a scope exit closes and resets them however
 * the run ends.
 */
#include "deliveries/count_reports.h"

#include <cmath>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/report_pipeline.h"
#include "app/rules_support.h"
#include "app/text_routines.h"
#include "deliveries/data_module2.h"
#include "deliveries/delivery_reports.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace bv {

using cairn::TCairnQuery;

TDeliveryCountReports::TDeliveryCountReports(TDeliveryReports& Reports) : FReports(Reports) {}

// Takes the request as it stands now, so the options must have built both date texts before. The
// pickers lose their time of day here.
TCountReportInput TDeliveryCountReports::Input() const {
  const TDeliveryReportRequest& Request = FReports.Request();
  TCountReportInput In;
  In.cDeliveriesDateLogic = FReports.cDeliveriesDateLogic;
  In.cDeliveredItemsDateLogic = FReports.cDeliveredItemsDateLogic;
  In.Picker1 = std::trunc(Request.Picker1);
  In.Picker2 = std::trunc(Request.Picker2);
  In.Limits = FReports.Limitations();
  for (size_t I = 0; I < Request.Services.size() && I < Request.ServicesChecked.size(); ++I)
    if (Request.ServicesChecked[I])
      In.CheckedServiceIDs.push_back(ExtractServiceID(Request.Services[I], srAfterBracket));
  // In centres mode the list stays empty, which makes report 15 leave out its own route condition.
  if (!Request.CentersMode)
    for (size_t I = 0; I < Request.Routes.size() && I < Request.RoutesChecked.size(); ++I)
      if (Request.RoutesChecked[I]) In.CheckedRoutes.push_back(Request.Routes[I]);
  In.ExcludeRoutes = Request.ExcludeRoutes;
  return In;
}

void TDeliveryCountReports::Generate(int Index) {
  switch (Index) {
    case 4:
      GenerateDetailedInfoForOneService();
      break;
    case 5:
      GenerateClientCountByServiceRouteDiet();
      break;
    case 6:
      GenerateClientCountByServiceDietRoute();
      break;
    case 7:
      GenerateClientCountByRouteServiceDiet();
      break;
    case 8:
      GenerateItemCountByCenterRouteDiet();
      break;
    case 9:
      GenerateItemCountByCenterRouteServiceDiet();
      break;
    case 10:
      GenerateItemCountByCenterRouteServiceDietCrosstab();
      break;
    case 11:
      GenerateItemCountByDietCenterRouteService();
      break;
    case 12:
      GenerateItemCountByDietCenterRouteServiceCrosstab();
      break;
    case 13:
      GenerateItemCountByRouteCuisineDiet();
      break;
    case 14:
      GenerateBirthdays();
      break;
    case 15:
      GenerateMealCountbyClientWithDemographics();
      break;
    case 16:
      GenerateKitchenCountsCrosstab();
      break;
    case 17:
      GenerateKitchenCounts();
      break;
    case 18:
      GenerateClientCountsByStandardOrSpecialDiets();
      break;
    case 19:
      GenerateItemCountsByStandardOrSpecialDiets();
      break;
    case 20:
      GenerateSelectedDietRestrictions();
      break;
    case 21:
    case 22:
    case 23:
      // This method takes no index and reads it from the request again, so Generate must be called
      // with the index the request holds.
      GenerateDeliveryDetailsByClient();
      break;
    case 24:
      GenerateBarCodeReport();
      break;
    default:
      FReports.Module().Prompt().Show(
          pkInformation, FReports.Request().ReportCaption + " is not available in this version.");
  }
}

// This and the similar methods below only fix the index; query, template, dates and error handling
// then follow from that index's row in CountReportDefs.
void TDeliveryCountReports::GenerateDetailedInfoForOneService() {
  GenerateMember(4);
}
void TDeliveryCountReports::GenerateClientCountByServiceRouteDiet() {
  GenerateMember(5);
}
void TDeliveryCountReports::GenerateClientCountByServiceDietRoute() {
  GenerateMember(6);
}
void TDeliveryCountReports::GenerateClientCountByRouteServiceDiet() {
  GenerateMember(7);
}
void TDeliveryCountReports::GenerateItemCountByCenterRouteDiet() {
  GenerateMember(8);
}
void TDeliveryCountReports::GenerateItemCountByCenterRouteServiceDiet() {
  GenerateMember(9);
}
void TDeliveryCountReports::GenerateItemCountByCenterRouteServiceDietCrosstab() {
  GenerateMember(10);
}
void TDeliveryCountReports::GenerateItemCountByDietCenterRouteService() {
  GenerateMember(11);
}
void TDeliveryCountReports::GenerateItemCountByDietCenterRouteServiceCrosstab() {
  GenerateMember(12);
}
void TDeliveryCountReports::GenerateItemCountByRouteCuisineDiet() {
  GenerateMember(13);
}
// The bounds are worked out here just for the notice, which informs and doesn't stop the run.
// SetDateParameters works them out again from the same request, so both see the same values.
void TDeliveryCountReports::GenerateBirthdays() {
  const TDeliveryReportRequest& Request = FReports.Request();
  const TBirthdayBounds Bounds = BirthdayBounds(Request.Picker1, Request.Picker2);
  if (Bounds.Notice) FReports.Module().Prompt().Show(pkInformation, *Bounds.Notice);
  GenerateMember(14);
}
void TDeliveryCountReports::GenerateMealCountbyClientWithDemographics() {
  GenerateMember(15);
}
void TDeliveryCountReports::GenerateKitchenCountsCrosstab() {
  GenerateMember(16);
}
void TDeliveryCountReports::GenerateKitchenCounts() {
  GenerateMember(17);
}
void TDeliveryCountReports::GenerateClientCountsByStandardOrSpecialDiets() {
  GenerateMember(18);
}
void TDeliveryCountReports::GenerateItemCountsByStandardOrSpecialDiets() {
  GenerateMember(19);
}
void TDeliveryCountReports::GenerateBarCodeReport() {
  GenerateMember(24);
}

// The query may still hold another report's statement, so it is closed and unprepared before its
// text changes. The head goes in first and still ends inside the where clause, which is what lets
// AddItemLimitation add a condition to it.
void TDeliveryCountReports::SetText(TCairnQuery& Query, const TCountReportText& Text,
                                    bool ItemLimitation) {
  Query.Close();
  if (Query.Prepared()) Query.UnPrepare();
  Query.ClearSQL();
  std::string Head;
  for (const std::string& Line : Text.Head) Head += Line + "\n";
  Query.SetSQLText(Head);
  // Asks for one item; Cancel means every item.
  if (ItemLimitation) FReports.AddItemLimitation(Query, "Items.Item_ID");
  // Grouping, order and directives must come last: in report 19 the item condition has to stand
  // before NoJoinOptimize.
  for (const std::string& Line : Text.Tail) Query.AddSQL(Line);
}

namespace {
// Every occurrence of the name: the engine makes one parameter per place it is named.
template <class F>
void SetEach(TCairnQuery& Query, std::string_view Name, F&& Set) {
  // Report 11 over several days names dStart and dEnd twice each, and all four places get their
  // value. A name the text doesn't contain is passed over without an error.
  for (int32_t I = 0; I < Query.ParamCount(); ++I)
    if (cairn::CompareTextNoCase(Query.Params().Items(I)->Name(), Name) == 0)
      Set(*Query.Params().Items(I));
}
}  // namespace

// Call it after SetText, since the parameters belong to the new text, and before opening. The
// kinds cdChosen and cdNone set nothing here.
void TDeliveryCountReports::SetDateParameters(TCairnQuery& Query, TCountDateKind Kind) {
  const TDeliveryReportRequest& Request = FReports.Request();
  const auto Date = [&](std::string_view Name, cairn::TDateTime Value) {
    // Whole days only: with a time of day left in, a condition such as "= :dStart" would miss rows
    // stored by date.
    SetEach(Query, Name, [&](cairn::TCairnParam& P) { P.SetAsDate(std::trunc(Value)); });
  };
  const auto Integer = [&](std::string_view Name, int32_t Value) {
    SetEach(Query, Name, [&](cairn::TCairnParam& P) { P.SetAsInteger(Value); });
  };
  if (Kind == cdRange) {
    Date("dStart", Request.Picker1);
    // The same test decides whether the condition names dEnd, so text and parameters can't
    // disagree.
    if (RangePickerHasEnd(Request.Picker1, Request.Picker2)) Date("dEnd", Request.Picker2);
  } else if (Kind == cdBirthdays) {
    const TBirthdayBounds Bounds = BirthdayBounds(Request.Picker1, Request.Picker2);
    Integer("nMonth", Bounds.Month);
    Integer("nLowDay", Bounds.LowDay);
    Integer("nHighDay", Bounds.HighDay);
  }
}

// The busy cursor ends before printing starts. The export name is tested by its first character,
// so a row may hold an empty text but never a null pointer; report 4, with an empty one, is
// exported under its caption.
void TDeliveryCountReports::Print(const TCountReportDef& Def) {
  SetBusyCursor(FReports.Module(), false);
  const std::string ExportName =
      *Def.ExportName ? std::string(Def.ExportName) : FReports.Request().ReportCaption;
  FReports.PrintReport(FReports.DataFile(Def.Template), true, ExportName);
}

// Call it only from a catch block: the bare throw passes on the exception being handled and would
// end the program if there were none. The caller's scope exit still cleans up on that way out.
void TDeliveryCountReports::Failed(const TCountReportDef& Def, const std::exception& E,
                                   const char* Method) {
  LogError(Method, E.what());
  if (Def.PassOn) throw;
  FReports.Module().Prompt().Show(pkError, E.what());
}

// Runs from scope exits, possibly while an exception is already on its way, so an error in closing
// is logged and goes no further. The cursor is reset outside the try and therefore also after a
// failed close.
void TDeliveryCountReports::CloseConfig(const char* Method) {
  try {
    FReports.Module().CloseTable(FReports.Reports().Table("TableConfig"));
  } catch (const std::exception& E) {
    LogError(Method, E.what());
  }
  SetBusyCursor(FReports.Module(), false);
}

void TDeliveryCountReports::GenerateMember(int Index) {
  static constexpr const char* Method = "TFormDeliveryReportChoice.GenerateReport";
  // The row is used without a null check, so a method that passes a new index needs its row in
  // CountReportDefs first.
  const TCountReportDef& Def = *CountReportDef(Index);
  TDataModule1& Module = FReports.Module();
  TDataModule2& Data = FReports.Reports();
  TCairnQuery& Query = Data.Query(Def.Query);
  SetBusyCursor(Module, true);
  cairn::TScopeExit Finally([&] {
    CloseReportQueries({&Query}, {&Query});
    // Report 8's template reads the routes of each delivery.
    if (Index == 8)
      Data.Query("QueryRoutes").SetDataSource(&Data.DataSource("DataSourceDeliveries"));
    CloseConfig(Method);
  });
  try {
    SetText(Query, CountReportSQL(Index, Input()), Index == 19);
    SetDateParameters(Query, Def.Dates);
    cairn::TCairnTable& Config = Data.Table("TableConfig");
    // The table may be open already, and is then used as it is.
    if (!Config.Active()) Module.OpenTable(Config, false);
    Module.OpenQuery(Query);
    Print(Def);
  } catch (const std::exception& E) {
    Failed(Def, E, Method);
  }
}

void TDeliveryCountReports::GenerateSelectedDietRestrictions() {
  static constexpr const char* Method =
      "TFormDeliveryReportChoice.GenerateSelectedDietRestrictions";
  // Without a dialog to ask, or when the user cancels, the method leaves before it touches any
  // shared query, so there is nothing to clean up.
  if (!ChooseDiets) return;
  TDietCriteriaChoice Choice = ChooseDiets();
  if (!Choice.Accepted) return;
  const TCountReportDef& Def = *CountReportDef(20);
  TDataModule1& Module = FReports.Module();
  TDataModule2& Data = FReports.Reports();
  TCairnQuery& Query = Data.Query(Def.Query);
  TJITPipeline& Titles = Data.JITPipeline1();
  // The title handler is taken off before Choice, which supplied it, is cleared. The filter is
  // removed as well, because left in place it would hide rows from the next report that uses this
  // query.
  cairn::TScopeExit Finally([&] {
    Titles.SetOnGetFieldValue(nullptr);
    Choice = {};
    try {
      Query.SetFiltered(false);
      Query.SetOnFilterRecord(nullptr);
    } catch (const std::exception& E) {
      LogError(Method, E.what());
    }
    CloseReportQueries({&Query}, {&Query});
    // The query's starting text serves the templates that open it through their pipeline.
    Data.RestoreResourceText(Def.Query);
    CloseConfig(Method);
  });
  try {
    TCountReportInput In = Input();
    In.DietAll = Choice.All;
    In.DietSortIndex = Choice.SortIndex;
    SetText(Query, CountReportSQL(20, In), false);
    // This flag also decided whether the SQL names :Diet_Restr, so the parameter exists exactly in
    // this branch. In the other one the rows are matched in code by LabelDietMatches.
    if (Choice.All) {
      Query.ParamByName("Diet_Restr").SetAsInteger(Choice.Diet);
      Query.SetFiltered(false);
    } else {
      const int32_t Diet = Choice.Diet;
      // The filter runs later, while rows are read, so it carries its own copy of the diet. A row
      // without a diet value is rejected.
      Query.SetOnFilterRecord([Diet](cairn::TDataSet& DataSet, bool& Accept) {
        const cairn::TField* Field = DataSet.FindField("Diet_Restr");
        Accept = Field && !Field->IsNull() && LabelDietMatches(Field->AsInteger(), Diet);
      });
      Query.SetFiltered(true);
    }
    cairn::TCairnTable& Config = Data.Table("TableConfig");
    if (!Config.Active()) Module.OpenTable(Config, false);
    Module.OpenQuery(Query);
    Titles.SetOnGetFieldValue(Choice.Titles);
    Print(Def);
  } catch (const std::exception& E) {
    Failed(Def, E, Method);
  }
}

void TDeliveryCountReports::GenerateDeliveryDetailsByClient() {
  static constexpr const char* Method = "TFormDeliveryReportChoice.GenerateDeliveryDetailsByClient";
  const int Index = FReports.Request().ReportIndex;
  const TCountReportDef* Found = CountReportDef(Index);
  if (!Found || Index < 21 || Index > 23) return;
  const TCountReportDef& Def = *Found;
  TDataModule1& Module = FReports.Module();
  TDataModule2& Data = FReports.Reports();
  TCairnQuery& Deliveries = Data.Query("QueryDeliveries");
  TCairnQuery& Clients = Data.Query("QueryClients");
  TCairnQuery& Items = Data.Query("QueryLabelItems");
  TCairnQuery& SpecialDiets = Data.Query("QuerySpecialDiets");
  // The item and special-diet queries had their texts replaced for this report, so both get their
  // starting text back once they are closed.
  cairn::TScopeExit Finally([&] {
    CloseReportQueries({&Clients, &Items, &SpecialDiets, &Data.Query("QueryRoutes")},
                       {&Deliveries, &Items, &SpecialDiets});
    Data.RestoreResourceText("QueryLabelItems");
    Data.RestoreResourceText("QuerySpecialDiets");
    CloseConfig(Method);
  });
  try {
    SetText(Deliveries, CountReportSQL(Index, Input()), false);
    cairn::TDataSource& Master = Data.DataSource("DataSourceDeliveries");
    Clients.SetDataSource(&Master);
    Items.SetDataSource(&Master);
    cairn::TCairnTable& Config = Data.Table("TableConfig");
    if (!Config.Active()) Module.OpenTable(Config, false);
    // The deliveries are opened before the detail queries, which draw their parameters from the
    // current delivery row.
    Module.OpenQuery(Deliveries);
    Module.OpenQuery(Clients);
    // Starts from the stored text and not from the query's present SQL, because the placeholder is
    // gone from the latter after one replacement.
    std::string ItemsText = Data.ResourceText("QueryLabelItems");
    ReplaceAllText(ItemsText, "&DataSourceField",
                   DeliveryDetailItemsCondition(FReports.Request().SeparateDates,
                                                FReports.cDeliveredItemsDateLogic));
    Items.Close();
    if (Items.Prepared()) Items.UnPrepare();
    Items.SetSQLText(ItemsText);
    Module.OpenQuery(Items);
    SpecialDiets.Close();
    if (SpecialDiets.Prepared()) SpecialDiets.UnPrepare();
    SpecialDiets.SetSQLText("Select * from Special_Diets \n where Deliv_ID = :Deliv_ID ");
    SpecialDiets.SetDataSource(&Master);
    Module.OpenQuery(SpecialDiets);
    Print(Def);
  } catch (const std::exception& E) {
    Failed(Def, E, Method);
  }
}

}  // namespace bv
