/*
 * Checks the MD5 and Blowfish routines in three ways: against known digests and cipher blocks,
 * against themselves by splitting the input or deciphering it again, and against a second Blowfish
 * written here. That second cipher takes its starting tables from pi, computed at run time by
 * PiFractionWords, so a wrong table in the tested code can't hide in the expected values. Byte
 * strings are compared as upper-case hex text made by ToHex, which keeps failures readable.
 */
#include "engine/storage/table_crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/support/platform_exceptions.h"

namespace cairn {
namespace {

// Takes two digits per byte. Testing I + 1 < size instead of I < size - 1 keeps an empty string
// from wrapping the unsigned size, and it drops a lone last digit. A pair that doesn't start with
// a hex digit makes std::stoi throw.
std::vector<uint8_t> FromHex(std::string_view Hex) {
  std::vector<uint8_t> Bytes;
  for (std::size_t I = 0; I + 1 < Hex.size(); I += 2)
    Bytes.push_back(uint8_t(std::stoi(std::string(Hex.substr(I, 2)), nullptr, 16)));
  return Bytes;
}

// The digits must stay upper case, because the results are compared as text with the upper-case
// literals in the tests.
std::string ToHex(std::span<const uint8_t> Bytes) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string Text;
  for (uint8_t B : Bytes) {
    Text.push_back(Digits[B >> 4]);
    Text.push_back(Digits[B & 15]);
  }
  return Text;
}

// ---- MD5 ----

TEST(MD5, DigestsOfTheReferenceSuite) {
  const struct {
    const char* Text;
    const char* Hex;
  } Cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(MD5DigestToHex(MD5DigestOfString(C.Text)), C.Hex) << C.Text;
    std::string_view Text(C.Text);
    EXPECT_EQ(MD5DigestToHex(MD5DigestOfBuffer(std::span<const uint8_t>(
                  reinterpret_cast<const uint8_t*>(Text.data()), Text.size()))),
              C.Hex);
  }
}

TEST(MD5, PiecewiseUpdatesAcrossBlockBoundariesMatchOneDigest) {
  std::string Text;
  // 300 bytes make four whole 64-byte blocks and 44 bytes over, so every step size leaves a partly
  // filled block for MD5Final.
  for (int I = 0; I < 300; ++I) Text.push_back(char(I * 7 + 3));
  const TMD5Digest Whole = MD5DigestOfString(Text);
  // The steps lie just below, at and just above one block, and one byte past two blocks. With 129
  // the pieces are 129, 129 and 42 bytes, as substr shortens the last one.
  for (std::size_t Step : {1u, 63u, 64u, 65u, 129u}) {
    TMD5Context Context;
    MD5Init(Context);
    for (std::size_t Pos = 0; Pos < Text.size(); Pos += Step)
      MD5Update(Context, std::string_view(Text).substr(Pos, Step));
    TMD5Digest Digest;
    MD5Final(Context, Digest);
    EXPECT_TRUE(MD5DigestsEqual(Digest, Whole)) << Step;
  }
}

TEST(MD5, FinalWipesTheContext) {
  TMD5Context Context;
  MD5Init(Context);
  MD5Update(Context, std::string_view("secret password"));
  TMD5Digest Digest;
  MD5Final(Context, Digest);
  // The wiped state is checked byte by byte, so a single leftover byte anywhere in the inner
  // context fails the test.
  const auto* Bytes = reinterpret_cast<const uint8_t*>(&Context.Context);
  EXPECT_TRUE(
      std::all_of(Bytes, Bytes + sizeof(Context.Context), [](uint8_t B) { return B == 0; }));
}

TEST(MD5, TransformOfThePaddedEmptyMessageGivesItsDigest) {
  // These are MD5's standard starting words. With them, one transform of the padded block is the
  // whole digest of an empty message.
  std::array<uint32_t, 4> State = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  std::array<uint8_t, 64> Block{};
  Block[0] = 0x80;  // padding; the bit count in the last 8 bytes is 0
  MD5Transform(State, Block);
  TMD5Digest Digest;
  // MD5 writes each word low byte first: 0x67452301 would come out as 01 23 45 67.
  for (int W = 0; W < 4; ++W)
    for (int B = 0; B < 4; ++B) Digest[W * 4 + B] = uint8_t(State[W] >> (8 * B));
  EXPECT_EQ(MD5DigestToHex(Digest), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(MD5, DigestsEqualComparesEveryWord) {
  const TMD5Digest A = MD5DigestOfString("x");
  // One flipped bit in each of the 16 bytes in turn reaches every byte of all four words, so a
  // comparison that skips a part is caught.
  for (int I = 0; I < 16; ++I) {
    TMD5Digest B = A;
    B[I] ^= 1;
    EXPECT_FALSE(MD5DigestsEqual(A, B)) << I;
  }
  EXPECT_TRUE(MD5DigestsEqual(A, MD5DigestOfString("x")));
}

// ---- Blowfish: a reference built from the digits of pi, to check nettle independently ----

// The fraction of pi in 32-bit words, by Machin's formula in fixed point.
std::vector<uint32_t> PiFractionWords(std::size_t Count) {
  const std::size_t N = Count + 3;  // word 0 the integer part, two guard words at the end
  using Number = std::vector<uint32_t>;
  // Long division from the most significant word down. Rest is always below D, so each quotient
  // fits in 32 bits. The remainder after the last word is dropped, which the guard words absorb.
  auto DivideBy = [&](Number& X, uint32_t D) {
    uint64_t Rest = 0;
    for (std::size_t I = 0; I < N; ++I) {
      const uint64_t Cur = (Rest << 32) | X[I];
      X[I] = uint32_t(Cur / D);
      Rest = Cur % D;
    }
  };
  // Works from the least significant word up, with a carry of -1, 0 or 1. For example, 0 - 1 gives
  // V = -1, which is stored as 0xFFFFFFFF and borrows 1 from the next word.
  auto AddTo = [&](Number& X, const Number& Y, bool Subtract) {
    int64_t Carry = 0;
    for (std::size_t I = N; I-- > 0;) {
      int64_t V = int64_t(X[I]) + (Subtract ? -int64_t(Y[I]) : int64_t(Y[I])) + Carry;
      Carry = 0;
      if (V < 0) {
        V += int64_t(1) << 32;
        Carry = -1;
      } else if (V >= (int64_t(1) << 32)) {
        V -= int64_t(1) << 32;
        Carry = 1;
      }
      X[I] = uint32_t(V);
    }
  };
  auto IsZero = [&](const Number& X) {
    return std::all_of(X.begin(), X.end(), [](uint32_t W) { return W == 0; });
  };
  // Sums Factor * arctan(1/X) as the series Factor / (X^(2K+1) * (2K+1)) with alternating signs.
  // Power shrinks by X * X each round and truncation brings it to zero, which ends the loop. X * X
  // must fit in 32 bits: 239 * 239 = 57,121.
  auto ArcTanInverse = [&](uint32_t X, uint32_t Factor) {
    Number Sum(N), Power(N), Term(N);
    Power[0] = Factor;
    DivideBy(Power, X);
    for (uint32_t K = 0; !IsZero(Power); ++K) {
      Term = Power;
      DivideBy(Term, 2 * K + 1);
      AddTo(Sum, Term, K % 2 == 1);
      DivideBy(Power, X * X);
    }
    return Sum;
  };
  // Pi = 16 arctan(1/5) - 4 arctan(1/239). Word 0 then holds the integer part, 3, which the
  // returned range skips together with the guard words.
  Number Pi = ArcTanInverse(5, 16);
  AddTo(Pi, ArcTanInverse(239, 4), true);
  return Number(Pi.begin() + 1, Pi.begin() + 1 + std::ptrdiff_t(Count));
}

struct ReferenceBlowfish {
  uint32_t P[18];
  uint32_t S[4][256];

  // The sums are meant to wrap modulo 2^32, and the order add, xor, add is part of the cipher.
  uint32_t F(uint32_t X) const {
    return ((S[0][X >> 24] + S[1][(X >> 16) & 255]) ^ S[2][(X >> 8) & 255]) + S[3][X & 255];
  }
  void Encrypt(uint32_t& L, uint32_t& R) const {
    for (int I = 0; I < 16; ++I) {
      L ^= P[I];
      R ^= F(L);
      std::swap(L, R);
    }
    // Undoes the swap of the last round, which the cipher doesn't have, before the two final
    // subkeys go in.
    std::swap(L, R);
    R ^= P[16];
    L ^= P[17];
  }
  explicit ReferenceBlowfish(std::span<const uint8_t> Key) {
    // Computed once and shared by all instances: 18 words for P, then 4 * 256 for the S-boxes,
    // 1,042 in all.
    static const std::vector<uint32_t> Pi = PiFractionWords(18 + 1024);
    std::copy_n(Pi.begin(), 18, P);
    for (int B = 0; B < 4; ++B) std::copy_n(Pi.begin() + 18 + 256 * B, 256, S[B]);
    // J runs on over all 18 words, so a short key repeats: the one-byte key F0 gives F0F0F0F0 for
    // every word. The key must not be empty, as its size is the divisor.
    std::size_t J = 0;
    for (auto& Word : P) {
      uint32_t Data = 0;
      for (int K = 0; K < 4; ++K) Data = (Data << 8) | Key[J++ % Key.size()];
      Word ^= Data;
    }
    // L and R carry on from P into the boxes, and each encryption already uses the entries
    // replaced before it. Neither the order nor the running values may change.
    uint32_t L = 0, R = 0;
    for (int I = 0; I < 18; I += 2) Encrypt(L, R), P[I] = L, P[I + 1] = R;
    for (auto& Box : S)
      for (int I = 0; I < 256; I += 2) Encrypt(L, R), Box[I] = L, Box[I + 1] = R;
  }
  bool HasRepeatedBoxEntry() const {
    for (const auto& Box : S) {
      // Sorts a copy, which brings equal entries together while the box keeps its order for
      // Encrypt.
      std::vector<uint32_t> Sorted(Box, Box + 256);
      std::sort(Sorted.begin(), Sorted.end());
      if (std::adjacent_find(Sorted.begin(), Sorted.end()) != Sorted.end()) return true;
    }
    return false;
  }
  std::array<uint8_t, 8> EncryptBytes(std::span<const uint8_t, 8> In) const {
    uint32_t L = uint32_t(In[0]) << 24 | uint32_t(In[1]) << 16 | uint32_t(In[2]) << 8 | In[3];
    uint32_t R = uint32_t(In[4]) << 24 | uint32_t(In[5]) << 16 | uint32_t(In[6]) << 8 | In[7];
    Encrypt(L, R);
    return {uint8_t(L >> 24), uint8_t(L >> 16), uint8_t(L >> 8), uint8_t(L),
            uint8_t(R >> 24), uint8_t(R >> 16), uint8_t(R >> 8), uint8_t(R)};
  }
};

TEST(Blowfish, PublishedVectors) {
  const struct {
    const char* Key;
    const char* Plain;
    const char* Cipher;
  } Cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      // Variable key lengths over one plain block: 1, 8, 16 and 24 bytes.
      {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
      {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
  };
  for (const auto& C : Cases) {
    const auto Key = FromHex(C.Key);
    const auto Plain = FromHex(C.Plain);
    TBlowfishData Data;
    BlowfishInitialize(Data, Key);
    std::array<uint8_t, 8> Out{}, Back{};
    BlowfishEncryptBlock(Data, std::span<const uint8_t, 8>(Plain.data(), 8), Out);
    EXPECT_EQ(ToHex(Out), C.Cipher) << C.Key;
    BlowfishDecryptBlock(Data, Out, Back);
    EXPECT_EQ(ToHex(Back), C.Plain) << C.Key;
    EXPECT_EQ(
        ToHex(ReferenceBlowfish(Key).EncryptBytes(std::span<const uint8_t, 8>(Plain.data(), 8))),
        C.Cipher)
        << "reference " << C.Key;
  }
}

TEST(Blowfish, AWeakKeyFromAPasswordDigestStillEnciphersCorrectly) {
  // MD5 of this text keys Blowfish with a repeated S-box entry: a weak key, which nettle flags.
  const TMD5Digest Key = MD5DigestOfString("weak7054");
  const ReferenceBlowfish Reference(Key);
  // Proves the premise: without a repeated entry, the rest would only test an ordinary key.
  ASSERT_TRUE(Reference.HasRepeatedBoxEntry());
  TBlowfishData Data;
  BlowfishInitialize(Data, Key);
  for (uint8_t Seed = 0; Seed < 16; ++Seed) {
    std::array<uint8_t, 8> Plain, Out, Back;
    for (int I = 0; I < 8; ++I) Plain[I] = uint8_t(Seed * 31 + I * 17);
    BlowfishEncryptBlock(Data, Plain, Out);
    EXPECT_EQ(Out, Reference.EncryptBytes(Plain));
    BlowfishDecryptBlock(Data, Out, Back);
    EXPECT_EQ(Back, Plain);
  }
}

TEST(Blowfish, ChainingFollowsCBCAndResetsToTheInitVector) {
  const TMD5Digest Key = MD5DigestOfString("Clients");
  const TBlowfishBlock IV = {1, 2, 3, 4, 5, 6, 7, 8};
  TBlowfishData Data;
  BlowfishInitialize(Data, Key, IV);
  EXPECT_EQ(Data.ChainValue, IV);

  // Two equal blocks, so that only the chaining can make their ciphers differ.
  std::array<uint8_t, 8> A = {9, 9, 9, 9, 9, 9, 9, 9}, B = A;
  BlowfishEncryptCBC(Data, A);
  BlowfishEncryptCBC(Data, B);
  // C1 = E(P xor IV), C2 = E(P xor C1): equal plain blocks differ once chained.
  std::array<uint8_t, 8> Expected1, Expected2, X;
  for (int I = 0; I < 8; ++I) X[I] = uint8_t(9 ^ IV[I]);
  BlowfishEncryptBlock(Data, X, Expected1);
  for (int I = 0; I < 8; ++I) X[I] = uint8_t(9 ^ Expected1[I]);
  BlowfishEncryptBlock(Data, X, Expected2);
  EXPECT_EQ(A, Expected1);
  EXPECT_EQ(B, Expected2);
  // The two single-block calls above used the same Data, so this also shows that they leave the
  // chain alone.
  EXPECT_EQ(Data.ChainValue, Expected2);

  // Deciphering must start from the vector again; otherwise the first block would be combined with
  // the second cipher block.
  BlowfishResetCBC(Data);
  EXPECT_EQ(Data.ChainValue, IV);
  BlowfishDecryptCBC(Data, A);
  BlowfishDecryptCBC(Data, B);
  EXPECT_EQ(A, (std::array<uint8_t, 8>{9, 9, 9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(B, A);
  EXPECT_EQ(Data.ChainValue, Expected2);
}

TEST(Blowfish, WithoutAnInitVectorChainingStartsFromZeros) {
  TBlowfishData Data;
  // Filled with something other than zero first, so the zeros below can only come from the
  // initialization.
  Data.InitVector.fill(0xAA);
  BlowfishInitialize(Data, MD5DigestOfString("pw"));
  EXPECT_EQ(Data.InitVector, TBlowfishBlock{});
  EXPECT_EQ(Data.ChainValue, TBlowfishBlock{});
}

TEST(Blowfish, AnEmptyKeyIsRefused) {
  TBlowfishData Data;
  EXPECT_THROW(BlowfishInitialize(Data, std::span<const uint8_t>()), Exception);
}

}  // namespace
}  // namespace cairn
