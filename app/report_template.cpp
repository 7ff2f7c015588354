/*
 * Reads report templates, JSON documents, into a TReportTemplate tree and writes their data views
 * back. LoadReportTemplate reads the bytes, ParseReportTemplate checks nesting and format version,
 * and TTemplateParser then descends from the report through levels and bands to components, a
 * subreport starting a level again. It fetches values through TReader, while a TPlace grows with
 * the descent so that an error can name the spot. Fonts are handed down the same way, each object
 * changing a copy of what it inherits. A fault ends the reading with an exception, so no half-read
 * template is returned.
 */
#include "app/report_template.h"

#include <zint.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app/text_routines.h"
#include "engine/support/codepage.h"
#include "engine/support/utils.h"

namespace bv {

using Json = nlohmann::json;

namespace {

// Millimetres, width before height, as the sheet stands in portrait: Letter is 8.5 inches wide,
// and 8.5 x 25.4 = 215.9.
constexpr TPaperSize PaperSizes[] = {
    {"Letter", 215.9, 279.401}, {"Legal", 215.9, 355.6},      {"A4", 210, 297},
    {"A5", 148, 210},           {"Executive", 184.15, 266.7},
};

// The bar-code symbologies a template may name, with zint's numbers.
struct TSymbology {
  const char* Name;
  int32_t Number;
};
// Names are matched exactly, letter case included. EAN13 and EAN8 share one zint number, so the
// number alone does not tell them apart; a component keeps the name beside it.
constexpr TSymbology Symbologies[] = {
    {"Code128", BARCODE_CODE128},
    {"Code39", BARCODE_CODE39},
    {"Code39Extended", BARCODE_EXCODE39},
    {"Code93", BARCODE_CODE93},
    {"EAN13", BARCODE_EANX},
    {"EAN8", BARCODE_EANX},
    {"UPCA", BARCODE_UPCA},
    {"UPCE", BARCODE_UPCE},
    {"Interleaved2of5", BARCODE_C25INTER},
    {"Codabar", BARCODE_CODABAR},
    {"QRCode", BARCODE_QRCODE},
    {"DataMatrix", BARCODE_DATAMATRIX},
    {"PDF417", BARCODE_PDF417},
    {"Postnet", BARCODE_POSTNET},
    {"IntelligentMail", BARCODE_USPS_IMAIL},
};

// The order must follow TReportSystemVariable: SystemVariableOf casts the index of the matching
// name straight to that enumeration, so an entry inserted in one of the two alone would shift the
// meaning of those after it.
constexpr const char* SystemVariableNames[] = {
    "PageNumber",    "PageCount",    "PageNofM",    "PrintDate", "PrintTime",
    "PrintDateTime", "DocumentName", "ReportTitle", "RecordNo",
};

// Where reading stopped, as a JSON pointer ("/detail/components/2/type").
class TPlace {
 public:
  TPlace() = default;
  // A child place copies its parent's path and adds one step, so places can be built on the fly
  // for a single call. From "/detail/components", index 2 gives "/detail/components/2".
  TPlace(const TPlace& Parent, std::string_view Step)
      : FPath(Parent.FPath + "/" + std::string(Step)) {}
  TPlace(const TPlace& Parent, size_t Index) : TPlace(Parent, std::to_string(Index)) {}
  const std::string& Path() const { return FPath.empty() ? Root : FPath; }
  // The path without its leading "/", as band names read.
  std::string Name() const { return FPath.empty() ? "" : FPath.substr(1); }

 private:
  // A static string, because Path() returns a reference and the document's top has an empty FPath;
  // returning a temporary "/" would leave the caller with a dangling reference.
  static inline const std::string Root = "/";
  std::string FPath;
};

class TReader {
 public:
  explicit TReader(const std::string& FileName) : FFileName(FileName) {}

  // Callers rely on this not returning: they go on to use the value they have just tested without
  // an else. The full stop is added here, so the texts passed in end without one.
  [[noreturn]] void Fail(const TPlace& Place, std::string_view What) const {
    throw EReportTemplateError("The report template " + FFileName + " is malformed at " +
                               Place.Path() + ": " + std::string(What) + ".");
  }

  // Refuses keys the object may not hold; a misspelt key would otherwise pass unnoticed.
  void AllowKeys(const Json& Object, const TPlace& Place,
                 std::initializer_list<std::string_view> Keys) const {
    AllowKeys(Object, Place, std::vector<std::string_view>(Keys));
  }
  void AllowKeys(const Json& Object, const TPlace& Place,
                 const std::vector<std::string_view>& Keys) const {
    // This is also the check that the value is an object at all, which is why callers run it
    // before they look up keys. Key names must match exactly, letter case included.
    if (!Object.is_object()) Fail(Place, "an object was expected");
    for (auto It = Object.begin(); It != Object.end(); ++It) {
      if (std::find(Keys.begin(), Keys.end(), It.key()) == Keys.end())
        Fail(Place, "unknown key \"" + It.key() + "\"");
    }
  }

  std::string Text(const Json& Value, const TPlace& Place) const {
    if (!Value.is_string()) Fail(Place, "a text was expected");
    try {
      // The conversion's own error says nothing of where the text stood, so it is caught and
      // raised again with the place.
      return EngineTextOf(Value.get<std::string>(), "The text");
    } catch (const std::exception& E) {
      Fail(Place, E.what());
    }
  }
  std::string Text(const Json& Object, std::string_view Key, const TPlace& Place,
                   std::string_view Default = {}) const {
    // The default stands in for an absent key only. A key that is present with null or a number
    // goes on to the other Text and is refused there.
    auto It = Object.find(Key);
    return It == Object.end() ? std::string(Default) : Text(*It, TPlace(Place, Key));
  }
  // A name as the program spells its pipelines and fields: kept in UTF-8, it must be ASCII.
  std::string Name(const Json& Object, std::string_view Key, const TPlace& Place) const {
    return Text(Object, Key, Place);
  }

  double Number(const Json& Object, std::string_view Key, const TPlace& Place, double Default,
                double Minimum = -1e6, double Maximum = 1e6) const {
    auto It = Object.find(Key);
    // The default is returned without the range check, so a caller may pass one outside its own
    // range, such as the 0 that Page gives for a width of at least 20, and must deal with it
    // later.
    if (It == Object.end()) return Default;
    if (!It->is_number()) Fail(TPlace(Place, Key), "a number was expected");
    const double Value = It->get<double>();
    // Written as a negated "within" so that a NaN, for which both comparisons are false, would be
    // refused as well.
    if (!(Value >= Minimum && Value <= Maximum))
      Fail(TPlace(Place, Key), "the number " + FormatNumber(Value) + " is outside " +
                                   FormatNumber(Minimum) + " to " + FormatNumber(Maximum));
    return Value;
  }

  bool Flag(const Json& Object, std::string_view Key, const TPlace& Place, bool Default) const {
    auto It = Object.find(Key);
    if (It == Object.end()) return Default;
    if (!It->is_boolean()) Fail(TPlace(Place, Key), "true or false was expected");
    return It->get<bool>();
  }

  uint32_t Colour(const Json& Value, const TPlace& Place) const {
    // A value that is not a string becomes an empty text, which the length test then refuses, so
    // one message serves every wrong form.
    const std::string Text = Value.is_string() ? Value.get<std::string>() : std::string();
    if (Text.size() != 7 || Text[0] != '#' ||
        !std::all_of(Text.begin() + 1, Text.end(),
                     [](char C) { return std::isxdigit(uint8_t(C)); }))
      Fail(Place, "a colour such as \"#1F3A5C\" was expected");
    // Red ends up in the highest of the three bytes: "#1F3A5C" gives 0x1F3A5C. The digits were
    // checked above, so stoul neither stops early nor throws.
    return uint32_t(std::stoul(Text.substr(1), nullptr, 16));
  }

  std::vector<TReportTextPiece> ReportText(const Json& Value, const TPlace& Place) const {
    // Outside the try, because an error from Text already carries the place. Within it, a template
    // error passes through unchanged and other exceptions, such as a stray brace reported by
    // ParseReportText, get the place added.
    const std::string Plain = Text(Value, Place);
    try {
      return ParseReportText(Plain);
    } catch (const EReportTemplateError&) {
      throw;
    } catch (const std::exception& E) {
      Fail(Place, E.what());
    }
  }

  TReportRef Reference(const Json& Value, const TPlace& Place, TReportRefKind Kind) const {
    TReportRef Ref;
    Ref.Kind = Kind;
    const std::string Whole = Text(Value, Place);
    if (Whole.empty()) Fail(Place, "a name was expected");
    // Only field references are split, and at the first dot: "Orders.Total" gives pipeline
    // "Orders" and name "Total", while "A.B.C" gives "A" and "B.C". A parameter's name keeps its
    // dots. A field without a dot leaves Pipeline empty.
    const size_t Dot = Kind == rkField ? Whole.find('.') : std::string::npos;
    if (Dot == std::string::npos) {
      Ref.Name = Whole;
    } else {
      Ref.Pipeline = Whole.substr(0, Dot);
      Ref.Name = Whole.substr(Dot + 1);
      if (Ref.Pipeline.empty() || Ref.Name.empty()) Fail(Place, "\"" + Whole + "\" names no field");
    }
    if (Kind == rkSystem && !SystemVariableOf(Ref.Name))
      Fail(Place, "unknown system variable \"" + Ref.Name + "\"");
    return Ref;
  }

  static std::string FormatNumber(double Value) {
    std::ostringstream Out;
    Out << Value;
    return Out.str();
  }

 private:
  // A reference to the caller's string, not a copy, so the reader and the parser that holds it
  // must not outlive that string. ParseReportTemplate uses its parser within a single expression.
  const std::string& FFileName;
};

class TTemplateParser {
 public:
  TTemplateParser(const std::string& FileName) : R(FileName), FFolder(FolderOf(FileName)) {}

  TReportTemplate Parse(const Json& Root) {
    const TPlace Top;
    // The format key has been read and judged before this point, but it must be listed here or the
    // check would refuse it.
    R.AllowKeys(
        Root, Top,
        {ReportTemplateFormatKey, "name", "documentName", "page", "font", "pipeline", "title",
         "pageHeader", "pageFooter", "detail", "summary", "groups", "columns", "dataViews"});
    TReportTemplate Template;
    Template.Name = R.Text(Root, "name", Top);
    Template.DocumentName = R.Text(Root, "documentName", Top);
    if (auto It = Root.find("page"); It != Root.end())
      Template.Page = Page(*It, TPlace(Top, "page"));
    // Read before the level, since its bands start from this font; without a "font" key they start
    // from the template's default one.
    if (auto It = Root.find("font"); It != Root.end())
      Template.Font = Font(*It, TPlace(Top, "font"), Template.Font);
    // True marks the report itself, the one level that may have a page header and footer.
    Level(Root, Top, Template.Font, true, Template.Main);
    if (auto It = Root.find("dataViews"); It != Root.end())
      Template.DataViews = DataViews(*It, TPlace(Top, "dataViews"));
    return Template;
  }

 private:
  static std::string FolderOf(const std::string& FileName) {
    // The trailing separator stays, so a picture's name can simply be appended:
    // "reports/bill.json" gives "reports/". A bare file name gives an empty folder, and pictures
    // then stay relative too.
    const size_t Slash = FileName.find_last_of("/\\");
    return Slash == std::string::npos ? std::string() : FileName.substr(0, Slash + 1);
  }

  std::vector<TReportDataView> DataViews(const Json& List, const TPlace& Place) {
    if (!List.is_array()) R.Fail(Place, "a list of data views was expected");
    std::vector<TReportDataView> Views;
    for (size_t I = 0; I < List.size(); ++I) {
      const TPlace At(Place, I);
      R.AllowKeys(List[I], At, {"name", "sql", "handEdited", "designer"});
      TReportDataView View;
      View.Name = R.Name(List[I], "name", At);
      if (View.Name.empty()) R.Fail(At, "the data view needs a \"name\"");
      // Names differing only in letter case count as the same, as they do when TemplatePipelines
      // gathers pipeline names: "Sales" and "SALES" cannot stand side by side.
      for (const TReportDataView& Before : Views)
        if (cairn::CompareTextNoCase(Before.Name, View.Name) == 0)
          R.Fail(TPlace(At, "name"), "a second data view is named \"" + View.Name + "\"");
      View.SQL = R.Text(List[I], "sql", At);
      if (View.SQL.empty()) R.Fail(At, "the data view needs its \"sql\"");
      View.HandEdited = R.Flag(List[I], "handEdited", At, false);
      if (auto It = List[I].find("designer"); It != List[I].end()) {
        if (!It->is_object()) R.Fail(TPlace(At, "designer"), "an object was expected");
        // The designer's object is not interpreted, only kept as JSON text. TemplateWithDataViews
        // parses it back into an object when it writes the views.
        View.Designer = It->dump();
      }
      Views.push_back(std::move(View));
    }
    return Views;
  }

  TReportPageSetup Page(const Json& Object, const TPlace& Place) {
    R.AllowKeys(Object, Place, {"paper", "width", "height", "orientation", "margins"});
    TReportPageSetup Setup;
    const std::string Paper = R.Text(Object, "paper", Place, "Letter");
    const TPaperSize* Known = FindPaperSize(Paper);
    // An unknown paper name is accepted as a custom sheet once a width or a height is given. The
    // dimension left out then stays 0, which the check of the printable area at the end has to
    // catch.
    const bool Sized = Object.contains("width") || Object.contains("height");
    if (!Known && !Sized) R.Fail(TPlace(Place, "paper"), "unknown paper \"" + Paper + "\"");
    // A known paper takes the table's spelling, so "a4" is stored as "A4"; a custom name is kept
    // as written.
    Setup.PaperName = Known ? Known->Name : Paper;
    Setup.PaperWidth = R.Number(Object, "width", Place, Known ? Known->Width : 0, 20, 2000);
    Setup.PaperHeight = R.Number(Object, "height", Place, Known ? Known->Height : 0, 20, 5000);
    const std::string Orientation = R.Text(Object, "orientation", Place, "portrait");
    if (Orientation != "portrait" && Orientation != "landscape")
      R.Fail(TPlace(Place, "orientation"), "\"portrait\" or \"landscape\" was expected");
    Setup.Landscape = Orientation == "landscape";
    if (auto It = Object.find("margins"); It != Object.end()) {
      const TPlace MarginsPlace(Place, "margins");
      // One number sets the four margins alike. It is fetched again through Number, which adds the
      // range check. In the object form, a side left out keeps the page setup's default.
      if (It->is_number()) {
        const double All = R.Number(Object, "margins", Place, 0, 0, 500);
        Setup.MarginLeft = Setup.MarginTop = Setup.MarginRight = Setup.MarginBottom = All;
      } else {
        R.AllowKeys(*It, MarginsPlace, {"left", "top", "right", "bottom"});
        Setup.MarginLeft = R.Number(*It, "left", MarginsPlace, Setup.MarginLeft, 0, 500);
        Setup.MarginTop = R.Number(*It, "top", MarginsPlace, Setup.MarginTop, 0, 500);
        Setup.MarginRight = R.Number(*It, "right", MarginsPlace, Setup.MarginRight, 0, 500);
        Setup.MarginBottom = R.Number(*It, "bottom", MarginsPlace, Setup.MarginBottom, 0, 500);
      }
    }
    // Each margin may be within its own range and still leave nothing together: on A5 portrait,
    // 148 wide, left and right margins of 70 leave 8, which is under the 10 required.
    if (Setup.PrintableWidth() < 10 || Setup.PrintableHeight() < 10)
      R.Fail(Place, "the margins leave no room to print");
    return Setup;
  }

  // Inherited is a copy, changed and returned, so the parent's font stays as it was. Each key that
  // is absent keeps the inherited value: under a bold font of size 10, {"size": 8} gives bold at
  // size 8.
  TReportFont Font(const Json& Object, const TPlace& Place, TReportFont Inherited) {
    R.AllowKeys(Object, Place,
                {"name", "size", "bold", "italic", "underline", "strikeOut", "color"});
    Inherited.Name = R.Text(Object, "name", Place, Inherited.Name);
    Inherited.Size = R.Number(Object, "size", Place, Inherited.Size, 1, 500);
    Inherited.Bold = R.Flag(Object, "bold", Place, Inherited.Bold);
    Inherited.Italic = R.Flag(Object, "italic", Place, Inherited.Italic);
    Inherited.Underline = R.Flag(Object, "underline", Place, Inherited.Underline);
    Inherited.StrikeOut = R.Flag(Object, "strikeOut", Place, Inherited.StrikeOut);
    if (auto It = Object.find("color"); It != Object.end())
      Inherited.Color = R.Colour(*It, TPlace(Place, "color"));
    return Inherited;
  }

  // Serves the report and its subreports alike, filling Level in place. It does not check the
  // object's own keys: Parse and the subreport branch of Component list them, so a key added here
  // must be added there too.
  void Level(const Json& Object, const TPlace& Place, const TReportFont& Font, bool Main,
             TReportLevel& Level) {
    Level.Pipeline = R.Name(Object, "pipeline", Place);
    // A band whose key is absent leaves its optional empty, unlike an empty object, which makes a
    // band of height 0. The parameter hides the method of the same name, hence this->Band.
    const auto OptionalBand = [&](std::string_view Key, std::optional<TReportBand>& Band) {
      if (auto It = Object.find(Key); It != Object.end())
        Band = this->Band(*It, TPlace(Place, Key), Font);
    };
    OptionalBand("title", Level.Title);
    if (Main) {
      OptionalBand("pageHeader", Level.PageHeader);
      OptionalBand("pageFooter", Level.PageFooter);
    }
    OptionalBand("detail", Level.Detail);
    OptionalBand("summary", Level.Summary);
    if (auto It = Object.find("groups"); It != Object.end()) {
      const TPlace GroupsPlace(Place, "groups");
      if (!It->is_array()) R.Fail(GroupsPlace, "a list of groups was expected");
      for (size_t I = 0; I < It->size(); ++I)
        Level.Groups.push_back(Group((*It)[I], TPlace(GroupsPlace, I), Font));
    }
    if (auto It = Object.find("columns"); It != Object.end()) {
      const TPlace ColumnsPlace(Place, "columns");
      R.AllowKeys(*It, ColumnsPlace, {"count", "width", "gap", "order"});
      // The range is checked before the cast, which drops a fraction: 2.7 becomes 2 columns.
      Level.Columns.Count = int32_t(R.Number(*It, "count", ColumnsPlace, 1, 1, 50));
      Level.Columns.Width = R.Number(*It, "width", ColumnsPlace, 0, 0, 2000);
      Level.Columns.Gap = R.Number(*It, "gap", ColumnsPlace, 0, 0, 2000);
      const std::string Order = R.Text(*It, "order", ColumnsPlace, "across");
      if (Order != "across" && Order != "down")
        R.Fail(TPlace(ColumnsPlace, "order"), "\"across\" or \"down\" was expected");
      Level.Columns.Down = Order == "down";
    }
    // Resets by group are checked once the level's groups are known.
    for (std::optional<TReportBand>* Band :
         {&Level.Title, &Level.PageHeader, &Level.PageFooter, &Level.Detail, &Level.Summary})
      if (*Band) CheckResets(**Band, Level, Place);
    for (TReportGroup& Group : Level.Groups) {
      if (Group.Header) CheckResets(*Group.Header, Level, Place);
      if (Group.Footer) CheckResets(*Group.Footer, Level, Place);
    }
  }

  // Needed because "group:N" can name a group that does not exist. N counts from 0, so with two
  // groups "group:1" passes and "group:2" is refused. Components inside a subreport are not
  // visited here: their own Level call has already checked them against the subreport's groups.
  void CheckResets(const TReportBand& Band, const TReportLevel& Level, const TPlace& Place) {
    for (const TReportComponent& C : Band.Components)
      if (C.Kind == rcCalc && C.Reset == rsGroup &&
          (C.ResetGroup < 0 || C.ResetGroup >= int32_t(Level.Groups.size())))
        R.Fail(Place, "the calculation " + C.Name + " resets with group " +
                          std::to_string(C.ResetGroup) + ", which its report does not have");
  }

  TReportGroup Group(const Json& Object, const TPlace& Place, const TReportFont& Font) {
    R.AllowKeys(Object, Place, {"breakOn", "newPage", "reprintHeader", "header", "footer"});
    TReportGroup Group;
    // The const operator[] of the JSON library must not be given a missing key, so contains is
    // asked first, here and wherever a component's key is indexed below.
    if (!Object.contains("breakOn")) R.Fail(Place, "the group has no \"breakOn\" field");
    Group.BreakOn = R.Reference(Object["breakOn"], TPlace(Place, "breakOn"), rkField);
    Group.NewPage = R.Flag(Object, "newPage", Place, false);
    Group.ReprintHeader = R.Flag(Object, "reprintHeader", Place, false);
    // The group's index goes along so that a calculation in this band resets with this group
    // unless it says otherwise. Bands read from Level pass no index and get -1.
    if (auto It = Object.find("header"); It != Object.end())
      Group.Header = Band(*It, TPlace(Place, "header"), Font, GroupIndexOf(Place));
    if (auto It = Object.find("footer"); It != Object.end())
      Group.Footer = Band(*It, TPlace(Place, "footer"), Font, GroupIndexOf(Place));
    return Group;
  }

  static int32_t GroupIndexOf(const TPlace& Place) {
    // Takes the index from the end of the place: "/groups/1" gives 1, and so does
    // "/detail/components/0/groups/1". The place must therefore end in a list index, as those
    // Level builds for its groups do.
    const std::string& Path = Place.Path();
    return std::stoi(Path.substr(Path.find_last_of('/') + 1));
  }

  std::optional<TReportCondition> Condition(const Json& Object, const TPlace& Place) {
    auto It = Object.find("printWhen");
    // An empty optional tells a missing condition apart from one that was read.
    if (It == Object.end()) return std::nullopt;
    return Condition(*It, TPlace(Place, "printWhen"), 0);
  }

  // Reads a tree: an object with "all" or "any" holds a list of further conditions, and another
  // object is a leaf with one source and one comparison. Something that is no object falls past
  // the loop and is refused by the leaf's key check.
  TReportCondition Condition(const Json& Object, const TPlace& Where, int Depth) {
    for (auto [Key, Compare] : {std::pair{"all", rcAllOf}, std::pair{"any", rcAnyOf}}) {
      auto List = Object.is_object() ? Object.find(Key) : Object.end();
      if (List == Object.end()) continue;
      // The list must stand alone in its object, so "all" beside "any", or beside a field, is
      // refused rather than one of them being ignored.
      R.AllowKeys(Object, Where, {Key});
      const TPlace Parts(Where, Key);
      if (!List->is_array() || List->empty()) R.Fail(Parts, "a list of conditions was expected");
      // The document's own nesting bounds this too; a condition needs no more.
      if (Depth >= 8) R.Fail(Parts, "conditions nest deeper than 8 levels");
      TReportCondition Condition;
      Condition.Compare = Compare;
      for (size_t I = 0; I < List->size(); ++I)
        Condition.Parts.push_back(this->Condition((*List)[I], TPlace(Parts, I), Depth + 1));
      return Condition;
    }
    R.AllowKeys(Object, Where,
                {"field", "parameter", "variable", "equals", "notEquals", "empty", "notEmpty",
                 "lessThan", "greaterThan"});
    TReportCondition Condition;
    // Counted rather than stopped at the first match, so that two sources in one condition are
    // reported instead of the later one silently winning. Tests does the same for the comparisons,
    // across both loops.
    int Sources = 0;
    for (auto [Key, Kind] : {std::pair{"field", rkField}, std::pair{"parameter", rkParameter},
                             std::pair{"variable", rkSystem}})
      if (Object.contains(Key)) {
        Condition.Ref = R.Reference(Object[Key], TPlace(Where, Key), Kind);
        ++Sources;
      }
    if (Sources != 1) R.Fail(Where, "one of \"field\", \"parameter\" or \"variable\" was expected");
    int Tests = 0;
    for (auto [Key, Compare] : {std::pair{"equals", rcEquals}, std::pair{"notEquals", rcNotEquals},
                                std::pair{"lessThan", rcLess}, std::pair{"greaterThan", rcGreater}})
      if (Object.contains(Key)) {
        // Kept as text whatever its JSON type: true gives "1", 2.5 gives "2.5", and a string goes
        // through the usual text conversion.
        const Json& Value = Object[Key];
        Condition.Compare = Compare;
        // A flag compares as the number it holds.
        Condition.Value = Value.is_boolean() ? (Value.get<bool>() ? "1" : "0")
                          : Value.is_number() ? R.FormatNumber(Value.get<double>())
                                              : R.Text(Value, TPlace(Where, Key));
        ++Tests;
      }
    for (auto [Key, Compare] : {std::pair{"empty", rcEmpty}, std::pair{"notEmpty", rcNotEmpty}})
      if (Object.contains(Key)) {
        // {"empty": false} is refused instead of being taken for "notEmpty", which has a key of
        // its own.
        if (!R.Flag(Object, Key, Where, false)) R.Fail(TPlace(Where, Key), "only true is allowed");
        Condition.Compare = Compare;
        ++Tests;
      }
    if (Tests != 1) R.Fail(Where, "one comparison was expected");
    return Condition;
  }

  TReportBand Band(const Json& Object, const TPlace& Place, const TReportFont& Inherited,
                   int32_t Group = -1) {
    R.AllowKeys(
        Object, Place,
        {"height", "font", "components", "printWhen", "printOnFirstPage", "printOnLastPage"});
    TReportBand Band;
    // Derived from the place, so a band needs no name in the template: the header of the first
    // group becomes "groups/0/header". The test for page bands below relies on these names.
    Band.Name = Place.Name();
    Band.Height = R.Number(Object, "height", Place, 0, 0, 5000);
    // The local Font hides the method, hence this->Font. Components inherit the resulting font,
    // not the one the band was given.
    const TReportFont Font = Object.contains("font")
                                 ? this->Font(Object["font"], TPlace(Place, "font"), Inherited)
                                 : Inherited;
    Band.PrintWhen = Condition(Object, Place);
    Band.PrintOnFirstPage = R.Flag(Object, "printOnFirstPage", Place, true);
    Band.PrintOnLastPage = R.Flag(Object, "printOnLastPage", Place, true);
    // Only the report's own page bands match, since a band further down has a longer name. The
    // flag makes "page" the default reset of their calculations.
    const bool PageBand = Band.Name == "pageHeader" || Band.Name == "pageFooter";
    if (auto It = Object.find("components"); It != Object.end()) {
      const TPlace List(Place, "components");
      if (!It->is_array()) R.Fail(List, "a list of components was expected");
      for (size_t I = 0; I < It->size(); ++I) {
        TReportComponent C = Component((*It)[I], TPlace(List, I), Font, Group, PageBand);
        Band.Components.push_back(std::move(C));
      }
    }
    return Band;
  }

  // The type decides which further keys are read. The branches share the lambdas below, which fill
  // C and, where they bring keys of their own, add them to Keys.
  TReportComponent Component(const Json& Object, const TPlace& Place, const TReportFont& Inherited,
                             int32_t Group, bool PageBand) {
    // Tested by hand because the key check, which would also do it, comes only at the end.
    if (!Object.is_object()) R.Fail(Place, "an object was expected");
    const std::string Type =
        Object.contains("type") ? R.Text(Object["type"], TPlace(Place, "type")) : "";
    TReportComponent C;
    C.Name = Object.contains("name") ? R.Text(Object["name"], TPlace(Place, "name")) : Place.Name();
    // Starts with the keys common to the component types; each branch adds those it reads. A key
    // that is read but not added here would be refused at the end even when it is used correctly.
    std::vector<std::string_view> Keys = {"type", "name", "x", "y", "width", "height", "printWhen"};
    const auto Geometry = [&](bool SizeNeeded) {
      C.Left = R.Number(Object, "x", Place, 0, -1000, 5000);
      C.Top = R.Number(Object, "y", Place, 0, -1000, 5000);
      // A line may run left or upwards, or have no width or height, so a negative size is allowed
      // when SizeNeeded is false. Otherwise at least 0.1 is required, and the test below catches
      // an absent key, whose default of 0 skips the range check.
      C.Width = R.Number(Object, "width", Place, 0, SizeNeeded ? 0.1 : -5000, 5000);
      C.Height = R.Number(Object, "height", Place, 0, SizeNeeded ? 0.1 : -5000, 5000);
      if (SizeNeeded && (!Object.contains("width") || !Object.contains("height")))
        R.Fail(Place, "the component needs a width and a height");
    };
    const auto TextLook = [&] {
      Keys.insert(Keys.end(),
                  {"font", "align", "wrap", "stretch", "background", "border", "blankWhenZero"});
      C.Font = Object.contains("font") ? Font(Object["font"], TPlace(Place, "font"), Inherited)
                                       : Inherited;
      const std::string Align = R.Text(Object, "align", Place, "left");
      if (Align == "left")
        C.Alignment = raLeft;
      else if (Align == "center")
        C.Alignment = raCenter;
      else if (Align == "right")
        C.Alignment = raRight;
      else
        R.Fail(TPlace(Place, "align"), "\"left\", \"center\" or \"right\" was expected");
      // The component's present value is the default, so a branch that wants wrapping or
      // stretching on must set it before calling TextLook.
      C.WordWrap = R.Flag(Object, "wrap", Place, C.WordWrap);
      C.Stretch = R.Flag(Object, "stretch", Place, C.Stretch);
      if (Object.contains("background"))
        C.Background = R.Colour(Object["background"], TPlace(Place, "background"));
      C.Border = R.Number(Object, "border", Place, 0, 0, 20);
      C.BlankWhenZero = R.Flag(Object, "blankWhenZero", Place, false);
    };
    // A field goes before a text when both are given. Either says whether a text will do in its
    // place. The "format" key applies to the field; a text carries formats within its braces.
    const auto FieldOrText = [&](bool Either) {
      Keys.insert(Keys.end(), {"field", "text", "format"});
      const std::string Format = R.Text(Object, "format", Place);
      if (Object.contains("field")) {
        TReportTextPiece Piece;
        Piece.IsRef = true;
        // The field becomes a text of one reference piece, so a component made from a field and
        // one made from a text are held in the same form.
        Piece.Ref = R.Reference(Object["field"], TPlace(Place, "field"), rkField);
        Piece.Ref.Format = Format;
        C.Text.push_back(Piece);
      } else if (Object.contains("text") && Either) {
        C.Text = R.ReportText(Object["text"], TPlace(Place, "text"));
      } else {
        R.Fail(Place, Either ? "the component needs a \"field\" or a \"text\""
                             : "the component needs a \"field\"");
      }
    };
    C.PrintWhen = Condition(Object, Place);

    if (Type == "text" || Type == "label") {
      C.Kind = rcText;
      Geometry(true);
      TextLook();
      Keys.push_back("text");
      if (!Object.contains("text")) R.Fail(Place, "the text component needs a \"text\"");
      // Unlike the prefix and suffix further down, this text is parsed for references in braces.
      C.Text = R.ReportText(Object["text"], TPlace(Place, "text"));
    } else if (Type == "field") {
      C.Kind = rcText;
      Geometry(true);
      TextLook();
      FieldOrText(false);
    } else if (Type == "memo") {
      C.Kind = rcText;
      // Set before TextLook, which takes them as the defaults of "wrap" and "stretch"; a template
      // can still turn either off.
      C.WordWrap = C.Stretch = true;
      Geometry(true);
      TextLook();
      FieldOrText(true);
      Keys.push_back("rich");
      C.Rich = rmAuto;
      // A boolean forces rich or plain, while "auto" says the same as leaving the key out. The
      // string test goes before get<std::string>, which would throw the library's own error,
      // without a place, on another type.
      if (auto It = Object.find("rich"); It != Object.end()) {
        if (It->is_boolean())
          C.Rich = It->get<bool>() ? rmRich : rmPlain;
        else if (!(It->is_string() && It->get<std::string>() == "auto"))
          R.Fail(TPlace(Place, "rich"), "true, false or \"auto\" was expected");
      }
    } else if (Type == "parameter" || Type == "system") {
      C.Kind = rcText;
      Geometry(true);
      TextLook();
      // The two types differ only in the key that holds the name and in the kind of reference, so
      // they share this branch.
      const char* Key = Type == "parameter" ? "parameter" : "variable";
      Keys.insert(Keys.end(), {Key, "format", "prefix", "suffix"});
      if (!Object.contains(Key))
        R.Fail(Place, std::string("the component needs a \"") + Key + "\"");
      TReportTextPiece Piece;
      Piece.IsRef = true;
      Piece.Ref = R.Reference(Object[Key], TPlace(Place, Key),
                              Type == "parameter" ? rkParameter : rkSystem);
      Piece.Ref.Format = R.Text(Object, "format", Place);
      // Prefix and suffix become literal pieces around the reference: with "Page " and PageNumber
      // the text has two pieces. Braces in them are not parsed and print as they stand.
      if (Object.contains("prefix")) C.Text.push_back({false, R.Text(Object, "prefix", Place), {}});
      C.Text.push_back(Piece);
      if (Object.contains("suffix")) C.Text.push_back({false, R.Text(Object, "suffix", Place), {}});
    } else if (Type == "calc") {
      C.Kind = rcCalc;
      Geometry(true);
      TextLook();
      Keys.insert(Keys.end(), {"function", "field", "pipeline", "reset", "distinct", "format"});
      const std::string Function = R.Text(Object, "function", Place, "sum");
      static constexpr std::pair<const char*, TReportCalcFunction> Functions[] = {
          {"sum", cfSum},
          {"count", cfCount},
          {"min", cfMin},
          {"max", cfMax},
          {"average", cfAverage}};
      bool Known = false;
      for (auto [Name, Value] : Functions)
        if (Function == Name) C.Function = Value, Known = true;
      if (!Known) R.Fail(TPlace(Place, "function"), "unknown function \"" + Function + "\"");
      // A count can do without a field, since it may count records; the other functions need a
      // value to work on.
      if (Object.contains("field"))
        C.CalcField = R.Reference(Object["field"], TPlace(Place, "field"), rkField);
      else if (C.Function != cfCount)
        R.Fail(Place, "the calculation needs a \"field\"");
      C.CalcPipeline = R.Name(Object, "pipeline", Place);
      // Without a "pipeline" key the field's own pipeline is taken: "Orders.Total" gives "Orders".
      // It stays empty when the field names none either.
      if (C.CalcPipeline.empty() && C.CalcField) C.CalcPipeline = C.CalcField->Pipeline;
      C.Distinct = R.Flag(Object, "distinct", Place, false);
      C.Format = R.Text(Object, "format", Place);
      // The default follows the band: "group" in a group's header or footer, "page" in the page
      // header or footer, and "report" elsewhere.
      const std::string Reset = R.Text(Object, "reset", Place,
                                       Group >= 0 ? "group"
                                       : PageBand ? "page"
                                                  : "report");
      if (Reset == "report") {
        C.Reset = rsReport;
      } else if (Reset == "page") {
        // This may be chosen in any band. A plain "group" is accepted only inside a group's own
        // band, because elsewhere there is no index for it to mean.
        C.Reset = rsPage;
      } else if (Reset == "group" && Group >= 0) {
        C.Reset = rsGroup;
        C.ResetGroup = Group;
      } else if (Reset.starts_with("group:") && Reset.size() > 6 &&
                 std::all_of(Reset.begin() + 6, Reset.end(),
                             [](char Ch) { return std::isdigit(uint8_t(Ch)); })) {
        // "group:2" leaves "2" after its six leading characters, hence index 2. The length test is
        // needed because all_of is true for an empty range, which would let "group:" through to
        // stoi. Whether the group exists is settled by CheckResets.
        C.Reset = rsGroup;
        C.ResetGroup = std::stoi(Reset.substr(6));
      } else {
        R.Fail(TPlace(Place, "reset"),
               "\"report\", \"page\", \"group\" or \"group:N\" was expected");
      }
    } else if (Type == "line") {
      C.Kind = rcLine;
      // False, as a horizontal line has no height and a vertical one no width.
      Geometry(false);
      Keys.insert(Keys.end(), {"weight", "color"});
      C.PenWidth = R.Number(Object, "weight", Place, 0.5, 0, 20);
      if (Object.contains("color")) C.PenColor = R.Colour(Object["color"], TPlace(Place, "color"));
    } else if (Type == "shape") {
      C.Kind = rcShape;
      Geometry(true);
      Keys.insert(Keys.end(), {"shape", "weight", "color", "fill"});
      const std::string Shape = R.Text(Object, "shape", Place, "rectangle");
      if (Shape == "rectangle")
        C.Shape = rsRectangle;
      else if (Shape == "roundRect")
        C.Shape = rsRoundRect;
      else if (Shape == "ellipse")
        C.Shape = rsEllipse;
      else
        R.Fail(TPlace(Place, "shape"), "\"rectangle\", \"roundRect\" or \"ellipse\" was expected");
      C.PenWidth = R.Number(Object, "weight", Place, 0.5, 0, 20);
      if (Object.contains("color")) C.PenColor = R.Colour(Object["color"], TPlace(Place, "color"));
      if (Object.contains("fill")) C.Fill = R.Colour(Object["fill"], TPlace(Place, "fill"));
    } else if (Type == "image") {
      C.Kind = rcImage;
      Geometry(true);
      Keys.insert(Keys.end(), {"file", "field", "keepAspect"});
      C.KeepAspect = R.Flag(Object, "keepAspect", Place, true);
      // A field goes before a file when both are given: the picture then comes from the data.
      if (Object.contains("field")) {
        C.ImageField = R.Reference(Object["field"], TPlace(Place, "field"), rkField);
      } else if (Object.contains("file")) {
        const std::string File = R.Text(Object, "file", Place);
        // Emptiness is tested first, since front() on an empty string is undefined. Two dots in a
        // row are refused wherever they stand, even in "a..b.png".
        if (File.empty() || File.find("..") != std::string::npos || File.front() == '/' ||
            File.front() == '\\')
          R.Fail(TPlace(Place, "file"), "a picture file of the template's folder was expected");
        // The name is taken from the template's folder, not the working folder: "logo.png" beside
        // "reports/bill.json" becomes "reports/logo.png". Whether the file exists is not checked
        // here.
        C.ImageFile = FFolder + File;
      } else {
        R.Fail(Place, "the picture needs a \"file\" or a \"field\"");
      }
    } else if (Type == "barcode") {
      C.Kind = rcBarcode;
      Geometry(true);
      TextLook();
      FieldOrText(true);
      Keys.insert(Keys.end(), {"symbology", "showText"});
      C.SymbologyName = R.Text(Object, "symbology", Place, "Code128");
      // Compared exactly, so "qrcode" is not found although paper names and system variables
      // ignore letter case.
      const auto* Found =
          std::find_if(std::begin(Symbologies), std::end(Symbologies),
                       [&](const TSymbology& S) { return C.SymbologyName == S.Name; });
      if (Found == std::end(Symbologies))
        R.Fail(TPlace(Place, "symbology"), "unknown symbology \"" + C.SymbologyName + "\"");
      C.Symbology = Found->Number;
      C.ShowText = R.Flag(Object, "showText", Place, true);
    } else if (Type == "subreport") {
      C.Kind = rcSubreport;
      Geometry(false);
      // Level reads these keys but does not check them, so they are listed here. Page bands are
      // missing from the list, which refuses them in a subreport.
      Keys.insert(Keys.end(),
                  {"pipeline", "title", "detail", "summary", "groups", "columns", "font"});
      C.Child = std::make_shared<TReportLevel>();
      const TReportFont Font = Object.contains("font")
                                   ? this->Font(Object["font"], TPlace(Place, "font"), Inherited)
                                   : Inherited;
      if (!Object.contains("pipeline")) R.Fail(Place, "the subreport needs a \"pipeline\"");
      // Closes the recursion from Level through Band and Component back to Level. Its depth is
      // bounded by the nesting limit that ParseReportTemplate applies to the document.
      Level(Object, Place, Font, false, *C.Child);
    } else if (Type == "crosstab") {
      C.Kind = rcCrosstab;
      Geometry(false);
      Keys.insert(Keys.end(),
                  {"pipeline", "rows", "column", "value", "function", "rowCaptions", "totalCaption",
                   "rowWidth", "cellWidth", "cellHeight", "totals", "format", "font"});
      auto X = std::make_shared<TReportCrosstab>();
      X->Font = Object.contains("font") ? Font(Object["font"], TPlace(Place, "font"), Inherited)
                                        : Inherited;
      X->Pipeline = R.Name(Object, "pipeline", Place);
      if (X->Pipeline.empty()) R.Fail(Place, "the crosstab needs a \"pipeline\"");
      const TPlace RowsPlace(Place, "rows");
      // The tests run from left to right, so the list is indexed only once the key is known to
      // exist.
      if (!Object.contains("rows") || !Object["rows"].is_array() || Object["rows"].empty())
        R.Fail(RowsPlace, "a list of row fields was expected");
      for (size_t I = 0; I < Object["rows"].size(); ++I)
        X->Rows.push_back(R.Reference(Object["rows"][I], TPlace(RowsPlace, I), rkField));
      if (!Object.contains("column")) R.Fail(Place, "the crosstab needs a \"column\" field");
      X->Column = R.Reference(Object["column"], TPlace(Place, "column"), rkField);
      if (Object.contains("value"))
        X->Value = R.Reference(Object["value"], TPlace(Place, "value"), rkField);
      // Without a "value" the crosstab counts records, and with one it sums it. The check below is
      // for a template that asks for "sum" by name and gives no value.
      const std::string Function = R.Text(Object, "function", Place, X->Value ? "sum" : "count");
      if (Function == "sum")
        X->Function = cfSum;
      else if (Function == "count")
        X->Function = cfCount;
      else
        R.Fail(TPlace(Place, "function"), "\"sum\" or \"count\" was expected");
      if (X->Function == cfSum && !X->Value) R.Fail(Place, "a sum needs a \"value\" field");
      if (auto It = Object.find("rowCaptions"); It != Object.end()) {
        if (!It->is_array()) R.Fail(TPlace(Place, "rowCaptions"), "a list of texts was expected");
        for (size_t I = 0; I < It->size(); ++I)
          X->RowCaptions.push_back(R.Text((*It)[I], TPlace(TPlace(Place, "rowCaptions"), I)));
      }
      X->TotalCaption = R.Text(Object, "totalCaption", Place, "Total");
      X->RowWidth = R.Number(Object, "rowWidth", Place, 30, 1, 1000);
      X->CellWidth = R.Number(Object, "cellWidth", Place, 18, 1, 1000);
      X->CellHeight = R.Number(Object, "cellHeight", Place, 5, 1, 1000);
      X->Totals = R.Flag(Object, "totals", Place, true);
      X->Format = R.Text(Object, "format", Place);
      C.Crosstab = std::move(X);
    } else {
      R.Fail(TPlace(Place, "type"), Type.empty() ? "the component has no \"type\""
                                                 : "unknown component type \"" + Type + "\"");
    }
    // Last, because Keys is complete only after the type's branch has run. A wrong value is
    // therefore reported before an unknown key in the same component.
    R.AllowKeys(Object, Place, Keys);
    return C;
  }

  TReader R;
  std::string FFolder;
};

// Where a parse error's byte lies, as line and column counted from 1.
std::pair<size_t, size_t> LineAndColumn(std::string_view Text, size_t Byte) {
  size_t Line = 1, Column = 1;
  for (size_t I = 0; I + 1 < Byte && I < Text.size(); ++I) {
    if (Text[I] == '\n') {
      ++Line;
      Column = 1;
    } else {
      ++Column;
    }
  }
  return {Line, Column};
}

// Old templates of the report engine the agency used before: a binary component stream
// ("TPF0") or its text form ("object ppReport1: TppReport").
bool MadeByAnotherEngine(std::string_view Text) {
  if (Text.starts_with("TPF0")) return true;
  // A UTF-8 byte order mark takes three bytes and would hide the opening word, as would leading
  // white space.
  size_t Start = Text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (Start < Text.size() && std::isspace(uint8_t(Text[Start]))) ++Start;
  const std::string_view Rest = Text.substr(Start);
  return Rest.starts_with("object ") || Rest.starts_with("inherited ");
}

}  // namespace

std::optional<TReportSystemVariable> SystemVariableOf(std::string_view Name) {
  // The index in the table is the enumeration's value. Letter case is ignored, so "pagenumber" is
  // found as well.
  for (size_t I = 0; I < std::size(SystemVariableNames); ++I)
    if (cairn::CompareTextNoCase(Name, SystemVariableNames[I]) == 0)
      return TReportSystemVariable(I);
  return std::nullopt;
}

// Splits a text into literal and reference pieces in their order. "Sum: {Orders.Total|0.00} {{x}}"
// gives the literal "Sum: ", a field Total of pipeline Orders with format "0.00", and the literal
// " {x}".
std::vector<TReportTextPiece> ParseReportText(std::string_view Text) {
  std::vector<TReportTextPiece> Pieces;
  std::string Literal;
  const auto FlushLiteral = [&] {
    // Empty literals are dropped, so two references in a row have no piece between them. The clear
    // is needed because a moved-from string has no specified content.
    if (!Literal.empty()) Pieces.push_back({false, std::move(Literal), {}});
    Literal.clear();
  };
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    // The brace that closes a reference does not come here, because the loop jumps over it below.
    // One met here is either doubled or stray.
    if (C == '}') {
      if (I + 1 < Text.size() && Text[I + 1] == '}') {
        Literal += '}';
        ++I;
        continue;
      }
      throw cairn::Exception("a \"}\" without its \"{\" (write \"}}\" for the brace itself)");
    }
    if (C != '{') {
      Literal += C;
      continue;
    }
    if (I + 1 < Text.size() && Text[I + 1] == '{') {
      Literal += '{';
      ++I;
      continue;
    }
    // The first "}" ends the reference, so neither a name nor a format can contain one.
    const size_t Close = Text.find('}', I);
    if (Close == std::string_view::npos)
      throw cairn::Exception("a \"{\" without its \"}\" (write \"{{\" for the brace itself)");
    std::string_view Inner = Text.substr(I + 1, Close - I - 1);
    TReportTextPiece Piece;
    Piece.IsRef = true;
    // The format is cut off before the dot is looked for, since a format such as "0.00" has a dot
    // of its own that would otherwise split the name.
    if (const size_t Bar = Inner.find('|'); Bar != std::string_view::npos) {
      Piece.Ref.Format = std::string(Inner.substr(Bar + 1));
      Inner = Inner.substr(0, Bar);
    }
    if (Inner.starts_with('@')) {
      Piece.Ref.Kind = rkParameter;
      Piece.Ref.Name = std::string(Inner.substr(1));
    } else if (Inner.starts_with('#')) {
      Piece.Ref.Kind = rkSystem;
      Piece.Ref.Name = std::string(Inner.substr(1));
      if (!SystemVariableOf(Piece.Ref.Name))
        throw cairn::Exception("unknown system variable \"" + Piece.Ref.Name + "\"");
    } else {
      Piece.Ref.Kind = rkField;
      const size_t Dot = Inner.find('.');
      if (Dot != std::string_view::npos) {
        Piece.Ref.Pipeline = std::string(Inner.substr(0, Dot));
        Inner = Inner.substr(Dot + 1);
      }
      // "{.Total}" has its dot at position 0. Its name is emptied so that the test below refuses
      // it; otherwise it would pass as a field without a pipeline.
      Piece.Ref.Name = Dot == 0 ? std::string() : std::string(Inner);
    }
    if (Piece.Ref.Name.empty())
      throw cairn::Exception("\"{" + std::string(Text.substr(I + 1, Close - I - 1)) +
                             "}\" names nothing");
    // The literal gathered so far goes in before the reference, which keeps the pieces in the
    // order of the text.
    FlushLiteral();
    Pieces.push_back(std::move(Piece));
    // The loop's own step then moves past the closing brace.
    I = Close;
  }
  FlushLiteral();
  return Pieces;
}

// Ignores letter case. The pointer leads into the static table, so it stays valid and the caller
// does not free it; an unknown name gives nullptr.
const TPaperSize* FindPaperSize(std::string_view Name) {
  for (const TPaperSize& Size : PaperSizes)
    if (cairn::CompareTextNoCase(Size.Name, Name) == 0) return &Size;
  return nullptr;
}

TReportTemplate ParseReportTemplate(std::string_view Document, const std::string& FileName) {
  // Asked before the JSON parser runs, which would report such a file as a mere syntax error on
  // its first line.
  if (MadeByAnotherEngine(Document))
    throw EReportTemplateError("The report template " + FileName +
                               " was made by another report engine; this program reads only "
                               "the templates of its own report layer.");
  Json Root;
  // A template nests a few levels (subreports within bands within reports); a document nested
  // deeper than any template would only exhaust the stack.
  const Json::parser_callback_t Depth = [&](int Level, Json::parse_event_t, Json&) {
    if (Level > MaximumTemplateDepth)
      throw EReportTemplateError("The report template " + FileName + " nests deeper than " +
                                 std::to_string(MaximumTemplateDepth) +
                                 " levels; it is not a report template.");
    return true;
  };
  try {
    // The two flags have the parser throw on an error and skip comments, so a template may contain
    // them.
    Root = Json::parse(Document, Depth, true, true);
  } catch (const Json::parse_error& E) {
    const auto [Line, Column] = LineAndColumn(Document, E.byte);
    std::string Reason = E.what();
    // The library's message starts with its own error code, line and column, which are given here
    // already. It is cut after the first ": " if "column" comes before that; a message of another
    // form is kept whole.
    if (const size_t Colon = Reason.find(": ");
        Colon != std::string::npos && Reason.find("column") < Colon)
      Reason = Reason.substr(Colon + 2);
    throw EReportTemplateError("The report template " + FileName + " is malformed at line " +
                               std::to_string(Line) + ", column " + std::to_string(Column) + ": " +
                               Reason);
  }
  if (!Root.is_object() || !Root.contains(ReportTemplateFormatKey))
    throw EReportTemplateError("The report template " + FileName +
                               " is not a report template of this program (it has no \"" +
                               std::string(ReportTemplateFormatKey) + "\" key).");
  const Json& Version = Root[std::string(ReportTemplateFormatKey)];
  // The version must be written as an integer: 1.0 is a floating-point number to the parser and is
  // refused.
  if (!Version.is_number_integer() || Version.get<int64_t>() < 1)
    throw EReportTemplateError("The report template " + FileName + " is malformed at /" +
                               std::string(ReportTemplateFormatKey) +
                               ": a format version was expected.");
  // Judged before the keys are checked, so a template of a newer format is reported as newer and
  // not for the first key this program does not know.
  if (Version.get<int64_t>() > ReportTemplateFormatVersion)
    throw EReportTemplateError("The report template " + FileName + " is of format version " +
                               std::to_string(Version.get<int64_t>()) +
                               ", newer than this program reads (" +
                               std::to_string(ReportTemplateFormatVersion) + ").");
  TReportTemplate Template = TTemplateParser(FileName).Parse(Root);
  Template.FileName = FileName;
  return Template;
}

TReportTemplate LoadReportTemplate(const std::string& FileName) {
  std::ifstream In(FileName, std::ios::binary);
  if (!In) throw EReportTemplateError("The report template " + FileName + " cannot be read.");
  // The size is taken first so that an oversized file is refused before memory is set aside for
  // it. tellg gives -1 on failure, which has to be caught before the cast to an unsigned type
  // would make it huge.
  In.seekg(0, std::ios::end);
  const std::streamoff Size = In.tellg();
  if (Size < 0) throw EReportTemplateError("The report template " + FileName + " cannot be read.");
  if (uint64_t(Size) > MaximumTemplateSize)
    throw EReportTemplateError("The report template " + FileName + " is larger than " +
                               std::to_string(MaximumTemplateSize / (1024 * 1024)) +
                               " MB; it is not a report template.");
  In.seekg(0);
  std::string Document(size_t(Size), '\0');
  // Fails when fewer bytes arrive than were measured. An empty file passes here and is refused by
  // the JSON parser.
  if (!In.read(Document.data(), Size))
    throw EReportTemplateError("The report template " + FileName + " cannot be read.");
  return ParseReportTemplate(Document, FileName);
}

std::vector<std::string> InstallReportTemplates(const std::string& Directory) {
  std::vector<std::string> Copied;
  const QDir Shipped(":/templates");
  const QString Folder = QString::fromStdString(Directory);
  for (const QString& Name : Shipped.entryList(QDir::Files, QDir::Name)) {
    const QString Destination = Folder + "/" + Name;
    // A file already in the folder is left as it is, so a changed template survives, and its name
    // is not among those returned.
    if (QFile::exists(Destination)) continue;
    // Written, not copied: a copy would keep the resource's read-only mode, while a new file
    // takes the process's file mode like the tables beside it.
    QFile Source(Shipped.filePath(Name));
    QFile Target(Destination);
    // The target is opened only if the source could be. Comparing the written length catches a
    // short write, and flush brings out errors of data still held in the buffer.
    if (!Source.open(QIODevice::ReadOnly) || !Target.open(QIODevice::WriteOnly) ||
        Target.write(Source.readAll()) != Source.size() || !Target.flush())
      throw cairn::Exception("The report template " + Destination.toStdString() +
                             " cannot be written.");
    Copied.push_back(Name.toStdString());
  }
  return Copied;
}

std::string TemplateWithDataViews(std::string_view Document,
                                  const std::vector<TReportDataView>& Views,
                                  const std::string& FileName) {
  // Read first as the report layer reads it, so that only a sound template is rewritten.
  ParseReportTemplate(Document, FileName);
  // The ordered form keeps the keys in the order of the document, where the plain one would sort
  // them. Comments are skipped in parsing and so do not appear in the result.
  nlohmann::ordered_json Root = nlohmann::ordered_json::parse(Document, nullptr, true, true);
  // The views passed in replace the old ones as a whole. The key moves to the end of the document,
  // and with no views it is left out.
  Root.erase("dataViews");
  if (!Views.empty()) {
    nlohmann::ordered_json List = nlohmann::ordered_json::array();
    for (const TReportDataView& View : Views) {
      nlohmann::ordered_json Item;
      // JSON text is UTF-8, while a view holds its name and SQL in the engine's code page.
      Item["name"] = cairn::AnsiToUtf8(View.Name);
      Item["sql"] = cairn::AnsiToUtf8(View.SQL);
      // Left out when false, which is what the reader takes an absent key to mean.
      if (View.HandEdited) Item["handEdited"] = true;
      // Parsed so that it is written as an object again and not as a quoted string. It needs no
      // conversion, being the UTF-8 text that dump gave on reading. Text that is not JSON makes
      // the parser throw.
      if (!View.Designer.empty()) Item["designer"] = nlohmann::ordered_json::parse(View.Designer);
      List.push_back(std::move(Item));
    }
    Root["dataViews"] = std::move(List);
  }
  return Root.dump(1) + "\n";
}

// Lists the pipelines a template names, in the order the walk below meets them. Names differing
// only in letter case are listed once, in the spelling met first.
std::vector<std::string> TemplatePipelines(const TReportTemplate& Template) {
  std::vector<std::string> Names;
  const auto Add = [&](const std::string& Name) {
    if (Name.empty()) return;
    for (const std::string& Known : Names)
      if (cairn::CompareTextNoCase(Known, Name) == 0) return;
    Names.push_back(Name);
  };
  const auto AddRef = [&](const TReportRef& Ref) {
    // Parameters and system variables belong to no pipeline. A field without one gives an empty
    // name, which Add skips.
    if (Ref.Kind == rkField) Add(Ref.Pipeline);
  };
  // A std::function rather than a plain lambda, because it calls itself for the parts of "all" and
  // "any".
  std::function<void(const TReportCondition&)> Condition = [&](const TReportCondition& When) {
    if (When.Compare == rcAllOf || When.Compare == rcAnyOf) {
      for (const TReportCondition& Part : When.Parts) Condition(Part);
    } else {
      AddRef(When.Ref);
    }
  };
  // Declared before Band and assigned after it, since the two call each other: a band may hold a
  // subreport, whose level has bands again.
  std::function<void(const TReportLevel&)> Level;
  const auto Band = [&](const std::optional<TReportBand>& Band) {
    if (!Band) return;
    if (Band->PrintWhen) Condition(*Band->PrintWhen);
    for (const TReportComponent& C : Band->Components) {
      if (C.PrintWhen) Condition(*C.PrintWhen);
      for (const TReportTextPiece& Piece : C.Text)
        if (Piece.IsRef) AddRef(Piece.Ref);
      if (C.CalcField) AddRef(*C.CalcField);
      // Added besides the field's pipeline, because a calculation may name another one, or have no
      // field at all.
      Add(C.CalcPipeline);
      if (C.ImageField) AddRef(*C.ImageField);
      if (C.Child) Level(*C.Child);
      if (C.Crosstab) {
        Add(C.Crosstab->Pipeline);
        for (const TReportRef& Ref : C.Crosstab->Rows) AddRef(Ref);
        AddRef(C.Crosstab->Column);
        if (C.Crosstab->Value) AddRef(*C.Crosstab->Value);
      }
    }
  };
  Level = [&](const TReportLevel& L) {
    Add(L.Pipeline);
    for (const TReportGroup& G : L.Groups) AddRef(G.BreakOn);
    Band(L.Title);
    Band(L.PageHeader);
    for (const TReportGroup& G : L.Groups) Band(G.Header);
    Band(L.Detail);
    for (const TReportGroup& G : L.Groups) Band(G.Footer);
    Band(L.Summary);
    Band(L.PageFooter);
  };
  Level(Template.Main);
  return Names;
}

}  // namespace bv
