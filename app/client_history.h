#pragma once
// One row of the client's audit trail, written through the main data module's History insert
// statement with the signed-in user's full name and the current time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

// EventDate: the day the event concerns, or none for an event without a date.
void AddHistoryRow(TDataModule1& Module, int32_t PersonID, std::string_view ClientID,
                   std::string_view Event, std::optional<cairn::TDateTime> EventDate);

// Runs a stored statement of table Queries with its tokens (":Person_ID" ...) replaced by the
// values given, through the module's scratch query. Nothing happens for an empty or missing
// statement; returns whether one ran.
struct TStatementToken {
  std::string_view Token;
  std::string Value;
};
bool RunStoredStatement(TDataModule1& Module, std::string_view StatementName,
                        std::initializer_list<TStatementToken> Tokens);

}  // namespace bv
