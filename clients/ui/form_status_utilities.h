#pragma once
// The batch status utilities: "Inactivate Clients Utility" (Stopped clients whose stop date has
// passed become Inactive, each posted through the client table) and "Update Stop Status
// Utility" (Active ones become Stopped in one batch), the review list both open with "View
// Clients", and "Reset First Service Date".

#include <QDialog>
#include <functional>
#include <vector>

#include "clients/status_change_rules.h"

class QComboBox;
class QGroupBox;
class QPushButton;
class QTableWidget;

namespace bv {

class TDataModule1;
class TDBDateEdit;

class TFormInactivateClients : public QDialog {
  Q_OBJECT
 public:
  explicit TFormInactivateClients(TDataModule1& Module, QWidget* Parent = nullptr);

  TStatusChangeRules& Rules() { return FRules; }
  bool StopUtility() const { return FStop; }
  cairn::TDateTime StopDate() const;
  void SetStopDate(cairn::TDateTime Date);
  void ButtonViewClick();
  void ButtonInactivateClick();
  // Runs the review list modally, unless a test answers it (called with it shown).
  std::function<void(QDialog& Dialog)> OnDialogShown;
  // Where the list report is written.
  QString ReportFile;

 protected:
  TFormInactivateClients(TDataModule1& Module, bool Stop, QWidget* Parent);
  void showEvent(QShowEvent* Event) override;

 private:
  void EnableButtons(bool Enabled);
  TDataModule1& FModule;
  TStatusChangeRules FRules;
  bool FStop;
  TDBDateEdit* FStopDate;
  QPushButton* FView;
  QPushButton* FInactivate;
  QPushButton* FClose;
};

class TFormStopClients : public TFormInactivateClients {
  Q_OBJECT
 public:
  explicit TFormStopClients(TDataModule1& Module, QWidget* Parent = nullptr);
};

// The review list: an editable copy of the utility's rows; "&OK" posts the rows set to "I" or
// "S".
class TFormStoppedClients : public QDialog {
  Q_OBJECT
 public:
  TFormStoppedClients(TStatusChangeRules& Rules, std::vector<TStatusRow> Rows, bool StopUtility,
                      const std::string& Caption, QWidget* Parent = nullptr);
  // The statuses the list offers: code and name.
  const std::vector<std::pair<std::string, std::string>>& Statuses() const { return FStatuses; }
  // Sets a row's status as the grid's drop-down does.
  void SetRowStatus(int Row, const std::string& Code);
  std::vector<TStatusRow> Rows() const;
  void BitBtnOKClick();

 private:
  TStatusChangeRules& FRules;
  std::vector<TStatusRow> FRows;
  std::vector<std::pair<std::string, std::string>> FStatuses;
  QTableWidget* FGrid;
  QPushButton* FOK;
};

class TFormResetFirstContact : public QDialog {
  Q_OBJECT
 public:
  explicit TFormResetFirstContact(TDataModule1& Module, QWidget* Parent = nullptr);
  void ButtonResetClick();

 private:
  TDataModule1& FModule;
  QPushButton* FReset;
  QPushButton* FClose;
};

}  // namespace bv
