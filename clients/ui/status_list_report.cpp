/*
 * Writes tab-separated report lines to a PDF, repeating up to three heading lines on each page and
 * numbering the pages. The page count is worked out before drawing, since every footer prints it.
 */
#include "clients/ui/status_list_report.h"

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QStringList>

#include "app/ui/qt_text.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

QString DefaultReportFile() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Report.pdf";
}

void WriteReportPdf(const std::vector<std::string>& Lines, const QString& FileName) {
  // Creates the folder first, as QPdfWriter does not; a failure shows up when the painter cannot
  // begin.
  QDir().mkpath(QFileInfo(FileName).absolutePath());
  QPdfWriter Writer(FileName);
  Writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                   QMarginsF(0.25, 0.25, 0.25, 0.25), QPageLayout::Inch));
  // Set before the painter starts, so that the page size and the column offsets below are both in
  // 96ths of an inch.
  Writer.setResolution(96);
  QPainter Painter;
  if (!Painter.begin(&Writer))
    throw cairn::Exception("The report could not be written to " + FromQString(FileName));
  const QRect Page = Painter.viewport();
  const int LineHeight = Painter.fontMetrics().height() + 2;
  const int Body = Page.height() - 2 * LineHeight;
  const int PerPage = std::max(1, Body / LineHeight - 2);
  // The title, print time and column titles head every page.
  const size_t Heading = std::min<size_t>(3, Lines.size());
  const size_t Rows = Lines.size() - Heading;
  // Rounds up: 100 rows at 52 a page give (100 + 51) / 52 = 2 pages. No rows still give one page.
  const int Pages = std::max<int>(1, static_cast<int>((Rows + PerPage - 1) / PerPage));
  const int Columns[] = {0, 80, 200, 340, 430, 560};
  auto Draw = [&](int Y, const std::string& Line) {
    const QStringList Cells = ToQString(Line).split('\t');
    // Cells after the sixth are dropped.
    for (int C = 0; C < Cells.size() && C < 6; ++C) Painter.drawText(Columns[C], Y, Cells[C]);
  };
  size_t Next = Heading;
  for (int PageNo = 1; PageNo <= Pages; ++PageNo) {
    if (PageNo > 1) Writer.newPage();
    int Y = LineHeight;
    for (size_t H = 0; H < Heading; ++H, Y += LineHeight) Draw(Y, Lines[H]);
    for (int R = 0; R < PerPage && Next < Lines.size(); ++R, ++Next, Y += LineHeight)
      Draw(Y, Lines[Next]);
    Painter.drawText(0, Page.height() - LineHeight,
                     QString("Page %1 of %2").arg(PageNo).arg(Pages));
  }
  Painter.end();
}

}  // namespace bv
