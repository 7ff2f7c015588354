#pragma once
// The query designer's model and the SQL it makes: tables joined in turn (through the data
// dictionary's join for the pair, or one the user made), the fields selected, calculations with a
// GROUP BY of the other selected fields, search criteria and the sort. Names are written as the
// engine quotes identifiers; values reach the SQL only as literals the builder checks (numbers,
// dates in the session's "YYYY-MM-DD" form, texts through TCairnEngine::QuotedSQLStr). The model
// is kept in a designed report's template as JSON, so that the designer opens again as it was.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "deliveries/report_designer_data.h"

namespace bv {

enum TQueryJoinType : uint8_t { jtInnerJoin, jtLeftOuterJoin, jtRightOuterJoin };
// "INNER", "LEFT OUTER", "RIGHT OUTER".
const char* JoinTypeSQL(TQueryJoinType Type);

// A field of one of the query's tables, with the kind its values are written as.
struct TQueryField {
  std::string Table;
  std::string Field;
  TdaDataType DataType = dtString;
  friend bool operator==(const TQueryField&, const TQueryField&) = default;
};

// Joins Table (a table of the query) to an earlier one, Other: Fields of Table compared with
// OtherFields of Other, pair by pair, each with its operator ("=" when none is given).
struct TQueryJoin {
  std::string Table;
  std::string Other;
  TQueryJoinType Type = jtInnerJoin;
  std::vector<std::string> OtherFields;
  std::vector<std::string> Fields;
  std::vector<std::string> Operators;
  friend bool operator==(const TQueryJoin&, const TQueryJoin&) = default;
};

enum TQueryCalcFunction : uint8_t { qcSum, qcCount, qcMin, qcMax, qcAvg };
// "SUM", "COUNT", "MIN", "MAX", "AVG".
const char* CalcFunctionSQL(TQueryCalcFunction Function);

struct TQueryCalc {
  TQueryCalcFunction Function = qcSum;
  TQueryField Field;
  friend bool operator==(const TQueryCalc&, const TQueryCalc&) = default;
};
// The result field's name of a calculation: "SUM_Quantity".
std::string CalcFieldName(const TQueryCalc& Calc);

enum TQueryOperator : uint8_t {
  qoEquals,
  qoNotEquals,
  qoLess,
  qoLessOrEqual,
  qoGreater,
  qoGreaterOrEqual,
  qoLike,
  qoStartsWith,
  qoContains,
  qoInList,
  qoBetween,
  qoIsNull,
};
inline constexpr int QueryOperatorCount = qoIsNull + 1;
// How the designer names an operator: "=", "<>", ..., "LIKE", "starts with", "contains",
// "IN list", "BETWEEN", "IS NULL".
const char* QueryOperatorName(TQueryOperator Operator);

struct TQueryCriterion {
  TQueryField Field;
  TQueryOperator Operator = qoEquals;
  // The value as typed; an IN list separates its values by commas; BETWEEN has two.
  std::string Value;
  std::string Value2;
  bool Or = false;  // joined to the criterion before by OR, not AND
  friend bool operator==(const TQueryCriterion&, const TQueryCriterion&) = default;
};

struct TQuerySort {
  TQueryField Field;
  bool Descending = false;
  friend bool operator==(const TQuerySort&, const TQuerySort&) = default;
};

struct TQueryDesign {
  std::vector<std::string> Tables;  // in the order they were added
  std::vector<TQueryJoin> Joins;    // one for each table after the first
  std::vector<TQueryField> Fields;
  std::vector<TQueryCalc> Calcs;
  std::vector<TQueryCriterion> Criteria;
  std::vector<TQuerySort> Sort;
  friend bool operator==(const TQueryDesign&, const TQueryDesign&) = default;
};

// A name as the engine quotes identifiers: in double quotes, a double quote doubled.
std::string QuotedSQLName(std::string_view Name);
// "Table"."Field".
std::string QualifiedSQLName(const TQueryField& Field);

// A criterion's value as an SQL literal for its field's kind; raises cairn::Exception saying
// what is wrong with the value (a number that is not one, a date not written "YYYY-MM-DD").
std::string SQLLiteral(const TQueryField& Field, std::string_view Value);
// The criterion as SQL ("Items"."MEAL_ITEM" LIKE 'S%'); raises as SQLLiteral does.
std::string CriterionSQL(const TQueryCriterion& Criterion);

// The SELECT of the design; raises cairn::Exception for a design that makes none (no table, a
// table without its join, a value that is not sound).
std::string BuildQuerySQL(const TQueryDesign& Design);

// A join of the data dictionary (an rbJoin row) as the join of Table to Other: the row may name
// the pair either way round; FieldNames1, FieldNames2 and Operators list their items separated
// by ";" or ",". A left outer join read the other way round becomes a right outer join.
struct TDictionaryJoin {
  std::string TableName1, TableName2, JoinType, FieldNames1, FieldNames2, Operators;
};
TQueryJoin JoinFromDictionary(const TDictionaryJoin& Row, std::string_view Table,
                              std::string_view Other);
// The items of a join's list of fields or operators.
std::vector<std::string> DictionaryJoinItems(std::string_view List);
// Why a join of the data dictionary cannot be used, "" when it can: two tables that are one, no
// fields, lists of fields of different lengths, an operator the designer does not know, or a
// field that its table does not have (FieldsOf gives a table's fields), named in the text.
std::string DictionaryJoinFault(
    const TDictionaryJoin& Row,
    const std::function<std::vector<std::string>(const std::string& Table)>& FieldsOf);

// The design as the JSON object a template keeps ("designer"), and back; reading raises
// cairn::Exception for a text that is not one.
std::string QueryDesignJson(const TQueryDesign& Design);
TQueryDesign QueryDesignFromJson(std::string_view Json);

}  // namespace bv
