/*
 * Builds a query that the caller owns and puts it on the session and database of one the data
 * module already has.
 */
#include "clients/module_query.h"

#include "app/data_module1.h"
#include "engine/access/query.h"

namespace bv {

std::unique_ptr<cairn::TCairnQuery> NewModuleQuery(TDataModule1& Module, std::string_view Name,
                                                   std::string_view SQL, bool Live) {
  auto Query = std::make_unique<cairn::TCairnQuery>();
  const cairn::TCairnQuery& Any = Module.Query("QueryInsertHistory");
  Query->SetName(Name);
  Query->SetSessionName(Any.SessionName());
  Query->SetDatabaseName(Any.DatabaseName());
  Query->SetRequestLive(Live);
  // Without SQL the text stays unset, for the caller to supply before opening.
  if (!SQL.empty()) Query->SetSQLText(SQL);
  return Query;
}

}  // namespace bv
