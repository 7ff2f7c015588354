// The query designer's pages on a real (virtual) X display, over a data view of two tables
// joined by the data dictionary with fields, a calculation, criteria and a sort. The pictures
// stay in the build tree; run with QT_SCALE_FACTOR=1.5 for the larger scale.
#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>

#include "deliveries/report_designer_data.h"
#include "deliveries/report_query_sql.h"
#include "deliveries/ui/report_query_designer.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class QueryDesignerScreenshot : public testing::TDeliveriesTest {};

TEST_F(QueryDesignerScreenshot, EveryPage) {
  Run("insert into rbTable (TableName, TableAlias) values ('Items', 'Meal items')");
  Run("insert into rbField (TableName, FieldName, FieldAlias, Selectable) values ('Items', "
      "'MEAL_ITEM', 'Dish', 'T')");
  TQueryDesign Design;
  Design.Tables = {"Delivered_Items", "Items"};
  Design.Joins = {{"Items", "Delivered_Items", jtInnerJoin, {"Item_ID"}, {"ITEM_ID"}, {"="}}};
  Design.Fields = {{"Items", "MEAL_ITEM", dtString}, {"Delivered_Items", "Deliv_Dt", dtDate}};
  Design.Calcs = {{qcSum, {"Delivered_Items", "Quantity", dtInteger}}};
  Design.Criteria = {
      {{"Delivered_Items", "Deliv_Dt", dtDate}, qoBetween, "2026-12-01", "2026-12-31", false},
      {{"Items", "MEAL_ITEM", dtString}, qoStartsWith, "S", "", false}};
  Design.Sort = {{{"Items", "MEAL_ITEM", dtString}, false}};
  TReportDataView View{"Dishes", BuildQuerySQL(Design), false, QueryDesignJson(Design)};
  TdaCairnSession Session(Module().CairnSession1);
  TReportQueryDesigner Designer(Module(), Session, View, {});
  Designer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Designer));
  Designer.SelectedTables()->setCurrentRow(1);
  const char* Names[] = {"tables", "fields", "calcs", "search", "sort", "sql"};
  const QString Scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "_150" : "";
  for (int Page = 0; Page < Designer.Pages()->count(); ++Page) {
    Designer.Pages()->setCurrentIndex(Page);
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Designer.grab().toImage(),
                                   QString("query_designer_") + Names[Page] + Scale + ".png");
  }
  Designer.reject();
  TdaCairnSession::FreeDefaultDatabase();
}

}  // namespace
}  // namespace bv
