#include "clients/ui/frame_funding.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/service_rules.h"
#include "app/ui/qt_text.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace bv {

namespace {

constexpr const char* FundDays[] = {"MONDAY", "TUESDAY",  "WEDNESDAY", "THURSDAY",
                                    "FRIDAY", "SATURDAY", "SUNDAY"};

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

QComboBox* MethodList(QWidget* Parent, const char* Name) {
  auto* List = new QComboBox(Parent);
  List->setObjectName(Name);
  List->addItem(TimePeriodText.data(), "T");
  List->addItem(MealItemsText.data(), "I");
  List->setCurrentIndex(-1);
  return List;
}

bool Editing(const cairn::TDataSet& DataSet) {
  return DataSet.State() == cairn::dsEdit || DataSet.State() == cairn::dsInsert;
}

}  // namespace

TCardNumberEdit::TCardNumberEdit(QWidget* Parent) : QLineEdit(Parent) {
  setObjectName("wwDBEditCCNumber");
  connect(this, &QLineEdit::editingFinished, this, &TCardNumberEdit::ValidateText);
}

void TCardNumberEdit::ShowNumber(std::string_view Clear, std::string_view Rights, bool Editing) {
  const std::string Shown = CardNumberShown(Clear, Rights, Editing);
  setText(ToQString(Shown));
  setReadOnly(Shown != Clear || !(Editing && (Rights == "A" || Rights == "W")));
}

void TCardNumberEdit::ValidateText() {
  FColour = CardNumberColour(FromQString(text()));
  QPalette Colours = palette();
  Colours.setColor(QPalette::Base, FColour == ccMagenta  ? QColor(Qt::magenta)
                                   : FColour == ccYellow ? QColor(Qt::yellow)
                                                         : QPalette().color(QPalette::Base));
  setPalette(Colours);
}

TFrameFunding::TFrameFunding(TDataModule1& Module, QWidget* Parent)
    : QWidget(Parent), FModule(Module), FRules(Module) {
  setObjectName("FrameFunding");
  auto* Layout = new QVBoxLayout(this);
  auto* Pages = new QTabWidget(this);
  Pages->setObjectName("RzPageControlFunding");
  Layout->addWidget(Pages);

  auto* FundingPage = new QWidget(Pages);
  Pages->addTab(FundingPage, "&Funding");
  auto* FundingLayout = new QVBoxLayout(FundingPage);
  auto* Sources = new QGroupBox("Set Custom Funding Sources", FundingPage);
  auto* SourcesLayout = new QHBoxLayout(Sources);
  FFundUses = NewList(Sources, "wwDBGridFundUses",
                      {"Service", "Funding", "M", "T", "W", "T", "F", "Sa", "Su"});
  for (int Day = 0; Day < 7; ++Day) FFundUses->setColumnWidth(2 + Day, 34);
  FFundUses->setColumnWidth(0, 160);
  SourcesLayout->addWidget(FFundUses, 1);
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
  TimeLayout->addWidget(new QLabel("This Client's Specific Rate (per Day)", FTimeRates));
  TimeLayout->addWidget(new QLabel("Funder's Default Rate", FTimeRates));
  FundingLayout->addWidget(FTimeRates);
  FItemRatePages = new QTabWidget(FundingPage);
  FItemRatePages->setObjectName("RzPageControllItemRates");
  auto* Resulting = new QWidget(FItemRatePages);
  auto* ResultingLayout = new QVBoxLayout(Resulting);
  ResultingLayout->addWidget(new QLabel(
      "The rates resulting from the union of client-specific as well as default rates.",
      Resulting));
  FResultingRates = NewList(Resulting, "wwDBGridResultingRates", {"Item", "Amount"});
  ResultingLayout->addWidget(FResultingRates, 1);
  FItemRatePages->addTab(Resulting, "Resulting Item Rates");
  auto* Specific = new QWidget(FItemRatePages);
  auto* SpecificLayout = new QHBoxLayout(Specific);
  FItemRates = NewList(Specific, "wwDBGridItemRates", {"Item", "Amount"});
  SpecificLayout->addWidget(FItemRates, 1);
  auto* RateButtons = new QVBoxLayout;
  QPushButton* AddRate = NewButton(Specific, "ButtonAddItemRate", "Add &Item Rate");
  QPushButton* DeleteRate = NewButton(Specific, "ButtonDeleteItemRate", "Delete I&tem Rate");
  RateButtons->addWidget(AddRate);
  RateButtons->addWidget(DeleteRate);
  RateButtons->addStretch();
  SpecificLayout->addLayout(RateButtons);
  FItemRatePages->addTab(Specific, "Client-Specific Rates");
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
  new QHBoxLayout(FPledgedAmount);
  PledgeLayout->addWidget(FPledgedAmount);
  FPledgeItems = new QGroupBox("Set Pledge for Specific Items", PledgePage);
  FPledgeItems->setObjectName("GroupBoxPledgeItems");
  auto* PledgeItemsLayout = new QHBoxLayout(FPledgeItems);
  FPledges = NewList(FPledgeItems, "wwDBGridPledges", {"Item", "Amount"});
  PledgeItemsLayout->addWidget(FPledges, 1);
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
  connect(FMethod, &QComboBox::currentIndexChanged, this,
          &TFrameFunding::ReimbursementMethodChange);
  connect(FPledgeMethod, &QComboBox::currentIndexChanged, this, &TFrameFunding::PledgeMethodChange);
  connect(FFundUses, &QTableWidget::itemSelectionChanged, this, &TFrameFunding::FundUseSelected);
  ReimbursementMethodChange();
  PledgeMethodChange();
}

template <class F>
void TFrameFunding::Command(F Action) {
  try {
    Action();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  Refresh();
}

void TFrameFunding::ButtonAddFundUseClick() {
  Command([this] { FRules.AddFunding(); });
}
void TFrameFunding::ButtonDeleteFundUseClick() {
  Command([this] { FRules.DeleteFunding(); });
}
void TFrameFunding::ButtonAddItemRateClick() {
  Command([this] { FRules.AddItemRate(); });
}
void TFrameFunding::ButtonDeleteItemRateClick() {
  Command([this] { FRules.DeleteItemRate(); });
}
void TFrameFunding::ButtonAddPledgeItemClick() {
  Command([this] { FRules.AddPledgeItem(); });
}
void TFrameFunding::ButtonDeletePledgeItemClick() {
  Command([this] { FRules.DeletePledgeItem(); });
}

void TFrameFunding::ShowRatePanels() {
  const TRatePanels Panels = RatePanelsFor(FromQString(FMethod->currentText()));
  FTimeRates->setVisible(Panels.TimeRates);
  FItemRatePages->setVisible(Panels.ItemRates);
}

void TFrameFunding::ReimbursementMethodChange() {
  ShowRatePanels();
  if (FFilling || FMethod->currentIndex() < 0) return;
  cairn::TCairnQuery& Uses = FModule.Query("QueryFundUses");
  if (!Uses.Active() || Uses.IsEmpty()) return;
  if (!Editing(Uses)) Uses.Edit();
  Uses.FieldByName("REIMBURSEMENT_METHOD")
      ->SetAsString(FromQString(FMethod->currentData().toString()));
}

void TFrameFunding::PledgeMethodChange() {
  const TRatePanels Panels = RatePanelsFor(FromQString(FPledgeMethod->currentText()));
  FPledgedAmount->setVisible(Panels.TimeRates);
  FPledgeItems->setVisible(Panels.ItemRates);
}

void TFrameFunding::FundUseSelected() {
  if (FFilling) return;
  const QList<QTableWidgetItem*> Items = FFundUses->selectedItems();
  if (Items.isEmpty()) return;
  cairn::TCairnQuery& Uses = FModule.Query("QueryFundUses");
  const int32_t Record = FFundUses->item(Items.first()->row(), 0)->data(Qt::UserRole).toInt();
  if (Uses.Active() && Record > 0) Uses.Locate("RECORD_ID", cairn::Variant(Record), {});
  Refresh();
}

void TFrameFunding::Refresh() {
  FFilling = true;
  cairn::TCairnQuery& Uses = FModule.Query("QueryFundUses");
  FFundUses->setRowCount(0);
  int Selected = -1;
  if (Uses.Active()) {
    const bool Pending = Editing(Uses);
    const int32_t Current = Uses.IsEmpty() ? 0 : Uses.FieldByName("RECORD_ID")->AsInteger();
    if (!Pending) {
      const cairn::TBookmark Mark = Uses.GetBookmark();
      int Row = 0;
      for (Uses.First(); !Uses.Eof(); Uses.Next(), ++Row) {
        FFundUses->insertRow(Row);
        auto* Service = new QTableWidgetItem(ToQString(
            FModule.ServiceRules().ServiceDescription(Uses.FieldByName("SERVICE_ID")->AsInteger())));
        Service->setData(Qt::UserRole, Uses.FieldByName("RECORD_ID")->AsInteger());
        FFundUses->setItem(Row, 0, Service);
        FFundUses->setItem(Row, 1,
                           new QTableWidgetItem(ToQString(Uses.FieldByName("FUND_CD")->AsString())));
        for (int Day = 0; Day < 7; ++Day)
          FFundUses->setItem(Row, 2 + Day,
                             new QTableWidgetItem(Uses.FieldByName(FundDays[Day])->AsBoolean()
                                                      ? QStringLiteral("X")
                                                      : QString()));
        if (Uses.FieldByName("RECORD_ID")->AsInteger() == Current) Selected = Row;
      }
      if (!Uses.IsEmpty()) Uses.GotoBookmark(Mark);
    }
    const std::string Method =
        Uses.IsEmpty() ? "" : Uses.FieldByName("REIMBURSEMENT_METHOD")->AsString();
    FMethod->setCurrentIndex(FMethod->findData(ToQString(Method)));
  }
  if (Selected >= 0) FFundUses->selectRow(Selected);
  auto ListRates = [](cairn::TCairnQuery& Rates, QTableWidget* Grid, const char* ItemField) {
    Grid->setRowCount(0);
    if (!Rates.Active() || Editing(Rates)) return;
    const cairn::TBookmark Mark = Rates.GetBookmark();
    int Row = 0;
    for (Rates.First(); !Rates.Eof(); Rates.Next(), ++Row) {
      Grid->insertRow(Row);
      Grid->setItem(Row, 0,
                    new QTableWidgetItem(ToQString(Rates.FieldByName(ItemField)->AsString())));
      Grid->setItem(Row, 1,
                    new QTableWidgetItem(ToQString(Rates.FieldByName("Amount")->AsString())));
    }
    if (!Rates.IsEmpty()) Rates.GotoBookmark(Mark);
  };
  // The resulting rates follow the selected funding use's source.
  cairn::TCairnQuery& Resulting = FModule.Query("QueryServiceFundingRates");
  Resulting.Close();
  if (Uses.Active() && !Uses.IsEmpty() && !Editing(Uses) &&
      !Uses.FieldByName("FUND_CD")->AsString().empty()) {
    try {
      Resulting.ParamByName("Fund_CD").SetAsString(Uses.FieldByName("FUND_CD")->AsString());
      Resulting.ParamByName("Person_ID").SetAsInteger(Uses.FieldByName("PERSON_ID")->AsInteger());
      FModule.OpenQuery(Resulting);
    } catch (const std::exception& E) {
      FModule.Prompt().Show(pkError, E.what());
    }
  }
  ListRates(FModule.Query("QueryClientSpecificFundingRates"), FItemRates, "Unit");
  ListRates(FModule.Query("QueryServiceFundingRates"), FResultingRates, "Item");
  ListRates(FModule.Query("QueryItemPledgeRates"), FPledges, "Unit");
  FFilling = false;
  ShowRatePanels();
}

}  // namespace bv
