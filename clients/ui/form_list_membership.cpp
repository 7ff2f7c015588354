/*
 * Shows the current client's list memberships in two tables and moves the client between them. The
 * data and its changes belong to the rules object: the tables are plain copies of its two queries,
 * refilled by Reload after an add or a remove, and each row's first cell carries the list's number
 * so that its record can be found again. Building the form fills the tables once; showing it
 * applies the user's rights and, unless these are invalid, fills them again. A clicked mark is
 * written into the membership record, and a change still pending is posted when the dialog closes.
 */
#include "clients/ui/form_list_membership.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "clients/list_membership_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"

namespace bv {

namespace {

// The membership grid's check columns: field, title, the text of a ticked box ("" a Boolean).
struct TMarkColumn {
  const char* Field;
  const char* Title;
  const char* Ticked;
};
// Entry i belongs to grid column i + 1, since column 0 holds the list's name: a click in column 2
// reads entry 1, Confirmed. The order must match the titles given to FMembers.
constexpr TMarkColumn MarkColumns[] = {
    {"Invited", "Invited", "Y"},
    {"Confirmed", "Confirmed", "Y"},
    {"RecVisible", "Visible", ""},
};

QTableWidget* MembershipGrid(QWidget* Parent, const char* Name, const QStringList& Titles) {
  auto* Table = new QTableWidget(0, int(Titles.size()), Parent);
  Table->setObjectName(Name);
  Table->setHorizontalHeaderLabels(Titles);
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table->setSelectionMode(QAbstractItemView::SingleSelection);
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->verticalHeader()->hide();
  Table->horizontalHeader()->setStretchLastSection(false);
  return Table;
}

}  // namespace

// The rules are created first, as the window title is read from them. The rights are not looked at
// here, so the form counts as changeable until it is shown.
TFormListMembership::TFormListMembership(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRules(std::make_unique<TListMembershipRules>(Module)) {
  setObjectName("FormListMembership");
  setWindowTitle(ToQString(FRules->Caption()));
  auto* Layout = new QVBoxLayout(this);
  auto* Sides = new QHBoxLayout;
  Layout->addLayout(Sides, 1);

  auto* Left = new QWidget(this);
  // The grid and the label share one place, and Reload decides which of them is in front.
  auto* LeftStack = new QStackedLayout(Left);
  FAvailable = MembershipGrid(Left, "wwDBGridAvailableLists", {"Available Lists"});
  FAvailable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  FNoLists = new QLabel(ToQString(NoListsAvailableText), Left);
  FNoLists->setObjectName("PanelNoLists");
  FNoLists->setWordWrap(true);
  FNoLists->setAlignment(Qt::AlignCenter);
  FNoLists->setFrameShape(QFrame::StyledPanel);
  LeftStack->addWidget(FAvailable);
  LeftStack->addWidget(FNoLists);
  Left->setMinimumWidth(220);
  Sides->addWidget(Left, 2);

  FButtons = new QWidget(this);
  FButtons->setObjectName("PanelButtons");
  auto* ButtonColumn = new QVBoxLayout(FButtons);
  FAdd = new QAction("Add Client to List", this);
  FAdd->setObjectName("ActionAddToList");
  FAdd->setShortcut(QKeySequence("Ctrl+A"));
  FRemove = new QAction("Remove Client From List", this);
  FRemove->setObjectName("ActionRemoveFromList");
  FRemove->setShortcut(QKeySequence("Ctrl+R"));
  addAction(FAdd);
  addAction(FRemove);
  FAddButton = new QPushButton(">", FButtons);
  FAddButton->setObjectName("ButtonAddToList");
  FAddButton->setToolTip("Add Client to List (Ctrl+A)");
  FRemoveButton = new QPushButton("<", FButtons);
  FRemoveButton->setObjectName("ButtonRemoveFromList");
  FRemoveButton->setToolTip("Remove Client From List (Ctrl+R)");
  for (QPushButton* Button : {FAddButton, FRemoveButton}) {
    Button->setAutoDefault(false);
    Button->setFixedWidth(40);
  }
  ButtonColumn->addStretch();
  ButtonColumn->addWidget(FAddButton);
  ButtonColumn->addWidget(FRemoveButton);
  ButtonColumn->addStretch();
  Sides->addWidget(FButtons);

  FMembers = MembershipGrid(this, "wwDBGridListsBelongedTo",
                            {"Lists Belonged To", "Invited", "Confirmed", "Visible"});
  FMembers->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int Column = 1; Column <= 3; ++Column)
    FMembers->horizontalHeader()->setSectionResizeMode(Column, QHeaderView::ResizeToContents);
  FMembers->setMinimumWidth(360);
  Sides->addWidget(FMembers, 3);

  auto* Bottom = new QHBoxLayout;
  Bottom->addStretch();
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Close->setDefault(true);
  Bottom->addWidget(Close);
  Layout->addLayout(Bottom);
  resize(680, 320);

  connect(FAdd, &QAction::triggered, this, &TFormListMembership::ActionAddToListExecute);
  connect(FRemove, &QAction::triggered, this, &TFormListMembership::ActionRemoveFromListExecute);
  // Buttons and double-clicks go through the actions, so the enabled check in the two slots covers
  // them and the shortcuts alike.
  connect(FAddButton, &QPushButton::clicked, FAdd, &QAction::trigger);
  connect(FRemoveButton, &QPushButton::clicked, FRemove, &QAction::trigger);
  connect(FAvailable, &QTableWidget::cellDoubleClicked, FAdd, &QAction::trigger);
  // Only the name column removes the client; two quick clicks on a mark must not take the client
  // off the list.
  connect(FMembers, &QTableWidget::cellDoubleClicked, this, [this](int, int Column) {
    if (Column == 0) FRemove->trigger();
  });
  connect(FMembers, &QTableWidget::itemClicked, this, &TFormListMembership::MarkClicked);
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  setTabOrder(FAvailable, FAddButton);
  setTabOrder(FAddButton, FRemoveButton);
  setTabOrder(FRemoveButton, FMembers);
  setTabOrder(FMembers, Close);

  // If opening fails, the message is shown and the form is still built: Reload skips a query that
  // is not active and leaves its table empty.
  try {
    FRules->Open();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  Reload();
}

TFormListMembership::~TFormListMembership() = default;

void TFormListMembership::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  ApplyRights();
}

// Turns the rights letter into FReadOnly and FHidden, which Reload and MarkClicked obey. An
// invalid letter shows an error, calls the Terminate hook if one is set, and closes the dialog
// without a reload.
void TFormListMembership::ApplyRights() {
  const TListMembershipAccess Access = ListMembershipAccess(FModule.cUserRights);
  if (Access == lmaInvalid) {
    FModule.Prompt().Show(pkError, ListMembershipRightsErrorText);
    if (FModule.Hooks().Terminate) FModule.Hooks().Terminate();
    reject();
    return;
  }
  FReadOnly = Access == lmaReadOnly;
  FHidden = Access == lmaHidden;
  if (FReadOnly) {
    for (QAction* Action : {FAdd, FRemove}) Action->setEnabled(false);
    for (QPushButton* Button : {FAddButton, FRemoveButton}) Button->hide();
    FAvailable->setEnabled(false);
    FMembers->setEnabled(false);
  }
  if (FHidden) {
    for (QAction* Action : {FAdd, FRemove}) Action->setEnabled(false);
    FAvailable->setEnabled(false);
    FMembers->setEnabled(false);
    for (QWidget* Widget : {FButtons, static_cast<QWidget*>(FNoLists),
                            static_cast<QWidget*>(FAvailable), static_cast<QWidget*>(FMembers)})
      Widget->hide();
  }
  // The flags must be set before this call, because Reload works out the actions' enabled state
  // from them.
  Reload();
}

void TFormListMembership::Reload() {
  // MarkClicked ignores clicks while this is set.
  FFilling = true;
  cairn::TCairnQuery& Available = FRules->QueryAvailableLists();
  FAvailable->setRowCount(0);
  if (Available.Active()) {
    for (Available.First(); !Available.Eof(); Available.Next()) {
      const int Row = FAvailable->rowCount();
      FAvailable->insertRow(Row);
      auto* Item = new QTableWidgetItem(ToQString(Available.FieldByName("List_Name")->AsString()));
      Item->setData(Qt::UserRole, Available.FieldByName("Record_ID")->AsInteger());
      FAvailable->setItem(Row, 0, Item);
    }
    // The loop leaves the query at its end; it goes back to the first record to agree with row 0,
    // which is selected below.
    Available.First();
  }
  cairn::TCairnQuery& Members = FRules->QueryMemberOfLists();
  FMembers->setRowCount(0);
  if (Members.Active()) {
    for (Members.First(); !Members.Eof(); Members.Next()) {
      const int Row = FMembers->rowCount();
      FMembers->insertRow(Row);
      const int32_t ListID = Members.FieldByName("List_ID")->AsInteger();
      auto* Name = new QTableWidgetItem(ToQString(FRules->ListName(ListID)));
      Name->setData(Qt::UserRole, ListID);
      FMembers->setItem(Row, 0, Name);
      for (int Column = 1; Column <= 3; ++Column) {
        const TMarkColumn& Mark = MarkColumns[Column - 1];
        const cairn::TField& Field = *Members.FieldByName(Mark.Field);
        // A text mark is ticked by its exact Ticked text alone, so "N" or a blank counts as
        // unticked; the other kind is read as a Boolean.
        const bool Ticked = *Mark.Ticked ? Field.AsString() == Mark.Ticked : Field.AsBoolean();
        auto* Item = new QTableWidgetItem;
        // Without ItemIsUserCheckable Qt does not flip the box on its own; MarkClicked does so
        // once the field has taken the new value.
        Item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        Item->setCheckState(Ticked ? Qt::Checked : Qt::Unchecked);
        FMembers->setItem(Row, Column, Item);
      }
    }
    Members.First();
  }
  if (FAvailable->rowCount() > 0) FAvailable->selectRow(0);
  if (FMembers->rowCount() > 0) FMembers->selectRow(0);
  const bool CanAdd = FRules->CanAdd();
  // The cast is unchecked and relies on the stacked layout that the constructor gives to
  // FAvailable's parent.
  auto* Stack = static_cast<QStackedLayout*>(FAvailable->parentWidget()->layout());
  // Making a page current can show it again, so a hidden form leaves the stack alone.
  if (!FHidden) Stack->setCurrentWidget(CanAdd ? static_cast<QWidget*>(FAvailable) : FNoLists);
  const bool Changes = !FReadOnly && !FHidden;
  FAdd->setEnabled(Changes && CanAdd);
  FRemove->setEnabled(Changes && FRules->CanRemove());
  FAddButton->setEnabled(FAdd->isEnabled());
  FRemoveButton->setEnabled(FRemove->isEnabled());
  FFilling = false;
}

void TFormListMembership::ActionAddToListExecute() {
  // The method is public and can be called without the action, so the state is checked here too.
  if (!FAdd->isEnabled()) return;
  const int Row = FAvailable->currentRow();
  if (Row < 0) return;
  // The grid row is only a copy, so the rules are first moved to the same list by its number.
  FRules->SelectAvailable(FAvailable->item(Row, 0)->data(Qt::UserRole).toInt());
  FRules->AddToList();
  Reload();
}

void TFormListMembership::ActionRemoveFromListExecute() {
  if (!FRemove->isEnabled()) return;
  const int Row = FMembers->currentRow();
  if (Row >= 0)
    FRules->SelectMembership(FMembers->item(Row, 0)->data(Qt::UserRole).toInt());
  FRules->RemoveFromList();
  Reload();
}

// Flips one mark starting from the field's value, not from the box: an Invited of "Y" becomes "N",
// anything else becomes "Y". The box changes last, so a failed edit leaves the old tick in place
// beside the error message.
void TFormListMembership::MarkClicked(QTableWidgetItem* Item) {
  if (FFilling || FReadOnly || FHidden || Item->column() == 0) return;
  const TMarkColumn& Mark = MarkColumns[Item->column() - 1];
  const int32_t ListID = FMembers->item(Item->row(), 0)->data(Qt::UserRole).toInt();
  cairn::TCairnQuery& Members = FRules->QueryMemberOfLists();
  try {
    if (!FRules->SelectMembership(ListID)) return;
    cairn::TField& Field = *Members.FieldByName(Mark.Field);
    const bool Ticked = *Mark.Ticked ? Field.AsString() == Mark.Ticked : Field.AsBoolean();
    // A record already being edited is not put into edit again. Nothing is posted here; done sees
    // to what is still pending.
    if (Members.State() != cairn::dsEdit) Members.Edit();
    if (*Mark.Ticked)
      Field.SetAsString(Ticked ? "N" : "Y");
    else
      Field.SetAsBoolean(!Ticked);
    FFilling = true;
    Item->setCheckState(Ticked ? Qt::Unchecked : Qt::Checked);
    FFilling = false;
  } catch (const std::exception& E) {
    FFilling = false;
    FModule.Prompt().Show(pkError, E.what());
  }
}

// A failed post is reported but does not keep the dialog open.
void TFormListMembership::done(int Result) {
  try {
    FRules->PostPending();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  QDialog::done(Result);
}

}  // namespace bv
