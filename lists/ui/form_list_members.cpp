/*
 * Runs the window in which one list's members are browsed, marked and changed. The constructor
 * builds the menus, top bar, grid and status bar around FRules, which gives access to the working
 * copy of the members; the data is read when the window is first shown. Menu actions run inside
 * Command, which catches errors, and call methods that work through FRules or TMemberAdditions.
 * The screen is then brought up to date by ShowRows, or by Reload when the copy must be read
 * again. FSorting keeps such updates of the sort box from being taken for the user's choice.
 */
#include "lists/ui/form_list_members.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/ini_file.h"
#include "app/rules_support.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/grid_layout.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/client_dataset.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "lists/data_module_lists.h"
#include "lists/list_members_rules.h"
#include "lists/member_additions.h"
#include "lists/ui/form_add_list_members.h"
#include "lists/ui/form_list_member_view.h"
#include "lists/ui/form_save_to_new_list.h"
#include "lists/ui/lists_dialogs.h"
#include "lists/ui/lists_ui_support.h"

namespace bv {

using namespace cairn;

namespace {

// SetFormPos and SaveFormPos must get the same key, or the saved position is not found again.
// GridName matters in the same way for the column layout: it is the grid's object name and goes
// into the ini section's name.
constexpr const char* PositionKey = "FormListMembers";
constexpr const char* GridName = "wwDBGridListMembers";

// The columns' widths in characters, in the order of the member grid's columns.
constexpr int ColumnWidths[] = {10, 12, 14, 22, 12, 5, 6, 5, 18, 5, 10, 10,
                                5,  16, 6,  5,  3,  3, 3, 3, 3,  3, 3,  10};

}  // namespace

TFormListMembers::TFormListMembers(TDataModuleLists& Lists, int32_t ListID, const QString& Rights,
                                   QWidget* Parent)
    : QDialog(Parent),
      FLists(Lists),
      FRules(std::make_unique<TListMembersRules>(Lists, ListID)),
      FRights(Rights) {
  setObjectName("FormListMembers");
  setWindowTitle("List Members");
  FOwnFileDialogs = std::make_unique<TQtFileDialogs>(this);
  FFileDialogs = FOwnFileDialogs.get();
  FClientRecordSource = std::make_unique<TDataSource>();
  FClientRecordSource->SetDataSet(&FRules->QueryClientRecord());

  auto* Layout = new QVBoxLayout(this);
  auto* Bar = new QMenuBar(this);
  // The menus come before the top bar because the Add and Remove buttons below connect to actions
  // that Action finds by name; before BuildMenus has run it would return null.
  BuildMenus(*Bar);
  Layout->setMenuBar(Bar);

  auto* Top = new QHBoxLayout;
  QWidget* Navigator = BuildNavigator(
      this, {"First", "Prior", "Next", "Last", "Post", "Cancel"}, [this](const std::string& Name) {
        Command("Navigate", [&] {
          TClientDataSet& Copy = FRules->ClientDataSetListMembers();
          if (!Copy.Active()) return;
          if (Name == "Post" || Name == "Cancel") {
            if (Copy.State() == dsEdit || Copy.State() == dsInsert) {
              if (Name == "Post")
                Copy.Post();
              else
                Copy.Cancel();
            }
            ShowRows();
            return;
          }
          const int Rows = FGrid->Model() ? FGrid->Model()->rowCount() : 0;
          int Row = FGrid->CurrentRow();
          // Prior and Next stop at the ends. With 10 rows and row 9 current, Next gives min(9, 10)
          // = 9; from row 0, Prior gives max(0, -1) = 0.
          if (Name == "First") Row = 0;
          if (Name == "Prior") Row = std::max(0, Row - 1);
          if (Name == "Next") Row = std::min(Rows - 1, Row + 1);
          if (Name == "Last") Row = Rows - 1;
          FGrid->SetCurrentRow(Row);
        });
      });
  Top->addWidget(Navigator);
  FAddButton = new QPushButton("&Add", this);
  FAddButton->setObjectName("ButtonAdd");
  FAddButton->setAutoDefault(false);
  connect(FAddButton, &QPushButton::clicked, Action("ActionAddNames"), &QAction::trigger);
  FRemoveButton = new QPushButton("&Remove", this);
  FRemoveButton->setObjectName("ButtonRemove");
  FRemoveButton->setAutoDefault(false);
  connect(FRemoveButton, &QPushButton::clicked, Action("ActionRemoveSelected"), &QAction::trigger);
  Top->addWidget(FAddButton);
  Top->addWidget(FRemoveButton);
  Top->addSpacing(12);
  FSort = new QComboBox(this);
  FSort->setObjectName("ComboBoxSort");
  // The entries keep the order of MemberSortOrders, because the chosen index itself is handed to
  // SetSortOrder. The signal is connected further down, after the filling, since the first entry
  // added moves the index from -1 to 0 and would count as a choice.
  for (const TMemberSortOrder& Order : MemberSortOrders()) FSort->addItem(Order.Entry);
  auto* SortLabel = new QLabel("S&ort:", this);
  SortLabel->setBuddy(FSort);
  Top->addWidget(SortLabel);
  Top->addWidget(FSort);
  FSearch = new QLineEdit(this);
  FSearch->setObjectName("EditSearch");
  FSearch->setMinimumWidth(FSearch->fontMetrics().horizontalAdvance("M") * 14);
  auto* SearchLabel = new QLabel("&Search:", this);
  SearchLabel->setBuddy(FSearch);
  Top->addWidget(SearchLabel);
  Top->addWidget(FSearch, 1);
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Close->setAutoDefault(false);
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  Top->addWidget(Close);
  Layout->addLayout(Top);

  BuildGrid();
  Layout->addWidget(FGrid, 1);

  auto* Status = new QStatusBar(this);
  Status->setSizeGripEnabled(false);
  FProgress = new QProgressBar(Status);
  FProgress->setObjectName("ProgressBar");
  FProgress->setRange(0, 100);
  FProgress->setValue(0);
  FProgress->setMaximumWidth(200);
  FPaneFilter = new QLabel("Filter: None", Status);
  FPaneFilter->setObjectName("PaneFilter");
  FPaneCount = new QLabel(Status);
  FPaneCount->setObjectName("PaneCount");
  Status->addWidget(FProgress);
  Status->addWidget(FPaneFilter, 1);
  Status->addPermanentWidget(FPaneCount);
  Layout->addWidget(Status);
  FRules->OnProgress = [this](int Percent) { ShowProgress(Percent); };

  connect(FSort, &QComboBox::currentIndexChanged, this, [this](int Index) {
    // FSorting is set while code moves the box to match FRules, and an index below 0 means nothing
    // is chosen; neither is a request to sort.
    if (FSorting || Index < 0) return;
    Command("Sort", [&] {
      FRules->SetSortOrder(Index);
      FGrid->SetGroupField("");
      ShowRows();
    });
  });
  // Typed in capitals, found in the current order.
  connect(FSearch, &QLineEdit::textEdited, this, [this](const QString& Text) {
    const int Cursor = FSearch->cursorPosition();
    const QString Upper = Text.toUpper();
    if (Upper != Text) {
      // setText does not raise textEdited, so this handler does not call itself. It does put the
      // cursor at the end, hence the position noted above, which keeps typing in the middle of the
      // text possible.
      FSearch->setText(Upper);
      FSearch->setCursorPosition(Cursor);
    }
    if (Upper.isEmpty()) return;
    Command("Search", [&] {
      if (FRules->IncrementalSearch(FromQString(Upper)))
        FGrid->SetCurrentRow(FGrid->Model()->CurrentRecordRow());
    });
  });
  resize(1000, 560);
}

TFormListMembers::~TFormListMembers() {
  // The grid and the controls go before the copy they show.
  delete FGrid;
  FClientRecordSource.reset();
}

// Looks the action up among the window's descendants by the object name given in BuildMenus. An
// unknown name gives null, so a renamed action must be renamed wherever it is looked up: the
// buttons, FormShow and UpdatePanes.
QAction* TFormListMembers::Action(const char* Name) const {
  return findChild<QAction*>(Name);
}

QMenu* TFormListMembers::Menu(const char* Name) const {
  return findChild<QMenu*>(Name);
}

void TFormListMembers::BuildMenus(QMenuBar& Bar) {
  const auto AddMenu = [&Bar](QMenu* Parent, const char* Name, const char* Caption) {
    QMenu* Menu = Parent ? Parent->addMenu(Caption) : Bar.addMenu(Caption);
    Menu->setObjectName(Name);
    return Menu;
  };
  // Makes an action whose trigger runs Work inside Command, so an exception in a menu command is
  // shown rather than escaping into Qt's event loop. The action's name also labels its log entry,
  // such as TFormListMembers.ActionRemoveAll.
  const auto Add = [this](QMenu* Menu, const char* Name, const char* Caption,
                          std::function<void()> Work) {
    auto* A = new QAction(Caption, this);
    A->setObjectName(Name);
    const std::string Command = Name;
    connect(A, &QAction::triggered, this,
            [this, Command, Work] { this->Command(Command.c_str(), Work); });
    Menu->addAction(A);
    return A;
  };
  QMenu* File = AddMenu(nullptr, "MenuFile", "&File");
  Add(File, "ActionClose", "Close", [this] { accept(); });

  QMenu* Members = AddMenu(nullptr, "MenuManageMembers", "&Manage Members");
  Add(Members, "ActionAddNames", "Add Names to List", [this] { AddNamesToList(); });
  Add(Members, "ActionRemoveSelected", "Remove selected names from list",
      [this] { RemoveSelectedNames(); });
  Add(Members, "ActionRemoveAll", "Remove all names from list", [this] { RemoveAllNames(); });
  Add(Members, "ActionCopySelected", "Copy selected names to another list",
      [this] { CopySelectedNames(); });
  Add(Members, "ActionViewMember", "View Current List Member", [this] { ViewCurrentMember(); });

  QMenu* Marks = AddMenu(nullptr, "MenuCheckmarks", "M&anage Checkmarks and Visibility");
  const auto Marking = [this](std::function<void()> Work) {
    return [this, Work] {
      Work();
      ShowRows();
    };
  };
  Add(Marks, "ActionCheckAllInvited", "Check all Invited checkmarks",
      Marking([this] { FRules->SetAllInvited(true); }));
  Add(Marks, "ActionClearAllInvited", "Clear all Invited checkmarks",
      Marking([this] { FRules->SetAllInvited(false); }));
  Add(Marks, "ActionCheckSelectedConfirmed", "Check selected RSVP checkmarks",
      Marking([this] { FRules->SetSelectedConfirmed(SelectedIDs(), true); }));
  Add(Marks, "ActionCheckAllConfirmed", "Check all Confirmed checkmarks",
      Marking([this] { FRules->SetAllConfirmed(true); }));
  Add(Marks, "ActionClearSelectedConfirmed", "Clear selected Confirmed checkmarks",
      Marking([this] { FRules->SetSelectedConfirmed(SelectedIDs(), false); }));
  Add(Marks, "ActionClearAllConfirmed", "Clear all Confirmed checkmarks",
      Marking([this] { FRules->SetAllConfirmed(false); }));
  Add(Marks, "ActionSetQuantities", "Set selected quantities", [this] { SetSelectedQuantities(); });
  const char* Filters[][2] = {
      {"ActionFilterConfirmed", "Filter list to Confirmed status is checked"},
      {"ActionFilterNotConfirmed", "Filter list to Confirmed status is not checked"},
      {"ActionFilterUnknown", "Filter list to Confirmed status is unknown"},
  };
  for (int I = 0; I < 3; ++I) {
    // The number becomes a TConfirmedFilter by a cast in ToggleFilter, so the rows of Filters must
    // stand in the order of that enum's values from 1 to 3.
    const int Filter = I + 1;
    Add(Marks, Filters[I][0], Filters[I][1], [this, Filter] {
      ToggleFilter(Filter);
    })->setCheckable(true);
  }
  Add(Marks, "ActionHideDays", "Hide specified delivery days", [this] { HideDeliveryDays(); });
  Add(Marks, "ActionHideSelected", "Hide selected names",
      Marking([this] { FRules->HideSelected(SelectedIDs()); }));
  Add(Marks, "ActionMakeAllVisible", "Make all names visible",
      Marking([this] { FRules->MakeAllVisible(); }));

  QMenu* Reports = AddMenu(nullptr, "MenuReports", "F&iltered Reports");
  QMenu* Print = AddMenu(Reports, "MenuPrint", "Print");
  Add(Print, "ActionPrintAllInfo", "Complete Information", [this] { PrintReport(mrAllInfo); });
  Add(Print, "ActionPrintPhoneList", "Phone List", [this] { PrintReport(mrPhoneList); });
  Add(Print, "ActionPrintLabels", "Address Labels", [this] { PrintReport(mrAddressLabels); });
  QMenu* Export = AddMenu(Reports, "MenuExport", "Export");
  Add(Export, "ActionExportSylk", "SYLK (For Excel)", [this] { ExportRows(SylkExport); });
  Add(Export, "ActionExportDelimited", "Delimited Text", [this] { ExportRows(DelimitedExport); });
  Add(Export, "ActionExportXml", "XML", [this] { ExportRows(XmlExport); });
}

void TFormListMembers::BuildGrid() {
  FGrid = new TMultiSelectGrid(this);
  FGrid->setObjectName(GridName);
  std::vector<TGridColumn> Layout;
  const std::vector<TMemberColumn>& Columns = MemberGridColumns();
  // Widths are matched to columns by position alone. MemberGridColumns must not have more entries
  // than the 24 in ColumnWidths, and a column inserted or moved there needs the same change here.
  for (size_t I = 0; I < Columns.size(); ++I)
    Layout.push_back({Columns[I].Field, ColumnWidths[I], Columns[I].Title, Columns[I].ReadOnly});
  FGrid->SetDefaultLayout(Layout);
  FGrid->SetEditableFields({"Invited", "Confirmed", "Quantity"});
  FGrid->SetSpinEditor("Quantity", 0, 999, 0, 1);
  FGrid->SetOnError([this](const std::exception& E) {
    LogError("TFormListMembers.Grid", E.what());
    FLists.Module().Prompt().Show(pkError, E.what());
  });
  FGrid->SetDataSet(FRules->ClientDataSetListMembers());
  FGrid->Model()->SetCheckBoxField("Invited");
  FGrid->Model()->SetCheckBoxField("Confirmed");
  connect(FGrid, &TMultiSelectGrid::RowDoubleClicked, this,
          [this] { Command("ViewMember", [this] { ViewCurrentMember(); }); });
  connect(FGrid, &TMultiSelectGrid::TitleClicked, this, [this](const QString& Field) {
    Command("Sort", [&] {
      if (!FRules->SortByColumn(FromQString(Field))) return;
      FSorting = true;
      // Moving the box raises currentIndexChanged. Without the guard its handler would sort again
      // by the box's entry and drop the grouping that belongs to this click.
      FSort->setCurrentIndex(FRules->SortOrder());
      FSorting = false;
      FGrid->SetGroupField(FRules->GroupingField());
      ShowRows();
    });
  });
  // An edit in the grid changes the sum under the quantities.
  connect(FGrid->Model(), &QAbstractItemModel::dataChanged, this, [this] { UpdateFooters(); });
}

// With the hook set, the dialog is shown without waiting and its result is read as soon as the
// hook returns, so the hook must accept it before then; a dialog still open reports 0, which is
// Rejected.
int TFormListMembers::RunDialog(QDialog& Dialog) {
  if (OnDialogShown) {
    Dialog.show();
    OnDialogShown(Dialog);
    return Dialog.result();
  }
  return Dialog.exec();
}

// EAbort ends a command quietly; other standard exceptions are logged and shown and go no further.
// The progress bar returns to 0 in each of these cases, and the caller gets no sign that the work
// failed.
void TFormListMembers::Command(const char* Name, const std::function<void()>& Work) {
  try {
    Work();
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    LogError(std::string("TFormListMembers.") + Name, E.what());
    FLists.Module().Prompt().Show(pkError, E.what());
  }
  FProgress->setValue(0);
}

void TFormListMembers::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TFormListMembers::FormShow() {
  try {
    TPositionedWidget Position(*this);
    SetFormPos(Position, PositionKey, FLists.Module().UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TFormListMembers.SetFormPos", E.what());
  }
  setWindowTitle(ToQString(FRules->Caption()));
  try {
    // Rights come before the data: if applying them fails, the window is rejected without opening
    // the members. ReadOnly is asked only after ApplyRights has returned.
    FRules->ApplyRights(FromQString(FRights));
  } catch (const std::exception& E) {
    LogError("TFormListMembers.FormShow", E.what());
    FLists.Module().Prompt().Show(pkError, E.what());
    reject();
    return;
  }
  FReadOnly = FRules->ReadOnly();
  // Read-only hides both menus, disables the actions behind the Add and Remove buttons, and
  // empties the set of editable fields. View Current List Member sits in one of the hidden menus,
  // but a double-click on a row still opens it.
  if (FReadOnly) {
    for (const char* Name : {"MenuManageMembers", "MenuCheckmarks"})
      Menu(Name)->menuAction()->setVisible(false);
    for (const char* Name : {"ActionAddNames", "ActionRemoveSelected", "ActionRemoveAll"})
      Action(Name)->setEnabled(false);
    FAddButton->hide();
    FRemoveButton->hide();
    FGrid->SetEditableFields({});
  }
  Command("Open", [this] { Reload(); });
  // The columns are there once the copy is open.
  try {
    FGrid->LoadLayout(TIniFile(FLists.Module().UserIniFileName()),
                      GridLayoutSection(objectName().toStdString(), GridName));
  } catch (const std::exception& E) {
    LogError("TFormListMembers.LoadLayout", E.what());
  }
  FSearch->setFocus();
}

void TFormListMembers::Reload() {
  TWaitCursor Wait;
  FGrid->setUpdatesEnabled(false);
  // The destructor turns painting on again however Reload is left. Without it, an exception from
  // RefreshListMembers would leave the grid frozen on screen.
  struct TResume {
    QWidget* Grid;
    ~TResume() { Grid->setUpdatesEnabled(true); }
  } Resume{FGrid};
  FRules->RefreshListMembers();
  FGrid->SetGroupField("");
  ShowRows();
}

// The common last step of many commands: the grid is reloaded first, then the current row, sort
// box, footers and panes are brought into line with FRules. A grid that has rows but no current
// one gets row 0, so that commands on the current row have something to act on.
void TFormListMembers::ShowRows() {
  TClientDataSet& Copy = FRules->ClientDataSetListMembers();
  FGrid->Reload();
  if (Copy.Active() && !Copy.IsEmpty() && FGrid->CurrentRow() < 0) FGrid->SetCurrentRow(0);
  FSorting = true;
  FSort->setCurrentIndex(FRules->SortOrder());
  FSorting = false;
  UpdateFooters();
  UpdatePanes();
}

void TFormListMembers::ShowProgress(int Percent) {
  // Painted at once: the work runs on, in a transaction no other input may enter.
  FProgress->setValue(Percent);
  FProgress->repaint();
}

void TFormListMembers::UpdateFooters() {
  FGrid->SetFooterText("Quantity", ToQString(FRules->SumQuantityText()));
  FGrid->SetFooterText("Client_ID", ToQString(FRules->CountClientsText()));
}

void TFormListMembers::UpdatePanes() {
  FPaneFilter->setText(ToQString(FRules->FilterPaneText()));
  FPaneCount->setText(ToQString(FRules->CountPaneText()));
  const TConfirmedFilter Filter = FRules->ConfirmedFilter();
  // setChecked raises toggled but not triggered, so ticking the items here does not run
  // ToggleFilter. It also corrects the tick that Qt flips by itself on a click, leaving at most
  // one of the three set.
  Action("ActionFilterConfirmed")->setChecked(Filter == cfConfirmedYes);
  Action("ActionFilterNotConfirmed")->setChecked(Filter == cfConfirmedNo);
  Action("ActionFilterUnknown")->setChecked(Filter == cfConfirmedUnknown);
}

// Turns rows into Record_ID keys, so the rules need not know the grid's row numbers. A row whose
// cell is not a whole number is left out, so the result can be shorter than the selection, or
// empty.
std::vector<int32_t> TFormListMembers::SelectedIDs() const {
  std::vector<int32_t> IDs;
  for (const int Row : SelectedOrCurrentRows())
    if (const std::optional<int32_t> ID = WholeNumber(FGrid->Model()->Cell(Row, "Record_ID")))
      IDs.push_back(*ID);
  return IDs;
}

std::vector<int> TFormListMembers::SelectedOrCurrentRows() const {
  std::vector<int> Rows = FGrid->SelectedRows();
  // The row clicked on is the one meant when no others are picked.
  if (Rows.empty() && FGrid->CurrentRow() >= 0) Rows.push_back(FGrid->CurrentRow());
  return Rows;
}

std::optional<int32_t> TFormListMembers::CurrentID() const {
  const int Row = FGrid->CurrentRow();
  if (Row < 0) return std::nullopt;
  return WholeNumber(FGrid->Model()->Cell(Row, "Record_ID"));
}

void TFormListMembers::AddNamesToList() {
  TFormAddListMembers Dialog(FLists, this);
  if (RunDialog(Dialog) != QDialog::Accepted) return;
  TWaitCursor Wait;
  // The additions go through TMemberAdditions and not through the copy on screen, so the copy is
  // read again with Reload; when nothing was added there is nothing to read.
  const int32_t Added = TMemberAdditions(FLists).AddMembers(
      FRules->CurrentListID(), Dialog.Request(), [this](int Percent) { ShowProgress(Percent); });
  if (Added > 0) Reload();
}

// Unlike SelectedIDs, this leaves the list empty when no row is picked and passes the current
// row's key separately, so RemoveSelected can tell the two cases apart. When it returns false the
// rows are not shown again.
void TFormListMembers::RemoveSelectedNames() {
  std::vector<int32_t> IDs;
  for (const int Row : FGrid->SelectedRows())
    if (const std::optional<int32_t> ID = WholeNumber(FGrid->Model()->Cell(Row, "Record_ID")))
      IDs.push_back(*ID);
  if (FRules->RemoveSelected(IDs, CurrentID())) ShowRows();
}

void TFormListMembers::RemoveAllNames() {
  if (FRules->RemoveAll()) ShowRows();
}

void TFormListMembers::CopySelectedNames() {
  TClientDataSet& Copy = FRules->ClientDataSetListMembers();
  if (Copy.Active() && (Copy.State() == dsEdit || Copy.State() == dsInsert)) Copy.Post();
  const std::vector<int> Rows = SelectedOrCurrentRows();
  if (Rows.empty()) return;
  std::vector<TCopiedMember> Members;
  for (const int Row : Rows) {
    const auto Cell = [&](const char* Field) { return FGrid->Model()->Cell(Row, Field); };
    // The cells are copied out before the dialog opens, so the copying does not depend on the
    // selection afterwards. A Person_ID that is not a whole number becomes 0.
    Members.push_back({WholeNumber(Cell("Person_ID")).value_or(0), Cell("Client_ID"),
                       Cell("Invited"), Cell("Confirmed")});
  }
  TFormSaveToNewList Dialog(FLists, this);
  if (RunDialog(Dialog) != QDialog::Accepted || !Dialog.TargetListID()) return;
  TWaitCursor Wait;
  TMemberAdditions(FLists).CopyMembers(*Dialog.TargetListID(), Dialog.cNewOrExistingList() == "E",
                                       Members, Dialog.InvitedMark(), Dialog.ConfirmedMark(),
                                       [this](int Percent) { ShowProgress(Percent); });
  // Reached only when the copying has succeeded: an exception skips this and leaves the rows
  // selected for another try.
  FGrid->UnselectAll();
  if (Dialog.cNewOrExistingList() == "N") {
    // The new list joins the lists window's; the caption and rights are shown again.
    FLists.ReopenLists();
    setWindowTitle(ToQString(FRules->Caption()));
    FRules->ApplyRights(FromQString(FRights));
  }
}

void TFormListMembers::ViewCurrentMember() {
  // The view shows the record behind FClientRecordSource, so the grid is first asked to go to its
  // current row; when that returns false no dialog opens.
  if (!FGrid->GotoCurrent()) return;
  TFormListMemberView View(*FClientRecordSource, this);
  RunDialog(View);
}

void TFormListMembers::SetSelectedQuantities() {
  TFormSetQuantity Dialog(this);
  if (RunDialog(Dialog) != QDialog::Accepted) return;
  FRules->SetSelectedQuantity(SelectedIDs(), Dialog.Quantity());
  ShowRows();
}

void TFormListMembers::HideDeliveryDays() {
  TFormHideDeliveryDays Dialog(this);
  if (RunDialog(Dialog) != QDialog::Accepted) return;
  TWaitCursor Wait;
  FRules->HideDeliveryDays(Dialog.CheckedDaysSundayFirst());
  ShowRows();
}

void TFormListMembers::ToggleFilter(int Filter) {
  FRules->ToggleConfirmedFilter(static_cast<TConfirmedFilter>(Filter));
  ShowRows();
}

void TFormListMembers::PrintReport(int Report) {
  const int Row = FGrid->CurrentRow();
  FRules->PrintReport(static_cast<TMemberReport>(Report), FReportPort);
  FGrid->SetCurrentRow(Row);
}

void TFormListMembers::ExportRows(const TMemberExport& Export) {
  const std::optional<std::string> File =
      FFileDialogs->SaveFile({"Export", Export.Filter, "", Export.DefaultExt});
  // No file name means the dialog gave none back, so nothing is written and no message appears.
  // The message below comes only once Export has returned without an exception.
  if (!File) return;
  FRules->Export(Export.Letter, *File);
  FLists.Module().Prompt().Show(pkInformation, FinishedExportingText);
}

// accept and reject both end here, so the saving happens whichever way the dialog is closed. The
// two try blocks are separate: a failure to close the members is shown but does not stop the
// layout from being saved, and a standard exception in either does not stop QDialog::done from
// closing the window.
void TFormListMembers::done(int Result) {
  try {
    FRules->CloseMembers();
  } catch (const std::exception& E) {
    LogError("TFormListMembers.Close", E.what());
    FLists.Module().Prompt().Show(pkError, E.what());
  }
  try {
    TIniFile Ini(FLists.Module().UserIniFileName());
    FGrid->SaveLayout(Ini, GridLayoutSection(objectName().toStdString(), GridName));
    TPositionedWidget Position(*this);
    SaveFormPos(Position, PositionKey, FLists.Module().UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TFormListMembers.SaveLayout", E.what());
    FLists.Module().Prompt().Show(pkError, E.what());
  }
  QDialog::done(Result);
}

}  // namespace bv
