#pragma once
// The engine signature: a short text whose MD5 digest goes into the header of every table file
// and of every remote message. A file or message is accepted when it carries the digest of the
// signature in use or of the built-in default below. Changing the default makes every existing
// file unreadable (12036), so it is fixed here once.

#include <string_view>

#include "engine/storage/table_crypto.h"

namespace cairn {

inline constexpr std::string_view DEFAULT_ENGINE_SIGNATURE = "'Brondevalle Cairn Engine'";

// The digest of DEFAULT_ENGINE_SIGNATURE.
const TMD5Digest& DefaultSignatureDigest();

}  // namespace cairn
