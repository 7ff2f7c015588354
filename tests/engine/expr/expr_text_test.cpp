// The text form of trees as query plans show them, and the packed form of evaluated and
// optimised trees.

#include "engine/expr/expr_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expr/expr_errors.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_verifier.h"
#include "engine/support/utils.h"
#include "tests/engine/expr/expr_test_options.h"

namespace cairn {
namespace {

// Parses Text as one SQL expression with SQLOptions, then types and checks the tree in place, so
// the caller gets a tree that is ready to render or optimise. The caller owns the result. Leftover
// input after the expression only records a test failure and does not stop the function, so the
// tree built so far is still verified and returned.
TCairnExprTree Verify(const std::string& Text) {
  TCairnExprParser Parser(nullptr);
  Parser.SetErrorCode(SQLParseErrorCode);
  Parser.SetErrorContext("SQL statement");
  Parser.SetExpression(Text, 1, 1);
  Parser.NextToken();
  TCairnExprTree Tree(Parser.ParseExpression1(SQLOptions));
  EXPECT_TRUE(Parser.CheckToken(tkEndOfText)) << Text;
  TCairnExprVerifier Verifier;
  Verifier.SetErrorCode(SQLParseErrorCode);
  // Fields are typed by name alone: d is a date, s is a string and all others are integers.
  // Expressions in the tests must use these names to get the operand types they need. The string
  // size counts the terminator, so 21 leaves room for 20 characters.
  Verifier.SetOnVerifyField([](TCairnExprToken& Node) {
    const bool IsDate = Node.FieldName() == "d";
    Node.SetDataType(IsDate ? dtDate : Node.FieldName() == "s" ? dtString : dtInteger);
    Node.SetDataSize(Node.DataType() == dtString ? 21 : 4);
    return true;
  });
  Verifier.VerifyExpression(Tree.get(), false, true, false);
  return Tree;
}

// Grouping parentheses are not stored in the tree, so the text is for reading and may not parse
// back to the same tree: (a + b) * c comes out as a + b * c. A negated group keeps its
// parentheses, as in -(a + b).
TEST(ExprText, TreesRenderFullySpacedWithoutAddedParentheses) {
  const struct {
    const char* Source;
    const char* Text;
  } Cases[] = {
      {"a = 1 AND (b > 2 OR c < 3)", "a = 1 AND b > 2 OR c < 3"},
      {"(a + b) * c", "a + b * c"},
      {"NOT a = 1", "NOT a = 1"},
      {"-a + 5", "-a + 5"},
      {"-(a + b) * -ABS(c)", "-(a + b) * -ABS(c)"},
      {"x IN (1, 2, 3)", "x IN (1 , 2 , 3)"},
      {"x NOT IN (1)", "x NOT IN (1)"},
      {"x BETWEEN 1 AND 5", "x BETWEEN 1 AND 5"},
      {"x NOT BETWEEN 1 AND 5", "x NOT BETWEEN 1 AND 5"},
      {"s LIKE 'a%'", "s LIKE 'a%'"},
      {"s NOT LIKE 'a!%' ESCAPE '!'", "s NOT LIKE 'a!%' '!'"},
      {"EXTRACT(YEAR FROM d)", "EXTRACT(YEAR,d)"},
      {"EXTRACT(DAYOFWEEK FROM d)", "EXTRACT(DAYOFWEEK,d)"},
      {"TRIM(LEADING 'x' FROM s)", "TRIM(LEADING 'x',s)"},
      {"TRIM(BOTH 'x' FROM s)", "TRIM(BOTH 'x',s)"},
      {"CAST(x AS VARCHAR(10))", "CAST(x,VARCHAR(10))"},
      {"SUBSTRING(s FROM 1 FOR 2)", "SUBSTRING(s,1,2)"},
      {"UPPER(s) = 'A'", "UPPER(s) = 'A'"},
      {"NULLIF(a, 1)", "NULLIF(a,1)"},
      {"COALESCE(a, b, 0)", "COALESCE(a,b,0)"},
      {"a IS NULL", "a IS NULL"},
      {"a IS NOT NULL", "a IS NOT NULL"},
  };
  for (const auto& Case : Cases) {
    TCairnExprTree Tree = Verify(Case.Source);
    EXPECT_EQ(ExprTokensToText(Tree.get()), Case.Text) << Case.Source;
  }
  // The two-argument form replaces what the string held, so a null tree must leave it empty and
  // not "old".
  std::string Text = "old";
  ExprTokensToText(nullptr, Text);
  EXPECT_EQ(Text, "");
}

TEST(ExprText, RewrittenLikeRendersAsComparisonOrNullTest) {
  TCairnExprTree Any = Verify("s LIKE '%'");
  TCairnExprTree None = Verify("s NOT LIKE '%%'");
  // The optimiser builds a separate tree, so source and result each need their own owner.
  TCairnExprTree AnyCopy(OptimizeExprTokens(Any.get(), 0, false, true, {}, nullptr));
  TCairnExprTree NoneCopy(OptimizeExprTokens(None.get(), 0, false, true, {}, nullptr));
  EXPECT_EQ(ExprTokensToText(AnyCopy.get()), "s IS NOT NULL");
  EXPECT_EQ(ExprTokensToText(NoneCopy.get()), "s IS NULL");
}

// An evaluated and optimised tree travels whole: kinds, values, NULL flags, prefix lengths and
// case-insensitivity survive packing, including after the renumbering for old peers.
TEST(ExprPacked, OptimisedTreesRoundTripWithTheirValues) {
  // AND binds tighter than OR, so the root is the OR. Its left AND holds the LIKE and the IN, and
  // its right AND holds the date comparison and s = 'abc'. The child paths below depend on this
  // shape.
  TCairnExprTree Source =
      Verify("UPPER(s) LIKE 'AB%' AND a IN (1 + 2, NULL) OR d - 1 > d AND s = 'abc'");
  TCairnExprTree Copy(OptimizeExprTokens(Source.get(), 0, true, false, {}, nullptr));
  ASSERT_EQ(Copy->LeftExpToken()->LeftExpToken()->TokenType(), etCOMPARE);

  // The second pass renumbers Copy in place before packing, so the buffer then carries the old
  // kind numbers.
  for (const bool OldPeer : {false, true}) {
    if (OldPeer) DowngradeExprTokenTypes(Copy.get());
    std::vector<uint8_t> Buffer;
    const int32_t Size = PackExprTokens(Copy.get(), Buffer);
    ASSERT_EQ(size_t(Size), Buffer.size());
    TCairnExprToken* Raw = nullptr;
    EXPECT_EQ(UnpackExprTokens(Buffer, Raw), Size);
    TCairnExprTree Unpacked(Raw);
    if (OldPeer) {
      // Both trees must return to the current numbering first, because the checks below compare
      // against current kinds such as etCOMPARE.
      UpgradeExprTokenTypes(Copy.get());
      UpgradeExprTokenTypes(Unpacked.get());
    }
    EXPECT_TRUE(ExprTokensEqual(Copy.get(), Unpacked.get()));
    const TCairnExprToken* Compare = Unpacked->LeftExpToken()->LeftExpToken();
    EXPECT_EQ(Compare->TokenType(), etCOMPARE);
    // The pattern 'AB%' has become the constant "AB" with a prefix length of 2. The plain equality
    // below has a prefix length of 0.
    EXPECT_EQ(Compare->PartialLength(), 2);
    EXPECT_EQ(Compare->RightExpToken()->StringValue(), "AB");
    const TCairnExprToken* Equal = Unpacked->RightExpToken()->RightExpToken();
    EXPECT_EQ(Equal->TokenType(), etCOMPARE);
    EXPECT_TRUE(Equal->CaseInsensitive());
    EXPECT_EQ(Equal->PartialLength(), 0);
    const TCairnExprToken* In = Unpacked->LeftExpToken()->RightExpToken();
    // The list items sit at argument indexes 1 and 2, and 1 + 2 arrives as the single constant 3.
    EXPECT_EQ(In->GetArgumentExpToken(1)->Int32Value(), 3);
    EXPECT_TRUE(In->GetArgumentExpToken(2)->IsNull());
  }

  // A lone constant is exactly its own record.
  TCairnExprTree Constant = Verify("'abc'");
  std::vector<uint8_t> Buffer;
  EXPECT_EQ(PackExprTokens(Constant.get(), Buffer), Constant->GetTotalPackSize());
  TCairnExprToken* Raw = nullptr;
  EXPECT_EQ(UnpackExprTokens(Buffer, Raw), Constant->GetTotalPackSize());
  // No TCairnExprTree takes over this raw pointer, so it is freed by hand.
  FreeExprTokens(Raw);
}

}  // namespace
}  // namespace cairn
