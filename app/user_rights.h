#pragma once
// The rights a staff member's letter grants. Every command and every use case that changes data
// asks the gate (TDataModule1::RequireRight) however it is reached, so a hidden menu item is
// never the only thing between a user and a change.

#include <cstdint>
#include <string_view>

#include "engine/support/platform_exceptions.h"

namespace bv {

enum TRightKind : uint8_t {
  rkRead,                  // see client records
  rkWrite,                 // add, edit or delete data
  rkReport,                // run and print reports
  rkUserPreferences,       // the user's own preferences
  rkTableMaintenance,      // the code tables and the configuration
  rkAdministratorUtility,  // deleting delivery credits, resetting first service dates, users
};

// The letter's place in "AWRO", counting from 1; 0 for any other text (empty included).
int RightsLetterPosition(std::string_view Letter);

// "A" everything; "W" all but table maintenance and the administrator utilities; "R" reads,
// reports and preferences; "O" reports only; any other letter nothing.
bool RightsAllow(std::string_view Letter, TRightKind Kind);

// A command or change the signed-in user's rights do not allow.
class ERightsRefused : public cairn::Exception {
 public:
  using Exception::Exception;
};

inline constexpr std::string_view RightsRefusedText =
    "Your user rights do not allow this. Please ask your administrator.";

}  // namespace bv
