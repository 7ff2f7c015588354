#pragma once
// The weekdays and the route that the client's future requests move to. OK is open only with a
// day checked and a route chosen; the pop-up menu checks groups of days.

#include <QDialog>
#include <array>

#include "schedules/alternate_routes_rules.h"
#include "schedules/delivery_requests_rules.h"

class QComboBox;
class QListWidget;
class QPushButton;
class QGroupBox;
class QLabel;

namespace bv {

class TDataModule1;

class TFormReassignScheduledAndEpisodicRoutes : public QDialog {
  Q_OBJECT
 public:
  TFormReassignScheduledAndEpisodicRoutes(TDataModule1& Module, const TRequestClient& Client,
                                          std::string ClientName, QWidget* Parent = nullptr);

  TReassignDays CheckedDays() const;
  QString RouteText() const;
  void ApplyCommand(TDayCheckCommand Command);
  void EnableOKButton();

 private:
  QListWidget* FDays;
  QComboBox* FRoute;
  QPushButton* FOK;
  QGroupBox* FDaySpecific;
};

}  // namespace bv
