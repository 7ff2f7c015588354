// The count, kitchen and detail reports of the delivery report options (reports 4 to 24) on two
// saved days and one later one, printed from the shipped templates to PDF and read back as
// text: each member's query (dates of the page shown or of the range pickers, limitations,
// grouping and order), template, export name and failure handling, and the members with rules
// of their own: birthdays, the demographic meal count, the special-meal columns, the selected
// diets, the delivery details and the bar-code listing.

#include "deliveries/count_reports.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <map>

#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/report_printer.h"
#include "deliveries/data_module2.h"
#include "deliveries/delivery_reports.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/table.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using cairn::EncodeDate;

// Deliveries are saved on this day, the next one and three days later. The usual request covers
// the first two, so the third shows whether a date condition holds.
const cairn::TDateTime CountedDay = EncodeDate(2026, 12, 14);  // a Monday

// Runs the count reports the way the options window does: a request goes to TDeliveryReports,
// which hands the index through OtherReport to TDeliveryCountReports, and the port's printer turns
// the result into a PDF. While printing, the fixture also records the SQL and parameters of the
// watched query, so tests can check both the page and how it was read.
class CountReports : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    testing::TDeliveriesTest::SetUp();
    // Copies the shipped templates to the data directory, where tests can delete single files.
    InstallReportTemplates(DataDirectoryFile(Module(), ""));
    Run("insert into Locations (LOCATION_ID, LOCATION, LOCATION_CD) values (1, 'North Centre', "
        "'NC')");
    // R1 alone has a distribution centre. R2 and R3 have none, so reports that join centres must
    // still keep their deliveries, and choosing centre NC must come down to route R1.
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID, DIST_CENTER_CD) values ('R1', "
        "'North Loop', 1, 'NC')");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R2', 'South Loop')");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R3', 'Far Loop')");
    Run("insert into Cuisines (CUISINE_ID, CUISINE) values (1, 'Kosher')");
    Run("update Items set MEAL = 'L'");
    // Clients 7 and 8 come from the base fixture and are only updated here; client 9 has to be
    // inserted before the same helper can fill in the rest.
    Client(7, "1940-06-12", "F", "9", "10001");
    Client(8, "1950-06-25", "M", "4", "10002");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, DEF_RTE, "
        "STATUS, ORG_CLIENT, ADDRESS1, CITY, ZIP) values (9, 'C-9', 'Bo', 'Ng', 2, 'R2', 'A', 'N', "
        "'9 Oak Rd', 'York', '10009')");
    Client(9, "1945-06-20", "M", "1", "10009");
    // An organisation, without a birth date, for the demographic count to leave out.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, DEF_RTE, "
        "STATUS, ORG_CLIENT) values (10, 'C-10', 'Elm', 'House', 1, 'R1', 'A', 'Y')");
    // Inactive, but born on 15 June, inside the range of the birthday test, so status is the sole
    // reason for this client to be missing there.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, DEF_RTE, "
        "STATUS, DOB) values (11, 'C-11', 'Cy', 'Old', 1, 'R1', 'I', " +
        Date(EncodeDate(1930, 6, 15)) + ")");
    // Diets are bit sets: delivery 1 has 2, delivery 4 has 4 and delivery 2 has 6, which is both.
    // The two flags are the first and second special label; delivery 1 has the first, delivery 2
    // the second.
    Saved(1, 7, CountedDay, 1, "R1", 1, 2, "Low Salt", true, false, 2);
    Saved(2, 8, CountedDay, 2, "R2", 1, 6, "Soft", false, true, 1);
    Saved(3, 7, CountedDay + 1, 1, "R1", 1, 0, "Regular", false, false, 1);
    Saved(4, 9, CountedDay + 1, 1, "R2", 2, 4, "Renal", false, false, 3);
    Saved(5, 10, CountedDay, 1, "R1", 2, 0, "Regular", false, false, 5);
    // Falls outside the usual two-day range, so it turns up just where a test picks that day on
    // the separate-dates page.
    Saved(6, 8, CountedDay + 3, 2, "R2", 1, 6, "Soft", false, false, 1);
    // The one delivery on R3, which lets the demographic test see a route drop out of the result.
    Saved(7, 9, CountedDay, 1, "R3", 1, 0, "Regular", false, false, 1);
    Run("update Deliveries set Cuisine_ID = 1 where Deliv_ID = 2");
    // Arguments end with item and quantity. Eight of these rows lie on the first two days, and
    // item 12 is in two of them, deliveries 2 and 4; the special-meal test counts on both numbers.
    DeliveredItem(1, 7, CountedDay, 10, 2);
    DeliveredItem(1, 7, CountedDay, 11, 1);
    DeliveredItem(2, 8, CountedDay, 12, 1);
    DeliveredItem(3, 7, CountedDay + 1, 10, 1);
    DeliveredItem(4, 9, CountedDay + 1, 10, 2);
    DeliveredItem(4, 9, CountedDay + 1, 12, 1);
    DeliveredItem(5, 10, CountedDay, 10, 5);
    DeliveredItem(6, 8, CountedDay + 3, 12, 2);
    DeliveredItem(7, 9, CountedDay, 11, 1);
    Run("insert into Special_Diets (Deliv_ID, Person_ID, Deliv_Dt, Special_Diet_Restr, "
        "Special_Diet_Descr) values (1, 7, " +
        Date(CountedDay) + ", 8, 'Pureed')");
    // Built in order of dependence: the report data first, then the reports that use it and the
    // port, then the counts that use the reports.
    DM2 = std::make_unique<TDataModule2>(Module());
    Port.SetPrinter([this](TReportPort& Report) {
      // What the report reads, as it prints.
      if (!Watched.empty()) {
        // Must be read during printing, because the report closes and unprepares its query, or
        // puts its text back, once it is done.
        cairn::TCairnQuery& Query = DM2->Query(Watched);
        // Plain drops trailing line breaks and exactly one is added again, so an expected part may
        // end in a line break even when it closes the query.
        SQL = Plain(Query.SQLText()) + "\n";
        Params.clear();
        // Kept as name=value in the query's own order, for example dStart=12/14/2026; tests
        // compare the whole list.
        for (int32_t I = 0; I < Query.ParamCount(); ++I)
          Params.emplace_back(Query.Params().Items(I)->Name() + "=" +
                              Query.Params().Items(I)->AsString());
      }
      testing::RenderReportToPdf(Report, &Module().ReportPipelines(), PdfFile);
      ++PrintCount;
    });
    Reports = std::make_unique<TDeliveryReports>(Module(), *DM2, Port);
    Counts = std::make_unique<TDeliveryCountReports>(*Reports);
    // Counts is looked up when a report runs, so it need only exist by then.
    Reports->OtherReport = [this](TDeliveryReports&, int Index) { Counts->Generate(Index); };
  }
  void TearDown() override {
    // Reverse of the building order, since each object holds a reference to the next one released;
    // the module goes last, in the base class.
    Counts.reset();
    Reports.reset();
    DM2.reset();
    testing::TDeliveriesTest::TearDown();
  }
  // Only updates, so the client's row must already exist; a number without a row changes nothing.
  // The house number is the person's number, as in 7 Elm St.
  void Client(int Person, const char* DOB, const char* Sex, const char* HIV, const char* Zip) {
    Run("update Clients set DOB = cast('" + std::string(DOB) + "' as date), SEX = '" + Sex +
        "', RACE = 'W', RURAL = 'N', HIV_STATUS = '" + HIV + "', ZIP = '" + Zip +
        "', ADDRESS1 = '" + std::to_string(Person) +
        " Elm St', CITY = 'York' where PERSON_ID = " + std::to_string(Person));
  }
  // The base helper inserts the delivery, then the columns it does not take are set by Deliv_ID,
  // so IDs must be unique within a test.
  void Saved(int ID, int Person, cairn::TDateTime D, int Service, const char* Route, double Stop,
             int Diet, const char* DietDescr, bool Label1, bool Label2, int Meals) {
    Delivery(ID, Person, D, "OD", Service, Meals);
    Run("update Deliveries set Route_ID = '" + std::string(Route) +
        "', Stop = " + std::to_string(Stop) + ", Diet_Restr = " + std::to_string(Diet) +
        ", Diet_Descr = '" + DietDescr + "', Label_Created = " + (Label1 ? "true" : "false") +
        ", Label2_Created = " + (Label2 ? "true" : "false") +
        " where Deliv_ID = " + std::to_string(ID));
  }
  // A request on the range page with nothing limited. Each Checked list runs parallel to its list
  // of names, so a test that changes the length of one must change the other too.
  TDeliveryReportRequest Range(int Index, cairn::TDateTime From, cairn::TDateTime To) {
    TDeliveryReportRequest R;
    R.ReportIndex = Index;
    R.ReportCaption = DeliveryReportCaptions()[size_t(Index)];
    R.Picker1 = From;
    R.Picker2 = To;
    // The number in brackets is the code that reaches the SQL: checking the first entry gives a
    // condition on service 1.
    R.Services = {"Home Meals  [1]", "Frozen  [2]"};
    R.ServicesChecked = {false, false};
    R.Routes = {"R1", "R2", "R3"};
    R.RoutesChecked = {false, false, false};
    return R;
  }
  std::string Print(const TDeliveryReportRequest& Request) {
    // With the old file gone, an empty result means that this request printed nothing.
    std::filesystem::remove(PdfFile);
    const TCountReportDef* Def = CountReportDef(Request.ReportIndex);
    // The report's own definition names the query to record. An index without a definition leaves
    // the name empty, and the printer then records nothing.
    Watched = Def ? Def->Query : "";
    SQL.clear();
    Params.clear();
    // True says the request was handled, which also holds for a cancelled dialog or a failure
    // already shown to the user.
    EXPECT_TRUE(Reports->Run(Request));
    return std::filesystem::exists(PdfFile) ? testing::PdfText(PdfFile) : std::string();
  }
  bool Has(const std::string& Text, const std::string& Part) const {
    return Text.find(Part) != std::string::npos;
  }
  // A query's text as written, whatever line breaks the query keeps.
  static std::string Plain(std::string Text) {
    // The search resumes at the same position after an erase, because the next character has moved
    // into it.
    for (size_t At = Text.find('\r'); At != std::string::npos; At = Text.find('\r', At))
      Text.erase(At, 1);
    while (!Text.empty() && Text.back() == '\n') Text.pop_back();
    return Text;
  }
  QTemporaryDir Folder;
  // Needs Folder to be initialised first, so the two must keep this order.
  std::string PdfFile = Folder.path().toStdString() + "/report.pdf";
  std::unique_ptr<TDataModule2> DM2;
  TReportPort Port;
  std::unique_ptr<TDeliveryReports> Reports;
  std::unique_ptr<TDeliveryCountReports> Counts;
  // Watched is set before a run and read by the printer; SQL and Params hold what the latest
  // recorded print used.
  std::string Watched, SQL;
  std::vector<std::string> Params;
  int PrintCount = 0;
};

// Compared character by character, including the blank before the last bracket, so a change of
// spacing in the generated condition fails the tests.
const std::string ChosenDays =
    "(Deliveries.Deliv_Dt >= '2026-12-14') and (Deliveries.Deliv_Dt <= '2026-12-15' )";
// Reports that join the delivered items must limit that table's own date as well, by the same two
// days.
const std::string ChosenItemDays =
    "(Delivered_Items.Deliv_Dt >= '2026-12-14') and (Delivered_Items.Deliv_Dt <= '2026-12-15' )";

// Each member over the two saved days, without and then with limitations.
struct TMember {
  // The report's index in the delivery report options, which also names its reference text.
  int Index;
  const char* Export;  // "" for the caption
  // File name within the data directory; reports 11 and 13 share one.
  const char* Template;
  // The date condition, the grouping or order, and what else the member must say.
  std::vector<std::string> Says;
  // The column, with its table or alias, that a service limitation must use. It differs by query:
  // report 7 expects Deliv.Svcs_Used, report 15 D.Svcs_Used.
  const char* ServiceField;
  const char* RouteField;  // "" for none
  // Such reports take their days as parameters from the range pickers; the others, apart from
  // birthdays and the bar-code listing, have the dates written into the SQL.
  bool Ranged;             // dStart and dEnd
};

// Covers reports 4 to 24 except 20, which needs an answer from its diet dialog and has its own
// test. Parts are looked up with a plain search, so letter case, blanks and line breaks count.
const std::vector<TMember>& Members() {
  static const std::vector<TMember> List = {
      {4,
       "",
       "KitchenDetailItem030418.rtm",
       {"Where " + ChosenDays + " and " + ChosenItemDays,
        "join Delivered_Items on Deliveries.Deliv_ID = Delivered_Items.Deliv_ID",
        "order by Deliv_Dt, Last_Name, First_Name, Person_ID NoCase"},
       "Deliveries.Svcs_Used",
       "Deliveries.Route_ID",
       false},
      {5,
       "Client Counts",
       "CliCntSvcRteDiet.rtm",
       {"from deliveries, routes, services where \n" + ChosenDays,
        "order by deliv_dt, svcs_used, route_id, diet_descr"},
       "Deliveries.Svcs_Used",
       "Deliveries.Route_ID",
       false},
      {6,
       "Client Counts",
       "CliCntSvcDietRte.rtm",
       {"from deliveries, routes rtes, services svcs where \n" + ChosenDays,
        "order by deliv_dt, svcs_used, diet_descr, route_id "},
       "Deliveries.Svcs_Used",
       "Deliveries.Route_ID",
       false},
      {7,
       "Client Counts",
       "CliCntRteSvcDiet.rtm",
       {"where \n(Deliv.Deliv_Dt >= :dStart) and (Deliv.Deliv_Dt <= :dEnd)\n",
        "order by deliv_dt, route_id, svcs_used, diet_descr, client_id "},
       "Deliv.Svcs_Used",
       "Deliv.route_id",
       true},
      {8,
       "Item Counts",
       "ItemCntDistRteDiet.rtm",
       {" Where " + ChosenDays + " and " + ChosenItemDays,
        " GROUP BY Deliveries.DELIV_DT,     Locations.LOCATION,     Routes.ROUTE_ID,",
        " NoJoinOptimize "},
       "Deliveries.Svcs_Used",
       "Deliveries.Route_ID",
       false},
      {9,
       "Item Counts",
       "ItemCntDistRteSvcDiet.rtm",
       {" FROM Locations RIGHT OUTER JOIN Routes ON Locations.LOCATION_ID = Routes.DIST_CENTER_ID",
        " Where " + ChosenDays + " and " + ChosenItemDays,
        " GROUP BY Deliveries.DELIV_DT, Locations.LOCATION_CD, Routes.ROUTE_ID, "
        "Services.Service_Desc, Deliveries.Cuisine_ID, Items.MEAL_ITEM, Deliveries.DIET_DESCR ",
        " ORDER BY Deliveries.Deliv_Dt ASC, Locations.LOCATION_CD ASC, Routes.ROUTE_ID ASC, "
        "Services.Service_Desc, Items.MEAL_ITEM ASC, Deliveries.DIET_DESCR ASC NOCASE "},
       "Deliveries.Svcs_Used",
       "Deliveries.Route_ID",
       false},
      {10,
       "Item Counts",
       "ItemCntDistRteSvcDietCrosstab.rtm",
       {" Where " + ChosenDays, "Delivered_Items.Quantity \n",
        " ORDER BY Deliveries.Deliv_Dt ASC, Locations.LOCATION_CD ASC, Routes.ROUTE_ID ASC, "
        "Services.Service_Desc, Deliveries.Cuisine_ID"},
       "Deliveries.Svcs_Used",
       "Deliveries.Route_ID",
       false},
      {11,
       "Item Counts",
       "ItemCntDietDistRteSvc.rtm",
       {" where (Deliveries.Deliv_Dt >= :dStart) and (Deliveries.Deliv_Dt <= :dEnd) and "
        "(Delivered_Items.Deliv_Dt >= :dStart) and (Delivered_Items.Deliv_Dt <= :dEnd)",
        " GROUP BY Deliveries.DELIV_DT, Items.MEAL_ITEM, Deliveries.Diet_Descr, "
        "Locations.LOCATION_CD, Routes.ROUTE_ID, Services.Service_Desc "},
       "Deliveries.Svcs_Used",
       "Deliveries.Route_ID",
       true},
      {12,
       "Item Counts",
       "ItemCntDietDistRteSvcCrosstab.rtm",
       {" Where " + ChosenDays, "Cast( SUM( Delivered_Items.QUANTITY) as Integer) Quantity",
        "Services.Service_Desc NOCASE"},
       "Deliveries.Svcs_Used",
       "Deliveries.Route_ID",
       false},
      {13,
       "Item Counts",
       "ItemCntDietDistRteSvc.rtm",
       {" where (Deliveries.Deliv_Dt >= :dStart)", "Services.Service_Desc NoCase "},
       "Deliveries.Svcs_Used",
       "Deliveries.Route_ID",
       true},
      {14,
       "Birthdays",
       "Birthdays.rtm",
       {" WHERE (EXTRACT(Month from DOB) = :nMonth ) and ", " Order by DD "},
       "Clients.Svcs_Used",
       "",
       false},
      {15,
       "",
       "DemogMlCt040109.rtm",
       {"(d.Deliv_Dt >= :dStart) and (d.Deliv_Dt <= :dEnd)", "order by c.Client_ID, d.svcs_used"},
       "D.Svcs_Used",
       "d.route_id",
       true},
      {16,
       "",
       "KitchenSchCrosstab.rtm",
       {"Where " + ChosenDays + "\n",
        "order by Deliveries.deliv_dt, Delivered_Items.item_id, Deliveries.diet_descr "
        "NoJoinOptimize"},
       "Deliveries.Svcs_Used",
       "Deliveries.Route_ID",
       false},
      {17,
       "",
       "KitchenSchReport.rtm",
       {" where (D.Deliv_Dt >= :dStart) and (D.Deliv_Dt <= :dEnd) and (M.Deliv_Dt >= :dStart) and "
        "(M.Deliv_Dt <= :dEnd)\nand d.Deliv_id = m.Deliv_id",
        "order by d.deliv_dt, m.item_id, d.Diet_Descr NoJoinOptimize"},
       "D.Svcs_Used",
       "D.Route_ID",
       true},
      {18,
       "",
       "Count_Of_Clients_By_Special_Or_Standard_Meals.rtm",
       {" where (Deliveries.Deliv_Dt >= :dStart)", "as \"Special One\"", " NoJoinOptimize "},
       "Deliveries.Svcs_Used",
       "Deliveries.Route_ID",
       true},
      {19,
       "",
       "Count_Of_Items_By_Special_Or_Standard_Meals.rtm",
       {" where " + ChosenDays + " and " + ChosenItemDays, "as [Special Two]", " NoJoinOptimize "},
       "Deliveries.Svcs_Used",
       "Deliveries.Route_ID",
       false},
      {21,
       "",
       "ItemsByClientByNameDate.rtm",
       {" Where " + ChosenDays, "order by Clients.Last_Name, Clients.First_Name, Deliv_Dt NoCase"},
       "Deliveries.Svcs_Used",
       "Deliveries.Route_ID",
       false},
      {22,
       "",
       "ItemsByClientByCenterRouteName.rtm",
       {" Where " + ChosenDays,
        "order by Dist_Center_Cd, Route_ID, Clients.Last_Name, Clients.First_Name NoCase"},
       "Deliveries.Svcs_Used",
       "Deliveries.Route_ID",
       false},
      {23,
       "",
       "ItemsByClientByRouteName.rtm",
       {" Where " + ChosenDays, "order by Route_ID, Clients.Last_Name, Clients.First_Name NoCase"},
       "Deliveries.Svcs_Used",
       "Deliveries.Route_ID",
       false},
      {24,
       "",
       "BarcodeListing.rtm",
       {" where Clients.Status = 'A' ", " order by Last_Name, First_Name nocase "},
       "Clients.Svcs_Used",
       "Clients.Def_Rte",
       false},
  };
  return List;
}

TEST_F(CountReports, EachMemberPrintsItsQueryThroughItsTemplate) {
  // Report 19 asks for an item; no value stands for Cancel, which lets it count every item and
  // keeps the loop free of a dialog.
  Reports->ChooseItem = [] { return std::optional<std::string>(); };
  for (const TMember& M : Members()) {
    SCOPED_TRACE("report " + std::to_string(M.Index));
    TDeliveryReportRequest Request = Range(M.Index, CountedDay, CountedDay + 1);
    // The birthday report covers one month and the clients with birth dates were born in June, so
    // the December days would give an empty list.
    if (M.Index == 14) Request = Range(M.Index, EncodeDate(2026, 6, 1), EncodeDate(2026, 6, 30));
    const std::string Text = Print(Request);
    testing::ExpectMatchesReference(Text, "deliveries",
                                    "count_report_" + std::to_string(M.Index) + ".txt");
    for (const std::string& Part : M.Says) EXPECT_TRUE(Has(SQL, Part)) << Part << "\n" << SQL;
    EXPECT_EQ(Port.TemplateFile(), DataDirectoryFile(Module(), M.Template));
    // An empty Export in the table means that the file is named after the report's caption.
    EXPECT_EQ(Port.ExportFileName, *M.Export ? M.Export : Request.ReportCaption);
    EXPECT_TRUE(Port.ShowPrintDialog);
    if (M.Ranged) EXPECT_EQ(Params.front(), "dStart=12/14/2026");
    // Checks both directions: a ranged report must have an end parameter, and any other must not.
    EXPECT_EQ(std::count(Params.begin(), Params.end(), "dEnd=12/15/2026") > 0, M.Ranged);
    // The report has to leave its query and the configuration table closed, since the same data
    // module serves the next report.
    EXPECT_FALSE(DM2->Query(CountReportDef(M.Index)->Query).Active());
    EXPECT_FALSE(DM2->Table("TableConfig").Active());

    // Home Meals on route R1 only: the limitations on the member's own columns.
    Request.ServicesChecked = {true, false};
    // Both limits at once. For report 4 the SQL must gain a condition on Deliveries.Svcs_Used = 1
    // and one on Deliveries.Route_ID = 'R1', each in its own brackets.
    Request.RoutesChecked = {true, false, false};
    const std::string Limited = Print(Request);
    EXPECT_TRUE(Has(SQL, " and ( \n (" + std::string(M.ServiceField) + " = 1)\n ) ")) << SQL;
    // Birthdays have no route column, so a checked route must leave no trace in their SQL.
    if (*M.RouteField)
      EXPECT_TRUE(Has(SQL, " and ( \n (" + std::string(M.RouteField) + " = 'R1')\n ) ")) << SQL;
    else
      EXPECT_FALSE(Has(SQL, "R1"));
    // Person 9's deliveries are service 1 but on R2 and R3, so the route limit removes them; in
    // the birthday and bar-code reports, the client's own service 2 does.
    EXPECT_FALSE(Has(Limited, "Ng")) << "Bo Ng has Frozen or another route";
  }
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(CountReports, TheRangeMembersTakeThePickersAndOneDayIsOneParameter) {
  // On the separate-dates page the ranged members keep the range pickers' days.
  TDeliveryReportRequest Request = Range(7, CountedDay, CountedDay + 1);
  // The page shown now names 17 December, while the range pickers still hold the 14th and 15th; a
  // picker at 0 is empty.
  Request.SeparateDates = true;
  Request.SeparatePickers = {CountedDay + 3, 0, 0, 0};
  const std::string Ranged = Print(Request);
  EXPECT_TRUE(Has(Ranged, "Monday, December 14, 2026"));
  EXPECT_TRUE(Has(Ranged, "Tuesday, December 15, 2026"));
  EXPECT_FALSE(Has(Ranged, "December 17"));
  EXPECT_EQ(Params, (std::vector<std::string>{"dStart=12/14/2026", "dEnd=12/15/2026"}));
  // The chosen-dates members follow the page shown: only day + 3's delivery.
  Request.ReportIndex = 9;
  // Range set the caption for report 7, so it has to follow the new index.
  Request.ReportCaption = DeliveryReportCaptions()[9];
  const std::string Separate = Print(Request);
  // Separate dates become equalities instead of a from-to pair, and the item table gets the same
  // condition as the deliveries.
  EXPECT_TRUE(Has(SQL,
                  " Where ( (Deliveries.Deliv_Dt = '2026-12-17') ) and ( "
                  "(Delivered_Items.Deliv_Dt = '2026-12-17') )"))
      << SQL;
  EXPECT_TRUE(Has(Separate, "Thursday, December 17, 2026"));
  EXPECT_FALSE(Has(Separate, "Monday, December 14"));

  // These are the reports marked as ranged in Members; a newly ranged report belongs in both
  // places.
  for (int Index : {7, 11, 13, 15, 17, 18}) {
    SCOPED_TRACE(Index);
    // With equal first and last days the condition shrinks to one equality and dEnd disappears.
    Print(Range(Index, CountedDay, CountedDay));
    EXPECT_FALSE(Has(SQL, ":dEnd")) << SQL;
    EXPECT_TRUE(Has(SQL, " = :dStart)")) << SQL;
    // The expected list takes its length from the actual one, so a query that uses dStart several
    // times passes as long as every entry is that day.
    EXPECT_EQ(Params, std::vector<std::string>(Params.size(), "dStart=12/14/2026"));
    // Needed because the comparison above would also hold for an empty list.
    EXPECT_FALSE(Params.empty());
  }
  EXPECT_TRUE(Prompt.Failures().empty());
}

// Deletes each report's template in turn and checks that the failure reaches the user or the
// caller as its definition says, and that queries and tables are released either way.
TEST_F(CountReports, AMissingTemplateIsShownOrPassedOnAfterTheCleanUp) {
  for (const TCountReportDef& Def : CountReportDefs()) {
    if (Def.Index == 20) continue;  // asks its dialog first; below
    SCOPED_TRACE(Def.Index);
    const std::string File = DataDirectoryFile(Module(), Def.Template);
    std::filesystem::remove(File);
    // A single day also keeps the birthday report within one month, so its notice does not come
    // up.
    const TDeliveryReportRequest Request = Range(Def.Index, CountedDay, CountedDay);
    // PassOn decides who handles the failure: the exception either leaves Run, or is shown as an
    // error prompt while Run still returns true.
    if (Def.PassOn) {
      try {
        Reports->Run(Request);
        ADD_FAILURE() << "the failure was not passed on";
      } catch (const std::exception& E) {
        EXPECT_EQ(E.what(), ReportTemplateNotFound(File));
      }
    } else {
      Prompt.Expect(pkError, ReportTemplateNotFound(File));
      EXPECT_TRUE(Reports->Run(Request));
    }
    EXPECT_FALSE(DM2->Query(Def.Query).Active());
    // Being closed is not enough: a query that stays prepared can still hold its tables.
    EXPECT_FALSE(DM2->Query(Def.Query).Prepared());
    EXPECT_FALSE(DM2->Table("TableConfig").Active());
  }
  // The template is looked up before the printer is called, so none of these runs may have
  // rendered anything.
  EXPECT_EQ(PrintCount, 0);
  EXPECT_TRUE(Prompt.Failures().empty());
  // Passed on to the options window, the application's handler shows it.
  std::filesystem::remove(DataDirectoryFile(Module(), "DeliveryDietRestrictions.rtm"));
  // Accepts the dialog with diet 2, so that report 20 gets as far as its missing template.
  Counts->ChooseDiets = [] {
    TDietCriteriaChoice Choice;
    Choice.Accepted = true;
    Choice.Diet = 2;
    return Choice;
  };
  Prompt.Expect(
      pkError, ReportTemplateNotFound(DataDirectoryFile(Module(), "DeliveryDietRestrictions.rtm")));
  EXPECT_TRUE(Reports->Run(Range(20, CountedDay, CountedDay)));
  // The filter for the chosen diets must be switched off after a failure too, or it would hide
  // rows from the next user of this query.
  EXPECT_FALSE(DM2->Query("QueryDietsInUse").Filtered());
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(CountReports, BirthdaysCoverOneMonthBetweenTheDayNumbers) {
  // The range is split into a month and two day numbers; the year plays no part in whose birthday
  // matches.
  const std::string June = Print(Range(14, EncodeDate(2026, 6, 10), EncodeDate(2026, 6, 20)));
  EXPECT_EQ(Params, (std::vector<std::string>{"nMonth=6", "nLowDay=10", "nHighDay=20"}));
  EXPECT_TRUE(Has(June, "Lee, Ann7"));
  // Born on the 20th, so the last day of the range is included.
  EXPECT_TRUE(Has(June, "Ng, Bo"));
  EXPECT_FALSE(Has(June, "Ann8")) << "born on the 25th";
  EXPECT_FALSE(Has(June, "Old")) << "inactive";
  // Both names were found above, so neither position can be the not-found value and the comparison
  // really tells their order.
  EXPECT_LT(June.find("Ann7"), June.find("Ng, Bo")) << "by day: the 12th before the 20th";

  // The month comes from the last day but the day numbers from both ends: 25 June to 5 July gives
  // month 7 with low day 25 and high day 5.
  const TBirthdayBounds Across = BirthdayBounds(EncodeDate(2026, 6, 25), EncodeDate(2026, 7, 5));
  EXPECT_EQ(Across.Month, 7);
  EXPECT_EQ(Across.LowDay, 25);
  EXPECT_EQ(Across.HighDay, 5);
  ASSERT_TRUE(Across.Notice);
  // The notice wraps its text with explicit line breaks, which are part of the expected message.
  Prompt.Expect(pkInformation,
                "This report can only cover one month. You chose a date range \r\nthat spans more "
                "than one month. The report will only cover the \r\nmonth of July");
  const std::string July = Print(Range(14, EncodeDate(2026, 6, 25), EncodeDate(2026, 7, 5)));
  EXPECT_EQ(PrintCount, 2) << "printed after the notice";
  // Person 7 was born in June and the report now covers July.
  EXPECT_FALSE(Has(July, "Lee"));
  EXPECT_FALSE(BirthdayBounds(EncodeDate(2026, 6, 1), EncodeDate(2026, 6, 30)).Notice);
  // Both ends fall in June, but of different years, so the month numbers alone cannot decide
  // whether the range spans months.
  EXPECT_TRUE(BirthdayBounds(EncodeDate(2025, 6, 1), EncodeDate(2026, 6, 30)).Notice);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(CountReports, TheDemographicCountNamesHIVStatusAndLimitsToTheCheckedLists) {
  const std::string All = Print(Range(15, CountedDay, CountedDay + 1));
  // Person 7 code 9, person 8 code 4, person 9 code 1; the organisation is left out.
  EXPECT_TRUE(Has(All, "HIV-"));
  EXPECT_TRUE(Has(All, "HIV+"));
  // Person 10 has a delivery on the first day, so being an organisation is what keeps it out.
  EXPECT_FALSE(Has(All, "House"));
  EXPECT_FALSE(Has(SQL, "D.Svcs_Used = ")) << "nothing checked: no service condition";

  // Every service and every route checked: limited to the lists, so route R3 is left out.
  TDeliveryReportRequest Request = Range(15, CountedDay, CountedDay + 1);
  Request.ServicesChecked = {true, true};
  // The request knows two routes while the database has three; with both checked, the report must
  // still write a list instead of taking it as no limit.
  Request.Routes = {"R1", "R2"};
  Request.RoutesChecked = {true, true};
  const std::string Listed = Print(Request);
  // Checked services are joined with or, one comparison per service, whereas the routes go into a
  // single list.
  EXPECT_TRUE(Has(SQL, " and (  (D.Svcs_Used = 1) or  (D.Svcs_Used = 2) ) ")) << SQL;
  EXPECT_TRUE(Has(SQL, " and ( d.route_id in ( 'R1','R2' ))")) << SQL;
  EXPECT_NE(All, Listed) << "the delivery on R3 is gone";
  Request.ExcludeRoutes = true;
  // With ExcludeRoutes the checked routes are those left out, so this keeps R1 and R3.
  Request.RoutesChecked = {false, true};
  const std::string Excluded = Print(Request);
  EXPECT_TRUE(Has(SQL, " and ( d.route_id not in ( 'R2' ))")) << SQL;
  EXPECT_FALSE(Has(Excluded, "HIV-")) << "person 8 rode R2 only";
  // In centres mode the route limitation alone holds.
  Request.CentersMode = true;
  Request.ExcludeRoutes = false;
  // In centres mode the list holds centre codes instead of route numbers. NC is turned into its
  // route R1 by the general limitation, and the report's own route list must not appear, as it
  // would compare routes with centre codes.
  Request.Routes = {"NC", "SC"};
  Request.RoutesChecked = {true, false};
  Print(Request);
  EXPECT_FALSE(Has(SQL, "d.route_id in")) << SQL;
  EXPECT_TRUE(Has(SQL, " (d.route_id = 'R1')")) << SQL;
  EXPECT_TRUE(Prompt.Failures().empty());
}

// Reads the rows straight from the query instead of a PDF, because the point is which diet stands
// in which special-meal column.
TEST_F(CountReports, SpecialMealsShowTheDietOnlyWhereTheLabelWasMade) {
  std::vector<std::string> Rows;
  // Replaces the fixture's printer, so from here on no PDF is written and PrintCount stays as it
  // is; the rows are read while the query is still open.
  Port.SetPrinter([&](TReportPort&) {
    cairn::TCairnQuery& Query = DM2->Query("QueryKitchenSchedule");
    for (Query.First(); !Query.Eof(); Query.Next())
      Rows.push_back(Query.FieldByName("Clients")->AsString() + "|" +
                     Query.FieldByName("Special One")->AsString() + "|" +
                     Query.FieldByName("Special Two")->AsString());
  });
  Print(Range(18, CountedDay, CountedDay));
  // The rows are compared as sorted text, where C-10 comes before C-7; the blank before Standard
  // belongs to the value.
  std::sort(Rows.begin(), Rows.end());
  // One row per delivered item, so person 7 appears twice with items 10 and 11. That delivery has
  // the first label and shows its diet in column one; person 8's has the second label and shows it
  // in column two.
  EXPECT_EQ(Rows, (std::vector<std::string>{"C-10| Standard| Standard", "C-7|Low Salt| Standard",
                                            "C-7|Low Salt| Standard", "C-8| Standard|Soft",
                                            "C-9| Standard| Standard"}));
  // Report 19 asks for one item; Cancel counts every item.
  Rows.clear();
  Port.SetPrinter([&](TReportPort&) {
    cairn::TCairnQuery& Query = DM2->Query("QueryKitchenSchedule");
    for (Query.First(); !Query.Eof(); Query.Next())
      Rows.push_back(Query.FieldByName("Item")->AsString() + "|" +
                     Query.FieldByName("Special One")->AsString());
  });
  // An answer comes in the form of a list entry, and the bracketed 12 becomes the item condition.
  Reports->ChooseItem = [] { return std::optional<std::string>("Stew     [12]"); };
  Watched = "QueryKitchenSchedule";
  Reports->Run(Range(19, CountedDay, CountedDay + 1));
  // Item 12 was delivered twice in the range, with deliveries 2 and 4; neither has the first
  // label, so both show the standard meal. Delivery 6 has it too, but lies two days past the
  // range.
  EXPECT_EQ(Rows, (std::vector<std::string>{"Stew| Standard", "Stew| Standard"}));
  EXPECT_TRUE(Has(Plain(DM2->Query("QueryKitchenSchedule").SQLText()),
                  " and Items.Item_ID = 12\n NoJoinOptimize"));
  Rows.clear();
  Reports->ChooseItem = [] { return std::optional<std::string>(); };
  Reports->Run(Range(19, CountedDay, CountedDay + 1));
  // The eight item rows of the first two days, without delivery 6.
  EXPECT_EQ(Rows.size(), 8u);
  EXPECT_TRUE(Prompt.Failures().empty());
}

// Runs report 20 with one choice of diets in both matching modes, then cancelled, and checks that
// the query is back in its original state afterwards.
TEST_F(CountReports, SelectedDietsMatchAllExactlyOrAnyByFilterWithTheDialogsTitles) {
  int Asked = 0;
  bool All = true;
  Counts->ChooseDiets = [&] {
    ++Asked;
    TDietCriteriaChoice Choice;
    Choice.Accepted = true;
    // Captured by reference, so changing the variable later switches the mode without a new
    // callback.
    Choice.All = All;
    // Two diets combined as bits, giving 6, the value expected as the parameter below.
    Choice.Diet = 2 | 4;
    Choice.SortIndex = 2;
    // The template asks for its titles by field name; the report title gets the diets, any other
    // field the meal.
    Choice.Titles = [](const std::string& Field) {
      return Field == "ReportTitle" ? std::string("Low Salt and Renal") : "Lunch";
    };
    return Choice;
  };
  const std::string Exact = Print(Range(20, CountedDay, CountedDay + 1));
  testing::ExpectMatchesReference(Exact, "deliveries", "count_report_20_all.txt");
  EXPECT_TRUE(Has(SQL, " and Deliveries.Diet_Restr = :Diet_Restr")) << SQL;
  EXPECT_TRUE(Has(SQL, " Order by Deliveries.Deliv_Dt, Clients.Client_ID ")) << SQL;
  // Matching all compares the whole value: 6 finds person 8, while person 7 with diet 2 and person
  // 9 with diet 4 do not qualify.
  EXPECT_EQ(Params, std::vector<std::string>{"Diet_Restr=6"});
  EXPECT_TRUE(Has(Exact, "Low Salt and Renal"));
  EXPECT_TRUE(Has(Exact, "Lunch"));
  EXPECT_TRUE(Has(Exact, "Ann8"));
  EXPECT_FALSE(Has(Exact, "Ann7"));

  All = false;
  const std::string Any = Print(Range(20, CountedDay, CountedDay + 1));
  testing::ExpectMatchesReference(Any, "deliveries", "count_report_20_any.txt");
  // Matching any is done by a filter on the opened query, so the SQL carries no diet parameter;
  // one shared bit is enough, and a diet of 0 shares none.
  EXPECT_FALSE(Has(SQL, ":Diet_Restr"));
  EXPECT_TRUE(Has(Any, "Ann7")) << "diet 2";
  EXPECT_TRUE(Has(Any, "Ann8")) << "diets 2 and 4";
  EXPECT_TRUE(Has(Any, "Ng")) << "diet 4";
  EXPECT_FALSE(Has(Any, "House")) << "no diet";
  EXPECT_FALSE(DM2->Query("QueryDietsInUse").Filtered());
  // The order line and diet condition are added to the query's text for one run, so the text must
  // equal the stored one again.
  EXPECT_EQ(Plain(DM2->Query("QueryDietsInUse").SQLText()), DM2->ResourceText("QueryDietsInUse"));

  // Cancel prints nothing.
  Counts->ChooseDiets = [] { return TDietCriteriaChoice(); };
  PrintCount = 0;
  EXPECT_EQ(Print(Range(20, CountedDay, CountedDay + 1)), "");
  EXPECT_EQ(PrintCount, 0);
  EXPECT_EQ(DietRestrictionsOrderLine(0),
            " Order by Deliveries.Route_ID, Deliveries.Stop, Clients.Household_ID");
  // An index beyond the known sort orders adds no order line at all.
  EXPECT_EQ(DietRestrictionsOrderLine(4), "");
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(CountReports, DeliveryDetailsListEachDeliverysItemsAndSpecialDiets) {
  const std::string ByName = Print(Range(21, CountedDay, CountedDay + 1));
  EXPECT_TRUE(Has(ByName, "Special: Pureed"));
  EXPECT_TRUE(Has(ByName, "Bread"));
  // For the run, a token in the item query is replaced by the item condition; if it stayed
  // replaced, the next report could not put in its own.
  EXPECT_EQ(Plain(DM2->Query("QueryLabelItems").SQLText()), DM2->ResourceText("QueryLabelItems"))
      << "the token is back";
  // On the separate-dates page the items also keep to the chosen dates.
  TDeliveryReportRequest Request = Range(23, CountedDay, CountedDay);
  // The range pickers still hold the 14th, so finding the 17th in the item query proves that the
  // page shown decides.
  Request.SeparateDates = true;
  Request.SeparatePickers = {CountedDay + 3, 0, 0, 0};
  std::string ItemsText;
  // The text is copied while printing, because it has been restored by the time Run returns.
  Port.SetPrinter(
      [&](TReportPort&) { ItemsText = Plain(DM2->Query("QueryLabelItems").SQLText()); });
  Reports->Run(Request);
  EXPECT_TRUE(Has(ItemsText,
                  "where  (Delivered_Items.Deliv_ID = :Deliv_ID) and (( "
                  "(Delivered_Items.Deliv_Dt = '2026-12-17') ))\nOrder by"))
      << ItemsText;
  // Without separate dates the second argument is ignored and the items are tied to their delivery
  // by its ID alone.
  EXPECT_EQ(DeliveryDetailItemsCondition(false, "x"), "(Delivered_Items.Deliv_ID = :Deliv_ID)");
  EXPECT_TRUE(Prompt.Failures().empty());
}

}  // namespace
}  // namespace bv
