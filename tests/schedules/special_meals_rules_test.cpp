/*
 * Tests special meal restrictions from their display rules to their storage by date. The first
 * tests call plain functions for titles, widths, captions, codes and diet masks. The SpecialMeals
 * fixture then adds, edits, lists and deletes dated rows, and CopySpecialMeals collects target
 * dates in a list table before copying one set of results to them. A restriction takes the same
 * path throughout: a panel's rule becomes a code, a diet mask and a match-all flag, is stored in
 * the row, and is turned back into a rule on loading.
 */
#include "schedules/special_meals_rules.h"

#include <gtest/gtest.h>

#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "engine/support/format_settings.h"
#include "tests/schedules/schedules_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using cairn::EncodeDate;

// Takes pairs of a meal index from 0 to 4 and a text, first for the labels and then for the
// abbreviations. Meals that are not mentioned stay unnamed.
TSpecialMealLabels Labels(std::initializer_list<std::pair<int, const char*>> L,
                          std::initializer_list<std::pair<int, const char*>> A = {}) {
  TSpecialMealLabels S;
  for (auto [I, T] : L) S.Label[size_t(I)] = T;
  for (auto [I, T] : A) S.Abbrev[size_t(I)] = T;
  return S;
}

TEST(SpecialMealLayout, ColumnsTitlesAndWidthsFollowTheLastNamedMeal) {
  struct TCase {
    TSpecialMealLabels Labels;
    int Count;
    std::vector<std::string> Titles;
    int DateWidth, MealWidth, TitleLength;
  };
  // The last meal with a label or an abbreviation decides the count, and at least one column is
  // shown. With only meals 1 and 3 named, meal 2 still gets a column, under the title "Meal 2".
  const TCase Cases[] = {
      {Labels({}), 1, {"Meal 1"}, 37, 14, 13},
      {Labels({{0, "Kosher"}}), 1, {"Kosher"}, 37, 14, 13},
      {Labels({{0, "Kosher"}}, {{1, "HAL"}}), 2, {"Kosher", "HAL"}, 37, 7, 7},
      {Labels({{2, "Holiday"}}, {{0, "KOS"}}), 3, {"KOS", "Meal 2", "Holiday"}, 27, 8, 8},
      {Labels({{3, "Four"}}), 4, {"Meal 1", "Meal 2", "Meal 3", "Four"}, 27, 6, 6},
      {Labels({}, {{4, "V"}}), 5, {"Meal 1", "Meal 2", "Meal 3", "Meal 4", "V"}, 26, 5, 5},
  };
  for (const TCase& C : Cases) {
    const int Count = VisibleMealCount(C.Labels);
    EXPECT_EQ(Count, C.Count);
    std::vector<std::string> Titles;
    for (int M = 0; M < Count; ++M) Titles.push_back(MealColumnTitle(C.Labels, M));
    EXPECT_EQ(Titles, C.Titles);
    const TMealColumnLayout L = MealColumnLayout(Count);
    EXPECT_EQ(L.DateWidth, C.DateWidth) << Count;
    EXPECT_EQ(L.MealWidth, C.MealWidth) << Count;
    EXPECT_EQ(L.TitleLength, C.TitleLength) << Count;
  }
}

TEST(SpecialMealLayout, DateFormatsFollowTheShortDate) {
  EXPECT_EQ(SpecialMealsDateFormat("M/d/yyyy"), "dddd  mmmm d, yyyy");
  EXPECT_EQ(SpecialMealsDateFormat("m/d/yyyy"), "dddd  mmmm d, yyyy");
  // Only a short date that begins with the month gives a month-first format. A year-first date is
  // shown with the day first.
  EXPECT_EQ(SpecialMealsDateFormat("yyyy-mm-dd"), "dddd  d mmmm, yyyy");
  EXPECT_EQ(SpecialMealsDateFormat("d/M/yyyy"), "dddd  d mmmm, yyyy");
  // The list format uses slashes and a two-digit year whatever the short date has; only the order
  // of day and month is taken from it.
  EXPECT_EQ(CopyListDateFormat("dd.MM.yyyy"), "ddd d/m/yy");
  EXPECT_EQ(CopyListDateFormat("DD/MM/YY"), "ddd d/m/yy");
  EXPECT_EQ(CopyListDateFormat("M/d/yyyy"), "ddd m/d/yy");
}

TEST(SpecialMealLayout, CaptionsNameTheWeekdayOnce) {
  const cairn::TDateTime Christmas = cairn::EncodeDate(2026, 12, 25);
  // A format without the weekday gets it put in front, and one that has it, in either letter case,
  // is left as it is. "ddddd" contains "dddd" but stands for the short date, so it needs the
  // weekday added too.
  const struct {
    const char* LongFormat;
    const char* Caption;
  } Cases[] = {{"dddd, mmmm d, yyyy", "Friday, December 25, 2026"},
               {"mmmm d, yyyy", "Friday, December 25, 2026"},
               {"d mmmm yyyy", "Friday, 25 December 2026"},
               {"DDDD d. MMMM yyyy", "Friday 25. December 2026"},
               {"ddddd", "Friday, 12/25/2026"}};
  for (const auto& C : Cases) {
    // The copy starts from the current settings, so only the long date format differs between the
    // cases.
    cairn::TFormatSettings Settings = cairn::FormatSettings();
    Settings.LongDateFormat = C.LongFormat;
    cairn::TFormatSettingsOverride Override(Settings);
    EXPECT_EQ(WeekdayLongDate(Christmas), C.Caption) << C.LongFormat;
  }
}

TEST(SpecialMealLayout, FormWidthSplittersAndCaptions) {
  struct TCase {
    int Meals, Screen, Width;
  };
  // Four meals take 968 where the screen has room. A screen of 960 brings that down to 958, and
  // five meals on a screen of 1024 get 1022 instead of 1198.
  for (const TCase& C : std::initializer_list<TCase>{{1, 1920, 331},
                                                     {2, 1920, 486},
                                                     {3, 1920, 728},
                                                     {4, 800, 800},
                                                     {4, 960, 958},
                                                     {4, 1920, 968},
                                                     {5, 1024, 1022},
                                                     {5, 1920, 1198}})
    EXPECT_EQ(SpecialMealsFormWidth(C.Meals, C.Screen), C.Width) << C.Meals << " " << C.Screen;
  // Each percentage is a share of what the panels before it left over: with five meals 100/5, then
  // 100/4, 100/3 and 100/2. With fewer meals the last visible panel gets 99 and the hidden ones 0.
  EXPECT_EQ(SplitterPercents(5), (std::array<int, 4>{20, 25, 33, 50}));
  EXPECT_EQ(SplitterPercents(3), (std::array<int, 4>{33, 50, 99, 0}));
  EXPECT_EQ(SplitterPercents(1), (std::array<int, 4>{99, 0, 0, 0}));
  const TSpecialMealLabels L = Labels({{0, "Kosher"}, {2, "Holiday"}}, {{1, "HAL"}});
  // The ordinal is dropped when there is a single, named meal. A meal without a name keeps its
  // ordinal and has no brackets, except for the lone unnamed first meal checked last.
  EXPECT_EQ(PanelCaption(L, 0, 1), "Special Meal (Kosher)");
  EXPECT_EQ(PanelCaption(L, 0, 3), "First Special Meal (Kosher)");
  EXPECT_EQ(PanelCaption(L, 1, 3), "Second Special Meal (HAL)");
  EXPECT_EQ(PanelCaption(L, 2, 3), "Third Special Meal (Holiday)");
  EXPECT_EQ(PanelCaption(L, 3, 3), "Fourth Special Meal");
  EXPECT_EQ(PanelCaption(Labels({}), 0, 1), "First Special Meal (Special Meal One)");
}

TEST(SpecialMealQualification, CodesMapToEntriesByTheirPlace) {
  struct TCase {
    int Meal;
    const char* Code;
    int Index;
  };
  // Meals 0 to 2 offer I, D and S at places 1 to 3, while S stands at place 1 for meals 3 and 4,
  // which do not know D. Empty, unknown or combined codes give 0.
  for (const TCase& C : std::initializer_list<TCase>{{0, "", 0},
                                                     {0, "I", 1},
                                                     {0, "D", 2},
                                                     {2, "S", 3},
                                                     {3, "S", 1},
                                                     {4, "D", 0},
                                                     {1, "X", 0},
                                                     {1, "ID", 0}}) {
    EXPECT_EQ(ComboIndexForCode(C.Meal, C.Code), C.Index) << C.Meal << C.Code;
    // Index 0 also stands for codes that were not recognised, so only a nonzero index can be
    // turned back into its code.
    if (C.Index) {
      EXPECT_EQ(CodeForComboIndex(C.Meal, C.Index), C.Code);
      EXPECT_EQ(QualificationEntries(C.Meal)[size_t(C.Index)],
                std::string(C.Code) == "I"   ? "Items other than the default"
                : std::string(C.Code) == "D" ? "Any diet restriction"
                                             : "Selected diet restrictions");
    }
  }
  // Diet 1 is the lowest bit: 5 is 1 + 4, so the first and third of four diets are ticked. The
  // seventh diet alone gives 64.
  EXPECT_EQ(DietChecks(5, 4), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(DietMask({true, false, true, false}), 5);
  EXPECT_EQ(DietMask({false, false, false, false, false, false, true}), 64);
}

TEST(SpecialMealQualification, SelectedDietsWithoutADietBlocksAndOtherEntriesClearTheMask) {
  TScriptedPrompt Prompt;
  std::array<TMealRule, 5> Rules;
  // A rule is the chosen entry, the match-all flag and the diet ticks. Entry 3 is S for the first
  // meal, but for the fourth meal entry 1 is already S.
  Rules[0] = {3, true, {false, true}};    // S, all, diet 2
  Rules[1] = {2, true, {true, true}};     // D: mask and flag cleared
  Rules[3] = {1, false, {false, false}};  // S without a diet
  const std::array<std::string, 5> Captions = {"A", "B", "C", "Fourth Special Meal", "E"};
  Prompt.Expect(pkWarning,
                "You chose the 'Selected Diets' option for Fourth Special Meal\r\nbut did not "
                "select any diets!");
  TSpecialMealResults R;
  // The results are filled in even though the call returns false, so a caller has to heed the
  // return value before using them.
  EXPECT_FALSE(SetPublicVariables(Rules, Captions, Prompt, R));
  EXPECT_EQ(R.cLabelLimit, (std::array<std::string, 5>{"S", "D", "", "S", ""}));
  EXPECT_EQ(R.nDiet, (std::array<int32_t, 5>{2, 0, 0, 0, 0}));
  EXPECT_EQ(R.lFilterAll, (std::array<bool, 5>{true, false, false, false, false}));
  Rules[3].Diets = {true, false};
  // Ticking the first diet is enough for the fourth meal to pass, with a mask of 1. The same
  // results object is filled again.
  EXPECT_TRUE(SetPublicVariables(Rules, Captions, Prompt, R));
  EXPECT_EQ(R.nDiet[3], 1);
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

class SpecialMeals : public testing::TSchedulesTest {
 protected:
  // A mask of 5 means diets 1 and 3, and 2 means diet 2. The third and fourth meals stay
  // undefined, so a mix-up between meals would show.
  TSpecialMealResults Results() {
    TSpecialMealResults R;
    R.cLabelLimit = {"S", "D", "", "", "S"};
    R.nDiet = {5, 0, 0, 0, 2};
    R.lFilterAll = {true, false, false, false, false};
    return R;
  }
  // The first meal's columns have no number and the fifth meal's end in 5. Reading both shows
  // whether a write got as far as the last meal.
  Rows MealRows() {
    return Column("select Deliv_Date, Selection_Option, Filter_All, Special_Restr, "
                  "Selection_Option5, Special_Restr5 from Special_Meals order by Deliv_Date");
  }
  // Built together with the fixture, before SetUp runs, so Module() has to be usable by then.
  TSpecialMealsRules Rules{Module()};
};

TEST_F(SpecialMeals, AddDateAppendsOnceThenPresentsTheExistingDate) {
  EXPECT_TRUE(Rules.AddDate(EncodeDate(2026, 12, 18)));
  Prompt.Expect(pkWarning, DateExistsText);
  EXPECT_FALSE(Rules.AddDate(EncodeDate(2026, 12, 18)));
  const auto Row = Rules.LoadDate(EncodeDate(2026, 12, 18));
  ASSERT_TRUE(Row);
  // A date that was just added has a row but no restriction for any of the five meals.
  EXPECT_EQ(Row->Defined, (std::array<bool, 5>{}));
  EXPECT_EQ(Rules.BrowseRows().size(), 1u);
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(SpecialMeals, EditWritesTheFiveResultsAndTheBrowseListShowsWhatIsDefined) {
  Rules.AddDate(EncodeDate(2026, 12, 18));
  Rules.AddDate(EncodeDate(2026, 12, 24));
  // The earlier of the two dates is written, so the browse list has to show the filled row second.
  ASSERT_TRUE(Rules.WriteResults(EncodeDate(2026, 12, 18), Results()));
  const std::vector<TSpecialMealRow> Browse = Rules.BrowseRows();
  ASSERT_EQ(Browse.size(), 2u);
  EXPECT_EQ(Browse[0].Date, EncodeDate(2026, 12, 24)) << "latest first";
  EXPECT_EQ(Browse[1].Defined, (std::array<bool, 5>{true, true, false, false, true}));
  const auto Row = Rules.LoadDate(EncodeDate(2026, 12, 18));
  ASSERT_TRUE(Row);
  // With three diets the masks 5 and 2 become ticks for diets 1 and 3, and for diet 2. The fifth
  // meal's S comes back as entry 1, the first meal's as entry 3.
  const std::array<TMealRule, 5> Panels = RulesFromRow(*Row, 3);
  EXPECT_EQ(Panels[0].ComboIndex, 3);
  EXPECT_TRUE(Panels[0].MatchAll);
  EXPECT_EQ(Panels[0].Diets, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(Panels[1].ComboIndex, 2);
  EXPECT_EQ(Panels[4].ComboIndex, 1);
  EXPECT_EQ(Panels[4].Diets, (std::vector<bool>{false, true, false}));
}

TEST_F(SpecialMeals, EditOfADateDeletedMeanwhileSaysSoAndWritesNothing) {
  Rules.AddDate(EncodeDate(2026, 12, 18));
  // Removes the row behind the rules object's back. WriteResults has to find it gone and must not
  // create it again.
  Run("delete from Special_Meals");
  Prompt.Expect(pkWarning, DateGoneText);
  EXPECT_FALSE(Rules.WriteResults(EncodeDate(2026, 12, 18), Results()));
  EXPECT_EQ(MealRows(), Rows{});
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(SpecialMeals, DeleteAsksFirst) {
  Rules.AddDate(EncodeDate(2026, 12, 18));
  // Rows are deleted by record ID, not by date, so the ID is first taken from the browse list.
  const int32_t ID = Rules.BrowseRows()[0].RecordID;
  Prompt.Expect(pkConfirmation, DeleteDateText, paNo);
  EXPECT_FALSE(Rules.DeleteDate(ID));
  EXPECT_EQ(Rules.BrowseRows().size(), 1u);
  Prompt.Expect(pkConfirmation, DeleteDateText, paYes);
  EXPECT_TRUE(Rules.DeleteDate(ID));
  EXPECT_EQ(Rules.BrowseRows().size(), 0u);
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(SpecialMeals, DietEntriesInDietOrder) {
  // The higher ID goes in first, so entries in order of insertion would fail the check.
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Low Salt', 'LS')");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Diabetic', 'DB')");
  EXPECT_EQ(DietEntries(Module()), (Rows{"Diabetic - DB", "Low Salt - LS"}));
}

// Keeps the inherited rules object for the stored dates beside the copy object, which has its own
// list of target dates.
class CopySpecialMeals : public SpecialMeals {
 protected:
  void SetUp() override {
    SpecialMeals::SetUp();
    Copy = std::make_unique<TCopySpecialMealsRules>(Module());
    // The source date is set before Open, which makes the list table available.
    Copy->SetVariables(EncodeDate(2026, 12, 18));
    Copy->Open();
  }
  std::unique_ptr<TCopySpecialMealsRules> Copy;
};

TEST_F(CopySpecialMeals, TheSourceDateAndCaption) {
  EXPECT_EQ(Copy->Caption(),
            "Copy Special Meal Restrictions from Friday, December 18, 2026");
  // A zero date stands for no date given, and today takes its place.
  Copy->SetVariables(0);
  EXPECT_EQ(Copy->dOriginalDate, cairn::Today());
}

TEST_F(CopySpecialMeals, TheListRefusesDuplicatesAndKeepsDateOrder) {
  EXPECT_TRUE(Copy->AddDate(EncodeDate(2026, 12, 25)));
  // Added after the 25th but expected before it, so the list has to sort by date.
  EXPECT_TRUE(Copy->AddDate(EncodeDate(2026, 12, 21)));
  Prompt.Expect(pkError, DuplicateListDateText);
  EXPECT_FALSE(Copy->AddDate(EncodeDate(2026, 12, 25)));
  std::vector<cairn::TDateTime> Dates;
  for (const auto& D : Copy->Dates()) Dates.push_back(D.Date);
  EXPECT_EQ(Dates, (std::vector<cairn::TDateTime>{EncodeDate(2026, 12, 21),
                                                  EncodeDate(2026, 12, 25)}));
  EXPECT_TRUE(Copy->CopyEnabled());
  // One ticked date is enough to disable copying, although the 21st is still there unticked.
  Copy->SetDeletionCandidate(EncodeDate(2026, 12, 25), true);
  EXPECT_FALSE(Copy->CopyEnabled());
  Copy->DeleteChecked();
  ASSERT_EQ(Copy->Dates().size(), 1u);
  EXPECT_EQ(Copy->Dates()[0].Date, EncodeDate(2026, 12, 21));
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(CopySpecialMeals, CopySkipsExistingDatesAndAsksAboutTickedOnes) {
  // Puts the 22nd among the stored dates before the copy, so that date must be left as it is.
  Rules.AddDate(EncodeDate(2026, 12, 22));
  Copy->AddDate(EncodeDate(2026, 12, 21));
  Copy->AddDate(EncodeDate(2026, 12, 22));
  Copy->AddDate(EncodeDate(2026, 12, 23));
  Copy->AddDate(EncodeDate(2026, 12, 24));
  Copy->SetDeletionCandidate(EncodeDate(2026, 12, 23), true);
  Copy->SetDeletionCandidate(EncodeDate(2026, 12, 24), true);
  // The prompts are scripted in the order in which the copy raises them: the general question
  // first, then one for each problem date in date order. The 21st needs none.
  Prompt.Expect(pkConfirmation, CopyConfirmText, paYes);
  Prompt.Expect(pkWarning,
                "The Special Meal specifications for 12/22/2026 already exist. \r\nThat date "
                "will NOT have the current modifications copied to it!");
  Prompt.Expect(pkConfirmation,
                "The destination date of 12/23/2026 is marked for deletion, but has not yet been "
                "deleted. \r\nCreate the record anyway?",
                paNo);
  Prompt.Expect(pkConfirmation,
                "The destination date of 12/24/2026 is marked for deletion, but has not yet been "
                "deleted. \r\nCreate the record anyway?",
                paYes);
  // The 21st and the 24th are written. The 22nd exists already, and the 23rd was declined. Ticked
  // dates do not stop the copy here; it asks about each of them.
  EXPECT_EQ(Copy->CopyToSelectedDates(Results()), 2);
  EXPECT_EQ(MealRows(), (Rows{"12/21/2026|S|True|5|S|2", "12/22/2026|||||",
                              "12/24/2026|S|True|5|S|2"}));
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(CopySpecialMeals, ClosingDropsTheList) {
  Copy->AddDate(EncodeDate(2026, 12, 21));
  Copy->Close();
  // Close removes the table itself, not just its rows, so the next Open starts with an empty list.
  EXPECT_FALSE(Copy->Table().Exists());
  Copy->Open();
  EXPECT_TRUE(Copy->Dates().empty());
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

TEST_F(SpecialMeals, ThePreparationPresetsSelectedDietsForNamedMealsAndWritesMealsOneToThree) {
  // The first meal has a label, the third only an abbreviation, and the second no name, so it gets
  // no preset. The fourth is named to show that its name has no effect here.
  Run("update Config set SPECIAL1_LABEL = 'Kosher', SPECIAL3_ABBREV = 'HOL', SPECIAL4_LABEL = "
      "'Four'");
  // There is no row for this date yet, so the rules come from the names in Config.
  const std::array<TMealRule, 5> Preset = PreparationRules(Module(), EncodeDate(2026, 12, 21), 2);
  EXPECT_EQ(Preset[0].ComboIndex, 3);
  EXPECT_EQ(Preset[1].ComboIndex, 0);
  EXPECT_EQ(Preset[2].ComboIndex, 3);
  EXPECT_EQ(Preset[3].ComboIndex, 0) << "meals 4 and 5 are not preset";
  WritePreparationResults(Module(), EncodeDate(2026, 12, 21), Results());
  EXPECT_EQ(MealRows(), (Rows{"12/21/2026|S|True|5||"})) << "appended, meal 5 left out";
  TSpecialMealResults Other = Results();
  Other.cLabelLimit[0] = "I";
  Other.nDiet[0] = 0;
  Other.lFilterAll[0] = false;
  // The date exists by now, so this second write changes its row instead of adding another. The
  // diet mask goes from 5 to 0 as well.
  WritePreparationResults(Module(), EncodeDate(2026, 12, 21), Other);
  EXPECT_EQ(MealRows(), (Rows{"12/21/2026|I|False|0||"}));
  EXPECT_EQ(PreparationRules(Module(), EncodeDate(2026, 12, 21), 2)[0].ComboIndex, 1);
}

}  // namespace
}  // namespace bv

#include "engine/access/dataset/dataset.h"
#include "engine/support/engine_exception.h"

namespace bv {
namespace {

TEST_F(CopySpecialMeals, PostErrorsOfTheListFollowTheirCodes) {
  struct TCase {
    int Code;  // 0: not an engine error
    TPromptKind Kind;
    std::string Text;
    TPromptAnswer Answer;
    cairn::TDataAction Action;
  };
  const std::string Locked = " you are trying to edit is currently locked, do you want to try to "
                             "edit this record again?";
  // A locked record or table leaves the choice to the user, where Yes leads to a retry; No is
  // tried for the record and aborts. A modified record is retried after a plain warning, and the
  // remaining errors abort.
  const TCase Cases[] = {
      {9729, pkError, std::string(DuplicateListDateText), paOK, cairn::daAbort},
      {10258, pkWarning, "The record" + Locked, paYes, cairn::daRetry},
      {10258, pkWarning, "The record" + Locked, paNo, cairn::daAbort},
      {10241, pkWarning, "The table" + Locked, paYes, cairn::daRetry},
      {8708, pkWarning,
       "The record you are trying to edit has been modified since it was last retrieved, the "
       "record will now be refreshed",
       paOK, cairn::daRetry},
      {9999, pkError, "Unable to save this date for an unknown reason. ", paOK, cairn::daAbort},
      {0, pkError, "The list is gone", paOK, cairn::daAbort},
  };
  for (const TCase& C : Cases) {
    std::unique_ptr<cairn::EDatabaseError> E;
    // Code 0 builds a plain database error without an engine code, whose own message is expected
    // as the prompt.
    if (C.Code)
      E = std::make_unique<cairn::ECairnEngineError>(uint16_t(C.Code), cairn::TCairnLastError{},
                                                     "engine text");
    else
      E = std::make_unique<cairn::EDatabaseError>("The list is gone");
    // The unknown engine error names the engine's own message after the fixed words.
    Prompt.Expect(C.Kind, C.Code == 9999 ? C.Text + E->what() : C.Text, C.Answer);
    // Starts with a value that none of the cases expects, so a handler that leaves the action
    // alone fails the check.
    cairn::TDataAction Action = cairn::daFail;
    CopyListPostError(Prompt, Copy->Table(), *E, Action);
    EXPECT_EQ(Action, C.Action) << C.Code;
  }
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

}  // namespace
}  // namespace bv
