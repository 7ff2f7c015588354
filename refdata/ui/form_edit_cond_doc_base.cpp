/*
 * Edits the list of conditions or documents that a service requires, in a grid whose cells are
 * live editors. TRequirementListRules owns the data and does the writing; the form passes each
 * user action to it through Guarded and then calls Reload, which rebuilds the grid from the rules'
 * query. Before a cell's change is written, Current moves the query to that grid row. FFilling is
 * set while the grid is built, so that signals from the editors and the selection are not taken
 * for user input.
 */
#include "refdata/ui/form_edit_cond_doc_base.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/platform_exceptions.h"

// The grid's editors are cell widgets, which the grid frees later when its rows go, so an
// editor's own signal may read the list again.

namespace bv {

namespace {

// The key item in column 0 keeps the row's Record_ID under this role. 0 marks a new entry that has
// not been saved.
constexpr int RecordRole = Qt::UserRole + 1;

// The item editor writes when its drop-down closes on an item; leaving it puts the item's
// level back.
class TItemCombo : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnLeave;

 protected:
  void focusOutEvent(QFocusEvent* Event) override {
    QComboBox::focusOutEvent(Event);
    // Opening the combo's own drop-down also takes the focus away, with PopupFocusReason. That is
    // not leaving the editor, so it is passed over.
    if (OnLeave && Event->reason() != Qt::PopupFocusReason) OnLeave();
  }
};

}  // namespace

TFormEditCondDocBase::TFormEditCondDocBase(TDataModule1& Module, const TRequirementListDef& Def,
                                           QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FRules(std::make_unique<TRequirementListRules>(Module, Def)) {
  // Drops the first letter of the class name: "TFormX" becomes "FormX".
  setObjectName(QString(Def.FormClass).mid(1));
  setWindowTitle(Def.Caption);
  auto* Layout = new QVBoxLayout(this);
  auto* Top = new QHBoxLayout;
  auto* ServiceLabel = new QLabel("Select a &Service:", this);
  FService = new QComboBox(this);
  FService->setObjectName("ComboBoxService");
  FService->setMinimumWidth(FService->fontMetrics().averageCharWidth() * 40);
  ServiceLabel->setBuddy(FService);
  Top->addWidget(ServiceLabel);
  Top->addWidget(FService, 1);
  Layout->addLayout(Top);

  FGrid = new QTableWidget(0, 3, this);
  FGrid->setObjectName("wwDBGrid1");
  FGrid->setHorizontalHeaderLabels({Def.ColumnTitle, "Requirement\nLevel", "Sort\nOrder"});
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->verticalHeader()->hide();
  const int Char = FGrid->fontMetrics().averageCharWidth();
  FGrid->setColumnWidth(0, Char * 50);
  FGrid->setColumnWidth(1, Char * 18);
  FGrid->horizontalHeader()->setStretchLastSection(true);
  FGrid->setMinimumSize(Char * 84, 260);
  Layout->addWidget(FGrid, 1);

  auto* Bottom = new QHBoxLayout;
  const auto Button = [this, Bottom](const QString& Text, const char* Name) {
    auto* B = new QPushButton(Text, this);
    B->setObjectName(Name);
    // No button takes over Enter merely by having the focus; Close is made the default explicitly.
    B->setAutoDefault(false);
    Bottom->addWidget(B);
    return B;
  };
  FAdd = Button("&Add", "ButtonAdd");
  FDelete = Button("&Delete", "ButtonDelete");
  FUp = Button(QString::fromUtf8("\u25B2"), "ButtonUp");
  FUp->setToolTip("Move the entry up");
  FDown = Button(QString::fromUtf8("\u25BC"), "ButtonDown");
  FDown->setToolTip("Move the entry down");
  FPost = Button("Sa&ve", "NavigatorPost");
  FPost->setToolTip("Save the entry");
  FCancel = Button("Ca&ncel Entry", "NavigatorCancel");
  FCancel->setToolTip("Drop the changes to the entry");
  Bottom->addStretch();
  QPushButton* Close = Button("&Close", "ButtonClose");
  Close->setDefault(true);
  Layout->addLayout(Bottom);
  // The buttons are hidden rather than left out, so the other methods can use FUp and FDown
  // without testing for null.
  if (!Def.Reorders) {
    FUp->hide();
    FDown->hide();
  }

  // activated is sent for a user's choice and not for changes made in code, so filling the list in
  // FormShow does not trigger it. FormShow calls the handler itself.
  connect(FService, &QComboBox::activated, this, [this] { ComboBoxServiceChange(); });
  connect(FAdd, &QPushButton::clicked, this, [this] { ButtonAddClick(); });
  connect(FDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(); });
  connect(FUp, &QPushButton::clicked, this, [this] { ButtonUpClick(); });
  connect(FDown, &QPushButton::clicked, this, [this] { ButtonDownClick(); });
  connect(FPost, &QPushButton::clicked, this, [this] {
    Guarded("Post", [this] { FRules->Post(); });
    Reload();
  });
  connect(FCancel, &QPushButton::clicked, this, [this] {
    Guarded("Cancel", [this] { FRules->Cancel(); });
    Reload();
  });
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  // Row is the new current row, or -1 when the grid has none. Selecting a row by hand moves the
  // query along with it.
  connect(FGrid, &QTableWidget::currentCellChanged, this, [this](int Row) {
    if (!FFilling && Row >= 0) Current(Row);
  });
  resize(Char * 96, 420);
}

TFormEditCondDocBase::~TFormEditCondDocBase() = default;

// Runs Action and ends any standard exception here: EAbort silently, others with a log entry and a
// message. The caller goes on either way, so one that needs the outcome sets a flag as the last
// step inside Action, as ButtonAddClick does.
template <class F>
void TFormEditCondDocBase::Guarded(const char* Context, F&& Action) {
  try {
    Action();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogError(std::string(windowTitle().toStdString()) + "." + Context, E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormEditCondDocBase::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A dialog gets a show event each time it appears again, while the lists are to be loaded just
  // once.
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TFormEditCondDocBase::FormShow() {
  Guarded("FormShow", [this] {
    FService->clear();
    for (const std::string& Entry : FRules->ServiceEntries()) FService->addItem(ToQString(Entry));
    FService->setCurrentIndex(FService->count() > 0 ? 0 : -1);
    // The pick list has to be open before ComboBoxServiceChange, because that reloads the grid and
    // AddRow fills each item editor from it.
    FRules->OpenPickList();
  });
  ComboBoxServiceChange();
}

void TFormEditCondDocBase::ComboBoxServiceChange() {
  Guarded("ComboBoxServiceChange", [this] {
    // With no service selected, the list is shown for service 1; otherwise the number is taken
    // from the entry's text.
    const int32_t Service =
        FService->currentIndex() < 0 ? 1 : ServiceOfListEntry(FromQString(FService->currentText()));
    FRules->ShowService(Service);
  });
  Reload();
}

void TFormEditCondDocBase::AddRow(int32_t RecordID, int32_t ItemID, const QString& Level,
                                  int SortOrder) {
  // Appends the row at the end. The editors' handlers capture this row number, which holds because
  // rows are only appended or cleared all at once; inserting or removing a single row would make
  // them act on the wrong entry.
  const int Row = FGrid->rowCount();
  FGrid->insertRow(Row);
  auto* Key = new QTableWidgetItem;
  Key->setData(RecordRole, RecordID);
  FGrid->setItem(Row, 0, Key);

  auto* Item = new TItemCombo(FGrid);
  Item->setObjectName(QString("wwDBLookupComboName%1").arg(Row));
  Item->addItem(QString(), 0);
  for (const TPickItem& Pick : FRules->PickList()) Item->addItem(ToQString(Pick.Name), Pick.ID);
  const int ItemIndex = Item->findData(ItemID);
  // An item missing from the pick list still has to show. Item 42 gets an extra entry "(42)",
  // where the row would otherwise look blank. Item 0 finds the blank entry added first.
  if (ItemID != 0 && ItemIndex < 0) Item->addItem(QString("(%1)").arg(ItemID), ItemID);
  Item->setCurrentIndex(std::max(0, Item->findData(ItemID)));
  connect(Item, &QComboBox::activated, this,
          [this, Row, Item](int Index) { ChooseItem(Row, Item->itemData(Index).toInt()); });
  Item->OnLeave = [this, Row] {
    // Leaving counts only for the current row, outside a rebuild and with no edit pending. A new
    // entry is thus not posted merely because the focus moved on.
    if (FFilling || CurrentRow() != Row || FRules->Editing()) return;
    Guarded("wwDBLookupComboNameExit", [this] {
      FRules->RestoreItemLevel();
      FRules->Post();
    });
    Reload();
  };
  FGrid->setCellWidget(Row, 0, Item);

  auto* Levels = new QComboBox(FGrid);
  Levels->setObjectName(QString("wwDBComboBoxRequirement%1").arg(Row));
  Levels->addItem(QString(), QString());
  for (const TRequirementLevel& L : RequirementLevels())
    Levels->addItem(ToQString(L.Caption), ToQString(L.Code));
  Levels->setCurrentIndex(std::max(0, Levels->findData(Level)));
  connect(Levels, &QComboBox::activated, this,
          [this, Row, Levels](int Index) { ChooseLevel(Row, Levels->itemData(Index).toString()); });
  FGrid->setCellWidget(Row, 1, Levels);

  auto* Sort = new QSpinBox(FGrid);
  Sort->setObjectName(QString("SpinEditSortOrder%1").arg(Row));
  Sort->setRange(0, 9999);
  Sort->setValue(SortOrder);
  // With tracking on, typing 12 would report 1 first, and the reload that follows would destroy
  // the editor in mid-entry. Off, the value arrives on Enter or on leaving the field.
  Sort->setKeyboardTracking(false);
  connect(Sort, &QSpinBox::valueChanged, this, [this, Row](int Value) {
    if (!FFilling) ChooseSortOrder(Row, Value);
  });
  FGrid->setCellWidget(Row, 2, Sort);
}

void TFormEditCondDocBase::Reload() {
  // Set before the rows are cleared, since that already changes the current cell and can take the
  // focus from an editor.
  FFilling = true;
  FGrid->setRowCount(0);
  int CurrentRow = -1;
  try {
    cairn::TCairnQuery& Uses = FRules->QueryUses();
    // Reading the rows moves the query's position, so it is not done while an entry is being
    // edited.
    if (Uses.Active() && !FRules->Editing()) {
      const int32_t Current = Uses.IsEmpty() ? 0 : Uses.FieldByName("Record_ID")->AsInteger();
      const char* ItemField = FRules->Def().ItemField;
      struct TRow {
        int32_t Record, Item, Sort;
        QString Level;
      };
      // The rows are copied first and sorted here, independent of the query's order. Records 5, 7
      // and 9 with sort orders 2, 1 and 2 show as 7, 5, 9.
      std::vector<TRow> Rows;
      for (Uses.First(); !Uses.Eof(); Uses.Next())
        Rows.push_back({Uses.FieldByName("Record_ID")->AsInteger(),
                        Uses.FieldByName(ItemField)->AsInteger(),
                        Uses.FieldByName("Sort_Order")->AsInteger(),
                        ToQString(Uses.FieldByName("Requirement_Level")->AsString())});
      // The list shows by sort order, entries sharing a position in the order they were made.
      std::stable_sort(Rows.begin(), Rows.end(),
                       [](const TRow& A, const TRow& B) { return A.Sort < B.Sort; });
      for (const TRow& R : Rows) {
        // The row count before the append is the index the new row will get.
        if (R.Record == Current) CurrentRow = FGrid->rowCount();
        AddRow(R.Record, R.Item, R.Level, R.Sort);
      }
      // The loop left the query at its end; this puts it back on the record that was current
      // before.
      if (Current != 0) Uses.Locate("Record_ID", Current, {});
    }
  } catch (const std::exception& E) {
    LogError("TFormEditCondDocBase.Reload", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // Done while FFilling is still set, because the query already stands on this record and need not
  // be moved again.
  if (CurrentRow >= 0) FGrid->setCurrentCell(CurrentRow, 0);
  FFilling = false;
  EnableNavigationButtons();
}

int TFormEditCondDocBase::CurrentRow() const {
  return FGrid->currentRow();
}

void TFormEditCondDocBase::SelectRow(int Row) {
  FGrid->setCurrentCell(Row, 0);
}

// Makes the query stand on the grid row's record and tells whether it does. Callers write only
// after true, so a failed move cannot change another entry.
bool TFormEditCondDocBase::Current(int Row) {
  const QTableWidgetItem* Key = FGrid->item(Row, 0);
  if (!Key) return false;
  const int32_t Record = Key->data(RecordRole).toInt();
  // The new entry is the list's current row already.
  if (Record == 0) return FRules->Editing();
  bool Found = false;
  Guarded("Scroll", [&] { Found = FRules->GotoRecord(Record); });
  return Found;
}

void TFormEditCondDocBase::EnableNavigationButtons() {
  // The grid's count is included so that a new entry, not yet saved, also counts as a row.
  const bool Rows = FRules->HasRows() || FGrid->rowCount() > 0;
  FUp->setEnabled(Rows);
  FDown->setEnabled(Rows);
  FDelete->setEnabled(Rows);
  FPost->setEnabled(FRules->Editing());
  FCancel->setEnabled(FRules->Editing());
}

void TFormEditCondDocBase::ButtonAddClick() {
  // The list as saved, then the new entry after it, unsaved until it has an item.
  Guarded("ButtonAddClick", [this] { FRules->Post(); });
  Reload();
  bool Added = false;
  Guarded("ButtonAddClick", [&] {
    FRules->Add();
    Added = true;
  });
  if (!Added) return;
  FFilling = true;
  // Reload does not show an entry that is being edited, so the new one is appended by hand. Its
  // Sort_Order is read from the row that Add has just begun.
  AddRow(0, 0, QString(), FRules->QueryUses().FieldByName("Sort_Order")->AsInteger());
  FGrid->setCurrentCell(FGrid->rowCount() - 1, 0);
  FFilling = false;
  if (QWidget* Editor = FGrid->cellWidget(FGrid->rowCount() - 1, 0)) Editor->setFocus();
  EnableNavigationButtons();
}

void TFormEditCondDocBase::ButtonDeleteClick() {
  // As with the other actions, the reload follows a failure too, so the grid returns to what the
  // query holds.
  Guarded("ButtonDeleteClick", [this] { FRules->Delete(); });
  Reload();
}

void TFormEditCondDocBase::ButtonUpClick() {
  Guarded("ButtonUpClick", [this] { FRules->MoveUp(); });
  Reload();
}

void TFormEditCondDocBase::ButtonDownClick() {
  Guarded("ButtonDownClick", [this] { FRules->MoveDown(); });
  Reload();
}

void TFormEditCondDocBase::ChooseItem(int Row, int32_t ItemID) {
  if (FFilling) return;
  // If the row cannot be made current, nothing is written and the reload puts the stored item back
  // into the editor. ChooseLevel and ChooseSortOrder work the same way.
  if (Current(Row)) Guarded("wwDBLookupComboNameCloseUp", [&] { FRules->ChooseItem(ItemID); });
  Reload();
}

void TFormEditCondDocBase::ChooseLevel(int Row, const QString& Code) {
  if (FFilling) return;
  if (Current(Row)) Guarded("Requirement_Level", [&] { FRules->SetLevel(FromQString(Code)); });
  Reload();
}

void TFormEditCondDocBase::ChooseSortOrder(int Row, int SortOrder) {
  if (FFilling) return;
  if (Current(Row)) Guarded("Sort_Order", [&] { FRules->SetSortOrder(SortOrder); });
  Reload();
}

// Accepting, rejecting and closing the window all end here, so the rules are closed on each path.
// Guarded keeps an error in that step from holding the dialog open.
void TFormEditCondDocBase::done(int Result) {
  Guarded("FormClose", [this] { FRules->Close(); });
  QDialog::done(Result);
}

}  // namespace bv
