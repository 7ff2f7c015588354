#pragma once
// Unpredictable bytes from the operating system, for password salts and session unique IDs.

#include <cstdint>
#include <span>
#include <string>

namespace cairn::server {

// Fills the buffer from the system's random source; raises when the source fails.
void FillRandomBytes(std::span<uint8_t> Buffer);

// A new random GUID (version 4) in its braced text form, upper-case hexadecimal:
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string NewGuidText();

}  // namespace cairn::server
