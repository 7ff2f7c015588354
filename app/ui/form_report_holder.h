#pragma once
// What the program start needs of the delivery report options until that form lands: the one
// form created for the whole run.

#include <QDialog>
#include <QWidget>

namespace bv {

class TFormDeliveryReportChoice : public QDialog {
  Q_OBJECT
 public:
  explicit TFormDeliveryReportChoice(QWidget* Parent = nullptr);
};

}  // namespace bv
