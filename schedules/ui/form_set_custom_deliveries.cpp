/*
 * Edits the item rows of a weekly schedule or of a single request, keeping the data in the rules
 * object. Commands become QActions that the buttons and shortcuts share; they go through Run(),
 * which reports errors, and usually end in Refresh(), which rebuilds both grids from the rules.
 * Edits travel the other way: a cell editor calls PostEditors(), which compares its row with the
 * stored one and posts a difference. Showing the dialog loads the item names and the access level
 * before the first refresh, and done() settles an unsaved row before the rules are closed.
 */
#include "schedules/ui/form_set_custom_deliveries.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "schedules/ui/form_increment_quantities.h"
#include "schedules/ui/form_select_delivery_service.h"
#include "ui_form_set_custom_deliveries.h"

namespace bv {

namespace {

struct TActionDefinition {
  const char* Name;
  const char* Caption;
  QKeySequence Shortcut;
};

}  // namespace

TFormSetCustomDeliveries::TFormSetCustomDeliveries(TDataModule1& Module, TCustomItemsRules& Rules,
                                                   QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FRules(Rules),
      ui(std::make_unique<Ui::TFormSetCustomDeliveries>()) {
  ui->setupUi(this);
  FDays = new QButtonGroup(this);
  FDays->setExclusive(true);
  QToolButton* Buttons[] = {ui->RzButtonMon, ui->RzButtonTue, ui->RzButtonWed, ui->RzButtonThu,
                            ui->RzButtonFri, ui->RzButtonSat, ui->RzButtonSun};
  // The ids run from 0 for Monday to 6 for Sunday, the same numbering that DeliveryDays(),
  // nDaySelected and SelectDay() use here.
  for (int I = 0; I < 7; ++I) FDays->addButton(Buttons[I], I);
  // idClicked comes from a user's click only, so the setChecked() in showEvent does not select a
  // day again.
  connect(FDays, &QButtonGroup::idClicked, this, [this](int Day) { RzButtonDaysClick(Day); });
  for (QTableWidget* Grid : {ui->wwDBGridClientItems, ui->wwDBGridServiceDefaultItems}) {
    Grid->setHorizontalHeaderLabels({"Day", "Qty", "Item Description", "Sort"});
    Grid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    Grid->verticalHeader()->setDefaultSectionSize(26);
  }
  CreateActions();
  // Held in a member, like the service question below, so that another answer can take its place.
  // No value means the user cancelled.
  AskQuantity = [this]() -> std::optional<int> {
    TFormIncrementQuantities Picker(this);
    if (Picker.exec() != QDialog::Accepted) return std::nullopt;
    return Picker.Quantity();
  };
  ChooseServiceLine = [this]() -> std::optional<std::string> {
    TFormSelectDeliveryService Select(DeliveryServiceLines(FModule), this);
    if (Select.exec() != QDialog::Accepted) return std::nullopt;
    return Select.ChosenLine();
  };
  connect(ui->ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->ButtonPost, &QPushButton::clicked, this,
          [this] { PostEditors(ui->wwDBGridClientItems->currentRow()); });
}

TFormSetCustomDeliveries::~TFormSetCustomDeliveries() = default;

// Returns null for an unknown name, and the callers here use the result directly, so names passed
// in must match the definitions in CreateActions().
QAction* TFormSetCustomDeliveries::Action(const char* Name) const {
  return findChild<QAction*>(Name);
}

void TFormSetCustomDeliveries::CreateActions() {
  // Grid rows follow the order of ClientItems(), so a row number serves directly as an index for
  // the rules.
  auto Selected = [this] {
    std::vector<size_t> Rows;
    for (const QModelIndex& I : ui->wwDBGridClientItems->selectionModel()->selectedRows())
      Rows.push_back(size_t(I.row()));
    return Rows;
  };
  const std::pair<TActionDefinition, std::function<void()>> Definitions[] = {
      {{"ActionAddItem", "Add Item", QKeySequence("Ctrl+A")},
       [this] {
         // The new row exists in the grid only after the refresh, so it is selected last.
         const size_t Row = FRules.AddItem();
         Refresh();
         ui->wwDBGridClientItems->selectRow(int(Row));
       }},
      {{"ActionDeleteItem", "Delete Item", QKeySequence("Ctrl+D")},
       [this] {
         const int Row = ui->wwDBGridClientItems->currentRow();
         if (Row >= 0 && FRules.DeleteItem(size_t(Row))) Refresh();
       }},
      {{"ActionClearDay", "Clear Selected Day of All Items", QKeySequence("Ctrl+E")},
       [this] {
         if (FRules.ClearDay()) Refresh();
       }},
      {{"ActionClearAll", "Clear All Days of All Items", QKeySequence("Ctrl+Alt+E")},
       [this] {
         if (FRules.ClearAll()) Refresh();
       }},
      {{"ActionCopySelectedDay", "Copy Selected Day from Defaults", QKeySequence("Ctrl+C")},
       [this] {
         // One action serves both copy buttons: a request takes the defaults of its day, a
         // schedule copies the selected day.
         FRules.IsRequest() ? FRules.CopyDefaultItemsForDay() : FRules.CopyItems(ccSelectedDay);
         Refresh();
       }},
      {{"ActionCopyEntireWeek", "Copy Entire Week from Defaults", QKeySequence("Ctrl+Alt+C")},
       [this] {
         FRules.CopyEntireWeek();
         Refresh();
       }},
      {{"ActionDupeMonday", "Duplicate &Monday", QKeySequence("Ctrl+M")},
       [this] {
         FRules.DupeMonday();
         Refresh();
       }},
      {{"ActionIncrementDecrementQuantity", "Set Quantity of Selected Items",
        QKeySequence("Ctrl+Q")},
       [this, Selected] {
         // The rows are noted before the question, then the selection is cleared whatever the
         // answer; only a given quantity is written.
         const std::vector<size_t> Rows = Selected();
         const std::optional<int> Quantity = AskQuantity ? AskQuantity() : std::nullopt;
         if (Quantity) FRules.SetQuantity(Rows, *Quantity);
         ui->wwDBGridClientItems->clearSelection();
         Refresh();
       }},
      {{"ActionSelectServiceFromList", "&Select Delivery Service from List",
        QKeySequence("Ctrl+S")},
       [this] {
         const std::optional<std::string> Line =
             ChooseServiceLine ? ChooseServiceLine() : std::nullopt;
         if (!Line) return;
         setWindowTitle(ToQString(FRules.SelectServiceFromLine(*Line)));
         Refresh();
       }},
      {{"ActionSelectService", "&Select Delivery Service", QKeySequence()}, [] {}},
      {{"ActionSelectService1", "Select Service &1", QKeySequence("Shift+F1")},
       [this] { SelectService(1); }},
      {{"ActionSelectService2", "Select Service &2", QKeySequence("Shift+F2")},
       [this] { SelectService(2); }},
      {{"ActionSelectService3", "Select Service &3", QKeySequence("Shift+F3")},
       [this] { SelectService(3); }},
      {{"ActionSelectService4", "Select Service &4", QKeySequence("Shift+F4")},
       [this] { SelectService(4); }},
      {{"ActionSelectService5", "Select Service &5", QKeySequence("Shift+F5")},
       [this] { SelectService(5); }},
      {{"ActionResetToClientsService", "&Reset to Client's Service", QKeySequence("Ctrl+R")},
       [this] { SelectService(0); }},
  };
  for (const auto& [Definition, Command] : Definitions) {
    auto* A = new QAction(QString::fromLatin1(Definition.Caption), this);
    A->setObjectName(Definition.Name);
    A->setShortcut(Definition.Shortcut);
    A->setShortcutContext(Qt::WindowShortcut);
    // Command is copied into the lambda, because the Definitions array is gone once this method
    // returns.
    connect(A, &QAction::triggered, this, [this, Command] { Run(Command); });
    addAction(A);
    ui->wwDBGridClientItems->addAction(A);
    ui->wwDBGridServiceDefaultItems->addAction(A);
  }
  Action("ActionSelectService1")
      ->setShortcuts({QKeySequence("Shift+F1"), QKeySequence("Ctrl+Alt+1")});
  const std::pair<QPushButton*, const char*> Bindings[] = {
      {ui->ButtonAddItem, "ActionAddItem"},
      {ui->ButtonDeleteItem, "ActionDeleteItem"},
      {ui->ButtonClearAll, "ActionClearAll"},
      {ui->ButtonCopySelectedDay, "ActionCopySelectedDay"},
      {ui->ButtonCopyDefaultItemsForDay, "ActionCopySelectedDay"},
      {ui->ButtonCopyEntireWeek, "ActionCopyEntireWeek"},
      {ui->ButtonDupeMonday, "ActionDupeMonday"}};
  // The buttons trigger the actions instead of calling the rules, so a disabled action also
  // silences its button.
  for (const auto& [Button, Name] : Bindings)
    connect(Button, &QPushButton::clicked, Action(Name), &QAction::trigger);
}

// An EAbort ends the command silently, without a refresh. Other exceptions are shown, and the
// refresh puts the grid back to what the rules hold, dropping editor values that were not
// accepted.
void TFormSetCustomDeliveries::Run(const std::function<void()>& Command) {
  try {
    Command();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    Refresh();
  }
}

// Services 1 to 5 come from the numbered actions; 0 goes back to the client's own service.
void TFormSetCustomDeliveries::SelectService(int Service) {
  setWindowTitle(ToQString(FRules.SelectService(Service)));
  Refresh();
}

void TFormSetCustomDeliveries::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous()) return;
  TItemsAccess Access = iaFull;
  try {
    // Loaded ahead of Refresh(), which fills each row's item list from FItems.
    FItems = MealItems(FModule);
    Access = FRules.FormShow();
  } catch (const EAbort&) {
    // The dialog is still being shown here, so the reject waits for the event loop; nothing is
    // filled in meanwhile.
    QTimer::singleShot(0, this, &QDialog::reject);
    return;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  ApplyAccess(Access);
  const std::array<bool, 7>& Delivers = FRules.DeliveryDays();
  for (int I = 0; I < 7; ++I) {
    QAbstractButton* B = FDays->button(I);
    B->setEnabled(Delivers[size_t(I)]);
    if (FRules.IsRequest()) B->setVisible(I == FRules.nDaySelected);
  }
  const bool AnyDay = FRules.IsRequest() || std::find(Delivers.begin(), Delivers.end(), true) !=
                                                Delivers.end();
  if (AnyDay) {
    FDays->button(FRules.nDaySelected)->setChecked(true);
  } else if (FDays->checkedButton()) {
    // No delivery day: Monday is selected and no button is pressed.
    FDays->setExclusive(false);
    // An exclusive group refuses to leave itself without a checked button, so exclusivity is
    // lifted for this one step.
    FDays->checkedButton()->setChecked(false);
    FDays->setExclusive(true);
  }
  // The loop above disables the request's day when it is not a delivery day; the button is opened
  // again here.
  if (FRules.IsRequest()) FDays->button(FRules.nDaySelected)->setEnabled(true);
  Refresh();
}

// Works from the general to the particular: the access level sets the full list of actions, then a
// request takes some away. The order matters, since for a request with full access Clear All is
// first switched on and then off.
void TFormSetCustomDeliveries::ApplyAccess(TItemsAccess Access) {
  FAccess = Access;
  const bool Request = FRules.IsRequest();
  const bool ReadOnly = Access != iaFull;
  for (const char* Name :
       {"ActionSelectServiceFromList", "ActionSelectService", "ActionSelectService1",
        "ActionSelectService2", "ActionSelectService3", "ActionSelectService4",
        "ActionSelectService5", "ActionResetToClientsService", "ActionDeleteItem",
        "ActionClearAll", "ActionAddItem", "ActionDupeMonday", "ActionCopySelectedDay",
        "ActionCopyEntireWeek", "ActionClearDay", "ActionIncrementDecrementQuantity"}) {
    Action(Name)->setVisible(!ReadOnly);
    Action(Name)->setEnabled(!ReadOnly);
  }
  // A request has no service choice and no weekday-wide commands.
  if (Request)
    for (const char* Name :
         {"ActionSelectServiceFromList", "ActionSelectService", "ActionSelectService1",
          "ActionSelectService2", "ActionSelectService3", "ActionSelectService4",
          "ActionSelectService5", "ActionResetToClientsService", "ActionClearAll",
          "ActionCopyEntireWeek", "ActionDupeMonday"}) {
      Action(Name)->setVisible(false);
      Action(Name)->setEnabled(false);
    }
  // At most one of the two ways to copy defaults shows: the group for a schedule, the single
  // button for a request, neither when read-only.
  ui->GroupBoxCopyFromDefaults->setVisible(!ReadOnly && !Request);
  ui->ButtonCopyDefaultItemsForDay->setVisible(!ReadOnly && Request);
  ui->ButtonPost->setVisible(!ReadOnly);
  for (QPushButton* B : {ui->ButtonDupeMonday, ui->ButtonAddItem, ui->ButtonDeleteItem,
                         ui->ButtonClearAll})
    B->setVisible(!ReadOnly);
  if (Request) {
    ui->ButtonDupeMonday->hide();
    ui->ButtonClearAll->hide();
  }
  const bool ReportsOnly = Access == iaReportsOnly;
  for (QToolButton* B : {ui->RzButtonMon, ui->RzButtonTue, ui->RzButtonWed, ui->RzButtonThu,
                         ui->RzButtonFri, ui->RzButtonSat, ui->RzButtonSun})
    if (ReportsOnly) B->hide();
  ui->StackGrids->setVisible(!ReportsOnly);
}

// Rebuilds both grids from the rules, so values typed into an editor but not posted are lost.
// While FFilling is set, PostEditors() ignores any signal sent as the editors are exchanged.
void TFormSetCustomDeliveries::Refresh() {
  FFilling = true;
  const bool Editable = FAccess == iaFull;
  QTableWidget& Client = *ui->wwDBGridClientItems;
  const int Current = Client.currentRow();
  Client.clearContents();
  Client.setRowCount(int(FRules.ClientItems().size()));
  int Row = 0;
  for (const TItemRow& R : FRules.ClientItems()) {
    auto* Day = new QTableWidgetItem(ToQString(R.Day));
    Day->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    Client.setItem(Row, 0, Day);
    auto* Qty = new QSpinBox;
    Qty->setObjectName("SpinQty");
    Qty->setRange(1, 999);
    Qty->setValue(R.Quantity < 1 ? 1 : R.Quantity);
    auto* Item = new QComboBox;
    Item->setObjectName("ComboItem");
    // The blank first entry carries 0, which stands for no item. An item that is missing from
    // FItems gets -1 from findData() and also lands on this entry.
    Item->addItem(QString(), 0);
    for (const auto& [ID, Name] : FItems) Item->addItem(ToQString(Name), ID);
    Item->setCurrentIndex(R.ItemID ? std::max(0, Item->findData(*R.ItemID)) : 0);
    auto* Sort = new QSpinBox;
    Sort->setObjectName("SpinSort");
    Sort->setRange(0, 999);
    Sort->setValue(R.SortOrder);
    for (QWidget* W : std::initializer_list<QWidget*>{Qty, Item, Sort}) W->setEnabled(Editable);
    Client.setCellWidget(Row, 1, Qty);
    Client.setCellWidget(Row, 2, Item);
    Client.setCellWidget(Row, 3, Sort);
    // The lambdas need their own row number; Row itself moves on with the loop.
    const int At = Row;
    // editingFinished fires on Enter or when the box loses focus, so stepping from 1 to 5 posts
    // once and not four times.
    connect(Qty, &QSpinBox::editingFinished, this, [this, At] { PostEditors(At); });
    connect(Sort, &QSpinBox::editingFinished, this, [this, At] { PostEditors(At); });
    connect(Item, &QComboBox::activated, this, [this, At] { PostEditors(At); });
    ++Row;
  }
  // Keeps the cursor near its old place: with current row 4 and 3 rows left it goes to row 2, and
  // from -1 to row 0.
  if (Row) Client.setCurrentCell(std::clamp(Current, 0, Row - 1), 0);
  QTableWidget& Defaults = *ui->wwDBGridServiceDefaultItems;
  Defaults.setRowCount(int(FRules.ServiceDefaults().size()));
  Row = 0;
  for (const TItemRow& R : FRules.ServiceDefaults()) {
    const QString Cells[] = {ToQString(R.Day), QString::number(R.Quantity),
                             ToQString(R.Description), QString::number(R.SortOrder)};
    for (int C = 0; C < 4; ++C) Defaults.setItem(Row, C, new QTableWidgetItem(Cells[C]));
    ++Row;
  }
  ui->StackGrids->setCurrentIndex(FRules.ClientGridVisible() ? 0 : 1);
  // This follows the visible grid and the access level, not the number of rows.
  const bool HasRows = FRules.ClientGridVisible() && Editable;
  Action("ActionDeleteItem")->setEnabled(HasRows);
  if (!FRules.IsRequest()) Action("ActionClearAll")->setEnabled(HasRows);
  ui->ButtonDeleteItem->setEnabled(HasRows);
  ui->ButtonClearAll->setEnabled(HasRows && !FRules.IsRequest());
  FFilling = false;
}

void TFormSetCustomDeliveries::PostEditors(int Row) {
  // Calls can arrive during a refresh, without a current row (-1) or for a row that is gone; none
  // of these posts.
  if (FFilling || Row < 0 || size_t(Row) >= FRules.ClientItems().size()) return;
  QTableWidget& Client = *ui->wwDBGridClientItems;
  auto* Qty = qobject_cast<QSpinBox*>(Client.cellWidget(Row, 1));
  auto* Item = qobject_cast<QComboBox*>(Client.cellWidget(Row, 2));
  auto* Sort = qobject_cast<QSpinBox*>(Client.cellWidget(Row, 3));
  if (!Qty || !Item || !Sort) return;
  const TItemRow& Old = FRules.ClientItems()[size_t(Row)];
  const int32_t ItemID = Item->currentData().toInt();
  const std::optional<int32_t> NewItem = ItemID ? std::optional<int32_t>(ItemID) : std::nullopt;
  if (Qty->value() == Old.Quantity && NewItem == Old.ItemID && Sort->value() == Old.SortOrder)
    return;
  // Copied out first, because an error in PostRow makes Run() refresh, which replaces the editors
  // being read.
  const int Quantity = Qty->value(), SortOrder = Sort->value();
  Run([&] { FRules.PostRow(size_t(Row), Quantity, NewItem, SortOrder); });
  // The editors that sent the signal go with the refresh, so it waits for the event loop.
  QTimer::singleShot(0, this, [this] { Refresh(); });
}

void TFormSetCustomDeliveries::RzButtonDaysClick(int Day) {
  if (FRules.IsRequest()) return;
  // The row being edited is saved before the list changes day.
  PostEditors(ui->wwDBGridClientItems->currentRow());
  Run([&] { FRules.SelectDay(Day); });
  Refresh();
}

// Makes the comparison of PostEditors() without posting. A missing item counts as 0 here, so the
// blank entry matches a row that has none.
bool TFormSetCustomDeliveries::RowEdited(int Row) const {
  if (Row < 0 || size_t(Row) >= FRules.ClientItems().size()) return false;
  QTableWidget& Client = *ui->wwDBGridClientItems;
  auto* Qty = qobject_cast<QSpinBox*>(Client.cellWidget(Row, 1));
  auto* Item = qobject_cast<QComboBox*>(Client.cellWidget(Row, 2));
  auto* Sort = qobject_cast<QSpinBox*>(Client.cellWidget(Row, 3));
  if (!Qty || !Item || !Sort) return false;
  const TItemRow& Old = FRules.ClientItems()[size_t(Row)];
  const int32_t ItemID = Item->currentData().toInt();
  return Qty->value() != Old.Quantity || ItemID != Old.ItemID.value_or(0) ||
         Sort->value() != Old.SortOrder;
}

// accept() and reject() both pass through done(), so Close and Escape alike ask about an unsaved
// row.
void TFormSetCustomDeliveries::done(int Result) {
  // A row still being edited is saved or dropped as the user says.
  const int Row = ui->wwDBGridClientItems->currentRow();
  if (RowEdited(Row) &&
      FModule.Prompt().Ask(pkConfirmation, SaveBeforeClosingText, pbYesNo) == paYes)
    PostEditors(Row);
  // An error while closing is shown by Run(), and the dialog closes all the same.
  Run([this] { FRules.Close(); });
  QDialog::done(Result);
}

}  // namespace bv
