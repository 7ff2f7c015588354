#pragma once
// "Post AR Payments": says how many payments wait ("<n> payment(s) to be posted") and posts
// them on OK (payment_posting.h), a progress bar advancing per payment. Nothing to post closes
// it without locking anything; an open payment window ("frmARPayment") refuses the run. The
// result is OK only when the run took both locks. Made per use under the component name
// "frmARPaymentsPost".

#include <QDialog>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace bv {

class TDataModule1;
class TPaymentPosting;

class TfrmARPaymentsPost : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmARPaymentsPost(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TfrmARPaymentsPost() override;

  QLabel* LabelCount() const { return FLabel; }
  QProgressBar* ProgressBar1() const { return FProgress; }
  QPushButton* btnOK() const { return FOK; }
  QPushButton* btnCancel() const { return FCancel; }
  // The OK button's command.
  void OKClick();

 private:
  TDataModule1& FCore;
  std::unique_ptr<TPaymentPosting> FPosting;
  QLabel* FLabel;
  QProgressBar* FProgress;
  QPushButton* FOK;
  QPushButton* FCancel;
};

}  // namespace bv
