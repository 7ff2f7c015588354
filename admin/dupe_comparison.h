#pragma once
// The side-by-side copy of two records being consolidated: one line per field, the retained
// record's values in the first column and the duplicate's in the second. The user moves a
// duplicate's value onto the retained record or types one in (a text, a date, a whole number, a
// decimal number or an amount, each read as its field reads it and within its field's range) or
// ticks a yes/no line; a value its field refuses changes nothing. Each change goes on an undo
// stack, so the last one can be taken back before anything is written. The copy holds values
// as stored (identity and card fields stay in their stored form) beside the texts shown and
// edited for them.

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

// What a line's value is typed as.
enum TLineKind : uint8_t { lkText, lkDate, lkWholeNumber, lkNumber, lkMoney, lkYesNo, lkOther };
TLineKind LineKindOf(cairn::TFieldType Type);

struct TComparisonLine {
  std::string Field;    // as the table names it
  std::string Caption;  // the line's title
  cairn::TFieldType Type = cairn::ftUnknown;
  bool ReadOnly = false;  // not typed into (a move still reaches it)
  bool Shaded = false;    // one of the lines the form shows read-only
  bool Movable = true;    // false: never moved (the card security code)
  int32_t Size = 0;       // a text's most characters (0: any)
  // A number's range: its type's (none for a decimal)
  std::optional<double> Minimum = std::nullopt;
  std::optional<double> Maximum = std::nullopt;
  TLineKind Kind() const { return LineKindOf(Type); }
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
  // The text a cell is edited as (a date in the short date format, a number or an amount
  // without symbols or separators of thousands).
  const std::string& EditText(size_t Row, size_t Line) const { return Cell(Row, Line).Edit; }
  const cairn::Variant& Stored(size_t Row, size_t Line) const;

  // The duplicate's value of the line onto the retained row; false (nothing changes) without
  // two rows or for a line never moved.
  bool Move(size_t Line);
  // Why a text typed into the line would be refused ("" when it is taken): no date, no number, a
  // fraction in a whole number, or a value outside the line's range; told as the field's edits
  // tell it. An empty text is taken (the line left empty).
  std::string Refusal(size_t Line, std::string_view Text) const;
  // A value typed into the retained row's line, read by the line's kind; false (nothing changes)
  // for a read-only line, without rows, or for a text Refusal refuses.
  bool Edit(size_t Line, const std::string& Text);
  // A yes/no line ticked (true) or cleared; false for a line of another kind or read-only.
  bool Tick(size_t Line, bool Checked);
  bool CanUndo() const { return !FUndo.empty(); }
  // Takes the last change back; false when there is none.
  bool Undo();
  // Whether the retained row's line differs from what it was read with.
  bool Changed(size_t Line) const;

 private:
  struct TCell {
    cairn::Variant Value;
    std::string Text;
    std::string Edit;
  };
  bool Editable(size_t Line) const;
  void Change(size_t Line, TCell Cell);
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
