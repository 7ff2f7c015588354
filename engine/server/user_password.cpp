// Salted password hashes.

#include "engine/server/user_password.h"

#include <nettle/memops.h>
#include <nettle/pbkdf2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <span>

#include "engine/server/server_random.h"

namespace cairn::server {

namespace {

// Turns a password into a text that holds marker, iteration count, salt and key, and checks a
// password against such a text. Hashing draws a fresh salt, derives the key and writes both in
// hex; verifying parses the text and derives again with the stored count and salt, so hashes of
// different counts work side by side. The one shared state is the atomic count for new hashes.
constexpr std::size_t SaltSize = 16;
constexpr std::size_t KeySize = 32;
// A stored count above this is not ours: refused rather than run for minutes.
constexpr uint32_t MaxIterations = 10000000;

using TSalt = std::array<uint8_t, SaltSize>;
using TKey = std::array<uint8_t, KeySize>;

struct THashParts {
  uint32_t Iterations = 0;
  TSalt Salt{};
  TKey Key{};
};

std::atomic<uint32_t> gNewHashIterations{PasswordHashIterations};

constexpr char HexDigits[] = "0123456789abcdef";

std::string ToHex(std::span<const uint8_t> Bytes) {
  std::string Text;
  Text.reserve(Bytes.size() * 2);
  for (uint8_t B : Bytes) {
    Text += HexDigits[B >> 4];
    Text += HexDigits[B & 15];
  }
  return Text;
}

// Lower case only, as ToHex writes; -1 for any other character.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Needs exactly two digits per byte: "3f" gives 3 << 4 | 15 = 63. After a bad digit the bytes
// before it are already written, so the output counts only on true.
bool FromHex(std::string_view Text, std::span<uint8_t> Bytes) {
  if (Text.size() != Bytes.size() * 2) return false;
  for (std::size_t I = 0; I < Bytes.size(); ++I) {
    const int High = HexValue(Text[2 * I]), Low = HexValue(Text[2 * I + 1]);
    if (High < 0 || Low < 0) return false;
    Bytes[I] = static_cast<uint8_t>(High << 4 | Low);
  }
  return true;
}

TKey DeriveKey(std::string_view Password, uint32_t Iterations, const TSalt& Salt) {
  TKey Key{};
  pbkdf2_hmac_sha256(Password.size(), reinterpret_cast<const uint8_t*>(Password.data()), Iterations,
                     Salt.size(), Salt.data(), Key.size(), Key.data());
  return Key;
}

std::optional<THashParts> ParseHash(std::string_view Stored) {
  if (!Stored.starts_with(PasswordHashMarker)) return std::nullopt;
  std::string_view Rest = Stored.substr(PasswordHashMarker.size());
  THashParts Parts;
  const std::size_t Dollar = Rest.find('$');
  // At most eight digits keep the sum below 100,000,000, so it cannot overflow before the range
  // check.
  if (Dollar == 0 || Dollar == std::string_view::npos || Dollar > 8) return std::nullopt;
  for (char C : Rest.substr(0, Dollar)) {
    if (C < '0' || C > '9') return std::nullopt;
    Parts.Iterations = Parts.Iterations * 10 + static_cast<uint32_t>(C - '0');
  }
  if (Parts.Iterations == 0 || Parts.Iterations > MaxIterations) return std::nullopt;
  Rest.remove_prefix(Dollar + 1);
  // Exactly 32 + 1 + 64 = 97 characters; testing the size first keeps the index inside the text.
  if (Rest.size() != SaltSize * 2 + 1 + KeySize * 2 || Rest[SaltSize * 2] != '$')
    return std::nullopt;
  if (!FromHex(Rest.substr(0, SaltSize * 2), Parts.Salt) ||
      !FromHex(Rest.substr(SaltSize * 2 + 1), Parts.Key))
    return std::nullopt;
  return Parts;
}

}  // namespace

uint32_t NewPasswordHashIterations() { return gNewHashIterations.load(); }

void SetNewPasswordHashIterations(uint32_t Iterations) {
  // 500 becomes 1000; the upper bound keeps new hashes within what ParseHash accepts.
  gNewHashIterations.store(std::clamp(Iterations, MinPasswordHashIterations, MaxIterations));
}

// Iterations is not clamped here: outside 1 to MaxIterations, ParseHash refuses the resulting
// text.
std::string HashUserPassword(std::string_view Password, uint32_t Iterations) {
  TSalt Salt;
  FillRandomBytes(Salt);
  const TKey Key = DeriveKey(Password, Iterations, Salt);
  return std::string(PasswordHashMarker) + std::to_string(Iterations) + "$" + ToHex(Salt) + "$" +
         ToHex(Key);
}

bool IsHashedUserPassword(std::string_view Stored) {
  return ParseHash(Stored).has_value();
}

bool VerifyUserPassword(std::string_view Stored, std::string_view Password) {
  const std::optional<THashParts> Parts = ParseHash(Stored);
  if (!Parts) return false;
  const TKey Key = DeriveKey(Password, Parts->Iterations, Parts->Salt);
  // Unlike memcmp, memeql_sec returns nonzero for equal bytes.
  return memeql_sec(Key.data(), Parts->Key.data(), KeySize) != 0;
}

}  // namespace cairn::server
