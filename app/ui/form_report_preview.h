#pragma once
// The report preview: the laid-out pages in the platform's print preview (zoom, page view,
// printing through the printer dialog), with "Save as PDF" and, when the report allows it,
// "E-mail" (the PDF handed to the user's mail program).

#include <QPrintPreviewDialog>
#include <functional>
#include <memory>
#include <string>

#include "app/report_document.h"

class QPrinter;
class QPrintPreviewWidget;

namespace bv {

class TFileDialogPort;
class TPromptService;

struct TReportOutputOptions {
  bool AllowEmail = false;
  std::string ExportFileName;  // the PDF name the save dialog proposes
  bool Duplex = false;
  std::string PrinterName = "Default";
  // Writes the PDF of the report and hands it to the mail program.
  std::function<void(const TReportDocument& Document)> Email;
  TFileDialogPort* FileDialogs = nullptr;  // nullptr: the platform's dialogs
  TPromptService* Prompt = nullptr;        // nullptr: message boxes
};

// A printer set up for the document's page (the whole sheet, no margins of its own).
std::unique_ptr<QPrinter> NewReportPrinter(const TReportDocument& Document,
                                           const TReportOutputOptions& Options);

class TFormReportPreview : public QPrintPreviewDialog {
  Q_OBJECT
 public:
  TFormReportPreview(std::shared_ptr<const TReportDocument> Document, TReportOutputOptions Options,
                     QWidget* Parent = nullptr);
  ~TFormReportPreview() override;

  int PageCount() const;
  QPrintPreviewWidget* PreviewWidget() const;
  const TReportDocument& Document() const { return *FDocument; }
  // The commands of the tool bar's own buttons.
  void SaveAsPdf();
  void Email();

 private:
  TFormReportPreview(std::unique_ptr<QPrinter> Printer,
                     std::shared_ptr<const TReportDocument> Document, TReportOutputOptions Options,
                     QWidget* Parent);
  void ShowError(const std::string& Text);
  std::unique_ptr<QPrinter> FPrinter;
  std::shared_ptr<const TReportDocument> FDocument;
  TReportOutputOptions FOptions;
};

}  // namespace bv
