/*
 * Ties each dialog to the data it works on. Four of them carry a TDeliveryOutcomes made for one
 * person and client and write through it when the user confirms; the fifth covers all clients and
 * holds only the module. The clearing dialog reuses the list, entries and button of the excusing
 * dialog and swaps in its own entries and action. FModule is a reference, so the module must
 * outlive the dialogs.
 */
#pragma once
// The dialogs of a delivery's outcome for the main window's current client: recording a missed
// delivery, excusing and clearing recorded misses, comping a delivery, and the summary of
// every client's missed deliveries.

#include <QDialog>
#include <string>
#include <vector>

#include "deliveries/delivery_outcome_rules.h"
#include "deliveries/recorded_deliveries_rules.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QLabel;
class QPushButton;
class QTableWidget;

namespace bv {

class TDataModule1;
class TDBDateEdit;

class TFormMissedDelivery : public QDialog {
  Q_OBJECT
 public:
  TFormMissedDelivery(TDataModule1& Module, int32_t PersonID, std::string ClientID,
                      QWidget* Parent = nullptr);
  void accept() override;

 private:
  TDeliveryOutcomes FOutcomes;
  TDBDateEdit* DateTimePicker1;
  QCheckBox* CheckBoxExcused;
  QLineEdit* EditRecordedBy;
};

class TFormExcuseMissedMeals : public QDialog {
  Q_OBJECT
 public:
  TFormExcuseMissedMeals(TDataModule1& Module, int32_t PersonID, std::string ClientID,
                         QWidget* Parent = nullptr);
  // Ticks an entry as a click on its box does.
  void CheckEntry(int Index, bool Checked);
  // Public and virtual: the button's connection calls it, and a derived dialog changes the action
  // by overriding it.
  virtual void ButtonClick();

 protected:
  std::vector<TMissedEntry> Checked() const;
  void Fill(std::vector<TMissedEntry> Entries);
  TDataModule1& FModule;
  TDeliveryOutcomes FOutcomes;
  // In the same order as the rows of CheckListBoxDates; Fill sets both.
  std::vector<TMissedEntry> FEntries;
  QListWidget* CheckListBoxDates;
  QPushButton* ButtonAction;
};

class TFormDeleteMissedMeals : public TFormExcuseMissedMeals {
  Q_OBJECT
 public:
  TFormDeleteMissedMeals(TDataModule1& Module, int32_t PersonID, std::string ClientID,
                         QWidget* Parent = nullptr);
  void ButtonClick() override;
};

class TFormCompADelivery : public QDialog {
  Q_OBJECT
 public:
  TFormCompADelivery(TDataModule1& Module, int32_t PersonID, std::string ClientID,
                     QWidget* Parent = nullptr);
  void accept() override;

 private:
  TDataModule1& FModule;
  TDeliveryOutcomes FOutcomes;
  // Read once at construction; the grid's row number is the index into it.
  std::vector<TRecordedDelivery> FRows;
  QTableWidget* wwDBGridDeliveries;
  QLineEdit *EditReason, *EditRecordedBy;
};

class TFormSummarizeMissedDeliveries : public QDialog {
  Q_OBJECT
 public:
  explicit TFormSummarizeMissedDeliveries(TDataModule1& Module, QWidget* Parent = nullptr);
  void SummarizeClick();

 private:
  TDataModule1& FModule;
  TDBDateEdit* DateTimePicker1;
  QLabel* LabelStep;
  QProgressBar* ProgressBar;
};

}  // namespace bv
