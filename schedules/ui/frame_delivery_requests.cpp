#include "schedules/ui/frame_delivery_requests.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <map>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/statement.h"
#include "schedules/ui/form_address_override.h"
#include "schedules/ui/form_alt_routes.h"
#include "schedules/ui/form_delivery_verification.h"
#include "schedules/ui/form_edit_episodic_deliveries.h"
#include "ui_frame_delivery_requests.h"

namespace bv {

namespace {

const char* const GridTitles[] = {"Delivery Date", "Service",    "Route",        "Stop",
                                  "Type",          "Created By", "Last Updated", "Credit"};

}  // namespace

TFrameDeliveryRequests::TFrameDeliveryRequests(TDataModule1& Module, TReportPort* Report,
                                               QWidget* Parent)
    : QWidget(Parent), FModule(Module), FReport(Report),
      ui(std::make_unique<Ui::TFrameDeliveryRequests>()) {
  ui->setupUi(this);
  setObjectName("FrameDeliveryRequests");
  QTableWidget& Grid = *ui->wwDBGridEpisodicDeliveries;
  Grid.setColumnCount(8);
  QStringList Titles;
  for (const char* T : GridTitles) Titles << T;
  Grid.setHorizontalHeaderLabels(Titles);
  Grid.verticalHeader()->hide();
  Grid.horizontalHeader()->setStretchLastSection(true);
  ui->RzGroupBoxScheduledDeliveries->hide();
  RunDialog = [](QDialog& Dialog) { return Dialog.exec(); };

  connect(ui->ButtonScheduledDeliveries, &QPushButton::clicked, this,
          [this] { ActionShowScheduledDeliveriesExecute(); });
  connect(ui->ButtonEditRoutes, &QPushButton::clicked, this, [this] { ActionEditRoutesExecute(); });
  for (QPushButton* B : {ui->ButtonAlternateAddresses, ui->ButtonAddrOverrideEpisodic})
    connect(B, &QPushButton::clicked, this, [this] { ActionAddressOverrideExecute(); });
  connect(ui->ButtonAddEditDeliveries, &QPushButton::clicked, this,
          [this] { ActionShowEpisodicDeliveriesFormExecute(); });
  connect(&Grid, &QTableWidget::cellDoubleClicked, this,
          [this] { ActionShowEpisodicDeliveriesFormExecute(); });
  connect(ui->ButtonDeleteEpisodicDelivery, &QPushButton::clicked, this,
          [this] { ActionDeleteEpisodicDeliveryExecute(); });
  connect(&Grid, &QTableWidget::itemSelectionChanged, this, [this] { EnableCommands(); });
  const auto Move = [this](int Row) {
    QTableWidget& G = *ui->wwDBGridEpisodicDeliveries;
    if (G.rowCount() > 0) G.selectRow(std::clamp(Row, 0, G.rowCount() - 1));
  };
  connect(ui->NavigatorFirst, &QToolButton::clicked, this, [Move] { Move(0); });
  connect(ui->NavigatorLast, &QToolButton::clicked, this, [Move] { Move(1 << 30); });
  connect(ui->NavigatorPrior, &QToolButton::clicked, this,
          [this, Move] { Move(ui->wwDBGridEpisodicDeliveries->currentRow() - 1); });
  connect(ui->NavigatorNext, &QToolButton::clicked, this,
          [this, Move] { Move(ui->wwDBGridEpisodicDeliveries->currentRow() + 1); });
  FClientLink.SetOnDataChange([this](cairn::TFieldDataLink&) {
    const std::optional<TRequestClient> C = CurrentClient();
    const int32_t Person = C ? C->PersonID : 0;
    if (Person != FShownPerson && ui->RzGroupBoxScheduledDeliveries->isVisibleTo(this)) Reload();
    else EnableCommands();
  });
  FClientLink.SetDataSource(&Module.DataSource("DataSourceClients"));
  FClientLink.SetFieldName("PERSON_ID");
  EnableCommands();
}

TFrameDeliveryRequests::~TFrameDeliveryRequests() { FClientLink.SetDataSource(nullptr); }

std::optional<TRequestClient> TFrameDeliveryRequests::CurrentClient() const {
  const cairn::TCairnTable& Clients = FModule.Table("TableClients");
  if (!Clients.Active() || Clients.IsEmpty()) return std::nullopt;
  return RequestClientOf(Clients);
}

void TFrameDeliveryRequests::wwDBComboBoxDeliveryTypeChange(const std::string& ShownType) {
  const TDeliveryTabState State = DeliveryTabState(ShownType, FModule.cUserRights);
  ui->RzGroupBoxServiceDays->setVisible(State.ServiceDays);
  ui->RzGroupBoxScheduledDeliveries->setVisible(State.Scheduled);
  if (State.RouteCommands) ui->ButtonEditRoutes->setVisible(*State.RouteCommands);
  if (State.Scheduled) Reload();
}

void TFrameDeliveryRequests::Reload() {
  QTableWidget& Grid = *ui->wwDBGridEpisodicDeliveries;
  const int Keep = Grid.currentRow();
  FRows.clear();
  std::map<int32_t, std::string> Services;
  try {
    const std::optional<TRequestClient> Client = CurrentClient();
    FShownPerson = Client ? Client->PersonID : 0;
    if (Client) {
      FRows = ReadRequests(FModule, Client->PersonID, rlEpisodic);
      TStatement(FModule).ForEach("select Service_ID, Service_Desc from Services", {},
                                  [&](cairn::TDataSet& Row) {
                                    Services[Row.Fields()[0]->AsInteger()] =
                                        Row.Fields()[1]->AsString();
                                  });
    }
  } catch (const std::exception& E) {
    LogError("EpisodicDeliveries", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  const QSignalBlocker Block(Grid);
  Grid.setRowCount(int(FRows.size()));
  const std::string DateFormat = DeliveryDateDisplayFormat(cairn::FormatSettings().ShortDateFormat);
  for (size_t R = 0; R < FRows.size(); ++R) {
    const TRequestRow& Row = FRows[R];
    const std::string Values[] = {
        cairn::FormatDateTime(DateFormat, Row.DelivDate),
        Services.count(Row.SvcsUsed) ? Services[Row.SvcsUsed] : std::string(),
        Row.Route,
        cairn::FloatToStr(Row.Stop),
        Row.DeliveryType == "W" ? "Walk-In" : "Delivered",
        Row.CreatedBy,
        Row.LastUpdated ? cairn::FormatDateTime(
                              cairn::FormatSettings().ShortDateFormat + " h:nn am/pm", *Row.LastUpdated)
                        : std::string()};
    for (int Col = 0; Col < 7; ++Col)
      Grid.setItem(int(R), Col, new QTableWidgetItem(ToQString(Values[Col])));
    auto* Credit = new QTableWidgetItem;
    Credit->setFlags(Qt::ItemIsEnabled);
    Credit->setCheckState(Row.Credited() ? Qt::Checked : Qt::Unchecked);
    Grid.setItem(int(R), 7, Credit);
  }
  Grid.resizeColumnsToContents();
  if (!FRows.empty()) Grid.selectRow(std::clamp(Keep, 0, int(FRows.size()) - 1));
  EnableCommands();
}

const TRequestRow* TFrameDeliveryRequests::Current() const {
  const int Row = ui->wwDBGridEpisodicDeliveries->currentRow();
  if (Row < 0 || size_t(Row) >= FRows.size()) return nullptr;
  return &FRows[size_t(Row)];
}

void TFrameDeliveryRequests::EnableCommands() {
  const bool HasClient = CurrentClient().has_value();
  ui->ButtonDeleteEpisodicDelivery->setEnabled(Current() != nullptr &&
                                               FModule.Allows(rkWrite));
  for (QWidget* W : std::initializer_list<QWidget*>{
           ui->ButtonAddEditDeliveries, ui->ButtonScheduledDeliveries, ui->ButtonEditRoutes,
           ui->ButtonAlternateAddresses, ui->ButtonAddrOverrideEpisodic})
    W->setEnabled(HasClient);
  for (QWidget* W : std::initializer_list<QWidget*>{ui->NavigatorFirst, ui->NavigatorPrior,
                                                    ui->NavigatorNext, ui->NavigatorLast})
    W->setEnabled(!FRows.empty());
}

void TFrameDeliveryRequests::ActionShowEpisodicDeliveriesFormExecute() {
  try {
    const std::optional<TRequestClient> C = CurrentClient();
    if (!C) return;
    TFormEditEpisodicDeliveries Editor(FModule, C->PersonID, this);
    Editor.setWindowTitle(
        ToQString(RequestWindowCaption("Maintain Episodic Deliveries for ", C->FirstName, C->LastName)));
    Editor.ShowAddressOverrides = [this, &Editor] {
      TFormAddressOverride Dialog(FModule, FReport, &Editor);
      RunDialog(Dialog);
    };
    RunDialog(Editor);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogError("ActionShowEpisodicDeliveriesForm", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  Reload();
}

void TFrameDeliveryRequests::ActionShowScheduledDeliveriesExecute() {
  try {
    const std::optional<TRequestClient> C = CurrentClient();
    if (!C) return;
    TFormEditScheduledDeliveries Editor(FModule, C->PersonID, this);
    Editor.setWindowTitle(
        ToQString(RequestWindowCaption("Maintain Scheduled Deliveries for ", C->FirstName, C->LastName)));
    Editor.ShowAddressOverrides = [this, &Editor] {
      TFormAddressOverride Dialog(FModule, FReport, &Editor);
      RunDialog(Dialog);
    };
    RunDialog(Editor);
    FModule.Opener().BoldScheduledDeliveriesButton(C->PersonID);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogError("ActionShowScheduledDeliveries", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFrameDeliveryRequests::ActionDeleteEpisodicDeliveryExecute() {
  const TRequestRow* Row = Current();
  const std::optional<TRequestClient> C = CurrentClient();
  if (!Row || !C) return;
  try {
    const TRequestRow Copy = *Row;
    TDeliveryRequestsRules Rules(FModule, rlEpisodic, *C);
    Rules.DeleteSelected(Copy);
  } catch (const std::exception& E) {
    LogError("ActionDeleteEpisodicDelivery", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  Reload();
}

void TFrameDeliveryRequests::ActionVerifyDeliveryConditionsExecute() {
  try {
    const std::optional<TRequestClient> C = CurrentClient();
    if (!C) return;
    TFormDeliveryVerification Window(FModule, *C, this);
    Window.setWindowTitle(ToQString(
        RequestWindowCaption("Verification of delivery conditions for ", C->FirstName, C->LastName)));
    RunDialog(Window);
  } catch (const std::exception& E) {
    LogError("ActionVerifyDeliveryConditions", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFrameDeliveryRequests::ActionAddressOverrideExecute() {
  try {
    cairn::TCairnTable& Clients = FModule.Table("TableClients");
    if (!Clients.Active() || Clients.IsEmpty()) return;
    // The alternate address the main window shows is saved before the dialog edits the rows.
    cairn::TDataSet& Shown = FModule.DataSet("QueryAlternateAddressDisplay");
    if (Shown.Active() && (Shown.State() == cairn::dsEdit || Shown.State() == cairn::dsInsert))
      Shown.Post();
    TFormAddressOverride Dialog(FModule, FReport, window());
    RunDialog(Dialog);
    FModule.Opener().BoldAddressOverridesButton(Clients.FieldByName("PERSON_ID")->AsInteger());
    if (AfterAddressOverrides) AfterAddressOverrides();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogError("ActionAddressOverride", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFrameDeliveryRequests::ActionEditRoutesExecute() {
  try {
    cairn::TCairnTable& Clients = FModule.Table("TableClients");
    if (!Clients.Active() || Clients.IsEmpty()) return;
    TFormAltRoutes Dialog(FModule, Clients, this);
    RunDialog(Dialog);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogError("ActionEditRoutes", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
