/*
 * Shows a client's history and the system history in read-only grids, and prints a report of
 * recent stops and suspensions. Each dialog has its own query, made by NewModuleQuery. The two
 * history dialogs pair it with a grid model that must be told to Reload after the query is opened
 * or closed. The client history follows the client table through a data source, the system history
 * switches its filter with one button, and the stops dialog hands its query to the report port as
 * a pipeline that exists only while printing.
 */
#include "clients/ui/form_histories.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/diagnostic_log.h"
#include "app/report_port.h"
#include "app/rules_support.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"
#include "clients/module_query.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"

namespace bv {

namespace {

// The columns' titles each time the query opens, and the event column wide enough to read.
void TitleColumns(cairn::TCairnQuery& Query,
                  std::initializer_list<std::pair<const char*, const char*>> Titles) {
  // The handler runs long after this call, when the caller's initializer list is gone, so the
  // titles are copied into strings that the handler keeps.
  std::vector<std::pair<std::string, std::string>> Kept(Titles.begin(), Titles.end());
  Query.SetAfterOpen([Kept](cairn::TDataSet& History) {
    // A title whose column is not in the result is skipped.
    for (const auto& [Field, Title] : Kept)
      if (cairn::TField* F = History.FindField(Field)) F->SetDisplayLabel(Title);
  });
}

// Sets the widths at each model reset, since the columns come from the query's result. The wide
// column is found by its displayed title "Event", so it depends on the titles set by TitleColumns:
// 360 for that one, 150 for the others.
void WidenEvents(QTableView* View, TDataSetGridModel* Model) {
  QObject::connect(Model, &QAbstractItemModel::modelReset, View, [View, Model] {
    for (int Column = 0; Column < Model->columnCount(); ++Column)
      View->setColumnWidth(
          Column, Model->headerData(Column, Qt::Horizontal, Qt::DisplayRole).toString() == "Event"
                      ? 360
                      : 150);
  });
}

QTableView* HistoryGrid(QWidget* Parent, TDataSetGridModel* Model) {
  auto* View = new QTableView(Parent);
  View->setObjectName("wwDBGrid1");
  View->setModel(Model);
  View->setEditTriggers(QAbstractItemView::NoEditTriggers);
  View->setSelectionBehavior(QAbstractItemView::SelectRows);
  View->horizontalHeader()->setStretchLastSection(true);
  // Called after setModel, so the view handles a reset first and the widths are applied to the
  // columns it has just rebuilt.
  WidenEvents(View, Model);
  return View;
}

// Logs and shows the exception being handled. It must be called from inside a catch block: the
// bare throw has nothing to rethrow elsewhere and would end the program.
void ShowError(TDataModule1& Module, const char* Context) {
  LogException(Context, std::current_exception());
  try {
    throw;
  } catch (const std::exception& E) {
    Module.Prompt().Show(pkError, E.what());
  }
}

}  // namespace

// ---- TFormClientHistory

TFormClientHistory::TFormClientHistory(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FQuery(NewModuleQuery(Module, "QueryHistory")) {
  setObjectName("FormClientHistory");
  setWindowTitle("Client Status History");
  FQuery->SetSQLText(
      "Select TRAN_DATE, EVENT, USER from History where Person_id = :Person_id "
      "order by Tran_Date Desc");
  // The query opens again as the client moves.
  TitleColumns(*FQuery, {{"TRAN_DATE", "Date"}, {"EVENT", "Event"}, {"USER", "User"}});
  FModel = new TDataSetGridModel(*FQuery, this);
  auto* Column = new QVBoxLayout(this);
  Column->addWidget(HistoryGrid(this, FModel));
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Close->setDefault(true);
  auto* Row = new QHBoxLayout;
  Row->addStretch(1);
  Row->addWidget(Close);
  Column->addLayout(Row);
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  // The list follows the main window's client: a detail of the client table, shown again
  // (once the moves settle) whenever it runs again.
  FQuery->SetDataSource(&FModule.DataSource("DataSourceClients"));
  FSource = std::make_unique<cairn::TDataSource>();
  FSource->SetDataSet(FQuery.get());
  FSource->SetOnDataChange([this](cairn::TDataSource&, cairn::TField* Field) {
    // A change of a single field needs no reload. The pending flag merges a burst: three notices
    // before the event loop runs again lead to one Reload.
    if (Field || FReloadPending) return;
    FReloadPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          FReloadPending = false;
          FModel->Reload();
        },
        Qt::QueuedConnection);
  });
  resize(640, 360);
}

TFormClientHistory::~TFormClientHistory() {
  // The handler goes first, so that closing the query cannot queue another reload; the query is
  // then unlinked from the module's data source.
  FSource->SetOnDataChange(nullptr);
  FQuery->Close();
  FQuery->SetDataSource(nullptr);
}

void TFormClientHistory::Refresh() {
  try {
    FQuery->Close();
    FModule.OpenQuery(*FQuery);
  } catch (...) {
    ShowError(FModule, "FormClientHistory");
  }
  // Runs after a failure too, so that the grid does not go on showing rows of the closed query.
  FModel->Reload();
}

void TFormClientHistory::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // There is no test for a spontaneous event, unlike in the other two dialogs: hideEvent also
  // closes the query when the window is minimised, so restoring it has to open the query again.
  Refresh();
}

void TFormClientHistory::hideEvent(QHideEvent* Event) {
  FQuery->Close();
  FModel->Reload();
  QDialog::hideEvent(Event);
}

// ---- TFormSystemHistory

TFormSystemHistory::TFormSystemHistory(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FQuery(NewModuleQuery(Module, "QueryHistory")) {
  setObjectName("FormSystemHistory");
  setWindowTitle("System History");
  FQuery->SetReadOnly(true);
  TitleColumns(*FQuery, {{"Event", "Event"}, {"Tran_Date", "Transaction Date"}, {"User", "User"}});
  FModel = new TDataSetGridModel(*FQuery, this);
  auto* Column = new QVBoxLayout(this);
  Column->addWidget(HistoryGrid(this, FModel));
  auto* Row = new QHBoxLayout;
  auto* Label = new QLabel("Filter results to include:", this);
  FFilterValue = new QLineEdit(this);
  FFilterValue->setObjectName("EditFilterValue");
  Label->setBuddy(FFilterValue);
  // The caption is also the state of the filter: ButtonFilterClick reads it to decide what the
  // next click does.
  FFilter = new QPushButton(ToQString(HistoryFilterCaption), this);
  FFilter->setObjectName("ButtonFilter");
  FFilter->setDefault(true);
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Row->addWidget(Label);
  Row->addWidget(FFilterValue, 1);
  Row->addWidget(FFilter);
  Row->addWidget(Close);
  Column->addLayout(Row);
  connect(FFilter, &QPushButton::clicked, this, [this] { ButtonFilterClick(); });
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  resize(720, 420);
}

TFormSystemHistory::~TFormSystemHistory() = default;

void TFormSystemHistory::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Restoring a minimised window must not put the full statement back over a filtered list.
  if (Event->spontaneous()) return;
  try {
    FQuery->Close();
    FQuery->SetSQLText(SystemHistorySQL());
    FModule.OpenQuery(*FQuery);
  } catch (...) {
    ShowError(FModule, "FormSystemHistory");
  }
  FModel->Reload();
}

void TFormSystemHistory::ButtonFilterClick() {
  // The button works as a switch. SystemHistoryFilter gets the present caption and the typed
  // value, and returns the filter to apply together with the caption for the next click.
  const THistoryFilter Filter =
      SystemHistoryFilter(FromQString(FFilter->text()), FromQString(FFilterValue->text()));
  FFilter->setText(ToQString(Filter.NextCaption));
  try {
    ApplyHistoryFilter(FModule, *FQuery, Filter);
  } catch (...) {
    ShowError(FModule, "ButtonFilterClick");
  }
  FModel->Reload();
}

void TFormSystemHistory::done(int Result) {
  // Closes the query however the dialog ends; showEvent sets the statement anew the next time.
  FQuery->Close();
  FModel->Reload();
  QDialog::done(Result);
}

// ---- TFormRecentStops

TFormRecentStops::TFormRecentStops(TDataModule1& Module, TReportPort& Report, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FReport(Report),
      FStopped(NewModuleQuery(Module, "QueryStoppedClients")),
      FStoppedSource(std::make_unique<cairn::TDataSource>()) {
  setObjectName("FormRecentStops");
  setWindowTitle("Recent Stops and Suspensions");
  // The report reads the clients through this source, which stays attached while BtnOKClick opens
  // and closes the query.
  FStoppedSource->SetDataSet(FStopped.get());
  auto* Column = new QVBoxLayout(this);
  auto* Dates = new QGroupBox("Select the date specifications for the report", this);
  auto* Form = new QFormLayout(Dates);
  FDelivery = new TDBDateEdit(Dates);
  FDelivery->setObjectName("DateTimePickerStopDate");
  FRecency = new TDBDateEdit(Dates);
  FRecency->setObjectName("DateTimePickerRecencyDate");
  Form->addRow("Select a &Delivery Date:", FDelivery);
  Form->addRow("Select changes &entered on or after:", FRecency);
  Column->addWidget(Dates);
  auto* Destination = new QGroupBox("Select a Destination", this);
  auto* Choices = new QVBoxLayout(Destination);
  FScreen = new QRadioButton("&Screen and/or File", Destination);
  FScreen->setObjectName("RadioButtonScreen");
  // The two buttons share a parent and so exclude each other. Only this one is kept as a member:
  // when it is not checked, the printer is meant.
  FScreen->setChecked(true);
  auto* Printer = new QRadioButton("&Printer", Destination);
  Printer->setObjectName("RadioButtonPrinter");
  Choices->addWidget(FScreen);
  Choices->addWidget(Printer);
  Column->addWidget(Destination);
  auto* OK = new QPushButton("&OK", this);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  auto* Cancel = new QPushButton("&Cancel", this);
  Cancel->setObjectName("ButtonCancel");
  auto* Row = new QHBoxLayout;
  Row->addStretch(1);
  Row->addWidget(OK);
  Row->addWidget(Cancel);
  Column->addLayout(Row);
  connect(OK, &QPushButton::clicked, this, [this] { BtnOKClick(); });
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormRecentStops::~TFormRecentStops() = default;

void TFormRecentStops::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Proposes today for the delivery and yesterday for the changes: on the 10th, the 10th and the
  // 9th. Restoring a minimised window keeps the dates the user has picked.
  if (!Event->spontaneous()) SetDates(cairn::Today(), cairn::Today() - 1);
}

void TFormRecentStops::SetDates(cairn::TDateTime DeliveryDate, cairn::TDateTime RecencyDate) {
  FDelivery->setDate(TFormDateSelectionBase::ToQDate(DeliveryDate));
  FRecency->setDate(TFormDateSelectionBase::ToQDate(RecencyDate));
}

// Collects the persons, loads the template and prints. Nothing here calls accept, so the dialog
// stays open and another report can be run with other dates.
void TFormRecentStops::BtnOKClick() {
  SetBusyCursor(FModule, true);
  FStopped->Close();
  try {
    TStatusChangeRules Rules(FModule);
    const cairn::TDateTime Delivery = TFormDateSelectionBase::FromQDate(FDelivery->date());
    const std::vector<int32_t> Persons =
        Rules.RecentStops(Delivery, TFormDateSelectionBase::FromQDate(FRecency->date()));
    const std::string Template = Rules.RecentStopsTemplatePath();
    // The report port is passed in by the caller and may still hold the settings of an earlier
    // report, so it is reset before the template is loaded.
    FReport.Reset();
    if (!FReport.LoadFromFile(Template)) {
      FModule.Prompt().Show(pkError, TemplateMissingText(Template));
    } else {
      // The persons are numbers the rules read: the list is made of them alone.
      std::string List;
      for (int32_t Person : Persons) List += (List.empty() ? "" : ", ") + std::to_string(Person);
      // Persons 12 and 7 give "in (12, 7)". An empty list becomes "in (-1)", because "in ()" is
      // not valid SQL.
      FStopped->SetSQLText("Select * from Clients where Person_ID in (" +
                           (List.empty() ? std::string("-1") : List) + ") order by Def_Rte");
      FModule.OpenQuery(*FStopped);
      TDBPipeline Pipeline("StoppedClients", *FStoppedSource);
      // Pipelines holds the address of a local object. It is emptied after Print, before Pipeline
      // goes out of scope, and again in the catch block, so the port keeps no dangling pointer.
      FReport.Pipelines = {&Pipeline};
      FReport.Parameters["DeliveryDate"] = cairn::DateToStr(Delivery);
      FReport.Device = FScreen->isChecked() ? rdScreen : rdPrinter;
      FReport.Print();
      FReport.Pipelines.clear();
    }
  } catch (...) {
    FReport.Pipelines.clear();
    ShowError(FModule, "BtnOKClick");
  }
  // Placed after the catch block, so the query is closed and the cursor restored after a reported
  // failure as well.
  FStopped->Close();
  SetBusyCursor(FModule, false);
}

}  // namespace bv
