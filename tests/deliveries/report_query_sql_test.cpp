// The query designer's SQL, each case run on a small data directory so that the text is proven
// to parse and to give the rows expected: joins of the data dictionary (either way round) and
// made by hand, calculations grouped by the other fields, every search operator, a value with a
// quote in it, dates in the session's form, the sort; values that would not be sound SQL are
// refused before any SQL is made; the design survives its JSON form.

#include "deliveries/report_query_sql.h"

#include <gtest/gtest.h>

#include "engine/support/platform_exceptions.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv {
namespace {

// Runs the SQL that BuildQuerySQL makes from a query design against a small database, and checks
// both its rows and its text. SetUp stores the items and deliveries that the expected rows are
// counted from. The helpers build designs from field names, looking up each field's kind in the
// open database, so a design can only be made after SetUp has run. The tests then cover designs
// that must run, designs and values that must be refused with an exception, and the round trip
// through JSON.
class ReportQuerySQL : public testing::TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    // This item has a quote in its name, one meal and no delivery, so it serves the quoting cases
    // and also the outer join and null cases.
    Run("insert into Items (ITEM_ID, MEAL_ITEM, NUMBER_MEALS, NUMBER_LABELS) values (13, "
        "'Mom''s Pie', 1, 1)");
    Delivery(1, 7, testing::FixtureToday);
    Delivery(2, 8, testing::FixtureToday + 1);
    // The arguments are delivery, person, date, item and quantity. Item 10 (Soup) gets 2 and 1,
    // item 12 (Stew) gets 1, which makes the sums 3 and 1 and the total 4.
    DeliveredItem(1, 7, testing::FixtureToday, 10, 2);
    DeliveredItem(1, 7, testing::FixtureToday, 12, 1);
    DeliveredItem(2, 8, testing::FixtureToday + 1, 10, 1);
    // F reads field kinds through Data, so this binding must come before any design is built.
    Data.SetDatabase(&Module().CairnDatabase1);
  }
  // A field with the kind the table gives it, as the designer lists it.
  TQueryField F(const std::string& Table, const std::string& Field) {
    // The name is compared with its case kept: Items spells its key ITEM_ID, Delivered_Items
    // spells it Item_ID. The kind matters because it decides how a criterion's value is checked,
    // for example as a whole number or a date.
    Data.SetDataName(Table);
    for (const TdaField& Each : Data.GetFieldsForTable())
      if (Each.FieldName == Field) {
        Data.SetActive(false);
        return {Table, Field, Each.DataType};
      }
    // A misspelt field fails the test without stopping it; the text kind returned only lets the
    // caller go on.
    ADD_FAILURE() << Table << "." << Field << " is not a field";
    return {Table, Field, dtString};
  }
  // A one-table design listing meal names. The ascending sort fixes the row order, so results can
  // be compared as exact lists.
  TQueryDesign Meals(std::vector<TQueryCriterion> Criteria) {
    TQueryDesign Design;
    Design.Tables = {"Items"};
    Design.Fields = {F("Items", "MEAL_ITEM")};
    Design.Criteria = std::move(Criteria);
    Design.Sort = {{F("Items", "MEAL_ITEM"), false}};
    return Design;
  }
  // Field is written "Table.Field" and must hold the dot, since the name is split at the first
  // one. Or joins the criterion to those before it with OR instead of AND.
  TQueryCriterion C(const char* Field, TQueryOperator Operator, std::string Value = "",
                    std::string Value2 = "", bool Or = false) {
    const std::string Name = Field;
    const size_t Dot = Name.find('.');
    return {F(Name.substr(0, Dot), Name.substr(Dot + 1)), Operator, std::move(Value),
            std::move(Value2), Or};
  }
  TdaCairnDataSet Data;
};

TEST_F(ReportQuerySQL, TheDesignsGiveTheirRows) {
  // Items joined by the dictionary, whose row names the pair the other way round.
  const TQueryJoin Dictionary = JoinFromDictionary(
      {"Items", "Delivered_Items", "INNER", "ITEM_ID", "Item_ID", "="}, "Items", "Delivered_Items");
  EXPECT_EQ(Dictionary.OtherFields, std::vector<std::string>{"Item_ID"});
  EXPECT_EQ(Dictionary.Fields, std::vector<std::string>{"ITEM_ID"});
  TQueryDesign Joined;
  Joined.Tables = {"Delivered_Items", "Items"};
  Joined.Joins = {Dictionary};
  Joined.Fields = {F("Items", "MEAL_ITEM"), F("Delivered_Items", "Quantity")};
  // Deliv_ID is sorted on but not selected, and it appears as an extra last column: "Soup|2|1" is
  // the meal, quantity 2, delivery 1.
  Joined.Sort = {{F("Delivered_Items", "Deliv_ID"), false}, {F("Items", "MEAL_ITEM"), false}};

  // Made by hand: every item, with its deliveries where it has any.
  TQueryDesign Outer;
  Outer.Tables = {"Items", "Delivered_Items"};
  // The first table is the one being joined in and the second is already in the FROM clause, so
  // the left outer join keeps every Items row.
  Outer.Joins = {{"Delivered_Items", "Items", jtLeftOuterJoin, {"ITEM_ID"}, {"Item_ID"}, {"="}}};
  Outer.Fields = {F("Items", "MEAL_ITEM"), F("Delivered_Items", "Quantity")};
  // True means descending, which puts Soup's quantity 2 before its 1.
  Outer.Sort = {{F("Items", "MEAL_ITEM"), false}, {F("Delivered_Items", "Quantity"), true}};
  TQueryDesign Undelivered = Outer;
  Undelivered.Fields = {F("Items", "MEAL_ITEM")};
  // The joined key is null just where an item found no delivery. The sort on Quantity is inherited
  // from Outer, hence the empty second column in the expected rows.
  Undelivered.Criteria = {C("Delivered_Items.Item_ID", qoIsNull)};

  TQueryDesign Calcs = Joined;
  Calcs.Fields = {F("Items", "MEAL_ITEM")};
  // The sort copied from Joined has to go: Deliv_ID is neither grouped nor calculated, and a
  // grouped design may not sort on such a field.
  Calcs.Sort = {{F("Items", "MEAL_ITEM"), false}};
  for (TQueryCalcFunction Function : {qcSum, qcCount, qcMin, qcMax, qcAvg})
    Calcs.Calcs.push_back({Function, F("Delivered_Items", "Quantity")});
  TQueryDesign Total = Calcs;
  Total.Fields.clear();
  Total.Sort.clear();
  // Keeps the sum alone. With no plain field there is nothing to group by, so one row covers all
  // deliveries: 2 + 1 + 1 = 4.
  Total.Calcs.resize(1);

  TQueryDesign Dates;
  Dates.Tables = {"Deliveries"};
  Dates.Fields = {F("Deliveries", "Deliv_ID")};
  Dates.Criteria = {C("Deliveries.Deliv_Dt", qoEquals, "2026-12-15")};
  TQueryDesign DateRange = Dates;
  // Delivery 1 falls on the 14th, so the upper bound must be inclusive; delivery 2, a day later,
  // stays out.
  DateRange.Criteria = {C("Deliveries.Deliv_Dt", qoBetween, "2026-12-01", "2026-12-14")};

  // Bread has fewer than one meal, so in the "and, or" case it can only come in through the OR:
  // the criteria read as (meals > 0 and Soup) or Bread. In "calcs", Soup's average of 2 and 1 is
  // 1, not 1.5.
  const struct {
    const char* Name;
    TQueryDesign Design;
    std::vector<std::string> Rows;
  } Cases[] = {
      {"dictionary join", Joined, {"Soup|2|1", "Stew|1|1", "Soup|1|2"}},
      {"left outer join", Outer, {"Bread|", "Mom's Pie|", "Soup|2", "Soup|1", "Stew|1"}},
      {"is null", Undelivered, {"Bread|", "Mom's Pie|"}},
      // The engine averages whole numbers as a whole number.
      {"calcs", Calcs, {"Soup|3|2|1|2|1", "Stew|1|1|1|1|1"}},
      {"calc alone", Total, {"4"}},
      {"date", Dates, {"2"}},
      {"date between", DateRange, {"1"}},
      {"=", Meals({C("Items.MEAL_ITEM", qoEquals, "Soup")}), {"Soup"}},
      {"<>", Meals({C("Items.MEAL_ITEM", qoNotEquals, "Soup")}), {"Bread", "Mom's Pie", "Stew"}},
      {"<", Meals({C("Items.NUMBER_MEALS", qoLess, "2")}), {"Bread", "Mom's Pie"}},
      {"<=", Meals({C("Items.NUMBER_MEALS", qoLessOrEqual, "2")}), {"Bread", "Mom's Pie", "Soup"}},
      {">", Meals({C("Items.NUMBER_MEALS", qoGreater, "2")}), {"Stew"}},
      {">=", Meals({C("Items.NUMBER_MEALS", qoGreaterOrEqual, "2")}), {"Soup", "Stew"}},
      {"LIKE", Meals({C("Items.MEAL_ITEM", qoLike, "S%")}), {"Soup", "Stew"}},
      {"starts with", Meals({C("Items.MEAL_ITEM", qoStartsWith, "St")}), {"Stew"}},
      {"contains", Meals({C("Items.MEAL_ITEM", qoContains, "ea")}), {"Bread"}},
      {"IN list", Meals({C("Items.ITEM_ID", qoInList, "10, 12,")}), {"Soup", "Stew"}},
      {"IN texts", Meals({C("Items.MEAL_ITEM", qoInList, "Bread,Stew")}), {"Bread", "Stew"}},
      {"BETWEEN", Meals({C("Items.NUMBER_MEALS", qoBetween, "1", "2")}), {"Mom's Pie", "Soup"}},
      {"a quote", Meals({C("Items.MEAL_ITEM", qoEquals, "Mom's Pie")}), {"Mom's Pie"}},
      {"no injection", Meals({C("Items.MEAL_ITEM", qoEquals, "x' or '1'='1")}), {}},
      {"and, or",
       Meals({C("Items.NUMBER_MEALS", qoGreater, "0"), C("Items.MEAL_ITEM", qoEquals, "Soup"),
              C("Items.MEAL_ITEM", qoEquals, "Bread", "", true)}),
       {"Bread", "Soup"}},
  };
  for (const auto& Case : Cases) {
    const std::string SQL = BuildQuerySQL(Case.Design);
    // An empty refusal means the designer accepts the text, so generated SQL must also pass the
    // check on SQL statements.
    EXPECT_TRUE(DesignerSQLRefusal(SQL).empty()) << Case.Name << "\n" << SQL;
    // Column joins a row's values with a bar and shows a null as nothing.
    EXPECT_EQ(Column(SQL), Case.Rows) << Case.Name << "\n" << SQL;
  }
  // The exact text pins what the rows cannot show: each calculation's column name, made of
  // function and field, and the grouping by the plain field.
  EXPECT_EQ(BuildQuerySQL(Calcs),
            "SELECT \"Items\".\"MEAL_ITEM\", SUM(\"Delivered_Items\".\"Quantity\") AS "
            "\"SUM_Quantity\", COUNT(\"Delivered_Items\".\"Quantity\") AS \"COUNT_Quantity\", "
            "MIN(\"Delivered_Items\".\"Quantity\") AS \"MIN_Quantity\", "
            "MAX(\"Delivered_Items\".\"Quantity\") AS \"MAX_Quantity\", "
            "AVG(\"Delivered_Items\".\"Quantity\") AS \"AVG_Quantity\"\n"
            "FROM \"Delivered_Items\"\n"
            "INNER JOIN \"Items\" ON (\"Delivered_Items\".\"Item_ID\" = \"Items\".\"ITEM_ID\")\n"
            "GROUP BY \"Items\".\"MEAL_ITEM\"\nORDER BY \"Items\".\"MEAL_ITEM\"");
  EXPECT_NE(
      BuildQuerySQL(Meals({C("Items.MEAL_ITEM", qoEquals, "Mom's Pie")})).find("'Mom''s Pie'"),
      std::string::npos);
  // No field ticked selects every field.
  TQueryDesign All;
  All.Tables = {"Items"};
  EXPECT_EQ(BuildQuerySQL(All), "SELECT *\nFROM \"Items\"");
  // A double quote inside a name is doubled, so it cannot end the quoted name early.
  EXPECT_EQ(QuotedSQLName("odd\"name"), "\"odd\"\"name\"");
}

TEST_F(ReportQuerySQL, UnsoundValuesAndDesignsAreRefusedWithTheirReason) {
  // Some values fail only on a closer look: 2026-02-30 has the right form but is no calendar day,
  // a list of blanks and commas has no entry left, and the last case has a sound lower bound but
  // an empty upper one.
  const std::pair<TQueryCriterion, const char*> Values[] = {
      {C("Deliveries.Deliv_Dt", qoEquals, "12/14/2026"), "not a date written YYYY-MM-DD"},
      {C("Deliveries.Deliv_Dt", qoEquals, "2026-02-30"), "not a date written YYYY-MM-DD"},
      {C("Items.NUMBER_MEALS", qoEquals, "1 or 1=1"), "is not a whole number"},
      {C("Items.BILLED_AMOUNT", qoLess, "2,50"), "is not a number"},
      {C("Items.FROZEN_ITM", qoEquals, "maybe"), "neither true nor false"},
      {C("Items.ITEM_ID", qoInList, " , "), "holds no value"},
      {C("Items.NUMBER_MEALS", qoBetween, "1", ""), "is not a whole number"},
  };
  for (const auto& [Criterion, Reason] : Values) {
    try {
      // The date criteria name Deliveries while the design lists only Items, yet the reason
      // expected is still the one about the value.
      BuildQuerySQL(Meals({Criterion}));
      ADD_FAILURE() << Criterion.Value << " was taken";
    } catch (const cairn::Exception& E) {
      EXPECT_NE(std::string(E.what()).find(Reason), std::string::npos) << E.what();
    }
  }
  // Sound values of those kinds run.
  EXPECT_TRUE(Column(BuildQuerySQL(Meals({C("Items.BILLED_AMOUNT", qoLess, "2.50")}))).empty());
  // FROZEN_ITM is null in all four items, the one added in SetUp included.
  EXPECT_EQ(Column(BuildQuerySQL(Meals({C("Items.FROZEN_ITM", qoIsNull)}))).size(), 4u);

  TQueryDesign Grouped = Meals({});
  Grouped.Calcs = {{qcCount, F("Items", "ITEM_ID")}};
  // NUMBER_MEALS is neither selected nor calculated, so a group has no single value to sort by.
  Grouped.Sort = {{F("Items", "NUMBER_MEALS"), false}};
  EXPECT_THROW(BuildQuerySQL(Grouped), cairn::Exception);

  TQueryDesign Unjoined;
  Unjoined.Tables = {"Items", "Delivered_Items"};
  // Two tables without a join would pair every item with every delivered item.
  EXPECT_THROW(BuildQuerySQL(Unjoined), cairn::Exception);
  // An operator goes into the SQL unquoted, so text such as this would change the join condition
  // if it were accepted.
  Unjoined.Joins = {
      {"Delivered_Items", "Items", jtInnerJoin, {"ITEM_ID"}, {"Item_ID"}, {"= 1 or"}}};
  EXPECT_THROW(BuildQuerySQL(Unjoined), cairn::Exception);
  EXPECT_THROW(BuildQuerySQL(TQueryDesign{}), cairn::Exception);
  // A left outer join of the dictionary read the other way round keeps its meaning.
  const TQueryJoin Turned = JoinFromDictionary(
      {"Items", "Delivered_Items", "Left Outer", "ITEM_ID;MEAL_SORT", "Item_ID, Sort_Order", "=;<"},
      "Items", "Delivered_Items");
  EXPECT_EQ(Turned.Type, jtRightOuterJoin);
  EXPECT_EQ(Turned.OtherFields, (std::vector<std::string>{"Item_ID", "Sort_Order"}));
  // Swapping the sides turns MEAL_SORT < Sort_Order into Sort_Order > MEAL_SORT, while equality
  // stays as it is. The lists are split at semicolons or commas, with blanks trimmed.
  EXPECT_EQ(Turned.Operators, (std::vector<std::string>{"=", ">"}));
}

TEST_F(ReportQuerySQL, TheDesignSurvivesItsJsonForm) {
  // The accented letter is a single byte above ASCII, not valid UTF-8 by itself, and must come
  // back as the same byte. Together with the lines below, the design fills every list, so losing
  // one would break the comparison.
  TQueryDesign Design = Meals({C("Items.MEAL_ITEM", qoBetween, "Bread", "Soup"),
                               C("Items.MEAL_ITEM", qoContains, "Caf\xE9", "", true)});
  Design.Tables.push_back("Delivered_Items");
  Design.Joins = {{"Delivered_Items", "Items", jtLeftOuterJoin, {"ITEM_ID"}, {"Item_ID"}, {"="}}};
  Design.Calcs = {{qcAvg, F("Delivered_Items", "Quantity")}};
  Design.Sort.push_back({F("Items", "MEAL_ITEM"), true});
  const std::string Json = QueryDesignJson(Design);
  EXPECT_EQ(QueryDesignFromJson(Json), Design) << Json;
  // Valid JSON that is not an object is refused, and so is an operator the designer does not know.
  EXPECT_THROW(QueryDesignFromJson("[1]"), cairn::Exception);
  EXPECT_THROW(QueryDesignFromJson(R"({"criteria": [{"table": "Items", "field": "X",
                "operator": "; drop"}]})"),
               cairn::Exception);
}

}  // namespace
}  // namespace bv
