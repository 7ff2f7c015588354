/*
 * Gives the misuse messages of the engine, session and database components one named constant
 * each, so that callers raising the same error show the same text. The constants are inline views
 * of string literals: sources that include the header share one object for each, and nothing has
 * to be freed. A text with a placeholder takes one argument, the others none.
 */
#pragma once
// The texts of the connection components' misuse errors, raised as the dataset framework raises
// its own (DatabaseError, DatabaseErrorFmt: EDatabaseError, no code); "%s" stands for the name
// concerned.

#include <string_view>

#include "engine/access/dataset/db_errors.h"

namespace cairn {

inline constexpr std::string_view SEngineActive =
    "Cannot perform this operation when the engine is active";
inline constexpr std::string_view SEngineInactive =
    "Cannot perform this operation when the engine is not active";
inline constexpr std::string_view SSessionActive =
    "Cannot perform this operation on an active session";
inline constexpr std::string_view SSessionInactive =
    "Cannot perform this operation on an inactive session";
inline constexpr std::string_view SSessionNameMissing = "Session name is missing";
// The quotes belong to the text, so the name is passed bare: Main gives Session name 'Main' is not
// valid.
inline constexpr std::string_view SSessionNameInvalid = "Session name '%s' is not valid";
inline constexpr std::string_view SSessionNameExists = "Session name '%s' already exists";
inline constexpr std::string_view SAutoSessionActive =
    "Cannot perform this operation on the active auto-session";
inline constexpr std::string_view SAutoSessionExclusive =
    "The active auto-session can be the only active session";
inline constexpr std::string_view SAutoSessionExists = "This auto-session already exists";
inline constexpr std::string_view SDatabaseClosed =
    "Cannot perform this operation on a closed database";
// TCairnDBDataSet::SetDatabaseName raises this while the dataset still holds its database, even if
// the dataset itself is closed.
inline constexpr std::string_view SDatabaseOpen =
    "Cannot perform this operation on an open database";
inline constexpr std::string_view SDatabaseNameMissing = "Database name is missing";
inline constexpr std::string_view SDatabaseNameInvalid = "Database name '%s' is not valid";
inline constexpr std::string_view SDatabaseNameExists = "Database name '%s' already exists";
inline constexpr std::string_view SDatabaseInTransaction =
    "Database '%s' already has an active transaction";
inline constexpr std::string_view SDatabaseNoTransaction =
    "Database '%s' has no active transaction";
inline constexpr std::string_view SEngineNotInitialized =
    "The engine components have not been initialized";

}  // namespace cairn
