/*
 * Runs the posting of waiting payments behind a small dialog with a count and a progress bar. The
 * constructor creates the TPaymentPosting, whose count fills the label, and OKClick later runs
 * that same object. The dialog's result follows the posting's Locked state, not whether every
 * payment went through.
 */
#include "billing/ui/form_ar_payments_post.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/qt_text.h"
#include "billing/payment_editor.h"
#include "billing/payment_posting.h"
#include "billing/ui/dialog_buttons.h"
#include "billing/ui/form_ar_payment.h"
#include "billing/ui/form_ar_system.h"
#include "engine/support/scope_exit.h"

namespace bv {

TfrmARPaymentsPost::TfrmARPaymentsPost(TDataModule1& Core, QWidget* Parent)
    : QDialog(Parent), FCore(Core) {
  setObjectName("frmARPaymentsPost");
  setWindowTitle("Post AR Payments");
  auto* Layout = new QVBoxLayout(this);
  FLabel = new QLabel(ToQString(PaymentsToPostText(0)), this);
  FLabel->setObjectName("LabelCount");
  Layout->addWidget(FLabel);
  FProgress = new QProgressBar(this);
  FProgress->setObjectName("ProgressBar1");
  // A range of 0 to 0 would make Qt show a moving busy bar, so an idle bar needs a maximum of at
  // least 1.
  FProgress->setRange(0, 1);
  FProgress->setValue(0);
  Layout->addWidget(FProgress);
  AddOKCancel(*this, *Layout, FOK, FCancel);
  connect(FOK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(FCancel, &QPushButton::clicked, this, [this] { reject(); });
  FPosting = std::make_unique<TPaymentPosting>(Core);
  FLabel->setText(ToQString(PaymentsToPostText(FPosting->Count())));
  resize(sizeHint().expandedTo(QSize(360, 0)));
}

TfrmARPaymentsPost::~TfrmARPaymentsPost() = default;

void TfrmARPaymentsPost::OKClick() {
  setResult(QDialog::Rejected);
  if (FPosting->Count() == 0) {
    done(QDialog::Rejected);
    return;
  }
  // Either test alone refuses the run; the dialog stays open, so OK can be tried again once the
  // payment window is closed.
  if (TFormARSystem::FindFormByName("frmARPayment") != nullptr || TfrmARPayment::AnyOpen()) {
    FCore.Prompt().Show(pkError, ConflictingPaymentFormText);
    return;
  }
  FProgress->setRange(0, FPosting->Count());
  FProgress->setValue(0);
  bool Failed = false;
  {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cairn::TScopeExit Restore([] { QApplication::restoreOverrideCursor(); });
    try {
      FPosting->Post([this](int32_t Done, int32_t Total) {
        FProgress->setMaximum(Total);
        FProgress->setValue(Done);
        // The posting runs in this thread, so the bar repaints only if events are handled here.
        // User input is held back, or a second click on OK could start another run inside this
        // one.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      });
    } catch (const EAbort&) {
      Failed = true;
    } catch (const std::exception& E) {
      Failed = true;
      LogException("frmARPaymentsPost", std::current_exception());
      FCore.Prompt().Show(pkError, E.what());
    }
  }
  (void)Failed;
  // Even a run that stopped on an error is accepted if it got its locks.
  done(FPosting->Locked() ? QDialog::Accepted : QDialog::Rejected);
}

}  // namespace bv
