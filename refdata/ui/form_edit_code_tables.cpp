/*
 * Builds the editors of the small code tables on top of TFormEditBase. Each constructor looks up
 * its table definition by the form's class name, hands it to the base, and then adds one control
 * per field, bound by field name. Editors that need behaviour of their own name a rules class
 * through UseRules before adding their fields. Little else happens here: the event codes refill
 * their service list on show, the ZIP editor turns the state into capitals, and the cuisines
 * replace the insert handlers.
 */
#include "refdata/ui/form_edit_code_tables.h"

#include <QFormLayout>
#include <QLineEdit>

#include "app/data_module1.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/qt_text.h"
#include "engine/access/table.h"
#include "refdata/code_editor_rules.h"
#include "refdata/code_table.h"
#include "refdata/small_code_rules.h"

namespace bv {

using namespace cairn;

// Pairs of caption and stored code, shared by the condition and document editors so that both
// write the same letters. The list is built on the first call and lives until the program ends, so
// the reference may be kept.
const TChoiceList& RequirementLevelChoices() {
  static const TChoiceList Choices = {
      {"Required", "R"}, {"One of Several", "O"}, {"Wildcard", "W"}};
  return Choices;
}

TFormEditRace::TFormEditRace(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditRace"), Parent) {
  // The object name is the class name without its leading T, and the controls get fixed names as
  // well. Code that finds widgets or style rules by name depends on them, so a rename has to be
  // carried through there.
  setObjectName("FormEditRace");
  AddEdit("Race ID:", "RACE_ID", "DBEditRaceID", true);
  AddEdit("Race &Code:", "RACE_CD", "DBEditRaceCode", false, 1);
  AddEdit("Race &Description:", "RACE_DESC", "DBEditRaceDesc", false, 20);
}

TFormEditMaritalStatus::TFormEditMaritalStatus(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditMaritalStatus"), Parent) {
  setObjectName("FormEditMaritalStatus");
  // Marital_ID is itself the field labelled as the code, so this editor has no separate ID row.
  AddEdit("Marital Status &Code:", "Marital_ID", "DBEditMaritalID", false, 2);
  AddEdit("&Marital Status:", "Marital_Desc", "DBEditMaritalDesc", false, 25);
}

TFormEditStopReasons::TFormEditStopReasons(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditStopReasons"), Parent) {
  setObjectName("FormEditStopReasons");
  AddEdit("Stop ID:", "STOP_ID", "DBEditStopID", true);
  AddEdit("Stop &Reason:", "STOP_REASON", "DBEditStopReason", false, 30);
}

TFormEditEventCodes::TFormEditEventCodes(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditEventCodes"), Parent) {
  setObjectName("FormEditEventCodes");
  AddEdit("Event ID:", "EVENT_ID", "DBEditEventID", true);
  AddEdit("Event &Type:", "EVENT_DESC", "DBEditEventDesc", false, 40);
  // The choices start empty because they depend on the data; FormShow supplies them each time it
  // runs.
  FService = AddChoice("&Service:", "SERVICE_ID", "wwDBComboBoxService", {});
}

// The base runs first, then the list is rebuilt from the module. The move to the first record
// comes last, when the service list already holds the entries that the record's SERVICE_ID has to
// match.
void TFormEditEventCodes::FormShow() {
  TFormEditBase::FormShow();
  TChoiceList Choices;
  for (const auto& [Text, Code] : EventCodeServiceChoices(Module()))
    Choices.emplace_back(ToQString(Text), ToQString(Code));
  FillChoices(*FService, Choices, false);
  Table1().First();
}

TFormEditStaff::TFormEditStaff(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditStaff"), Parent) {
  setObjectName("FormEditStaff");
  AddEdit("Staff ID:", "Staff_ID", "DBEditStaffID", true);
  AddEdit("Staff &Member:", "Staff_Name", "DBEditStaffName", false, 25);
  AddCheck("Case &Manager:", "Case_Manager", "DBCheckBoxCaseManager");
  AddCheck("&Volunteer:", "Volunteer", "DBCheckBoxVolunteer");
  AddCheck("&Driver:", "Driver", "DBCheckBoxDriver");
  AddCheck("&Nutritionist:", "Nutritionist", "DBCheckBoxNutritionist");
  // The grid gets its own column list, whose order differs from that of the edit page, so a field
  // added above does not appear in the grid by itself.
  SetGridColumns({{"Staff_ID", 6, "Staff ID", true},
                  {"Staff_Name", 30, "Staff Name", false},
                  {"Nutritionist", 8, "Nutritionist", false},
                  {"Driver", 5, "Driver", false},
                  {"Volunteer", 7, "Volunteer", false}});
}

TFormEditZIPs::TFormEditZIPs(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditZIPs"), Parent) {
  setObjectName("FormEditZIPs");
  AddEdit("&ZIP Code:", "ZIP", "DBEditZIP", false, 10);
  AddEdit("C&ity:", "CITY", "DBEditCity", false, 28);
  TDBEdit* State = AddEdit("&State:", "ST", "DBEditState", false, 2);
  // Raises the state code to capitals as it is typed. textEdited is sent for the user's typing but
  // not for setText, so the handler does not call itself.
  connect(State, &QLineEdit::textEdited, State, [State](const QString& Text) {
    if (Text == Text.toUpper()) return;
    // The position has to be read before setText, which moves the cursor to the end. Typing n in
    // front of Y gives "nY" with the cursor at 1; the text becomes "NY" and the cursor goes back
    // to 1 instead of 2.
    const int Cursor = State->cursorPosition();
    State->setText(Text.toUpper());
    State->setCursorPosition(Cursor);
  });
  AddEdit("C&ounty:", "COUNTY", "DBEditCounty", false, 15);
  AddEdit("&Region:", "REGION", "DBEditRegion", false, 25);
  AddSearch("Search", "ZIP");
}

TFormEditSQLStatements::TFormEditSQLStatements(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditSQLStatements"), Parent) {
  setObjectName("FormEditSQLStatements");
  // The rules get the same definition as the base constructor, looked up by the same name. The two
  // names must stay equal, or the form and its rules would work from different definitions.
  UseRules<TSQLStatementRules>(CodeEditorDef("TFormEditSQLStatements"));
  auto* Name = new TDBComboBox(TabEdit());
  Name->setObjectName("wwDBComboBoxQueryName");
  Name->SetFreeText();
  // The known statement names are added as plain text with no separate code, so what is shown is
  // also what identifies the statement.
  for (const std::string& Entry : StoredStatementNames()) Name->addItem(ToQString(Entry));
  Name->SetDataSource(DataSource1());
  Name->SetDataField("QUERY_NAME");
  EditFields()->addRow("Query &Name:", Name);
  auto* Lines = new TDBRichEdit(TabEdit());
  Lines->setObjectName("DBMemoQueryLines");
  // The field holds SQL, so formatting in pasted text is dropped. With wrapping off, each line on
  // screen is a real line of the statement, and long ones scroll sideways.
  Lines->setAcceptRichText(false);
  Lines->setLineWrapMode(QTextEdit::NoWrap);
  Lines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Lines->SetDataSource(DataSource1());
  Lines->SetDataField("QUERY_LINES");
  EditFields()->addRow("Query &Statement:", Lines);
  resize(720, 480);
}

TFormEditConditions::TFormEditConditions(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditConditions"), Parent) {
  setObjectName("FormEditConditions");
  AddEdit("Condition ID:", "Condition_ID", "DBEditConditionID", true);
  AddEdit("&Condition:", "Condition", "DBEditCondition", false, 100);
  AddChoice("&Requirement Level:", "Requirement_Level", "wwDBComboBoxRequirementLevel",
            RequirementLevelChoices());
}

TFormEditDocs::TFormEditDocs(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditDocs"), Parent) {
  setObjectName("FormEditDocs");
  UseRules<TDocsRules>(CodeEditorDef("TFormEditDocs"));
  AddEdit("Document ID:", "Doc_ID", "DBEditDocID", true);
  AddEdit("Document &Name:", "Doc_Name", "DBEditDocName", false, 50);
  AddEdit("Document &Description:", "Doc_Description", "DBEditDocDescription", false, 100);
  AddChoice("Default &Requirement Level:", "Requirement_Level", "wwDBComboBoxRequirementLevel",
            RequirementLevelChoices());
}

TFormEditCuisines::TFormEditCuisines(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditCuisines"), Parent) {
  setObjectName("FormEditCuisines");
  // The stamp field is passed by name because the tables differ: Date_Created here, Create_Date in
  // the disease editor. Exchanging the two would address a field under the other table's name.
  UseRules<TOwnStampRules>(CodeEditorDef("TFormEditCuisines"), "Date_Created");
  AddEdit("Season ID:", "Cuisine_ID", "DBEditCuisineID", true);
  AddEdit("&Cuisine/Track:", "Cuisine", "DBEditCuisine", false, 25);
}

// Replaces the base handler without calling it, so just the rules' part of an insert runs. Work
// added to the base handler later will not reach this editor.
void TFormEditCuisines::Table1AfterInsert(TDataSet& DataSet) {
  Rules().AfterInsert(DataSet);
}

TFormEditDiseases::TFormEditDiseases(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditDiseases"), Parent) {
  setObjectName("FormEditDiseases");
  UseRules<TOwnStampRules>(CodeEditorDef("TFormEditDiseases"), "Create_Date");
  AddEdit("Disease ID:", "Disease_ID", "DBEditDiseaseID", true);
  AddEdit("&Disease:", "Disease", "DBEditDisease", false, 100);
}

TFormEditColdBagCodes::TFormEditColdBagCodes(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditColdBagCodes"), Parent) {
  setObjectName("FormEditColdBagCodes");
  AddEdit("Record ID:", "Record_ID", "DBEditRecordID", true);
  AddEdit("&Bag Code:", "Bag_Code", "DBEditBagCode", false, 10);
}

TFormEditCaseManagementContactTypes::TFormEditCaseManagementContactTypes(TDataModule1& Module,
                                                                         QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditCaseManagementContactTypes"), Parent) {
  setObjectName("FormEditCaseManagementContactTypes");
  // This editor and the event code editor below use one rules class and the same CONTACT_CD and
  // CONTACT_DESC fields. The letter is what tells them apart, "C" here and "E" there, so it must
  // not be shared.
  UseRules<TCaseManagementChoiceRules>(CodeEditorDef("TFormEditCaseManagementContactTypes"), "C");
  AddEdit("Record ID:", "Record_ID", "DBEditRecordID", true);
  AddEdit("Contact &Code:", "CONTACT_CD", "DBEditContactCode", false, 2);
  AddEdit("Contact &Type:", "CONTACT_DESC", "DBEditContactDesc", false, 50);
}

TFormEditCaseManagementEventCodes::TFormEditCaseManagementEventCodes(TDataModule1& Module,
                                                                     QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditCaseManagementEventCodes"), Parent) {
  setObjectName("FormEditCaseManagementEventCodes");
  UseRules<TCaseManagementChoiceRules>(CodeEditorDef("TFormEditCaseManagementEventCodes"), "E");
  AddEdit("Record ID:", "Record_ID", "DBEditRecordID", true);
  AddEdit("&Code:", "CONTACT_CD", "DBEditContactCode", false, 2);
  AddEdit("&Description:", "CONTACT_DESC", "DBEditContactDesc", false, 50);
}

}  // namespace bv
