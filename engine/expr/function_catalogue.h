#pragma once
// The catalogue of the expression language's functions: the built-in names with the node each
// becomes, the reading of a call (keyword separators, argument levels, optional parentheses), and
// the custom functions the application registers with the engine.
//
// The primary-expression level of the parser hands every identifier to ParseFunctionExpression
// first; only when that answers false is the identifier TRUE, FALSE, NULL or a column.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/custom_functions.h"
#include "engine/expr/expr_token.h"

namespace cairn {

class TCairnExprParser;

// How a built-in call is written.
enum TCairnFunctionSyntax : uint8_t {
  fsOneArgument,  // NAME ( e5 )
  fsAggregate,    // SUM ( e5 ) etc., only with aggregates allowed
  fsCount,        // COUNT ( e5 ), "*" allowed
  fsList,         // LIST ( e5 [ , e5 ] )
  fsStringFor,    // LEFT ( s FOR n )
  fsConcat,       // CONCAT ( a WITH b )
  fsSubstring,    // SUBSTRING ( s FROM start [ FOR length ] )
  fsReplace,      // REPLACE ( find WITH new IN s )
  fsFindIn,       // POS ( find IN s )
  fsTrim,         // TRIM ( LEADING | TRAILING | BOTH c FROM s )
  fsBlankTrim,    // LTRIM ( s ): an implicit blank first argument
  fsExtract,      // EXTRACT ( part FROM x )
  fsNoArguments,  // CURRENT_DATE [ ( ) ], PI [ ( ) ]
  fsRoundTo,      // ROUND ( x [ TO d ] )
  fsCommaPair,    // MOD ( a , b ), ATAN2 ( y , x )
  fsPower,        // POWER ( x TO y )
  fsRand,         // RAND [ ( [ [ RANGE ] n ] ) ]
  fsIf,           // IF ( c THEN a ELSE b ), IFNULL likewise
  fsNullIf,       // NULLIF ( a , b )
  fsCoalesce,     // COALESCE ( e1 { , e1 } )
  fsCase,         // CASE [ x ] WHEN w THEN r ... [ ELSE e ] END
  fsTextSearch,   // TEXTSEARCH ( text IN column )
  fsTableName,    // LASTAUTOINC ( table )
  fsCast,         // CAST ( x AS type )
};

struct TCairnBuiltInFunction {
  std::string_view Name;
  TCairnExprOperator Operator;
  TCairnFunctionSyntax Syntax;
};

// The built-in function of that name (without regard to case), or null.
const TCairnBuiltInFunction* FindBuiltInFunction(std::string_view Name);
// Every built-in entry, in catalogue order.
const std::vector<TCairnBuiltInFunction>& BuiltInFunctions();

// ---- custom functions ----

// Declared functions have at most this many parameters (their engine record holds 64 pairs).
inline constexpr int32_t MaxCustomFunctionParams = 64;

// What the expression front end reads of a custom function the engine defines.
struct TCairnCustomFunctionInfo {
  std::string FunctionName;
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  std::vector<TCairnCustomFunctionParam> Params;
  // The engine's own record of the function, kept on the node for evaluation.
  const TCairnFunctionDefinition* Definition = nullptr;
};

// Looks a custom function up by name (without regard to case). Tests install their own; with none
// installed the definitions of the process-wide engine manager are read.
using TCairnCustomFunctionLookup =
    std::function<std::optional<TCairnCustomFunctionInfo>(std::string_view FunctionName)>;
void SetCustomFunctionLookup(TCairnCustomFunctionLookup Lookup);
std::optional<TCairnCustomFunctionInfo> FindCustomFunction(std::string_view FunctionName);

// The largest field size a value of the type may have: strings 513 (512 characters and the
// terminator), wide strings 256, GUID 39, BLOB, bytes and variable bytes 513, fixed-size types
// their byte size, otherwise 0. Custom-function results are sized with it.
int32_t MaxFieldSizeOfType(uint8_t DataType, uint8_t SubType);

// ---- reading a call ----

// The current token is an identifier. When it names a built-in or custom function the whole call
// is read, Result is its node and the current token is the first one after the call; otherwise
// nothing is read and the answer is false. Syntax errors raise the parser's error.
bool ParseFunctionExpression(TCairnExprParser& Parser, uint8_t ParseOptions,
                             TCairnExprToken*& Result);

}  // namespace cairn
