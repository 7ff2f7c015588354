#pragma once
// "Record Walk-In Visits" and "Record Missed Deliveries": clients picked one after another,
// by a scanned Person ID (a one-shot 500 ms timer after the first keystroke adds the client
// found, so one scan is one add) or by a typed key, gather in a list recorded in one go.

#include <QDialog>
#include <memory>
#include <optional>

#include "deliveries/batch_recording_rules.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace bv {

class TDataModule1;
class TDBDateEdit;

// The picking box both dialogs share.
class TFormBatchBase : public QDialog {
  Q_OBJECT
 public:
  TFormBatchBase(TDataModule1& Module, bool WalkIns, QWidget* Parent);
  void SetScannerMode(bool On);
  // "Add to List" for the client the search finds.
  void AddClick();
  virtual void RemoveClick() = 0;
  QTimer* ScanTimer() const { return FTimer; }

 protected:
  virtual bool AddClient(const TBatchClient& Client) = 0;
  virtual void FillGrid() = 0;
  virtual TBatchList& List() = 0;
  std::optional<TBatchClient> SearchedClient();
  void ApplyKey();
  TDataModule1& FModule;
  bool FWalkIns;
  bool FArmed = true;
  QGroupBox* BoxPicking;
  QLabel* LabelClientName;
  QCheckBox* CheckBoxScanner;
  QLabel* LabelSearch;
  QComboBox* ComboBoxKey;
  QLabel* LabelFor;
  QLineEdit* EditSearch;
  QComboBox* ClientLookUp;  // walk-ins, key "Client Name"
  QCheckBox* CheckBoxFlag;   // "Complimentary" or "Excused"
  QPushButton* ButtonAdd;
  QPushButton* ButtonRemove;
  QTableWidget* Grid;
  QTimer* FTimer;
};

class TFormBatchAddWalkIns : public TFormBatchBase {
  Q_OBJECT
 public:
  explicit TFormBatchAddWalkIns(TDataModule1& Module, QWidget* Parent = nullptr);
  void RecordClick();
  void RemoveClick() override;
  // A cell of the date, service, route or delivery type changed in the list.
  void GridEdited(int Row, int Column);
  TWalkInBatch& Batch() { return FBatch; }

 protected:
  bool AddClient(const TBatchClient& Client) override;
  void FillGrid() override;
  TBatchList& List() override { return FBatch; }
  void done(int Result) override;

 private:
  QString ServiceName(int32_t ServiceID) const;
  TWalkInBatch FBatch;
  TDBDateEdit* DateTimePickerServiceDate;
  QLabel* LabelWeekday;
  QComboBox *ComboBoxRoute, *ComboBoxService;
};

class TFormBatchAddMissedDeliveries : public TFormBatchBase {
  Q_OBJECT
 public:
  explicit TFormBatchAddMissedDeliveries(TDataModule1& Module, QWidget* Parent = nullptr);
  void RecordClick();
  void RemoveClick() override;
  TMissedBatch& Batch() { return FBatch; }

 protected:
  bool AddClient(const TBatchClient& Client) override;
  void FillGrid() override;
  TBatchList& List() override { return FBatch; }

 private:
  TMissedBatch FBatch;
  TDBDateEdit* DateTimePicker1;
};

}  // namespace bv
