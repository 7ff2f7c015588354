// The report layer's printer on real output: a template printed to a PDF file and read back
// with pdftotext, the printer device (a PDF printer standing in), the preview with its PDF and
// e-mail commands, the stored page settings and the refusal of a missing template.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QStandardPaths>
#include <QTest>
#include <QToolBar>
#include <fstream>

#include "app/db_pipeline.h"
#include "app/file_dialog_port.h"
#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "app/ui/form_report_preview.h"
#include "app/ui/report_printer.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/support/scope_exit.h"
#include "tests/support/app_fixture.h"
#include "tests/support/report_text.h"

namespace bv::testing {
namespace {

// Input for most of the tests here. The master pipeline is found by name in the module's registry
// and the subreport's pipeline in the port's own list, so both names must match those given to the
// fixture's pipelines. The group on Route_ID starts a new page, which is why two routes make two
// pages. Text in braces is filled from the current record, so "Route {Route_ID}" prints as "Route
// R2". The rule's width of 203.2 is Letter paper less both stored margins: 215.9 - 2 * 6.35.
constexpr const char* SampleTemplate = R"({
  "brondevalleReport": 1,
  "documentName": "Deliveries by Route",
  "pipeline": "DBPipelineDeliveries",
  "pageHeader": {"height": 10, "components": [
    {"type": "text", "text": "Deliveries by Route", "width": 100, "height": 8,
     "font": {"size": 14, "bold": true}},
    {"type": "system", "variable": "PrintDate", "format": "mmmm d, yyyy", "x": 150, "width": 50,
     "height": 6, "align": "right"},
    {"type": "line", "y": 9, "width": 203.2, "height": 0}]},
  "groups": [{"breakOn": "Route_ID", "newPage": true,
    "header": {"height": 8, "components": [
      {"type": "text", "text": "Route {Route_ID}", "width": 60, "height": 7,
       "font": {"bold": true}}]},
    "footer": {"height": 7, "components": [
      {"type": "text", "text": "Stops on the route:", "x": 10, "width": 50, "height": 6},
      {"type": "calc", "function": "count", "x": 60, "width": 15, "height": 6, "align": "right"}]}}],
  "detail": {"height": 6, "components": [
    {"type": "field", "field": "Stop", "format": "0.0", "width": 12, "height": 6},
    {"type": "field", "field": "Client_ID", "x": 15, "width": 25, "height": 6},
    {"type": "field", "field": "Diet_Descr", "x": 45, "width": 50, "height": 6},
    {"type": "subreport", "pipeline": "DBPipelineDeliveryDetails", "x": 100, "y": 0,
     "width": 80, "height": 6, "detail": {"height": 5, "components": [
       {"type": "text", "text": "{Quantity} x item {Item_ID}", "width": 60, "height": 5}]}}]},
  "pageFooter": {"height": 6, "components": [
    {"type": "system", "variable": "PageNofM", "x": 150, "width": 50, "height": 5,
     "align": "right"}]}
})";

// Sets up a master and detail report over three deliveries and keeps what the tests share: the
// port that describes the print, the template file and the recorded progress calls. The queries,
// sources and pipelines point at one another and at the module, so they are wired in SetUp and the
// registry entry is withdrawn before the module goes.
class ReportOutput : public TAppTest {
 protected:
  void SetUp() override {
    // The hooks are filled in before the module is opened because OpenDataModule takes them as its
    // argument. The lambdas hold the fixture itself, so a test can change CancelAt later and the
    // next step sees it.
    TDataModuleHooks Hooks;
    Hooks.BeginProgress = [this](const std::string& Title, int64_t Total, bool CanCancel) {
      Progress.push_back("begin " + Title + " " + std::to_string(Total) +
                         (CanCancel ? " cancel" : ""));
    };
    // Returning false asks for cancellation. With CancelAt at 2, step 1 returns true and step 2
    // returns false, after being recorded.
    Hooks.StepProgress = [this](int64_t Done, int64_t, const std::string& Step) {
      Progress.push_back(std::to_string(Done) + " " + Step);
      return Done != CancelAt;
    };
    Hooks.EndProgress = [this] { Progress.push_back("end"); };
    Module = &OpenDataModule(Hooks);
    // Two stops on R1 and one on R2: three records, but two groups and so two pages.
    for (const char* Row :
         {"(1, '1001.00', 'R1', 1, 'Regular')", "(2, '1002.00', 'R1', 2, 'Renal')",
          "(3, '1003.00', 'R2', 1, 'Diabetic')"})
      Exec(std::string("INSERT INTO Deliveries (Deliv_ID, Client_ID, Route_ID, Stop, Diet_Descr) "
                       "VALUES ") +
           Row);
    // Only delivery 1 gets items, two of them. Deliveries 2 and 3 leave the detail query empty,
    // which exercises the subreport without rows.
    Exec(
        "INSERT INTO Delivered_Items (Deliv_ID, Item_ID, Quantity, Sort_Order) VALUES (1, 10, 1, "
        "1)");
    Exec(
        "INSERT INTO Delivered_Items (Deliv_ID, Item_ID, Quantity, Sort_Order) VALUES (1, 11, 2, "
        "2)");
    // Both queries must use the module's session and database to see the rows just inserted.
    for (cairn::TCairnQuery* Q : {&Master, &Detail}) {
      Q->SetSessionName(Module->CairnSession1.SessionName());
      Q->SetDatabaseName(Module->CairnDatabase1.DatabaseName());
    }
    Master.SetSQLText("select * from Deliveries order by Route_ID, Stop");
    MasterSource.SetDataSet(&Master);
    // No value is set for :Deliv_ID here. It comes from the master's current row through the data
    // source assigned below, so the detail follows the master from delivery to delivery.
    Detail.SetSQLText(
        "select * from Delivered_Items where Deliv_ID = :Deliv_ID order by Sort_Order");
    Detail.SetDataSource(&MasterSource);
    DetailSource.SetDataSet(&Detail);
    DetailPipeline.SetPrintMasterWhenEmpty(true);
    // The master comes from the registry, the detail with the port.
    Module->ReportPipelines().Register(MasterPipeline);
    Port.Pipelines = {&DetailPipeline};
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // on disk before the port loads it.
    TemplateFile = DataDirectory + "/DeliveriesByRoute.rtm";
    std::ofstream(TemplateFile) << SampleTemplate;
    ASSERT_TRUE(Port.LoadFromFile(TemplateFile));
  }
  void TearDown() override {
    // Must come before the base class tears down, while the module and its registry can still be
    // used. The pipeline is a member of the fixture, and the registry must not keep an entry for
    // it beyond the test.
    Module->ReportPipelines().Unregister(MasterPipeline);
    TAppTest::TearDown();
  }
  // Runs a statement that returns no rows. The module's generic query is shared, so each call
  // replaces the SQL of the one before.
  void Exec(const std::string& SQL) {
    cairn::TCairnQuery& Q = Module->Query("QueryGeneric");
    Q.SetSQLText(SQL);
    Q.ExecSQL();
  }
  std::string Pdf(const char* Name) const { return Root.path().toStdString() + "/" + Name; }
  // Makes a printer whose progress callback always says to go on, so a test that does not replace
  // it cannot be cancelled. Temporary output goes to the test's own folder, where the e-mail files
  // are later looked for.
  TReportPrinter Printer() {
    TReportPrinter Result(&Module->ReportPipelines(), &Prompt);
    Result.OnProgress = [](const TReportProgress&) { return true; };
    Result.TemporaryFolder = TempDirectory;
    return Result;
  }

  TDataModule1* Module = nullptr;
  // The notice window's progress as the data module's hooks were asked to show it.
  std::vector<std::string> Progress;
  // The step count at which the hook asks to cancel. Counts start at 1, so -1 matches none of
  // them.
  int64_t CancelAt = -1;
  cairn::TCairnQuery Master, Detail;
  cairn::TDataSource MasterSource, DetailSource;
  // The pipelines are built from the data sources, so the sources have to be declared before them:
  // members are constructed in the order of declaration.
  TDBPipeline MasterPipeline{"DBPipelineDeliveries", MasterSource};
  TDBPipeline DetailPipeline{"DBPipelineDeliveryDetails", DetailSource};
  TReportPort Port;
  std::string TemplateFile;
};

// Goes straight to the PDF renderer without a TReportPrinter, so neither a device nor a progress
// callback plays a part. The text is compared as a whole with a stored reference.
TEST_F(ReportOutput, ATemplatePrintsToPdfAsItsReferenceText) {
  RenderReportToPdf(Port, &Module->ReportPipelines(), Pdf("route.pdf"));
  EXPECT_EQ(PdfPageCount(Pdf("route.pdf")), 2) << "a new page for route R2";
  ExpectMatchesReference(PdfText(Pdf("route.pdf")), "app/ui", "deliveries_by_route.txt");
  EXPECT_FALSE(Master.Active()) << "closed when the report ended";
}

// The port already loaded the template in SetUp, yet printing is still refused once the file is
// gone: the file has to exist at the moment of printing.
TEST_F(ReportOutput, AMissingTemplateIsRefusedBeforeLoadingAndALongReportCanBeCancelled) {
  QFile::remove(QString::fromStdString(TemplateFile));
  TReportPrinter Layer = Printer();
  try {
    Layer.Print(Port);
    FAIL() << "printed a template that is gone";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(std::string(E.what()), "Report template not found\r\n" + TemplateFile);
  }
  // Put back so that the same printer can go on to a print that gets past the check.
  std::ofstream(TemplateFile) << SampleTemplate;
  Port.Device = rdPDF;
  Port.PDFFileName = Pdf("cancelled.pdf");
  int Calls = 0;
  // The parameter hides the fixture's Progress list. Calls is incremented inside the comparison,
  // so the record numbers must arrive as 1, 2 without a gap. The first call returns 1 < 2 and goes
  // on; the second returns false and cancels before record 3.
  Layer.OnProgress = [&](const TReportProgress& Progress) {
    EXPECT_EQ(Progress.TotalRecords, 3);
    EXPECT_EQ(Progress.Records, ++Calls);
    return Calls < 2;
  };
  // Cancelling surfaces as its own exception type, and it must leave neither a partial PDF nor an
  // open master query behind.
  EXPECT_THROW(Layer.Print(Port), EReportCancelled);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Pdf("cancelled.pdf"))));
  EXPECT_FALSE(Master.Active());
}

// Built from the module instead of through Printer(), so that progress runs through the hooks
// recorded in SetUp.
TEST_F(ReportOutput, ALongReportShowsItsProgressInTheNoticeWindowWhoseCancelStopsIt) {
  TReportPrinter Layer(*Module);
  // Without a delay even this short report shows its progress from the first record.
  Layer.ProgressDelay = 0;
  Port.Device = rdPDF;
  Port.PDFFileName = Pdf("progress.pdf");
  Layer.Print(Port);
  // Progress has two phases, each with its own begin and end: preparing counts the 3 records,
  // printing counts the 2 finished pages. Record 3 is already on page 2 because it opens route R2.
  EXPECT_EQ(Progress,
            (std::vector<std::string>{
                "begin Preparing the report... 3 cancel", "1 Record 1, page 1",
                "2 Record 2, page 1", "3 Record 3, page 2", "end",
                "begin Printing the report... 2 cancel", "1 Page 1 of 2", "2 Page 2 of 2", "end"}));
  EXPECT_EQ(PdfPageCount(Pdf("progress.pdf")), 2);
  // Emptied so that the "end" checked below can only come from the cancelled run. CancelAt = 2
  // then stops that run at its second record, and the window must still be closed.
  Progress.clear();
  CancelAt = 2;
  Port.PDFFileName = Pdf("cancelled.pdf");
  EXPECT_THROW(Layer.Print(Port), EReportCancelled);
  EXPECT_EQ(Progress.back(), "end");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Pdf("cancelled.pdf"))));
}

TEST_F(ReportOutput, ThePrinterDeviceTakesTheDuplexOptionAndPrintsEveryPage) {
  TReportPrinter Layer = Printer();
  bool Duplex = false;
  // Stands in for a real printer. The printer is still made by NewReportPrinter from the document
  // and options, and only its output is turned to a PDF file. Duplex is noted from the options
  // because the pages read back from the PDF would not show it.
  Layer.MakePrinter = [&](const TReportDocument& Document, const TReportOutputOptions& Options) {
    auto Made = NewReportPrinter(Document, Options);
    Duplex = Options.Duplex;
    Made->setOutputFormat(QPrinter::PdfFormat);
    Made->setOutputFileName(QString::fromStdString(Pdf("printed.pdf")));
    return Made;
  };
  Port.Device = rdPrinter;
  Port.Duplex = true;
  Layer.Print(Port);
  EXPECT_TRUE(Duplex);
  EXPECT_EQ(PdfPageCount(Pdf("printed.pdf")), 2);
  EXPECT_NE(PdfText(Pdf("printed.pdf")).find("Route R2"), std::string::npos);
}

TEST_F(ReportOutput, ThePreviewShowsTheRenderedPagesAndSavesOrMailsThemAsPdf) {
  TScriptedFileDialogs Dialogs;
  Dialogs.Answer(Pdf("saved.pdf"));
  TReportPrinter Layer = Printer();
  Layer.FileDialogs = &Dialogs;
  std::vector<std::string> Mailed;
  // Flattens each mail into the list as subject, attachments, then message file. One mail with one
  // attachment therefore gives exactly three entries, which the size check below relies on.
  Layer.SendMail = [&](const TMailMessage& Message, const std::string& File) {
    Mailed.push_back(Message.Subject);
    Mailed.insert(Mailed.end(), Message.Attachments.begin(), Message.Attachments.end());
    Mailed.push_back(File);
  };
  int Pages = 0;
  bool CanMail = false;
  // Plays the user in place of an interactive preview. The port's device is still rdScreen, so
  // Print comes here.
  Layer.ShowPreview = [&](TFormReportPreview& Preview) {
    Preview.show();
    // A failed ASSERT leaves only this lambda, not the test. Pages then stays 0 and the page count
    // check after Print fails as well.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Preview));
    QTest::qWait(50);
    Pages = Preview.PageCount();
    CanMail = Preview.findChild<QAction*>("ActionEmail") != nullptr;
    Preview.SaveAsPdf();
    if (CanMail) Preview.Email();
    Preview.close();
  };
  Port.AllowEmail = true;
  Layer.Print(Port);
  EXPECT_EQ(Pages, 2);
  EXPECT_TRUE(CanMail);
  ExpectMatchesReference(PdfText(Pdf("saved.pdf")), "app/ui", "deliveries_by_route.txt");
  ASSERT_EQ(Mailed.size(), 3u);
  EXPECT_EQ(Mailed[0], "Deliveries by Route");
  // In a folder of the user's own: the PDF holds client data.
  const std::string Private = TempDirectory + "/Brondevalle-reports-" + std::to_string(::getuid());
  EXPECT_EQ(Mailed[1], Private + "/Deliveries by Route.pdf");
  EXPECT_EQ(PdfPageCount(Mailed[1]), 2);
  EXPECT_EQ(Mailed[2], Private + "/Deliveries by Route.eml");
  // An exact comparison, so any right for the group or for others fails it. Qt reports the owner's
  // rights and the current user's separately, and here they are the same person; the execute right
  // is what lets a folder be entered.
  EXPECT_EQ(QFile::permissions(QString::fromStdString(Private)),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                QFile::WriteUser | QFile::ExeUser);
  // Without e-mail output the preview offers no e-mail.
  Port.AllowEmail = false;
  // The preview callback saves on each run, so the second print needs an answer too; an empty one
  // means the dialog was cancelled. CanMail is still true from the first print, so finding it
  // false proves that the second preview was shown.
  Dialogs.Answer(std::nullopt);
  Layer.Print(Port);
  EXPECT_FALSE(CanMail);
}

// The save dialogs answered as scripted, each asked with the file it proposed.
class TProposalDialogs : public TScriptedFileDialogs {
 public:
  // Recorded before the scripted answer is fetched, so the proposal of a cancelled dialog is kept
  // as well. InitialDir carries the full proposed path, file name included.
  std::optional<std::string> SaveFile(const TFileDialogRequest& Request) override {
    Proposed.push_back(Request.InitialDir);
    return TScriptedFileDialogs::SaveFile(Request);
  }
  std::vector<std::string> Proposed;
};

TEST_F(ReportOutput, SaveAsPdfProposesTheReportsFileInTheUsersDocumentsFolder) {
  const QByteArray Home = qgetenv("HOME");
  // Declared before HOME is changed, so the old value returns on every way out, including the
  // early return of a failed ASSERT.
  const cairn::TScopeExit Restore([&] { qputenv("HOME", Home); });
  qputenv("HOME", QByteArray::fromStdString(Root.path().toStdString() + "/home"));
  // Asked for only after HOME has changed, so the folder lies under the test's own root. Qt just
  // names the location and does not promise that it exists, hence the mkpath.
  const QString Documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  ASSERT_TRUE(QDir().mkpath(Documents));
  TProposalDialogs Dialogs;
  // One answer for each of the two saves: a chosen file, then a cancelled dialog. Both must get
  // the same proposal, so saving elsewhere the first time does not change what is proposed next.
  Dialogs.Answer(Pdf("chosen.pdf"));
  Dialogs.Answer(std::nullopt);
  TReportPrinter Layer = Printer();
  Layer.FileDialogs = &Dialogs;
  Layer.ShowPreview = [&](TFormReportPreview& Preview) {
    Preview.SaveAsPdf();
    Preview.SaveAsPdf();
  };
  // A name of the report's own, without a folder or an extension, as a window gives it.
  Port.ExportFileName = "Run Sheets";
  Layer.Print(Port);
  const std::string Proposal = Documents.toStdString() + "/Run Sheets.pdf";
  EXPECT_EQ(Dialogs.Proposed, (std::vector<std::string>{Proposal, Proposal}));
  EXPECT_EQ(PdfPageCount(Pdf("chosen.pdf")), 2);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Proposal))) << "only the chosen file";
}

// Separates the port's stored settings from the document made for one print. The stored page is
// Letter in millimetres, with margins of a quarter inch: 0.25 * 25.4 = 6.35.
TEST_F(ReportOutput, AReportKeepsItsStoredSettingsUntilATemplateGivesItsOwnPage) {
  EXPECT_EQ(Port.PageSetup.PaperName, "Letter");
  EXPECT_DOUBLE_EQ(Port.PageSetup.PaperWidth, 215.9);
  EXPECT_DOUBLE_EQ(Port.PageSetup.PaperHeight, 279.401);
  for (double Margin : {Port.PageSetup.MarginLeft, Port.PageSetup.MarginTop,
                        Port.PageSetup.MarginRight, Port.PageSetup.MarginBottom})
    EXPECT_DOUBLE_EQ(Margin, 6.35);
  EXPECT_EQ(Port.Device, rdScreen);
  EXPECT_EQ(Port.DocumentName, "Report");
  const std::string Documents =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  EXPECT_EQ(ExpandReportFileName(Port.ExportFileName), Documents + "/Report.pdf");
  TReportPrinter Layer = Printer();
  // Rendering yields the document without any output device. The paper comes from the port because
  // the sample template has no page entry, while the template's document name wins over the port's
  // "Report".
  TReportDocument Document = Layer.Render(Port);
  EXPECT_DOUBLE_EQ(Document.Page.PaperHeight, 279.401);
  EXPECT_EQ(Document.DocumentName, "Deliveries by Route");
  std::string A4 = SampleTemplate;
  // Inserted before the first "pipeline" key, the one at the top level; the subreport's comes
  // later. The trailing comma in the inserted text keeps the JSON valid.
  A4.insert(A4.find("\"pipeline\""), R"("page": {"paper": "A4", "margins": 10}, )");
  std::ofstream(TemplateFile) << A4;
  // The port is not loaded again, so the new paper shows that rendering reads the template file
  // afresh.
  Document = Layer.Render(Port);
  EXPECT_EQ(Document.Page.PaperName, "A4");
  EXPECT_DOUBLE_EQ(Document.Page.PaperWidth, 210);
  EXPECT_DOUBLE_EQ(Document.Page.MarginLeft, 10);
  EXPECT_EQ(Port.PageSetup.PaperName, "Letter") << "the template changes one print only";
}

}  // namespace
}  // namespace bv::testing
