#pragma once
// A field's value read and written with its empty state: an empty field reads as no value, and
// no value empties the field.

#include <cstdint>
#include <optional>

#include "engine/access/dataset/field.h"
#include "engine/support/currency.h"

namespace bv {

inline std::optional<int32_t> IntOf(const cairn::TField* F) {
  if (F->IsNull()) return std::nullopt;
  return F->AsInteger();
}

inline std::optional<cairn::TCurrency> CurrOf(const cairn::TField* F) {
  if (F->IsNull()) return std::nullopt;
  return F->AsCurrency();
}

inline void Put(cairn::TField* F, const std::optional<int32_t>& V) {
  if (V)
    F->SetAsInteger(*V);
  else
    F->Clear();
}

inline void Put(cairn::TField* F, const std::optional<cairn::TCurrency>& V) {
  if (V)
    F->SetAsCurrency(*V);
  else
    F->Clear();
}

}  // namespace bv
