#pragma once
// "Client Mapping Options" and "Mapped Clients": the delivery services and the status of the
// clients to map, then a map with one marker per place the geocoder finds for each selected
// client's address, centred on the last client, and its picture copied to the clipboard.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace bv {

class GeocodingService;
class MapView;
class TClipboardPort;
class TDataModule1;
class TGeocoder;

class TFormMappedClients : public QDialog {
  Q_OBJECT
 public:
  // The clients of the selection (its :Service1 ... parameters the service codes).
  TFormMappedClients(TDataModule1& Module, std::string SelectionSQL, std::vector<int> Services,
                     QWidget* Parent = nullptr);
  ~TFormMappedClients() override;

  MapView* TMSFNCMaps1() const { return FMap.get(); }
  QProgressBar* ActivityIndicator1() const { return FIndicator; }
  const std::string& SelectionSQL() const { return FSQL; }
  void SetGeocoder(TGeocoder& Geocoder) { FGeocoder = &Geocoder; }
  void SetClipboard(TClipboardPort& Clipboard) { FClipboard = &Clipboard; }
  // Requests whose answers have not come yet.
  int Pending() const { return FPending; }

  // "Map": a marker for each selected client, the map centred on the last.
  void ButtonMapClick();
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void SetMarker(const std::string& Address, bool Centre);
  void Command(const char* Name, const std::function<void()>& Work);

  TDataModule1& FModule;
  std::string FSQL;
  std::vector<int> FServices;
  std::unique_ptr<GeocodingService> FService;
  TGeocoder* FGeocoder;
  std::unique_ptr<TClipboardPort> FOwnClipboard;
  TClipboardPort* FClipboard;
  std::unique_ptr<MapView> FMap;
  QProgressBar* FIndicator;
  int FPending = 0;
  bool FShown = false;
  bool FClosed = false;
};

class TFormMappedClientsOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TFormMappedClientsOptions(TDataModule1& Module, QWidget* Parent = nullptr);

  QListWidget* RzCheckListDeliveryServices() const { return FServices; }
  QComboBox* RzComboBoxStatus() const { return FStatus; }
  QPushButton* ButtonOK() const { return FOK; }
  int iItemsChecked = 0;
  // The map window OK opened last (it closes and frees itself).
  TFormMappedClients* MappedClients() const { return FMapped.data(); }
  // Called with the map window before it maps (tests hand it their geocoder).
  std::function<void(TFormMappedClients& Window)> OnMappedClients;

  // The checked services' codes, in list order.
  std::vector<int> CheckedServices() const;
  void ButtonOKClick();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void Recount();
  void SetChecks(const std::function<bool(bool Checked)>& Rule);

  TDataModule1& FModule;
  QListWidget* FServices;
  QComboBox* FStatus;
  QComboBox* FMappingService;
  QCheckBox* FQuestionable;
  QPushButton* FOK;
  QPointer<TFormMappedClients> FMapped;
  bool FFilled = false;
};

}  // namespace bv
