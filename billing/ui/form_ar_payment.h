#pragma once
// "AR Payment": one cheque received from a customer and its allocation to the customer's
// posted invoices (payment_editor.h holds the rules). The header's controls (cheque number,
// date, period and year, amount, the customer by number and by name with the customer list's
// button, the bank with the bank list's button, the address, the posted and reconciled marks)
// above the allocation grid ("Invoice no.", "Date", "Owing", "Payment", "Discount",
// "Write-Off", "W/O GL Acct.", "Name"), with its pop-up menu of shortcuts, and "&OK" and
// "&Cancel".
//
// The window is made per payment under the component name "frmARPayment" and freed when it
// closes; payment posting refuses to run while one is open. It is opened for a new payment
// (StartNew) or a stored one (StartEdit) by the payment list, which makes it itself, and by other
// folders through the window catalogue by its class name.
//
// Keys: Enter moves to the next control (in the grid through its columns as staff type a
// payment: from the first three to "Payment", past an empty write-off's account to the next row,
// past the last row onto a new one); Page Down appends a row; Shift+Tab at the first cell goes
// back to the year; Delete empties the write-off account, the customer or the bank; "+" and "-"
// move the date a day; Escape in the customer number puts the customer's number back, in the
// grid undoes the row's change.

#include <QWidget>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;

namespace bv {

class TDataModule1;
class TDBComboBox;
class TDBEdit;
class TPaymentEditor;
class TPaymentAllocationModel;

class TfrmARPayment : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmARPayment(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TfrmARPayment() override;

  TPaymentEditor& Editor() const { return *FEditor; }
  // Whether a payment window is open (under its component name or opened by its class name
  // through the window catalogue), which posting refuses to run beside.
  static bool AnyOpen();

  // A new payment (numbered now; a failure is shown and the window closes).
  Q_INVOKABLE void StartNew();
  // The stored payment (false when there is none).
  Q_INVOKABLE bool StartEdit(int PaymentID);
  // Shows the payment and its rows again, after changes made through the editor.
  void Redisplay();
  // The buttons' commands; OK answers whether the window closed.
  bool OK();
  void CancelPayment();

  QTableView* Grid() const { return FGrid; }
  QLineEdit* editCustomerNo() const { return FCustomerNo; }
  TDBEdit* Edit(const char* Field) const;
  TDBComboBox* ComboCustomer() const { return FCustomer; }
  TDBComboBox* ComboBank() const { return FBank; }
  QLabel* LabelAddress() const { return FAddress; }
  QLabel* ImagePosted() const { return FPosted; }
  QLabel* ImageReconciled() const { return FReconciled; }
  QMenu* GridMenu() const { return FMenu; }
  QAction* MenuAction(const char* Name) const;
  QPushButton* btnOK() const { return FOK; }
  QPushButton* btnCancel() const { return FCancel; }

 signals:
  // A payment saved in this window (the payment list moves to it).
  void PaymentSaved(int PaymentID);

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  TDBEdit* NewEdit(const char* Field, const QString& Hint = {});
  void HeaderChanged();
  void Focus(int Control);
  void SelectCell(int Row, int Column);
  // The grid's row being left: posts the row being changed; false when it stays.
  bool LeaveRow();
  bool GridKey(QKeyEvent* Key);
  void AppendRow();
  void Shortcut(void (TPaymentEditor::*Apply)(int));
  void RefreshGrid();
  bool MayClose();

  TDataModule1& FCore;
  std::unique_ptr<TPaymentEditor> FEditor;
  TPaymentAllocationModel* FModel = nullptr;
  QTableView* FGrid = nullptr;
  QLineEdit* FCustomerNo = nullptr;
  TDBComboBox* FCustomer = nullptr;
  TDBComboBox* FBank = nullptr;
  QToolButton* FCustomers = nullptr;
  QToolButton* FBanks = nullptr;
  QLabel* FAddress = nullptr;
  QLabel* FPosted = nullptr;
  QLabel* FReconciled = nullptr;
  QMenu* FMenu = nullptr;
  QWidget* FPanel = nullptr;
  QPushButton* FOK = nullptr;
  QPushButton* FCancel = nullptr;
  QSize FFirstSize;
  bool FClosing = false;
  bool FShown = false;
};

}  // namespace bv
