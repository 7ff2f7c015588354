/*
 * Stores a select item's field name and fills an empty result name.
 */
#include "engine/sql/statement_elements.h"

namespace cairn {

void TCairnResultField::SetFieldName(std::string_view Value) {
  if (Value == FFieldName) return;
  FFieldName = Value;
  if (FResultName.empty() && Value != "*") FResultName = Value;
}

}  // namespace cairn
