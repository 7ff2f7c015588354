#pragma once
// Picks the delivery service whose items are shown: one line per delivery service, the first
// chosen. The caller reads the chosen line.

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TFormSelectDeliveryService;
}

namespace bv {

class TFormSelectDeliveryService : public QDialog {
  Q_OBJECT
 public:
  TFormSelectDeliveryService(const std::vector<std::string>& Lines, QWidget* Parent = nullptr);
  ~TFormSelectDeliveryService() override;
  std::string ChosenLine() const;

 private:
  std::unique_ptr<Ui::TFormSelectDeliveryService> ui;
};

}  // namespace bv
