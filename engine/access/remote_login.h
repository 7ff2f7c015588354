#pragma once
// The credential block of the login request, for both ends: the user name's length (1 byte) and
// characters, the password's length (1 byte) and characters, zeros up to a multiple of 8 bytes,
// all enciphered with the connection's cipher state (CryptoInit of the MD5 digest of its
// encryption password), whether or not the connection itself is encrypted.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/compression.h"

namespace cairn {

// Two texts of at most 255 characters and their lengths, padded to 8.
inline constexpr std::size_t MaxLoginBlockSize = 512;

// The enciphered block; texts longer than 255 characters are cut.
std::vector<uint8_t> MakeLoginBlock(TCairnCryptoData& Cipher, std::string_view UserName,
                                    std::string_view Password);
// Deciphers the block in place and takes the two texts; false, with both texts empty, when a
// length points past the block's end. The deciphered bytes are wiped before it returns.
bool ReadLoginBlock(TCairnCryptoData& Cipher, std::vector<uint8_t>& Block, std::string& UserName,
                    std::string& Password);

}  // namespace cairn
