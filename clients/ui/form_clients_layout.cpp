// The main window's configuration-driven layout: its twelve client pages and their controls, the
// visibility tree, the staff member's tabs, the pick lists and masks, the tab change, the
// calculators and the rich-text commands.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>
#include <map>
#include <tuple>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/rules_support.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/db_edit.h"
#include "app/ui/db_radio_group.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/db_spin_edit.h"
#include "app/ui/picture_mask.h"
#include "app/ui/qt_text.h"
#include "app/ui/qz_db_check_list_box.h"
#include "app/ui/rtf_codec.h"
#include "clients/check_tree.h"
#include "clients/client_layout_rules.h"
#include "clients/client_tab_rules.h"
#include "clients/component_visibility.h"
#include "clients/main_window_rules.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/frame_funding.h"
#include "clients/ui/frame_health.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/statement.h"
#include "ui_form_clients.h"

namespace bv {

namespace {

// One row of a page: its widgets left to right, each with its caption (labels, boxes, buttons).
struct TClientRow {
  // The tab number from 0 to 11, an index into FPages. It is not the tab's position on screen,
  // because the tabs are added from 11 down to 0.
  int Page;
  std::vector<std::pair<const char*, const char*>> Widgets;
};

// Where the client-record controls live. Names are the widgets' object names.
const std::vector<TClientRow>& ClientPageRows() {
  // The order here is the layout: rows of one page go to successive grid lines, and the widgets of
  // a row to columns 0, 1, 2 and so on. Columns 1 and 3 stretch, which suits rows of caption,
  // edit, caption, edit. The widget class follows from the name, see MakeClientWidget, so renaming
  // an entry can change its class as well as break the lookups by name. The row that starts with
  // DBCheckBoxMon is laid out apart.
  static const std::vector<TClientRow> Rows = {
      // 11 "Client Services"
      {11, {{"LabelURN", "Unique ID:"}, {"DBEditURN", ""}, {"LabelStaffContact", "Staff Contact:"},
            {"wwDBLookupComboStaffContact", ""}}},
      {11, {{"DBCheckBoxOrganization", "Organization"}}},
      {11, {{"wwCheckBoxDocCompleted", "Document Completed"}, {"wwDBComboBoxDocumentStatus", ""},
            {"wwCheckBoxMeetsCondition", "Meets Conditions"}, {"wwDBComboBoxConditionStatus", ""}}},
      {11, {{"LabelOPhone", "Other Phone:"}, {"wwDBEditOPhone", ""}, {"LabelODesc", "Other Phone Kind:"},
            {"DBEditODesc", ""}}},
      // 1 "Health/Nutrition"
      {1, {{"LabelHeight2", "Height:"}, {"wwDBEditHeight2", ""}, {"LabelUsualWeight2", "Usual Weight:"},
           {"wwDBEditUsualWeight2", ""}}},
      // 8 "Biographic Info"
      {8, {{"LabelGender", "Gender:"}, {"DBComboBoxGender", ""}, {"LabelSexualOrientation", "Sexual Orientation:"},
           {"wwDBComboBoxSexualOrientation", ""}}},
      {8, {{"LabelTransGender", "Transgender:"}, {"wwDBComboBoxTransGender", ""}, {"LabelRace", "Race:"},
           {"wwDBComboBoxRace", ""}}},
      {8, {{"DBCheckBoxEthnicity", "Hispanic/Latino"}, {"LabelMultiEthnicities", "Ethnicities:"},
           {"RzDBGridEthnicities", ""}}},
      {8, {{"LabelHeight", "Height:"}, {"wwDBEditHeight", ""}, {"LabelUsualWeight1", "Usual Weight:"},
           {"wwDBEditUsualWeight1", ""}}},
      {8, {{"LabelIdealWeight", "Ideal Weight:"}, {"wwDBEditIdealWeight", ""},
           {"LabelMaritalStatus", "Marital Status:"}, {"wwDBComboBoxMaritalStatus", ""}}},
      {8, {{"DBCheckBoxRural", "Rural"}, {"DBCheckBoxHandicapped", "Handicapped/Frail"},
           {"LabelVetStatus", "Veteran:"}, {"wwDBComboBoxVetStatus", ""}}},
      {8, {{"LabelMemberOfHousehold", "Household:"}, {"RzDBLabelHouseholdName", ""},
           {"ButtonHouseholdMembers", "Members"}, {"ButtonHouseholds", "Households"},
           {"ButtonHouseholdWizard", "Wizard"}}},
      {8, {{"LabelNumberofChildren", "Children:"}, {"DBEditNumberOfChildren", ""},
           {"LabelChildRcvg", "Children Receiving:"}, {"DBEditChildrenReceiving", ""}}},
      {8, {{"LabelNumberInHousehold", "In Household:"}, {"DBEditNumberInHousehold", ""},
           {"DBCheckBoxDependent", "Dependent/Caregiver"}}},
      {8, {{"LabelIncomeCategory", "Income Category:"}, {"wwDBComboIncome", ""},
           {"LabelIncome", "Income per Month:"}, {"DBEdit_Income_per_Month", ""}}},
      {8, {{"LabelIncomeSources", "Income Sources:"}, {"QzDbCheckListBoxIncomeSources", ""},
           {"LabelPovertyPercentage", "Poverty Percentage"}, {"ESBDbMaskEditPovertyPercentage", ""}}},
      {8, {{"LabelLanguage", "Language:"}, {"wwDBComboBoxLanguage", ""},
           {"DBCheckBoxIlliterate", "Illiterate"}}},
      {8, {{"LabelEnglishProficiency", "Speaks English:"}, {"wwDBComboBoxEnglishProficiency", ""},
           {"LabelCommunicationLanguage", "Communication:"}, {"wwDBComboCommunicationLanguage", ""}}},
      {8, {{"LabelHIV", "HIV Status:"}, {"wwDBComboBoxHIV", ""}, {"LabelMentalHealth", "Mental Health DX:"},
           {"DBEditMentalHealthDX", ""}}},
      {8, {{"DBTextUserDef1", "User Field 1:"}, {"DBEditUserDef1", ""}, {"DBTextUserDef2", "User Field 2:"},
           {"wwDBComboBoxUserDef2", ""}}},
      {8, {{"DBTextUserDef3", "Checklist:"}, {"QzDbCheckListBoxUserDef3", ""},
           {"DBCheckBoxUserDef4", "User Checkbox"}, {"RzGroupBoxUserDef5", "User-Defined"}}},
      // 7 "Status/Dates"
      {7, {{"LabelContractualStart", "Contractual Start:"}, {"wwDBDateTimePickerContractualStart", ""},
           {"LabelContractualStopDate", "Contractual Stop:"}, {"wwDBDateTimePickerContractualStop", ""}}},
      {7, {{"LabelRecertificationDate", "Recertification:"}, {"wwDBDateTimePickerReCert", ""},
           {"LabelDateStartedAnyService", "First Service Date:"}, {"RzDBLabelFirstCounselingDate", ""}}},
      // 4 "Funding/Billing"
      {4, {{"LabelCreditCardInfo", "Credit Card Info"}, {"wwDBEditCCNumber", ""},
           {"wwDBEditCCExpiration", ""}, {"DBEditCCCardHolder", ""}}},
      {4, {{"LabelInsuranceInfo", "Insurance Plan / #:"}, {"wwDBComboBoxInsurancePlan", ""},
           {"DBEditInsuranceNumber", ""}}},
      {4, {{"LabelHousingArrangement", "Housing/Living Arr:"}, {"wwDBComboBoxHousing", ""}}},
      {4, {{"LabelFundedService", "Funded Service:"}, {"wwDBComboBoxFundedService", ""},
           {"LabelFundingSource", "Funding Source:"}, {"wwDBComboBoxFundingSources", ""}}},
      {4, {{"LabelFundingItem", "Rate Item:"}, {"wwDBComboBoxFundingItems", ""},
           {"LabelPledgeItem", "Pledge Item:"}, {"wwDBComboBoxPledgeItems", ""}}},
      // 5 "Service/Diet"
      {5, {{"RzDBRadioGroupServices", "Delivery Service"}, {"RzGroupBoxServices", "Delivery Service"},
           {"LabelDietRestrictions", "Diets:"}, {"QzDbCheckListBoxDietRestrictions", ""}}},
      {5, {{"GroupBoxOtherServices", "Other Services Used"}, {"GroupBoxColdBag", "Cold Bag Code"},
           {"GroupBoxCuisine", "Cuisine"}}},
      {5, {{"GroupBoxPreferences", "Preferences/Dislikes"}}},
      // 9 "Notes"
      {9, {{"LabelCategoryFilter", "Category:"}, {"wwDBComboBoxCategoryFilter", ""}}},
      // 3 "Delivery/Route"
      {3, {{"LabelWeeklySchedule", "Schedule:"}, {"wwDBComboBoxSchedule", ""},
           {"LabelDeliveryType", "Delivery Type:"}, {"wwDBComboBoxDeliveryType", ""}}},
      {3, {{"LabelDefaultRoute", "Default Route:"}, {"DBLookupComboDefaultRoute", ""},
           {"LabelDefaultStop", "Default Stop:"}, {"wwDBSpinEditDefStop", ""}}},
      {3, {{"DBCheckBoxMon", "Mon"}, {"DBCheckBoxTue", "Tue"}, {"DBCheckBoxWed", "Wed"},
           {"DBCheckBoxThu", "Thu"}, {"DBCheckBoxFri", "Fri"}, {"DBCheckBoxSat", "Sat"},
           {"DBCheckBoxSun", "Sun"}}},
      {3, {{"LabelPreferredWindow", "Preferred Window:"}, {"RzDBComboBoxWindowStart", ""},
           {"LabelWindowTo", "to"}, {"RzDBComboBoxWindowEnd", ""}}},
      {3, {{"RzGroupBoxMissedDeliveries", "Missed Deliveries"}, {"PanelCrossStreet", ""}}},
  };
  return Rows;
}

// The children the boxes and panels hold.
const std::map<std::string, std::vector<std::pair<const char*, const char*>>>& ClientBoxChildren() {
  // Keyed by the container's object name. MakeClientWidget looks each new widget up here and
  // builds the listed children inside it, so the children need no entry in ClientPageRows. None of
  // the children is itself a key, so the nesting ends after one level.
  static const std::map<std::string, std::vector<std::pair<const char*, const char*>>> Children = {
      {"RzGroupBoxMissedDeliveries",
       {{"ButtonMissedMeal", "Record"}, {"ButtonExcuseMissedMeal", "Excuse"}, {"ButtonDeleteMissedMeal", "Clear"}}},
      {"RzGroupBoxUserDef5", {{"wwDBComboBoxUserDef5", ""}}},
      {"PanelCrossStreet", {{"LabelCrossStreet", "Cross Street:"}, {"DBEditCrossStreet", ""}}},
      {"GroupBoxPreferences", {{"DBRichEditPreferences", ""}}},
      {"GroupBoxCuisine", {{"DBTextCuisine", ""}}},
      {"GroupBoxColdBag", {{"wwDBComboBoxColdBag", ""}}},
      {"GroupBoxOtherServices", {{"QzDbCheckListBoxServices", ""}}},
      {"RzGroupBoxServices", {{"wwDBLookupComboServices", ""}}},
      {"RzSizePanelOtherInformation",
       {{"DBTextAppUserDefLabel", "User Field:"}, {"DBEditAppUserDef1", ""},
        {"QzDbCheckListBoxAppUserDef2", ""}, {"DBTextAppUserDef3Label", "Score:"}, {"DBEditScore", ""}}},
  };
  return Children;
}

bool ClientHistoryCombo(const std::string& Name) {
  // The same four names are listed again in BuildClientPages and LoadComboHistories, and the lists
  // have to agree. BuildClientPages connects to the line edit of these combos, which a QComboBox
  // has only while it is editable, so they depend on the SetFreeText call this test leads to.
  return Name == "wwDBComboBoxInsurancePlan" || Name == "wwDBComboBoxHousing" ||
         Name == "wwDBComboBoxUserDef2" || Name == "wwDBComboBoxUserDef5";
}

// The client columns the generated edits show and write; an edit not named here holds none.
const std::map<std::string, const char*>& ClientEditFields() {
  // The map does two jobs: BuildClientPages binds the columns from it, and MakeClientWidget makes
  // an otherwise unmatched name a TDBEdit when it is found here, or a plain QLineEdit when it is
  // not. HEIGHT and USUAL_WEIGHT each occur twice, since the health page and the biographic page
  // both show them.
  static const std::map<std::string, const char*> Fields = {
      {"DBEditURN", "URN"},
      {"wwDBEditHeight", "HEIGHT"},
      {"wwDBEditUsualWeight1", "USUAL_WEIGHT"},
      {"wwDBEditIdealWeight", "IDEAL_WEIGHT"},
      {"DBEditNumberOfChildren", "CHILD_NBR"},
      {"DBEditChildrenReceiving", "CHILD_RECV"},
      {"DBEditNumberInHousehold", "NUMBER_IN_HOUSEHOLD"},
      {"DBEdit_Income_per_Month", "INCOME_MONTH"},
      {"ESBDbMaskEditPovertyPercentage", "FEDERAL_POVERTY_PERCENTAGE"},
      {"DBEditMentalHealthDX", "MENTAL_HLTH_DX"},
      {"DBEditUserDef1", "USER_DEF1"},
      {"DBEditInsuranceNumber", "INSURANCE_ID_NUMBER"},
      // The card columns are stored scrambled: the edits show and write their clear forms.
      {"DBEditCCCardHolder", "CC_Cardholder_Decrypted"},
      {"wwDBEditCCExpiration", "CC_Expiration_Decrypted"},
      {"wwDBEditSSN", "SSN_Decrypted"},
      {"wwDBEditOPhone", "OPHONE"},
      {"DBEditODesc", "ODESC"},
      {"wwDBEditHeight2", "HEIGHT"},
      {"wwDBEditUsualWeight2", "USUAL_WEIGHT"},
      {"DBEditCrossStreet", "CROSS_STREET"},
      {"wwDBDateTimePickerContractualStart", "CONTRACTUAL_START_DTE"},
      {"wwDBDateTimePickerContractualStop", "CONTRACTUAL_STOP_DTE"},
      {"wwDBDateTimePickerReCert", "RECERT_DTE"},
  };
  return Fields;
}

// The client columns the generated check boxes show and write: "Y" and "N" in a text column.
const std::map<std::string, const char*>& ClientCheckBoxFields() {
  // Being listed also decides the class: MakeClientWidget gives a DBCheckBox name found here a
  // TDBCheckBox, and a plain QCheckBox otherwise, which the binding loop would then pass over.
  static const std::map<std::string, const char*> Fields = {
      {"DBCheckBoxOrganization", "ORG_CLIENT"}, {"DBCheckBoxRural", "RURAL"},
      {"DBCheckBoxHandicapped", "HANDICAPPED"}, {"DBCheckBoxDependent", "DEPENDENT"},
      {"DBCheckBoxIlliterate", "ILLITERATE"},   {"DBCheckBoxUserDef4", "USER_DEF4"},
      {"DBCheckBoxEthnicity", "ETHNICITY"},
      {"DBCheckBoxMon", "MONDAY"},              {"DBCheckBoxTue", "TUESDAY"},
      {"DBCheckBoxWed", "WEDNESDAY"},           {"DBCheckBoxThu", "THURSDAY"},
      {"DBCheckBoxFri", "FRIDAY"},              {"DBCheckBoxSat", "SATURDAY"},
      {"DBCheckBoxSun", "SUNDAY"},
  };
  return Fields;
}

// The client columns the generated pick lists show and write, as their items' codes.
const std::map<std::string, const char*>& ClientComboFields() {
  // A combo listed here, or in DetailComboFields, becomes a TDBComboBox; one listed in neither,
  // such as wwDBComboBoxCategoryFilter, is a plain QComboBox that writes no column.
  static const std::map<std::string, const char*> Fields = {
      {"DBComboBoxGender", "SEX"},
      {"wwDBComboBoxTransGender", "TRANSGENDER"},
      {"wwDBComboBoxSexualOrientation", "SEXUAL_ORIENTATION"},
      {"wwDBComboBoxHIV", "HIV_STATUS"},
      {"wwDBComboBoxVetStatus", "VETERAN_STATUS"},
      {"wwDBComboBoxEnglishProficiency", "ENGLISH_ABILITY"},
      {"wwDBComboBoxLanguage", "LANGUAGE"},
      {"wwDBComboCommunicationLanguage", "PREFERRED_LANGUAGE"},
      {"wwDBComboBoxRace", "RACE"},
      {"wwDBComboBoxMaritalStatus", "MARITAL_ST"},
      {"wwDBComboBoxSchedule", "ONGOING_FREQUENCY"},
      {"wwDBComboBoxDeliveryType", "DELIVERY_TYPE"},
      {"wwDBComboIncome", "INCOME_CATEGORY"},
      {"RzDBComboBoxWindowStart", "DELIVERY_WINDOW_START"},
      {"RzDBComboBoxWindowEnd", "DELIVERY_WINDOW_END"},
      {"wwDBLookupComboStaffContact", "PRIMARY_CONTACT"},
      {"wwDBLookupComboServices", "SVCS_USED"},
      {"DBLookupComboDefaultRoute", "DEF_RTE"},
      {"wwDBComboBoxColdBag", "COLD_BAG_ID"},
      // Free text with the history as suggestions.
      {"wwDBComboBoxInsurancePlan", "INSURANCE_CARRIER"},
      {"wwDBComboBoxHousing", "HOUSING_ARRANGEMENT"},
      {"wwDBComboBoxUserDef2", "USER_DEF2"},
      {"wwDBComboBoxUserDef5", "USER_DEF5"},
  };
  return Fields;
}

// The pick lists of the client's detail rows: the funding use, the client's own rate and pledge.
struct TDetailBinding {
  // The object name of the widget. BuildClientPages uses the result of its lookup unchecked, so a
  // widget of the expected class must already exist under this name when the table is walked.
  const char* Control;
  const char* Source;
  const char* Field;
};
// These combos edit the current row of a detail dataset and not the client, which is why they are
// kept apart from ClientComboFields. The service and the funding source share one data source, so
// both follow the same funding use row.
constexpr TDetailBinding DetailComboFields[] = {
    {"wwDBComboBoxFundedService", "DataSourceFundUses", "SERVICE_ID"},
    {"wwDBComboBoxFundingSources", "DataSourceFundUses", "FUND_CD"},
    {"wwDBComboBoxFundingItems", "DataSourceClientSpecificFundingRates", "Unit"},
    {"wwDBComboBoxPledgeItems", "DataSourceItemPledgeRates", "Unit"},
    {"wwDBComboBoxDocumentStatus", "DataSourceDocs", "Doc_Status"},
    {"wwDBComboBoxConditionStatus", "DataSourceConditions", "Condition_Status"},
};
// The edits of the selected service application's other information.
constexpr TDetailBinding DetailEditFields[] = {
    {"DBEditAppUserDef1", "DataSourceServiceApps", "User_Def1"},
    {"DBEditScore", "DataSourceServiceApps", "User_Def3"},
};
// N is deduced from the array, so one function serves binding tables of different lengths and
// needs no count to be kept up to date when a row is added.
template <size_t N>
bool DetailControl(const TDetailBinding (&Bindings)[N], const std::string& Name) {
  for (const TDetailBinding& B : Bindings)
    if (Name == B.Control) return true;
  return false;
}
bool DetailCombo(const std::string& Name) { return DetailControl(DetailComboFields, Name); }

// The bit-set check lists: their integer column, the column of the checked texts, each text cut
// to so many characters (0: whole).
struct TCheckListBinding {
  const char* Control;
  const char* Source;
  const char* Field;
  const char* Translation;
  int32_t Truncate;
};
// The last entry belongs to the other-information panel, which BuildClientPages creates near its
// end. The table is therefore walked after that panel exists, and not with the earlier bindings.
constexpr TCheckListBinding CheckListFields[] = {
    {"QzDbCheckListBoxDietRestrictions", "DataSourceClients", "DIET_RESTR", "DIET_DESC", 6},
    {"QzDbCheckListBoxServices", "DataSourceClients", "CNSLG_SVCS", "", 0},
    {"QzDbCheckListBoxIncomeSources", "DataSourceClients", "INCOME_SOURCES", "INCOME_DESC", 5},
    {"QzDbCheckListBoxUserDef3", "DataSourceClients", "USER_DEF3", "USER_DEF3_DESC", 5},
    {"QzDbCheckListBoxAppUserDef2", "DataSourceServiceApps", "User_Def2", "User_Def2_Desc", 8},
};

// Chooses the widget class from the name, first match wins, so the order of the tests matters. The
// check list, label, box and button prefixes come first, then the search for Combo anywhere in the
// name, then the edits. wwDBComboBoxHousing, for example, matches no earlier prefix, contains
// Combo, is in ClientComboFields and becomes a free-text TDBComboBox. The parent owns the result.
QWidget* MakeClientWidget(const std::string& Name, const char* Caption, QWidget* Parent) {
  QWidget* Widget = nullptr;
  // rfind with position 0 can match at the very start only, which makes it a test for a prefix
  // without searching the rest of the name.
  const auto Starts = [&](const char* Prefix) { return Name.rfind(Prefix, 0) == 0; };
  if (Starts("QzDbCheckListBox")) {
    auto* List = new TQzDbCheckListBox(Parent);
    List->setMaximumHeight(90);
    Widget = List;
  } else if (Starts("Label") || Starts("DBText") || Starts("RzDBLabel")) {
    Widget = new QLabel(Caption, Parent);
  } else if (Starts("wwCheckBox")) {
    Widget = new TDBCheckBox(Caption, Parent);
  } else if (Starts("DBCheckBox")) {
    // A check box without a client column stays a plain QCheckBox, which findChild for TDBCheckBox
    // does not return.
    if (ClientCheckBoxFields().count(Name) != 0)
      Widget = new TDBCheckBox(Caption, Parent);
    else
      Widget = new QCheckBox(Caption, Parent);
  } else if (Starts("Button")) {
    Widget = new QPushButton(Caption, Parent);
  } else if (Starts("RzDBRadioGroup")) {
    Widget = new TDBRadioGroup(Caption, Parent);
  } else if (Starts("GroupBox") || Starts("RzGroupBox")) {
    Widget = new QGroupBox(Caption, Parent);
  } else if (Starts("Panel") || Starts("RzSizePanel")) {
    Widget = new QFrame(Parent);
  } else if (Starts("RzDBGrid")) {
    auto* Grid = new QTableView(Parent);
    Grid->setMaximumHeight(90);
    Widget = Grid;
  } else if (Starts("DBRichEdit")) {
    Widget = new TDBRichEdit(Parent);
  } else if (Name == "wwDBEditCCNumber") {
    // Tested by its full name and ahead of the general edits, because the card number needs its
    // own class. It is not in ClientEditFields, so BuildClientPages binds it separately.
    Widget = new TCardNumberEdit(Parent);
  } else if (Name.find("Combo") != std::string::npos) {
    // Combo is searched for anywhere because the names put different prefixes before it, as in
    // DBLookupComboDefaultRoute, RzDBComboBoxWindowStart and wwDBComboIncome.
    if (ClientComboFields().count(Name) != 0 || DetailCombo(Name)) {
      auto* Combo = new TDBComboBox(Parent);
      // The free-text combos keep a history of what was typed.
      if (ClientHistoryCombo(Name)) Combo->SetFreeText();
      Widget = Combo;
    } else {
      Widget = new QComboBox(Parent);
    }
  } else if (Starts("wwDBDateTimePicker")) {
    Widget = new TDBDateEdit(Parent);
  } else if (Starts("wwDBSpinEdit")) {
    auto* Spin = new TDBSpinEdit(Parent);
    // Two decimals with a step of 1 let a stop be typed between two others, for instance 12.5
    // between 12 and 13, while the arrows move by whole stops.
    Spin->setRange(0, 99999);
    Spin->setDecimals(2);
    Spin->setSingleStep(1);
    Widget = Spin;
  } else if (ClientEditFields().count(Name) != 0 || DetailControl(DetailEditFields, Name)) {
    Widget = new TDBEdit(Parent);
  } else {
    Widget = new QLineEdit(Parent);
  }
  // The rest of the window reaches the generated widgets through findChild with this name; a
  // widget left without it could be neither bound nor filled nor hidden.
  Widget->setObjectName(QString::fromLatin1(Name.c_str()));
  // A container gets its children in one horizontal row, made by the same function with the
  // container as parent. findChild searches through all levels, so the callers need not know that
  // these widgets sit deeper.
  if (const auto It = ClientBoxChildren().find(Name); It != ClientBoxChildren().end()) {
    auto* Layout = new QHBoxLayout(Widget);
    Layout->setContentsMargins(4, 4, 4, 4);
    for (const auto& [Child, Text] : It->second) Layout->addWidget(MakeClientWidget(Child, Text, Widget));
  }
  return Widget;
}

struct TClientGrid {
  const char* Name;
  const char* DataSet;
  // The tab number, as in TClientRow. RzPageControlMainPageChange reloads the grids whose page is
  // the one entered.
  int Page;
  bool Saved;  // one of the eleven whose layout the user ini file keeps
  bool Made = true;  // false: a panel of the page makes it
};
const std::vector<TClientGrid>& ClientGrids() {
  // The order is also the order on screen: the three grids of page 11 stack from top to bottom in
  // the splitter, and grids of another page go to successive rows. wwDBGridDiseases is not made by
  // the loop in BuildClientPages, yet it takes part in reloading and in keeping layouts.
  // wwDBGridNAPIS is made here but its layout is not kept.
  static const std::vector<TClientGrid> Grids = {
      {"wwDBGridServiceApps", "QueryServiceApps", 11, true},
      {"wwDBGridDocUses", "QueryDocs", 11, true},
      {"wwDBGridConditionUses", "QueryConditions", 11, true},
      {"wwDBGridRelationships", "QueryRelationships", 6, true},
      {"wwDBGridAllIndividuals", "TableIndividuals", 6, true},
      {"wwDBGridSuspends", "QuerySuspends", 2, true},
      {"wwDBGridEvents", "QueryCounselingEvents", 1, true},
      {"wwDBGridDiseases", "QueryClientDiseases", 1, true, false},
      {"wwDBGridAssessments", "QueryAssessments", 1, true},
      {"wwDBGridCaseManagement", "QueryCaseManagement", 10, true},
      {"wwDBGridNotes", "QueryNotes", 9, true},
      {"wwDBGridNAPIS", "QueryNAPIS", 10, false},
  };
  return Grids;
}

// The columns a grid shows until the user keeps a layout of it: the captions the grids are
// given, widths 0 (sized to their titles and contents); "~" breaks a title.
const std::vector<TGridColumn>* DefaultGridLayout(const std::string& Grid) {
  // One width other than 0 is enough to stop ReloadGrid from fitting a grid's columns. That holds
  // for the suspensions, whose widths are all given, and for the relationships, where HIV_AWARE
  // has width 5.
  static const std::map<std::string, std::vector<TGridColumn>> Layouts = {
      {"wwDBGridServiceApps",
       {{"App_Date", 0, "App Date"},
        {"Service_ID", 0, "Service"},
        {"App_Status", 0, "Status"},
        {"Assigned_To", 0, "Assigned To"},
        {"Physical_Location", 0, "File Location"},
        {"Close_Date", 0, "Close Date"},
        {"Close_Description", 0, "Close Description"}}},
      {"wwDBGridDocUses",
       {{"Doc_ID", 0, "Document"},
        {"Requirement_Level", 0, "Requirement"},
        {"Completed", 0, "Completed"},
        {"Completed_Date", 0, "Completed~Date"},
        {"Doc_Status", 0, "Status"},
        {"Comments", 0, "Comments"}}},
      {"wwDBGridConditionUses",
       {{"Condition_ID", 0, "Condition"},
        {"Requirement_Level", 0, "Requirement"},
        {"Meets_Conditions", 0, "Meets~Conditions"},
        {"Date_Met", 0, "Date Met"},
        {"Condition_Status", 0, "Status"},
        {"Comments", 0, "Comments"}}},
      {"wwDBGridSuspends",
       {{"STOP_DT", 12, "Stop"},
        {"RESUME_DT", 12, "Resume"},
        {"REASON", 30, "Reason"},
        {"USER", 20, "Created By"},
        {"CREATE_DATE", 10, "Created"},
        {"LAST_UPDATED", 17, "Updated"}}},
      {"wwDBGridEvents",
       {{"Event_Date", 0, "Date"},
        {"Event_ID", 0, "Event"},
        {"Loc_Code", 0, "Location"},
        {"Counselor_ID", 0, "Counselor"},
        {"Num_Sessions", 0, "Sessions"},
        {"Time_Spent", 0, "Time~Spent"},
        {"Funding_Desc", 0, "Funding"},
        {"Fllw_Up_Dt", 0, "Follow-Up"},
        {"Comments", 0, "Comments"},
        {"Staff_Member", 0, "Entered By"}}},
      {"wwDBGridCaseManagement",
       {{"Event_Date", 0, "Date"},
        {"Contact_Type", 0, "Contact Type"},
        {"Contact_Method", 0, "Contact~Method"},
        {"Loc_Code", 0, "Location"},
        {"Counselor_ID", 0, "Case Manager"},
        {"Time_Spent", 0, "Time~Spent"},
        {"Referred_From", 0, "Referred From"},
        {"Referred_To", 0, "Referred To"},
        {"Fllw_Up_Dt", 0, "Follow-Up"},
        {"Fllw_Compl", 0, "Completed"},
        {"Comments", 0, "Comments"},
        {"Staff_Member", 0, "Entered By"}}},
      {"wwDBGridRelationships",
       {{"FIRST_NAME", 0, "First Name"},
        {"LAST_NAME", 0, "Last Name"},
        {"ORGANIZATION", 0, "Organization"},
        {"RELATIONSHIP", 0, "Relationship"},
        {"REFERRER", 0, "Referral~Source"},
        {"HIV_AWARE", 5, "Aware"},
        {"EMERGENCY_CONTACT", 0, "Emergency~Contact"},
        {"PHONE1", 0, "Phone"},
        {"CITY", 0, "City"}}},
      {"wwDBGridAllIndividuals",
       {{"INDIV_ID", 0, "ID"},
        {"FIRST_NAME", 0, "First Name"},
        {"LAST_NAME", 0, "Last Name"},
        {"ORGANIZATION", 0, "Organization"},
        {"ADDRESS1", 0, "Street"},
        {"CITY", 0, "City"},
        {"STATE", 0, "State"},
        {"ZIP", 0, "ZIP"},
        {"PHONE1", 0, "Phone"}}},
  };
  // The pointer leads into the static map and stays valid for the life of the program. Grids
  // without an entry, such as wwDBGridNotes, give null, and KeptOrDefaultLayout then returns what
  // was loaded.
  const auto It = Layouts.find(Grid);
  return It == Layouts.end() ? nullptr : &It->second;
}

// A layout the user never kept (none, or only the relationships' awareness title the window
// writes itself): the grid's default, with what the section does hold in its place.
std::vector<TGridColumn> KeptOrDefaultLayout(const std::string& Grid,
                                             std::vector<TGridColumn> Loaded) {
  const std::vector<TGridColumn>* Default = DefaultGridLayout(Grid);
  // A layout counts as kept with two or more columns, or with a single column other than
  // HIV_AWARE. A section that holds just the HIV_AWARE entry is what
  // SetHIVLabelOnRelationshipsGrid can leave behind, and does not count as a choice of columns.
  const bool Kept =
      Loaded.size() > 1 || (Loaded.size() == 1 && Loaded[0].FieldName != "HIV_AWARE");
  if (!Default || Kept) return Loaded;
  // Works on a copy, so the shared default stays as it is. A loaded column replaces the default of
  // the same field name with its width and title: with HIV_AWARE loaded at width 8, the result is
  // the nine default columns with that one changed. The order of the default is kept, and a loaded
  // column the default lacks is not added.
  std::vector<TGridColumn> Layout = *Default;
  for (const TGridColumn& Column : Loaded)
    for (TGridColumn& Own : Layout)
      if (Own.FieldName == Column.FieldName) Own = Column;
  return Layout;
}

// Codes a grid shows by their names: the grid, the column, and the statement of code and name.
struct TGridCodeNames {
  const char* Grid;
  const char* Field;
  // The statement must give the code first and the name second, since ShowCodeNames reads the two
  // columns by position.
  const char* SQL;
};
// One entry per coded column, so a grid may occur several times. Both contact columns of the case
// management grid read the same table and differ by the Usage letter in the condition.
constexpr TGridCodeNames GridCodeNames[] = {
    {"wwDBGridServiceApps", "Service_ID", "select Service_ID, Service_Desc from Services"},
    {"wwDBGridServiceApps", "Assigned_To", "select Staff_ID, Staff_Name from Staff"},
    {"wwDBGridDocUses", "Doc_ID", "select Doc_ID, Doc_Name from Docs"},
    {"wwDBGridConditionUses", "Condition_ID", "select Condition_ID, Condition from Conditions"},
    {"wwDBGridEvents", "Event_ID", "select Event_ID, Event_Desc from EventCds"},
    {"wwDBGridEvents", "Loc_Code", "select Location_ID, Location from Locations"},
    {"wwDBGridEvents", "Counselor_ID", "select Staff_ID, Staff_Name from Staff"},
    {"wwDBGridCaseManagement", "Loc_Code", "select Location_ID, Location from Locations"},
    {"wwDBGridCaseManagement", "Counselor_ID", "select Staff_ID, Staff_Name from Staff"},
    {"wwDBGridCaseManagement", "Contact_Type",
     "select Contact_CD, Contact_Desc from Case_Management_Choices where Usage = 'E'"},
    {"wwDBGridCaseManagement", "Contact_Method",
     "select Contact_CD, Contact_Desc from Case_Management_Choices where Usage = 'C'"},
};

// An application's status letters as their captions.
std::string ApplicationStatusText(const cairn::TField& Field) {
  static const std::map<std::string, std::string> Captions = {
      {"I", "In Process"}, {"P", "Pending"},   {"A", "Accepted"},
      {"D", "Denied"},     {"C", "Cancelled"}, {"W", "Wait-Listed"}};
  // A status without a caption is shown as stored, so an unexpected letter remains visible in the
  // grid.
  const auto It = Captions.find(Field.AsString());
  return It == Captions.end() ? Field.AsString() : It->second;
}

std::string LayoutConfigText(const cairn::TCairnTable& Config, const char* Field) {
  // A column the configuration table does not have reads as empty text instead of raising an
  // error. SetControlCaptions, for example, then keeps the designed caption of the user-defined
  // group.
  const cairn::TField* F = Config.FindField(Field);
  return F ? F->AsString() : std::string();
}

}  // namespace

// The steps depend on their order. The pages come first, then the rows of controls, then the
// bindings that look those controls up by name. The two panels precede the commands, and the
// other-information panel precedes the bindings of what it holds. Code that runs later, such as
// BuildDeliveryTab and SetTabVisibility, relies on FPages and on the object names set here.
void TFormClients::BuildClientPages() {
  QTabWidget& Tabs = *ui->RzPageControlMain;
  // The designed pages keep their content: services, directions (the delivery page) and map.
  QWidget* Services = ui->TabSheetClientServices;
  // The pointers are taken before the tabs are emptied. removeTab takes a page off the tab widget
  // without deleting it, so the three designed pages can be added again below.
  QWidget* Directions = ui->TabSheetDirections;
  QWidget* Map = ui->TabSheetMap;
  while (Tabs.count() > 0) Tabs.removeTab(0);
  // Indexed by tab number. The designed pages are renamed as well, so the directions page is
  // TabSheetDeliveryRoute from here on, and a lookup by its designed name would no longer find it.
  static const char* const Names[ClientTabCount] = {
      "TabSheetMap",           "TabSheetHealth",        "TabSheetSuspensions", "TabSheetDeliveryRoute",
      "TabSheetFundingBilling", "TabSheetServiceDiet",  "TabSheetRelationships", "TabSheetStatusDates",
      "TabSheetBiographicInfo", "TabSheetNotes",        "TabSheetCaseManagement", "TabSheetClientServices"};
  for (int Index = 0; Index < ClientTabCount; ++Index) {
    QWidget* Sheet = Index == 11 ? Services : Index == 3 ? Directions : Index == 0 ? Map : new QWidget(&Tabs);
    Sheet->setObjectName(Names[Index]);
    // FPages is indexed by tab number, while the loop below adds the pages in reverse: page 11
    // gets tab position 0 and page 0 gets position 11. A tab position must therefore not be used
    // as a page number; ActivePage and SetTabVisibility translate between the two through the page
    // widget.
    FPages[static_cast<size_t>(Index)] = Sheet;
  }
  // Shown from page 11 down, as the tab numbers run.
  for (int Index = ClientTabCount - 1; Index >= 0; --Index)
    Tabs.addTab(FPages[static_cast<size_t>(Index)], ClientTabCaptions()[static_cast<size_t>(Index)]);

  std::map<int, QGridLayout*> Grids;
  for (int Index = 0; Index < ClientTabCount; ++Index) {
    QWidget* Sheet = FPages[static_cast<size_t>(Index)];
    auto* Grid = new QGridLayout;
    Grid->setContentsMargins(8, 8, 8, 8);
    if (auto* Box = qobject_cast<QBoxLayout*>(Sheet->layout())) {
      // On the services page the grid goes below the first designed item, on other pages with a
      // box layout to the top. BuildDeliveryTab counts on position 0 for page 3.
      Box->insertLayout(Index == 11 ? 1 : 0, Grid);
    } else if (!Sheet->layout()) {
      // A page without a layout gets a column whose closing stretch keeps the controls at the top
      // when the page is higher than they are.
      auto* Column = new QVBoxLayout(Sheet);
      Column->addLayout(Grid);
      Column->addStretch(1);
    }
    Grids[Index] = Grid;
  }
  std::map<int, int> RowOf;
  for (const TClientRow& Row : ClientPageRows()) {
    QGridLayout* Grid = Grids[Row.Page];
    const int At = RowOf[Row.Page]++;
    // The weekday boxes keep one even spacing of their own, apart from the columns of the
    // captions and edits above and below them.
    if (std::string_view(Row.Widgets.front().first) == "DBCheckBoxMon") {
      // The seven boxes share one grid cell that reaches to the right edge, which is what the
      // column span of -1 means. Placed in separate columns they would take the widths of the
      // captions and edits. The spacing follows the font, and the loop goes on to the next row
      // without the usual placing.
      auto* Days = new QHBoxLayout;
      Days->setSpacing(2 * fontMetrics().averageCharWidth());
      for (const auto& [Name, Caption] : Row.Widgets)
        Days->addWidget(MakeClientWidget(Name, Caption, FPages[static_cast<size_t>(Row.Page)]));
      Days->addStretch(1);
      Grid->addLayout(Days, At, 0, 1, -1);
      continue;
    }
    int Column = 0;
    for (const auto& [Name, Caption] : Row.Widgets) {
      QWidget* Widget = MakeClientWidget(Name, Caption, FPages[static_cast<size_t>(Row.Page)]);
      Grid->addWidget(Widget, At, Column++);
    }
  }
  // The generated edits show the current client's columns and write them back on posting.
  cairn::TDataSource& Source = FDataModule.DataSource("DataSourceClients");
  for (const auto& [Name, Field] : ClientEditFields()) {
    auto* Edit = findChild<TDBEdit*>(QString::fromLatin1(Name.c_str()));
    // The map may name an edit for which no TDBEdit exists in the window; such an entry is passed
    // over. The loops for the check boxes and combos do the same.
    if (!Edit) continue;
    Edit->SetDataSource(&Source);
    Edit->SetDataField(Field);
  }
  for (const auto& [Name, Field] : ClientCheckBoxFields()) {
    auto* Box = findChild<TDBCheckBox*>(QString::fromLatin1(Name.c_str()));
    if (!Box) continue;
    Box->SetDataSource(&Source);
    Box->SetDataField(Field);
  }
  for (const auto& [Name, Field] : ClientComboFields()) {
    auto* Combo = findChild<TDBComboBox*>(QString::fromLatin1(Name.c_str()));
    if (!Combo) continue;
    Combo->SetDataSource(&Source);
    Combo->SetDataField(Field);
  }
  // Unlike the client combos, each entry has its own data source. The lookup is not checked, so a
  // name in this table must be one that ClientPageRows creates.
  for (const TDetailBinding& Binding : DetailComboFields) {
    auto* Combo = findChild<TDBComboBox*>(Binding.Control);
    Combo->SetDataSource(&FDataModule.DataSource(Binding.Source));
    Combo->SetDataField(Binding.Field);
  }
  for (const auto& [Name, Field] : {std::pair{"DBRichEditDirections", "DIRECTIONS"},
                                    std::pair{"DBRichEditPreferences", "PREFERENCES"}}) {
    // The directions editor comes with the designed page, the preferences editor from
    // GroupBoxPreferences. Both must exist by now, since the result is used unchecked.
    auto* Edit = findChild<TDBRichEdit*>(Name);
    Edit->SetDataSource(&Source);
    Edit->SetDataField(Field);
  }
  // The selected document's and condition's state, grey allowed by the configuration.
  for (const auto& [Name, DataSource, Field] : {std::tuple{"wwCheckBoxDocCompleted", "DataSourceDocs", "Completed"},
                                                std::tuple{"wwCheckBoxMeetsCondition", "DataSourceConditions",
                                                           "Meets_Conditions"}}) {
    auto* Box = findChild<TDBCheckBox*>(Name);
    Box->SetDataSource(&FDataModule.DataSource(DataSource));
    Box->SetDataField(Field);
  }
  // The radio group and the drop-down wwDBLookupComboServices edit the same column, SVCS_USED.
  // SetAndPopulateServiceControls later shows one of them and takes the data source from the group
  // when the drop-down is the one shown.
  auto* ServiceGroup = findChild<TDBRadioGroup*>("RzDBRadioGroupServices");
  ServiceGroup->SetDataSource(&Source);
  ServiceGroup->SetDataField("SVCS_USED");
  auto* DefaultStop = findChild<TDBSpinEdit*>("wwDBSpinEditDefStop");
  DefaultStop->SetDataSource(&Source);
  DefaultStop->SetDataField("DEF_STOP");
  auto* Card = findChild<TCardNumberEdit*>("wwDBEditCCNumber");
  Card->SetDataSource(&Source);
  Card->SetDataField("CC_Number_Decrypted");
  // The card row has one caption for its three edits.
  for (const auto& [Name, Hint] : {std::pair{"wwDBEditCCNumber", "Card Number"}, std::pair{"wwDBEditCCExpiration", "Expiration"},
                                   std::pair{"DBEditCCCardHolder", "Cardholder Name"}})
    findChild<QLineEdit*>(Name)->setPlaceholderText(Hint);
  // The funding and health panels: the funding page's own pages (funding uses with their item
  // rates, and pledges), the diseases beside the health page's evaluations.
  FFrameFunding = new TFrameFunding(FDataModule, FPages[4]);
  Grids[4]->addWidget(FFrameFunding, RowOf[4]++, 0, 1, 4);
  FFrameHealth = new TFrameHealth(FDataModule, *FReportPort, FPages[1]);
  // The panel opens its dialogs through the window's own RunDialog, so they run the same way as
  // the window's other dialogs.
  FFrameHealth->RunDialog = [this](QDialog& Dialog) { return RunDialog(Dialog); };
  Grids[1]->addWidget(FFrameHealth, RowOf[1]++, 0, 1, 4);
  // The tabs' add, edit and delete commands, one row per routine; the panels bring their own.
  for (const TEnablingRoutine& Routine : EnablingRoutines()) {
    auto* Row = new QHBoxLayout;
    for (const TEnablingCommand& Command : Routine.Commands) {
      // Commands that already exist anywhere in the window, among them those of the two panels,
      // are not made again. This is why the panels are created before this loop; after it, the
      // same object name would exist twice and findChild would return one of them.
      if (findChild<QObject*>(Command.Name)) continue;
      auto* Button = new QPushButton(Command.Caption, FPages[static_cast<size_t>(Routine.Page)]);
      Button->setObjectName(Command.Name);
      Row->addWidget(Button);
    }
    Row->addStretch(1);
    Grids[Routine.Page]->addLayout(Row, RowOf[Routine.Page]++, 0, 1, 4);
  }
  auto* ItemRates = findChild<QTabWidget*>("RzPageControllItemRates");
  connect(ItemRates, &QTabWidget::currentChanged, this,
          [this] { RzPageControllItemRatesChange(); });
  // The grids of the detail datasets, below their commands. The services page's three lists
  // share its height in a splitter, so that none is drawn over another on a small screen.
  auto* ServicesLists = new QSplitter(Qt::Vertical, Services);
  ServicesLists->setObjectName("RzSplitterClientServices");
  // No list can be dragged down to nothing; the minimum heights set below stay in force when the
  // user moves the dividers.
  ServicesLists->setChildrenCollapsible(false);
  for (const TClientGrid& Grid : ClientGrids()) {
    // The diseases grid is listed for its layout and reloading, but the health panel makes the
    // view. A second view here would share its object name.
    if (!Grid.Made) continue;
    auto* View = new QTableView(FPages[static_cast<size_t>(Grid.Page)]);
    View->setObjectName(Grid.Name);
    View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The view is the model's parent, so the two are deleted together.
    View->setModel(new TDataSetGridModel(FDataModule.DataSet(Grid.DataSet), View));
    if (Grid.Page == 11) {
      // Four times the height of the header, so the minimum follows the font and style: a header
      // of 25 pixels gives 100, room for the titles and a few rows.
      View->setMinimumHeight(View->horizontalHeader()->sizeHint().height() * 4);
      ServicesLists->addWidget(View);
      continue;
    }
    View->setMinimumHeight(120);
    Grids[Grid.Page]->addWidget(View, RowOf[Grid.Page]++, 0, 1, 4);
  }
  // RowOf is read here before the next line advances it, so the stretch applies to the row the
  // splitter is placed in. Swapping the two lines would stretch the row below.
  Grids[11]->setRowStretch(RowOf[11], 1);
  Grids[11]->addWidget(ServicesLists, RowOf[11]++, 0, 1, 4);
  // The row stretch inside the grid has an effect only when the grid itself is given the spare
  // height of the page, which the surrounding column does through this factor.
  if (auto* Column = qobject_cast<QBoxLayout*>(Services->layout()))
    Column->setStretchFactor(Grids[11], 1);
  // The other-information panel closes the services page's grid.
  Grids[11]->addWidget(MakeClientWidget("RzSizePanelOtherInformation", "", Services),
                       RowOf[11]++, 0, 1, 4);
  // Bound here and not with the other edits, because both widgets are children of the panel
  // created just above.
  for (const TDetailBinding& Binding : DetailEditFields) {
    auto* Edit = findChild<TDBEdit*>(Binding.Control);
    Edit->SetDataSource(&FDataModule.DataSource(Binding.Source));
    Edit->SetDataField(Binding.Field);
  }
  for (const TCheckListBinding& Binding : CheckListFields) {
    auto* List = findChild<TQzDbCheckListBox*>(Binding.Control);
    List->SetDataSource(&FDataModule.DataSource(Binding.Source));
    List->SetDataField(Binding.Field);
    List->SetTranslationField(Binding.Translation);
    List->SetTruncateLength(Binding.Truncate);
  }
  // Columns 1 and 3 hold the edits in the usual rows of caption and edit, so they take the spare
  // width and the captions keep their own.
  for (auto& [Page, Grid] : Grids) Grid->setColumnStretch(1, 1), Grid->setColumnStretch(3, 1);

  // The client status combo is left out even when a list names it; this loop adds nothing to it
  // and does not reset its choice.
  for (const TFixedPickList& List : FixedPickLists())
    if (auto* Combo = findChild<QComboBox*>(List.Control); Combo && Combo != ui->wwDBComboStatus) {
      // An item is a caption and a code separated by a tab: "Yes\tY" shows Yes and carries Y.
      // Without a tab the whole text serves as both, because find gives npos, substr up to npos
      // takes everything, and npos + 1 wraps to 0.
      for (const std::string& Item : List.Items)
        Combo->addItem(ToQString(Item.substr(0, Item.find('\t'))),
                       ToQString(Item.substr(Item.find('\t') + 1)));
      // No choice shows until a stored code selects one.
      Combo->setCurrentIndex(-1);
    }
  // The designed start: the user-defined address group and the identity-number edit hidden.
  findChild<QWidget*>("RzGroupBoxUserDef5")->setVisible(false);
  // The two calculators run from a click on their labels.
  for (const char* Name : {"LabelIdealWeight", "LabelPovertyPercentage"}) {
    auto* Label = findChild<QLabel*>(Name);
    Label->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the window watches the label's events. eventFilter tells
    // the two labels apart by their object names.
    Label->installEventFilter(this);
  }
  for (const char* Name : {"wwDBComboBoxInsurancePlan", "wwDBComboBoxHousing", "wwDBComboBoxUserDef2",
                           "wwDBComboBoxUserDef5"}) {
    auto* Combo = findChild<QComboBox*>(Name);
    // NoInsert keeps QComboBox from adding the typed text on its own when Enter is pressed. New
    // entries come from AddComboHistoryItem, which also stores them.
    Combo->setInsertPolicy(QComboBox::NoInsert);
    // editingFinished comes on Enter and again when the focus leaves, so the test with findText
    // keeps a known text from being added twice. findText compares case-sensitively by default, so
    // "Own home" and "own home" are different texts to it. Empty text is not recorded.
    connect(Combo->lineEdit(), &QLineEdit::editingFinished, this, [this, Combo] {
      const QString Text = Combo->currentText();
      if (!Text.isEmpty() && Combo->findText(Text) < 0) AddComboHistoryItem(*Combo, FromQString(Text));
    });
  }
  auto* Start = findChild<QComboBox*>("RzDBComboBoxWindowStart");
  auto* End = findChild<QComboBox*>("RzDBComboBoxWindowEnd");
  // activated comes from a choice the user makes, not from setCurrentIndex, so showing another
  // client's window does not start the adjustment of the other end.
  connect(Start, &QComboBox::activated, this, [this] { RzComboBoxWindowStartOnClick(); });
  connect(End, &QComboBox::activated, this, [this] { RzComboBoxWindowEndOnClick(); });
  // The handler is skipped while FPageChangeAttached is false. SetTabVisibility uses this to show,
  // hide and open tabs without loading a page at each step.
  connect(&Tabs, &QTabWidget::currentChanged, this, [this] {
    if (FPageChangeAttached) RzPageControlMainPageChange();
  });
  ConnectClientTabCommands();
  // A ScreenWidth function set earlier is kept, so the width that SetComponentVisibility works
  // with can be supplied from outside. The default takes the primary screen and falls back to 1280
  // when there is none.
  if (!ScreenWidth)
    ScreenWidth = [] {
      const QScreen* Screen = QApplication::primaryScreen();
      return Screen ? Screen->geometry().width() : 1280;
    };
}

// Looks for the current widget in FPages because the tab positions run against the page numbers.
// The result is -1 when the current widget is not one of the twelve pages, or when there is no
// current widget.
int TFormClients::ActivePage() const {
  QWidget* Current = ui->RzPageControlMain->currentWidget();
  for (int Index = 0; Index < ClientTabCount; ++Index)
    if (FPages[static_cast<size_t>(Index)] == Current) return Index;
  return -1;
}

// Goes by the widget and not by the tab position, for the same reason as ActivePage.
void TFormClients::SetActivePage(int Index) {
  ui->RzPageControlMain->setCurrentWidget(Page(Index));
}

void TFormClients::SetComponentVisibility() {
  const cairn::TCairnTable& Config = *FDataModule.TableConfig;
  const cairn::TField* Stored = Config.FindField("VISIBLE_COMPONENTS");
  std::vector<TCheckTreeNode> Tree;
  // A configuration without the column, or with no value in it, uses the default tree. A stored
  // tree that can be read in part only is still used, as far as its nodes go.
  if (!Stored || Stored->IsNull()) {
    Tree = DefaultComponentTree();
  } else {
    TCheckTreeReadResult Read = ReadCheckTree(Stored->AsString());
    // FReportedTreeError belongs to the window, so a damaged tree is reported at the first call
    // and passed over silently when the visibility is applied again.
    if (!Read.Error.empty() && !FReportedTreeError) {
      // Reported once; the window goes on with the nodes read.
      FReportedTreeError = true;
      FDataModule.Prompt().Show(pkError, Read.Error);
    }
    Tree = std::move(Read.Nodes);
  }
  // The design list supplies the names. For names that have a widget the current state replaces
  // the designed one, so a control the tree does not mention stays as it is. isHidden is used
  // because isVisible is also false for controls on a tab that is not in front, and those would be
  // hidden by the loop at the end.
  TControlVisibility Controls = DesignComponentVisibility();
  for (auto& [Name, Visible] : Controls)
    if (const QWidget* Widget = findChild<QWidget*>(QString::fromLatin1(Name.c_str())))
      Visible = !Widget->isHidden();
  std::vector<std::string> Warnings;
  const cairn::TField* Weeks = Config.FindField("RECERT_WKS");
  // A missing RECERT_WKS column counts as 0 weeks. The call changes Controls and collects
  // warnings; the widgets themselves are changed afterwards, in one pass.
  ApplyComponentVisibility(Tree, Weeks ? Weeks->AsInteger() : 0, ScreenWidth(), Controls, Warnings);
  for (const std::string& Warning : Warnings) FDataModule.Prompt().Show(pkWarning, Warning);
  for (const auto& [Name, Visible] : Controls)
    if (QWidget* Widget = findChild<QWidget*>(QString::fromLatin1(Name.c_str())))
      Widget->setHidden(!Visible);
}

void TFormClients::SetTabVisibility() {
  // Showing, hiding and opening tabs changes the current tab, possibly several times. With the
  // flag off the page handler stays silent, and the call at the end runs it once for the page that
  // is finally open.
  FPageChangeAttached = false;
  try {
    cairn::TCairnQuery& Query = FDataModule.Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText("select User_ID, Visible_Tabs, DTab from Staff where User_ID = :User_ID");
    Query.ParamByName("User_ID").SetAsString(FDataModule.cUserName);
    Query.Open();
    // Both stay empty when the staff table has no row for the user, and ClientTabLayout receives
    // them in that state. That differs from a row that holds 0.
    std::optional<int32_t> VisibleTabs, DTab;
    // The name is compared again in code, so a row the database matched more loosely, for example
    // without regard to case, is passed over.
    for (; !Query.Eof(); Query.Next())
      if (Query.FieldByName("User_ID")->AsString() == FDataModule.cUserName) {
        VisibleTabs = Query.FieldByName("Visible_Tabs")->AsInteger();
        DTab = Query.FieldByName("DTab")->AsInteger();
        break;
      }
    Query.Close();
    const TTabLayout Layout = ClientTabLayout(VisibleTabs, DTab);
    QTabWidget& Tabs = *ui->RzPageControlMain;
    for (int Index = 0; Index < ClientTabCount; ++Index) {
      // The tab's position is looked up by its page widget, as positions and page numbers run in
      // opposite directions. setTabVisible keeps a hidden tab in its position, so the lookup also
      // works on later calls.
      const int Tab = Tabs.indexOf(Page(Index));
      Tabs.setTabVisible(Tab, Layout.Shown[static_cast<size_t>(Index)]);
      Tabs.setTabText(Tab, ToQString(Layout.Captions[static_cast<size_t>(Index)]));
    }
    SetActivePage(Layout.OpenPage);
    Page(Layout.OpenPage)->setBackgroundRole(QPalette::Button);
  } catch (const std::exception& E) {
    LogException("SetTabVisibility", std::current_exception());
    FDataModule.Prompt().Show(pkError, E.what());
  }
  // Placed after the catch so that the flag is set again when the query or the layout failed. Left
  // off, no tab change by the user would load its page.
  FPageChangeAttached = true;
  RzPageControlMainPageChange();
}

// Applies the commands' states that EnablingStates derives from two facts: whether a client row is
// current, and whether a given query has a current row. Both panels must exist, since they are
// asked for each command. A name that belongs to neither a widget nor an action is ignored.
void TFormClients::EnableDisableActions(std::string_view Routine) {
  cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
  const bool ClientRow = Clients.Active() && !Clients.Eof();
  // Passed on as a function, so the rules can ask about the datasets they need by name. A closed
  // dataset counts as having no row.
  const auto QueryRow = [this](const char* Name) {
    const cairn::TDataSet& Query = FDataModule.DataSet(Name);
    return Query.Active() && !Query.IsEmpty() && !Query.Eof();
  };
  for (const auto& [Name, Enabled] : EnablingStates(EnablingRoutine(Routine), ClientRow, QueryRow)) {
    const QString Object = QString::fromLatin1(Name.c_str());
    // The panels' commands stay disabled for a user who may only read.
    const auto Allowed = [&](const QObject* Command) {
      // A command belongs to a panel when the panel's own lookup returns the same object.
      // Read-only state in either panel disables such commands in both, while commands outside the
      // panels follow Enabled alone.
      const bool Panel = FFrameFunding->findChild<QObject*>(Object) == Command ||
                         FFrameHealth->findChild<QObject*>(Object) == Command;
      return Enabled && !(Panel && (FFrameFunding->ReadOnly() || FFrameHealth->ReadOnly()));
    };
    if (QWidget* Command = findChild<QWidget*>(Object))
      Command->setEnabled(Allowed(Command));
    else if (QAction* Action = findChild<QAction*>(Object))
      Action->setEnabled(Allowed(Action));
  }
}

void TFormClients::RzPageControlMainPageChange() {
  // Tab changes caused by the work below must not start the handler again. The flag is set back
  // after the catch, so a failure does not leave it off.
  FPageChangeAttached = false;
  try {
    // The order matters: pending detail edits are settled before the entered page opens its
    // datasets, the datasets are open before their field lists are applied, and the grids reload
    // after that. The commands come last because their states depend on the rows now loaded.
    SettleDetailsOnTabChange(FDataModule, FDataModule.Prompt());
    const int Index = ActivePage();
    // Without an open client table no page dataset is opened, yet the grids, commands and panels
    // are still brought up to date.
    if (FDataModule.Table("TableClients").Active()) OpenPageDatasets(FDataModule, Index);
    ApplyFieldList("QueryNAPIS");
    ApplyFieldList("QueryAssessments");
    for (const TClientGrid& Grid : ClientGrids())
      if (Grid.Page == Index) ReloadGrid(Grid.Name);
    // The entered page's commands follow the rows it opened.
    for (const TEnablingRoutine& Routine : EnablingRoutines())
      if (Routine.Page == Index && Index != 4) EnableDisableActions(Routine.Routine);
    // The funding page runs one routine of its own here; the loop above leaves page 4 out.
    if (Index == 4) EnableDisableActions("EnableDisableFundingActions");
    RefreshClientPanels();
    // Entering the map page acts like a click on its button, provided the button is enabled.
    if (Index == 0 && ui->ButtonGetMap->isEnabled()) ButtonMapClick();
  } catch (const std::exception& E) {
    LogException("RzPageControlMainPageChange", std::current_exception());
    FDataModule.Prompt().Show(pkError, E.what());
  }
  FPageChangeAttached = true;
}

void TFormClients::PopulateTheExecuteOnPostQuery() {
  cairn::TCairnQuery& Query = *FDataModule.QueryExecuteOnPost;
  try {
    const std::string Stored = FDataModule.GetSQLStatement(*FDataModule.QueryGetSQLStatement, "EXECUTE_ON_POST");
    // The old statement is released and closed before its text changes. The text is then blank,
    // and stays so when the configuration stores no statement.
    Query.UnPrepare();
    Query.Close();
    Query.SetSQLText("");
    if (!Stored.empty()) {
      Query.SetSQLText(ExecuteOnPostSQL(Stored, FDataModule.iStaffID));
      Query.Prepare();
    }
  } catch (const std::exception& E) {
    // Clears a statement that could not be prepared, so the query is not left holding the text
    // that failed.
    Query.SetSQLText("");
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

void TFormClients::SetPickListCHoicesFromConfig() {
  const cairn::TCairnTable& Config = *FDataModule.TableConfig;
  // Each of the three check lists is filled in its own guard. The combos further down share one
  // guard, where a failure skips the rest and is logged without a message.
  const auto Fill = [&](const char* Control, const char* Field) {
    try {
      QStringList Items;
      for (const std::string& Line : MemoLines(LayoutConfigText(Config, Field))) Items << ToQString(Line);
      findChild<TQzDbCheckListBox*>(Control)->SetItems(Items);
    } catch (const std::exception& E) {
      // Shown; the next list is still filled.
      FDataModule.Prompt().Show(pkError, E.what());
    }
  };
  Fill("QzDbCheckListBoxIncomeSources", "INCOME_LIST");
  Fill("QzDbCheckListBoxUserDef3", "USERDEF3");
  Fill("QzDbCheckListBoxAppUserDef2", "APPUSERDEF2");
  try {
    for (const auto& [Combo, Field] : {std::pair{"wwDBComboBoxDocumentStatus", "DOCUMENT_STATUS_ENTRIES"},
                                       std::pair{"wwDBComboBoxConditionStatus", "CONDITION_STATUS_ENTRIES"}}) {
      auto* Box = findChild<QComboBox*>(Combo);
      // Filling starts from an empty box, so the method can run again after the configuration has
      // changed without doubling the entries.
      Box->clear();
      // Stored as shown.
      for (const std::string& Line : MemoLines(LayoutConfigText(Config, Field)))
        Box->addItem(ToQString(Line), ToQString(Line));
    }
    for (const char* Combo : {"RzDBComboBoxWindowStart", "RzDBComboBoxWindowEnd"}) {
      auto* Box = findChild<QComboBox*>(Combo);
      // A hidden window combo is not filled, so the component visibility has to be applied before
      // this method for the right boxes to get their items.
      if (Box->isHidden()) continue;
      // Both combos receive the same items in the same order, with the no-preference entry at
      // index 0. The window handlers rely on this when they compare the start and the end by
      // index.
      Box->clear();
      // Stored as shown.
      Box->addItem(NoPreferenceItem, NoPreferenceItem);
      for (const std::string& Line : MemoLines(LayoutConfigText(Config, "DELIVERY_WINDOW_ENTRIES")))
        Box->addItem(ToQString(Line), ToQString(Line));
    }
  } catch (const std::exception&) {
    LogException("SetPickListCHoicesFromConfig", std::current_exception());
  }
}

// Offers the mutually exclusive delivery services as radio buttons when they are few and as a
// drop-down when they are many. Both stand for the same client column, so one of them is visible
// at a time.
void TFormClients::SetAndPopulateServiceControls() {
  cairn::TCairnQuery& Services = FDataModule.Query("QueryMutuallyExclusiveDeliveryServices");
  auto* Radio = findChild<TDBRadioGroup*>("RzDBRadioGroupServices");
  auto* DropDown = findChild<QGroupBox*>("RzGroupBoxServices");
  try {
    Services.Close();
    FDataModule.OpenQuery(Services);
    // The rows are counted by walking through them, because the choice between the two controls
    // must be made before the first service is added. The second walk then fills the chosen one.
    int Count = 0;
    for (Services.First(); !Services.Eof(); Services.Next()) ++Count;
    Radio->ClearButtons();
    auto* Combo = findChild<QComboBox*>("wwDBLookupComboServices");
    Combo->clear();
    // At exactly MaxServiceRadioButtons services the buttons are still used; one more switches to
    // the drop-down.
    const bool Buttons = Count <= MaxServiceRadioButtons;
    Radio->setVisible(Buttons);
    DropDown->setVisible(!Buttons);
    // The drop-down edits the same column; the hidden group lets go of it.
    Radio->SetDataSource(Buttons ? &FDataModule.DataSource("DataSourceClients") : nullptr);
    // The service number is passed as text in either control, as the code that goes with the shown
    // description. The radio caption passes through ServiceRadioCaption first, while the drop-down
    // shows the description unchanged.
    for (Services.First(); !Services.Eof(); Services.Next()) {
      const std::string Description = Services.FieldByName("SERVICE_DESC")->AsString();
      const int32_t ID = Services.FieldByName("SERVICE_ID")->AsInteger();
      if (Buttons)
        Radio->AddButton(ToQString(ServiceRadioCaption(Description)), QString::number(ID));
      else
        Combo->addItem(ToQString(Description), QString::number(ID));
    }
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

void TFormClients::SetFundingConfiguration() {
  const std::optional<TFundingLayout> Layout =
      FundingLayout(LayoutConfigText(*FDataModule.TableConfig, "FUNDING_CONFIGURATION"));
  // Without a usable configuration the tabs keep their visibility and the open page stays as it
  // is.
  if (!Layout) return;
  auto* Pages = findChild<QTabWidget*>("RzPageControlPledgesFunding");
  Pages->setTabVisible(0, Layout->FundingTab);
  Pages->setTabVisible(1, Layout->PledgesTab);
  Pages->setCurrentIndex(Layout->Page);
}

namespace {

// The other end of the window takes the item: the client goes into edit and the column is
// written, which the combo then shows.
void SetWindowColumn(cairn::TCairnTable& Clients, const char* Field, const QComboBox& Combo, int Index) {
  // With no client row there is nothing to write, and FieldByName is not reached.
  if (!Clients.Active() || Clients.IsEmpty()) return;
  // A client already being edited or inserted is left in that state, so its unposted changes stay;
  // Edit is called from other states only.
  if (Clients.State() != cairn::dsEdit && Clients.State() != cairn::dsInsert) Clients.Edit();
  Clients.FieldByName(Field)->SetAsString(FromQString(Combo.itemText(Index)));
}

}  // namespace

void TFormClients::RzComboBoxWindowStartOnClick() {
  auto* Start = findChild<QComboBox*>("RzDBComboBoxWindowStart");
  auto* End = findChild<QComboBox*>("RzDBComboBoxWindowEnd");
  // Moving the other combo from code must not look like a change to whoever listens to it. The
  // blocker lasts until the method returns.
  const QSignalBlocker Quiet(End);
  // An empty result means the end already fits the start and stays. Otherwise it is the index the
  // end moves to; the count is passed along because the index has to exist in the list.
  if (const auto Index = WindowEndForStart(Start->currentIndex(), End->currentIndex(), End->count())) {
    End->setCurrentIndex(*Index);
    // With rights "R" the other combo still moves on screen, but the client is not put into edit
    // and no column is written.
    if (cUserRights != "R") SetWindowColumn(FDataModule.Table("TableClients"), "DELIVERY_WINDOW_END", *End, *Index);
  }
}

void TFormClients::RzComboBoxWindowEndOnClick() {
  auto* Start = findChild<QComboBox*>("RzDBComboBoxWindowStart");
  auto* End = findChild<QComboBox*>("RzDBComboBoxWindowEnd");
  const QSignalBlocker Quiet(Start);
  // The counterpart of the start's handler: here the end is what the user chose, and the start
  // gives way. An empty result leaves the start alone.
  if (const auto Index = WindowStartForEnd(Start->currentIndex(), End->currentIndex())) {
    Start->setCurrentIndex(*Index);
    if (cUserRights != "R")
      SetWindowColumn(FDataModule.Table("TableClients"), "DELIVERY_WINDOW_START", *Start, *Index);
  }
}

// Rebuilds the combo's list with the new value, then stores the list in the ini file of the data
// directory. The four combos differ in the length limit and in how a failed write is handled, both
// decided by the combo's name.
void TFormClients::AddComboHistoryItem(QComboBox& Combo, const std::string& Value) {
  const std::string Name = FromQString(Combo.objectName());
  std::vector<std::string> History;
  for (int I = 0; I < Combo.count(); ++I) History.push_back(FromQString(Combo.itemText(I)));
  const bool Limited = Name == "wwDBComboBoxInsurancePlan" || Name == "wwDBComboBoxHousing";
  History = AddHistoryItem(History, Value, Limited ? InsuranceHistoryLimit : 0);
  {
    // clear and addItem change the current item, and with signals on each step would reach the
    // listeners as a change. The inner braces end the blocking before the file is written.
    const QSignalBlocker Quiet(&Combo);
    Combo.clear();
    for (const std::string& Item : History) Combo.addItem(ToQString(Item));
    // The first item becomes the shown text, so what the user sees after the refill depends on
    // where AddHistoryItem puts the new value.
    Combo.setCurrentIndex(0);
  }
  const std::string Directory = DataDirectoryPath(FDataModule);
  TIniFile File(Directory + "/Brondevalle.ini");
  File.SetShared(true);
  if (Name == "wwDBComboBoxInsurancePlan") {
    SaveComboHistory(File, Name, History);  // its error reaches the caller
    return;
  }
  // For these three combos a failed write is logged and reported with the directory, and the new
  // list stays in the combo for this session.
  try {
    SaveComboHistory(File, Name, History);
  } catch (const std::exception&) {
    LogException("AddComboHistoryItem", std::current_exception());
    FDataModule.Prompt().Show(pkError, IniWriteError(Directory));
  }
}

void TFormClients::LoadComboHistories() {
  TIniFile File(DataDirectoryPath(FDataModule) + "/Brondevalle.ini");
  for (const char* Name : {"wwDBComboBoxInsurancePlan", "wwDBComboBoxHousing", "wwDBComboBoxUserDef2",
                           "wwDBComboBoxUserDef5"}) {
    auto* Combo = findChild<QComboBox*>(Name);
    // Filling the list is not a choice by the user, so the combo's own signals are held back until
    // its turn of the loop ends.
    const QSignalBlocker Quiet(Combo);
    Combo->clear();
    // Filling shows the client's own text again.
    for (const std::string& Item : LoadComboHistory(File, Name)) Combo->addItem(ToQString(Item));
  }
}

void TFormClients::RzPageControllItemRatesChange() {
  auto* ItemRates = findChild<QTabWidget*>("RzPageControllItemRates");
  // The tab is recognised by its caption, so changing that text would keep this handler from doing
  // its work. Other tabs need nothing here.
  if (ItemRates->tabText(ItemRates->currentIndex()) != "Resulting Item Rates") return;
  try {
    // The client's own rate is settled first, so that the panel reads the resulting rates after a
    // pending change and not before it.
    SettleClientRateForResultingRates(FDataModule.Query("QueryClientSpecificFundingRates"));
    // The panel reads the resulting rates again for its funding use.
    FFrameFunding->Refresh();
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

void TFormClients::ReverseFundedDaysClick(TFundedDays Days) {
  cairn::TCairnQuery& FundUses = FDataModule.Query("QueryFundUses");
  if (!FundUses.Active() || FundUses.IsEmpty()) return;
  // Changes the current funding use, so a row must exist; the panel is then refreshed, because it
  // shows the same row.
  ReverseFundedDays(FundUses, Days);
  FFrameFunding->Refresh();
}

// Brings one grid up to date in three steps: the rows through its model, then the stored layout,
// then fitted widths where none were given. Grid must name an existing view, as the lookup is not
// checked.
void TFormClients::ReloadGrid(const std::string& Grid) {
  auto* View = findChild<QTableView*>(QString::fromStdString(Grid));
  // The cast gives null for a view whose model is of another kind, as a panel may use, and the
  // panels then refresh themselves. The code names are set before Reload, so that the reloaded
  // cells already use them.
  if (auto* Model = dynamic_cast<TDataSetGridModel*>(View->model())) {
    ShowCodeNames(Grid, *Model);
    Model->Reload();
  } else {
    RefreshClientPanels();  // a panel's list
  }
  const auto It = FGridLayouts.find(Grid);
  // False both for a grid without an entry and for one with an empty layout. The condition below
  // tests it first, so the iterator is not used when there is no entry. Widths of 0, 0 and 0 are
  // applied and then fitted; 0, 0 and 5 are applied and left.
  const bool Laid = It != FGridLayouts.end() && !It->second.empty();
  if (Laid) TGridLayoutView::Apply(*View, It->second);
  // A grid the user has given no widths fits its titles and what it shows.
  if (!Laid || std::all_of(It->second.begin(), It->second.end(),
                           [](const TGridColumn& C) { return C.Width == 0; }))
    TGridLayoutView::FitColumns(*View);
  if (Grid == "wwDBGridNotes") ShowNotesColumns();
}

void TFormClients::ShowCodeNames(const std::string& Grid, TDataSetGridModel& Model) {
  if (Grid == "wwDBGridServiceApps") Model.SetFieldText("App_Status", ApplicationStatusText);
  for (const TGridCodeNames& Codes : GridCodeNames) {
    if (Grid != Codes.Grid) continue;
    // The display function set below outlives this call, so it shares ownership of the map through
    // the pointer. The names are read anew each time a grid reloads, which picks up changes in the
    // code tables.
    auto Names = std::make_shared<std::map<std::string, std::string>>();
    try {
      TStatement(FDataModule).ForEach(Codes.SQL, {}, [&](cairn::TDataSet& Row) {
        (*Names)[Row.Fields()[0]->AsString()] = Row.Fields()[1]->AsString();
      });
    } catch (const std::exception&) {
      // A code table not there yet shows the codes themselves.
      LogException("ShowCodeNames", std::current_exception());
    }
    // Set even when the statement failed: with an empty map the lookup finds nothing and the code
    // itself is shown. The same happens to a code that has no row in its table.
    Model.SetFieldText(Codes.Field, [Names](const cairn::TField& Field) {
      const auto Name = Names->find(Field.AsString());
      return Name == Names->end() ? Field.AsString() : Name->second;
    });
  }
}

void TFormClients::LoadAllwwDBGridINIFiles() {
  const TIniFile File(FDataModule.UserIniFileName());
  for (const TClientGrid& Grid : ClientGrids()) {
    if (!Grid.Saved) continue;
    // The layout is stored before ReloadGrid is called, because ReloadGrid takes it from
    // FGridLayouts.
    FGridLayouts[Grid.Name] = KeptOrDefaultLayout(
        Grid.Name, LoadGridLayout(File, GridLayoutSection("FormClients", Grid.Name)));
    ReloadGrid(Grid.Name);
    // Lets waiting events run between the grids, so the window can repaint during the loading.
    // Other handlers may run here as well.
    QCoreApplication::processEvents();
  }
}

void TFormClients::SaveAllwwDBGridINIFiles() {
  TIniFile File(FDataModule.UserIniFileName());
  for (const TClientGrid& Grid : ClientGrids()) {
    if (!Grid.Saved) continue;
    // The unchecked lookup expects a view for each kept grid, including the diseases grid that the
    // health panel makes.
    const auto* View = findChild<QTableView*>(Grid.Name);
    // A grid never filled keeps the layout it was given.
    if (View->model()->columnCount() > 0) FGridLayouts[Grid.Name] = TGridLayoutView::Read(*View);
    // Indexing creates an empty entry for a grid that has none. An empty layout is not written, so
    // the grid's section in the file stays as it was.
    const std::vector<TGridColumn>& Layout = FGridLayouts[Grid.Name];
    if (!Layout.empty()) SaveGridLayout(File, GridLayoutSection("FormClients", Grid.Name), Layout);
  }
}

void TFormClients::SetDatasetFieldVisibilityAndLabelsFromStoredSettings(
    std::string_view DataSetNameView) {
  const std::string DataSetName(DataSetNameView);
  cairn::TCairnQuery& Generic = FDataModule.Query("QueryGeneric");
  std::string List;
  try {
    // QueryGeneric is shared by several methods here, so it is closed before its text is replaced
    // and again after reading.
    Generic.Close();
    Generic.SetSQLText(VisibleFieldListSQL(DataSetName));
    Generic.Open();
    // When no row is stored for the dataset the list stays empty, and that empty list replaces an
    // earlier one below.
    if (!Generic.Eof()) List = Generic.FieldByName("Visible_Fields")->AsString();
    Generic.Close();
  } catch (const std::exception& E) {
    // On a failure the query is released and the method ends, which leaves the dataset's earlier
    // list in force.
    Generic.Close();
    FDataModule.Prompt().Show(pkError, E.what());
    return;
  }
  // The list applies whenever the dataset is open (its fields exist only then); a bad name is
  // shown at its first application after each refresh.
  FFieldLists[DataSetName] = {List, true};
  // Takes effect at once if the dataset is open. If it is closed, the call changes nothing and the
  // list waits for the next page change.
  ApplyFieldList(DataSetName);
}

void TFormClients::ApplyFieldList(const std::string& DataSetName) {
  const auto It = FFieldLists.find(DataSetName);
  cairn::TCairnQuery& Query = FDataModule.Query(DataSetName);
  // Returns before the error flag is touched, so errors in the list are still reported at the
  // first application to an open dataset.
  if (It == FFieldLists.end() || !Query.Active()) return;
  const TFieldListResult Result =
      ApplyVisibleFieldList(Query, DataSetName, It->second.first, &FDataModule.Query("QueryNAPIS"));
  FFieldTags[DataSetName] = Result.Tags;
  if (It->second.second)
    for (const std::string& Error : Result.Errors) FDataModule.Prompt().Show(pkError, Error);
  // The page handler applies the lists at every tab change it handles. Clearing the flag after the
  // first application keeps the same errors from being shown again each time.
  It->second.second = false;
}

// Grid has to be a name from ClientGrids whose view uses a TDataSetGridModel: the entry is used
// unchecked and the model is cast statically. The diseases grid, whose view comes from a panel,
// does not qualify by what is shown in ReloadGrid.
void TFormClients::SetGridFields(const std::string& Grid) {
  const TClientGrid* Entry = nullptr;
  for (const TClientGrid& G : ClientGrids())
    if (Grid == G.Name) Entry = &G;
  std::vector<TGridColumn> Selected;
  for (const std::string& Column : EvaluationGridColumns(Entry->DataSet)) {
    // A column is field, width and title separated by tabs. In "Weight\t8\tNow" the tabs are at 6
    // and 8, so the field is Weight, the width is the one character from position 7, and the title
    // starts at 9. Text that is not a number in the middle makes stoi throw.
    const size_t First = Column.find('\t'), Second = Column.find('\t', First + 1);
    Selected.push_back({Column.substr(0, First), std::stoi(Column.substr(First + 1, Second - First - 1)),
                        Column.substr(Second + 1), false});
  }
  auto* View = findChild<QTableView*>(QString::fromStdString(Grid));
  static_cast<TDataSetGridModel*>(View->model())->SetAllFields(!Selected.empty());
  // An empty selection also replaces the stored layout. ReloadGrid then treats the grid as one
  // without a layout and fits its columns.
  FGridLayouts[Grid] = Selected;
  ReloadGrid(Grid);
}

void TFormClients::SetHIVLabelOnRelationshipsGrid() {
  TIniFile File(FDataModule.UserIniFileName());
  // Written out here, while the other methods build the name with GridLayoutSection. The two must
  // agree, or the label would go to a section the grid's layout is not read from.
  const char* Section = "FormClientswwDBGridRelationships";
  // The grid's layout first, so that its section exists.
  if (findChild<QTableView*>("wwDBGridRelationships")->model()->columnCount() > 0)
    SaveGridLayout(File, Section, TGridLayoutView::Read(*findChild<QTableView*>("wwDBGridRelationships")));
  // Read after the layout was saved above, so it is the entry as the grid has it now.
  // HivAwareEntry may return nothing, in which case the entry is left alone.
  const std::string Entry = File.ReadString(Section, "HIV_AWARE", "");
  if (const auto Written = HivAwareEntry(Entry, LayoutConfigText(*FDataModule.TableConfig, "AWARE_SHORT_LABEL")))
    File.WriteString(Section, "HIV_AWARE", *Written);
  // Checks what is in the file after the possible write, so an entry that was already there with a
  // bad width is replaced by the fallback too.
  if (!HivAwareWidthGood(File.ReadString(Section, "HIV_AWARE", "")))
    File.WriteString(Section, "HIV_AWARE", HivAwareFallback);
  // The layout is read back from the file, so the grid shows what was stored, and the stored copy
  // in FGridLayouts agrees with it.
  FGridLayouts["wwDBGridRelationships"] =
      KeptOrDefaultLayout("wwDBGridRelationships", LoadGridLayout(File, Section));
  ReloadGrid("wwDBGridRelationships");
}

void TFormClients::ApplyIncomeCategories() {
  auto* Combo = findChild<QComboBox*>("wwDBComboIncome");
  Combo->clear();
  for (const std::string& Item : IncomeCategoryItems(LayoutConfigText(*FDataModule.TableConfig, "INCOME_CATEGORIES")))
    Combo->addItem(ToQString(Item.substr(0, Item.find('\t'))), ToQString(Item.substr(Item.find('\t') + 1)));
  // Adding the first item to an empty combo selects it. Setting -1 takes that back, so no category
  // is shown that the client does not have.
  Combo->setCurrentIndex(-1);
}

void TFormClients::EnableDeliveryDays(bool HasClientCode) {
  // Boxes and Days run in parallel from Monday to Sunday, and the same index goes through both
  // arrays and the result. A change of order in one needs the same change in the other.
  static const char* const Boxes[7] = {"DBCheckBoxMon", "DBCheckBoxTue", "DBCheckBoxWed", "DBCheckBoxThu",
                                       "DBCheckBoxFri", "DBCheckBoxSat", "DBCheckBoxSun"};
  static const char* const Days[7] = {"DMON", "DTUE", "DWED", "DTHU", "DFRI", "DSAT", "DSUN"};
  std::array<bool, 7> Agency{};
  for (size_t Day = 0; Day < 7; ++Day) {
    const cairn::TField* Field = FDataModule.TableConfig->FindField(Days[Day]);
    // A missing configuration column counts as a day without delivery.
    Agency[Day] = Field && Field->AsBoolean();
  }
  const std::array<bool, 7> Enabled = DeliveryDaysEnabled(Agency, HasClientCode);
  for (size_t Day = 0; Day < 7; ++Day) findChild<QCheckBox*>(Boxes[Day])->setEnabled(Enabled[Day]);
}

void TFormClients::RefreshLookupTables() {
  // In this order; an error is only logged, and the datasets after it stay closed.
  try {
    // Closes a query before deciding whether to open it again, so a detail whose master is closed
    // ends up closed and keeps no old rows.
    const auto Reopen = [this](const char* Name) {
      cairn::TCairnQuery& Query = FDataModule.Query(Name);
      Query.Close();
      // A detail whose master is not open yet (the funding uses before their page) opens with
      // its page; it has no rows to look up before then.
      if (const cairn::TDataSource* Master = Query.DataSource();
          Master && Master->DataSet() && !Master->DataSet()->Active())
        return;
      FDataModule.OpenQuery(Query);
    };
    Reopen("QueryRoutes");
    Reopen("QueryDiseaseLookup");
    Reopen("QueryCuisines");
    // The stops are a table and not a query, so they are closed and opened here directly instead
    // of through Reopen, in their place in the order.
    cairn::TCairnTable& Stops = FDataModule.Table("TableStops");
    Stops.Close();
    FDataModule.OpenTable(Stops, false);
    Reopen("QueryServiceDayRate");
    Reopen("QueryEthnicIdentities");
    Reopen("QueryClientEthnicities");
  } catch (const std::exception&) {
    LogException("RefreshLookupTables", std::current_exception());
  }
}

void TFormClients::ApplyMasksAndFormatting() {
  const std::optional<TPostalLayout> Layout =
      PostalLayout(LayoutConfigText(*FDataModule.TableConfig, "POSTAL_FORMAT"));
  // Without a recognised postal format the captions, the two ZIP controls and these masks stay as
  // they are. The height masks, grey states and font below do not depend on it.
  if (Layout) {
    ui->LabelState->setText(ToQString(Layout->CityStateZipCaption));
    // Exactly one of the two ZIP controls is shown. Both edit the same column, see
    // RzTabControlAlternateAddressChange.
    ui->wwDBLookupComboDlgZIPs->setVisible(Layout->ZipLookup);
    ui->wwDBEditPostal->setVisible(!Layout->ZipLookup);
    // setValidator does not delete the validator it replaces, so the old one is deleted first;
    // deleting null is harmless on the first call. An empty picture removes the mask. The edit
    // owns the new validator.
    const auto Mask = [](QLineEdit* Edit, const std::string& Picture) {
      delete Edit->validator();
      Edit->setValidator(Picture.empty() ? nullptr : new TPictureValidator(Picture, Edit));
    };
    Mask(ui->wwDBEditPostal, Layout->PostalMask);
    Mask(ui->DBEditPhone, Layout->PhoneMask);
    Mask(findChild<QLineEdit*>("wwDBEditOPhone"), Layout->PhoneMask);
    Mask(ui->wwDBEditSSN, Layout->IdentityMask);
  }
  auto* Height = findChild<QLineEdit*>("wwDBEditHeight");
  // The height mask does not depend on the configuration, so it is set once and kept when the
  // method runs again.
  if (!Height->validator()) Height->setValidator(new TPictureValidator(HeightMask, Height));
  // The value "3" allows the third, grey state; with other values the box has two.
  findChild<TDBCheckBox*>("wwCheckBoxDocCompleted")
      ->SetAllowGrayed(LayoutConfigText(*FDataModule.TableConfig, "COMPLETED_STATE") == "3");
  findChild<TDBCheckBox*>("wwCheckBoxMeetsCondition")
      ->SetAllowGrayed(LayoutConfigText(*FDataModule.TableConfig, "MEETS_CONDITIONS_STATE") == "3");
  auto* Height2 = findChild<QLineEdit*>("wwDBEditHeight2");
  if (!Height2->validator()) Height2->setValidator(new TPictureValidator(HeightMask, Height2));
  // Used only when both a name and a size above 0 are configured. It becomes the document's
  // default font, so text that carries its own font keeps it.
  const std::string FontName = LayoutConfigText(*FDataModule.TableConfig, "DELIV_DEFAULT_FONT_NAME");
  const cairn::TField* FontSize = FDataModule.TableConfig->FindField("DELIV_DEFAULT_FONT_SIZE");
  if (!FontName.empty() && FontSize && FontSize->AsInteger() > 0)
    ui->DBRichEditDirections->document()->setDefaultFont(QFont(ToQString(FontName), FontSize->AsInteger()));
}

void TFormClients::SetMenuLabelsForReports() {
  for (int Number = 1; Number <= 5; ++Number) {
    // The number goes into both names: 1 gives the column USER_DEFINED_REPORT01_LABEL and the menu
    // item UserDefinedReport01. The fixed 0 in front suits numbers of one digit.
    const std::string Field = "USER_DEFINED_REPORT0" + std::to_string(Number) + "_LABEL";
    SetMenuItemCaption("UserDefinedReport0" + std::to_string(Number),
                       ReportMenuCaption(Number, LayoutConfigText(*FDataModule.TableConfig, Field.c_str())));
  }
}

void TFormClients::SetComponentXY() {
  if (isMaximized()) return;
  // Enlarges the window to at least 1440 by 900 and does not shrink it: 1600 by 800 becomes 1600
  // by 900, and 1300 by 1000 becomes 1440 by 1000.
  if (height() < 900 || width() < 1440) resize(std::max(width(), 1440), std::max(height(), 900));
}

// Fills the pick lists that come from database tables, most through the shared QueryGeneric. One
// guard surrounds the whole method, so a failing query ends the filling and leaves the lists after
// it unfilled. The check lists have a guard of their own inside it.
void TFormClients::PopulateCombos() {
  cairn::TCairnQuery& Query = FDataModule.Query("QueryGeneric");
  try {
    // One statement can fill several combos, as the two language lists show. The caption becomes
    // the item's text and the code its data; the code is what the combos store in the client's
    // column.
    const auto Fill = [&](std::vector<const char*> Combos, const char* SQL, const char* Caption, const char* Code) {
      for (const char* Name : Combos) findChild<QComboBox*>(Name)->clear();
      Query.Close();
      Query.SetSQLText(SQL);
      Query.Open();
      for (; !Query.Eof(); Query.Next())
        for (const char* Name : Combos)
          findChild<QComboBox*>(Name)->addItem(ToQString(Query.FieldByName(Caption)->AsString()),
                                               ToQString(Query.FieldByName(Code)->AsString()));
      Query.Close();
    };
    Fill({"wwDBComboBoxLanguage", "wwDBComboCommunicationLanguage"},
         " Select Language, Language_CD, Sort from Language order by Sort ", "Language", "Language_CD");
    Fill({"wwDBComboBoxRace"}, " Select Race_Desc, Race_CD from Race order by Race_Desc ", "Race_Desc", "Race_CD");
    Fill({"wwDBComboBoxMaritalStatus"},
         " Select Marital_Desc, Marital_ID from Marital_Status order by Marital_Desc ", "Marital_Desc", "Marital_ID");
    Fill({"wwDBLookupComboStaffContact"}, "Select Staff_Name, Staff_ID from Staff order by Staff_Name", "Staff_Name",
         "Staff_ID");
    // The default route: none, or a route by its code and description.
    Fill({"DBLookupComboDefaultRoute"},
         "Select Route_ID, Route_ID + '  ' + COALESCE(Route_Desc, '') as Route_Caption from Routes "
         "order by Route_ID",
         "Route_Caption", "Route_ID");
    // Added after the fill, which clears the combo first. The blank entry lets the user choose no
    // default route.
    findChild<QComboBox*>("DBLookupComboDefaultRoute")->insertItem(0, QString(), QString());
    // Opens the table if needed, refreshes it so that changed rows are seen, and leaves it on its
    // first row after the walk.
    const auto Rows = [this](const char* Name, auto&& Each) {
      cairn::TCairnTable& Table = FDataModule.Table(Name);
      if (!Table.Active()) FDataModule.OpenTable(Table, false);
      Table.Refresh();
      for (Table.First(); !Table.Eof(); Table.Next()) Each(Table);
      Table.First();
    };
    auto* Funded = findChild<QComboBox*>("wwDBComboBoxFundedService");
    Funded->clear();
    // This entry stands before the services and has the code 0, which no row of the table supplies
    // by itself.
    Funded->addItem("All Services", "0");
    Rows("TableServices", [&](cairn::TCairnTable& T) {
      Funded->addItem(ToQString(T.FieldByName("SERVICE_DESC")->AsString()),
                      ToQString(T.FieldByName("SERVICE_ID")->AsString()));
    });
    auto* Sources = findChild<QComboBox*>("wwDBComboBoxFundingSources");
    Sources->clear();
    Rows("TableFundSrcs", [&](cairn::TCairnTable& T) {
      // The item is a caption and a code separated by a tab, split in the same way as the fixed
      // pick lists.
      const std::string Item = FundingSourceItem(T.FieldByName("FUND_SRCE")->AsString(), T.FieldByName("FUND_CD")->AsString());
      Sources->addItem(ToQString(Item.substr(0, Item.find('\t'))), ToQString(Item.substr(Item.find('\t') + 1)));
    });
    // Each check list in its own guard: one refused list leaves the others filled.
    const auto CheckList = [this](const char* Control, const char* Table, auto&& Text, auto&& Keep) {
      QStringList Items;
      try {
        cairn::TCairnTable& T = FDataModule.Table(Table);
        if (!T.Active()) FDataModule.OpenTable(T, false);
        T.Refresh();
        for (T.First(); !T.Eof(); T.Next())
          if (Keep(T)) Items << ToQString(Text(T));
        T.First();
        findChild<TQzDbCheckListBox*>(Control)->SetItems(Items);
      } catch (const std::exception& E) {
        FDataModule.Prompt().Show(pkError, E.what());
      }
    };
    CheckList("QzDbCheckListBoxServices", "TableServices",
              [](cairn::TCairnTable& T) { return T.FieldByName("SERVICE_DESC")->AsString(); },
              [](cairn::TCairnTable& T) {
                // Leaves out a service when both conditions hold: type D and mutually exclusive.
                // Those are the ones offered as a single choice by the service group. A service of
                // type D that is not exclusive stays in the list, and so does an exclusive one of
                // another type.
                return !(T.FieldByName("SERVICE_TYPE")->AsString() == "D" && T.FieldByName("MUTL_EXCL")->AsBoolean());
              });
    CheckList("QzDbCheckListBoxDietRestrictions", "TableDietTypes",
              [](cairn::TCairnTable& T) {
                // A diet named Low Salt with the code LS is listed as "Low Salt - LS".
                return T.FieldByName("DIET_DESC")->AsString() + " - " + T.FieldByName("DIET_CODE")->AsString();
              },
              [](cairn::TCairnTable&) { return true; });
    // Both combos offer the same items from the database, read once for each, and differ in the
    // fixed entries appended from their tails. Those stay at the end, after the items ordered by
    // meal.
    for (const auto& [Combo, Tail] : {std::pair{"wwDBComboBoxFundingItems", &FundingItemTail()},
                                      std::pair{"wwDBComboBoxPledgeItems", &PledgeItemTail()}}) {
      auto* Box = findChild<QComboBox*>(Combo);
      Box->clear();
      Query.Close();
      Query.SetSQLText("Select Meal_Item, Item_ID, Meal from Items order by Meal, Meal_Item");
      Query.Open();
      for (; !Query.Eof(); Query.Next())
        Box->addItem(ToQString(Query.FieldByName("Meal_Item")->AsString()),
                     ToQString(Query.FieldByName("Item_ID")->AsString()));
      Query.Close();
      for (const std::string& Item : *Tail)
        Box->addItem(ToQString(Item.substr(0, Item.find('\t'))), ToQString(Item.substr(Item.find('\t') + 1)));
    }
    auto* Categories = findChild<QComboBox*>("wwDBComboBoxCategoryFilter");
    Categories->clear();
    // The configuration row is read again, so that categories changed since it was loaded are
    // offered.
    FDataModule.TableConfig->Refresh();
    QStringList Lines;
    for (const std::string& Line : MemoLines(LayoutConfigText(*FDataModule.TableConfig, "NOTE_CATEGORIES_LIST")))
      Lines << ToQString(Line);
    Lines.sort();
    Categories->addItems(Lines);
    ShowCategoryFilterHistory();
  } catch (const std::exception& E) {
    // The failure may have come while the shared query was open; it is closed so that its next
    // user starts from a closed query.
    Query.Close();
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

void TFormClients::SetControlCaptions() {
  const cairn::TCairnTable& Config = *FDataModule.TableConfig;
  // With the method "S" the first service date is shown in its own label next to the caption. With
  // other values that label is hidden and the caption text is chosen accordingly.
  const bool Separate = LayoutConfigText(Config, "FIRST_SERVICE_DATE_METHOD") == "S";
  findChild<QLabel*>("LabelDateStartedAnyService")->setText(ToQString(FirstServiceCaption(Separate ? "S" : "")));
  findChild<QWidget*>("RzDBLabelFirstCounselingDate")->setVisible(Separate);
  // The agency's label replaces the designed title when it is not empty. The application labels
  // and the ethnicity box below follow the same rule, while the fourth user field takes its
  // configured text as it is.
  if (const std::string Label = LayoutConfigText(Config, "USER_LABEL_5"); !Label.empty())
    findChild<QGroupBox*>("RzGroupBoxUserDef5")->setTitle(ToQString(Label));
  // The application's other information is labelled by the agency.
  for (const auto& [Name, Field] : {std::pair{"DBTextAppUserDefLabel", "APP_USER_LABEL_1"},
                                    std::pair{"DBTextAppUserDef3Label", "APP_USER_LABEL_3"}})
    if (const std::string Label = LayoutConfigText(Config, Field); !Label.empty())
      findChild<QLabel*>(Name)->setText(ToQString(Label));
  if (const std::string Label = LayoutConfigText(Config, "ETHNICITY_LABEL"); !Label.empty())
    findChild<QCheckBox*>("DBCheckBoxEthnicity")->setText(ToQString(Label));
  findChild<QCheckBox*>("DBCheckBoxUserDef4")->setText(ToQString(LayoutConfigText(Config, "USER_LABEL_4")));
  // Looks at the control's own hidden state, which does not depend on the tab in front.
  // SetComponentVisibility has to run first, since the captions below follow the visibility it
  // sets.
  const auto Shown = [this](const char* Name) { return !findChild<QWidget*>(Name)->isHidden(); };
  // A caption shared by several controls stays while at least one of them is shown.
  findChild<QWidget*>("LabelInsuranceInfo")->setVisible(Shown("wwDBComboBoxInsurancePlan") || Shown("DBEditInsuranceNumber"));
  findChild<QWidget*>("LabelCreditCardInfo")->setVisible(Shown("wwDBEditCCNumber") || Shown("wwDBEditCCExpiration") ||
                                                         Shown("DBEditCCCardHolder"));
  findChild<QWidget*>("LabelHousingArrangement")->setVisible(Shown("wwDBComboBoxHousing"));
}

// Answers for the user-defined fields 1, 2 and 4. Another number, 3 and 5 included, gives false,
// and so does a field whose widget does not exist.
bool TFormClients::UserDefinedClientFieldShown(int Number) const {
  const char* Name = Number == 1   ? "DBEditUserDef1"
                     : Number == 2 ? "wwDBComboBoxUserDef2"
                     : Number == 4 ? "DBCheckBoxUserDef4"
                                   : nullptr;
  const QWidget* Field = Name ? findChild<QWidget*>(Name) : nullptr;
  return Field && !Field->isHidden();
}

void TFormClients::ActionCalculateIdealWeightExecute() {
  cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
  if (!Clients.Active() || Clients.IsEmpty()) return;
  // The height is taken from the edit and not from the column, so a height just typed counts
  // before it is posted. The sex comes from the client row.
  const std::string Height = FromQString(findChild<QLineEdit*>("wwDBEditHeight")->text());
  const std::optional<int32_t> Weight = IdealWeight(Height, Clients.FieldByName("SEX")->AsString());
  // No result means the height or the sex gives no ideal weight. The method ends before the client
  // is put into edit, so the stored weight stays.
  if (!Weight) return;
  if (Clients.State() != cairn::dsEdit && Clients.State() != cairn::dsInsert) Clients.Edit();
  Clients.FieldByName("IDEAL_WEIGHT")->SetAsInteger(*Weight);
  // The edit's text is set as well as the column, so the new weight is visible at once. It is
  // saved when the client is posted.
  findChild<QLineEdit*>("wwDBEditIdealWeight")->setText(QString::number(*Weight));
}

// Works in the order of checks, guideline, result. The inputs come from the client's columns, and
// each check ends the method with a warning before the client row is touched.
void TFormClients::LabelPovertyPercentageClick() {
  cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
  if (!Clients.Active() || Clients.IsEmpty()) return;
  // The stored amount, not the locale's display of it.
  const TPovertyInputs Inputs = PovertyInputs(Clients.FieldByName("INCOME_MONTH")->AsFloat(),
                                              Clients.FieldByName("NUMBER_IN_HOUSEHOLD")->AsInteger());
  if (const std::string Warning = PovertyInputsWarning(Inputs); !Warning.empty()) {
    FDataModule.Prompt().Show(pkWarning, Warning);
    return;
  }
  cairn::TCairnQuery& Guidelines = FDataModule.Query("QueryPovertyGuidelines");
  Guidelines.Close();
  // The household size is set while the query is closed, and opening it then finds the guideline
  // for that size.
  Guidelines.ParamByName("Household_Size").SetAsInteger(Inputs.HouseholdSize);
  Guidelines.Open();
  // 0 stands both for no row of that household size and for a stored guideline of 0. Either one
  // ends in the warning below, so PovertyPercentage is not called with a guideline of 0.
  const double Guideline = Guidelines.Eof() ? 0 : Guidelines.FieldByName("Poverty_Guideline")->AsFloat();
  Guidelines.Close();
  if (Guideline == 0) {
    FDataModule.Prompt().Show(pkWarning, NoGuidelineWarning);
    return;
  }
  // Edit starts after the last check, so a click that ends in a warning leaves the client without
  // a pending change.
  if (Clients.State() != cairn::dsEdit && Clients.State() != cairn::dsInsert) Clients.Edit();
  const int32_t Percentage = PovertyPercentage(Inputs.YearlyIncome, Guideline);
  Clients.FieldByName("FEDERAL_POVERTY_PERCENTAGE")->SetAsInteger(Percentage);
  findChild<QLineEdit*>("ESBDbMaskEditPovertyPercentage")->setText(QString::number(Percentage));
}

// The directions are chosen by the keyboard focus, and the preferences stand in for everything
// else, even when neither editor has the focus. ActionFontExecute decides by the selection
// instead.
QTextEdit& TFormClients::RichTextTarget() const {
  if (ui->DBRichEditDirections->hasFocus()) return *ui->DBRichEditDirections;
  return *findChild<QTextEdit*>("DBRichEditPreferences");
}

void TFormClients::ActionFontExecute() {
  // The directions text when it has a selection, else the preferences text.
  QTextEdit& Target = ui->DBRichEditDirections->textCursor().hasSelection()
                          ? *ui->DBRichEditDirections
                          : *findChild<QTextEdit*>("DBRichEditPreferences");
  // The format at the cursor supplies the font the dialog starts with, and the colour that is
  // handed on with the new font.
  const QTextCharFormat Format = Target.textCursor().charFormat();
  bool Chosen = false;
  QFont Font = Format.font();
  // A FontDialog function, when set, replaces the standard dialog. It receives the font to change
  // in place and returns whether one was chosen. If none was, the text is not touched.
  if (FontDialog) {
    Chosen = FontDialog(Font);
  } else {
    Font = QFontDialog::getFont(&Chosen, Font, this);
  }
  if (Chosen) RichTextApplyFont(Target, Font, Format.foreground().color());
}

bool TFormClients::eventFilter(QObject* Watched, QEvent* Event) {
  // Runs on the release of a mouse button over one of the two watched labels. The event is then
  // passed on to the base class, so the label still receives it.
  if (Event->type() == QEvent::MouseButtonRelease) {
    if (Watched->objectName() == "LabelIdealWeight") ActionCalculateIdealWeightExecute();
    if (Watched->objectName() == "LabelPovertyPercentage") LabelPovertyPercentageClick();
  }
  return QMainWindow::eventFilter(Watched, Event);
}

// This command and the two size commands work on the editor that RichTextTarget picks when they
// run. The sizes go through one function with a signed step, 2 up or 2 down.
void TFormClients::Regular1Click() { RichTextRegular(RichTextTarget()); }
void TFormClients::Larager1Click() { RichTextResize(RichTextTarget(), 2); }
void TFormClients::Smaller1Click() { RichTextResize(RichTextTarget(), -2); }

}  // namespace bv
