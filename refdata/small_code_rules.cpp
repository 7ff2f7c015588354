/*
 * These are the record handlers of several small code editors, each adding its own steps to the
 * shared editor rules, plus two lists for drop-downs. The insert handlers fill in starting values,
 * and the post handlers complete, check or stamp the record before it is stored. Most of them run
 * the shared handler first and then their own step. The service list reads the module's shared
 * table and puts its position back afterwards.
 */
#include "refdata/small_code_rules.h"

#include "app/data_module1.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace bv {

using namespace cairn;

const std::vector<std::string>& StoredStatementNames() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers.
  static const std::vector<std::string> Names = {
      "",
      "ALL_ACTIVE_CLIENT_DEMOGRAPHICS",
      "ALR_CREATE_TABLE",
      "ALR_IMPORT_ROUTES",
      "ALR_IMPORT_XY",
      "CHILD_DEMOGRAPHIC_MEAL_COUNTS",
      "DELIVERY_REPORT_COUNTS_SELECTION",
      "DELIVERY_REPORT_COUNTS_SORT",
      "EXECUTE_ON_CLOSE",
      "EXECUTE_ON_OPEN",
      "EXECUTE_ON_POST",
      "EXECUTE_ON_SAVE_APPLICATION",
      "EXECUTE_ON_SAVE_APP_CONDITION",
      "EXECUTE_ON_SAVE_APP_DOCUMENT",
      "EXECUTE_ON_SAVE_DELIVERIES",
      "EXECUTE_ON_SAVE_RELATIONSHIP",
      "NEW_CLIENT_DEMOGRAPHICS",
      "CALC_NSI_ADL_IADL_SCORES",
      "POPULATE_URN",
  };
  return Names;
}

void TDocsRules::BeforePost(TDataSet& DataSet) {
  TCodeEditorRules::BeforePost(DataSet);
  TField* Name = DataSet.FieldByName("Doc_Name");
  TField* Description = DataSet.FieldByName("Doc_Description");
  // At most one of these two tests copies. With the name "Intake" and no description, the first
  // fills the description and the second then finds both filled; two blanks stay blank.
  if (!Name->AsString().empty() && Description->AsString().empty())
    Description->SetAsString(Name->AsString());
  if (!Description->AsString().empty() && Name->AsString().empty())
    Name->SetAsString(Description->AsString());
}

void TSQLStatementRules::BeforePost(TDataSet& DataSet) {
  TCodeEditorRules::BeforePost(DataSet);
  if (DataSet.FieldByName("QUERY_NAME")->AsString().empty() ||
      DataSet.FieldByName("QUERY_LINES")->AsString().empty())
    Refuse(BlankStatementText);
}

TOwnStampRules::TOwnStampRules(TDataModule1& Module, const TCodeEditorDef& Def, TCodeTable& Table,
                               TCairnQuery& QueryGetLastID, TCairnQuery& QueryCheckForUsage,
                               std::string CreateField)
    : TCodeEditorRules(Module, Def, Table, QueryGetLastID, QueryCheckForUsage),
      FCreateField(std::move(CreateField)) {}

// The shared insert handler is not called, so its steps do not run for these tables. The creation
// field gets a date without a time, while the post stamp below carries the time too.
void TOwnStampRules::AfterInsert(TDataSet& DataSet) {
  DataSet.FieldByName(FCreateField)->SetAsDateTime(Today());
}

void TOwnStampRules::BeforePost(TDataSet& DataSet) {
  DataSet.FieldByName("Last_Updated")->SetAsDateTime(Now());
}

TCaseManagementChoiceRules::TCaseManagementChoiceRules(TDataModule1& Module,
                                                       const TCodeEditorDef& Def, TCodeTable& Table,
                                                       TCairnQuery& QueryGetLastID,
                                                       TCairnQuery& QueryCheckForUsage,
                                                       std::string Usage)
    : TCodeEditorRules(Module, Def, Table, QueryGetLastID, QueryCheckForUsage),
      FUsage(std::move(Usage)) {}

void TCaseManagementChoiceRules::AfterInsert(TDataSet& DataSet) {
  TCodeEditorRules::AfterInsert(DataSet);
  DataSet.FieldByName("USAGE")->SetAsString(FUsage);
  DataSet.FieldByName("Create_Date")->SetAsDateTime(Today());
}

void TCaseManagementChoiceRules::BeforePost(TDataSet& DataSet) {
  TCodeEditorRules::BeforePost(DataSet);
  DataSet.FieldByName("Last_Updated")->SetAsDateTime(Now());
}

std::vector<std::pair<std::string, std::string>> EventCodeServiceChoices(TDataModule1& Module) {
  std::vector<std::pair<std::string, std::string>> Choices;
  TCairnTable& Services = Module.Table("TableServices");
  if (!Services.Active()) Module.OpenTable(Services, false);
  // The table is shared, so its current row is remembered and bound controls are detached while
  // the loop walks it. A table that had to be opened above stays open.
  const TBookmark Place = Services.GetBookmark();
  Services.DisableControls();
  for (Services.First(); !Services.Eof(); Services.Next())
    Choices.emplace_back(Services.FieldByName("Service_Desc")->AsString(),
                         Services.FieldByName("Service_ID")->AsString());
  if (Services.BookmarkValid(Place)) Services.GotoBookmark(Place);
  Services.EnableControls();
  // Added after the loop, so it comes last and is offered even when there are no services.
  Choices.emplace_back("Case Management", "-1");
  return Choices;
}

}  // namespace bv
