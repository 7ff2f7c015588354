/*
 * Searches the Clients table for people like a typed name or phone, adds a new person, and gives a
 * person a client code. SimilarNamesSQL builds a statement that stays in FStatement, and
 * OpenResults runs it again after an addition or a new code, so the list and the Buttons flags
 * follow what was saved. Codes have the form number, point, suffix: HeadClientCode gives suffix 0
 * and NextDependentCode the family's next one. MakeClient needs a search first, since it reads the
 * selected result row.
 */
#include "clients/intake_rules.h"

#include <algorithm>
#include <cctype>

#include "app/data_module1.h"
#include "app/delivery_request_rules.h"
#include "app/opener.h"
#include "app/rules_support.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TCairnTable;
using cairn::Variant;

namespace {

std::string TrimLeft(std::string_view Text) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  return std::string(Text);
}

std::string TrimBoth(std::string_view Text) { return std::string(cairn::TrimBlanks(Text)); }

bool PhoneTyped(std::string_view Phone) { return !Phone.empty() && Phone != EmptyPhoneText; }

// A typed value as the statement holds it: trimmed, "%" after it, quoted.
std::string LikeValue(std::string_view Value, bool Upper) {
  std::string Text = TrimBoth(Value);
  if (Upper) Text = cairn::AnsiUpperCase(Text);
  return cairn::TCairnEngine::QuotedSQLStr(Text + "%");
}

// Paired by position with DeliveryDayFields in BuildAndPost, so a change of order here would copy
// a default to another weekday.
constexpr const char* ConfigWeekdays[] = {"DMON", "DTUE", "DWED", "DTHU", "DFRI", "DSAT", "DSUN"};

}  // namespace

std::string SimilarNamesSQL(std::string_view First, std::string_view Last, std::string_view Phone) {
  std::string SQL =
      "Select Person_ID, Client_ID, Last_Name, First_Name, Address1, City, Phone, Status "
      "from Clients Where (1=1) ";
  const std::string LastName = TrimBoth(Last);
  const std::string FirstName = TrimBoth(First);
  if (!LastName.empty()) {
    const std::string Value = LikeValue(LastName, true);
    SQL += "and (Upper(Last_Name) like " + Value + " or  Upper(Last_Name) like " + Value + ")";
  }
  if (!FirstName.empty()) {
    const std::string Value = LikeValue(FirstName.substr(0, 1), true);
    SQL += "and (Upper(First_Name) like " + Value + "   or Upper(First_Name) like " + Value + ")";
  }
  if (PhoneTyped(Phone) && !TrimBoth(Phone).empty()) {
    const std::string Value = LikeValue(Phone, false);
    // SQL binds "and" tighter than "or", so beside a name the phone widens the search: a person
    // with that phone is found whatever the name. Typed alone it has to narrow, because "or" after
    // (1=1) would let every row through.
    SQL += (LastName.empty() && FirstName.empty() ? " and ( Phone like " : " or ( Phone like ") +
           Value + ")";
  }
  return SQL + " order by Last_Name, First_Name";
}

bool SearchEnabled(std::string_view First, std::string_view Last, std::string_view Phone) {
  return !First.empty() || !Last.empty() || !Phone.empty();
}

std::string DesignedPhoneMask() { return "{##### ######,#### ### ####,### #### ####}[x#][#][#][#][#]"; }

std::string PhoneMaskFor(std::string_view PostalFormat, std::string_view Designed) {
  if (PostalFormat == "USA" || PostalFormat == "CAN") return "###-###-####[ x#][#][#][#][#]";
  if (PostalFormat == "UK") return DesignedPhoneMask();
  if (PostalFormat == "OTH") return "";
  return std::string(Designed);
}

std::string HeadClientCode(int32_t Number) {
  if (Number < 1) throw EBadStuff(InvalidClientIDText);
  // Suffix 0 marks the head of a family. 12 gives "12.0"; 99999 gives "99999.0", exactly seven
  // characters, and 100000 would need eight and is refused.
  std::string Code = std::to_string(Number) + ".0";
  // The column holds seven characters; the engine would cut a longer code into another's.
  if (Code.size() > ClientIDLength)
    throw EBadStuff("The client code " + Code + " is longer than a client code may be.");
  return Code;
}

std::string NextDependentCode(std::string_view GuardianCode,
                              const std::vector<std::string>& FamilyCodes) {
  const std::string Number(GuardianCode.substr(0, GuardianCode.find('.')));
  std::string Code;
  if (FamilyCodes.size() < 2) {
    Code = Number + ".1";
  } else {
    // Suffixes are compared as numbers, so 10 ranks above 9. Codes without a point, or with a
    // suffix WholeNumber does not accept, are passed over. With "123.0", "123.1" and "123.4" the
    // new code is "123.5"; the gap is not filled.
    int64_t Largest = 0;
    for (const std::string& Family : FamilyCodes) {
      const size_t Point = Family.find('.');
      if (Point == std::string::npos) continue;
      if (auto Suffix = WholeNumber(TrimBoth(Family.substr(Point + 1))))
        Largest = std::max<int64_t>(Largest, *Suffix);
    }
    Code = Number + "." + std::to_string(Largest + 1);
  }
  if (Number.empty()) throw EBadStuff("The guardian has no client code.");
  // A long number leaves less room for suffixes: "12345.9" fits, while "12345.10" has eight
  // characters and is refused.
  if (Code.size() > ClientIDLength)
    throw EBadStuff("The client code " + Code + " is longer than a client code may be.");
  return Code;
}

TIntakeRules::TIntakeRules(TDataModule1& Module)
    : FModule(Module),
      FResults(std::make_unique<TCairnQuery>()),
      FFamilyCodes(std::make_unique<TCairnQuery>()) {
  for (TCairnQuery* Query : {FResults.get(), FFamilyCodes.get()}) {
    Query->SetSessionName(Module.CairnSession1.SessionName());
    Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  }
  FResults->SetName("QuerySearchSimilarNames");
  FFamilyCodes->SetName("CairnQueryMaxDependentID");
  // Moving through the results refreshes the buttons by itself. The captured pointer stays valid
  // because this object owns the query and cannot be copied or moved.
  FResults->SetAfterScroll([this](cairn::TDataSet&) { SelectedRowChanged(); });
}

// Defined here, where TCairnQuery is a complete type; the header just forward-declares it, and
// unique_ptr needs the full type to delete it.
TIntakeRules::~TIntakeRules() = default;

TCairnTable& TIntakeRules::Clients() const { return FModule.Table("TableClients"); }

void TIntakeRules::TextChanged() { Buttons.Search = SearchEnabled(First, Last, Phone); }

void TIntakeRules::SelectedRowChanged() {
  TCairnQuery& Results = *FResults;
  const bool Row = Results.Active() && !Results.IsEmpty();
  const bool Client = Row && !Results.FieldByName("Client_ID")->AsString().empty();
  Buttons.MakeClient = Row && !Client;
  Buttons.MakeDependent = Row && !Client;
  Buttons.Wizard = Client;
  Buttons.EditExisting = Row && Results.FieldByName("Person_ID")->AsInteger() > 0;
}

// Reruns the statement of the last search, not the values now typed, so after an addition or a new
// code the same search is repeated and the changed person looked up in it. A SelectPersonID of 0
// stays on the first row.
void TIntakeRules::OpenResults(int32_t SelectPersonID) {
  TCairnQuery& Results = *FResults;
  Results.Close();
  Results.SetSQLText(FStatement);
  Results.Open();
  Results.First();
  if (SelectPersonID > 0) Results.Locate("Person_ID", Variant(SelectPersonID), {});
  SelectedRowChanged();
}

void TIntakeRules::Search() {
  FStatement = SimilarNamesSQL(First, Last, Phone);
  OpenResults(0);
  if (!FResults->IsEmpty()) {
    Buttons.AddNew = true;
    Buttons.EditExisting = true;
    SelectedRowChanged();
    return;
  }
  if (FModule.Prompt().Ask(pkConfirmation, NameNotFoundText, pbYesNo) == paYes)
    AddNewName();
  else
    Buttons.EditExisting = false;
}

int32_t TIntakeRules::AddNewName() {
  Buttons.AddNew = false;
  TCairnTable& Table = Clients();
  try {
    if (!Table.Active()) FModule.OpenTable(Table, false);
    TCairnTable& Config = *FModule.TableConfig;
    if (!Config.Active()) FModule.OpenTable(Config, false);
    Table.Append();
    // Covers the exceptions: when a field, the counter or Post throws, the half-filled insert is
    // dropped rather than left open on the shared table. After a successful Post the state is no
    // longer dsInsert and the guard does nothing.
    cairn::TScopeExit CancelLeft([&] {
      if (Table.State() == cairn::dsInsert) Table.Cancel();
    });
    const int32_t PersonID = FModule.GetUniqueID(*FModule.TableIDNumbers, "PERSON_ID");
    auto Set = [&](const char* Field, const std::string& Value) {
      Table.FieldByName(Field)->SetAsString(Value);
    };
    Table.FieldByName("PERSON_ID")->SetAsInteger(PersonID);
    Set("FIRST_NAME", TrimLeft(First).substr(0, 15));
    Set("LAST_NAME", TrimLeft(Last).substr(0, 25));
    if (PhoneTyped(Phone)) Set("PHONE", Phone);
    Set("PHONE_DESC", "P");
    Set("ORG_CLIENT", "N");
    Set("STATUS", "");
    Set("DELIVERY_TYPE", "O");
    Set("ONGOING_FREQUENCY", "A");
    // Defaults from the configuration. Once filled, they count in BuildAndPost as an address of
    // the person's own, so a guardian's address is not copied over them.
    Set("ZIP", Config.FieldByName("DZIP")->AsString());
    Set("CITY", Config.FieldByName("DCITY")->AsString());
    Set("STATE", Config.FieldByName("DSTATE")->AsString());
    Table.FieldByName("ADD_DTE")->SetAsDateTime(cairn::Today());
    Table.FieldByName("EDIT_DTE")->SetAsDateTime(cairn::Today());
    // A number below 1 means the counter failed. Cancelling before Post keeps a row without a
    // valid key out of the table, and 0 tells the caller nothing was added.
    if (PersonID < 1) {
      FModule.Prompt().Show(pkWarning, PersonIDErrorText);
      Table.Cancel();
      return 0;
    }
    Table.Post();
    Table.FlushBuffers();
    OpenResults(PersonID);
    return PersonID;
  } catch (const cairn::EAbort&) {
    throw;
  } catch (const std::exception& E) {
    throw cairn::Exception(std::string(AddNewClientErrorText) + E.what());
  }
}

bool TIntakeRules::LocateSelected() {
  TCairnQuery& Results = *FResults;
  if (!Results.Active() || Results.IsEmpty()) return false;
  TCairnTable& Table = Clients();
  if (!Table.Active()) FModule.OpenTable(Table, false);
  return Table.Locate("PERSON_ID", Variant(Results.FieldByName("Person_ID")->AsInteger()), {});
}

void TIntakeRules::MakeClient(bool Dependent,
                              const std::function<bool(TCairnTable& Guardians)>& ChooseGuardian) {
  TCairnTable& Table = Clients();
  if (!Table.Active()) FModule.OpenTable(Table, false);
  // Rereads the table so the CLIENT_ID test below can see a code given since the search ran, for
  // instance at another workstation.
  Table.Refresh();
  Table.First();
  const int32_t PersonID = FResults->FieldByName("Person_ID")->AsInteger();
  if (!Table.Locate("PERSON_ID", Variant(PersonID), {})) throw EBadStuff(LocateByPersonIDErrorText);
  if (!Table.FieldByName("CLIENT_ID")->AsString().empty()) {
    FModule.Prompt().Show(pkInformation, AlreadyAClientText);
    return;
  }
  try {
    BuildAndPost(Dependent, ChooseGuardian);
  } catch (const EBadStuff&) {
    FModule.Prompt().Show(pkError, BuildClientIDErrorText);
  } catch (const cairn::EAbort&) {
    // A save rule has said why already.
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  SetBusyCursor(FModule, false);
}

void TIntakeRules::BuildAndPost(bool Dependent,
                                const std::function<bool(TCairnTable&)>& ChooseGuardian) {
  TCairnTable& Table = Clients();
  TCairnTable& Guardians = FModule.Table("TableGuardianLookUp");
  // Declared before CancelLeft and so run after it: the edit is cancelled first, then the look-up
  // lists are closed.
  cairn::TScopeExit CloseLists([&] {
    FFamilyCodes->Close();
    if (Guardians.Active()) Guardians.Close();
  });
  // Nothing of a code that failed stays on the row.
  cairn::TScopeExit CancelLeft([&] {
    if (Table.State() == cairn::dsEdit || Table.State() == cairn::dsInsert) Table.Cancel();
  });
  std::string Code;
  if (!Dependent) {
    Code = HeadClientCode(FModule.GetUniqueID(*FModule.TableIDNumbers, "CLIENT_ID"));
  } else {
    SetBusyCursor(FModule, true);
    if (!Guardians.Active()) FModule.OpenTable(Guardians, false);
    SetBusyCursor(FModule, false);
    // A missing callback counts as no choice. The row is not in edit yet, so there is nothing to
    // undo.
    if (!ChooseGuardian || !ChooseGuardian(Guardians)) return;
    Table.Edit();
    auto Empty = [&](const char* Field) { return Table.FieldByName(Field)->AsString().empty(); };
    auto Copy = [&](const char* Field) {
      Table.FieldByName(Field)->SetAsString(Guardians.FieldByName(Field)->AsString());
    };
    // The address is taken as a block, and just when all three fields are empty; a person with a
    // city but no street keeps what is there. The guardian's phone comes along with it.
    if (Empty("ADDRESS1") && Empty("CITY") && Empty("ZIP"))
      for (const char* Field : {"ADDRESS1", "ADDRESS2", "CITY", "STATE", "ZIP", "PHONE"})
        Copy(Field);
    // DEF_RTE and DEF_STOP are copied as a pair. A null DEF_STOP is carried over as null, so it
    // does not become the number 0.
    if (Empty("DEF_RTE") && Table.FieldByName("DEF_STOP")->IsNull()) {
      Copy("DEF_RTE");
      if (Guardians.FieldByName("DEF_STOP")->IsNull())
        Table.FieldByName("DEF_STOP")->Clear();
      else
        Table.FieldByName("DEF_STOP")->SetAsFloat(Guardians.FieldByName("DEF_STOP")->AsFloat());
    }
    const std::string GuardianCode = Guardians.FieldByName("CLIENT_ID")->AsString();
    const std::string Number = GuardianCode.substr(0, GuardianCode.find('.'));
    FFamilyCodes->Close();
    // The point in the pattern keeps other families out: number 12 asks for '12.%', which matches
    // "12.0" and "12.3" but not "123.0".
    FFamilyCodes->SetSQLText("select client_id from clients where client_id like " +
                             cairn::TCairnEngine::QuotedSQLStr(Number + ".%"));
    FFamilyCodes->Open();
    std::vector<std::string> Codes;
    for (FFamilyCodes->First(); !FFamilyCodes->Eof(); FFamilyCodes->Next())
      Codes.push_back(FFamilyCodes->Fields()[0]->AsString());
    Code = NextDependentCode(GuardianCode, Codes);
  }
  // A dependent's row is already in edit from the copying above; a head client's row enters it
  // here, after its code is known.
  if (Table.State() != cairn::dsEdit && Table.State() != cairn::dsInsert) Table.Edit();
  TCairnTable& Config = *FModule.TableConfig;
  if (!Config.Active()) FModule.OpenTable(Config, false);
  auto Set = [&](const char* Field, std::string_view Value) {
    Table.FieldByName(Field)->SetAsString(std::string(Value));
  };
  Set("CLIENT_ID", Code);
  Set("PHONE_DESC", "P");
  Set("ORG_CLIENT", "N");
  Set("DEPENDENT", Dependent ? "Y" : "N");
  Set("STATUS", "N");
  Table.FieldByName("SVCS_USED")->SetAsInteger(0);
  Set("DELIVERY_TYPE", "");
  for (size_t Day = 0; Day < std::size(DeliveryDayFields); ++Day)
    Table.FieldByName(DeliveryDayFields[Day])
        ->SetAsBoolean(Config.FieldByName(ConfigWeekdays[Day])->AsBoolean());
  Table.FieldByName("INTAKE_DTE")->SetAsDateTime(cairn::Today());
  const int32_t Weeks = Config.FieldByName("RECERT_WKS")->AsInteger();
  // Dates count in days, so 26 weeks put RECERT_DTE 182 days after today. With 0 or fewer weeks
  // the field is left as it was.
  if (Weeks > 0) Table.FieldByName("RECERT_DTE")->SetAsDateTime(cairn::Today() + 7.0 * Weeks);
  if ((Table.State() != cairn::dsEdit && Table.State() != cairn::dsInsert) || Code.empty()) {
    FModule.Prompt().Show(pkWarning, ClientIDErrorText);
  } else {
    Table.Post();
    Buttons.Wizard = true;
  }
  if (Table.State() == cairn::dsEdit || Table.State() == cairn::dsInsert) Table.Cancel();
  Table.FlushBuffers();
  OpenResults(Table.FieldByName("PERSON_ID")->AsInteger());
}

}  // namespace bv
