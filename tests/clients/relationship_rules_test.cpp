#include "clients/relationship_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

// Several refusal cases break more than one rule at once, so the expected text also fixes which
// rule answers first.
TEST(RelationshipTables, KindsCaptionAndRefusalsInOrder) {
  // The stored list is split at its line breaks. The trailing break adds no empty kind, and
  // "Bill-To" is appended after the stored kinds.
  EXPECT_EQ(RelationshipKinds("Doctor\r\nNeighbour\r\n"),
            (std::vector<std::string>{"Doctor", "Neighbour", "Bill-To"}));
  EXPECT_EQ(RelationshipKinds(""), std::vector<std::string>{"Bill-To"});
  EXPECT_EQ(AwareCaption(""), DefaultAwareLabel);
  EXPECT_EQ(AwareCaption("Knows"), "Knows");
  struct TCase {
    const char* Kind;
    int32_t Indiv;
    // Counts Bill-To rows with the row being saved included: 1 is accepted for "Bill-To" and 2 is
    // refused.
    int Count;
    // Three outcomes share this type: no value accepts the row, a text refuses it with that
    // warning, and an empty text refuses it with no prompt.
    std::optional<std::string> Refusal;
  } Cases[] = {
      {" ", 0, 2, std::string(RelationshipBlankText)},  // blank first
      {"Doctor", 0, 0, std::string(NoIndividualText)},
      {"Bill-To", 0, 2, std::string(NoIndividualText)},
      {"Bill-To", 3, 2, std::string(SecondBillToText)},
      {"Doctor", 3, 2, std::string()},  // refused without a word
      {"Bill-To", 3, 1, std::nullopt},
      {"Doctor", 3, 0, std::nullopt},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(RelationshipRefusal(C.Kind, C.Indiv, C.Count), C.Refusal) << C.Kind << C.Count;
}

TEST(RelationshipTables, SortSearchPhoneAndNames) {
  struct TSort {
    const char* Column;
    // No value means that the column has no index to sort by, which SortIndividuals turns into a
    // warning.
    std::optional<std::string> Index;
  } Sorts[] = {{"LAST_NAME", "LAST_FIRST"}, {"FIRST_NAME", "FIRST_LAST"},
               {"INDIV_ID", "INDIV_ID"},    {"ORGANIZATION", "ORGANIZATION"},
               {"PHONE1", "PHONE"},         {"CITY", std::nullopt}};
  for (const TSort& S : Sorts) EXPECT_EQ(IndividualSortIndex(S.Column), S.Index) << S.Column;
  // Goes the other way, from the index in use to the field to search. An unknown index gives an
  // empty string here, not a missing value.
  EXPECT_EQ(IndividualSearchField("FIRST_LAST"), "First_Name");
  EXPECT_EQ(IndividualSearchField("PHONE"), "Phone1");
  EXPECT_EQ(IndividualSearchField("Other"), "");
  // Each letter pairs with the entry at the same position in Kinds, so both lists must change
  // together. The letters can mislead: 'S' at position 6 is "Sister", while "Son" is 'N' at
  // position 9.
  const std::string Codes = "PHWCMFSBDNGROX";
  const char* Kinds[] = {"Primary",      "Home",   "Work",    "Cell/Mobile", "Mother",
                         "Father",       "Sister", "Brother", "Daughter",    "Son",
                         "Grandparents", "Friend", "Other",   "No Phone"};
  for (size_t I = 0; I < Codes.size(); ++I)
    EXPECT_EQ(IndividualPhoneDesc(std::string(1, Codes[I])), std::optional<std::string>(Kinds[I]));
  // An empty or unknown code has no description at all, which keeps it distinct from the real code
  // 'X', "No Phone".
  EXPECT_EQ(IndividualPhoneDesc(""), std::nullopt);
  EXPECT_EQ(IndividualPhoneDesc("Q"), std::nullopt);
  // Each part is trimmed before joining. The organization is added only when the last argument is
  // true, and its comma appears only when a name stands before it.
  EXPECT_EQ(IndividualDisplayName(" Ann", "Lee ", " Clinic ", true), "Ann Lee, Clinic");
  EXPECT_EQ(IndividualDisplayName("Ann", "Lee", "Clinic", false), "Ann Lee");
  EXPECT_EQ(IndividualDisplayName("", "", " Clinic ", true), "Clinic");
  EXPECT_EQ(IndividualDisplayName("Ann", "", "", true), "Ann");
}

TEST(RelationshipTables, TheRelatedClientsReport) {
  // Title, caption and tabbed headings come first, then one line per client. The leading 7 is not
  // printed, and "12.0" moves from second place in the record to third column in the line.
  EXPECT_EQ(
      RelatedClientsReportLines("Clients related to Bo Dr", {{7, "12.0", "Ann", "Lee", "Doctor"}}),
      (std::vector<std::string>{"Related Clients Report", "Clients related to Bo Dr",
                                "First Name\tLast Name\tClient ID\tRelationship with the Client",
                                "Ann\tLee\t12.0\tDoctor"}));
}

// An empty mask is a valid setting of a country: "UK" has a phone mask but no postal mask. Only
// Known tells that a country code was not found, as with "FR".
TEST(RelationshipTables, PostalFormats) {
  EXPECT_TRUE(PostalFormatFor("USA").ZipLookup);
  EXPECT_EQ(PostalFormatFor("CAN").CityLabel, "City / Prov / Postal:");
  EXPECT_EQ(PostalFormatFor("CAN").RelationshipPostalMask, "&#& #&#");
  EXPECT_EQ(PostalFormatFor("UK").RelationshipPhoneMask, "###[#][#] ###[#] ###[#][x#][#][#][#][#]");
  EXPECT_EQ(PostalFormatFor("UK").RelationshipPostalMask, "");
  EXPECT_EQ(PostalFormatFor("OTH").IndividualPhoneMask, "");
  EXPECT_FALSE(PostalFormatFor("FR").Known);
}

// Person 7 ("12.0", Ann Lee) as the current client; individuals 1 (Dr Bo) and 2 (Clinic).
class Relationships : public testing::TClientRulesTest {
 protected:
  // The Individuals inserts name no INDIV_ID, so the tests rely on 1 and 2 being given in insert
  // order. Client 7 is located last because the rules work for the client that is current in
  // TableClients.
  void SetUp() override {
    SignIn("A");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, STATE, "
        "ZIP, PHONE, PHONE_DESC, ODESC, OPHONE, EMAIL, STATUS) values (7, '12.0', 'Ann', 'Lee', "
        "'4 Elm', 'Town', 'NY', '10001', '555-1', 'N', 'Work', '555-2', 'a@b.c', 'A')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME) values (8, '13.0', "
        "'Bob', 'Ash')");
    Run("insert into Individuals (FIRST_NAME, LAST_NAME) values ('Bo', 'Dr')");
    Run("insert into Individuals (ORGANIZATION) values ('Clinic')");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  // Writes past the rules by plain SQL, so a test can also set up states the rules refuse to
  // create, such as two Bill-To rows for one client.
  void Relation(int Record, int Person, int Indiv, const char* Kind) {
    Run("insert into Relationships (Record_ID, PERSON_ID, INDIV_ID, RELATIONSHIP) values (" +
        std::to_string(Record) + ", " + std::to_string(Person) + ", " + std::to_string(Indiv) +
        ", '" + Kind + "')");
  }
  // Joins the columns with bars, as in "1|7|1|Bill-To". Sorting by Record_ID keeps the comparison
  // independent of the order in which rows are stored.
  std::vector<std::string> Stored() {
    return Column(
        "select Record_ID, PERSON_ID, INDIV_ID, RELATIONSHIP from Relationships order "
        "by Record_ID");
  }
  // A dialog that fills the row and presses OK until it closes, then Cancel.
  TRelationshipRules::TDialog Dialog(TRelationshipRules& Rules,
                                     std::vector<std::pair<const char*, int>> Tries) {
    // Tries is captured by value because the parameter is gone by the time the rules call the
    // dialog. Rules is captured by reference and must outlive the returned function.
    return [&Rules, this, Tries] {
      cairn::TCairnQuery& Row = Module().Query("QueryEditRelationship");
      for (const auto& [Kind, Indiv] : Tries) {
        // Both fields are set on every try, so nothing from a refused try carries over into the
        // next.
        Row.FieldByName("Relationship")->SetAsString(Kind);
        Row.FieldByName("Indiv_ID")->SetAsInteger(Indiv);
        // False means that the row was refused and the dialog stays open, so the loop goes on to
        // the next pair.
        if (Rules.CloseWithOK()) return true;
      }
      // Reached when every try was refused, or at once when Tries is empty.
      Rules.CancelDialog();
      return false;
    };
  }
};

// The three tries meet the three refusals in the order in which the warnings are queued: blank
// kind, no individual, second Bill-To.
TEST_F(Relationships, ARefusedOrCancelledDialogStoresNothing) {
  Relation(1, 7, 1, "Bill-To");
  TRelationshipRules Rules(Module());
  Prompt.Expect(pkWarning, RelationshipBlankText);
  Prompt.Expect(pkWarning, NoIndividualText);
  Prompt.Expect(pkWarning, SecondBillToText);
  EXPECT_FALSE(Rules.AddRelationship(Dialog(Rules, {{"", 2}, {"Doctor", 0}, {"Bill-To", 2}})));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(Stored(), std::vector<std::string>{"1|7|1|Bill-To"});

  // Corrected after a refusal, it is stored once with the defaults.
  Prompt.Expect(pkWarning, SecondBillToText);
  // The refused try and the corrected one happen inside one dialog. The new row gets Record_ID 2,
  // directly after the stored 1, although an earlier dialog was cancelled.
  EXPECT_TRUE(Rules.AddRelationship(Dialog(Rules, {{"Bill-To", 2}, {"Doctor", 2}})));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"1|7|1|Bill-To", "2|7|2|Doctor"}));
  // The dialog sets neither column: the rules fill in the signed-in user's full name and a false
  // REFERRER.
  EXPECT_EQ(Column("select User, REFERRER from Relationships where Record_ID = 2"),
            std::vector<std::string>{"Ada Admin|False"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// Saving row 1 as Bill-To counts only itself, 1, and passes. Turning row 2 into a Bill-To counts
// row 1 and itself, 2, and is refused. Row 3 belongs to client 8 and does not count for client 7.
TEST_F(Relationships, EditingCountsTheRowItselfOnce) {
  Relation(1, 7, 1, "Bill-To");
  Relation(2, 7, 2, "Doctor");
  Relation(3, 8, 2, "Bill-To");  // another client's
  TRelationshipRules Rules(Module());
  // The Bill-To row edited stays the only one.
  EXPECT_TRUE(Rules.EditRelationship(1, Dialog(Rules, {{"Bill-To", 2}})));
  Prompt.Expect(pkWarning, SecondBillToText);
  EXPECT_FALSE(Rules.EditRelationship(2, Dialog(Rules, {{"Bill-To", 2}})));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"1|7|2|Bill-To", "2|7|2|Doctor", "3|8|2|Bill-To"}));
  Prompt.Expect(pkError, RelationshipNotFoundText);
  // No row 99 exists, so an error prompt is expected, and the empty list of tries gives the dialog
  // nothing to store.
  EXPECT_FALSE(Rules.EditRelationship(99, Dialog(Rules, {})));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// Changing "Doctor" to "Nurse" adds no Bill-To, yet the client already has two, so the save is
// refused with the empty text. No prompt is queued here, and the list of failures must still be
// empty.
TEST_F(Relationships, TwoStoredBillTosRefuseOtherKindsSilently) {
  Relation(1, 7, 1, "Bill-To");
  Relation(2, 7, 2, "Bill-To");
  Relation(3, 7, 2, "Doctor");
  TRelationshipRules Rules(Module());
  EXPECT_FALSE(Rules.EditRelationship(3, Dialog(Rules, {{"Nurse", 2}})));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(Stored().back(), "3|7|2|Doctor");
}

// The confirmation comes first and the search for related clients after it: even after OK, an
// individual with relationships stays, and the clients are handed to Show instead.
TEST_F(Relationships, AnIndividualWithRelationshipsIsNeverDeleted) {
  Relation(1, 7, 1, "Doctor");
  Relation(2, 8, 1, "Bill-To");
  cairn::TCairnTable& Individuals = Module().Table("TableIndividuals");
  Module().OpenTable(Individuals, false);
  TRelationshipRules Rules(Module());
  std::vector<std::string> Shown;
  // Stands in for the window that lists the clients and flattens each call into the caption
  // followed by "last name/relationship" entries.
  auto Show = [&](const std::string& Caption, const std::vector<TRelatedClient>& Clients) {
    Shown.push_back(Caption);
    for (const TRelatedClient& C : Clients) Shown.push_back(C.LastName + "/" + C.Relationship);
  };
  ASSERT_TRUE(Individuals.Locate("LAST_NAME", cairn::Variant("Dr"), {}));
  Prompt.Expect(pkConfirmation, DeleteIndividualText, paOK);
  EXPECT_FALSE(Rules.DeleteIndividual(Show));
  // Ash is listed before Lee although Lee's relationship was stored first, so the list does not
  // follow Record_ID.
  EXPECT_EQ(Shown,
            (std::vector<std::string>{"Clients related to Bo Dr", "Ash/Bill-To", "Lee/Doctor"}));
  EXPECT_EQ(Column("select count(*) from Individuals"), std::vector<std::string>{"2"});

  ASSERT_TRUE(Individuals.Locate("ORGANIZATION", cairn::Variant("Clinic"), {}));
  // Emptied here so that the later check for an empty list covers both calls made for the clinic,
  // neither of which may reach Show.
  Shown.clear();
  Prompt.Expect(pkInformation, NoRelatedClientsText);
  Rules.ShowRelatedClients(Show);
  Prompt.Expect(pkConfirmation, DeleteIndividualText, paOK);
  EXPECT_TRUE(Rules.DeleteIndividual(Show));
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(Column("select LAST_NAME from Individuals"), std::vector<std::string>{"Dr"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// This question is answered with Yes or No, unlike the OK that deletes an individual. After No the
// row must survive for the second call to delete it.
TEST_F(Relationships, DeletingARelationshipKeepsTheIndividual) {
  Relation(1, 7, 1, "Doctor");
  TRelationshipRules Rules(Module());
  Prompt.Expect(pkConfirmation, DeleteRelationshipText, paNo);
  EXPECT_FALSE(Rules.DeleteRelationship(1));
  Prompt.Expect(pkConfirmation, DeleteRelationshipText, paYes);
  EXPECT_TRUE(Rules.DeleteRelationship(1));
  EXPECT_TRUE(Stored().empty());
  EXPECT_EQ(Column("select count(*) from Individuals"), std::vector<std::string>{"2"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Relationships, SortingByAColumnTitle) {
  cairn::TCairnTable& Individuals = Module().Table("TableIndividuals");
  Module().OpenTable(Individuals, false);
  TRelationshipRules Rules(Module());
  Rules.SortIndividuals("PHONE1");
  EXPECT_EQ(Individuals.IndexName(), "PHONE");
  Prompt.Expect(pkWarning, NotSortableText);
  // CITY has no index, so the user is warned and the table keeps the PHONE order chosen before.
  Rules.SortIndividuals("CITY");
  EXPECT_EQ(Individuals.IndexName(), "PHONE");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// The imports copy from the current client into the current individual and ask only when the
// target fields already hold something. The clinic has neither names nor phones, so its two
// imports run without a prompt.
TEST_F(Relationships, ImportsAskOnlyBeforeReplacing) {
  cairn::TCairnTable& Individuals = Module().Table("TableIndividuals");
  Module().OpenTable(Individuals, false);
  ASSERT_TRUE(Individuals.Locate("ORGANIZATION", cairn::Variant("Clinic"), {}));
  TRelationshipRules Rules(Module());
  Rules.ImportClientName();  // both names empty: no question
  Rules.ImportClientPhones();
  EXPECT_EQ(Individuals.FieldByName("FIRST_NAME")->AsString(), "Ann");
  // The client's PHONE_DESC 'N' is translated to "Son", while ODESC already holds the word "Work"
  // and arrives as it is.
  EXPECT_EQ(Individuals.FieldByName("PHONE1_DESC")->AsString(), "Son");
  EXPECT_EQ(Individuals.FieldByName("PHONE2_DESC")->AsString(), "Work");
  EXPECT_EQ(Individuals.FieldByName("EMAIL")->AsString(), "a@b.c");
  // The imports leave the row in edit state, so it is posted before Locate moves to another
  // individual.
  Individuals.Post();

  ASSERT_TRUE(Individuals.Locate("LAST_NAME", cairn::Variant("Dr"), {}));
  Individuals.Edit();
  // Gives the address something to lose. Dr has no stored address, so without this the import
  // would have nothing to ask about.
  Individuals.FieldByName("CITY")->SetAsString("Old");
  Prompt.Expect(pkConfirmation,
                "You are about to replace the current Individual's name (Bo Dr)\r\nwith Ann "
                "Lee!\r\nIs that what you want to do?",
                paNo);
  // Answered with No, so the last name must still be "Dr" when it is checked after the address
  // import.
  Rules.ImportClientName();
  Prompt.Expect(pkConfirmation,
                "You are about to replace the current Individual's address with \r\n4 "
                "Elm\r\nTown NY 10001\r\nIs that what you want to do?",
                paYes);
  Rules.ImportClientAddress();
  EXPECT_EQ(Individuals.FieldByName("LAST_NAME")->AsString(), "Dr");
  EXPECT_EQ(Individuals.FieldByName("CITY")->AsString(), "Town");
  EXPECT_EQ(Individuals.FieldByName("ZIP")->AsString(), "10001");
  // Drops the unsaved edits, so the table is not left in edit state when the test ends.
  Individuals.Cancel();
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
