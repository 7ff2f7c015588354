/*
 * Drives three household dialogs: an editor for one household's members, a maintenance list of
 * households, and a wizard that puts the current client into a household. Showing a dialog checks
 * rights where it applies, opens its queries and reloads its grid models. Picking a grid row moves
 * the matching dataset's cursor, and the buttons and bound editors then act on the record under
 * that cursor, so grid and cursor have to be kept on the same row. The changes themselves go
 * through THouseholdRules and the member list, after which lists are read again. Queries are
 * closed when a dialog finishes or is destroyed.
 */
#include "clients/ui/form_households.h"

#include <QAction>
#include <QCheckBox>
#include <QCompleter>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/edit_limits.h"
#include "app/ui/qt_text.h"
#include "clients/main_window_rules.h"
#include "clients/module_query.h"
#include "clients/ui/people_windows.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

// The model is set here because setModel creates the view's selection model, and callers connect
// to selectionModel() right after this returns. Connecting before the model is set would attach to
// nothing.
QTableView* HouseholdGrid(QWidget* Parent, const char* Name, TDataSetGridModel* Model) {
  auto* View = new QTableView(Parent);
  View->setObjectName(Name);
  View->setModel(Model);
  View->setEditTriggers(QAbstractItemView::NoEditTriggers);
  View->setSelectionBehavior(QAbstractItemView::SelectRows);
  View->setSelectionMode(QAbstractItemView::SingleSelection);
  View->horizontalHeader()->setStretchLastSection(true);
  return View;
}

// The grid's current row follows the dataset's record, and the other way.
void FollowCursor(QTableView* View, cairn::TDataSet& DataSet) {
  QObject::connect(View->selectionModel(), &QItemSelectionModel::currentRowChanged, View,
                   [&DataSet](const QModelIndex& Current) {
                     if (!Current.isValid() || !DataSet.Active() || DataSet.IsEmpty()) return;
                     // While a row is being edited or inserted the cursor stays put, so that
                     // clicking in the grid does not disturb input that is not saved yet.
                     if (DataSet.State() != cairn::dsBrowse) return;
                     // Grid rows count from 0 at the first record, so row 3 is reached by going to
                     // the first record and moving on by 3. This holds as long as the grid lists
                     // the records in the dataset's own order.
                     DataSet.First();
                     DataSet.MoveBy(Current.row());
                   });
}

// Shows only the fields named, with their titles (after the shared query rules).
void ShowColumns(cairn::TCairnQuery& Query,
                 std::initializer_list<std::pair<const char*, const char*>> Columns) {
  // The names are copied into strings because the after-open callback keeps them and runs long
  // after this call, when the initializer list is gone.
  std::vector<std::pair<std::string, std::string>> Shown;
  for (const auto& [Field, Title] : Columns) Shown.emplace_back(Field, Title);
  Query.SetAfterOpen([Shown](cairn::TDataSet& Data) {
    // The shared rules run first so that the visibility and titles set below have the last word.
    // Callers must set this up before the query is opened.
    TDataModule1::QueryAfterOpen(static_cast<cairn::TCairnQuery&>(Data));
    for (int I = 0; I < Data.Fields().Count(); ++I) Data.Fields()[I]->SetVisible(false);
    for (const auto& [Field, Title] : Shown) {
      cairn::TField* F = Data.FindField(Field);
      // A listed name that the query does not return is skipped rather than treated as an error.
      if (!F) continue;
      F->SetVisible(true);
      F->SetDisplayLabel(Title);
    }
  });
}

// The row (from 0) holding the value, with the cursor left on it; -1 when none does.
int RowWith(cairn::TDataSet& DataSet, const char* Field, int32_t Value) {
  // This is a linear scan that moves the dataset's own cursor. When no record matches, the cursor
  // has been run to the end and not put back where the caller had it.
  if (!DataSet.Active()) return -1;
  int Row = 0;
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next(), ++Row)
    if (DataSet.FieldByName(Field)->AsInteger() == Value) return Row;
  return -1;
}

// 0 stands for no current client, both when the table is closed and when it is empty.
int32_t ClientPerson(TDataModule1& Module) {
  cairn::TCairnTable& Clients = Module.Table("TableClients");
  return Clients.Active() && !Clients.IsEmpty() ? Clients.FieldByName("PERSON_ID")->AsInteger() : 0;
}

// A client without a household gives 0 as well, which Reopen takes as nothing to select.
int32_t ClientHousehold(TDataModule1& Module) {
  cairn::TCairnTable& Clients = Module.Table("TableClients");
  if (!Clients.Active() || Clients.IsEmpty()) return 0;
  const cairn::TField* Field = Clients.FieldByName("HOUSEHOLD_ID");
  return Field->IsNull() ? 0 : Field->AsInteger();
}

}  // namespace

// ---- TFormHouseholdMembers

TFormHouseholdMembers::TFormHouseholdMembers(THouseholdRules& Rules, int32_t nHousehold_ID,
                                             int32_t nCurrentPerson_ID, QWidget* Parent)
    : QDialog(Parent),
      FRules(Rules),
      FMembers(Rules, nHousehold_ID),
      FCurrentPerson(nCurrentPerson_ID),
      FSource(std::make_unique<cairn::TDataSource>()) {
  setObjectName("FormHouseholdMembers");
  setWindowTitle("Household Members");
  // The lookup, role and head editors below are bound through this source to the dataset the grid
  // shows, so they edit whichever member the grid's row has moved the cursor to.
  FSource->SetDataSet(&FMembers.Members());
  ShowColumns(FMembers.Members(), {{"Person_ID", "Person"},
                                   {"Role", "Role"},
                                   {"head_of_household", "Head"},
                                   {"Last_Updated", "Last_Updated"}});
  auto* Column = new QVBoxLayout(this);
  FModel = new TDataSetGridModel(FMembers.Members(), this);
  FGrid = HouseholdGrid(this, "wwDBGridMembers", FModel);
  FollowCursor(FGrid, FMembers.Members());
  Column->addWidget(FGrid);
  auto* Form = new QFormLayout;
  FLookup = new TDBComboBox(this);
  FLookup->setObjectName("wwDBLookupComboDlgMembers");
  FLookup->setToolTip("Click elipsis button to select a Client");
  FLookup->SetDataSource(FSource.get());
  FLookup->SetDataField("Person_ID");
  Form->addRow("&Lookup Household Members:", FLookup);
  FRole = new TDBEdit(this);
  FRole->setObjectName("wwDBComboBoxRole");
  FRole->setToolTip("Enter this Client's role in the Household");
  FRole->SetDataSource(FSource.get());
  FRole->SetDataField("Role");
  const std::string RoleFile = DataDirectoryPath(Rules.Module()) + "/Brondevalle.ini";
  QStringList Roles;
  // The completer keeps the list read here. A role typed later goes to the history file but is not
  // added to the suggestions of this window.
  for (const std::string& Role : ReadRoleHistory(RoleFile)) Roles << ToQString(Role);
  FRole->setCompleter(new QCompleter(Roles, FRole));
  // editingFinished comes on Enter or when the box loses focus, so half-typed roles are not stored
  // with every key. RoleFile is captured by copy because the local variable ends with the
  // constructor.
  connect(FRole, &QLineEdit::editingFinished, this, [this, RoleFile] {
    AddRoleToHistory(FRules.Module(), RoleFile, FromQString(FRole->text()));
  });
  Form->addRow("&Role:", FRole);
  FHead = new TDBCheckBox("&Head of Household", this);
  FHead->setObjectName("CheckBoxHead");
  FHead->SetDataSource(FSource.get());
  FHead->SetDataField("head_of_household");
  Form->addRow("", FHead);
  Column->addLayout(Form);
  auto* Row = new QHBoxLayout;
  FAdd = NamedButton(this, "ButtonAddMember", "&Add Member");
  FAdd->setShortcut(QKeySequence("Ctrl+A"));
  FRemove = NamedButton(this, "ButtonRemoveSelected", "&Remove Selected");
  FRemove->setShortcut(QKeySequence("Ctrl+R"));
  auto* Locate = NamedButton(this, "ButtonLocate", "&Locate Selected Household Member");
  Locate->setShortcut(QKeySequence("Ctrl+L"));
  auto* Close = NamedButton(this, "ButtonClose", "&Close");
  Close->setDefault(true);
  for (QPushButton* B : {FAdd, FRemove, Locate}) Row->addWidget(B);
  Row->addStretch(1);
  Row->addWidget(Close);
  Column->addLayout(Row);
  // The grid's pop-up menu: the three commands of the buttons (whose keys they keep).
  FGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
  for (QPushButton* B : {FAdd, FRemove, Locate}) {
    auto* Action = new QAction(B->text(), FGrid);
    // The action is not hidden or disabled along with its button, so the button's state is tested
    // when the action is chosen. click() ignores a disabled button but still works on a hidden
    // one, and read-only rights hide Add and Remove.
    connect(Action, &QAction::triggered, B, [B] {
      if (B->isEnabled() && B->isVisible()) B->click();
    });
    FGrid->addAction(Action);
  }
  connect(FAdd, &QPushButton::clicked, this, [this] { AddMemberClick(); });
  // The person chosen for a new member row saves it, so the grid lists the new member at once
  // and the role and head are set on it there.
  connect(FLookup, &QComboBox::activated, this, [this] {
    // Nothing is saved unless the current row accepts a person and the choice has reached the
    // field.
    if (!FMembers.PersonEditable() || FMembers.Members().FieldByName("Person_ID")->IsNull()) return;
    Guarded(FRules.Module(), "wwDBLookupComboDlgMembersChange", [this] {
      // The post comes first: the lookup and the grid are then filled from what has been saved,
      // and reading the grid would otherwise meet an unsaved row.
      FMembers.Members().Post();
      FillLookup();
      FModel->Reload();
    });
    SetEnabledStates();
    FRole->setFocus();
  });
  connect(FRemove, &QPushButton::clicked, this, [this] { RemoveSelectedClick(); });
  connect(Locate, &QPushButton::clicked, this, [this] { LocateSelectedClick(); });
  connect(FGrid, &QTableView::doubleClicked, this, [this] { LocateSelectedClick(); });
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  resize(560, 420);
}

// Covers a dialog destroyed without passing through done(), such as one opened with show().
// FClosed keeps the members from being closed twice.
TFormHouseholdMembers::~TFormHouseholdMembers() {
  if (!FClosed) Guarded(FRules.Module(), "FormHouseholdMembers", [this] { FMembers.Close(); });
}

void TFormHouseholdMembers::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A spontaneous event comes from the window system, for example when the window is restored
  // after being minimised. The members are not opened again then, which would disturb the row
  // being worked on.
  if (Event->spontaneous()) return;
  const std::optional<THouseholdView> View = FRules.CheckRights();
  // Without a view from the rights check nothing is opened and the window stays empty.
  if (!View) return;
  // Read-only rights take away Add and Remove and lock the three editors, while Locate stays
  // usable because it leads to a client without changing the household.
  FAdd->setVisible(!View->ReadOnly);
  FRemove->setVisible(!View->ReadOnly);
  FGrid->setVisible(!View->Hidden);
  FLookup->SetReadOnly(View->ReadOnly);
  FRole->SetReadOnly(View->ReadOnly);
  FHead->SetReadOnly(View->ReadOnly);
  Guarded(FRules.Module(), "FormHouseholdMembers", [this] {
    // Open also returns the text for the window title. It has to run before the grid model is
    // reloaded below, since the model reads the dataset opened here.
    setWindowTitle(ToQString(FMembers.Open(FCurrentPerson)));
    FillLookup();
  });
  FModel->Reload();
  SetEnabledStates();
}

// Offers the clients whose Household_ID is null, by last name. The query lives only for this call,
// so the list is a snapshot and has to be filled again after members are added or removed.
void TFormHouseholdMembers::FillLookup() {
  FLookup->clear();
  TDataModule1& Module = FRules.Module();
  auto Lookup = NewModuleQuery(Module, "TableHouseholdMembersLkUp",
                               "Select Person_ID, First_Name, Mid_Name, Last_Name, Client_ID from "
                               "Clients where Household_ID is Null order by Last_Name, First_Name",
                               false);
  Module.OpenQuery(*Lookup);
  for (Lookup->First(); !Lookup->Eof(); Lookup->Next()) {
    std::string Name;
    // Blank parts are left out so no double spaces appear: first name "Ann ", an empty middle
    // name, last name "Lee" and client 12 give "Ann Lee  (12)".
    for (const char* Part : {"First_Name", "Mid_Name", "Last_Name"}) {
      const std::string Text(cairn::TrimBlanks(Lookup->FieldByName(Part)->AsString()));
      if (!Text.empty()) Name += (Name.empty() ? "" : " ") + Text;
    }
    FLookup->addItem(ToQString(Name + "  (" + Lookup->FieldByName("Client_ID")->AsString() + ")"),
                     ToQString(Lookup->FieldByName("Person_ID")->AsString()));
  }
  Lookup->Close();
}

int TFormHouseholdMembers::LookupCount() const {
  return FLookup->count();
}

// Makes the choice from code. setCurrentIndex does not emit activated, so the handler that posts
// the row does not run and the new row stays unsaved. The field is set even when the person is not
// in the lookup list.
void TFormHouseholdMembers::ChoosePerson(int32_t PersonID) {
  // The item data was stored as text, so the number is turned into text for the comparison.
  const int Index = FLookup->findData(QString::number(PersonID));
  if (Index >= 0) FLookup->setCurrentIndex(Index);
  if (FMembers.PersonEditable())
    FMembers.Members().FieldByName("Person_ID")->SetAsInteger(PersonID);
}

void TFormHouseholdMembers::SetEnabledStates() {
  // Active is tested first so that a dataset that did not open is not asked for its rows or its
  // state.
  FRemove->setEnabled(FMembers.Members().Active() && !FMembers.Members().IsEmpty());
  FLookup->setEnabled(FMembers.Members().Active() && FMembers.PersonEditable());
}

// Adding takes two steps. This one leaves a new, unsaved row waiting for a person, and choosing
// someone in the lookup posts it.
void TFormHouseholdMembers::AddMemberClick() {
  Guarded(FRules.Module(), "AddMemberClick", [this] {
    // The grid shows the rows saved so far; reading it while a row is new would save that row.
    if (FMembers.Members().State() != cairn::dsBrowse) FMembers.Members().Post();
    FillLookup();
    FModel->Reload();
    FMembers.AddMember();
  });
  SetEnabledStates();
  // The lookup is enabled only when the current row accepts a person, so the focus stays where it
  // is if no new row was started.
  if (FLookup->isEnabled()) FLookup->setFocus();
}

void TFormHouseholdMembers::RemoveSelectedClick() {
  Guarded(FRules.Module(), "RemoveSelectedClick", [this] {
    FMembers.RemoveSelected();
    // Taking a member out can change who is without a household, so the lookup is read again along
    // with the grid.
    FillLookup();
    FModel->Reload();
  });
  SetEnabledStates();
}

void TFormHouseholdMembers::LocateSelectedClick() {
  // Found stays false if the step fails or locates nobody, and the window then stays open.
  // Otherwise accept() ends in done(), which closes the members.
  bool Found = false;
  Guarded(FRules.Module(), "LocateSelectedClick", [&] { Found = FMembers.LocateSelected(); });
  if (Found) accept();
}

void TFormHouseholdMembers::done(int Result) {
  if (!FClosed) {
    // accept() and reject() both end here. The flag is set before closing, so a failure in Close
    // does not lead the destructor to try again.
    FClosed = true;
    Guarded(FRules.Module(), "FormHouseholdMembers", [this] { FMembers.Close(); });
  }
  QDialog::done(Result);
}

// ---- TFormHouseholds

TFormHouseholds::TFormHouseholds(THouseholdRules& Rules, QWidget* Parent)
    : QDialog(Parent),
      FRules(Rules),
      FHouseholds(
          NewModuleQuery(Rules.Module(), "QueryHouseholds",
                         "Select Household_ID, Household_Name, Create_Date, Last_Updated, User "
                         "from Households order by Household_Name",
                         true)),
      FMembers(
          NewModuleQuery(Rules.Module(), "QueryHouseholdMembers",
                         "Select C.First_Name + ' ' + C.Last_Name as FullName, M.Role, "
                         "M.Head_of_Household, M.Person_ID from Household_Members M join Clients "
                         "C on C.Person_ID = M.Person_ID where M.Household_ID = :Household_ID",
                         false)),
      FSource(std::make_unique<cairn::TDataSource>()) {
  setObjectName("FormHouseholds");
  setWindowTitle("Households Maintenance");
  FSource->SetDataSet(FHouseholds.get());
  // Household_ID and Person_ID are fetched but not shown. Selection, deletion and the member
  // editor read them from the current records.
  ShowColumns(*FHouseholds, {{"Household_Name", "Household"}, {"Last_Updated", "Updated"}});
  ShowColumns(*FMembers, {{"FullName", "Name"}, {"Role", "Role"}, {"Head_of_Household", "Head"}});
  // Stamps the time just before a household row is written, so a changed name carries its own
  // update time without the callers having to set it.
  FHouseholds->SetBeforePost(
      [](cairn::TDataSet& Row) { Row.FieldByName("Last_Updated")->SetAsDateTime(cairn::Now()); });
  auto* Column = new QVBoxLayout(this);
  auto* Search = new QHBoxLayout;
  auto* SearchLabel = new QLabel("&Search For:", this);
  FSearch = new QLineEdit(this);
  FSearch->setObjectName("wwIncrementalSearch1");
  SearchLabel->setBuddy(FSearch);
  Search->addWidget(SearchLabel);
  Search->addWidget(FSearch, 1);
  Column->addLayout(Search);
  FModel = new TDataSetGridModel(*FHouseholds, this);
  FGrid = HouseholdGrid(this, "wwDBGridHouseholds", FModel);
  Column->addWidget(FGrid, 2);
  FName = new TDBEdit(this);
  FName->setObjectName("DBEditHouseholdName");
  LimitTextEdit(*FName, 50);
  FName->SetDataSource(FSource.get());
  FName->SetDataField("Household_Name");
  auto* NameRow = new QFormLayout;
  NameRow->addRow("Household &name:", FName);
  Column->addLayout(NameRow);
  auto* MembersBox = new QGroupBox("Show Household Members", this);
  auto* MembersColumn = new QVBoxLayout(MembersBox);
  FMembersModel = new TDataSetGridModel(*FMembers, this);
  FMembersGrid = HouseholdGrid(MembersBox, "wwDBGridHouseholdMembers", FMembersModel);
  MembersColumn->addWidget(FMembersGrid);
  Column->addWidget(MembersBox, 1);
  auto* Row = new QHBoxLayout;
  FAddPerson = NamedButton(this, "ButtonAddPerson", "&Add Person to");
  FEditMembers = NamedButton(this, "ButtonEditMembers", "&Edit Members");
  FNew = NamedButton(this, "ButtonNewHousehold", "&New Household");
  FDelete = NamedButton(this, "ButtonDeleteHousehold", "&Delete Household");
  auto* Close = NamedButton(this, "ButtonClose", "&Close");
  Close->setDefault(true);
  for (QPushButton* B : {FAddPerson, FEditMembers, FNew, FDelete}) Row->addWidget(B);
  Row->addStretch(1);
  Row->addWidget(Close);
  Column->addLayout(Row);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  for (QPushButton* B : {FAddPerson, FNew}) {
    auto* Action = new QAction(B->text(), this);
    connect(Action, &QAction::triggered, B, &QPushButton::click);
    addAction(Action);
  }
  connect(FAddPerson, &QPushButton::clicked, this, [this] { AddPersonClick(); });
  connect(FEditMembers, &QPushButton::clicked, this, [this] { EditMembersClick(); });
  connect(FNew, &QPushButton::clicked, this, [this] { NewHouseholdClick(); });
  connect(FDelete, &QPushButton::clicked, this, [this] { DeleteHouseholdClick(); });
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  // Unlike FollowCursor, this saves a pending name edit before moving, so the typed name stays
  // with the household it was typed for. The cursor then goes to the chosen row and the members
  // below are read for it.
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Current) {
            if (!Current.isValid() || FHouseholds->IsEmpty()) return;
            if (FHouseholds->State() != cairn::dsBrowse) FHouseholds->Post();
            FHouseholds->First();
            FHouseholds->MoveBy(Current.row());
            ShowMembers();
          });
  connect(FMembersGrid, &QTableView::doubleClicked, this, [this] { EditMembersClick(); });
  connect(FSearch, &QLineEdit::textEdited, this, [this](const QString& Text) {
    const std::string Wanted = FromQString(Text.toUpper());
    for (int Row = 0; Row < FModel->rowCount(); ++Row) {
      std::string Name = FModel->Cell(Row, "Household_Name");
      for (char& C : Name) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
      // Only the start of the name counts: "sm" finds "Smith" but not "Desmond". The first match
      // in name order is selected, which fires the row handler above and loads that household's
      // members. With no match the selection is left alone.
      if (Name.rfind(Wanted, 0) == 0) {
        FGrid->selectRow(Row);
        return;
      }
    }
  });
  resize(620, 520);
}

// Closes both queries also when the window is destroyed without having gone through done().
TFormHouseholds::~TFormHouseholds() {
  FMembers->Close();
  FHouseholds->Close();
}

void TFormHouseholds::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous()) return;
  const std::optional<THouseholdView> View = FRules.CheckRights();
  if (!View) return;
  FReadOnly = View->ReadOnly;
  // Read-only rights hide all four commands, member editing included, while the search box depends
  // on Hidden alone.
  for (QPushButton* B : {FAddPerson, FEditMembers, FNew, FDelete}) B->setVisible(!View->ReadOnly);
  FGrid->setVisible(!View->Hidden);
  FSearch->setVisible(!View->Hidden);
  FName->SetReadOnly(View->ReadOnly);
  // The window starts on the current client's household when there is one.
  Reopen(ClientHousehold(FRules.Module()));
}

// Closing and opening again is what brings in rows added or deleted elsewhere. The grid model is
// reloaded before any selection because row numbers refer to the new set of rows.
void TFormHouseholds::Reopen(int32_t Select) {
  Guarded(FRules.Module(), "FormHouseholds", [this] {
    FHouseholds->Close();
    FRules.Module().OpenQuery(*FHouseholds);
  });
  FModel->Reload();
  // SelectHousehold loads the members itself when it succeeds. In the other cases they are read
  // here for the record the cursor stands on.
  if (Select <= 0 || !SelectHousehold(Select)) ShowMembers();
  SetEnabledStates();
}

// 0 means that no household is selected, and the commands treat it as a reason to do nothing.
int32_t TFormHouseholds::SelectedHousehold() const {
  if (!FHouseholds->Active() || FHouseholds->IsEmpty()) return 0;
  return FHouseholds->FieldByName("Household_ID")->AsInteger();
}

bool TFormHouseholds::SelectHousehold(int32_t HouseholdID) {
  const int Row = RowWith(*FHouseholds, "Household_ID", HouseholdID);
  if (Row < 0) return false;
  FGrid->selectRow(Row);
  // selectRow can fire the row handler, which moves the cursor, or fire nothing if the row was
  // already current. Searching again leaves the dataset on the wanted record in both cases, so
  // ShowMembers reads the right household.
  RowWith(*FHouseholds, "Household_ID", HouseholdID);
  ShowMembers();
  return true;
}

void TFormHouseholds::ShowMembers() {
  Guarded(FRules.Module(), "FormHouseholds", [this] {
    FMembers->Close();
    // The parameter has to be set between closing and opening, as the query picks it up when it
    // runs. With no household selected it is 0.
    FMembers->ParamByName("Household_ID").SetAsInteger(SelectedHousehold());
    FRules.Module().OpenQuery(*FMembers);
  });
  FMembersModel->Reload();
  SetEnabledStates();
}

void TFormHouseholds::SetEnabledStates() {
  const bool Selected = SelectedHousehold() > 0;
  FAddPerson->setEnabled(Selected);
  FEditMembers->setEnabled(Selected);
  FDelete->setEnabled(Selected);
}

// The member window lives on the stack. With OnDialogShown set it is shown without blocking and
// destroyed as soon as the callback returns, so the callback must not keep the reference.
// Otherwise exec() blocks until the user closes it.
void TFormHouseholds::RunMembers(int32_t PersonID) {
  TFormHouseholdMembers Members(FRules, SelectedHousehold(), PersonID, this);
  if (OnDialogShown) {
    Members.show();
    OnDialogShown(Members);
  } else {
    Members.exec();
  }
}

void TFormHouseholds::NewHouseholdClick() {
  int32_t Made = 0;
  Guarded(FRules.Module(), "NewHouseholdClick", [&] { Made = FRules.NewHousehold(); });
  // The list is ordered by name, so the new household can land on any row and is found again by
  // its ID.
  if (Made > 0) Reopen(Made);
}

void TFormHouseholds::AddPersonClick() {
  const int32_t Household = SelectedHousehold();
  if (Household <= 0) return;
  bool Added = false;
  Guarded(FRules.Module(), "AddPersonClick", [&] {
    // A name edit in progress is saved first, so the rules object works against a stored household
    // row.
    if (FHouseholds->State() != cairn::dsBrowse) FHouseholds->Post();
    Added = FRules.AddPersonTo(Household);
  });
  if (Added) RunMembers(ClientPerson(FRules.Module()));
  // The members are read again whether or not anyone was added, as the member window may have
  // changed them.
  ShowMembers();
}

void TFormHouseholds::EditMembersClick() {
  if (SelectedHousehold() <= 0) return;
  Guarded(FRules.Module(), "EditMembersClick", [this] {
    // The household row is saved before the member window opens, so no edit is left hanging while
    // the user works there.
    if (FHouseholds->State() != cairn::dsBrowse) FHouseholds->Post();
  });
  // The editor gets the person of the current member record to start on, or 0 when the household
  // has no members.
  const int32_t Person = FMembers->Active() && !FMembers->IsEmpty()
                             ? FMembers->FieldByName("Person_ID")->AsInteger()
                             : 0;
  RunMembers(Person);
  ShowMembers();
}

void TFormHouseholds::DeleteHouseholdClick() {
  // The ID is taken before the deletion, while the cursor still stands on the household.
  const int32_t Household = SelectedHousehold();
  if (Household <= 0) return;
  bool Deleted = false;
  Guarded(FRules.Module(), "DeleteHouseholdClick",
          [&] { Deleted = FRules.DeleteHousehold(Household); });
  // 0 is passed because the household that was selected is gone. If nothing was deleted the list
  // stays as it is.
  if (Deleted) Reopen(0);
}

// A name edit still open is settled before the queries close: Yes saves it, and any other answer
// drops it. The destructor does not ask, so this is the place where the user is given the choice.
void TFormHouseholds::done(int Result) {
  if (FHouseholds->Active() && FHouseholds->State() != cairn::dsBrowse) {
    Guarded(FRules.Module(), "FormHouseholds", [this] {
      if (FRules.Module().Prompt().Ask(pkWarning, SaveHouseholdText, pbYesNo) == paYes)
        FHouseholds->Post();
      else
        FHouseholds->Cancel();
    });
  }
  FMembers->Close();
  FHouseholds->Close();
  QDialog::done(Result);
}

// ---- TFormHouseholdWizard

TFormHouseholdWizard::TFormHouseholdWizard(THouseholdRules& Rules, QWidget* Parent)
    : QDialog(Parent),
      FRules(Rules),
      FHouseholds(NewModuleQuery(Rules.Module(), "QueryHouseholds",
                                 "Select Household_ID, Household_Name, Last_Updated, User from "
                                 "Households order by Household_Name",
                                 false)) {
  setObjectName("FormHouseholdWizard");
  setWindowTitle("Household Wizard");
  ShowColumns(*FHouseholds, {{"Household_Name", "Household"}});
  auto* Column = new QVBoxLayout(this);
  FPages = new QStackedWidget(this);
  FPages->setObjectName("Notebook1");
  // The order of the calls below fixes the page numbers ShowPage relies on: 0 welcome, 1 choice, 2
  // household, 3 role, 4 finish. The layout is returned so the caller can add its controls under
  // the text.
  auto Page = [this](std::initializer_list<const char*> Lines) {
    auto* Widget = new QWidget(FPages);
    auto* Box = new QVBoxLayout(Widget);
    for (const char* Line : Lines) {
      auto* Label = new QLabel(Line, Widget);
      Label->setWordWrap(true);
      Box->addWidget(Label);
    }
    FPages->addWidget(Widget);
    return Box;
  };
  Page({"Welcome to the Brondevalle Household wizard. This wizard will help create Households "
        "and the members of those Households.",
        "Click the Start button to start the wizard or Exit to close the wizard."})
      ->addStretch(1);
  QVBoxLayout* Choice = Page({"Which do you wish to do?"});
  // These controls are made without a parent and get the page as parent when added to its layout.
  // The page then owns them, and sharing one parent is what makes the two radio buttons exclude
  // each other.
  FNewChoice = new QRadioButton("Create a &New Household and add the current Client to it");
  FNewChoice->setObjectName("RadioButtonNew");
  FNewChoice->setChecked(true);
  FExistingChoice = new QRadioButton("Add the current Client to an &Existing household");
  FExistingChoice->setObjectName("RadioButtonExisting");
  Choice->addWidget(FNewChoice);
  Choice->addWidget(FExistingChoice);
  Choice->addStretch(1);
  // Both panels sit on this one page, and ShowPage shows the one that fits the chosen task.
  QVBoxLayout* Household = Page({});
  FNewPanel = new QWidget;
  auto* NewBox = new QVBoxLayout(FNewPanel);
  NewBox->addWidget(new QLabel("Edit the suggested name of the new Household, if desired:"));
  FName = new QLineEdit;
  FName->setObjectName("EditHouseholdName");
  LimitTextEdit(*FName, 50);
  NewBox->addWidget(FName);
  NewBox->addStretch(1);
  FExistingPanel = new QWidget;
  auto* ExistingBox = new QVBoxLayout(FExistingPanel);
  ExistingBox->addWidget(new QLabel("Search for a Household named:"));
  FSearch = new QLineEdit;
  FSearch->setObjectName("wwIncrementalSearch1");
  ExistingBox->addWidget(FSearch);
  ExistingBox->addWidget(new QLabel("Select the Household for this new member:"));
  FModel = new TDataSetGridModel(*FHouseholds, this);
  FGrid = HouseholdGrid(FExistingPanel, "wwDBGridHouseholds", FModel);
  // Finish takes the household from the dataset's current record, so the cursor has to follow the
  // row picked in the grid.
  FollowCursor(FGrid, *FHouseholds);
  ExistingBox->addWidget(FGrid);
  Household->addWidget(FNewPanel);
  Household->addWidget(FExistingPanel);
  QVBoxLayout* Role = Page({"What is the Household role of this household member?"});
  FRole = new QLineEdit;
  FRole->setObjectName("EditRole");
  LimitTextEdit(*FRole, 50);
  Role->addWidget(FRole);
  Role->addWidget(
      new QLabel("If this member is a Head of this household, put a checkmark in the box:"));
  FHead = new QCheckBox("&Head of Household");
  FHead->setObjectName("CheckBoxHead");
  Role->addWidget(FHead);
  Role->addStretch(1);
  Page({"Congratulations! Click Finish and you will have finiished with this Household Member!",
        "Click Exit to leave the wizard without finishing the Household task."})
      ->addStretch(1);
  Column->addWidget(FPages, 1);
  auto* Row = new QHBoxLayout;
  FStart = NamedButton(this, "ButtonStart", "&Start");
  FPrior = NamedButton(this, "ButtonPrior", "&Prior");
  FNext = NamedButton(this, "ButtonNext", "&Next");
  FFinish = NamedButton(this, "ButtonFinish", "&Finish");
  FExit = NamedButton(this, "ButtonExit", "E&xit");
  Row->addStretch(1);
  for (QPushButton* B : {FStart, FPrior, FNext, FFinish, FExit}) Row->addWidget(B);
  Column->addLayout(Row);
  connect(FStart, &QPushButton::clicked, this, [this] { Start(); });
  connect(FPrior, &QPushButton::clicked, this, [this] { Prior(); });
  connect(FNext, &QPushButton::clicked, this, [this] { Next(); });
  connect(FFinish, &QPushButton::clicked, this, [this] { Finish(); });
  connect(FExit, &QPushButton::clicked, this, [this] { Exit(); });
  // Same search by the start of the name as in the maintenance window. Selecting the row also
  // moves the dataset, through FollowCursor.
  connect(FSearch, &QLineEdit::textEdited, this, [this](const QString& Text) {
    const QString Wanted = Text.toUpper();
    for (int R = 0; R < FModel->rowCount(); ++R)
      if (ToQString(FModel->Cell(R, "Household_Name")).toUpper().startsWith(Wanted)) {
        FGrid->selectRow(R);
        return;
      }
  });
  resize(520, 360);
}

// Exit and Finish leave the query open. It is closed here, or just before it is opened again when
// the wizard is shown.
TFormHouseholdWizard::~TFormHouseholdWizard() {
  FHouseholds->Close();
}

void TFormHouseholdWizard::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous()) return;
  // Tells the caller how the wizard ended. Closing it with Escape or the window frame does not
  // pass through Exit(), so the value stays "None".
  cWhichButton = "None";
  cairn::TCairnTable& Clients = FRules.Module().Table("TableClients");
  FName->setText(ToQString(SuggestedHouseholdName(Clients.FieldByName("LAST_NAME")->AsString(),
                                                  Clients.FieldByName("ADDRESS1")->AsString())));
  Guarded(FRules.Module(), "FormHouseholdWizard", [this] {
    FHouseholds->Close();
    FRules.Module().OpenQuery(*FHouseholds);
  });
  FModel->Reload();
  // With no household to join, the wizard is held to creating a new one.
  if (FModel->rowCount() == 0) {
    FNewChoice->setChecked(true);
    FExistingChoice->setEnabled(false);
  }
  ShowPage(0);
}

int TFormHouseholdWizard::PageIndex() const {
  return FPages->currentIndex();
}

void TFormHouseholdWizard::ShowPage(int Index) {
  // The task is taken from the radio buttons when page 1 is left, forwards or backwards. This has
  // to precede setCurrentIndex, after which PageIndex() would already give the new page. Going
  // from 1 to 2 with the second choice checked sets "ExistingHousehold", so the search panel
  // appears.
  if (PageIndex() == 1 && Index != 1)
    cTask = FExistingChoice->isChecked() ? "ExistingHousehold" : "NewHousehold";
  FPages->setCurrentIndex(Index);
  FNewPanel->setVisible(cTask == "NewHousehold");
  FExistingPanel->setVisible(cTask == "ExistingHousehold");
  // Start shows on page 0, Prior on 1 to 4, Next on 1 to 3 and Finish on 4. The default button
  // changes with them, so Enter moves the wizard forward.
  FStart->setVisible(Index == 0);
  FPrior->setVisible(Index > 0);
  FNext->setVisible(Index > 0 && Index < 4);
  FFinish->setVisible(Index == 4);
  (Index == 0 ? FStart : Index == 4 ? FFinish : FNext)->setDefault(true);
}

void TFormHouseholdWizard::Start() {
  ShowPage(1);
}
void TFormHouseholdWizard::Next() {
  // Page 4 is the last, so a further call there stays on 4. Prior stops at 0 in the same way.
  ShowPage(std::min(PageIndex() + 1, 4));
}
void TFormHouseholdWizard::Prior() {
  ShowPage(std::max(PageIndex() - 1, 0));
}

void TFormHouseholdWizard::Exit() {
  cWhichButton = "Exit";
  reject();
}

void TFormHouseholdWizard::Finish() {
  cWhichButton = "Finish";
  int32_t Existing = -1;
  // The dataset stands on some record even when the user picked nothing, so a selected grid row is
  // required before its ID is used. Otherwise -1 is passed on.
  if (FGrid->currentIndex().isValid() && FHouseholds->Active() && !FHouseholds->IsEmpty())
    Existing = FHouseholds->FieldByName("Household_ID")->AsInteger();
  Guarded(FRules.Module(), "FormHouseholdWizard", [&] {
    // The earlier pages only collect answers, and this is where they are handed over to be carried
    // out. Leaving the wizard before this point changes no household.
    FRules.FinishWizard(cTask == "NewHousehold", FromQString(FName->text()), Existing,
                        FromQString(FRole->text()), FHead->isChecked());
  });
  accept();
}

// Replaces the suggested name in the box that Finish reads. It has to be called after the wizard
// is shown, because showEvent writes the suggestion over it.
void TFormHouseholdWizard::SetNewName(const std::string& Name) {
  FName->setText(ToQString(Name));
}
std::string TFormHouseholdWizard::NewName() const {
  return FromQString(FName->text());
}

// Works once the wizard has been shown, as the query is closed before that and the search then
// gives false. The second search puts the cursor back on the record after selectRow, as in
// SelectHousehold.
bool TFormHouseholdWizard::SelectExisting(int32_t HouseholdID) {
  const int Row = RowWith(*FHouseholds, "Household_ID", HouseholdID);
  if (Row < 0) return false;
  FGrid->selectRow(Row);
  RowWith(*FHouseholds, "Household_ID", HouseholdID);
  return true;
}

void TFormHouseholdWizard::SetRole(const std::string& Role, bool Head) {
  FRole->setText(ToQString(Role));
  FHead->setChecked(Head);
}

// This changes the radio buttons alone. The task follows when page 1 is next left, so a call made
// on a later page has no effect until the user goes back through page 1.
void TFormHouseholdWizard::ChooseExisting(bool Existing) {
  (Existing ? FExistingChoice : FNewChoice)->setChecked(true);
}

}  // namespace bv
