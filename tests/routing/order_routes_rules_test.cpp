// Stop ordering against the real engine: the views a retrieval lists, the one save, and the
// commands that renumber the copy.
#include "routing/order_routes_rules.h"

#include <gtest/gtest.h>

#include "engine/access/dataset/client_dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

// Tests the object behind the stop-ordering window. Retrieve loads one route's clients into an
// in-memory copy, according to the day and the active-only setting, along with the directions of
// the route's people. Edits, bulk commands and moves change that copy alone and count as pending
// changes. A confirmed save writes them to Clients, to future deliveries where asked, and to the
// directions; retrieving again with changes pending asks first. Sending to mapping saves without
// asking, then builds the mapping table the object owns.
class OrderRoutesRules : public testing::TSqlAppTest {
 protected:
  // Each client is listed or left out for a different reason: 1 has only a default route, 2 has
  // another route on Mondays, 3 reaches R1 only on Mondays and 4 is inactive.
  void SetUp() override {
    // Person, default route and stop, Monday route and stop, status, delivery type, frequency.
    AddClient(1, "R1", 20, "NULL", "NULL", "A", "O", "A", "Ada", "Zeta");
    AddClient(2, "R1", 10, "'X'", "3", "A", "E", "O", "bob", "Young");
    AddClient(3, "R2", 1, "'R1'", "5", "A", "S", "E", "Cy", "Able");
    AddClient(4, "R1", 30, "NULL", "NULL", "I", "O", "Z", "Di", "Moss");
    AddClient(5, "R1", 40, "NULL", "NULL", "A", "X", "A", "Ed", "Bell");
    // Moves person 5 off the default route, so that only Tuesday ties this client to R1.
    Run("update Clients set TUE_RTE = 'R1', DEF_RTE = 'R9' where PERSON_ID = 5");
    Rules = std::make_unique<TOrderRoutesRules>(Module());
  }
  void TearDown() override {
    // The rules object works on the module and owns memory tables in it, so it has to go before
    // the base class takes the module down.
    Rules.reset();
    TSqlAppTest::TearDown();
  }
  // Mon and MonStop go into the statement as they are, so a caller passes NULL or a route with its
  // quotes; the other texts are quoted here.
  void AddClient(int Person, const char* Def, int DefStop, const char* Mon, const char* MonStop,
                 const char* Status, const char* Type, const char* Freq, const char* First,
                 const char* Last) {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, DELIVERY_TYPE, "
        "ONGOING_FREQUENCY, DEF_RTE, DEF_STOP, MON_RTE, MON_STOP, ADDRESS1, CITY, DIRECTIONS) "
        "values (" +
        std::to_string(Person) + ", 'C" + std::to_string(Person) + "', '" + First + "', '" + Last +
        "', '" + Status + "', '" + Type + "', '" + Freq + "', '" + Def + "', " +
        std::to_string(DefStop) + ", " + Mon + ", " + MonStop + ", '" + std::to_string(Person) +
        " Elm St', 'Salem', 'Dir " + std::to_string(Person) + "')");
  }
  cairn::TClientDataSet& Copy() { return Rules->ClientDataSetClientsByRouteStop(); }
  // The rows in display order as "person:route:stop".
  std::string Rows() {
    // Reads in the order of the current index and ends on the first row. Tests that read a field
    // right after this call are reading that first row.
    std::string Text;
    for (Copy().First(); !Copy().Eof(); Copy().Next())
      Text += (Text.empty() ? "" : " ") + Copy().FieldByName("person_id")->AsString() + ":" +
              Copy().FieldByName("Route")->AsString() + ":" +
              Copy().FieldByName("Stop")->AsString();
    Copy().First();
    return Text;
  }
  // Shows what is stored in the database, so it tells a saved change from one still pending in the
  // copy.
  std::string Stored(const std::string& SQL) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText(SQL);
    Query.Open();
    std::string Text;
    for (; !Query.Eof(); Query.Next()) {
      for (int I = 0; I < Query.FieldCount(); ++I)
        Text += (I ? ":" : "") + Query.Fields()[I]->AsString();
      Text += " ";
    }
    Query.Close();
    return Text;
  }
  cairn::TBookmark Row(int Person) {
    // Finding the row also makes it the current one, which several tests call this for. EXPECT is
    // used because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(Copy().Locate("person_id", cairn::Variant(Person), {}));
    return Copy().GetBookmark();
  }
  // Posts to the copy only, so it adds a pending change and leaves Clients untouched. The person's
  // row stays current afterwards.
  void SetStop(int Person, double Stop) {
    Row(Person);
    Copy().Edit();
    Copy().FieldByName("Stop")->SetAsFloat(Stop);
    Copy().Post();
  }
  std::unique_ptr<TOrderRoutesRules> Rules;
};

TEST_F(OrderRoutesRules, ViewsListTheRouteByStopWithTheirTexts) {
  const TOrderRoutesActions Default = Rules->Retrieve("R1 - North");
  // Only the code before the dash is kept from the text the window shows.
  EXPECT_EQ(Rules->cRoute, "R1");
  EXPECT_TRUE(Default.AnyRow && Default.MoreRows);
  // Person 4 is inactive, while 3 and 5 have other default routes.
  EXPECT_EQ(Rows(), "2:R1:10 1:R1:20");
  // The stored letters become texts: type E reads Episodic and frequency O reads A Weeks. The row
  // is person 2, the first by stop.
  EXPECT_EQ(Copy().FieldByName("Sched")->AsString(), "Episodic");
  EXPECT_EQ(Copy().FieldByName("Freq")->AsString(), "A Weeks");
  EXPECT_EQ(Copy().FieldByName("Name")->AsString(), "bob Y");
  EXPECT_EQ(Copy().FieldByName("Route_Day")->AsString(), "");  // three blanks, read trimmed
  // A new stop of -1 means none has been assigned yet.
  EXPECT_EQ(Copy().FieldByName("New_Stop")->AsFloat(), -1.0);

  Rules->ActiveOnly = false;
  Rules->Retrieve("R1 - North");
  EXPECT_EQ(Rows(), "2:R1:10 1:R1:20 4:R1:30");
  Row(4);
  EXPECT_EQ(Copy().FieldByName("Freq")->AsString(), "Other");

  // Monday: the Monday route's clients, and the default route's without a Monday route.
  Rules->ActiveOnly = true;
  Rules->DayIndex = 1;
  Rules->Retrieve("R1 - North");
  // Person 3 comes in through the Monday route with its stop 5. Person 1 has no Monday route, so
  // the default and its stop 20 apply. Person 2's default is R1 too, but the Monday route X takes
  // its place.
  EXPECT_EQ(Rows(), "3:R1:5 1:R1:20");
  EXPECT_EQ(Copy().FieldByName("Route_Day")->AsString(), "MON");
  EXPECT_EQ(Copy().FieldByName("Sched")->AsString(), "Scheduled");
  EXPECT_EQ(Copy().FieldByName("Freq")->AsString(), "B Weeks");

  // The directions of everyone with the route on any day, whatever the view.
  cairn::TCairnTable& Directions = Rules->TableMemoryRouteDirections();
  std::string People;
  for (Directions.First(); !Directions.Eof(); Directions.Next())
    People += Directions.FieldByName("Person_ID")->AsString() + " ";
  // 1 and 2 are here by default route, 3 by Monday and 5 by Tuesday, although the Monday view
  // lists only 3 and 1.
  EXPECT_EQ(People, "1 2 3 5 ");
  // The directions follow the copy's current row, which is person 3 since the last call of Rows.
  EXPECT_EQ(Rules->QueryClientDirections().FieldByName("Directions")->AsString(), "Dir 3");

  // A route nobody has: nothing to act on; a quote in the code is only a value.
  const TOrderRoutesActions None = Rules->Retrieve("Q'1 - Odd");
  EXPECT_FALSE(None.AnyRow || None.MoreRows);
}

TEST_F(OrderRoutesRules, SavingWritesChangedRowsAndTheWeekdaysFutureDeliveries) {
  // The days are a later Monday, a later Tuesday, a past Monday and the Monday that the tests
  // treat as today, so each bound of the update has a row on either side.
  for (const char* Day : {"2026-12-21", "2026-12-22", "2026-12-07", "2026-12-14"})
    Run(std::string("insert into EpisodicDeliveries (Person_ID, Deliv_Date, Route, Stop) values "
                    "(3, '") +
        Day + "', 'R1', 5)");
  // The day has to be set before retrieving, because it decides both which rows are listed and
  // which columns a save writes.
  Rules->DayIndex = 1;
  Rules->IncludeEpisodics = true;
  Rules->Retrieve("R1");
  SetStop(3, 7);
  Row(1);
  Copy().Edit();
  Copy().FieldByName("Route")->SetAsString("R2");
  Copy().Post();

  // No keeps the changes in the copy; the next retrieval asks again and drops them on No.
  Prompt.Expect(pkConfirmation, MakeChangesPermanentText, paNo);
  Rules->AskToMakeChangesPermanent();
  EXPECT_EQ(Copy().ChangeCount(), 2);
  // After No the database still has the old values; person 1 has no Monday route or stop.
  EXPECT_EQ(Stored("select PERSON_ID, MON_RTE, MON_STOP from Clients where PERSON_ID in (1, 3) "
                   "order by PERSON_ID"),
            "1:: 3:R1:5 ");

  Prompt.Expect(pkConfirmation, MakeChangesPermanentText, paYes);
  Rules->AskToMakeChangesPermanent();
  EXPECT_EQ(Copy().ChangeCount(), 0);
  // A row listed through its default route is written as that weekday's.
  EXPECT_EQ(Stored("select PERSON_ID, DEF_RTE, DEF_STOP, MON_RTE, MON_STOP, EDIT_DTE from Clients "
                   "where PERSON_ID in (1, 3) order by PERSON_ID"),
            "1:R1:20:R2:20:12/14/2026 3:R2:1:R1:7:12/14/2026 ");
  // The Mondays from today on take stop 7. The past Monday and the Tuesday keep 5.
  EXPECT_EQ(Stored("select Deliv_Date, Stop from EpisodicDeliveries order by Deliv_Date"),
            "12/7/2026:5 12/14/2026:7 12/21/2026:7 12/22/2026:5 ");

  // The default view moves every future delivery, today's too.
  Rules->DayIndex = 0;
  Rules->Retrieve("R2");
  SetStop(3, 4);
  Prompt.Expect(pkConfirmation, MakeChangesPermanentText, paYes);
  // With a change pending, retrieving asks before it loads, and Yes saves first.
  Rules->Retrieve("R2");
  // The default view writes the default stop only; Monday keeps its 7.
  EXPECT_EQ(Stored("select DEF_STOP, MON_STOP from Clients where PERSON_ID = 3"), "4:7 ");
  // All three deliveries from today on take both the route and the stop, whatever their weekday.
  // The past one is left alone.
  EXPECT_EQ(Stored("select Deliv_Date, Route, Stop from EpisodicDeliveries order by Deliv_Date"),
            "12/7/2026:R1:5 12/14/2026:R2:4 12/21/2026:R2:4 12/22/2026:R2:4 ");
}

TEST_F(OrderRoutesRules, AFailingRowSavesNothingAndKeepsEveryChange) {
  Rules->Retrieve("R1");
  SetStop(1, 25);
  Row(2);
  Copy().Edit();
  // An empty stop is accepted by the copy and fails only when the save turns it into a number.
  Copy().FieldByName("Stop")->Clear();
  Copy().Post();
  // The current row is still person 2, so this edits that client's directions. Posting them is
  // what raises the flag checked below.
  Rules->QueryClientDirections().Edit();
  Rules->QueryClientDirections().FieldByName("Directions")->SetAsString("Side door");
  Rules->QueryClientDirections().Post();
  EXPECT_TRUE(Rules->lUpdatedDirections);

  Prompt.Expect(pkConfirmation, MakeChangesPermanentText, paYes);
  // The prompts come in this order: the question, the row's own error, then the message that
  // saving failed.
  Prompt.Expect(pkError, "'' is not a valid floating point value");
  Prompt.Expect(pkError, SaveErrorText);
  Rules->AskToMakeChangesPermanent();
  // Person 1's valid stop of 25 is not stored either: one failing row undoes the whole save.
  EXPECT_EQ(Stored("select PERSON_ID, DEF_STOP, DIRECTIONS from Clients where PERSON_ID in (1, 2) "
                   "order by "
                   "PERSON_ID"),
            "1:20:Dir 1 2:10:Dir 2 ");
  // Both changes and the directions flag survive the failure, so the user can mend the row and
  // save again without retyping.
  EXPECT_EQ(Copy().ChangeCount(), 2);
  EXPECT_TRUE(Rules->lUpdatedDirections);

  // Mended, the same save writes the rows and every directions text of the route.
  SetStop(2, 5);
  Prompt.Expect(pkConfirmation, MakeChangesPermanentText, paYes);
  Rules->AskToMakeChangesPermanent();
  EXPECT_EQ(Stored("select PERSON_ID, DEF_STOP, DIRECTIONS from Clients where PERSON_ID in (1, 2) "
                   "order by "
                   "PERSON_ID"),
            "1:25:Dir 1 2:5:Side door ");
  EXPECT_FALSE(Rules->lUpdatedDirections);
}

TEST_F(OrderRoutesRules, TheSaveWritesEveryDirectionsTextThatDiffersFromTheStoredOne) {
  // Gives person 5 a null text, so that filling in directions where there were none is covered.
  Run("update Clients set DIRECTIONS = NULL where PERSON_ID = 5");
  Rules->Retrieve("R1");
  // Texts that differ only in letter case or a trailing blank, an emptied one, one given where
  // none was stored and one left alone.
  const std::pair<int, const char*> Edits[] = {
      {1, "dir 1"}, {2, "Dir 2 "}, {3, nullptr}, {5, "Back gate"}};
  cairn::TCairnTable& Directions = Rules->TableMemoryRouteDirections();
  for (const auto& [Person, Text] : Edits) {
    ASSERT_TRUE(Directions.Locate("Person_ID", cairn::Variant(Person), {})) << Person;
    Directions.Edit();
    if (Text)
      Directions.FieldByName("Directions")->SetAsString(Text);
    else
      Directions.FieldByName("Directions")->Clear();
    Directions.Post();
  }
  // The edits above went straight to the memory table, not through the directions query, so the
  // test raises the flag itself.
  Rules->lUpdatedDirections = true;
  Prompt.Expect(pkConfirmation, MakeChangesPermanentText, paYes);
  Rules->AskToMakeChangesPermanent();
  // The brackets make a trailing blank visible. A null text also reads as [] once joined, so the
  // third column is needed to tell null from empty.
  EXPECT_EQ(Stored("select PERSON_ID, '[' + DIRECTIONS + ']', DIRECTIONS is null from Clients "
                   "order by PERSON_ID"),
            "1:[dir 1]:False 2:[Dir 2 ]:False 3:[]:True 4:[Dir 4]:False 5:[Back gate]:False ");
}

TEST_F(OrderRoutesRules, BulkCommandsWorkOnTheSelection) {
  Run("update Clients set DEF_RTE = 'R1', DEF_STOP = 3 where PERSON_ID = 3");
  Rules->Retrieve("R1");
  EXPECT_EQ(Rows(), "3:R1:3 2:R1:10 1:R1:20");
  // Each Row call moves the cursor and returns a bookmark, so the list names the selected rows
  // whichever one is current in the end.
  Rules->ResetStops({Row(1), Row(3)}, 15);
  // Two rows may share a stop; here both have 15, and Able is listed before Zeta.
  EXPECT_EQ(Rows(), "2:R1:10 3:R1:15 1:R1:15");
  // Each row gets the step added to its own stop: 10 becomes 20 and 15 becomes 25.
  Rules->IncrementStops({Row(2), Row(1)}, 10);
  EXPECT_EQ(Rows(), "3:R1:15 2:R1:20 1:R1:25");
  // A negative step is allowed to go below zero: 15 - 20 gives -5, which then sorts first.
  Rules->IncrementStops({Row(3)}, -20);
  EXPECT_EQ(Rows(), "3:R1:-5 2:R1:20 1:R1:25");
  Rules->ResetRoutes({Row(2)}, "R7");
  // A row given another route stays in the copy, still in place by its stop.
  EXPECT_EQ(Rows(), "3:R1:-5 2:R7:20 1:R1:25");

  Prompt.Expect(pkConfirmation, AssignArbitraryStopsText, paNo);
  // Answering No changes nothing, so the numbers below come from the second call alone.
  Rules->AssignArbitraryStops();
  Prompt.Expect(pkConfirmation, AssignArbitraryStopsText, paYes);
  // Numbers are given in the order on display. Every client lives in Salem, so under this index
  // they stand as 1, 2, 3 and get 10, 20 and 30.
  Rules->SortByColumn("City");
  Rules->AssignArbitraryStops();
  EXPECT_EQ(Rules->IndexName(), "City");
  // The command left the City index in place, so the stop order is set again before reading.
  Rules->SetIndexName("Stop");
  EXPECT_EQ(Rows(), "1:R1:10 2:R7:20 3:R1:30");
}

TEST_F(OrderRoutesRules, MovesExchangeStopsWithTheNeighbour) {
  // Puts three clients on the route with stops 1, 10 and 20, so there is a first, a middle and a
  // last row.
  Run("update Clients set DEF_RTE = 'R1', DEF_STOP = 1 where PERSON_ID = 3");
  Rules->Retrieve("R1");
  Row(1);
  // The argument is the number of selected lines and the row moved is the current one. Person 1 at
  // 20 and person 2 at 10 exchange their stops; no other row is renumbered.
  Rules->MoveUp(1);
  EXPECT_EQ(Rows(), "3:R1:1 1:R1:10 2:R1:20");
  Row(1);
  EXPECT_EQ(Copy().FieldByName("person_id")->AsInteger(), 1);
  Rules->MoveUp(0);  // the neighbour has stop 1: exchanged
  // The moved row stays current although its place changed, so moves can be repeated without
  // finding it again.
  EXPECT_EQ(Copy().FieldByName("person_id")->AsInteger(), 1);
  EXPECT_EQ(Rows(), "1:R1:1 3:R1:10 2:R1:20");
  Row(1);
  Rules->MoveUp(1);  // stop 1: stays, unannounced
  EXPECT_EQ(Rows(), "1:R1:1 3:R1:10 2:R1:20");

  Prompt.Expect(pkWarning, OneLineForMoveText);
  // More than one selected line is refused before anything moves; 0 and 1 are both accepted.
  Rules->MoveDown(2);
  Row(2);
  Prompt.Expect(pkWarning, AtBottomText);
  Rules->MoveDown(1);
  Row(3);
  // Person 3 at 10 and person 2 at 20 exchange, the mirror image of moving up.
  Rules->MoveDown(1);
  EXPECT_EQ(Rows(), "1:R1:1 2:R1:10 3:R1:20");
  // Persons 1 and 2 now both have stop 10. Exchanging equal stops would change nothing, so the
  // move warns instead.
  SetStop(1, 10);
  Row(2);
  Prompt.Expect(pkWarning, SameStopBelowText);
  Rules->MoveDown(1);
  // The first row with a stop above 1 is its own neighbour.
  Row(2);
  Prompt.Expect(pkWarning, SameStopAboveText);
  Rules->MoveUp(1);
  EXPECT_EQ(Rows(), "2:R1:10 1:R1:10 3:R1:20");
}

TEST_F(OrderRoutesRules, TitleSortsPickTheirIndexAndGrouping) {
  // Brings in the inactive person 4, so three names can show each order.
  Rules->ActiveOnly = false;
  Rules->Retrieve("R1");
  struct TCase {
    const char* Column;
    const char* Index;
    const char* Group;
    const char* Order;
  };
  // Column names match in any letter case. The name order ignores case too: bob comes before Di,
  // which a plain byte comparison would put first. An empty last entry means the order of the rows
  // is not checked.
  for (const TCase& C :
       {TCase{"last_name", "Last_First", "", "4:R1:30 2:R1:10 1:R1:20"},
        TCase{"FIRST_NAME", "First_Last", "", "1:R1:20 2:R1:10 4:R1:30"},
        TCase{"Household_ID", "Household_ID", "Household_ID", ""},
        TCase{"city", "City", "City", ""}, TCase{"Stop", "Stop", "", "2:R1:10 1:R1:20 4:R1:30"}}) {
    EXPECT_TRUE(Rules->SortByColumn(C.Column)) << C.Column;
    EXPECT_EQ(Rules->IndexName(), C.Index);
    EXPECT_EQ(Rules->GroupingField(), C.Group);
    if (*C.Order) EXPECT_EQ(Rows(), C.Order) << C.Column;
  }
  // A column without an index is refused with a message, and the Stop index and empty grouping of
  // the last case stay.
  Prompt.Expect(pkInformation, CantSortText);
  EXPECT_FALSE(Rules->SortByColumn("Freq"));
  EXPECT_EQ(Rules->IndexName(), "Stop");
  EXPECT_EQ(Rules->GroupingField(), "");
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// Whether the memory table is there, by a statement that reads it.
bool MemoryTableExists(TDataModule1& Module, const std::string& Name) {
  cairn::TCairnQuery& Query = Module.Query("QueryGeneric");
  // The generic query is shared, so it is closed before its SQL is replaced.
  Query.Close();
  Query.SetSQLText("select count(*) from \"\\Memory\\" + Name + "\"");
  // Any error from the read counts as the table not being there; a read that succeeds leaves the
  // query closed again.
  try {
    Query.Open();
    Query.Close();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TEST_F(OrderRoutesRules, TheWindowsTablesLiveAndDieWithIt) {
  Rules->Retrieve("R1");
  EXPECT_TRUE(MemoryTableExists(Module(), "MemRouteDirections"));
  // A waypoint marked only as the start adds a single row, and an empty lookup is accepted. The
  // row is there to show that it does not reach the next window.
  Rules->Mapping().AddStartingandEndingLocationsToMemMappingData(
      [] {
        TWaypoint W;
        W.lStartingLocation = true;
        return W;
      }(),
      {});
  EXPECT_EQ(Rules->Mapping().RowCount(), 1);
  // A second window starts on an empty mapping table of its own.
  Rules.reset();
  EXPECT_FALSE(MemoryTableExists(Module(), "MemRouteDirections"));
  EXPECT_FALSE(MemoryTableExists(Module(), "MemMappingData"));
  Rules = std::make_unique<TOrderRoutesRules>(Module());
  EXPECT_EQ(Rules->Mapping().RowCount(), 0);
}

TEST_F(OrderRoutesRules, SendingToMappingWritesFirstAndActsOnTheOption) {
  Rules->Retrieve("R1 - North");
  SetStop(1, 5);
  TMappingRequest Request;
  // The option numbers are not those of the daily run: there 0 only brings a message, while here 0
  // shows the map. 3 exports to a file in both.
  Request.Option = 3;
  Request.IncludeStarting = Request.IncludeEnding = true;
  Request.Address = "1 Depot Rd";
  Request.FileName = DataDirectory + "/r1.txt";
  int Lookups = 0;
  const TGeocodeLookup Lookup = [&](const std::string&) {
    ++Lookups;
    return std::optional<TLatLong>({45.0, -123.0});
  };
  Prompt.Expect(pkInformation, "Finished exporting route 'R1 - North'");
  // The result tells whether there is a map to show, so an export returns false even though it
  // succeeded.
  EXPECT_FALSE(Rules->SendToMapping("R1 - North", Request, Lookup));
  // The pending stop was written unasked; the start and end share one lookup.
  EXPECT_EQ(Stored("select DEF_STOP from Clients where PERSON_ID = 1"), "5 ");
  EXPECT_EQ(Copy().ChangeCount(), 0);
  // The two clients have no coordinates either, but an export does not look them up; only the
  // shared location is.
  EXPECT_EQ(Lookups, 1);
  // Two clients, the start and the end.
  EXPECT_EQ(Rules->Mapping().RowCount(), 4);

  Request.Option = 0;
  // Without a key the map option stops at this warning, so the key is set before the next try.
  Prompt.Expect(pkWarning, MissingAPIKeyText);
  EXPECT_FALSE(Rules->SendToMapping("R1 - North", Request, Lookup));
  Module().GoogleAPIKey = "k-1";
  // The clients have no coordinates and the geocoder places none.
  Request.IncludeStarting = Request.IncludeEnding = false;
  Request.Optimize = true;
  // Two clients are too few to optimise, which alone would not stop the map. The end points
  // without coordinates do.
  Prompt.Expect(pkWarning, TooFewToOptimizeText);
  Prompt.Expect(pkWarning, MissingEndPointText);
  EXPECT_FALSE(Rules->SendToMapping("R1 - North", Request,
                                    [](const std::string&) { return std::optional<TLatLong>(); }));
  // The request itself is changed, so the caller sees the option switched off, and the next call
  // does not warn about it again.
  EXPECT_FALSE(Request.Optimize);
  EXPECT_TRUE(Rules->SendToMapping("R1 - North", Request, Lookup));
  // The coordinates found for the map are also stored with the clients, so later calls need no
  // lookup for them.
  EXPECT_EQ(Stored("select LATITUDE from Clients where PERSON_ID in (1, 2)"), "45 45 ");

  Request.Option = 1;
  Prompt.Expect(pkInformation, "This version does not yet integrate with Maptitude");
  EXPECT_FALSE(Rules->SendToMapping("R1 - North", Request, Lookup));
}

}  // namespace
}  // namespace bv
