/*
 * Exercises the rules that run as funding sources, rates and service applications are saved or
 * closed in the data module. Each test posts through the module's own named queries, which sets
 * the rules off, then reads the tables back with SQL. Questions and warnings go to Prompt, so the
 * expected ones are queued with their answers before the call that raises them. A refused save
 * throws EAbort and leaves the row in its insert state, where a test can correct or cancel it. The
 * client located in SetUp is the current row that the rules take their person and services from.
 */
#include "app/service_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

using cairn::TCairnQuery;
using cairn::TDataSet;

// Index 0 is Monday, matching the day numbers that Seed and Append take.
constexpr const char* Weekdays[] = {"MONDAY", "TUESDAY",  "WEDNESDAY", "THURSDAY",
                                    "FRIDAY", "SATURDAY", "SUNDAY"};

// A client (person 7, "12.0", services 3) as the current row of TableClients.
class ClientRules : public testing::TClientRulesTest {
 protected:
  void SetUp() override {
    // The edit date is an old one, so a test can see a later save move it to today.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED, EDIT_DTE) values (7, '12.0', 3, "
        "'2026-01-02')");
    // The rules read these as they run: the name goes into Created_By and the History rows, the
    // number replaces :Staff_ID in stored statements.
    Module().cUserFullName = "Dana Staff";
    Module().iStaffID = 42;
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    // New funding rows and applications take their person from this current row, so a test would
    // mean nothing if it were not found.
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  static std::string Today() { return cairn::DateToStr(cairn::Today()); }
};

// ---- Funding sources

class Funding : public ClientRules {
 protected:
  // A saved funding row of the client for a service on the given weekdays (Monday = 0).
  void Seed(int Service, std::initializer_list<int> Days) {
    // Collects seven values in the column order of the insert below: days {0, 2} give True, False,
    // True and then four times False.
    std::string Flags;
    for (int Day = 0; Day < 7; ++Day)
      Flags += std::string(", ") +
               (std::find(Days.begin(), Days.end(), Day) != Days.end() ? "True" : "False");
    Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, MONDAY, TUESDAY, WEDNESDAY, "
        "THURSDAY, FRIDAY, SATURDAY, SUNDAY) values (7, " +
        std::to_string(Service) + ", 'OAA'" + Flags + ")");
  }
  // Appends a row for a service on the given weekdays only.
  TCairnQuery& Append(int Service, std::initializer_list<int> Days) {
    // The row is returned unposted, so the caller decides whether to post or cancel it. All seven
    // days are set, because a new row starts with every day on.
    TCairnQuery& FundUses = Open("QueryFundUses");
    FundUses.Append();
    FundUses.FieldByName("SERVICE_ID")->SetAsInteger(Service);
    FundUses.FieldByName("FUND_CD")->SetAsString("T3");
    for (int Day = 0; Day < 7; ++Day)
      FundUses.FieldByName(Weekdays[Day])
          ->SetAsBoolean(std::find(Days.begin(), Days.end(), Day) != Days.end());
    return FundUses;
  }
};

TEST_F(Funding, OneSourcePerServiceAndWeekday) {
  struct TCase {
    int Existing;  // service of a Monday-to-Friday row
    int Service;
    std::initializer_list<int> Days;
    bool Accepted;
  };
  // Service 0 means all services, so it collides with any other service on a shared day, whichever
  // of the two was there first. Services 3 and 4 can share a Wednesday. In the last case only
  // Monday overlaps, and one day is enough to refuse.
  const TCase Cases[] = {
      {3, 3, {2}, false},   {3, 0, {2}, false}, {3, 4, {2}, true},
      {3, 3, {5, 6}, true}, {0, 4, {0}, false}, {0, 0, {6, 0}, false},
  };
  for (const TCase& C : Cases) {
    Run("delete from FundUses");
    Seed(C.Existing, {0, 1, 2, 3, 4});
    TCairnQuery& FundUses = Append(C.Service, C.Days);
    // Queued before Post, because the warning is raised while the row is being posted.
    if (!C.Accepted) Prompt.Expect(pkWarning, FundingDaysTakenText);
    if (C.Accepted) {
      FundUses.Post();
    } else {
      EXPECT_THROW(FundUses.Post(), cairn::EAbort);
      EXPECT_EQ(FundUses.State(), cairn::dsInsert) << "the user's values stay";
      // The refused row is still pending; dropping it here keeps the Close below from asking
      // whether to save it.
      FundUses.Cancel();
    }
    // The seeded row is always there, so 2 rows mean the new one was saved and 1 that it was not.
    EXPECT_EQ(Column("select RECORD_ID from FundUses").size(), C.Accepted ? 2u : 1u)
        << C.Existing << " " << C.Service;
    FundUses.Close();
  }
  // A first row for all services is accepted.
  Run("delete from FundUses");
  TCairnQuery& First = Append(0, {0, 1, 2, 3, 4, 5, 6});
  First.Post();
  EXPECT_EQ(First.FieldByName("SERVICE_ID")->AsInteger(), 0);
  // Saving it again does not collide with itself.
  First.Edit();
  First.FieldByName("FUND_CD")->SetAsString("T4");
  First.Post();
  EXPECT_EQ(Column("select FUND_CD from FundUses"), std::vector<std::string>{"T4"});
}

TEST_F(Funding, IncompleteOrTimeRowsAreRefusedWithTheirText) {
  struct TCase {
    const char* FundCode;
    bool HasService;
    const char* Method;
    const char* Period;
    double Rate;
    std::string_view Text;  // "" when saved
  };
  // The fund code and the service come first. Method T then also needs a period and a rate above
  // zero, while U is saved without either.
  const TCase Cases[] = {
      {"", true, "", "", 0, FundingIncompleteText},
      {"T3", false, "", "", 0, FundingIncompleteText},
      {"T3", true, "T", "", 5, TimePeriodBlankText},
      {"T3", true, "T", "W", 0, TimeRateZeroText},
      {"T3", true, "T", "W", 2.5, ""},
      {"T3", true, "U", "", 0, ""},
  };
  for (const TCase& C : Cases) {
    Run("delete from FundUses");
    // The table has just been emptied, so no weekday is taken and only the rule under test can
    // refuse the row.
    TCairnQuery& FundUses = Append(0, {1});
    FundUses.FieldByName("FUND_CD")->SetAsString(C.FundCode);
    // Append has already set a service, and 0 is a valid one, so a missing service has to be made
    // by clearing the field.
    if (!C.HasService) FundUses.FieldByName("SERVICE_ID")->Clear();
    FundUses.FieldByName("REIMBURSEMENT_METHOD")->SetAsString(C.Method);
    FundUses.FieldByName("REIMBURSEMENT_PERIOD")->SetAsString(C.Period);
    FundUses.FieldByName("REIMBURSEMENT_RATE")->SetAsFloat(C.Rate);
    if (C.Text.empty()) {
      FundUses.Post();
      EXPECT_FALSE(FundUses.FieldByName("LAST_UPDATED")->IsNull());
    } else {
      Prompt.Expect(pkWarning, C.Text);
      EXPECT_THROW(FundUses.Post(), cairn::EAbort) << C.Text;
      FundUses.Cancel();
    }
    EXPECT_EQ(Column("select RECORD_ID from FundUses").size(), C.Text.empty() ? 1u : 0u)
        << C.FundCode << C.Method << C.Period;
    FundUses.Close();
  }
}

TEST_F(Funding, NewRowDefaultsAndTheRatesOfTheSavedSource) {
  // The client gets one rate for the source saved below and one for another source, so the test
  // can tell whether the rates are filtered.
  Run("insert into Pricing (Person_ID, Fund_CD, Unit, Amount, Method) values (7, 'T3', 'D', 4, "
      "'F')");
  Run("insert into Pricing (Person_ID, Fund_CD, Unit, Amount, Method) values (7, 'XX', 'L', 4, "
      "'F')");
  TCairnQuery& FundUses = Open("QueryFundUses");
  FundUses.Append();
  EXPECT_EQ(FundUses.FieldByName("PERSON_ID")->AsInteger(), 7);
  EXPECT_EQ(FundUses.FieldByName("SERVICE_ID")->AsInteger(), 3) << "the client's services";
  for (const char* Day : Weekdays) EXPECT_TRUE(FundUses.FieldByName(Day)->AsBoolean()) << Day;
  EXPECT_EQ(cairn::DateToStr(FundUses.FieldByName("CREATE_DATE")->AsDateTime()), Today());
  FundUses.FieldByName("FUND_CD")->SetAsString("T3");
  FundUses.Post();
  // Posting the funding row is what opens this query. The single row with unit D shows that it
  // follows the saved source and leaves XX out.
  TCairnQuery& Rates = Module().Query("QueryClientSpecificFundingRates");
  ASSERT_TRUE(Rates.Active());
  ASSERT_EQ(Rates.RecordCount(), 1);
  EXPECT_EQ(Rates.FieldByName("Unit")->AsString(), "D");
  EXPECT_EQ(Module().ServiceRules().ServiceDescription(0), AllServicesText);
}

TEST_F(Funding, ClosingWithAPendingRowAsksFirst) {
  for (TPromptAnswer Answer : {paYes, paNo}) {
    Run("delete from FundUses");
    TCairnQuery& FundUses = Open("QueryFundUses");
    FundUses.Append();
    // Only the fund code is filled in; the person, service and weekdays come from the defaults,
    // which is enough for the row to be saved on Yes.
    FundUses.FieldByName("FUND_CD")->SetAsString("T3");
    Prompt.Expect(pkConfirmation, SaveFundingSourceText, Answer);
    FundUses.Close();
    // Yes saves the row as part of closing, No drops it, and the query closes either way.
    EXPECT_EQ(Column("select FUND_CD from FundUses").size(), Answer == paYes ? 1u : 0u);
  }
  // Nothing pending, nothing asked.
  Open("QueryFundUses").Close();
}

// ---- Client-specific rates and pledges

TEST_F(Funding, ZeroRatesAndMissingItemsAreRefused) {
  Seed(3, {0});
  // The funding row must be current before a rate is appended, since the new rate copies its fund
  // and service.
  TCairnQuery& FundUses = Open("QueryFundUses");
  ASSERT_EQ(FundUses.RecordCount(), 1);
  TCairnQuery& Rates = Module().Query("QueryClientSpecificFundingRates");
  Rates.ParamByName("Fund_Cd").SetAsString("OAA");
  Rates.ParamByName("Person_ID").SetAsInteger(7);
  Module().OpenQuery(Rates);
  TCairnQuery& Pledges = Open("QueryItemPledgeRates");

  struct TCase {
    TCairnQuery* Query;
    const char* Method;
    std::string_view ZeroText;
  };
  // Both kinds of rate follow the same steps, with their own method letter and their own text for
  // a zero amount.
  for (const TCase& C :
       {TCase{&Rates, "F", ZeroReimbursementRateText}, TCase{&Pledges, "P", ZeroPledgeRateText}}) {
    TCairnQuery& Q = *C.Query;
    Q.Append();
    EXPECT_EQ(Q.FieldByName("Person_ID")->AsInteger(), 7);
    EXPECT_EQ(Q.FieldByName("Method")->AsString(), C.Method);
    EXPECT_EQ(Q.FieldByName("Created_By")->AsString(), "Dana Staff");
    EXPECT_EQ(Q.FieldByName("Amount")->AsFloat(), 0);
    // With a unit but an amount of 0 the first refusal is about the amount. Once that is corrected
    // and the unit blanked, the second is about the item. The same pending row is used throughout.
    Q.FieldByName("Unit")->SetAsString("D");
    Prompt.Expect(pkInformation, C.ZeroText);
    EXPECT_THROW(Q.Post(), cairn::EAbort);
    Q.FieldByName("Amount")->SetAsFloat(3.5);
    Q.FieldByName("Unit")->SetAsString("");
    Prompt.Expect(pkInformation, NoItemOrMealText);
    EXPECT_THROW(Q.Post(), cairn::EAbort);
    EXPECT_EQ(Q.State(), cairn::dsInsert);
    Q.FieldByName("Unit")->SetAsString("105");
    Q.Post();
    EXPECT_FALSE(Q.FieldByName("Last_Update")->IsNull());
  }
  EXPECT_EQ(ZeroPledgeRateText.back(), ' ') << "the pledge text keeps its trailing blank";
  // A funding rate takes its source from the funding row and a numeric unit as its item.
  EXPECT_EQ(Column("select Method, Fund_CD, Service_ID, Item_ID from Pricing order by Method"),
            (std::vector<std::string>{"F|OAA|3|105", "P|||"}));

  Rates.Append();
  Rates.FieldByName("Amount")->SetAsFloat(1);
  Prompt.Expect(pkConfirmation, SaveClientRateText, paNo);
  // Answering No drops the pending rate, so the two rows saved above are still the only ones.
  Rates.Close();
  EXPECT_EQ(Column("select Record_ID from Pricing").size(), 2u);
}

TEST_F(Funding, ShuttingDownWithARateThatCannotBeSavedEndsCleanly) {
  // The shutdown closes the client with a rate pending; saving it is refused, so the rate is asked
  // about again as its own query closes, dropped on No, and every dataset still closes.
  Seed(3, {0});
  TCairnQuery& FundUses = Open("QueryFundUses");
  ASSERT_EQ(FundUses.RecordCount(), 1);
  TCairnQuery& Rates = Module().Query("QueryClientSpecificFundingRates");
  Rates.ParamByName("Fund_Cd").SetAsString("OAA");
  Rates.ParamByName("Person_ID").SetAsInteger(7);
  Module().OpenQuery(Rates);
  Rates.Append();
  Rates.FieldByName("Unit")->SetAsString("D");
  // The prompts come in this order: Yes tries to save, the amount is still its default 0 and is
  // refused, and the second question is answered No so that closing can go on.
  Prompt.Expect(pkConfirmation, SaveClientRateText, paYes);
  Prompt.Expect(pkInformation, ZeroReimbursementRateText);
  Prompt.Expect(pkConfirmation, SaveClientRateText, paNo);
  Module().DataModuleDestroy();
  EXPECT_GT(TerminateCount, 0) << "the application is asked to end";
  EXPECT_FALSE(Rates.Active());
  EXPECT_FALSE(FundUses.Active());
  EXPECT_FALSE(Module().Table("TableClients").Active());
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
  Prompt.Clear();
  // Neither attempt may leave a rate behind.
  EXPECT_EQ(Column("select Record_ID from Pricing").size(), 0u);
}

// ---- Service applications

class Applications : public ClientRules {
 protected:
  void SetUp() override {
    // The base set-up must run first, since it inserts the client and makes it the current row.
    ClientRules::SetUp();
    // Service 3 needs documents 11 and 12 and condition 21; service 4 needs document 13.
    Run("insert into ServiceDocs (Service_ID, Doc_ID, Requirement_Level, Sort_Order) values "
        "(3, 12, 'O', 2)");
    Run("insert into ServiceDocs (Service_ID, Doc_ID, Requirement_Level, Sort_Order) values "
        "(3, 11, 'R', 1)");
    Run("insert into ServiceConditions (Service_ID, Condition_ID, Requirement_Level, "
        "Sort_Order) values (3, 21, 'R', 1)");
    Run("insert into ServiceDocs (Service_ID, Doc_ID, Requirement_Level, Sort_Order) values "
        "(4, 13, 'R', 1)");
  }
  // A new application as the main window's "Add Application" saves it.
  TCairnQuery& AddApplication(int Service, const char* Status) {
    TCairnQuery& Apps = Open("QueryServiceApps");
    // Marks the coming save as that of a new application; the save resets the flag, as a test
    // below checks.
    Module().lNewApp = true;
    Apps.Append();
    Apps.FieldByName("Service_ID")->SetAsInteger(Service);
    Apps.FieldByName("App_Status")->SetAsString(Status);
    Apps.Post();
    return Apps;
  }
  // Documents come first and conditions after them with "C " in front, so one list compares both
  // tables. Column joins the fields of a row with a bar.
  std::vector<std::string> Requirements() {
    std::vector<std::string> Rows = Column(
        "select App_ID, Person_ID, Service_ID, Doc_ID, Requirement_Level, Sort_Order "
        "from DocUses order by Doc_ID");
    for (const std::string& Row :
         Column("select App_ID, Person_ID, Service_ID, Condition_ID, Requirement_Level, "
                "Sort_Order from ConditionUses order by Condition_ID"))
      Rows.push_back("C " + Row);
    return Rows;
  }
  std::vector<std::string> History() {
    return Column("select Person_ID, Client_ID, User, Event, Event_Date from History");
  }
};

TEST_F(Applications, HistoryTextOfEveryStatusChange) {
  struct TCase {
    const char* Old;
    const char* New;
    const char* Text;
  };
  // An old status that is blank or unknown, such as Z, counts as a creation. A new status that is
  // blank or unknown leaves out the status altogether, even when the old one was known.
  for (const TCase& C : {
           TCase{"P", "A", "App status changed from Pending to Approved."},
           TCase{"", "I", "Service App created with status of In Process."},
           TCase{"Z", "W", "Service App created with status of Wait-Listed."},
           TCase{"A", "D", "App status changed from Approved to Denied."},
           TCase{"C", "P", "App status changed from Cancelled to Pending."},
           TCase{"", "X", "Service App created."},
           TCase{"I", "", "Service App created."},
       })
    EXPECT_EQ(AppStatusHistoryText(C.Old, C.New), C.Text) << C.Old << "->" << C.New;
}

TEST_F(Applications, NewApplicationGetsItsServicesRequirementsAndHistory) {
  TCairnQuery& Apps = AddApplication(3, "I");
  EXPECT_FALSE(Module().lNewApp);
  // The identifier exists only once the row is saved, so the expected rows are built from the
  // value read back.
  const std::string App = Apps.FieldByName("App_ID")->AsString();
  ASSERT_FALSE(App.empty());
  EXPECT_EQ(Apps.FieldByName("Person_ID")->AsInteger(), 7);
  EXPECT_EQ(cairn::DateToStr(Apps.FieldByName("App_Date")->AsDateTime()), Today());
  EXPECT_EQ(Requirements(), (std::vector<std::string>{App + "|7|3|11|R|1", App + "|7|3|12|O|2",
                                                      "C " + App + "|7|3|21|R|1"}));
  EXPECT_EQ(Column("select Create_Date from DocUses where Doc_ID = 11"),
            std::vector<std::string>{Today()});
  EXPECT_EQ(History(), std::vector<std::string>{"7|12.0|Dana Staff|Service App created with "
                                                "status of In Process.|" +
                                                Today()});
  // Saving an application also counts as an edit of the client.
  EXPECT_EQ(Column("select EDIT_DTE from Clients"), std::vector<std::string>{Today()});

  // Pending to Approved, no change of service: History only.
  Apps.Edit();
  Apps.FieldByName("App_Status")->SetAsString("P");
  Apps.Post();
  Apps.Edit();
  Apps.FieldByName("App_Status")->SetAsString("A");
  Apps.Post();
  const auto Rows = History();
  // One row from the creation, one from In Process to Pending and one from Pending to Approved
  // make 3.
  ASSERT_EQ(Rows.size(), 3u);
  EXPECT_EQ(Rows[2], "7|12.0|Dana Staff|App status changed from Pending to Approved.|" + Today());
  // Still two documents and one condition: a change of status must not copy the requirements
  // again.
  EXPECT_EQ(Requirements().size(), 3u);
  // A save without a change of status adds nothing.
  Apps.Edit();
  Apps.FieldByName("User_Def1")->SetAsString("note");
  Apps.Post();
  EXPECT_EQ(History().size(), 3u);
}

TEST_F(Applications, ChangingTheServiceOffersToDeleteTheOldRequirements) {
  for (TPromptAnswer Answer : {paYes, paNo}) {
    // The application of the first round stays in its table, so its requirement rows are cleared
    // to keep them out of the second round's list.
    Run("delete from DocUses");
    Run("delete from ConditionUses");
    TCairnQuery& Apps = AddApplication(3, "I");
    const std::string App = Apps.FieldByName("App_ID")->AsString();
    Apps.Edit();
    // Service 5 has no requirements of its own. Passing through it must neither copy anything nor
    // raise a second question.
    Apps.FieldByName("Service_ID")->SetAsInteger(5);
    Apps.FieldByName("Service_ID")->SetAsInteger(4);  // the last choice counts, once
    Prompt.Expect(pkWarning, DeleteExistingDocumentsText, Answer);
    Apps.Post();
    // On Yes the condition goes together with the documents of service 3, though the question
    // speaks of documents, and the one document of service 4 takes their place.
    std::vector<std::string> Expected = {App + "|7|4|13|R|1"};
    // On No the old rows stay beside the new one.
    if (Answer == paNo)
      Expected = {App + "|7|3|11|R|1", App + "|7|3|12|O|2", App + "|7|4|13|R|1",
                  "C " + App + "|7|3|21|R|1"};
    EXPECT_EQ(Requirements(), Expected) << (Answer == paYes ? "Yes" : "No");
  }
}

// The stored statement after a save sees the rows just copied, with its tokens replaced.
TEST_F(Applications, StoredStatementRunsAfterTheRequirementsAreCopied) {
  // The doubled quotes put quoted text inside the stored statement. Two of its tokens stand within
  // that text, so they have to be replaced as plain text and could not be bound as parameters.
  Run("insert into Queries (QUERY_NAME, QUERY_LINES) values ('EXECUTE_ON_SAVE_APPLICATION', "
      "'update DocUses set Comments = ''by :Staff_ID for :Person_ID'' where App_ID = :App_ID')");
  TCairnQuery& Apps = AddApplication(3, "I");
  // Service 3 has two documents, and both carry the comment, so both had been copied before the
  // statement ran.
  EXPECT_EQ(Column("select Comments from DocUses"),
            (std::vector<std::string>{"by 42 for 7", "by 42 for 7"}));
  EXPECT_TRUE(Apps.Active());
  // Showing what the statement changed must not leave the applications closed or in an edit state.
  EXPECT_EQ(Apps.State(), cairn::dsBrowse);
}

TEST_F(Applications, RequirementRowsNeedASavedApplication) {
  TCairnQuery& Apps = Open("QueryServiceApps");
  TCairnQuery& Docs = Module().Query("QueryDocs");
  // No application has identifier 0, so the query opens empty and the refusal below can only
  // concern the missing application.
  Docs.ParamByName("App_ID").SetAsInteger(0);
  Module().OpenQuery(Docs);
  Apps.Append();
  EXPECT_THROW(Docs.Append(), cairn::EAbort) << "no application identifier yet";
  EXPECT_NE(Docs.State(), cairn::dsInsert);
  Apps.Cancel();

  Run("insert into Queries (QUERY_NAME, QUERY_LINES) values ('EXECUTE_ON_SAVE_APP_DOCUMENT', "
      "'update ServiceApps set User_Def1 = ''doc of :App_ID'' where App_ID = :App_ID')");
  // Works on the same named query that Apps refers to, so Apps now stands on the application just
  // saved.
  AddApplication(4, "I");
  const std::string App = Apps.FieldByName("App_ID")->AsString();
  // A parameter takes effect when the query opens, so it is closed, given the new identifier and
  // opened again.
  Docs.Close();
  Docs.ParamByName("App_ID").SetAsInteger(Apps.FieldByName("App_ID")->AsInteger());
  Module().OpenQuery(Docs);
  ASSERT_EQ(Docs.RecordCount(), 1);
  Docs.Edit();
  Docs.FieldByName("Doc_Status")->SetAsString("Received");
  Docs.Post();
  EXPECT_EQ(Column("select Last_Updated from DocUses"),
            std::vector<std::string>{cairn::DateTimeToStr(cairn::Now())});
  // The document's statement ran and the applications show its change.
  EXPECT_EQ(Apps.FieldByName("User_Def1")->AsString(), "doc of " + App);
  // The single row is from the creation. The document's statement changes the application by SQL,
  // which must not set off the rules of saving one.
  EXPECT_EQ(Column("select Event from History").size(), 1u) << "no second application save";
}

TEST_F(Applications, AFailedCopyIsReportedAndTheApplicationStays) {
  // Without this table the copying of the conditions must fail, which stands for any error in the
  // steps that follow a save.
  Run("drop table ServiceConditions");
  Prompt.Clear();
  AddApplication(3, "I");
  // The failure is shown as one error message and not thrown, so the Post inside AddApplication
  // returns normally.
  ASSERT_EQ(Prompt.Asked().size(), 1u);
  EXPECT_EQ(Prompt.Asked()[0].rfind("error: ", 0), 0u) << Prompt.Asked()[0];
  Prompt.Clear();
  EXPECT_EQ(Column("select Service_ID from ServiceApps"), std::vector<std::string>{"3"});
  EXPECT_EQ(History().size(), 1u) << "the rest of the save goes on";
}

}  // namespace
}  // namespace bv
