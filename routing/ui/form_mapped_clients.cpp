/*
 * Maps the clients of chosen delivery services in two steps. The options dialog turns the checked
 * services and the status into a query with one parameter per service, and opens a map window with
 * it. That window reads the addresses, asks the geocoder for each and adds markers as the answers
 * arrive, so mapping can go on after ButtonMapClick has returned. The request for the last address
 * has an extra part: its answer centres the map and hides the activity bar. The map window deletes
 * itself when closed and may outlive the options dialog.
 */
#include "routing/ui/form_mapped_clients.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/clipboard_port.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/geocoder.h"
#include "app/helpers.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "app/ui/system_clipboard.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/scope_exit.h"
#include "routing/batch_geocoding.h"
#include "routing/geocoding_service.h"
#include "routing/ui/map_view.h"

namespace bv {

namespace {

// A column that is absent from the query and one that is null both give an empty text, so an
// address part may be missing without an error.
std::string TextOf(cairn::TCairnQuery& Query, const char* Name) {
  const cairn::TField* F = Query.FindField(Name);
  return F == nullptr || F->IsNull() ? std::string() : F->AsString();
}

}  // namespace

// SelectionSQL must have the parameters Service1, Service2 and so on, one for each entry of
// Services.
TFormMappedClients::TFormMappedClients(TDataModule1& Module, std::string SelectionSQL,
                                       std::vector<int> Services, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FSQL(std::move(SelectionSQL)),
      FServices(std::move(Services)),
      FService(
          std::make_unique<GeocodingService>(ReadGeocodingSettings(DataDirectoryFile(Module, "")))),
      FGeocoder(FService.get()),
      FOwnClipboard(std::make_unique<TSystemClipboard>()),
      FClipboard(FOwnClipboard.get()) {
  setObjectName("FormMappedClients");
  setWindowTitle("Mapped Clients");
  // The window deletes itself when it closes, so it has to be created with new, and a plain
  // pointer to it must not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  FService->SetAPIKey(Module.GoogleAPIKey);
  auto* Layout = new QVBoxLayout(this);
  FIndicator = new QProgressBar(this);
  FIndicator->setObjectName("ActivityIndicator1");
  // Equal minimum and maximum make Qt show a bar that is busy without a percentage, as the
  // progress isn't measured.
  FIndicator->setRange(0, 0);
  FIndicator->setTextVisible(false);
  Layout->addWidget(FIndicator);
  FMap = NewMapView(this, DataDirectoryFile(Module, ""), Module.GoogleAPIKey);
  FMap->Widget()->setObjectName("TMSFNCMaps1");
  FMap->Widget()->hide();
  Layout->addWidget(FMap->Widget(), 1);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  const auto Add = [&](const char* Name, const char* Caption) {
    auto* B = new QPushButton(Caption, this);
    B->setObjectName(Name);
    Buttons->addWidget(B);
    return B;
  };
  QPushButton* Map = Add("ButtonMap", "Map");
  Map->hide();
  Map->setAutoDefault(false);
  connect(Map, &QPushButton::clicked, this,
          [this] { Command("ButtonMapClick", [this] { ButtonMapClick(); }); });
  QPushButton* Copy = Add("ButtonCopy", "Copy &Map");
  Copy->setAutoDefault(false);
  connect(Copy, &QPushButton::clicked, this,
          [this] { Command("ButtonCopyClick", [this] { FMap->CopyScreenshot(*FClipboard); }); });
  QPushButton* Close = Add("ButtonClose", "&Close");
  // Enter closes the window; the other buttons have auto-default switched off so that they don't
  // take the key over.
  Close->setDefault(true);
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  Layout->addLayout(Buttons);
  resize(900, 650);
}

TFormMappedClients::~TFormMappedClients() {
  // Answers still to come find no window.
  FService.reset();
  // Goes after the service, since the answers' callback works on FMap.
  FMap.reset();
}

// Exceptions must not leave a Qt slot, so a failing button is logged under its handler's name and
// reported here.
void TFormMappedClients::Command(const char* Name, const std::function<void()>& Work) {
  try {
    Work();
  } catch (const std::exception& E) {
    LogError(std::string("TFormMappedClients.") + Name, E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormMappedClients::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Only the first showing restores the place; later ones leave the window where the user put it.
  if (FShown) return;
  FShown = true;
  try {
    TPositionedWidget Position(*this);
    SetFormPos(Position, "MappedClients", FModule.UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TFormMappedClients.FormShow", E.what());
  }
  FIndicator->show();
}

void TFormMappedClients::ButtonMapClick() {
  SetBusyCursor(FModule, true);
  // This guard and the two below run in reverse order on leaving, also after an exception: the
  // query is closed, the map's update ended and the cursor restored.
  cairn::TScopeExit Cursor([this] { SetBusyCursor(FModule, false); });
  FMap->Widget()->hide();
  FMap->BeginUpdate();
  cairn::TScopeExit Update([this] { FMap->EndUpdate(); });
  FMap->ClearMarkers();
  cairn::TCairnQuery Query;
  Query.SetSessionName(FModule.CairnDatabase1.SessionName());
  Query.SetDatabaseName(FModule.CairnDatabase1.DatabaseName());
  Query.SetSQLText(FSQL);
  // Parameters are counted from 1 and the vector from 0: services 4 and 7 become Service1 = 4 and
  // Service2 = 7.
  for (size_t I = 0; I < FServices.size(); ++I)
    Query.ParamByName("Service" + std::to_string(I + 1)).SetAsInteger(FServices[I]);
  Query.Open();
  cairn::TScopeExit Close([&Query] { Query.Close(); });
  // The addresses are collected before the first request, because only their number tells which
  // one is the last.
  std::vector<std::string> Addresses;
  for (; !Query.Eof(); Query.Next())
    Addresses.push_back(StandardizeAddress(TextOf(Query, "Address1"), TextOf(Query, "Address2"),
                                           TextOf(Query, "City"), TextOf(Query, "State"),
                                           TextOf(Query, "ZIP")));
  for (size_t I = 0; I < Addresses.size(); ++I) {
    // With three addresses this holds for I = 2 only, so a single request carries the centring.
    const bool Last = I + 1 == Addresses.size();
    SetMarker(Addresses[I], Last);
    // The map appears once the last request is made, without waiting for its answer.
    if (Last) FMap->Widget()->show();
  }
  // Without addresses no answer will come to hide the bar, so it is hidden here.
  if (Addresses.empty()) FIndicator->hide();
}

void TFormMappedClients::SetMarker(const std::string& Address, bool Centre) {
  // Counted before the request, so the count is right even if the geocoder answers within the
  // call.
  ++FPending;
  // A geocoder of the caller's may answer after the window has gone.
  FGeocoder->GetGeocoding(Address, [Window = QPointer<TFormMappedClients>(this), this, Address,
                                    Centre](const std::vector<TGeocodeResult>& Results) {
    // This check must stay first: everything after it uses members through "this", which is only
    // valid while the window exists.
    if (Window.isNull()) return;
    --FPending;
    if (Results.empty()) LogMessage(Address + " Not Found");
    // An address with several matches gets a marker for each; the centring below uses the first
    // match only.
    for (const TGeocodeResult& Found : Results)
      FMap->AddMarker({{Found.Latitude, Found.Longitude}, Found.FormattedAddress, "red"});
    // The bar goes with the last address's answer and doesn't look at FPending. An answer arriving
    // later still adds its markers.
    if (Centre) {
      // The last client's place, when found; the map shows in any case.
      if (!Results.empty())
        FMap->SetCenterCoordinate({Results.front().Latitude, Results.front().Longitude});
      FIndicator->hide();
      FMap->Widget()->show();
    }
  });
}

void TFormMappedClients::done(int Result) {
  // The place is saved on the first call only, while the base class is called each time.
  if (!FClosed) {
    FClosed = true;
    try {
      TPositionedWidget Position(*this);
      SaveFormPos(Position, "MappedClients", FModule.UserIniFileName());
    } catch (const std::exception& E) {
      LogError("TFormMappedClients.FormClose", E.what());
    }
  }
  QDialog::done(Result);
}

TFormMappedClientsOptions::TFormMappedClientsOptions(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormMappedClientsOptions");
  setWindowTitle("Client Mapping Options");
  auto* Layout = new QGridLayout(this);
  Layout->addWidget(new QLabel("Select the Services to be mapped:", this), 0, 0);
  FServices = new QListWidget(this);
  FServices->setObjectName("RzCheckListDeliveryServices");
  FServices->setContextMenuPolicy(Qt::ActionsContextMenu);
  // A rule gets an item's present check state and returns the new one, so all three menu entries
  // share SetChecks.
  const auto Menu = [this](const char* Caption, std::function<bool(bool)> Rule) {
    auto* Item = new QAction(Caption, FServices);
    connect(Item, &QAction::triggered, this, [this, Rule] { SetChecks(Rule); });
    FServices->addAction(Item);
  };
  Menu("Check all checkboxes", [](bool) { return true; });
  Menu("Uncheck all checkboxes", [](bool) { return false; });
  Menu("Reverse existing checkmarks", [](bool Checked) { return !Checked; });
  // The list covers rows 1 to 6 beside the controls of the second column, which leaves row 7 for
  // the buttons.
  Layout->addWidget(FServices, 1, 0, 6, 1);
  Layout->addWidget(new QLabel("Specity the Status condition(s) to be included:", this), 0, 1);
  FStatus = new QComboBox(this);
  FStatus->setObjectName("RzComboBoxStatus");
  // The order matters: ButtonOKClick passes the index of the chosen entry, not its caption, to
  // MappedClientsSQL.
  for (const std::string& Caption : MappedClientsStatusCaptions())
    FStatus->addItem(ToQString(Caption));
  Layout->addWidget(FStatus, 1, 1);
  Layout->addWidget(new QLabel("Select a mapping service", this), 2, 1);
  FMappingService = new QComboBox(this);
  FMappingService->setObjectName("RzComboBoxMappingService");
  FMappingService->addItems({"Google Maps", "MapPoint"});
  FMappingService->setEnabled(false);
  Layout->addWidget(FMappingService, 3, 1);
  FQuestionable = new QCheckBox("Skip Questionable Addresses", this);
  FQuestionable->setObjectName("RzCheckBoxQuestionableAddresses");
  FQuestionable->setChecked(true);
  FQuestionable->setEnabled(false);
  // Index 1 is the second entry added above; adding or moving entries means changing this number
  // too.
  connect(FMappingService, &QComboBox::currentIndexChanged, this,
          [this](int Index) { FQuestionable->setEnabled(Index == 1); });
  Layout->addWidget(FQuestionable, 4, 1);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  FOK = new QPushButton("OK", this);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  FOK->setEnabled(false);
  auto* Cancel = new QPushButton("&Cancel", this);
  Cancel->setObjectName("ButtonCancel");
  Cancel->setAutoDefault(false);
  Buttons->addWidget(FOK);
  Buttons->addWidget(Cancel);
  Layout->addLayout(Buttons, 7, 0, 1, 2);
  Layout->setRowStretch(6, 1);
  connect(FOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Covers single items checked by the user. Code that changes many at once blocks the signal and
  // calls Recount itself.
  connect(FServices, &QListWidget::itemChanged, this, [this] { Recount(); });
}

void TFormMappedClientsOptions::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (FFilled) return;
  // Set before the query runs, so a failed fill isn't tried again at the next showing.
  FFilled = true;
  try {
    cairn::TCairnQuery Query;
    Query.SetSessionName(FModule.CairnDatabase1.SessionName());
    Query.SetDatabaseName(FModule.CairnDatabase1.DatabaseName());
    Query.SetSQLText(
        "Select Service_Desc, Service_ID, Sort_Order\nfrom Services\nwhere Service_Type = "
        "'D'\nOrder by Sort_Order;");
    Query.Open();
    cairn::TScopeExit Close([&Query] { Query.Close(); });
    // Setting flags and check states would raise itemChanged, and with it a recount, for each row
    // read.
    const QSignalBlocker Quiet(FServices);
    for (; !Query.Eof(); Query.Next()) {
      auto* Item = new QListWidgetItem(
          ToQString(TextOf(Query, "Service_Desc") + "  [" + TextOf(Query, "Service_ID") + "]"),
          FServices);
      Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
      Item->setCheckState(Qt::Unchecked);
    }
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  // Runs after a failure too: the list is then empty or wholly unchecked, and "OK" stays disabled.
  Recount();
}

// Counts from the start instead of adding and subtracting, so changes made while signals were
// blocked can't leave the number wrong.
void TFormMappedClientsOptions::Recount() {
  iItemsChecked = 0;
  for (int I = 0; I < FServices->count(); ++I)
    if (FServices->item(I)->checkState() == Qt::Checked) ++iItemsChecked;
  FOK->setEnabled(iItemsChecked > 0);
}

void TFormMappedClientsOptions::SetChecks(const std::function<bool(bool Checked)>& Rule) {
  {
    // Holds back itemChanged for the loop, so a long list is recounted once at the end and not
    // after each item.
    const QSignalBlocker Quiet(FServices);
    for (int I = 0; I < FServices->count(); ++I) {
      QListWidgetItem* Item = FServices->item(I);
      Item->setCheckState(Rule(Item->checkState() == Qt::Checked) ? Qt::Checked : Qt::Unchecked);
    }
  }
  Recount();
}

// The codes come in the list's order. An item whose text yields a negative code is left out, so
// the result can be empty although "OK" was enabled.
std::vector<int> TFormMappedClientsOptions::CheckedServices() const {
  std::vector<int> Codes;
  for (int I = 0; I < FServices->count(); ++I) {
    const QListWidgetItem* Item = FServices->item(I);
    if (Item->checkState() != Qt::Checked) continue;
    const int Code = MappedServiceCode(FromQString(Item->text()));
    if (Code >= 0) Codes.push_back(Code);
  }
  return Codes;
}

void TFormMappedClientsOptions::ButtonOKClick() {
  SetBusyCursor(FModule, true);
  cairn::TScopeExit Cursor([this] { SetBusyCursor(FModule, false); });
  try {
    const std::vector<int> Codes = CheckedServices();
    // The dialog stays open when no checked item gave a code.
    if (Codes.empty()) return;
    // The map outlives this dialog: it belongs to the window that opened the dialog.
    auto* Window = new TFormMappedClients(
        FModule, MappedClientsSQL(Codes.size(), FStatus->currentIndex()), Codes, parentWidget());
    Window->setWindowModality(Qt::NonModal);
    FMapped = Window;
    if (FMappingService->currentIndex() == 0) Window->TMSFNCMaps1()->Widget()->show();
    // Called before the window is shown or any address requested, so what the callback sets on it
    // applies to the whole run.
    if (OnMappedClients) OnMappedClients(*Window);
    Window->show();
    // Must follow show(), whose first show event makes the activity bar visible; the other way
    // round, a bar hidden for want of addresses would come back.
    Window->ButtonMapClick();
    // Reached only when nothing above has thrown; after a failure the dialog stays open with its
    // choices.
    accept();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
