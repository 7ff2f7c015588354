#pragma once
// The port through which windows print reports: the template loaded from a file, the report's
// parameters, the data pipelines it reads, the callback that fills its title field, the device
// (screen preview, printer or a PDF file) and whether the preview may e-mail it. What prints it
// stands behind the port as its printer; a recording printer keeps every report handed to it,
// with the rows its pipelines gave at that moment.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class TDBPipeline;

enum TReportDevice : uint8_t { rdScreen, rdPrinter, rdPDF };

// "Screen", "Printer" or "PDF", as the report settings name the devices.
const char* ReportDeviceName(TReportDevice Device);

inline constexpr std::string_view MissingTemplateText =
    "Could not locate the report template file:\n\r";
inline constexpr std::string_view NoReportPrinterText =
    "No report printer is available on this workstation.";

class TReportPort {
 public:
  // Loads the template; false (and nothing loaded) when the file does not exist.
  bool LoadFromFile(const std::string& FileName);
  const std::string& TemplateFile() const { return FTemplateFile; }

  std::map<std::string, std::string> Parameters;
  std::vector<TDBPipeline*> Pipelines;
  // Gives the title field's text as the report prints; empty leaves the template's.
  std::function<std::string()> OnTitle;
  TReportDevice Device = rdScreen;
  std::string PDFFileName;
  bool AllowEmail = false;

  // Hands the report to the printer; raises NoReportPrinterText without one, and
  // MissingTemplateText + nothing when no template is loaded.
  void Print();
  // Forgets the template, parameters, pipelines and title callback; the printer stays.
  void Reset();

  using TPrinter = std::function<void(TReportPort& Report)>;
  void SetPrinter(TPrinter Printer) { FPrinter = std::move(Printer); }

 private:
  std::string FTemplateFile;
  TPrinter FPrinter;
};

// What one Print handed over.
struct TPrintedReport {
  std::string TemplateFile;
  std::map<std::string, std::string> Parameters;
  std::string Title;
  TReportDevice Device = rdScreen;
  std::string PDFFileName;
  bool AllowEmail = false;
  // By pipeline name: each row as its fields' texts joined by "|".
  std::map<std::string, std::vector<std::string>> Rows;
};

class TRecordingPrinter {
 public:
  void Attach(TReportPort& Port);
  std::vector<TPrintedReport> Printed;
};

}  // namespace bv
