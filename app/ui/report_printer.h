#pragma once
// The report layer's printer, behind every report port of the program: it refuses a template
// file that is not there ("Report template not found", CR LF, the file), loads the template,
// finds the pipelines it names (those handed to the port first, then those the data modules
// registered), lays the report out while a progress window shows the records done (Cancel stops
// it) and sends the pages to the port's device: the preview, the printer (duplex when asked), a
// PDF, RTF, spreadsheet or archive file, or an e-mail that carries the PDF to the user's mail
// program. With the print dialog the user chooses a printer or a file. The progress is the notice
// window's, through the data module, once a report takes longer than a moment.

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/mail_message.h"
#include "app/report_document.h"
#include "app/report_engine.h"
#include "app/ui/form_report_preview.h"

class QPrinter;

namespace bv {

class TDataModule1;
class TFormReportPrint;
class TPipelineRegistry;
class TPromptService;
class TReportPort;

class TReportPrinter {
 public:
  explicit TReportPrinter(TPipelineRegistry* Registry = nullptr, TPromptService* Prompt = nullptr);
  // The module's registered pipelines, its prompts and its notice window's progress.
  explicit TReportPrinter(const TDataModule1& Module);

  void Print(TReportPort& Port);
  // The laid-out report of the port's template, without output.
  TReportDocument Render(TReportPort& Port);

  // The window the progress and the preview belong to (the active window when none).
  QPointer<QWidget> Parent;
  // How the preview is shown; modally unless replaced.
  std::function<void(TFormReportPreview& Preview)> ShowPreview;
  // The printer a report prints on, set up for it; raises when the workstation has none.
  std::function<std::unique_ptr<QPrinter>(const TReportDocument&, const TReportOutputOptions&)>
      MakePrinter;
  // How the print dialog is shown (modally unless replaced); true for OK.
  std::function<bool(TFormReportPrint& Dialog)> RunPrintDialog;
  // The workstation's printers (QPrinterInfo's unless replaced).
  std::function<QStringList()> Printers;
  // Hands a message with the PDF attached to the mail program (HandToMailProgram unless
  // replaced).
  std::function<void(const TMailMessage& Message, const std::string& MessageFile)> SendMail;
  // Told of the records done; false cancels. Unless replaced, the notice window shows them with
  // Cancel (a progress dialog of its own without a module).
  std::function<bool(const TReportProgress& Progress)> OnProgress;
  // How long a report runs before its progress shows, in milliseconds.
  int ProgressDelay = 400;
  // Where the PDF files of e-mails are written (the system's temporary folder when empty).
  std::string TemporaryFolder;
  TFileDialogPort* FileDialogs = nullptr;

 private:
  void Send(TReportPort& Port, std::shared_ptr<const TReportDocument> Document);
  void Email(const TReportDocument& Document);
  // The progress of painting Pages pages, shown as the records' is.
  std::function<bool(size_t Page)> PagesProgress(size_t Pages, QWidget* Owner) const;
  TPipelineRegistry* FRegistry;
  TPromptService* FPrompt;
  const TDataModule1* FModule = nullptr;
};

// Makes the report layer the printer of every report port made from now on; the module must
// outlive the ports. RemoveReportLayer undoes it.
void InstallReportLayer(const TDataModule1& Module);
void RemoveReportLayer();

}  // namespace bv
