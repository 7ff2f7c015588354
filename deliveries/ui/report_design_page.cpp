/*
 * Lays out the report designer as three panels side by side: the palette, the band canvas under
 * its tool bar, and the properties. The palette and the properties both work on the one band
 * editor created here, and the tool bar drives its zoom, grid, undo and redo. The editor's signals
 * come back to keep the zoom list and the undo and redo buttons in step. The panels get their
 * widths once, after the page is first shown.
 */
#include "deliveries/ui/report_design_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

#include "deliveries/ui/report_band_editor.h"
#include "deliveries/ui/report_component_palette.h"
#include "deliveries/ui/report_component_properties.h"

namespace bv {

namespace {

// The scroll area takes ownership of the inner widget.
QScrollArea* Scrolled(QWidget* Inner, const char* Name, QWidget* Parent) {
  auto* Area = new QScrollArea(Parent);
  Area->setObjectName(Name);
  Area->setWidget(Inner);
  return Area;
}

}  // namespace

TReportDesignPage::TReportDesignPage(QWidget* Parent) : QWidget(Parent) {
  setObjectName("ReportDesignPage");
  auto* Layout = new QHBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  // Side by side in a splitter, so that a small window still holds all three.
  FSplit = new QSplitter(Qt::Horizontal, this);
  QSplitter* Split = FSplit;
  Split->setChildrenCollapsible(false);
  Layout->addWidget(Split);
  // The editor must come first, since the other two panels keep a reference to it.
  FEditor = new TReportBandEditor;
  FPalette = new TReportComponentPalette(*FEditor);
  FProperties = new TReportComponentProperties(*FEditor);

  QScrollArea* Palette = Scrolled(FPalette, "ScrollPalette", Split);
  Palette->setWidgetResizable(true);
  Split->addWidget(Palette);

  auto* Canvas = new QWidget(Split);
  auto* Middle = new QVBoxLayout(Canvas);
  Middle->setContentsMargins(0, 0, 0, 0);
  // In a tool bar, whose overflow button keeps a narrow window's canvas usable.
  auto* Tools = new QToolBar(Canvas);
  Tools->setObjectName("ToolBarDesign");
  auto* ZoomLabel = new QLabel("&Zoom:", Canvas);
  FZoom = new QComboBox(Canvas);
  FZoom->setObjectName("ComboZoom");
  // The text shows the percentage, the item's data carries the factor for SetZoom(): "75 %" holds
  // 0.75.
  for (int Percent : {50, 75, 100, 125, 150, 200})
    FZoom->addItem(QString("%1 %").arg(Percent), Percent / 100.0);
  // Entry 2 is 100 %. It is set before the signal is connected, so it does not call SetZoom().
  FZoom->setCurrentIndex(2);
  ZoomLabel->setBuddy(FZoom);
  FSnap = new QCheckBox("Snap to &grid (1 mm)", this);
  FSnap->setObjectName("CheckSnapToGrid");
  FSnap->setChecked(true);
  FUndo = new QPushButton("&Undo", this);
  FUndo->setObjectName("ButtonUndo");
  FUndo->setToolTip("Ctrl+Z");
  FRedo = new QPushButton("&Redo", this);
  FRedo->setObjectName("ButtonRedo");
  FRedo->setToolTip("Ctrl+Y");
  // A click leaves the keyboard focus where it was, on the canvas or in a box.
  for (QPushButton* Button : {FUndo, FRedo}) Button->setFocusPolicy(Qt::NoFocus);
  // An empty widget that stretches, pushing Undo and Redo to the right end.
  auto* Gap = new QWidget(Tools);
  Gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  Tools->addWidget(ZoomLabel);
  Tools->addWidget(FZoom);
  Tools->addSeparator();
  Tools->addWidget(FSnap);
  Tools->addWidget(Gap);
  Tools->addWidget(FUndo);
  Tools->addWidget(FRedo);
  Middle->addWidget(Tools);
  FArea = Scrolled(FEditor, "ScrollCanvas", this);
  FArea->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  FArea->setBackgroundRole(QPalette::Dark);
  Middle->addWidget(FArea, 1);
  Split->addWidget(Canvas);

  QScrollArea* Properties = Scrolled(FProperties, "ScrollProperties", Split);
  Properties->setWidgetResizable(true);
  Split->addWidget(Properties);
  // The side panels scroll up and down; a narrow window may narrow them.
  for (QScrollArea* Side : {Palette, Properties}) {
    Side->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Side->setMinimumWidth(120);
  }
  // Only the canvas has a stretch factor, so it takes the room when the window grows.
  Split->setStretchFactor(1, 1);

  connect(FZoom, &QComboBox::currentIndexChanged, this,
          [this] { FEditor->SetZoom(FZoom->currentData().toDouble()); });
  // The wheel's zoom shows in the list (as a percentage of its own when not one of the list's).
  connect(FEditor, &TReportBandEditor::ZoomChanged, this, [this] {
    // A factor of 1.1 gives "110 %". The text is added if the list lacks it, and only then can it
    // be found and made current.
    const QString Text = QString("%1 %").arg(std::lround(FEditor->Zoom() * 100));
    if (FZoom->findText(Text) < 0) FZoom->addItem(Text, FEditor->Zoom());
    FZoom->setCurrentIndex(FZoom->findText(Text));
  });
  connect(FSnap, &QCheckBox::toggled, this, [this](bool On) { FEditor->SetSnapToGrid(On); });
  connect(FUndo, &QPushButton::clicked, this, [this] { FEditor->Undo(); });
  connect(FRedo, &QPushButton::clicked, this, [this] { FEditor->Redo(); });
  connect(FEditor, &TReportBandEditor::Changed, this, [this] { UpdateButtons(); });
  connect(FEditor, &TReportBandEditor::SelectionChanged, this, [this] { UpdateButtons(); });
  UpdateButtons();
}

void TReportDesignPage::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (FSized) return;
  // Shown the first time, once laid out: the side panels as wide as they need, the canvas the
  // rest.
  FSized = true;
  // Runs when control returns to the event loop, as the splitter may not have its final width yet
  // during the show event.
  QTimer::singleShot(0, this, [this] { SizePanels(); });
}

void TReportDesignPage::SizePanels() {
  const auto Need = [](QWidget* Side) {
    // The cast relies on the order in the splitter: 0 and 2 are scroll areas, 1 is the canvas with
    // its tool bar.
    auto* Area = static_cast<QScrollArea*>(Side);
    const QWidget* Inner = Area->widget();
    return std::max(Inner->sizeHint().width(), Inner->minimumSizeHint().width()) +
           Area->verticalScrollBar()->sizeHint().width() + 2 * Area->frameWidth() + 2;
  };
  const int Palette = Need(FSplit->widget(0));
  // The panel's rows change with the selection: room for its widest labels and editors.
  const int Properties = std::max(Need(FSplit->widget(2)),
                                  fontMetrics().horizontalAdvance("Frame / line width:") + 235);
  // The canvas gets what is left, but 100 pixels at least: with a width of 1000, a palette of 200
  // and properties of 380, it gets 420.
  FSplit->setSizes({Palette, std::max(100, FSplit->width() - Palette - Properties), Properties});
}

void TReportDesignPage::UpdateButtons() {
  // The history is asked only once a report is loaded; without one both buttons are off.
  FUndo->setEnabled(FEditor->Layout().Loaded() && FEditor->Layout().CanUndo());
  FRedo->setEnabled(FEditor->Layout().Loaded() && FEditor->Layout().CanRedo());
}

}  // namespace bv
