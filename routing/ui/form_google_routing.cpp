/*
 * Shows the stops to be mapped and their driving directions, and runs each button's work through
 * Command, which logs and shows failures. The first showing restores the layout and generates the
 * route. The answer is kept in FRules: AllDirections holds the whole listing, while Directions
 * holds the text in the memo, which may be a single leg's. ShowDirections brings memo, map and
 * buttons in line with FRules, so it must follow any change there. Grid and rules work on the same
 * stop table, and GotoCurrent is called before that table's current row is read.
 */
#include "routing/ui/form_google_routing.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <charconv>
#include <optional>

#include "app/clipboard_port.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/geocoder.h"
#include "app/helpers.h"
#include "app/ini_file.h"
#include "app/notice_progress.h"
#include "app/prompt_service.h"
#include "app/report_port.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "app/ui/system_clipboard.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/ui/form_report_destination.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "routing/busy_window.h"
#include "routing/mapping_data.h"
#include "routing/order_routes_rules.h"
#include "routing/ui/form_directions_cleaner2.h"
#include "routing/ui/map_view.h"

namespace bv {

namespace {

// The whole text must be a number from 1 to 99, otherwise Default counts: "45" gives 45, while "",
// "45%", "0" and "100" give Default. A pane can therefore never come back with no width at all
// from a stored value.
int Percent(const std::string& Text, int Default) {
  int Value = 0;
  const char* End = Text.data() + Text.size();
  const auto [At, Error] = std::from_chars(Text.data(), End, Value);
  return Error == std::errc() && At == End && Value > 0 && Value < 100 ? Value : Default;
}

// QSplitter shares out its real size in proportion to these numbers, so the splitter's size need
// not be known yet: 45 gives 450 and 550.
void SetPercent(QSplitter& Splitter, int Value) {
  const int Whole = 1000;
  Splitter.setSizes({Whole * Value / 100, Whole * (100 - Value) / 100});
}

// Adding half of the whole rounds to the nearest percent: panes of 333 and 667 give (33300 + 500)
// / 1000 = 33. A splitter without any size gives 0, which Percent turns into the default at the
// next reading.
int PercentOf(const QSplitter& Splitter) {
  const QList<int> Sizes = Splitter.sizes();
  const int Whole = Sizes.value(0) + Sizes.value(1);
  return Whole > 0 ? (Sizes.value(0) * 100 + Whole / 2) / Whole : 0;
}

}  // namespace

TFormGoogleRouting::TFormGoogleRouting(TDataModule1& Module, TOrderRoutesRules& OrderRoutes,
                                       bool Optimize, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FOrderRoutes(OrderRoutes),
      FRules(Module, OrderRoutes.Mapping()),
      FService(ReadDirectionsSettings(DataDirectoryFile(Module, "")), Module.GoogleAPIKey),
      FOwnClipboard(std::make_unique<TSystemClipboard>()),
      FClipboard(FOwnClipboard.get()) {
  setObjectName("FormGoogleRouting");
  setWindowTitle("Directions for Route");
  // Thrown before any widget is made; the caller gets the exception instead of a window, and the
  // destructor below does not run.
  if (Module.GoogleAPIKey.empty()) throw cairn::Exception(MissingAPIKeyText);
  // Must be set before the window is shown, because the first showing generates the route. It also
  // decides which column OrderRoutesLeg reads.
  FRules.lOptimize = Optimize;

  auto* Layout = new QVBoxLayout(this);
  FSplitter1 = new QSplitter(Qt::Horizontal, this);
  FSplitter1->setObjectName("RzSplitter1");
  FSplitter2 = new QSplitter(Qt::Vertical, FSplitter1);
  FSplitter2->setObjectName("RzSplitter2");
  FGrid = new TMultiSelectGrid(FSplitter2);
  FGrid->setObjectName("wwDBGridRouteStops");
  FGrid->SetDefaultLayout({{"Stop", 6, "Stop", true},
                           {"New_Stop", 6, "New~Stop", true},
                           {"Waypoint", 6, "Way~point", true},
                           {"Name", 18, "Name", true},
                           {"Address1", 22, "Address", true},
                           {"City", 12, "City", true}});
  FGrid->SetDataSet(OrderRoutes.Mapping().MemMappingData());
  FMemo = new QPlainTextEdit(FSplitter2);
  FMemo->setObjectName("MemoDirections");
  FMemo->setReadOnly(true);
  FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* MapSide = new QWidget(FSplitter1);
  auto* MapLayout = new QVBoxLayout(MapSide);
  MapLayout->setContentsMargins(0, 0, 0, 0);
  auto* Addresses = new QGridLayout;
  FFrom = new QLabel(MapSide);
  FFrom->setObjectName("LabelFrom");
  FTo = new QLabel(MapSide);
  FTo->setObjectName("LabelTo");
  Addresses->addWidget(new QLabel("From:", MapSide), 0, 0);
  Addresses->addWidget(FFrom, 0, 1);
  Addresses->addWidget(new QLabel("To:", MapSide), 1, 0);
  Addresses->addWidget(FTo, 1, 1);
  Addresses->setColumnStretch(1, 1);
  MapLayout->addLayout(Addresses);
  FMap = NewMapView(MapSide, DataDirectoryFile(Module, ""), Module.GoogleAPIKey);
  MapLayout->addWidget(FMap->Widget(), 1);
  FReportPort = std::make_unique<TReportPort>();
  Layout->addWidget(FSplitter1, 1);

  // Rows of five, so that every caption shows whole.
  auto* Buttons = new QGridLayout;
  int Placed = 0;
  // Name does double duty: Button finds the button by it, and Command logs failures under it.
  // Placed fills the grid row by row, so the sixth button (Placed = 5) goes to row 1, column 0.
  const auto Add = [&](const char* Name, const char* Caption, std::function<void()> Work) {
    auto* B = new QPushButton(Caption, this);
    B->setObjectName(Name);
    // Buttons in a QDialog are auto-default otherwise, and Enter could press one of them.
    B->setAutoDefault(false);
    // The closure needs a string of its own. This local also hides the method of the same name,
    // hence "this->Command" in the lambda.
    const std::string Command = Name;
    connect(B, &QPushButton::clicked, this,
            [this, Command, Work] { this->Command(Command.c_str(), Work); });
    Buttons->addWidget(B, Placed / 5, Placed % 5);
    ++Placed;
    return B;
  };
  Add("ButtonDisplayRoute", "Display Route", [this] { GenerateGoogleRoute(); });
  // Both texts are emptied, so "Show Directions for Entire Route" then shows nothing and "Print
  // Route" returns without a dialog until a route is generated again.
  Add("ButtonClearRoute", "Clear Route", [this] {
    FRules.Map.Clear();
    FRules.Directions.clear();
    FRules.AllDirections.clear();
    ShowDirections();
  });
  Add("ButtonGetLegDirections", "Get Directions for Selected Leg", [this] { ShowLeg(); });
  // AllDirections is left alone when a leg is shown, so copying it back restores the full listing
  // without asking the service again.
  Add("ButtonGetAllDirections", "Show Directions for Entire Route", [this] {
    FRules.Directions = FRules.AllDirections;
    ShowDirections();
  });
  Add("ButtonCopyDirectionsToClipboard", "Copy Directions to Clipboard", [this] {
    FClipboard->SetText(FromQString(FMemo->toPlainText()));
  })->setEnabled(false);
  Add("ButtonCopyDirectionsToRecord", "Copy Directions To Client", [this] {
    FGrid->GotoCurrent();
    FRules.CopyDirectionsToClient(&FOrderRoutes, PlainDirectionsLines);
  })->setEnabled(false);
  Add("ButtonTransferStopsToOrderRouteForm", "Transfer Stops to Route Data", [this] {
    FOrderRoutes.Mapping().TransferNewStopsToOrderRoutes(FOrderRoutes);
    if (OnTransferred) OnTransferred();
  });
  Add("ButtonPrintRoute", "Print Route", [this] { PrintDirections(false); });
  Add("ButtonPrintLeg", "Print Selected Leg", [this] { PrintDirections(true); });
  Add("ButtonCopyMap", "Copy &Map", [this] { FMap->CopyScreenshot(*FClipboard); });
  Add("ButtonCentreMap", "Centre Map on Stop", [this] { CentreOnStop(); });
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Close->setAutoDefault(false);
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  // Eleven buttons stand before this one, so it goes to row 11 / 5 = 2, at the right end. Add
  // can't have used that cell: filling column 4 brings Placed to the next multiple of five, and
  // Close then starts a new row.
  Buttons->addWidget(Close, Placed / 5, 4);
  Buttons->setColumnStretch(5, 1);
  // The memo's own menu prints too.
  FMemo->setContextMenuPolicy(Qt::ActionsContextMenu);
  // The menu items click the buttons instead of calling PrintDirections, so they too go through
  // Command, and a disabled button ignores them. "ButtonPrintLeg" gives the item the name
  // "ActionPrintLeg", which RowChanged looks up.
  for (const char* Name : {"ButtonPrintRoute", "ButtonPrintLeg"}) {
    QPushButton* B = Button(Name);
    auto* Item = new QAction(B->text(), FMemo);
    Item->setObjectName(QString(Name).replace("Button", "Action"));
    connect(Item, &QAction::triggered, B, &QPushButton::click);
    FMemo->addAction(Item);
  }
  Layout->addLayout(Buttons);
  // Connected only now because RowChanged uses the buttons without a null check, so they must
  // exist first.
  connect(FGrid, &TMultiSelectGrid::CurrentRowChanged, this, [this] { RowChanged(); });
  resize(1100, 700);
}

// As a child widget the grid would otherwise be deleted by the base class, after FRules and the
// other members are gone. Deleting it here takes it out of its parent, so it isn't deleted twice.
TFormGoogleRouting::~TFormGoogleRouting() {
  delete FGrid;
  FMap.reset();
}

// Gives null for an unknown name, and the callers here use the result unchecked: a renamed button
// must be renamed at each lookup too.
QPushButton* TFormGoogleRouting::Button(const char* Name) const {
  return findChild<QPushButton*>(Name);
}

// Reads the table's current row, so GotoCurrent has to come first. Without a stop it gives -1,
// which ShowLeg turns into empty labels.
int32_t TFormGoogleRouting::OrderRoutesLeg() {
  cairn::TCairnTable& T = FOrderRoutes.Mapping().MemMappingData();
  if (!T.Active() || T.IsEmpty()) return -1;
  return T.FieldByName(FRules.lOptimize ? "New_Stop" : "Waypoint")->AsInteger();
}

void TFormGoogleRouting::ShowLeg() {
  FGrid->GotoCurrent();
  FRules.ShowLeg();
  const TDirectionsRoute& Answer = FRules.Answer();
  const int32_t Leg = OrderRoutesLeg();
  // The number is used directly as an index from 0. With three legs, stops numbered 0 to 2 have
  // addresses to show; a stop numbered 3 starts no leg and leaves both labels empty.
  FFrom->setText(Leg >= 0 && static_cast<size_t>(Leg) < Answer.Legs.size()
                     ? ToQString(Answer.Legs[static_cast<size_t>(Leg)].StartAddress)
                     : QString());
  FTo->setText(Leg >= 0 && static_cast<size_t>(Leg) < Answer.Legs.size()
                   ? ToQString(Answer.Legs[static_cast<size_t>(Leg)].EndAddress)
                   : QString());
  ShowDirections();
  // Has to come after ShowDirections, whose call of RowChanged sets this button by the general
  // rule. The next change of row applies that rule again.
  Button("ButtonCopyDirectionsToRecord")->setEnabled(true);
}

// Printing a leg also shows it: ShowLeg replaces the memo's text and fills the two labels, from
// which the heading is then taken.
void TFormGoogleRouting::PrintDirections(bool SelectedLeg) {
  std::string Leg;
  std::string Text = FRules.AllDirections;
  if (SelectedLeg) {
    ShowLeg();
    Text = FRules.Directions;
    Leg = "From " + FromQString(FFrom->text()) + " to " + FromQString(FTo->text());
  }
  // No answer from the directions service: nothing to print.
  if (Text.empty()) return;
  TFormReportDestination Dialog(this);
  int Result = 0;
  // The callback gets a dialog that is shown but not modal, and must accept it before returning;
  // otherwise the result stays Rejected and nothing is printed.
  if (OnDialogShown) {
    Dialog.show();
    OnDialogShown(Dialog);
    Result = Dialog.result();
  } else {
    Result = Dialog.exec();
  }
  if (Result != QDialog::Accepted) return;
  PrintDirectionsListing(FModule, *FReportPort, Dialog.ItemIndex(), FromQString(windowTitle()), Leg,
                         Text);
}

void TFormGoogleRouting::CentreOnStop() {
  cairn::TCairnTable& T = FOrderRoutes.Mapping().MemMappingData();
  FGrid->GotoCurrent();
  if (!T.Active() || T.IsEmpty()) return;
  const TDirectionsPoint At{T.FieldByName("Latitude")->AsFloat(),
                            T.FieldByName("Longitude")->AsFloat()};
  // A zero in either coordinate counts as no position, and the map stays where it is.
  if (At.Latitude == 0 || At.Longitude == 0) return;
  FMap->SetCenterCoordinate(At);
}

// A geocoder given by SetGeocoder goes before the program's. The two result fields are written
// only after the lookup has returned, so an exception leaves the previous coordinates in them.
void TFormGoogleRouting::GetGeoCodeForAddress(const std::string& sAddress) {
  TGeocoder* Geocoder = FGeocoder ? FGeocoder : FModule.AfterSaveHooks.Geocoder;
  if (Geocoder == nullptr) throw cairn::Exception("Unable to geocode submitted address");
  std::optional<TWaitProgress> Wait;
  if (TWaitProgress::Shown(FModule)) Wait.emplace(FModule, "Geocoding");
  // The "bv::" is needed, as the method's own name hides the free function. Wait lives until the
  // end of this method, so the pointer stays valid throughout the call.
  const TGeocodeResult Found =
      bv::GetGeoCodeForAddress(*Geocoder, FModule.Prompt(), sAddress, Wait ? &*Wait : nullptr);
  GeocodedLat = Found.Latitude;
  GeocodedLong = Found.Longitude;
}

std::string TFormGoogleRouting::IniFileName() const {
  return DataDirectoryFile(FModule, "Brondevalle.ini");
}

// Exceptions must not leave a Qt slot or event handler, so they end here. A cancelled action gives
// neither a log entry nor a message; other standard exceptions give both.
void TFormGoogleRouting::Command(const char* Name, const std::function<void()>& Work) {
  try {
    Work();
  } catch (const cairn::EAbort&) {
    // Cancelled in the busy window.
  } catch (const std::exception& E) {
    LogError(std::string("TFormGoogleRouting.") + Name, E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormGoogleRouting::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A window can be shown more than once, but the layout is restored and the route requested only
  // the first time.
  if (FShown) return;
  FShown = true;
  try {
    TPositionedWidget Position(*this);
    // The window's place comes from the user's own ini file, the splitters' shares from the one in
    // the data directory. A failure is only logged, and the route is generated all the same.
    SetFormPos(Position, "FormGoogleRouting", FModule.UserIniFileName());
    const TIniFile Ini(IniFileName());
    SetPercent(*FSplitter1,
               Percent(Ini.ReadString(objectName().toStdString(), "RzSplitter1%", "45"), 45));
    SetPercent(*FSplitter2,
               Percent(Ini.ReadString(objectName().toStdString(), "RzSplitter2%", "66"), 66));
  } catch (const std::exception& E) {
    LogError("TFormGoogleRouting.FormShow", E.what());
  }
  FGrid->Reload();
  if (FGrid->Model()->rowCount() > 0) FGrid->SetCurrentRow(0);
  Command("GenerateGoogleRoute", [this] { GenerateGoogleRoute(); });
}

void TFormGoogleRouting::GenerateGoogleRoute() {
  // Set before each run, because SetService may have put in another service since the last one.
  FService.OnBusy = NoticeBusyWindow(FModule, "Directions");
  // If this throws, the lines below are skipped, and memo and map keep what they showed before.
  FRules.GenerateRoute(FService);
  FGrid->Reload();
  if (FGrid->Model()->rowCount() > 0) FGrid->SetCurrentRow(0);
  ShowDirections();
}

void TFormGoogleRouting::ShowDirections() {
  FMemo->setPlainText(ToQString(FRules.Directions));
  FMap->Show(FRules.Map);
  // Called even though the row is the same, because the buttons also depend on whether there is
  // any directions text.
  RowChanged();
}

void TFormGoogleRouting::RowChanged() {
  FGrid->GotoCurrent();
  const TLegButtons B = LegButtonsFor(FOrderRoutes.Mapping(), !FRules.Directions.empty());
  Button("ButtonGetLegDirections")->setEnabled(B.Leg);
  Button("ButtonCopyDirectionsToClipboard")->setEnabled(B.Clipboard);
  Button("ButtonCopyDirectionsToRecord")->setEnabled(B.CopyToClient);
  Button("ButtonPrintLeg")->setEnabled(B.Leg);
  if (auto* Item = FMemo->findChild<QAction*>("ActionPrintLeg")) Item->setEnabled(B.Leg);
}

// Accepting, rejecting and closing the dialog all come through here. The layout is saved before
// the base class hides the window, and a failure to save doesn't keep it open.
void TFormGoogleRouting::done(int Result) {
  try {
    TPositionedWidget Position(*this);
    SaveFormPos(Position, "FormGoogleRouting", FModule.UserIniFileName());
    TIniFile Ini(IniFileName());
    Ini.WriteString(objectName().toStdString(), "RzSplitter1%",
                    std::to_string(PercentOf(*FSplitter1)));
    Ini.WriteString(objectName().toStdString(), "RzSplitter2%",
                    std::to_string(PercentOf(*FSplitter2)));
  } catch (const std::exception& E) {
    LogError("TFormGoogleRouting.FormClose", E.what());
  }
  QDialog::done(Result);
}

}  // namespace bv
