#pragma once
// The client's county and coordinates corrected by hand: the caller presets them, shows the
// dialog modally and, after OK, takes them back into the client record. "Get GeoCode" opens the
// geocoding form on the client's address; GetLatLong geocodes an address text unseen and waits.
// The coordinates' bounds and hints follow the agency's postal format.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "routing/client_geo_data.h"
#include "routing/ui/form_geo_code.h"
#include "routing/ui/geo_spin_edit.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace bv {

class TFormEditGeoData : public QDialog {
  Q_OBJECT
 public:
  explicit TFormEditGeoData(TGeoCodeSetup Setup = {}, QWidget* Parent = nullptr);
  ~TFormEditGeoData() override;

  void SetGeoData(const TClientGeoData& Data);
  TClientGeoData GeoData() const;

  // Opens a geocoding form of its own on the client's address and, when it is left with
  // "Close", takes its result, rounded to 6 decimals.
  void ButtonGeoCodeClick();
  // Geocodes the text through the dialog's own hidden geocoding form and waits; afterwards
  // GeoCodedLat and GeoCodedLong hold the result, or 0 when none came.
  void GetLatLong(const std::string& Address);
  double GeoCodedLat = 0;
  double GeoCodedLong = 0;

  // Where the geocoding form runs: modally, or handed to a test (shown, not run; it closes it).
  std::function<void(TFormGeoCode& Form)> OnGeoCodeShown;

  QLabel* LabelAddress() const { return FAddress; }
  QLineEdit* EditCounty() const { return FCounty; }
  TGeoSpinEdit* SpinEditLatitude() const { return FLatitude; }
  TGeoSpinEdit* SpinEditLongitude() const { return FLongitude; }
  QPushButton* ButtonGeoCode() const { return FButtonGeoCode; }
  TFormGeoCode& FormGeoCode() const { return *FFormGeoCode; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void ApplyBounds();

  TGeoCodeSetup FSetup;
  TClientGeoData FData;
  std::unique_ptr<TFormGeoCode> FFormGeoCode;
  QLabel* FAddress;
  QLineEdit* FCounty;
  TGeoSpinEdit* FLatitude;
  TGeoSpinEdit* FLongitude;
  QPushButton* FButtonGeoCode;
};

}  // namespace bv
