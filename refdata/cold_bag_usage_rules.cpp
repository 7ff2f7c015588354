/*
 * Turns diet bit masks into readable combinations and back into table rows.
 * MissingCombinationItems writes each mask as its text, a TAB and the number;
 * CreateCombinationRows reads just the part after the TAB, so the two must agree on that layout. A
 * Null mask travels as an empty number and becomes Null again in the new row.
 */
#include "refdata/cold_bag_usage_rules.h"

#include <algorithm>

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

std::string ColdBagCombinationText(TDataModule1& Module, int32_t Mask) {
  if (Mask < 1) return "";
  TCairnTable& Diets = Module.Table("TableDietTypes");
  if (!Diets.Active()) Module.OpenTable(Diets, false);
  // Bit 31 is the sign of an int32_t, so at most bits 0 to 30 are read.
  const int32_t Rows = std::min(Diets.RecordCount(), 31);
  std::string Text;
  for (int32_t Bit = 0; Bit < Rows; ++Bit) {
    if ((Mask & (int32_t{1} << Bit)) == 0) continue;
    // Mask 5 has bits 0 and 2 set and so looks up Diet_ID 1 and 3.
    const Variant Code = Diets.Lookup("Diet_ID", Variant(Bit + 1), "Diet_Code");
    if (Code.IsClear()) continue;
    if (!Text.empty()) Text += " / ";
    Text += Code.AsString();
  }
  return Text;
}

std::vector<std::string> MissingCombinationItems(TDataModule1& Module, TCairnQuery& Query) {
  std::vector<std::string> Items;
  Query.Close();
  TScopeExit Closed([&Query] { Query.Close(); });
  Module.OpenQuery(Query);
  for (Query.First(); !Query.Eof(); Query.Next()) {
    TField* Mask = Query.FieldByName("Diet_Restr");
    const int32_t Value = Mask->AsInteger();
    Items.push_back(ColdBagCombinationText(Module, Value) + "\t" +
                    (Mask->IsNull() ? std::string() : std::to_string(Value)));
  }
  std::sort(Items.begin(), Items.end());
  return Items;
}

void CreateCombinationRows(TCairnTable& Usage, const std::vector<std::string>& Items) {
  for (const std::string& Item : Items) {
    if (Usage.State() == dsEdit || Usage.State() == dsInsert) Usage.Post();
    Usage.Append();
    const size_t Tab = Item.find('\t');
    // Ten characters hold the largest int32_t, 2147483647.
    const std::string Mask = Tab == std::string::npos ? std::string() : Item.substr(Tab + 1, 10);
    const std::optional<int32_t> Value = WholeNumber(Mask);
    if (Value)
      Usage.FieldByName("Diet_Restr")->SetAsInteger(*Value);
    else
      Usage.FieldByName("Diet_Restr")->Clear();
    Usage.Post();
  }
}

}  // namespace bv
