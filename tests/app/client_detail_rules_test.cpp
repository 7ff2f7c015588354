/*
 * Checks the rules that act when a client's detail rows are created, saved, cancelled, closed or
 * deleted. The fixture inserts one client, makes it the current row of TableClients and names the
 * staff user, and the tests then expect new rows to pick up that person, client number and user. A
 * test drives a dataset through Append, Edit, Post, Cancel or Delete and reads the result either
 * from its fields or straight from the database through Column, which joins the fields of a row
 * with a bar. Expected prompts are queued before the step that raises them. Configuration changes
 * go through SetConfig, so that the open configuration row matches the database.
 */
#include "app/client_detail_rules.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/ini_file.h"
#include "app/scramble.h"
#include "app/service_keys.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

using cairn::TCairnQuery;
using cairn::TDataSet;

// Client person 7, "12.0", 5' 7" tall, born 15 December 1950 (the fixture's today is
// 14 December 2026), as the current row of TableClients.
class ClientDetails : public testing::TClientRulesTest {
 protected:
  // The doubled quote inside the SQL literal stores the height as 5' 7". The ideal weight of 0 is
  // there for the assessment test, which expects it to count as not given. SelectClient comes last
  // because the row must exist before it can be located.
  void SetUp() override {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, HEIGHT, DOB, USUAL_WEIGHT, IDEAL_WEIGHT) "
        "values (7, '12.0', '5'' 7\"', '1950-12-15', 160, 0)");
    Module().cUserFullName = "Dana Staff";
    Module().iStaffID = 42;
    SelectClient();
  }
  // Must be called again after the client's row is changed through SQL: an open table is refreshed
  // first, so that the current row shows the new values. A failed Locate ends this helper but not
  // the test that called it.
  void SelectClient() {
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    if (Clients.Active()) Clients.Refresh();
    Module().OpenTable(Clients, false);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  // The module keeps the configuration row open: it is read again after a change.
  void SetConfig(const std::string& Assignments) {
    // The text goes unchanged into the set list, so the caller quotes its own strings. There is no
    // where clause, so the update reaches every row of Config.
    Run("update Config set " + Assignments);
    if (Module().TableConfig->Active()) Module().TableConfig->Refresh();
  }
  // Gives the date as display text, the form in which the expected rows are compared, for example
  // Day(1) for tomorrow.
  static std::string Day(int Offset) { return cairn::DateToStr(cairn::Today() + Offset); }
};

// ---- Conversions

TEST(HeightToMeters, FeetAndInchesInTheWrittenForms) {
  struct TCase {
    const char* Height;
    double Metres;
  };
  // Inches are feet times 12 plus the rest, times 0.0254: 5' 7" is 67 inches, or 1.7018 m. The
  // closing inch mark, the space and the inches themselves may be left out. Inches that are not a
  // number count as 0, so 5' x" gives 60 inches, or 1.524 m.
  for (const TCase& C : {TCase{"5' 7\"", 1.7018}, TCase{"5'11", 1.8034}, TCase{"6'", 1.8288},
                         TCase{"5'7\"", 1.7018}, TCase{"6' 0\"", 1.8288}, TCase{"5' x\"", 1.524}})
    EXPECT_NEAR(ConvertHeightToMeters(C.Height), C.Metres, 1e-9) << C.Height;
  // The feet are less forgiving than the inches: an empty text, feet in words, no feet before the
  // mark, or no foot mark raise a conversion error instead of giving 0.
  for (const char* Bad : {"", "five' 7\"", "'7\"", "170 cm"})
    EXPECT_THROW(ConvertHeightToMeters(Bad), cairn::EConvertError) << Bad;
}

TEST(AgeInYears, CountsCalendarYears) {
  const auto D = [](int Y, int M, int Dd) { return cairn::EncodeDate(Y, M, Dd); };
  EXPECT_EQ(AgeInYears(D(1950, 12, 15), D(2026, 12, 14)), 75) << "the day before the birthday";
  EXPECT_EQ(AgeInYears(D(1950, 12, 15), D(2026, 12, 15)), 76);
  // Days / 365 drifts by a day every four years: 76 years less a day is 27,759 days.
  EXPECT_EQ(AgeInYears(D(1948, 2, 29), D(2024, 2, 28)), 75);
  // The birthday itself counts as a full year, also for someone born on 29 February in a leap
  // year.
  EXPECT_EQ(AgeInYears(D(1948, 2, 29), D(2024, 2, 29)), 76);
}

TEST_F(ClientDetails, DietCodesOfAMaskReadAllBits) {
  Run("insert into Diets (DIET_ID, DIET_CODE) values (1, 'LS')");
  Run("insert into Diets (DIET_ID, DIET_CODE) values (2, 'DB')");
  Run("insert into Diets (DIET_ID, DIET_CODE) values (3, 'RN')");
  Run("insert into Diets (DIET_ID, DIET_CODE) values (31, 'XL')");
  struct TCase {
    int32_t Mask;
    const char* Codes;
  };
  // Bit n-1 stands for DIET_ID n: mask 5 has bits 0 and 2 set, which gives diets 1 and 3, so
  // LS/RN. The highest diet is 31, at bit 30. Mask 9 names diet 4, which has no row, so its number
  // is shown after a question mark. A negative mask gives an empty text, although -1 has all its
  // bits set.
  for (const TCase& C : {TCase{5, "LS/RN"}, TCase{0, ""}, TCase{-1, ""}, TCase{2, "DB"},
                         TCase{int32_t{1} << 30, "XL"}, TCase{1 | 8, "LS/?4"}})
    EXPECT_EQ(ConvertDietCode(Module(), C.Mask, "/"), C.Codes) << C.Mask;
}

// ---- New rows and saves

TEST_F(ClientDetails, NewRowsGetTheClientAndTheStamps) {
  // The creation date is already there after Append, before anything is posted. Cancel then drops
  // the row, so the test leaves no individual behind.
  cairn::TCairnTable& Individuals = Module().Table("TableIndividuals");
  Module().OpenTable(Individuals, false);
  Individuals.Append();
  EXPECT_EQ(cairn::DateToStr(Individuals.FieldByName("Create_Date")->AsDateTime()), Day(0));
  Individuals.Cancel();
  // With no ethnicity stored for the client yet, the sort number starts at 1.
  TCairnQuery& Ethnicities = Open("QueryClientEthnicities");
  Ethnicities.Append();
  EXPECT_EQ(Ethnicities.FieldByName("Person_ID")->AsInteger(), 7);
  EXPECT_EQ(Ethnicities.FieldByName("Sort")->AsInteger(), 1);
  Ethnicities.Cancel();

  TCairnQuery& Notes = Open("QueryNotes");
  Notes.Append();
  Notes.FieldByName("Subject")->SetAsString("call");
  Notes.Post();
  // Only the subject was entered; the person, user, staff number and dates were filled in by the
  // rules. Last_Updated is compared with the current date and time as text, so it must agree with
  // the fixture's clock to the precision printed.
  EXPECT_EQ(Column("select Person_ID, User, Creator_ID, Note_Date, Create_Date, Last_Updated "
                   "from Notes"),
            std::vector<std::string>{"7|Dana Staff|42|" + Day(0) + "|" + Day(0) + "|" +
                                     cairn::DateTimeToStr(cairn::Now())});

  // Posted without touching a field, so the three flags must be stored as False and not left null.
  TCairnQuery& Relationship = Open("QueryEditRelationship");
  Relationship.Append();
  Relationship.Post();
  EXPECT_EQ(Column("select PERSON_ID, REFERRER, HIV_AWARE, EMERGENCY_CONTACT, User, "
                   "CREATE_DATE from Relationships"),
            std::vector<std::string>{"7|False|False|False|Dana Staff|" + Day(0)});

  // Unlike the relationship flags, the pop-up flag of a new alert starts as True.
  TCairnQuery& Alert = Open("QueryGetClientAlert");
  Alert.Append();
  Alert.FieldByName("Note")->SetAsString("Dog bites");
  Alert.Post();
  EXPECT_EQ(Column("select Person_ID, Note, Client_PopUp, User from Alerts"),
            std::vector<std::string>{"7|Dog bites|True|Dana Staff"});
  EXPECT_FALSE(Column("select Last_Update from Alerts")[0].empty());

  // Both queries write to EVENTS and are told apart by Event_Type. The X entered here is replaced
  // by C on the way to the table, while a case management row has its M right after Append.
  TCairnQuery& Counseling = Open("QueryCounselingEvents");
  Counseling.Append();
  Counseling.FieldByName("Event_Type")->SetAsString("X");
  Counseling.Post();
  TCairnQuery& CaseManagement = Open("QueryCaseManagement");
  CaseManagement.Append();
  EXPECT_EQ(CaseManagement.FieldByName("Event_Type")->AsString(), "M");
  CaseManagement.Post();
  // The counseling row carries the client number and the case management row leaves it empty,
  // hence the nothing after the last bar.
  EXPECT_EQ(Column("select Event_Type, PERSON_ID, CLIENT_ID from EVENTS order by Event_Type"),
            (std::vector<std::string>{"C|7|12.0", "M|7|"}));
}

TEST_F(ClientDetails, DiseaseRowsTakeTheNextRankAndEmptyOnesGo) {
  TCairnQuery& Diseases = Open("QueryClientDiseases");
  Diseases.Append();
  EXPECT_EQ(Diseases.FieldByName("Sort_Order")->AsInteger(), 1) << "the first disease";
  Diseases.FieldByName("Disease_ID")->SetAsInteger(4);
  Diseases.Post();
  // The next rank follows the one just stored: after a disease at 1, the new row gets 2.
  Diseases.Append();
  EXPECT_EQ(Diseases.FieldByName("Sort_Order")->AsInteger(), 2);
  // A row with a comment but a null Disease_ID does not survive Post, and neither does the next
  // one, whose Disease_ID is 0. Post raises no error in either case.
  Diseases.FieldByName("Comments")->SetAsString("no disease chosen");
  Diseases.Post();
  Diseases.Append();
  Diseases.FieldByName("Disease_ID")->SetAsInteger(0);
  Diseases.Post();
  EXPECT_EQ(Column("select Person_ID, Disease_ID, Sort_Order, User, Create_Date from "
                   "Client_Diseases"),
            std::vector<std::string>{"7|4|1|Dana Staff|" + Day(0)});
  // The open dataset must agree with the table, so the dropped rows may not linger in it.
  EXPECT_EQ(Diseases.RecordCount(), 1);
}

TEST_F(ClientDetails, SuspensionsFromTomorrowAndTheirDeletionIsRecorded) {
  TCairnQuery& Suspends = Open("QuerySuspends");
  Suspends.Append();
  // The defaults make a suspension of one day: it stops tomorrow and resumes the day after.
  EXPECT_EQ(cairn::DateToStr(Suspends.FieldByName("Stop_Dt")->AsDateTime()), Day(1));
  EXPECT_EQ(cairn::DateToStr(Suspends.FieldByName("Resume_Dt")->AsDateTime()), Day(2));
  Suspends.FieldByName("REASON")->SetAsString("hospital");
  Suspends.Post();
  EXPECT_EQ(Column("select Person_ID, CLIENT_ID, VALID, TRAN_TYPE, USER, CREATE_DATE from "
                   "Suspends"),
            std::vector<std::string>{"7|12.0|True|SUSP|Dana Staff|" + Day(0)});
  // Deleting the row leaves a line in History that holds both dates, since they can no longer be
  // read from the suspension afterwards. Event_Date stays empty, which is why the expected text
  // ends with a bar.
  Suspends.Delete();
  EXPECT_EQ(Column("select Person_ID, Client_ID, User, Event, Event_Date from History"),
            std::vector<std::string>{"7|12.0|Dana Staff|Suspension (" + Day(1) + "-" + Day(2) +
                                     ") deleted.|"});
  EXPECT_TRUE(Column("select Record_ID from Suspends").empty());

  // The deletion of a chosen suspension is recorded the same way.
  Run("insert into Suspends (Person_ID, CLIENT_ID, Stop_Dt, Resume_Dt) values (7, '12.0', "
      "'2027-01-04', '2027-01-09')");
  TCairnQuery& Chosen = Module().Query("QuerySelectSuspensionForDeletion");
  // The first suspension is gone, so the one row left in the table supplies the number. The
  // parameter has to be set before the query is opened.
  Chosen.ParamByName("Record_ID")
      .SetAsInteger(std::stoi(Column("select Record_ID from Suspends")[0]));
  Module().OpenQuery(Chosen);
  Chosen.Delete();
  // The earlier deletion has already put one event into History, so the last entry is the one to
  // compare.
  EXPECT_EQ(Column("select Event from History").back(),
            "Suspension (" + cairn::DateToStr(cairn::EncodeDate(2027, 1, 4)) + "-" +
                cairn::DateToStr(cairn::EncodeDate(2027, 1, 9)) + ") deleted.");
}

// A row changed by someone else since it was read is refreshed and edited again, as the shared
// handlers answer it.
TEST_F(ClientDetails, SuspensionEditOfAChangedRowIsRefreshed) {
  Run("insert into Suspends (Person_ID, CLIENT_ID, REASON) values (7, '12.0', 'first')");
  TCairnQuery& Suspends = Open("QuerySuspends");
  ASSERT_EQ(Suspends.RecordCount(), 1);
  // Changes the row behind the open dataset, which still holds the value 'first'.
  Run("update Suspends set REASON = 'changed'");
  Prompt.Expect(pkWarning,
                "The record you are trying to edit has been modified since it was last "
                "retrieved, the record will now be refreshed");
  // The edit is not refused: after the warning the dataset is in edit state and shows the new
  // value, so the user goes on from what is really stored.
  Suspends.Edit();
  EXPECT_EQ(Suspends.State(), cairn::dsEdit);
  EXPECT_EQ(Suspends.FieldByName("REASON")->AsString(), "changed");
  Suspends.Cancel();
}

// ---- Assessments

TEST_F(ClientDetails, AssessmentDefaultsAndArithmetic) {
  // With this format the weight is taken in pounds, which the BMI expected below divides by 2.2.
  SetConfig("POSTAL_FORMAT = 'USA'");
  TCairnQuery& Assessments = Open("QueryAssessments");
  Assessments.Append();
  EXPECT_EQ(Assessments.FieldByName("Age")->AsInteger(), 75) << "birthday tomorrow";
  EXPECT_EQ(Assessments.FieldByName("Usual_Wt")->AsInteger(), 160);
  EXPECT_TRUE(Assessments.FieldByName("Ideal_Wt")->IsNull()) << "0 is not taken";
  EXPECT_EQ(Assessments.FieldByName("Staff_Memb")->AsString(), "Dana Staff");
  EXPECT_FALSE(Assessments.FieldByName("Follow_Up_Completed")->AsBoolean());
  Assessments.FieldByName("Weight")->SetAsInteger(150);
  Assessments.FieldByName("Ideal_Wt")->SetAsInteger(120);
  Assessments.FieldByName("LDL_Cholesterol")->SetAsInteger(130);
  Assessments.FieldByName("HDL_Cholesterol")->SetAsInteger(52);
  // The order of the arithmetic shows here: the goal percentage uses the BMI entered, 22 / 20 =
  // 1.1, and after that the BMI is worked out anew from weight and height. Computed the other way
  // round, the ratio would be about 0.93.
  Assessments.FieldByName("Goal_BMI")->SetAsFloat(22);
  Assessments.FieldByName("BMI")->SetAsFloat(20);
  Assessments.FieldByName("Goal_BCM")->SetAsInteger(30);
  Assessments.Post();
  auto Value = [&](const char* F) { return Assessments.FieldByName(F)->AsFloat(); };
  // The weight of 150 is set against the usual 160, giving 93.75, and against the ideal 120,
  // giving 125. The cholesterol ratio is 130 / 52 = 2.5.
  EXPECT_NEAR(Value("Pct_Usl_Wt"), 150.0 / 160 * 100, 1e-9);
  EXPECT_NEAR(Value("Pct_Ideal_Wt"), 125, 1e-9);
  EXPECT_NEAR(Value("LDL_HDL_RATIO"), 2.5, 1e-9);
  EXPECT_NEAR(Value("PCT_GOAL_BMI"), 1.1, 1e-9) << "a ratio of the BMI stored before";
  EXPECT_TRUE(Assessments.FieldByName("PCT_GOAL_BCM")->IsNull()) << "no BCM";
  EXPECT_NEAR(Value("BMI"), 150 / 2.2 / (1.7018 * 1.7018), 1e-9);
  EXPECT_NEAR(Value("BMI"), 23.5, 0.05);
  EXPECT_FALSE(Assessments.FieldByName("Last_Updated")->IsNull());

  struct TCase {
    const char* Format;
    double BMI;  // 0: left as entered
  };
  // The same row is edited once for each format. UK takes the weight as kilograms, so 70 kg at
  // 1.7018 m gives about 24.17; CAN and OTH compute nothing and must leave the 19 entered.
  for (const TCase& C : {TCase{"UK", 70 / (1.7018 * 1.7018)}, TCase{"CAN", 0}, TCase{"OTH", 0}}) {
    SetConfig(std::string("POSTAL_FORMAT = '") + C.Format + "'");
    Assessments.Edit();
    Assessments.FieldByName("Weight")->SetAsInteger(70);
    Assessments.FieldByName("BMI")->SetAsFloat(19);
    Assessments.Post();
    EXPECT_NEAR(Value("BMI"), C.BMI ? C.BMI : 19, 1e-9) << C.Format;
  }
}

TEST_F(ClientDetails, AWrongHeightRefusesTheAssessmentAndClosingAsks) {
  SetConfig("POSTAL_FORMAT = 'UK'");
  Run("update Clients set HEIGHT = '170cm'");
  SelectClient();
  TCairnQuery& Assessments = Open("QueryAssessments");
  Assessments.Append();
  Assessments.FieldByName("Weight")->SetAsInteger(70);
  Prompt.Expect(pkError, NotAHeightText);
  // The height has no foot mark, so the BMI cannot be computed. The user sees the error text, and
  // the silent EAbort stops the save with the row still in insert state, so the entry is not lost.
  EXPECT_THROW(Assessments.Post(), cairn::EAbort);
  EXPECT_EQ(Assessments.State(), cairn::dsInsert);
  // The first pass closes the row left over from the refused save and answers No, which discards
  // it. The second starts a new row with an empty height and no weight, so answering Yes can save
  // it. Each pass reopens the query, because the next one needs it open to append.
  for (TPromptAnswer Answer : {paNo, paYes}) {
    if (Answer == paYes) {
      Run("update Clients set HEIGHT = ''");
      SelectClient();
      Assessments.Append();
    }
    Prompt.Expect(pkWarning, SaveAssessmentText, Answer);
    Assessments.Close();
    EXPECT_EQ(Column("select PERSON_ID from Assessments").size(), Answer == paYes ? 1u : 0u);
    Module().OpenQuery(Assessments);
  }
}

// ---- NAPIS

class Napis : public ClientDetails {
 protected:
  // Sets a threshold of 6 and a follow-up after 30 days; the comparison operator is left to each
  // test. The base setup runs first because it provides the current client. The hook records the
  // due date in place of creating an alert.
  void SetUp() override {
    ClientDetails::SetUp();
    SetConfig(
        "NSI_SCORE_FIELDNAME = 'FOOT_FLOAT_NSI_Score', NSI_SCORE_VALUE = 6, "
        "NSI_FOLLOWUP_DAYS = 30");
    Module().ClientDetailRules().CreateAlert = [this](cairn::TDateTime Due) {
      Alerts.push_back(Due);
      return 1;
    };
  }
  void Save(double Score) {
    TCairnQuery& Query = Open("QueryNAPIS");
    Query.Append();
    // The screening form numbers its screenings.
    Query.FieldByName("Record_ID")->SetAsInteger(++LastScreening);
    Query.FieldByName("Person_ID")->SetAsInteger(7);
    // With the 30 days configured, this date makes the follow-up due on 31 December 2026.
    Query.FieldByName("HEAD_DATE__Assessment_Date")->SetAsDateTime(cairn::EncodeDate(2026, 12, 1));
    Query.FieldByName("FOOT_FLOAT_NSI_Score")->SetAsFloat(Score);
    Query.Post();
  }
  std::vector<cairn::TDateTime> Alerts;
  int32_t LastScreening = 0;
};

TEST_F(Napis, LabelsFromTheFieldNames) {
  TCairnQuery& Query = Open("QueryNAPIS");
  struct TCase {
    const char* Field;
    const char* Label;
  };
  // The prefix that marks section and type is dropped, underscores become spaces, and each word
  // gets one capital with the rest in lower case, so NSI turns into Nsi and ID into Id. Names
  // without such a prefix, like Case_Manager, keep all their words.
  for (const TCase& C :
       {TCase{"HEAD_DATE__Assessment_Date", "Assessment Date"},
        TCase{"NSI__COMBO_Eats_Alone", "Eats Alone"}, TCase{"FOOT_FLOAT_NSI_Score", "Nsi Score"},
        TCase{"ADL__STRNG_Ambulatory_Device_Desc", "Ambulatory Device Desc"},
        TCase{"Record_ID", "Record Id"}, TCase{"Case_Manager", "Case Manager"}})
    EXPECT_EQ(Query.FieldByName(C.Field)->DisplayLabel(), C.Label) << C.Field;
}

TEST_F(Napis, FollowUpAtTheThresholdUnderBothOperators) {
  const cairn::TDateTime Due = cairn::EncodeDate(2026, 12, 31);
  struct TCase {
    const char* Operator;
    double Score;
    bool Asked;
    TPromptAnswer Answer;
  };
  // The score stands to the left of the operator: 5 >= 6 and 7 <= 6 are false and ask nothing,
  // while 6 meets the threshold under both. An alert needs the condition and a Yes; the last case
  // meets the condition but is answered No.
  for (const TCase& C :
       {TCase{">=", 6, true, paYes}, TCase{"<=", 6, true, paYes}, TCase{">=", 5, false, paNone},
        TCase{"<=", 7, false, paNone}, TCase{">=", 9, true, paNo}}) {
    SetConfig(std::string("NSI_SCORE_COMPARISON_OPERATOR = '") + C.Operator + "'");
    // The cases share one fixture, so alerts from the case before have to be cleared.
    Alerts.clear();
    if (C.Asked) Prompt.Expect(pkConfirmation, FollowUpSuggestedText, C.Answer);
    Save(C.Score);
    EXPECT_EQ(Alerts, C.Answer == paYes ? std::vector<cairn::TDateTime>{Due}
                                        : std::vector<cairn::TDateTime>{})
        << C.Operator << C.Score;
  }
}

TEST_F(Napis, TheScoreStatementRunsFirst) {
  // The stored statement raises the score to 8. The screening is saved with 1, which is below the
  // threshold of 6, so the question can come up only if the statement runs before the score is
  // compared. Staff_ID is filled in even though it stands inside quotes in the statement, which is
  // how 42 gets into the text field.
  Run("insert into Queries (QUERY_NAME, QUERY_LINES) values ('CALC_NSI_ADL_IADL_SCORES', "
      "'update NAPIS set FOOT_FLOAT_NSI_Score = 8, Case_Manager = '':Staff_ID'' where "
      "Record_ID = :Record_ID and Person_ID = :Person_ID')");
  SetConfig("NSI_SCORE_COMPARISON_OPERATOR = '>='");
  Prompt.Expect(pkConfirmation, FollowUpSuggestedText, paYes);
  Save(1);
  EXPECT_EQ(Column("select FOOT_FLOAT_NSI_Score, Case_Manager from NAPIS"),
            std::vector<std::string>{"8|42"});
  EXPECT_EQ(Alerts.size(), 1u);
  // A score field that does not exist is reported; the screening stays.
  SetConfig("NSI_SCORE_FIELDNAME = 'FOOT_FLOAT_None'");
  Prompt.Expect(pkError, "Field 'FOOT_FLOAT_None' not found");
  Save(1);
  EXPECT_EQ(Column("select Record_ID from NAPIS").size(), 2u);
}

// ---- The configuration row

class ConfigKeys : public TConfigFormKeys {
 public:
  // Counts the calls, so that the test can tell one save from several.
  void SaveAPIEdits() override { ++Saved; }
  void SetlAPIKeysEdited(bool Value) override { Edited = Value; }
  int Saved = 0;
  // Starts as true so that the reset to false can be seen.
  bool Edited = true;
};

TEST_F(ClientDetails, ConfigurationRowIsTidiedAndTheKeyHooksRun) {
  cairn::TCairnTable& Config = *Module().TableConfig;
  Module().OpenTable(Config, false);
  Config.Edit();
  // All seven days are cleared and then one is set, so the post must turn the six nulls into False
  // without touching Wednesday.
  for (const char* Day : {"DMON", "DTUE", "DWED", "DTHU", "DFRI", "DSAT", "DSUN"})
    Config.FieldByName(Day)->Clear();
  Config.FieldByName("DWED")->SetAsBoolean(true);
  // Each quote mark, single or double, becomes a space, which gives two spaces before the word
  // meal and three after it. The space left by the last mark is gone from the value read back.
  Config.FieldByName("NO_DELIVERY_LABEL")->SetAsString("No \"meal\" 'today'");
  Config.Post();  // no configuration form: nothing else happens
  EXPECT_EQ(Column("select DMON, DWED, DSUN, NO_DELIVERY_LABEL from Config"),
            std::vector<std::string>{"False|True|False|No  meal   today"});

  ConfigKeys Form;
  Module().ClientDetailRules().ConfigForm = &Form;
  Config.Edit();
  Config.FieldByName("ORGANIZATN")->SetAsString("Meals");
  Config.Post();
  // One post with a form attached saves the keys exactly once.
  EXPECT_EQ(Form.Saved, 1);
  Config.Edit();
  Config.Cancel();
  // After an edit that is cancelled, the form no longer counts its keys as edited.
  EXPECT_FALSE(Form.Edited);
  // The rules hold a plain pointer to the local form, so it has to be taken back before the form
  // goes out of scope.
  Module().ClientDetailRules().ConfigForm = nullptr;
}

TEST_F(ClientDetails, EditedKeysAreWrittenEncryptedToTheirPrivateIniFiles) {
  TAPIKeyEdits Keys(ServiceKeyStore(Module()));
  Keys.WorkWaveAPI = "ww-1";
  // Setting a key does not raise the edited flag by itself; without SetlAPIKeysEdited(true) the
  // save does nothing.
  Keys.SaveAPIEdits();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(DataDirectory + "/WorkWave.ini")))
      << "nothing edited, nothing written";
  Keys.GoogleMapsAPI = "gm-2";
  Keys.CloudAPIKey = "cloud-key-3";
  Keys.CloudSecret = "cloud-secret-4";
  Keys.CloudCallbackURL = "https://example.org/cb";
  Keys.BackupArchivePassword = "archive-pass-5";
  Keys.SetlAPIKeysEdited(true);
  Keys.SaveAPIEdits();
  // The save lowers the flag again, so a second call has nothing to write until the next edit.
  EXPECT_FALSE(Keys.lAPIKeysEdited());
  struct TCase {
    const char* File;
    const char* Ident;
    const char* Value;
  };
  // Four of the values share CloudBackup.ini under names of their own, so writing one must keep
  // the others in the file.
  for (const TCase& C : {TCase{"WorkWave.ini", "WorkWaveAPI", "ww-1"},
                         TCase{"GoogleMaps.ini", "GoogleMapsAPI", "gm-2"},
                         TCase{"CloudBackup.ini", "API_Key", "cloud-key-3"},
                         TCase{"CloudBackup.ini", "Secret", "cloud-secret-4"},
                         TCase{"CloudBackup.ini", "Callback_URL", "https://example.org/cb"},
                         TCase{"CloudBackup.ini", "Archive_Password", "archive-pass-5"}}) {
    const std::string Path = DataDirectory + "/" + C.File;
    // Reads the file directly and not through the key store, so the text is seen as it lies on
    // disk: in encrypted form and without the plain value anywhere in it.
    const std::string Stored = TIniFile(Path).ReadString("API_Keys", C.Ident, "");
    EXPECT_TRUE(IsEncryptedForm(Stored)) << C.Ident << " is kept encrypted";
    EXPECT_EQ(Stored.find(C.Value), std::string::npos) << C.Ident;
    // Neither the group nor other users may read the file.
    EXPECT_EQ(
        QFile::permissions(QString::fromStdString(Path)) & (QFile::ReadGroup | QFile::ReadOther),
        QFileDevice::Permissions{})
        << C.File;
  }
  // A fresh object has none of the values in memory, so what it loads must have been read and
  // decrypted from the files.
  TAPIKeyEdits Loaded(ServiceKeyStore(Module()));
  Loaded.LoadAPIKeys();
  EXPECT_EQ(Loaded.WorkWaveAPI, "ww-1");
  EXPECT_EQ(Loaded.GoogleMapsAPI, "gm-2");
  EXPECT_EQ(Loaded.CloudAPIKey, "cloud-key-3");
  EXPECT_EQ(Loaded.CloudSecret, "cloud-secret-4");
  EXPECT_EQ(Loaded.CloudCallbackURL, "https://example.org/cb");
  EXPECT_EQ(Loaded.BackupArchivePassword, "archive-pass-5");
}

}  // namespace
}  // namespace bv
