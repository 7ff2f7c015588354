/*
 * Closes the module's open tables, then its open queries, appending each dataset it closed to the
 * caller's list, which is not emptied first and holds plain pointers to components the module
 * keeps owning.
 */
#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace bv {

void TDataModule1::CloseAllDataSets(std::vector<cairn::TDataSet*>& Closed) {
  std::vector<cairn::TCairnTable*> Tables;
  for (const std::unique_ptr<cairn::TCairnTable>* Table :
       {&TableConfig, &TableIDNumbers, &TableStaff})
    if (*Table) Tables.push_back(Table->get());
  for (auto& [Name, Table] : FTables) Tables.push_back(Table.get());
  for (cairn::TCairnTable* Table : Tables)
    if (Table->Active()) {
      CloseTable(*Table);
      // Listed only once closed, so a close that throws leaves its table out.
      Closed.push_back(Table);
    }
  std::vector<cairn::TCairnQuery*> Queries = {QueryGetSQLStatement.get(), QueryExecuteOnPost.get(),
                                              QueryGetLastID.get()};
  for (auto& [Name, Query] : FQueries) Queries.push_back(Query.get());
  for (cairn::TCairnQuery* Query : Queries)
    if (Query && Query->Active()) {
      Query->Close();
      Closed.push_back(Query);
    }
}

}  // namespace bv
