/*
 * Holds the parameters of SQL statements, finds them in statement text and converts their values
 * to and from native little-endian bytes. ScanStatement replaces each marker with "?" and creates
 * the items, the setters store variants, and PackParams lays these out as definitions, a record
 * buffer and a list of BLOBs, which UnpackParams reads back. Items with the same name share the
 * value of the first one through ResolveParam. That lookup and the tables for packing are cached
 * against LayoutStamp, so any change of items or names has to go through LayoutChanged.
 */
#include "engine/access/params.h"

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/access/data_set.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field.h"
#include "engine/access/remote_admin.h"
#include "engine/support/byte_order.h"
#include "engine/support/stream.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// The framework type a parameter takes from a variant written while its type is unknown.
TFieldType FieldTypeOfVariant(const Variant& Value) {
  // Small and unsigned kinds map to a nearby framework type, not always to one that holds their
  // whole range: a varLongWord above 2147483647 becomes ftInteger here and is refused by PutData.
  // A kind without a match leaves the type unknown, so the next value written gets another chance
  // to set it.
  switch (Value.VarType()) {
    case varSmallint:
    case varByte:
      return ftSmallint;
    case varInteger:
    case varLongWord:
      return ftInteger;
    case varSingle:
    case varDouble:
      return ftFloat;
    case varCurrency:
    case varBcd:
      return ftBCD;
    case varDate:
      return ftDateTime;
    case varString:
      return ftString;
    case varBoolean:
      return ftBoolean;
    case varWord:
      return ftWord;
    case varInt64:
      return ftLargeint;
    default:
      return ftUnknown;
  }
}

// BLOB types whose native layout is the value's raw bytes.
bool IsRawBlobType(TFieldType Type) {
  // ftMemo is left out because its native layout is terminated text; IsTextLayoutType covers it.
  switch (Type) {
    case ftBlob:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
      return true;
    default:
      return false;
  }
}

// Types whose native layout is zero-terminated 8-bit text.
bool IsTextLayoutType(TFieldType Type) {
  return IsStringFieldType(Type) || Type == ftMemo;
}

std::string BytesToText(std::span<const uint8_t> Bytes) {
  // The length comes from the span, so zero bytes inside the data are kept.
  return std::string(Bytes.begin(), Bytes.end());
}

// Text up to the first zero byte, or all of it.
std::string ZeroTerminatedText(std::span<const uint8_t> Bytes) {
  size_t Length = 0;
  while (Length < Bytes.size() && Bytes[Length] != 0) ++Length;
  return BytesToText(Bytes.first(Length));
}

bool IsParamNameChar(char C) {
  // Plain char may be signed, in which case the bytes from 128 up would be negative and fail the
  // last range. That range lets the bytes of non-ASCII letters into names.
  const uint8_t B = static_cast<uint8_t>(C);
  return (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z') || (B >= '0' && B <= '9') || B == '_' ||
         B == '!' || B == '$' || B == '@' || (B >= 128 && B <= 254);
}

struct TParamTypeName {
  std::string_view Name;
  TFieldType Type;
};

// Several spellings may share a type, as DECIMAL and NUMERIC do. The array size is fixed at 30 and
// has to follow the list when a name is added.
constexpr std::array<TParamTypeName, 30> ParamTypeNames = {{
    {"SMALLINT", ftSmallint},  {"WORD", ftWord},           {"INTEGER", ftInteger},
    {"INT", ftInteger},        {"LARGEINT", ftLargeint},   {"AUTOINC", ftAutoInc},
    {"DECIMAL", ftBCD},        {"NUMERIC", ftBCD},         {"FLOAT", ftFloat},
    {"MONEY", ftCurrency},     {"CHARACTER", ftFixedChar}, {"CHAR", ftFixedChar},
    {"VARCHAR", ftString},     {"WIDECHAR", ftWideString}, {"GUID", ftGuid},
    {"BYTES", ftBytes},        {"BINARY", ftBytes},        {"VARBYTES", ftVarBytes},
    {"VARBINARY", ftVarBytes}, {"DATE", ftDate},           {"TIME", ftTime},
    {"TIMESTAMP", ftDateTime}, {"BOOLEAN", ftBoolean},     {"BOOL", ftBoolean},
    {"BIT", ftBoolean},        {"LONGVARBINARY", ftBlob},  {"BLOB", ftBlob},
    {"LONGVARCHAR", ftMemo},   {"MEMO", ftMemo},           {"GRAPHIC", ftGraphic},
}};

// The names of a ";" list, blanks around each removed.
std::vector<std::string> SplitNameList(std::string_view List) {
  std::vector<std::string> Names;
  size_t Start = 0;
  // The loop runs once more at the very end of the list to see a last name. Empty names between
  // separators are kept so that positions still match the values: "a;;b" gives "a", "" and "b".
  // Nothing after the final ";" is no name: "a; b;" gives "a" and "b".
  while (Start <= List.size()) {
    size_t End = List.find(';', Start);
    if (End == std::string_view::npos) End = List.size();
    std::string_view Name = List.substr(Start, End - Start);
    while (!Name.empty() && static_cast<uint8_t>(Name.front()) <= ' ') Name.remove_prefix(1);
    while (!Name.empty() && static_cast<uint8_t>(Name.back()) <= ' ') Name.remove_suffix(1);
    if (!Name.empty() || End < List.size()) Names.emplace_back(Name);
    Start = End + 1;
  }
  return Names;
}

[[noreturn]] void PackError(std::string_view Pattern, std::string_view Name) {
  DatabaseErrorFmt(Pattern, {Name});
}

// Makes Definition a new one, keeping the room of its name. One that a pack wrote differs from
// a new one only in what a pack writes, which is cheaper to check than to make a new one.
void RenewDefinition(TCairnFieldDefinition& Definition) {
  static const TCairnFieldDefinition New;
  std::string Name = std::move(Definition.FieldName);
  // A moved-from string has no specified content, and the comparison below needs the name to be
  // empty as in New.
  Definition.FieldName.clear();
  Definition.FieldNum = New.FieldNum;
  Definition.DataType = New.DataType;
  Definition.SubType = New.SubType;
  Definition.DataSize = New.DataSize;
  Definition.DataDecimals = New.DataDecimals;
  Definition.Offset = New.Offset;
  // This catches a definition the caller changed in a member that a pack does not write.
  if (!(Definition == New)) Definition = TCairnFieldDefinition();
  Definition.FieldName = std::move(Name);
}

}  // namespace

// ---- TCairnParam ----

TCairnParams* TCairnParam::Params() const {
  return static_cast<TCairnParams*>(Collection());
}

std::string TCairnParam::DisplayName() const {
  return FName.empty() ? TCollectionItem::DisplayName() : FName;
}

void TCairnParam::SetName(std::string_view Value) {
  // An exact comparison: a change of case alone still counts as a new name.
  if (Value == FName) return;
  FName.assign(Value);
  // Without this, ResolveParam would keep answering with the item of the old name, and PackParams
  // would keep definitions carrying it.
  if (TCairnParams* Owner = Params()) Owner->LayoutChanged();
  Changed(false);
}

TCairnParam& TCairnParam::ResolveParam() {
  return const_cast<TCairnParam&>(std::as_const(*this).ResolveParam());
}

const TCairnParam& TCairnParam::ResolveParam() const {
  const TCairnParams* Owner = Params();
  // Unnamed items share nothing, so two of them keep separate values.
  if (FName.empty() || !Owner) return *this;
  // Every value access resolves; the answer holds until items or names change.
  if (FSharedStamp == Owner->LayoutStamp()) return *FShared;
  // The item itself is the answer should the loop find nothing. For ":A, :B, :a" the third item
  // finds "A" at index 0 and shares its value; the first stops at itself.
  FShared = this;
  for (int32_t I = 0; I < Owner->Count(); ++I) {
    const TCairnParam* Item = Owner->RawItem(I);
    if (Item == this || SameName(Item->FName, FName)) {
      FShared = Item;
      break;
    }
  }
  // Stored last, when FShared is valid for this stamp. Even const readers write these two fields.
  FSharedStamp = Owner->LayoutStamp();
  return *FShared;
}

TFieldType TCairnParam::DataType() const {
  return ResolveParam().FDataType;
}

void TCairnParam::SetDataType(TFieldType Value) {
  TCairnParam& Target = ResolveParam();
  Target.FDataType = Value;
  // The old value is not converted to the new type but dropped, even when the type stays the same.
  // Set the type first and the value afterwards.
  Target.Clear();
}

Variant TCairnParam::Value() const {
  return ResolveParam().FData;
}

void TCairnParam::SetValue(const Variant& Value) {
  TCairnParam& Target = ResolveParam();
  // An empty variant takes the binding away again. A type that is already known stays as it is
  // whatever the value's kind; conversion waits until the value is read or packed.
  Target.FBound = !Value.IsEmpty();
  Target.FNull = Value.IsClear();
  if (Target.FDataType == ftUnknown) Target.FDataType = FieldTypeOfVariant(Value);
  Target.FData = Value;
}

void TCairnParam::StoreValue(Variant&& Value) {
  TCairnParam& Target = ResolveParam();
  // The same rules as in SetValue, and the two must stay alike. The flags and the type are taken
  // before the move, since Value no longer holds its content afterwards.
  Target.FBound = !Value.IsEmpty();
  Target.FNull = Value.IsClear();
  if (Target.FDataType == ftUnknown) Target.FDataType = FieldTypeOfVariant(Value);
  Target.FData = std::move(Value);
}

bool TCairnParam::IsNull() const {
  return ResolveParam().NullHere();
}

void TCairnParam::SetTypedValue(TFieldType Type, Variant Value) {
  // On a parameter that stands for itself this keeps StoreValue from inferring a type: SetAsWord
  // passes a 32-bit integer, which would otherwise make an untyped parameter ftInteger.
  FDataType = Type;
  StoreValue(std::move(Value));
}

// The readers read the shared item's value where it is held: a copy of the variant per read
// would cost more than the conversion.
std::string TCairnParam::AsString() const {
  const TCairnParam& Target = ResolveParam();
  // Null reads as empty text here and as zero or false in the other readers; IsNull tells the two
  // apart.
  return Target.NullHere() ? std::string() : Target.FData.AsString();
}

void TCairnParam::SetAsString(std::string_view Value) {
  SetTypedValue(ftString, Variant(Value));
}

void TCairnParam::SetText(std::string_view Value) {
  // Keeps a known type, where SetAsString would turn the parameter into ftString.
  SetValue(Variant(Value));
}

std::string TCairnParam::AsMemo() const {
  return AsString();
}

void TCairnParam::SetAsMemo(std::string_view Value) {
  SetTypedValue(ftMemo, Variant(Value));
}

std::string TCairnParam::AsBlob() const {
  const TCairnParam& Target = ResolveParam();
  if (Target.NullHere()) return {};
  const Variant& V = Target.FData;
  // Byte arrays are copied byte for byte; any other kind is given as its text.
  if (V.IsByteArray()) return BytesToText(V.AsBytes());
  return V.AsString();
}

void TCairnParam::SetAsBlob(std::string_view Value) {
  SetTypedValue(ftBlob, Variant(Value));
}

int32_t TCairnParam::AsInteger() const {
  const TCairnParam& Target = ResolveParam();
  // AsSmallInt and AsWord come here too and do not check their narrower ranges. An ftWord
  // parameter holding 70000 reads as 70000 and is refused only when PutData writes it.
  return Target.NullHere() ? 0 : Target.FData.AsInteger();
}

void TCairnParam::SetAsInteger(int32_t Value) {
  SetTypedValue(ftInteger, Variant(Value));
}

int32_t TCairnParam::AsSmallInt() const {
  return AsInteger();
}

void TCairnParam::SetAsSmallInt(int32_t Value) {
  SetTypedValue(ftSmallint, Variant(Value));
}

int32_t TCairnParam::AsWord() const {
  return AsInteger();
}

void TCairnParam::SetAsWord(int32_t Value) {
  SetTypedValue(ftWord, Variant(Value));
}

int64_t TCairnParam::AsLargeInt() const {
  const TCairnParam& Target = ResolveParam();
  return Target.NullHere() ? 0 : Target.FData.AsInt64();
}

void TCairnParam::SetAsLargeInt(int64_t Value) {
  SetTypedValue(ftLargeint, Variant(Value));
}

double TCairnParam::AsFloat() const {
  const TCairnParam& Target = ResolveParam();
  return Target.NullHere() ? 0.0 : Target.FData.AsFloat();
}

void TCairnParam::SetAsFloat(double Value) {
  SetTypedValue(ftFloat, Variant(Value));
}

TCurrency TCairnParam::AsCurrency() const {
  const TCairnParam& Target = ResolveParam();
  return Target.NullHere() ? TCurrency() : Target.FData.AsCurrency();
}

void TCairnParam::SetAsCurrency(TCurrency Value) {
  SetTypedValue(ftCurrency, Variant(Value));
}

TCurrency TCairnParam::AsBCD() const {
  return AsCurrency();
}

void TCairnParam::SetAsBCD(TCurrency Value) {
  // BCD values are held as TCurrency, so their precision is that of TCurrency.
  SetTypedValue(ftBCD, Variant(Value));
}

bool TCairnParam::AsBoolean() const {
  const TCairnParam& Target = ResolveParam();
  return Target.NullHere() ? false : Target.FData.AsBoolean();
}

void TCairnParam::SetAsBoolean(bool Value) {
  SetTypedValue(ftBoolean, Variant(Value));
}

TDateTime TCairnParam::AsDate() const {
  return AsDateTime();
}

void TCairnParam::SetAsDate(TDateTime Value) {
  // Nothing is cut off here. PutData later writes only the date part for ftDate and only the time
  // part for ftTime.
  SetTypedValue(ftDate, Variant::FromDateTime(Value));
}

TDateTime TCairnParam::AsTime() const {
  return AsDateTime();
}

void TCairnParam::SetAsTime(TDateTime Value) {
  SetTypedValue(ftTime, Variant::FromDateTime(Value));
}

TDateTime TCairnParam::AsDateTime() const {
  const TCairnParam& Target = ResolveParam();
  return Target.NullHere() ? 0.0 : Target.FData.AsDateTime();
}

void TCairnParam::SetAsDateTime(TDateTime Value) {
  SetTypedValue(ftDateTime, Variant::FromDateTime(Value));
}

void TCairnParam::Clear() {
  // Acts on this very item without resolving, so callers that mean the shared value resolve first.
  // The type and FBound stay, which lets a bound parameter be NULL.
  FData = Unassigned();
  FNull = true;
}

// ---- copying ----

void TCairnParam::Assign(const TCollectionItem& Source) {
  const auto* Param = dynamic_cast<const TCairnParam*>(&Source);
  if (!Param) {
    TCollectionItem::Assign(Source);
    return;
  }
  if (Param == this) return;
  // Read everything first: Source may share its value with this item.
  const TFieldType Type = Param->DataType();
  const bool Null = Param->IsNull();
  const Variant Data = Param->Value();
  const bool Bound = Param->FBound;
  const std::string Name = Param->FName;
  // This clears the value of the shared item, which is why everything was read above.
  SetDataType(Type);
  if (Null)
    Clear();
  else
    SetValue(Data);
  // SetValue has set the flag from the value, and a cleared value leaves it alone; the source's
  // own flag replaces either result.
  FBound = Bound;
  // The name goes last. A freshly added item is unnamed and stands for itself while its value is
  // written; named earlier, it could already lead to another item.
  SetName(Name);
}

void TCairnParam::AssignTo(TCollectionItem& Dest) const {
  if (auto* Param = dynamic_cast<TCairnParam*>(&Dest)) {
    // The work is done in Assign, so both directions of copying follow the same rules.
    Param->Assign(*this);
    return;
  }
  TCollectionItem::AssignTo(Dest);
}

void TCairnParam::AssignField(const TField& Field) {
  AssignFieldValue(Field, Field.Value());
  SetName(Field.FieldName());
}

void TCairnParam::AssignFieldValue(const TField& Field, const Variant& Value) {
  TFieldType Type = Field.DataType();
  // As ftString the text still goes out as a memo when it is longer than MaxStringParamLength, and
  // as an ordinary string when it is short; PackParams decides by the actual length.
  if (Type == ftMemo && Field.Size() > static_cast<int32_t>(MaxStringParamLength)) Type = ftString;
  SetDataType(Type);
  if (Value.IsClear())
    ResolveParam().Clear();
  else
    SetValue(Value);
  // Clear does not bind, yet a null field is a value that was given. Both flags are set because
  // Assign copies the flag of the item itself, not that of the shared one.
  ResolveParam().FBound = true;
  FBound = true;
}

void TCairnParam::AssignToField(TField& Field) const {
  // After Clear the stored variant is unassigned, so the field is given an explicit Null instead.
  Field.SetValue(IsNull() ? Null() : Value());
}

void TCairnParam::AssignStrings(const TStringList& Strings) {
  std::string Text;
  for (int32_t I = 0; I < Strings.Count(); ++I) {
    Text += Strings[I];
    // The last line gets its line end too: "a" and "b" become the six characters "a\r\nb\r\n". An
    // empty list gives empty text.
    Text += "\r\n";
  }
  SetAsMemo(Text);
}

void TCairnParam::AssignDataSet(TCairnBaseDataSet& DataSet) {
  TMemoryStream Stream;
  DataSet.SaveToStream(Stream);
  // No rewind is needed after saving, because LoadFromStream starts from position 0 itself.
  LoadFromStream(Stream, ftBlob);
}

void TCairnParam::AssignToDataSet(TCairnBaseDataSet& DataSet) const {
  // A null parameter hands the data set an empty stream.
  const std::string Bytes = AsBlob();
  TMemoryStream Stream(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  DataSet.LoadFromStream(Stream);
}

// ---- native layouts ----

void TCairnParam::TypeError(bool Unknown) const {
  DatabaseErrorFmt(Unknown ? SUnknownFieldType : SBadFieldType, {FName});
}

int64_t TCairnParam::WholeNumberIn(int64_t Low, int64_t High) const {
  // IsNull and Value in one resolution, the value read where it is held.
  const TCairnParam& Target = ResolveParam();
  if (Target.FNull || Target.FData.IsClear()) return 0;
  const Variant& V = Target.FData;
  int64_t Number = 0;
  try {
    // Tried as an integer first, since a detour through a floating-point number would lose digits
    // of large 64-bit values.
    Number = V.AsInt64();
  } catch (const EVariantError&) {
    // A number beyond every integer is out of range too; anything else is no number at all.
    bool IsNumber = true;
    try {
      (void)V.AsFloat();
    } catch (const EVariantError&) {
      IsNumber = false;
    }
    // Rethrown outside the inner handler, so what travels on is the first error, the one from
    // AsInt64. Text such as "abc" ends here, while a number too large for 64 bits goes on to the
    // range message.
    if (!IsNumber) throw;
    DatabaseErrorFmt(SFieldRangeError,
                     {V.AsString(), FName, std::to_string(Low), std::to_string(High)});
  }
  // Refused instead of wrapped: 40000 for an ftSmallint would otherwise be stored as -25536.
  if (Number < Low || Number > High)
    DatabaseErrorFmt(SFieldRangeError,
                     {V.AsString(), FName, std::to_string(Low), std::to_string(High)});
  return Number;
}

int32_t TCairnParam::GetDataSize() const {
  // The fixed-size layouts are the record layouts of fields; the sized ones depend on the value.
  const TFieldType Type = DataType();
  if (Type == ftUnknown) TypeError(true);
  if (Type == ftBytes || Type == ftVarBytes) {
    const Variant& V = ResolveParam().FData;
    // A value that is not a byte array has size 0, which matches PutData writing nothing for it.
    return V.IsByteArray() ? static_cast<int32_t>(V.AsBytes().size()) : 0;
  }
  if (IsRawBlobType(Type)) return static_cast<int32_t>(AsBlob().size());
  if (IsTextLayoutType(Type)) {
    const TCairnParam& Target = ResolveParam();
    // The length is read from the string where it is held, without a copy. The extra byte is the
    // terminator: "abc" takes 4 bytes, and a null value takes 1.
    if (!Target.NullHere())
      if (const std::string* Text = Target.FData.StringValue())
        return static_cast<int32_t>(Text->size()) + 1;
    return static_cast<int32_t>(AsString().size()) + 1;
  }
  const int32_t Size = NativeFieldSize(Type, 0);
  if (Size == 0) TypeError(false);
  return Size;
}

void TCairnParam::GetData(std::span<uint8_t> Buffer) const {
  const TFieldType Type = DataType();
  // PutData does not check its room, so the size is settled here. PackParams calls PutData
  // directly only for fixed types, with a span of exactly their size.
  const size_t Size = static_cast<size_t>(GetDataSize());
  if (Buffer.size() < Size) DatabaseErrorFmt("Buffer too small for parameter '%s'", {FName});
  PutData(Type, Buffer);
}

void TCairnParam::PutData(TFieldType Type, std::span<uint8_t> Buffer) const {
  // Null is not marked in the bytes: numbers come out as 0, but a null ftDate gives the day number
  // of date-time 0, which is not 0. The flag byte in PackParams carries the distinction.
  switch (Type) {
    case ftSmallint:
      PutU16LE(Buffer, 0, static_cast<uint16_t>(WholeNumberIn(INT16_MIN, INT16_MAX)));
      return;
    case ftWord:
      PutU16LE(Buffer, 0, static_cast<uint16_t>(WholeNumberIn(0, UINT16_MAX)));
      return;
    case ftBoolean:
      PutU16LE(Buffer, 0, AsBoolean() ? 1 : 0);
      return;
    case ftInteger:
    case ftAutoInc:
      PutI32LE(Buffer, 0, static_cast<int32_t>(WholeNumberIn(INT32_MIN, INT32_MAX)));
      return;
    case ftDate:
      PutI32LE(Buffer, 0, DateTimeToTimeStamp(AsDateTime()).Date);
      return;
    case ftTime:
      PutI32LE(Buffer, 0, DateTimeToTimeStamp(AsDateTime()).Time);
      return;
    case ftFloat:
    case ftCurrency:
      PutF64LE(Buffer, 0, AsFloat());
      return;
    case ftDateTime:
      // The whole stamp goes out as a count of milliseconds in a double.
      PutF64LE(Buffer, 0, TimeStampToMSecs(DateTimeToTimeStamp(AsDateTime())));
      return;
    case ftLargeint:
      PutU64LE(Buffer, 0, static_cast<uint64_t>(WholeNumberIn(INT64_MIN, INT64_MAX)));
      return;
    case ftBCD: {
      TCairnBcd Bcd;
      // PackParams writes the same ParamBcdPlaces into DataDecimals, so the two have to change
      // together.
      CurrencyToBcdValue(ParamBcdPlaces, Bcd, AsCurrency());
      Bcd.WriteTo(Buffer.first<BcdRecordSize>());
      return;
    }
    case ftBytes:
    case ftVarBytes: {
      const Variant& V = ResolveParam().FData;
      if (V.IsByteArray()) {
        const std::vector<uint8_t> Bytes = V.AsBytes();
        std::copy(Bytes.begin(), Bytes.end(), Buffer.begin());
      }
      return;
    }
    default: {
      const std::string Bytes = IsRawBlobType(Type) ? AsBlob() : AsString();
      std::copy(Bytes.begin(), Bytes.end(), Buffer.begin());
      // Text needs one byte beyond its length, which GetDataSize has counted; raw BLOB bytes get
      // no terminator.
      if (!IsRawBlobType(Type)) Buffer[Bytes.size()] = 0;
      return;
    }
  }
}

void TCairnParam::SetData(std::span<const uint8_t> Buffer) {
  const TFieldType Type = DataType();
  // Only too few bytes are refused; a fixed-size type ignores what follows its layout.
  auto Need = [&](size_t Size) {
    if (Buffer.size() < Size) DatabaseErrorFmt("Buffer too small for parameter '%s'", {FName});
  };
  switch (Type) {
    case ftSmallint:
      Need(2);
      // The cast brings the sign back: the bytes FF FF read as 65535 and become -1.
      SetTypedValue(Type, Variant(static_cast<int16_t>(GetU16LE(Buffer, 0))));
      return;
    case ftWord:
      Need(2);
      SetTypedValue(Type, Variant(GetU16LE(Buffer, 0)));
      return;
    case ftBoolean:
      Need(2);
      SetTypedValue(Type, Variant(GetU16LE(Buffer, 0) != 0));
      return;
    case ftInteger:
    case ftAutoInc:
      Need(4);
      SetTypedValue(Type, Variant(GetI32LE(Buffer, 0)));
      return;
    case ftDate:
      Need(4);
      // Widened to 64 bits before the subtraction, since a day number near the lower 32-bit limit
      // would overflow.
      SetTypedValue(Type, Variant::FromDateTime(static_cast<double>(
                              static_cast<int64_t>(GetI32LE(Buffer, 0)) - DateDelta)));
      return;
    case ftTime:
      Need(4);
      // Milliseconds since midnight become a fraction of a day: 43200000 of 86400000 gives 0.5,
      // which is noon.
      SetTypedValue(Type,
                    Variant::FromDateTime(static_cast<double>(GetI32LE(Buffer, 0)) / MSecsPerDay));
      return;
    case ftFloat:
      Need(8);
      SetTypedValue(Type, Variant(GetF64LE(Buffer, 0)));
      return;
    case ftCurrency:
      Need(8);
      // The double is taken through AsCurrency so that the stored value is a TCurrency again, as
      // SetAsCurrency would have left it.
      SetTypedValue(Type, Variant(Variant(GetF64LE(Buffer, 0)).AsCurrency()));
      return;
    case ftDateTime: {
      Need(8);
      TTimeStamp Stamp;
      // Rounded to a whole millisecond first; a count that yields no valid stamp is refused before
      // anything is stored.
      if (!TryMSecsToTimeStamp(std::round(GetF64LE(Buffer, 0)), Stamp))
        DatabaseErrorFmt("Invalid time stamp for parameter '%s'", {FName});
      SetTypedValue(Type, Variant::FromDateTime(TimeStampToDateTime(Stamp)));
      return;
    }
    case ftLargeint:
      Need(8);
      SetTypedValue(Type, Variant(static_cast<int64_t>(GetU64LE(Buffer, 0))));
      return;
    case ftBCD: {
      Need(BcdRecordSize);
      TCurrency Amount;
      try {
        Amount = BcdValueToCurrency(TCairnBcd::ReadFrom(Buffer.first<BcdRecordSize>()));
      } catch (const EConvertError&) {
        // A BCD that does not fit a TCurrency becomes the default amount, the one AsCurrency also
        // gives for null; the parameter is bound and not null.
        Amount = TCurrency();
      }
      SetTypedValue(Type, Variant(Amount));
      return;
    }
    case ftBytes:
    case ftVarBytes:
      return;
    case ftUnknown:
      // TypeError raises an error and does not return, so control does not run on into the default
      // branch.
      TypeError(true);
    default:
      if (IsRawBlobType(Type) || IsTextLayoutType(Type)) {
        SetTypedValue(Type, Variant(ZeroTerminatedText(Buffer)));
        return;
      }
      TypeError(false);
  }
}

void TCairnParam::SetBlobData(std::span<const uint8_t> Buffer) {
  // The parameter becomes ftBlob whatever type it had before.
  SetAsBlob(BytesToText(Buffer));
}

// ---- files and streams ----

void TCairnParam::LoadFromFile(std::string_view FileName, TFieldType BlobType) {
  // Binary mode keeps line ends and other control bytes as they are in the file.
  std::ifstream File{std::string(FileName), std::ios::binary};
  if (!File) throw EStreamError("Cannot open file \"" + std::string(FileName) + "\"");
  // These iterators read raw characters and skip no blanks. The extra parentheses keep the line
  // from being parsed as a function declaration.
  std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(File)),
                             std::istreambuf_iterator<char>());
  if (File.bad()) throw EStreamError("Stream read error");
  TMemoryStream Stream(std::move(Bytes));
  LoadFromStream(Stream, BlobType);
}

void TCairnParam::SaveToFile(std::string_view FileName) const {
  std::ofstream File{std::string(FileName), std::ios::binary | std::ios::trunc};
  if (!File) throw EStreamError("Cannot create file \"" + std::string(FileName) + "\"");
  const std::string Bytes = AsBlob();
  File.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  // Closed before the check, because a write error may show only when the buffered bytes are
  // flushed.
  File.close();
  if (!File) throw EStreamError("Stream write error");
}

void TCairnParam::LoadFromStream(TStream& Stream, TFieldType /*BlobType*/) {
  // Reads the whole stream wherever its position was; the caller need not rewind.
  Stream.SetPosition(0);
  SetBlobData(Stream.ReadToEnd());
}

void TCairnParam::SaveToStream(TStream& Stream) const {
  const std::string Bytes = AsBlob();
  Stream.SetPosition(0);
  Stream.WriteBuffer(std::span(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()));
}

// ---- TCairnParams ----

std::unique_ptr<TCollectionItem> TCairnParams::CreateItem() {
  return std::make_unique<TCairnParam>();
}

TCairnParam* TCairnParams::RawItem(int32_t Index) const {
  // The item at its own place, where Items gives the one it stands for. Code that scans or names
  // items needs this form.
  return static_cast<TCairnParam*>(TCollection::Items(Index));
}

TCairnParam* TCairnParams::Items(int32_t Index) const {
  // The result may sit at a lower index than Index.
  return const_cast<TCairnParam*>(&RawItem(Index)->ResolveParam());
}

void TCairnParams::SetItems(int32_t Index, const TCairnParam& Value) {
  RawItem(Index)->Assign(Value);
}

TCairnParam* TCairnParams::Add() {
  return static_cast<TCairnParam*>(TCollection::Add());
}

TCairnParam& TCairnParams::CreateParam(TFieldType FldType, std::string_view ParamName) {
  TCairnParam& Param = *Add();
  Param.SetName(ParamName);
  Param.SetDataType(FldType);
  return Param;
}

TCairnParam* TCairnParams::FindParam(std::string_view Value) const {
  const int32_t ItemCount = Count();
  // Unnamed items do not share, so an empty name means the first unnamed one.
  if (Value.empty()) {
    for (int32_t I = 0; I < ItemCount; ++I)
      if (RawItem(I)->Name().empty()) return RawItem(I);
    return nullptr;
  }
  // Any item of the name leads to the first one (its shared item), so the search may start
  // where the last one ended: names bound in the order of the items are found at the first try.
  const int32_t From = FFindFrom < ItemCount ? FFindFrom : 0;
  for (int32_t Tried = 0; Tried < ItemCount; ++Tried) {
    // Wraps around: with 3 items and a start at 2 the order is 2, 0, 1.
    const int32_t I = From + Tried < ItemCount ? From + Tried : From + Tried - ItemCount;
    const TCairnParam* Item = RawItem(I);
    if (Item->Name() != Value && !SameName(Item->Name(), Value)) continue;
    // This may equal the count after the last item, or exceed it once the list shrinks; the start
    // is then taken as 0 on the next search.
    FFindFrom = I + 1;
    return const_cast<TCairnParam*>(&Item->ResolveParam());
  }
  return nullptr;
}

TCairnParam& TCairnParams::ParamByName(std::string_view Value) const {
  TCairnParam* Param = FindParam(Value);
  if (!Param) DatabaseErrorFmt(SParameterNotFound, {Value}, FOwner);
  return *Param;
}

void TCairnParams::AssignValues(const TCairnParams& Value) {
  for (int32_t I = 0; I < Value.Count(); ++I) {
    const TCairnParam& Source = *Value.Items(I);
    // Names without a counterpart here are passed over. Assign copies type, null state and
    // spelling of the name as well as the value.
    if (TCairnParam* Param = FindParam(Source.Name())) Param->Assign(Source);
  }
}

void TCairnParams::KeepValues(const TCairnParams& Value) {
  for (int32_t I = 0; I < Value.Count(); ++I) {
    const TCairnParam& Source = *Value.Items(I);
    if (Source.Name().empty()) continue;
    TCairnParam* Param = FindParam(Source.Name());
    // Unlike AssignValues, a name that is not here yet gets a new item. Parameters present only in
    // this list stay as they are.
    if (!Param) Param = Add();
    Param->Assign(Source);
  }
}

bool TCairnParams::IsEqual(const TCairnParams& Value) const {
  if (Count() != Value.Count()) return false;
  for (int32_t I = 0; I < Count(); ++I) {
    // Occurrences of a shared name compare by the item they stand for.
    const TCairnParam& A = *Items(I);
    const TCairnParam& B = *Value.Items(I);
    // Values compare strictly by kind first, so an integer 1 and a floating-point 1 are different.
    if (A.FData.VarType() != B.FData.VarType()) return false;
    if (!A.FData.IsEmpty() && !(A.FData == B.FData)) return false;
    if (A.FName != B.FName || A.FDataType != B.FDataType) return false;
    if ((A.FNull || A.FData.IsClear()) != (B.FNull || B.FData.IsClear())) return false;
    if (A.FBound != B.FBound) return false;
  }
  return true;
}

Variant TCairnParams::ParamValues(std::string_view ParamName) const {
  // Without a ";" the bare value is returned; "A;" already gives an array with one element.
  if (ParamName.find(';') == std::string_view::npos) return ParamByName(ParamName).Value();
  std::vector<Variant> Values;
  for (const std::string& Name : SplitNameList(ParamName))
    Values.push_back(ParamByName(Name).Value());
  return Variant::Array(std::move(Values));
}

void TCairnParams::SetParamValues(std::string_view ParamName, const Variant& Value) {
  if (ParamName.find(';') == std::string_view::npos) {
    ParamByName(ParamName).SetValue(Value);
    return;
  }
  const std::vector<std::string> Names = SplitNameList(ParamName);
  for (size_t I = 0; I < Names.size(); ++I)
    ParamByName(Names[I]).SetValue(Value[static_cast<int32_t>(I)]);
}

void TCairnParams::ReadBinaryData(TStream& Stream) {
  auto ReadU32 = [&Stream] {
    std::array<uint8_t, 4> Bytes{};
    Stream.ReadBuffer(Bytes);
    return GetU32LE(Bytes, 0);
  };
  auto ReadU8 = [&Stream] {
    std::array<uint8_t, 1> Byte{};
    Stream.ReadBuffer(Byte);
    return Byte[0];
  };
  auto ReadBytes = [&Stream](uint32_t Length) {
    // A length beyond the stream is a damaged form, not a reason to allocate.
    if (Length > Stream.Size() - Stream.Position()) throw EStreamError("Stream read error");
    std::vector<uint8_t> Bytes(Length);
    Stream.ReadBuffer(Bytes);
    return Bytes;
  };
  // EndUpdate has to run on both ways out, hence the catch block that only passes the error on.
  BeginUpdate();
  try {
    Clear();
    const int32_t ParamCount = static_cast<int32_t>(ReadU32());
    for (int32_t I = 0; I < ParamCount; ++I) {
      // Each record holds the name's length and bytes, a type byte, the value's length and bytes
      // unless the type is unknown, and then the null and bound flags. The reads must keep this
      // order.
      TCairnParam& Param = *Add();
      const std::vector<uint8_t> Name = ReadBytes(ReadU32());
      Param.FName = BytesToText(Name);
      // The name was written without SetName, so the cached lookups have to be told here.
      LayoutChanged();
      // Written directly, because SetDataType would act on an earlier parameter of the same name.
      Param.FDataType = static_cast<TFieldType>(ReadU8());
      if (Param.FDataType != ftUnknown) {
        const std::vector<uint8_t> Data = ReadBytes(ReadU32());
        // These types do not go through SetData, which would end the value at its first zero byte.
        if (Param.FDataType >= ftBlob && Param.FDataType <= ftTypedBinary)
          Param.SetTypedValue(Param.FDataType, Variant(BytesToText(Data)));
        else
          Param.SetData(Data);
      }
      if (ReadU8() != 0) Param.Clear();
      // Read after the value has been stored, since storing sets the flag itself.
      Param.FBound = ReadU8() != 0;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---- the scanner ----

TFieldType TCairnParams::ParamTypeFromName(std::string_view TypeName) {
  if (TypeName.empty()) return ftUnknown;
  for (const TParamTypeName& Entry : ParamTypeNames)
    if (Entry.Name.size() == TypeName.size() && CompareTextNoCase(Entry.Name, TypeName) == 0)
      return Entry.Type;
  // An unrecognized name is no error: the parameter stays untyped and takes its type from the
  // first value that has one.
  return ftUnknown;
}

void TCairnParams::ScanStatement(std::string_view Text, int32_t& Pos, int32_t& Line,
                                 int32_t& Column, int32_t& LastLine, int32_t& LastColumn,
                                 bool CreateParams, std::string& StatementText) {
  // Takes one statement from Text, starting at the 1-based Pos, and moves Pos, Line and Column to
  // the next one; LastLine and LastColumn keep the start. From "SELECT :id::INTEGER; X" at 1 it
  // returns "SELECT ? " and Pos 22, and creates "id" as ftInteger. Without CreateParams the list
  // is left untouched.
  if (CreateParams) Clear();
  LastLine = Line;
  LastColumn = Column;
  const size_t End = Text.size();
  size_t P = Pos < 1 ? 0 : static_cast<size_t>(Pos - 1);  // 0-based from here on
  // The line start is placed so that Column stays exact: Column is the column of Pos.
  size_t LineStart = P >= static_cast<size_t>(std::max(Column, 1) - 1)
                         ? P - static_cast<size_t>(std::max(Column, 1) - 1)
                         : 0;
  std::string Out;
  Out.reserve(End > P ? End - P : 0);

  // Gives a zero character past the end, so tests for two-character marks need no bounds check.
  auto Peek = [&](size_t At) { return At < End ? Text[At] : '\0'; };
  // Moves past one character, counting line ends (CR, LF and CR LF each one); Copy keeps it.
  auto Step = [&](bool Copy) {
    const char C = Text[P];
    if (Copy) Out += C;
    ++P;
    // P has already moved on, so P - 2 is the character before C. In a CR LF pair the CR counts
    // the line and the LF does not, yet both move the line start.
    if (C == '\r' || (C == '\n' && (P < 2 || Text[P - 2] != '\r'))) ++Line;
    if (C == '\r' || C == '\n') LineStart = P;
  };
  auto CopyBlanksAndComments = [&] {
    // Comments are copied whole, so that a quote, ":" or ";" inside one is not taken for syntax.
    while (P < End) {
      const char C = Text[P];
      if (static_cast<uint8_t>(C) < 33) {
        Step(true);
      } else if (C == '-' && Peek(P + 1) == '-') {
        while (P < End && Text[P] != '\r' && Text[P] != '\n') Step(true);
      } else if (C == '/' && Peek(P + 1) == '*') {
        Step(true);
        Step(true);
        while (P < End && !(Text[P] == '*' && Peek(P + 1) == '/')) Step(true);
        if (P < End) {
          Step(true);
          Step(true);
        }
      } else {
        return;
      }
    }
  };

  while (true) {
    CopyBlanksAndComments();
    if (P >= End) break;
    const char C = Text[P];
    if (C == '\'' || C == '"') {
      Step(true);
      while (P < End) {
        if (Text[P] == C) {
          // A doubled quote stays inside the text: in 'it''s' the two middle quotes are copied and
          // the scan goes on. An unclosed quote runs to the end of Text.
          if (Peek(P + 1) == C) {
            Step(true);
            Step(true);
            continue;
          }
          Step(true);
          break;
        }
        Step(true);
      }
    } else if (C == '[') {
      while (P < End && Text[P] != ']') Step(true);
      // With the closing bracket missing, P is at the end and there is no character left to step
      // over.
      if (P < End) Step(true);
    } else if (C == ';') {
      Step(false);
      // The ";" is dropped, but blanks and comments after it still belong to this statement. The
      // next scan thus starts at real text, or Pos lies past the end when nothing is left.
      CopyBlanksAndComments();
      break;
    } else if (C == ':') {
      Step(false);
      std::string Name;
      if (Peek(P) == '"') {
        Step(false);
        while (P < End) {
          if (Text[P] == '"') {
            if (Peek(P + 1) == '"') {
              // Two quotes inside a quoted name stand for one. A bracketed name has no such escape
              // and ends at the first "]".
              Name += '"';
              Step(false);
              Step(false);
              continue;
            }
            Step(false);
            break;
          }
          Name += Text[P];
          Step(false);
        }
      } else if (Peek(P) == '[') {
        Step(false);
        while (P < End && Text[P] != ']') {
          Name += Text[P];
          Step(false);
        }
        if (P < End) Step(false);
      } else {
        while (P < End && IsParamNameChar(Text[P])) {
          Name += Text[P];
          Step(false);
        }
      }
      std::string TypeName;
      // A type written as "::TYPE" directly after the name is taken out of the text along with it.
      if (Peek(P) == ':' && Peek(P + 1) == ':') {
        Step(false);
        Step(false);
        while (P < End && IsParamNameChar(Text[P])) {
          TypeName += Text[P];
          Step(false);
        }
      }
      // Every occurrence gets an item of its own, in the order of the marks, even when a name
      // repeats; the occurrences then share one value through ResolveParam.
      if (CreateParams && !Name.empty()) CreateParam(ParamTypeFromName(TypeName), Name);
      Out += '?';
    } else {
      Step(true);
    }
  }
  Pos = static_cast<int32_t>(P + 1);
  // LineStart was moved at each line end, so this is the column within the current line.
  Column = static_cast<int32_t>(P - LineStart + 1);
  StatementText = std::move(Out);
}

// ---- packing ----

const TCairnParams::TPackSlot& TCairnParams::PackSlot(int32_t Index,
                                                     const TCairnParam& Param) const {
  TPackSlot& Slot = FPackSlots[static_cast<size_t>(Index)];
  const TFieldType Type = Param.FDataType;
  // What is kept here follows from the type alone, so it stays good for any value until the type
  // changes.
  if (Slot.Known && Slot.Type == Type) return Slot;
  // Built apart and stored at the end, so a refused type leaves no half-filled slot marked as
  // known.
  TPackSlot New;
  New.Type = Type;
  New.Engine = FieldTypeToEngineType(Type);
  if (New.Engine.DataType == dtNone) PackError(SNoParameterType, Param.Name());
  New.LongTextAsMemo = Type == ftString || Type == ftFixedChar || Type == ftWideString;
  switch (Type) {
    case ftSmallint:
    case ftWord:
    case ftBoolean:
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
    case ftLargeint:
    case ftBCD:
      New.FixedSize = static_cast<uint16_t>(NativeFieldSize(Type, 0));
      New.Kind = TPackKind::Fixed;
      break;
    default:
      // Everything else is sized by GetDataSize on each pack.
      New.Kind = TPackKind::Other;
      break;
  }
  // The engine's type decides before the layout: a type stored as dtBlob goes to the BLOB list
  // even if its native form is text.
  if (New.Engine.DataType == dtBlob)
    New.Kind = TPackKind::Blob;
  else if (IsTextLayoutType(Type))
    New.Kind = TPackKind::Text;
  New.Known = true;
  Slot = New;
  return Slot;
}

int32_t TCairnParams::PackParams(std::vector<TCairnFieldDefinition>& Definitions,
                                 std::vector<uint8_t>& RecordBuffer,
                                 std::vector<std::vector<uint8_t>>& BlobBuffers) const {
  const int32_t ParamCount = Count();
  if (ParamCount == 0 || ParamCount > MaxPackedParams) {
    // The outputs are emptied before the error, so that no caller finds an earlier pack in them.
    Definitions.clear();
    RecordBuffer.clear();
    BlobBuffers.clear();
    if (ParamCount == 0) return 0;
    DatabaseErrorFmt(STooManyParameters, {std::to_string(MaxPackedParams)}, FOwner);
  }
  const size_t Params = static_cast<size_t>(ParamCount);
  if (FPackStamp != LayoutStamp() || FPackSlots.size() != Params) {
    FPackSlots.assign(Params, TPackSlot());
    // The written definitions carry names, which may have changed along with the layout.
    FPackWritten.clear();
    FPackStamp = LayoutStamp();
  }
  FPackItems.resize(Params);
  // The views of the last pack may point to text that is gone by now.
  FPackTexts.assign(Params, std::string_view());
  // Grown before the loop, never within it: FPackTexts holds views into these strings, and growing
  // the vector would move them. The strings keep their room for the next pack.
  if (FPackConverted.size() < Params) FPackConverted.resize(Params);
  // The caller's definitions are used again in their place, each made a new one that keeps the
  // room of its name, so that a pack allocates nothing once the names fit.
  Definitions.resize(Params);

  // Definitions first: their sizes give the buffer.
  size_t Offset = 0;
  for (int32_t I = 0; I < ParamCount; ++I) {
    const TCairnParam& Param = *Items(I);
    const TPackSlot& Slot = PackSlot(I, Param);
    TEngineFieldType Engine = Slot.Engine;
    size_t DataSize = 0;
    switch (Slot.Kind) {
      case TPackKind::Fixed:
        DataSize = Slot.FixedSize;
        break;
      case TPackKind::Text: {
        // The text where the value holds it; a value of another kind converted once.
        std::string_view Text;
        if (!Param.NullHere()) {
          if (const std::string* Held = Param.FData.StringValue()) {
            Text = *Held;
          } else {
            std::string& Converted = FPackConverted[static_cast<size_t>(I)];
            Converted = Param.FData.AsString();
            Text = Converted;
          }
        }
        FPackTexts[static_cast<size_t>(I)] = Text;
        if (Slot.LongTextAsMemo && Text.size() > MaxStringParamLength) {
          // Text over the limit switches to a memo for this pack only; the slot is left alone, so
          // a shorter value goes as a string next time.
          Engine = {dtBlob, subMemo};
          DataSize = BlobParamSlotSize;
        } else {
          DataSize = Text.size() + 1;
        }
        break;
      }
      case TPackKind::Blob:
        DataSize = BlobParamSlotSize;
        break;
      case TPackKind::Other:
        DataSize = static_cast<size_t>(Param.GetDataSize());
        break;
    }
    // Offsets and sizes are 16-bit in the definition.
    if (DataSize > UINT16_MAX || Offset > UINT16_MAX)
      PackError("Parameter '%s' does not fit in the parameter buffer", Param.Name());
    FPackItems[static_cast<size_t>(I)] = &Param;
    // A definition that still holds what the last pack wrote needs only what follows from the
    // value; any other is made new, named and numbered.
    TCairnFieldDefinition& Definition = Definitions[static_cast<size_t>(I)];
    const bool Kept = static_cast<size_t>(I) < FPackWritten.size() &&
                      Definition == FPackWritten[static_cast<size_t>(I)];
    if (!Kept) {
      RenewDefinition(Definition);
      Definition.FieldNum = static_cast<uint16_t>(I + 1);
      // The name is that of the shared item, cut to what a definition holds, so repeated markers
      // carry the same name.
      Definition.FieldName.assign(std::string_view(Param.Name()).substr(0, MaxFieldNameLength));
    }
    Definition.DataType = Engine.DataType;
    Definition.SubType = Engine.SubType;
    Definition.DataSize = static_cast<uint16_t>(DataSize);
    Definition.DataDecimals = Engine.DataType == dtDecimal ? ParamBcdPlaces : 0;
    Definition.Offset = static_cast<uint16_t>(Offset);
    if (!Kept) {
      if (static_cast<size_t>(I) < FPackWritten.size())
        FPackWritten[static_cast<size_t>(I)] = Definition;
      else
        FPackWritten.push_back(Definition);
    } else {
      // The name and number are equal already, so only what follows from the value is copied and
      // no string is touched.
      TCairnFieldDefinition& Written = FPackWritten[static_cast<size_t>(I)];
      Written.DataType = Definition.DataType;
      Written.SubType = Definition.SubType;
      Written.DataSize = Definition.DataSize;
      Written.DataDecimals = Definition.DataDecimals;
      Written.Offset = Definition.Offset;
    }
    // The extra byte is the flag in front of each value. An integer and the text "abc" get offsets
    // 0 and 5 with sizes 4 and 4, and the buffer has 10 bytes.
    Offset += DataSize + 1;
  }

  // Zero-filling matters: it terminates the texts and leaves the slot of a NULL BLOB at length 0
  // and index 0.
  RecordBuffer.assign(Offset, 0);
  size_t Blobs = 0;  // the BLOB entries so far; the list's earlier entries are used again
  for (int32_t I = 0; I < ParamCount; ++I) {
    const TCairnParam& Param = *FPackItems[static_cast<size_t>(I)];
    const TPackSlot& Slot = FPackSlots[static_cast<size_t>(I)];
    const TCairnFieldDefinition& Definition = Definitions[static_cast<size_t>(I)];
    const std::span<uint8_t> Value =
        std::span(RecordBuffer).subspan(Definition.Offset + 1u, Definition.DataSize);
    bool HasValue = !Param.NullHere();
    if (Definition.DataType == dtBlob) {
      // Every BLOB parameter has its entry in the list, an empty one when NULL, so that readers
      // that take the entries in order (the server procedure call) find each one's own.
      if (Blobs == BlobBuffers.size()) BlobBuffers.emplace_back();
      std::vector<uint8_t>& Entry = BlobBuffers[Blobs++];
      Entry.clear();
      if (HasValue) {
        const std::string Bytes = Param.AsBlob();
        Entry.assign(Bytes.begin(), Bytes.end());
        PutU32LE(Value, 0, static_cast<uint32_t>(Bytes.size()));
        // Blobs has been raised already, so the stored index starts at 1 and leaves 0 to mean that
        // none was given. The length sits in the first four bytes of the slot.
        PutU32LE(Value, 4, static_cast<uint32_t>(Blobs));
      }
    } else if (Slot.Kind == TPackKind::Fixed) {
      Param.PutData(Slot.Type, Value);
    } else if (Slot.Kind == TPackKind::Text) {
      // The buffer is zero-filled: the terminator is there.
      const std::string_view Text = FPackTexts[static_cast<size_t>(I)];
      std::copy(Text.begin(), Text.end(), Value.begin());
    } else {
      Param.GetData(Value);
    }
    if (HasValue && Definition.DataType == dtString) {
      // Trailing blanks go (a fixed-length string keeps them); no text left is no value.
      size_t Length = 0;
      while (Length < Value.size() && Value[Length] != 0) ++Length;
      if (Definition.SubType != subFixed)
        while (Length > 0 && Value[Length - 1] == ' ') Value[--Length] = 0;
      // "ab" with two trailing blanks shrinks from 4 to 2, the blanks becoming zeros while
      // DataSize stays 5. Text made of blanks alone, or empty text, drops to 0 and is sent as
      // NULL.
      HasValue = Length > 0;
    }
    RecordBuffer[Definition.Offset] = HasValue ? 1 : 0;
  }
  // Drops entries left over from an earlier pack with more BLOBs.
  BlobBuffers.resize(Blobs);
  return ParamCount;
}

void TCairnParams::UnpackParams(int32_t Count, std::span<const TCairnFieldDefinition> Definitions,
                                bool ClearFirst, std::span<const uint8_t> RecordBuffer,
                                std::span<const std::vector<uint8_t>> BlobBuffers) {
  if (Count < 0 || static_cast<size_t>(Count) > Definitions.size())
    DatabaseError("Parameter count does not match the parameter definitions", FOwner);
  // With ClearFirst the list is rebuilt from the definitions and the buffer. Without it existing
  // items stay, and only missing ones and the types are taken over.
  if (ClearFirst) Clear();
  size_t BlobOrdinal = 0;  // the BLOB definitions so far
  for (int32_t I = 0; I < Count; ++I) {
    const TCairnFieldDefinition& Definition = Definitions[static_cast<size_t>(I)];
    // The argument Count hides the method, hence this->.
    TCairnParam* Item = I < this->Count() ? RawItem(I) : nullptr;
    if (!Item) {
      Item = Add();
      Item->SetName(Definition.FieldName);
    }
    TCairnParam& Target = Item->ResolveParam();
    // The statement's type replaces the parameter's without touching its value.
    if (Definition.DataType != dtNone)
      Target.FDataType = EngineTypeToFieldType(Definition.DataType, Definition.SubType);
    if (!ClearFirst) continue;
    const size_t Offset = Definition.Offset;
    auto Refuse = [&] { PackError("Invalid value for parameter '%s'", Definition.FieldName); };
    if (Offset >= RecordBuffer.size()) Refuse();
    if (RecordBuffer[Offset] == 0) {
      // A NULL BLOB counts as well, since PackParams gives it an empty entry; skipping it would
      // shift the entries of those behind it.
      if (Definition.DataType == dtBlob) ++BlobOrdinal;
      Target.Clear();
      continue;
    }
    if (Definition.DataType == dtBlob) {
      if (Offset + 1 + BlobParamSlotSize > RecordBuffer.size()) Refuse();
      const uint32_t Length = GetU32LE(RecordBuffer, Offset + 1);
      // The index is 1-based: 2 means entry 1, and 0 falls back to the running number.
      const uint32_t Slot = GetU32LE(RecordBuffer, Offset + 5);
      // A received form carries no index (the sender's means nothing here): its entries follow
      // the BLOB parameters in order.
      const size_t Entry = Slot != 0 ? Slot - 1 : BlobOrdinal;
      ++BlobOrdinal;
      std::string Bytes;
      if (Length > 0) {
        // Checked only for a value with content; an empty BLOB needs no entry in the list.
        if (Entry >= BlobBuffers.size() || Length > BlobBuffers[Entry].size()) Refuse();
        Bytes = BytesToText(std::span(BlobBuffers[Entry]).first(Length));
      }
      // Stored without SetData, so that zero bytes inside the BLOB survive.
      Target.SetTypedValue(Target.FDataType, Variant(std::move(Bytes)));
      continue;
    }
    const size_t Size = Definition.DataSize;
    // A maximum of 0 means that the type has no limit of its own; the value must still lie within
    // the buffer.
    const uint16_t MaxSize = GetMaxFieldSize(Definition.DataType, Definition.SubType);
    if (Offset + 1 + Size > RecordBuffer.size() || (MaxSize != 0 && Size > MaxSize)) Refuse();
    Target.SetData(RecordBuffer.subspan(Offset + 1, Size));
  }
}

void TCairnParams::PackParams(TCairnProcedureParams& Packed) const {
  // The count is not kept, because Definitions has one entry per parameter and UnpackParams takes
  // its size.
  PackParams(Packed.Definitions, Packed.RecordBuffer, Packed.BlobBuffers);
}

void TCairnParams::UnpackParams(const TCairnProcedureParams& Packed) {
  UnpackParams(static_cast<int32_t>(Packed.Definitions.size()), Packed.Definitions, true,
               Packed.RecordBuffer, Packed.BlobBuffers);
}

}  // namespace cairn
