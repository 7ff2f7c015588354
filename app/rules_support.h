#pragma once
// What the rules of the client's details share: a row of the client's audit trail (written
// through the main data module's History insert with the signed-in user's full name and the
// current time), the agency's stored statements run after a save, the busy pointer, and a whole
// number typed as text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;

// The rights check of the client dialogs: the signed-in user's letter is none of "AWRO".
inline constexpr std::string_view RightsErrorText =
    "An unanticipated User Permissions error has occurred... the application will now "
    "terminate.";
// What a window closing with a pending edit asks.
inline constexpr std::string_view SaveBeforeClosingText =
    "Save your changes to the data before closing this window?";

// Runs a statement and closes it, also when it fails.
void ExecAndClose(cairn::TCairnQuery& Statement);

// EventDate: the day the event concerns, or none for an event without a date. The statement
// keeps its parameters, so a second row of the same event need bind only its Event.
void AddHistoryRow(TDataModule1& Module, int32_t PersonID, std::string_view ClientID,
                   std::string_view Event, std::optional<cairn::TDateTime> EventDate);
// A row of the day's batch work, which concerns no one client (null Person_ID and Client_ID),
// or a row whose User is the name staff typed as the one who recorded the event; without a
// User, the signed-in user's full name.
struct THistoryRow {
  std::optional<int32_t> PersonID;
  std::optional<std::string> ClientID;
  std::string Event;
  std::optional<cairn::TDateTime> EventDate;
  std::optional<std::string> User;
};
void AddHistoryRow(TDataModule1& Module, const THistoryRow& Row);

// Runs a stored statement of table Queries with its tokens (":Person_ID" ...) replaced by the
// values given, through the module's scratch query. Nothing happens for an empty or missing
// statement; returns whether one ran.
struct TStatementToken {
  std::string_view Token;
  std::string Value;
};
bool RunStoredStatement(TDataModule1& Module, std::string_view StatementName,
                        std::initializer_list<TStatementToken> Tokens);

// The hourglass while Busy, through the module's hook.
void SetBusyCursor(TDataModule1& Module, bool Busy);

// Whether the module's database has a table of that name (the optional modules make theirs
// later: billing, lists).
bool TableExists(const TDataModule1& Module, std::string_view Name);

// A whole text as a number; none when it is not one.
std::optional<int32_t> WholeNumber(std::string_view Text);

}  // namespace bv
