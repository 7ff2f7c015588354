/*
 * Checks the rows that TClientHistory writes for a saved client, and the two functions that build
 * the status text and the beginning of the phone text. A test fills an old and a new
 * TClientHistoryValues, passes both to WriteChanges or to a single step, and reads the History
 * table back through Rows. Rows empties the table as it reads, so each round sees only its own
 * rows. The clock is replaced where the time of each row matters. The last test covers how the
 * values themselves are read from a client row.
 */
#include "app/client_save_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

using cairn::TDateTime;

TEST(ClientHistoryTexts, StatusTextJoinsTheOldBeginningAndTheNewEnding) {
  struct TCase {
    const char* Old;
    const char* New;
    const char* Expected;
  };
  // An unknown or empty code counts as no status. With no old status, 'N' reads as a creation and
  // 'A' as an addition; with a known one, as from 'A' to 'N', it is an ordinary change. The ending
  // depends on the new code, and both 'X' and an empty one end in "no status".
  const TCase Cases[] = {
      {"", "N", "Client created with status of Never Started."},
      {"X", "N", "Client created with status of Never Started."},
      {"", "A", "Added status of Active."},
      {"W", "X", "Status changed from Wait List to no status."},
      {"A", "I", "Status changed from Active to Inactive."},
      {"I", "A", "Status changed from Inactive to Active."},
      {"S", "W", "Status changed from Stopped to Wait List."},
      {"A", "N", "Status changed from Active to Never Started."},
      {"N", "S", "Status changed from Never Started to Stopped."},
      {"A", "", "Status changed from Active to no status."},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(StatusChangeText(C.Old, C.New), C.Expected) << C.Old << " -> " << C.New;
}

TEST(ClientHistoryTexts, PhoneBeginningNamesTheOldKindOfPhone) {
  struct TCase {
    // No value and an empty one are different: a missing description gives "Old Phone: " with a
    // capital P, while an empty one and the unknown 'Q' give "Old phone: ".
    std::optional<std::string> Desc;
    const char* Expected;
  };
  // Some letters are not the initial of their word: 'N' is Son, 'R' is Friend and 'X' is No Phone.
  const TCase Cases[] = {
      {"P", "Old phone (Primary): "},
      {"H", "Old phone (Home): "},
      {"W", "Old phone (Work): "},
      {"C", "Old phone (Mobile): "},
      {"M", "Old phone (Mother): "},
      {"F", "Old phone (Father): "},
      {"S", "Old phone (Sister): "},
      {"B", "Old phone (Brother): "},
      {"D", "Old phone (Daughter): "},
      {"N", "Old phone (Son): "},
      {"G", "Old phone (Grandparent): "},
      {"R", "Old phone (Friend): "},
      {"O", "Old phone (Other): "},
      {"X", "Old phone (No Phone): "},
      {"", "Old phone: "},
      {"Q", "Old phone: "},
      {std::nullopt, "Old Phone: "},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(PhoneChangeBeginning(C.Desc), C.Expected) << C.Desc.value_or("(null)");
}

struct THistoryRow {
  std::string Event;
  std::string EventDate;  // as text, "" when null
  TDateTime TranDate;
};

class ClientHistoryTest : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    Module().cUserFullName = "Ada Admin";
    Run("insert into SERVICES (SERVICE_ID, SERVICE_DESC) values (1, 'Home Meals')");
    Run("insert into SERVICES (SERVICE_ID, SERVICE_DESC) values (2, 'Groceries')");
    Run("insert into StopReasons (STOP_ID, STOP_REASON) values (3, 'Moved away')");
    // The ids matter, since a diet mask has one bit for each id: id 1 has the value 1, id 2 has 2
    // and id 3 has 4. Mask 6 is thus "DB/LF".
    for (auto [Id, Code] : {std::pair{1, "LS"}, {2, "DB"}, {3, "LF"}})
      Run("insert into Diets (DIET_ID, DIET_CODE) values (" + std::to_string(Id) + ", '" + Code +
          "')");
  }
  // Returns what has been written since the last call and then deletes it. Person, client and user
  // are checked on each row here, so the tests need to compare only texts and dates.
  std::vector<THistoryRow> Rows() {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText("select * from History");
    Query.Open();
    std::vector<THistoryRow> Result;
    for (; !Query.Eof(); Query.Next()) {
      EXPECT_EQ(Query.FieldByName("Person_ID")->AsInteger(), 7);
      EXPECT_EQ(Query.FieldByName("Client_ID")->AsString(), "C-7");
      EXPECT_EQ(Query.FieldByName("User")->AsString(), "Ada Admin");
      const cairn::TField* Date = Query.FieldByName("Event_Date");
      Result.push_back({Query.FieldByName("Event")->AsString(),
                        Date->IsNull() ? "" : cairn::DateToStr(Date->AsDateTime()),
                        Query.FieldByName("Tran_Date")->AsDateTime()});
    }
    Query.Close();
    Run("delete from History");
    return Result;
  }
  // Goes through Rows, so it empties the table too; a second call would find nothing.
  std::vector<std::string> Events() {
    std::vector<std::string> Texts;
    for (const THistoryRow& R : Rows()) Texts.push_back(R.Event);
    return Texts;
  }
  static TDateTime D(int Y, int M, int Day) { return cairn::EncodeDate(Y, M, Day); }
  // Built before SetUp runs, so the user's name set there has to be read when a row is written,
  // not when this object is made.
  TClientHistory History{Module(), 7, "C-7"};
};

// Every step changes: one row per step (two for diet and address), in the order of the
// follow-ups, each step at its own time and the second row of a pair at its first row's.
TEST_F(ClientHistoryTest, EveryChangeOfOneSaveInOrder) {
  TClientHistoryValues Old, New;
  Old.Status = "A";
  New.Status = "S";
  Old.Service = 1;
  New.Service = 2;
  Old.DietMask = 1;
  New.DietMask = 6;
  Old.DeliveryType = "E";
  New.DeliveryType = "O";
  Old.DefaultRoute = "R1";
  New.DefaultRoute = "R2";
  Old.Address1 = "12 Elm Street";
  New.Address1 = "400 Oak Avenue";
  Old.Phone = "555-0100";
  Old.PhoneDesc = "H";
  New.Phone = "555-0199";
  Old.DeliveryDays = "Mo";
  New.DeliveryDays = "MoTu";
  New.StopDate = D(2026, 12, 31);
  // Code 3 is looked up in StopReasons as "Moved away", and the free text follows it, giving
  // "Moved away to Ohio".
  New.StopCode = "3";
  New.StopReason = "to Ohio";
  Old.StartDate = D(2026, 1, 5);
  New.StartDate = D(2026, 2, 1);
  Old.RecertDate = D(2026, 6, 1);
  // The recertification row names the old date and is dated by it, 6/1/2026, while the start
  // date's row uses the new one.
  New.RecertDate = D(2027, 6, 1);

  int Tick = 0;
  // Each reading of the clock is one second (1/86400 of a day) later than the one before, so equal
  // times can only come from one reading shared by two rows. The day stays 12/16/2026, which
  // changes without a date of their own carry as event date.
  cairn::TClockOverride Clock([&] { return D(2026, 12, 16) + (++Tick) / 86400.0; });
  History.WriteChanges(Old, New);
  const std::vector<THistoryRow> R = Rows();
  const std::vector<std::pair<std::string, std::string>> Expected{
      {"Status changed from Active to Stopped.", "12/16/2026"},
      {"Changed from Home Meals to Groceries", "12/16/2026"},
      {"Diet chgd frm: LS", "12/16/2026"},
      {"Diet chgd to: DB/LF", "12/16/2026"},
      {"Delivery type changed to Ongoing", "12/16/2026"},
      {"Default rte chgd frm R1 to R2", "12/16/2026"},
      {"Old address: 12 Elm Street", "12/16/2026"},
      {"New address: 400 Oak Avenue", "12/16/2026"},
      {"Old phone (Home): 555-0100", "12/16/2026"},
      {"Deliv Day chgd frm Mo to MoTu", "12/16/2026"},
      {"Stop date of 12/31/2026 - Moved away to Ohio", "12/31/2026"},
      {"Start Date of 2/1/2026 added.", "2/1/2026"},
      {"Recertification Date updated from 6/1/2026", "6/1/2026"},
  };
  ASSERT_EQ(R.size(), Expected.size());
  for (size_t I = 0; I < R.size(); ++I) {
    EXPECT_EQ(R[I].Event, Expected[I].first) << I;
    EXPECT_EQ(R[I].EventDate, Expected[I].second) << I;
  }
  // The second row of a pair must have the time of the row before it; other rows must be later,
  // which also proves the order of the steps.
  const auto SecondRow = [&](size_t I) {
    return R[I].Event.starts_with("Diet chgd to") || R[I].Event.starts_with("New address");
  };
  for (size_t I = 1; I < R.size(); ++I)
    if (SecondRow(I))
      EXPECT_EQ(R[I].TranDate, R[I - 1].TranDate) << R[I].Event;
    else
      EXPECT_GT(R[I].TranDate, R[I - 1].TranDate) << R[I].Event;
}

TEST_F(ClientHistoryTest, EachStepWritesItsTextOrNothing) {
  struct TCase {
    const char* Name;
    // Changes two sets of values that start out empty, so whatever a case does not mention is the
    // same on both sides and writes nothing.
    std::function<void(TClientHistoryValues& Old, TClientHistoryValues& New)> Change;
    // Empty means that no row may be written, as for a first phone, a first recertification date
    // or an emptied delivery type.
    std::vector<std::string> Expected;
  };
  // Mask 9 is 1 + 8, and as no diet has id 4 the text is "LS/?4". Addresses are compared by their
  // first ten characters without regard to case, so "12 Elm StrX" and "12 Elm StrY Apt 4" count as
  // the same; for a route a change of case is a change, and for a phone so is a trailing blank.
  // Days are recorded for a client with a status, not for a new one. Stop code "0" means no
  // reason, while the unknown 8 gives an empty description, hence the two spaces before "x".
  const TCase Cases[] = {
      {"same status", [](auto& O, auto& N) { O.Status = N.Status = "A"; }, {}},
      {"first service", [](auto&, auto& N) { N.Service = 2; }, {"Started on Groceries"}},
      {"first service unknown",
       [](auto&, auto& N) { N.Service = 9; },
       {"Started on new, unnamed service"}},
      {"service from unknown",
       [](auto& O, auto& N) { O.Service = 9, N.Service = 1; },
       {"Changed from unnamed service to Home Meals"}},
      {"service removed",
       [](auto& O, auto&) { O.Service = 1; },
       {"Changed from Home Meals to unnamed service"}},
      {"diet 0 to 0", [](auto&, auto&) {}, {}},
      {"diet added", [](auto&, auto& N) { N.DietMask = 5; }, {"Diet added: LS/LF"}},
      {"diet removed", [](auto& O, auto&) { O.DietMask = 3; }, {"Dietary restriction removed"}},
      {"diet of no row",
       [](auto& O, auto& N) { O.DietMask = 1, N.DietMask = 9; },
       {"Diet chgd frm: LS", "Diet chgd to: LS/?4"}},
      {"type set episodic",
       [](auto&, auto& N) { N.DeliveryType = "E"; },
       {"Delivery type set to Episodic"}},
      {"type set ongoing",
       [](auto&, auto& N) { N.DeliveryType = "O"; },
       {"Delivery type set to Ongoing"}},
      {"type to episodic",
       [](auto& O, auto& N) { O.DeliveryType = "O", N.DeliveryType = "E"; },
       {"Delivery type changed to Episodic"}},
      {"type emptied", [](auto& O, auto&) { O.DeliveryType = "O"; }, {}},
      {"type other letter",
       [](auto& O, auto& N) { O.DeliveryType = "X", N.DeliveryType = "O"; },
       {}},
      {"route from none",
       [](auto&, auto& N) { N.DefaultRoute = "R1"; },
       {"Default rte chgd frm none to R1"}},
      {"route to none",
       [](auto& O, auto&) { O.DefaultRoute = "R1"; },
       {"Default rte chgd frm R1 to none"}},
      {"route case",
       [](auto& O, auto& N) { O.DefaultRoute = "r1", N.DefaultRoute = "R1"; },
       {"Default rte chgd frm r1 to R1"}},
      {"address case",
       [](auto& O, auto& N) { O.Address1 = "12 elm str", N.Address1 = "12 ELM STR"; },
       {}},
      {"address after ten",
       [](auto& O, auto& N) { O.Address1 = "12 Elm StrX", N.Address1 = "12 Elm StrY Apt 4"; },
       {}},
      {"address first",
       [](auto&, auto& N) { N.Address1 = "1 Main"; },
       {"Empty address replaced", "New address: 1 Main"}},
      {"address emptied",
       [](auto& O, auto&) { O.Address1 = "1 Main"; },
       {"Old address: 1 Main", "Replaced with empty address."}},
      {"first phone", [](auto&, auto& N) { N.Phone = "555-0100", N.PhoneDesc = "H"; }, {}},
      {"phone blank added",
       [](auto& O, auto& N) { O.Phone = "555-0100", N.Phone = "555-0100 "; },
       {"Old Phone: 555-0100"}},
      {"phone removed",
       [](auto& O, auto&) { O.Phone = "555-0100", O.PhoneDesc = "C"; },
       {"Old phone (Mobile): 555-0100"}},
      {"days from none",
       [](auto& O, auto& N) { O.Status = N.Status = "A", N.DeliveryDays = "Mo"; },
       {"Deliv Days chgd frm none to Mo"}},
      {"days to none",
       [](auto& O, auto& N) { O.Status = N.Status = "A", O.DeliveryDays = "MoWeFr"; },
       {"Deliv Days chgd frm MoWeFr to none"}},
      {"days of a new client", [](auto&, auto& N) { N.DeliveryDays = "Mo"; }, {}},
      {"stop added",
       [](auto&, auto& N) { N.StopDate = D(2027, 1, 2), N.StopCode = "0"; },
       {"Stop date of 1/2/2027 added."}},
      {"stop of unknown reason",
       [](auto&, auto& N) { N.StopDate = D(2027, 1, 2), N.StopCode = "8", N.StopReason = "x"; },
       {"Stop date of 1/2/2027 -  x"}},
      {"stop removed",
       [](auto& O, auto&) { O.StopDate = D(2027, 1, 2); },
       {"Stop date of 1/2/2027 removed."}},
      {"start removed",
       [](auto& O, auto&) { O.StartDate = D(2026, 3, 4); },
       {"Start date of 3/4/2026 removed."}},
      {"recert removed",
       [](auto& O, auto&) { O.RecertDate = D(2026, 3, 4); },
       {"Recertification Date (3/4/2026) removed"}},
      {"recert first set", [](auto&, auto& N) { N.RecertDate = D(2026, 3, 4); }, {}},
  };
  for (const TCase& C : Cases) {
    TClientHistoryValues Old, New;
    C.Change(Old, New);
    // One history object serves all cases; Events clears the table after each, so no row carries
    // over into the next.
    History.WriteChanges(Old, New);
    EXPECT_EQ(Events(), C.Expected) << C.Name;
  }
}

TEST_F(ClientHistoryTest, DatedRowsCarryTheDateTheyName) {
  TClientHistoryValues Old, New;
  // With the new dates empty, the rows take the removed dates as their event dates, not the day of
  // writing.
  Old.StopDate = D(2026, 11, 30);
  Old.StartDate = D(2026, 1, 2);
  History.WriteStopDateChange(Old, New);
  History.WriteStartDateChange(Old, New);
  // The flag picks the reason: true is a reactivation, false a new start date. The date passed in
  // is both named in the text and used as the event date.
  History.WriteStopDateCleared(true, D(2026, 12, 20));
  History.WriteStopDateCleared(false, D(2026, 10, 1));
  History.WriteEvent(AllUncreditedDeletedText, cairn::Today());
  std::vector<std::pair<std::string, std::string>> Got;
  for (const THistoryRow& R : Rows()) Got.push_back({R.Event, R.EventDate});
  const std::vector<std::pair<std::string, std::string>> Expected{
      {"Stop date of 11/30/2026 removed.", "11/30/2026"},
      {"Start date of 1/2/2026 removed.", "1/2/2026"},
      {"Due to reactivation, stop date 12/20/2026 cleared.", "12/20/2026"},
      {"Due to new start date, stop date 10/1/2026 cleared.", "10/1/2026"},
      {"All uncredited sched/episodic deliveries deleted", cairn::DateToStr(cairn::Today())},
  };
  EXPECT_EQ(Got, Expected);
}

TEST_F(ClientHistoryTest, ValuesAreReadFromTheClientRow) {
  // Phone, service and stop date are left out, so they are null in the row and must be read as no
  // value rather than as an empty text or 0.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, STATUS, MONDAY, WEDNESDAY, FRIDAY, SUNDAY, "
      "DEF_RTE, STOP_CODE, START_DTE) values (7, 'C-7', 'A', true, true, true, true, 'R9', 3, "
      "cast('2026-02-03' as date))");
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  Module().OpenTable(Clients, false);
  // The values are read from the record the table stands on, so it must be placed first.
  ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(int32_t(7)), {}));
  const TClientHistoryValues V = ReadClientHistoryValues(Clients);
  EXPECT_EQ(V.Status, "A");
  EXPECT_EQ(V.DeliveryDays, "MoWeFrSu");
  EXPECT_EQ(V.DefaultRoute, "R9");
  EXPECT_FALSE(V.Phone);
  EXPECT_FALSE(V.PhoneDesc);
  EXPECT_FALSE(V.Service);
  // The diet mask has no such empty state: a missing one is read as 0, which the diet step takes
  // as no diet.
  EXPECT_EQ(V.DietMask, 0);
  EXPECT_EQ(V.StopCode, "3");
  EXPECT_EQ(V.StartDate, D(2026, 2, 3));
  EXPECT_FALSE(V.StopDate);
}

}  // namespace
}  // namespace bv
