// The duplicate consolidation windows as the main window's commands open them: the entries'
// warnings and the enabling of Retrieve and Consolidate, the lookup buttons, moves and undo in
// the inspector, and the consolidation itself.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include "admin/ui/admin_windows.h"
#include "admin/ui/form_consolidate_dupes.h"
#include "admin/ui/form_person_lookup.h"
#include "app/ini_file.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/edit_limits.h"
#include "app/ui/window_catalogue.h"
#include "tests/admin/ui/admin_windows_test.h"

namespace bv {
namespace {

// Fixture for the client and individual windows, which share the class TFormConsolidateDupes.
// Tests open them by class name through the window catalogue, as the program does, and then work
// on the entries, the actions and the inspector's two columns.
class ConsolidateWindows : public testing::TAdminWindowTest {
 protected:
  void SetUp() override {
    TAdminWindowTest::SetUp();
    // The catalogue is one instance shared by the whole process, so what is registered here would
    // outlast the test; TearDown takes out the two classes opened here.
    RegisterAdminWindows();
  }
  void TearDown() override {
    TWindowCatalogue::Instance().Unregister("TFormConsolidateDupeClients");
    TWindowCatalogue::Instance().Unregister("TFormConsolidateDupeIndividuals");
    TAdminWindowTest::TearDown();
  }
  // Returns the window shown and active, or null when the catalogue gives no dialog of the
  // expected type. The caller owns it.
  std::unique_ptr<TFormConsolidateDupes> Open(const char* FormClass) {
    std::unique_ptr<QDialog> Dialog =
        TWindowCatalogue::Instance().CreateDialog(FormClass, Module(), nullptr);
    auto* Form = dynamic_cast<TFormConsolidateDupes*>(Dialog.get());
    if (!Form) return nullptr;
    // Ownership passes from the QDialog pointer to the typed one returned below. It is released
    // only after the cast has succeeded; on the early return above, Dialog still deletes the
    // window.
    Dialog.release();
    Form->show();
    Form->activateWindow();
    // Focus checks and typing need an active window. This is an EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form));
    return std::unique_ptr<TFormConsolidateDupes>(Form);
  }
  // Makes the field's line current in the retained column, which is where Move and the cell
  // editors work. Field must name a line of the comparison, as the result of LineOf is used
  // unchecked.
  static void SelectLine(TFormConsolidateDupes& Form, const char* Field) {
    const size_t Line = *Form.Rules().Comparison().LineOf(Field);
    Form.Inspector()->setCurrentIndex(Form.Inspector()->model()->index(static_cast<int>(Line), 0));
  }
  // The text shown for a field: column 0 is the retained record, column 1 the duplicate.
  static QString Cell(TFormConsolidateDupes& Form, const char* Field, int Column) {
    const size_t Line = *Form.Rules().Comparison().LineOf(Field);
    return Form.Inspector()->model()->index(static_cast<int>(Line), Column).data().toString();
  }
};

TEST_F(ConsolidateWindows, ClientEntriesWarnAndEnableTheirActions) {
  SeedPeople();
  auto Form = Open("TFormConsolidateDupeClients");
  ASSERT_TRUE(Form);
  EXPECT_EQ(Form->windowTitle(), "Consolidate Duplicate Clients");
  QLineEdit* Retained = Form->findChild<QLineEdit*>("RzButtonEditRetained");
  QLineEdit* Duplicate = Form->findChild<QLineEdit*>("RzButtonEditDuplicated");
  ASSERT_TRUE(Retained && Duplicate);
  EXPECT_TRUE(Retained->hasFocus());
  auto* Retrieve = Form->findChild<QPushButton*>("ButtonRetrieve");
  auto* Consolidate = Form->findChild<QPushButton*>("ButtonConsolidate");
  EXPECT_EQ(Retrieve->text(), "Retrieve");
  EXPECT_FALSE(Retrieve->isEnabled());

  // The text is still a number at "12"; the "a" makes it invalid and brings the one warning.
  Prompt.Expect(pkWarning, RetainedNotIntegerText);
  Type(*Retained, "12a");
  EXPECT_FALSE(Retrieve->isEnabled());
  // Both entries empty again read as the same number, 0.
  Prompt.Expect(pkWarning, SameNumbersText);
  Retained->clear();
  Type(*Retained, "7");
  // The warning comes as the texts become equal, 7 against 7, without waiting for Retrieve.
  Prompt.Expect(pkWarning, SameNumbersText);
  Type(*Duplicate, "7");
  EXPECT_TRUE(Prompt.Failures().empty());
  EXPECT_FALSE(Retrieve->isEnabled());
  // Emptied, the duplicate reads as 0, which differs from 7, so there is no warning on the way to
  // 8.
  QTest::keyClick(Duplicate, Qt::Key_Backspace);
  Type(*Duplicate, "8");
  EXPECT_TRUE(Retrieve->isEnabled());
  // Two valid numbers are enough for Retrieve, but Consolidate waits until the pair has been
  // fetched.
  EXPECT_FALSE(Consolidate->isEnabled());

  QTest::mouseClick(Retrieve, Qt::LeftButton);
  EXPECT_EQ(Form->Rules().Comparison().RowCount(), 2u);
  EXPECT_TRUE(Consolidate->isEnabled());
  EXPECT_EQ(Cell(*Form, "ADDRESS1", 0), "1 Elm St");
  EXPECT_EQ(Cell(*Form, "ADDRESS1", 1), "9 Oak Rd");
  // Another number in an entry: the pair shown is no longer the one named.
  Type(*Duplicate, "0");
  EXPECT_FALSE(Consolidate->isEnabled());
  // The 0 made the entry 80, a person who was not retrieved. Back at 8 it names the pair on show
  // again, and Consolidate returns without another Retrieve.
  QTest::keyClick(Duplicate, Qt::Key_Backspace);
  EXPECT_TRUE(Consolidate->isEnabled());

  Form->findChild<QPushButton*>("ButtonClose")->click();
  // Read after the close, since closing is what stores the position. The key has to be spelled
  // just as the window writes it.
  TIniFile Ini(Module().UserIniFileName());
  EXPECT_FALSE(Ini.ReadString("Form_Positions", "CondolidateDuplicateClients", "").empty());
}

TEST_F(ConsolidateWindows, MoveUndoAndConsolidateAClient) {
  SeedPeople();
  // A note that belongs to the duplicate, to show that dependent rows are handed to the retained
  // client.
  Run("insert into Notes (Person_ID) values (8)");
  auto Form = Open("TFormConsolidateDupeClients");
  ASSERT_TRUE(Form);
  Form->RetainedEntry()->setText("7");
  Form->DuplicateEntry()->setText("8");
  Form->ActionRetrieve()->trigger();
  SelectLine(*Form, "ADDRESS1");
  ASSERT_TRUE(Form->ActionMove()->isEnabled());
  // Move copies the duplicate's value over the retained one in the inspector.
  Form->ActionMove()->trigger();
  EXPECT_EQ(Cell(*Form, "ADDRESS1", 0), "9 Oak Rd");
  SelectLine(*Form, "FIRST_NAME");
  Form->ActionMove()->trigger();
  // Undo takes back the last move, FIRST_NAME, and leaves the earlier one, ADDRESS1, in place, as
  // the stored row shows at the end.
  Form->ActionUndo()->trigger();
  EXPECT_EQ(Cell(*Form, "FIRST_NAME", 0), "Jo");
  // The security code's line is never moved.
  SelectLine(*Form, "CC_SECURITY");
  EXPECT_FALSE(Form->ActionMove()->isEnabled());
  // A text typed into the retained column is an edit of its own.
  const size_t Zip = *Form->Rules().Comparison().LineOf("ZIP");
  const QModelIndex ZipCell = Form->Inspector()->model()->index(static_cast<int>(Zip), 0);
  ASSERT_TRUE(Form->Inspector()->model()->flags(ZipCell) & Qt::ItemIsEditable);
  // 10099 is neither client's ZIP, so finding it in the table later proves that the typed text was
  // stored.
  ASSERT_TRUE(Form->Inspector()->model()->setData(ZipCell, "10099", Qt::EditRole));
  EXPECT_FALSE(Form->Inspector()->model()->flags(
                   Form->Inspector()->model()->index(static_cast<int>(Zip), 1)) &
               Qt::ItemIsEditable);

  // The question comes up during the click, so its answer has to be set beforehand.
  Prompt.Expect(pkConfirmation, ConsolidateQuestionText, paYes);
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonConsolidate"), Qt::LeftButton);
  // One row is left for the two numbers. It holds the moved address, the first name whose move was
  // undone and the typed ZIP; Column joins a row's fields with "|".
  EXPECT_EQ(Column("select ADDRESS1, FIRST_NAME, ZIP from Clients where Person_ID in (7, 8)"),
            (std::vector<std::string>{"9 Oak Rd|Jo|10099"}));
  EXPECT_EQ(Column("select Person_ID from Notes"), (std::vector<std::string>{"7"}));
  // With the duplicate gone there is no pair left to consolidate, so the action is disabled.
  EXPECT_EQ(Form->Rules().Comparison().RowCount(), 1u);
  EXPECT_FALSE(Form->ActionConsolidate()->isEnabled());
}

TEST_F(ConsolidateWindows, TheRetainedColumnTakesDatesNumbersAndTicksThroughItsCellEditors) {
  SeedPeople();
  // Gives the retained client a weight, so that a refused key can be seen to leave the old value
  // standing.
  Run("update Clients set USUAL_WEIGHT = 140 where PERSON_ID = 7");
  auto Form = Open("TFormConsolidateDupeClients");
  ASSERT_TRUE(Form);
  Form->RetainedEntry()->setText("7");
  Form->DuplicateEntry()->setText("8");
  Form->ActionRetrieve()->trigger();
  QTableView& Inspector = *Form->Inspector();
  // Types into a line's retained cell as a user does: the first key opens the cell's editor.
  const auto TypeInto = [&](const char* Field, const QString& Text) {
    SelectLine(*Form, Field);
    Inspector.setFocus();
    // For "3/14/1950" the view gets the "3", which opens the editor and moves the focus into it;
    // the rest is then sent to whatever widget has the focus.
    QTest::keyClicks(&Inspector, Text.left(1));
    QWidget* Editor = QApplication::focusWidget();
    EXPECT_NE(Editor, &Inspector) << Field << ": the cell's editor is open";
    if (Editor != &Inspector) QTest::keyClicks(Editor, Text.mid(1));
    return Editor;
  };
  const auto Press = [](QWidget* Editor, Qt::Key Key) {
    if (Editor) QTest::keyClick(Editor, Key);
    // Qt lets the editor handle Return first and commits through the event queue, so the events
    // must run before the cell is read.
    QApplication::processEvents();
  };

  // A date typed is a date: shown as one, written as one.
  QWidget* Editor = TypeInto("DOB", "3/14/1950");
  EXPECT_TRUE(qobject_cast<TDBDateEdit*>(Editor)) << "the program's date edit";
  Press(Editor, Qt::Key_Return);
  EXPECT_EQ(Cell(*Form, "DOB", 0), "3/14/1950");

  // A letter in a number line is refused as it is typed; nothing changes.
  Editor = TypeInto("USUAL_WEIGHT", "x");
  auto* Number = qobject_cast<QLineEdit*>(Editor);
  ASSERT_TRUE(Number);
  // The key that opened the editor was refused, so the old 140 is still there. The validator keeps
  // the reason, which gives the range the field can hold.
  EXPECT_EQ(Number->text(), "140");
  auto* Validator = qobject_cast<const TNumberValidator*>(Number->validator());
  ASSERT_TRUE(Validator);
  EXPECT_EQ(Validator->LastRefusal(), "A whole number from -32768 to 32767.");
  Press(Editor, Qt::Key_Return);
  EXPECT_EQ(Cell(*Form, "USUAL_WEIGHT", 0), "140");

  // A value outside the field's range, and an impossible date, are refused in the cell with the
  // field's words; the editor stays open for correction and nothing is taken.
  Editor = TypeInto("IDEAL_WEIGHT", "-40000");
  Prompt.Expect(pkWarning,
                "'-40000' is not a valid value here. A whole number from -32768 to "
                "32767.");
  Press(Editor, Qt::Key_Return);
  // The focus is still in the editor, so the refused text can be corrected. Escape then closes it
  // and the cell stays empty.
  EXPECT_EQ(QApplication::focusWidget(), Editor);
  Press(Editor, Qt::Key_Escape);
  EXPECT_EQ(Cell(*Form, "IDEAL_WEIGHT", 0), "");
  Editor = TypeInto("START_DTE", "2/30/2024");
  Prompt.Expect(pkWarning, "'2/30/2024' is not a valid date");
  Press(Editor, Qt::Key_Return);
  Press(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(Cell(*Form, "START_DTE", 0), "");
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());

  // A yes/no line is ticked with the space bar; the duplicate's stays as it is.
  SelectLine(*Form, "TUESDAY");
  // SelectLine has just made the retained cell current, so this is column 0 of the line; the
  // sibling in column 1 is the duplicate's.
  const QModelIndex Tuesday = Inspector.currentIndex();
  EXPECT_TRUE(Inspector.model()->flags(Tuesday) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(Inspector.model()->flags(Tuesday.siblingAtColumn(1)) & Qt::ItemIsUserCheckable);
  QTest::keyClick(&Inspector, Qt::Key_Space);
  EXPECT_EQ(Tuesday.data(Qt::CheckStateRole).toInt(), Qt::Checked);

  Prompt.Expect(pkConfirmation, ConsolidateQuestionText, paYes);
  Form->ActionConsolidate()->trigger();
  // The typed date and the tick are stored and the weight is still 140. The two empty places
  // between the bars are IDEAL_WEIGHT and START_DTE, whose typed values were refused.
  EXPECT_EQ(Column("select DOB, USUAL_WEIGHT, IDEAL_WEIGHT, START_DTE, TUESDAY from Clients where "
                   "PERSON_ID in (7, 8)"),
            (std::vector<std::string>{"3/14/1950|140|||True"}));
}

TEST_F(ConsolidateWindows, TheLookupButtonFillsItsEntry) {
  SeedPeople();
  auto Form = Open("TFormConsolidateDupeClients");
  ASSERT_TRUE(Form);
  Form->RetainedEntry()->setText("8");
  int32_t Shown = 0;
  // Called with the lookup on show. It notes the person the lookup starts on, before any typing,
  // then searches and accepts.
  Form->OnLookupShown = [&](QDialog& Dialog) {
    auto& Lookup = static_cast<TFormClientLookup&>(Dialog);
    Shown = Lookup.Person_ID();
    QLineEdit* Last = Lookup.findChild<QLineEdit*>("editFindLastName");
    Type(*Last, "Bak");
    QTest::mouseClick(Lookup.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
  };
  QTest::mouseClick(Form->findChild<QToolButton*>("RzButtonEditDuplicatedButton"), Qt::LeftButton);
  EXPECT_EQ(Shown, 9);  // an empty entry: the lookup starts on its first row
  // "Bak" finds Baker, person 10, and OK writes that number into the entry whose button was
  // clicked.
  EXPECT_EQ(Form->DuplicateEntry()->text(), "10");
  Form->OnLookupShown = [&](QDialog& Dialog) {
    Shown = static_cast<TFormClientLookup&>(Dialog).Person_ID();
    Dialog.reject();
  };
  QTest::mouseClick(Form->findChild<QToolButton*>("RzButtonEditRetainedButton"), Qt::LeftButton);
  // This entry already holds 8, so the lookup starts on that person; rejecting it leaves the entry
  // as it was.
  EXPECT_EQ(Shown, 8);
  EXPECT_EQ(Form->RetainedEntry()->text(), "8");
}

TEST_F(ConsolidateWindows, IndividualsConsolidateTheirRelationships) {
  SeedPeople();
  // The database assigns these numbers, so they are read back instead of written into the test. In
  // rising order the first is Ann, who is retained, and the second Anne, the duplicate.
  const std::vector<std::string> IDs =
      Column("select INDIV_ID from Individuals where LAST_NAME = 'Lee' order by 1");
  // Tied to the duplicate, so that the consolidation has a relationship to carry over.
  Run("insert into Relationships (PERSON_ID, INDIV_ID) values (7, " + IDs[1] + ")");
  auto Form = Open("TFormConsolidateDupeIndividuals");
  ASSERT_TRUE(Form);
  EXPECT_EQ(Form->windowTitle(), "Consolidate Duplicate Individuals");
  // The entries' object names end in ID here, unlike those in the client window.
  QLineEdit* Retained = Form->findChild<QLineEdit*>("RzButtonEditRetainedID");
  QLineEdit* Duplicate = Form->findChild<QLineEdit*>("RzButtonEditDuplicatedID");
  ASSERT_TRUE(Retained && Duplicate);
  EXPECT_EQ(Form->findChild<QPushButton*>("ButtonRetrieve")->text(), "&Retrieve");
  Type(*Retained, QString::fromStdString(IDs[0]));
  Type(*Duplicate, QString::fromStdString(IDs[1]));
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonRetrieve"), Qt::LeftButton);
  EXPECT_EQ(Form->Inspector()->model()->headerData(0, Qt::Vertical).toString(), "Individual ID");
  // Brings "Anne" from the duplicate to the retained record, so the surviving row pairs the first
  // number with the second name.
  SelectLine(*Form, "FIRST_NAME");
  Form->ActionMove()->trigger();
  Prompt.Expect(pkConfirmation, ConsolidateQuestionText, paYes);
  Form->ActionConsolidate()->trigger();
  EXPECT_EQ(Column("select INDIV_ID, FIRST_NAME from Individuals where LAST_NAME = 'Lee'"),
            (std::vector<std::string>{IDs[0] + "|Anne"}));
  // The relationship now points to the retained individual, so it did not go with the deleted one.
  EXPECT_EQ(Column("select INDIV_ID from Relationships"), (std::vector<std::string>{IDs[0]}));
  Form->findChild<QPushButton*>("ButtonClose")->click();
  // This window keeps no position.
  TIniFile Ini(Module().UserIniFileName());
  // An empty string is the default passed in, so it comes back when the key was never written.
  EXPECT_EQ(Ini.ReadString("Form_Positions", "ConsolidateDupeIndividuals", ""), "");
}

}  // namespace
}  // namespace bv
