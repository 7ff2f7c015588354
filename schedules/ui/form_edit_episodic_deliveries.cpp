/*
 * Lists one client's delivery requests and lets the user add, edit, delete, reroute and schedule
 * them and set their items; a derived class does the same for the scheduled list. FRows mirrors
 * the grid row by row: Reload reads it, ShowRow draws it and EditCell feeds one pending edit to
 * FEdit. That edit is settled before the user moves to another row, deletes or closes. The
 * commands that add, delete, reroute or set items go through FRules or a dialog and, unless called
 * off, end in Reload.
 */
#include "schedules/ui/form_edit_episodic_deliveries.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QToolButton>
#include <map>

#include "app/data_module1.h"
#include "app/delivery_request_rules.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/opener.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/alternate_routes_rules.h"
#include "schedules/custom_items_rules.h"
#include "schedules/ui/form_address_override.h"
#include "schedules/ui/form_client_episodic_items.h"
#include "schedules/ui/form_delivery_deletion_options.h"
#include "schedules/ui/form_reassign_routes.h"
#include "schedules/ui/form_recurrence.h"
#include "schedules/ui/form_set_custom_deliveries.h"
#include "schedules/ui/request_cell_editing.h"
#include "ui_form_edit_episodic_deliveries.h"

namespace bv {

namespace {

// The order is the column order: ShowRow fills columns 0 to 8 by the same positions, and the
// constructor replaces entry 8 for the scheduled list.
const char* const EpisodicGridTitles[] = {"Delivery Date", "Service",      "Type",
                                          "Route",         "Stop",         "Specific Items",
                                          "Created By",    "Last Updated", "Credit"};

QString Cell(const std::string& Text) { return ToQString(Text); }

std::string StopText(double Stop) {
  std::string T = cairn::FloatToStr(Stop);
  return T;
}

// Grid columns edited in place, and the code each cell keeps under Qt::UserRole.
enum : int { colService = 1, colType = 2, colRoute = 3, colStop = 4 };

// Columns outside 1 to 4 map to Other; ShowRow also leaves them without the editable flag.
TRequestColumn EditorColumn(int Column) {
  switch (Column) {
    case colService: return TRequestColumn::Service;
    case colType: return TRequestColumn::Type;
    case colRoute: return TRequestColumn::Route;
    case colStop: return TRequestColumn::Stop;
    default: return TRequestColumn::Other;
  }
}

const char* EditorPositionKey(TDeliveryRequestList List) {
  return List == rlEpisodic ? "EditEpisodicDeliveries" : "EditScheduledDeliveries";
}

}  // namespace

TFormEditEpisodicDeliveries::TFormEditEpisodicDeliveries(TDataModule1& Module, int32_t PersonID,
                                                         QWidget* Parent)
    : TFormEditEpisodicDeliveries(Module, PersonID, rlEpisodic, Parent) {}

TFormEditEpisodicDeliveries::TFormEditEpisodicDeliveries(TDataModule1& Module, int32_t PersonID,
                                                         TDeliveryRequestList List,
                                                         QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FList(List),
      FRules(Module, List, ReadRequestClient(Module, PersonID)),
      FEdit(std::make_unique<TRequestEdit>(Module, List)),
      ui(std::make_unique<Ui::TFormEditEpisodicDeliveries>()) {
  ui->setupUi(this);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  QTableWidget& Grid = *ui->wwDBGridEpisodicDeliveries;
  Grid.verticalHeader()->hide();
  Grid.setColumnCount(9);
  QStringList Titles;
  for (const char* T : EpisodicGridTitles) Titles << T;
  if (List == rlScheduled) Titles[8] = "Credited";
  Grid.setHorizontalHeaderLabels(Titles);
  Grid.setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                       QAbstractItemView::EditKeyPressed);
  FCells = new TRequestCellDelegate(
      Module, this, EditorColumn,
      [this](int Row, int Column, const QVariant& Value) { EditCell(Row, Column, Value); });
  Grid.setItemDelegate(FCells);
  ui->wwDBGridSpecificItems->setColumnCount(2);
  ui->wwDBGridSpecificItems->setHorizontalHeaderLabels({"Qty", "Item"});
  ui->wwDBGridSpecificItems->verticalHeader()->hide();
  ui->wwDBGridSpecificItems->horizontalHeader()->setStretchLastSection(true);
  if (List == rlScheduled)
    ui->LabelCalendar->setText(
        "Double-click a date or select a date and press 'Add Delivery' to create scheduled "
        "deliveries:");

  ShowDeletionOptions = [](TFormDeliveryDeletionOptions& Dialog) {
    return Dialog.exec() == QDialog::Accepted;
  };
  ShowItems = [this](const TRequestRow& Row, const std::string& Caption) {
    const TRequestClient& C = FRules.Client();
    TCustomItemsRules Items(FModule, C.PersonID, C.ClientID, C.SvcsUsed);
    Items.SetRequest(Row.RecordID, Row.DelivDate, Row.SvcsUsed);
    TFormSetEpisodicItems Dialog(FModule, Items, this);
    Dialog.setWindowTitle(ToQString(Caption));
    Dialog.exec();
  };

  // The pop-up menu of the grid and the calendar.
  auto* Add = new QAction("&Add Delivery", this);
  Add->setShortcut(QKeySequence("Ctrl+A"));
  auto* Items = new QAction("Set Delivery &Items", this);
  Items->setShortcut(QKeySequence("Ctrl+I"));
  auto* Auto = new QAction("Auto Schedule", this);
  auto* Reassign = new QAction("Reassign Routes", this);
  auto* Separator1 = new QAction(this);
  Separator1->setSeparator(true);
  auto* Separator2 = new QAction(this);
  Separator2->setSeparator(true);
  // Both widgets get the same action objects, so one connection per action serves both menus. The
  // casts give the list a single element type.
  for (QWidget* W : {static_cast<QWidget*>(&Grid), static_cast<QWidget*>(ui->MonthCalendar)})
    W->addActions({Add, Separator1, Items, Separator2, Auto, Reassign});
  auto* Delete = new QAction("&Delete ", this);
  Delete->setShortcut(QKeySequence("Ctrl+D"));
  addAction(Delete);
  auto* Save = new QAction("&Save ", this);
  Save->setObjectName("ActionSaveEpisodicDelivery");
  Save->setShortcut(QKeySequence("Ctrl+S"));
  addAction(Save);
  connect(Save, &QAction::triggered, this, [this] { ActionSaveEpisodicDeliveryExecute(); });
  auto* Cancel = new QAction("&Cancel", this);
  Cancel->setObjectName("ActionCancelEpisodicDelivery");
  Cancel->setShortcut(QKeySequence("Ctrl+C"));
  addAction(Cancel);
  connect(Cancel, &QAction::triggered, this, [this] { ActionCancelEpisodicDeliveryExecute(); });
  auto* MonthView = new QAction("Items Month View", this);
  MonthView->setObjectName("ActionItemsMonthView");
  MonthView->setShortcut(QKeySequence("Ctrl+Shift+F12"));
  addAction(MonthView);
  connect(MonthView, &QAction::triggered, this, [this] { ActionItemsMonthViewExecute(); });
  ShowMonthView = [](QDialog& Dialog) { Dialog.exec(); };
  // The navigator below the calendar: prior, next, post and cancel.
  struct TNavigator {
    const char* Name;
    const char* Caption;
    const char* Hint;
  };
  const TNavigator Navigator[] = {{"NavigatorPrior", "<", "Prior delivery"},
                                  {"NavigatorNext", ">", "Next delivery"},
                                  {"NavigatorPost", "\u2713", "Save the changes"},
                                  {"NavigatorCancel", "\u2717", "Abandon the changes"}};
  // At counts the insert position: the four buttons take places 0 to 3 at the front of the layout,
  // and the spacing follows at 4.
  int At = 0;
  for (const TNavigator& N : Navigator) {
    auto* Button = new QToolButton(this);
    Button->setObjectName(N.Name);
    Button->setText(QString::fromUtf8(N.Caption));
    Button->setToolTip(N.Hint);
    ui->LayoutButtons->insertWidget(At++, Button);
  }
  ui->LayoutButtons->insertSpacing(At, 12);
  // The target is clamped to the grid: on the last of 5 rows, Next gives 4 + 1 = 5, cut to 4. The
  // row count is tested first because std::clamp needs a lower bound no higher than the upper, and
  // an empty grid would give 0 and -1. selectRow sets off the selection handler, so moving also
  // saves a pending edit.
  const auto MoveBy = [this](int Step) {
    QTableWidget& G = *ui->wwDBGridEpisodicDeliveries;
    if (G.rowCount() > 0) G.selectRow(std::clamp(G.currentRow() + Step, 0, G.rowCount() - 1));
  };
  connect(findChild<QToolButton*>("NavigatorPrior"), &QToolButton::clicked, this, [MoveBy] { MoveBy(-1); });
  connect(findChild<QToolButton*>("NavigatorNext"), &QToolButton::clicked, this, [MoveBy] { MoveBy(1); });
  connect(findChild<QToolButton*>("NavigatorPost"), &QToolButton::clicked, this, [this] { PostPending(); });
  connect(findChild<QToolButton*>("NavigatorCancel"), &QToolButton::clicked, this, [this] { CancelPending(); });
  // The shortcut and the calendar hand over the same selected date; the source alone tells
  // FRules.AddRequest how the command was given.
  connect(Add, &QAction::triggered, this, [this] { ActionAddEpisodicDeliveryExecute(asShortcut); });
  connect(Items, &QAction::triggered, this, [this] { ActionSetDeliveryItemsExecute(); });
  connect(Reassign, &QAction::triggered, this, [this] { ActionReassignRoutesExecute(); });
  ShowReassignRoutes = [](TFormReassignScheduledAndEpisodicRoutes& Dialog) {
    return Dialog.exec() == QDialog::Accepted;
  };
  connect(Delete, &QAction::triggered, this, [this] { ActionDeleteEpisodicDeliveryExecute(); });
  ShowAutoSchedule = [this] { return NewAutoScheduler()->exec() == QDialog::Accepted; };
  const auto AutoSchedule = [this] {
    if (ShowAutoSchedule && ShowAutoSchedule()) Reload();
  };
  connect(Auto, &QAction::triggered, this, AutoSchedule);
  connect(ui->ButtonAutoSchedule, &QPushButton::clicked, this, AutoSchedule);

  connect(ui->ButtonAddDelivery, &QPushButton::clicked, this,
          [this] { ActionAddEpisodicDeliveryExecute(asCalendar); });
  connect(ui->MonthCalendar, &QCalendarWidget::activated, this,
          [this] { ActionAddEpisodicDeliveryExecute(asCalendar); });
  // A single click jumps to the first request on that date; if there is none, the selection stays.
  connect(ui->MonthCalendar, &QCalendarWidget::clicked, this, [this](const QDate& D) {
    const cairn::TDateTime Date = TFormDateSelectionBase::FromQDate(D);
    for (size_t R = 0; R < FRows.size(); ++R)
      if (FRows[R].DelivDate == Date) {
        ui->wwDBGridEpisodicDeliveries->selectRow(int(R));
        break;
      }
  });
  connect(ui->ButtonDelete, &QPushButton::clicked, this,
          [this] { ActionDeleteEpisodicDeliveryExecute(); });
  connect(ui->ButtonSetItems, &QPushButton::clicked, this,
          [this] { ActionSetDeliveryItemsExecute(); });
  ShowAddressOverrides = [this] {
    TFormAddressOverride Dialog(FModule, nullptr, this);
    Dialog.exec();
  };
  auto* Overrides = new QAction("Address &Overrides", this);
  Overrides->setObjectName("ActionAddressOverride");
  Overrides->setShortcut(QKeySequence("Ctrl+O"));
  addAction(Overrides);
  // The shortcut can fire while the button is disabled, so the button's state is tested here for
  // both.
  const auto OpenOverrides = [this] {
    if (ui->ButtonAddressOverrides->isEnabled() && ShowAddressOverrides) ShowAddressOverrides();
  };
  connect(Overrides, &QAction::triggered, this, OpenOverrides);
  connect(ui->ButtonAddressOverrides, &QPushButton::clicked, this, OpenOverrides);
  // A double click on the items opens them: in the scheduled editor always, in the episodic one
  // only where the items command is open.
  connect(ui->wwDBGridSpecificItems, &QTableWidget::cellDoubleClicked, this, [this] {
    if (FList == rlScheduled || ui->ButtonSetItems->isEnabled()) ActionSetDeliveryItemsExecute();
  });
  // FClosed is set before accept so that a later close or reject does not settle the edit and ask
  // a second time. A refused save leaves the dialog open.
  connect(ui->ButtonClose, &QPushButton::clicked, this, [this] {
    if (!FormClose()) return;
    FClosed = true;
    FModule.Opener().BookmarkClients();
    accept();
  });
  connect(&Grid, &QTableWidget::itemSelectionChanged, this, [this] {
    // Leaving the edited request saves it; a refused save stays on it.
    if (Pending() && ui->wwDBGridEpisodicDeliveries->currentRow() != FEdit->Row()) {
      // Suppose row 2 is being edited and the user picks row 5. If the save is refused, row 2 is
      // selected again with signals blocked, or this handler would run once more; the two calls at
      // the end then refresh the buttons and items for row 2.
      const int Back = FEdit->Row();
      if (!PostPending()) {
        const QSignalBlocker Block(ui->wwDBGridEpisodicDeliveries);
        ui->wwDBGridEpisodicDeliveries->selectRow(Back);
      }
    }
    ActionEnableControls();
    ShowSpecificItems();
  });
  resize(std::max(width(), 800), std::max(height(), 600));
}

TFormEditEpisodicDeliveries::~TFormEditEpisodicDeliveries() = default;

// The scheduler gets this dialog's client and list kind and is owned by the caller; the default
// ShowAutoSchedule runs it and lets it go when exec returns.
std::unique_ptr<TFormRecurrence> TFormEditEpisodicDeliveries::NewAutoScheduler() {
  auto Dialog = std::make_unique<TFormRecurrence>(FModule, FRules.Client(), this);
  Dialog->SetDeliveryType(FList == rlEpisodic ? "Episodic" : "Scheduled");
  return Dialog;
}

TFormEditScheduledDeliveries::TFormEditScheduledDeliveries(TDataModule1& Module,
                                                           int32_t PersonID, QWidget* Parent)
    : TFormEditEpisodicDeliveries(Module, PersonID, rlScheduled, Parent) {
  setWindowTitle("Edit Scheduled Deliveries");
  TPositionedWidget Window(*this);
  try {
    // The scheduled editor restores its position once, here, and saves it in its destructor; the
    // episodic one restores on each showing and saves in FormClose.
    SetFormPos(Window, EditorPositionKey(rlScheduled), Module.UserIniFileName());
  } catch (const std::exception&) {
    // A damaged position leaves the window where it is.
  }
  // 96 dpi counts as scale 1. At 120 dpi the scale is 1.25, so a restored window 700 wide becomes
  // 780 * 1.25 = 975 wide.
  const double Scale = logicalDpiX() / 96.0;
  if (width() < 750) resize(int(780 * Scale), height());
  if (height() < 600) resize(width(), int(600 * Scale));
}

TFormEditScheduledDeliveries::~TFormEditScheduledDeliveries() {
  TPositionedWidget Window(*this);
  // Errors end here because an exception leaving a destructor would end the program.
  try {
    SaveFormPos(Window, EditorPositionKey(rlScheduled), Module().UserIniFileName());
  } catch (const std::exception&) {
  }
}

void TFormEditEpisodicDeliveries::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous()) return;
  FClosed = false;
  if (FList == rlEpisodic) {
    TPositionedWidget Window(*this);
    try {
      SetFormPos(Window, EditorPositionKey(rlEpisodic), FModule.UserIniFileName());
    } catch (const std::exception&) {
    }
    resize(std::max(width(), 800), std::max(height(), 600));
  }
  const TRequestClient& C = FRules.Client();
  FBounds = RequestCalendarBounds(FList, C.StartDte, C.StopDte, cairn::Today());
  QCalendarWidget& Calendar = *ui->MonthCalendar;
  // The range is set before the date because the calendar holds its selection inside the range.
  // Without a Min in the bounds the calendar's own minimum stays.
  Calendar.setMaximumDate(TFormDateSelectionBase::ToQDate(FBounds.Max));
  if (FBounds.Min) Calendar.setMinimumDate(TFormDateSelectionBase::ToQDate(*FBounds.Min));
  Calendar.setSelectedDate(TFormDateSelectionBase::ToQDate(FBounds.Date));
  Reload();
}

// Reads the list anew and redraws the whole grid, selecting a row of the given date; without a
// date, or when no row has it, the first row is selected. CancelPending calls back into Reload, so
// FEdit->Cancel must leave nothing pending or the two would call each other without end.
void TFormEditEpisodicDeliveries::Reload(std::optional<cairn::TDateTime> Date) {
  // A pending edit is settled by the command that reloads; it does not survive a reload.
  if (Pending()) CancelPending();
  try {
    FRows = ReadRequests(FModule, FRules.Client().PersonID, FList);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    FRows.clear();
  }
  QTableWidget& Grid = *ui->wwDBGridEpisodicDeliveries;
  // With the grid's signals blocked, selectRow does not reach the selection handler, so the
  // buttons and items are refreshed by the two calls at the end.
  const QSignalBlocker Block(Grid);
  Grid.setRowCount(int(FRows.size()));
  int Select = 0;
  for (size_t R = 0; R < FRows.size(); ++R) {
    if (Date && FRows[R].DelivDate == *Date && Select == 0) Select = int(R);
    ShowRow(int(R));
  }
  Grid.resizeColumnsToContents();
  if (!FRows.empty()) Grid.selectRow(Select);
  ActionEnableControls();
  ShowSpecificItems();
}

void TFormEditEpisodicDeliveries::ShowRow(int R) {
  QTableWidget& Grid = *ui->wwDBGridEpisodicDeliveries;
  const QSignalBlocker Block(Grid);
  const TRequestRow& Row = FRows[size_t(R)];
  const std::string Service = FCells->ServiceName(Row.SvcsUsed);
  const std::string DateFormat = DeliveryDateDisplayFormat(cairn::FormatSettings().ShortDateFormat);
  const bool HasItems = !RequestItems(FModule, Row.RecordID).empty();
  const std::string Values[] = {
      cairn::FormatDateTime(DateFormat, Row.DelivDate),
      Service,
      Row.DeliveryType == "W" ? "Walk-In" : "Delivered",
      Row.Route,
      StopText(Row.Stop),
      HasItems ? "Show Items" : "",
      Row.CreatedBy,
      Row.LastUpdated ? cairn::FormatDateTime(cairn::FormatSettings().ShortDateFormat + " h:nn am/pm",
                                              *Row.LastUpdated)
                      : ""};
  // Each code sits at the index of its column, with an empty entry for the date. A type other than
  // W is shown as Delivered and coded D.
  const QVariant Codes[] = {QVariant(), Row.SvcsUsed, ToQString(Row.DeliveryType == "W" ? "W" : "D"),
                            ToQString(Row.Route), Row.Stop};
  for (int Col = 0; Col < 8; ++Col) {
    auto* Item = new QTableWidgetItem(Cell(Values[Col]));
    if (Col >= colService && Col <= colStop) Item->setData(Qt::UserRole, Codes[Col]);
    else Item->setFlags(Item->flags() & ~Qt::ItemIsEditable);
    if (Col == 5 && HasItems) Item->setToolTip("Show assigned items");
    Grid.setItem(R, Col, Item);
  }
  auto* Credit = new QTableWidgetItem;
  // Without the user-checkable flag the tick shows the credit but cannot be changed.
  Credit->setFlags(Qt::ItemIsEnabled);
  Credit->setCheckState(Row.Credited() ? Qt::Checked : Qt::Unchecked);
  Grid.setItem(R, 8, Credit);
}

bool TFormEditEpisodicDeliveries::Pending() const { return FEdit->Pending(); }

// Takes a value from a cell editor into the pending edit. FEdit holds the edit of one row, so one
// open on another row is posted first, and a refused post drops the new value. If nothing is
// pending after Set, the change was refused.
void TFormEditEpisodicDeliveries::EditCell(int Row, int Column, const QVariant& Value) {
  if (Row < 0 || size_t(Row) >= FRows.size()) return;
  if (Pending() && Row != FEdit->Row() && !PostPending()) return;
  FEdit->Set(Row, FRows[size_t(Row)], EditorColumn(Column), Value);
  if (!Pending()) {
    // Refused: the stored values show again.
    try {
      // The row is found by RecordID because its position in a fresh read may differ from the
      // grid.
      for (const TRequestRow& Stored : ReadRequests(FModule, FRules.Client().PersonID, FList))
        if (Stored.RecordID == FRows[size_t(Row)].RecordID) FRows[size_t(Row)] = Stored;
    } catch (const std::exception& E) {
      LogError("EditCell", E.what());
    }
  }
  ShowRow(Row);
}

// False means that the save was refused; callers that must not leave the edit behind stop there.
bool TFormEditEpisodicDeliveries::PostPending() { return FEdit->Post(); }

void TFormEditEpisodicDeliveries::CancelPending() {
  if (!Pending()) return;
  // Cancel drops the edit, and Reload replaces the edited values in FRows and the grid with the
  // stored ones.
  FEdit->Cancel();
  Reload();
}

// Returns whether the caller may go on: true with nothing pending, true after an answer other than
// Yes, which abandons the edit, and after Yes only if the save succeeds.
bool TFormEditEpisodicDeliveries::SettlePending() {
  if (!Pending()) return true;
  if (FModule.Prompt().Ask(pkInformation, SaveRequestQuestionText, pbYesNo) == paYes)
    return PostPending();
  CancelPending();
  return true;
}

// The position is saved before the question, so it is kept even when a refused save stops the
// close. The scheduled list saves its own in its destructor.
bool TFormEditEpisodicDeliveries::FormClose() {
  if (FList == rlEpisodic) {
    TPositionedWidget Window(*this);
    try {
      SaveFormPos(Window, EditorPositionKey(rlEpisodic), FModule.UserIniFileName());
    } catch (const std::exception&) {
    }
  }
  // The items of a request are kept in their own modal dialog, so none is pending here.
  return SettlePending();
}

// The editor's own edit is settled first; if that is refused, the main window's dataset is not
// touched.
bool TFormEditScheduledDeliveries::FormClose() {
  if (!TFormEditEpisodicDeliveries::FormClose()) return false;
  // An episodic request being edited on the main window is settled too.
  cairn::TDataSet& Episodic = Module().DataSet("QueryEpisodicDeliveries");
  if (Episodic.Active() && (Episodic.State() == cairn::dsEdit || Episodic.State() == cairn::dsInsert)) {
    try {
      if (Module().Prompt().Ask(pkInformation, SaveRequestQuestionText, pbYesNo) == paYes)
        Episodic.Post();
      else
        Episodic.Cancel();
    } catch (const cairn::EAbort&) {
      // An abort stops the close silently; another error is shown first. Both leave the editor
      // open.
      return false;
    } catch (const std::exception& E) {
      Module().Prompt().Show(pkError, E.what());
      return false;
    }
  }
  return true;
}

// QDialog::closeEvent calls reject on a visible dialog, so FClosed must be set before it or the
// settling would run twice.
void TFormEditEpisodicDeliveries::closeEvent(QCloseEvent* Event) {
  if (!FClosed && !FormClose()) {
    Event->ignore();
    return;
  }
  FClosed = true;
  QDialog::closeEvent(Event);
}

// Escape arrives here without a closeEvent, so the pending edit is settled here too.
void TFormEditEpisodicDeliveries::reject() {
  if (!FClosed && !FormClose()) return;
  FClosed = true;
  QDialog::reject();
}

bool TFormEditEpisodicDeliveries::ActionSaveEpisodicDeliveryExecute() {
  const bool Saved = PostPending();
  // The date is copied out of the current row before Reload replaces FRows, so the request's day
  // is found again even if the fresh read puts it in another place.
  if (Saved) Reload(Current() ? std::optional(Current()->DelivDate) : std::nullopt);
  FModule.Opener().BookmarkClients();
  return Saved;
}

void TFormEditEpisodicDeliveries::ActionCancelEpisodicDeliveryExecute() {
  PostPending();
  FModule.Opener().BookmarkClients();
}

void TFormEditScheduledDeliveries::ActionCancelEpisodicDeliveryExecute() {
  try {
    for (const char* Name : {"QueryScheduledDeliveries", "QueryEpisodicDeliveries"}) {
      cairn::TDataSet& Requests = Module().DataSet(Name);
      // Only a request still being inserted is dropped; a dataset in another state is left as it
      // is. The inserts go before the rollback, which then undoes what the open transaction had
      // written.
      if (Requests.Active() && Requests.State() == cairn::dsInsert) Requests.Cancel();
    }
    if (Module().CairnDatabase1.InTransaction()) {
      Module().CairnDatabase1.Rollback();
      Module().Opener().ShowTransactionStatus(false);
    }
  } catch (const std::exception& E) {
    LogError("ActionCancelScheduledDelivery", E.what());
    Module().Prompt().Show(pkError, E.what());
  }
  Module().Opener().BookmarkClients();
}

// No Reload follows, since the month view stores nothing.
void TFormEditEpisodicDeliveries::ActionItemsMonthViewExecute() {
  TFormClientEpisodicItems Dialog(FModule, FRules.Client().PersonID, this);
  ShowMonthView(Dialog);
}

// The pointer leads into FRows and is no longer valid after the next Reload, so commands that need
// the row for longer copy it first. Null means that no row is current.
const TRequestRow* TFormEditEpisodicDeliveries::Current() const {
  const int Row = ui->wwDBGridEpisodicDeliveries->currentRow();
  if (Row < 0 || size_t(Row) >= FRows.size()) return nullptr;
  return &FRows[size_t(Row)];
}

// Items and overrides depend on the current request, and ItemsEnabled is handed null when there is
// none. Delete asks only for a non-empty list, as a range can be deleted without a current row.
void TFormEditEpisodicDeliveries::ActionEnableControls() {
  const bool Items = TDeliveryRequestsRules::ItemsEnabled(Current());
  ui->ButtonSetItems->setEnabled(Items);
  ui->ButtonAddressOverrides->setEnabled(Items);
  ui->ButtonDelete->setEnabled(!FRows.empty());
}

void TFormEditEpisodicDeliveries::ShowSpecificItems() {
  QTableWidget& Items = *ui->wwDBGridSpecificItems;
  // Emptied first, so that with no current request no items of the previous one remain.
  Items.setRowCount(0);
  const TRequestRow* Row = Current();
  if (!Row) return;
  const std::vector<TItemRow> List = RequestItems(FModule, Row->RecordID);
  Items.setRowCount(int(List.size()));
  for (size_t I = 0; I < List.size(); ++I) {
    Items.setItem(int(I), 0, new QTableWidgetItem(QString::number(List[I].Quantity)));
    Items.setItem(int(I), 1, new QTableWidgetItem(ToQString(List[I].Description)));
  }
}

void TFormEditEpisodicDeliveries::ActionAddEpisodicDeliveryExecute(TAddSource Source) {
  const cairn::TDateTime Date =
      TFormDateSelectionBase::FromQDate(ui->MonthCalendar->selectedDate());
  // AddRequest returns the date it added or nothing; Reload then selects that day or falls back to
  // the first row.
  const std::optional<cairn::TDateTime> Added = FRules.AddRequest(Source, Date);
  Reload(Added);
}

// Nothing is deleted until the options are accepted and the pending edit is saved; a refused save
// calls the deletion off. A range goes by its dates alone, while a single deletion needs a current
// row.
void TFormEditEpisodicDeliveries::ActionDeleteEpisodicDeliveryExecute() {
  TFormDeliveryDeletionOptions Dialog(this);
  if (!ShowDeletionOptions(Dialog)) return;
  if (!PostPending()) return;
  if (Dialog.RangeChosen()) {
    FRules.DeleteRange(Dialog.Beginning(), Dialog.Ending(), Dialog.DeleteFulfilled());
  } else if (const TRequestRow* Row = Current()) {
    const TRequestRow Copy = *Row;
    FRules.DeleteRequest(Copy, Dialog.DeleteFulfilled());
    FModule.Opener().BookmarkClients();
  }
  Reload();
}

void TFormEditEpisodicDeliveries::ActionReassignRoutesExecute() {
  const TRequestClient& C = FRules.Client();
  TFormReassignScheduledAndEpisodicRoutes Dialog(FModule, C, C.FirstName + " " + C.LastName, this);
  if (!ShowReassignRoutes(Dialog)) return;
  // Reload runs after an error as well, so the grid shows the routes as they are stored.
  try {
    FRules.ReassignRoutes(Dialog.CheckedDays(), FromQString(Dialog.RouteText()));
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  Reload();
}

void TFormEditEpisodicDeliveries::ActionSetDeliveryItemsExecute() {
  const TRequestRow* Row = Current();
  if (!Row) return;
  // The copy outlives the dialog and supplies the date that Reload uses to return to the same day.
  const TRequestRow Copy = *Row;
  FRules.WarnBeforeItems(Copy);
  if (ShowItems) ShowItems(Copy, FRules.ItemsCaption(Copy));
  Reload(Copy.DelivDate);
}

}  // namespace bv
