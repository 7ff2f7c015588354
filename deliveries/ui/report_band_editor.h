#pragma once
// The report designer's canvas: the page at its size and margins with the report's bands
// stacked in print order, each followed by its name strip (drag it to change the band's
// height), and the components drawn where they print. A click selects (Shift or Ctrl adds or
// takes away), a drag over the empty page selects what it spans, Ctrl+A all of the current
// band; a drag moves the selection (into another band too) or, by a handle, resizes it;
// the arrow keys move it (Shift: resize) by the grid, Delete removes it, Ctrl+C / Ctrl+X /
// Ctrl+V copy, cut and paste, Ctrl+Z / Ctrl+Y undo and redo. Every edit is one command of the
// layout's history.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "deliveries/report_layout_edit.h"

namespace bv {

class TReportBandEditor : public QWidget {
  Q_OBJECT
 public:
  explicit TReportBandEditor(QWidget* Parent = nullptr);

  // Reads a template (raises EReportTemplateError as the report layer words it); the selection
  // and the history start again.
  void LoadTemplate(const std::string& Text, const std::string& Name);
  void Clear();
  TReportLayout& Layout() { return FLayout; }
  const TReportLayout& Layout() const { return FLayout; }

  const std::vector<TLayoutRef>& Selection() const { return FSelection; }
  void SetSelection(std::vector<TLayoutRef> Selection);
  // The band clicked last (or that of the selection): where added and pasted components go.
  size_t CurrentBand() const { return FCurrentBand; }
  void SetCurrentBand(size_t Band);

  // 1 shows the page at its size on the screen, as the preview does at 100 %.
  double Zoom() const { return FZoom; }
  void SetZoom(double Zoom);
  bool SnapToGrid() const { return FSnap; }
  void SetSnapToGrid(bool Snap) { FSnap = Snap; }

  // Runs a command of the layout; a refusal is told through OnError and changes nothing.
  // Answers whether it ran.
  bool Edit(const std::function<void(TReportLayout& Layout)>& Command);
  void Undo();
  void Redo();
  void DeleteSelection();
  void CopySelection();
  void PasteClipboard();
  // Adds a component to the current band at its top left corner (further down a free place),
  // and selects it.
  void AddComponent(nlohmann::json Component);
  void AddBand(TLayoutBandKind Kind, const std::string& BreakOn = {});

  // Where things are on the widget: pixels per millimetre, and a page place's pixel.
  double PixelsPerMillimetre() const;
  QPointF PixelOf(double X, double Y) const;
  // The centre of a component on the widget, and the middle of a band's name strip.
  QPoint ComponentCentre(TLayoutRef Ref) const;
  QPoint StripCentre(size_t Band) const;
  // Where the bands lie on the page as the canvas stacks them.
  TLayoutPlaces Places() const;

  std::function<void(const std::string& Text)> OnError;

  QSize sizeHint() const override;

 signals:
  // The template changed through an edit, an undo or a redo.
  void Changed();
  void SelectionChanged();
  // A component double-clicked: its text or field is to be edited.
  void ComponentActivated();
  void ZoomChanged();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  // Ctrl and the wheel zoom.
  void wheelEvent(QWheelEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  enum TDrag { dNone, dMove, dResize, dBand, dSpan };
  QPointF PageOf(const QPointF& Pixel) const;
  void Resized();
  void PaintComponent(class QPainter& Painter, const TLayoutPlaces& Places, TLayoutRef Ref,
                      double DX, double DY) const;
  // The band under a page height, its strip counted with it.
  std::optional<size_t> BandAt(const TLayoutPlaces& Places, double Y) const;

  TReportLayout FLayout;
  std::vector<TLayoutRef> FSelection;
  size_t FCurrentBand = 0;
  double FZoom = 1;
  bool FSnap = true;
  TDrag FDrag = dNone;
  QPointF FDragStart;  // page millimetres
  QPointF FDragNow;
  TLayoutRef FDragComponent;
  int FDragHandle = -1;
  size_t FDragBand = 0;
};

}  // namespace bv
