// The design lists of the design table: field and index items with their checks, the type
// names and the listings a designer prints.
#include <algorithm>
#include <array>
#include <cstdio>

#include "app/prompt_service.h"
#include "billing/design_table.h"
#include "engine/support/utils.h"

namespace bv {

using namespace cairn;

namespace {

// The one character rule for field names, field maps and index fields. The semicolon has to pass
// because index fields are held as one list such as "CustNo;InvDate". Bytes outside the ASCII
// letters, digits and the signs named here fail, so an accented letter is reported as invalid.
bool IsDsnNameChar(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == ' ' ||
         C == '-' || C == '.' || C == ';' || C == '_';
}

// Ordinals 0 to 37: the framework's types and the two the engine has no type for.
constexpr std::array<std::string_view, 38> DsnTypeNames = {
    "Unknown",     "String",    "SmallInt",  "Integer",    "Word",     "Boolean",    "Float",
    "Currency",    "BCD",       "Date",      "Time",       "DateTime", "Bytes",      "VarBytes",
    "AutoInc",     "Blob",      "Memo",      "Graphic",    "FmtMemo",  "ParadoxOle", "DBaseOle",
    "TypedBinary", "Cursor",    "FixedChar", "WideString", "LargeInt", "ADT",        "Array",
    "Reference",   "DataSet",   "OraBlob",   "OraClob",    "Variant",  "Interface",  "IDispatch",
    "Guid",        "TimeStamp", "FMTBcd"};

std::string Formatted(const char* Pattern, std::string_view A, std::string_view B,
                      std::string_view C, std::string_view D = {}) {
  // The views need not end in a zero byte, so copies supply the C strings the pattern reads. A
  // pattern with three places leaves the fourth argument unread, which printf allows.
  const std::string SA(A), SB(B), SC(C), SD(D);
  // A first pass without a buffer returns the length. The second then fills a string of just that
  // length, and its closing zero lands on the string's own terminator, which is why the size given
  // is one more.
  const int Length =
      std::snprintf(nullptr, 0, Pattern, SA.c_str(), SB.c_str(), SC.c_str(), SD.c_str());
  std::string Text(static_cast<size_t>(Length), '\0');
  std::snprintf(Text.data(), Text.size() + 1, Pattern, SA.c_str(), SB.c_str(), SC.c_str(),
                SD.c_str());
  return Text;
}

constexpr const char* FieldLinePattern = "%3s %-20s %-15s %5s";
constexpr const char* IndexLinePattern = "%-20s %-15s %s";

}  // namespace

// Gives back the offending characters in their order, repeats included, so that callers can test
// for empty and quote the rest: "Net$#$" yields "$#$".
std::string InvalidDsnCharacters(std::string_view Text) {
  std::string Invalid;
  for (char C : Text)
    if (!IsDsnNameChar(C)) Invalid += C;
  return Invalid;
}

std::string DsnFieldTypeToStr(TFieldType Type) {
  // The ordinal is the position in the name table. The cast turns a negative ordinal into a huge
  // one, so this one test covers both ends. StrToDsnFieldType reads "UNKNOWN" back as ordinal 0,
  // since it ignores case.
  if (static_cast<size_t>(Type) >= DsnTypeNames.size()) return "UNKNOWN";
  return std::string(DsnTypeNames[Type]);
}

TFieldType StrToDsnFieldType(std::string_view Text) {
  for (size_t I = 0; I < DsnTypeNames.size(); ++I)
    if (CompareTextNoCase(DsnTypeNames[I], Text) == 0) return static_cast<TFieldType>(I);
  throw Exception(std::string(Text) + " is not a valid TDsnFieldType.");
}

bool IsDsnFieldTypeAllowed(TFieldType Type) {
  switch (Type) {
    case ftString:
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftBytes:
    case ftAutoInc:
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftTypedBinary:
    case ftLargeint:
      return true;
    default:
      return false;
  }
}

// A default must itself pass DsnFieldSizeInRange, because CorrectSize stores it without checking
// again: 10 fits String and both byte types, 2 fits BCD, and 0 is the one size accepted for the
// rest.
int32_t DsnDefaultFieldSize(TFieldType Type) {
  switch (Type) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
      return 10;
    case ftBCD:
      return 2;
    default:
      return 0;
  }
}

bool DsnFieldSizeInRange(TFieldType Type, int32_t Size) {
  switch (Type) {
    case ftString:
      return Size >= 0 && Size <= 250;
    case ftBCD:
      return Size >= 0 && Size <= 10;
    case ftBytes:
    case ftVarBytes:
      return Size >= 0 && Size <= 64000;
    default:
      return Size == 0;
  }
}

// ---- Fields

void TDsnFieldDef::ValidateName(std::string_view Name) const {
  const std::string& Component = FCollection->Owner().Name();
  // Blankness is judged on the trimmed name, while the character check below takes the name as
  // given. Three blanks are thus refused as missing, though a blank is permitted within a name.
  if (TrimBlanks(Name).empty())
    throw Exception("FieldName is missing\r\nin  the component: " + Component);
  const std::string Invalid = InvalidDsnCharacters(Name);
  if (!Invalid.empty())
    throw Exception("Invalid characters: " + Invalid + "\r\nfound in FieldName: " +
                    std::string(Name) + "\r\nin  the  component: " + Component);
}

void TDsnFieldDef::ValidateMap(std::string_view Map) const {
  const std::string Invalid = InvalidDsnCharacters(Map);
  if (Invalid.empty()) return;
  throw Exception("Invalid characters: " + Invalid + "\r\nfound in  FieldMap: " + std::string(Map) +
                  "\r\n     of  FieldName: " + FDsnFieldName +
                  "\r\n      in component: " + FCollection->Owner().Name());
}

void TDsnFieldDef::CorrectSize() {
  // A size out of range is replaced by the type's default, not by the nearest limit: String with
  // 300 becomes 10, Integer with 4 becomes 0. The change comes before the message setting is
  // looked at, so with messages off it happens silently.
  if (DsnFieldSizeInRange(FDsnFieldType, FDsnFieldSize)) return;
  const int32_t Given = FDsnFieldSize;
  FDsnFieldSize = DsnDefaultFieldSize(FDsnFieldType);
  TCairnDesignTable& Owner = FCollection->Owner();
  if (!Owner.ShowAutoCorrectMessages()) return;
  Owner.Prompt().Show(pkWarning, "Invalid size of: " + std::to_string(Given) +
                                     "\r\nof  field  type: " + DsnFieldTypeStr() +
                                     "\r\nfor field  name: " + FDsnFieldName +
                                     "\r\nin    component: " + Owner.Name() +
                                     "\r\n\r\nThis has been corrected for you.");
}

void TDsnFieldDef::SetDsnFieldName(std::string_view Value) {
  if (Value == FDsnFieldName) return;
  ValidateName(Value);
  FDsnFieldName.assign(Value);
}

// A new type brings its default size and drops the old one. Setting the type already held keeps
// the size.
void TDsnFieldDef::SetDsnFieldType(TFieldType Value) {
  if (Value == FDsnFieldType) return;
  FDsnFieldType = Value;
  FDsnFieldSize = DsnDefaultFieldSize(Value);
}

void TDsnFieldDef::SetDsnFieldSize(int32_t Value) {
  if (Value == FDsnFieldSize) return;
  FDsnFieldSize = Value;
  CorrectSize();
}

void TDsnFieldDef::SetDsnFieldMap(std::string_view Value) {
  if (Value == FDsnFieldMap) return;
  ValidateMap(Value);
  FDsnFieldMap.assign(Value);
}

void TDsnFieldDef::Assign(const TDsnFieldDef& Source) {
  FDsnFieldName = Source.FDsnFieldName;
  FDsnFieldType = Source.FDsnFieldType;
  FDsnFieldSize = Source.FDsnFieldSize;
}

TDsnFieldDef& TDsnFieldDefs::Add() {
  FItems.push_back(std::make_unique<TDsnFieldDef>(*this));
  return *FItems.back();
}

TDsnFieldDef& TDsnFieldDefs::Add(std::string_view Name, TFieldType Type, int32_t Size,
                                 std::string_view Map) {
  // The item is filled before it joins the list, so a refused name or map leaves the list
  // unchanged. The type has to go before the size: for String and 30, a later type change would
  // put its default of 10 over the 30.
  auto Item = std::make_unique<TDsnFieldDef>(*this);
  Item->SetDsnFieldName(Name);
  Item->SetDsnFieldType(Type);
  Item->SetDsnFieldSize(Size);
  Item->SetDsnFieldMap(Map);
  FItems.push_back(std::move(Item));
  return *FItems.back();
}

void TDsnFieldDefs::Assign(const TDsnFieldDefs& Source) {
  if (&Source == this) return;
  FItems.clear();
  for (int32_t I = 0; I < Source.Count(); ++I) Add().Assign(Source.GetItem(I));
}

// Two kinds of outcome: a type not allowed is shown and makes the result false, while a bad name,
// a bad map or a second AutoInc field throws. Sizes are put right on the way, so the check can
// change the fields.
bool TDsnFieldDefs::DsnFieldsAreValid() {
  int32_t AutoIncCount = 0;
  bool Valid = true;
  for (const std::unique_ptr<TDsnFieldDef>& Field : FItems) {
    Field->ValidateName(Field->DsnFieldName());
    if (!IsDsnFieldTypeAllowed(Field->DsnFieldType())) {
      FOwner.Prompt().Show(pkInformation, "Invalid FieldType for: " + Field->DsnFieldName() +
                                              " - " + Field->DsnFieldTypeStr());
      Valid = false;
    }
    Field->CorrectSize();
    Field->ValidateMap(Field->DsnFieldMap());
    if (Field->DsnFieldType() == ftAutoInc) ++AutoIncCount;
  }
  if (AutoIncCount > 1)
    throw Exception("Cannot have more than one AutoInc field in " + FOwner.Name());
  return Valid;
}

std::string TDsnFieldDefs::AutoIncDsnFieldName() const {
  for (const std::unique_ptr<TDsnFieldDef>& Field : FItems)
    if (Field->DsnFieldType() == ftAutoInc) return Field->DsnFieldName();
  return {};
}

// Stops at the first AutoInc field, in keeping with the limit of one that DsnFieldsAreValid
// enforces.
void TDsnFieldDefs::AutoIncDsnFieldDefToInteger() {
  for (const std::unique_ptr<TDsnFieldDef>& Field : FItems)
    if (Field->DsnFieldType() == ftAutoInc) {
      Field->SetDsnFieldType(ftInteger);
      return;
    }
}

std::vector<std::string> TDsnFieldDefs::FieldListing() const {
  std::vector<std::string> Lines;
  Lines.push_back(Formatted(FieldLinePattern, " # ", "Name", "Type", "Size"));
  Lines.push_back(Formatted(FieldLinePattern, "---", "----", "----", "----"));
  for (size_t I = 0; I < FItems.size(); ++I) {
    const TDsnFieldDef& Field = *FItems[I];
    Lines.push_back(Formatted(FieldLinePattern, std::to_string(I + 1), Field.DsnFieldName(),
                              Field.DsnFieldTypeStr(), std::to_string(Field.DsnFieldSize())));
  }
  return Lines;
}

// One run of text with a semicolon after each field, the last included: a String field Name of 20
// and an Integer field No become "Name,String,20;No,Integer;".
std::string TDsnFieldDefs::CompactListing() const {
  std::string Text;
  for (const std::unique_ptr<TDsnFieldDef>& Field : FItems) {
    Text += Field->DsnFieldName() + "," + Field->DsnFieldTypeStr();
    // The types that carry a size in their definition.
    switch (Field->DsnFieldType()) {
      case ftString:
      case ftBCD:
      case ftBytes:
      case ftVarBytes:
        Text += "," + std::to_string(Field->DsnFieldSize());
        break;
      default:
        break;
    }
    Text += ";";
  }
  return Text;
}

// ---- Indexes

void TDsnIndexDef::SetDsnIndexName(std::string_view Value) {
  FDsnIndexName = AnsiUpperCase(Value);
}

// Checks the characters alone; whether the fields exist is left to DsnIndexesAreValid, so an index
// can be filled before its fields are defined.
void TDsnIndexDef::SetDsnIndexFields(std::string_view Value) {
  if (Value == FDsnIndexFields) return;
  const std::string Invalid = InvalidDsnCharacters(Value);
  if (!Invalid.empty())
    throw Exception("Invalid characters: \t" + Invalid + "\r\n    in IndexFields: \t" +
                    std::string(Value));
  FDsnIndexFields.assign(Value);
}

void TDsnIndexDef::SetDsnIndexOptions(TIndexOptions Value) {
  // A primary index is made unique as well, takes a fixed name over the one set earlier and stands
  // first in the list.
  if (Value.Contains(ixPrimary)) {
    Value.Include(ixUnique);
    FDsnIndexName = "<Primary>";
    FCollection->MoveToFront(*this);
  }
  FDsnIndexOptions = Value;
}

void TDsnIndexDef::GetDsnIndexFieldNames(std::vector<std::string>& List) const {
  List.clear();
  SplitStringToList(TrimBlanks(FDsnIndexFields), ";", List);
}

void TDsnIndexDef::Assign(const TDsnIndexDef& Source) {
  FDsnIndexFields = Source.FDsnIndexFields;
  FDsnIndexName = Source.FDsnIndexName;
  FDsnIndexOptions = Source.FDsnIndexOptions;
}

TDsnIndexDef& TDsnIndexDefs::Add() {
  FItems.push_back(std::make_unique<TDsnIndexDef>(*this));
  return *FItems.back();
}

TDsnIndexDef& TDsnIndexDefs::Add(std::string_view Name, std::string_view Fields,
                                 TIndexOptions Options) {
  auto Item = std::make_unique<TDsnIndexDef>(*this);
  Item->SetDsnIndexName(Name);
  Item->SetDsnIndexFields(Fields);
  // The options are set after the item has joined the list, because for a primary index they call
  // MoveToFront, which looks for it there. The reference stays good through that move: the list
  // holds pointers, and it is these that change places.
  TDsnIndexDef& Added = *Item;
  FItems.push_back(std::move(Item));
  Added.SetDsnIndexOptions(Options);
  return Added;
}

void TDsnIndexDefs::Assign(const TDsnIndexDefs& Source) {
  if (&Source == this) return;
  FItems.clear();
  for (int32_t I = 0; I < Source.Count(); ++I) Add().Assign(Source.GetItem(I));
}

void TDsnIndexDefs::MoveToFront(const TDsnIndexDef& Item) {
  for (size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I].get() == &Item) {
      // Rotating the range that ends with the item brings it to the front and shifts those before
      // it by one, keeping their order: for the third of A, B, C the list becomes C, A, B.
      std::rotate(FItems.begin(), FItems.begin() + static_cast<ptrdiff_t>(I),
                  FItems.begin() + static_cast<ptrdiff_t>(I) + 1);
      return;
    }
}

// Names are compared without regard to case. The first piece with no match ends the check by an
// exception, so a result, when there is one, is true.
bool TDsnIndexDefs::DsnIndexesAreValid(const std::vector<std::string>& FieldNames) const {
  std::vector<std::string> Pieces;
  for (const std::unique_ptr<TDsnIndexDef>& Index : FItems) {
    Index->GetDsnIndexFieldNames(Pieces);
    for (const std::string& Field : Pieces) {
      bool Found = false;
      for (const std::string& Name : FieldNames)
        Found = Found || CompareTextNoCase(Name, Field) == 0;
      if (!Found)
        throw Exception("Unable to locate field: " + Field + "\r\n from index: " +
                        Index->DsnIndexName() + "\r\n in table: " + FOwner.Name());
    }
  }
  return true;
}

std::vector<std::string> TDsnIndexDefs::IndexListing() const {
  std::vector<std::string> Lines;
  Lines.push_back(Formatted(IndexLinePattern, "Name", "Options", "Fields    "));
  Lines.push_back(Formatted(IndexLinePattern, "----", "-------", "----------"));
  struct TOptionWord {
    TIndexOption Option;
    std::string_view Word;
  };
  static constexpr std::array<TOptionWord, 5> Words = {{{ixCaseInsensitive, "Case"},
                                                        {ixDescending, "Desc"},
                                                        {ixNonMaintained, "Non-Maintain"},
                                                        {ixPrimary, "Primary"},
                                                        {ixUnique, "Uniq"}}};
  for (const std::unique_ptr<TDsnIndexDef>& Index : FItems) {
    std::string Options = "[";
    for (const TOptionWord& W : Words) {
      if (!Index->DsnIndexOptions().Contains(W.Option)) continue;
      // The opening bracket alone has size 1, so a larger size means a word is already there and a
      // comma is due. A unique primary index reads "[Primary, Uniq]", one without options "[]".
      if (Options.size() > 1) Options += ", ";
      Options += W.Word;
    }
    Options += "]";
    Lines.push_back(
        Formatted(IndexLinePattern, Index->DsnIndexName(), Options, Index->DsnIndexFields()));
  }
  return Lines;
}

}  // namespace bv
