#include "app/report_port.h"

#include <filesystem>

#include "app/db_pipeline.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

const char* ReportDeviceName(TReportDevice Device) {
  switch (Device) {
    case rdScreen:
      return "Screen";
    case rdPrinter:
      return "Printer";
    case rdPDF:
      return "PDF";
  }
  return "";
}

bool TReportPort::LoadFromFile(const std::string& FileName) {
  std::error_code Error;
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
}

void TRecordingPrinter::Attach(TReportPort& Port) {
  Port.SetPrinter([this](TReportPort& Report) {
    TPrintedReport Printed;
    Printed.TemplateFile = Report.TemplateFile();
    Printed.Parameters = Report.Parameters;
    if (Report.OnTitle) Printed.Title = Report.OnTitle();
    Printed.Device = Report.Device;
    Printed.PDFFileName = Report.PDFFileName;
    Printed.AllowEmail = Report.AllowEmail;
    for (TDBPipeline* Pipeline : Report.Pipelines) {
      std::vector<std::string>& Rows = Printed.Rows[Pipeline->Name()];
      const std::vector<std::string> Names = Pipeline->FieldNames();
      Pipeline->Traverse([&](cairn::TDataSet& Data) {
        std::string Row;
        for (size_t I = 0; I < Names.size(); ++I)
          Row += (I ? "|" : "") + Data.FieldByName(Names[I])->AsString();
        Rows.push_back(Row);
      });
      Pipeline->ReportEnded();
    }
    this->Printed.push_back(std::move(Printed));
  });
}

}  // namespace bv
