#pragma once
// The engine's two cryptographic building blocks: the MD5 digest (RFC 1321) and the Blowfish block
// cipher, which the engine chains in CBC mode itself. MD5 identifies the engine's files and
// messages, marks compressed copies, forms each record's hash and turns a table password into a
// cipher key; Blowfish enciphers encrypted tables through the engine's crypto hooks
// (compression.h).
//
// Both sit on nettle. nettle's Blowfish key setup reports some keys as weak but keys the cipher
// completely all the same; such keys must still work, since an MD5-derived key can be one.

#include <nettle/blowfish.h>
#include <nettle/md5.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cairn {

// ---- MD5 ----

// Four 32-bit words A, B, C, D as the algorithm outputs them: 16 bytes, stored in this order.
// (The engine signature's header declares the same alias.)
using TMD5Digest = std::array<uint8_t, 16>;

inline constexpr std::size_t MD5DigestSize = 16;

// A running digest. Final wipes it; it may be started again with MD5Init.
struct TMD5Context {
  md5_ctx Context{};
};

void MD5Init(TMD5Context& Context);
void MD5Update(TMD5Context& Context, std::span<const uint8_t> Bytes);
void MD5Update(TMD5Context& Context, std::string_view Bytes);
void MD5Final(TMD5Context& Context, TMD5Digest& Digest);
// One 64-byte block into the four state words, without padding or counting.
void MD5Transform(std::array<uint32_t, 4>& State, std::span<const uint8_t, 64> Block);

void MD5DigestOfBuffer(std::span<const uint8_t> Bytes, TMD5Digest& Digest);
void MD5DigestOfString(std::string_view Text, TMD5Digest& Digest);
TMD5Digest MD5DigestOfBuffer(std::span<const uint8_t> Bytes);
TMD5Digest MD5DigestOfString(std::string_view Text);
// 32 characters, two upper-case hexadecimal digits per byte, bytes in stored order.
std::string MD5DigestToHex(const TMD5Digest& Digest);
bool MD5DigestsEqual(const TMD5Digest& A, const TMD5Digest& B);

// ---- Blowfish ----

inline constexpr std::size_t BlowfishBlockSize = 8;
// The built-in cipher state: initialisation vector, chaining value, S-boxes, P-array.
inline constexpr std::size_t BlowfishDataSize = 4184;

using TBlowfishBlock = std::array<uint8_t, BlowfishBlockSize>;

struct TBlowfishData {
  TBlowfishBlock InitVector{};
  TBlowfishBlock ChainValue{};
  blowfish_ctx Cipher{};  // the four S-boxes (4,096 bytes), then the P-array (72 bytes)
};
static_assert(sizeof(TBlowfishData) == BlowfishDataSize);
static_assert(sizeof(blowfish_ctx) == 4096 + 72);

// Keys the state from the standard boxes with the key bytes (at least one; bytes beyond the
// 72 the P-array takes are never used) and sets the initialisation vector and the chaining value
// to InitVector, or to zeros without one. An empty key throws cairn::Exception.
void BlowfishInitialize(TBlowfishData& Data, std::span<const uint8_t> Key,
                        std::optional<TBlowfishBlock> InitVector = std::nullopt);
// One block; each half big-endian. In and Out may be the same bytes.
void BlowfishEncryptBlock(const TBlowfishData& Data, std::span<const uint8_t, 8> In,
                          std::span<uint8_t, 8> Out);
void BlowfishDecryptBlock(const TBlowfishData& Data, std::span<const uint8_t, 8> In,
                          std::span<uint8_t, 8> Out);
// One block in place, chained: XOR with the chaining value, encipher, the result chains on.
void BlowfishEncryptCBC(TBlowfishData& Data, std::span<uint8_t, 8> Block);
// Deciphers one block in place; its cipher bytes chain on.
void BlowfishDecryptCBC(TBlowfishData& Data, std::span<uint8_t, 8> Block);
// The chaining value := the initialisation vector.
void BlowfishResetCBC(TBlowfishData& Data);

// Overwrites memory that held a secret in a way the optimiser keeps.
void SecureZero(void* Memory, std::size_t Size);

}  // namespace cairn
