// The report designer as staff use it, opened through the window catalogue: folders and reports
// kept in rbFolder and rbItem (the template in Template), a template checked, saved, previewed
// through the shared report and read back from the PDF, the tables with the data dictionary's
// aliases, and SQL checked for its fields, refused when it would write.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "app/report_port.h"
#include "app/ui/report_printer.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/data_module3.h"
#include "deliveries/report_designer_data.h"
#include "deliveries/ui/deliveries_windows.h"
#include "deliveries/ui/form_end_user_solution.h"
#include "tests/deliveries/ui/report_designer_fixture.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

class ReportDesigner : public testing::TReportDesignerTest {
 protected:
  std::unique_ptr<TmyEndUserSolution> Open() { return OpenDesigner(); }
  static void Type(QPlainTextEdit* Edit, const QString& Text) {
    Edit->selectAll();
    Edit->insertPlainText(Text);
  }
};

TEST_F(ReportDesigner, FoldersAndReportsAreKeptInTheDatabaseAndPreviewed) {
  auto Form = Open();
  EXPECT_EQ(Form->windowTitle(), "End User Reporting Solution");
  Prompt.Expect(pkWarning, "Please create or choose a folder for the report.");
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonNewReport"), Qt::LeftButton);
  const int32_t Kitchen = Form->NewFolder("Kitchen");
  ASSERT_GT(Kitchen, 0);
  Form->NewFolder("Soups");  // inside Kitchen
  EXPECT_EQ(Column("select Name, ParentId from rbFolder order by Name"),
            (std::vector<std::string>{"Kitchen|0", "Soups|" + std::to_string(Kitchen)}));
  ASSERT_EQ(Form->FolderTree()->topLevelItemCount(), 2) << "Kitchen and the recycle bin";
  EXPECT_EQ(Form->FolderTree()->topLevelItem(0)->child(0)->text(0), "Soups");
  EXPECT_EQ(Form->FolderTree()->topLevelItem(1)->text(0), "Recycle Bin");

  QTest::keyClicks(Form->ReportName(), "Item list");
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonNewReport"), Qt::LeftButton);
  ASSERT_EQ(Form->ItemList()->count(), 1);
  Type(Form->TemplateEdit(),
       R"({"brondevalleReport": 1,
 "title": {"height": 8, "components": [{"type": "text", "text": "Our soups", "width": 100,
 "height": 6}]}})");
  QTest::mouseClick(Form->ButtonSave(), Qt::LeftButton);
  EXPECT_NE(Form->StatusPanel()->text().indexOf("saved"), -1);
  // The outline of the bands and their components.
  ASSERT_EQ(Form->BandTree()->topLevelItemCount(), 1);
  EXPECT_EQ(Form->BandTree()->topLevelItem(0)->text(0), "title");
  ASSERT_EQ(Form->BandTree()->topLevelItem(0)->childCount(), 1);
  EXPECT_TRUE(Form->BandTree()->topLevelItem(0)->child(0)->text(0).startsWith("text"));
  EXPECT_EQ(Form->BandTree()->topLevelItem(0)->child(0)->text(1), "0, 0  100 x 6");
  EXPECT_EQ(Column("select Name, ItemType, FolderId from rbItem"),
            std::vector<std::string>{"Item list|1|" + std::to_string(Form->CurrentFolder())});
  EXPECT_NE(Column("select Template from rbItem")[0].find("Our soups"), std::string::npos);
  QTest::mouseClick(Form->ButtonPreview(), Qt::LeftButton);
  ASSERT_TRUE(std::filesystem::exists(PdfFile));
  EXPECT_NE(testing::PdfText(PdfFile).find("Our soups"), std::string::npos);
  EXPECT_EQ(Port.DocumentName, "Brondevalle Report");

  // A template that is not sound is named and not saved.
  Type(Form->TemplateEdit(), R"({"brondevalleReport": 1, "colour": 3})");
  Prompt.Expect(pkError,
                "The report template Item list is malformed at /: unknown key \"colour\".");
  QTest::mouseClick(Form->ButtonSave(), Qt::LeftButton);
  EXPECT_NE(Column("select Template from rbItem")[0].find("Our soups"), std::string::npos);

  // Opened again: the folders and the report as saved, the window as it was left.
  Form->resize(777, 555);
  Form->reject();
  Form.reset();
  Form = Open();
  EXPECT_EQ(Form->width(), 777);
  ASSERT_EQ(Form->FolderTree()->topLevelItemCount(), 2);
  Form->FolderTree()->setCurrentItem(Form->FolderTree()->topLevelItem(0)->child(0));
  ASSERT_EQ(Form->ItemList()->count(), 1);
  EXPECT_EQ(Form->ReportName()->text(), "Item list");
  EXPECT_NE(Form->TemplateEdit()->toPlainText().indexOf("Our soups"), -1);
  Prompt.Expect(pkConfirmation, "Delete the report \"Item list\"?", paYes);
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonDeleteReport"), Qt::LeftButton);
  EXPECT_EQ(Form->ItemList()->count(), 0);
  // Kept in the explorer's recycle bin until it is emptied.
  EXPECT_TRUE(Column("select ItemId from rbItem where Deleted is null").empty());
  EXPECT_EQ(Column("select Name from rbItem where Deleted is not null"),
            std::vector<std::string>{"Item list"});
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ReportDesigner, TablesWithTheirAliasesAndSQLChecked) {
  Run("insert into rbTable (TableName, TableAlias) values ('Items', 'Meal items')");
  Run("insert into rbField (TableName, FieldName, FieldAlias) values ('Items', 'MEAL_ITEM', "
      "'Item name')");
  Run("insert into rbJoin (TableName1, TableName2) values ('Items', 'Delivered_Items')");
  auto Form = Open();
  const QList<QListWidgetItem*> Items = Form->TableList()->findItems("Items", Qt::MatchExactly);
  ASSERT_EQ(Items.size(), 1);
  EXPECT_EQ(Items[0]->toolTip(), "Meal items");
  Form->TableList()->setCurrentItem(Items[0]);
  const QList<QTableWidgetItem*> Meal = Form->FieldGrid()->findItems("MEAL_ITEM", Qt::MatchExactly);
  ASSERT_EQ(Meal.size(), 1);
  EXPECT_EQ(Form->FieldGrid()->item(Meal[0]->row(), 1)->text(), "Item name");
  EXPECT_EQ(Form->FieldGrid()->item(Meal[0]->row(), 2)->text(), "String");
  EXPECT_NE(Form->StatusPanel()->text().indexOf("1 joins"), -1)
      << Form->StatusPanel()->text().toStdString();

  // The aliases are the data dictionary's: a field's edited in place, the table's saved.
  EXPECT_EQ(Form->TableAlias()->text(), "Meal items");
  Form->FieldGrid()->item(Meal[0]->row(), 1)->setText("Dish");
  EXPECT_EQ(Column("select FieldAlias from rbField where FieldName = 'MEAL_ITEM'"),
            std::vector<std::string>{"Dish"});
  EXPECT_FALSE(Form->FieldGrid()->item(Meal[0]->row(), 0)->flags() & Qt::ItemIsEditable);
  Form->TableAlias()->setText("Menu");
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonSaveTableAlias"), Qt::LeftButton);
  EXPECT_EQ(Column("select TableAlias from rbTable"), std::vector<std::string>{"Menu"});
  EXPECT_EQ(Form->TableList()->findItems("Items", Qt::MatchExactly)[0]->toolTip(), "Menu");

  Type(Form->SQLEdit(), "select Item_ID, Meal_Item from Items");
  QTest::mouseClick(Form->ButtonCheckSQL(), Qt::LeftButton);
  ASSERT_EQ(Form->SQLFieldGrid()->rowCount(), 2);
  EXPECT_EQ(Form->SQLFieldGrid()->item(1, 0)->text(), "Meal_Item");
  // Unparsable: the engine's message and the help; nothing listed.
  Type(Form->SQLEdit(), "select from where");
  Prompt.Clear();
  QTest::mouseClick(Form->ButtonCheckSQL(), Qt::LeftButton);
  ASSERT_EQ(Prompt.Asked().size(), 1u);
  EXPECT_NE(Prompt.Asked()[0].find("dates must be in the form:"), std::string::npos);
  EXPECT_EQ(Form->SQLFieldGrid()->rowCount(), 0);
  // Writing SQL is refused and nothing changes.
  Type(Form->SQLEdit(), "delete from Items");
  Prompt.Clear();
  QTest::mouseClick(Form->ButtonCheckSQL(), Qt::LeftButton);
  ASSERT_EQ(Prompt.Asked().size(), 1u);
  EXPECT_EQ(Prompt.Asked()[0], "error: Only a SELECT statement can be run here.");
  EXPECT_EQ(Column("select count(*) from Items"), std::vector<std::string>{"3"});
  Prompt.Clear();
  // Without the shared report the designer is not available.
  SetChoiceReportModules(nullptr, nullptr);
  EXPECT_EQ(TWindowCatalogue::Instance().CreateDialog("TmyEndUserSolution", Module(), nullptr),
            nullptr);
}

}  // namespace
}  // namespace bv
