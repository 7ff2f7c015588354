#pragma once
// The shared table and query components of the main data module, as definitions.

#include <cstdint>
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

// How a query's result is edited: qkLive asks the engine for an editable result, qkReadOnly makes
// the component refuse edits, qkLiveReadOnly both (an editable result nobody may change here).
enum TQueryKind : uint8_t { qkPlain, qkLive, qkReadOnly, qkLiveReadOnly };

struct TModuleQueryDefinition {
  std::string Component;
  std::string Master;  // the dataset whose current row gives the parameters, or ""
  std::string SQL;     // "" when its users set the text at run time
  TQueryKind Kind = qkPlain;
  bool OtherModule = false;  // reads tables another module creates
};

// A data source of the module and the dataset it stands over.
struct TModuleDataSourceDefinition {
  std::string Component;
  std::string DataSet;
};

const std::vector<TModuleTableDefinition>& DataModule1Tables();
const std::vector<TModuleQueryDefinition>& DataModule1Queries();
const std::vector<TModuleDataSourceDefinition>& DataModule1DataSources();

}  // namespace bv
