/*
 * Carries a report from the window that sets it up to whatever prints it. A port copies the
 * process-wide default printer when it is constructed; LoadFromFile checks and keeps the
 * template's name, and Print passes the port itself to the printer, which reads settings,
 * pipelines and the title callback straight from it. The recording printer takes that same place
 * with a callback of its own and copies what it is given before Print returns. The free functions
 * build message texts and resolve report file names.
 */
#include "app/report_port.h"

#include <QDir>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>

#include "app/db_pipeline.h"
#include "app/report_pipeline.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/codepage.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

// Function-local, so the printer exists from the first call on, even when a port is constructed
// during static initialisation.
TReportPort::TPrinter& DefaultPrinter() {
  static TReportPort::TPrinter Printer;
  return Printer;
}

}  // namespace

const char* ReportDeviceName(TReportDevice Device) {
  switch (Device) {
    case rdScreen:
      return "Screen";
    case rdPrinter:
      return "Printer";
    case rdPDF:
      return "PDF";
    case rdEmail:
      return "E-mail";
    case rdArchive:
      return "ArchiveFile";
    case rdRTF:
      return "RTF";
    case rdXLSX:
      return "XLSData";
  }
  return "";
}

std::string TemplateMissingText(std::string_view Path) {
  return "The requested report template file:\r\n" + std::string(Path) + "\r\ncould not be found.";
}

std::string DesignedReportMissingText(std::string_view Path) {
  return "No report of the agency's own has been made for this command yet.\r\nThe command "
         "prints the report template\r\n" +
         std::string(Path) + "\r\nonce that file is in the data directory.";
}

std::string ReportTemplateNotFound(std::string_view FileName) {
  std::string Text(ReportTemplateNotFoundText);
  Text += "\r\n";
  Text += FileName;
  return Text;
}

std::string ExpandReportFileName(std::string_view FileName) {
  std::string Result(FileName);
  constexpr std::string_view Documents = "($MyDocuments)";
  if (Result.starts_with(Documents)) {
    // The marker counts only at the start of the name. "($MyDocuments)\Report.pdf" becomes the
    // folder followed by "\Report.pdf", and the replacement below then turns the separator into
    // "/".
    const QString Folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    Result = cairn::Utf8ToAnsi(Folder.toStdString()) + Result.substr(Documents.size());
  }
  std::replace(Result.begin(), Result.end(), '\\', '/');
  return Result;
}

std::string ReportFileFolder() {
  const std::string Documents = ExpandReportFileName("($MyDocuments)");
  std::error_code Error;
  if (std::filesystem::is_directory(Documents, Error)) return Documents;
  // A file dialog given a folder that is not there opens the working folder instead.
  return cairn::Utf8ToAnsi(QDir::homePath().toStdString());
}

std::string ReportSaveFileName(std::string_view FileName) {
  constexpr std::string_view Documents = "($MyDocuments)";
  std::string Result = ExpandReportFileName(FileName);
  // The rest after the marker is expanded by itself, so that the fallback to the home folder
  // applies here too; ExpandReportFileName alone would name a documents folder that may not exist.
  if (FileName.starts_with(Documents))
    Result = ReportFileFolder() + ExpandReportFileName(FileName.substr(Documents.size()));
  if (Result.empty()) Result = "Report.pdf";
  if (std::filesystem::path(Result).is_absolute()) return Result;
  return (std::filesystem::path(ReportFileFolder()) / Result).string();
}

TReportPort::TReportPort() : FPrinter(DefaultPrinter()) {}

void TReportPort::SetDefaultPrinter(TPrinter Printer) {
  DefaultPrinter() = std::move(Printer);
}

bool TReportPort::LoadFromFile(const std::string& FileName) {
  std::error_code Error;
  // The error_code form answers false for an unreadable path instead of throwing. A template
  // loaded earlier stays in place then.
  if (!std::filesystem::is_regular_file(FileName, Error)) return false;
  FTemplateFile = FileName;
  return true;
}

void TReportPort::Print() {
  if (FTemplateFile.empty()) throw cairn::Exception(MissingTemplateText);
  if (!FPrinter) throw cairn::Exception(NoReportPrinterText);
  FPrinter(*this);
}

void TReportPort::Reset() {
  FTemplateFile.clear();
  Parameters.clear();
  Pipelines.clear();
  OnTitle = nullptr;
  Device = rdScreen;
  PDFFileName.clear();
  AllowEmail = false;
  Duplex = false;
  FirstGroupOnOddPage = false;
  ShowPrintDialog = false;
}

void TRecordingPrinter::Attach(TReportPort& Port) {
  // The callback holds this recorder's address, so the recorder must outlive the port's use of it.
  // Its local Printed hides the member, hence this->Printed at the end.
  Port.SetPrinter([this](TReportPort& Report) {
    TPrintedReport Printed;
    Printed.TemplateFile = Report.TemplateFile();
    Printed.Info = Report.Info;
    Printed.Parameters = Report.Parameters;
    if (Report.OnTitle) Printed.Title = Report.OnTitle();
    Printed.Device = Report.Device;
    Printed.PDFFileName = Report.PDFFileName;
    Printed.AllowEmail = Report.AllowEmail;
    Printed.Duplex = Report.Duplex;
    Printed.FirstGroupOnOddPage = Report.FirstGroupOnOddPage;
    for (TReportPipeline* Pipeline : Report.Pipelines) {
      // Indexing creates the entry at once, so a pipeline without records still shows up with an
      // empty list.
      std::vector<std::string>& Rows = Printed.Rows[Pipeline->Name()];
      const std::vector<std::string> Names = Pipeline->FieldNames();
      if (auto* Data = dynamic_cast<TDBPipeline*>(Pipeline)) {
        Data->Traverse([&](cairn::TDataSet& Set) {
          std::string Row;
          for (size_t I = 0; I < Names.size(); ++I)
            Row += (I ? "|" : "") + Set.FieldByName(Names[I])->AsString();
          Rows.push_back(Row);
        });
      } else {
        // A just-in-time pipeline may claim far more records than anyone reads.
        Pipeline->BeginTraversal();
        for (; !Pipeline->Eof() && Rows.size() < 1000; Pipeline->Next()) {
          std::string Row;
          for (size_t I = 0; I < Names.size(); ++I)
            Row += (I ? "|" : "") + Pipeline->FieldValue(Names[I]).Text;
          Rows.push_back(Row);
        }
        Pipeline->EndTraversal();
      }
      Pipeline->ReportEnded();
    }
    this->Printed.push_back(std::move(Printed));
  });
}

}  // namespace bv
