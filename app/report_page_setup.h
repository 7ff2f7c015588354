#pragma once
// The page a report prints on: the paper and its size, the orientation and the four margins, all
// in millimetres; the printer and bin by name ("Default" for the workstation's own).

#include <string>

namespace bv {

struct TReportPageSetup {
  std::string PrinterName = "Default";
  std::string BinName = "Default";
  std::string PaperName = "Letter";
  double PaperWidth = 215.9;
  double PaperHeight = 279.401;
  bool Landscape = false;
  double MarginLeft = 6.35;
  double MarginTop = 6.35;
  double MarginRight = 6.35;
  double MarginBottom = 6.35;

  // The sheet as it lies: width and height swapped in landscape.
  double PageWidth() const { return Landscape ? PaperHeight : PaperWidth; }
  double PageHeight() const { return Landscape ? PaperWidth : PaperHeight; }
  double PrintableWidth() const { return PageWidth() - MarginLeft - MarginRight; }
  double PrintableHeight() const { return PageHeight() - MarginTop - MarginBottom; }
};

}  // namespace bv
