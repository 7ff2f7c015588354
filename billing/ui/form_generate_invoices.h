#pragma once
// "Generate Invoices": the period, the items to include or exclude (a check tree of the meal
// categories and their items), what to bill, how to count pledges, which payers, whether to
// record History rows, and the invoice date; OK runs the invoice generation
// (billing/invoice_generation.h) after its period guard and synchronisation checks, showing the
// billing progress box, and closes the window.
//
// The billing main window makes it once and reuses it; it attaches its customer and item
// synchronisations to this window's actions ActionSynchronizeClients and ActionSynchronizeItems,
// which the checks before a run trigger. The choices live in the data directory's
// "Brondevalle.ini" (section "FormGenerateInvoices"), the position in the user's ini file.

#include <QWidget>
#include <functional>
#include <memory>

#include "billing/invoice_generation_rules.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace bv {

class TDataModule1;
class TDataModuleCorvestra;
class TDateRangePair;
class TDBDateEdit;
class TInvoiceWriter;

class TFormGenerateInvoices : public QWidget {
  Q_OBJECT
 public:
  using TWriterFactory = std::function<std::unique_ptr<TInvoiceWriter>()>;
  // Writer makes the writer a run writes its invoices through.
  TFormGenerateInvoices(TDataModule1& Core, TDataModuleCorvestra& Billing, TWriterFactory Writer,
                        QWidget* Parent = nullptr);
  ~TFormGenerateInvoices() override;

  TDBDateEdit* StartDate() const { return FStart; }
  TDBDateEdit* EndDate() const { return FEnd; }
  TDBDateEdit* InvoiceDate() const { return FInvoiceDate; }
  QRadioButton* RadioButtonIncludeAll() const { return FIncludeAll; }
  QRadioButton* RadioButtonInclude() const { return FInclude; }
  QRadioButton* RadioButtonExclude() const { return FExclude; }
  QTreeWidget* RzCheckTreeMealItems() const { return FTree; }
  QComboBox* RzComboBoxBillingMethod() const { return FBillingMethod; }
  QComboBox* RzComboBoxTimePledgeOption() const { return FPledgeOption; }
  QComboBox* RzComboBoxPayersToInclude() const { return FPayers; }
  QCheckBox* wwCheckBoxPostToHistory() const { return FPostToHistory; }
  QPushButton* ButtonOK() const { return FOK; }
  QPushButton* ButtonCancel() const { return FCancel; }
  QAction* ActionSynchronizeClients() const { return FSyncClients; }
  QAction* ActionSynchronizeItems() const { return FSyncItems; }

  // The options as a run reads them.
  TGenerateOptions Options() const;
  // The run (OK).
  void ButtonOKClick();
  // Shown again: the period, the tree and the choices as at the first show.
  void FormShow();

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  void BuildTree();
  void SaveChoices();
  void BillingChoiceChanged();
  // The checks before a run: false stops it.
  bool Confirmed();
  bool SynchronisationChecked();

  TDataModule1& FCore;
  TDataModuleCorvestra& FBilling;
  TWriterFactory FWriter;
  TDBDateEdit* FStart = nullptr;
  TDBDateEdit* FEnd = nullptr;
  TDateRangePair* FPeriod = nullptr;
  TDBDateEdit* FInvoiceDate = nullptr;
  QRadioButton* FIncludeAll = nullptr;
  QRadioButton* FInclude = nullptr;
  QRadioButton* FExclude = nullptr;
  QTreeWidget* FTree = nullptr;
  QComboBox* FBillingMethod = nullptr;
  QComboBox* FPledgeOption = nullptr;
  QComboBox* FPayers = nullptr;
  QCheckBox* FPostToHistory = nullptr;
  QPushButton* FOK = nullptr;
  QPushButton* FCancel = nullptr;
  QAction* FSyncClients = nullptr;
  QAction* FSyncItems = nullptr;
  bool FShown = false;
};

}  // namespace bv
