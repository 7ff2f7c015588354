#pragma once
// The rules every code-table editor shares, free of windows:
// - the stamps: a field whose name holds "CREATE" gets the current time after an insert, one
//   whose name holds "UPDATE" before every post;
// - Rule 1, numbering: a new code is one above the highest ("Max Of" the code field), 1 when
//   that is not positive;
// - Rule 2, usage guards before a delete, in order: a blocking guard that finds rows shows its
//   warning and refuses (ending the checks), a confirming one asks and goes on only on Yes;
// - Rule 3, carrying a changed code: refused when the code table already has the new code,
//   asked when rows use the old one, and then the updates and the record's own post made as one
//   change (TCodeTable), with a progress whose Cancel undoes all of it.
// Each editor's rules derive from TCodeEditorRules and run their own steps after these.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/access/dataset/variant.h"

namespace cairn {
class TCairnQuery;
class TDataSet;
}  // namespace cairn

namespace bv {

class TCodeTable;
class TDataModule1;

enum TGuardKind : uint8_t { gkBlocking, gkConfirming };

// A select of the rows that still use the code of the record being deleted.
struct TUsageGuard {
  TGuardKind Kind;
  std::string SQL;    // one parameter, which may occur several times
  std::string Param;  // its name
  std::string Field;  // the record's field whose value it takes
  std::string Message;
};

// How a changed code reaches the rows that use it. Every update takes the new code as NewParam
// and the old one as OldParam.
struct TCodeChange {
  std::string Field;
  std::string DuplicateSQL, DuplicateParam;  // the code table's rows with the new code
  std::string UsersSQL, UsersParam;          // the using rows of the old code
  std::string Confirmation;
  std::vector<std::string> Updates;
  std::string NewParam, OldParam;
  bool SkipEmptyOldCode = false;  // a code given for the first time carries nothing
  bool RecheckDuplicate = false;  // the duplicate check again after the question
};

// One editor of the family: its window class and caption, its table, and the data of the three
// rules that it applies as they are.
struct TCodeEditorDef {
  std::string FormClass;
  std::string Caption;
  std::string TableName;
  std::string IndexName;
  std::string IndexFieldNames;
  std::string Filter;
  // Rule 1: the field numbered, the select of its maximum and the column it gives.
  std::string NumberField, NumberSQL, NumberColumn;
  std::vector<TUsageGuard> Guards;
  std::optional<TCodeChange> Change;
};

// Every editor of the family, the small ones and the larger ones.
const std::vector<TCodeEditorDef>& CodeEditorFamily();
// The row of a window class; raises for a class not in the family.
const TCodeEditorDef& CodeEditorDef(std::string_view FormClass);

inline constexpr std::string_view DuplicatedChangeText =
    "Not able to save this change- it creates a duplicated Code.";

// A statement of a change and its parameters by name.
struct TChangeStatement {
  std::string SQL;
  std::vector<std::pair<std::string, cairn::Variant>> Params;
};

// Reports the step of a change under way (its statement's table and field) and the percent of
// the whole change done; false when the user stopped it.
using TChangeProgress = std::function<bool(const std::string& Step, int Percent)>;

class TCodeEditorRules {
 public:
  // QueryGetLastID and QueryCheckForUsage are the editor's own queries.
  TCodeEditorRules(TDataModule1& Module, const TCodeEditorDef& Def, TCodeTable& Table,
                   cairn::TCairnQuery& QueryGetLastID, cairn::TCairnQuery& QueryCheckForUsage);
  virtual ~TCodeEditorRules();
  TCodeEditorRules(const TCodeEditorRules&) = delete;
  TCodeEditorRules& operator=(const TCodeEditorRules&) = delete;

  // The editor's steps, run by its handlers after the window's own: the creation stamps and
  // Rule 1; the update stamps and Rule 3; Rule 2. A refusal throws cairn::EAbort.
  virtual void AfterInsert(cairn::TDataSet& DataSet);
  virtual void BeforePost(cairn::TDataSet& DataSet);
  virtual void BeforeDelete(cairn::TDataSet& DataSet);

  const TCodeEditorDef& Def() const { return FDef; }
  TDataModule1& Module() const { return FModule; }
  TCodeTable& Table() const { return FTable; }

  // The hourglass while the guards and checks query (true), and back (false).
  std::function<void(bool Busy)> SetBusy;
  // The progress of a change's updates; none: they run without one and cannot be stopped.
  // ProgressEnd when the updates are over, whichever way.
  TChangeProgress Progress;
  std::function<void()> ProgressEnd;

  // ---- The building blocks the editors' own rules use.
  // Every field whose upper-cased name holds Part set to now, the dataset put into edit first.
  static void StampFields(cairn::TDataSet& DataSet, std::string_view Part);
  // Rule 1 with the definition's select.
  int32_t NextNumber();
  // Whether the select, its parameter given Value, finds a row. An empty code is used by none.
  bool HasRows(std::string_view SQL, std::string_view Param, const cairn::Variant& Value);
  // Rule 2 over these guards, each with its field's value in the record.
  void CheckGuards(cairn::TDataSet& DataSet, const std::vector<TUsageGuard>& Guards);
  // Rule 3 for the record being edited.
  void CarryCodeChange(cairn::TDataSet& DataSet, const TCodeChange& Change);
  // Runs the statements in the table's change, with the progress (stopping throws EAbort).
  void RunInChange(const std::vector<TChangeStatement>& Statements);

 protected:
  // Shows a refusal (a warning) and abandons the operation.
  [[noreturn]] void Refuse(std::string_view Text);
  bool Ask(std::string_view Text);  // a Yes/No confirmation
  // The hourglass on or off (each change once).
  void Busy(bool Value) {
    if (FBusy == Value) return;
    FBusy = Value;
    if (SetBusy) SetBusy(Value);
  }
  TDataModule1& FModule;
  const TCodeEditorDef& FDef;
  TCodeTable& FTable;
  cairn::TCairnQuery& FQueryGetLastID;
  cairn::TCairnQuery& FQueryCheckForUsage;
  bool FBusy = false;
};

}  // namespace bv
