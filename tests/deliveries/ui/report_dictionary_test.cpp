// The report designer's data dictionary window, the explorer's recycle bin and a subreport's
// bands on the canvas, as staff use them: a join made in the dictionary joins the query
// designer's tables and the report prints the joined rows; a field made unselectable or
// unsortable leaves the designer's lists; a join whose field is gone is refused naming it; a
// deleted report waits in the recycle bin; a subreport's field moved on the canvas prints where
// it was moved.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>
#include <filesystem>

#include "app/ui/qt_text.h"
#include "deliveries/ui/form_data_dictionary.h"
#include "deliveries/ui/report_band_editor.h"
#include "deliveries/ui/report_design_page.h"
#include "deliveries/ui/report_query_designer.h"
#include "tests/deliveries/ui/report_designer_fixture.h"
#include "tests/support/report_readers.h"

namespace bv {
namespace {

// The designer fixture with two delivered items to print and helpers that work the dictionary, the
// query designer and the report lists through their widgets. The helpers report failures
// themselves; a failed ASSERT in one returns from that helper only, not from the test.
class DesignerDictionary : public testing::TReportDesignerTest {
 protected:
  // The base goes first, since it sets up the data module and the printer. Item 10 is delivered
  // with quantity 2 and item 12 with quantity 4, the numbers the joined report is later searched
  // for.
  void SetUp() override {
    TReportDesignerTest::SetUp();
    Delivery(1, 7, testing::FixtureToday);
    DeliveredItem(1, 7, testing::FixtureToday, 10, 2);
    DeliveredItem(1, 7, testing::FixtureToday, 12, 4);
  }
  // Call this before the click that opens the query designer: the click does not return while the
  // modal dialog is open, so the steps run from the timer inside it. Steps must close the dialog,
  // by OK or reject(), or the click never comes back.
  void WhenQueryDesignerShown(std::function<void(TReportQueryDesigner&)> Steps) {
    WhenDialogShown<TReportQueryDesigner>(std::move(Steps));
  }
  // The dictionary window opened from the designer's data page, with Steps run in it.
  void InDictionary(TmyEndUserSolution& Form, std::function<void(TFormDataDictionary&)> Steps) {
    bool Shown = false;
    // The designer hands its dictionary window to this hook during the click below. A failed
    // ASSERT in Steps returns from Steps alone, so accept() still ends the window; Shown catches
    // the case where the hook was not reached and the checks in Steps never ran.
    Form.OnDataDictionary = [&](TFormDataDictionary& Dialog) {
      Shown = true;
      Dialog.show();
      EXPECT_EQ(Dialog.windowTitle(), "Data Dictionary");
      Steps(Dialog);
      Dialog.accept();
    };
    QTest::mouseClick(Form.findChild<QPushButton*>("ButtonDataDictionary"), Qt::LeftButton);
    EXPECT_TRUE(Shown);
  }
  // The click goes to the viewport because that is the widget of an item view that receives the
  // mouse, and visualItemRect gives its rectangle in viewport coordinates.
  static void ChooseTable(TFormDataDictionary& Dialog, const QString& Table) {
    const QList<QListWidgetItem*> Found = Dialog.TableList()->findItems(Table, Qt::MatchExactly);
    ASSERT_EQ(Found.size(), 1) << Table.toStdString();
    QTest::mouseClick(Dialog.TableList()->viewport(), Qt::LeftButton, {},
                      Dialog.TableList()->visualItemRect(Found[0]).center());
  }
  // Gives -1 after recording a failure, as a fatal assertion cannot be used in a function that
  // returns a value. Callers check the row before passing it to item(), which gives null for a row
  // that is not there.
  static int FieldRow(TFormDataDictionary& Dialog, const QString& Field) {
    for (int R = 0; R < Dialog.FieldGrid()->rowCount(); ++R)
      if (Dialog.FieldGrid()->item(R, TFormDataDictionary::fcField)->text() == Field) return R;
    ADD_FAILURE() << Field.toStdString() << " is not in the grid";
    return -1;
  }
  // Ticks or unticks a flag as a click on its box does.
  static void Toggle(TFormDataDictionary& Dialog, int Row, int Column) {
    QTableWidget* Grid = Dialog.FieldGrid();
    // The space key acts on the current cell, so the cell is made current first. Each call flips
    // the flag, whatever it was before.
    Grid->setCurrentCell(Row, Column);
    Grid->scrollToItem(Grid->item(Row, Column));
    QTest::keyClick(Grid, Qt::Key_Space);
  }
  // Only fills in the join's entries; the caller then presses Add. A table name that is not in the
  // combo gives index -1, which leaves nothing chosen.
  static void SetJoin(TFormDataDictionary& Dialog, const char* Table1, const char* Table2,
                      const char* Fields1, const char* Fields2) {
    Dialog.JoinTable1()->setCurrentIndex(Dialog.JoinTable1()->findText(Table1));
    Dialog.JoinTable2()->setCurrentIndex(Dialog.JoinTable2()->findText(Table2));
    for (auto [Edit, Text] : {std::pair(Dialog.JoinFields1(), Fields1),
                              std::pair(Dialog.JoinFields2(), Fields2)}) {
      // Selecting all first makes the typed text replace what an earlier join left in the edit.
      Edit->selectAll();
      QTest::keyClicks(Edit, Text);
    }
  }
  // Matches the data kept under UserRole, not the text shown, and makes the row current so that
  // the button pressed next acts on it.
  static void Pick(QListWidget* List, const QString& Data) {
    for (int R = 0; R < List->count(); ++R)
      if (List->item(R)->data(Qt::UserRole).toString() == Data) {
        List->setCurrentRow(R);
        return;
      }
    ADD_FAILURE() << Data.toStdString() << " is not listed";
  }
  static QStringList Texts(QListWidget* List) {
    QStringList Result;
    for (int R = 0; R < List->count(); ++R) Result << List->item(R)->text();
    return Result;
  }
  static QStringList Texts(QComboBox* Combo) {
    QStringList Result;
    for (int R = 0; R < Combo->count(); ++R) Result << Combo->itemText(R);
    return Result;
  }
  // The order matters: a new report needs a chosen folder, which NewFolder provides, and takes its
  // name from the name edit. The template is only put in the editor here; a test that needs it
  // stored presses Save itself. Page 2 is left in front for the dictionary and data view buttons.
  std::unique_ptr<TmyEndUserSolution> NewReport(const char* Template) {
    auto Form = OpenDesigner();
    Form->NewFolder("Kitchen");
    Form->ReportName()->setText("Dishes");
    QTest::mouseClick(Form->findChild<QPushButton*>("ButtonNewReport"), Qt::LeftButton);
    Form->TemplateEdit()->setPlainText(Template);
    Form->Pages()->setCurrentIndex(2);
    return Form;
  }
};

// The pipeline Dishes has no data view in this template, so a test that prints it must first make
// one of that name. Names in braces are replaced by the row's values: Soup with quantity 2 prints
// as "Soup x 2".
constexpr const char* DishesTemplate = R"({"brondevalleReport": 1, "pipeline": "Dishes",
 "detail": {"height": 6, "components": [
   {"type": "text", "text": "{MEAL_ITEM} x {Quantity}", "width": 80, "height": 5}]}})";

// Follows one join all the way: entered in the dictionary, stored in rbJoin, offered by the query
// designer, written into its SQL and seen in the printed rows.
TEST_F(DesignerDictionary, AJoinMadeInTheDictionaryIsOfferedByTheQueryDesignerAndItsRowsPrint) {
  auto Form = NewReport(DishesTemplate);
  InDictionary(*Form, [&](TFormDataDictionary& D) {
    D.Pages()->setCurrentIndex(1);
    // A field the table does not have is refused, named, and nothing is written.
    SetJoin(D, "Delivered_Items", "Items", "Item_ID", "ITEM_NO");
    Prompt.Expect(pkWarning,
                  "The join of Delivered_Items and Items names the field ITEM_NO, which Items "
                  "does not have.");
    QTest::mouseClick(D.findChild<QPushButton*>("ButtonAddJoin"), Qt::LeftButton);
    EXPECT_EQ(D.JoinGrid()->rowCount(), 0);
    SetJoin(D, "Delivered_Items", "Items", "Item_ID", "ITEM_ID");
    QTest::mouseClick(D.findChild<QPushButton*>("ButtonAddJoin"), Qt::LeftButton);
    ASSERT_EQ(D.JoinGrid()->rowCount(), 1);
    // A second join of the pair, either way round, is refused.
    SetJoin(D, "Items", "Delivered_Items", "ITEM_ID", "Item_ID");
    Prompt.Expect(pkWarning,
                  "The data dictionary has a join of Delivered_Items and Items already.");
    QTest::mouseClick(D.findChild<QPushButton*>("ButtonAddJoin"), Qt::LeftButton);
    EXPECT_EQ(D.JoinGrid()->rowCount(), 1);
  });
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>());
  // A single row proves that both refused joins left nothing behind. INNER is the type stored
  // although SetJoin chooses none.
  EXPECT_EQ(Column("select TableName1, TableName2, JoinType, FieldNames1, FieldNames2 from rbJoin"),
            std::vector<std::string>{"Delivered_Items|Items|INNER|Item_ID|ITEM_ID"});

  WhenQueryDesignerShown([&](TReportQueryDesigner& D) {
    // The name must be the template's pipeline, Dishes, or the detail band would have no rows from
    // this view.
    D.NameEdit()->setText("Dishes");
    Pick(D.AvailableTables(), "Delivered_Items");
    QTest::mouseClick(D.findChild<QPushButton*>("ButtonAddTable"), Qt::LeftButton);
    Pick(D.AvailableTables(), "Items");
    QTest::mouseClick(D.findChild<QPushButton*>("ButtonAddTable"), Qt::LeftButton);
    // The dictionary's join, offered as the join of the two tables.
    EXPECT_EQ(D.findChild<QComboBox*>("ComboJoinField1")->currentData().toString(), "Item_ID");
    EXPECT_EQ(D.findChild<QComboBox*>("ComboJoinField2")->currentData().toString(), "ITEM_ID");
    // Fields are listed with their table's name in front. Ticking one from each table makes the
    // query need the join.
    for (const char* Field : {"Items.MEAL_ITEM", "Delivered_Items.Quantity"}) {
      const QList<QListWidgetItem*> Found = D.FieldList()->findItems(Field, Qt::MatchExactly);
      ASSERT_EQ(Found.size(), 1) << Field;
      Found[0]->setCheckState(Qt::Checked);
    }
    EXPECT_NE(D.SQLEdit()->toPlainText().indexOf(
                  "INNER JOIN \"Items\" ON (\"Delivered_Items\".\"Item_ID\" = \"Items\".\"ITEM_ID\")"),
              -1)
        << D.SQLEdit()->toPlainText().toStdString();
    // OK closes the modal dialog, which lets the click on ButtonNewDataView below return.
    QTest::mouseClick(D.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  });
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonNewDataView"), Qt::LeftButton);
  // Without this check a dialog that never appeared would pass unnoticed, since the expectations
  // above live in the steps.
  ASSERT_TRUE(Answered);
  QTest::mouseClick(Form->ButtonSave(), Qt::LeftButton);
  QTest::mouseClick(Form->ButtonPreview(), Qt::LeftButton);
  ASSERT_TRUE(std::filesystem::exists(PdfFile));
  const std::string Text = testing::PdfText(PdfFile);
  EXPECT_NE(Text.find("Soup x 2"), std::string::npos) << Text;
  // Item 12's row is looked for by its quantity alone, while item 10's row above is checked with
  // its name, which only the joined Items table supplies.
  EXPECT_NE(Text.find("x 4"), std::string::npos) << Text;
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>());
}

// Each flag is expected to act on its own list: an unselectable field leaves the field list but
// stays searchable, and an unsortable one leaves the sort list but stays selectable.
TEST_F(DesignerDictionary, FieldFlagsEditedInTheDictionaryDecideWhatTheQueryDesignerOffers) {
  auto Form = NewReport(DishesTemplate);
  InDictionary(*Form, [&](TFormDataDictionary& D) {
    ChooseTable(D, "Items");
    const int Meal = FieldRow(D, "MEAL_ITEM"), Labels = FieldRow(D, "NUMBER_LABELS");
    ASSERT_GE(Meal, 0);
    ASSERT_GE(Labels, 0);
    EXPECT_EQ(D.FieldGrid()->item(Meal, TFormDataDictionary::fcSelectable)->checkState(),
              Qt::Checked);
    Toggle(D, Meal, TFormDataDictionary::fcSelectable);
    Toggle(D, Labels, TFormDataDictionary::fcSortable);
    Toggle(D, Labels, TFormDataDictionary::fcMandatory);
    // The data type cell holds a combo box as a cell widget, so it is fetched with cellWidget()
    // and cast, not read through item() like the flags.
    auto* Type = qobject_cast<QComboBox*>(
        D.FieldGrid()->cellWidget(Labels, TFormDataDictionary::fcDataType));
    ASSERT_NE(Type, nullptr);
    Type->setCurrentIndex(Type->findText("Float"));
    // Shown again, the table has what was kept.
    ChooseTable(D, "Delivered_Items");
    ChooseTable(D, "Items");
    EXPECT_EQ(D.FieldGrid()->item(Meal, TFormDataDictionary::fcSelectable)->checkState(),
              Qt::Unchecked);
  });
  // Only the two edited fields have rows, each with its own name as alias. MEAL_ITEM reads F, T,
  // T, F, F with no data type: only Selectable was switched off. NUMBER_LABELS reads T, T, F, F, T
  // and Float: Sortable off, Mandatory on, type set.
  EXPECT_EQ(Column("select FieldName, FieldAlias, Selectable, Searchable, Sortable, AutoSearch, "
                   "Mandatory, DataType from rbField where TableName = 'Items' order by "
                   "FieldName"),
            (std::vector<std::string>{"MEAL_ITEM|MEAL_ITEM|F|T|T|F|F|",
                                      "NUMBER_LABELS|NUMBER_LABELS|T|T|F|F|T|Float"}));
  WhenQueryDesignerShown([&](TReportQueryDesigner& D) {
    Pick(D.AvailableTables(), "Items");
    QTest::mouseClick(D.findChild<QPushButton*>("ButtonAddTable"), Qt::LeftButton);
    const QStringList Fields = Texts(D.FieldList());
    EXPECT_FALSE(Fields.contains("Items.MEAL_ITEM")) << Fields.join(", ").toStdString();
    EXPECT_TRUE(Fields.contains("Items.NUMBER_LABELS"));
    const QStringList Sort = Texts(D.findChild<QComboBox*>("ComboSortField"));
    EXPECT_FALSE(Sort.contains("Items.NUMBER_LABELS")) << Sort.join(", ").toStdString();
    EXPECT_TRUE(Sort.contains("Items.ITEM_ID"));
    EXPECT_TRUE(Texts(D.findChild<QComboBox*>("ComboSearchField")).contains("Items.MEAL_ITEM"))
        << "still searchable";
    // Only the lists matter here, so the dialog is left without making a data view.
    D.reject();
  });
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonNewDataView"), Qt::LeftButton);
  ASSERT_TRUE(Answered);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>());
}

TEST_F(DesignerDictionary, AJoinWhoseFieldIsGoneIsRefusedWithTheFieldsName) {
  // Written straight to the table because the dictionary window refuses a join that names a field
  // its table lacks.
  Run("insert into rbJoin (TableName1, TableName2, JoinType, FieldNames1, FieldNames2, "
      "Operators) values ('Delivered_Items', 'Items', 'INNER', 'Item_ID', 'ITEM_GONE', '=')");
  // The query designer's note and the dictionary's warning are both held to this one wording.
  const std::string Refusal =
      "The join of Delivered_Items and Items names the field ITEM_GONE, which Items does not "
      "have.";
  auto Form = NewReport(DishesTemplate);
  WhenQueryDesignerShown([&](TReportQueryDesigner& D) {
    Pick(D.AvailableTables(), "Delivered_Items");
    QTest::mouseClick(D.findChild<QPushButton*>("ButtonAddTable"), Qt::LeftButton);
    Pick(D.AvailableTables(), "Items");
    QTest::mouseClick(D.findChild<QPushButton*>("ButtonAddTable"), Qt::LeftButton);
    // The join's second field stays unchosen, so the missing name cannot get into the SQL.
    EXPECT_TRUE(D.findChild<QComboBox*>("ComboJoinField2")->currentData().toString().isEmpty())
        << "the join is not used";
    const QString Note = D.findChild<QLabel*>("LabelJoinNote")->text();
    // Only the start is compared, which leaves the note free to say more after the refusal.
    EXPECT_TRUE(Note.startsWith(ToQString(Refusal))) << Note.toStdString();
    D.reject();
  });
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonNewDataView"), Qt::LeftButton);
  ASSERT_TRUE(Answered);
  // In the dictionary it cannot be kept either, until it names a field that is there.
  InDictionary(*Form, [&](TFormDataDictionary& D) {
    D.Pages()->setCurrentIndex(1);
    ASSERT_EQ(D.JoinGrid()->rowCount(), 1);
    // Selecting the row loads the join into the entries below, from where ButtonChangeJoin takes
    // it.
    D.JoinGrid()->selectRow(0);
    EXPECT_EQ(D.JoinFields2()->text(), "ITEM_GONE");
    Prompt.Expect(pkWarning, Refusal);
    QTest::mouseClick(D.findChild<QPushButton*>("ButtonChangeJoin"), Qt::LeftButton);
    // The first press was refused with ITEM_GONE still in place; with the field corrected the same
    // button stores the join.
    D.JoinFields2()->setText("ITEM_ID");
    QTest::mouseClick(D.findChild<QPushButton*>("ButtonChangeJoin"), Qt::LeftButton);
    EXPECT_EQ(D.JoinGrid()->item(0, 4)->text(), "ITEM_ID");
    // The question is answered with No, so the row must still be there afterwards.
    Prompt.Expect(pkConfirmation,
                  "Remove the join of Delivered_Items and Items from the data dictionary?", paNo);
    QTest::mouseClick(D.findChild<QPushButton*>("ButtonRemoveJoin"), Qt::LeftButton);
    EXPECT_EQ(D.JoinGrid()->rowCount(), 1);
  });
  EXPECT_EQ(Column("select FieldNames2 from rbJoin"), std::vector<std::string>{"ITEM_ID"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>());
}

// Takes one report through the bin twice: deleted and restored to its folder, then deleted again
// and removed for good.
TEST_F(DesignerDictionary, ADeletedReportWaitsInTheRecycleBinUntilItIsEmptied) {
  auto Form = NewReport(DishesTemplate);
  QTest::mouseClick(Form->ButtonSave(), Qt::LeftButton);
  ASSERT_EQ(Form->ItemList()->count(), 1);
  Prompt.Expect(pkConfirmation, "Delete the report \"Dishes\"?", paYes);
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonDeleteReport"), Qt::LeftButton);
  EXPECT_EQ(Form->ItemList()->count(), 0);
  // Deleting only marks the row in rbItem, which is what makes the restore below possible.
  EXPECT_EQ(Column("select Name from rbItem where Deleted is not null"),
            std::vector<std::string>{"Dishes"});
  // The bin holds it, with its commands.
  QTreeWidget* Folders = Form->FolderTree();
  // The bin is the last top-level item, so its index is worked out from the count.
  QTreeWidgetItem* Bin = Folders->topLevelItem(Folders->topLevelItemCount() - 1);
  ASSERT_EQ(Bin->text(0), "Recycle Bin");
  Folders->setCurrentItem(Bin);
  ASSERT_EQ(Form->ItemList()->count(), 1);
  EXPECT_TRUE(Form->findChild<QPushButton*>("ButtonEmptyRecycleBin")->isVisible());
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonRestoreReport"), Qt::LeftButton);
  // The list still shows the bin, which the restored report has just left.
  EXPECT_EQ(Form->ItemList()->count(), 0);
  Folders->setCurrentItem(Folders->topLevelItem(0));
  EXPECT_FALSE(Form->findChild<QPushButton*>("ButtonEmptyRecycleBin")->isVisible());
  ASSERT_EQ(Form->ItemList()->count(), 1) << "back in its folder";
  Prompt.Expect(pkConfirmation, "Delete the report \"Dishes\"?", paYes);
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonDeleteReport"), Qt::LeftButton);
  // The bin is found again by its position, so this step does not rely on the earlier Bin pointer
  // still being valid after the tree's changes.
  Folders->setCurrentItem(Folders->topLevelItem(Folders->topLevelItemCount() - 1));
  Prompt.Expect(pkConfirmation,
                "Empty the recycle bin? Its 1 report is deleted for good.", paYes);
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonEmptyRecycleBin"), Qt::LeftButton);
  EXPECT_EQ(Form->ItemList()->count(), 0);
  // The query has no condition on Deleted: the row itself is gone, not just marked.
  EXPECT_TRUE(Column("select ItemId from rbItem").empty());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>());
}

TEST_F(DesignerDictionary, ASubreportsFieldMovedOnTheCanvasPrintsWhereItWasMoved) {
  // The data view is part of the template, so this test needs no query designer. The subreport
  // starts at x 20 and its field at x 5 within it, which puts the field 25 mm from the title's
  // left edge.
  auto Form = NewReport(R"({"brondevalleReport": 1,
 "dataViews": [{"name": "Dishes", "sql": "select MEAL_ITEM from Items where ITEM_ID = 10"}],
 "title": {"height": 20, "components": [
   {"type": "text", "text": "Dishes", "width": 40, "height": 6},
   {"type": "subreport", "pipeline": "Dishes", "x": 20, "y": 8, "width": 150, "height": 8,
    "detail": {"height": 6, "components": [
      {"type": "field", "field": "MEAL_ITEM", "x": 5, "width": 40, "height": 5}]}}]}})");
  QTest::mouseClick(Form->ButtonSave(), Qt::LeftButton);
  QTest::mouseClick(Form->ButtonPreview(), Qt::LeftButton);
  const std::vector<double> Before = testing::PdfWordLefts(PdfFile, "Soup");
  ASSERT_EQ(Before.size(), 1u);
  Form->Pages()->setCurrentIndex(0);
  TReportBandEditor* Canvas = Form->DesignPage()->Editor();
  const std::vector<TLayoutBand>& Bands = Canvas->Layout().Bands();
  // Band 0 is the title and band 1 the subreport's detail, which carries its own offset of 20 mm.
  ASSERT_EQ(Bands.size(), 2u);
  EXPECT_EQ(Bands[1].Caption, "Subreport Dishes: Detail");
  EXPECT_EQ(Bands[1].Left, 20);
  // Dragged 30 mm to the right on the canvas.
  const QPoint From = Canvas->ComponentCentre({1, 0});
  const QPoint To = From + QPoint(int(std::lround(30 * Canvas->PixelsPerMillimetre())), 0);
  QTest::mousePress(Canvas, Qt::LeftButton, {}, From);
  // The drag goes in five equal moves so that the canvas sees movement between press and release;
  // the fifth lands exactly on To.
  for (int Step = 1; Step <= 5; ++Step)
    QTest::mouseMove(Canvas, From + (To - From) * Step / 5);
  QTest::mouseRelease(Canvas, Qt::LeftButton, {}, To);
  // Left is counted from the subreport's own edge, so 5 + 30 gives 35, not 55. The template text
  // must already carry the new value before Save is pressed.
  EXPECT_EQ(Canvas->Layout().Component({1, 0}).Left, 35);
  EXPECT_NE(Form->TemplateEdit()->toPlainText().indexOf("\"x\": 35"), -1);
  QTest::mouseClick(Form->ButtonSave(), Qt::LeftButton);
  // With the first PDF gone, the second reading cannot find the old position in a file left over
  // from before.
  std::filesystem::remove(PdfFile);
  QTest::mouseClick(Form->ButtonPreview(), Qt::LeftButton);
  const std::vector<double> After = testing::PdfWordLefts(PdfFile, "Soup");
  ASSERT_EQ(After.size(), 1u);
  // PDF positions are in points, 72 to the inch of 25.4 mm, so 30 mm is about 85.04 points. The
  // tolerance of half a point is under 0.2 mm.
  EXPECT_NEAR(After[0] - Before[0], 30 / 25.4 * 72, 0.5) << "30 mm further right on the page";
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>());
}

}  // namespace
}  // namespace bv
