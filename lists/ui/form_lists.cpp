/*
 * Runs the lists maintenance window: an edit page and a browse grid over one shared dataset of
 * lists, with menus and a navigator for the commands. The constructor builds the controls and
 * hooks the data source's events; FormShow then applies the rights, opens the queries and fills
 * the pickers. From then on a change of row or field comes back through those events to
 * ListChanged and UpdatePanes, while RefreshGrid reads the rows again. FApplying stops ListChanged
 * from answering changes that the window itself causes. Closing asks the rules first, and they can
 * refuse it.
 */
#include "lists/ui/form_lists.h"

#include <QKeyEvent>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/db_radio_group.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/grid_layout.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "lists/data_module_lists.h"
#include "lists/list_fulfilment.h"
#include "lists/lists_rules.h"
#include "lists/ui/form_list_fulfillment_options.h"
#include "lists/ui/form_list_members.h"
#include "lists/ui/lists_dialogs.h"
#include "lists/ui/lists_ui_support.h"

namespace bv {

using namespace cairn;

namespace {

constexpr const char* ListsPositionKey = "FormLists";

const char* StateText(TDataSetState State) {
  switch (State) {
    case dsBrowse:
      return "Browse";
    case dsEdit:
      return "Edit";
    case dsInsert:
      return "Insert";
    case dsInactive:
      return "Inactive";
    default:
      return "";
  }
}

// A button that stands for an action: its click runs it, and it shows and enables with it.
QPushButton* ActionButton(const QString& Caption, QAction* Action, QWidget* Parent) {
  auto* Button = new QPushButton(Caption, Parent);
  // mid(6) cuts the word Action off the name: ActionAddList gives ButtonAddList. An action passed
  // here must therefore have a name starting with those six letters.
  Button->setObjectName("Button" + Action->objectName().mid(6));
  Button->setAutoDefault(false);
  QObject::connect(Button, &QPushButton::clicked, Action, &QAction::trigger);
  // The button copies the action's state when the action changes, so hiding an action in FormShow
  // hides its button as well; nothing is copied at the moment of creation.
  QObject::connect(Action, &QAction::changed, Button, [Button, Action] {
    Button->setVisible(Action->isVisible());
    Button->setEnabled(Action->isEnabled());
  });
  return Button;
}

}  // namespace

TFormLists::TFormLists(TDataModule1& Module, QWidget* Parent)
    : QMainWindow(Parent), FModule(Module) {
  setObjectName("FormLists");
  setWindowTitle("Lists Maintenance");
  // Closing deletes the window, so it must be created with new, and nothing may use a pointer to
  // it after the close has taken effect.
  setAttribute(Qt::WA_DeleteOnClose);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FLists = std::make_unique<TDataModuleLists>(Module);
  QApplication::restoreOverrideCursor();
  FRules = std::make_unique<TListsRules>(*FLists);

  // Comes before BuildBottomBar, whose ActionButton reads the name of an action that must already
  // exist.
  BuildMenus();
  auto* Central = new QWidget(this);
  auto* Layout = new QVBoxLayout(Central);
  FPages = new QTabWidget(Central);
  FPages->setObjectName("PageControlLists");
  FEditPage = BuildEditPage();
  FPages->addTab(FEditPage, "&Edit Current List");
  FPages->addTab(BuildBrowsePage(), "&Browse Lists");
  Layout->addWidget(FPages, 1);
  Layout->addWidget(BuildBottomBar());
  setCentralWidget(Central);
  // Connected after both pages are in, because adding the first one already raises currentChanged.
  connect(FPages, &QTabWidget::currentChanged, this, [this] { RefreshGrid(); });

  FPaneName = new QLabel(this);
  FPaneName->setObjectName("StatusPaneListName");
  FPaneState = new QLabel(this);
  FPaneState->setObjectName("StatusPaneState");
  FPaneClock = new QLabel(this);
  FPaneClock->setObjectName("StatusPaneClock");
  statusBar()->addWidget(FPaneName, 1);
  statusBar()->addWidget(FPaneState);
  statusBar()->addPermanentWidget(FPaneClock);
  auto* Clock = new QTimer(this);
  connect(Clock, &QTimer::timeout, this,
          [this] { FPaneClock->setText(ToQString(TimeToStr(Now()))); });
  Clock->start(1000);
  FPaneClock->setText(ToQString(TimeToStr(Now())));

  TDataSource& Source = FLists->DataSourceLists();
  // Set once the pane labels exist, because UpdatePanes writes to them on each of these events. A
  // change to a field other than the two methods updates the panes only.
  Source.SetOnDataChange([this](TDataSource&, TField* Field) {
    // The defaults' consistency whenever the choices change, or another list is shown.
    if (!Field || SameName(Field->FieldName(), "Service_Method") ||
        SameName(Field->FieldName(), "Item_Method"))
      ListChanged();
    UpdatePanes();
  });
  // The second update waits for the event loop, with this window as its context, so Qt drops it if
  // the window is gone by then.
  Source.SetOnStateChange([this](TDataSource& S) {
    UpdatePanes();
    // Once the save or cancel under way has put the dataset on its row again.
    if (S.State() == dsBrowse)
      QTimer::singleShot(0, this, [this] {
        RefreshGrid();
        UpdatePanes();
      });
  });

  resize(640, 560);
  // The top left corner, unless a position was kept.
  if (QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().topLeft());
  try {
    TPositionedWidget Position(*this);
    SetFormPos(Position, ListsPositionKey, Module.UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TFormLists.SetFormPos", E.what());
  }
}

TFormLists::~TFormLists() {
  // The links go before the data module they read.
  FModel.reset();
  // From here on no child widget may signal a window that is half taken down. The order below
  // follows who uses whom: the event handlers that capture this are cleared, then the controls
  // bound to the data source go, then FRules, which was built on FLists, and FLists last.
  for (QWidget* W : findChildren<QWidget*>()) W->blockSignals(true);
  FLists->DataSourceLists().SetOnDataChange({});
  FLists->DataSourceLists().SetOnStateChange({});
  delete centralWidget();
  FRules.reset();
  FLists.reset();
}

QAction* TFormLists::Action(const char* Name) const {
  return findChild<QAction*>(Name);
}

void TFormLists::BuildMenus() {
  const auto Add = [this](QMenu* Menu, const char* Name, const char* Caption, auto Slot) {
    auto* A = new QAction(Caption, this);
    A->setObjectName(Name);
    connect(A, &QAction::triggered, this, Slot);
    if (Menu) Menu->addAction(A);
    return A;
  };
  QMenu* File = menuBar()->addMenu("&File");
  Add(File, "ActionClose", "&Close", [this] { close(); });
  QMenu* Edit = menuBar()->addMenu("&Edit");
  Add(Edit, "ActionCreateNewList", "Create New List", [this] { ActionAddListExecute(); });
  Add(Edit, "ActionEditList", "Edit List", [this] { FPages->setCurrentWidget(FEditPage); });
  Add(Edit, "ActionDeleteList", "Delete List", [this] { ActionDeleteListExecute(); });
  QMenu* View = menuBar()->addMenu("&View");
  Add(View, "ActionEditListMembers", "View and Edit Members",
      [this] { ActionEditListMembersExecute(); });
  Add(View, "ActionBrowse", "Browse", [this] { FPages->setCurrentIndex(1); });
  QMenu* Utilities = menuBar()->addMenu("&Utilities");
  Add(Utilities, "ActionFulfill", "Fulfill", [this] { ActionFulfillExecute(); });
  Add(Utilities, "ActionCancelPending", "Cancel All Pending Requests",
      [this] { ActionCancelPendingExecute(); });
  Add(Utilities, "DeleteDeliveryRequestForSpecifiedDate", "Delete Requests for Specific Date",
      [this] { DeleteDeliveryRequestForSpecifiedDateExecute(); });
  QMenu* Help = menuBar()->addMenu("&Help");
  Add(Help, "ActionAbout", "About", [this] { ActionAboutExecute(); });
  // Belongs to no menu: it exists for the Add List button. Create New List runs the same method
  // under its own name, so read-only has to hide both.
  Add(nullptr, "ActionAddList", "Add List", [this] { ActionAddListExecute(); });
}

QWidget* TFormLists::BuildEditPage() {
  TDataSource* Source = &FLists->DataSourceLists();
  auto* Page = new QWidget(this);
  Page->setObjectName("TabEditCurrentList");
  auto* Layout = new QVBoxLayout(Page);
  auto* Fields = new QFormLayout;
  auto* Name = new TDBEdit(Page);
  Name->setObjectName("DBEditListName");
  Name->SetDataSource(Source);
  Name->SetDataField("List_Name");
  Name->setMaxLength(50);
  auto* NameLabel = new QLabel("List &Name:", Page);
  NameLabel->setBuddy(Name);
  Fields->addRow(NameLabel, Name);
  auto* Description = new TDBRichEdit(Page);
  Description->setObjectName("DBMemoListDesc");
  Description->setAcceptRichText(false);
  Description->SetDataSource(Source);
  Description->SetDataField("List_Desc");
  Description->setTabChangesFocus(true);
  Description->setMinimumHeight(Description->fontMetrics().lineSpacing() * 4);
  auto* DescriptionLabel = new QLabel("&Description:", Page);
  DescriptionLabel->setBuddy(Description);
  Fields->addRow(DescriptionLabel, Description);
  auto* AddMode = new TDBComboBox(Page);
  AddMode->setObjectName("DBComboBoxAddMode");
  AddMode->addItem("Add to existing members", "A");
  AddMode->addItem("Replace existing members", "R");
  AddMode->SetDataSource(Source);
  AddMode->SetDataField("Add_Mode");
  auto* AddModeLabel = new QLabel("Default &Member Add Mode", Page);
  AddModeLabel->setBuddy(AddMode);
  Fields->addRow(AddModeLabel, AddMode);
  Layout->addLayout(Fields);

  // Shown for the list, changed elsewhere (the copy dialog and the fulfilment choices).
  const TFulfilmentOptionWidgets Options =
      BuildFulfilmentOptions(Page, *Source, FLists->QueryServices(), FLists->QueryItems(),
                             {"Service to Use for Fulfillment", "Specified Service:", 99});
  FServicePicker = Options.ServicePicker;
  FItemPicker = Options.ItemPicker;
  FServiceMethod = Options.ServiceMethod;
  FItemMethod = Options.ItemMethod;
  Options.Group->setEnabled(false);
  Layout->addWidget(Options.Group);

  auto* By = new QFormLayout;
  auto* UpdatedBy = new TDBEdit(Page);
  UpdatedBy->setObjectName("DBEditUpdatedBy");
  UpdatedBy->SetDataSource(Source);
  UpdatedBy->SetDataField("Updated_By");
  UpdatedBy->SetReadOnly(true);
  UpdatedBy->setFocusPolicy(Qt::NoFocus);
  By->addRow("Edited/Updated by:", UpdatedBy);
  Layout->addLayout(By);
  Layout->addStretch();
  return Page;
}

QWidget* TFormLists::BuildBrowsePage() {
  auto* Page = new QWidget(this);
  Page->setObjectName("TabBrowseLists");
  auto* Layout = new QVBoxLayout(Page);
  FModel = std::make_unique<TDataSetGridModel>(FLists->QueryLists());
  FModel->SetAllFields(true);
  FGrid = new QTableView(Page);
  FGrid->setObjectName("GridLists");
  FGrid->setModel(FModel.get());
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setAlternatingRowColors(true);
  FGrid->horizontalHeader()->setStretchLastSection(true);
  FGrid->verticalHeader()->hide();
  Layout->addWidget(FGrid);
  connect(FGrid, &QTableView::clicked, this, [this](const QModelIndex& Index) {
    try {
      TCairnQuery& Lists = FLists->QueryLists();
      // A grid row is turned into a record by counting from the top: clicking the fifth row, index
      // 4, goes to the first record and moves on by 4. This holds as long as the model lists the
      // records in dataset order.
      Lists.First();
      Lists.MoveBy(Index.row());
    } catch (const std::exception& E) {
      ShowError(E, "GridLists");
    }
  });
  connect(FGrid, &QTableView::doubleClicked, this, [this] { FPages->setCurrentWidget(FEditPage); });
  return Page;
}

QWidget* TFormLists::BuildBottomBar() {
  auto* Bar = new QWidget(this);
  auto* Row = new QHBoxLayout(Bar);
  Row->setContentsMargins(0, 0, 0, 0);
  Row->addWidget(BuildNavigator(Bar, {"First", "Prior", "Next", "Last", "Insert", "Post", "Cancel"},
                                [this](const std::string& Button) { Navigate(Button); }));
  Row->addStretch(1);
  Row->addWidget(ActionButton("&Add List", Action("ActionAddList"), Bar));
  Row->addWidget(ActionButton("&Delete List", Action("ActionDeleteList"), Bar));
  Row->addWidget(ActionButton("Edit &Members", Action("ActionEditListMembers"), Bar));
  Row->addWidget(ActionButton("Fu&lfill", Action("ActionFulfill"), Bar));
  auto* Close = new QPushButton("&Close", Bar);
  Close->setObjectName("ButtonClose");
  Close->setAutoDefault(false);
  connect(Close, &QPushButton::clicked, this, &QWidget::close);
  Row->addWidget(Close);
  return Bar;
}

// The result counts as soon as the hook returns, so a hook that leaves the dialog open gives 0,
// Rejected, and a command that needs acceptance stops there.
int TFormLists::RunDialog(QDialog& Dialog) {
  if (OnDialogShown) {
    Dialog.show();
    OnDialogShown(Dialog);
    return Dialog.result();
  }
  return Dialog.exec();
}

void TFormLists::ShowError(const std::exception& E, const char* Where) {
  LogError(std::string("TFormLists.") + Where, E.what());
  FModule.Prompt().Show(pkError, E.what());
}

void TFormLists::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  if (FShown) return;
  FShown = true;
  // After the window is up, so that the rights it was handed are there.
  QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TFormLists::FormShow() {
  try {
    // Rights are settled before the queries are opened; if that fails, the message is shown and
    // the window closes itself.
    FReadOnly = FRules->ApplyRights(FromQString(FRights)) == laReadOnly;
  } catch (const std::exception& E) {
    ShowError(E, "FormShow");
    close();
    return;
  }
  if (FReadOnly) {
    // Hiding an action takes away its menu item and, through ActionButton, its bottom button
    // together. The navigator's buttons are not tied to these actions and are disabled one by one.
    for (const char* Name :
         {"ActionDeleteList", "DeleteDeliveryRequestForSpecifiedDate", "ActionFulfill",
          "ActionCancelPending", "ActionAddList", "ActionCreateNewList"})
      Action(Name)->setVisible(false);
    for (const char* Name : {"NavigatorInsert", "NavigatorPost", "NavigatorCancel"})
      findChild<QPushButton*>(Name)->setEnabled(false);
  }
  try {
    TWaitCursor Wait;
    FRules->OpenQueries();
  } catch (const std::exception& E) {
    ShowError(E, "FormShow");
  }
  // FApplying holds ListChanged off while the pickers are filled; the call after it then does the
  // work once, with both complete.
  FApplying = true;
  FillPickList(*FServicePicker, FLists->QueryServices(), "Service_Desc", "Service_ID");
  FillPickList(*FItemPicker, FLists->QueryItems(), "Meal_Item", "Item_ID");
  FApplying = false;
  ListChanged();
  RefreshGrid();
  UpdatePanes();
}

// Brings the service and item choices into line with the rules for the current list. The rules may
// themselves change fields, which would raise the data event and lead back here, so FApplying
// makes a nested call return at once. Errors are logged and not shown, and the flag is still
// cleared afterwards.
void TFormLists::ListChanged() {
  if (FApplying) return;
  FApplying = true;
  try {
    FRules->ServiceChoiceChanged();
    FRules->ItemsChoiceChanged();
  } catch (const std::exception& E) {
    LogError("TFormLists.ListChanged", E.what());
  }
  const TCairnQuery& Lists = FLists->QueryLists();
  const bool Open = Lists.Active() && !Lists.IsEmpty();
  // The picker is enabled only when a list is open and its Service_Method is S; an empty or closed
  // dataset is caught by Open before the field is read.
  FServicePicker->setEnabled(Open && Lists.FieldByName("Service_Method")->AsString() == "S");
  FApplying = false;
}

void TFormLists::UpdatePanes() {
  const TCairnQuery& Lists = FLists->QueryLists();
  FPaneName->setText(ToQString(FLists->CurrentListName()));
  FPaneState->setText(StateText(Lists.State()));
}

void TFormLists::RefreshGrid() {
  // Reading the rows moves the dataset, which would save a row being edited.
  if (!FModel || !FGrid || FLists->ListEditing()) return;
  TCairnQuery& Query = FLists->QueryLists();
  // Reload moves the dataset, so the bound controls and ListChanged are kept quiet meanwhile. Both
  // must be undone on each way out, which is why the catch below repeats the two steps before
  // passing the exception on; otherwise the controls would stay frozen.
  Query.DisableControls();
  FApplying = true;
  try {
    FModel->Reload();
  } catch (...) {
    FApplying = false;
    Query.EnableControls();
    throw;
  }
  FApplying = false;
  Query.EnableControls();
  static const std::vector<TGridColumn> Columns = {
      {"List_Name", 25, "List", true},
      {"List_Desc", 30, "Description", true},
      {"Service_Used_Named", 22, "Assigned Service", true},
      {"Updated_By", 14, "Updated By", true},
      {"Create_Date", 10, "Created", true},
      {"Last_Update", 18, "Updated", true},
  };
  TGridLayoutView::Apply(*FGrid, Columns);
  const TCairnQuery& Lists = FLists->QueryLists();
  // RecNo counts from 1 and grid rows from 0, so record 3 selects row 2. With no list to show the
  // value is -1 and nothing is selected. The cast lets RecNo be called through the const
  // reference.
  const int Row =
      Lists.Active() && !Lists.IsEmpty() ? const_cast<TCairnQuery&>(Lists).RecNo() - 1 : -1;
  if (Row >= 0 && Row < FModel->rowCount()) FGrid->selectRow(Row);
}

void TFormLists::Navigate(std::string_view Button) {
  const std::string_view B = Button;
  TCairnQuery& Lists = FLists->QueryLists();
  try {
    if (!Lists.Active()) return;
    if (B == "First") Lists.First();
    if (B == "Prior") Lists.Prior();
    if (B == "Next") Lists.Next();
    if (B == "Last") Lists.Last();
    // Insert is the same as Add List, which handles its own errors. Post and Cancel need a list
    // being edited; without one they do nothing.
    if (B == "Insert") ActionAddListExecute();
    if (B == "Post" && FLists->ListEditing()) Lists.Post();
    if (B == "Cancel" && FLists->ListEditing()) Lists.Cancel();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    ShowError(E, "Navigate");
  }
  // Runs after a failure too. When the command has left a list being edited, RefreshGrid returns
  // without touching the rows.
  RefreshGrid();
}

void TFormLists::ActionAddListExecute() {
  try {
    TCairnQuery& Lists = FLists->QueryLists();
    if (!Lists.Active()) return;
    // Append only opens a new record; a later post stores it. The page is switched and the name
    // focused afterwards, so typing goes into the new record.
    Lists.Append();
    FPages->setCurrentWidget(FEditPage);
    if (auto* Name = findChild<QWidget*>("DBEditListName")) Name->setFocus();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    ShowError(E, "ActionAddList");
  }
}

void TFormLists::ActionEditListMembersExecute() {
  try {
    // Settling comes before the key is read, so the members opened belong to the list that is
    // current afterwards. False stops the command.
    if (!FRules->SettleBeforeMembers()) return;
    const std::optional<int32_t> ListID = FLists->CurrentListID();
    if (!ListID) return;
    OpenMembers(*ListID);
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    ShowError(E, "ActionEditListMembers");
  }
}

void TFormLists::ActionDeleteListExecute() {
  try {
    FRules->DeleteList();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    ShowError(E, "ActionDeleteList");
  }
  RefreshGrid();
  UpdatePanes();
}

void TFormLists::ActionFulfillExecute() {
  try {
    TFormListFulfillmentOptions Dialog(*FLists, this);
    // With no current list the key -1 is passed. The result is not needed: when the list is not
    // found SelectList has given its warning, and the dialog still opens for another list to be
    // picked.
    Dialog.SelectList(FLists->CurrentListID().value_or(-1));
    if (RunDialog(Dialog) != QDialog::Accepted) return;
    const TFulfilmentOptions Options = Dialog.Options();
    TListFulfilment(*FLists).Fulfill(Options);
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    ShowError(E, "ActionFulfill");
  }
}

void TFormLists::ActionCancelPendingExecute() {
  try {
    const std::optional<int32_t> ListID = FLists->CurrentListID();
    if (!ListID) return;
    TListFulfilment(*FLists).CancelPendingRequests(*ListID, FLists->CurrentListName());
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    ShowError(E, "ActionCancelPending");
  }
}

void TFormLists::DeleteDeliveryRequestForSpecifiedDateExecute() {
  try {
    const std::optional<int32_t> ListID = FLists->CurrentListID();
    if (!ListID) return;
    TFormDeleteDeliveryRequestsDate Dialog(this);
    if (RunDialog(Dialog) != QDialog::Accepted) return;
    TListFulfilment(*FLists).DeleteRequestsForDate(*ListID, FLists->CurrentListName(),
                                                   Dialog.SelectedDate());
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    ShowError(E, "DeleteDeliveryRequestForSpecifiedDate");
  }
}

void TFormLists::OpenMembers(int32_t ListID) {
  // The members window lives on the stack and is gone when this method returns, so its reference
  // to the data module does not outlast the module. It gets the same rights letter as this window.
  TFormListMembers Members(*FLists, ListID, FRights, this);
  RunDialog(Members);
}

void TFormLists::ActionAboutExecute() {
  TFormListsAbout About(this);
  RunDialog(About);
}

void TFormLists::closeEvent(QCloseEvent* Event) {
  try {
    // A refusal keeps the window open and its queries with it. A standard exception, here or in
    // closing the queries, is shown but does not prevent the closing, and one from saving the
    // position is only logged.
    if (!FRules->SettleBeforeClosing()) {
      Event->ignore();
      return;
    }
    for (TCairnQuery* Q : {&FLists->QueryItems(), &FLists->QueryServices(), &FLists->QueryLists()})
      Q->Close();
  } catch (const std::exception& E) {
    ShowError(E, "Close");
  }
  try {
    TPositionedWidget Position(*this);
    SaveFormPos(Position, ListsPositionKey, FModule.UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TFormLists.SaveFormPos", E.what());
  }
  QMainWindow::closeEvent(Event);
}

void TFormLists::keyPressEvent(QKeyEvent* Event) {
  // QMainWindow does not close on Escape by itself as QDialog does. Only the bare key counts;
  // combined with a modifier it goes to the base class.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QMainWindow::keyPressEvent(Event);
}

}  // namespace bv
