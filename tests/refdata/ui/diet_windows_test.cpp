// The diet editor, the restructuring window and the translations window, driven as staff do.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "app/data_module1.h"
#include "app/ui/window_catalogue.h"
#include "engine/access/database.h"
#include "engine/access/table.h"
#include "refdata/diet_restructure.h"
#include "refdata/diet_translations.h"
#include "refdata/ui/form_edit_diet_mods.h"
#include "refdata/ui/form_modify_checklist_diet_codes.h"
#include "refdata/ui/form_populate_diet_translations.h"
#include "refdata/ui/refdata_windows.h"
#include "tests/refdata/refdata_test.h"

namespace bv {
namespace {

// Drives the diet windows through real button clicks and key presses, then checks both what the
// widgets show and what the database holds. Each test starts from the same three diets and one
// client, inserted before the windows are built. Message boxes are scripted through Prompt: an
// expected prompt is queued before the click that raises it, and Failures() is compared with an
// empty list at the end. Tests that go through the editor replace its Run callbacks, so a child
// window is counted or driven inside the callback. The database connection is shared with the
// windows, so the tests can see and end their transactions.
class DietWindows : public testing::TRefdataTest {
 protected:
  void SetUp() override {
    TRefdataTest::SetUp();
    const char* Diets[][2] = {{"Diabetic", "DIAB"}, {"Low Salt", "LS"}, {"Pureed", "PUR"}};
    int Id = 1;
    for (const auto& [Desc, Code] : Diets)
      Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (" + std::to_string(Id++) +
          ", '" + Desc + "', '" + Code + "')");
    // DIET_RESTR is a bit mask in which diet n has the value 2^(n-1), so 5 is 1 + 4: Diabetic and
    // Pureed, but not Low Salt. Later tests depend on both the diets held and the one missing.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, DIET_RESTR) values (1, '1.0', "
        "'Abel', 5)");
    Module().OpenTable(Module().Table("TableDietTypes"), false);
  }
  void TearDown() override {
    // A test that stops early can leave a transaction open, so it is ended before the base class
    // tears down.
    if (Module().CairnDatabase1.InTransaction()) Module().CairnDatabase1.Rollback();
    TRefdataTest::TearDown();
  }
  static void Click(QWidget* Parent, const char* Name) {
    auto* Button = Parent->findChild<QPushButton*>(Name);
    // A fatal assertion leaves only this helper, not the calling test, which carries on without
    // the click. The name is printed to show which button was not found.
    ASSERT_NE(Button, nullptr) << Name;
    QTest::mouseClick(Button, Qt::LeftButton);
  }
};

TEST_F(DietWindows, TheEditorCountsFreeDietsAndRebuildsTranslationsOnlyAfterAChange) {
  int TranslationWindows = 0;
  {
    TFormEditDietMods Editor(Module());
    // The callback only counts, so the number shows whether closing the editor asked for a rebuild
    // of the translations.
    Editor.RunTranslations = [&](TFormPopulateDietTranslations&) { ++TranslationWindows; };
    Editor.show();
    EXPECT_EQ(Editor.windowTitle(), "Edit Diet Codes");
    // The label counts down from 31 diets: 31 - 3 = 28.
    EXPECT_EQ(Editor.LabelDietsRemaining()->text(), "28");
    EXPECT_NE(Editor.LabelDietsRemaining()->palette().color(QPalette::Window), QColor(Qt::red));
    Click(&Editor, "ButtonClose");
    EXPECT_EQ(TranslationWindows, 0) << "only browsed";
  }
  // Ids 4 to 21 bring the table to 21 diets, leaving 31 - 21 = 10, a count at which the label is
  // expected to be red. The rows go in before the second editor is built, so it counts them when
  // it opens.
  for (int Id = 4; Id <= 21; ++Id)
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (" + std::to_string(Id) +
        ", 'Diet', 'D" + std::to_string(Id) + "')");
  TFormEditDietMods Editor(Module());
  Editor.RunTranslations = [&](TFormPopulateDietTranslations&) { ++TranslationWindows; };
  Editor.show();
  EXPECT_EQ(Editor.LabelDietsRemaining()->text(), "10");
  EXPECT_EQ(Editor.LabelDietsRemaining()->palette().color(QPalette::Window), QColor(Qt::red));
  // A new diet takes the next number; posting it marks the list changed.
  Click(&Editor, "NavigatorInsert");
  // The number is already filled in before the post: the highest id is 21, so the new row gets 22.
  EXPECT_EQ(Editor.Table1().FieldByName("DIET_ID")->AsInteger(), 22);
  Editor.Table1().FieldByName("DIET_DESC")->SetAsString("Kosher");
  Editor.Table1().FieldByName("DIET_CODE")->SetAsString("KOS");
  Click(&Editor, "NavigatorPost");
  EXPECT_TRUE(Editor.lDataChanged);
  EXPECT_EQ(Editor.LabelDietsRemaining()->text(), "9");
  Click(&Editor, "ButtonClose");
  EXPECT_EQ(TranslationWindows, 1);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(DietWindows, RearrangingCommitsAndMarksTheEditorChanged) {
  TFormEditDietMods Editor(Module());
  Editor.RunTranslations = [](TFormPopulateDietTranslations&) {};
  // The lambda runs while the click on ButtonRearrange is still being handled, so its checks
  // finish before that click returns. The ASSERT inside it leaves only the lambda, not the test.
  Editor.RunRestructure = [this](TFormModifyChecklistDietCodes& Window) {
    Window.show();
    EXPECT_TRUE(Module().CairnDatabase1.InTransaction());
    QListWidget* List = Window.RzCheckListAfter();
    ASSERT_EQ(List->count(), 3);
    // Item data is tab-separated, with description, code and then the diet number. The first 13
    // characters cover all three and the space after the number.
    EXPECT_EQ(List->item(2)->data(Qt::UserRole).toString().left(13), "Pureed\tPUR\t3 ");
    EXPECT_FALSE(Window.ButtonApply()->isEnabled());
    List->setCurrentRow(2);
    Click(&Window, "ButtonMoveUp");
    Click(&Window, "ButtonMoveUp");
    // Pureed goes from row 2 to 1 to 0 in two clicks, so the third must change nothing and keep
    // the selection on row 0.
    Click(&Window, "ButtonMoveUp");  // already at the top
    EXPECT_EQ(List->currentRow(), 0);
    EXPECT_TRUE(Window.ButtonApply()->isEnabled());
    // A drop below the last item puts the dragged one last; the drop on the top brings it back.
    Window.MoveSelectedTo(-1);
    EXPECT_EQ(List->item(2)->data(Qt::UserRole).toString().left(6), "Pureed");
    Window.MoveSelectedTo(0);
    // Both prompts are queued in the order Apply raises them: first the confirmation, then the
    // notice that the diets were modified.
    Prompt.Expect(pkWarning, ProceedWithDietModificationsText, paYes);
    Prompt.Expect(pkInformation, DietsModifiedText);
    Click(&Window, "ButtonApply");
    EXPECT_FALSE(Window.isVisible());
  };
  Editor.show();
  Click(&Editor, "ButtonRearrange");
  EXPECT_TRUE(Editor.lDataChanged);
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_EQ(Rows("select DIET_ID, DIET_CODE from Diets order by DIET_ID"),
            (std::vector<std::string>{"1|PUR", "2|DIAB", "3|LS"}));
  // The client keeps the same diets under new numbers. Pureed moves from 3 to 1 and Diabetic from
  // 1 to 2, so the mask goes from 4 + 1 = 5 to 1 + 2 = 3, and the text follows the new order.
  EXPECT_EQ(Value("select DIET_RESTR, DIET_DESC from Clients"), "3|PUR / DIAB");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(DietWindows, NoCancelAndClosingRollBackOrKeepTheWork) {
  struct TCase {
    const char* How;
    // Two cases share paNone, so the branches below tell them apart by How.
    TPromptAnswer Answer;  // paNone: no Apply
  } Cases[] = {{"Apply No", paNo}, {"Close without Saving", paNone}, {"Escape", paNone}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.How);
    // A new window for each case starts its own transaction, so every pass depends on the previous
    // one having rolled back to three diets.
    TFormModifyChecklistDietCodes Window(Module());
    Window.show();
    QListWidget* List = Window.RzCheckListAfter();
    List->item(1)->setCheckState(Qt::Checked);
    Click(&Window, "ButtonDeleteChecked");  // nobody has Low Salt: no report
    ASSERT_EQ(List->count(), 2);
    // The deletion is already visible on this connection, though not committed. The same query
    // returning 3 after the window closes is what proves the rollback.
    EXPECT_EQ(Value("select count(*) from Diets"), "2");
    if (C.Answer == paNo) {
      // Cancel first: the list and the transaction stay.
      Prompt.Expect(pkWarning, ProceedWithDietModificationsText, paCancel);
      Click(&Window, "ButtonApply");
      EXPECT_TRUE(Window.isVisible());
      EXPECT_TRUE(Module().CairnDatabase1.InTransaction());
      EXPECT_EQ(List->count(), 2);
      Prompt.Expect(pkWarning, ProceedWithDietModificationsText, paNo);
      Click(&Window, "ButtonApply");
    } else if (std::string_view(C.How) == "Escape") {
      // Escape skips the Close button, so the window finds its transaction still open and is
      // expected to report an error as well as roll back.
      Prompt.Expect(pkError, TransactionOpenAtCloseText);
      QTest::keyClick(&Window, Qt::Key_Escape);
    } else {
      Click(&Window, "ButtonClose");
    }
    EXPECT_FALSE(Window.isVisible());
    EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
    EXPECT_EQ(Value("select count(*) from Diets"), "3") << "the deletion rolled back";
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  }
}

TEST_F(DietWindows, ATransactionThatCannotStartClosesTheUtility) {
  // The test holds the transaction itself, so the window's own attempt to start one must fail.
  Module().CairnDatabase1.StartTransaction();
  std::string Expected;
  try {
    Module().CairnDatabase1.StartTransaction();
  } catch (const std::exception& E) {
    // The expected text is built from a real second failure, so it matches whatever message the
    // database gives. If nothing were thrown, Expected would stay empty and the assertion below
    // would stop the test.
    Expected = TransactionStartFailedText(E);
  }
  ASSERT_TRUE(Expected.ends_with("\n\rThis utility will now close.")) << Expected;
  TFormModifyChecklistDietCodes Window(Module());
  Prompt.Expect(pkError, Expected);
  Window.show();
  // Runs the event loop briefly so that a close queued during show can take effect before
  // visibility is checked.
  QTest::qWait(10);
  EXPECT_FALSE(Window.isVisible());
  // This ends the test's own transaction, which the window never owned.
  Module().CairnDatabase1.Rollback();
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(DietWindows, TheTranslationsWindowUsesWhatItShows) {
  TFormPopulateDietTranslations Window(Module());
  Window.show();
  EXPECT_EQ(Window.ComboFormat()->currentText(), "Diet Name");
  EXPECT_EQ(Window.RzSpinEditLength()->value(), 3);
  EXPECT_FALSE(Window.LabelMaxTranslations()->isVisible());
  // Eight is the length of the longest descriptions, Diabetic and Low Salt, and the rows below
  // expect every name whole.
  Window.RzSpinEditLength()->setValue(8);
  Prompt.Expect(pkInformation, TranslationsCreatedText);
  Click(&Window, "ButtonPopulate");
  // Three diets give 2^3 - 1 = 7 non-empty combinations, one row per mask. Row 5, for example, is
  // 1 + 4, Diabetic and Pureed.
  EXPECT_EQ(Rows("select Diet_Restr, Diet_Translated from Diet_Translations order by Diet_Restr"),
            (std::vector<std::string>{"1|Diabetic", "2|Low Salt", "3|Diabetic / Low Salt",
                                      "4|Pureed", "5|Diabetic / Pureed", "6|Low Salt / Pureed",
                                      "7|Diabetic / Low Salt / Pureed"}));
  EXPECT_EQ(Window.LabelMaxTranslations()->text(), "7 translations to be created...");
  EXPECT_EQ(Window.RzProgressBar1()->value(), 100);
  EXPECT_TRUE(Window.ButtonPopulate()->isEnabled());
  // The second entry switches from names to codes. The separator is typed as a bare dash, and the
  // result has a space on each side of it. Populating again must replace the earlier text for mask
  // 7.
  Window.ComboFormat()->setCurrentIndex(1);
  Window.ComboSeparator()->setCurrentText("-");
  Prompt.Expect(pkInformation, TranslationsCreatedText);
  Click(&Window, "ButtonPopulate");
  EXPECT_EQ(Value("select Diet_Translated from Diet_Translations where Diet_Restr = 7"),
            "DIAB - LS - PUR");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(DietWindows, TheCatalogueOpensEveryNewWindow) {
  // Registration has to come first, because the catalogue is asked for each class by name below.
  RegisterRefdataWindows();
  for (const char* Class : {"TFormEditDietMods", "TFormPopulateDietTranslations",
                            "TFormEditPovertyGuidelines", "TFormBrowseLogins"}) {
    SCOPED_TRACE(Class);
    ASSERT_TRUE(TWindowCatalogue::Instance().HasDialog(Class));
    // The dialog is created without a parent, so the unique_ptr alone owns it and destroys it at
    // the end of each pass.
    std::unique_ptr<QDialog> Window =
        TWindowCatalogue::Instance().CreateDialog(Class, Module(), nullptr);
    ASSERT_NE(Window, nullptr);
    Window->show();
    EXPECT_TRUE(Window->isVisible());
    Window->reject();
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
