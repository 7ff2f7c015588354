/*
 * Puts nettle's MD5 and Blowfish behind the engine's own types. The one-shot digest functions run
 * init, update and final over a local context, so a message fed in pieces gives the same digest as
 * one fed whole. CBC is built here from single-block calls. Its running state sits in the
 * TBlowfishData, so blocks must pass in order, and a separately chained run starts with a reset.
 */
#include "engine/storage/table_crypto.h"

#include <string.h>  // explicit_bzero

#include "engine/support/platform_exceptions.h"

namespace cairn {

// ---- MD5 ----

void MD5Init(TMD5Context& Context) {
  md5_init(&Context.Context);
}

void MD5Update(TMD5Context& Context, std::span<const uint8_t> Bytes) {
  // An empty span may hold a null pointer; skipping it leaves the digest unchanged, since no bytes
  // are added.
  if (!Bytes.empty()) md5_update(&Context.Context, Bytes.size(), Bytes.data());
}

void MD5Update(TMD5Context& Context, std::string_view Bytes) {
  MD5Update(Context,
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()));
}

void MD5Final(TMD5Context& Context, TMD5Digest& Digest) {
  md5_digest(&Context.Context, MD5DigestSize, Digest.data());
  // nettle starts the context over; what it held of the message is wiped as well.
  SecureZero(&Context.Context, sizeof(Context.Context));
}

void MD5Transform(std::array<uint32_t, 4>& State, std::span<const uint8_t, 64> Block) {
  // State is both input and result, so the caller supplies the starting words and carries them
  // from block to block.
  nettle_md5_compress(State.data(), Block.data());
}

void MD5DigestOfBuffer(std::span<const uint8_t> Bytes, TMD5Digest& Digest) {
  TMD5Context Context;
  MD5Init(Context);
  MD5Update(Context, Bytes);
  MD5Final(Context, Digest);
}

void MD5DigestOfString(std::string_view Text, TMD5Digest& Digest) {
  TMD5Context Context;
  MD5Init(Context);
  MD5Update(Context, Text);
  MD5Final(Context, Digest);
}

TMD5Digest MD5DigestOfBuffer(std::span<const uint8_t> Bytes) {
  TMD5Digest Digest;
  MD5DigestOfBuffer(Bytes, Digest);
  return Digest;
}

TMD5Digest MD5DigestOfString(std::string_view Text) {
  TMD5Digest Digest;
  MD5DigestOfString(Text, Digest);
  return Digest;
}

std::string MD5DigestToHex(const TMD5Digest& Digest) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Text;
  Text.reserve(2 * MD5DigestSize);
  for (uint8_t B : Digest) {
    // High digit first: 0x3A gives '3' (0x3A >> 4 is 3), then 'A' (0x3A & 15 is 10).
    Text.push_back(Hex[B >> 4]);
    Text.push_back(Hex[B & 15]);
  }
  return Text;
}

bool MD5DigestsEqual(const TMD5Digest& A, const TMD5Digest& B) {
  return A == B;
}

// ---- Blowfish ----

void BlowfishInitialize(TBlowfishData& Data, std::span<const uint8_t> Key,
                        std::optional<TBlowfishBlock> InitVector) {
  if (Key.empty()) throw Exception("A cipher key needs at least one byte");
  // nettle answers 0 for a key that gives repeated S-box entries, after keying the whole state:
  // the cipher is sound to use, and refusing would lock such a password out of its own tables.
  (void)blowfish_set_key(&Data.Cipher, Key.size(), Key.data());
  Data.InitVector = InitVector.value_or(TBlowfishBlock{});
  Data.ChainValue = Data.InitVector;
}

void BlowfishEncryptBlock(const TBlowfishData& Data, std::span<const uint8_t, 8> In,
                          std::span<uint8_t, 8> Out) {
  blowfish_encrypt(&Data.Cipher, BlowfishBlockSize, Out.data(), In.data());
}

void BlowfishDecryptBlock(const TBlowfishData& Data, std::span<const uint8_t, 8> In,
                          std::span<uint8_t, 8> Out) {
  blowfish_decrypt(&Data.Cipher, BlowfishBlockSize, Out.data(), In.data());
}

void BlowfishEncryptCBC(TBlowfishData& Data, std::span<uint8_t, 8> Block) {
  for (std::size_t I = 0; I < BlowfishBlockSize; ++I) Block[I] ^= Data.ChainValue[I];
  BlowfishEncryptBlock(Data, Block, Block);
  // The next block is XORed with these cipher bytes, so two equal plain blocks in a row normally
  // come out different.
  for (std::size_t I = 0; I < BlowfishBlockSize; ++I) Data.ChainValue[I] = Block[I];
}

void BlowfishDecryptCBC(TBlowfishData& Data, std::span<uint8_t, 8> Block) {
  TBlowfishBlock Cipher;
  // Deciphering overwrites Block in place, so its cipher bytes are saved first: the next block
  // needs them as its chaining value.
  for (std::size_t I = 0; I < BlowfishBlockSize; ++I) Cipher[I] = Block[I];
  BlowfishDecryptBlock(Data, Block, Block);
  // ChainValue still holds the previous cipher block here, or the initialisation vector for the
  // first one; replacing it earlier would garble this block.
  for (std::size_t I = 0; I < BlowfishBlockSize; ++I) Block[I] ^= Data.ChainValue[I];
  Data.ChainValue = Cipher;
}

void BlowfishResetCBC(TBlowfishData& Data) {
  // The key schedule stays as it is, so a new run costs no keying. Both directions share
  // ChainValue, so switching between them also needs a reset.
  Data.ChainValue = Data.InitVector;
}

void SecureZero(void* Memory, std::size_t Size) {
  if (Memory != nullptr && Size != 0) explicit_bzero(Memory, Size);
}

}  // namespace cairn
