// The system configuration form: its pages by rights, its bindings to the configuration and
// staff rows, the web-service keys, the component tree, the labels that follow what is typed,
// the closing question, and the editors it opens.
#include "refdata/ui/form_edit_config.h"

#include <gtest/gtest.h>

#include <QDir>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <sstream>

#include "app/data_module1.h"
#include "app/schema.h"
#include "app/rules_support.h"
#include "app/service_keys.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/db_spin_edit.h"
#include "app/ui/qz_db_check_list_box.h"
#include "engine/access/table.h"
#include "refdata/ui/form_visible_fields.h"
#include "tests/app/sql_app_test.h"
#include "tests/refdata/ui/recording_opener.h"

namespace bv {
namespace {

using testing::TRecordingOpener;

// Holds the one form under test and takes over the two ways it reaches other windows: RunDialog,
// which Open replaces, and the module's opener, which records its calls. Config shows the row
// being edited, pending values included, while Stored and Value show what the database holds.
class EditConfig : public testing::TSqlAppTest {
 protected:
  // The opener is set on the module after the sign-in; a test that closes the module and signs in
  // again has to set it again.
  void SetUp() override {
    SignIn("A");
    Module().SetOpener(&Opener);
  }
  void TearDown() override {
    // The form goes first because it works on the module, then the module lets go of the opener,
    // which is a member of this fixture, and the base class finishes last.
    Form.reset();
    Module().SetOpener(nullptr);
    TSqlAppTest::TearDown();
  }
  TFormEditConfig& Open() {
    // Closed so that the form opens the configuration afresh and shows what the test has just
    // written with Run.
    Module().TableConfig->Close();
    // On a second call the new form is built before the assignment destroys the old one. A
    // reference returned by the earlier call is dead from then on, so such tests go through Form.
    Form = std::make_unique<TFormEditConfig>(Module());
    // Shows the dialog without exec, which would wait for a user. OnDialog may accept it, and that
    // result stands; a dialog still visible afterwards is rejected, so the form sees a cancel.
    Form->RunDialog = [this](QDialog& Dialog) {
      // The meta-object gives the dialog's own class with its namespace, such as
      // bv::TFormEditServiceDocs, though the parameter is a plain QDialog.
      Opened.push_back(Dialog.metaObject()->className());
      Dialog.show();
      if (OnDialog) OnDialog(Dialog);
      if (Dialog.isVisible()) Dialog.reject();
      return Dialog.result();
    };
    Form->show();
    return *Form;
  }
  // Finds a widget by object name and type together, so the right name on another type counts as
  // not found. The failed expectation does not stop the test and null is returned; a caller that
  // goes on to use the pointer relies on the widget being there.
  template <class T = QWidget>
  T* Child(const char* Name) {
    T* Found = Form->findChild<T*>(Name);
    EXPECT_NE(Found, nullptr) << Name;
    return Found;
  }
  cairn::TCairnTable& Config() { return *Module().TableConfig; }
  // Reads the saved value with a query of its own, so an edit not yet posted does not show. The
  // field name goes into the SQL as it is.
  std::string Stored(const char* Field) {
    return Value(std::string("select ") + Field + " from Config");
  }
  std::string Value(const std::string& SQL) {
    cairn::TCairnQuery& Q = Module().Query("QueryGeneric");
    Q.Close();
    Q.SetSQLText(SQL);
    Q.Open();
    const std::string Text = Q.Eof() ? "<none>" : Q.Fields()[0]->AsString();
    Q.Close();
    return Text;
  }
  // Types as a user would, key by key, so validators and edit handlers take part. In a line edit
  // the old text is selected first and the typing replaces it; in other widgets the keys go in
  // wherever the cursor is.
  void Type(QWidget* Widget, const QString& Text) {
    Widget->setFocus();
    if (auto* Edit = qobject_cast<QLineEdit*>(Widget)) Edit->selectAll();
    QTest::keyClicks(Widget, Text);
  }
  // Returns the bytes as text, undecoded, for checking what lies on disk. A file that cannot be
  // opened gives an empty text.
  std::string RawFile(const std::string& Name) {
    std::ifstream In(DataDirectory + "/" + Name);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
  }

  // Declared before Form, so it is destroyed after it.
  TRecordingOpener Opener;
  std::unique_ptr<TFormEditConfig> Form;
  // Class names of the dialogs run through RunDialog, in the order they were opened; a test clears
  // it between steps.
  std::vector<std::string> Opened;
  // What the test does in a dialog while it is shown. Left empty, the dialog is just recorded and
  // rejected.
  std::function<void(QDialog&)> OnDialog;
};

TEST_F(EditConfig, AnAdministratorSeesEveryPageBoundToTheConfigurationRow) {
  TFormEditConfig& F = Open();
  EXPECT_EQ(F.windowTitle(), "System Configuration");
  QTabWidget* Pages = F.PageControlConfiguration();
  ASSERT_EQ(Pages->count(), 9);
  for (int I = 0; I < 9; ++I) {
    EXPECT_TRUE(Pages->isTabVisible(I));
    EXPECT_EQ(Pages->tabText(I).toStdString(), ConfigPageCaptions()[static_cast<size_t>(I)]);
  }
  EXPECT_EQ(Pages->currentIndex(), cpOrganizationDefaults);
  // A sample of each page's bindings.
  const std::pair<const char*, const char*> Bound[] = {
      {"DBEditORGANIZATN", "ORGANIZATN"},
      {"wwDBComboBoxPOSTAL_FORMAT", "POSTAL_FORMAT"},
      {"DBEditUSER_LABEL_5", "USER_LABEL_5"},
      {"wwDBSpinEditMAXDIETMOD", "MAXDIETMOD"},
      {"wwDBLookupComboDCOUNSELINGSVC", "DCOUNSELINGSVC"},
      {"wwDBComboBoxFUNDING_CONFIGURATION", "FUNDING_CONFIGURATION"},
      {"wwDBSpinEditNSI_FOLLOWUP_DAYS", "NSI_FOLLOWUP_DAYS"},
      {"wwDBComboBoxPreferred_Agency_Report", "Preferred_Agency_Report"}};
  // Each widget is tried as the three bound types, and the cast that fits compares the field name.
  for (const auto& [Name, Field] : Bound) {
    QWidget* W = Child(Name);
    ASSERT_NE(W, nullptr);
    if (auto* E = qobject_cast<TDBEdit*>(W)) EXPECT_EQ(E->DataField(), Field);
    if (auto* C = qobject_cast<TDBComboBox*>(W)) EXPECT_EQ(C->DataField(), Field);
    if (auto* S = qobject_cast<TDBSpinEdit*>(W)) EXPECT_EQ(S->DataField(), Field);
  }
  EXPECT_EQ(Child<TDBSpinEdit>("wwDBSpinEditMAXDIETMOD")->maximum(), 99);
  EXPECT_EQ(Child<TDBSpinEdit>("wwDBSpinEditTRUNCATE_CHECKLISTS")->maximum(), 50);
  // What the staff's path types first: the agency's name, delivery days, the most diets and
  // alternate addresses, saved through the navigator.
  Type(Child("DBEditORGANIZATN"), "Meals on Main");
  Pages->setCurrentIndex(cpMealDeliveries);
  QTest::mouseClick(Child<QCheckBox>("DBCheckBoxDWED"), Qt::LeftButton);
  auto* Diets = Child<TDBSpinEdit>("wwDBSpinEditMAXDIETMOD");
  Diets->setValue(4);
  Pages->setCurrentIndex(cpApplicationDefaults);
  QTest::mouseClick(Child<QCheckBox>("DBCheckBoxENABLE_ALTERNATE_ADDRESSES"), Qt::LeftButton);
  // The changes made on three pages are one pending edit of the same row, so a single post stores
  // them all.
  EXPECT_EQ(Config().State(), cairn::dsEdit);
  EXPECT_EQ(&F.NavigatorDataSet(), &Config());
  QTest::mouseClick(Child<QPushButton>("NavigatorPost"), Qt::LeftButton);
  EXPECT_EQ(Config().State(), cairn::dsBrowse);
  EXPECT_EQ(Stored("ORGANIZATN"), "Meals on Main");
  EXPECT_EQ(Stored("DWED"), "True");
  EXPECT_EQ(Stored("MAXDIETMOD"), "4");
  EXPECT_EQ(Stored("ENABLE_ALTERNATE_ADDRESSES"), "True");
  // The navigator follows the page: the staff row on the user's preferences.
  Pages->setCurrentIndex(cpUserPreferences);
  EXPECT_EQ(&F.NavigatorDataSet(), Module().TableStaff.get());
}

TEST_F(EditConfig, ReadersSeeOnlyTheirPreferencesAndUnknownRightsStopTheShow) {
  // The rights are set before Open, because the form settles its pages by them as it is shown.
  Module().cUserRights = "R";
  TFormEditConfig& F = Open();
  QTabWidget* Pages = F.PageControlConfiguration();
  for (int I = 0; I < 9; ++I) EXPECT_EQ(Pages->isTabVisible(I), I == cpUserPreferences) << I;
  EXPECT_EQ(Pages->currentIndex(), cpUserPreferences);
  EXPECT_EQ(Child<QLabel>("LabelUserName")->text(), "Ada Admin");
  auto* Tab = Child<TDBComboBox>("wwDBComboBoxDTab");
  Tab->setCurrentIndex(Tab->findText("Notes"));
  emit Tab->activated(Tab->currentIndex());
  QTest::mouseClick(Child<QPushButton>("NavigatorPost"), Qt::LeftButton);
  // The choice is stored as a code, 9 for Notes, not as the caption.
  EXPECT_EQ(Value("select DTab from Staff where User_ID = 'admin'"), "9");

  // The old form goes before the rights change; F refers to it and is not used again.
  Form.reset();
  Module().cUserRights = "Z";
  // Queued before Open, since the error comes up while the form is being shown. Open still
  // returns, leaving a form that exists but is hidden and rejected.
  Prompt.Expect(pkError, UnanticipatedRightsText);
  Open();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(Form->result(), QDialog::Rejected);
}

TEST_F(EditConfig, WithoutAStaffRowThePreferencesAreNotEditable) {
  // No Staff row belongs to this user name, while the administrator's row is still in the table
  // and must not be taken instead.
  Module().cUserName = "visitor";
  Open();
  EXPECT_EQ(Child<QLabel>("LabelUserName")->text(), "Preferences are not editable.");
  for (const char* Name : {"wwDBComboBoxDSort_Order", "QzDbCheckListBoxVisibleTabs",
                           "wwDBComboBoxDTab", "GroupBoxPreferredReports"})
    EXPECT_FALSE(Child(Name)->isEnabled()) << Name;
  // Nobody else's preferences show in their place.
  EXPECT_EQ(Child<TDBComboBox>("wwDBComboBoxDTab")->DataSource(), nullptr);
}

TEST_F(EditConfig, ThePreferredReportListsAreTheDialogsListsWithTheirUserDefinedReports) {
  // The report file has to exist before Open, when the lists are filled. The part of its name
  // after USERREPORTAGENCY becomes the caption, with (User-Defined) added.
  std::ofstream(DataDirectory + "/USERREPORTAGENCYFunders.rtm") << "{}";
  // With the file present the agency list has 14 entries, positions 0 to 13, and the stored 13
  // selects the user-defined one.
  Run("update Staff set Preferred_Agency_Report = 13 where User_ID = 'admin'");
  Open();
  const std::pair<const char*, int> Counts[] = {
      {"wwDBComboBoxPreferred_Delivery_Report", 25},
      {"wwDBComboBoxPreferred_Counseling_Report", 4},
      {"wwDBComboBoxPreferred_Agency_Report", 14},
      {"wwDBComboBoxPreferred_Alerts_Report", 8},
      {"wwDBComboBoxPreferred_Case_Management_Report", 8}};
  for (const auto& [Name, Count] : Counts) EXPECT_EQ(Child<QComboBox>(Name)->count(), Count);
  auto* Agency = Child<QComboBox>("wwDBComboBoxPreferred_Agency_Report");
  EXPECT_EQ(Agency->currentText(), "Funders (User-Defined)");
  EXPECT_EQ(Agency->itemText(5), "Transaction Report by Client");
  EXPECT_EQ(Agency->itemData(5).toString(), "5");
}

TEST_F(EditConfig, KeysAreSavedEncryptedAfterAPostAndDroppedByACancel) {
  // The test writes and reads through the same kind of store as the form, so it sees the keys
  // decrypted; RawFile shows the files as they are. The old key is written before Open, which
  // loads it.
  const TServiceKeyStore Store = ServiceKeyStore(Module());
  ASSERT_TRUE(Store.CanWrite());
  Store.Write(GoogleMapsKeyName, "old-google");
  // A value kept in the clear under the other spelling of its name still reads.
  std::ofstream(DataDirectory + "/CloudBackup.ini")
      << "[API_Keys]\nCallBack_URL=https://cb.example\n";
  TFormEditConfig& F = Open();
  auto* Google = Child<QLineEdit>("EditGoogleMapsAPIKey");
  EXPECT_EQ(Google->text(), "old-google");
  EXPECT_EQ(Google->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Child<QLineEdit>("EditBackupSecret")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Child<QLineEdit>("EditCallbackURL")->text(), "https://cb.example");
  EXPECT_EQ(Child<QLineEdit>("EditAdditionalAPIKey")->text(), "");
  EXPECT_FALSE(F.lAPIKeysEdited()) << "loading is no edit";
  // Filling the key edits must not put the configuration row into edit either, or closing an
  // untouched form would ask about saving.
  EXPECT_EQ(Config().State(), cairn::dsBrowse);

  F.PageControlConfiguration()->setCurrentIndex(cpApplicationDefaults);
  // The keys are not fields of the row, yet typing one starts an edit of it. That is what lets the
  // navigator's post and cancel decide about the keys too.
  Type(Google, "new-google");
  EXPECT_TRUE(F.lAPIKeysEdited());
  EXPECT_EQ(Config().State(), cairn::dsEdit);
  // A cancel of the row drops the typed key.
  QTest::mouseClick(Child<QPushButton>("NavigatorCancel"), Qt::LeftButton);
  EXPECT_FALSE(F.lAPIKeysEdited());
  EXPECT_EQ(Google->text(), "old-google");
  EXPECT_EQ(Store.Read(GoogleMapsKeyName), "old-google");

  // Two keys are typed before one post, which has to write both.
  Type(Google, "new-google");
  Type(Child("EditCallbackURL"), "https://new.example/cb");
  QTest::mouseClick(Child<QPushButton>("NavigatorPost"), Qt::LeftButton);
  EXPECT_FALSE(F.lAPIKeysEdited());
  EXPECT_EQ(Store.Read(GoogleMapsKeyName), "new-google");
  EXPECT_EQ(Store.Read(CloudCallbackName), "https://new.example/cb");
  EXPECT_EQ(RawFile("GoogleMaps.ini").find("new-google"), std::string::npos)
      << "never in the clear";

  // Typed, then closed with No: the files stay as they were.
  const std::string Before = RawFile("GoogleMaps.ini");
  Type(Google, "third-google");
  Prompt.Expect(pkConfirmation, SaveBeforeClosingText, paNo);
  // The form's reject asks the closing question itself, so closing without the button is covered
  // as well.
  F.reject();
  EXPECT_EQ(RawFile("GoogleMaps.ini"), Before);
  EXPECT_EQ(Store.Read(GoogleMapsKeyName), "new-google");
}

// A data directory the program makes starts with the whole catalogue, every field shown.
TEST_F(EditConfig, ANewDataDirectoryStartsWithEveryComponentShown) {
  // SetUp has already signed in on this directory, so the module is closed before its files are
  // removed and a new database is made in their place.
  CloseDataModule();
  QDir(QString::fromStdString(DataDirectory)).removeRecursively();
  CreateDatabase(DataDirectory, testing::TemplateAdministrator, {},
                 TNewConfiguration{AllComponentsVisibleTree()});
  SignIn("A");
  Module().SetOpener(&Opener);
  TFormEditConfig& F = Open();
  F.PageControlConfiguration()->setCurrentIndex(cpApplicationDefaults);
  const std::vector<TCheckTreeNode> Nodes = F.TreeNodes();
  ASSERT_EQ(Nodes.size(), ComponentVisibilityCatalogue().size());
  for (size_t I = 0; I < Nodes.size(); ++I) {
    EXPECT_EQ(Nodes[I].Text, ComponentVisibilityCatalogue()[I].Text);
    // State 2 is a checked node, as the tree's own check state below confirms.
    EXPECT_EQ(Nodes[I].State, 2) << Nodes[I].Text;
  }
  EXPECT_EQ(F.ComponentTree()->topLevelItem(3)->checkState(0), Qt::Checked);
  // No unexpected question or message came up while the database was made, signed in to and shown.
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(EditConfig, TheComponentTreeIsWrittenOnLeavingItAndRepopulatedKeepingItsStates) {
  Module().OpenTable(Config(), false);
  Config().Edit();
  // One node to a line, its state first and its text last, with a leading tab making it a child of
  // the node above. State 1 is unchecked and 2 checked.
  Config()
      .FieldByName("VISIBLE_COMPONENTS")
      ->SetAsString(
          "2|0|0|[Client Address]\r\n\t2|1|1|Unique Identifier\r\n1|0|0|Retired Node\r\n");
  Config().Post();
  TFormEditConfig& F = Open();
  QTreeWidget* Tree = F.ComponentTree();
  ASSERT_EQ(Tree->topLevelItemCount(), 2);
  EXPECT_EQ(Tree->topLevelItem(0)->child(0)->text(0), "Unique Identifier");
  EXPECT_FALSE(F.lVisibleComponentsChanged());
  F.PageControlConfiguration()->setCurrentIndex(cpApplicationDefaults);
  // Checking the node marks the tree as changed and starts an edit of the row, but the field's
  // text is not checked until the tree is left.
  Tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(F.lVisibleComponentsChanged());
  EXPECT_EQ(Config().State(), cairn::dsEdit);
  // Called directly in place of moving the focus. The tree's text goes into the pending row, where
  // Retired Node has gone from 1 to 2, and the changed mark is cleared.
  F.RzCheckTreeComponentVisibilityExit();
  EXPECT_FALSE(F.lVisibleComponentsChanged());
  EXPECT_EQ(Config().FieldByName("VISIBLE_COMPONENTS")->AsString(),
            "2|0|0|[Client Address]\r\n\t2|1|1|Unique Identifier\r\n2|0|0|Retired Node\r\n");

  Prompt.Expect(pkConfirmation, RepopulateTreeText, paNo);
  // Answered No, the tree keeps its two top nodes; answered Yes below, it is rebuilt from the
  // catalogue with eight.
  F.RefreshComponentVisibilityTree1Click();
  EXPECT_EQ(Tree->topLevelItemCount(), 2);
  Prompt.Expect(pkConfirmation, RepopulateTreeText, paYes);
  F.RefreshComponentVisibilityTree1Click();
  EXPECT_EQ(Tree->topLevelItemCount(), 8);
  const std::vector<TCheckTreeNode> Nodes = F.TreeNodes();
  EXPECT_EQ(Nodes.size(), ComponentVisibilityCatalogue().size());
  EXPECT_EQ(Nodes[1].Text, "Unique Identifier");
  EXPECT_EQ(Nodes[1].State, 2) << "kept from the stored tree";
  EXPECT_EQ(Nodes[2].State, 1) << "new in the catalogue";
  // The parent was stored as 2 but now has a checked child and an unchecked one, so it becomes 3,
  // partly checked.
  EXPECT_EQ(Nodes[0].State, 3);
  EXPECT_TRUE(F.lVisibleComponentsChanged());
  QTest::mouseClick(Child<QPushButton>("NavigatorPost"), Qt::LeftButton);
  // The post stores the repopulated tree although the exit handler was not called again; the
  // stored text is parsed and compared node by node.
  EXPECT_EQ(ReadCheckTree(Stored("VISIBLE_COMPONENTS")).Nodes, F.TreeNodes());
}

TEST_F(EditConfig, LabelsAndControlsFollowWhatIsChosen) {
  // These values are the starting point for the whole test: a UK address, all meals rather than
  // selected ones, two special labels filled, and no score field.
  Run("update Config set POSTAL_FORMAT = 'UK', DELIV_REPORT_SHOW_ITEMS = 'A', "
      "SPECIAL1_LABEL = 'Kosher', SPECIAL2_LABEL = 'Halal', SPECIAL3_ABBREV = 'V', "
      "CASE_MGT_DEFAULT_LENGTH = 1.5, NSI_SCORE_FIELDNAME = '', MEALS_LINE_ITEMS = 5");
  TFormEditConfig& F = Open();
  EXPECT_EQ(Child<QLabel>("LabelCityStateZip")->text(), "Town /  / Postcode");
  EXPECT_EQ(Child<QLineEdit>("DBEditORG_ZIP")->validator(), nullptr);
  ASSERT_NE(Child<QLineEdit>("DBEditORG_PHONE")->validator(), nullptr);

  F.PageControlConfiguration()->setCurrentIndex(cpCaseManagement);
  // The length is in hours: 1.5 reads as 1 hour 30 minutes, and 0.25 as 15 minutes without an hour
  // part.
  EXPECT_EQ(Child<QLabel>("LabelSessionLengthTranslation")->text(), "1 hour 30 minutes");
  Child<QDoubleSpinBox>("wwDBSpinEditCASE_MGT_DEFAULT_LENGTH")->setValue(0.25);
  EXPECT_EQ(Child<QLabel>("LabelSessionLengthTranslation")->text(), "15 minutes");
  // With no score field chosen the follow-up days have nothing to depend on and are disabled;
  // choosing one enables them and the comparison operator.
  EXPECT_FALSE(Child("wwDBSpinEditNSI_FOLLOWUP_DAYS")->isEnabled());
  auto* Score = Child<QComboBox>("wwDBComboBoxNSI_SCORE_FIELDNAME");
  Score->setCurrentIndex(Score->findText("NSI Score"));
  EXPECT_TRUE(Child("wwDBSpinEditNSI_FOLLOWUP_DAYS")->isEnabled());
  EXPECT_TRUE(Child("wwDBComboBoxNSI_SCORE_COMPARISON_OPERATOR")->isEnabled());

  F.PageControlConfiguration()->setCurrentIndex(cpMealDeliveries);
  auto* Meals = Child<QListWidget>("QzCheckListBoxMeals");
  EXPECT_FALSE(Meals->isVisible());
  auto* Items = Child<QComboBox>("wwDBComboBoxDELIV_REPORT_SHOW_ITEMS");
  Items->setCurrentIndex(Items->findText("Selected Meals"));
  EXPECT_TRUE(Meals->isVisible());
  // MEALS_LINE_ITEMS holds one bit for each meal: 5 is 1 + 4, so items 0 and 2 are checked and
  // item 1 is not.
  EXPECT_EQ(Meals->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(Meals->item(2)->checkState(), Qt::Checked);
  EXPECT_EQ(Meals->item(1)->checkState(), Qt::Unchecked);
  // Emptying "Special One" empties and disables the two pairs after it.
  auto* One = Child<QLineEdit>("DBEditSPECIAL1_LABEL");
  EXPECT_TRUE(Child("DBEditSPECIAL3_LABEL")->isEnabled());
  One->setFocus();
  One->selectAll();
  // The key press alone is enough; the focus does not have to leave the edit for the later pairs
  // to be emptied.
  QTest::keyClick(One, Qt::Key_Delete);
  EXPECT_FALSE(Child("DBEditSPECIAL2_LABEL")->isEnabled());
  EXPECT_FALSE(Child("DBEditSPECIAL3_ABBREV")->isEnabled());
  // Disabling the edits is not enough: the pending row must be emptied too, or Halal and V would
  // be saved with no way to reach them.
  EXPECT_EQ(Config().FieldByName("SPECIAL2_LABEL")->AsString(), "");
  EXPECT_EQ(Config().FieldByName("SPECIAL3_ABBREV")->AsString(), "");

  // A checklist memo of 32 lines warns when it is left and takes the focus back; 31 pass.
  F.PageControlConfiguration()->setCurrentIndex(cpUserDefinedFields);
  auto* Checklist = Child<TDBRichEdit>("DBMemoUSERDEF3");
  QStringList Lines;
  for (int I = 1; I <= 31; ++I) Lines << QString("Item %1").arg(I);
  Checklist->setPlainText(Lines.join('\n'));
  EXPECT_TRUE(F.DBMemoLineCountCheck(*Checklist));
  Lines << "Item 32";
  Checklist->setPlainText(Lines.join('\n'));
  Prompt.Expect(pkWarning, ListTooLongText);
  EXPECT_FALSE(F.DBMemoLineCountCheck(*Checklist));

  // The visible-tabs count.
  F.PageControlConfiguration()->setCurrentIndex(cpUserPreferences);
  auto* Tabs = Child<TQzDbCheckListBox>("QzDbCheckListBoxVisibleTabs");
  EXPECT_EQ(Child<QLabel>("LabelVisibleTabsCount")->text(), "All tabs are set to be visible.");
  // Nothing was checked at first and the label still said all tabs, so an empty choice means no
  // restriction. Three clicks make it 3, nine more make all 12, and unchecking two leaves 10.
  for (int I = 0; I < 3; ++I) Tabs->ClickCheck(I);
  EXPECT_EQ(Child<QLabel>("LabelVisibleTabsCount")->text(), "3 tabs are set to be visible.");
  for (int I = 3; I < 12; ++I) Tabs->ClickCheck(I);
  EXPECT_EQ(Child<QLabel>("LabelVisibleTabsCount")->text(), "All tabs are set to be visible.");
  Tabs->ClickCheck(5);
  Tabs->ClickCheck(0);
  EXPECT_EQ(Child<QLabel>("LabelVisibleTabsCount")->text(), "10 tabs are set to be visible.");
}

// A new agency has no postal format yet: the form's own phone mask takes the digits as typed.
TEST_F(EditConfig, ThePhoneIsTypedWhileNoPostalFormatIsChosen) {
  // Confirms the starting condition, on which the choice of phone mask depends.
  EXPECT_EQ(Stored("POSTAL_FORMAT"), "");
  Open();
  auto* Phone = Child<QLineEdit>("DBEditORG_PHONE");
  ASSERT_NE(Phone->validator(), nullptr);
  // The mask puts in missing dashes, and a space after a bracketed area code. It keeps a leading
  // blank in place of the area code and drops letters.
  const struct {
    const char* Typed;
    const char* Shown;
  } Cases[] = {
      {"5551234567", "555-123-4567"},
      {"(555)1234567", "(555) 123-4567"},
      {" 1234567", " 123-4567"},
      {"555abc1234567", "555-123-4567"},
  };
  // Type replaces the text of the case before, so no case depends on another.
  for (const auto& Case : Cases) {
    Type(Phone, Case.Typed);
    EXPECT_EQ(Phone->text().toStdString(), Case.Shown) << Case.Typed;
    EXPECT_TRUE(Phone->hasAcceptableInput()) << Case.Typed;
  }
  Type(Phone, "5551234567");
  // The focus leaves the phone, as it would for a user moving on, before the row is posted on the
  // table itself.
  Child<QLineEdit>("DBEditORGANIZATN")->setFocus();
  Config().Post();
  EXPECT_EQ(Stored("ORG_PHONE"), "555-123-4567");
}

TEST_F(EditConfig, ClosingAsksOnceAndStoresTheMealsChecked) {
  Run("update Config set DELIV_REPORT_SHOW_ITEMS = 'M', MEALS_LINE_ITEMS = 1");
  TFormEditConfig& F = Open();
  F.PageControlConfiguration()->setCurrentIndex(cpMealDeliveries);
  auto* Meals = Child<QListWidget>("QzCheckListBoxMeals");
  // The stored 1 has item 0 checked; item 6 adds 64, so 65 is expected after the answer Yes.
  Meals->item(6)->setCheckState(Qt::Checked);
  Prompt.Expect(pkConfirmation, SaveBeforeClosingText, paYes);
  QTest::mouseClick(Child<QPushButton>("ButtonClose"), Qt::LeftButton);
  EXPECT_FALSE(F.isVisible());
  EXPECT_EQ(Stored("MEALS_LINE_ITEMS"), "65");
  // Nothing changed: no question.
  Open();
  // No answer is queued here, so a question would be unexpected. Form is used because the second
  // Open has destroyed the form F refers to.
  QTest::mouseClick(Child<QPushButton>("ButtonClose"), Qt::LeftButton);
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(EditConfig, TheButtonsOpenTheirEditorsAndChangedNAPISFieldsRebuildTheEntryForm) {
  Run("insert into Clients (PERSON_ID, CLIENT_ID) values (7, '7.0')");
  Module().OpenTable(Module().Table("TableClients"), false);
  TFormEditConfig& F = Open();
  for (const char* Button :
       {"BitBtnSetDefaultDeliveries", "ButtonSetDocuments", "ButtonSetConditions",
        "ButtonSetAssessmentDropDownChoices", "ButtonSetNAPISDropDownChoices"}) {
    QPushButton* B = Child<QPushButton>(Button);
    F.PageControlConfiguration()->setCurrentWidget(B->parentWidget());
    // The click returns once the editor has been through RunDialog, so the names in Opened follow
    // the order of the buttons.
    B->click();
  }
  // The last two buttons open the same window class, for assessments and for NAPIS, so its name
  // comes twice.
  EXPECT_EQ(Opened, (std::vector<std::string>{
                        "bv::TFormSetDefaultDeliveryItems", "bv::TFormEditServiceDocs",
                        "bv::TFormEditServiceConditions", "bv::TFormCustomLookupChoices",
                        "bv::TFormCustomLookupChoices"}));
  Opened.clear();
  // The NAPIS fields: chosen, stored, applied, and the entry form made again.
  OnDialog = [](QDialog& Dialog) {
    // The cast to a reference throws if another kind of dialog is opened, so the wrong one cannot
    // pass unnoticed.
    auto& Fields = dynamic_cast<TVisibleFieldsDlg&>(Dialog);
    EXPECT_EQ(Fields.CurMemoField, "ADL_VISIBLE_FIELDS");
    Fields.ExcAllBtnClick();
    // Accepting hides the dialog, so RunDialog does not reject it and the form goes on to store
    // the choice.
    Fields.accept();
  };
  F.ButtonNAPISVisibilityClick();
  EXPECT_EQ(Opened, std::vector<std::string>{"bv::TFormNAPISVisibleFieldsDlg"});
  // Calls is not cleared in this test, so the list also shows that the five editors above asked
  // nothing of the opener. The entry form is made again last, after both requests for the fields.
  EXPECT_EQ(Opener.Calls,
            (std::vector<std::string>{"fields QueryNAPIS", "fields QueryNAPIS", "recreate NAPIS"}));
  // The empty list's single blank is kept as an empty text.
  EXPECT_EQ(Stored("ADL_VISIBLE_FIELDS"), "");
  Opened.clear();
  // This time the dialog is left open, so RunDialog rejects it.
  OnDialog = [](QDialog& Dialog) {
    EXPECT_EQ(dynamic_cast<TVisibleFieldsDlg&>(Dialog).CurMemoField, "ASSESSMENT_VISIBLE_FIELDS");
  };
  F.ButtonSetAssessmentVisibleFieldsClick();
  EXPECT_EQ(Opened, std::vector<std::string>{"bv::TFormNutrVisibleFields"});
  auto* Memo = Child("DBMemoAssessmentVisibleFields");
  // isHidden tells the memo's own state, whereas isVisible would also be false when the memo's
  // page is not the current one.
  EXPECT_TRUE(Memo->isHidden());
  F.Assessmentfieldsvisible1Click();
  EXPECT_FALSE(Memo->isHidden());
}

}  // namespace
}  // namespace bv
