#pragma once
// "Export Client Pledge Solicitation and Invoice Data": the period, the items to include or
// exclude (a check tree of meal categories and items), the billing method and pledge option,
// History, the starting invoice number, the merge file and the master document. OK writes the
// merge file (admin/client_bills_export.h) and may open the master document. The choices are kept
// in the data directory's "Brondevalle.ini", section "FormClientBills": read on show, written on
// close.

#include <QDialog>

#include "admin/client_bills_export.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeWidget;

namespace bv {

class TDataModule1;
class TDateRangePair;
class TDBDateEdit;
class TFileDialogPort;

class TFormClientBills : public QDialog {
  Q_OBJECT
 public:
  explicit TFormClientBills(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TFormClientBills() override;

  TDBDateEdit* wwDBDateTimePickerStart() const { return FStart; }
  TDBDateEdit* wwDBDateTimePickerEnd() const { return FEnd; }
  QRadioButton* RzRadioButtonIncludeAll() const { return FIncludeAll; }
  QRadioButton* RzRadioButtonInclude() const { return FInclude; }
  QRadioButton* RzRadioButtonExclude() const { return FExclude; }
  QTreeWidget* RzCheckTreeMealItems() const { return FTree; }
  QComboBox* RzComboBoxBillingMethod() const { return FMethod; }
  QComboBox* RzComboBoxTimePledgeOption() const { return FPledgeOption; }
  QCheckBox* wwCheckBoxPostToHistory() const { return FPostToHistory; }
  QLineEdit* EditStartingInvoiceNumber() const { return FInvoiceNumber; }
  QLineEdit* RzButtonEditFileName() const { return FFileName; }
  QCheckBox* wwCheckBoxLaunchWord() const { return FLaunchWord; }
  QLineEdit* RzButtonEditMergeFile() const { return FMergeFile; }
  QPushButton* ButtonOK() const { return FOK; }

  // The file dialogs of the two buttons; the platform's unless replaced (tests).
  TFileDialogPort* FileDialogs = nullptr;

  void ButtonOKClick();
  void ChooseFileName();
  void ChooseMergeFile();
  // What OK runs with, as the controls stand.
  TClientBillsOptions Options() const;

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  void FormShow();
  void SaveSettings();
  void MethodChanged();
  TDataModule1& FCore;
  TDBDateEdit* FStart;
  TDBDateEdit* FEnd;
  TDateRangePair* FPeriod;
  QRadioButton* FIncludeAll;
  QRadioButton* FInclude;
  QRadioButton* FExclude;
  QTreeWidget* FTree;
  QComboBox* FMethod;
  QComboBox* FPledgeOption;
  QCheckBox* FPostToHistory;
  QLineEdit* FInvoiceNumber;
  QLineEdit* FFileName;
  QCheckBox* FLaunchWord;
  QLineEdit* FMergeFile;
  QPushButton* FOK;
  bool FShown = false;
};

// The line edit with a "..." button beside it that the merge windows give their file names.
QWidget* NewButtonEdit(QWidget* Parent, const char* Name, QLineEdit*& Edit, QToolButton*& Button);
// Opens the master document when the box is checked; says so when it cannot.
void LaunchWordIfChecked(TDataModule1& Core, bool Checked, const QString& MasterDocument);

}  // namespace bv
