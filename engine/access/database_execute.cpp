// The database's ad-hoc statements. The statement runs through a query component (the given one,
// or one made here and freed afterwards): it is closed, bound to this database's session and
// name, given the SQL and the parameters, and executed; the result is its count of rows
// affected. The query component is built with its own task and fills in the rest of this
// routine; until then the database connects and reports that it cannot run the statement.

#include "engine/access/database.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {

int32_t TCairnDatabase::Execute(std::string_view SQL, const TCairnParams* Params,
                                TCairnQuery* Query) {
  Open();
  throw EDatabaseError("SQL statements need the query component, which is not part of this build");
}

}  // namespace cairn
