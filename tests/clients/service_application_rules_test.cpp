/*
 * Checks what adding and deleting service applications, and their documents and conditions, does
 * to the tables, the History log and the open transaction. The tests start with two applications
 * of client 7 and one of client 8, make one current in QueryServiceApps and call
 * TServiceApplicationRules, which works on that current row. Results are read back with separate
 * SQL, so they show what was really stored. Expected confirmations must be queued before the call
 * that asks them.
 */
#include "clients/service_application_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"
#include "tests/clients/row_inserts.h"

namespace bv {
namespace {

using cairn::TCairnQuery;

// Application 2 and client 8's application 3 use the same document 10 and condition 20 as
// application 1. A delete that matched on the document or condition alone would therefore show up
// as missing rows in them.
class ServiceApplications : public testing::TClientRulesTest {
 protected:
  // Hides the inherited Run so that one insert can list several rows. The text is split at "), (",
  // so no value may contain that sequence; other statements pass through whole. The base class is
  // named in the call because a plain Run would call itself.
  void Run(const std::string& SQL) {
    for (const std::string& Row : testing::OneInsertPerRow(SQL)) TClientRulesTest::Run(Row);
  }
  void SetUp() override {
    SignIn("A");
    Run("insert into Clients (PERSON_ID, CLIENT_ID) values (7, '12.0')");
    Run("insert into ServiceApps (App_ID, Person_ID, Service_ID, App_Date, App_Status) values "
        "(1, 7, 3, '2026-01-05', 'P'), (2, 7, 4, '2026-02-05', 'A'), (3, 8, 3, '2026-03-05', "
        "'A')");
    Run("insert into DocUses (App_ID, Person_ID, Doc_ID) values (1, 7, 10), (1, 7, 11), (2, 7, "
        "10), (3, 8, 10)");
    Run("insert into ConditionUses (App_ID, Person_ID, Condition_ID) values (1, 7, 20), (2, 7, "
        "20), (3, 8, 20)");
    // The name of document 11 is longer than 35 characters on purpose, for the test of the
    // shortened History text.
    Run("insert into Docs (Doc_ID, Doc_Name, Doc_Description, Requirement_Level) values (10, "
        "'Proof of income', 'Tax form', 'R'), (11, 'A very long document name that goes on and "
        "on', 'Long', 'O')");
    Run("insert into Conditions (Condition_ID, Condition, Requirement_Level) values (20, "
        "'Homebound', 'R')");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    // The History rows take the client's ID "12.0" from this current row, so it must be in place
    // before any rule runs.
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  TCairnQuery& Apps() { return Module().Query("QueryServiceApps"); }
  // Reopens the query before locating, so rows changed by an earlier step are read afresh. A
  // failed assertion leaves only this helper, not the calling test.
  void Select(int AppID) {
    Open("QueryServiceApps");
    ASSERT_TRUE(Apps().Locate("App_ID", cairn::Variant(AppID), {}));
  }
  // App:docs:conditions for every application.
  std::vector<std::string> Applications() {
    std::vector<std::string> Rows;
    // Application 1 starts as "1:2:1": two documents and one condition. A deleted application has
    // no entry at all, so its leftover rows would not show here.
    for (const std::string& App : Column("select App_ID from ServiceApps order by App_ID"))
      Rows.push_back(App + ":" +
                     Column("select count(*) from DocUses where App_ID = " + App).at(0) + ":" +
                     Column("select count(*) from ConditionUses where App_ID = " + App).at(0));
    return Rows;
  }
  // Event_Date is selected last and is empty in the expected rows, which is why they end with a
  // bar.
  std::vector<std::string> History() {
    return Column("select Person_ID, Client_ID, User, Event, Event_Date from History");
  }
  // Built on first use, after SetUp has filled the tables, and then kept, so repeated calls within
  // one test go to the same object.
  TServiceApplicationRules& Rules() {
    if (!FRules) FRules = std::make_unique<TServiceApplicationRules>(Module());
    return *FRules;
  }
  std::unique_ptr<TServiceApplicationRules> FRules;
};

TEST_F(ServiceApplications, AddingAsksOnceAboutTheEditedApplication) {
  // No discards the pending edit and Yes saves it, but both go on to add an application, which
  // makes two new rows in the end.
  for (TPromptAnswer Answer : {paNo, paYes}) {
    Select(1);
    Apps().Edit();
    // Each pass writes its own letter. 'C' is dropped by No and leaves 'P', so the 'D' found after
    // the second pass can only come from Yes.
    Apps().FieldByName("App_Status")->SetAsString(Answer == paYes ? "D" : "C");
    Prompt.Expect(pkConfirmation, SaveApplicationFirstText, Answer);
    Rules().AddApplication();
    EXPECT_EQ(Column("select App_Status from ServiceApps where App_ID = 1").at(0),
              Answer == paYes ? "D" : "P");
    // Whichever answer was given, the query must not stay in edit state.
    EXPECT_EQ(Apps().State(), cairn::dsBrowse);
  }
  // Two new applications of the client, dated today, with no service yet.
  EXPECT_EQ(Column("select Person_ID, Service_ID, App_Date = cast('2026-12-14' as date) from "
                   "ServiceApps where App_ID > 3"),
            (std::vector<std::string>{"7||True", "7||True"}));
}

TEST_F(ServiceApplications, DeletingTakesItsDocumentsAndConditionsAndRecordsIt) {
  Select(1);
  // Cancel has to leave all rows as they were, so the same application can be deleted with OK
  // further down.
  Prompt.Expect(pkConfirmation, DeleteApplicationText, paCancel);
  EXPECT_FALSE(Rules().DeleteApplication());
  EXPECT_EQ(Applications(), (std::vector<std::string>{"1:2:1", "2:1:1", "3:1:1"}));

  Prompt.Expect(pkConfirmation, DeleteApplicationText, paOK);
  EXPECT_TRUE(Rules().DeleteApplication());
  EXPECT_EQ(Applications(), (std::vector<std::string>{"2:1:1", "3:1:1"}));
  EXPECT_EQ(History(), std::vector<std::string>{"7|12.0|Ada Admin|Service Application deleted.|"});
  // A transaction left open would also take in the work that follows, so the end of it is checked
  // as well as the rows.
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

TEST_F(ServiceApplications, AFailedDeleteKeepsTheApplicationWhole) {
  // The History row is the last step: without its table everything before it goes back.
  Run("DROP TABLE History");
  Select(1);
  Prompt.Expect(pkConfirmation, DeleteApplicationText, paOK);
  EXPECT_FALSE(Rules().DeleteApplication());
  // The first prompt is the confirmation, the second the reported error. The error is not queued
  // beforehand; it is read from the list of asked prompts.
  ASSERT_EQ(Prompt.Asked().size(), 2u);
  // Finding the text at position 0 makes this a test for a prefix, so the rest of the engine's
  // message may vary.
  EXPECT_EQ(Prompt.Asked()[1].rfind("error: ", 0), 0u) << Prompt.Asked()[1];
  Prompt.Clear();
  // The same counts as before the call: documents, conditions and the application itself have all
  // come back.
  EXPECT_EQ(Applications(), (std::vector<std::string>{"1:2:1", "2:1:1", "3:1:1"}));
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

// Fails at the documents instead of at the History row. Applications() counts DocUses, which no
// longer exists, so the remaining tables are queried one by one.
TEST_F(ServiceApplications, DocumentsThatFailToDeleteKeepTheApplicationAndWriteNoHistory) {
  Run("DROP TABLE DocUses");
  Select(1);
  Prompt.Expect(pkConfirmation, DeleteApplicationText, paOK);
  EXPECT_FALSE(Rules().DeleteApplication());
  ASSERT_EQ(Prompt.Asked().size(), 2u);
  EXPECT_EQ(Prompt.Asked()[1].rfind("error: ", 0), 0u) << Prompt.Asked()[1];
  Prompt.Clear();
  EXPECT_EQ(Column("select App_ID from ServiceApps order by App_ID"),
            (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Column("select count(*) from ConditionUses where App_ID = 1"),
            std::vector<std::string>{"1"});
  EXPECT_TRUE(History().empty());
}

TEST_F(ServiceApplications, PickedDocumentsAndConditionsAreAddedWithSortOrder99) {
  struct TCase {
    bool Document;
    int Picked;  // 0: the pick is cancelled
    // The whole content of the table after the case, not just the new row. The cases build on each
    // other and must stay in this order.
    std::vector<std::string> Rows;
  };
  // In "10|R|7|3|99" the document and its level R come from the picked row, 7 is the client, 3 the
  // application's service and 99 the sort order.
  const TCase Cases[] = {
      {true, 0, {"10|R|7|4|", "11||7|3|"}},
      {true, 10, {"10|R|7|4|", "11||7|3|", "10|R|7|3|99"}},
      {true, 10, {"10|R|7|4|", "11||7|3|", "10|R|7|3|99", "10|R|7|3|99"}},  // twice: two rows
      {false, 20, {"20|R|7|3|99"}},
      {false, 0, {"20|R|7|3|99"}},
  };
  // The existing row gets service 4 while the application has 3, so a new row showing 3 must have
  // taken it from the application and not from its neighbour.
  Run("update DocUses set Requirement_Level = 'R', Service_ID = 4 where Doc_ID = 10 and App_ID "
      "= 1");
  Run("update DocUses set Service_ID = 3 where Doc_ID = 11");
  // Starts the conditions from an empty list, so the single expected row is the one added by the
  // rule.
  Run("delete from ConditionUses where App_ID = 1");
  for (const TCase& C : Cases) {
    Select(1);
    std::string Caption;
    // Plays the lookup window: it moves List to the wanted row and returns true, and the rule then
    // reads that row. False stands for a cancelled window.
    auto Pick = [&](cairn::TDataSet& List, const TLookupRequest& Request) {
      Caption = Request.Caption;
      return C.Picked != 0 &&
             List.Locate(C.Document ? "Doc_ID" : "Condition_ID", cairn::Variant(C.Picked), {});
    };
    const bool Added = C.Document ? Rules().AddDocument(Pick) : Rules().AddCondition(Pick);
    EXPECT_EQ(Added, C.Picked != 0);
    EXPECT_EQ(Caption, C.Document ? "Look Up a Document" : "Look Up a Condition");
    EXPECT_EQ(Column(C.Document ? "select Doc_ID, Requirement_Level, Person_ID, Service_ID, "
                                  "Sort_Order from DocUses where App_ID = 1"
                                : "select Condition_ID, Requirement_Level, Person_ID, "
                                  "Service_ID, Sort_Order from ConditionUses where App_ID = 1"),
              C.Rows);
    // The lists follow the same application again.
    EXPECT_EQ(Apps().FieldByName("App_ID")->AsInteger(), 1);
    // The lookup query has to be closed again after a cancelled pick as well as after a successful
    // one.
    EXPECT_FALSE(Module().Query("QueryDocumentConditionLookUp").Active());
  }
}

// The name for the log is looked up in Docs or Conditions. When it is not found the row is still
// deleted, but nothing is written to History.
TEST_F(ServiceApplications, DeletedDocumentsAndConditionsAreRecordedByNameWhenFound) {
  struct TCase {
    bool Document;
    int Reference;      // the row deleted
    std::string Event;  // "" when no row is written
  };
  const TCase Cases[] = {
      {true, 11, "A very long document name that goes doc deleted."},  // 35 characters kept
      {true, 12, ""},                                                  // no such document
      {false, 20, "Homebound cond. deleted."},
  };
  // Points one row at document 12, which Docs does not contain, to set up the case without a name.
  Run("update DocUses set Doc_ID = 12 where Doc_ID = 10 and App_ID = 1");
  for (const TCase& C : Cases) {
    // Cleared for each case, so the comparison below sees only what this deletion wrote.
    Run("delete from History");
    Select(1);
    TCairnQuery& Uses = Module().Query(C.Document ? "QueryDocs" : "QueryConditions");
    Uses.Close();
    // The parameter is set while the query is closed, so that opening it lists the rows of
    // application 1. The row located next is the one the rule deletes.
    Uses.ParamByName("App_ID").SetAsInteger(1);
    Module().OpenQuery(Uses);
    ASSERT_TRUE(
        Uses.Locate(C.Document ? "Doc_ID" : "Condition_ID", cairn::Variant(C.Reference), {}));
    Prompt.Expect(pkConfirmation, C.Document ? DeleteDocumentText : DeleteConditionText, paYes);
    EXPECT_TRUE(C.Document ? Rules().DeleteDocument() : Rules().DeleteCondition());
    EXPECT_EQ(Column(std::string("select count(*) from ") +
                     (C.Document ? "DocUses where Doc_ID = "
                                 : "ConditionUses where "
                                   "Condition_ID = ") +
                     std::to_string(C.Reference) + " and App_ID = 1")
                  .at(0),
              "0");
    const std::vector<std::string> Written =
        C.Event.empty() ? std::vector<std::string>{}
                        : std::vector<std::string>{"7|12.0|Ada Admin|" + C.Event + "|"};
    EXPECT_EQ(History(), Written);
  }
  // The other applications' rows are untouched.
  EXPECT_EQ(Applications(), (std::vector<std::string>{"1:0:0", "2:1:1", "3:1:1"}));
}

// The name is cut to 35 characters first and trimmed afterwards. With 34 letters and two blanks
// before "more", the cut keeps 34 letters and one blank, and the trim then removes that blank.
TEST(ServiceApplicationTexts, TheDeletedNameKeeps35CharactersWithoutTrailingBlanks) {
  struct TCase {
    std::string Name;
    bool Document;
    std::string Event;
  };
  const TCase Cases[] = {
      {"Lease", true, "Lease doc deleted."},
      {"Lease   ", false, "Lease cond. deleted."},
      {std::string(34, 'x') + "  more", true, std::string(34, 'x') + " doc deleted."},
      {std::string(40, 'y'), true, std::string(35, 'y') + " doc deleted."},
  };
  for (const TCase& C : Cases) EXPECT_EQ(RequirementDeletedEvent(C.Name, C.Document), C.Event);
}

}  // namespace
}  // namespace bv
