/*
 * Asks for a target file, an export form and whether to take only the selected rows, and leaves
 * the writing to the caller. The ExportTypes table drives the form list: choosing an entry copies
 * its extension and filter into the dialog's state, which the browse button then passes to the
 * save dialog. A path picked there goes into the file-name edit, whose change signal decides
 * whether OK can be pressed. The caller reads the choices through the getters after the dialog was
 * accepted.
 */
#include "deliveries/ui/form_grid_export_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/qt_text.h"

namespace bv {

namespace {

// One export form: the caption in the list, the letter handed to the caller, and the extension and
// filter for the save dialog. In a filter, captions and patterns alternate between the bars.
struct TExportType {
  const char* Entry;
  const char* Letter;
  const char* Extension;
  const char* Filter;
};
// The order matters: the constructor adds the entries in this order, and
// RzComboBoxExportTypeChange uses the list's index as the index here.
constexpr TExportType ExportTypes[] = {
    {"CSV Delimited Text", "T", "txt",
     "Delimited Text *.txt|*.txt|Comma-Separated Values *.csv|*.csv|All Files *.*|*.*"},
    {"Tab-Delimited Text", "B", "txt",
     "Delimited Text *.txt|*.txt|Tab-Delimited *.tab|*.tab|All Files *.*|*.*"},
    {"SYLK (for export to Excel)", "S", "slk", "SYLK Files *.slk|*.slk|All Files *.*|*.*"},
    {"HTML", "H", "HTM", "HTML Files *.HTM|*.htm|All Files *.*|*.*"},
};

}  // namespace

TFormGridExportOptions::TFormGridExportOptions(QWidget* Parent)
    : QDialog(Parent), FPlatformDialogs(this) {
  setObjectName("FormGridExportOptions");
  setWindowTitle("Grid Export Options");
  auto* Layout = new QVBoxLayout(this);
  auto* Fields = new QFormLayout;
  auto* FileRow = new QHBoxLayout;
  FFileName = new QLineEdit(this);
  FFileName->setObjectName("EditFileName");
  auto* Browse = new QPushButton("...", this);
  Browse->setObjectName("ButtonBrowseFile");
  // Without this the browse button could take the Enter key from OK while it has the focus.
  Browse->setAutoDefault(false);
  FileRow->addWidget(FFileName);
  FileRow->addWidget(Browse);
  auto* FileLabel = new QLabel("Export &file name:", this);
  FileLabel->setBuddy(FFileName);
  Fields->addRow(FileLabel, FileRow);
  FType = new QComboBox(this);
  FType->setObjectName("ComboExportType");
  for (const TExportType& Type : ExportTypes) FType->addItem(Type.Entry, Type.Letter);
  // Adding the first entry made it the current one, so the choice is taken back for the
  // placeholder to show. The signals are not connected yet, so the header's starting extension and
  // filter stay in force.
  FType->setCurrentIndex(-1);
  FType->setPlaceholderText("(choose a form)");
  auto* TypeLabel = new QLabel("Export &type:", this);
  TypeLabel->setBuddy(FType);
  Fields->addRow(TypeLabel, FType);
  Layout->addLayout(Fields);
  FSelectedOnly = new QCheckBox("&Selected Records Only", this);
  FSelectedOnly->setObjectName("RzCheckBoxSelectedRecordsOnly");
  Layout->addWidget(FSelectedOnly);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  FOK = new QPushButton("OK", this);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  // The edit starts empty, and no change signal has come yet to set the button.
  FOK->setEnabled(false);
  auto* Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("ButtonCancel");
  Cancel->setAutoDefault(false);
  Buttons->addWidget(FOK);
  Buttons->addWidget(Cancel);
  Layout->addLayout(Buttons);
  connect(Browse, &QPushButton::clicked, this,
          &TFormGridExportOptions::RzButtonEditFileNameButtonClick);
  connect(FFileName, &QLineEdit::textChanged, this,
          &TFormGridExportOptions::RzButtonEditFileNameChange);
  connect(FType, &QComboBox::currentIndexChanged, this,
          &TFormGridExportOptions::RzComboBoxExportTypeChange);
  connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumWidth(420);
}

std::string TFormGridExportOptions::GetExportType() const {
  // The letter was stored as the entry's data, so choosing "HTML" gives "H".
  return FType->currentIndex() < 0 ? std::string() : FType->currentData().toString().toStdString();
}

std::string TFormGridExportOptions::GetFileName() const {
  return FromQString(FFileName->text());
}

void TFormGridExportOptions::RzComboBoxExportTypeChange() {
  const int Index = FType->currentIndex();
  // Index -1 means that no form is chosen; the extension and filter then stay as they were, and
  // the table is not read out of range.
  if (Index < 0 || Index >= static_cast<int>(std::size(ExportTypes))) return;
  FDefaultExt = ExportTypes[Index].Extension;
  FFilter = ExportTypes[Index].Filter;
}

void TFormGridExportOptions::RzButtonEditFileNameChange() {
  FOK->setEnabled(!FFileName->text().isEmpty());
}

void TFormGridExportOptions::RzButtonEditFileNameButtonClick() {
  TFileDialogRequest Request;
  Request.Title = "Export to";
  Request.Filter = FFilter;
  Request.DefaultExt = FDefaultExt;
  // The edit's text is the starting file name ("Delimited text" while it is empty).
  Request.InitialDir = FFileName->text().isEmpty() ? std::string("Delimited text") : GetFileName();
  // A port given through SetFileDialogs takes precedence; the pointer is not owned and has to
  // outlive its use here.
  TFileDialogPort& Dialogs = FDialogs ? *FDialogs : FPlatformDialogs;
  // A cancelled save dialog gives no path, and the edit keeps its text. Setting a path fires
  // textChanged, which also enables OK.
  if (const std::optional<std::string> Path = Dialogs.SaveFile(Request))
    FFileName->setText(ToQString(*Path));
}

}  // namespace bv
