/*
 * Sends a finished report to its destination: WriteReportFile picks the writer for the file kind,
 * and PrintReportPages paints a range of pages, once per copy, through a single painter.
 */
#include "app/ui/report_output.h"

#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <filesystem>

#include "app/report_archive.h"
#include "app/report_engine.h"
#include "app/ui/report_painter.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

void WriteReportFile(const TReportDocument& Document, TReportFileKind Kind,
                     const std::string& FileName, const std::function<bool(size_t Page)>& Progress) {
  switch (Kind) {
    case rfPDF:
      WriteReportPdf(Document, FileName, Progress);
      return;
    case rfRTF:
      WriteReportRtf(Document, FileName);
      return;
    case rfXLSX:
      WriteReportXlsx(Document, FileName);
      return;
    case rfArchive:
      WriteReportArchive(Document, FileName);
      return;
  }
}

void PrintReportPages(QPrinter& Printer, const TReportDocument& Document,
                      const TReportPrintChoice& Choice,
                      const std::function<bool(size_t Page)>& Progress) {
  const size_t Count = Document.Pages.size();
  // Page numbers from 1 become a half-open range from 0: pages 2 to 4 give First 1 and Last 4, so
  // indexes 1, 2 and 3 are painted.
  const size_t First = Choice.FromPage > 0 ? size_t(Choice.FromPage) - 1 : 0;
  const size_t Last = Choice.ToPage > 0 ? std::min(Count, size_t(Choice.ToPage)) : Count;
  QPainter Painter(&Printer);
  size_t Done = 0;
  bool Any = false;
  for (int32_t Copy = 0; Copy < std::max(1, Choice.Copies); ++Copy)
    for (size_t Page = First; Page < Last; ++Page) {
      // The break comes before every page but the very first, also between copies, so no blank
      // sheet follows the last.
      if (Any) Printer.newPage();
      Any = true;
      PaintReportPage(Painter, Document, Page);
      // Progress gets a running count over all copies, not the page number.
      if (Progress && !Progress(++Done)) throw EReportCancelled();
    }
}

std::string WithReportExtension(const std::string& FileName, TReportFileKind Kind) {
  std::filesystem::path Path(FileName);
  Path.replace_extension(ReportFileType(Kind).Extension);
  return Path.string();
}

}  // namespace bv
