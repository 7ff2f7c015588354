/*
 * Implements one expression node: it keeps a typed value as bytes in FValue, copies and compares
 * nodes, presents values as parameters, and packs a node into a byte record. The typed setters
 * size the node through SetDataSize and EnsureValueRoom before they write; FDataSize then says how
 * many bytes count, while the buffer is often larger. CopyToBuffer and CopyFromBuffer must handle
 * the same items in the same order, and GetTotalPackSize must agree with them. Child links are
 * packed as offsets, so these must be set before CopyToBuffer runs, and unpacking restores offsets
 * and empty argument slots, not pointers.
 */
#include "engine/expr/expr_token.h"

#include <algorithm>
#include <cstring>

#include "engine/support/utils.h"
#include "engine/expr/expr_errors.h"

namespace cairn {

namespace {

// Little-endian helpers over a byte span; callers have checked the room.
void PutUInt32(uint8_t* P, uint32_t V) {
  // The low byte goes first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
  P[2] = uint8_t(V >> 16);
  P[3] = uint8_t(V >> 24);
}
uint32_t GetUInt32(const uint8_t* P) {
  // The bytes are widened to unsigned before shifting; a plain uint8_t would become a signed int,
  // and a top byte of 0x80 or more shifted by 24 would reach its sign bit.
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
uint64_t GetUInt64(const uint8_t* P) {
  return uint64_t(GetUInt32(P)) | (uint64_t(GetUInt32(P + 4)) << 32);
}
void PutUInt64(uint8_t* P, uint64_t V) {
  PutUInt32(P, uint32_t(V));
  PutUInt32(P + 4, uint32_t(V >> 32));
}
uint16_t GetUInt16(const uint8_t* P) {
  return uint16_t(P[0] | (P[1] << 8));
}
void PutUInt16(uint8_t* P, uint16_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}

// Items of the packed node record: fixed widths, in record order (0 = variable length).
constexpr int32_t PackedItemCount = 19;
// One-byte items add up to 10... the two-byte field number and the six four-byte integers bring
// the rest, so a new fixed item must change this sum as well as the item count.
constexpr int32_t PackedFixedBytes = 35;  // sum of the fixed items' widths
static_assert(PackedItemCount * 4 + PackedFixedBytes == 111);

// Does not return, so the readers below can use a value straight after a failed check would have
// left them.
[[noreturn]] void MalformedRecord(const char* What) {
  RaiseExprError(MalformedMessageErrorCode, "", "",
                 std::string("Malformed packed expression: ") + What, 0, 0);
}

// Appends items to a packed record, each as a four-byte length followed by its bytes. It holds a
// reference to the caller's vector, which must outlive it.
class TRecordWriter {
 public:
  TRecordWriter(std::vector<uint8_t>& Buffer, int32_t Position) : FBuffer(Buffer), FPos(Position) {}
  void Item(const void* Data, uint32_t Length) {
    // Room comes first because growing may move the storage; the data pointer is fetched again
    // afterwards.
    Room(4 + Length);
    PutUInt32(FBuffer.data() + FPos, Length);
    if (Length) std::memcpy(FBuffer.data() + FPos + 4, Data, Length);
    FPos += 4 + int32_t(Length);
  }
  void Text(const std::string& Value) { Item(Value.data(), uint32_t(Value.size())); }
  void Byte(uint8_t Value) { Item(&Value, 1); }
  void Word(uint16_t Value) {
    uint8_t B[2];
    PutUInt16(B, Value);
    Item(B, 2);
  }
  void Int32(int32_t Value) {
    uint8_t B[4];
    PutUInt32(B, uint32_t(Value));
    Item(B, 4);
  }
  // Value bytes: the first Length bytes of the buffer, zero beyond what it holds.
  void Value(std::span<const uint8_t> Bytes, uint32_t Length) {
    Room(4 + Length);
    PutUInt32(FBuffer.data() + FPos, Length);
    uint8_t* Dest = FBuffer.data() + FPos + 4;
    const size_t Have = std::min<size_t>(Bytes.size(), Length);
    if (Have) std::memcpy(Dest, Bytes.data(), Have);
    // The announced length is kept even when the node's buffer is shorter, since the reader
    // demands that the value item matches the data size written before it.
    std::memset(Dest + Have, 0, Length - Have);
    FPos += 4 + int32_t(Length);
  }
  int32_t Position() const { return FPos; }

 private:
  void Room(uint32_t Length) {
    const size_t Need = size_t(FPos) + Length;
    // Growth at least doubles the vector to keep repeated appends cheap. The vector can therefore
    // end up longer than the record, and the end of the data is the returned position, not the
    // vector's size.
    if (FBuffer.size() < Need) FBuffer.resize(std::max(Need, FBuffer.size() * 2));
  }
  std::vector<uint8_t>& FBuffer;
  int32_t FPos;
};

// Reads items in the order TRecordWriter wrote them, checking lengths against the buffer before
// touching the bytes. The spans it returns are views into the caller's buffer, not copies.
class TRecordReader {
 public:
  TRecordReader(std::span<const uint8_t> Buffer, int32_t Position)
      : FBuffer(Buffer), FPos(Position) {
    // Establishes that FPos never exceeds the buffer size, which Remaining relies on for its
    // unsigned subtraction.
    if (Position < 0 || size_t(Position) > Buffer.size()) MalformedRecord("position out of range");
  }
  // Reads an item's length and returns its bytes; Expected >= 0 demands that width.
  std::span<const uint8_t> Item(int64_t Expected, const char* What) {
    if (Remaining() < 4) MalformedRecord(What);
    const uint32_t Length = GetUInt32(FBuffer.data() + FPos);
    if (Expected >= 0 && Length != uint64_t(Expected)) MalformedRecord(What);
    // Subtracting from the remaining bytes, known to be at least 4 here, avoids the overflow that
    // adding 4 to a huge length could cause. With 10 bytes left, a length of 6 passes and 7 is
    // refused.
    if (Remaining() - 4 < Length) MalformedRecord(What);
    std::span<const uint8_t> Result = FBuffer.subspan(size_t(FPos) + 4, Length);
    FPos += 4 + int32_t(Length);
    return Result;
  }
  std::string Text(const char* What) {
    auto Bytes = Item(-1, What);
    return std::string(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
  }
  uint8_t Byte(const char* What) { return Item(1, What)[0]; }
  uint16_t Word(const char* What) { return GetUInt16(Item(2, What).data()); }
  int32_t Int32(const char* What) { return int32_t(GetUInt32(Item(4, What).data())); }
  int32_t Position() const { return FPos; }
  size_t Remaining() const { return FBuffer.size() - size_t(FPos); }

 private:
  std::span<const uint8_t> FBuffer;
  int32_t FPos;
};

// Picks out the types whose value is text with a terminator; CopyAttributes gives these a size of
// 1 for the empty text.
bool IsStringOrMemo(uint8_t DataType, uint8_t SubType) {
  return DataType == dtString || (DataType == dtBlob && SubType == subMemo);
}

}  // namespace

// A new node has a data size of 0 but already owns a zeroed buffer of the minimum size.
TCairnExprToken::TCairnExprToken() : FValue(size_t(MinValueBufferSize), 0) {}

TCairnExprToken::~TCairnExprToken() = default;

// Applies the three size rules: a request of 3000 grows the buffer to 3000, a later 2000 leaves it
// there, and a later 10 cuts it back to 1024. Existing bytes within the new size are kept and
// added ones are zero. Pointers taken from Value() may be invalid afterwards.
void TCairnExprToken::ResizeValueBuffer(int32_t Size) {
  if (Size <= 0) {
    FValue.clear();
    FValue.shrink_to_fit();
  } else if (Size <= MinValueBufferSize) {
    FValue.resize(size_t(MinValueBufferSize), 0);
    FValue.shrink_to_fit();
  } else if (size_t(Size) > FValue.size()) {
    FValue.resize(size_t(Size), 0);
  }
}

void TCairnExprToken::SetDataSize(int32_t Size) {
  if (Size < 0) Size = 0;
  // An unchanged size leaves the buffer alone, so callers about to write also call
  // EnsureValueRoom.
  if (Size == FDataSize) return;
  ResizeValueBuffer(Size);
  FDataSize = Size;
}

// Only ever grows the buffer and does not touch FDataSize. A released buffer comes back with at
// least the minimum size.
void TCairnExprToken::EnsureValueRoom(int32_t Size) {
  if (int32_t(FValue.size()) < Size) ResizeValueBuffer(std::max(Size, MinValueBufferSize));
}

// ---- typed values ----

void TCairnExprToken::SetStringValue(std::string_view Text) {
  // The terminator counts towards the data size: "abc" gives 4, and the empty text gives 1.
  const int32_t Size = int32_t(Text.size()) + 1;
  SetDataSize(Size);
  EnsureValueRoom(Size);
  if (!Text.empty()) std::memcpy(FValue.data(), Text.data(), Text.size());
  FValue[Text.size()] = 0;
  FIsNull = false;
}

std::string TCairnExprToken::StringValue() const {
  // The search for the terminator is bounded by both the data size and the buffer, so bytes left
  // over from a longer value are not read, and a released buffer yields the empty text.
  const size_t Limit = std::min<size_t>(FValue.size(), size_t(std::max(FDataSize, 0)));
  const uint8_t* Begin = FValue.data();
  const uint8_t* End = Begin ? std::find(Begin, Begin + Limit, uint8_t(0)) : Begin;
  return std::string(reinterpret_cast<const char*>(Begin), size_t(End - Begin));
}

void TCairnExprToken::SetBooleanValue(bool Value) {
  // Booleans are stored as two-byte words, which is why CompareValue reads two bytes for them.
  SetWordValue(Value ? 1 : 0);
}
bool TCairnExprToken::BooleanValue() const {
  return WordValue() != 0;
}

void TCairnExprToken::SetInt16Value(int16_t Value) {
  SetWordValue(uint16_t(Value));
}
int16_t TCairnExprToken::Int16Value() const {
  return int16_t(WordValue());
}

void TCairnExprToken::SetWordValue(uint16_t Value) {
  SetDataSize(2);
  EnsureValueRoom(2);
  PutUInt16(FValue.data(), Value);
  FIsNull = false;
}
uint16_t TCairnExprToken::WordValue() const {
  // The check is against the buffer's size, not the data size; a released buffer reads as 0. The
  // wider getters follow the same rule.
  return FValue.size() >= 2 ? GetUInt16(FValue.data()) : 0;
}

void TCairnExprToken::SetInt32Value(int32_t Value) {
  SetDataSize(4);
  EnsureValueRoom(4);
  PutUInt32(FValue.data(), uint32_t(Value));
  FIsNull = false;
}
int32_t TCairnExprToken::Int32Value() const {
  return FValue.size() >= 4 ? int32_t(GetUInt32(FValue.data())) : 0;
}

void TCairnExprToken::SetInt64Value(int64_t Value) {
  SetDataSize(8);
  EnsureValueRoom(8);
  PutUInt64(FValue.data(), uint64_t(Value));
  FIsNull = false;
}
int64_t TCairnExprToken::Int64Value() const {
  return FValue.size() >= 8 ? int64_t(GetUInt64(FValue.data())) : 0;
}

void TCairnExprToken::SetFloatValue(double Value) {
  uint64_t Bits;
  // Copies the bit pattern rather than converting the number, so the double shares the eight-byte
  // storage path of SetInt64Value and comes back bit for bit.
  std::memcpy(&Bits, &Value, 8);
  SetInt64Value(int64_t(Bits));
}
double TCairnExprToken::FloatValue() const {
  const uint64_t Bits = uint64_t(Int64Value());
  double Value;
  std::memcpy(&Value, &Bits, 8);
  return Value;
}

// ---- arguments ----

TCairnExprToken* TCairnExprToken::GetArgumentExpToken(int32_t Index) const {
  // An index out of range gives null, the same answer as an empty slot, so callers need a single
  // test.
  if (Index < 0 || Index >= int32_t(FArgumentExpTokens.size())) return nullptr;
  return FArgumentExpTokens[size_t(Index)];
}

// Grows the list when needed: setting index 2 on an empty list leaves slots 0 and 1 null. A
// negative index is ignored, and a node replaced in its slot is not freed.
void TCairnExprToken::SetArgumentExpToken(int32_t Index, TCairnExprToken* Value) {
  if (Index < 0) return;
  if (size_t(Index) >= FArgumentExpTokens.size())
    FArgumentExpTokens.resize(size_t(Index) + 1, nullptr);
  FArgumentExpTokens[size_t(Index)] = Value;
}

void TCairnExprToken::ResetArgumentExpTokens(int32_t Count) {
  FArgumentExpTokens.assign(size_t(std::max(Count, 0)), nullptr);
}

// ---- copying and comparing ----

void TCairnExprToken::CopyValue(const TCairnExprToken& Other) {
  if (&Other == this) return;
  FValue = Other.FValue;
  FIsNull = Other.FIsNull;
  FInvalidValue = Other.FInvalidValue;
  FDataType = Other.FDataType;
  FSubType = Other.FSubType;
  FDataSize = Other.FDataSize;
  FDataDecimals = Other.FDataDecimals;
}

// A shallow copy: both nodes then point to the same parent, children and arguments, so freeing
// both as whole trees would free those twice. Line, column, parameter link, function definition,
// optimise number, attributes size and packed offsets keep what this node had.
void TCairnExprToken::Copy(const TCairnExprToken& Other) {
  if (&Other == this) return;
  FTokenLiteral = Other.FTokenLiteral;
  FTokenType = Other.FTokenType;
  FTokenOperator = Other.FTokenOperator;
  FOptimizeLevel = Other.FOptimizeLevel;
  FOptimizeCount = Other.FOptimizeCount;
  FOptimizeCost = Other.FOptimizeCost;
  FLevel = Other.FLevel;
  FFieldName = Other.FFieldName;
  FFieldNumber = Other.FFieldNumber;
  FSourceAlias = Other.FSourceAlias;
  FDataSource = Other.FDataSource;
  FSourceObject = Other.FSourceObject;
  FIsParameter = Other.FIsParameter;
  CopyValue(Other);
  FPartialLength = Other.FPartialLength;
  FCaseInsensitive = Other.FCaseInsensitive;
  FDescending = Other.FDescending;
  FUpperExpToken = Other.FUpperExpToken;
  FLeftExpToken = Other.FLeftExpToken;
  FRightExpToken = Other.FRightExpToken;
  FArgumentExpTokens = Other.FArgumentExpTokens;
}

// Gives the node another's type but no value: it becomes NULL with zeroed bytes. From a string
// node of data size 21, this one gets a data size of 1 and remembers 21 in FAttributesSize.
void TCairnExprToken::CopyAttributes(const TCairnExprToken& Other) {
  FIsNull = true;
  FInvalidValue = Other.FInvalidValue;
  FDataType = Other.FDataType;
  FSubType = Other.FSubType;
  FDataDecimals = Other.FDataDecimals;
  FAttributesSize = Other.FDataSize;
  if (IsStringOrMemo(FDataType, FSubType)) {
    SetDataSize(1);
  } else {
    // Size 0 without releasing the buffer: the parameter's value is written into it later.
    FDataSize = 0;
    EnsureValueRoom(MinValueBufferSize);
  }
  std::fill(FValue.begin(), FValue.end(), uint8_t(0));
}

// Compares this node alone, without visiting children or arguments; a caller that wants tree
// equality has to walk both trees. Names match without regard to case, and literals are not
// compared.
bool TCairnExprToken::Compare(const TCairnExprToken& Other) const {
  if (FTokenType != Other.FTokenType || FTokenOperator != Other.FTokenOperator) return false;
  if (CompareTextNoCase(FFieldName, Other.FFieldName) != 0) return false;
  if (CompareTextNoCase(FSourceAlias, Other.FSourceAlias) != 0) return false;
  if (FPartialLength != Other.FPartialLength || FCaseInsensitive != Other.FCaseInsensitive ||
      FDescending != Other.FDescending || FDataType != Other.FDataType ||
      FSubType != Other.FSubType || FDataSize != Other.FDataSize ||
      FDataDecimals != Other.FDataDecimals)
    return false;
  // Only constants have their value compared, because in other nodes the buffer holds the result
  // of an evaluation rather than part of the expression.
  if (FTokenType == etCONST) {
    if (FIsNull != Other.FIsNull) return false;
    const size_t Count = size_t(std::max(FDataSize, 0));
    if (FValue.size() < Count || Other.FValue.size() < Count) return false;
    if (Count && std::memcmp(FValue.data(), Other.FValue.data(), Count) != 0) return false;
  }
  return true;
}

// Tests whether the buffer holds the value this node already has, by the rules of the node's data
// type. A buffer too short for the type, or an unknown type, counts as different. The NULL flag is
// not consulted.
bool TCairnExprToken::CompareValue(std::span<const uint8_t> Buffer, int32_t BufferDataSize) const {
  auto Have = [&](size_t Width) { return Buffer.size() >= Width && FValue.size() >= Width; };
  switch (FDataType) {
    case dtString:
    case dtBlob: {
      if (BufferDataSize != FDataSize || BufferDataSize < 0) return false;
      const size_t Count = size_t(BufferDataSize);
      if (!Have(Count)) return false;
      return Count == 0 || std::memcmp(Buffer.data(), FValue.data(), Count) == 0;
    }
    case dtDate:
    case dtInteger:
      return Have(4) && GetUInt32(Buffer.data()) == GetUInt32(FValue.data());
    case dtBoolean:
      // Any nonzero word is true, so 1 and 0xFFFF match here though their bytes differ.
      return Have(2) && (GetUInt16(Buffer.data()) == 0) == (GetUInt16(FValue.data()) == 0);
    case dtSmallInt:
    case dtWord:
      return Have(2) && GetUInt16(Buffer.data()) == GetUInt16(FValue.data());
    case dtFloat:
    case dtTimestamp: {
      if (!Have(8)) return false;
      double A, B;
      std::memcpy(&A, Buffer.data(), 8);
      std::memcpy(&B, FValue.data(), 8);
      // Compared as numbers, not bytes: 0.0 equals -0.0, and a NaN never matches, not even itself.
      return A == B;
    }
    case dtDecimal: {
      if (!Have(BcdRecordSize)) return false;
      try {
        // Both records are converted first, so two encodings that convert to the same amount are
        // equal.
        const TCurrency A = BcdValueToCurrency(TCairnBcd::ReadFrom(
            std::span<const uint8_t, BcdRecordSize>(Buffer.data(), BcdRecordSize)));
        const TCurrency B = BcdValueToCurrency(TCairnBcd::ReadFrom(
            std::span<const uint8_t, BcdRecordSize>(FValue.data(), BcdRecordSize)));
        return A == B;
      } catch (const EConvertError&) {
        return false;  // a false result only causes recomputation
      }
    }
    case dtLargeInt:
      return Have(8) && GetUInt64(Buffer.data()) == GetUInt64(FValue.data());
    default:
      return false;
  }
}

// ---- parameter presentation ----

bool TCairnExprToken::IsLongStringParam() const {
  // The terminator is taken off before the test: a data size of 513 is 512 characters and stays a
  // string, while 514 is presented as a memo.
  return FDataType == dtString && FDataSize - 1 > MaxParamStringLength;
}

uint8_t TCairnExprToken::GetParamDataType() const {
  return IsLongStringParam() ? uint8_t(dtBlob) : FDataType;
}

uint8_t TCairnExprToken::GetParamSubType() const {
  return IsLongStringParam() ? uint8_t(subMemo) : FSubType;
}

int32_t TCairnExprToken::GetParamDataSize() const {
  // The 8 bytes are the length and slot pair that GetParamData writes in place of the text or
  // BLOB.
  return (IsLongStringParam() || FDataType == dtBlob) ? 8 : FDataSize;
}

void TCairnExprToken::GetParamData(std::span<uint8_t> Buffer,
                                   std::vector<std::vector<uint8_t>>& BlobBuffers) const {
  // The type, subtype and size getters and this method all rest on IsLongStringParam, so they must
  // keep agreeing on how a value is presented.
  const int32_t Size = GetParamDataSize();
  if (Size < 0 || Buffer.size() < size_t(Size))
    throw Exception("Parameter buffer is too small for the parameter value");
  if (IsLongStringParam() || FDataType == dtBlob) {
    if (FIsNull) {
      PutUInt32(Buffer.data(), 0);
      PutUInt32(Buffer.data() + 4, 0);
      return;
    }
    // Presented as a memo, the text travels without its terminator.
    int32_t Length = FDataSize;
    // A 600-character string has data size 601 and sends 600 bytes; with BlobBuffers empty
    // beforehand its slot is 1. BLOBs of other subtypes keep their full size.
    if (GetParamSubType() == subMemo && Length > 0) --Length;
    Length = std::clamp<int32_t>(Length, 0, int32_t(FValue.size()));
    BlobBuffers.emplace_back(FValue.begin(), FValue.begin() + Length);
    PutUInt32(Buffer.data(), uint32_t(Length));
    // Read after the append, so the size is already the index plus one.
    PutUInt32(Buffer.data() + 4, uint32_t(BlobBuffers.size()));
    return;
  }
  const size_t Have = std::min<size_t>(FValue.size(), size_t(Size));
  if (Have) std::memcpy(Buffer.data(), FValue.data(), Have);
  // Zeroes what the node's buffer could not supply, so no earlier content of the caller's buffer
  // remains within the value.
  std::fill(Buffer.begin() + Have, Buffer.begin() + Size, uint8_t(0));
}

// ---- node predicates ----

bool TCairnExprToken::IsUpperLowerToken() const {
  return FTokenType == etFUNC && (FTokenOperator == eoUPPER || FTokenOperator == eoLOWER);
}

// Demands exactly one argument, present and a plain field; UPPER over a nested expression does not
// qualify.
bool TCairnExprToken::IsUpperLowerOfFieldToken() const {
  return IsUpperLowerToken() && FArgumentExpTokens.size() == 1 && FArgumentExpTokens[0] &&
         FArgumentExpTokens[0]->FTokenType == etFIELD;
}

bool TCairnExprToken::IsTextSearchToken() const {
  return FTokenType == etFUNC && FTokenOperator == eoTEXTSEARCH;
}

// ---- packed record ----

int32_t TCairnExprToken::GetTotalPackSize() const {
  // The exact record length: a node with literal "42", no field name and a data size of 4 takes 76
  // + 2 + 0 + 4 + 35 = 117 bytes.
  return PackedItemCount * 4 + int32_t(FTokenLiteral.size()) + int32_t(FFieldName.size()) +
         std::max(FDataSize, 0) + PackedFixedBytes;
}

int32_t TCairnExprToken::CopyToBuffer(std::vector<uint8_t>& Buffer, int32_t Position) const {
  TRecordWriter W(Buffer, Position);
  W.Text(FTokenLiteral);
  W.Byte(FTokenType);
  W.Byte(FTokenOperator);
  W.Byte(FOptimizeLevel);
  W.Text(FFieldName);
  W.Word(FFieldNumber);
  W.Int32(std::max(FDataSize, 0));
  // Uses the same clamped size as the item before it, because CopyFromBuffer rejects the record if
  // the two differ.
  W.Value(FValue, uint32_t(std::max(FDataSize, 0)));
  W.Byte(FIsNull ? 1 : 0);
  W.Int32(FPartialLength);
  W.Byte(FCaseInsensitive ? 1 : 0);
  W.Byte(FDescending ? 1 : 0);
  W.Byte(FDataType);
  W.Byte(FSubType);
  W.Byte(FDataDecimals);
  W.Int32(FLeftPackOffset);
  W.Int32(FRightPackOffset);
  // Only present arguments travel: the reader fills every slot it announces.
  W.Int32(int32_t(std::count_if(FArgumentExpTokens.begin(), FArgumentExpTokens.end(),
                                [](const TCairnExprToken* A) { return A != nullptr; })));
  W.Int32(FArgumentsPackOffset);
  FPackPos = W.Position();
  return FPackPos;
}

int32_t TCairnExprToken::CopyFromBuffer(std::span<const uint8_t> Buffer, int32_t Position) {
  // The whole record is read into locals and checked before the first member changes, so a record
  // refused by a check leaves the node as it was.
  TRecordReader R(Buffer, Position);
  std::string Literal = R.Text("literal");
  const uint8_t Kind = R.Byte("kind");
  const uint8_t Operator = R.Byte("operator");
  if (Operator > ExprOperatorMax) MalformedRecord("operator");
  const uint8_t Optimize = R.Byte("optimize level");
  if (Optimize > olFull) MalformedRecord("optimize level");
  std::string FieldName = R.Text("field name");
  const uint16_t FieldNumber = R.Word("field number");
  const int32_t Size = R.Int32("data size");
  if (Size < 0) MalformedRecord("data size");
  // The value's own length must equal the data size just read. The result is a view, so Buffer has
  // to stay alive until the copy below.
  std::span<const uint8_t> Bytes = R.Item(Size, "value");
  const bool Null = R.Byte("null flag") != 0;
  const int32_t Partial = R.Int32("partial length");
  const bool CaseInsensitive = R.Byte("case flag") != 0;
  const bool Descending = R.Byte("descending flag") != 0;
  const uint8_t DataType = R.Byte("data type");
  const uint8_t SubType = R.Byte("sub type");
  const uint8_t Decimals = R.Byte("decimals");
  const int32_t Left = R.Int32("left offset");
  const int32_t Right = R.Int32("right offset");
  // The count is limited by the bytes left, before slots are allocated for it: with 250 bytes
  // remaining, 250 / 111 allows 2 arguments, and 3 is refused.
  const int32_t Count = R.Int32("argument count");
  const int32_t Arguments = R.Int32("arguments offset");
  // Every argument needs at least one record of its own after this one.
  if (Count < 0 || size_t(Count) > R.Remaining() / size_t(PackedItemCount * 4 + PackedFixedBytes))
    MalformedRecord("argument count");

  FTokenLiteral = std::move(Literal);
  FTokenType = TCairnExprTokenType(Kind);
  FTokenOperator = TCairnExprOperator(Operator);
  FOptimizeLevel = TCairnOptimizeLevel(Optimize);
  FFieldName = std::move(FieldName);
  FFieldNumber = FieldNumber;
  // Sizing comes before the copy so that the buffer has room; a size of 0 needs no room and copies
  // nothing.
  SetDataSize(Size);
  EnsureValueRoom(Size);
  if (Size) std::memcpy(FValue.data(), Bytes.data(), size_t(Size));
  FIsNull = Null;
  FPartialLength = Partial;
  FCaseInsensitive = CaseInsensitive;
  FDescending = Descending;
  FDataType = DataType;
  FSubType = SubType;
  FDataDecimals = Decimals;
  FLeftPackOffset = Left;
  FRightPackOffset = Right;
  FArgumentsPackOffset = Arguments;
  // Leaves null slots for the caller to fill; nodes listed here before are dropped without being
  // freed.
  ResetArgumentExpTokens(Count);
  FUnpackPos = R.Position();
  return FUnpackPos;
}

}  // namespace cairn
