#pragma once
// The item limitation of the delivery reports: one meal item, listed as its name, five blanks
// and its number in brackets; the caller reads the chosen entry after OK.

#include <QDialog>
#include <memory>

class QComboBox;
class QPushButton;

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;

class TFormItemLimitation : public QDialog {
  Q_OBJECT
 public:
  explicit TFormItemLimitation(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormItemLimitation() override;

  QComboBox* RzComboBoxItems() const { return FItems; }
  // Fills the list from the items; a failure is shown and logged.
  void FormShow();
  // OK is offered exactly while an item is shown.
  void RzComboBoxItemsChange();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FQueryItems;
  QComboBox* FItems;
  QPushButton* FOK;
};

}  // namespace bv
