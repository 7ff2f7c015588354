#pragma once
// The small editors' own steps beside the shared rules: documents whose name and description
// fill each other, stored statements that need both a name and a text, cuisines and diseases
// that stamp their own dates, the case-management choices that keep their usage letter, and the
// service list of the event codes.

#include <string>
#include <utility>
#include <vector>

#include "refdata/code_editor_rules.h"

namespace bv {

inline constexpr std::string_view BlankStatementText =
    "Either the name of the query or the query statement is blank.\r\nBoth must be completed in "
    "order to save this entry.";

// The names the program looks up in the stored statements, in the order the name list offers
// them (an empty entry first).
const std::vector<std::string>& StoredStatementNames();

class TDocsRules : public TCodeEditorRules {
 public:
  using TCodeEditorRules::TCodeEditorRules;
  void BeforePost(cairn::TDataSet& DataSet) override;
};

class TSQLStatementRules : public TCodeEditorRules {
 public:
  using TCodeEditorRules::TCodeEditorRules;
  void BeforePost(cairn::TDataSet& DataSet) override;
};

// Cuisines and diseases: their own date fields instead of the stamps.
class TOwnStampRules : public TCodeEditorRules {
 public:
  // CreateField gets today after an insert, Last_Updated now before each post.
  TOwnStampRules(TDataModule1& Module, const TCodeEditorDef& Def, TCodeTable& Table,
                 cairn::TCairnQuery& QueryGetLastID, cairn::TCairnQuery& QueryCheckForUsage,
                 std::string CreateField);
  void AfterInsert(cairn::TDataSet& DataSet) override;
  void BeforePost(cairn::TDataSet& DataSet) override;

 private:
  std::string FCreateField;
};

// Contact types ("C") and event types ("E") of the case-management choices.
class TCaseManagementChoiceRules : public TCodeEditorRules {
 public:
  TCaseManagementChoiceRules(TDataModule1& Module, const TCodeEditorDef& Def, TCodeTable& Table,
                             cairn::TCairnQuery& QueryGetLastID,
                             cairn::TCairnQuery& QueryCheckForUsage, std::string Usage);
  void AfterInsert(cairn::TDataSet& DataSet) override;
  void BeforePost(cairn::TDataSet& DataSet) override;

 private:
  std::string FUsage;
};

// The event codes' service choices: each service of the module's services table in its order
// (description, number), then "Case Management" as -1.
std::vector<std::pair<std::string, std::string>> EventCodeServiceChoices(TDataModule1& Module);

}  // namespace bv
