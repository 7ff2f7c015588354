// The typed field classes: their native layouts, conversions and texts.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field.h"
#include "engine/support/byte_order.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/number_format.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Half to even, as the platform rounds floats into integers; false beyond the int64 range.
bool RoundFloat(double Value, int64_t& Result) {
  const double R = std::nearbyint(Value);
  if (!(R >= -9223372036854775808.0 && R < 9223372036854775808.0)) return false;
  Result = static_cast<int64_t>(R);
  return true;
}

bool FloatToCurrency(double Value, TCurrency& Result) {
  int64_t Scaled = 0;
  if (!RoundFloat(Value * TCurrency::Scale, Scaled)) return false;
  Result = TCurrency::FromScaled(Scaled);
  return true;
}

// Whole units of a currency amount, half to even.
int64_t CurrencyUnits(TCurrency Value) {
  int64_t Whole = Value.Value / TCurrency::Scale;
  const int64_t Rest = Value.Value % TCurrency::Scale;
  const int64_t Twice = 2 * (Rest < 0 ? -Rest : Rest);
  if (Twice > TCurrency::Scale || (Twice == TCurrency::Scale && Whole % 2 != 0))
    Whole += Value.Value < 0 ? -1 : 1;
  return Whole;
}

std::string GeneralFloatText(double Value) {
  return FloatToStrF(Value, ffGeneral, 15, 0);
}

// The start of Text (at least one character) equals the start of Value, ignoring case.
bool IsPrefixOf(std::string_view Text, std::string_view Value) {
  return !Text.empty() && Text.size() <= Value.size() &&
         CompareTextNoCase(Text, Value.substr(0, Text.size())) == 0;
}

}  // namespace

// ---- TStringField ----

void TStringField::SetFixedChar(bool Value) {
  CheckInactive();
  FFixedChar = Value;
  // The wide and GUID kinds keep their own type.
  if (DataType() == ftString || DataType() == ftFixedChar)
    SetDataType(Value ? ftFixedChar : ftString);
}

void TStringField::CheckSize(int32_t Value) const {
  if (Value < 0) DatabaseError(SInvalidFieldSize);
}

std::string TStringField::GetAsString() const {
  // Read in place where the dataset shows the value: the text is made once, at its length.
  if (std::span<const uint8_t> View; NativeView(View)) {
    const char* Text = reinterpret_cast<const char*>(View.data());
    return Text ? std::string(Text, strnlen(Text, View.size())) : std::string();
  }
  std::string S(static_cast<size_t>(DataSize()), '\0');
  if (!GetData(S.data())) return {};
  S.resize(std::strlen(S.c_str()));
  return S;
}

void TStringField::PutAsString(std::string_view Value) {
  std::string S(static_cast<size_t>(DataSize()), '\0');
  const size_t Length = std::min(Value.size(), static_cast<size_t>(Size()));
  std::memcpy(S.data(), Value.data(), Length);
  SetData(S.data());
}

int32_t TStringField::GetAsInteger() const {
  return IsNull() ? 0 : TextToInteger(GetAsString());
}
void TStringField::PutAsInteger(int32_t Value) {
  PutAsString(std::to_string(Value));
}

int64_t TStringField::GetAsLargeInt() const {
  if (IsNull()) return 0;
  const std::string S = GetAsString();
  int64_t Value = 0;
  if (!TryTextToInt64(S, Value)) RaiseConversionError("'%s' is not a valid integer value", S);
  return Value;
}
void TStringField::PutAsLargeInt(int64_t Value) {
  PutAsString(std::to_string(Value));
}

double TStringField::GetAsFloat() const {
  return IsNull() ? 0 : StrToFloat(GetAsString());
}
void TStringField::PutAsFloat(double Value) {
  PutAsString(GeneralFloatText(Value));
}

TCurrency TStringField::GetAsCurrency() const {
  return IsNull() ? TCurrency{} : StrToCurr(GetAsString());
}
void TStringField::PutAsCurrency(TCurrency Value) {
  PutAsString(CurrToStr(Value));
}

bool TStringField::GetAsBoolean() const {
  const std::string S = GetAsString();
  return !S.empty() && (S[0] == 'T' || S[0] == 't' || S[0] == 'Y' || S[0] == 'y');
}
void TStringField::PutAsBoolean(bool Value) {
  PutAsString(Value ? "T" : "F");
}

TDateTime TStringField::GetAsDateTime() const {
  return IsNull() ? 0 : StrToDateTime(GetAsString());
}
void TStringField::PutAsDateTime(TDateTime Value) {
  PutAsString(DateTimeToStr(Value));
}

void TGuidField::CheckSize(int32_t Value) const {
  if (Value != 38) DatabaseError(SInvalidFieldSize);
}

// ---- TNumericField ----

void TNumericField::PutWholeNumberText(std::string_view Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  int64_t V = 0;
  if (!TryTextToInt64(Value, V)) DatabaseErrorFmt(SInvalidIntegerValue, {Value, DisplayName()});
  SetAsLargeInt(V);
}

int64_t TNumericField::RoundedWholeNumber(double Value, int64_t Min, int64_t Max) const {
  int64_t V = 0;
  if (!RoundFloat(Value, V))
    RangeError(GeneralFloatText(Value), std::to_string(Min), std::to_string(Max));
  return V;
}

std::string TNumericField::WholeNumberText(int64_t Value, bool DisplayText) const {
  const std::string& Format = DisplayText ? DisplayFormat() : EditFormat();
  return Format.empty() ? std::to_string(Value) : FormatFloat(Format, static_cast<double>(Value));
}

// ---- TIntegerField and its smaller kin ----

TIntegerField::TIntegerField(TFieldType DataType, int64_t MinRange, int64_t MaxRange)
    : TNumericField(DataType, 0), FMinRange(MinRange), FMaxRange(MaxRange) {}

void TIntegerField::CheckSize(int32_t Value) const {
  TField::CheckSize(Value);
}

int32_t TIntegerField::GetAsInteger() const {
  uint8_t B[4] = {};
  const std::span<const uint8_t> V = NativeValue(B);
  if (!V.data()) return 0;
  switch (DataType()) {
    case ftSmallint:
      return static_cast<int16_t>(GetU16LE(V, 0));
    case ftWord:
      return GetU16LE(V, 0);
    default:
      return GetI32LE(V, 0);
  }
}

void TIntegerField::CheckRange(int64_t Value) const {
  if (FMinValue != 0 || FMaxValue != 0) {
    if (Value < FMinValue || Value > FMaxValue)
      RangeError(std::to_string(Value), std::to_string(FMinValue), std::to_string(FMaxValue));
  } else if (Value < FMinRange || Value > FMaxRange) {
    RangeError(std::to_string(Value), std::to_string(FMinRange), std::to_string(FMaxRange));
  }
}

void TIntegerField::PutAsLargeInt(int64_t Value) {
  CheckRange(Value);
  uint8_t B[4] = {};
  if (DataType() == ftSmallint || DataType() == ftWord)
    PutU16LE(B, 0, static_cast<uint16_t>(Value));
  else
    PutI32LE(B, 0, static_cast<int32_t>(Value));
  SetData(B);
}

std::string TIntegerField::GetAsString() const {
  return IsNull() ? std::string() : std::to_string(GetAsInteger());
}

void TIntegerField::PutAsString(std::string_view Value) {
  PutWholeNumberText(Value);
}

void TIntegerField::PutAsFloat(double Value) {
  PutAsLargeInt(RoundedWholeNumber(Value, FMinRange, FMaxRange));
}

TCurrency TIntegerField::GetAsCurrency() const {
  return TCurrency::FromScaled(static_cast<int64_t>(GetAsInteger()) * TCurrency::Scale);
}

void TIntegerField::PutAsCurrency(TCurrency Value) {
  PutAsLargeInt(CurrencyUnits(Value));
}

Variant TIntegerField::GetAsVariant() const {
  const int32_t V = GetAsInteger();
  switch (DataType()) {
    case ftSmallint:
      return Variant(static_cast<int16_t>(V));
    case ftWord:
      return Variant(static_cast<uint16_t>(V));
    default:
      return Variant(V);
  }
}

void TIntegerField::GetText(std::string& Text, bool DisplayText) const {
  Text = IsNull() ? std::string() : WholeNumberText(GetAsInteger(), DisplayText);
}

// ---- TLargeintField ----

void TLargeintField::CheckSize(int32_t Value) const {
  TField::CheckSize(Value);
}

int64_t TLargeintField::GetAsLargeInt() const {
  uint8_t B[8] = {};
  const std::span<const uint8_t> V = NativeValue(B);
  if (!V.data()) return 0;
  return static_cast<int64_t>(GetU64LE(V, 0));
}

void TLargeintField::PutAsLargeInt(int64_t Value) {
  if ((FMinValue != 0 || FMaxValue != 0) && (Value < FMinValue || Value > FMaxValue))
    RangeError(std::to_string(Value), std::to_string(FMinValue), std::to_string(FMaxValue));
  uint8_t B[8] = {};
  PutU64LE(B, 0, static_cast<uint64_t>(Value));
  SetData(B);
}

int32_t TLargeintField::GetAsInteger() const {
  const int64_t V = GetAsLargeInt();
  if (V < INT32_MIN || V > INT32_MAX)
    RangeError(std::to_string(V), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
  return static_cast<int32_t>(V);
}

std::string TLargeintField::GetAsString() const {
  return IsNull() ? std::string() : std::to_string(GetAsLargeInt());
}

void TLargeintField::PutAsString(std::string_view Value) {
  PutWholeNumberText(Value);
}

void TLargeintField::PutAsFloat(double Value) {
  PutAsLargeInt(RoundedWholeNumber(Value, INT64_MIN, INT64_MAX));
}

void TLargeintField::GetText(std::string& Text, bool DisplayText) const {
  Text = IsNull() ? std::string() : WholeNumberText(GetAsLargeInt(), DisplayText);
}

// ---- TFloatField ----

TFloatField::TFloatField(TFieldType DataType) : TNumericField(DataType, 0) {}

void TFloatField::CheckSize(int32_t Value) const {
  TField::CheckSize(Value);
}

void TFloatField::SetPrecision(int32_t Value) {
  FPrecision = std::clamp(Value, 2, 15);
}

double TFloatField::GetAsFloat() const {
  uint8_t B[8] = {};
  const std::span<const uint8_t> V = NativeValue(B);
  if (!V.data()) return 0;
  return GetF64LE(V, 0);
}

void TFloatField::PutAsFloat(double Value) {
  if ((FMinValue != 0 || FMaxValue != 0) && (Value < FMinValue || Value > FMaxValue))
    RangeError(GeneralFloatText(Value), GeneralFloatText(FMinValue), GeneralFloatText(FMaxValue));
  uint8_t B[8] = {};
  PutF64LE(B, 0, Value);
  SetData(B);
}

int32_t TFloatField::GetAsInteger() const {
  int64_t V = 0;
  if (!RoundFloat(GetAsFloat(), V) || V < INT32_MIN || V > INT32_MAX)
    RangeError(GeneralFloatText(GetAsFloat()), std::to_string(INT32_MIN),
               std::to_string(INT32_MAX));
  return static_cast<int32_t>(V);
}

int64_t TFloatField::GetAsLargeInt() const {
  int64_t V = 0;
  if (!RoundFloat(GetAsFloat(), V))
    RangeError(GeneralFloatText(GetAsFloat()), std::to_string(INT64_MIN),
               std::to_string(INT64_MAX));
  return V;
}

TCurrency TFloatField::GetAsCurrency() const {
  TCurrency C;
  if (!FloatToCurrency(GetAsFloat(), C))
    RangeError(GeneralFloatText(GetAsFloat()), CurrToStr(MinCurrencyValue),
               CurrToStr(MaxCurrencyValue));
  return C;
}

std::string TFloatField::GetAsString() const {
  return IsNull() ? std::string() : GeneralFloatText(GetAsFloat());
}

void TFloatField::PutAsString(std::string_view Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  double V = 0;
  if (!TryStrToFloat(Value, V)) DatabaseErrorFmt(SInvalidFloatValue, {Value, DisplayName()});
  PutAsFloat(V);
}

void TFloatField::GetText(std::string& Text, bool DisplayText) const {
  if (IsNull()) {
    Text.clear();
    return;
  }
  const double V = GetAsFloat();
  const std::string& Format = DisplayText ? DisplayFormat() : EditFormat();
  if (!Format.empty())
    Text = FormatFloat(Format, V);
  else if (FCurrency)
    Text = FloatToStrF(V, DisplayText ? ffCurrency : ffFixed, FPrecision,
                       FormatSettings().CurrencyDecimals);
  else
    Text = FloatToStrF(V, ffGeneral, FPrecision, 0);
}

// ---- TBCDField ----

void TBCDField::CheckSize(int32_t Value) const {
  if (Value < 0 || Value > 32) DatabaseError(SInvalidFieldSize);
}

TCurrency TBCDField::GetAsCurrency() const {
  uint8_t Native[BcdRecordSize] = {};
  const std::span<const uint8_t> V = NativeValue(Native);
  if (!V.data()) return {};
  TCurrency C;
  DataConvert(V.data(), &C, false);
  return C;
}

void TBCDField::PutAsCurrency(TCurrency Value) {
  if ((FMinValue.Value != 0 || FMaxValue.Value != 0) && (Value < FMinValue || Value > FMaxValue))
    RangeError(CurrToStr(Value), CurrToStr(FMinValue), CurrToStr(FMaxValue));
  uint8_t Native[BcdRecordSize] = {};
  DataConvert(&Value, Native, true);
  SetData(Native);
}

TCairnBcd TBCDField::GetAsBCD() const {
  uint8_t Native[BcdRecordSize] = {};
  const std::span<const uint8_t> V = NativeValue(Native);
  if (!V.data()) return {};
  return TCairnBcd::ReadFrom(V.first<BcdRecordSize>());
}

void TBCDField::PutAsBCD(const TCairnBcd& Value) {
  if (FMinValue.Value != 0 || FMaxValue.Value != 0) {
    PutAsCurrency(BcdValueToCurrency(Value));
    return;
  }
  uint8_t Native[BcdRecordSize] = {};
  Value.WriteTo(Native);
  SetData(Native);
}

std::string TBCDField::GetAsString() const {
  return IsNull() ? std::string() : BcdToText(GetAsBCD());
}

void TBCDField::PutAsString(std::string_view Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  TCurrency C;
  if (!TryStrToCurr(Value, C)) DatabaseErrorFmt(SInvalidFloatValue, {Value, DisplayName()});
  PutAsCurrency(C);
}

int32_t TBCDField::GetAsInteger() const {
  const int64_t V = CurrencyUnits(GetAsCurrency());
  if (V < INT32_MIN || V > INT32_MAX)
    RangeError(std::to_string(V), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
  return static_cast<int32_t>(V);
}

void TBCDField::PutAsInteger(int32_t Value) {
  PutAsLargeInt(Value);
}

int64_t TBCDField::GetAsLargeInt() const {
  return CurrencyUnits(GetAsCurrency());
}

void TBCDField::PutAsLargeInt(int64_t Value) {
  if (Value > MaxCurrencyValue.Value / TCurrency::Scale ||
      Value < MinCurrencyValue.Value / TCurrency::Scale)
    RangeError(std::to_string(Value), CurrToStr(MinCurrencyValue), CurrToStr(MaxCurrencyValue));
  PutAsCurrency(TCurrency::FromScaled(Value * TCurrency::Scale));
}

void TBCDField::PutAsFloat(double Value) {
  TCurrency C;
  if (!FloatToCurrency(Value, C))
    RangeError(GeneralFloatText(Value), CurrToStr(MinCurrencyValue), CurrToStr(MaxCurrencyValue));
  PutAsCurrency(C);
}

void TBCDField::GetText(std::string& Text, bool DisplayText) const {
  if (IsNull()) {
    Text.clear();
    return;
  }
  const std::string& Format = DisplayText ? DisplayFormat() : EditFormat();
  if (!Format.empty())
    Text = FormatCurr(Format, GetAsCurrency());
  else if (FCurrency)
    Text = CurrToStrF(GetAsCurrency(), DisplayText ? ffCurrency : ffFixed,
                      FormatSettings().CurrencyDecimals);
  else
    Text = BcdToText(GetAsBCD());
}

// ---- TBooleanField ----

void TBooleanField::CheckSize(int32_t Value) const {
  TField::CheckSize(Value);
}

void TBooleanField::SetDisplayValues(std::string_view Value) {
  const size_t Semicolon = Value.find(';');
  FTrueText.assign(Value.substr(0, Semicolon));
  FFalseText = Semicolon == std::string_view::npos ? std::string()
                                                   : std::string(Value.substr(Semicolon + 1));
}

bool TBooleanField::GetAsBoolean() const {
  uint8_t B[2] = {};
  const std::span<const uint8_t> V = NativeValue(B);
  if (!V.data()) return false;
  return GetU16LE(V, 0) != 0;
}

void TBooleanField::PutAsBoolean(bool Value) {
  uint8_t B[2] = {};
  PutU16LE(B, 0, Value ? 1 : 0);
  SetData(B);
}

std::string TBooleanField::GetAsString() const {
  if (IsNull()) return {};
  return GetAsBoolean() ? FTrueText : FFalseText;
}

void TBooleanField::PutAsString(std::string_view Value) {
  if (Value.empty()) {
    Clear();
  } else if (IsPrefixOf(Value, FFalseText)) {
    PutAsBoolean(false);
  } else if (IsPrefixOf(Value, FTrueText)) {
    PutAsBoolean(true);
  } else {
    DatabaseErrorFmt(SInvalidBoolValue, {Value, DisplayName()});
  }
}

// ---- TDateTimeField ----

void TDateTimeField::CheckSize(int32_t Value) const {
  TField::CheckSize(Value);
}

TDateTime TDateTimeField::GetAsDateTime() const {
  uint8_t Native[8] = {};
  const std::span<const uint8_t> N = NativeValue(Native);
  if (!N.data()) return 0;
  TDateTime V = 0;
  DataConvert(N.data(), &V, false);
  return V;
}

void TDateTimeField::PutAsDateTime(TDateTime Value) {
  uint8_t Native[8] = {};
  DataConvert(&Value, Native, true);
  SetData(Native);
}

std::string TDateTimeField::GetAsString() const {
  std::string Text;
  GetText(Text, false);
  return Text;
}

void TDateTimeField::PutAsString(std::string_view Value) {
  if (Value.empty()) {
    Clear();
    return;
  }
  switch (DataType()) {
    case ftDate:
      PutAsDateTime(StrToDate(Value));
      break;
    case ftTime:
      PutAsDateTime(StrToTime(Value));
      break;
    default:
      PutAsDateTime(StrToDateTime(Value));
      break;
  }
}

void TDateTimeField::GetText(std::string& Text, bool DisplayText) const {
  Text.clear();
  if (IsNull()) return;
  std::string Format;
  if (DisplayText && !FDisplayFormat.empty())
    Format = FDisplayFormat;
  else if (DataType() == ftDate)
    Format = FormatSettings().ShortDateFormat;
  else if (DataType() == ftTime)
    Format = FormatSettings().LongTimeFormat;
  else
    Format = "c";
  if (!TryFormatDateTime(Format, GetAsDateTime(), Text)) Text.clear();
}

// ---- TBinaryField ----

void TBinaryField::CheckSize(int32_t Value) const {
  if (Value < 1) DatabaseError(SInvalidFieldSize);
}

std::string TBinaryField::GetAsString() const {
  const std::vector<uint8_t> B = GetAsBytes();
  return std::string(B.begin(), B.end());
}

void TBinaryField::PutAsString(std::string_view Value) {
  PutAsBytes(std::span(reinterpret_cast<const uint8_t*>(Value.data()), Value.size()));
}

void TBinaryField::PutAsVariant(const Variant& Value) {
  const std::vector<uint8_t> B = Value.AsBytes();
  PutAsBytes(B);
}

void TBinaryField::GetText(std::string& Text, bool DisplayText) const {
  if (DisplayText)
    Text = "(" + std::string(FieldTypeName(DataType())) + ")";
  else
    Text = GetAsString();
}

std::vector<uint8_t> TBinaryField::GetAsBytes() const {
  if (std::span<const uint8_t> View; NativeView(View))
    return View.data() ? std::vector<uint8_t>(View.begin(), View.end()) : std::vector<uint8_t>();
  std::vector<uint8_t> B(static_cast<size_t>(DataSize()));
  if (!GetData(B.data())) return {};
  return B;
}

void TBinaryField::PutAsBytes(std::span<const uint8_t> Value) {
  std::vector<uint8_t> B(static_cast<size_t>(DataSize()));
  std::copy_n(Value.begin(), std::min(Value.size(), B.size()), B.begin());
  SetData(B.data());
}

// ---- TBlobField ----

void TBlobField::FreeBuffers() {
  if (!FModified) return;
  if (DataSet() != nullptr) DataSet()->CloseBlob(this);
  FModified = false;
}

void TBlobField::SetBlobType(TFieldType Value) {
  CheckInactive();
  if (!IsBlobFieldType(Value)) DatabaseErrorFmt(SBadFieldType, {DisplayName()});
  FBlobType = Value;
  SetDataType(Value);
}

void TBlobField::CheckSize(int32_t Value) const {
  if (Value < 0) DatabaseError(SInvalidFieldSize);
}

std::vector<uint8_t> TBlobField::GetAsBytes() const {
  if (!DataSet()) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  std::vector<uint8_t> B;
  const int64_t Size = DataSet()->GetBlobFieldData(FieldNo(), B);
  B.resize(static_cast<size_t>(std::max<int64_t>(Size, 0)));
  return B;
}

void TBlobField::PutAsBytes(std::span<const uint8_t> Value) {
  if (!DataSet()) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  std::unique_ptr<TStream> Stream = DataSet()->CreateBlobStream(this, bmWrite);
  Stream->SetSize(0);
  Stream->WriteBuffer(Value);
  FModified = true;
}

std::string TBlobField::GetAsString() const {
  const std::vector<uint8_t> B = GetAsBytes();
  return std::string(B.begin(), B.end());
}

void TBlobField::PutAsString(std::string_view Value) {
  PutAsBytes(std::span(reinterpret_cast<const uint8_t*>(Value.data()), Value.size()));
}

void TBlobField::PutAsVariant(const Variant& Value) {
  const std::vector<uint8_t> B = Value.AsBytes();
  PutAsBytes(B);
}

void TBlobField::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  const std::vector<uint8_t> B = Stream.ReadToEnd();
  PutAsBytes(B);
}

void TBlobField::SaveToStream(TStream& Stream) const {
  const std::vector<uint8_t> B = GetAsBytes();
  Stream.WriteBuffer(B);
}

void TBlobField::GetText(std::string& Text, bool DisplayText) const {
  if (!DisplayText) {
    Text = GetAsString();
    return;
  }
  const std::string Name(FieldTypeName(DataType()));
  Text = "(" + (IsNull() ? AnsiLowerCase(Name) : AnsiUpperCase(Name)) + ")";
}

// ---- Classes by type ----

namespace {

template <class T>
std::unique_ptr<TField> MakeField() {
  return std::make_unique<T>();
}

}  // namespace

TFieldClass DefaultFieldClass(TFieldType Type) {
  switch (Type) {
    case ftString:
    case ftFixedChar:
      return MakeField<TStringField>;
    case ftWideString:
      return MakeField<TWideStringField>;
    case ftGuid:
      return MakeField<TGuidField>;
    case ftSmallint:
      return MakeField<TSmallintField>;
    case ftInteger:
      return MakeField<TIntegerField>;
    case ftWord:
      return MakeField<TWordField>;
    case ftAutoInc:
      return MakeField<TAutoIncField>;
    case ftLargeint:
      return MakeField<TLargeintField>;
    case ftBoolean:
      return MakeField<TBooleanField>;
    case ftFloat:
      return MakeField<TFloatField>;
    case ftCurrency:
      return MakeField<TCurrencyField>;
    case ftBCD:
      return MakeField<TBCDField>;
    case ftDate:
      return MakeField<TDateField>;
    case ftTime:
      return MakeField<TTimeField>;
    case ftDateTime:
      return MakeField<TDateTimeField>;
    case ftBytes:
      return MakeField<TBytesField>;
    case ftVarBytes:
      return MakeField<TVarBytesField>;
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return MakeField<TMemoField>;
    case ftGraphic:
      return MakeField<TGraphicField>;
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
      return MakeField<TBlobField>;
    default:
      return nullptr;
  }
}

}  // namespace cairn
