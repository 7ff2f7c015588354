#pragma once
// "Your Organization": the one row of the organisation's billing settings on three pages.
// "General": name, fiscal year, the default, warning and error periods (period and two-digit
// year), address, tax number and phone; "Defaults": how client and funder invoice lines are
// laid out, the funder invoicing method, the default days to pay, the default currency (Delete
// empties it, the button opens the currency list) and the two switches that suppress posting
// and the word "Invoice"; "Notes" with its "Word Wrap" pop-up entry.
//
// Showing the window gives a missing row its first settings and copies the organisation's name,
// address and phone from the core configuration; OK saves (a name, a fiscal year within 1989 to
// 2050) and re-reads the billing data module's organisation row, so every billing window sees
// the new settings at once.

#include "billing/ui/form_billing_edit.h"

class QAction;
class QToolButton;

namespace bv {

class TDBComboBox;
class TDBEdit;
class TDBRichEdit;

class TfrmCompany : public TFormBillingEdit {
  Q_OBJECT
 public:
  explicit TfrmCompany(TDataModule1& Core, QWidget* Parent = nullptr);

  TDBEdit* DBEditFiscalYear() const { return FFiscalYear; }
  TDBComboBox* DBLookupComboBoxCurrency() const { return FCurrency; }
  QToolButton* btnCurrencies() const { return FCurrencies; }
  TDBRichEdit* DBMemoNotes() const { return FNotes; }
  QAction* WordWrap1() const { return FWordWrap; }
  // The two-digit year edit of a year field ("DefaultPeriodYYYY" ...).
  TDBEdit* YearEdit(const std::string& Field) const;

 protected:
  void UpdateCaption() override {}
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void FormShow();
  TDBEdit* NewEdit(QWidget* Parent, const std::string& Field, const QString& Hint = {});
  TDBEdit* FFiscalYear = nullptr;
  TDBComboBox* FCurrency = nullptr;
  QToolButton* FCurrencies = nullptr;
  TDBRichEdit* FNotes = nullptr;
  QAction* FWordWrap = nullptr;
  bool FPreparing = false;
};

}  // namespace bv
