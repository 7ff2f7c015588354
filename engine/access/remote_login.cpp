// The login request's credential block.

#include "engine/access/remote_login.h"

#include <algorithm>

#include "engine/storage/engine_manager.h"

namespace cairn {

namespace {

// The length travels in one byte, so 255 is the longest text it can describe.
constexpr std::size_t MaxLoginText = 255;

void AppendText(std::vector<uint8_t>& Block, std::string_view Text) {
  const std::size_t Length = std::min(Text.size(), MaxLoginText);
  Block.push_back(static_cast<uint8_t>(Length));
  Block.insert(Block.end(), Text.begin(), Text.begin() + static_cast<std::ptrdiff_t>(Length));
}

}  // namespace

// Padding comes before enciphering because the cipher takes whole 8-byte blocks. A 4-character
// name and a 6-character password give 1 + 4 + 1 + 6 = 12 bytes, padded to 16.
std::vector<uint8_t> MakeLoginBlock(TCairnCryptoData& Cipher, std::string_view UserName,
                                    std::string_view Password) {
  std::vector<uint8_t> Block;
  AppendText(Block, UserName);
  AppendText(Block, Password);
  Block.resize((Block.size() + 7) / 8 * 8, 0);
  GetEngineManager().CodecHooks().Encrypt(Cipher, Block);
  return Block;
}

bool ReadLoginBlock(TCairnCryptoData& Cipher, std::vector<uint8_t>& Block, std::string& UserName,
                    std::string& Password) {
  UserName.clear();
  Password.clear();
  GetEngineManager().CodecHooks().Decrypt(Cipher, Block);
  // Each length is checked against the block before a character is copied.
  bool Sound = !Block.empty();
  std::size_t At = 0;
  if (Sound) {
    const std::size_t UserLength = Block[At++];
    // Strictly less, because the password's length byte must still follow the name. In an 8-byte
    // block a name length of 7 gives 1 + 7 = 8 and is refused. The password may end on the last
    // byte, hence the <= further down.
    Sound = At + UserLength < Block.size();
    if (Sound) {
      UserName.assign(Block.begin() + static_cast<std::ptrdiff_t>(At),
                      Block.begin() + static_cast<std::ptrdiff_t>(At + UserLength));
      At += UserLength;
      const std::size_t PasswordLength = Block[At++];
      Sound = At + PasswordLength <= Block.size();
      if (Sound)
        Password.assign(Block.begin() + static_cast<std::ptrdiff_t>(At),
                        Block.begin() + static_cast<std::ptrdiff_t>(At + PasswordLength));
    }
  }
  std::fill(Block.begin(), Block.end(), uint8_t{0});
  // The name may already be assigned when the password's length proves wrong.
  if (!Sound) {
    UserName.clear();
    Password.clear();
  }
  return Sound;
}

}  // namespace cairn
