/*
 * Edits funding sources on the shared code-table base, together with the per-item reimbursement
 * rates held in a second, live query. FRates follows the current row of Table1 through
 * DataSource1; its events run TFundingSourceRules and redraw a grid that is filled by hand.
 * Selecting a grid row moves FRates in turn, so RefreshRates silences the grid while it fills it.
 * The billed party and the method decide which rate groups show. FormShow opens the queries and
 * loads the unit choices before its last redraw, and FormClose settles a pending rate before the
 * base closes.
 */
#include "refdata/ui/form_edit_funding_sources.h"

#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/qt_text.h"
#include "clients/module_query.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/engine_exception.h"
#include "engine/support/scope_exit.h"
#include "refdata/code_editor_rules.h"
#include "refdata/code_table.h"
#include "refdata/funding_source_rules.h"
#include "refdata/postal_format.h"

namespace bv {

using namespace cairn;

namespace {

// Makes an edit owned by Parent and bound to one field. A Length of 0 sets no limit, as for the
// record number and the amounts.
TDBEdit* BoundEdit(QWidget* Parent, TDataSource* Source, const char* Field, const char* Name,
                   int Length) {
  auto* Edit = new TDBEdit(Parent);
  Edit->setObjectName(Name);
  Edit->SetDataSource(Source);
  Edit->SetDataField(Field);
  if (Length > 0) Edit->setMaxLength(Length);
  return Edit;
}

// Each item shows its text and carries the stored code as item data: "Third Party" is shown, "3"
// is the code. The visibility handlers read that code through currentData().
TDBComboBox* BoundChoice(QWidget* Parent, TDataSource* Source, const char* Field, const char* Name,
                         const TChoiceList& Choices) {
  auto* Combo = new TDBComboBox(Parent);
  Combo->setObjectName(Name);
  for (const auto& [Text, Code] : Choices) Combo->addItem(Text, Code);
  Combo->SetDataSource(Source);
  Combo->SetDataField(Field);
  return Combo;
}

// A rate row appended and left without unit or amount is no rate: it goes without a word (the
// zero-rate message is for a row that names something).
void DropBlankNewRate(TDataSet& Rates) {
  // Only a row still being inserted can go this way; a saved rate that is being edited is left
  // alone.
  if (!Rates.Active() || Rates.State() != dsInsert) return;
  // Both have to be missing. A unit with amount 0 stays, and so does an amount of 2.50 without a
  // unit; such rows go on to RateBeforePost when they are posted.
  if (Rates.FieldByName("Unit")->AsString().empty() &&
      Rates.FieldByName("Amount")->AsCurrency().Value == 0)
    Rates.Cancel();
}

const TChoiceList BilledParties = {
    {"Third Party", "3"}, {"Client (Private Pay)", "P"}, {"No Billing", "N"}};
const TChoiceList Methods = {{"Time Period", "T"}, {"Meals or Meal Items", "I"}};

}  // namespace

TFormEditFundingSources::TFormEditFundingSources(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditFundingSources"), Parent),
      FMasterFundCdLookup(NewModuleQuery(Module, "QueryMasterFundCdLookup",
                                         "Select Fund_Cd from FundSrcs\r\nwhere Upper(Fund_Cd) <> "
                                         ":Fund_Cd\r\norder by Fund_Cd nocase")),
      FRates(NewModuleQuery(Module, "QueryReimbursementRates",
                            "Select * from Pricing where Fund_CD = :Fund_CD and Person_ID=0 and "
                            "Method='F'")),
      FRatesSource(std::make_unique<TDataSource>()) {
  setObjectName("FormEditFundingSources");
  // Has to come before any use of Funding(), which casts the installed rules object to this type.
  UseRules<TFundingSourceRules>(CodeEditorDef("TFormEditFundingSources"));
  FRates->SetRequestLive(true);
  // Links the query's :Fund_CD to the fund code of the current source row, which is why no method
  // here sets that parameter.
  FRates->SetDataSource(DataSource1());
  // A new rate takes its fund code from the source row at the moment of the insert, so Table1 must
  // stand on the right source by then.
  FRates->SetAfterInsert([this](TDataSet& D) {
    Funding().RateAfterInsert(D, Table1().FieldByName("Fund_CD")->AsString());
  });
  FRates->SetBeforePost([this](TDataSet& D) { Funding().RateBeforePost(D); });
  FRates->SetOnEditError([this](TDataSet& D, EDatabaseError& E, TDataAction& A) {
    QueryReimbursementRatesEditError(D, E, A);
  });
  FRates->SetOnPostError([this](TDataSet& D, EDatabaseError& E, TDataAction& A) {
    TFormEditBase::Table1PostError(D, E, A);
  });
  // The grid is a copy and not bound to the query, so it is redrawn after each of these events.
  // Cancel is among them because it can take away a row that was being added.
  FRates->SetAfterPost([this](TDataSet&) { RefreshRates(); });
  FRates->SetAfterDelete([this](TDataSet&) { RefreshRates(); });
  FRates->SetAfterCancel([this](TDataSet&) { RefreshRates(); });
  FRates->SetAfterOpen([this](TDataSet&) { RefreshRates(); });
  FRatesSource->SetDataSet(FRates.get());
  MailProgram = [](const TMailMessage& Message) {
    HandToMailProgram(Message, QDir::tempPath().toStdString() + "/Brondevalle-funding.eml");
  };

  auto* Columns = new QWidget(TabEdit());
  auto* Split = new QHBoxLayout(Columns);
  Split->setContentsMargins(0, 0, 0, 0);
  auto* Left = new QVBoxLayout;
  auto* Right = new QVBoxLayout;
  Split->addLayout(Left, 1);
  Split->addLayout(Right, 1);
  EditFields()->addRow(Columns);

  auto* Identity = new QFormLayout;
  Left->addLayout(Identity);
  auto* FundID = BoundEdit(TabEdit(), DataSource1(), "Record_ID", "DBEditFundID", 0);
  // Read-only and without focus, so the record number can be seen but the Tab key passes it by.
  FundID->SetReadOnly(true);
  FundID->setFocusPolicy(Qt::NoFocus);
  FundID->setMaximumWidth(90);
  Identity->addRow("Fund ID:", FundID);
  Identity->addRow("Fund &Code:",
                   BoundEdit(TabEdit(), DataSource1(), "FUND_CD", "DBEditFundCode", 5));
  Identity->addRow("Fund &Source:",
                   BoundEdit(TabEdit(), DataSource1(), "FUND_SRCE", "DBEditFundSource", 50));

  auto* Party = new QGroupBox("Party to be Billed", TabEdit());
  Party->setObjectName("GroupBoxBilledParty");
  auto* PartyLayout = new QVBoxLayout(Party);
  FBilledParty =
      BoundChoice(Party, DataSource1(), "BILLED_PARTY", "wwDBComboBoxBilledParty", BilledParties);
  PartyLayout->addWidget(FBilledParty);
  Left->addWidget(Party);

  FGroupMethod = new QGroupBox("Reimbursement is calculated by", TabEdit());
  FGroupMethod->setObjectName("GroupBoxReimbursementMethod");
  auto* MethodLayout = new QVBoxLayout(FGroupMethod);
  FMethod = BoundChoice(FGroupMethod, DataSource1(), "REIMBURSEMENT_METHOD",
                        "wwDBComboBoxReimbursementType", Methods);
  MethodLayout->addWidget(FMethod);
  Left->addWidget(FGroupMethod);

  FGroupTime = new QGroupBox("Reimbursemeht Rates by Time Period", TabEdit());
  FGroupTime->setObjectName("GroupBoxTimePeriod");
  auto* TimeLayout = new QHBoxLayout(FGroupTime);
  TimeLayout->addWidget(new QLabel("Rate:", FGroupTime));
  TimeLayout->addWidget(
      BoundEdit(FGroupTime, DataSource1(), "REIMBURSEMENT_RATE", "DBEditReimbursementRate", 0));
  TimeLayout->addWidget(new QLabel("per", FGroupTime));
  TimeLayout->addWidget(BoundChoice(FGroupTime, DataSource1(), "REIMBURSEMENT_PERIOD",
                                    "wwDBComboBoxReimbursementPeriod", {{"Day", "D"}}));
  Left->addWidget(FGroupTime);

  FGroupItem = new QGroupBox("Reimbursemeht Rates per Item", TabEdit());
  FGroupItem->setObjectName("GroupBoxPerItem");
  auto* ItemLayout = new QVBoxLayout(FGroupItem);
  FRatesGrid = new QTableWidget(0, 2, FGroupItem);
  FRatesGrid->setObjectName("wwDBGridReimbursementRates");
  FRatesGrid->setHorizontalHeaderLabels({"Unit", "Amount"});
  FRatesGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FRatesGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FRatesGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FRatesGrid->verticalHeader()->hide();
  FRatesGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  FRatesGrid->setMinimumHeight(110);
  connect(FRatesGrid, &QTableWidget::currentCellChanged, this, [this](int Row) {
    // Grid rows count from 0 and RecNo from 1: row 2 is record 3, so a query already on record 3
    // needs no move. Row is -1 when the grid has no current cell.
    if (Row < 0 || !FRates->Active() || FRates->RecNo() - 1 == Row) return;
    ShowingErrors(this->Module().Prompt(), [&] {
      // A blank new row is cancelled before the cursor leaves it, so it does not hinder the move.
      DropBlankNewRate(*FRates);
      FRates->First();
      // Counted from the first record, so row 2 moves two on, to the third record.
      FRates->MoveBy(Row);
    });
  });
  ItemLayout->addWidget(FRatesGrid);
  auto* RateRow = new QHBoxLayout;
  // Starts without choices; FormShow fills them in, as they are read through the data module.
  FUnit = BoundChoice(FGroupItem, FRatesSource.get(), "Unit", "wwDBComboBoxUnit", {});
  FUnit->setMinimumContentsLength(20);
  auto* UnitLabel = new QLabel("&Unit:", FGroupItem);
  UnitLabel->setBuddy(FUnit);
  RateRow->addWidget(UnitLabel);
  RateRow->addWidget(FUnit, 1);
  auto* Amount = BoundEdit(FGroupItem, FRatesSource.get(), "Amount", "DBEditAmount", 0);
  Amount->setMaximumWidth(100);
  auto* AmountLabel = new QLabel("A&mount:", FGroupItem);
  AmountLabel->setBuddy(Amount);
  RateRow->addWidget(AmountLabel);
  RateRow->addWidget(Amount);
  ItemLayout->addLayout(RateRow);
  auto* RateButtons = new QHBoxLayout;
  auto* Add = new QPushButton("&Add Item", FGroupItem);
  Add->setObjectName("ButtonAddReimbursementItem");
  Add->setAutoDefault(false);
  connect(Add, &QPushButton::clicked, this,
          &TFormEditFundingSources::ActionAddReimbursementItemExecute);
  auto* Delete = new QPushButton("&Delete tItem", FGroupItem);
  Delete->setObjectName("ButtonDeleteReimbursementItem");
  Delete->setAutoDefault(false);
  connect(Delete, &QPushButton::clicked, this,
          &TFormEditFundingSources::ActionDeleteReimbursementItemExecute);
  auto* SaveRate = new QPushButton("Save", FGroupItem);
  SaveRate->setObjectName("ButtonPostReimbursementItem");
  SaveRate->setAutoDefault(false);
  connect(SaveRate, &QPushButton::clicked, this, [this] {
    ShowingErrors(this->Module().Prompt(), [this] {
      // After a blank new row is dropped, nothing is being edited and the post is skipped; a row
      // that names something is posted and passes through RateBeforePost.
      DropBlankNewRate(*FRates);
      if (FRates->Active() && Editing(*FRates)) FRates->Post();
    });
  });
  RateButtons->addWidget(Add);
  RateButtons->addWidget(Delete);
  RateButtons->addWidget(SaveRate);
  RateButtons->addStretch(1);
  ItemLayout->addLayout(RateButtons);
  Left->addWidget(FGroupItem);
  Left->addStretch(1);

  auto* Address = new QFormLayout;
  Right->addLayout(Address);
  Address->addRow("Add&ress:",
                  BoundEdit(TabEdit(), DataSource1(), "ADDRESS1", "DBEditAddress1", 35));
  Address->addRow(QString(), BoundEdit(TabEdit(), DataSource1(), "ADDRESS2", "DBEditAddress2", 35));
  auto* CityRow = new QHBoxLayout;
  auto* City = BoundEdit(TabEdit(), DataSource1(), "CITY", "DBEditCity", 35);
  FState = BoundEdit(TabEdit(), DataSource1(), "STATE", "DBEditState", 2);
  FState->setMaximumWidth(50);
  // textEdited fires for the user's typing and not for setText, so the correction does not call
  // itself. setText puts the cursor at the end, hence the saved position: an "n" typed before "Y"
  // becomes "NY" with the cursor still after the N. FUpperState comes from the postal format read
  // in FormShow.
  connect(FState, &QLineEdit::textEdited, FState, [this](const QString& Text) {
    if (!FUpperState || Text == Text.toUpper()) return;
    const int Cursor = FState->cursorPosition();
    FState->setText(Text.toUpper());
    FState->setCursorPosition(Cursor);
  });
  FZip = BoundEdit(TabEdit(), DataSource1(), "ZIP", "DBEditZip", 10);
  CityRow->addWidget(City, 3);
  CityRow->addWidget(FState);
  CityRow->addWidget(FZip, 1);
  FCityLabel = new QLabel("City/State/ZIP:", TabEdit());
  FCityLabel->setObjectName("LabelCityStateZip");
  FCityLabel->setBuddy(City);
  Address->addRow(FCityLabel, CityRow);
  Address->addRow("C&ontact:", BoundEdit(TabEdit(), DataSource1(), "CONTACT", "DBEditContact", 40));
  FPhone = BoundEdit(TabEdit(), DataSource1(), "PHONE", "DBEditPhone", 20);
  Address->addRow("&Phone:", FPhone);
  FFax = BoundEdit(TabEdit(), DataSource1(), "FAX", "DBEditFax", 20);
  Address->addRow("Fa&x:", FFax);
  auto* MailRow = new QHBoxLayout;
  FEmail = BoundEdit(TabEdit(), DataSource1(), "EMAIL", "RzDBButtonEditEmail", 65);
  MailRow->addWidget(FEmail, 1);
  auto* Send = new QPushButton("Send &Mail", TabEdit());
  Send->setObjectName("ButtonSendEmail");
  Send->setAutoDefault(false);
  connect(Send, &QPushButton::clicked, this,
          &TFormEditFundingSources::RzDBButtonEditEmailButtonClick);
  MailRow->addWidget(Send);
  auto* MailLabel = new QLabel("&Email:", TabEdit());
  MailLabel->setBuddy(FEmail);
  Address->addRow(MailLabel, MailRow);

  auto* Accounting = new QGroupBox("Integrated Accounting System", TabEdit());
  Accounting->setObjectName("GroupBoxAccounting");
  auto* AccountingLayout = new QHBoxLayout(Accounting);
  AccountingLayout->addWidget(new QLabel("Customer/Funder ID:", Accounting));
  auto* Customer =
      BoundEdit(Accounting, DataSource1(), "Harvond_CUSTOMERNO", "DBEditCustomerNo", 10);
  Customer->SetReadOnly(true);
  AccountingLayout->addWidget(Customer, 1);
  AccountingLayout->addWidget(new QPushButton("Copy Current", Accounting));
  Accounting->setEnabled(false);
  Right->addWidget(Accounting);
  Right->addStretch(1);

  // activated fires only when the user picks an item, so the groups follow a choice at once,
  // before the row is saved. Both handlers pass both codes, because the visible groups depend on
  // the pair. Row changes come through DataSource1DataChange instead.
  connect(FBilledParty, &QComboBox::activated, this, [this] {
    ApplyVisibility(FBilledParty->currentData().toString(), FMethod->currentData().toString());
  });
  connect(FMethod, &QComboBox::activated, this, [this] {
    ApplyVisibility(FBilledParty->currentData().toString(), FMethod->currentData().toString());
  });
  resize(900, 560);
}

// Closed in the destructor's body, while the members and widgets that the query's handlers use
// still exist.
TFormEditFundingSources::~TFormEditFundingSources() {
  FRates->Close();
}

// The unchecked cast holds because the constructor installs a TFundingSourceRules through
// UseRules; installing another type there would break it.
TFundingSourceRules& TFormEditFundingSources::Funding() const {
  return static_cast<TFundingSourceRules&>(Rules());
}

// Rebuilds the grid by walking the whole query and then returns to the record it started on. While
// a rate is being edited it does nothing, since the walk would move the cursor off that row.
void TFormEditFundingSources::RefreshRates() {
  if (FRates->Active() && Editing(*FRates)) return;
  // Clearing and filling the grid changes its current cell, and the handler for that would move
  // FRates in the middle of the walk. The block lasts to the end of the method, so it covers the
  // final selectRow too.
  const QSignalBlocker Quiet(FRatesGrid);
  FRatesGrid->setRowCount(0);
  if (!FRates->Active() || FRates->IsEmpty()) return;
  // The unit as its choice reads (an item's name, a meal kind), else as stored.
  const auto UnitText = [this](const std::string& Unit) {
    const int Index = FUnit->findData(ToQString(Unit));
    return Index >= 0 ? FUnit->itemText(Index) : ToQString(Unit);
  };
  // Taken before the walk moves the cursor: record 3 gives grid row 2, which is selected again at
  // the end if it still exists.
  const int Current = FRates->RecNo() - 1;
  // Keeps the bound unit and amount fields from following the cursor through the rows. The scope
  // guard switches them on again even if reading a row throws.
  FRates->DisableControls();
  {
    TScopeExit Enabled([this] { FRates->EnableControls(); });
    const TBookmark Place = FRates->GetBookmark();
    for (FRates->First(); !FRates->Eof(); FRates->Next()) {
      const int Row = FRatesGrid->rowCount();
      FRatesGrid->insertRow(Row);
      FRatesGrid->setItem(Row, 0,
                          new QTableWidgetItem(UnitText(FRates->FieldByName("Unit")->AsString())));
      FRatesGrid->setItem(
          Row, 1, new QTableWidgetItem(ToQString(FRates->FieldByName("Amount")->DisplayText())));
    }
    if (FRates->BookmarkValid(Place)) FRates->GotoBookmark(Place);
  }
  FRatesGrid->resizeColumnToContents(1);
  if (Current >= 0 && Current < FRatesGrid->rowCount()) FRatesGrid->selectRow(Current);
}

void TFormEditFundingSources::FormShow() {
  TFormEditBase::FormShow();
  // Remembers the source row so that the form can return to it once the queries and choices are
  // loaded.
  const TBookmark Place = Table1().GetBookmark();
  // The code to be left out is that of the current row; it has to be set before the query opens,
  // as the value is read then.
  FMasterFundCdLookup->ParamByName("Fund_Cd").SetAsString(
      Table1().IsEmpty() ? std::string() : Table1().FieldByName("Fund_CD")->AsString());
  if (!FMasterFundCdLookup->Active()) Module().OpenQuery(*FMasterFundCdLookup);
  if (!FRates->Active()) Module().OpenQuery(*FRates);
  TCairnTable& Config = *Module().TableConfig;
  if (!Config.Active()) Module().OpenTable(Config, false);
  // Without a matching postal format the caption, the upper-case switch and the masks stay as they
  // were.
  if (const std::optional<TAddressFormat> Format =
          FundingPostalFormat(Config.FieldByName("POSTAL_FORMAT")->AsString())) {
    FCityLabel->setText(ToQString(Format->CityCaption));
    FUpperState = Format->UpperCaseState;
    SetPictureMask(*FZip, Format->PostalMask);
    SetPictureMask(*FPhone, Format->PhoneMask);
    SetPictureMask(*FFax, Format->PhoneMask);
  }
  // Opening FRates above has already drawn the grid through its AfterOpen handler, before the unit
  // choices were filled in. With the choices in FUnit, the RefreshRates below draws it again, and
  // units that have a choice now show its text in place of the code.
  TChoiceList Units;
  for (const auto& [Text, Code] : RateUnitChoices(Module()))
    Units.emplace_back(ToQString(Text), ToQString(Code));
  FillChoices(*FUnit, Units, false);
  RefreshRates();
  if (Table1().BookmarkValid(Place)) Table1().GotoBookmark(Place);
  // Called by hand so that the groups fit the current row even if no change event came.
  DataSource1DataChange(nullptr);
}

// Sets the groups from the row's stored codes; with a closed or empty table both codes are passed
// as empty.
void TFormEditFundingSources::DataSource1DataChange(TField*) {
  const bool Row = Table1().Active() && !Table1().IsEmpty();
  ApplyVisibility(
      Row ? ToQString(Table1().FieldByName("BILLED_PARTY")->AsString()) : QString(),
      Row ? ToQString(Table1().FieldByName("REIMBURSEMENT_METHOD")->AsString()) : QString());
}

// Takes the codes as arguments because they come from two places: the stored row, or the two combo
// boxes while a choice is not yet saved.
void TFormEditFundingSources::ApplyVisibility(const QString& BilledParty, const QString& Method) {
  const TFundingVisibility Shown = FundingVisibility(FromQString(BilledParty), FromQString(Method));
  FGroupMethod->setVisible(Shown.Method);
  FGroupTime->setVisible(Shown.TimePeriod);
  FGroupItem->setVisible(Shown.PerItem);
}

void TFormEditFundingSources::ActionAddReimbursementItemExecute() {
  ShowingErrors(Module().Prompt(), [this] {
    // The rows belong to a saved source.
    if (Editing(Table1())) Table1().Post();
    // Without a source there is no fund code to give the rate.
    if (Table1().IsEmpty()) return;
    DropBlankNewRate(*FRates);
    // A pending rate that names something is saved before the next one starts; if its post throws,
    // no new row is appended.
    if (Editing(*FRates)) FRates->Post();
    FRates->Append();
    FRates->FieldByName("Fund_CD")->SetAsString(Table1().FieldByName("Fund_CD")->AsString());
  });
  // Returns at once while the new rate is being edited, so that row appears in the grid only after
  // it is saved. When no row was added, this redraws the saved rates.
  RefreshRates();
}

void TFormEditFundingSources::ActionDeleteReimbursementItemExecute() {
  try {
    // Leaves before the checks are switched off, so an answer other than Yes changes nothing.
    if (Module().Prompt().Ask(pkConfirmation, DeleteRateText, pbYesNo) != paYes) return;
    // With the checks off, an edited rate can be posted below just to be deleted, without
    // complaints about its values. The scope guard turns them on again on each way out, an
    // exception included; otherwise later rates would be saved unchecked.
    Funding().RateChecks = false;
    TScopeExit Checks([this] { Funding().RateChecks = true; });
    if (FRates->State() == dsInsert) {
      // The row being added is the one selected: it goes, no saved row with it.
      FRates->Cancel();
    } else {
      // Ends a pending edit first, so that Delete acts on a row in browse state.
      if (Editing(*FRates)) FRates->Post();
      if (!FRates->IsEmpty()) FRates->Delete();
    }
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    Module().Prompt().Show(pkError, E.what());
    LogException("TFormEditFundingSources.ActionDeleteReimbursementItemExecute",
                 std::current_exception());
  }
  RefreshRates();
}

// Uses the address as it stands in the field, saved or not. The configuration table is opened on
// demand for the organisation's name, and if FundingSourceMail gives no message, nothing is sent.
void TFormEditFundingSources::RzDBButtonEditEmailButtonClick() {
  try {
    TCairnTable& Config = *Module().TableConfig;
    if (!Config.Active()) Module().OpenTable(Config, false);
    if (const std::optional<TMailMessage> Message = FundingSourceMail(
            FromQString(FEmail->text()), Config.FieldByName("ORGANIZATN")->AsString()))
      MailProgram(*Message);
  } catch (const std::exception& E) {
    Module().Prompt().Show(pkError, E.what());
    LogException("TFormEditFundingSources.RzDBButtonEditEmailButtonClick",
                 std::current_exception());
  }
}

void TFormEditFundingSources::QueryReimbursementRatesEditError(TDataSet& DataSet, EDatabaseError& E,
                                                               TDataAction& Action) {
  auto* Engine = dynamic_cast<ECairnEngineError*>(&E);
  // An error that did not come from the engine counts as code 0 and so takes the path with the
  // plain message.
  const uint16_t Code = Engine ? Engine->ErrorCode() : 0;
  if (Code == 10258 || Code == 10241 || Code == 8708) {
    // The base's version is named explicitly: Table1EditError of this class leads back here, so a
    // plain call would never end.
    TFormEditBase::Table1EditError(DataSet, E, Action);
    return;
  }
  // Other errors end the edit attempt, and the text is shown here.
  Action = daAbort;
  Module().Prompt().Show(pkError, E.what());
}

// Sends edit errors of the source row the same way as those of the rates, so both tables treat the
// codes alike.
void TFormEditFundingSources::Table1EditError(TDataSet& DataSet, EDatabaseError& E,
                                              TDataAction& Action) {
  QueryReimbursementRatesEditError(DataSet, E, Action);
}

bool TFormEditFundingSources::FormClose() {
  FMasterFundCdLookup->Close();
  // Comes before the question below, so the user is not asked about a rate that holds nothing.
  DropBlankNewRate(*FRates);
  if (FRates->Active() && Editing(*FRates)) {
    if (Module().Prompt().Ask(pkConfirmation, SaveRateText, pbYesNo) == paYes) {
      try {
        FRates->Post();
      } catch (const EAbort&) {
        // A post stopped by EAbort keeps the form open with the rate still pending; other
        // exceptions go on to the caller. Answering No cancels the rate and lets the closing go
        // on.
        return false;
      }
    } else {
      FRates->Cancel();
    }
  }
  // The rates hang on the current row of Table1, so they are settled and closed before the base
  // deals with that table.
  FRates->Close();
  return TFormEditBase::FormClose();
}

}  // namespace bv
