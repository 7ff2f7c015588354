#pragma once
// User passwords as the server keeps them: never the password itself, but a salted PBKDF2
// (HMAC-SHA256) hash marked as such in the password text, so the configuration file keeps its
// layout (one text per user) and a reader can tell a hash from a password stored in clear by an
// older server:
//   "$pbkdf2-sha256$" iterations "$" salt (32 hex digits) "$" key (64 hex digits)

#include <cstdint>
#include <string>
#include <string_view>

namespace cairn::server {

inline constexpr std::string_view PasswordHashMarker = "$pbkdf2-sha256$";
// Iterations of new hashes; a stored hash carries its own count.
inline constexpr uint32_t PasswordHashIterations = 600000;
// The fewest iterations a server program may be told to use for new hashes.
inline constexpr uint32_t MinPasswordHashIterations = 1000;

// The iterations of new hashes where no count is given: PasswordHashIterations unless the server
// program was told otherwise (the test suite, which starts servers by the hundred).
uint32_t NewPasswordHashIterations();
void SetNewPasswordHashIterations(uint32_t Iterations);

// A new hash of the password with a fresh random salt.
std::string HashUserPassword(std::string_view Password,
                             uint32_t Iterations = NewPasswordHashIterations());

// True when the stored text is a well-formed hash; anything else is a password in clear.
bool IsHashedUserPassword(std::string_view Stored);

// True when the password is the one the stored hash was made from, compared in constant time.
// A stored text that is not a well-formed hash matches nothing.
bool VerifyUserPassword(std::string_view Stored, std::string_view Password);

}  // namespace cairn::server
