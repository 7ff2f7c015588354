/*
 * Offers the items in a combo box whose entries carry the item IDs as data, so that a caller can
 * preset a row with SetRow, run the dialog and read ItemID and Quantity back.
 */
#include "schedules/ui/form_edit_item.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

#include "app/ui/qt_text.h"
#include "ui_form_edit_item.h"

namespace bv {

TFormEditItem::TFormEditItem(const std::vector<std::pair<int32_t, std::string>>& Items,
                             QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TFormEditItem>()) {
  ui->setupUi(this);
  // The blank first entry carries 0, which ItemID returns for it.
  ui->ComboBoxItem->addItem(QString(), 0);
  for (const auto& [ID, Name] : Items) ui->ComboBoxItem->addItem(ToQString(Name), ID);
  connect(ui->ComboBoxItem, &QComboBox::currentIndexChanged, this, [this] { UpdateOK(); });
  connect(ui->ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  UpdateOK();
}

TFormEditItem::~TFormEditItem() = default;

int32_t TFormEditItem::ItemID() const {
  return ui->ComboBoxItem->currentData().toInt();
}

int32_t TFormEditItem::Quantity() const {
  return ui->SpinEditQuantity->value();
}

void TFormEditItem::SetRow(int32_t ItemID, int32_t Quantity) {
  const int At = ui->ComboBoxItem->findData(ItemID);
  // An ID that is not in the list falls back to the blank entry.
  ui->ComboBoxItem->setCurrentIndex(At < 0 ? 0 : At);
  ui->SpinEditQuantity->setValue(Quantity > 0 ? Quantity : 1);
  // Called directly because setting the index already selected sends no signal.
  UpdateOK();
}

void TFormEditItem::UpdateOK() {
  ui->ButtonOK->setEnabled(!ui->ComboBoxItem->currentText().isEmpty());
}

}  // namespace bv
