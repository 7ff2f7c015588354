#pragma once
// The report data module: the queries the report dialogs fill with SQL at run time, the fixed
// statistics queries, two in-memory tables (the label rows and the one row of report
// parameters) and the pipelines that offer them to the templates by name. The pipeline names
// are the contract with the template files; the module registers every pipeline in the main
// data module's registry while it lives.
//
// Queries take the parameters of a detail from the master's current row by name and run again
// when the master row changes. A query whose text is rebuilt for a report keeps its starting
// text (ResourceText) so that each run starts from the tokens again.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TCairnQuery;
class TCairnTable;
class TDataSet;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDBPipeline;
class TJITPipeline;
class TReportPipeline;

// The label filters' rule: a row whose diets share at least one with the chosen diets.
inline bool LabelDietMatches(int32_t DietRestr, int32_t LabelDiet) {
  return (DietRestr & LabelDiet) != 0;
}

// Closes the queries a report read, also after a failure, and unprepares those whose text
// was rebuilt for it.
void CloseReportQueries(const std::vector<cairn::TCairnQuery*>& Queries,
                        const std::vector<cairn::TCairnQuery*>& Rebuilt = {});

class TDataModule2 {
 public:
  // Builds the components and runs DataModuleCreate; a failure there is passed on, so that it
  // stops the start-up.
  explicit TDataModule2(TDataModule1& Module);
  // DataModuleDestroy (a failure is logged), then the components.
  ~TDataModule2();
  TDataModule2(const TDataModule2&) = delete;
  TDataModule2& operator=(const TDataModule2&) = delete;

  // Opens the report parameters table (made from its definitions when missing); a failure is
  // logged and passed on.
  void DataModuleCreate();
  // Closes it again; a failure is logged and passed on.
  void DataModuleDestroy();

  TDataModule1& Module() const { return FModule; }
  cairn::TCairnQuery& Query(std::string_view Component) const;
  cairn::TCairnTable& Table(std::string_view Component) const;
  cairn::TDataSource& DataSource(std::string_view Component) const;
  TReportPipeline& Pipeline(std::string_view Name) const;
  TDBPipeline& DBPipeline(std::string_view Name) const;
  TJITPipeline& JITPipeline1() const { return *FJITPipeline1; }
  std::vector<std::string> PipelineNames() const;
  std::vector<std::string> QueryNames() const;
  // The query's text as the module made it, and that text put back.
  const std::string& ResourceText(std::string_view Component) const;
  void RestoreResourceText(std::string_view Component);

  // The chosen diets of the label filters: the delivery report options form's nLabelDiet (0,
  // accepting nothing, until the form gives it).
  std::function<int32_t()> LabelDiet;
  void QueryLabelsAfterOpen(cairn::TDataSet& DataSet);
  void QueryLabelsFilterRecord(cairn::TDataSet& DataSet, bool& Accept);
  void MemTableLabelsFilterRecord(cairn::TDataSet& DataSet, bool& Accept);

 private:
  void CreateTables();
  void CreateQueries();
  void CreatePipelines();
  cairn::TDataSource& SourceOf(cairn::TDataSet& DataSet, std::string Name = {});
  cairn::TDataSource& SourceOfNothing(const std::string& Name);
  TDBPipeline& AddPipeline(std::string_view Name, cairn::TDataSource& Source);

  TDataModule1& FModule;
  std::map<std::string, std::unique_ptr<cairn::TCairnTable>> FTables;
  std::map<std::string, std::unique_ptr<cairn::TCairnQuery>> FQueries;
  std::map<std::string, std::string> FResourceTexts;
  // After the datasets, so that sources and pipelines go before what they stand over.
  std::map<std::string, std::unique_ptr<cairn::TDataSource>> FDataSources;
  std::vector<std::unique_ptr<TReportPipeline>> FPipelines;
  TJITPipeline* FJITPipeline1 = nullptr;
};

}  // namespace bv
