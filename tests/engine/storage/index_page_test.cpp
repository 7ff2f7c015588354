/*
 * Checks an index page in memory against the exact bytes it takes on disk: a 13-byte header
 * followed by the packed entries. Most tests build a page through the fixture, add entries with
 * their bookkeeping, write the page to a byte buffer and load those bytes into a second page for
 * comparison. The fixture's fake owner supplies page size, key attributes, cipher and error
 * raising, so its settings have to be in place before a page is initialized or read. Counts and
 * sizes kept up step by step are held against values worked out afresh, and damaged pages have to
 * raise the corruption error. The last test sends pages through the block cache and an enciphered
 * file instead of calling read and write itself.
 */
#include "engine/storage/index_page.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/support/engine_exception.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"

namespace cairn {
namespace {

using TBytes = std::vector<uint8_t>;

// Byte strings for expected page contents: text, single bytes and little-endian integers.
struct TByteBuilder {
  TBytes Bytes;
  // Each appender returns the builder itself, so a chain lists the bytes in storage order. Ending
  // the chain with .Bytes copies the vector out before the temporary builder is destroyed.
  TByteBuilder& Text(std::string_view Value) {
    Bytes.insert(Bytes.end(), Value.begin(), Value.end());
    return *this;
  }
  TByteBuilder& Byte(uint8_t Value) {
    Bytes.push_back(Value);
    return *this;
  }
  TByteBuilder& Raw(std::initializer_list<uint8_t> Values) {
    Bytes.insert(Bytes.end(), Values);
    return *this;
  }
  // The value becomes unsigned before the shift, so negative numbers give their two's complement
  // bytes. 101 comes out as 65 00 00 00 in hex.
  TByteBuilder& Int32(int32_t Value) {
    for (int I = 0; I < 4; ++I) Bytes.push_back(static_cast<uint8_t>(uint32_t(Value) >> (8 * I)));
    return *this;
  }
  TByteBuilder& Int16(uint16_t Value) {
    Bytes.push_back(static_cast<uint8_t>(Value));
    Bytes.push_back(static_cast<uint8_t>(Value >> 8));
    return *this;
  }
};

// A plain literal turns into a string_view that ends at its first zero byte. Keys with zeros
// inside therefore need a std::string, as from the ""s suffix or a constructor with a length.
TBytes Key(std::string_view Text) {
  return TBytes(Text.begin(), Text.end());
}

// Copies the key bytes out of the page, so the result compares as a vector and stays valid when
// the page changes. N counts from 1.
TBytes KeyOf(const TCairnPage& Page, int32_t N) {
  auto K = Page.GetKey(N);
  return TBytes(K.begin(), K.end());
}

// The index file side of a page: page size, the definitions' key attributes, a whole-page cipher
// (a position-dependent XOR, enough to show which bytes are enciphered) and the corruption error.
class TFakePageOwner : public TCairnPageOwner {
 public:
  uint32_t IndexPageSize() const override { return PageSize; }
  // A negative position turns into a huge size_t, so at() throws std::out_of_range instead of
  // reading outside the array.
  TCairnPageKeyAttributes IndexPageKeyAttributes(int32_t DefinitionPos) const override {
    return Attributes.at(static_cast<size_t>(DefinitionPos));
  }
  // XOR with the same pattern undoes itself, so one function serves both directions.
  void DecipherIndexPage(std::span<uint8_t> Page) override { Cipher(Page); }
  void EncipherIndexPage(std::span<uint8_t> Page) override { Cipher(Page); }
  // The names given here end up in the engine manager's last error, where the corruption test
  // looks for "Clients".
  [[noreturn]] void RaiseIndexPageCorrupt() override {
    GetEngineManager().RaiseError(
        CAIRN_INDEXCORRUPT, TCairnErrorContext{.DatabaseName = "Agency", .TableName = "Clients"});
  }

  void Cipher(std::span<uint8_t> Page) const {
    if (!Encrypted) return;
    for (size_t I = 0; I < Page.size(); ++I) Page[I] ^= static_cast<uint8_t>(0xA5 + I);
  }

  // The default leaves 1024 - 13 = 1011 bytes for entries. Tests that need another size set it
  // before they make a page.
  uint32_t PageSize = 1024;
  bool Encrypted = false;
  // Indexed by definition position. The fixture fills slot 1 and the cache test slot 2; the others
  // stay zero.
  std::array<TCairnPageKeyAttributes, 32> Attributes{};
};

// Gives the code of the engine error the action throws, or 0 if it throws nothing. Exceptions of
// other types pass through and fail the test.
uint16_t CodeOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const ECairnEngineError& E) {
    return E.ErrorCode();
  }
  return 0;
}

class IndexPage : public ::testing::Test {
 protected:
  // A page of the index at position 1 with the given attributes.
  std::unique_ptr<TCairnPage> MakePage(uint16_t KeySize, bool Unique, uint8_t Compression,
                                       uint8_t PageType, bool NoKeyStatistics = false) {
    // The attributes have to be in the owner before Initialize(1) asks for that position. They
    // stay there afterwards, so ReadBack builds its page with the attributes of the latest
    // MakePage.
    Owner.Attributes[1] = {KeySize, Unique, Compression, NoKeyStatistics};
    auto Page = std::make_unique<TCairnPage>(nullptr, &Owner);
    Page->Initialize(1);
    Page->SetPageType(PageType);
    return Page;
  }

  // Appends entries as the B-tree code does: insert, set the pointer, keep the bookkeeping.
  static void Append(TCairnPage& Page, const TBytes& KeyBytes, int32_t Pointer,
                     int32_t LowerKeyCount = 0) {
    // InsertKey takes the entry to insert behind and changes KeyCounter to the new entry's number,
    // which the next three calls use. Starting from NumberOfKeys() puts the entry last.
    // AdjustCompressedSize comes after the insert because it compares the entry with its
    // neighbours; its second argument tells an insert from a delete, and its third would limit it
    // to the counts.
    int32_t KeyCounter = Page.NumberOfKeys();
    Page.InsertKey(KeyBytes, KeyCounter);
    Page.SetRecordNumber(KeyCounter, Pointer);
    Page.SetLowerKeyCount(KeyCounter, LowerKeyCount);
    Page.AdjustCompressedSize(KeyCounter, true, false);
  }

  static TBytes Packed(const TCairnPage& Page) {
    // The buffer has room for a whole payload and is then cut to the length PackKeys reports, so
    // comparisons cover the packed bytes only.
    TBytes Payload(Page.PayloadSize(), 0xCC);
    Payload.resize(Page.PackKeys(Payload));
    return Payload;
  }

  TBytes Written(TCairnPage& Page) {
    // Every buffer starts from the same fill, so the results of two pages can be compared over the
    // whole page, including bytes behind the entries. Write also clears the page's dirty flag.
    TBytes Bytes(Owner.PageSize, 0xCC);
    Page.Write(Bytes);
    return Bytes;
  }

  // A fresh page of the index at position 1 loaded from page bytes.
  std::unique_ptr<TCairnPage> ReadBack(const TBytes& Bytes) {
    // Read keeps the contents of a page that is dirty or in use, so loading starts from a newly
    // made one.
    auto Page = std::make_unique<TCairnPage>(nullptr, &Owner);
    Page->Initialize(1);
    Page->Read(Bytes);
    return Page;
  }

  // Raw page bytes: a header and a payload, the rest zero.
  TBytes RawPage(const TCairnPageHeader& Header, const TBytes& Payload) const {
    // The payload must fit in PageSize - 13 bytes, since the copy does not check. The bytes are
    // not enciphered, so this suits only an owner with Encrypted off.
    TBytes Bytes(Owner.PageSize, 0);
    Header.WriteTo(Bytes);
    std::copy(Payload.begin(), Payload.end(), Bytes.begin() + TCairnPageHeader::Size);
    return Bytes;
  }

  // Pages hold a pointer to this owner and are locals of the test bodies, so they are gone before
  // it is. GoogleTest makes a new fixture for each test, which keeps changed settings from
  // reaching the next one.
  TFakePageOwner Owner;
};

TEST_F(IndexPage, HeaderIsThirteenLittleEndianBytesAtItsOffsets) {
  // The bytes within each number differ, apart from those of -2, so a swapped order or a shifted
  // field shows up. The type sits at offset 0, the key count at 1, the left number at 3, the right
  // number at 7 and the compressed size at 11.
  TCairnPageHeader Header{.PageType = 3,
                          .NumberOfKeys = 0x0102,
                          .LeftNumber = 0x03040506,
                          .RightNumber = -2,
                          .CompressedSize = 0x0A0B};
  TBytes Bytes(13);
  Header.WriteTo(Bytes);
  EXPECT_EQ(Bytes, (TByteBuilder{}
                        .Byte(3)
                        .Raw({0x02, 0x01})
                        .Raw({0x06, 0x05, 0x04, 0x03})
                        .Raw({0xFE, 0xFF, 0xFF, 0xFF})
                        .Raw({0x0B, 0x0A})
                        .Bytes));
  TCairnPageHeader Back;
  Back.ReadFrom(Bytes);
  EXPECT_EQ(Back, Header);
}

// One case per page kind and compression: the keys appended, the exact packed payload, and the
// duplicate and trailing counts the bookkeeping leaves in the entries.
struct TPackCase {
  const char* Name;
  // Counts the whole key, including the 4-byte record identifier that ends the key of a non-unique
  // index.
  uint16_t KeySize;
  bool Unique;
  uint8_t Compression;
  uint8_t PageType;
  // On a node page, true drops the 4-byte lower-key count from each stored entry.
  bool NoKeyStatistics;
  std::vector<TBytes> Keys;
  // The entry area only, without the header. Pointers run from 101 and lower-key counts from 11,
  // in the order of Keys.
  TBytes Expected;
  std::vector<std::pair<uint8_t, uint8_t>> Counts;  // D and T per entry (leaves only)
};

// Entries laid out one per line, as they sit in the payload.
// clang-format off
std::vector<TPackCase> PackCases() {
  using std::string_literals::operator""s;
  // On a compressed leaf an entry is its count bytes, the key bytes that are left, and the 4-byte
  // pointer. D is how many leading bytes equal those of the entry before, T how many zero bytes
  // are cut from the end. Duplicate-byte compression stores D, trailing-byte compression T, and
  // full compression D and then T.
  std::vector<TPackCase> Cases;
  // ABCE shares ABC with ABCD, so D is 3 and only E is stored. ABDA is compared with ABCE, the
  // entry just before it, and shares 2. The entries take 9 + 6 + 7 = 22 bytes.
  Cases.push_back({"DuplicateByteUnique", 4, true, icDuplicateByte, PAGE_TYPE_LEAF, false,
                   {Key("ABCD"), Key("ABCE"), Key("ABDA")},
                   TByteBuilder{}
                       .Byte(0).Text("ABCD").Int32(101)
                       .Byte(3).Text("E").Int32(102)
                       .Byte(2).Text("DA").Int32(103)
                       .Bytes,
                   {{0, 0}, {3, 0}, {2, 0}}});
  // Only zeros at the end are cut: AB\0D\0\0 has T = 2 and keeps its inner zero.
  Cases.push_back({"TrailingByteUnique", 6, true, icTrailingByte, PAGE_TYPE_ROOT_LEAF, false,
                   {Key("ABC\0\0\0"s), Key("AB\0D\0\0"s), Key("ABCDEF")},
                   TByteBuilder{}
                       .Byte(3).Text("ABC").Int32(101)
                       .Byte(2).Text("AB\0D"s).Int32(102)
                       .Byte(0).Text("ABCDEF").Int32(103)
                       .Bytes,
                   {{0, 3}, {0, 2}, {0, 0}}});
  // The record identifier (last 4 bytes) is stored whole, zero bytes and all; the trailing zeros
  // are counted before it.
  Cases.push_back({"TrailingByteNonUnique", 8, false, icTrailingByte, PAGE_TYPE_LEAF, false,
                   {Key("A\0\0\0\0\0\0\5"s), Key("\0\0\0\0\0\0\0\0"s)},
                   TByteBuilder{}
                       .Byte(3).Text("A").Raw({0, 0, 0, 5}).Int32(101)
                       .Byte(4).Raw({0, 0, 0, 0}).Int32(102)
                       .Bytes,
                   {{0, 3}, {0, 4}}});
  // Entry 2 shares 7 bytes: fewer than 5 are left, so they are stored as for a unique key.
  Cases.push_back({"FullNonUnique", 8, false, icFull, PAGE_TYPE_LEAF, false,
                   {Key("AB\0\0\0\0\0\1"s), Key("AB\0\0\0\0\0\2"s), Key("AC\0\0\0\0\1\0"s)},
                   TByteBuilder{}
                       .Raw({0, 2}).Text("AB").Raw({0, 0, 0, 1}).Int32(101)
                       .Raw({7, 0}).Raw({2}).Int32(102)
                       .Raw({1, 2}).Text("C").Raw({0, 0, 1, 0}).Int32(103)
                       .Bytes,
                   {{0, 2}, {7, 0}, {1, 2}}});
  // Zeros already covered by the shared prefix are not counted again in T. ABD\0\0 shares AB,
  // stores D and cuts 2 zeros; ABD\0\1 shares 4 bytes including a zero, so D is 4, T is 0 and the
  // single byte 1 remains.
  Cases.push_back({"FullUnique", 5, true, icFull, PAGE_TYPE_LEAF, false,
                   {Key("ABC\0\0"s), Key("ABD\0\0"s), Key("ABD\0\1"s)},
                   TByteBuilder{}
                       .Raw({0, 2}).Text("ABC").Int32(101)
                       .Raw({2, 2}).Text("D").Int32(102)
                       .Raw({4, 0}).Raw({1}).Int32(103)
                       .Bytes,
                   {{0, 2}, {2, 2}, {4, 0}}});
  // Counts stays empty here because an uncompressed page stores neither D nor T.
  Cases.push_back({"NoneLeaf", 3, true, icNone, PAGE_TYPE_LEAF, false,
                   {Key("AB\0"s), Key("AB\1"s)},
                   TByteBuilder{}.Text("AB\0"s).Int32(101).Text("AB\1"s).Int32(102).Bytes,
                   {}});
  // Node pages are never compressed, whatever the index's compression.
  Cases.push_back({"NodeWithStatistics", 3, true, icFull, PAGE_TYPE_ROOT_NODE, false,
                   {Key("AB\0"s), Key("AB\1"s)},
                   TByteBuilder{}
                       .Text("AB\0"s).Int32(101).Int32(11)
                       .Text("AB\1"s).Int32(102).Int32(12)
                       .Bytes,
                   {}});
  // The lower-key counts 11 and 12 are still handed to the page but must not appear in the bytes,
  // which come out the same as for the uncompressed leaf.
  Cases.push_back({"NodeWithoutStatistics", 3, true, icDuplicateByte, PAGE_TYPE_NODE, true,
                   {Key("AB\0"s), Key("AB\1"s)},
                   TByteBuilder{}.Text("AB\0"s).Int32(101).Text("AB\1"s).Int32(102).Bytes,
                   {}});
  return Cases;
}
// clang-format on

TEST_F(IndexPage, EveryPageKindPacksAndUnpacksToItsBytes) {
  for (const TPackCase& Case : PackCases()) {
    SCOPED_TRACE(Case.Name);
    auto Page =
        MakePage(Case.KeySize, Case.Unique, Case.Compression, Case.PageType, Case.NoKeyStatistics);
    for (size_t I = 0; I < Case.Keys.size(); ++I)
      Append(*Page, Case.Keys[I], 101 + static_cast<int32_t>(I), 11 + static_cast<int32_t>(I));
    for (size_t I = 0; I < Case.Counts.size(); ++I) {
      // Entries are numbered from 1, the vectors from 0.
      const auto N = static_cast<int32_t>(I + 1);
      // A count that this compression does not store is left out of the comparison.
      if (Case.Compression != icTrailingByte) {
        EXPECT_EQ(Page->GetDuplicateCount(N), Case.Counts[I].first) << "entry " << N;
      }
      if (Case.Compression != icDuplicateByte) {
        EXPECT_EQ(Page->GetTrailingCount(N), Case.Counts[I].second) << "entry " << N;
      }
    }
    EXPECT_EQ(Packed(*Page), Case.Expected);
    // Only a compressed leaf keeps its packed size in the header; every other case expects 0
    // there.
    const uint16_t ExpectedSize =
        Page->IsCompressedLeaf() ? static_cast<uint16_t>(Case.Expected.size()) : 0;
    EXPECT_EQ(Page->CompressedSize(), ExpectedSize);
    // The size kept up insert by insert and the one recomputed from all entries must agree.
    Page->CalculateCompressedSize();
    EXPECT_EQ(Page->CompressedSize(), ExpectedSize);

    const TBytes Bytes = Written(*Page);
    EXPECT_FALSE(Page->IsDirty());
    // Skips the 13 header bytes to compare the entry area alone.
    EXPECT_EQ(TBytes(Bytes.begin() + 13, Bytes.begin() + 13 + Case.Expected.size()), Case.Expected);
    auto Back = ReadBack(Bytes);
    EXPECT_EQ(Back->Header(), Page->Header());
    // Stops the test on a wrong count, since the loop below asks for one entry per key.
    ASSERT_EQ(Back->NumberOfKeys(), Case.Keys.size());
    // In memory an entry takes the key size plus 10 bytes, whatever it took when packed:
    // DuplicateByteUnique needs 3 x 14 = 42 bytes here against 22 on the page.
    EXPECT_EQ(Back->Size(), Case.Keys.size() * (Case.KeySize + 10u));
    for (size_t I = 0; I < Case.Keys.size(); ++I) {
      const auto N = static_cast<int32_t>(I + 1);
      EXPECT_EQ(KeyOf(*Back, N), Case.Keys[I]);
      EXPECT_EQ(Back->GetRecordNumber(N), 101 + N - 1);
      // Besides skipping counts that are not stored, this keeps Counts[I] from being read in the
      // cases where that vector is empty.
      if (Back->IsCompressedLeaf()) {
        if (Case.Compression != icTrailingByte) {
          EXPECT_EQ(Back->GetDuplicateCount(N), Case.Counts[I].first);
        }
        if (Case.Compression != icDuplicateByte) {
          EXPECT_EQ(Back->GetTrailingCount(N), Case.Counts[I].second);
        }
      }
    }
    if (Case.PageType == PAGE_TYPE_ROOT_NODE) {
      EXPECT_EQ(Back->TotalLowerKeyCount(), 11 + 12);
    }
  }
}

// Fixed-size entries go out as key, pointer and (on nodes with statistics) lower-key count, one
// after the other, for every key size: the sizes around each 16-byte step, the smallest and a
// large one; packing writes nothing past the packed bytes, and reading them back restores every
// entry with its rest cleared.
TEST_F(IndexPage, FixedSizeEntriesPackAndUnpackForEveryKeySize) {
  // The largest entries need 13 x (255 + 4 + 4) = 3419 bytes, which fit in 4096 - 13 but not in
  // the default page.
  Owner.PageSize = 4096;
  struct TKind {
    const char* Name;
    uint8_t PageType;
    bool NoKeyStatistics;
    // Whether a stored entry ends with a lower-key count, which makes it key size + 8 bytes
    // instead of key size + 4.
    bool Counted;
  };
  const TKind Kinds[] = {{"leaf", PAGE_TYPE_LEAF, false, false},
                         {"node with statistics", PAGE_TYPE_NODE, false, true},
                         {"node without statistics", PAGE_TYPE_ROOT_NODE, true, false}};
  // The fixed seed gives the same keys on each run, so a failure can be repeated.
  std::mt19937 Random(7);
  for (const TKind& Kind : Kinds)
    for (uint16_t KeySize : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 20, 24, 27, 28, 29, 41, 44, 45,
                             60, 61, 77, 100, 121, 124, 125, 200, 255})
      for (int32_t Count : {1, 2, 3, 13}) {
        SCOPED_TRACE(std::string(Kind.Name) + " key " + std::to_string(KeySize) + " x" +
                     std::to_string(Count));
        auto Page = MakePage(KeySize, true, icNone, Kind.PageType, Kind.NoKeyStatistics);
        TByteBuilder Expected;
        std::vector<TBytes> Keys;
        for (int32_t N = 1; N <= Count; ++N) {
          TBytes KeyBytes(KeySize);
          for (uint8_t& B : KeyBytes) B = static_cast<uint8_t>(Random());
          Keys.push_back(KeyBytes);
          // The pointer 1000 + N and the count 7 * N differ from entry to entry, so values taken
          // from the wrong entry or swapped with each other are noticed.
          Append(*Page, KeyBytes, 1000 + N, 7 * N);
          Expected.Bytes.insert(Expected.Bytes.end(), KeyBytes.begin(), KeyBytes.end());
          Expected.Int32(1000 + N);
          if (Kind.Counted) Expected.Int32(7 * N);
        }
        // The room of exactly the packed bytes, with a guard byte behind it.
        TBytes Payload(Expected.Bytes.size() + 1, 0xCC);
        ASSERT_EQ(Page->PackKeys(std::span<uint8_t>(Payload).first(Expected.Bytes.size())),
                  Expected.Bytes.size());
        EXPECT_EQ(Payload.back(), 0xCC);
        Payload.pop_back();
        EXPECT_EQ(Payload, Expected.Bytes);
        // One byte less room is refused before anything is written.
        if (Expected.Bytes.size() > 1) {
          TBytes Short(Expected.Bytes.size(), 0xCC);
          EXPECT_EQ(CodeOf([&] {
                      Page->PackKeys(std::span<uint8_t>(Short).first(Short.size() - 1));
                    }),
                    CAIRN_INDEXCORRUPT);
        }

        // Read into a fresh page, and into one whose room last held other bytes, as a cached
        // page taken for another block does: every byte of the entries is the page's.
        auto Reused = MakePage(KeySize, true, icNone, Kind.PageType, Kind.NoKeyStatistics);
        // Makes a room of 16384 bytes, well above the 13 x 265 = 3445 the largest entry area
        // takes, so every byte Read uses held 0xAB before.
        Reused->SetSize(Owner.PageSize * 4);
        std::fill(Reused->Data().begin(), Reused->Data().end(), uint8_t{0xAB});
        // Resets the page after the fill, so that Read takes the new contents.
        Reused->Initialize(1);
        Reused->Read(Written(*Page));
        std::unique_ptr<TCairnPage> Backs[] = {ReadBack(Written(*Page)), std::move(Reused)};
        for (const auto& Back : Backs) {
          ASSERT_EQ(Back->NumberOfKeys(), Count);
          EXPECT_EQ(Back->Size(), uint32_t(Count) * (KeySize + 10u));
          for (int32_t N = 1; N <= Count; ++N) {
            EXPECT_EQ(KeyOf(*Back, N), Keys[static_cast<size_t>(N - 1)]);
            EXPECT_EQ(Back->GetRecordNumber(N), 1000 + N);
            // A leaf counts each entry as one key; a node without statistics stores none.
            const bool Leaf = Kind.PageType == PAGE_TYPE_LEAF;
            EXPECT_EQ(Back->GetLowerKeyCount(N), Leaf ? 1 : Kind.Counted ? 7 * N : 0);
            // Uncompressed entries have no stored counts, so Read has to clear these itself; a
            // leftover 0xAB would show as 171.
            EXPECT_EQ(Back->GetDuplicateCount(N), 0);
            EXPECT_EQ(Back->GetTrailingCount(N), 0);
          }
          // Packed again, the entries give the page's bytes.
          TBytes Again(Expected.Bytes.size(), 0xCC);
          EXPECT_EQ(Back->PackKeys(Again), Expected.Bytes.size());
          EXPECT_EQ(Again, Expected.Bytes);
        }
      }
}

TEST_F(IndexPage, CountsStopAt254) {
  // A key longer than 254 bytes is needed to reach the limit of either count. The first key is A
  // followed by 299 zeros, so its T would be 299 without the limit.
  auto Page = MakePage(300, true, icFull, PAGE_TYPE_LEAF);
  TBytes First(300, 0), Second(300, 0);
  First[0] = Second[0] = 'A';
  Second[299] = 1;  // shares 299 bytes with the first
  Append(*Page, First, 1);
  Append(*Page, Second, 2);
  EXPECT_EQ(Page->GetTrailingCount(1), 254);
  EXPECT_EQ(Page->GetDuplicateCount(2), 254);
  EXPECT_EQ(Page->GetTrailingCount(2), 0);
  // Each entry keeps 300 - 254 = 46 key bytes and adds 2 count bytes and a 4-byte pointer, which
  // makes 52, or 104 for both. Zeros and shared bytes beyond the limit are stored like any others.
  EXPECT_EQ(Page->CompressedSize(), (300 - 254 + 6) + (300 - 254 + 6));
  auto Back = ReadBack(Written(*Page));
  EXPECT_EQ(KeyOf(*Back, 1), First);
  EXPECT_EQ(KeyOf(*Back, 2), Second);
}

TEST_F(IndexPage, FullCompressionIgnoresTheFirstEntrysDuplicateByteOnReading) {
  // This page is made only to put the key attributes into the owner; the page under test comes
  // from ReadBack.
  auto Page = MakePage(4, true, icFull, PAGE_TYPE_LEAF);
  // The duplicate byte 9 is impossible for a 4-byte key, but the first entry has nothing before it
  // to share with. The trailing count 1 does apply: ABC gets one zero back. The entry takes 2 + 3
  // + 4 = 9 bytes, as the header says.
  const TBytes Payload = TByteBuilder{}.Raw({9, 1}).Text("ABC").Int32(7).Bytes;
  auto Back = ReadBack(
      RawPage({.PageType = PAGE_TYPE_LEAF, .NumberOfKeys = 1, .CompressedSize = 9}, Payload));
  EXPECT_EQ(KeyOf(*Back, 1), Key(std::string("ABC\0", 4)));
  EXPECT_EQ(Back->GetDuplicateCount(1), 0);
  EXPECT_EQ(Back->GetRecordNumber(1), 7);
}

// Random inserts and deletes on every compressed kind: after each step CompressedSize must be the
// bytes the page really packs to, and the counts those computed afresh from the keys.
TEST_F(IndexPage, IncrementalBookkeepingMatchesThePackedSize) {
  struct TKind {
    uint8_t Compression;
    bool Unique;
    uint16_t KeySize;
  };
  // A 9-byte non-unique key has 5 bytes before its record identifier. With 5 bytes in all, one
  // shared byte already leaves fewer than 5, which brings in the rule that such a rest is stored
  // as for a unique key.
  const TKind Kinds[] = {{icDuplicateByte, true, 6}, {icDuplicateByte, false, 9},
                         {icTrailingByte, true, 6},  {icTrailingByte, false, 9},
                         {icFull, true, 6},          {icFull, false, 9},
                         {icFull, false, 5}};
  std::mt19937 Random(20240611);
  // Zero is listed twice, so half of the bytes are zero on average and both trailing zeros and
  // shared prefixes turn up often.
  const uint8_t Alphabet[] = {0, 0, 'A', 'B'};
  for (const TKind& Kind : Kinds) {
    SCOPED_TRACE(::testing::Message() << "compression " << int(Kind.Compression) << " unique "
                                      << Kind.Unique << " key size " << Kind.KeySize);
    auto Page = MakePage(Kind.KeySize, Kind.Unique, Kind.Compression, PAGE_TYPE_LEAF);
    for (int Step = 0; Step < 300; ++Step) {
      const int32_t Count = Page->NumberOfKeys();
      // Above 40 entries a step always deletes, so there are at most 41. At 9 + 2 + 4 = 15 bytes
      // each they take no more than 615 bytes and the page cannot overflow. Testing Count > 0
      // first also avoids a remainder by zero below.
      if (Count > 0 && (Random() % 3 == 0 || Count > 40)) {
        int32_t KeyCounter = static_cast<int32_t>(Random() % Count) + 1;
        // For a delete the bookkeeping runs first, while the entry and its neighbours still stand;
        // for an insert it runs once the new entry is there.
        Page->AdjustCompressedSize(KeyCounter, false, false);
        Page->DeleteKey(KeyCounter);
      } else {
        TBytes NewKey(Kind.KeySize);
        for (auto& B : NewKey) B = Alphabet[Random() % 4];
        // Picks the entry to insert behind, 0 meaning in front of all. The place is random, so
        // keys are neither sorted nor distinct, and the entry after the new one gets a new
        // predecessor as well.
        int32_t KeyCounter = static_cast<int32_t>(Random() % (Count + 1));
        Page->InsertKey(NewKey, KeyCounter);
        Page->SetRecordNumber(KeyCounter, Step);
        Page->AdjustCompressedSize(KeyCounter, true, false);
      }
      ASSERT_EQ(Page->CompressedSize(), Packed(*Page).size()) << "step " << Step;
      // Counts from the rule itself.
      for (int32_t N = 1; N <= Page->NumberOfKeys(); ++N) {
        const TBytes Current = KeyOf(*Page, N);
        uint32_t D = 0;
        if (N > 1 && Kind.Compression != icTrailingByte) {
          const TBytes Previous = KeyOf(*Page, N - 1);
          while (D < std::min<uint32_t>(Kind.KeySize, 254) && Current[D] == Previous[D]) ++D;
          ASSERT_EQ(Page->GetDuplicateCount(N), D) << "step " << Step << " entry " << N;
        }
        if (Kind.Compression == icDuplicateByte) continue;
        // End is where counting zeros backwards begins and Limit how many may be counted. A
        // non-unique key steps over its 4 identifier bytes. With key size 9 and D = 2, 7 bytes are
        // left, so End is 5 and Limit 3: only bytes 4, 3 and 2 can count. With fewer than 5 bytes
        // left, no zeros are counted.
        uint32_t End = Kind.KeySize, Limit = Kind.KeySize - D, T = 0;
        if (!Kind.Unique) {
          if (Limit < 5)
            Limit = 0;
          else
            End -= 4, Limit -= 4;
        }
        while (T < Limit && Current[End - 1 - T] == 0) ++T;
        ASSERT_EQ(Page->GetTrailingCount(N), T) << "step " << Step << " entry " << N;
      }
    }
    // And the page reads back as it was.
    auto Back = ReadBack(Written(*Page));
    ASSERT_EQ(Back->NumberOfKeys(), Page->NumberOfKeys());
    for (int32_t N = 1; N <= Page->NumberOfKeys(); ++N) {
      EXPECT_EQ(KeyOf(*Back, N), KeyOf(*Page, N));
      EXPECT_EQ(Back->GetRecordNumber(N), Page->GetRecordNumber(N));
    }
  }
}

// An entry put in behind the last one of a leaf in one step takes the counts, the packed size
// and the refusal at a full page that an insert with its bookkeeping gives, for every kind of
// leaf: the two pages write the same bytes.
TEST_F(IndexPage, AnEntryPutBehindTheLastIsTheInsertsEntry) {
  struct TKind {
    uint8_t Compression;
    bool Unique;
    uint16_t KeySize;
  };
  const TKind Kinds[] = {
      {icNone, true, 6},           {icNone, false, 9},           {icDuplicateByte, true, 6},
      {icDuplicateByte, false, 9}, {icTrailingByte, true, 6},    {icTrailingByte, false, 9},
      {icFull, true, 6},           {icFull, false, 9},           {icFull, false, 5},
      {icFull, true, 300},         {icDuplicateByte, false, 300}};
  std::mt19937 Random(7);
  const uint8_t Alphabet[] = {0, 0, 'A', 'B'};
  for (const TKind& Kind : Kinds) {
    SCOPED_TRACE(::testing::Message() << "compression " << int(Kind.Compression) << " unique "
                                      << Kind.Unique << " key size " << Kind.KeySize);
    auto ByInsert = MakePage(Kind.KeySize, Kind.Unique, Kind.Compression, PAGE_TYPE_LEAF);
    auto ByAppend = MakePage(Kind.KeySize, Kind.Unique, Kind.Compression, PAGE_TYPE_LEAF);
    // Runs until the page is full, which for short compressed entries takes many more steps than
    // for 300-byte keys.
    for (int32_t Step = 1;; ++Step) {
      // Long shared runs and runs of zeros at the end, both cut at 254 on the long keys.
      TBytes NewKey(Kind.KeySize, 0);
      const size_t Filled = Random() % (Kind.KeySize + 1u);
      // The first half of the filled part is C, the second half random and the rest zero. For a
      // 9-byte key with Filled = 6 that is CCC, three random bytes and three zeros.
      for (size_t B = 0; B < Filled; ++B) NewKey[B] = B < Filled / 2 ? 'C' : Alphabet[Random() % 4];
      Append(*ByInsert, NewKey, Step);
      // The insert path takes the entry that no longer fits and reports it afterwards, while
      // AppendLeafEntry has to refuse that same entry and return false.
      const bool Overflowed = ByInsert->PageDataOverflowed();
      ASSERT_EQ(ByAppend->AppendLeafEntry(NewKey, Step), !Overflowed) << "step " << Step;
      if (Overflowed) break;
      ASSERT_EQ(ByAppend->CompressedSize(), ByInsert->CompressedSize()) << "step " << Step;
      // Ends the test if neither page ever reports that it is full.
      ASSERT_LT(Step, 100000);
    }
    EXPECT_EQ(ByAppend->NumberOfKeys() + 1, ByInsert->NumberOfKeys());
    int32_t Last = ByInsert->NumberOfKeys();
    // Takes the one entry too many out of the insert page again, bookkeeping before delete, so
    // that both pages hold the same entries when their bytes are compared.
    ByInsert->AdjustCompressedSize(Last, false, false);
    ByInsert->DeleteKey(Last);
    EXPECT_EQ(Written(*ByAppend), Written(*ByInsert));
  }
  // Only a leaf takes entries so.
  auto Node = MakePage(6, true, icFull, PAGE_TYPE_NODE);
  EXPECT_EQ(CodeOf([&] { Node->AppendLeafEntry(TBytes(6, 1), 1); }), CAIRN_INDEXCORRUPT);
}

// Entries put in behind the last a batch at a time, in batches of every size, give the page the
// inserts give: the counts, the packed size, the stop at the first entry that would not fit (the
// rest of that batch left out) and no change at all once the page is full.
TEST_F(IndexPage, EntriesPutBehindTheLastInBatchesAreTheInsertsEntries) {
  struct TKind {
    uint8_t Compression;
    bool Unique;
    uint16_t KeySize;
  };
  const TKind Kinds[] = {{icNone, true, 6},          {icNone, false, 9},
                         {icDuplicateByte, false, 9}, {icTrailingByte, true, 6},
                         {icFull, false, 9},          {icFull, true, 300}};
  std::mt19937 Random(11);
  const uint8_t Alphabet[] = {0, 0, 'A', 'B'};
  for (const TKind& Kind : Kinds) {
    // The largest size of a batch; each real one is drawn between 1 and this. A limit of 1 puts
    // entries in singly, while 5000 can offer far more than the page has room for at once.
    for (const size_t MaxBatch : {size_t{1}, size_t{3}, size_t{40}, size_t{5000}}) {
      SCOPED_TRACE(::testing::Message() << "compression " << int(Kind.Compression) << " unique "
                                        << Kind.Unique << " key size " << Kind.KeySize
                                        << " batch " << MaxBatch);
      auto ByInsert = MakePage(Kind.KeySize, Kind.Unique, Kind.Compression, PAGE_TYPE_LEAF);
      auto ByBatch = MakePage(Kind.KeySize, Kind.Unique, Kind.Compression, PAGE_TYPE_LEAF);
      // Filled completely before the batches begin, because the spans handed to the page point
      // into these vectors.
      std::vector<TBytes> Keys;
      for (int32_t Step = 1;; ++Step) {
        TBytes NewKey(Kind.KeySize, 0);
        const size_t Filled = Random() % (Kind.KeySize + 1u);
        for (size_t B = 0; B < Filled; ++B)
          NewKey[B] = B < Filled / 2 ? 'C' : Alphabet[Random() % 4];
        Append(*ByInsert, NewKey, Step);
        Keys.push_back(NewKey);
        if (ByInsert->PageDataOverflowed()) break;
        ASSERT_LT(Step, 100000);
      }
      // A few more behind the one that overflowed, so that the last batch stops inside.
      for (int Extra = 0; Extra < 5; ++Extra) Keys.push_back(TBytes(Kind.KeySize, 'Z'));
      size_t Next = 0;
      for (;;) {
        // Cut to the keys that are left. At least one is, since the loop goes on only while Next
        // is below the number of keys.
        const size_t Batch = std::min(Keys.size() - Next, 1 + Random() % MaxBatch);
        std::vector<std::span<const uint8_t>> Spans;
        std::vector<int32_t> Pointers;
        for (size_t I = Next; I < Next + Batch; ++I) {
          Spans.emplace_back(Keys[I]);
          Pointers.push_back(static_cast<int32_t>(I + 1));
        }
        // Returns how many entries from the front of the batch went in. Fewer than offered means
        // the page is full and ends the loop.
        const size_t Put = ByBatch->AppendLeafEntries(Spans, Pointers);
        ASSERT_LE(Put, Batch);
        Next += Put;
        if (Put < Batch) break;
        // The overflowing key and the five behind it must leave some keys over; running out would
        // mean the page took more than the inserts allowed.
        ASSERT_LT(Next, Keys.size());
      }
      EXPECT_EQ(static_cast<int32_t>(Next) + 1, ByInsert->NumberOfKeys());
      int32_t Last = ByInsert->NumberOfKeys();
      ByInsert->AdjustCompressedSize(Last, false, false);
      ByInsert->DeleteKey(Last);
      EXPECT_EQ(ByBatch->CompressedSize(), ByInsert->CompressedSize());
      const TBytes Full = Written(*ByBatch);
      EXPECT_EQ(Full, Written(*ByInsert));
      // A full page takes nothing more and stays as it was.
      const std::span<const uint8_t> More[] = {Keys.back(), Keys.back()};
      const int32_t MorePointers[] = {1, 2};
      EXPECT_EQ(ByBatch->AppendLeafEntries(More, MorePointers), 0u);
      EXPECT_EQ(Written(*ByBatch), Full);
    }
  }
  // A key shorter than the page's keys changes nothing and is reported.
  auto Page = MakePage(6, true, icFull, PAGE_TYPE_LEAF);
  const TBytes Good(6, 'A'), Short(5, 'B');
  // The first key is good and the second one byte short. The batch is refused as a whole, so the
  // good key must not stay behind either.
  const std::span<const uint8_t> Mixed[] = {Good, Short};
  const int32_t Pointers[] = {1, 2};
  EXPECT_EQ(CodeOf([&] { Page->AppendLeafEntries(Mixed, Pointers); }), CAIRN_INDEXCORRUPT);
  EXPECT_EQ(Page->NumberOfKeys(), 0);
}

TEST_F(IndexPage, CountsOnlyLeavesTheSizeForCalculateCompressedSize) {
  auto Page = MakePage(4, true, icDuplicateByte, PAGE_TYPE_LEAF);
  for (const char* Text : {"ABCD", "ABCE", "ABDA"}) {
    int32_t KeyCounter = Page->NumberOfKeys();
    Page->InsertKey(Key(Text), KeyCounter);
    // With the third argument true, only the duplicate and trailing counts are brought up to date.
    // The size stays at 0 until CalculateCompressedSize adds it up from them.
    Page->AdjustCompressedSize(KeyCounter, true, true);
  }
  EXPECT_EQ(Page->CompressedSize(), 0);
  EXPECT_EQ(Page->GetDuplicateCount(2), 3);
  EXPECT_EQ(Page->GetDuplicateCount(3), 2);
  Page->CalculateCompressedSize();
  // Each entry is a count byte, the rest of the key and the pointer: (1 + 4 + 4) + (1 + 1 + 4) +
  // (1 + 2 + 4) = 22.
  EXPECT_EQ(Page->CompressedSize(), 22);

  // Deleting the first entry: the new first entry no longer shares a prefix.
  Page->AdjustCompressedSize(1, false, false);
  int32_t KeyCounter = 1;
  Page->DeleteKey(KeyCounter);
  EXPECT_EQ(KeyCounter, 1);
  EXPECT_EQ(Page->GetDuplicateCount(1), 0);
  // ABCE is now first and stored whole in 9 bytes, up from 6; ABDA still shares 2 bytes with it
  // and takes 7.
  EXPECT_EQ(Page->CompressedSize(), 9 + 7);
  EXPECT_EQ(Page->CompressedSize(), Packed(*Page).size());
}

TEST_F(IndexPage, NodePagesAndUncompressedLeavesKeepNoCompressedSize) {
  for (uint8_t Type : {PAGE_TYPE_ROOT_NODE, PAGE_TYPE_NODE}) {
    auto Page = MakePage(4, true, icFull, Type);
    Append(*Page, Key("ABCD"), 5, 3);
    Append(*Page, Key("ABCE"), 6, 4);
    EXPECT_EQ(Page->CompressedSize(), 0);
    Page->CalculateCompressedSize();
    EXPECT_EQ(Page->CompressedSize(), 0);
    EXPECT_FALSE(Page->IsCompressedLeaf());
    const TBytes Bytes = Written(*Page);
    // Offsets 11 and 12 hold the compressed size in the header, so the zero has to reach the
    // written page too.
    EXPECT_EQ(Bytes[11], 0);
    EXPECT_EQ(Bytes[12], 0);
  }
}

TEST_F(IndexPage, CapacityAndOverflowFollowThePageKind) {
  // Leaves exactly 100 bytes for entries, which makes the capacities below easy to work out.
  Owner.PageSize = 13 + 100;
  {
    auto Node = MakePage(12, true, icFull, PAGE_TYPE_NODE);
    // A node entry is 12 key bytes, a 4-byte pointer and a 4-byte lower-key count, 20 in all, so 5
    // fit. Without statistics, or on a leaf, it is 16 and 6 fit, with 4 bytes left over.
    EXPECT_EQ(Node->MaximumKeys(), 100 / 20);
    auto Bare = MakePage(12, true, icFull, PAGE_TYPE_NODE, true);
    EXPECT_EQ(Bare->MaximumKeys(), 100 / 16);
    auto Leaf = MakePage(12, true, icNone, PAGE_TYPE_LEAF);
    EXPECT_EQ(Leaf->MaximumKeys(), 100 / 16);
  }
  // Uncompressed leaf and node: overflow one entry past MaximumKeys.
  for (auto [Compression, Type] :
       {std::pair{icNone, PAGE_TYPE_LEAF}, {icFull, PAGE_TYPE_ROOT_NODE}}) {
    auto Page = MakePage(12, true, Compression, Type);
    // Fills the page to exactly MaximumKeys, which must still count as fitting and be writable.
    for (int32_t N = 1; N <= Page->MaximumKeys(); ++N) Append(*Page, TBytes(12, uint8_t(N)), N);
    EXPECT_FALSE(Page->PageDataOverflowed());
    EXPECT_NO_THROW(Written(*Page));
    // The page in memory accepts one entry more than fits on disk. The insert itself does not
    // fail; PageDataOverflowed tells the caller.
    Append(*Page, TBytes(12, 0xEE), 99);
    EXPECT_TRUE(Page->PageDataOverflowed());
    // An overflowed page cannot be written: nothing past the page is touched.
    EXPECT_EQ(CodeOf([&] { Written(*Page); }), CAIRN_INDEXCORRUPT);
  }
  // Compressed leaf: by packed size, so many more keys fit.
  auto Page = MakePage(12, true, icDuplicateByte, PAGE_TYPE_LEAF);
  int32_t N = 0;
  while (!Page->PageDataOverflowed()) Append(*Page, TBytes(12, 'A'), ++N);
  // The first entry takes 17 bytes and every identical key after it 5: 17 + 16 x 5 = 97 fit.
  EXPECT_EQ(N, 18);
  // The 18th entry is the one too many: 17 + 17 x 5 = 102, above the 100 bytes there are.
  EXPECT_EQ(Page->CompressedSize(), 102);
  // A parameter page never overflows.
  auto Parameters = MakePage(12, true, icFull, PAGE_TYPE_PARAMETER);
  EXPECT_FALSE(Parameters->PageDataOverflowed());
}

TEST_F(IndexPage, InsertAndDeleteMoveEntriesAndTheKeyCounter) {
  auto Page = MakePage(2, true, icNone, PAGE_TYPE_LEAF);
  // On the way in the counter names the entry to insert behind, with 0 for the front; on the way
  // out it is the number of the new entry.
  int32_t KeyCounter = 0;
  Page->InsertKey(Key("BB"), KeyCounter);
  EXPECT_EQ(KeyCounter, 1);
  // BB gets record number 2 although it is entry 1 for now. Once AA is put in front, the number
  // must have moved along with its key.
  Page->SetRecordNumber(KeyCounter, 2);
  KeyCounter = 0;  // in front
  Page->InsertKey(Key("AA"), KeyCounter);
  EXPECT_EQ(KeyCounter, 1);
  Page->SetRecordNumber(KeyCounter, 1);
  KeyCounter = 2;  // at the end
  Page->InsertKey(Key("CC"), KeyCounter);
  EXPECT_EQ(KeyCounter, 3);
  EXPECT_EQ(Page->GetRecordNumber(3), 0);  // left for the caller
  Page->SetRecordNumber(KeyCounter, 3);
  ASSERT_EQ(Page->NumberOfKeys(), 3);
  // Two key bytes and the 10 bytes each entry adds in memory.
  EXPECT_EQ(Page->Size(), 3u * 12u);
  EXPECT_EQ(KeyOf(*Page, 1), Key("AA"));
  EXPECT_EQ(KeyOf(*Page, 2), Key("BB"));
  EXPECT_EQ(KeyOf(*Page, 3), Key("CC"));
  EXPECT_EQ(Page->GetRecordNumber(2), 2);
  Page->UpdateKey(Key("BX"), 2);
  EXPECT_EQ(KeyOf(*Page, 2), Key("BX"));

  KeyCounter = 3;  // the last: the counter is clamped
  Page->DeleteKey(KeyCounter);
  EXPECT_EQ(KeyCounter, 2);
  KeyCounter = 1;
  // The next entry moves up into the gap, so the counter stays at 1 and now names BX.
  Page->DeleteKey(KeyCounter);
  EXPECT_EQ(KeyCounter, 1);
  EXPECT_EQ(KeyOf(*Page, 1), Key("BX"));
  EXPECT_EQ(Page->GetRecordNumber(1), 2);
  Page->DeleteKey(KeyCounter);
  EXPECT_EQ(Page->NumberOfKeys(), 0);
  EXPECT_EQ(KeyCounter, 0);
  // Asking for the record number of an entry that is not there gives 0, whereas GetKey below
  // raises the error.
  EXPECT_EQ(Page->GetRecordNumber(1), 0);
  EXPECT_TRUE(Page->IsDirty());

  // Entry numbers outside the page are refused rather than read or written past the entries.
  EXPECT_EQ(CodeOf([&] { Page->GetKey(1); }), CAIRN_INDEXCORRUPT);
  // On an empty page only 0 is a valid place to insert behind.
  KeyCounter = 2;
  EXPECT_EQ(CodeOf([&] { Page->InsertKey(Key("ZZ"), KeyCounter); }), CAIRN_INDEXCORRUPT);
}

TEST_F(IndexPage, LowerKeyCountsLiveOnlyOnNodePagesWithStatistics) {
  auto Node = MakePage(2, true, icNone, PAGE_TYPE_ROOT_NODE);
  EXPECT_EQ(Node->GetLowerKeyCount(1), 0);  // no entries yet
  Append(*Node, Key("AA"), 10, 5);
  Append(*Node, Key("BB"), 11, 7);
  Append(*Node, Key("CC"), 12, 2);
  // Changes the counts from 5, 7, 2 to 5, 8, 1, which add up to 14.
  Node->IncLowerKeyCount(2);
  Node->DecLowerKeyCount(3);
  EXPECT_EQ(Node->GetLowerKeyCount(2), 8);
  EXPECT_EQ(Node->GetLowerKeyCount(3), 1);
  EXPECT_EQ(Node->TotalLowerKeyCount(), 14);
  // Adds up the counts of the entries before the given one: nothing before entry 1, and 5 + 8 = 13
  // before entry 3.
  EXPECT_EQ(Node->GetPageKeyCount(1), 0);
  EXPECT_EQ(Node->GetPageKeyCount(3), 13);
  // Counts travel with their entries.
  int32_t KeyCounter = 0;
  Node->InsertKey(Key("00"), KeyCounter);
  Node->SetLowerKeyCount(KeyCounter, 100);
  // The entry put in front moves the count 8 from entry 2 to entry 3, and the total becomes 100 +
  // 14.
  EXPECT_EQ(Node->GetLowerKeyCount(3), 8);
  EXPECT_EQ(Node->TotalLowerKeyCount(), 114);
  KeyCounter = 1;
  Node->DeleteKey(KeyCounter);
  EXPECT_EQ(Node->GetLowerKeyCount(1), 5);
  auto Back = ReadBack(Written(*Node));
  EXPECT_EQ(Back->GetLowerKeyCount(2), 8);
  EXPECT_EQ(Back->TotalLowerKeyCount(), 14);

  auto Bare = MakePage(2, true, icNone, PAGE_TYPE_NODE, true);
  Append(*Bare, Key("AA"), 10, 5);
  // Without statistics, setting or raising a count has no effect and it reads as 0.
  Bare->IncLowerKeyCount(1);
  EXPECT_EQ(Bare->GetLowerKeyCount(1), 0);
  EXPECT_EQ(Bare->TotalLowerKeyCount(), 0);

  auto Leaf = MakePage(2, true, icNone, PAGE_TYPE_LEAF);
  Append(*Leaf, Key("AA"), 10, 5);
  Append(*Leaf, Key("BB"), 11, 5);
  // A leaf ignores the count it is given: each entry stands for one key, so two entries total 2
  // and one key lies before entry 2.
  Leaf->SetLowerKeyCount(1, 9);
  EXPECT_EQ(Leaf->GetLowerKeyCount(1), 1);
  EXPECT_EQ(Leaf->TotalLowerKeyCount(), 2);
  EXPECT_EQ(Leaf->GetPageKeyCount(2), 1);
}

TEST_F(IndexPage, ParameterPagesCarryTheirPayloadAsItStands) {
  auto Page = MakePage(68, false, icFull, PAGE_TYPE_PARAMETER, true);
  Page->AllocateBuffer();
  // The buffer of a parameter page is the whole payload, 1024 - 13 = 1011 bytes, not an array of
  // entries.
  EXPECT_EQ(Page->Size(), Owner.PageSize - 13);
  // Cut to 8 bits, the multiples of 7 repeat only after 256 bytes, so a shift by a few bytes would
  // be noticed.
  for (uint32_t I = 0; I < Page->Size(); ++I) Page->Data()[I] = static_cast<uint8_t>(I * 7);
  Page->SetRightNumber(42);
  const TBytes Bytes = Written(*Page);
  auto Back = ReadBack(Bytes);
  EXPECT_EQ(Back->PageType(), PAGE_TYPE_PARAMETER);
  EXPECT_EQ(Back->RightNumber(), 42);
  EXPECT_EQ(Back->NumberOfKeys(), 0);
  // As on a leaf, the answer is 1, even though this page holds no entries.
  EXPECT_EQ(Back->GetLowerKeyCount(1), 1);
  EXPECT_TRUE(std::equal(Back->Data().begin(), Back->Data().end(), Page->Data().begin(),
                         Page->Data().end()));
}

TEST_F(IndexPage, EncipheredAsOneWholePage) {
  auto Page = MakePage(4, true, icDuplicateByte, PAGE_TYPE_LEAF);
  Append(*Page, Key("ABCD"), 1);
  Append(*Page, Key("ABCE"), 2);
  // Written while the cipher is still off, so the expected bytes can be made by enciphering this
  // copy.
  const TBytes Clear = Written(*Page);
  Owner.Encrypted = true;
  // The first write cleared the dirty flag; this marks the page as needing to be written again.
  Page->SetIsDirty(true);
  const TBytes Enciphered = Written(*Page);
  TBytes Expected = Clear;
  Owner.Cipher(Expected);
  EXPECT_EQ(Enciphered, Expected);  // header included
  auto Back = ReadBack(Enciphered);
  EXPECT_EQ(Back->Header(), Page->Header());
  EXPECT_EQ(KeyOf(*Back, 2), Key("ABCE"));
}

TEST_F(IndexPage, ReadKeepsPagesInUseOrDirty) {
  auto Page = MakePage(2, true, icNone, PAGE_TYPE_LEAF);
  Append(*Page, Key("AA"), 1);
  // Bytes of a page holding AA. The page Read is tried on holds ZZ, so the key tells whether Read
  // replaced the contents.
  const TBytes Bytes = Written(*Page);
  auto Other = MakePage(2, true, icNone, PAGE_TYPE_LEAF);
  Append(*Other, Key("ZZ"), 9);
  Other->Read(Bytes);  // dirty: kept
  EXPECT_EQ(KeyOf(*Other, 1), Key("ZZ"));
  // Clears the flag without writing, so that the use count alone keeps the page in the next step.
  Other->SetIsDirty(false);
  Other->IncUseCount();
  Other->Read(Bytes);  // in use: kept
  EXPECT_EQ(KeyOf(*Other, 1), Key("ZZ"));
  Other->DecUseCount();
  Other->Read(Bytes);
  EXPECT_EQ(KeyOf(*Other, 1), Key("AA"));
  // An empty page has no entry area.
  Other->Read(RawPage({.PageType = PAGE_TYPE_LEAF}, {}));
  EXPECT_EQ(Other->NumberOfKeys(), 0);
  EXPECT_EQ(Other->Size(), 0u);
}

TEST_F(IndexPage, InitializeAndCopyCarryTheKeyAttributes) {
  auto Page = MakePage(7, false, icTrailingByte, PAGE_TYPE_LEAF, true);
  EXPECT_EQ(Page->KeySize(), 7);
  EXPECT_FALSE(Page->KeyUnique());
  EXPECT_EQ(Page->KeyCompressionType(), icTrailingByte);
  EXPECT_TRUE(Page->NoKeyStatistics());
  Append(*Page, Key("ABC\0\0\0\1"), 4);
  Page->SetLeftNumber(3);

  TCairnPage Copy(nullptr, &Owner);
  // This position carries no key attributes, so the key size is 0 until Copy takes it over from
  // the source page.
  Copy.Initialize(PAGE_NO_INDEX_POSITION);
  EXPECT_EQ(Copy.KeySize(), 0);
  Copy.Copy(*Page);
  EXPECT_EQ(Copy.Header(), Page->Header());
  EXPECT_EQ(Copy.KeySize(), 7);
  EXPECT_EQ(Copy.KeyCompressionType(), icTrailingByte);
  EXPECT_EQ(KeyOf(Copy, 1), KeyOf(*Page, 1));
  EXPECT_EQ(Copy.GetTrailingCount(1), Page->GetTrailingCount(1));

  // Initializing a page again drops the copied header and attributes.
  Copy.Initialize(PAGE_PHYSICAL_ORDER_POSITION);
  EXPECT_EQ(Copy.KeySize(), 0);
  EXPECT_FALSE(Copy.KeyUnique());
  EXPECT_EQ(Copy.Header(), TCairnPageHeader{});
}

// Pages whose stored counts cannot be right: each raises 8965 naming the table, and leaves the
// page empty.
TEST_F(IndexPage, ImpossibleCountsOnReadingRaiseIndexCorrupt) {
  using std::string_literals::operator""s;
  // Each case pairs a header with a payload that breaks a rule of the stored form. The size in the
  // header can add up all the same: with a trailing count of 5 on a 4-byte key, 1 + (4 - 5) + 4
  // gives the 4 stated there, so the count needs a check of its own.
  struct TCorruptCase {
    const char* Name;
    uint16_t KeySize;
    bool Unique;
    uint8_t Compression;
    TCairnPageHeader Header;
    TBytes Payload;
  };
  // The 1011 payload bytes set the limits in the cases. A node entry with a 4-byte key takes 12
  // bytes, so 84 fit and 85 are claimed. A compressed entry needs at least 5 bytes, so a claim of
  // 202 looks possible, but in an all-zero payload each one takes 9 and only 112 fit.
  const uint16_t Payload = static_cast<uint16_t>(Owner.PageSize - 13);
  // clang-format off
  const TCorruptCase Cases[] = {
      {"DuplicateCountAboveKeySize", 4, true, icDuplicateByte,
       {.PageType = PAGE_TYPE_LEAF, .NumberOfKeys = 2, .CompressedSize = 14},
       TByteBuilder{}.Byte(0).Text("ABCD").Int32(1).Byte(5).Int32(2).Bytes},
      {"TrailingCountAboveKeySize", 4, true, icTrailingByte,
       {.PageType = PAGE_TYPE_LEAF, .NumberOfKeys = 1, .CompressedSize = 4},
       TByteBuilder{}.Byte(5).Int32(1).Bytes},
      {"DuplicateAndTrailingAboveKeySize", 4, true, icFull,
       {.PageType = PAGE_TYPE_LEAF, .NumberOfKeys = 2, .CompressedSize = 15},
       TByteBuilder{}.Raw({0, 0}).Text("ABCD").Int32(1).Raw({3, 2}).Int32(2).Bytes},
      {"TrailingCountReachingIntoTheRecordIdentifier", 8, false, icTrailingByte,
       {.PageType = PAGE_TYPE_LEAF, .NumberOfKeys = 1, .CompressedSize = 9},
       TByteBuilder{}.Byte(6).Raw({0, 0, 0, 1}).Int32(1).Bytes},
      {"MoreEntriesThanAnUncompressedLeafHolds", 4, true, icNone,
       {.PageType = PAGE_TYPE_LEAF, .NumberOfKeys = 65535}, {}},
      {"MoreEntriesThanANodeHolds", 4, true, icNone,
       {.PageType = PAGE_TYPE_NODE, .NumberOfKeys = static_cast<uint16_t>(Payload / 12 + 1)}, {}},
      {"EntriesRunningPastThePayload", 4, true, icDuplicateByte,
       {.PageType = PAGE_TYPE_LEAF, .NumberOfKeys = static_cast<uint16_t>(Payload / 5),
        .CompressedSize = Payload},
       TBytes(Payload, 0)},
      {"CompressedSizeNotWhatTheEntriesTake", 4, true, icDuplicateByte,
       {.PageType = PAGE_TYPE_LEAF, .NumberOfKeys = 1, .CompressedSize = 8},
       TByteBuilder{}.Byte(0).Text("ABCD").Int32(1).Bytes},
      {"UnknownPageType", 4, true, icNone, {.PageType = 9, .NumberOfKeys = 1}, {}},
      {"UnknownCompression", 4, true, 7,
       {.PageType = PAGE_TYPE_LEAF, .NumberOfKeys = 1, .CompressedSize = 9},
       TByteBuilder{}.Byte(0).Text("ABCD").Int32(1).Bytes},
  };
  // clang-format on
  for (const TCorruptCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Owner.Attributes[1] = {Case.KeySize, Case.Unique, Case.Compression, false};
    // Declared here instead of using ReadBack, whose page would be lost with the exception,
    // because its state after the failed read is checked.
    TCairnPage Page(nullptr, &Owner);
    Page.Initialize(1);
    EXPECT_EQ(CodeOf([&] { Page.Read(RawPage(Case.Header, Case.Payload)); }), CAIRN_INDEXCORRUPT);
    // Shows that the error came through the owner, which is what knows the table name.
    EXPECT_EQ(GetEngineManager().LastErrorTableName(), "Clients");
    EXPECT_EQ(Page.NumberOfKeys(), 0);
    EXPECT_EQ(Page.Size(), 0u);
  }
  // A read buffer shorter than a page.
  TCairnPage Page(nullptr, &Owner);
  Page.Initialize(1);
  // The 100 bytes are fewer than the 1024 of a page, so there is no whole page to load.
  EXPECT_EQ(CodeOf([&] { Page.Read(TBytes(100, 0)); }), CAIRN_INDEXCORRUPT);
}

TEST_F(IndexPage, StaleCountsAreRefusedRatherThanWritten) {
  using std::string_literals::operator""s;
  auto Page = MakePage(4, true, icFull, PAGE_TYPE_LEAF);
  Append(*Page, Key("ABCD"), 1);
  Append(*Page, Key("AB\0\0"s), 2);
  // A duplicate count beyond the shared prefix would write the wrong key.
  Page->SetDuplicateCount(2, 3);
  // The third byte is C in the first key and zero in the second, so claiming 3 shared bytes would
  // read back as ABC\0.
  EXPECT_EQ(CodeOf([&] { Written(*Page); }), CAIRN_INDEXCORRUPT);
  // Counts entry 2 afresh, which brings D back to 2 and makes the page writable again.
  Page->AdjustCompressedSize(2, true, true);
  EXPECT_NO_THROW(Written(*Page));
  // A trailing count over non-zero bytes would drop them.
  Page->SetTrailingCount(1, 1);
  // The last byte of ABCD is D; cutting it as a zero would read back as ABC\0.
  EXPECT_EQ(CodeOf([&] { Written(*Page); }), CAIRN_INDEXCORRUPT);
  // A payload too small for the entries is never written past.
  Page->SetTrailingCount(1, 0);
  // The entries need 10 + 6 = 16 bytes, but PackKeys is given only the first 8. The two behind
  // them act as guards.
  TBytes Small(10, 0xCC);
  EXPECT_EQ(CodeOf([&] { Page->PackKeys(std::span<uint8_t>(Small).first(8)); }),
            CAIRN_INDEXCORRUPT);
  EXPECT_EQ(Small[8], 0xCC);
  EXPECT_EQ(Small[9], 0xCC);
}

// The page as a buffer of the block cache: appended, filled, flushed, dropped and read again.
class TFakeTable : public TCairnBufferedFileOwner {
 public:
  bool InTransaction() const override { return false; }
  // SetWrittenTo sets the flag this returns, so the cache finds its own mark again.
  bool WrittenTo() const override { return Written; }
  void SetWrittenTo() override { Written = true; }
  bool StrictChangeDetection() const override { return true; }
  bool ForceBufferFlush() const override { return false; }
  bool CheckCursorForChanges(TCairnCursor*) override { return false; }
  std::string ProperTableName() const override { return "Clients"; }
  std::string ProperDatabaseName() const override { return "Agency"; }
  bool Written = false;
};

class TPageFile : public TCairnBufferedFile, public TFakePageOwner {
 public:
  TPageFile(TFakeTable* Table, TCairnEngineManager* Manager) : TCairnBufferedFile(Table, Manager) {}
  // The file is passed twice because it plays both parts for its pages: the cache file they belong
  // to and the page owner that gives attributes, cipher and errors.
  std::unique_ptr<TCairnBuffer> CreateBuffer() override {
    return std::make_unique<TCairnPage>(this, this);
  }
  // The cache and the page each have their own call for corruption; both end in the same table
  // error.
  [[noreturn]] void RaiseBuffersCorrupt() override { RaiseTableError(CAIRN_INDEXCORRUPT); }
  [[noreturn]] void RaiseIndexPageCorrupt() override { RaiseTableError(CAIRN_INDEXCORRUPT); }
  // Counts the pages added to the file; IOBlocksUsed reports this number back to the cache.
  void AddIOBlock() override { ++PagesUsed; }
  int32_t GetMaxBuffers() override { return 4; }
  uint32_t IOBlockSize() const override { return PageSize; }
  // The payload without the 13 header bytes, whereas IOBlockSize is the whole page as it lies in
  // the file.
  uint32_t BufferSize() const override { return PageSize - 13; }
  // The pages lie behind these 64 bytes, which is why they appear in the file size checked below.
  int64_t HeaderSize() const override { return 64; }
  uint32_t IOBlocksUsed() const override { return PagesUsed; }
  int32_t LastUpdateStamp() const override { return 0; }
  int32_t MRUBuffers() const override { return 2; }
  int32_t BufferExpand() const override { return 4; }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void UpdateHeaderStamp() override {}
  void CheckHeader() override {}
  bool RepairHeader(TCairnCursor*, bool) override { return true; }
  bool CheckForChanges() override { return false; }
  uint32_t PagesUsed = 0;
};

TEST(IndexPageInCache, PagesWrittenByTheCacheReadBack) {
  // Manager and table are declared before the file, which holds pointers to them, so the file is
  // destroyed first.
  TCairnEngineManager Manager;
  TFakeTable Table;
  TPageFile File(&Table, &Manager);
  // Page size, attributes and cipher are set before the file is created and any page is made from
  // them.
  File.PageSize = 128;
  File.Attributes[2] = {4, true, icDuplicateByte, false};
  File.Encrypted = true;
  File.SetInMemory(true);
  File.SetFileName("clients.idx");
  File.SetExclusive(true);
  File.CreateFile();
  File.InitializeBuffers();

  for (uint32_t Number = 1; Number <= 2; ++Number) {
    TCairnBuffer* Buffer = nullptr;
    // Position 2 selects the attributes set above, here a unique 4-byte key with duplicate-byte
    // compression.
    ASSERT_TRUE(File.GetBuffer(nullptr, 2, Number, false, READ_DIRECTION_NONE, Buffer));
    auto* Page = dynamic_cast<TCairnPage*>(Buffer);
    ASSERT_NE(Page, nullptr);
    Page->SetPageType(PAGE_TYPE_LEAF);
    for (const char* Text : {"ABCD", "ABCE", "ABDA"}) {
      int32_t KeyCounter = Page->NumberOfKeys();
      Page->InsertKey(Key(Text), KeyCounter);
      // Combines page and entry number, so entry 3 of page 2 has 23 and a mix-up between the pages
      // would show.
      Page->SetRecordNumber(KeyCounter, static_cast<int32_t>(Number * 10) + KeyCounter);
      Page->AdjustCompressedSize(KeyCounter, true, false);
    }
    Page->SetRightNumber(static_cast<int32_t>(Number) + 1);
    // Hands the page back after use, one PutBuffer for each GetBuffer.
    File.PutBuffer(Page);
  }
  // The flush has to succeed before the buffers are freed, because afterwards the file holds the
  // only copy of the pages.
  ASSERT_TRUE(File.FlushBuffers());
  File.FreeBuffers();
  EXPECT_EQ(File.GetSize(), 64 + 2 * 128);

  TCairnBuffer* Buffer = nullptr;
  // Asks for page 2 first, so it must be found at its own place in the file and not simply as the
  // first one there.
  ASSERT_TRUE(File.GetBuffer(nullptr, 2, 2, false, READ_DIRECTION_NONE, Buffer));
  auto* Page = dynamic_cast<TCairnPage*>(Buffer);
  ASSERT_NE(Page, nullptr);
  // Exactly one read: the two new pages were made without reading, and this one came from the file
  // and not from a buffer still held.
  EXPECT_EQ(File.Reads(), 1u);
  EXPECT_EQ(Page->NumberOfKeys(), 3);
  EXPECT_EQ(Page->CompressedSize(), 22);
  EXPECT_EQ(Page->RightNumber(), 3);
  EXPECT_EQ(KeyOf(*Page, 3), Key("ABDA"));
  EXPECT_EQ(Page->GetRecordNumber(3), 23);
  File.PutBuffer(Page);
}

}  // namespace
}  // namespace cairn
