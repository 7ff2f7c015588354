// The counseling and agency report rules: the location clause and its edge cases, the event-code
// failures, the catalogues' templates and controls, the date labels, the transaction orders and
// the disease SQL by service and disease choice.

#include <gtest/gtest.h>

#include "deliveries/agency_report_rules.h"
#include "deliveries/counseling_report_rules.h"

namespace bv {
namespace {

// Case matters in this search. The disease cases below rely on it when they tell table names from
// one another.
bool Says(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

// Turns check marks over coded items into lines of a where clause, and pins the cases in which no
// clause is wanted.
TEST(CounselingReportRules, TheLocationClauseOfTheCheckedCodes) {
  const std::vector<std::string> Items = {CodedItem("North", "1"), CodedItem("South", "12"),
                                          CodedItem("Far [East]", "7")};
  // The item text carries the code in brackets behind the name; the clause is later built from
  // that text, not from a separate list of codes.
  EXPECT_EQ(Items[1], "South     [12]");
  using TLines = std::vector<std::string>;
  // Checking none or all of the items gives no lines, and with all checked Exclude makes no
  // difference. Otherwise the codes are joined by "or" lines inside one pair of brackets, with
  // "not" in front when excluding.
  struct TCase {
    std::vector<bool> Checked;
    bool Exclude;
    TLines Lines;
  } Cases[] = {
      {{false, false, false}, false, {}},
      {{true, true, true}, true, {}},
      {{true, false, false}, false, {" and ( ", " (Events.Loc_Code = 1)", " ) "}},
      {{true, true, false},
       true,
       {" and not ( ", " (Events.Loc_Code = 1)", " or ", " (Events.Loc_Code = 12)", " ) "}},
      // The code is read after the first bracket: a bracket in the name gives its own code.
      {{false, false, true}, false, {" and ( ", " (Events.Loc_Code = 0)", " ) "}},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(LocationLimitationLines("Events.Loc_Code", Items, C.Checked, C.Exclude), C.Lines);
  // At most three digits are read.
  EXPECT_EQ(LocationLimitationLines("F", {CodedItem("A", "1234"), CodedItem("B", "2")},
                                    {true, false}, false)[1],
            " (F = 123)");
}

// Goes through the counseling catalogue: its size, the template paths, the controls to show, the
// joins of single reports, the summary queries and the error texts.
TEST(CounselingReportRules, CatalogueControlsQueriesAndEventCodeFailures) {
  ASSERT_EQ(CounselingReportDefs().size(), size_t(CounselingBuiltIns));
  EXPECT_EQ(CounselingReportTemplate(0, "", "/data"), "/data/LifeSpanSummaryParent.rtm");
  // Index 4 is treated as a user report: its name comes from the caption without the "
  // (User-Defined)" ending, behind a fixed prefix.
  EXPECT_EQ(CounselingReportTemplate(4, "Monthly (User-Defined)", "/nowhere"),
            "/nowhere/USERREPORTCOUNSELINGMonthly.rtm");
  // Report 0 asks for dates but no lists, reports 1 and 3 for both, and the user report at index 4
  // for neither.
  struct TCase {
    int Index;
    bool Dates, Lists;
  } Cases[] = {{0, true, false}, {1, true, true}, {3, true, true}, {4, false, false}};
  for (const TCase& C : Cases) {
    EXPECT_EQ(CounselingControls(C.Index).Dates, C.Dates) << C.Index;
    EXPECT_EQ(CounselingControls(C.Index).Lists, C.Lists) << C.Index;
  }
  // Report 1 joins the locations after the event codes; 2 and 3 the clients after the staff.
  const std::vector<std::string> Location = CounselingReportLines(1);
  // Checks the line by its position, because a join may refer only to tables named before it; the
  // text alone would not show a misplaced line.
  EXPECT_EQ(Location[3], "             join Locations on events.Loc_Code = Locations.Location_id ");
  const std::vector<std::string> Client = CounselingReportLines(3);
  EXPECT_EQ(Client[6], "             join clients on events.person_id = clients.person_id ");
  // The service type must be the last line of the query as it stands, and the order is fetched
  // separately through CounselingReportOrder.
  EXPECT_EQ(Client.back(), "   and services.service_type = 'C' ");
  EXPECT_EQ(CounselingReportOrder(3),
            "  order by LastFirst, events.person_id, events.event_date NoCase");
  ASSERT_EQ(CounselingSummaryQueries().size(), 6u);
  // Each summary query is limited to the same period and to counseling services, so the figures of
  // one report rest on the same events.
  for (const auto& [Name, SQL] : CounselingSummaryQueries()) {
    EXPECT_TRUE(Says(SQL, ":dStart") && Says(SQL, ":dEnd")) << Name;
    EXPECT_TRUE(Says(SQL, "Service_Type = 'C'")) << Name;
  }
  // Error 11013 has a text of its own. Error 11010 falls through to the general text, which
  // carries the number along.
  EXPECT_EQ(EventCodesErrorText(11013),
            "Cannot open Event Codes query, another user has the table open already");
  EXPECT_EQ(EventCodesErrorText(11010),
            "Event Codes: Unknown or unexpected database engine error # 11010");
}

// Covers the agency catalogue, the date labels, the SQL of the transaction reports and the disease
// SQL.
TEST(AgencyReportRules, LabelsOrdersPricingAndDiseases) {
  ASSERT_EQ(AgencyReportDefs().size(), size_t(AgencyBuiltIns));
  EXPECT_STREQ(AgencyReportDefs()[5].Caption, "Transaction Report by Client");
  // Index 13 takes the user-report path, with the agency prefix instead of the counseling one.
  EXPECT_EQ(AgencyReportTemplate(13, "Mine (User-Defined)", "/d"), "/d/USERREPORTAGENCYMine.rtm");
  // Report 2 works as of a single date, so the second date is hidden; report 3 covers a period and
  // shows both.
  EXPECT_STREQ(AgencyDateLabels(2).First, "Use Stop Dates as of");
  EXPECT_FALSE(AgencyDateLabels(2).SecondShown);
  EXPECT_STREQ(AgencyDateLabels(3).First, "From");
  EXPECT_TRUE(AgencyDateLabels(3).SecondShown);

  // Each transaction report's order; the county ones join the ZIP codes.
  const char* Orders[] = {
      "order by deliveries.DELIV_DT, Clients.LAST_NAME",
      "order by deliveries.DELIV_DT, deliveries.FUNDING_DESC",
      "order by Clients.LAST_NAME, Clients.FIRST_NAME, deliveries.CLIENT_ID, "
      "deliveries.FUNDING_DESC, deliveries.DELIV_DT",
      "order by deliveries.FUNDING_DESC, Clients.LAST_NAME",
      "order by deliveries.FUNDING_DESC, Zips.County, Clients.LAST_NAME, Clients.FIRST_NAME, "
      "deliveries.CLIENT_ID, deliveries.DELIV_DT",
      "order by Zips.County, deliveries.FUNDING_DESC, Clients.LAST_NAME, Clients.FIRST_NAME, "
      "deliveries.CLIENT_ID, deliveries.DELIV_DT",
      "order by deliveries.FUNDING_DESC, Zips.County, Clients.LAST_NAME, Clients.FIRST_NAME, "
      "deliveries.CLIENT_ID",
      "order by Zips.County, deliveries.FUNDING_DESC, Clients.LAST_NAME, Clients.FIRST_NAME, "
      "deliveries.CLIENT_ID",
  };
  // The orders are listed from the first transaction report on, so the index is shifted by
  // arFirstTransaction. A new report in this range needs an entry in the array, or the lookup runs
  // past its end.
  for (int Index = arFirstTransaction; Index <= arLastTransaction; ++Index) {
    const std::string SQL = AgencyTransactionSQL(Index);
    EXPECT_TRUE(Says(SQL, Orders[Index - arFirstTransaction])) << Index;
    // Compares two truth values: the join must be present from index 7 on and absent below it,
    // where the orders name no county.
    EXPECT_EQ(Says(SQL, "left outer join Zips on deliveries.ZIP = Zips.Zip"), Index >= 7) << Index;
    // Priced by fund, method, person, service and item or meal, the client's own rate first.
    EXPECT_TRUE(Says(SQL, "Coalesce(ClientItem.Amount, ClientMeal.Amount, AgencyItem.Amount, "
                          "AgencyMeal.Amount) as Amount"))
        << Index;
    EXPECT_TRUE(Says(SQL, "ClientItem.Person_ID = deliveries.PERSON_ID")) << Index;
    // The agency's own rates are kept under person 0. Their service may equal that of the delivery
    // or be 0 or null, which makes the rate fit whatever service was used.
    EXPECT_TRUE(Says(SQL,
                     "AgencyMeal.Fund_CD = deliveries.FUNDING_DESC and AgencyMeal.Method = 'F' "
                     "and AgencyMeal.Person_ID = 0 and (AgencyMeal.Service_ID = "
                     "deliveries.Svcs_Used or AgencyMeal.Service_ID = 0 or AgencyMeal.Service_ID "
                     "is null) and AgencyMeal.Unit = Items.Meal and Items.Meal is not null"))
        << Index;
    EXPECT_TRUE(Says(SQL, "Items.MEAL_ITEM")) << Index;
  }

  // Service picks the source of the clients: 0 the counseling events, 1 the deliveries, 2 the
  // memory table. Primary adds Sort_Order=1. The ranked case counts clients per disease, the
  // alphabetical one returns a person per row.
  struct TCase {
    int Index, Service;
    bool Primary;
    std::vector<std::string> Says, Omits;
  } Cases[] = {
      {arDiseasesRanked,
       0,
       true,
       {" , count(*) as \"Client Count\" ", " Sort_Order=1 and ", "services.service_type = 'C'",
        " Group by Disease ", " Order by \"Client Count\" desc "},
       {"Deliveries", "Memory"}},
      {arDiseasesAlphabetical,
       1,
       false,
       {" , Person_ID as \"Client Count\" ", "from Deliveries where Deliv_Dt >= :dStart",
        " Order by Disease, Sort_Order "},
       {"Sort_Order=1", "Group by", "EVENTS"}},
      {arDiseasesRanked, 2, false, {"\"\\Memory\\ClientsWithService\""}, {"Deliveries", "EVENTS"}},
  };
  // The omitted parts name tables of the other sources, so a query that mixed two sources would
  // fail here.
  for (const TCase& C : Cases) {
    const std::string SQL = ClientDiseasesSQL(C.Index, C.Service, C.Primary);
    for (const std::string& Part : C.Says) EXPECT_TRUE(Says(SQL, Part)) << Part << "\n" << SQL;
    for (const std::string& Part : C.Omits) EXPECT_FALSE(Says(SQL, Part)) << Part << "\n" << SQL;
  }
  // This query creates the memory table that the disease SQL reads for service 2, so it has to run
  // before that one.
  EXPECT_TRUE(Says(ClientsWithServiceSQL(), "into \"\\Memory\\ClientsWithService\""));
}

}  // namespace
}  // namespace bv
