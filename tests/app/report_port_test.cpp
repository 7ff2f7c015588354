#include "app/report_port.h"

#include <gtest/gtest.h>

#include <QFile>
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
  try {
    Port.Print();
    FAIL() << "printed without a template";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(std::string(E.what()), std::string(MissingTemplateText));
  }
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

}  // namespace
}  // namespace bv
