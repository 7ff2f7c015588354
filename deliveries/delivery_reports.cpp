/*
 * Turns a filled-in delivery report request into a printed run sheet, a set of labels or a
 * user-defined report. Run stores the request, writes its dates into a one-row parameters table,
 * derives the date conditions and the service and route limits, and passes control to one
 * generator by report index. The run sheet and label generators rebuild query texts in the shared
 * report data module, link the queries to a master data source and end in PrintReport. The
 * request, the date conditions and the limits are shared state which the SQL builders read through
 * SQLContext, so they must be set before a query text is built. Cleanup runs at scope exit, on
 * failure too, because the queries and their texts are used again by the next run.
 */
#include "deliveries/delivery_reports.h"

#include <algorithm>
#include <filesystem>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/keyed_detail.h"
#include "app/report_port.h"
#include "deliveries/data_module2.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TCairnTable;
using cairn::TDataSet;

namespace {

// The label table's columns the insert fills, each from the origin's field of that name.
constexpr const char* LabelColumns[] = {
    "Deliv_ID",       "Deliv_Dt",    "Client_ID",    "Person_ID",
    "Svcs_Used",      "Route_ID",    "Stop",         "Diet_Restr",
    "Diet_Descr",     "Cold_Bag_ID", "Cuisine_ID",   "Address_Overridden",
    "First_Name",     "Mid_Name",    "Last_Name",    "Address1",
    "Address2",       "City",        "State",        "Zip",
    "User_Def1",      "User_Def2",   "Service_Desc", "Label_Created",
    "Label2_Created", "Label3_Created", "DOW"};

// Column and parameter lists come from the same array, so MoveToMemData can bind each parameter by
// its column name. The separator is left out while the string is still empty: the first two
// columns give "Deliv_ID, Deliv_Dt" and ":Deliv_ID, :Deliv_Dt".
std::string AppendMemDataSQL() {
  std::string Columns, Values;
  for (const char* Column : LabelColumns) {
    Columns += std::string(Columns.empty() ? "" : ", ") + Column;
    Values += std::string(Values.empty() ? ":" : ", :") + Column;
  }
  return "insert into \"\\Memory\\MemTableLabels\" (" + Columns + ")\nvalues (" + Values + ")";
}

// The query takes the module's session and database names, so it works on the same connection as
// the module's own queries. The caller owns the result.
std::unique_ptr<TCairnQuery> MakeQuery(TDataModule1& Module, const char* Name,
                                       const std::string& SQL) {
  auto Query = std::make_unique<TCairnQuery>();
  Query->SetName(Name);
  Query->SetSessionName(Module.CairnSession1.SessionName());
  Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  Query->SetSQLText(SQL);
  return Query;
}

// A run without alternate addresses gives the override queries' parameters values of their own,
// which a rebuilt text keeps; a later run with its master must take them from the master again.
void FollowMaster(TCairnQuery& Query, std::initializer_list<const char*> Names) {
  // A name the current text does not use is skipped, so the same list works for any text of the
  // query.
  for (const char* Name : Names)
    if (cairn::TCairnParam* Param = Query.Params().FindParam(Name)) Param->SetBound(false);
}

// The queries of the run sheets and of the labels, by component name.
constexpr const char* DailyRunQueries[] = {"QueryDeliveries",
                                           "QueryDeliveryCounts",
                                           "QueryClients",
                                           "QueryRoutes",
                                           "QueryDeliveryDetails",
                                           "QueryDeliveryIDITems",
                                           "QueryDeliveryDirections",
                                           "QueryAddressOverrides",
                                           "QueryAddressOverrideDetails",
                                           "QueryCustomItemsFlag",
                                           "QuerySpecialDiets",
                                           "QueryDeliveryStopsCount",
                                           "QueryCuisine"};
// The run sheet queries whose text is set through SetSQL during a run. CloseDailyRun hands them to
// the clean-up as a second list, so a query that starts to get a built text belongs here too.
constexpr const char* DailyRunRebuilt[] = {"QueryDeliveries",        "QueryDeliveryCounts",
                                           "QueryDeliveryDetails",   "QueryDeliveryIDITems",
                                           "QueryAddressOverrides",  "QueryCustomItemsFlag",
                                           "QueryDeliveryStopsCount"};
// Queries whose starting text keeps tokens: put back after each run.
constexpr const char* TokenQueries[] = {"QueryDeliveryDetails", "QueryAddressOverrides",
                                        "QueryCustomItemsFlag", "QueryDeliveryStopsCount",
                                        "QueryLabelItems"};

}  // namespace

TDeliveryReports::TDeliveryReports(TDataModule1& Module, TDataModule2& Reports, TReportPort& Report)
    : FModule(Module),
      FReports(Reports),
      FReport(Report),
      FQueryGetMatchingRoutes(MakeQuery(Module, "QueryGetMatchingRoutes",
                                        "Select Route_ID\nfrom Routes\nwhere Dist_Center_Cd = "
                                        ":Dist_Center_Cd")),
      FQueryAppendMemData(MakeQuery(Module, "QueryAppendMemData", AppendMemDataSQL())),
      FQueryLookup(MakeQuery(Module, "QueryLookup", "")) {
  // Reads nLabelDiet at the moment of the call, so the data module sees the diet of the current
  // label run. It captures this object, which is why the destructor has to take it back.
  FReports.LabelDiet = [this] { return nLabelDiet; };
}

// The data module is only referenced and can live on after this object; a callback left in it
// would then read a destroyed member.
TDeliveryReports::~TDeliveryReports() {
  FReports.LabelDiet = nullptr;
}

std::string TDeliveryReports::DataFile(std::string_view Name) const {
  return DataDirectoryFile(FModule, Name);
}

// ---- The lists

std::vector<std::string> TDeliveryReports::DeliveryServiceItems() {
  // The bracketed number is how the service code travels through the list: an entry such as "Lunch
  // [12]" is turned back into 12 by ResolveLimitations.
  std::vector<std::string> Items;
  TCairnQuery& Query = *FQueryLookup;
  // FQueryLookup is shared by the list methods and PreferredReport, so each closes it before
  // changing the text and again on leaving, also when opening or reading throws.
  cairn::TScopeExit Close([&] { Query.Close(); });
  Query.Close();
  Query.SetSQLText("Select * from Services where Service_Type = 'D'\norder by Service_ID");
  FModule.OpenQuery(Query);
  for (Query.First(); !Query.Eof(); Query.Next())
    Items.push_back(Query.FieldByName("Service_Desc")->AsString() + "  [" +
                    Query.FieldByName("Service_ID")->AsString() + "]");
  return Items;
}

// Only the first column is read, so the code has to stay first in both texts. With Centers the
// entries are centre codes, which ResolveLimitations later binds as Dist_Center_Cd to find their
// routes.
std::vector<std::string> TDeliveryReports::RouteItems(bool Centers) {
  std::vector<std::string> Items;
  TCairnQuery& Query = *FQueryLookup;
  cairn::TScopeExit Close([&] { Query.Close(); });
  Query.Close();
  Query.SetSQLText(Centers ? "Select Location_Cd, Location \nfrom Locations \nwhere "
                             "Distribution_Center = True\nOrder by Location_Cd"
                           : "Select Route_ID from Routes Order by Route_ID");
  FModule.OpenQuery(Query);
  for (Query.First(); !Query.Eof(); Query.Next()) Items.push_back(Query.Fields()[0]->AsString());
  return Items;
}

int TDeliveryReports::PreferredReport() {
  TCairnQuery& Query = *FQueryLookup;
  cairn::TScopeExit Close([&] { Query.Close(); });
  Query.Close();
  Query.SetSQLText("Select Preferred_Delivery_Report from Staff where User_ID = :User_ID");
  Query.ParamByName("User_ID").SetAsString(FModule.cUserName);
  FModule.OpenQuery(Query);
  // A user without a staff row gives 0, as if no preference were stored.
  return Query.Eof() ? 0 : Query.Fields()[0]->AsInteger();
}

// ---- OK

bool TDeliveryReports::Run(const TDeliveryReportRequest& Request) {
  // Set pickers always form a prefix, so an empty first one means that no date was chosen at all.
  // Returning here leaves the stored request and the parameters row as they were.
  if (Request.SeparateDates && !PickerDateSet(Request.SeparatePickers[0])) {
    FModule.Prompt().Show(pkWarning, NoDateChosenText);
    return false;
  }
  FRequest = Request;
  // Has to follow the assignment of FRequest, which it reads, and precede ResolveLimitations,
  // which edits the row posted here and relies on the restriction fields having been cleared.
  RewriteParameters();
  const TDeliveryDateLogic Logic = Request.SeparateDates
                                       ? SeparateDatesLogic(Request.SeparatePickers, cairn::Now())
                                       : RangeDateLogic(Request.Picker1, Request.Picker2);
  // Kept as members rather than passed along, because SQLContext gathers them for every text built
  // later in the run.
  cDateLogic = Logic.cDateLogic;
  cDeliveriesDateLogic = Logic.cDeliveriesDateLogic;
  cDeliveredItemsDateLogic = Logic.cDeliveredItemsDateLogic;
  dMinDeliveryDate = Logic.dMinDeliveryDate;
  dMaxDeliveryDate = Logic.dMaxDeliveryDate;
  const int Index = Request.ReportIndex;
  // List positions from 25 on are the agency's own templates. They branch off before the
  // limitations are resolved: the template receives the services text as a parameter, and the
  // restriction fields stay empty.
  if (Index >= NATIVEREPORTCOUNT) {
    GenerateUserDefinedReport();
    return true;
  }
  ResolveLimitations();
  // Index 0 is the run sheet and 1 to 3 are labels; the other built-in reports go to the
  // OtherReport callback when one is set, otherwise the user is told.
  if (Index == 0)
    GenerateDailyRun();
  else if (Index >= 1 && Index <= 3)
    GenerateLabels();
  else if (OtherReport)
    OtherReport(*this, Index);
  else
    FModule.Prompt().Show(pkInformation,
                          Request.ReportCaption + " is not available in this version.");
  // True means the request was taken up, not that something was printed: GenerateDailyRun reports
  // its own errors and returns normally, and the message for an unavailable report ends here as
  // well.
  return true;
}

// Does the request, parameters and limitation steps of Run without printing. The date conditions
// are not derived here, so those members keep whatever an earlier Run left in them.
void TDeliveryReports::Prepare(const TDeliveryReportRequest& Request) {
  FRequest = Request;
  RewriteParameters();
  ResolveLimitations();
}

void TDeliveryReports::RewriteParameters() {
  TCairnTable& Parameters = FReports.Table("MemTableBrondevalleReportParameters");
  if (!Parameters.Active()) FModule.OpenTable(Parameters, false);
  // The table is kept at a single row: the first run appends it and later runs edit it.
  if (Parameters.IsEmpty())
    Parameters.Append();
  else
    Parameters.Edit();
  // Cleared first because the code below writes only the dates that are set; otherwise a run with
  // one date would still show the second date of the run before.
  for (const char* Field : {"DeliveryDate1", "DeliveryDate2", "DeliveryDate3", "DeliveryDate4",
                            "Period_Beginning", "Period_Ending", "Restrictions1", "Restrictions2"})
    Parameters.FieldByName(Field)->Clear();
  if (FRequest.SeparateDates) {
    // Next advances only for set pickers, so the dates fill the fields from the first without
    // gaps. With two pickers set, DeliveryDate1 and DeliveryDate2 are written, the other two stay
    // null, and so do both period fields.
    int Next = 1;
    for (cairn::TDateTime Date : FRequest.SeparatePickers)
      if (PickerDateSet(Date))
        Parameters.FieldByName("DeliveryDate" + std::to_string(Next++))
            ->SetAsDateTime(std::trunc(Date));
  } else {
    // Each end of the range is written on its own, so an open end leaves its fields null. The date
    // field gets the whole day, with the time of day cut off by trunc, and the period field gets
    // the same day as text.
    if (PickerDateSet(FRequest.Picker1)) {
      Parameters.FieldByName("DeliveryDate1")->SetAsDateTime(std::trunc(FRequest.Picker1));
      Parameters.FieldByName("Period_Beginning")->SetAsString(cairn::DateToStr(FRequest.Picker1));
    }
    if (PickerDateSet(FRequest.Picker2)) {
      Parameters.FieldByName("DeliveryDate2")->SetAsDateTime(std::trunc(FRequest.Picker2));
      Parameters.FieldByName("Period_Ending")->SetAsString(cairn::DateToStr(FRequest.Picker2));
    }
  }
  Parameters.Post();
}

// The checked services and routes of the request, once per report; the restriction texts go
// into the parameters row for the templates' headings.
void TDeliveryReports::ResolveLimitations() {
  // The code lists below are only appended to, so without this reset the limits of the previous
  // report would pile up.
  FLimits = {};
  std::string Restrictions1, Restrictions2;
  const auto CheckedOf = [](const std::vector<std::string>& Items,
                            const std::vector<bool>& Checks) {
    std::vector<std::string> Checked;
    // Stops at the shorter of the two lists, so an entry without a check flag counts as unchecked.
    for (size_t I = 0; I < Items.size() && I < Checks.size(); ++I)
      if (Checks[I]) Checked.push_back(Items[I]);
    return Checked;
  };
  const std::vector<std::string> Services = CheckedOf(FRequest.Services, FRequest.ServicesChecked);
  // None checked and all checked both mean no limit. Of five services, two checked give two codes,
  // while zero or five give no codes and no restriction text.
  if (!Services.empty() && Services.size() < FRequest.Services.size()) {
    for (const std::string& Item : Services)
      FLimits.ServiceIDs.push_back(ExtractServiceID(Item, srAfterBracket));
    Restrictions1 = FRequest.ServicesText;
  }
  const std::vector<std::string> Routes = CheckedOf(FRequest.Routes, FRequest.RoutesChecked);
  if (!Routes.empty() && Routes.size() < FRequest.Routes.size()) {
    // Set as soon as the choice is partial, before any route is looked up. Centres without routes
    // therefore leave it true with an empty RouteIDs.
    FLimits.RoutesLimited = true;
    FLimits.ExcludeRoutes = FRequest.ExcludeRoutes;
    FLimits.CentersMode = FRequest.CentersMode;
    std::string Text = FRequest.RoutesText;
    // Quotes are removed for the heading only; the codes for the SQL come from the checked
    // entries, not from this text. 'R1','R2' with the exclude option reads "Excl. Routes: R1,R2".
    Text.erase(std::remove(Text.begin(), Text.end(), '\''), Text.end());
    Restrictions2 = std::string(FRequest.ExcludeRoutes ? "Excl. " : "") +
                    (FRequest.CentersMode ? "Centers: " : "Routes: ") + Text;
    if (!FRequest.CentersMode) {
      FLimits.RouteIDs = Routes;
    } else {
      try {
        TCairnQuery& Matching = *FQueryGetMatchingRoutes;
        cairn::TScopeExit Close([&] { Matching.Close(); });
        // One pass per checked centre, closing the query before the parameter changes. The routes
        // of all the centres collect in one list, so the SQL side sees route codes in either mode.
        for (const std::string& Center : Routes) {
          Matching.Close();
          Matching.ParamByName("Dist_Center_Cd").SetAsString(Center);
          FModule.OpenQuery(Matching);
          for (Matching.First(); !Matching.Eof(); Matching.Next())
            FLimits.RouteIDs.push_back(Matching.FieldByName("Route_ID")->AsString());
        }
      } catch (const std::exception& E) {
        LogError("TFormDeliveryReportChoice.AddRouteLimitation", E.what());
        FModule.Prompt().Show(pkError, E.what());
      }
    }
  }
  // Nothing to write: RewriteParameters has already cleared both fields.
  if (Restrictions1.empty() && Restrictions2.empty()) return;
  TCairnTable& Parameters = FReports.Table("MemTableBrondevalleReportParameters");
  // Edit needs the table open on the row RewriteParameters posted, which is why that method runs
  // first in both Run and Prepare.
  Parameters.Edit();
  // Each heading is cut to its first 150 bytes; a shorter text passes unchanged.
  Parameters.FieldByName("Restrictions1")->SetAsString(Restrictions1.substr(0, 150));
  Parameters.FieldByName("Restrictions2")->SetAsString(Restrictions2.substr(0, 150));
  Parameters.Post();
}

// A copy of the current run's state for the SQL builders, which do not see this class. The Dates
// list inside the date logic is not filled, so a builder given this context must work from the
// condition texts and the minimum and maximum dates.
TDeliveryReportSQL TDeliveryReports::SQLContext() const {
  TDeliveryReportSQL R;
  R.Dates.cDateLogic = cDateLogic;
  R.Dates.cDeliveriesDateLogic = cDeliveriesDateLogic;
  R.Dates.cDeliveredItemsDateLogic = cDeliveredItemsDateLogic;
  R.Dates.dMinDeliveryDate = dMinDeliveryDate;
  R.Dates.dMaxDeliveryDate = dMaxDeliveryDate;
  R.SeparateDates = FRequest.SeparateDates;
  R.Picker1 = std::trunc(FRequest.Picker1);
  R.Limits = FLimits;
  return R;
}

// A prepared statement belongs to the old text, so the query is closed and unprepared before the
// new text goes in.
void TDeliveryReports::SetSQL(TCairnQuery& Query, const std::string& Text) {
  Query.Close();
  if (Query.Prepared()) Query.UnPrepare();
  Query.SetSQLText(Text);
}

// ---- Limitations appended to a query of the report builders

namespace {
void AddLines(TCairnQuery& Query, const std::vector<std::string>& Lines) {
  for (const std::string& Line : Lines) Query.AddSQL(Line);
}
}  // namespace

// Works from FLimits, so Run or Prepare must have resolved the request first. The field name is
// the column as the caller's own query knows it.
void TDeliveryReports::AddServiceLimitation(TCairnQuery& SQLFile, std::string_view cFieldName) {
  AddLines(SQLFile, FLimits.ServiceLines(cFieldName));
}

void TDeliveryReports::AddRouteLimitation(TCairnQuery& SQLFile, std::string_view cFieldName) {
  AddLines(SQLFile, FLimits.RouteLines(cFieldName));
}

// The meal mask comes from the configuration row, not from the request; an unset mask counts as 0.
void TDeliveryReports::AddMealItemLimitation(TCairnQuery& SQLFile, std::string_view cFieldName) {
  AddLines(SQLFile, MealLimitationLines(cFieldName, ConfigInteger("Meals_Line_Items")));
}

// Asks for the item through the ChooseItem callback. Without a callback, or when nothing is
// chosen, the query stays as it was and the report covers all items.
void TDeliveryReports::AddItemLimitation(TCairnQuery& SQLFile, std::string_view cFieldName) {
  if (!ChooseItem) return;
  try {
    const std::optional<std::string> Entry = ChooseItem();
    if (!Entry) return;
    const std::optional<int32_t> Item = ItemIDOfEntry(*Entry);
    // Caught by the handler below, so an entry without a bracketed number ends in a message and
    // the query gets no line.
    if (!Item) throw cairn::Exception("The item \"" + *Entry + "\" has no number.");
    SQLFile.AddSQL(ItemLimitationLine(cFieldName, *Item));
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

// ---- Config

const cairn::TField* TDeliveryReports::ConfigField(std::string_view Field) {
  // Opens the table on demand, so settings can be read at any point of a run. An empty table, an
  // unknown field and a null value all give nullptr, which the three readers turn into "", false
  // or 0. The field belongs to the table, which the clean-up closes, so read the value at once and
  // do not keep the pointer.
  TCairnTable& Config = FReports.Table("TableConfig");
  if (!Config.Active()) FModule.OpenTable(Config, false);
  const cairn::TField* Value = Config.IsEmpty() ? nullptr : Config.FindField(Field);
  return Value && !Value->IsNull() ? Value : nullptr;
}

std::string TDeliveryReports::ConfigText(std::string_view Field) {
  const cairn::TField* Value = ConfigField(Field);
  return Value ? Value->AsString() : std::string();
}

bool TDeliveryReports::ConfigFlag(std::string_view Field) {
  const cairn::TField* Value = ConfigField(Field);
  return Value && Value->AsBoolean();
}

int32_t TDeliveryReports::ConfigInteger(std::string_view Field) {
  const cairn::TField* Value = ConfigField(Field);
  return Value ? Value->AsInteger() : 0;
}

// ---- Printing

void TDeliveryReports::PrintReport(const std::string& TemplateFile, bool ShowPrintDialog,
                                   const std::string& ExportFileName,
                                   const std::map<std::string, std::string>& Parameters) {
  // Failure is thrown, not shown: GenerateDailyRun catches it and shows it, while from
  // GenerateLabels and the user-defined path it reaches the caller of Run.
  if (!std::filesystem::exists(TemplateFile))
    throw cairn::Exception(ReportTemplateNotFound(TemplateFile));
  // The same report port serves one report after another, so it is reset before the new template,
  // parameters and options go in.
  FReport.Reset();
  if (!FReport.LoadFromFile(TemplateFile))
    throw cairn::Exception(ReportTemplateNotFound(TemplateFile));
  for (const auto& [Name, Value] : Parameters) FReport.Parameters[Name] = Value;
  FReport.Device = FRequest.Screen ? rdScreen : rdPrinter;
  FReport.ExportFileName = ExportFileName;
  FReport.AllowEmail = true;
  // The check box decides, whatever the report asked for.
  FReport.Duplex = FRequest.Duplex;
  // In duplex printing the odd pages are the fronts of the sheets, so this option follows the
  // duplex choice.
  FReport.FirstGroupOnOddPage = FRequest.Duplex;
  FReport.ShowPrintDialog = ShowPrintDialog;
  FReport.Print();
}

void TDeliveryReports::GenerateUserDefinedReport() {
  const std::string File = UserDeliveryReportFile(DataFile(""), FRequest.ReportCaption);
  // Checked here as well as in PrintReport, so that a missing template gives a warning with the
  // file name instead of an exception, which nothing on this path would catch.
  if (!std::filesystem::exists(File)) {
    FModule.Prompt().Show(pkWarning, std::string(MissingTemplateText) + File);
    return;
  }
  PrintReport(File, true, std::string(UserDefinedExportName),
              {{"Start_Date", cairn::DateToStr(FRequest.Picker1)},
               {"Services", FRequest.ServicesText},
               {"Routes", ""}});
}

// ---- Run sheets

void TDeliveryReports::PopulateQueryDeliveries() {
  TCairnQuery& Query = FReports.Query("QueryDeliveries");
  const bool Filler = ConfigFlag("Include_All_Active_Clients");
  SetSQL(Query, DeliveriesMasterSQL(SQLContext(), Filler, ConfigText("No_Delivery_Label")));
  // Only the text with the filler rows has this parameter, so it is bound only then.
  if (Filler) Query.ParamByName("Deliv_Date").SetAsDate(std::trunc(FRequest.Picker1));
  // Unlinked from the deliveries while its text may be replaced; OpenKeyedDetail links it again
  // before it is opened.
  FReports.Query("QueryDeliveryCounts").SetDataSource(nullptr);
}

void TDeliveryReports::PopulateQueryDeliveryCounts() {
  const std::string Show = ConfigText("DELIV_REPORT_SHOW_COUNTS");
  if (Show != "T" && Show != "B") return;
  TCairnQuery& Query = FReports.Query("QueryDeliveryCounts");
  // Emptied before the stored statements are fetched, so that a missing selection does not leave
  // the previous text in the query.
  SetSQL(Query, "");
  const std::string Selection =
      FModule.GetSQLStatement(*FModule.QueryGetSQLStatement, "DELIVERY_REPORT_COUNTS_SELECTION");
  // The exception ends the whole run sheet through the handler in GenerateDailyRun. Only the
  // selection is required; an empty sort is passed on as it is.
  if (Selection.empty()) throw cairn::Exception(std::string(MissingCountsQueryText));
  const std::string Sort =
      FModule.GetSQLStatement(*FModule.QueryGetSQLStatement, "DELIVERY_REPORT_COUNTS_SORT");
  Query.SetSQLText(DeliveryCountsSQL(SQLContext(), Selection, Sort));
  // The stored text decides which parameters exist, so each is looked up first. The name is then
  // compared exactly, so one spelled in another case keeps the type it has.
  if (cairn::TCairnParam* Date = Query.Params().FindParam("Deliv_Dt");
      Date && Date->Name() == "Deliv_Dt")
    Date->SetDataType(cairn::ftDate);
  if (cairn::TCairnParam* Route = Query.Params().FindParam("ROUTE_ID");
      Route && Route->Name() == "ROUTE_ID")
    Route->SetDataType(cairn::ftString);
}

void TDeliveryReports::PopulateQueryDeliveryDetails() {
  // The meal mask counts only when the item setting is "M"; any other setting passes 0, which
  // leaves the details unlimited.
  const int32_t Meals =
      ConfigText("Deliv_Report_Show_Items") == "M" ? ConfigInteger("Meals_Line_Items") : 0;
  SetSQL(FReports.Query("QueryDeliveryDetails"), DeliveryDetailsSQL(SQLContext(), Meals));
}

void TDeliveryReports::PopulateQueryDeliveryIDItems() {
  SetSQL(FReports.Query("QueryDeliveryIDITems"), DeliveryIDItemsSQL(SQLContext()));
}

void TDeliveryReports::PopulateQueryAddressOverrides() {
  TCairnQuery& Overrides = FReports.Query("QueryAddressOverrides");
  // Built from the resource text, not from the query's current one, because the tokens to be
  // replaced are found only in the starting text.
  SetSQL(Overrides,
         AddressOverridesSQL(SQLContext(), FReports.ResourceText("QueryAddressOverrides")));
  Overrides.ParamByName("Min_Deliv_Dt").SetAsDate(dMinDeliveryDate);
  Overrides.ParamByName("Max_Deliv_Dt").SetAsDate(dMaxDeliveryDate);
  TCairnQuery& Details = FReports.Query("QueryAddressOverrideDetails");
  if (ConfigFlag("ENABLE_ALTERNATE_ADDRESSES")) {
    // A chain of two links: the delivery row supplies Person_ID and DOW to the overrides, and the
    // override row supplies Record_ID to its details.
    Overrides.SetDataSource(&FReports.DataSource("DataSourceDeliveries"));
    Details.SetDataSource(&FReports.DataSource("DataSourceAddressOverrides"));
    FollowMaster(Overrides, {"Person_ID", "DOW"});
    FollowMaster(Details, {"Record_ID"});
  } else {
    // No alternate addresses: both find nothing.
    Overrides.SetDataSource(nullptr);
    Details.SetDataSource(nullptr);
    // GenerateDailyRun opens both queries whatever the setting, so without a master their
    // parameters still need values.
    Overrides.ParamByName("Person_ID").SetAsInteger(0);
    Overrides.ParamByName("DOW").SetAsString("");
    Details.ParamByName("Record_ID").SetAsInteger(0);
  }
}

void TDeliveryReports::PopulateQueryDeliveryStopsCount() {
  SetSQL(FReports.Query("QueryDeliveryStopsCount"),
         DeliveryStopsCountSQL(SQLContext(), FReports.ResourceText("QueryDeliveryStopsCount")));
}

void TDeliveryReports::GenerateDailyRun() {
  // Declared outside the try block, so it runs after the handler has logged and shown an error, as
  // well as after a normal end.
  cairn::TScopeExit Finally([this] { CloseDailyRun(); });
  try {
    cairn::TDataSource& Deliveries = FReports.DataSource("DataSourceDeliveries");
    PopulateQueryDeliveries();
    // The master is opened before its details, since their parameters come from its current row.
    FModule.OpenQuery(FReports.Query("QueryDeliveries"));
    PopulateQueryDeliveryCounts();
    // The run is sorted by route: the route's look-ups run once per route, not per stop.
    OpenKeyedDetail("QueryDeliveryCounts", Deliveries);
    FReports.Query("QueryClients").SetDataSource(&Deliveries);
    FModule.OpenQuery(FReports.Query("QueryClients"));
    OpenKeyedDetail("QueryRoutes", Deliveries);
    PopulateQueryDeliveryDetails();
    FReports.Query("QueryDeliveryDetails").SetDataSource(&Deliveries);
    FModule.OpenQuery(FReports.Query("QueryDeliveryDetails"));
    // Only the text is built here; this method does not open the query.
    PopulateQueryDeliveryIDItems();
    // Directions are optional: without their file in the data directory the query is neither
    // linked nor opened, and the run sheet goes on without it.
    if (std::filesystem::exists(DataFile("Delivery_Directions.dat"))) {
      FReports.Query("QueryDeliveryDirections").SetDataSource(&Deliveries);
      FModule.OpenQuery(FReports.Query("QueryDeliveryDirections"));
    }
    PopulateQueryAddressOverrides();
    FModule.OpenQuery(FReports.Query("QueryAddressOverrides"));
    FModule.OpenQuery(FReports.Query("QueryAddressOverrideDetails"));
    TCairnQuery& Custom = FReports.Query("QueryCustomItemsFlag");
    SetSQL(Custom, CustomItemsFlagSQL(SQLContext(), FReports.ResourceText("QueryCustomItemsFlag")));
    Custom.SetDataSource(&Deliveries);
    FModule.OpenQuery(Custom);
    FReports.Query("QuerySpecialDiets").SetDataSource(&Deliveries);
    FModule.OpenQuery(FReports.Query("QuerySpecialDiets"));
    PopulateQueryDeliveryStopsCount();
    OpenKeyedDetail("QueryDeliveryStopsCount", Deliveries);
    TCairnTable& Config = FReports.Table("TableConfig");
    if (!Config.Active()) FModule.OpenTable(Config, false);
    // Follows the client row, not the delivery row, so QueryClients has to be open by now.
    OpenKeyedDetail("QueryCuisine", FReports.DataSource("DataSourceClients"));
    PrintReport(DataFile(DeliveryReportTemplate(0, FRequest.SeparateDates)), true,
                FRequest.ReportCaption);
  } catch (const std::exception& E) {
    LogError("TFormDeliveryReportChoice.GenerateDailyRun", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

// The order matters: the master is linked and the keyed detail set up before the query opens. The
// detail object is kept in FKeyedDetails until the clean-up, and a query opened here must also be
// in that clean-up's list to be closed.
void TDeliveryReports::OpenKeyedDetail(const char* Name, cairn::TDataSource& Master) {
  TCairnQuery& Query = FReports.Query(Name);
  Query.SetDataSource(&Master);
  FKeyedDetails.push_back(std::make_unique<TKeyedDetail>(Query, Master));
  FModule.OpenQuery(Query);
}

void TDeliveryReports::CloseDailyRun() {
  // Dropped first, because each was set up on a query and a master that are closed next.
  FKeyedDetails.clear();
  std::vector<TCairnQuery*> Queries, Rebuilt;
  for (const char* Name : DailyRunQueries) Queries.push_back(&FReports.Query(Name));
  for (const char* Name : DailyRunRebuilt) Rebuilt.push_back(&FReports.Query(Name));
  CloseReportQueries(Queries, Rebuilt);
  for (const char* Name : TokenQueries) FReports.RestoreResourceText(Name);
  // This runs at scope exit, where an exception must not escape, so a failing close is only
  // logged.
  try {
    FModule.CloseTable(FReports.Table("TableConfig"));
  } catch (const std::exception& E) {
    LogError("TFormDeliveryReportChoice.GenerateDailyRun", E.what());
  }
}

// ---- Labels

void TDeliveryReports::MoveToMemData(TDataSet& OriginDataSet) {
  TCairnQuery& Insert = *FQueryAppendMemData;
  cairn::TScopeExit Done([&] {
    Insert.Close();
    if (Insert.Prepared()) Insert.UnPrepare();
  });
  // Prepared once per call and executed for each row; the scope exit above unprepares it even when
  // a row fails.
  if (!Insert.Prepared()) Insert.Prepare();
  for (OriginDataSet.First(); !OriginDataSet.Eof(); OriginDataSet.Next()) {
    for (const char* Column : LabelColumns) {
      cairn::TCairnParam& Param = Insert.ParamByName(Column);
      const cairn::TField* Field = OriginDataSet.FindField(Column);
      const std::string_view Name = Column;
      // Every parameter is set anew for every row, because an untouched one would carry the
      // previous row's value into this label. A missing or null service mask or diet restriction
      // is stored as 0, other missing columns as null.
      if ((Name == "Svcs_Used" || Name == "Diet_Restr") && (!Field || Field->IsNull()))
        Param.SetAsInteger(0);
      else if (Field)
        Param.AssignField(*Field);
      else
        Param.Clear();
    }
    Insert.ExecSQL();
  }
}

void TDeliveryReports::GenerateLabels() {
  // These are the values for a run without the label dialog: no selection, no diet and no
  // match-all.
  cLabelLimit = " ";
  nLabelDiet = 0;
  lLabelFilterAll = false;
  TLabelChoice Choice;
  Choice.Accepted = true;
  Choice.Limit = " ";
  if (ChooseLabels) Choice = ChooseLabels();
  if (Choice.Accepted) {
    cLabelLimit = AcceptedLabelLimit(Choice.Limit, Choice.Diet);
    // Must be set before a filtered query opens, because the data module asks for it through the
    // LabelDiet callback.
    nLabelDiet = Choice.Diet;
    lLabelFilterAll = Choice.FilterAll;
  } else {
    cLabelLimit.clear();
  }
  const int Sort = Choice.SortIndex;
  const bool DietFilter = LabelDietFilterOn(cLabelLimit, lLabelFilterAll);
  cairn::TScopeExit Finally([this] { CloseLabels(); });

  TCairnTable& Labels = FReports.Table("MemTableLabels");
  try {
    // Rows left from an earlier run would print among the new copies, so the table is emptied
    // under a first open of its own and then opened again for filling.
    FModule.CloseTable(Labels);
    FModule.OpenTable(Labels, true);
    Labels.EmptyTable();
    FModule.CloseTable(Labels);
    FModule.OpenTable(Labels, false);
    Labels.SetIndexName("DateRouteStopClientID");
  } catch (const std::exception& E) {
    LogError("TFormDeliveryReportChoice.GenerateLabels", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }

  // The most labels any delivery of the chosen dates needs.
  TCairnQuery& MaxLabels = FReports.Query("QueryGetMaxLabels");
  MaxLabels.Close();
  // Separate dates are bounded by their earliest and latest day, a range by the whole days of its
  // two pickers.
  MaxLabels.ParamByName("dStart").SetAsDate(FRequest.SeparateDates ? dMinDeliveryDate
                                                                   : std::trunc(FRequest.Picker1));
  MaxLabels.ParamByName("dEnd").SetAsDate(FRequest.SeparateDates ? dMaxDeliveryDate
                                                                 : std::trunc(FRequest.Picker2));
  FModule.OpenQuery(MaxLabels);
  // No row or a null maximum counts as 0 and so takes the path without copies.
  const int32_t M = MaxLabels.IsEmpty() || MaxLabels.Fields()[0]->IsNull()
                        ? 0
                        : MaxLabels.Fields()[0]->AsInteger();
  MaxLabels.Close();

  TCairnQuery& Query = FReports.Query("QueryLabels");
  // Without copies the query sorts itself; with copies it gets -1 and no order line, because the
  // rows go through the label table and its index sets the order.
  SetSQL(Query, LabelsSQL(SQLContext(), cLabelLimit, lLabelFilterAll, M < 2 ? Sort : -1));
  // The text names this parameter only for "S" with match-all; with match-any the diets are
  // filtered instead.
  if (cLabelLimit == "S" && lLabelFilterAll)
    Query.ParamByName("nLabelDiet").SetAsInteger(nLabelDiet);
  cairn::TDataSource& LabelSource = FReports.DataSource("DataSourceQueryLabels");
  // With at most one label per delivery the query is printed directly. Otherwise each pass adds
  // its rows to the label table, and the table is printed.
  if (M < 2) {
    Query.ParamByName("Number_Labels").SetAsInteger(0);
    Query.SetFiltered(DietFilter);
    FModule.OpenQuery(Query);
    LabelSource.SetDataSet(&Query);
  } else {
    // Prepared once before the loop, so each pass only closes the query, binds the next number and
    // opens it again.
    FModule.PrepareQuery(Query);
    // With M = 3 the query runs for 1, 2 and 3, and a delivery found by two of these passes gets
    // two rows, thus two labels.
    for (int32_t N = 1; N <= M; ++N) {
      Query.Close();
      Query.ParamByName("Number_Labels").SetAsInteger(N);
      Query.SetFiltered(DietFilter);
      FModule.OpenQuery(Query);
      if (!Query.IsEmpty()) MoveToMemData(Query);
    }
    Query.Close();
    Query.UnPrepare();
    std::string Index = LabelCopyIndex(Sort);
    // The chosen sort may have no index on the label table. The user is warned and the labels come
    // in route and stop order instead of failing.
    if (Index.empty()) {
      FModule.Prompt().Show(pkWarning, InvalidCopySortText);
      Index = "DateRouteStopClientID";
    }
    Labels.SetIndexName(Index);
    // The diet filter is set on the table too, since it is now the data set the report walks
    // through.
    Labels.SetFiltered(DietFilter);
    Labels.First();
    LabelSource.SetDataSet(&Labels);
  }

  TCairnQuery& Items = FReports.Query("QueryLabelItems");
  SetSQL(Items, LabelItemsSQL(SQLContext(), FReports.ResourceText("QueryLabelItems")));
  // A delivery's copies are neighbours in every label order: its details run once for them all.
  OpenKeyedDetail("QueryLabelItems", LabelSource);
  for (const char* Name :
       {"QueryClients", "QuerySpecialDiets", "QueryCuisine", "QueryClientPreferences"})
    OpenKeyedDetail(Name, LabelSource);
  TCairnTable& Config = FReports.Table("TableConfig");
  if (!Config.Active()) FModule.OpenTable(Config, false);

  // Only this label report uses the address overrides. Their master is the label row, and both
  // Person_ID and DOW are among the columns copied to the label table, so the link works with and
  // without copies.
  if (FRequest.ReportIndex == 3) {
    TCairnQuery& Overrides = FReports.Query("QueryAddressOverrides");
    TCairnQuery& Details = FReports.Query("QueryAddressOverrideDetails");
    // The details hang on the overrides, so they are closed before the text of their master
    // changes.
    Details.Close();
    SetSQL(Overrides,
           AddressOverridesSQL(SQLContext(), FReports.ResourceText("QueryAddressOverrides")));
    Overrides.ParamByName("Min_Deliv_Dt").SetAsDate(dMinDeliveryDate);
    Overrides.ParamByName("Max_Deliv_Dt").SetAsDate(dMaxDeliveryDate);
    Overrides.SetDataSource(&LabelSource);
    FollowMaster(Overrides, {"Person_ID", "DOW"});
    FModule.OpenQuery(Overrides);
    Details.SetDataSource(&FReports.DataSource("DataSourceAddressOverrides"));
    // An earlier run sheet without alternate addresses may have bound Record_ID to 0; it has to
    // come from the override row again.
    FollowMaster(Details, {"Record_ID"});
    FModule.OpenQuery(Details);
  }
  PrintReport(DataFile(DeliveryReportTemplate(FRequest.ReportIndex, FRequest.SeparateDates)), true,
              FRequest.ReportCaption);
}

void TDeliveryReports::CloseLabels() {
  // As in CloseDailyRun, the keyed details go before the queries they were set up on.
  FKeyedDetails.clear();
  std::vector<TCairnQuery*> Queries;
  for (const char* Name : {"QueryLabelItems", "QueryLabels", "QueryGetMaxLabels", "QueryCuisine",
                           "QueryClientPreferences", "QuerySpecialDiets", "QueryClients"})
    Queries.push_back(&FReports.Query(Name));
  CloseReportQueries(
      Queries, {&FReports.Query("QueryAddressOverrides"),
                &FReports.Query("QueryAddressOverrideDetails"), &FReports.Query("QueryLabels")});
  for (const char* Name : TokenQueries) FReports.RestoreResourceText(Name);
  // Each table has its own try block, so a failure on the label table does not keep the
  // configuration table open. The filter is taken off as well, or the next run would start with
  // it.
  for (TCairnTable* Table : {&FReports.Table("MemTableLabels"), &FReports.Table("TableConfig")}) {
    try {
      Table->SetFiltered(false);
      FModule.CloseTable(*Table);
    } catch (const std::exception& E) {
      LogError("TFormDeliveryReportChoice.GenerateLabels", E.what());
    }
  }
  // The single-label path may have left the diet filter on, and this query is used again by the
  // next label run.
  FReports.Query("QueryLabels").SetFiltered(false);
  FReport.ShowPrintDialog = true;
}

}  // namespace bv
