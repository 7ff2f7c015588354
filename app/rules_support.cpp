/*
 * Writes audit rows and runs stored statements through queries the data module owns, and offers
 * small helpers for the busy pointer, whole numbers and table lookup. Both kinds of statement
 * close their shared query, set it up afresh and end in ExecAndClose, so it is closed again
 * whether or not the run succeeds.
 */
#include "app/rules_support.h"

#include <charconv>

#include "app/data_module1.h"
#include "app/text_routines.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

void AddHistoryRow(TDataModule1& Module, int32_t PersonID, std::string_view ClientID,
                   std::string_view Event, std::optional<TDateTime> EventDate) {
  AddHistoryRow(Module, THistoryRow{PersonID, std::string(ClientID), std::string(Event),
                                    EventDate, std::nullopt});
}

void AddHistoryRow(TDataModule1& Module, const THistoryRow& Row) {
  TCairnQuery& Insert = Module.Query("QueryInsertHistory");
  Insert.Close();
  // The query is shared and keeps its parameters between rows, so an absent value must be cleared,
  // or the row would take over the previous one's.
  if (Row.PersonID)
    Insert.ParamByName("Person_ID").SetAsInteger(*Row.PersonID);
  else
    Insert.ParamByName("Person_ID").Clear();
  if (Row.ClientID)
    Insert.ParamByName("Client_ID").SetAsString(*Row.ClientID);
  else
    Insert.ParamByName("Client_ID").Clear();
  Insert.ParamByName("Tran_Date").SetAsDateTime(Now());
  Insert.ParamByName("User").SetAsString(Row.User ? *Row.User : Module.cUserFullName);
  Insert.ParamByName("Event").SetAsString(Row.Event);
  if (Row.EventDate)
    Insert.ParamByName("Event_Date").SetAsDate(*Row.EventDate);
  else
    Insert.ParamByName("Event_Date").Clear();
  ExecAndClose(Insert);
}

void ExecAndClose(TCairnQuery& Statement) {
  try {
    Statement.ExecSQL();
  } catch (...) {
    Statement.Close();
    // The caller still gets the original error once the query is closed.
    throw;
  }
  Statement.Close();
}

bool RunStoredStatement(TDataModule1& Module, std::string_view StatementName,
                        std::initializer_list<TStatementToken> Tokens) {
  std::string Statement = Module.GetSQLStatement(*Module.QueryGetSQLStatement, StatementName);
  if (Statement.empty()) return false;
  // Replacement runs in list order over the text, so a token that begins another, such as
  // ":Person" and ":Person_ID", must come after the longer one. Values become part of the SQL and
  // must be written as SQL.
  for (const TStatementToken& T : Tokens) ReplaceAllText(Statement, T.Token, T.Value);
  TCairnQuery& Scratch = Module.Query("QueryTempHolder");
  Scratch.Close();
  Scratch.SetSQLText(Statement);
  ExecAndClose(Scratch);
  return true;
}

void SetBusyCursor(TDataModule1& Module, bool Busy) {
  if (Module.Hooks().SetBusyCursor) Module.Hooks().SetBusyCursor(Busy);
}

std::optional<int32_t> WholeNumber(std::string_view Text) {
  int32_t Value = 0;
  const char* End = Text.data() + Text.size();
  auto [Next, Error] = std::from_chars(Text.data(), End, Value);
  // from_chars stops at the first character it can't use, so Next must reach the end: "-5" passes,
  // while "42 ", "+42" and "2147483648" give none.
  if (Text.empty() || Error != std::errc() || Next != End) return std::nullopt;
  return Value;
}

bool TableExists(const TDataModule1& Module, std::string_view Name) {
  cairn::TCairnTable Probe;
  Probe.SetSessionName(Module.CairnSession1.SessionName());
  Probe.SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  Probe.SetTableName(Name);
  return Probe.Exists();
}

}  // namespace bv
