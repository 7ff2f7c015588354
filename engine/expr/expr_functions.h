#pragma once
// The built-in functions of the expression language, computed on function nodes (etFUNC) of an
// evaluated tree: string, date and time, numeric, conditional, full-text and identity functions,
// CAST, the aggregates' per-row value and the application's custom functions.
//
// The tree walk hands every function node to EvaluateFunction together with a scope through which
// the function evaluates the arguments it needs (IF, IFNULL, COALESCE and CASE evaluate only the
// branch they return). A function writes its result into the node's own value buffer.
//
// Floating results are never NaN or infinite: ACOS, ASIN, COT, EXP, LOG and LOG10 give NULL on an
// argument outside their domain or an overflow; every other function raises the platform's
// general exception ("Invalid floating point operation", "Floating point overflow").

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/expr_token.h"
#include "engine/storage/field_definition.h"

namespace cairn {

// What a function needs of the running evaluation. The tree walk implements it for the duration
// of one EvaluateExprTokens call.
class TCairnFunctionScope {
 public:
  // The locale of the evaluation (0: byte order and the code page's own casing).
  virtual uint32_t LocaleID() const = 0;
  // Evaluates one argument sub-tree with the evaluation's record and callbacks.
  virtual void EvaluateArgument(TCairnExprToken& Argument) = 0;

 protected:
  ~TCairnFunctionScope() = default;
};

// The objects that supply column values (a cursor, a query source table) implement this to serve
// the functions that reach back into them. A query source table forwards the text searches to its
// cursor. Defaults answer as for an object without the service.
class TCairnFunctionDataSource {
 public:
  virtual ~TCairnFunctionDataSource() = default;
  // TEXTSEARCH: true when the column text holds the search words. ColumnText is the column value
  // over its data size less the terminator.
  virtual bool TextSearch(uint16_t FieldNum, std::string_view FieldName,
                          std::string_view ColumnText, std::string_view SearchText) {
    return false;
  }
  // TEXTOCCURS: how often the search words occur in the column text.
  virtual int32_t TextOccurs(uint16_t FieldNum, std::string_view FieldName,
                             std::string_view ColumnText, std::string_view SearchText) {
    return 0;
  }
  // LASTAUTOINC and IDENT_CURRENT: the table's last AutoInc value; only query source tables
  // answer.
  virtual std::optional<int32_t> LastAutoIncID() { return std::nullopt; }
  // The table name used in the names of custom-function parameters; empty when none.
  virtual std::string FunctionTableName() const { return {}; }
};

// Computes one function node: clears the NULL flag, evaluates the arguments the function uses
// through Scope and leaves the result (value, NULL flag, and where the function says so its data
// size) in the node. Errors of arguments reach the caller.
void EvaluateFunction(TCairnExprToken& ExpToken, TCairnFunctionScope& Scope);

// EXTRACT of an already evaluated argument 0; the operator names the part.
void EvaluateExtract(TCairnExprToken& ExpToken);

// ---- custom functions ----

// One call of an application-defined function as the engine manager receives it.
struct TCairnCustomFunctionRequest {
  std::string_view FunctionName;  // upper case
  uint16_t ParamCount = 0;
  uint8_t ResultDataType = 0;
  uint8_t ResultSubType = 0;
  // One definition per parameter: FieldNum (1-based), FieldName, DataType, SubType, DataSize,
  // DataDecimals and Offset set, everything else zero.
  std::span<const TCairnFieldDefinition> ParamDefinitions;
  // Per parameter, at its Offset, a has-value byte (1 value, 0 NULL) and DataSize value bytes.
  std::span<const uint8_t> RecordBuffer;
  // The bytes of BLOB parameters: the value's 32-bit slot n (n > 0) is BlobBuffers[n - 1].
  std::span<const std::vector<uint8_t>> BlobBuffers;
};

// Computes a call; no result (nullopt) gives NULL. With none installed the call goes to the
// process-wide engine manager's custom functions (NULL without a handler there).
using TCairnExprFunctionHandler =
    std::function<std::optional<std::vector<uint8_t>>(const TCairnCustomFunctionRequest& Request)>;
void SetCustomFunctionHandler(TCairnExprFunctionHandler Handler);

// A custom function that fails gives NULL for that row and the evaluation goes on; the failure
// is reported here so that it is not lost (a log). Empty: not reported.
using TCairnCustomFunctionErrorEvent =
    std::function<void(std::string_view FunctionName, std::string_view ErrorMessage)>;
void SetCustomFunctionErrorEvent(TCairnCustomFunctionErrorEvent Event);

// Evaluates the first ParamCount arguments, builds the parameter definitions and record and
// calls the handler.
void EvaluateCustomFunction(TCairnExprToken& ExpToken, TCairnFunctionScope& Scope);

// ---- sources of variation (tests install fixed ones) ----

// RAND draws from this: a uniform double in [0, 1). Empty restores the default generator.
using TCairnRandomFunction = std::function<double()>;
void SetRandomFunction(TCairnRandomFunction Random);
// CURRENT_GUID takes its text from this: "{8-4-4-4-12}" upper-case hex. Empty restores the
// default (a random GUID).
using TCairnGUIDFunction = std::function<std::string()>;
void SetGUIDFunction(TCairnGUIDFunction NewGUID);
// The dates and times of CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP come from the engine's
// clock (date_time.h, SetNowFunction).

// Largest text, in bytes with the terminator, that REPEAT and REPLACE may grow a text to (more
// only when the text itself is longer); a larger one raises the execution error (11950) instead
// of allocating without bound.
inline constexpr int64_t MaxStringFunctionResultSize = 16 * 1024 * 1024;

}  // namespace cairn
