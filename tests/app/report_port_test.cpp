/*
 * Exercises the report port and the rules that place a saved report file. The first test takes one
 * port through load, print, reset and a second print, with a recording printer attached to capture
 * what each print hands over. The second points HOME at a temporary folder, so the file name rules
 * resolve against a throwaway documents folder.
 */
#include "app/report_port.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <string>

#include "engine/support/platform_exceptions.h"

namespace bv {
namespace {

TEST(ReportPort, PrintsOnlyALoadedTemplateThroughItsPrinter) {
  QTemporaryDir Folder;
  const std::string Template = Folder.filePath("Health.rtm").toStdString();
  TReportPort Port;
  EXPECT_FALSE(Port.LoadFromFile(Template)) << "no such file";
  EXPECT_EQ(Port.TemplateFile(), "");
  // Template and printer are both missing here, and the missing template is the one reported.
  try {
    Port.Print();
    FAIL() << "printed without a template";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(std::string(E.what()), std::string(MissingTemplateText));
  }
  // A file of zero bytes is enough: LoadFromFile has to succeed without valid template text in it.
  QFile File(QString::fromStdString(Template));
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.close();
  ASSERT_TRUE(Port.LoadFromFile(Template));
  try {
    Port.Print();
    FAIL() << "printed without a printer";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(std::string(E.what()), std::string(NoReportPrinterText));
  }
  TRecordingPrinter Printer;
  Printer.Attach(Port);
  Port.Parameters["Title"] = "Health";
  Port.Device = rdPDF;
  Port.PDFFileName = "/tmp/health.pdf";
  Port.OnTitle = [] { return std::string("Diets"); };
  Port.Print();
  ASSERT_EQ(Printer.Printed.size(), 1u);
  EXPECT_EQ(Printer.Printed[0].TemplateFile, Template);
  EXPECT_EQ(Printer.Printed[0].Parameters.at("Title"), "Health");
  EXPECT_EQ(Printer.Printed[0].Title, "Diets");
  EXPECT_EQ(Printer.Printed[0].Device, rdPDF);
  EXPECT_EQ(Printer.Printed[0].PDFFileName, "/tmp/health.pdf");
  EXPECT_STREQ(ReportDeviceName(rdPrinter), "Printer");
  // A reset forgets the report but keeps the printer.
  Port.Reset();
  EXPECT_EQ(Port.TemplateFile(), "");
  EXPECT_FALSE(Port.OnTitle);
  EXPECT_EQ(Port.Device, rdScreen);
  ASSERT_TRUE(Port.LoadFromFile(Template));
  Port.Print();
  EXPECT_EQ(Printer.Printed.size(), 2u);
  EXPECT_EQ(Printer.Printed[1].Title, "");
}

// The user's home folder set for one test, as the desktop session would set it.
class THomeFolder {
 public:
  // The old value is read in the initializer, before the body overwrites it.
  explicit THomeFolder(const QString& Folder) : FOld(qgetenv("HOME")) {
    qputenv("HOME", Folder.toUtf8());
  }
  ~THomeFolder() { qputenv("HOME", FOld); }

 private:
  QByteArray FOld;
};

TEST(ReportPort, AReportFileWithoutAFolderGoesToTheUsersDocuments) {
  QTemporaryDir Home;
  // Declared after Home, so HOME is restored before the temporary folder is deleted.
  const THomeFolder Set(Home.path());
  const std::string Documents =
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
  // rfind with position 0 is a starts-with check. It stops the test before mkpath could create a
  // folder outside the temporary home.
  ASSERT_EQ(Documents.rfind(Home.path().toStdString(), 0), 0u) << Documents;
  // Without a documents folder the home folder takes its place, never the working folder.
  EXPECT_EQ(ReportFileFolder(), Home.path().toStdString());
  EXPECT_EQ(ReportSaveFileName("($MyDocuments)\\Report.pdf"),
            Home.path().toStdString() + "/Report.pdf");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Documents)));
  EXPECT_EQ(ReportFileFolder(), Documents);
  struct TCase {
    const char* Name;
    std::string File;
  };
  // A relative name lands under the documents folder with backslashes turned into slashes, an
  // empty one becomes Report.pdf, and an absolute path stays as it is.
  const TCase Cases[] = {
      {"($MyDocuments)\\Report.pdf", Documents + "/Report.pdf"},
      {"Daily Run.pdf", Documents + "/Daily Run.pdf"},
      {"Reports\\Labels.pdf", Documents + "/Reports/Labels.pdf"},
      {"", Documents + "/Report.pdf"},
      {"/srv/shared/Invoices.pdf", "/srv/shared/Invoices.pdf"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(ReportSaveFileName(C.Name), C.File) << C.Name;
}

}  // namespace
}  // namespace bv
