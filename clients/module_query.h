#pragma once
// A query of a window or rules object's own on the main data module's session and database.

#include <memory>
#include <string_view>

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;

std::unique_ptr<cairn::TCairnQuery> NewModuleQuery(TDataModule1& Module, std::string_view Name,
                                                   std::string_view SQL = {}, bool Live = false);

}  // namespace bv
