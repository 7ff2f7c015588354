/*
 * Builds the editing query over the guideline rows and overwrites their levels from the built-in
 * table, one located row at a time.
 */
#include "refdata/poverty_guidelines.h"

#include "clients/module_query.h"
#include "engine/access/query.h"

namespace bv {

std::unique_ptr<cairn::TCairnQuery> NewPovertyGuidelinesQuery(TDataModule1& Module) {
  return NewModuleQuery(Module, "QueryPovertyGuidelines",
                        "Select Household_Size, Poverty_Guideline from Federal_Poverty_Guidelines\n"
                        "Order by Household_Size ",
                        true);
}

int RepopulateIncomeLevels(cairn::TCairnQuery& Query) {
  int Written = 0;
  for (int32_t Size = 1; Size <= static_cast<int32_t>(PovertyGuidelines2019.size()); ++Size) {
    // A size without a row is skipped and not counted.
    if (!Query.Locate("Household_Size", cairn::Variant(Size), {})) continue;
    Query.Edit();
    // Sizes start at 1 and the array at 0: size 3 takes element 2, 20780.
    Query.FieldByName("Poverty_Guideline")
        ->SetAsInteger(PovertyGuidelines2019[static_cast<size_t>(Size - 1)]);
    Query.Post();
    ++Written;
  }
  Query.First();
  return Written;
}

}  // namespace bv
