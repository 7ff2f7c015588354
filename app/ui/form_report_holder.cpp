#include "app/ui/form_report_holder.h"

namespace bv {

TDataModule2::TDataModule2(QObject* Parent) : QObject(Parent) {
  setObjectName("DataModule2");
}

TDataModule3::TDataModule3(QObject* Parent) : QObject(Parent) {
  setObjectName("DataModule3");
}

TFormReportHolder::TFormReportHolder(QWidget* Parent) : QWidget(Parent) {
  setObjectName("FormReportHolder");
}

TFormDeliveryReportChoice::TFormDeliveryReportChoice(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormDeliveryReportChoice");
  setWindowTitle("Delivery Report Options");
}

}  // namespace bv
