#include "app/ui/form_report_preview.h"

#include <QAction>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>

#include "app/prompt_service.h"
#include "app/report_port.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/message_box_prompt.h"
#include "app/ui/qt_text.h"
#include "app/ui/report_painter.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

std::unique_ptr<QPrinter> NewReportPrinter(const TReportDocument& Document,
                                           const TReportOutputOptions& Options) {
  auto Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (!Options.PrinterName.empty() && Options.PrinterName != "Default")
    Printer->setPrinterName(ToQString(Options.PrinterName));
  Printer->setFullPage(true);
  const TReportPageSetup& Page = Document.Page;
  Printer->setPageSize(QPageSize(QSizeF(Page.PaperWidth, Page.PaperHeight), QPageSize::Millimeter,
                                 QString(), QPageSize::ExactMatch));
  Printer->setPageOrientation(Page.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  Printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  Printer->setDocName(ToQString(Document.DocumentName));
  // The settings' horizontal duplex: the sheet turns over its short edge.
  Printer->setDuplex(Options.Duplex ? QPrinter::DuplexShortSide : QPrinter::DuplexNone);
  return Printer;
}

TFormReportPreview::TFormReportPreview(std::shared_ptr<const TReportDocument> Document,
                                       TReportOutputOptions Options, QWidget* Parent)
    : TFormReportPreview(NewReportPrinter(*Document, Options), Document, std::move(Options),
                         Parent) {}

TFormReportPreview::TFormReportPreview(std::unique_ptr<QPrinter> Printer,
                                       std::shared_ptr<const TReportDocument> Document,
                                       TReportOutputOptions Options, QWidget* Parent)
    : QPrintPreviewDialog(Printer.get(), Parent),
      FPrinter(std::move(Printer)),
      FDocument(std::move(Document)),
      FOptions(std::move(Options)) {
  setObjectName("FormReportPreview");
  setWindowTitle(ToQString(FDocument->DocumentName));
  connect(this, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* Target) {
    QPainter Painter(Target);
    PaintReport(Painter, *Target, *FDocument);
  });
  if (QToolBar* Bar = findChild<QToolBar*>()) {
    Bar->addSeparator();
    QAction* Save = Bar->addAction("Save as &PDF...", this, &TFormReportPreview::SaveAsPdf);
    Save->setObjectName("ActionSaveAsPdf");
    Save->setToolTip("Save the report as a PDF file");
    if (FOptions.AllowEmail && FOptions.Email) {
      QAction* Mail = Bar->addAction("&E-mail", this, &TFormReportPreview::Email);
      Mail->setObjectName("ActionEmail");
      Mail->setToolTip("Send the report as a PDF attachment");
    }
  }
  resize(900, 1000);
}

TFormReportPreview::~TFormReportPreview() = default;

int TFormReportPreview::PageCount() const {
  return PreviewWidget() ? PreviewWidget()->pageCount() : 0;
}

QPrintPreviewWidget* TFormReportPreview::PreviewWidget() const {
  return findChild<QPrintPreviewWidget*>();
}

void TFormReportPreview::SaveAsPdf() {
  TQtFileDialogs Platform(this);
  TFileDialogPort& Dialogs = FOptions.FileDialogs ? *FOptions.FileDialogs : Platform;
  TFileDialogRequest Request;
  Request.Title = "Save the report as a PDF file";
  Request.Filter = "PDF files|*.pdf";
  Request.DefaultExt = "pdf";
  Request.InitialDir = ExpandReportFileName(FOptions.ExportFileName);
  const std::optional<std::string> FileName = Dialogs.SaveFile(Request);
  if (!FileName) return;
  try {
    WriteReportPdf(*FDocument, *FileName);
  } catch (const std::exception& E) {
    ShowError(E.what());
  }
}

void TFormReportPreview::ShowError(const std::string& Text) {
  if (FOptions.Prompt) {
    FOptions.Prompt->Show(pkError, Text);
  } else {
    TMessageBoxPrompt(this).Show(pkError, Text);
  }
}

void TFormReportPreview::Email() {
  try {
    FOptions.Email(*FDocument);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    ShowError(E.what());
  }
}

}  // namespace bv
