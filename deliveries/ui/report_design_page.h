#pragma once
// The report designer's design page: the palette on the left, the canvas of bands and
// components with its zoom, grid and undo / redo buttons in the middle, the selection's
// properties on the right.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;
class QScrollArea;
class QSplitter;

namespace bv {

class TReportBandEditor;
class TReportComponentPalette;
class TReportComponentProperties;

class TReportDesignPage : public QWidget {
  Q_OBJECT
 public:
  explicit TReportDesignPage(QWidget* Parent = nullptr);

  TReportBandEditor* Editor() const { return FEditor; }
  TReportComponentPalette* Palette() const { return FPalette; }
  TReportComponentProperties* Properties() const { return FProperties; }
  QComboBox* ZoomBox() const { return FZoom; }
  QCheckBox* SnapBox() const { return FSnap; }
  QScrollArea* CanvasArea() const { return FArea; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void UpdateButtons();
  void SizePanels();
  QSplitter* FSplit;
  bool FSized = false;
  TReportBandEditor* FEditor;
  TReportComponentPalette* FPalette;
  TReportComponentProperties* FProperties;
  QComboBox* FZoom;
  QCheckBox* FSnap;
  QPushButton* FUndo;
  QPushButton* FRedo;
  QScrollArea* FArea;
};

}  // namespace bv
