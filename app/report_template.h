#pragma once
// The report template as the report layer reads it from a ".rtm" file of the data directory: a
// JSON document of our own (templates/README.md describes it for template writers). It holds the
// page, the bands of the report (title, page header and footer, group headers and footers that
// print when a field's value changes, detail, summary), subreports that print a detail
// pipeline's records inside a band, and components: texts with field, parameter and system
// references, memos (plain or rich text), sums and counts, lines, shapes, pictures, bar codes,
// multi-column labels and crosstabs. A template holds no code: its only expressions are
// references and aggregates.
//
// Loading checks the whole document and refuses, naming the file and the place it stopped, a
// malformed template, one of another report engine and one of an unknown format version.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/report_page_setup.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

// Raised for a template that cannot be read, and for a template whose pipelines and fields
// the report's data does not offer.
class EReportTemplateError : public cairn::Exception {
 public:
  using Exception::Exception;
};

inline constexpr std::string_view ReportTemplateFormatKey = "brondevalleReport";
inline constexpr int ReportTemplateFormatVersion = 1;

struct TReportFont {
  std::string Name = "Arial";
  double Size = 10;  // points
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  uint32_t Color = 0;  // 0xRRGGBB
  friend bool operator==(const TReportFont&, const TReportFont&) = default;
};

enum TReportAlignment : uint8_t { raLeft, raCenter, raRight };

enum TReportRefKind : uint8_t { rkField, rkParameter, rkSystem };

// A field of a pipeline ("" for the pipeline of the band's level), a report parameter or a
// system variable, with the format its value prints in ("" for the value's own text).
struct TReportRef {
  TReportRefKind Kind = rkField;
  std::string Pipeline;
  std::string Name;
  std::string Format;
};

enum TReportSystemVariable : uint8_t {
  svPageNumber,
  svPageCount,
  svPageNofM,
  svPrintDate,
  svPrintTime,
  svPrintDateTime,
  svDocumentName,
  svReportTitle,
  svRecordNo,
};

// The system variable of a name (letter case aside); nullopt when there is none.
std::optional<TReportSystemVariable> SystemVariableOf(std::string_view Name);

struct TReportTextPiece {
  bool IsRef = false;
  std::string Literal;  // engine text
  TReportRef Ref;
};

// Splits a text with "{Pipeline.Field|format}", "{Field}", "{@Parameter}" and "{#Variable}"
// references ("{{" and "}}" stand for the braces themselves); raises a plain Exception saying
// what is wrong.
std::vector<TReportTextPiece> ParseReportText(std::string_view Text);

enum TReportCompare : uint8_t {
  rcEquals,
  rcNotEquals,
  rcEmpty,
  rcNotEmpty,
  rcLess,
  rcGreater,
  rcAllOf,  // every one of Parts holds
  rcAnyOf,  // at least one of Parts holds
};

// When a band or component prints: a reference compared with a value, or a list of such
// conditions of which all or any must hold.
struct TReportCondition {
  TReportRef Ref;
  TReportCompare Compare = rcNotEmpty;
  std::string Value;  // engine text
  std::vector<TReportCondition> Parts;
};

enum TReportComponentKind : uint8_t {
  rcText,  // labels, fields, parameters, system variables and memos
  rcCalc,
  rcLine,
  rcShape,
  rcImage,
  rcBarcode,
  rcSubreport,
  rcCrosstab,
};

enum TReportRichMode : uint8_t { rmPlain, rmRich, rmAuto };
enum TReportCalcFunction : uint8_t { cfSum, cfCount, cfMin, cfMax, cfAverage };
enum TReportResetScope : uint8_t { rsReport, rsPage, rsGroup };
enum TReportShape : uint8_t { rsRectangle, rsRoundRect, rsEllipse };

struct TReportLevel;
struct TReportCrosstab;

struct TReportComponent {
  TReportComponentKind Kind = rcText;
  std::string Name;  // the template's name for it, or its place in the template
  double Left = 0, Top = 0, Width = 0, Height = 0;  // millimetres within the band
  TReportFont Font;
  TReportAlignment Alignment = raLeft;
  bool WordWrap = false;
  bool Stretch = false;  // grows downwards to show all its text (memos)
  std::optional<uint32_t> Background;
  double Border = 0;  // points; 0 draws none
  std::optional<TReportCondition> PrintWhen;

  // Texts, calculations' formats, bar codes' data.
  std::vector<TReportTextPiece> Text;
  bool BlankWhenZero = false;
  TReportRichMode Rich = rmPlain;

  // Calculations: over the records of the level whose pipeline is CalcPipeline.
  TReportCalcFunction Function = cfSum;
  std::optional<TReportRef> CalcField;
  std::string CalcPipeline;
  TReportResetScope Reset = rsReport;
  int32_t ResetGroup = -1;
  bool Distinct = false;
  std::string Format;

  // Lines and shapes; a line runs from (Left, Top) to (Left + Width, Top + Height).
  double PenWidth = 0.5;  // points
  uint32_t PenColor = 0;
  std::optional<uint32_t> Fill;
  TReportShape Shape = rsRectangle;

  // Pictures: a file (resolved against the template's folder) or a field.
  std::string ImageFile;
  std::optional<TReportRef> ImageField;
  bool KeepAspect = true;

  // Bar codes: the symbology's name and zint number, and whether the text prints under it.
  std::string SymbologyName;
  int32_t Symbology = 0;
  bool ShowText = true;

  std::shared_ptr<TReportLevel> Child;  // subreports
  std::shared_ptr<TReportCrosstab> Crosstab;
};

struct TReportBand {
  std::string Name;  // "detail", "groups/0/header" ...
  double Height = 0;
  std::vector<TReportComponent> Components;
  std::optional<TReportCondition> PrintWhen;
  bool PrintOnFirstPage = true;  // page headers and footers
  bool PrintOnLastPage = true;
};

struct TReportGroup {
  TReportRef BreakOn;
  bool NewPage = false;        // each break after the first starts a new page
  bool ReprintHeader = false;  // the header prints again at the top of each further page
  std::optional<TReportBand> Header;
  std::optional<TReportBand> Footer;
};

// Detail bands side by side, as on sheets of labels.
struct TReportColumns {
  int32_t Count = 1;
  double Width = 0;  // 0: the printable width shared out
  double Gap = 0;
  bool Down = false;  // fill each column top to bottom before the next; else across rows
};

// The main report or a subreport.
struct TReportLevel {
  std::string Pipeline;  // "" prints the detail band once
  std::optional<TReportBand> Title;
  std::optional<TReportBand> PageHeader;  // main report only
  std::optional<TReportBand> PageFooter;  // main report only
  std::optional<TReportBand> Detail;
  std::optional<TReportBand> Summary;
  std::vector<TReportGroup> Groups;
  TReportColumns Columns;
};

struct TReportCrosstab {
  std::string Pipeline;
  std::vector<TReportRef> Rows;  // one row per distinct set of these values
  TReportRef Column;             // one column per distinct value
  std::optional<TReportRef> Value;
  TReportCalcFunction Function = cfSum;
  std::vector<std::string> RowCaptions;
  std::string TotalCaption = "Total";
  double RowWidth = 30, CellWidth = 18, CellHeight = 5;
  bool Totals = true;
  std::string Format;
  TReportFont Font;
};

// A report's own data: a pipeline of that name over the rows of one SELECT, and the query
// designer's choices that made it (their JSON text, "" when none) unless the SQL was written by
// hand.
struct TReportDataView {
  std::string Name;  // engine text, as the pipeline is named
  std::string SQL;   // engine text
  bool HandEdited = false;
  std::string Designer;  // UTF-8 JSON object
  friend bool operator==(const TReportDataView&, const TReportDataView&) = default;
};

struct TReportTemplate {
  std::string FileName;
  std::string Name;
  std::optional<TReportPageSetup> Page;  // nullopt: the report's own page setup
  std::string DocumentName;              // "" keeps the report's own
  TReportFont Font;
  TReportLevel Main;
  std::vector<TReportDataView> DataViews;
};

// Reads a template file. Raises EReportTemplateError naming the file: when it cannot be read,
// is larger than MaximumTemplateSize, was made by another report engine, is not one of ours,
// or is malformed (with the line and column, or the place in the document, where it stopped).
TReportTemplate LoadReportTemplate(const std::string& FileName);
TReportTemplate ParseReportTemplate(std::string_view Document, const std::string& FileName);

inline constexpr size_t MaximumTemplateSize = 16 * 1024 * 1024;
inline constexpr int MaximumTemplateDepth = 64;

// The paper sizes a template may name without giving the size, in millimetres.
struct TPaperSize {
  const char* Name;
  double Width, Height;
};
const TPaperSize* FindPaperSize(std::string_view Name);

// Copies the report templates the program ships (compiled-in resources under ":/templates/")
// into a data directory, keeping any file of the same name already there. Answers the names
// copied; raises cairn::Exception naming a file that cannot be written.
std::vector<std::string> InstallReportTemplates(const std::string& Directory);

// The template document with its data views replaced by Views (none: the key is left out); the
// rest of the document keeps its keys in their order (comments are dropped). Raises
// EReportTemplateError when the document cannot be read.
std::string TemplateWithDataViews(std::string_view Document,
                                  const std::vector<TReportDataView>& Views,
                                  const std::string& FileName);

// Every pipeline the template names, in the order first named.
std::vector<std::string> TemplatePipelines(const TReportTemplate& Template);

}  // namespace bv
