#pragma once
// A laid-out report: its pages, each a list of items placed in millimetres from the sheet's
// top left corner, ready for a painter (the preview, the printer, a PDF file). Texts are engine
// text, already broken into the lines they print on.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/report_page_setup.h"
#include "app/report_template.h"

namespace bv {

enum TReportItemKind : uint8_t { riText, riRichText, riLine, riShape, riImage, riBars };

struct TReportBar {
  double Left, Top, Width, Height;  // millimetres within the item
};

struct TReportItem {
  TReportItemKind Kind = riText;
  double Left = 0, Top = 0, Width = 0, Height = 0;
  // Texts: one entry per printed line; rich text: the stored RTF in Lines[0].
  std::vector<std::string> Lines;
  TReportFont Font;
  TReportAlignment Alignment = raLeft;
  double LineHeight = 0;
  std::optional<uint32_t> Background;
  double Border = 0;
  // Lines and shapes: a line runs from (Left, Top) to (Left + Width, Top + Height).
  double PenWidth = 0;
  uint32_t PenColor = 0;
  std::optional<uint32_t> Fill;
  TReportShape Shape = rsRectangle;
  // Pictures: the encoded image (any format the painter reads).
  std::shared_ptr<const std::vector<uint8_t>> Image;
  bool KeepAspect = true;
  // Bar codes: the bars, black on white.
  std::vector<TReportBar> Bars;
};

struct TReportPage {
  std::vector<TReportItem> Items;
};

struct TReportDocument {
  TReportPageSetup Page;
  std::string DocumentName;
  std::vector<TReportPage> Pages;
};

}  // namespace bv
