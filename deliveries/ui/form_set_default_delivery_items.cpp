/*
 * Edits the default delivery items of one service and weekday through a single live query owned by
 * FRules, shown twice: as a read-only grid copied from it and as three data-bound fields below.
 * Picking a service or a day runs FRules->Show again; choosing a grid row moves the query's
 * cursor, and the fields follow through FSource. User actions run inside Guarded, which reports
 * errors and then refills the grid from the query. While a row is being edited the grid is left as
 * it stands, and done() settles such a row before the dialog closes.
 */
#include "deliveries/ui/form_set_default_delivery_items.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/qt_text.h"
#include "deliveries/default_items_rules.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"

namespace bv {

using namespace cairn;

namespace {

// The blank first entry lets a weekday number from 1 (Monday) to 7 (Sunday) serve as the index
// without an offset; slot 0 of FDays is left unused for the same reason.
constexpr const char* DayCaptions[] = {"", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

}  // namespace

// Keeps standard exceptions from reaching Qt's event loop: an EAbort ends the work silently,
// another std::exception is shown and logged. Callers carry on after a failure, so one that must
// know the outcome has to record it inside Work, as done() does with Stay.
template <class F>
void TFormSetDefaultDeliveryItems::Guarded(F&& Work) {
  try {
    Work();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    LogException("TFormSetDefaultDeliveryItems", std::current_exception());
  }
  // Runs after success and failure alike, because work that stopped halfway may already have moved
  // or changed the query.
  FillGrid();
}

TFormSetDefaultDeliveryItems::TFormSetDefaultDeliveryItems(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FRules(std::make_unique<TDefaultItemsRules>(Module)),
      FItems(std::make_unique<TCairnQuery>()),
      FSource(std::make_unique<TDataSource>()) {
  setObjectName("FormSetDefaultDeliveryItems");
  setWindowTitle("Set Default Delivery Items");
  FItems->SetName("QueryItems");
  // The query finds its connection by session and database name, so both must be set before
  // OpenQuery is called on it further down.
  FItems->SetSessionName(Module.CairnSession1.SessionName());
  FItems->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  FItems->SetSQLText(
      "Select Item_ID, Meal_Item, Confirmation_Required from Items Order by Meal_Item NoCase");
  FSource->SetDataSet(&FRules->QueryDefaultItems());
  // These hooks refresh the grid for posts and deletes that do not come through Guarded, such as
  // one started by a data-bound field.
  FRules->QueryDefaultItems().SetAfterPost([this](TDataSet&) { FillGrid(); });
  FRules->QueryDefaultItems().SetAfterDelete([this](TDataSet&) { FillGrid(); });

  auto* Layout = new QVBoxLayout(this);
  auto* Top = new QFormLayout;
  FServices = new QComboBox(this);
  FServices->setObjectName("ComboBoxService");
  FServices->setMinimumContentsLength(30);
  Top->addRow("&Select a service:", FServices);
  Layout->addLayout(Top);
  auto* DayRow = new QHBoxLayout;
  for (int Day = 1; Day <= 7; ++Day) {
    auto* Button = new QPushButton(DayCaptions[Day], this);
    Button->setObjectName(QString("RzButton") + DayCaptions[Day]);
    Button->setCheckable(true);
    // Auto-exclusive buttons with the same parent release each other, so checking Tue lifts Mon;
    // RzButtonDaysClick relies on finding one checked button.
    Button->setAutoExclusive(true);
    Button->setAutoDefault(false);
    connect(Button, &QPushButton::clicked, this, [this, Day] { RzButtonDaysClick(Day); });
    FDays[static_cast<size_t>(Day)] = Button;
    DayRow->addWidget(Button);
  }
  DayRow->addStretch(1);
  Layout->addLayout(DayRow);

  auto* Middle = new QHBoxLayout;
  FGrid = new QTableWidget(0, 4, this);
  FGrid->setObjectName("wwDBGridDefaultItems");
  FGrid->setHorizontalHeaderLabels({"Item", "Confirmation", "Quantity", "Sort"});
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->verticalHeader()->hide();
  FGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  FGrid->setMinimumSize(420, 200);
  // The signal's first argument is the new row, which is -1 when the grid has no current cell;
  // there is then no record to go to.
  connect(FGrid, &QTableWidget::currentCellChanged, this, [this](int Row) {
    if (Row < 0) return;
    Guarded([&] { GoToGridRow(Row); });
  });
  auto* GridDelete = new QShortcut(QKeySequence(Qt::Key_Delete), FGrid);
  // Limits the Delete key to when the grid itself has the focus, so that pressing it in the
  // quantity or sort field still deletes text.
  GridDelete->setContext(Qt::WidgetShortcut);
  connect(GridDelete, &QShortcut::activated, this,
          &TFormSetDefaultDeliveryItems::BitBtnDelItemClick);
  Middle->addWidget(FGrid, 1);
  auto* Arrows = new QVBoxLayout;
  auto* Up = new QToolButton(this);
  Up->setObjectName("ButtonUp");
  Up->setArrowType(Qt::UpArrow);
  Up->setToolTip("Move the item up");
  connect(Up, &QToolButton::clicked, this, &TFormSetDefaultDeliveryItems::ButtonUpClick);
  auto* Down = new QToolButton(this);
  Down->setObjectName("ButtonDown");
  Down->setArrowType(Qt::DownArrow);
  Down->setToolTip("Move the item down");
  connect(Down, &QToolButton::clicked, this, &TFormSetDefaultDeliveryItems::ButtonDownClick);
  Arrows->addStretch(1);
  Arrows->addWidget(Up);
  Arrows->addWidget(Down);
  Arrows->addStretch(1);
  Middle->addLayout(Arrows);
  Layout->addLayout(Middle, 1);

  auto* Row = new QFormLayout;
  FItem = new TDBComboBox(this);
  FItem->setObjectName("wwDBLookupComboItem");
  FItem->SetDataSource(FSource.get());
  FItem->SetDataField("ITEM_ID");
  Row->addRow("&Item:", FItem);
  FQuantity = new TDBEdit(this);
  FQuantity->setObjectName("DBEditQuantity");
  FQuantity->SetDataSource(FSource.get());
  FQuantity->SetDataField("QUANTITY");
  FQuantity->setValidator(new QIntValidator(0, 999, FQuantity));
  FQuantity->setMaximumWidth(80);
  Row->addRow("&Quantity:", FQuantity);
  FSortOrder = new TDBEdit(this);
  FSortOrder->setObjectName("DBEditSortOrder");
  FSortOrder->SetDataSource(FSource.get());
  FSortOrder->SetDataField("SORT_ORDER");
  FSortOrder->setValidator(new QIntValidator(0, 999, FSortOrder));
  FSortOrder->setMaximumWidth(80);
  // A typed order is saved when it is left, and the list shows the row in its new place.
  connect(FSortOrder, &QLineEdit::editingFinished, this, [this] {
    TCairnQuery& Query = FRules->QueryDefaultItems();
    // editingFinished also fires when the field is left unchanged, so a row that is not being
    // edited is not posted.
    if (!Query.Active() || !Editing(Query)) return;
    Guarded([&] {
      // The record number is taken before the post because Refresh may put the row elsewhere in
      // the list; Locate then finds it again by number, not by position.
      const Variant Record(Query.FieldByName("Record_ID")->AsInteger());
      Query.Post();
      Query.Refresh();
      Query.Locate("Record_ID", Record, {});
    });
  });
  Row->addRow("S&ort Order:", FSortOrder);
  Layout->addLayout(Row);

  auto* Buttons = new QHBoxLayout;
  auto Button = [&](const char* Caption, const char* Name,
                    void (TFormSetDefaultDeliveryItems::*Slot)()) {
    auto* B = new QPushButton(Caption, this);
    B->setObjectName(Name);
    B->setAutoDefault(false);
    connect(B, &QPushButton::clicked, this, Slot);
    Buttons->addWidget(B);
    return B;
  };
  Button("&Add Item", "BitBtnAddItem", &TFormSetDefaultDeliveryItems::BitBtnAddItemClick);
  Button("&Delete Item", "BitBtnDelItem", &TFormSetDefaultDeliveryItems::BitBtnDelItemClick);
  Button("D&upe Monday", "BitBtnDupeMonday", &TFormSetDefaultDeliveryItems::BitBtnDupeMondayClick)
      ->setToolTip("Copy the Monday items to every other day");
  Buttons->addStretch(1);
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Close->setDefault(true);
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  Buttons->addWidget(Close);
  Layout->addLayout(Buttons);
  resize(620, 460);

  // Opening: the services, the service days, the items, then the list.
  Guarded([this] {
    for (const std::string& Entry : DefaultItemServiceEntries(FModule))
      FServices->addItem(ToQString(Entry));
    // Setting the index in code does not emit activated, which Qt sends for a user's choice; the
    // list is loaded by the explicit Show at the end of this block.
    if (FServices->count() > 0) FServices->setCurrentIndex(0);
    FServiceDays = AgencyServiceDays(FModule);
    for (int Day = 1; Day <= 7; ++Day) {
      FDays[static_cast<size_t>(Day)]->setEnabled(FServiceDays[static_cast<size_t>(Day)]);
      // The first service day becomes the day shown. With deliveries on Tue and Thu, day 1 is
      // disabled, day 2 sets FDaySelected to 2, and day 4 is merely enabled. With no service day
      // it stays 0.
      if (FServiceDays[static_cast<size_t>(Day)] && FDaySelected == 0) {
        FDaySelected = Day;
        FDays[static_cast<size_t>(Day)]->setChecked(true);
      }
    }
    FModule.OpenQuery(*FItems);
    FItemRows.clear();
    for (FItems->First(); !FItems->Eof(); FItems->Next()) {
      FItemRows.push_back({FItems->FieldByName("Item_ID")->AsString(),
                           FItems->FieldByName("Meal_Item")->AsString(),
                           FItems->FieldByName("Confirmation_Required")->AsString()});
      // The combo box shows the name but carries the item number as its data; FItemRows keeps
      // both, with the confirmation code, for FillGrid to look up.
      FItem->addItem(ToQString(FItemRows.back()[1]), ToQString(FItemRows.back()[0]));
    }
    FRules->Show(CurrentService(), DefaultItemDays[static_cast<size_t>(FDaySelected)]);
  });
  connect(FServices, &QComboBox::activated, this,
          &TFormSetDefaultDeliveryItems::ComboBoxServiceChange);
}

TFormSetDefaultDeliveryItems::~TFormSetDefaultDeliveryItems() {
  // Detaches the source from the query first, since the query belongs to FRules, which is
  // destroyed along with the other members after this body.
  FSource->SetDataSet(nullptr);
}

// Gives 0 when no service entry is selected, for instance when the list of services is empty;
// otherwise the number is parsed back out of the entry's text.
int32_t TFormSetDefaultDeliveryItems::CurrentService() const {
  if (FServices->currentIndex() < 0) return 0;
  return ServiceOfEntry(FromQString(FServices->currentText()));
}

// Copies the whole query into the grid by walking it from first to last, then puts the cursor
// back. The rows are gathered before the grid is touched, so the walk and the cell building stay
// separate.
void TFormSetDefaultDeliveryItems::FillGrid() {
  TCairnQuery& Query = FRules->QueryDefaultItems();
  // Without this, resizing the grid or selecting a row would emit currentCellChanged, whose
  // handler runs Guarded and so would enter FillGrid again.
  const QSignalBlocker Quiet(FGrid);
  if (!Query.Active()) {
    FGrid->setRowCount(0);
    return;
  }
  // A row being changed cannot be left: the list stays as it is until it is saved.
  if (Editing(Query)) return;
  // RecNo counts from 1 and grid rows from 0, so record 3 is row 2; -1 marks an empty query and
  // skips the selection at the end.
  const int Current = Query.IsEmpty() ? -1 : Query.RecNo() - 1;
  std::vector<std::array<std::string, 4>> Rows;
  std::vector<int> Records;
  const TBookmark Place = Query.GetBookmark();
  // Keeps the bound item, quantity and sort fields from following the cursor through each row of
  // the walk; the cursor must be back in place before EnableControls lets them catch up.
  Query.DisableControls();
  for (Query.First(); !Query.Eof(); Query.Next()) {
    const std::string Item = Query.FieldByName("ITEM_ID")->AsString();
    std::string Name, Confirmation;
    for (const auto& R : FItemRows)
      if (R[0] == Item) {
        Name = R[1];
        Confirmation = ConfirmationText(R[2]);
      }
    Rows.push_back({Name, Confirmation, Query.FieldByName("QUANTITY")->AsString(),
                    Query.FieldByName("SORT_ORDER")->AsString()});
    Records.push_back(Query.FieldByName("Record_ID")->AsInteger());
  }
  if (Query.BookmarkValid(Place)) Query.GotoBookmark(Place);
  Query.EnableControls();
  FGrid->setRowCount(static_cast<int>(Rows.size()));
  for (size_t R = 0; R < Rows.size(); ++R)
    for (int C = 0; C < 4; ++C) {
      auto* Cell = new QTableWidgetItem(ToQString(Rows[R][C]));
      // Ties the cell to its record, so GoToGridRow can find the row by number even when the grid
      // and the query are no longer in the same order.
      Cell->setData(Qt::UserRole, Records[R]);
      FGrid->setItem(static_cast<int>(R), C, Cell);
    }
  FGrid->resizeColumnToContents(1);
  if (Current >= 0 && Current < FGrid->rowCount()) FGrid->selectRow(Current);
}

void TFormSetDefaultDeliveryItems::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (FServices->currentIndex() < 0 && FServices->count() > 0) {
    // As this change in code emits no activated signal, the service's items have to be loaded by
    // the direct call that follows.
    FServices->setCurrentIndex(0);
    ComboBoxServiceChange();
  }
  FillGrid();
}

void TFormSetDefaultDeliveryItems::hideEvent(QHideEvent* Event) {
  FRules->Close();
  FItems->Close();
  QDialog::hideEvent(Event);
}

void TFormSetDefaultDeliveryItems::ComboBoxServiceChange() {
  Guarded([this] {
    FRules->Show(CurrentService(), DefaultItemDays[static_cast<size_t>(FDaySelected)]);
  });
}

// Ignores its argument and reads the day from the buttons' checked states, so DaySelected and the
// visible button agree; with none checked it becomes 0.
void TFormSetDefaultDeliveryItems::RzButtonDaysClick(int) {
  FDaySelected = 0;
  for (int Day = 1; Day <= 7; ++Day)
    if (FDays[static_cast<size_t>(Day)]->isChecked()) {
      FDaySelected = Day;
      break;
    }
  Guarded([this] {
    FRules->Show(CurrentService(), DefaultItemDays[static_cast<size_t>(FDaySelected)]);
  });
}

void TFormSetDefaultDeliveryItems::BitBtnAddItemClick() {
  Guarded([this] { FRules->AddItem(); });
  // Takes the user straight to picking the item; this happens even after a failed add, because
  // Guarded has already dealt with the error.
  FItem->setFocus();
}

void TFormSetDefaultDeliveryItems::GoToGridRow(int Row) {
  TCairnQuery& Query = FRules->QueryDefaultItems();
  const QTableWidgetItem* Cell = FGrid->item(Row, 0);
  if (!Query.Active() || Cell == nullptr) return;
  // Copied out of the cell before Post, since the after-post hook refills the grid and replaces
  // its cells.
  const Variant Record(Cell->data(Qt::UserRole).toInt());
  // Returning early for the row that is already current avoids posting an edit still in progress
  // on it.
  if (!Query.IsEmpty() && Query.FieldByName("Record_ID")->AsInteger() == Record.AsInteger()) return;
  // Leaving a row saves what was picked in it, as moving in the list does.
  if (Editing(Query)) Query.Post();
  // If Post throws, this is not reached: the cursor stays on the row that could not be saved.
  Query.Locate("Record_ID", Record, {});
}

void TFormSetDefaultDeliveryItems::BitBtnDelItemClick() {
  Guarded([this] {
    TCairnQuery& Query = FRules->QueryDefaultItems();
    if (!Query.Active() || Query.IsEmpty()) return;
    // The row deleted is the one highlighted, whatever the list's cursor last was.
    if (FGrid->currentRow() >= 0) GoToGridRow(FGrid->currentRow());
    if (FModule.Prompt().Ask(pkConfirmation, DeleteDefaultItemText, pbYesNo) == paYes)
      Query.Delete();
  });
}

void TFormSetDefaultDeliveryItems::ButtonUpClick() {
  Guarded([this] { FRules->MoveUp(); });
}

void TFormSetDefaultDeliveryItems::ButtonDownClick() {
  Guarded([this] { FRules->MoveDown(); });
}

void TFormSetDefaultDeliveryItems::BitBtnDupeMondayClick() {
  // Passes the same flags that enable the day buttons, so the copying rule knows which days the
  // agency delivers on.
  Guarded([this] { FRules->DupeMonday(FServiceDays); });
}

void TFormSetDefaultDeliveryItems::done(int Result) {
  TCairnQuery& Query = FRules->QueryDefaultItems();
  if (Query.Active() && Editing(Query)) {
    bool Stay = false;
    Guarded([&] {
      if (FModule.Prompt().Ask(pkConfirmation, SaveDefaultItemsText, pbYesNo) == paYes) {
        // Set before Post and cleared after it: if Post throws, Guarded swallows the exception,
        // Stay is still true and the window remains open with the row unsaved. Answering no
        // cancels the edit and lets the dialog close.
        Stay = true;
        Query.Post();
        Stay = false;
      } else {
        Query.Cancel();
      }
    });
    if (Stay) return;
  }
  QDialog::done(Result);
}

}  // namespace bv
