#include "app/delivery_numbers.h"

#include <chrono>
#include <random>

#include "app/data_module1.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/engine_exception.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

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
  Module.OpenTableWithUpgrade(Table);
  TDataSetErrorEvent EditError = Table.OnEditError();
  Table.SetOnEditError(nullptr);
  TScopeExit RestoreEditError([&] { Table.SetOnEditError(std::move(EditError)); });
  try {
    std::mt19937 Random(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int Try = 0; Try < 100 && Table.State() != dsEdit; ++Try) {
      try {
        Table.Edit();
      } catch (const ECairnEngineError&) {
        const int Rounds = int(Random() % 20);
        for (int I = 0; I < Rounds; ++I)
          if (Module.Hooks().ProcessMessages) Module.Hooks().ProcessMessages();
      }
    }
    if (Table.State() != dsEdit) throw Exception(DeliveryCounterLockedText);
    TField* Counter = Table.FieldByName("DELIV_ID");
    // The counter is read under the lock, so the block below is this writer's alone.
    int32_t First = Counter->IsNull() ? 0 : Counter->AsInteger();
    if (First <= 0) First = FirstFreeDeliveryID(Module);
    Counter->SetAsInteger(First + Count + 1);
    Table.Post();
    Table.FlushBuffers();
    Table.Close();
    return First;
  } catch (...) {
    if (Table.State() == dsEdit) Table.Cancel();
    Table.Close();
    throw;
  }
}

}  // namespace bv
