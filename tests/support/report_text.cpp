/*
 * Turns printed reports into text and bar widths that tests can compare. A report is printed to a
 * PDF file, outside programs run by RunReportTool turn that into text, document information or a
 * page image, and the result is normalised here. Bar codes are found by scanning the image and
 * reduced to widths in modules; Code128Modules brings the encoder's own bars to the same form, so
 * the two compare directly. Failures are recorded without ending the test, and callers then get an
 * empty result or -1.
 */
#include "tests/support/report_text.h"

#include <gtest/gtest.h>

#include <zint.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QStringList>
#include <filesystem>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "app/report_barcode.h"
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

// waitForFinished blocks for up to 60 seconds and is also false when the program cannot be
// started. Both cases, a crash and a non-zero exit code are recorded here, so callers need only
// stop on an empty result.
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
  // Spaces at line ends are dropped so that layout padding does not count as a difference; a last
  // line without a newline gets none added.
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

namespace {

// Bar and space widths in pixels, first bar to last.
std::vector<int> RunWidths(const std::vector<std::pair<int, int>>& Bars) {
  // Each bar is a half-open pixel range, so bars 10-13 and 16-18 give 3, 3, 2; n bars give 2n - 1
  // widths.
  std::vector<int> Widths;
  for (size_t I = 0; I < Bars.size(); ++I) {
    if (I > 0) Widths.push_back(Bars[I].first - Bars[I - 1].second);
    Widths.push_back(Bars[I].second - Bars[I].first);
  }
  return Widths;
}

// Widths in modules: the narrowest element is one module wide; the others are whole multiples.
std::vector<int> InModules(const std::vector<double>& Widths) {
  // Widths must not be empty. For 3, 4, 7 and 11 pixels the limit is 4.5, so 3 and 4 average to a
  // unit of 3.5 and the result is 1, 1, 2, 3; dividing by 3 would make the 11 four modules wide.
  double Module = *std::min_element(Widths.begin(), Widths.end());
  // The narrowest pixel run is a module give or take the edges' rounding: average the elements
  // that round to one module for the unit.
  double Sum = 0;
  int Count = 0;
  for (double W : Widths)
    if (W < Module * 1.5) Sum += W, ++Count;
  Module = Sum / Count;
  std::vector<int> Modules;
  for (double W : Widths) Modules.push_back(int(std::lround(W / Module)));
  return Modules;
}

}  // namespace

std::vector<std::vector<int>> PdfBarcodes(const std::string& PdfFile, int Page) {
  QTemporaryDir Folder;
  const QString Stem = Folder.path() + "/page";
  const QString Number = QString::number(Page);
  // At 300 dots per inch a millimetre is about 11.8 pixels, so the limits below, 35 and 47 pixels,
  // are about 3 mm and 4 mm. The -singlefile option keeps the page number out of the image's name,
  // which is then Stem plus ".png".
  if (!RunReportTool("pdftoppm", {"-r", "300", "-gray", "-png", "-singlefile", "-f", Number, "-l",
                            Number, QString::fromStdString(PdfFile), Stem}))
    return {};
  const QImage Image = QImage(Stem + ".png").convertToFormat(QImage::Format_Grayscale8);
  if (Image.isNull()) {
    ADD_FAILURE() << "pdftoppm gave no page image of " << PdfFile;
    return {};
  }
  // A bar code is a cluster of dark runs, no two further apart than 3 mm, repeated unchanged
  // row after row.
  constexpr int MaxGap = 35, MinRows = 47, MinBars = 8;
  struct TCandidate {
    std::vector<std::pair<int, int>> Bars;
    int Rows = 0;
  };
  std::vector<TCandidate> Open;
  std::vector<std::vector<int>> Found;
  const auto Close = [&](const TCandidate& C) {
    if (C.Rows < MinRows) return;
    const std::vector<int> Pixels = RunWidths(C.Bars);
    Found.push_back(InModules(std::vector<double>(Pixels.begin(), Pixels.end())));
  };
  // Runs one step past the last row: with no clusters there, every open candidate ends, so a code
  // reaching the bottom edge is still reported.
  for (int Y = 0; Y <= Image.height(); ++Y) {
    std::vector<std::vector<std::pair<int, int>>> Clusters;
    if (Y < Image.height()) {
      const uchar* Line = Image.constScanLine(Y);
      std::vector<std::pair<int, int>> Runs;
      for (int X = 0; X < Image.width();) {
        if (Line[X] >= 128) {
          ++X;
          continue;
        }
        const int Start = X;
        while (X < Image.width() && Line[X] < 128) ++X;
        Runs.emplace_back(Start, X);
      }
      for (const auto& Run : Runs) {
        // A run starting 35 pixels after the last one ended still joins its cluster; at 36 a new
        // one begins.
        if (Clusters.empty() || Run.first - Clusters.back().back().second > MaxGap)
          Clusters.emplace_back();
        Clusters.back().push_back(Run);
      }
      std::erase_if(Clusters, [](const auto& C) { return int(C.size()) < MinBars; });
    }
    std::vector<TCandidate> Next;
    for (auto& Cluster : Clusters) {
      // A candidate whose bars match to the pixel moves from Open to Next with its count raised.
      // What is left in Open did not continue in this row, so it is closed below and reported only
      // if it lasted 47 rows.
      const auto Same = std::find_if(Open.begin(), Open.end(),
                                     [&](const TCandidate& C) { return C.Bars == Cluster; });
      TCandidate Candidate{std::move(Cluster), 1};
      if (Same != Open.end()) {
        Candidate.Rows = Same->Rows + 1;
        Open.erase(Same);
      }
      Next.push_back(std::move(Candidate));
    }
    for (const TCandidate& Ended : Open) Close(Ended);
    Open = std::move(Next);
  }
  return Found;
}

std::vector<int> Code128Modules(std::string_view Data) {
  const TBarcodeShape Shape = EncodeBarcode(BARCODE_CODE128, Data);
  std::vector<std::pair<double, double>> Bars;
  for (const TReportBar& Bar : Shape.Bars) Bars.emplace_back(Bar.Left, Bar.Left + Bar.Width);
  // Widths are taken between neighbours, so the bars must run from left to right.
  std::sort(Bars.begin(), Bars.end());
  std::vector<double> Widths;
  for (size_t I = 0; I < Bars.size(); ++I) {
    if (I > 0) Widths.push_back(Bars[I].first - Bars[I - 1].second);
    Widths.push_back(Bars[I].second - Bars[I].first);
  }
  return InModules(Widths);
}

std::string SourceDirectory() {
  // Worked out on the path text alone, without looking at the disk: "/src/tests" gives "/src/",
  // with the slash at the end.
  return (std::filesystem::path(BV_TESTS_DIR) / "..").lexically_normal().string();
}

void ExpectMatchesReference(const std::string& Text, std::string_view Folder,
                            std::string_view Name) {
  const std::filesystem::path Reference =
      std::filesystem::path(BV_TESTS_DIR) / Folder / "data" / Name;
  std::error_code Error;
  // A first run without a reference writes one and fails; the next run compares with it. An
  // existing reference is not overwritten: differing text goes beside it in a file with ".actual"
  // added to the name.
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
