/*
 * Drives a search dialog over people: the typed names and phone go into FRules, which decides what
 * may be done next, and the matching rows are listed in a grid. The search, add and make-client
 * handlers follow one path: call the rules, show a thrown error through the module's prompt, then
 * refill the grid and set the buttons from the rules' state. A row picked in the grid is first
 * located in the search query by Person_ID, and only then are the rules told of it. Closing goes
 * through done, which hands over to the module's Opener.
 */
#include "clients/ui/form_add_new.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/opener.h"
#include "app/ui/edit_limits.h"
#include "app/ui/picture_mask.h"
#include "app/ui/qt_text.h"
#include "clients/ui/dataset_list.h"
#include "clients/ui/form_activation_wizard.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace bv {

namespace {

// Width is in average characters, not pixels; NewColumnsGrid converts it with the grid's own font.
struct TColumn {
  const char* Field;
  int Width;  // characters
  const char* Title;
};
// The order here sets both the headings and the field list that FillGrid passes on, so titles and
// values stay aligned when a column is moved.
constexpr TColumn ResultColumns[] = {
    {"Client_ID", 8, "Client_ID"}, {"Status", 5, "Status"},     {"First_Name", 15, "First Name"},
    {"Last_Name", 18, "Last Name"}, {"address1", 20, "Address"}, {"city", 16, "City"},
    {"phone", 14, "Phone"},
};
constexpr TColumn GuardianColumns[] = {
    {"LAST_NAME", 15, "Last Name"}, {"FIRST_NAME", 10, "First Name"}, {"CLIENT_ID", 6, "ID"}};

// Makes an empty read-only grid in which one whole row is selected at a time. Parent owns the
// grid, so callers don't delete it.
QTableWidget* NewColumnsGrid(QWidget* Parent, const char* Name, const TColumn* Columns, int Count) {
  auto* Grid = new QTableWidget(0, Count, Parent);
  Grid->setObjectName(Name);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->verticalHeader()->hide();
  const int Char = Grid->fontMetrics().averageCharWidth();
  for (int I = 0; I < Count; ++I) {
    // The title has to be in place before sectionSizeHint measures it. With an average character
    // of 7 pixels, a width of 5 asks for 5 * 7 + 12 = 47 pixels, and the title's own size wins if
    // it is larger.
    Grid->setHorizontalHeaderItem(I, new QTableWidgetItem(Columns[I].Title));
    // Never narrower than the column's own title.
    Grid->setColumnWidth(I, std::max(Columns[I].Width * Char + 12,
                                     Grid->horizontalHeader()->sectionSizeHint(I)));
  }
  return Grid;
}

}  // namespace

TFormAddNew::TFormAddNew(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRules(Module) {
  setObjectName("FormAddNew");
  setWindowTitle("Search For and Add New Names and Clients");
  auto* Layout = new QVBoxLayout(this);
  auto* Inputs = new QGridLayout;
  auto* NamesLabel = new QLabel("First/Last &Names:", this);
  FFirst = new QLineEdit(this);
  FFirst->setObjectName("EditFirst");
  LimitTextEdit(*FFirst, 15);
  FLast = new QLineEdit(this);
  FLast->setObjectName("EditLast");
  LimitTextEdit(*FLast, 25);
  NamesLabel->setBuddy(FFirst);
  auto* PhoneLabel = new QLabel("P&hone:", this);
  FPhone = new QLineEdit(this);
  FPhone->setObjectName("wwDBEditPhone");
  PhoneLabel->setBuddy(FPhone);
  Inputs->addWidget(NamesLabel, 0, 0, 1, 2);
  Inputs->addWidget(PhoneLabel, 0, 2);
  Inputs->addWidget(FFirst, 1, 0);
  Inputs->addWidget(FLast, 1, 1);
  Inputs->addWidget(FPhone, 1, 2);
  Layout->addLayout(Inputs);

  auto* Body = new QHBoxLayout;
  FGrid = NewColumnsGrid(this, "wwDBGrid1", ResultColumns, int(std::size(ResultColumns)));
  FGrid->setMinimumWidth(560);
  Body->addWidget(FGrid, 1);
  auto* Buttons = new QVBoxLayout;
  // Buttons appear in the order of these calls; the stretch added before Close pushes that one to
  // the bottom.
  auto Button = [&](const char* Name, const char* Text) {
    auto* B = new QPushButton(Text, this);
    B->setObjectName(Name);
    Buttons->addWidget(B);
    return B;
  };
  FSearch = Button("ButtonSearch", "&Search");
  FAddNew = Button("ButtonAddNew", "&Add as New Name");
  FMakeClient = Button("ButtonMakeClient", "Make a C&lient");
  FMakeDependent = Button("ButtonMakeDependent", "Make &Dependent");
  FEditExisting = Button("ButtonEditExisting", "Edit &Existing");
  FWizard = Button("ButtonActivateWizard", "Activation &Wizard");
  Buttons->addStretch();
  FClose = Button("ButtonClose", "&Close");
  // Enter pressed in one of the text fields runs the search.
  FSearch->setDefault(true);
  FSearch->setAutoDefault(true);
  Body->addLayout(Buttons);
  Layout->addLayout(Body, 1);

  // Nothing has been found yet, so there is no person to act on. UpdateButtons enables these from
  // the rules, while Search follows the typed text in EditFirstChange.
  for (QPushButton* B : {FAddNew, FMakeClient, FMakeDependent, FEditExisting, FWizard})
    B->setEnabled(false);
  FSearch->setEnabled(false);
  for (QLineEdit* Edit : {FFirst, FLast, FPhone})
    connect(Edit, &QLineEdit::textChanged, this, &TFormAddNew::EditFirstChange);
  connect(FSearch, &QPushButton::clicked, this, &TFormAddNew::ButtonSearchClick);
  connect(FAddNew, &QPushButton::clicked, this, &TFormAddNew::ButtonAddNewClick);
  // The lambdas supply Dependent explicitly. Connected directly, the handler would receive the
  // checked flag of clicked as its argument.
  connect(FMakeClient, &QPushButton::clicked, this, [this] { ButtonMakeClientClick(false); });
  connect(FMakeDependent, &QPushButton::clicked, this, [this] { ButtonMakeClientClick(true); });
  connect(FEditExisting, &QPushButton::clicked, this, &TFormAddNew::ButtonEditExistingClick);
  connect(FWizard, &QPushButton::clicked, this, &TFormAddNew::ButtonActivateWizardClick);
  connect(FClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(FGrid, &QTableWidget::itemSelectionChanged, this, &TFormAddNew::GridRowChanged);
  // A double click counts as Edit Existing only while that button is enabled, so it can't get past
  // the rules.
  connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this] {
    if (FEditExisting->isEnabled()) ButtonEditExistingClick();
  });
  // Both hooks get working defaults here; a caller that wants its own answers replaces them after
  // construction.
  GuardianLookup = [this](cairn::TCairnTable& Guardians) { return ShowGuardianLookup(Guardians); };
  RunWizard = [](TFormActivationWizard& Wizard) { return Wizard.exec(); };
  resize(860, 420);
}

TFormAddNew::~TFormAddNew() = default;

// Runs at each show, so FormShow has to bear being repeated.
void TFormAddNew::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

// With the configuration table closed the format is empty, and PhoneMaskFor chooses from that and
// the designed mask. An empty mask leaves the phone edit without a validator.
void TFormAddNew::FormShow() {
  cairn::TCairnTable& Config = *FModule.TableConfig;
  const std::string Format =
      Config.Active() ? Config.FieldByName("POSTAL_FORMAT")->AsString() : std::string();
  // The entry mask the agency's phone numbers follow: the edit refuses what does not fit it.
  const std::string Mask = PhoneMaskFor(Format, DesignedPhoneMask());
  FPhone->setProperty("EditMask", ToQString(Mask));
  // setValidator doesn't delete the validator it replaces, so without this each show would leave
  // one more behind as a child of the edit.
  delete FPhone->validator();
  FPhone->setValidator(Mask.empty() ? nullptr : new TPictureValidator(Mask, FPhone));
  FFirst->setFocus();
}

// Copies all three texts whichever edit changed. The search and add handlers call it too, so the
// rules work from what is on screen at that moment.
void TFormAddNew::EditFirstChange() {
  FRules.First = FromQString(FFirst->text());
  FRules.Last = FromQString(FLast->text());
  FRules.Phone = FromQString(FPhone->text());
  FRules.TextChanged();
  FSearch->setEnabled(FRules.Buttons.Search);
}

void TFormAddNew::UpdateButtons() {
  const TIntakeButtons& B = FRules.Buttons;
  FAddNew->setEnabled(B.AddNew);
  FMakeClient->setEnabled(B.MakeClient);
  FMakeDependent->setEnabled(B.MakeDependent);
  FEditExisting->setEnabled(B.EditExisting);
  FWizard->setEnabled(B.Wizard);
}

// FFilling silences GridRowChanged while rows are replaced, since it would otherwise move the
// query that is being listed. The rules are told of the current row once, after the fill.
// Person_ID is the key GridRowChanged reads back from the first column.
void TFormAddNew::FillGrid() {
  FFilling = true;
  std::vector<TListColumn> Columns;
  for (const TColumn& Column : ResultColumns) Columns.push_back({Column.Field});
  FillDataSetList(*FGrid, FRules.QuerySearchSimilarNames(), Columns, {.KeyField = "Person_ID"});
  FFilling = false;
  FRules.SelectedRowChanged();
  UpdateButtons();
}

void TFormAddNew::GridRowChanged() {
  if (FFilling) return;
  const QList<QTableWidgetItem*> Items = FGrid->selectedItems();
  // Clearing the selection leaves the query position and the buttons as they were.
  if (Items.isEmpty()) return;
  const int Row = Items.first()->row();
  const int32_t PersonID = FGrid->item(Row, 0)->data(Qt::UserRole).toInt();
  cairn::TCairnQuery& Results = FRules.QuerySearchSimilarNames();
  if (Results.Active()) Results.Locate("Person_ID", cairn::Variant(PersonID), {});
  // Choosing a row has no bearing on whether the typed name may be added, so AddNew is carried
  // across the rules' recalculation. FillGrid doesn't do this and takes the flag as the rules set
  // it.
  const bool AddNew = FRules.Buttons.AddNew;
  FRules.SelectedRowChanged();
  FRules.Buttons.AddNew = AddNew;
  UpdateButtons();
}

// An EAbort ends the search without a message, other exceptions are shown, and the grid is
// refilled in either case.
void TFormAddNew::ButtonSearchClick() {
  EditFirstChange();
  try {
    FRules.Search();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  FillGrid();
}

void TFormAddNew::ButtonAddNewClick() {
  EditFirstChange();
  try {
    FRules.AddNewName();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  FillGrid();
}

// Works on the found person, so the typed texts aren't read again. The guardian look-up is passed
// in, which keeps the rules free of any dialog.
void TFormAddNew::ButtonMakeClientClick(bool Dependent) {
  try {
    FRules.MakeClient(Dependent, GuardianLookup);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  FillGrid();
}

void TFormAddNew::ButtonEditExistingClick() {
  if (!FRules.LocateSelected()) {
    FModule.Prompt().Show(pkInformation, UnableToLocateText);
    return;
  }
  // Closing comes before the callback because done re-seats the main window; focus set by the
  // callback earlier could be lost to that. If the person can't be located, the dialog stays open.
  accept();
  if (OnEditExisting) OnEditExisting();
}

// The button goes off before anything else and stays off after a failed locate, until
// UpdateButtons next runs. Past that point the dialog closes whether the wizard was finished, left
// or ended in an error.
void TFormAddNew::ButtonActivateWizardClick() {
  FWizard->setEnabled(false);
  if (!FRules.LocateSelected()) {
    FModule.Prompt().Show(pkInformation, UnableToLocateByPersonIDText);
    return;
  }
  try {
    TFormActivationWizard Wizard(FModule, TFormActivationWizard::MainWindowShowsColdBag(), this);
    if (RunWizard(Wizard) == QDialog::Accepted) {
      // Re-seating the main window saves the activated client with its audit trail; without
      // one the save is made here.
      FModule.Opener().BookmarkClients();
      cairn::TCairnTable& Clients = FModule.Table("TableClients");
      if (Clients.State() == cairn::dsEdit) Clients.Post();
    }
  } catch (const std::exception& E) {
    LogMessage(std::string("Activation wizard: ") + E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  accept();
}

// QDialog's accept and reject both end here, so each way of closing re-seats the main window. The
// base call comes first so that this dialog is already hidden by then.
void TFormAddNew::done(int Result) {
  QDialog::done(Result);
  FModule.Opener().SetControlsState(nullptr, true);
  FModule.Opener().BookmarkClients();
}

// Returns true with the table on the chosen guardian. On false the table is left where the listing
// loop ended, past the last record, so the caller can't rely on its position.
bool TFormAddNew::ShowGuardianLookup(cairn::TCairnTable& Guardians) {
  QDialog Dialog(this);
  Dialog.setObjectName("wwGuardianLookupDialog");
  Dialog.setWindowTitle("Locate Dependent's Guardian");
  auto* Layout = new QVBoxLayout(&Dialog);
  QTableWidget* Grid =
      NewColumnsGrid(&Dialog, "GridGuardians", GuardianColumns, int(std::size(GuardianColumns)));
  // Marks runs parallel to the grid rows: the third row, index 2, belongs to Marks[2]. The grid
  // must therefore not be sorted or have rows removed.
  std::vector<cairn::TBookmark> Marks;
  int Row = 0;
  for (Guardians.First(); !Guardians.Eof(); Guardians.Next(), ++Row) {
    Grid->insertRow(Row);
    for (int Column = 0; Column < int(std::size(GuardianColumns)); ++Column)
      Grid->setItem(Row, Column,
                    new QTableWidgetItem(ToQString(
                        Guardians.FieldByName(GuardianColumns[Column].Field)->AsString())));
    Marks.push_back(Guardians.GetBookmark());
  }
  // With the first row selected, OK works at once; an empty table still opens the dialog, but the
  // answer is then false.
  if (Row > 0) Grid->selectRow(0);
  Layout->addWidget(Grid);
  auto* Buttons = new QDialogButtonBox(&Dialog);
  Buttons->addButton("OK", QDialogButtonBox::AcceptRole)->setDefault(true);
  Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  connect(Buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
  connect(Grid, &QTableWidget::cellDoubleClicked, &Dialog, &QDialog::accept);
  Layout->addWidget(Buttons);
  Dialog.resize(420, 360);
  if (Dialog.exec() != QDialog::Accepted || Grid->currentRow() < 0 || Marks.empty()) return false;
  Guardians.GotoBookmark(Marks[size_t(Grid->currentRow())]);
  return true;
}

}  // namespace bv
