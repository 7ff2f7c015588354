#pragma once
// The shared table and query components of the main data module, as definitions.

#include <string>
#include <vector>

namespace bv {

struct TModuleTableDefinition {
  std::string Component;
  std::string Table;  // as the program names it; resolved without regard to case or ".dat"
  std::string Index;  // "" for the primary index
  std::string Filter;
  bool ReadOnly = false;
};

struct TModuleQueryDefinition {
  std::string Component;
  std::string Master;        // the dataset whose current row gives the parameters, or ""
  std::string SQL;           // "" when its users set the text at run time
  bool OtherModule = false;  // reads tables another module creates
};

const std::vector<TModuleTableDefinition>& DataModule1Tables();
const std::vector<TModuleQueryDefinition>& DataModule1Queries();

}  // namespace bv
