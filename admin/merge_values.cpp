#include "admin/merge_values.h"

#include "engine/access/dataset/field.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/number_format.h"

namespace bv {

std::string CurrencyText(cairn::TCurrency Value) {
  return cairn::CurrToStrF(Value, cairn::ffCurrency, cairn::FormatSettings().CurrencyDecimals);
}

std::string MergeValueText(const cairn::TField& Field) {
  if (Field.IsNull()) return {};
  switch (Field.DataType()) {
    case cairn::ftCurrency:
      return CurrencyText(Field.AsCurrency());
    case cairn::ftDate:
      return cairn::DateToStr(Field.AsDateTime());
    case cairn::ftDateTime:
      return cairn::DateTimeToStr(Field.AsDateTime());
    default:
      return Field.AsString();
  }
}

}  // namespace bv
