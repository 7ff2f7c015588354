#pragma once
// The stand-alone alert editor ("Edit Follow-Up Alert/Reminder"): the alert row of nAlertID with
// its client (chosen only right after the alert was added), category, text and follow-up part.
// OK posts a pending edit of the alert and its recipients, anything else cancels them.

#include <QDialog>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;

namespace cairn {
class TCairnQuery;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TFrameAlertOptions;

class TFormEditAlert : public QDialog {
  Q_OBJECT
 public:
  explicit TFormEditAlert(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormEditAlert() override;

  void SetAppendMode(bool Value) { lAppendMode = Value; }
  void SetAlertID(int32_t Value) { nAlertID = Value; }
  int32_t AlertID() const { return nAlertID; }
  cairn::TCairnQuery& Alert() const { return *FAlert; }
  TFrameAlertOptions* AlertOptions() const { return FOptions; }
  QPushButton* ButtonOK() const { return FOK; }
  // Whether the rights letter ended the program (after the permissions error).
  bool Terminated() const { return FTerminated; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  void ApplyDateRule();
  TDataModule1& FModule;
  int32_t nAlertID = 0;
  bool lAppendMode = false;
  std::string cWhichButton;
  std::unique_ptr<cairn::TCairnQuery> FAlert;
  std::unique_ptr<cairn::TDataSource> FAlertSource;
  QComboBox* FClient;
  QComboBox* FCategory;
  QTextEdit* FNote;
  TFrameAlertOptions* FOptions;
  QPushButton* FOK;
  bool FLoading = false;
  bool FTerminated = false;
  bool FOpened = false;
};

}  // namespace bv
