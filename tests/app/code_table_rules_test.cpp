/*
 * Drives Append, field assignment and Post on the module's own table components to check which
 * rows the program's rules let in. Diets and services are seeded by SQL, past the component's
 * events, and stop at 31 rows. A refusal shows as an exception together with a box whose text has
 * to be registered with Prompt.Expect before the call. Diets have a further rule, because client
 * and cold-bag rows store them as bits of a mask. The second fixture covers the limits of the
 * monthly income and the staff table's key.
 */
#include "app/code_table_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using testing::TAppTest;

class CodeTables : public testing::TSqlAppTest {
 protected:
  // Diet rows with these identifiers.
  void SeedDiets(int32_t From, int32_t To, std::initializer_list<int32_t> Skipped = {}) {
    // With To below From nothing is inserted: SeedDiets(1, 0) leaves the table empty, which is the
    // first case of the test below.
    for (int32_t Id = From; Id <= To; ++Id)
      if (std::find(Skipped.begin(), Skipped.end(), Id) == Skipped.end())
        Run("insert into Diets (DIET_ID, DIET_CODE) values (" + std::to_string(Id) + ", 'D" +
            std::to_string(Id) + "')");
  }
  // Opens the module's table on first use and returns the same component afterwards. A table that
  // is already open is not read again here, so a caller that has just changed rows by SQL
  // refreshes it.
  cairn::TCairnTable& Diets() {
    cairn::TCairnTable& Table = Module().Table("TableDietTypes");
    if (!Table.Active()) Module().OpenTable(Table, false);
    return Table;
  }
};

TEST_F(CodeTables, NewDietTakesTheNextIdentifierUpTo31) {
  struct TCase {
    int32_t Stored;  // diets 1..Stored already exist
    int32_t Expected;
  };
  // The three cases are the empty table, one row and the last free place. The last one stores 31
  // rows, and the refusal after the loop depends on finding them.
  for (const TCase& C : {TCase{0, 1}, TCase{1, 2}, TCase{30, 31}}) {
    Run("delete from Diets");
    SeedDiets(1, C.Stored);
    cairn::TCairnTable& Table = Diets();
    Table.Refresh();
    Table.Append();
    EXPECT_EQ(Table.FieldByName("DIET_ID")->AsInteger(), C.Expected) << C.Stored;
    EXPECT_FALSE(Table.FieldByName("DATE_CREATED")->IsNull());
    Table.FieldByName("DIET_CODE")->SetAsString("NEW");
    Table.Post();
    EXPECT_FALSE(Table.FieldByName("LAST_UPDATED")->IsNull());
    EXPECT_EQ(Table.RecordCount(), C.Stored + 1);
  }
  // The 32nd is refused before any row is begun.
  Prompt.Expect(pkError, TooManyDietsText);
  cairn::TCairnTable& Table = Diets();
  EXPECT_THROW(Table.Append(), cairn::EAbort);
  EXPECT_NE(Table.State(), cairn::dsInsert);
  EXPECT_EQ(Table.RecordCount(), 31);
}

TEST_F(CodeTables, BlankDietIdOrCodeIsNotSaved) {
  cairn::TCairnTable& Table = Diets();
  // Append has already filled in the identifier, so the first Post can fail on the blank code
  // alone; clearing DIET_ID afterwards brings up the other text.
  Table.Append();
  Prompt.Expect(pkWarning, BlankDietCodeText);
  EXPECT_THROW(Table.Post(), cairn::EAbort);
  Table.FieldByName("DIET_CODE")->SetAsString("LS");
  Table.FieldByName("DIET_ID")->Clear();
  Prompt.Expect(pkWarning, BlankDietIDText);
  EXPECT_THROW(Table.Post(), cairn::EAbort);
  EXPECT_EQ(Table.State(), cairn::dsInsert) << "the row stays for correcting";
  Table.Cancel();
  EXPECT_EQ(Table.RecordCount(), 0);
}

// After deletions the highest identifier can reach 31 with fewer rows: a new diet then takes
// the lowest number no stored mask still names, and none when every one is named.
TEST_F(CodeTables, NewDietAfterDeletionsNeverGoesAbove31) {
  SeedDiets(1, 31, {4, 5, 9});
  Run("insert into Clients (PERSON_ID, DIET_RESTR) values (1, 8)");       // bit of 4
  Run("insert into Cold_Bag_Usage (Bag_ID, Diet_Restr) values (1, 16)");  // bit of 5
  // Diet n is the bit of value 2 to the power n - 1, so 4 gives 8 and 5 gives 16, and both tables
  // together give 24. Of the unused numbers 4, 5 and 9 only 9 is then free.
  EXPECT_EQ(Module().CodeTableRules().StoredDietMaskBits(), 24u);
  cairn::TCairnTable& Table = Diets();
  Table.Append();
  EXPECT_EQ(Table.FieldByName("DIET_ID")->AsInteger(), 9);
  Table.FieldByName("DIET_CODE")->SetAsString("NEW");
  Table.Post();

  // 28 seeded rows and the new one make 29, still below 31. The refusal comes from the masks: the
  // gaps left are 4 and 5, and both are still named.
  Prompt.Expect(pkError, NoFreeDietIDText);
  EXPECT_THROW(Table.Append(), cairn::EAbort);
  EXPECT_NE(Table.State(), cairn::dsInsert);
  EXPECT_EQ(Table.RecordCount(), 29);
}

TEST_F(CodeTables, The32ndServiceIsRefused) {
  for (int Id = 1; Id <= 31; ++Id)
    Run("insert into Services (SERVICE_ID) values (" + std::to_string(Id) + ")");
  cairn::TCairnTable& Services = Module().Table("TableServices");
  Module().OpenTable(Services, false);
  Prompt.Expect(pkError, TooManyServicesText);
  EXPECT_THROW(Services.Append(), cairn::EAbort);
  EXPECT_EQ(Services.RecordCount(), 31);
}

TEST_F(CodeTables, RaceAndEventCodeIdentifiersStartAt1) {
  struct TCase {
    const char* Component;
    const char* Field;
  };
  for (const TCase& C : {TCase{"TableRace", "RACE_ID"}, TCase{"TableEventCds", "EVENT_ID"}}) {
    cairn::TCairnTable& Table = Module().Table(C.Component);
    Module().OpenTable(Table, false);
    Table.Append();
    EXPECT_EQ(Table.FieldByName(C.Field)->AsInteger(), 1) << C.Component;
    Table.Cancel();
  }
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

class BadInput : public testing::TAppTest {};

TEST_F(BadInput, IncomeAbove10000AndASecondStaffNumberAreRefused) {
  TDataModule1& Module = OpenDataModule();
  cairn::TCairnTable& Clients = Module.Table("TableClients");
  Module.OpenTable(Clients, false);
  Clients.Append();
  // The upper limit itself is accepted. The two refused assignments raise at once, not at Post,
  // and leave the value set here in the field.
  Clients.FieldByName("INCOME_MONTH")->SetAsFloat(10000.0);
  EXPECT_THROW(Clients.FieldByName("INCOME_MONTH")->SetAsFloat(10000.01), cairn::Exception);
  EXPECT_THROW(Clients.FieldByName("INCOME_MONTH")->SetAsFloat(-0.01), cairn::Exception);
  EXPECT_DOUBLE_EQ(Clients.FieldByName("INCOME_MONTH")->AsFloat(), 10000.0);
  Clients.Cancel();

  cairn::TCairnTable& Staff = *Module.TableStaff;
  Module.OpenTable(Staff, false);
  // The staff rules keep user IDs apart whatever their case (the sign-in rules' tests); the
  // table itself takes any number of staff without one, as drivers and volunteers are.
  Staff.Append();
  Staff.FieldByName("Staff_ID")->SetAsInteger(2);
  Staff.Post();
  Staff.Append();
  Staff.FieldByName("Staff_ID")->SetAsInteger(3);
  Staff.Post();
  // One staff row was there before, so the two posted rows bring the count to 3.
  EXPECT_EQ(Staff.RecordCount(), 3);
  // The staff number stays the table's unique key.
  Staff.Append();
  Staff.FieldByName("Staff_ID")->SetAsInteger(3);
  // The user sees this box and the exception still leaves Post, so the unsaved row has to be
  // cancelled.
  Prompt.Expect(pkError, "Not able to save this record- it creates a duplicated Code.");
  EXPECT_THROW(Staff.Post(), cairn::Exception);
  Staff.Cancel();
  EXPECT_EQ(Staff.RecordCount(), 3);
}

}  // namespace
}  // namespace bv
