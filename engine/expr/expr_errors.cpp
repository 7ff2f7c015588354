/*
 * Packs the names, message and position into an error context and hands it to the engine manager,
 * whose RaiseError must not return because RaiseExprError is declared noreturn.
 */
#include "engine/expr/expr_errors.h"

#include "engine/storage/engine_manager.h"

namespace cairn {

void RaiseExprError(uint16_t ErrorCode, std::string_view DatabaseName, std::string_view TableName,
                    std::string_view ErrorMessage, int32_t Line, int32_t Column) {
  TCairnErrorContext Context;
  Context.DatabaseName = DatabaseName;
  Context.TableName = TableName;
  Context.Message = ErrorMessage;
  Context.Line = Line;
  Context.Column = Column;
  GetEngineManager().RaiseError(ErrorCode, Context);
}

}  // namespace cairn
