/*
 * Merges a duplicate client or individual into the one that is kept, on a real test database. A
 * rules object reads two entries into a comparison, with the retained row in one column and the
 * duplicate in the other; moves, edits and ticks change the retained column in memory only.
 * Consolidate asks for confirmation, then writes that column, repoints dependent rows, deletes the
 * duplicate and records history in one transaction. A Retrieve has to come first, and each
 * expected prompt is queued before the call that raises it. The tests check the tables afterwards,
 * and the transaction indicator shows whether a transaction was opened and ended.
 */
#include "admin/dupe_consolidation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/scramble.h"
#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

class DupeConsolidation : public testing::TClientRulesTest {
 protected:
  // The hook is handed over as the data module opens, so this comes before the sign-in. From then
  // on each change of the transaction status is recorded.
  void SetUp() override {
    TDataModuleHooks Hooks;
    Hooks.ShowTransactionStatus = [this](bool Open) { Indicator.push_back(Open); };
    OpenDataModule(Hooks);
    SignIn("A");
  }
  // Where starts with the table name and may go on with a condition, as in "Notes where Person_ID
  // = 7".
  int Count(const std::string& Where) {
    return std::stoi(Column("select count(*) from " + Where).at(0));
  }
  std::string One(const std::string& SQL) {
    const std::vector<std::string> Rows = Column(SQL);
    return Rows.empty() ? "<none>" : Rows.front();
  }
  // The two clients differ on purpose: 7 has no phone or intake date, 8 has an empty city and no
  // income or stop. Moves can thus be seen to fill a gap, to replace a value or to carry an empty
  // one.
  void SeedPair() {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, "
        "STATUS, SVCS_USED, DEF_STOP, INCOME_MONTH, DOB, MONDAY) values (7, '12.0', 'Jo', "
        "'Smith', '1 Elm St', 'Avon', 'A', 3, 2.5, 412.5, cast('1940-05-06' as date), true)");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, "
        "PHONE, STATUS, DOB, INTAKE_DTE, USER_DEF3) values (8, '13.0', 'Joe', 'Smith', "
        "'9 Oak Rd', '', '555-0101', 'S', cast('1941-05-06' as date), cast('2024-02-03' as "
        "date), 4)");
  }
  std::optional<size_t> Line(TDupeConsolidationRules& Rules, const char* Field) {
    return Rules.Comparison().LineOf(Field);
  }
  // One complete transaction, committed or rolled back, leaves {true, false}; an empty list means
  // none was opened.
  std::vector<bool> Indicator;
};

TEST_F(DupeConsolidation, EntriesWarnAndEnableRetrieveByTheirNumbers) {
  TConsolidateClientsRules Rules(Module());
  struct TCase {
    const char* Retained;
    const char* Duplicate;
    std::string_view Warning;
    // The entry to return to: 1 for the retained number, 2 for the duplicate, 0 for neither.
    int Focus;
    bool Retrieve;
  } Cases[] = {
      {"12a", "3", RetainedNotIntegerText, 1, false},
      {"3", "-x", DuplicateNotIntegerText, 2, false},
      {"5", " 5 ", SameNumbersText, 0, false},
      {"", "", SameNumbersText, 0, false},
      {"-3", "4", "", 0, false},
      {"0", "4", "", 0, false},
      {" 3", "4 ", "", 0, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Retained) + "/" + C.Duplicate);
    // A prompt is queued only where a warning is due. The entries -3 and 0 are whole numbers, so
    // they raise none, yet CanRetrieve still turns them down because they are not positive.
    if (!C.Warning.empty()) Prompt.Expect(pkWarning, C.Warning);
    // Entries are compared as numbers with spaces ignored, so "5" and " 5 " are the same. Two
    // empty entries also count as the same.
    EXPECT_EQ(Rules.CheckEntries(C.Retained, C.Duplicate), C.Focus);
    EXPECT_EQ(TDupeConsolidationRules::CanRetrieve(C.Retained, C.Duplicate), C.Retrieve);
    EXPECT_TRUE(Prompt.Failures().empty());
  }
}

TEST_F(DupeConsolidation, RetrieveShowsTheRetainedRowFirstAndSettlesThePendingEdit) {
  SeedPair();
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  Module().OpenTable(Clients, false);
  // Client 7 is left in edit mode with an unsaved city, so Retrieve has to settle that edit before
  // it reads the rows.
  ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  Clients.Edit();
  Clients.FieldByName("CITY")->SetAsString("Bath");
  Prompt.Expect(pkConfirmation, SaveCurrentClientText, paYes);

  TConsolidateClientsRules Rules(Module());
  // The higher number is retained here, which shows that the columns follow the role and not the
  // order of PERSON_ID.
  Rules.Retrieve("8", "7");
  EXPECT_EQ(Clients.State(), cairn::dsBrowse);
  const TDupeComparison& C = Rules.Comparison();
  ASSERT_EQ(C.RowCount(), 2u);
  const size_t Person = *C.LineOf("PERSON_ID");
  EXPECT_EQ(C.Value(TDupeComparison::Retained, Person).AsInteger(), 8);
  EXPECT_EQ(C.Value(TDupeComparison::Duplicate, Person).AsInteger(), 7);
  // The saved edit is what the comparison reads; coded fields show their descriptions.
  EXPECT_EQ(C.Text(TDupeComparison::Duplicate, *C.LineOf("CITY")), "Bath");
  EXPECT_EQ(C.Text(TDupeComparison::Retained, *C.LineOf("STATUS")), "Stopped");
  EXPECT_TRUE(C.Line(*C.LineOf("STATUS")).ReadOnly);
  EXPECT_TRUE(Rules.CanConsolidate("8", "7"));

  // A number with no client leaves one row: nothing to consolidate.
  Rules.Retrieve("99", "7");
  EXPECT_EQ(Rules.Comparison().RowCount(), 1u);
  EXPECT_FALSE(Rules.Comparison().HasRow(TDupeComparison::Retained));
  EXPECT_FALSE(Rules.CanConsolidate("99", "7"));
  // Consolidate refuses by itself when a row is lacking; it does not depend on the caller having
  // asked CanConsolidate.
  EXPECT_FALSE(Rules.Consolidate());
}

TEST_F(DupeConsolidation, ConsolidateTakesOnlyThePairShown) {
  SeedPair();
  // A third client that really exists, so the refusals below come from the pair not being the one
  // shown and not from a missing person.
  Run("insert into Clients (PERSON_ID, CLIENT_ID) values (9, '14.0')");
  TConsolidateClientsRules Rules(Module());
  Rules.Retrieve("7", "8");
  EXPECT_TRUE(Rules.CanConsolidate("7", "8"));
  // Once an entry names another person, the pair shown is no longer the pair named.
  EXPECT_FALSE(Rules.CanConsolidate("7", "9"));
  EXPECT_FALSE(Rules.CanConsolidate("9", "8"));
  // An answer of No leaves all three clients in place. The pair stays loaded, so the same object
  // can be asked again.
  Prompt.Expect(pkConfirmation, ConsolidateQuestionText, paNo);
  EXPECT_FALSE(Rules.Consolidate());
  EXPECT_EQ(Count("Clients"), 3);
  Prompt.Expect(pkConfirmation, ConsolidateQuestionText, paYes);
  EXPECT_TRUE(Rules.Consolidate());
  EXPECT_EQ(Column("select PERSON_ID from Clients order by PERSON_ID"),
            (std::vector<std::string>{"7", "9"}));
  // Only one open and close is recorded for the two calls: the declined one never started a
  // transaction.
  EXPECT_EQ(Indicator, (std::vector<bool>{true, false}));
  // The comparison now holds the retained client alone, so the same merge cannot be run a second
  // time.
  EXPECT_EQ(Rules.Comparison().RowCount(), 1u);
  EXPECT_FALSE(Rules.CanConsolidate("7", "8"));
}

TEST_F(DupeConsolidation, MovesAndUndoChangeOnlyTheRetainedColumn) {
  SeedPair();
  TConsolidateClientsRules Rules(Module());
  Rules.Retrieve("7", "8");
  TDupeComparison& C = Rules.Comparison();
  const size_t Address = *C.LineOf("ADDRESS1");
  // First of two changes that succeed. The refused calls below leave nothing to undo, which is why
  // two Undo calls bring everything back and a third returns false.
  ASSERT_TRUE(C.Move(Address));
  EXPECT_EQ(C.Text(TDupeComparison::Retained, Address), "9 Oak Rd");
  ASSERT_TRUE(C.Edit(*C.LineOf("FIRST_NAME"), "Joseph"));
  EXPECT_FALSE(C.Edit(*C.LineOf("STATUS"), "W"));  // shown read-only
  EXPECT_FALSE(C.Tick(*C.LineOf("FIRST_NAME"), true)) << "only yes/no lines are ticked";
  // The card security code cannot be taken over from the duplicate at all.
  EXPECT_FALSE(C.Move(*C.LineOf("CC_SECURITY")));
  ASSERT_TRUE(C.Undo());
  // Undo goes backwards: the first name typed last returns to Jo first, and only the next call
  // restores the address.
  EXPECT_EQ(C.Text(TDupeComparison::Retained, *C.LineOf("FIRST_NAME")), "Jo");
  ASSERT_TRUE(C.Undo());
  EXPECT_EQ(C.Text(TDupeComparison::Retained, Address), "1 Elm St");
  // A line that is back at its stored value counts as unchanged, not as changed twice.
  EXPECT_FALSE(C.Changed(Address));
  EXPECT_FALSE(C.Undo());
}

TEST_F(DupeConsolidation, TypedValuesAreReadByTheirFieldsAndWrittenTyped) {
  SeedPair();
  TConsolidateClientsRules Rules(Module());
  Rules.Retrieve("7", "8");
  TDupeComparison& C = Rules.Comparison();
  // The field's type decides what is accepted. IDEAL_WEIGHT is a 16-bit whole number, so -40000 is
  // refused for its range and 12a for its form, while CHILD_NBR has the 32-bit range.
  struct TCase {
    const char* Field;
    const char* Typed;
    const char* Refusal;  // "" when taken
    const char* Shown;    // the text shown once taken
  } Cases[] = {
      {"DOB", "3/14/1950", "", "3/14/1950"},
      {"START_DTE", "2/30/2024", "'2/30/2024' is not a valid date", ""},
      {"USUAL_WEIGHT", "150", "", "150"},
      {"IDEAL_WEIGHT", "12a",
       "'12a' is not a valid value here. A whole number from -32768 to 32767.", ""},
      {"IDEAL_WEIGHT", "-40000",
       "'-40000' is not a valid value here. A whole number from -32768 to 32767.", ""},
      {"CHILD_NBR", "2.5",
       "'2.5' is not a valid value here. A whole number from -2147483648 to 2147483647.", ""},
      {"MON_STOP", "3.25", "", "3.25"},
      {"INCOME_MONTH", "1250.5", "", "$1,250.50"},
      {"PLEDGE_AMOUNT", "ten",
       "'ten' is not a valid value here. A number from -922337203685477 "
       "to 922337203685477.",
       ""},
      {"TUESDAY", "Yes", "", "True"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Field) + " " + Case.Typed);
    const size_t L = *C.LineOf(Case.Field);
    // Kept so that a refused entry can be shown to leave the earlier text in place.
    const std::string Before = C.Text(TDupeComparison::Retained, L);
    EXPECT_EQ(C.Refusal(L, Case.Typed), Case.Refusal);
    // *Case.Refusal is the first character of the text, which is zero when the text is empty. Edit
    // must therefore succeed exactly where Refusal has nothing to say.
    EXPECT_EQ(C.Edit(L, Case.Typed), !*Case.Refusal);
    EXPECT_EQ(C.Text(TDupeComparison::Retained, L), *Case.Refusal ? Before : Case.Shown);
  }
  // A date is edited as the short date; an amount without its symbol.
  EXPECT_EQ(C.EditText(TDupeComparison::Retained, *C.LineOf("INCOME_MONTH")), "1250.50");
  ASSERT_TRUE(C.Tick(*C.LineOf("MONDAY"), false));
  Prompt.Expect(pkConfirmation, ConsolidateQuestionText, paYes);
  ASSERT_TRUE(Rules.Consolidate());
  // The refused fields, IDEAL_WEIGHT, CHILD_NBR and START_DTE, were never set and read as empty.
  // The income typed as 1250.5 is stored as that number, without the dollar sign and comma it is
  // shown with.
  EXPECT_EQ(One("select DOB, USUAL_WEIGHT, IDEAL_WEIGHT, CHILD_NBR, MON_STOP, INCOME_MONTH, "
                "MONDAY, TUESDAY, START_DTE from Clients where PERSON_ID = 7"),
            "3/14/1950|150|||3.25|1250.5|False|True|");
  // extract works on dates only, so it shows that the typed text was converted before it was
  // written.
  EXPECT_EQ(One("select extract(year from DOB) from Clients where PERSON_ID = 7"), "1950")
      << "written as a date";
}

TEST_F(DupeConsolidation, WriteBackTakesTheEditedValueElseTheStoredOneTypedByField) {
  SeedPair();
  TConsolidateClientsRules Rules(Module());
  Rules.Retrieve("7", "8");
  TDupeComparison& C = Rules.Comparison();
  // STATUS refuses typing but can be moved: read-only lines take the duplicate's stored value and
  // no other.
  for (const char* Field : {"PHONE", "INTAKE_DTE", "USER_DEF3", "CITY", "STATUS", "DOB"})
    ASSERT_TRUE(C.Move(*C.LineOf(Field))) << Field;
  // The duplicate's column is never written.
  ASSERT_TRUE(C.Edit(*C.LineOf("LAST_NAME"), "Smyth"));
  Prompt.Expect(pkConfirmation, ConsolidateQuestionText, paYes);
  ASSERT_TRUE(Rules.Consolidate());
  // Moved values are written; the empty city moved over keeps the stored one; untouched fields
  // keep theirs.
  EXPECT_EQ(One("select CLIENT_ID, LAST_NAME, ADDRESS1, CITY, PHONE, STATUS, USER_DEF3, "
                "SVCS_USED, DEF_STOP, INCOME_MONTH, MONDAY, TUESDAY from Clients where "
                "PERSON_ID = 7"),
            "12.0|Smyth|1 Elm St|Avon|555-0101|S|4|3|2.5|412.5|True|");
  EXPECT_EQ(One("select extract(year from DOB), extract(year from INTAKE_DTE), MID_NAME from "
                "Clients where PERSON_ID = 7"),
            "1941|2024|");
  // Two rows are written: one on the retained client, with its number and code, and one with
  // neither, which names both numbers in its text. In descending order "with" comes before "into".
  EXPECT_EQ(Column("select PERSON_ID, CLIENT_ID, EVENT, EVENT_DATE, USER from History order by "
                   "EVENT desc"),
            (std::vector<std::string>{"7|12.0|PersonID 8 consolidated with this record.||Ada Admin",
                                      "||PersonID 8 consolidated into PersonID 7||Ada Admin"}));
}

TEST_F(DupeConsolidation, DependentRowsFollowTheRetainedClient) {
  SeedPair();
  // Gives the duplicate one row in each dependent table. Household_Members has rules of its own
  // and is tested separately; History gets a fuller row below.
  for (const char* Table : TConsolidateClientsRules::ChildTables()) {
    const std::string T(Table);
    if (T == "Household_Members" || T == "History") continue;
    Run("insert into " + T + " (Person_ID) values (8)");
  }
  Run("insert into Default_Items (Person_ID, Item_ID) values (8, 2)");
  Run("insert into Default_Items (Person_ID, Item_ID) values (8, 3)");
  // Default items are not merged: the retained client's item 1 stays, and the duplicate's items 2
  // and 3 are deleted instead of being moved.
  Run("insert into Default_Items (Person_ID, Item_ID) values (7, 1)");
  Run("insert into Deliveries (Deliv_ID, Person_ID, Client_ID) values (50, 8, '13.0')");
  Run("insert into History (Person_ID, Client_ID, Event) values (8, '13.0', 'Started')");
  // Tables an installation may lack are skipped.
  Run("DROP TABLE Special_Diets");
  Run("DROP TABLE List_Members");
  TConsolidateClientsRules Rules(Module());
  Rules.Retrieve("7", "8");
  Prompt.Expect(pkConfirmation, ConsolidateQuestionText, paYes);
  ASSERT_TRUE(Rules.Consolidate());
  for (const char* Table : TConsolidateClientsRules::ChildTables()) {
    const std::string T(Table);
    // The dropped tables cannot be queried. That Consolidate returned true is the proof that their
    // absence does no harm.
    if (T == "Special_Diets" || T == "List_Members") continue;
    SCOPED_TRACE(T);
    EXPECT_EQ(Count(T + " where Person_ID = 8"), 0);
  }
  EXPECT_EQ(Column("select Item_ID from Default_Items"), (std::vector<std::string>{"1"}));
  // Other columns, such as the copied client code, stay as they were.
  EXPECT_EQ(One("select Person_ID, Client_ID from Deliveries where Deliv_ID = 50"), "7|13.0");
  EXPECT_EQ(One("select Person_ID, Client_ID from History where Event = 'Started'"), "7|13.0");
  // Exactly one note: the duplicate's row was moved, not copied.
  EXPECT_EQ(Count("Notes where Person_ID = 7"), 1);
  EXPECT_EQ(Count("Clients where Person_ID = 8"), 0);
}

TEST_F(DupeConsolidation, HouseholdMembershipFollowsTheThreeCases) {
  // Only the retained client's Household_ID is seeded in Clients. The duplicate's household is
  // known from Household_Members alone, so the rules must look there.
  struct TCase {
    const char* Name;
    std::vector<std::string> Seed;
    std::string Members;     // Household_ID|Person_ID, by Household then Person
    std::string Households;  // Household_IDs left
    // Household_ID on the retained client's own row afterwards. It has to agree with the
    // membership: 40 is taken over in the first case, and 41 is cleared when that household goes.
    std::string RetainedHousehold;
  } Cases[] = {
      {"retained in none: takes the duplicate's",
       {"insert into Households (Household_ID) values (40)",
        "insert into Household_Members (Record_ID, Household_ID, Person_ID) values (1, 40, 8)",
        "insert into Household_Members (Record_ID, Household_ID, Person_ID) values (2, 40, 5)"},
       "40|5,40|7",
       "40",
       "40"},
      {"one two-person household: gone",
       {"insert into Households (Household_ID) values (41)",
        "update Clients set Household_ID = 41 where Person_ID = 7",
        "insert into Household_Members (Record_ID, Household_ID, Person_ID) values (1, 41, 7)",
        "insert into Household_Members (Record_ID, Household_ID, Person_ID) values (2, 41, 8)"},
       "",
       "",
       ""},
      {"duplicate's own household left empty: gone",
       {"insert into Households (Household_ID) values (42)",
        "insert into Households (Household_ID) values (43)",
        "update Clients set Household_ID = 42 where Person_ID = 7",
        "insert into Household_Members (Record_ID, Household_ID, Person_ID) values (1, 42, 7)",
        "insert into Household_Members (Record_ID, Household_ID, Person_ID) values (2, 42, 6)",
        "insert into Household_Members (Record_ID, Household_ID, Person_ID) values (3, 43, 8)"},
       "42|6,42|7",
       "42",
       "42"},
      {"duplicate's household keeps its other members",
       {"insert into Households (Household_ID) values (44)",
        "insert into Households (Household_ID) values (45)",
        "update Clients set Household_ID = 44 where Person_ID = 7",
        "insert into Household_Members (Record_ID, Household_ID, Person_ID) values (1, 44, 7)",
        "insert into Household_Members (Record_ID, Household_ID, Person_ID) values (2, 45, 8)",
        "insert into Household_Members (Record_ID, Household_ID, Person_ID) values (3, 45, 5)"},
       "44|7,45|5",
       "44,45",
       "44"},
      {"duplicate in none: nothing changes",
       {"insert into Households (Household_ID) values (46)",
        "update Clients set Household_ID = 46 where Person_ID = 7",
        "insert into Household_Members (Record_ID, Household_ID, Person_ID) values (1, 46, 7)"},
       "46|7",
       "46",
       "46"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The cases share one database, so clients, households and members are emptied before the same
    // two numbers are inserted again.
    Run("delete from Clients");
    Run("delete from Households");
    Run("delete from Household_Members");
    SeedPair();
    for (const std::string& SQL : Case.Seed) Run(SQL);
    TConsolidateClientsRules Rules(Module());
    Rules.Retrieve("7", "8");
    Prompt.Expect(pkConfirmation, ConsolidateQuestionText, paYes);
    // In the second case the merge would leave client 7 alone in household 41, so the household
    // and both memberships go. In the third, client 8 was alone in 43, so 43 goes while 42 keeps
    // its two members.
    ASSERT_TRUE(Rules.Consolidate());
    std::string Members, Households;
    // Joins the rows into one text such as "40|5,40|7", so a case can state the whole table in a
    // single string.
    for (const std::string& Row : Column("select Household_ID, Person_ID from Household_Members "
                                         "order by Household_ID, Person_ID"))
      Members += (Members.empty() ? "" : ",") + Row;
    for (const std::string& Row : Column("select Household_ID from Households order by 1"))
      Households += (Households.empty() ? "" : ",") + Row;
    EXPECT_EQ(Members, Case.Members);
    EXPECT_EQ(Households, Case.Households);
    EXPECT_EQ(One("select Household_ID from Clients where Person_ID = 7"), Case.RetainedHousehold);
  }
}

TEST_F(DupeConsolidation, AFailedStepRollsEverythingBack) {
  SeedPair();
  // Rows for steps that come before the failure. They must belong to client 8 again once the
  // transaction is rolled back.
  Run("insert into Notes (Person_ID) values (8)");
  Run("insert into Default_Items (Person_ID) values (8)");
  // A Suspends table without the person's column makes its step fail, after the others ran.
  Run("DROP TABLE Suspends");
  // A table that is absent is skipped, but one that is there without the needed column is an error
  // and stops the whole merge.
  Run("CREATE TABLE Suspends (Stop_Dt DATE)");
  TConsolidateClientsRules Rules(Module());
  Rules.Retrieve("7", "8");
  // Also leaves an edited retained row to be written, so the rollback has to cover the client
  // record as well as the dependent tables.
  Rules.Comparison().Move(*Rules.Comparison().LineOf("ADDRESS1"));
  Prompt.Expect(pkConfirmation, ConsolidateQuestionText, paYes);
  std::string StepError;
  // Keeps the first error shown, without its 7-character "error: " prefix. The engine's wording is
  // thus compared with itself and not written into the test.
  Prompt.SetOnAsk([&](const std::string& Asked) {
    if (StepError.empty() && Asked.rfind("error: ", 0) == 0) StepError = Asked.substr(7);
  });
  EXPECT_FALSE(Rules.Consolidate());
  // The callback refers to the local StepError, so it is taken out before that variable goes away.
  Prompt.SetOnAsk({});
  ASSERT_FALSE(StepError.empty());
  // The question, the step's own error and the closing message, in that order. The closing one
  // repeats the step's error after its fixed text.
  ASSERT_EQ(Prompt.Asked().size(), 3u);
  EXPECT_EQ(Prompt.Asked()[2], "error: " + std::string(NotConsolidatedText) + "\n\r" + StepError);
  Prompt.Clear();
  EXPECT_EQ(Count("Clients"), 2);
  EXPECT_EQ(One("select ADDRESS1 from Clients where PERSON_ID = 7"), "1 Elm St");
  EXPECT_EQ(Count("Notes where Person_ID = 8"), 1);
  EXPECT_EQ(Count("Default_Items where Person_ID = 8"), 1);
  EXPECT_EQ(Count("History"), 0);
  // The indicator has to go off after a rollback too, or the user would see a transaction that is
  // no longer open.
  EXPECT_EQ(Indicator, (std::vector<bool>{true, false}));
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

TEST_F(DupeConsolidation, IdentityAndCardFieldsMoveAsStoredWithoutTheSecurityCode) {
  // The key has to exist before Cipher() is dereferenced on the next line.
  Module().SensitiveFields().TakeNewKeyWhenNone();
  const TFieldCipher& Cipher = *Module().SensitiveFields().Cipher();
  // The field's name goes into the encryption, so each value is encrypted under the name of the
  // column it will be stored in.
  const std::string SSN = Cipher.Encrypt("SOCIAL_SECURITY_NUMBER", "123-45-6789");
  const std::string Card = Cipher.Encrypt("CC_NUMBER", "4111111111111111");
  Run("insert into Clients (PERSON_ID, CLIENT_ID) values (7, '12.0')");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, SOCIAL_SECURITY_NUMBER, CC_NUMBER, "
      "CC_SECURITY) values (8, '13.0', '" +
      SSN + "', '" + Card + "', '123')");
  TConsolidateClientsRules Rules(Module());
  Rules.Retrieve("7", "8");
  TDupeComparison& C = Rules.Comparison();
  const size_t Line = *C.LineOf("SOCIAL_SECURITY_NUMBER");
  EXPECT_EQ(C.Text(TDupeComparison::Duplicate, Line), "123-45-6789");
  EXPECT_TRUE(C.Line(Line).ReadOnly);
  ASSERT_TRUE(C.Move(Line));
  ASSERT_TRUE(C.Move(*C.LineOf("CC_NUMBER")));
  // The move carries the stored encrypted text itself. Encrypting anew could give another text,
  // and the comparison with SSN here and after the merge would fail.
  EXPECT_EQ(C.Value(TDupeComparison::Retained, Line).AsString(), SSN);
  EXPECT_EQ(C.Text(TDupeComparison::Retained, Line), "123-45-6789");
  // Client 8 does have a code stored, yet the comparison shows it as empty. Since it cannot be
  // moved, it disappears with the duplicate's row.
  EXPECT_EQ(C.Text(TDupeComparison::Duplicate, *C.LineOf("CC_SECURITY")), "");
  EXPECT_FALSE(C.Move(*C.LineOf("CC_SECURITY")));
  Prompt.Expect(pkConfirmation, ConsolidateQuestionText, paYes);
  ASSERT_TRUE(Rules.Consolidate());
  // Needs no condition, as the retained client is the only row left.
  EXPECT_EQ(One("select SOCIAL_SECURITY_NUMBER, CC_NUMBER, CC_SECURITY from Clients"),
            SSN + "|" + Card + "|");
}

TEST_F(DupeConsolidation, IndividualsMergeTheirRelationships) {
  Run("insert into Individuals (FIRST_NAME, LAST_NAME, CITY, CREATE_DATE) values ('Ann', "
      "'Lee', '', cast('2020-01-02' as date))");
  Run("insert into Individuals (FIRST_NAME, LAST_NAME, CITY, PHONE1) values ('Anne', 'Lee', "
      "'Avon', '555-0199')");
  // The inserts give no INDIV_ID, so the numbers the database assigned are read back and used as
  // text from here on.
  const std::vector<std::string> IDs = Column("select INDIV_ID from Individuals order by 1");
  ASSERT_EQ(IDs.size(), 2u);
  const std::string& A = IDs[0];
  const std::string& B = IDs[1];
  // One relationship on each side: the duplicate's must change to the retained individual, while
  // the other must stay as it is.
  Run("insert into Relationships (PERSON_ID, INDIV_ID, RELATIONSHIP) values (7, " + B +
      ", 'Bill-To')");
  Run("insert into Relationships (PERSON_ID, INDIV_ID, RELATIONSHIP) values (9, " + A +
      ", 'Friend')");
  TConsolidateIndividualsRules Rules(Module());
  // A retained entry that is no number keeps the number used before: none yet.
  Prompt.Expect(pkWarning, RetainedIndividualNotIntegerText);
  // The duplicate is still read although the retained entry is refused, so the comparison holds
  // one row, in the duplicate column.
  Rules.Retrieve("12a", B);
  EXPECT_EQ(Rules.Comparison().RowCount(), 1u);
  EXPECT_TRUE(Rules.Comparison().HasRow(TDupeComparison::Duplicate));
  Rules.Retrieve(A, B);
  TDupeComparison& C = Rules.Comparison();
  ASSERT_EQ(C.RowCount(), 2u);
  EXPECT_EQ(C.Line(0).Caption, "Individual ID");
  EXPECT_EQ(C.LineCount(), 18u);
  ASSERT_TRUE(C.Move(*C.LineOf("CITY")));
  ASSERT_TRUE(C.Move(*C.LineOf("PHONE1")));
  Prompt.Expect(pkWarning, DuplicatedIndividualNotIntegerText);
  // The refused entry falls back to the number last used, which is B, so the comparison has both
  // rows again and can still be consolidated.
  Rules.Retrieve(A, "x");  // keeps the pair
  ASSERT_EQ(Rules.DuplicatedID(), std::stoi(B));
  ASSERT_TRUE(C.Move(*C.LineOf("CITY")));
  Prompt.Expect(pkConfirmation, ConsolidateQuestionText, paYes);
  ASSERT_TRUE(Rules.Consolidate());
  // CITY comes from the duplicate. CREATE_DATE was not moved and still reads as a date in 2020
  // after the write.
  EXPECT_EQ(Column("select INDIV_ID, FIRST_NAME, CITY, extract(year from CREATE_DATE) from "
                   "Individuals"),
            (std::vector<std::string>{A + "|Ann|Avon|2020"}));
  EXPECT_EQ(Column("select PERSON_ID, INDIV_ID from Relationships order by PERSON_ID"),
            (std::vector<std::string>{"7|" + A, "9|" + A}));
  // Individuals leave one history row, without a person or client number, where a client merge
  // leaves two.
  EXPECT_EQ(Column("select PERSON_ID, CLIENT_ID, EVENT from History"),
            (std::vector<std::string>{"||IndivID " + B + " consolidated into IndivID " + A}));
}

}  // namespace
}  // namespace bv
