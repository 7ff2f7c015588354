/*
 * Checks single expression nodes first (value buffer, copying, comparison, parameter data, packed
 * record) and then whole trees (deep copy, packing, kind renumbering, rejection of bad bytes,
 * nesting limit). Small builders create raw linked nodes, which the tests hand to a TCairnExprTree
 * that frees them. Two byte readers walk the packed records directly, so the layout is checked
 * without relying on the unpacking code. A record is a run of items, each a 4-byte little-endian
 * length followed by that many bytes.
 */
#include "engine/expr/expr_token.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/support/utils.h"
#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_tree.h"

using namespace cairn;

namespace {

// Returns a heap node that the caller must put into a tree or free.
TCairnExprToken* Const(int32_t Value) {
  auto* Node = new TCairnExprToken;
  Node->SetTokenType(etCONST);
  Node->SetTokenLiteral(std::to_string(Value));
  Node->SetDataType(dtInteger);
  Node->SetInt32Value(Value);
  return Node;
}

// The alias is empty by default because aliases are not packed; a field with one would not compare
// equal after a round trip.
TCairnExprToken* Field(const char* Name, const char* Alias = "") {
  auto* Node = new TCairnExprToken;
  Node->SetTokenType(etFIELD);
  Node->SetTokenLiteral(Name);
  Node->SetFieldName(Name);
  Node->SetSourceAlias(Alias);
  return Node;
}

// Links parent and operands in both directions, so both operands must be non-null, and freeing the
// tree under the new node frees them too. The literal is "op" for every operator, so only the
// operator code tells such nodes apart.
TCairnExprToken* Binary(TCairnExprOperator Operator, TCairnExprToken* Left,
                        TCairnExprToken* Right) {
  auto* Node = new TCairnExprToken;
  Node->SetTokenType(etBINARY);
  Node->SetTokenOperator(Operator);
  Node->SetTokenLiteral("op");
  Node->SetLeftExpToken(Left);
  Node->SetRightExpToken(Right);
  Left->SetUpperExpToken(Node);
  Right->SetUpperExpToken(Node);
  return Node;
}

// Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not reach
// the sign bit of an int. There is no bounds check: four bytes must exist from At on.
uint32_t ReadLE32(const std::vector<uint8_t>& B, size_t At) {
  return uint32_t(B[At]) | uint32_t(B[At + 1]) << 8 | uint32_t(B[At + 2]) << 16 |
         uint32_t(B[At + 3]) << 24;
}

// Position of item N (0-based) of the record at Start.
size_t ItemPos(const std::vector<uint8_t>& B, size_t Start, int N) {
  size_t P = Start;
  // Skips the length field and the payload of each earlier item. With the 5-byte literal 'abc' in
  // quotes as item 0, item 1 starts at 4 + 5 = 9. The result points at the length field, so
  // callers add 4 to reach the payload.
  for (int I = 0; I < N; ++I) P += 4 + ReadLE32(B, P);
  return P;
}

}  // namespace

// Any non-zero size up to 1024 gets a 1024-byte buffer, a larger one gets exactly its size, and
// zero gets none. The buffer also shrinks again: 5000 followed by 10 gives 1024.
TEST(ExprToken, ValueBufferFollowsTheSizingRule) {
  TCairnExprToken Node;
  EXPECT_EQ(Node.ValueBufferSize(), 1024);
  EXPECT_EQ(Node.OptimizeNumber(), -1);
  Node.SetDataSize(10);
  EXPECT_EQ(Node.ValueBufferSize(), 1024);
  Node.SetDataSize(5000);
  EXPECT_EQ(Node.ValueBufferSize(), 5000);
  Node.SetDataSize(10);
  EXPECT_EQ(Node.ValueBufferSize(), 1024);
  Node.SetDataSize(0);
  EXPECT_EQ(Node.ValueBufferSize(), 0);
  EXPECT_EQ(Node.DataSize(), 0);
}

TEST(ExprToken, CopyTakesValueAndLinksButNotPositionOrOptimizeNumber) {
  TCairnExprToken Source;
  Source.SetTokenLiteral("'abc'");
  Source.SetTokenType(etCONST);
  Source.SetDataType(dtString);
  Source.SetStringValue("abc");
  Source.SetLine(3);
  Source.SetColumn(7);
  Source.SetOptimizeNumber(5);
  TCairnExprToken Child;
  // Setting index 2 on an empty list grows it to three slots and leaves 0 and 1 null. Copy then
  // shares the pointer to Child and does not clone it.
  Source.SetArgumentExpToken(2, &Child);

  TCairnExprToken Target;
  Target.Copy(Source);
  EXPECT_EQ(Target.StringValue(), "abc");
  // Three characters plus the terminator.
  EXPECT_EQ(Target.DataSize(), 4);
  EXPECT_EQ(Target.TokenLiteral(), "'abc'");
  EXPECT_EQ(Target.Line(), 0);
  EXPECT_EQ(Target.OptimizeNumber(), -1);
  ASSERT_EQ(Target.ArgumentCount(), 3);
  EXPECT_EQ(Target.GetArgumentExpToken(0), nullptr);
  EXPECT_EQ(Target.GetArgumentExpToken(2), &Child);
  EXPECT_EQ(Target.GetArgumentExpToken(3), nullptr);
  // Equality ignores position and optimize number, which differ here.
  EXPECT_TRUE(Target.Compare(Source));
}

TEST(ExprToken, CopyAttributesGivesAParameterTheOtherSidesType) {
  TCairnExprToken Column;
  Column.SetDataType(dtString);
  Column.SetSubType(subFixed);
  Column.SetStringValue("xyz");
  TCairnExprToken Parameter;
  Parameter.SetIsParameter(true);
  Parameter.SetInt32Value(99);
  // Only the type travels, not the value: the parameter turns NULL and holds an empty string,
  // whose size of 1 is the terminator.
  Parameter.CopyAttributes(Column);
  EXPECT_TRUE(Parameter.IsNull());
  EXPECT_EQ(Parameter.DataType(), dtString);
  EXPECT_EQ(Parameter.SubType(), subFixed);
  EXPECT_EQ(Parameter.DataSize(), 1);
  EXPECT_EQ(Parameter.Value()[0], 0);

  TCairnExprToken Number;
  Number.SetDataType(dtInteger);
  Number.SetInt32Value(5);
  Parameter.CopyAttributes(Number);
  EXPECT_EQ(Parameter.DataSize(), 0);
  // The buffer stays usable for the value that follows.
  EXPECT_GE(Parameter.ValueBufferSize(), 1024);
  // The earlier 99 must not show through once the type is an integer again.
  EXPECT_EQ(Parameter.Int32Value(), 0);
}

TEST(ExprToken, CompareIgnoresNameCaseButNotConstantValues) {
  TCairnExprTree A(Field("Name", "t")), B(Field("NAME", "T"));
  B->SetTokenLiteral("something else");
  EXPECT_TRUE(A->Compare(*B));
  // The prefix length counts in the comparison, while the literal changed above does not.
  B->SetPartialLength(3);
  EXPECT_FALSE(A->Compare(*B));

  TCairnExprTree One(Const(1)), Two(Const(2)), AnotherOne(Const(1));
  EXPECT_FALSE(One->Compare(*Two));
  EXPECT_TRUE(One->Compare(*AnotherOne));
  // Both nodes still hold 1, so the NULL flag alone makes them differ.
  AnotherOne->SetIsNull(true);
  EXPECT_FALSE(One->Compare(*AnotherOne));
}

TEST(ExprToken, CompareValueByDataType) {
  struct Case {
    uint8_t DataType;
    std::vector<uint8_t> Node, Raw;
    bool Equal;
  };
  const Case Cases[] = {
      {dtInteger, {1, 0, 0, 0}, {1, 0, 0, 0}, true},
      {dtInteger, {1, 0, 0, 0}, {2, 0, 0, 0}, false},
      {dtBoolean, {1, 0}, {7, 0}, true},
      {dtBoolean, {0, 0}, {7, 0}, false},
      {dtWord, {1, 2}, {1, 2}, true},
      {dtTime, {1, 0, 0, 0}, {1, 0, 0, 0}, false},  // never equal
      {dtBytes, {1}, {1}, false},
      {dtLargeInt, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, true},
  };
  // Booleans compare by truth, so 1 equals 7. Times and byte arrays are unequal even when their
  // bytes match.
  for (const Case& C : Cases) {
    TCairnExprToken Node;
    Node.SetDataType(C.DataType);
    Node.SetDataSize(int32_t(C.Node.size()));
    std::memcpy(Node.Value(), C.Node.data(), C.Node.size());
    // The type is a uint8_t, which would print as a character without the cast.
    EXPECT_EQ(Node.CompareValue(C.Raw, int32_t(C.Raw.size())), C.Equal) << int(C.DataType);
  }
  TCairnExprToken Text;
  Text.SetDataType(dtString);
  Text.SetStringValue("ab");
  EXPECT_TRUE(Text.CompareValue(std::vector<uint8_t>{'a', 'b', 0}, 3));
  // The length takes part too: one extra zero byte after the terminator makes the strings differ.
  EXPECT_FALSE(Text.CompareValue(std::vector<uint8_t>{'a', 'b', 0, 0}, 4));

  TCairnExprToken Float;
  Float.SetDataType(dtFloat);
  // Negative zero has its sign bit set, so its bytes differ from eight zeros although the numbers
  // are equal.
  Float.SetFloatValue(-0.0);
  std::vector<uint8_t> Zero(8, 0);
  EXPECT_TRUE(Float.CompareValue(Zero, 8));  // compared as doubles, not bytes
}

TEST(ExprToken, LongStringParameterIsPresentedAsMemoBlobWithAnIndex) {
  TCairnExprToken Node;
  Node.SetDataType(dtString);
  Node.SetStringValue(std::string(599, 'x'));
  ASSERT_EQ(Node.DataSize(), 600);
  EXPECT_EQ(Node.GetParamDataType(), dtBlob);
  EXPECT_EQ(Node.GetParamSubType(), subMemo);
  EXPECT_EQ(Node.GetParamDataSize(), 8);

  std::vector<std::vector<uint8_t>> Blobs(2);  // slots already used by earlier parameters
  // The 0xFF fill shows that all eight bytes of the slot are written: four for the length and four
  // for the index.
  std::vector<uint8_t> Slot(8, 0xFF);
  Node.GetParamData(Slot, Blobs);
  EXPECT_EQ(ReadLE32(Slot, 0), 599u);  // the text without its terminator
  // The new BLOB lands at position 2, so 3 is stored. Counting from 1 keeps 0 free for NULL, as
  // checked below.
  EXPECT_EQ(ReadLE32(Slot, 4), 3u);    // index + 1 into the BLOB list
  ASSERT_EQ(Blobs.size(), 3u);
  EXPECT_EQ(Blobs[2], std::vector<uint8_t>(599, 'x'));

  Node.SetIsNull(true);
  Node.GetParamData(Slot, Blobs);
  EXPECT_EQ(ReadLE32(Slot, 0), 0u);
  EXPECT_EQ(ReadLE32(Slot, 4), 0u);

  TCairnExprToken Short;
  Short.SetDataType(dtString);
  // 512 characters plus the terminator give 513 bytes, which still travel as a plain string. The
  // 100-byte slot further down is too small for them, and that must throw instead of cutting the
  // text.
  Short.SetStringValue(std::string(512, 'y'));
  EXPECT_EQ(Short.GetParamDataType(), dtString);
  EXPECT_EQ(Short.GetParamDataSize(), 513);
  std::vector<uint8_t> Small(100);
  EXPECT_THROW(Short.GetParamData(Small, Blobs), Exception);
}

TEST(ExprToken, StringConstantPacksInto120Bytes) {
  TCairnExprToken Node;
  Node.SetTokenLiteral("'abc'");
  Node.SetTokenType(etCONST);
  Node.SetDataType(dtString);
  Node.SetStringValue("abc");
  EXPECT_EQ(Node.GetTotalPackSize(), 120);
  std::vector<uint8_t> Buffer;
  EXPECT_EQ(Node.CopyToBuffer(Buffer, 0), 120);
  // The literal is packed without a terminator (5 bytes), while the value in item 7 includes it (4
  // bytes for "abc").
  EXPECT_EQ(ReadLE32(Buffer, 0), 5u);
  EXPECT_EQ(std::string(Buffer.begin() + 4, Buffer.begin() + 9), "'abc'");
  const size_t Value = ItemPos(Buffer, 0, 7);
  EXPECT_EQ(ReadLE32(Buffer, Value), 4u);
  EXPECT_EQ(std::string(Buffer.begin() + Value + 4, Buffer.begin() + Value + 7), "abc");
}

TEST(ExprTree, ArgumentsFollowTheRecordAndRoundTrip) {
  TCairnExprTree Call(new TCairnExprToken);
  Call->SetTokenType(etFUNC);
  Call->SetTokenOperator(eoSUBSTRING);
  Call->SetTokenLiteral("SUBSTRING");
  Call->AddArgumentExpToken(Field("Name", "c"));
  Call->AddArgumentExpToken(Const(2));
  Call->AddArgumentExpToken(Const(3));
  // The line and the parameter flag are set only to show that they do not travel. They also do not
  // count in the equality check below, which passes although both differ.
  Call->SetLine(4);
  Call->SetIsParameter(true);

  std::vector<uint8_t> Buffer;
  const int32_t Size = PackExprTokens(Call.get(), Buffer);
  ASSERT_EQ(size_t(Size), Buffer.size());
  EXPECT_EQ(ReadLE32(Buffer, ItemPos(Buffer, 0, 15) + 4), 0u);  // left
  EXPECT_EQ(ReadLE32(Buffer, ItemPos(Buffer, 0, 16) + 4), 0u);  // right
  EXPECT_EQ(ReadLE32(Buffer, ItemPos(Buffer, 0, 17) + 4), 3u);  // argument count
  // Item 18 holds the offset of the first argument record. Arguments come straight after their
  // parent, so it equals the parent's own size. An offset of 0 means there is no such child, as
  // for left and right above.
  EXPECT_EQ(ReadLE32(Buffer, ItemPos(Buffer, 0, 18) + 4), uint32_t(Call->GetTotalPackSize()));

  TCairnExprToken* Raw = nullptr;
  EXPECT_EQ(UnpackExprTokens(Buffer, Raw), Size);
  TCairnExprTree Copy(Raw);
  // Aliases do not travel, so the trees are equal only once the alias is left out.
  EXPECT_FALSE(ExprTokensEqual(Call.get(), Copy.get()));
  Call->GetArgumentExpToken(0)->SetSourceAlias("");
  EXPECT_TRUE(ExprTokensEqual(Call.get(), Copy.get()));
  EXPECT_EQ(Copy->GetArgumentExpToken(2)->Int32Value(), 3);
  EXPECT_EQ(Copy->Line(), 0);
  EXPECT_FALSE(Copy->IsParameter());
  EXPECT_EQ(Copy->GetArgumentExpToken(1)->UpperExpToken(), Copy.get());
}

TEST(ExprTree, CopyIsDeepAndEqual) {
  TCairnExprTree Tree(Binary(eoAND, Binary(eoEQ, Field("a"), Const(1)), Field("b")));
  TCairnExprTree Copy(CopyExprTokens(Tree.get()));
  EXPECT_TRUE(ExprTokensEqual(Tree.get(), Copy.get()));
  EXPECT_NE(Copy->LeftExpToken(), Tree->LeftExpToken());
  EXPECT_EQ(Copy->LeftExpToken()->UpperExpToken(), Copy.get());
  // Changing the copy must leave the original at 1, which a shared node would not.
  Copy->LeftExpToken()->RightExpToken()->SetInt32Value(2);
  EXPECT_FALSE(ExprTokensEqual(Tree.get(), Copy.get()));
  EXPECT_EQ(CopyExprTokens(nullptr), nullptr);
}

TEST(ExprTree, KindRenumberingForOldPeersRoundTrips) {
  // Indexed by current kind, giving the old number: kind 4 becomes 12, so the later kinds 5, 6 and
  // 7 move down to 4, 5 and 6. The table needs one entry for each kind up to etFUNC.
  const uint8_t Old[] = {0, 1, 2, 3, 12, 4, 5, 6, 10};
  for (uint8_t Kind = 0; Kind <= etFUNC; ++Kind) {
    EXPECT_EQ(DowngradeExprTokenType(Kind), Old[Kind]);
    EXPECT_EQ(UpgradeExprTokenType(Old[Kind]), Kind);
  }
  TCairnExprTree Tree(Binary(eoEQ, Field("a"), Const(1)));
  // The change is made in place. Until it is undone the numbers mislead: a downgraded constant has
  // 5, which is the current number of etFIELD.
  DowngradeExprTokenTypes(Tree.get());
  EXPECT_EQ(Tree->LeftExpToken()->TokenType(), 4);
  EXPECT_EQ(Tree->RightExpToken()->TokenType(), 5);
  UpgradeExprTokenTypes(Tree.get());
  EXPECT_EQ(Tree->LeftExpToken()->TokenType(), etFIELD);
  EXPECT_EQ(Tree->RightExpToken()->TokenType(), etCONST);
}

TEST(ExprTree, MalformedPackedTreesAreRejected) {
  TCairnExprTree Tree(Binary(eoEQ, Field("a"), Const(1)));
  std::vector<uint8_t> Good;
  PackExprTokens(Tree.get(), Good);

  // True means the bytes were refused with the malformed-message code and no partial tree was
  // handed out. Bytes that are accepted yield a tree, which is freed here. Any other exception
  // escapes and fails the test.
  auto Rejects = [](std::vector<uint8_t> Bytes) {
    TCairnExprToken* Out = nullptr;
    try {
      UnpackExprTokens(Bytes, Out);
    } catch (const ECairnExprError& E) {
      EXPECT_EQ(E.ErrorCode(), MalformedMessageErrorCode);
      EXPECT_EQ(Out, nullptr);
      return true;
    }
    FreeExprTokens(Out);
    return false;
  };
  // Every truncation fails cleanly.
  for (size_t Cut = 1; Cut < Good.size(); Cut += 7)
    EXPECT_TRUE(Rejects(std::vector<uint8_t>(Good.begin(), Good.begin() + Cut))) << Cut;
  // A fixed item of the wrong width.
  auto Bad = Good;
  // Changes the low byte of the item's length field, not its payload.
  Bad[ItemPos(Bad, 0, 1)] = 2;
  EXPECT_TRUE(Rejects(Bad));
  // A value length that differs from the data size.
  Bad = Good;
  Bad[ItemPos(Bad, 0, 7)] ^= 1;
  EXPECT_TRUE(Rejects(Bad));
  // A huge literal length.
  Bad = Good;
  // Byte 3 is the top byte of the first length, so the literal claims over two billion bytes.
  Bad[3] = 0x7F;
  EXPECT_TRUE(Rejects(Bad));
  // An argument count far beyond what the bytes can hold.
  Bad = Good;
  // Skips the 4-byte length and sets the third byte of the count: 0x40 shifted left by 16 is
  // 4,194,304 arguments.
  Bad[ItemPos(Bad, 0, 17) + 6] = 0x40;
  EXPECT_TRUE(Rejects(Bad));
  // An operator code that does not exist.
  Bad = Good;
  Bad[ItemPos(Bad, 0, 2) + 4] = 200;
  EXPECT_TRUE(Rejects(Bad));
  // Arguments counted without the offset of their records: the slots would stay empty, and the
  // tree would pack again into bytes that read as another tree.
  TCairnExprTree Call(new TCairnExprToken);
  Call->SetTokenType(etFUNC);
  Call->SetTokenOperator(eoUPPER);
  Call->SetTokenLiteral("UPPER");
  Call->AddArgumentExpToken(Field("Name"));
  std::vector<uint8_t> Packed;
  PackExprTokens(Call.get(), Packed);
  // Clears the 4-byte offset payload while the argument count stays at 1.
  for (int I = 0; I < 4; ++I) Packed[ItemPos(Packed, 0, 18) + 4 + I] = 0;
  EXPECT_TRUE(Rejects(Packed));
}

TEST(ExprTree, UnpackingBoundsTheNestingDepth) {
  // Stacks Depth unary nodes on one constant, so a tree of depth MaxUnpackDepth has one node more
  // than that and must still unpack. One further level must throw.
  auto Nest = [](int Depth) {
    TCairnExprToken* Tree = Const(0);
    for (int I = 0; I < Depth; ++I) {
      auto* Node = new TCairnExprToken;
      Node->SetTokenType(etUNARY);
      Node->SetTokenOperator(eoNOT);
      Node->SetLeftExpToken(Tree);
      Tree = Node;
    }
    return TCairnExprTree(Tree);
  };
  std::vector<uint8_t> Buffer;
  // The temporary tree lives until the end of the statement, so packing reads live nodes.
  PackExprTokens(Nest(MaxUnpackDepth).get(), Buffer);
  TCairnExprToken* Out = nullptr;
  UnpackExprTokens(Buffer, Out);
  FreeExprTokens(Out);
  PackExprTokens(Nest(MaxUnpackDepth + 1).get(), Buffer);
  EXPECT_THROW(UnpackExprTokens(Buffer, Out), ECairnExprError);
  EXPECT_EQ(Out, nullptr);
}

TEST(ExprTree, AggregateNamesAndLastPosition) {
  EXPECT_EQ(AggregateNameToOperator("sum"), eoSUM);
  EXPECT_EQ(AggregateNameToOperator("List"), eoLIST);
  // Case is ignored but the whole name must match: COUNTS is not taken as COUNT.
  EXPECT_EQ(AggregateNameToOperator("COUNTS"), eoNOTDEFINED);

  TCairnExprTree Tree(Binary(eoADD, Field("a"), Binary(eoMUL, Field("b"), Field("c"))));
  Tree->LeftExpToken()->SetLine(2);
  Tree->LeftExpToken()->SetColumn(1);
  Tree->RightExpToken()->LeftExpToken()->SetLine(1);
  Tree->RightExpToken()->RightExpToken()->SetLine(1);
  Tree->RightExpToken()->RightExpToken()->SetColumn(9);
  EXPECT_EQ(FindLastPositionToken(Tree.get()), Tree->LeftExpToken());
}
