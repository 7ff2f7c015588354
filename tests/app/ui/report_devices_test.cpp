// The report layer's devices and preview over one two-page report (a page per route): the PDF's
// document information read by pdfinfo, the RTF read by unrtf, the spreadsheet read back from its
// zip and XML, the report archive shown again page for page; files that cannot be written and
// archives that cannot be read; the preview's search, outline, thumbnails, keys and print dialog.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "app/db_pipeline.h"
#include "app/file_dialog_port.h"
#include "app/report_archive.h"
#include "app/report_export.h"
#include "app/report_port.h"
#include "app/ui/form_report_preview.h"
#include "app/ui/form_report_print.h"
#include "app/ui/report_printer.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "tests/support/app_fixture.h"
#include "tests/support/report_readers.h"
#include "tests/support/report_text.h"

namespace bv::testing {
namespace {

// The detail's fields are listed out of their order on the band: the spreadsheet's columns
// follow the band, left to right.
constexpr const char* RouteTemplate = R"({
  "brondevalleReport": 1,
  "documentName": "Deliveries by Route",
  "pipeline": "DBPipelineDeliveries",
  "pageHeader": {"height": 10, "components": [
    {"type": "text", "text": "Deliveries by Route", "width": 100, "height": 8,
     "font": {"size": 14, "bold": true}}]},
  "groups": [{"breakOn": "Route_ID", "newPage": true,
    "header": {"height": 8, "components": [
      {"type": "text", "text": "Route {Route_ID}", "width": 60, "height": 7,
       "font": {"bold": true}}]}}],
  "detail": {"height": 6, "components": [
    {"type": "field", "field": "Diet_Descr", "x": 75, "width": 50, "height": 6},
    {"type": "field", "field": "Stop", "format": "0.0", "width": 12, "height": 6},
    {"type": "field", "field": "Deliv_Dt", "format": "mm/dd/yyyy", "x": 45, "width": 25,
     "height": 6},
    {"type": "field", "field": "Client_ID", "x": 15, "width": 25, "height": 6}]}
})";

// Three deliveries on two routes make the two pages: 1001.00 and 1002.00 on R1, then 1003.00 on
// R2, since the Route_ID group starts a new page. Data goes from the Master query through Source
// and Pipeline into Port, which also carries the template, the device and the file name; a
// TReportPrinter turns that into a preview or a file. Prompt and Dialogs answer in the user's
// place and record what was asked.
class ReportDevices : public TAppTest {
 protected:
  void SetUp() override {
    Module = &OpenDataModule();
    for (const char* Row : {"(1, '1001.00', 'R1', 1, 'Regular', '2024-03-04')",
                            "(2, '1002.00', 'R1', 2, 'Renal', '2024-03-04')",
                            "(3, '1003.00', 'R2', 1, 'Diabetic', '2024-03-05')"})
      Exec(std::string("INSERT INTO Deliveries (Deliv_ID, Client_ID, Route_ID, Stop, Diet_Descr, "
                       "Deliv_Dt) VALUES ") +
           Row);
    Master.SetSessionName(Module->CairnSession1.SessionName());
    Master.SetDatabaseName(Module->CairnDatabase1.DatabaseName());
    // The rows of a route must come together, as the group breaks on Route_ID; the order also
    // settles which route is on the first page.
    Master.SetSQLText("select * from Deliveries order by Route_ID, Stop");
    Source.SetDataSet(&Master);
    Port.Pipelines = {&Pipeline};
    TemplateFile = DataDirectory + "/DeliveriesByRoute.rtm";
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // LoadFromFile reads it.
    std::ofstream(TemplateFile) << RouteTemplate;
    ASSERT_TRUE(Port.LoadFromFile(TemplateFile));
  }
  void Exec(const std::string& SQL) {
    cairn::TCairnQuery& Q = Module->Query("QueryGeneric");
    Q.SetSQLText(SQL);
    Q.ExecSQL();
  }
  std::string File(const std::string& Name) const {
    return Root.path().toStdString() + "/" + Name;
  }
  // A fresh layer on each call, tied to the fixture's Prompt and Dialogs by address, so it must
  // not outlive the fixture.
  TReportPrinter Printer() {
    TReportPrinter Result(&Module->ReportPipelines(), &Prompt);
    Result.OnProgress = [](const TReportProgress&) { return true; };
    Result.TemporaryFolder = TempDirectory;
    Result.FileDialogs = &Dialogs;
    return Result;
  }
  // PDFFileName carries the target for each device used here: the RTF, the spreadsheet and the
  // archive as well as the PDF.
  void PrintTo(TReportDevice Device, const std::string& FileName) {
    Port.Device = Device;
    Port.PDFFileName = FileName;
    Printer().Print(Port);
  }
  // Runs the preview of the report through Work.
  void Preview(const std::function<void(TFormReportPreview&)>& Work) {
    // Work gets the window for the length of the ShowPreview callback. A failed ASSERT in the
    // lambda leaves only the lambda, so Work is skipped and the failure recorded; Shown tells at
    // the end whether the callback ran at all.
    TReportPrinter Layer = Printer();
    bool Shown = false;
    Layer.ShowPreview = [&](TFormReportPreview& Preview) {
      Shown = true;
      Preview.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&Preview));
      Preview.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&Preview));
      // A fixed zoom: the pages are drawn the same whatever the window's size.
      Preview.ZoomBox()->setCurrentIndex(Preview.ZoomBox()->findText("100%"));
      Work(Preview);
    };
    Port.Device = rdScreen;
    Layer.Print(Port);
    ASSERT_TRUE(Shown);
  }
  TDataModule1* Module = nullptr;
  cairn::TCairnQuery Master;
  cairn::TDataSource Source;
  // Built from Source, so Source has to be declared first. Port points at this pipeline and is
  // declared after it, hence destroyed before it.
  TDBPipeline Pipeline{"DBPipelineDeliveries", Source};
  TReportPort Port;
  TScriptedFileDialogs Dialogs;
  std::string TemplateFile;
};

// A missing part fails the test but lets it go on, returning npos, the largest size_t. The result
// gives a position to compare with others; a call that ignores it only checks that the part is
// there.
size_t At(const std::string& Text, const std::string& Part) {
  const size_t Place = Text.find(Part);
  EXPECT_NE(Place, std::string::npos) << "\"" << Part << "\" is not in:\n" << Text;
  return Place;
}

TEST_F(ReportDevices, ThePdfCarriesTheTitleAndAuthorTheReportNames) {
  PrintTo(rdPDF, File("plain.pdf"));
  std::map<std::string, std::string> Info = PdfInfo(File("plain.pdf"));
  EXPECT_EQ(Info["Title"], "Deliveries by Route") << "the document name without a title";
  // Asked with count, because Info["Author"] would add an empty entry instead of showing that
  // there was none.
  EXPECT_EQ(Info.count("Author"), 0u);
  EXPECT_EQ(Info["Creator"], "Brondevalle");
  EXPECT_EQ(Info["Pages"], "2");
  Port.Info.PDFAuthor = "ReportBuilder";
  Port.Info.PDFTitle = "Invoice";
  Port.Reset();  // a stored setting: the next report keeps it
  // Port.Info outlives the Reset, but the template and the pipelines are set up again before the
  // second print.
  ASSERT_TRUE(Port.LoadFromFile(TemplateFile));
  Port.Pipelines = {&Pipeline};
  PrintTo(rdPDF, File("named.pdf"));
  Info = PdfInfo(File("named.pdf"));
  EXPECT_EQ(Info["Title"], "Invoice");
  EXPECT_EQ(Info["Author"], "ReportBuilder");
  const std::string Text = PdfText(File("named.pdf"));
  EXPECT_LT(At(Text, "1002.00"), At(Text, "1003.00"));
}

// No title or author is set here, so the RTF shows what it carries by default. Positions in the
// plain text stand for the order on paper: the row texts found before Route R2 belong to the first
// route.
TEST_F(ReportDevices, TheRtfHoldsEveryRowAndTheReportsTitleAuthorAndFont) {
  PrintTo(rdRTF, File("routes.rtf"));
  const std::string Text = RtfText(File("routes.rtf"));
  At(Text, "TITLE: Report");
  At(Text, "AUTHOR: ReportBuilder");
  const size_t R1 = At(Text, "Route R1"), R2 = At(Text, "Route R2");
  for (const char* Row : {"1001.00", "Regular", "1002.00", "Renal", "03/04/2024"})
    EXPECT_LT(At(Text, Row), R2) << Row;
  EXPECT_GT(At(Text, "1003.00"), R2);
  EXPECT_GT(At(Text, "Diabetic"), R1);
  // The file is also read byte for byte, because the font table and the generator are checked as
  // RTF source.
  std::ifstream In(File("routes.rtf"), std::ios::binary);
  const std::string Raw((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  EXPECT_NE(Raw.find("\\deff0"), std::string::npos);
  EXPECT_NE(Raw.find("{\\f0\\fnil\\fcharset0 Arial;}"), std::string::npos)
      << "the default font is the first of the table";
  EXPECT_NE(Raw.find("{\\*\\generator ReportBuilder;}"), std::string::npos);
}

// By their x the columns run Stop (none given, so leftmost), Client_ID 15, Deliv_Dt 45, Diet_Descr
// 75, although the template lists Diet_Descr first. The four rows are one header and three
// deliveries; page and group headings are not among them.
TEST_F(ReportDevices, TheSpreadsheetHoldsTheDetailRowsInTheBandsColumnOrderWithTheirTypes) {
  PrintTo(rdXLSX, File("routes.xlsx"));
  const TXlsxWorkbook Book = ReadXlsx(File("routes.xlsx"));
  EXPECT_EQ(Book.Core.at("title"), "Brondevalle Report");
  EXPECT_EQ(Book.Core.at("subject"), "Report");
  EXPECT_EQ(Book.Core.at("creator"), "ReportBuilder");
  EXPECT_EQ(Book.Custom.at("Application"), "ReportBuilder");
  EXPECT_EQ(Book.SheetNames, std::vector<std::string>{"Report"});
  ASSERT_EQ(Book.Rows.size(), 4u);
  std::vector<std::string> Header;
  for (const TXlsxCell& Cell : Book.Rows[0]) Header.push_back(Cell.Value);
  EXPECT_EQ(Header, (std::vector<std::string>{"Stop", "Client_ID", "Deliv_Dt", "Diet_Descr"}));
  struct TExpected {
    const char *Stop, *Client, *Date, *Diet;
  };
  // 45355 is 4 March 2024 in the spreadsheet's day count.
  const TExpected Expected[] = {{"1", "1001.00", "45355", "Regular"},
                                {"2", "1002.00", "45355", "Renal"},
                                {"1", "1003.00", "45356", "Diabetic"}};
  for (size_t R = 0; R < 3; ++R) {
    const std::vector<TXlsxCell>& Row = Book.Rows[R + 1];
    ASSERT_EQ(Row.size(), 4u);
    // In the sheet's XML a cell without a type is a number, so both an empty type and n are right.
    EXPECT_TRUE(Row[0].Type.empty() || Row[0].Type == "n") << "a number as a number";
    EXPECT_EQ(std::stod(Row[0].Value), std::stod(Expected[R].Stop));
    EXPECT_FALSE(Row[0].IsDate);
    // The type s marks a shared string; as a number, 1001.00 would lose its two zeros.
    EXPECT_EQ(Row[1].Type, "s") << "a client id is text";
    EXPECT_EQ(Row[1].Value, Expected[R].Client);
    EXPECT_TRUE(Row[2].Type.empty() || Row[2].Type == "n");
    EXPECT_EQ(Row[2].Value, Expected[R].Date);
    EXPECT_TRUE(Row[2].IsDate) << "a date as a date: " << Row[2].NumberFormat;
    EXPECT_EQ(Row[3].Value, Expected[R].Diet);
  }
}

// The order matters: the live pages are captured first, then the archive is written, then the
// deliveries are deleted. Pages that still match afterwards must have come from the archive.
TEST_F(ReportDevices, TheArchiveShowsAgainPageForPageWhateverTheDataSaysSince) {
  std::vector<QImage> Printed;
  Preview([&](TFormReportPreview& Preview) {
    for (int P = 0; P < Preview.PageCount(); ++P) {
      Preview.ShowPage(P);
      Printed.push_back(Preview.ShownImage());
    }
  });
  ASSERT_EQ(Printed.size(), 2u);
  PrintTo(rdArchive, File("routes.raf"));
  // The archive is the pages as printed: data changed since leaves them as they were.
  Exec("DELETE FROM Deliveries");
  const TReportDocument Read = ReadReportArchive(File("routes.raf"));
  ASSERT_EQ(Read.Pages.size(), 2u);
  EXPECT_EQ(Read.DocumentName, "Deliveries by Route");
  // The last number of an entry is a page counted from 0, so R2 stands on the second page.
  EXPECT_EQ(Read.Outline, (std::vector<TReportOutlineEntry>{{0, "R1", 0}, {0, "R2", 1}}));
  ASSERT_EQ(Read.Rows.size(), 3u);
  // Rows hold the detail, with the cells in column order: cell 1 is Client_ID, after Stop.
  EXPECT_EQ(Read.Rows[2].Cells[1].Text, "1003.00");
  // Shown again in a preview opened on another report, through its Open Archive command.
  std::ofstream(TemplateFile) << R"({"brondevalleReport": 1, "documentName": "Other",
    "title": {"height": 10, "components": [{"type": "text", "text": "Other", "width": 50,
    "height": 8}]}})";
  // Queued before the preview opens, so the answer is ready when OpenArchive asks for a file.
  Dialogs.Answer(File("routes.raf"));
  Preview([&](TFormReportPreview& Preview) {
    // One page now, so the two pages after OpenArchive show that the archive has replaced the
    // report.
    ASSERT_EQ(Preview.PageCount(), 1);
    Preview.OpenArchive();
    ASSERT_EQ(Preview.PageCount(), 2);
    EXPECT_EQ(Preview.windowTitle(), "Deliveries by Route");
    for (int P = 0; P < 2; ++P) {
      Preview.ShowPage(P);
      EXPECT_TRUE(Preview.ShownImage() == Printed[size_t(P)]) << "page " << P + 1;
    }
    EXPECT_EQ(Preview.Outline()->topLevelItem(1)->text(0), "R2");
  });
  EXPECT_TRUE(Prompt.Asked().empty());
  ASSERT_EQ(Dialogs.Asked().size(), 1u);
  EXPECT_EQ(Dialogs.Asked()[0], "open Report archives|*.raf|All files|*");
}

TEST_F(ReportDevices, AFileThatCannotBeWrittenIsSaidAndNothingIsLeftBehind) {
  // Rendered once and then written as each file type in two ways: into a folder that does not
  // exist, and onto a name already taken by a folder.
  const TReportDocument Document = Printer().Render(Port);
  for (const TReportFileType& Type : ReportFileTypes()) {
    SCOPED_TRACE(Type.Caption);
    const std::string Missing = File("no such folder/report.") + Type.Extension;
    try {
      WriteReportFile(Document, Type.Kind, Missing);
      ADD_FAILURE() << "wrote into a folder that is not there";
    } catch (const cairn::Exception& E) {
      // rfind from position 0 tests for a prefix, so the reason after the colon is left open here.
      EXPECT_EQ(std::string(E.what()).rfind("The report cannot be written to " + Missing + ": ", 0),
                0u)
          << E.what();
    }
    // A file whose name is a folder's: written first, it cannot take the folder's place.
    const QString Folder = QString::fromStdString(File(std::string("out-") + Type.Extension));
    const std::string Target = Folder.toStdString() + "/report." + Type.Extension;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Target)));
    EXPECT_THROW(WriteReportFile(Document, Type.Kind, Target), cairn::Exception);
    // Hidden entries are listed too, so a leftover under a dotted name would show. What remains is
    // the folder that holds the target's name.
    EXPECT_EQ(QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QString("report.") + Type.Extension})
        << "no partial file beside it";
  }
  // From the preview the fault is said in a box.
  Dialogs.Answer(File("no such folder/report.rtf"));
  Prompt.Expect(pkError, "The report cannot be written to " + File("no such folder/report.rtf") +
                             ": No such file or directory");
  // SaveAs takes the queued file name; the failure has to come up in the prompt and not leave
  // SaveAs as an exception.
  Preview([&](TFormReportPreview& Preview) { Preview.SaveAs(); });
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>());
}

TEST_F(ReportDevices, ADamagedOrForeignArchiveOpensWithAPlainMessageAndTheReportStays) {
  PrintTo(rdArchive, File("good.raf"));
  std::ifstream In(File("good.raf"), std::ios::binary);
  const std::string Good((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::string Flipped = Good;
  // Sixteen bytes are inverted from a third of the way in, so both ends stay as they were. This
  // file is reported simply as damaged, while for the one cut in half the message leaves open
  // whether it is an archive at all.
  for (size_t I = Good.size() / 3; I < Good.size() / 3 + 16; ++I) Flipped[I] = char(~Flipped[I]);
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* Reason;
  };
  const TCase Cases[] = {
      {"flipped.raf", Flipped, "it is damaged"},
      {"cut.raf", Good.substr(0, Good.size() / 2), "it is not a report archive, or it is damaged"},
      {"text.raf", "Route R1\r\n1001.00 Regular\r\n",
       "it is not a report archive, or it is damaged"},
      {"empty.raf", "", "it is not a report archive, or it is damaged"},
      {"missing.raf", "", "No such file"},
  };
  // The cases run in one preview, so each failed opening also has to leave the window fit for the
  // next.
  Preview([&](TFormReportPreview& Preview) {
    for (const TCase& Case : Cases) {
      SCOPED_TRACE(Case.Name);
      // missing.raf is not written, so its reason comes from opening the file and not from its
      // contents.
      if (std::string(Case.Name) != "missing.raf")
        std::ofstream(File(Case.Name), std::ios::binary) << Case.Bytes;
      Prompt.Expect(pkError,
                    "The file " + File(Case.Name) + " cannot be shown: " + Case.Reason + ".");
      EXPECT_FALSE(Preview.ShowArchive(File(Case.Name)));
      EXPECT_EQ(Preview.PageCount(), 2) << "the report shown stays";
      EXPECT_EQ(Preview.windowTitle(), "Deliveries by Route");
    }
  });
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>());
}

TEST_F(ReportDevices, TheSearchFindsAWordOnPageTwoAndTheKeysMoveThroughThePages) {
  Preview([&](TFormReportPreview& Preview) {
    EXPECT_EQ(Preview.FindEdit()->text(), "<FindText>");
    QTest::keyClick(&Preview, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(Preview.FindEdit()->hasFocus());
    // Typed in lower case and found as Diabetic, so the search ignores case. CurrentPage counts
    // from 0, the status line from 1.
    QTest::keyClicks(Preview.FindEdit(), "diabetic");
    QTest::keyClick(Preview.FindEdit(), Qt::Key_Return);
    EXPECT_EQ(Preview.CurrentPage(), 1);
    EXPECT_EQ(Preview.FindStatus()->text(), "\"diabetic\" found on page 2.");
    // "Route" is on both pages: F3 goes on from the match to the next.
    Preview.ShowPage(0);
    // Route R occurs once on each page, in the headings Route R1 and Route R2; the page header's
    // Deliveries by Route does not match it.
    Preview.FindEdit()->setText("Route R");
    QTest::keyClick(&Preview, Qt::Key_F3);
    EXPECT_EQ(Preview.CurrentPage(), 0);
    QTest::keyClick(&Preview, Qt::Key_F3);
    EXPECT_EQ(Preview.CurrentPage(), 1);
    QTest::keyClick(&Preview, Qt::Key_F3);
    EXPECT_EQ(Preview.CurrentPage(), 0) << "round to the first match again";
    Preview.FindEdit()->setText("Kosher");
    EXPECT_FALSE(Preview.FindNext());
    EXPECT_EQ(Preview.FindStatus()->text(), "\"Kosher\" is not in the report.");
    // In the search field Home and End would move the text cursor, so the focus goes to the pages
    // first.
    Preview.PageView()->setFocus();
    QTest::keyClick(&Preview, Qt::Key_PageDown);
    EXPECT_EQ(Preview.CurrentPage(), 1);
    QTest::keyClick(&Preview, Qt::Key_PageDown);
    EXPECT_EQ(Preview.CurrentPage(), 1) << "the last page stays";
    QTest::keyClick(&Preview, Qt::Key_PageUp);
    EXPECT_EQ(Preview.CurrentPage(), 0);
    QTest::keyClick(&Preview, Qt::Key_End);
    EXPECT_EQ(Preview.CurrentPage(), 1);
    QTest::keyClick(&Preview, Qt::Key_Home);
    EXPECT_EQ(Preview.CurrentPage(), 0);
    QTest::keyClick(&Preview, Qt::Key_Escape);
    EXPECT_FALSE(Preview.isVisible());
  });
}

TEST_F(ReportDevices, TheOutlineAndThumbnailsOpenTheirPages) {
  Preview([&](TFormReportPreview& Preview) {
    QTreeWidget* Outline = Preview.Outline();
    // Two nodes come from the route group, followed by one for each page.
    ASSERT_EQ(Outline->topLevelItemCount(), 4);
    const std::pair<const char*, int> Nodes[] = {{"R1", 0}, {"R2", 1}, {"Page 1", 0},
                                                 {"Page 2", 1}};
    // In this order each click changes the page (1, 0, 1, 0), so none can pass just because its
    // page was already shown.
    for (int I : {1, 2, 3, 0}) {
      QTreeWidgetItem* Node = Outline->topLevelItem(I);
      EXPECT_EQ(Node->text(0).toStdString(), Nodes[I].first);
      const QRect Place = Outline->visualItemRect(Node);
      // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to
      // the tree itself.
      QTest::mouseClick(Outline->viewport(), Qt::LeftButton, {}, Place.center());
      EXPECT_EQ(Preview.CurrentPage(), Nodes[I].second) << Nodes[I].first;
    }
    QListWidget* Thumbnails = Preview.Thumbnails();
    ASSERT_EQ(Thumbnails->count(), 2);
    // Lets the event loop run before the icons are looked at.
    QTest::qWait(20);
    for (int I = 0; I < 2; ++I) EXPECT_FALSE(Thumbnails->item(I)->icon().isNull());
    QTest::mouseClick(Thumbnails->viewport(), Qt::LeftButton, {},
                      Thumbnails->visualItemRect(Thumbnails->item(1)).center());
    EXPECT_EQ(Preview.CurrentPage(), 1);
    EXPECT_EQ(Thumbnails->currentRow(), 1);
  });
}

// One layer goes through three prints: the second page on a printer, a spreadsheet file, and an
// RTF file asked for in the preview with no printer at hand. RunPrintDialog is replaced before
// each print, while MakePrinter stays.
TEST_F(ReportDevices, ThePrintDialogPrintsToThePrinterOrTheFileKindChosen) {
  TReportPrinter Layer = Printer();
  // A made-up printer, so the test does not depend on those of the machine.
  Layer.Printers = [] { return QStringList{"Office Laser"}; };
  std::string PrintedOn;
  Layer.MakePrinter = [&](const TReportDocument& Document, const TReportOutputOptions& Options) {
    PrintedOn = Options.PrinterName;
    auto Made = NewReportPrinter(Document, Options);
    // Redirected into a PDF file so that what would be printed can be read back.
    Made->setOutputFormat(QPrinter::PdfFormat);
    Made->setOutputFileName(QString::fromStdString(File("printed.pdf")));
    return Made;
  };
  // The second page only, on the printer chosen.
  Layer.RunPrintDialog = [&](TFormReportPrint& Dialog) {
    EXPECT_FALSE(Dialog.ToFileBox()->isChecked());
    Dialog.PagesButton()->setChecked(true);
    // Only the start of the range is set; with two pages, starting from 2 leaves the last one
    // alone.
    Dialog.FromBox()->setValue(2);
    QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
    return Dialog.result() == QDialog::Accepted;
  };
  Port.Device = rdPrinter;
  Port.ShowPrintDialog = true;
  Layer.Print(Port);
  EXPECT_EQ(PrintedOn, "Office Laser");
  EXPECT_EQ(PdfPageCount(File("printed.pdf")), 1);
  const std::string Text = PdfText(File("printed.pdf"));
  EXPECT_NE(Text.find("Route R2"), std::string::npos);
  EXPECT_EQ(Text.find("Route R1"), std::string::npos);
  // To a spreadsheet file instead; its name follows the kind chosen.
  Layer.RunPrintDialog = [&](TFormReportPrint& Dialog) {
    Dialog.ToFileBox()->setChecked(true);
    Dialog.FileNameEdit()->setText(QString::fromStdString(File("chosen.pdf")));
    // Choosing the kind replaces the extension of the name already typed: chosen.pdf becomes
    // chosen.xlsx.
    Dialog.FileTypeBox()->setCurrentIndex(Dialog.FileTypeBox()->findData(int(rfXLSX)));
    EXPECT_EQ(Dialog.FileNameEdit()->text().toStdString(), File("chosen.xlsx"));
    QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
    return Dialog.result() == QDialog::Accepted;
  };
  Layer.Print(Port);
  EXPECT_EQ(ReadXlsx(File("chosen.xlsx")).Rows.size(), 4u);
  // Without printers the dialog prints to a file only; from the preview too.
  Layer.Printers = [] { return QStringList(); };
  Layer.RunPrintDialog = [&](TFormReportPrint& Dialog) {
    EXPECT_TRUE(Dialog.ToFileBox()->isChecked());
    EXPECT_FALSE(Dialog.ToFileBox()->isEnabled());
    EXPECT_FALSE(Dialog.PrinterBox()->isEnabled());
    Dialog.FileTypeBox()->setCurrentIndex(Dialog.FileTypeBox()->findData(int(rfRTF)));
    // Typed after the kind is chosen, since that choice rewrites the extension.
    Dialog.FileNameEdit()->setText(QString::fromStdString(File("preview.rtf")));
    QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
    return Dialog.result() == QDialog::Accepted;
  };
  Layer.ShowPreview = [&](TFormReportPreview& Preview) {
    Preview.show();
    Preview.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Preview));
    // Ctrl+P in the preview leads to the same print dialog, so the RunPrintDialog set above runs
    // and the RTF is written from there.
    QTest::keyClick(&Preview, Qt::Key_P, Qt::ControlModifier);
  };
  Port.Device = rdScreen;
  Layer.Print(Port);
  EXPECT_NE(RtfText(File("preview.rtf")).find("1003.00"), std::string::npos);
  EXPECT_TRUE(Prompt.Asked().empty());
}

}  // namespace
}  // namespace bv::testing
