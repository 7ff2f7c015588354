#pragma once
// The map of the mapping windows: markers (a title and a coloured dot), the route's lines, the
// view fitted to bounds or centred on a point, and its picture for the clipboard. The program
// shows the mapping service's own map in the web view where the web engine runs; elsewhere,
// and in tests, an offline drawing of the same model (TMapView) whose scene tests inspect.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "routing/directions_rules.h"
#include "routing/map_page.h"

class QGraphicsView;
class QImage;

namespace bv {

class TClipboardPort;
class TWebView;

class MapView {
 public:
  virtual ~MapView() = default;
  virtual QWidget* Widget() = 0;

  // Changes between the two are drawn once, at the end.
  void BeginUpdate() { ++FUpdating; }
  void EndUpdate();
  // Markers and lines; the view stays where it is.
  void Clear();
  void ClearMarkers();
  void AddMarker(const TMapMarker& Marker);
  void AddPolyline(std::vector<TDirectionsPoint> Points);
  // Fits the view to the points (nothing for none).
  void ZoomToBounds(std::vector<TDirectionsPoint> Points);
  void SetCenterCoordinate(const TDirectionsPoint& At);
  // The model's markers and lines in place of the shown ones, fitted to its lines (or, without
  // lines, its markers).
  void Show(const TMapModel& Model);

  const TMapModel& Model() const { return FModel; }
  const TMapFraming& Framing() const { return FFraming; }
  // The picture on view, as a PNG file's bytes, on the clipboard.
  void CopyScreenshot(TClipboardPort& Clipboard);
  virtual QImage Screenshot() = 0;

 protected:
  // Draws the model and framing.
  virtual void Render() = 0;

 private:
  void Changed();
  TMapModel FModel;
  TMapFraming FFraming;
  int FUpdating = 0;
};

// The offline map: dots and lines on a plain background, longitude across and latitude up;
// without bounds to fit it fits its markers.
class TMapView : public QWidget, public MapView {
  Q_OBJECT
 public:
  explicit TMapView(QWidget* Parent = nullptr);
  QWidget* Widget() override { return this; }
  QImage Screenshot() override;
  QGraphicsView* View() const { return FView; }

 protected:
  void Render() override;
  void resizeEvent(QResizeEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void Frame();
  QGraphicsView* FView;
};

// The mapping service's map in a web view: the page is loaded once, and each drawing is one call
// of its show function once the page has loaded.
class TWebMapView final : public MapView {
 public:
  TWebMapView(std::unique_ptr<TWebView> View, TMapSettings Settings, const std::string& Key);
  ~TWebMapView() override;
  QWidget* Widget() override;
  QImage Screenshot() override;
  TWebView& WebView() const { return *FView; }

 protected:
  void Render() override;

 private:
  std::unique_ptr<TWebView> FView;
  TMapSettings FSettings;
  bool FLoaded = false;
};

// The map a window gets: the web map where the web engine can run (a windowing platform, a
// key), else the offline map; tests may set their own.
using TMapViewFactory = std::function<std::unique_ptr<MapView>(QWidget* Parent)>;
void SetMapViewFactory(TMapViewFactory Factory);
std::unique_ptr<MapView> NewMapView(QWidget* Parent, const std::string& DataDirectory,
                                    const std::string& Key);
// Whether the web engine can draw here: not on the offscreen or minimal platforms, and not when
// the environment variable BRONDEVALLE_OFFLINE_MAP is set.
bool WebMapUsable();

}  // namespace bv
