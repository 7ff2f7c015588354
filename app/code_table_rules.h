#pragma once
// The rules of the diet and service code tables. A diet's DIET_ID is its bit position plus one
// in every diet mask the program stores, so there can be at most 31 diets and a new diet must
// never take a number without a bit. Services are capped at 31 the same way.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace cairn {
class TCairnTable;
class TDataSet;
}  // namespace cairn

namespace bv {

class TDataModule1;

inline constexpr int32_t MaximumDietTypes = 31;
inline constexpr int32_t MaximumServices = 31;

inline constexpr std::string_view TooManyDietsText =
    "This program does not support more than 31 diet types. 31 have already been defined!";
inline constexpr std::string_view TooManyServicesText =
    "This program does not support more than 31 services. 31 have already been defined!";
inline constexpr std::string_view BlankDietIDText = "The Diet ID can't be left blank!";
inline constexpr std::string_view BlankDietCodeText =
    "The Diet Identifier (AKA Diet Code or Abbreviation) can't be left \nblank!";
inline constexpr std::string_view NoFreeDietIDText =
    "Every diet number from 1 to 31 is still used by stored diet selections, so no new diet "
    "type can be added.";

// A diet mask the program stores, with the field that holds its text ("" for none). Tables of
// other modules (Optional) are absent from many data directories. Deliveries come last: the
// restructuring rewrites the last year's inside its transaction and the older ones after it.
struct TDietMaskColumn {
  const char* Table;
  const char* Field;
  const char* Description;
  bool Optional;
};
// Every stored diet mask: the restructuring rewrites them all but the translations, which are
// rebuilt from the revised diets instead; the numbering of a new diet reads them all.
std::span<const TDietMaskColumn> DietMaskColumns();

class TCodeTableRules {
 public:
  explicit TCodeTableRules(TDataModule1& Module) : FModule(Module) {}

  // Binds the rules to the diet and service table components.
  void BindDiets(cairn::TCairnTable& Diets);
  void BindServices(cairn::TCairnTable& Services);

  void DietsBeforeInsert(cairn::TDataSet& DataSet);
  void DietsAfterInsert(cairn::TDataSet& DataSet);
  void DietsBeforePost(cairn::TDataSet& DataSet);
  void ServicesBeforeInsert(cairn::TDataSet& DataSet);

  // The identifier of a new diet: one above the highest while that stays at most 31, otherwise
  // the lowest number from 1 to 31 that neither a diet row nor any stored mask uses (a mask
  // still naming a deleted diet would silently gain the new one). 0 when there is none.
  int32_t NextDietID();
  // Every diet bit set in a stored mask (DietMaskColumns).
  uint32_t StoredDietMaskBits();

  // Set by the diet editor while it is shown: the diet list changed.
  std::function<void()> DietListChanged;

 private:
  int32_t RowCount(cairn::TDataSet& DataSet);
  TDataModule1& FModule;
};

}  // namespace bv
