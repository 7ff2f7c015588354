#pragma once
// The side-by-side copy of two records being consolidated: one line per field, the retained
// record's values in the first column and the duplicate's in the second. The user moves a
// duplicate's value onto the retained record or types one in; each change goes on an undo
// stack, so the last one can be taken back before anything is written. The copy holds values
// as stored (identity and card fields stay in their stored form) beside the text shown for them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/dataset/field_types.h"
#include "engine/access/dataset/variant.h"

namespace cairn {
class TDataSet;
class TField;
}  // namespace cairn

namespace bv {

struct TComparisonLine {
  std::string Field;    // as the table names it
  std::string Caption;  // the line's title
  cairn::TFieldType Type = cairn::ftUnknown;
  bool ReadOnly = false;  // not typed into (a move still reaches it)
  bool Shaded = false;    // one of the lines the form shows read-only
  bool Movable = true;    // false: never moved (the card security code)
};

class TDupeComparison {
 public:
  static constexpr size_t Retained = 0;
  static constexpr size_t Duplicate = 1;

  // The text a field of the current row is shown by.
  using TCellText = std::function<std::string(const cairn::TField& Field)>;
  // What the lines are: every field of the rows (empty Lines), or the ones given in their order
  // (their Field names the dataset's field; case ignored; a field the rows lack is left out).
  // ReadOnlyFields and FixedFields name fields (case ignored) shown read-only or never moved.
  struct TLayout {
    std::vector<TComparisonLine> Lines;
    std::vector<std::string> ReadOnlyFields;
    std::vector<std::string> FixedFields;
  };

  // Reads the open dataset's rows: the row whose KeyField is RetainedKey first, then the row of
  // DuplicateKey; a key with no row leaves its column out (the copy may hold one row or none).
  void Load(cairn::TDataSet& Rows, std::string_view KeyField, int32_t RetainedKey,
            int32_t DuplicateKey, const TLayout& Layout, const TCellText& Text);
  void Clear();

  // The rows read (0 to 2); a column without its row shows empty cells.
  size_t RowCount() const { return static_cast<size_t>(FPresent[0]) + FPresent[1]; }
  bool HasRow(size_t Row) const { return Row < 2 && FPresent[Row]; }
  size_t LineCount() const { return FLines.size(); }
  const TComparisonLine& Line(size_t Index) const { return FLines.at(Index); }
  std::optional<size_t> LineOf(std::string_view Field) const;
  // The current value and text of a cell, and the value the row was read with.
  const cairn::Variant& Value(size_t Row, size_t Line) const { return Cell(Row, Line).Value; }
  const std::string& Text(size_t Row, size_t Line) const { return Cell(Row, Line).Text; }
  const cairn::Variant& Stored(size_t Row, size_t Line) const;

  // The duplicate's value of the line onto the retained row; false (nothing changes) without
  // two rows or for a line never moved.
  bool Move(size_t Line);
  // A value typed into the retained row's line; false for a read-only line or without rows.
  bool Edit(size_t Line, const std::string& Text);
  bool CanUndo() const { return !FUndo.empty(); }
  // Takes the last change back; false when there is none.
  bool Undo();
  // Whether the retained row's line differs from what it was read with.
  bool Changed(size_t Line) const;

 private:
  struct TCell {
    cairn::Variant Value;
    std::string Text;
  };
  struct TChange {
    size_t Line;
    TCell Before;
  };
  const TCell& Cell(size_t Row, size_t Line) const { return FRows.at(Row).at(Line); }
  std::vector<TComparisonLine> FLines;
  std::vector<std::vector<TCell>> FRows;
  std::vector<cairn::Variant> FStoredRetained;
  bool FPresent[2] = {false, false};
  std::vector<TChange> FUndo;
};

// Whether a value counts as left empty (none, or an empty text).
bool IsEmptyValue(const cairn::Variant& Value);

}  // namespace bv
