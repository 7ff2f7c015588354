#pragma once
// The engine signature: a short text whose MD5 digest goes into the header of every table file
// and of every remote message. A file or message is accepted when it carries the digest of the
// signature in use or of the built-in default below. Changing the default makes every existing
// file unreadable (12036), so it is fixed here once.

#include <string_view>

#include "engine/storage/table_crypto.h"

namespace cairn {

inline constexpr std::string_view DEFAULT_ENGINE_SIGNATURE = "'Brondevalle Cairn Engine'";

// The built-in default encryption password: the default of a server's encryption and
// configuration passwords and of a remote session's encryption password, so that a client and a
// server that both keep their defaults understand each other. It is only a default: each
// installation should set its own, and no part of the engine logs or shows it.
inline constexpr std::string_view DEFAULT_ENCRYPTION_PASSWORD = "quibrontask";

// The digest of DEFAULT_ENGINE_SIGNATURE.
const TMD5Digest& DefaultSignatureDigest();

}  // namespace cairn
