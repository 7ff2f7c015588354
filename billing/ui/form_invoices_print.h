#pragma once
// The invoice print windows: the print data holder "FormInvoicesPrintData", the print dialog
// "Print Invoices" (all unprinted invoices or one selected invoice, with labels or an address file
// for a mail merge), the print-results question "Print Results", the PDF run "Generating
// invoices..." for customers who prefer e-mail with its question "Mark As Printed?", and the
// print setup "Invoice Print Setup" (message, copies, terms switch and the logo).
//
// The invoice list and the billing main window open them through the entries at the end; the
// rules behind them are in billing/invoice_print.h. Every run locks the invoice table for its
// whole length (the Retry/Cancel question) and refuses while the invoice window is open.
//
// Tests answer the nested dialogs through OnDialogShown (called with the dialog shown, not run;
// answering closes it), as the billing main window's.

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace bv {

class TDataModule1;
class TFileDialogPort;
class TInvoicePrintData;
class TReportPort;

using TDialogShownHook = std::function<void(QDialog& Dialog)>;
// Runs a dialog modally, or shows it and hands it to the hook when one is set.
int RunInvoiceDialog(QDialog& Dialog, const TDialogShownHook& Hook);

// The print data window: never shown; it holds the print data while a print action lives.
class TFormInvoicesPrintData : public QWidget {
  Q_OBJECT
 public:
  explicit TFormInvoicesPrintData(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TFormInvoicesPrintData() override;
  // The one alive, made when missing (its parent: Owner).
  static TFormInvoicesPrintData& Obtain(TDataModule1& Core, QWidget* Owner);
  TInvoicePrintData& Data() const { return *FData; }

 private:
  std::unique_ptr<TInvoicePrintData> FData;
};

// How a template is printed: the billing main window's PrintReport unless replaced (template
// file, default destination "Screen" or "Printer", export file name).
using TInvoiceReportRoutine =
    std::function<void(const std::string& Template, std::string_view DefaultDestination,
                       const std::string& ExportFileName)>;

class TfrmARInvoicesPrint : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmARInvoicesPrint(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TfrmARInvoicesPrint() override;

  // Line 7 of the invoice query; for one invoice, its number and whether it printed before
  // (the caption "Reprint Invoice ..." or "Print Invoice ...").
  void SelectUnprinted();
  void SelectInvoice(int32_t ARInvoiceID, std::string_view InvoiceNo, bool Printed);

  QComboBox* RzComboBoxPrintOption() const { return FOutput; }
  QComboBox* RzComboBoxSortOrder() const { return FOrder; }
  QLabel* LabelCount() const { return FCount; }
  QProgressBar* ProgressBar() const { return FProgress; }
  QPushButton* btnOK() const { return FOK; }
  QPushButton* btnCancel() const { return FCancel; }

  TDialogShownHook OnDialogShown;
  TInvoiceReportRoutine PrintRoutine;
  TFileDialogPort* FileDialogs = nullptr;

  void accept() override;
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void ApplySortOrder();
  void ShowCount();
  void OKClick();
  TDataModule1& FCore;
  TFormInvoicesPrintData& FPrintData;
  QComboBox* FOutput = nullptr;
  QComboBox* FOrder = nullptr;
  QLabel* FCount = nullptr;
  QProgressBar* FProgress = nullptr;
  QProgressBar* FActivity = nullptr;
  QPushButton* FOK = nullptr;
  QPushButton* FCancel = nullptr;
  bool FShownOnce = false;
};

// "Print Results": how did the invoices print? OK is the default button: Enter after a good
// printout marks the invoices printed, ready for posting.
class TFormGetLastInvoiceNumber : public QDialog {
  Q_OBJECT
 public:
  explicit TFormGetLastInvoiceNumber(QWidget* Parent = nullptr);
  // "Some invoices printed OK" only with the invoice-number order.
  void SetSomeAllowed(bool Value);
  QRadioButton* AllPrinted() const { return FAll; }
  QRadioButton* NonePrinted() const { return FNone; }
  QRadioButton* SomePrinted() const { return FSome; }
  QLineEdit* EditLastInvoice() const { return FLast; }
  QPushButton* btnOK() const { return FOK; }
  QPushButton* btnCancel() const { return FCancel; }

 private:
  QRadioButton *FAll = nullptr, *FNone = nullptr, *FSome = nullptr;
  QLineEdit* FLast = nullptr;
  QPushButton *FOK = nullptr, *FCancel = nullptr;
};

// "Mark As Printed?"
class TFormMarkPDFsAsPrinted : public QDialog {
  Q_OBJECT
 public:
  TFormMarkPDFsAsPrinted(int32_t Count, QWidget* Parent = nullptr);
  QLabel* Label() const { return FLabel; }
  QPushButton* btnOK() const { return FOK; }
  QPushButton* btnCancel() const { return FCancel; }

 private:
  QLabel* FLabel = nullptr;
  QPushButton *FOK = nullptr, *FCancel = nullptr;
};

// The PDF run: one PDF per unprinted invoice of the customers who prefer e-mail.
class TFormPDFCreationStatus : public QDialog {
  Q_OBJECT
 public:
  explicit TFormPDFCreationStatus(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TFormPDFCreationStatus() override;
  // Opens the e-mail selection; the count (0: the caller tells the user and ends).
  int32_t OpenSelection();

  QLabel* LabelCount() const { return FCount; }
  QProgressBar* ProgressBar() const { return FProgress; }
  QPushButton* btnOK() const { return FOK; }
  QPushButton* btnCancel() const { return FCancel; }

  TDialogShownHook OnDialogShown;
  // The port the invoices print through (the billing main window's report holder unless set).
  TReportPort* Port = nullptr;

  void accept() override;

 private:
  void OKClick();
  TDataModule1& FCore;
  TFormInvoicesPrintData& FPrintData;
  QLabel* FCount = nullptr;
  QProgressBar* FProgress = nullptr;
  QPushButton *FOK = nullptr, *FCancel = nullptr;
};

// Whether each invoice PDF is opened after it is written: "OpenEachPDF" of section
// "FormPDFCreationStatus" in the data directory's "Brondevalle.ini" ("1", the default, opens).
bool OpenEachInvoicePdf(const std::string& DataDirectory);

// "Invoice Print Setup": the organisation row's invoice settings and the logo.
class TfrmARInvoiceSetup : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmARInvoiceSetup(TDataModule1& Core, QWidget* Parent = nullptr);
  QLineEdit* EditMessage() const { return FMessage; }
  QLineEdit* EditCopies() const { return FCopies; }
  QCheckBox* CheckPrintTerms() const { return FTerms; }
  QComboBox* ComboStyle() const { return FStyle; }
  QLabel* LogoImage() const { return FLogo; }
  QPushButton* btnLoad() const { return FLoad; }
  QPushButton* btnClear() const { return FClear; }
  TFileDialogPort* FileDialogs = nullptr;

  void accept() override;

 private:
  void Load();
  void LoadLogo();
  void ShowLogo();
  TDataModule1& FCore;
  QLineEdit* FMessage = nullptr;
  QLineEdit* FCopies = nullptr;
  QCheckBox* FTerms = nullptr;
  QComboBox* FStyle = nullptr;
  QLabel* FLogo = nullptr;
  QPushButton *FLoad = nullptr, *FClear = nullptr;
  std::string FLogoBytes;
  bool FLogoChanged = false;
};

// ---- The entries the invoice list and the billing main window call. Each answers whether the
// list should refresh (the run ended with OK).
bool PrintUnprintedInvoices(TDataModule1& Core, QWidget* Owner, const TDialogShownHook& Hook = {});
bool PrintSelectedInvoice(TDataModule1& Core, QWidget* Owner, int32_t ARInvoiceID,
                          std::string_view InvoiceNo, bool Printed,
                          const TDialogShownHook& Hook = {});
bool EmailUnemailedInvoices(TDataModule1& Core, QWidget* Owner, const TDialogShownHook& Hook = {});
void EditInvoicePrintSetup(TDataModule1& Core, QWidget* Owner, const TDialogShownHook& Hook = {});

}  // namespace bv
