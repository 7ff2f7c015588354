#pragma once
// A laid-out report: its pages, each a list of items placed in millimetres from the sheet's
// top left corner, ready for a painter (the preview, the printer, a PDF file). Texts are engine
// text, already broken into the lines they print on.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/report_page_setup.h"
#include "app/report_pipeline.h"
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

// What the files a report is written to say about it, as the report's settings give it: the
// PDF's document information ("" title: the document name), the RTF's and the spreadsheet's.
struct TReportDocumentInfo {
  std::string PDFAuthor;
  std::string PDFTitle;
  std::string RTFApplication = "ReportBuilder";
  std::string RTFAuthor = "ReportBuilder";
  std::string RTFTitle = "Report";
  std::string RTFDefaultFont = "Arial";
  std::string XLSApplication = "ReportBuilder";
  std::string XLSAuthor = "ReportBuilder";
  std::string XLSSubject = "Report";
  std::string XLSWorksheet = "Report";
  std::string XLSTitle = "Brondevalle Report";
  friend bool operator==(const TReportDocumentInfo&, const TReportDocumentInfo&) = default;
};

// A break of one of the main report's groups (Level 0 the first group), with the value it broke
// on and the page its header begins on: the preview's outline.
struct TReportOutlineEntry {
  int32_t Level = 0;
  std::string Text;  // engine text
  int32_t Page = 0;
  friend bool operator==(const TReportOutlineEntry&, const TReportOutlineEntry&) = default;
};

// One value of a detail row as its component printed it: the typed value (numbers, dates) and
// its printed text; a component that did not print is null.
struct TReportCell {
  TReportValueKind Kind = rvNull;
  double Number = 0;
  std::string Text;  // engine text
  friend bool operator==(const TReportCell&, const TReportCell&) = default;
};

// A record of the main report's detail band: its texts in the order of their columns on the
// band (left to right), for the spreadsheet.
struct TReportDataRow {
  int32_t Page = 0;
  std::vector<TReportCell> Cells;
  friend bool operator==(const TReportDataRow&, const TReportDataRow&) = default;
};

struct TReportDocument {
  TReportPageSetup Page;
  std::string DocumentName;
  std::vector<TReportPage> Pages;
  TReportDocumentInfo Info;
  std::vector<TReportOutlineEntry> Outline;
  // The detail band's columns (the field each prints, else the component's name) and rows.
  std::vector<std::string> Columns;
  std::vector<TReportDataRow> Rows;
};

}  // namespace bv
