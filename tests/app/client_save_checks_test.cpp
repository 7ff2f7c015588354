/*
 * Edits clients through the data module's table and checks what the module does around a save: the
 * questions it asks, the values it corrects, the old and new values it keeps, and the filter,
 * window and alternate address it adjusts. Expected questions are set on Prompt before the call
 * that raises them. Stored then reads the row by a separate query, so a test can tell what was
 * written from what the table still holds in its edit. The tests start from two clients and one
 * service, and add client 3 where a full record is needed.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "engine/support/platform_exceptions.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class ClientSaveChecks : public testing::TSqlAppTest {
 protected:
  // Service 5 is the one whose usual delivery type, 'O', the saves compare against. Client 1 is
  // inactive, so setting its status to 'A' counts as a reactivation, and its type 'E' differs from
  // the service's, which raises no question as long as an edit leaves it alone. Client 2 is active
  // and has neither service nor birth date.
  void SetUp() override {
    Run("insert into Services (SERVICE_ID, DEFAULT_FREQUENCY) values (5, 'O')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS, SVCS_USED, "
        "DELIVERY_TYPE) values (1, 'C1', 'Abel', 'I', 5, 'E')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS) values (2, 'C2', "
        "'Brook', 'A')");
  }
  // Moves the module's client table to the person, opening it only if it is closed, so repeated
  // calls return the same table. Because Locate saves a pending edit before it moves, call this
  // only when no edit is open or when that save is wanted.
  cairn::TCairnTable& Client(int32_t PersonId) {
    cairn::TCairnTable& Table = Module().Table("TableClients");
    if (!Table.Active()) Module().OpenTable(Table, false);
    EXPECT_TRUE(Table.Locate("PERSON_ID", cairn::Variant(PersonId), {}));
    return Table;
  }
  // Reads the database rather than the table, so a value still waiting in an edit does not show.
  // Field goes into the SQL as it stands and must be a column name.
  std::string Stored(const std::string& Field, int32_t PersonId = 1) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText("select " + Field +
                     " from Clients where PERSON_ID = " + std::to_string(PersonId));
    Query.Open();
    return Query.FieldByName(Field)->AsString();
  }
  // Client 3 with every value an edit remembers and the household snapshot holds.
  void SeedFullClient() {
    // Service 5's usual type is 'O', the same as here, so saves of this client ask nothing about
    // it. The routes and stops all differ from each other, so a value copied to the wrong place
    // would show.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, HOUSEHOLD_ID, LAST_NAME, STATUS, SVCS_USED, "
        "DELIVERY_TYPE, ONGOING_FREQUENCY, DIET_RESTR, START_DTE, STOP_DTE, FIRST_ML_DTE, "
        "STOP_CODE, STOP_REASON, MONDAY, WEDNESDAY, FRIDAY, MON_RTE, FRI_RTE, DEF_RTE, MON_STOP, "
        "FRI_STOP, DEF_STOP) values (3, 'C3', 40, 'Cole', 'A', 5, 'O', 'E', 6, "
        "cast('2026-01-05' as date), cast('2026-06-30' as date), cast('2026-01-07' as date), 2, "
        "'Moved', true, true, true, 'R1', 'R5', 'R9', 1.5, 5.25, 9)");
  }
};

TEST_F(ClientSaveChecks, FutureBirthDateKeepsTheEditWritesNothingAndDoesNotScroll) {
  cairn::TCairnTable& Table = Client(1);
  Table.Edit();
  Table.FieldByName("LAST_NAME")->SetAsString("Changed");
  // Dates count in days, so this is tomorrow, the earliest date to be refused; today is accepted
  // further down.
  Table.FieldByName("DOB")->SetAsDateTime(cairn::Today() + 1);
  Prompt.Expect(pkWarning, FutureBirthDateText);
  EXPECT_THROW(Table.Post(), cairn::EAbort);
  EXPECT_EQ(Table.State(), cairn::dsEdit);
  EXPECT_EQ(Table.FieldByName("LAST_NAME")->AsString(), "Changed");
  EXPECT_EQ(Stored("LAST_NAME"), "Abel");

  // Moving away tries the save first; refused, the same client stays in its edit.
  Prompt.Expect(pkWarning, FutureBirthDateText);
  EXPECT_THROW(Table.Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}), cairn::EAbort);
  EXPECT_EQ(Table.State(), cairn::dsEdit);
  EXPECT_EQ(Table.FieldByName("PERSON_ID")->AsInteger(), 1);
  EXPECT_EQ(Stored("LAST_NAME"), "Abel");

  // Checked again at each save: a corrected date is saved by the next scroll.
  Table.FieldByName("DOB")->SetAsDateTime(cairn::Today());
  Prompt.Expect(pkConfirmation, ReactivateClientText, paNo);  // the status was left alone
  Table.FieldByName("STATUS")->SetAsString("A");
  // One save handles both changes: No sets the status back to 'I', yet the rest of the record is
  // written and the scroll goes on.
  ASSERT_TRUE(Table.Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}));
  EXPECT_EQ(Stored("LAST_NAME"), "Changed");
  EXPECT_EQ(Stored("STATUS"), "I");
}

TEST_F(ClientSaveChecks, ReactivationIsConfirmedAndNoKeepsTheOtherChanges) {
  for (const TPromptAnswer Answer : {paYes, paNo}) {
    SCOPED_TRACE(Answer == paYes ? "Yes" : "No");
    // Both answers run on the same row, so the SQL first puts status and name back, and Refresh
    // makes the open table read them. Without that, the second round would begin from 'A' after
    // Yes, with no reactivation to confirm.
    Run("update Clients set STATUS = 'I', LAST_NAME = 'Abel' where PERSON_ID = 1");
    cairn::TCairnTable& Table = Client(1);
    Table.Refresh();
    Table.Edit();
    Table.FieldByName("STATUS")->SetAsString("A");
    Table.FieldByName("LAST_NAME")->SetAsString("Again");
    Prompt.Expect(pkConfirmation, ReactivateClientText, Answer);
    if (Answer == paYes)
      Prompt.Expect(pkInformation, "Please reset the Start Date for this client!");
    Table.Post();
    EXPECT_EQ(Stored("STATUS"), Answer == paYes ? "A" : "I");
    // The module's copy follows the answer, not what was typed: after No it holds 'I', like the
    // row.
    EXPECT_EQ(Module().cNewStatus, Answer == paYes ? "A" : "I");
    EXPECT_EQ(Stored("LAST_NAME"), "Again");
  }
}

TEST_F(ClientSaveChecks, DeliveryTypeFollowsTheServiceAsTheRulesSay) {
  struct TCase {
    const char* Name;
    const char* Before;  // the stored delivery type at the start of the edit
    const char* Entered;
    TPromptAnswer Answer;  // paNone: no question
    const char* Saved;
  };
  // The service's type is 'O' throughout. From 'E' to empty saves 'O' without a question; from 'O'
  // to 'E' asks, and Yes saves 'O' while No keeps 'E'. An 'E' that was there before the edit stays
  // unasked, since only a change made in this edit counts, and a change to 'O' itself needs no
  // question either.
  for (const TCase& C : {
           TCase{"empty takes the service's, unasked", "E", "", paNone, "O"},
           TCase{"changed away from the service's, Yes", "O", "E", paYes, "O"},
           TCase{"changed away from the service's, No", "O", "E", paNo, "E"},
           TCase{"unchanged but unlike the service's", "E", "E", paNone, "E"},
           TCase{"changed to the service's", "E", "O", paNone, "O"},
       }) {
    SCOPED_TRACE(C.Name);
    // Status 'A' is stored before the edit begins, so client 1 is not being reactivated and that
    // question does not mix in.
    Run(std::string("update Clients set STATUS = 'A', DELIVERY_TYPE = '") + C.Before +
        "' where PERSON_ID = 1");
    cairn::TCairnTable& Table = Client(1);
    Table.Refresh();
    Table.Edit();
    Table.FieldByName("DELIVERY_TYPE")->SetAsString(C.Entered);
    if (C.Answer != paNone) Prompt.Expect(pkWarning, DeliveryTypeOfServiceText, C.Answer);
    Table.Post();
    EXPECT_EQ(Stored("DELIVERY_TYPE"), C.Saved);
  }
  // A client with no service (and no birth date), or with a service that is not in the table
  // or has no usual delivery type, is never asked and keeps what was entered.
  Run("insert into Services (SERVICE_ID) values (6)");
  // Service 6 has a row without a usual type, and 9 has no row. Each round goes from 'O' to 'E',
  // the same change that raised the question for client 1.
  for (const char* Service : {"0", "6", "9"}) {
    SCOPED_TRACE(Service);
    Run(std::string("update Clients set DELIVERY_TYPE = 'O', SVCS_USED = ") + Service +
        " where PERSON_ID = 2");
    cairn::TCairnTable& Table = Client(2);
    Table.Refresh();
    Table.Edit();
    Table.FieldByName("DELIVERY_TYPE")->SetAsString("E");
    Table.Post();
    EXPECT_EQ(Stored("DELIVERY_TYPE", 2), "E");
  }
}

using TStrings = std::vector<std::string>;

TEST_F(ClientSaveChecks, AnEditRemembersTheRecordAsItBeganAndAnInsertForgetsIt) {
  SeedFullClient();
  cairn::TCairnTable& Table = Client(3);
  Table.Edit();
  const TDataModule1& M = Module();
  // The days are joined in week order from their flags: Monday, Wednesday and Friday give
  // "MoWeFr". The dates are kept as the same text the fields show.
  EXPECT_EQ(TStrings({M.cOldStatus, M.cStartDate, M.cStopDate, M.cReason, M.cOldDeliveryType,
                      M.cOldDeliveryDays}),
            TStrings({"A", Table.FieldByName("START_DTE")->AsString(),
                      Table.FieldByName("STOP_DTE")->AsString(), "Moved", "O", "MoWeFr"}));
  // The comparison above would also pass if both sides were empty, or if start and stop were mixed
  // up but equal, so these two lines rule that out.
  EXPECT_FALSE(M.cStartDate.empty());
  EXPECT_NE(M.cStartDate, M.cStopDate);
  EXPECT_EQ(M.iOldDietRestr, 6);
  // What the edit began from stays, whatever the edit changes.
  Table.FieldByName("STATUS")->SetAsString("S");
  Table.FieldByName("TUESDAY")->SetAsBoolean(true);
  EXPECT_EQ(M.cOldStatus, "A");
  EXPECT_EQ(M.cOldDeliveryDays, "MoWeFr");
  Table.Cancel();

  // An insert has no earlier record, so the values left from client 3 must go: the six texts
  // become empty and the diet number 0.
  Table.Insert();
  EXPECT_EQ(TStrings({M.cOldStatus, M.cStartDate, M.cStopDate, M.cReason, M.cOldDeliveryType,
                      M.cOldDeliveryDays}),
            TStrings(6));
  EXPECT_EQ(M.iOldDietRestr, 0);
  Table.Cancel();
}

TEST_F(ClientSaveChecks, TheSaveCopiesTheValuesItSaves) {
  SeedFullClient();
  cairn::TCairnTable& Table = Client(3);
  Table.Edit();
  Table.FieldByName("DIET_RESTR")->SetAsInteger(9);
  Table.FieldByName("STOP_REASON")->SetAsString("Hospital");
  Table.FieldByName("STOP_CODE")->SetAsInteger(4);
  Table.FieldByName("START_DTE")->SetAsDateTime(cairn::EncodeDate(2026, 2, 1));
  // Monday goes and Sunday comes, so "MoWeFr" becomes "WeFrSu"; Sunday is last in the text.
  Table.FieldByName("MONDAY")->SetAsBoolean(false);
  Table.FieldByName("SUNDAY")->SetAsBoolean(true);
  // Emptied, the delivery type takes the service's: the copy is what is saved.
  Table.FieldByName("DELIVERY_TYPE")->Clear();
  Table.Post();
  const TDataModule1& M = Module();
  EXPECT_EQ(M.cClient_ID, "C3");
  EXPECT_EQ(M.iPerson_ID, 3);
  EXPECT_EQ(M.iHousehold_ID, 40);
  EXPECT_EQ(M.iNewDietRestr, 9);
  EXPECT_EQ(
      TStrings({M.cNewStatus, M.cNewDeliveryType, M.cStopCode, M.cStopReason, M.cNewDeliveryDays}),
      TStrings({"A", "O", "4", "Hospital", "WeFrSu"}));
  EXPECT_EQ(Stored("DELIVERY_TYPE", 3), "O");
  EXPECT_EQ(TStrings({M.cNewStartDate, M.cNewStopDate, M.cNewFirstMealDate}),
            TStrings({Table.FieldByName("START_DTE")->AsString(),
                      Table.FieldByName("STOP_DTE")->AsString(),
                      Table.FieldByName("FIRST_ML_DTE")->AsString()}));
  EXPECT_NE(M.cNewStartDate, M.cStartDate);
  // The old values are still those the edit began from.
  EXPECT_EQ(M.iOldDietRestr, 6);
  EXPECT_EQ(M.cReason, "Moved");
}

TEST_F(ClientSaveChecks, TheHouseholdSnapshotIsTakenAtAPersonsFirstEditOnly) {
  SeedFullClient();
  cairn::TCairnTable& Table = Client(3);
  const std::string Start = Table.FieldByName("START_DTE")->AsString();
  const std::string Stop = Table.FieldByName("STOP_DTE")->AsString();
  Table.Edit();
  Table.Cancel();
  const TDataModule1& M = Module();
  const auto Row = TDataModule1::CurrentData;
  // Checks one row of the snapshot arrays. The status texts come in the order status, delivery
  // type, household, service, ongoing frequency; of the routes and stops only Monday, at index 0,
  // is checked here.
  const auto Expect = [&](int32_t Household, int32_t Person, const TStrings& Dates,
                          const TStrings& Status, const char* Mon, double MonStop) {
    EXPECT_EQ(M.aIDs[Row][0], Household);
    EXPECT_EQ(M.aIDs[Row][1], Person);
    EXPECT_EQ(TStrings(M.aServiceDates[Row].begin(), M.aServiceDates[Row].end()), Dates);
    EXPECT_EQ(TStrings(M.aStatus[Row].begin(), M.aStatus[Row].end()), Status);
    EXPECT_EQ(M.aDeliveryRoutes[Row][0], Mon);
    EXPECT_EQ(M.aDeliveryStops[Row][0], MonStop);
  };
  Expect(40, 3, {Start, Stop}, {"A", "O", "40", "5", "E"}, "R1", 1.5);
  // Index 0 is Monday, so entries 0, 2 and 4 are set, and the two values not written out are
  // false. Routes and stops have one more entry, index 7, for the default.
  EXPECT_EQ(M.aDeliveryDays[Row], (std::array<bool, 7>{true, false, true, false, true}));
  EXPECT_EQ(M.aDeliveryRoutes[Row][4], "R5");
  EXPECT_EQ(M.aDeliveryRoutes[Row][7], "R9");
  EXPECT_EQ(M.aDeliveryStops[Row][4], 5.25);
  EXPECT_EQ(M.aDeliveryStops[Row][7], 9);
  // The prior row is the follow-ups' to fill.
  EXPECT_EQ(M.aIDs[TDataModule1::PriorData][1], 0);

  // The same person again: the row stays as the first edit found it.
  Table.Edit();
  // These changes are saved, so the row holds 'R2' and 'S' when the next edit begins; the snapshot
  // must still show 'R1' and 'A'.
  Table.FieldByName("MON_RTE")->SetAsString("R2");
  Table.FieldByName("STATUS")->SetAsString("S");
  Table.Post();
  Table.Edit();
  Table.Cancel();
  Expect(40, 3, {Start, Stop}, {"A", "O", "40", "5", "E"}, "R1", 1.5);

  // Another person fills it anew, empty values included.
  Client(2).Edit();
  Table.Cancel();
  Expect(0, 2, {"", ""}, {"A", "", "", "", ""}, "", 0);
  EXPECT_EQ(M.aDeliveryDays[Row], (std::array<bool, 7>{}));
}

TEST_F(ClientSaveChecks, AnEditUnderTheBrowseFilterLiftsItAndKeepsTheRecord) {
  SeedFullClient();
  cairn::TCairnTable& Table = Client(3);
  Table.SetFilter("STATUS = 'A'");
  Table.SetFiltered(true);
  ASSERT_TRUE(Table.Locate("PERSON_ID", cairn::Variant(int32_t(3)), {}));
  Table.Edit();
  // Edit switches the filter off, but notes that it was on and keeps a bookmark.
  EXPECT_TRUE(Module().TableClientsIsFiltered);
  EXPECT_FALSE(Table.Filtered());
  EXPECT_EQ(Table.FieldByName("PERSON_ID")->AsInteger(), 3);
  EXPECT_EQ(Table.RecordCount(), 3);  // client 1 ("I") is shown again
  EXPECT_FALSE(Module().ClientsBM.empty());
  Table.Cancel();
  Table.SetFiltered(false);

  // Unfiltered, the flag says so: nothing is put back afterwards.
  Table.Edit();
  EXPECT_FALSE(Module().TableClientsIsFiltered);
  Table.Cancel();
}

TEST_F(ClientSaveChecks, TheEndOfAnEditUnderTheFilterShowsTheSameClient) {
  SeedFullClient();
  cairn::TCairnTable& Table = Client(3);
  Table.SetFilter("STATUS = 'A'");
  Table.SetFiltered(true);
  // Leaves client 3 in an unfiltered edit with its status set to 'S', which the filter would
  // reject. A failed ASSERT here leaves only the lambda, not the test.
  const auto EditClient3 = [&] {
    ASSERT_TRUE(Table.Locate("PERSON_ID", cairn::Variant(int32_t(3)), {}));
    Table.Edit();
    ASSERT_FALSE(Table.Filtered());
    // Client 1 (inactive) first in the unfiltered order, so a lost bookmark shows.
    Table.FieldByName("STATUS")->SetAsString("S");
  };
  EditClient3();
  // Cancel puts the filter back by itself, while after Post the test calls RestoreClientsFilter
  // for it. Two records match again, clients 2 and 3.
  Table.Cancel();
  EXPECT_TRUE(Table.Filtered());
  EXPECT_EQ(Table.FieldByName("PERSON_ID")->AsInteger(), 3);
  EXPECT_EQ(Table.RecordCount(), 2);

  // Saved still matching, the filter is back on the same client.
  EditClient3();
  Table.FieldByName("STATUS")->SetAsString("A");
  Table.FieldByName("LAST_NAME")->SetAsString("Cole-Hart");
  Table.Post();
  Module().RestoreClientsFilter(Table);
  EXPECT_TRUE(Table.Filtered());
  EXPECT_EQ(Table.FieldByName("PERSON_ID")->AsInteger(), 3);
  EXPECT_EQ(Table.RecordCount(), 2);

  // Saved outside the filter, the same client stays shown: the filter cannot show it, so it
  // stays off.
  EditClient3();
  // This time 'S' is saved, so with the filter on only client 2 would be left to show.
  Table.Post();
  Module().RestoreClientsFilter(Table);
  EXPECT_FALSE(Table.Filtered());
  EXPECT_EQ(Table.FieldByName("PERSON_ID")->AsInteger(), 3);
  EXPECT_EQ(Table.FieldByName("STATUS")->AsString(), "S");
  EXPECT_EQ(Stored("STATUS", 3), "S");

  // That edit is over: an insert's cancel after the filter was switched off leaves it off.
  Table.Insert();
  Table.Cancel();
  EXPECT_FALSE(Table.Filtered());
}

TEST_F(ClientSaveChecks, TheMainWindowFollowsTheClientAndItsEditState) {
  // Each callback adds a word to Calls, so the comparisons below cover the order and number of
  // calls as well as their arguments.
  std::vector<std::string> Calls;
  TDataModule1& M = Module();
  M.ClientWindow.SetControlsState = [&](cairn::TCairnComponent* Sender, bool Force) {
    Calls.push_back(std::string("controls ") + (Sender == &M ? "module" : "other") +
                    (Force ? " forced" : ""));
  };
  M.ClientWindow.EnableDisableRelationshipActions = [&] { Calls.push_back("relationships"); };
  M.ClientWindow.EnableDisableSuspensionActions = [&] { Calls.push_back("suspensions"); };
  M.ClientWindow.EnableDisableNotesActions = [&] { Calls.push_back("notes"); };
  M.ClientWindow.EnableDisableCaseManagementActions = [&] { Calls.push_back("case"); };
  M.ClientWindow.EnableDisableNAPISActions = [&] { Calls.push_back("napis"); };
  M.ClientWindow.SetSSNEditorVisible = [&](bool V) { Calls.push_back(V ? "editor" : "-editor"); };
  M.ClientWindow.SetSSNLabelVisible = [&](bool V) { Calls.push_back(V ? "label" : "-label"); };
  const TStrings Scrolled{"controls module", "relationships", "suspensions",
                          "notes",           "case",          "napis"};

  cairn::TCairnTable& Table = Client(1);
  Calls.clear();
  ASSERT_TRUE(Table.Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}));
  EXPECT_EQ(Calls, Scrolled);

  Calls.clear();
  Table.Edit();
  // During an edit the editor replaces the label, and the end of the edit swaps them back; neither
  // counts as a scroll.
  EXPECT_EQ(Calls, TStrings({"editor", "-label"}));
  Calls.clear();
  Table.Cancel();
  EXPECT_EQ(Calls, TStrings({"-editor", "label"}));
  // An insert is an edit too; the new row is then the current client.
  Calls.clear();
  Table.Insert();
  TStrings Inserted{"editor", "-label"};
  Inserted.insert(Inserted.end(), Scrolled.begin(), Scrolled.end());
  EXPECT_EQ(Calls, Inserted);
  Table.Cancel();
}

TEST_F(ClientSaveChecks, CancellingTheClientCancelsTheAlternateAddress) {
  Run("insert into Address_Overrides (Person_ID, Override_Type, Address1) values (1, 'T', "
      "'1 Elm St')");
  cairn::TCairnQuery& Alternate = Module().Query("QueryAlternateAddressDisplay");
  Alternate.ParamByName("Record_ID").SetAsInteger(1);
  Module().OpenQuery(Alternate);
  cairn::TCairnTable& Table = Client(1);
  Table.Edit();
  // The alternate address is a query with an edit of its own, which has to be cancelled along with
  // the client's; otherwise "9 Oak Ave" would stay in it unsaved.
  Alternate.Edit();
  Alternate.FieldByName("Address1")->SetAsString("9 Oak Ave");
  Table.Cancel();
  EXPECT_EQ(Alternate.State(), cairn::dsBrowse);
  EXPECT_EQ(Alternate.FieldByName("Address1")->AsString(), "1 Elm St");
  // Unedited, it is left alone.
  Table.Edit();
  Table.Cancel();
  EXPECT_TRUE(Alternate.Active());
  EXPECT_EQ(Alternate.FieldByName("Address1")->AsString(), "1 Elm St");
}

TEST_F(ClientSaveChecks, ANewClientAfterAnEditedOneComparesAgainstEmptyValues) {
  SeedFullClient();
  cairn::TCairnTable& Table = Client(3);
  Table.Edit();
  Table.FieldByName("LAST_NAME")->SetAsString("Cole-Hart");
  Table.Post();
  // Makes sure there is an old value to get rid of; otherwise the empty texts below would prove
  // nothing.
  ASSERT_EQ(Module().cOldStatus, "A");
  Table.Insert();
  Table.FieldByName("PERSON_ID")->SetAsInteger(9);
  Table.FieldByName("CLIENT_ID")->SetAsString("C9");
  Table.FieldByName("STATUS")->SetAsString("A");
  // Status and diet number are the same as client 3's: compared with leftovers they would look
  // unchanged, while against empty and 0 they count as new.
  Table.FieldByName("DIET_RESTR")->SetAsInteger(6);
  Table.FieldByName("MONDAY")->SetAsBoolean(true);
  Table.Post();
  const TDataModule1& M = Module();
  EXPECT_EQ(TStrings({M.cOldStatus, M.cStartDate, M.cStopDate, M.cReason, M.cOldDeliveryType,
                      M.cOldDeliveryDays}),
            TStrings(6));
  EXPECT_EQ(M.iOldDietRestr, 0);
  EXPECT_EQ(TStrings({M.cClient_ID, M.cNewStatus, M.cNewDeliveryDays}),
            TStrings({"C9", "A", "Mo"}));
  EXPECT_EQ(M.iNewDietRestr, 6);
}

}  // namespace
}  // namespace bv
