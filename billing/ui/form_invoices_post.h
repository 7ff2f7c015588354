#pragma once
// "Post Invoices": the count of printed invoices waiting to be posted, a progress bar, OK and
// Cancel. OK posts them (billing/invoice_posting.h: both table locks with their Retry/Cancel
// questions, one transaction per invoice); the dialog ends with OK only when both tables were
// locked, and the invoice list refreshes itself then. Opened from the invoice list's "Post...",
// from the billing main window and when the invoice list closes with invoices waiting; by class
// name "TfrmARInvoicesPost" through the window catalogue.

#include <QDialog>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace bv {

class TDataModule1;
class TInvoicePosting;

class TfrmARInvoicesPost : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmARInvoicesPost(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TfrmARInvoicesPost() override;

  TInvoicePosting& Posting() const { return *FPosting; }
  QLabel* LabelCount() const { return FCount; }
  QProgressBar* ProgressBar() const { return FProgress; }
  QPushButton* btnOK() const { return FOK; }
  QPushButton* btnCancel() const { return FCancel; }

  void accept() override;

 private:
  TDataModule1& FCore;
  std::unique_ptr<TInvoicePosting> FPosting;
  QLabel* FCount = nullptr;
  QProgressBar* FProgress = nullptr;
  QPushButton *FOK = nullptr, *FCancel = nullptr;
};

// The posting dialog run modally over Owner; true when it ended with OK (the list refreshes).
bool PostInvoices(TDataModule1& Core, QWidget* Owner,
                  const std::function<void(QDialog&)>& Hook = {});

}  // namespace bv
