/*
 * Runs named queries and a lookup table of the data module against rows inserted for each test, to
 * pin down which rows they select and at which dates. Dates are written relative to the fixture's
 * today, so the cases sit on the edges of each range. A test inserts its rows, sets the parameters
 * and reads one field of the result through Column, which opens and closes the query so that it
 * can be run again after the data has changed.
 */
#include <gtest/gtest.h>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

// The clock of the fixture: the queries' Current_Date.
class ClientQueries : public testing::TSqlAppTest {
 protected:
  // Closing at the end matters: the next call opens the query afresh, with new parameters and the
  // rows as they are by then. An empty result gives an empty list.
  std::vector<std::string> Column(cairn::TCairnQuery& Query, const char* Field) {
    std::vector<std::string> Values;
    Query.Open();
    for (Query.First(); !Query.Eof(); Query.Next())
      Values.push_back(Query.FieldByName(Field)->AsString());
    Query.Close();
    return Values;
  }
  // The quotes are part of the result, so it can be joined straight into an SQL text.
  static std::string Day(int Offset) {
    return "'" + cairn::FormatDateTime("yyyy-mm-dd", cairn::Today() + Offset) + "'";
  }
};

// A suspension covers its stop day but not its resume day. The first row stops today and counts;
// the second resumes today and does not. The third covers today but belongs to another client.
TEST_F(ClientQueries, SuspensionFilterTakesTodaysStopButNotTodaysResume) {
  Run("insert into Suspends (Person_ID, REASON, Stop_Dt, Resume_Dt) values (1, 'stops today', " +
      Day(0) + ", " + Day(5) + ")");
  Run("insert into Suspends (Person_ID, REASON, Stop_Dt, Resume_Dt) values (1, 'resumes today', " +
      Day(-5) + ", " + Day(0) + ")");
  Run("insert into Suspends (Person_ID, REASON, Stop_Dt, Resume_Dt) values (2, 'other client', " +
      Day(-1) + ", " + Day(1) + ")");
  cairn::TCairnQuery& Filter = Module().Query("QuerySuspendsFilter");
  Filter.ParamByName("Person_ID").SetAsInteger(1);
  // The expected number is that of the first row inserted.
  EXPECT_EQ(Column(Filter, "Record_ID"), std::vector<std::string>{"1"});
}

TEST_F(ClientQueries, AlternateAddressPrefersOneDayOverWeekdayOverRange) {
  // The same short day name goes into the row and into the parameter, so the two match on whatever
  // day the fixture's clock stands.
  const std::string Weekday = cairn::FormatDateTime("ddd", cairn::Today());
  Run("insert into Address_Overrides (Person_ID, Override_Type, Effective_Date, Expire_Date, "
      "Addr_Desc) values (1, 'T', " +
      Day(-3) + ", null, 'range')");
  Run("insert into Address_Overrides (Person_ID, Override_Type, DOW, Addr_Desc) values (1, 'O', '" +
      Weekday + "', 'weekday')");
  Run("insert into Address_Overrides (Person_ID, Override_Type, Deliv_Date, Addr_Desc) values (1, "
      "'D', " +
      Day(0) + ", 'one day')");
  // A one-day address for another date must not be chosen, although its type ranks highest.
  Run("insert into Address_Overrides (Person_ID, Override_Type, Deliv_Date, Addr_Desc) values (1, "
      "'D', " +
      Day(-1) + ", 'yesterday')");
  cairn::TCairnQuery& Select = Module().Query("QuerySelectAlternateAddress");
  auto Pick = [&] {
    Select.ParamByName("Person_ID").SetAsInteger(1);
    Select.ParamByName("Deliv_Date").SetAsDate(cairn::Today());
    Select.ParamByName("DOW").SetAsString(Weekday);
    return Column(Select, "Addr_Desc");
  };
  // Three addresses apply today, yet one row comes back. Deleting the winning type each time
  // uncovers the next: one day, then weekday, then range.
  EXPECT_EQ(Pick(), std::vector<std::string>{"one day"});
  Run("delete from Address_Overrides where Override_Type = 'D'");
  EXPECT_EQ(Pick(), std::vector<std::string>{"weekday"});
  Run("delete from Address_Overrides where Override_Type = 'O'");
  EXPECT_EQ(Pick(), std::vector<std::string>{"range"});

  // Counting: 'O' and 'T' not yet expired (or never), 'D' on or after the date.
  Run("insert into Address_Overrides (Person_ID, Override_Type, Effective_Date, Expire_Date) "
      "values (1, 'T', " +
      Day(-9) + ", " + Day(-1) + ")");
  Run("insert into Address_Overrides (Person_ID, Override_Type, Deliv_Date) values (1, 'D', " +
      Day(2) + ")");
  Run("insert into Address_Overrides (Person_ID, Override_Type, Deliv_Date) values (1, 'D', " +
      Day(-2) + ")");
  cairn::TCairnQuery& Count = Module().Query("QueryCountAlternateAddresses");
  Count.ParamByName("Person_ID").SetAsInteger(1);
  Count.ParamByName("Expire_Date").SetAsDate(cairn::Today());
  // Two rows are left to count: the range without an end and the one-day address in two days. The
  // range that ended yesterday and the one-day address of two days ago are past.
  EXPECT_EQ(Column(Count, "Record_ID").size(), 2u);
}

TEST_F(ClientQueries, GuardianLookupHoldsOnlyHeadsThatAreNotDependents) {
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, DEPENDENT) values (1, '12.0', "
      "'Head', 'N')");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, DEPENDENT) values (2, '12.1', "
      "'Child', 'Y')");
  // Has a number ending in .0 like the heads, but is marked as a dependent, so the number alone
  // does not admit a client.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, DEPENDENT) values (3, '13.0', "
      "'Marked', 'Y')");
  // Leaves DEPENDENT null, which must count as not dependent; a plain comparison with 'Y' or 'N'
  // would not be true for a null and could lose the row.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME) values (4, '14.0', 'Blank')");
  cairn::TCairnTable& Guardians = Module().Table("TableGuardianLookUp");
  Module().OpenTable(Guardians, false);
  std::vector<std::string> Names;
  for (Guardians.First(); !Guardians.Eof(); Guardians.Next())
    Names.push_back(Guardians.FieldByName("LAST_NAME")->AsString());
  // Blank was inserted last but comes first, so the rows do not follow the order of insertion.
  EXPECT_EQ(Names, (std::vector<std::string>{"Blank", "Head"}));
  EXPECT_THROW(Guardians.Append(), cairn::Exception) << "read-only";
}

}  // namespace
}  // namespace bv
