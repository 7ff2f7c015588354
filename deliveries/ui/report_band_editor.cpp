/*
 * Shows a report template as a sheet of bands and turns mouse, keyboard and clipboard input into
 * commands on FLayout. Positions are kept in page millimetres; PixelOf and PageOf convert at the
 * current zoom, and Places gives the band positions that painting and hit testing share. Changes
 * to a loaded layout go through Edit, which catches errors, prunes the selection, resizes the
 * widget and emits Changed. A drag is recorded on press, previewed by paintEvent, and applied to
 * the layout on release. Selected components are band and index pairs, so commands that renumber
 * them must supply a new selection.
 */
#include "deliveries/ui/report_band_editor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/ui/qt_text.h"
#include "app/ui/report_painter.h"

namespace bv {

namespace {

constexpr double MillimetresPerInch = 25.4;
constexpr int Pad = 16;          // pixels of desk round the sheet
constexpr int HandlePixels = 7;  // a selection handle's side
// Marks clips made by this editor; PasteClipboard prefers this format to the plain text stored
// beside it.
constexpr const char* ClipFormat = "application/x-brondevalle-report-components";

// Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 0xFF8000 gives 255, 128, 0;
// the top byte is ignored.
QColor ColourOf(uint32_t Rgb) {
  return QColor(int((Rgb >> 16) & 0xFF), int((Rgb >> 8) & 0xFF), int(Rgb & 0xFF));
}

Qt::Alignment AlignmentOf(TReportAlignment Alignment) {
  return Alignment == raCenter  ? Qt::AlignHCenter
         : Alignment == raRight ? Qt::AlignRight
                                : Qt::AlignLeft;
}

// Points of a pen as pixels, never thinner than one.
double PenPixels(double Points, double PixelsPerMillimetre) {
  // A point is 1/72 inch. At 96 dpi and zoom 1, one point comes to about 1.33 pixels, while half a
  // point would be 0.67 and is raised to 1 so the line stays visible.
  return std::max(1.0, Points / 72 * MillimetresPerInch * PixelsPerMillimetre);
}

}  // namespace

TReportBandEditor::TReportBandEditor(QWidget* Parent) : QWidget(Parent) {
  setObjectName("ReportBandEditor");
  // Clicking or tabbing here gives the widget the focus, which keyPressEvent needs; with tracking
  // off, move events arrive while a button is held down.
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  setAutoFillBackground(false);
  Resized();
}

void TReportBandEditor::LoadTemplate(const std::string& Text, const std::string& Name) {
  FLayout.Load(Text, Name);
  // The old references are positions in the previous template and could point at unrelated
  // components in the new one.
  FSelection.clear();
  FCurrentBand = 0;
  // Starts on the detail band, so that added or pasted components go there; a template without one
  // starts on band 0. If several bands have that path, the last one wins.
  for (size_t B = 0; B < FLayout.Bands().size(); ++B)
    if (FLayout.Bands()[B].Path == "/detail") FCurrentBand = B;
  // A drag begun on the previous template must not be applied to this one on release.
  FDrag = dNone;
  Resized();
  emit SelectionChanged();
}

void TReportBandEditor::Clear() {
  FLayout = TReportLayout();
  FSelection.clear();
  FCurrentBand = 0;
  Resized();
  emit SelectionChanged();
}

// Drops references the layout no longer holds, then makes the band of the last remaining one
// current. The order matters: the last entry counts as the latest chosen and gets the filled
// handles. An empty selection leaves the current band alone, and the signal is sent even if
// nothing changed.
void TReportBandEditor::SetSelection(std::vector<TLayoutRef> Selection) {
  Selection.erase(std::remove_if(Selection.begin(), Selection.end(),
                                 [&](const TLayoutRef& Ref) { return !FLayout.Valid(Ref); }),
                  Selection.end());
  FSelection = std::move(Selection);
  if (!FSelection.empty()) FCurrentBand = FSelection.back().Band;
  update();
  emit SelectionChanged();
}

void TReportBandEditor::SetCurrentBand(size_t Band) {
  FCurrentBand = Band;
  update();
}

void TReportBandEditor::SetZoom(double Zoom) {
  // Both SetZoom callers and the wheel are held between a quarter and four times natural size,
  // which also keeps PixelsPerMillimetre above zero for the divisions that use it.
  FZoom = std::clamp(Zoom, 0.25, 4.0);
  Resized();
}

double TReportBandEditor::PixelsPerMillimetre() const {
  // At 96 dpi and zoom 1 this is 96 / 25.4, about 3.78 pixels to the millimetre; at zoom 2 it is
  // about 7.56.
  return logicalDpiX() / MillimetresPerInch * FZoom;
}

// Caption strips keep the same pixel height at every zoom, so their height in millimetres changes
// with it. With a 16-pixel font a strip is 20 pixels: about 5.3 mm at zoom 1 and 2.6 mm at zoom 2.
// Positions obtained here therefore hold only for the zoom at which they were computed.
TLayoutPlaces TReportBandEditor::Places() const {
  const double StripPixels = fontMetrics().height() + 4;
  return PlaceBands(FLayout, StripPixels / PixelsPerMillimetre());
}

QPointF TReportBandEditor::PixelOf(double X, double Y) const {
  const double P = PixelsPerMillimetre();
  return QPointF(Pad + X * P, Pad + Y * P);
}

// Exact inverse of PixelOf: pixel (16, 16) is the sheet's corner (0, 0), and points on the desk
// above or left of the sheet come out negative.
QPointF TReportBandEditor::PageOf(const QPointF& Pixel) const {
  const double P = PixelsPerMillimetre();
  return QPointF((Pixel.x() - Pad) / P, (Pixel.y() - Pad) / P);
}

QPoint TReportBandEditor::ComponentCentre(TLayoutRef Ref) const {
  const TLayoutBox Box = ComponentBox(FLayout, Places(), Ref);
  return PixelOf(Box.Left + Box.Width / 2, Box.Top + Box.Height / 2).toPoint();
}

QPoint TReportBandEditor::StripCentre(size_t Band) const {
  const TLayoutPlaces P = Places();
  // The strip lies directly under the band's content, so its centre is the band's top plus its
  // height plus half a strip. An index past the last band throws from at().
  return PixelOf(FLayout.Page().PageWidth() / 2,
                 P.BandTops.at(Band) + FLayout.Bands().at(Band).Band.Height + P.StripHeight / 2)
      .toPoint();
}

// Must follow whatever alters the zoom, the page or the band heights: the widget is made exactly
// as large as the sheet with its desk, and its minimum size keeps a layout from squeezing it.
void TReportBandEditor::Resized() {
  const QSize Size = sizeHint();
  setMinimumSize(Size);
  resize(Size);
  update();
}

QSize TReportBandEditor::sizeHint() const {
  if (!FLayout.Loaded()) return QSize(200, 200);
  const double P = PixelsPerMillimetre();
  // Rounding up keeps the sheet's last partial pixel. A 210 mm page at 96 dpi and zoom 1 takes
  // 793.7 pixels, so 794, plus 16 of desk on both sides makes 826.
  return QSize(int(std::ceil(FLayout.Page().PageWidth() * P)) + 2 * Pad,
               int(std::ceil(Places().Height * P)) + 2 * Pad);
}

std::optional<size_t> TReportBandEditor::BandAt(const TLayoutPlaces& P, double Y) const {
  // A band owns its content and the strip below it, from its top inclusive to its end exclusive.
  // One starting at 0 with height 20 and a 5 mm strip covers 0 up to, but not including, 25; a
  // point in no band gives nullopt.
  for (size_t B = 0; B < FLayout.Bands().size(); ++B)
    if (Y >= P.BandTops[B] && Y < P.BandTops[B] + FLayout.Bands()[B].Band.Height + P.StripHeight)
      return B;
  return std::nullopt;
}

// ---- Commands

bool TReportBandEditor::Edit(const std::function<void(TReportLayout& Layout)>& Command) {
  // Runs one command on the layout and returns whether it succeeded. An unloaded layout is refused
  // without a message; an exception goes to OnError, and Changed is then not emitted. Callers use
  // the result to decide whether references filled in by the command may be selected.
  if (!FLayout.Loaded()) return false;
  try {
    Command(FLayout);
  } catch (const std::exception& E) {
    // Repaints even on failure, so that the preview of a drag that was refused disappears.
    update();
    if (OnError) OnError(E.what());
    return false;
  }
  // Setting the selection to itself drops references the command made invalid and tells listeners
  // to reread the selected components.
  SetSelection(FSelection);
  Resized();
  emit Changed();
  return true;
}

void TReportBandEditor::Undo() {
  // Checking here keeps an empty history from emitting Changed through Edit; Redo does the same.
  if (!FLayout.CanUndo()) return;
  Edit([](TReportLayout& Layout) { Layout.Undo(); });
}

void TReportBandEditor::Redo() {
  if (!FLayout.CanRedo()) return;
  Edit([](TReportLayout& Layout) { Layout.Redo(); });
}

void TReportBandEditor::DeleteSelection() {
  if (FSelection.empty()) return;
  const std::vector<TLayoutRef> Gone = FSelection;
  // Cleared before the command because deletion shifts indexes: after removing component 0,
  // reference 0 is still valid if a neighbour moved up, and Edit would keep that neighbour
  // selected. A failed delete puts the old selection back.
  FSelection.clear();
  if (!Edit([&](TReportLayout& Layout) { Layout.Delete(Gone); })) SetSelection(Gone);
}

void TReportBandEditor::CopySelection() {
  if (FSelection.empty()) return;
  const QByteArray Clip = QByteArray::fromStdString(FLayout.Copy(FSelection));
  // The clip is stored as this editor's own format and as plain text, so it can be pasted into a
  // text field too. The clipboard takes ownership of Data.
  auto* Data = new QMimeData;
  Data->setData(ClipFormat, Clip);
  Data->setText(QString::fromUtf8(Clip));
  QGuiApplication::clipboard()->setMimeData(Data);
}

void TReportBandEditor::PasteClipboard() {
  const QMimeData* Data = QGuiApplication::clipboard()->mimeData();
  if (!Data || FLayout.Bands().empty()) return;
  // Plain text is accepted when the private format is absent, so Clip may be arbitrary text; if
  // Paste throws on it, Edit reports the error.
  const std::string Clip = Data->hasFormat(ClipFormat) ? Data->data(ClipFormat).toStdString()
                                                       : Data->text().toStdString();
  std::vector<TLayoutRef> Pasted;
  // The new references exist only once Paste has returned, so they are selected after a successful
  // Edit, replacing the earlier selection.
  if (Edit([&](TReportLayout& Layout) { Pasted = Layout.Paste(Clip, FCurrentBand); }))
    SetSelection(Pasted);
}

void TReportBandEditor::AddComponent(nlohmann::json Component) {
  if (FLayout.Bands().empty()) {
    if (OnError) OnError("Please add a band for the component first.");
    return;
  }
  // FCurrentBand may be larger than the last index after bands have gone, so it is brought back
  // into range.
  const size_t Band = std::min(FCurrentBand, FLayout.Bands().size() - 1);
  // Down the band's left edge to the first place no component starts at.
  double Y = 0;
  // Tries 0, 2, 4 and so on until no component at the left edge starts exactly there. With
  // components at 0 and 2, the first two tries are taken and the new one lands at 4. The
  // comparison is exact, so one at 0.5 does not block 0.
  for (bool Taken = true; Taken;) {
    Taken = false;
    for (const TReportComponent& C : FLayout.Bands()[Band].Band.Components)
      if (C.Left == 0 && C.Top == Y) Taken = true;
    if (Taken) Y += 2;
  }
  Component["x"] = 0;
  Component["y"] = Y;
  TLayoutRef Added;
  if (Edit([&](TReportLayout& Layout) { Added = Layout.Add(Band, std::move(Component)); }))
    SetSelection({Added});
}

void TReportBandEditor::AddBand(TLayoutBandKind Kind, const std::string& BreakOn) {
  size_t Band = 0;
  // Selected references include a band index, which a newly inserted band could shift, so they are
  // dropped before the command.
  FSelection.clear();
  if (Edit([&](TReportLayout& Layout) { Band = Layout.AddBand(Kind, BreakOn); }))
    SetCurrentBand(Band);
}

// ---- Painting

void TReportBandEditor::PaintComponent(QPainter& Painter, const TLayoutPlaces& P, TLayoutRef Ref,
                                       double DX, double DY) const {
  // Draws one component at its place on the sheet. DX and DY are millimetres added for the preview
  // of a move and are 0 for components that are not being dragged; the layout itself is not
  // changed.
  const TReportComponent& C = FLayout.Component(Ref);
  const double Scale = PixelsPerMillimetre();
  const QPointF Corner = PixelOf(P.Left + FLayout.Bands()[Ref.Band].Left + C.Left + DX,
                                 P.BandTops[Ref.Band] + C.Top + DY);
  // Normalizing turns a negative width or height into a proper rectangle. Lines are drawn from
  // Corner instead, because normalizing would lose which way they slope.
  const QRectF Box = QRectF(Corner, QSizeF(C.Width * Scale, C.Height * Scale)).normalized();
  const QString Text = ToQString(FLayout.DisplayText(Ref));
  const auto Caption = [&](const QRectF& Where, Qt::Alignment Align) {
    QFont Small = font();
    // The caption follows the zoom but not below 5 points: at zoom 0.25 the plain result would be
    // 1.75.
    Small.setPointSizeF(std::max(5.0, 7 * FZoom));
    Painter.setFont(Small);
    Painter.setPen(QColor(70, 70, 90));
    Painter.drawText(Where.adjusted(2, 1, -2, -1), int(Align | Qt::TextSingleLine), Text);
  };
  // Paired with the restore at the end, so the clip, pen, brush and font set for one component do
  // not carry over to the next.
  Painter.save();
  switch (C.Kind) {
    case rcLine:
      Painter.setPen(QPen(ColourOf(C.PenColor), PenPixels(C.PenWidth, Scale)));
      Painter.drawLine(Corner, Corner + QPointF(C.Width * Scale, C.Height * Scale));
      break;
    case rcShape:
      // A pen width of 0 means no outline; it has to be tested here because PenPixels would raise
      // it to a visible pixel.
      Painter.setPen(C.PenWidth > 0 ? QPen(ColourOf(C.PenColor), PenPixels(C.PenWidth, Scale))
                                    : QPen(Qt::NoPen));
      Painter.setBrush(C.Fill ? QBrush(ColourOf(*C.Fill)) : QBrush(Qt::NoBrush));
      if (C.Shape == rsEllipse)
        Painter.drawEllipse(Box);
      else if (C.Shape == rsRoundRect)
        Painter.drawRoundedRect(Box, 2 * Scale, 2 * Scale);
      else
        Painter.drawRect(Box);
      break;
    case rcImage:
      // Shown as a dashed, crossed box with its caption in place of a picture.
      Painter.setPen(QPen(QColor(120, 120, 140), 1, Qt::DashLine));
      Painter.setBrush(QColor(240, 242, 248));
      Painter.drawRect(Box);
      Painter.drawLine(Box.topLeft(), Box.bottomRight());
      Painter.drawLine(Box.bottomLeft(), Box.topRight());
      Caption(Box, Qt::AlignCenter);
      break;
    case rcBarcode: {
      // Bars of a made-up pattern stand for the code; the data is written under them.
      const double Under = C.ShowText ? std::min(Box.height() / 3, 4 * Scale) : 0;
      // The text takes a third of the box's height but at most 4 mm. At zoom 1 and 96 dpi, a box
      // 30 pixels high gives up 10, and one of 60 gives up about 15.
      const QRectF Bars = Box.adjusted(0, 0, 0, -Under);
      Painter.setClipRect(Box);
      double X = Bars.left();
      for (int I = 0; X < Bars.right(); ++I) {
        // Even steps are black and odd ones are gaps, with each third step twice as wide before
        // the one-pixel minimum. That minimum also guarantees that X advances, so the loop ends.
        const double Width = std::max(1.0, Scale * (I % 3 == 0 ? 0.5 : 0.25));
        if (I % 2 == 0) Painter.fillRect(QRectF(X, Bars.top(), Width, Bars.height()), Qt::black);
        X += Width;
      }
      if (C.ShowText)
        Caption(QRectF(Box.left(), Bars.bottom(), Box.width(), Under), Qt::AlignCenter);
      break;
    }
    case rcSubreport:
    case rcCrosstab:
      Painter.setPen(QPen(QColor(150, 120, 40), 1));
      Painter.setBrush(QColor(255, 248, 215));
      Painter.drawRect(Box);
      Caption(Box, Qt::AlignLeft | Qt::AlignVCenter);
      break;
    default: {
      if (C.Background) Painter.fillRect(Box, ColourOf(*C.Background));
      // The outline of a text shows where it prints; its border, where it has one.
      if (C.Border > 0)
        Painter.setPen(QPen(Qt::black, PenPixels(C.Border, Scale)));
      else
        Painter.setPen(QPen(QColor(170, 180, 200), 1, Qt::DotLine));
      Painter.drawRect(Box);
      QFont Font = QtReportFont(C.Font);
      // The stored size is in points at natural size, so it is scaled by the zoom to match the
      // box.
      Font.setPointSizeF(C.Font.Size * FZoom);
      Painter.setFont(Font);
      Painter.setPen(ColourOf(C.Font.Color));
      // Set after the outline is drawn, so overlong text is cut at the box, with one pixel to
      // spare.
      Painter.setClipRect(Box.adjusted(-1, -1, 1, 1));
      const int Flags = int(AlignmentOf(C.Alignment) | Qt::AlignTop |
                            (C.WordWrap ? Qt::TextWordWrap : Qt::TextSingleLine));
      Painter.drawText(Box, Flags, Text);
      break;
    }
  }
  Painter.restore();
}

void TReportBandEditor::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  Painter.fillRect(rect(), QColor(128, 132, 140));
  // With no template loaded, only the grey desk is painted.
  if (!FLayout.Loaded()) return;
  Painter.setRenderHint(QPainter::Antialiasing);
  const TLayoutPlaces P = Places();
  const TReportPageSetup Page = FLayout.Page();
  const double Scale = PixelsPerMillimetre();
  const QRectF Sheet(PixelOf(0, 0), QSizeF(Page.PageWidth() * Scale, P.Height * Scale));
  Painter.fillRect(Sheet.translated(3, 3), QColor(90, 92, 100));
  Painter.fillRect(Sheet, Qt::white);
  // The margins, as the printable area's edges.
  Painter.setPen(QPen(QColor(150, 170, 210), 1, Qt::DashLine));
  const double Right = Page.PageWidth() - Page.MarginRight;
  Painter.drawLine(PixelOf(Page.MarginLeft, 0), PixelOf(Page.MarginLeft, P.Height));
  Painter.drawLine(PixelOf(Right, 0), PixelOf(Right, P.Height));
  Painter.drawLine(PixelOf(0, Page.MarginTop), PixelOf(Page.PageWidth(), Page.MarginTop));

  // The move in millimetres so far; zero unless components are being dragged, so the code below
  // can add it unconditionally.
  const QPointF Moved = FDrag == dMove ? FDragNow - FDragStart : QPointF();
  for (size_t B = 0; B < FLayout.Bands().size(); ++B) {
    const TLayoutBand& Band = FLayout.Bands()[B];
    double Height = Band.Band.Height;
    if (FDrag == dBand && FDragBand == B)
      Height = std::max(0.0, Height + FDragNow.y() - FDragStart.y());
    // Grid dots every 5 mm where the grid is on.
    if (FSnap && Scale * 5 >= 8) {
      Painter.setPen(QPen(QColor(205, 210, 222), 1));
      for (double Y = 0; Y <= Height; Y += 5)
        for (double X = 0; X <= Page.PrintableWidth() - Band.Left; X += 5)
          Painter.drawPoint(PixelOf(P.Left + Band.Left + X, P.BandTops[B] + Y));
    }
    for (size_t I = 0; I < Band.Band.Components.size(); ++I) {
      const TLayoutRef Ref{B, I};
      const bool Selected =
          std::find(FSelection.begin(), FSelection.end(), Ref) != FSelection.end();
      // Skipped at its old size, because its new outline is drawn after the bands.
      if (FDrag == dResize && Ref == FDragComponent) continue;
      PaintComponent(Painter, P, Ref, Selected ? Moved.x() : 0, Selected ? Moved.y() : 0);
    }
    const QRectF Strip(PixelOf(0, P.BandTops[B] + Height),
                       QSizeF(Page.PageWidth() * Scale, P.StripHeight * Scale));
    const bool Current = B == FCurrentBand;
    Painter.fillRect(Strip, Current ? QColor(196, 212, 236) : QColor(226, 230, 238));
    Painter.setPen(QColor(150, 158, 175));
    Painter.drawLine(Strip.topLeft(), Strip.topRight());
    Painter.setFont(font());
    Painter.setPen(QColor(40, 44, 60));
    Painter.drawText(Strip.adjusted(6, 0, -6, 0), int(Qt::AlignLeft | Qt::AlignVCenter),
                     QString::fromUtf8("\u25B2 ") + ToQString(Band.Caption));
    Painter.drawText(Strip.adjusted(6, 0, -6, 0), int(Qt::AlignRight | Qt::AlignVCenter),
                     QString::number(Height, 'f', 1) + " mm");
  }
  // The component being resized, at its new size.
  if (FDrag == dResize && FLayout.Valid(FDragComponent)) {
    const TReportComponent& C = FLayout.Component(FDragComponent);
    // Uses the same call as mouseReleaseEvent, so the outline matches the geometry that will be
    // stored; change the two together. Lines pass 0 as the last argument where other kinds pass
    // LayoutGrid.
    const TLayoutBox Box =
        DragHandle({C.Left, C.Top, C.Width, C.Height}, FDragHandle, FDragNow.x() - FDragStart.x(),
                   FDragNow.y() - FDragStart.y(), FSnap, C.Kind == rcLine ? 0 : LayoutGrid);
    Painter.setPen(QPen(QColor(30, 90, 200), 1, Qt::DashLine));
    Painter.setBrush(Qt::NoBrush);
    const double BandLeft = FLayout.Bands()[FDragComponent.Band].Left;
    Painter.drawRect(QRectF(PixelOf(P.Left + BandLeft + Box.Left,
                                    P.BandTops[FDragComponent.Band] + Box.Top),
                            QSizeF(Box.Width * Scale, Box.Height * Scale)));
  }
  if (FDrag == dSpan) {
    Painter.setPen(QPen(QColor(30, 90, 200), 1, Qt::DotLine));
    Painter.setBrush(QColor(30, 90, 200, 30));
    Painter.drawRect(
        QRectF(PixelOf(FDragStart.x(), FDragStart.y()), PixelOf(FDragNow.x(), FDragNow.y()))
            .normalized());
  }
  // Handles of the selection; the last chosen one's filled.
  for (size_t S = 0; S < FSelection.size(); ++S) {
    // The handles would sit at the old size while the dashed outline shows the new one, so they
    // are hidden during a resize.
    if (FDrag == dResize) break;
    TLayoutBox Box = ComponentBox(FLayout, P, FSelection[S]);
    Box.Left += Moved.x();
    Box.Top += Moved.y();
    const QRectF Area(PixelOf(Box.Left, Box.Top), QSizeF(Box.Width * Scale, Box.Height * Scale));
    Painter.setPen(QPen(QColor(30, 90, 200), 1));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(Area);
    Painter.setBrush(S + 1 == FSelection.size() ? QColor(30, 90, 200) : QColor(Qt::white));
    // Eight points, clockwise from the top left: corners alternate with the middles of the sides.
    // The squares keep the same pixel size at every zoom.
    const QPointF Points[] = {Area.topLeft(),     {Area.center().x(), Area.top()},
                              Area.topRight(),    {Area.right(), Area.center().y()},
                              Area.bottomRight(), {Area.center().x(), Area.bottom()},
                              Area.bottomLeft(),  {Area.left(), Area.center().y()}};
    for (const QPointF& Point : Points)
      Painter.drawRect(QRectF(Point - QPointF(HandlePixels / 2.0, HandlePixels / 2.0),
                              QSizeF(HandlePixels, HandlePixels)));
  }
}

// ---- Mouse and keys

void TReportBandEditor::mousePressEvent(QMouseEvent* Event) {
  setFocus(Qt::MouseFocusReason);
  if (Event->button() != Qt::LeftButton || !FLayout.Loaded()) return;
  const TLayoutPlaces P = Places();
  const QPointF At = PageOf(Event->position());
  // The handle size is passed in millimetres so that its area on screen matches the painted 7
  // pixels: about 1.85 mm at zoom 1 and 96 dpi.
  const TLayoutHit Hit =
      HitTest(FLayout, P, At.x(), At.y(), FSelection, HandlePixels / PixelsPerMillimetre());
  const bool Adding = Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
  // Both ends start at the same point, so a repaint before the first move shows no displacement.
  FDragStart = FDragNow = At;
  FDrag = dNone;
  switch (Hit.Kind) {
    case hkHandle:
      FDrag = dResize;
      FDragComponent = Hit.Component;
      FDragHandle = Hit.Handle;
      FCurrentBand = Hit.Band;
      break;
    case hkComponent: {
      std::vector<TLayoutRef> Selection = FSelection;
      const auto Found = std::find(Selection.begin(), Selection.end(), Hit.Component);
      // With Shift or Ctrl held, pressing on a selected component takes it out of the selection
      // and starts no drag.
      if (Adding && Found != Selection.end()) {
        Selection.erase(Found);
      } else {
        if (!Adding && Found == Selection.end()) Selection.clear();
        if (Found != Selection.end()) Selection.erase(Found);
        Selection.push_back(Hit.Component);  // the last chosen shows in the properties
        FDrag = dMove;
        // The band where the drag began; release compares it with the band under the pointer to
        // tell a move within the band from one across bands.
        FDragBand = Hit.Band;
      }
      SetSelection(Selection);
      break;
    }
    case hkStrip:
      // Pressing a strip starts changing the height of the band above it, and that band becomes
      // current.
      FDrag = dBand;
      FDragBand = Hit.Band;
      FCurrentBand = Hit.Band;
      if (!Adding) SetSelection({});
      break;
    case hkBand:
      FCurrentBand = Hit.Band;
      if (!Adding) SetSelection({});
      // Empty space starts a selection span. Without a modifier the old selection has just been
      // cleared; with one, the span adds to it.
      FDrag = dSpan;
      break;
    case hkNone:
      if (!Adding) SetSelection({});
      FDrag = dSpan;
      break;
  }
  update();
}

void TReportBandEditor::mouseMoveEvent(QMouseEvent* Event) {
  if (FDrag == dNone) return;
  // Only the pointer's position is recorded here. The layout stays untouched during the drag, so
  // the whole gesture ends in at most one Edit.
  FDragNow = PageOf(Event->position());
  update();
}

void TReportBandEditor::mouseReleaseEvent(QMouseEvent* Event) {
  if (FDrag == dNone) return;
  FDragNow = PageOf(Event->position());
  const TDrag Drag = FDrag;
  // Reset before any command runs, so repaints and signal handlers no longer see a drag; the
  // switch below uses the copy.
  FDrag = dNone;
  const double DX = FDragNow.x() - FDragStart.x();
  const double DY = FDragNow.y() - FDragStart.y();
  // A click is not a move: less than a third of a millimetre, or two pixels, does nothing.
  const double Still = std::max(0.33, 2 / PixelsPerMillimetre());
  // Both directions must be below the limit. At 96 dpi and zoom 1, two pixels are about 0.53 mm
  // and decide; at zoom 4 they are 0.13 mm, so 0.33 mm applies.
  if (std::abs(DX) < Still && std::abs(DY) < Still) {
    update();
    return;
  }
  const TLayoutPlaces P = Places();
  switch (Drag) {
    case dMove: {
      // The band is chosen by the pointer, not by the component's edges. A release outside the
      // bands gives no target and counts as a move within the original band.
      const std::optional<size_t> Target = BandAt(P, FDragNow.y());
      const std::vector<TLayoutRef> Moving = FSelection;
      if (Target && *Target != FDragBand) {
        std::vector<TLayoutRef> Moved;
        if (Edit([&](TReportLayout& Layout) {
              // Changing bands gives components new references, which MoveToBand returns; the old
              // ones cannot simply stay selected.
              Moved = Layout.MoveToBand(Moving, *Target, DX, DY, FSnap, P);
            }))
          SetSelection(Moved);
      } else {
        Edit([&](TReportLayout& Layout) { Layout.Move(Moving, DX, DY, FSnap); });
      }
      break;
    }
    case dResize: {
      // The component may have gone from the layout between press and release.
      if (!FLayout.Valid(FDragComponent)) break;
      const TReportComponent& C = FLayout.Component(FDragComponent);
      const TLayoutBox Box = DragHandle({C.Left, C.Top, C.Width, C.Height}, FDragHandle, DX, DY,
                                        FSnap, C.Kind == rcLine ? 0 : LayoutGrid);
      const TLayoutRef Ref = FDragComponent;
      Edit([&](TReportLayout& Layout) {
        Layout.SetGeometry(Ref, Box.Left, Box.Top, Box.Width, Box.Height, false);
      });
      break;
    }
    case dBand: {
      const size_t Band = FDragBand;
      const double Height = FLayout.Bands()[Band].Band.Height + DY;
      Edit([&](TReportLayout& Layout) { Layout.SetBandHeight(Band, Height, FSnap); });
      break;
    }
    case dSpan: {
      // Every component the span touches joins the selection.
      const QRectF Span = QRectF(FDragStart, FDragNow).normalized();
      std::vector<TLayoutRef> Selection = FSelection;
      for (size_t B = 0; B < FLayout.Bands().size(); ++B)
        for (size_t I = 0; I < FLayout.Bands()[B].Band.Components.size(); ++I) {
          const TLayoutBox Box = ComponentBox(FLayout, P, {B, I});
          // QRectF::intersects finds no overlap with a rectangle of zero width or height, so a
          // level or upright line is given 0.01 mm to let the span catch it.
          const QRectF Area(Box.Left, Box.Top, std::max(Box.Width, 0.01),
                            std::max(Box.Height, 0.01));
          if (Span.intersects(Area) &&
              std::find(Selection.begin(), Selection.end(), TLayoutRef{B, I}) == Selection.end())
            Selection.push_back({B, I});
        }
      SetSelection(Selection);
      break;
    }
    case dNone:
      break;
  }
  update();
}

void TReportBandEditor::mouseDoubleClickEvent(QMouseEvent* Event) {
  // Handles the second press like a first one, so the selection is up to date; cancelling the drag
  // then makes the following release do nothing.
  mousePressEvent(Event);
  FDrag = dNone;
  if (!FSelection.empty()) emit ComponentActivated();
}

void TReportBandEditor::wheelEvent(QWheelEvent* Event) {
  // A wheel turn without Ctrl goes to the base class, which leaves it for a parent to scroll with.
  if (!(Event->modifiers() & Qt::ControlModifier)) return QWidget::wheelEvent(Event);
  // The factors are reciprocal, so a step in and a step out return to the same zoom, as long as
  // the limits in SetZoom were not reached.
  SetZoom(FZoom * (Event->angleDelta().y() > 0 ? 1.25 : 0.8));
  emit ZoomChanged();
  Event->accept();
}

void TReportBandEditor::keyPressEvent(QKeyEvent* Event) {
  if (Event->matches(QKeySequence::Undo)) return Undo();
  // Ctrl+Y is accepted as well because the standard redo shortcut is a different one on some
  // platforms.
  if (Event->matches(QKeySequence::Redo) ||
      (Event->key() == Qt::Key_Y && Event->modifiers() == Qt::ControlModifier))
    return Redo();
  if (Event->matches(QKeySequence::Copy)) return CopySelection();
  if (Event->matches(QKeySequence::Paste)) return PasteClipboard();
  if (Event->matches(QKeySequence::Cut)) {
    // Copying must come first, as DeleteSelection empties the selection that CopySelection reads.
    CopySelection();
    return DeleteSelection();
  }
  if (Event->key() == Qt::Key_Delete) return DeleteSelection();
  // Selects the components of the current band, not of the whole report. The index is checked
  // first because the loop reads that band directly.
  if (Event->matches(QKeySequence::SelectAll) && FCurrentBand < FLayout.Bands().size()) {
    std::vector<TLayoutRef> All;
    for (size_t I = 0; I < FLayout.Bands()[FCurrentBand].Band.Components.size(); ++I)
      All.push_back({FCurrentBand, I});
    return SetSelection(All);
  }
  double DX = 0, DY = 0;
  switch (Event->key()) {
    case Qt::Key_Left:
      DX = -1;
      break;
    case Qt::Key_Right:
      DX = 1;
      break;
    case Qt::Key_Up:
      DY = -1;
      break;
    case Qt::Key_Down:
      DY = 1;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return;  // not the window's default button
    default:
      return QWidget::keyPressEvent(Event);
  }
  // An arrow key with nothing selected ends here without being passed to the base class.
  if (FSelection.empty()) return;
  // By the grid when it is on, else by a tenth of a millimetre.
  const double Step = FSnap ? LayoutGrid : 0.1;
  // A copy, so the command does not depend on FSelection, which Edit rewrites afterwards. With the
  // grid off, Right sends a DX of 0.1 to Move and Shift+Right sends the same 0.1 to Resize; every
  // key press is an Edit of its own.
  const std::vector<TLayoutRef> Selection = FSelection;
  if (Event->modifiers() & Qt::ShiftModifier)
    Edit([&](TReportLayout& Layout) { Layout.Resize(Selection, DX * Step, DY * Step, FSnap); });
  else
    Edit([&](TReportLayout& Layout) { Layout.Move(Selection, DX * Step, DY * Step, FSnap); });
}

}  // namespace bv
