// Index-backed condition bitmaps and the filter optimiser, on a table made through the cursor:
// every condition an index resolves must give exactly the records a record-by-record evaluation
// gives, and the optimiser's levels, counts and reordering follow the cost model.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/record_values.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_values.h"
#include "engine/storage/table_manager.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn {
namespace {

using testing::TCursorDatabase;

// Fields of the test table.
enum : uint16_t { fID = 1, fNum = 2, fDown = 3, fName = 4, fOther = 5, fPlain = 6 };

TCairnFieldDefinition Field(uint16_t Num, std::string_view Name, uint8_t DataType,
                            uint16_t Length = 0) {
  TCairnFieldDefinition F;
  F.FieldNum = Num;
  F.FieldName = std::string(Name);
  F.DataType = DataType;
  F.Length = Length;
  return F;
}

// Small builders for execution trees. A TTree owns every node it made.
class TTree {
 public:
  ~TTree() {
    for (TCairnExprToken* Node : FNodes) delete Node;
  }
  TCairnExprToken* Node(TCairnExprTokenType Type, TCairnExprOperator Operator) {
    auto* N = new TCairnExprToken;
    FNodes.push_back(N);
    N->SetTokenType(Type);
    N->SetTokenOperator(Operator);
    return N;
  }
  TCairnExprToken* FieldOf(uint16_t Num, std::string_view Name, uint8_t DataType) {
    TCairnExprToken* N = Node(etFIELD, eoFIELD);
    N->SetFieldNumber(Num);
    N->SetFieldName(Name);
    N->SetDataType(DataType);
    return N;
  }
  TCairnExprToken* Int(std::optional<int32_t> Value) {
    TCairnExprToken* N = Node(etCONST, eoCONST);
    N->SetDataType(dtInteger);
    N->SetInt32Value(Value.value_or(0));
    N->SetIsNull(!Value);
    return N;
  }
  TCairnExprToken* Text(std::optional<std::string> Value) {
    TCairnExprToken* N = Node(etCONST, eoCONST);
    N->SetDataType(dtString);
    N->SetStringValue(Value.value_or(""));
    N->SetIsNull(!Value || Value->empty());
    return N;
  }
  TCairnExprToken* Bool(bool Value) {
    TCairnExprToken* N = Node(etCONST, eoCONST);
    N->SetDataType(dtBoolean);
    N->SetBooleanValue(Value);
    return N;
  }
  TCairnExprToken* Binary(TCairnExprTokenType Type, TCairnExprOperator Operator,
                          TCairnExprToken* Left, TCairnExprToken* Right) {
    TCairnExprToken* N = Node(Type, Operator);
    N->SetDataType(dtBoolean);
    N->SetLeftExpToken(Left);
    N->SetRightExpToken(Right);
    Left->SetUpperExpToken(N);
    Right->SetUpperExpToken(N);
    return N;
  }
  TCairnExprToken* Compare(TCairnExprOperator Operator, TCairnExprToken* Left,
                           TCairnExprToken* Right) {
    return Binary(etBINARY, Operator, Left, Right);
  }
  TCairnExprToken* Prefix(TCairnExprOperator Operator, TCairnExprToken* Left, std::string Text) {
    TCairnExprToken* N = Binary(etCOMPARE, Operator, Left, this->Text(Text));
    N->SetPartialLength(static_cast<int32_t>(Text.size()));
    return N;
  }
  TCairnExprToken* List(TCairnExprOperator Operator, TCairnExprToken* Value,
                        const std::vector<TCairnExprToken*>& Items) {
    TCairnExprToken* N = Node(etEXTBINARY, Operator);
    N->SetDataType(dtBoolean);
    N->AddArgumentExpToken(Value);
    Value->SetUpperExpToken(N);
    for (TCairnExprToken* Item : Items) {
      N->AddArgumentExpToken(Item);
      Item->SetUpperExpToken(N);
    }
    return N;
  }
  TCairnExprToken* Not(TCairnExprToken* Child) {
    TCairnExprToken* N = Node(etUNARY, eoNOT);
    N->SetDataType(dtBoolean);
    N->SetLeftExpToken(Child);
    Child->SetUpperExpToken(N);
    return N;
  }
  TCairnExprToken* TextSearch(std::string Words, TCairnExprToken* FieldNode) {
    TCairnExprToken* Call = Node(etFUNC, eoTEXTSEARCH);
    Call->SetDataType(dtBoolean);
    Call->AddArgumentExpToken(Text(Words));
    Call->AddArgumentExpToken(FieldNode);
    return Compare(eoEQ, Call, Bool(true));
  }

 private:
  std::vector<TCairnExprToken*> FNodes;
};

struct TRow {
  int32_t ID = 0;
  std::optional<int32_t> Num, Down, Other, Plain;
  std::string Name;  // empty is NULL
};

TRow R(int32_t ID, std::optional<int32_t> Num = {}, std::optional<int32_t> Down = {},
       std::optional<int32_t> Other = {}, std::optional<int32_t> Plain = {},
       std::string Name = {}) {
  return TRow{ID, Num, Down, Other, Plain, std::move(Name)};
}

class IndexConditionsTest : public ::testing::Test {
 public:
  IndexConditionsTest() {
    Db.Session().FLockProtocol = 0;
    Db.Session().FLockWait = 1;
    Db.Session().FLockRetries = 0;
  }

  // ID primary; Num ascending, Down descending, Name case-sensitive and case-insensitive,
  // (Other, Num) where Other is first and Plain only second; Plain alone has no index. Name has
  // the full-text index.
  void MakeTable(bool WithKeyStatistics = true, uint32_t LocaleID = 0) {
    std::vector<TCairnFieldDefinition> Fields = {
        Field(fID, "ID", dtInteger),        Field(fNum, "Num", dtInteger),
        Field(fDown, "Down", dtInteger),    Field(fName, "Name", dtString, 20),
        Field(fOther, "Other", dtInteger),  Field(fPlain, "Plain", dtInteger)};
    TCairnIndexDefinitions Indexes{};
    Indexes[0].KeyFields[0] = fID;
    auto Add = [&](int32_t Pos, std::string_view Name, std::initializer_list<uint16_t> Keys) {
      Indexes[Pos].IndexName = std::string(Name);
      int32_t I = 0;
      for (uint16_t K : Keys) Indexes[Pos].KeyFields[I++] = K;
      Indexes[Pos].NoKeyStatistics = !WithKeyStatistics;
    };
    Add(1, "ByNum", {fNum});
    Add(2, "ByDown", {fDown});
    Indexes[2].KeyDescending = true;
    Indexes[2].KeyDescendingFields[0] = true;
    Add(3, "ByName", {fName});
    Add(4, "ByNameCI", {fName});
    Indexes[4].KeyCaseInsensitive = true;
    Add(5, "ByOtherPlain", {fOther, fPlain});
    Indexes[0].NoKeyStatistics = !WithKeyStatistics;
    Indexes[31].KeyFields[0] = fName;
    TCairnTableOptions Options;
    Options.IndexPageSize = 1024;
    Options.LocaleID = LocaleID;
    auto Maker = std::make_unique<TCairnCursor>(Db.Database());
    Maker->SetTableName("Conditions");
    Maker->SetExclusive(true);
    Maker->CreateTable(Options, {}, false, Fields, 5, Indexes, false);
    Cursor = std::make_unique<TCairnCursor>(Db.Database());
    Cursor->SetTableName("Conditions");
    Cursor->OpenCursor();
  }

  void Append(const TRow& Row, bool RefreshFilter = true) {
    std::vector<uint8_t> Record(Cursor->RecordSize());
    Cursor->InitRecord(Record);
    auto PutInt = [&](uint16_t Num, std::optional<int32_t> Value) {
      if (!Value) return;
      int32_t V = *Value;
      Cursor->PutField(Num, Record, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&V), 4));
    };
    PutInt(fID, Row.ID);
    PutInt(fNum, Row.Num);
    PutInt(fDown, Row.Down);
    PutInt(fOther, Row.Other);
    PutInt(fPlain, Row.Plain);
    if (!Row.Name.empty())
      Cursor->PutField(fName, Record,
                       std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Row.Name.c_str()),
                                                Row.Name.size() + 1));
    Cursor->AppendRecord(Record, RefreshFilter);
  }

  void DeleteID(int32_t ID) {
    Cursor->SetCurrentIndexPos(0);
    std::vector<uint8_t> Record(Cursor->RecordSize()), Key(TempKeyBufferSize);
    Cursor->PutField(fID, Record, std::span<const uint8_t>(reinterpret_cast<uint8_t*>(&ID), 4));
    Cursor->GetKeyValues(Record, Key);
    ASSERT_TRUE(Cursor->FindKey(std::span<const uint8_t>(Key).first(Cursor->KeySize()), false, true));
    Cursor->RefreshCurrentRecord(DirectionNone);
    std::vector<uint8_t> Current(Cursor->CurrentRecordBuffer().begin(),
                                 Cursor->CurrentRecordBuffer().end());
    Cursor->DeleteRecord(Current);
  }

  // Random rows with NULLs and repeated values, a few of them deleted again.
  void FillRandom(uint32_t Seed, int32_t Count) {
    std::mt19937 Random(Seed);
    auto Maybe = [&](int32_t Lo, int32_t Hi) -> std::optional<int32_t> {
      if (Random() % 8 == 0) return std::nullopt;
      return Lo + static_cast<int32_t>(Random() % static_cast<uint32_t>(Hi - Lo + 1));
    };
    const std::vector<std::string> Words = {"", "ab", "Ab", "abc", "abz", "ac", "b", "ba",
                                            "bread", "the", "cab", "ABD", "zz"};
    for (int32_t I = 1; I <= Count; ++I) {
      TRow Row;
      Row.ID = I * 3;
      Row.Num = Maybe(-20, 20);
      Row.Down = Maybe(-10, 10);
      Row.Other = Maybe(0, 4);
      Row.Plain = Maybe(0, 9);
      Row.Name = Words[Random() % Words.size()];
      Append(Row);
    }
    for (int32_t I = 1; I <= Count; I += 7) DeleteID(I * 3);
  }

  TCairnExprToken* Num(TTree& T) { return T.FieldOf(fNum, "Num", dtInteger); }
  TCairnExprToken* Down(TTree& T) { return T.FieldOf(fDown, "Down", dtInteger); }
  TCairnExprToken* Name(TTree& T) { return T.FieldOf(fName, "Name", dtString); }
  TCairnExprToken* Other(TTree& T) { return T.FieldOf(fOther, "Other", dtInteger); }
  TCairnExprToken* Plain(TTree& T) { return T.FieldOf(fPlain, "Plain", dtInteger); }
  TCairnExprToken* ID(TTree& T) { return T.FieldOf(fID, "ID", dtInteger); }

  // The record numbers the tree's bitmap holds after optimising it.
  std::set<int32_t> ThroughIndexes(TCairnExprToken* Tree, bool Costs = false) {
    Cursor->DropAllTokenBitmaps();
    Cursor->GetExpressionOptimizeLevel(Tree, Costs);
    Cursor->BuildTokenBitmap(*Tree);
    std::set<int32_t> Result;
    int32_t Position = 0;
    while (Cursor->TokenBitmap(*Tree)->NextBitSet(Position)) Result.insert(Position);
    return Result;
  }

  // The record numbers of the live records the tree holds for, one record at a time.
  std::set<int32_t> RecordByRecord(TCairnExprToken* Tree) {
    std::set<int32_t> Result;
    std::vector<uint8_t> Record(Cursor->PhysicalRecordSize());
    for (int32_t N = 1; N <= static_cast<int32_t>(Cursor->PhysicalRecordsUsed()); ++N) {
      Cursor->ReadRecordIntoBuffer(N, Record);
      if (TCairnCursor::GetRecordStatus(Record) != RecordStatusInUse) continue;
      EvaluateExprTokens(Tree, Record, Cursor->LocaleID(), Cursor->FilterFieldReader(),
                         Cursor.get());
      if (!Tree->IsNull() && Tree->WordValue() != 0) Result.insert(N);
    }
    return Result;
  }

  int32_t LiveRecords() { return Cursor->TableManager()->RecordCount(); }

  TCursorDatabase Db;
  std::unique_ptr<TCairnCursor> Cursor;
};

// ---- Ranges of single conditions

TEST_F(IndexConditionsTest, IntegerRangesExcludeNullsAndNotEqualIncludesThem) {
  MakeTable();
  // IDs 3..: Num 4, 5, 6, NULL, 5, 9 and a maximal value.
  const std::vector<std::optional<int32_t>> Values = {4, 5, 6, std::nullopt, 5, 9, INT32_MAX};
  for (size_t I = 0; I < Values.size(); ++I) Append(R(static_cast<int32_t>(I + 1), Values[I]));
  struct Case {
    TCairnExprOperator Op;
    std::optional<int32_t> Value;
    std::set<int32_t> Records;
  };
  const std::vector<Case> Cases = {
      {eoGT, 5, {3, 6, 7}},          {eoLT, 5, {1}},
      {eoGE, 5, {2, 3, 5, 6, 7}},    {eoLE, 5, {1, 2, 5}},
      {eoEQ, 5, {2, 5}},             {eoNE, 5, {1, 3, 4, 6, 7}},
      {eoGT, INT32_MAX, {}},         {eoEQ, std::nullopt, {4}},
      {eoNE, std::nullopt, {1, 2, 3, 5, 6, 7}}, {eoGT, std::nullopt, {}},
      {eoGE, std::nullopt, {4}},
  };
  for (const Case& C : Cases) {
    TTree T;
    TCairnExprToken* Tree = T.Compare(C.Op, Num(T), T.Int(C.Value));
    EXPECT_EQ(ThroughIndexes(Tree), C.Records) << int(C.Op) << " " << C.Value.value_or(-1);
    EXPECT_EQ(Tree->OptimizeLevel(), olFull);
    EXPECT_EQ(Tree->OptimizeNumber(), 1);
    EXPECT_EQ(RecordByRecord(Tree), C.Records) << int(C.Op);
  }
}

TEST_F(IndexConditionsTest, DescendingIndexAndPrefixRanges) {
  MakeTable();
  Append(R(1, 1, 1, std::nullopt, std::nullopt, "AB"));
  Append(R(2, 1, 5, std::nullopt, std::nullopt, "ABC"));
  Append(R(3, 1, 9, std::nullopt, std::nullopt, "ABZ"));
  Append(R(4, 1, std::nullopt, std::nullopt, std::nullopt, "AC"));
  Append(R(5, 1, 5, std::nullopt, std::nullopt, "A"));
  {
    // The > range of 5 on the descending index holds the keys in front of 5: 9.
    TTree T;
    TCairnExprToken* Tree = T.Compare(eoGT, Down(T), T.Int(5));
    EXPECT_EQ(ThroughIndexes(Tree), (std::set<int32_t>{3}));
    EXPECT_EQ(Tree->OptimizeNumber(), 2);
    TTree U;
    TCairnExprToken* Less = U.Compare(eoLT, Down(U), U.Int(5));
    EXPECT_EQ(ThroughIndexes(Less), (std::set<int32_t>{1}));
  }
  {
    TTree T;
    TCairnExprToken* Tree = T.Prefix(eoEQ, Name(T), "AB");
    EXPECT_EQ(ThroughIndexes(Tree), (std::set<int32_t>{1, 2, 3}));
    EXPECT_EQ(RecordByRecord(Tree), (std::set<int32_t>{1, 2, 3}));
    EXPECT_EQ(Tree->OptimizeLevel(), olFull);
    TTree U;
    TCairnExprToken* Except = U.Prefix(eoNE, Name(U), "AB");
    EXPECT_EQ(ThroughIndexes(Except), (std::set<int32_t>{4, 5}));
    EXPECT_EQ(Except->OptimizeLevel(), olPartial);
  }
}

TEST_F(IndexConditionsTest, InListsAreUnionsAndNotInIntersections) {
  MakeTable();
  for (int32_t I = 1; I <= 6; ++I) Append(R(I, I % 4));  // Num 1 2 3 0 1 2
  Append(R(7, std::nullopt));
  TTree T;
  TCairnExprToken* In = T.List(eoIN, Num(T), {T.Int(1), T.Int(2), T.Int(3)});
  EXPECT_EQ(ThroughIndexes(In), (std::set<int32_t>{1, 2, 3, 5, 6}));
  EXPECT_EQ(In->OptimizeLevel(), olFull);
  TTree U;
  TCairnExprToken* NotIn = U.List(eoNOTIN, Num(U), {U.Int(1), U.Int(2)});
  EXPECT_EQ(ThroughIndexes(NotIn), RecordByRecord(NotIn));
  EXPECT_EQ(ThroughIndexes(NotIn), (std::set<int32_t>{3, 4, 7}));
}

TEST_F(IndexConditionsTest, NodeBitmapsAreKeptUntilDropped) {
  MakeTable();
  for (int32_t I = 1; I <= 5; ++I) Append(R(I, I));
  TTree T;
  TCairnExprToken* Leaf = T.Compare(eoGT, Num(T), T.Int(2));
  TCairnExprToken* Tree = T.Compare(eoAND, Leaf, T.Compare(eoLT, Plain(T), T.Int(1)));
  Cursor->SetCurrentIndexPos(3);
  Cursor->GetExpressionOptimizeLevel(Tree, false);
  EXPECT_TRUE(Cursor->BuildTokenBitmap(*Tree));
  EXPECT_EQ(Cursor->IndexPos(), 3);
  EXPECT_EQ(Cursor->TokenBitmap(*Leaf)->TotalBitsSet(), 3);
  // A write without filter upkeep (a write with it drops the cached bitmaps, which no longer
  // describe the table).
  Append(R(6, 6), false);
  // The index-resolved leaf is not computed again; only the record-scanned side is.
  Cursor->BuildTokenBitmap(*Tree);
  EXPECT_EQ(Cursor->TokenBitmap(*Leaf)->TotalBitsSet(), 3);
  Cursor->DropTokenBitmaps(Tree);
  EXPECT_EQ(Cursor->TokenBitmap(*Leaf), nullptr);
  EXPECT_TRUE(Cursor->BuildTokenBitmap(*Tree));
  EXPECT_EQ(Cursor->TokenBitmap(*Leaf)->TotalBitsSet(), 4);
}

// ---- The differential check: index path against record by record on the same data

TEST_F(IndexConditionsTest, RandomConditionsGiveTheRecordsARecordScanGives) {
  MakeTable();
  FillRandom(1234, 400);
  std::mt19937 Random(99);
  auto Pick = [&](auto... Options) {
    const std::vector<TCairnExprOperator> List{Options...};
    return List[Random() % List.size()];
  };
  auto Value = [&](int32_t Lo, int32_t Hi) -> std::optional<int32_t> {
    if (Random() % 10 == 0) return std::nullopt;
    return Lo + static_cast<int32_t>(Random() % static_cast<uint32_t>(Hi - Lo + 1));
  };
  const std::vector<std::string> Prefixes = {"a", "ab", "A", "b", "c", "z", "abz", "q"};
  // One random leaf condition; some on fields no index serves.
  std::function<TCairnExprToken*(TTree&, int32_t)> Leaf = [&](TTree& T, int32_t) {
    switch (Random() % 8) {
      case 0:
        return T.Compare(Pick(eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE), Num(T), T.Int(Value(-22, 22)));
      case 1:
        return T.Compare(Pick(eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE), Down(T), T.Int(Value(-12, 12)));
      case 2:
        return T.Prefix(Pick(eoEQ, eoNE), Name(T), Prefixes[Random() % Prefixes.size()]);
      case 3: {
        std::vector<TCairnExprToken*> Items;
        for (uint32_t I = 0, N = 1 + Random() % 4; I < N; ++I) Items.push_back(T.Int(Value(-20, 20)));
        return T.List(Pick(eoIN, eoNOTIN), Random() % 2 ? Num(T) : Down(T), Items);
      }
      case 4: {
        const auto Lo = Value(-20, 10), Hi = Value(-10, 20);
        return T.List(Pick(eoBETWEEN, eoNOTBETWEEN), Random() % 2 ? Num(T) : Down(T),
                      {T.Int(Lo), T.Int(Hi)});
      }
      case 5:
        return T.Compare(Pick(eoEQ, eoGT, eoLE), Plain(T), T.Int(Value(0, 9)));
      case 6:
        return T.Compare(Pick(eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE), Name(T),
                         T.Text(Prefixes[Random() % Prefixes.size()]));
      default:
        return T.Compare(Pick(eoEQ, eoLT), Other(T), T.Int(Value(0, 4)));
    }
  };
  std::function<TCairnExprToken*(TTree&, int32_t)> Condition = [&](TTree& T, int32_t Depth) {
    if (Depth >= 3 || Random() % 3 == 0) return Leaf(T, Depth);
    switch (Random() % 3) {
      case 0:
        return T.Not(Condition(T, Depth + 1));
      case 1:
        return T.Compare(eoAND, Condition(T, Depth + 1), Condition(T, Depth + 1));
      default:
        return T.Compare(eoOR, Condition(T, Depth + 1), Condition(T, Depth + 1));
    }
  };
  int32_t Optimised = 0;
  for (int32_t Round = 0; Round < 150; ++Round) {
    TTree T;
    TCairnExprToken* Tree = Condition(T, 0);
    const bool Costs = Round % 2 == 1;
    const std::set<int32_t> Index = ThroughIndexes(Tree, Costs);
    if (Costs && Cursor->RewriteExpression(Tree, true)) {
      EXPECT_EQ(ThroughIndexes(Tree, true), Index) << "round " << Round << " after rewrite";
    }
    if (Tree->OptimizeLevel() != olNone) ++Optimised;
    EXPECT_EQ(Index, RecordByRecord(Tree)) << "round " << Round;
    EXPECT_EQ(Cursor->IndexPos(), 0);
  }
  EXPECT_GT(Optimised, 50);
}

TEST_F(IndexConditionsTest, StringsThatCollateEqualStayInsideAndOutsideTogether) {
  MakeTable(true, 0x0409);
  // Accents are ignored by the collation: "ab" and "\xE1""b" are one value to it.
  const std::vector<std::string> Names = {"ab", "\xE1""b", "Ab", "ac", "aa", "b", "", "abc"};
  for (size_t I = 0; I < Names.size(); ++I)
    Append(R(static_cast<int32_t>(I + 1), 1, 1, 1, 1, Names[I]));
  for (const TCairnExprOperator Op : {eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE}) {
    for (const std::string Value : {"ab", "\xE1""b", "a", "abc", "zz"}) {
      TTree T;
      TCairnExprToken* Tree = T.Compare(Op, Name(T), T.Text(Value));
      EXPECT_EQ(ThroughIndexes(Tree), RecordByRecord(Tree)) << int(Op) << " " << Value;
      EXPECT_EQ(Tree->OptimizeLevel(), olFull);
    }
  }
  for (const bool CaseInsensitive : {false, true}) {
    for (const TCairnExprOperator Op : {eoEQ, eoNE}) {
      for (const std::string Value : {"ab", "\xE1", "A", "a"}) {
        TTree T;
        TCairnExprToken* Prefix = T.Prefix(Op, Name(T), Value);
        Prefix->SetCaseInsensitive(CaseInsensitive);
        EXPECT_EQ(ThroughIndexes(Prefix), RecordByRecord(Prefix))
            << CaseInsensitive << int(Op) << Value;
        EXPECT_EQ(Prefix->OptimizeNumber(), CaseInsensitive ? 4 : 3);
      }
    }
  }
  // "Ab" sorts between "ab" and "abc" but does not begin with "ab".
  TTree T;
  TCairnExprToken* Prefix = T.Prefix(eoEQ, Name(T), "ab");
  EXPECT_EQ(ThroughIndexes(Prefix), (std::set<int32_t>{1, 2, 8}));
}

// ---- Text search

TEST_F(IndexConditionsTest, TextSearchNeedsEveryWordAndStopWordsAloneMatchEveryRecord) {
  MakeTable();
  Append(R(1, 1, 1, 1, 1, "bread and milk"));
  Append(R(2, 1, 1, 1, 1, "bread butter"));
  Append(R(3, 1, 1, 1, 1, "milk"));
  Append(R(4, 1, 1, 1, 1, "buttermilk"));
  DeleteID(3);
  struct Case {
    std::string Words;
    std::set<int32_t> Records;
  };
  for (const Case& C : std::vector<Case>{{"bread milk", {1}},
                                         {"bread", {1, 2}},
                                         {"butter*", {2, 4}},
                                         {"the and", {1, 2, 4}}}) {
    TTree T;
    TCairnExprToken* Tree = T.TextSearch(C.Words, Name(T));
    EXPECT_EQ(ThroughIndexes(Tree, true), C.Records) << C.Words;
    EXPECT_EQ(Tree->OptimizeLevel(), olFull);
    std::set<int32_t> Expected;
    std::vector<uint8_t> Record(Cursor->PhysicalRecordSize());
    for (int32_t N = 1; N <= 4; ++N) {
      Cursor->ReadRecordIntoBuffer(N, Record);
      if (TCairnCursor::GetRecordStatus(Record) != RecordStatusInUse) continue;
      const char* Text = reinterpret_cast<const char*>(&Record[Cursor->GetFieldDefinition(fName)->Offset + 1]);
      if (Cursor->TextSearch(fName, "Name", C.Words, Text)) Expected.insert(N);
    }
    EXPECT_EQ(Expected, C.Records) << C.Words << " record by record";
  }
  // The estimate of a search of stop words only is every record, not the cheapest nothing.
  TTree T;
  TCairnExprToken* Stop = T.TextSearch("the and", Name(T));
  Cursor->GetExpressionOptimizeLevel(Stop, true);
  EXPECT_EQ(Stop->OptimizeCount(), LiveRecords());
  EXPECT_EQ(Stop->OptimizeCost(), int64_t{Cursor->PhysicalRecordSize()} * LiveRecords());
  TTree U;
  TCairnExprToken* Rare = U.TextSearch("butter", Name(U));
  Cursor->GetExpressionOptimizeLevel(Rare, true);
  // The full-text index keeps no key statistics, so a word's estimate is 0; counted, it is 1.
  EXPECT_EQ(Rare->OptimizeCount(), 0);
  Cursor->SetCurrentIndexPos(FullTextIndexPos);
  EXPECT_EQ(Cursor->GetTextSearchOptimizationCount(fName, "Name", "butter milk"), 1);
  EXPECT_EQ(Cursor->GetTextSearchOptimizationCount(fName, "Name", "bread*"), 2);
  Cursor->SetCurrentIndexPos(0);
}

// ---- Optimiser levels

TEST_F(IndexConditionsTest, LevelsOfAndOrNotAndCaseInsensitiveComparisons) {
  MakeTable();
  FillRandom(7, 30);
  struct Case {
    const char* Name;
    std::function<TCairnExprToken*(TTree&)> Build;
    TCairnOptimizeLevel Level;
  };
  const std::vector<Case> Cases = {
      {"indexed AND unindexed",
       [&](TTree& T) {
         return T.Compare(eoAND, T.Compare(eoEQ, Num(T), T.Int(1)),
                          T.Compare(eoEQ, Plain(T), T.Int(1)));
       },
       olPartial},
      {"indexed AND indexed",
       [&](TTree& T) {
         return T.Compare(eoAND, T.Compare(eoEQ, Num(T), T.Int(1)),
                          T.Compare(eoEQ, Down(T), T.Int(1)));
       },
       olFull},
      {"indexed OR unindexed",
       [&](TTree& T) {
         return T.Compare(eoOR, T.Compare(eoEQ, Num(T), T.Int(1)),
                          T.Compare(eoEQ, Plain(T), T.Int(1)));
       },
       olNone},
      {"indexed OR NOT indexed",
       [&](TTree& T) {
         return T.Compare(eoOR, T.Compare(eoEQ, Num(T), T.Int(1)),
                          T.Not(T.Compare(eoEQ, Down(T), T.Int(1))));
       },
       olPartial},
      {"NOT indexed", [&](TTree& T) { return T.Not(T.Compare(eoEQ, Num(T), T.Int(1))); },
       olPartial},
      {"second key field only", [&](TTree& T) { return T.Compare(eoEQ, Plain(T), T.Int(1)); },
       olNone},
      {"constant on the right only",
       [&](TTree& T) { return T.Compare(eoEQ, Num(T), Down(T)); }, olNone},
  };
  for (const Case& C : Cases) {
    TTree T;
    TCairnExprToken* Tree = C.Build(T);
    EXPECT_EQ(Cursor->GetExpressionOptimizeLevel(Tree, false), C.Level) << C.Name;
    EXPECT_EQ(ThroughIndexes(Tree), RecordByRecord(Tree)) << C.Name;
  }

  // UPPER(Name) = 'AB' marked case-insensitive takes the case-insensitive index; Other has none.
  TTree T;
  TCairnExprToken* Upper = T.Node(etFUNC, eoUPPER);
  Upper->SetDataType(dtString);
  Upper->AddArgumentExpToken(Name(T));
  TCairnExprToken* Tree = T.Compare(eoEQ, Upper, T.Text("AB"));
  Tree->SetCaseInsensitive(true);
  EXPECT_EQ(Cursor->GetExpressionOptimizeLevel(Tree, false), olFull);
  EXPECT_EQ(Tree->OptimizeNumber(), 4);
  EXPECT_EQ(ThroughIndexes(Tree), RecordByRecord(Tree));
  Tree->SetCaseInsensitive(false);
  EXPECT_EQ(Cursor->GetExpressionOptimizeLevel(Tree, false), olNone);

  // A constant clamped into the column's type is left to the records.
  TTree U;
  TCairnExprToken* Clamped = U.Compare(eoEQ, Num(U), U.Int(INT32_MAX));
  Clamped->RightExpToken()->SetInvalidValue(true);
  EXPECT_EQ(Cursor->GetExpressionOptimizeLevel(Clamped, false), olNone);

  EXPECT_EQ(TCairnCursor::EvaluateAndOptimizeLevels(olNone, olNone), olNone);
  EXPECT_EQ(TCairnCursor::EvaluateOrOptimizeLevels(olFull, olPartial), olPartial);
}

// ---- Costs, counts and the reordering of AND chains

TEST_F(IndexConditionsTest, CostsMoveASelectiveEqualityToTheFront) {
  MakeTable();
  for (int32_t I = 1; I <= 300; ++I) Append(R(I, I % 50, 0, I % 5, 0, "x"));
  // Counts come from the lower-key counts and match the records.
  {
    TTree T;
    TCairnExprToken* Tree = T.Compare(eoLT, Num(T), T.Int(10));
    Cursor->GetExpressionOptimizeLevel(Tree, true);
    EXPECT_EQ(Tree->OptimizeCount(), 60);
    EXPECT_EQ(static_cast<int32_t>(RecordByRecord(Tree).size()), 60);
    TTree U;
    TCairnExprToken* Ne = U.Compare(eoNE, Num(U), U.Int(10));
    Cursor->GetExpressionOptimizeLevel(Ne, true);
    EXPECT_EQ(Ne->OptimizeCount(), 294);
  }
  TTree T;
  TCairnExprToken* Broad = T.Compare(eoGE, Num(T), T.Int(0));
  TCairnExprToken* Narrow = T.Compare(eoEQ, ID(T), T.Int(77));
  TCairnExprToken* Tree = T.Compare(eoAND, Broad, Narrow);
  Cursor->GetExpressionOptimizeLevel(Tree, true);
  EXPECT_EQ(Narrow->OptimizeCount(), 1);
  // The broad condition is read from the equality's one record instead of its 300 keys.
  EXPECT_EQ(Broad->OptimizeLevel(), olNone);
  EXPECT_EQ(Broad->OptimizeCount(), 1);
  EXPECT_EQ(Broad->OptimizeCost(), int64_t{Cursor->PhysicalRecordSize()});
  EXPECT_EQ(Tree->OptimizeLevel(), olPartial);
  EXPECT_TRUE(Cursor->RewriteExpression(Tree, true));
  EXPECT_EQ(Tree->LeftExpToken(), Narrow);
  EXPECT_EQ(Tree->RightExpToken(), Broad);
  EXPECT_EQ(ThroughIndexes(Tree, true), RecordByRecord(Tree));
  EXPECT_EQ(RecordByRecord(Tree).size(), 1u);

  // Deeper chains: the cheapest leaf comes to the front of the top AND.
  TTree U;
  TCairnExprToken* A = U.Compare(eoGE, Num(U), U.Int(0));
  TCairnExprToken* B = U.Compare(eoEQ, Plain(U), U.Int(0));
  TCairnExprToken* C = U.Compare(eoEQ, ID(U), U.Int(5));
  TCairnExprToken* Chain = U.Compare(eoAND, U.Compare(eoAND, A, B), C);
  Cursor->GetExpressionOptimizeLevel(Chain, true);
  EXPECT_TRUE(Cursor->RewriteExpression(Chain, true));
  EXPECT_EQ(Chain->LeftExpToken(), C);
  EXPECT_EQ(ThroughIndexes(Chain, true), RecordByRecord(Chain));
}

TEST_F(IndexConditionsTest, WithoutKeyStatisticsEveryIndexedConditionIsEstimatedAtNothing) {
  MakeTable(false);
  for (int32_t I = 1; I <= 20; ++I) Append(R(I, I));
  TTree T;
  TCairnExprToken* Tree = T.Compare(eoGT, Num(T), T.Int(5));
  EXPECT_EQ(Cursor->GetExpressionOptimizeLevel(Tree, true), olFull);
  EXPECT_EQ(Tree->OptimizeCount(), 0);
  EXPECT_EQ(Tree->OptimizeCost(), 0);
  EXPECT_EQ(ThroughIndexes(Tree, true).size(), 15u);
}

// ---- The engine reads each index through a key layer of its own

TEST_F(IndexConditionsTest, EstimatesAndBitmapsLeaveTheCursorsIndexRangeAndPositionAlone) {
  MakeTable();
  for (int32_t I = 1; I <= 300; ++I)
    Append(R(I, I % 50, I % 30, I % 5, 0, I % 3 ? "bread" : "milk"));
  // The cursor stands on the fourth record of a range of the descending index: Down 20 to 10.
  Cursor->SetIndexName("ByDown");
  std::vector<uint8_t> Begin(Cursor->RecordSize()), End(Cursor->RecordSize());
  const int32_t High = 20, Low = 10;
  Cursor->PutField(fDown, Begin, std::span(reinterpret_cast<const uint8_t*>(&High), 4));
  Cursor->PutField(fDown, End, std::span(reinterpret_cast<const uint8_t*>(&Low), 4));
  Cursor->SetRange(false, Begin, 1, End, 1);
  ASSERT_EQ(Cursor->RecordCount(), 110);
  Cursor->GoToFirst();
  Cursor->Skip(4);
  Cursor->Skip(-1);
  const int32_t Record = Cursor->CurRecordNumber();
  const std::vector<uint8_t> Key(Cursor->GetCurrentKey().begin(), Cursor->GetCurrentKey().end());
  Cursor->Skip(1);
  const int32_t Next = Cursor->CurRecordNumber();
  Cursor->Skip(-1);
  ASSERT_EQ(Cursor->CurRecordNumber(), Record);

  // Estimates and bitmaps on the ascending, the case-sensitive and the full-text index.
  TTree T;
  TCairnExprToken* Small = T.Compare(eoLT, Num(T), T.Int(10));
  TCairnExprToken* Milk = T.Compare(eoEQ, Name(T), T.Text("milk"));
  TCairnExprToken* Both = T.Compare(eoAND, Small, Milk);
  EXPECT_EQ(Cursor->GetExpressionOptimizeLevel(Both, true), olFull);
  EXPECT_EQ(Small->OptimizeCount(), 60);
  EXPECT_EQ(Milk->OptimizeCount(), 100);
  EXPECT_EQ(Cursor->GetTextSearchOptimizationCount(fName, "Name", "bread"), 200);
  TTree U;
  EXPECT_EQ(
      Cursor->Filters().GetOptimizationCount(TCairnFilterIndex(*Cursor, 1), eoGE, U.Int(45), 0),
      30);
  Cursor->BuildTokenBitmap(*Both);
  EXPECT_EQ(Cursor->TokenBitmap(*Both)->TotalBitsSet(), 20);

  EXPECT_EQ(Cursor->IndexPos(), 2);
  EXPECT_TRUE(Cursor->RangeInEffect());
  EXPECT_FALSE(Cursor->FiltersInEffect());
  EXPECT_EQ(Cursor->RecordCount(), 110);
  EXPECT_EQ(Cursor->CurRecordNumber(), Record);
  EXPECT_EQ(std::vector<uint8_t>(Cursor->GetCurrentKey().begin(), Cursor->GetCurrentKey().end()),
            Key);
  EXPECT_EQ(Cursor->RecordNumber(), 4);
  Cursor->Skip(1);
  EXPECT_EQ(Cursor->CurRecordNumber(), Next);

  // Physical order walks the visible bitmap: an estimate leaves it and the flag as they were.
  Cursor->SetIndexPos(PhysicalOrderPos);
  ASSERT_TRUE(Cursor->FiltersInEffect());
  ASSERT_EQ(Cursor->RecordCount(), 300);
  TTree V;
  TCairnExprToken* Tree = V.Compare(eoLT, Num(V), V.Int(10));
  EXPECT_EQ(Cursor->GetExpressionOptimizeLevel(Tree, true), olFull);
  EXPECT_EQ(Tree->OptimizeCount(), 60);
  EXPECT_EQ(ThroughIndexes(Tree, true).size(), 60u);
  EXPECT_EQ(Cursor->IndexPos(), PhysicalOrderPos);
  EXPECT_TRUE(Cursor->FiltersInEffect());
  EXPECT_EQ(Cursor->RecordCount(), 300);
  EXPECT_EQ(Cursor->FilterBitmap().TotalBitsSet(), 300);
}

}  // namespace
}  // namespace cairn
