#pragma once
// The port through which windows print reports: the template loaded from a file, the report's
// parameters, the data pipelines it reads (besides those the data modules register), the
// callback that fills its title, the page it prints on (a loaded template may give its own),
// the device (screen preview, printer, a PDF file or an e-mail) and the output options. What
// prints it stands behind the port as its printer: the report layer of the windows, which the
// program makes the printer of every port (SetDefaultPrinter); a recording printer keeps every
// report handed to it, with the rows its pipelines gave at that moment.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/report_document.h"
#include "app/report_page_setup.h"

namespace bv {

class TDBPipeline;
class TReportPipeline;

enum TReportDevice : uint8_t { rdScreen, rdPrinter, rdPDF, rdEmail, rdArchive, rdRTF, rdXLSX };

// "Screen", "Printer", "PDF", "E-mail", "ArchiveFile", "RTF" or "XLSData", as the report settings
// name the devices.
const char* ReportDeviceName(TReportDevice Device);

inline constexpr std::string_view MissingTemplateText =
    "Could not locate the report template file:\n\r";
inline constexpr std::string_view NoReportPrinterText =
    "No report printer is available on this workstation.";
// The printing procedure's refusal of a template file that is not there, before anything is
// loaded: this text, CR LF and the file name.
inline constexpr std::string_view ReportTemplateNotFoundText = "Report template not found";
std::string ReportTemplateNotFound(std::string_view FileName);
// The error dialog of a window's own template that is not in the data directory.
std::string TemplateMissingText(std::string_view Path);
// What a command whose report the agency designs itself says while none has been saved: the
// program ships no such template.
std::string DesignedReportMissingText(std::string_view Path);

// A report file name of the settings with "($MyDocuments)" standing for the user's documents
// folder, and "\" for the folder separator.
std::string ExpandReportFileName(std::string_view FileName);

// The folder a report file goes to when its name gives none: the user's documents folder (the
// home folder where there is none), never the program's working folder.
std::string ReportFileFolder();
// The file a report proposes or writes for a name of the settings or of a window: expanded as
// above, a name without a folder (or a relative one) placed in ReportFileFolder().
std::string ReportSaveFileName(std::string_view FileName);

class TReportPort {
 public:
  using TPrinter = std::function<void(TReportPort& Report)>;

  TReportPort();

  // Loads the template; false (and nothing loaded) when the file does not exist.
  bool LoadFromFile(const std::string& FileName);
  const std::string& TemplateFile() const { return FTemplateFile; }

  std::map<std::string, std::string> Parameters;
  std::vector<TReportPipeline*> Pipelines;
  // Gives the title field's text as the report prints; empty leaves the template's.
  std::function<std::string()> OnTitle;
  TReportDevice Device = rdScreen;
  // The file a file device writes; empty: the export file name (with the device's extension),
  // or the archive file name for the archive.
  std::string PDFFileName;
  bool AllowEmail = false;
  // The report's stored settings, which a loaded template may override.
  TReportPageSetup PageSetup;
  std::string DocumentName = "Report";
  std::string ExportFileName = "($MyDocuments)\\Report.pdf";
  std::string ArchiveFileName = "($MyDocuments)\\ReportArchive.raf";
  // What the PDF, RTF and spreadsheet files say of the report; stored, as the page setup is.
  TReportDocumentInfo Info;
  // Printing on both sides of the sheet, and each break of the report's first group starting
  // on an odd page.
  bool Duplex = false;
  bool FirstGroupOnOddPage = false;
  // The printer dialog before printing.
  bool ShowPrintDialog = false;

  // Hands the report to the printer; raises NoReportPrinterText without one, and
  // MissingTemplateText + nothing when no template is loaded.
  void Print();
  // Forgets the template, parameters, pipelines, title callback and output options; the page
  // setup, the document information and the printer stay.
  void Reset();

  void SetPrinter(TPrinter Printer) { FPrinter = std::move(Printer); }
  bool HasPrinter() const { return bool(FPrinter); }
  // The printer every port made from now on starts with (none until the program sets one).
  static void SetDefaultPrinter(TPrinter Printer);

 private:
  std::string FTemplateFile;
  TPrinter FPrinter;
};

// What one Print handed over.
struct TPrintedReport {
  std::string TemplateFile;
  TReportDocumentInfo Info;
  std::map<std::string, std::string> Parameters;
  std::string Title;
  TReportDevice Device = rdScreen;
  // The file a file device writes; empty: the export file name (with the device's extension),
  // or the archive file name for the archive.
  std::string PDFFileName;
  bool AllowEmail = false;
  bool Duplex = false;
  bool FirstGroupOnOddPage = false;
  // By pipeline name: each row as its fields' texts joined by "|".
  std::map<std::string, std::vector<std::string>> Rows;
};

class TRecordingPrinter {
 public:
  void Attach(TReportPort& Port);
  std::vector<TPrintedReport> Printed;
};

}  // namespace bv
