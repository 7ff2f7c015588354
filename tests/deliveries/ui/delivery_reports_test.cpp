// The run sheets and labels of a saved day printed from the templates the program ships, to PDF
// through the report layer and read back as text: the stops of each route with their details
// and the filler rows of clients without a delivery, what the configuration's switches put on
// them (alternate addresses, driver messages, special-meal marks, counts, line items, bar codes
// read back from the page image), the labels' copies and selections, the separate-dates forms,
// the agency's own templates, and what a missing template or stored statement gives.

#include "deliveries/delivery_reports.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/diagnostic_log.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/report_printer.h"
#include "deliveries/data_module2.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/table.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using cairn::EncodeDate;

// Tests step from this date by whole days: +1 is the Tuesday of route R2, +3 the Thursday of the
// separate-dates test. The weekday itself matters, because client 9's MON_RTE and the weekly 'MON'
// address override apply to it.
const cairn::TDateTime ReportMonday = EncodeDate(2026, 12, 14);  // a Monday

// Fixture that gives each test the same small week: on Monday clients 7 and 8 are stops 1 and 2 of
// R1, on Tuesday client 8 is stop 1 of R2, and client 9 has no delivery. Tests change rows or
// configuration, call Print and compare the text that comes back from the PDF.
class DeliveryReports : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    testing::TDeliveriesTest::SetUp();
    // The templates must be in the data directory before a report runs; the tests of damaged and
    // missing templates later overwrite or delete files in this same place.
    InstallReportTemplates(DataDirectoryFile(Module(), ""));
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_CD) values ('R1', 'North Loop', "
        "'NC')");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_CD) values ('R2', 'South Loop', "
        "'SC')");
    // The address is built from the ID, so client 7 lives at '17 Elm St' and client 8 at '18 Elm
    // St', and a test can tell from the street whose address printed. It runs before client 9 is
    // inserted, which leaves that client's '9 Oak Rd' alone.
    Run("update Clients set ADDRESS1 = '1' + Cast(PERSON_ID as varchar(3)) + ' Elm St', CITY = "
        "'York', START_DTE = " +
        Date(ReportMonday - 30));
    // Client 9 has a default route and stop (R1, 7) that differ from the Monday ones (R2, 4), so a
    // filler row shows which pair was used. Without a saved delivery here, the client appears on a
    // sheet just when fillers are switched on.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, DEF_RTE, "
        "DEF_STOP, MON_RTE, MON_STOP, STATUS, START_DTE, ADDRESS1) values (9, 'C-9', 'Bo', 'Ng', "
        "1, 'R1', 7, 'R2', 4, 'S', " +
        Date(ReportMonday - 30) + ", '9 Oak Rd')");
    Saved(1, 7, ReportMonday, "R1", 1, 1);
    Saved(2, 8, ReportMonday, "R1", 2, 1);
    Saved(3, 8, ReportMonday + 1, "R2", 1, 1);
    // Delivery 1 carries items 10 and 11, delivery 2 item 12 and Tuesday's delivery 3 item 10.
    // Their printed names, Soup, Bread and Stew, tell the deliveries apart in the PDF text.
    DeliveredItem(1, 7, ReportMonday, 10, 2);
    DeliveredItem(1, 7, ReportMonday, 11, 1);
    DeliveredItem(2, 8, ReportMonday, 12, 1);
    DeliveredItem(3, 8, ReportMonday + 1, 10, 1);
    DM2 = std::make_unique<TDataModule2>(Module());
    // Stands in for the real printer: a report that reaches the port becomes a PDF at PdfFile and
    // raises PrintCount. A run that stops earlier leaves both untouched, which is how tests prove
    // that nothing printed.
    Port.SetPrinter([this](TReportPort& Report) {
      testing::RenderReportToPdf(Report, &Module().ReportPipelines(), PdfFile);
      ++PrintCount;
    });
    Reports = std::make_unique<TDeliveryReports>(Module(), *DM2, Port);
  }
  // Reports was built on DM2 and the module, so it goes first, then DM2, and the base class tears
  // down its own state last.
  void TearDown() override {
    Reports.reset();
    DM2.reset();
    testing::TDeliveriesTest::TearDown();
  }
  // Adds a delivery and then fills in the columns the reports read. The three label marks, the
  // address override flag and, by default, the diet start switched off, so a test turns on just
  // what it checks.
  void Saved(int ID, int Person, cairn::TDateTime D, const char* Route, double Stop, int Labels,
             int Diet = 0, const char* DietDescr = "Regular") {
    Delivery(ID, Person, D);
    Run("update Deliveries set Route_ID = '" + std::string(Route) +
        "', Stop = " + std::to_string(Stop) + ", Number_Labels = " + std::to_string(Labels) +
        ", Diet_Restr = " + std::to_string(Diet) + ", Diet_Descr = '" + DietDescr +
        "', Label_Created = false, Label2_Created = false, Label3_Created = false, "
        "Address_Overridden = false where Deliv_ID = " +
        std::to_string(ID));
  }
  // Builds a request with no service or route ticked, which means no limitation: both routes can
  // print. The checked lists run parallel to the name lists, so a test that replaces one must keep
  // the other at the same length. The caption is looked up by index, so Index must be a built-in
  // report; user-defined ones overwrite both fields afterwards.
  TDeliveryReportRequest Range(int Index, cairn::TDateTime From, cairn::TDateTime To) {
    TDeliveryReportRequest R;
    R.ReportIndex = Index;
    R.ReportCaption = DeliveryReportCaptions()[size_t(Index)];
    R.Picker1 = From;
    R.Picker2 = To;
    R.Services = {"Home Meals  [1]", "Frozen  [2]"};
    R.ServicesChecked = {false, false};
    R.Routes = {"R1", "R2"};
    R.RoutesChecked = {false, false};
    return R;
  }
  // Runs the request and returns the PDF's text, or an empty string if no PDF was made. It also
  // expects Run to return true, which holds even when a template or stored statement is missing; a
  // request that Run refuses must call Run directly.
  std::string Print(const TDeliveryReportRequest& Request) {
    // Without this, a run that prints nothing would return the text of the run before it.
    std::filesystem::remove(PdfFile);
    EXPECT_TRUE(Reports->Run(Request));
    return std::filesystem::exists(PdfFile) ? testing::PdfText(PdfFile) : std::string();
  }
  // Answers the label dialog in advance. The answer stays in place for later runs until it is
  // replaced. The lambda copies its arguments, but for Limit that is just the pointer, so callers
  // pass string literals.
  void LabelChoice(const char* Limit, int Sort, int32_t Diet = 0, bool All = false) {
    Reports->ChooseLabels = [=] {
      TLabelChoice Choice;
      Choice.Accepted = true;
      Choice.Limit = Limit;
      Choice.SortIndex = Sort;
      Choice.Diet = Diet;
      Choice.FilterAll = All;
      return Choice;
    };
  }
  // The agency's stored selection of the run sheets' counts: each delivery of the route.
  void CountsStatement() {
    // The selection has no sort of its own; that is a second stored statement,
    // DELIVERY_REPORT_COUNTS_SORT. &DateLogic1 marks the place of the date condition, and
    // :ROUTE_ID keeps the counts to one route.
    Run("insert into Queries (QUERY_NAME, QUERY_LINES) values "
        "('DELIVERY_REPORT_COUNTS_SELECTION', 'Select Deliveries.Svcs_Used, "
        "Services.Service_Desc, Deliveries.Client_ID, Deliveries.Diet_Restr, "
        "Deliveries.Diet_Descr, Deliveries.Stop from Deliveries join Services on "
        "Deliveries.Svcs_Used = Services.Service_ID where &DateLogic1 and Deliveries.Route_ID = "
        ":ROUTE_ID')");
  }
  static int Count(const std::string& Text, const std::string& Part) {
    int N = 0;
    // The search resumes one character after the last hit, so overlapping matches count too: "aa"
    // is found twice in "aaa". Part must not be empty.
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++N;
    return N;
  }
  // Declared before PdfFile, whose initializer asks for its path. The directory and the PDF in it
  // are removed when the fixture is destroyed.
  QTemporaryDir Folder;
  std::string PdfFile = Folder.path().toStdString() + "/report.pdf";
  std::unique_ptr<TDataModule2> DM2;
  TReportPort Port;
  std::unique_ptr<TDeliveryReports> Reports;
  // Grows over the whole test and is not reset by Print, so a check for 0 covers all runs so far.
  int PrintCount = 0;
};

TEST_F(DeliveryReports, TheRunSheetOfASavedDayListsEachStopWithItsDetails) {
  const std::string Text = Print(Range(0, ReportMonday, ReportMonday));
  testing::ExpectMatchesReference(Text, "deliveries/ui", "run_sheet_one_day.txt");
  // Equal start and end dates give one comparison with '=' instead of a range.
  EXPECT_EQ(Reports->cDeliveriesDateLogic, "(Deliveries.Deliv_Dt = '2026-12-14' )");
  EXPECT_EQ(Port.ExportFileName, "Daily Run Sheets");
  EXPECT_TRUE(Port.ShowPrintDialog);
  EXPECT_TRUE(Prompt.Failures().empty());
  // The data module outlives the run, so the report has to close its queries; the next run starts
  // from them again.
  EXPECT_FALSE(DM2->Query("QueryDeliveries").Active());
  EXPECT_NE(DM2->Query("QueryCustomItemsFlag").SQLText().find("where &DelivLogic1"),
            std::string::npos)
      << "the token is back for the next run";
  EXPECT_EQ(Print(Range(0, ReportMonday, ReportMonday)), Text) << "a second run prints the same";
}

TEST_F(DeliveryReports, ClientsWithoutADeliveryFillTheSheetWhenTheAgencyAsksForThem) {
  // The doubled quote is SQL escaping, so the stored label is Call O'Hara. The report has to cope
  // with that single quote when it puts the label on the filler rows.
  Run("update Config set INCLUDE_ALL_ACTIVE_CLIENTS = true, NO_DELIVERY_LABEL = 'Call O''Hara'");
  const std::string Text = Print(Range(0, ReportMonday, ReportMonday));
  testing::ExpectMatchesReference(Text, "deliveries/ui", "run_sheet_with_fillers.txt");
  // The stopped client 9 on its Monday route and stop, with the quoted label.
  EXPECT_NE(Text.find("*** Call O'Hara ***"), std::string::npos);
  // An empty label falls back to the built-in "No Delivery!" text.
  Run("update Config set NO_DELIVERY_LABEL = ''");
  EXPECT_NE(Print(Range(0, ReportMonday, ReportMonday)).find("*** No Delivery! ***"),
            std::string::npos);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(DeliveryReports, TheRouteLimitationAndTheStoredCountsShapeTheSheet) {
  Run("update Config set DELIV_REPORT_SHOW_COUNTS = 'T'");
  // The expected message is registered before the run that raises it; Prompt.Failures() then stays
  // empty only if the prompts match.
  Prompt.Expect(pkError, MissingCountsQueryText);
  EXPECT_EQ(Print(Range(0, ReportMonday, ReportMonday + 1)), "")
      << "nothing prints without the statement";
  EXPECT_TRUE(Prompt.Failures().empty());

  CountsStatement();
  // With the sort stored as well, the counts come in client order.
  Run("insert into Queries (QUERY_NAME, QUERY_LINES) values ('DELIVERY_REPORT_COUNTS_SORT', "
      "'order by Deliveries.Client_ID')");
  // The two days cover both routes, so the absence of North Loop below is the work of the route
  // limitation and not of the dates.
  TDeliveryReportRequest Request = Range(0, ReportMonday, ReportMonday + 1);
  Request.RoutesChecked = {false, true};
  Request.RoutesText = "R2";
  const std::string Text = Print(Request);
  testing::ExpectMatchesReference(Text, "deliveries/ui", "run_sheet_route_r2_counts.txt");
  EXPECT_EQ(Text.find("North Loop"), std::string::npos);
  // The limitation is also handed to the template as a parameter, worded from RoutesText; the
  // ticks do the filtering.
  EXPECT_EQ(
      DM2->Table("MemTableBrondevalleReportParameters").FieldByName("Restrictions2")->AsString(),
      "Routes: R2");
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(DeliveryReports, CentresLimitByTheirRoutesAndDirectionsFollowTheirDelivery) {
  // The directions row carries the ID, date and route of delivery 1, so its text belongs to client
  // 7's stop on Monday.
  Run("insert into Delivery_Directions (Deliv_ID, Deliv_Dt, Route_ID, Origin, Destination) "
      "values (1, " +
      Date(ReportMonday) + ", 'R1', 'Kitchen', '17 Elm St')");
  EXPECT_NE(Print(Range(0, ReportMonday, ReportMonday)).find("From Kitchen to 17 Elm St"),
            std::string::npos);

  TDeliveryReportRequest Request = Range(0, ReportMonday, ReportMonday + 1);
  // In this mode the Routes list holds distribution centre codes, and the report finds the routes
  // through DIST_CENTER_CD: ticking SC leaves R2, which is South Loop. XX is a code that no route
  // has.
  Request.CentersMode = true;
  Request.Routes = {"NC", "SC", "XX"};
  Request.RoutesText = "SC";
  Request.RoutesChecked = {false, true, false};
  std::string Text = Print(Request);
  EXPECT_EQ(Text.find("North Loop"), std::string::npos);
  EXPECT_NE(Text.find("South Loop"), std::string::npos);
  EXPECT_EQ(
      DM2->Table("MemTableBrondevalleReportParameters").FieldByName("Restrictions2")->AsString(),
      "Centers: SC");
  // A centre without routes: included, nothing matches; excluded, nothing is left out.
  Request.RoutesChecked = {false, false, true};
  Request.RoutesText = "XX";
  Text = Print(Request);
  EXPECT_EQ(Text.find("Loop"), std::string::npos);
  // The same empty set of routes now has to leave the sheet whole. A condition built from an empty
  // list must therefore work both ways: include gives no routes, exclude gives both.
  Request.ExcludeRoutes = true;
  Text = Print(Request);
  EXPECT_NE(Text.find("North Loop"), std::string::npos);
  EXPECT_NE(Text.find("South Loop"), std::string::npos);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(DeliveryReports, MealAndItemLimitationsAppendTheirLines) {
  // The value is a sum of bits: 1 for meal B, 2 for L and 4 for D. So 5 = 1 + 4 selects B and D,
  // as the expected SQL shows, and the later case with 2 selects L.
  Run("update Config set MEALS_LINE_ITEMS = 5");
  cairn::TCairnQuery& Query = DM2->Query("QueryItemCounts");
  // The item limitation is appended as "and ...", so the statement must already end in a where
  // clause.
  Query.SetSQLText("select * from Items where Item_ID > 0");
  Reports->AddMealItemLimitation(Query, "Items.Meal");
  // The ID is taken from the last pair of brackets. The item name has brackets of its own, so a
  // search for the first pair would find "big" instead of 10.
  Reports->ChooseItem = [] { return std::optional<std::string>("Soup [big]     [10]"); };
  Reports->AddItemLimitation(Query, "Items.Item_ID");
  EXPECT_NE(
      Query.SQLText().find(" (Items.Meal = 'B')\r\n or \r\n (Items.Meal = 'D')\r\n ) \r\n and "
                           "Items.Item_ID = 10"),
      std::string::npos)
      << Query.SQLText();
  Reports->ChooseItem = [] { return std::optional<std::string>(); };
  const std::string Before = Query.SQLText();
  Reports->AddItemLimitation(Query, "Items.Item_ID");
  EXPECT_EQ(Query.SQLText(), Before) << "Cancel appends nothing";
}

// Client 8 gets a second R1 delivery at the same stop on Thursday. Chosen are Monday and Thursday,
// so Tuesday's delivery 3 lies between them and is not among the dates.
TEST_F(DeliveryReports, SeparateDatesPrintTheMultiDaySheetAndOneLabelPerClientAndStop) {
  Saved(4, 8, ReportMonday + 3, "R1", 2, 1);
  DeliveredItem(4, 8, ReportMonday + 3, 12, 2);
  TDeliveryReportRequest Request = Range(0, ReportMonday, ReportMonday);
  Request.SeparateDates = true;
  // A picker of 0 is an unused date. The ordinary range still says Monday alone, so Thursday's
  // data can come only from these pickers.
  Request.SeparatePickers = {ReportMonday, ReportMonday + 3, 0, 0};
  testing::ExpectMatchesReference(Print(Request), "deliveries/ui", "run_sheet_separate_dates.txt");
  // Separate dates switch the run sheet to a template of its own.
  EXPECT_EQ(Port.TemplateFile(), DataDirectoryFile(Module(), "DailyRunRAPMultiDay.rtm"));

  Request.ReportIndex = 1;
  Request.ReportCaption = "Daily Labels";
  LabelChoice(" ", 0);
  const std::string Labels = Print(Request);
  testing::ExpectMatchesReference(Labels, "deliveries/ui", "labels_separate_dates.txt");
  EXPECT_EQ(Count(Labels, "Ann8 Lee"), 1) << "client 8's two dates share one label";
  // The shared label still lists the items of both dates, one Stew for Monday and one for
  // Thursday.
  EXPECT_EQ(Count(Labels, "Stew"), 2);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(DeliveryReports, LabelsAreCopiedOncePerLabelAndTheSortIsKept) {
  // The three Monday deliveries now ask for 1, 3 and 0 labels, for clients 7, 8 and 9 in that
  // order.
  Run("update Deliveries set Number_Labels = 3 where Deliv_ID = 2");
  Saved(5, 9, ReportMonday, "R2", 1, 0);
  LabelChoice(" ", 0);
  const std::string Text = Print(Range(1, ReportMonday, ReportMonday));
  testing::ExpectMatchesReference(Text, "deliveries/ui", "labels_copies.txt");
  EXPECT_EQ(Count(Text, "Ann7 Lee"), 1);
  EXPECT_EQ(Count(Text, "Ann8 Lee"), 3) << "three adjacent copies";
  EXPECT_EQ(Count(Text, "Bo Ng"), 0) << "no label for the delivery of 0";
  // The second run must not add copies on top of those made by the first.
  EXPECT_EQ(Print(Range(1, ReportMonday, ReportMonday)), Text) << "a second run prints the same";
  // The run replaces this token in the shared query's text and must put it back, or the next run
  // would have nothing to replace.
  EXPECT_NE(DM2->Query("QueryLabelItems").SQLText().find("where  &DataSourceField"),
            std::string::npos);

  // "Diet / Route / Stop" cannot order copies: the warning, then route order.
  LabelChoice(" ", 5);
  Prompt.Expect(pkWarning, InvalidCopySortText);
  // Equality with the first text shows that the fallback is the same order as sort 0, with the
  // copies intact.
  EXPECT_EQ(Print(Range(1, ReportMonday, ReportMonday)), Text);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(DeliveryReports, OneLabelPerDeliveryFollowsTheSelectionAndTheDietMatch) {
  // No delivery asks for more than one label here, and delivery 2 with its count of 0 still gets
  // one, unlike in the copies test above. The diets are bit sums: delivery 1 holds 2, delivery 2
  // holds 6 = 2 + 4.
  Run("update Deliveries set Number_Labels = 0, Diet_Restr = 6, Diet_Descr = 'Soft' where "
      "Deliv_ID = 2");
  Run("update Deliveries set Diet_Restr = 2, Diet_Descr = 'Low Salt' where Deliv_ID = 1");
  // Expected labels for each choice. With limit "S" and diet 6, "any" takes both clients, since 2
  // and 6 each share a bit with 6; "all" drops client 7, because 2 lacks bit 4. Diet 4 shares no
  // bit with 2, so again client 8 alone remains. "D" takes deliveries with a diet, which both
  // have, and "1" those with the first mark, which neither has.
  struct TCase {
    const char* Limit;
    int32_t Diet;
    bool All;
    bool Ann7, Ann8;
  } Cases[] = {{" ", 0, false, true, true}, {"S", 6, false, true, true},
               {"S", 6, true, false, true}, {"S", 4, false, false, true},
               {"D", 0, false, true, true}, {"1", 0, false, false, false}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Limit) + std::to_string(C.Diet) + (C.All ? " all" : " any"));
    LabelChoice(C.Limit, 1, C.Diet, C.All);
    const std::string Text = Print(Range(1, ReportMonday, ReportMonday));
    EXPECT_EQ(Text.find("Ann7 Lee") != std::string::npos, C.Ann7);
    EXPECT_EQ(Text.find("Ann8 Lee") != std::string::npos, C.Ann8);
  }
  // Cancel prints every label.
  Reports->ChooseLabels = [] { return TLabelChoice(); };
  const std::string All = Print(Range(1, ReportMonday, ReportMonday));
  EXPECT_NE(All.find("Ann7 Lee"), std::string::npos);
  EXPECT_NE(All.find("Ann8 Lee"), std::string::npos);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(DeliveryReports, AddressLabelsReadTheOverrideInForce) {
  Run("update Config set ENABLE_ALTERNATE_ADDRESSES = true");
  // Client 7 has two overrides that fit this Monday: this one for the single date, and a weekly
  // Monday one in force since ten days earlier. Only the first may print.
  Run("insert into Address_Overrides (Person_ID, Override_Type, Deliv_Date, Addr_Desc, Address1, "
      "City) values (7, 'D', " +
      Date(ReportMonday) + ", 'Daughter', '5 Pine Ct', 'Troy')");
  Run("insert into Address_Overrides (Person_ID, Override_Type, DOW, Effective_Date, Addr_Desc, "
      "Address1, City) values (7, 'O', 'MON', " +
      Date(ReportMonday - 10) +
      ", 'Church', '8 Bell St', "
      "'Rye')");
  LabelChoice(" ", 0);
  const std::string Text = Print(Range(3, ReportMonday, ReportMonday));
  testing::ExpectMatchesReference(Text, "deliveries/ui", "labels_addresses.txt");
  EXPECT_NE(Text.find("5 Pine Ct"), std::string::npos) << "the one-date override wins";
  EXPECT_EQ(Text.find("8 Bell St"), std::string::npos);
  EXPECT_TRUE(Prompt.Failures().empty());
}

// Whether the texts come in this order, each after the one before.
bool InOrder(const std::string& Text, const std::vector<std::string>& Parts) {
  // The search goes on behind each match, so a text listed twice must occur twice. The labels case
  // relies on this to find the agency's name once per label. An empty list passes.
  size_t At = 0;
  for (const std::string& Part : Parts) {
    At = Text.find(Part, At);
    if (At == std::string::npos) return false;
    At += Part.size();
  }
  return true;
}

// The run sheet and the labels of one day over the configuration's switches: each case starts
// from the switches off and reads back what its switch promises, where it promises it, and what
// it leaves out.
TEST_F(DeliveryReports, RunSheetsAndLabelsCarryWhatTheDayAndTheSwitchesHold) {
  // Ann7's delivery 40711: custom items, marks 1 and 3, a special diet, a cuisine. Ann8's 40712:
  // a diet, mark 2 and an alternate address for the day.
  for (const char* Table : {"Deliveries", "Delivered_Items"})
    Run(std::string("update ") + Table + " set Deliv_ID = Deliv_ID + 40710 where Deliv_ID < 3");
  // The IDs were shifted in both tables alike, so the items stay with their deliveries; Tuesday's
  // delivery 3 keeps its ID.
  Run("update Deliveries set Custom_Items = true, Label_Created = true, Label3_Created = true, "
      "Cuisine_ID = 1 where Deliv_ID = 40711");
  Run("update Deliveries set Custom_Items = false, Diet_Restr = 4, Diet_Descr = 'Soft', "
      "Label2_Created = true where Deliv_ID = 40712");
  Run("insert into Cuisines (Cuisine_ID, Cuisine) values (1, 'Kosher')");
  Run("update Clients set Cuisine_ID = 1 where Person_ID = 7");
  Run("insert into Special_Diets (Deliv_ID, Person_ID, Deliv_Dt, Special_Diet_Restr, "
      "Special_Diet_Descr) values (40711, 7, " +
      Date(ReportMonday) + ", 8, 'NAS')");
  Run("insert into Address_Overrides (Person_ID, Override_Type, Deliv_Date, Addr_Desc, Address1, "
      "City) values (8, 'D', " +
      Date(ReportMonday) + ", 'Daughter', '5 Pine Ct', 'Troy')");
  // One item per meal, so the selected-meals case with bit 2 (L) must print Soup and leave out
  // Bread and Stew.
  Run("update Items set Meal = 'L' where Item_ID = 10");
  Run("update Items set Meal = 'B' where Item_ID = 11");
  Run("update Items set Meal = 'D' where Item_ID = 12");
  CountsStatement();
  // A mark prints its abbreviation, and its label when the abbreviation is empty. So "LX" and "HZ"
  // appear without "Low Sodium" and "Holiday", while the second mark prints "Pureed".
  Run("update Config set ORG_REPORT_NAME = 'Brondevalle Meals', SPECIAL1_LABEL = 'Low Sodium', "
      "SPECIAL1_ABBREV = 'LX', SPECIAL2_LABEL = 'Pureed', SPECIAL2_ABBREV = '', SPECIAL3_LABEL = "
      "'Holiday', SPECIAL3_ABBREV = 'HZ'");
  // The baseline for each case. A switch that a new case turns on needs its off value here, or it
  // would carry over into the cases after it.
  const std::string Off =
      "ENABLE_ALTERNATE_ADDRESSES = false, DELIV_REPORT_MSG_TOP = null, DELIV_REPORT_MSG_BOT = "
      "null, DELIV_REPORT_SHOW_COUNTS = '', DELIV_REPORT_SHOW_ITEMS = 'A', MEALS_LINE_ITEMS = 0, "
      "DELIV_REPORT_SHOW_BARCODES = false";
  // InOrder lists texts that must appear in that sequence, which also checks their place on the
  // page: counts at the top come before the first client, counts at the bottom after the end of
  // the route. Absent lists texts that must not appear anywhere.
  struct TCase {
    const char* Name;
    int Report;  // 0 the run sheets, 1 the labels
    std::string Switches;
    std::vector<std::string> InOrder, Absent;
    std::vector<std::string> Barcodes;  // the deliveries whose bar codes print, top to bottom
  } Cases[] = {
      {"everything off", 0, "",
       {"Brondevalle Meals", "Run Sheet", "Route R1", "Stops: 2", "Ann7 Lee", "17 Elm St", "Ann8 Lee",
        "18 Elm St", "End of route R1"},
       {"5 Pine Ct", "Alternate address", "Drive", "coolers", "Counts"}},
      {"alternate address on", 0, "ENABLE_ALTERNATE_ADDRESSES = true",
       {"Ann7 Lee", "17 Elm St", "Ann8 Lee", "5 Pine Ct", "Troy", "Alternate address: Daughter"},
       {"18 Elm St"}},
      {"driver messages", 0,
       "DELIV_REPORT_MSG_TOP = '{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Drive \\b "
       "safely\\b0  today.\\par}', DELIV_REPORT_MSG_BOT = 'Bring the coolers back.'",
       {"Route R1", "Drive safely today.", "Ann7 Lee", "End of route R1", "Bring the coolers back."},
       {}},
      {"special marks", 0, "",
       {"Ann7 Lee", "LX", "HZ", "NAS", "Kosher", "Custom", "Ann8 Lee", "Soft", "Pureed"},
       {"Low Sodium", "Holiday"}},
      {"counts at the top", 0, "DELIV_REPORT_SHOW_COUNTS = 'T'",
       {"Route R1", "Counts", "Regular", "Soft", "Home Meals", "Ann7 Lee", "End of route R1"},
       {}},
      {"counts at the bottom", 0, "DELIV_REPORT_SHOW_COUNTS = 'B'",
       {"Ann8 Lee", "End of route R1", "Counts", "Regular", "Soft", "Home Meals"},
       {}},
      {"all line items", 0, "", {"Soup", "Bread", "Stew"}, {}},
      {"modified items only", 0, "DELIV_REPORT_SHOW_ITEMS = 'I'", {"Soup", "Bread"}, {"Stew"}},
      {"diet-modified only", 0, "DELIV_REPORT_SHOW_ITEMS = 'D'", {"Stew"}, {"Soup", "Bread"}},
      {"selected meals", 0, "DELIV_REPORT_SHOW_ITEMS = 'M', MEALS_LINE_ITEMS = 2", {"Soup"},
       {"Bread", "Stew"}},
      {"no line items", 0, "DELIV_REPORT_SHOW_ITEMS = 'N'", {"Ann7 Lee"}, {"Soup", "Bread", "Stew"}},
      {"bar codes", 0, "DELIV_REPORT_SHOW_BARCODES = true", {"Ann7 Lee", "Ann8 Lee"}, {},
       {"40711", "40712"}},
      {"labels", 1, "",
       {"Ann7 Lee", "R1-1", "LX", "HZ", "Kosher", "NAS", "Soup", "Bread", "Brondevalle Meals",
        "Ann8 Lee", "R1-2", "Pureed", "Stew", "Brondevalle Meals"},
       {"Low Sodium", "Holiday"}},
      {"labels with bar codes", 1, "DELIV_REPORT_SHOW_BARCODES = true", {"Ann7 Lee", "Ann8 Lee"},
       {}, {"40711", "40712"}},
      // After the run sheets without alternate addresses, the address labels still read the
      // override in force.
      {"address labels", 3, "", {"Ann7 Lee", "17 Elm St", "Ann8 Lee", "Daughter: 5 Pine Ct"},
       {"18 Elm St"}},
  };
  LabelChoice(" ", 0);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The case's switches follow the baseline in one update, so a column can be set twice, such as
    // DELIV_REPORT_SHOW_ITEMS to 'A' and then 'M'. The cases rely on the later value winning.
    Run("update Config set " + Off + (C.Switches.empty() ? "" : ", " + C.Switches));
    const std::string Text = Print(Range(C.Report, ReportMonday, ReportMonday));
    EXPECT_TRUE(InOrder(Text, C.InOrder)) << Text;
    for (const std::string& Part : C.Absent) EXPECT_EQ(Text.find(Part), std::string::npos) << Part;
    std::vector<std::vector<int>> Expected;
    for (const std::string& ID : C.Barcodes) Expected.push_back(testing::Code128Modules(ID));
    // Bar codes leave no readable text, so they are compared as Code 128 modules found on the
    // page. A case without Barcodes expects an empty list, which proves that none were drawn.
    EXPECT_EQ(testing::PdfBarcodes(PdfFile), Expected);
  }
  // Each mark beside its own delivery only.
  Run("update Config set " + Off);
  // Both deliveries are on this sheet, so a count of 1 shows that a mark did not spread to the
  // neighbouring stop.
  const std::string Sheet = Print(Range(0, ReportMonday, ReportMonday));
  EXPECT_EQ(Count(Sheet, "LX"), 1);
  EXPECT_EQ(Count(Sheet, "Pureed"), 1);
  EXPECT_EQ(Count(Sheet, "Custom"), 1);
  // Labels copied for a delivery that needs two keep all three marks.
  Run("update Deliveries set Number_Labels = 2 where Deliv_ID = 40711");
  const std::string Copies = Print(Range(1, ReportMonday, ReportMonday));
  EXPECT_EQ(Count(Copies, "Ann7 Lee"), 2);
  EXPECT_EQ(Count(Copies, "LX"), 2);
  EXPECT_EQ(Count(Copies, "HZ"), 2) << Copies;
  EXPECT_TRUE(Prompt.Failures().empty());
}

// A run-sheet template that cannot be read says so once, naming the file, and prints nothing; one
// that names a field its pipeline lacks prints the rest and names the field once in the log.
TEST_F(DeliveryReports, DamagedForeignOrMisspeltTemplatesSaySoAndPrintWhatTheyCan) {
  const std::string File = DataDirectoryFile(Module(), "DailyRunRAP190506.rtm");
  // Malformed JSON, a foreign report as text and as binary, and valid JSON without the key. In the
  // first, column 49 is the second of the two commas. The binary sample is given its length of 16,
  // since a plain literal would end at the first zero byte.
  const struct {
    std::string Content, Message;
  } Bad[] = {
      {"{\"brondevalleReport\": 1, \"detail\": {\"height\": 5,,}}",
       "The report template " + File +
           " is malformed at line 1, column 49: syntax error while parsing object key - "
           "unexpected ','; expected string literal"},
      {"object ppReport1: TppReport\n  Left = 0\nend\n",
       "The report template " + File +
           " was made by another report engine; this program reads only the templates of its "
           "own report layer."},
      {std::string("TPF0\x0bTppReport\0\0", 16),
       "The report template " + File +
           " was made by another report engine; this program reads only the templates of its "
           "own report layer."},
      {"{\"layout\": []}", "The report template " + File +
                               " is not a report template of this program (it has no "
                               "\"brondevalleReport\" key)."},
  };
  for (const auto& Case : Bad) {
    SCOPED_TRACE(Case.Message);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // report opens it.
    std::ofstream(File, std::ios::binary | std::ios::trunc) << Case.Content;
    Prompt.Expect(pkError, Case.Message);
    EXPECT_EQ(Print(Range(0, ReportMonday, ReportMonday)), "");
    EXPECT_EQ(PrintCount, 0);
    EXPECT_TRUE(Prompt.Failures().empty()) << "one message";
  }
  // The shipped sheet with a field that the clients' pipeline does not have, named twice.
  std::filesystem::remove(File);
  // The damaged file is gone, so this puts the shipped sheet back as the base for the next change.
  InstallReportTemplates(DataDirectoryFile(Module(), ""));
  std::ifstream In(File);
  std::string Template((std::istreambuf_iterator<char>(In)), {});
  // Closed before the same file is opened again for writing.
  In.close();
  const std::string Phone = "{DBPipelineClients.Phone}";
  const size_t At = Template.find(Phone);
  // Stops the test if the shipped sheet no longer has this placeholder; replace would throw on a
  // position of npos.
  ASSERT_NE(At, std::string::npos);
  Template.replace(At, Phone.size(), "{DBPipelineClients.Nickname} {DBPipelineClients.Nickname}");
  std::ofstream(File, std::ios::binary | std::ios::trunc) << Template;
  // Capture has to be on before the print, and the lines are taken before it is switched off
  // again.
  SetLogCapture(true);
  const std::string Text = Print(Range(0, ReportMonday, ReportMonday));
  std::vector<std::string> Named;
  for (const std::string& Line : TakeCapturedErrors())
    if (Line.find("Nickname") != std::string::npos) Named.push_back(Line);
  SetLogCapture(false);
  EXPECT_NE(Text.find("Ann7 Lee"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Soup"), std::string::npos) << Text;
  // The field stands twice in the template and is printed for two clients, yet one log line is
  // expected.
  EXPECT_EQ(Named, std::vector<std::string>{"Report: The report template " + File +
                                            " names the field Nickname of the pipeline "
                                            "DBPipelineClients, which DBPipelineClients does not "
                                            "have; it prints empty."});
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(DeliveryReports, MissingTemplatesAreReportedAndNothingPrints) {
  const std::string RunSheet = DataDirectoryFile(Module(), "DailyRunRAP190506.rtm");
  std::filesystem::remove(RunSheet);
  // A missing built-in template is an error, while a missing user-defined one further down is just
  // a warning.
  Prompt.Expect(pkError, ReportTemplateNotFound(RunSheet));
  EXPECT_EQ(Print(Range(0, ReportMonday, ReportMonday)), "");

  TDeliveryReportRequest User = Range(0, ReportMonday, ReportMonday);
  User.ReportIndex = 25;
  User.ReportCaption = "Drivers (User-Defined)";
  // The file name is built from the caption without its "(User-Defined)" ending, so "Drivers
  // (User-Defined)" leads to USERREPORTDELIVERYDrivers.rtm.
  const std::string UserFile = DataDirectoryFile(Module(), "USERREPORTDELIVERYDrivers.rtm");
  Prompt.Expect(pkWarning, std::string(MissingTemplateText) + UserFile);
  EXPECT_EQ(Print(User), "");
  EXPECT_EQ(PrintCount, 0);

  // The agency's own template gets the dates and services as parameters.
  std::ofstream(UserFile) << R"({"brondevalleReport": 1, "name": "Drivers", "detail": {"height": 6,
    "components": [{"type": "text", "text": "From {@Start_Date} for {@Services}.", "width": 150,
    "height": 6}]}})";
  User.ServicesText = "Home Meals  [1]";
  // ServicesText has two spaces before the bracket, but the text read back from the page has one.
  EXPECT_NE(Print(User).find("From 12/14/2026 for Home Meals [1]."), std::string::npos);
  EXPECT_EQ(Port.ExportFileName, "User-Defined Report");

  TDeliveryReportRequest NoDates = Range(0, ReportMonday, ReportMonday);
  // The separate pickers are left unset, so there is no date to print, even though the ordinary
  // range is filled in.
  NoDates.SeparateDates = true;
  Prompt.Expect(pkWarning, NoDateChosenText);
  // Run is called directly because it returns false here, and Print would count that as a failure.
  EXPECT_FALSE(Reports->Run(NoDates));
  EXPECT_TRUE(Prompt.Failures().empty());
}

}  // namespace
}  // namespace bv
