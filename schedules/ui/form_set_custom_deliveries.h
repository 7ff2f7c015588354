#pragma once
// The client's own delivery items per service and weekday (and, in the descendant, the items
// of one delivery request): the day bar, the editable list of the client's rows or, while
// there is none, the read-only service defaults, and the commands of the item rules.

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "schedules/custom_items_rules.h"

class QAction;
class QAbstractButton;
class QButtonGroup;

namespace Ui {
class TFormSetCustomDeliveries;
}

namespace bv {

class TDataModule1;

class TFormSetCustomDeliveries : public QDialog {
  Q_OBJECT
 public:
  TFormSetCustomDeliveries(TDataModule1& Module, TCustomItemsRules& Rules,
                           QWidget* Parent = nullptr);
  ~TFormSetCustomDeliveries() override;

  TCustomItemsRules& Rules() { return FRules; }
  // The modal pickers, answered by tests themselves: the quantity picker (none on Cancel) and
  // the service list (the chosen line, none on Cancel).
  std::function<std::optional<int>()> AskQuantity;
  std::function<std::optional<std::string>()> ChooseServiceLine;
  // The command of an action by its name ("ActionAddItem" ...).
  QAction* Action(const char* Name) const;
  // Shows the rules' lists again.
  void Refresh();
  // Every way of closing runs the clean-up of blank weekday rows.
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;
  void ApplyAccess(TItemsAccess Access);

 private:
  void CreateActions();
  void Run(const std::function<void()>& Command);
  void PostEditors(int Row);
  bool RowEdited(int Row) const;
  void RzButtonDaysClick(int Day);
  void SelectService(int Service);
  TDataModule1& FModule;
  TCustomItemsRules& FRules;
  QButtonGroup* FDays = nullptr;
  std::vector<std::pair<int32_t, std::string>> FItems;
  TItemsAccess FAccess = iaFull;
  bool FFilling = false;

 protected:
  std::unique_ptr<Ui::TFormSetCustomDeliveries> ui;
};

// The items of one delivery request: only its weekday's button shows, the copy comes from the
// client's own weekday rows or the defaults, and the weekday-wide commands are gone.
class TFormSetEpisodicItems : public TFormSetCustomDeliveries {
  Q_OBJECT
 public:
  // The rules are set to the request (SetRequest) before the form shows.
  TFormSetEpisodicItems(TDataModule1& Module, TCustomItemsRules& Rules, QWidget* Parent = nullptr)
      : TFormSetCustomDeliveries(Module, Rules, Parent) {
    setWindowTitle("Set Episodic Items");
  }
};

}  // namespace bv
