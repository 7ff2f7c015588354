#pragma once
// The code-table rules' tests: an editor's table and queries as its window holds them, with the
// rules bound to the table's events as the window binds them, on the fixture's data directory
// signed in as the administrator. Rows are read back as "value|value" texts.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "refdata/code_editor_rules.h"
#include "refdata/code_table.h"
#include "tests/app/sql_app_test.h"

namespace bv::testing {

// The table, the two queries and the rules of one editor of the family.
template <class TRules = TCodeEditorRules>
struct TEditorHarness {
  template <class... TArgs>
  TEditorHarness(TDataModule1& Module, const TCodeEditorDef& Def, TArgs&&... Args)
      : Table(Module),
        LastID(Query(Module, "QueryGetLastID")),
        Usage(Query(Module, "QueryCheckForUsage")),
        Rules(Module, Def, Table, *LastID, *Usage, std::forward<TArgs>(Args)...) {
    Table.SetName("Table1");
    Table.SetSessionName(Module.CairnSession1.SessionName());
    Table.SetDatabaseName(Module.CairnDatabase1.DatabaseName());
    Table.SetTableName(Def.TableName);
    if (!Def.IndexName.empty()) Table.SetIndexName(Def.IndexName);
    if (!Def.IndexFieldNames.empty()) Table.SetIndexFieldNames(Def.IndexFieldNames);
    if (!Def.Filter.empty()) {
      Table.SetFilter(Def.Filter);
      Table.SetFiltered(true);
    }
    Table.SetAfterInsert([this](cairn::TDataSet& D) { Rules.AfterInsert(D); });
    Table.SetBeforePost([this](cairn::TDataSet& D) { Rules.BeforePost(D); });
    Table.SetBeforeDelete([this](cairn::TDataSet& D) { Rules.BeforeDelete(D); });
    Module.BindErrorHandlers(Table, false);
  }
  ~TEditorHarness() { Table.Close(); }
  static std::unique_ptr<cairn::TCairnQuery> Query(TDataModule1& Module, const char* Name) {
    auto Q = std::make_unique<cairn::TCairnQuery>();
    Q->SetName(Name);
    Q->SetSessionName(Module.CairnSession1.SessionName());
    Q->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
    return Q;
  }
  // The table open on the first row whose Field holds Value.
  void OpenAt(const char* Field, const cairn::Variant& Value) {
    if (!Table.Active()) Table.Open();
    Table.Locate(Field, Value, {});
  }
  TCodeTable Table;
  std::unique_ptr<cairn::TCairnQuery> LastID;
  std::unique_ptr<cairn::TCairnQuery> Usage;
  TRules Rules;
};

class TRefdataTest : public TSqlAppTest {
 protected:
  void SetUp() override { SignIn("A"); }
  // Every row of the select, its columns joined by "|".
  std::vector<std::string> Rows(const std::string& SQL) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText(SQL);
    Query.Open();
    std::vector<std::string> Result;
    for (Query.First(); !Query.Eof(); Query.Next()) {
      std::string Row;
      for (int I = 0; I < Query.FieldCount(); ++I)
        Row += (I ? "|" : "") + Query.Fields()[I]->AsString();
      Result.push_back(Row);
    }
    Query.Close();
    return Result;
  }
  std::string Value(const std::string& SQL) {
    const std::vector<std::string> R = Rows(SQL);
    return R.empty() ? std::string("<none>") : R.front();
  }
  // Runs the operation and answers whether the rules refused it (a silent abort).
  template <class F>
  static bool Refused(F&& Operation) {
    try {
      Operation();
    } catch (const cairn::EAbort&) {
      return true;
    }
    return false;
  }
};

}  // namespace bv::testing
