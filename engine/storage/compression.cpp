#include "engine/storage/compression.h"

#include <zlib.h>

#include <exception>
#include <limits>
#include <new>
#include <string>

#include "engine/support/platform_exceptions.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/table_crypto.h"

namespace cairn {

namespace {

// The built-in state lives inside the state bytes; anything else handed to the built-in steps
// (a state an event made, or a damaged one) is refused rather than read out of bounds.
TBlowfishData& BuiltInState(TCairnCryptoData& Data) {
  if (Data.size() != BlowfishDataSize) throw Exception("Invalid cipher state");
  return *std::launder(reinterpret_cast<TBlowfishData*>(Data.data()));
}

std::string MessageOf(std::exception_ptr Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& E) {
    return E.what();
  } catch (...) {
    return {};
  }
}

// zlib counts in 32 bits; the engine's buffers stay below 2 GB.
constexpr std::size_t MaxZlibBuffer = std::numeric_limits<int32_t>::max();

// Deflate as one stream: the first guess is the input plus a tenth plus 12, in 256-byte steps,
// growing by 256 bytes while deflate still has output. Returns false on any zlib failure.
bool DeflateBuffer(std::span<const uint8_t> In, int Level, std::vector<uint8_t>& Out) {
  if (In.size() > MaxZlibBuffer || Level < 0 || Level > 9) return false;
  z_stream Stream{};
  if (deflateInit(&Stream, Level) != Z_OK) return false;
  std::size_t Size = In.size() + In.size() / 10 + 12;
  Size = (Size + 255) / 256 * 256;
  Out.resize(Size);
  Stream.next_in = const_cast<Bytef*>(In.data());
  Stream.avail_in = uInt(In.size());
  Stream.next_out = Out.data();
  Stream.avail_out = uInt(Out.size());
  bool Done = false;
  for (;;) {
    const int Result = deflate(&Stream, Z_FINISH);
    if (Result == Z_STREAM_END) {
      Done = true;
      break;
    }
    if (Result != Z_OK && Result != Z_BUF_ERROR) break;
    if (Stream.avail_out != 0) break;  // Z_FINISH with room left must have ended the stream
    const std::size_t Produced = Stream.total_out;
    if (Out.size() + 256 > MaxZlibBuffer) break;
    Out.resize(Out.size() + 256);
    Stream.next_out = Out.data() + Produced;
    Stream.avail_out = uInt(Out.size() - Produced);
  }
  const std::size_t Produced = Stream.total_out;
  deflateEnd(&Stream);
  if (!Done) return false;
  Out.resize(Produced);
  return true;
}

// Inflates one stream, 65,536 bytes more at a time, never holding more than MaxOut + 1 bytes of
// output. False for a damaged stream, one that is cut off (input used up before its end), one that
// makes no progress, or one that inflates beyond MaxOut. Bytes after the stream's end are ignored.
bool InflateBuffer(std::span<const uint8_t> In, std::size_t MaxOut, std::vector<uint8_t>& Out) {
  constexpr std::size_t Step = 65536;
  if (In.size() > MaxZlibBuffer) return false;
  MaxOut = std::min(MaxOut, MaxZlibBuffer - 1);
  z_stream Stream{};
  Stream.next_in = const_cast<Bytef*>(In.data());
  Stream.avail_in = uInt(In.size());
  if (inflateInit(&Stream) != Z_OK) return false;
  Out.resize(std::min(Step, MaxOut + 1));
  Stream.next_out = Out.data();
  Stream.avail_out = uInt(Out.size());
  bool Done = false;
  for (;;) {
    const int Result = inflate(&Stream, Z_NO_FLUSH);
    if (Result == Z_STREAM_END) {
      Done = Stream.total_out <= MaxOut;
      break;
    }
    if (Result != Z_OK && Result != Z_BUF_ERROR) break;  // damaged data, or out of memory
    if (Stream.avail_out == 0) {
      const std::size_t Produced = Stream.total_out;
      if (Produced > MaxOut) break;
      Out.resize(std::min(Out.size() + Step, MaxOut + 1));
      Stream.next_out = Out.data() + Produced;
      Stream.avail_out = uInt(Out.size() - Produced);
      continue;
    }
    // Room for output but no end of stream: the input is used up, or inflate is stuck.
    break;
  }
  const std::size_t Produced = Stream.total_out;
  inflateEnd(&Stream);
  if (!Done) return false;
  Out.resize(Produced);
  return true;
}

[[noreturn]] void RaiseCodecError(uint16_t Code, std::string_view Message = {}) {
  TCairnErrorContext Context;
  Context.Message = std::string(Message);
  GetEngineManager().RaiseError(Code, Context);
}

}  // namespace

// ---- Cipher

void TCairnCodecHooks::CryptoInit(std::span<const uint8_t> Key, TCairnCryptoData& OutData) const {
  if (FOnCryptoInit) {
    FOnCryptoInit(Key, OutData);
    return;
  }
  OutData.assign(BlowfishDataSize, 0);
  auto* State = new (OutData.data()) TBlowfishData;
  BlowfishInitialize(*State, Key);
}

TCairnCryptoData TCairnCodecHooks::CryptoInit(std::span<const uint8_t> Key) const {
  TCairnCryptoData Data;
  CryptoInit(Key, Data);
  return Data;
}

void TCairnCodecHooks::EncryptBlock(TCairnCryptoData& Data,
                                    std::span<uint8_t, 8> BlockBuffer) const {
  if (FOnEncryptBlock)
    FOnEncryptBlock(Data, BlockBuffer);
  else
    BlowfishEncryptCBC(BuiltInState(Data), BlockBuffer);
}

void TCairnCodecHooks::DecryptBlock(TCairnCryptoData& Data,
                                    std::span<uint8_t, 8> BlockBuffer) const {
  if (FOnDecryptBlock)
    FOnDecryptBlock(Data, BlockBuffer);
  else
    BlowfishDecryptCBC(BuiltInState(Data), BlockBuffer);
}

void TCairnCodecHooks::CryptoReset(TCairnCryptoData& Data) const {
  if (FOnCryptoReset)
    FOnCryptoReset(Data);
  else
    BlowfishResetCBC(BuiltInState(Data));
}

namespace {

// Runs Step over each whole 8-byte block, then resets the chaining, also when a step fails (the
// step's own failure is the one reported).
template <typename TStep>
void RunBlocks(const TCairnCodecHooks& Hooks, TCairnCryptoData& Data, std::span<uint8_t> Buffer,
               TStep Step) {
  try {
    for (std::size_t Pos = 0; Pos + 8 <= Buffer.size(); Pos += 8)
      Step(Buffer.subspan(Pos).first<8>());
  } catch (...) {
    try {
      Hooks.CryptoReset(Data);
    } catch (...) {
    }
    throw;
  }
  Hooks.CryptoReset(Data);
}

}  // namespace

void TCairnCodecHooks::Encrypt(TCairnCryptoData& Data, std::span<uint8_t> Buffer) const {
  RunBlocks(*this, Data, Buffer, [&](std::span<uint8_t, 8> Block) { EncryptBlock(Data, Block); });
}

void TCairnCodecHooks::Decrypt(TCairnCryptoData& Data, std::span<uint8_t> Buffer) const {
  RunBlocks(*this, Data, Buffer, [&](std::span<uint8_t, 8> Block) { DecryptBlock(Data, Block); });
}

// ---- Compression

void TCairnCodecHooks::Compress(std::span<const uint8_t> InBuffer, uint8_t Level,
                                std::vector<uint8_t>& OutBuffer) const {
  bool Done = false;
  std::string Message;
  try {
    if (FOnCompress) {
      FOnCompress(InBuffer, Level, OutBuffer);
      Done = true;
    } else {
      Done = DeflateBuffer(InBuffer, Level, OutBuffer);
    }
  } catch (...) {
    Message = MessageOf(std::current_exception());
  }
  if (!Done) {
    OutBuffer.clear();
    RaiseCodecError(CAIRN_COMPRESS, Message);
  }
}

void TCairnCodecHooks::Decompress(std::span<const uint8_t> InBuffer,
                                  std::vector<uint8_t>& OutBuffer) const {
  DecompressAtMost(InBuffer, MaxZlibBuffer - 1, OutBuffer);
}

void TCairnCodecHooks::DecompressAtMost(std::span<const uint8_t> InBuffer, std::size_t MaxOutBytes,
                                        std::vector<uint8_t>& OutBuffer) const {
  bool Done = false;
  std::string Message;
  try {
    if (FOnDecompress) {
      FOnDecompress(InBuffer, OutBuffer);
      Done = OutBuffer.size() <= MaxOutBytes;
    } else {
      Done = InflateBuffer(InBuffer, MaxOutBytes, OutBuffer);
    }
  } catch (...) {
    Message = MessageOf(std::current_exception());
  }
  if (!Done) {
    OutBuffer.clear();
    RaiseCodecError(CAIRN_UNCOMPRESS, Message);
  }
}

}  // namespace cairn
