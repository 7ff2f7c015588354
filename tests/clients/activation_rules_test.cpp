/*
 * Drives the activation wizard's rules directly, against a database holding one new client with
 * services, funding sources and diets. FormShow fills the lists and seeds a working copy from the
 * current client row, the choices change that copy, and FormCloseQuery judges it according to
 * cWhichButton, which must be set before the call. A Finish puts the values on the client row and
 * leaves it in edit for the caller to post, while neighbours' stops and funding uses go to the
 * database at once. The tests therefore check three places: the working copy, the row's state and
 * the stored tables.
 */
#include "clients/activation_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/service_rules.h"
#include "clients/health_rules.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

// The items wizard as the activation wizard uses it, recording each call.
class TRecordedItems : public TActivationItems {
 public:
  // True gives one weekday its own items and the other days the general ones. ChosenDay then tells
  // which weekday.
  bool Specific = false;
  // Counted from Monday as 0, so 2 is WED; -1 means no day was chosen.
  int Day = -1;
  const char* FailOn = nullptr;  // a day code whose copy fails
  bool Abort = false;            // silently, as a declined question does
  // Kept in call order, since the delete has to come before the copies.
  std::vector<std::string> Calls;
  void DeleteClientItems() override { Calls.push_back("delete"); }
  bool DaySpecific() const override { return Specific; }
  int ChosenDay() const override { return Day; }
  void CopyItemsToClient(TItemSet Set, std::string_view DayCode) override {
    // Throws before recording, so a failed copy does not show up in Calls. EAbort and an ordinary
    // exception are told apart by the rules: the first keeps the wizard open without a message,
    // the second shows its text and ends the wizard.
    if (FailOn != nullptr && DayCode == FailOn) {
      if (Abort) throw cairn::EAbort();
      throw std::runtime_error("The items are locked.");
    }
    Calls.push_back(std::string(Set == isGeneral ? "general " : "day ") + std::string(DayCode));
  }
};

// Person 7, code "12.0", a new client, as the current row; two delivery services and a meal
// service, three funding sources (service 1's default is "OAA").
class Activation : public testing::TClientRulesTest {
 protected:
  void SetUp() override {
    SignIn("A");
    // The agency delivers Monday to Friday, and at most two diet modifications may be checked; the
    // tests below count on both.
    Run("update Config set DMON = True, DTUE = True, DWED = True, DTHU = True, DFRI = True, "
        "DSAT = False, DSUN = False, MAXDIETMOD = 2");
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL, "
        "DEFAULT_FREQUENCY, DEFAULT_FUNDING_SOURCE, DMON, DTUE, DWED, DTHU, DFRI, DSAT, DSUN) "
        "values (1, 'Hot Meals', 'D', True, 'E', 1, True, False, True, False, True, False, "
        "False)");
    // Its default frequency "X" is not a known one and must fall back to "O".
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL, "
        "DEFAULT_FREQUENCY, DMON, DTUE, DWED, DTHU, DFRI, DSAT, DSUN) values (2, 'Frozen', "
        "'D', True, 'X', False, True, False, True, False, False, False)");
    // Services 3 and 4 exist to be left out of the wizard's list: this one is not of type 'D', and
    // the next has MUTL_EXCL False.
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL) values (3, "
        "'Counseling', 'C', True)");
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL) values (4, "
        "'Groceries', 'D', False)");
    Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('OAA', 'Older Americans')");
    Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('T3', 'Title Three')");
    Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('PVT', 'Private Pay')");
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low Salt', 'LS')");
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Diabetic', 'DB')");
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (3, 'Renal', 'RN')");
    // DIET_RESTR is a sum of bits in the order of the diet list. 2 stands for the second diet
    // alone, and 3 would be the first two together.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS, DEPENDENT, DEF_RTE, "
        "DEF_STOP, DIET_RESTR) values (7, '12.0', 'Abel', 'N', 'N', 'R12', 4, 2)");
    // The Config row was changed by SQL behind the table's back, so the table must read it again
    // before the rules use it.
    Module().TableConfig->Refresh();
    Module().OpenTable(Client(), false);
    // The rules work on whichever client row is current, so person 7 has to be found before a test
    // makes its rules object.
    ASSERT_TRUE(Client().Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  cairn::TCairnTable& Client() { return Module().Table("TableClients"); }
  // The wizard shown and filled in completely for service 1 from "Title Three".
  void Fill(TActivationRules& Rules) {
    Rules.FormShow(true);
    Rules.ServiceChanged(1);
    // Not the default source of service 1, so a Finish with this choice adds a funding use unless
    // the client already has one for it.
    Rules.FundingText = "Title Three";
  }
  // The return value of FormCloseQuery says whether the wizard may close, and OK whether it ended
  // with success. This helper insists on closing and hands back OK, so the tests where the wizard
  // must stay open call FormCloseQuery themselves.
  bool Finish(TActivationRules& Rules, TActivationItems* Items = nullptr) {
    Rules.cWhichButton = "Finish";
    bool OK = false;
    EXPECT_TRUE(Rules.FormCloseQuery(OK, Items));
    return OK;
  }
  // Neighbours share the code "20.0" unless told otherwise; the person number tells them apart.
  void Neighbour(int Person, const char* Route, double Stop, const char* Code = "20.0") {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, DEF_RTE, DEF_STOP) values (" +
        std::to_string(Person) + ", '" + Code + "', '" + Route + "', " + std::to_string(Stop) +
        ")");
  }
  // The other clients' stops as stored, such as "20|3". Person 7 is left out because its stop goes
  // to the row in edit and not to the database.
  std::vector<std::string> Stops() {
    return Column("select PERSON_ID, DEF_STOP from Clients where PERSON_ID <> 7 order by "
                  "PERSON_ID");
  }
};

TEST(ActivationStart, MealsStartOnTheNextDayTheAgencyAndTheClientDeliver) {
  // Monday 14 December 2026.
  const cairn::TDateTime Monday = cairn::EncodeDate(2026, 12, 14);
  const std::array<bool, 7> Weekdays = {true, true, true, true, true, false, false};
  const std::array<bool, 7> NoTuesday = {true, false, true, true, true, false, false};
  const std::array<bool, 7> None{};
  const std::array<bool, 7> MondayOnly = {true, false, false, false, false, false, false};
  // The search begins tomorrow and takes the first day open to both agency and client, where a
  // client without days sets no limit. From Monday with Tuesday closed it finds Wednesday, +2. A
  // client with Monday only waits a full week, +7, as today does not count. The time in Monday +
  // 0.75 is dropped.
  struct TCase {
    cairn::TDateTime Today;
    std::array<bool, 7> Agency, Client;
    cairn::TDateTime Start;
  } Cases[] = {
      {Monday, Weekdays, None, Monday + 1},
      {Monday, NoTuesday, None, Monday + 2},
      {Monday + 4, Weekdays, None, Monday + 7},  // Friday: next Monday
      {Monday, Weekdays, MondayOnly, Monday + 7},
      {Monday + 0.75, NoTuesday, MondayOnly, Monday + 7},
      {Monday, None, None, Monday + 1},  // no service day at all: tomorrow
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(NextServiceDay(C.Today, C.Agency, C.Client), C.Start) << C.Today;
}

TEST_F(Activation, TheShowFillsTheListsAndSeedsTheWorkingCopy) {
  TActivationRules Rules(Module());
  Rules.FormShow(false);
  EXPECT_EQ(Rules.cWhichButton, "None");
  ASSERT_EQ(Rules.Services.size(), 2u);
  EXPECT_EQ(Rules.Services[0].Text, "Hot Meals");
  EXPECT_EQ(Rules.Services[0].Value, "1");
  EXPECT_EQ(Rules.Services[1].Value, "2");
  ASSERT_EQ(Rules.Fundings.size(), 3u);
  // The text shown joins code and name with a tab, but the value is the name alone, and that is
  // what FundingText holds.
  EXPECT_EQ(Rules.Fundings[0].Text, "OAA\tOlder Americans");
  EXPECT_EQ(Rules.Fundings[0].Value, "Older Americans");
  EXPECT_EQ(Rules.Diets, (std::vector<std::string>{"Low Salt - LS", "Diabetic - DB", "Renal - RN"}));
  EXPECT_EQ(Rules.WeekdayEnabled, (std::array<bool, 7>{true, true, true, true, true, false, false}));
  EXPECT_FALSE(Rules.ColdBagVisible);
  // Before a service is chosen only the agency's days count here, so the day after Monday the 14th
  // will do.
  EXPECT_EQ(Rules.Working.Start_Dte, cairn::Today() + 1);
  EXPECT_EQ(Rules.Working.Client_ID, "12.0");
  EXPECT_EQ(Rules.Working.Def_Rte, "R12");
  EXPECT_EQ(Rules.Working.Def_Stop, 4);
  EXPECT_EQ(Rules.Working.Diet_Restr, 2);
  EXPECT_EQ(Rules.DietChecked, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(Rules.Working.Svcs_Used, 0);
  EXPECT_EQ(Rules.Working.Fund_Cd, "   ");
  Rules.FormShow(true);
  EXPECT_TRUE(Rules.ColdBagVisible);
}

TEST_F(Activation, ButtonsFollowThePage) {
  // The page numbers 7 and 8 below are written out, so adding a page to the wizard means changing
  // them too.
  for (int Page = 0; Page <= WizardLastPage; ++Page) {
    const TActivationButtons B = ActivationButtonsForPage(Page);
    EXPECT_EQ(B.Start, Page == 0) << Page;
    EXPECT_EQ(B.Prior, Page >= 1) << Page;
    EXPECT_EQ(B.Next, Page >= 1 && Page <= 7) << Page;
    EXPECT_EQ(B.Finish, Page == 8) << Page;
    EXPECT_TRUE(B.Exit);
  }
  EXPECT_TRUE(FrequencyControlsFor("O").Weekdays);
  EXPECT_FALSE(FrequencyControlsFor("O").Episodic);
  EXPECT_TRUE(FrequencyControlsFor("E").Episodic);
  EXPECT_FALSE(FrequencyControlsFor("E").Weekdays);
  EXPECT_FALSE(FrequencyControlsFor("").Weekdays || FrequencyControlsFor("").Episodic);
}

TEST_F(Activation, AServiceProposesItsDaysAndFrequencyUnlessTheClientHasDays) {
  struct TCase {
    bool ClientMonday;
    int Service;
    std::array<bool, 7> Days;
    const char* Frequency;
  };
  // SUNDAY is True in all three rows but does not by itself count as the client having days: the
  // first two still get the service's. With MONDAY True as well, the client's Monday and Sunday
  // stand and nothing is mixed in from the service.
  const TCase Cases[] = {
      {false, 1, {true, false, true, false, true, false, false}, "E"},
      {false, 2, {false, true, false, true, false, false, false}, "O"},  // "X" is not one
      {true, 1, {true, false, false, false, false, false, true}, "E"},
  };
  for (const TCase& C : Cases) {
    Run(std::string("update Clients set MONDAY = ") + (C.ClientMonday ? "True" : "False") +
        ", SUNDAY = True where PERSON_ID = 7");
    // The row was changed by SQL, and FormShow reads the client from the table, so the table must
    // be refreshed first.
    Client().Refresh();
    TActivationRules Rules(Module());
    Rules.FormShow(true);
    Rules.ServiceChanged(C.Service);
    EXPECT_EQ(Rules.Weekdays, C.Days) << C.Service << C.ClientMonday;
    EXPECT_EQ(Rules.Working.Delivery_Type, C.Frequency);
    EXPECT_EQ(Rules.Working.Svcs_Used, C.Service);
    EXPECT_FALSE(Rules.ServiceText.empty());
  }
  // A service with no default frequency at all.
  Run("update Services set DEFAULT_FREQUENCY = NULL where SERVICE_ID = 1");
  TActivationRules Rules(Module());
  Rules.FormShow(true);
  Rules.ServiceChanged(1);
  EXPECT_EQ(Rules.Working.Delivery_Type, "O");
}

TEST_F(Activation, ADietBeyondTheLimitIsUnchecked) {
  TActivationRules Rules(Module());
  Rules.FormShow(true);
  // The box is set before DietClicked, as a real click would have done by then. The handler reads
  // the new state, giving 1 + 2 = 3.
  Rules.DietChecked[0] = true;
  Rules.DietClicked(0);
  EXPECT_EQ(Rules.Working.Diet_Restr, 3);
  EXPECT_EQ(Rules.Working.Diet_Desc, "Low Salt - LS~Diabetic - DB");
  Rules.DietChecked[2] = true;
  Prompt.Expect(pkWarning, "No more than 2 modifications may be selected.");
  Rules.DietClicked(2);
  // The third check is taken back and the sum stays 3, so the boxes and the working copy still
  // agree.
  EXPECT_EQ(Rules.DietChecked, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(Rules.Working.Diet_Restr, 3);
  Rules.DietChecked[0] = false;
  Rules.DietClicked(0);
  EXPECT_EQ(Rules.Working.Diet_Restr, 2);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Activation, TheBagCodeLookUpTellsItsResult) {
  Run("insert into Cold_Bag_Usage (Bag_ID, Diet_Restr) values (44, 2)");
  TActivationRules Rules(Module());
  Rules.FormShow(true);
  Prompt.Expect(pkInformation, SuccessfulBagCodeText);
  EXPECT_TRUE(Rules.LookUpBagCode());
  EXPECT_EQ(Rules.Working.Cold_Bag_ID, 44);
  // No bag is stored for 6, as the look-up needs the same diet sum. The bag found earlier, 44,
  // stays in the working copy.
  Rules.Working.Diet_Restr = 6;
  Prompt.Expect(pkWarning, NoBagCodeText);
  EXPECT_FALSE(Rules.LookUpBagCode());
  EXPECT_EQ(Rules.Working.Cold_Bag_ID, 44);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Activation, AMissingValueKeepsTheWizardOpenButExitCloses) {
  struct TCase {
    const char* What;
    void (*Clear)(TActivationRules&);
  };
  // Each row empties one required value of an otherwise complete wizard, so the warning can come
  // only from that value.
  const TCase Cases[] = {
      {"service", [](TActivationRules& R) { R.ServiceText.clear(); }},
      {"route", [](TActivationRules& R) { R.Working.Def_Rte.clear(); }},
      {"funding", [](TActivationRules& R) { R.FundingText.clear(); }},
      {"start", [](TActivationRules& R) { R.Working.Start_Dte.reset(); }},
  };
  for (const TCase& C : Cases) {
    TActivationRules Rules(Module());
    Fill(Rules);
    C.Clear(Rules);
    bool OK = true;
    // "None" is what FormShow sets, so closing without any button is held to the same check as
    // Finish.
    for (const char* Button : {"Finish", "None"}) {
      Rules.cWhichButton = Button;
      Prompt.Expect(pkWarning, WizardValuesMissingText);
      EXPECT_FALSE(Rules.FormCloseQuery(OK)) << C.What << " " << Button;
    }
    Rules.cWhichButton = "Exit";
    EXPECT_TRUE(Rules.FormCloseQuery(OK)) << C.What;
    EXPECT_FALSE(OK);
  }
  // A complete Exit writes nothing either.
  TActivationRules Rules(Module());
  Fill(Rules);
  Rules.cWhichButton = "Exit";
  bool OK = true;
  EXPECT_TRUE(Rules.FormCloseQuery(OK));
  EXPECT_FALSE(OK);
  EXPECT_EQ(Client().State(), cairn::dsBrowse);
  EXPECT_EQ(Column("select STATUS from Clients"), std::vector<std::string>{"N"});
  EXPECT_TRUE(Column("select RECORD_ID from FundUses").empty());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Activation, FinishPutsTheWorkingValuesOnTheClientAndTheCallerSavesThem) {
  Run("insert into Cold_Bag_Usage (Bag_ID, Diet_Restr) values (44, 2)");
  TActivationRules Rules(Module());
  Fill(Rules);
  // Stop 0 is written like any other stop but makes no claim on the route.
  Rules.Working.Def_Stop = 0;
  Rules.Working.Cold_Bag_ID = 44;
  // Set after the service was chosen, and different from its days on purpose. The client's day
  // fields must follow these, while the start date keeps to the service's: Wednesday the 16th, not
  // Thursday the 17th.
  Rules.Weekdays = {true, false, false, true, false, false, false};
  EXPECT_TRUE(Finish(Rules));
  ASSERT_EQ(Client().State(), cairn::dsEdit);
  // The transaction is closed before the wizard returns, even though the client row still waits in
  // edit.
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  auto Text = [&](const char* Field) { return Client().FieldByName(Field)->AsString(); };
  EXPECT_EQ(Text("STATUS"), "A");
  // The first of Hot Meals' days (Monday, Wednesday, Friday) after Monday the 14th.
  EXPECT_EQ(Client().FieldByName("START_DTE")->AsDateTime(), cairn::EncodeDate(2026, 12, 16));
  EXPECT_EQ(Text("SVCS_USED"), "1");
  EXPECT_EQ(Text("DELIVERY_TYPE"), "E");
  EXPECT_EQ(Text("DIET_RESTR"), "2");
  EXPECT_EQ(Text("COLD_BAG_ID"), "44");
  EXPECT_EQ(Text("DEF_RTE"), "R12");
  EXPECT_EQ(Text("DEF_STOP"), "0");
  EXPECT_EQ(Text("MONDAY") + Text("TUESDAY") + Text("THURSDAY"), "TrueFalseTrue");
  EXPECT_EQ(Column("select STATUS from Clients"), std::vector<std::string>{"N"})
      << "the client is saved by the caller";
  // What the intake's re-seating does: the save with its audit trail.
  Client().Post();
  EXPECT_EQ(Column("select STATUS, SVCS_USED from Clients"), std::vector<std::string>{"A|1"});
  const auto Events = Column("select EVENT from History where PERSON_ID = 7");
  EXPECT_NE(std::find(Events.begin(), Events.end(), "Status changed from Never Started to Active."),
            Events.end());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Activation, ATakenStopAsksAndMovesTheOthersUp) {
  // Person 7 wants stop 4 on R12, which 21 holds. On yes, 21 goes to 5 and 22 from 6 to 7,
  // although 5 was free and no gap was needed there. Stop 3 lies before the wanted one and R9 is
  // another route, so both stay.
  Neighbour(20, "R12", 3);
  Neighbour(21, "R12", 4);
  Neighbour(22, "R12", 6);
  Neighbour(23, "R9", 5);
  struct TCase {
    TPromptAnswer Answer;
    std::vector<std::string> After;
  };
  for (const TCase& C : {TCase{paNo, {"20|3", "21|4", "22|6", "23|5"}},
                         TCase{paYes, {"20|3", "21|5", "22|7", "23|5"}}}) {
    // The Finish of the row before left the client in edit with its values; cancelling gives the
    // next row the stored client again.
    if (Client().State() == cairn::dsEdit) Client().Cancel();
    TActivationRules Rules(Module());
    Fill(Rules);
    Prompt.Expect(pkConfirmation, RouteRoomText("R12", "4"), C.Answer);
    EXPECT_TRUE(Finish(Rules));
    EXPECT_EQ(Stops(), C.After);
    // The client gets stop 4 whether or not the others were moved.
    EXPECT_EQ(Client().FieldByName("DEF_STOP")->AsFloat(), 4);
    Run("update Clients set DEF_STOP = 4 where PERSON_ID = 21");
    Run("update Clients set DEF_STOP = 6 where PERSON_ID = 22");
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Activation, NoRouteQuestionForAFractionalOrZeroStopOrADependent) {
  // Each stop tried below is already taken by one of these three, so the question is missing
  // because of the rule and not because the stop was free.
  Neighbour(20, "R12", 4);
  Neighbour(21, "R12", 4.5);
  Neighbour(22, "R12", 0);
  struct TCase {
    double Stop;
    const char* Code;
    const char* Dependent;
  };
  // A code with a part after the point other than 0, as "12.1", counts as a dependent just as the
  // "Y" flag does.
  const TCase Cases[] = {
      {4.5, "12.0", "N"}, {0, "12.0", "N"}, {4, "12.1", "N"}, {4, "12.0", "Y"}};
  for (const TCase& C : Cases) {
    if (Client().State() == cairn::dsEdit) Client().Cancel();
    TActivationRules Rules(Module());
    Fill(Rules);
    Rules.Working.Def_Stop = C.Stop;
    Rules.Working.Client_ID = C.Code;
    Rules.Working.Dependent = C.Dependent;
    EXPECT_TRUE(Finish(Rules)) << C.Stop << C.Code << C.Dependent;
    EXPECT_EQ(Stops(), (std::vector<std::string>{"20|4", "21|4.5", "22|0"}));
  }
  EXPECT_EQ(Prompt.Asked(), std::vector<std::string>{});
}

TEST_F(Activation, AFundingUseOnlyForASourceNeitherCurrentNorDefault) {
  struct TCase {
    const char* Chosen;    // a Fund_Srce
    const char* Current;   // an "I" funding use of service 1, or ""
    std::vector<std::string> After;
  };
  // A new use is added with its days True. For the source already in use the seeded False days
  // must still be there, which shows that the old row was neither replaced nor doubled. A name
  // matching no source adds nothing and does not stop the Finish.
  const TCase Cases[] = {
      {"Title Three", "", {"1|T3|I|True|True"}},
      {"Older Americans", "", {}},  // the service's default
      {"Title Three", "T3", {"1|T3|I|False|False"}},
      {"Nobody", "", {}},
  };
  for (const TCase& C : Cases) {
    if (Client().State() == cairn::dsEdit) Client().Cancel();
    Run("delete from FundUses");
    if (*C.Current)
      Run(std::string("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, "
                      "REIMBURSEMENT_METHOD, MONDAY, SUNDAY) values (7, 1, '") +
          C.Current + "', 'I', False, False)");
    TActivationRules Rules(Module());
    Fill(Rules);
    Rules.Working.Def_Stop = 0;
    Rules.FundingText = C.Chosen;
    EXPECT_TRUE(Finish(Rules)) << C.Chosen;
    EXPECT_EQ(Column("select SERVICE_ID, FUND_CD, REIMBURSEMENT_METHOD, MONDAY, SUNDAY from "
                     "FundUses where PERSON_ID = 7"),
              C.After)
        << C.Chosen << "/" << C.Current;
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Activation, AFundingUseThatClashesIsRefusedBeforeAnythingIsWritten) {
  Neighbour(20, "R12", 4);
  // The client's PVT use already holds Tuesday, which the new Title Three use would need as well.
  Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, REIMBURSEMENT_METHOD, MONDAY, "
      "TUESDAY) values (7, 0, 'PVT', 'T', False, True)");
  TActivationRules Rules(Module());
  Fill(Rules);
  Rules.cWhichButton = "Finish";
  // No route question is announced although stop 4 is taken, because the funding check comes first
  // and ends the attempt.
  Prompt.Expect(pkWarning, FundingDaysTakenText);
  bool OK = true;
  EXPECT_FALSE(Rules.FormCloseQuery(OK)) << "the wizard stays open for another choice";
  EXPECT_EQ(Client().State(), cairn::dsBrowse);
  EXPECT_EQ(Stops(), std::vector<std::string>{"20|4"});
  EXPECT_EQ(Column("select FUND_CD from FundUses"), std::vector<std::string>{"PVT"});
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Activation, TheItemsAreCopiedOnlyAfterTheItemsWizardFinished) {
  struct TCase {
    const char* ItemsButton;
    bool Specific;
    int Day;
    std::vector<std::string> Calls;
  };
  const std::vector<std::string> AllGeneral = {
      "delete", "general MON", "general TUE", "general WED", "general THU",
      "general FRI", "general SAT", "general SUN"};
  // The chosen day matters only when Specific is set: then WED gets the day's own items and the
  // other six the general ones. Specific without a day stops after the delete. If the items wizard
  // did not end with Finish, the client's items are not touched, not even deleted.
  const TCase Cases[] = {
      {"Finish", false, -1, AllGeneral},
      {"Finish", false, 2, AllGeneral},
      {"Finish", true, 2,
       {"delete", "general MON", "general TUE", "day WED", "general THU", "general FRI",
        "general SAT", "general SUN"}},
      {"Finish", true, -1, {"delete"}},
      {"Exit", false, -1, {}},
      {"", false, -1, {}},
  };
  for (const TCase& C : Cases) {
    if (Client().State() == cairn::dsEdit) Client().Cancel();
    TActivationRules Rules(Module());
    Fill(Rules);
    Rules.Working.Def_Stop = 0;
    // The default source needs no funding use, so no row leaves one behind for the next.
    Rules.FundingText = "Older Americans";
    Rules.ItemsCWhichButton = C.ItemsButton;
    TRecordedItems Items;
    Items.Specific = C.Specific;
    Items.Day = C.Day;
    EXPECT_TRUE(Finish(Rules, &Items));
    EXPECT_EQ(Items.Calls, C.Calls) << C.ItemsButton << C.Specific << C.Day;
  }
}

TEST_F(Activation, AnAbortedFinishRollsBackAndStaysOpenWithTheClientAsItWas) {
  Neighbour(20, "R12", 4);
  TActivationRules Rules(Module());
  Fill(Rules);
  Rules.ItemsCWhichButton = "Finish";
  TRecordedItems Items;
  // The first copy fails, after the route question was answered with yes, so there is already a
  // moved stop to undo.
  Items.FailOn = "MON";
  Items.Abort = true;
  Prompt.Expect(pkConfirmation, RouteRoomText("R12", "4"), paYes);
  Rules.cWhichButton = "Finish";
  bool OK = true;
  // An abort keeps the wizard open, and no error prompt is announced for it.
  EXPECT_FALSE(Rules.FormCloseQuery(OK, &Items));
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_EQ(Client().State(), cairn::dsBrowse);
  EXPECT_EQ(Client().FieldByName("STATUS")->AsString(), "N");
  EXPECT_EQ(Stops(), std::vector<std::string>{"20|4"});
  EXPECT_TRUE(Column("select RECORD_ID from FundUses").empty());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Activation, AFailedFinishRollsBackCancelsTheClientEditAndEndsWithCancel) {
  Neighbour(20, "R12", 4);
  Neighbour(21, "R12", 5);
  TActivationRules Rules(Module());
  Fill(Rules);
  Rules.ItemsCWhichButton = "Finish";
  TRecordedItems Items;
  // Thursday fails after three days were copied, in the middle of the work.
  Items.FailOn = "THU";
  Prompt.Expect(pkConfirmation, RouteRoomText("R12", "4"), paYes);
  Prompt.Expect(pkError, "The items are locked.");
  // Unlike the abort, this failure shows its message and lets the wizard close, with OK false.
  EXPECT_FALSE(Finish(Rules, &Items));
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_EQ(Client().State(), cairn::dsBrowse);
  EXPECT_EQ(Client().FieldByName("STATUS")->AsString(), "N");
  // The yes would have made these 5 and 6; finding 4 and 5 shows the moves went back with the
  // transaction.
  EXPECT_EQ(Stops(), (std::vector<std::string>{"20|4", "21|5"}));
  EXPECT_TRUE(Column("select RECORD_ID from FundUses").empty());
  // Read from the database too, since the row's own value above would look right after a cancel
  // alone.
  EXPECT_EQ(Column("select STATUS from Clients where PERSON_ID = 7"),
            std::vector<std::string>{"N"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
