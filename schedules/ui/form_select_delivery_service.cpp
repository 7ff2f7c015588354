/*
 * Fills a drop-down with the given lines, in their order, and returns the text of the current one;
 * OK and Cancel only set the dialog's result.
 */
#include "schedules/ui/form_select_delivery_service.h"

#include <QPushButton>

#include "app/ui/qt_text.h"
#include "ui_form_select_delivery_service.h"

namespace bv {

TFormSelectDeliveryService::TFormSelectDeliveryService(const std::vector<std::string>& Lines,
                                                       QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TFormSelectDeliveryService>()) {
  ui->setupUi(this);
  for (const std::string& Line : Lines) ui->ComboBoxServices->addItem(ToQString(Line));
  // An empty list has no current entry, and ChosenLine() then returns an empty string.
  ui->ComboBoxServices->setCurrentIndex(Lines.empty() ? -1 : 0);
  connect(ui->ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormSelectDeliveryService::~TFormSelectDeliveryService() = default;

std::string TFormSelectDeliveryService::ChosenLine() const {
  return FromQString(ui->ComboBoxServices->currentText());
}

}  // namespace bv
