// The database's ad-hoc statements. The statement runs through a query component (the given one,
// or one made here and freed afterwards): it is closed, bound to this database's session and
// name, given the SQL and the parameters, and executed; the result is its count of rows
// affected.

#include <memory>

#include "engine/access/database.h"
#include "engine/access/query.h"

namespace cairn {

int32_t TCairnDatabase::Execute(std::string_view SQL, const TCairnParams* Params,
                                TCairnQuery* Query) {
  Open();
  std::unique_ptr<TCairnQuery> Own;
  if (Query == nullptr) {
    Own = std::make_unique<TCairnQuery>();
    Query = Own.get();
  }
  Query->Close();
  Query->SetSessionName(FSessionName);
  Query->SetDatabaseName(FDatabaseName);
  Query->SetSQLText(SQL);
  if (Params != nullptr) Query->Params().Assign(*Params);
  Query->ExecSQL();
  return Query->RowsAffected();
}

}  // namespace cairn
