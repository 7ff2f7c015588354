#pragma once
// Where a laid-out report goes once it is made: a file of one of the report file kinds (PDF,
// RTF, spreadsheet, report archive) or a printer, as the print dialog or a report's device
// chose it.

#include <functional>
#include <memory>
#include <string>

#include "app/report_document.h"
#include "app/report_export.h"

class QPrinter;

namespace bv {

// What the print dialog chose.
struct TReportPrintChoice {
  bool ToFile = false;
  TReportFileKind FileKind = rfPDF;
  std::string FileName;
  std::string PrinterName = "Default";
  int32_t Copies = 1;
  // Pages 1 .. count; 0 for the first and last page of the report.
  int32_t FromPage = 0;
  int32_t ToPage = 0;
};

// Writes the document to a file of the kind; Progress (told each page painted, false stops)
// serves the PDF. Raises cairn::Exception naming the file when it cannot be written.
void WriteReportFile(const TReportDocument& Document, TReportFileKind Kind,
                     const std::string& FileName,
                     const std::function<bool(size_t Page)>& Progress = {});

// Paints the pages of the choice's range, as many copies as it asks, on the printer.
void PrintReportPages(QPrinter& Printer, const TReportDocument& Document,
                      const TReportPrintChoice& Choice,
                      const std::function<bool(size_t Page)>& Progress = {});

// The file name of a file kind where the settings name another: the same name with the kind's
// extension ("Report.pdf" becomes "Report.rtf").
std::string WithReportExtension(const std::string& FileName, TReportFileKind Kind);

}  // namespace bv
