#pragma once
// "Directions for Route": the stops to map beside their driving directions, drawn on the map
// (markers and the route's line), listed per leg, one leg at a time, printed, copied to the
// clipboard or into the next client's stored directions, and an optimised order handed back to
// the stop-ordering window; the map's picture goes to the clipboard and the map centres on a
// stop. The rules are TDirectionsRules; the directions come from the directions service.

#include <QDialog>
#include <functional>
#include <memory>

#include "routing/directions_rules.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace bv {

class MapView;
class TClipboardPort;
class TGeocoder;
class TMultiSelectGrid;
class TOrderRoutesRules;
class TReportPort;

class TFormGoogleRouting : public QDialog {
  Q_OBJECT
 public:
  TFormGoogleRouting(TDataModule1& Module, TOrderRoutesRules& OrderRoutes, bool Optimize,
                     QWidget* Parent = nullptr);
  ~TFormGoogleRouting() override;

  TDirectionsRules& Rules() { return FRules; }
  QPlainTextEdit* MemoDirections() const { return FMemo; }
  TMultiSelectGrid* wwDBGridRouteStops() const { return FGrid; }
  MapView* GoogleMap() const { return FMap.get(); }
  TReportPort& ReportPort() const { return *FReportPort; }
  QPushButton* Button(const char* Name) const;
  void SetClipboard(TClipboardPort& Clipboard) { FClipboard = &Clipboard; }
  void SetService(DirectionsService Service) { FService = std::move(Service); }
  // The geocoder of GetGeoCodeForAddress: the program's unless set.
  void SetGeocoder(TGeocoder& Geocoder) { FGeocoder = &Geocoder; }
  // Called with each dialog of the window in place of its modal run (tests answer it).
  std::function<void(QDialog& Dialog)> OnDialogShown;
  // The stop-ordering window shows its rows again after a transfer.
  std::function<void()> OnTransferred;

  void GenerateGoogleRoute();
  // One address text's coordinates into GeocodedLat and GeocodedLong; raises "Unable to geocode
  // submitted address" when nothing is found.
  void GetGeoCodeForAddress(const std::string& sAddress);
  double GeocodedLat = 0;
  double GeocodedLong = 0;
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void Command(const char* Name, const std::function<void()>& Work);
  void ShowDirections();
  void RowChanged();
  // The leg starting at the current stop: its visiting position or its waypoint.
  int32_t OrderRoutesLeg();
  void ShowLeg();
  // The directions listing through the destination dialog: the whole route's or the leg's.
  void PrintDirections(bool SelectedLeg);
  void CentreOnStop();
  std::string IniFileName() const;

  TDataModule1& FModule;
  TOrderRoutesRules& FOrderRoutes;
  TDirectionsRules FRules;
  DirectionsService FService;
  std::unique_ptr<TClipboardPort> FOwnClipboard;
  TClipboardPort* FClipboard;
  TMultiSelectGrid* FGrid;
  std::unique_ptr<MapView> FMap;
  std::unique_ptr<TReportPort> FReportPort;
  TGeocoder* FGeocoder = nullptr;
  QPlainTextEdit* FMemo;
  QLabel* FFrom;
  QLabel* FTo;
  QSplitter* FSplitter1;
  QSplitter* FSplitter2;
  bool FShown = false;
};

}  // namespace bv
