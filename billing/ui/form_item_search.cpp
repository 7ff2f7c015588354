/*
 * Builds a modal picker over a read-only item table of its own and answers with the ID of the row
 * the user stops on. Typing is caught in eventFilter before the box sees it, looked up as a prefix
 * in the table, and let through only when some item matches. The type box narrows the same table
 * through FilterByType. The grid and the table share one position, so code that moves the table
 * reloads the grid afterwards, and ItemID brings the table to the grid's row before reading.
 */
#include "billing/ui/form_item_search.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/dataset_helpers.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/qt_text.h"
#include "billing/dm_look_ups.h"
#include "billing/item_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

TfrmItemSearch::TfrmItemSearch(TDataModule1& Core, QWidget* Parent) : QDialog(Parent) {
  setObjectName("frmItemSearch");
  setWindowTitle("Item");
  FTable = std::make_unique<TCairnTable>();
  FTable->SetName("Table1");
  FTable->SetSessionName(Core.CairnDatabase1.SessionName());
  FTable->SetDatabaseName(Core.CairnDatabase1.DatabaseName());
  FTable->SetTableName("Item");
  FTable->SetIndexName("ItemNo");
  FTable->SetReadOnly(true);
  TdmLookUps* LookUps = TdmLookUps::Current();
  // The fields have to exist before the table opens, so they are made here, with TypeName added as
  // a lookup through ItemTypeID. Without the look-ups module the handler stops after the stored
  // fields, and there is no TypeName field.
  FTable->SetBeforeOpen([LookUps](TDataSet& D) {
    auto& Table = static_cast<TCairnTable&>(D);
    CreateStoredFields(Table);
    if (!LookUps) return;
    TdmLookUps::OpenLookUp(*LookUps->tblItemType);
    auto* Type = Table.Fields().Add<TStringField>("TypeName", fkLookup);
    Type->SetSize(40);
    Type->SetKeyFields("ItemTypeID");
    Type->SetLookupDataSet(LookUps->tblItemType.get());
    Type->SetLookupKeyFields("ItemTypeID");
    Type->SetLookupResultField("TypeName");
  });

  auto* Layout = new QVBoxLayout(this);
  auto* Boxes = new QHBoxLayout;
  FNumber = new QLineEdit(this);
  FNumber->setObjectName("EditItemNo");
  FNumber->setPlaceholderText("Item no.");
  FDescription = new QLineEdit(this);
  FDescription->setObjectName("EditDescription");
  FDescription->setPlaceholderText("Description");
  FType = new QComboBox(this);
  FType->setObjectName("ComboBoxItemType");
  Boxes->addWidget(FNumber, 1);
  Boxes->addWidget(FDescription, 3);
  Boxes->addWidget(FType, 2);
  Layout->addLayout(Boxes);
  FGrid = new TMultiSelectGrid(this);
  FGrid->setObjectName("DBGrid1");
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->horizontalHeader()->setStretchLastSection(true);
  FGrid->SetDefaultLayout({{"ItemNo", 10, "Item no.", true},
                           {"ItemDescription", 32, "Description", true},
                           {"TypeName", 16, "TypeName", true}});
  Layout->addWidget(FGrid, 1);
  auto* Buttons = new QHBoxLayout;
  auto* OK = new QPushButton("OK", this);
  OK->setObjectName("btnOK");
  OK->setDefault(true);
  auto* Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("btnCancel");
  Buttons->addStretch(1);
  Buttons->addWidget(OK);
  Buttons->addWidget(Cancel);
  Layout->addLayout(Buttons);
  connect(OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(FGrid, &QAbstractItemView::doubleClicked, this, &QDialog::accept);

  // The blank first entry carries 0, which FilterByType reads as "all types"; showEvent and the
  // Delete key rely on it being at index 0.
  FType->addItem(QString(), 0);
  if (LookUps) {
    TCairnTable& Types = *LookUps->tblItemType;
    TdmLookUps::OpenLookUp(Types);
    Types.Refresh();
    for (Types.First(); !Types.Eof(); Types.Next())
      FType->addItem(ToQString(Types.FieldByName("TypeName")->AsString()),
                     Types.FieldByName("ItemTypeID")->AsInteger());
  }
  // The hint speaks only while there is no type to choose.
  if (FType->count() == 1) FType->setToolTip("Item Type Filter");
  // Connected only after filling: the first addItem changes the current index, which would run
  // FilterByType while the table is still closed.
  connect(FType, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &TfrmItemSearch::FilterByType);
  for (QWidget* W : {static_cast<QWidget*>(FNumber), static_cast<QWidget*>(FDescription),
                     static_cast<QWidget*>(FType)})
    W->installEventFilter(this);
  FTable->Open();
  FGrid->SetDataSet(*FTable);
  resize(sizeHint().expandedTo(QSize(560, 360)));
}

TfrmItemSearch::~TfrmItemSearch() {
  // The grid reads FTable, and a child widget would otherwise outlive it: members are destroyed
  // before QObject deletes the children.
  delete FGrid;
  if (FTable->Active()) FTable->Close();
}

int32_t TfrmItemSearch::ItemID() const {
  // The table may stand on another row than the grid, so it is moved first; an empty table gives
  // 0.
  FGrid->GotoCurrent();
  if (FTable->IsEmpty()) return 0;
  return FTable->FieldByName("ItemID")->AsInteger();
}

void TfrmItemSearch::SetItemID(int32_t Value) {
  if (!FTable->Locate("ItemID", Variant(Value), {})) FTable->First();
  FGrid->Reload();
}

void TfrmItemSearch::FilterByType() {
  const int32_t Type = FType->currentData().toInt();
  // The filter is off while its text changes. Type 3 sets the text for 3 and switches it on; the
  // blank entry gives 0, which leaves the old text in place but unused.
  FTable->SetFiltered(false);
  if (Type > 0) FTable->SetFilter(ItemTypeFilterText(Type));
  FTable->SetFiltered(Type > 0);
  FTable->First();
  FGrid->Reload();
}

void TfrmItemSearch::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Spontaneous events come from the window system, for example on restoring a minimised window; a
  // search under way then keeps its text and type.
  if (Event->spontaneous()) return;
  {
    // With signals on, going back to index 0 would run FilterByType, whose First would leave the
    // row chosen through SetItemID.
    QSignalBlocker Quiet(FType);
    FType->setCurrentIndex(0);
  }
  // The blocked signal cannot lift a filter left from the last showing, so it is lifted here.
  if (FTable->Filtered()) {
    FTable->SetFiltered(false);
    FGrid->Reload();
  }
  FNumber->clear();
  FDescription->clear();
  FNumber->setFocus(Qt::OtherFocusReason);
}

bool TfrmItemSearch::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::FocusIn) {
    // One search at a time.
    if (Watched == FNumber) FDescription->clear();
    if (Watched == FDescription) FNumber->clear();
    if (Watched == FType) {
      FNumber->clear();
      FDescription->clear();
    }
  }
  if (Event->type() != QEvent::KeyPress) return QDialog::eventFilter(Watched, Event);
  const auto* Key = static_cast<QKeyEvent*>(Event);
  // Going to index 0 emits the index change, so FilterByType shows all the items again.
  if (Watched == FType && Key->key() == Qt::Key_Delete) {
    FType->setCurrentIndex(0);
    return true;
  }
  auto* Box = qobject_cast<QLineEdit*>(Watched);
  if (Box == nullptr) return QDialog::eventFilter(Watched, Event);
  if (Key->key() == Qt::Key_Down) {
    FGrid->setFocus(Qt::OtherFocusReason);
    return true;
  }
  const QString Typed = Key->text();
  // Keys without printable text, such as Backspace or the arrows, go on to the box and start no
  // search, so shortening the text leaves the current row alone.
  if (Typed.isEmpty() || !Typed[0].isPrint() || Key->key() == Qt::Key_Backspace)
    return QDialog::eventFilter(Watched, Event);
  // Works out the text as it will be after this key: with "A12" in the box and "12" selected,
  // typing 3 looks for "A3".
  QString Wanted = Box->text();
  if (Box->hasSelectedText()) Wanted.remove(Box->selectionStart(), Box->selectedText().size());
  Wanted += Typed;
  if (!LocateItemPrefix(*FTable, Box == FNumber ? isNumber : isDescription, FromQString(Wanted))) {
    FGrid->Reload();  // the order of the box's index
    QApplication::beep();
    return true;  // dropped
  }
  FGrid->Reload();
  // The key is passed on, so the box itself inserts the character.
  return false;
}

}  // namespace bv
