// The report designer's design page as staff use it: a stored report opened through the window
// catalogue, a component clicked and dragged, its font changed in the property panel, a data
// field added from the palette and undone, the report saved and read back from rbItem, the
// preview printing the component where it was moved; the keys, handles and band strips, and the
// design page and the template text kept in step.

#include "deliveries/ui/report_band_editor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/report_port.h"
#include "app/ui/report_printer.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/data_module3.h"
#include "deliveries/ui/deliveries_windows.h"
#include "deliveries/ui/form_end_user_solution.h"
#include "deliveries/ui/report_component_palette.h"
#include "deliveries/ui/report_component_properties.h"
#include "deliveries/ui/report_design_page.h"
#include "tests/deliveries/ui/report_designer_fixture.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using Json = nlohmann::json;

constexpr const char* Stored = R"({"brondevalleReport": 1,
 "title": {"height": 20, "components": [
   {"type": "text", "text": "Soup count", "x": 0, "y": 0, "width": 50, "height": 7},
   {"type": "text", "text": "Kitchen", "x": 0, "y": 10, "width": 50, "height": 7}]},
 "detail": {"height": 8}})";

class ReportBandEditorTest : public testing::TReportDesignerTest {
 protected:
  void SetUp() override {
    TReportDesignerTest::SetUp();
    Run("insert into rbFolder (Name, ParentId) values ('Kitchen', 0)");
    Run(std::string("insert into rbItem (FolderId, Name, ItemType, Template) values (1, 'Soups', "
                    "1, cast('") +
        Json::parse(Stored).dump() + "' as blob))");
  }
  void TearDown() override {
    Form.reset();
    TReportDesignerTest::TearDown();
  }
  void Open() {
    Form = OpenDesigner();
    ASSERT_NE(Form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    Page = Form->DesignPage();
    Editor = Page->Editor();
    Panel = Page->Properties();
  }
  // Pixels of a length on the canvas.
  int Pixels(double Millimetres) const {
    return int(std::lround(Millimetres * Editor->PixelsPerMillimetre()));
  }
  void Drag(QPoint From, QPoint To, Qt::KeyboardModifiers Keys = {}) {
    QTest::mousePress(Editor, Qt::LeftButton, Keys, From);
    QTest::mouseMove(Editor, (From + To) / 2);
    QTest::mouseMove(Editor, To);
    QTest::mouseRelease(Editor, Qt::LeftButton, Keys, To);
  }
  void Key(int Key, Qt::KeyboardModifiers Keys = {}) {
    QTest::keyClick(Editor, Qt::Key(Key), Keys);
  }
  // Types into a line edit as a user does, Enter ending the edit.
  static void Enter(QLineEdit* Edit, const QString& Text) {
    Edit->setFocus();
    Edit->selectAll();
    QTest::keyClicks(Edit, Text);
    QTest::keyClick(Edit, Qt::Key_Return);
  }
  Json Saved() { return Json::parse(Column("select Template from rbItem")[0]); }
  Json Title(size_t I) const { return Editor->Layout().ComponentJson({0, I}); }
  std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Result;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);) Result.push_back(Line);
    return Result;
  }
  // The blanks before a text's line in the PDF, as pdftotext lays it out.
  size_t Indent(const std::string& Pdf, const std::string& Text) {
    for (const std::string& Line : Lines(Pdf))
      if (const size_t At = Line.find(Text); At != std::string::npos) return At;
    ADD_FAILURE() << Text << " is not in " << Pdf;
    return 0;
  }

  std::unique_ptr<TmyEndUserSolution> Form;
  TReportDesignPage* Page = nullptr;
  TReportBandEditor* Editor = nullptr;
  TReportComponentProperties* Panel = nullptr;
};

TEST_F(ReportBandEditorTest, AComponentMovedRestyledSavedAndPrintedWhereItWasPut) {
  Open();
  ASSERT_EQ(Form->Pages()->currentWidget(), Page);
  ASSERT_EQ(Editor->Layout().Bands().size(), 2u);
  QTest::mouseClick(Form->findChild<QPushButton*>("ButtonPreview"), Qt::LeftButton);
  const std::string Before = testing::PdfText(PdfFile);
  EXPECT_EQ(Indent(Before, "Soup count"), Indent(Before, "Kitchen"));

  // Clicked, the component is selected and the panel shows it; a double click goes to its text.
  QTest::mouseDClick(Editor, Qt::LeftButton, {}, Editor->ComponentCentre({0, 0}));
  EXPECT_TRUE(Panel->EditText()->hasFocus());
  QTest::mouseClick(Editor, Qt::LeftButton, {}, Editor->ComponentCentre({0, 0}));
  ASSERT_EQ(Editor->Selection(), (std::vector<TLayoutRef>{{0, 0}}));
  EXPECT_EQ(Panel->EditText()->text(), "Soup count");
  EXPECT_TRUE(Panel->RowShown(Panel->ComboFontName()));
  EXPECT_FALSE(Panel->RowShown(Panel->ComboSymbology()));
  // Dragged 10 mm to the right (and a little down, which the grid takes back).
  const QPoint From = Editor->ComponentCentre({0, 0});
  Drag(From, From + QPoint(Pixels(10), Pixels(0.3)));
  EXPECT_EQ(Title(0)["x"], 10.0);
  EXPECT_EQ(Title(0)["y"], 0.0);
  EXPECT_EQ(Panel->EditLeft()->value(), 10.0);
  // Its font changed in the panel.
  Enter(Panel->ComboFontName()->lineEdit(), "Times New Roman");
  QTest::mouseClick(Panel->CheckBold(), Qt::LeftButton);
  EXPECT_EQ(Title(0)["font"], Json::parse(R"({"name": "Times New Roman", "bold": true})"));
  // A data field from the palette, undone.
  TReportComponentPalette* Palette = Page->Palette();
  Palette->ComboPipeline()->setCurrentText("DBPipelineAlerts");
  ASSERT_GT(Palette->ComboField()->count(), 0) << Palette->ComboField()->toolTip().toStdString();
  const std::string Field = Palette->ChosenField();
  QTest::mouseClick(Palette->Button("ButtonAddField"), Qt::LeftButton);
  ASSERT_EQ(Editor->Layout().Bands()[0].Band.Components.size(), 3u);
  EXPECT_EQ(Title(2)["field"], Field);
  EXPECT_EQ(Editor->Layout().DisplayText({0, 2}), "[" + Field + "]");
  EXPECT_EQ(Editor->Selection(), (std::vector<TLayoutRef>{{0, 2}}));
  EXPECT_EQ(Panel->ComboField()->currentText().toStdString(), Field);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Editor->Layout().Bands()[0].Band.Components.size(), 2u);
  // The text page shows the template as the design holds it.
  EXPECT_EQ(Json::parse(Form->TemplateEdit()->toPlainText().toStdString()),
            Editor->Layout().Document());

  QTest::mouseClick(Form->ButtonSave(), Qt::LeftButton);
  EXPECT_TRUE(Prompt.Failures().empty());
  Json Expected = Json::parse(Stored);
  Expected["title"]["components"][0]["x"] = 10.0;
  Expected["title"]["components"][0]["y"] = 0.0;
  Expected["title"]["components"][0]["font"] = {{"name", "Times New Roman"}, {"bold", true}};
  EXPECT_EQ(Saved(), Expected);
  // Saved, the design keeps its history: the restyling can still be undone.
  EXPECT_TRUE(Editor->Layout().CanUndo());

  // Opened again from rbItem, the design shows the component where it was put.
  Form->reject();
  Open();
  EXPECT_EQ(Editor->Layout().Document(), Expected);
  EXPECT_EQ(Editor->Layout().Component({0, 0}).Font.Name, "Times New Roman");
  QTest::mouseClick(Form->ButtonPreview(), Qt::LeftButton);
  const std::string After = testing::PdfText(PdfFile);
  EXPECT_GT(Indent(After, "Soup count"), Indent(After, "Kitchen") + 3) << After;
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ReportBandEditorTest, KeysHandlesAndBandStripsEditTheLayout) {
  Open();
  QTest::mouseClick(Editor, Qt::LeftButton, {}, Editor->ComponentCentre({0, 1}));
  Key(Qt::Key_Right);
  Key(Qt::Key_Down);
  EXPECT_EQ(Title(1)["x"], 1.0);
  EXPECT_EQ(Title(1)["y"], 11.0);
  Key(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(Title(1)["width"], 49.0);
  // Without the grid a key moves a tenth of a millimetre.
  QTest::mouseClick(Page->SnapBox(), Qt::LeftButton);
  Key(Qt::Key_Right);
  EXPECT_EQ(Title(1)["x"], 1.1);
  QTest::mouseClick(Page->SnapBox(), Qt::LeftButton);
  // Shift-click adds the other text; both move together.
  QTest::mouseClick(Editor, Qt::LeftButton, Qt::ShiftModifier, Editor->ComponentCentre({0, 0}));
  EXPECT_EQ(Editor->Selection().size(), 2u);
  Key(Qt::Key_Right);
  EXPECT_EQ(Title(0)["x"], 1.0);
  EXPECT_EQ(Title(1)["x"], 2.0);
  // The bottom right handle of the last chosen resizes it.
  const TLayoutPlaces Places = Editor->Places();
  const QPoint Corner = Editor->PixelOf(Places.Left + 1 + 50, Places.BandTops[0] + 7).toPoint();
  Drag(Corner, Corner + QPoint(Pixels(5), Pixels(2)));
  EXPECT_EQ(Title(0)["width"], 55.0);
  EXPECT_EQ(Title(0)["height"], 9.0);
  // The title's strip dragged down makes the band 6 mm taller; the detail keeps its own.
  const QPoint Strip = Editor->StripCentre(0);
  Drag(Strip, Strip + QPoint(0, Pixels(6)));
  EXPECT_EQ(Editor->Layout().Bands()[0].Band.Height, 26);
  EXPECT_EQ(Editor->Layout().Bands()[1].Band.Height, 8);
  EXPECT_EQ(Panel->EditBandHeight()->value(), 26);
  // The band's height typed in the panel.
  Panel->EditBandHeight()->setFocus();
  Panel->EditBandHeight()->selectAll();
  QTest::keyClicks(Panel->EditBandHeight(), "30");
  QTest::keyClick(Panel->EditBandHeight(), Qt::Key_Return);
  EXPECT_EQ(Editor->Layout().Bands()[0].Band.Height, 30);

  // Dragged into the detail band, a component leaves the title.
  const QPoint Kitchen = Editor->ComponentCentre({0, 1});
  Drag(Kitchen, Editor->PixelOf(30, Editor->Places().BandTops[1] + 3).toPoint());
  EXPECT_EQ(Editor->Layout().Bands()[0].Band.Components.size(), 1u);
  ASSERT_EQ(Editor->Layout().Bands()[1].Band.Components.size(), 1u);
  EXPECT_EQ(Editor->Layout().DisplayText({1, 0}), "Kitchen");
  EXPECT_EQ(Editor->Selection(), (std::vector<TLayoutRef>{{1, 0}}));
  // Copied, deleted and pasted back; undone step by step to the stored template.
  Key(Qt::Key_C, Qt::ControlModifier);
  Key(Qt::Key_Delete);
  EXPECT_TRUE(Editor->Layout().Bands()[1].Band.Components.empty());
  Key(Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(Editor->Layout().Bands()[1].Band.Components.size(), 1u);
  EXPECT_EQ(Editor->Layout().DisplayText({1, 0}), "Kitchen");
  for (int Step = 0; Step < 30 && Editor->Layout().CanUndo(); ++Step)
    Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Editor->Layout().Document(), Json::parse(Stored));
  Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Title(1)["x"], 1.0);
  // A drag over the empty page selects what it spans.
  const TLayoutPlaces Now = Editor->Places();
  Drag(Editor->PixelOf(Now.Left + 58, Now.BandTops[0] + 0.5).toPoint(),
       Editor->PixelOf(Now.Left + 20, Now.BandTops[0] + 15).toPoint());
  EXPECT_EQ(Editor->Selection().size(), 2u);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ReportBandEditorTest, TheDesignAndTheTextStayInStep) {
  Open();
  QTabWidget* Pages = Form->Pages();
  QTest::mouseClick(Editor, Qt::LeftButton, {}, Editor->ComponentCentre({0, 0}));
  Key(Qt::Key_Down);
  // On the template page the text holds the move.
  Pages->setCurrentIndex(1);
  Json Text = Json::parse(Form->TemplateEdit()->toPlainText().toStdString());
  EXPECT_EQ(Text["title"]["components"][0]["y"], 1.0);
  // Edited as text, the design shows it when its page is chosen again.
  Text["title"]["components"][1]["text"] = "Pantry";
  Form->TemplateEdit()->setPlainText(QString::fromStdString(Text.dump(1)));
  Pages->setCurrentIndex(0);
  EXPECT_EQ(Pages->currentIndex(), 0);
  EXPECT_EQ(Editor->Layout().DisplayText({0, 1}), "Pantry");
  // The report's own data view is offered in the palette with the fields its SELECT gives.
  Pages->setCurrentIndex(1);
  Text["dataViews"] = Json::parse(R"([{"name": "Soups", "sql": "select Meal_Item from Items"}])");
  Form->TemplateEdit()->setPlainText(QString::fromStdString(Text.dump(1)));
  Pages->setCurrentIndex(0);
  TReportComponentPalette* Palette = Page->Palette();
  Palette->ComboPipeline()->setCurrentText("Soups");
  ASSERT_EQ(Palette->ComboPipeline()->currentText(), "Soups");
  ASSERT_EQ(Palette->ComboField()->count(), 1);
  EXPECT_EQ(Palette->ChosenField(), "Soups.Meal_Item");
  // A text the format refuses keeps its page, the report layer naming the fault's place.
  Pages->setCurrentIndex(1);
  Text["title"]["components"][1]["colour"] = "red";
  Form->TemplateEdit()->setPlainText(QString::fromStdString(Text.dump(1)));
  Prompt.Expect(pkError,
                "The report template Soups is malformed at /title/components/1: unknown key "
                "\"colour\".");
  Pages->setCurrentIndex(0);
  EXPECT_EQ(Pages->currentIndex(), 1);
  EXPECT_TRUE(Prompt.Failures().empty());
  // A refused edit of the design is told and changes nothing.
  Text["title"]["components"][1].erase("colour");
  Form->TemplateEdit()->setPlainText(QString::fromStdString(Text.dump(1)));
  Pages->setCurrentIndex(0);
  ASSERT_EQ(Pages->currentIndex(), 0);
  QTest::mouseClick(Editor, Qt::LeftButton, {}, Editor->ComponentCentre({0, 0}));
  const Json Before = Editor->Layout().Document();
  Prompt.Expect(pkError,
                "The report template Soups is malformed at /title/components/0/font/color: "
                "a colour such as \"#1F3A5C\" was expected.");
  Enter(Panel->EditFontColour(), "blue");
  EXPECT_EQ(Editor->Layout().Document(), Before);
  EXPECT_TRUE(Prompt.Failures().empty());
  // The detail band chosen by its strip and taken out; the text loses it too.
  QTest::mouseClick(Editor, Qt::LeftButton, {}, Editor->StripCentre(1));
  ASSERT_TRUE(Panel->RowShown(Panel->ButtonRemoveBand()));
  QTest::mouseClick(Panel->ButtonRemoveBand(), Qt::LeftButton);
  EXPECT_EQ(Editor->Layout().Bands().size(), 1u);
  EXPECT_FALSE(Json::parse(Form->TemplateEdit()->toPlainText().toStdString()).contains("detail"));
}

}  // namespace
}  // namespace bv
