#pragma once
// Whether the client receives a delivery on the date picked, condition by condition: a tick for
// each that holds, the reason in red for each that fails, and the verdict. Every change of the
// date runs the test again; nothing is kept between two dates.

#include <QDialog>
#include <memory>

#include "schedules/delivery_verification_rules.h"

namespace Ui {
class TFormDeliveryVerification;
}

namespace bv {

class TDataModule1;

class TFormDeliveryVerification : public QDialog {
  Q_OBJECT
 public:
  // Client: the client as the main window shows it, unsaved edits included.
  TFormDeliveryVerification(TDataModule1& Module, TRequestClient Client,
                            QWidget* Parent = nullptr);
  ~TFormDeliveryVerification() override;

  void Verify();
  const TVerification& Result() const { return FResult; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TDataModule1& FModule;
  TRequestClient FClient;
  TVerification FResult;
  std::unique_ptr<Ui::TFormDeliveryVerification> ui;
};

}  // namespace bv
