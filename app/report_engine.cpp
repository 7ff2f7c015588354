/*
 * Lays a report template out into pages of placed items by walking the records of its pipelines.
 * Binding comes first and ties field references to their pipelines; then the main level runs
 * record by record, bands are composed into blocks relative to their top, and the blocks are
 * placed on the page, which may start a new one. A subreport runs the same loop inside its
 * master's band, a crosstab prints rows of cells. The bands share one vertical position, the
 * running calculations and the current record, so resets, accumulation and printing must keep
 * their order.
 */
#include "app/report_engine.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>

#include "app/diagnostic_log.h"
#include "app/report_barcode.h"
#include "engine/support/conversions.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

// Stand-ins for the page numbers inside laid-out text, replaced once the page (or the count of
// pages) is known. Template text cannot hold them: they are control characters.
constexpr char PageNumberMark = '\x02';
constexpr char PageCountMark = '\x01';

// Millimetres between a crosstab cell's border and its text.
constexpr double CellPadding = 1.0;

// Laid-out items of one band, placed relative to the band's top; X is already final.
struct TBlock {
  double Height = 0;
  std::vector<TReportItem> Items;
  double FlowShift = 0;  // how far the components wholly above the flow that follows grew
};

struct TAccumulator {
  double Sum = 0;
  int64_t Count = 0;
  double Min = 0, Max = 0;
  // The kind of the values taken: the lowest and highest date print as dates.
  TReportValueKind Kind = rvNumber;
  // The texts a calculation of distinct values has already taken; a reset empties it with the
  // rest.
  std::set<std::string> Seen;
};

struct TCalcInfo {
  const TReportComponent* Component = nullptr;
  const TReportLevel* Level = nullptr;  // where it sits
  TReportPipeline* Over = nullptr;      // whose records it takes
};

// A level being printed: the main report or one run of a subreport.
struct TLevelRun {
  const TReportLevel* Level = nullptr;
  TReportPipeline* Pipeline = nullptr;
  double X = 0;
  bool Main = false;
  int64_t RecordNo = 0;
  // How many of the main level's groups, counted from the outermost, are between their header and
  // their footer. StartPage reprints headers of just these.
  int32_t OpenGroups = 0;
  // Columns of the detail band.
  int32_t Column = 0;
  double ColumnWidth = 0;
  // RowTop and RowHeight serve columns filled across, ColumnTop and ColumnsBottom columns filled
  // downwards. They mean something only while InColumns is set.
  double RowTop = 0, RowHeight = 0, ColumnTop = 0, ColumnsBottom = 0;
  bool InColumns = false;
};

bool HasMark(const std::vector<std::string>& Lines, char Mark) {
  for (const std::string& Line : Lines)
    if (Line.find(Mark) != std::string::npos) return true;
  return false;
}

// The search goes on behind the inserted text, so a line that holds the mark twice gets both
// replaced. The lines are not broken again: they were wrapped with the one-character mark in the
// number's place.
void ReplaceMark(std::vector<std::string>& Lines, char Mark, const std::string& Text) {
  for (std::string& Line : Lines) {
    for (size_t At = Line.find(Mark); At != std::string::npos;
         At = Line.find(Mark, At + Text.size()))
      Line.replace(At, 1, Text);
  }
}

std::string TrimmedRight(std::string_view Text) {
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  return std::string(Text);
}

std::string NumberText(double Value) {
  return cairn::FloatToStr(Value);
}

// These kinds can run over several pages, so they never become items of a block; PrintBand runs
// them between the static parts of the band.
bool IsFlow(const TReportComponent& C) {
  return C.Kind == rcSubreport || C.Kind == rcCrosstab;
}

bool ReadsFields(const std::optional<TReportCondition>& Condition) {
  if (!Condition) return false;
  if (Condition->Compare == rcAllOf || Condition->Compare == rcAnyOf) {
    for (const TReportCondition& Part : Condition->Parts)
      if (ReadsFields(Part)) return true;
    return false;
  }
  return Condition->Ref.Kind == rkField;
}

// Whether what a band prints depends on the records its pipelines are on.
bool ReadsFields(const std::optional<TReportBand>& Band) {
  if (!Band) return false;
  if (ReadsFields(Band->PrintWhen)) return true;
  // A calculation does not count as reading fields here: it prints what was accumulated, which
  // does not change with the record the pipeline stands on.
  for (const TReportComponent& C : Band->Components) {
    if (ReadsFields(C.PrintWhen) || C.ImageField) return true;
    for (const TReportTextPiece& Piece : C.Text)
      if (Piece.IsRef && Piece.Ref.Kind == rkField) return true;
  }
  return false;
}

class TRenderer {
 public:
  TRenderer(const TReportRun& Run, TReportMeasurer& Measurer)
      : FRun(Run), FTemplate(*Run.Template), FMeasurer(Measurer) {}

  TReportDocument Render() {
    // Every pipeline read is told that the report ended, whatever happens.
    cairn::TScopeExit Ended([this] {
      for (TReportPipeline* Pipeline : FUsed) {
        // A pipeline that raises here must neither keep the others from being told nor hide the
        // error that ended the report.
        try {
          Pipeline->ReportEnded();
        } catch (...) {
        }
      }
    });
    // Binding fills FRefs, where Value looks fields up with at(), so it has to be complete before
    // the first band is composed.
    Bind();
    FDocument.Page = FRun.Page;
    FDocument.DocumentName = FRun.DocumentName;
    TLevelRun Main;
    Main.Level = &FTemplate.Main;
    Main.Pipeline = PipelineOfLevel(FTemplate.Main);
    Main.X = FRun.Page.MarginLeft;
    Main.Main = true;
    // FMain points at a local of this method. Its readers all run within StartPage, RunLevel and
    // Finish below, before the local goes away.
    FMain = &Main;
    FFooterReadsFields = ReadsFields(FTemplate.Main.PageFooter);
    if (Main.Pipeline) FTotal = Main.Pipeline->RecordCount();
    // The first page opens before any level is running, so a record number in its header prints 0.
    StartPage();
    RunLevel(Main);
    Finish();
    return std::move(FDocument);
  }

 private:
  // ---- Binding

  [[noreturn]] void Fail(const std::string& What) const {
    throw EReportTemplateError("The report template " + FTemplate.FileName + " " + What);
  }

  // Names are matched without regard to case, so Orders and ORDERS meet in one entry of FUsed.
  // That list is also what Render goes through to tell the pipelines that the report ended.
  TReportPipeline* Pipeline(const std::string& Name) {
    for (TReportPipeline* Known : FUsed)
      if (cairn::CompareTextNoCase(Known->Name(), Name) == 0) return Known;
    TReportPipeline* Found = FRun.FindPipeline ? FRun.FindPipeline(Name) : nullptr;
    if (!Found) Fail("names the pipeline " + Name + ", which does not exist.");
    FUsed.push_back(Found);
    return Found;
  }

  TReportPipeline* PipelineOfLevel(const TReportLevel& Level) {
    return Level.Pipeline.empty() ? nullptr : Pipeline(Level.Pipeline);
  }

  // The address of the reference is the key under which Value finds the pipeline again, so the
  // template must stay where it is, unchanged, while it renders. Parameters and system variables
  // need no pipeline and get no entry. A field that names no pipeline belongs to the one of its
  // level, or of its calculation or crosstab.
  void BindRef(const TReportRef& Ref, TReportPipeline* Own, const std::string& Where) {
    if (Ref.Kind == rkParameter) return;
    if (Ref.Kind == rkSystem) return;
    TReportPipeline* Of = Ref.Pipeline.empty() ? Own : Pipeline(Ref.Pipeline);
    if (!Of) Fail("names the field " + Ref.Name + " in " + Where + ", which reads no pipeline.");
    if (!Of->HasField(Ref.Name)) {
      // A misspelt or dropped field blanks that value, not the whole report; the log names it
      // once, however often the template refers to it.
      const std::string Missing = Of->Name() + "." + Ref.Name;
      if (FMissingFields.insert(cairn::AnsiUpperCase(Missing)).second)
        LogError("Report", "The report template " + FTemplate.FileName + " names the field " +
                               Ref.Name + " of the pipeline " + Of->Name() + ", which " +
                               Of->Name() + " does not have; it prints empty.");
      FRefs[&Ref] = nullptr;
      return;
    }
    FRefs[&Ref] = Of;
  }

  void BindCondition(const TReportCondition& Condition, TReportPipeline* Own,
                     const std::string& Where) {
    if (Condition.Compare == rcAllOf || Condition.Compare == rcAnyOf) {
      for (const TReportCondition& Part : Condition.Parts) BindCondition(Part, Own, Where);
    } else {
      BindRef(Condition.Ref, Own, Where);
    }
  }

  void BindCondition(const std::optional<TReportCondition>& Condition, TReportPipeline* Own,
                     const std::string& Where) {
    if (Condition) BindCondition(*Condition, Own, Where);
  }

  void BindBand(const std::optional<TReportBand>& Band, const TReportLevel& Level,
                TReportPipeline* Own, bool PageBand, bool Columns) {
    if (!Band) return;
    BindCondition(Band->PrintWhen, Own, Band->Name);
    for (const TReportComponent& C : Band->Components) {
      BindCondition(C.PrintWhen, Own, C.Name);
      // ComposeBand and PlaceInColumns handle static components only, and ComposeComponent makes
      // no items for a flow. A subreport or crosstab there would vanish without a word, so the
      // template is refused instead, here and in the next check.
      if (IsFlow(C) && PageBand)
        Fail("holds the " + std::string(C.Kind == rcSubreport ? "subreport " : "crosstab ") +
             C.Name + " in a page band, which can hold neither.");
      if (IsFlow(C) && Columns)
        Fail("holds the " + std::string(C.Kind == rcSubreport ? "subreport " : "crosstab ") +
             C.Name + " in a band of several columns, which can hold neither.");
      for (const TReportTextPiece& Piece : C.Text)
        if (Piece.IsRef) BindRef(Piece.Ref, Own, C.Name);
      if (C.ImageField) BindRef(*C.ImageField, Own, C.Name);
      if (C.Kind == rcCalc) {
        TCalcInfo Info;
        Info.Component = &C;
        Info.Level = &Level;
        // A calculation may take the records of another pipeline than its band's. It is added to
        // whenever a level runs through that pipeline in RunLevel; the walk a crosstab makes over
        // the records does not count.
        Info.Over = C.CalcPipeline.empty() ? Own : Pipeline(C.CalcPipeline);
        if (!Info.Over) Fail("sums or counts in " + C.Name + " without a pipeline to read.");
        if (C.CalcField) BindRef(*C.CalcField, Info.Over, C.Name);
        FCalcs.push_back(Info);
        FAccumulators[&C];
      }
      // A subreport's level is bound along with the band that holds it, so an unknown pipeline
      // deep in the template stops the report before its first page.
      if (C.Child) BindLevel(*C.Child);
      if (C.Crosstab) {
        TReportPipeline* Of = Pipeline(C.Crosstab->Pipeline);
        for (const TReportRef& Ref : C.Crosstab->Rows) BindRef(Ref, Of, C.Name);
        BindRef(C.Crosstab->Column, Of, C.Name);
        if (C.Crosstab->Value) BindRef(*C.Crosstab->Value, Of, C.Name);
      }
    }
  }

  void BindLevel(const TReportLevel& Level) {
    TReportPipeline* Own = PipelineOfLevel(Level);
    const bool Columns = Level.Columns.Count > 1;
    for (const TReportGroup& Group : Level.Groups) BindRef(Group.BreakOn, Own, "a group");
    BindBand(Level.Title, Level, Own, false, false);
    BindBand(Level.PageHeader, Level, Own, true, false);
    BindBand(Level.PageFooter, Level, Own, true, false);
    BindBand(Level.Detail, Level, Own, false, Columns);
    BindBand(Level.Summary, Level, Own, false, false);
    for (const TReportGroup& Group : Level.Groups) {
      BindBand(Group.Header, Level, Own, false, false);
      BindBand(Group.Footer, Level, Own, false, false);
    }
  }

  void Bind() { BindLevel(FTemplate.Main); }

  // ---- Values

  const std::string* Parameter(const std::string& Name) const {
    for (const auto& [Key, Value] : FRun.Parameters)
      if (cairn::CompareTextNoCase(Key, Name) == 0) return &Value;
    return nullptr;
  }

  // Reads the value as it is now: a field comes from the record its pipeline stands on, so the
  // caller must have moved the pipeline first. A missing field or an unknown parameter gives an
  // empty value, not an error.
  TReportValue Value(const TReportRef& Ref) {
    switch (Ref.Kind) {
      case rkField: {
        TReportPipeline* Of = FRefs.at(&Ref);
        return Of ? Of->FieldValue(Ref.Name) : TReportValue();
      }
      case rkParameter: {
        const std::string* Text = Parameter(Ref.Name);
        if (!Text) return {};
        TReportValue Result = TReportValue::OfText(*Text);
        // A parameter is text, and only a format gives a reason to read it as a number or a date.
        // Numbers are tried first, so 2024 becomes a number; what is no number is tried as an ISO
        // date and then by TryStrToDate. If none fits, it stays text.
        if (!Ref.Format.empty() && !Result.IsNull()) {
          double Number = 0;
          cairn::TDateTime Date = 0;
          if (cairn::TryStrToFloat(*Text, Number)) {
            Result.Kind = rvNumber;
            Result.Number = Number;
          } else if (TryIsoDate(*Text, Date) || cairn::TryStrToDate(*Text, Date)) {
            Result.Kind = rvDate;
            Result.Number = Date;
          }
        }
        return Result;
      }
      case rkSystem:
        return SystemValue(*SystemVariableOf(Ref.Name));
    }
    return {};
  }

  // Takes the year, month and day from positions 0, 5 and 8 of a ten-character text such as
  // 2024-03-05. std::stoi throws on a part that does not begin with a number, which here just
  // means that the text is no date.
  static bool TryIsoDate(const std::string& Text, cairn::TDateTime& Date) {
    if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-') return false;
    try {
      return cairn::TryEncodeDate(std::stoi(Text.substr(0, 4)), std::stoi(Text.substr(5, 2)),
                                  std::stoi(Text.substr(8, 2)), Date);
    } catch (...) {
      return false;
    }
  }

  TReportValue SystemValue(TReportSystemVariable Variable) {
    TReportValue Result;
    switch (Variable) {
      case svPageNumber:
        // The page is not known yet, because a block is composed before Place decides where it
        // goes. PutItems puts in the page number, Finish the count of pages.
        return TReportValue::OfText(std::string(1, PageNumberMark));
      case svPageCount:
        return TReportValue::OfText(std::string(1, PageCountMark));
      case svPageNofM:
        return TReportValue::OfText("Page " + std::string(1, PageNumberMark) + " of " +
                                    std::string(1, PageCountMark));
      case svPrintDate:
        Result.Kind = rvDate;
        // Now is one moment for the whole run, so the pages agree however long the rendering
        // takes. The day is its whole part and the time its fraction: 45000.75 gives 45000 and
        // 0.75.
        Result.Number = std::floor(FRun.Now);
        Result.Text = cairn::DateToStr(Result.Number);
        return Result;
      case svPrintTime:
        Result.Kind = rvTime;
        Result.Number = FRun.Now - std::floor(FRun.Now);
        Result.Text = cairn::TimeToStr(Result.Number);
        return Result;
      case svPrintDateTime:
        Result.Kind = rvDateTime;
        Result.Number = FRun.Now;
        Result.Text = cairn::DateTimeToStr(FRun.Now);
        return Result;
      case svDocumentName:
        return TReportValue::OfText(FRun.DocumentName);
      case svReportTitle:
        return TReportValue::OfText(FRun.Title ? FRun.Title() : std::string());
      case svRecordNo:
        // FCurrent is the innermost level running, so inside a subreport this is the number of the
        // subreport's own record. Records that SkipRecord leaves out get no number.
        return TReportValue::OfNumber(double(FCurrent ? FCurrent->RecordNo : 0),
                                      std::to_string(FCurrent ? FCurrent->RecordNo : 0));
    }
    return Result;
  }

  std::string Text(const std::vector<TReportTextPiece>& Pieces, bool BlankWhenZero) {
    std::string Result;
    for (const TReportTextPiece& Piece : Pieces) {
      if (!Piece.IsRef) {
        Result += Unmarked(Piece.Literal);
        continue;
      }
      const TReportValue V = Value(Piece.Ref);
      // Only the piece that is zero drops out. The literals around it still print, so "Due: "
      // remains when its amount is 0.
      if (BlankWhenZero && V.IsNumeric() && V.Number == 0) continue;
      // The page numbers' stand-ins come only from the page variables, never from the data.
      const std::string Formatted = FormatReportValue(V, Piece.Ref.Format);
      // The comparison relies on the page variables standing first in TReportSystemVariable, up to
      // svPageNofM. Whatever else is added to that type has to come after them.
      const bool PageVariable =
          Piece.Ref.Kind == rkSystem && *SystemVariableOf(Piece.Ref.Name) <= svPageNofM;
      Result += PageVariable ? Formatted : Unmarked(Formatted);
    }
    return Result;
  }

  static std::string Unmarked(std::string Text) {
    for (char& C : Text)
      if (C == PageNumberMark || C == PageCountMark) C = ' ';
    return Text;
  }

  bool Holds(const std::optional<TReportCondition>& Condition) {
    return !Condition || Holds(*Condition);
  }

  bool Holds(const TReportCondition& Condition) {
    if (Condition.Compare == rcAllOf || Condition.Compare == rcAnyOf) {
      // One loop serves both kinds: the first part that differs from All settles the answer.
      // Without parts, rcAllOf holds and rcAnyOf does not.
      const bool All = Condition.Compare == rcAllOf;
      for (const TReportCondition& Part : Condition.Parts)
        if (Holds(Part) != All) return !All;
      return All;
    }
    const TReportValue V = Value(Condition.Ref);
    const std::string Text = TrimmedRight(V.Text);
    double Wanted = 0;
    const bool Numeric = V.IsNumeric() || V.Kind == rvDate || V.Kind == rvDateTime;
    // Values are compared as numbers only when the template's value reads as a number too.
    // Otherwise their texts are compared character by character, and there 10 comes before 9. A
    // time of day is not in the list and is compared as text.
    const bool NumericValue = Numeric && cairn::TryStrToFloat(Condition.Value, Wanted);
    switch (Condition.Compare) {
      case rcEmpty:
        // Bytes are not judged by their text: a picture field counts as empty only when it is
        // null.
        return V.IsNull() || (V.Kind != rvBytes && Text.empty());
      case rcNotEmpty:
        return !(V.IsNull() || (V.Kind != rvBytes && Text.empty()));
      case rcEquals:
        return NumericValue ? V.Number == Wanted : Text == TrimmedRight(Condition.Value);
      case rcNotEquals:
        return NumericValue ? V.Number != Wanted : Text != TrimmedRight(Condition.Value);
      case rcLess:
        return NumericValue ? V.Number < Wanted : Text < Condition.Value;
      case rcGreater:
        return NumericValue ? V.Number > Wanted : Text > Condition.Value;
      case rcAllOf:
      case rcAnyOf:
        break;
    }
    return true;
  }

  // ---- Calculations

  void ResetCalcs(const std::function<bool(const TCalcInfo&)>& Which) {
    // A fresh accumulator also forgets the distinct values seen and the kind of the first value.
    for (const TCalcInfo& Info : FCalcs)
      if (Which(Info)) FAccumulators[Info.Component] = TAccumulator();
  }

  // The record now current in Pipeline counts for its calculations: those of the page after
  // the record has found its page, the others before it prints.
  void Accumulate(TReportPipeline* Pipeline, bool PagePhase) {
    for (const TCalcInfo& Info : FCalcs) {
      // StartPage clears the page calculations. Were a record added to them before its band is
      // placed, the band could still move to a new page, and the record would be missing from the
      // sum of the page it stands on.
      if (Info.Over != Pipeline || (Info.Component->Reset == rsPage) != PagePhase) continue;
      const TReportComponent& C = *Info.Component;
      TAccumulator& A = FAccumulators[&C];
      // Without a field each record counts, whatever it holds; with one, a record whose field is
      // null is passed over.
      if (!C.CalcField) {
        ++A.Count;
        continue;
      }
      const TReportValue V = Value(*C.CalcField);
      if (V.IsNull()) continue;
      // Values are told apart by their text. With A, B and A the second A changes nothing, and a
      // count comes to 2.
      if (C.Distinct && !A.Seen.insert(V.Text).second) continue;
      double Number = V.Number;
      const bool Numeric = V.Kind == rvNumber || V.Kind == rvBoolean || V.Kind == rvDate ||
                           V.Kind == rvDateTime || V.Kind == rvTime ||
                           cairn::TryStrToFloat(V.Text, Number);
      if (!Numeric && C.Function != cfCount) continue;
      // The first value sets both bounds: if they started at 0, the minimum of 5 and 8 would come
      // out as 0. It also fixes the kind in which the bounds print.
      if (A.Count == 0) {
        A.Min = A.Max = Number;
        A.Kind = V.Kind == rvDate || V.Kind == rvDateTime || V.Kind == rvTime ? V.Kind : rvNumber;
      }
      A.Min = std::min(A.Min, Number);
      A.Max = std::max(A.Max, Number);
      A.Sum += Number;
      ++A.Count;
    }
  }

  std::string CalcText(const TReportComponent& C) {
    const TAccumulator& A = FAccumulators[&C];
    double Number = 0;
    switch (C.Function) {
      case cfSum:
        Number = A.Sum;
        break;
      case cfCount:
        Number = double(A.Count);
        break;
      case cfAverage:
        Number = A.Count ? A.Sum / double(A.Count) : 0;
        break;
      case cfMin:
      case cfMax:
        // Without values there is no lowest or highest, so nothing prints, whereas a sum, count or
        // average comes to 0 and prints as such unless BlankWhenZero is set. Dates return from
        // within this case, so BlankWhenZero does not touch them.
        if (A.Count == 0) return {};
        Number = C.Function == cfMin ? A.Min : A.Max;
        if (A.Kind != rvNumber) {
          TReportValue Date;
          Date.Kind = A.Kind;
          Date.Number = Number;
          Date.Text = A.Kind == rvDate   ? cairn::DateToStr(Number)
                      : A.Kind == rvTime ? cairn::TimeToStr(Number)
                                         : cairn::DateTimeToStr(Number);
          return FormatReportValue(Date, C.Format);
        }
        break;
    }
    if (C.BlankWhenZero && Number == 0) return {};
    return FormatReportValue(TReportValue::OfNumber(Number, NumberText(Number)), C.Format);
  }

  // ---- Composing bands

  static TReportItem TextItem(const TReportComponent& C, double X, double Y) {
    TReportItem Item;
    Item.Kind = riText;
    Item.Left = X + C.Left;
    // Y is already the component's place within its block, so C.Top is not added; only the left
    // edge is still relative to the level and gets X.
    Item.Top = Y;
    Item.Width = C.Width;
    Item.Height = C.Height;
    Item.Font = C.Font;
    Item.Alignment = C.Alignment;
    Item.Background = C.Background;
    Item.Border = C.Border;
    return Item;
  }

  // The item of a text (or calculation), at its designed height or, when it stretches, as tall
  // as its lines.
  TReportItem ComposeText(const TReportComponent& C, const std::string& Text, double X, double Y) {
    TReportItem Item = TextItem(C, X, Y);
    Item.LineHeight = FMeasurer.LineHeight(C.Font);
    // In automatic mode the opening of the text decides, so one field may hold plain text in one
    // record and RTF in the next. Rich text is kept whole as a single entry and is not cut to the
    // design height here.
    const bool Rich = C.Rich == rmRich || (C.Rich == rmAuto && Text.starts_with("{\\rtf"));
    if (Rich) {
      Item.Kind = riRichText;
      Item.Lines = {Text};
      if (C.Stretch)
        Item.Height = std::max(C.Height, FMeasurer.RichTextHeight(C.Font, Text, C.Width));
      return Item;
    }
    if (C.WordWrap) {
      Item.Lines = FMeasurer.WrapText(C.Font, Text, C.Width);
    } else {
      // A label without wrapping keeps its lines as written.
      Item.Lines = FMeasurer.WrapText(C.Font, Text, 1e9);
    }
    if (C.Stretch) {
      Item.Height = std::max(C.Height, double(Item.Lines.size()) * Item.LineHeight);
    } else {
      // Keeps the whole lines that fit the design: a height of 10 with lines of 4 keeps 2, and a
      // height of 3 still keeps 1. The small addend saves the last line when 12 / 4 comes out just
      // under 3.
      const size_t Fit = std::max<size_t>(1, size_t(C.Height / Item.LineHeight + 1e-6));
      if (Item.Lines.size() > Fit) Item.Lines.resize(Fit);
    }
    return Item;
  }

  std::shared_ptr<const std::vector<uint8_t>> PictureFile(const TReportComponent& C) {
    // A file is read once and its bytes are shared by the items that show it, however many records
    // print the picture.
    auto It = FPictures.find(C.ImageFile);
    if (It != FPictures.end()) return It->second;
    std::ifstream In(C.ImageFile, std::ios::binary | std::ios::ate);
    if (!In)
      throw cairn::Exception("The picture " + C.ImageFile + " of the component " + C.Name +
                             " cannot be read.");
    const std::streamoff Size = In.tellg();
    if (Size < 0 || uint64_t(Size) > MaximumTemplateSize)
      throw cairn::Exception("The picture " + C.ImageFile + " of the component " + C.Name +
                             " is larger than a report can hold.");
    // The file was opened at its end to learn its size; without going back there would be nothing
    // left to read.
    In.seekg(0);
    auto Bytes = std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(In),
                                                              std::istreambuf_iterator<char>());
    FPictures.emplace(C.ImageFile, Bytes);
    return Bytes;
  }

  // One component's items, none when it has nothing to show (an empty picture or bar code).
  void ComposeComponent(const TReportComponent& C, double X, double Y,
                        std::vector<TReportItem>& Items) {
    switch (C.Kind) {
      case rcText:
        Items.push_back(ComposeText(C, Text(C.Text, C.BlankWhenZero), X, Y));
        return;
      case rcCalc:
        Items.push_back(ComposeText(C, CalcText(C), X, Y));
        return;
      case rcLine:
      case rcShape: {
        TReportItem Item;
        Item.Kind = C.Kind == rcLine ? riLine : riShape;
        Item.Left = X + C.Left;
        Item.Top = Y;
        Item.Width = C.Width;
        Item.Height = C.Height;
        Item.PenWidth = C.PenWidth;
        Item.PenColor = C.PenColor;
        Item.Fill = C.Fill;
        Item.Shape = C.Shape;
        Items.push_back(std::move(Item));
        return;
      }
      case rcImage: {
        TReportItem Item;
        Item.Kind = riImage;
        Item.Left = X + C.Left;
        Item.Top = Y;
        Item.Width = C.Width;
        Item.Height = C.Height;
        Item.KeepAspect = C.KeepAspect;
        if (C.ImageField) {
          const TReportValue V = Value(*C.ImageField);
          if (V.Kind != rvBytes || !V.Bytes || V.Bytes->empty()) return;
          Item.Image = V.Bytes;
        } else {
          Item.Image = PictureFile(C);
        }
        Items.push_back(std::move(Item));
        return;
      }
      case rcBarcode:
        ComposeBarcode(C, X, Y, Items);
        return;
      case rcSubreport:
      case rcCrosstab:
        return;
    }
  }

  void ComposeBarcode(const TReportComponent& C, double X, double Y,
                      std::vector<TReportItem>& Items) {
    // Zeros are not blanked here, whatever BlankWhenZero says: a 0 is data to encode.
    const std::string Data = Text(C.Text, false);
    if (Data.empty()) return;
    TBarcodeShape Shape;
    try {
      Shape = EncodeBarcode(C.Symbology, Data);
    } catch (const std::exception& E) {
      throw cairn::Exception("The bar code " + C.Name + " cannot show \"" + Data + "\" as " +
                             C.SymbologyName + ": " + E.what());
    }
    TReportItem Item;
    Item.Kind = riBars;
    Item.Left = X + C.Left;
    Item.Top = Y;
    Item.Width = C.Width;
    Item.Height = C.Height;
    double TextHeight = 0;
    if (C.ShowText && !Shape.TwoDimensional) TextHeight = FMeasurer.LineHeight(C.Font);
    // The caption takes its line out of the design height: 15 high with a line of 4 leaves 11 for
    // the bars. At least 1 is kept, so the scale stays positive even when the line is taller than
    // the component.
    const double BarsHeight = std::max(1.0, C.Height - TextHeight);
    double ScaleX = C.Width / Shape.Width;
    double ScaleY = BarsHeight / Shape.Height;
    // The modules of a two-dimensional symbol have to stay square. For a symbol of 25 by 25 in a
    // component of 30 by 20 the scales are 1.2 and 0.8, and 0.8 then serves both ways.
    // EncodeBarcode refuses a symbol without width or height, so neither division is by zero.
    if (Shape.TwoDimensional) ScaleX = ScaleY = std::min(ScaleX, ScaleY);
    for (const TReportBar& Bar : Shape.Bars)
      Item.Bars.push_back(
          {Bar.Left * ScaleX, Bar.Top * ScaleY, Bar.Width * ScaleX, Bar.Height * ScaleY});
    Items.push_back(std::move(Item));
    if (TextHeight > 0) {
      TReportItem Caption = TextItem(C, X, Y + BarsHeight);
      Caption.Height = TextHeight;
      Caption.Alignment = raCenter;
      Caption.LineHeight = TextHeight;
      Caption.Lines = {Shape.Text};
      Items.push_back(std::move(Caption));
    }
  }

  // The static components of one segment of a band: those printed, moved down by what the
  // stretching components above them grew, the block as tall as its design or its content.
  // FlowTop, when given, is the top of the flow that follows the segment: what the components
  // wholly above it grew moves it down by as much.
  TBlock ComposeStatic(const std::vector<const TReportComponent*>& Components, double Start,
                       double DesignHeight, double X, double FlowTop = -1) {
    struct TPlaced {
      const TReportComponent* C;
      size_t First, Last;  // its items
      double Shift = 0, Growth = 0;
    };
    TBlock Block;
    std::vector<TPlaced> Placed;
    for (const TReportComponent* C : Components) {
      if (!Holds(C->PrintWhen)) continue;
      TPlaced P{C, Block.Items.size(), 0};
      ComposeComponent(*C, X, C->Top - Start, Block.Items);
      P.Last = Block.Items.size();
      if (P.Last == P.First) continue;
      // Growth is how far the items reach below the designed foot: a memo designed 5 high that
      // takes 12 has grown by 7. It starts at 0, so a component that needs less than its design
      // pulls nothing up.
      for (size_t I = P.First; I < P.Last; ++I)
        P.Growth = std::max(
            P.Growth, Block.Items[I].Top + Block.Items[I].Height - (C->Top - Start) - C->Height);
      Placed.push_back(P);
    }
    // Taken by their tops, a component's shift is final before those below it read it. Only this
    // list is sorted; the items stay in the template's order and are reached through First and
    // Last.
    std::sort(Placed.begin(), Placed.end(),
              [](const TPlaced& A, const TPlaced& B) { return A.C->Top < B.C->Top; });
    double Extra = 0;
    for (size_t J = 0; J < Placed.size(); ++J) {
      // With a memo from 0 to 5 that grew by 7, a label at 5 moves to 12, while one at 3, beside
      // the memo, stays. Shifts add up: if the label at 5 itself grows by 2, what lies below it
      // moves by 9.
      for (size_t I = 0; I < J; ++I)
        if (Placed[I].Growth > 0 &&
            Placed[I].C->Top + Placed[I].C->Height <= Placed[J].C->Top + 1e-6)
          Placed[J].Shift = std::max(Placed[J].Shift, Placed[I].Shift + Placed[I].Growth);
      for (size_t K = Placed[J].First; K < Placed[J].Last; ++K) {
        TReportItem& Item = Block.Items[K];
        Item.Top += Placed[J].Shift;
        Block.Height = std::max(Block.Height, Item.Top + Item.Height);
      }
      Extra = std::max(Extra, Placed[J].Shift + std::max(0.0, Placed[J].Growth));
      if (FlowTop >= 0 && Placed[J].C->Top + Placed[J].C->Height <= FlowTop + 1e-6)
        Block.FlowShift =
            std::max(Block.FlowShift, Placed[J].Shift + std::max(0.0, Placed[J].Growth));
    }
    // The blank space below the last component is kept: a band designed 20 high whose memo grew by
    // 7 becomes 27 high, even if its items end earlier.
    Block.Height = std::max(Block.Height, DesignHeight + Extra);
    return Block;
  }

  // ---- Pages

  double PageBottom() const { return FRun.Page.PageHeight() - FRun.Page.MarginBottom; }

  bool PageBandPrints(const std::optional<TReportBand>& Band) const {
    return Band && (FPageIndex > 0 || Band->PrintOnFirstPage);
  }

  void StartPage() {
    FDocument.Pages.emplace_back();
    // There is one entry for each page, SIZE_MAX as long as the page has no footer. It must be
    // added together with the page, since Finish takes the last entry for the last page.
    FFooterStart.push_back(SIZE_MAX);
    FPageIndex = int32_t(FDocument.Pages.size()) - 1;
    FPageRecord = 0;
    ResetCalcs([](const TCalcInfo& Info) { return Info.Component->Reset == rsPage; });
    FY = FRun.Page.MarginTop;
    const TReportLevel& Main = FTemplate.Main;
    FBottom = PageBottom();
    // The room is set aside whether or not the footer's PrintWhen will hold: that is asked only in
    // EndPage, where the main pipeline may stand on another record.
    if (PageBandPrints(Main.PageFooter)) FBottom -= Main.PageFooter->Height;
    if (PageBandPrints(Main.PageHeader) && Holds(Main.PageHeader->PrintWhen)) {
      // Headers are placed without breaks: one that asked for a new page would come straight back
      // into this method.
      TBlock Header = ComposeBand(*Main.PageHeader, FRun.Page.MarginLeft);
      Place(Header, false);
    }
    // The headers of the groups the page continues.
    for (int32_t G = 0; G < FMain->OpenGroups; ++G) {
      const TReportGroup& Group = Main.Groups[size_t(G)];
      if (Group.ReprintHeader && Group.Header && Holds(Group.Header->PrintWhen))
        Place(ComposeBand(*Group.Header, FMain->X), false);
    }
    // Headers do not count as content of the page. If they did, a block too tall for any page
    // would leave a page of headers behind before it was split.
    FBodyTop = FY;
  }

  // The page footer closes its page: it reads the main record whose bands were placed last on
  // it, not the record that did not fit and begins the next page (nor, after a group break on a
  // new page, the next group's first record).
  void EndPage() {
    const std::optional<TReportBand>& Footer = FTemplate.Main.PageFooter;
    if (!PageBandPrints(Footer)) return;
    TReportPipeline* Main = FMain ? FMain->Pipeline : nullptr;
    // Only a footer that reads fields needs the move. Inside a flow it is left out, because moving
    // the main pipeline would carry the details that follow it away in the middle of their own
    // run. For example, record 7 was placed last and record 8 does not fit: the footer prints from
    // 7, then the pipeline goes back to 8.
    const bool Back = FFooterReadsFields && Main && FFlowDepth == 0 && FMainRecord != 0 &&
                      FPageRecord != 0 && FPageRecord != FMainRecord;
    TPipelineMark Here;
    const uint64_t Current = FMainRecord;
    if (Back) {
      Here = Main->Mark();
      Main->GotoMark(FPageMark);
      // Set along with the pipeline, so that PutItems takes the footer as part of the record
      // already marked and leaves FPageMark alone.
      FMainRecord = FPageRecord;
    }
    cairn::TScopeExit Return([&] {
      if (!Back) return;
      Main->GotoMark(Here);
      FMainRecord = Current;
    });
    if (!Holds(Footer->PrintWhen)) return;
    FY = PageBottom() - Footer->Height;
    // Noted before the footer's items are added, so that Finish can cut the page back to this
    // point.
    FFooterStart.back() = FDocument.Pages.back().Items.size();
    TBlock Block = ComposeBand(*Footer, FRun.Page.MarginLeft);
    Block.Height = std::min(Block.Height, Footer->Height);
    Place(Block, false);
  }

  void NewPage() {
    EndPage();
    StartPage();
  }

  bool PageHasContent() const { return FY > FBodyTop + 1e-6; }

  void Finish() {
    if (!FLastPageEnded) EndPage();
    const std::optional<TReportBand>& Footer = FTemplate.Main.PageFooter;
    // Which page is the last is known only now, so its footer has already been printed and is
    // taken off again. The room it held stays blank.
    if (Footer && !Footer->PrintOnLastPage && FFooterStart.back() != SIZE_MAX)
      FDocument.Pages.back().Items.resize(FFooterStart.back());
    const std::string Count = std::to_string(FDocument.Pages.size());
    // An entry may point into the footer that was just cut off, hence the range check.
    for (auto [Page, Item] : FPageCountItems)
      if (Item < FDocument.Pages[Page].Items.size())
        ReplaceMark(FDocument.Pages[Page].Items[Item].Lines, PageCountMark, Count);
  }

  // Puts a block on the page at the current position; with Breaks, a block that does not fit
  // goes to the next page, and one taller than a page breaks between its memos' lines. Answers
  // where the block (or its last part) begins.
  double Place(TBlock Block, bool Breaks, double Y = -1) {
    if (Y < 0) Y = FY;
    // On a page that has only its headers a move would gain nothing, so a block too tall for it
    // stays and is split below.
    if (Breaks && Y + Block.Height > FBottom + 1e-6 && PageHasContent()) {
      NewPage();
      Y = FY;
    }
    while (Breaks && Y + Block.Height > FBottom + 1e-6) {
      const double Room = FBottom - Y;
      // A page whose header leaves no room takes the block as it is.
      if (Room < 1) break;
      TBlock Rest;
      Rest.Height = Block.Height - Room;
      std::vector<TReportItem> Here;
      for (TReportItem& Item : Block.Items) {
        if (Item.Top + Item.Height <= Room + 1e-6) {
          Here.push_back(std::move(Item));
        } else if (Item.Top >= Room - 1e-6) {
          // An item wholly below the edge keeps its distance from it: with Room 100, one at 130
          // comes to stand at 30 on the next page.
          Item.Top -= Room;
          Rest.Items.push_back(std::move(Item));
        } else if (Item.Kind == riText && Item.LineHeight > 0) {
          // Text breaks between whole lines only. With Room 100, an item at 90 and lines of 4, two
          // lines stay here and the others open the next page.
          const size_t Fit = size_t(std::max(0.0, (Room - Item.Top) / Item.LineHeight + 1e-6));
          TReportItem Tail = Item;
          Tail.Top = 0;
          Tail.Lines.assign(Item.Lines.begin() + std::ptrdiff_t(std::min(Fit, Item.Lines.size())),
                            Item.Lines.end());
          Tail.Height = double(Tail.Lines.size()) * Tail.LineHeight;
          Item.Lines.resize(std::min(Fit, Item.Lines.size()));
          Item.Height = double(Item.Lines.size()) * Item.LineHeight;
          if (!Item.Lines.empty()) Here.push_back(std::move(Item));
          if (!Tail.Lines.empty()) {
            // The strip at the foot too low for another line is lost, so the tail can be taller
            // than what is left of the block by subtraction. Three lines of 4 from 90 make a block
            // of 102; with Room 100 that leaves 2, but the third line needs 4.
            Rest.Height = std::max(Rest.Height, Tail.Height);
            Rest.Items.push_back(std::move(Tail));
          }
        } else {
          // Anything else that cannot break is cut at the page's foot.
          Item.Height = Room - Item.Top;
          Here.push_back(std::move(Item));
        }
      }
      PutItems(Here, Y);
      FY = Y + Room;
      NewPage();
      Y = FY;
      Block = std::move(Rest);
    }
    PutItems(Block.Items, Y);
    FY = Y + Block.Height;
    return Y;
  }

  void PutItems(std::vector<TReportItem>& Items, double Y) {
    TReportPage& Page = FDocument.Pages.back();
    // Marks the main record when it first puts something on the page, for EndPage to return to.
    // FMainRecord is 0 when the main level has no pipeline or is not running through it, so the
    // pipeline exists wherever the mark is taken.
    if (FFooterReadsFields && !Items.empty() && FMainRecord != 0 && FPageRecord != FMainRecord) {
      FPageRecord = FMainRecord;
      FPageMark = FMain->Pipeline->Mark();
    }
    const std::string Number = std::to_string(FPageIndex + 1);
    for (TReportItem& Item : Items) {
      Item.Top += Y;
      if (Item.Kind == riText) {
        ReplaceMark(Item.Lines, PageNumberMark, Number);
        // The item is noted by the index of its page and its index in that page. Both stay right
        // because a page only gains items at its end, apart from the footer Finish may cut off.
        if (HasMark(Item.Lines, PageCountMark))
          FPageCountItems.emplace_back(FDocument.Pages.size() - 1, Page.Items.size());
      }
      Page.Items.push_back(std::move(Item));
    }
  }

  // A band without flowing parts as one block.
  TBlock ComposeBand(const TReportBand& Band, double X) {
    std::vector<const TReportComponent*> All;
    for (const TReportComponent& C : Band.Components) All.push_back(&C);
    return ComposeStatic(All, 0, Band.Height, X);
  }

  // ---- Bands in their level

  void FinishColumns(TLevelRun& Run) {
    if (!Run.InColumns) return;
    // Filled downwards, the columns end where the longest one ends. Filled across, only an
    // unfinished row has to be closed: a full one has already moved FY below itself.
    if (Run.Level->Columns.Down) {
      FY = std::max(FY, Run.ColumnsBottom);
    } else if (Run.Column > 0) {
      FY = Run.RowTop + Run.RowHeight;
    }
    Run.Column = 0;
    Run.RowHeight = 0;
    Run.InColumns = false;
  }

  double ColumnX(const TLevelRun& Run) const {
    const TReportColumns& Columns = Run.Level->Columns;
    // With columns 60 wide and a gap of 5, the third one (Column 2) begins 2 * 65 = 130 to the
    // right of the level's left edge.
    return Run.X + double(Run.Column) * (Run.ColumnWidth + Columns.Gap);
  }

  void PlaceInColumns(TLevelRun& Run, const TReportBand& Band) {
    const TReportColumns& Columns = Run.Level->Columns;
    if (!Run.InColumns) {
      Run.InColumns = true;
      Run.Column = 0;
      Run.RowHeight = 0;
      Run.ColumnTop = Run.ColumnsBottom = FY;
      // Without a width of their own the columns share what is left of the printable width. For
      // 190, three columns and gaps of 5, a level that starts at the margin gets (190 - 10) / 3 =
      // 60 for each.
      Run.ColumnWidth = Columns.Width > 0
                            ? Columns.Width
                            : (FRun.Page.PrintableWidth() - (Run.X - FRun.Page.MarginLeft) -
                               Columns.Gap * double(Columns.Count - 1)) /
                                  double(Columns.Count);
    }
    // The column's left edge is worked into the items, so a block has to be composed again once
    // Run.Column changes.
    const auto Compose = [&] {
      std::vector<const TReportComponent*> All;
      for (const TReportComponent& C : Band.Components) All.push_back(&C);
      return ComposeStatic(All, 0, Band.Height, ColumnX(Run));
    };
    if (Columns.Down) {
      TBlock Block = Compose();
      // A block that meets a column with nothing in it is placed there even if it is too tall,
      // since moving on would give it no more room.
      if (FY + Block.Height > FBottom + 1e-6 && FY > Run.ColumnTop + 1e-6) {
        if (Run.Column + 1 < Columns.Count) {
          ++Run.Column;
        } else {
          NewPage();
          Run.Column = 0;
          Run.ColumnTop = Run.ColumnsBottom = FY;
        }
        FY = Run.ColumnTop;
        Block = Compose();
      }
      Place(std::move(Block), true);
      Run.ColumnsBottom = std::max(Run.ColumnsBottom, FY);
      return;
    }
    TBlock Block = Compose();
    // A page break is decided where a row begins, and RowTop is taken after it, so the blocks of a
    // row share one top on one page.
    if (Run.Column == 0) {
      if (FY + Block.Height > FBottom + 1e-6 && PageHasContent()) NewPage();
      Run.RowTop = FY;
      Run.RowHeight = 0;
    }
    Run.RowHeight = std::max(Run.RowHeight, Block.Height);
    Place(std::move(Block), false, Run.RowTop);
    if (++Run.Column == Columns.Count) {
      FY = Run.RowTop + Run.RowHeight;
      Run.Column = 0;
    } else {
      // The next column starts at the same top. If no further record comes, FinishColumns moves FY
      // below the short row.
      FY = Run.RowTop;
    }
  }

  void PrintBand(const TReportBand& Band, TLevelRun& Run, bool Detail) {
    if (!Holds(Band.PrintWhen)) return;
    if (Detail && Run.Level->Columns.Count > 1) {
      PlaceInColumns(Run, Band);
      return;
    }
    FinishColumns(Run);
    std::vector<const TReportComponent*> Flows;
    for (const TReportComponent& C : Band.Components)
      if (IsFlow(C)) Flows.push_back(&C);
    std::sort(Flows.begin(), Flows.end(),
              [](const TReportComponent* A, const TReportComponent* B) { return A->Top < B->Top; });
    double Start = 0;
    for (size_t K = 0; K <= Flows.size(); ++K) {
      std::vector<const TReportComponent*> Segment;
      for (const TReportComponent& C : Band.Components) {
        if (IsFlow(C)) continue;
        // A static component goes into the segment that follows the flows ending above it. With
        // one flow from 20 to 30, a label at 25 stands beside it and belongs to segment 0, while
        // one at 30 belongs to segment 1 and moves with the flow's real end.
        size_t Above = 0;
        for (const TReportComponent* F : Flows)
          if (F->Top + F->Height <= C.Top + 1e-6) ++Above;
        if (Above == K) Segment.push_back(&C);
      }
      const double End = K < Flows.size() ? Flows[K]->Top : Band.Height;
      TBlock Block = ComposeStatic(Segment, Start, std::max(0.0, End - Start), Run.X,
                                   K < Flows.size() ? Flows[K]->Top : -1);
      const double Height = Block.Height;
      const double FlowShift = Block.FlowShift;
      const double Top = Place(std::move(Block), true);
      if (K == Flows.size()) break;
      const TReportComponent& Flow = *Flows[K];
      if (Holds(Flow.PrintWhen)) {
        // The flow begins at its place in the band, beside the components above its foot and
        // below what those wholly above it grew; the band ends below whichever reaches further.
        const int32_t BlockPage = FPageIndex;
        const double BlockBottom = FY;
        // This holds unless the block was split; then Top is where its last part begins, and the
        // flow simply follows that part. Take an unsplit block at 50, a flow designed at 20 and a
        // memo above it that grew by 3: the flow starts at 73, even when a tall neighbour takes
        // the block down to 90.
        if (std::abs(BlockBottom - Top - Height) < 1e-6) FY = Top + (Flow.Top - Start) + FlowShift;
        // Inside a flow the main record stays where it is: its details follow it.
        ++FFlowDepth;
        cairn::TScopeExit Out([this] { --FFlowDepth; });
        if (Flow.Kind == rcSubreport) {
          TLevelRun Child;
          Child.Level = Flow.Child.get();
          Child.Pipeline = PipelineOfLevel(*Flow.Child);
          Child.X = Run.X + Flow.Left;
          RunLevel(Child);
        } else {
          PrintCrosstab(Flow, Run.X + Flow.Left);
        }
        // The foot of the block counts only on the page it stands on; once the flow has gone on to
        // another page, that height means nothing there.
        if (FPageIndex == BlockPage) FY = std::max(FY, BlockBottom);
      }
      // The flow's designed height is left out of the next segment, which begins at FY. A flow
      // that does not print therefore leaves no gap of its own.
      Start = Flow.Top + Flow.Height;
    }
  }

  // Whether the master record now current is left out: a subreport of its detail band reads
  // an empty pipeline that does not print its master's band when empty.
  bool SkipRecord(const TReportLevel& Level) {
    if (!Level.Detail) return false;
    for (const TReportComponent& C : Level.Detail->Components) {
      if (C.Kind != rcSubreport) continue;
      TReportPipeline* Detail = PipelineOfLevel(*C.Child);
      if (Detail && !Detail->PrintMasterWhenEmpty() && Detail->IsEmpty()) return true;
    }
    return false;
  }

  std::vector<std::string> GroupKeys(const TReportLevel& Level) {
    std::vector<std::string> Keys;
    // A group breaks on the text of the value itself, not on the formatted one; the format of
    // BreakOn serves the outline.
    for (const TReportGroup& Group : Level.Groups) Keys.push_back(Value(Group.BreakOn).Text);
    return Keys;
  }

  void StartGroup(TLevelRun& Run, size_t G, bool First) {
    const TReportGroup& Group = Run.Level->Groups[G];
    FinishColumns(Run);
    const bool OddPage = Run.Main && G == 0 && FRun.FirstGroupOnOddPage && !First;
    if (!First && (Group.NewPage || OddPage)) {
      if (PageHasContent() || (OddPage && (FPageIndex + 1) % 2 == 0)) {
        EndPage();
        // Page numbers are FPageIndex + 1. When page 3 is full the next would be 4, a back, so a
        // blank 4 goes in and the group begins on 5. From page 4 the next is 5 and no blank is
        // needed.
        if (OddPage && (FPageIndex + 2) % 2 == 0) {
          // The blank back of the last sheet, so that the group begins on a front.
          FDocument.Pages.emplace_back();
          FFooterStart.push_back(SIZE_MAX);
          FPageIndex = int32_t(FDocument.Pages.size()) - 1;
        }
        StartPage();
      }
    }
    // Cleared after the page break and before the header: the footer of the page just ended can
    // still show the old group's totals, and the new header starts from nothing.
    ResetCalcs([&](const TCalcInfo& Info) {
      return Info.Level == Run.Level && Info.Component->Reset == rsGroup &&
             Info.Component->ResetGroup == int32_t(G);
    });
    if (Run.Main) {
      // A page of -1 marks an entry not placed yet; ResolveOutline gives it its page once
      // something of the group has been printed.
      FDocument.Outline.push_back(
          {int32_t(G), FormatReportValue(Value(Group.BreakOn), Group.BreakOn.Format), -1});
    }
    if (Group.Header) PrintBand(*Group.Header, Run, false);
    if (Run.Main) {
      if (Group.Header && PageHasContent()) ResolveOutline();
      // Raised only after the header is printed. If the header itself moves to a new page,
      // StartPage would otherwise repeat it there and it would appear twice.
      Run.OpenGroups = int32_t(G) + 1;
    }
  }

  // The group breaks not yet placed begin on the page now being filled.
  void ResolveOutline() {
    // Entries without a page stand together at the end of the outline, so the walk can stop at the
    // first one that has its page.
    for (auto It = FDocument.Outline.rbegin(); It != FDocument.Outline.rend() && It->Page < 0;
         ++It)
      It->Page = FPageIndex;
  }

  // The components of the main detail band that print data, left to right: the spreadsheet's
  // columns.
  std::vector<const TReportComponent*> RowComponents(const TReportBand& Band) const {
    std::vector<const TReportComponent*> Result;
    for (const TReportComponent& C : Band.Components) {
      const bool Data = C.Kind == rcCalc ||
                        (C.Kind == rcText && std::any_of(C.Text.begin(), C.Text.end(),
                                                         [](const TReportTextPiece& Piece) {
                                                           return Piece.IsRef;
                                                         }));
      if (Data) Result.push_back(&C);
    }
    // The left edge decides the order of the columns; of two components on the same edge the upper
    // one comes first.
    std::stable_sort(Result.begin(), Result.end(),
                     [](const TReportComponent* A, const TReportComponent* B) {
                       return A->Left < B->Left - 1e-6 ||
                              (std::abs(A->Left - B->Left) <= 1e-6 && A->Top < B->Top);
                     });
    return Result;
  }

  void RecordRow(const TReportBand& Band) {
    if (!Holds(Band.PrintWhen)) return;
    const std::vector<const TReportComponent*> Components = RowComponents(Band);
    // The columns are named once, by the first row recorded. A text with data in it that consists
    // of a single piece must be that reference, so the field's name can serve as the heading; a
    // text of several pieces goes by its component's name.
    if (FDocument.Columns.empty())
      for (const TReportComponent* C : Components) {
        const bool OneField = C->Text.size() == 1 && C->Text[0].Ref.Kind == rkField;
        FDocument.Columns.push_back(OneField ? C->Text[0].Ref.Name : C->Name);
      }
    TReportDataRow Row;
    Row.Page = FPageIndex;
    // A component that did not print still adds its null cell, which keeps the cells of each row
    // in step with the columns.
    for (const TReportComponent* C : Components) {
      TReportCell Cell;
      if (Holds(C->PrintWhen)) {
        if (C->Kind == rcCalc) {
          Cell.Text = CalcText(*C);
          Cell.Kind = Cell.Text.empty() ? rvNull : rvNumber;
          if (!cairn::TryStrToFloat(Cell.Text, Cell.Number)) {
            const TAccumulator& A = FAccumulators[C];
            Cell.Number = C->Function == cfCount ? double(A.Count) : A.Sum;
          }
        } else {
          Cell.Text = Text(C->Text, C->BlankWhenZero);
          if (C->Rich != rmPlain && Cell.Text.starts_with("{\\rtf"))
            Cell.Text = PlainTextOfRtf(Cell.Text);
          Cell.Kind = Cell.Text.empty() ? rvNull : rvText;
          // Only a text made of one reference keeps its typed value. With a label or a second
          // field beside it, the cell stays text. A zero that was blanked has no text and remains
          // null.
          if (C->Text.size() == 1 && !Cell.Text.empty()) {
            const TReportValue V = Value(C->Text[0].Ref);
            if (V.Kind == rvNumber || V.Kind == rvDate || V.Kind == rvDateTime ||
                V.Kind == rvTime || V.Kind == rvBoolean) {
              Cell.Kind = V.Kind;
              Cell.Number = V.Number;
            }
          }
        }
      }
      Row.Cells.push_back(std::move(Cell));
    }
    FDocument.Rows.push_back(std::move(Row));
  }

  void EndGroups(TLevelRun& Run, size_t From) {
    const std::vector<TReportGroup>& Groups = Run.Level->Groups;
    // Groups end from the innermost outwards. OpenGroups is lowered only after the footer, so a
    // page begun by that footer still repeats the header of the group it belongs to.
    for (size_t G = Groups.size(); G-- > From;) {
      if (Groups[G].Footer) PrintBand(*Groups[G].Footer, Run, false);
      if (Run.Main) Run.OpenGroups = int32_t(G);
    }
  }

  void RunLevel(TLevelRun& Run) {
    const TReportLevel& Level = *Run.Level;
    TLevelRun* Outer = FCurrent;
    // Put back on leaving, so that after a subreport the record number is the master's again.
    FCurrent = &Run;
    cairn::TScopeExit Back([&] { FCurrent = Outer; });
    // Totals with this reset cover one run of the level, so a subreport starts again from nothing
    // each time its master's band prints it.
    ResetCalcs([&](const TCalcInfo& Info) {
      return Info.Level == &Level && Info.Component->Reset == rsReport;
    });
    if (Level.Title) PrintBand(*Level.Title, Run, false);
    if (!Run.Pipeline) {
      // A level that reads no pipeline prints its detail band once.
      if (Level.Detail) PrintBand(*Level.Detail, Run, true);
      FinishColumns(Run);
      if (Level.Summary) PrintBand(*Level.Summary, Run, false);
    } else {
      TReportPipeline& P = *Run.Pipeline;
      P.BeginTraversal();
      cairn::TScopeExit Restore([&] {
        P.EndTraversal();
        // With 0, PutItems and EndPage neither take nor follow marks once the traversal is over.
        if (Run.Main) FMainRecord = 0;
      });
      std::vector<std::string> Previous;
      TPipelineMark LastPrinted;
      uint64_t LastRecord = 0;  // the main record LastPrinted marks
      bool First = true;
      for (; !P.Eof(); P.Next()) {
        if (Run.Main) FMainRecord = ++FRecordSerial;
        // Asked before the keys are read and anything is accumulated, so a record left out neither
        // breaks a group nor enters a total or the record number.
        if (SkipRecord(Level)) continue;
        std::vector<std::string> Keys = GroupKeys(Level);
        if (First) {
          for (size_t G = 0; G < Keys.size(); ++G) StartGroup(Run, G, true);
        } else {
          // Looks for the outermost group whose key changed; the groups inside it break as well.
          // From (A, 1) to (A, 2) only the second group ends, but from (A, 1) to (B, 1) both do,
          // although the second key is the same.
          size_t Break = 0;
          while (Break < Keys.size() && Keys[Break] == Previous[Break]) ++Break;
          if (Break < Keys.size()) {
            // Footers read the group's last record.
            const TPipelineMark Here = P.Mark();
            const uint64_t HereRecord = FMainRecord;
            P.GotoMark(LastPrinted);
            if (Run.Main) FMainRecord = LastRecord;
            EndGroups(Run, Break);
            P.GotoMark(Here);
            if (Run.Main) FMainRecord = HereRecord;
            for (size_t G = Break; G < Keys.size(); ++G) StartGroup(Run, G, false);
          }
        }
        First = false;
        ++Run.RecordNo;
        // Comes after the group resets and before the detail band, so that a running total in the
        // band includes the record it stands beside, and the first record of a group is not wiped
        // out.
        Accumulate(&P, false);
        if (Level.Detail) PrintBand(*Level.Detail, Run, true);
        if (Run.Main) {
          ResolveOutline();
          if (Level.Detail) RecordRow(*Level.Detail);
        }
        Accumulate(&P, true);
        // Reached only by records that took part, so the footers never read from one that was left
        // out.
        LastPrinted = P.Mark();
        LastRecord = FMainRecord;
        Previous = std::move(Keys);
        // An answer of false stops the report; on the way out the scope guards still end the
        // traversals.
        if (Run.Main && FRun.OnProgress &&
            !FRun.OnProgress({Run.RecordNo, FTotal, int32_t(FDocument.Pages.size())}))
          throw EReportCancelled();
      }
      // The last group's footers, the summary and the last page's footer read the last record.
      if (!First) {
        P.GotoMark(LastPrinted);
        if (Run.Main) FMainRecord = LastRecord;
        EndGroups(Run, 0);
      }
      FinishColumns(Run);
      if (Level.Summary) PrintBand(*Level.Summary, Run, false);
      if (Run.Main && !First) {
        // Done here because the traversal is still open and the pipeline stands on the last
        // record. FLastPageEnded keeps Finish from printing the footer a second time; a report
        // without records, or without a main pipeline, leaves the last footer to Finish.
        EndPage();
        FLastPageEnded = true;
      }
    }
  }

  // ---- Crosstabs

  void PrintCrosstab(const TReportComponent& C, double X) {
    const TReportCrosstab& Spec = *C.Crosstab;
    TReportPipeline& P = *Pipeline(Spec.Pipeline);
    std::vector<std::vector<std::string>> RowKeys;
    std::vector<std::string> ColumnKeys;
    std::map<std::pair<size_t, size_t>, double> Cells;
    {
      P.BeginTraversal();
      cairn::TScopeExit Restore([&] { P.EndTraversal(); });
      for (; !P.Eof(); P.Next()) {
        std::vector<std::string> Row;
        for (const TReportRef& Ref : Spec.Rows)
          Row.push_back(FormatReportValue(Value(Ref), Ref.Format));
        // Keys are the formatted values, in the order in which they first appear. Dates whose
        // format shows only the month and year therefore share one column, and their records add
        // up in it.
        const std::string Column = FormatReportValue(Value(Spec.Column), Spec.Column.Format);
        size_t R = size_t(std::find(RowKeys.begin(), RowKeys.end(), Row) - RowKeys.begin());
        if (R == RowKeys.size()) RowKeys.push_back(Row);
        size_t K =
            size_t(std::find(ColumnKeys.begin(), ColumnKeys.end(), Column) - ColumnKeys.begin());
        if (K == ColumnKeys.size()) ColumnKeys.push_back(Column);
        double Add = 1;
        if (Spec.Function == cfSum) {
          const TReportValue V = Value(*Spec.Value);
          // A value that is neither a number nor a text that reads as one adds 0, yet its row and
          // column still appear.
          Add = V.IsNumeric() ? V.Number : 0;
          if (!V.IsNumeric() && !cairn::TryStrToFloat(V.Text, Add)) Add = 0;
        }
        Cells[{R, K}] += Add;
      }
    }
    const double RowPart = Spec.RowWidth * double(Spec.Rows.size());
    // What remains beside the row captions: with 190 printable, a crosstab that starts at the
    // margin and two caption columns of 20, it is 150.
    const double Room = FRun.Page.PrintableWidth() - (X - FRun.Page.MarginLeft) - RowPart;
    const size_t PerSet =
        std::max<size_t>(1, size_t(Room / Spec.CellWidth) - (Spec.Totals ? 1 : 0));
    const auto Number = [&](double Value) {
      return FormatReportValue(TReportValue::OfNumber(Value, NumberText(Value)), Spec.Format);
    };
    // Columns that do not fit side by side follow below in further sets, each with the row
    // captions again. Twelve columns at 5 to a set make 0 to 4, 5 to 9 and 10 to 11. When no
    // records were read, one pass still prints the captions.
    for (size_t SetStart = 0; SetStart < std::max<size_t>(ColumnKeys.size(), 1);
         SetStart += PerSet) {
      const size_t SetEnd = std::min(ColumnKeys.size(), SetStart + PerSet);
      const bool LastSet = SetEnd == ColumnKeys.size();
      // A cell is its border and, inside it, its text clear of the border by CellPadding on
      // either side, as text keeps clear of the lines beside it elsewhere.
      const auto Cell = [&](TBlock& Row, double Left, double Width, const std::string& Text,
                            TReportAlignment Align, bool Bold) {
        TReportItem Frame;
        Frame.Kind = riShape;
        Frame.Shape = rsRectangle;
        Frame.Left = Left;
        Frame.Top = 0;
        Frame.Width = Width;
        Frame.Height = Spec.CellHeight;
        Frame.PenWidth = 0.5;
        Row.Items.push_back(std::move(Frame));
        TReportItem Item;
        Item.Kind = riText;
        Item.Font = Spec.Font;
        Item.Font.Bold = Bold || Spec.Font.Bold;
        Item.LineHeight = FMeasurer.LineHeight(Item.Font);
        // A cell 20 wide gets 1 on either side and keeps 18 for its text. One only 2 wide gets
        // 0.5, so a narrow cell still has half its width for text.
        const double Padding = std::min(CellPadding, Width / 4);
        Item.Left = Left + Padding;
        Item.Width = Width - 2 * Padding;
        Item.Top = 0;
        Item.Height = Spec.CellHeight;
        Item.Alignment = Align;
        Item.Lines = {Text};
        Row.Items.push_back(std::move(Item));
        Row.Height = Spec.CellHeight;
      };
      // Builds the caption row of the current set from scratch, as it is needed again on each page
      // the set goes on to.
      const auto Header = [&] {
        TBlock Row;
        for (size_t I = 0; I < Spec.Rows.size(); ++I)
          Cell(Row, X + Spec.RowWidth * double(I), Spec.RowWidth,
               I < Spec.RowCaptions.size() ? Spec.RowCaptions[I] : std::string(), raLeft, true);
        double Left = X + RowPart;
        for (size_t K = SetStart; K < SetEnd; ++K, Left += Spec.CellWidth)
          Cell(Row, Left, Spec.CellWidth, ColumnKeys[K], raCenter, true);
        if (Spec.Totals && LastSet)
          Cell(Row, Left, Spec.CellWidth, Spec.TotalCaption, raCenter, true);
        return Row;
      };
      Place(Header(), true);
      const auto Line = [&](const std::vector<std::string>& Keys,
                            const std::function<double(size_t)>& Of, bool Bold) {
        TBlock Row;
        for (size_t I = 0; I < Spec.Rows.size(); ++I)
          Cell(Row, X + Spec.RowWidth * double(I), Spec.RowWidth, I < Keys.size() ? Keys[I] : "",
               raLeft, Bold);
        double Left = X + RowPart;
        double Total = 0;
        // Runs through the columns of all sets, not only those printed here, so that the total in
        // the last set covers the whole row.
        for (size_t K = 0; K < ColumnKeys.size(); ++K) {
          const double V = Of(K);
          Total += V;
          if (K >= SetStart && K < SetEnd) {
            Cell(Row, Left, Spec.CellWidth, Number(V), raRight, Bold);
            Left += Spec.CellWidth;
          }
        }
        if (Spec.Totals && LastSet) Cell(Row, Left, Spec.CellWidth, Number(Total), raRight, true);
        // A row that goes to a new page takes the column captions with it.
        if (FY + Row.Height > FBottom + 1e-6 && PageHasContent()) {
          // Place would start the page by itself, but the row would then stand there without
          // captions, so the break is made here first.
          NewPage();
          Place(Header(), true);
        }
        Place(std::move(Row), true);
      };
      for (size_t R = 0; R < RowKeys.size(); ++R)
        Line(
            RowKeys[R],
            [&](size_t K) {
              // Looked up without adding an entry; a row and column that no record joins print as
              // 0.
              auto It = Cells.find({R, K});
              return It == Cells.end() ? 0.0 : It->second;
            },
            false);
      if (Spec.Totals)
        Line(
            {Spec.TotalCaption},
            [&](size_t K) {
              double Sum = 0;
              for (size_t R = 0; R < RowKeys.size(); ++R)
                if (auto It = Cells.find({R, K}); It != Cells.end()) Sum += It->second;
              return Sum;
            },
            true);
      if (ColumnKeys.empty()) break;
    }
  }

  const TReportRun& FRun;
  const TReportTemplate& FTemplate;
  TReportMeasurer& FMeasurer;
  TReportDocument FDocument;
  std::vector<TReportPipeline*> FUsed;
  std::unordered_map<const TReportRef*, TReportPipeline*> FRefs;  // nullptr: a missing field
  std::set<std::string> FMissingFields;
  std::vector<TCalcInfo> FCalcs;
  std::unordered_map<const TReportComponent*, TAccumulator> FAccumulators;
  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> FPictures;
  std::vector<std::pair<size_t, size_t>> FPageCountItems;
  std::vector<size_t> FFooterStart;
  TLevelRun* FMain = nullptr;
  TLevelRun* FCurrent = nullptr;
  // The main pipeline's records by serial (0: none): the one now current, and the one whose
  // bands were placed last on the page being filled, with its mark; kept only when the page
  // footer prints fields.
  bool FFooterReadsFields = false;
  uint64_t FRecordSerial = 0, FMainRecord = 0, FPageRecord = 0;
  TPipelineMark FPageMark;
  // Above 0 while a subreport or crosstab prints; a counter, because subreports may hold further
  // ones.
  int32_t FFlowDepth = 0;
  bool FLastPageEnded = false;
  int64_t FTotal = -1;
  int32_t FPageIndex = -1;
  // FY is where the next block goes, FBottom the lowest it may reach above the footer's room, and
  // FBodyTop where the page's headers ended. All three are measured from the top of the sheet.
  double FY = 0, FBottom = 0, FBodyTop = 0;
};

}  // namespace

// Each call has a renderer of its own, so nothing carries over from one report to the next. Run,
// its template and Measurer are held by reference and must stay alive until the call returns.
TReportDocument RenderReport(const TReportRun& Run, TReportMeasurer& Measurer) {
  if (!Run.Template) throw cairn::Exception("No report template to render");
  return TRenderer(Run, Measurer).Render();
}

}  // namespace bv
