#pragma once
// The report layer's drawing: a measurer with the fonts the pages are painted with, and the
// painting of laid-out pages on any paint device (a PDF file, the printer, the preview).

#include <QFont>
#include <QImage>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "app/report_document.h"
#include "app/report_engine.h"

class QPainter;
class QPagedPaintDevice;

namespace bv {

// Measures at the resolution the PDF files are written in, without hinting, so that widths grow
// with the font size as they print.
class TQtReportMeasurer : public TReportMeasurer {
 public:
  TQtReportMeasurer();
  double LineHeight(const TReportFont& Font) override;
  double TextWidth(const TReportFont& Font, std::string_view Text) override;
  double RichTextHeight(const TReportFont& Font, std::string_view Rtf, double Width) override;

 private:
  struct TMetrics {
    QFont Font;
    double LineSpacing = 0;  // pixels
  };
  TMetrics& MetricsOf(const TReportFont& Font);
  QImage FDevice;
  std::map<std::tuple<std::string, double, bool, bool>, TMetrics> FMetrics;
};

// The resolution of the PDF files and of measuring.
inline constexpr int ReportResolution = 1200;

// The family a template's font name prints in: a fixed face for the Windows names.
QString ReportFontFamily(const std::string& TemplateName);
// The Qt font of a report font (points, no hinting).
QFont QtReportFont(const TReportFont& Font);

// Paints one page on a painter whose device shows the whole sheet (no margins of its own).
void PaintReportPage(QPainter& Painter, const TReportDocument& Document, size_t Page);

// Paints every page on the device, a new page between them; Progress is told each page done
// and may stop the painting (false).
void PaintReport(QPainter& Painter, QPagedPaintDevice& Device, const TReportDocument& Document,
                 const std::function<bool(size_t Page)>& Progress = {});

// Writes the document to a PDF file, replacing it only once the whole file is written; raises
// cairn::Exception naming the file when it cannot be written.
void WriteReportPdf(const TReportDocument& Document, const std::string& FileName,
                    const std::function<bool(size_t Page)>& Progress = {});

}  // namespace bv
