#pragma once
// The two small dialogs of the delivered-items window: the quantity (and, for an added item,
// the item) of a delivered item, and the other delivery an item is moved to.

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "deliveries/recorded_deliveries_rules.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace bv {

class TDataModule1;

class TFormEditDeliveredItem : public QDialog {
  Q_OBJECT
 public:
  // Adding: the item drop-down shows and the quantity starts at 1; editing: the quantity
  // starts at the row's and OK waits for a change.
  TFormEditDeliveredItem(TDataModule1& Module, bool Adding, const QString& DeliveryDate,
                         const QString& Item, int32_t StartQuantity, QWidget* Parent = nullptr);
  int32_t Quantity() const;
  int32_t ItemID() const;

 private:
  bool FAdding;
  int32_t FStartQuantity;
  QSpinBox* FSpin;
  QComboBox* FItems;
  QPushButton* FOK;
};

class TFormSelectNewDeliveryDate : public QDialog {
  Q_OBJECT
 public:
  TFormSelectNewDeliveryDate(const QString& Moving, std::vector<TMoveCandidate> Candidates,
                             QWidget* Parent = nullptr);
  // The row current when the dialog closed; none without candidates.
  const TMoveCandidate* Chosen() const;

 private:
  std::vector<TMoveCandidate> FCandidates;
  QTableWidget* FGrid;
};

}  // namespace bv
