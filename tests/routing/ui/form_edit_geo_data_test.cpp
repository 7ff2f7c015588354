#include "routing/ui/form_edit_geo_data.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

namespace bv {
namespace {

TEST(EditGeoData, ShowsFourDecimalsAndGivesBackWhatWasTyped) {
  TFormEditGeoData Dialog;
  Dialog.SetGeoData({"12 Oak St", "Springfield", "IL", "62701", "Sangamon", 39.7817213,
                     -89.6501481});
  Dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
  EXPECT_EQ(Dialog.windowTitle(), "Edit County, Latitude and Longitude");
  EXPECT_EQ(Dialog.SpinEditLatitude()->text(), "39.7817");
  EXPECT_EQ(Dialog.SpinEditLongitude()->text(), "-89.6501");
  EXPECT_EQ(Dialog.EditCounty()->text(), "Sangamon");
  EXPECT_EQ(Dialog.LabelAddress()->text(), "12 Oak St\nSpringfield, IL 62701");
  EXPECT_EQ(QApplication::focusWidget(), Dialog.EditCounty());
  if (const char* Folder = std::getenv("BV_SCREENSHOT_DIR")) {
    QDir().mkpath(Folder);
    Dialog.grab().save(QString(Folder) + "/edit_geo_data.png");
  }
  Dialog.EditCounty()->setText("Menard");
  Dialog.SpinEditLatitude()->setValue(40.01234);
  Dialog.SpinEditLongitude()->setValue(-181);  // beyond the globe: held at the edge
  QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  const TClientGeoData Data = Dialog.GeoData();
  EXPECT_EQ(Data.County, "Menard");
  EXPECT_EQ(Data.City, "Springfield") << "the address comes back as it was handed";
  EXPECT_DOUBLE_EQ(Data.Latitude, 40.0123);
  EXPECT_DOUBLE_EQ(Data.Longitude, -180);
}

}  // namespace
}  // namespace bv
