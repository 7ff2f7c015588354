#pragma once
// The engine signature: a short text whose MD5 digest goes into the header of every table file
// and of every remote message. A file or message is accepted when it carries the digest of the
// signature in use or of the built-in default below. Changing the default makes every existing
// file unreadable (12036), so it is fixed here once.

#include <array>
#include <cstdint>
#include <string_view>

namespace cairn {

using TMD5Digest = std::array<uint8_t, 16>;

inline constexpr std::string_view DEFAULT_ENGINE_SIGNATURE = "'Brondevalle Cairn Engine'";

// The MD5 digest (RFC 1321) of the text's bytes.
TMD5Digest MD5DigestOf(std::string_view Text);

// The digest of DEFAULT_ENGINE_SIGNATURE.
const TMD5Digest& DefaultSignatureDigest();

}  // namespace cairn
