/*
 * Shows a client's funding uses, reimbursement rates and pledges on two pages, and supplies a line
 * edit that masks a card number by the user's rights. The frame keeps no data of its own: lists
 * and editors are filled from the data module's queries and client table by Refresh, and user
 * changes go back into the same datasets. Commands run through the funding rules, then Refresh.
 * FFilling marks the time Refresh is filling, so that change handlers do not take its values for
 * the user's. Picking another row first posts the row in edit, and a refused post leaves the
 * dataset where it was.
 */
#include "clients/ui/frame_funding.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <map>

#include "app/data_module1.h"
#include "app/service_rules.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_spin_edit.h"
#include "app/ui/qt_text.h"
#include "clients/client_tab_rules.h"
#include "clients/ui/dataset_list.h"
#include "clients/ui/row_editors.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace bv {

namespace {

// The names the rate lists give a rate's Unit: a meal item's name by its number, a category by
// its code (the captions of the rate's item list). The rates are listed by name, not by code.
std::map<std::string, std::string> RateUnitCaptions(TDataModule1& Module, bool Pledges) {
  // Keyed by the Unit as text, so item numbers and category codes share one map.
  std::map<std::string, std::string> Captions;
  cairn::TCairnQuery Items;
  // The local query needs the module's session and database names before it can open.
  Items.SetSessionName(Module.CairnSession1.SessionName());
  Items.SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  Items.SetSQLText("Select Item_ID, Meal_Item from Items");
  Items.Open();
  for (; !Items.Eof(); Items.Next())
    Captions[Items.FieldByName("Item_ID")->AsString()] = Items.FieldByName("Meal_Item")->AsString();
  Items.Close();
  // Each entry is a caption, a tab and a code, so "Name<tab>C" gives Captions["C"] = "Name".
  // Without a tab, find returns npos, npos + 1 wraps to 0, and the whole entry becomes both key
  // and caption. These run after the items, so a category replaces an item with the same key.
  for (const std::string& Item : Pledges ? PledgeItemTail() : FundingItemTail())
    Captions[Item.substr(Item.find('\t') + 1)] = Item.substr(0, Item.find('\t'));
  return Captions;
}

// Field names of the funding uses, Monday first. The list's day columns, DayCaptions and DayNames
// are matched to them by position, so all must keep this order.
constexpr const char* FundDays[] = {"MONDAY", "TUESDAY",  "WEDNESDAY", "THURSDAY",
                                    "FRIDAY", "SATURDAY", "SUNDAY"};

// Makes an empty list with one column per title. Cells cannot be edited in place, since changes go
// through the editors beside the list, and at most one row is selected, which lets the selection
// handlers take the first selected item's row as the answer.
QTableWidget* NewList(QWidget* Parent, const char* Name, const QStringList& Titles) {
  auto* Grid = new QTableWidget(0, int(Titles.size()), Parent);
  Grid->setObjectName(Name);
  Grid->setHorizontalHeaderLabels(Titles);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->verticalHeader()->hide();
  return Grid;
}

QPushButton* NewButton(QWidget* Parent, const char* Name, const char* Text) {
  auto* Button = new QPushButton(Text, Parent);
  Button->setObjectName(Name);
  return Button;
}

// Each entry carries two values: its text, which RatePanelsFor is asked with, and its data, "T" or
// "I", which is what the method field stores. Qt selects the first entry added to an empty combo
// box, so the index is set back to -1 to show no choice until Refresh finds one.
QComboBox* MethodList(QWidget* Parent, const char* Name) {
  auto* List = new QComboBox(Parent);
  List->setObjectName(Name);
  List->addItem(TimePeriodText.data(), "T");
  List->addItem(MealItemsText.data(), "I");
  List->setCurrentIndex(-1);
  return List;
}

}  // namespace

// Ties the edit to a field through the data link. A change of the record, of the dataset's opening
// or of its edit state all lead to DataChange, because the text shown depends on each of them.
TCardNumberEdit::TCardNumberEdit(QWidget* Parent) : QLineEdit(Parent) {
  setObjectName("wwDBEditCCNumber");
  connect(this, &QLineEdit::editingFinished, this, &TCardNumberEdit::ValidateText);
  FDataLink.SetOnDataChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnActiveChange([this](cairn::TFieldDataLink&) { DataChange(); });
  FDataLink.SetOnEditingChange([this](cairn::TFieldDataLink&) { DataChange(); });
  // Writes the text back as it stands in the edit, which is why the mask must never count as a
  // modification.
  FDataLink.SetOnUpdateData([this](cairn::TFieldDataLink& Link) {
    if (cairn::TField* Field = Link.Field()) Field->SetAsString(FromQString(text()));
  });
  // textEdited comes from the user's typing and not from setText, so showing a record does not
  // mark it modified.
  connect(this, &QLineEdit::textEdited, this, [this] {
    // Only the clear number of a row in edit can be typed over.
    if (!FShowing && !isReadOnly()) FDataLink.Modified();
  });
}

// Shows the number again at once, since new rights can change both the mask and whether typing is
// allowed.
void TCardNumberEdit::SetRights(std::string Rights) {
  FRights = std::move(Rights);
  DataChange();
}

// Takes the number from the field, or an empty one when the link has no field, and shows it for
// the current rights and edit state. FShowing is raised around the text change so that it is not
// taken for typing.
void TCardNumberEdit::DataChange() {
  const cairn::TField* Field = FDataLink.Field();
  FShowing = true;
  const std::string Clear = Field ? Field->AsString() : std::string();
  ShowNumber(Clear, FRights, Field && FDataLink.Editing());
  FShowing = false;
  // By the number itself: its masked form would never pass the check.
  ShowColour(CardNumberColour(Clear));
}

// The base class goes first so that its end-of-edit handling, the colour check included, is done
// before the text is written to the record. An edit that was not modified writes nothing.
void TCardNumberEdit::focusOutEvent(QFocusEvent* Event) {
  QLineEdit::focusOutEvent(Event);
  if (FDataLink.IsModified()) FDataLink.UpdateRecord();
}

// The edit opens for typing when three things hold: the number is shown unmasked, the row is in
// edit, and the rights are "A" or "W". With "A" but no edit under way it stays read-only even if
// the number is in clear. Comparing Shown with Clear keeps a masked text from being typed over and
// stored.
void TCardNumberEdit::ShowNumber(std::string_view Clear, std::string_view Rights, bool Editing) {
  const std::string Shown = CardNumberShown(Clear, Rights, Editing);
  setText(ToQString(Shown));
  setReadOnly(Shown != Clear || !(Editing && (Rights == "A" || Rights == "W")));
}

// Checks what stands in the edit, so the colour answers the typed number before it has reached the
// field.
void TCardNumberEdit::ValidateText() {
  ShowColour(CardNumberColour(FromQString(text())));
}

// Keeps the result for Colour() and paints the background. Any value other than the magenta and
// yellow ones returns to the default palette's base, which also clears an earlier warning colour.
void TCardNumberEdit::ShowColour(TCardColour Colour) {
  FColour = Colour;
  QPalette Colours = palette();
  Colours.setColor(QPalette::Base, FColour == ccMagenta  ? QColor(Qt::magenta)
                                   : FColour == ccYellow ? QColor(Qt::yellow)
                                                         : QPalette().color(QPalette::Base));
  setPalette(Colours);
}

// Builds both pages first and connects the handlers afterwards, so setting up ranges and combo
// boxes raises none of them. The widgets belong to their Qt parents; the members are plain
// pointers to those that later methods need.
TFrameFunding::TFrameFunding(TDataModule1& Module, QWidget* Parent)
    : QWidget(Parent), FModule(Module), FRules(Module) {
  setObjectName("FrameFunding");
  auto* Layout = new QVBoxLayout(this);
  auto* Pages = new QTabWidget(this);
  Pages->setObjectName("RzPageControlPledgesFunding");
  Layout->addWidget(Pages);

  auto* FundingPage = new QWidget(Pages);
  Pages->addTab(FundingPage, "Fundin&g");
  auto* FundingLayout = new QVBoxLayout(FundingPage);
  auto* Sources = new QGroupBox("Set Custom Funding Sources", FundingPage);
  auto* SourcesLayout = new QHBoxLayout(Sources);
  FFundUses = NewList(Sources, "wwDBGridFundUses",
                      {"Service", "Funding", "M", "T", "W", "T", "F", "Sa", "Su"});
  // The seven day columns follow Service and Funding, so Day 0 is column 2 and Day 6 is column 8.
  for (int Day = 0; Day < 7; ++Day) FFundUses->setColumnWidth(2 + Day, 34);
  FFundUses->setColumnWidth(0, 160);
  auto* UsesColumn = new QVBoxLayout;
  UsesColumn->addWidget(FFundUses, 1);
  // The selected use's funded weekdays, one box each, and its post and cancel.
  auto* DaysRow = new QHBoxLayout;
  auto* Days = new QGroupBox("Days Funded", Sources);
  Days->setObjectName("GroupBoxDaysFunded");
  auto* DaysLayout = new QHBoxLayout(Days);
  DaysLayout->setContentsMargins(6, 2, 6, 2);
  static constexpr const char* DayCaptions[] = {"&M", "T&u", "&W", "T&h", "&F", "S&a", "Su"};
  static constexpr const char* DayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                             "Friday", "Saturday", "Sunday"};
  cairn::TDataSource& UsesSource = FModule.DataSource("DataSourceFundUses");
  // One bound box per weekday, each writing its own field of the current use. The index ties
  // caption, name and field together, so Day 3 is "T&h", "Thursday" and "THURSDAY".
  for (int Day = 0; Day < 7; ++Day) {
    auto* Box = new TDBCheckBox(DayCaptions[Day], Days);
    Box->setObjectName(QString("DBCheckBoxFunded") + DayNames[Day]);
    Box->setToolTip(QString("Funded on ") + DayNames[Day]);
    Box->SetDataSource(&UsesSource);
    Box->SetDataField(FundDays[Day]);
    // The list shows the day as it is ticked.
    connect(Box, &QAbstractButton::clicked, this, [this] { Refresh(); });
    DaysLayout->addWidget(Box);
  }
  CancelOnEscape(*Days, FModule.Query("QueryFundUses"), [this] { Refresh(); });
  DaysRow->addWidget(Days);
  // The navigator works on the same query as the boxes, and its callback fills the list again
  // after it has acted.
  DaysRow->addWidget(NewRowNavigator(Sources, "DBNavigatorFundUses", FModule,
                                     FModule.Query("QueryFundUses"), [this] { Refresh(); }),
                     0, Qt::AlignBottom);
  DaysRow->addStretch(1);
  UsesColumn->addLayout(DaysRow);
  SourcesLayout->addLayout(UsesColumn, 1);
  auto* SourceButtons = new QVBoxLayout;
  QPushButton* AddFunding = NewButton(Sources, "ButtonAddFundUse", "&Add Funding");
  QPushButton* DeleteFunding = NewButton(Sources, "ButtonDeleteFundUse", "&Delete Funding");
  SourceButtons->addWidget(AddFunding);
  SourceButtons->addWidget(DeleteFunding);
  SourceButtons->addStretch();
  SourcesLayout->addLayout(SourceButtons);
  FundingLayout->addWidget(Sources, 1);

  auto* MethodRow = new QHBoxLayout;
  auto* MethodLabel = new QLabel("Reimbursement is &calculated by", FundingPage);
  FMethod = MethodList(FundingPage, "wwDBComboBoxReimbursementMethod");
  MethodLabel->setBuddy(FMethod);
  MethodRow->addWidget(MethodLabel);
  MethodRow->addWidget(FMethod);
  MethodRow->addStretch();
  FundingLayout->addLayout(MethodRow);
  FTimeRates = new QGroupBox("Reimbursement Rates by Time Period", FundingPage);
  FTimeRates->setObjectName("GroupBoxTimeRates");
  auto* TimeLayout = new QHBoxLayout(FTimeRates);
  auto* ClientRateLabel = new QLabel("This Client's Specific &Rate:", FTimeRates);
  FClientRate = new QDoubleSpinBox(FTimeRates);
  FClientRate->setObjectName("wwDBSpinEditClientRate");
  // A Qt spin box clamps what it is given, so a stored rate outside 0 to 9999.99 would show as the
  // nearest limit.
  FClientRate->setRange(0, 9999.99);
  FClientRate->setSingleStep(0.25);
  ClientRateLabel->setBuddy(FClientRate);
  TimeLayout->addWidget(ClientRateLabel);
  TimeLayout->addWidget(FClientRate);
  TimeLayout->addWidget(new QLabel("per Day", FTimeRates));
  TimeLayout->addSpacing(24);
  TimeLayout->addWidget(new QLabel("Funder's Default Rate:", FTimeRates));
  FFunderRate = new QLabel(FTimeRates);
  FFunderRate->setObjectName("DBTextFunderRate");
  TimeLayout->addWidget(FFunderRate);
  TimeLayout->addStretch();
  FundingLayout->addWidget(FTimeRates);
  // Two tabs share the item rates: the first shows the combined result and has no editors, the
  // second holds the client's own rates, which can be added, changed and deleted.
  FItemRatePages = new QTabWidget(FundingPage);
  FItemRatePages->setObjectName("RzPageControllItemRates");
  auto* Resulting = new QWidget(FItemRatePages);
  auto* ResultingLayout = new QVBoxLayout(Resulting);
  ResultingLayout->addWidget(
      new QLabel("The rates resulting from the union of client-specific as well as default rates.",
                 Resulting));
  FResultingRates = NewList(Resulting, "wwDBGridServiceFundingRates", {"Item", "Amount"});
  ResultingLayout->addWidget(FResultingRates, 1);
  FItemRatePages->addTab(Resulting, "Resulting Item Rates");
  auto* Specific = new QWidget(FItemRatePages);
  auto* SpecificLayout = new QHBoxLayout(Specific);
  FItemRates = NewList(Specific, "wwDBGridClientSpecificFundingRates", {"Item", "Amount"});
  // The lower limit of -99.99 lets a client's own item rate be negative; the pledge list below
  // passes 0 instead.
  SpecificLayout->addLayout(
      RateColumn(Specific, *FItemRates, "wwDBSpinEditItemRateAmount",
                 "DataSourceClientSpecificFundingRates", -99.99, "DBNavigatorItemRates",
                 FModule.Query("QueryClientSpecificFundingRates")),
      1);
  auto* RateButtons = new QVBoxLayout;
  QPushButton* AddRate = NewButton(Specific, "ButtonAddItemRate", "Add &Item Rate");
  QPushButton* DeleteRate = NewButton(Specific, "ButtonDeleteItemRate", "Delete I&tem Rate");
  RateButtons->addWidget(AddRate);
  RateButtons->addWidget(DeleteRate);
  RateButtons->addStretch();
  SpecificLayout->addLayout(RateButtons);
  FItemRatePages->addTab(Specific, "Client-Specific Rates");
  // Index 1 is the client-specific tab, the second one added, so the tab order matters here.
  FItemRatePages->setTabToolTip(1, "The rates specifically assigned to this client.");
  FundingLayout->addWidget(FItemRatePages, 1);

  auto* PledgePage = new QWidget(Pages);
  Pages->addTab(PledgePage, "&Pledges");
  auto* PledgeLayout = new QVBoxLayout(PledgePage);
  auto* PledgeMethodRow = new QHBoxLayout;
  auto* PledgeMethodLabel = new QLabel("Pledge is calulated &by", PledgePage);
  FPledgeMethod = MethodList(PledgePage, "wwDBComboBoxPledgeMethod");
  PledgeMethodLabel->setBuddy(FPledgeMethod);
  PledgeMethodRow->addWidget(PledgeMethodLabel);
  PledgeMethodRow->addWidget(FPledgeMethod);
  PledgeMethodRow->addStretch();
  PledgeLayout->addLayout(PledgeMethodRow);
  FPledgedAmount = new QGroupBox("Pledged Amount", PledgePage);
  FPledgedAmount->setObjectName("GroupBoxPledgedAmount");
  auto* AmountLayout = new QHBoxLayout(FPledgedAmount);
  auto* AmountLabel = new QLabel("A&mount:", FPledgedAmount);
  FPledgeAmount = new QDoubleSpinBox(FPledgedAmount);
  FPledgeAmount->setObjectName("wwDBSpinEditPledgeAmount");
  FPledgeAmount->setRange(0, 99999.99);
  FPledgeAmount->setSingleStep(0.5);
  AmountLabel->setBuddy(FPledgeAmount);
  auto* PerLabel = new QLabel("Pe&r:", FPledgedAmount);
  FPledgePeriod = new QComboBox(FPledgedAmount);
  FPledgePeriod->setObjectName("wwDBComboBoxPledgePeriod");
  // The second argument is the code kept in PLEDGE_PERIOD. Refresh finds the entry by it, so the
  // captions may change but the codes must match the stored data.
  FPledgePeriod->addItem("Day", "DY");
  FPledgePeriod->addItem("Month", "MO");
  FPledgePeriod->addItem("Year", "YR");
  FPledgePeriod->setCurrentIndex(-1);
  PerLabel->setBuddy(FPledgePeriod);
  FPledgeUpdated = new QLabel(FPledgedAmount);
  FPledgeUpdated->setObjectName("DBTextPledgeUpdated");
  for (QWidget* W : std::initializer_list<QWidget*>{AmountLabel, FPledgeAmount, PerLabel,
                                                    FPledgePeriod, FPledgeUpdated})
    AmountLayout->addWidget(W);
  AmountLayout->addStretch();
  PledgeLayout->addWidget(FPledgedAmount);
  FPledgeItems = new QGroupBox("Set Pledge for Specific Items", PledgePage);
  FPledgeItems->setObjectName("GroupBoxPledgeItems");
  auto* PledgeItemsLayout = new QHBoxLayout(FPledgeItems);
  FPledges = NewList(FPledgeItems, "wwDBGridPledges", {"Item", "Amount"});
  PledgeItemsLayout->addLayout(RateColumn(FPledgeItems, *FPledges, "wwDBSpinEditPledgeItemAmount",
                                          "DataSourceItemPledgeRates", 0, "DBNavigatorPledges",
                                          FModule.Query("QueryItemPledgeRates")),
                               1);
  auto* PledgeButtons = new QVBoxLayout;
  QPushButton* AddPledge = NewButton(FPledgeItems, "ButtonAddPledgeItem", "Add Pledge I&tem");
  QPushButton* DeletePledge =
      NewButton(FPledgeItems, "ButtonDeletePledgeItem", "De&lete Pledge Item");
  PledgeButtons->addWidget(AddPledge);
  PledgeButtons->addWidget(DeletePledge);
  PledgeButtons->addStretch();
  PledgeItemsLayout->addLayout(PledgeButtons);
  PledgeLayout->addWidget(FPledgeItems, 1);

  connect(AddFunding, &QPushButton::clicked, this, &TFrameFunding::ButtonAddFundUseClick);
  connect(DeleteFunding, &QPushButton::clicked, this, &TFrameFunding::ButtonDeleteFundUseClick);
  connect(AddRate, &QPushButton::clicked, this, &TFrameFunding::ButtonAddItemRateClick);
  connect(DeleteRate, &QPushButton::clicked, this, &TFrameFunding::ButtonDeleteItemRateClick);
  connect(AddPledge, &QPushButton::clicked, this, &TFrameFunding::ButtonAddPledgeItemClick);
  connect(DeletePledge, &QPushButton::clicked, this, &TFrameFunding::ButtonDeletePledgeItemClick);
  // One handler both switches the panels and stores the code. The pledge method below splits this
  // work between two connections.
  connect(FMethod, &QComboBox::currentIndexChanged, this,
          &TFrameFunding::ReimbursementMethodChange);
  connect(FPledgeMethod, &QComboBox::currentIndexChanged, this, &TFrameFunding::PledgeMethodChange);
  connect(FFundUses, &QTableWidget::itemSelectionChanged, this, &TFrameFunding::FundUseSelected);
  // The item rates and the pledges share one selection handler, which is told the list and the
  // query that belong together.
  connect(FItemRates, &QTableWidget::itemSelectionChanged, this,
          [this] { RateSelected(*FItemRates, FModule.Query("QueryClientSpecificFundingRates")); });
  connect(FPledges, &QTableWidget::itemSelectionChanged, this,
          [this] { RateSelected(*FPledges, FModule.Query("QueryItemPledgeRates")); });
  // This spin box is not bound to a field, so it puts the use into edit itself and sets the rate.
  // The row is not posted here; that happens through the navigator or when another use is picked.
  connect(FClientRate, &QDoubleSpinBox::valueChanged, this, [this](double Value) {
    if (FFilling) return;
    cairn::TCairnQuery& Uses = FModule.Query("QueryFundUses");
    if (!Uses.Active() || Uses.IsEmpty()) return;
    if (!Editing(Uses)) Uses.Edit();
    Uses.FieldByName("REIMBURSEMENT_RATE")->SetAsFloat(Value);
  });
  // Shared by the unbound pledge editors: puts the client's row into edit if need be and lets Set
  // write the named field. It does nothing while Refresh fills or when there is no client. The
  // connections below hold copies of it, because this local ends with the constructor.
  auto ClientValue = [this](const char* Field, auto Set) {
    if (FFilling) return;
    cairn::TCairnTable& Client = FModule.Table("TableClients");
    if (!Client.Active() || Client.IsEmpty()) return;
    if (!Editing(Client)) Client.Edit();
    Set(*Client.FieldByName(Field));
  };
  connect(FPledgeAmount, &QDoubleSpinBox::valueChanged, this, [ClientValue](double Value) {
    ClientValue("PLEDGE_AMOUNT", [Value](cairn::TField& F) { F.SetAsFloat(Value); });
  });
  // The code is read when the choice changes and then captured by value, so DY, MO or YR is
  // written and not the caption.
  connect(FPledgePeriod, &QComboBox::currentIndexChanged, this, [this, ClientValue](int) {
    const std::string Code = FromQString(FPledgePeriod->currentData().toString());
    ClientValue("PLEDGE_PERIOD", [Code](cairn::TField& F) { F.SetAsString(Code); });
  });
  // A second connection on the same signal: PledgeMethodChange picks the panels, and this one
  // stores the code in the client's row.
  connect(FPledgeMethod, &QComboBox::currentIndexChanged, this, [this, ClientValue](int) {
    const std::string Code = FromQString(FPledgeMethod->currentData().toString());
    ClientValue("PLEDGE_METHOD", [Code](cairn::TField& F) { F.SetAsString(Code); });
  });
  // No method is chosen yet, so the signals have not fired; calling both handlers gives the panels
  // their starting state.
  ReimbursementMethodChange();
  PledgeMethodChange();
}

// The five unbound editors follow Value in both directions. Buttons and bound editors are switched
// off by true and not switched on again by false.
void TFrameFunding::SetReadOnly(bool Value) {
  FReadOnly = Value;
  for (QWidget* Editor : std::initializer_list<QWidget*>{FMethod, FPledgeMethod, FClientRate,
                                                         FPledgeAmount, FPledgePeriod})
    Editor->setEnabled(!Value);
  if (Value) {
    // The search goes through all levels of child widgets, so it reaches buttons on both pages and
    // within the group boxes.
    for (QPushButton* Button : findChildren<QPushButton*>()) Button->setEnabled(false);
    for (TDBCheckBox* Box : findChildren<TDBCheckBox*>()) Box->SetReadOnly(true);
    for (TDBSpinEdit* Spin : findChildren<TDBSpinEdit*>()) Spin->SetReadOnly(true);
  }
}

// Shared path of the add and delete buttons. The lists are filled again after the action, because
// a command may have added, removed or moved rows that they still show.
template <class F>
void TFrameFunding::Command(F Action) {
  ShowingErrors(FModule.Prompt(), Action);
  Refresh();
}

void TFrameFunding::ButtonAddFundUseClick() {
  Command([this] { FRules.AddFunding(); });
}
void TFrameFunding::ButtonDeleteFundUseClick() {
  Command([this] { FRules.DeleteFunding(); });
}
// StartAmountAtZero must come second, as it looks for the row that AddItemRate has just begun. If
// the rule throws, it is skipped.
void TFrameFunding::ButtonAddItemRateClick() {
  Command([this] {
    FRules.AddItemRate();
    StartAmountAtZero(FModule.Query("QueryClientSpecificFundingRates"));
  });
}
void TFrameFunding::ButtonDeleteItemRateClick() {
  Command([this] { FRules.DeleteItemRate(); });
}
// Works like adding an item rate, but on the pledge query.
void TFrameFunding::ButtonAddPledgeItemClick() {
  Command([this] {
    FRules.AddPledgeItem();
    StartAmountAtZero(FModule.Query("QueryItemPledgeRates"));
  });
}

// Puts the list on top and a row with the bound amount and navigator under it. The returned layout
// has no parent yet; the caller must add it to one. Source and Rates must name the same data,
// since the amount edits through the first while the navigator and Escape act on the second.
QVBoxLayout* TFrameFunding::RateColumn(QWidget* Parent, QTableWidget& List, const char* Spin,
                                       const char* Source, double Minimum, const char* Navigator,
                                       cairn::TDataSet& Rates) {
  auto* Column = new QVBoxLayout;
  Column->addWidget(&List, 1);
  auto* Row = new QHBoxLayout;
  auto* Amount = new TDBSpinEdit(Parent);
  Amount->setObjectName(Spin);
  Amount->setDecimals(2);
  // The upper limit is the same for both lists: item rates run from -99.99 to 99.99, pledge items
  // from 0 to 99.99.
  Amount->setRange(Minimum, 99.99);
  Amount->setSingleStep(0.25);
  Amount->SetDataSource(&FModule.DataSource(Source));
  Amount->SetDataField("Amount");
  auto* Label = new QLabel("Amo&unt:", Parent);
  Label->setBuddy(Amount);
  Row->addWidget(Label);
  Row->addWidget(Amount);
  Row->addWidget(NewRowNavigator(Parent, Navigator, FModule, Rates, [this] { Refresh(); }));
  Row->addStretch(1);
  Column->addLayout(Row);
  CancelOnEscape(*Amount, Rates, [this] { Refresh(); });
  // The amount is shown in the list as it is stepped.
  connect(Amount, &QDoubleSpinBox::valueChanged, this, [this] {
    // The zero timer puts the refresh off until the event loop runs again, so the spin box has
    // finished its own change before the list is rebuilt. A change raised while Refresh fills
    // starts no further one.
    if (!FFilling) QTimer::singleShot(0, this, [this] { Refresh(); });
  });
  return Column;
}

// Touches the amount when the row is being inserted and has none; an amount already set, or a
// stored row in edit, is left alone.
void TFrameFunding::StartAmountAtZero(cairn::TDataSet& Rates) {
  // A new rate starts at no amount, which its save check refuses as it refuses zero.
  if (Rates.State() == cairn::dsInsert && Rates.FieldByName("Amount")->IsNull())
    Rates.FieldByName("Amount")->SetAsFloat(0);
}

bool TFrameFunding::LeaveRow(cairn::TDataSet& DataSet, int32_t Record, const char* KeyField) {
  // Selecting the edited row again is not leaving it. With row 12 in edit, Record 12 returns true
  // without a post, while Record 15 makes the result depend on PostRow.
  if (!RowEditing(DataSet) || DataSet.FieldByName(KeyField)->AsInteger() == Record) return true;
  return PostRow(FModule, DataSet);
}

// Moves the query to the row the user picked. The order matters: the row in edit is posted first,
// then the new one is located, then everything is shown again.
void TFrameFunding::RateSelected(QTableWidget& List, cairn::TCairnQuery& Rates) {
  if (FFilling) return;
  const QList<QTableWidgetItem*> Items = List.selectedItems();
  if (Items.isEmpty() || !Rates.Active()) return;
  // The row's key is kept in the user data of its first column. toInt gives 0 when there is no
  // number there.
  const int32_t Record = List.item(Items.first()->row(), 0)->data(Qt::UserRole).toInt();
  // After a refused post the query has not been moved, so filling the list from it undoes the
  // user's selection.
  if (!LeaveRow(Rates, Record, "Record_ID")) {
    Refresh();
    return;
  }
  // A key of 0 names no row to look for, so the query stays where it is.
  if (Record > 0)
    ShowingErrors(FModule.Prompt(), [&] { Rates.Locate("Record_ID", cairn::Variant(Record), {}); });
  Refresh();
}
void TFrameFunding::ButtonDeletePledgeItemClick() {
  Command([this] { FRules.DeletePledgeItem(); });
}

// Asks by the caption shown, not by the stored code; with nothing chosen the caption is empty.
void TFrameFunding::ShowRatePanels() {
  const TRatePanels Panels = RatePanelsFor(FromQString(FMethod->currentText()));
  FTimeRates->setVisible(Panels.TimeRates);
  FItemRatePages->setVisible(Panels.ItemRates);
}

// The panels are switched before the guards, since they must also follow a method that Refresh has
// just set.
void TFrameFunding::ReimbursementMethodChange() {
  ShowRatePanels();
  // An index of -1 means that no entry is chosen, and it must not overwrite the stored method.
  if (FFilling || FMethod->currentIndex() < 0) return;
  cairn::TCairnQuery& Uses = FModule.Query("QueryFundUses");
  if (!Uses.Active() || Uses.IsEmpty()) return;
  if (!Editing(Uses)) Uses.Edit();
  Uses.FieldByName("REIMBURSEMENT_METHOD")
      ->SetAsString(FromQString(FMethod->currentData().toString()));
}

// Switches panels and nothing more, so it needs no FFilling check and can run while Refresh sets
// the combo box.
void TFrameFunding::PledgeMethodChange() {
  const TRatePanels Panels = RatePanelsFor(FromQString(FPledgeMethod->currentText()));
  FPledgedAmount->setVisible(Panels.TimeRates);
  FPledgeItems->setVisible(Panels.ItemRates);
}

// Follows the same steps as RateSelected for the funding uses. The closing Refresh does more here,
// because the method, the client's rate, the funder's rate and the resulting rates are all read
// from the current use.
void TFrameFunding::FundUseSelected() {
  if (FFilling) return;
  const QList<QTableWidgetItem*> Items = FFundUses->selectedItems();
  if (Items.isEmpty()) return;
  cairn::TCairnQuery& Uses = FModule.Query("QueryFundUses");
  const int32_t Record = FFundUses->item(Items.first()->row(), 0)->data(Qt::UserRole).toInt();
  // Leaving the use saves it; a refused save keeps the user on it.
  if (Uses.Active() && !LeaveRow(Uses, Record, "RECORD_ID")) {
    Refresh();
    return;
  }
  if (Uses.Active() && Record > 0)
    ShowingErrors(FModule.Prompt(), [&] { Uses.Locate("RECORD_ID", cairn::Variant(Record), {}); });
  Refresh();
}

// Fills the frame in order: funding uses with their method and rates, the client's pledge values,
// the resulting rates, and the item lists with their captions. Setting a value raises the same
// signals as a user's change, so without FFilling a mere refresh would put rows into edit.
void TFrameFunding::Refresh() {
  FFilling = true;
  cairn::TCairnQuery& Uses = FModule.Query("QueryFundUses");
  if (!Uses.Active()) FFundUses->setRowCount(0);
  if (Uses.Active()) {
    // Nine columns to match the headings: the service by its description, the fund code and seven
    // days shown as "X" or blank.
    std::vector<TListColumn> Columns = {{"SERVICE_ID",
                                         [this](cairn::TDataSet& Row) {
                                           return FModule.ServiceRules().ServiceDescription(
                                               Row.FieldByName("SERVICE_ID")->AsInteger());
                                         }},
                                        {"FUND_CD"}};
    for (const char* Day : FundDays)
      Columns.push_back({Day, [Day](cairn::TDataSet& Row) {
                           return std::string(Row.FieldByName(Day)->AsBoolean() ? "X" : "");
                         }});
    FillDataSetList(*FFundUses, Uses, Columns, {.KeyField = "RECORD_ID"});
    // findData returns -1 for a code it does not know, which leaves the combo box blank: "T" gives
    // index 0, "I" index 1, and an empty method -1.
    const std::string Method =
        Uses.IsEmpty() ? "" : Uses.FieldByName("REIMBURSEMENT_METHOD")->AsString();
    FMethod->setCurrentIndex(FMethod->findData(ToQString(Method)));
    FClientRate->setValue(Uses.IsEmpty() ? 0 : Uses.FieldByName("REIMBURSEMENT_RATE")->AsFloat());
    // Cleared first, so that a use without a default rate, or a failed query, does not keep
    // showing the last funder's rate.
    FFunderRate->clear();
    if (!Uses.IsEmpty()) {
      cairn::TCairnQuery& DayRate = FModule.Query("QueryServiceDayRate");
      try {
        // The query is closed before its parameter changes, so that opening it runs it for the new
        // fund code.
        DayRate.Close();
        DayRate.ParamByName("Fund_CD").SetAsString(Uses.FieldByName("FUND_CD")->AsString());
        FModule.OpenQuery(DayRate);
        if (!DayRate.IsEmpty())
          FFunderRate->setText(ToQString(DayRate.FieldByName("Reimbursement_Rate")->AsString()));
        DayRate.Close();
      } catch (const std::exception& E) {
        FModule.Prompt().Show(pkError, E.what());
      }
    }
  }
  cairn::TCairnTable& Client = FModule.Table("TableClients");
  if (Client.Active() && !Client.IsEmpty()) {
    FPledgeAmount->setValue(Client.FieldByName("PLEDGE_AMOUNT")->AsFloat());
    FPledgePeriod->setCurrentIndex(
        FPledgePeriod->findData(ToQString(Client.FieldByName("PLEDGE_PERIOD")->AsString())));
    // A changed index raises PledgeMethodChange, so the pledge panels follow the client even while
    // FFilling is set.
    FPledgeMethod->setCurrentIndex(
        FPledgeMethod->findData(ToQString(Client.FieldByName("PLEDGE_METHOD")->AsString())));
    FPledgeUpdated->setText(
        ToQString("Last Updated: " + Client.FieldByName("PLEDGE_UPDATE")->AsString() +
                  "  By: " + Client.FieldByName("PLEDGE_UPDATED_BY")->AsString()));
  }
  // The resulting rates follow the selected funding use's source.
  cairn::TCairnQuery& Resulting = FModule.Query("QueryServiceFundingRates");
  // Closed on each refresh and reopened just when a use is current, is not in edit and has a fund
  // code. In the other cases no rates of an earlier use remain open.
  Resulting.Close();
  if (Uses.Active() && !Uses.IsEmpty() && !Editing(Uses) &&
      !Uses.FieldByName("FUND_CD")->AsString().empty()) {
    try {
      Resulting.ParamByName("Fund_CD").SetAsString(Uses.FieldByName("FUND_CD")->AsString());
      // The person is needed beside the fund code, because the result joins the client's own rates
      // with the funder's defaults.
      Resulting.ParamByName("Person_ID").SetAsInteger(Uses.FieldByName("PERSON_ID")->AsInteger());
      FModule.OpenQuery(Resulting);
    } catch (const std::exception& E) {
      FModule.Prompt().Show(pkError, E.what());
    }
  }
  // The first map names the units of the item rates, the second those of the pledges. They are
  // loaded on each refresh, so new item names appear. If loading fails, the maps stay empty or
  // partly filled and the lists show plain units.
  std::map<std::string, std::string> Captions[2];
  try {
    Captions[0] = RateUnitCaptions(FModule, false);
    Captions[1] = RateUnitCaptions(FModule, true);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  // The column holds a reference to the map it is given, so the map must outlive the fill; both
  // are locals of Refresh. A unit without a name is shown as it is stored.
  const auto UnitColumn = [](const std::map<std::string, std::string>& Names) {
    return TListColumn{"Unit", [&Names](cairn::TDataSet& Row) {
                         const std::string Unit = Row.FieldByName("Unit")->AsString();
                         const auto Name = Names.find(Unit);
                         return Name == Names.end() ? Unit : Name->second;
                       }};
  };
  FillDataSetList(*FItemRates, FModule.Query("QueryClientSpecificFundingRates"),
                  {UnitColumn(Captions[0]), {"Amount"}}, {.KeyField = "Record_ID"});
  // The client's own resulting rates in white on grey, the funder's black on the button face.
  FillDataSetList(
      *FResultingRates, FModule.Query("QueryServiceFundingRates"), {{"Item"}, {"Amount"}},
      {.Colours = [](cairn::TDataSet& Row) {
        if (ClientSpecificRate(Row.FieldByName("Reason")->AsString()))
          return std::pair{QColor(Qt::white), QColor(160, 160, 164)};
        return std::pair{QColor(Qt::black), QApplication::palette().color(QPalette::Button)};
      }});
  FillDataSetList(*FPledges, FModule.Query("QueryItemPledgeRates"),
                  {UnitColumn(Captions[1]), {"Amount"}}, {.KeyField = "Record_ID"});
  // Lowered once all lists are filled, as filling can still change selections and bound amounts.
  FFilling = false;
  // A combo box whose index did not change raises no signal, so the panels are set here in any
  // case.
  ShowRatePanels();
}

}  // namespace bv
