/*
 * Collects the choices for a mail-merge, runs the merge into a text file and can then open a
 * master document. On first show the base form loads the query names and saved settings, and each
 * change of query fetches its SQL and settles whether history can be posted. OK is enabled only
 * when the inputs suffice; it runs the merge, reports the outcome and closes, and closing saves
 * the settings. The filtered-clients form reuses the layout and overrides the load, save, enable
 * and run steps, so it needs neither a query nor stored settings.
 */
#include "admin/ui/form_custom_merge.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "admin/custom_merge.h"
#include "admin/ui/form_client_bills.h"
#include "admin/ui/form_execute_query.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/file_dialog_port.h"
#include "app/ini_file.h"
#include "app/prompt_service.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/qt_text.h"
#include "clients/main_window_rules.h"
#include "engine/support/scope_exit.h"

namespace bv {

namespace {

// Pairs of caption and patterns separated by bars. The first entry also matches *.mrg, which its
// caption does not mention.
constexpr const char* MergeFilter =
    "Delimited text merge files (*.txt, *.csv)|*.txt; *.csv; *.mrg|All files (*.*)|*.*";

std::string MergeIniFileName(const TDataModule1& Core) {
  return DataDirectoryPath(Core) + "/Brondevalle.ini";
}

// Trims the entry and converts it to the platform's file name encoding, since the merge functions
// take the name as bytes. Other texts go through FromQString instead.
std::string FileSystemName(const QLineEdit& Edit) {
  return QFile::encodeName(Edit.text().trimmed()).toStdString();
}

}  // namespace

std::string AskQueryParameter(QWidget* Parent, const std::string& Prompt) {
  TFormQueryParameter Dialog(Parent);
  Dialog.Label1()->setText(ToQString(Prompt));
  Dialog.exec();
  // The entry counts however the prompt closes.
  return FromQString(Dialog.EditParameter()->text());
}

TFormCustomMerge::TFormCustomMerge(TDataModule1& Core, QWidget* Parent)
    : QDialog(Parent), FCore(Core) {
  setObjectName("FormCustomMerge");
  setWindowTitle("Custom Mail-Merge");
  auto* Layout = new QVBoxLayout(this);
  auto* Grid = new QGridLayout;
  int Row = 0;
  // Puts a label and its control on the next grid row and moves Row on. The check boxes span both
  // columns and advance Row themselves.
  auto AddRow = [&](QLabel* Label, QWidget* Control) {
    Label->setBuddy(Control);
    Grid->addWidget(Label, Row, 0);
    Grid->addWidget(Control, Row++, 1);
  };
  FQueryNames = new QComboBox(this);
  FQueryNames->setObjectName("RzComboBoxQueryNames");
  FQueryNames->setMinimumContentsLength(30);
  FQueryLabel = new QLabel("Select a query for merging:", this);
  AddRow(FQueryLabel, FQueryNames);
  FPostToHistory = new QCheckBox("Post the merge to each Client's history?", this);
  FPostToHistory->setObjectName("CheckBoxPostToHistory");
  Grid->addWidget(FPostToHistory, Row++, 0, 1, 2);
  FHistoryEntry = new QLineEdit(this);
  FHistoryEntry->setObjectName("EditHistoryEntry");
  FHistoryEntry->setMaxLength(50);
  AddRow(new QLabel("History entry:", this), FHistoryEntry);
  // NewButtonEdit fills in these pointers and the matching edit members, so the connections
  // further down must come after both calls.
  QToolButton* FileButton = nullptr;
  QToolButton* MergeButton = nullptr;
  AddRow(new QLabel("Specify a file for the exported data:", this),
         NewButtonEdit(this, "RzButtonEditFileName", FFileName, FileButton));
  FLaunchWord = new QCheckBox("Launch Word at completion?", this);
  FLaunchWord->setObjectName("CheckBoxLaunchWord");
  Grid->addWidget(FLaunchWord, Row++, 0, 1, 2);
  AddRow(new QLabel("Specify the merge master document:", this),
         NewButtonEdit(this, "RzButtonEditMergeFile", FMergeFile, MergeButton));
  Grid->setColumnStretch(1, 1);
  Layout->addLayout(Grid);
  Layout->addStretch(1);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  FOK = new QPushButton("&OK", this);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  // Stays disabled until FileNameChanged finds enough input.
  FOK->setEnabled(false);
  auto* Cancel = new QPushButton("&Cancel", this);
  Cancel->setObjectName("ButtonCancel");
  Buttons->addWidget(FOK);
  Buttons->addWidget(Cancel);
  Layout->addLayout(Buttons);

  connect(FQueryNames, &QComboBox::currentIndexChanged, this, [this] { QueryNameChanged(); });
  connect(FFileName, &QLineEdit::textChanged, this, [this] { FileNameChanged(); });
  connect(FileButton, &QToolButton::clicked, this, &TFormCustomMerge::ChooseFileName);
  connect(MergeButton, &QToolButton::clicked, this, &TFormCustomMerge::ChooseMergeFile);
  connect(FOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(560, sizeHint().height());
}

TFormCustomMerge::~TFormCustomMerge() = default;

void TFormCustomMerge::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Loading happens once, on the first real show. Later shows, such as restoring a minimized
  // window, must not overwrite what the user has entered.
  if (Event->spontaneous() || FShown) return;
  FShown = true;
  FormShow();
}

void TFormCustomMerge::done(int Result) {
  // Accept, reject and closing the window all pass through here, so the choices are kept on Cancel
  // too. A form that was not shown has loaded nothing, and saving it would replace the stored
  // settings with blanks.
  if (FShown) FormClose();
  QDialog::done(Result);
}

void TFormCustomMerge::FormShow() {
  // Filling the list would otherwise fire currentIndexChanged and fetch SQL for entries passed on
  // the way. The signals stay blocked, and QueryNameChanged is called once at the end.
  const QSignalBlocker Blocker(FQueryNames);
  try {
    FQueriesTable = QueriesTableExists(FCore);
    FQueryNames->clear();
    if (FQueriesTable) {
      for (const std::string& Name : MergeQueryNames(FCore)) FQueryNames->addItem(ToQString(Name));
      FQueryNames->setEnabled(true);
    } else {
      // The message takes the place of the query names in the disabled list. It counts as a
      // selected item, which is why other methods test FQueriesTable and not just the index.
      FQueryNames->addItem(ToQString(QueriesTableMissingText));
      FQueryNames->setCurrentIndex(0);
      FQueryNames->setEnabled(false);
    }
    const TCustomMergeSettings S = ReadCustomMergeSettings(TIniFile(MergeIniFileName(FCore)));
    FFileName->setText(ToQString(S.DataFileName));
    FMergeFile->setText(ToQString(S.MasterFileName));
    FHistoryEntry->setText(ToQString(S.HistoryEntry));
    FPostToHistory->setChecked(S.PostToHistory);
    FLaunchWord->setChecked(S.LaunchWord);
    // The saved index may point past the end if there are now fewer queries; the list then keeps
    // its own selection.
    if (FQueriesTable && S.QueryNameItemIndex < FQueryNames->count())
      FQueryNames->setCurrentIndex(S.QueryNameItemIndex);
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
  }
  // Runs after the saved check marks are set, so a restored history tick is removed again if the
  // selected query has no person to post to.
  QueryNameChanged();
}

void TFormCustomMerge::FormClose() {
  try {
    TCustomMergeSettings S;
    S.DataFileName = FromQString(FFileName->text());
    S.MasterFileName = FromQString(FMergeFile->text());
    S.HistoryEntry = FromQString(FHistoryEntry->text());
    S.PostToHistory = FPostToHistory->isChecked();
    S.LaunchWord = FLaunchWord->isChecked();
    // An empty list has index -1, which is stored as 0. Without the queries table the index would
    // refer to the message, so 0 is stored as well.
    S.QueryNameItemIndex = FQueriesTable ? std::max(FQueryNames->currentIndex(), 0) : 0;
    TIniFile Ini(MergeIniFileName(FCore));
    WriteCustomMergeSettings(Ini, S);
  } catch (const std::exception& E) {
    LogError("TFormCustomMerge.FormClose", E.what());
    FCore.Prompt().Show(pkError, E.what());
  }
}

void TFormCustomMerge::QueryNameChanged() {
  if (!FQueriesTable) {
    FSQL.clear();
    FOK->setEnabled(false);
    return;
  }
  try {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor when the try block is left, also by an exception, so the error prompt in
    // the handler appears with the normal cursor.
    cairn::TScopeExit Cursor([] { QApplication::restoreOverrideCursor(); });
    FSQL = FQueryNames->currentIndex() < 0
               ? std::string()
               : FCore.GetSQLStatement(*FCore.QueryGetSQLStatement,
                                       FromQString(FQueryNames->currentText()));
    if (!FSQL.empty()) {
      // History can be posted only for a statement that mentions the person ID. Otherwise the box
      // is disabled and unticked, and choosing a suitable query later enables it without bringing
      // the tick back.
      const bool Person = MentionsPersonID(FSQL);
      FPostToHistory->setEnabled(Person);
      if (!Person) FPostToHistory->setChecked(false);
    }
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
  }
  FileNameChanged();
}

void TFormCustomMerge::FileNameChanged() {
  // Called for changes of both query and file name. A name of blanks alone does not count,
  // matching the trimming done when the merge runs.
  FOK->setEnabled(FQueriesTable && !FFileName->text().trimmed().isEmpty() &&
                  !FQueryNames->currentText().isEmpty() && FQueryNames->currentIndex() >= 0);
}

void TFormCustomMerge::ChooseFileName() {
  TQtFileDialogs Platform(this);
  // A replacement port set by the caller wins; otherwise the platform dialog made here is used,
  // and it lives only for this call.
  TFileDialogPort& Dialogs = FileDialogs ? *FileDialogs : Platform;
  const std::optional<std::string> Chosen =
      Dialogs.SaveFile({"Specify the Merge Data file name", MergeFilter,
                        FromQString(QFileInfo(FFileName->text()).absolutePath()), "txt"});
  // Without a choice the entry stays as it was. Setting the text fires textChanged, which
  // re-evaluates OK.
  if (Chosen) FFileName->setText(ToQString(*Chosen));
}

void TFormCustomMerge::ChooseMergeFile() {
  TQtFileDialogs Platform(this);
  TFileDialogPort& Dialogs = FileDialogs ? *FileDialogs : Platform;
  // Starts in the folder of the current entry, so /docs/letter.doc opens the dialog in /docs.
  const std::optional<std::string> Chosen = Dialogs.OpenFile(
      {"Specify the Master Document file name", "Word Documents (*.doc)|*.doc|All files (*.*)|*.*",
       FromQString(QFileInfo(FMergeFile->text()).absolutePath()), "doc"});
  if (Chosen) FMergeFile->setText(ToQString(*Chosen));
}

void TFormCustomMerge::BitBtnOKClick() {
  try {
    TCustomMerge Merge(FCore, FSQL);
    if (const std::optional<std::string> Name = Merge.ParameterName()) {
      // Only a statement with a parameter leads to a prompt; a parameter called County is asked
      // for as "County:". This comes before the wait cursor is set, so the user answers with the
      // normal one.
      const std::string Prompt = *Name + ":";
      Merge.SetParameter(AskParameter ? AskParameter(Prompt) : AskQueryParameter(this, Prompt));
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cairn::TScopeExit Cursor([] { QApplication::restoreOverrideCursor(); });
    const size_t Rows = Merge.Run(FileSystemName(*FFileName),
                                  {FPostToHistory->isEnabled() && FPostToHistory->isChecked(),
                                   FromQString(FHistoryEntry->text())});
    QApplication::restoreOverrideCursor();
    // The prompts need the normal cursor, yet Cursor will still pop once at the end of the block.
    // Again is destroyed first and pushes one back, so the depth goes 1, 0 during the prompts, 1,
    // then 0.
    cairn::TScopeExit Again([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
    if (Rows == 0) {
      FCore.Prompt().Show(pkInformation, NoQueryRecordsText);
    } else {
      FCore.Prompt().Show(pkInformation, FinishedMergeText);
      LaunchWordIfChecked(FCore, FLaunchWord->isChecked(), FMergeFile->text());
    }
  } catch (const std::exception& E) {
    LogError("TFormCustomMerge.BitBtnOKClick", E.what());
    FCore.Prompt().Show(pkError, E.what());
  }
  // Reached after success, an empty result or a reported error alike. It leads through done to
  // FormClose, which saves the settings.
  accept();
}

TFormFilteredClientsMerge::TFormFilteredClientsMerge(TDataModule1& Core, QWidget* Parent)
    : TFormCustomMerge(Core, Parent) {
  setObjectName("FormFilteredClientsMerge");
  setWindowTitle("Filtered Clients Mail-Merge");
  // The controls are only hidden, because the base class still refers to them.
  FQueryLabel->hide();
  FQueryNames->hide();
}

void TFormFilteredClientsMerge::FormShow() {
  // Replaces the base version without calling it: no query names or settings are loaded, and only
  // OK is brought up to date.
  FileNameChanged();
}

void TFormFilteredClientsMerge::FormClose() {}

void TFormFilteredClientsMerge::FileNameChanged() {
  // The base test would keep OK disabled for good here, since FQueriesTable is set only by the
  // base FormShow. The file name alone decides.
  FOK->setEnabled(!FFileName->text().isEmpty());
}

void TFormFilteredClientsMerge::BitBtnOKClick() {
  try {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cairn::TScopeExit Cursor([] { QApplication::restoreOverrideCursor(); });
    // The clients come from FilteredClientsMerge, so there is no statement and no parameter to ask
    // for. The history box is not tied to a query here, so its tick is used directly.
    const size_t Clients =
        FilteredClientsMerge(FCore, FileSystemName(*FFileName),
                             {FPostToHistory->isChecked(), FromQString(FHistoryEntry->text())});
    QApplication::restoreOverrideCursor();
    // Same cursor balance as in the base class: a push for the pop that Cursor still has to make.
    cairn::TScopeExit Again([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
    // Only an empty result gets a message. After a successful merge the form goes straight on to
    // the master document, if that is ticked.
    if (Clients == 0)
      FCore.Prompt().Show(pkInformation, NoFilteredClientsText);
    else
      LaunchWordIfChecked(FCore, FLaunchWord->isChecked(), FMergeFile->text());
  } catch (const std::exception& E) {
    LogError("TFormFilteredClientsMerge.BitBtnOKClick", E.what());
    FCore.Prompt().Show(pkError, E.what());
  }
  accept();
}

}  // namespace bv
