/*
 * Tests the ranked list of a client's diseases, the choice of cuisine, the lookup of a cold bag
 * code by diet, and the report of diets in use. The rules work on the current client and on the
 * current row of the disease query, so the fixture and its helpers position both before a rule is
 * called. Diets are held as a number whose bits are the single diets, which is why 5 and 7 share
 * some diets but are different sets. The report tests replace the client rows and catch the output
 * in a recording printer.
 */
#include "clients/health_rules.h"

#include <gtest/gtest.h>

#include <QFile>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/report_port.h"
#include "clients/main_window_rules.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

using cairn::TCairnQuery;

class Health : public testing::TClientRulesTest {
 protected:
  void SetUp() override {
    SignIn("A");
    // Diet 5 is the set of diets 1 and 4, used by the bag code test. Cuisine 2 is the value the
    // cuisine test expects to find again.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, DIET_RESTR, CUISINE_ID) values (7, '12.0', "
        "5, 2)");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  cairn::TCairnTable& Client() { return Module().Table("TableClients"); }
  // Person defaults to the fixture's client; passing another number makes a row that the rules
  // should leave out of account.
  void Disease(int Record, int Disease, int Rank, int Person = 7) {
    Run("insert into Client_Diseases (Record_ID, Person_ID, Disease_ID, Sort_Order) values (" +
        std::to_string(Record) + ", " + std::to_string(Person) + ", " + std::to_string(Disease) +
        ", " + std::to_string(Rank) + ")");
  }
  // Record:rank of the client's diseases by record.
  std::vector<std::string> Ranks() {
    return Column("select Record_ID, Sort_Order from Client_Diseases where Person_ID = 7 order "
                  "by Record_ID");
  }
  // Opens the list and makes the record current, since the move and delete rules take no record
  // argument.
  TCairnQuery& Select(int Record) {
    TCairnQuery& List = Open("QueryClientDiseases");
    EXPECT_TRUE(List.Locate("Record_ID", cairn::Variant(Record), {}));
    return List;
  }
};

// The client's highest rank is 3, so the new one is 4. The unused rank 2 is not filled, and rank 8
// does not count because it belongs to person 9.
TEST_F(Health, ANewDiseaseTakesTheRankAfterTheHighest) {
  Disease(1, 10, 1);
  Disease(2, 11, 3);
  Disease(3, 12, 8, 9);  // another client's
  Open("QueryClientDiseases");
  THealthRules Rules(Module());
  Rules.AddDisease();
  TCairnQuery& List = Module().Query("QueryClientDiseases");
  ASSERT_EQ(List.State(), cairn::dsInsert);
  EXPECT_EQ(List.FieldByName("Sort_Order")->AsInteger(), 4);
  EXPECT_EQ(List.FieldByName("Person_ID")->AsInteger(), 7);
}

TEST_F(Health, MovesSwapRanksAndTheEndsStay) {
  // A move changes the rank by one and gives the old rank to whoever held the new one. With ranks
  // 1, 1, 2, moving record 3 up takes it from 2 to 1 and sends both records at 1 to 2. With 1, 3,
  // 5, record 2 goes from 3 to 2, where there is nobody to exchange with, and the others keep
  // their ranks.
  struct TCase {
    std::vector<int> Ranks;  // of records 1, 2, 3
    int Record;
    bool Up;
    std::vector<std::string> After;
  };
  const TCase Cases[] = {
      {{1, 2, 3}, 2, true, {"1|2", "2|1", "3|3"}},
      {{1, 2, 3}, 2, false, {"1|1", "2|3", "3|2"}},
      {{1, 2, 3}, 1, true, {"1|1", "2|2", "3|3"}},   // the first stays
      {{1, 2, 3}, 3, false, {"1|1", "2|2", "3|3"}},  // the last stays
      {{1, 1, 2}, 3, true, {"1|2", "2|2", "3|1"}},   // both holders of rank 1 move down
      {{1, 3, 5}, 2, true, {"1|1", "2|2", "3|5"}},   // a gap: nobody held 2
  };
  for (const TCase& C : Cases) {
    Run("delete from Client_Diseases");
    // Records are numbered 1 to 3 in the order of the ranks given, with diseases 10 to 12.
    for (int I = 0; I < 3; ++I) Disease(I + 1, 10 + I, C.Ranks[size_t(I)]);
    Select(C.Record);
    THealthRules Rules(Module());
    if (C.Up)
      Rules.MoveDiseaseUp();
    else
      Rules.MoveDiseaseDown();
    EXPECT_EQ(Ranks(), C.After) << C.Record << (C.Up ? " up" : " down");
    // Closed so that the next case opens the list on its new rows and not on those of this one.
    Module().Query("QueryClientDiseases").Close();
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Health, AMoveDuringAnEditAsksFirst) {
  Disease(1, 10, 1);
  Disease(2, 11, 2);
  TCairnQuery& List = Select(2);
  THealthRules Rules(Module());
  List.Edit();
  // The comment serves as a marker: whether it reaches the table tells if the edit was saved or
  // thrown away.
  List.FieldByName("Comments")->SetAsString("kept");
  Prompt.Expect(pkConfirmation, SaveBeforeReorderText, paNo);
  Rules.MoveDiseaseUp();
  // No drops the edit and the move together: the list is back in browse state, the ranks are
  // unchanged and the comment is still empty.
  EXPECT_EQ(List.State(), cairn::dsBrowse);
  EXPECT_EQ(Ranks(), (std::vector<std::string>{"1|1", "2|2"}));
  EXPECT_EQ(Column("select Comments from Client_Diseases where Record_ID = 2"),
            std::vector<std::string>{""});
  List.Edit();
  List.FieldByName("Comments")->SetAsString("kept");
  // Yes saves the edit first and then moves the row, so both the comment and the new ranks are
  // stored.
  Prompt.Expect(pkConfirmation, SaveBeforeReorderText, paYes);
  Rules.MoveDiseaseUp();
  EXPECT_EQ(Ranks(), (std::vector<std::string>{"1|2", "2|1"}));
  EXPECT_EQ(Column("select Comments from Client_Diseases where Record_ID = 2"),
            std::vector<std::string>{"kept"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Health, DeletingAHalfEnteredRowKeepsItAsAPlaceholderUntilConfirmed) {
  Open("QueryClientDiseases");
  THealthRules Rules(Module());
  Rules.AddDisease();
  // The row has no disease yet when the delete is asked for. After a No it is found in the table
  // with disease 9999 as a placeholder, at rank 1 because the list was empty.
  Prompt.Expect(pkConfirmation, DeleteDiseaseText, paNo);
  Rules.DeleteDisease();
  EXPECT_EQ(Column("select Person_ID, Disease_ID, Sort_Order from Client_Diseases"),
            std::vector<std::string>{"7|9999|1"});
  Prompt.Expect(pkConfirmation, DeleteDiseaseText, paYes);
  Rules.DeleteDisease();
  EXPECT_TRUE(Column("select Record_ID from Client_Diseases").empty());
  // An empty list asks nothing.
  Rules.DeleteDisease();
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Health, ACancelledCuisineDialogRestoresTheCuisine) {
  THealthRules Rules(Module());
  struct TCase {
    bool OK;
    int Chosen;
    int After;
  };
  // The three cases are a cancelled change, an accepted one, and a cancel with the same cuisine
  // chosen. Only the accepted one keeps the 4.
  for (const TCase C : {TCase{false, 4, 2}, TCase{true, 4, 4}, TCase{false, 2, 2}}) {
    // Drops what the previous case left pending, so each one starts from the stored cuisine 2.
    if (Client().State() == cairn::dsEdit) Client().Cancel();
    Rules.EditClientCuisine([&] {
      Client().Edit();
      Client().FieldByName("CUISINE_ID")->SetAsInteger(C.Chosen);
      return C.OK;
    });
    EXPECT_EQ(Client().FieldByName("CUISINE_ID")->AsInteger(), C.After) << C.OK << C.Chosen;
    // Even the accepted choice stays in the edit buffer, and saving it is left to the caller. SQL
    // therefore still finds 2.
    EXPECT_EQ(Column("select CUISINE_ID from Clients"), std::vector<std::string>{"2"})
        << "nothing is saved here";
  }
}

TEST_F(Health, GetCodeFindsTheExactDietSetOnly) {
  // The client's set is 5. Bag 31 covers only part of it and bag 37 has a diet more, so neither
  // may be chosen in place of 35.
  Run("insert into Cold_Bag_Usage (Bag_ID, Diet_Restr) values (31, 1)");
  Run("insert into Cold_Bag_Usage (Bag_ID, Diet_Restr) values (35, 5)");
  Run("insert into Cold_Bag_Usage (Bag_ID, Diet_Restr) values (37, 7)");
  THealthRules Rules(Module());
  EXPECT_TRUE(Rules.GetColdBagCode());
  // The code is placed in the client row, which stays in edit state, and the pending diet set
  // below is then read from that same row.
  EXPECT_EQ(Client().State(), cairn::dsEdit);
  EXPECT_EQ(Client().FieldByName("COLD_BAG_ID")->AsInteger(), 35);
  // No bag has exactly set 3, although bags 31 and 37 share diets with it. The rule warns, returns
  // false and keeps the earlier code.
  Client().FieldByName("DIET_RESTR")->SetAsInteger(3);
  Prompt.Expect(pkWarning, NoBagCodeText);
  EXPECT_FALSE(Rules.GetColdBagCode());
  EXPECT_EQ(Client().FieldByName("COLD_BAG_ID")->AsInteger(), 35) << "left unchanged";
  EXPECT_FALSE(Module().Query("QueryGetBagCodeFromDiet").Active());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

class DietReport : public Health {
 protected:
  void SetUp() override {
    // The base fixture does the signing in and opens the clients table; its one client is then
    // replaced by the six below.
    Health::SetUp();
    Run("delete from Clients");
    // The last number is the diet set. Against set 3, Abel and Eames are equal, Baker (7) has
    // more, Cole (1) has part, Dunn (4) shares nothing and Ford (0) has no diet. Eames is the
    // inactive one.
    const char* Rows[] = {
        "1, 'Abel', 'A', 3", "2, 'Baker', 'A', 7", "3, 'Cole', 'A', 1",
        "4, 'Dunn', 'A', 4", "5, 'Eames', 'I', 3", "6, 'Ford', 'A', 0",
    };
    for (const char* Row : Rows)
      Run(std::string("insert into Clients (PERSON_ID, LAST_NAME, STATUS, DIET_RESTR) values (") +
          Row + ")");
    Printer.Attach(Port);
    QFile Template(QString::fromStdString(DataDirectoryPath(Module()) + "/DietsInUse.rtm"));
    // An empty file is enough, as the report goes ahead when the template exists and the recording
    // printer stands in for the real output.
    ASSERT_TRUE(Template.open(QIODevice::WriteOnly));
  }
  // Keeps each printed row up to its third bar, which is the first three columns. The first two
  // are empty here, so a row starting "||Abel|" becomes "||Abel".
  std::vector<std::string> Names(const TPrintedReport& Printed) {
    std::vector<std::string> Result;
    for (const std::string& Row : Printed.Rows.at("DBPipelineDietsInUse"))
      Result.push_back(Row.substr(0, Row.find('|', Row.find('|', Row.find('|') + 1) + 1)));
    return Result;
  }
  // Declared before Printer, so the port outlives the printer attached to it.
  TReportPort Port;
  TRecordingPrinter Printer;
};

TEST_F(DietReport, MatchAllMeansTheSameSetAndMatchAnyASharedDiet) {
  struct TCase {
    bool MatchAll, ActiveOnly;
    std::vector<std::string> Descriptions;
    std::vector<std::string> Clients;
    const char* Title;
  };
  // Matching all asks for equality with set 3, which leaves out Baker although his 7 contains it.
  // Matching any asks for a common bit: 7 and 3 share two, 1 and 3 share one, 4 and 3 share none.
  // The title gets its prefix only in the second kind.
  const TCase Cases[] = {
      {true, true, {"Low Salt", "Diabetic"}, {"||Abel"}, "Low Salt, Diabetic"},
      {true, false, {"Low Salt", "Diabetic"}, {"||Abel", "||Eames"}, "Low Salt, Diabetic"},
      {false, true, {"Low Salt", "Diabetic"}, {"||Abel", "||Baker", "||Cole"},
       "One or more of: Low Salt, Diabetic"},
      {false, false, {"Low Salt", "Diabetic"}, {"||Abel", "||Baker", "||Cole", "||Eames"},
       "One or more of: Low Salt, Diabetic"},
  };
  for (const TCase& C : Cases) {
    TDietReport Report(Module());
    TDietReportCriteria Criteria;
    Criteria.nDiet = 3;
    Criteria.Descriptions = C.Descriptions;
    Criteria.MatchAll = C.MatchAll;
    Criteria.ActiveOnly = C.ActiveOnly;
    // Tied to MatchAll just to cover both output devices within the same four cases.
    Criteria.Printer = C.MatchAll;
    // Emptied on each pass, so that the single entry looked at below comes from this run.
    Printer.Printed.clear();
    Report.Run(Criteria, Port);
    ASSERT_EQ(Printer.Printed.size(), 1u);
    const TPrintedReport& Printed = Printer.Printed[0];
    EXPECT_EQ(Names(Printed), C.Clients) << C.MatchAll << C.ActiveOnly;
    EXPECT_EQ(Printed.Title, C.Title);
    EXPECT_TRUE(Printed.AllowEmail);
    EXPECT_EQ(Printed.Device, C.MatchAll ? rdPrinter : rdScreen);
    EXPECT_TRUE(Printed.TemplateFile.ends_with("/DietsInUse.rtm"));
    // After a run the query has to be closed and unfiltered, or the next one would start from the
    // old criteria. The title callback must be gone too, because the port lives longer than the
    // report.
    EXPECT_FALSE(Report.QueryDietsInUse().Active());
    EXPECT_FALSE(Report.QueryDietsInUse().Filtered());
    EXPECT_FALSE(Port.OnTitle);
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(DietReport, OneDietOfMatchAnyHasNoPrefixAndAMissingTemplateWarns) {
  TDietReportCriteria One;
  // With a single diet, any and all mean the same, so the title leaves out "One or more of".
  One.Descriptions = {"Low Salt"};
  EXPECT_EQ(DietRestrictionTitle(One), "Low Salt");
  const std::string Path = DataDirectoryPath(Module()) + "/DietsInUse.rtm";
  // Removes the file made by the fixture. The warning has to name the full path, and the run must
  // stop before printing and leave its query closed.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(Path)));
  TDietReport Report(Module());
  One.nDiet = 1;
  Prompt.Expect(pkWarning, std::string(MissingTemplateText) + Path);
  Report.Run(One, Port);
  EXPECT_TRUE(Printer.Printed.empty());
  EXPECT_FALSE(Report.QueryDietsInUse().Active());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
