#pragma once
// The item picker "Item" the invoice lines choose their item in: the items by number with
// their type, a number box and a description box that move to the first item beginning with
// what is typed (a character that matches nothing beeps and is dropped), and a type box that
// shows only that type's items (Delete shows all again). OK, or a double click in the grid,
// takes the current item.

#include <QDialog>
#include <memory>

class QComboBox;
class QLineEdit;

namespace cairn {
class TCairnTable;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TMultiSelectGrid;

class TfrmItemSearch : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmItemSearch(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TfrmItemSearch() override;

  // Set: the item of that ID, else the first row; get: the current item's ID.
  int32_t ItemID() const;
  void SetItemID(int32_t Value);

  cairn::TCairnTable& Table() const { return *FTable; }
  QLineEdit* EditItemNo() const { return FNumber; }
  QLineEdit* EditDescription() const { return FDescription; }
  QComboBox* ComboType() const { return FType; }
  TMultiSelectGrid* DBGrid1() const { return FGrid; }

 protected:
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void FilterByType();
  std::unique_ptr<cairn::TCairnTable> FTable;
  QLineEdit* FNumber;
  QLineEdit* FDescription;
  QComboBox* FType;
  TMultiSelectGrid* FGrid;
};

}  // namespace bv
