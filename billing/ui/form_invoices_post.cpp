/*
 * Runs the posting dialog. Its constructor opens the lookup tables and creates the posting object,
 * whose waiting count fills the label. OK then runs accept(), which hands that object a progress
 * callback and closes the dialog with a result taken from what the posting returned. PostInvoices
 * checks the write right before it builds the dialog and runs it through the helper shared with
 * the print dialogs.
 */
#include "billing/ui/form_invoices_post.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "app/ui/qt_text.h"
#include "billing/ar_system_routines.h"
#include "billing/dm_look_ups.h"
#include "billing/invoice_posting.h"
#include "billing/invoice_print.h"
#include "billing/ui/dialog_buttons.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_invoices_print.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"

namespace bv {

TfrmARInvoicesPost::TfrmARInvoicesPost(TDataModule1& Core, QWidget* Parent)
    : QDialog(Parent), FCore(Core) {
  setObjectName("frmARInvoicesPost");
  setWindowTitle("Post Invoices");
  auto* Layout = new QVBoxLayout(this);
  FCount = new QLabel(ToQString(PostingCountText(0)), this);
  FCount->setObjectName("LabelCount");
  Layout->addWidget(FCount);
  FProgress = new QProgressBar(this);
  FProgress->setObjectName("RzProgressBar1");
  FProgress->setValue(0);
  Layout->addWidget(FProgress);
  AddOKCancel(*this, *Layout, FOK, FCancel);
  connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
  if (TdmLookUps* LookUps = TdmLookUps::Current())
    for (cairn::TCairnTable* Table : {LookUps->tblCurrency.get(), LookUps->tblItemType.get(),
                                      LookUps->tblItem.get(), LookUps->tblTax.get()})
      ShowingErrors(Core.Prompt(), [&] { TdmLookUps::OpenLookUp(*Table); });
  // If the creation throws, FPosting stays null, which accept() tests before it uses it.
  ShowingErrors(Core.Prompt(), [&] {
    FPosting = std::make_unique<TInvoicePosting>(Core);
    FCount->setText(ToQString(PostingCountText(FPosting->Waiting())));
  });
}

// Defined here because the header only forward-declares TInvoicePosting, and unique_ptr needs the
// complete type to delete it.
TfrmARInvoicesPost::~TfrmARInvoicesPost() = default;

void TfrmARInvoicesPost::accept() {
  setResult(Rejected);
  bool Locked = false;
  try {
    // Without a posting object the run ends as a quiet abort, and the dialog closes as Rejected.
    if (!FPosting) throw cairn::EAbort();
    SecurityCheck(FCore, "ARInvoices", "AR Invoices", rkWrite);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Leaving the try block restores the cursor, so an error prompt in the handler below appears
    // without the hourglass.
    const cairn::TScopeExit Restore([] { QApplication::restoreOverrideCursor(); });
    FProgress->setValue(0);
    Locked =
        FPosting->Post(FCore.Prompt(), TFormARSystem::FindFormByName(InvoiceWindowName) != nullptr,
                       [this](int32_t Done, int32_t Total) {
                         FProgress->setRange(0, Total);
                         FProgress->setValue(Done);
                       });
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogException("frmARInvoicesPost", std::current_exception());
    // Posted before the error, the invoices stay posted: the list shows them so.
    Locked = FPosting && FPosting->Posted() > 0;
    FCore.Prompt().Show(pkError, E.what());
  }
  // Reached after success, abort and reported error alike, so OK closes the dialog in each of
  // these cases.
  done(Locked ? Accepted : Rejected);
}

bool PostInvoices(TDataModule1& Core, QWidget* Owner, const std::function<void(QDialog&)>& Hook) {
  SecurityCheck(Core, "ARInvoices", "AR Invoices", rkWrite);
  TfrmARInvoicesPost Dialog(Core, Owner);
  return RunInvoiceDialog(Dialog, Hook) == QDialog::Accepted;
}

}  // namespace bv
