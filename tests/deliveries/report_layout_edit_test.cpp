// The report designer's layout edits without windows: moves and resizes with the 1 mm grid,
// undo and redo back to the very template, band heights, delete, copy and paste, edits the
// format refuses, bands added, and what lies under a point of the canvas.

#include "deliveries/report_layout_edit.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

using Json = nlohmann::json;

constexpr const char* Sample = R"({
  // A designed report: a comment is allowed in the text.
  "brondevalleReport": 1,
  "pipeline": "DBPipelineClients",
  "page": {"paper": "A4", "margins": {"left": 10, "top": 12, "right": 10, "bottom": 12}},
  "title": {"height": 12, "components": [
    {"type": "text", "text": "Clients of {@Route}", "x": 0, "y": 1, "width": 80, "height": 8,
     "font": {"size": 14, "bold": true}},
    {"type": "line", "x": 0, "y": 10, "width": 190, "height": 0, "weight": 1}]},
  "groups": [{"breakOn": "Route_ID", "header": {"height": 6, "components": [
    {"type": "field", "field": "Route_ID", "x": 2, "y": 0, "width": 30, "height": 5}]},
    "footer": {"height": 6, "components": [
    {"type": "calc", "function": "count", "x": 2, "y": 0, "width": 20, "height": 5}]}}],
  "detail": {"height": 5, "components": [
    {"type": "field", "field": "DBPipelineClients.Last_Name", "x": 5, "y": 0, "width": 40,
     "height": 5},
    {"type": "barcode", "text": "12345", "x": 50, "y": 0, "width": 30, "height": 5}]},
  "pageFooter": {"height": 6, "components": [
    {"type": "system", "variable": "PageNofM", "x": 150, "y": 0, "width": 40, "height": 5}]}
})";

class ReportLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    Layout.Load(Sample, "Clients");
    Original = Layout.Text();
  }
  size_t BandOf(const std::string& Path) const {
    for (size_t B = 0; B < Layout.Bands().size(); ++B)
      if (Layout.Bands()[B].Path == Path) return B;
    ADD_FAILURE() << "no band " << Path;
    return 0;
  }
  const Json& At(TLayoutRef Ref) const { return Layout.ComponentJson(Ref); }
  TReportLayout Layout;
  std::string Original;
};

TEST_F(ReportLayout, BandsStackInPrintOrderWithWhatTheirComponentsShow) {
  std::vector<std::string> Captions;
  for (const TLayoutBand& Band : Layout.Bands()) Captions.push_back(Band.Caption);
  EXPECT_EQ(Captions, (std::vector<std::string>{"Title", "Group Header: Route_ID",
                                                "Detail: DBPipelineClients",
                                                "Group Footer: Route_ID", "Page Footer"}));
  const size_t Detail = BandOf("/detail");
  EXPECT_EQ(Layout.DisplayText({Detail, 0}), "[DBPipelineClients.Last_Name]");
  EXPECT_EQ(Layout.DisplayText({Detail, 1}), "12345");
  EXPECT_EQ(Layout.DisplayText({0, 0}), "Clients of [@Route]");
  EXPECT_EQ(Layout.DisplayText({BandOf("/groups/0/footer"), 0}), "Count");
  EXPECT_EQ(Layout.DisplayText({BandOf("/pageFooter"), 0}), "[#PageNofM]");
  // The font shown is the one that prints: the band's default with the component's own keys.
  EXPECT_TRUE(Layout.Component({0, 0}).Font.Bold);
  EXPECT_EQ(Layout.Component({Detail, 0}).Font.Size, 10);

  // The sheet: A4 with its margins, each band followed by its name strip.
  const TLayoutPlaces Places = PlaceBands(Layout, 4);
  EXPECT_EQ(Places.Left, 10);
  EXPECT_EQ(Places.BandTops, (std::vector<double>{12, 28, 38, 47, 57}));
  EXPECT_EQ(Places.Height, 297);
}

TEST_F(ReportLayout, MovesAndResizesSnapToTheGridAndUndoGivesBackTheVeryTemplate) {
  const size_t Detail = BandOf("/detail");
  const std::vector<TLayoutRef> Both = {{Detail, 0}, {Detail, 1}};
  Layout.Move(Both, 10.3, 0.6, true);
  EXPECT_EQ(At({Detail, 0})["x"], 15.0);
  EXPECT_EQ(At({Detail, 0})["y"], 1.0);
  EXPECT_EQ(At({Detail, 1})["x"], 60.0);
  const std::string Moved = Layout.Text();
  // Without the grid a move is kept to the hundredth; nothing goes left of the band's corner.
  Layout.Move({{Detail, 0}}, -0.254, -5, false);
  EXPECT_EQ(At({Detail, 0})["x"], 14.75);
  EXPECT_EQ(At({Detail, 0})["y"], 0.0);
  Layout.Resize({{Detail, 1}}, 4.6, -10, true);
  EXPECT_EQ(At({Detail, 1})["width"], 35.0);
  EXPECT_EQ(At({Detail, 1})["height"], 1.0);  // a box keeps the grid's size at least
  // A line may shrink to nought and run backwards.
  Layout.Resize({{0, 1}}, -200, 0, true);
  EXPECT_EQ(At({0, 1})["width"], -10.0);
  Layout.SetGeometry({0, 0}, 3.33, 2, 70.2, 9, true);
  EXPECT_EQ(At({0, 0})["x"], 3.0);
  EXPECT_EQ(At({0, 0})["width"], 70.0);

  for (int Step = 0; Step < 4; ++Step) Layout.Undo();
  EXPECT_EQ(Layout.Text(), Moved);
  Layout.Undo();
  EXPECT_EQ(Layout.Text(), Original);
  EXPECT_FALSE(Layout.CanUndo());
  Layout.Undo();  // nothing more to undo
  EXPECT_EQ(Layout.Text(), Original);
  Layout.Redo();
  EXPECT_EQ(Layout.Text(), Moved);
  // A new edit after an undo drops what could have been redone.
  Layout.Undo();
  Layout.SetBandHeight(Detail, 7, true);
  EXPECT_FALSE(Layout.CanRedo());
  Layout.Undo();
  EXPECT_EQ(Layout.Text(), Original);
}

TEST_F(ReportLayout, ABandsHeightChangesNothingElse) {
  const Json Before = Layout.Document();
  const size_t Header = BandOf("/groups/0/header");
  Layout.SetBandHeight(Header, 20.4, true);
  EXPECT_EQ(
      Json::diff(Before, Layout.Document()),
      Json::parse(R"([{"op": "replace", "path": "/groups/0/header/height", "value": 20.0}])"));
  const TLayoutPlaces Places = PlaceBands(Layout, 4);
  EXPECT_EQ(Places.BandTops, (std::vector<double>{12, 28, 52, 61, 71}));
  // The bands below lie lower on the sheet; their components keep their places within them.
  EXPECT_EQ(ComponentBox(Layout, Places, {BandOf("/detail"), 0}).Top, 52);
  Layout.SetBandHeight(Header, -3, false);
  EXPECT_EQ(Layout.Bands()[Header].Band.Height, 0);
}

TEST_F(ReportLayout, DeleteCopyAndPasteKeepTheComponentsWhole) {
  const size_t Detail = BandOf("/detail");
  const size_t Footer = BandOf("/pageFooter");
  const Json Field = At({Detail, 0});
  const Json Code = At({Detail, 1});
  const std::string Clip = Layout.Copy({{Detail, 0}, {Detail, 1}});
  Layout.Delete({{Detail, 1}, {Detail, 0}, {Detail, 1}});
  EXPECT_TRUE(Layout.Bands()[Detail].Band.Components.empty());
  // Pasted into another band they are the same components, at the same places.
  EXPECT_EQ(Layout.Paste(Clip, Footer), (std::vector<TLayoutRef>{{Footer, 1}, {Footer, 2}}));
  EXPECT_EQ(At({Footer, 1}), Field);
  EXPECT_EQ(At({Footer, 2}), Code);
  // Pasted where they lie already, they come 2 mm further.
  Layout.Paste(Clip, Footer);
  EXPECT_EQ(At({Footer, 3})["x"], 7.0);
  EXPECT_EQ(At({Footer, 3})["y"], 2.0);
  const std::string Before = Layout.Text();
  for (const char* Bad : {"some text", R"({"brondevalleComponents": []})", "[1, 2]"})
    EXPECT_THROW(Layout.Paste(Bad, Footer), cairn::Exception) << Bad;
  // A pasted component the format refuses is refused whole.
  EXPECT_THROW(Layout.Paste(R"({"brondevalleComponents": [{"type": "text", "width": 5,
      "height": 5, "text": "ok"}, {"type": "wheel"}]})",
                            Footer),
               EReportTemplateError);
  EXPECT_EQ(Layout.Text(), Before);
  for (int Step = 0; Step < 3; ++Step) Layout.Undo();
  EXPECT_EQ(Layout.Text(), Original);
}

TEST_F(ReportLayout, PropertiesAreSetWhereTheFormatHasThemAndRefusedEditsChangeNothing) {
  const size_t Detail = BandOf("/detail");
  // A font set on a selection with a line in it goes to the components that have fonts.
  Layout.SetFont({{0, 0}, {0, 1}, {Detail, 0}}, "name", "Times New Roman");
  EXPECT_EQ(At({0, 0})["font"], Json::parse(R"({"size": 14, "bold": true,
      "name": "Times New Roman"})"));
  EXPECT_FALSE(At({0, 1}).contains("font"));
  EXPECT_EQ(Layout.Component({Detail, 0}).Font.Name, "Times New Roman");
  Layout.SetFont({{Detail, 0}}, "name", nullptr);
  EXPECT_FALSE(At({Detail, 0}).contains("font"));
  // A bar code reads a field or a text: the one set replaces the other.
  Layout.SetProperty({{Detail, 1}}, "field", "DBPipelineClients.Client_ID");
  EXPECT_FALSE(At({Detail, 1}).contains("text"));
  EXPECT_EQ(Layout.DisplayText({Detail, 1}), "[DBPipelineClients.Client_ID]");
  Layout.SetProperty({{Detail, 1}}, "symbology", "QRCode");
  EXPECT_EQ(Layout.Component({Detail, 1}).SymbologyName, "QRCode");

  const std::string Before = Layout.Text();
  EXPECT_THROW(Layout.SetFont({{0, 1}}, "bold", true), cairn::Exception);
  EXPECT_THROW(Layout.SetProperty({{0, 1}}, "symbology", "Code39"), cairn::Exception);
  try {
    Layout.SetProperty({{Detail, 1}}, "symbology", "Wheel");
    ADD_FAILURE() << "an unknown symbology was taken";
  } catch (const EReportTemplateError& E) {
    EXPECT_STREQ(E.what(),
                 "The report template Clients is malformed at /detail/components/1/symbology: "
                 "unknown symbology \"Wheel\".");
  }
  EXPECT_THROW(Layout.SetReportProperty("colour", 3), EReportTemplateError);
  EXPECT_EQ(Layout.Text(), Before);
  Layout.Undo();
  EXPECT_EQ(Layout.Component({Detail, 1}).SymbologyName, "Code128");

  // A template the report layer refuses is refused with its own words.
  TReportLayout Other;
  EXPECT_THROW(Other.Load("object ppReport1: TppReport\nend", "Old"), EReportTemplateError);
  EXPECT_FALSE(Other.Loaded());
}

TEST_F(ReportLayout, BandsAreAddedAndComponentsMoveBetweenThem) {
  const size_t Summary = Layout.AddBand(bkSummary);
  EXPECT_EQ(Layout.Bands()[Summary].Caption, "Summary");
  EXPECT_EQ(Layout.AddBand(bkSummary), Summary);  // there already: nothing added
  const size_t Inner = Layout.AddBand(bkGroup, "Last_Name");
  EXPECT_EQ(Layout.Bands()[Inner].Caption, "Group Header: Last_Name");
  EXPECT_EQ(Layout.Bands()[Inner].Path, "/groups/1/header");
  EXPECT_THROW(Layout.AddBand(bkGroup, ""), cairn::Exception);
  std::vector<std::string> Captions;
  for (const TLayoutBand& Band : Layout.Bands()) Captions.push_back(Band.Caption);
  EXPECT_EQ(Captions,
            (std::vector<std::string>{"Title", "Group Header: Route_ID", "Group Header: Last_Name",
                                      "Detail: DBPipelineClients", "Group Footer: Last_Name",
                                      "Group Footer: Route_ID", "Summary", "Page Footer"}));

  // The field of the detail band dragged 3 mm right and down into the band below it.
  const size_t Detail = BandOf("/detail");
  const size_t Footer = BandOf("/groups/1/footer");
  const Json Field = At({Detail, 0});
  const TLayoutPlaces Places = PlaceBands(Layout, 4);
  const double Down = Places.BandTops[Footer] - Places.BandTops[Detail] + 3;
  EXPECT_EQ(Layout.MoveToBand({{Detail, 0}}, Footer, 3, Down, true, Places),
            (std::vector<TLayoutRef>{{Footer, 0}}));
  EXPECT_EQ(Layout.Bands()[Detail].Band.Components.size(), 1u);
  Json Expected = Field;
  Expected["x"] = 8.0;
  Expected["y"] = 3.0;
  EXPECT_EQ(At({Footer, 0}), Expected);
  Layout.Undo();
  EXPECT_EQ(At({Detail, 0}), Field);
  const TLayoutRef Added =
      Layout.Add(Summary, {{"type", "calc"}, {"function", "count"}, {"width", 20}, {"height", 5}});
  EXPECT_EQ(Layout.DisplayText(Added), "Count");
  Layout.SetReportProperty("pipeline", nullptr);
  EXPECT_EQ(Layout.Bands()[Detail].Caption, "Detail");

  // Bands taken out: a group goes once neither its header nor its footer is left.
  Layout.RemoveBand(BandOf("/summary"));
  EXPECT_FALSE(Layout.Document().contains("summary"));
  Layout.RemoveBand(BandOf("/groups/1/header"));
  ASSERT_EQ(Layout.Document()["groups"].size(), 2u);
  EXPECT_FALSE(Layout.Document()["groups"][1].contains("header"));
  Layout.RemoveBand(BandOf("/groups/1/footer"));
  EXPECT_EQ(Layout.Document()["groups"].size(), 1u);
  Layout.RemoveBand(BandOf("/groups/0/header"));
  Layout.RemoveBand(BandOf("/groups/0/footer"));
  EXPECT_FALSE(Layout.Document().contains("groups"));
  for (int Step = 0; Step < 5; ++Step) Layout.Undo();
  EXPECT_EQ(Layout.Document()["groups"].size(), 2u);

  // A subreport shows in its band with the bands it prints there.
  TReportLayout Sub;
  Sub.Load(R"({"brondevalleReport": 1, "detail": {"height": 20, "components": [
      {"type": "subreport", "pipeline": "DBPipelineItems", "x": 0, "y": 2, "width": 100,
       "height": 10, "detail": {"height": 5}, "summary": {"height": 5}}]}})",
           "Sub");
  EXPECT_EQ(Sub.DisplayText({0, 0}), "Subreport: DBPipelineItems (detail, summary)");
  EXPECT_EQ(ComponentBox(Sub, PlaceBands(Sub, 4), {0, 0}).Height, 10);
}

TEST_F(ReportLayout, WhatLiesUnderAPointAndHowHandlesResize) {
  const TLayoutPlaces Places = PlaceBands(Layout, 4);  // bands at 12, 28, 38, 47, 57
  const size_t Detail = BandOf("/detail");
  const std::vector<TLayoutRef> Selected = {{Detail, 0}};  // 15..55 x 38..43 on the sheet
  struct TCase {
    double X, Y;
    TLayoutHitKind Kind;
    size_t Band;
    size_t Index;
    int Handle;
  } Cases[] = {
      {15, 38, hkHandle, Detail, 0, 0},     {55, 43, hkHandle, Detail, 0, 4},
      {35, 43, hkHandle, Detail, 0, 5},     {30, 40, hkComponent, Detail, 0, -1},
      {70, 40, hkComponent, Detail, 1, -1}, {100, 22.4, hkComponent, 0, 1, -1},  // a line
      {100, 20, hkBand, 0, 0, -1},          {100, 25, hkStrip, 0, 0, -1},
      {100, 44, hkStrip, Detail, 0, -1},    {100, 200, hkNone, 0, 0, -1},
  };
  for (const TCase& Case : Cases) {
    const TLayoutHit Hit = HitTest(Layout, Places, Case.X, Case.Y, Selected, 1.5);
    EXPECT_EQ(Hit.Kind, Case.Kind) << Case.X << ", " << Case.Y;
    EXPECT_EQ(Hit.Band, Case.Band) << Case.X << ", " << Case.Y;
    if (Case.Kind == hkComponent || Case.Kind == hkHandle)
      EXPECT_EQ(Hit.Component.Index, Case.Index) << Case.X << ", " << Case.Y;
    EXPECT_EQ(Hit.Handle, Case.Handle) << Case.X << ", " << Case.Y;
  }
  const TLayoutBox Box{5, 0, 40, 5};
  struct TDrag {
    int Handle;
    double DX, DY;
    bool Snap;
    TLayoutBox Expected;
  } Drags[] = {
      {4, 2.4, 1.6, true, {5, 0, 42, 7}},   {0, -2.2, 0, true, {3, 0, 42, 5}},
      {7, 50, 0, true, {44, 0, 1, 5}},      {1, 0, 1.25, false, {5, 1.25, 40, 3.75}},
      {3, -0.3, 9, false, {5, 0, 39.7, 5}}, {5, 0, -9, true, {5, 0, 40, 1}},
  };
  for (const TDrag& Drag : Drags) {
    const TLayoutBox Got = DragHandle(Box, Drag.Handle, Drag.DX, Drag.DY, Drag.Snap);
    EXPECT_EQ(std::vector<double>({Got.Left, Got.Top, Got.Width, Got.Height}),
              std::vector<double>({Drag.Expected.Left, Drag.Expected.Top, Drag.Expected.Width,
                                   Drag.Expected.Height}))
        << "handle " << Drag.Handle;
  }
}

}  // namespace
}  // namespace bv
