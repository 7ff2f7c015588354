#pragma once
// The expression type verifier. One bottom-up walk over a parsed tree gives every node its data
// type, sub type, size and decimals, checks that operators and functions get operands of types
// they accept, converts string literals into DATE, TIME or TIMESTAMP constants where the other
// side needs one, gives "?" parameters the type of the other side, and on request rewrites a bare
// value in a boolean position into a comparison with TRUE. The first violation raises the owner's
// error; there is no recovery.

#include <bitset>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/support/base_object.h"
#include "engine/expr/expr_token.h"

namespace cairn {

// A set of engine data types or of sub types (bit n = code n).
using TCairnTypeSet = std::bitset<256>;

inline TCairnTypeSet MakeTypeSet(std::initializer_list<uint8_t> Codes) {
  TCairnTypeSet Set;
  for (uint8_t Code : Codes) Set.set(Code);
  return Set;
}

// Column-check event: looks the column of a reference node up, fills in its data type, sub type,
// size and decimals, and answers false when there is no such column.
using TCairnVerifyFieldEvent = std::function<bool(TCairnExprToken& ExpToken)>;

// Asked once per LASTAUTOINC or IDENT_CURRENT node when the owner is a query: creates a source
// table for TableName, adds it to the query's extra tables and returns it (it becomes the node's
// data source). Empty when the owner is no query.
using TCairnAddSourceTableEvent =
    std::function<TCairnBaseObject*(TCairnExprToken& ExpToken, std::string_view TableName)>;

class RURADIREdorUrederov : public TCairnBaseObject {
 public:
  // Longest fixed string or byte string a data-type expression may declare.
  static constexpr int32_t MaxDeclaredLength = 512;
  // Deepest tree verified (the depth a packed tree may have).
  static constexpr int32_t MaxVerifyDepth = 1024;

  explicit RURADIREdorUrederov(TCairnBaseObject* Owner = nullptr);
  ~RURADIREdorUrederov() override;

  TCairnBaseObject* Owner() const { return FOwner; }
  uint16_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(uint16_t Value) { FErrorCode = Value; }
  const std::string& ErrorDBName() const { return FErrorDBName; }
  void SetErrorDBName(std::string_view Value) { FErrorDBName = Value; }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(std::string_view Value) { FErrorTableName = Value; }
  const std::string& ErrorContext() const { return FErrorContext; }
  void SetErrorContext(std::string_view Value) { FErrorContext = Value; }
  const TCairnVerifyFieldEvent& OnVerifyField() const { return FOnVerifyField; }
  void SetOnVerifyField(TCairnVerifyFieldEvent Value) { FOnVerifyField = std::move(Value); }
  const TCairnAddSourceTableEvent& OnAddSourceTable() const { return FOnAddSourceTable; }
  void SetOnAddSourceTable(TCairnAddSourceTableEvent Value) {
    FOnAddSourceTable = std::move(Value);
  }

  // Verifies the whole tree. The root node stays the same object (a boolean rewrite turns it into
  // the comparison in place).
  void VerifyExpression(TCairnExprToken* Expression, bool TransformBooleans, bool AllowUnknownTypes,
                        bool SetupParameters);
  // Sizes a node typed by a data-type expression (CAST, column definitions) and checks its length
  // and scale arguments (arguments 1 and 2).
  void VerifyDataTypeToken(TCairnExprToken* ExpToken);
  // When Left is DATE, TIME or TIMESTAMP and Right a STRING constant, converts the constant in
  // place into Left's type.
  void VerifyDateTimeLiteral(TCairnExprToken* Left, TCairnExprToken* Right);

  // ---- checks: each raises on failure ----
  void CheckTypes(TCairnExprToken* ExpToken, const TCairnTypeSet& ValidDataTypes,
                  const TCairnTypeSet& ValidSubTypes, bool AllowUnknownTypes);
  void CheckUnaryTypes(TCairnExprToken* ExpToken, TCairnExprOperator Operator);
  void CheckBinaryTypes(TCairnExprOperator Operator, TCairnExprToken* Left, TCairnExprToken* Right);
  void CheckBinaryParamTypes(TCairnExprOperator Operator, TCairnExprToken* Left,
                             TCairnExprToken* Right);
  void CheckArgumentTypes(TCairnExprToken* Left, TCairnExprToken* Right, bool AllowUnknownTypes);
  void CheckArgumentParamTypes(TCairnExprToken* Left, TCairnExprToken* Right,
                               bool AllowUnknownTypes);
  void CheckCastTypes(TCairnExprToken* SourceToken, TCairnExprToken* TargetToken,
                      bool AllowUnknownTypes);
  void CheckStringTypes(TCairnExprToken* ExpToken);
  void CheckBlobTypes(TCairnExprToken* ExpToken);
  void CheckStringNumericDateTimeTypes(TCairnExprToken* ExpToken);
  void CheckBooleanTypes(TCairnExprToken* ExpToken);
  void CheckNumericTypes(TCairnExprToken* ExpToken);
  void CheckNumericDateTimeTypes(TCairnExprToken* ExpToken);
  void CheckIntegerTypes(TCairnExprToken* ExpToken);
  void CheckDateTimeTypes(TCairnExprToken* ExpToken);
  void CheckFieldTokenType(TCairnExprToken* ExpToken);
  void CheckConstantTokenType(TCairnExprToken* ExpToken);
  void CheckFieldConstantTokenType(TCairnExprToken* ExpToken);

  // ---- error raisers ----
  [[noreturn]] void ExpectedTypesError(const TCairnExprToken* ExpToken,
                                       const TCairnTypeSet& ExpectedDataTypes,
                                       const TCairnTypeSet& ExpectedSubTypes);
  [[noreturn]] void ExpectedTokenTypesError(const TCairnExprToken* ExpToken,
                                            TCairnExprTokenTypeSet ExpectedTokenTypes);
  [[noreturn]] void ExpectedExpressionError(const TCairnExprToken* ExpToken,
                                            std::string_view ExpectedExpression);
  [[noreturn]] void GeneralError(int32_t Line, int32_t Column, std::string_view ErrorMessage);
  [[noreturn]] void GeneralError(const TCairnExprToken* ExpToken, std::string_view ErrorMessage);

 private:
  TCairnBaseObject* FOwner;
  uint16_t FErrorCode = 0;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext;
  TCairnVerifyFieldEvent FOnVerifyField;
  TCairnAddSourceTableEvent FOnAddSourceTable;

  // Flags of the running VerifyExpression.
  bool FTransformBooleans = false;
  bool FAllowUnknownTypes = false;
  bool FSetupParameters = false;
  int32_t FDepth = 0;

  void VerifyToken(TCairnExprToken* ExpToken, TCairnExprToken* Parent);
  void VerifyUnary(TCairnExprToken* ExpToken);
  void VerifyBinary(TCairnExprToken* ExpToken);
  void VerifyExtBinary(TCairnExprToken* ExpToken);
  void VerifyField(TCairnExprToken* ExpToken);
  void VerifyFunction(TCairnExprToken* ExpToken);
  void VerifyCustomFunction(TCairnExprToken* ExpToken);
  void ApplyBranchRule(TCairnExprToken* ExpToken, int32_t FirstArgument, int32_t ArgumentCount,
                       std::string_view Name);
  void TransformBoolean(TCairnExprToken* ExpToken);
  // Gives a "?" parameter a type of its own when parameter typing is on.
  void SetupParameter(TCairnExprToken* ExpToken, uint8_t DataType, uint8_t SubType,
                      int32_t DataSize);
  void CheckTypesDefault(TCairnExprToken* ExpToken, const TCairnTypeSet& ValidDataTypes,
                         const TCairnTypeSet& ValidSubTypes) {
    CheckTypes(ExpToken, ValidDataTypes, ValidSubTypes, FAllowUnknownTypes);
  }
};

// The plain name the rest of the engine uses.
using TCairnExprVerifier = RURADIREdorUrederov;

// Words of the verifier's messages, exposed for callers that word the same lists.
// "NULL" followed by the names of the (type, sub type) pairs in both sets, "or" before the last.
std::string ExpectedTypesText(const TCairnTypeSet& DataTypes, const TCairnTypeSet& SubTypes);
// The names of the node kinds in the set, joined by ", ", "or" before the last.
std::string ExpectedTokenTypesText(TCairnExprTokenTypeSet TokenTypes);

}  // namespace cairn
