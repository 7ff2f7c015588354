#include "schedules/ui/form_edit_episodic_deliveries.h"

#include <QAction>
#include <map>
#include <QCalendarWidget>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>

#include "app/data_module1.h"
#include "app/opener.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "schedules/custom_items_rules.h"
#include "schedules/ui/form_delivery_deletion_options.h"
#include "schedules/ui/form_reassign_routes.h"
#include "schedules/ui/form_set_custom_deliveries.h"
#include "ui_form_edit_episodic_deliveries.h"

namespace bv {

namespace {

const char* const GridTitles[] = {"Delivery Date", "Service",      "Type",
                                  "Route",         "Stop",         "Specific Items",
                                  "Created By",    "Last Updated", "Credit"};

QString Cell(const std::string& Text) { return ToQString(Text); }

std::string StopText(double Stop) {
  std::string T = cairn::FloatToStr(Stop);
  return T;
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
      ui(std::make_unique<Ui::TFormEditEpisodicDeliveries>()) {
  ui->setupUi(this);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  QTableWidget& Grid = *ui->wwDBGridEpisodicDeliveries;
  Grid.verticalHeader()->hide();
  Grid.setColumnCount(9);
  QStringList Titles;
  for (const char* T : GridTitles) Titles << T;
  if (List == rlScheduled) Titles[8] = "Credited";
  Grid.setHorizontalHeaderLabels(Titles);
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
  for (QWidget* W : {static_cast<QWidget*>(&Grid), static_cast<QWidget*>(ui->MonthCalendar)})
    W->addActions({Add, Separator1, Items, Separator2, Auto, Reassign});
  auto* Delete = new QAction("&Delete ", this);
  Delete->setShortcut(QKeySequence("Ctrl+D"));
  addAction(Delete);
  connect(Add, &QAction::triggered, this, [this] { ActionAddEpisodicDeliveryExecute(asShortcut); });
  connect(Items, &QAction::triggered, this, [this] { ActionSetDeliveryItemsExecute(); });
  connect(Reassign, &QAction::triggered, this, [this] { ActionReassignRoutesExecute(); });
  ShowReassignRoutes = [](TFormReassignScheduledAndEpisodicRoutes& Dialog) {
    return Dialog.exec() == QDialog::Accepted;
  };
  connect(Delete, &QAction::triggered, this, [this] { ActionDeleteEpisodicDeliveryExecute(); });
  const auto AutoSchedule = [this] {
    if (ShowAutoSchedule && ShowAutoSchedule()) Reload();
  };
  connect(Auto, &QAction::triggered, this, AutoSchedule);
  connect(ui->ButtonAutoSchedule, &QPushButton::clicked, this, AutoSchedule);

  connect(ui->ButtonAddDelivery, &QPushButton::clicked, this,
          [this] { ActionAddEpisodicDeliveryExecute(asCalendar); });
  connect(ui->MonthCalendar, &QCalendarWidget::activated, this,
          [this] { ActionAddEpisodicDeliveryExecute(asCalendar); });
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
  connect(ui->ButtonAddressOverrides, &QPushButton::clicked, this, [this] {
    if (ShowAddressOverrides) ShowAddressOverrides();
  });
  connect(ui->ButtonClose, &QPushButton::clicked, this, [this] {
    FModule.Opener().BookmarkClients();
    accept();
  });
  connect(&Grid, &QTableWidget::itemSelectionChanged, this, [this] {
    ActionEnableControls();
    ShowSpecificItems();
  });
  resize(std::max(width(), 800), std::max(height(), 600));
}

TFormEditEpisodicDeliveries::~TFormEditEpisodicDeliveries() = default;

TFormEditScheduledDeliveries::TFormEditScheduledDeliveries(TDataModule1& Module,
                                                           int32_t PersonID, QWidget* Parent)
    : TFormEditEpisodicDeliveries(Module, PersonID, rlScheduled, Parent) {
  setWindowTitle("Edit Scheduled Deliveries");
}

void TFormEditEpisodicDeliveries::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous()) return;
  const TRequestClient& C = FRules.Client();
  FBounds = RequestCalendarBounds(FList, C.StartDte, C.StopDte, cairn::Today());
  QCalendarWidget& Calendar = *ui->MonthCalendar;
  Calendar.setMaximumDate(TFormDateSelectionBase::ToQDate(FBounds.Max));
  if (FBounds.Min) Calendar.setMinimumDate(TFormDateSelectionBase::ToQDate(*FBounds.Min));
  Calendar.setSelectedDate(TFormDateSelectionBase::ToQDate(FBounds.Date));
  Reload();
}

void TFormEditEpisodicDeliveries::Reload(std::optional<cairn::TDateTime> Date) {
  try {
    FRows = ReadRequests(FModule, FRules.Client().PersonID, FList);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    FRows.clear();
  }
  std::map<int32_t, std::string> Services;
  for (const std::string& Line : DeliveryServiceLines(FModule)) {
    const size_t Open = Line.rfind('[');
    const std::optional<int32_t> ID =
        WholeNumber(Line.substr(Open + 1, Line.size() - Open - 2));
    if (ID) Services[*ID] = Line.substr(0, Line.find("       ["));
  }
  QTableWidget& Grid = *ui->wwDBGridEpisodicDeliveries;
  const QSignalBlocker Block(Grid);
  Grid.setRowCount(int(FRows.size()));
  const std::string DateFormat =
      DeliveryDateDisplayFormat(cairn::FormatSettings().ShortDateFormat);
  int Select = 0;
  for (size_t R = 0; R < FRows.size(); ++R) {
    const TRequestRow& Row = FRows[R];
    if (Date && Row.DelivDate == *Date && Select == 0) Select = int(R);
    const bool HasItems = !RequestItems(FModule, Row.RecordID).empty();
    const std::string Values[] = {cairn::FormatDateTime(DateFormat, Row.DelivDate),
                                  Services.count(Row.SvcsUsed) ? Services[Row.SvcsUsed] : "",
                                  Row.DeliveryType == "W" ? "Walk-In" : "Delivered",
                                  Row.Route,
                                  StopText(Row.Stop),
                                  HasItems ? "Show Items" : "",
                                  Row.CreatedBy,
                                  Row.LastUpdated ? cairn::FormatDateTime(
                                                        cairn::FormatSettings().ShortDateFormat +
                                                            " h:nn am/pm",
                                                        *Row.LastUpdated)
                                                  : "",
                                  ""};
    for (int Col = 0; Col < 9; ++Col)
      Grid.setItem(int(R), Col, new QTableWidgetItem(Cell(Values[Col])));
    auto* Credit = new QTableWidgetItem;
    Credit->setFlags(Qt::ItemIsEnabled);
    Credit->setCheckState(Row.Credited() ? Qt::Checked : Qt::Unchecked);
    Grid.setItem(int(R), 8, Credit);
  }
  Grid.resizeColumnsToContents();
  if (!FRows.empty()) Grid.selectRow(Select);
  ActionEnableControls();
  ShowSpecificItems();
}

const TRequestRow* TFormEditEpisodicDeliveries::Current() const {
  const int Row = ui->wwDBGridEpisodicDeliveries->currentRow();
  if (Row < 0 || size_t(Row) >= FRows.size()) return nullptr;
  return &FRows[size_t(Row)];
}

void TFormEditEpisodicDeliveries::ActionEnableControls() {
  const bool Items = TDeliveryRequestsRules::ItemsEnabled(Current());
  ui->ButtonSetItems->setEnabled(Items);
  ui->ButtonAddressOverrides->setEnabled(Items);
  ui->ButtonDelete->setEnabled(!FRows.empty());
}

void TFormEditEpisodicDeliveries::ShowSpecificItems() {
  QTableWidget& Items = *ui->wwDBGridSpecificItems;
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
  const std::optional<cairn::TDateTime> Added = FRules.AddRequest(Source, Date);
  Reload(Added);
}

void TFormEditEpisodicDeliveries::ActionDeleteEpisodicDeliveryExecute() {
  TFormDeliveryDeletionOptions Dialog(this);
  if (!ShowDeletionOptions(Dialog)) return;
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
  const TRequestRow Copy = *Row;
  FRules.WarnBeforeItems(Copy);
  if (ShowItems) ShowItems(Copy, FRules.ItemsCaption(Copy));
  Reload(Copy.DelivDate);
}

}  // namespace bv
