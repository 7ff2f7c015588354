/*
 * Holds two records of one dataset side by side, the retained one and its duplicate, and edits the
 * retained one in memory. Load reads both and works out what each line allows. Move then copies a
 * cell from the duplicate, while Edit and Tick enter new values. Each of these first saves the old
 * cell, so Undo can step back in reverse order, and Changed compares with the values as loaded. No
 * method here writes to the dataset.
 */
#include "admin/dupe_comparison.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "app/date_entry.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/number_format.h"
#include "engine/support/utils.h"

namespace bv {

using namespace cairn;

namespace {

bool Named(const std::vector<std::string>& Names, std::string_view Field) {
  return std::any_of(Names.begin(), Names.end(),
                     [&](const std::string& N) { return CompareTextNoCase(N, Field) == 0; });
}

// Compares as unsigned so that bytes above 127, as in UTF-8 letters, are not taken for negative
// and cut off. The answer is a view into the caller's text and lives no longer than it.
std::string_view ComparisonTrimmed(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return Text;
}

// The range of a type's numbers; none for a decimal without bounds.
void ComparisonTypeRange(TFieldType Type, TComparisonLine& Line) {
  const auto Set = [&](double Min, double Max) {
    Line.Minimum = Min;
    Line.Maximum = Max;
  };
  // For the listed types these bounds replace those of the layout line; other types keep whatever
  // the layout gave.
  switch (Type) {
    case ftSmallint:
      Set(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
      break;
    case ftWord:
      Set(0, std::numeric_limits<uint16_t>::max());
      break;
    case ftInteger:
      Set(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
      break;
    case ftLargeint:
      // The largest whole numbers a double holds exactly.
      Set(-9007199254740992.0, 9007199254740992.0);
      break;
    case ftCurrency:
      // The division is done in whole numbers, so the bounds are whole amounts just inside what
      // the type can hold.
      Set(double(std::numeric_limits<int64_t>::min() / TCurrency::Scale),
          double(std::numeric_limits<int64_t>::max() / TCurrency::Scale));
      break;
    default:
      break;
  }
}

std::string ComparisonNumberText(double Value) {
  return FloatToStrF(Value, ffGeneral, 15, 0);
}

// "A whole number from 0 to 9999.", as the program's number edits say it.
std::string ComparisonRangeText(const TComparisonLine& Line) {
  const std::string Kind = Line.Kind() == lkWholeNumber ? "A whole number" : "A number";
  if (Line.Minimum && Line.Maximum)
    return Kind + " from " + ComparisonNumberText(*Line.Minimum) + " to " +
           ComparisonNumberText(*Line.Maximum) + ".";
  if (Line.Minimum) return Kind + " of at least " + ComparisonNumberText(*Line.Minimum) + ".";
  if (Line.Maximum) return Kind + " of at most " + ComparisonNumberText(*Line.Maximum) + ".";
  return Kind + ".";
}

// A number typed with the workstation's decimal separator, and no other character but a sign.
std::optional<double> ReadComparisonNumber(std::string_view Text, bool Whole) {
  const char Separator = FormatSettings().DecimalSeparator;
  bool Digits = false;
  int Separators = 0;
  // The empty branches accept a character: a minus in first place, and one decimal separator
  // unless a whole number is wanted. With a comma as separator "-12,5" passes, while "1e5", "1
  // 000" and "1,2,3" are refused.
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C >= '0' && C <= '9') {
      Digits = true;
    } else if (C == '-' && I == 0) {
    } else if (C == Separator && !Whole && ++Separators == 1) {
    } else {
      return std::nullopt;
    }
  }
  double Value = 0;
  // A lone "-" or separator gets through the loop but has no digit, so it is refused here.
  if (!Digits || !TryStrToFloat(Text, Value)) return std::nullopt;
  return Value;
}

// No value means the text was not understood, while "No" gives a value that is false. Callers must
// therefore test for presence before looking at the answer.
std::optional<bool> ReadComparisonYesNo(std::string_view Text) {
  for (const char* Yes : {"Yes", "Y", "True"})
    if (CompareTextNoCase(Text, Yes) == 0) return true;
  for (const char* No : {"No", "N", "False"})
    if (CompareTextNoCase(Text, No) == 0) return false;
  return std::nullopt;
}

}  // namespace

TLineKind LineKindOf(TFieldType Type) {
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo:
      return lkText;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
      return lkWholeNumber;
    case ftFloat:
    case ftBCD:
      return lkNumber;
    case ftCurrency:
      return lkMoney;
    case ftDate:
    case ftDateTime:
      return lkDate;
    case ftBoolean:
      return lkYesNo;
    default:
      return lkOther;
  }
}

// Treats an unset value and an empty string alike, so an emptied text counts as empty just as a
// null does.
bool IsEmptyValue(const Variant& Value) {
  return Value.IsClear() || (Value.IsString() && Value.AsString().empty());
}

// The undo entries refer to lines by index, so they must go together with the lines.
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
      // A layout line whose field the dataset lacks is dropped from both lists, which keeps
      // Fields[I] and FLines[I] about the same field.
      if (!Field) continue;
      Fields.push_back(Field);
      FLines.push_back(Line);
      FLines.back().Type = Field->DataType();
    }
  }
  for (size_t I = 0; I < FLines.size(); ++I) {
    TComparisonLine& Line = FLines[I];
    // Must run before ReadOnly is widened below: a line that is closed merely for being fixed or
    // of another kind is not shaded.
    Line.Shaded = Line.ReadOnly || Named(Layout.ReadOnlyFields, Line.Field);
    // Texts, dates, numbers, amounts and yes/no values are typed or ticked in; counters, times
    // and pictures, and the stored identity and card fields, come over from the duplicate whole.
    Line.ReadOnly = Line.ReadOnly || Named(Layout.ReadOnlyFields, Line.Field) ||
                    Named(Layout.FixedFields, Line.Field) || Line.Kind() == lkOther;
    // Fixed fields can be neither typed nor moved, whereas a field that is just read-only may
    // still be taken over from the duplicate.
    Line.Movable = Line.Movable && !Named(Layout.FixedFields, Line.Field);
    if (Line.Kind() == lkText && IsStringFieldType(Line.Type)) Line.Size = Fields[I]->Size();
    ComparisonTypeRange(Line.Type, Line);
  }
  std::vector<TCell> RowOf[2];
  bool Found[2] = {false, false};
  TField* Key = Rows.FieldByName(KeyField);
  for (Rows.First(); !Rows.Eof(); Rows.Next()) {
    // A null key reads as 0. If both wanted keys are equal, the record goes to the retained side
    // and the duplicate stays absent. The first record found for a key wins.
    const int32_t K = Key->IsNull() ? 0 : Key->AsInteger();
    const int Which = K == RetainedKey ? 0 : (K == DuplicateKey ? 1 : -1);
    if (Which < 0 || Found[Which]) continue;
    Found[Which] = true;
    for (size_t I = 0; I < Fields.size(); ++I) {
      TField* Field = Fields[I];
      std::string Shown = Text(*Field);
      // Typed values are edited in their plain form; texts as shown.
      std::string Edited =
          FLines[I].Kind() == lkText || FLines[I].Kind() == lkOther ? Shown : Field->Text();
      RowOf[Which].push_back(
          {Field->IsNull() ? Null() : Field->Value(), std::move(Shown), std::move(Edited)});
    }
  }
  for (int Which = 0; Which < 2; ++Which) {
    FPresent[Which] = Found[Which];
    // A record that was not found still gets a full row of empty cells, so both rows can be
    // indexed after Load. FPresent tells such a row from a real one.
    if (!Found[Which]) RowOf[Which].assign(Fields.size(), TCell{Null(), "", ""});
    FRows.push_back(std::move(RowOf[Which]));
  }
  for (const TCell& C : FRows.front()) FStoredRetained.push_back(C.Value);
}

// The duplicate's row is not changed by the methods here, so its current cell is the stored one;
// the retained row needs the separate copy taken in Load.
const Variant& TDupeComparison::Stored(size_t Row, size_t Line) const {
  if (Row == Retained) return FStoredRetained.at(Line);
  return Cell(Row, Line).Value;
}

std::optional<size_t> TDupeComparison::LineOf(std::string_view Field) const {
  for (size_t I = 0; I < FLines.size(); ++I)
    if (CompareTextNoCase(FLines[I].Field, Field) == 0) return I;
  return std::nullopt;
}

// Looks at Movable and not at Editable, so a value that cannot be typed can still be taken over.
// The row count keeps a call before Load from reaching into empty rows.
bool TDupeComparison::Move(size_t Line) {
  if (RowCount() < 2 || Line >= FLines.size() || !FLines[Line].Movable) return false;
  FUndo.push_back({Line, FRows[Retained][Line]});
  FRows[Retained][Line] = FRows[Duplicate][Line];
  return true;
}

bool TDupeComparison::Editable(size_t Line) const {
  return FPresent[Retained] && Line < FLines.size() && !FLines[Line].ReadOnly;
}

// Does no checks of its own: callers must have confirmed through Editable that the line exists and
// is open.
void TDupeComparison::Change(size_t Line, TCell Cell) {
  FUndo.push_back({Line, FRows[Retained][Line]});
  FRows[Retained][Line] = std::move(Cell);
}

// Empty text means the entry is accepted; anything else is the message for the user. Edit runs the
// same check, so both agree on what is allowed.
std::string TDupeComparison::Refusal(size_t Line, std::string_view Text) const {
  if (Line >= FLines.size()) return "";
  const TComparisonLine& L = FLines[Line];
  const std::string_view Typed = ComparisonTrimmed(Text);
  // The length is measured on the untrimmed text because that is what Edit stores.
  if (L.Kind() == lkText) {
    if (L.Size > 0 && Text.size() > size_t(L.Size))
      return "The text is longer than the " + std::to_string(L.Size) + " characters " + L.Caption +
             " holds.";
    return "";
  }
  // Blank input is accepted for the remaining kinds, since Edit turns it into a null.
  if (Typed.empty()) return "";
  const std::string Quoted = "'" + std::string(Typed) + "'";
  switch (L.Kind()) {
    case lkDate:
      return ReadDateEntry(Typed) ? "" : Quoted + " is not a valid date";
    case lkYesNo:
      return ReadComparisonYesNo(Typed) ? "" : Quoted + " is not a valid value here. Yes or No.";
    case lkWholeNumber:
    case lkNumber:
    case lkMoney: {
      const std::optional<double> Value = ReadComparisonNumber(Typed, L.Kind() == lkWholeNumber);
      // Both bounds are included: a word field takes 0 and 65535, but refuses -1 and 65536.
      if (!Value || (L.Minimum && *Value < *L.Minimum) || (L.Maximum && *Value > *L.Maximum))
        return Quoted + " is not a valid value here. " + ComparisonRangeText(L);
      return "";
    }
    default:
      return Quoted + " cannot be typed here.";
  }
}

bool TDupeComparison::Edit(size_t Line, const std::string& Text) {
  if (!Editable(Line) || !Refusal(Line, Text).empty()) return false;
  const TLineKind Kind = FLines[Line].Kind();
  const std::string Typed(ComparisonTrimmed(Text));
  if (Kind == lkText) {
    Change(Line, {Variant(Text), Text, Text});
    return true;
  }
  // Text lines have returned by now, so clearing a text stores an empty string, while clearing a
  // date, number or yes/no value stores a null.
  if (Typed.empty()) {
    Change(Line, {Null(), "", ""});
    return true;
  }
  // The readers' answers are used below without a test because Refusal has already read the same
  // text with success. A change to one must be made in the other.
  switch (Kind) {
    case lkDate: {
      const TDateTime Day = *ReadDateEntry(Typed);
      const std::string Shown = DateEntryText(Day);
      Change(Line, {Variant::FromDateTime(Day), Shown, Shown});
      return true;
    }
    case lkYesNo:
      // Tick records the change itself, so a typed Yes or No makes a single undo step.
      return Tick(Line, *ReadComparisonYesNo(Typed));
    case lkWholeNumber: {
      // The cast loses nothing: the bounds set in Load keep the value within what a double holds
      // exactly.
      const int64_t Value = static_cast<int64_t>(*ReadComparisonNumber(Typed, true));
      Change(Line, {Variant(Value), std::to_string(Value), std::to_string(Value)});
      return true;
    }
    case lkNumber: {
      const double Value = *ReadComparisonNumber(Typed, false);
      Change(Line, {Variant(Value), ComparisonNumberText(Value), FloatToStr(Value)});
      return true;
    }
    case lkMoney: {
      // Converted from the typed text and not from the double used for the range check, so the
      // amount does not pass through binary rounding.
      const TCurrency Value = StrToCurr(Typed);
      const int32_t Decimals = FormatSettings().CurrencyDecimals;
      Change(Line, {Variant(Value), CurrToStrF(Value, ffCurrency, Decimals),
                    CurrToStrF(Value, ffFixed, Decimals)});
      return true;
    }
    default:
      return false;
  }
}

bool TDupeComparison::Tick(size_t Line, bool Checked) {
  if (!Editable(Line) || FLines[Line].Kind() != lkYesNo) return false;
  const std::string Shown = Checked ? "True" : "False";
  Change(Line, {Variant(Checked), Shown, Shown});
  return true;
}

bool TDupeComparison::Undo() {
  if (FUndo.empty()) return false;
  // Moved out before pop_back destroys the entry. Undo records nothing itself, so a step taken
  // back cannot be redone.
  TChange Last = std::move(FUndo.back());
  FUndo.pop_back();
  FRows[Retained][Last.Line] = std::move(Last.Before);
  return true;
}

bool TDupeComparison::Changed(size_t Line) const {
  // Goes by the value and not by the undo list, so a line changed and then set back counts as
  // unchanged.
  return FPresent[Retained] && !(FRows[Retained].at(Line).Value == FStoredRetained.at(Line));
}

}  // namespace bv
