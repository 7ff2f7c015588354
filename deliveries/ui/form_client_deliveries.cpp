/*
 * Shows a client's recent deliveries in one window and the items of the selected delivery in a
 * second one beside it. Refresh reads the deliveries into FRows and FillGrid draws them, so a grid
 * row and an FRows index always mean the same delivery. Selecting another row updates the commands
 * and makes a visible item window reload. Funding edits are collected in FFunding and written
 * before a refresh, a deletion or closing. The item window keeps a reference to the delivery
 * window, uses its rules object for changes, and has it reread its list after each successful one.
 */
#include "deliveries/ui/form_client_deliveries.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/opener.h"
#include "app/prompt_service.h"
#include "app/ui/qt_text.h"
#include "app/ui/screen_fit.h"
#include "deliveries/delivery_outcome_rules.h"
#include "deliveries/delivery_support.h"
#include "deliveries/ui/form_delivered_item_dialogs.h"

namespace bv {

namespace {

// The order must match the column titles passed to NewGrid in the constructor: dcFunding is 9, and
// "Funding" is the tenth title.
enum TDeliveryColumn : int {
  dcDate,
  dcDOW,
  dcType,
  dcAltAddress,
  dcRoute,
  dcStop,
  dcMeals,
  dcCustom,
  dcDiet,
  dcFunding,
  dcStatus,
  dcService,
  dcCount
};

// The delivery grid keeps its default edit triggers, so without clearing this flag a user could
// type over a cell although nothing would store the text.
QTableWidgetItem* ReadOnly(const QString& Text) {
  auto* Item = new QTableWidgetItem(Text);
  Item->setFlags(Item->flags() & ~Qt::ItemIsEditable);
  return Item;
}

// The number of columns follows from the titles. Single-row selection matters because both windows
// act on one current row.
QTableWidget* NewGrid(QWidget* Parent, const char* Name, const QStringList& Titles) {
  auto* Grid = new QTableWidget(0, int(Titles.size()), Parent);
  Grid->setObjectName(Name);
  Grid->setHorizontalHeaderLabels(Titles);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->verticalHeader()->setVisible(false);
  Grid->horizontalHeader()->setStretchLastSection(true);
  Grid->setAlternatingRowColors(true);
  return Grid;
}

}  // namespace

// FClientID is copied from the argument before FRules moves it away. Members are initialised in
// the order the class declares them, so FClientID has to stay declared ahead of FRules. ExecDialog
// runs the modal dialogs of the item window and can be replaced by a function that answers without
// showing them.
TFormClientDeliveries::TFormClientDeliveries(TDataModule1& Module, int32_t PersonID,
                                             std::string ClientID, QWidget* Parent)
    : QDialog(Parent),
      ExecDialog([](QDialog& D) { return D.exec(); }),
      FModule(Module),
      FPersonID(PersonID),
      FClientID(ClientID),
      FRules(Module, PersonID, std::move(ClientID)),
      FFunding(Module) {
  setObjectName("FormClientDeliveries");
  setWindowTitle("Recent Deliveries");
  auto* Layout = new QVBoxLayout(this);
  auto* Menu = new QMenuBar(this);
  QMenu* File = Menu->addMenu("&File");
  QMenu* Edit = Menu->addMenu("&Edit");
  QMenu* View = Menu->addMenu("&View");
  Layout->setMenuBar(Menu);
  ActionMissed = Edit->addAction("Missed Delivery");
  ActionExcuse = Edit->addAction("Excuse Missed Delivery");
  ActionComp = Edit->addAction("Comp Selected Delivery");
  ActionReverseComp = Edit->addAction("Reverse Comped Delivery");
  Edit->addSeparator();
  ActionDelete = Edit->addAction("Delete Delivery");
  ActionShowItems = View->addAction("Show Delivered Items");
  File->addAction("&Close", this, &QDialog::reject);
  ActionMissed->setEnabled(false);
  ActionExcuse->setEnabled(false);

  wwDBGridDeliveries =
      NewGrid(this, "wwDBGridDeliveries",
              {"Date", "DOW", "Deliv\nType", "Alt\nAddress", "Route", "Stop", "# Meals",
               "Custom\nItems", "Diet", "Funding", "Status", "Service"});
  wwDBGridDeliveries->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* Popup = new QMenu(this);
  Popup->addAction("Record as a Missed Delivery")->setEnabled(false);
  // The popup shares these action objects with the Edit and View menus, so enabling or disabling
  // one in SetCommandStates changes both places.
  Popup->addAction(ActionExcuse);
  Popup->addAction(ActionComp);
  Popup->addAction(ActionReverseComp);
  Popup->addAction(ActionDelete);
  Popup->addAction(ActionShowItems);
  connect(wwDBGridDeliveries, &QWidget::customContextMenuRequested, this, [this, Popup](QPoint P) {
    // The requested position is relative to the viewport, not to the grid with its header, hence
    // the mapping through the viewport.
    Popup->popup(wwDBGridDeliveries->viewport()->mapToGlobal(P));
  });
  // Keeps the item window in step with the selection. A hidden one is skipped, since
  // ToggleItemsClick reloads it when it is shown again.
  connect(wwDBGridDeliveries, &QTableWidget::currentCellChanged, this, [this] {
    SetCommandStates();
    if (FItems && FItems->isVisible()) FItems->Reopen();
  });
  Layout->addWidget(wwDBGridDeliveries, 1);

  auto* Bottom = new QHBoxLayout;
  auto* Caption = new QLabel("Select deliveries &within this number of days:", this);
  wwDBSpinEditRecency = new QSpinBox(this);
  wwDBSpinEditRecency->setObjectName("wwDBSpinEditRecency");
  wwDBSpinEditRecency->setRange(RecencyMin, RecencyMax);
  wwDBSpinEditRecency->setValue(RecencyDefault);
  Caption->setBuddy(wwDBSpinEditRecency);
  auto* RefreshButton = new QPushButton("&Refresh", this);
  RefreshButton->setObjectName("ButtonRefresh");
  // Buttons in a dialog are auto-default unless told otherwise, so a focused Refresh would take
  // the Enter key over from Close.
  RefreshButton->setAutoDefault(false);
  auto* LastCaption = new QLabel("Last Delivery", this);
  LabelLastDelivery = new QLabel(this);
  LabelLastDelivery->setObjectName("LabelLastDelivery");
  LabelLastDelivery->setFrameShape(QFrame::StyledPanel);
  auto* CloseButton = new QPushButton("&Close", this);
  CloseButton->setObjectName("ButtonClose");
  CloseButton->setDefault(true);
  Bottom->addWidget(Caption);
  Bottom->addWidget(wwDBSpinEditRecency);
  Bottom->addWidget(RefreshButton);
  Bottom->addSpacing(16);
  Bottom->addWidget(LastCaption);
  Bottom->addWidget(LabelLastDelivery, 1);
  Bottom->addWidget(CloseButton);
  Layout->addLayout(Bottom);
  connect(RefreshButton, &QPushButton::clicked, this, &TFormClientDeliveries::Refresh);
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(ActionDelete, &QAction::triggered, this, &TFormClientDeliveries::DeleteDeliveryClick);
  connect(ActionComp, &QAction::triggered, this, &TFormClientDeliveries::CompClick);
  connect(ActionShowItems, &QAction::triggered, this, &TFormClientDeliveries::ToggleItemsClick);
  resize(900, 420);
}

TFormClientDeliveries::~TFormClientDeliveries() = default;

// Loads the data on the first showing only; once there are funding codes or rows, later show
// events return at once.
void TFormClientDeliveries::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (!FFundingCodes.empty() || !FRows.empty()) return;
  ShowingErrors(FModule.Prompt(), [&] {
    LabelLastDelivery->setText(ToQString(LastDeliveryText(LastDeliveryDate(FModule, FPersonID))));
    // The codes have to be read before Refresh, because FillGrid builds every funding combo from
    // them.
    FFundingCodes = FundingCodes(FModule);
    Refresh();
  });
  // No item window exists at the first showing, so this toggle creates and opens it.
  ToggleItemsClick();
}

void TFormClientDeliveries::WriteFundingChanges() { FFunding.Write(); }

// Pending funding edits are written first, because the reread replaces FRows and the edited values
// held in it. If writing throws, the reread is skipped and FillGrid draws the rows already held.
void TFormClientDeliveries::Refresh() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ShowingErrors(FModule.Prompt(), [&] {
    WriteFundingChanges();
    FFunding.Open();
    FRows = ReadRecentDeliveries(FModule, FPersonID, wwDBSpinEditRecency->value());
  });
  FillGrid();
  QApplication::restoreOverrideCursor();
}

void TFormClientDeliveries::FillGrid() {
  QTableWidget* Grid = wwDBGridDeliveries;
  // Without the blocker, changing rows and the current cell would fire currentCellChanged on a
  // half-filled grid. The command states are therefore set by hand at the end, and a caller that
  // needs the item window reloaded does it itself, as DeleteDeliveryClick does.
  QSignalBlocker Block(Grid);
  Grid->setRowCount(int(FRows.size()));
  for (int R = 0; R < int(FRows.size()); ++R) {
    const TRecordedDelivery& D = FRows[size_t(R)];
    Grid->setItem(R, dcDate, ReadOnly(ToQString(ShortDateText(D.DelivDt))));
    Grid->setItem(R, dcDOW, ReadOnly(ToQString(D.DOW)));
    Grid->setItem(R, dcType, ReadOnly(ToQString(D.DeliveryType)));
    Grid->setItem(R, dcAltAddress, ReadOnly(D.AddressOverridden ? "Yes" : ""));
    Grid->setItem(R, dcRoute, ReadOnly(ToQString(D.RouteID)));
    Grid->setItem(R, dcStop, ReadOnly(QString::number(D.Stop)));
    Grid->setItem(R, dcMeals, ReadOnly(QString::number(D.NumberMeals)));
    Grid->setItem(R, dcCustom, ReadOnly(D.CustomItems ? "Yes" : ""));
    Grid->setItem(R, dcDiet, ReadOnly(ToQString(D.DietDescr)));
    Grid->setItem(R, dcStatus, ReadOnly(ToQString(D.DeliveryStatus)));
    Grid->setItem(R, dcService, ReadOnly(ToQString(D.ServiceDesc)));
    auto* Funding = new QComboBox(Grid);
    Funding->setObjectName("ComboFunding");
    Funding->addItem("");
    for (const std::string& Code : FFundingCodes) Funding->addItem(ToQString(Code));
    // findText gives -1 for a funding text that is not among the codes, which max turns into 0,
    // the blank entry. The signal is connected only afterwards, so this initial choice is not
    // recorded as an edit.
    Funding->setCurrentIndex(std::max(0, Funding->findText(ToQString(D.FundingDesc))));
    // The handler looks the delivery up by its ID, because a row number or a pointer into FRows
    // would not survive the next refresh.
    const int64_t ID = D.DelivID;
    connect(Funding, &QComboBox::currentTextChanged, this, [this, ID](const QString& Text) {
      for (TRecordedDelivery& Row : FRows)
        if (Row.DelivID == ID) {
          const std::string New = FromQString(Text);
          // Posted needs the old text, so it comes before the assignment. Going from A to B and
          // then to C posts A to B, then B to C.
          FFunding.Posted(ID, Row.FundingDesc, New);
          Row.FundingDesc = New;
        }
    });
    // The grid takes ownership of the combo and deletes the one that was in this cell before.
    Grid->setCellWidget(R, dcFunding, Funding);
  }
  Grid->resizeColumnsToContents();
  if (!FRows.empty()) Grid->setCurrentCell(0, 0);
  SetCommandStates();
}

// Returns null when no row is current. The pointer leads into FRows and is good only until the
// next Refresh, so the commands copy the record before they change anything.
const TRecordedDelivery* TFormClientDeliveries::Current() const {
  const int R = wwDBGridDeliveries->currentRow();
  return R >= 0 && R < int(FRows.size()) ? &FRows[size_t(R)] : nullptr;
}

// Status "C" marks a comped delivery: it can be reversed but not comped again, and any other
// status works the other way round.
void TFormClientDeliveries::SetCommandStates() {
  const TRecordedDelivery* D = Current();
  ActionDelete->setEnabled(D != nullptr);
  ActionComp->setEnabled(D != nullptr && D->DeliveryStatus != "C");
  ActionReverseComp->setEnabled(D != nullptr && D->DeliveryStatus == "C");
  ActionShowItems->setEnabled(D != nullptr);
}

// Finds the delivery by ID, since its row may have moved. If it is no longer within the chosen
// number of days, the first row, selected by FillGrid, stays current.
void TFormClientDeliveries::ReopenAt(int64_t DelivID) {
  Refresh();
  for (int R = 0; R < int(FRows.size()); ++R)
    if (FRows[size_t(R)].DelivID == DelivID) wwDBGridDeliveries->setCurrentCell(R, 0);
}

void TFormClientDeliveries::DeleteDeliveryClick() {
  const TRecordedDelivery* D = Current();
  if (D == nullptr) return;
  const TRecordedDelivery Chosen = *D;
  // Pending funding edits are written while the delivery still exists.
  ShowingErrors(FModule.Prompt(), [&] { WriteFundingChanges(); });
  if (FRules.DeleteDelivery(Chosen)) {
    FModule.Opener().SetControlsState(nullptr, true);
    Refresh();
    if (FItems && FItems->isVisible()) FItems->Reopen();
  }
}

void TFormClientDeliveries::CompClick() {
  const TRecordedDelivery* D = Current();
  if (D == nullptr) return;
  // The menu already disables this command for a comped delivery; the test covers a direct call of
  // the method.
  if (D->DeliveryStatus == "C") {
    FModule.Prompt().Show(pkWarning, AlreadyCompedText);
    return;
  }
  const TRecordedDelivery Chosen = *D;
  if (TDeliveryOutcomes(FModule, FPersonID, FClientID)
          .Comp(Chosen.DelivID, Chosen.DelivDt, Chosen.DeliveryStatus, "", FModule.cUserFullName))
    ReopenAt(Chosen.DelivID);
}

// The item window is created at first use and then hidden and shown again until done destroys it.
void TFormClientDeliveries::ToggleItemsClick() {
  if (!FItems) {
    FItems = std::make_unique<TFormDeliveredItems>(*this, this);
    // Closing the item window itself emits finished, but hide() does not, which is why the branch
    // below resets the menu text on its own.
    connect(FItems.get(), &QDialog::finished, this,
            [this] { ActionShowItems->setText("Show Delivered Items"); });
  }
  if (FItems->isVisible()) {
    FItems->hide();
    ActionShowItems->setText("Show Delivered Items");
    return;
  }
  // Beside this window: top aligned, 10 pixels to the right.
  const QRect Frame = frameGeometry();
  // A frame starting at 100 and 900 wide has its right edge at 999, so the item window goes to
  // 1009.
  FItems->move(Frame.right() + 10, Frame.top());
  FItems->show();
  // Where there is no room beside it, the window still lies wholly on the screen.
  FitWindowToScreen(*FItems);
  // The selection may have changed while the window was hidden, so its items are read afresh.
  FItems->Reopen();
  ActionShowItems->setText("Hide Delivered Items");
}

// Closing is the last chance to write funding edits. The item window is destroyed here too, so
// that it does not outlast the delivery window on screen.
void TFormClientDeliveries::done(int Result) {
  ShowingErrors(FModule.Prompt(), [&] { WriteFundingChanges(); });
  if (FItems) FItems->hide();
  FItems.reset();
  QDialog::done(Result);
}

// As a non-modal window of its own, it leaves the delivery list usable, so the user can step
// through deliveries and watch the items change.
TFormDeliveredItems::TFormDeliveredItems(TFormClientDeliveries& Deliveries, QWidget* Parent)
    : QDialog(Parent, Qt::Window), FDeliveries(Deliveries) {
  setObjectName("FormDeliveredItems");
  setWindowTitle("Delivered Items");
  setModal(false);
  auto* Layout = new QVBoxLayout(this);
  auto* Menu = new QMenuBar(this);
  QMenu* File = Menu->addMenu("&File");
  QMenu* Edit = Menu->addMenu("&Edit");
  Layout->setMenuBar(Menu);
  ActionEdit = Edit->addAction("Edit Quantity");
  ActionAdd = Edit->addAction("Add Item");
  ActionRemove = Edit->addAction("Remove Item");
  ActionMove = Edit->addAction("Move Item to Other Date");
  File->addAction("&Close", this, &QDialog::reject);
  wwDBGridItems = NewGrid(this, "wwDBGridItems",
                          {"Date", "DOW", "Qty", "Item", "Meals\nper Item", "Total\nMeals"});
  wwDBGridItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Layout->addWidget(wwDBGridItems, 1);
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  auto* Bottom = new QHBoxLayout;
  Bottom->addStretch();
  Bottom->addWidget(Close);
  Layout->addLayout(Bottom);
  connect(ActionEdit, &QAction::triggered, this, &TFormDeliveredItems::EditQuantityClick);
  connect(ActionAdd, &QAction::triggered, this, &TFormDeliveredItems::AddItemClick);
  connect(ActionRemove, &QAction::triggered, this, &TFormDeliveredItems::RemoveItemClick);
  connect(ActionMove, &QAction::triggered, this, &TFormDeliveredItems::MoveItemClick);
  resize(520, 300);
}

// The old rows are cleared first, so with no current delivery, or after a failed read, the grid is
// empty instead of showing another delivery's items.
void TFormDeliveredItems::Reopen() {
  FRows.clear();
  if (const TRecordedDelivery* D = FDeliveries.Current())
    ShowingErrors(FDeliveries.Module().Prompt(),
                  [&] { FRows = ReadDeliveredItems(FDeliveries.Module(), D->DelivID); });
  wwDBGridItems->setRowCount(int(FRows.size()));
  for (int R = 0; R < int(FRows.size()); ++R) {
    const TDeliveredItem& I = FRows[size_t(R)];
    // The six cells follow the order of the titles given to NewGrid, and the loop limit must
    // change together with both.
    const QString Cells[] = {ToQString(ShortDateText(I.DelivDt)), ToQString(I.DOW),
                             QString::number(I.Quantity),         ToQString(I.MealItem),
                             QString::number(I.ItemMeals),        QString::number(I.TotalMeals())};
    for (int C = 0; C < 6; ++C) wwDBGridItems->setItem(R, C, new QTableWidgetItem(Cells[C]));
  }
  wwDBGridItems->resizeColumnsToContents();
  if (!FRows.empty()) wwDBGridItems->setCurrentCell(0, 0);
  const bool Any = !FRows.empty();
  ActionEdit->setEnabled(Any);
  ActionRemove->setEnabled(Any);
  ActionMove->setEnabled(Any);
  // Adding needs only a delivery, because a delivery without items can still receive its first
  // one.
  ActionAdd->setEnabled(FDeliveries.Current() != nullptr);
}

const TDeliveredItem* TFormDeliveredItems::Current() const {
  const int R = wwDBGridItems->currentRow();
  return R >= 0 && R < int(FRows.size()) ? &FRows[size_t(R)] : nullptr;
}

void TFormDeliveredItems::EditQuantityClick() {
  const TDeliveredItem* I = Current();
  if (I == nullptr) return;
  const TDeliveredItem Item = *I;
  TFormEditDeliveredItem Dialog(FDeliveries.Module(), false, ToQString(ShortDateText(Item.DelivDt)),
                                ToQString(Item.MealItem), Item.Quantity, this);
  // Places the dialog just under this window: a frame from 200 that is 300 high ends at 499, so
  // the dialog starts at 501.
  Dialog.move(x(), frameGeometry().bottom() + 2);
  FitWindowToScreen(Dialog);
  if (FDeliveries.ExecDialog(Dialog) != QDialog::Accepted) return;
  if (FDeliveries.Rules().EditQuantity(Item, Dialog.Quantity())) FDeliveries.ReopenAt(Item.DelivID);
  // ReopenAt reloads the items only if the current cell changes, which it does not for a delivery
  // in the first row, so they are reloaded here in any case.
  Reopen();
}

void TFormDeliveredItems::AddItemClick() {
  const TRecordedDelivery* D = FDeliveries.Current();
  if (D == nullptr) return;
  const TRecordedDelivery Delivery = *D;
  // May be null for a delivery without items; the dialog then starts with no item preselected. The
  // quantity starts at 1.
  const TDeliveredItem* I = Current();
  TFormEditDeliveredItem Dialog(FDeliveries.Module(), true, ToQString(ShortDateText(Delivery.DelivDt)),
                                I ? ToQString(I->MealItem) : QString(), 1, this);
  Dialog.move(x(), frameGeometry().bottom() + 2);
  FitWindowToScreen(Dialog);
  if (FDeliveries.ExecDialog(Dialog) != QDialog::Accepted) return;
  if (FDeliveries.Rules().AddItem(Delivery, Dialog.ItemID(), Dialog.Quantity()))
    FDeliveries.ReopenAt(Delivery.DelivID);
  Reopen();
}

// Asks nothing in this method; the lists are reread for the delivery only when RemoveItem reports
// success.
void TFormDeliveredItems::RemoveItemClick() {
  const TDeliveredItem* I = Current();
  if (I == nullptr) return;
  const TDeliveredItem Item = *I;
  if (FDeliveries.Rules().RemoveItem(Item)) FDeliveries.ReopenAt(Item.DelivID);
  Reopen();
}

void TFormDeliveredItems::MoveItemClick() {
  const TDeliveredItem* I = Current();
  if (I == nullptr) return;
  const TDeliveredItem Item = *I;
  TFormSelectNewDeliveryDate Dialog(ToQString(MovingLabel(Item)),
                                    FDeliveries.Rules().MoveCandidates(Item), this);
  Dialog.move(x(), frameGeometry().bottom() + 2);
  FitWindowToScreen(Dialog);
  const bool OK = FDeliveries.ExecDialog(Dialog) == QDialog::Accepted;
  // The chosen candidate is used while Dialog is still in scope. Accepting without a choice gives
  // null and changes nothing.
  const TMoveCandidate* To = Dialog.Chosen();
  if (!OK || To == nullptr) return;
  // Item was copied before the move, so the selection returns to the delivery the item came from,
  // not to the one it went to.
  if (FDeliveries.Rules().MoveItem(Item, *To)) FDeliveries.ReopenAt(Item.DelivID);
  Reopen();
}

}  // namespace bv
