#pragma once
// "Recent Deliveries": the current client's deliveries of the last days, their funding codes
// edited in the grid, the deletion of a delivery, and beside it the non-modal "Delivered
// Items" window over the selected delivery's items.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deliveries/recorded_deliveries_rules.h"

class QAction;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace bv {

class TDataModule1;
class TFormDeliveredItems;

// Runs a dialog modally; tests replace it to answer without a modal loop.
using TDialogRunner = std::function<int(QDialog& Dialog)>;

class TFormClientDeliveries : public QDialog {
  Q_OBJECT
 public:
  TFormClientDeliveries(TDataModule1& Module, int32_t PersonID, std::string ClientID,
                        QWidget* Parent = nullptr);
  ~TFormClientDeliveries() override;

  // Writes the pending funding edits, then lists the deliveries again.
  void Refresh();
  void DeleteDeliveryClick();
  void CompClick();
  void ToggleItemsClick();
  // The current row; none for an empty list.
  const TRecordedDelivery* Current() const;
  // Lists again and returns to the delivery.
  void ReopenAt(int64_t DelivID);
  TFormDeliveredItems* ItemsWindow() const { return FItems.get(); }
  TRecordedDeliveriesRules& Rules() { return FRules; }
  TDataModule1& Module() const { return FModule; }
  TDialogRunner ExecDialog;

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  void FillGrid();
  void SetCommandStates();
  void WriteFundingChanges();
  TDataModule1& FModule;
  int32_t FPersonID;
  std::string FClientID;
  TRecordedDeliveriesRules FRules;
  TFundingChanges FFunding;
  std::vector<TRecordedDelivery> FRows;
  std::vector<std::string> FFundingCodes;
  std::unique_ptr<TFormDeliveredItems> FItems;
  QSpinBox* wwDBSpinEditRecency;
  QLabel* LabelLastDelivery;
  QTableWidget* wwDBGridDeliveries;
  QAction *ActionMissed, *ActionExcuse, *ActionComp, *ActionReverseComp, *ActionDelete,
      *ActionShowItems;
};

class TFormDeliveredItems : public QDialog {
  Q_OBJECT
 public:
  explicit TFormDeliveredItems(TFormClientDeliveries& Deliveries, QWidget* Parent = nullptr);

  // Lists the items of the deliveries window's current delivery.
  void Reopen();
  void EditQuantityClick();
  void AddItemClick();
  void RemoveItemClick();
  void MoveItemClick();
  const std::vector<TDeliveredItem>& Items() const { return FRows; }

 private:
  const TDeliveredItem* Current() const;
  TFormClientDeliveries& FDeliveries;
  std::vector<TDeliveredItem> FRows;
  QTableWidget* wwDBGridItems;
  QAction *ActionEdit, *ActionAdd, *ActionRemove, *ActionMove;
};

}  // namespace bv
