// The import of routing results on a real (virtual) X display, a routing file loaded and its
// columns mapped. The picture stays in the build tree; run with QT_SCALE_FACTOR=1.5 for the
// larger scale.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "deliveries/prepare_deliveries_rules.h"
#include "routing/ui/form_mapping_import.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class MappingImportScreenshot : public testing::TDeliveriesTest {};

TEST_F(MappingImportScreenshot, AFileLoadedAndMapped) {
  const std::string File = TempDirectory + "/routes.csv";
  std::ofstream(File, std::ios::binary)
      << "Record ID,Vehicle,Sequence,Lat,Lng\r\n1,R7,30600,41.1,-81.1\r\n";
  TPrepareDeliveriesRules Prepared(Module());
  Prepared.Open();
  TFormMappingImport Form(Module(), Prepared, testing::FixtureToday);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  Form.RzComboBoxMappingOption()->setCurrentIndex(1);
  Form.RzButtonEditImport()->setText(QString::fromStdString(File));
  Prompt.Expect(pkInformation,
                "Successfully imported the mapping data.\r\nNext: Map the imported data fields "
                "to the \r\nequivalent Brondevalle fields.");
  QTest::mouseClick(Form.ButtonLoadFile(), Qt::LeftButton);
  for (const char* Field : MappedFieldNames) Form.MappingCell(Field)->setCurrentIndex(0);
  Form.MappingCell("Record_ID")->setCurrentText("Record_ID");
  Form.MappingCell("Route_ID")->setCurrentText("Vehicle");
  Form.MappingCell("Stop")->setCurrentText("Sequence");
  QTest::qWait(50);
  const QString Name = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "mapping_import_150.png"
                                                                    : "mapping_import.png";
  testing::ExpectScreenshotSaved(Form.grab().toImage(), Name);
  Form.reject();
}

}  // namespace
}  // namespace bv
