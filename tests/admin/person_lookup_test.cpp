/*
 * Checks the person lookup in two parts: the layout figures for a screen density, and the search
 * of each entry field against a real client table. The search test seeds two clients whose names
 * differ in letter case, so that it shows which entries heed case. Its cases share one open lookup
 * and run in order.
 */
#include "admin/person_lookup.h"

#include <gtest/gtest.h>

#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

TEST(IndividualLookupLayout, RescalesAt144DotsPerInchOnly) {
  // At 96 dots per inch there is nothing to rescale and the result is empty.
  EXPECT_FALSE(IndividualLookupLayout(96, 64, 17));
  const std::optional<TIndividualLookupLayout> Layout = IndividualLookupLayout(144, 64, 20);
  ASSERT_TRUE(Layout);
  EXPECT_EQ(Layout->Columns, (std::array<int, 7>{150, 150, 300, 150, 113, 120, 64}));
  // The seven widths, one per column, 3 and 16 scaled.
  EXPECT_EQ(Layout->ClientWidth, 150 + 150 + 300 + 150 + 113 + 120 + 64 + 7 + 3 + 24);
  EXPECT_EQ(Layout->GridHeight, 213);
  EXPECT_EQ(Layout->Entries, (std::array<int, 4>{100, 100, 200, 80}));
  EXPECT_EQ(Layout->SidePanel, 176);
}

class PersonLookup : public testing::TClientRulesTest {};

TEST_F(PersonLookup, EachEntrySearchesItsOwnIndexWithItsLetterCase) {
  SignIn("A");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, ZIP) values "
      "(7, '12.0', 'jo', 'smith', '1 Elm St', '10001')");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, ZIP) values "
      "(8, '13.0', 'Joe', 'Smith', '9 Oak Rd', '10002')");
  TPersonLookup Lookup(Module(), ClientLookupKind());
  Lookup.Open();
  struct TCase {
    size_t Entry;
    const char* Text;
    bool Found;
    int32_t Person;
    const char* Index;
  } Cases[] = {
      {0, "Sm", true, 8, "LAST_FIRST"},  {0, "sm", true, 7, "LAST_FIRST"},
      {0, "SM", false, 7, "LAST_FIRST"}, {1, "JOE", true, 8, "FIRST_LAST"},
      {2, "12", true, 7, "CLIENT_ID"},   {3, "9 O", true, 8, "ADDRESS"},
      {3, "9 o", false, 8, "ADDRESS"},   {4, "10001", true, 7, "ZIP"},
  };
  // Order matters: a failed search expects the person of the case before it, as "SM" expects 7
  // after "sm" found 7.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(Lookup.Search(C.Entry, C.Text), C.Found);
    EXPECT_EQ(Lookup.CurrentID(), C.Person);
    EXPECT_EQ(Lookup.Table().IndexName(), C.Index);
  }
  EXPECT_TRUE(Lookup.Table().ReadOnly());
}

}  // namespace
}  // namespace bv
