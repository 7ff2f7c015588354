/*
 * Shows a laid-out report page by page, with zoom, outline, thumbnails and search, and passes it
 * on to printing, saving or mail. SetDocument installs a document and resets what refers to the
 * old one. Paging and search lead to ShowPage, which draws the page when needed, places the search
 * mark and has UpdateControls bring the controls into line. FFilling is set during such updates so
 * that their signals do not turn the page again. Pages, items and lines count from 0 inside, pages
 * from 1 on screen, and -1 stands for none.
 */
#include "app/ui/form_report_preview.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>
#include <tuple>

#include "app/prompt_service.h"
#include "app/report_archive.h"
#include "app/report_engine.h"
#include "app/report_port.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/form_report_print.h"
#include "app/ui/message_box_prompt.h"
#include "app/ui/qt_text.h"
#include "app/ui/report_painter.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

constexpr double MillimetresPerInch = 25.4;
// The screen's resolution a page at 100 % is drawn for, in logical pixels.
constexpr double ScreenDpi = 96;
// The grey around the page in the view, in logical pixels.
constexpr int PageMargin = 12;
// Thumbnails: the width of a page's picture, and pages drawn per turn of the event loop.
constexpr int ThumbnailWidth = 96;
constexpr int ThumbnailsPerTurn = 8;

// Positive values are scale factors. The negative ones are modes that Scale works out from the
// room: -1 fits the width, -2 the whole page. The eventFilter tests the sign, and the constructor
// picks Page Width by its index 1, so the order matters.
const std::pair<const char*, double> ZoomChoices[] = {
    {"Whole Page", -2}, {"Page Width", -1}, {"50%", 0.5},  {"75%", 0.75},
    {"100%", 1},        {"150%", 1.5},      {"200%", 2.0},
};

// The page in logical pixels: A4, 210 by 297 mm, at scale 1 gives 210 / 25.4 * 96 = 793.7 by
// 1122.5.
QSizeF PageSizeAt(const TReportPageSetup& Page, double Scale) {
  return QSizeF(Page.PageWidth() / MillimetresPerInch * ScreenDpi * Scale,
                Page.PageHeight() / MillimetresPerInch * ScreenDpi * Scale);
}

// The lines of an item the search reads: a text's lines, a rich text's plain text.
std::vector<std::string> SearchLines(const TReportItem& Item) {
  if (Item.Kind == riText) return Item.Lines;
  if (Item.Kind != riRichText || Item.Lines.empty()) return {};
  std::vector<std::string> Lines;
  const std::string Plain = PlainTextOfRtf(Item.Lines[0]);
  size_t Start = 0;
  // At runs one past the end so that the last line is taken without a closing newline. A text that
  // ends in a newline gives an empty last line.
  for (size_t At = 0; At <= Plain.size(); ++At)
    if (At == Plain.size() || Plain[At] == '\n') {
      Lines.push_back(Plain.substr(Start, At - Start));
      Start = At + 1;
    }
  return Lines;
}

}  // namespace

// The page shown: the picture of the page on its sheet, and the match of the search marked.
class TReportPageView : public QWidget {
 public:
  explicit TReportPageView(QWidget* Parent) : QWidget(Parent) {
    setObjectName("ReportPageView");
    setFocusPolicy(Qt::StrongFocus);
  }
  // The fixed size is what the scroll area scrolls over: the page rounded up plus the margin on
  // both sides, so a page 794 wide makes a view 818 wide.
  void SetImage(QImage Image) {
    FImage = std::move(Image);
    const QSizeF Size = FImage.deviceIndependentSize();
    setFixedSize(int(std::ceil(Size.width())) + 2 * PageMargin,
                 int(std::ceil(Size.height())) + 2 * PageMargin);
    update();
  }
  const QImage& Image() const { return FImage; }
  // Millimetres of the page; empty: nothing marked.
  void SetMark(QRectF Mark, double PixelsPerMillimetre) {
    FMark = Mark;
    FScale = PixelsPerMillimetre;
    update();
  }
  // From millimetres on the page to pixels of this view, margin included. At 100 % a millimetre is
  // 96 / 25.4 = 3.78 pixels, so a left edge at 20 mm falls at 12 + 75.6 = 87.6. Rounding goes
  // outwards, so the mark never cuts into the line.
  QRect MarkRect() const {
    if (FMark.isEmpty()) return {};
    return QRectF(PageMargin + FMark.left() * FScale, PageMargin + FMark.top() * FScale,
                  FMark.width() * FScale, FMark.height() * FScale)
        .toAlignedRect();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter Painter(this);
    const QSizeF Size = FImage.deviceIndependentSize();
    const QRectF Sheet(PageMargin, PageMargin, Size.width(), Size.height());
    Painter.fillRect(Sheet.translated(3, 3), QColor(0, 0, 0, 60));
    Painter.drawImage(Sheet, FImage);
    Painter.setPen(QColor(120, 120, 120));
    Painter.drawRect(Sheet.adjusted(-0.5, -0.5, 0.5, 0.5));
    if (!FMark.isEmpty()) {
      const QRect Mark = MarkRect();
      Painter.fillRect(Mark, QColor(255, 200, 0, 90));
      Painter.setPen(QPen(QColor(230, 120, 0), 2));
      Painter.drawRect(Mark);
    }
  }

 private:
  QImage FImage;
  QRectF FMark;
  double FScale = 1;
};

// Full page and zero margins put the origin at the corner of the sheet and not of the printable
// area. An empty printer name and "Default" both leave the system's default printer in place.
std::unique_ptr<QPrinter> NewReportPrinter(const TReportDocument& Document,
                                           const TReportOutputOptions& Options) {
  auto Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (!Options.PrinterName.empty() && Options.PrinterName != "Default")
    Printer->setPrinterName(ToQString(Options.PrinterName));
  Printer->setFullPage(true);
  const TReportPageSetup& Page = Document.Page;
  // The paper size goes in unturned, and the orientation set next turns it. ExactMatch takes a
  // standard size only on equal dimensions, so an odd paper is not replaced by a near one.
  Printer->setPageSize(QPageSize(QSizeF(Page.PaperWidth, Page.PaperHeight), QPageSize::Millimeter,
                                 QString(), QPageSize::ExactMatch));
  Printer->setPageOrientation(Page.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  Printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  Printer->setDocName(ToQString(Document.DocumentName));
  // The settings' horizontal duplex: the sheet turns over its short edge.
  Printer->setDuplex(Options.Duplex ? QPrinter::DuplexShortSide : QPrinter::DuplexNone);
  return Printer;
}

// At scale 1.5 and pixel ratio 2, the 210 mm of A4 become 793.7 * 1.5 * 2 = 2381 pixels, and the
// resolution is 288 dots per inch, or 11339 per metre. Size and resolution must grow together, or
// text sized in points would lose its proportion to the page.
QImage ReportPageImage(const TReportDocument& Document, size_t Page, double Scale,
                       double DevicePixelRatio) {
  const QSizeF Logical = PageSizeAt(Document.Page, Scale);
  const double Ratio = DevicePixelRatio > 0 ? DevicePixelRatio : 1;
  QImage Image(std::max(1, int(std::lround(Logical.width() * Ratio))),
               std::max(1, int(std::lround(Logical.height() * Ratio))), QImage::Format_RGB32);
  const int DotsPerMetre = int(std::lround(ScreenDpi * Scale * Ratio / 0.0254));
  Image.setDotsPerMeterX(DotsPerMetre);
  Image.setDotsPerMeterY(DotsPerMetre);
  Image.fill(Qt::white);
  {
    QPainter Painter(&Image);
    Painter.setRenderHint(QPainter::TextAntialiasing);
    PaintReportPage(Painter, Document, Page);
  }
  // Set only after the painter is done. Set earlier, it would make the painter scale its
  // coordinates by the ratio, on top of a resolution that already includes it.
  Image.setDevicePixelRatio(Ratio);
  return Image;
}

TFormReportPreview::TFormReportPreview(std::shared_ptr<const TReportDocument> Document,
                                       TReportOutputOptions Options, QWidget* Parent)
    : QDialog(Parent), FOptions(std::move(Options)) {
  setObjectName("FormReportPreview");
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(4, 4, 4, 4);
  FToolBar = new QToolBar(this);
  FToolBar->setObjectName("ToolBarPreview");
  FToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  Layout->addWidget(FToolBar);

  const auto Action = [this](const char* Name, const QString& Text, const QString& Tip,
                             auto Slot) {
    QAction* Made = FToolBar->addAction(Text, this, Slot);
    Made->setObjectName(Name);
    Made->setToolTip(Tip);
    return Made;
  };
  Action("ActionPrint", "&Print...", "Print the report, or print it to a file (Ctrl+P)",
         &TFormReportPreview::Print);
  Action("ActionSaveAs", "&Save As...", "Save the report as a PDF, RTF, Excel or archive file",
         &TFormReportPreview::SaveAs);
  Action("ActionSaveAsPdf", "Save as P&DF...", "Save the report as a PDF file",
         &TFormReportPreview::SaveAsPdf);
  Action("ActionOpenArchive", "Open &Archive...", "Show a report archive file in the preview",
         &TFormReportPreview::OpenArchive);
  if (FOptions.AllowEmail && FOptions.Email)
    FEmail = Action("ActionEmail", "&E-mail", "Send the report as a PDF attachment",
                    &TFormReportPreview::Email);
  FToolBar->addSeparator();
  Action("ActionFirstPage", "|<", "First page (Home)", [this] { ShowPage(0); });
  Action("ActionPriorPage", "<", "Previous page (PageUp)", [this] { ShowPage(FPage - 1); });
  FPageBox = new QSpinBox(FToolBar);
  FPageBox->setObjectName("SpinPage");
  FPageBox->setAccessibleName("Page");
  FToolBar->addWidget(FPageBox);
  FPageCount = new QLabel(FToolBar);
  FPageCount->setObjectName("LabelPageCount");
  FToolBar->addWidget(FPageCount);
  Action("ActionNextPage", ">", "Next page (PageDown)", [this] { ShowPage(FPage + 1); });
  Action("ActionLastPage", ">|", "Last page (End)", [this] { ShowPage(PageCount() - 1); });
  FToolBar->addSeparator();
  FZoom = new QComboBox(FToolBar);
  FZoom->setObjectName("ComboZoom");
  FZoom->setAccessibleName("Zoom");
  for (const auto& [Caption, Value] : ZoomChoices) FZoom->addItem(Caption, Value);
  // Chosen before currentIndexChanged is connected below, because Rezoom needs a document and none
  // is set yet.
  FZoom->setCurrentIndex(1);
  FToolBar->addWidget(FZoom);
  FToolBar->addSeparator();
  auto* FindLabel = new QLabel(" F&ind: ", FToolBar);
  FToolBar->addWidget(FindLabel);
  FFind = new QLineEdit(DefaultFindText, FToolBar);
  FFind->setObjectName("EditFind");
  FFind->setClearButtonEnabled(true);
  FFind->setMinimumWidth(FFind->fontMetrics().averageCharWidth() * 18);
  FindLabel->setBuddy(FFind);
  FToolBar->addWidget(FFind);
  Action("ActionFindNext", "Find &Next", "Find the next match (F3)",
         [this] { FindNext(); });

  FSplit = new QSplitter(Qt::Horizontal, this);
  FSplit->setObjectName("SplitPreview");
  auto* Side = new QSplitter(Qt::Vertical, FSplit);
  FOutline = new QTreeWidget(Side);
  FOutline->setObjectName("TreeOutline");
  FOutline->setHeaderLabel("Outline");
  FThumbnails = new QListWidget(Side);
  FThumbnails->setObjectName("ListThumbnails");
  FThumbnails->setViewMode(QListView::IconMode);
  FThumbnails->setFlow(QListView::TopToBottom);
  FThumbnails->setWrapping(false);
  FThumbnails->setMovement(QListView::Static);
  FThumbnails->setResizeMode(QListView::Adjust);
  // The settings' thumbnails: small, 30 pixels between them, the page shown marked 3 wide.
  FThumbnails->setSpacing(15);
  FThumbnails->setStyleSheet(
      "QListWidget#ListThumbnails::item:selected { border: 3px solid palette(highlight); }");
  Side->addWidget(FOutline);
  Side->addWidget(FThumbnails);
  Side->setStretchFactor(0, 1);
  Side->setStretchFactor(1, 2);
  FArea = new QScrollArea(FSplit);
  FArea->setObjectName("ScrollPage");
  FArea->setBackgroundRole(QPalette::Dark);
  FArea->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  FView = new TReportPageView(FArea);
  FArea->setWidget(FView);
  // Moving the splitter resizes the viewport but not the dialog, so the fit is watched there.
  FArea->viewport()->installEventFilter(this);
  FSplit->addWidget(Side);
  FSplit->addWidget(FArea);
  FSplit->setStretchFactor(1, 1);
  Layout->addWidget(FSplit, 1);
  auto* Foot = new QHBoxLayout;
  FFindStatus = new QLabel(this);
  FFindStatus->setObjectName("LabelFindStatus");
  Foot->addWidget(FFindStatus, 1);
  Layout->addLayout(Foot);

  // The guard lets only the user's change turn the page; the value set by UpdateControls raises
  // this signal too.
  connect(FPageBox, &QSpinBox::valueChanged, this, [this](int Value) {
    if (!FFilling) ShowPage(Value - 1);
  });
  connect(FZoom, &QComboBox::currentIndexChanged, this, [this] { Rezoom(); });
  connect(FFind, &QLineEdit::returnPressed, this, [this] { FindNext(); });
  connect(FFind, &QLineEdit::textEdited, this, [this] {
    FMatchPage = FMatchItem = FMatchLine = -1;
    FFindStatus->clear();
  });
  connect(FOutline, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) {
    if (!FFilling && Item) ShowPage(Item->data(0, Qt::UserRole).toInt());
  });
  connect(FOutline, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* Item) { ShowPage(Item->data(0, Qt::UserRole).toInt()); });
  connect(FThumbnails, &QListWidget::currentRowChanged, this, [this](int Row) {
    if (!FFilling && Row >= 0) ShowPage(Row);
  });
  const auto Key = [this](const QKeySequence& Keys, auto Slot) {
    auto* Shortcut = new QShortcut(Keys, this);
    connect(Shortcut, &QShortcut::activated, this, Slot);
  };
  Key(QKeySequence::Find, [this] {
    FFind->setFocus(Qt::ShortcutFocusReason);
    FFind->selectAll();
  });
  Key(QKeySequence(Qt::Key_F3), [this] { FindNext(); });
  Key(QKeySequence(Qt::Key_PageDown), [this] { ShowPage(FPage + 1); });
  Key(QKeySequence(Qt::Key_PageUp), [this] { ShowPage(FPage - 1); });
  Key(QKeySequence(Qt::Key_Home), [this] { ShowPage(0); });
  Key(QKeySequence(Qt::Key_End), [this] { ShowPage(PageCount() - 1); });
  Key(QKeySequence::Print, [this] { Print(); });

  resize(1000, 860);
  FSplit->setSizes({220, 780});
  SetDocument(std::move(Document));
}

TFormReportPreview::~TFormReportPreview() = default;

// Takes a document in place of the one shown, from the constructor or an opened archive. The match
// must be dropped before ShowPage runs, since its indexes point into the old document's pages and
// items.
void TFormReportPreview::SetDocument(std::shared_ptr<const TReportDocument> Document) {
  FDocument = std::move(Document);
  setWindowTitle(ToQString(FDocument->DocumentName));
  FMatchPage = FMatchItem = FMatchLine = -1;
  FFindStatus->clear();
  FFilling = true;
  // A new range may clamp the value and signal a change, which the flag keeps from turning the
  // page. A report without pages still gets the range 1 to 1.
  FPageBox->setRange(1, std::max(1, PageCount()));
  FPageCount->setText(QString(" of %1 ").arg(PageCount()));
  FFilling = false;
  FillOutline();
  FThumbnails->clear();
  for (int P = 0; P < PageCount(); ++P) {
    auto* Item = new QListWidgetItem(QString::number(P + 1), FThumbnails);
    Item->setTextAlignment(Qt::AlignHCenter);
  }
  // The scale that makes a page 96 pixels wide: A4 gives 96 / 793.7 = 0.121, and so a picture of
  // 96 by 136.
  const QSizeF Thumb = PageSizeAt(FDocument->Page, ThumbnailWidth / PageSizeAt(FDocument->Page, 1).width());
  FThumbnails->setIconSize(Thumb.toSize());
  // The new number makes a timer still queued for the old document end without drawing.
  ++FThumbnailBatch;
  RenderThumbnails(0);
  FPage = -1;
  ShowPage(0);
}

void TFormReportPreview::FillOutline() {
  FFilling = true;
  FOutline->clear();
  // The group breaks, each under the break of the group around it, then a node per page.
  std::vector<QTreeWidgetItem*> Open;
  for (const TReportOutlineEntry& Entry : FDocument->Outline) {
    const size_t Level = size_t(std::max(0, Entry.Level));
    // Open holds the chain of nodes down to the last entry, one for each level. Levels 0, 1, 1, 0
    // cut it to 0, 1, 1 and 0 nodes here, so the second and third entries both go under the first,
    // and the fourth starts a new top node.
    Open.resize(std::min(Open.size(), Level));
    QTreeWidgetItem* Parent = Open.empty() ? nullptr : Open.back();
    auto* Item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(FOutline);
    Item->setText(0, ToQString(Entry.Text.empty() ? "(blank)" : Entry.Text));
    Item->setData(0, Qt::UserRole, Entry.Page);
    Item->setToolTip(0, QString("Page %1").arg(Entry.Page + 1));
    while (Open.size() < Level) Open.push_back(Parent);
    // The padding just above fills skipped levels with the parent: level 2 right after level 0
    // leaves parent, parent, item, so a later level 1 entry still goes under that parent.
    Open.push_back(Item);
  }
  // UpdateControls finds these nodes by the "Page " at the start of their text, so the two must
  // change together.
  for (int P = 0; P < PageCount(); ++P) {
    auto* Item = new QTreeWidgetItem(FOutline);
    Item->setText(0, QString("Page %1").arg(P + 1));
    Item->setData(0, Qt::UserRole, P);
  }
  FOutline->expandToDepth(0);
  FFilling = false;
}

// Draws up to eight thumbnails and queues the rest, so that a long report does not hold up the
// window: 20 pages go as 0 to 7, 8 to 15 and 16 to 19. The timer is bound to this form and ends
// with it.
void TFormReportPreview::RenderThumbnails(int From) {
  const int Batch = FThumbnailBatch;
  const double Scale = ThumbnailWidth / PageSizeAt(FDocument->Page, 1).width();
  const double Ratio = devicePixelRatioF();
  const int To = std::min(PageCount(), From + ThumbnailsPerTurn);
  for (int P = From; P < To; ++P)
    if (QListWidgetItem* Item = FThumbnails->item(P))
      Item->setIcon(QIcon(QPixmap::fromImage(ReportPageImage(*FDocument, size_t(P), Scale, Ratio))));
  if (To < PageCount())
    QTimer::singleShot(0, this, [this, Batch, To] {
      if (Batch == FThumbnailBatch) RenderThumbnails(To);
    });
}

int TFormReportPreview::PageCount() const {
  return int(FDocument->Pages.size());
}

// The chosen factor, or the room divided by the page at scale 1. With contents 800 pixels wide and
// a 16 pixel scroll bar the room is 800 - 44 = 756, which for A4 gives 756 / 793.7 = 0.95. The
// floor of 0.1 keeps the scale above zero when there is no room.
double TFormReportPreview::Scale() const {
  const double Chosen = FZoom->currentData().toDouble();
  if (Chosen > 0) return Chosen;
  const QSizeF Unit = PageSizeAt(FDocument->Page, 1);
  // The room beside a vertical scroll bar, whether or not one shows, so that the fit is the same
  // either way.
  const int Bar = FArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const QSize Room =
      FArea->contentsRect().size() - QSize(2 * PageMargin + 4 + Bar, 2 * PageMargin + 4);
  const double Width = std::max(0.1, Room.width() / Unit.width());
  if (Chosen == -1) return Width;
  return std::max(0.1, std::min(Width, Room.height() / Unit.height()));
}

QWidget* TFormReportPreview::PageView() const {
  return FView;
}

QImage TFormReportPreview::ShownImage() const {
  return FView->Image();
}

// Forgetting the page makes ShowPage draw it again at the new scale, a step it skips for a page
// already shown. The view goes back to the top of the page.
void TFormReportPreview::Rezoom() {
  const int Page = FPage;
  FPage = -1;
  ShowPage(Page < 0 ? 0 : Page);
}

bool TFormReportPreview::eventFilter(QObject* Watched, QEvent* Event) {
  // The zooms that fit the page follow the room the page has.
  if (Watched == FArea->viewport() && Event->type() == QEvent::Resize &&
      FZoom->currentData().toDouble() < 0) {
    const QSize Size = static_cast<QResizeEvent*>(Event)->size();
    // A redraw may itself show or hide a scroll bar and so resize the viewport. Scale measures the
    // whole area with the bar allowed for, so the page keeps its size and the events die out; the
    // size kept here skips repeats.
    if (Size != FFittedTo) {
      FFittedTo = Size;
      Rezoom();
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

// Clamping lets the callers pass FPage - 1 or FPage + 1 without a check; past the last page the
// last one stays. A new picture is drawn only for another page or when there is none, so moving
// the mark within a page needs just a repaint.
void TFormReportPreview::ShowPage(int Page) {
  if (PageCount() == 0) {
    FView->SetImage(QImage());
    return;
  }
  Page = std::clamp(Page, 0, PageCount() - 1);
  const double Scale = this->Scale();
  if (Page != FPage || FView->Image().isNull()) {
    FPage = Page;
    FView->SetImage(ReportPageImage(*FDocument, size_t(Page), Scale, devicePixelRatioF()));
    FArea->verticalScrollBar()->setValue(0);
  }
  // The match marked stays marked on its page only.
  QRectF Mark;
  if (FMatchPage == Page) {
    const TReportItem& Item = FDocument->Pages[size_t(Page)].Items[size_t(FMatchItem)];
    Mark = Item.Kind == riText && Item.LineHeight > 0
               ? QRectF(Item.Left, Item.Top + Item.LineHeight * FMatchLine, Item.Width,
                        Item.LineHeight)
               : QRectF(Item.Left, Item.Top, Item.Width, Item.Height);
  }
  // Set before scrolling, because MarkRect is worked out from it. An empty mark clears the last
  // one.
  FView->SetMark(Mark, ScreenDpi * Scale / MillimetresPerInch);
  if (!Mark.isEmpty()) FArea->ensureVisible(FView->MarkRect().center().x(),
                                            FView->MarkRect().center().y(), 50, 80);
  UpdateControls();
}

void TFormReportPreview::UpdateControls() {
  FFilling = true;
  FPageBox->setValue(FPage + 1);
  FThumbnails->setCurrentRow(FPage);
  // The outline's node of the page, unless a node already shown opens it.
  QTreeWidgetItem* Current = FOutline->currentItem();
  if (!Current || Current->data(0, Qt::UserRole).toInt() != FPage) {
    for (int I = 0; I < FOutline->topLevelItemCount(); ++I) {
      QTreeWidgetItem* Item = FOutline->topLevelItem(I);
      if (Item->childCount() == 0 && Item->data(0, Qt::UserRole).toInt() == FPage &&
          Item->text(0).startsWith("Page ")) {
        FOutline->setCurrentItem(Item);
        break;
      }
    }
  }
  FFilling = false;
}

// Finds the next line that holds the text, ignoring case, and marks it through ShowPage. Each line
// is tested by itself, so a phrase broken over two lines is not found, and two hits in one line
// make one stop.
bool TFormReportPreview::FindNext() {
  const QString Wanted = FFind->text().trimmed();
  if (Wanted.isEmpty() || Wanted == DefaultFindText) {
    FFindStatus->setText("Type the text to find.");
    FFind->setFocus();
    FFind->selectAll();
    return false;
  }
  // Qt sends textEdited only for the user's edits, so a text set by the program is caught here.
  if (Wanted != FMatchText) FMatchPage = FMatchItem = FMatchLine = -1;
  FMatchText = Wanted;
  const int Pages = PageCount();
  // From just after the match marked, else from the top of the page shown, through the end of
  // the report and round from its start.
  const int StartPage = FMatchPage >= 0 ? FMatchPage : std::clamp(FPage, 0, std::max(0, Pages - 1));
  const std::tuple<int, int, int> Start =
      FMatchPage >= 0 ? std::make_tuple(FMatchPage, FMatchItem, FMatchLine + 1)
                      : std::make_tuple(StartPage, 0, 0);
  for (int Step = 0; Step <= Pages && Pages > 0; ++Step) {
    const int P = (StartPage + Step) % Pages;
    const std::vector<TReportItem>& Items = FDocument->Pages[size_t(P)].Items;
    for (int I = 0; I < int(Items.size()); ++I) {
      const std::vector<std::string> Lines = SearchLines(Items[size_t(I)]);
      for (int L = 0; L < int(Lines.size()); ++L) {
        const bool BeforeStart = std::make_tuple(P, I, L) < Start;
        // The start page is read from the start on the first round, up to it on the second.
        if (Step == 0 && BeforeStart) continue;
        if (Step == Pages && !BeforeStart) continue;
        if (!ToQString(Lines[size_t(L)]).contains(Wanted, Qt::CaseInsensitive)) continue;
        FMatchPage = P;
        FMatchItem = I;
        FMatchLine = L;
        FFindStatus->setText(QString("\"%1\" found on page %2.").arg(Wanted).arg(P + 1));
        ShowPage(P);
        return true;
      }
    }
  }
  FFindStatus->setText(FMatchPage >= 0
                           ? QString("No further match of \"%1\".").arg(Wanted)
                           : QString("\"%1\" is not in the report.").arg(Wanted));
  if (FMatchPage >= 0) {
    // The next search begins at the start again.
    FMatchPage = FMatchItem = FMatchLine = -1;
    ShowPage(FPage);
  }
  return false;
}

TFileDialogPort& TFormReportPreview::Dialogs(TQtFileDialogs& Platform) {
  return FOptions.FileDialogs ? *FOptions.FileDialogs : Platform;
}

// The abort is caught before the general handler, so a stopped save stays quiet while other errors
// are shown. Print and Email follow the same rule.
void TFormReportPreview::SaveFile(TReportFileKind Kind, const std::string& FileName) {
  try {
    WriteReportFile(*FDocument, Kind, FileName);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    ShowError(E.what());
  }
}

void TFormReportPreview::SaveAs() {
  std::string Filter;
  for (const TReportFileType& Type : ReportFileTypes())
    Filter += std::string(Filter.empty() ? "" : "|") + Type.Caption + "|*." + Type.Extension;
  // The kind of file follows from the name chosen, not from the filter picked in the dialog.
  if (const std::optional<std::string> FileName = AskSaveFile("Save the report as", Filter, false))
    SaveFile(ReportFileKindOf(*FileName), *FileName);
}

void TFormReportPreview::SaveAsPdf() {
  if (const std::optional<std::string> FileName =
          AskSaveFile("Save the report as a PDF file", "PDF files|*.pdf", true))
    SaveFile(rfPDF, *FileName);
}

// A name that has an extension is kept for Save As and Print; a name without one, or a save as
// PDF, gets the PDF extension.
std::string TFormReportPreview::ProposedFileName(bool Pdf) const {
  const std::string Name = ReportSaveFileName(FOptions.ExportFileName);
  return Pdf || std::filesystem::path(Name).extension().empty()
             ? WithReportExtension(Name, rfPDF)
             : Name;
}

std::optional<std::string> TFormReportPreview::AskSaveFile(const std::string& Title,
                                                           const std::string& Filter, bool Pdf) {
  TQtFileDialogs Platform(this);
  TFileDialogRequest Request;
  Request.Title = Title;
  Request.Filter = Filter;
  Request.DefaultExt = "pdf";
  Request.InitialDir = ProposedFileName(Pdf);
  return Dialogs(Platform).SaveFile(Request);
}

void TFormReportPreview::OpenArchive() {
  TQtFileDialogs Platform(this);
  TFileDialogRequest Request;
  Request.Title = "Open a report archive";
  Request.Filter = "Report archives|*.raf|All files|*";
  Request.DefaultExt = "raf";
  Request.InitialDir = ReportSaveFileName(FOptions.ArchiveFileName.empty()
                                              ? "($MyDocuments)\\ReportArchive.raf"
                                              : FOptions.ArchiveFileName);
  const std::optional<std::string> FileName = Dialogs(Platform).OpenFile(Request);
  if (FileName) ShowArchive(*FileName);
}

bool TFormReportPreview::ShowArchive(const std::string& FileName) {
  try {
    // The archive is read in full before SetDocument runs, so a file that cannot be read leaves
    // the present report on show.
    SetDocument(std::make_shared<const TReportDocument>(ReadReportArchive(FileName)));
    return true;
  } catch (const std::exception& E) {
    ShowError(E.what());
    return false;
  }
}

// Without a printer the dialog starts on printing to a file. FOptions can replace the printer
// list, the running of the dialog and the making of the printer; each falls back to the platform's
// own. The printer chosen goes into a copy of the options, so the next print starts from the
// original name again.
void TFormReportPreview::Print() {
  const QStringList Printers =
      FOptions.Printers ? FOptions.Printers() : QPrinterInfo::availablePrinterNames();
  TReportPrintChoice Initial;
  Initial.ToFile = Printers.isEmpty();
  Initial.FileName = ProposedFileName(false);
  Initial.FileKind = ReportFileKindOf(Initial.FileName);
  Initial.PrinterName = FOptions.PrinterName;
  TFormReportPrint Dialog(PageCount(), FPage, Initial, Printers, FOptions.FileDialogs,
                          FOptions.Prompt, this);
  const bool OK = FOptions.RunPrintDialog ? FOptions.RunPrintDialog(Dialog)
                                          : Dialog.exec() == QDialog::Accepted;
  if (!OK) return;
  const TReportPrintChoice Choice = Dialog.Choice();
  if (Choice.ToFile) {
    SaveFile(Choice.FileKind, Choice.FileName);
    return;
  }
  try {
    TReportOutputOptions Options = FOptions;
    Options.PrinterName = Choice.PrinterName;
    std::unique_ptr<QPrinter> Printer = FOptions.MakePrinter
                                            ? FOptions.MakePrinter(*FDocument, Options)
                                            : NewReportPrinter(*FDocument, Options);
    PrintReportPages(*Printer, *FDocument, Choice);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    ShowError(E.what());
  }
}

// The prompt service given in the options comes first; a message box over this form stands in when
// there is none.
void TFormReportPreview::ShowError(const std::string& Text) {
  if (FOptions.Prompt) {
    FOptions.Prompt->Show(pkError, Text);
  } else {
    TMessageBoxPrompt(this).Show(pkError, Text);
  }
}

void TFormReportPreview::Email() {
  if (!FOptions.Email) return;
  try {
    FOptions.Email(*FDocument);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    ShowError(E.what());
  }
}

}  // namespace bv
