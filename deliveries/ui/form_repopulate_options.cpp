/*
 * Adapts the shared date selection dialog by giving it its own object name, title and group
 * caption.
 */
#include "deliveries/ui/form_repopulate_options.h"

#include <QGroupBox>

namespace bv {

TFormRepopulateOptions::TFormRepopulateOptions(QWidget* Parent) : TFormDateSelectionBase(Parent) {
  setObjectName("FormRepopulateOptions");
  setWindowTitle("Repopulate the Grid");
  GroupBoxSelectDate()->setTitle("Select a Previously Saved Date:");
}

}  // namespace bv
