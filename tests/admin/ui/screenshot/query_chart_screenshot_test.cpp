// The stored-query runner, its parameter dialog, the query builder and the delivery statistics
// chart with its options on a real (virtual) X display, with rows in them. The pictures stay in
// the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "admin/ui/form_active_query.h"
#include "admin/ui/form_delivery_charts.h"
#include "admin/ui/form_execute_query.h"
#include "app/ui/db_date_edit.h"
#include "tests/admin/admin_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Fixture with six clients and two stored queries, one that returns rows and one that changes
// them. The chart tests add their own services, items and deliveries on top.
class QueryChartScreenshot : public testing::TAdminTest {
 protected:
  void SetUp() override {
    SignIn("A");
    const char* Names[] = {"Lee", "Day", "Okafor", "Nguyen", "Garcia", "Smith"};
    for (int I = 0; I < 6; ++I)
      Run("insert into Clients (Person_ID, Client_ID, Last_Name, City) values (" +
          std::to_string(I + 1) + ", '" + std::to_string(I + 1) + ".0', '" + Names[I] +
          "', 'Springfield')");
    // The select comes first both in insertion order and by name, so index 0 of the query list
    // means this one under either order.
    StoreQuery("Select Active Clients", "select Last_Name, City from Clients");
    StoreQuery("Update Routes", "update Clients set Def_Rte = '1'");
  }
};

TEST_F(QueryChartScreenshot, TheRunnerAndItsParameter) {
  TFormExecuteQuery Window(Module());
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  // findChild gives null when no child has this object name and type, so the test depends on the
  // name staying as it is.
  Window.findChild<QComboBox*>("ComboBoxQueries")->setCurrentIndex(0);
  // Loading and executing are separate steps, and each gets its picture: first the loaded query,
  // then its result rows.
  Window.ButtonLoadClick();
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Window.grab().toImage(), "admin_execute_query.png");
  Window.ButtonExecuteClick();
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Window.grab().toImage(), "admin_execute_query_results.png");
  // Shown with show() and not run modally, so control comes back here and the picture can be taken
  // without a timer or a handler.
  TFormQueryParameter Parameter(&Window);
  Parameter.Label1()->setText("Start Date:");
  Parameter.EditParameter()->setText("12/1/2026");
  Parameter.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Parameter));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Parameter.grab().toImage(), "admin_query_parameter.png");
}

TEST_F(QueryChartScreenshot, TheQueryBuilder) {
  TFormActiveQuery Window(Module());
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  // The tree is reached by its object name. The loops below then find tables by their exact text,
  // so a renamed table would leave its boxes unchecked and not fail the test.
  auto* Tree = Window.findChild<QTreeWidget*>("TreeTables");
  // Two fields of the clients, then one of their deliveries: the join is offered.
  for (const auto& [Name, Fields] : {std::pair{"Clients", QStringList{"LAST_NAME", "CITY"}},
                                     std::pair{"Deliveries", QStringList{"Number_Meals"}}})
    for (int I = 0; I < Tree->topLevelItemCount(); ++I) {
      QTreeWidgetItem* Table = Tree->topLevelItem(I);
      if (Table->text(0) != Name) continue;
      // The table is expanded so that its checked fields can be seen in the picture.
      Table->setExpanded(true);
      // Field names are compared without regard to case, so "LAST_NAME" also matches a field
      // listed as "Last_Name".
      for (int F = 0; F < Table->childCount(); ++F)
        if (Fields.contains(Table->child(F)->text(0), Qt::CaseInsensitive))
          Table->child(F)->setCheckState(0, Qt::Checked);
      // Runs for both tables in turn, so the tree ends up scrolled to Deliveries, the last one
      // handled.
      Tree->scrollToItem(Table, QAbstractItemView::PositionAtTop);
    }
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Window.grab().toImage(), "admin_query_builder.png");
}

TEST_F(QueryChartScreenshot, TheMealsChartAndItsOptions) {
  const char* Services[] = {"Home Delivered", "Frozen Weekend", "Congregate"};
  for (int S = 0; S < 3; ++S)
    Run("insert into Services (Service_ID, Service_Desc, Service_Type, Sort_Order) values (" +
        std::to_string(S + 1) + ", '" + Services[S] + "', 'D', " + std::to_string(S + 1) + ")");
  int ID = 0;
  for (int Day = 1; Day <= 12; ++Day)
    for (int S = 1; S <= 3; ++S) {
      // Service 2 is left out on days 4, 8 and 12, which leaves 33 rows of the possible 36.
      if (S == 2 && Day % 4 == 0) continue;  // no frozen meals that day: a 0 bar
      // Days below 10 get a leading zero: day 3 gives 2026-12-03 and day 12 gives 2026-12-12.
      const std::string Date = "2026-12-" + std::string(Day < 10 ? "0" : "") + std::to_string(Day);
      // The meal count varies by day and service but is the same on each run. Day 1 with service 1
      // gives 10 + (7 + 5) % 23 = 22, and the remainder keeps counts between 10 and 32.
      Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Svcs_Used, Number_Meals) "
          "values (" +
          std::to_string(++ID) + ", cast('" + Date + "' as date), 1, " + std::to_string(S) + ", " +
          std::to_string(10 + (Day * 7 + S * 5) % 23) + ")");
    }
  TFormChartCountOfMeals Window(Module());
  // The options dialog is filled in, pictured and accepted from this handler, which must be set
  // before the chart window is shown. The cast is unchecked and relies on the dialog being a
  // TFormChartOptions.
  Window.OnDialogShown = [](QDialog& Dialog) {
    auto& Options = static_cast<TFormChartOptions&>(Dialog);
    // The start date is moved to the first day with deliveries, so that the chart's range begins
    // where the data does.
    Options.DateTimePickerStart()->setDate(QDate(2026, 12, 1));
    for (int I = 0; I < Options.CheckListBox1()->count(); ++I)
      Options.CheckListBox1()->item(I)->setCheckState(Qt::Checked);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Options));
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Options.grab().toImage(), "admin_chart_options.png");
    // The click comes after the picture, since OK closes the dialog.
    QTest::mouseClick(Options.ButtonOK(), Qt::LeftButton);
  };
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  QApplication::processEvents();
  QTest::qWait(100);
  testing::ExpectScreenshotSaved(Window.grab().toImage(), "admin_chart_meals.png");
}

TEST_F(QueryChartScreenshot, TheItemsChart) {
  // One name carries square brackets, so the chart also has to cope with an item name that is not
  // plain letters.
  const char* Items[] = {"Soup", "Bread [rye]", "Milk"};
  for (int I = 0; I < 3; ++I)
    Run("insert into Items (Item_ID, Meal_Item) values (" + std::to_string(I + 1) + ", '" +
        Items[I] + "')");
  // Three rows a day share the day number as Deliv_ID, 21 rows in all. The quantity stays between
  // 3 and 13: day 1 with item 1 gives 3 + (5 + 3) % 11 = 11. Seven days keep the fixed "0" in the
  // date valid.
  for (int Day = 1; Day <= 7; ++Day)
    for (int I = 1; I <= 3; ++I)
      Run("insert into Delivered_Items (Deliv_ID, Deliv_Dt, Item_ID, Quantity) values (" +
          std::to_string(Day) + ", cast('2026-12-0" + std::to_string(Day) + "' as date), " +
          std::to_string(I) + ", " + std::to_string(3 + (Day * 5 + I * 3) % 11) + ")");
  TFormChartCountOfItems Window(Module());
  // No picture of the options here, so the handler only sets the start date, checks the items and
  // accepts.
  Window.OnDialogShown = [](QDialog& Dialog) {
    auto& Options = static_cast<TFormChartOptions&>(Dialog);
    Options.DateTimePickerStart()->setDate(QDate(2026, 12, 1));
    Options.CheckAll(true);
    QTest::mouseClick(Options.ButtonOK(), Qt::LeftButton);
  };
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  QApplication::processEvents();
  QTest::qWait(100);
  testing::ExpectScreenshotSaved(Window.grab().toImage(), "admin_chart_items.png");
}

}  // namespace
}  // namespace bv
