#pragma once
// "User Login Activity": every sign-in and sign-out of the last days (1 to 31) and, per user, the
// latest sign-in with the sign-out that followed it; sign-ins on yellow, sign-outs on green.

#include <QDialog>
#include <memory>

class QSpinBox;
class QTabWidget;
class QTableView;

namespace bv {

class TDataModule1;
class TDataSetGridModel;
class TLoginActivity;

class TFormBrowseLogins : public QDialog {
  Q_OBJECT
 public:
  explicit TFormBrowseLogins(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormBrowseLogins() override;
  TLoginActivity& Activity() const { return *FActivity; }
  QSpinBox* wwDBSpinEditRecency() const { return FRecency; }
  QTabWidget* Pages() const { return FPages; }
  QTableView* wwDBGridAllActivity() const { return FAll; }
  QTableView* wwDBGridMostRecentEvents() const { return FRecent; }
  TDataSetGridModel& AllActivityModel() const { return *FAllModel; }
  TDataSetGridModel& MostRecentModel() const { return *FRecentModel; }
  void ButtonRefreshClick();
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TDataModule1& FModule;
  std::unique_ptr<TLoginActivity> FActivity;
  std::unique_ptr<TDataSetGridModel> FAllModel;
  std::unique_ptr<TDataSetGridModel> FRecentModel;
  QSpinBox* FRecency;
  QTabWidget* FPages;
  QTableView* FAll;
  QTableView* FRecent;
  bool FShown = false;
};

}  // namespace bv
