// The system configuration form, page by page, and the editors it opens, on a real (virtual) X
// display as staff see them. The pictures stay in the build tree; run with QT_SCALE_FACTOR=1.5
// for the large-font pictures.
#include <gtest/gtest.h>

#include <QDialog>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "app/data_module1.h"
#include "app/ui/window_catalogue.h"
#include "clients/check_tree.h"
#include "clients/module_query.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "refdata/config_rules.h"
#include "refdata/ui/db_calculator.h"
#include "refdata/ui/form_custom_lookup_choices.h"
#include "refdata/ui/form_edit_cond_doc_base.h"
#include "refdata/ui/form_edit_config.h"
#include "refdata/ui/form_edit_napis.h"
#include "refdata/ui/form_visible_fields.h"
#include "refdata/ui/refdata_windows.h"
#include "refdata/visible_fields_rules.h"
#include "tests/app/sql_app_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Fills a database with a few rows, signs in as staff and saves pictures of the configuration
// form's pages, its editors and the NAPIS entry form. SetUp writes the rows first and the
// component tree after them, since the tree is stored in the same Config row through the dataset.
// The test then works through the windows one after another, handing each to Save. Config is
// shared by all of this: the test closes it before the form is created and later edits it again to
// store the NAPIS field list.
class ConfigScreenshot : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SignIn("A");
    // The order matters where rows refer to each other: service 5 comes before its event 3, and
    // client 7 before the NAPIS record. ServiceDocs and ServiceConditions point at number 1
    // although the Docs and Conditions inserts give no number, so they rely on the first row being
    // numbered 1.
    for (const char* Row :
         {"update Config set ORGANIZATN = 'Meals on Main', ORG_ADDR = '12 Mill Road', ORG_CITY = "
          "'Springfield', ORG_STATE = 'IL', ORG_ZIP = '62701', ORG_PHONE = '217-555-0100', "
          "POSTAL_FORMAT = 'USA', DMON = true, DTUE = true, DWED = true, DTHU = true, DFRI = true, "
          "SPECIAL1_LABEL = 'Birthday', SPECIAL1_ABBREV = 'BD', DELIV_REPORT_SHOW_ITEMS = 'M', "
          "MEALS_LINE_ITEMS = 3, CASE_MGT_DEFAULT_LENGTH = 1.5, NSI_SCORE_FIELDNAME = "
          "'FOOT_Float_NSI_Score', NSI_SCORE_COMPARISON_OPERATOR = '>=', NSI_SCORE_VALUE = 6, "
          "NSI_FOLLOWUP_DAYS = 30, DCOUNSELINGSVC = 5, DCOUNSELINGEVENT = 3",
          "update Staff set Visible_Tabs = 7, Nutritionist = true where Staff_ID = 1",
          "insert into Staff (Staff_ID, User_ID, Staff_Name, Driver) values (2, 'nina', 'Nina "
          "Case', true)",
          "insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (1, 'Home "
          "Delivered Meals', 'D')",
          "insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (5, 'Nutrition "
          "Counseling', 'C')",
          "insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID, Default_Hours, "
          "Default_Sessions) values (3, 'Home visit', 5, 1, 1)",
          "insert into Docs (Doc_Name, Requirement_Level) values ('Proof of age', 'R')",
          "insert into ServiceDocs (Service_ID, Doc_ID, Requirement_Level, Sort_Order) values (1, "
          "1, 'R', 1)",
          "insert into Conditions (Condition, Requirement_Level) values ('Homebound', 'R')",
          "insert into ServiceConditions (Service_ID, Condition_ID, Requirement_Level, "
          "Sort_Order) values (1, 1, 'R', 1)",
          "insert into Custom_Lookup_Choices (Dialogue, Field_Name, Field_Code, Field_Choice) "
          "values ('NAPIS', 'DEMO_COMBO_GENDER', 'F', 'Female')",
          "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME) values (7, '7.0', "
          "'Ann', 'Bell')",
          "insert into NAPIS (Record_ID, Person_ID, Case_Manager, DEMO_CHBOX_Rural, "
          "HEAD_DATE__Assessment_Date, DEMO_CRNCY_Annual_Income) values (3, 7, 'Nina', 'Y', "
          "'2026-03-02', 18250.5)"})
      Run(Row);
    // The component tree as staff leave it: every component shown but the credit card's.
    std::vector<TCheckTreeNode> Tree = ComponentVisibilityCatalogue();
    // Carries the last level 1 heading down to the deeper nodes after it. At "[Credit Card]" it
    // turns true and the nodes below get state 1 (hidden); the next level 1 node turns it false
    // again and state 2 (shown) resumes.
    bool Card = false;
    for (TCheckTreeNode& Node : Tree) {
      if (Node.Level == 1) Card = Node.Text == "[Credit Card]";
      Node.State = Card ? 1 : 2;
    }
    Tree = RepopulateComponentTree(Tree);  // the groups' states from their children
    cairn::TCairnTable& Config = *Module().TableConfig;
    Module().OpenTable(Config, false);
    // The row was just changed by plain SQL, so it is read again before the edit; an already open
    // table could still hold the old values.
    Config.Refresh();
    Config.Edit();
    Config.FieldByName("VISIBLE_COMPONENTS")->SetAsString(WriteCheckTree(Tree));
    Config.Post();
  }
  void TearDown() override {
    // The catalogue is a single shared instance, so the registration made during the test would
    // otherwise outlive it.
    TWindowCatalogue::Instance().Unregister("TFormEditConfig");
    TSqlAppTest::TearDown();
  }
  // A failed ASSERT returns from this function only, so the test carries on with its next window.
  // The short wait after exposure lets pending layout and paint events run before the grab.
  static void Save(QWidget& Window, const std::string& Name) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(30);
    // Unset or "1" adds nothing, and every other value adds "_150": with 1.5, config_page1 becomes
    // config_page1_150.png. Both sets of pictures can thus lie side by side.
    const char* Scale = std::getenv("QT_SCALE_FACTOR");
    const std::string Suffix = Scale && std::string(Scale) != "1" ? "_150" : "";
    testing::ExpectScreenshotSaved(Window.grab().toImage(),
                                   QString::fromStdString(Name + Suffix + ".png"));
  }
};

TEST_F(ConfigScreenshot, EveryPageOfTheConfigurationFormAndTheEditorsItOpens) {
  // Opened as the main window's menu item opens it: by class name from the catalogue.
  RegisterRefdataWindows();
  // SetUp left this table open after its Post; the form is to start from a closed one.
  Module().TableConfig->Close();
  std::unique_ptr<QDialog> Dialog =
      TWindowCatalogue::Instance().CreateDialog("TFormEditConfig", Module(), nullptr);
  auto& Config = dynamic_cast<TFormEditConfig&>(*Dialog);
  Config.show();
  QTabWidget* Pages = Config.PageControlConfiguration();
  // Stops here if a page is added or lost, because the picture numbers follow the page order:
  // index 0 gives config_page1 and index 8 gives config_page9.
  ASSERT_EQ(Pages->count(), 9);
  for (int I = 0; I < Pages->count(); ++I) {
    SCOPED_TRACE(I);
    Pages->setCurrentIndex(I);
    Save(Config, "config_page" + std::to_string(I + 1));
  }
  // Config refers to the object Dialog owns, so nothing may use it after the reset.
  Config.reject();
  Dialog.reset();

  TFormEditServiceDocs Docs(Module());
  Save(Docs, "service_docs");
  TFormEditServiceConditions Conditions(Module());
  Save(Conditions, "service_conditions");
  TFormCustomLookupChoices Choices(Module());
  Save(Choices, "custom_lookup_choices");

  std::unique_ptr<cairn::TCairnQuery> Assessments =
      NewModuleQuery(Module(), "QueryAssessments", "select * from Assessments");
  Module().OpenQuery(*Assessments);
  // Fields 0 to 5 are shown and the rest hidden, so the dataset has some of both kinds for the
  // picture.
  for (int I = 0; I < Assessments->FieldCount(); ++I) Assessments->Fields()[I]->SetVisible(I < 6);
  {
    // The form gets a plain pointer to the query and does not own it. The block ends the form's
    // life before the query is closed.
    TFormNutrVisibleFields Fields(Module());
    Fields.CurDataSet = Assessments.get();
    Fields.CurMemoField = "ASSESSMENT_VISIBLE_FIELDS";
    Save(Fields, "assessment_visible_fields");
  }
  Assessments->Close();

  // The NAPIS entry form on the shipped field list, as the main window applies it.
  const std::string Setting =
      "Manager\tCASE_MANAGER\t6\r\nAssessed\tHEAD_DATE__ASSESSMENT_DATE\t0\r\n"
      "Gender\tDEMO_COMBO_GENDER\t1\r\nRural\tDEMO_CHBOX_RURAL\t1\r\n"
      "Living\tDEMO_STRNG_LIVING_SITUATION_DESC\t1\r\nComments\tGENL_MEMO__COMMENTS\t5\r\n"
      "Income\tDEMO_CRNCY_ANNUAL_INCOME\t1\r\nTotal\tFOOT_FLOAT_TOTAL_SCORE\t7\r\n";
  // The list is both stored in Config and applied to the query below, so the two agree when the
  // form opens. Each line holds a label, a field name and a page tag separated by tabs.
  cairn::TCairnTable& Row = *Module().TableConfig;
  Module().OpenTable(Row, false);
  Row.Edit();
  Row.FieldByName("ADL_VISIBLE_FIELDS")->SetAsString(Setting);
  Row.Post();
  Module().OpenTable(Module().Table("TableClients"), false);
  cairn::TCairnQuery& NAPIS = Module().Query("QueryNAPIS");
  Module().OpenQuery(NAPIS);
  // Done before the form is constructed, so that it finds the fields already labelled, ordered and
  // made visible.
  ApplyVisibleFieldLines(NAPIS, SettingLines(Setting), &NAPIS);
  TFormEditNAPIS Entry(Module());
  Save(Entry, "napis_entry");
  // The money field's calculator dropped down, a sum under way.
  if (auto* Income = Entry.findChild<TDBCalculator*>("DBCalculatorDEMO_CRNCY_Annual_Income")) {
    Income->ShowCalculator();
    // Keys must go to the window that holds the calculator's display, which is not the entry
    // form's own window.
    QWidget* Popup = Income->CalculatorDisplay()->window();
    // No equals sign or Enter follows, which leaves the addition unfinished in the picture.
    QTest::keyClicks(Popup, "+125");
    QTest::qWait(30);
    const char* Scale = std::getenv("QT_SCALE_FACTOR");
    // This picture bypasses Save, so the suffix rule is repeated here.
    const std::string Suffix = Scale && std::string(Scale) != "1" ? "_150" : "";
    // The whole screen: the drop-down is a window of its own.
    testing::ExpectScreenshotSaved(Entry.screen()->grabWindow(0).toImage(),
                                   QString::fromStdString("napis_calculator" + Suffix + ".png"));
    QTest::keyClick(Popup, Qt::Key_Escape);
  } else {
    // Without this branch a renamed or absent control would skip the calculator picture and the
    // test would still pass.
    ADD_FAILURE() << "the money field's currency edit";
  }
}

}  // namespace
}  // namespace bv
