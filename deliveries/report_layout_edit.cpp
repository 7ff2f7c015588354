/*
 * Edits a report template kept as JSON, with a history of whole documents for undo and redo. A
 * command copies the current document, changes the copy and passes it to Commit, which parses it,
 * adds it to the history and rebuilds the list of bands. The parsed template supplies the values
 * to read and the JSON takes the changes; a band's path and a component's index link the two.
 * Those references are positions, so they hold only for the layout they were taken from. The
 * functions at the end stack the bands down the page and work out hits and handle drags from those
 * places.
 */
#include "deliveries/report_layout_edit.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "engine/support/platform_exceptions.h"

namespace bv {

using Json = nlohmann::json;

namespace {

// Places are kept to a hundredth of a millimetre, so that sums of moves write no long decimals.
double Round(double Value) {
  // For example 12.3456 becomes 1234.56, then 1235, then 12.35.
  return std::round(Value * 100) / 100;
}

// The last step for a new place or size: on the grid when snapping, otherwise to the hundredth.
double Place(double Value, bool Snap) {
  return Snap ? SnapToGrid(Value) : Round(Value);
}

// Keys that ComponentHasKey accepts for a component of whatever type.
constexpr std::string_view CommonKeys[] = {"type",  "name",   "x",        "y",
                                           "width", "height", "printWhen"};
constexpr std::string_view TextLookKeys[] = {"font",       "align",  "wrap",         "stretch",
                                             "background", "border", "blankWhenZero"};

// TextLook adds the shared TextLookKeys to the type's own Keys. A type without it can still list
// one of them itself, as subreport and crosstab do with "font".
struct TTypeKeys {
  std::string_view Type;
  bool TextLook;
  std::initializer_list<std::string_view> Keys;
};

// The keys each component type holds beside the common ones, as the report layer reads them.
const TTypeKeys TypeKeys[] = {
    {"text", true, {"text"}},
    {"label", true, {"text"}},
    {"field", true, {"field", "text", "format"}},
    {"memo", true, {"field", "text", "format", "rich"}},
    {"parameter", true, {"parameter", "format", "prefix", "suffix"}},
    {"system", true, {"variable", "format", "prefix", "suffix"}},
    {"calc", true, {"function", "field", "pipeline", "reset", "distinct", "format"}},
    {"line", false, {"weight", "color"}},
    {"shape", false, {"shape", "weight", "color", "fill"}},
    {"image", false, {"file", "field", "keepAspect"}},
    {"barcode", true, {"field", "text", "format", "symbology", "showText"}},
    {"subreport", false, {"pipeline", "title", "detail", "summary", "groups", "columns", "font"}},
    {"crosstab",
     false,
     {"pipeline", "rows", "column", "value", "function", "rowCaptions", "totalCaption", "rowWidth",
      "cellWidth", "cellHeight", "totals", "format", "font"}},
};

// Writes a reference in brackets, with "@" before a parameter and "#" before a system variable. A
// field gets its pipeline in front when it has one: "[Orders.Amount]", else "[Amount]".
std::string RefText(const TReportRef& Ref) {
  switch (Ref.Kind) {
    case rkParameter:
      return "[@" + Ref.Name + "]";
    case rkSystem:
      return "[#" + Ref.Name + "]";
    default:
      return "[" + (Ref.Pipeline.empty() ? Ref.Name : Ref.Pipeline + "." + Ref.Name) + "]";
  }
}

// Joins the pieces back into one line, so the literal "Total: " and a field reference read "Total:
// [Orders.Amount]".
std::string PiecesText(const std::vector<TReportTextPiece>& Pieces) {
  std::string Result;
  for (const TReportTextPiece& Piece : Pieces)
    Result += Piece.IsRef ? RefText(Piece.Ref) : Piece.Literal;
  return Result;
}

std::string GroupName(const TReportGroup& Group) {
  return Group.BreakOn.Pipeline.empty() ? Group.BreakOn.Name
                                        : Group.BreakOn.Pipeline + "." + Group.BreakOn.Name;
}

}  // namespace

// Goes to the nearest grid step: with a grid of 2, 7.3 is 3.65 steps, which rounds to 4 and gives
// 8. Grid must not be zero, as it divides. The outer Round clears the stray decimals of the
// multiplication.
double SnapToGrid(double Value, double Grid) {
  return Round(std::round(Value / Grid) * Grid);
}

// Tries the common keys, then the shared look keys if the type has them, then its own. A type that
// is not in the table has the common keys only. SetProperty and SetFont use this to pass over
// components that a key does not suit.
bool ComponentHasKey(std::string_view Type, std::string_view Key) {
  if (std::find(std::begin(CommonKeys), std::end(CommonKeys), Key) != std::end(CommonKeys))
    return true;
  for (const TTypeKeys& Entry : TypeKeys) {
    if (Entry.Type != Type) continue;
    if (Entry.TextLook &&
        std::find(std::begin(TextLookKeys), std::end(TextLookKeys), Key) != std::end(TextLookKeys))
      return true;
    return std::find(Entry.Keys.begin(), Entry.Keys.end(), Key) != Entry.Keys.end();
  }
  return false;
}

// ---- Reading and the history

void TReportLayout::Load(std::string_view Text, const std::string& Name) {
  // The report layer reads it first: its refusals (another engine's file, a newer format, the
  // place of a fault) are the ones staff see.
  TReportTemplate Template = ParseReportTemplate(Text, Name);
  // The history starts again with this document as its one entry, so there is nothing to undo
  // after a load. The last argument of the parse lets comments in the text through; they are not
  // kept, so Text writes the document without them.
  FName = Name;
  FHistory.assign(1, Json::parse(Text, nullptr, true, true));
  FAt = 0;
  FTemplate = std::move(Template);
  Show();
}

std::string TReportLayout::Text() const {
  return Document().dump(2) + "\n";
}

// A template without page settings gets the defaults of TReportPageSetup.
TReportPageSetup TReportLayout::Page() const {
  return FTemplate.Page ? *FTemplate.Page : TReportPageSetup();
}

// Each change ends here. The parse comes first: if it throws, the history, the template and the
// bands stay as they were. The resize then drops the steps that had been undone: with five entries
// and FAt at 2, three are kept, the new one becomes the fourth and FAt moves to 3.
void TReportLayout::Commit(Json Next) {
  TReportTemplate Template = ParseReportTemplate(Next.dump(), FName);
  FHistory.resize(FAt + 1);
  FHistory.push_back(std::move(Next));
  ++FAt;
  FTemplate = std::move(Template);
  Show();
}

// Steps back in the history and parses that document again, since only the JSON of each step is
// kept. The later entries stay for Redo until the next Commit.
void TReportLayout::Undo() {
  if (!CanUndo()) return;
  --FAt;
  FTemplate = ParseReportTemplate(Document().dump(), FName);
  Show();
}

void TReportLayout::Redo() {
  if (!CanRedo()) return;
  ++FAt;
  FTemplate = ParseReportTemplate(Document().dump(), FName);
  Show();
}

// Rebuilds the bands from the parsed template. Band indexes can change here, so those held from
// before must be looked up again.
void TReportLayout::Show() {
  FBands.clear();
  ShowLevel(FTemplate.Main, "", 0, 0);
}

// Lists a level's bands from top to bottom and calls itself for the subreports in them. Left adds
// up on the way down: a subreport at 20 that holds another at 5 gives the inner bands a Left of
// 25.
void TReportLayout::ShowLevel(const TReportLevel& Level, const std::string& Prefix, double Left,
                              int32_t Depth) {
  const auto Add = [&](const std::optional<TReportBand>& Band, const std::string& Caption) {
    if (!Band) return;
    // The band's name is its place in the document, such as "groups/0/header", and the slash in
    // front makes it a JSON pointer that BandJson can follow.
    FBands.push_back({"/" + Band->Name, Prefix + Caption, *Band, Left, Depth});
    // Each subreport's bands follow the band it prints in.
    for (const TReportComponent& C : Band->Components)
      if (C.Kind == rcSubreport && C.Child)
        ShowLevel(*C.Child, Prefix + "Subreport " + C.Child->Pipeline + ": ", Left + C.Left,
                  Depth + 1);
  };
  Add(Level.Title, "Title");
  Add(Level.PageHeader, "Page Header");
  for (const TReportGroup& Group : Level.Groups)
    Add(Group.Header, "Group Header: " + GroupName(Group));
  // A subreport's caption names its pipeline already.
  Add(Level.Detail,
      Level.Pipeline.empty() || Depth > 0 ? "Detail" : "Detail: " + Level.Pipeline);
  // Footers run backwards so that groups nest: header 0, header 1, detail, footer 1, footer 0.
  for (size_t G = Level.Groups.size(); G-- > 0;)
    Add(Level.Groups[G].Footer, "Group Footer: " + GroupName(Level.Groups[G]));
  Add(Level.Summary, "Summary");
  Add(Level.PageFooter, "Page Footer");
}

// ---- What is shown

bool TReportLayout::Valid(TLayoutRef Ref) const {
  return Ref.Band < FBands.size() && Ref.Index < FBands[Ref.Band].Band.Components.size();
}

const TReportComponent& TReportLayout::Component(TLayoutRef Ref) const {
  return FBands.at(Ref.Band).Band.Components.at(Ref.Index);
}

// The JSON side of Component: the same index is used in both, so the parsed components must stay
// in the order of the "components" array.
const Json& TReportLayout::ComponentJson(TLayoutRef Ref) const {
  return Document().at(Json::json_pointer(FBands.at(Ref.Band).Path)).at("components").at(Ref.Index);
}

std::string TReportLayout::ComponentType(TLayoutRef Ref) const {
  return ComponentJson(Ref).value("type", "");
}

// The text that stands for a component in the layout, which depends on its kind: a calculation
// names its function, a picture its field or file, and lines and shapes have none.
std::string TReportLayout::DisplayText(TLayoutRef Ref) const {
  const TReportComponent& C = Component(Ref);
  const Json& Object = ComponentJson(Ref);
  switch (C.Kind) {
    case rcCalc: {
      // Indexed by the function's number, so the order must be that of its enum.
      static const char* const Names[] = {"Sum", "Count", "Min", "Max", "Average"};
      std::string Result = Names[C.Function];
      if (C.CalcField) {
        const std::string Field = RefText(*C.CalcField);
        // Takes off the brackets that RefText put on, so "[Orders.Amount]" shows as
        // "Sum(Orders.Amount)".
        Result += "(" + Field.substr(1, Field.size() - 2) + ")";
      }
      return Result;
    }
    case rcImage:
      return C.ImageField ? RefText(*C.ImageField) : Object.value("file", "");
    case rcSubreport: {
      // Its own bands print inside this one, for each master record.
      std::string Bands;
      // Lists the parts that are present, for example "Subreport: Orders (title, detail)".
      for (const char* Key : {"title", "groups", "detail", "summary"})
        if (Object.contains(Key)) Bands += std::string(Bands.empty() ? "" : ", ") + Key;
      return "Subreport: " + C.Child->Pipeline + (Bands.empty() ? "" : " (" + Bands + ")");
    }
    case rcCrosstab:
      return "Crosstab: " + C.Crosstab->Pipeline;
    case rcLine:
    case rcShape:
      return "";
    default:
      return PiecesText(C.Text);
  }
}

// ---- Commands

Json& TReportLayout::BandJson(Json& Document, size_t Band) const {
  // Finds a band in a working copy by its path in the current layout, so the copy must still have
  // its bands in the same places.
  return Document.at(Json::json_pointer(FBands.at(Band).Path));
}

// A band may have no "components" key yet. The empty array is added to the document passed in,
// which the commands make a copy.
Json& TReportLayout::ComponentsOf(Json& Document, size_t Band) const {
  Json& Object = BandJson(Document, Band);
  if (!Object.contains("components")) Object["components"] = Json::array();
  return Object["components"];
}

// New places are counted from the current layout, not from the copy, so a component listed twice
// still moves once. A move past the band's left or top edge stops at 0: 12 moved by -15 gives 0,
// not -3.
void TReportLayout::Move(const std::vector<TLayoutRef>& Refs, double DX, double DY, bool Snap) {
  Json Next = Document();
  for (const TLayoutRef& Ref : Refs) {
    const TReportComponent& C = Component(Ref);
    Json& Object = ComponentsOf(Next, Ref.Band).at(Ref.Index);
    Object["x"] = std::max(0.0, Place(C.Left + DX, Snap));
    Object["y"] = std::max(0.0, Place(C.Top + DY, Snap));
  }
  Commit(std::move(Next));
}

// Takes the components out of their bands and puts them at the end of the target's list, keeping
// their place on the page apart from DX, DY and rounding. Places must come from the current
// layout, as its band tops are used. The result gives the new positions.
std::vector<TLayoutRef> TReportLayout::MoveToBand(const std::vector<TLayoutRef>& Refs, size_t Band,
                                                  double DX, double DY, bool Snap,
                                                  const TLayoutPlaces& Places) {
  if (Band >= FBands.size()) throw cairn::Exception("There is no such band.");
  Json Next = Document();
  std::vector<TLayoutRef> Sorted = Refs;
  std::sort(Sorted.begin(), Sorted.end());
  // Sorted and without repeats, so that a component is neither taken nor erased twice.
  Sorted.erase(std::unique(Sorted.begin(), Sorted.end()), Sorted.end());
  std::vector<Json> Moved;
  for (const TLayoutRef& Ref : Sorted) {
    const TReportComponent& C = Component(Ref);
    Json Object = ComponentsOf(Next, Ref.Band).at(Ref.Index);
    // The height goes by way of the page: 5 down a band whose top is 10, moved by 30, is at 45,
    // which is 5 down a target band that starts at 40.
    const double PageTop = Places.BandTops.at(Ref.Band) + C.Top + DY;
    // A subreport's band counts x from the subreport's edge.
    const double Shift = FBands.at(Ref.Band).Left - FBands.at(Band).Left;
    Object["x"] = std::max(0.0, Place(C.Left + DX + Shift, Snap));
    Object["y"] = std::max(0.0, Place(PageTop - Places.BandTops.at(Band), Snap));
    Moved.push_back(std::move(Object));
  }
  // Erases from the back, since erasing moves later components up: with 1 and 3 to go, taking 1
  // first would leave the other at 2.
  for (auto It = Sorted.rbegin(); It != Sorted.rend(); ++It)
    ComponentsOf(Next, It->Band).erase(It->Index);
  Json& Target = ComponentsOf(Next, Band);
  std::vector<TLayoutRef> Result;
  for (Json& Object : Moved) {
    Target.push_back(std::move(Object));
    Result.push_back({Band, Target.size() - 1});
  }
  Commit(std::move(Next));
  return Result;
}

// Changes sizes by the same amount for the whole selection, each counted from its present size and
// held at its own minimum.
void TReportLayout::Resize(const std::vector<TLayoutRef>& Refs, double DW, double DH, bool Snap) {
  Json Next = Document();
  for (const TLayoutRef& Ref : Refs) {
    const TReportComponent& C = Component(Ref);
    Json& Object = ComponentsOf(Next, Ref.Band).at(Ref.Index);
    // A line's length may be nought (a level line) or run backwards; a box keeps a size.
    const double Minimum = C.Kind == rcLine ? -5000 : LayoutGrid;
    Object["width"] = std::max(Minimum, Place(C.Width + DW, Snap));
    Object["height"] = std::max(Minimum, Place(C.Height + DH, Snap));
  }
  Commit(std::move(Next));
}

// Sets one component's place and size outright. Unlike Move and Resize it holds nothing at a
// minimum, so the values reach the parser as given, apart from rounding or snapping.
void TReportLayout::SetGeometry(TLayoutRef Ref, double Left, double Top, double Width,
                                double Height, bool Snap) {
  Json Next = Document();
  Json& Object = ComponentsOf(Next, Ref.Band).at(Ref.Index);
  Object["x"] = Place(Left, Snap);
  Object["y"] = Place(Top, Snap);
  Object["width"] = Place(Width, Snap);
  Object["height"] = Place(Height, Snap);
  Commit(std::move(Next));
}

// Only the height is written. The components keep their places, even those that end up below the
// band's new bottom.
void TReportLayout::SetBandHeight(size_t Band, double Height, bool Snap) {
  Json Next = Document();
  BandJson(Next, Band)["height"] = std::max(0.0, Place(Height, Snap));
  Commit(std::move(Next));
}

void TReportLayout::Delete(const std::vector<TLayoutRef>& Refs) {
  std::vector<TLayoutRef> Sorted = Refs;
  std::sort(Sorted.begin(), Sorted.end());
  Sorted.erase(std::unique(Sorted.begin(), Sorted.end()), Sorted.end());
  // An empty selection returns before Commit, so it adds no step to undo.
  if (Sorted.empty()) return;
  Json Next = Document();
  // From the back, so the indexes still to come stay right. A subreport's bands are listed after
  // the band that holds it, so its inner components go before the subreport itself does.
  for (auto It = Sorted.rbegin(); It != Sorted.rend(); ++It)
    ComponentsOf(Next, It->Band).erase(It->Index);
  Commit(std::move(Next));
}

namespace {
constexpr const char* ClipKey = "brondevalleComponents";
}

// Writes the components' JSON as an array under ClipKey, the key by which Paste knows its own kind
// of text.
std::string TReportLayout::Copy(const std::vector<TLayoutRef>& Refs) const {
  Json List = Json::array();
  for (const TLayoutRef& Ref : Refs) List.push_back(ComponentJson(Ref));
  return Json{{ClipKey, std::move(List)}}.dump();
}

std::vector<TLayoutRef> TReportLayout::Paste(std::string_view Clip, size_t Band) {
  if (Band >= FBands.size()) throw cairn::Exception("There is no band to paste into.");
  // Parsed without exceptions: text that is not JSON gives a discarded value, which is no object
  // and so gets the same message as other foreign text.
  Json Parsed = Json::parse(Clip, nullptr, false);
  if (!Parsed.is_object() || !Parsed.contains(ClipKey) || !Parsed[ClipKey].is_array() ||
      Parsed[ClipKey].empty())
    throw cairn::Exception("The clipboard holds no report components.");
  Json Next = Document();
  Json& Target = ComponentsOf(Next, Band);
  std::vector<TLayoutRef> Result;
  for (Json& Object : Parsed[ClipKey]) {
    if (!Object.is_object()) throw cairn::Exception("The clipboard holds no report components.");
    // Target grows during the loop, so this also compares with components pasted a moment ago.
    const auto Taken = [&](const Json& Candidate) {
      return std::any_of(Target.begin(), Target.end(), [&](const Json& Other) {
        return Other.value("x", 0.0) == Candidate.value("x", 0.0) &&
               Other.value("y", 0.0) == Candidate.value("y", 0.0);
      });
    };
    // A copy that would lie exactly on another is set off by 2 both ways, so that it can be seen:
    // (10, 5) becomes (12, 7).
    if (Taken(Object)) {
      Object["x"] = Round(Object.value("x", 0.0) + 2);
      Object["y"] = Round(Object.value("y", 0.0) + 2);
    }
    Target.push_back(std::move(Object));
    Result.push_back({Band, Target.size() - 1});
  }
  Commit(std::move(Next));
  return Result;
}

TLayoutRef TReportLayout::Add(size_t Band, Json Component) {
  if (Band >= FBands.size()) throw cairn::Exception("There is no band to add to.");
  Json Next = Document();
  Json& Target = ComponentsOf(Next, Band);
  Target.push_back(std::move(Component));
  // Taken before Commit, because Target belongs to the copy that is moved away there.
  const TLayoutRef Result{Band, Target.size() - 1};
  Commit(std::move(Next));
  return Result;
}

// Sets a key, or removes it when Value is null, on those selected components whose type has it. A
// mixed selection is therefore fine; only when no component has the key does it throw, and then
// nothing is committed.
void TReportLayout::SetProperty(const std::vector<TLayoutRef>& Refs, const std::string& Key,
                                const Json& Value) {
  Json Next = Document();
  bool Any = false;
  for (const TLayoutRef& Ref : Refs) {
    const std::string Type = ComponentType(Ref);
    if (!ComponentHasKey(Type, Key)) continue;
    Json& Object = ComponentsOf(Next, Ref.Band).at(Ref.Index);
    if (Value.is_null()) {
      Object.erase(Key);
    } else {
      Object[Key] = Value;
      // A memo, bar code or picture reads a field or a text (a file): the one set replaces the
      // other, which would otherwise win or be kept unseen.
      if (Key == "field" && Type != "calc") Object.erase(Type == "image" ? "file" : "text");
      if ((Key == "text" || Key == "file") && Type != "text" && Type != "label")
        Object.erase("field");
    }
    Any = true;
  }
  if (!Any) throw cairn::Exception("The selected components have no \"" + Key + "\".");
  Commit(std::move(Next));
}

// Changes one setting inside "font" and leaves the others, where SetProperty would replace the
// whole font.
void TReportLayout::SetFont(const std::vector<TLayoutRef>& Refs, const std::string& Key,
                            const Json& Value) {
  Json Next = Document();
  bool Any = false;
  for (const TLayoutRef& Ref : Refs) {
    if (!ComponentHasKey(ComponentType(Ref), "font")) continue;
    Json& Object = ComponentsOf(Next, Ref.Band).at(Ref.Index);
    if (Value.is_null()) {
      if (Object.contains("font")) Object["font"].erase(Key);
      // Once its last setting is gone the empty font goes too, so the component has no font of its
      // own.
      if (Object.contains("font") && Object["font"].empty()) Object.erase("font");
    } else {
      Object["font"][Key] = Value;
    }
    Any = true;
  }
  if (!Any) throw cairn::Exception("The selected components have no font.");
  Commit(std::move(Next));
}

// Works on the top level of the document; null removes the key.
void TReportLayout::SetReportProperty(const std::string& Key, const Json& Value) {
  Json Next = Document();
  if (Value.is_null())
    Next.erase(Key);
  else
    Next[Key] = Value;
  Commit(std::move(Next));
}

// Adds a band to the main report and returns its index. A band of that kind that is there already
// is left alone and its index returned, while a group is added each time, after the existing ones
// and so innermost.
size_t TReportLayout::AddBand(TLayoutBandKind Kind, const std::string& BreakOn) {
  static const std::pair<TLayoutBandKind, const char*> Keys[] = {
      {bkTitle, "title"},     {bkPageHeader, "pageHeader"}, {bkDetail, "detail"},
      {bkSummary, "summary"}, {bkPageFooter, "pageFooter"},
  };
  Json Next = Document();
  std::string Path;
  if (Kind == bkGroup) {
    if (BreakOn.empty()) throw cairn::Exception("Please choose the field the group breaks on.");
    if (!Next.contains("groups")) Next["groups"] = Json::array();
    Next["groups"].push_back(
        {{"breakOn", BreakOn}, {"header", {{"height", 8}}}, {"footer", {{"height", 8}}}});
    // The new group is found by its header: as the second group it is "/groups/1/header".
    Path = "/groups/" + std::to_string(Next["groups"].size() - 1) + "/header";
  } else {
    for (auto [Each, Key] : Keys)
      if (Each == Kind) Path = std::string("/") + Key;
    if (!Next.contains(Path.substr(1))) Next[Path.substr(1)] = {{"height", 10}};
  }
  // Nothing to commit when the band was there already, so no empty step enters the history.
  if (Next != Document()) Commit(std::move(Next));
  // Searched after Commit, which has rebuilt FBands in printing order.
  for (size_t I = 0; I < FBands.size(); ++I)
    if (FBands[I].Path == Path) return I;
  return 0;
}

// Removes a band with its components. For "/groups/0/header" the parent is "/groups/0"; for
// "/title" the parent path is empty and the document itself is the parent.
void TReportLayout::RemoveBand(size_t Band) {
  const std::string Path = FBands.at(Band).Path;
  Json Next = Document();
  const size_t Slash = Path.find_last_of('/');
  const std::string ParentPath = Path.substr(0, Slash);
  Json& Parent = Slash == 0 ? Next : Next.at(Json::json_pointer(ParentPath));
  Parent.erase(Path.substr(Slash + 1));
  // A group is its break and its bands: without bands it prints nothing.
  const size_t GroupSlash = ParentPath.find_last_of('/');
  // The 7 is the length of "/groups": the text just before the parent's last slash must be that,
  // which holds for "/groups/0" and also for a group inside a subreport.
  const bool InGroup = GroupSlash != std::string::npos && GroupSlash >= 7 &&
                       ParentPath.compare(GroupSlash - 7, 7, "/groups") == 0;
  // A group that still has its other band stays. When both are gone it is taken out of the array,
  // and an array left empty goes as well, from the report or the subreport that owns it.
  if (InGroup && !Parent.contains("header") && !Parent.contains("footer")) {
    const std::string GroupsPath = ParentPath.substr(0, GroupSlash);
    Json& Groups = Next.at(Json::json_pointer(GroupsPath));
    Groups.erase(std::stoul(ParentPath.substr(GroupSlash + 1)));
    if (Groups.empty()) {
      const size_t Owner = GroupsPath.find_last_of('/');
      (Owner == 0 ? Next : Next.at(Json::json_pointer(GroupsPath.substr(0, Owner))))
          .erase("groups");
    }
  }
  Commit(std::move(Next));
}

// ---- Geometry

TLayoutPlaces PlaceBands(const TReportLayout& Layout, double StripHeight) {
  const TReportPageSetup Page = Layout.Page();
  TLayoutPlaces Places;
  Places.StripHeight = StripHeight;
  Places.Left = Page.MarginLeft;
  double Y = Page.MarginTop;
  for (const TLayoutBand& Band : Layout.Bands()) {
    Places.BandTops.push_back(Y);
    Y += Band.Band.Height + StripHeight;
  }
  // At least the height of the page, and more when the bands and strips need it.
  Places.Height = std::max(Y + Page.MarginBottom, Page.PageHeight());
  return Places;
}

// A component's box on the page: the left margin, its band's Left and its own place added up.
TLayoutBox ComponentBox(const TReportLayout& Layout, const TLayoutPlaces& Places, TLayoutRef Ref) {
  const TReportComponent& C = Layout.Component(Ref);
  TLayoutBox Box{Places.Left + Layout.Bands().at(Ref.Band).Left + C.Left,
                 Places.BandTops.at(Ref.Band) + C.Top, C.Width, C.Height};
  // A line may have a negative size, so the box is turned round to cover the same area: left 50
  // with width -20 becomes left 30 with width 20. Left moves first, while the width still has its
  // sign.
  if (Box.Width < 0) Box.Left += Box.Width, Box.Width = -Box.Width;
  if (Box.Height < 0) Box.Top += Box.Height, Box.Height = -Box.Height;
  return Box;
}

namespace {

// A handle's centre on a box.
std::pair<double, double> HandlePlace(const TLayoutBox& Box, int Handle) {
  static const double Xs[] = {0, 0.5, 1, 1, 1, 0.5, 0, 0};
  static const double Ys[] = {0, 0, 0, 0.5, 1, 1, 1, 0.5};
  return {Box.Left + Xs[Handle] * Box.Width, Box.Top + Ys[Handle] * Box.Height};
}

}  // namespace

// Looks for handles first, then components, then bands and strips, and returns the first match.
// The handles of a selected component can thus be caught even where another component lies over
// them. When nothing matches, Hit is returned as it was made.
TLayoutHit HitTest(const TReportLayout& Layout, const TLayoutPlaces& Places, double X, double Y,
                   const std::vector<TLayoutRef>& Selection, double Handle) {
  TLayoutHit Hit;
  for (const TLayoutRef& Ref : Selection) {
    // A selection can outlive the layout it was made in, for example after an undo, so references
    // that no longer exist are passed over.
    if (!Layout.Valid(Ref)) continue;
    const TLayoutBox Box = ComponentBox(Layout, Places, Ref);
    for (int H = 0; H < 8; ++H) {
      const auto [HX, HY] = HandlePlace(Box, H);
      if (std::abs(X - HX) <= Handle / 2 && std::abs(Y - HY) <= Handle / 2) {
        Hit.Kind = hkHandle;
        Hit.Band = Ref.Band;
        Hit.Component = Ref;
        Hit.Handle = H;
        return Hit;
      }
    }
  }
  const auto& Bands = Layout.Bands();
  // Goes backwards, so where components overlap the later one in the list is hit.
  for (size_t B = Bands.size(); B-- > 0;)
    for (size_t I = Bands[B].Band.Components.size(); I-- > 0;) {
      TLayoutBox Box = ComponentBox(Layout, Places, {B, I});
      // Lines and thin boxes are caught within half a millimetre.
      const double Slack = 0.5;
      if (X >= Box.Left - Slack && X <= Box.Left + Box.Width + Slack && Y >= Box.Top - Slack &&
          Y <= Box.Top + Box.Height + Slack) {
        Hit.Kind = hkComponent;
        Hit.Band = B;
        Hit.Component = {B, I};
        return Hit;
      }
    }
  for (size_t B = 0; B < Bands.size(); ++B) {
    const double Top = Places.BandTops[B];
    const double Bottom = Top + Bands[B].Band.Height;
    // The bottom edge belongs to the strip below, so a point is never in both. X plays no part
    // here: a band reaches across the whole width.
    if (Y >= Top && Y < Bottom) {
      Hit.Kind = hkBand;
      Hit.Band = B;
      return Hit;
    }
    if (Y >= Bottom && Y < Bottom + Places.StripHeight) {
      Hit.Kind = hkStrip;
      Hit.Band = B;
      return Hit;
    }
  }
  return Hit;
}

// Moves the edges the handle belongs to and leaves the opposite ones fixed. Corners 0, 2, 4 and 6
// move two edges, the middles one.
TLayoutBox DragHandle(const TLayoutBox& Box, int Handle, double DX, double DY, bool Snap,
                      double MinimumSize) {
  double Left = Box.Left, Top = Box.Top, Right = Box.Left + Box.Width,
         Bottom = Box.Top + Box.Height;
  const bool MovesLeft = Handle == 0 || Handle == 6 || Handle == 7;
  const bool MovesRight = Handle >= 2 && Handle <= 4;
  const bool MovesTop = Handle <= 2;
  const bool MovesBottom = Handle >= 4 && Handle <= 6;
  // The edge itself is snapped, not the size, and it stops MinimumSize short of the other one.
  // With left 10, right 30 and a minimum of 2, dragging the left by 25 gives 35, held at 28, so
  // the box cannot turn over.
  if (MovesLeft) Left = std::min(Place(Left + DX, Snap), Right - MinimumSize);
  if (MovesRight) Right = std::max(Place(Right + DX, Snap), Left + MinimumSize);
  if (MovesTop) Top = std::min(Place(Top + DY, Snap), Bottom - MinimumSize);
  if (MovesBottom) Bottom = std::max(Place(Bottom + DY, Snap), Top + MinimumSize);
  return {Round(Left), Round(Top), Round(Right - Left), Round(Bottom - Top)};
}

}  // namespace bv
