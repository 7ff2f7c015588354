// The system's random source.

#include "engine/server/server_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

#include "engine/support/platform_exceptions.h"

namespace cairn::server {

void FillRandomBytes(std::span<uint8_t> Buffer) {
  std::size_t Done = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop goes on behind those already
  // written. An empty buffer makes no call.
  while (Done < Buffer.size()) {
    const ssize_t Got = ::getrandom(Buffer.data() + Done, Buffer.size() - Done, 0);
    if (Got < 0) {
      // A signal arriving before any byte was delivered is no failure, so the call is repeated.
      if (errno == EINTR) continue;
      throw Exception("The system's random source failed");
    }
    Done += static_cast<std::size_t>(Got);
  }
}

std::string NewGuidText() {
  uint8_t B[16];
  FillRandomBytes(B);
  // Keeps the low four random bits and fixes the high ones: 0xAB becomes 0x4B.
  B[6] = static_cast<uint8_t>((B[6] & 0x0F) | 0x40);  // version 4
  B[8] = static_cast<uint8_t>((B[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  // 32 digits, four hyphens, two braces and the closing null make 39.
  char Text[39];
  std::snprintf(Text, sizeof Text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", B[0],
                B[1], B[2], B[3], B[4], B[5], B[6], B[7], B[8], B[9], B[10], B[11], B[12], B[13],
                B[14], B[15]);
  return Text;
}

}  // namespace cairn::server
