/*
 * Builds the dialog that asks where a report goes, to a printer or to a file, and turns the answer
 * into a TReportPrintChoice. The constructor fills the controls from an initial choice, and Enable
 * then keeps them matched to the "Print to file" box and the page range buttons. The controls hold
 * the state: Choice reads them afresh on each call. The answers are checked in done, which refuses
 * to close on an incomplete OK, so Choice is meant to be read after the dialog was accepted.
 */
#include "app/ui/form_report_print.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/file_dialog_port.h"
#include "app/prompt_service.h"
#include "app/report_port.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/message_box_prompt.h"
#include "app/ui/qt_text.h"

namespace bv {

// CurrentPage counts from 0 and is negative when there is no current page, while the page numbers
// in Initial count from 1. The page count is raised to at least 1 so that an empty report still
// gives the page boxes a valid range. Dialogs and Prompt may be null; otherwise they are kept as
// plain pointers and must stay alive while the dialog can use them.
TFormReportPrint::TFormReportPrint(int32_t PageCount, int32_t CurrentPage,
                                   const TReportPrintChoice& Initial, QStringList Printers,
                                   TFileDialogPort* Dialogs, TPromptService* Prompt,
                                   QWidget* Parent)
    : QDialog(Parent),
      FPageCount(std::max(1, PageCount)),
      FCurrentPage(CurrentPage),
      FDialogs(Dialogs),
      FPrompt(Prompt) {
  setObjectName("FormReportPrint");
  setWindowTitle("Print");
  // Layouts and widgets are created with a parent, which deletes them, so the members pointing to
  // them need no cleanup.
  auto* Layout = new QVBoxLayout(this);

  auto* PrinterGroup = new QGroupBox("Printer", this);
  auto* PrinterForm = new QFormLayout(PrinterGroup);
  FPrinter = new QComboBox(PrinterGroup);
  FPrinter->setObjectName("ComboPrinter");
  FPrinter->addItems(Printers);
  // With no printer the list holds only a placeholder, and the "Print to file" box below is ticked
  // and locked, so the placeholder is not returned as a printer name.
  if (Printers.isEmpty()) {
    FPrinter->addItem("(no printer installed)");
    FPrinter->setEnabled(false);
  } else {
    // A name that is not in the list, such as that of a removed printer, leaves the first printer
    // selected.
    const int At = FPrinter->findText(ToQString(Initial.PrinterName));
    if (At >= 0) FPrinter->setCurrentIndex(At);
  }
  PrinterForm->addRow("&Name:", FPrinter);
  FCopies = new QSpinBox(PrinterGroup);
  FCopies->setObjectName("SpinCopies");
  FCopies->setRange(1, 999);
  FCopies->setValue(std::max(1, Initial.Copies));
  PrinterForm->addRow("&Copies:", FCopies);
  Layout->addWidget(PrinterGroup);

  auto* RangeGroup = new QGroupBox("Page range", this);
  auto* Range = new QGridLayout(RangeGroup);
  FAll = new QRadioButton("&All pages", RangeGroup);
  FAll->setObjectName("RadioAllPages");
  FCurrent = new QRadioButton("C&urrent page", RangeGroup);
  FCurrent->setObjectName("RadioCurrentPage");
  FPages = new QRadioButton("Pa&ges from", RangeGroup);
  FPages->setObjectName("RadioPages");
  FFrom = new QSpinBox(RangeGroup);
  FFrom->setObjectName("SpinFromPage");
  FTo = new QSpinBox(RangeGroup);
  FTo->setObjectName("SpinToPage");
  // The range has to be set before the values, because a spin box clamps to it: with 5 pages, an
  // initial ToPage of 12 becomes 5.
  for (QSpinBox* Box : {FFrom, FTo}) Box->setRange(1, FPageCount);
  // Zero or less means that end of the range was not given. FromPage 0 with ToPage 3 selects the
  // page range button and shows 1 to 3; with neither given, all pages are selected.
  FFrom->setValue(Initial.FromPage > 0 ? Initial.FromPage : 1);
  FTo->setValue(Initial.ToPage > 0 ? Initial.ToPage : FPageCount);
  (Initial.FromPage > 0 || Initial.ToPage > 0 ? FPages : FAll)->setChecked(true);
  FCurrent->setEnabled(CurrentPage >= 0);
  Range->addWidget(FAll, 0, 0, 1, 4);
  Range->addWidget(FCurrent, 1, 0, 1, 4);
  Range->addWidget(FPages, 2, 0);
  Range->addWidget(FFrom, 2, 1);
  auto* ToLabel = new QLabel("t&o", RangeGroup);
  ToLabel->setBuddy(FTo);
  Range->addWidget(ToLabel, 2, 2);
  Range->addWidget(FTo, 2, 3);
  Range->setColumnStretch(4, 1);
  Layout->addWidget(RangeGroup);

  auto* FileGroup = new QGroupBox("File", this);
  auto* FileForm = new QGridLayout(FileGroup);
  FToFile = new QCheckBox("Print to &file", FileGroup);
  FToFile->setObjectName("CheckPrintToFile");
  FToFile->setChecked(Initial.ToFile || Printers.isEmpty());
  FToFile->setEnabled(!Printers.isEmpty());
  FileForm->addWidget(FToFile, 0, 0, 1, 3);
  FFileType = new QComboBox(FileGroup);
  FFileType->setObjectName("ComboFileType");
  // Each entry carries its kind as an integer, which is cast back wherever the kind is needed, so
  // nothing depends on the order of the list.
  for (const TReportFileType& Type : ReportFileTypes())
    FFileType->addItem(QString(Type.Caption) + " (*." + Type.Extension + ")", int(Type.Kind));
  // findData answers -1 for a kind that is not listed; the first type is then chosen instead of
  // none.
  FFileType->setCurrentIndex(std::max(0, FFileType->findData(int(Initial.FileKind))));
  auto* TypeLabel = new QLabel("File &type:", FileGroup);
  TypeLabel->setBuddy(FFileType);
  FileForm->addWidget(TypeLabel, 1, 0);
  FileForm->addWidget(FFileType, 1, 1, 1, 2);
  FFileName = new QLineEdit(ToQString(Initial.FileName), FileGroup);
  FFileName->setObjectName("EditFileName");
  FFileName->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
  auto* NameLabel = new QLabel("File na&me:", FileGroup);
  NameLabel->setBuddy(FFileName);
  FBrowse = new QPushButton("&Browse...", FileGroup);
  FBrowse->setObjectName("ButtonBrowse");
  FileForm->addWidget(NameLabel, 2, 0);
  FileForm->addWidget(FFileName, 2, 1);
  FileForm->addWidget(FBrowse, 2, 2);
  FileForm->setColumnStretch(1, 1);
  Layout->addWidget(FileGroup);

  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->button(QDialogButtonBox::Ok)->setObjectName("ButtonOK");
  Buttons->button(QDialogButtonBox::Cancel)->setObjectName("ButtonCancel");
  Layout->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(FToFile, &QCheckBox::toggled, this, [this] { Enable(); });
  connect(FPages, &QRadioButton::toggled, this, [this] { Enable(); });
  connect(FBrowse, &QPushButton::clicked, this, [this] { Browse(); });
  // Connected after the initial type is selected, so filling the dialog does not rewrite the file
  // name it was given.
  connect(FFileType, &QComboBox::currentIndexChanged, this, [this] {
    // The name follows the kind chosen.
    const QString Name = FFileName->text().trimmed();
    if (Name.isEmpty()) return;
    FFileName->setText(ToQString(WithReportExtension(
        FromQString(Name), TReportFileKind(FFileType->currentData().toInt()))));
  });
  // The boxes and buttons were set before their signals were connected, so the enabled states have
  // to be worked out once here.
  Enable();
}

// Derives every state from the controls alone, so it can be called at any time. Listening to the
// page range button is enough for the three range buttons, since it toggles both when chosen and
// when left.
void TFormReportPrint::Enable() {
  const bool ToFile = FToFile->isChecked();
  // The file box is itself disabled when there are no printers, and that keeps the placeholder
  // list disabled too.
  FPrinter->setEnabled(!ToFile && FToFile->isEnabled());
  FCopies->setEnabled(!ToFile);
  for (QWidget* W : std::initializer_list<QWidget*>{FFileType, FFileName, FBrowse})
    W->setEnabled(ToFile);
  // A file holds the whole report.
  for (QWidget* W : std::initializer_list<QWidget*>{FAll, FCurrent, FPages})
    W->setEnabled(!ToFile && (W != FCurrent || FCurrentPage >= 0));
  FFrom->setEnabled(!ToFile && FPages->isChecked());
  FTo->setEnabled(!ToFile && FPages->isChecked());
}

void TFormReportPrint::Browse() {
  const TReportFileType& Type =
      ReportFileType(TReportFileKind(FFileType->currentData().toInt()));
  // The platform dialog is the fallback when no port was supplied; it lives only for this call.
  TQtFileDialogs Platform(this);
  TFileDialogPort& Dialogs = FDialogs ? *FDialogs : Platform;
  TFileDialogRequest Request;
  Request.Title = "Print to file";
  Request.Filter = std::string(Type.Caption) + "|*." + Type.Extension;
  Request.DefaultExt = Type.Extension;
  // Uses the same name resolution as Choice, so browsing starts from the file that accepting the
  // dialog now would give.
  Request.InitialDir = ReportSaveFileName(FromQString(FFileName->text().trimmed()));
  // Cancelling gives no name and leaves the field as it was.
  if (const std::optional<std::string> Name = Dialogs.SaveFile(Request))
    FFileName->setText(ToQString(*Name));
}

TReportPrintChoice TFormReportPrint::Choice() const {
  TReportPrintChoice Choice;
  Choice.ToFile = FToFile->isChecked();
  Choice.FileKind = TReportFileKind(FFileType->currentData().toInt());
  Choice.FileName = ReportSaveFileName(FromQString(FFileName->text().trimmed()));
  // Enable disables the printer list while printing to a file, and the name is then "Default"
  // whatever the list shows.
  Choice.PrinterName = FPrinter->isEnabled() || !Choice.ToFile ? FromQString(FPrinter->currentText())
                                                               : "Default";
  Choice.Copies = FCopies->value();
  if (FCurrent->isChecked()) {
    // Converts from counting at 0 to counting at 1: current page 0 gives the range 1 to 1. When
    // all pages are selected, both ends keep the defaults of TReportPrintChoice.
    Choice.FromPage = Choice.ToPage = FCurrentPage + 1;
  } else if (FPages->isChecked()) {
    Choice.FromPage = FFrom->value();
    Choice.ToPage = FTo->value();
  }
  return Choice;
}

void TFormReportPrint::Warn(const std::string& Text) {
  if (FPrompt)
    FPrompt->Show(pkWarning, Text);
  else
    TMessageBoxPrompt(this).Show(pkWarning, Text);
}

// QDialog's accept and reject both end here, so this one override covers the OK button and the
// Enter key. Returning without calling the base keeps the dialog open with the entries intact;
// cancelling skips the checks.
void TFormReportPrint::done(int Result) {
  if (Result == QDialog::Accepted) {
    if (FToFile->isChecked() && FFileName->text().trimmed().isEmpty()) {
      Warn("Please name the file to print to.");
      FFileName->setFocus();
      return;
    }
    // Equal ends are allowed and mean one page: 3 to 3 passes, 4 to 2 is refused. The check is
    // skipped for a file, where the page boxes are disabled and the user could not correct them.
    if (!FToFile->isChecked() && FPages->isChecked() && FFrom->value() > FTo->value()) {
      Warn("The first page to print comes after the last.");
      FFrom->setFocus();
      return;
    }
  }
  QDialog::done(Result);
}

}  // namespace bv
