/*
 * Tests the commands behind the buttons on the client tabs, run against a data module with one
 * client. The fixture fills the tables and places the client table on that client, since the rules
 * work on the current row. Dialogs, mail and printing go in as callbacks, and message boxes are
 * answered by expectations queued with Prompt.Expect before the command runs. The tests then
 * compare what reached the database with what the open tables show. The last test covers small
 * field rules that need no database.
 */
#include "clients/client_tab_button_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/opener.h"
#include "app/transaction_scope.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"
#include "tests/clients/row_inserts.h"

namespace bv {
namespace {

using cairn::TCairnQuery;
using cairn::TCairnTable;

class ClientTabButtons : public testing::TClientRulesTest {
 protected:
  // Hides the base class's Run so that an insert with several value rows is sent as one statement
  // per row. The qualified call below reaches the base version; a plain Run there would call
  // itself without end.
  void Run(const std::string& SQL) {
    for (const std::string& Row : testing::OneInsertPerRow(SQL)) TClientRulesTest::Run(Row);
  }
  void SetUp() override {
    TDataModuleHooks Hooks;
    // The hook has to be in place when the module opens. It stores true or false per call, so a
    // test can check the order in which the indicator was shown and hidden.
    Hooks.ShowTransactionStatus = [this](bool Open) { Indicator.push_back(Open); };
    OpenDataModule(Hooks);
    SignIn("A");
    // The ZIP has nine digits while Zips holds five, so a lookup must shorten it. City and state
    // match neither entry, which makes a copied value visible; the county equals that of 54321 but
    // not that of 12345.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, ZIP, CITY, STATE, COUNTY, LATITUDE, "
        "LONGITUDE) values (7, '12.0', '12345-6789', 'Old', 'XX', 'Lake', 1.5, 2.5)");
    Run("insert into Zips (ZIP, CITY, ST, COUNTY) values ('12345', 'Springfield', 'IL', "
        "'Sangamon'), ('54321', 'Lakeside', 'WI', 'Lake')");
    // These settings feed several tests: event 40 leads through EventCds to service 5, which the
    // funding cases use; 3 is the diet limit, and the organization name becomes the mail subject.
    Run("update Config set DCOUNSELINGEVENT = 40, MAXDIETMOD = 3, ORGANIZATN = 'Meals Here'");
    Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (40, 'Counsel', 5)");
    // The row was changed by SQL behind the open table, so the table is closed and opened again to
    // read the new values.
    Module().TableConfig->Close();
    Module().OpenTable(*Module().TableConfig, false);
    Module().OpenTable(Client(), false);
    // An ASSERT, because without client 7 as the current row the tests would run on the wrong
    // record or on none.
    ASSERT_TRUE(Client().Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  TCairnTable& Client() { return Module().Table("TableClients"); }
  TCairnQuery& Events() { return Module().Query("QueryCounselingEvents"); }
  // Writes through the module's own open table rather than by SQL, so the rules see the new method
  // at once without a reopen.
  void SetMethod(const char* Method) {
    TCairnTable& Config = *Module().TableConfig;
    Config.Edit();
    Config.FieldByName("FIRST_SERVICE_DATE_METHOD")->SetAsString(Method);
    Config.Post();
  }
  // The dialog: the event dated Day, OK or not.
  std::function<bool()> Dialog(double Day, bool OK) {
    // Day and OK are captured by value because the callback runs after Dialog has returned. It
    // writes straight into the events query, so the command must have opened that query and
    // started a new row before calling it.
    return [this, Day, OK] {
      Events().FieldByName("Event_Date")->SetAsDateTime(Day);
      Events().FieldByName("Event_Type")->SetAsString("C");
      return OK;
    };
  }
  // Built on first use, because the rules need the module that SetUp opens. Later calls in the
  // same test get the same object, so state kept in it carries over from one command to the next.
  TClientTabButtonRules& Rules() {
    if (!FRules) FRules = std::make_unique<TClientTabButtonRules>(Module());
    return *FRules;
  }
  std::unique_ptr<TClientTabButtonRules> FRules;
  // The transaction indicator as shown and hidden.
  std::vector<bool> Indicator;
};

TEST_F(ClientTabButtons, TheFundingPresetTakesTheClientsUseThenTheServiceDefault) {
  struct TCase {
    const char* Seed;
    std::string Code;
  };
  // The seeds add up, as nothing is cleared between cases. DEF is reached from service 5 through
  // fund 2; the client's own use for service 0 then overrides it with ALL. The last seed deletes
  // that use and adds one for service 5, plus a row of client 8 that must be ignored.
  const TCase Cases[] = {
      {"", ""},  // no use, no default source
      {"insert into Services (SERVICE_ID, DEFAULT_FUNDING_SOURCE) values (5, 2); insert into "
       "Fundsrcs (FUND_ID, FUND_CD) values (2, 'DEF')",
       "DEF"},
      {"insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD) values (7, 0, 'ALL')", "ALL"},
      {"delete from FundUses; insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD) values (7, "
       "5, 'SVC'), (8, 0, 'OTH')",
       "SVC"},
  };
  for (const TCase& C : Cases) {
    std::string Seed = C.Seed;
    // Splits the seed at "; " and runs the parts in turn. With "a; b" the first round runs a and
    // leaves b; the second finds no separator, runs b whole and empties the seed, which ends the
    // loop.
    for (size_t At; !Seed.empty(); Seed = At == std::string::npos ? "" : Seed.substr(At + 2)) {
      At = Seed.find("; ");
      Run(Seed.substr(0, At));
    }
    EXPECT_EQ(Rules().PresetFunding(), C.Code) << C.Seed;
  }
}

TEST_F(ClientTabButtons, ANewConsultationSetsAnEmptyFirstServiceDateOnly) {
  struct TCase {
    const char* Method;
    bool OK;
    bool FirstMealSet;
    std::string FirstMeal, FirstCounseling;  // afterwards
  };
  const double Day = 46300;  // 2026-10-05
  // Method C fills the first meal date and S the first counseling date, while X fills neither
  // although the event is still added.
  const TCase Cases[] = {
      {"C", false, false, "", ""},  // cancelled: nothing added
      {"C", true, false, "46300", ""},
      {"C", true, true, "46000", ""},  // a date already set (2025-12-09) stays
      {"S", true, false, "", "46300"},
      {"X", true, false, "", ""},
  };
  for (const TCase& C : Cases) {
    Run("delete from Events");
    Run(std::string("update Clients set FIRST_CNSL_DTE = null, FIRST_ML_DTE = ") +
        (C.FirstMealSet ? "cast('2025-12-09' as date)" : "null"));
    // The dates were reset by SQL, so the open table must reread its row; otherwise the rule would
    // judge emptiness by the values of the previous case.
    Client().Refresh();
    SetMethod(C.Method);
    Events().Close();
    Rules().AddConsultation(Dialog(Day, C.OK));
    EXPECT_EQ(Column("select count(*) from Events").at(0), C.OK ? "1" : "0") << C.Method;
    const cairn::TField* Meal = Client().FieldByName("FIRST_ML_DTE");
    const cairn::TField* Counseling = Client().FieldByName("FIRST_CNSL_DTE");
    // Whole days are compared: 46300 is the dialog's day and 46000 is 2025-12-09, the date set
    // beforehand.
    EXPECT_EQ(Meal->IsNull() ? "" : std::to_string(int(Meal->AsDateTime())), C.FirstMeal);
    EXPECT_EQ(Counseling->IsNull() ? "" : std::to_string(int(Counseling->AsDateTime())),
              C.FirstCounseling);
    // The command must leave the client row out of edit state, whether or not it wrote a date.
    EXPECT_EQ(Client().State(), cairn::dsBrowse);
  }
}

TEST_F(ClientTabButtons, AClientBeingEditedIsSavedOrDroppedFirst) {
  SetMethod("C");
  for (TPromptAnswer Answer : {paNo, paYes}) {
    Run("update Clients set FIRST_ML_DTE = null, CITY = 'Old'");
    Client().Refresh();
    Client().Edit();
    Client().FieldByName("CITY")->SetAsString("Typed");
    // Queued before the command, which has to settle the unsaved city before it adds the event.
    Prompt.Expect(pkConfirmation, SaveEditedClientText, Answer);
    Rules().AddConsultation(Dialog(46300, true));
    // Answering no drops only the typed city. The consultation goes ahead either way, so the meal
    // date is set in both rounds.
    EXPECT_EQ(Column("select CITY, FIRST_ML_DTE = cast('2026-10-05' as date) from Clients").at(0),
              Answer == paYes ? "Typed|True" : "Old|True");
  }
}

TEST_F(ClientTabButtons, DeletingAConsultationTakesItsNoteWhenItExists) {
  Run("insert into Notes (Record_ID, Person_ID) values (31, 7), (32, 7)");
  // Event 1 points to an existing note, event 2 to number 99, which is not in Notes, and event 3
  // to 0. Note 32 belongs to none of them and must survive.
  Run("insert into Events (Record_ID, PERSON_ID, Event_Type, Note_ID) values (1, 7, 'C', 31), "
      "(2, 7, 'C', 99), (3, 7, 'C', 0)");
  for (int Event : {1, 2, 3}) {
    Events().Close();
    Open("QueryCounselingEvents");
    ASSERT_TRUE(Events().Locate("Record_ID", cairn::Variant(Event), {}));
    Prompt.Expect(pkConfirmation, DeleteConsultationText, paYes);
    Rules().DeleteConsultation();
  }
  EXPECT_EQ(Column("select count(*) from Events").at(0), "0");
  EXPECT_EQ(Column("select Record_ID from Notes"), std::vector<std::string>{"32"});
}

TEST_F(ClientTabButtons, EditingSavesOrCancelsAndStaysOnTheRow) {
  Run("insert into Events (Record_ID, PERSON_ID, Event_Type, Comments) values (1, 7, 'C', "
      "'a'), (2, 7, 'C', 'b')");
  Open("QueryCounselingEvents");
  // The cancelled round comes first, so the stored comment is still "b" when it is checked. Row 2
  // is used because a query that fell back to its first row would then show 1.
  for (bool OK : {false, true}) {
    ASSERT_TRUE(Events().Locate("Record_ID", cairn::Variant(2), {}));
    Rules().EditConsultation([&] {
      EXPECT_EQ(Events().State(), cairn::dsEdit);
      Events().FieldByName("Comments")->SetAsString("changed");
      return OK;
    });
    EXPECT_EQ(Column("select Comments from Events where Record_ID = 2").at(0),
              OK ? "changed" : "b");
    EXPECT_EQ(Events().FieldByName("Record_ID")->AsInteger(), 2);
  }
}

TEST_F(ClientTabButtons, EditingARowGoneUnderneathIsReported) {
  Run("insert into Events (Record_ID, PERSON_ID, Event_Type) values (1, 7, 'C'), (2, 7, 'C')");
  Open("QueryCounselingEvents");
  ASSERT_TRUE(Events().Locate("Record_ID", cairn::Variant(2), {}));
  // The open query still stands on row 2 after this, so the command has to find out for itself
  // that the row is gone before it shows the dialog.
  Run("delete from Events where Record_ID = 2");
  Prompt.Expect(pkError, EventNotFoundText);
  bool Shown = false;
  // The assignment also yields true, so the dialog would count as confirmed if it were ever shown.
  Rules().EditConsultation([&] { return Shown = true; });
  EXPECT_FALSE(Shown);
}

// Records what the commands ask of the main window.
class TRecordingOpener : public TOpener {
 public:
  void SetControlsState(cairn::TCairnComponent*, bool) override {}
  void BookmarkClients() override { ++Bookmarks; }
  void ShowTransactionStatus(bool) override {}
  void BoldScheduledDeliveriesButton(int32_t) override {}
  void BoldAddressOverridesButton(int32_t) override {}
  void BoldMealsButton(int32_t) override {}
  int Bookmarks = 0;
};

TEST_F(ClientTabButtons, CommandsThatChangeTheClientsRowsBookmarkIt) {
  TRecordingOpener Opener;
  Module().SetOpener(&Opener);
  SetMethod("C");
  Rules().AddConsultation(Dialog(46300, false));
  EXPECT_EQ(Opener.Bookmarks, 0) << "a cancelled consultation";
  Rules().AddConsultation(Dialog(46300, true));
  EXPECT_EQ(Opener.Bookmarks, 1);
  // Six runs, of which just Record with OK may add a bookmark, taking the count from 1 to 2.
  for (TMissedMealCommand Command : {mmRecord, mmExcuse, mmClear})
    for (bool OK : {false, true}) Rules().RunMissedMealDialog(Command, [OK] { return OK; });
  EXPECT_EQ(Opener.Bookmarks, 2) << "only Record with OK";
  // Opener lives on this function's stack while the module belongs to the fixture, so the pointer
  // must be taken back before the test ends.
  Module().SetOpener(nullptr);
}

TEST_F(ClientTabButtons, MissedMealDialogsShareOneTransaction) {
  auto InsertSuspension = [&](bool JoinAndFail) {
    // JoinAndFail is copied because the outer lambda's parameter is gone by the time the dialog
    // runs.
    return [&, JoinAndFail] {
      // The dialog's own scope joins the one the command holds.
      TTransactionScope Inner(Module());
      Run("insert into Suspends (Person_ID) values (7)");
      // Leaves before Commit, so the row just inserted must be rolled back with the command's
      // transaction.
      if (JoinAndFail) throw cairn::Exception("no such delivery");
      Inner.Commit();
      return true;
    };
  };
  Rules().RunMissedMealDialog(mmClear, InsertSuspension(false));
  EXPECT_EQ(Column("select count(*) from Suspends").at(0), "1");
  // The exception must not escape the command; its message turns up as the error prompt.
  Prompt.Expect(pkError, "no such delivery");
  Rules().RunMissedMealDialog(mmRecord, InsertSuspension(true));
  EXPECT_EQ(Column("select count(*) from Suspends").at(0), "1");
  // Two commands give two pairs of shown and hidden. The inner scopes add no entries of their own,
  // since they join a transaction that is already open.
  EXPECT_EQ(Indicator, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

TEST_F(ClientTabButtons, EmailGoesOutOnlyWithAnAt) {
  std::vector<std::string> Sent;
  auto Mail = [&](const TMailMessage& M) { Sent.push_back(M.To + "|" + M.Subject); };
  // Without an @ the mail callback is not called, so Sent holds just the second address.
  EXPECT_FALSE(Rules().SendEmail("nobody.example.org", Mail));
  EXPECT_TRUE(Rules().SendEmail("jo@example.org", Mail));
  EXPECT_EQ(Sent, std::vector<std::string>{"jo@example.org|Meals Here"});
  Prompt.Expect(pkError, "no mail program");
  EXPECT_FALSE(Rules().SendEmail(
      "jo@example.org", [](const TMailMessage&) { throw std::runtime_error("no mail program"); }));
}

TEST_F(ClientTabButtons, TheZipLookupCopiesTheEntryAndAsksAboutANewCounty) {
  TCairnQuery& Zips = Module().Query("QueryZIPs");
  Rules().ZipEnter(Client());
  ASSERT_TRUE(Zips.Active());
  EXPECT_EQ(Zips.FieldByName("ZIP")->AsString(), "12345");  // the first five of "12345-6789"

  // Leaving copies city and state; the county stays.
  Rules().ZipExit(Client());
  EXPECT_EQ(Client().FieldByName("CITY")->AsString(), "Springfield");
  EXPECT_EQ(Client().FieldByName("STATE")->AsString(), "IL");
  EXPECT_EQ(Client().FieldByName("COUNTY")->AsString(), "Lake");

  struct TCase {
    const char* ZIP;
    TPromptAnswer Answer;  // paNone: not asked
    std::string County;
    bool PositionKept;
  };
  // Each case starts from the county the previous one left. Refusing keeps Lake but still clears
  // the latitude; accepting stores Sangamon and clears it too. In the third case the county
  // already matches, so there is no question and the position stays.
  const TCase Cases[] = {
      {"12345", paNo, "Lake", false},
      {"12345", paYes, "Sangamon", false},
      {"12345", paNone, "Sangamon", true},  // the same county again
  };
  for (const TCase& C : Cases) {
    // Set again each round, so that a cleared latitude can be told from one cleared earlier.
    Client().FieldByName("LATITUDE")->SetAsFloat(1.5);
    ASSERT_TRUE(Zips.Locate("ZIP", cairn::Variant(C.ZIP), {}));
    if (C.Answer != paNone)
      Prompt.Expect(pkConfirmation,
                    "The client is now in a different county. Change the county from " +
                        Client().FieldByName("COUNTY")->AsString() + " to Sangamon?",
                    C.Answer);
    Rules().ZipCloseUp(Client());
    EXPECT_EQ(Client().FieldByName("COUNTY")->AsString(), C.County);
    EXPECT_EQ(Client().FieldByName("LATITUDE")->IsNull(), !C.PositionKept);
  }
  Client().Post();

  // An empty client county takes the entry's without a question.
  Client().Edit();
  Client().FieldByName("COUNTY")->Clear();
  ASSERT_TRUE(Zips.Locate("ZIP", cairn::Variant("54321"), {}));
  Rules().ZipCloseUp(Client());
  EXPECT_EQ(Client().FieldByName("COUNTY")->AsString(), "Lake");
  Client().Cancel();

  // An alternate address takes city and state only.
  Run("insert into Address_Overrides (Record_ID, Person_ID, ZIP, City) values (5, 7, '54321', "
      "'x')");
  TCairnQuery& Address = Module().Query("QueryAlternateAddressDisplay");
  // The parameter picks the address row, so it has to be set before the query opens.
  Address.ParamByName("Record_ID").SetAsInteger(5);
  Module().OpenQuery(Address);
  Rules().ZipEnter(Address);
  Rules().ZipCloseUp(Address);
  // ZipCloseUp only fills the fields; saving the row is left to the caller.
  Address.Post();
  EXPECT_EQ(Column("select City, State from Address_Overrides").at(0), "Lakeside|WI");
}

TEST_F(ClientTabButtons, TheDietLimitWarnsAboveTheConfiguredNumber) {
  // The limit itself is allowed: 3 gives no warning and 4 does.
  for (int Checked : {0, 3, 4}) {
    if (Checked > 3) Prompt.Expect(pkWarning, "No more than 3 modifications may be selected.");
    EXPECT_EQ(Rules().DietLimitExceeded(Checked), Checked > 3);
  }
}

TEST_F(ClientTabButtons, PrintingWarnsWhenBusyAndReportsAFailedJob) {
  struct TCase {
    bool Busy, Chosen, Printed;
    std::vector<std::string> Prompts;
    int Jobs;
  };
  const TCase Cases[] = {
      {true, true, true, {"Warning: " + std::string(PrintBusyText)}, 0},
      {false, false, true, {}, 0},
      {false, true, true, {}, 1},
      {false, true, false, {"Error: " + std::string(PrintFailedText)}, 1},
  };
  for (const TCase& C : Cases) {
    Prompt.Clear();
    // The text before ": " names the kind of prompt, W for a warning and anything else for an
    // error. The message starts two characters after the colon's position.
    for (const std::string& P : C.Prompts)
      Prompt.Expect(P[0] == 'W' ? pkWarning : pkError, P.substr(P.find(": ") + 2));
    int Jobs = 0;
    Rules().PrintWindow([&] { return C.Busy; }, [&] { return C.Chosen; },
                        [&] {
                          ++Jobs;
                          return C.Printed;
                        });
    EXPECT_EQ(Jobs, C.Jobs);
    EXPECT_TRUE(Prompt.Failures().empty());
  }
}

TEST(ClientTabTexts, SmallFieldRules) {
  EXPECT_EQ(DifferentCountyQuestion("Lake", "Cook"),
            "The client is now in a different county. Change the county from Lake to Cook?");
  struct TStop {
    const char* Text;
    std::optional<double> Corrected;
  };
  // No value means the typed stop may stay, as with 2.5; a negative number or text that is no
  // number is replaced by 0.
  for (const TStop& S :
       {TStop{"3", std::nullopt}, TStop{"0", std::nullopt}, TStop{"2.5", std::nullopt},
        TStop{"-1", 0.0}, TStop{"", 0.0}, TStop{"x", 0.0}})
    EXPECT_EQ(CorrectedDefaultStop(S.Text), S.Corrected) << S.Text;
  for (auto [ZIP, Key] :
       {std::pair{"12345-6789", "12345"}, std::pair{"123  ", "123"}, std::pair{"54321", "54321"}})
    EXPECT_EQ(ZipKey(ZIP), Key);
  // The grid remembers its old height between calls: three rows raise 40 to 80, leaving gives 40
  // back, and leaving once more changes nothing.
  TGrowingGrid Grid;
  EXPECT_EQ(Grid.Enter(2, 40), std::nullopt);  // two rows fit
  EXPECT_EQ(Grid.Leave(40), std::nullopt);
  EXPECT_EQ(Grid.Enter(3, 40), 80);
  EXPECT_EQ(Grid.Leave(80), 40);
  EXPECT_EQ(Grid.Leave(40), std::nullopt);
}

}  // namespace
}  // namespace bv
