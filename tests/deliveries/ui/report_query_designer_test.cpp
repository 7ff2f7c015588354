// The query designer as staff reach it, from the report designer's data page: two tables joined
// through the data dictionary, fields ticked, a criterion added, OK; the report then previews to
// PDF with the data view's rows; opened again the designer shows what was chosen, and SQL edited
// by hand that the engine cannot read shows the error box and keeps the designer open.

#include "deliveries/ui/report_query_designer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/qt_text.h"
#include "app/ui/report_printer.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/data_module3.h"
#include "deliveries/ui/deliveries_windows.h"
#include "deliveries/ui/form_end_user_solution.h"
#include "tests/deliveries/ui/report_designer_fixture.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

// Drives the designer's widgets with mouse and key events, then checks the SQL text they build and
// the rows that text brings back. SetUp lays down the deliveries and the dictionary rows that the
// expected SQL and PDF text are worked out from, so a changed quantity or alias there changes the
// tests too. One test goes through the report designer: its steps are handed to WhenShown before
// the button that opens the query designer is clicked, and the outcome is read from the saved
// template and the PDF. The other builds the query designer itself and works on it directly, so it
// needs no WhenShown.
class QueryDesigner : public testing::TReportDesignerTest {
 protected:
  void SetUp() override {
    TReportDesignerTest::SetUp();
    Delivery(1, 7, testing::FixtureToday);
    Delivery(2, 8, testing::FixtureToday + 1);
    // The last two numbers are the item and the quantity: item 10 (Soup) is delivered twice, 2 and
    // 3, and item 12 (Stew) once, 4. Two Soup rows are needed to show the sort, and the Stew row
    // to show the criterion.
    DeliveredItem(1, 7, testing::FixtureToday, 10, 2);
    DeliveredItem(1, 7, testing::FixtureToday, 12, 4);
    DeliveredItem(2, 8, testing::FixtureToday + 1, 10, 3);
    // The alias is what the designer lists, as "Meal items (Items)"; the table name stays the key
    // that Pick looks for.
    Run("insert into rbTable (TableName, TableAlias) values ('Items', 'Meal items')");
    Run("insert into rbField (TableName, FieldName, FieldAlias, Selectable) values ('Items', "
        "'MEAL_ITEM', 'Dish', 'T')");
    // The one join in the dictionary. It lets Items follow Delivered_Items with its join fields
    // filled in, while Items and Deliveries have none, which the second test depends on.
    Run("insert into rbJoin (TableName1, TableName2, JoinType, FieldNames1, FieldNames2, "
        "Operators) values ('Delivered_Items', 'Items', 'INNER', 'Item_ID', 'ITEM_ID', '=')");
  }
  std::unique_ptr<TmyEndUserSolution> Open() { return OpenDesigner(); }
  // Does Steps with the query designer once it is shown.
  void WhenShown(std::function<void(TReportQueryDesigner&)> Steps) {
    // Steps is moved on to the fixture, which runs it when a TReportQueryDesigner appears; call
    // this before the click that opens the window.
    WhenDialogShown<TReportQueryDesigner>(std::move(Steps));
  }
  // Finds the row by the table name kept under Qt::UserRole, not by its text, since the text may
  // carry an alias. It clicks the first match and stops; without a match it records a failure and
  // the test goes on.
  static void Pick(QListWidget* List, const QString& Data) {
    for (int R = 0; R < List->count(); ++R)
      if (List->item(R)->data(Qt::UserRole).toString() == Data) {
        QTest::mouseClick(List->viewport(), Qt::LeftButton, {},
                          List->visualItemRect(List->item(R)).center());
        return;
      }
    ADD_FAILURE() << Data.toStdString() << " is not listed";
  }
  // The text has to begin exactly one entry, or the choice would be ambiguous. Space toggles the
  // box, so a field that is ticked already would be cleared and fail the last check; call it once
  // for a field.
  static void Tick(QListWidget* List, const QString& Text) {
    const QList<QListWidgetItem*> Found = List->findItems(Text, Qt::MatchStartsWith);
    ASSERT_EQ(Found.size(), 1) << Text.toStdString();
    List->setCurrentItem(Found[0]);
    QTest::keyClick(List, Qt::Key_Space);
    EXPECT_EQ(Found[0]->checkState(), Qt::Checked) << Text.toStdString();
  }
  // Moves with the arrow keys rather than setCurrentIndex, so the combo box also sends the signals
  // that a user's choice sends. Each key press has to move the index for the loops to end, so the
  // combo box must be enabled and its entries selectable.
  static void Choose(QComboBox* Combo, const QString& Text) {
    const int At = Combo->findText(Text, Qt::MatchStartsWith);
    ASSERT_GE(At, 0) << Text.toStdString();
    Combo->setFocus();
    while (Combo->currentIndex() < At) QTest::keyClick(Combo, Qt::Key_Down);
    while (Combo->currentIndex() > At) QTest::keyClick(Combo, Qt::Key_Up);
  }
  // Name is the object name, not the caption. A missing button is recorded as a failure but does
  // not stop the caller, so the name has to exist in Window.
  static QPushButton* ButtonOf(QWidget& Window, const char* Name) {
    auto* Result = Window.findChild<QPushButton*>(Name);
    EXPECT_NE(Result, nullptr) << Name;
    return Result;
  }
};

TEST_F(QueryDesigner, ADataViewIsDesignedKeptAndPrinted) {
  auto Form = Open();
  Form->NewFolder("Kitchen");
  QTest::keyClicks(Form->ReportName(), "Dishes delivered");
  QTest::mouseClick(ButtonOf(*Form, "ButtonNewReport"), Qt::LeftButton);
  Form->TemplateEdit()->selectAll();
  // Replaces the whole template, as everything was selected just before. Its pipeline is "Dishes"
  // although no such data view exists yet: the name typed in the query designer below must match
  // it, and the view's columns must be called MEAL_ITEM and Quantity for the braces to be filled.
  Form->TemplateEdit()->insertPlainText(R"({"brondevalleReport": 1,
 "title": {"height": 8, "components": [{"type": "text", "text": "Dishes delivered", "width": 100,
 "height": 6}]},
 "pipeline": "Dishes",
 "detail": {"height": 6, "components": [
   {"type": "text", "text": "{MEAL_ITEM} x {Quantity}", "width": 80, "height": 5}]}})");
  Form->findChild<QTabWidget*>("ppDesigner1")->setCurrentIndex(1);

  // These steps are only stored here; they run during the click on ButtonNewDataView further down.
  // A failed ASSERT inside leaves the lambda, not the test.
  WhenShown([&](TReportQueryDesigner& D) {
    EXPECT_EQ(D.windowTitle(), "Query Designer");
    D.NameEdit()->selectAll();
    QTest::keyClicks(D.NameEdit(), "Dishes");
    // The tables with the dictionary's aliases; Items joins through the dictionary's join.
    EXPECT_EQ(D.AvailableTables()->findItems("Meal items (Items)", Qt::MatchExactly).size(), 1);
    // The order of adding matters: the first table becomes the FROM table and the second is joined
    // to it.
    Pick(D.AvailableTables(), "Delivered_Items");
    QTest::mouseClick(ButtonOf(D, "ButtonAddTable"), Qt::LeftButton);
    Pick(D.AvailableTables(), "Items");
    QTest::mouseClick(ButtonOf(D, "ButtonAddTable"), Qt::LeftButton);
    ASSERT_EQ(D.SelectedTables()->count(), 2);
    // Nobody has chosen these fields; they come from the rbJoin row of SetUp.
    EXPECT_EQ(D.findChild<QComboBox*>("ComboJoinField1")->currentData().toString(), "Item_ID");
    EXPECT_EQ(D.findChild<QComboBox*>("ComboJoinField2")->currentData().toString(), "ITEM_ID");
    // Pages are turned by index: 1 has the fields, 3 the search criteria, 4 the sort order and 5
    // the SQL text.
    D.Pages()->setCurrentIndex(1);
    Tick(D.FieldList(), "Dish  (Items.MEAL_ITEM)");
    Tick(D.FieldList(), "Delivered_Items.Quantity");
    D.Pages()->setCurrentIndex(3);
    Choose(D.findChild<QComboBox*>("ComboSearchField"), "Dish");
    Choose(D.findChild<QComboBox*>("ComboSearchOperator"), "<>");
    QTest::keyClicks(D.findChild<QLineEdit*>("EditSearchValue"), "Stew");
    QTest::mouseClick(ButtonOf(D, "ButtonAddCriterion"), Qt::LeftButton);
    ASSERT_EQ(D.CriteriaList()->count(), 1);
    D.Pages()->setCurrentIndex(4);
    Choose(D.findChild<QComboBox*>("ComboSortField"), "Delivered_Items.Quantity");
    Choose(D.findChild<QComboBox*>("ComboSortDirection"), "Descending");
    QTest::mouseClick(ButtonOf(D, "ButtonAddSort"), Qt::LeftButton);
    // Dish and the other choices appear under their real names, never the alias, and Stew is
    // quoted as text. The descending sort is what puts the Soup of 3 before the Soup of 2 in the
    // PDF.
    EXPECT_EQ(D.SQLEdit()->toPlainText().toStdString(),
              "SELECT \"Items\".\"MEAL_ITEM\", \"Delivered_Items\".\"Quantity\"\n"
              "FROM \"Delivered_Items\"\n"
              "INNER JOIN \"Items\" ON (\"Delivered_Items\".\"Item_ID\" = \"Items\".\"ITEM_ID\")\n"
              "WHERE (\"Items\".\"MEAL_ITEM\" <> 'Stew')\n"
              "ORDER BY \"Delivered_Items\".\"Quantity\" DESC");
    // The text has been built from choices alone, so it does not count as edited by hand.
    EXPECT_FALSE(D.HandEdited());
    QTest::mouseClick(ButtonOf(D, "ButtonOK"), Qt::LeftButton);
    EXPECT_FALSE(D.isVisible());
    EXPECT_EQ(D.ResultFields().size(), 2u);
  });
  QTest::mouseClick(ButtonOf(*Form, "ButtonNewDataView"), Qt::LeftButton);
  // Shows that the stored steps ran; without it a designer that never opened would pass unnoticed.
  ASSERT_TRUE(Answered);
  ASSERT_EQ(Form->DataViewList()->count(), 1);
  EXPECT_EQ(Form->DataViewList()->item(0)->text(), "Dishes");
  QTest::mouseClick(Form->ButtonSave(), Qt::LeftButton);
  // Reads the report back from the database, because the data view is kept inside the template and
  // not in a table of its own.
  const TReportTemplate Kept =
      ParseReportTemplate(Column("select Template from rbItem")[0], "kept");
  ASSERT_EQ(Kept.DataViews.size(), 1u);
  EXPECT_EQ(Kept.DataViews[0].Name, "Dishes");
  EXPECT_FALSE(Kept.DataViews[0].HandEdited);

  QTest::mouseClick(Form->ButtonPreview(), Qt::LeftButton);
  ASSERT_TRUE(std::filesystem::exists(PdfFile));
  const std::string Text = testing::PdfText(PdfFile);
  // Of the delivered rows Soup 2, Stew 4 and Soup 3, the criterion drops Stew and the sort leaves
  // Soup 3, then Soup 2.
  EXPECT_NE(Text.find("Soup x 3"), std::string::npos) << Text;
  EXPECT_LT(Text.find("Soup x 3"), Text.find("Soup x 2")) << Text;
  EXPECT_EQ(Text.find("Stew"), std::string::npos) << Text;

  // Opened again: the choices as left; SQL typed that the engine cannot read stays on screen.
  Form->DataViewList()->setCurrentRow(0);
  WhenShown([&](TReportQueryDesigner& D) {
    EXPECT_EQ(D.SelectedTables()->count(), 2);
    EXPECT_EQ(D.CriteriaList()->count(), 1);
    EXPECT_EQ(D.FieldList()->findItems("Dish", Qt::MatchStartsWith)[0]->checkState(), Qt::Checked);
    D.Pages()->setCurrentIndex(5);
    D.SQLEdit()->selectAll();
    QTest::keyClicks(D.SQLEdit(), "select Meal_Item from Items where");
    EXPECT_TRUE(D.HandEdited());
    // Forgets earlier prompts, so that the count of one below belongs to this click alone.
    Prompt.Clear();
    QTest::mouseClick(ButtonOf(D, "ButtonOK"), Qt::LeftButton);
    ASSERT_EQ(Prompt.Asked().size(), 1u);
    EXPECT_NE(Prompt.Asked()[0].find("Check entries under the Search tab."), std::string::npos)
        << Prompt.Asked()[0];
    EXPECT_TRUE(D.isVisible());
    // A writing statement is refused with its reason and the designer stays too.
    D.SQLEdit()->selectAll();
    QTest::keyClicks(D.SQLEdit(), "delete from Items");
    Prompt.Clear();
    QTest::mouseClick(ButtonOf(D, "ButtonOK"), Qt::LeftButton);
    ASSERT_EQ(Prompt.Asked().size(), 1u);
    EXPECT_EQ(Prompt.Asked()[0], "error: Only a SELECT statement can be run here.");
    EXPECT_TRUE(D.isVisible());
    D.SQLEdit()->selectAll();
    // The aliases keep the names the template's braces ask for. Item 12 is Stew with a
    // Number_Meals of 3, so the next preview should read "Stew x 3".
    QTest::keyClicks(D.SQLEdit(),
                     "select Meal_Item as MEAL_ITEM, Number_Meals as Quantity from "
                     "Items where Item_ID = 12");
    Prompt.Clear();
    QTest::mouseClick(ButtonOf(D, "ButtonOK"), Qt::LeftButton);
    EXPECT_FALSE(D.isVisible());
  });
  // Set back because the first designer left it true, and the check after the click would then
  // prove nothing.
  Answered = false;
  QTest::mouseClick(ButtonOf(*Form, "ButtonEditDataView"), Qt::LeftButton);
  ASSERT_TRUE(Answered);
  EXPECT_EQ(Form->DataViewList()->item(0)->text(), "Dishes  (SQL edited by hand)");
  // All three items are still there, so the refused delete was never run.
  EXPECT_EQ(Column("select count(*) from Items"), std::vector<std::string>{"3"});
  QTest::mouseClick(Form->ButtonPreview(), Qt::LeftButton);
  const std::string HandText = testing::PdfText(PdfFile);
  EXPECT_NE(HandText.find("Stew x 3"), std::string::npos) << HandText;
  // Soup was in the earlier preview at the same path, so its absence shows the PDF was written
  // anew from the edited SQL.
  EXPECT_EQ(HandText.find("Soup"), std::string::npos) << HandText;
  // The expected question and its answer are set before the click that raises it.
  Prompt.Expect(pkConfirmation, "Remove the data view \"Dishes\"?", paYes);
  QTest::mouseClick(ButtonOf(*Form, "ButtonRemoveDataView"), Qt::LeftButton);
  EXPECT_EQ(Form->DataViewList()->count(), 0);
  // With its last view gone, the template loses the whole dataViews entry, not just the view's
  // contents.
  EXPECT_EQ(Form->TemplateEdit()->toPlainText().indexOf("dataViews"), -1);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(QueryDesigner, TablesTheDictionaryDoesNotJoinAreJoinedAsTheUserSets) {
  TdaCairnSession Session(Module().CairnSession1);
  // Starts from a view with a name and no SQL or design; the last argument lists the names that
  // other views of the report hold.
  TReportQueryDesigner D(Module(), Session, TReportDataView{"Items", "", false, ""}, {"Taken"});
  D.show();
  Pick(D.AvailableTables(), "Items");
  QTest::mouseClick(ButtonOf(D, "ButtonAddTable"), Qt::LeftButton);
  Pick(D.AvailableTables(), "Deliveries");
  QTest::mouseClick(ButtonOf(D, "ButtonAddTable"), Qt::LeftButton);
  // Both tables are accepted without a dictionary join, but the note and the status line say that
  // the join is still to be set.
  EXPECT_NE(D.findChild<QLabel*>("LabelJoinNote")->text().indexOf("has no join"), -1);
  EXPECT_NE(D.StatusLabel()->text().indexOf("not joined"), -1)
      << D.StatusLabel()->text().toStdString();
  // Items left outer joined to the deliveries whose meal count is the item's.
  Choose(D.findChild<QComboBox*>("ComboJoinType"), "Left Outer");
  Choose(D.findChild<QComboBox*>("ComboJoinField1"), "Items.NUMBER_MEALS");
  Choose(D.findChild<QComboBox*>("ComboJoinOperator"), "=");
  Choose(D.findChild<QComboBox*>("ComboJoinField2"), "Deliveries.Number_Meals");
  D.Pages()->setCurrentIndex(1);
  Tick(D.FieldList(), "Dish  (Items.MEAL_ITEM)");
  Tick(D.FieldList(), "Deliveries.Deliv_ID");
  D.Pages()->setCurrentIndex(4);
  Choose(D.findChild<QComboBox*>("ComboSortField"), "Dish");
  QTest::mouseClick(ButtonOf(D, "ButtonAddSort"), Qt::LeftButton);
  // Enter in a value adds the criterion and the designer stays; a value the field cannot take
  // is refused with its reason.
  D.Pages()->setCurrentIndex(3);
  Choose(D.findChild<QComboBox*>("ComboSearchField"), "Deliveries.Deliv_Dt");
  Choose(D.findChild<QComboBox*>("ComboSearchOperator"), "IS NULL");
  auto* Value = D.findChild<QLineEdit*>("EditSearchValue");
  // IS NULL compares with nothing, so the value box is shut; choosing >= opens it again for
  // typing.
  EXPECT_FALSE(Value->isEnabled());
  Choose(D.findChild<QComboBox*>("ComboSearchOperator"), ">=");
  QTest::keyClicks(Value, "12/14/2026");
  Prompt.Expect(pkWarning,
                "\"12/14/2026\" is not a date written YYYY-MM-DD (Deliveries.Deliv_Dt).");
  QTest::keyClick(Value, Qt::Key_Return);
  EXPECT_EQ(D.CriteriaList()->count(), 0);
  // Selected first, so that the new date takes the place of any text left from the refused entry.
  Value->selectAll();
  QTest::keyClicks(Value, "2026-12-14");
  QTest::keyClick(Value, Qt::Key_Return);
  ASSERT_EQ(D.CriteriaList()->count(), 1);
  EXPECT_TRUE(D.isVisible());
  EXPECT_NE(
      D.SQLEdit()->toPlainText().indexOf("WHERE (\"Deliveries\".\"Deliv_Dt\" >= '2026-12-14')"), -1)
      << D.SQLEdit()->toPlainText().toStdString();
  // The rows without deliveries fall out again; the criterion goes.
  EXPECT_EQ(Column(FromQString(D.SQLEdit()->toPlainText())),
            (std::vector<std::string>{"Bread|1", "Bread|2"}));
  D.CriteriaList()->setCurrentRow(0);
  QTest::mouseClick(ButtonOf(D, "ButtonRemoveCriterion"), Qt::LeftButton);
  EXPECT_EQ(D.CriteriaList()->count(), 0);
  const std::string SQL = FromQString(D.SQLEdit()->toPlainText());
  // Only the WHERE line has gone; the fields, join and sort are as they were before the criterion.
  EXPECT_EQ(SQL,
            "SELECT \"Items\".\"MEAL_ITEM\", \"Deliveries\".\"Deliv_ID\"\n"
            "FROM \"Items\"\n"
            "LEFT OUTER JOIN \"Deliveries\" ON (\"Items\".\"NUMBER_MEALS\" = "
            "\"Deliveries\".\"Number_Meals\")\n"
            "ORDER BY \"Items\".\"MEAL_ITEM\"");
  // The fixture's deliveries count no meals: only Bread (0 meals) finds them.
  EXPECT_EQ(Column(SQL), (std::vector<std::string>{"Bread|1", "Bread|2", "Soup|", "Stew|"}));
  // A name another view has is refused and the designer stays.
  D.NameEdit()->selectAll();
  // Typed in small letters against the held name "Taken": names that differ only in case count as
  // the same.
  QTest::keyClicks(D.NameEdit(), "taken");
  Prompt.Expect(pkWarning, "The report has a data view named \"taken\" already.");
  QTest::mouseClick(ButtonOf(D, "ButtonOK"), Qt::LeftButton);
  EXPECT_TRUE(D.isVisible());
  // Removing a table takes its fields, sort and join with it.
  D.Pages()->setCurrentIndex(0);
  // Row 1 is Deliveries, the table added second.
  D.SelectedTables()->setCurrentRow(1);
  QTest::mouseClick(ButtonOf(D, "ButtonRemoveTable"), Qt::LeftButton);
  EXPECT_EQ(D.Design().Tables, std::vector<std::string>{"Items"});
  EXPECT_TRUE(D.Design().Joins.empty());
  // Deliv_ID went with its table and Dish stays. The sort stays as well, since it is on Items.
  EXPECT_EQ(D.Design().Fields.size(), 1u);
  EXPECT_EQ(D.SQLEdit()->toPlainText().toStdString(),
            "SELECT \"Items\".\"MEAL_ITEM\"\nFROM \"Items\"\nORDER BY \"Items\".\"MEAL_ITEM\"");
  D.NameEdit()->selectAll();
  QTest::keyClicks(D.NameEdit(), "Meals");
  QTest::mouseClick(ButtonOf(D, "ButtonOK"), Qt::LeftButton);
  EXPECT_EQ(D.result(), QDialog::Accepted);
  EXPECT_EQ(D.DataView().Name, "Meals");
  // The choices are kept beside the SQL, which is what lets a view be opened again with its tables
  // and criteria.
  EXPECT_FALSE(D.DataView().Designer.empty());
  EXPECT_TRUE(Prompt.Failures().empty());
}

}  // namespace
}  // namespace bv
