#pragma once
// The follow-up part of a note or stand-alone alert ("Alert/Follow-Up Options"): department,
// subject, priority, alert date and time, status, and the recipients with their add, delete,
// post and cancel buttons. The alert row is the dataset given; the recipients are the rules'.

#include <QGroupBox>
#include <functional>

#include "clients/alerts_rules.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace cairn {
class TDataSet;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDBComboBox;
class TDBEdit;
class TFieldDateTimeEdit;

class TFrameAlertOptions : public QGroupBox {
  Q_OBJECT
 public:
  TFrameAlertOptions(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFrameAlertOptions() override;

  // Binds the controls to the alert row and opens its recipients. NoteDialog: the note
  // dialog's rights (the note's User counts as creator for the recipients).
  void Open(cairn::TDataSource& Alert, bool NoteDialog, bool ReadOnly);
  void Close();
  TAlertRecipients& Recipients() { return FRecipients; }
  // The date rule for OK, re-run whenever the date changes.
  bool DateAllowsOK() const;
  std::function<void()> OnDateChanged;
  void UpdateStates();
  // Stores the department in the shared history list of the data directory.
  void SaveDepartmentHistory();

 private:
  void FillRecipients();
  void AddRecipient();
  void DeleteRecipient();
  void PostRecipient();
  TDataModule1& FModule;
  TAlertRecipients FRecipients;
  cairn::TDataSet* FAlert = nullptr;
  bool FNoteDialog = false;
  bool FReadOnly = false;
  QComboBox* FDepartment;
  // The department typed follows the alert opened last.
  QMetaObject::Connection FDepartmentChanged;
  TDBEdit* FSubject;
  TDBComboBox* FPriority;
  TFieldDateTimeEdit* FDate;
  TDBComboBox* FStatus;
  QTableWidget* FList;
  TDBComboBox* FRecipient;
  TDBComboBox* FResponsibility;
  QPushButton* FAdd;
  QPushButton* FDelete;
  QPushButton* FPost;
  QPushButton* FCancel;
};

}  // namespace bv
