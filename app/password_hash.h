#pragma once
// Staff passwords are stored as salted PBKDF2-HMAC-SHA256 hashes, never in clear:
// "PBKDF2-SHA256$<iterations>$<salt, hex>$<hash, hex>" (at most StoredPasswordHashLength
// characters, which the staff password field of a new data directory holds).

#include <cstddef>
#include <string>
#include <string_view>

namespace bv {

inline constexpr size_t StoredPasswordHashLength = 128;
inline constexpr unsigned PasswordHashIterations = 100000;

std::string HashPassword(std::string_view Password, unsigned Iterations = PasswordHashIterations);
// Compares in constant time; a stored text of another form never matches.
bool VerifyPassword(std::string_view Password, std::string_view Stored);

}  // namespace bv
