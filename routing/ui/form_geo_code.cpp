/*
 * Geocodes one address through Google or OpenStreetMap and keeps the first result in public fields
 * and read-only edits. The button and GetGeocode both go through Start, which drops a running
 * request, clears the result fields and sends the new one; Answered receives the outcome later.
 * FWaiting is true between the two, and WaitForAnswer uses it to turn the asynchronous request
 * into a blocking call. The service choice sets the geocoder's key, which in turn decides whether
 * the button is enabled.
 */
#include "routing/ui/form_geo_code.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "app/ui/qt_text.h"
#include "engine/support/conversions.h"
#include "routing/geocode_address.h"

namespace bv {

namespace {

QLineEdit* NewEdit(QWidget* Parent, const char* Name) {
  auto* Edit = new QLineEdit(Parent);
  Edit->setObjectName(Name);
  return Edit;
}

QLineEdit* ResultEdit(QWidget* Parent, const char* Name) {
  QLineEdit* Edit = NewEdit(Parent, Name);
  Edit->setReadOnly(true);
  Edit->setText("0.0");
  return Edit;
}

}  // namespace

TFormGeoCode::TFormGeoCode(TGeoCodeSetup Setup, QWidget* Parent)
    : QDialog(Parent), FSetup(std::move(Setup)), FGeocoder(FSetup.Settings) {
  setObjectName("FormGeoCode");
  setWindowTitle("Geocoding Utility");
  setMinimumWidth(380);
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  FEditAddress = NewEdit(this, "EditAddress");
  FEditCity = NewEdit(this, "EditCity");
  FComboBoxState = new QComboBox(this);
  FComboBoxState->setObjectName("ComboBoxState");
  // The items follow the order of StateNames, because the bare index is later passed on as the
  // state.
  for (const TStateName& State : StateNames)
    FComboBoxState->addItem(QString::fromLatin1(State.Name.data(), qsizetype(State.Name.size())));
  // Adding to an empty combo box selects its first item; -1 undoes that, so no state is sent
  // unless one is chosen.
  FComboBoxState->setCurrentIndex(-1);
  FEditZIP = NewEdit(this, "EditZIP");
  FAddressEdit = NewEdit(this, "AddressEdit");
  // Hidden and outside the form layout: it carries an address text set by code, not typed by the
  // user.
  FAddressEdit->hide();
  FGeoServiceCombo = new QComboBox(this);
  FGeoServiceCombo->setObjectName("GeoServiceCombo");
  FGeoServiceCombo->addItems({"Google", "OpenStreetMap"});
  FLatEdit = ResultEdit(this, "LatEdit");
  FLongEdit = ResultEdit(this, "LongEdit");
  Form->addRow("&Address:", FEditAddress);
  Form->addRow("C&ity:", FEditCity);
  Form->addRow("&State:", FComboBoxState);
  Form->addRow("&ZIP:", FEditZIP);
  Form->addRow("Ser&vice:", FGeoServiceCombo);
  Form->addRow("Latitude:", FLatEdit);
  Form->addRow("Longitude:", FLongEdit);
  Layout->addLayout(Form);
  auto* Buttons = new QDialogButtonBox(this);
  FButtonUserGeocode = Buttons->addButton("&Geocode", QDialogButtonBox::ActionRole);
  FButtonUserGeocode->setObjectName("ButtonUserGeocode");
  FButtonUserGeocode->setDefault(true);
  FButtonUserGeocode->setEnabled(false);
  QPushButton* Close = Buttons->addButton("&Close", QDialogButtonBox::RejectRole);
  Close->setObjectName("ButtonClose");
  Close->setAutoDefault(false);
  Layout->addWidget(Buttons);
  connect(FButtonUserGeocode, &QPushButton::clicked, this, [this] { ButtonUserGeocodeClick(); });
  // Close ends with a result code of its own, so a caller can tell it from other ways of leaving
  // the dialog. The button box's rejected signal is not connected here.
  connect(Close, &QPushButton::clicked, this, [this] { done(ResultClose); });
  for (QLineEdit* Edit : {FEditAddress, FEditCity, FEditZIP})
    connect(Edit, &QLineEdit::textChanged, this, [this] { EnableGeoCoding(); });
  connect(FGeoServiceCombo, &QComboBox::currentIndexChanged, this,
          [this] { GeoServiceComboChange(); });
  // Filling the combo box selected Google before the handler was connected, so the first service
  // and key are set by this call.
  GeoServiceComboChange();
}

TFormGeoCode::~TFormGeoCode() = default;

// Index 1, OpenStreetMap, needs no key; Google counts as ready only with a non-empty one.
bool TFormGeoCode::ServiceReady() const {
  return FGeoServiceCombo->currentIndex() == 1 || !FGeocoder.APIKey().empty();
}

// The key has to reach the geocoder before EnableGeoCoding runs, since ServiceReady reads it from
// there. An unset GoogleAPIKey function counts as an empty key.
void TFormGeoCode::GeoServiceComboChange() {
  if (FGeoServiceCombo->currentIndex() == 1) {
    FGeocoder.SetService(gsOpenStreetMap);
    FGeocoder.SetAPIKey("");
  } else {
    FGeocoder.SetService(gsGoogle);
    FGeocoder.SetAPIKey(FSetup.GoogleAPIKey ? FSetup.GoogleAPIKey() : std::string());
  }
  EnableGeoCoding();
}

void TFormGeoCode::EnableGeoCoding() {
  FButtonUserGeocode->setEnabled(ServiceReady() && !FEditAddress->text().isEmpty() &&
                                 !FEditCity->text().isEmpty());
}

// Asks for the key again, so one entered after construction takes effect at the next showing.
void TFormGeoCode::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  GeoServiceComboChange();
}

void TFormGeoCode::ButtonUserGeocodeClick() {
  Start(GeocodeRequestText(FSetup.PostalFormat, FComboBoxState->currentIndex(),
                           FromQString(FEditAddress->text()), FromQString(FEditCity->text()),
                           FromQString(FEditZIP->text()), FromQString(FAddressEdit->text())),
        false);
}

// Sends the text as given, without composing it from the edits, and differs from the button also
// in the warning shown on failure.
void TFormGeoCode::GetGeocode(const std::string& Address) {
  FAddressEdit->setText(ToQString(Address));
  Start(Address, true);
}

void TFormGeoCode::Start(const std::string& Text, bool ShowNotFoundAsAddress) {
  // A request still running is overtaken by the new one.
  FGeocoder.CancelPending();
  GeoLatitudeResult = 0;
  GeoLongitudeResult = 0;
  GeoFormattedAddress.clear();
  // Set before the request goes out, so that an answer arriving during the call is not overwritten
  // and WaitForAnswer then returns at once.
  FWaiting = true;
  LogMessage("GetGeocoding");
  FGeocoder.Geocode(Text, [this, ShowNotFoundAsAddress](const TGeocodeOutcome& Outcome) {
    Answered(Outcome, ShowNotFoundAsAddress);
  });
}

void TFormGeoCode::Answered(const TGeocodeOutcome& Outcome, bool ShowNotFoundAsAddress) {
  FWaiting = false;
  // quit only marks the loop to end. The rest of this method still runs first, so the result
  // fields are filled before WaitForAnswer returns.
  if (FWaitLoop) FWaitLoop->quit();
  // A successful reply with an empty result list is treated as a failure, and its status is
  // logged.
  if (Outcome.Success && !Outcome.Results.empty()) {
    const TGeocodeResult& First = Outcome.Results.front();
    GeoLatitudeResult = First.Latitude;
    GeoLongitudeResult = First.Longitude;
    GeoFormattedAddress = First.FormattedAddress;
    FLatEdit->setText(QString::fromStdString(cairn::FloatToStr(GeoLatitudeResult)));
    FLongEdit->setText(QString::fromStdString(cairn::FloatToStr(GeoLongitudeResult)));
    // Paints at once instead of waiting for the event loop.
    FLatEdit->repaint();
    FLongEdit->repaint();
    return;
  }
  LogMessage(Outcome.Success ? "Geocoding not successful: " + Outcome.Status
                             : std::string("Geocoding not successful"));
  Warn(ShowNotFoundAsAddress ? "Address not geocoded" : "Error geocoding address.");
}

// True means that an answer came, even a failed one; false means that the time limit passed first.
// A timed-out request is not cancelled here but by the next Start.
bool TFormGeoCode::WaitForAnswer() {
  if (!FWaiting) return true;
  QEventLoop Loop;
  QTimer Limit;
  Limit.setSingleShot(true);
  connect(&Limit, &QTimer::timeout, &Loop, &QEventLoop::quit);
  Limit.start(FGeocoder.WaitTimeoutMs());
  FWaitLoop = &Loop;
  // User input is held back during the wait, so a click cannot start a second request or close the
  // form underneath it; network and timer events still run.
  Loop.exec(QEventLoop::ExcludeUserInputEvents);
  // Loop lives on this stack frame, and a late answer must not find a pointer to it.
  FWaitLoop = nullptr;
  return !FWaiting;
}

void TFormGeoCode::Warn(const std::string& Text) {
  if (FSetup.Prompt)
    FSetup.Prompt->Show(pkWarning, Text);
  else
    LogMessage(Text);
}

}  // namespace bv
