/*
 * Keeps a map's markers, lines and framing apart from their drawing. Changes go into the model and
 * then to the virtual Render, at once or when the outermost update ends. One implementation
 * rebuilds a graphics scene, the other sends the whole model to a web page as a script once that
 * page has loaded. NewMapView chooses between them.
 */
#include "routing/ui/map_view.h"

#include <QBuffer>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QImage>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cstdlib>

#include "app/clipboard_port.h"
#include "app/diagnostic_log.h"
#include "app/ui/qt_text.h"
#include "app/ui/web_view.h"

namespace bv {

namespace {

TMapViewFactory& MapViewFactorySlot() {
  static TMapViewFactory Factory;
  return Factory;
}

// Longitude across, latitude up; scaled so that a town's streets stay apart.
QPointF ScenePoint(const TDirectionsPoint& P) {
  // Latitude is negated because scene y grows downwards: longitude -73.6, latitude 45.5 becomes
  // (-73600, -45500).
  return QPointF(P.Longitude * 1000, -P.Latitude * 1000);
}

}  // namespace

void MapView::EndUpdate() {
  // Updates nest, and just the last EndUpdate draws; one without a matching BeginUpdate is
  // ignored.
  if (FUpdating > 0 && --FUpdating == 0) Render();
}

void MapView::Changed() {
  if (FUpdating == 0) Render();
}

void MapView::Clear() {
  FModel.Clear();
  Changed();
}

void MapView::ClearMarkers() {
  FModel.Markers.clear();
  Changed();
}

void MapView::AddMarker(const TMapMarker& Marker) {
  FModel.Markers.push_back(Marker);
  Changed();
}

void MapView::AddPolyline(std::vector<TDirectionsPoint> Points) {
  FModel.Polylines.push_back(std::move(Points));
  Changed();
}

void MapView::ZoomToBounds(std::vector<TDirectionsPoint> Points) {
  if (Points.empty()) return;
  FFraming.Bounds = std::move(Points);
  // A centre set earlier would be applied after the fit and pull the view off these bounds.
  FFraming.Centre.reset();
  Changed();
}

void MapView::SetCenterCoordinate(const TDirectionsPoint& At) {
  // The bounds stay, so they still give the scale while this point gives the middle.
  FFraming.Centre = At;
  Changed();
}

void MapView::Show(const TMapModel& Model) {
  BeginUpdate();
  FModel = Model;
  std::vector<TDirectionsPoint> Bounds;
  for (const std::vector<TDirectionsPoint>& Line : Model.Polylines)
    Bounds.insert(Bounds.end(), Line.begin(), Line.end());
  // Markers frame the view just when the lines hold no point; with neither, ZoomToBounds returns
  // early and the earlier framing stays.
  if (Bounds.empty())
    for (const TMapMarker& M : Model.Markers) Bounds.push_back(M.At);
  ZoomToBounds(std::move(Bounds));
  Changed();
  EndUpdate();
}

void MapView::CopyScreenshot(TClipboardPort& Clipboard) {
  const QImage Picture = Screenshot();
  QByteArray Png;
  QBuffer Buffer(&Png);
  Buffer.open(QIODevice::WriteOnly);
  // Thrown before the clipboard is touched, so its content survives a failed picture.
  if (Picture.isNull() || !Picture.save(&Buffer, "PNG"))
    throw cairn::Exception("The map's picture could not be taken.");
  Clipboard.SetPicture(std::string_view(Png.constData(), static_cast<size_t>(Png.size())));
}

TMapView::TMapView(QWidget* Parent) : QWidget(Parent) {
  setObjectName("GoogleMap");
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  FView = new QGraphicsView(new QGraphicsScene(this), this);
  FView->setObjectName("MapView");
  FView->setRenderHint(QPainter::Antialiasing);
  FView->setBackgroundBrush(QColor(0xEE, 0xF2, 0xE6));
  // Moved by dragging, as a map is, rather than by scroll bars.
  FView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FView->setDragMode(QGraphicsView::ScrollHandDrag);
  Layout->addWidget(FView);
}

void TMapView::Render() {
  QGraphicsScene& Scene = *FView->scene();
  // Deletes the scene's items, so no item pointer may be kept from one drawing to the next.
  Scene.clear();
  for (const std::vector<TDirectionsPoint>& Line : Model().Polylines) {
    QPainterPath Path;
    for (size_t I = 0; I < Line.size(); ++I)
      I == 0 ? Path.moveTo(ScenePoint(Line[I])) : Path.lineTo(ScenePoint(Line[I]));
    // Pen width 0 is cosmetic: the line stays one pixel wide at any scale.
    Scene.addPath(Path, QPen(QColor(255, 0, 0), 0));
  }
  for (const TMapMarker& Marker : Model().Markers) {
    const QColor Colour(QString::fromStdString(Marker.Colour));
    // Drawn around its own origin and exempt from scaling, the dot stays 12 pixels wide with its
    // centre on the marker.
    QGraphicsEllipseItem* Dot = Scene.addEllipse(-6, -6, 12, 12, QPen(Qt::black), Colour);
    Dot->setFlag(QGraphicsItem::ItemIgnoresTransformations);
    Dot->setPos(ScenePoint(Marker.At));
    Dot->setToolTip(ToQString(Marker.Title));
  }
  Frame();
}

void TMapView::Frame() {
  // Fitted to the bounds given, else to the markers, so that every dot is in view.
  std::vector<TDirectionsPoint> Points = Framing().Bounds;
  if (Points.empty())
    for (const TMapMarker& M : Model().Markers) Points.push_back(M.At);
  QRectF Fit;
  for (const TDirectionsPoint& P : Points) {
    // The tiny size matters: a rectangle without width and height is null, and united would drop
    // it. A single marker ends up in a view about 10 units wide, 0.01 degree.
    const QRectF At(ScenePoint(P), QSizeF(0.001, 0.001));
    Fit = Fit.isNull() ? At : Fit.united(At);
  }
  if (!Fit.isNull()) FView->fitInView(Fit.adjusted(-5, -5, 5, 5), Qt::KeepAspectRatio);
  // After the fit, which would otherwise move the centre again.
  if (Framing().Centre) FView->centerOn(ScenePoint(*Framing().Centre));
}

void TMapView::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  // The fit depends on the view's size, so it is made again here; a position the user dragged to
  // is given up.
  Frame();
}

void TMapView::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  Frame();
}

QImage TMapView::Screenshot() {
  return FView->grab().toImage();
}

TWebMapView::TWebMapView(std::unique_ptr<TWebView> View, TMapSettings Settings,
                         const std::string& Key)
    : FView(std::move(View)), FSettings(std::move(Settings)) {
  FView->Widget()->setObjectName("GoogleMap");
  // Set before loading starts, so the finish cannot be missed. Whatever was added to the model
  // meanwhile is drawn by this first Render.
  FView->OnLoadFinished = [this](bool Ok) {
    FLoaded = Ok;
    if (Ok)
      Render();
    else
      LogMessage("Maps: the map page did not load");
  };
  FView->LoadHtml(MapPageHtml(FSettings, Key), FSettings.PageBaseURL);
}

TWebMapView::~TWebMapView() {
  // The callback captures this object, whose other members are gone by the time the view is
  // destroyed.
  FView->OnLoadFinished = nullptr;
}

QWidget* TWebMapView::Widget() {
  return FView->Widget();
}

QImage TWebMapView::Screenshot() {
  return FView->Widget()->grab().toImage();
}

void TWebMapView::Render() {
  if (FLoaded) FView->RunScript(MapShowScript(FSettings, Model(), Framing()));
}

void SetMapViewFactory(TMapViewFactory Factory) {
  MapViewFactorySlot() = std::move(Factory);
}

bool WebMapUsable() {
  const QString Platform = QGuiApplication::platformName();
  return Platform != "offscreen" && Platform != "minimal" &&
         std::getenv("BRONDEVALLE_OFFLINE_MAP") == nullptr;
}

std::unique_ptr<MapView> NewMapView(QWidget* Parent, const std::string& DataDirectory,
                                    const std::string& Key) {
  // A factory that was set wins over both key and platform; an empty one restores the normal
  // choice.
  if (MapViewFactorySlot()) return MapViewFactorySlot()(Parent);
  if (!Key.empty() && WebMapUsable()) {
    try {
      return std::make_unique<TWebMapView>(NewWebView(Parent), ReadMapSettings(DataDirectory), Key);
    } catch (const std::exception& E) {
      // A web view or settings that fail are logged, and the offline map below takes over.
      LogError("NewMapView", E.what());
    }
  }
  // Owned by the returned pointer and also a child of Parent, so the pointer must be released
  // before Parent deletes its children.
  return std::make_unique<TMapView>(Parent);
}

}  // namespace bv
