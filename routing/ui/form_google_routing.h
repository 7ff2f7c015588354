#pragma once
// "Directions for Route": the stops to map beside their driving directions, drawn on a map of
// our own (markers and the route's line), listed per leg, one leg at a time, copied to the
// clipboard or into the next client's stored directions, and an optimised order handed back to
// the stop-ordering window. The rules are TDirectionsRules; the directions come from the
// directions service.

#include <QDialog>
#include <functional>
#include <memory>

#include "routing/directions_rules.h"

class QGraphicsView;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace bv {

class TClipboardPort;
class TMultiSelectGrid;
class TOrderRoutesRules;

// The map of a route: its markers (a coloured dot, the title as tooltip and label) and its line,
// fitted to the view. Offline: it draws the model, not map tiles.
class TMapView : public QWidget {
  Q_OBJECT
 public:
  explicit TMapView(QWidget* Parent = nullptr);
  void Show(const TMapModel& Model);
  QGraphicsView* View() const { return FView; }

 private:
  QGraphicsView* FView;
};

class TFormGoogleRouting : public QDialog {
  Q_OBJECT
 public:
  TFormGoogleRouting(TDataModule1& Module, TOrderRoutesRules& OrderRoutes, bool Optimize,
                     QWidget* Parent = nullptr);
  ~TFormGoogleRouting() override;

  TDirectionsRules& Rules() { return FRules; }
  QPlainTextEdit* MemoDirections() const { return FMemo; }
  TMultiSelectGrid* wwDBGridRouteStops() const { return FGrid; }
  TMapView* GoogleMap() const { return FMap; }
  QPushButton* Button(const char* Name) const;
  void SetClipboard(TClipboardPort& Clipboard) { FClipboard = &Clipboard; }
  void SetService(DirectionsService Service) { FService = std::move(Service); }
  // The stop-ordering window shows its rows again after a transfer.
  std::function<void()> OnTransferred;

  void GenerateGoogleRoute();
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void Command(const char* Name, const std::function<void()>& Work);
  void ShowDirections();
  void RowChanged();
  // The leg starting at the current stop: its visiting position or its waypoint.
  int32_t OrderRoutesLeg();
  std::string IniFileName() const;

  TDataModule1& FModule;
  TOrderRoutesRules& FOrderRoutes;
  TDirectionsRules FRules;
  DirectionsService FService;
  std::unique_ptr<TClipboardPort> FOwnClipboard;
  TClipboardPort* FClipboard;
  TMultiSelectGrid* FGrid;
  TMapView* FMap;
  QPlainTextEdit* FMemo;
  QLabel* FFrom;
  QLabel* FTo;
  QSplitter* FSplitter1;
  QSplitter* FSplitter2;
  bool FShown = false;
};

}  // namespace bv
