#pragma once
// The second report data module, of the alert and case-management reports: the events with
// their clients, case managers and notes, the recipients of each alert and the client of each,
// offered to the templates by pipeline name. The report dialogs replace the events query's text
// at run time; the module holds no rules of its own.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TCairnQuery;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDBPipeline;

class TDataModule3 {
 public:
  explicit TDataModule3(TDataModule1& Module);
  ~TDataModule3();
  TDataModule3(const TDataModule3&) = delete;
  TDataModule3& operator=(const TDataModule3&) = delete;

  cairn::TCairnQuery& Query(std::string_view Component) const;
  cairn::TDataSource& DataSource(std::string_view Component) const;
  TDBPipeline& Pipeline(std::string_view Name) const;
  // The alerts query's text as the module made it.
  static const std::string& AlertsText();

 private:
  TDataModule1& FModule;
  std::map<std::string, std::unique_ptr<cairn::TCairnQuery>> FQueries;
  std::map<std::string, std::unique_ptr<cairn::TDataSource>> FDataSources;
  std::vector<std::unique_ptr<TDBPipeline>> FPipelines;
};

}  // namespace bv
