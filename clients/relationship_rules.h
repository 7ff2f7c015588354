#pragma once
// Individuals and the client's relationships with them: the relationship dialog's pick list,
// caption and closing checks (one "Bill-To" party per client, checked before anything is
// stored), adding, editing and deleting relationships, deleting an individual only when no
// relationship refers to it, the clients related to an individual, the sort orders of the
// register, the postal formats of both dialogs and the imports from the current client.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/alerts_rules.h"  // NotSortableText, shared with the alerts list

namespace cairn {
class TDataSet;
}

namespace bv {

class TDataModule1;

inline constexpr std::string_view BillToKind = "Bill-To";
inline constexpr std::string_view DefaultAwareLabel =
    "Relation is aware of client's medical status";
inline constexpr std::string_view RelationshipBlankText = "The Relationship has been left blank!";
inline constexpr std::string_view NoIndividualText =
    "No Individual has been chosen for this relationship.";
inline constexpr std::string_view SecondBillToText =
    "You already have a Bill-To relationship. \r\nThere can be only one per client.";
inline constexpr std::string_view RelationshipNotFoundText =
    " Error locating the Relationship by Record_ID. ";
inline constexpr std::string_view DeleteRelationshipText = "Delete the selected Relationship?";
inline constexpr std::string_view DeleteIndividualText = "Delete the selected Individual?";
inline constexpr std::string_view NoRelatedClientsText =
    "There are no Clients related to this Individual.";
inline constexpr std::string_view RelatedClientsExplanation =
    "This individual is affiliated with the following clients, and therefore can't be deleted. "
    "Remove these affiliations and then this individual can be deleted.";
inline constexpr std::string_view RelatedClientNotFoundText =
    "Unable to locate the related Client by the Person_ID!";
inline constexpr std::string_view SaveIndividualFirstText =
    "Save your changes to the current Individual?";
inline constexpr std::string_view SaveIndividualBeforeRetrievingText =
    "Save your changes to the current Individual \r\nbefore retrieving the new Individual?";
inline constexpr std::string_view SaveIndividualOnCloseText =
    "Save your changes to the individual?";
inline constexpr std::string_view SaveRelationshipOnCloseText =
    "Save your changes to this relationship?";
inline constexpr std::string_view ReplacePhonesText =
    "You are about to replace the current Individual's phone and \r\nemail entries!\r\nIs that "
    "what you want to do?";
inline constexpr std::string_view SelectIndividualPrompt =
    "Select the related individual by using the\n'Related Individual ID' lookup above.";

// The pick list: the lines of RELATIONSHIP_LIST, then "Bill-To".
std::vector<std::string> RelationshipKinds(std::string_view ConfigList);
// The awareness box's caption: AWARE_LABEL, or the default when empty.
std::string AwareCaption(std::string_view ConfigLabel);

// The refusal of the relationship dialog's OK for a kind, an individual number and the number
// of the client's "Bill-To" relationships with an individual counting this one: none when it may
// close; an empty text refuses without a message.
std::optional<std::string> RelationshipRefusal(std::string_view Kind, int32_t IndivID,
                                               int BillToCount);

// The index of the All Individuals grid for a column title's field; none is not sortable.
std::optional<std::string> IndividualSortIndex(std::string_view Column);
// The incremental search's field for an index of the individual dialog ("" for none).
std::string IndividualSearchField(std::string_view Index);
// The individual's phone kind for a client's one-letter Phone_Desc; none leaves it.
std::optional<std::string> IndividualPhoneDesc(std::string_view ClientPhoneDesc);
// The name the related clients' caption shows after "Clients related to "; with the
// organisation appended (deleting) or only when there is no name (showing).
std::string IndividualDisplayName(std::string_view First, std::string_view Last,
                                  std::string_view Organization, bool WithOrganization);

// The postal format of both dialogs.
struct TPostalFormat {
  bool Known = false;  // another value leaves the dialogs as designed
  std::string CityLabel;
  bool ZipLookup = false;  // the ZIP lookup shows instead of the plain edit
  std::string IndividualPostalMask, RelationshipPostalMask;
  std::string IndividualPhoneMask, RelationshipPhoneMask;
};
TPostalFormat PostalFormatFor(std::string_view Format);

// One client related to an individual.
struct TRelatedClient {
  int32_t PersonID = 0;
  std::string ClientID, FirstName, LastName, Relationship;
};

// The "Related Clients Report" as lines: its title, the heading with the individual, the column
// titles, then one line per client, columns separated by tabs.
std::vector<std::string> RelatedClientsReportLines(std::string_view Caption,
                                                   const std::vector<TRelatedClient>& Clients);

class TRelationshipRules {
 public:
  explicit TRelationshipRules(TDataModule1& Module) : FModule(Module) {}

  // The dialog over QueryEditRelationship (the row in insert or edit) and QueryIndivLookup; it
  // calls CloseWithOK when OK is pressed and answers true when it closed with OK.
  using TDialog = std::function<bool()>;
  // Add (or edit the relationship with this Record_ID) through the dialog.
  bool AddRelationship(const TDialog& Dialog);
  bool EditRelationship(int32_t RecordID, const TDialog& Dialog);
  // OK of the dialog: checks the relationship counting itself, then posts it and its
  // individual. False (after the warning, if any) keeps the dialog open and stores nothing.
  bool CloseWithOK();
  // Cancel of the dialog: both edits are cancelled.
  void CancelDialog();
  // The relationship's individual is shown again (after its number changed).
  void RetrieveIndividual();
  bool DeleteRelationship(int32_t RecordID);

  std::vector<TRelatedClient> RelatedClients(int32_t IndivID);
  // Deletes the current individual of TableIndividuals after the question, unless clients are
  // related to it: then they are handed to ShowRelated (with the explanation) and it stays.
  bool DeleteIndividual(const std::function<void(const std::string& Caption,
                                                 const std::vector<TRelatedClient>&)>& ShowRelated);
  // The related clients of the current individual, or the notice that there are none.
  void ShowRelatedClients(
      const std::function<void(const std::string& Caption, const std::vector<TRelatedClient>&)>&
          ShowRelated);
  // Sorts TableIndividuals by a column title's field, or warns.
  void SortIndividuals(std::string_view Column);

  // The imports from the current client into the current individual (put into edit first).
  void ImportClientName();
  void ImportClientAddress();
  void ImportClientPhones();

 private:
  int BillToCountWith(const cairn::TDataSet& Relationship);
  bool RunDialog(const TDialog& Dialog);
  // QueryRelationships closed and opened again, and the buttons following it.
  void ReopenShown();
  TDataModule1& FModule;
};

}  // namespace bv
