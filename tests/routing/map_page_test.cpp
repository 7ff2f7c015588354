// The web map's page and its show call: the key and addresses where they belong, every text as
// JSON, the icons by colour.
#include "routing/map_page.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "app/ini_file.h"

namespace bv {
namespace {

// Checks the two texts the map window needs: the HTML page that loads the maps script, and the
// bvShow call that hands it the model. The page names bvReady as the script's callback, so loading
// and showing are separate steps. Settings supply the addresses for both, either as defaults or as
// read from the ini file, where an unacceptable address gives way to its default.
TEST(MapPage, LoadsTheServicesScriptWithTheKeyEncoded) {
  TMapSettings Settings;
  const std::string Page = MapPageHtml(Settings, "k&1\"x");
  EXPECT_NE(Page.find("<script async src=\"https://maps.googleapis.com/maps/api/js?key=k%261%22x"
                      "&amp;callback=bvReady\"></script>"),
            std::string::npos);
  EXPECT_NE(Page.find("lat: 40.689247, lng: -74.044502}, zoom: 12"), std::string::npos);
  // An address that already has a query gets the key joined with an ampersand, not a second
  // question mark; in the HTML attribute it is written as &amp;.
  Settings.ScriptURL = "https://maps.example/js?v=beta";
  EXPECT_NE(MapPageHtml(Settings, "k").find("js?v=beta&amp;key=k&amp;callback"), std::string::npos);
}

TEST(MapPage, TheShowCallCarriesTheModelAsJson) {
  TMapSettings Settings;
  TMapModel Model;
  // A title that would end a script or a string literal, with a code-page letter.
  Model.Markers.push_back({{44.5, -123.25}, "Stop: 2\n\"Caf\xE9\"</script>'", "green"});
  Model.Markers.push_back({{44.6, -123.3}, "End", "blue"});
  Model.Markers.push_back({{44.7, -123.4}, "Other", "red"});
  Model.Polylines.push_back({{44.5, -123.25}, {44.6, -123.3}});
  TMapFraming Framing;
  Framing.Bounds = {{44.5, -123.25}, {44.6, -123.3}};
  Framing.Centre = TDirectionsPoint{44.55, -123.27};
  const std::string Script = MapShowScript(Settings, Model, Framing);
  ASSERT_EQ(Script.substr(0, 7), "bvShow(");
  ASSERT_EQ(Script.substr(Script.size() - 2), ");");
  // "bvShow(" takes 7 characters and ");" 2, so size - 9 leaves just the argument. With exceptions
  // off, bad JSON gives a discarded value, which the is_object check catches.
  const nlohmann::json State =
      nlohmann::json::parse(Script.substr(7, Script.size() - 9), nullptr, false);
  ASSERT_TRUE(State.is_object());
  ASSERT_EQ(State["markers"].size(), 3u);
  // The single byte E9 has to become the UTF-8 pair C3 A9, since JSON text is UTF-8.
  EXPECT_EQ(State["markers"][0]["title"], "Stop: 2\n\"Caf\xC3\xA9\"</script>'");
  EXPECT_EQ(State["markers"][0]["at"], nlohmann::json::array({44.5, -123.25}));
  EXPECT_EQ(State["markers"][0]["icon"], Settings.GreenIconURL);
  EXPECT_EQ(State["markers"][1]["icon"], Settings.BlueIconURL);
  EXPECT_EQ(State["markers"][2]["icon"], Settings.RedIconURL);
  EXPECT_EQ(State["polylines"][0].size(), 2u);
  EXPECT_EQ(State["bounds"].size(), 2u);
  EXPECT_EQ(State["centre"], nlohmann::json::array({44.55, -123.27}));
  // Nothing of the title reaches the script outside its JSON string.
  EXPECT_EQ(Script.find("\n"), std::string::npos);
  EXPECT_TRUE(MapShowScript(Settings, {}, {}).find("\"centre\":null") != std::string::npos);
}

TEST(MapPage, SettingsTakeOnlySafeAddresses) {
  QTemporaryDir Folder;
  const std::string Directory = Folder.path().toStdString();
  {
    TIniFile Ini(Directory + "/Brondevalle.ini");
    Ini.WriteString("Maps", "ScriptURL", "http://127.0.0.1:8080/js");
    Ini.WriteString("Maps", "RedIcon", "http://evil.example/red.png");
    Ini.WriteString("Maps", "BlueIcon", "javascript:alert(1)");
  }
  const TMapSettings Settings = ReadMapSettings(Directory);
  EXPECT_EQ(Settings.ScriptURL, "http://127.0.0.1:8080/js");
  EXPECT_EQ(Settings.RedIconURL, TMapSettings().RedIconURL);
  EXPECT_EQ(Settings.BlueIconURL, TMapSettings().BlueIconURL);
  EXPECT_EQ(Settings.PageBaseURL, "https://localhost/");
}

}  // namespace
}  // namespace bv
