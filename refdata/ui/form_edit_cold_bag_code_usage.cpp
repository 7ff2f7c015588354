/*
 * Edits which bag code a set of diets gets, and finds sets that still lack a row. On show, the
 * editor opens its bag code query and fills the code list and the diet check list. The combination
 * check passes the missing sets to TFormDietCombinations, where the user ticks some, and an
 * accepted result becomes new rows in Table1. That dialog writes nothing itself; it keeps a count
 * of ticked items that enables its create button and is read again by the caller.
 */
#include "refdata/ui/form_edit_cold_bag_code_usage.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/qt_text.h"
#include "app/ui/qz_db_check_list_box.h"
#include "clients/module_query.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"
#include "refdata/code_editor_rules.h"
#include "refdata/cold_bag_usage_rules.h"
#include "refdata/ui/form_edit_code_tables.h"

namespace bv {

using namespace cairn;

// ---- TFormDietCombinations

TFormDietCombinations::TFormDietCombinations(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormDietCombinations");
  setWindowTitle("Cold Bag Diet Combinations");
  auto* Layout = new QVBoxLayout(this);
  auto* Group = new QGroupBox("Diet combinations not covered by a Cold Bag Code", this);
  auto* GroupLayout = new QVBoxLayout(Group);
  FList = new QListWidget(Group);
  FList->setObjectName("RzCheckListDietCombinations");
  // With this policy the list sends customContextMenuRequested, which opens the menu below,
  // instead of handling the right click itself.
  FList->setContextMenuPolicy(Qt::CustomContextMenu);
  GroupLayout->addWidget(FList);
  Layout->addWidget(Group, 1);
  FMenu = new QMenu(this);
  FMenu->setObjectName("PopupMenuChecks");
  connect(FMenu->addAction("Check All"), &QAction::triggered, this,
          &TFormDietCombinations::CheckAll);
  connect(FMenu->addAction("Uncheck All"), &QAction::triggered, this,
          &TFormDietCombinations::UncheckAll);
  connect(FMenu->addAction("Reverse Checks"), &QAction::triggered, this,
          &TFormDietCombinations::ReverseChecks);
  // The position arrives in the coordinates of the viewport, not of the list widget, so it is
  // mapped through the viewport; otherwise the menu would be off by the frame.
  connect(FList, &QListWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { FMenu->popup(FList->viewport()->mapToGlobal(At)); });
  // Ticking a box by hand arrives here. The bulk changes in SetItems and SetAll block this signal
  // and recount once themselves.
  connect(FList, &QListWidget::itemChanged, this, [this] { Recount(); });
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  FCreate = new QPushButton("Create Checked", this);
  FCreate->setObjectName("ButtonCreateChecked");
  FCreate->setEnabled(false);
  connect(FCreate, &QPushButton::clicked, this, &QDialog::accept);
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  Buttons->addWidget(FCreate);
  Buttons->addWidget(Close);
  Layout->addLayout(Buttons);
  resize(420, 360);
}

void TFormDietCombinations::SetItems(const std::vector<std::string>& Items) {
  // Without the blocker, each new item's flags and check state would set off a recount of a
  // half-filled list. Recount reads the items directly, so it works while the signals are still
  // blocked.
  const QSignalBlocker Quiet(FList);
  FList->clear();
  for (const std::string& Text : Items) {
    auto* Item = new QListWidgetItem(ToQString(Text), FList);
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    // An item shows a check box only once it has a check state, so setting Unchecked is needed
    // even though nothing is ticked.
    Item->setCheckState(Qt::Unchecked);
  }
  Recount();
}

// Returns the texts in list order, exactly as shown; they are what CreateCombinationRows receives,
// so the display text must not be decorated.
std::vector<std::string> TFormDietCombinations::CheckedItems() const {
  std::vector<std::string> Items;
  for (int I = 0; I < FList->count(); ++I)
    if (FList->item(I)->checkState() == Qt::Checked)
      Items.push_back(FromQString(FList->item(I)->text()));
  return Items;
}

void TFormDietCombinations::Recount() {
  iItemsChecked = static_cast<int>(CheckedItems().size());
  FCreate->setEnabled(iItemsChecked > 0);
}

// Applies State to each item's present check state, then recounts once. With 5 items of which 3
// are ticked, ReverseChecks leaves 2 ticked and iItemsChecked at 2.
void TFormDietCombinations::SetAll(const std::function<Qt::CheckState(Qt::CheckState)>& State) {
  {
    const QSignalBlocker Quiet(FList);
    for (int I = 0; I < FList->count(); ++I)
      FList->item(I)->setCheckState(State(FList->item(I)->checkState()));
  }
  Recount();
}

void TFormDietCombinations::CheckAll() {
  SetAll([](Qt::CheckState) { return Qt::Checked; });
}

void TFormDietCombinations::UncheckAll() {
  SetAll([](Qt::CheckState) { return Qt::Unchecked; });
}

void TFormDietCombinations::ReverseChecks() {
  SetAll([](Qt::CheckState S) { return S == Qt::Checked ? Qt::Unchecked : Qt::Checked; });
}

// ---- TFormEditColdBagCodeUsage

TFormEditColdBagCodeUsage::TFormEditColdBagCodeUsage(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditColdBagCodeUsage"), Parent),
      FBagCodes(NewModuleQuery(Module, "QueryColdBagCodes",
                               "Select * from Cold_Bag_Codes order by Bag_Code")),
      FDistinctCombinations(
          NewModuleQuery(Module, "QuerySelectDistinctDietCombinations",
                         "select distinct Diet_Restr from Clients where Diet_Restr "
                         "not in ( select Diet_Restr from Cold_Bag_Usage ) order by "
                         "Diet_Restr")) {
  setObjectName("FormEditColdBagCodeUsage");
  AddEdit("Cold Bag ID:", "Record_ID", "DBEditRecordID", true);
  auto* Row = new QHBoxLayout;
  FBagCode = new TDBComboBox(TabEdit());
  FBagCode->setObjectName("wwDBLookupComboBagCode");
  FBagCode->SetDataSource(DataSource1());
  FBagCode->SetDataField("Bag_ID");
  FBagCode->setMinimumContentsLength(25);
  Row->addWidget(FBagCode, 1);
  auto* EditCodes = new QPushButton("...", TabEdit());
  EditCodes->setObjectName("ButtonEditBagCodes");
  EditCodes->setToolTip("Edit Codes");
  // Keeps Enter in the edit fields from pressing this button and opening the other editor.
  EditCodes->setAutoDefault(false);
  connect(EditCodes, &QPushButton::clicked, this,
          &TFormEditColdBagCodeUsage::ActionEditBagCodesExecute);
  Row->addWidget(EditCodes);
  Row->addStretch(1);
  // The field is a layout holding two widgets, and a form row makes no buddy for a layout. The
  // label is therefore built by hand so that its shortcut reaches the combo box.
  auto* Label = new QLabel("Cold Bag &Code:", TabEdit());
  Label->setBuddy(FBagCode);
  EditFields()->addRow(Label, Row);
  FDiets = new TQzDbCheckListBox(TabEdit());
  FDiets->setObjectName("QzDbCheckListBoxDietRestrictions");
  FDiets->SetDataSource(DataSource1());
  FDiets->SetDataField("Diet_Restr");
  EditFields()->addRow("Applicable &Diets:", FDiets);
  auto* Check = new QPushButton("Check Diet C&ombos", TabEdit());
  Check->setObjectName("ButtonCheckDietCombos");
  Check->setToolTip("Check All Diet Combinations");
  Check->setAutoDefault(false);
  connect(Check, &QPushButton::clicked, this,
          &TFormEditColdBagCodeUsage::ActionCheckAllDietCombinationsExecute);
  EditFields()->addRow(QString(), Check);
  // The editor's result is ignored, since the codes are reloaded either way; the combination
  // dialog's result decides whether rows are made.
  RunBagCodes = [](QDialog& Editor) { Editor.exec(); };
  RunCombinations = [](TFormDietCombinations& Dialog) { return Dialog.exec(); };
}

// Defaulted here, where query.h is included, because the unique_ptr members need the complete
// query type to destroy it.
TFormEditColdBagCodeUsage::~TFormEditColdBagCodeUsage() = default;

// Shows Bag_Code but stores Record_ID, which is what Bag_ID refers to. The query must be open, and
// it is left at its end.
void TFormEditColdBagCodeUsage::FillBagCodes() {
  TChoiceList Codes;
  for (FBagCodes->First(); !FBagCodes->Eof(); FBagCodes->Next())
    Codes.emplace_back(ToQString(FBagCodes->FieldByName("Bag_Code")->AsString()),
                       ToQString(FBagCodes->FieldByName("Record_ID")->AsString()));
  FillChoices(*FBagCode, Codes, true);
}

void TFormEditColdBagCodeUsage::FormShow() {
  TFormEditBase::FormShow();
  try {
    Module().OpenQuery(*FBagCodes);
    FillBagCodes();
    TCairnTable& DietTypes = Module().Table("TableDietTypes");
    // The table belongs to the module and may already be open, so it is refreshed to pick up diets
    // changed since; otherwise it is opened.
    if (DietTypes.Active())
      DietTypes.Refresh();
    else
      Module().OpenTable(DietTypes, false);
    QStringList Items;
    // Each entry joins description and code: "Low Salt" with code "LS" reads "Low Salt - LS". The
    // check list works on these strings, so changing their form affects how Diet_Restr is matched.
    for (DietTypes.First(); !DietTypes.Eof(); DietTypes.Next())
      Items << ToQString(DietTypes.FieldByName("DIET_DESC")->AsString() + " - " +
                         DietTypes.FieldByName("DIET_CODE")->AsString());
    FDiets->SetItems(Items);
    Table1().First();
  } catch (const std::exception& E) {
    Module().Prompt().Show(pkError, E.what());
    LogException("TFormEditColdBagCodeUsage.FormShow", std::current_exception());
  }
}

void TFormEditColdBagCodeUsage::ActionEditBagCodesExecute() {
  ShowingErrors(Module().Prompt(), [this] {
    TFormEditColdBagCodes Codes(Module(), this);
    RunBagCodes(Codes);
    // Closing and reopening runs the query again, so codes added or renamed in the editor appear
    // in the list.
    FBagCodes->Close();
    Module().OpenQuery(*FBagCodes);
    FillBagCodes();
  });
}

void TFormEditColdBagCodeUsage::ActionCheckAllDietCombinationsExecute() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Override cursors form a stack, and this guard takes one off however the method ends. The
  // restore before the dialog and the set after it must stay a pair, so that one wait cursor is on
  // the stack when the guard runs.
  TScopeExit Restored([] { QApplication::restoreOverrideCursor(); });
  try {
    const std::vector<std::string> Items =
        MissingCombinationItems(Module(), *FDistinctCombinations);
    if (Items.empty()) {
      Module().Prompt().Show(pkInformation, AllCombinationsCoveredText);
      return;
    }
    TFormDietCombinations Dialog(this);
    Dialog.SetItems(Items);
    QApplication::restoreOverrideCursor();
    const int Result = RunCombinations(Dialog);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Closing the dialog or accepting it with nothing ticked creates no rows and shows no message.
    if (Result != QDialog::Accepted || Dialog.iItemsChecked == 0) return;
    CreateCombinationRows(Table1(), Dialog.CheckedItems());
    RefreshGrid();
    Module().Prompt().Show(pkInformation, CombinationsCreatedText);
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    Module().Prompt().Show(pkError, E.what());
    LogException("TFormEditColdBagCodeUsage.ActionCheckAllDietCombinationsExecute",
                 std::current_exception());
  }
}

bool TFormEditColdBagCodeUsage::FormClose() {
  // The base may refuse to close. The query then has to stay open, because the form is still in
  // use.
  if (!TFormEditBase::FormClose()) return false;
  FBagCodes->Close();
  return true;
}

}  // namespace bv
