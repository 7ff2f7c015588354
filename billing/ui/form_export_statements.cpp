/*
 * Builds the export dialog, fills it from the settings file when it is shown, runs the export on
 * OK and saves the choices when it closes. showEvent loads what SaveSettings wrote the last time;
 * done, which Qt's accept and reject both go through, does the saving. OK does not close the
 * dialog, so several exports can be made from one showing. The file name field governs the OK
 * button: typing, loading and choosing a file all change its text, and the text signal switches
 * the button. During a run the wait cursor and the progress box are undone by scope guards, so a
 * failure leaves neither behind.
 */
#include "billing/ui/form_export_statements.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/file_dialog_port.h"
#include "app/ini_file.h"
#include "app/ui/date_range_pair.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/qt_text.h"
#include "billing/ui/form_ar_message_box.h"
#include "clients/main_window_rules.h"
#include "engine/support/date_time.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

// Shared by showEvent and SaveSettings; the two must use the same section and key names or saved
// choices are not found again.
constexpr const char* StatementsSection = "ExportARStatements";

}  // namespace

// Builds the controls and wires them, but loads no values: those come with showEvent, after the
// ranges and entries set here exist to receive them.
TFormExportStatements::TFormExportStatements(TDataModule1& Core, QWidget* Parent)
    : QDialog(Parent), FCore(Core) {
  setObjectName("FormExportStatements");
  setWindowTitle("Export Statements to Mail-Merge File");
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  FStart = NewDateEdit(this, "DateTimePickerStart", std::nullopt);
  FEnd = NewDateEdit(this, "DateTimePickerEnd", std::nullopt);
  Form->addRow("Start of period to export:", FStart);
  Form->addRow("End of period:", FEnd);
  // A start after the end takes the end along, an end before the start the start.
  FPeriod = new TDateRangePair(*FStart, *FEnd, LaterDate, EarlierDate);
  FMax = new QSpinBox(this);
  FMax->setObjectName("wwDBSpinEditMaxStatements");
  // The range has to be in place before showEvent sets a stored value, because the spin box clamps
  // to the range it has at that moment.
  FMax->setRange(MinStatements, MaxStatementsPerClient);
  Form->addRow("Maximum Number of Statements to Export, per Client:", FMax);
  FDescription = new QLineEdit(this);
  FDescription->setObjectName("EditStatementDescription");
  FDescription->setMaxLength(60);
  Form->addRow("Statement description, if no description present:", FDescription);
  FCustomerType = new QComboBox(this);
  FCustomerType->setObjectName("ComboBoxCustomerType");
  // The order matters: ButtonOKClick casts the index straight to TStatementCustomers and the
  // settings store the index as a number, so a new or moved entry changes the meaning of both.
  FCustomerType->addItems({"Clients", "Funders", "Clients and Funders"});
  Form->addRow("Include in the export:", FCustomerType);
  FExportType = new QComboBox(this);
  FExportType->setObjectName("ComboBoxExportType");
  FExportType->addItems({"Tab-Delimited mail-merge", "Excel"});
  // The file is always the tab-delimited merge file.
  FExportType->setEnabled(false);
  Form->addRow("Specify the export format:", FExportType);
  auto* FileRow = new QHBoxLayout;
  FFileName = new QLineEdit(this);
  FFileName->setObjectName("EditDataFileName");
  FFileName->setMinimumWidth(FFileName->fontMetrics().horizontalAdvance("M") * 24);
  auto* Browse = new QToolButton(this);
  Browse->setObjectName("ButtonChooseFile");
  Browse->setText("...");
  FileRow->addWidget(FFileName, 1);
  FileRow->addWidget(Browse);
  Form->addRow("Specify a file for the exported data:", FileRow);
  Layout->addLayout(Form);
  auto* Buttons = new QHBoxLayout;
  FOK = new QPushButton("OK", this);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  auto* Close = new QPushButton("Close", this);
  Close->setObjectName("ButtonClose");
  Buttons->addStretch(1);
  Buttons->addWidget(FOK);
  Buttons->addWidget(Close);
  Layout->addLayout(Buttons);
  // Blanks alone do not count as a file name, which matches the trimming done in ButtonOKClick.
  connect(FFileName, &QLineEdit::textChanged, this,
          [this](const QString& Text) { FOK->setEnabled(!Text.trimmed().isEmpty()); });
  // Needed besides the connection: the field starts empty, and textChanged is not emitted when an
  // empty text is set again, so OK would otherwise start enabled.
  FOK->setEnabled(false);
  connect(FOK, &QPushButton::clicked, this, &TFormExportStatements::ButtonOKClick);
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  connect(Browse, &QToolButton::clicked, this, &TFormExportStatements::ChooseFile);
}

TFormExportStatements::~TFormExportStatements() = default;

std::string TFormExportStatements::IniFileName() const {
  return DataDirectoryPath(FCore) + "/Brondevalle.ini";
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored; they are passed over so that choices being edited are not replaced by the stored ones.
// The period is not among the stored values and starts from the default for today each time.
void TFormExportStatements::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous()) return;
  const TStatementPeriod Period = DefaultStatementPeriod(DateOf(Now()));
  FPeriod->SetRange(Period.Start, Period.End);
  const TIniFile File(IniFileName());
  // Reads a combo index, falling back to the default when the stored text is no number or lies
  // outside the entries. With default "2" and three entries, "1" gives 1, while "3", "-1" and
  // "abc" give 2.
  const auto Index = [&](const char* Key, const char* Default, int Count) {
    bool Number = false;
    const int Value = ToQString(File.ReadString(StatementsSection, Key, Default)).toInt(&Number);
    return Number && Value >= 0 && Value < Count ? Value : QString(Default).toInt();
  };
  FFileName->setText(ToQString(File.ReadString(StatementsSection, "DataFileName", "")));
  FDescription->setText(
      ToQString(File.ReadString(StatementsSection, "EditStatementDescription", "")));
  FCustomerType->setCurrentIndex(Index("ComboBoxCustomerType", "2", 3));
  bool Number = false;
  const int Max = ToQString(File.ReadString(StatementsSection, "wwDBSpinEditMaxStatements", "1"))
                      .toInt(&Number);
  FMax->setValue(Number ? Max : 1);  // the spin box keeps it within 1 to 24
  FExportType->setCurrentIndex(Index("ComboBoxExportType", "1", 2));
}

// Writes the keys that showEvent reads. The format is written as "0", the tab-delimited entry,
// whatever the combo shows; the period is left out.
void TFormExportStatements::SaveSettings() {
  TIniFile File(IniFileName());
  File.SetShared(true);
  File.WriteSection(StatementsSection,
                    {{"DataFileName", FromQString(FFileName->text())},
                     {"EditStatementDescription", FromQString(FDescription->text())},
                     {"ComboBoxCustomerType", std::to_string(FCustomerType->currentIndex())},
                     {"wwDBSpinEditMaxStatements", std::to_string(FMax->value())},
                     {"ComboBoxExportType", "0"}});
}

// Close, Escape and the title bar's close button all end here. A failure to write the settings is
// reported but does not keep the dialog open, since QDialog::done runs after the catch.
void TFormExportStatements::done(int Result) {
  try {
    SaveSettings();
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
  }
  QDialog::done(Result);
}

// Uses FileDialogs when one is set, otherwise a platform dialog that lives for this call. The save
// dialog starts in the directory of the file now named.
void TFormExportStatements::ChooseFile() {
  TQtFileDialogs Platform(this);
  TFileDialogPort& Dialogs = FileDialogs ? *FileDialogs : Platform;
  const QFileInfo Current(FFileName->text());
  const std::optional<std::string> Chosen =
      Dialogs.SaveFile({"Save As", "Mail-merge files (*.csv;*.txt)|*.csv;*.txt",
                        FromQString(Current.absolutePath()), "csv"});
  // A cancelled dialog returns no value and leaves the field as it was; a chosen name enables OK
  // through textChanged.
  if (Chosen) FFileName->setText(ToQString(*Chosen));
}

// Runs the export synchronously and reports success, an empty result or an exception in a prompt.
// Nothing is thrown on from the export itself.
void TFormExportStatements::ButtonOKClick() {
  TFormARMessageBox Progress(this);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Qt keeps override cursors on a stack, so each set needs one restore. This guard does the last
  // restore on every way out.
  TScopeExit Cursor([] { QApplication::restoreOverrideCursor(); });
  try {
    TStatementExportOptions Options;
    Options.MaxStatements = FMax->value();
    Options.DefaultDescription = FromQString(FDescription->text());
    // The index is within 0 to 2 here because showEvent checks the stored one against the entry
    // count.
    Options.Customers = static_cast<TStatementCustomers>(FCustomerType->currentIndex());
    // The file's path as the file system spells it.
    const std::string FileName = QFile::encodeName(FFileName->text().trimmed()).toStdString();
    // Tells whether the box was opened, so that EndProgress is called for a begun progress only.
    // If Run throws, the guard below closes the box during unwinding, before the catch block shows
    // its prompt.
    bool Begun = false;
    TScopeExit End([&] {
      if (Begun) Progress.EndProgress();
    });
    const size_t Written =
        TStatementExport(FCore).Run(FileName, Options, [&](size_t Done, size_t Total) {
          // The box opens on the first report, when the total is known; a run that reports nothing
          // never shows it.
          if (!Begun) {
            Progress.BeginProgress(std::string(ExportingStatementsText),
                                   static_cast<int64_t>(Total), false);
            Begun = true;
          }
          Progress.StepProgress(static_cast<int64_t>(Done), static_cast<int64_t>(Total),
                                std::string(ExportingStatementsText));
          return true;
        });
    if (Begun) {
      Progress.EndProgress();
      // Cleared so that the guard does not end the progress a second time when the block is left.
      Begun = false;
    }
    // The message should appear with the normal cursor, so the wait cursor is taken off first. The
    // guard after it puts one back when the block ends, which gives the outer guard its matching
    // entry to remove.
    QApplication::restoreOverrideCursor();
    TScopeExit Again([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
    FCore.Prompt().Show(pkInformation, Written == 0 ? NoStatementsToExportText : FinishedMergeFileText);
  } catch (const std::exception& E) {
    // Same exchange as on success: one restore before the prompt, one set after it, and the outer
    // guard's restore last.
    QApplication::restoreOverrideCursor();
    TScopeExit Again([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
    FCore.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
