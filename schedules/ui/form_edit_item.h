#pragma once
// Edits one row of the items wizard's lists: the item from the item list and a quantity from
// 1 to 999. OK is enabled only while an item is chosen.

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ui {
class TFormEditItem;
}

namespace bv {

class TFormEditItem : public QDialog {
  Q_OBJECT
 public:
  // Items: Item_ID and Meal_Item, in the list's order.
  TFormEditItem(const std::vector<std::pair<int32_t, std::string>>& Items,
                QWidget* Parent = nullptr);
  ~TFormEditItem() override;

  // 0 without an item.
  int32_t ItemID() const;
  int32_t Quantity() const;
  void SetRow(int32_t ItemID, int32_t Quantity);

 private:
  void UpdateOK();
  std::unique_ptr<Ui::TFormEditItem> ui;
};

}  // namespace bv
