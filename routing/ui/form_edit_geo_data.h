#pragma once
// The client's county and coordinates corrected by hand: the caller presets them, shows the
// dialog modally and, after OK, takes them back into the client record.

#include <QDialog>

#include "routing/client_geo_data.h"

class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace bv {

class TFormEditGeoData : public QDialog {
  Q_OBJECT
 public:
  explicit TFormEditGeoData(QWidget* Parent = nullptr);
  void SetGeoData(const TClientGeoData& Data);
  TClientGeoData GeoData() const;
  QLabel* LabelAddress() const { return FAddress; }
  QLineEdit* EditCounty() const { return FCounty; }
  QDoubleSpinBox* SpinEditLatitude() const { return FLatitude; }
  QDoubleSpinBox* SpinEditLongitude() const { return FLongitude; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TClientGeoData FData;
  QLabel* FAddress;
  QLineEdit* FCounty;
  QDoubleSpinBox* FLatitude;
  QDoubleSpinBox* FLongitude;
};

}  // namespace bv
