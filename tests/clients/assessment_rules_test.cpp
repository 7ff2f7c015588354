/*
 * Checks how health assessments are added, edited and deleted together with their reminders and
 * history lines, and then the plain functions that place fields on panels and work out calories.
 * The database tests use a fixture positioned on person 7 whose CreateAlert handler notes the due
 * date and returns a chosen number in place of a real alert. Callbacks passed to the rules play
 * the dialog: they change the open QueryAssessments record and return true for OK or false for
 * Cancel. The remaining tests need no database.
 */
#include "clients/assessment_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/client_detail_rules.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

using cairn::TCairnQuery;
using cairn::TDateTime;

class Assessments : public testing::TClientRulesTest {
 protected:
  void SetUp() override {
    SignIn("W");
    Run("insert into Clients (PERSON_ID, CLIENT_ID) values (7, '12.0')");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
    Open("QueryAssessments");
    // The rules reach alert creation through this handler. Replacing it lets a test see which due
    // dates were asked for and decide the number that comes back, without a row in Notes.
    Module().ClientDetailRules().CreateAlert = [this](TDateTime Due) {
      Alerts.push_back(Due);
      return NextAlert;
    };
  }
  void TearDown() override {
    // The handler holds a pointer to this fixture, so it is removed before the fixture goes away.
    Module().ClientDetailRules().CreateAlert = {};
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    TClientRulesTest::TearDown();
  }
  TCairnQuery& Query() { return Module().Query("QueryAssessments"); }
  std::vector<TDateTime> Alerts;
  // Returned by the handler as the new note number; a test sets -1 to act as a cancelled reminder.
  int32_t NextAlert = 41;
};

TEST_F(Assessments, OKFillsDateAndStaffAndAFollowUpAsksForAReminder) {
  TAssessmentRules Rules(Module());
  const TDateTime FollowUp = cairn::Today() + 30;
  // Queued first because the question comes up inside AddAssessment, after the callback has
  // returned with a follow-up date.
  Prompt.Expect(pkConfirmation, CreateReminderText, paYes);
  Rules.AddAssessment([&] {
    // Date and staff are emptied so that the values found later can only come from the rules' own
    // defaults on OK.
    Query().FieldByName("ASSESSMENT_DATE")->Clear();
    Query().FieldByName("STAFF_MEMB")->Clear();
    Query().FieldByName("FOLLOW_UP_DATE")->SetAsDateTime(FollowUp);
    return true;
  });
  EXPECT_EQ(Alerts, std::vector<TDateTime>{FollowUp});
  EXPECT_EQ(Column("select ASSESSMENT_DATE, STAFF_MEMB, NOTE_ID from Assessments"),
            std::vector<std::string>{cairn::DateToStr(cairn::Today()) + "|Ada Admin|41"});
  // A cancelled reminder (-1) stores no number.
  NextAlert = -1;
  // The question is asked again, but the handler now answers -1. The assessment is still saved,
  // with an empty NOTE_ID instead of -1.
  Prompt.Expect(pkConfirmation, CreateReminderText, paYes);
  Rules.AddAssessment([&] {
    Query().FieldByName("FOLLOW_UP_DATE")->SetAsDateTime(FollowUp);
    Query().FieldByName("STAFF_MEMB")->SetAsString("Nina");
    return true;
  });
  EXPECT_EQ(Column("select NOTE_ID is null from Assessments where STAFF_MEMB = 'Nina'"),
            std::vector<std::string>{"True"});
  // Cancel removes a new assessment.
  Rules.AddAssessment([] { return false; });
  // The two saved assessments remain; the cancelled third one left no row.
  EXPECT_EQ(Column("select count(*) from Assessments"), std::vector<std::string>{"2"});
}

TEST_F(Assessments, TheReminderFollowsTheDateAndIsCompletedWithStatusC) {
  Run("insert into Notes (Person_ID, Alert_DateTime, Status) values (7, '2026-01-01', 'N')");
  // The database assigns Record_ID, so it is read back to link the assessment to its reminder.
  const std::string Note = Column("select Record_ID from Notes")[0];
  Run("insert into Assessments (PERSON_ID, ASSESSMENT_DATE, NOTE_ID, FOLLOW_UP_DATE, "
      "FOLLOW_UP_COMPLETED) values (7, '2026-01-01', " +
      Note + ", '2026-02-01', False)");
  // The query was opened by SetUp before this row existed, so it is opened again to stand on it.
  Open("QueryAssessments");
  TAssessmentRules Rules(Module());
  const TDateTime Moved = cairn::EncodeDate(2026, 3, 1);
  Rules.EditAssessment([&] {
    Query().FieldByName("FOLLOW_UP_DATE")->SetAsDateTime(Moved);
    return true;
  });
  // The reminder's due date moved along with the follow-up date and its status stayed N.
  EXPECT_EQ(Column("select Alert_DateTime, Status from Notes"),
            std::vector<std::string>{cairn::DateToStr(Moved) + "|N"});
  Rules.EditAssessment([&] {
    Query().FieldByName("FOLLOW_UP_COMPLETED")->SetAsBoolean(true);
    return true;
  });
  EXPECT_EQ(Column("select Status from Notes"), std::vector<std::string>{"C"});
  // Both edits updated the linked note; no second reminder was requested through CreateAlert.
  EXPECT_TRUE(Alerts.empty());
}

TEST_F(Assessments, DeletingWritesTheDateOrThePlainTextToHistory) {
  // One assessment with a date and one without, to get both forms of the history text.
  Run("insert into Assessments (PERSON_ID, ASSESSMENT_DATE) values (7, '2026-04-02')");
  Run("insert into Assessments (PERSON_ID) values (7)");
  Open("QueryAssessments");
  TAssessmentRules Rules(Module());
  // Cancel must leave both rows alone.
  Prompt.Expect(pkConfirmation, DeleteAssessmentText, paCancel);
  Rules.DeleteAssessment();
  EXPECT_EQ(Column("select count(*) from Assessments"), std::vector<std::string>{"2"});
  for (int I = 0; I < 2; ++I) {
    Prompt.Expect(pkConfirmation, DeleteAssessmentText, paOK);
    Rules.DeleteAssessment();
  }
  // Ordering by Event makes the result independent of which row was deleted first. The undated one
  // has an empty Event_Date, so nothing follows its bar.
  EXPECT_EQ(Column("select Event, Event_Date from History order by Event"),
            (std::vector<std::string>{cairn::DateToStr(cairn::EncodeDate(2026, 4, 2)) +
                                          " Health Assessment deleted.|" +
                                          cairn::DateToStr(cairn::EncodeDate(2026, 4, 2)),
                                      "Health Assessment deleted.|"}));
  EXPECT_EQ(Column("select count(*) from Assessments"), std::vector<std::string>{"0"});
}

TEST(AssessmentPlaces, FieldsGoByNameThenByTag) {
  // The log is captured because a bad tag is reported there, as checked at the end of this test.
  SetLogCapture(true);
  const struct {
    const char* Name;
    int32_t Tag;
    TAssessmentFieldKind Kind;
    const char* Value;
    int32_t Width;
    int Panel, PlacedWidth;
    bool CheckBox;
  } Cases[] = {
      {"STAFF_MEMB", 3, afText, "Nina Nutritionist", 25, 0, 25, false},
      {"CREATED_BY", 4, afText, "", 25, 0, 25, false},
      {"ALBUMIN", 0, afOther, "", 10, 0, 10, false},
      {"FOLLOW_UP_COMPLETED", 2, afBoolean, "", 5, 6, 5, true},
      {"FOLLOW_UP_DATE", 2, afOther, "", 10, 6, 10, false},
      {"STRESS", 1, afText, "hi", 5, 1, 25, false},
      {"PLAN", 4, afText, "a longer plan", 20, 4, 13, false},
      {"PLAN", 4, afText, "a longer plan", 250, 4, 250, false},
      {"NAUSEA_BOOL", 1, afBoolean, "", 5, 1, 5, true},
      {"OUTCOMES01", 5, afText, "", 5, 5, 25, false},
  };
  for (const auto& C : Cases) {
    const auto Place = PlaceAssessmentField(C.Name, C.Tag, C.Kind, C.Value, C.Width);
    // Stops the test on an empty result, because the next lines dereference it.
    ASSERT_TRUE(Place) << C.Name;
    EXPECT_EQ(Place->Panel, C.Panel) << C.Name;
    EXPECT_EQ(Place->Width, C.PlacedWidth) << C.Name;
    EXPECT_EQ(Place->CheckBox, C.CheckBox) << C.Name;
  }
  // Throws away what the cases above may have logged, so the count below covers just the two bad
  // tags.
  TakeCapturedLog();
  EXPECT_FALSE(PlaceAssessmentField("ALBUMIN", 7, afOther, "", 10));
  EXPECT_FALSE(PlaceAssessmentField("ALBUMIN", -1, afOther, "", 10));
  const std::vector<std::string> Log = TakeCapturedLog();
  EXPECT_EQ(
      std::count_if(Log.begin(), Log.end(),
                    [](const std::string& L) { return L.find("Bad Tag!") != std::string::npos; }),
      2);
  // Capture is a global switch and must not stay on for later tests.
  SetLogCapture(false);
}

TEST(Caloric, HeightsAgesAndTheTwoFormulas) {
  // Feet times 12 plus inches: 5' 7" is 5 * 12 + 7 = 67. The space and the closing mark are
  // optional, and inches that are missing or unreadable count as 0, so 5' x" is 60.
  const struct {
    const char* Height;
    int32_t Inches;
  } Heights[] = {{"5' 7\"", 67}, {"5'11", 71},   {"5'11\"", 71},
                 {"6'", 72},     {"5' x\"", 60}, {"5'7\"", 67}};
  for (const auto& H : Heights) EXPECT_EQ(HeightInInches(H.Height), H.Inches) << H.Height;
  // Without a foot mark, or without a number in front of it, there is no height to return and the
  // conversion throws.
  for (const char* Bad : {"", "57", "'7", "x' 7"})
    EXPECT_THROW(HeightInInches(Bad), cairn::EConvertError) << Bad;
  EXPECT_NEAR(HeightInInches("5' 7\"") * 2.54, 170.18, 1e-9);

  const TDateTime Today = cairn::EncodeDate(2026, 6, 1);
  // A year counts as 365.25 days. A birth 27393.75 days ago is exactly 75, and one day less is
  // still 74.
  EXPECT_EQ(CaloricAge(Today - 75 * 365.25, Today), 75);
  EXPECT_EQ(CaloricAge(Today - 75 * 365.25 + 1, Today), 74);

  const double Male = MetabolicRate("M", 154, 67, 75);
  EXPECT_EQ(CaloricText(Male), "1389.3");
  // The factor is applied to the rate as already rounded to one decimal: 1389.3 * 1.375 =
  // 1910.2875, shown as 1910.3.
  EXPECT_EQ(CaloricText(std::stod(CaloricText(Male)) * ActivityFactor("Light")), "1910.3");
  // Any sex other than "M" tried here uses the second formula. A whole result is shown without a
  // decimal part.
  for (const char* Other : {"F", "T", "X"})
    EXPECT_EQ(CaloricText(MetabolicRate(Other, 154, 67, 75)), "1292") << Other;

  // The level is matched to the last character: "Moderate " with its trailing space gives 1.5, and
  // without it the answer is 0, as for an unknown level.
  const struct {
    const char* Level;
    double Factor;
  } Levels[] = {{"Very Light", 1.2}, {"Light", 1.375},  {"Moderate ", 1.5},
                {"Heavy", 1.7},      {"Very Heavy", 2}, {"Moderate", 0}};
  for (const auto& L : Levels) EXPECT_EQ(ActivityFactor(L.Level), L.Factor) << L.Level;
}

TEST(Caloric, TheCalculatorNeedsBirthHeightAWeightAndMFOrT) {
  // One of the two weights is enough, but birth date, height and sex are each required. A height
  // of blanks counts as empty, and "U" is not an accepted sex.
  const struct {
    bool Birth;
    const char* Height;
    bool Usual, Ideal;
    const char* Sex;
    bool Enabled;
  } Cases[] = {
      {true, "5' 7\"", true, false, "M", true}, {true, "5' 7\"", false, true, "F", true},
      {true, "5' 7\"", true, true, "T", true},  {false, "5' 7\"", true, true, "M", false},
      {true, "  ", true, true, "M", false},     {true, "5' 7\"", false, false, "M", false},
      {true, "5' 7\"", true, true, "U", false}, {true, "5' 7\"", true, true, "", false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(CaloricCalculatorEnabled(C.Birth, C.Height, C.Usual, C.Ideal, C.Sex), C.Enabled)
        << C.Birth << C.Height << C.Usual << C.Ideal << C.Sex;
}

}  // namespace
}  // namespace bv
