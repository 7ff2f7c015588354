/*
 * Shows follow-up alerts in a grid, with buttons and a matching context menu to add, edit, delete
 * or complete them or go to their client. Rows are loaded in one go into TAlertsModel,
 * TAlertsProxy filters and sorts them, and the grid displays the proxy, so grid rows must be
 * mapped back before they index the model. Commands change the tables through FRules or the editor
 * and then call RefreshGrid, which reloads the copy and restores the current row by Record_ID.
 * SetControlStates follows each change of current row. The window is hidden rather than destroyed
 * on closing, so showEvent checks the rights and reloads each time.
 */
#include "clients/ui/form_browse_alerts.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/ui/qt_text.h"
#include "clients/ui/dialog_support.h"
#include "clients/ui/form_edit_alert.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace bv {

// ---- The model

void TAlertsModel::SetRows(std::vector<TAlertRow> Rows, cairn::TDateTime Today) {
  // Rows and date are replaced inside one reset, as the row colours depend on both. The old rows
  // are freed here, so a pointer obtained from Selected must not be used afterwards.
  beginResetModel();
  FRows = std::move(Rows);
  FToday = Today;
  endResetModel();
}

// A flat table: only the invisible root has rows, so a valid parent reports none.
int TAlertsModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : int(FRows.size());
}

int TAlertsModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : int(AlertColumns().size());
}

QVariant TAlertsModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= rowCount()) return {};
  const TAlertRow& R = FRows[size_t(Index.row())];
  if (Role == Qt::DisplayRole) return ToQString(AlertCellText(R, size_t(Index.column())));
  // The colour belongs to the row, so each cell in it looks the same. Due soon is black on yellow,
  // with the text set explicitly to stay readable under a light-on-dark theme; overdue is red text
  // on the normal background.
  const TAlertColour Colour = AlertRowColour(R, FToday);
  if (Role == Qt::BackgroundRole && Colour == acDueSoon) return QColor(Qt::yellow);
  if (Role == Qt::ForegroundRole) {
    if (Colour == acDueSoon) return QColor(Qt::black);
    if (Colour == acOverdue) return QColor(Qt::red);
  }
  return {};
}

QVariant TAlertsModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  if (Section < 0 || size_t(Section) >= AlertColumns().size()) return {};
  QString Title = AlertColumns()[size_t(Section)].Title;
  // A tilde in a column title marks a line break in the header. The key combo strips it instead,
  // to keep its entries on one line.
  return Title.replace('~', '\n');
}

Qt::ItemFlags TAlertsModel::flags(const QModelIndex& Index) const {
  // Read-only: edits of the copy would never reach the tables.
  return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- The proxy

const TAlertsModel& TAlertsProxy::Rows() const {
  // The cast relies on the window's constructor setting a TAlertsModel as source before the filter
  // or order is first used.
  return static_cast<const TAlertsModel&>(*sourceModel());
}

void TAlertsProxy::SetFilter(bool On, int32_t StaffID, bool Administrator) {
  FOn = On;
  FStaffID = StaffID;
  FAdministrator = Administrator;
  invalidateFilter();
}

// Automatic sorting is off, so the order takes effect only through this call. lessThan compares
// whole rows by FSort and ignores the column, which makes the 0 passed to sort a mere trigger.
void TAlertsProxy::SetOrder(TAlertSort Sort) {
  FSort = Sort;
  invalidate();
  sort(0);
}

// With the filter off each loaded row passes; otherwise the shared rule decides from the staff ID
// and administrator flag given to SetFilter.
bool TAlertsProxy::filterAcceptsRow(int Row, const QModelIndex&) const {
  return !FOn || AlertRowShown(Rows().Row(Row), FStaffID, FAdministrator);
}

bool TAlertsProxy::lessThan(const QModelIndex& Left, const QModelIndex& Right) const {
  return AlertRowLess(Rows().Row(Left.row()), Rows().Row(Right.row()), FSort);
}

// ---- The window

TFormBrowseAlerts::TFormBrowseAlerts(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRules(Module) {
  setObjectName("FormBrowseAlerts");
  setWindowTitle(ToQString(BrowseAlertsCaption));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  setModal(false);
  resize(1100, 560);
  FProxy.setSourceModel(&FModel);
  // Stops the proxy from sorting again by itself when the source changes; RefreshGrid does it
  // explicitly after loading.
  FProxy.setDynamicSortFilter(false);

  auto* Layout = new QVBoxLayout(this);
  auto* SearchRow = new QHBoxLayout;
  auto* KeyLabel = new QLabel("Search &by:", this);
  FKey = new QComboBox(this);
  FKey->setObjectName("wwKeyCombo1");
  for (size_t I = 0; I < AlertColumns().size(); ++I)
    if (AlertColumns()[I].Sort) FKey->addItem(QString(AlertColumns()[I].Title).remove('~'), int(I));
  KeyLabel->setBuddy(FKey);
  FSearch = new QLineEdit(this);
  FSearch->setObjectName("wwIncrementalSearch1");
  FSearch->setClearButtonEnabled(true);
  FFilter = new QCheckBox("On", this);
  FFilter->setObjectName("CheckBoxFilter");
  FFilter->setChecked(true);
  SearchRow->addWidget(KeyLabel);
  SearchRow->addWidget(FKey);
  SearchRow->addWidget(FSearch, 1);
  SearchRow->addSpacing(12);
  SearchRow->addWidget(new QLabel("Filter:", this));
  SearchRow->addWidget(FFilter);
  SearchRow->addSpacing(12);
  const auto Nav = [&](const char* Name, const char* Text, auto Move) {
    auto* B = new QPushButton(Text, this);
    B->setObjectName(Name);
    B->setAutoDefault(false);
    B->setMaximumWidth(36);
    // Move is captured by value because the slot outlives this constructor. The empty grid is left
    // first, since the clamp needs an upper bound of at least 0. On the last of 10 rows, Next asks
    // for 10 and stays at 9.
    connect(B, &QPushButton::clicked, this, [this, Move] {
      const int Rows = FProxy.rowCount();
      if (Rows == 0) return;
      const int Now = FGrid->currentIndex().isValid() ? FGrid->currentIndex().row() : 0;
      const int To = std::clamp(Move(Now, Rows), 0, Rows - 1);
      FGrid->setCurrentIndex(FProxy.index(To, 0));
    });
    SearchRow->addWidget(B);
  };
  Nav("NavFirst", "|<", [](int, int) { return 0; });
  Nav("NavPrior", "<", [](int Now, int) { return Now - 1; });
  Nav("NavNext", ">", [](int Now, int) { return Now + 1; });
  Nav("NavLast", ">|", [](int, int Rows) { return Rows - 1; });
  Layout->addLayout(SearchRow);

  FGrid = new QTableView(this);
  FGrid->setObjectName("wwDBGrid1");
  FGrid->setModel(&FProxy);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->verticalHeader()->hide();
  FGrid->verticalHeader()->setDefaultSectionSize(22);
  FGrid->horizontalHeader()->setSectionsClickable(true);
  FGrid->horizontalHeader()->setMinimumHeight(40);
  FGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
  Layout->addWidget(FGrid, 1);

  auto* Buttons = new QHBoxLayout;
  const auto Button = [&](const char* Name, const char* Text, auto Slot) {
    auto* B = new QPushButton(Text, this);
    B->setObjectName(Name);
    B->setAutoDefault(false);
    connect(B, &QPushButton::clicked, this, Slot);
    Buttons->addWidget(B);
    return B;
  };
  FAdd = Button("ButtonAdd", "&Add", [this] { ActionAddAlertExecute(); });
  FEdit = Button("ButtonEdit", "&Edit", [this] { ActionEditAlertExecute(); });
  FDelete = Button("ButtonDelete", "&Delete ", [this] { ActionDeleteAlertExecute(); });
  FComplete =
      Button("ButtonMarkComplete", "&Mark Complete", [this] { ActionMarkAsCompletedExecute(); });
  FGoTo = Button("ButtonGoToClient", "&Go To Client", [this] { ActionGoToClientExecute(); });
  FReports = Button("ButtonReports", "Reports", [this] {
    if (OnReports) OnReports();
  });
  Buttons->addStretch(1);
  QPushButton* Close = Button("ButtonClose", "&Close", [this] { close(); });
  Close->setDefault(true);
  Layout->addLayout(Buttons);

  const auto MenuItem = [this](const char* Name, const char* Text, QPushButton* Twin) {
    auto* Action = new QAction(Text, this);
    Action->setObjectName(Name);
    // The menu entry clicks its button instead of calling the action directly. A disabled button
    // ignores the click, so both ways obey the same state.
    connect(Action, &QAction::triggered, Twin, &QPushButton::click);
    FGrid->addAction(Action);
  };
  MenuItem("ActionMarkAsCompleted", "Mark Complete", FComplete);
  MenuItem("ActionEditAlert", "Edit Follow-Up", FEdit);
  MenuItem("ActionGoToClient", "Go To Client", FGoTo);
  MenuItem("ActionAddAlert", "Add Follow-Up", FAdd);
  MenuItem("ActionDeleteAlert", "Delete Follow-Up", FDelete);

  connect(FGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int Column) { TitleClicked(Column); });
  connect(FGrid, &QTableView::doubleClicked, this, [this] {
    // A double click edits only where the Edit button would, so it can't get past the user's
    // rights.
    if (FEdit->isVisible() && FEdit->isEnabled()) ActionEditAlertExecute();
  });
  // Must follow setModel, which gives the grid the selection model connected here.
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { SetControlStates(); });
  connect(FFilter, &QCheckBox::toggled, this, [this](bool On) {
    FFilter->setText(On ? "On" : "Off");
    FProxy.SetFilter(On, FModule.iStaffID, AlertsAdministrator(FModule));
    SetControlStates();
  });
  connect(FSearch, &QLineEdit::textEdited, this, [this](const QString& Text) { Search(Text); });
  // activated fires only for a choice by the user, so the setCurrentIndex in TitleClicked does not
  // call back into it.
  connect(FKey, &QComboBox::activated, this,
          [this](int Index) { TitleClicked(FKey->itemData(Index).toInt()); });
  FProxy.SetFilter(true, Module.iStaffID, AlertsAdministrator(Module));
  FProxy.SetOrder(asAlertDateTime);
}

void TFormBrowseAlerts::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  RestoreDialogPosition(*this, "BrowseAlerts", FModule);
  // Rights are evaluated at each showing because the same window is used again. With Terminate
  // set, the window hides before any rows are loaded.
  const TAlertWindowRights Rights = AlertWindowRights(FModule.cUserRights);
  if (Rights.Terminate) {
    FModule.Prompt().Show(pkError, PermissionsErrorText);
    if (FModule.Hooks().Terminate) FModule.Hooks().Terminate();
    hide();
    return;
  }
  FAdd->setVisible(Rights.Add);
  FEdit->setVisible(Rights.Edit);
  FDelete->setVisible(Rights.Delete);
  FComplete->setVisible(Rights.MarkComplete);
  FGrid->setVisible(Rights.Grid);
  // Menu entries are matched by object name, so renaming an action in the constructor means
  // changing it here and in SetControlStates. Go To Client has no right of its own and stays
  // visible.
  for (QAction* Action : FGrid->actions()) {
    const std::string Name = Action->objectName().toStdString();
    if (Name == "ActionAddAlert") Action->setVisible(Rights.Add);
    if (Name == "ActionEditAlert") Action->setVisible(Rights.Edit);
    if (Name == "ActionDeleteAlert") Action->setVisible(Rights.Delete);
    if (Name == "ActionMarkAsCompleted") Action->setVisible(Rights.MarkComplete);
  }
  FProxy.SetFilter(FFilter->isChecked(), FModule.iStaffID, AlertsAdministrator(FModule));
  RefreshGrid();
  lAppendMode = false;
}

void TFormBrowseAlerts::closeEvent(QCloseEvent* Event) {
  StoreDialogPosition(*this, "BrowseAlerts", FModule);
  // The one browser stays for the run: closing hides it.
  hide();
  Event->ignore();
}

void TFormBrowseAlerts::RefreshGrid() {
  // The ID is copied out before the reload, because Current points into the rows that SetRows
  // replaces.
  const TAlertRow* Current = Selected();
  const int32_t Keep = Current ? Current->Record_ID : 0;
  FModel.SetRows(LoadAlertRows(FModule, cairn::Today() - BrowseDaysBack), cairn::Today());
  FProxy.SetOrder(FProxy.Order());
  FGrid->resizeColumnsToContents();
  if (Keep != 0) Select(Keep);
  // If the former row is gone or filtered out, the first row becomes current, so the commands have
  // a row whenever one is shown.
  if (!FGrid->currentIndex().isValid() && FProxy.rowCount() > 0)
    FGrid->setCurrentIndex(FProxy.index(0, 0));
  SetControlStates();
}

// Maps the grid's current row through the proxy to the model. The result is null without a current
// row and otherwise valid only until the next SetRows.
const TAlertRow* TFormBrowseAlerts::Selected() const {
  const QModelIndex Index = FGrid->currentIndex();
  if (!Index.isValid()) return nullptr;
  const QModelIndex Source = FProxy.mapToSource(Index);
  if (!Source.isValid()) return nullptr;
  return &FModel.Row(Source.row());
}

// Looks only at rows the filter lets through; if the ID is not among them, the current row stays
// as it is.
void TFormBrowseAlerts::Select(int32_t RecordID) {
  for (int Row = 0; Row < FProxy.rowCount(); ++Row)
    if (FModel.Row(FProxy.mapToSource(FProxy.index(Row, 0)).row()).Record_ID == RecordID) {
      FGrid->setCurrentIndex(FProxy.index(Row, 0));
      FGrid->scrollTo(FGrid->currentIndex());
      return;
    }
}

void TFormBrowseAlerts::SetControlStates() {
  const TAlertRowCommands Commands =
      AlertRowCommands(Selected(), FModule.iStaffID, AlertsAdministrator(FModule));
  FDelete->setEnabled(Commands.Delete);
  FComplete->setEnabled(Commands.MarkComplete);
  FGoTo->setEnabled(Commands.GoToClient);
  // Edit needs a current row, except while a new alert is being added: that one is addressed by
  // nAlertID and need not be in the grid yet.
  FEdit->setEnabled(Selected() != nullptr || lAppendMode);
  for (QAction* Action : FGrid->actions()) {
    const std::string Name = Action->objectName().toStdString();
    if (Name == "ActionDeleteAlert") Action->setEnabled(Commands.Delete);
    if (Name == "ActionMarkAsCompleted") Action->setEnabled(Commands.MarkComplete);
    if (Name == "ActionGoToClient") Action->setEnabled(Commands.GoToClient);
  }
}

// Serves both header clicks and the key combo, and sets the combo to the same column, so Search
// looks in the column the grid is sorted by. The current row is kept across the new order.
void TFormBrowseAlerts::TitleClicked(int Column) {
  if (Column < 0 || size_t(Column) >= AlertColumns().size() ||
      !AlertColumns()[size_t(Column)].Sort) {
    FModule.Prompt().Show(pkInformation, NotSortableText);
    return;
  }
  const TAlertRow* Current = Selected();
  const int32_t Keep = Current ? Current->Record_ID : 0;
  FProxy.SetOrder(*AlertColumns()[size_t(Column)].Sort);
  const int Key = FKey->findData(Column);
  if (Key >= 0) FKey->setCurrentIndex(Key);
  if (Keep) Select(Keep);
}

// Finds the first row, from the top, whose displayed text in the chosen column begins with what
// was typed, ignoring case: "sm" stops at "Smith". Without a match the current row stays.
void TFormBrowseAlerts::Search(const QString& Text) {
  if (Text.isEmpty()) return;
  const int Column = FKey->currentData().toInt();
  for (int Row = 0; Row < FProxy.rowCount(); ++Row) {
    const QString Cell = FProxy.index(Row, Column).data().toString();
    if (Cell.startsWith(Text, Qt::CaseInsensitive)) {
      FGrid->setCurrentIndex(FProxy.index(Row, 0));
      FGrid->scrollTo(FGrid->currentIndex());
      return;
    }
  }
}

void TFormBrowseAlerts::ActionEditAlertExecute() {
  try {
    // In append mode nAlertID was already set by ActionAddAlertExecute; otherwise it is taken from
    // the current row and kept as a copy, since RefreshGrid replaces the rows.
    if (!lAppendMode) {
      const TAlertRow* Row = Selected();
      if (Row == nullptr) return;
      nAlertID = Row->Record_ID;
    }
    TFormEditAlert Editor(FModule, this);
    Editor.SetAlertID(nAlertID);
    Editor.SetAppendMode(lAppendMode);
    lEditAlertSaved = false;
    const int Result = RunDialog ? RunDialog(Editor) : Editor.exec();
    if (Result == QDialog::Accepted) {
      // Set before the refresh, so that a failing reload does not make ActionAddAlertExecute
      // delete an alert the user has saved.
      lEditAlertSaved = true;
      RefreshGrid();
      Select(nAlertID);
    }
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormBrowseAlerts::ActionAddAlertExecute() {
  try {
    // The alert is created first and then opened in the editor, which works on an existing ID. A
    // negative ID means there is nothing to edit. If the editor isn't accepted, the new record is
    // deleted again.
    nAlertID = FRules.AddAlert(cairn::Now());
    if (nAlertID < 0) return;
    if (FModule.iStaffID > 0) FRules.AddRecipient(FModule.iStaffID, nAlertID, "O");
    lAppendMode = true;
    ActionEditAlertExecute();
    lAppendMode = false;
    if (!lEditAlertSaved) {
      FRules.DeleteAlert(nAlertID);
      RefreshGrid();
    }
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    // The flag must not survive a failure: the next Edit would open nAlertID instead of the
    // current row.
    lAppendMode = false;
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormBrowseAlerts::ActionDeleteAlertExecute() {
  try {
    const TAlertRow* Row = Selected();
    if (Row == nullptr) return;
    // Also tells the rules whether the alert carries a note date. The grid is reloaded only when
    // the call reports true.
    if (FRules.DeleteFollowUp(Row->Record_ID, Row->Note_Date.has_value())) RefreshGrid();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormBrowseAlerts::ActionMarkAsCompletedExecute() {
  try {
    const TAlertRow* Row = Selected();
    if (Row == nullptr) return;
    FRules.MarkComplete(Row->Record_ID);
    RefreshGrid();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormBrowseAlerts::ActionGoToClientExecute() {
  const TAlertRow* Row = Selected();
  if (Row == nullptr) return;
  cairn::TCairnTable& Clients = FModule.Table("TableClients");
  // Locate moves the module's client table to the alert's person, and the window closes only then.
  // A closed table or an unknown person leaves it open with a message.
  if (Clients.Active() && Clients.Locate("PERSON_ID", cairn::Variant(Row->Person_ID), {})) {
    close();
    return;
  }
  FModule.Prompt().Show(pkError, ClientNotFoundText);
}

}  // namespace bv
