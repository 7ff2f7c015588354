#pragma once
// One node of an expression tree. Filters, SQL conditions, select lists, assigned values, column
// defaults and computed fields are all held as trees of these nodes. Each node carries its own
// value buffer, so evaluation leaves every node's result in the node itself.
//
// A node does not own its children or arguments: a whole tree is freed by FreeExprTokens
// (expr_tree.h), children and arguments first. Parents, operands and arguments are plain links.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/base_object.h"

namespace cairn {

struct TCairnFunctionDefinition;

// Node kinds. The numbers travel in packed trees.
enum TCairnExprTokenType : uint8_t {
  etNULL = 0,
  etUNARY = 1,
  etBINARY = 2,
  etCOMPARE = 3,  // never built; named in verifier messages
  etEXTBINARY = 4,
  etFIELD = 5,
  etCONST = 6,
  etTUPLE = 7,  // never built
  etFUNC = 8,
};

// A set of node kinds, bit n = kind n.
using TCairnExprTokenTypeSet = uint16_t;
constexpr TCairnExprTokenTypeSet ExprTokenTypeBit(TCairnExprTokenType Kind) {
  return TCairnExprTokenTypeSet(1u << Kind);
}
constexpr bool ExprTokenTypeInSet(TCairnExprTokenTypeSet Set, uint8_t Kind) {
  return Kind < 16 && ((Set >> Kind) & 1u) != 0;
}

// Operators and functions. The numbers travel in packed trees and must never change.
enum TCairnExprOperator : uint8_t {
  eoNOTDEFINED = 0,
  eoISBLANK,
  eoNOTBLANK,
  eoEQ,
  eoNE,
  eoGT,
  eoLT,
  eoGE,
  eoLE,
  eoNOT,
  eoAND,  // 10
  eoOR,
  eoTUPLE,
  eoFIELD,
  eoCONST,
  eoMINUS,
  eoPLUS,
  eoADD,
  eoSUB,
  eoMUL,
  eoDIV,  // 20
  eoSUM,
  eoRUNSUM,
  eoCOUNT,
  eoMIN,
  eoMAX,
  eoAVG,
  eoSTDDEV,
  eoLIKE,
  eoIN,
  eoSUBIN,  // 30
  eoUPPER,
  eoLOWER,
  eoBETWEEN,
  eoNOTBETWEEN,
  eoNOTLIKE,
  eoNOTIN,
  eoNOTSUBIN,
  eoSUBSTRING,
  eoREPLACE,
  eoPOS,  // 40
  eoOCCURS,
  eoTRIMLEADING,
  eoTRIMTRAILING,
  eoTRIMBOTH,
  eoLENGTH,
  eoLEFT,
  eoRIGHT,
  eoREPEAT,
  eoCONCAT,
  eoCAST,  // 50
  eoEXTRACTYEAR,
  eoEXTRACTMONTH,
  eoEXTRACTWEEK,
  eoEXTRACTDAY,
  eoEXTRACTDAYOFWEEK,
  eoEXTRACTDAYOFYEAR,
  eoEXTRACTHOUR,
  eoEXTRACTMINUTE,
  eoEXTRACTSECOND,
  eoEXTRACTMSECOND,  // 60
  eoMSECSYEARS,
  eoMSECSDAYS,
  eoMSECSHOURS,
  eoMSECSMINS,
  eoMSECSSECS,
  eoMSECSMSECS,
  eoIF,
  eoCOALESCE,
  eoIFNULL,
  eoABS,  // 70
  eoROUND,
  eoMOD,
  eoACOS,
  eoASIN,
  eoATAN,
  eoATAN2,
  eoCEILING,
  eoCOS,
  eoCOT,
  eoDEGREES,  // 80
  eoEXP,
  eoFLOOR,
  eoLOG,
  eoLOG10,
  eoPI,
  eoPOWER,
  eoRADIANS,
  eoRAND,
  eoSIGN,
  eoSIN,  // 90
  eoSQRT,
  eoTAN,
  eoTRUNCATE,
  eoTEXTSEARCH,
  eoTEXTOCCURS,
  eoLASTAUTOINC,
  eoIDENTCURRENT,
  eoCUSTOMFUNC,
  eoCURDATE,
  eoCURTIME,  // 100
  eoCURTIMESTAMP,
  eoCURGUID,
  eoSUBEXISTS,
  eoNOTSUBEXISTS,
  eoNULLIF,
  eoCASE,
  eoCASEOPTION,
  eoCASERESULT,
  eoLIST,  // 109
};

// =, <>, >, <, >= and <=.
constexpr bool IsComparisonOperator(uint8_t Operator) {
  return Operator >= eoEQ && Operator <= eoLE;
}
inline constexpr uint8_t ExprOperatorMax = eoLIST;
static_assert(eoAND == 10 && eoSUBIN == 30 && eoCAST == 50 && eoMOD == 72 && eoLIST == 109);

// How far an index resolves a condition (set by the cursor's optimiser).
enum TCairnOptimizeLevel : uint8_t { olNone = 0, olPartial = 1, olFull = 2 };

class TCairnExprToken : public TCairnBaseObject {
 public:
  // Size every value buffer has at least while the node holds a value.
  static constexpr int32_t MinValueBufferSize = 1024;
  // Longest string a parameter presents as a string; longer ones travel as memo BLOBs.
  static constexpr int32_t MaxParamStringLength = 512;

  TCairnExprToken();
  ~TCairnExprToken() override;
  TCairnExprToken(const TCairnExprToken&) = delete;
  TCairnExprToken& operator=(const TCairnExprToken&) = delete;

  // ---- properties ----
  const std::string& TokenLiteral() const { return FTokenLiteral; }
  void SetTokenLiteral(std::string_view Value) { FTokenLiteral = Value; }
  TCairnExprTokenType TokenType() const { return FTokenType; }
  void SetTokenType(TCairnExprTokenType Value) { FTokenType = Value; }
  TCairnExprOperator TokenOperator() const { return FTokenOperator; }
  void SetTokenOperator(TCairnExprOperator Value) { FTokenOperator = Value; }
  TCairnOptimizeLevel OptimizeLevel() const { return FOptimizeLevel; }
  void SetOptimizeLevel(TCairnOptimizeLevel Value) { FOptimizeLevel = Value; }
  int32_t OptimizeNumber() const { return FOptimizeNumber; }
  void SetOptimizeNumber(int32_t Value) { FOptimizeNumber = Value; }
  int32_t OptimizeCount() const { return FOptimizeCount; }
  void SetOptimizeCount(int32_t Value) { FOptimizeCount = Value; }
  int64_t OptimizeCost() const { return FOptimizeCost; }
  void SetOptimizeCost(int64_t Value) { FOptimizeCost = Value; }
  int32_t Level() const { return FLevel; }
  void SetLevel(int32_t Value) { FLevel = Value; }
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(std::string_view Value) { FFieldName = Value; }
  uint16_t FieldNumber() const { return FFieldNumber; }
  void SetFieldNumber(uint16_t Value) { FFieldNumber = Value; }
  const std::string& SourceAlias() const { return FSourceAlias; }
  void SetSourceAlias(std::string_view Value) { FSourceAlias = Value; }
  TCairnBaseObject* DataSource() const { return FDataSource; }
  void SetDataSource(TCairnBaseObject* Value) { FDataSource = Value; }
  TCairnBaseObject* SourceObject() const { return FSourceObject; }
  void SetSourceObject(TCairnBaseObject* Value) { FSourceObject = Value; }
  bool IsParameter() const { return FIsParameter; }
  void SetIsParameter(bool Value) { FIsParameter = Value; }
  bool IsNull() const { return FIsNull; }
  void SetIsNull(bool Value) { FIsNull = Value; }
  bool InvalidValue() const { return FInvalidValue; }
  void SetInvalidValue(bool Value) { FInvalidValue = Value; }
  int32_t PartialLength() const { return FPartialLength; }
  void SetPartialLength(int32_t Value) { FPartialLength = Value; }
  bool CaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool Value) { FCaseInsensitive = Value; }
  bool Descending() const { return FDescending; }
  void SetDescending(bool Value) { FDescending = Value; }
  uint8_t DataType() const { return FDataType; }
  void SetDataType(uint8_t Value) { FDataType = Value; }
  uint8_t SubType() const { return FSubType; }
  void SetSubType(uint8_t Value) { FSubType = Value; }
  int32_t DataSize() const { return FDataSize; }
  // Resizes the value buffer: 1 to 1024 gives exactly 1024 bytes, more grows it (never shrinks),
  // 0 releases it.
  void SetDataSize(int32_t Size);
  uint8_t DataDecimals() const { return FDataDecimals; }
  void SetDataDecimals(uint8_t Value) { FDataDecimals = Value; }
  int32_t Line() const { return FLine; }
  void SetLine(int32_t Value) { FLine = Value; }
  int32_t Column() const { return FColumn; }
  void SetColumn(int32_t Value) { FColumn = Value; }
  TCairnExprToken* UpperExpToken() const { return FUpperExpToken; }
  void SetUpperExpToken(TCairnExprToken* Value) { FUpperExpToken = Value; }
  TCairnExprToken* LeftExpToken() const { return FLeftExpToken; }
  void SetLeftExpToken(TCairnExprToken* Value) { FLeftExpToken = Value; }
  TCairnExprToken* RightExpToken() const { return FRightExpToken; }
  void SetRightExpToken(TCairnExprToken* Value) { FRightExpToken = Value; }
  TCairnExprToken* ParamExpToken() const { return FParamExpToken; }
  void SetParamExpToken(TCairnExprToken* Value) { FParamExpToken = Value; }
  int32_t LeftPackOffset() const { return FLeftPackOffset; }
  void SetLeftPackOffset(int32_t Value) { FLeftPackOffset = Value; }
  int32_t RightPackOffset() const { return FRightPackOffset; }
  void SetRightPackOffset(int32_t Value) { FRightPackOffset = Value; }
  int32_t ExtraPackOffset() const { return FExtraPackOffset; }
  void SetExtraPackOffset(int32_t Value) { FExtraPackOffset = Value; }
  int32_t ArgumentsPackOffset() const { return FArgumentsPackOffset; }
  void SetArgumentsPackOffset(int32_t Value) { FArgumentsPackOffset = Value; }
  const TCairnFunctionDefinition* FunctionDefinition() const { return FFunctionDefinition; }
  void SetFunctionDefinition(const TCairnFunctionDefinition* Value) { FFunctionDefinition = Value; }

  // ---- value buffer ----
  int32_t ValueBufferSize() const { return int32_t(FValue.size()); }
  uint8_t* Value() { return FValue.data(); }
  const uint8_t* Value() const { return FValue.data(); }
  std::span<uint8_t> ValueBuffer() { return FValue; }
  std::span<const uint8_t> ValueBuffer() const { return FValue; }

  // Typed access to the value in the engine's stored forms (little-endian; texts null-terminated).
  // The setters size the node (texts: length + 1) and clear the NULL flag; they leave the data
  // type alone.
  void SetStringValue(std::string_view Text);
  std::string StringValue() const;  // up to the first zero byte within the data size
  void SetBooleanValue(bool Value);
  bool BooleanValue() const;
  void SetInt16Value(int16_t Value);
  int16_t Int16Value() const;
  void SetWordValue(uint16_t Value);
  uint16_t WordValue() const;
  void SetInt32Value(int32_t Value);
  int32_t Int32Value() const;
  void SetInt64Value(int64_t Value);
  int64_t Int64Value() const;
  void SetFloatValue(double Value);
  double FloatValue() const;

  // ---- arguments (non-owning) ----
  const std::vector<TCairnExprToken*>& ArgumentExpTokens() const { return FArgumentExpTokens; }
  int32_t ArgumentCount() const { return int32_t(FArgumentExpTokens.size()); }
  TCairnExprToken* GetArgumentExpToken(int32_t Index) const;
  void SetArgumentExpToken(int32_t Index, TCairnExprToken* Value);
  void AddArgumentExpToken(TCairnExprToken* Value) { FArgumentExpTokens.push_back(Value); }
  // Empties the list (the argument nodes are not freed).
  void ClearArgumentExpTokens() { FArgumentExpTokens.clear(); }
  // Sets the list to Count empty slots.
  void ResetArgumentExpTokens(int32_t Count);

  // ---- copying and comparing ----
  void Copy(const TCairnExprToken& ExpTokenToCopy);
  void CopyValue(const TCairnExprToken& ExpTokenToCopy);
  void CopyAttributes(const TCairnExprToken& ExpTokenToCopy);
  // The size of the value a "?" last took its attributes from (a column's, say), 0 when none: the
  // room its value needs, which the statement gives it once prepared.
  int32_t AttributesSize() const { return FAttributesSize; }
  bool Compare(const TCairnExprToken& ExpTokenToCompare) const;
  bool CompareValue(std::span<const uint8_t> Buffer, int32_t BufferDataSize) const;

  // ---- parameter presentation ----
  uint8_t GetParamDataType() const;
  uint8_t GetParamSubType() const;
  int32_t GetParamDataSize() const;
  // Fixed-size values are copied byte for byte. A long string or BLOB is written as a signed
  // 32-bit length and a 32-bit slot index (never an address): the bytes themselves are appended to
  // BlobBuffers and the slot is their index there + 1 (0 for NULL, with length 0).
  void GetParamData(std::span<uint8_t> Buffer,
                    std::vector<std::vector<uint8_t>>& BlobBuffers) const;
  bool IsLongStringParam() const;

  // ---- node predicates ----
  bool IsUpperLowerToken() const;
  bool IsUpperLowerOfFieldToken() const;
  bool IsTextSearchToken() const;

  // ---- packed record ----
  int32_t GetTotalPackSize() const;
  // Writes the record at Position, growing Buffer as needed; returns the position after it.
  int32_t CopyToBuffer(std::vector<uint8_t>& Buffer, int32_t Position) const;
  // Reads a record at Position; returns the position after it. Every length is checked against
  // the buffer; a malformed record raises the engine's request error. The argument list becomes
  // the recorded count of empty slots.
  int32_t CopyFromBuffer(std::span<const uint8_t> Buffer, int32_t Position);

 private:
  std::string FTokenLiteral;
  TCairnExprTokenType FTokenType = etNULL;
  TCairnExprOperator FTokenOperator = eoNOTDEFINED;
  TCairnOptimizeLevel FOptimizeLevel = olNone;
  int32_t FOptimizeNumber = -1;
  int32_t FOptimizeCount = 0;
  int64_t FOptimizeCost = 0;
  int32_t FLevel = 0;
  std::string FFieldName;
  uint16_t FFieldNumber = 0;
  std::string FSourceAlias;
  TCairnBaseObject* FDataSource = nullptr;
  TCairnBaseObject* FSourceObject = nullptr;
  bool FIsParameter = false;
  int32_t FAttributesSize = 0;
  std::vector<uint8_t> FValue;
  bool FIsNull = false;
  bool FInvalidValue = false;
  int32_t FPartialLength = 0;
  bool FCaseInsensitive = false;
  bool FDescending = false;
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  int32_t FDataSize = 0;
  uint8_t FDataDecimals = 0;
  int32_t FLine = 0;
  int32_t FColumn = 0;
  TCairnExprToken* FUpperExpToken = nullptr;
  TCairnExprToken* FLeftExpToken = nullptr;
  TCairnExprToken* FRightExpToken = nullptr;
  TCairnExprToken* FParamExpToken = nullptr;
  std::vector<TCairnExprToken*> FArgumentExpTokens;
  int32_t FLeftPackOffset = 0;
  int32_t FRightPackOffset = 0;
  int32_t FExtraPackOffset = 0;
  int32_t FArgumentsPackOffset = 0;
  mutable int32_t FPackPos = 0;
  int32_t FUnpackPos = 0;
  const TCairnFunctionDefinition* FFunctionDefinition = nullptr;

  void ResizeValueBuffer(int32_t Size);
  void EnsureValueRoom(int32_t Size);
};

}  // namespace cairn
