/*
 * Puts a screen-or-printer choice into the inherited date dialog's layout and hands the choice
 * back as a number.
 */
#include "deliveries/ui/form_delivery_directions_options.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QRadioButton>

namespace bv {

TFormDeliveryDirectionsOptions::TFormDeliveryDirectionsOptions(QWidget* Parent)
    : TFormDateSelectionBase(Parent) {
  setWindowTitle("Delivery Directions");
  auto* Group = new QGroupBox("Select a Destination for the Report:", this);
  Group->setObjectName("RzRadioGroupPrintDesitnation");
  auto* Layout = new QHBoxLayout(Group);
  FScreen = new QRadioButton("&Screen", Group);
  FScreen->setObjectName("RadioButtonScreen");
  FPrinter = new QRadioButton("&Printer", Group);
  FPrinter->setObjectName("RadioButtonPrinter");
  FScreen->setChecked(true);
  Layout->addWidget(FScreen);
  Layout->addWidget(FPrinter);
  // Below the calendar's group, above the buttons.
  if (auto* Main = qobject_cast<QBoxLayout*>(layout())) {
    // indexOf gives -1 when the date group is not a direct item of this layout, and the new group
    // then goes in at 0. A date group found at 2 puts it at 3, right below.
    const int At = Main->indexOf(GroupBoxSelectDate());
    Main->insertWidget(At < 0 ? 0 : At + 1, Group);
  } else if (layout()) {
    layout()->addWidget(Group);
  }
}

int TFormDeliveryDirectionsOptions::Destination() const { return FPrinter->isChecked() ? 1 : 0; }

}  // namespace bv
