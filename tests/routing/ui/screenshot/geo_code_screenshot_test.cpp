// The geocoding windows on a real (virtual) X display: the geo-data dialog of a client in Iowa
// and the geocoding form with a result shown. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include "app/prompt_service.h"
#include "routing/ui/form_edit_geo_data.h"
#include "routing/ui/form_geo_code.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

using testing::GoogleGeocodeResult;
using testing::TFakeHttpServer;

class GeoCodeScreenshot : public ::testing::Test {
 protected:
  TGeoCodeSetup GeoSetup() {
    TGeoCodeSetup S;
    S.Settings.GoogleURL = Server.BaseURL() + "/geocode/json";
    S.GoogleAPIKey = [] { return std::string("k-1"); };
    S.PostalFormat = "USA";
    S.Prompt = &Prompt;
    return S;
  }
  TFakeHttpServer Server;
  TScriptedPrompt Prompt;
};

TEST_F(GeoCodeScreenshot, TheGeoDataDialog) {
  TFormEditGeoData Dialog(GeoSetup());
  Dialog.SetGeoData({"12 Oak St", "Des Moines", "IA", "50309", "Polk", 41.591123, -93.60313});
  Dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Dialog.grab().toImage(), "edit_geo_data.png");
}

TEST_F(GeoCodeScreenshot, TheGeocodingFormWithAResult) {
  Server.Reply(TFakeHttpServer::Json(GoogleGeocodeResult(41.5911234, -93.6031298, "x")));
  TFormGeoCode Form(GeoSetup());
  Form.EditAddress()->setText("12 Oak St");
  Form.EditCity()->setText("Des Moines");
  Form.EditZIP()->setText("50309");
  Form.ComboBoxState()->setCurrentIndex(14);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  Form.ButtonUserGeocodeClick();
  ASSERT_TRUE(Form.WaitForAnswer());
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Form.grab().toImage(), "geo_code.png");
}

}  // namespace
}  // namespace bv
