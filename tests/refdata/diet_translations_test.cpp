/*
 * Fills Diet_Translations from the Diets table through PopulateDietTranslations and reads the rows
 * back by SQL. A Diet_Restr value is a bit mask in which diet n holds the bit 2^(n-1), so the text
 * of a mask joins the diets whose bits are set. The first fixture keeps the row count that the
 * callback announces, to compare with the returned result. The second fixture opens the module
 * with a progress hook that stops the fill partway, and checks what is left in the table.
 */
#include "refdata/diet_translations.h"

#include <gtest/gtest.h>

#include "app/data_module1.h"
#include "app/notice_progress.h"
#include "engine/access/database.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/refdata/refdata_test.h"

namespace bv {
namespace {

class DietTranslations : public testing::TRefdataTest {
 protected:
  // Ids run from 1 without a gap, so diet n has the mask 2^(n-1) and the code Cn. A second call in
  // one test would insert the same ids again.
  void AddDiets(int Count) {
    for (int Id = 1; Id <= Count; ++Id)
      Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (" + std::to_string(Id) +
          ", 'Diet number " + std::to_string(Id) + "', 'C" + std::to_string(Id) + "')");
    cairn::TCairnTable& Diets = Module().Table("TableDietTypes");
    // The inserts bypass the table component, so a table that is already open has to reread before
    // it shows the new diets.
    if (Diets.Active()) Diets.Refresh();
  }
  // Starts at -1, which no row count can equal, so a callback that never ran shows up in the
  // comparison.
  int64_t Announced = -1;
  TDietTranslationResult Populate(const TDietTranslationOptions& Options) {
    return PopulateDietTranslations(Module(), Options, [this](int64_t N) { Announced = N; });
  }
};

TEST(DietTranslationCount, TwoToTheNMinusOneFromTwoDiets) {
  EXPECT_EQ(DietTranslationCount(0), 1);
  // With no diet the formula 2^0 - 1 would give 0, but the count is held at 1 for the single row
  // that is still written.
  EXPECT_EQ(DietTranslationCount(1), 1);
  EXPECT_EQ(DietTranslationCount(2), 3);
  EXPECT_EQ(DietTranslationCount(10), 1023);
  EXPECT_EQ(DietTranslationCount(20), 1048575);
  EXPECT_EQ(DietTranslationCount(31), 2147483647);
}

TEST_F(DietTranslations, EveryMaskOfTheDietsGetsItsTextAndTheOldRowsGo) {
  // Three diets reach mask 7 at most, so no new row can overwrite 99; it disappears only if the
  // table is emptied first.
  Run("insert into Diet_Translations (Diet_Restr, Diet_Translated) values (99, 'stale')");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Diabetic', 'DIABETIC')");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Low Salt', 'LS')");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (3, 'Pureed', 'PUR')");
  struct TCase {
    const char* Separator;
    int32_t Width;
    const char* Format;
    // Each string is one result row with its fields joined by a bar. At width 3 the code DIABETIC
    // is cut to DIA while LS stays as it is, and mask 5 = 1 + 4 joins diets 1 and 3.
    std::vector<std::string> Rows;
  } Cases[] = {
      {"/",
       3,
       "CODE",
       {"1|DIA", "2|LS", "3|DIA / LS", "4|PUR", "5|DIA / PUR", "6|LS / PUR", "7|DIA / LS / PUR"}},
      {"+",
       35,
       "NAME",
       {"1|Diabetic", "2|Low Salt", "3|Diabetic + Low Salt", "4|Pureed", "5|Diabetic + Pureed",
        "6|Low Salt + Pureed", "7|Diabetic + Low Salt + Pureed"}},
      // A width outside 3 to 35 is held to it.
      {"~",
       1,
       "NAME",
       {"1|Dia", "2|Low", "3|Dia ~ Low", "4|Pur", "5|Dia ~ Pur", "6|Low ~ Pur",
        "7|Dia ~ Low ~ Pur"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Separator);
    // Each case runs over the rows of the case before it, so seven rows every time also means that
    // a new fill replaces the old one.
    const TDietTranslationResult Result = Populate({C.Separator, C.Width, C.Format});
    EXPECT_EQ(Result.Rows, 7);
    EXPECT_FALSE(Result.StoredMasksOnly);
    EXPECT_EQ(Announced, 7);
    EXPECT_EQ(Rows("select Diet_Restr, Diet_Translated from Diet_Translations order by Diet_Restr"),
              C.Rows);
  }
  EXPECT_FALSE(Module().Table("TableDiet_Translations").Active());
}

// Mask 1 is written even when there is no diet to name, with an empty text. Once diet 1 exists,
// the same mask carries its name.
TEST_F(DietTranslations, NoDietOrOneDietGivesOneRow) {
  Populate({"/", 3, "NAME"});
  EXPECT_EQ(Rows("select Diet_Restr, Diet_Translated from Diet_Translations"),
            std::vector<std::string>{"1|"});
  AddDiets(1);
  Populate({"/", 35, "NAME"});
  EXPECT_EQ(Rows("select Diet_Restr, Diet_Translated from Diet_Translations"),
            std::vector<std::string>{"1|Diet number 1"});
}

TEST_F(DietTranslations, MoreThanTwentyDietsListOnlyTheMasksStoredRecordsUse) {
  AddDiets(21);
  Run("insert into Clients (PERSON_ID, DIET_RESTR) values (1, 5)");
  // The second client repeats mask 5, which must still give one row: the distinct masks are 5,
  // 1048576, 2 and 3, hence four rows from five records.
  Run("insert into Clients (PERSON_ID, DIET_RESTR) values (2, 5)");
  // 1048576 is 2^20, the bit of diet 21, so the highest diet is still translated in this mode.
  Run("insert into Deliveries (Deliv_ID, Diet_Restr) values (1, 1048576)");
  Run("insert into Special_Diets (Deliv_ID, Special3_Diet_Restr) values (1, 2)");
  Run("insert into Cold_Bag_Usage (Bag_ID, Diet_Restr) values (1, 3)");
  const TDietTranslationResult Result = Populate({"/", 3, "CODE"});
  EXPECT_TRUE(Result.StoredMasksOnly);
  EXPECT_EQ(Result.Rows, 4);
  EXPECT_EQ(Announced, 4);
  EXPECT_EQ(Rows("select Diet_Restr, Diet_Translated from Diet_Translations order by Diet_Restr"),
            (std::vector<std::string>{"2|C2", "3|C1 / C2", "5|C1 / C3", "1048576|C21"}));
  EXPECT_EQ(StoredCombinationsOnlyText(21, 4),
            "With 21 diets there are 2097151 possible combinations, too many to list, so the "
            "Diet translations table holds only the 4 combinations that stored records use.");
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// Cancel in the notice window stops the table where it stands; the rows written stay.
class DietTranslationsCancel : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    TDataModuleHooks Hooks;
    // The hook answers whether to go on: true for 1 to 4 rows done, false from the fifth.
    Hooks.StepProgress = [this](int64_t Done, int64_t Total, const std::string&) {
      LastTotal = Total;
      return Done < 5;
    };
    OpenDataModule(Hooks);
    SignIn("A");
    // Four diets give 2^4 - 1 = 15 combinations, which is the total that the hook must be told.
    for (int Id = 1; Id <= 4; ++Id)
      Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (" + std::to_string(Id) +
          ", 'Diet', 'C" + std::to_string(Id) + "')");
  }
  int64_t LastTotal = 0;
};

TEST_F(DietTranslationsCancel, TheRowsWrittenBeforeCancelStay) {
  EXPECT_THROW(PopulateDietTranslations(Module(), {"/", 3, "CODE"}), EProgressCancelled);
  EXPECT_EQ(LastTotal, 15);
  // The exception must not leave a transaction open behind it.
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.SetSQLText("select count(*), max(Diet_Restr) from Diet_Translations");
  Query.Open();
  // A count of 5 together with a highest mask of 5 shows that masks 1 to 5 were written in
  // ascending order before the stop.
  EXPECT_EQ(Query.Fields()[0]->AsInteger(), 5);
  EXPECT_EQ(Query.Fields()[1]->AsInteger(), 5);
  Query.Close();
}

}  // namespace
}  // namespace bv
