/*
 * Draws laid-out report pages with Qt and measures text for the layout, both with fonts from
 * QtReportFont so that lines fit as they were measured. Report coordinates are millimetres:
 * PaintReportPage derives a TScale from the device's resolution and passes the page's items in
 * order to PaintItem, while TQtReportMeasurer converts pixels back to millimetres. WriteReportPdf
 * runs PaintReport into memory, adds the document information and only then fills the file.
 */
#include "app/ui/report_painter.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include "app/report_pdf_info.h"
#include "app/ui/qt_text.h"
#include "app/ui/rtf_codec.h"
#include "engine/support/codepage.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

constexpr double MillimetresPerInch = 25.4;

// The colour is packed as 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0.
QColor ColourOf(uint32_t Rgb) {
  return QColor(int((Rgb >> 16) & 0xFF), int((Rgb >> 8) & 0xFF), int(Rgb & 0xFF));
}

Qt::Alignment AlignmentOf(TReportAlignment Alignment) {
  switch (Alignment) {
    case raCenter:
      return Qt::AlignHCenter;
    case raRight:
      return Qt::AlignRight;
    default:
      return Qt::AlignLeft;
  }
}

// Millimetres to the painter's device pixels.
struct TScale {
  // Pixels per millimetre across and down. At 1200 dots per inch that is 1200 / 25.4, about 47.24,
  // so 10 mm become about 472 pixels.
  double X, Y;
  QRectF Rect(double Left, double Top, double Width, double Height) const {
    return QRectF(Left * X, Top * Y, Width * X, Height * Y);
  }
};

void PaintText(QPainter& Painter, const TScale& Scale, const TReportItem& Item) {
  Painter.setFont(QtReportFont(Item.Font));
  Painter.setPen(ColourOf(Item.Font.Color));
  const Qt::Alignment Align = AlignmentOf(Item.Alignment) | Qt::AlignTop;
  double Top = Item.Top;
  for (const std::string& Line : Item.Lines) {
    // The lines were broken by the layout already, so each is drawn as a single line and may run
    // past its box instead of being wrapped or cut.
    Painter.drawText(Scale.Rect(Item.Left, Top, Item.Width, Item.LineHeight),
                     int(Align | Qt::TextSingleLine | Qt::TextDontClip), ToQString(Line));
    Top += Item.LineHeight;
  }
}

void PaintRichText(QPainter& Painter, const TScale& Scale, const TReportItem& Item) {
  QTextDocument Document;
  // Set before the text is laid out, so that point sizes are converted at this device's resolution
  // and not the screen's.
  Document.documentLayout()->setPaintDevice(Painter.device());
  Document.setDefaultFont(QtReportFont(Item.Font));
  LoadRichText(Document, Item.Lines.empty() ? std::string_view() : Item.Lines[0]);
  // Qt's default margin would shift the text and narrow its lines. RichTextHeight sets zero as
  // well, so the measured height matches what is painted.
  Document.setDocumentMargin(0);
  const QRectF Box = Scale.Rect(Item.Left, Item.Top, Item.Width, Item.Height);
  Document.setTextWidth(Box.width());
  Painter.save();
  Painter.translate(Box.topLeft());
  // The rectangle also clips: text below the item's height is not drawn.
  Document.drawContents(&Painter, QRectF(0, 0, Box.width(), Box.height()));
  Painter.restore();
}

void PaintItem(QPainter& Painter, const TScale& Scale, const TReportItem& Item) {
  const QRectF Box = Scale.Rect(Item.Left, Item.Top, Item.Width, Item.Height);
  // Filled first, so that the item's content lies on top of it.
  if (Item.Background) Painter.fillRect(Box, ColourOf(*Item.Background));
  switch (Item.Kind) {
    case riText:
      PaintText(Painter, Scale, Item);
      break;
    case riRichText:
      PaintRichText(Painter, Scale, Item);
      break;
    case riLine: {
      // Pen widths are in points, 72 to the inch: 1 point at 1200 dots per inch is about 16.7
      // pixels.
      Painter.setPen(
          QPen(ColourOf(Item.PenColor), Item.PenWidth / 72 * MillimetresPerInch * Scale.X));
      // The line is the diagonal of the box, so a height of 0 makes it horizontal and a width of 0
      // vertical.
      Painter.drawLine(Box.topLeft(), Box.bottomRight());
      break;
    }
    case riShape: {
      // Width 0 needs NoPen, because Qt draws a pen of width 0 as a line one pixel wide.
      if (Item.PenWidth > 0)
        Painter.setPen(
            QPen(ColourOf(Item.PenColor), Item.PenWidth / 72 * MillimetresPerInch * Scale.X));
      else
        Painter.setPen(Qt::NoPen);
      Painter.setBrush(Item.Fill ? QBrush(ColourOf(*Item.Fill)) : QBrush(Qt::NoBrush));
      if (Item.Shape == rsEllipse)
        Painter.drawEllipse(Box);
      else if (Item.Shape == rsRoundRect)
        Painter.drawRoundedRect(Box, 2 * Scale.X, 2 * Scale.Y);
      else
        Painter.drawRect(Box);
      // The items share one painter, so the fill must not carry over to the next.
      Painter.setBrush(Qt::NoBrush);
      break;
    }
    case riImage: {
      if (!Item.Image) break;
      QImage Image;
      // Image data that Qt cannot decode leaves a gap; the rest of the page is still painted.
      if (!Image.loadFromData(Item.Image->data(), int(Item.Image->size()))) break;
      QRectF Target = Box;
      if (Item.KeepAspect && Image.width() > 0 && Image.height() > 0) {
        // The largest size with the image's proportions, centred: 200 by 100 in a box of 50 by 50
        // becomes 50 by 25, with 12.5 free above and below.
        const QSizeF Size = QSizeF(Image.size()).scaled(Box.size(), Qt::KeepAspectRatio);
        Target = QRectF(Box.center() - QPointF(Size.width() / 2, Size.height() / 2), Size);
      }
      Painter.drawImage(Target, Image);
      break;
    }
    case riBars:
      for (const TReportBar& Bar : Item.Bars)
        Painter.fillRect(
            Scale.Rect(Item.Left + Bar.Left, Item.Top + Bar.Top, Bar.Width, Bar.Height), Qt::black);
      break;
  }
  // Drawn after the content so that neither background nor text covers the frame; the other kinds
  // ignore Border.
  if (Item.Border > 0 && (Item.Kind == riText || Item.Kind == riRichText)) {
    Painter.setPen(QPen(Qt::black, Item.Border / 72 * MillimetresPerInch * Scale.X));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(Box);
  }
}

QPageLayout LayoutOf(const TReportPageSetup& Page) {
  // ExactMatch keeps an unusual paper size from being snapped to a similar standard one.
  const QPageSize Size(QSizeF(Page.PaperWidth, Page.PaperHeight), QPageSize::Millimeter, QString(),
                       QPageSize::ExactMatch);
  // With zero margins the painter's origin is the paper's corner, from which item positions count.
  return QPageLayout(Size, Page.Landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

}  // namespace

QString ReportFontFamily(const std::string& TemplateName) {
  // Templates name Windows fonts; the metric-compatible Liberation faces keep their layout, and
  // naming them outright keeps a report the same whatever other fonts the machine has.
  static const QHash<QString, QString> Substitutes = {
      {"arial", "Liberation Sans"},         {"helvetica", "Liberation Sans"},
      {"ms sans serif", "Liberation Sans"}, {"microsoft sans serif", "Liberation Sans"},
      {"tahoma", "Liberation Sans"},        {"verdana", "Liberation Sans"},
      {"segoe ui", "Liberation Sans"},      {"calibri", "Liberation Sans"},
      {"arial narrow", "Liberation Sans"},  {"times new roman", "Liberation Serif"},
      {"times", "Liberation Serif"},        {"ms serif", "Liberation Serif"},
      {"georgia", "Liberation Serif"},      {"cambria", "Liberation Serif"},
      {"courier new", "Liberation Mono"},   {"courier", "Liberation Mono"},
      {"consolas", "Liberation Mono"},      {"lucida console", "Liberation Mono"},
  };
  const QString Name = QString::fromStdString(TemplateName).trimmed();
  // Case and outer blanks are ignored. The table wins even over an installed font of that name; a
  // name outside it is kept if installed, and anything else, also an empty name, ends at the last
  // line.
  if (const auto It = Substitutes.find(Name.toLower()); It != Substitutes.end()) return *It;
  if (!Name.isEmpty() && QFontDatabase::hasFamily(Name)) return Name;
  return "Liberation Sans";
}

QFont QtReportFont(const TReportFont& Font) {
  QFont Result(ReportFontFamily(Font.Name));
  Result.setPointSizeF(Font.Size);
  Result.setBold(Font.Bold);
  Result.setItalic(Font.Italic);
  Result.setUnderline(Font.Underline);
  Result.setStrikeOut(Font.StrikeOut);
  // Measuring and painting must share these two settings, or a line could come out wider than the
  // layout allowed for.
  Result.setHintingPreference(QFont::PreferNoHinting);
  Result.setKerning(false);
  return Result;
}

// The small image is never painted on; it only lends its resolution to the font metrics. 1200 /
// 0.0254 rounds to 47244 dots per metre.
TQtReportMeasurer::TQtReportMeasurer() : FDevice(8, 8, QImage::Format_ARGB32) {
  const int DotsPerMetre = int(ReportResolution / 0.0254 + 0.5);
  FDevice.setDotsPerMeterX(DotsPerMetre);
  FDevice.setDotsPerMeterY(DotsPerMetre);
}

TQtReportMeasurer::TMetrics& TQtReportMeasurer::MetricsOf(const TReportFont& Font) {
  // Underline, strike-out and colour are left out of the key, as they do not change the measured
  // sizes.
  const auto Key = std::make_tuple(Font.Name, Font.Size, Font.Bold, Font.Italic);
  auto It = FMetrics.find(Key);
  if (It != FMetrics.end()) return It->second;
  TMetrics Metrics;
  Metrics.Font = QtReportFont(Font);
  Metrics.LineSpacing = QFontMetricsF(Metrics.Font, &FDevice).lineSpacing();
  // A std::map does not move its entries, so references handed out earlier survive later
  // insertions.
  return FMetrics.emplace(Key, std::move(Metrics)).first->second;
}

double TQtReportMeasurer::LineHeight(const TReportFont& Font) {
  return MetricsOf(Font).LineSpacing / ReportResolution * MillimetresPerInch;
}

double TQtReportMeasurer::TextWidth(const TReportFont& Font, std::string_view Text) {
  const QFontMetricsF Metrics(MetricsOf(Font).Font, &FDevice);
  return Metrics.horizontalAdvance(ToQString(Text)) / ReportResolution * MillimetresPerInch;
}

double TQtReportMeasurer::RichTextHeight(const TReportFont& Font, std::string_view Rtf,
                                         double Width) {
  QTextDocument Document;
  Document.documentLayout()->setPaintDevice(&FDevice);
  Document.setDefaultFont(MetricsOf(Font).Font);
  LoadRichText(Document, Rtf);
  Document.setDocumentMargin(0);
  // Millimetres to pixels for the line width, then the height goes back the other way: 127 mm are
  // 5 inches, or 6000 pixels.
  Document.setTextWidth(Width / MillimetresPerInch * ReportResolution);
  return Document.documentLayout()->documentSize().height() / ReportResolution * MillimetresPerInch;
}

void PaintReportPage(QPainter& Painter, const TReportDocument& Document, size_t Page) {
  if (Page >= Document.Pages.size()) return;
  QPaintDevice* Device = Painter.device();
  const TScale Scale{Device->logicalDpiX() / MillimetresPerInch,
                     Device->logicalDpiY() / MillimetresPerInch};
  // Gives the caller's painter back its own pen, brush and render hints after the page.
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing);
  for (const TReportItem& Item : Document.Pages[Page].Items) PaintItem(Painter, Scale, Item);
  Painter.restore();
}

void PaintReport(QPainter& Painter, QPagedPaintDevice& Device, const TReportDocument& Document,
                 const std::function<bool(size_t Page)>& Progress) {
  for (size_t Page = 0; Page < Document.Pages.size(); ++Page) {
    if (Page > 0) Device.newPage();
    PaintReportPage(Painter, Document, Page);
    // Stopping is an exception, so in WriteReportPdf it skips the commit and a file already there
    // stays as it was.
    if (Progress && !Progress(Page + 1)) throw EReportCancelled();
  }
}

void WriteReportPdf(const TReportDocument& Document, const std::string& FileName,
                    const std::function<bool(size_t Page)>& Progress) {
  const std::string Title =
      Document.Info.PDFTitle.empty() ? Document.DocumentName : Document.Info.PDFTitle;
  // A file that cannot be written is said before the pages are painted.
  QSaveFile File(ToQString(FileName));
  if (!File.open(QIODevice::WriteOnly))
    throw cairn::Exception("The report cannot be written to " + FileName + ": " +
                           FromQString(File.errorString()));
  QByteArray Written;
  {
    // The block's end matters: painter, writer and buffer are destroyed in that order, which
    // finishes the PDF. Before that, Written is incomplete.
    QBuffer Buffer(&Written);
    Buffer.open(QIODevice::WriteOnly);
    QPdfWriter Writer(&Buffer);
    // Resolution and layout are set before the painter starts, because it opens the first page
    // with them.
    Writer.setResolution(ReportResolution);
    Writer.setPageLayout(LayoutOf(Document.Page));
    Writer.setTitle(ToQString(Title));
    Writer.setCreator("Brondevalle");
    QPainter Painter(&Writer);
    PaintReport(Painter, Writer, Document, Progress);
  }
  // The platform's writer sets no author: the document information is set on the whole file.
  const std::string Pdf = PdfWithDocumentInfo(std::string_view(Written.constData(),
                                                               size_t(Written.size())),
                                              {Title, Document.Info.PDFAuthor, "Brondevalle"});
  // The bytes go to a temporary file that commit renames to the target; a short write never gets
  // as far as the commit.
  if (File.write(Pdf.data(), qint64(Pdf.size())) != qint64(Pdf.size()) || !File.commit())
    throw cairn::Exception("The report cannot be written to " + FileName + ": " +
                           FromQString(File.errorString()));
}

}  // namespace bv
