/*
 * Exercises the renumbering of diets and the rewriting of the bit masks that refer to them. Diet n
 * owns bit n - 1 of a mask, so a diet's place in the list decides what stored numbers mean.
 * LoadItems gives the list as text items and keeps the original codes; after StartTransaction,
 * DeleteDiet removes a diet and prints the clients affected, and Apply takes the items in their
 * new order, renumbers, rewrites the masks and commits. When Apply throws, the transaction stays
 * open and the caller has to roll back.
 */
#include "refdata/diet_restructure.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "app/notice_progress.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "engine/access/database.h"
#include "engine/support/engine_exception.h"
#include "tests/refdata/refdata_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using testing::TRefdataTest;

TEST(DietListItems, ThePartsReadBackAndRowIdentifiersWhole) {
  EXPECT_EQ(DietListItem("Diabetic", "DIAB", 3, 17), "Diabetic\tDIAB\t3 [17]");
  // Each piece is trimmed and read on its own: a bad number becomes -1 without spoiling the other,
  // so "z [4]" still yields row 4, and an item without tabs leaves the code empty and both numbers
  // at -1.
  struct TCase {
    const char* Item;
    const char* Name;
    const char* Code;
    int32_t OldID;
    int64_t RecordID;
  } Cases[] = {
      {"Diabetic\tDIAB\t3 [17]", "Diabetic", "DIAB", 3, 17},
      {" Low Salt \t LS \t 12 [123456]", "Low Salt", "LS", 12, 123456},  // more than 4 digits
      {"Pureed\tPUR\t2 [x]", "Pureed", "PUR", 2, -1},
      {"Pureed\tPUR\t2", "Pureed", "PUR", 2, -1},
      {"Pureed\tPUR\tz [4]", "Pureed", "PUR", -1, 4},
      {"Pureed", "Pureed", "", -1, -1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Item);
    const TDietListItem Parts = ReadDietListItem(C.Item);
    EXPECT_EQ(Parts.Name, C.Name);
    EXPECT_EQ(Parts.Code, C.Code);
    EXPECT_EQ(Parts.OldID, C.OldID);
    EXPECT_EQ(Parts.RecordID, C.RecordID);
  }
}

class DietRestructure : public TRefdataTest {
 protected:
  // The inserts need what the base sets up, so it runs first. IDs 1 to 4 give DIAB, LS, PUR and
  // REN the mask values 1, 2, 4 and 8.
  void SetUp() override {
    TRefdataTest::SetUp();
    const char* Diets[][2] = {
        {"Diabetic", "DIAB"}, {"Low Salt", "LS"}, {"Pureed", "PUR"}, {"Renal", "REN"}};
    int Id = 1;
    for (const auto& [Desc, Code] : Diets)
      Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (" + std::to_string(Id++) +
          ", '" + Desc + "', '" + Code + "')");
  }
  void TearDown() override {
    // A test that stops early, by a failed ASSERT or an exception, can leave the transaction open;
    // it is ended before the base tears down.
    if (Module().CairnDatabase1.InTransaction()) Module().CairnDatabase1.Rollback();
    TRefdataTest::TearDown();
  }
  // DIET_DESC starts as 'old', so a test can tell a row whose description was rebuilt from one
  // left alone.
  void Client(int Person, const char* Last, int Mask) {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, DIET_RESTR, DIET_DESC) "
        "values (" +
        std::to_string(Person) + ", '" + std::to_string(Person) + ".0', '" + Last + "', 'Ann', " +
        std::to_string(Mask) + ", 'old')");
  }
  // The items in a new order, by old position (0-based).
  std::vector<std::string> Order(const std::vector<std::string>& Items,
                                 std::vector<int> Positions) {
    std::vector<std::string> Result;
    // Positions names the old place for each new one: {2, 0, 1, 3} over DIAB, LS, PUR, REN gives
    // PUR, DIAB, LS, REN.
    for (int P : Positions) Result.push_back(Items[static_cast<size_t>(P)]);
    return Result;
  }
  std::vector<std::string> Diets() {
    return Rows("select DIET_ID, DIET_CODE from Diets order by DIET_ID");
  }
};

TEST_F(DietRestructure, MovingTheThirdDietToTheTopKeepsEveryStoredMaskMeaningTheSameDiets) {
  Client(1, "Abel", 4);   // Pureed
  Client(2, "Baker", 5);  // Diabetic + Pureed
  Client(3, "Cole", 0);
  Run("insert into Special_Meals (Special_Restr, Special_Restr2, Special_Restr4) values (4, 1, 2)");
  Run("insert into Cold_Bag_Usage (Bag_ID, Diet_Restr) values (1, 6)");
  Run("insert into Special_Diets (Deliv_ID, Special_Diet_Restr, Special_Diet_Descr, "
      "Special5_Diet_Restr) values (1, 4, 'PUR', 1)");
  Run("insert into Diet_Translations (Diet_Restr, Diet_Translated) values (4, 'PUR')");
  // One delivery of last month and one of two years ago (rewritten after the commit).
  Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Diet_Restr, Diet_Descr) values "
      "(1, '2026-11-20', 1, 4, 'x')");
  Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Diet_Restr, Diet_Descr) values "
      "(2, '2024-11-20', 2, 5, 'x')");

  TDietRestructure Rules(Module());
  const std::vector<std::string> Items = Rules.LoadItems();
  ASSERT_EQ(Items.size(), 4u);
  EXPECT_EQ(Rules.aOriginalDietCodes, (std::vector<std::string>{"DIAB", "LS", "PUR", "REN"}));
  Rules.StartTransaction();
  bool Changed = false;
  Rules.DietListChanged = [&Changed] { Changed = true; };
  // Diets 1, 2, 3 move to places 2, 3, 1, so mask value 4 becomes 1, 1 becomes 2, 2 becomes 4 and
  // 8 stays. Baker's 5 = 1 + 4 turns into 2 + 1 = 3, and the cold bag's 6 = 2 + 4 into 4 + 1 = 5.
  Rules.Apply(Order(Items, {2, 0, 1, 3}));

  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_TRUE(Changed);
  EXPECT_EQ(Diets(), (std::vector<std::string>{"1|PUR", "2|DIAB", "3|LS", "4|REN"}));
  // Descriptions are rebuilt in the new list order, hence PUR / DIAB. Cole's mask of 0 names no
  // diet, and that row keeps its 'old' text.
  EXPECT_EQ(Rows("select PERSON_ID, DIET_RESTR, DIET_DESC from Clients order by PERSON_ID"),
            (std::vector<std::string>{"1|1|PUR", "2|3|PUR / DIAB", "3|0|old"}));
  EXPECT_EQ(Value("select Special_Restr, Special_Restr2, Special_Restr4 from Special_Meals"),
            "1|2|4");
  EXPECT_EQ(Value("select Diet_Restr from Cold_Bag_Usage"), "5");
  EXPECT_EQ(Value("select Special_Diet_Restr, Special_Diet_Descr, Special5_Diet_Restr from "
                  "Special_Diets"),
            "1|PUR|2");
  EXPECT_EQ(Value("select Diet_Restr from Diet_Translations"), "4") << "rebuilt by the editor";
  EXPECT_EQ(Rows("select Deliv_ID, Diet_Restr, Diet_Descr from Deliveries order by Deliv_ID"),
            (std::vector<std::string>{"1|1|PUR", "2|3|PUR / DIAB"}));
  // The copies made before the renumbering, named by their millisecond stamps.
  ASSERT_EQ(Rules.Copies.size(), 2u);
  // Computed after the copies were made, so the names match only while cairn::Now() still gives
  // the millisecond that stamped them.
  const std::string Stamp = std::to_string(
      static_cast<int64_t>(cairn::TimeStampToMSecs(cairn::DateTimeToTimeStamp(cairn::Now()))));
  EXPECT_EQ(std::filesystem::path(Rules.Copies[0]).filename(), "DietsBeforeMods" + Stamp + ".dat");
  EXPECT_EQ(std::filesystem::path(Rules.Copies[1]).filename(),
            "ClientsBeforeDietMods" + Stamp + ".dat");
  for (const std::string& Copy : Rules.Copies) EXPECT_TRUE(std::filesystem::exists(Copy)) << Copy;
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(DietRestructure, DeletingADietDropsItsBitPrintsItsClientsAndRollsBackWhole) {
  Client(1, "Abel", 14);  // LS, PUR, REN
  Client(2, "Baker", 1);  // DIAB
  TRecordingPrinter Printer;
  TDietRestructure Rules(Module());
  Printer.Attach(Rules.Report());
  InstallReportTemplates(DataDirectory);
  std::vector<std::string> Items = Rules.LoadItems();
  Rules.StartTransaction();
  ASSERT_TRUE(Rules.DeleteDiet(Items[1]));
  EXPECT_EQ(Rules.nDietCodeFilter, 2);
  ASSERT_EQ(Printer.Printed.size(), 1u);
  EXPECT_EQ(Printer.Printed[0].Title, "Clients affected by the deletion of Low Salt");
  EXPECT_EQ(Printer.Printed[0].Parameters.at("Diet"), "Low Salt");
  EXPECT_TRUE(Printer.Printed[0].AllowEmail);
  EXPECT_EQ(Printer.Printed[0].Device, rdScreen);
  // The mask is still 14 = 2 + 4 + 8: DeleteDiet removes the diet and reports, and the client
  // masks are left for Apply. Baker lacks the value 2 and is not listed.
  EXPECT_EQ(Printer.Printed[0].Rows.at(AffectedClientsPipeline),
            std::vector<std::string>{"Abel, Ann|1.0|1|14|LS / PUR / REN"});
  EXPECT_EQ(Diets(), (std::vector<std::string>{"1|DIAB", "3|PUR", "4|REN"}));
  // Nobody has Renal alone: deleting Diabetic prints one, an unreadable item nothing.
  EXPECT_FALSE(Rules.DeleteDiet("Renal\tREN\t4 [?]"));
  EXPECT_EQ(Diets().size(), 3u);
  Rules.Rollback();
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_EQ(Diets().size(), 4u) << "the deletion is rolled back";

  // Deleted for good: diets 3 and 4 become 2 and 3, so 14 becomes 6.
  Printer.Printed.clear();
  Items = Rules.LoadItems();
  Rules.StartTransaction();
  ASSERT_TRUE(Rules.DeleteDiet(Items[3]));
  EXPECT_TRUE(Printer.Printed.size() == 1u) << "Abel has Renal";
  // DeleteDiet does not touch the caller's list; the item has to be erased here so that Apply gets
  // just the surviving diets.
  Items.erase(Items.begin() + 3);
  ASSERT_TRUE(Rules.DeleteDiet(Items[0]));
  Items.erase(Items.begin());
  // LS goes from place 2 to 1 and PUR from 3 to 2, while the deleted values 1 and 8 have no new
  // place: 14 becomes 1 + 2 = 3. Baker's only diet is gone, so that mask drops to 0 and, unlike a
  // row that began at 0, its description is emptied.
  Rules.Apply(Items);
  EXPECT_EQ(Diets(), (std::vector<std::string>{"1|LS", "2|PUR"}));
  EXPECT_EQ(Rows("select PERSON_ID, DIET_RESTR, DIET_DESC from Clients order by PERSON_ID"),
            (std::vector<std::string>{"1|3|LS / PUR", "2|0|"}));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(DietRestructure, TheAffectedClientsReportPrintsFromItsShippedTemplate) {
  Client(1, "Abel", 6);
  Client(2, "Baker", 2);
  Client(3, "Cole", 4);
  InstallReportTemplates(DataDirectory);
  TDietRestructure Rules(Module());
  QTemporaryDir Out;
  const std::string Pdf = Out.path().toStdString() + "/affected.pdf";
  // Renders the port to a PDF in place of printing it, so the text that the template produces can
  // be compared. Abel's 6 and Baker's 2 contain Low Salt's value 2; Cole's 4 does not.
  Rules.Report().SetPrinter([&](TReportPort& Port) {
    EXPECT_EQ(Port.Device, rdScreen);
    testing::RenderReportToPdf(Port, &Module().ReportPipelines(), Pdf);
  });
  const std::vector<std::string> Items = Rules.LoadItems();
  Rules.StartTransaction();
  ASSERT_TRUE(Rules.DeleteDiet(Items[1]));
  testing::ExpectMatchesReference(testing::PdfText(Pdf), "refdata", "diet_deletion_affected.txt");
  Rules.Rollback();
}

TEST_F(DietRestructure, OtherModulesTablesAreTouchedOnlyWhereTheyExist) {
  Run("create table Menus (Diet INTEGER, Diet_Description VARCHAR(50))");
  Run("create table Menu_Component_Usage (Diet INTEGER, Diet_Descr VARCHAR(50), Special_Diet "
      "INTEGER, Special_Diet_Descr VARCHAR(50))");
  Run("insert into Menus (Diet, Diet_Description) values (2, 'x')");  // the diet's number
  Run("insert into Menus (Diet, Diet_Description) values (12, 'x')");
  Run("insert into Menu_Component_Usage (Diet, Special_Diet) values (2, 1)");
  Run("insert into Menu_Component_Usage (Diet, Special_Diet) values (4, 8)");
  TDietRestructure Rules(Module());
  std::vector<std::string> Items = Rules.LoadItems();
  Rules.StartTransaction();
  ASSERT_TRUE(Rules.DeleteDiet(Items[1]));
  EXPECT_EQ(Value("select count(*) from Menus"), "1");
  EXPECT_EQ(Value("select count(*) from Menu_Component_Usage"), "1");
  Items.erase(Items.begin() + 1);
  // Diets 3 and 4 become 2 and 3: 12 = 4 + 8 turns into 2 + 4 = 6, and in the other table 4
  // becomes 2 and 8 becomes 4.
  Rules.Apply(Items);
  // The rest rewritten as masks: PUR and REN move down one place.
  EXPECT_EQ(Value("select Diet, Diet_Description from Menus"), "6|PUR / REN");
  EXPECT_EQ(Value("select Diet, Diet_Descr, Special_Diet, Special_Diet_Descr from "
                  "Menu_Component_Usage"),
            "2|PUR|4|REN");
  // Selections is not in this directory: nothing was asked of it.
  for (const TMaskRewriteCount& Count : Rules.Rewritten) EXPECT_NE(Count.Table, "Selections");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(DietRestructure, SharedCodesAndBitsBeyondTheListFollowTheRules) {
  Run("update Diets set DIET_CODE = 'DIAB' where DIET_ID = 3");
  TDietRestructure Rules(Module());
  const std::vector<std::string> Items = Rules.LoadItems();
  // Set by hand, so the mapping can be checked without Apply. After the update above the original
  // codes are DIAB, LS, DIAB, REN; positions count from 0 and are matched by code, and position 4,
  // past the end, gives -1.
  Rules.aRevisedDietCodes = {"LS", "DIAB", "REN"};
  // Both Diabetic positions go to the first position that carries the code.
  EXPECT_EQ(Rules.GetNewIDBasedOnSortOrder(0), 1);
  EXPECT_EQ(Rules.GetNewIDBasedOnSortOrder(2), 1);
  EXPECT_EQ(Rules.GetNewIDBasedOnSortOrder(4), -1);
  // Both bits land on position 1 and are merged, not added: the result is 2, where a sum would
  // give 4.
  EXPECT_EQ(Rules.RewriteMask(1 | 4), 2);
  EXPECT_EQ(Rules.RewriteMask(16 | 8 | (1 << 30)), 4) << "bits past the old list are dropped";
  // 6 has the bits of positions 1 and 2, read here against the new list and below against the
  // original one; zero and negative masks name nothing.
  EXPECT_EQ(Rules.ConvertDietCodeUsingArray(6, "Revised"), "DIAB / REN");
  EXPECT_EQ(Rules.ConvertDietCodeUsingArray(6, "Original"), "LS / DIAB");
  EXPECT_EQ(Rules.ConvertDietCodeUsingArray(0, "Original"), "");
  EXPECT_EQ(Rules.ConvertDietCodeUsingArray(-3, "Original"), "");
}

TEST_F(DietRestructure, BadInputStopsWithItsMessageAndKeepsTheTransactionForTheClose) {
  // A diet numbered past the list cannot be placed.
  Run("update Diets set DIET_ID = 9 where DIET_ID = 4");
  TDietRestructure Rules(Module());
  EXPECT_THROW(Rules.LoadItems(), ERangeError);
  Run("update Diets set DIET_ID = 4 where DIET_ID = 9");
  std::vector<std::string> Items = Rules.LoadItems();

  // A transaction already open: the utility closes.
  Module().CairnDatabase1.StartTransaction();
  try {
    Rules.StartTransaction();
    // FAIL returns from the test instead of throwing, so the catch below sees only what
    // StartTransaction throws.
    FAIL() << "started inside another transaction";
  } catch (const cairn::Exception& E) {
    const std::string Text = E.what();
    EXPECT_TRUE(Text.ends_with("\n\rThis utility will now close.")) << Text;
  }
  // The refused start left the outer transaction open; it has to end before Rules can begin its
  // own.
  Module().CairnDatabase1.Rollback();

  Rules.StartTransaction();
  Items[2] = "Pureed\tPUR\t3 [three]";
  try {
    Rules.Apply(Items);
    FAIL() << "applied an unreadable row identifier";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(std::string(E.what()), RecordIDUnreadableText);
  }
  EXPECT_TRUE(Rules.InTransaction()) << "left for the window's close to roll back";
  Rules.Rollback();
  EXPECT_EQ(Diets(), (std::vector<std::string>{"1|DIAB", "2|LS", "3|PUR", "4|REN"}));
}

TEST(DietRestructureTexts, AnEngineErrorNamesItsCodeAndMessage) {
  cairn::TCairnLastError Last;
  // An engine error is shown as its number with the details in brackets, another exception as its
  // bare message; both end with the closing notice.
  const cairn::ECairnEngineError Engine(10253, Last, "The transaction is already active");
  const std::string Text = TransactionStartFailedText(Engine);
  EXPECT_TRUE(Text.starts_with("Cairn error # 10253 (")) << Text;
  EXPECT_TRUE(Text.ends_with(")\n\rThis utility will now close.")) << Text;
  EXPECT_EQ(TransactionStartFailedText(std::runtime_error("No disk")),
            "No disk\n\rThis utility will now close.");
}

// Cancel in the notice window while the masks are rewritten: the caller rolls back.
class DietRestructureCancel : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    TDataModuleHooks Hooks;
    // Returning false asks for the cancel: the first step goes on and the second stops, so the
    // work is broken off after it has begun.
    Hooks.StepProgress = [this](int64_t Done, int64_t, const std::string&) {
      ++Steps;
      return Steps < 2;
    };
    OpenDataModule(Hooks);
    SignIn("A");
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Diabetic', 'DIAB')");
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Low Salt', 'LS')");
    for (int P = 1; P <= 3; ++P)
      Run("insert into Clients (PERSON_ID, DIET_RESTR) values (" + std::to_string(P) + ", 1)");
  }
  int Steps = 0;
};

TEST_F(DietRestructureCancel, CancelStopsBeforeTheCommitAndNothingIsKept) {
  TDietRestructure Rules(Module());
  std::vector<std::string> Items = Rules.LoadItems();
  Rules.StartTransaction();
  // The swap would turn each client's mask from 1 into 2, so any rewrite that survived the
  // rollback would lower the count of 3 checked below.
  std::swap(Items[0], Items[1]);
  EXPECT_THROW(Rules.Apply(Items), EProgressCancelled);
  ASSERT_TRUE(Rules.InTransaction());
  Rules.Rollback();
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.SetSQLText("select count(*) from Clients where DIET_RESTR = 1");
  Query.Open();
  EXPECT_EQ(Query.Fields()[0]->AsInteger(), 3);
  Query.Close();
  // Had the new order been kept, diet 1 would now be LS.
  Query.SetSQLText("select DIET_CODE from Diets where DIET_ID = 1");
  Query.Open();
  EXPECT_EQ(Query.Fields()[0]->AsString(), "DIAB");
  Query.Close();
}

}  // namespace
}  // namespace bv
