#include "engine/expr/expr_text.h"

#include <algorithm>

#include "engine/support/utils.h"

namespace cairn {

namespace {

void Render(const TCairnExprToken* Node, std::string& Text, int32_t Depth);

// Plan texts are a convenience: past any depth a tree may lawfully have, the rest is elided
// instead of recursing on.
constexpr int32_t MaxTextDepth = 1100;

void Argument(const TCairnExprToken* Node, int32_t Index, std::string& Text, int32_t Depth) {
  Render(Node->GetArgumentExpToken(Index), Text, Depth + 1);
}

const char* ExtractPartName(TCairnExprOperator Operator) {
  switch (Operator) {
    case eoEXTRACTYEAR:
      return "YEAR";
    case eoEXTRACTMONTH:
      return "MONTH";
    case eoEXTRACTWEEK:
      return "WEEK";
    case eoEXTRACTDAY:
      return "DAY";
    case eoEXTRACTDAYOFWEEK:
      return "DAYOFWEEK";
    case eoEXTRACTDAYOFYEAR:
      return "DAYOFYEAR";
    case eoEXTRACTHOUR:
      return "HOUR";
    case eoEXTRACTMINUTE:
      return "MINUTE";
    case eoEXTRACTSECOND:
      return "SECOND";
    case eoEXTRACTMSECOND:
      return "MSECOND";
    default:
      return nullptr;
  }
}

void RenderFunction(const TCairnExprToken* Node, std::string& Text, int32_t Depth) {
  Text += Node->TokenLiteral();
  Text += '(';
  const TCairnExprOperator Operator = Node->TokenOperator();
  if (Operator == eoTRIMLEADING || Operator == eoTRIMTRAILING || Operator == eoTRIMBOTH) {
    Text += Operator == eoTRIMLEADING    ? "LEADING"
            : Operator == eoTRIMTRAILING ? "TRAILING"
                                         : "BOTH";
    Text += ' ';
    Argument(Node, 0, Text, Depth);
    Text += ',';
    Argument(Node, 1, Text, Depth);
  } else if (Operator == eoCAST) {
    Argument(Node, 0, Text, Depth);
    Text += ',';
    Text += DataTypeToSQLTypeName(Node->DataType(), Node->SubType(), Node->DataSize(),
                                  Node->DataDecimals());
  } else if (const char* Part = ExtractPartName(Operator)) {
    Text += Part;
    Text += ',';
    Argument(Node, 0, Text, Depth);
  } else {
    // NULLIF's third argument is the verifier's work node for the comparison, not written.
    const int32_t Count =
        Operator == eoNULLIF ? std::min(Node->ArgumentCount(), 2) : Node->ArgumentCount();
    for (int32_t I = 0; I < Count; ++I) {
      if (I > 0) Text += ',';
      Argument(Node, I, Text, Depth);
    }
  }
  Text += ')';
}

void RenderExtBinary(const TCairnExprToken* Node, std::string& Text, int32_t Depth) {
  Argument(Node, 0, Text, Depth);
  Text += ' ';
  Text += Node->TokenLiteral();
  switch (Node->TokenOperator()) {
    case eoIN:
    case eoNOTIN:
      Text += " (";
      Argument(Node, 1, Text, Depth);
      for (int32_t I = 2; I < Node->ArgumentCount(); ++I) {
        Text += " , ";
        Argument(Node, I, Text, Depth);
      }
      Text += ')';
      break;
    case eoBETWEEN:
    case eoNOTBETWEEN:
      Text += ' ';
      Argument(Node, 1, Text, Depth);
      Text += " AND ";
      Argument(Node, 2, Text, Depth);
      break;
    default:  // LIKE (the ESCAPE expression without its keyword) and the sub-selects
      for (int32_t I = 1; I < Node->ArgumentCount(); ++I) {
        Text += ' ';
        Argument(Node, I, Text, Depth);
      }
      break;
  }
}

void Render(const TCairnExprToken* Node, std::string& Text, int32_t Depth) {
  if (!Node) return;
  if (Depth > MaxTextDepth) {
    Text += "...";
    return;
  }
  switch (Node->TokenType()) {
    case etUNARY: {
      const TCairnExprToken* Operand = Node->LeftExpToken();
      if (Node->TokenOperator() == eoNOT) {
        Text += Node->TokenLiteral();
        Text += ' ';
        Render(Operand, Text, Depth + 1);
      } else if (!Operand || Operand->TokenType() == etCONST || Operand->TokenType() == etFIELD) {
        // The sign's literal already holds the operand's.
        Text += Node->TokenLiteral();
      } else {
        // Any other operand's literal is only its operator or name: write the operand out.
        const bool Call = Operand->TokenType() == etFUNC;
        Text += Node->TokenOperator() == eoMINUS ? '-' : '+';
        if (!Call) Text += '(';
        Render(Operand, Text, Depth + 1);
        if (!Call) Text += ')';
      }
      break;
    }
    case etBINARY:
    case etCOMPARE: {
      Render(Node->LeftExpToken(), Text, Depth + 1);
      Text += ' ';
      Text += Node->TokenLiteral();
      // IS NULL and IS NOT NULL carry the whole predicate in their literal; the NULL constant
      // after it has no text of its own.
      const size_t Before = Text.size();
      Text += ' ';
      Render(Node->RightExpToken(), Text, Depth + 1);
      if (Text.size() == Before + 1) Text.resize(Before);
      break;
    }
    case etEXTBINARY:
      RenderExtBinary(Node, Text, Depth);
      break;
    case etFUNC:
      RenderFunction(Node, Text, Depth);
      break;
    default:
      Text += Node->TokenLiteral();
      break;
  }
}

}  // namespace

std::string ExprTokensToText(const TCairnExprToken* Tree) {
  std::string Text;
  Render(Tree, Text, 0);
  return Text;
}

}  // namespace cairn
