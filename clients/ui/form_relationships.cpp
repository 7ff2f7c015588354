/*
 * Builds three dialogs over datasets shared through the data module: a register of individuals,
 * one relationship with its individual's details, and a list of related clients. The first two
 * embed the same grid of data-bound edits, each over its own data source, and adapt it to the
 * configured postal format when shown. The relationship dialog opens the register on its current
 * individual and, after an accepted choice, takes the number from the record the shared table then
 * stands on. Some relationship controls are not data-bound, so they are filled on show and must be
 * copied into the row before the rules check it. Closing passes through done, where edits still
 * pending are cancelled, posted or asked about.
 */
#include "clients/ui/form_relationships.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/mail_message.h"
#include "app/ui/db_edit.h"
#include "app/ui/picture_mask.h"
#include "app/ui/qt_text.h"
#include "clients/client_tab_button_rules.h"
#include "clients/ui/dialog_support.h"
#include "clients/ui/form_lookup_dialog.h"
#include "clients/ui/people_windows.h"
#include "clients/ui/status_list_report.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace bv {

namespace {

// A plain postal entry keeps its letters upper-case.
class TUpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // The text is changed in place and accepted, so a typed "k1a" becomes "K1A" at once and no entry
  // is refused.
  State validate(QString& Input, int&) const override {
    Input = Input.toUpper();
    return Acceptable;
  }
};

// A configuration table without this column yields an empty string, so callers need no null check.
std::string ConfigText(TDataModule1& Module, const char* Field) {
  const cairn::TField* F = Module.TableConfig->FindField(Field);
  return F ? F->AsString() : std::string();
}

}  // namespace

// ---- TIndividualFields

TIndividualFields::TIndividualFields(TDataModule1& Module, cairn::TDataSource& Source,
                                     bool RelationshipDialog, QWidget* Parent)
    : QWidget(Parent), FModule(Module), FSource(Source), FRelationshipDialog(RelationshipDialog) {
  auto* Grid = new QGridLayout(this);
  Grid->setContentsMargins(0, 0, 0, 0);
  int Row = 0;
  // Adds one caption and its edits as a grid row. Column 0 holds the caption and spans count from
  // column 1, so CITY takes columns 1 and 2, STATE 3 and ZIP 4. The caption's shortcut goes to the
  // first edit. The object name built here is the key by which Edit finds the control later, so
  // field spelling must agree in both places.
  auto Add = [&](const char* Caption, std::initializer_list<std::pair<const char*, int>> Fields) {
    auto* Label = new QLabel(Caption, this);
    Grid->addWidget(Label, Row, 0);
    int Column = 1;
    for (const auto& [Field, Span] : Fields) {
      auto* Edit = new TDBEdit(this);
      Edit->setObjectName(QString("DBEdit") + Field);
      Edit->SetDataSource(&FSource);
      Edit->SetDataField(Field);
      Grid->addWidget(Edit, Row, Column, 1, Span);
      if (Column == 1) Label->setBuddy(Edit);
      Column += Span;
    }
    ++Row;
    return Label;
  };
  Add("&Name (first / last):", {{"FIRST_NAME", 2}, {"LAST_NAME", 2}});
  Add("Salutation:", {{"SALUTATION", 4}});
  Add("&Organization:", {{"ORGANIZATION", 4}});
  Add("&Address:", {{"ADDRESS1", 4}});
  Add("", {{"ADDRESS2", 4}});
  // This label is kept because the postal format replaces its text later.
  FCityLabel = Add("City / State / ZIP:", {{"CITY", 2}, {"STATE", 1}, {"ZIP", 1}});
  const QStringList Kinds = RelationshipDialog
                                ? QStringList{"Office", "Home", "Mobile", "Fax", "Other"}
                                : QStringList{"Office", "Home", "Cell", "Other"};
  Add("&Phones (kind, number):", {{"PHONE1_DESC", 1}, {"PHONE1", 3}});
  Add("", {{"PHONE2_DESC", 1}, {"PHONE2", 3}});
  // The completer only suggests kinds; other text can still be typed. The edit is its parent and
  // so frees it.
  for (const char* Field : {"PHONE1_DESC", "PHONE2_DESC"})
    Edit(Field)->setCompleter(new QCompleter(Kinds, Edit(Field)));
  Add("&E-mail:", {{"EMAIL", 3}});
  auto* Send = new QToolButton(this);
  Send->setObjectName("ButtonSendEmail");
  Send->setText("Send...");
  // Add has already moved Row on, so Row - 1 is the e-mail row. EMAIL spans columns 1 to 3, which
  // leaves column 4 free for the button.
  Grid->addWidget(Send, Row - 1, 4);
  connect(Send, &QToolButton::clicked, this, [this] { SendMail(); });
  Add("Additional Info:", {{"MISC_INFO", 4}});
  Edit("STATE")->setMaxLength(2);
  TDBEdit* Zip = Edit("ZIP");
  Zip->setMaxLength(10);
  FZipPick = Zip->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                            QLineEdit::TrailingPosition);
  FZipPick->setObjectName("ActionZipLookup");
  FZipPick->setText("...");
  FZipPick->setToolTip("Click the elipsis to look up a City or ZIP");
  // The lookup stays hidden until ApplyPostalFormat meets a format that supports it.
  FZipPick->setVisible(false);
  connect(FZipPick, &QAction::triggered, this, [this] { ZipLookupCloseUp(); });
  // The filter lets this widget see the ZIP edit lose focus without subclassing the edit.
  Zip->installEventFilter(this);
  Lookup = TFormLookupDialog::Port(this);
}

// Deleting a TClientTabButtonRules needs its complete type, which is included here.
TIndividualFields::~TIndividualFields() = default;

// Searches this widget's own children, so two panels with the same field names do not mix. The
// name is case-sensitive and an unknown field gives null; callers use the result unchecked, so
// they must name a field laid out in the constructor.
TDBEdit* TIndividualFields::Edit(const char* Field) const {
  return findChild<TDBEdit*>(QString("DBEdit") + Field);
}

// Can run again each time the dialog is shown. An unknown format returns at once and leaves
// labels, validators and lookup as they were.
void TIndividualFields::ApplyPostalFormat(const TPostalFormat& Format) {
  if (!Format.Known) return;
  FCityLabel->setText(ToQString(Format.CityLabel));
  const std::string& Postal =
      FRelationshipDialog ? Format.RelationshipPostalMask : Format.IndividualPostalMask;
  const std::string& Phone =
      FRelationshipDialog ? Format.RelationshipPhoneMask : Format.IndividualPhoneMask;
  TDBEdit* Zip = Edit("ZIP");
  // setValidator does not free the previous validator, which is a child of the edit, so it is
  // deleted first. A mask has priority; without one, a format lacking the ZIP lookup gets
  // upper-case entry, and a format with the lookup takes any text.
  delete Zip->validator();
  if (!Postal.empty())
    Zip->setValidator(new TPictureValidator(Postal, Zip));
  else if (!Format.ZipLookup)
    Zip->setValidator(new TUpperCaseValidator(Zip));
  else
    Zip->setValidator(nullptr);
  // Only a lookup completes the city and state.
  FZipLookup = Format.ZipLookup;
  FZipPick->setVisible(FZipLookup);
  for (const char* Field : {"PHONE1", "PHONE2"})
    Edit(Field)->setValidator(Phone.empty() ? nullptr : new TPictureValidator(Phone, Edit(Field)));
}

// An event filter runs before the watched edit handles the event, so calling ZipLeft directly
// would read the field before the typed text reached it. The queued call runs once control is back
// in the event loop. The event itself is passed on, as the edit still needs it.
bool TIndividualFields::eventFilter(QObject* Watched, QEvent* Event) {
  // After the edit has written what was typed.
  if (Watched == Edit("ZIP") && Event->type() == QEvent::FocusOut && FZipLookup)
    QMetaObject::invokeMethod(this, [this] { ZipLeft(); }, Qt::QueuedConnection);
  return QWidget::eventFilter(Watched, Event);
}

// Does nothing without an open, non-empty dataset, since there is no row to complete.
void TIndividualFields::ZipLeft() {
  cairn::TDataSet* Row = FSource.DataSet();
  if (!Row || !Row->Active() || Row->IsEmpty()) return;
  Guarded(FModule, "ZipLookup", [&] {
    // The rules object is created on first use and then shared with ZipLookupCloseUp, so anything
    // ZipEnter records in it is still there when ZipLeave runs.
    if (!FZipRules) FZipRules = std::make_unique<TClientTabButtonRules>(FModule);
    FZipRules->ZipLeave(*Row);
  });
}

// Opens the ZIP list for the current row and takes over the chosen code. The order matters:
// ZipEnter sees the row before the code changes, and the row is put into edit mode only after a
// choice, so a dismissed list leaves it untouched.
void TIndividualFields::ZipLookupCloseUp() {
  cairn::TDataSet* Row = FSource.DataSet();
  if (!FZipLookup || !Row || !Row->Active() || Row->IsEmpty()) return;
  Guarded(FModule, "ZipLookup", [&] {
    if (!FZipRules) FZipRules = std::make_unique<TClientTabButtonRules>(FModule);
    FZipRules->ZipEnter(*Row);
    cairn::TCairnQuery& Zips = FModule.Query("QueryZIPs");
    if (!Zips.Active()) FModule.OpenQuery(Zips);
    if (!Lookup(Zips, ZipLookupRequest(false))) return;
    if (!Editing(*Row)) Row->Edit();
    Row->FieldByName("ZIP")->SetAsString(Zips.FieldByName("ZIP")->AsString());
    // The relationship dialog copies when the list closes; the individual one when it is left.
    if (FRelationshipDialog) FZipRules->ZipCloseUp(*Row);
  });
}

void TIndividualFields::SendMail() {
  // The address comes from the edit, not the field, so text not yet posted is used too. Without an
  // "@" the click has no effect.
  const QString Address = Edit("EMAIL")->text();
  if (!Address.contains('@')) return;
  Guarded(FModule, "SendMail", [&] {
    TMailMessage Message;
    Message.To = FromQString(Address);
    Message.Subject = ConfigText(FModule, "ORGANIZATN");
    HandToMailProgram(Message, FModule.cAppDataFolder + "Individual.eml");
  });
}

// ---- TFormIndividual

TFormIndividual::TFormIndividual(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRules(Module) {
  setObjectName("FormIndividual");
  setWindowTitle("Related Individuals Maintenance");
  auto* Column = new QVBoxLayout(this);
  auto* Order = new QHBoxLayout;
  FOrderBy = new QComboBox(this);
  FOrderBy->setObjectName("wwKeyCombo1");
  // The signal is connected further down, so filling the box does not call SetOrderBy. The first
  // entry becomes current by itself, and FSearchField starts as "Last_Name" to go with it.
  for (const char* Index : {"LAST_FIRST", "FIRST_LAST", "ORGANIZATION", "PHONE", "INDIV_ID"})
    FOrderBy->addItem(Index);
  FSearch = new QLineEdit(this);
  FSearch->setObjectName("wwIncrementalSearch1");
  auto* OrderLabel = new QLabel("Order &By:", this);
  OrderLabel->setBuddy(FOrderBy);
  auto* SearchLabel = new QLabel("&Search For:", this);
  SearchLabel->setBuddy(FSearch);
  Order->addWidget(OrderLabel);
  Order->addWidget(FOrderBy);
  Order->addWidget(SearchLabel);
  Order->addWidget(FSearch, 1);
  Column->addLayout(Order);
  auto* Number = new TDBEdit(this);
  Number->setObjectName("DBEditIndivID");
  Number->SetDataSource(&Module.DataSource("DataSourceIndividuals"));
  Number->SetDataField("INDIV_ID");
  Number->SetReadOnly(true);
  auto* NumberRow = new QHBoxLayout;
  NumberRow->addWidget(new QLabel("Individual ID:", this));
  NumberRow->addWidget(Number);
  NumberRow->addStretch(1);
  Column->addLayout(NumberRow);
  FFields = new TIndividualFields(Module, Module.DataSource("DataSourceIndividuals"), false, this);
  Column->addWidget(FFields);
  auto* Navigator = new QHBoxLayout;
  cairn::TCairnTable& Table = Module.Table("TableIndividuals");
  for (const auto& [Name, Caption] : {std::pair{"NavFirst", "|<"},
                                      {"NavPrior", "<"},
                                      {"NavNext", ">"},
                                      {"NavLast", ">|"},
                                      {"NavInsert", "+"},
                                      {"NavPost", "Post"},
                                      {"NavCancel", "Cancel edit"}}) {
    auto* B = new QToolButton(this);
    B->setObjectName(Name);
    B->setText(Caption);
    Navigator->addWidget(B);
    // The lambda outlives the loop, so it holds its own copy of the name.
    const std::string Which = Name;
    connect(B, &QToolButton::clicked, this, [this, &Table, Which] {
      Guarded(FModule, "FormIndividual", [&] {
        if (Which == "NavFirst") Table.First();
        if (Which == "NavPrior") Table.Prior();
        if (Which == "NavNext") Table.Next();
        if (Which == "NavLast") Table.Last();
        if (Which == "NavInsert") Table.Append();
        // Post and Cancel are passed on only while the table is being edited; otherwise the click
        // does nothing.
        if (Which == "NavPost" && Editing(Table)) Table.Post();
        if (Which == "NavCancel" && Editing(Table)) Table.Cancel();
      });
    });
  }
  Navigator->addStretch(1);
  auto* OK = NamedButton(this, "ButtonOK", "&OK");
  OK->setDefault(true);
  auto* Cancel = NamedButton(this, "ButtonCancel", "&Cancel");
  Navigator->addWidget(OK);
  Navigator->addWidget(Cancel);
  Column->addLayout(Navigator);
  // With this policy the actions added below make up the right-click menu, and their shortcuts
  // work while the dialog is active.
  setContextMenuPolicy(Qt::ActionsContextMenu);
  for (const auto& [Caption, Key, Import] :
       {std::tuple{"Import Client Name", "Ctrl+N", &TRelationshipRules::ImportClientName},
        std::tuple{"Import Client Address", "Ctrl+A", &TRelationshipRules::ImportClientAddress},
        std::tuple{"Import Client Phone Numbers and Email", "Ctrl+P",
                   &TRelationshipRules::ImportClientPhones}}) {
    auto* Action = new QAction(Caption, this);
    Action->setShortcut(QKeySequence(Key));
    // Import is a pointer to a member function, called on this dialog's own FRules. The
    // init-capture copies it, as the loop variable is gone by the time of the click.
    connect(Action, &QAction::triggered, this, [this, Import = Import] {
      Guarded(FModule, "FormIndividual", [&] { (FRules.*Import)(); });
    });
    addAction(Action);
  }
  connect(FOrderBy, &QComboBox::currentTextChanged, this,
          [this](const QString& Index) { SetOrderBy(FromQString(Index)); });
  connect(FSearch, &QLineEdit::textEdited, this, [this](const QString& Text) { Search(Text); });
  connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormIndividual::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Spontaneous show events come from the window system, for example when a minimized window is
  // restored. Skipping them keeps the user's current position from being replaced by the stored
  // one.
  if (Event->spontaneous()) return;
  FFields->ApplyPostalFormat(PostalFormatFor(ConfigText(FModule, "POSTAL_FORMAT")));
  RestoreDialogPosition(*this, "IndividualEdit", FModule);
}

void TFormIndividual::SetOrderBy(const std::string& Index) {
  Guarded(FModule, "FormIndividual", [&] {
    cairn::TCairnTable& Table = FModule.Table("TableIndividuals");
    // A closed table keeps its index, but the search field below follows the choice either way.
    if (Table.Active()) Table.SetIndexName(Index);
  });
  FSearchField = IndividualSearchField(Index);
  // Clearing from code does not emit textEdited, so this starts no search and the current record
  // stays.
  FSearch->clear();
  FSearch->setFocus();
}

// Moves to a record as the user types: with "LAST_FIRST" chosen, "smi" can land on "Smith",
// because case is ignored and the start of the value is enough. Empty text is skipped so that
// clearing the box does not move the record.
void TFormIndividual::Search(const QString& Text) {
  if (FSearchField.empty() || Text.isEmpty()) return;
  Guarded(FModule, "FormIndividual", [&] {
    FModule.Table("TableIndividuals")
        .Locate(FSearchField, cairn::Variant(FromQString(Text)),
                {cairn::loCaseInsensitive, cairn::loPartialKey});
  });
}

void TFormIndividual::OKClick() {
  Guarded(FModule, "FormIndividual", [this] {
    cairn::TCairnTable& Table = FModule.Table("TableIndividuals");
    if (Editing(Table)) Table.Post();
    // This comes after Post inside the same block, so when Post raises, the dialog is not accepted
    // and stays open with the edit pending.
    accept();
  });
}

// OK, Cancel, Escape and the close box all end here. The position is stored on each of them; an
// edit still pending is dropped unless the dialog was accepted, in which case OKClick has already
// posted it.
void TFormIndividual::done(int Result) {
  StoreDialogPosition(*this, "IndividualEdit", FModule);
  if (Result != Accepted) {
    cairn::TCairnTable& Table = FModule.Table("TableIndividuals");
    if (Editing(Table)) Table.Cancel();
  }
  QDialog::done(Result);
}

// ---- TFormRelationship

TFormRelationship::TFormRelationship(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRules(Module) {
  setObjectName("FormRelationship");
  setWindowTitle("Relationship");
  cairn::TDataSource& Source = Module.DataSource("DataSourceQueryEditRelationship");
  auto* Column = new QVBoxLayout(this);
  auto* Top = new QGridLayout;
  FKind = new QComboBox(this);
  FKind->setObjectName("wwDBComboBoxRelationship");
  // The list is a set of suggestions, as other text may be typed. The box is not bound to the row:
  // showEvent fills it and StoreKindAndNote writes it back.
  FKind->setEditable(true);
  auto* KindLabel = new QLabel("&Relationship:", this);
  KindLabel->setBuddy(FKind);
  Top->addWidget(KindLabel, 0, 0);
  Top->addWidget(FKind, 0, 1);
  FIndivID = new TDBEdit(this);
  FIndivID->setObjectName("wwDBLookupComboDlgIndivID");
  FIndivID->SetDataSource(&Source);
  FIndivID->SetDataField("Indiv_ID");
  auto* Lookup = new QToolButton(this);
  Lookup->setObjectName("ButtonLookupIndividual");
  Lookup->setText("...");
  auto* IndivLabel = new QLabel("Related &Individual ID:", this);
  IndivLabel->setBuddy(FIndivID);
  auto* IndivRow = new QHBoxLayout;
  IndivRow->addWidget(FIndivID);
  IndivRow->addWidget(Lookup);
  Top->addWidget(IndivLabel, 1, 0);
  Top->addLayout(IndivRow, 1, 1);
  auto* Checks = new QHBoxLayout;
  for (const auto& [Name, Caption, Field] :
       {std::tuple{"DBCheckBoxReferrer", "Referral &Source", "Referrer"},
        std::tuple{"DBCheckBoxEmergency", "Emergency &Contact", "Emergency_Contact"},
        std::tuple{"DBCheckBoxAware", "", "HIV_Aware"}}) {
    auto* Box = new QCheckBox(Caption, this);
    Box->setObjectName(Name);
    // Copied because the toggled handler runs long after the loop has ended.
    const std::string F = Field;
    connect(Box, &QCheckBox::toggled, this, [this, F](bool On) {
      cairn::TCairnQuery& Row = FModule.Query("QueryEditRelationship");
      // toggled also fires when showEvent sets the box from the row. Outside edit mode nothing is
      // written, and within it the same value goes back, so loading changes no data.
      if (Editing(Row)) Row.FieldByName(F)->SetAsBoolean(On);
    });
    Checks->addWidget(Box);
    if (F == "HIV_Aware") FAware = Box;
  }
  Top->addLayout(Checks, 2, 0, 1, 2);
  auto* Updated = new QHBoxLayout;
  for (const auto& [Caption, Field] : {std::pair{"Updated By:", "User"}, {"On:", "Last_Updated"}}) {
    auto* Edit = new TDBEdit(this);
    Edit->setObjectName(QString("DBEdit") + Field);
    Edit->SetDataSource(&Source);
    Edit->SetDataField(Field);
    Edit->SetReadOnly(true);
    Updated->addWidget(new QLabel(Caption, this));
    Updated->addWidget(Edit);
  }
  Top->addLayout(Updated, 3, 0, 1, 2);
  Column->addLayout(Top);
  auto* NoteBox = new QGroupBox("Notes on this relationship", this);
  auto* NoteColumn = new QVBoxLayout(NoteBox);
  FNote = new QPlainTextEdit(NoteBox);
  FNote->setObjectName("DBRichEditNote");
  FNote->setMaximumHeight(80);
  NoteColumn->addWidget(FNote);
  Column->addWidget(NoteBox);
  auto* IndividualBox = new QGroupBox("Related Individual", this);
  auto* IndividualColumn = new QVBoxLayout(IndividualBox);
  // The panel edits a different source from the relationship row. The dialog can therefore hold
  // two independent sets of unsaved changes, and the closing and lookup code deals with each.
  FPanel = new TIndividualFields(Module, Module.DataSource("DataSourceIndivLookUp"), true,
                                 IndividualBox);
  FPanel->setObjectName("PanelIndividual");
  FPrompt = new QLabel(ToQString(SelectIndividualPrompt), IndividualBox);
  FPrompt->setObjectName("LabelSelectIndividual");
  FPrompt->setAlignment(Qt::AlignCenter);
  IndividualColumn->addWidget(FPanel);
  IndividualColumn->addWidget(FPrompt);
  Column->addWidget(IndividualBox);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  auto* OK = NamedButton(this, "ButtonOK", "OK");
  OK->setDefault(true);
  auto* Cancel = NamedButton(this, "ButtonCancel", "&Cancel");
  Buttons->addWidget(OK);
  Buttons->addWidget(Cancel);
  Column->addLayout(Buttons);
  connect(Lookup, &QToolButton::clicked, this, [this] { LookupClick(); });
  // textChanged fires for typing and for changes made by code, so panel and prompt follow both.
  // The individual is fetched only when editing finishes, not on each keystroke.
  connect(FIndivID, &QLineEdit::textChanged, this, [this] { IndividualTextChanged(); });
  connect(FIndivID, &QLineEdit::editingFinished, this, [this] {
    Guarded(FModule, "FormRelationship", [this] { FRules.RetrieveIndividual(); });
  });
  connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(Cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
}

void TFormRelationship::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous()) return;
  // The kinds are read again at each show, so configuration changes take effect. Adding the first
  // item makes it current, which is why the row's own value is set after the list is filled; being
  // editable, the box shows it even if the list lacks it.
  FKind->clear();
  for (const std::string& Kind : RelationshipKinds(ConfigText(FModule, "RELATIONSHIP_LIST")))
    FKind->addItem(ToQString(Kind));
  FAware->setText(ToQString(AwareCaption(ConfigText(FModule, "AWARE_LABEL"))));
  FPanel->ApplyPostalFormat(PostalFormatFor(ConfigText(FModule, "POSTAL_FORMAT")));
  cairn::TCairnQuery& Row = FModule.Query("QueryEditRelationship");
  FKind->setCurrentText(ToQString(Row.FieldByName("Relationship")->AsString()));
  FNote->setPlainText(ToQString(Row.FieldByName("Note")->AsString()));
  for (const auto& [Name, Field] : {std::pair{"DBCheckBoxReferrer", "Referrer"},
                                    {"DBCheckBoxEmergency", "Emergency_Contact"},
                                    {"DBCheckBoxAware", "HIV_Aware"}})
    findChild<QCheckBox*>(Name)->setChecked(Row.FieldByName(Field)->AsBoolean());
  // Called explicitly because textChanged does not fire if the number is the same as before.
  IndividualTextChanged();
}

// isHidden tells whether the panel itself was hidden, so the answer also holds while the dialog is
// not on screen, when isVisible would be false.
bool TFormRelationship::PanelShown() const {
  return !FPanel->isHidden();
}

// Shows either the panel or the prompt, not both. Blanks count as empty: "  " gives the prompt,
// "12" the panel.
void TFormRelationship::IndividualTextChanged() {
  const bool Empty = FIndivID->text().trimmed().isEmpty();
  FPanel->setVisible(!Empty);
  FPrompt->setVisible(Empty);
}

void TFormRelationship::SetIndividual(int32_t IndivID) {
  Guarded(FModule, "FormRelationship", [&] {
    cairn::TCairnQuery& Row = FModule.Query("QueryEditRelationship");
    // The row must be in edit mode before the field is set, and the number must be in the row
    // before RetrieveIndividual runs.
    if (!Editing(Row)) Row.Edit();
    Row.FieldByName("Indiv_ID")->SetAsInteger(IndivID);
    FRules.RetrieveIndividual();
  });
  IndividualTextChanged();
}

// Lets the user pick an individual from the register. Pending changes in the panel are settled
// first, by posting or cancelling, because the choice may bring another individual into the panel.
void TFormRelationship::LookupClick() {
  cairn::TCairnQuery& Individual = FModule.Query("QueryIndivLookup");
  Guarded(FModule, "FormRelationship", [&] {
    if (Individual.Active() && Editing(Individual)) {
      if (FModule.Prompt().Ask(pkConfirmation, SaveIndividualFirstText, pbYesNo) == paYes)
        Individual.Post();
      else
        Individual.Cancel();
    }
    cairn::TCairnTable& Table = FModule.Table("TableIndividuals");
    if (!Table.Active()) FModule.OpenTable(Table, false);
    // The refresh comes after the possible post above, so the register can show what was just
    // saved. Locating the current number then opens it on the individual already chosen.
    Table.Refresh();
    Table.Locate(
        "INDIV_ID",
        cairn::Variant(FModule.Query("QueryEditRelationship").FieldByName("Indiv_ID")->AsInteger()),
        {});
    // Hidden only while the register is open; IndividualTextChanged at the end decides again, also
    // after a cancelled lookup.
    FPrompt->setVisible(false);
    TFormIndividual Dialog(FModule, this);
    int Result = 0;
    // With a handler set, the dialog is shown without blocking and the handler has to close it
    // before returning. If it does not, the result stays 0, which is Rejected, and no individual
    // is taken.
    if (OnDialogShown) {
      Dialog.show();
      OnDialogShown(Dialog);
      Result = Dialog.result();
    } else {
      Result = Dialog.exec();
    }
    // The dialog returns no number itself; its choice is the record the shared table stands on. An
    // empty table has none, even after OK.
    if (Result == Accepted && !Table.IsEmpty())
      SetIndividual(Table.FieldByName("INDIV_ID")->AsInteger());
  });
  IndividualTextChanged();
}

// Copies the controls that are not data-bound into the row, and the typed number as well, in case
// the bound edit has not written it yet. Outside edit mode nothing is stored.
void TFormRelationship::StoreKindAndNote() {
  cairn::TCairnQuery& Row = FModule.Query("QueryEditRelationship");
  if (!Editing(Row)) return;
  Row.FieldByName("Relationship")->SetAsString(FromQString(FKind->currentText()));
  // The note is written only when it differs, so an untouched one is not set again.
  if (FromQString(FNote->toPlainText()) != Row.FieldByName("Note")->AsString())
    Row.FieldByName("Note")->SetAsString(FromQString(FNote->toPlainText()));
  // No number is stored as 0. With 12 in the row, typing "12" writes nothing and "15" writes 15;
  // toInt gives 0 for text that is not a number.
  const QString Typed = FIndivID->text().trimmed();
  if (Typed.isEmpty())
    Row.FieldByName("Indiv_ID")->SetAsInteger(0);
  else if (Typed.toInt() != Row.FieldByName("Indiv_ID")->AsInteger())
    Row.FieldByName("Indiv_ID")->SetAsInteger(Typed.toInt());
}

void TFormRelationship::OKClick() {
  Guarded(FModule, "FormRelationship", [this] {
    // Must come before CloseWithOK, which would otherwise judge the row without the kind and note
    // on screen. If it returns false, the dialog stays open for correction.
    StoreKindAndNote();
    if (FRules.CloseWithOK()) {
      // Tells done that the changes are already settled, so that it does not ask about them again.
      FClosing = true;
      accept();
    }
  });
}

// Cancel discards without asking. Setting FClosing before reject makes done skip its questions,
// unlike Escape or the close box.
void TFormRelationship::CancelClick() {
  cWhichButton = "Cancel";
  Guarded(FModule, "FormRelationship", [this] { FRules.CancelDialog(); });
  FClosing = true;
  reject();
}

// Reached with FClosing false when the dialog closes by Escape or the close box. The individual is
// settled before the relationship, as two separate questions. A relationship saved here turns the
// result into Accepted, so the caller sees the same outcome as after OK.
void TFormRelationship::done(int Result) {
  if (!FClosing) {
    // The close box: the individual's and the relationship's changes are offered for saving,
    // through the same checks as OK.
    bool Stay = false;
    Guarded(FModule, "FormRelationship", [&] {
      cairn::TCairnQuery& Individual = FModule.Query("QueryIndivLookup");
      if (Individual.Active() && Editing(Individual)) {
        if (FModule.Prompt().Ask(pkConfirmation, SaveIndividualOnCloseText, pbYesNo) == paYes)
          Individual.Post();
        else
          Individual.Cancel();
      }
      cairn::TCairnQuery& Row = FModule.Query("QueryEditRelationship");
      if (Editing(Row)) {
        if (FModule.Prompt().Ask(pkConfirmation, SaveRelationshipOnCloseText, pbYesNo) == paYes) {
          StoreKindAndNote();
          if (FRules.CloseWithOK())
            Result = Accepted;
          else
            Stay = true;
        } else {
          FRules.CancelDialog();
        }
      }
    });
    // Returning without QDialog::done keeps the dialog open when the relationship did not pass the
    // checks.
    if (Stay) return;
  }
  // Reset so that the next showing of the same dialog object asks again.
  FClosing = false;
  QDialog::done(Result);
}

// ---- TFormRelatedClients

TFormRelatedClients::TFormRelatedClients(TDataModule1& Module, const std::string& Caption,
                                         std::vector<TRelatedClient> Clients, bool Explain,
                                         QWidget* Parent)
    : QDialog(Parent), FModule(Module), FClients(std::move(Clients)) {
  ReportFile = DefaultReportFile();
  setObjectName("FormRelatedClients");
  setWindowTitle("Clients Related");
  auto* Column = new QVBoxLayout(this);
  auto* Heading = new QLabel(ToQString(Caption), this);
  Heading->setObjectName("LabelCaption");
  Column->addWidget(Heading);
  auto* Explanation = new QLabel(ToQString(RelatedClientsExplanation), this);
  Explanation->setObjectName("PanelExplanation");
  Explanation->setWordWrap(true);
  Explanation->setVisible(Explain);
  Column->addWidget(Explanation);
  // Clients has been moved from, so from here on only FClients holds the list. Grid row R shows
  // FClients[R], and ChooseRow relies on that; sorting the grid alone would open the wrong client.
  FGrid = new QTableWidget(static_cast<int>(FClients.size()), 4, this);
  FGrid->setObjectName("wwDBGrid1");
  FGrid->setHorizontalHeaderLabels({"First Name", "Last Name", "Relationship", "Person ID"});
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  for (int R = 0; R < static_cast<int>(FClients.size()); ++R) {
    const TRelatedClient& C = FClients[static_cast<size_t>(R)];
    const std::string Texts[] = {C.FirstName, C.LastName, C.Relationship,
                                 std::to_string(C.PersonID)};
    for (int K = 0; K < 4; ++K) FGrid->setItem(R, K, new QTableWidgetItem(ToQString(Texts[K])));
  }
  FGrid->horizontalHeader()->setStretchLastSection(true);
  Column->addWidget(FGrid);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  auto* OK = NamedButton(this, "ButtonOK", "OK");
  OK->setDefault(true);
  auto* Print = NamedButton(this, "ButtonPrint", "&Print");
  // A focused auto-default button would take the Enter key; without that, Enter there still
  // triggers OK.
  Print->setAutoDefault(false);
  Buttons->addWidget(OK);
  Buttons->addWidget(Print);
  Column->addLayout(Buttons);
  connect(OK, &QPushButton::clicked, this, &QDialog::accept);
  // Caption is captured by value because the parameter's reference may not outlive the
  // constructor. ReportFile is read at the click, so a path set after construction is used.
  connect(Print, &QPushButton::clicked, this, [this, Caption] {
    Guarded(FModule, "FormRelatedClients",
            [&] { WriteReportPdf(RelatedClientsReportLines(Caption, FClients), ReportFile); });
  });
  connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this](int Row) { ChooseRow(Row); });
  resize(480, 320);
}

// Moves the shared client table to the chosen person and closes only if that worked. A row outside
// the list is ignored.
void TFormRelatedClients::ChooseRow(int Row) {
  if (Row < 0 || Row >= static_cast<int>(FClients.size())) return;
  try {
    cairn::TCairnTable& Clients = FModule.Table("TableClients");
    if (!Clients.Locate("PERSON_ID", cairn::Variant(FClients[static_cast<size_t>(Row)].PersonID),
                        {}))
      throw cairn::Exception("not found");
    accept();
  } catch (const std::exception&) {
    LogException("FormRelatedClients", std::current_exception());
    FModule.Prompt().Show(pkWarning, RelatedClientNotFoundText);
  }
}

}  // namespace bv
