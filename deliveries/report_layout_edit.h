#pragma once
// The report designer's layout: a template as its band and component editor shows and edits it,
// the bands of its subreports among them. The template's own JSON document is what is edited, so
// that everything the format holds and the editor does not show (conditions, resets) passes
// through untouched;
// the template as the report layer reads it gives what is shown (inherited fonts, defaults).
// Every edit is a command: one step of the undo history, refused whole (nothing changed, the
// report layer's error raised) when the format would not read its result.
//
// Lengths are millimetres, components' places are within their band, as in the template; the
// page places of the canvas are from the sheet's top left corner.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/report_template.h"

namespace bv {

// A band as the designer stacks it on the page, in print order.
// A subreport's own bands follow the band that holds it, placed from the subreport's left edge.
struct TLayoutBand {
  std::string Path;     // JSON pointer of its object: "/title", "/groups/0/header"
  std::string Caption;  // "Title", "Group Header: Route_ID", "Detail"
  TReportBand Band;     // as the report layer reads it
  double Left = 0;      // where its components' x counts from, within the printable area
  int32_t Depth = 0;    // 0 the report's own bands, 1 a subreport's, 2 a subreport's within ...
};

// A component: its band's place in Bands() and its place in the band's list.
struct TLayoutRef {
  size_t Band = 0;
  size_t Index = 0;
  friend bool operator==(const TLayoutRef&, const TLayoutRef&) = default;
  friend auto operator<=>(const TLayoutRef&, const TLayoutRef&) = default;
};

enum TLayoutBandKind { bkTitle, bkPageHeader, bkDetail, bkSummary, bkPageFooter, bkGroup };

inline constexpr double LayoutGrid = 1.0;  // mm
double SnapToGrid(double Value, double Grid = LayoutGrid);

// Whether a component of a template type ("text", "field", "line" ...) may hold a key.
bool ComponentHasKey(std::string_view Type, std::string_view Key);

struct TLayoutPlaces;

class TReportLayout {
 public:
  using TJson = nlohmann::json;

  // Reads a template's text; raises EReportTemplateError (the report layer's, naming Name and
  // the place) when the format refuses it. The undo history starts again.
  void Load(std::string_view Text, const std::string& Name);
  bool Loaded() const { return !FHistory.empty(); }
  // The document as template text.
  std::string Text() const;
  const TJson& Document() const { return FHistory[FAt]; }
  const TReportTemplate& Template() const { return FTemplate; }
  // The template's page, else the report's own (Letter, 6.35 mm margins).
  TReportPageSetup Page() const;
  const std::vector<TLayoutBand>& Bands() const { return FBands; }
  const TReportComponent& Component(TLayoutRef Ref) const;
  const TJson& ComponentJson(TLayoutRef Ref) const;
  std::string ComponentType(TLayoutRef Ref) const;
  bool Valid(TLayoutRef Ref) const;
  // What the editor writes in a component: its text with "[Pipeline.Field]", "[@Parameter]" and
  // "[#Variable]" for references, "Sum(Field)" for a calculation, the pipeline of a subreport.
  std::string DisplayText(TLayoutRef Ref) const;

  // ---- Commands (one undo step each)
  // Moves the components by DX, DY; with Snap their new places lie on the grid. A place above or
  // left of the band's corner stops at it.
  void Move(const std::vector<TLayoutRef>& Refs, double DX, double DY, bool Snap);
  // Moves the components by DX, DY as seen on the page into another band (Places: where the
  // bands lie); answers the components in their new band.
  std::vector<TLayoutRef> MoveToBand(const std::vector<TLayoutRef>& Refs, size_t Band, double DX,
                                     double DY, bool Snap, const TLayoutPlaces& Places);
  // Grows (or shrinks) the components by DW, DH; a size stays at least the grid's.
  void Resize(const std::vector<TLayoutRef>& Refs, double DW, double DH, bool Snap);
  void SetGeometry(TLayoutRef Ref, double Left, double Top, double Width, double Height, bool Snap);
  // Only the band's height changes: components keep their places within their bands.
  void SetBandHeight(size_t Band, double Height, bool Snap);
  void Delete(const std::vector<TLayoutRef>& Refs);
  // The components as clipboard text, and pasted into a band (answers the new ones); a pasted
  // component that would lie on one of the band's own at the same place is put 2 mm further.
  std::string Copy(const std::vector<TLayoutRef>& Refs) const;
  std::vector<TLayoutRef> Paste(std::string_view Clip, size_t Band);
  TLayoutRef Add(size_t Band, TJson Component);
  // Sets a key of each component that may hold it (null removes it); raises a plain Exception
  // when none may.
  void SetProperty(const std::vector<TLayoutRef>& Refs, const std::string& Key, const TJson& Value);
  void SetFont(const std::vector<TLayoutRef>& Refs, const std::string& Key, const TJson& Value);
  // A key of the report itself ("pipeline" ...; null removes it).
  void SetReportProperty(const std::string& Key, const TJson& Value);
  // Adds a band of the main report (a group's header and footer, breaking on BreakOn); answers
  // the band's place in Bands() (a group's header). A band that is there already is answered.
  size_t AddBand(TLayoutBandKind Kind, const std::string& BreakOn = {});
  // Takes a band and its components out (a group without header and footer goes with them).
  void RemoveBand(size_t Band);

  bool CanUndo() const { return FAt > 0; }
  bool CanRedo() const { return FAt + 1 < FHistory.size(); }
  void Undo();
  void Redo();

 private:
  TJson& BandJson(TJson& Document, size_t Band) const;
  TJson& ComponentsOf(TJson& Document, size_t Band) const;
  // Reads the edited document; raises EReportTemplateError (and keeps the state) when the
  // format refuses it, else makes it the next step of the history.
  void Commit(TJson Next);
  // The bands in print order, from the template as read.
  void Show();
  void ShowLevel(const TReportLevel& Level, const std::string& Prefix, double Left, int32_t Depth);

  std::string FName;
  std::vector<TJson> FHistory;
  size_t FAt = 0;
  TReportTemplate FTemplate;
  std::vector<TLayoutBand> FBands;
};

// ---- The canvas's geometry: bands stacked under the top margin, each followed by its name
// strip, in millimetres of the page.
struct TLayoutPlaces {
  std::vector<double> BandTops;  // where each band's area begins
  double StripHeight = 0;
  double Left = 0;    // the printable area's left edge: where components' x counts from
  double Height = 0;  // the whole sheet as the canvas shows it
};
TLayoutPlaces PlaceBands(const TReportLayout& Layout, double StripHeight);

// Handles of a selected component: 0 top left, 1 top, 2 top right, 3 right, 4 bottom right,
// 5 bottom, 6 bottom left, 7 left.
enum TLayoutHitKind { hkNone, hkBand, hkStrip, hkComponent, hkHandle };
struct TLayoutHit {
  TLayoutHitKind Kind = hkNone;
  size_t Band = 0;
  TLayoutRef Component;
  int Handle = -1;
};

// A component's box on the page (lines: the box of their two ends).
struct TLayoutBox {
  double Left = 0, Top = 0, Width = 0, Height = 0;
};
TLayoutBox ComponentBox(const TReportLayout& Layout, const TLayoutPlaces& Places, TLayoutRef Ref);

// What lies under a point of the page: a handle of a selected component first, then the topmost
// component (the last of its band), a name strip, a band. Handle is the handles' size.
TLayoutHit HitTest(const TReportLayout& Layout, const TLayoutPlaces& Places, double X, double Y,
                   const std::vector<TLayoutRef>& Selection, double Handle);

// A component's place and size in its band after its handle moved by DX, DY (the moved edges
// snapped to the grid when asked); a size stays at least MinimumSize.
TLayoutBox DragHandle(const TLayoutBox& Box, int Handle, double DX, double DY, bool Snap,
                      double MinimumSize = LayoutGrid);

}  // namespace bv
