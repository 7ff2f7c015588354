// The report designer's data dictionary window on a real (virtual) X display: a table's fields
// with their flags and data types, and the joins page with a join chosen. The pictures stay in
// the build tree; run with QT_SCALE_FACTOR=1.5 for the larger scale.
#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "deliveries/report_designer_data.h"
#include "deliveries/ui/form_data_dictionary.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class DataDictionaryScreenshot : public testing::TDeliveriesTest {};

TEST_F(DataDictionaryScreenshot, FieldsAndJoins) {
  Run("insert into rbField (TableName, FieldName, FieldAlias, Selectable, Searchable, Sortable, "
      "AutoSearch, Mandatory, DataType) values ('Items', 'MEAL_ITEM', 'Dish', 'T', 'T', 'F', 'T', "
      "'F', 'String')");
  Run("insert into rbJoin (TableName1, TableName2, JoinType, FieldNames1, FieldNames2, "
      "Operators) values ('Delivered_Items', 'Items', 'INNER', 'Item_ID', 'ITEM_ID', '=')");
  TdaCairnSession Session(Module().CairnSession1);
  TFormDataDictionary Dictionary(Module(), Session);
  Dictionary.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dictionary));
  const QList<QListWidgetItem*> Items = Dictionary.TableList()->findItems("Items", Qt::MatchExactly);
  ASSERT_EQ(Items.size(), 1);
  Dictionary.TableList()->setCurrentItem(Items[0]);
  const QString Scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "_150" : "";
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Dictionary.grab().toImage(),
                                 "data_dictionary_fields" + Scale + ".png");
  Dictionary.Pages()->setCurrentIndex(1);
  Dictionary.JoinGrid()->selectRow(0);
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Dictionary.grab().toImage(),
                                 "data_dictionary_joins" + Scale + ".png");
  Dictionary.reject();
  TdaCairnSession::FreeDefaultDatabase();
}

}  // namespace
}  // namespace bv
