/*
 * Tests the editor of ethnic identities together with the window that edits their categories.
 * SetUp stores two categories in the configuration, one identity, and a client that uses it, which
 * is what makes the identity undeletable. The first test works through the navigator and the
 * closing question; the second replaces the editor's EditCategories callback to run the category
 * window and then looks at the saved list and the combo.
 */
#include "refdata/ui/form_edit_ethnicities.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "app/data_module1.h"
#include "clients/ethnicity_rules.h"
#include "engine/access/table.h"
#include "refdata/ui/form_edit_ethnic_categories.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class EthnicitiesEditor : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SignIn("A");
    cairn::TCairnTable& Config = *Module().TableConfig;
    // The configuration may already be open after the sign-in, so it is opened only when it is
    // not.
    if (!Config.Active()) Module().OpenTable(Config, false);
    Config.Edit();
    // The categories are one memo field with a category on each line.
    Config.FieldByName("ETHNIC_CATEGORIES")->SetAsString("Race\r\nEthnicity\r\n");
    Config.Post();
    Run("insert into Ethnic_Identities (Record_ID, Ethnic_Category, Ethnic_Identity) values (1, "
        "'Race', 'White')");
    Run("insert into Client_Ethnicities (Person_ID, Ethnic_ID, Sort) values (7, 1, 1)");
  }
  void Click(QWidget& Window, const char* Name) {
    auto* Button = Window.findChild<QPushButton*>(Name);
    // A failed assertion leaves this helper but not the test that called it.
    ASSERT_NE(Button, nullptr) << Name;
    QTest::mouseClick(Button, Qt::LeftButton);
  }
};

TEST_F(EthnicitiesEditor, OpensWithTheCategoriesAndKeepsAnIdentityInUse) {
  TFormEditEthnicities Editor(Module());
  Editor.show();
  EXPECT_EQ(Editor.windowTitle(), "Manage Racial/Ethnic Identities");
  EXPECT_TRUE(Editor.Table1().Active());
  QComboBox* Categories = Editor.DBComboBoxEthnicCategories();
  ASSERT_EQ(Categories->count(), 2);
  EXPECT_EQ(Categories->itemText(1), "Ethnicity");
  EXPECT_EQ(Editor.wwDBGrid2()->model()->rowCount(), 1);

  // The navigator's delete of an identity a client has: the warning, and the row stays.
  Prompt.Expect(pkConfirmation, "Delete record?", paOK);
  // Two prompts come from one click, the question and then the warning, and both are queued before
  // it.
  Prompt.Expect(pkWarning, IdentityInUseText);
  Click(Editor, "NavigatorDelete");
  EXPECT_EQ(Editor.wwDBGrid2()->model()->rowCount(), 1);

  // A new identity opens the edit page; closing with it pending asks first.
  Click(Editor, "NavigatorInsert");
  EXPECT_EQ(Editor.RzPageControl1()->currentWidget(), Editor.TabEdit());
  Editor.Table1().FieldByName("Ethnic_Identity")->SetAsString("Asian");
  Categories->setCurrentIndex(0);
  // Emitted to act as a user's pick, since index 0 may already be the current one and
  // setCurrentIndex would then do nothing.
  emit Categories->activated(0);
  Prompt.Expect(pkConfirmation, SaveBeforeClosingWindowText, paYes);
  Click(Editor, "ButtonClose");
  EXPECT_FALSE(Editor.Table1().Active());
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  // SetUp's identity has Record_ID 1, so a higher number picks out the one just added.
  Query.SetSQLText(
      "select Ethnic_Category, Ethnic_Identity from Ethnic_Identities where "
      "Record_ID > 1");
  Query.Open();
  EXPECT_EQ(Query.Fields()[0]->AsString() + "|" + Query.Fields()[1]->AsString(), "Race|Asian");
  Query.Close();
}

TEST_F(EthnicitiesEditor, TheCategoryEditorSavesTheWholeListAndTheComboFollows) {
  TFormEditEthnicities Editor(Module());
  // Runs the window without exec and reports whether it was accepted, which tells the editor that
  // the list may have changed.
  Editor.EditCategories = [&] {
    TFormEditEthnicCategories Categories(Module(), &Editor);
    Categories.show();
    EXPECT_EQ(Categories.windowTitle(), "Edit Ethnic Categories");
    // The stored line ends become plain newlines, and the last one does not show as an empty line.
    EXPECT_EQ(Categories.MemoEthnicCategories()->toPlainText(), "Race\nEthnicity");
    Categories.MemoEthnicCategories()->setPlainText("Tribe\nNation\n");
    Click(Categories, "ButtonOK");
    return Categories.result() == QDialog::Accepted;
  };
  Editor.show();
  Editor.LabelEditCategoriesClick();
  // Read back through the module, so this checks the saved list and not the memo. Race is gone
  // although an identity still uses it.
  EXPECT_EQ(EthnicCategories(Module()), (std::vector<std::string>{"Tribe", "Nation"}));
  ASSERT_EQ(Editor.DBComboBoxEthnicCategories()->count(), 2);
  EXPECT_EQ(Editor.DBComboBoxEthnicCategories()->itemText(0), "Tribe");
}

}  // namespace
}  // namespace bv
