#pragma once
// "Geocode Clients": every client, then every alternate delivery address, without coordinates
// is geocoded, one request per address, each answer stored in its own row; the counts are asked
// first, the notice window shows the answers with Cancel.

#include <QDialog>
#include <memory>

#include "routing/batch_geocoding.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace bv {

class GeocodingService;
class TDataModule1;
class TGeocoder;

class TFormBatchGeocoder : public QDialog {
  Q_OBJECT
 public:
  explicit TFormBatchGeocoder(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormBatchGeocoder() override;

  QPushButton* btnGeocode() const { return FGeocode; }
  QPushButton* ButtonClose() const { return FClose; }
  QLabel* LabelActivity() const { return FActivity; }
  TBatchGeocodingRules& Rules() { return FRules; }
  // The geocoder the batches use: the form's own Google service unless set.
  void SetGeocoder(TGeocoder& Geocoder) { FGeocoder = &Geocoder; }

  // Both passes: the clients, then the alternate addresses.
  void Calculate();
  int MaxClients = 0;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  // One pass; false when the user cancelled the batch.
  bool Pass(bool AltAddresses);
  void ShowGeocodingProgress();
  void GeocoderRequestsComplete();

  TDataModule1& FModule;
  TBatchGeocodingRules FRules;
  std::unique_ptr<GeocodingService> FService;
  TGeocoder* FGeocoder;
  QLabel* FActivity;
  QProgressBar* FIndicator;
  QPushButton* FGeocode;
  QPushButton* FClose;
  bool FWarned = false;
};

}  // namespace bv
