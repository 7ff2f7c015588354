/*
 * Checks the tokenizer that splits import text into values, delimiters and line ends, and the
 * errors it raises. A test sets the delimiter and error details, hands over the text with
 * SetExpression, then pulls tokens with NextToken until itEndOfText. Line counting is shared: the
 * parser counts line ends inside quoted values, while the caller calls IncLine after an itLF
 * token. The later tests raise errors at a chosen token and compare message, line and column, with
 * and without an owner's error routine.
 */
#include "engine/support/import_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace cairn {
namespace {

// One token as the tests compare it: its code and its value.
struct TToken {
  // Holds one of the it... codes or, for a delimiter, the delimiter character itself.
  uint8_t Code;
  std::string Value;
  bool operator==(const TToken&) const = default;
};

// Lets a failed comparison print readable tokens. The cast matters because a uint8_t would be
// written as a character, so a code could show up as an invisible control character.
std::ostream& operator<<(std::ostream& Out, const TToken& T) {
  return Out << int(T.Code) << ":[" << T.Value << "]";
}

// Builds a parser with the error details that the error tests expect back. The context text ends
// up at the end of the messages, as in "Missing value in import data".
TCairnImportParser MakeParser(char Delimiter) {
  TCairnImportParser parser(nullptr);
  parser.SetFieldDelimiter(Delimiter);
  parser.SetErrorCode(11309);
  parser.SetErrorTableName("Clients");
  parser.SetErrorContext("import data");
  return parser;
}

// Every token up to the end of the text, line ends consumed as the import does.
std::vector<TToken> Tokens(std::string_view Text, char Delimiter = ',') {
  TCairnImportParser parser = MakeParser(Delimiter);
  parser.SetExpression(Text);
  std::vector<TToken> tokens;
  // The limit turns a parser that never reaches the end of the text into a failed comparison
  // instead of a test that hangs.
  for (int guard = 0; guard < 1000; ++guard) {
    const uint8_t code = parser.NextToken();
    // The token is stored before the end check, so expected lists must finish with {itEndOfText,
    // ""}.
    tokens.push_back({code, parser.TokenAsString()});
    if (code == itEndOfText) break;
    if (code == itLF) parser.IncLine();
  }
  return tokens;
}

// Text is a std::string, not a character pointer, so that a case can hold a zero byte in the
// middle.
struct TTokenCase {
  const char* Name;
  std::string Text;
  char Delimiter;
  std::vector<TToken> Expected;
};

TEST(ImportParser, SplitsTextIntoValuesDelimitersAndLineEnds) {
  // A doubled quote collapses to one inside a value quoted with that same kind, and in unquoted
  // values for both kinds: "d""e" gives d"e, but 'say ""hi""' keeps its pairs. The terminator case
  // passes the length 7 explicitly; without it the string would already stop at b and the parser
  // would never meet the zero byte.
  const std::vector<TTokenCase> cases = {
      {"quoted kinds",
       "a,'b,c',\"d\"\"e\"\r\n",
       ',',
       {{itValue, "a"},
        {',', ","},
        {itSingleQuoted, "b,c"},
        {',', ","},
        {itDoubleQuoted, "d\"e"},
        {itCR, "\r"},
        {itLF, "\n"},
        {itEndOfText, ""}}},
      {"two delimiters give no value between them",
       "1,,3",
       ',',
       {{itValue, "1"}, {',', ","}, {',', ","}, {itValue, "3"}, {itEndOfText, ""}}},
      {"leading blanks skipped, trailing kept",
       "   x  ,  y",
       ',',
       {{itValue, "x  "}, {',', ","}, {itValue, "y"}, {itEndOfText, ""}}},
      {"tab delimiter keeps blanks inside values",
       "a b\t c d \tx",
       '\t',
       {{itValue, "a b"},
        {'\t', "\t"},
        {itValue, "c d "},
        {'\t', "\t"},
        {itValue, "x"},
        {itEndOfText, ""}}},
      {"doubled quotes inside an unquoted value collapse",
       "it''s \"\"ok\"\"",
       ',',
       {{itValue, "it's \"ok\""}, {itEndOfText, ""}}},
      {"a doubled quote of the other kind stays in a quoted value",
       "'say \"\"hi\"\"'",
       ',',
       {{itSingleQuoted, "say \"\"hi\"\""}, {itEndOfText, ""}}},
      {"empty quoted values",
       "'',\"\"",
       ',',
       {{itSingleQuoted, ""}, {',', ","}, {itDoubleQuoted, ""}, {itEndOfText, ""}}},
      {"the block ends at its terminator",
       std::string("a,b\0c,d", 7),
       ',',
       {{itValue, "a"}, {',', ","}, {itValue, "b"}, {itEndOfText, ""}}},
      {"quoted values hold line ends of each kind",
       "'a\r\nb',\"c\nd\re\"\r",
       ',',
       {{itSingleQuoted, "a\r\nb"}, {',', ","}, {itDoubleQuoted, "c\nd\re"}, {itCR, "\r"},
        {itEndOfText, ""}}},
      {"a blank delimiter is not skipped",
       "a  b",
       ' ',
       {{itValue, "a"}, {' ', " "}, {' ', " "}, {itValue, "b"}, {itEndOfText, ""}}},
  };
  for (const TTokenCase& c : cases) EXPECT_EQ(Tokens(c.Text, c.Delimiter), c.Expected) << c.Name;
}

TEST(ImportParser, EndOfTextStaysTheAnswer) {
  TCairnImportParser parser = MakeParser(',');
  parser.SetExpression("x");
  EXPECT_EQ(parser.NextToken(), itValue);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(parser.NextToken(), itEndOfText);
    // The position stays at 1, the length of the text, so further calls at the end don't move past
    // it.
    EXPECT_EQ(parser.TokenPtr(), 1u);
  }
}

// A block that does not end the text: a value that runs to its end is not taken, whether quoted
// or not, so that the owner reads the record again with more text.
TEST(ImportParser, AnOpenEndedBlockDoesNotTakeAValueItCutsOff) {
  // The three texts are cut in an unquoted value, in a quoted one, and in a quoted one that spans
  // a line end.
  for (const std::string Text : {"1,ab", "1,'ab", "1,\"a\r\nb"}) {
    TCairnImportParser parser = MakeParser(',');
    parser.SetOpenEnded(true);
    parser.SetExpression(Text);
    EXPECT_EQ(parser.NextToken(), itValue) << Text;
    // The 1 is complete because a delimiter follows it within the block.
    EXPECT_FALSE(parser.Truncated());
    EXPECT_EQ(parser.NextToken(), ',') << Text;
    // An open quote at the end of such a block gives itEndOfText rather than the unterminated
    // quote error; Truncated() is what tells this from a real end.
    EXPECT_EQ(parser.NextToken(), itEndOfText) << Text;
    EXPECT_TRUE(parser.Truncated()) << Text;
    // Offset 2 is just after "1,", where the cut value begins, so the position has not moved into
    // the untaken value.
    EXPECT_EQ(parser.TokenPtr(), 2u) << Text;
  }
  // A value that ends before the block's end is taken.
  TCairnImportParser parser = MakeParser(',');
  parser.SetOpenEnded(true);
  parser.SetExpression("'ab',");
  EXPECT_EQ(parser.NextToken(), itSingleQuoted);
  EXPECT_EQ(parser.TokenAsString(), "ab");
  EXPECT_EQ(parser.NextToken(), ',');
  EXPECT_EQ(parser.NextToken(), itEndOfText);
  // The closing quote and the comma both lie inside the block, so nothing was cut off, and
  // reaching the end of an open-ended block does not by itself count as truncation.
  EXPECT_FALSE(parser.Truncated());
}

TEST(ImportParser, KeepsLineAndColumnOfEachToken) {
  TCairnImportParser parser = MakeParser(',');
  // The second argument is the number of the first line, for text that starts further down in its
  // source.
  parser.SetExpression("ab,cd\r\n  ef", 7);
  EXPECT_EQ(parser.NextToken(), itValue);
  EXPECT_EQ(parser.CurLine(), 7);
  EXPECT_EQ(parser.CurColumn(), 1);
  parser.NextToken();
  EXPECT_EQ(parser.NextToken(), itValue);
  // Columns count from 1: a and b are 1 and 2, the comma is 3, and cd starts at 4.
  EXPECT_EQ(parser.CurColumn(), 4);
  EXPECT_EQ(parser.NextToken(), itCR);
  EXPECT_EQ(parser.NextToken(), itLF);
  parser.IncLine();
  EXPECT_EQ(parser.NextToken(), itValue);
  EXPECT_EQ(parser.TokenAsString(), "ef");
  EXPECT_EQ(parser.CurLine(), 8);
  // The two skipped blanks count, so the column is that of the value's first character.
  EXPECT_EQ(parser.CurColumn(), 3);
  // The line ends inside a quoted value count too.
  parser.SetExpression("'a\r\nb\nc',d", 1);
  EXPECT_EQ(parser.NextToken(), itSingleQuoted);
  EXPECT_EQ(parser.CurLine(), 1);  // the value itself stands where it starts
  EXPECT_EQ(parser.CurColumn(), 1);
  parser.NextToken();
  EXPECT_EQ(parser.NextToken(), itValue);
  // "\r\n" counts as one line end and the single "\n" as another, so 1 + 2 = 3. On that line c,
  // the quote and the comma take columns 1 to 3, which puts d at 4.
  EXPECT_EQ(parser.CurLine(), 3);
  EXPECT_EQ(parser.CurColumn(), 4);
}

TEST(ImportParser, ChecksTokensWithoutRegardToCase) {
  TCairnImportParser parser = MakeParser(',');
  parser.SetExpression("Name,'NAME'");
  parser.NextToken();
  EXPECT_TRUE(parser.CheckToken(itValue));
  EXPECT_TRUE(parser.CheckTokenSymbol("nAmE"));
  // The spelling matches, but the current token is unquoted: CheckTokenSymbol accepts the unquoted
  // value and CheckTokenString the quoted one.
  EXPECT_FALSE(parser.CheckTokenString("name"));
  parser.NextToken();
  parser.NextToken();
  EXPECT_TRUE(parser.CheckTokenString("name"));
  EXPECT_FALSE(parser.CheckTokenSymbol("name"));
  // The whole value must match; sharing the first four letters is not enough.
  EXPECT_FALSE(parser.CheckTokenString("names"));
}

// The error a call raised: its code, message, line and column.
struct TRaised {
  // The defaults stand for "nothing was raised": a code of 0 fails the tests' comparison with
  // 11309.
  uint16_t Code = 0;
  std::string Message;
  std::string Table;
  int32_t Line = 0;
  int32_t Column = 0;
};

// Runs the call and copies the details out of the exception, which is gone once the handler ends.
// Only ECairnEngineError is caught; another exception type passes through and fails the test.
template <typename F>
TRaised RaisedBy(F&& Call) {
  TRaised raised;
  try {
    Call();
  } catch (const ECairnEngineError& E) {
    // The values are assigned by position, so they must stay in the order of the fields of
    // TRaised.
    raised = {E.ErrorCode(), E.ErrorMessage(), E.ErrorTableName(), E.ErrorLine(), E.ErrorColumn()};
  }
  return raised;
}

TEST(ImportParser, AnUnterminatedQuoteNamesItsLineAndTheColumnOfTheQuote) {
  struct TCase {
    std::string Text;
    std::string Message;
    int32_t Column;
  };
  // In the first text the second line is 3, comma, blank, quote, so the quote stands in column 4,
  // and the quoted excerpt stops before the line end. In the second, the doubled quote does not
  // close the value, and the message shows it as written, not collapsed.
  const std::vector<TCase> cases = {
      {"1,2\r\n3, 'abc\r\n", "Expected ' but instead found 'abc in import data", 4},
      {"1,2\r\n\"x\"\"y", "Expected \" but instead found \"x\"\"y in import data", 1},
  };
  for (const TCase& c : cases) {
    TCairnImportParser parser = MakeParser(',');
    parser.SetExpression(c.Text);
    const TRaised raised = RaisedBy([&] {
      // The loop is expected to end by the exception. If the quote were accepted, it would stop at
      // the end of the text and RaisedBy would return the empty result.
      while (parser.NextToken() != itEndOfText)
        if (parser.Token() == itLF) parser.IncLine();
    });
    EXPECT_EQ(raised.Code, 11309) << c.Text;
    EXPECT_EQ(raised.Message, c.Message);
    EXPECT_EQ(raised.Table, "Clients");
    // The line is that of the opening quote, even though the first text has another line end after
    // it.
    EXPECT_EQ(raised.Line, 2);
    EXPECT_EQ(raised.Column, c.Column);
  }
}

TEST(ImportParser, ErrorMessagesFollowTheCurrentToken) {
  struct TCase {
    const char* Name;
    std::string Text;
    int Steps;  // tokens read before the raise
    // Takes the parser by reference because each row runs on a parser that the loop creates later.
    std::function<void(TCairnImportParser&)> Raise;
    std::string Message;
  };
  // The wording depends on the current token: at a line end or the end of the text the error says
  // "Missing ...", elsewhere it says "Expected ... but instead found" and the token. Steps picks
  // that token: for "1,abc", three reads pass 1 and the comma and stop on abc.
  const std::vector<TCase> cases = {
      {"expected token at a line end", "a\r\n", 2,
       [](TCairnImportParser& P) { P.ExpectedTokenError('\n'); }, "Missing \n in import data"},
      {"expected token at the end", "a", 2,
       [](TCairnImportParser& P) { P.ExpectedTokenError('\n'); }, "Missing \n in import data"},
      {"expected token elsewhere", "a,b", 1,
       [](TCairnImportParser& P) { P.ExpectedTokenError('\n'); },
       "Expected \n but instead found a in import data"},
      {"expected expression at the end", "", 1,
       [](TCairnImportParser& P) { P.ExpectedExpressionError("value"); },
       "Missing value in import data"},
      {"expected expression elsewhere", "x y,z", 1,
       [](TCairnImportParser& P) { P.ExpectedExpressionError("value"); },
       "Expected value but instead found x y in import data"},
      {"invalid expression", "1,abc", 3, [](TCairnImportParser& P) { P.InvalidExpressionError(); },
       "Invalid expression abc found in import data"},
      {"invalid", "1", 1, [](TCairnImportParser& P) { P.InvalidError("No fields specified"); },
       "No fields specified in import data"},
  };
  for (const TCase& c : cases) {
    TCairnImportParser parser = MakeParser(',');
    parser.SetExpression(c.Text);
    for (int i = 0; i < c.Steps; ++i) parser.NextToken();
    const TRaised raised = RaisedBy([&] { c.Raise(parser); });
    EXPECT_EQ(raised.Code, 11309) << c.Name;
    EXPECT_EQ(raised.Message, c.Message) << c.Name;
  }
}

TEST(ImportParser, HandsErrorsToTheOwnersRoutine) {
  std::vector<TCairnErrorContext> seen;
  // The routine receives the finished context, message included, and does the raising itself. It
  // is given to the constructor, which is why MakeParser is not used here.
  TCairnImportParser parser(nullptr, [&](uint16_t Code, const TCairnErrorContext& Context) {
    // Recorded before the raise, since RaiseEngineError leaves by an exception and nothing after
    // it would run.
    seen.push_back(Context);
    TCairnLastError last;
    last.Context = Context;
    RaiseEngineError(Code, last, "wrapped: " + Context.Message);
  });
  parser.SetErrorCode(11309);
  parser.SetErrorDBName("Data");
  parser.SetErrorContext("import data");
  parser.SetExpression("x");
  parser.NextToken();
  try {
    parser.InvalidExpressionError();
    FAIL() << "no error";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), 11309);
    // Searches within what() rather than comparing it whole, because the engine error puts its own
    // prefix before the text.
    EXPECT_NE(std::string(E.what()).find("wrapped: Invalid expression x found in import data"),
              std::string::npos);
  }
  // One entry shows the routine ran exactly once, and the assertion guards the indexing below.
  // Line and column are 1 because SetExpression was given no starting line and x is the first
  // character.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].DatabaseName, "Data");
  EXPECT_EQ(seen[0].Line, 1);
  EXPECT_EQ(seen[0].Column, 1);
}

}  // namespace
}  // namespace cairn
