// The per-service requirement lists: the service of a list entry, numbering and moving entries,
// the level taken from the item, deleting and the questions before a move or a close.
#include "refdata/requirement_list_rules.h"

#include <gtest/gtest.h>

#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "tests/refdata/refdata_test.h"

namespace bv {
namespace {

// Drives TRequirementListRules over the ServiceDocs table, with two services and two documents
// seeded for each case. A case inserts entries directly through Entry, then calls ShowService so
// that the rules read them, places the cursor with At, runs an operation and reads the stored rows
// back by SQL. Answers to questions are queued on Prompt before the call that asks them.
class RequirementLists : public testing::TRefdataTest {
 protected:
  void SetUp() override {
    TRefdataTest::SetUp();
    Module().cUserFullName = "Ada Admin";
    Run("insert into Services (SERVICE_ID, SERVICE_DESC) values (1, 'Home Meals')");
    Run("insert into Services (SERVICE_ID, SERVICE_DESC) values (2, 'Counseling')");
    Run("insert into Docs (Doc_Name, Requirement_Level) values ('Proof of age', 'R')");
    Run("insert into Docs (Doc_Name, Requirement_Level) values ('Utility bill', 'O')");
    Rules = std::make_unique<TRequirementListRules>(Module(), ServiceDocsList());
    // The pick list is opened after the documents are inserted, so it holds both.
    Rules->OpenPickList();
  }
  void TearDown() override {
    // The rules were built on the module, so they go before the base class tears down what they
    // refer to.
    Rules.reset();
    TRefdataTest::TearDown();
  }
  void Entry(int Service, int Doc, int Sort) {
    Run("insert into ServiceDocs (Service_ID, Doc_ID, Requirement_Level, Sort_Order) values (" +
        std::to_string(Service) + ", " + std::to_string(Doc) + ", 'R', " + std::to_string(Sort) +
        ")");
  }
  // "record:sort" of the service's entries by record number.
  std::vector<std::string> Sorts(int Service) {
    return Rows("select Record_ID, Sort_Order from ServiceDocs where Service_ID = " +
                std::to_string(Service) + " order by Record_ID");
  }
  void At(int Record) { ASSERT_TRUE(Rules->GotoRecord(Record)); }
  std::unique_ptr<TRequirementListRules> Rules;
};

TEST(RequirementListEntries, TheServiceIsReadFromTheFirstTwoCharacters) {
  EXPECT_EQ(ServiceListEntry(12, "Meals"), "12 - Meals");
  // Just two characters are read: "100 - Frozen" gives 10, and "5 - Home Meals" reads "5 " and
  // gives 5.
  const std::pair<const char*, int> Cases[] = {
      {"5 - Home Meals", 5}, {"12 - Counseling", 12}, {"100 - Frozen", 10}, {"31 - Last", 31}};
  for (const auto& [Entry, Service] : Cases) EXPECT_EQ(ServiceOfListEntry(Entry), Service);
  EXPECT_THROW(ServiceOfListEntry("A - Meals"), cairn::EConvertError);
  EXPECT_EQ(std::string(ServiceConditionsList().Table), "ServiceConditions");
  EXPECT_FALSE(ServiceConditionsList().Reorders);
}

TEST_F(RequirementLists, AddingNumbersAfterTheLastAndStampsTheEntry) {
  EXPECT_EQ(Rules->ServiceEntries(),
            (std::vector<std::string>{"1 - Home Meals", "2 - Counseling"}));
  Rules->ShowService(2);
  Rules->Add();
  EXPECT_EQ(Rules->QueryUses().FieldByName("Sort_Order")->AsInteger(), 1);
  // Choosing the item also saves the entry: the row is read back by SQL without a Post, with the
  // level O of document 2.
  Rules->ChooseItem(2);
  EXPECT_EQ(Value("select Service_ID, Doc_ID, Requirement_Level, Sort_Order, Created_By, "
                  "Create_Date from ServiceDocs"),
            "2|2|O|1|Ada Admin|12/14/2026");
  Entry(1, 1, 1);
  Entry(1, 1, 2);
  // The gap matters: the next number is the highest plus one, 5 + 1 = 6, and not the count of
  // entries plus one, which would be 4.
  Entry(1, 1, 5);
  Rules->ShowService(1);
  Rules->Add();
  EXPECT_EQ(Rules->QueryUses().FieldByName("Sort_Order")->AsInteger(), 6);
  Rules->Post();
  EXPECT_EQ(Value("select count(*) from ServiceDocs where Service_ID = 1 and Sort_Order = 6"), "1");
  EXPECT_NE(Value("select Last_Updated from ServiceDocs where Sort_Order = 6"), "");
}

TEST_F(RequirementLists, MovingExchangesPositionsWithTheNeighbours) {
  Entry(1, 1, 1);  // record 1
  Entry(1, 1, 2);  // record 2
  Entry(1, 2, 2);  // record 3, sharing position 2
  Entry(1, 2, 3);  // record 4
  Rules->ShowService(1);
  At(4);
  Rules->MoveUp();
  // The row at 3 goes to 2, both rows that were at 2 go to 3.
  EXPECT_EQ(Sorts(1), (std::vector<std::string>{"1|1", "2|3", "3|3", "4|2"}));
  // The cursor stays on the moved entry, so a further move would act on the same record.
  EXPECT_EQ(Rules->QueryUses().FieldByName("Record_ID")->AsInteger(), 4);
  At(1);
  Rules->MoveUp();
  EXPECT_EQ(Sorts(1), (std::vector<std::string>{"1|1", "2|3", "3|3", "4|2"}));
  At(2);
  Rules->MoveDown();  // the last position: nothing
  EXPECT_EQ(Sorts(1), (std::vector<std::string>{"1|1", "2|3", "3|3", "4|2"}));
  // Record 1 stands at 1 and its next neighbour, record 4, at 2; they exchange, while the two rows
  // at 3 are left alone.
  At(1);
  Rules->MoveDown();
  EXPECT_EQ(Sorts(1), (std::vector<std::string>{"1|2", "2|3", "3|3", "4|1"}));

  // A pending edit is asked about first; No drops it and nothing moves.
  At(1);
  Rules->QueryUses().Edit();
  Rules->QueryUses().FieldByName("Requirement_Level")->SetAsString("W");
  Prompt.Expect(pkConfirmation, SaveBeforeReorderingText, paNo);
  Rules->MoveDown();
  EXPECT_EQ(Sorts(1), (std::vector<std::string>{"1|2", "2|3", "3|3", "4|1"}));
  EXPECT_EQ(Value("select Requirement_Level from ServiceDocs where Record_ID = 1"), "R");
  At(1);
  Rules->QueryUses().Edit();
  Rules->QueryUses().FieldByName("Requirement_Level")->SetAsString("W");
  Prompt.Expect(pkConfirmation, SaveBeforeReorderingText, paYes);
  Rules->MoveDown();
  // Yes saves the level first and then moves: record 1 goes from 2 to 3, and both records that
  // shared 3 go to 2.
  EXPECT_EQ(Sorts(1), (std::vector<std::string>{"1|3", "2|2", "3|2", "4|1"}));
  EXPECT_EQ(Value("select Requirement_Level from ServiceDocs where Record_ID = 1"), "W");
}

TEST_F(RequirementLists, TheLevelFollowsTheItemAndDeletingAsksFirst) {
  Entry(1, 1, 1);
  Rules->ShowService(1);
  Rules->ChooseItem(2);
  EXPECT_EQ(Value("select Doc_ID, Requirement_Level from ServiceDocs"), "2|O");
  // A level typed over the item's own is put back when the item's editor is left.
  Rules->SetLevel("W");
  // SetLevel saves at once, as ChooseItem does; RestoreItemLevel below is followed by a Post
  // before the row is read.
  EXPECT_EQ(Value("select Requirement_Level from ServiceDocs"), "W");
  Rules->RestoreItemLevel();
  Rules->Post();
  EXPECT_EQ(Value("select Requirement_Level from ServiceDocs"), "O");

  Prompt.Expect(pkWarning, DeleteSelectedItemText, paNo);
  EXPECT_FALSE(Rules->Delete());
  Prompt.Expect(pkWarning, DeleteSelectedItemText, paYes);
  EXPECT_TRUE(Rules->Delete());
  EXPECT_EQ(Value("select count(*) from ServiceDocs"), "0");
  // With the list empty the question still comes, and even Yes answers false because there is no
  // entry to delete.
  Prompt.Expect(pkWarning, DeleteSelectedItemText, paYes);
  EXPECT_FALSE(Rules->Delete());

  // Closing with a pending entry asks; No leaves it unsaved.
  Rules->Add();
  Prompt.Expect(pkConfirmation, SaveTheChangesText, paNo);
  Rules->Close();
  EXPECT_EQ(Value("select count(*) from ServiceDocs"), "0");
  // The same rules object takes a new entry after Close, without another ShowService.
  Rules->Add();
  Prompt.Expect(pkConfirmation, SaveTheChangesText, paYes);
  Rules->Close();
  EXPECT_EQ(Value("select count(*) from ServiceDocs"), "1");
}

}  // namespace
}  // namespace bv
