#pragma once
// The small element objects a parsed SQL statement is made of, one per syntactic item: select-list
// items, SET and INSERT columns and their values, the column and index clauses of the definition
// statements, the ORDER BY and GROUP BY items and the JOIN ... ON conditions as written. The
// tables a statement names are in source_table.h.
//
// The statement parsers create and fill them, preparation resolves names and types in them and
// execution reads them, all as methods of the owning query manager; so their fields are plain
// public members named as the statement layer knows them. Each element keeps a reference to its
// query manager and owns every expression tree it holds.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/expr_token.h"
#include "engine/expr/expr_tree.h"
#include "engine/support/base_object.h"

namespace cairn {

class TCairnQueryManager;
class TCairnSourceTable;

enum TCairnResultCalculation : uint8_t {
  rcNone,
  rcSum,
  rcRunSum,
  rcMin,
  rcMax,
  rcAvg,
  rcStdDev,
  rcStdDevSum,
  rcCount,
  rcList,
};

// jtFullOuter is never produced: FULL joins are refused by the parser.
enum TCairnJoinType : uint8_t { jtNone, jtInner, jtLeftOuter, jtRightOuter, jtFullOuter };

enum TCairnMergeType : uint8_t {
  mtNone,
  mtUnion,
  mtUnionAll,
  mtIntersect,
  mtIntersectAll,
  mtExcept,
  mtExceptAll,
};

enum TCairnSubSelectType : uint8_t { stNone, stInsertSelect, stSubSelect };

// One select-list item; also, marked hidden, an aggregate inside a larger select expression.
class TCairnResultField : public TCairnBaseObject {
 public:
  explicit TCairnResultField(TCairnQueryManager& QueryManager) : FQueryManager(&QueryManager) {}

  const std::string& FieldName() const { return FFieldName; }
  // A changed name is stored; while the result name is empty, a name other than "*" becomes the
  // result name too.
  void SetFieldName(std::string_view Value);

  TCairnQueryManager* FQueryManager;
  TCairnSourceTable* FSourceTable = nullptr;  // set by preparation; null for expressions
  uint16_t FFieldNum = 0;
  std::string FAliasName;
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  uint16_t FDataSize = 0;
  uint8_t FDataDecimals = 0;
  std::string FResultName;
  bool FAutoResultName = true;  // derived, not given with AS
  uint16_t FResultNum = 0;      // 1-based position in the result
  uint8_t FResultDataType = 0;
  uint8_t FResultSubType = 0;
  uint16_t FResultDataSize = 0;
  uint8_t FResultDataDecimals = 0;
  bool FIsExpression = false;
  TCairnResultCalculation FCalculationType = rcNone;
  uint16_t FCountNum = 0;  // hidden count column of AVG and STDDEV
  uint16_t FSumNum = 0;    // hidden sum column of STDDEV
  bool FCountAll = false;  // COUNT(*)
  std::string FListSeparator = ",";
  bool FIsHidden = false;
  bool FIsAggregateExpression = false;
  std::string FExpressionLiteral;  // line breaks removed
  TCairnExprTree FExpressionTokens;
  std::string FResultExpressionLiteral;
  TCairnExprTree FResultExpressionTokens;  // the AS name: a column node named as the result

 private:
  std::string FFieldName;  // without correlation name; "*" for all columns
};

// One column of an UPDATE SET list or of an INSERT column list.
class TCairnUpdateField : public TCairnBaseObject {
 public:
  explicit TCairnUpdateField(TCairnQueryManager& QueryManager) : FQueryManager(&QueryManager) {}

  TCairnQueryManager* FQueryManager;
  TCairnSourceTable* FSourceTable = nullptr;
  std::string FFieldName;
  uint16_t FFieldNum = 0;
  std::string FAliasName;
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  uint16_t FDataSize = 0;
  uint8_t FDataDecimals = 0;
  std::string FExpressionLiteral;
  TCairnExprTree FExpressionTokens;  // the column node
};

// One value of INSERT ... VALUES, or the right side of one UPDATE assignment.
class TCairnUpdateValue : public TCairnBaseObject {
 public:
  explicit TCairnUpdateValue(TCairnQueryManager& QueryManager) : FQueryManager(&QueryManager) {}

  TCairnQueryManager* FQueryManager;
  std::string FExpressionLiteral;
  TCairnExprTree FExpressionTokens;
};

// One column clause of CREATE TABLE or ALTER TABLE. Each ...Set flag tells whether its clause was
// written: ALTER TABLE changes only those attributes.
class TCairnCreateField : public TCairnBaseObject {
 public:
  explicit TCairnCreateField(TCairnQueryManager& QueryManager) : FQueryManager(&QueryManager) {}

  TCairnQueryManager* FQueryManager;
  std::string FFieldName;
  std::string FNewFieldName;  // REDEFINE with a new name
  uint16_t FFieldNum = 0;     // set by ALTER TABLE preparation
  uint8_t FDataType = 0;      // 0 when no type was written
  uint8_t FSubType = 0;
  uint16_t FLength = 0;
  uint8_t FDecimals = 0;
  std::string FDescription;
  bool FDescriptionSet = false;
  bool FRequired = false;
  bool FRequiredSet = false;
  uint8_t FCharCase = 0;  // 0 no change, 1 lower case, 2 upper case
  bool FCharCaseSet = false;
  uint8_t FCompression = 0;
  bool FCompressionSet = false;
  std::string FMinimumValue;
  bool FMinimumValueSet = false;
  std::string FMaximumValue;
  bool FMaximumValueSet = false;
  std::string FDefaultValue;
  bool FDefaultValueSet = false;
  bool FAddField = false;
  bool FRedefineField = false;
  bool FDropField = false;
  uint16_t FAtPos = 0;  // ALTER TABLE ... AT n; 0 when not written
  std::string FExpressionLiteral;
  TCairnExprTree FExpressionTokens;  // the column node; it carries the parsed data type
  std::string FNewExpressionLiteral;
  TCairnExprTree FNewExpressionTokens;  // the new name of a REDEFINE
  bool FOnlyIfExists = false;           // IF EXISTS on REDEFINE and DROP
  bool FOnlyIfNotExists = false;        // IF NOT EXISTS on ADD
};

// One key column of an index clause.
class TCairnCreateIndexField : public TCairnBaseObject {
 public:
  explicit TCairnCreateIndexField(TCairnQueryManager& QueryManager)
      : FQueryManager(&QueryManager) {}

  TCairnQueryManager* FQueryManager;
  std::string FFieldName;
  bool FDescending = false;
  std::string FExpressionLiteral;
  TCairnExprTree FExpressionTokens;
};

// One index definition: CREATE INDEX, a PRIMARY KEY or UNIQUE clause, an ALTER TABLE index action
// or the TEXT INDEX clause.
class TCairnCreateIndex : public TCairnBaseObject {
 public:
  explicit TCairnCreateIndex(TCairnQueryManager& QueryManager) : FQueryManager(&QueryManager) {}

  TCairnQueryManager* FQueryManager;
  std::string FIndexName;
  std::vector<std::unique_ptr<TCairnCreateIndexField>> FFieldsList;
  bool FUnique = false;
  bool FCaseInsensitive = false;
  uint8_t FCompressionLevel = 0;  // 0 none, 1 duplicate byte, 2 trailing byte, 3 full
  bool FNoKeyStats = false;
  bool FAddIndex = false;
  bool FRedefineIndex = false;
  bool FDropIndex = false;
  bool FTextIndex = false;
  int32_t FLine = 0;  // the clause's position, for errors
  int32_t FColumn = 0;
};

class TCairnOrderByField : public TCairnBaseObject {
 public:
  explicit TCairnOrderByField(TCairnQueryManager& QueryManager) : FQueryManager(&QueryManager) {}

  TCairnQueryManager* FQueryManager;
  std::string FFieldName;
  std::string FAliasName;
  // The 1-based select-list position of an item written as a number (0 when the number cannot
  // be one), else resolved by preparation.
  uint16_t FFieldNum = 0;
  bool FDescending = false;
  std::string FExpressionLiteral;
  TCairnExprTree FExpressionTokens;
};

class TCairnGroupByField : public TCairnBaseObject {
 public:
  explicit TCairnGroupByField(TCairnQueryManager& QueryManager) : FQueryManager(&QueryManager) {}

  TCairnQueryManager* FQueryManager;
  std::string FFieldName;
  std::string FAliasName;
  uint16_t FFieldNum = 0;  // as for ORDER BY
  std::string FExpressionLiteral;
  TCairnExprTree FExpressionTokens;
};

// One JOIN ... ON condition as parsed; preparation takes the condition over into a join of the
// table it depends on and clears the reference here.
class TCairnJoinExpression : public TCairnBaseObject {
 public:
  TCairnJoinExpression(TCairnQueryManager& QueryManager, TCairnJoinType JoinType,
                       TCairnExprTree JoinTokens, TCairnSourceTable* TargetTable)
      : FQueryManager(&QueryManager),
        FJoinType(JoinType),
        FTargetTable(TargetTable),
        FJoinTokens(std::move(JoinTokens)) {}

  TCairnQueryManager* FQueryManager;
  TCairnJoinType FJoinType;
  TCairnSourceTable* FTargetTable;  // the table named after JOIN
  TCairnExprTree FJoinTokens;
};

}  // namespace cairn
