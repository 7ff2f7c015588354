/*
 * Adapts the shared date selection dialog to choosing an invoice date, by its title and group
 * caption.
 */
#include "billing/ui/form_select_delete_date.h"

#include <QGroupBox>

namespace bv {

TFormSelectDeleteDate::TFormSelectDeleteDate(QWidget* Parent) : TFormDateSelectionBase(Parent) {
  setObjectName("FormSelectDeleteDate");
  setWindowTitle("Select a Date");
  GroupBoxSelectDate()->setTitle("Select an Invoice Date to Delete");
}

}  // namespace bv
