/*
 * Checks the application's database tables as the engine presents them: field types and sizes,
 * required fields, and the order an index gives. The fixture opens tables by name and keeps them
 * alive for the test, while the row tests send SQL through Run. Field expectations are either
 * listed by hand or, for NAPIS, worked out from the field names.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using cairn::TFieldType;

class SchemaTables : public testing::TSqlAppTest {
 protected:
  // Sets session, database and table name before opening, then hands ownership to the fixture. The
  // returned reference stays valid when further tables are opened, because the vector moves its
  // pointers and not the tables themselves.
  cairn::TCairnTable& OpenTable(const char* Name) {
    auto Table = std::make_unique<cairn::TCairnTable>();
    Table->SetSessionName("CairnSession1");
    Table->SetDatabaseName("Brondevalle");
    Table->SetTableName(Name);
    // Called for its effect alone, and ahead of Open; the result is not used.
    Module();
    Table->Open();
    Tables.push_back(std::move(Table));
    return *Tables.back();
  }
  // Owns the opened tables until the fixture is destroyed, which happens after TearDown. As a
  // derived member it goes before the base fixture's own members.
  std::vector<std::unique_ptr<cairn::TCairnTable>> Tables;
};

struct TFieldCase {
  const char* Field;
  TFieldType Type;
  int32_t Size;  // 0 where the type has none
};

// The helper returns void because ASSERT_NE needs that. A missing field ends this call and skips
// the rest of its list, but the calling test carries on.
void ExpectFields(cairn::TCairnTable& Table, std::initializer_list<TFieldCase> Cases) {
  for (const TFieldCase& C : Cases) {
    const cairn::TField* Field = Table.FindField(C.Field);
    ASSERT_NE(Field, nullptr) << C.Field;
    EXPECT_EQ(Field->DataType(), C.Type) << C.Field;
    if (C.Size > 0) {
      EXPECT_EQ(Field->Size(), C.Size) << C.Field;
    }
  }
}

TEST_F(SchemaTables, AssessmentsHoldEveryFieldWithItsTypeAndTheWiderClientIds) {
  cairn::TCairnTable& Assessments = OpenTable("Assessments");
  // The exact count catches an added or dropped field that the list below does not name, since
  // that list covers just a part of the table.
  EXPECT_EQ(Assessments.Fields().Count(), 174);
  ExpectFields(Assessments, {
                                {"DATE_LAST_RD_VISIT", cairn::ftDate, 0},
                                {"NUTRITION_DIAGNOSIS", cairn::ftString, 75},
                                {"LDL_HDL_RATIO", cairn::ftFloat, 0},
                                {"TASTE_CHANGES_DESC", cairn::ftString, 25},
                                {"OUTCOMES01", cairn::ftString, 5},
                                {"OUTCOMES15_BOOL", cairn::ftBoolean, 0},
                                {"OUTCOMES15_DESC", cairn::ftString, 25},
                                {"STAFF_MEMB", cairn::ftString, 25},
                                {"MEDICATION", cairn::ftString, 250},
                                {"AGE", cairn::ftSmallint, 0},
                                {"IDEAL_WT", cairn::ftSmallint, 0},
                                {"SUMMARY", cairn::ftMemo, 0},
                                {"PHYSICAL_CONDITION", cairn::ftMemo, 0},
                                {"CD4", cairn::ftSmallint, 0},
                                {"VIRAL_LOAD", cairn::ftLargeint, 0},
                                {"VIRAL_LOAD_COMMENT", cairn::ftString, 10},
                                {"LAST_UPDATED", cairn::ftDateTime, 0},
                                {"NUTRITION_DIAGNOSIS_CODE", cairn::ftString, 10},
                                {"PCT_GOAL_BCM", cairn::ftFloat, 0},
                                // Wide enough for any person number and client code.
                                {"PERSON_ID", cairn::ftInteger, 0},
                                {"CLIENT_ID", cairn::ftString, 7},
                            });
}

// A NAPIS question field's type follows the kind code in its name.
TEST_F(SchemaTables, NapisQuestionFieldsTakeTheTypeOfTheirKindCode) {
  cairn::TCairnTable& Napis = OpenTable("NAPIS");
  ExpectFields(Napis, {{"Record_ID", cairn::ftInteger, 0},
                       {"User_ID", cairn::ftString, 12},
                       {"Create_Date", cairn::ftDate, 0},
                       {"Last_Updated", cairn::ftDateTime, 0},
                       {"Person_ID", cairn::ftInteger, 0},
                       {"Case_Manager", cairn::ftString, 50}});
  // Keys are five characters long, with a trailing underscore filling up the shorter codes, so
  // they match the fixed-width slice taken from the name below. A size of 0 means no size check.
  const std::map<std::string, std::pair<TFieldType, int32_t>> Kinds = {
      {"DATE_", {cairn::ftDate, 0}},    {"COMBO", {cairn::ftString, 5}},
      {"CHBOX", {cairn::ftString, 1}},  {"CRNCY", {cairn::ftCurrency, 0}},
      {"STRNG", {cairn::ftString, 100}}, {"MEMO_", {cairn::ftMemo, 0}},
      {"FLOAT", {cairn::ftFloat, 0}}};
  std::map<std::string, int> Sections;
  // The first six positions are taken to be the plain fields checked above, whose names do not
  // follow the question pattern. A new plain field would have to move this start.
  for (int32_t I = 6; I < Napis.Fields().Count(); ++I) {
    const cairn::TField& Field = *Napis.Fields()[I];
    const std::string& Name = Field.FieldName();
    // A question name is a four-character section, an underscore, a five-character kind, another
    // underscore and at least one more character, hence a length of 12 or more.
    // HEAD_COMBO_Assessment_Type splits into HEAD, COMBO and Assessment_Type.
    ASSERT_GT(Name.size(), 11u) << Name;
    ASSERT_EQ(Name[4], '_') << Name;
    ASSERT_EQ(Name[10], '_') << Name;
    ++Sections[Name.substr(0, 4)];
    auto Kind = Kinds.find(Name.substr(5, 5));
    ASSERT_NE(Kind, Kinds.end()) << Name;
    // This one field is a single character wide, where the other COMBO fields have 5.
    const int32_t Size = Name == "HEAD_COMBO_Assessment_Type" ? 1 : Kind->second.second;
    EXPECT_EQ(Field.DataType(), Kind->second.first) << Name;
    if (Size > 0) {
      EXPECT_EQ(Field.Size(), Size) << Name;
    }
  }
  // Comparing whole maps also fails on an unknown or absent section. The counts add up to 134
  // question fields, which with the six plain ones makes 140.
  EXPECT_EQ(Sections, (std::map<std::string, int>{{"HEAD", 4},
                                                  {"DEMO", 11},
                                                  {"NSI_", 20},
                                                  {"ADL_", 14},
                                                  {"HLTH", 14},
                                                  {"IADL", 18},
                                                  {"GENL", 21},
                                                  {"FOOT", 12},
                                                  {"SELF", 20}}));
}

// The fields a row cannot be saved without are refused empty by the engine itself.
TEST_F(SchemaTables, RequiredCodeFieldsRefuseAnEmptyValue) {
  struct TCase {
    const char* Empty;
    const char* Filled;
  };
  // Each pair leaves out one required field and then supplies it. The accepted twin shows that the
  // refusal came from the missing field and not from the table or the rest of the statement.
  for (const TCase& C : {
           TCase{"insert into EventCds (EVENT_ID, EVENT_DESC) values (1, 'no service')",
                 "insert into EventCds (EVENT_ID, SERVICE_ID) values (1, 1)"},
           TCase{"insert into EventCds (SERVICE_ID, EVENT_DESC) values (1, 'no event')",
                 "insert into EventCds (EVENT_ID, SERVICE_ID) values (2, 1)"},
           TCase{"insert into Locations (LOCATION) values ('no id')",
                 "insert into Locations (LOCATION_ID, LOCATION) values (1, 'site')"},
           TCase{"insert into Routes (ROUTE_DESC) values ('no id')",
                 "insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'north')"},
       }) {
    EXPECT_THROW(Run(C.Empty), cairn::Exception) << C.Empty;
    EXPECT_NO_THROW(Run(C.Filled)) << C.Filled;
  }
}

// The rows go in as January, March, February, so neither insertion order nor its reverse would
// give the expected result; the index has to do the sorting.
TEST_F(SchemaTables, EventDateDescendingIndexPutsTheNewestEventFirst) {
  Run("insert into Events (PERSON_ID, EVENT_DATE) values (1, '2024-01-05')");
  Run("insert into Events (PERSON_ID, EVENT_DATE) values (1, '2024-03-01')");
  Run("insert into Events (PERSON_ID, EVENT_DATE) values (1, '2024-02-10')");
  // The table is opened under its file name, yet it must show the rows inserted through the plain
  // name Events.
  cairn::TCairnTable& Events = OpenTable("EVENTS.DAT");
  // OpenTable returns an open table, so it is closed to choose the index and opened again before
  // the walk.
  Events.Close();
  Events.SetIndexName("EVENT_DATE_DESC");
  Events.Open();
  std::vector<std::string> Dates;
  for (Events.First(); !Events.Eof(); Events.Next())
    Dates.push_back(cairn::FormatDateTime("yyyy-mm-dd", Events.FieldByName("EVENT_DATE")->AsDateTime()));
  EXPECT_EQ(Dates, (std::vector<std::string>{"2024-03-01", "2024-02-10", "2024-01-05"}));
}

}  // namespace
}  // namespace bv
