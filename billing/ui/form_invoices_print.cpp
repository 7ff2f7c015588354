/*
 * Drives the invoice print run with its optional labels or mail-merge file, the run that writes
 * one PDF per invoice, and the print setup. The entry functions at the end check rights, build a
 * dialog and run it through RunInvoiceDialog. In both run dialogs accept() starts from Rejected,
 * OKClick raises the result once it has the table lock, and done() closes with whatever stands.
 * Their data sits in one print data window, obtained when the dialog is built and deleted with it.
 * Invoices are marked as printed only after the user has said how the run went.
 */
#include "billing/ui/form_invoices_print.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/ini_file.h"
#include "app/prompt_service.h"
#include "app/report_port.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/qt_text.h"
#include "billing/ar_system_routines.h"
#include "billing/data_module_corvestra.h"
#include "billing/dm_look_ups.h"
#include "billing/invoice_print.h"
#include "billing/table_lock.h"
#include "billing/ui/dialog_buttons.h"
#include "billing/ui/form_ar_system.h"
#include "clients/main_window_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

// The current print data window, not an owning pointer: the window's constructor sets it and its
// destructor clears it.
TFormInvoicesPrintData* CurrentPrintData = nullptr;

// The hourglass while a run works.
class TBusyCursor {
 public:
  // Qt keeps override cursors on a stack, so each set needs exactly one restore. Copying is
  // deleted because a copy would restore twice.
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The dialog's OK and Cancel, each closing it with its result.
QPushButton* AddButtons(QDialog& Dialog, QBoxLayout& Layout, const QString& OK,
                        const QString& Cancel, bool CancelDefault, QPushButton*& Other) {
  // AddOKCancel fills both pointers by reference; OK goes back as the return value and Cancel
  // through Other.
  QPushButton* OKButton = nullptr;
  AddOKCancel(Dialog, Layout, OKButton, Other, OK, Cancel, CancelDefault);
  QObject::connect(OKButton, &QPushButton::clicked, &Dialog, &QDialog::accept);
  QObject::connect(Other, &QPushButton::clicked, &Dialog, &QDialog::reject);
  return OKButton;
}

bool InvoiceWindowOpen() {
  return TFormARSystem::FindFormByName(InvoiceWindowName) != nullptr;
}

// Shows an error of a run (an abort passes quietly) and logs it.
void ShowRunError(TDataModule1& Core, std::string_view Where) {
  // Rethrows the exception being handled to sort it by type, so this may only be called from
  // inside a catch block; elsewhere the bare throw ends the program. EAbort is caught first, so
  // that an abort brings no message.
  try {
    throw;
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    LogException(Where, std::current_exception());
    Core.Prompt().Show(pkError, E.what());
  }
}

// The print dialog's default PrintRoutine. It needs the billing main window, whose report viewer
// does the work, and throws when that window is not open.
void PrintThroughMainWindow(const std::string& Template, std::string_view Destination,
                            const std::string& ExportFileName) {
  TFormARSystem* Main = TFormARSystem::Current();
  if (!Main) throw Exception("The billing main window is not open.");
  Main->PrintReport(Template, Destination, ExportFileName, false, true, true);
}

}  // namespace

// With a hook the dialog is shown without blocking, the hook works it, and the result is read as
// soon as the hook returns. The hook therefore has to finish the dialog itself; without a hook
// exec() waits for the user.
int RunInvoiceDialog(QDialog& Dialog, const TDialogShownHook& Hook) {
  if (Hook) {
    Dialog.show();
    Hook(Dialog);
    return Dialog.result();
  }
  return Dialog.exec();
}

// ---- The print data window

TFormInvoicesPrintData::TFormInvoicesPrintData(TDataModule1& Core, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FData(std::make_unique<TInvoicePrintData>(Core)) {
  setObjectName("FormInvoicesPrintData");
  setWindowTitle("Invoices Print Data");
  CurrentPrintData = this;
}

TFormInvoicesPrintData::~TFormInvoicesPrintData() {
  // The test keeps a window that is no longer the current one from clearing the pointer to its
  // successor.
  if (CurrentPrintData == this) CurrentPrintData = nullptr;
}

TFormInvoicesPrintData& TFormInvoicesPrintData::Obtain(TDataModule1& Core, QWidget* Owner) {
  // The new window's address is not stored here because its constructor registers itself in
  // CurrentPrintData. Owner becomes its Qt parent.
  if (!CurrentPrintData) new TFormInvoicesPrintData(Core, Owner);
  return *CurrentPrintData;
}

// ---- The print dialog

TfrmARInvoicesPrint::TfrmARInvoicesPrint(TDataModule1& Core, QWidget* Parent)
    : QDialog(Parent), FCore(Core), FPrintData(TFormInvoicesPrintData::Obtain(Core, Parent)) {
  setObjectName("frmARInvoicesPrint");
  setWindowTitle("Print Invoices");
  PrintRoutine = PrintThroughMainWindow;
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  FOutput = new QComboBox(this);
  FOutput->setObjectName("RzComboBoxPrintOption");
  FOutput->addItems({"Invoices Only", "Invoices and Labels", "Invoices and Mail-Merge"});
  FOrder = new QComboBox(this);
  FOrder->setObjectName("RzComboBoxSortOrder");
  FOrder->addItems({"Invoice Number", "Client/Funder ID", "Recipient Last Name"});
  Form->addRow("Select the output:", FOutput);
  Form->addRow("Select the Sort Order:", FOrder);
  Layout->addLayout(Form);
  auto* Email = new QGroupBox("Include E-Mail Preferred?", this);
  Email->setObjectName("RzRadioGroupEmail");
  auto* EmailLayout = new QVBoxLayout(Email);
  auto* All = new QRadioButton("Print all invoices", Email);
  All->setChecked(true);
  EmailLayout->addWidget(All);
  EmailLayout->addWidget(new QRadioButton("Exclude Email Preferred", Email));
  // The choice has no effect: it stays disabled.
  Email->setEnabled(false);
  Layout->addWidget(Email);
  FCount = new QLabel(this);
  FCount->setObjectName("LabelCount");
  Layout->addWidget(FCount);
  FProgress = new QProgressBar(this);
  FProgress->setObjectName("RzProgressBar1");
  FProgress->setValue(0);
  Layout->addWidget(FProgress);
  FActivity = new QProgressBar(this);
  FActivity->setObjectName("ActivityIndicator");
  FActivity->setRange(0, 1);
  // Its own full height: squeezed thinner the style draws only a sliver of it.
  FActivity->setTextVisible(false);
  Layout->addWidget(FActivity);
  FOK = AddButtons(*this, *Layout, "OK", "Cancel", false, FCancel);
  // Until the first show is over, index changes are ignored: showEvent sets the stored choice and
  // then applies the order once itself.
  connect(FOrder, &QComboBox::currentIndexChanged, this, [this] {
    if (FShownOnce) ApplySortOrder();
  });
  // The lookups the template reads, and the selection of all unprinted invoices.
  if (TdmLookUps* LookUps = TdmLookUps::Current())
    for (TCairnTable* Table :
         {LookUps->tblTax.get(), LookUps->tblCurrency.get(), LookUps->tblItem.get(),
          LookUps->tblWarehse.get(), LookUps->tblLogo.get()})
      ShowingErrors(Core.Prompt(), [&] { TdmLookUps::OpenLookUp(*Table); });
}

TfrmARInvoicesPrint::~TfrmARInvoicesPrint() {
  // The print data goes with the print dialog.
  delete &FPrintData;
}

// Has to run before the dialog is shown, since the first show reapplies the sort order to this
// selection.
void TfrmARInvoicesPrint::SelectUnprinted() {
  TInvoicePrintData& Data = FPrintData.Data();
  Data.SetSelection(UnprintedInvoicesSelection);
  ShowingErrors(FCore.Prompt(), [&] {
    Data.Open();
    ShowCount();
  });
}

// Unlike SelectUnprinted, this lets an error from opening the data reach the caller, so the dialog
// is then not run. The caption is more than display: OKClick recognises a reprint by a title that
// starts with "Reprint".
void TfrmARInvoicesPrint::SelectInvoice(int32_t ARInvoiceID, std::string_view InvoiceNo,
                                        bool Printed) {
  TInvoicePrintData& Data = FPrintData.Data();
  Data.SetSelection(SelectedInvoiceSelection(ARInvoiceID));
  Data.Open();
  setWindowTitle(ToQString(PrintInvoiceCaption(InvoiceNo, Printed)));
  ShowCount();
}

void TfrmARInvoicesPrint::ShowCount() {
  FCount->setText(ToQString(InvoicesToBePrintedText(FPrintData.Data().Count())));
}

void TfrmARInvoicesPrint::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (FShownOnce) return;
  const TInvoicePrintChoices Choices = ReadInvoicePrintChoices(DataDirectoryPath(FCore));
  FOutput->setCurrentIndex(Choices.Output);
  FOrder->setCurrentIndex(Choices.Order);
  // Set after both indexes, so that restoring the stored order does not open the data an extra
  // time through the combo box's signal.
  FShownOnce = true;
  ApplySortOrder();
  FProgress->setValue(0);
}

void TfrmARInvoicesPrint::ApplySortOrder() {
  TInvoicePrintData& Data = FPrintData.Data();
  // The unprinted selection is reopened even when it held no rows. A single-invoice selection with
  // a count of zero only takes on the new order and is not opened here.
  const bool WasOpen = Data.Count() > 0 || Data.SelectsUnprinted();
  // A combo box without a selection reports -1; max turns that into 0, the first order.
  Data.SetSortOrder(static_cast<TInvoiceSortOrder>(std::max(0, FOrder->currentIndex())));
  if (!WasOpen) return;
  ShowingErrors(FCore.Prompt(), [&] {
    Data.Open();
    ShowCount();
  });
}

// Cancel comes through here as well as OK, so the choices are stored either way. A failure to
// write them is only logged and does not keep the dialog open.
void TfrmARInvoicesPrint::done(int Result) {
  try {
    WriteInvoicePrintChoices(
        DataDirectoryPath(FCore),
        {static_cast<TInvoicePrintOutput>(std::max(0, FOutput->currentIndex())),
         static_cast<TInvoiceSortOrder>(std::max(0, FOrder->currentIndex()))});
  } catch (const std::exception& E) {
    LogError("frmARInvoicesPrint", E.what());
  }
  QDialog::done(Result);
}

void TfrmARInvoicesPrint::accept() {
  // OKClick may return early or throw before it has the lock; the dialog then closes as Rejected.
  setResult(Rejected);
  try {
    OKClick();
  } catch (...) {
    ShowRunError(FCore, "frmARInvoicesPrint");
  }
  done(result());
}

void TfrmARInvoicesPrint::OKClick() {
  TInvoicePrintData& Data = FPrintData.Data();
  if (!Data.qryARInv().Active()) Data.Open();
  const int32_t Count = Data.Count();
  if (Count == 0) {
    FCore.Prompt().Show(pkInformation, NoInvoicesToPrintText);
    return;
  }
  // Checked before the lock is requested, so a conflict leaves the table untouched and the result
  // Rejected.
  if (InvoiceWindowOpen()) throw Exception(std::string(ConflictingInvoiceWindowText));
  // Declared before Finished and Busy, so it is destroyed after them: the clean-up below still
  // runs under the lock.
  TWholeTableLock Lock(Data.tblARInv(), InvoicesLockName, FCore.Prompt());
  // From here on the result is Accepted even if a later step throws or the user cancels the
  // results question. Only a reprint sets it back.
  setResult(Accepted);
  // A range of 0 to 0 makes Qt draw a moving busy bar; 0 to 1 brings it to rest.
  FActivity->setRange(0, 0);
  // Runs on every way out, exceptions included. The step callback has to go because it captures
  // this dialog.
  const TScopeExit Finished([&] {
    FActivity->setRange(0, 1);
    Data.InvoicePipeline().SetRangeBegin(rbFirstRecord);
    Data.OnInvoiceStep = nullptr;
  });
  const TBusyCursor Busy;
  Data.OpenDetails();
  FProgress->setRange(0, Count);
  FProgress->setValue(0);
  Data.OnInvoiceStep = [this] { FProgress->setValue(FProgress->value() + 1); };
  const std::string Directory = DataDirectoryPath(FCore);
  {
    // Takes the hourglass off while the preview and the questions are on screen. Again puts it
    // back at the end of the block, so that Busy still finds one cursor to restore: the stack goes
    // from 1 to 0, to 1, and to 0 at the end.
    QApplication::restoreOverrideCursor();
    const TScopeExit Again([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
    // The invoices go to the screen whatever the output choice is; labels or the mail-merge file
    // follow once this call has returned.
    PrintRoutine(Directory + "/" + std::string(InvoiceTemplateName), "Screen", "Invoices.pdf");
    if (FOutput->currentIndex() == poInvoicesAndLabels) {
      if (FCore.Prompt().Ask(pkConfirmation, InsertLabelsText, pbOKCancel) == paOK) {
        // A label failure is shown here and goes no further, so the question about how the
        // invoices printed is still asked. Labels exists for this one print and is destroyed
        // before a handler runs.
        try {
          const TInvoicePrintData::TLentLabels Labels(Data);
          PrintRoutine(Directory + "/" + std::string(LabelTemplateName), "Printer", "Labels.pdf");
        } catch (const EAbort&) {
        } catch (const std::exception& E) {
          FCore.Prompt().Show(pkError, E.what());
        }
      }
    } else if (FOutput->currentIndex() == poInvoicesAndMailMerge) {
      TQtFileDialogs Qt(this);
      // A port set in FileDialogs takes the place of the Qt dialogs. A cancelled file dialog gives
      // no value, and then nothing is exported.
      TFileDialogPort& Dialogs = FileDialogs ? *FileDialogs : Qt;
      const std::optional<std::string> File =
          Dialogs.SaveFile({"Specify a file name for the mail-merge file",
                            "Comma-Separated|*.csv|Comma-Delimited Text|*.txt", Directory, "csv"});
      if (File) Data.ExportAddressFile(*File);
    }
  }
  // SelectInvoice put this word into the title; the test stops a reprint before the results
  // question and the marking.
  if (windowTitle().startsWith("Reprint")) {
    // A reprint changes nothing.
    setResult(Rejected);
    return;
  }
  FCount->setText(ToQString(InvoicesToBeUpdatedText(Count)));
  const std::vector<TRunInvoice> Run = Data.RunInvoices();
  TFormGetLastInvoiceNumber Results(this);
  const auto Order = static_cast<TInvoiceSortOrder>(std::max(0, FOrder->currentIndex()));
  // A last correct number divides the run only if it was printed in number order. For 101, 102,
  // 103 with 102 as the last good one, the first two are good; sorted by name, the same number
  // would say nothing about the others.
  Results.SetSomeAllowed(Order == soInvoiceNumber);
  TPrintResult Answer = prCancelled;
  {
    QApplication::restoreOverrideCursor();
    const TScopeExit Again([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
    // Cancelling leaves Answer at prCancelled, which InvoicesToMark receives like the other
    // answers.
    if (RunInvoiceDialog(Results, OnDialogShown) == QDialog::Accepted)
      Answer = Results.AllPrinted()->isChecked()    ? prAll
               : Results.NonePrinted()->isChecked() ? prNone
                                                    : prSome;
  }
  const std::vector<int32_t> Marked =
      InvoicesToMark(Run, Answer, FromQString(Results.EditLastInvoice()->text()), Order);
  if (Marked.empty()) return;
  FCount->setText(ToQString(UpdatingInvoicesText));
  // The bar starts again with the number of invoices to mark, which can be smaller than the number
  // printed.
  FProgress->setRange(0, static_cast<int>(Marked.size()));
  FProgress->setValue(0);
  Data.MarkPrinted(Marked, [this] { FProgress->setValue(FProgress->value() + 1); });
}

// ---- Print results

TFormGetLastInvoiceNumber::TFormGetLastInvoiceNumber(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormGetLastInvoiceNumber");
  setWindowTitle("Print Results");
  auto* Layout = new QVBoxLayout(this);
  auto* Group = new QGroupBox("How did the invoices print?", this);
  auto* GroupLayout = new QVBoxLayout(Group);
  FAll = new QRadioButton("All invoices printed correctly", Group);
  FAll->setObjectName("RadioButtonAll");
  FAll->setChecked(true);
  FNone = new QRadioButton("No invoices printed correctly", Group);
  FNone->setObjectName("RadioButtonNone");
  FSome = new QRadioButton("Some invoices printed OK", Group);
  FSome->setObjectName("RadioButtonSome");
  for (QRadioButton* Button : {FAll, FNone, FSome}) GroupLayout->addWidget(Button);
  auto* Last = new QHBoxLayout;
  Last->addSpacing(20);
  Last->addWidget(new QLabel("Last Correctly Printed Invoice:", Group));
  FLast = new QLineEdit("0", Group);
  FLast->setObjectName("EditLastInvoice");
  FLast->setEnabled(false);
  Last->addWidget(FLast);
  GroupLayout->addLayout(Last);
  Layout->addWidget(Group);
  // The number can be typed only while "Some" is chosen; FAll starts checked, so the field starts
  // disabled.
  connect(FSome, &QRadioButton::toggled, FLast, &QLineEdit::setEnabled);
  FOK = AddButtons(*this, *Layout, "&OK", "&Cancel", false, FCancel);
}

void TFormGetLastInvoiceNumber::SetSomeAllowed(bool Value) {
  FSome->setEnabled(Value);
  // Disabling a radio button does not uncheck it, so a chosen "Some" is moved to "All" to keep a
  // permitted answer selected.
  if (!Value && FSome->isChecked()) FAll->setChecked(true);
}

// ---- Mark as printed

TFormMarkPDFsAsPrinted::TFormMarkPDFsAsPrinted(int32_t Count, QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormMarkPDFsAsPrinted");
  setWindowTitle("Mark As Printed?");
  auto* Layout = new QVBoxLayout(this);
  FLabel = new QLabel(ToQString(MarkPdfsAsPrintedText(Count)), this);
  FLabel->setObjectName("Label1");
  Layout->addWidget(FLabel);
  // The one dialog here that passes true for CancelDefault.
  FOK = AddButtons(*this, *Layout, "&OK", "&Cancel", true, FCancel);
}

// ---- The PDF run

bool OpenEachInvoicePdf(const std::string& DataDirectory) {
  // Only the exact value "0" turns opening off; a missing key reads as "1", and any other text
  // also counts as on.
  const TIniFile Ini(DataDirectory + "/Brondevalle.ini");
  return Ini.ReadString("FormPDFCreationStatus", "OpenEachPDF", "1") != "0";
}

TFormPDFCreationStatus::TFormPDFCreationStatus(TDataModule1& Core, QWidget* Parent)
    : QDialog(Parent), FCore(Core), FPrintData(TFormInvoicesPrintData::Obtain(Core, Parent)) {
  setObjectName("FormPDFCreationStatus");
  setWindowTitle("Generating  invoices...");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* Layout = new QVBoxLayout(this);
  FCount = new QLabel(this);
  FCount->setObjectName("LabelCount");
  Layout->addWidget(FCount);
  FProgress = new QProgressBar(this);
  FProgress->setObjectName("RzProgressBar1");
  FProgress->setValue(0);
  Layout->addWidget(FProgress);
  FOK = AddButtons(*this, *Layout, "&OK", "&Cancel", false, FCancel);
}

TFormPDFCreationStatus::~TFormPDFCreationStatus() {
  // Deleting the window clears CurrentPrintData, so the next dialog builds a new one. Qt also
  // takes it off its parent's child list, so the parent does not delete it again.
  delete &FPrintData;
}

// Called before the dialog is run: the caller uses the returned count to decide whether to show it
// at all.
int32_t TFormPDFCreationStatus::OpenSelection() {
  TInvoicePrintData& Data = FPrintData.Data();
  Data.SetSelection(EmailInvoicesSelection);
  const int32_t Count = Data.Open();
  FCount->setText(ToQString(PdfsToBeCreatedText(Count)));
  return Count;
}

void TFormPDFCreationStatus::accept() {
  setResult(Rejected);
  try {
    OKClick();
  } catch (...) {
    ShowRunError(FCore, "FormPDFCreationStatus");
  }
  done(result());
}

void TFormPDFCreationStatus::OKClick() {
  TInvoicePrintData& Data = FPrintData.Data();
  TWholeTableLock Lock(Data.tblARInv(), InvoicesLockName, FCore.Prompt());
  // Stays Accepted from here on, whether or not the user agrees to mark the invoices and even if a
  // PDF fails.
  setResult(Accepted);
  TDBPipeline& Invoices = Data.InvoicePipeline();
  // Covers early exits as well. The lock is released by hand because its own destructor runs only
  // after this block, when Data.Close() has already been called.
  const TScopeExit Finished([&] {
    Invoices.SetRangeBegin(rbFirstRecord);
    Invoices.SetRangeEnd(reLastRecord);
    Lock.Release();
    Data.Close();
  });
  const TBusyCursor Busy;
  Data.OpenDetails();
  // Opened again under the lock, so the bar and the later question use the present count and not
  // the one taken when the dialog was prepared.
  const int32_t Count = Data.Open();
  FProgress->setRange(0, Count);
  FProgress->setValue(0);
  // A port set in Port is used first; otherwise the main window's template holder serves, which
  // requires that window to be open.
  TReportPort* Holder = Port;
  if (!Holder) {
    if (!TFormARSystem::Current()) throw Exception("The billing main window is not open.");
    Holder = &TFormARSystem::Current()->ReportTemplateHolder();
  }
  const std::string Directory = DataDirectoryPath(FCore);
  Holder->Reset();
  const std::string Template = Directory + "/" + std::string(InvoiceTemplateName);
  if (!Holder->LoadFromFile(Template)) throw Exception(ReportTemplateNotFound(Template));
  Holder->ShowPrintDialog = false;
  Holder->Device = rdPDF;
  Holder->DocumentName = "Invoice";
  Holder->Info.PDFAuthor = "ReportBuilder";
  Holder->Info.PDFTitle = "Invoice";
  // Limits the report to the query's current row. The loop below moves the query and prints at
  // each row, which gives one file per invoice; with the full range each file would hold the whole
  // run.
  Invoices.SetCurrentRecordOnly();
  const bool OpenEach = OpenEachInvoicePdf(Directory);
  // Taken before the loop moves the query; the marking further down works from this list.
  const std::vector<TRunInvoice> Run = Data.RunInvoices();
  cairn::TCairnQuery& Query = Data.qryARInv();
  for (Query.First(); !Query.Eof(); Query.Next()) {
    const std::string InvoiceNo = Query.FieldByName("InvoiceNo")->AsString();
    bool Replaced = false;
    // Replaced reports that the invoice number had characters the file name could not keep. The
    // log entry then links the number to the name actually written.
    Holder->PDFFileName = InvoicePdfFileName(Directory, InvoiceNo, &Replaced);
    if (Replaced)
      LogError("FormPDFCreationStatus", "Invoice number \"" + InvoiceNo +
                                            "\" holds characters a file name cannot: written as " +
                                            Holder->PDFFileName);
    Holder->Print();
    if (OpenEach) OpenDocument(Holder->PDFFileName);
    FProgress->setValue(FProgress->value() + 1);
  }
  // Back to the full range before the question is asked; Finished repeats this for runs that stop
  // earlier.
  Invoices.SetRangeBegin(rbFirstRecord);
  Invoices.SetRangeEnd(reLastRecord);
  TFormMarkPDFsAsPrinted Question(Count, this);
  int Answer = QDialog::Rejected;
  {
    QApplication::restoreOverrideCursor();
    const TScopeExit Again([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
    Answer = RunInvoiceDialog(Question, OnDialogShown);
  }
  // All or nothing: agreeing marks every invoice of the run, as this question has no answer for a
  // part of it.
  if (Answer == QDialog::Accepted) {
    FCount->setText(ToQString(UpdatingInvoicesText));
    std::vector<int32_t> IDs;
    for (const TRunInvoice& Invoice : Run) IDs.push_back(Invoice.ARInvoiceID);
    FProgress->setRange(0, static_cast<int>(IDs.size()));
    FProgress->setValue(0);
    Data.MarkPrinted(IDs, [this] { FProgress->setValue(FProgress->value() + 1); });
  }
  // Lifts the hourglass for the closing message. Again is destroyed before Busy, so the cursor is
  // set once more and then restored for good.
  QApplication::restoreOverrideCursor();
  const TScopeExit Again([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
  FCore.Prompt().Show(pkInformation, PdfsCompletedText);
}

// ---- Print setup

TfrmARInvoiceSetup::TfrmARInvoiceSetup(TDataModule1& Core, QWidget* Parent)
    : QDialog(Parent), FCore(Core) {
  setObjectName("frmARInvoiceSetup");
  setWindowTitle("Invoice Print Setup");
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  FMessage = new QLineEdit(this);
  FMessage->setObjectName("DBEditMessage");
  FMessage->setMaxLength(120);
  FMessage->setMinimumWidth(FMessage->fontMetrics().averageCharWidth() * 45);
  FCopies = new QLineEdit(this);
  FCopies->setObjectName("DBEditCopies");
  FCopies->setMaxLength(2);
  // Typing is limited to whole numbers from 0 to 99. The field may also be left empty, which
  // accept() stores as null.
  FCopies->setValidator(new QIntValidator(0, 99, FCopies));
  FCopies->setMaximumWidth(60);
  Form->addRow("Message:", FMessage);
  Form->addRow("Number of copies:", FCopies);
  FTerms = new QCheckBox("Print Payment Terms", this);
  FTerms->setObjectName("DBCheckBoxPrintTerms");
  Form->addRow(FTerms);
  FStyle = new QComboBox(this);
  FStyle->setObjectName("DBRadioGroupStyle");
  FStyle->addItems({"Classic", "Professional"});
  // Load() shows the stored style, but the box is disabled and accept() does not write it.
  FStyle->setEnabled(false);
  Form->addRow("Style (future feature)", FStyle);
  Layout->addLayout(Form);
  auto* LogoGroup = new QGroupBox("Logo", this);
  auto* LogoLayout = new QHBoxLayout(LogoGroup);
  FLogo = new QLabel(LogoGroup);
  FLogo->setObjectName("DBImageLogo");
  FLogo->setFixedSize(160, 100);
  FLogo->setFrameShape(QFrame::Box);
  FLogo->setAlignment(Qt::AlignCenter);
  LogoLayout->addWidget(FLogo);
  auto* LogoButtons = new QVBoxLayout;
  FLoad = new QPushButton("Load...", LogoGroup);
  FLoad->setObjectName("btnLoad");
  FClear = new QPushButton("Clear", LogoGroup);
  FClear->setObjectName("btnClear");
  LogoButtons->addWidget(FLoad);
  LogoButtons->addWidget(FClear);
  LogoButtons->addStretch();
  LogoLayout->addLayout(LogoButtons);
  Layout->addWidget(LogoGroup);
  QPushButton* Cancel = nullptr;
  AddButtons(*this, *Layout, "OK", "Cancel", false, Cancel);
  connect(FLoad, &QPushButton::clicked, this, [this] { LoadLogo(); });
  // Changes only the copy in memory; the stored logo is replaced when OK is pressed.
  connect(FClear, &QPushButton::clicked, this, [this] {
    FLogoBytes.clear();
    FLogoChanged = true;
    ShowLogo();
  });
  ShowingErrors(Core.Prompt(), [&] { Load(); });
}

void TfrmARInvoiceSetup::Load() {
  TDataModuleCorvestra* Billing = TDataModuleCorvestra::Current();
  if (!Billing) throw Exception("The billing module is not open.");
  TCairnTable& Company = *Billing->tblCompany;
  // As another workstation may have left it.
  if (Company.Active())
    Company.Refresh();
  else
    Company.Open();
  // A null field becomes an empty text in the edit.
  const auto Text = [&](const char* Field) {
    const TField* F = Company.FieldByName(Field);
    return F->IsNull() ? std::string() : F->AsString();
  };
  FMessage->setText(ToQString(Text("ARInvoiceMessage")));
  FCopies->setText(ToQString(Text("ARInvoiceCopies")));
  const TField* Terms = Company.FieldByName("ARPrintTerms");
  FTerms->setChecked(!Terms->IsNull() && Terms->AsBoolean());
  const TField* Style = Company.FieldByName("ARInvoiceStyle");
  // Only a stored 1 selects "Professional"; null, 0 or 2 all show "Classic".
  FStyle->setCurrentIndex(!Style->IsNull() && Style->AsInteger() == 1 ? 1 : 0);
  if (TdmLookUps* LookUps = TdmLookUps::Current()) {
    TCairnTable& Logo = *LookUps->tblLogo;
    TdmLookUps::OpenLookUp(Logo);
    // The logo is taken from the first row of its table. With no row, or without the lookup
    // module, the picture stays empty.
    Logo.First();
    if (!Logo.IsEmpty()) {
      const std::vector<uint8_t> Bytes = Logo.FieldByName("Logo")->AsBytes();
      FLogoBytes.assign(Bytes.begin(), Bytes.end());
    }
  }
  ShowLogo();
}

// Fits the picture into the label less 4 pixels each way, 156 by 96, keeping its proportions: a
// 400 by 200 bitmap becomes 156 by 78. Bytes that do not decode as BMP leave the label blank but
// are kept.
void TfrmARInvoiceSetup::ShowLogo() {
  QImage Image;
  if (!FLogoBytes.empty() && Image.loadFromData(reinterpret_cast<const uchar*>(FLogoBytes.data()),
                                                static_cast<int>(FLogoBytes.size()), "BMP"))
    FLogo->setPixmap(QPixmap::fromImage(Image).scaled(
        FLogo->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  else
    FLogo->clear();
}

void TfrmARInvoiceSetup::LoadLogo() {
  TQtFileDialogs Qt(this);
  TFileDialogPort& Dialogs = FileDialogs ? *FileDialogs : Qt;
  const std::optional<std::string> File =
      Dialogs.OpenFile({"Select logo", "Bitmaps (*.bmp)|*.bmp", "", "bmp"});
  if (!File) return;
  ShowingErrors(FCore.Prompt(), [&] {
    std::string Bytes = ReadLogoFile(*File);
    QImage Image;
    // Decoded only to test the format. A failure throws before FLogoBytes is replaced, so the
    // previous logo stays in place.
    if (!Image.loadFromData(reinterpret_cast<const uchar*>(Bytes.data()),
                            static_cast<int>(Bytes.size()), "BMP"))
      throw Exception(std::string(LogoNotBitmapText));
    FLogoBytes = std::move(Bytes);
    FLogoChanged = true;
    ShowLogo();
  });
}

// Saves the company row first and the logo second, each posted and flushed by itself. An error
// with the logo therefore leaves the message, copies and terms already stored. After any error the
// dialog stays open, because QDialog::accept() is reached only at the end.
void TfrmARInvoiceSetup::accept() {
  try {
    SecurityCheck(FCore, "ARInvoices", "AR Invoices", rkWrite);
    TDataModuleCorvestra* Billing = TDataModuleCorvestra::Current();
    if (!Billing) throw Exception("The billing module is not open.");
    TCairnTable& Company = *Billing->tblCompany;
    if (!Company.Active()) Company.Open();
    Company.First();
    // The settings live in the first company row; an empty table gets its row here.
    if (Company.IsEmpty())
      Company.Append();
    else
      Company.Edit();
    try {
      const std::string Message = FromQString(FMessage->text());
      Company.FieldByName("ARInvoiceMessage")->SetAsString(Message);
      const std::string Copies = FromQString(FCopies->text().trimmed());
      if (Copies.empty())
        Company.FieldByName("ARInvoiceCopies")->Clear();
      else
        Company.FieldByName("ARInvoiceCopies")->SetAsInteger(TextToInteger(Copies));
      Company.FieldByName("ARPrintTerms")->SetAsBoolean(FTerms->isChecked());
      Company.Post();
    } catch (...) {
      // Takes the table out of its edit or append state before the error goes on to the outer
      // handler, which shows it.
      Company.Cancel();
      throw;
    }
    Company.FlushBuffers();
    // Without a load or a clear the logo table is not touched.
    if (FLogoChanged) {
      TdmLookUps* LookUps = TdmLookUps::Current();
      if (!LookUps) throw Exception("The billing module is not open.");
      TCairnTable& Logo = *LookUps->tblLogo;
      TdmLookUps::OpenLookUp(Logo);
      Logo.First();
      if (Logo.IsEmpty())
        Logo.Append();
      else
        Logo.Edit();
      try {
        TField* Picture = Logo.FieldByName("Logo");
        // A cleared logo is stored as null, not as a value of zero length.
        if (FLogoBytes.empty())
          Picture->Clear();
        else
          Picture->SetAsBytes(std::span<const uint8_t>(
              reinterpret_cast<const uint8_t*>(FLogoBytes.data()), FLogoBytes.size()));
        Logo.Post();
      } catch (...) {
        Logo.Cancel();
        throw;
      }
      Logo.FlushBuffers();
    }
  } catch (...) {
    ShowRunError(FCore, "frmARInvoiceSetup");
    return;
  }
  QDialog::accept();
}

// ---- Entries

bool PrintUnprintedInvoices(TDataModule1& Core, QWidget* Owner, const TDialogShownHook& Hook) {
  SecurityCheck(Core, "ARInvoices", "AR Invoices", rkReport);
  TfrmARInvoicesPrint Dialog(Core, Owner);
  // The same hook serves this dialog and the results question it opens during OK, so a hook has to
  // tell the two apart by the dialog it is given.
  Dialog.OnDialogShown = Hook;
  Dialog.SelectUnprinted();
  return RunInvoiceDialog(Dialog, Hook) == QDialog::Accepted;
}

bool PrintSelectedInvoice(TDataModule1& Core, QWidget* Owner, int32_t ARInvoiceID,
                          std::string_view InvoiceNo, bool Printed, const TDialogShownHook& Hook) {
  SecurityCheck(Core, "ARInvoices", "AR Invoices", rkReport);
  TfrmARInvoicesPrint Dialog(Core, Owner);
  Dialog.OnDialogShown = Hook;
  // The selection has to be made before the dialog runs; if opening it throws, the error leaves
  // this function and no dialog appears.
  Dialog.SelectInvoice(ARInvoiceID, InvoiceNo, Printed);
  return RunInvoiceDialog(Dialog, Hook) == QDialog::Accepted;
}

bool EmailUnemailedInvoices(TDataModule1& Core, QWidget* Owner, const TDialogShownHook& Hook) {
  SecurityCheck(Core, "ARInvoices", "AR Invoices", rkReport);
  TFormPDFCreationStatus Dialog(Core, Owner);
  Dialog.OnDialogShown = Hook;
  // With nothing to send, the user gets a message and the dialog is never shown.
  if (Dialog.OpenSelection() == 0) {
    Core.Prompt().Show(pkInformation, NoInvoicesToEmailText);
    return false;
  }
  return RunInvoiceDialog(Dialog, Hook) == QDialog::Accepted;
}

void EditInvoicePrintSetup(TDataModule1& Core, QWidget* Owner, const TDialogShownHook& Hook) {
  SecurityCheck(Core, "ARInvoices", "AR Invoices", rkWrite);
  TfrmARInvoiceSetup Dialog(Core, Owner);
  RunInvoiceDialog(Dialog, Hook);
}

}  // namespace bv
