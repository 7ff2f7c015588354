#pragma once
// "Geocoding Utility": one address to latitude and longitude through Google (with the configured
// key) or OpenStreetMap. A user geocodes in it; other windows create it hidden, put an address in
// it and wait for its answer. Each form has a geocoding service of its own.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "routing/geocoding_service.h"

class QComboBox;
class QEventLoop;
class QLineEdit;
class QPushButton;

namespace bv {

class TPromptService;

// What a geocoding window needs of the program around it.
struct TGeoCodeSetup {
  TGeocodingSettings Settings;
  // The configured Google key, asked for whenever Google is chosen ("" for none).
  std::function<std::string()> GoogleAPIKey;
  std::string PostalFormat;          // "USA", "CAN", "UK", "OTH"
  TPromptService* Prompt = nullptr;  // null: messages are only logged
};

class TFormGeoCode : public QDialog {
  Q_OBJECT
 public:
  // The modal result of "Close".
  static constexpr int ResultClose = 8;

  explicit TFormGeoCode(TGeoCodeSetup Setup, QWidget* Parent = nullptr);
  ~TFormGeoCode() override;

  // Builds the address text and starts a request; the answer comes later (WaitForAnswer).
  void ButtonUserGeocodeClick();
  // Applies the chosen service: Google with the configured key ("Geocode" only with one),
  // OpenStreetMap without.
  void GeoServiceComboChange();
  // "Geocode" is enabled exactly when the address and the city are filled in and the service
  // can be asked.
  void EnableGeoCoding();
  // Geocodes Address through the hidden address; nothing found shows "Address not geocoded".
  void GetGeocode(const std::string& Address);
  // Waits, handling events but no user input, until the request started has its answer or the
  // service's time-out is over; false when no answer came.
  bool WaitForAnswer();
  bool Waiting() const { return FWaiting; }

  double GeoLatitudeResult = 0;
  double GeoLongitudeResult = 0;
  // The service's address of the last result.
  std::string GeoFormattedAddress;

  QLineEdit* EditAddress() const { return FEditAddress; }
  QLineEdit* EditCity() const { return FEditCity; }
  QLineEdit* EditZIP() const { return FEditZIP; }
  QComboBox* ComboBoxState() const { return FComboBoxState; }
  QLineEdit* AddressEdit() const { return FAddressEdit; }
  QLineEdit* LatEdit() const { return FLatEdit; }
  QLineEdit* LongEdit() const { return FLongEdit; }
  QComboBox* GeoServiceCombo() const { return FGeoServiceCombo; }
  QPushButton* ButtonUserGeocode() const { return FButtonUserGeocode; }
  GeocodingService& Geocoder() { return FGeocoder; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void Start(const std::string& Text, bool ShowNotFoundAsAddress);
  void Answered(const TGeocodeOutcome& Outcome, bool ShowNotFoundAsAddress);
  void Warn(const std::string& Text);
  bool ServiceReady() const;

  TGeoCodeSetup FSetup;
  GeocodingService FGeocoder;
  bool FWaiting = false;
  QEventLoop* FWaitLoop = nullptr;
  QLineEdit* FEditAddress;
  QLineEdit* FEditCity;
  QLineEdit* FEditZIP;
  QComboBox* FComboBoxState;
  QLineEdit* FAddressEdit;
  QLineEdit* FLatEdit;
  QLineEdit* FLongEdit;
  QComboBox* FGeoServiceCombo;
  QPushButton* FButtonUserGeocode;
};

}  // namespace bv
