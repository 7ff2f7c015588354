#include "tests/support/report_text.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/report_port.h"
#include "app/ui/report_printer.h"

namespace bv::testing {

namespace {

std::string ReadWhole(const std::filesystem::path& File) {
  std::ifstream In(File, std::ios::binary);
  std::ostringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

}  // namespace

std::optional<QByteArray> RunReportTool(const QString& Program, const QStringList& Arguments) {
  QProcess Process;
  Process.start(Program, Arguments);
  if (!Process.waitForFinished(60000) || Process.exitStatus() != QProcess::NormalExit ||
      Process.exitCode() != 0) {
    ADD_FAILURE() << Program.toStdString() << " failed on " << Arguments.join(' ').toStdString()
                  << ": " << Process.readAllStandardError().toStdString()
                  << " (poppler-utils and unrtf are installed by scripts/install-deps.sh)";
    return std::nullopt;
  }
  return Process.readAllStandardOutput();
}

void RenderReportToPdf(TReportPort& Port, TPipelineRegistry* Registry, const std::string& PdfFile) {
  Port.Device = rdPDF;
  Port.PDFFileName = PdfFile;
  TReportPrinter Printer(Registry);
  Printer.OnProgress = [](const TReportProgress&) { return true; };
  Printer.Print(Port);
}

std::string PdfText(const std::string& PdfFile) {
  const auto Output =
      RunReportTool("pdftotext", {"-layout", "-enc", "UTF-8", QString::fromStdString(PdfFile), "-"});
  if (!Output) return {};
  // A face's ligatures come out as one character each; the references spell them out.
  QString Spelled = QString::fromUtf8(*Output);
  static const std::pair<QChar, const char*> Ligatures[] = {
      {QChar(0xFB00), "ff"},  {QChar(0xFB01), "fi"}, {QChar(0xFB02), "fl"}, {QChar(0xFB03), "ffi"},
      {QChar(0xFB04), "ffl"}, {QChar(0xFB05), "st"}, {QChar(0xFB06), "st"}};
  for (const auto& [Ligature, Letters] : Ligatures) Spelled.replace(Ligature, Letters);
  std::string Text;
  std::string Line;
  for (char C : Spelled.toStdString()) {
    if (C == '\n') {
      while (!Line.empty() && Line.back() == ' ') Line.pop_back();
      Text += Line + "\n";
      Line.clear();
    } else {
      Line += C;
    }
  }
  while (!Line.empty() && Line.back() == ' ') Line.pop_back();
  return Text + Line;
}

int PdfPageCount(const std::string& PdfFile) {
  const auto Output = RunReportTool("pdfinfo", {QString::fromStdString(PdfFile)});
  if (!Output) return -1;
  for (const QByteArray& Line : Output->split('\n'))
    if (Line.startsWith("Pages:")) return Line.mid(6).trimmed().toInt();
  ADD_FAILURE() << "pdfinfo tells no page count for " << PdfFile;
  return -1;
}

void ExpectMatchesReference(const std::string& Text, std::string_view Folder,
                            std::string_view Name) {
  const std::filesystem::path Reference =
      std::filesystem::path(BV_TESTS_DIR) / Folder / "data" / Name;
  std::error_code Error;
  if (!std::filesystem::exists(Reference, Error)) {
    std::filesystem::create_directories(Reference.parent_path(), Error);
    std::ofstream(Reference, std::ios::binary) << Text;
    ADD_FAILURE() << "No reference text " << Reference.string()
                  << "; the report's text was written there for review.";
    return;
  }
  const std::string Expected = ReadWhole(Reference);
  if (Expected == Text) return;
  const std::filesystem::path Actual = Reference.string() + ".actual";
  std::ofstream(Actual, std::ios::binary) << Text;
  ADD_FAILURE() << "The report's text differs from " << Reference.string() << " (written to "
                << Actual.string() << "):\n"
                << Text;
}

}  // namespace bv::testing
