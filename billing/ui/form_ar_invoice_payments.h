#pragma once
// "Payment(s)": the payments applied to the invoice list's current invoice, in a small window
// that stays on top at the top right of the screen and follows the list while it is open
// ("Payment(s) for invoice <no.>"): cheque number, date, the amount applied and the cheque's
// total. It is freed when closed.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QTableWidget;

namespace bv {

class TDataModule1;

class TfrmARInvoicePayments : public QWidget {
  Q_OBJECT
 public:
  TfrmARInvoicePayments(TDataModule1& Core, QWidget* Parent);
  ~TfrmARInvoicePayments() override;

  // Shows the payments of that invoice (an empty grid without one).
  void ShowInvoice(std::optional<int32_t> ARInvoiceID, const std::string& InvoiceNo);
  QTableWidget* Grid() const { return FGrid; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TDataModule1& FCore;
  QTableWidget* FGrid;
};

}  // namespace bv
