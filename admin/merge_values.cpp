/*
 * Turns single field values and name parts into the text a merge file carries, picking the
 * conversion by the field's data type.
 */
#include "admin/merge_values.h"

#include <initializer_list>

#include "engine/access/dataset/field.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/number_format.h"

namespace bv {

std::string CurrencyText(cairn::TCurrency Value) {
  return cairn::CurrToStrF(Value, cairn::ffCurrency, cairn::FormatSettings().CurrencyDecimals);
}

std::string MergeValueText(const cairn::TField& Field) {
  // Null is settled before the type is looked at, so the conversions below meet only fields that
  // hold a value.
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

std::string JoinedName(const std::string& First, const std::string& Middle,
                       const std::string& Last) {
  std::string Name;
  // The blank goes in only once Name holds something, so "Ann", "", "Lee" gives "Ann Lee".
  for (const std::string* Part : {&First, &Middle, &Last})
    if (!Part->empty()) Name += (Name.empty() ? "" : " ") + *Part;
  return Name;
}

}  // namespace bv
