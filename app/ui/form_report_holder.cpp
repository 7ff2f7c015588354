/*
 * An empty dialog that sets only its object name and window title.
 */
#include "app/ui/form_report_holder.h"

namespace bv {

TFormDeliveryReportChoice::TFormDeliveryReportChoice(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormDeliveryReportChoice");
  setWindowTitle("Delivery Report Options");
}

}  // namespace bv
