/*
 * Lists the current client's episodic requests in a grid, lets cells be edited in place and opens
 * the dialogs around them. FClientLink follows the client table; a new person leads to Reload,
 * which refills FRows, and ShowRow paints the grid from it, so grid row R is FRows[R]. A cell edit
 * passes from the delegate through EditCell to FEdit, which holds one pending row until
 * PostPending or CancelPending. The commands that edit episodic requests or delete one post that
 * row first. EnableCommands runs again after changes to the selection, the rows or the pending
 * edit.
 */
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
#include "schedules/alternate_routes_rules.h"
#include "schedules/statement.h"
#include "schedules/ui/form_address_override.h"
#include "schedules/ui/form_alt_routes.h"
#include "schedules/ui/form_delivery_verification.h"
#include "schedules/ui/form_edit_episodic_deliveries.h"
#include "schedules/ui/form_recurrence.h"
#include "schedules/ui/request_cell_editing.h"
#include "ui_frame_delivery_requests.h"

namespace bv {

namespace {

const char* const RequestGridTitles[] = {"Delivery Date", "Service",    "Route",        "Stop",
                                         "Type",          "Created By", "Last Updated", "Credit"};

// Turns a grid column into the field it edits. Columns that fall to Other (0 and 5 to 7) are the
// read-only ones, so this must match the order of the titles.
TRequestColumn FrameColumn(int Column) {
  switch (Column) {
    case 1: return TRequestColumn::Service;
    case 2: return TRequestColumn::Route;
    case 3: return TRequestColumn::Stop;
    case 4: return TRequestColumn::Type;
    default: return TRequestColumn::Other;
  }
}

}  // namespace

TFrameDeliveryRequests::TFrameDeliveryRequests(TDataModule1& Module, TReportPort* Report,
                                               QWidget* Parent)
    : QWidget(Parent), FModule(Module), FReport(Report),
      FEdit(std::make_unique<TRequestEdit>(Module, rlEpisodic)),
      ui(std::make_unique<Ui::TFrameDeliveryRequests>()) {
  ui->setupUi(this);
  setObjectName("FrameDeliveryRequests");
  QTableWidget& Grid = *ui->wwDBGridEpisodicDeliveries;
  Grid.setColumnCount(8);
  QStringList Titles;
  for (const char* T : RequestGridTitles) Titles << T;
  Grid.setHorizontalHeaderLabels(Titles);
  Grid.verticalHeader()->hide();
  Grid.horizontalHeader()->setStretchLastSection(true);
  ui->RzGroupBoxScheduledDeliveries->hide();
  FCells = new TRequestCellDelegate(
      Module, this, FrameColumn,
      [this](int Row, int Column, const QVariant& Value) { EditCell(Row, Column, Value); });
  // The main window's stops run to 999, the editors' to 9999.
  FCells->SetStopMaximum(999);
  Grid.setItemDelegate(FCells);
  connect(ui->NavigatorEpisodicPost, &QToolButton::clicked, this, [this] { PostPending(); });
  connect(ui->NavigatorEpisodicCancel, &QToolButton::clicked, this, [this] { CancelPending(); });
  // Dialogs opened here, including those the editors open through RouteEditorDialogs, run through
  // this one function, so replacing it replaces the modal loop for them all.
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
  connect(&Grid, &QTableWidget::itemSelectionChanged, this, [this] {
    // Leaving the edited request saves it; a refused save stays on it.
    QTableWidget& G = *ui->wwDBGridEpisodicDeliveries;
    if (Pending() && G.currentRow() != FEdit->Row() && !PostPending()) {
      // Without the blocker, jumping back would start this handler a second time from inside
      // itself.
      const QSignalBlocker Block(G);
      G.selectRow(FEdit->Row());
    }
    EnableCommands();
  });
  const auto Move = [this](int Row) {
    QTableWidget& G = *ui->wwDBGridEpisodicDeliveries;
    // Clamping lets the buttons pass any number: with 12 rows, Prior on row 0 asks for -1 and gets
    // 0, and Last asks for 1 << 30 and gets 11.
    if (G.rowCount() > 0) G.selectRow(std::clamp(Row, 0, G.rowCount() - 1));
  };
  connect(ui->NavigatorEpisodicFirst, &QToolButton::clicked, this, [Move] { Move(0); });
  connect(ui->NavigatorEpisodicLast, &QToolButton::clicked, this, [Move] { Move(1 << 30); });
  connect(ui->NavigatorEpisodicPrior, &QToolButton::clicked, this,
          [this, Move] { Move(ui->wwDBGridEpisodicDeliveries->currentRow() - 1); });
  connect(ui->NavigatorEpisodicNext, &QToolButton::clicked, this,
          [this, Move] { Move(ui->wwDBGridEpisodicDeliveries->currentRow() + 1); });
  FClientLink.SetOnDataChange([this](cairn::TFieldDataLink&) {
    const std::optional<TRequestClient> C = CurrentClient();
    const int32_t Person = C ? C->PersonID : 0;
    // While the list is hidden only the buttons are updated; wwDBComboBoxDeliveryTypeChange
    // reloads when it shows. isVisibleTo ignores whether the frame itself is on screen. Comparing
    // persons keeps changes within the same client from rereading the list.
    if (Person != FShownPerson && ui->RzGroupBoxScheduledDeliveries->isVisibleTo(this)) Reload();
    else EnableCommands();
  });
  FClientLink.SetDataSource(&Module.DataSource("DataSourceClients"));
  FClientLink.SetFieldName("PERSON_ID");
  EnableCommands();
}

// Detached first, so that no data change can reach the callback once the widgets it uses are being
// destroyed.
TFrameDeliveryRequests::~TFrameDeliveryRequests() { FClientLink.SetDataSource(nullptr); }

bool TFrameDeliveryRequests::Pending() const { return FEdit->Pending(); }

bool TFrameDeliveryRequests::PostPending() {
  // False means the edit was not saved; callers then give up their own step, except Reload, which
  // drops the edit.
  const bool Saved = FEdit->Post();
  EnableCommands();
  return Saved;
}

void TFrameDeliveryRequests::CancelPending() {
  if (!Pending()) return;
  FEdit->Cancel();
  Reload();
}

void TFrameDeliveryRequests::EditCell(int Row, int Column, const QVariant& Value) {
  if (Row < 0 || size_t(Row) >= FRows.size()) return;
  // Only one row can be pending. Typing in row 5 while row 2 waits saves row 2 first; if that is
  // refused, the value for row 5 is dropped.
  if (Pending() && Row != FEdit->Row() && !PostPending()) return;
  // A value that Set turns down leads to a full reload, which shows the stored rows again.
  if (!FEdit->Set(Row, FRows[size_t(Row)], FrameColumn(Column), Value)) {
    Reload();
    return;
  }
  ShowRow(Row);
  EnableCommands();
}

std::optional<TRequestClient> TFrameDeliveryRequests::CurrentClient() const {
  const cairn::TCairnTable& Clients = FModule.Table("TableClients");
  if (!Clients.Active() || Clients.IsEmpty()) return std::nullopt;
  return RequestClientOf(Clients);
}

void TFrameDeliveryRequests::wwDBComboBoxDeliveryTypeChange(const std::string& ShownType) {
  const TDeliveryTabState State = DeliveryTabState(ShownType, FModule.cUserRights);
  ui->RzGroupBoxServiceDays->setVisible(State.ServiceDays);
  ui->RzGroupBoxScheduledDeliveries->setVisible(State.Scheduled);
  // RouteCommands may be empty, which leaves the button's visibility as it was.
  if (State.RouteCommands) ui->ButtonEditRoutes->setVisible(*State.RouteCommands);
  // Reloads even for the same client, since changes made while the list was hidden were not
  // followed.
  if (State.Scheduled) Reload();
}

void TFrameDeliveryRequests::Reload() {
  // An edit still pending is saved; one the checks refuse is dropped with their message shown.
  if (Pending() && !PostPending()) FEdit->Cancel();
  QTableWidget& Grid = *ui->wwDBGridEpisodicDeliveries;
  const int Keep = Grid.currentRow();
  // Emptied before the read, so that a failed one shows no rows rather than another client's.
  FRows.clear();
  try {
    const std::optional<TRequestClient> Client = CurrentClient();
    // Noted before the read: after a failure, further data changes for the same person do not
    // repeat the query and its message.
    FShownPerson = Client ? Client->PersonID : 0;
    if (Client) FRows = ReadRequests(FModule, Client->PersonID, rlEpisodic);
  } catch (const std::exception& E) {
    LogError("EpisodicDeliveries", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // setRowCount and selectRow could fire the selection handler on a half-filled grid; the
  // EnableCommands call at the end does its work once.
  const QSignalBlocker Block(Grid);
  Grid.setRowCount(int(FRows.size()));
  for (size_t R = 0; R < FRows.size(); ++R) ShowRow(int(R));
  Grid.resizeColumnsToContents();
  // The position is kept, not the request: deleting the last of five rows leaves Keep at 4,
  // clamped to 3. With no current row Keep is -1 and the first row is chosen.
  if (!FRows.empty()) Grid.selectRow(std::clamp(Keep, 0, int(FRows.size()) - 1));
  EnableCommands();
}

void TFrameDeliveryRequests::ShowRow(int R) {
  QTableWidget& Grid = *ui->wwDBGridEpisodicDeliveries;
  const QSignalBlocker Block(Grid);
  const TRequestRow& Row = FRows[size_t(R)];
  const std::string Service = FCells->ServiceName(Row.SvcsUsed);
  const std::string DateFormat = DeliveryDateDisplayFormat(cairn::FormatSettings().ShortDateFormat);
  const std::string Values[] = {
      cairn::FormatDateTime(DateFormat, Row.DelivDate),
      Service,
      Row.Route,
      cairn::FloatToStr(Row.Stop),
      Row.DeliveryType == "W" ? "Walk-In" : "Delivered",
      Row.CreatedBy,
      Row.LastUpdated ? cairn::FormatDateTime(cairn::FormatSettings().ShortDateFormat + " h:nn am/pm",
                                              *Row.LastUpdated)
                      : std::string()};
  // Raw values for the cell editors, next to the shown text: a type of "W" shows Walk-In, and
  // anything else shows Delivered and edits as "D". The array stops at column 4, which is enough
  // because only columns 1 to 4 map to an editable field; making a later one editable needs an
  // entry here.
  const QVariant Codes[] = {QVariant(), Row.SvcsUsed, ToQString(Row.Route), Row.Stop,
                            ToQString(Row.DeliveryType == "W" ? "W" : "D")};
  for (int Col = 0; Col < 7; ++Col) {
    auto* Item = new QTableWidgetItem(ToQString(Values[Col]));
    if (FrameColumn(Col) != TRequestColumn::Other) Item->setData(Qt::UserRole, Codes[Col]);
    else Item->setFlags(Item->flags() & ~Qt::ItemIsEditable);
    Grid.setItem(R, Col, Item);
  }
  auto* Credit = new QTableWidgetItem;
  // Enabled only, without the user-checkable flag, so the box shows the credit but a click cannot
  // change it.
  Credit->setFlags(Qt::ItemIsEnabled);
  Credit->setCheckState(Row.Credited() ? Qt::Checked : Qt::Unchecked);
  Grid.setItem(R, 7, Credit);
}

// Returns a pointer into FRows, which the next Reload invalidates; null when no row is current.
const TRequestRow* TFrameDeliveryRequests::Current() const {
  const int Row = ui->wwDBGridEpisodicDeliveries->currentRow();
  if (Row < 0 || size_t(Row) >= FRows.size()) return nullptr;
  return &FRows[size_t(Row)];
}

void TFrameDeliveryRequests::EnableCommands() {
  // A name without a client code has no deliveries to schedule or route; alternate addresses
  // are offered only where the configuration allows them.
  const std::optional<TRequestClient> Client = CurrentClient();
  const bool HasClient = Client && !Client->ClientID.empty();
  const cairn::TCairnTable& Config = *FModule.TableConfig;
  // The order matters: the field is read only once the configuration table is known to be open and
  // to have a row.
  const bool Addresses = HasClient && Config.Active() && !Config.IsEmpty() &&
                         Config.FieldByName("ENABLE_ALTERNATE_ADDRESSES")->AsBoolean();
  ui->ButtonDeleteEpisodicDelivery->setEnabled(Current() != nullptr &&
                                               FModule.Allows(rkWrite));
  for (QWidget* W : std::initializer_list<QWidget*>{
           ui->ButtonAddEditDeliveries, ui->ButtonScheduledDeliveries, ui->ButtonEditRoutes})
    W->setEnabled(HasClient);
  for (QWidget* W : std::initializer_list<QWidget*>{ui->ButtonAlternateAddresses,
                                                    ui->ButtonAddrOverrideEpisodic})
    W->setEnabled(Addresses);
  for (QWidget* W : std::initializer_list<QWidget*>{ui->NavigatorEpisodicFirst, ui->NavigatorEpisodicPrior,
                                                    ui->NavigatorEpisodicNext, ui->NavigatorEpisodicLast})
    W->setEnabled(!FRows.empty());
  ui->NavigatorEpisodicPost->setEnabled(Pending());
  ui->NavigatorEpisodicCancel->setEnabled(Pending());
}

void TFrameDeliveryRequests::RouteEditorDialogs(TFormEditEpisodicDeliveries& Editor) {
  // Both callbacks hold the editor by reference, which works because the editor itself stores them
  // and they go when it does.
  Editor.ShowAddressOverrides = [this, &Editor] {
    TFormAddressOverride Dialog(FModule, FReport, &Editor);
    RunDialog(Dialog);
  };
  Editor.ShowAutoSchedule = [this, &Editor] {
    return RunDialog(*Editor.NewAutoScheduler()) == QDialog::Accepted;
  };
}

void TFrameDeliveryRequests::ActionShowEpisodicDeliveriesFormExecute() {
  // The editor works on the same requests, so a pending edit is saved before it opens; a refused
  // one keeps the user in the grid.
  if (!PostPending()) return;
  try {
    const std::optional<TRequestClient> C = CurrentClient();
    if (!C) return;
    TFormEditEpisodicDeliveries Editor(FModule, C->PersonID, this);
    Editor.setWindowTitle(
        ToQString(RequestWindowCaption("Maintain Episodic Deliveries for ", C->FirstName, C->LastName)));
    RouteEditorDialogs(Editor);
    RunDialog(Editor);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogError("ActionShowEpisodicDeliveriesForm", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // Runs after an abort or error too, since the editor may have saved requests before it stopped.
  Reload();
}

void TFrameDeliveryRequests::ActionShowScheduledDeliveriesExecute() {
  try {
    const std::optional<TRequestClient> C = CurrentClient();
    if (!C) return;
    TFormEditScheduledDeliveries Editor(FModule, C->PersonID, this);
    Editor.setWindowTitle(
        ToQString(RequestWindowCaption("Maintain Scheduled Deliveries for ", C->FirstName, C->LastName)));
    RouteEditorDialogs(Editor);
    RunDialog(Editor);
    // The grid is not reloaded because it lists only episodic requests; just the button's mark is
    // brought up to date.
    FModule.Opener().BoldScheduledDeliveriesButton(C->PersonID);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogError("ActionShowScheduledDeliveries", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFrameDeliveryRequests::ActionDeleteEpisodicDeliveryExecute() {
  if (!PostPending()) return;
  const TRequestRow* Row = Current();
  const std::optional<TRequestClient> C = CurrentClient();
  if (!Row || !C) return;
  try {
    // Row points into FRows, so the deletion gets its own copy, which stays valid if the list is
    // refilled meanwhile.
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
    // A Post that throws skips to the handlers below, so the dialog does not open over an unsaved
    // address.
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
    // Receives the client table itself rather than a person number, which is why the table must be
    // open and not empty, as checked above.
    TFormAltRoutes Dialog(FModule, Clients, this);
    RunDialog(Dialog);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogError("ActionEditRoutes", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
