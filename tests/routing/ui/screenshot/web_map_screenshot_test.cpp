// The web map in the real web engine on the virtual display: its page loads the map script
// (here a stand-in served on this machine, recording what the page asks of it) with the key,
// and each drawing reaches the page as one call.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QWebEngineView>
#include <cstdlib>

#include "app/ui/web_view.h"
#include "routing/ui/map_view.h"
#include "tests/support/fake_http_server.h"

namespace bv {
namespace {

using testing::TFakeHttpServer;
using testing::TFakeRequest;
using testing::TFakeResponse;

// The map kit's few calls, each noted in the page's title.
const char* const StandInScript = R"(
var bvLog = [];
function note(t) { bvLog.push(t); document.title = bvLog.join("|"); }
window.google = {maps: {
  Map: function (el, o) { note("map " + o.zoom); this.fitBounds = function (b) { note("fit " + b.n); };
                          this.setCenter = function (c) { note("centre " + c.lat); }; },
  Marker: function (o) { note("marker " + o.title); this.setMap = function () {}; },
  Polyline: function (o) { note("line " + o.path.length); this.setMap = function () {}; },
  LatLngBounds: function () { this.n = 0; this.extend = function () { this.n++; }; }
}};
bvReady();
)";

bool WaitForTitle(QWebEngineView& View, const QString& Part) {
  QElapsedTimer Clock;
  Clock.start();
  while (!View.title().contains(Part) && Clock.elapsed() < 20000) QTest::qWait(20);
  return View.title().contains(Part);
}

TEST(WebMapScreenshot, ThePageLoadsTheScriptAndDrawsEachCall) {
  // The tests run as root, which the engine's sandbox refuses.
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  TFakeHttpServer Server;
  std::string Query;
  Server.SetHandler([&Query](const TFakeRequest& Request) -> TFakeResponse {
    // The page may also ask for its icon.
    if (Request.Path != "/maps/api/js") return TFakeHttpServer::Status(404);
    Query = Request.Query;
    TFakeResponse R = TFakeHttpServer::Json(StandInScript);
    R.ContentType = "application/javascript";
    return R;
  });
  TMapSettings Settings;
  Settings.ScriptURL = Server.BaseURL() + "/maps/api/js";
  Settings.PageBaseURL = Server.BaseURL() + "/";
  QWidget Window;
  Window.resize(500, 400);
  TWebMapView Map(NewWebEngineView(&Window), Settings, "k-web");
  Map.Widget()->resize(500, 400);
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  auto& View = static_cast<QWebEngineView&>(*Map.Widget());
  TMapModel Model;
  Model.Markers.push_back({{44.9, -123.0}, "Start: (Stop 1)\n\"12\" Elm </script>", "green"});
  Model.Polylines.push_back({{44.9, -123.0}, {44.95, -123.05}});
  Map.Show(Model);
  ASSERT_TRUE(WaitForTitle(View, "fit 2")) << View.title().toStdString();
  EXPECT_EQ(Query, "key=k-web&callback=bvReady");
  EXPECT_EQ(View.title().toStdString(),
            "map 12|line 2|marker Start: (Stop 1) \"12\" Elm </script>|fit 2");
  Map.SetCenterCoordinate({44.93, -123.01});
  ASSERT_TRUE(WaitForTitle(View, "centre 44.93")) << View.title().toStdString();
}

}  // namespace
}  // namespace bv
