#include "admin/dupe_comparison.h"

#include <algorithm>

#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/utils.h"

namespace bv {

using namespace cairn;

namespace {

bool Named(const std::vector<std::string>& Names, std::string_view Field) {
  return std::any_of(Names.begin(), Names.end(),
                     [&](const std::string& N) { return CompareTextNoCase(N, Field) == 0; });
}

bool IsTextType(TFieldType Type) {
  return Type == ftString || Type == ftFixedChar || Type == ftWideString || Type == ftMemo ||
         Type == ftFmtMemo;
}

}  // namespace

bool IsEmptyValue(const Variant& Value) {
  return Value.IsClear() || (Value.IsString() && Value.AsString().empty());
}

void TDupeComparison::Clear() {
  FLines.clear();
  FRows.clear();
  FStoredRetained.clear();
  FPresent[0] = FPresent[1] = false;
  FUndo.clear();
}

void TDupeComparison::Load(TDataSet& Rows, std::string_view KeyField, int32_t RetainedKey,
                           int32_t DuplicateKey, const TLayout& Layout, const TCellText& Text) {
  Clear();
  std::vector<TField*> Fields;
  if (Layout.Lines.empty()) {
    for (int32_t I = 0; I < Rows.FieldCount(); ++I) {
      TField* Field = Rows.Fields()[I];
      Fields.push_back(Field);
      FLines.push_back({Field->FieldName(), Field->FieldName(), Field->DataType()});
    }
  } else {
    for (const TComparisonLine& Line : Layout.Lines) {
      TField* Field = Rows.FindField(Line.Field);
      if (!Field) continue;
      Fields.push_back(Field);
      FLines.push_back(Line);
      FLines.back().Type = Field->DataType();
    }
  }
  for (TComparisonLine& Line : FLines) {
    Line.Shaded = Line.ReadOnly || Named(Layout.ReadOnlyFields, Line.Field);
    // Only texts are typed in; numbers, dates and the stored identity and card fields come over
    // from the duplicate whole.
    Line.ReadOnly = Line.ReadOnly || Named(Layout.ReadOnlyFields, Line.Field) ||
                    Named(Layout.FixedFields, Line.Field) || !IsTextType(Line.Type);
    Line.Movable = Line.Movable && !Named(Layout.FixedFields, Line.Field);
  }
  std::vector<TCell> RowOf[2];
  bool Found[2] = {false, false};
  TField* Key = Rows.FieldByName(KeyField);
  for (Rows.First(); !Rows.Eof(); Rows.Next()) {
    const int32_t K = Key->IsNull() ? 0 : Key->AsInteger();
    const int Which = K == RetainedKey ? 0 : (K == DuplicateKey ? 1 : -1);
    if (Which < 0 || Found[Which]) continue;
    Found[Which] = true;
    for (TField* Field : Fields)
      RowOf[Which].push_back({Field->IsNull() ? Null() : Field->Value(), Text(*Field)});
  }
  for (int Which = 0; Which < 2; ++Which) {
    FPresent[Which] = Found[Which];
    if (!Found[Which]) RowOf[Which].assign(Fields.size(), TCell{Null(), ""});
    FRows.push_back(std::move(RowOf[Which]));
  }
  for (const TCell& C : FRows.front()) FStoredRetained.push_back(C.Value);
}

const Variant& TDupeComparison::Stored(size_t Row, size_t Line) const {
  if (Row == Retained) return FStoredRetained.at(Line);
  return Cell(Row, Line).Value;
}

std::optional<size_t> TDupeComparison::LineOf(std::string_view Field) const {
  for (size_t I = 0; I < FLines.size(); ++I)
    if (CompareTextNoCase(FLines[I].Field, Field) == 0) return I;
  return std::nullopt;
}

bool TDupeComparison::Move(size_t Line) {
  if (RowCount() < 2 || Line >= FLines.size() || !FLines[Line].Movable) return false;
  FUndo.push_back({Line, FRows[Retained][Line]});
  FRows[Retained][Line] = FRows[Duplicate][Line];
  return true;
}

bool TDupeComparison::Edit(size_t Line, const std::string& Text) {
  if (!FPresent[Retained] || Line >= FLines.size() || FLines[Line].ReadOnly) return false;
  FUndo.push_back({Line, FRows[Retained][Line]});
  FRows[Retained][Line] = {Variant(Text), Text};
  return true;
}

bool TDupeComparison::Undo() {
  if (FUndo.empty()) return false;
  TChange Last = std::move(FUndo.back());
  FUndo.pop_back();
  FRows[Retained][Last.Line] = std::move(Last.Before);
  return true;
}

bool TDupeComparison::Changed(size_t Line) const {
  return FPresent[Retained] && !(FRows[Retained].at(Line).Value == FStoredRetained.at(Line));
}

}  // namespace bv
