/*
 * Checks the codec hooks, which encrypt buffers in 8-byte blocks and pack data with zlib, first
 * with the built-in steps and then with assigned events in their place. CryptoInit turns a key
 * into a state that the block steps change as they chain, and Encrypt and Decrypt reset it after
 * each buffer so it can be used again. Compression keeps no state between calls. It reports
 * failures as 15001 when packing and 15002 when unpacking, and leaves the output empty.
 */
#include "engine/storage/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/support/engine_exception.h"
#include "engine/storage/table_crypto.h"

namespace cairn {
namespace {

// Gives the same bytes for the same size and seed, as the round trips need. The multiplication
// wraps around at 32 bits, which is well defined for unsigned values.
std::vector<uint8_t> CompressionPattern(std::size_t Size, uint32_t Seed = 1) {
  std::vector<uint8_t> Bytes(Size);
  uint32_t X = Seed;
  for (auto& B : Bytes) {
    X = X * 1103515245u + 12345u;
    B = uint8_t((X >> 16) % 23);  // compressible, but not trivially
  }
  return Bytes;
}

// The result 0 means that no engine error was thrown. Other exception types pass through and fail
// the test.
template <class F>
uint16_t CompressionErrorCodeOf(F&& Call) {
  try {
    Call();
  } catch (const ECairnEngineError& E) {
    return E.ErrorCode();
  }
  return 0;
}

// ---- Cipher

class CodecCipher : public ::testing::Test {
 protected:
  TCairnCodecHooks Hooks;
  TMD5Digest Key = MD5DigestOfString("Meals2024");
  // Members are initialised in the order of their declaration, so Hooks and Key have to stay above
  // this line.
  TCairnCryptoData Data = Hooks.CryptoInit(Key);
};

TEST_F(CodecCipher, BuiltInStateIsABlowfishStateKeyedWithTheDigest) {
  ASSERT_EQ(Data.size(), BlowfishDataSize);
  TBlowfishData Expected;
  BlowfishInitialize(Expected, Key);
  // EncryptBlock works in place, so the plain bytes are kept in a second array before Block is
  // overwritten.
  std::array<uint8_t, 8> Block{1, 2, 3, 4, 5, 6, 7, 8}, Plain = Block, Want;
  BlowfishEncryptBlock(Expected, Plain, Want);  // zero initialisation vector: E(P xor 0)
  Hooks.EncryptBlock(Data, Block);
  EXPECT_EQ(Block, Want);
  // Encrypting a block moves the chaining value on. Decryption must begin from the same zero
  // vector as encryption did, and without the reset the block would not come back.
  Hooks.CryptoReset(Data);
  Hooks.DecryptBlock(Data, Block);
  EXPECT_EQ(Block, Plain);
}

TEST_F(CodecCipher, EncryptChangesOnlyWholeBlocksAndRestartsAtEveryCall) {
  for (std::size_t Size : {0u, 7u, 8u, 13u, 16u, 20u}) {
    const std::vector<uint8_t> Plain = CompressionPattern(Size, uint32_t(Size));
    std::vector<uint8_t> Once = Plain, Twice = Plain;
    Hooks.Encrypt(Data, Once);
    Hooks.Encrypt(Data, Twice);
    EXPECT_EQ(Once, Twice) << Size;  // chaining never crosses from one buffer to the next
    // Size 13 gives 13 / 8 * 8 = 8: bytes 0 to 7 are encrypted, and bytes 8 to 12 stay as they
    // were. Below 8 bytes nothing changes.
    const std::size_t Whole = Size / 8 * 8;
    for (std::size_t I = Whole; I < Size; ++I) EXPECT_EQ(Once[I], Plain[I]) << Size;
    if (Whole > 0) {
      EXPECT_NE(std::vector<uint8_t>(Once.begin(), Once.begin() + 8),
                std::vector<uint8_t>(Plain.begin(), Plain.begin() + 8));
    } else {
      EXPECT_EQ(Once, Plain);
    }
    Hooks.Decrypt(Data, Once);
    EXPECT_EQ(Once, Plain) << Size;
  }
}

// Both blocks of RecordA hold the same text but differ once encrypted, because the second is
// chained to the first. RecordB differs at byte 12, in its second block, so the first blocks of
// the two records still match.
TEST_F(CodecCipher, EqualBlocksDifferWithinABufferButNotAcrossBuffers) {
  std::vector<uint8_t> RecordA(16, 'x'), RecordB(16, 'x');
  RecordB[12] = 'y';
  Hooks.Encrypt(Data, RecordA);
  Hooks.Encrypt(Data, RecordB);
  EXPECT_NE(std::vector<uint8_t>(RecordA.begin(), RecordA.begin() + 8),
            std::vector<uint8_t>(RecordA.begin() + 8, RecordA.end()));
  EXPECT_EQ(std::vector<uint8_t>(RecordA.begin(), RecordA.begin() + 8),
            std::vector<uint8_t>(RecordB.begin(), RecordB.begin() + 8));
}

// The 24 bytes make three blocks and the second one throws, so the third is not reached. The reset
// has to run all the same, or the next buffer would start from a half-finished chain. The event's
// own exception type reaches the caller here, unlike with the compression events.
TEST_F(CodecCipher, ChainingIsResetWhenAStepFails) {
  int Blocks = 0, Resets = 0;
  Hooks.SetOnEncryptBlock([&](std::span<uint8_t>, std::span<uint8_t, 8>) {
    if (++Blocks == 2) throw std::runtime_error("device gone");
  });
  Hooks.SetOnCryptoReset([&](std::span<uint8_t>) { ++Resets; });
  std::vector<uint8_t> Buffer(24);
  EXPECT_THROW(Hooks.Encrypt(Data, Buffer), std::runtime_error);
  EXPECT_EQ(Blocks, 2);
  EXPECT_EQ(Resets, 1);
}

TEST_F(CodecCipher, ABuiltInStepRefusesAForeignState) {
  // Much smaller than a Blowfish state, whose key tables alone take 4,168 bytes. The step has to
  // refuse it instead of reading past its end.
  TCairnCryptoData Foreign(16);
  std::array<uint8_t, 8> Block{};
  EXPECT_THROW(Hooks.EncryptBlock(Foreign, Block), Exception);
}

TEST(CodecHooks, AssignedCryptoEventsReplaceTheDefaults) {
  TCairnCodecHooks Hooks;
  std::vector<std::string> Calls;
  Hooks.SetOnCryptoInit([&](std::span<const uint8_t> Key, TCairnCryptoData& Out) {
    Calls.push_back("init " + std::to_string(Key.size()));
    // An assigned init decides the size of the state. One byte is enough here, since the assigned
    // block events are the ones that use it.
    Out.assign(1, Key[0]);
  });
  Hooks.SetOnEncryptBlock([&](std::span<uint8_t> State, std::span<uint8_t, 8> Block) {
    Calls.push_back("encrypt");
    for (auto& B : Block) B ^= State[0];
  });
  Hooks.SetOnDecryptBlock([&](std::span<uint8_t> State, std::span<uint8_t, 8> Block) {
    Calls.push_back("decrypt");
    for (auto& B : Block) B ^= State[0];
  });
  Hooks.SetOnCryptoReset([&](std::span<uint8_t>) { Calls.push_back("reset"); });

  const std::array<uint8_t, 3> Key{0x5A, 1, 2};
  TCairnCryptoData Data = Hooks.CryptoInit(Key);
  EXPECT_EQ(Data, TCairnCryptoData{0x5A});
  // Two whole blocks and one byte over. 0x0F xor 0x5A is 0x55 up to index 15, and index 16 keeps
  // 0x0F.
  std::vector<uint8_t> Buffer(17, 0x0F);
  Hooks.Encrypt(Data, Buffer);
  EXPECT_EQ(Buffer[0], 0x55);
  EXPECT_EQ(Buffer[15], 0x55);
  EXPECT_EQ(Buffer[16], 0x0F);
  Hooks.Decrypt(Data, Buffer);
  EXPECT_EQ(Buffer, std::vector<uint8_t>(17, 0x0F));
  // The reset comes once per buffer, after its last block, and not between blocks.
  EXPECT_EQ(Calls, (std::vector<std::string>{"init 3", "encrypt", "encrypt", "reset", "decrypt",
                                             "decrypt", "reset"}));
}

// ---- Compression

TEST(CodecCompression, RoundTripsAtEveryLevelAsOneZlibStream) {
  TCairnCodecHooks Hooks;
  for (std::size_t Size : {0u, 1u, 1000u, 65536u, 200000u}) {
    const auto Plain = CompressionPattern(Size);
    for (uint8_t Level = 0; Level <= 9; Level += 3) {
      std::vector<uint8_t> Packed, Back;
      Hooks.Compress(Plain, Level, Packed);
      ASSERT_GE(Packed.size(), 2u);
      // The first two bytes of a zlib stream, read as a big-endian number, are a multiple of 31:
      // 0x78 0x9C is 30876 = 31 * 996. Even empty input gives a complete stream with this header.
      EXPECT_EQ((Packed[0] << 8 | Packed[1]) % 31, 0) << "zlib header";
      // The extra byte keeps the buffer from being empty at size 0 and would reveal a stream that
      // unpacks to one byte too many.
      std::vector<uint8_t> ByZlib(Size + 1);
      uLongf ZlibSize = uLongf(ByZlib.size());
      ASSERT_EQ(uncompress(ByZlib.data(), &ZlibSize, Packed.data(), uLong(Packed.size())), Z_OK);
      EXPECT_EQ(ZlibSize, Size);
      Hooks.Decompress(Packed, Back);
      EXPECT_EQ(Back, Plain) << Size << " at level " << int(Level);
    }
  }
}

TEST(CodecCompression, IncompressibleInputGrowsTheOutputBuffer) {
  TCairnCodecHooks Hooks;
  std::vector<uint8_t> Noise(5000);
  // The state of this xorshift generator must not be zero, or it would stay zero and the noise
  // would be trivially compressible.
  uint64_t X = 88172645463325252ull;
  for (auto& B : Noise) {
    X ^= X << 13, X ^= X >> 7, X ^= X << 17;
    B = uint8_t(X);
  }
  std::vector<uint8_t> Packed, Back;
  Hooks.Compress(Noise, 0, Packed);  // stored blocks: larger than the input
  EXPECT_GT(Packed.size(), Noise.size());
  Hooks.Decompress(Packed, Back);
  EXPECT_EQ(Back, Noise);
}

TEST(CodecCompression, DamagedCutOffOrOversizedInputGives15002) {
  TCairnCodecHooks Hooks;
  std::vector<uint8_t> Packed;
  Hooks.Compress(CompressionPattern(100000), 6, Packed);
  const std::vector<uint8_t> NotZlib = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  const std::vector<uint8_t> CutOff(Packed.begin(), Packed.begin() + Packed.size() / 2);
  std::vector<uint8_t> BadChecksum = Packed;
  // Changes the checksum at the end of the stream. All the data unpacks correctly before the error
  // is found, so the output has to be cleared afterwards.
  BadChecksum.back() ^= 1;

  for (const std::vector<uint8_t>* Input :
       std::initializer_list<const std::vector<uint8_t>*>{&NotZlib, &CutOff, &BadChecksum}) {
    // Starts with content, so the check below shows that a failed call also removes what was in
    // the vector before.
    std::vector<uint8_t> Out = {1, 2, 3};
    EXPECT_EQ(CompressionErrorCodeOf([&] { Hooks.Decompress(*Input, Out); }), 15002);
    EXPECT_TRUE(Out.empty());
  }
  std::vector<uint8_t> Out;
  EXPECT_EQ(CompressionErrorCodeOf([&] { Hooks.Decompress({}, Out); }), 15002);
  // The limit is inclusive: the stream holds 100,000 bytes, so 99,999 is refused and 100,000
  // passes.
  EXPECT_EQ(CompressionErrorCodeOf([&] { Hooks.DecompressAtMost(Packed, 99999, Out); }), 15002);
  Hooks.DecompressAtMost(Packed, 100000, Out);
  EXPECT_EQ(Out.size(), 100000u);
}

TEST(CodecCompression, ABombStopsAtTheLimit) {
  TCairnCodecHooks Hooks;
  std::vector<uint8_t> Zeros(5'000'000), Packed, Out;
  Hooks.Compress(Zeros, 9, Packed);
  ASSERT_LT(Packed.size(), 131072u);  // fits one chunk of a compressed copy
  EXPECT_EQ(CompressionErrorCodeOf([&] { Hooks.DecompressAtMost(Packed, 65536, Out); }), 15002);
  // A vector keeps its capacity when it is cleared, so this looks at the memory taken and not at
  // the size. The buffer may grow to 131,072 bytes but not towards the 5,000,000 of the full data.
  EXPECT_LE(Out.capacity(), 2u * 65536u);
}

// The levels run from 0 to 9, so 10 is the first one refused.
TEST(CodecCompression, InvalidLevelGives15001) {
  TCairnCodecHooks Hooks;
  std::vector<uint8_t> Out;
  EXPECT_EQ(CompressionErrorCodeOf([&] { Hooks.Compress(CompressionPattern(10), 10, Out); }),
            15001);
}

TEST(CodecHooks, AssignedCompressionEventsReplaceTheDefaults) {
  TCairnCodecHooks Hooks;
  // Starts at a value no level can have, so the check for 4 proves that the event ran and received
  // the level.
  int Level = -1;
  Hooks.SetOnCompress([&](std::span<const uint8_t> In, uint8_t L, std::vector<uint8_t>& Out) {
    Level = L;
    Out.assign(In.rbegin(), In.rend());
  });
  Hooks.SetOnDecompress([](std::span<const uint8_t> In, std::vector<uint8_t>& Out) {
    Out.assign(In.rbegin(), In.rend());
  });
  const std::vector<uint8_t> Plain = {1, 2, 3};
  std::vector<uint8_t> Packed, Back;
  Hooks.Compress(Plain, 4, Packed);
  EXPECT_EQ(Packed, (std::vector<uint8_t>{3, 2, 1}));
  EXPECT_EQ(Level, 4);
  Hooks.Decompress(Packed, Back);
  EXPECT_EQ(Back, Plain);
  // The readers' limit holds around an event too.
  EXPECT_EQ(CompressionErrorCodeOf([&] { Hooks.DecompressAtMost(Packed, 2, Back); }), 15002);
}

TEST(CodecHooks, AnEventFailureBecomesTheEnginesError) {
  TCairnCodecHooks Hooks;
  Hooks.SetOnCompress([](std::span<const uint8_t>, uint8_t, std::vector<uint8_t>& Out) {
    // Leaves ten bytes in the output before failing; the check after the call shows that they do
    // not reach the caller.
    Out.assign(10, 0);
    throw std::runtime_error("codec unavailable");
  });
  Hooks.SetOnDecompress([](std::span<const uint8_t>, std::vector<uint8_t>&) {
    throw std::runtime_error("codec unavailable");
  });
  std::vector<uint8_t> Out;
  try {
    Hooks.Compress(CompressionPattern(10), 6, Out);
    FAIL() << "no error";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), 15001);
    // The text of the event's exception is kept, while its type is replaced by the engine's error
    // with the code of the operation that failed.
    EXPECT_EQ(E.ErrorMessage(), "codec unavailable");
  }
  EXPECT_TRUE(Out.empty());
  EXPECT_EQ(CompressionErrorCodeOf([&] { Hooks.Decompress(CompressionPattern(10), Out); }), 15002);
}

}  // namespace
}  // namespace cairn
