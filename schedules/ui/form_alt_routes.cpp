/*
 * Shows one client row's weekday routes and stops as seven pairs of pickers and spinners, and
 * writes them back when a button closes the dialog. The constructor snapshots the row first;
 * Finish then writes either the widgets' values or that snapshot. EnableControls refreshes FOpen,
 * the days whose route may be edited, and EnableSpins derives the state of the stops from it and
 * the chosen routes. Day index 0 is Monday and 6 is Sunday throughout.
 */
#include "schedules/ui/form_alt_routes.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/data_module1.h"
#include "app/delivery_request_rules.h"
#include "app/prompt_service.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/conversions.h"
#include "schedules/statement.h"
#include "schedules/ui/form_address_override.h"

namespace bv {

namespace {

// Middle part of the widgets' object names: index 2 gives wwDBLookupComboWed and
// wwDBSpinEditWedStop. The order must match the routes and stops arrays, which the same index
// reads.
const char* const Short[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

}  // namespace

TFormAltRoutes::TFormAltRoutes(TDataModule1& Module, cairn::TDataSet& Clients, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FClients(Clients) {
  setObjectName("FormAltRoutes");
  setWindowTitle("Alternate Routes");
  FRemembered = ReadWeekdayRoutes(Clients);
  auto* Main = new QVBoxLayout(this);
  const std::vector<std::pair<std::string, std::string>> Routes = ReadRoutes(Module);
  // The default route, for reference: a weekday without a route of its own is delivered on it.
  const std::string DefaultRoute = Clients.FieldByName("DEF_RTE")->AsString();
  std::string DefaultText = "No default route";
  if (!DefaultRoute.empty()) {
    DefaultText = "Default route: " + DefaultRoute;
    for (const auto& [ID, Desc] : Routes)
      if (ID == DefaultRoute && !Desc.empty()) DefaultText += "  " + Desc;
    // A stop of 0 is none known yet.
    if (const double Stop = Clients.FieldByName("DEF_STOP")->AsFloat(); Stop > 0)
      DefaultText += ", stop " + cairn::FloatToStr(Stop);
  }
  auto* Default = new QLabel(ToQString(DefaultText), this);
  Default->setObjectName("LabelDefaultRoute");
  Main->addWidget(Default);
  auto* Grid = new QGridLayout;
  Grid->addWidget(new QLabel("Routes:", this), 0, 1);
  Grid->addWidget(new QLabel("Stops:", this), 0, 2);
  const QString OnDefault =
      DefaultRoute.empty() ? QString() : ToQString("(default " + DefaultRoute + ")");
  for (int D = 0; D < 7; ++D) {
    Grid->addWidget(new QLabel(DeliveryDayNames[D], this), D + 1, 0);
    auto* Route = new QComboBox(this);
    Route->setObjectName(QString("wwDBLookupCombo") + Short[D]);
    // Entry 0 carries an empty ID, meaning no route of the day's own. It must stay first: the
    // fallback below and the Clear button both select index 0.
    Route->addItem(OnDefault, QString());
    for (const auto& [ID, Desc] : Routes)
      Route->addItem(ToQString(ID + "  " + Desc), ToQString(ID));
    const int At = Route->findData(ToQString(FRemembered.Routes[size_t(D)]));
    Route->setCurrentIndex(At < 0 ? 0 : At);
    auto* Stop = new QDoubleSpinBox(this);
    Stop->setObjectName(QString("wwDBSpinEdit") + Short[D] + "Stop");
    // Decimals and range come before the value because the spin box rounds and clamps to the
    // limits in force; under Qt's default maximum of 99.99 a stop of 150 would be cut.
    Stop->setDecimals(1);
    Stop->setSingleStep(1);
    Stop->setRange(-99999, 99999);
    Stop->setValue(FRemembered.Stops[size_t(D)].value_or(0));
    // Connected only after the initial selection, since EnableSpins touches all seven stops and
    // the later ones are still null while this loop runs.
    connect(Route, &QComboBox::currentIndexChanged, this, [this] { EnableSpins(); });
    // The range lets a step down from 0 reach -1, so this handler supplies the replacement. Its
    // setValue fires the signal again, and the test on V ends that once the value is not negative.
    connect(Stop, &QDoubleSpinBox::valueChanged, this, [Stop](double V) {
      if (V < 0) Stop->setValue(NonNegativeStop(V));
    });
    FRoutes[size_t(D)] = Route;
    FStops[size_t(D)] = Stop;
    Grid->addWidget(Route, D + 1, 1);
    Grid->addWidget(Stop, D + 1, 2);
  }
  Main->addLayout(Grid);
  auto* Buttons = new QHBoxLayout;
  auto* Addresses = new QPushButton("Alternate Addresses", this);
  Addresses->setObjectName("ButtonAlternateAddresses");
  Buttons->addWidget(Addresses);
  // A weekday address added or ended there opens or closes that weekday's route here.
  ShowAddressOverrides = [this] {
    TFormAddressOverride Dialog(FModule, nullptr, this);
    Dialog.exec();
  };
  // The function is looked up at the click, so one assigned after construction is used.
  connect(Addresses, &QPushButton::clicked, this, [this] {
    ShowAddressOverrides();
    EnableControls();
  });
  auto* Clear = new QPushButton("Clear Routes and Stops", this);
  Clear->setObjectName("ButtonClearRoutesAndStops");
  auto* OK = new QPushButton("&OK", this);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  auto* Cancel = new QPushButton("&Cancel", this);
  Cancel->setObjectName("ButtonCancel");
  Buttons->addWidget(Clear);
  Buttons->addStretch();
  Buttons->addWidget(OK);
  Buttons->addWidget(Cancel);
  Main->addLayout(Buttons);
  // Only the widgets change here, on closed days too; the client row is untouched until Finish.
  connect(Clear, &QPushButton::clicked, this, [this] {
    for (int D = 0; D < 7; ++D) {
      FRoutes[size_t(D)]->setCurrentIndex(0);
      FStops[size_t(D)]->setValue(0);
    }
  });
  connect(OK, &QPushButton::clicked, this, [this] { Finish(true); });
  connect(Cancel, &QPushButton::clicked, this, [this] { Finish(false); });
  EnableControls();
}

// If the lookup throws, FOpen keeps its previous contents; during construction that is all false,
// so every day stays closed.
void TFormAltRoutes::EnableControls() {
  try {
    FOpen = EditableWeekdayRoutes(FModule, FClients.FieldByName("PERSON_ID")->AsInteger());
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  for (size_t D = 0; D < 7; ++D) FRoutes[D]->setEnabled(FOpen[D]);
  EnableSpins();
}

void TFormAltRoutes::EnableSpins() {
  for (size_t D = 0; D < 7; ++D)
    FStops[D]->setEnabled(
        WeekdayStopEnabled(FOpen[D], FromQString(FRoutes[D]->currentData().toString())));
}

// Disabled widgets are read as well. A stop is always a number here, 0 included, even where the
// row had none.
TWeekdayRoutes TFormAltRoutes::Values() const {
  TWeekdayRoutes V;
  for (size_t D = 0; D < 7; ++D) {
    V.Routes[D] = FromQString(FRoutes[D]->currentData().toString());
    V.Stops[D] = FStops[D]->value();
  }
  return V;
}

void TFormAltRoutes::Finish(bool OK) {
  try {
    TWeekdayRoutes V = OK ? Values() : FRemembered;
    // A day that lost its route still has its number in the disabled spinner: Wednesday on entry 0
    // with stop 12 arrives as an empty route and 12, and this empties the 12.
    if (OK) ClearStopsWithoutRoute(V);
    // The row may already be in edit or insert, and then that state is kept. Nothing is posted
    // here, so saving is left to the owner of the dataset.
    if (FClients.State() != cairn::dsEdit && FClients.State() != cairn::dsInsert) FClients.Edit();
    WriteWeekdayRoutes(FClients, V);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  done(OK ? QDialog::Accepted : QDialog::Rejected);
}

}  // namespace bv
