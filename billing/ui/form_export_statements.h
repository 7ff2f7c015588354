#pragma once
// "Export Statements to Mail-Merge File": the period (shown and kept; the export itself is not
// limited by it), the most statements per client (1 to 24), the description for invoices
// without one, the customers to include and the file. OK writes the merge file
// (billing/statement_export.h) under a progress box and says how it went. The choices are kept
// in the data directory's "Brondevalle.ini", section "ExportARStatements": read on show, written
// on close.

#include <QDialog>

#include "billing/statement_export.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace bv {

class TDataModule1;
class TDateRangePair;
class TDBDateEdit;
class TFileDialogPort;

class TFormExportStatements : public QDialog {
  Q_OBJECT
 public:
  explicit TFormExportStatements(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TFormExportStatements() override;

  TDBDateEdit* DateStart() const { return FStart; }
  TDBDateEdit* DateEnd() const { return FEnd; }
  QSpinBox* wwDBSpinEditMaxStatements() const { return FMax; }
  QLineEdit* EditStatementDescription() const { return FDescription; }
  QComboBox* ComboBoxCustomerType() const { return FCustomerType; }
  QComboBox* ComboBoxExportType() const { return FExportType; }
  QLineEdit* EditDataFileName() const { return FFileName; }
  QPushButton* ButtonOK() const { return FOK; }

  // The save dialog of the file button; the platform's unless replaced (tests).
  TFileDialogPort* FileDialogs = nullptr;

  void ButtonOKClick();
  void ChooseFile();

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  std::string IniFileName() const;
  void SaveSettings();
  TDataModule1& FCore;
  TDBDateEdit* FStart;
  TDBDateEdit* FEnd;
  TDateRangePair* FPeriod;
  QSpinBox* FMax;
  QLineEdit* FDescription;
  QComboBox* FCustomerType;
  QComboBox* FExportType;
  QLineEdit* FFileName;
  QPushButton* FOK;
};

}  // namespace bv
