/*
 * Works out which client-record controls are visible from the configuration's tree of checked
 * nodes. DesignComponentVisibility gives the starting map, and ApplyComponentVisibility then
 * changes that map in place: first node by node through the table, then by rules that depend on
 * the result of the walk. A node's text is the key into the table, so the texts here must match
 * those of the tree exactly. Controls whose node does not occur in the tree keep the value they
 * came in with, unless a later rule sets them.
 */
#include "clients/component_visibility.h"

#include <initializer_list>

namespace bv {

const char* const RecertificationWarning =
    "The \"Recertification Date\" is set to invisible but \"Weeks Until \r\nRertification\" "
    "contains a value. In the \r\nConfiguration Utility set \"Weeks Until Recertification\" to "
    "zero \r\nand the \"Recertication Date\" will then be set to invisible as \r\ndesired.";

// The table is built on the first call and lives until the program ends, so the returned reference
// and the name pointers stay valid. Matching is by whole text and case, brackets included, as in
// "[Households]". A control renamed in the window must be renamed here too, since the names are
// plain map keys that nothing checks at compile time.
const std::vector<TVisibilityEntry>& ComponentVisibilityTable() {
  // A second control "follows" the first: both take the node's state, so a follower is listed
  // like any other control of its entry. "Security Code" has no control: the code is never kept.
  static const std::vector<TVisibilityEntry> Table = {
      {"Unique Identifier", {"DBEditURN", "LabelURN"}},
      {"Organization Client", {"DBCheckBoxOrganization"}},
      {"User-Defined Address Drop-Down", {"RzGroupBoxUserDef5"}},
      {"User-Defined Numeric Field", {"DBEditScore", "DBTextAppUserDef3Label"}},
      {"User-Defined Field", {"DBEditAppUserDef1", "DBTextAppUserDefLabel"}},
      {"Application Checklist", {"QzDbCheckListBoxAppUserDef2"}},
      {"Staff Contact", {"wwDBLookupComboStaffContact", "LabelStaffContact"}},
      {"Date of Birth", {"wwDBDateTimePickerBirthday", "LabelDOB", "LabelAge"}},
      {"Social Security Number", {"LabelSSN", "LabelSSNPrompt", "wwDBEditSSN"}},
      {"Gender", {"DBComboBoxGender", "LabelGender"}},
      {"Sexual Orientation", {"wwDBComboBoxSexualOrientation", "LabelSexualOrientation"}},
      {"TransGender", {"wwDBComboBoxTransGender", "LabelTransGender"}},
      {"Race", {"wwDBComboBoxRace", "LabelRace"}},
      {"Ethnicity", {"DBCheckBoxEthnicity"}},
      {"Multiple-Choice Ethnicities", {"RzDBGridEthnicities", "LabelMultiEthnicities"}},
      {"Height", {"wwDBEditHeight", "LabelHeight"}},
      {"Usual Weight", {"wwDBEditUsualWeight1", "LabelUsualWeight1"}},
      {"Marital Status", {"wwDBComboBoxMaritalStatus", "LabelMaritalStatus"}},
      {"Rural", {"DBCheckBoxRural"}},
      {"Handicapped/Frail", {"DBCheckBoxHandicapped"}},
      {"Veteran Status", {"wwDBComboBoxVetStatus", "LabelVetStatus"}},
      {"[Households]",
       {"RzDBLabelHouseholdName", "LabelMemberOfHousehold", "ButtonHouseholdMembers",
        "ButtonHouseholds", "ButtonHouseholdWizard"}},
      {"Number of Children", {"DBEditNumberOfChildren", "LabelNumberofChildren"}},
      {"Number Children Receiving", {"DBEditChildrenReceiving", "LabelChildRcvg"}},
      {"Number in Household", {"DBEditNumberInHousehold", "LabelNumberInHousehold"}},
      {"Dependent/Caregiver", {"DBCheckBoxDependent"}},
      {"Income Category", {"wwDBComboIncome", "LabelIncomeCategory"}},
      {"Income per Month", {"DBEdit_Income_per_Month", "LabelIncome"}},
      {"Income Sources", {"QzDbCheckListBoxIncomeSources", "LabelIncomeSources"}},
      {"Poverty Percentage", {"ESBDbMaskEditPovertyPercentage", "LabelPovertyPercentage"}},
      {"Primary Language", {"wwDBComboBoxLanguage", "LabelLanguage"}},
      {"Illiterate", {"DBCheckBoxIlliterate"}},
      {"Ability to Speak English",
       {"wwDBComboBoxEnglishProficiency", "LabelEnglishProficiency"}},
      {"Communication Language",
       {"wwDBComboCommunicationLanguage", "LabelCommunicationLanguage"}},
      {"Edit Field 1", {"DBEditUserDef1", "DBTextUserDef1"}},
      {"Edit Field 2", {"wwDBComboBoxUserDef2", "DBTextUserDef2"}},
      {"Checklist 1", {"QzDbCheckListBoxUserDef3", "DBTextUserDef3"}},
      {"Card Number", {"wwDBEditCCNumber"}},
      {"Security Code", {}},
      {"Expiration", {"wwDBEditCCExpiration"}},
      {"Cardholder Name", {"DBEditCCCardHolder"}},
      {"Housing/Living Arrangement", {"wwDBComboBoxHousing"}},
      {"Plan", {"wwDBComboBoxInsurancePlan"}},
      {"Account Number", {"DBEditInsuranceNumber"}},
      {"Contractual Start", {"wwDBDateTimePickerContractualStart", "LabelContractualStart"}},
      {"Contractual Stop", {"wwDBDateTimePickerContractualStop", "LabelContractualStopDate"}},
      {"Recertification Date", {"wwDBDateTimePickerReCert", "LabelRecertificationDate"}},
      {"Record", {"ButtonMissedMeal"}},
      {"Excuse", {"ButtonExcuseMissedMeal"}},
      {"Delete", {"ButtonDeleteMissedMeal"}},
      {"Other Services Used", {"GroupBoxOtherServices"}},
      {"Cold Bag Code", {"GroupBoxColdBag"}},
      {"Cuisine", {"GroupBoxCuisine"}},
      {"Preferences/Dislikes", {"GroupBoxPreferences"}},
      {"Preferred Delivery Window",
       {"LabelPreferredWindow", "LabelWindowTo", "RzDBComboBoxWindowStart",
        "RzDBComboBoxWindowEnd"}},
      {"Cross Street", {"PanelCrossStreet"}},
      {"HIV Status", {"wwDBComboBoxHIV", "LabelHIV"}},
      {"User-Defined Checkbox", {"DBCheckBoxUserDef4"}},
      {"Mental Health DX", {"DBEditMentalHealthDX", "LabelMentalHealth"}},
  };
  return Table;
}

TControlVisibility DesignComponentVisibility() {
  TControlVisibility Controls;
  for (const TVisibilityEntry& Entry : ComponentVisibilityTable())
    for (const char* Name : Entry.Controls) Controls[Name] = true;
  // These two containers belong to no table entry. They are added here so that the map holds them
  // from the start; ApplyComponentVisibility derives their state from the controls inside them.
  Controls["RzGroupBoxMissedDeliveries"] = true;
  Controls["RzSizePanelOtherInformation"] = true;
  // These two must come after the loop, which has just set them to true along with the rest of the
  // table.
  Controls["RzGroupBoxUserDef5"] = false;
  Controls["wwDBEditSSN"] = false;
  return Controls;
}

void ApplyComponentVisibility(const std::vector<TCheckTreeNode>& Tree, int32_t RecertWeeks,
                              int ScreenWidth, TControlVisibility& Controls,
                              std::vector<std::string>& Warnings) {
  // Limits the warning to one for each call, even if the tree holds the node more than once; a
  // further call with the same list adds it again.
  bool Warned = false;
  for (const TCheckTreeNode& Node : Tree) {
    // The state is taken once for each node and given to every control of the matching entry. If
    // two nodes carry the same text, the later one in the tree decides.
    const bool Checked = CheckTreeNodeChecked(Node);
    for (const TVisibilityEntry& Entry : ComponentVisibilityTable()) {
      // A node whose text matches no entry changes nothing, and an entry with an empty control
      // list matches without effect.
      if (Node.Text != Entry.Text) continue;
      if (Node.Text == "Recertification Date" && !Checked) {
        // An unchecked date node hides its controls when no weeks are configured. With 26 weeks,
        // for example, the picker and its label stay visible and the warning is added; a negative
        // number leaves both as they were.
        if (RecertWeeks == 0) {
          for (const char* Name : Entry.Controls) Controls[Name] = false;
        } else if (RecertWeeks > 0) {
          // Weeks until recertification need the date: it stays, and the user is told.
          for (const char* Name : Entry.Controls) Controls[Name] = true;
          if (!Warned) Warnings.emplace_back(RecertificationWarning);
          Warned = true;
        }
        // Skips the general assignment below, which would hide the date controls again because the
        // node is unchecked.
        continue;
      }
      for (const char* Name : Entry.Controls) Controls[Name] = Checked;
    }
  }
  // This runs after the walk so that a narrow screen overrules a checked node. It can hide but not
  // show: at 974 the listed controls are hidden, at 975 they keep what the walk gave them.
  if (ScreenWidth < MinimumWideScreen)
    for (const char* Name : {"RzGroupBoxUserDef5", "LabelPreferredWindow",
                             "RzDBComboBoxWindowStart", "RzDBComboBoxWindowEnd"})
      Controls[Name] = false;
  // Excusing and deleting depend on recording: without the record button the other two go as well,
  // even if their own nodes are checked. Indexing the map adds a missing name as false, so an
  // absent record button counts as hidden.
  if (!Controls["ButtonMissedMeal"]) {
    Controls["ButtonExcuseMissedMeal"] = false;
    Controls["ButtonDeleteMissedMeal"] = false;
  }
  // Must follow the rule above, which may just have hidden two of these buttons. The group box
  // then disappears together with its last button instead of standing empty.
  Controls["RzGroupBoxMissedDeliveries"] = Controls["ButtonMissedMeal"] ||
                                           Controls["ButtonExcuseMissedMeal"] ||
                                           Controls["ButtonDeleteMissedMeal"];
  // One visible control of the three is enough to keep the panel. With the user-defined field and
  // the checklist hidden but the score visible, for instance, the panel still shows.
  Controls["RzSizePanelOtherInformation"] = Controls["DBEditAppUserDef1"] ||
                                            Controls["QzDbCheckListBoxAppUserDef2"] ||
                                            Controls["DBEditScore"];
}

}  // namespace bv
