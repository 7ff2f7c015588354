/*
 * Checks what follows when an edited client is posted: prompts, deleted delivery requests, dates
 * derived from other dates, History rows, geocoding and the household review. Tests usually put
 * rows in place with plain SQL, queue the prompts they expect, edit and post through the shared
 * TableClients, and then read the database back with SQL. The follow-ups run inside Post, so hooks
 * and expected prompts must be set before the save. Dialogs and the geocoder are replaced by hooks
 * on the data module. The geocoding and household fixtures build on the first one and only add
 * their own hook and rows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/client_save_history.h"
#include "app/data_module1.h"
#include "app/delivery_request_rules.h"
#include "app/diagnostic_log.h"
#include "app/geocoder.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

using cairn::TDateTime;

// Keeps each request until the test delivers its reply.
class TFakeGeocoder : public TGeocoder {
 public:
  // Pairs the address asked for with the callback that takes the answer, so a test can pick the
  // moment and the content of the reply.
  struct TRequest {
    std::string Address;
    TGeocodeReply Reply;
  };
  void SetAPIKey(std::string_view Key) override { FKey = Key; }
  std::string APIKey() const override { return FKey; }
  // Does not call Reply, so a save returns with its request still open, as it would with a real
  // service that answers later.
  void GetGeocoding(const std::string& Address, TGeocodeReply Reply) override {
    Requests.push_back({Address, std::move(Reply)});
  }
  std::vector<TRequest> Requests;

 private:
  std::string FKey;
};

// Gives a date literal for the SQL built in these tests, such as cast('2026-12-24' as date). Any
// time of day in the value is dropped.
std::string SqlDate(TDateTime Date) {
  return "cast('" + cairn::FormatDateTime("yyyy-mm-dd", Date) + "' as date)";
}

// Client 1 (Abel) is active with an ongoing delivery type, an address with coordinates and a
// stop reason on file; client 2 (Brook) is another active client.
class ClientAfterSave : public testing::TClientRulesTest {
 protected:
  // Rows are inserted with SQL, so none of the client rules run while the starting state is built.
  void SetUp() override {
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, DEFAULT_FREQUENCY) values (5, 'Home "
        "Meals', 'O')");
    Run("insert into StopReasons (STOP_ID, STOP_REASON) values (3, 'Moved')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS, SVCS_USED, DELIVERY_TYPE, "
        "ADDRESS1, CITY, STATE, ZIP, LATITUDE, LONGITUDE, DEF_RTE, PHONE) values (1, 'C1', "
        "'Abel', 'A', 5, 'O', '12 Main St', 'Town', 'ST', '12345', 1.5, 2.5, 'R1', '555-0100')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS, SVCS_USED, DELIVERY_TYPE) "
        "values (2, 'C2', 'Brook', 'A', 5, 'O')");
    // With 0 weeks a reactivation asks for the start date alone. The test of the start date dialog
    // raises it to get the other wording.
    Run("update Config set RECERT_WKS = 0");
    Module().cUserFullName = "Tess Tester";
    // The configuration row was changed behind the open table's back, so it has to be read again
    // before the rules see the new value.
    Module().TableConfig->Refresh();
    SetLogCapture(true);
    // Throws away what was logged up to here, so that a test counts only its own lines.
    TakeCapturedLog();
  }
  // Capture is switched off first, so it does not stay on for the tests that follow.
  void TearDown() override {
    SetLogCapture(false);
    TSqlAppTest::TearDown();
  }
  // Puts the shared client table on the given person and returns it. The refresh matters because
  // tests change rows with SQL between saves, and an edit must start from those values. The
  // reference is to the module's own table, so a later call with another person moves it for
  // earlier holders too.
  cairn::TCairnTable& Client(int32_t PersonId) {
    cairn::TCairnTable& Table = Module().Table("TableClients");
    if (!Table.Active()) Module().OpenTable(Table, false);
    Table.Refresh();
    EXPECT_TRUE(Table.Locate("PERSON_ID", cairn::Variant(PersonId), {}));
    return Table;
  }
  // Edits client 1, lets Change set fields, saves.
  template <class F>
  void Save(F&& Change, int32_t PersonId = 1) {
    // Edit is where the old values are noted and Post is where they are compared and the
    // follow-ups run, so Change has to work between the two. An exception from a rule or hook
    // passes through to the test.
    cairn::TCairnTable& Table = Client(PersonId);
    Table.Edit();
    Change(Table);
    Table.Post();
  }
  // The client's History events in alphabetical order.
  std::vector<std::string> History(int32_t PersonId = 1) {
    return Column("select Event from History where Person_ID = " + std::to_string(PersonId) +
                  " order by Event");
  }
  // Reads the database and not the open table. A missing row gives "(no row)", which cannot be
  // mistaken for a null field, read as an empty string.
  std::string Stored(const std::string& Field, int32_t PersonId = 1) {
    const std::vector<std::string> Rows = Column("select " + Field +
                                                 " from Clients where "
                                                 "PERSON_ID = " +
                                                 std::to_string(PersonId));
    return Rows.empty() ? "(no row)" : Rows.front();
  }
  // A null Fulfilled pointer stores SQL null, which is a different case from 'N'. The requests
  // always belong to client 1.
  void AddRequest(TDateTime Date, const char* ScheduleType, const char* Fulfilled) {
    Run(std::string("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, "
                    "Schedule_Type, Fulfilled) values (1, 'C1', ") +
        SqlDate(Date) + ", '" + ScheduleType + "', " +
        (Fulfilled ? "'" + std::string(Fulfilled) + "'" : std::string("null")) + ")");
  }
  // Columns of a row are joined with "|", so a request reads as its date, then "|S" or "|E".
  std::vector<std::string> Requests() {
    return Column(
        "select Deliv_Date, Schedule_Type from EpisodicDeliveries order by Deliv_Date, "
        "Schedule_Type");
  }
  // The date Offset days from today in the text form that query results use, so Day(-2) is the day
  // before yesterday.
  static std::string Day(int Offset) { return cairn::DateToStr(cairn::Today() + Offset); }
};

TEST_F(ClientAfterSave, StoppingAskOnceAboutFutureUncreditedRequestsOfTheDeliveryType) {
  struct TCase {
    const char* DeliveryType;
    const char* ScheduleType;  // of the requests the question is about
    std::string_view Question;
    TPromptAnswer Answer;
  };
  const std::string_view Scheduled =
      "There are uncredited future scheduled deliveries on file for this client.\r\nWould you "
      "like those deliveries deleted?";
  const std::string_view Episodic =
      "There are uncredited future episodic deliveries on file for this client.\r\nWould you "
      "like those deliveries deleted?";
  // Delivery type O goes with requests of type S, and E with E. The No answer is tried for the
  // first pair only.
  for (const TCase& C : {TCase{"O", "S", Scheduled, paYes}, TCase{"O", "S", Scheduled, paNo},
                         TCase{"E", "E", Episodic, paYes}}) {
    SCOPED_TRACE(std::string(C.DeliveryType) + (C.Answer == paYes ? " Yes" : " No"));
    Run("delete from EpisodicDeliveries");
    Run("delete from History");
    // Puts the client back to active without running any rule, since the previous round left it
    // stopped.
    Run(std::string("update Clients set STATUS = 'A', DELIVERY_TYPE = '") + C.DeliveryType +
        "' where PERSON_ID = 1");
    // The schedule type the question is not about. A request of this type lies in the future and
    // is uncredited, so only its type can save it from deletion.
    const char* Other = std::string_view(C.ScheduleType) == "S" ? "E" : "S";
    AddRequest(cairn::Today() + 3, C.ScheduleType, "N");
    AddRequest(cairn::Today() + 10, C.ScheduleType, "N");
    // Kept in every case: past, credited, or of the other kind.
    AddRequest(cairn::Today() - 2, C.ScheduleType, "N");
    AddRequest(cairn::Today() + 4, C.ScheduleType, "Y");
    AddRequest(cairn::Today() + 5, Other, "N");
    const std::vector<std::string> Before = Requests();

    // Expected once although two requests qualify: the question covers them together.
    Prompt.Expect(pkConfirmation, C.Question, C.Answer);
    Save([](cairn::TDataSet& T) { T.FieldByName("STATUS")->SetAsString("S"); });

    const std::vector<std::string> Events = History();
    // The deletion leaves one History row for the whole batch, not one for each request, and none
    // when the answer is No.
    const auto Deleted =
        std::count(Events.begin(), Events.end(), std::string(FutureUncreditedDeletedText));
    EXPECT_EQ(Deleted, C.Answer == paYes ? 1 : 0);
    EXPECT_EQ(std::count(Events.begin(), Events.end(),
                         std::string("Status changed from Active to Stopped.")),
              1);
    if (C.Answer == paYes) {
      // Days +3 and +10 are gone. What stays is in date order: -2 is past, +4 is credited and +5
      // is of the other type.
      EXPECT_EQ(Requests(),
                (std::vector<std::string>{Day(-2) + "|" + C.ScheduleType,
                                          Day(4) + "|" + C.ScheduleType, Day(5) + "|" + Other}));
    } else {
      EXPECT_EQ(Requests(), Before);
    }
  }
}

TEST_F(ClientAfterSave, StoppingWithoutFutureRequestsOrFromAnotherStatusAsksNothing) {
  // A past request gives no reason to ask, even though it is uncredited.
  AddRequest(cairn::Today() - 2, "S", "N");
  Save([](cairn::TDataSet& T) { T.FieldByName("STATUS")->SetAsString("S"); });
  // From status W the future request added next raises no question either, because the client was
  // not active before.
  Run("update Clients set STATUS = 'W' where PERSON_ID = 1");
  AddRequest(cairn::Today() + 2, "S", "N");
  Save([](cairn::TDataSet& T) { T.FieldByName("STATUS")->SetAsString("S"); });
  // Both requests are still there, so nothing was deleted silently.
  EXPECT_EQ(Requests().size(), 2u);
  EXPECT_EQ(Stored("STATUS"), "S");
}

TEST_F(ClientAfterSave, InactivatingDeletesEveryUncreditedRequestUnaskedAndDatesTheInactivation) {
  AddRequest(cairn::Today() - 20, "S", "N");
  AddRequest(cairn::Today() + 3, "E", "N");
  // A null Fulfilled counts as uncredited just as 'N' does, so this request has to go as well.
  AddRequest(cairn::Today() + 6, "S", nullptr);
  AddRequest(cairn::Today() - 5, "S", "Y");
  Client(1);
  // The list is opened before the save to show that the follow-up refreshes a query that is
  // already open. It depends on the table standing on client 1.
  cairn::TCairnQuery& Shown = Module().Query("QueryScheduledDeliveries");
  Module().OpenQuery(Shown);
  ASSERT_FALSE(Shown.IsEmpty());

  Save([](cairn::TDataSet& T) { T.FieldByName("STATUS")->SetAsString("I"); });

  // Unlike a stop, this also removes the past request at -20 and the one of the other type. The
  // credited one at -5 is the sole survivor.
  EXPECT_EQ(Requests(), std::vector<std::string>{Day(-5) + "|S"});
  const std::vector<std::string> Events = History();
  EXPECT_EQ(std::count(Events.begin(), Events.end(), std::string(AllUncreditedDeletedText)), 1);
  EXPECT_EQ(Stored("INACTIVE_D"), Day(0));
  // The open list no longer shows the deleted requests.
  int Count = 0;
  for (Shown.First(); !Shown.Eof(); Shown.Next()) ++Count;
  EXPECT_EQ(Count, 1);

  // Without requests left nothing is deleted and no row is written.
  Run("delete from History");
  Run("update Clients set STATUS = 'A' where PERSON_ID = 1");
  Save([](cairn::TDataSet& T) { T.FieldByName("STATUS")->SetAsString("I"); });
  // The comparison is with the whole History, so a deletion row written for zero requests would
  // fail here.
  EXPECT_EQ(History(), std::vector<std::string>{"Status changed from Active to Inactive."});
}

// A stop date in the past is cleared without a question, and one in the future only after a Yes. A
// stop date of today counts as neither. When a contractual stop date also lies ahead, a warning
// takes the place of the question and the date stays.
TEST_F(ClientAfterSave, ReactivationClearsOrAsksAboutTheStopDateAndOffersTheStartDate) {
  struct TCase {
    const char* Name;
    std::optional<int> Stop, Contractual;  // days from today
    TPromptAnswer Answer;                  // to the future stop date question; paNone: none
    bool ContractualWarning;
    bool Cleared;
  };
  int Offered = 0;
  // Counts the offers and returns false, as if the dialog were cancelled, so the start date plays
  // no part in these cases.
  Module().AfterSaveHooks.ResetStartDate = [&](TDateTime&, TDateTime*) {
    ++Offered;
    return false;
  };
  // In numbers: -7 is cleared unasked, 7 depends on the answer, 7 with a contractual 30 only
  // warns, and 0 or no date changes nothing.
  for (const TCase& C : {
           TCase{"stop last week", -7, std::nullopt, paNone, false, true},
           TCase{"future stop, Yes", 7, std::nullopt, paYes, false, true},
           TCase{"future stop, No", 7, std::nullopt, paNo, false, false},
           TCase{"future stop and contractual stop", 7, 30, paNone, true, false},
           TCase{"stop today", 0, std::nullopt, paNone, false, false},
           TCase{"no stop", std::nullopt, std::nullopt, paNone, false, false},
       }) {
    SCOPED_TRACE(C.Name);
    Run("delete from History");
    // Stop code and note are filled in each round, because clearing the stop date is expected to
    // empty them with it.
    Run("update Clients set STATUS = 'I', STOP_CODE = 3, STOP_REASON = 'note', STOP_DTE = " +
        (C.Stop ? SqlDate(cairn::Today() + *C.Stop) : std::string("null")) +
        ", CONTRACTUAL_STOP_DTE = " +
        (C.Contractual ? SqlDate(cairn::Today() + *C.Contractual) : std::string("null")) +
        " where PERSON_ID = 1");
    Offered = 0;
    // These two prompts belong to every reactivation while the recertification weeks are 0. The
    // ones about stop dates are added only where the case calls for them.
    Prompt.Expect(pkConfirmation, ReactivateClientText, paYes);
    Prompt.Expect(pkInformation, "Please reset the Start Date for this client!");
    if (C.Answer != paNone)
      Prompt.Expect(pkWarning,
                    "This client has a future Stop Date of " + Day(*C.Stop) +
                        ". Should the stop date be cleared?",
                    C.Answer);
    if (C.ContractualWarning)
      Prompt.Expect(pkWarning,
                    "This client has a future Contractual Stop Date.\r\nYou may want to see if "
                    "that date needs to be updated.");
    Save([](cairn::TDataSet& T) { T.FieldByName("STATUS")->SetAsString("A"); });

    // The dialog is offered exactly once, whatever became of the stop date.
    EXPECT_EQ(Offered, 1);
    EXPECT_EQ(Stored("STATUS"), "A");
    const std::vector<std::string> Rows =
        Column("select Event, Event_Date from History where Event like 'Due to%'");
    if (C.Cleared) {
      // Three empty fields joined by two bars give "||", so date, code and note are checked in one
      // go.
      EXPECT_EQ(Stored("STOP_DTE") + "|" + Stored("STOP_CODE") + "|" + Stored("STOP_REASON"), "||");
      // The row carries the cleared date twice, in its text and as its Event_Date, so the old date
      // can still be found.
      EXPECT_EQ(Rows, std::vector<std::string>{"Due to reactivation, stop date " + Day(*C.Stop) +
                                               " cleared.|" + Day(*C.Stop)});
    } else {
      EXPECT_EQ(Stored("STOP_DTE"), C.Stop ? Day(*C.Stop) : "");
      EXPECT_EQ(Stored("STOP_CODE"), "3");
      EXPECT_TRUE(Rows.empty());
    }
  }
}

TEST_F(ClientAfterSave, StartDateDialogWritesTheDatesOnOkOnly) {
  struct TCase {
    int RecertWeeks;
    bool Ok;
  };
  for (const TCase& C : {TCase{0, true}, TCase{2, true}, TCase{2, false}}) {
    SCOPED_TRACE(std::to_string(C.RecertWeeks) + (C.Ok ? " OK" : " Cancel"));
    Run("update Config set RECERT_WKS = " + std::to_string(C.RecertWeeks));
    Module().TableConfig->Refresh();
    Run("update Clients set STATUS = 'I', START_DTE = " + SqlDate(cairn::Today() - 100) +
        ", RECERT_DTE = " + SqlDate(cairn::Today() - 90) + " where PERSON_ID = 1");
    bool RecertShown = false;
    std::string StartGiven;
    // The hook receives the current start date, may change it in place, and tells by its result
    // whether to store it. It writes new values even when it returns false, so the test can show
    // that a cancelled dialog's values are dropped.
    Module().AfterSaveHooks.ResetStartDate = [&](TDateTime& Start, TDateTime* Recert) {
      StartGiven = cairn::DateToStr(Start);
      RecertShown = Recert != nullptr;
      Start = cairn::Today() + 1;
      // The pointer is null when recertification is not in use, so it has to be checked before
      // anything is written through it.
      if (Recert) *Recert = cairn::Today() + 60;
      return C.Ok;
    };
    Prompt.Expect(pkConfirmation, ReactivateClientText, paYes);
    Prompt.Expect(pkInformation, C.RecertWeeks < 1
                                     ? "Please reset the Start Date for this client!"
                                     : "Please reset the Re-Certification and Start Dates for "
                                       "this client!");
    Save([](cairn::TDataSet& T) { T.FieldByName("STATUS")->SetAsString("A"); });
    // The dialog starts from the date on file, 100 days back, and not from today.
    EXPECT_EQ(StartGiven, Day(-100));
    EXPECT_EQ(RecertShown, C.RecertWeeks >= 1);
    EXPECT_EQ(Stored("START_DTE"), C.Ok ? Day(1) : Day(-100));
    // The recertification date changes only with OK and at least one week configured. With 0 weeks
    // and OK the start date moves to tomorrow, and this one stays at -90.
    EXPECT_EQ(Stored("RECERT_DTE"), C.Ok && C.RecertWeeks >= 1 ? Day(60) : Day(-90));
  }
}

TEST_F(ClientAfterSave, DatesThatFollowFromOthers) {
  // A save that changes nothing still dates the edit; a contractual stop date fills an empty
  // stop date on every save.
  Run("update Clients set EDIT_DTE = " + SqlDate(cairn::Today() - 30) +
      ", CONTRACTUAL_STOP_DTE = " + SqlDate(cairn::Today() + 40) + " where PERSON_ID = 1");
  // Even an edit that sets no field goes through the whole after-save path.
  Save([](cairn::TDataSet&) {});
  EXPECT_EQ(Stored("EDIT_DTE"), Day(0));
  EXPECT_EQ(Stored("STOP_DTE"), Day(40));
  // The dates filled in by the follow-ups are not reported as changes of their own.
  EXPECT_TRUE(History().empty());

  // A first start date becomes the first meal date; one already set stays.
  Run("update Clients set CONTRACTUAL_STOP_DTE = null, STOP_DTE = null where PERSON_ID = 1");
  // The stop dates were emptied just before, so that no stop date question comes up when the start
  // date is entered.
  Save([](cairn::TDataSet& T) { T.FieldByName("START_DTE")->SetAsDateTime(cairn::Today() + 2); });
  EXPECT_EQ(Stored("FIRST_ML_DTE"), Day(2));
  Save([](cairn::TDataSet& T) { T.FieldByName("START_DTE")->SetAsDateTime(cairn::Today() + 5); });
  EXPECT_EQ(Stored("FIRST_ML_DTE"), Day(2));
}

TEST_F(ClientAfterSave, StartDateAfterTheStopDateOffersToClearIt) {
  for (const TPromptAnswer Answer : {paYes, paNo}) {
    SCOPED_TRACE(Answer == paYes ? "Yes" : "No");
    Run("delete from History");
    // The start date is emptied so that entering today's date is a change, and it is later than
    // the stop date ten days ago.
    Run("update Clients set START_DTE = null, STOP_CODE = 3, STOP_DTE = " +
        SqlDate(cairn::Today() - 10) + " where PERSON_ID = 1");
    Prompt.Expect(pkConfirmation,
                  "You have entered a Start Date more recent than the Stop Date. \r\nShould the "
                  "old Stop Date be cleared?",
                  Answer);
    Save([](cairn::TDataSet& T) { T.FieldByName("START_DTE")->SetAsDateTime(cairn::Today()); });
    const std::vector<std::string> Rows =
        Column("select Event, Event_Date from History where Event like 'Due to%'");
    if (Answer == paYes) {
      // The wording names the new start date as the cause, which tells this row from the one a
      // reactivation writes.
      EXPECT_EQ(Rows, std::vector<std::string>{"Due to new start date, stop date " + Day(-10) +
                                               " cleared.|" + Day(-10)});
      EXPECT_EQ(Stored("STOP_DTE") + "|" + Stored("STOP_CODE"), "|");
    } else {
      EXPECT_TRUE(Rows.empty());
      EXPECT_EQ(Stored("STOP_DTE"), Day(-10));
    }
  }
}

TEST_F(ClientAfterSave, HistoryRowsCompareTheValuesAsEditingBeganWithTheSavedOnes) {
  // Several tracked fields are changed in one save, to show that each gets its own History text
  // and that none hides another. An address change gives two rows, old and new, while a phone
  // change gives only the old number.
  Save([](cairn::TDataSet& T) {
    T.FieldByName("DEF_RTE")->SetAsString("R2");
    T.FieldByName("ADDRESS1")->SetAsString("40 Oak Ave");
    T.FieldByName("PHONE")->SetAsString("555-0199");
    T.FieldByName("MONDAY")->SetAsBoolean(true);
    T.FieldByName("STOP_DTE")->SetAsDateTime(cairn::Today() + 9);
    T.FieldByName("STOP_CODE")->SetAsInteger(3);
    T.FieldByName("STOP_REASON")->SetAsString("away");
  });
  std::vector<std::string> Events = History();
  // Sorted again here so that both lists follow the same C++ ordering and not the database's,
  // which may place capitals and punctuation differently.
  std::sort(Events.begin(), Events.end());
  std::vector<std::string> Expected = {
      "Default rte chgd frm R1 to R2",  "Old address: 12 Main St",
      "New address: 40 Oak Ave",        "Old Phone: 555-0100",
      "Deliv Days chgd frm none to Mo", "Stop date of " + Day(9) + " - Moved away"};
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(Events, Expected);

  // The next save compares with what this one saved: a letter-case change of the address writes
  // nothing.
  Run("delete from History");
  // Had the comparison still used the values from before the first save, 12 Main St would differ
  // and rows would be written.
  Save([](cairn::TDataSet& T) { T.FieldByName("ADDRESS1")->SetAsString("40 OAK AVE"); });
  EXPECT_TRUE(History().empty());
}

TEST_F(ClientAfterSave, RouteChangeWarnsAboutFutureRequestsOfTheDeliveryType) {
  struct TCase {
    const char* DeliveryType;
    const char* ScheduleType;  // of the one future request
    const char* Warning;       // nullptr: none
  };
  // A request of the other type, as in the last case, gives no warning.
  for (const TCase& C : {
           TCase{"O", "S",
                 "There is at least one future Scheduled Delivery.\r\nYou may want to see if any "
                 "Scheduled Deliveries need to have their route changed."},
           TCase{"E", "E",
                 "There is at least one future Episodic Delivery.\r\nYou may want to see if any "
                 "Episodic Deliveries need to have their route changed."},
           TCase{"O", "E", nullptr},
       }) {
    SCOPED_TRACE(std::string(C.DeliveryType) + C.ScheduleType);
    Run("delete from EpisodicDeliveries");
    Run(std::string("update Clients set DEF_RTE = 'R1', DELIVERY_TYPE = '") + C.DeliveryType +
        "' where PERSON_ID = 1");
    // The request is already credited and still brings the warning, so unlike the question about
    // deletion this check does not look at Fulfilled.
    AddRequest(cairn::Today() + 1, C.ScheduleType, "Y");
    if (C.Warning) Prompt.Expect(pkWarning, C.Warning);
    // The text is taken before the save, because the follow-up borrows this shared query and has
    // to leave it as it found it.
    const std::string Statement = Module().Query("QueryCheckForScheduledDeliveries").SQLText();
    Save([](cairn::TDataSet& T) { T.FieldByName("DEF_RTE")->SetAsString("R9"); });
    // The suspension window runs the same query with its dates after a save.
    EXPECT_EQ(Module().Query("QueryCheckForScheduledDeliveries").SQLText(), Statement);
  }
}

TEST_F(ClientAfterSave, StoredStatementRunsForTheSavedPersonAndItsErrorsAreLogged) {
  cairn::TCairnQuery& OnPost = *Module().QueryExecuteOnPost;
  const std::string Statement =
      "update Clients set COUNTY = 'after save' where PERSON_ID = :Person_ID";
  OnPost.SetSQLText(Statement);
  // Read back from the query, so the later comparison is with the text as the query itself gives
  // it.
  const std::string Kept = OnPost.SQLText();
  // Client 2 is saved, not the fixture's usual client 1, so a wrong or leftover person ID would
  // show in the two checks that follow.
  Save([](cairn::TDataSet&) {}, 2);
  EXPECT_EQ(Stored("COUNTY", 2), "after save");
  EXPECT_EQ(Stored("COUNTY", 1), "");
  EXPECT_EQ(OnPost.SQLText(), Kept);
  // The statement's change shows in the table.
  EXPECT_EQ(Module().Table("TableClients").FieldByName("COUNTY")->AsString(), "after save");
  // Counts only the lines that name the after-post step, so other logging during the save does not
  // disturb the result.
  const auto LoggedByTheSave = [](const std::vector<std::string>& Log) {
    return std::count_if(Log.begin(), Log.end(), [](const std::string& Line) {
      return Line.find("TableClientsAfterPost") != std::string::npos;
    });
  };
  // Taking the log also empties it, so the count further down covers the second save alone.
  EXPECT_EQ(LoggedByTheSave(TakeCapturedLog()), 0);

  // A failing statement is logged; the follow-ups go on and its text stays.
  const std::string Broken = "update NoSuchTable set X = 1 where Person_ID = :Person_ID";
  // The table does not exist, so the statement fails when it runs while the save itself is fine.
  OnPost.SetSQLText(Broken);
  const std::string KeptBroken = OnPost.SQLText();
  // Emptied so that today's date afterwards proves that dating the edit still happened in the save
  // with the failing statement.
  Run("update Clients set EDIT_DTE = null where PERSON_ID = 1");
  Save([](cairn::TDataSet& T) { T.FieldByName("DEF_RTE")->SetAsString("R7"); });
  EXPECT_EQ(OnPost.SQLText(), KeptBroken);
  EXPECT_EQ(Stored("EDIT_DTE"), Day(0));
  EXPECT_EQ(History(), std::vector<std::string>{"Default rte chgd frm R1 to R7"});
  // One line for one failure: the error is logged and does not reach the caller of Post.
  EXPECT_EQ(LoggedByTheSave(TakeCapturedLog()), 1);
}

TEST_F(ClientAfterSave, FilteredTableShowsTheSavedClientAgainWithTheFilterOn) {
  cairn::TCairnTable& Table = Client(1);
  // Both clients have status A, so the filter hides neither, and the checks are about the filter
  // being switched and the position being kept.
  Table.SetFilter("STATUS = 'A'");
  Table.SetFiltered(true);
  ASSERT_TRUE(Table.Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}));
  Table.Edit();
  // Editing lifts the filter, and Post puts it back once the follow-ups are done.
  EXPECT_FALSE(Table.Filtered());
  Table.FieldByName("LAST_NAME")->SetAsString("Brooke");
  Table.Post();
  EXPECT_TRUE(Table.Filtered());
  // Switching a filter can move the current row, so the table has to be put back on the client
  // just saved.
  EXPECT_EQ(Table.FieldByName("PERSON_ID")->AsInteger(), 2);
  EXPECT_EQ(Stored("LAST_NAME", 2), "Brooke");
}

TEST_F(ClientAfterSave, FailingFollowUpReachesTheCallerAndLeavesEveryHandlerAttached) {
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not fit a hook that returns bool.
  Module().AfterSaveHooks.ResetStartDate = [](TDateTime&, TDateTime*) -> bool {
    throw cairn::Exception("dialog failed");
  };
  Run("update Clients set STATUS = 'I' where PERSON_ID = 1");
  Prompt.Expect(pkConfirmation, ReactivateClientText, paYes);
  Prompt.Expect(pkInformation, "Please reset the Start Date for this client!");
  cairn::TCairnTable& Table = Client(1);
  Table.Edit();
  Table.FieldByName("STATUS")->SetAsString("A");
  // An exception from a hook is passed on, in contrast to a failing stored statement, which is
  // only logged.
  EXPECT_THROW(Table.Post(), cairn::Exception);
  EXPECT_EQ(Stored("STATUS"), "A");  // the record was saved before the follow-ups
  // Rows written before the failure stay.
  EXPECT_EQ(History(), std::vector<std::string>{"Status changed from Inactive to Active."});
  // The hook is removed so that it cannot throw in the saves below.
  Module().AfterSaveHooks.ResetStartDate = nullptr;

  // The next save runs the before-edit rule (the old status), the before-save rule (the birth
  // date check) and the after-save rule (the History row).
  Run("delete from History");
  Table.Edit();
  // The old status is now A, the value stored by the save whose follow-up failed.
  EXPECT_EQ(Module().cOldStatus, "A");
  Table.FieldByName("DOB")->SetAsDateTime(cairn::Today() + 1);
  Prompt.Expect(pkWarning, FutureBirthDateText);
  // The rule warns and then aborts, so the record is not written and the table stays in edit mode.
  // That is why the birth date can be cleared and the same edit posted below.
  EXPECT_THROW(Table.Post(), cairn::EAbort);
  Table.FieldByName("DOB")->Clear();
  Table.FieldByName("STATUS")->SetAsString("W");
  Table.Post();
  EXPECT_EQ(History(), std::vector<std::string>{"Status changed from Active to Wait List."});
}

class ClientGeocoding : public ClientAfterSave {
 protected:
  void SetUp() override {
    ClientAfterSave::SetUp();
    // Hands the fake to the module. The base SetUp has to run first, since it prepares the clients
    // whose addresses are looked up.
    Module().AfterSaveHooks.Geocoder = &Geocoder;
  }
  TFakeGeocoder Geocoder;
};

TEST_F(ClientGeocoding, WithoutAKeyNoRequestIsMade) {
  // An empty key switches geocoding off, while the address change is still recorded in History.
  Module().GoogleAPIKey.clear();
  Save([](cairn::TDataSet& T) { T.FieldByName("ADDRESS1")->SetAsString("40 Oak Ave"); });
  EXPECT_TRUE(Geocoder.Requests.empty());
  EXPECT_EQ(History(),
            (std::vector<std::string>{"New address: 40 Oak Ave", "Old address: 12 Main St"}));
}

TEST_F(ClientGeocoding, RequestsWhenTheAddressChangedOrCoordinatesAreMissing) {
  Module().GoogleAPIKey = "key-1";
  struct TCase {
    const char* Name;
    const char* Address;  // entered
    // A latitude of 0 counts as missing, so the same address is looked up again.
    double Latitude;      // stored before the save
    bool Requested;
  };
  for (const TCase& C : {
           TCase{"address changed", "40 Oak Ave", 1.5, true},
           TCase{"same address, no latitude", "12 Main St", 0, true},
           TCase{"same address with coordinates", "12 Main St", 1.5, false},
           TCase{"letter case only", "12 MAIN ST", 1.5, false},
           TCase{"emptied, no latitude", "", 0, true},
       }) {
    SCOPED_TRACE(C.Name);
    Geocoder.Requests.clear();
    Run("update Clients set ADDRESS1 = '12 Main St', LATITUDE = " + std::to_string(C.Latitude) +
        " where PERSON_ID = 1");
    const std::string Address = C.Address;
    // The address is set even where it equals the stored one, because the decision has to come
    // from comparing values and not from the field having been touched.
    Save([&](cairn::TDataSet& T) { T.FieldByName("ADDRESS1")->SetAsString(Address); });
    // A fatal check on the count, since the first request is read by index below.
    ASSERT_EQ(Geocoder.Requests.size(), C.Requested ? 1u : 0u);
    EXPECT_EQ(Geocoder.APIKey(), "key-1");
    if (C.Requested) {
      // The address line is followed by a comma, then city, state and zip. An emptied one
      // therefore gives ", Town ST 12345" and is still sent.
      EXPECT_EQ(Geocoder.Requests[0].Address, Address + ", Town ST 12345");
    }
  }
}

TEST_F(ClientGeocoding, ReplyUpdatesTheCoordinatesThroughItsOwnStatement) {
  Module().GoogleAPIKey = "key-1";
  Save([](cairn::TDataSet& T) { T.FieldByName("ADDRESS1")->SetAsString("40 Oak Ave"); });
  ASSERT_EQ(Geocoder.Requests.size(), 1u);
  // The module counts the request as open until its reply has been handled.
  EXPECT_EQ(Module().PendingGeocodeRequests(), 1u);
  // Before the reply comes, other code reuses the shared scratch query for its own statement.
  cairn::TCairnQuery& Scratch = Module().Query("QueryTempHolder");
  // The statement aims at client 2, so running it by mistake when the reply comes would show up as
  // latitude 99 there.
  const std::string Other = "update Clients set LATITUDE = 99 where PERSON_ID = 2";
  Scratch.SetSQLText(Other);
  const std::string OtherText = Scratch.SQLText();
  // Another client is shown when the reply comes.
  Client(2);
  Run("delete from History");

  // Of two results the last one is stored: 11.75 and -21.125, not 10.25 and -20.5. It goes to
  // client 1, who was saved, though the table now stands on client 2.
  Geocoder.Requests[0].Reply({{10.25, -20.5}, {11.75, -21.125}});
  EXPECT_EQ(Stored("LATITUDE") + "|" + Stored("LONGITUDE"), "11.75|-21.125");
  EXPECT_EQ(Stored("LATITUDE", 2), "");
  EXPECT_EQ(Scratch.SQLText(), OtherText);
  // The request is closed once its reply has been written.
  EXPECT_EQ(Module().PendingGeocodeRequests(), 0u);
  // No follow-ups ran for the update.
  EXPECT_TRUE(History().empty());

  // An empty reply changes nothing.
  Save([](cairn::TDataSet& T) { T.FieldByName("ADDRESS1")->SetAsString("77 Elm Rd"); });
  // The fake keeps answered requests, so this save adds a second entry and the next one a third.
  ASSERT_EQ(Geocoder.Requests.size(), 2u);
  Geocoder.Requests[1].Reply({});
  EXPECT_EQ(Stored("LATITUDE") + "|" + Stored("LONGITUDE"), "11.75|-21.125");

  // A reply after the module is gone finds nothing to write with.
  Save([](cairn::TDataSet& T) { T.FieldByName("ADDRESS1")->SetAsString("1 Late Ln"); });
  ASSERT_EQ(Geocoder.Requests.size(), 3u);
  // The callback is copied out so that it can still be called once the module is closed.
  TGeocodeReply Late = Geocoder.Requests[2].Reply;
  CloseDataModule();
  // The callback has to notice by itself that the module no longer exists. The test passes when
  // the call returns without touching it.
  Late({{1, 2}});
}

// Clients 1 and 2 live in household 4; client 3 lives alone in household 6.
class ClientHouseholdReview : public ClientAfterSave {
 protected:
  void SetUp() override {
    ClientAfterSave::SetUp();
    // Clients 1 and 2 are the only ones so far, which makes an update without a where clause
    // enough. Client 3 is added afterwards with household 6.
    Run("update Clients set HOUSEHOLD_ID = 4");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS, HOUSEHOLD_ID) values (3, "
        "'C3', 'Cole', 'A', 6)");
    Run("insert into Households (Household_ID, Household_Name) values (4, 'Abel')");
    int Record = 1;
    for (const auto& [Household, Person] : {std::pair{4, 1}, {4, 2}, {6, 3}})
      Run("insert into Household_Members (Record_ID, Household_ID, Person_ID) values (" +
          std::to_string(Record++) + ", " + std::to_string(Household) + ", " +
          std::to_string(Person) + ")");
    // Records each showing as household, person and route, such as "4/1 R2", and then lets the
    // test act as the user would in the list. OnShow is tested first because it is empty unless a
    // test sets it.
    Module().AfterSaveHooks.ShowHouseholdMembers = [this](int32_t Household, int32_t Person,
                                                          const TDeliverySnapshot& Saved) {
      Shown.push_back(std::to_string(Household) + "/" + std::to_string(Person) + " " +
                      Saved.Routes[7]);
      if (OnShow) OnShow(Saved);
    };
  }
  std::vector<std::string> Shown;
  // What a test does while the list is open. It runs inside the saved client's Post, so any save
  // it makes is nested in that one.
  std::function<void(const TDeliverySnapshot&)> OnShow;
};

TEST_F(ClientHouseholdReview, DeliveryChangeOffersTheOtherMembers) {
  struct TCase {
    const char* Name;
    int32_t Person;
    std::function<void(cairn::TDataSet&)> Change;
    bool Asked;
    TPromptAnswer Answer;
  };
  // Builds the change for a case, since most of them differ only in the route set. R is captured
  // by value and points to a string literal, so it stays valid after the call.
  const auto Route = [](const char* R) {
    return [R](cairn::TDataSet& T) { T.FieldByName("DEF_RTE")->SetAsString(R); };
  };
  // Routes and a single weekday's stop count as delivery changes, a name does not. Client 3 has no
  // other member to compare with, so even a new route asks nothing. The cases build on each other:
  // the route goes from R2 to R3.
  for (const TCase& C : {
           TCase{"name only", 1,
                 [](cairn::TDataSet& T) { T.FieldByName("LAST_NAME")->SetAsString("Able"); }, false,
                 paNone},
           TCase{"route, No", 1, Route("R2"), true, paNo},
           TCase{"route again, Yes", 1, Route("R3"), true, paYes},
           TCase{"stop of a weekday", 1,
                 [](cairn::TDataSet& T) { T.FieldByName("TUE_STOP")->SetAsFloat(4); }, true, paYes},
           TCase{"alone in the household", 3, Route("R5"), false, paNone},
       }) {
    SCOPED_TRACE(C.Name);
    Shown.clear();
    if (C.Asked)
      Prompt.Expect(pkInformation,
                    "A delivery change has been made that may have an impact on \r\nthe other "
                    "household members. You may want to compare the \r\nstatus, start/stop "
                    "dates, delivery days, routes and stops of this \r\nclient with the other "
                    "household members.\r\n\r\nDo you want to see the list of other household "
                    "members?",
                    C.Answer);
    OnShow = [this](const TDeliverySnapshot&) { Client(2); };  // the list moves the table
    Save(C.Change, C.Person);
    // The household is 4 and the person is 1 in the cases answered with Yes. The route is read
    // after the save, so the snapshot given to the hook must hold the new one.
    const std::string Expected = "4/1 " + Stored("DEF_RTE", 1);
    EXPECT_EQ(Shown,
              C.Answer == paYes ? std::vector<std::string>{Expected} : std::vector<std::string>{});
    // Back on the saved client.
    EXPECT_EQ(Module().Table("TableClients").FieldByName("PERSON_ID")->AsInteger(), C.Person);
  }
}

TEST_F(ClientHouseholdReview, MigratingToMembersChecksEachOnceAndAsksNoReviewAgain) {
  // Members 2 and 5 are inactive; the list copies the saved client's settings onto both. Their
  // saves belong to the review: each is checked once, and neither offers the list again.
  Run("update Clients set STATUS = 'I' where PERSON_ID = 2");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS, HOUSEHOLD_ID, SVCS_USED, "
      "DELIVERY_TYPE) values (5, 'C5', 'Eve', 'I', 4, 5, 'O')");
  Run("insert into Household_Members (Record_ID, Household_ID, Person_ID) values (9, 4, 5)");
  OnShow = [this](const TDeliverySnapshot& Saved) {
    for (int32_t Member : {2, 5}) {
      // MigrateDeliveryInfo is given no person and works on the client the table stands on, so
      // each member has to be located first.
      Client(Member);
      Module().DeliveryRequestRules().MigrateDeliveryInfo(Saved);
    }
  };
  Prompt.Expect(pkInformation,
                "A delivery change has been made that may have an impact on \r\nthe other "
                "household members. You may want to compare the \r\nstatus, start/stop dates, "
                "delivery days, routes and stops of this \r\nclient with the other household "
                "members.\r\n\r\nDo you want to see the list of other household members?",
                paYes);
  // Two members are reactivated, so the pair of prompts comes twice. The household question is
  // queued only once, and a second showing from a member's save would be an unexpected prompt.
  for (int I = 0; I < 2; ++I) {
    Prompt.Expect(pkConfirmation, ReactivateClientText, paYes);
    Prompt.Expect(pkInformation, "Please reset the Start Date for this client!");
  }
  // The members' own edits must not make the saved client's browse filter forgotten.
  cairn::TCairnTable& Table = Client(1);
  Table.SetFilter("STATUS = 'A'");
  Table.SetFiltered(true);
  Save([](cairn::TDataSet& T) { T.FieldByName("DEF_RTE")->SetAsString("R8"); });
  // A single entry: the nested saves of members 2 and 5 did not open the list again.
  EXPECT_EQ(Shown, std::vector<std::string>{"4/1 R8"});
  for (int32_t Member : {2, 5}) {
    SCOPED_TRACE(Member);
    // Both the route and the active status were carried over from the saved client.
    EXPECT_EQ(Stored("DEF_RTE", Member) + "|" + Stored("STATUS", Member), "R8|A");
    // The exact list shows that each member's after-save rules ran once. Neither had a default
    // route before, hence "none".
    EXPECT_EQ(History(Member), (std::vector<std::string>{"Default rte chgd frm none to R8",
                                                         "Status changed from Inactive to "
                                                         "Active."}));
  }
  // Two nested edits and posts happened inside the outer one, and still the filter is on and the
  // table stands on the client first saved.
  EXPECT_TRUE(Table.Filtered());
  EXPECT_EQ(Table.FieldByName("PERSON_ID")->AsInteger(), 1);

  // Afterwards every handler is attached again: a future birth date is refused.
  Table.Edit();
  Table.FieldByName("DOB")->SetAsDateTime(cairn::Today() + 1);
  Prompt.Expect(pkWarning, FutureBirthDateText);
  EXPECT_THROW(Table.Post(), cairn::EAbort);
  // The refused Post leaves the edit open, so it is dropped here and the birth date is not stored.
  Table.Cancel();
}

}  // namespace
}  // namespace bv
