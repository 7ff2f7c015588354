#pragma once
// Whole-tree routines over expression nodes: freeing, deep copies, structural equality, the
// position used to place errors at the end of an expression, aggregate names, and the packed
// byte form that trees travel in between client and server (with the node-kind numbering of
// peers of engine version 4.05 and older).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/expr/expr_token.h"

namespace cairn {

// Frees the tree (operands and arguments first) and clears the reference; nothing for null.
void FreeExprTokens(TCairnExprToken*& Tree);

// Owns a whole tree and frees it with FreeExprTokens.
struct TCairnExprTreeDeleter {
  void operator()(TCairnExprToken* Tree) const {
    TCairnExprToken* T = Tree;
    FreeExprTokens(T);
  }
};
using TCairnExprTree = std::unique_ptr<TCairnExprToken, TCairnExprTreeDeleter>;

// A deep copy: every node made with Copy and linked to copies of its operands and arguments;
// the copies' parent links point into the new tree. Null gives null.
TCairnExprToken* CopyExprTokens(const TCairnExprToken* Tree);

// Calls Visit for every "?" parameter node of Original with the node at the same place of Copy,
// a tree of the same shape (a copy made by CopyExprTokens).
void VisitCopiedParameters(const TCairnExprToken* Original, TCairnExprToken* Copy,
                           const std::function<void(const TCairnExprToken&, TCairnExprToken&)>& Visit);

// Both null, or equal by Compare node by node with the same operand and argument shapes.
bool ExprTokensEqual(const TCairnExprToken* A, const TCairnExprToken* B);

// For a unary node its operand's result, for a binary or comparison node the later (by line, then
// column) of its operands' results, the right one on a tie; any other node is itself.
const TCairnExprToken* FindLastPositionToken(const TCairnExprToken* Tree);

// SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT, LIST (case-insensitive) -> operator; else 0.
TCairnExprOperator AggregateNameToOperator(std::string_view Name);

// Packs the tree at position 0 of Buffer (resized to exactly the packed size) and returns the
// size; an empty tree gives 0 and an empty buffer. Sets each node's pack offsets.
int32_t PackExprTokens(TCairnExprToken* Tree, std::vector<uint8_t>& Buffer);

// Deepest nesting an unpacked tree may have; deeper input is rejected rather than risking the
// stack of a server that unpacks what a peer sent.
inline constexpr int32_t MaxUnpackDepth = 1024;

// Builds a new tree from Buffer and returns the number of bytes consumed; an empty buffer gives 0
// and no tree. Every length, count and code is checked against the buffer; malformed input raises
// the malformed-message error and leaves Tree null.
int32_t UnpackExprTokens(std::span<const uint8_t> Buffer, TCairnExprToken*& Tree);

// Node-kind renumbering for peers of version 4.05 and older (40500), children first.
uint8_t DowngradeExprTokenType(uint8_t Kind);
uint8_t UpgradeExprTokenType(uint8_t Kind);
void DowngradeExprTokenTypes(TCairnExprToken* Tree);
void UpgradeExprTokenTypes(TCairnExprToken* Tree);

}  // namespace cairn
