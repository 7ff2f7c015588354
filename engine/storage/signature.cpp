/*
 * Hashes text with nettle's MD5 in one pass, and keeps the default signature's digest, computed on
 * the first call and handed out by reference after that.
 */
#include "engine/storage/signature.h"

#include <nettle/md5.h>

namespace cairn {

TMD5Digest MD5DigestOf(std::string_view Text) {
  static_assert(MD5_DIGEST_SIZE == 16);
  md5_ctx context;
  md5_init(&context);
  md5_update(&context, Text.size(), reinterpret_cast<const uint8_t*>(Text.data()));
  TMD5Digest digest{};
  md5_digest(&context, digest.size(), digest.data());
  return digest;
}

const TMD5Digest& DefaultSignatureDigest() {
  static const TMD5Digest digest = MD5DigestOf(DEFAULT_ENGINE_SIGNATURE);
  return digest;
}

}  // namespace cairn
