/*
 * Runs a dialog that edits one table, with a form page for the current record and a browse page
 * that lists the rows. Build creates the table, its data source and the widgets, and ties the
 * table's events to virtual handlers, which pass inserts, posts and deletes on to the rules
 * object. The table is opened at the first show, so a descendant has its controls and rules in
 * place before any record arrives. Navigator clicks, grid selection and search move the same table
 * cursor, and RefreshGrid then brings the grid back in line with it. Closing runs through done,
 * which lets FormClose settle a pending edit before the window goes.
 */
#include "refdata/ui/form_edit_base.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/picture_mask.h"
#include "app/ui/qt_text.h"
#include "clients/module_query.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/engine_exception.h"
#include "engine/support/scope_exit.h"
#include "refdata/code_editor_rules.h"
#include "refdata/code_table.h"
#include "refdata/ui/change_progress.h"

namespace bv {

using namespace cairn;

namespace {

struct TNavigatorButton {
  const char* Name;
  const char* Caption;
  const char* Hint;
};
// The buttons appear in this order. Name is both the suffix of the widget's object name and the
// key Navigate compares, so a new entry does nothing until Navigate has a branch for it.
constexpr TNavigatorButton NavigatorButtons[] = {
    {"First", "|<", "First record"},  {"Prior", "<", "Prior record"},
    {"Next", ">", "Next record"},     {"Last", ">|", "Last record"},
    {"Insert", "+", "Insert record"}, {"Delete", "-", "Delete record"},
    {"Post", "Save", "Post edit"},    {"Cancel", "Undo", "Cancel edit"},
};

}  // namespace

// Build has to run first, since it creates the table and queries that the lines below configure
// and hand to the rules. An empty index name, field list or filter leaves the table's own setting
// alone. The table stays closed here; showEvent opens it.
TFormEditBase::TFormEditBase(TDataModule1& Module, const TCodeEditorDef& Def, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  Build();
  setWindowTitle(ToQString(Def.Caption));
  FTable1->SetTableName(Def.TableName);
  if (!Def.IndexName.empty()) FTable1->SetIndexName(Def.IndexName);
  if (!Def.IndexFieldNames.empty()) FTable1->SetIndexFieldNames(Def.IndexFieldNames);
  if (!Def.Filter.empty()) {
    FTable1->SetFilter(Def.Filter);
    FTable1->SetFiltered(true);
  }
  UseRules<TCodeEditorRules>(Def);
}

TFormEditBase::TFormEditBase(TDataModule1& Module, std::string_view TableName, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  Build();
  setWindowTitle("Edit");
  // The form owns this definition because no caller supplies one. FOwnDef is declared before
  // FRules, so it is destroyed after the rules that were built from it.
  FOwnDef = std::make_unique<TCodeEditorDef>();
  FOwnDef->TableName = std::string(TableName);
  FTable1->SetTableName(TableName);
  UseRules<TCodeEditorRules>(*FOwnDef);
}

// Defaulted here rather than in the header, where the types held by the unique_ptr members are
// only forward declared and could not be deleted.
TFormEditBase::~TFormEditBase() = default;

cairn::TCairnTable& TFormEditBase::Table1() const {
  return *FTable1;
}

// Called from the constructors before any rules exist. The table's handlers use FRules without a
// null check, so the table must not be opened or edited until SetRules has run. The handlers are
// reached through lambdas that make virtual calls, so a descendant's override takes effect
// although it is not yet constructed at this point.
void TFormEditBase::Build() {
  FTable1 = std::make_unique<TCodeTable>(FModule);
  FTable1->SetName("Table1");
  FTable1->SetSessionName(FModule.CairnSession1.SessionName());
  FTable1->SetDatabaseName(FModule.CairnDatabase1.DatabaseName());
  FDataSource1 = std::make_unique<TDataSource>();
  FDataSource1->SetDataSet(FTable1.get());
  FDataSource1->SetOnDataChange(
      [this](TDataSource&, TField* Field) { DataSource1DataChange(Field); });
  FQueryGetLastID = NewModuleQuery(FModule, "QueryGetLastID");
  FQueryGetRecordCount = NewModuleQuery(FModule, "QueryGetRecordCount");
  FQueryCheckForUsage = NewModuleQuery(FModule, "QueryCheckForUsage");
  FTable1->SetOnPostError(
      [this](TDataSet& D, EDatabaseError& E, TDataAction& A) { Table1PostError(D, E, A); });
  FTable1->SetOnEditError(
      [this](TDataSet& D, EDatabaseError& E, TDataAction& A) { Table1EditError(D, E, A); });
  FTable1->SetBeforeInsert([this](TDataSet& D) { Table1BeforeInsert(D); });
  FTable1->SetAfterInsert([this](TDataSet& D) { Table1AfterInsert(D); });
  FTable1->SetBeforePost([this](TDataSet& D) { Table1BeforePost(D); });
  FTable1->SetBeforeDelete([this](TDataSet& D) { Table1BeforeDelete(D); });
  // FSaved makes done refresh the opener's lists on closing. The grid is read again here because
  // the record has left edit state, during which RefreshGrid does nothing.
  FTable1->SetAfterPost([this](TDataSet&) {
    FSaved = true;
    RefreshGrid();
  });
  FTable1->SetAfterDelete([this](TDataSet&) {
    FSaved = true;
    RefreshGrid();
  });
  FTable1->SetAfterCancel([this](TDataSet&) { RefreshGrid(); });
  FProgress = std::make_unique<TChangeProgressWindow>(this);

  auto* Layout = new QVBoxLayout(this);
  FPages = new QTabWidget(this);
  FPages->setObjectName("RzPageControl1");
  FTabEdit = new QWidget(FPages);
  FTabEdit->setObjectName("TabEdit");
  FEditFields = new QFormLayout(FTabEdit);
  FEditFields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  FPages->addTab(FTabEdit, "&Edit");
  FTabBrowse = new QWidget(FPages);
  FTabBrowse->setObjectName("TabBrowse");
  auto* BrowseLayout = new QVBoxLayout(FTabBrowse);
  // The model works on the table by reference. FModel is declared after FTable1 and so is
  // destroyed before it.
  FModel = std::make_unique<TDataSetGridModel>(*FTable1);
  FGrid = new QTableView(FTabBrowse);
  FGrid->setObjectName("wwDBGrid2");
  FGrid->setModel(FModel.get());
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setAlternatingRowColors(true);
  FGrid->horizontalHeader()->setStretchLastSection(true);
  FGrid->verticalHeader()->hide();
  BrowseLayout->addWidget(FGrid);
  connect(FGrid, &QTableView::doubleClicked, this, [this] { FPages->setCurrentWidget(FTabEdit); });
  // Grid rows count from 0 and RecNo from 1: with record 5 current, row 4 is already in step and
  // nothing moves. For another row, say 7, First followed by MoveBy(7) lands on record 8.
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Index) {
            if (!Index.isValid() || !FTable1->Active() || FTable1->RecNo() - 1 == Index.row())
              return;
            ShowingErrors(FModule.Prompt(), [&] {
              FTable1->First();
              FTable1->MoveBy(Index.row());
            });
          });
  // The grid's delete key, as the navigator's delete.
  auto* GridDelete = new QShortcut(QKeySequence("Ctrl+Del"), FGrid);
  // The shortcut fires only while the grid itself has the focus, so Ctrl+Del typed in an edit
  // control does not delete the record.
  GridDelete->setContext(Qt::WidgetShortcut);
  connect(GridDelete, &QShortcut::activated, this, [this] { Navigate("Delete"); });
  FPages->addTab(FTabBrowse, "&Browse");
  Layout->addWidget(FPages, 1);

  auto* Bar = new QWidget(this);
  Bar->setObjectName("DBNavigator1");
  BuildNavigator(Bar);
  FBottom = new QHBoxLayout;
  FBottom->setObjectName("RzPanel1");
  FBottom->addWidget(Bar);
  FBottom->addStretch(1);
  FButtonClose = new QPushButton("&Close", this);
  FButtonClose->setObjectName("ButtonClose");
  FButtonClose->setDefault(true);
  // QDialog::accept ends in the virtual done, so this button gets the same save question as other
  // ways of closing the dialog.
  connect(FButtonClose, &QPushButton::clicked, this, &QDialog::accept);
  FBottom->addWidget(FButtonClose);
  Layout->addLayout(FBottom);
  resize(600, 440);
}

// Takes ownership and wires the callbacks onto the new object, so rules must be installed through
// here to show a busy cursor or progress. Rules must not be null, as it is dereferenced at once.
void TFormEditBase::SetRules(std::unique_ptr<TCodeEditorRules> Rules) {
  FRules = std::move(Rules);
  // Qt keeps override cursors on a stack, so each call with true needs one with false, or the wait
  // cursor stays.
  FRules->SetBusy = [](bool Busy) {
    if (Busy)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  };
  FRules->Progress = [this](const std::string& Step, int Percent) {
    return FProgress->Step(Step, Percent);
  };
  FRules->ProgressEnd = [this] { FProgress->End(); };
}

void TFormEditBase::BuildNavigator(QWidget* Bar) {
  auto* Row = new QHBoxLayout(Bar);
  Row->setContentsMargins(0, 0, 0, 0);
  Row->setSpacing(2);
  for (const TNavigatorButton& B : NavigatorButtons) {
    auto* Button = new QPushButton(B.Caption, Bar);
    Button->setObjectName(QString("Navigator") + B.Name);
    Button->setToolTip(B.Hint);
    // Keeps Enter in an edit control from pressing a navigator button; the close button is the
    // dialog's default.
    Button->setAutoDefault(false);
    const char* Name = B.Name;
    connect(Button, &QPushButton::clicked, this, [this, Name] { Navigate(Name); });
    Row->addWidget(Button);
  }
}

// Runs the branch whose name matches; an unknown name just refreshes the grid. EAbort ends the
// action silently, while other exceptions are shown and logged, so none of these reach Qt's signal
// code. Post and Cancel are skipped when no edit is pending.
void TFormEditBase::Navigate(const char* Button) {
  const std::string_view B = Button;
  try {
    if (B == "First") FTable1->First();
    if (B == "Prior") FTable1->Prior();
    if (B == "Next") FTable1->Next();
    if (B == "Last") FTable1->Last();
    if (B == "Insert") FTable1->Append();
    if (B == "Delete") DeleteRecord();
    if (B == "Post" && Editing(*FTable1)) FTable1->Post();
    if (B == "Cancel" && Editing(*FTable1)) FTable1->Cancel();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    LogException("TFormEditBase.DBNavigator1", std::current_exception());
  }
  RefreshGrid();
}

// A closed or empty table returns before the question is asked, and any answer but OK leaves the
// record in place.
void TFormEditBase::DeleteRecord() {
  if (!FTable1->Active() || FTable1->IsEmpty()) return;
  if (FModule.Prompt().Ask(pkConfirmation, "Delete record?", pbOKCancel) != paOK) return;
  FTable1->DeleteRecord();
}

void TFormEditBase::RefreshGrid() {
  // Reading the rows would move off a record being edited, which saves it.
  if (FTable1->Active() && Editing(*FTable1)) return;
  // Reloading moves through the rows, so the bound controls are held still meanwhile. The scope
  // guard enables them again even if Reload throws.
  FTable1->DisableControls();
  {
    TScopeExit Enabled([this] { FTable1->EnableControls(); });
    FModel->Reload();
  }
  // Titles are looked up by field name, not by column position, so they still match when the
  // columns change. A field without an entry keeps the model's own title.
  for (int C = 0; C < FModel->columnCount(); ++C) {
    const auto It = FTitles.find(FromQString(
        FModel->headerData(C, Qt::Horizontal, TGridLayoutView::FieldNameRole).toString()));
    if (It != FTitles.end()) FModel->setHeaderData(C, Qt::Horizontal, It->second, Qt::DisplayRole);
  }
  if (FColumns.empty())
    FGrid->resizeColumnsToContents();
  else
    TGridLayoutView::Apply(*FGrid, FColumns);
  // A column at least as wide as its title.
  for (int C = 0; C < FModel->columnCount(); ++C)
    if (!FGrid->isColumnHidden(C))
      FGrid->setColumnWidth(
          C, std::max(FGrid->columnWidth(C), FGrid->horizontalHeader()->sectionSizeHint(C)));
  // Record 3 gives row 2; a closed or empty table gives -1 and selects nothing. The selection
  // model's signals are blocked so that selecting the row here does not run the handler that moves
  // the table.
  const int Row = FTable1->Active() && !FTable1->IsEmpty() ? FTable1->RecNo() - 1 : -1;
  if (Row >= 0 && Row < FModel->rowCount()) {
    const QSignalBlocker Quiet(FGrid->selectionModel());
    FGrid->selectRow(Row);
    FGrid->setCurrentIndex(FModel->index(Row, 0));
  }
}

TDBEdit* TFormEditBase::AddEdit(const QString& Caption, const char* Field, const char* Name,
                                bool ReadOnly, int MaxLength) {
  auto* Edit = new TDBEdit(FTabEdit);
  Edit->setObjectName(Name);
  Edit->SetDataSource(FDataSource1.get());
  Edit->SetDataField(Field);
  // A read-only edit also leaves the tab order and is kept to about twelve characters wide.
  if (ReadOnly) {
    Edit->SetReadOnly(true);
    Edit->setFocusPolicy(Qt::NoFocus);
    Edit->setMaximumWidth(Edit->fontMetrics().averageCharWidth() * 12);
  }
  // The default of 0 means no limit is set here.
  if (MaxLength > 0) Edit->setMaxLength(MaxLength);
  FEditFields->addRow(Caption, Edit);
  return Edit;
}

TDBCheckBox* TFormEditBase::AddCheck(const QString& Caption, const char* Field, const char* Name) {
  auto* Check = new TDBCheckBox(Caption, FTabEdit);
  Check->setObjectName(Name);
  Check->SetDataSource(FDataSource1.get());
  Check->SetDataField(Field);
  FEditFields->addRow(QString(), Check);
  return Check;
}

void TFormEditBase::FillChoices(TDBComboBox& Combo, const TChoiceList& Choices, bool Clearable) {
  Combo.clear();
  if (Clearable) Combo.addItem(QString(), QString());
  for (const auto& [Text, Code] : Choices) Combo.addItem(Text, Code);
}

TDBComboBox* TFormEditBase::AddChoice(const QString& Caption, const char* Field, const char* Name,
                                      const TChoiceList& Choices, bool Clearable) {
  auto* Combo = new TDBComboBox(FTabEdit);
  Combo->setObjectName(Name);
  // Filled before the field is bound, so the codes are already in the list when the control takes
  // its first value.
  FillChoices(*Combo, Choices, Clearable);
  Combo->SetDataSource(FDataSource1.get());
  Combo->SetDataField(Field);
  FEditFields->addRow(Caption, Combo);
  return Combo;
}

void TFormEditBase::SetPictureMask(QLineEdit& Edit, const std::string& Mask) {
  // QLineEdit does not delete a validator it is given, so the old one would otherwise pile up
  // under the edit with every change of mask. Deleting null is harmless when there was none.
  delete Edit.validator();
  Edit.setValidator(Mask.empty() ? nullptr : new TPictureValidator(Mask, &Edit));
}

void TFormEditBase::AddSearch(const QString& Caption, const char* Field) {
  auto* Label = new QLabel(Caption, this);
  auto* Search = new QLineEdit(this);
  Search->setObjectName("EditSearch");
  Search->setMinimumWidth(Search->fontMetrics().averageCharWidth() * 10);
  Search->setMaximumWidth(Search->fontMetrics().averageCharWidth() * 16);
  Label->setBuddy(Search);
  // The bar holds the navigator at 0, the stretch at 1 and the close button at 2. Inserting at 2
  // and 3 puts the label and box after the stretch and pushes the close button to 4.
  FBottom->insertWidget(2, Label);
  FBottom->insertWidget(3, Search);
  // Copied into a string because the lambda outlives this call and the caller's pointer may not.
  const std::string Name = Field;
  connect(Search, &QLineEdit::textEdited, this, [this, Name](const QString& Text) {
    if (!FTable1->Active() || Text.isEmpty()) return;
    ShowingErrors(FModule.Prompt(), [&] {
      // With these options, typing "ab" can stop at a row whose field starts with "AB".
      FTable1->Locate(Name, Variant(FromQString(Text)), {loCaseInsensitive, loPartialKey});
    });
    RefreshGrid();
  });
}

void TFormEditBase::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A dialog can be shown more than once; the table is opened on the first show only. FShown is
  // set before FormShow, so a failed opening is not tried again.
  if (FShown) return;
  FShown = true;
  FPages->setCurrentWidget(FTabEdit);
  try {
    FormShow();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    LogException("TFormEditBase.FormShow", std::current_exception());
  }
  RefreshGrid();
}

void TFormEditBase::FormShow() {
  FModule.OpenTable(*FTable1, false);
}

void TFormEditBase::Table1BeforeInsert(TDataSet&) {
  FPages->setCurrentWidget(FTabEdit);
}

void TFormEditBase::Table1AfterInsert(TDataSet& DataSet) {
  FPages->setCurrentWidget(FTabEdit);
  // Draws the page at once instead of waiting for the event loop, so the user sees it before the
  // rules start on the new record.
  FPages->repaint();
  FRules->AfterInsert(DataSet);
}

void TFormEditBase::Table1BeforePost(TDataSet& DataSet) {
  FRules->BeforePost(DataSet);
}

void TFormEditBase::Table1BeforeDelete(TDataSet& DataSet) {
  FRules->BeforeDelete(DataSet);
}

void TFormEditBase::Table1PostError(TDataSet&, EDatabaseError& E, TDataAction& Action) {
  // Abandoned in every case; the record stays open for the user to correct or cancel.
  Action = daAbort;
  // Null when the error is not an engine error; it then gets the general message with its own
  // text.
  auto* Engine = dynamic_cast<ECairnEngineError*>(&E);
  if (Engine && Engine->ErrorCode() == 9729)
    FModule.Prompt().Show(pkError, "Not able to save this record- it creates a duplicated Code.");
  else
    FModule.Prompt().Show(pkError, std::string("Unable to save this record. ") + E.what());
}

void TFormEditBase::Table1EditError(TDataSet& DataSet, EDatabaseError& E, TDataAction& Action) {
  // Abort is the default; Action becomes a retry only after a yes to the lock question or after a
  // refresh.
  Action = daAbort;
  auto* Engine = dynamic_cast<ECairnEngineError*>(&E);
  if (!Engine) {
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  const uint16_t Code = Engine->ErrorCode();
  if (Code == 10258 || Code == 10241) {
    const char* Text = Code == 10258
                           ? "The record you are trying to edit is currently locked, do you want "
                             "to try to edit this record again?"
                           : "The table you are trying to edit is currently locked, do you want "
                             "to try to edit this record again?";
    if (FModule.Prompt().Ask(pkWarning, Text, pbYesNo) == paYes) Action = daRetry;
  } else if (Code == 8708) {
    FModule.Prompt().Show(pkWarning,
                          "The record you are trying to edit has been modified since it was last "
                          "retrieved, the record will now be refreshed");
    // The refresh must come before the retry, so that the edit starts from the current values
    // instead of the stale ones.
    DataSet.Refresh();
    Action = daRetry;
  } else {
    FModule.Prompt().Show(pkError, std::string("Unable to edit this record. ") + E.what());
  }
}

// Returns true at once for a closed table. With an edit pending, yes posts it and anything else
// cancels it; a post that throws returns false before Close, so the typed values remain.
bool TFormEditBase::FormClose() {
  if (!FTable1->Active()) return true;
  if (Editing(*FTable1)) {
    if (FModule.Prompt().Ask(pkConfirmation, SaveBeforeClosingWindowText, pbYesNo) == paYes) {
      try {
        FTable1->Post();
      } catch (const EAbort&) {
        return false;  // the save was refused: the window stays
      } catch (const std::exception& E) {
        FModule.Prompt().Show(pkError, E.what());
        return false;
      }
    } else {
      FTable1->Cancel();
    }
  }
  FTable1->Close();
  return true;
}

void TFormEditBase::done(int Result) {
  // Stays true if FormClose itself throws, so an error while closing the table is reported but
  // does not trap the user in the window.
  bool Close = true;
  try {
    Close = FormClose();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    LogException("TFormEditBase.FormClose", std::current_exception());
  }
  if (!Close) return;
  FProgress->End();
  QDialog::done(Result);
  if (FSaved) {
    // Cleared before the refresh, so a later call of done does not read the lists again without a
    // new save or delete.
    FSaved = false;
    ShowingErrors(FModule.Prompt(), [this] { FModule.Opener().RefreshLists(); });
  }
}

}  // namespace bv
