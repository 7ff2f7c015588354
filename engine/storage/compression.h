#pragma once
// The crypto and compression hooks of the engine manager. The engine enciphers table units,
// remote messages and the server's configuration, and compresses BLOB values, file copies and
// messages, only through these operations; each step has an event, and an assigned event does the
// step instead of the built-in default (Blowfish in CBC mode, zlib's deflate format).
//
// The engine manager owns one TCairnCodecHooks and publishes its events (OnCryptoInit ...
// OnDecompress) and operations (CryptoInit ... Decompress) as its own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace cairn {

// A cipher state from CryptoInit, kept by its owner (a table's or a session's password) and
// handed to every later step. The built-in one holds a TBlowfishData (table_crypto.h), 4,184
// bytes; a state made by OnCryptoInit is whatever that event chose to put in it.
using TCairnCryptoData = std::vector<uint8_t>;

using TCairnCryptoInitEvent =
    std::function<void(std::span<const uint8_t> Key, TCairnCryptoData& OutData)>;
using TCairnEncryptBlockEvent =
    std::function<void(std::span<uint8_t> Data, std::span<uint8_t, 8> BlockBuffer)>;
using TCairnDecryptBlockEvent =
    std::function<void(std::span<uint8_t> Data, std::span<uint8_t, 8> BlockBuffer)>;
using TCairnCryptoResetEvent = std::function<void(std::span<uint8_t> Data)>;
using TCairnCompressEvent = std::function<void(std::span<const uint8_t> InBuffer, uint8_t Level,
                                               std::vector<uint8_t>& OutBuffer)>;
using TCairnDecompressEvent =
    std::function<void(std::span<const uint8_t> InBuffer, std::vector<uint8_t>& OutBuffer)>;

class TCairnCodecHooks {
 public:
  // ---- Events: set before the engine is in use, read without locking afterwards.
  const TCairnCryptoInitEvent& OnCryptoInit() const { return FOnCryptoInit; }
  void SetOnCryptoInit(TCairnCryptoInitEvent Value) { FOnCryptoInit = std::move(Value); }
  const TCairnEncryptBlockEvent& OnEncryptBlock() const { return FOnEncryptBlock; }
  void SetOnEncryptBlock(TCairnEncryptBlockEvent Value) { FOnEncryptBlock = std::move(Value); }
  const TCairnDecryptBlockEvent& OnDecryptBlock() const { return FOnDecryptBlock; }
  void SetOnDecryptBlock(TCairnDecryptBlockEvent Value) { FOnDecryptBlock = std::move(Value); }
  const TCairnCryptoResetEvent& OnCryptoReset() const { return FOnCryptoReset; }
  void SetOnCryptoReset(TCairnCryptoResetEvent Value) { FOnCryptoReset = std::move(Value); }
  const TCairnCompressEvent& OnCompress() const { return FOnCompress; }
  void SetOnCompress(TCairnCompressEvent Value) { FOnCompress = std::move(Value); }
  const TCairnDecompressEvent& OnDecompress() const { return FOnDecompress; }
  void SetOnDecompress(TCairnDecompressEvent Value) { FOnDecompress = std::move(Value); }

  // ---- Cipher

  // A new state for the key: the event's, or a Blowfish state keyed with the key bytes and a zero
  // initialisation vector. The engine's callers pass the 16-byte MD5 digest of a password.
  void CryptoInit(std::span<const uint8_t> Key, TCairnCryptoData& OutData) const;
  TCairnCryptoData CryptoInit(std::span<const uint8_t> Key) const;
  // One 8-byte block in place, chained on the state.
  void EncryptBlock(TCairnCryptoData& Data, std::span<uint8_t, 8> BlockBuffer) const;
  void DecryptBlock(TCairnCryptoData& Data, std::span<uint8_t, 8> BlockBuffer) const;
  // The chaining back to the initialisation vector.
  void CryptoReset(TCairnCryptoData& Data) const;
  // A whole buffer in place as consecutive 8-byte blocks; the last size mod 8 bytes stay as they
  // are, and the chaining is reset afterwards, also when a step fails, so every buffer starts
  // from the initialisation vector and can be deciphered alone.
  void Encrypt(TCairnCryptoData& Data, std::span<uint8_t> Buffer) const;
  void Decrypt(TCairnCryptoData& Data, std::span<uint8_t> Buffer) const;

  // ---- Compression (one complete zlib stream per call)

  // Compresses at Level (0 to 9); any failure, an event's included, raises 15001 and leaves
  // OutBuffer empty.
  void Compress(std::span<const uint8_t> InBuffer, uint8_t Level,
                std::vector<uint8_t>& OutBuffer) const;
  // Any failure, a damaged or cut-off stream included, raises 15002 and leaves OutBuffer empty.
  void Decompress(std::span<const uint8_t> InBuffer, std::vector<uint8_t>& OutBuffer) const;
  // Decompress for readers that know how much may come out: output beyond MaxOutBytes raises
  // 15002. The built-in inflater stops as soon as the limit is passed; an event's output is
  // checked after it returns.
  void DecompressAtMost(std::span<const uint8_t> InBuffer, std::size_t MaxOutBytes,
                        std::vector<uint8_t>& OutBuffer) const;

 private:
  TCairnCryptoInitEvent FOnCryptoInit;
  TCairnEncryptBlockEvent FOnEncryptBlock;
  TCairnDecryptBlockEvent FOnDecryptBlock;
  TCairnCryptoResetEvent FOnCryptoReset;
  TCairnCompressEvent FOnCompress;
  TCairnDecompressEvent FOnDecompress;
};

}  // namespace cairn
