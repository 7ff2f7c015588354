#pragma once
// The two contact-event dialogs over the current row of their query: counseling ("Add/Edit
// Counseling Event") and case management ("Add/Edit Case Management Event"). Each checks its
// required fields before it closes with OK; the caller posts or cancels the row.

#include <QDialog>
#include <memory>
#include <string>

class QComboBox;
class QDoubleSpinBox;
class QLabel;

namespace cairn {
class TCairnQuery;
class TDataSet;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDBComboBox;
class TDBEdit;
class TCounselingEventRules;
class TCaseManagementRules;

// The time spent in hours, in quarter hours, with its reading beside it.
class TTimeSpentEditor;

class TFormEditCounselingEvent : public QDialog {
  Q_OBJECT
 public:
  explicit TFormEditCounselingEvent(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormEditCounselingEvent() override;
  TDBComboBox* EventType() const { return FEventType; }
  TDBComboBox* Location() const { return FLocation; }
  TDBComboBox* Counselor() const { return FCounselor; }
  QWidget* Attendance() const { return FAttendance; }
  QString TimeText() const;
  void EventTypeChange();

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  std::string EventDescription() const;
  TDataModule1& FModule;
  std::unique_ptr<TCounselingEventRules> FRules;
  std::string cWhichButton;
  TDBComboBox* FEventType;
  TDBComboBox* FLocation;
  TDBComboBox* FCounselor;
  TDBComboBox* FFunding;
  QWidget* FAttendance;
  TTimeSpentEditor* FTime;
};

class TFormEditCaseManagementEvent : public QDialog {
  Q_OBJECT
 public:
  explicit TFormEditCaseManagementEvent(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormEditCaseManagementEvent() override;
  TDBComboBox* ContactType() const { return FContactType; }
  TDBComboBox* ContactMethod() const { return FContactMethod; }
  TDBComboBox* CaseManager() const { return FCaseManager; }
  QComboBox* ReferredFrom() const { return FReferredFrom; }
  QString TimeText() const;

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  TDataModule1& FModule;
  std::unique_ptr<TCaseManagementRules> FRules;
  std::string cWhichButton;
  TDBComboBox* FContactType;
  TDBComboBox* FContactMethod;
  TDBComboBox* FLocation;
  TDBComboBox* FCaseManager;
  TDBComboBox* FEventCode;
  QComboBox* FReferredFrom;
  QComboBox* FReferredTo;
  TTimeSpentEditor* FTime;
};

}  // namespace bv
