/*
 * Builds the item list and the item type list, each with the form that edits one of its records.
 * The lists create their forms through CreateEditForm, while Copy makes its own item form and
 * fills it from the list's current row. Rules for numbering, checking and deleting hang on the
 * tables as event handlers, so they apply whichever control starts the change. Much of the item
 * form is read-only, and what a user may change depends on the write right.
 */
#include "billing/ui/form_items.h"

#include <QActionGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolButton>

#include "app/data_module1.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/qt_text.h"
#include "billing/ar_system_routines.h"
#include "billing/billing_list_rules.h"
#include "billing/data_module_corvestra.h"
#include "billing/dm_look_ups.h"
#include "billing/item_rules.h"
#include "billing/ui/billing_lookup_lists.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_items_filter.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

TfrmItem::TfrmItem(TDataModule1& Core, QWidget* Parent)
    : TFormBillingEdit(Core, ItemMember(), Parent) {
  setObjectName("frmItem");
  BindItemFields(Table());
  // The lambda goes through this because the plain name Core means the constructor's parameter
  // here, which it does not capture.
  Table().SetBeforePost([this](TDataSet& Row) { CheckItem(this->Core(), Row); });
  // The billing module is looked up at each insert, not once at construction; when there is none,
  // NumberNewItem is not called.
  Table().SetAfterInsert([](TDataSet& Row) {
    if (TDataModuleCorvestra* Billing = TDataModuleCorvestra::Current())
      NumberNewItem(*Billing->TableItemCtl, Row);
  });
  // What the synchronisation keeps is shown only.
  AddEdit("Item &no.:", "ItemNo")->SetReadOnly(true);
  AddEdit("&Description:", "ItemDescription")->SetReadOnly(true);
  AddEdit("&Unit Price:", "UnitPrice")->SetReadOnly(true);
  FType = new TDBComboBox(TabGeneral());
  FType->setObjectName("DBLookupComboBoxItemType");
  FType->SetDataSource(&DataSource());
  FType->SetDataField("ItemTypeID");
  FType->SetReadOnly(true);
  // Read-only guards the field; disabling also keeps the list from being dropped down.
  FType->setEnabled(false);
  AddControl("&Type:", FType, "ItemTypeID");
  if (TdmLookUps* LookUps = TdmLookUps::Current())
    FillLookupCombo(*FType, *LookUps->tblItemType, "ItemTypeID", "TypeName");
  AddEdit("Ta&x Codes:", "TaxCodes", "Applicable taxes.  example: PG  (PST and GST)");
  auto* Suspended = new TDBCheckBox("&Suspended", TabGeneral());
  Suspended->setObjectName("DBCheckBoxSuspended");
  Suspended->SetDataSource(&DataSource());
  Suspended->SetDataField("Suspended");
  Suspended->SetReadOnly(true);
  Suspended->setEnabled(false);
  GeneralFields()->addRow(Suspended);
  auto* NotesPage = new QWidget(PageControl1());
  NotesPage->setObjectName("TabNotes");
  AddNotesMemo(*NotesPage, DataSource(), "Notes", !Core.Allows(rkWrite));
  PageControl1()->addTab(NotesPage, "Notes");
}

// The new row must exist before CopyItem can write to it, and From must already stand on the row
// to copy. FCopy is set first, so that a caption made from here on names a copy.
void TfrmItem::StartCopy(const TDataSet& From) {
  FCopy = true;
  StartNew();
  CopyItem(From, Table());
  UpdateCaption();
}

// FCopy stays set for the form's life, so the state is tested too: once the copied row is posted
// it is no longer in dsInsert, and the ordinary item caption takes over.
void TfrmItem::UpdateCaption() {
  if (!Table().Active()) return;
  setWindowTitle(FCopy && Table().State() == dsInsert ? ToQString(CopiedItemCaption)
                                                      : ToQString(ItemCaption(Table())));
}

TfrmItems::TfrmItems(TDataModule1& Core, QWidget* Parent)
    : TFilteredBillingList(Core, ItemMember(), Parent) {
  setObjectName("frmItems");
  SetColumns({{"ItemNo", "Item no.", 10},
              {"ItemDescription", "Description", 32},
              {"UnitPrice", "Unit Price", 12}});
  SetReport("DBPipelineItem", {{"ItemNo", "Item #", 10},
                               {"ItemDescription", "Description", 32},
                               {"UnitPrice", "Default Unit Price", 12}});
  Table1().SetBeforeDelete([this](TDataSet& Row) { BeforeDeleteItem(this->Core(), Row); });
  // Items come from the synchronisation: making and deleting them is left to the pop-up menu.
  btnNew()->hide();
  btnDelete()->hide();
  // Only the menu entries go; the actions themselves stay in being for other places that hold
  // them.
  if (auto* Records = menuBar()->findChild<QMenu*>("Records1"))
    for (const char* Name : {"ActionNew", "ActionDelete"}) Records->removeAction(Action(Name));
  auto* CopyItem = new QAction("Copy", this);
  CopyItem->setObjectName("ActionCopy");
  CopyItem->setEnabled(Core.Allows(rkWrite));
  connect(CopyItem, &QAction::triggered, this, [this] {
    // Qt does not support exceptions leaving a slot, so they end here. EAbort is a silent stop and
    // is caught first; other errors are shown to the user.
    try {
      Copy();
    } catch (const EAbort&) {
    } catch (const std::exception& E) {
      this->Core().Prompt().Show(pkError, E.what());
    }
  });
  DBGrid1()->addAction(CopyItem);
  // Totals and History are kept for the inventory the module derives from: shown, off.
  for (const auto& [Name, Caption] :
       {std::pair{"PopupTotals", "Totals"}, std::pair{"PopupHistory", "History"}}) {
    auto* Entry = new QAction(Caption, this);
    Entry->setObjectName(Name);
    Entry->setEnabled(false);
    DBGrid1()->addAction(Entry);
  }
  QMenu* Sort = new QMenu("&Sort by", this);
  // An action group is exclusive by default, so ticking one order unticks the other.
  auto* Group = new QActionGroup(this);
  FSortByNumber = Sort->addAction("&Item no.");
  FSortByNumber->setObjectName("SortByItemNo1");
  FSortByDescription = Sort->addAction("&Description");
  FSortByDescription->setObjectName("SortByDescription1");
  for (QAction* Item : {FSortByNumber, FSortByDescription}) {
    Item->setCheckable(true);
    Group->addAction(Item);
  }
  FSortByNumber->setChecked(true);
  // Bound to triggered, which setChecked does not emit, so the tick SortBy sets cannot call it
  // again.
  connect(FSortByNumber, &QAction::triggered, this, [this] { SortBy("ItemNo"); });
  connect(FSortByDescription, &QAction::triggered, this, [this] { SortBy("ItemDescription1"); });
  ViewMenu()->insertMenu(Action("ActionRefresh"), Sort);
  for (const auto& [Name, Caption] :
       {std::pair{"Totals1", "&Totals"}, std::pair{"History1", "&History"}}) {
    QAction* Entry = ViewMenu()->addAction(Caption);
    Entry->setObjectName(Name);
    Entry->setEnabled(false);
  }
  // Items come from the synchronisation: Records offers it.
  if (TFormARSystem* Main = TFormARSystem::Current())
    AddSharedRecordsAction(Main->Action("ActionSynchronizeItems"));
  // Added last, so that Close stands after the other buttons.
  AddCloseButton(brTop);
}

// A filter with nothing chosen becomes an empty text, which stands for no filter.
void TfrmItems::ApplyFilter(const TItemFilter& Filter) {
  ApplyFilterText(FilterWanted(Filter) ? ItemFilterText(Filter) : std::string());
}

// A dialog not yet made has no choices to empty, so none is created just for this.
void TfrmItems::ResetFilterDialog() {
  if (FFilter) FFilter->Reset();
}

// Made at first use and then kept, so the choices last from one opening to the next.
TfrmItemsFilter& TfrmItems::FilterDialog() {
  if (!FFilter) FFilter = new TfrmItemsFilter(Core(), *this);
  return *FFilter;
}

TfrmItemsFind& TfrmItems::FindDialog() {
  if (!FFind) FFind = new TfrmItemsFind(Core(), *this);
  return *FFind;
}

void TfrmItems::ShowFilter() {
  FilterDialog().exec();
}

void TfrmItems::ShowFind() {
  FindDialog().exec();
}

// Anything but "ItemNo" ticks Description, so a further index would need its own case here. The
// table goes to its first row before the reload, and the grid's current row is then set to match.
void TfrmItems::SortBy(const std::string& IndexName) {
  OpenTable();
  Table1().SetIndexName(IndexName);
  (IndexName == "ItemNo" ? FSortByNumber : FSortByDescription)->setChecked(true);
  Table1().First();
  DBGrid1()->Reload();
  DBGrid1()->SetCurrentRow(0);
}

// An empty list ends quietly, before the right is checked. The check is repeated here although the
// menu action is disabled without the right, since Copy is public.
void TfrmItems::Copy() {
  OpenTable();
  if (Table1().IsEmpty()) return;
  SecurityCheck(Core(), "Items", "", rkWrite);
  // StartCopy reads the table's current row, so the table is first moved to the row picked in the
  // grid.
  DBGrid1()->GotoCurrent();
  auto* Form = new TfrmItem(Core(), parentWidget());
  Form->SetList(this);
  Form->StartCopy(Table1());
  Form->show();
  Form->raise();
  Form->activateWindow();
}

void TfrmItems::AddFields(TCairnTable& Table) {
  // By this format 1234.5 shows as 1,234.50 and -1234.5 as (1,234.50); a third decimal appears
  // only when needed, as in 0.125. A missing field, or one of another type, is left alone.
  if (auto* Price = dynamic_cast<TFloatField*>(Table.FindField("UnitPrice")))
    Price->SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
}

void TfrmItems::FormShow() {
  // Opened before the grid's model is asked for, and the base class shows the list last, with the
  // price text already set.
  OpenTable();
  if (TDataSetGridModel* Model = DBGrid1()->Model())
    Model->SetFieldText("UnitPrice", [](const TField& Field) {
      return Field.IsNull() ? std::string() : Field.DisplayText();
    });
  TFilteredBillingList::FormShow();
}

TFormBillingEdit* TfrmItems::CreateEditForm() {
  return new TfrmItem(Core(), parentWidget());
}

TfrmItemType::TfrmItemType(TDataModule1& Core, QWidget* Parent)
    : TFormBillingEdit(Core, ItemTypeMember(), Parent) {
  setObjectName("frmItemType");
  // The defaults go in when a row is started, so the user sees them and can still change them
  // before posting.
  Table().SetOnNewRecord([](TDataSet& Row) { SetItemTypeDefaults(Row); });
  AddEdit("&Name:", "TypeName");
}

TfrmItemTypes::TfrmItemTypes(TDataModule1& Core, QWidget* Parent)
    : TFormBillingList(Core, ItemTypeMember(), Parent) {
  setObjectName("frmItemTypes");
  SetColumns({{"TypeName", "Name", 32}});
  Action("ActionClose")->setText("E&xit");
  // The item type check runs first; if it throws, the general rule is not reached and the row
  // stays.
  Table1().SetBeforeDelete([this](TDataSet& Row) {
    CheckItemTypeDeletable(this->Core(), Row);
    Rules().BeforeDelete(Row);
  });
}

TFormBillingEdit* TfrmItemTypes::CreateEditForm() {
  return new TfrmItemType(Core(), parentWidget());
}

}  // namespace bv
