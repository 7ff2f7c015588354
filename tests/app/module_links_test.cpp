/*
 * Checks how the data module's tables, queries and report pipelines are connected, against tables
 * filled with two clients. SetUp inserts the rows and leaves TableClients open on client 1, the
 * position from which the tests start. They then move to the other client, edit a field or reopen
 * a dataset, and look at what the detail queries, calculated fields and lookups show. Values that
 * should have reached a table are read back through a separate query, so that a dataset's own
 * buffer cannot pass for a stored value.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/scramble.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

// Two clients, 1.0 and 2.0, each with rows of their own in the client tables.
class ModuleLinks : public testing::TSqlAppTest {
 protected:
  // The two clients differ on purpose: client 1 is active, has odd weeks and two routes, while
  // client 2 is inactive, has the frequency "3" and no routes.
  void SetUp() override {
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('N1', 'North loop')");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('S1', 'South loop')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, MID_NAME, STATUS, "
        "ONGOING_FREQUENCY, MON_RTE, DEF_RTE) values (1, '1.0', 'Abel', 'Ann', '', 'A', 'O', "
        "'N1', 'S1')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, MID_NAME, STATUS, "
        "ONGOING_FREQUENCY) values (2, '2.0', 'Brook', 'Ben', 'C', 'I', '3')");
    for (int Person : {1, 2}) {
      const std::string P = std::to_string(Person);
      // The suspension runs from yesterday to tomorrow, so both clients are suspended on whatever
      // day the test runs.
      Run("insert into Suspends (Person_ID, REASON, Stop_Dt, Resume_Dt) values (" + P + ", 'away " +
          P + "', " + Day(-1) + ", " + Day(1) + ")");
      // An application's number is the person's number followed by 0, so 10 belongs to client 1
      // and 20 to client 2. The document below carries the same number, which links it to its
      // client through the application.
      Run("insert into ServiceApps (App_ID, Person_ID, App_Date) values (" + P + "0, " + P + ", " +
          Day(0) + ")");
      Run("insert into DocUses (DocUse_ID, App_ID, Comments) values (" + P + ", " + P +
          "0, 'doc of " + P + "')");
      Run("insert into Assessments (PERSON_ID, ASSESSMENT_ID, PLAN) values (" + P + ", " + P +
          ", 'plan " + P + "')");
    }
    for (const char* Subject : {"first", "second", "third"})
      Run(std::string("insert into Notes (Person_ID, Subject) values (1, '") + Subject + "')");
    // The older screening goes in first, so a query that gives the newer one first cannot owe that
    // to the order of insertion.
    Run("insert into NAPIS (Record_ID, Person_ID, HEAD_DATE__Assessment_Date) values (1, 1, "
        "'2024-01-01')");
    Run("insert into NAPIS (Record_ID, Person_ID, HEAD_DATE__Assessment_Date) values (2, 1, "
        "'2024-06-01')");
    Clients().Open();
    Clients().First();
  }
  // Gives a quoted SQL date counted from today: -1 is yesterday, 1 is tomorrow.
  static std::string Day(int Offset) {
    return "'" + cairn::FormatDateTime("yyyy-mm-dd", cairn::Today() + Offset) + "'";
  }
  cairn::TCairnTable& Clients() { return Module().Table("TableClients"); }
  // Reads one field over all rows. A closed dataset is opened, but an open one is not reopened, so
  // rows that changed must have come from its master. It leaves the dataset open and at its end.
  std::vector<std::string> Column(cairn::TDataSet& Data, const char* Field) {
    std::vector<std::string> Values;
    if (!Data.Active()) Data.Open();
    for (Data.First(); !Data.Eof(); Data.Next())
      Values.push_back(Data.FieldByName(Field)->AsString());
    return Values;
  }
  // Returns the first field of the first row. It borrows the module's QueryTempHolder and closes
  // it before the statement changes and again after reading, so the next call starts from a closed
  // query.
  std::string Stored(const std::string& SQL) {
    cairn::TCairnQuery& Query = Module().Query("QueryTempHolder");
    Query.Close();
    Query.SetSQLText(SQL);
    Query.Open();
    std::string Value = Query.Fields()[0]->AsString();
    Query.Close();
    return Value;
  }
};

TEST_F(ModuleLinks, DetailQueriesFollowTheirMastersCurrentRow) {
  cairn::TCairnQuery& Suspends = Module().Query("QuerySuspends");
  cairn::TCairnQuery& Apps = Module().Query("QueryServiceApps");
  cairn::TCairnQuery& Docs = Module().Query("QueryDocs");
  EXPECT_EQ(Column(Suspends, "REASON"), std::vector<std::string>{"away 1"});
  EXPECT_EQ(Column(Apps, "App_ID"), std::vector<std::string>{"10"});
  EXPECT_EQ(Column(Docs, "Comments"), std::vector<std::string>{"doc of 1"});

  Clients().Next();
  ASSERT_EQ(Clients().FieldByName("CLIENT_ID")->AsString(), "2.0");
  // The three detail queries are still open from the checks above; moving the client row alone has
  // to bring in the new rows.
  EXPECT_EQ(Column(Suspends, "REASON"), std::vector<std::string>{"away 2"});
  EXPECT_EQ(Column(Apps, "App_ID"), std::vector<std::string>{"20"});
  // Two levels down: the documents follow the applications, which followed the client.
  EXPECT_EQ(Column(Docs, "Comments"), std::vector<std::string>{"doc of 2"});

  // Every detail query stands on a data source over its own master.
  for (const TModuleQueryDefinition& D : DataModule1Queries()) {
    // Queries without a master are skipped, as they have no source to compare.
    if (D.Master.empty()) continue;
    const cairn::TDataSource* Source = Module().Query(D.Component).DataSource();
    ASSERT_NE(Source, nullptr) << D.Component;
    EXPECT_EQ(Source->DataSet(), &Module().DataSet(D.Master)) << D.Component;
  }
}

TEST_F(ModuleLinks, LiveQueriesEditAndPostIntoTheirTable) {
  struct TCase {
    const char* Query;
    const char* Field;
    const char* Check;
  };
  // Each check reads the row on which its query opens. For QueryNAPIS that is record 2, the newer
  // of client 1's two screenings.
  for (const TCase& C : {
           TCase{"QueryAssessments", "PLAN", "select PLAN from Assessments where PERSON_ID = 1"},
           TCase{"QuerySuspends", "REASON", "select REASON from Suspends where Person_ID = 1"},
           TCase{"QueryNAPIS", "Case_Manager",
                 "select Case_Manager from NAPIS where Record_ID = 2"},
       }) {
    cairn::TCairnQuery& Query = Module().Query(C.Query);
    Query.Open();
    // The edit needs a current row, so an empty result stops the test here.
    ASSERT_FALSE(Query.IsEmpty()) << C.Query;
    Query.Edit();
    Query.FieldByName(C.Field)->SetAsString(std::string("posted by ") + C.Query);
    Query.Post();
    EXPECT_EQ(Stored(C.Check), std::string("posted by ") + C.Query);
  }
}

// On a new directory every live query is answered live, so edits reach the tables; the ones the
// engine can answer only with a copy (joins, a union) refuse edits instead of losing them.
TEST_F(ModuleLinks, LiveQueriesAreLiveOrRefuseEditsOfACopy) {
  // These two are expected to open without error and still refuse changes.
  const std::vector<std::string> Copies = {"QueryRelationships", "QueryDefaultCounselingHours"};
  int Live = 0;
  for (const TModuleQueryDefinition& D : DataModule1Queries()) {
    if (D.Kind != qkLive) continue;
    cairn::TCairnQuery& Query = Module().Query(D.Component);
    // Without a data source no master fills the parameters, so each gets the value 1 before the
    // query is opened.
    if (!Query.DataSource())
      for (int32_t I = 0; I < Query.ParamCount(); ++I) Query.Params().Items(I)->SetAsInteger(1);
    ASSERT_NO_THROW(Query.Open()) << D.Component;
    const bool Copy = std::find(Copies.begin(), Copies.end(), D.Component) != Copies.end();
    EXPECT_EQ(Query.ResultIsLive(), !Copy) << D.Component;
    EXPECT_EQ(Query.CanModify(), !Copy) << D.Component;
    Live += Query.ResultIsLive();
  }
  // The lower bound keeps the loop from passing with hardly any live query in the list.
  EXPECT_GE(Live, 20);
}

TEST_F(ModuleLinks, ReadOnlyQueriesRefuseEdits) {
  // These rows give the queries below something to return. On an empty result, a refused edit
  // would say little about whether the query is read-only.
  Run("insert into Relationships (Record_ID, PERSON_ID, INDIV_ID, RELATIONSHIP) values (1, 1, 5, "
      "'Bill-To')");
  Run("insert into FundUses (RECORD_ID, PERSON_ID, FUND_CD) values (1, 1, 'F1')");
  Run("insert into Fundsrcs (FUND_CD, REIMBURSEMENT_METHOD) values ('F1', 'T')");
  for (const char* Name : {"QueryBillToCount", "QueryServiceDayRate", "QuerySuspendsFilter"}) {
    cairn::TCairnQuery& Query = Module().Query(Name);
    // A query with no master needs the person set by hand; one with a data source takes its values
    // from there.
    if (Query.DataSource() == nullptr) Query.ParamByName("Person_ID").SetAsInteger(1);
    if (std::string(Name) == "QueryServiceDayRate") Module().Query("QueryFundUses").Open();
    Query.Open();
    ASSERT_FALSE(Query.IsEmpty()) << Name;
    EXPECT_FALSE(Query.CanModify()) << Name;
    EXPECT_THROW(Query.Edit(), cairn::Exception) << Name;
    Query.Close();
  }
}

TEST_F(ModuleLinks, ClientCalculatedFieldsAreComputedForEachRow) {
  cairn::TCairnTable& T = Clients();
  // Client 1 is active and suspended today; client 2 is suspended too but not active.
  EXPECT_TRUE(T.FieldByName("CalcSuspended")->AsBoolean());
  EXPECT_EQ(T.FieldByName("CalcSuspendedText")->AsString(), "Suspended");
  EXPECT_EQ(T.FieldByName("Ongoing_Frequency_Desc")->AsString(), "Odd Wks");
  EXPECT_EQ(T.FieldByName("CalcSuspended")->DisplayLabel(), "Suspended Boolean");
  T.Next();
  // Client 2 has a suspension covering today, but the status "I" rules it out, and the text is
  // empty as well.
  EXPECT_FALSE(T.FieldByName("CalcSuspended")->AsBoolean());
  EXPECT_EQ(T.FieldByName("CalcSuspendedText")->AsString(), "");
  EXPECT_EQ(T.FieldByName("Ongoing_Frequency_Desc")->AsString(), "Other");
  // The stored fields are all there beside the added ones.
  EXPECT_NE(T.FindField("EDIT_DTE"), nullptr);
  EXPECT_NE(T.FindField("INCOME_MONTH"), nullptr);

  struct TCase {
    const char* Frequency;
    const char* Desc;
  };
  // "A", "O" and "E" have descriptions of their own; the digits and the empty frequency fall back
  // to "Other".
  for (const TCase& C : {TCase{"A", "Every Wk"}, TCase{"O", "Odd Wks"}, TCase{"E", "Even Wks"},
                         TCase{"1", "Other"}, TCase{"3", "Other"}, TCase{"", "Other"}})
    EXPECT_EQ(OngoingFrequencyDesc(C.Frequency), C.Desc) << C.Frequency;
}

TEST_F(ModuleLinks, OverTheInternetNothingIsComputed) {
  Clients().Close();
  // The method is changed while the table is closed, so it is already in force when the rows are
  // read again.
  Module().cConnectionMethod = "Internet";
  Clients().Open();
  Clients().First();
  // The fields exist but are null, which differs from the empty text an unsuspended client shows
  // over the other connection.
  EXPECT_TRUE(Clients().FieldByName("CalcSuspendedText")->IsNull());
  EXPECT_TRUE(Clients().FieldByName("Ongoing_Frequency_Desc")->IsNull());
}

TEST_F(ModuleLinks, RouteDescriptionsAreLookedUpFromTheRoutes) {
  cairn::TCairnTable& T = Clients();
  EXPECT_EQ(T.FieldByName("MonRouteDesc")->AsString(), "North loop");
  EXPECT_EQ(T.FieldByName("DefRouteDesc")->AsString(), "South loop");
  // Client 1 was given no Tuesday route, so the lookup has nothing to find and gives null.
  EXPECT_TRUE(T.FieldByName("TueRouteDesc")->IsNull());
  EXPECT_EQ(T.FieldByName("DefRouteDesc")->DisplayLabel(), "Default Rte Desc");
  // A changed route gives its own description at once.
  T.Edit();
  T.FieldByName("MON_RTE")->SetAsString("S1");
  // The description follows the new code while the row is still being edited, before any post.
  EXPECT_EQ(T.FieldByName("MonRouteDesc")->AsString(), "South loop");
  // Cancelling drops the change, so the table keeps route N1.
  T.Cancel();
}

TEST_F(ModuleLinks, ClearFormsGoThroughTheSensitiveFieldsBothWays) {
  // The table is closed while the stored values are changed behind its back; opening it again
  // reads them afresh.
  Clients().Close();
  // An older directory's scrambled values are shown in clear.
  Run("update Clients set SOCIAL_SECURITY_NUMBER = '" + EnDeCrypt("4321", true) +
      "', CC_NUMBER = '" + EnDeCrypt("99-88", true) + "' where PERSON_ID = 1");
  Clients().Open();
  Clients().First();
  EXPECT_EQ(Clients().FieldByName("SSN_Decrypted")->AsString(), "4321");
  EXPECT_EQ(Clients().FieldByName("CC_Number_Decrypted")->AsString(), "99-88");
  // A changed clear form stores only its encrypted form, under the field's own name; the save
  // rewrites the other older value encrypted too.
  Clients().Edit();
  Clients().FieldByName("SSN_Decrypted")->SetAsString("5678");
  // Read before the post: setting the clear field has already filled the stored field with the
  // encrypted form.
  const std::string Written = Clients().FieldByName("SOCIAL_SECURITY_NUMBER")->AsString();
  EXPECT_TRUE(IsEncryptedForm(Written)) << Written;
  Clients().Post();
  // The stored text equals the one read before the post, so saving does not encrypt it a second
  // time.
  EXPECT_EQ(Stored("select SOCIAL_SECURITY_NUMBER from Clients where PERSON_ID = 1"), Written);
  // This field was not edited, yet the same post has replaced its older form.
  EXPECT_TRUE(IsEncryptedForm(Stored("select CC_NUMBER from Clients where PERSON_ID = 1")));
  // Reopening makes the last two checks read from the table instead of the edited row.
  Clients().Close();
  Clients().Open();
  Clients().First();
  EXPECT_EQ(Clients().FieldByName("SSN_Decrypted")->AsString(), "5678");
  EXPECT_EQ(Clients().FieldByName("CC_Number_Decrypted")->AsString(), "99-88");
}

TEST_F(ModuleLinks, HouseholdMembersShowTheirNameForms) {
  cairn::TCairnTable& Members = Module().Table("TableHouseholdMembers");
  Members.Open();
  std::vector<std::string> LastFirst = Column(Members, "LastFirst");
  std::vector<std::string> FullName = Column(Members, "FullName");
  // Sorted because the order of the members is not what is tested.
  std::sort(LastFirst.begin(), LastFirst.end());
  std::sort(FullName.begin(), FullName.end());
  EXPECT_EQ(LastFirst, (std::vector<std::string>{"Abel, Ann", "Brook, Ben"}));
  // An empty middle name still leaves the blanks on both sides of it, hence the two blanks in "Ann
  // Abel".
  EXPECT_EQ(FullName, (std::vector<std::string>{"Ann  Abel", "Ben C Brook"}));
}

TEST_F(ModuleLinks, DatasetsShowTheLabelsOfTheirTablesFields) {
  struct TCase {
    const char* DataSet;
    const char* Field;
    const char* Label;
  };
  for (const TCase& C : {
           TCase{"TableClients", "DOB", "Birthdate"},
           TCase{"TableClients", "SEX", "Gender"},
           TCase{"TableClients", "ZIP", "ZIP"},  // no label of its own
           TCase{"TableGuardianLookUp", "INCOME_MONTH", "Income per Month"},
           TCase{"QueryNotes", "User", "Created By"},
           TCase{"QuerySuspends", "Stop_Dt", "Stop"},
           TCase{"QueryServiceApps", "Physical_Location", "File Location"},
           TCase{"QueryDocs", "Doc_Status", "Status"},
           TCase{"QueryConditions", "Condition_Status", "Status"},
           TCase{"QueryClientDiseases", "Sort_Order", "Rank"},
       }) {
    cairn::TDataSet& Data = Module().DataSet(C.DataSet);
    // TableClients is already open from SetUp; the others are opened as their turn comes.
    if (!Data.Active()) Data.Open();
    const cairn::TField* Field = Data.FindField(C.Field);
    // Stops before the label is read through a null pointer.
    ASSERT_NE(Field, nullptr) << C.DataSet << "." << C.Field;
    EXPECT_EQ(Field->DisplayLabel(), C.Label) << C.DataSet << "." << C.Field;
  }
}

TEST_F(ModuleLinks, PipelinesWalkTheirRangeAndEndTheReport) {
  TDBPipeline& Notes = Module().Pipeline("ppDBPipelineNotes");
  std::vector<std::string> Subjects;
  // Traverse hands over the dataset at each record in the range, and the subjects collect in the
  // order of the walk.
  const auto Collect = [&](cairn::TDataSet& D) {
    Subjects.push_back(D.FieldByName("Subject")->AsString());
  };
  // The result is the number of records walked: client 1 has three notes.
  EXPECT_EQ(Notes.Traverse(Collect), 3);
  EXPECT_EQ(Subjects.size(), 3u);
  const std::vector<std::string> Names = Notes.FieldNames();
  EXPECT_NE(std::find(Names.begin(), Names.end(), "Subject"), Names.end());

  // The current record only, and the dataset stays where it was.
  cairn::TDataSet& Data = *Notes.DataSource().DataSet();
  Data.First();
  // The second of three records is made current, so that ranges starting or ending here differ
  // from a full walk.
  Data.Next();
  const std::string Current = Data.FieldByName("Subject")->AsString();
  // With both limits at the current record the walk covers exactly one.
  Notes.SetRangeBegin(rbCurrentRecord);
  Notes.SetRangeEnd(reCurrentRecord);
  Subjects.clear();
  EXPECT_EQ(Notes.Traverse(Collect), 1);
  EXPECT_EQ(Subjects, std::vector<std::string>{Current});
  EXPECT_EQ(Data.FieldByName("Subject")->AsString(), Current);
  // From the first record to the current one.
  Notes.SetRangeBegin(rbFirstRecord);
  // The end is still the current record, the second, so the walk covers two. This holds because
  // the previous walk put the dataset back where it was.
  EXPECT_EQ(Notes.Traverse([](cairn::TDataSet&) {}), 2);
  // Ending the report closes the dataset behind the pipeline.
  Notes.ReportEnded();
  EXPECT_FALSE(Data.Active());

  // The screening pipeline gives the current screening alone.
  TDBPipeline& Napis = Module().Pipeline("DBPipelineNSIADLIADL");
  std::vector<std::string> Screenings;
  // Client 1 has two screenings, yet the walk covers one, record 2 dated June.
  EXPECT_EQ(Napis.Traverse([&](cairn::TDataSet& D) {
    Screenings.push_back(D.FieldByName("Record_ID")->AsString());
  }),
            1);
  EXPECT_EQ(Screenings, std::vector<std::string>{"2"}) << "the newest screening comes first";
  // An unknown pipeline name raises an error.
  EXPECT_THROW(Module().Pipeline("NoSuchPipeline"), cairn::Exception);
}

}  // namespace
}  // namespace bv
