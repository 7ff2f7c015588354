#pragma once
// "Grid Export Options": where to write a grid's rows and in which form (CSV or tab-delimited
// text, SYLK, HTML), and whether only the selected rows. No form is chosen when it opens; the
// file's save dialog (with the form's extension and filter) asks before overwriting, and OK
// waits for a file name.

#include <QDialog>
#include <string>

#include "app/ui/file_dialogs.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace bv {

class TFileDialogPort;

class TFormGridExportOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TFormGridExportOptions(QWidget* Parent = nullptr);

  // "T" CSV, "B" tab-delimited, "S" SYLK, "H" HTML; "" with nothing chosen.
  std::string GetExportType() const;
  std::string GetFileName() const;
  QCheckBox* RzCheckBoxSelectedRecordsOnly() const { return FSelectedOnly; }
  // The save dialog's extension and filter as the chosen form sets them.
  const std::string& DefaultExt() const { return FDefaultExt; }
  const std::string& Filter() const { return FFilter; }
  // The file dialogs (tests give scripted ones); by default the platform's.
  void SetFileDialogs(TFileDialogPort* Dialogs) { FDialogs = Dialogs; }

  // The folder button of the file-name edit: the save dialog on the edit's text.
  void RzButtonEditFileNameButtonClick();
  void RzButtonEditFileNameChange();
  void RzComboBoxExportTypeChange();

 private:
  QLineEdit* FFileName;
  QComboBox* FType;
  QCheckBox* FSelectedOnly;
  QPushButton* FOK;
  std::string FDefaultExt = "txt";
  std::string FFilter = "Delimited Text|*.txt|Comma-Separataed Values|*.csv|All Files|*.*";
  TQtFileDialogs FPlatformDialogs;
  TFileDialogPort* FDialogs = nullptr;
};

}  // namespace bv
