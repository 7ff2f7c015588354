#pragma once
// "Lookup Recipient": the clients meals are delivered to, from the billing lookup module's
// recipient table, with their name, number, first ship-to address line, city, state and ZIP.
// The invoice window opens it on its delivered-to recipient; OK (or a double click, or Enter)
// takes the current row's number.

#include <QDialog>
#include <string>
#include <string_view>

class QTableWidget;

namespace bv {

class TDataModule1;

class TfrmLookupRecipient : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmLookupRecipient(TDataModule1& Core, QWidget* Parent = nullptr);

  // Set: the row of that number becomes current (else the first); get: the current row's.
  void SetCustomerNo(std::string_view CustomerNo);
  std::string CustomerNo() const;
  QTableWidget* Grid() const { return FGrid; }

 private:
  void Fill();
  QTableWidget* FGrid = nullptr;
};

}  // namespace bv
