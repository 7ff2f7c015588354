/*
 * Checks the intake from the search for similar names to a finished client or dependent. A search
 * fills a result list, the selected row decides which buttons are on, and from there a new name is
 * added or an existing one gets a client code. Numbers come from the counters in IDNOS and
 * defaults from Config, both set by the fixture before each test. A second fixture adds a
 * guardian's family for the dependent tests. Refusals are checked twice: by the prompt shown and
 * by the rows and counters left untouched.
 */
#include "clients/intake_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

using cairn::TCairnTable;
using cairn::Variant;

// Base for all database tests here, including those for dependents. Tests write rows through SQL,
// run the rules, and read the stored result back through SQL.
class Intake : public testing::TClientRulesTest {
 protected:
  // The counters hold the last number given out, so the next person is 101 and the next client
  // 501. The delivery days alternate so that swapped weekday columns would show up in a test.
  void SetUp() override {
    SignIn("A");
    Run("update Config set DZIP = '02134', DCITY = 'Allston', DSTATE = 'MA', DMON = True, "
        "DTUE = False, DWED = True, DTHU = False, DFRI = True, DSAT = False, DSUN = False, "
        "RECERT_WKS = 26");
    Run("update IDNOS set PERSON_ID = 100, CLIENT_ID = 500");
    // Config was changed through SQL, so the module's open table must reread its row before the
    // rules use it.
    Module().TableConfig->Refresh();
  }
  // An empty code makes a name that is not yet a client; a code such as "7.0" makes a client. The
  // texts are quoted, so names like O'Neil can be stored.
  void Person(int ID, const std::string& Code, const std::string& Last, const std::string& First,
              const std::string& Phone = "") {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, PHONE) values (" +
        std::to_string(ID) + ", " + cairn::TCairnEngine::QuotedSQLStr(Code) + ", " +
        cairn::TCairnEngine::QuotedSQLStr(Last) + ", " + cairn::TCairnEngine::QuotedSQLStr(First) +
        ", " + cairn::TCairnEngine::QuotedSQLStr(Phone) + ")");
  }
  // The person numbers of the result list, in its order.
  std::vector<int> Found(TIntakeRules& Rules) {
    // The walk moves the query's current row, so select a person again before testing anything
    // that depends on the selection.
    std::vector<int> IDs;
    cairn::TCairnQuery& Results = Rules.QuerySearchSimilarNames();
    for (Results.First(); !Results.Eof(); Results.Next())
      IDs.push_back(Results.FieldByName("Person_ID")->AsInteger());
    return IDs;
  }
  // Sets all three inputs, so nothing is left over from an earlier search. If no row may match,
  // script the question first, because it is raised inside this call.
  void Search(TIntakeRules& Rules, const char* First, const char* Last, const char* Phone) {
    Rules.First = First;
    Rules.Last = Last;
    Rules.Phone = Phone;
    Rules.Search();
  }
  // Moves only the result query. The rules must notice the new row by themselves and adjust the
  // buttons.
  void SelectPerson(TIntakeRules& Rules, int PersonID) {
    ASSERT_TRUE(Rules.QuerySearchSimilarNames().Locate("Person_ID", Variant(PersonID), {}));
  }
  // Returns a text such as "<0 rows>" when the person is not found exactly once, so a missing row
  // cannot pass for an empty field.
  std::string Value(int PersonID, const char* Field) {
    const auto Rows = Column(std::string("select ") + Field + " from Clients where PERSON_ID = " +
                             std::to_string(PersonID));
    return Rows.size() == 1 ? Rows[0] : "<" + std::to_string(Rows.size()) + " rows>";
  }
  // Gives the date a number of days from today, in the text form that Column returns for stored
  // dates.
  static std::string Day(double Offset) { return cairn::DateToStr(cairn::Today() + Offset); }
};

// Last names match by their beginning in any letter case, so "smith" finds Smithers but not
// Blacksmith. Of the first name only the first letter counts: "  Mary" with "Smith" also finds
// mark Smithers, but neither Ann nor Al. A phone widens a name search instead of narrowing it.
TEST_F(Intake, SearchMatchesNamesByPrefixAndPhoneAsAnAlternative) {
  Person(1, "", "Smith", "Mary", "555-111-2222");
  Person(2, "", "Smithers", "mark", "555-333-4444");
  Person(3, "7.0", "Smith", "Ann", "555-111-2222");
  Person(4, "", "O'Neil", "Mike", "555-999-0000");
  Person(5, "", "Jones", "Marta", "555-111-2222");
  Person(6, "", "Blacksmith", "Mo", "");
  Person(7, "", "Oneida", "Moe", "");
  Person(8, "", "Smith", "Al", "");
  struct TCase {
    const char* First;
    const char* Last;
    const char* Phone;
    // The order matters too: by last name, then first name. Thus "smith" gives Al, Ann and Mary
    // Smith before mark Smithers, which is 8, 3, 1, 2.
    std::vector<int> IDs;
  };
  // EmptyPhoneText counts as no phone, so with no names either it lists everyone. A percent sign
  // typed by the user still works as a wildcard, which is how "%neil" finds O'Neil.
  const TCase Cases[] = {
      {"", "smith", "", {8, 3, 1, 2}},
      {"  Mary", "Smith", "", {1, 2}},
      {"m", "", "", {6, 5, 4, 7, 1, 2}},
      {"", "", "555-111-2222", {5, 3, 1}},
      {"", "Smithers", "555-111-2222", {5, 3, 1, 2}},
      {"", "", EmptyPhoneText.data(), {6, 5, 4, 7, 8, 3, 1, 2}},
      {"", "O'Neil", "", {4}},
      {"", "%neil", "", {4}},
      {"", "  smith  ", "", {8, 3, 1, 2}},
  };
  for (const TCase& C : Cases) {
    TIntakeRules Rules(Module());
    Search(Rules, C.First, C.Last, C.Phone);
    EXPECT_EQ(Found(Rules), C.IDs) << C.First << "/" << C.Last << "/" << C.Phone;
    EXPECT_TRUE(Rules.Buttons.AddNew);
    EXPECT_TRUE(Rules.Buttons.EditExisting);
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// Compares the statement text itself, including its double blanks, so a change in spacing alone
// makes this test fail. Inputs are trimmed, turned to upper case and have their apostrophes
// doubled.
TEST_F(Intake, SearchValuesAreQuotedLiterals) {
  const std::string SQL = SimilarNamesSQL(" Ann ", "o'neil ", "");
  EXPECT_NE(SQL.find("Upper(Last_Name) like 'O''NEIL%' or  Upper(Last_Name) like 'O''NEIL%'"),
            std::string::npos)
      << SQL;
  // "Ann" is cut to "A" before it is compared.
  EXPECT_NE(SQL.find("Upper(First_Name) like 'A%'   or Upper(First_Name) like 'A%'"),
            std::string::npos)
      << SQL;
  EXPECT_TRUE(SQL.ends_with(" order by Last_Name, First_Name")) << SQL;
  // Without a name the phone is a condition of its own, joined by "and"; beside a name it is an
  // alternative, joined by "or".
  EXPECT_NE(SimilarNamesSQL("", "", "555'").find(" and ( Phone like '555''%')"), std::string::npos);
  EXPECT_NE(SimilarNamesSQL("", "X", "555").find(" or ( Phone like '555%')"), std::string::npos);
}

// A row without a client code can be made a client or a dependent, while a row with one can only
// go on to the wizard.
TEST_F(Intake, ButtonsFollowTheSelectedRow) {
  Person(1, "", "Abel", "Ann");
  Person(2, "3.0", "Abel", "Bob");
  TIntakeRules Rules(Module());
  Search(Rules, "", "Abel", "");
  SelectPerson(Rules, 1);
  EXPECT_TRUE(Rules.Buttons.MakeClient);
  EXPECT_TRUE(Rules.Buttons.MakeDependent);
  EXPECT_FALSE(Rules.Buttons.Wizard);
  EXPECT_TRUE(Rules.Buttons.EditExisting);
  SelectPerson(Rules, 2);
  EXPECT_FALSE(Rules.Buttons.MakeClient);
  EXPECT_FALSE(Rules.Buttons.MakeDependent);
  EXPECT_TRUE(Rules.Buttons.Wizard);
  // Assigning the inputs does not touch the buttons; TextChanged must be called afterwards. One
  // character in any single field is enough to allow a search, as the phone "5" shows.
  Rules.First = Rules.Last = Rules.Phone = "";
  Rules.TextChanged();
  EXPECT_FALSE(Rules.Buttons.Search);
  Rules.Phone = "5";
  Rules.TextChanged();
  EXPECT_TRUE(Rules.Buttons.Search);
}

// A search without a match offers to add the name. After a No there is no row, so there is nothing
// to edit.
TEST_F(Intake, NoRowAsksAndANoAddsNothing) {
  TIntakeRules Rules(Module());
  Prompt.Expect(pkConfirmation, NameNotFoundText, paNo);
  Search(Rules, "Zed", "Zulu", "");
  EXPECT_FALSE(Rules.Buttons.EditExisting);
  EXPECT_TRUE(Column("select PERSON_ID from Clients").empty());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// A Yes stores the trimmed name with the defaults from Config, but leaves the client code empty:
// the person is known, yet not a client.
TEST_F(Intake, AYesAddsTheNameWithTheAgencyDefaultsAndSelectsIt) {
  struct TCase {
    const char* Phone;
    const char* Stored;
  };
  // The second case is an untouched phone field, whose EmptyPhoneText must be stored as an empty
  // value.
  for (const TCase C : {TCase{"617-555-1212", "617-555-1212"}, TCase{EmptyPhoneText.data(), ""}}) {
    // Starts each case without clients, so the search finds nothing and the query below returns
    // one row.
    Run("delete from Clients");
    TIntakeRules Rules(Module());
    Prompt.Expect(pkConfirmation, NameNotFoundText, paYes);
    Rules.First = "  Zoe";
    Rules.Last = " Zulu";
    Rules.Phone = C.Phone;
    // Only a phone that matches nothing, so the question comes.
    Rules.Search();
    const auto Rows = Column(
        "select PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, PHONE, PHONE_DESC, ORG_CLIENT, "
        "STATUS, DELIVERY_TYPE, ONGOING_FREQUENCY, ZIP, CITY, STATE, ADD_DTE, EDIT_DTE from "
        "Clients");
    const std::string Today = Day(0);
    // The person number is taken from the row itself, since the second case gets a higher one than
    // the first. Three characters are enough because the counter starts at 100. The test for empty
    // is needed because this text is built before the assertion can stop the test.
    ASSERT_EQ(Rows, std::vector<std::string>{
                        Rows.empty() ? "" : Rows[0].substr(0, 3) + "||Zoe|Zulu|" + C.Stored +
                                                "|P|N||O|A|02134|Allston|MA|" + Today + "|" + Today})
        << C.Phone;
    const int PersonID = std::stoi(Rows[0]);
    EXPECT_GE(PersonID, 101);
    // The counter must hold the number just given out, or the next person would get the same one.
    EXPECT_EQ(Column("select PERSON_ID from IDNOS"), std::vector<std::string>{Rows[0].substr(0, 3)});
    EXPECT_EQ(Rules.QuerySearchSimilarNames().FieldByName("Person_ID")->AsInteger(), PersonID)
        << "the new name is selected";
    EXPECT_FALSE(Rules.Buttons.AddNew);
    EXPECT_TRUE(Rules.Buttons.MakeClient);
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// Counting on from -3 still gives a number below one. The user is warned, 0 is returned, and the
// client table must not stay in an unfinished insert.
TEST_F(Intake, APersonCounterBelowOneWarnsAndAddsNothing) {
  Run("update IDNOS set PERSON_ID = -3");
  TIntakeRules Rules(Module());
  Rules.Last = "Nobody";
  Prompt.Expect(pkWarning, PersonIDErrorText);
  EXPECT_EQ(Rules.AddNewName(), 0);
  EXPECT_TRUE(Column("select PERSON_ID from Clients").empty());
  EXPECT_EQ(Module().Table("TableClients").State(), cairn::dsBrowse);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// A second table object keeps the counter's row in edit, which locks it, as another user could.
TEST_F(Intake, ALockedCounterArrivesAsTheAddError) {
  auto Holder = NewTable("Holder", "IDNOS");
  Holder->Open();
  Holder->Edit();
  TIntakeRules Rules(Module());
  Rules.Last = "Locked";
  // Caught by hand because the text matters: the error from the counter must arrive with the add
  // error's own text in front.
  try {
    Rules.AddNewName();
    FAIL() << "the locked counter was not reported";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(std::string(E.what()), std::string(AddNewClientErrorText) +
                                         "Cannot get next unique number. (btGetUniqueNumber)");
  }
  // Releases the lock once the failed call has been checked.
  Holder->Cancel();
  EXPECT_TRUE(Column("select PERSON_ID from Clients").empty());
  EXPECT_EQ(Module().Table("TableClients").State(), cairn::dsBrowse);
}

// Counter 500 gives the code "501.0". The recertification date is 26 weeks after the intake, 26 *
// 7 = 182 days.
TEST_F(Intake, AMadeClientGetsTheNextCodeTheAgencyDaysAndTheRecertification) {
  Person(1, "", "Abel", "Ann");
  TIntakeRules Rules(Module());
  Search(Rules, "", "Abel", "");
  Rules.MakeClient(false);
  EXPECT_EQ(Column("select CLIENT_ID, STATUS, DEPENDENT, ORG_CLIENT, PHONE_DESC, SVCS_USED, "
                   "DELIVERY_TYPE, MONDAY, TUESDAY, WEDNESDAY, THURSDAY, FRIDAY, SATURDAY, "
                   "SUNDAY, INTAKE_DTE, RECERT_DTE from Clients"),
            std::vector<std::string>{"501.0|N|N|N|P|0||True|False|True|False|True|False|False|" +
                                     Day(0) + "|" + Day(182)});
  // The result list must show the new code without another search, since the buttons depend on it.
  EXPECT_EQ(Rules.QuerySearchSimilarNames().FieldByName("Client_ID")->AsString(), "501.0");
  EXPECT_TRUE(Rules.Buttons.Wizard);
  EXPECT_FALSE(Rules.Buttons.MakeClient);
  // The save rules wrote the audit trail of the new client.
  EXPECT_FALSE(Column("select EVENT from History where PERSON_ID = 1").empty());

  // Without recertification the date is left alone.
  Run("update Config set RECERT_WKS = 0");
  Module().TableConfig->Refresh();
  Person(2, "", "Abel", "Bea");
  // "Bea" narrows the list to person 2, because Ann Abel has another first letter. The new row is
  // therefore the current one.
  Search(Rules, "Bea", "Abel", "");
  Rules.MakeClient(false);
  EXPECT_EQ(Value(2, "CLIENT_ID"), "502.0");
  EXPECT_EQ(Value(2, "RECERT_DTE"), "");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// The counter stays at 500, so the refusal comes before a number is used up.
TEST_F(Intake, AClientIsNotMadeAgain) {
  Person(1, "9.0", "Abel", "Ann");
  TIntakeRules Rules(Module());
  Search(Rules, "", "Abel", "");
  Prompt.Expect(pkInformation, AlreadyAClientText);
  Rules.MakeClient(false);
  EXPECT_EQ(Column("select CLIENT_ID from Clients"), std::vector<std::string>{"9.0"});
  EXPECT_EQ(Column("select CLIENT_ID from IDNOS"), std::vector<std::string>{"500"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// The next number is 100000, and "100000.0" has eight characters, one more than the longest
// accepted code. The status stays empty, so none of the other defaults were saved either.
TEST_F(Intake, ACodeTooLongForTheColumnIsRefusedAndNothingSaved) {
  Run("update IDNOS set CLIENT_ID = 99999");
  Person(1, "", "Abel", "Ann");
  TIntakeRules Rules(Module());
  Search(Rules, "", "Abel", "");
  Prompt.Expect(pkError, BuildClientIDErrorText);
  Rules.MakeClient(false);
  EXPECT_EQ(Value(1, "CLIENT_ID"), "");
  EXPECT_EQ(Value(1, "STATUS"), "");
  EXPECT_EQ(Module().Table("TableClients").State(), cairn::dsBrowse);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// Counting on from -1 gives 0, which is no valid client number.
TEST_F(Intake, ACounterBelowOneIsACodeError) {
  Run("update IDNOS set CLIENT_ID = -1");
  Person(1, "", "Abel", "Ann");
  TIntakeRules Rules(Module());
  Search(Rules, "", "Abel", "");
  Prompt.Expect(pkError, BuildClientIDErrorText);
  Rules.MakeClient(false);
  EXPECT_EQ(Value(1, "CLIENT_ID"), "");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// The next code is the largest suffix in the family plus one. Suffixes are compared as numbers, so
// 10 beats 9 and "57.11" follows; one that is no number, as in "57.x", is passed over. After
// "12345.9" would come "12345.10", which has eight characters and is refused.
TEST(DependentCode, FollowsTheLargestSuffixOfTheFamily) {
  struct TCase {
    const char* Guardian;
    std::vector<std::string> Family;
    const char* Code;
  };
  const TCase Cases[] = {
      {"57.0", {"57.0"}, "57.1"},
      {"57.0", {}, "57.1"},
      {"57.0", {"57.0", "57.1", "57.2"}, "57.3"},
      {"57.0", {"57.0", "57.2", "57.10", "57.9"}, "57.11"},
      {"57.0", {"57.0", "57.x", "57.4"}, "57.5"},
      {"12345.0", {"12345.0", "12345.8"}, "12345.9"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(NextDependentCode(C.Guardian, C.Family), C.Code);
  // Eight characters would be cut by the column into another family's code.
  EXPECT_THROW(NextDependentCode("12345.0", {"12345.0", "12345.9"}), EBadStuff);
  EXPECT_THROW(HeadClientCode(100000), EBadStuff);
  // The largest head number that fits, giving seven characters.
  EXPECT_EQ(HeadClientCode(99999), "99999.0");
  EXPECT_THROW(HeadClientCode(0), EBadStuff);
}

// Adds the guardian 57.0 and one dependent, 57.1, so the next dependent of this family gets 57.2.
class Dependents : public Intake {
 protected:
  // The base set-up must run first, because it signs in and sets the counters.
  void SetUp() override {
    Intake::SetUp();
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, ADDRESS1, ADDRESS2, "
        "CITY, STATE, ZIP, PHONE, DEF_RTE, DEF_STOP, DEPENDENT) values (50, '57.0', 'Guard', "
        "'Gus', '1 Main St', 'Apt 2', 'Boston', 'MA', '02110', '617-000-1111', 'R12', 4, 'N')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, DEPENDENT) values (51, '57.1', "
        "'Guard', 'Y')");
  }
  // Makes person ID a dependent of the guardian 57.0, or cancels the look-up.
  void MakeDependent(TIntakeRules& Rules, int PersonID, bool Choose = true) {
    Search(Rules, "", Value(PersonID, "LAST_NAME").c_str(), "");
    SelectPerson(Rules, PersonID);
    // Shows that the look-up really took place. Without it, the checks inside the callback could
    // be skipped unnoticed.
    bool Asked = false;
    // The rules hand over the guardian table already open. The callback moves it to the chosen
    // guardian, and its return value says whether the choice stands.
    Rules.MakeClient(true, [&](TCairnTable& Guardians) {
      Asked = true;
      EXPECT_TRUE(Guardians.Active());
      EXPECT_TRUE(Guardians.Locate("CLIENT_ID", Variant("57.0"), {}));
      return Choose;
    });
    EXPECT_TRUE(Asked);
    // The look-up table must be closed again after a choice as well as after a cancel.
    EXPECT_FALSE(Module().Table("TableGuardianLookUp").Active());
  }
};

// The address, phone, route and stop are copied from the guardian, and the code comes from the
// family's suffixes. The client counter must therefore stay at 500.
TEST_F(Dependents, ADependentWithoutAddressTakesTheGuardiansAddressRouteAndCode) {
  Person(1, "", "Kid", "Kim");
  TIntakeRules Rules(Module());
  MakeDependent(Rules, 1);
  EXPECT_EQ(Column("select CLIENT_ID, DEPENDENT, STATUS, ADDRESS1, ADDRESS2, CITY, STATE, ZIP, "
                   "PHONE, DEF_RTE, DEF_STOP from Clients where PERSON_ID = 1"),
            std::vector<std::string>{
                "57.2|Y|N|1 Main St|Apt 2|Boston|MA|02110|617-000-1111|R12|4"});
  EXPECT_EQ(Column("select CLIENT_ID from IDNOS"), std::vector<std::string>{"500"})
      << "a dependent takes no client number";
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// Address and route are decided separately, and each is taken as a whole or not at all. Kay has a
// street but no city, and a route but no stop, and both gaps stay empty.
TEST_F(Dependents, ADependentKeepsItsAddressAndRoute) {
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, ADDRESS1, PHONE, DEF_RTE) values "
      "(2, '', 'Kay', '9 Elm', '617-222', 'R3')");
  TIntakeRules Rules(Module());
  MakeDependent(Rules, 2);
  EXPECT_EQ(Column("select CLIENT_ID, ADDRESS1, CITY, ZIP, PHONE, DEF_RTE, DEF_STOP from Clients "
                   "where PERSON_ID = 2"),
            std::vector<std::string>{"57.2|9 Elm|||617-222|R3|"});
  // With an address but no route, the route and stop still come from the guardian.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, ADDRESS1) values (3, '', 'Kerr', "
      "'3 Oak')");
  // The code is 57.3 because Kay has just taken 57.2.
  MakeDependent(Rules, 3);
  EXPECT_EQ(Column("select CLIENT_ID, ADDRESS1, CITY, DEF_RTE, DEF_STOP from Clients where "
                   "PERSON_ID = 3"),
            std::vector<std::string>{"57.3|3 Oak||R12|4"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// No message is expected either, since cancelling is the user's own choice.
TEST_F(Dependents, ACancelledLookUpChangesNothing) {
  Person(1, "", "Kid", "Kim");
  TIntakeRules Rules(Module());
  MakeDependent(Rules, 1, false);
  EXPECT_EQ(Column("select CLIENT_ID, ADDRESS1, DEPENDENT, STATUS from Clients where PERSON_ID = 1"),
            std::vector<std::string>{"|||"});
  EXPECT_EQ(Module().Table("TableClients").State(), cairn::dsBrowse);
  EXPECT_EQ(Prompt.Asked(), std::vector<std::string>{});
}

// The family of 5700.0 has reached 5700.99, so the next code would be 5700.100, with eight
// characters. The 57.99 belongs to another family; its successor 57.100 would fit, so mixing up
// the families would let this test fail.
TEST_F(Dependents, ADependentCodeTooLongIsRefused) {
  Run("update Clients set CLIENT_ID = '57.99' where PERSON_ID = 51");
  Run("update Clients set CLIENT_ID = '5700.0' where PERSON_ID = 50");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME) values (52, '5700.99', 'Guard')");
  Person(1, "", "Kid", "Kim");
  TIntakeRules Rules(Module());
  Search(Rules, "", "Kid", "");
  Prompt.Expect(pkError, BuildClientIDErrorText);
  // Written out here because the fixture's helper always chooses guardian 57.0.
  Rules.MakeClient(true, [&](TCairnTable& Guardians) {
    return Guardians.Locate("CLIENT_ID", Variant("5700.0"), {});
  });
  // The guardian was chosen before the code was refused, yet neither address nor dependent mark
  // may remain on the person.
  EXPECT_EQ(Column("select CLIENT_ID, ADDRESS1, DEPENDENT from Clients where PERSON_ID = 1"),
            std::vector<std::string>{"||"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
