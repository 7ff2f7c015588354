#pragma once
// "AR Invoice": one billing invoice with its lines, entered or changed through the invoice
// editor (billing/invoice_editor.h), which keeps everything in memory until OK.
//
// The header: the customer by number (Enter goes on to the date; Escape restores the number) or
// from the name list (Delete clears it), its address and terms, the delivered-to recipient (the
// button opens "Lookup Recipient"; hidden for a funder), the funding code (read-only), the
// invoice number, the date ("+" and "-" move it a day; two-digit years), the period and its
// year (entered as two digits), the description and "Printed". The grid: Quantity, Item (the
// number; a double click or Ctrl+Enter opens the item picker), Override Description, the item's
// Description, Unit Price, Amount and Tax Codes; Enter walks Quantity, Item, Override
// Description, Description, Amount and on to the next line (appending one at the end), Page
// Down and the popup's "New" (Ctrl+Insert) append a line, "Delete" (Ctrl+Delete) removes one.
// Below: the taxes, the invoice amount and what is owing, and the "posted" stamp.
//
// OK saves (the refusal shown, the refused control focused), Cancel drops every change; closing
// with changes asks "Do you want to save changes?" (Yes saves, No drops, Cancel stays).
// A posted invoice refuses every change with its message.
//
// The window lives under the component name "frmARInvoice" (registered with the billing main
// window) and is freed when closed. The billing main window's "New Invoice" and the invoice list
// open it through OpenInvoiceWindow:
//   OpenInvoiceWindow(*TFormARSystem::Current(), ioCopy, ARInvoiceID);
// or make one of their own:
//   auto* Form = new TfrmARInvoice(Core, Owner);
//   Form->NewInvoice();               // or OpenInvoice(ID), or CopyInvoice(ID)
//   Form->show();

#include <QSize>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace bv {

class TDataModule1;
class TFormARSystem;
class TInvoiceEditor;
struct TInvoiceLine;

inline constexpr const char* InvoiceFormName = "frmARInvoice";
inline constexpr const char* InvoiceCaption = "AR Invoice";

class TfrmARInvoice : public QWidget {
  Q_OBJECT
 public:
  // The grid's columns.
  enum TColumn : int {
    colQuantity,
    colItem,
    colOverride,
    colDescription,
    colUnitPrice,
    colAmount,
    colTaxCodes,
    ColumnCount
  };

  explicit TfrmARInvoice(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TfrmARInvoice() override;

  // What the window shows; each answers false when the invoice could not be taken in hand (the
  // error shown).
  bool NewInvoice();
  bool OpenInvoice(int32_t ARInvoiceID);
  // A new invoice copied from another; asks about each item whose price changed.
  bool CopyInvoice(int32_t FromARInvoiceID);

  TInvoiceEditor& Editor() const { return *FEditor; }
  // Whether an invoice is in hand.
  bool HasInvoice() const;
  // The key of the invoice saved in this window last, for the list to move to.
  std::optional<int32_t> SavedInvoiceID() const { return FSavedID; }
  // Runs after each save with the saved key (the invoice list moves to it).
  std::function<void(int32_t ARInvoiceID)> OnSaved;

  // OK and Cancel as the buttons run them; OK answers whether the invoice was saved.
  bool btnOKClick();
  void btnCancelClick();

  QLineEdit* editCustomerNo() const { return FCustomerNo; }
  QComboBox* comboCustomer() const { return FCustomer; }
  QLineEdit* editInvoiceNo() const { return FInvoiceNo; }
  QLineEdit* editInvoiceDate() const { return FInvoiceDate; }
  QLineEdit* editPeriod() const { return FPeriod; }
  QLineEdit* editYear() const { return FYear; }
  QLineEdit* editDescription() const { return FDescription; }
  QLineEdit* editFunding() const { return FFunding; }
  QCheckBox* checkPrinted() const { return FPrinted; }
  QTableWidget* grid() const { return FGrid; }
  QLabel* labelAddress() const { return FAddress; }
  QLabel* labelTerms() const { return FTerms; }
  QLabel* labelDeliveredTo() const { return FDeliveredTo; }
  QLabel* labelTaxes() const { return FTaxes; }
  QLabel* labelAmount() const { return FAmount; }
  QLabel* labelOwing() const { return FOwing; }
  QLabel* labelPosted() const { return FPostedStamp; }
  QToolButton* btnRecipient() const { return FRecipient; }
  QToolButton* btnCustomers() const { return FCustomers; }
  QPushButton* btnOK() const { return FOK; }
  QPushButton* btnCancel() const { return FCancel; }
  QMenu* gridMenu() const { return FGridMenu; }

  // Appends an empty line to fill in (the popup's "New").
  void AppendLine();
  // Removes the current line (the popup's "Delete").
  void DeleteCurrentLine();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void BuildHeader();
  void BuildGrid();
  // Runs a change through the editor: a refusal is shown (a posted invoice as information) and
  // focuses its control; the window shows the editor's state either way.
  bool Change(const std::function<void()>& Work);
  void FocusField(const std::string& Field);
  void ShowHeader();
  void ShowLines();
  void ShowLine(int Row, const TInvoiceLine& Line);
  void ShowTotals();
  void CellChanged(int Row, int Column);
  void CustomerNoLeft();
  void OpenItemPicker(int Row);
  void OpenRecipientLookup();
  void OpenCustomerList();
  void MoveDate(int Days);
  // Whether the line not yet given an item has anything typed in it.
  bool PendingHasValues() const;

  TDataModule1& FCore;
  std::unique_ptr<TInvoiceEditor> FEditor;
  // A new line not yet given an item: shown below the editor's lines.
  std::unique_ptr<TInvoiceLine> FPending;
  std::optional<int32_t> FSavedID;
  std::optional<std::string> FRefusedCustomerNo;
  bool FShowing = false;
  // The size at first show, which a double click on the bottom panel restores.
  QSize FFirstSize;

  QLineEdit* FCustomerNo = nullptr;
  QComboBox* FCustomer = nullptr;
  QToolButton* FCustomers = nullptr;
  QLabel* FAddress = nullptr;
  QLabel* FTerms = nullptr;
  QLabel* FDeliveredTo = nullptr;
  QLabel* FDeliveredToAddress = nullptr;
  QToolButton* FRecipient = nullptr;
  QLineEdit* FFunding = nullptr;
  QLineEdit* FInvoiceNo = nullptr;
  QLineEdit* FInvoiceDate = nullptr;
  QLineEdit* FPeriod = nullptr;
  QLineEdit* FYear = nullptr;
  QLineEdit* FDescription = nullptr;
  QCheckBox* FPrinted = nullptr;
  QTableWidget* FGrid = nullptr;
  QMenu* FGridMenu = nullptr;
  QLabel* FTaxes = nullptr;
  QLabel* FAmount = nullptr;
  QLabel* FOwing = nullptr;
  QLabel* FPostedStamp = nullptr;
  QPushButton* FOK = nullptr;
  QPushButton* FCancel = nullptr;
  QWidget* FBottom = nullptr;
};

enum TInvoiceOpening : uint8_t { ioNew, ioExisting, ioCopy };

// Opens the invoice window through the billing main window (its access check for AR Invoices:
// writing for a new invoice or a copy, reading for an existing one) and takes the invoice in
// hand: a new one, the invoice of that key, or a copy of it. A window already open with an
// invoice in hand is brought forward as it is. The window, or nullptr when refused or when the
// invoice could not be taken in hand (the error shown).
TfrmARInvoice* OpenInvoiceWindow(TFormARSystem& Main, TInvoiceOpening How, int32_t ARInvoiceID = 0);

}  // namespace bv
