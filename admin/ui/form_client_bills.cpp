/*
 * Collects the choices for an export of client bills, runs TClientBillsExport with them and keeps
 * most of them in an ini file. The first show calls FormShow, which sets the period, fills the
 * item tree and applies the stored settings. OK runs the export and may open the master document,
 * and done() stores the settings however the window is closed. Options() reads the controls both
 * for the export and for the settings. FShown links loading and storing: a window that was never
 * shown writes nothing.
 */
#include "admin/ui/form_client_bills.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/file_dialog_port.h"
#include "app/ini_file.h"
#include "app/prompt_service.h"
#include "app/ui/date_range_pair.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/qt_text.h"
#include "clients/main_window_rules.h"
#include "engine/support/date_time.h"
#include "engine/support/scope_exit.h"

namespace bv {

namespace {

// Set on the item nodes only, so a node without a value under this role is a category.
constexpr int ItemIDRole = Qt::UserRole + 1;

std::string IniFileName(const TDataModule1& Core) {
  return DataDirectoryPath(Core) + "/Brondevalle.ini";
}

}  // namespace

// The returned row owns both widgets, which are handed back through Edit and Button; the caller
// connects the button itself. The button is named after the edit, so "RzButtonEditFileName" gets
// "RzButtonEditFileNameButton".
QWidget* NewButtonEdit(QWidget* Parent, const char* Name, QLineEdit*& Edit, QToolButton*& Button) {
  auto* Row = new QWidget(Parent);
  auto* Layout = new QHBoxLayout(Row);
  Layout->setContentsMargins(0, 0, 0, 0);
  Edit = new QLineEdit(Row);
  Edit->setObjectName(Name);
  Edit->setMinimumWidth(Edit->fontMetrics().horizontalAdvance("M") * 26);
  Button = new QToolButton(Row);
  Button->setObjectName(QString(Name) + "Button");
  Button->setText("...");
  Layout->addWidget(Edit, 1);
  Layout->addWidget(Button);
  return Row;
}

// A failed launch is told to the user here and not returned, so it does not change the outcome of
// the export that came before it.
void LaunchWordIfChecked(TDataModule1& Core, bool Checked, const QString& MasterDocument) {
  if (!Checked) return;
  const QString Master = MasterDocument.trimmed();
  // Without a master document there is nothing to open: the data file is ready for the merge.
  if (Master.isEmpty()) return;
  if (!LaunchWordProcessor(QFile::encodeName(Master).toStdString()))
    Core.Prompt().Show(pkError, WordUnavailableText);
}

TFormClientBills::TFormClientBills(TDataModule1& Core, QWidget* Parent)
    : QDialog(Parent), FCore(Core) {
  setObjectName("FormClientBills");
  setWindowTitle("Export Client Pledge Solicitation and Invoice Data");
  auto* Layout = new QVBoxLayout(this);

  auto* Period = new QGridLayout;
  // Both dates start empty; FormShow sets them when the window is first shown.
  FStart = NewDateEdit(this, "wwDBDateTimePickerStart", std::nullopt);
  FEnd = NewDateEdit(this, "wwDBDateTimePickerEnd", std::nullopt);
  Period->addWidget(new QLabel("Select the Start Date of the period:", this), 0, 0);
  Period->addWidget(FStart, 0, 1);
  Period->addWidget(new QLabel("Select the Ending Date of the period:", this), 1, 0);
  Period->addWidget(FEnd, 1, 1);
  Period->setColumnStretch(2, 1);
  Layout->addLayout(Period);

  auto* Items = new QGroupBox(this);
  auto* ItemsLayout = new QVBoxLayout(Items);
  FIncludeAll = new QRadioButton("Include all delivered items", Items);
  FIncludeAll->setObjectName("RzRadioButtonIncludeAll");
  FInclude = new QRadioButton("Include only this/these item(s)", Items);
  FInclude->setObjectName("RzRadioButtonInclude");
  FExclude = new QRadioButton("Exclude this/these item(s)", Items);
  FExclude->setObjectName("RzRadioButtonExclude");
  // A button group is exclusive by default: checking one choice clears the other two, so the code
  // elsewhere only ever checks the one it wants.
  auto* Choice = new QButtonGroup(Items);
  for (QRadioButton* B : {FIncludeAll, FInclude, FExclude}) {
    Choice->addButton(B);
    ItemsLayout->addWidget(B);
  }
  FIncludeAll->setChecked(true);
  FTree = new QTreeWidget(Items);
  FTree->setObjectName("RzCheckTreeMealItems");
  FTree->setHeaderHidden(true);
  FTree->setMinimumHeight(FTree->fontMetrics().height() * 12);
  ItemsLayout->addWidget(FTree, 1);
  Layout->addWidget(Items, 1);

  auto* Options = new QGridLayout;
  int Row = 0;
  // Row is captured by reference and moves on with each call. The check boxes between the calls
  // advance it too, so the order of the statements is the order on screen: method 0, history 1,
  // invoice number 2, export file 3, Word 4, master document 5.
  auto AddRow = [&](const char* Caption, QWidget* Control) {
    auto* Label = new QLabel(Caption, this);
    Label->setBuddy(Control);
    Options->addWidget(Label, Row, 0);
    Options->addWidget(Control, Row++, 1);
  };
  FMethod = new QComboBox(this);
  FMethod->setObjectName("RzComboBoxBillingMethod");
  // Options() casts the index to TBillsMethod and FormShow sets it from the stored value, so the
  // order must match the enum. The same holds for the pledge options and TPledgeOption.
  FMethod->addItems({"Cost per item", "Pledged Amount"});
  FPledgeOption = new QComboBox(this);
  FPledgeOption->setObjectName("RzComboBoxTimePledgeOption");
  FPledgeOption->addItems({"Use Per-Item pledges", "Use Per-Item & Per-Day pledges",
                           "Use Monthly pledges", "Use Yearly pledges"});
  auto* MethodRow = new QWidget(this);
  auto* MethodLayout = new QHBoxLayout(MethodRow);
  MethodLayout->setContentsMargins(0, 0, 0, 0);
  MethodLayout->addWidget(FMethod);
  MethodLayout->addWidget(FPledgeOption);
  MethodLayout->addStretch(1);
  AddRow("Calculate the amount by using:", MethodRow);
  FPostToHistory = new QCheckBox("Post the bill to Client History?", this);
  FPostToHistory->setObjectName("wwCheckBoxPostToHistory");
  Options->addWidget(FPostToHistory, Row++, 0, 1, 2);
  FInvoiceNumber = new QLineEdit(this);
  FInvoiceNumber->setObjectName("EditStartingInvoiceNumber");
  FInvoiceNumber->setMaxLength(20);
  AddRow("Starting Invoice Number:", FInvoiceNumber);
  QToolButton* FileButton = nullptr;
  QToolButton* MergeButton = nullptr;
  // NewButtonEdit fills FFileName and FileButton while the argument is evaluated, so both can be
  // used in the connections below.
  AddRow("Specify a file for the exported data:",
         NewButtonEdit(this, "RzButtonEditFileName", FFileName, FileButton));
  FLaunchWord = new QCheckBox("Launch Word at completion?", this);
  FLaunchWord->setObjectName("wwCheckBoxLaunchWord");
  Options->addWidget(FLaunchWord, Row++, 0, 1, 2);
  AddRow("Specify the merge master document:",
         NewButtonEdit(this, "RzButtonEditMergeFile", FMergeFile, MergeButton));
  Options->setColumnStretch(1, 1);
  Layout->addLayout(Options);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  FOK = new QPushButton("&OK", this);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  FOK->setEnabled(false);
  auto* Cancel = new QPushButton("&Cancel", this);
  Cancel->setObjectName("ButtonCancel");
  Buttons->addWidget(FOK);
  Buttons->addWidget(Cancel);
  Layout->addLayout(Buttons);

  FPeriod = new TDateRangePair(*FStart, *FEnd, EndAfterStartChanged, StartAfterEndChanged);
  connect(FMethod, &QComboBox::currentIndexChanged, this, [this] { MethodChanged(); });
  // Clicking in the tree while everything is included moves the choice to "Include only";
  // "Exclude" is left as it is. The click signal is used because setting checks from code, as
  // FormShow does, does not raise it, whereas itemChanged would fire then too.
  connect(FTree, &QTreeWidget::itemClicked, this, [this] {
    if (FIncludeAll->isChecked()) FInclude->setChecked(true);
  });
  connect(FFileName, &QLineEdit::textChanged, this,
          [this](const QString& Text) { FOK->setEnabled(!Text.trimmed().isEmpty()); });
  connect(FileButton, &QToolButton::clicked, this, &TFormClientBills::ChooseFileName);
  connect(MergeButton, &QToolButton::clicked, this, &TFormClientBills::ChooseMergeFile);
  connect(FOK, &QPushButton::clicked, this, &TFormClientBills::ButtonOKClick);
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The first method was selected before the signal was connected, so the pledge box gets its
  // first visibility here.
  MethodChanged();
  resize(560, 680);
}

TFormClientBills::~TFormClientBills() = default;

void TFormClientBills::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Spontaneous events come from the window system, for example when a minimised window is
  // restored. They and later shows must not load again, or they would overwrite what the user has
  // entered.
  if (Event->spontaneous() || FShown) return;
  FShown = true;
  FormShow();
}

void TFormClientBills::FormShow() {
  cairn::TDateTime Start = 0, End = 0;
  PreviousMonth(cairn::Today(), Start, End);
  FPeriod->SetRange(Start, End);
  // The period is already set at this point. If reading the items or the settings fails, the error
  // is shown and the window stays usable, with the controls not yet reached left as they were.
  try {
    FTree->clear();
    for (const TMealCategoryNode& Category : ClientBillsItemTree(FCore)) {
      auto* Node = new QTreeWidgetItem(FTree, {ToQString(Category.Caption)});
      // With auto-tristate Qt keeps a category and its items in step: checking the category checks
      // its items, and checking some of them shows it as partly checked.
      Node->setFlags(Node->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
      Node->setCheckState(0, Qt::Unchecked);
      for (const TMealItemNode& Item : Category.Items) {
        auto* Leaf = new QTreeWidgetItem(Node, {ToQString(Item.Text)});
        Leaf->setFlags(Leaf->flags() | Qt::ItemIsUserCheckable);
        Leaf->setCheckState(0, Qt::Unchecked);
        Leaf->setData(0, ItemIDRole, Item.Item_ID);
      }
    }
    const TClientBillsSettings S = ReadClientBillsSettings(TIniFile(IniFileName(FCore)));
    (S.ItemChoice == icExclude       ? FExclude
     : S.ItemChoice == icIncludeOnly ? FInclude
                                     : FIncludeAll)
        ->setChecked(true);
    FMethod->setCurrentIndex(S.Method);
    FPledgeOption->setCurrentIndex(S.PledgeOption);
    FPostToHistory->setChecked(S.PostToHistory);
    FFileName->setText(ToQString(S.ExportFileName));
    FLaunchWord->setChecked(S.LaunchWord);
    FMergeFile->setText(ToQString(S.MergeMasterFileName));
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
  }
  // Setting a text or index equal to the present one raises no signal, and an exception may have
  // cut the loading short, so both dependent states are worked out again here.
  FOK->setEnabled(!FFileName->text().trimmed().isEmpty());
  MethodChanged();
}

// The period, the checked items and the starting invoice number are not stored. A new window takes
// its period from today's date and starts with nothing checked and no number.
void TFormClientBills::SaveSettings() {
  TClientBillsSettings S;
  const TClientBillsOptions O = Options();
  S.ItemChoice = O.ItemChoice;
  S.Method = O.Method;
  S.PledgeOption = O.PledgeOption;
  S.PostToHistory = O.PostToHistory;
  S.ExportFileName = FromQString(FFileName->text());
  S.LaunchWord = FLaunchWord->isChecked();
  S.MergeMasterFileName = FromQString(FMergeFile->text());
  TIniFile Ini(IniFileName(FCore));
  WriteClientBillsSettings(Ini, S);
}

// OK, Cancel and the window's own close button all come through here, so the choices are kept
// after Cancel too. A failure to store them is logged and shown but does not keep the window open.
void TFormClientBills::done(int Result) {
  if (FShown) {
    try {
      SaveSettings();
    } catch (const std::exception& E) {
      LogError("TFormClientBills.FormClose", E.what());
      FCore.Prompt().Show(pkError, E.what());
    }
  }
  QDialog::done(Result);
}

void TFormClientBills::MethodChanged() {
  // While hidden, the pledge option keeps its value, and Options() still passes it on.
  FPledgeOption->setVisible(FMethod->currentIndex() == bmPledgedAmount);
}

// An empty date becomes 0. The checked items are gathered whichever of the three choices is set:
// in a category with items 12 and 15, of which only 12 is checked, the list gets 12 alone.
TClientBillsOptions TFormClientBills::Options() const {
  TClientBillsOptions O;
  O.Start = FStart->Value().value_or(0);
  O.End = FEnd->Value().value_or(0);
  O.ItemChoice = FExclude->isChecked()   ? icExclude
                 : FInclude->isChecked() ? icIncludeOnly
                                         : icIncludeAll;
  // The item nodes carry their numbers; the categories carry none.
  for (QTreeWidgetItemIterator It(FTree, QTreeWidgetItemIterator::Checked); *It; ++It) {
    const QVariant ID = (*It)->data(0, ItemIDRole);
    if (ID.isValid()) O.CheckedItems.push_back(ID.toInt());
  }
  // A combo with nothing selected has index -1, which would be cast to a value outside the enum;
  // it is taken as the first entry instead.
  O.Method = static_cast<TBillsMethod>(std::max(FMethod->currentIndex(), 0));
  O.PledgeOption = static_cast<TPledgeOption>(std::max(FPledgeOption->currentIndex(), 0));
  O.PostToHistory = FPostToHistory->isChecked();
  O.StartingInvoiceNumber = FromQString(FInvoiceNumber->text());
  return O;
}

void TFormClientBills::ChooseFileName() {
  TQtFileDialogs Platform(this);
  // A port set in FileDialogs takes precedence; the platform's dialogs are used only when it is
  // null.
  TFileDialogPort& Dialogs = FileDialogs ? *FileDialogs : Platform;
  const std::optional<std::string> Chosen = Dialogs.SaveFile(
      {"Select a file name for the Client Invoice mail merge file",
       "Delimited text merge files (*.txt, *.csv)|*.txt; *.csv; *.mrg|All files (*.*)|*.*",
       FromQString(QFileInfo(FFileName->text()).absolutePath()), "txt"});
  // Without a chosen name the old one stays. A new one raises textChanged, which turns OK on.
  if (Chosen) FFileName->setText(ToQString(*Chosen));
}

// Works as ChooseFileName does, but asks for a file to open, since the master document is read and
// not written. Its name has no effect on OK.
void TFormClientBills::ChooseMergeFile() {
  TQtFileDialogs Platform(this);
  TFileDialogPort& Dialogs = FileDialogs ? *FileDialogs : Platform;
  const std::optional<std::string> Chosen = Dialogs.OpenFile(
      {"Specify the merge master document", "Word Documents (*.doc)|*.doc|All files (*.*)|*.*",
       FromQString(QFileInfo(FMergeFile->text()).absolutePath()), "doc"});
  if (Chosen) FMergeFile->setText(ToQString(*Chosen));
}

void TFormClientBills::ButtonOKClick() {
  FOK->setEnabled(false);
  bool Written = false;
  try {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Ends the wait cursor even when Run throws, and does so before the handler below shows its
    // prompt.
    cairn::TScopeExit Cursor([] { QApplication::restoreOverrideCursor(); });
    bool NoClients = false;
    // The name is trimmed here as it is in the test that enables OK, so spaces around it do not
    // become part of the file name.
    const size_t Count = TClientBillsExport(FCore).Run(
        QFile::encodeName(FFileName->text().trimmed()).toStdString(), Options(), &NoClients);
    // Stays false when Run throws, so the master document is not opened after a failed export.
    Written = true;
    QApplication::restoreOverrideCursor();
    // The prompts appear with the normal pointer, yet Cursor will still restore once at the end of
    // the block. Again is destroyed first and sets the override that Cursor then removes, so the
    // cursor stack goes 1, 0, 1, 0 and stays balanced.
    cairn::TScopeExit Again([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
    // A count of 0 although there were clients gives no message.
    if (NoClients)
      FCore.Prompt().Show(pkInformation, NoClientsToExportText);
    else if (Count > 0)
      FCore.Prompt().Show(pkInformation, std::to_string(Count) + std::string(InvoicesExportedText));
  } catch (const std::exception& E) {
    LogError("TFormClientBills.ButtonOKClick", E.what());
    FCore.Prompt().Show(pkError, E.what());
  }
  if (Written) LaunchWordIfChecked(FCore, FLaunchWord->isChecked(), FMergeFile->text());
  FOK->setEnabled(true);
  // The window closes after a failure as well, once its message has been shown. accept() leads to
  // done(), which stores the settings.
  accept();
}

}  // namespace bv
