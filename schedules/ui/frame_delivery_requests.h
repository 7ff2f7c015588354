#pragma once
// The main window's delivery requests: for an ongoing client the service-days group (the
// scheduled extra requests, the weekday routes, the alternate addresses), for an episodic one
// the grid of its episodic requests with their commands. It follows the client table's current
// client; the request editors, the verification and the address dialog open from it.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/dataset/data_link.h"
#include "schedules/delivery_requests_rules.h"

class QDialog;

namespace Ui {
class TFrameDeliveryRequests;
}

namespace bv {

class TDataModule1;
class TFormEditEpisodicDeliveries;
class TReportPort;
class TRequestCellDelegate;
class TRequestEdit;

class TFrameDeliveryRequests : public QWidget {
  Q_OBJECT
 public:
  TFrameDeliveryRequests(TDataModule1& Module, TReportPort* Report, QWidget* Parent = nullptr);
  ~TFrameDeliveryRequests() override;

  // Runs a modal dialog; tests answer instead.
  std::function<int(QDialog& Dialog)> RunDialog;
  // After the address dialog: the main window's alternate-address state for the client.
  std::function<void()> AfterAddressOverrides;

  // Reads the current client's episodic requests again.
  void Reload();
  // The two groups by the delivery type shown ("Ongoing", "Episodic").
  void wwDBComboBoxDeliveryTypeChange(const std::string& ShownType);

  void ActionShowEpisodicDeliveriesFormExecute();
  void ActionShowScheduledDeliveriesExecute();
  void ActionDeleteEpisodicDeliveryExecute();
  void ActionVerifyDeliveryConditionsExecute();
  void ActionAddressOverrideExecute();
  void ActionEditRoutesExecute();
  const TRequestRow* Current() const;
  // A grid cell's new value for the request of the row (see TRequestEdit); Post saves it.
  void EditCell(int Row, int Column, const QVariant& Value);
  bool Pending() const;
  bool PostPending();
  void CancelPending();

 private:
  // The editor's own windows open through RunDialog, as the frame's do.
  void RouteEditorDialogs(TFormEditEpisodicDeliveries& Editor);
  void EnableCommands();
  void ShowRow(int Row);
  // The client table's current client, none without one.
  std::optional<TRequestClient> CurrentClient() const;
  TDataModule1& FModule;
  TReportPort* FReport;
  std::vector<TRequestRow> FRows;
  TRequestCellDelegate* FCells = nullptr;
  std::unique_ptr<TRequestEdit> FEdit;
  // Follows the client table: another client's requests are read when the grid shows.
  cairn::TFieldDataLink FClientLink;
  int32_t FShownPerson = -1;
  std::unique_ptr<Ui::TFrameDeliveryRequests> ui;
};

}  // namespace bv
