/*
 * Copies, compares, packs, unpacks and frees expression trees by recursing over each node's left
 * operand, right operand and arguments. A tree under construction is held in a TCairnExprTree, so
 * an exception part way frees the nodes already attached; the finished tree is released to the
 * caller as a raw pointer. Packing places a node before its operands and arguments, and unpacking
 * consumes the bytes in that same order with one running position, so the two have to change
 * together. Renumbering of node kinds works in place on a whole tree and is a separate step from
 * packing.
 */
#include "engine/expr/expr_tree.h"

#include <algorithm>

#include "engine/expr/expr_errors.h"
#include "engine/support/utils.h"

namespace cairn {

// The caller's reference is cleared before anything is deleted, and each child is detached from
// its node before the recursion, so no link is left pointing at freed memory when the node itself
// is deleted.
void FreeExprTokens(TCairnExprToken*& Tree) {
  if (!Tree) return;
  TCairnExprToken* Node = Tree;
  Tree = nullptr;
  TCairnExprToken* Left = Node->LeftExpToken();
  TCairnExprToken* Right = Node->RightExpToken();
  Node->SetLeftExpToken(nullptr);
  Node->SetRightExpToken(nullptr);
  FreeExprTokens(Left);
  FreeExprTokens(Right);
  for (int32_t I = 0; I < Node->ArgumentCount(); ++I) {
    TCairnExprToken* Argument = Node->GetArgumentExpToken(I);
    Node->SetArgumentExpToken(I, nullptr);
    FreeExprTokens(Argument);
  }
  delete Node;
}

namespace {

TCairnExprToken* CopyNode(const TCairnExprToken* Node, TCairnExprToken* Parent) {
  if (!Node) return nullptr;
  TCairnExprTree Result(new TCairnExprToken);
  Result->Copy(*Node);
  // A copy keeps what Copy leaves out but the copy's users need: its source position (errors
  // on a CASE operand's copies are placed with it) and its custom function's definition.
  Result->SetLine(Node->Line());
  Result->SetColumn(Node->Column());
  Result->SetFunctionDefinition(Node->FunctionDefinition());
  Result->SetUpperExpToken(Parent);
  // Cleared before the recursion: if a nested copy throws, Result frees whatever it links to, and
  // that must not be a node of the source tree.
  Result->SetLeftExpToken(nullptr);
  Result->SetRightExpToken(nullptr);
  Result->ResetArgumentExpTokens(Node->ArgumentCount());
  Result->SetLeftExpToken(CopyNode(Node->LeftExpToken(), Result.get()));
  Result->SetRightExpToken(CopyNode(Node->RightExpToken(), Result.get()));
  // A null argument is copied as a null slot, so the other arguments keep their positions.
  for (int32_t I = 0; I < Node->ArgumentCount(); ++I)
    Result->SetArgumentExpToken(I, CopyNode(Node->GetArgumentExpToken(I), Result.get()));
  return Result.release();
}

}  // namespace

// Walks both trees in step. Where either side has no node the whole subtree is skipped, and
// arguments beyond the shorter list are ignored.
void VisitCopiedParameters(const TCairnExprToken* Original, TCairnExprToken* Copy,
                           const std::function<void(const TCairnExprToken&, TCairnExprToken&)>& Visit) {
  if (!Original || !Copy) return;
  if (Original->IsParameter() && Copy->IsParameter()) Visit(*Original, *Copy);
  VisitCopiedParameters(Original->LeftExpToken(), Copy->LeftExpToken(), Visit);
  VisitCopiedParameters(Original->RightExpToken(), Copy->RightExpToken(), Visit);
  const int32_t Count = std::min(Original->ArgumentCount(), Copy->ArgumentCount());
  for (int32_t I = 0; I < Count; ++I)
    VisitCopiedParameters(Original->GetArgumentExpToken(I), Copy->GetArgumentExpToken(I), Visit);
}

namespace {

bool Later(const TCairnExprToken* A, const TCairnExprToken* B) {
  // true when B is at or after A
  return B->Line() > A->Line() || (B->Line() == A->Line() && B->Column() >= A->Column());
}

// The node's own bytes are reserved first but written last, because the offsets stored in them are
// known only once the children are placed. A 100-byte root puts its left operand at 100; if that
// operand takes 60 bytes in all, the right one starts at 160.
int32_t PackNode(TCairnExprToken* Node, int32_t Position, std::vector<uint8_t>& Buffer) {
  int32_t Next = Position + Node->GetTotalPackSize();
  // Zero means absent, which is unambiguous because position 0 belongs to the root. The reset also
  // drops offsets left by an earlier packing.
  Node->SetLeftPackOffset(0);
  Node->SetRightPackOffset(0);
  Node->SetArgumentsPackOffset(0);
  if (Node->LeftExpToken()) {
    Node->SetLeftPackOffset(Next);
    Next = PackNode(Node->LeftExpToken(), Next, Buffer);
  }
  if (Node->RightExpToken()) {
    Node->SetRightPackOffset(Next);
    Next = PackNode(Node->RightExpToken(), Next, Buffer);
  }
  // Empty argument slots cannot travel (the reader fills every slot), so only present ones do and
  // the recorded count covers them.
  if (Node->ArgumentCount() > 0) {
    Node->SetArgumentsPackOffset(Next);
    for (int32_t I = 0; I < Node->ArgumentCount(); ++I)
      if (TCairnExprToken* Argument = Node->GetArgumentExpToken(I))
        Next = PackNode(Argument, Next, Buffer);
  }
  Node->CopyToBuffer(Buffer, Position);
  return Next;
}

// Besides the current kinds this admits 10 and 12, the numbers DowngradeExprTokenType gives to
// etFUNC and etEXTBINARY. A tree from an old peer can be upgraded only after it has been unpacked.
bool ValidKindByte(uint8_t Kind) {
  return Kind <= etFUNC || Kind == 10 || Kind == 12;
}

// The stored offsets serve only as presence flags here. Each child is read from Position, which
// CopyFromBuffer has moved on, so an offset's value cannot steer the reader to another place.
TCairnExprToken* UnpackNode(std::span<const uint8_t> Buffer, int32_t& Position, int32_t Depth,
                            TCairnExprToken* Parent) {
  // The root has depth 0, so a node at depth 1024 is still accepted and one at 1025 raises.
  if (Depth > MaxUnpackDepth)
    RaiseExprError(MalformedMessageErrorCode, "", "",
                   "Malformed packed expression: nesting too deep", 0, 0);
  TCairnExprTree Node(new TCairnExprToken);
  Position = Node->CopyFromBuffer(Buffer, Position);
  if (!ValidKindByte(Node->TokenType()))
    RaiseExprError(MalformedMessageErrorCode, "", "", "Malformed packed expression: kind", 0, 0);
  Node->SetUpperExpToken(Parent);
  // The packer gives every node with arguments their offset; counted arguments without one would
  // stay empty slots, which pack again into bytes that read as another tree.
  if (Node->ArgumentCount() > 0 && Node->ArgumentsPackOffset() == 0)
    RaiseExprError(MalformedMessageErrorCode, "", "", "Malformed packed expression: arguments", 0,
                   0);
  if (Node->LeftPackOffset() != 0)
    Node->SetLeftExpToken(UnpackNode(Buffer, Position, Depth + 1, Node.get()));
  if (Node->RightPackOffset() != 0)
    Node->SetRightExpToken(UnpackNode(Buffer, Position, Depth + 1, Node.get()));
  if (Node->ArgumentsPackOffset() != 0)
    for (int32_t I = 0; I < Node->ArgumentCount(); ++I)
      Node->SetArgumentExpToken(I, UnpackNode(Buffer, Position, Depth + 1, Node.get()));
  return Node.release();
}

template <class F>
void WalkChildrenFirst(TCairnExprToken* Node, const F& Visit) {
  // Empty argument slots end here, so Visit gets real nodes and may dereference them.
  if (!Node) return;
  WalkChildrenFirst(Node->LeftExpToken(), Visit);
  WalkChildrenFirst(Node->RightExpToken(), Visit);
  for (TCairnExprToken* Argument : Node->ArgumentExpTokens()) WalkChildrenFirst(Argument, Visit);
  Visit(Node);
}

}  // namespace

TCairnExprToken* CopyExprTokens(const TCairnExprToken* Tree) {
  // The root copy keeps the source root's parent link, although that parent does not point back to
  // the copy.
  return CopyNode(Tree, Tree ? Tree->UpperExpToken() : nullptr);
}

bool ExprTokensEqual(const TCairnExprToken* A, const TCairnExprToken* B) {
  // With one side null the pointers differ, so null equals only null; this also makes empty
  // argument slots match by position.
  if (!A || !B) return A == B;
  if (!ExprTokensEqual(A->LeftExpToken(), B->LeftExpToken())) return false;
  if (!ExprTokensEqual(A->RightExpToken(), B->RightExpToken())) return false;
  if (A->ArgumentCount() != B->ArgumentCount()) return false;
  for (int32_t I = 0; I < A->ArgumentCount(); ++I)
    if (!ExprTokensEqual(A->GetArgumentExpToken(I), B->GetArgumentExpToken(I))) return false;
  return A->Compare(*B);
}

const TCairnExprToken* FindLastPositionToken(const TCairnExprToken* Tree) {
  if (!Tree) return nullptr;
  switch (Tree->TokenType()) {
    case etUNARY:
      return Tree->LeftExpToken() ? FindLastPositionToken(Tree->LeftExpToken()) : Tree;
    case etBINARY:
    case etCOMPARE: {
      const TCairnExprToken* L = FindLastPositionToken(Tree->LeftExpToken());
      const TCairnExprToken* R = FindLastPositionToken(Tree->RightExpToken());
      // A missing operand leaves the answer to the other one, and with neither the node answers
      // for itself, so a non-null tree never gives null.
      if (!L) return R ? R : Tree;
      if (!R) return L;
      return Later(L, R) ? R : L;
    }
    default:
      return Tree;
  }
}

TCairnExprOperator AggregateNameToOperator(std::string_view Name) {
  static constexpr struct {
    const char* Name;
    TCairnExprOperator Operator;
  } Names[] = {{"SUM", eoSUM}, {"RUNSUM", eoRUNSUM}, {"AVG", eoAVG},     {"STDDEV", eoSTDDEV},
               {"MIN", eoMIN}, {"MAX", eoMAX},       {"COUNT", eoCOUNT}, {"LIST", eoLIST}};
  for (const auto& Entry : Names)
    if (CompareTextNoCase(Name, Entry.Name) == 0) return Entry.Operator;
  return eoNOTDEFINED;
}

int32_t PackExprTokens(TCairnExprToken* Tree, std::vector<uint8_t>& Buffer) {
  Buffer.clear();
  if (!Tree) return 0;
  const int32_t Size = PackNode(Tree, 0, Buffer);
  Buffer.resize(size_t(Size));
  return Size;
}

int32_t UnpackExprTokens(std::span<const uint8_t> Buffer, TCairnExprToken*& Tree) {
  Tree = nullptr;
  if (Buffer.empty()) return 0;
  int32_t Position = 0;
  // Assigned only when UnpackNode returns; if it raises, the partial tree is freed by its owners
  // and Tree keeps the null set above.
  Tree = UnpackNode(Buffer, Position, 0, nullptr);
  // Bytes after the tree are not an error; the caller can detect them by comparing this count with
  // the buffer's size.
  return Position;
}

// Exact inverse of UpgradeExprTokenType for the five kinds listed, so a change to one table needs
// the same change in the other.
uint8_t DowngradeExprTokenType(uint8_t Kind) {
  switch (Kind) {
    case etEXTBINARY:
      return 12;
    case etFIELD:
      return 4;
    case etCONST:
      return 5;
    case etTUPLE:
      return 6;
    case etFUNC:
      return 10;
    default:
      return Kind;
  }
}

uint8_t UpgradeExprTokenType(uint8_t Kind) {
  switch (Kind) {
    case 4:
      return etFIELD;
    case 5:
      return etCONST;
    case 6:
      return etTUPLE;
    case 10:
      return etFUNC;
    case 12:
      return etEXTBINARY;
    default:
      return Kind;
  }
}

// Changes the caller's own nodes. Until they are upgraded again, code that tests TokenType()
// against the et constants, such as FindLastPositionToken, would misread them.
void DowngradeExprTokenTypes(TCairnExprToken* Tree) {
  WalkChildrenFirst(Tree, [](TCairnExprToken* Node) {
    Node->SetTokenType(TCairnExprTokenType(DowngradeExprTokenType(Node->TokenType())));
  });
}

void UpgradeExprTokenTypes(TCairnExprToken* Tree) {
  WalkChildrenFirst(Tree, [](TCairnExprToken* Node) {
    Node->SetTokenType(TCairnExprTokenType(UpgradeExprTokenType(Node->TokenType())));
  });
}

}  // namespace cairn
