#pragma once
// The stored-query runner's rules: the stored statements it offers (names holding UPDATE, SELECT
// or DELETE), loading one, what the text in the window would do, its one parameter, and running
// it: a statement that changes data after the warning and with a History row, any other opened
// as a result. Every statement the engine prepares as anything but a SELECT counts as changing
// data, and the signed-in user's rights decide what may run.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/statement_kinds.h"
#include "engine/access/params.h"

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;

inline constexpr std::string_view QueriesTableMissingText =
    "The Queries table could not be located.";
inline constexpr std::string_view StoredStatementMissingText =
    "The selected SQL record could not be located.";
inline constexpr std::string_view StoredStatementEmptyText =
    "The selected SQL record in the Queries table appears to have an empty SQL statement.";
inline constexpr std::string_view IrreversibleChangesText =
    "This query could make irreversible changes to your data!\r\nExecute the query?";
inline constexpr std::string_view QueryCompletedText =
    "Successfully completed executing the query.";
inline constexpr std::string_view SystemQueryExecutedText = "System query executed.";

// Whether the data directory holds "Queries.dat" (a remote database: whether the table exists).
bool QueriesTableExists(TDataModule1& Module);

// The typed value of a statement's parameter: the first type it converts to of a floating-point
// number, a whole number, a date (in the workstation's short date format) and text.
void SetParameterValue(cairn::TCairnParam& Param, std::string_view Value);

// The History event of an executed statement: the stored statement's name (upper case) cut to
// 40 characters and trimmed, + " executed."; "System query executed." without one.
std::string ExecutedEvent(std::string_view StatementName);

class TQueryRunner {
 public:
  explicit TQueryRunner(TDataModule1& Module);
  ~TQueryRunner();

  // The stored statements offered, in name order; none without a Queries table.
  std::vector<std::string> StoredQueryNames();
  // The lines of the stored statement of that name; the name (upper case) becomes SQL_Name.
  // Raises the two load errors.
  std::vector<std::string> LoadStoredQuery(std::string_view Name);
  const std::string& SQL_Name() const { return FSQL_Name; }
  // A key typed into the text: the text is no longer the stored statement.
  void TextTyped() { FSQL_Name.clear(); }

  // The window's text after every change: whether it may run and the quick scan's answer.
  void SetText(std::vector<std::string> Lines);
  bool Executable() const { return FScan.Executable; }
  bool lUpdateQuery() const { return FScan.ChangesData; }

  // What Execute asks of the window.
  struct THooks {
    // The parameter dialog with its prompt; none when it was not confirmed.
    std::function<std::optional<std::string>(const std::string& Prompt)> AskParameter;
    // The engine's progress of the statement, 0 to 100.
    std::function<void(int Percent)> Progress;
    // Called once the run is decided, just before the statement runs (the hourglass).
    std::function<void()> Starting;
  };
  enum TOutcome : uint8_t { eoDeclined, eoExecuted, eoOpened };
  // Runs the text: the rights gate, the warning (for a text changing data by the scan or by the
  // engine), the parameter, then the run. eoOpened leaves the result open in Statement().
  TOutcome Execute(const THooks& Hooks);
  cairn::TCairnQuery& Statement() const { return *FStatement; }
  void Close();

 private:
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FStatement;
  std::unique_ptr<cairn::TCairnQuery> FLookup;
  std::vector<std::string> FLines;
  TLineScan FScan;
  std::string FSQL_Name;
  std::function<void(int Percent)> FProgress;
};

}  // namespace bv
