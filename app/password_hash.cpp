/*
 * Makes and checks stored password texts. Making one draws a fresh random salt, derives a hash and
 * writes scheme, iteration count and salt beside it; checking splits the text, repeats the
 * derivation with the stored salt and count, and compares. Nothing is kept between calls.
 */
#include "app/password_hash.h"

#include <nettle/memops.h>
#include <nettle/pbkdf2.h>
#include <sys/random.h>

#include <cstdint>
#include <vector>

#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

// Checking accepts a salt of any length but zero, while a stored hash must have exactly HashSize
// bytes.
constexpr size_t SaltSize = 16;
constexpr size_t HashSize = 32;
constexpr std::string_view Scheme = "PBKDF2-SHA256";

std::string Hex(const std::vector<uint8_t>& Bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string Text;
  for (uint8_t B : Bytes) {
    Text += Digits[B >> 4];
    Text += Digits[B & 15];
  }
  return Text;
}

bool FromHex(std::string_view Text, std::vector<uint8_t>& Bytes) {
  if (Text.size() % 2) return false;
  Bytes.clear();
  auto Nibble = [](char C) -> int {
    // Capital hex digits are refused; Hex writes small ones.
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    return -1;
  };
  for (size_t I = 0; I < Text.size(); I += 2) {
    const int H = Nibble(Text[I]), L = Nibble(Text[I + 1]);
    if (H < 0 || L < 0) return false;
    Bytes.push_back(uint8_t(H * 16 + L));
  }
  return true;
}

std::vector<uint8_t> Derive(std::string_view Password, unsigned Iterations,
                            const std::vector<uint8_t>& Salt) {
  std::vector<uint8_t> Hash(HashSize);
  pbkdf2_hmac_sha256(Password.size(), reinterpret_cast<const uint8_t*>(Password.data()), Iterations,
                     Salt.size(), Salt.data(), Hash.size(), Hash.data());
  return Hash;
}

}  // namespace

std::string HashPassword(std::string_view Password, unsigned Iterations) {
  std::vector<uint8_t> Salt(SaltSize);
  // A short read fails as well, so a partly filled salt is not used.
  if (getrandom(Salt.data(), Salt.size(), 0) != ssize_t(Salt.size()))
    throw cairn::Exception("No random numbers for a password salt");
  return std::string(Scheme) + "$" + std::to_string(Iterations) + "$" + Hex(Salt) + "$" +
         Hex(Derive(Password, Iterations, Salt));
}

bool VerifyPassword(std::string_view Password, std::string_view Stored) {
  const size_t A = Stored.find('$');
  // A missing separator passes npos on to C, so one test covers all three.
  const size_t B = A == std::string_view::npos ? A : Stored.find('$', A + 1);
  const size_t C = B == std::string_view::npos ? B : Stored.find('$', B + 1);
  if (C == std::string_view::npos || Stored.substr(0, A) != Scheme) return false;
  unsigned Iterations = 0;
  for (char Ch : Stored.substr(A + 1, B - A - 1)) {
    // The limit is tested before a digit is added, so the count reaches 1000000009 at most and
    // cannot overflow 32 bits.
    if (Ch < '0' || Ch > '9' || Iterations > 100000000) return false;
    Iterations = Iterations * 10 + unsigned(Ch - '0');
  }
  std::vector<uint8_t> Salt, Hash;
  if (Iterations == 0 || !FromHex(Stored.substr(B + 1, C - B - 1), Salt) ||
      !FromHex(Stored.substr(C + 1), Hash) || Hash.size() != HashSize || Salt.empty())
    return false;
  const std::vector<uint8_t> Given = Derive(Password, Iterations, Salt);
  return nettle_memeql_sec(Given.data(), Hash.data(), HashSize) != 0;
}

}  // namespace bv
