/*
 * Builds the editors for services and for meal items on the common code editor base, with most
 * controls bound straight to the table's fields. In the service dialog the type and frequency
 * chosen decide which default fields are visible, and this is worked out again on showing, on a
 * change of record and on a choice by the user. Choice lists that come from other tables are
 * filled in FormShow, after the base has opened. Both dialogs run a last step of their rules
 * object on closing, once the base has agreed to close.
 */
#include "refdata/ui/form_edit_services.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/qt_text.h"
#include "deliveries/default_items_rules.h"
#include "deliveries/ui/form_set_default_delivery_items.h"
#include "engine/access/table.h"
#include "refdata/code_editor_rules.h"
#include "refdata/code_table.h"
#include "refdata/service_editor_rules.h"

namespace bv {

using namespace cairn;

namespace {

// Sunday first: the boxes' fields and the agency's day index (1 Monday .. 7 Sunday).
struct TWeekdayBox {
  const char* Field;
  const char* Letter;
  int AgencyDay;
};
// Read with the same index as FDays, so the two must keep the same length and order. The letter
// does not identify a day: T stands for both DTUE and DTHU, S for both DSUN and DSAT.
constexpr TWeekdayBox WeekdayBoxes[] = {
    {"DSUN", "S", 7}, {"DMON", "M", 1}, {"DTUE", "T", 2}, {"DWED", "W", 3},
    {"DTHU", "T", 4}, {"DFRI", "F", 5}, {"DSAT", "S", 6},
};

std::string FieldText(TDataSet& DataSet, const char* Field) {
  return DataSet.Active() && !DataSet.IsEmpty() ? DataSet.FieldByName(Field)->AsString()
                                                : std::string();
}

// The choices of a module table: a field stored, another shown.
TChoiceList TableChoices(TDataModule1& Module, const char* Component, const char* Code,
                         const char* Text) {
  // Pairs the text shown with the code stored, in the table's current order. The table is the
  // module's own, so it is opened only when closed and is left open.
  TChoiceList Choices;
  TCairnTable& Table = Module.Table(Component);
  if (!Table.Active()) Module.OpenTable(Table, false);
  const TBookmark Place = Table.GetBookmark();
  for (Table.First(); !Table.Eof(); Table.Next())
    Choices.emplace_back(ToQString(Table.FieldByName(Text)->AsString()),
                         ToQString(Table.FieldByName(Code)->AsString()));
  // The loop leaves the table at its end, so the record that was current before is restored,
  // provided its bookmark still holds.
  if (Table.BookmarkValid(Place)) Table.GotoBookmark(Place);
  return Choices;
}

}  // namespace

// ---- TFormEditServices

TFormEditServices::TFormEditServices(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditServices"), Parent) {
  setObjectName("FormEditServices");
  // Table1BeforeInsert and FormClose cast the rules to TServiceEditorRules without a check, so
  // this type and those casts must change together.
  UseRules<TServiceEditorRules>(CodeEditorDef("TFormEditServices"));
  AddEdit("Service ID:", "SERVICE_ID", "DBEditServiceID", true);
  AddEdit("&Service:", "SERVICE_DESC", "DBEditServiceDesc", false, 40);
  FType = AddChoice("Service &Type:", "SERVICE_TYPE", "wwDBComboBoxServiceType",
                    {{"Delivery Service", "D"},
                     {"Counseling Service", "C"},
                     {"Case Management", "M"},
                     {"Other Services", "O"}});
  // The box has no text of its own. Its caption is a label in the form's left column, and the
  // buddy lets the label's shortcut reach the box.
  auto* Exclusive = new TDBCheckBox(QString(), TabEdit());
  Exclusive->setObjectName("DBCheckBoxMutuallyExclusive");
  Exclusive->SetDataSource(DataSource1());
  Exclusive->SetDataField("MUTL_EXCL");
  auto* ExclusiveLabel = new QLabel("Delivery and/or &Walk-In:", TabEdit());
  ExclusiveLabel->setBuddy(Exclusive);
  EditFields()->addRow(ExclusiveLabel, Exclusive);
  // Created with empty lists; FormShow fills this one and the funding list from the module's
  // tables.
  FEvent = AddChoice("Default &Event:", "DEFAULT_EVENT", "wwDBLookupComboDefaultEvent", {}, true);
  FFunding = AddChoice("Default &Funding Source:", "DEFAULT_FUNDING_CD",
                       "wwDBLookupComboDefaultFunding", {}, true);
  // Frequency and delivery type stand in one row under one label, and ApplyVisibility shows or
  // hides all three together.
  auto* Frequency = new QHBoxLayout;
  FFrequency = new TDBComboBox(TabEdit());
  FFrequency->setObjectName("wwDBComboBoxFrequency");
  FillChoices(*FFrequency, {{"Ongoing", "O"}, {"Episodic", "E"}}, false);
  FFrequency->SetDataSource(DataSource1());
  FFrequency->SetDataField("DEFAULT_FREQUENCY");
  FDeliveryType = new TDBComboBox(TabEdit());
  FDeliveryType->setObjectName("wwDBComboBoxDeliveryType");
  FillChoices(*FDeliveryType, {{"Delivered", "D"}, {"Walk-In", "W"}}, false);
  FDeliveryType->SetDataSource(DataSource1());
  FDeliveryType->SetDataField("DEFAULT_DELIVERY_TYPE");
  Frequency->addWidget(FFrequency);
  Frequency->addWidget(FDeliveryType);
  Frequency->addStretch(1);
  FFrequencyLabel = new QLabel("Default Fre&quency/Type:", TabEdit());
  FFrequencyLabel->setObjectName("LabelFrequency");
  FFrequencyLabel->setBuddy(FFrequency);
  EditFields()->addRow(FFrequencyLabel, Frequency);
  AddEdit("Display &Order", "SORT_ORDER", "DBEditSortOrder")->setMaximumWidth(80);
  FDaysPanel = new QWidget(TabEdit());
  FDaysPanel->setObjectName("PanelDeliveryDays");
  auto* Days = new QGridLayout(FDaysPanel);
  Days->setContentsMargins(0, 0, 0, 0);
  for (size_t I = 0; I < FDays.size(); ++I) {
    auto* Letter = new QLabel(WeekdayBoxes[I].Letter, FDaysPanel);
    Letter->setAlignment(Qt::AlignHCenter);
    Days->addWidget(Letter, 0, static_cast<int>(I));
    FDays[I] = new TDBCheckBox(QString(), FDaysPanel);
    FDays[I]->setObjectName(QString("DBCheckBox") + WeekdayBoxes[I].Field);
    FDays[I]->SetDataSource(DataSource1());
    FDays[I]->SetDataField(WeekdayBoxes[I].Field);
    Days->addWidget(FDays[I], 1, static_cast<int>(I), Qt::AlignHCenter);
  }
  Days->setColumnStretch(static_cast<int>(FDays.size()), 1);
  FDaysLabel = new QLabel("Default Delivery Days", TabEdit());
  FDaysLabel->setObjectName("LabelDeliveryDays");
  EditFields()->addRow(FDaysLabel, FDaysPanel);
  // The target "#" only makes the text a link; the click arrives through linkActivated.
  auto* DefaultItems = new QLabel("<a href=\"#\">Set Default Items</a>", TabEdit());
  DefaultItems->setObjectName("LabelSetDefaultItems");
  connect(DefaultItems, &QLabel::linkActivated, this,
          &TFormEditServices::LabelSetDefaultItemsClick);
  EditFields()->addRow(QString(), DefaultItems);
  // The activated signal comes from a choice by the user, not from a value set by code. A change
  // of record therefore reaches ApplyVisibility through DataSource1DataChange instead.
  connect(FType, &QComboBox::activated, this, &TFormEditServices::ApplyVisibility);
  connect(FFrequency, &QComboBox::activated, this, &TFormEditServices::ApplyVisibility);
  RunDefaultItems = [](TFormSetDefaultDeliveryItems& Window) { Window.exec(); };
}

void TFormEditServices::FormShow() {
  TFormEditBase::FormShow();
  FillChoices(*FEvent, TableChoices(Module(), "TableEventCds", "EVENT_ID", "EVENT_DESC"), true);
  FillChoices(*FFunding, TableChoices(Module(), "TableFundSrcs", "FUND_CD", "FUND_SRCE"), true);
  // The array has eight places so that days 1 to 7 index it directly: box 0, Sunday, reads place 7
  // and box 1, Monday, reads place 1. A box whose day is false there is disabled but stays in view
  // with its value.
  const std::array<bool, 8> Agency = AgencyServiceDays(Module());
  for (size_t I = 0; I < FDays.size(); ++I)
    FDays[I]->setEnabled(Agency[static_cast<size_t>(WeekdayBoxes[I].AgencyDay)]);
  ApplyVisibility();
}

// The base's handling comes first, then the service rules work on the same data set.
void TFormEditServices::Table1BeforeInsert(TDataSet& DataSet) {
  TFormEditBase::Table1BeforeInsert(DataSet);
  static_cast<TServiceEditorRules&>(Rules()).BeforeInsert(DataSet);
}

// A null Field means the record as a whole changed. Changes to a single field are left to the
// activated connections of the two combo boxes.
void TFormEditServices::DataSource1DataChange(TField* Field) {
  if (Field == nullptr) ApplyVisibility();
}

// Reads the codes held by the combo boxes, not the table's fields, so the layout follows a choice
// before the record is posted. With nothing chosen the data converts to an empty text, and
// ServiceVisibility is asked with that.
void TFormEditServices::ApplyVisibility() {
  const TServiceVisibility Shown =
      ServiceVisibility(FromQString(FType->currentData().toString()),
                        FromQString(FFrequency->currentData().toString()));
  FFrequencyLabel->setVisible(Shown.Frequency);
  FFrequency->setVisible(Shown.Frequency);
  FDeliveryType->setVisible(Shown.Frequency);
  FDaysLabel->setVisible(Shown.Weekdays);
  FDaysPanel->setVisible(Shown.Weekdays);
}

void TFormEditServices::LabelSetDefaultItemsClick() {
  try {
    TFormSetDefaultDeliveryItems Window(Module(), this);
    const int32_t Service = Table1().FieldByName("Service_ID")->AsInteger();
    QComboBox* Services = Window.ComboBoxService();
    // Looks for the entry whose service ID equals the current record's and stops at the first. If
    // none matches, the window keeps the entry it already had.
    for (int I = 0; I < Services->count(); ++I)
      if (ServiceOfEntry(FromQString(Services->itemText(I))) == Service) {
        Services->setCurrentIndex(I);
        break;
      }
    // Called directly because setting the index from code does not emit activated, and selecting
    // the entry that is already current emits no change signal either.
    Window.ComboBoxServiceChange();
    RunDefaultItems(Window);
  } catch (const std::exception& E) {
    // Covers the whole run, from creating the window to closing it, so no exception leaves the
    // slot.
    Module().Prompt().Show(pkError, E.what());
    LogException("TFormEditServices.LabelSetDefaultItemsClick", std::current_exception());
  }
}

bool TFormEditServices::FormClose() {
  if (!TFormEditBase::FormClose()) return false;
  // Runs only after the base has agreed to close; a refusal returns before it.
  static_cast<TServiceEditorRules&>(Rules()).AfterClose();
  return true;
}

// ---- TFormEditMealItem

TFormEditMealItem::TFormEditMealItem(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditMealItem"), Parent) {
  setObjectName("FormEditMealItem");
  // FormClose casts the rules to TMealItemRules, so the two types must match.
  UseRules<TMealItemRules>(CodeEditorDef("TFormEditMealItem"));
  AddEdit("Item ID:", "ITEM_ID", "DBEditItemID", true);
  // The stored codes differ in length: Breakfast is B but Beverage is BV. A comparison on the
  // first letter alone would confuse the two.
  AddChoice("&Meal:", "MEAL", "wwDBComboBoxMeal",
            {{"Breakfast", "B"},
             {"Lunch", "L"},
             {"Dinner", "D"},
             {"Snack", "S"},
             {"Other", "O"},
             {"Beverage", "BV"},
             {"Medical Food", "MF"},
             {"Specialized Medical Food", "SM"}});
  AddEdit("Meal S&orting Order:", "MEAL_SORT", "DBEditMealSort")->setMaximumWidth(80);
  AddEdit("Meal &Item:", "MEAL_ITEM", "DBEditMealItem", false, 40);
  AddEdit("Item Sor&ting Order:", "ITEM_SORT", "DBEditItemSort")->setMaximumWidth(80);
  // "None" is stored as "-", a code of its own and not an empty value.
  AddChoice("&Confirmation required:", "CONFIRMATION_REQUIRED", "wwDBComboBoxConfirmation",
            {{"None - always deliver this item", "-"},
             {"Ongoing deliveries", "O"},
             {"Scheduled and Episodic deliveries", "S"},
             {"All deliveries", "A"}},
            true);
  AddCheck("This item is &Frozen.", "FROZEN_ITM", "DBCheckBoxFrozen");
  AddCheck("This item is served in &Bulk.", "BULK_ITEM", "DBCheckBoxBulk");
  AddEdit("Number of Meal Cre&dits:", "NUMBER_MEALS", "DBEditNumberMeals")->setMaximumWidth(80);
  AddEdit("&Labels per Item:", "NUMBER_LABELS", "DBEditNumberLabels")->setMaximumWidth(80);
  AddEdit("Cold B&ags:", "NUMBER_BAGS", "DBEditNumberBags")->setMaximumWidth(80);
  AddEdit("Default C&harge:", "BILLED_AMOUNT", "DBEditBilledAmount")->setMaximumWidth(120);
  AddCheck("Generate counts by di&et", "ITEMIZE_DIETS", "DBCheckBoxItemizeDiets");
}

bool TFormEditMealItem::FormClose() {
  if (!TFormEditBase::FormClose()) return false;
  // Left until the base has agreed to close, so that it follows the user's last edits. If the base
  // refuses, it is not run.
  static_cast<TMealItemRules&>(Rules()).EnsureReservedItem();
  return true;
}

}  // namespace bv
