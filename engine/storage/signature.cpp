#include "engine/storage/signature.h"

namespace cairn {

const TMD5Digest& DefaultSignatureDigest() {
  static const TMD5Digest digest = MD5DigestOfString(DEFAULT_ENGINE_SIGNATURE);
  return digest;
}

}  // namespace cairn
