#pragma once
// The report layer's engine: walks a template's pipelines and lays its bands out on pages.
//
// For each record of a level's pipeline it prints the group footers and headers whose break
// field changed (a footer reads the group's last record), the detail band and, inside it, each
// subreport over its detail pipeline, which follows the master record through its data-source
// link. A master record whose subreport's pipeline is empty is left out unless that pipeline
// prints its master's band when empty. Bands that do not fit the page move to the next one
// (page footer at the bottom, page header and flagged group headers at the top); a band taller
// than a page breaks between the lines of its memos. With the odd-page option, each break of the
// report's first group starts on an odd page (a blank page is put in where needed).
//
// Text is measured through TReportMeasurer, so the engine needs no fonts of its own: the
// windows' layer measures with the fonts it paints with; a fixed-pitch measurer serves tests.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/report_document.h"
#include "app/report_pipeline.h"
#include "app/report_template.h"
#include "engine/support/date_time.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

class TReportMeasurer {
 public:
  virtual ~TReportMeasurer() = default;
  // Millimetres: the height of one line of the font, and the width of an engine text.
  virtual double LineHeight(const TReportFont& Font) = 0;
  virtual double TextWidth(const TReportFont& Font, std::string_view Text) = 0;
  // The text broken into lines no wider than Width: at blanks where it can, inside a word too
  // long for a line, and at every line break (CR LF, LF or CR) of the text.
  virtual std::vector<std::string> WrapText(const TReportFont& Font, std::string_view Text,
                                            double Width);
  // The height that rich text (RTF) takes at Width; by default, that of its plain text.
  virtual double RichTextHeight(const TReportFont& Font, std::string_view Rtf, double Width);
};

// Every character as wide as 0.6 of the font size and lines 1.2 times the size: layout without
// fonts, for tests and benchmarks.
class TFixedPitchMeasurer : public TReportMeasurer {
 public:
  double LineHeight(const TReportFont& Font) override;
  double TextWidth(const TReportFont& Font, std::string_view Text) override;
};

// The text of an RTF document without its control words and groups, for measuring.
std::string PlainTextOfRtf(std::string_view Rtf);

// A report stopped by the user; handlers let it pass silently.
class EReportCancelled : public cairn::EAbort {
 public:
  EReportCancelled() : EAbort("The report was cancelled.") {}
};

struct TReportProgress {
  int64_t Records = 0;        // records of the main pipeline done
  int64_t TotalRecords = -1;  // -1 when the pipeline cannot tell
  int32_t Pages = 0;
};

struct TReportRun {
  const TReportTemplate* Template = nullptr;
  // The pipeline a template names, or nullptr.
  std::function<TReportPipeline*(std::string_view Name)> FindPipeline;
  std::map<std::string, std::string> Parameters;  // looked up without regard to letter case
  std::function<std::string()> Title;             // {#ReportTitle}
  TReportPageSetup Page;
  std::string DocumentName = "Report";
  bool FirstGroupOnOddPage = false;
  cairn::TDateTime Now = 0;
  // Called after each record of the main pipeline; false cancels (EReportCancelled).
  std::function<bool(const TReportProgress&)> OnProgress;
};

// Lays the report out. Every reference is bound first, so that a pipeline the data does not
// offer fails (EReportTemplateError, naming it and the template) before anything is read; a
// field its pipeline does not have prints empty and is named once in the diagnostic log. A bar
// code whose data its symbology cannot encode fails naming the component. Every pipeline the
// template names is told that the report ended, also after a failure.
TReportDocument RenderReport(const TReportRun& Run, TReportMeasurer& Measurer);

// A value as a template prints it with a format: numbers through FormatFloat ("#,##0.00"),
// dates and times through FormatDateTime ("mm/dd/yyyy"), flags through "Yes;No"; no format gives
// the value's own text.
std::string FormatReportValue(const TReportValue& Value, std::string_view Format);

}  // namespace bv
