// Print all on a client: the queries and pipelines over everything recorded about the current
// client, the assessment columns the configuration names, and the shipped template as a PDF.
#include "deliveries/ui/form_print_all.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

TEST(PrintAllHealthColumns, OnlyTheAssessmentsOwnFieldsEachOnceAndQuoted) {
  // The name is the text between the first and the second tab, trimmed and in upper case: "Plan
  // \tplan \t4" gives "PLAN". With one tab it runs to the end, and without a tab the whole text is
  // the name.
  EXPECT_EQ(ExtractTabbedValue("Plan  \tplan \t4"), "PLAN");
  EXPECT_EQ(ExtractTabbedValue("Weight\tWEIGHT"), "WEIGHT");
  EXPECT_EQ(ExtractTabbedValue("WEIGHT"), "WEIGHT");
  // The names are in upper case, the form ExtractTabbedValue gives, so an entry written "weight"
  // still finds its column.
  const std::set<std::string> Fields = {"ASSESSMENT_ID", "PERSON_ID", "PLAN", "WEIGHT", "BMI"};
  // Without configured entries the query has just its four fixed columns, and no stray comma
  // before the "from".
  EXPECT_EQ(HealthQuerySQL({}, Fields),
            "Select Assessment_ID, Person_ID, Client_ID, Assessment_Date\r\n from Assessments "
            "where Person_ID = :Person_ID order by Assessment_Date");
  // Each entry is reduced to its name and kept if that name is a field not yet taken. PLAN and
  // WEIGHT pass; PERSON_ID and ASSESSMENT_DATE are in the fixed list already; the second PLAN is a
  // duplicate. "BMI FROM CLIENTS; --" and the entry with a quote in it equal no field name as a
  // whole, although BMI alone is one, and the blank entry names nothing. Only exact field names
  // may reach the SQL text.
  const std::string SQL = HealthQuerySQL(
      {"Plan\tPLAN\t4", "Person\tPERSON_ID\t0", "Date\tASSESSMENT_DATE\t0", "Weight\tweight\t1",
       "x\tPLAN\t1", "Bad\tBMI from Clients; --\t1", "Drop\tPLAN\" from Clients --\t2", " "},
      Fields);
  // The first configured column follows a line break and a comma, the later ones a comma and a
  // line break, and each is quoted.
  EXPECT_EQ(SQL,
            "Select Assessment_ID, Person_ID, Client_ID, Assessment_Date\r\n, \"PLAN\",\r\n"
            "\"WEIGHT\"\r\n from Assessments where Person_ID = :Person_ID order by "
            "Assessment_Date");
}

// Person 7 gets about one row of everything the report can show. Person 8 shares household 40 and
// has nothing else, which makes the nearly empty client of the last test. The expected lists below
// mostly hold one value, so a second row for person 7 in one of these tables would change them.
class PrintAll : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SignIn("A");
    // The order within a table matters where no id is given. DocUses refers to application 1 and
    // document 1, and Relationships to individual 1, while the inserts of those rows leave the
    // number to the database. A row put in before them would take number 1 and move the link.
    for (const char* Row : {
             "insert into Race (RACE_ID, RACE_CD, RACE_DESC) values (1, 'W', 'White')",
             "insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (1, 'Home "
             "Meals', 'D')",
             "insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (5, "
             "'Nutrition Counseling', 'C')",
             "insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North side')",
             "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, "
             "STATE, ZIP, RACE, SVCS_USED, DEF_RTE, DIET_RESTR, HOUSEHOLD_ID, STATUS, DOB) values "
             "(7, '7.0', 'Ann', 'Bell', '12 Elm St', 'Salem', 'OR', '97301', 'W', 1, 'R1', 3, 40, "
             "'A', '1941-05-06')",
             "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, HOUSEHOLD_ID) "
             "values (8, '8.0', 'Bo', 'Bell', 40)",
             "insert into Household_Members (Household_ID, Person_ID, Role, Head_of_Household) "
             "values (40, 7, 'Self', true)",
             "insert into Household_Members (Household_ID, Person_ID, Role, Head_of_Household) "
             "values (40, 8, 'Spouse', false)",
             "insert into Staff (Staff_ID, User_ID, Staff_Name) values (21, 'nina', 'Nina Case')",
             "insert into ServiceApps (App_Date, Assigned_To, Person_ID, Service_ID, App_Status) "
             "values ('2026-01-05', 21, 7, 1, 'Approved')",
             "insert into Docs (Doc_Name) values ('Proof of age')",
             "insert into DocUses (App_ID, Person_ID, Doc_ID, Doc_Status, Sort_Order) values (1, "
             "7, 1, 'Received', 1)",
             "insert into Conditions (Condition) values ('Homebound')",
             "insert into ConditionUses (App_ID, Person_ID, Condition_ID, Condition_Status, "
             "Sort_Order) values (1, 7, 1, 'Met', 1)",
             "insert into Items (ITEM_ID, MEAL_ITEM, BILLED_AMOUNT) values (10, 'Hot lunch', 4.5)",
             "insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, QUANTITY, ITEM_ID, "
             "SORT_ORDER) values (7, 1, 'WED', 2, 10, 1)",
             "insert into Individuals (FIRST_NAME, LAST_NAME, PHONE1) values ('Cal', 'Dunn', "
             "'503-555-0101')",
             "insert into Relationships (Record_ID, PERSON_ID, INDIV_ID, RELATIONSHIP) values (1, "
             "7, 1, 'Son')",
             "insert into Suspends (Person_ID, CLIENT_ID, Stop_Dt, Resume_Dt, REASON) values (7, "
             "'7.0', '2026-02-01', '2026-02-10', 'Hospital')",
             "insert into History (Person_ID, Client_ID, Tran_Date, User, Event) values (7, "
             "'7.0', '2026-01-05 09:00', 'Ada Admin', 'Status changed to Active')",
             "insert into Assessments (ASSESSMENT_ID, PERSON_ID, CLIENT_ID, ASSESSMENT_DATE, "
             "WEIGHT, PLAN) values (1, 7, '7.0', '2026-03-01', 140, 'Soft foods')",
             "insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (3, 'Visit', 5)",
             "insert into Events (PERSON_ID, CLIENT_ID, EVENT_DATE, EVENT_ID, COMMENTS) values "
             "(7, '7.0', '2026-03-03', 3, 'Talked diet')",
             "insert into Notes (Person_ID, Note_Date, Subject, Category, Note, User) values (7, "
             "'2026-03-04', 'Dog', 'General', cast('Friendly dog at the door' as blob), 'Ada "
             "Admin')",
             "insert into Address_Overrides (Person_ID, Override_Type, Effective_Date, Addr_Desc, "
             "Address1, City) values (7, 'W', '2026-12-01', 'Daughter', '9 Oak Ave', 'Salem')",
             "insert into Diseases (DISEASE) values ('Diabetes')",
             "insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order) values (7, 1, 1)",
         })
      Run(Row);
    // The diet's text, under its name before or after the diet list's restructuring.
    auto Diets = NewTable("TableDietTranslations", "Diet_Translations");
    Diets->Open();
    Diets->Append();
    // The number is the DIET_RESTR of client 7 above, which is how the client's row leads to this
    // text.
    Diets->FieldByName("Diet_Restr")->SetAsInteger(3);
    // FindField gives null when the column does not exist, and only then is the other name looked
    // up.
    cairn::TField* Text = Diets->FindField("Diet_Translated");
    (Text ? Text : Diets->FieldByName("Diet_Desc"))->SetAsString("Low Salt, Diabetic");
    Diets->Post();
    Diets->Close();
    // This is the module's own configuration table, not a new one, so the form built later from
    // the same module meets these values. Post must come before that, as until then the edit is
    // only pending.
    cairn::TCairnTable& Config = *Module().TableConfig;
    Module().OpenTable(Config, false);
    Config.Edit();
    Config.FieldByName("ORGANIZATN")->SetAsString("Meals on Main");
    // There is one entry to a line, with its parts divided by tabs. Weight and Plan add columns to
    // the assessment query; Date names a column that the query selects anyway.
    Config.FieldByName("ASSESSMENT_VISIBLE_FIELDS")
        ->SetAsString("Weight\tWEIGHT\t1\r\nPlan\tPLAN\t4\r\nDate\tASSESSMENT_DATE\t0\r\n");
    Config.Post();
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    // The form has no parameter for the client: it follows the row on which the module's client
    // table stands. A failed assertion in SetUp makes the test framework skip the test's body, so
    // no test runs on the wrong client.
    ASSERT_TRUE(Clients.Locate("PERSON_ID", 7, {}));
  }
  // Gives one field of all rows as text, in the query's order, so a number such as 140 is compared
  // as "140". The query must be open, and it is left standing at its end.
  static std::vector<std::string> Column(cairn::TCairnQuery& Query, const char* Field) {
    std::vector<std::string> Values;
    // First is needed because the same query may have been read before, as QueryClientInfo is
    // below; without it the second reading would start at the end and find nothing.
    for (Query.First(); !Query.Eof(); Query.Next())
      Values.push_back(Query.FieldByName(Field)->AsString());
    return Values;
  }
};

TEST_F(PrintAll, EveryPipelineReadsTheCurrentClientsRows) {
  TFormPrintAll Form(Module());
  std::vector<std::string> Names;
  // The names are searched one by one below, so neither their order nor a further pipeline makes
  // the test fail.
  for (TReportPipeline* P : Form.Pipelines()) Names.push_back(P->Name());
  for (const char* Name : {"DBPipelineClientInfo",
                           "DBPipelineApps",
                           "DBPipelineAppDocs",
                           "DBPipelineAppConditions",
                           "DBPipelineFundingSources",
                           "DBPipelineItemRates",
                           "DBPipelineDeliveryItems",
                           "DBPipelineRelationships",
                           "DBPipelineSuspensions",
                           "DBPipelineHistory",
                           "DBPipelineHealth",
                           "DBPipelineCounseling",
                           "DBPipelineConfig",
                           "DBPipelineOverridden_Addresses",
                           "DBPipelineNotes",
                           "DBPipelineDiet",
                           "DBPipelineHouseholds",
                           "DBPipelineDiseases",
                           "DBPipelineDefaultRouteName",
                           "DBPipelineDeliveryDirectionsItems"})
    EXPECT_NE(std::find(Names.begin(), Names.end(), Name), Names.end()) << Name;
  // The queries the pipelines open themselves open too.
  Form.SetAllDataSetsState("O");
  // The client's row holds only the codes 'W' and 1; the query brings their descriptions from Race
  // and Services. The list of one value also shows that these joins do not double the client.
  EXPECT_EQ(Column(Form.Query("QueryClientInfo"), "Race_Desc"), std::vector<std::string>{"White"});
  EXPECT_EQ(Column(Form.Query("QueryClientInfo"), "Service_Desc"),
            std::vector<std::string>{"Home Meals"});
  // The application holds the staff number 21, and the name comes from the Staff row with that
  // number.
  EXPECT_EQ(Column(Form.Query("QueryApps"), "Staff_Name"), std::vector<std::string>{"Nina Case"});
  EXPECT_EQ(Column(Form.Query("QueryAppDocs"), "Doc_Name"),
            std::vector<std::string>{"Proof of age"});
  // No funding: the one placeholder row.
  EXPECT_EQ(Column(Form.Query("QueryFundingSources"), "Funder"),
            std::vector<std::string>{"No Funding assigned"});
  // The placeholder has a code of its own, so the report has something to print in that column
  // too.
  EXPECT_EQ(Column(Form.Query("QueryFundingSources"), "Fund_Cd"), std::vector<std::string>{"---"});
  // SetUp gives the item a billed amount of 4.5 and the client no rate of its own, and the query
  // says so in its reason.
  EXPECT_EQ(Column(Form.Query("QueryItemRates"), "Reason"),
            std::vector<std::string>{"Inherited from Item Rates"});
  // 'WED' turns into 3, which fits a week counted from Monday as 1. Sorting by the day's letters
  // would put Friday before Monday.
  EXPECT_EQ(Column(Form.Query("QueryDeliveryItems"), "Day_Sort"), std::vector<std::string>{"3"});
  // Both people of household 40 are listed although only person 7 is the current client, so this
  // query goes by the household.
  EXPECT_EQ(Column(Form.Query("QueryHouseholds"), "Full_Name"),
            (std::vector<std::string>{"Ann Bell", "Bo Bell"}));
  EXPECT_EQ(Column(Form.Query("QueryDietTranslation"), "Diet_Description"),
            std::vector<std::string>{"Low Salt, Diabetic"});
  EXPECT_EQ(Column(Form.Query("QueryDefaultRouteName"), "Route_Desc"),
            std::vector<std::string>{"North side"});
  EXPECT_EQ(Column(Form.Query("QueryOverridden_Addresses"), "Addr_Desc"),
            std::vector<std::string>{"Daughter"});
  // The event is joined to its description by EVENT_ID 3, which SetUp ties to service 5, the one
  // of type 'C'.
  EXPECT_EQ(Column(Form.Query("QueryCounseling"), "Event_Desc"), std::vector<std::string>{"Visit"});
  // The configured assessment columns, the key columns once.
  cairn::TCairnQuery& Health = Form.Query("QueryHealth");
  // Four fixed columns and the two configured ones, WEIGHT and PLAN, make 6. Were the Date entry
  // not dropped as a repetition, there would be 7.
  EXPECT_EQ(Health.FieldCount(), 6);
  EXPECT_EQ(Column(Health, "WEIGHT"), std::vector<std::string>{"140"});
  // A client with funding gets no placeholder.
  Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('OAA', 'Older Americans Act')");
  // Service 0 is no row of Services; the query shows it as "All Services" below.
  Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, MONDAY) values (7, 0, 'OAA', true)");
  // The first form read its funding before these rows existed, so a second form is built to read
  // them afresh.
  TFormPrintAll Funded(Module());
  EXPECT_EQ(Column(Funded.Query("QueryFundingSources"), "Funder"),
            std::vector<std::string>{"Older Americans Act"});
  EXPECT_EQ(Column(Funded.Query("QueryFundingSources"), "Service"),
            std::vector<std::string>{"All Services"});
  // Freeing the form closes its queries.
  cairn::TCairnQuery* Client = &Funded.Query("QueryClientInfo");
  // Nobody called SetAllDataSetsState("O") on this second form, so the query was already opened
  // without it. The pointer stays good because the form is alive to the end of the test.
  EXPECT_TRUE(Client->Active());
  // "C" is the counterpart of the "O" used above and closes the queries while the form itself
  // stays.
  Funded.SetAllDataSetsState("C");
  EXPECT_FALSE(Client->Active());
}

TEST_F(PrintAll, TheShippedTemplatePrintsEverythingOnTheClient) {
  // The template must be in the data directory before LoadFromFile below can find it there.
  InstallReportTemplates(DataDirectory);
  TFormPrintAll Form(Module());
  TReportPort Port;
  ASSERT_TRUE(Port.LoadFromFile(DataDirectory + "/PrintAll2010.rtm"));
  // These are pointers to pipelines of the form, so the form must live as long as the port uses
  // them. It is declared first and therefore destroyed last.
  Port.Pipelines = Form.Pipelines();
  // The directory is deleted with this object, so the PDF has to be read before the test ends.
  QTemporaryDir Out;
  const std::string Pdf = Out.path().toStdString() + "/all.pdf";
  testing::RenderReportToPdf(Port, &Module().ReportPipelines(), Pdf);
  // The text of the whole PDF is compared with a stored reference, so a changed value in SetUp
  // that is printed calls for a new reference too.
  testing::ExpectMatchesReference(testing::PdfText(Pdf), "deliveries/ui", "print_all.txt");
}

TEST_F(PrintAll, AClientWithNothingRecordedButTheClientStillPrintsWhole) {
  InstallReportTemplates(DataDirectory);
  // SetUp left the client table on person 7. The move comes before the form is built, so that the
  // form's queries are opened for person 8.
  ASSERT_TRUE(Module().Table("TableClients").Locate("PERSON_ID", 8, {}));
  TFormPrintAll Form(Module());
  TReportPort Port;
  ASSERT_TRUE(Port.LoadFromFile(DataDirectory + "/PrintAll2010.rtm"));
  Port.Pipelines = Form.Pipelines();
  QTemporaryDir Out;
  const std::string Pdf = Out.path().toStdString() + "/all.pdf";
  testing::RenderReportToPdf(Port, &Module().ReportPipelines(), Pdf);
  const std::string Text = testing::PdfText(Pdf);
  // The name, the client number and the household come from the few rows person 8 has, and the
  // funding line is the placeholder. Finding all four shows that empty queries do not make the
  // report drop its other parts. A failure prints the full text.
  for (const char* Shown : {"Bell, Bo", "Client ID: 8.0", "No Funding assigned", "Household"})
    EXPECT_NE(Text.find(Shown), std::string::npos) << Shown << " in\n" << Text;
  // The note belongs to person 7, so its text here would mean that a query still followed the
  // earlier client.
  EXPECT_EQ(Text.find("Friendly dog"), std::string::npos) << "another client's note";
}

}  // namespace
}  // namespace bv
