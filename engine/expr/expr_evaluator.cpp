/*
 * Evaluates expression trees, builds the copy of a tree that is run against records, and rewrites
 * and searches trees. TEvaluator walks a tree recursively and leaves each result in its own node,
 * where the parent reads it; column nodes are filled from the record by a callback. TOptimizer
 * builds a new tree in which operands without columns are folded to constants by running that
 * evaluator once, and string tests with trailing wildcards become prefix comparisons. Folded
 * constants point back at the nodes they came from, so the source tree has to stay alive while
 * those links are used. The rewrites change trees in place, and the searches are read-only walks
 * that share one template.
 */
#include "engine/expr/expr_evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/support/utils.h"
#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_functions.h"
#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_text.h"
#include "engine/expr/expr_values.h"

namespace cairn {

namespace {

[[noreturn]] void InternalError(const TCairnExprToken* Node, const std::string& Message) {
  RaiseExprError(SQLParseErrorCode, "", "", Message, Node ? Node->Line() : 0,
                 Node ? Node->Column() : 0);
}

[[noreturn]] void TooDeep(const TCairnExprToken* Node) {
  InternalError(Node, "Expression nested too deeply");
}

// Counts one level of recursion for as long as it lives. The count also drops when an exception
// unwinds through the walk, so it stays right for whoever uses the same counter next.
class TDepthGuard {
 public:
  TDepthGuard(int32_t& Depth, const TCairnExprToken* Node) : FDepth(Depth) {
    if (++FDepth > MaxEvaluateDepth) {
      // A constructor that throws gets no destructor call, so the level is taken back by hand
      // before the error is raised.
      --FDepth;
      TooDeep(Node);
    }
  }
  ~TDepthGuard() { --FDepth; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

 private:
  int32_t& FDepth;
};

// The operand a node of this kind cannot do without; a tree that lacks it (a damaged tree from a
// peer) is refused instead of followed into a null.
TCairnExprToken& Operand(TCairnExprToken* Node, TCairnExprToken* Child) {
  if (!Child)
    InternalError(Node, "Internal error: Expression \"" + Node->TokenLiteral() + "\" incomplete");
  return *Child;
}

// Keeps only references and views of the record, callback and callback object, so it must not
// outlive the call that made it. It is also the scope passed to EvaluateFunction, through which a
// function has its arguments evaluated.
class TEvaluator final : public TCairnFunctionScope {
 public:
  TEvaluator(std::span<const uint8_t> RecordBuffer, uint32_t LocaleID,
             const TCairnFieldValueCallback& FieldValueCallback, TCairnBaseObject* CallbackObject)
      : FRecordBuffer(RecordBuffer),
        FLocaleID(LocaleID),
        FCallback(FieldValueCallback),
        FCallbackObject(CallbackObject) {}

  uint32_t LocaleID() const override { return FLocaleID; }
  // Goes back through Evaluate on the same object, so nesting inside function arguments counts
  // against the same FDepth as nested operators.
  void EvaluateArgument(TCairnExprToken& Argument) override { Evaluate(&Argument); }

  void Evaluate(TCairnExprToken* Node) {
    // A null node is no error here: LIKE without an escape passes null on purpose. Operands that
    // must exist go through Operand first.
    if (!Node) return;
    TDepthGuard Guard(FDepth, Node);
    // A constant's flag says it was clamped into its column's type; it belongs to the constant,
    // and the comparisons read it, so only computed nodes start afresh.
    if (Node->TokenType() != etCONST) Node->SetInvalidValue(false);
    switch (Node->TokenType()) {
      case etUNARY: {
        // Nodes are used again for each record, so the NULL flag left by the previous one is
        // cleared before the operator sets its own.
        Node->SetIsNull(false);
        TCairnExprToken& Left = Operand(Node, Node->LeftExpToken());
        Evaluate(&Left);
        EvaluateUnaryOperator(Node->TokenOperator(), Left, *Node);
        break;
      }
      case etBINARY:
        Node->SetIsNull(false);
        EvaluateBinary(Node);
        break;
      case etCOMPARE: {
        Node->SetIsNull(false);
        TCairnExprToken& Left = Operand(Node, Node->LeftExpToken());
        TCairnExprToken& Right = Operand(Node, Node->RightExpToken());
        Evaluate(&Left);
        Evaluate(&Right);
        // Only strings use the prefix length and the case flag; any other type is compared as an
        // ordinary binary operator.
        if (IsExprStringOrMemo(Left))
          CompareStringOperands(Node->TokenOperator(), Node->PartialLength(),
                                Node->CaseInsensitive(), FLocaleID, *Node, Right, Left);
        else
          EvaluateBinaryOperator(Node->TokenOperator(), Left, Right, FLocaleID, *Node);
        break;
      }
      case etEXTBINARY:
        Node->SetIsNull(false);
        EvaluateExtBinary(Node);
        break;
      case etFIELD:
        Node->SetIsNull(false);
        // Raised only when a column is actually met, so a tree without columns can be evaluated
        // with an empty callback and no record.
        if (!FCallback)
          InternalError(Node,
                        "Internal error: Column \"" + Node->FieldName() + "\" specified illegally");
        FCallback(FCallbackObject, FRecordBuffer, *Node);
        break;
      case etFUNC:
        Node->SetIsNull(false);
        EvaluateFunction(*Node, *this);
        break;
      default:
        // Other kinds, constants among them, are left with the value they already hold.
        break;
    }
  }

 private:
  std::span<const uint8_t> FRecordBuffer;
  uint32_t FLocaleID;
  // A reference, not a copy: the caller's function object must live as long as the evaluator.
  const TCairnFieldValueCallback& FCallback;
  TCairnBaseObject* FCallbackObject;
  int32_t FDepth = 0;

  void EvaluateBinary(TCairnExprToken* Node) {
    TCairnExprToken& Left = Operand(Node, Node->LeftExpToken());
    const TCairnExprOperator Operator = Node->TokenOperator();
    if (Operator == eoAND || Operator == eoOR) {
      Evaluate(&Left);
      // Any nonzero word is true. For AND a left 0 gives false == true, so the right side is
      // skipped and the node takes 0; for OR a left 1 gives true == false and the node takes 1.
      const bool LeftTrue = Left.WordValue() != 0;
      // The right operand only counts when the left does not decide.
      if (LeftTrue == (Operator == eoAND)) {
        // Looked up only when it is needed, so a missing right operand is reported only if the
        // left one does not decide.
        TCairnExprToken& Right = Operand(Node, Node->RightExpToken());
        Evaluate(&Right);
        EvaluateBinaryOperator(Operator, Left, Right, FLocaleID, *Node);
      } else {
        SetExprBooleanResult(*Node, Left.WordValue());
      }
      return;
    }
    TCairnExprToken& Right = Operand(Node, Node->RightExpToken());
    Evaluate(&Left);
    Evaluate(&Right);
    if (Operator == eoADD && IsExprStringOrMemo(Left) && IsExprStringOrMemo(Right)) {
      // The two sizes share one byte: 4 and 3 give 6, and sizes below 1 count as 1, so two of
      // those give 1. The sum is taken in 64 bits so that the check against the 32-bit maximum
      // sees the true total instead of an overflowed one.
      const int64_t Size =
          int64_t(std::max(Left.DataSize(), 1)) + int64_t(std::max(Right.DataSize(), 1)) - 1;
      if (Size > std::numeric_limits<int32_t>::max())
        InternalError(Node, "Internal error: Concatenated value too long");
      // The node must be given its size before the operator runs, because the joined length
      // depends on this record's operands.
      Node->SetDataSize(int32_t(Size));
      Node->SetDataDecimals(0);
    }
    EvaluateBinaryOperator(Operator, Left, Right, FLocaleID, *Node);
  }

  void EvaluateExtBinary(TCairnExprToken* Node) {
    const TCairnExprOperator Operator = Node->TokenOperator();
    // Argument 0 is the value under test for each operator here; the pattern, list items,
    // sub-select or bounds start at argument 1.
    TCairnExprToken& Value = Operand(Node, Node->GetArgumentExpToken(0));
    switch (Operator) {
      case eoLIKE:
      case eoNOTLIKE: {
        TCairnExprToken& Pattern = Operand(Node, Node->GetArgumentExpToken(1));
        TCairnExprToken* Escape = Node->GetArgumentExpToken(2);
        Evaluate(&Value);
        Evaluate(&Pattern);
        Evaluate(Escape);
        SetExprBooleanResult(*Node,
                             EvaluateLikeOperator(Operator, FLocaleID, Value, Pattern, Escape));
        break;
      }
      case eoIN:
      case eoNOTIN: {
        Evaluate(&Value);
        bool Found = false;
        // Stops at the first match, so later items are not evaluated for this record and may still
        // hold values from an earlier one.
        for (int32_t I = 1; I < Node->ArgumentCount() && !Found; ++I) {
          TCairnExprToken* Item = Node->GetArgumentExpToken(I);
          if (!Item) continue;
          Evaluate(Item);
          Found = EvaluateInListItem(FLocaleID, Value, *Item);
        }
        // One comparison serves both operators: a match gives true for IN and false for NOT IN.
        // With no items Found stays false, so IN is false and NOT IN is true.
        SetExprBooleanResult(*Node, Found == (Operator == eoIN));
        break;
      }
      case eoSUBIN:
      case eoNOTSUBIN: {
        TCairnExprToken& SubSelect = Operand(Node, Node->GetArgumentExpToken(1));
        // The query is reached through the node's source object; the cast gives null when that
        // object is not a sub-select source, or when there is none.
        auto* Source = dynamic_cast<TCairnSubSelectSource*>(SubSelect.SourceObject());
        if (!Source)
          InternalError(
              Node, "Internal error: Sub-select \"" + SubSelect.TokenLiteral() + "\" has no query");
        // The order is fixed: the value must be current before the filter is built from this node,
        // and the filter must be in place before the records are counted.
        Evaluate(&Value);
        Source->BuildSubSelectFilter(*Node);
        const int64_t Count = Source->GetSubSelectRecordCount();
        SetExprBooleanResult(*Node, (Count > 0) == (Operator == eoSUBIN));
        break;
      }
      case eoBETWEEN:
      case eoNOTBETWEEN: {
        TCairnExprToken& Low = Operand(Node, Node->GetArgumentExpToken(1));
        TCairnExprToken& High = Operand(Node, Node->GetArgumentExpToken(2));
        Evaluate(&Value);
        Evaluate(&Low);
        Evaluate(&High);
        SetExprBooleanResult(*Node, EvaluateBetweenOperator(Operator, FLocaleID, Value, Low, High));
        break;
      }
      default:
        InternalError(Node, "Internal error: Operator \"" + Node->TokenLiteral() + "\" unknown");
    }
  }
};

// ---- the execution copy ----

bool IsCaseHolder(const TCairnExprToken* Node) {
  return Node && Node->TokenType() == etFUNC &&
         (Node->TokenOperator() == eoCASEOPTION || Node->TokenOperator() == eoCASERESULT);
}

// A NULL constant is excluded because it has no text to take a wildcard or prefix from.
bool IsStringConstant(const TCairnExprToken* Node) {
  return Node && Node->TokenType() == etCONST && !Node->IsNull() && IsExprStringOrMemo(*Node);
}

// Takes its line, column and source object from Position, so an error about the made-up constant
// still points at the text it replaced.
TCairnExprTree NewTrueConstant(const TCairnExprToken& Position, TCairnExprToken* Parent) {
  TCairnExprTree True(new TCairnExprToken);
  True->SetTokenType(etCONST);
  True->SetTokenLiteral("TRUE");
  True->SetDataType(dtBoolean);
  True->SetBooleanValue(true);
  True->SetLine(Position.Line());
  True->SetColumn(Position.Column());
  True->SetSourceObject(Position.SourceObject());
  True->SetUpperExpToken(Parent);
  return True;
}

// The literal text of a LIKE pattern whose wildcards are one trailing run of "%" (escaped
// characters taken as themselves); nullopt when the pattern is anything else.
std::optional<std::string> LikePrefix(std::string_view Pattern, char Escape) {
  std::string Prefix;
  size_t I = 0;
  while (I < Pattern.size()) {
    const char C = Pattern[I];
    // Tested before the wildcards so that an escaped one counts as text: with "!" as escape,
    // "a!%b%" gives the prefix "a%b".
    if (Escape != 0 && C == Escape) {
      if (I + 1 >= Pattern.size()) return std::nullopt;  // a dangling escape
      Prefix += Pattern[I + 1];
      I += 2;
      continue;
    }
    if (C == '%') break;
    if (C == '_') return std::nullopt;
    Prefix += C;
    ++I;
  }
  if (I >= Pattern.size()) return std::nullopt;  // no wildcard at all
  // After the first bare "%" nothing but "%" may follow: "ab%%" gives "ab", while "ab%c" gives
  // nullopt.
  for (; I < Pattern.size(); ++I)
    if (Pattern[I] != '%') return std::nullopt;
  return Prefix;
}

// Builds the tree that is run for each record. The source keeps its structure, though folding
// evaluates some of its nodes in place. Results are held in TCairnExprTree until they are
// attached, and release() then hands them to the parent node, so an error half way does not leak
// what is still held.
class TOptimizer {
 public:
  TOptimizer(uint32_t LocaleID, bool CaseInsensitive, bool NoPartialMatch,
             const TCairnFieldValueCallback& FieldValueCallback, TCairnBaseObject* CallbackObject)
      : FLocaleID(LocaleID),
        FCaseInsensitive(CaseInsensitive),
        FNoPartialMatch(NoPartialMatch),
        FCallback(FieldValueCallback),
        FCallbackObject(CallbackObject) {}

  TCairnExprTree Optimize(TCairnExprToken* Node, TCairnExprToken* Parent) {
    if (!Node) return nullptr;
    TDepthGuard Guard(FDepth, Node);
    switch (Node->TokenType()) {
      case etUNARY:
        // With no column beneath it the whole operation has one answer for all records and becomes
        // a constant of its own type.
        if (!ExprReferencesFields(Node->LeftExpToken())) return Fold(*Node, *Node, Parent);
        {
          TCairnExprTree Result = CopyNode(*Node, Parent);
          Result->SetLeftExpToken(Optimize(Node->LeftExpToken(), Result.get()).release());
          return Result;
        }
      case etBINARY:
      case etCOMPARE:
        // Comparisons go their own way because their right side is folded to the left side's type.
        // The other binary operators below fold each side in its own type.
        if (IsComparisonOperator(Node->TokenOperator())) return OptimizeComparison(Node, Parent);
        {
          TCairnExprTree Result = CopyNode(*Node, Parent);
          Result->SetLeftExpToken(OptimizeOrFold(Node->LeftExpToken(), nullptr, Result.get()));
          Result->SetRightExpToken(OptimizeOrFold(Node->RightExpToken(), nullptr, Result.get()));
          return Result;
        }
      case etEXTBINARY:
        switch (Node->TokenOperator()) {
          case eoLIKE:
          case eoNOTLIKE:
            return OptimizeLike(Node, Parent);
          case eoSUBIN:
          case eoNOTSUBIN: {
            // The arguments go through Optimize, not OptimizeOrFold: the sub-select must remain a
            // node whose source object can be asked at evaluation, even if it names no column.
            TCairnExprTree Result = CopyNode(*Node, Parent);
            for (int32_t I = 0; I < Node->ArgumentCount(); ++I)
              Result->SetArgumentExpToken(
                  I, Optimize(Node->GetArgumentExpToken(I), Result.get()).release());
            return Result;
          }
          default:
            return OptimizeList(Node, Parent);
        }
      case etFIELD:
      case etCONST:
        return CopyNode(*Node, Parent);
      case etFUNC: {
        TCairnExprTree Result = CopyNode(*Node, Parent);
        for (int32_t I = 0; I < Node->ArgumentCount(); ++I) {
          TCairnExprToken* Argument = Node->GetArgumentExpToken(I);
          // CASE's holders of conditions and results are never computed on their own.
          Result->SetArgumentExpToken(I, IsCaseHolder(Argument)
                                             ? Optimize(Argument, Result.get()).release()
                                             : OptimizeOrFold(Argument, nullptr, Result.get()));
        }
        return Result;
      }
      default:
        // An unlisted kind yields no copy, which leaves the parent without that child.
        return nullptr;
    }
  }

 private:
  uint32_t FLocaleID;
  bool FCaseInsensitive;
  bool FNoPartialMatch;
  const TCairnFieldValueCallback& FCallback;
  TCairnBaseObject* FCallbackObject;
  int32_t FDepth = 0;

  // Copies one node without its children. The child links are set to null so that two trees never
  // claim the same nodes; callers then attach optimised children. The upper link is set to the new
  // parent for the same reason.
  TCairnExprTree CopyNode(const TCairnExprToken& Node, TCairnExprToken* Parent) {
    TCairnExprTree Result(new TCairnExprToken);
    Result->Copy(Node);
    Result->SetLeftExpToken(nullptr);
    Result->SetRightExpToken(nullptr);
    Result->ClearArgumentExpTokens();
    Result->SetUpperExpToken(Parent);
    Result->SetLine(Node.Line());
    Result->SetColumn(Node.Column());
    Result->SetFunctionDefinition(Node.FunctionDefinition());
    Result->SetParamExpToken(Node.ParamExpToken());
    return Result;
  }

  // Evaluates Node with an empty record, so callers must first make sure that it references no
  // column. The constant takes Template's type where the conversion rules of
  // FoldConstantExpression allow it.
  TCairnExprTree Fold(const TCairnExprToken& Template, TCairnExprToken& Node,
                      TCairnExprToken* Parent) {
    TCairnExprTree Result(
        FoldConstantExpression(Template, Node, {}, FLocaleID, FCallback, FCallbackObject));
    Result->SetUpperExpToken(Parent);
    return Result;
  }

  // Optimised when it references columns, else folded with Template (itself when null).
  TCairnExprToken* OptimizeOrFold(TCairnExprToken* Node, const TCairnExprToken* Template,
                                  TCairnExprToken* Parent) {
    // A missing operand stays missing. The pointer returned is owned by nobody until the caller
    // hands it to a parent node, which each caller does in the same statement.
    if (!Node) return nullptr;
    if (ExprReferencesFields(Node)) return Optimize(Node, Parent).release();
    return Fold(Template ? *Template : *Node, *Node, Parent).release();
  }

  // True for a pair such as UPPER(Name) and UPPER('x'): the same case function on both sides, with
  // the column side applied directly to a column. UPPER against LOWER does not count.
  static bool SameCaseFunction(const TCairnExprToken* ColumnSide, const TCairnExprToken* Other) {
    return ColumnSide && Other && ColumnSide->IsUpperLowerOfFieldToken() &&
           Other->IsUpperLowerToken() && Other->TokenOperator() == ColumnSide->TokenOperator();
  }

  // Both operands become TRUE constants: = always holds, <> never does.
  void MakeTrueAgainstTrue(TCairnExprToken& Result) {
    TCairnExprToken* Left = Result.LeftExpToken();
    TCairnExprToken* Right = Result.RightExpToken();
    // Both links are cleared before the operands are freed, so the node does not point at freed
    // memory while its new operands are made.
    Result.SetLeftExpToken(nullptr);
    Result.SetRightExpToken(nullptr);
    FreeExprTokens(Left);
    FreeExprTokens(Right);
    Result.SetTokenType(etBINARY);
    Result.SetPartialLength(0);
    Result.SetCaseInsensitive(false);
    Result.SetLeftExpToken(NewTrueConstant(Result, &Result).release());
    Result.SetRightExpToken(NewTrueConstant(Result, &Result).release());
  }

  // Copies the comparison with its right side folded to the left side's type, then looks for a
  // trailing "*" in a string constant. Only = and <> can become a prefix comparison; each early
  // return leaves a complete node that can be evaluated as it is.
  TCairnExprTree OptimizeComparison(TCairnExprToken* Node, TCairnExprToken* Parent) {
    TCairnExprToken& Left = Operand(Node, Node->LeftExpToken());
    TCairnExprToken& Right = Operand(Node, Node->RightExpToken());
    TCairnExprTree Result = CopyNode(*Node, Parent);
    if (SameCaseFunction(&Left, &Right)) Result->SetCaseInsensitive(true);
    Result->SetLeftExpToken(Optimize(&Left, Result.get()).release());
    Result->SetRightExpToken(OptimizeOrFold(&Right, &Left, Result.get()));
    // Zero stands for comparing whole values; it is raised below only when a prefix was found.
    Result->SetPartialLength(0);

    const TCairnExprOperator Operator = Node->TokenOperator();
    TCairnExprToken* Constant = Result->RightExpToken();
    if ((Operator != eoEQ && Operator != eoNE) || !IsStringConstant(Constant)) return Result;
    const std::string Text = Constant->StringValue();
    const bool Trailing = IsTrailingWildcardPattern(Text, '*', 0);
    // A case-sensitive comparison without a wildcard needs nothing that etCOMPARE adds, so it
    // stays an ordinary binary node.
    if (!FCaseInsensitive && !Trailing) return Result;
    Result->SetTokenType(etCOMPARE);
    Result->SetCaseInsensitive(FCaseInsensitive);
    // With partial matching off, the stars remain in the constant and are compared as ordinary
    // characters.
    if (!Trailing || FNoPartialMatch) return Result;
    // For "Sm**" the last character other than a star is at 1, so Length is 2 and the constant is
    // cut to "Sm".
    const size_t Length = Text.find_last_not_of('*') + 1;  // npos + 1 == 0: only stars
    if (Length == 0) {
      // A pattern of stars alone has no prefix to compare, so the operands are replaced. Constant
      // is freed by this call and must not be used after it.
      MakeTrueAgainstTrue(*Result);
      return Result;
    }
    Result->SetPartialLength(int32_t(Length));
    Constant->SetStringValue(std::string_view(Text).substr(0, Length));
    return Result;
  }

  // Turns LIKE with a plain trailing wildcard into an etCOMPARE node on a prefix. Wherever the
  // pattern cannot be known or is not of that shape, the LIKE node is returned with its arguments
  // optimised, and the matcher decides for each record.
  TCairnExprTree OptimizeLike(TCairnExprToken* Node, TCairnExprToken* Parent) {
    TCairnExprToken& Value = Operand(Node, Node->GetArgumentExpToken(0));
    TCairnExprToken& Pattern = Operand(Node, Node->GetArgumentExpToken(1));
    TCairnExprTree Result = CopyNode(*Node, Parent);
    if (SameCaseFunction(&Value, &Pattern)) Result->SetCaseInsensitive(true);
    Result->SetArgumentExpToken(0, Optimize(&Value, Result.get()).release());
    Result->SetArgumentExpToken(1, OptimizeOrFold(&Pattern, &Value, Result.get()));
    if (TCairnExprToken* Escape = Node->GetArgumentExpToken(2))
      Result->SetArgumentExpToken(2, Optimize(Escape, Result.get()).release());

    char EscapeChar = 0;
    if (TCairnExprToken* Escape = Result->GetArgumentExpToken(2)) {
      // An escape computed per record cannot be known here.
      if (Escape->TokenType() != etCONST) return Result;
      const std::string EscapeText = Escape->StringValue();
      // An empty escape text leaves EscapeChar at 0, which the pattern checks take as no escape at
      // all.
      if (!EscapeText.empty()) EscapeChar = EscapeText[0];
    }
    TCairnExprToken* Constant = Result->GetArgumentExpToken(1);
    if (!IsStringConstant(Constant)) return Result;
    const std::string Text = Constant->StringValue();
    if (!IsTrailingWildcardPattern(Text, '%', EscapeChar)) return Result;
    // Any underscore, escaped or not, keeps the LIKE node.
    if (Text.find('_') != std::string::npos) return Result;
    // Escaped characters anywhere in the pattern stand for themselves in the prefix.
    const std::optional<std::string> Prefix = LikePrefix(Text, EscapeChar);
    if (!Prefix) return Result;

    const bool Like = Node->TokenOperator() == eoLIKE;
    // The node changes shape from arguments to left and right operands. The pointers are taken
    // before the argument list is cleared, since they could not be reached afterwards; the escape
    // has no place in the new shape and is freed.
    TCairnExprToken* Left = Result->GetArgumentExpToken(0);
    TCairnExprToken* Escape = Result->GetArgumentExpToken(2);
    Result->ClearArgumentExpTokens();
    FreeExprTokens(Escape);
    Result->SetLeftExpToken(Left);
    if (Prefix->empty()) {
      // LIKE '%' holds for every value but NULL, as the LIKE matcher has it. The node takes the
      // parser's shape of IS NULL: = or <> against a NULL constant.
      FreeExprTokens(Constant);
      Result->SetTokenType(etBINARY);
      Result->SetTokenOperator(Like ? eoNE : eoEQ);
      Result->SetTokenLiteral(Like ? "IS NOT NULL" : "IS NULL");
      Result->SetCaseInsensitive(false);
      TCairnExprTree Null(new TCairnExprToken);
      Null->SetTokenType(etCONST);
      // Gives the NULL constant the type of the value it is compared with. The invalid flag is
      // then cleared, because on a constant that flag means the value was clamped into a column's
      // type.
      Null->CopyAttributes(*Left);
      Null->SetInvalidValue(false);
      Null->SetLine(Result->Line());
      Null->SetColumn(Result->Column());
      Null->SetSourceObject(Result->SourceObject());
      Null->SetUpperExpToken(Result.get());
      Result->SetRightExpToken(Null.release());
      return Result;
    }
    Result->SetRightExpToken(Constant);
    Result->SetTokenType(etCOMPARE);
    Result->SetTokenOperator(Like ? eoEQ : eoNE);
    Result->SetTokenLiteral(Like ? "=" : "<>");
    // The length is that of the unescaped prefix, not of the pattern: "a!%b%" with escape "!"
    // compares 3 characters, "a%b".
    Result->SetPartialLength(int32_t(Prefix->size()));
    Constant->SetStringValue(*Prefix);
    return Result;
  }

  // IN, NOT IN, BETWEEN and NOT BETWEEN: the value optimised, the others folded to its type.
  TCairnExprTree OptimizeList(TCairnExprToken* Node, TCairnExprToken* Parent) {
    TCairnExprToken& Value = Operand(Node, Node->GetArgumentExpToken(0));
    TCairnExprTree Result = CopyNode(*Node, Parent);
    // The flag is raised only when there is at least one item and every one has the value's case
    // function; a single plain item leaves the copied flag as it was.
    bool CaseInsensitive = Node->ArgumentCount() > 1;
    for (int32_t I = 1; I < Node->ArgumentCount(); ++I)
      CaseInsensitive = CaseInsensitive && SameCaseFunction(&Value, Node->GetArgumentExpToken(I));
    if (CaseInsensitive) Result->SetCaseInsensitive(true);
    Result->SetArgumentExpToken(0, Optimize(&Value, Result.get()).release());
    // The value's type is the template. For an integer Qty IN (1, 2.5) the 1 takes Qty's type,
    // while 2.5 has a fraction and keeps its own.
    for (int32_t I = 1; I < Node->ArgumentCount(); ++I)
      Result->SetArgumentExpToken(
          I, OptimizeOrFold(Node->GetArgumentExpToken(I), &Value, Result.get()));
    return Result;
  }
};

// ---- searches ----

// Depth first over operands and arguments; Skip says whose children are not searched.
template <class Hit, class Skip>
bool Search(const TCairnExprToken* Node, const Hit& IsHit, const Skip& SkipChildren) {
  if (!Node) return false;
  // The hit test comes before the skip test, so a node that matches is found even when its kind is
  // one whose children are skipped.
  if (IsHit(*Node)) return true;
  if (SkipChildren(*Node)) return false;
  if (Search(Node->LeftExpToken(), IsHit, SkipChildren)) return true;
  // A unary node's right link is not followed; its operand is the left one.
  if (Node->TokenType() != etUNARY && Search(Node->RightExpToken(), IsHit, SkipChildren))
    return true;
  for (const TCairnExprToken* Argument : Node->ArgumentExpTokens())
    if (Search(Argument, IsHit, SkipChildren)) return true;
  return false;
}

// Serves both as a hit, to find aggregates, and as a skip rule, to keep out of their arguments.
bool IsAggregateCall(const TCairnExprToken& Node) {
  return Node.TokenType() == etFUNC && IsAggregateOperator(Node.TokenOperator());
}

constexpr auto SearchAll = [](const TCairnExprToken&) { return false; };

}  // namespace

// The answer is left in the root node's value and NULL flag, and is overwritten by the next
// evaluation of the same tree. A null Tree does nothing.
void EvaluateExprTokens(TCairnExprToken* Tree, std::span<const uint8_t> RecordBuffer,
                        uint32_t LocaleID, const TCairnFieldValueCallback& FieldValueCallback,
                        TCairnBaseObject* CallbackObject) {
  TEvaluator Evaluator(RecordBuffer, LocaleID, FieldValueCallback, CallbackObject);
  Evaluator.Evaluate(Tree);
}

// The caller owns the returned tree, which is separate from Tree and has no upper node. Tree must
// not be freed first if the constants' links back to it are still to be followed.
TCairnExprToken* OptimizeExprTokens(TCairnExprToken* Tree, uint32_t LocaleID, bool CaseInsensitive,
                                    bool NoPartialMatch,
                                    const TCairnFieldValueCallback& FieldValueCallback,
                                    TCairnBaseObject* CallbackObject) {
  TOptimizer Optimizer(LocaleID, CaseInsensitive, NoPartialMatch, FieldValueCallback,
                       CallbackObject);
  return Optimizer.Optimize(Tree, nullptr).release();
}

// Evaluates Node in place and returns a new constant, owned by the caller, with the outcome in
// Template's type. Strings, values already of that type and templates without a type are returned
// unconverted.
TCairnExprToken* FoldConstantExpression(const TCairnExprToken& Template, TCairnExprToken& Node,
                                        std::span<const uint8_t> RecordBuffer, uint32_t LocaleID,
                                        const TCairnFieldValueCallback& FieldValueCallback,
                                        TCairnBaseObject* CallbackObject) {
  EvaluateExprTokens(&Node, RecordBuffer, LocaleID, FieldValueCallback, CallbackObject);
  TCairnExprTree Constant(new TCairnExprToken);
  Constant->SetTokenType(etCONST);
  Constant->CopyValue(Node);
  Constant->SetTokenLiteral(ExprTokensToText(&Node));
  Constant->SetLine(Node.Line());
  Constant->SetColumn(Node.Column());
  Constant->SetSourceObject(Node.SourceObject());
  Constant->SetIsParameter(Node.IsParameter());
  // The link back leads from the constant to the node it was worked out from; it does not keep
  // that node alive.
  Constant->SetParamExpToken(&Node);
  if (IsExprStringOrMemo(*Constant) || Constant->DataType() == Template.DataType() ||
      Template.DataType() == dtNone)
    return Constant.release();
  // A fraction has no value in an integer column: truncating it would make Age = 30.5 match 30
  // and Age < 30.5 miss it, so such a constant keeps its own type and compares as a number.
  if (IsExprIntegerType(Template.DataType()) && !Constant->IsNull() &&
      (Constant->DataType() == dtFloat || Constant->DataType() == dtDecimal)) {
    // 30.5 differs from its truncated 30 and is returned as it is; 30.0 equals it and goes on to
    // be converted.
    const double Number = ExprValueAsFloat(Constant->DataType(), Constant->ValueBuffer());
    if (Number != std::trunc(Number)) return Constant.release();
  }

  bool OutOfRange = false;
  const int32_t TargetSize = std::max(Template.DataSize(), 0);
  // A buffer of its own is needed because the conversion reads the constant's buffer, which is
  // resized only afterwards. It has at least the minimum size, so a template of size 0 still gives
  // the conversion room to write.
  std::vector<uint8_t> Work(size_t(std::max(TargetSize, TCairnExprToken::MinValueBufferSize)), 0);
  if (!Constant->IsNull()) {
    // The smaller of the declared size and the real buffer, so a value shorter than its type says
    // is not read past its end.
    const size_t SourceSize =
        std::min(size_t(std::max(Constant->DataSize(), 0)), Constant->ValueBuffer().size());
    ConvertExprValue(Constant->DataType(), Constant->ValueBuffer().first(SourceSize),
                     Template.DataType(), OutOfRange, Work, Template.DataDecimals());
  }
  // Set aside before the buffer is resized and rewritten, then put back. A NULL constant thus
  // stays NULL, with a zeroed buffer of the template's size.
  const bool IsNull = Constant->IsNull();
  Constant->SetDataSize(TargetSize);
  std::span<uint8_t> Value = Constant->ValueBuffer();
  std::fill(Value.begin(), Value.end(), uint8_t(0));
  std::copy_n(Work.begin(), std::min(size_t(TargetSize), Value.size()), Value.begin());
  Constant->SetIsNull(IsNull);
  Constant->SetDataType(Template.DataType());
  Constant->SetSubType(Template.SubType());
  Constant->SetDataDecimals(Template.DataDecimals());
  // Records that the value did not fit the template's type. Evaluate leaves this flag alone on
  // constants so that the comparisons can still read it.
  Constant->SetInvalidValue(OutOfRange);
  return Constant.release();
}

bool IsTrailingWildcardPattern(std::string_view Pattern, char Wildcard, char Escape) {
  if (Pattern.empty()) return false;
  size_t Current = Pattern.find(Wildcard);
  if (Current == std::string_view::npos) return false;
  const size_t Last = Pattern.size() - 1;
  const bool HasEscape = Escape != 0;
  auto EscapedAt = [&](size_t Position) {
    return HasEscape && Position > 0 && Pattern[Position - 1] == Escape;
  };
  // A pattern that begins with the wildcard passes only if it holds nothing else: "**" does, "*a"
  // does not.
  if (Current == 0 && !(HasEscape && Wildcard == Escape))
    return Pattern.find_first_not_of(Wildcard) == std::string_view::npos;
  // A single wildcard at the very end, as in "ab%", is the common case; it fails when the escape
  // stands right before it.
  if (Current == Last) return !EscapedAt(Current);
  // Each wildcard before the last character must be escaped or followed by another. "a*b*" fails
  // at index 1, "a**" passes through index 1 to the last, and "a!%b%" with escape "!" passes the
  // escaped one at 2 and ends at 4.
  for (;;) {
    const bool FollowedByWildcard = Current < Last && Pattern[Current + 1] == Wildcard;
    const bool Escaped = EscapedAt(Current);
    if (!FollowedByWildcard && !Escaped) return false;
    Current = Pattern.find(Wildcard, Current + 1);
    if (Current == std::string_view::npos) return false;
    if (Current == Last) return Current >= 2 && !EscapedAt(Current);
  }
}

// ---- rewrites ----

void MirrorComparisonOperator(TCairnExprToken* ExpToken) {
  if (!ExpToken) return;
  // Changes the operator and its text but not the operands, so on its own it alters the meaning. =
  // and <> read the same from both sides and fall through to the default.
  switch (ExpToken->TokenOperator()) {
    case eoGT:
      ExpToken->SetTokenOperator(eoLT);
      ExpToken->SetTokenLiteral("<");
      break;
    case eoLT:
      ExpToken->SetTokenOperator(eoGT);
      ExpToken->SetTokenLiteral(">");
      break;
    case eoGE:
      ExpToken->SetTokenOperator(eoLE);
      ExpToken->SetTokenLiteral("<=");
      break;
    case eoLE:
      ExpToken->SetTokenOperator(eoGE);
      ExpToken->SetTokenLiteral(">=");
      break;
    default:
      break;
  }
}

// No upper link needs to change, since both operands keep the same parent. The node passed in is
// the one returned.
TCairnExprToken* SwapExprOperands(TCairnExprToken* ExpToken) {
  if (!ExpToken) return ExpToken;
  TCairnExprToken* Left = ExpToken->LeftExpToken();
  ExpToken->SetLeftExpToken(ExpToken->RightExpToken());
  ExpToken->SetRightExpToken(Left);
  return ExpToken;
}

// Keeps the meaning by doing both halves together: 5 < Qty becomes Qty > 5.
void ReverseComparison(TCairnExprToken* ExpToken) {
  MirrorComparisonOperator(ExpToken);
  SwapExprOperands(ExpToken);
}

namespace {

// Points whichever reference of Parent named From at To.
void Relink(TCairnExprToken* Parent, TCairnExprToken* From, TCairnExprToken* To) {
  // A root has no parent to correct. Only the reference downwards changes here; the caller sets
  // the upper links.
  if (!Parent) return;
  if (Parent->LeftExpToken() == From) {
    Parent->SetLeftExpToken(To);
  } else if (Parent->RightExpToken() == From) {
    Parent->SetRightExpToken(To);
  } else {
    for (int32_t I = 0; I < Parent->ArgumentCount(); ++I)
      if (Parent->GetArgumentExpToken(I) == From) {
        Parent->SetArgumentExpToken(I, To);
        break;
      }
  }
}

}  // namespace

// Swaps the places of two tokens, with everything beneath them. Neither may lie inside the other,
// since the links would then form a loop. A root can take part, but a pointer the caller keeps to
// that root is not changed.
void ExchangeExprTokens(TCairnExprToken* A, TCairnExprToken* B) {
  if (!A || !B || A == B) return;
  TCairnExprToken* ParentA = A->UpperExpToken();
  TCairnExprToken* ParentB = B->UpperExpToken();
  // Two Relink calls would fail under one parent: with B on the left and A on the right, the first
  // makes both sides A, and the second turns the left back into B, so nothing has moved.
  if (ParentA == ParentB && ParentA) {
    // Siblings: both references of the one parent change at once.
    if (ParentA->LeftExpToken() == A && ParentA->RightExpToken() == B) {
      SwapExprOperands(ParentA);
      return;
    }
    if (ParentA->LeftExpToken() == B && ParentA->RightExpToken() == A) {
      SwapExprOperands(ParentA);
      return;
    }
    // Both positions are found before either is written, so the first write cannot mislead the
    // second search.
    int32_t IndexA = -1, IndexB = -1;
    for (int32_t I = 0; I < ParentA->ArgumentCount(); ++I) {
      if (ParentA->GetArgumentExpToken(I) == A && IndexA < 0) IndexA = I;
      if (ParentA->GetArgumentExpToken(I) == B && IndexB < 0) IndexB = I;
    }
    if (IndexA >= 0 && IndexB >= 0) {
      ParentA->SetArgumentExpToken(IndexA, B);
      ParentA->SetArgumentExpToken(IndexB, A);
    }
    return;
  }
  // With different parents each Relink works on its own node. The upper links follow from the
  // parents saved at the start.
  Relink(ParentB, B, A);
  Relink(ParentA, A, B);
  A->SetUpperExpToken(ParentB);
  B->SetUpperExpToken(ParentA);
}

// Adds a condition to those gathered so far; the tree in Condition then owns both. The first token
// is taken as it stands, and further calls nest to the left: a, then a AND b, then (a AND b) AND
// c.
void AndExprTokens(TCairnExprToken*& Condition, TCairnExprToken* ExpToken) {
  if (!Condition) {
    Condition = ExpToken;
    return;
  }
  TCairnExprTree And(new TCairnExprToken);
  And->SetTokenType(etBINARY);
  And->SetTokenOperator(eoAND);
  And->SetTokenLiteral("AND");
  And->SetDataType(dtBoolean);
  And->SetDataSize(2);
  And->SetSourceObject(Condition->SourceObject());
  // Read before Condition gets its new parent below. Only the upward link is carried over: the
  // parent's own reference changes only if Condition is that very variable.
  And->SetUpperExpToken(Condition->UpperExpToken());
  And->SetLeftExpToken(Condition);
  And->SetRightExpToken(ExpToken);
  Condition->SetUpperExpToken(And.get());
  if (ExpToken) ExpToken->SetUpperExpToken(And.get());
  Condition = And.release();
}

// ---- searches ----

bool IsAggregateOperator(TCairnExprOperator Operator) {
  // An aggregate left out of this list would be treated as an ordinary function, and the columns
  // in its argument would count as lying outside aggregates.
  switch (Operator) {
    case eoSUM:
    case eoRUNSUM:
    case eoCOUNT:
    case eoMIN:
    case eoMAX:
    case eoAVG:
    case eoSTDDEV:
    case eoLIST:
      return true;
    default:
      return false;
  }
}

// Other unary nodes end the search on their branch, so a NOT beneath a minus sign is not reported.
bool ExprContainsNot(const TCairnExprToken* Tree) {
  return Search(
      Tree,
      [](const TCairnExprToken& Node) {
        return Node.TokenType() == etUNARY && Node.TokenOperator() == eoNOT;
      },
      [](const TCairnExprToken& Node) { return Node.TokenType() == etUNARY; });
}

// TOptimizer computes an operand once for all records when this answers false, so any node whose
// value depends on the record must be found here.
bool ExprReferencesFields(const TCairnExprToken* Tree) {
  return Search(
      Tree, [](const TCairnExprToken& Node) { return Node.TokenType() == etFIELD; }, SearchAll);
}

// SUM(Qty) alone answers false; SUM(Qty) + Price answers true because of Price.
bool ExprReferencesFieldsOutsideAggregates(const TCairnExprToken* Tree) {
  return Search(
      Tree, [](const TCairnExprToken& Node) { return Node.TokenType() == etFIELD; },
      IsAggregateCall);
}

bool ExprContainsConstant(const TCairnExprToken* Tree) {
  return Search(
      Tree, [](const TCairnExprToken& Node) { return Node.TokenType() == etCONST; }, SearchAll);
}

bool ExprContainsTextSearch(const TCairnExprToken* Tree) {
  return Search(
      Tree, [](const TCairnExprToken& Node) { return Node.IsTextSearchToken(); }, SearchAll);
}

// Does not look beneath etCOMPARE nodes, while a comparison that is still an etBINARY node is
// searched like any other.
bool ExprContainsAggregate(const TCairnExprToken* Tree) {
  return Search(Tree, IsAggregateCall,
                [](const TCairnExprToken& Node) { return Node.TokenType() == etCOMPARE; });
}

// Visits in the same order as Search: the node, its left side, its right side, then its arguments.
// It returns the tree's own node, not a copy, so a change to it changes the tree; null means there
// is no column.
TCairnExprToken* FindFirstFieldToken(TCairnExprToken* Tree) {
  if (!Tree) return nullptr;
  if (Tree->TokenType() == etFIELD) return Tree;
  if (TCairnExprToken* Found = FindFirstFieldToken(Tree->LeftExpToken())) return Found;
  if (Tree->TokenType() != etUNARY)
    if (TCairnExprToken* Found = FindFirstFieldToken(Tree->RightExpToken())) return Found;
  for (TCairnExprToken* Argument : Tree->ArgumentExpTokens())
    if (TCairnExprToken* Found = FindFirstFieldToken(Argument)) return Found;
  return nullptr;
}

}  // namespace cairn
