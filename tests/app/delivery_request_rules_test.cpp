/*
 * Drives the rules for delivery requests through the module's own tables and queries on a test
 * database. A test makes a client current, opens the episodic or the scheduled list by that
 * client's number, then edits or posts so that the rules act through the dataset. Both lists store
 * their rows in EpisodicDeliveries and differ by Schedule_Type, 'E' or 'S'. A prompt has to be
 * announced with Prompt.Expect before the call that raises it. The migration tests copy one
 * client's saved delivery settings onto another and read the record again.
 */
#include "app/delivery_request_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

using cairn::TDateTime;

// A whole day with no time part, so that stored dates can be compared with it exactly.
TDateTime D(int Y, int M, int Day) {
  return cairn::EncodeDate(Y, M, Day);
}

// There are only two results: a short date that begins with the day gives the day-first text, and
// the others give the month-first one. Year first therefore counts as month first, and capitals
// make no difference.
TEST(DeliveryRequestTexts, DateFormatFollowsTheOrderOfTheShortDate) {
  EXPECT_EQ(DeliveryDateDisplayFormat("d/m/yyyy"), "ddd, d mmm yyyy");
  EXPECT_EQ(DeliveryDateDisplayFormat("DD.MM.YYYY"), "ddd, d mmm yyyy");
  EXPECT_EQ(DeliveryDateDisplayFormat("m/d/yyyy"), "ddd, mmm d, yyyy");
  EXPECT_EQ(DeliveryDateDisplayFormat("yyyy-mm-dd"), "ddd, mmm d, yyyy");
}

// Client 7 has a service period of 10 to 31 December 2026; client 8 has a start date only. The
// tests of both date limits and of an open end rest on these two rows.
class DeliveryRequests : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    // The rules write this name to Created_By of a new request.
    Module().cUserFullName = "Ada Admin";
    Run("insert into Clients (PERSON_ID, CLIENT_ID, START_DTE, STOP_DTE) values (7, 'C-7', "
        "cast('2026-12-10' as date), cast('2026-12-31' as date))");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, START_DTE) values (8, 'C-8', "
        "cast('2026-12-10' as date))");
  }
  // The client becomes current and its requests of one list are opened.
  cairn::TCairnQuery& Requests(int32_t PersonID, TDeliveryRequestList List) {
    // The request rules need the right client as the current record here, as well as its number in
    // the query.
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    if (!Clients.Active()) Module().OpenTable(Clients, false);
    // Tests also change client rows by plain SQL, so a table that is already open is read again
    // before the lookup.
    Clients.Refresh();
    // ASSERT_TRUE cannot be used in a function that returns a value, so a missing client is
    // reported and the test goes on.
    EXPECT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(PersonID), {}));
    cairn::TCairnQuery& Query =
        Module().Query(List == rlEpisodic ? "QueryEpisodicDeliveries" : "QueryScheduledDeliveries");
    // Closed first so that Open runs the query again for the new Person_ID.
    Query.Close();
    Query.ParamByName("Person_ID").SetAsInteger(PersonID);
    Query.Open();
    return Query;
  }
  // A complete new request of client 7 dated Date.
  void AppendComplete(cairn::TCairnQuery& Query, TDateTime Date) {
    // The record is left in insert state for the caller to post or cancel. Person, client,
    // schedule type, author and dates of change are not set here, because the rules fill them in
    // when it is posted.
    Query.Append();
    Query.FieldByName("Svcs_Used")->SetAsInteger(1);
    Query.FieldByName("Route")->SetAsString("R1");
    Query.FieldByName("Deliv_Date")->SetAsDateTime(Date);
    Query.FieldByName("Delivery_Type")->SetAsString("E");
  }
  // The module's own rules, bound when it made its queries.
  TDeliveryRequestRules& Rules = Module().DeliveryRequestRules();
};

// Each case starts from a complete request and clears one field, so the warning can only come from
// that field. The post ends in EAbort and the record stays in insert state, which lets the user
// complete it without typing the rest again.
TEST_F(DeliveryRequests, IncompleteRequestIsRefusedAndStaysInEdit) {
  struct TCase {
    TDeliveryRequestList List;
    const char* Blank;
    const char* Text;
  };
  const TCase Cases[] = {
      {rlEpisodic, "Svcs_Used", "The Service for a scheduled delivery cannot be left blank!"},
      {rlEpisodic, "Route", "The Route for a scheduled delivery cannot be left blank!"},
      {rlEpisodic, "Deliv_Date",
       "The Delivery Date for a scheduled delivery cannot be left blank!"},
      {rlEpisodic, "Delivery_Type",
       "The Delivery Type for a scheduled delivery cannot be left blank!"},
      {rlScheduled, "Svcs_Used", "The Service for a delivery request cannot be left blank!"},
      {rlScheduled, "Route", "The Route for a delivery request cannot be left blank!"},
      {rlScheduled, "Deliv_Date", "The Delivery Date for a delivery request cannot be left blank!"},
      {rlScheduled, "Delivery_Type",
       "The Delivery Type for a delivery request  cannot be left blank!"},
  };
  // A default route of the client does not stand in for the request's route.
  Run("update Clients set DEF_RTE = 'R9' where PERSON_ID = 7");
  for (const TCase& C : Cases) {
    cairn::TCairnQuery& Query = Requests(7, C.List);
    AppendComplete(Query, D(2026, 12, 15));
    Query.FieldByName(C.Blank)->Clear();
    Prompt.Expect(pkWarning, C.Text);
    EXPECT_THROW(Query.Post(), cairn::EAbort) << C.Blank;
    EXPECT_EQ(Query.State(), cairn::dsInsert) << C.Blank;
    // Drops the refused record, or the next case would find the query still in insert state.
    Query.Cancel();
  }
  // One count covers both lists, since they share the table: no refused post left a row.
  cairn::TCairnQuery& All = Module().Query("QueryGeneric");
  All.Close();
  All.SetSQLText("select count(*) as N from EpisodicDeliveries");
  All.Open();
  EXPECT_EQ(All.FieldByName("N")->AsInteger(), 0);
}

// The service period includes both of its ends. For client 7, 9 December becomes the 10th and 1
// January 2027 becomes 31 December, while 31 December itself is saved without a warning. The
// warning only informs: the post goes through with the moved date.
TEST_F(DeliveryRequests, DateOutsideTheServicePeriodIsMovedToItsEdge) {
  struct TCase {
    int32_t PersonID;
    TDeliveryRequestList List;
    TDateTime Date;
    const char* Warning;  // nullptr: none
    TDateTime Saved;
  };
  const TCase Cases[] = {
      {7, rlEpisodic, D(2026, 12, 9),
       "An episodic delivery can't occur PriorData to a client's Start Date. This Delivery Date "
       "will now be set to this client's Start Date.",
       D(2026, 12, 10)},
      {7, rlScheduled, D(2027, 1, 1),
       "A scheduled delivery can't occur after a client's Stop Date. This Delivery Date will now "
       "be set to this client's Stop Date.",
       D(2026, 12, 31)},
      {7, rlScheduled, D(2026, 12, 1),
       "A scheduled delivery can't occur prior to a client's Start Date. This Delivery Date will "
       "now be set to this client's Start Date.",
       D(2026, 12, 10)},
      {7, rlEpisodic, D(2027, 2, 1),
       "An episodic delivery can't occur after a client's Stop Date. This Delivery Date will now "
       "be set to this client's Stop Date.",
       D(2026, 12, 31)},
      {7, rlEpisodic, D(2026, 12, 31), nullptr, D(2026, 12, 31)},
      {8, rlEpisodic, D(2030, 6, 1), nullptr, D(2030, 6, 1)},  // no stop date
  };
  for (const TCase& C : Cases) {
    cairn::TCairnQuery& Query = Requests(C.PersonID, C.List);
    AppendComplete(Query, C.Date);
    if (C.Warning) Prompt.Expect(pkWarning, C.Warning);
    Query.Post();
    EXPECT_EQ(Query.FieldByName("Deliv_Date")->AsDateTime(), C.Saved) << cairn::DateToStr(C.Date);
    // The type follows from the list that the request was added to; AppendComplete never sets it.
    EXPECT_EQ(Query.FieldByName("Schedule_Type")->AsString(), C.List == rlEpisodic ? "E" : "S");
    EXPECT_EQ(Query.FieldByName("Person_ID")->AsInteger(), C.PersonID);
    EXPECT_EQ(Query.FieldByName("Client_ID")->AsString(), "C-" + std::to_string(C.PersonID));
    EXPECT_EQ(Query.FieldByName("Created_By")->AsString(), "Ada Admin");
    // Create_Date keeps the day alone and Last_Updated the time as well. The exact match with
    // Now() needs a clock that stands still between the post and this check.
    EXPECT_EQ(Query.FieldByName("Create_Date")->AsDateTime(), std::floor(cairn::Now()));
    EXPECT_EQ(Query.FieldByName("Last_Updated")->AsDateTime(), cairn::Now());
  }
}

// Fulfilled = 'Y' marks a request as credited. The first row has it; the second leaves the column
// out and can still be edited. The refusal comes at Edit, before a field can be changed, and the
// query stays in browse state.
TEST_F(DeliveryRequests, CreditedRequestCannotBeEdited) {
  Run("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
      "Svcs_Used, Delivery_Type, Route, Fulfilled) values (7, 'C-7', cast('2026-12-14' as date), "
      "'E', 1, 'E', 'R1', 'Y')");
  Run("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
      "Svcs_Used, Delivery_Type, Route) values (7, 'C-7', cast('2026-12-15' as date), 'S', 1, "
      "'O', 'R1')");
  cairn::TCairnQuery& Episodic = Requests(7, rlEpisodic);
  auto* Date = dynamic_cast<cairn::TDateTimeField*>(Episodic.FieldByName("Deliv_Date"));
  ASSERT_NE(Date, nullptr);
  EXPECT_EQ(Date->DisplayFormat(), "ddd, mmm d, yyyy");
  Prompt.Expect(pkWarning, "An episodic delivery can't be edited once it has been credited.");
  EXPECT_THROW(Episodic.Edit(), cairn::EAbort);
  EXPECT_EQ(Episodic.State(), cairn::dsBrowse);
  // The rules keep the request's date as text even though the edit was refused.
  EXPECT_EQ(Rules.cEpisodicDate, Episodic.FieldByName("Deliv_Date")->AsString());

  cairn::TCairnQuery& Scheduled = Requests(7, rlScheduled);
  Scheduled.Edit();  // not credited
  Scheduled.FieldByName("Route")->SetAsString("R2");
  Scheduled.Post();
  EXPECT_EQ(Scheduled.FieldByName("Route")->AsString(), "R2");
  // Credits the rows by SQL, behind the open query, so the list is opened again below to see the
  // new value.
  Run("update EpisodicDeliveries set Fulfilled = 'Y'");
  cairn::TCairnQuery& Again = Requests(7, rlScheduled);
  Prompt.Expect(pkWarning,
                "A scheduled delivery request can't be edited once it has been credited.");
  EXPECT_THROW(Again.Edit(), cairn::EAbort);
}

// Copies the settings of client 7 to client 8. The two differ in status, route and days, so each
// copied value can be told from the one it replaces.
class Migration : public DeliveryRequests {
 protected:
  // The saved client 7 delivers Monday and Wednesday on R1; member 8 Monday only on R5.
  void SetUp() override {
    DeliveryRequests::SetUp();
    Run("update Clients set STATUS = 'A', DELIVERY_TYPE = 'O', SVCS_USED = 2, "
        "ONGOING_FREQUENCY = 'A', MONDAY = true, WEDNESDAY = true, MON_RTE = 'R1', "
        "DEF_RTE = 'R1', MON_STOP = 3, DEF_STOP = 4 where PERSON_ID = 7");
    Run("update Clients set STATUS = 'W', MONDAY = true, MON_RTE = 'R5', DEF_RTE = 'R5' "
        "where PERSON_ID = 8");
    Requests(7, rlEpisodic);
    // Has to be read while client 7 is current: Member() later moves the same table to client 8.
    Snapshot = ReadDeliverySnapshot(Module().Table("TableClients"));
  }
  // Makes client 8 current and reads it afresh. It is called before a migration, which works on
  // the current client, and again afterwards to check the stored values.
  cairn::TCairnTable& Member() {
    Requests(8, rlEpisodic);
    return Module().Table("TableClients");
  }
  TDeliverySnapshot Snapshot;
};

// Wednesday is the only day that differs, so it shows whether the days were copied. The order of
// the answers matters: No leaves the difference in place and the question comes again, while Yes
// removes it for the last migration. The stop date warning belongs to the first pass only, as the
// member is already active in the second.
TEST_F(Migration, CopiesTheSettingsAndAsksAboutDaysOnlyWhenTheyDiffer) {
  EXPECT_EQ(Snapshot.Service, "2");
  // Dates are held as text in the short date format, and an empty text stands for no date.
  EXPECT_EQ(Snapshot.StartDate, "12/10/2026");
  EXPECT_EQ(Snapshot.StopDate, "12/31/2026");
  for (TPromptAnswer Answer : {paNo, paYes}) {
    Member();
    Prompt.Expect(pkConfirmation, MigrateDeliveryDaysText, Answer);
    // The member becomes active with the copied future stop date, which it keeps.
    if (Answer == paNo)
      Prompt.Expect(pkWarning,
                    "This client has a future Stop Date of 12/31/2026. Should the stop date be "
                    "cleared?",
                    paNo);
    Rules.MigrateDeliveryInfo(Snapshot);
    cairn::TCairnTable& M = Member();
    EXPECT_EQ(M.FieldByName("STATUS")->AsString(), "A");
    EXPECT_EQ(M.FieldByName("SVCS_USED")->AsInteger(), 2);
    EXPECT_EQ(M.FieldByName("DELIVERY_TYPE")->AsString(), "O");
    EXPECT_EQ(M.FieldByName("STOP_DTE")->AsDateTime(), D(2026, 12, 31));
    EXPECT_EQ(M.FieldByName("MON_RTE")->AsString(), "R1");
    EXPECT_EQ(M.FieldByName("DEF_STOP")->AsFloat(), 4.0);
    EXPECT_EQ(M.FieldByName("WEDNESDAY")->AsBoolean(), Answer == paYes);
  }
  // The days match now: nothing is asked; an empty start date empties the member's.
  Snapshot.StartDate = "";
  Member();
  Rules.MigrateDeliveryInfo(Snapshot);
  EXPECT_TRUE(Member().FieldByName("START_DTE")->IsNull());
}

TEST_F(Migration, FailedSaveLeavesTheMemberUnchanged) {
  // Equal to the member's own days, Monday only, so no question about days comes before the
  // failure.
  Snapshot.Days = {true, false, false, false, false, false, false};
  // Stands in for a check that rejects the client record while it is being saved.
  Rules.ClientBeforeSaveChecks = [](cairn::TDataSet&) {
    throw cairn::EDatabaseError("Client record check failed");
  };
  Member();
  Prompt.Expect(pkError, "Client record check failed");
  // The error is both shown to the user and passed on to the caller.
  EXPECT_THROW(Rules.MigrateDeliveryInfo(Snapshot), cairn::EDatabaseError);
  cairn::TCairnTable& M = Member();
  // The edit does not stay open, and the member still has its own 'W' and 'R5' instead of the
  // copied 'A' and 'R1'.
  EXPECT_EQ(M.State(), cairn::dsBrowse);
  EXPECT_EQ(M.FieldByName("STATUS")->AsString(), "W");
  EXPECT_EQ(M.FieldByName("MON_RTE")->AsString(), "R5");
}

// An older data directory without the descending date index gets the requests as a copy: the
// rules' own after-open handler must keep the module's refusal of edits to a copy, or an edit
// would be accepted and lost.
TEST_F(DeliveryRequests, ACopiedAnswerRefusesEditsAndKeepsTheDateFormat) {
  Run("insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
      "Svcs_Used, Delivery_Type, Route) values (7, 'C-7', cast('2026-12-15' as date), 'E', 1, "
      "'E', 'R1')");
  Run("DROP INDEX EpisodicDeliveries.DELIV_DATE_DESC");
  for (TDeliveryRequestList List : {rlEpisodic, rlScheduled}) {
    cairn::TCairnQuery& Query = Requests(7, List);
    EXPECT_FALSE(Query.ResultIsLive());
    EXPECT_FALSE(Query.CanModify());
    auto* Date = dynamic_cast<cairn::TDateTimeField*>(Query.FieldByName("Deliv_Date"));
    ASSERT_NE(Date, nullptr);
    // The format shows that the rules' own handler ran as well, beside the module's.
    EXPECT_EQ(Date->DisplayFormat(), "ddd, mmm d, yyyy");
  }
  // The request is not credited and no warning is announced, so this refusal comes from the copy
  // alone.
  EXPECT_THROW(Requests(7, rlEpisodic).Edit(), cairn::Exception);
}

}  // namespace
}  // namespace bv
