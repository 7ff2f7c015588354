/*
 * Checks the client status filter in two stages: dialog choices become a filter record, and that
 * record is then applied to the clients table. The first stage is tested without a database. The
 * second runs against clients whose suspensions lie around today's date and compares the set of
 * people left visible. The last test calls the filter routine directly on a dataset it cannot
 * judge.
 */
#include "clients/client_filter_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

TEST(ClientFilterRules, TheDialogsChoicesAndWhatTheyFilter) {
  // The suspension choice counts only beside scActive: scStopped with ssSuspended still tests
  // stAny. For active clients, ssNone and ssAllSuspensions come to the same filter. scAllStatuses
  // switches filtering off, while scNone yields faKeep, with empty texts because nothing is to
  // change.
  const struct {
    TStatusChoice Status;
    TSuspensionChoice Suspension;
    TFilterAction Action;
    const char* Pane;
    const char* Code;
    TSuspensionTest Test;
  } Cases[] = {
      {scActive, ssNotSuspended, faOn, "Filter: Active/Not Suspended", "A", stNotSuspended},
      {scActive, ssSuspended, faOn, "Filter: Active/Suspended", "A", stSuspended},
      {scActive, ssAllSuspensions, faOn, "Filter: Active Status", "A", stAny},
      {scActive, ssNone, faOn, "Filter: Active Status", "A", stAny},
      {scStopped, ssSuspended, faOn, "Filter: Stopped Status", "S", stAny},
      {scInactive, ssAllSuspensions, faOn, "Filter: Inactive Status", "I", stAny},
      {scWaitList, ssNone, faOn, "Filter: Wait List", "W", stAny},
      {scAllStatuses, ssNone, faOff, "Filter: Off", "", stAny},
      {scNone, ssSuspended, faKeep, "", "", stAny},
  };
  for (const auto& Case : Cases) {
    const TClientStatusFilter Filter = ClientFilterFor(Case.Status, Case.Suspension);
    EXPECT_EQ(Filter.Action, Case.Action) << Case.Pane;
    EXPECT_EQ(Filter.PaneText, Case.Pane);
    EXPECT_EQ(Filter.Status, Case.Code) << Case.Pane;
    EXPECT_EQ(Filter.Suspension, Case.Test) << Case.Pane;
  }
  EXPECT_EQ(ClientFilterCancelled().Action, faOff);
  EXPECT_EQ(ClientFilterCancelled().PaneText, "Filter: Off");
  EXPECT_TRUE(SuspensionChoiceEnabled(scActive, "Local"));
  EXPECT_FALSE(SuspensionChoiceEnabled(scActive, "Internet"));
  EXPECT_FALSE(SuspensionChoiceEnabled(scStopped, "Local"));
}

// Holds six clients whose statuses and suspension dates cover each side of the date limits, so a
// set of person numbers is enough to tell which rule let a row through.
class ClientStatusFilters : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    // 1 and 2 active, 2 suspended from today; 3 active, its suspension ends today; 4 active,
    // suspended from tomorrow; 5 stopped and suspended; 6 on the wait list.
    const struct {
      int Person;
      const char* Status;
    } Clients[] = {{1, "A"}, {2, "A"}, {3, "A"}, {4, "A"}, {5, "S"}, {6, "W"}};
    for (const auto& Client : Clients)
      Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS) values (" +
          std::to_string(Client.Person) + ", 'C" + std::to_string(Client.Person) +
          "', 'O''Brien', '" + Client.Status + "')");
    // Suspension dates are relative to the database's current_date, so the cases hold on whatever
    // day the tests run.
    Run("insert into Suspends (PERSON_ID, STOP_DT, RESUME_DT) values (2, current_date, "
        "current_date + 3)");
    Run("insert into Suspends (PERSON_ID, STOP_DT, RESUME_DT) values (3, current_date - 5, "
        "current_date)");
    Run("insert into Suspends (PERSON_ID, STOP_DT, RESUME_DT) values (4, current_date + 1, "
        "current_date + 9)");
    Run("insert into Suspends (PERSON_ID, STOP_DT, RESUME_DT) values (5, current_date - 1, "
        "current_date + 1)");
    Module().OpenTable(Module().Table("TableClients"), false);
  }
  // Walks the open table rather than querying it, because the filter acts on the table's cursor
  // and an SQL count would not see it. A set makes the result independent of row order.
  std::set<int> Shown() {
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    std::set<int> People;
    for (Clients.First(); !Clients.Eof(); Clients.Next())
      People.insert(Clients.FieldByName("PERSON_ID")->AsInteger());
    return People;
  }
};

TEST_F(ClientStatusFilters, SuspendedMeansStoppedByTodayAndNotYetResumed) {
  // Person 2 stopped today and counts as suspended, while person 3 resumes today and does not: the
  // stop date is included and the resume date is not. Person 5 is suspended too, yet appears under
  // scStopped whatever the dates.
  const struct {
    TStatusChoice Status;
    TSuspensionChoice Suspension;
    std::set<int> Shown;
  } Cases[] = {
      {scActive, ssNotSuspended, {1, 3, 4}}, {scActive, ssSuspended, {2}},
      {scActive, ssAllSuspensions, {1, 2, 3, 4}}, {scStopped, ssNone, {5}},
      {scWaitList, ssNone, {6}}, {scInactive, ssNone, {}},
      {scAllStatuses, ssNone, {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& Case : Cases) {
    // The cases run on the same open table, so each filter must fully replace the one before it.
    ApplyClientStatusFilter(Module(), ClientFilterFor(Case.Status, Case.Suspension));
    EXPECT_EQ(Shown(), Case.Shown) << ClientFilterFor(Case.Status, Case.Suspension).PaneText;
  }
  EXPECT_TRUE(SuspendedToday(Module(), 2));
  EXPECT_FALSE(SuspendedToday(Module(), 3));
}

TEST_F(ClientStatusFilters, NoStatusChosenKeepsTheFilterAndCancelEndsIt) {
  // The stopped filter leaves person 5 alone. Applying scNone must keep that result, whereas
  // cancelling must clear Filtered and bring back all six.
  ApplyClientStatusFilter(Module(), ClientFilterFor(scStopped, ssNone));
  ApplyClientStatusFilter(Module(), ClientFilterFor(scNone, ssNone));
  EXPECT_EQ(Shown(), (std::set<int>{5}));
  ApplyClientStatusFilter(Module(), ClientFilterCancelled());
  EXPECT_FALSE(Module().Table("TableClients").Filtered());
  EXPECT_EQ(Shown().size(), 6u);
}

TEST_F(ClientStatusFilters, ARoutineThatFailsShowsItsErrorAndRejectsTheRow) {
  // A dataset without the fields the routine reads: its judging fails on every row.
  cairn::TCairnTable& Staff = *Module().TableStaff;
  Module().OpenTable(Staff, false);
  std::string Message;
  // Provokes the missing-field error once by hand to learn its exact text, which the prompt is
  // then expected to show.
  try {
    Staff.FieldByName("STATUS");
  } catch (const std::exception& E) {
    Message = E.what();
  }
  ASSERT_FALSE(Message.empty());
  const auto Routine = ClientFilterRoutine(Module(), ClientFilterFor(scActive, ssSuspended));
  Prompt.Expect(pkError, Message);
  // Starts as true so that the false found afterwards can only come from the routine rejecting the
  // row.
  bool Accept = true;
  Routine(Staff, Accept);
  EXPECT_FALSE(Accept);
}

}  // namespace
}  // namespace bv
