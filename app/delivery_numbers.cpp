/*
 * Hands out blocks of Deliv_ID numbers from a counter row, falling back on the highest number
 * stored when the counter holds none.
 */
#include "app/delivery_numbers.h"

#include "app/data_module1.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

namespace {

// Max over no rows is null, which leaves Last at 0 and gives 1.
int32_t FirstFreeDeliveryID(TDataModule1& Module) {
  TCairnQuery& Query = Module.Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText("Select Max( Deliv_ID )  as Last_Deliv_ID from Deliveries");
  int64_t Last = 0;
  try {
    Query.Open();
    if (!Query.Eof() && !Query.Fields()[0]->IsNull()) Last = Query.Fields()[0]->AsLargeInt();
  } catch (...) {
    Query.Close();
    throw;
  }
  Query.Close();
  return Last > 0 ? int32_t(Last + 1) : 1;
}

}  // namespace

int32_t ReserveDeliveryIDs(TDataModule1& Module, int32_t Count) {
  TCairnTable& Table = *Module.TableIDNumbers;
  return Module.WithCounterRow(Table, DeliveryCounterLockedText, [&] {
    TField* Counter = Table.FieldByName("DELIV_ID");
    // The counter is read under the lock, so the block below is this writer's alone.
    int32_t First = Counter->IsNull() ? 0 : Counter->AsInteger();
    if (First <= 0) First = FirstFreeDeliveryID(Module);
    // With First 10 and Count 3 the caller gets 10 to 12 and the counter is left at 14; 13 stays
    // unused.
    Counter->SetAsInteger(First + Count + 1);
    return First;
  });
}

}  // namespace bv
