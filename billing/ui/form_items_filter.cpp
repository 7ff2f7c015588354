/*
 * Turns the choices of two dialogs into actions on the item list they were opened from. The filter
 * dialog packs its boxes into a TItemFilter and hands it to the list; the find dialog resolves a
 * number or description to an ID and moves the list there. Apply's result tells the base dialog
 * whether the choice was carried out.
 */
#include "billing/ui/form_items_filter.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "billing/dm_look_ups.h"
#include "billing/ui/form_items.h"

namespace bv {

TfrmItemsFilter::TfrmItemsFilter(TDataModule1& Core, TfrmItems& List)
    : TBillingSearchDialog(Core, List, "frmItemsFilter", "Items Filter"), FList(List) {
  FType = Combo("ComboBoxType");
  Form()->addRow("&Type:", FType);
  FSuspended = AddYesNoAll("Suspended", "RadioGroupSuspended", true);
  AddButtons(true);
  SetChoiceBoxes({{FType, &TdmLookUps::tblItemType, "ItemTypeID", "TypeName"}});
}

TItemFilter TfrmItemsFilter::Filter() const {
  // The button ids double as TSuspendedChoice values, here and in SetFilter, so the two must be
  // kept in step.
  return {ChosenID(*FType), static_cast<TSuspendedChoice>(FSuspended->checkedId())};
}

void TfrmItemsFilter::SetFilter(const TItemFilter& Filter) {
  ChooseID(*FType, Filter.ItemTypeID);
  FSuspended->button(Filter.Suspended)->setChecked(true);
}

// Any combination of choices can be applied, including none, so this does not refuse.
bool TfrmItemsFilter::Apply() {
  FList.ApplyFilter(Filter());
  return true;
}

TfrmItemsFind::TfrmItemsFind(TDataModule1& Core, TfrmItems& List)
    : TBillingSearchDialog(Core, List, "frmItemsFind", "Find Item"), FList(List) {
  FNumber = Line("EditItemNo");
  FItem = Combo("ComboBoxItem");
  Form()->addRow("Item &no.", FNumber);
  Form()->addRow("&Item", FItem);
  AddButtons(false);
  PairNumberAndName({FNumber, FItem, &TdmLookUps::tblItem, "ItemID", "ItemNo",
                     "ItemDescription", pkWarning, ItemNoNotFoundText});
}

bool TfrmItemsFind::Apply() {
  // A typed number that led to no item stops here, before the chosen item is looked at.
  if (!NumberLookedUp()) return false;
  // ID 0 means nothing was chosen: the list stays put and the result is still true. An ID such as
  // 12 that the list does not show, perhaps because it is filtered, gives the message and false.
  if (const int32_t ID = ChosenKey(); ID != 0 && !FList.GotoID(ID)) {
    Core().Prompt().Show(pkError, ListNameNotFoundText(FromQString(FItem->currentText())));
    return false;
  }
  return true;
}

}  // namespace bv
