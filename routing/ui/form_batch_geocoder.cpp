/*
 * Runs batch geocoding from one button in two passes, first over clients and then over alternate
 * delivery addresses. Each pass loads its list, asks for consent with the count, hands the list
 * and the current geocoder to FRules, and then reports completion or notes a cancel. MaxClients is
 * shared between the steps and must be set before the question and the progress text are built
 * from it. The click handler puts the controls back once Calculate has returned or thrown.
 */
#include "routing/ui/form_batch_geocoder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "app/ui/application.h"
#include "app/ui/qt_text.h"
#include "deliveries/report_criteria_rules.h"
#include "routing/geocoding_service.h"

namespace bv {

// FGeocoder starts as a plain pointer into FService, so FService must stay declared before it in
// the class. The form owns that service; a geocoder given through SetGeocoder is only pointed to.
TFormBatchGeocoder::TFormBatchGeocoder(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FRules(Module),
      FService(
          std::make_unique<GeocodingService>(ReadGeocodingSettings(DataDirectoryFile(Module, "")))),
      FGeocoder(FService.get()) {
  setObjectName("FormBatchGeocoder");
  setWindowTitle("Geocode Clients");
  FService->SetAPIKey(Module.GoogleAPIKey);

  auto* Layout = new QVBoxLayout(this);
  auto* Label1 = new QLabel(
      "Finds the coordinates of every client, then of every alternate delivery address, that "
      "has none yet,\nand stores them with the address.",
      this);
  Label1->setObjectName("Label1");
  Layout->addWidget(Label1);
  FActivity = new QLabel(this);
  FActivity->setObjectName("LabelActivity");
  FActivity->setAlignment(Qt::AlignCenter);
  FActivity->hide();
  Layout->addWidget(FActivity);
  FIndicator = new QProgressBar(this);
  FIndicator->setObjectName("ActivityIndicator1");
  // Equal bounds of 0 make the bar a busy indicator without a percentage.
  FIndicator->setRange(0, 0);
  FIndicator->setTextVisible(false);
  FIndicator->hide();
  Layout->addWidget(FIndicator);
  Layout->addStretch(1);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  FGeocode = new QPushButton("Geocode Clients", this);
  FGeocode->setObjectName("btnGeocode");
  FGeocode->setEnabled(false);
  FGeocode->setAutoDefault(false);
  FClose = new QPushButton("&Close", this);
  FClose->setObjectName("ButtonClose");
  FClose->setAutoDefault(false);
  Buttons->addWidget(FGeocode);
  Buttons->addWidget(FClose);
  Layout->addLayout(Buttons);
  connect(FClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(FGeocode, &QPushButton::clicked, this, [this] {
    try {
      LeavingErrorsToApplication([this] { Calculate(); });
    } catch (const std::exception& E) {
      FModule.Prompt().Show(pkError, E.what());
    }
    // Reached after a normal return and after an error caught above. An exception out of Pass
    // skips that method's own clean-up, and Close would otherwise stay disabled.
    FActivity->hide();
    FIndicator->hide();
    FClose->setEnabled(true);
  });
  resize(460, 170);
}

TFormBatchGeocoder::~TFormBatchGeocoder() = default;

// The key is looked at again on each showing, so the button follows its current state, while
// FWarned limits the warning to one.
void TFormBatchGeocoder::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FGeocode->setEnabled(!FModule.GoogleAPIKey.empty());
  if (FWarned || !FModule.GoogleAPIKey.empty()) return;
  // Once, as the window first shows, so that the warning has the window behind it.
  FWarned = true;
  FModule.Prompt().Show(pkWarning, GeocoderKeyMissingText);
}

void TFormBatchGeocoder::ShowGeocodingProgress() {
  FClose->setEnabled(false);
  FActivity->setText(ToQString("Geocoding " + std::to_string(MaxClients) + " address(es)..."));
  FActivity->show();
  FIndicator->show();
}

void TFormBatchGeocoder::GeocoderRequestsComplete() {
  FActivity->hide();
  FIndicator->hide();
  FModule.Prompt().Show(pkInformation, GeocodingCompleteText);
  FClose->setEnabled(true);
}

// True means "go on", not "something was geocoded": an empty list and a declined question both
// return it. With 0 clients the notice appears and the alternate addresses still get their turn.
bool TFormBatchGeocoder::Pass(bool AltAddresses) {
  const std::vector<TBatchAddress> Addresses =
      AltAddresses ? FRules.AltAddressesToBeGeoCoded() : FRules.ClientsToBeGeoCoded();
  MaxClients = static_cast<int>(Addresses.size());
  if (MaxClients < 1) {
    FModule.Prompt().Show(pkInformation, NoUpdatesNeededText);
    return true;
  }
  if (FModule.Prompt().Ask(pkConfirmation, BatchQuestion(MaxClients, AltAddresses), pbYesNo) !=
      paYes) {
    FClose->setEnabled(true);
    return true;
  }
  ShowGeocodingProgress();
  FRules.Geocode(*FGeocoder, Addresses, AltAddresses);
  // A cancelled batch shows no completion notice, and the false result keeps Calculate from
  // starting the second pass.
  if (FRules.Cancelled()) {
    FActivity->hide();
    FIndicator->hide();
    FClose->setEnabled(true);
    return false;
  }
  GeocoderRequestsComplete();
  return true;
}

void TFormBatchGeocoder::Calculate() {
  if (!Pass(false)) return;
  FGeocode->setText("Geocode Alternate Addresses");
  // The destructor sets the caption, so it changes back even when the second pass throws.
  struct TCaption {
    QPushButton* Button;
    ~TCaption() { Button->setText("Geocode Client Addresses"); }
  } Caption{FGeocode};
  Pass(true);
}

}  // namespace bv
