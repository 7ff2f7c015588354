/*
 * Drives the dialog that edits a client's county and coordinates, and the geocoding form it opens,
 * with real key and mouse events. A fake HTTP server answers in place of Google and a scripted
 * prompt takes the message boxes. The fixture's GeoSetup wires both into the dialog, and a test
 * sets the server's reply or the expected prompt before the action that needs it. Coordinates are
 * then read back through GeoData, or through GeoCodedLat and GeoCodedLong after a direct lookup.
 */
#include "routing/ui/form_edit_geo_data.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "app/prompt_service.h"
#include "routing/ui/geo_spin_edit.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using testing::GoogleGeocodeResult;
using testing::GoogleGeocodeStatus;
using testing::TFakeHttpServer;

class EditGeoData : public ::testing::Test {
 protected:
  // The setup holds a raw pointer to the fixture's Prompt and the address of its Server, so it is
  // usable only while the fixture lives. The dialogs are locals of the test bodies and are gone
  // before those members.
  TGeoCodeSetup GeoSetup(std::string PostalFormat = "OTH") {
    TGeoCodeSetup S;
    S.Settings.GoogleURL = Server.BaseURL() + "/geocode/json";
    S.Settings.TimeoutMs = 3000;
    S.GoogleAPIKey = [] { return std::string("k-1"); };
    S.PostalFormat = std::move(PostalFormat);
    S.Prompt = &Prompt;
    return S;
  }
  // GoogleTest evaluates the streamed message only when the expectation fails, so front() is not
  // called on an empty list.
  void TearDown() override { EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures().front(); }
  TFakeHttpServer Server;
  TScriptedPrompt Prompt;
};

TEST_F(EditGeoData, ShowsFourDecimalsAndGivesBackWhatWasTyped) {
  // The longitude and latitude have seven decimals to tell three precisions apart: 39.7817213 is
  // shown as 39.7817 and given back as 39.781721.
  TFormEditGeoData Dialog(GeoSetup());
  Dialog.SetGeoData(
      {"12 Oak St", "Springfield", "IL", "62701", "Sangamon", 39.7817213, -89.6501481});
  Dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
  EXPECT_EQ(Dialog.windowTitle(), "Edit County, Latitude and Longitude");
  EXPECT_EQ(Dialog.SpinEditLatitude()->text(), "39.7817");
  EXPECT_EQ(Dialog.SpinEditLongitude()->text(), "-89.6501");
  EXPECT_EQ(Dialog.EditCounty()->text(), "Sangamon");
  EXPECT_EQ(Dialog.LabelAddress()->text(), "12 Oak St\nSpringfield, IL 62701");
  // The Tab presses below start from this focus, so another first widget would lead them past the
  // wrong edits.
  EXPECT_EQ(QApplication::focusWidget(), Dialog.EditCounty());
  if (const char* Folder = std::getenv("BV_SCREENSHOT_DIR")) {
    QDir().mkpath(Folder);
    Dialog.grab().save(QString(Folder) + "/edit_geo_data.png");
  }
  // The coordinates keep six decimals, also through a visit of their edits.
  QTest::keyClick(Dialog.EditCounty(), Qt::Key_Tab);
  // Sent to whichever widget the first Tab reached. If leaving an edit read its text back, the
  // latitude would now be 39.7817 without its last two decimals.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_DOUBLE_EQ(Dialog.GeoData().Latitude, 39.781721);
  EXPECT_DOUBLE_EQ(Dialog.GeoData().Longitude, -89.650148);
  Dialog.EditCounty()->setText("Menard");
  Dialog.SpinEditLatitude()->setFocus();
  // With the old text selected, the typed digits replace it instead of being inserted into it.
  Dialog.SpinEditLatitude()->selectAll();
  QTest::keyClicks(Dialog.SpinEditLatitude(), "40.012345");
  Dialog.SpinEditLongitude()->setValue(181);  // beyond the globe: held at the edge
  QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  const TClientGeoData Data = Dialog.GeoData();
  EXPECT_EQ(Data.County, "Menard");
  EXPECT_EQ(Data.City, "Springfield") << "the address comes back as it was handed";
  EXPECT_DOUBLE_EQ(Data.Latitude, 40.012345);
  EXPECT_DOUBLE_EQ(Data.Longitude, 179.999999);
}

// Zero stands for "no coordinate" and shows as an empty edit. SetCoordinate takes a stored value
// as it is, while typing and setValue are held to the bounds of the postal format. The hint rounds
// those bounds to three decimals, so 41.999999 reads as 42.000.
TEST_F(EditGeoData, BoundsAndHintsFollowThePostalFormat) {
  struct TCase {
    const char* Format;
    double LatFrom, LatTo, LongFrom, LongTo;
    const char* LatitudeHint;
  };
  for (const TCase& C :
       {TCase{"USA", 25.5, 72, -166, 1.9, "This must fall between 25.500 and 72.000"},
        TCase{"CAN", 41.999999, 90, -142, -52.5, "This must fall between 42.000 and 90.000"},
        TCase{"UK", -5, 61, -11, 1.77, "This must fall between -5.000 and 61.000"}}) {
    SCOPED_TRACE(C.Format);
    TFormEditGeoData Dialog(GeoSetup(C.Format));
    Dialog.SetGeoData({"1 Main", "Town", "", "", "", 0, 0});
    Dialog.show();
    TGeoSpinEdit* Latitude = Dialog.SpinEditLatitude();
    TGeoSpinEdit* Longitude = Dialog.SpinEditLongitude();
    EXPECT_EQ(Latitude->toolTip(), C.LatitudeHint);
    EXPECT_TRUE(Latitude->IsBlank()) << "no coordinate shows blank, not a bound";
    EXPECT_EQ(Latitude->text(), "");
    EXPECT_EQ(Dialog.GeoData().Latitude, 0);
    Latitude->SetCoordinate(C.LatTo + 5);  // a stored value beyond the bounds stays as it is
    EXPECT_DOUBLE_EQ(Latitude->Coordinate(), C.LatTo + 5);
    // Back to blank, so that the typing below starts from an empty edit.
    Latitude->SetCoordinate(0);
    Latitude->setFocus();
    // 95 lies above the three upper bounds 72, 90 and 61. The check below asks only that the bound
    // holds, not which value the edit settles on.
    QTest::keyClicks(Latitude, "95");
    QTest::keyClick(Latitude, Qt::Key_Tab);
    EXPECT_LE(Latitude->Coordinate(), C.LatTo) << "typed beyond the bounds";
    // From blank, one step up lands on the lower bound itself: -166 for the USA, not -165 and not
    // 1.
    Longitude->stepBy(1);
    EXPECT_DOUBLE_EQ(Longitude->Coordinate(), C.LongFrom) << "the first step leaves blank";
    Longitude->setValue(C.LongTo + 1);
    EXPECT_DOUBLE_EQ(Longitude->Coordinate(), C.LongTo);
    // rfind with position 0 can match only at the start, so a result of 0 means the hint begins
    // with this text.
    EXPECT_EQ(Longitude->toolTip().toStdString().rfind("This must fall between ", 0), 0u);
  }
}

// The one reply set here serves both passes of the loop, each of which sends a request.
TEST_F(EditGeoData, GetGeoCodeTakesTheResultRoundedOnlyWhenClosed) {
  Server.Reply(TFakeHttpServer::Json(GoogleGeocodeResult(41.59112345678, -93.6031298765, "x")));
  TFormEditGeoData Dialog(GeoSetup("USA"));
  Dialog.SetGeoData({"12 Oak St", "Des Moines", "IA", "50309", "Polk", 0, 0});
  Dialog.show();
  // The close box comes first because the coordinates are still zero then. After a pass that takes
  // the result, a rejected form could not be checked against zero.
  for (const bool CloseButton : {false, true}) {
    SCOPED_TRACE(CloseButton ? "Close" : "close box");
    bool Shown = false;
    // Runs while the click on ButtonGeoCode is being handled and has to end the form itself. Shown
    // proves that it ran, since the expectations inside would otherwise be skipped unnoticed.
    Dialog.OnGeoCodeShown = [&](TFormGeoCode& Form) {
      Shown = true;
      EXPECT_EQ(Form.EditAddress()->text(), "12 Oak St");
      EXPECT_EQ(Form.EditCity()->text(), "Des Moines");
      EXPECT_EQ(Form.EditZIP()->text(), "50309");
      EXPECT_EQ(Form.ComboBoxState()->currentIndex(), 14);
      EXPECT_EQ(Form.ComboBoxState()->currentText(), "Iowa");
      QTest::mouseClick(Form.ButtonUserGeocode(), Qt::LeftButton);
      ASSERT_TRUE(Form.WaitForAnswer());
      if (CloseButton)
        QTest::mouseClick(Form.findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
      else
        Form.reject();
    };
    QTest::mouseClick(Dialog.ButtonGeoCode(), Qt::LeftButton);
    EXPECT_TRUE(Shown);
    EXPECT_DOUBLE_EQ(Dialog.GeoData().Latitude, CloseButton ? 41.591123 : 0);
    // Six decimals turn -93.6031298765 into -93.603130, which is the same number as -93.60313.
    EXPECT_DOUBLE_EQ(Dialog.GeoData().Longitude, CloseButton ? -93.60313 : 0);
  }
  EXPECT_EQ(Server.Requests().back().Query, "address=12+Oak+St%2C+Des+Moines%2C+IA+50309&key=k-1");
}

// GetLatLong returns once the answer is in, so its two fields can be read on the next line.
TEST_F(EditGeoData, GetLatLongWaitsForTheResultOrGivesZeros) {
  TFormEditGeoData Dialog(GeoSetup("USA"));
  Server.Reply(TFakeHttpServer::Json(GoogleGeocodeResult(44.9429, -123.0351, "Salem")));
  Dialog.GetLatLong("3 Elm Rd, Salem, OR 97301");
  EXPECT_DOUBLE_EQ(Dialog.GeoCodedLat, 44.9429);
  EXPECT_DOUBLE_EQ(Dialog.GeoCodedLong, -123.0351);
  EXPECT_EQ(Server.Requests().back().Query, "address=3+Elm+Rd%2C+Salem%2C+OR+97301&key=k-1");

  Server.Reply(TFakeHttpServer::Json(GoogleGeocodeStatus("ZERO_RESULTS")));
  Prompt.Expect(pkWarning, "Error geocoding address.");
  Dialog.GetLatLong("Nowhere");
  // The zeros replace the coordinates of the lookup before, so a failure cannot be mistaken for
  // the previous address.
  EXPECT_EQ(Dialog.GeoCodedLat, 0);
  EXPECT_EQ(Dialog.GeoCodedLong, 0);
  // Still usable after "Get GeoCode" used a form of its own.
  Dialog.OnGeoCodeShown = [](TFormGeoCode& Form) { Form.reject(); };
  Dialog.ButtonGeoCodeClick();
  Server.Reply(TFakeHttpServer::Json(GoogleGeocodeResult(1.5, 2.5, "x")));
  Dialog.GetLatLong("Somewhere");
  EXPECT_DOUBLE_EQ(Dialog.GeoCodedLat, 1.5);
}

}  // namespace
}  // namespace bv
