#pragma once
// A client's weekday routes and stops over the client row (in edit while the dialog is open).
// A weekday's route is open only on agency days without an unexpired weekday alternate address;
// its stop only while it holds a route. Closing empties the stops of days without a route;
// anything but OK writes the fourteen values back as they were.

#include <QDialog>
#include <array>
#include <functional>

#include "schedules/alternate_routes_rules.h"

class QComboBox;
class QDoubleSpinBox;

namespace bv {

class TDataModule1;

class TFormAltRoutes : public QDialog {
  Q_OBJECT
 public:
  TFormAltRoutes(TDataModule1& Module, cairn::TDataSet& Clients, QWidget* Parent = nullptr);

  // The alternate addresses dialog; tests answer it.
  std::function<void()> ShowAddressOverrides;
  void EnableControls();
  void EnableSpins();
  // The dialog's values as they stand.
  TWeekdayRoutes Values() const;
  // Closes with the result: OK keeps the values (stops of days without a route emptied),
  // anything else restores the remembered ones.
  void Finish(bool OK);

 private:
  TDataModule1& FModule;
  cairn::TDataSet& FClients;
  TWeekdayRoutes FRemembered;
  std::array<bool, 7> FOpen{};
  std::array<QComboBox*, 7> FRoutes{};
  std::array<QDoubleSpinBox*, 7> FStops{};
};

}  // namespace bv
