// The report designer's data plug-in: the four-digit year of the help text, the refusal of SQL
// that is more than one read-only SELECT, and the session, data set and query data view over
// the program's database (tables, quoted data names, fields, SQL checks and their errors).

#include "deliveries/report_designer_data.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/access/database.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/engine_exception.h"
#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

// Two groups of checks share this code. The first feeds tables of cases to free functions that
// need no database: the widening of the year in a date format, and the test of whether an SQL text
// may run. The fixture tests then work on the module's database, going from the session that finds
// databases and tables, through the data set that lists fields, to the query data view that runs a
// SELECT. The default database object outlasts a single session, so the fixture frees it after
// each test.
TEST(ReportDesignerRules, TheYearWidensToFourDigitsAndTheHelpTextShowsIt) {
  // A run of year letters of either case and of one to four letters becomes "yyyy", while the rest
  // keeps its case: "YY-MM-DD" gives "yyyy-MM-DD". A format with no year, such as "dd MMM", gains
  // none.
  const std::pair<const char*, const char*> Cases[] = {
      {"M/d/yy", "M/d/yyyy"},  {"dd.MM.yyyy", "dd.MM.yyyy"}, {"YY-MM-DD", "yyyy-MM-DD"},
      {"d/M/yyy", "d/M/yyyy"}, {"d/M/Y", "d/M/yyyy"},        {"dd MMM", "dd MMM"},
  };
  for (const auto& [Format, Widened] : Cases) EXPECT_EQ(FourDigitYearFormat(Format), Widened);
  const std::string Help = UnparsableSQLHelpText("M/d/yy");
  EXPECT_TRUE(Help.starts_with("\r\n\r\nIf \"Invalid column name\" is reported"));
  EXPECT_NE(Help.find("dates must be in the form:\r\n    M/d/yyyy\r\nCheck entries under the "
                      "Search tab."),
            std::string::npos);
  EXPECT_TRUE(Help.ends_with("\"Fields\" tab and select one or more fields."));
}

TEST(ReportDesignerRules, OnlyOneReadingSelectRuns) {
  // The refusal looks at SQL words, not raw text: a semicolon or "into" inside quotes or a comment
  // does no harm, and one closing semicolon is allowed. A leading comment that says "select" does
  // not hide the update after it.
  const std::pair<const char*, bool> Cases[] = {
      {"select * from Clients", true},
      {"  SELECT Last_Name from Clients where Last_Name = 'a;b' ;  ", true},
      {"select 'into' as Word, \"Into\" from Clients -- into\n", true},
      {"select * from Clients; delete from Clients", false},
      {"delete from Clients", false},
      {"/* select */ update Clients set Last_Name = ''", false},
      {"select * into \"\\Memory\\Copy\" from Clients", false},
      {"", false},
  };
  // An empty refusal text means the statement may run.
  for (const auto& [SQL, Runs] : Cases) EXPECT_EQ(DesignerSQLRefusal(SQL).empty(), Runs) << SQL;
}

class ReportDesignerData : public testing::TDeliveriesTest {
 protected:
  void TearDown() override {
    // Freed before the base class tears down, and so that the next test does not meet a default
    // object still holding the last name asked for.
    TdaCairnSession::FreeDefaultDatabase();
    TDeliveriesTest::TearDown();
  }
};

TEST_F(ReportDesignerData, TheSessionListsTablesAndFindsDatabasesByEitherName) {
  TdaCairnSession Session(Module().CairnSession1);
  EXPECT_STREQ(TdaCairnSession::ClassDescription(), "CairnSession");
  EXPECT_EQ(Session.GetSearchCriteriaDateFormat(), "YYYY-MM-DD");
  EXPECT_EQ(Session.DefaultSQLType(), sqSQL2);
  const std::string Name = Module().CairnDatabase1.DatabaseName();
  std::string Upper = Name;
  std::transform(Upper.begin(), Upper.end(), Upper.begin(), ::toupper);
  // Addresses are compared, so the lookup must return the module's own object, here despite the
  // difference in case.
  EXPECT_EQ(&Session.GetDatabaseForName(Upper), &Module().CairnDatabase1);
  EXPECT_EQ(&Session.GetDatabaseForName(Module().CairnDatabase1.Name()), &Module().CairnDatabase1);
  const std::vector<std::string> Tables = Session.GetTableNames(Name);
  for (const char* Table : {"Clients", "rbItem", "rbJoin"})
    EXPECT_TRUE(std::any_of(Tables.begin(), Tables.end(), [&](const std::string& T) {
      return T == Table;
    })) << Table;
  // An unknown name: the default database object takes it.
  cairn::TCairnDatabase& Default = Session.GetDatabaseForName("Elsewhere");
  EXPECT_EQ(Default.Name(), DefaultDatabaseName);
  EXPECT_EQ(Default.DatabaseName(), "Elsewhere");
  // The one default object is renamed for each unknown name, so the reference taken for
  // "Elsewhere" now reads "Other".
  EXPECT_EQ(&Session.GetDatabaseForName("Other"), &Default);
  EXPECT_EQ(Default.DatabaseName(), "Other");
}

TEST_F(ReportDesignerData, TheDataSetListsFieldsAndChecksSQL) {
  TdaCairnDataSet Data;
  // No database yet.
  try {
    Data.GetFieldNamesForSQL("select * from Clients");
    ADD_FAILURE() << "no database";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(std::string(E.what()), NoDatabaseText);
  }
  Data.SetDatabase(&Module().CairnDatabase1);
  Data.SetDataName("\"Items\"");
  EXPECT_EQ(Data.DataName(), "Items");
  const std::vector<TdaField> Fields = Data.GetFieldsForTable();
  const auto Meal = std::find_if(Fields.begin(), Fields.end(),
                                 [](const TdaField& F) { return F.FieldName == "MEAL_ITEM"; });
  // Stops the test here if the field is missing, since the lines below dereference the iterator.
  ASSERT_NE(Meal, Fields.end());
  EXPECT_EQ(Meal->TableName, "Items");
  EXPECT_EQ(Meal->DataType, dtString);
  EXPECT_GT(Meal->Length, 0);
  // An unknown table name gives an empty list, whereas SQL that names an unknown table throws, as
  // checked further down.
  Data.SetDataName("NoSuchTable");
  EXPECT_TRUE(Data.GetFieldsForTable().empty());

  EXPECT_EQ(Data.GetFieldNamesForSQL("select Item_ID, Meal_Item from Items"),
            (std::vector<std::string>{"Item_ID", "Meal_Item"}));
  std::vector<std::string> Shown;
  const auto Show = [&](const std::string& Text) { Shown.push_back(Text); };
  const std::vector<TdaField> Result =
      Data.GetFieldsForSQL("select Item_ID, Number_Meals from Items", Show);
  ASSERT_EQ(Result.size(), 2u);
  EXPECT_EQ(Result[1].DataType, dtInteger);
  // Fields of an SQL result carry no table name, unlike those listed for a table above.
  EXPECT_EQ(Result[1].TableName, "");
  EXPECT_TRUE(Shown.empty());

  // Unparsable: shown with the help text, no fields.
  const cairn::TFormatSettingsOverride Format([] {
    // Starts from a copy of the current settings, so only the short date format differs.
    cairn::TFormatSettings S = cairn::FormatSettings();
    S.ShortDateFormat = "M/d/yy";
    return S;
  }());
  EXPECT_TRUE(Data.GetFieldsForSQL("select from where", Show).empty());
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("M/d/yyyy"), std::string::npos) << Shown[0];
  // Another engine error reaches the designer as a plain exception; a writing text never runs.
  EXPECT_THROW(Data.GetFieldsForSQL("select * from NoSuchTable", Show), cairn::Exception);
  // EXPECT_THROW also accepts derived types, so the call is repeated with the engine error caught
  // first to tell the two apart.
  try {
    Data.GetFieldsForSQL("select * from NoSuchTable", Show);
  } catch (const cairn::ECairnEngineError&) {
    ADD_FAILURE() << "passed on as an engine error";
  } catch (const cairn::Exception&) {
  }
  EXPECT_THROW(Data.GetFieldsForSQL("delete from Items", Show), cairn::Exception);
  // All three rows are still there, so the refused delete did not run.
  EXPECT_EQ(Column("select count(*) from Items"), std::vector<std::string>{"3"});
  // Still only the unparsable text: the errors that were thrown were not shown as well.
  EXPECT_EQ(Shown.size(), 1u);
}

TEST_F(ReportDesignerData, TheQueryDataViewTakesTheSQLOfAKnownDatabase) {
  TdaCairnSession Session(Module().CairnSession1);
  TdaCairnQueryDataView View(Session);
  View.SQLChanged(Module().CairnDatabase1.DatabaseName(), "select Meal_Item from Items");
  View.Query().Open();
  int Rows = 0;
  for (View.Query().First(); !View.Query().Eof(); View.Query().Next()) ++Rows;
  EXPECT_EQ(Rows, 3);
  EXPECT_EQ(View.DataSource().DataSet(), &View.Query());
  try {
    View.SQLChanged("Nowhere", "select * from Items");
    ADD_FAILURE() << "no such database";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(std::string(E.what()), std::string(NoCairnDatabaseText) + "Nowhere");
  }
  // The query was open from the count above; the failed change leaves it closed.
  EXPECT_FALSE(View.Query().Active());
  // The database name is a valid one here, so the exception comes from the statement.
  EXPECT_THROW(View.SQLChanged(Module().CairnDatabase1.DatabaseName(), "drop table Items"),
               cairn::Exception);
}

}  // namespace
}  // namespace bv
