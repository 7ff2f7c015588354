#pragma once
// The editors of a client's dated delivery requests: the episodic requests of an episodic
// client, and (the descendant) the scheduled extra requests of an ongoing client. The grid lists
// the requests latest first; the calendar, bounded by the client's dates, adds one; Delete takes
// the current request or a range; items, alternate addresses and the auto-scheduler open from
// the buttons and the pop-up menu.

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "schedules/delivery_requests_rules.h"

class QAction;

namespace Ui {
class TFormEditEpisodicDeliveries;
}

namespace bv {

class TDataModule1;
class TFormDeliveryDeletionOptions;
class TFormSetEpisodicItems;
class TFormReassignScheduledAndEpisodicRoutes;

class TFormEditEpisodicDeliveries : public QDialog {
  Q_OBJECT
 public:
  TFormEditEpisodicDeliveries(TDataModule1& Module, int32_t PersonID, QWidget* Parent = nullptr);
  ~TFormEditEpisodicDeliveries() override;

  // The modal steps, answered by tests themselves: the deletion dialog (true on OK), the items
  // of a request and the auto-scheduler (true on OK).
  std::function<bool(TFormDeliveryDeletionOptions& Dialog)> ShowDeletionOptions;
  std::function<void(const TRequestRow& Row, const std::string& Caption)> ShowItems;
  std::function<bool()> ShowAutoSchedule;
  std::function<void()> ShowAddressOverrides;
  std::function<bool(TFormReassignScheduledAndEpisodicRoutes& Dialog)> ShowReassignRoutes;

  void ActionAddEpisodicDeliveryExecute(TAddSource Source);
  void ActionDeleteEpisodicDeliveryExecute();
  void ActionSetDeliveryItemsExecute();
  void ActionReassignRoutesExecute();
  void ActionEnableControls();
  // Reads the requests again and goes to the first row of the date (the first row without one).
  void Reload(std::optional<cairn::TDateTime> Date = std::nullopt);
  const TRequestRow* Current() const;
  const TCalendarBounds& Bounds() const { return FBounds; }

 protected:
  TFormEditEpisodicDeliveries(TDataModule1& Module, int32_t PersonID, TDeliveryRequestList List,
                              QWidget* Parent);
  void showEvent(QShowEvent* Event) override;

 private:
  void ShowSpecificItems();
  TDataModule1& FModule;
  TDeliveryRequestList FList;
  TDeliveryRequestsRules FRules;
  TCalendarBounds FBounds;
  std::vector<TRequestRow> FRows;
  std::unique_ptr<Ui::TFormEditEpisodicDeliveries> ui;
};

// The scheduled requests of an ongoing client.
class TFormEditScheduledDeliveries : public TFormEditEpisodicDeliveries {
  Q_OBJECT
 public:
  TFormEditScheduledDeliveries(TDataModule1& Module, int32_t PersonID, QWidget* Parent = nullptr);
};

}  // namespace bv
