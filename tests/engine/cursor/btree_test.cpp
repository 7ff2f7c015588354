#include "engine/cursor/btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/support/engine_exception.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "tests/engine/storage/storage_test_helpers.h"
#include "tests/engine/storage/table_file_fakes.h"

namespace cairn {
namespace {

using Key = std::vector<uint8_t>;
using testing::ErrorCodeOf;

constexpr uint16_t IDField = 1;
constexpr uint16_t NameField = 2;
constexpr uint16_t NameLength = 12;
constexpr int32_t AnyRecordsUsed = INT32_MAX;

TCairnFieldDefinition Field(uint16_t FieldNum, std::string_view Name, uint8_t DataType,
                            uint16_t Length, uint16_t Offset) {
  TCairnFieldDefinition F;
  F.FieldNum = FieldNum;
  F.FieldName = std::string(Name);
  F.DataType = DataType;
  F.Length = Length;
  CalculateFieldDataSize(F);
  F.Offset = Offset;
  return F;
}

Key IntKey(int32_t Value) {
  Key K(5);
  K[0] = 1;
  PutSortableInt32(K, 1, Value);
  return K;
}

// Name key of a non-unique index: flag, 13 text bytes, RecordID.
Key NameKey(std::string_view Text, int32_t RecordID) {
  Key K(1 + NameLength + 1 + 4, 0);
  K[0] = 1;
  std::copy(Text.begin(), Text.end(), K.begin() + 1);
  PutSortableInt32(K, 1 + NameLength + 1, RecordID);
  return K;
}

class BTreeTest : public ::testing::Test {
 protected:
  BTreeTest() {
    Table.Fields = {Field(IDField, "ID", dtInteger, 0, 25),
                    Field(NameField, "Name", dtString, NameLength, 30)};
  }

  // A fresh index file whose index at Pos is the primary INTEGER key or the non-unique name key.
  void Open(int32_t PageSize, bool NameIndex = false, uint8_t Compression = icNone,
            bool NoKeyStatistics = false) {
    Table.PageSize = PageSize;
    File = std::make_unique<TCairnIndexFile>(&Table, &Manager);
    File->SetFileName(Dir.File("clients.idx"));
    File->CreateFile();
    File->SetIndexDefinition(PrimaryIndexPos, PrimaryDefinition());
    File->SetIndexDefinition(FullTextIndexPos, EmptyFullTextIndexDefinition());
    Pos = PrimaryIndexPos;
    if (NameIndex) {
      TCairnIndexDefinition Names;
      Names.IndexName = "ByName";
      Names.KeyFieldCount = 1;
      Names.KeyFields[0] = NameField;
      Names.KeySize = 1 + NameLength + 1 + NonUniqueKeyExtra;
      Names.KeyCompressionType = Compression;
      Names.NoKeyStatistics = NoKeyStatistics;
      File->SetIndexDefinition(1, Names);
      File->SetIndexCount(1);
      Pos = 1;
    }
    Keys.LoadKeyDefinition(static_cast<uint8_t>(Pos), File->GetIndexDefinition(Pos),
                           [this](uint16_t N) { return Table.FindFieldDefinition(N); });
    Tree = std::make_unique<TCairnBTree>(*File, Keys);
  }

  static TCairnIndexDefinition PrimaryDefinition() {
    TCairnIndexDefinition D;
    D.KeyUnique = true;
    D.KeyFieldCount = 1;
    D.KeyFields[0] = IDField;
    D.KeySize = 5;
    return D;
  }

  TCairnPageHandle Page(int32_t Number) { return FetchIndexPage(*File, nullptr, Pos, Number); }

  struct TreeShape {
    std::vector<Key> Keys;  // leaf keys from the leftmost leaf along the right links
    std::vector<int32_t> Pointers;
    int32_t Depth = 0;
  };

  // Walks down the left edge and then along every leaf; checks the links of each level and that
  // no non-root node has fallen below half its capacity.
  TreeShape Walk() {
    TreeShape Shape;
    int32_t Number = File->GetRootPageNumber(Pos);
    if (Number == 0) return Shape;
    for (int32_t Level = 1;; ++Level) {
      EXPECT_LE(Level, MaxBTreeLevels);
      Shape.Depth = Level;
      int32_t First = Number;
      int32_t Previous = 0;
      bool Leaves = false;
      int32_t Visited = 0;
      for (int32_t Current = First; Current != 0; ++Visited) {
        EXPECT_LE(static_cast<uint32_t>(Visited), File->IOBlocksUsed());
        if (static_cast<uint32_t>(Visited) > File->IOBlocksUsed()) return Shape;
        TCairnPageHandle P = Page(Current);
        EXPECT_EQ(P->LeftNumber(), Previous);
        EXPECT_GT(P->NumberOfKeys(), 0);
        Leaves = P->IsLeafPage();
        if (P->IsNodePage() && Level > 1) {
          EXPECT_GE(P->NumberOfKeys(), P->MaximumKeys() / 2);
        }
        if (Current == First && P->IsNodePage()) Number = P->GetRecordNumber(1);
        if (Leaves) {
          for (int32_t N = 1; N <= P->NumberOfKeys(); ++N) {
            auto K = P->GetKey(N);
            Shape.Keys.emplace_back(K.begin(), K.end());
            Shape.Pointers.push_back(P->GetRecordNumber(N));
          }
        }
        Previous = Current;
        Current = P->RightNumber();
      }
      if (Leaves) return Shape;
    }
  }

  uint16_t CodeOf(const std::function<void()>& Action) { return ErrorCodeOf(Action); }

  cairn::testing::TTempDirectory Dir;
  cairn::testing::TFakeTable Table;
  TCairnEngineManager Manager;
  std::unique_ptr<TCairnIndexFile> File;
  TCairnIndexKey Keys;
  std::unique_ptr<TCairnBTree> Tree;
  int32_t Pos = 0;
};

TEST_F(BTreeTest, LeafOverCapacitySplitsIntoHalvesUnderANewRoot) {
  Open(1024);
  const int32_t Capacity = (1024 - 13) / (5 + 4);
  ASSERT_EQ(Capacity, 112);
  for (int32_t N = 1; N <= Capacity; ++N) Tree->InsertKey(IntKey(N), N);
  {
    TCairnPageHandle Root = Page(File->GetRootPageNumber(Pos));
    EXPECT_EQ(Root->PageType(), PAGE_TYPE_ROOT_LEAF);
    EXPECT_EQ(Root->NumberOfKeys(), Capacity);
  }
  Tree->InsertKey(IntKey(Capacity + 1), Capacity + 1);

  TCairnPageHandle Root = Page(File->GetRootPageNumber(Pos));
  ASSERT_EQ(Root->PageType(), PAGE_TYPE_ROOT_NODE);
  ASSERT_EQ(Root->NumberOfKeys(), 2);
  EXPECT_EQ(Root->GetLowerKeyCount(1), 57);
  EXPECT_EQ(Root->GetLowerKeyCount(2), 56);
  EXPECT_EQ(Root->GetLowerKeyCount(1) + Root->GetLowerKeyCount(2), Capacity + 1);
  TCairnPageHandle Left = Page(Root->GetRecordNumber(1));
  TCairnPageHandle Right = Page(Root->GetRecordNumber(2));
  EXPECT_EQ(Left->PageType(), PAGE_TYPE_LEAF);
  EXPECT_EQ(Right->PageType(), PAGE_TYPE_LEAF);
  EXPECT_EQ(Left->NumberOfKeys(), 57);
  EXPECT_EQ(Right->NumberOfKeys(), 56);
  EXPECT_EQ(Left->RightNumber(), Right.Number());
  EXPECT_EQ(Right->LeftNumber(), Left.Number());
  EXPECT_EQ(Left->LeftNumber(), 0);
  EXPECT_EQ(Right->RightNumber(), 0);
  EXPECT_EQ(Key(Root->GetKey(2).begin(), Root->GetKey(2).end()), IntKey(58));
  EXPECT_EQ(Right->GetRecordNumber(1), 58);
  Left.Release();
  Right.Release();
  Root.Release();
  EXPECT_TRUE(Tree->VerifyIndex(Capacity + 1, AnyRecordsUsed));
}

TEST_F(BTreeTest, NewSmallestKeyRewritesEveryLeftEdgeAncestor) {
  Open(512);
  for (int32_t N = 1000; N < 4000; ++N) Tree->InsertKey(IntKey(N), N);
  ASSERT_GE(Walk().Depth, 3);
  Tree->InsertKey(IntKey(1), 1);

  int32_t Number = File->GetRootPageNumber(Pos);
  for (int32_t Level = 1; Number != 0 && Level <= MaxBTreeLevels; ++Level) {
    TCairnPageHandle P = Page(Number);
    EXPECT_EQ(Key(P->GetKey(1).begin(), P->GetKey(1).end()), IntKey(1)) << "level " << Level;
    Number = P->IsNodePage() ? P->GetRecordNumber(1) : 0;
  }
  const TreeShape Shape = Walk();
  ASSERT_EQ(Shape.Keys.size(), 3001u);
  EXPECT_EQ(Shape.Keys.front(), IntKey(1));
  EXPECT_TRUE(Tree->VerifyIndex(3001, AnyRecordsUsed));
  EXPECT_TRUE(Tree->VerifyKeyForRecord(IntKey(1), 1));
  EXPECT_FALSE(Tree->VerifyKeyForRecord(IntKey(1), 2));
}

TEST_F(BTreeTest, DeletingTheOnlyKeyFreesTheRootForTheNextAllocation) {
  Open(1024);
  Tree->InsertKey(IntKey(5), 1);
  const int32_t RootNumber = File->GetRootPageNumber(Pos);
  Tree->DeleteKey(IntKey(5));
  EXPECT_EQ(File->GetRootPageNumber(Pos), 0);
  EXPECT_EQ(File->GetNextFreePageNumber(), RootNumber);
  EXPECT_FALSE(Tree->KeyExists(IntKey(5)));

  Tree->InsertKey(IntKey(6), 2);
  EXPECT_EQ(File->GetRootPageNumber(Pos), RootNumber);
  EXPECT_EQ(File->GetNextFreePageNumber(), static_cast<int32_t>(File->IOBlocksUsed()) + 1);
  EXPECT_TRUE(Tree->KeyExists(IntKey(6)));
}

TEST_F(BTreeTest, EmptiedTreeGivesEveryPageBackToTheChain) {
  Open(512);
  for (int32_t N = 1; N <= 2000; ++N) Tree->InsertKey(IntKey(N), N);
  const uint32_t Used = File->IOBlocksUsed();
  for (int32_t N = 2000; N >= 1; N -= 2) Tree->DeleteKey(IntKey(N));
  EXPECT_TRUE(Tree->VerifyIndex(1000, AnyRecordsUsed));
  for (int32_t N = 1; N <= 1999; N += 2) Tree->DeleteKey(IntKey(N));
  EXPECT_EQ(File->GetRootPageNumber(Pos), 0);

  // Rebuilding the same tree takes only freed pages: the file does not grow.
  for (int32_t N = 1; N <= 2000; ++N) Tree->InsertKey(IntKey(N), N);
  EXPECT_EQ(File->IOBlocksUsed(), Used);
  EXPECT_TRUE(Tree->VerifyIndex(2000, AnyRecordsUsed));
}

TEST_F(BTreeTest, ModifyMovesTheKeyAndItsRecordNumber) {
  Open(1024);
  for (int32_t N = 1; N <= 300; ++N) Tree->InsertKey(IntKey(N * 10), N);
  Tree->ModifyKey(IntKey(100), IntKey(5), 10);
  EXPECT_FALSE(Tree->KeyExists(IntKey(100)));
  EXPECT_TRUE(Tree->VerifyKeyForRecord(IntKey(5), 10));
  const TreeShape Shape = Walk();
  ASSERT_EQ(Shape.Keys.size(), 300u);
  EXPECT_EQ(Shape.Keys.front(), IntKey(5));
  EXPECT_EQ(Shape.Pointers.front(), 10);
  EXPECT_TRUE(Tree->VerifyIndex(300, AnyRecordsUsed));
  EXPECT_FALSE(Tree->VerifyIndex(300, 299));  // a pointer past the records used
  EXPECT_FALSE(Tree->VerifyIndex(301, AnyRecordsUsed));
}

// A page search gives what a scan of the page with the index's own comparison gives, for keys
// on the page, between its keys and past both ends, over whole keys and over leading parts.
TEST_F(BTreeTest, PageSearchesAgreeWithAScanOfThePage) {
  Open(4096, true);
  ASSERT_TRUE(Keys.Bytewise());
  const char* Names[] = {"Anna", "Anna", "Annabel", "Bert", "Bertha", "Carla", "Carl", "Dirk"};
  std::vector<Key> Probes = {NameKey("", 0), NameKey("Zeno", 99), NameKey("Ann", 5),
                             NameKey("Bertie", 1), NameKey("Carl", 0)};
  int32_t RecordID = 1;
  for (const char* Name : Names) {
    const Key K = NameKey(Name, RecordID * 7);
    Tree->InsertKey(K, RecordID++);
    Probes.push_back(K);
  }
  TCairnPageHandle Leaf = Page(File->GetRootPageNumber(Pos));
  ASSERT_EQ(Leaf->PageType(), PAGE_TYPE_ROOT_LEAF);
  ASSERT_EQ(Leaf->NumberOfKeys(), 8);
  const uint32_t Whole = Keys.KeySize();
  for (const Key& Probe : Probes)
    for (const uint32_t Length : {1u, 4u, 1u + NameLength + 1u, Whole - 1, Whole, Whole + 9}) {
      SCOPED_TRACE("length " + std::to_string(Length));
      int32_t AtMost = 0;
      int32_t Below = 0;
      for (int32_t N = 1; N <= Leaf->NumberOfKeys(); ++N) {
        const int32_t Order = Keys.CompareKeys(Leaf->GetKey(N), Probe, Length);
        AtMost += Order <= 0 ? 1 : 0;
        Below += Order < 0 ? 1 : 0;
      }
      EXPECT_EQ(FindLastAtMost(*Leaf, Keys, Probe, Length), AtMost);
      EXPECT_EQ(FindFirstAtLeast(*Leaf, Keys, Probe, Length), Below + 1);
      // A probe shorter than the compared length is compared over its own bytes.
      const std::span<const uint8_t> Short = std::span<const uint8_t>(Probe).first(3);
      int32_t ShortAtMost = 0;
      for (int32_t N = 1; N <= Leaf->NumberOfKeys(); ++N)
        ShortAtMost += Keys.CompareKeys(Leaf->GetKey(N), Short, Length) <= 0 ? 1 : 0;
      EXPECT_EQ(FindLastAtMost(*Leaf, Keys, Short, Length), ShortAtMost);
    }
}

struct RandomCase {
  const char* Name;
  uint8_t Compression;
  bool NoKeyStatistics;
};

void PrintTo(const RandomCase& Case, std::ostream* Out) {
  *Out << Case.Name << " (compression " << int{Case.Compression}
       << (Case.NoKeyStatistics ? ", no key statistics)" : ")");
}

class BTreeRandomTest : public BTreeTest, public ::testing::WithParamInterface<RandomCase> {};

// Inserts and deletes random keys with shared prefixes and trailing zeros, so that every kind of
// compression has work to do, and checks the whole tree against a model at intervals.
TEST_P(BTreeRandomTest, RandomInsertsAndDeletesKeepTheTreeSound) {
  const RandomCase Case = GetParam();
  Open(1024, true, Case.Compression, Case.NoKeyStatistics);
  std::mt19937 Random(20240611u + Case.Compression);
  std::set<Key> Model;
  std::vector<Key> Present;
  std::uniform_int_distribution<int32_t> Name(0, 999);
  std::uniform_int_distribution<int32_t> Length(0, 5);
  int32_t NextRecordID = 1;

  auto Check = [&] {
    const TreeShape Shape = Walk();
    ASSERT_EQ(Shape.Keys.size(), Model.size());
    EXPECT_TRUE(std::equal(Shape.Keys.begin(), Shape.Keys.end(), Model.begin()));
    EXPECT_TRUE(Tree->VerifyIndex(static_cast<int32_t>(Model.size()), AnyRecordsUsed));
  };

  constexpr int32_t Steps = 24000;
  for (int32_t Step = 1; Step <= Steps; ++Step) {
    // Mostly inserts in the first half, mostly deletes in the second.
    const bool Insert = Present.empty() || (Random() % 100) < (Step < Steps / 2 ? 70u : 30u);
    if (Insert) {
      std::string Text = "Cl" + std::to_string(Name(Random));
      Text.resize(Text.size() + static_cast<std::size_t>(Length(Random)), 'x');
      const Key K = NameKey(Text, NextRecordID);
      Tree->InsertKey(K, NextRecordID);
      ++NextRecordID;
      Model.insert(K);
      Present.push_back(K);
    } else {
      const std::size_t At = Random() % Present.size();
      Tree->DeleteKey(Present[At]);
      Model.erase(Present[At]);
      Present[At] = Present.back();
      Present.pop_back();
    }
    if (Step % 6000 == 0) {
      // Through the disk: every page packs, and unpacks to what the tree held.
      ASSERT_TRUE(File->FlushBuffers());
      File->FreeBuffers();
      Check();
      if (Step == Steps / 2) {
        EXPECT_GE(Walk().Depth, 3);
      }
      for (std::size_t I = 0; I < Present.size(); I += 97) EXPECT_TRUE(Tree->KeyExists(Present[I]));
      EXPECT_FALSE(Tree->KeyExists(NameKey("Cl5", NextRecordID + 1)));
    }
  }
  for (const Key& K : Present) Tree->DeleteKey(K);
  EXPECT_EQ(File->GetRootPageNumber(Pos), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryCompression, BTreeRandomTest,
                         ::testing::Values(RandomCase{"None", icNone, false},
                                           RandomCase{"DuplicateByte", icDuplicateByte, false},
                                           RandomCase{"TrailingByte", icTrailingByte, false},
                                           RandomCase{"Full", icFull, false},
                                           RandomCase{"FullWithoutStatistics", icFull, true}),
                         [](const ::testing::TestParamInfo<RandomCase>& Info) {
                           return std::string(Info.param.Name);
                         });

// ---- Keys in order

enum class InsertOrder { Ascending, Descending, Mixed, Equal };

struct OrderCase {
  const char* Name;
  InsertOrder Order;
  uint8_t Compression;
  // Each insert follows the unique check's seek, which keeps its path for the insert.
  bool SeekFirst;
};

void PrintTo(const OrderCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class BTreeOrderTest : public BTreeTest, public ::testing::WithParamInterface<OrderCase> {
 protected:
  // The keys of the case, each with its record number.
  static std::vector<std::pair<Key, int32_t>> Inserts(InsertOrder Order) {
    constexpr int32_t Count = 4000;
    std::vector<std::pair<Key, int32_t>> Out;
    std::mt19937 Random(77);
    auto Text = [](int32_t N) {
      std::string T = std::to_string(N);
      return std::string(7 - T.size(), '0') + T;
    };
    for (int32_t N = 1; N <= Count; ++N) {
      int32_t Value = N;
      switch (Order) {
        case InsertOrder::Ascending:
          break;
        case InsertOrder::Descending:
          Value = Count - N;
          break;
        case InsertOrder::Mixed:
          // Runs of ascending keys, each run starting at a random place, with a stray key now and
          // then, as a result written in runs from several places would get them.
          Value = (N % 9 == 0) ? static_cast<int32_t>(Random() % 100000)
                               : (N / 60) * 1543 % 100000 + N % 60;
          break;
        case InsertOrder::Equal:
          // One value for the first 200 keys, at the end of the tree, then for every third key,
          // behind its equals and in front of the larger values.
          Value = N <= 200 ? 500 : (N % 3 == 0 ? 500 : N);
          break;
      }
      Out.emplace_back(NameKey("Cl" + Text(Value), N), N);
    }
    return Out;
  }
};

// Every insert lands where a search of every page puts it: a value already there goes behind its
// equals (by its RecordID), each insert told its place in key order, the tree sound and in the
// model's order after splits at every level.
TEST_P(BTreeOrderTest, InsertsInAnyOrderGiveTheModelsTree) {
  const OrderCase Case = GetParam();
  Open(512, true, Case.Compression);
  // Ties keep the order they came in.
  std::vector<std::pair<Key, int32_t>> Model;
  int32_t Depth = 0;
  for (const auto& [K, Number] : Inserts(Case.Order)) {
    const auto At = std::upper_bound(
        Model.begin(), Model.end(), K,
        [](const Key& A, const std::pair<Key, int32_t>& B) { return A < B.first; });
    const int32_t Sequence = static_cast<int32_t>(At - Model.begin()) + 1;
    Model.insert(At, {K, Number});
    if (Case.SeekFirst) ASSERT_FALSE(Tree->SeekForInsert(K, true)) << Number;
    TCairnInsertedKey Inserted;
    Tree->InsertKey(K, Number, &Inserted, Case.SeekFirst);
    ASSERT_EQ(Inserted.SequenceNumber, Sequence) << Number;
    {
      TCairnPageHandle Leaf = Page(Inserted.Page);
      ASSERT_TRUE(Leaf->IsLeafPage());
      ASSERT_EQ(Leaf->GetRecordNumber(Inserted.KeyCounter), Number);
    }
    // Each new level shows in the tree while the inserts go on; the checks at each depth are the
    // whole tree's.
    if (Tree->CurIndexLevel() > Depth) {
      Depth = Tree->CurIndexLevel();
      ASSERT_TRUE(Tree->VerifyIndex(static_cast<int32_t>(Model.size()), AnyRecordsUsed)) << Depth;
    }
  }
  const TreeShape Shape = Walk();
  EXPECT_GE(Shape.Depth, 3);
  ASSERT_EQ(Shape.Keys.size(), Model.size());
  for (std::size_t I = 0; I < Model.size(); ++I) {
    ASSERT_EQ(Shape.Keys[I], Model[I].first) << I;
    ASSERT_EQ(Shape.Pointers[I], Model[I].second) << I;
  }
  EXPECT_TRUE(Tree->VerifyIndex(static_cast<int32_t>(Model.size()), AnyRecordsUsed));
  // The unique check finds the last key, and one in the middle, at once or after other work.
  EXPECT_TRUE(Tree->SeekForInsert(Model.back().first, false));
  EXPECT_TRUE(Tree->SeekForInsert(Model[Model.size() / 2].first, false));
  EXPECT_TRUE(Tree->KeyExists(Model.front().first));
  EXPECT_FALSE(Tree->SeekForInsert(NameKey("Cl9999999", 1), false));
}

INSTANTIATE_TEST_SUITE_P(
    EveryOrder, BTreeOrderTest,
    ::testing::Values(OrderCase{"Ascending", InsertOrder::Ascending, icNone, false},
                      OrderCase{"AscendingCompressed", InsertOrder::Ascending, icDuplicateByte,
                                false},
                      OrderCase{"AscendingAfterSeeks", InsertOrder::Ascending, icNone, true},
                      OrderCase{"Descending", InsertOrder::Descending, icNone, false},
                      OrderCase{"DescendingAfterSeeks", InsertOrder::Descending, icFull, true},
                      OrderCase{"Mixed", InsertOrder::Mixed, icNone, false},
                      OrderCase{"MixedCompressed", InsertOrder::Mixed, icDuplicateByte, false},
                      OrderCase{"MixedAfterSeeks", InsertOrder::Mixed, icNone, true},
                      OrderCase{"Equal", InsertOrder::Equal, icNone, false},
                      OrderCase{"EqualCompressed", InsertOrder::Equal, icFull, false}),
    [](const ::testing::TestParamInfo<OrderCase>& Info) { return std::string(Info.param.Name); });

// ---- Keys put in at the right edge in one pass

struct AppendCase {
  const char* Name;
  uint8_t Compression;
  bool NoKeyStatistics;
  int32_t PageSize;
  int32_t Before;  // keys the tree holds first, put in one by one in a shuffled order
  int32_t Count;   // keys put in at the edge behind them
  bool Primary;    // the unique INTEGER key instead of the non-unique name key
  int32_t Depth;   // of the tree the keys make
};

void PrintTo(const AppendCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class BTreeAppendTest : public BTreeTest, public ::testing::WithParamInterface<AppendCase> {
 protected:
  // Key N of the case: names with shared prefixes and runs of trailing zeros, so that every kind
  // of compression packs entries of differing sizes, in ascending order of N.
  Key CaseKey(int32_t N) const {
    if (GetParam().Primary) return IntKey(N * 3 - 50000);
    std::string Text = std::to_string(N / 7);
    Text = "C" + std::string(8 - Text.size(), '0') + Text;
    if (const int32_t Rest = N % 7; Rest > 0)
      Text.append(static_cast<std::size_t>(Rest % 3 + 1), static_cast<char>('a' + Rest));
    return NameKey(Text, N);
  }

  // The keys each with its record number, as the edge takes them.
  static auto From(const std::vector<std::pair<Key, int32_t>>& Entries) {
    return [&Entries](std::size_t N, int32_t& RecordNumber) {
      RecordNumber = Entries[N].second;
      return std::span<const uint8_t>(Entries[N].first);
    };
  }

  // The whole tree against the model: keys and record numbers in order along the leaves, the
  // links and node fill of every level, parent keys and counts.
  void ExpectModel(const std::vector<std::pair<Key, int32_t>>& Model, const char* Step) {
    SCOPED_TRACE(Step);
    const TreeShape Shape = Walk();
    ASSERT_EQ(Shape.Keys.size(), Model.size());
    for (std::size_t I = 0; I < Model.size(); ++I) {
      ASSERT_EQ(Shape.Keys[I], Model[I].first) << I;
      ASSERT_EQ(Shape.Pointers[I], Model[I].second) << I;
    }
    EXPECT_TRUE(Tree->VerifyIndex(static_cast<int32_t>(Model.size()), AnyRecordsUsed));
  }
};

// Keys put in at the edge of an empty tree and behind keys put in one by one give the tree of
// the model at every size, from one key to several levels: sound, through the disk and back, and
// still sound under inserts in the middle and behind, and deletes, after it.
TEST_P(BTreeAppendTest, KeysAtTheEdgeGiveTheModelsTreeAndTakeLaterChanges) {
  const AppendCase Case = GetParam();
  if (Case.Primary)
    Open(Case.PageSize);
  else
    Open(Case.PageSize, true, Case.Compression, Case.NoKeyStatistics);
  std::vector<std::pair<Key, int32_t>> Model;
  std::vector<int32_t> Early(static_cast<std::size_t>(Case.Before));
  for (int32_t N = 1; N <= Case.Before; ++N) Early[static_cast<std::size_t>(N - 1)] = N;
  std::shuffle(Early.begin(), Early.end(), std::mt19937(5));
  for (const int32_t N : Early) Tree->InsertKey(CaseKey(N), N);
  for (int32_t N = 1; N <= Case.Before; ++N) Model.emplace_back(CaseKey(N), N);

  std::vector<std::pair<Key, int32_t>> Late;
  for (int32_t N = Case.Before + 1; N <= Case.Before + Case.Count; ++N)
    Late.emplace_back(CaseKey(N), N);
  ASSERT_TRUE(Tree->AppendOrderedKeys(Late.size(), From(Late)));
  Model.insert(Model.end(), Late.begin(), Late.end());
  ExpectModel(Model, "put in");
  EXPECT_EQ(Walk().Depth, Case.Depth);
  {
    TCairnPageHandle Root = Page(File->GetRootPageNumber(Pos));
    EXPECT_EQ(Root->PageType(), Walk().Depth == 1 ? PAGE_TYPE_ROOT_LEAF : PAGE_TYPE_ROOT_NODE);
  }
  // Leaves of fixed-size entries are filled to the last slot, but the last leaf.
  if (Case.Compression == icNone && Case.Before == 0) {
    int32_t Leaves = 0, Full = 0, Depth = Walk().Depth;
    Tree->WalkPages([&](const TCairnPage& P, int32_t Level) {
      if (Level != Depth) return;
      ++Leaves;
      Full += P.NumberOfKeys() == P.MaximumKeys() ? 1 : 0;
      if (P.RightNumber() == 0) EXPECT_GT(P.NumberOfKeys(), 0);
    });
    EXPECT_GE(Full, Leaves - 1);
  }
  ASSERT_TRUE(File->FlushBuffers());
  File->FreeBuffers();
  ExpectModel(Model, "read back");

  // Later changes anywhere in the tree, one by one: in the middle, behind, and deletes.
  std::mt19937 Random(11);
  const int32_t Total = Case.Before + Case.Count;
  for (int32_t Step = 0; Step < 300; ++Step) {
    const int32_t N = Total + 1 + Step;
    // A key between two of the tree's, or behind them all.
    Key K = CaseKey(Total + 1 + Step);
    if (Step % 4 != 0) {
      const Key Near = CaseKey(1 + static_cast<int32_t>(Random() % static_cast<uint32_t>(Total)));
      if (Case.Primary) {
        K = Near;
        ++K.back();  // the values are three apart
      } else {
        K = NameKey(std::string(Near.begin() + 1, Near.begin() + 1 + NameLength).c_str(), N);
      }
    }
    if (std::find_if(Model.begin(), Model.end(), [&](const auto& E) { return E.first == K; }) !=
        Model.end())
      continue;
    Tree->InsertKey(K, N);
    Model.insert(std::upper_bound(
                     Model.begin(), Model.end(), K,
                     [](const Key& A, const std::pair<Key, int32_t>& B) { return A < B.first; }),
                 {K, N});
  }
  ExpectModel(Model, "inserts after");
  for (int32_t Step = 0; Step < 300 && !Model.empty(); ++Step) {
    const std::size_t At = Random() % Model.size();
    Tree->DeleteKey(Model[At].first);
    Model.erase(Model.begin() + static_cast<std::ptrdiff_t>(At));
  }
  ExpectModel(Model, "deletes after");
  // Keys behind them all once more, now behind a tree of mixed pages.
  Late.clear();
  for (int32_t N = 1; N <= Case.Count / 2 + 1; ++N)
    Late.emplace_back(CaseKey(Total + 1000 + N), Total + 1000 + N);
  ASSERT_TRUE(Tree->AppendOrderedKeys(Late.size(), From(Late)));
  Model.insert(Model.end(), Late.begin(), Late.end());
  ExpectModel(Model, "put in again");
}

INSTANTIATE_TEST_SUITE_P(
    EverySize, BTreeAppendTest,
    ::testing::Values(AppendCase{"OneKey", icNone, false, 512, 0, 1, false, 1},
                      AppendCase{"OneLeaf", icNone, false, 512, 0, 20, false, 1},
                      AppendCase{"TwoLevels", icNone, false, 512, 0, 400, false, 2},
                      AppendCase{"ThreeLevels", icNone, false, 512, 0, 6000, false, 3},
                      AppendCase{"DuplicateByte", icDuplicateByte, false, 512, 0, 6000, false, 3},
                      AppendCase{"TrailingByte", icTrailingByte, false, 512, 0, 6000, false, 3},
                      AppendCase{"Full", icFull, false, 512, 0, 6000, false, 3},
                      AppendCase{"FullWithoutStatistics", icFull, true, 512, 0, 6000, false, 3},
                      AppendCase{"NoneWithoutStatistics", icNone, true, 512, 0, 6000, false, 3},
                      AppendCase{"BehindOneLeaf", icNone, false, 512, 10, 3000, false, 3},
                      AppendCase{"BehindLevels", icFull, false, 512, 3000, 3000, false, 3},
                      AppendCase{"FewBehindLevels", icDuplicateByte, false, 512, 3000, 7, false, 3},
                      AppendCase{"PrimaryKeys", icNone, false, 512, 0, 20000, true, 3},
                      AppendCase{"PrimaryBehindKeys", icNone, false, 1024, 500, 20000, true, 3}),
    [](const ::testing::TestParamInfo<AppendCase>& Info) { return std::string(Info.param.Name); });

// Keys that would not all go behind the tree's last key in ascending order are refused before
// anything changes: the tree, its pages and its free chain stay as they were.
TEST_F(BTreeTest, KeysOutOfOrderAreRefusedAndLeaveTheTreeAlone) {
  Open(512);
  for (int32_t N = 1; N <= 600; ++N) Tree->InsertKey(IntKey(N * 2), N);
  const TreeShape Before = Walk();
  const uint32_t Used = File->IOBlocksUsed();
  const int32_t Free = File->GetNextFreePageNumber();
  const std::vector<std::vector<int32_t>> Refused = {
      {1201, 1300, 5},     // not all behind the last key
      {1200, 1300},        // the last key again
      {700},               // in front of the last key
      {1300, 1301, 1301},  // the same key twice
      {1400, 1350},        // descending
  };
  for (const auto& Values : Refused) {
    std::vector<std::pair<Key, int32_t>> Entries;
    for (const int32_t V : Values) Entries.emplace_back(IntKey(V), 700);
    EXPECT_FALSE(Tree->AppendOrderedKeys(Entries.size(), [&](std::size_t N, int32_t& Number) {
      Number = Entries[N].second;
      return std::span<const uint8_t>(Entries[N].first);
    })) << Values.front();
    const TreeShape After = Walk();
    EXPECT_EQ(After.Keys, Before.Keys);
    EXPECT_EQ(After.Pointers, Before.Pointers);
    EXPECT_EQ(File->IOBlocksUsed(), Used);
    EXPECT_EQ(File->GetNextFreePageNumber(), Free);
  }
  EXPECT_TRUE(Tree->VerifyIndex(600, AnyRecordsUsed));
  // None at all: nothing to do.
  EXPECT_TRUE(Tree->AppendOrderedKeys(
      0, [](std::size_t, int32_t&) -> std::span<const uint8_t> { return {}; }));
  EXPECT_EQ(Walk().Keys, Before.Keys);
}

// A tree another writer changed since this one's last insert, which went behind every key: the
// next insert is placed by the pages as they are now.
TEST_F(BTreeTest, AnInsertAfterAnotherWritersChangeGoesWhereTheTreeNowSaysSo) {
  Open(512);
  TCairnBTree Other(*File, Keys);
  std::set<int32_t> Model;
  // Record numbers start at 1: the negative keys need a shift.
  constexpr int32_t PointerShift = 1000;
  auto Add = [&](TCairnBTree& By, int32_t Value, bool Seek) {
    if (Seek) ASSERT_FALSE(By.SeekForInsert(IntKey(Value), false)) << Value;
    By.InsertKey(IntKey(Value), Value + PointerShift, nullptr, Seek);
    Model.insert(Value);
  };
  auto Remove = [&](TCairnBTree& By, int32_t Value) {
    By.DeleteKey(IntKey(Value));
    Model.erase(Value);
  };
  auto Check = [&](const char* Step) {
    const TreeShape Shape = Walk();
    std::vector<Key> Expected;
    for (const int32_t V : Model) Expected.push_back(IntKey(V));
    EXPECT_EQ(Shape.Keys, Expected) << Step;
    std::vector<int32_t> Pointers;
    for (const int32_t V : Model) Pointers.push_back(V + PointerShift);
    EXPECT_EQ(Shape.Pointers, Pointers) << Step;
    EXPECT_TRUE(Tree->VerifyIndex(static_cast<int32_t>(Model.size()), AnyRecordsUsed)) << Step;
  };

  for (const bool Seek : {false, true}) {
    SCOPED_TRACE(Seek ? "after seeks" : "inserts alone");
    for (int32_t V = 1; V <= 2000; ++V) Add(*Tree, V, Seek);
    ASSERT_GE(Walk().Depth, 3);
    // A larger key from the other writer: the next key of this one goes in front of it.
    Add(Other, 5000, false);
    Add(*Tree, 2001, Seek);
    Add(*Tree, 2002, Seek);
    Check("behind another writer's last key");
    // The other writer takes the right half away (pages freed, the tree lower): the next
    // key goes behind what is left.
    for (int32_t V = 300; V <= 2002; ++V) Remove(Other, V);
    Remove(Other, 5000);
    Add(*Tree, 4000, Seek);
    Check("after the other writer's deletes");
    // This writer's own delete of its last key, then a key below the one deleted.
    Remove(*Tree, 4000);
    Add(*Tree, 3000, Seek);
    Add(*Tree, 2000, Seek);
    Check("after its own delete");
    // Read again from the disk, then new keys in front of and behind the rest from the other.
    ASSERT_TRUE(File->FlushBuffers());
    File->FreeBuffers();
    for (int32_t V = 3001; V <= 3400; ++V) Add(Other, V, false);
    for (int32_t V = -400; V < 0; ++V) Add(Other, V, false);
    Add(*Tree, 2500, Seek);
    Add(*Tree, 3401, Seek);
    Check("after the other writer grew the tree on both sides");
    // Emptied by the other writer: this one starts a new root.
    for (const int32_t V : std::vector<int32_t>(Model.begin(), Model.end())) Remove(Other, V);
    ASSERT_EQ(File->GetRootPageNumber(Pos), 0);
    Add(*Tree, 7, Seek);
    Add(*Tree, 8, Seek);
    Check("after the tree was emptied");
    Remove(*Tree, 7);
    Remove(*Tree, 8);
  }
}

TEST_F(BTreeTest, DuplicateKeyNamesTheIndexOrPrimary) {
  Open(1024);
  try {
    Tree->RaiseDuplicateKey();
  } catch (const ECairnEngineError& Error) {
    EXPECT_EQ(Error.ErrorCode(), CAIRN_KEYVIOL);
    EXPECT_EQ(Error.ErrorIndexName(), "Primary");
    EXPECT_EQ(Error.ErrorTableName(), "Clients");
  }
  Open(1024, true);
  EXPECT_EQ(CodeOf([&] { Tree->RaiseDuplicateKey(); }), CAIRN_KEYVIOL);
}

// ---- Corrupt trees

class BTreeCorruptTest : public BTreeTest {
 protected:
  // A tree of a few levels, then the damage.
  void Build() {
    Open(512);
    for (int32_t N = 1; N <= 600; ++N) Tree->InsertKey(IntKey(N), N);
  }
  void ExpectCorrupt(const std::function<void()>& Action, const char* What) {
    try {
      Action();
      ADD_FAILURE() << What << ": no error";
    } catch (const ECairnEngineError& Error) {
      EXPECT_EQ(Error.ErrorCode(), CAIRN_INDEXCORRUPT) << What;
      EXPECT_EQ(Error.ErrorTableName(), "Clients") << What;
    }
  }
};

TEST_F(BTreeCorruptTest, MissingKeysAreRefusedAndLeaveTheTreeAlone) {
  Build();
  ExpectCorrupt([&] { Tree->DeleteKey(IntKey(601)); }, "delete");
  ExpectCorrupt([&] { Tree->ModifyKey(IntKey(0), IntKey(700), 700); }, "modify");
  EXPECT_FALSE(Tree->KeyExists(IntKey(700)));
  EXPECT_TRUE(Tree->VerifyIndex(600, AnyRecordsUsed));
}

TEST_F(BTreeCorruptTest, BadRootsAndEmptyPagesGiveTheCorruptIndexError) {
  Build();
  const int32_t Root = File->GetRootPageNumber(Pos);
  File->SetRootPageNumber(Pos, static_cast<int32_t>(File->IOBlocksUsed()) + 5);
  ExpectCorrupt([&] { Tree->InsertKey(IntKey(900), 900); }, "root past the end");
  ExpectCorrupt([&] { Tree->KeyExists(IntKey(5)); }, "seek past the end");
  EXPECT_FALSE(Tree->VerifyIndex(600, AnyRecordsUsed));

  // A root that points at a leaf: a page of level 2 cannot be a root.
  int32_t Leaf = 0;
  {
    TCairnPageHandle P = Page(Root);
    Leaf = P->GetRecordNumber(1);
    while (true) {
      TCairnPageHandle Q = Page(Leaf);
      if (Q->IsLeafPage()) break;
      Leaf = Q->GetRecordNumber(1);
    }
  }
  File->SetRootPageNumber(Pos, Leaf);
  ExpectCorrupt([&] { Tree->InsertKey(IntKey(900), 900); }, "leaf as root");

  // A page without keys inside the tree.
  File->SetRootPageNumber(Pos, Root);
  {
    TCairnPageHandle P = Page(Leaf);
    P->SetNumberOfKeys(0);
  }
  ExpectCorrupt([&] { Tree->InsertKey(IntKey(0), 900); }, "zero-key page");
  EXPECT_FALSE(Tree->VerifyIndex(600, AnyRecordsUsed));
}

TEST_F(BTreeCorruptTest, CyclesEndAfterSixtyFourLevels) {
  Open(1024);
  Tree->InsertKey(IntKey(10), 1);
  const int32_t LeafNumber = File->GetRootPageNumber(Pos);
  // Root node -> node that names itself as its child: a descent never reaches a leaf.
  TCairnPageHandle Root = Tree->AllocatePage();
  TCairnPageHandle Loop = Tree->AllocatePage();
  const int32_t RootNumber = Root.Number();
  const int32_t LoopNumber = Loop.Number();
  Root->SetPageType(PAGE_TYPE_ROOT_NODE);
  Loop->SetPageType(PAGE_TYPE_NODE);
  int32_t Entry = 0;
  Root->InsertKey(IntKey(10), Entry);
  Root->SetRecordNumber(Entry, LoopNumber);
  Root->SetLowerKeyCount(Entry, 1);
  Entry = 0;
  Loop->InsertKey(IntKey(10), Entry);
  Loop->SetRecordNumber(Entry, LoopNumber);
  Loop->SetLowerKeyCount(Entry, 1);
  Root.Release();
  Loop.Release();
  File->SetRootPageNumber(Pos, RootNumber);

  ExpectCorrupt([&] { Tree->InsertKey(IntKey(20), 2); }, "insert");
  ExpectCorrupt([&] { Tree->KeyExists(IntKey(10)); }, "seek");
  ExpectCorrupt([&] { Tree->DeleteKey(IntKey(10)); }, "delete");
  EXPECT_FALSE(Tree->VerifyIndex(1, AnyRecordsUsed));
  EXPECT_FALSE(Tree->VerifyKeyForRecord(IntKey(10), 1));
  (void)LeafNumber;
}

TEST_F(BTreeCorruptTest, AFreeChainIntoTheLiveTreeIsRefused) {
  Build();
  File->SetNextFreePageNumber(File->GetRootPageNumber(Pos));
  ExpectCorrupt([&] { Tree->AllocatePage(); }, "allocation");
  EXPECT_TRUE(Tree->VerifyIndex(600, AnyRecordsUsed));
}

}  // namespace
}  // namespace cairn
