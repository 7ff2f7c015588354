/*
 * Moves the data behind the relationship and individual dialogs, using queries and tables shared
 * through the data module. The free functions only turn values into other values;
 * TRelationshipRules does the reading and writing. AddRelationship and EditRelationship prepare
 * QueryEditRelationship and pass to RunDialog, which loads the matching individual, shows the
 * dialog and closes both queries. CloseWithOK checks and posts the rows while the dialog is still
 * open, and what it has not posted by the end is cancelled. The import functions fill the current
 * individual from the current client and leave posting to others.
 */
#include "clients/relationship_rules.h"

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/rules_support.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/utils.h"
#include "schedules/statement.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TCairnTable;
using cairn::TDataSet;

namespace {

// A letter's position here is the index of its text in PhoneKinds, so the two must keep the same
// order and the same fourteen entries.
constexpr std::string_view PhoneCodes = "PHWCMFSBDNGROX";
constexpr const char* PhoneKinds[] = {"Primary",      "Home",   "Work",    "Cell/Mobile", "Mother",
                                      "Father",       "Sister", "Brother", "Daughter",    "Son",
                                      "Grandparents", "Friend", "Other",   "No Phone"};

std::string Trimmed(std::string_view Text) {
  return std::string(cairn::TrimBlanks(Text));
}

std::string FieldText(const TDataSet& DataSet, const char* Field) {
  return DataSet.FieldByName(Field)->AsString();
}

// No trimming is done, so a field that holds only a blank counts as filled.
bool AllEmpty(const TDataSet& DataSet, std::initializer_list<const char*> Fields) {
  for (const char* Field : Fields)
    if (!FieldText(DataSet, Field).empty()) return false;
  return true;
}

// Values travel as text, and an empty source empties its target as well. The target row has to be
// in edit state already.
void Copy(const TDataSet& From, TDataSet& To,
          std::initializer_list<std::pair<const char*, const char*>> Fields) {
  for (const auto& [Source, Target] : Fields)
    To.FieldByName(Target)->SetAsString(From.FieldByName(Source)->AsString());
}

}  // namespace

// Lines may end in "\n" or "\r\n": "Friend\r\nSon" gives Friend, Son and then BillToKind. An empty
// line in between becomes an empty entry, a final line break adds none, and an empty list gives
// BillToKind alone.
std::vector<std::string> RelationshipKinds(std::string_view ConfigList) {
  std::vector<std::string> Kinds;
  size_t At = 0;
  while (At < ConfigList.size()) {
    size_t End = ConfigList.find('\n', At);
    if (End == std::string_view::npos) End = ConfigList.size();
    std::string Line(ConfigList.substr(At, End - At));
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Kinds.push_back(std::move(Line));
    At = End + 1;
  }
  Kinds.emplace_back(BillToKind);
  return Kinds;
}

std::string AwareCaption(std::string_view ConfigLabel) {
  return ConfigLabel.empty() ? std::string(DefaultAwareLabel) : std::string(ConfigLabel);
}

// The answer has three forms: no value accepts the row, a text refuses it with that message, and
// an empty text refuses it silently. The last arises when the count is above 1 but this row is not
// itself a Bill-To. The tests run in order, so a blank kind is reported before a missing
// individual.
std::optional<std::string> RelationshipRefusal(std::string_view Kind, int32_t IndivID,
                                               int BillToCount) {
  if (cairn::TrimBlanks(Kind).empty()) return std::string(RelationshipBlankText);
  if (IndivID <= 0) return std::string(NoIndividualText);
  if (BillToCount > 1) return Kind == BillToKind ? std::string(SecondBillToText) : std::string();
  return std::nullopt;
}

// The match is exact, case included: "LAST_NAME" gives "LAST_FIRST", while "last_name" gives no
// value, which SortIndividuals answers with its warning.
std::optional<std::string> IndividualSortIndex(std::string_view Column) {
  static const std::pair<std::string_view, std::string_view> Indexes[] = {
      {"LAST_NAME", "LAST_FIRST"},
      {"FIRST_NAME", "FIRST_LAST"},
      {"INDIV_ID", "INDIV_ID"},
      {"ORGANIZATION", "ORGANIZATION"},
      {"PHONE1", "PHONE"}};
  for (const auto& [Field, Index] : Indexes)
    if (Field == Column) return std::string(Index);
  return std::nullopt;
}

// The way back from an index to the column it leads with: "LAST_FIRST" gives "Last_Name". An
// unknown or empty index name gives empty text.
std::string IndividualSearchField(std::string_view Index) {
  static const std::pair<std::string_view, std::string_view> Fields[] = {
      {"INDIV_ID", "INDIV_ID"},
      {"LAST_FIRST", "Last_Name"},
      {"FIRST_LAST", "First_Name"},
      {"ORGANIZATION", "Organization"},
      {"PHONE", "Phone1"}};
  for (const auto& [Name, Field] : Fields)
    if (Name == Index) return std::string(Field);
  return {};
}

// Only a single known letter is translated: "W" stands at position 2 and gives "Work". "WH", "w"
// and empty text give no value, and the caller then leaves the old description alone.
std::optional<std::string> IndividualPhoneDesc(std::string_view ClientPhoneDesc) {
  if (ClientPhoneDesc.empty()) return std::nullopt;
  const size_t At = PhoneCodes.find(ClientPhoneDesc[0]);
  if (ClientPhoneDesc.size() != 1 || At == std::string_view::npos) return std::nullopt;
  return std::string(PhoneKinds[At]);
}

std::string IndividualDisplayName(std::string_view First, std::string_view Last,
                                  std::string_view Organization, bool WithOrganization) {
  // Trimming removes the blank left over when one of the names is missing. "Mary", no last name
  // and "Library" give "Mary, Library" with the organization and "Mary" without it.
  const std::string Name = Trimmed(std::string(First) + " " + std::string(Last));
  const std::string Org = Trimmed(Organization);
  // Without a name the organization stands in, whatever WithOrganization says.
  if (Name.empty()) return Org;
  if (WithOrganization && !Org.empty()) return Name + ", " + Org;
  return Name;
}

// The values are positional and have to follow the member order of TPostalFormat. The code is
// compared exactly, and an unknown or empty one gives a default TPostalFormat, not the "OTH"
// entry.
TPostalFormat PostalFormatFor(std::string_view Format) {
  constexpr const char* NorthAmericanPhone = "###-###-####[ x#][#][#][#][#]";
  if (Format == "USA")
    return {true, "City / State / ZIP:", true, "", "", NorthAmericanPhone, NorthAmericanPhone};
  if (Format == "CAN")
    return {true,
            "City / Prov / Postal:",
            false,
            "{A,B,C,E,G,H,J,K,L,M,N,P,R,S,T,V,X,Y}#{A,B,C,E,G,H,J,K,L,M,N,P,R,S,T,V,W,X,Y,Z} "
            "#{A,B,C,E,G,H,J,K,L,M,N,P,R,S,T,V,W,X,Y,Z}#",
            "&#& #&#",
            NorthAmericanPhone,
            NorthAmericanPhone};
  if (Format == "UK")
    return {true,
            "Town / / Postcode:",
            false,
            "&[&][&][&][#][#][&][ #&&]",
            "",
            "{##### ######,#### ### ####,### #### ####}[x#][#][#][#][#]",
            "###[#][#] ###[#] ###[#][x#][#][#][#][#]"};
  if (Format == "OTH") return {true, "City / State / ZIP:", false, "", "", "", ""};
  return {};
}

// Columns are separated by tabs, so each row must keep the order of the heading line. The clients
// appear in the order given; without any, the three heading lines remain.
std::vector<std::string> RelatedClientsReportLines(std::string_view Caption,
                                                   const std::vector<TRelatedClient>& Clients) {
  std::vector<std::string> Lines = {
      "Related Clients Report", std::string(Caption),
      "First Name\tLast Name\tClient ID\tRelationship with the Client"};
  for (const TRelatedClient& C : Clients)
    Lines.push_back(C.FirstName + "\t" + C.LastName + "\t" + C.ClientID + "\t" + C.Relationship);
  return Lines;
}

// ---- TRelationshipRules

int TRelationshipRules::BillToCountWith(const TDataSet& Relationship) {
  // The stored "Bill-To" rows of the client other than this one, and this one as it would be
  // stored.
  const cairn::TField* Record = Relationship.FieldByName("Record_ID");
  // A new row has no Record_ID yet; -1 is then passed, so that the comparison still holds for the
  // stored rows, which a null would prevent.
  TStatement S(FModule);
  int Count = S.Integer(
                   "Select Count(*) from Relationships where Person_ID = :Person_ID and "
                   "Relationship = 'Bill-To' and Indiv_ID > 0 and Record_ID <> :Record_ID",
                   {{"Person_ID", Relationship.FieldByName("Person_ID")->AsInteger()},
                    {"Record_ID", Record->IsNull() ? -1 : Record->AsInteger()}})
                  .value_or(0);
  // The statement left this row out, so it is added in its present, unposted form. One other
  // stored Bill-To and this row being made one give 2, which RelationshipRefusal turns down.
  if (FieldText(Relationship, "Relationship") == BillToKind &&
      Relationship.FieldByName("Indiv_ID")->AsInteger() > 0)
    ++Count;
  return Count;
}

// The check comes before any posting, so an answer of false leaves both rows in edit state and the
// dialog can stay open for a correction.
bool TRelationshipRules::CloseWithOK() {
  TCairnQuery& Relationship = FModule.Query("QueryEditRelationship");
  TCairnQuery& Individual = FModule.Query("QueryIndivLookup");
  const cairn::TField* Indiv = Relationship.FieldByName("Indiv_ID");
  const std::optional<std::string> Refusal =
      RelationshipRefusal(FieldText(Relationship, "Relationship"),
                          Indiv->IsNull() ? 0 : Indiv->AsInteger(), BillToCountWith(Relationship));
  if (Refusal) {
    if (!Refusal->empty()) FModule.Prompt().Show(pkWarning, *Refusal);
    return false;
  }
  if (Editing(Relationship)) {
    // The table gives no row numbers of its own.
    if (Relationship.FieldByName("Record_ID")->IsNull()) {
      TStatement S(FModule);
      Relationship.FieldByName("Record_ID")
          ->SetAsInteger(S.Integer("Select Max(Record_ID) from Relationships", {}).value_or(0) + 1);
    }
    Relationship.Post();
  }
  // Comes after the relationship, so if posting that raises, the individual is still unposted. The
  // individual query may be closed, hence the Active test.
  if (Individual.Active() && Editing(Individual)) Individual.Post();
  return true;
}

// Touches only rows still in edit state, so it does nothing after CloseWithOK has posted them.
// RunDialog relies on this, as it calls here after an OK too.
void TRelationshipRules::CancelDialog() {
  TCairnQuery& Relationship = FModule.Query("QueryEditRelationship");
  TCairnQuery& Individual = FModule.Query("QueryIndivLookup");
  if (Editing(Relationship)) Relationship.Cancel();
  if (Individual.Active() && Editing(Individual)) Individual.Cancel();
}

void TRelationshipRules::RetrieveIndividual() {
  TCairnQuery& Relationship = FModule.Query("QueryEditRelationship");
  TCairnQuery& Individual = FModule.Query("QueryIndivLookup");
  // Taken from the edited relationship row, so a newly chosen individual is followed even before
  // that row is posted.
  const int32_t Wanted = Relationship.FieldByName("Indiv_ID")->AsInteger();
  // The right individual is already loaded, so a refresh is enough and the question below is not
  // needed.
  if (Individual.Active() && !Individual.IsEmpty() &&
      Individual.FieldByName("Indiv_ID")->AsInteger() == Wanted) {
    Individual.Refresh();
    return;
  }
  // Closing the query would lose changes to the individual shown so far, so they are posted or
  // cancelled first.
  if (Individual.Active() && Editing(Individual)) {
    if (FModule.Prompt().Ask(pkConfirmation, SaveIndividualBeforeRetrievingText, pbYesNo) == paYes)
      Individual.Post();
    else
      Individual.Cancel();
  }
  Individual.Close();
  // The parameter is set while the query is closed and takes effect with the opening that follows.
  Individual.ParamByName("Indiv_ID").SetAsInteger(Wanted);
  FModule.OpenQuery(Individual);
}

// The window's list is a query of its own, apart from the one used for editing, so changes show
// there only after it is reopened. The hook is optional and is tested before the call.
void TRelationshipRules::ReopenShown() {
  TCairnQuery& Shown = FModule.Query("QueryRelationships");
  Shown.Close();
  FModule.OpenQuery(Shown);
  if (FModule.ClientWindow.EnableDisableRelationshipActions)
    FModule.ClientWindow.EnableDisableRelationshipActions();
}

bool TRelationshipRules::RunDialog(const TDialog& Dialog) {
  TCairnQuery& Relationship = FModule.Query("QueryEditRelationship");
  TCairnQuery& Individual = FModule.Query("QueryIndivLookup");
  // Ends the edit on every way out, also when loading or the dialog raises. An exception leaving a
  // destructor would end the program, so a failed cancel is logged and the closing still follows.
  struct TCleanUp {
    TRelationshipRules& Rules;
    TCairnQuery& Relationship;
    TCairnQuery& Individual;
    ~TCleanUp() {
      try {
        Rules.CancelDialog();
      } catch (...) {
        LogException("Relationship", std::current_exception());
      }
      Individual.Close();
      Relationship.Close();
    }
  };
  bool OK = false;
  {
    // The inner block makes the clean-up run before the list is reopened below, so the edit
    // queries are closed by then.
    TCleanUp CleanUp{*this, Relationship, Individual};
    RetrieveIndividual();
    OK = Dialog();
  }
  // After a cancel the list itself is unchanged, so only the state of the actions is brought up to
  // date.
  if (OK)
    ReopenShown();
  else if (FModule.ClientWindow.EnableDisableRelationshipActions)
    FModule.ClientWindow.EnableDisableRelationshipActions();
  return OK;
}

bool TRelationshipRules::AddRelationship(const TDialog& Dialog) {
  TCairnTable& Individuals = FModule.Table("TableIndividuals");
  if (!Individuals.Active()) FModule.OpenTable(Individuals, false);
  // The table may have been open for a while, so it is read again for the dialog to offer current
  // individuals.
  Individuals.Refresh();
  TCairnQuery& Relationship = FModule.Query("QueryEditRelationship");
  if (!Relationship.Active()) FModule.OpenQuery(Relationship);
  try {
    Relationship.Append();
  } catch (const cairn::EAbort&) {
    throw;
  } catch (const std::exception& E) {
    LogException("AddRelationship", std::current_exception());
    FModule.Prompt().Show(pkError, E.what());
  }
  return RunDialog(Dialog);
}

bool TRelationshipRules::EditRelationship(int32_t RecordID, const TDialog& Dialog) {
  TCairnQuery& Relationship = FModule.Query("QueryEditRelationship");
  if (!Relationship.Active()) FModule.OpenQuery(Relationship);
  // If the record is not among the query's rows, the query is closed here, because RunDialog,
  // which closes it otherwise, is not reached.
  if (!Relationship.Locate("Record_ID", cairn::Variant(RecordID), {})) {
    FModule.Prompt().Show(pkError, RelationshipNotFoundText);
    Relationship.Close();
    return false;
  }
  // From here RunDialog decides the outcome: CloseWithOK posts the edit, or the clean-up cancels
  // it.
  Relationship.Edit();
  return RunDialog(Dialog);
}

bool TRelationshipRules::DeleteRelationship(int32_t RecordID) {
  // False means only that the user declined; a failing statement raises instead.
  if (FModule.Prompt().Ask(pkConfirmation, DeleteRelationshipText, pbYesNo) != paYes) return false;
  TCairnQuery& Delete = FModule.Query("QueryDeleteRelationship");
  Delete.ParamByName("Record_ID").SetAsInteger(RecordID);
  ExecAndClose(Delete);
  ReopenShown();
  return true;
}

// The joins are inner ones, so a relationship is listed only if both its client and its individual
// exist. A client with two relationships to the same individual appears twice, once for each kind.
std::vector<TRelatedClient> TRelationshipRules::RelatedClients(int32_t IndivID) {
  std::vector<TRelatedClient> Clients;
  TStatement S(FModule);
  S.ForEach(
      "Select C.First_Name, C.Last_Name, C.Person_ID, C.Client_ID, R.Relationship, "
      "I.First_Name as IndivFirst, I.Last_Name as IndivLast, I.Organization as "
      "IndivOrganization from Relationships R join Clients C on C.Person_ID = R.Person_ID "
      "join Individuals I on I.Indiv_ID = R.Indiv_ID where R.Indiv_ID = :Indiv_ID order by "
      "C.Last_Name",
      {{"Indiv_ID", IndivID}}, [&](TDataSet& D) {
        // The braces fill TRelatedClient by position, so this order must follow its members. The
        // select list may be in any order, since its fields are read by name.
        Clients.push_back(
            {D.FieldByName("Person_ID")->AsInteger(), D.FieldByName("Client_ID")->AsString(),
             D.FieldByName("First_Name")->AsString(), D.FieldByName("Last_Name")->AsString(),
             D.FieldByName("Relationship")->AsString()});
      });
  return Clients;
}

// True means that the row was deleted. The user confirms before the related clients are looked up,
// so an OK can still end in the list of clients and an answer of false.
bool TRelationshipRules::DeleteIndividual(
    const std::function<void(const std::string&, const std::vector<TRelatedClient>&)>&
        ShowRelated) {
  TCairnTable& Individuals = FModule.Table("TableIndividuals");
  if (!Individuals.Active() || Individuals.IsEmpty()) return false;
  if (FModule.Prompt().Ask(pkConfirmation, DeleteIndividualText, pbOKCancel) != paOK) return false;
  const std::string Caption =
      "Clients related to " + IndividualDisplayName(FieldText(Individuals, "FIRST_NAME"),
                                                    FieldText(Individuals, "LAST_NAME"),
                                                    FieldText(Individuals, "ORGANIZATION"), true);
  const std::vector<TRelatedClient> Related =
      RelatedClients(Individuals.FieldByName("INDIV_ID")->AsInteger());
  // One related client is enough to stop the deletion, which would otherwise leave its
  // relationship pointing to an individual that is gone.
  if (!Related.empty()) {
    ShowRelated(Caption, Related);
    return false;
  }
  Individuals.Delete();
  return true;
}

void TRelationshipRules::ShowRelatedClients(
    const std::function<void(const std::string&, const std::vector<TRelatedClient>&)>&
        ShowRelated) {
  TCairnTable& Individuals = FModule.Table("TableIndividuals");
  if (!Individuals.Active() || Individuals.IsEmpty()) return;
  const std::vector<TRelatedClient> Related =
      RelatedClients(Individuals.FieldByName("INDIV_ID")->AsInteger());
  if (Related.empty()) {
    FModule.Prompt().Show(pkInformation, NoRelatedClientsText);
    return;
  }
  // Here the organization is added only if the individual has no name, while DeleteIndividual
  // shows it next to the name as well.
  ShowRelated(
      "Clients related to " + IndividualDisplayName(FieldText(Individuals, "FIRST_NAME"),
                                                    FieldText(Individuals, "LAST_NAME"),
                                                    FieldText(Individuals, "ORGANIZATION"), false),
      Related);
}

void TRelationshipRules::SortIndividuals(std::string_view Column) {
  const std::optional<std::string> Index = IndividualSortIndex(Column);
  if (!Index) {
    FModule.Prompt().Show(pkWarning, NotSortableText);
    return;
  }
  // Changing the index reorders the table; after the warning above the earlier order stays.
  FModule.Table("TableIndividuals").SetIndexName(*Index);
}

void TRelationshipRules::ImportClientName() {
  TCairnTable& Client = FModule.Table("TableClients");
  TCairnTable& Individual = FModule.Table("TableIndividuals");
  // Edit state is entered before the question, so after a No the row is still in edit, with its
  // values unchanged. Nothing here posts it.
  if (!Editing(Individual)) Individual.Edit();
  const std::string First = FieldText(Individual, "FIRST_NAME"),
                    Last = FieldText(Individual, "LAST_NAME");
  // With both names empty there is nothing to lose, and the client's name is filled in without a
  // question.
  if (!First.empty() || !Last.empty()) {
    const std::string Question =
        "You are about to replace the current Individual's name (" + First + " " + Last +
        ")\r\nwith " + FieldText(Client, "FIRST_NAME") + " " + FieldText(Client, "LAST_NAME") +
        "!\r\nIs that what you want to do?";
    if (FModule.Prompt().Ask(pkConfirmation, Question, pbYesNo) != paYes) return;
  }
  Copy(Client, Individual, {{"FIRST_NAME", "FIRST_NAME"}, {"LAST_NAME", "LAST_NAME"}});
}

void TRelationshipRules::ImportClientAddress() {
  TCairnTable& Client = FModule.Table("TableClients");
  TCairnTable& Individual = FModule.Table("TableIndividuals");
  if (!Editing(Individual)) Individual.Edit();
  if (!AllEmpty(Individual, {"ADDRESS1", "CITY", "STATE", "ZIP"})) {
    const std::string Question =
        "You are about to replace the current Individual's address with "
        "\r\n" +
        FieldText(Client, "ADDRESS1") + "\r\n" + FieldText(Client, "CITY") + " " +
        FieldText(Client, "STATE") + " " + FieldText(Client, "ZIP") +
        "\r\nIs that what you want to do?";
    if (FModule.Prompt().Ask(pkConfirmation, Question, pbYesNo) != paYes) return;
  }
  // Empty fields are copied too, so an old second address line does not remain under the new
  // address.
  Copy(Client, Individual,
       {{"ADDRESS1", "ADDRESS1"},
        {"ADDRESS2", "ADDRESS2"},
        {"CITY", "CITY"},
        {"STATE", "STATE"},
        {"ZIP", "ZIP"}});
}

void TRelationshipRules::ImportClientPhones() {
  TCairnTable& Client = FModule.Table("TableClients");
  TCairnTable& Individual = FModule.Table("TableIndividuals");
  if (!Editing(Individual)) Individual.Edit();
  // The question comes up only if at least one of the three is filled, since the second test is
  // skipped otherwise.
  if (!AllEmpty(Individual, {"PHONE1", "PHONE2", "EMAIL"}) &&
      FModule.Prompt().Ask(pkConfirmation, ReplacePhonesText, pbYesNo) != paYes)
    return;
  // The client keeps the first phone's kind as a letter and the individual as a word, so it cannot
  // go through Copy. With an unknown code PHONE1_DESC keeps its earlier text, although the number
  // itself is replaced.
  if (const std::optional<std::string> Kind = IndividualPhoneDesc(FieldText(Client, "PHONE_DESC")))
    Individual.FieldByName("PHONE1_DESC")->SetAsString(*Kind);
  Copy(Client, Individual,
       {{"PHONE", "PHONE1"}, {"ODESC", "PHONE2_DESC"}, {"OPHONE", "PHONE2"}, {"EMAIL", "EMAIL"}});
}

}  // namespace bv
