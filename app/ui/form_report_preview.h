#pragma once
// The report preview: the laid-out pages one at a time at the zoom chosen, beside an outline (a
// node per page, and a node per group break where the report has groups) and the pages'
// thumbnails. The tool bar prints (the print dialog: a printer, or a PDF, RTF, spreadsheet or
// archive file), saves the report as a file of those kinds, opens a report archive in the
// preview, e-mails the PDF when the report allows it, moves between pages and searches the text.
//
// It works from the keyboard: Ctrl+F goes to the search text, Enter and F3 find the next match
// (on any page, the page shown changes to it and the match is marked), PageUp and PageDown move
// a page, Home and End go to the first and last page, Ctrl+P prints and Escape closes.

#include <QDialog>
#include <QImage>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/report_document.h"
#include "app/ui/report_output.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace bv {

class TFileDialogPort;
class TFormReportPrint;
class TPromptService;
class TReportPageView;

struct TReportOutputOptions {
  bool AllowEmail = false;
  std::string ExportFileName;  // the file name the save dialogs propose
  std::string ArchiveFileName;
  bool Duplex = false;
  std::string PrinterName = "Default";
  // Writes the PDF of the report and hands it to the mail program.
  std::function<void(const TReportDocument& Document)> Email;
  TFileDialogPort* FileDialogs = nullptr;  // nullptr: the platform's dialogs
  TPromptService* Prompt = nullptr;        // nullptr: message boxes
  // How the print dialog is shown (modally unless replaced); true for OK.
  std::function<bool(TFormReportPrint& Dialog)> RunPrintDialog;
  // The printer a report prints on (NewReportPrinter on a workstation printer unless replaced).
  std::function<std::unique_ptr<QPrinter>(const TReportDocument&, const TReportOutputOptions&)>
      MakePrinter;
  // The workstation's printers (QPrinterInfo's unless replaced).
  std::function<QStringList()> Printers;
};

// A printer set up for the document's page (the whole sheet, no margins of its own).
std::unique_ptr<QPrinter> NewReportPrinter(const TReportDocument& Document,
                                           const TReportOutputOptions& Options);

// The page drawn as the preview shows it, at Scale times its size at the screen's resolution.
QImage ReportPageImage(const TReportDocument& Document, size_t Page, double Scale,
                       double DevicePixelRatio = 1);

// The "<FindText>" the search text starts with, as the report settings give it.
inline constexpr const char* DefaultFindText = "<FindText>";

class TFormReportPreview : public QDialog {
  Q_OBJECT
 public:
  TFormReportPreview(std::shared_ptr<const TReportDocument> Document, TReportOutputOptions Options,
                     QWidget* Parent = nullptr);
  ~TFormReportPreview() override;

  int PageCount() const;
  const TReportDocument& Document() const { return *FDocument; }
  // The page shown, from 0.
  int CurrentPage() const { return FPage; }
  void ShowPage(int Page);
  // The zoom: 1 shows the page at its size; "Page Width" and "Whole Page" follow the window.
  double Scale() const;
  // The page shown, as drawn.
  QImage ShownImage() const;

  QToolBar* ToolBar() const { return FToolBar; }
  QTreeWidget* Outline() const { return FOutline; }
  QListWidget* Thumbnails() const { return FThumbnails; }
  QLineEdit* FindEdit() const { return FFind; }
  QLabel* FindStatus() const { return FFindStatus; }
  QComboBox* ZoomBox() const { return FZoom; }
  QWidget* PageView() const;

  // The next match of the search text after the one marked (from the page shown when none);
  // false, and the status says so, when the report has none.
  bool FindNext();
  // The tool bar's commands.
  void Print();
  void SaveAs();
  void SaveAsPdf();
  void OpenArchive();
  // Shows the pages of a report archive in this preview; a file that cannot be read is said
  // and changes nothing. Answers whether it was shown.
  bool ShowArchive(const std::string& FileName);
  void Email();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void SetDocument(std::shared_ptr<const TReportDocument> Document);
  void FillOutline();
  void RenderThumbnails(int From);
  void Rezoom();
  void UpdateControls();
  void SaveFile(TReportFileKind Kind, const std::string& FileName);
  // The file the save and print dialogs propose: the report's export name in the folder it
  // goes to (ReportSaveFileName), as a PDF when Pdf or when the name gives no kind.
  std::string ProposedFileName(bool Pdf) const;
  std::optional<std::string> AskSaveFile(const std::string& Title, const std::string& Filter,
                                         bool Pdf);
  void ShowError(const std::string& Text);
  TFileDialogPort& Dialogs(class TQtFileDialogs& Platform);

  std::shared_ptr<const TReportDocument> FDocument;
  TReportOutputOptions FOptions;
  int FPage = 0;
  // The match marked: its page, item and line; -1 for none.
  int FMatchPage = -1, FMatchItem = -1, FMatchLine = -1;
  QString FMatchText;
  bool FFilling = false;
  int FThumbnailBatch = 0;
  QSize FFittedTo;  // stops a batch of an earlier document
  QToolBar* FToolBar;
  QSplitter* FSplit;
  QTreeWidget* FOutline;
  QListWidget* FThumbnails;
  QScrollArea* FArea;
  TReportPageView* FView;
  QSpinBox* FPageBox;
  QLabel* FPageCount;
  QComboBox* FZoom;
  QLineEdit* FFind;
  QLabel* FFindStatus;
  QAction* FEmail = nullptr;
};

}  // namespace bv
