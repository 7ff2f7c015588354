#pragma once
// The report's print dialog ("Print"): the printer, the copies and the pages to print, or, with
// "Print to file", the file kind (PDF, RTF, Excel spreadsheet, report archive) and the file's
// name. A workstation without printers prints to a file only.

#include <QDialog>
#include <QStringList>

#include "app/ui/report_output.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace bv {

class TFileDialogPort;
class TPromptService;

class TFormReportPrint : public QDialog {
  Q_OBJECT
 public:
  // Printers: the workstation's printers by name (none: printing to a file only).
  TFormReportPrint(int32_t PageCount, int32_t CurrentPage, const TReportPrintChoice& Initial,
                   QStringList Printers, TFileDialogPort* Dialogs, TPromptService* Prompt,
                   QWidget* Parent = nullptr);

  TReportPrintChoice Choice() const;

  QComboBox* PrinterBox() const { return FPrinter; }
  QCheckBox* ToFileBox() const { return FToFile; }
  QComboBox* FileTypeBox() const { return FFileType; }
  QLineEdit* FileNameEdit() const { return FFileName; }
  QRadioButton* PagesButton() const { return FPages; }
  QSpinBox* FromBox() const { return FFrom; }
  QSpinBox* ToBox() const { return FTo; }
  QSpinBox* CopiesBox() const { return FCopies; }

  void done(int Result) override;

 private:
  void Browse();
  void Enable();
  void Warn(const std::string& Text);
  int32_t FPageCount, FCurrentPage;
  TFileDialogPort* FDialogs;
  TPromptService* FPrompt;
  QComboBox* FPrinter;
  QSpinBox* FCopies;
  QRadioButton* FAll;
  QRadioButton* FCurrent;
  QRadioButton* FPages;
  QSpinBox* FFrom;
  QSpinBox* FTo;
  QCheckBox* FToFile;
  QComboBox* FFileType;
  QLineEdit* FFileName;
  QPushButton* FBrowse;
};

}  // namespace bv
