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
class TFormRecurrence;
class TRequestCellDelegate;
class TRequestEdit;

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
  // The auto-scheduler for this editor's client, its caption naming the editor's kind.
  std::unique_ptr<TFormRecurrence> NewAutoScheduler();
  std::function<void()> ShowAddressOverrides;
  std::function<bool(TFormReassignScheduledAndEpisodicRoutes& Dialog)> ShowReassignRoutes;
  // The hidden items month view (Ctrl+Shift+F12).
  std::function<void(QDialog& Dialog)> ShowMonthView;

  void ActionAddEpisodicDeliveryExecute(TAddSource Source);
  void ActionDeleteEpisodicDeliveryExecute();
  void ActionSetDeliveryItemsExecute();
  void ActionReassignRoutesExecute();
  void ActionEnableControls();
  // A grid cell's new value (route, stop, delivery type "D"/"W", service number) for the
  // request of the row: the request goes into edit (a credited one is refused) and stays
  // pending until it is saved, cancelled, left or the editor closes.
  void EditCell(int Row, int Column, const QVariant& Value);
  bool Pending() const;
  // "&Save ": saves the pending edit (false when refused), then the main window's client.
  bool ActionSaveEpisodicDeliveryExecute();
  // "&Cancel": the episodic editor saves the pending edit; the scheduled one drops it, the
  // module's new requests, and an open transaction.
  virtual void ActionCancelEpisodicDeliveryExecute();
  void ActionItemsMonthViewExecute();
  // Reads the requests again and goes to the first row of the date (the first row without one).
  void Reload(std::optional<cairn::TDateTime> Date = std::nullopt);
  const TRequestRow* Current() const;
  const TCalendarBounds& Bounds() const { return FBounds; }

 protected:
  TFormEditEpisodicDeliveries(TDataModule1& Module, int32_t PersonID, TDeliveryRequestList List,
                              QWidget* Parent);
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void reject() override;
  // The closing questions; false keeps the editor open.
  virtual bool FormClose();
  // Asks about a pending edit and saves or drops it; false when a save was refused.
  bool SettlePending();
  bool PostPending();
  void CancelPending();
  TDataModule1& Module() const { return FModule; }

 private:
  void ShowSpecificItems();
  void ShowRow(int Row);
  TDataModule1& FModule;
  TDeliveryRequestList FList;
  TDeliveryRequestsRules FRules;
  TCalendarBounds FBounds;
  std::vector<TRequestRow> FRows;
  TRequestCellDelegate* FCells = nullptr;
  // The request being edited in the grid.
  std::unique_ptr<TRequestEdit> FEdit;
  bool FClosed = false;
  std::unique_ptr<Ui::TFormEditEpisodicDeliveries> ui;
};

// The scheduled requests of an ongoing client.
class TFormEditScheduledDeliveries : public TFormEditEpisodicDeliveries {
  Q_OBJECT
 public:
  TFormEditScheduledDeliveries(TDataModule1& Module, int32_t PersonID, QWidget* Parent = nullptr);
  ~TFormEditScheduledDeliveries() override;
  void ActionCancelEpisodicDeliveryExecute() override;

 protected:
  bool FormClose() override;
};

}  // namespace bv
