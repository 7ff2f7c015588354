/*
 * Checks the text helpers as plain functions, through tables of inputs and expected results, and
 * then the translation of a diet mask against a real Diets table. The plain tests share no state.
 * The diet tests start from a fixture that opens the table and posts rows 1 to 3, so bits 0 to 2
 * of a mask have a row to be found in. A test that needs another row, a certain current row or a
 * closed table makes that change itself before it translates.
 */
#include "app/text_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/diagnostic_log.h"
#include "engine/access/table.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using cairn::TCairnTable;
using testing::TAppTest;

// Two separators make three pieces, even where nothing stands beside them: "::a::" gives "", "a"
// and "". An empty text is one empty piece, not none. Were such pieces dropped, the join could not
// give the text back.
TEST(TextRoutines, SplitAndJoinKeepEmptyPiecesAndRoundTrip) {
  struct Case {
    std::string Text, Separator;
    std::vector<std::string> Pieces;
  };
  const std::vector<Case> Cases = {
      {"a, b, c", ", ", {"a", "b", "c"}},
      {"::a::", "::", {"", "a", ""}},
      {"abc", "x", {"abc"}},
      {"", ",", {""}},
      {"a,,b", ",", {"a", "", "b"}},
      {"aaa", "aa", {"", "a"}},  // left to right, no overlap
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(SplitByText(C.Text, C.Separator), C.Pieces) << C.Text;
    EXPECT_EQ(JoinWithText(C.Pieces, C.Separator), C.Text) << C.Text;
  }
  // An empty separator matches nowhere, so the whole text is the single piece.
  EXPECT_EQ(SplitByText("a,b", ""), std::vector<std::string>{"a,b"});
}

TEST(TextRoutines, ReplaceAllTextIsExactCaseAndNeverRescansTheReplacement) {
  struct Case {
    std::string Text, Old, New, Expected;
  };
  // Growing "aaa" to six letters shows that the search goes on behind the inserted text;
  // rescanning it would find a new "a" without end. An empty Old changes nothing, and ":PERSON_ID"
  // stays because its case differs.
  const std::vector<Case> Cases = {
      {"WHERE Person_ID = :Person_ID OR Link = :Person_ID AND X = :PERSON_ID", ":Person_ID", "42",
       "WHERE Person_ID = 42 OR Link = 42 AND X = :PERSON_ID"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"abab", "ab", "", ""},
      {"xyz", "", "q", "xyz"},
      {"aaaa", "aa", "b", "bb"},
  };
  for (const Case& C : Cases) {
    // The routine changes its argument in place, so it gets a copy and the case stays intact for
    // the message.
    std::string Text = C.Text;
    ReplaceAllText(Text, C.Old, C.New);
    EXPECT_EQ(Text, C.Expected) << C.Text;
  }
}

TEST(TextRoutines, StripHTMLRemovesTagsThenSpacesThenEntities) {
  struct Case {
    std::string Html, Expected;
  };
  // A blank appears where two tags touch, as between "</b>" and "<i>", but not where a tag touches
  // text. Entities come last and are decoded once: "&lt;b&gt;" ends as a visible "<b>" instead of
  // being removed as a tag, and "&amp;amp;" ends as "&amp;". A "<" with no ">" after it is kept as
  // text.
  const std::vector<Case> Cases = {
      {"<b>Main</b><i>St</i>", "Main St"},
      {"<div><span>12</span></div>", " 12 "},
      {"a    b", "a  b"},  // one pass over double blanks
      {"x &lt;b&gt; &amp;amp; &quot;q&quot; &apos;s&apos;&nbsp;end", "x <b> &amp; \"q\" 's' end"},
      {"keep <b>bold</b> and < open rest", "keep bold and < open rest"},
      {"tail <unclosed", "tail <unclosed"},
      {"", ""},
  };
  for (const Case& C : Cases) EXPECT_EQ(StripHTML(C.Html), C.Expected) << C.Html;
}

TEST(TextRoutines, CapitalizeWordsChangesOnlyAsciiLetters) {
  struct Case {
    std::string Text, Expected;
  };
  // A word starts at the beginning or after a blank; an apostrophe or hyphen starts none, hence
  // "O'neil-smith".
  const std::vector<Case> Cases = {
      {"MEALS ON WHEELS", "Meals On Wheels"},
      {"o'neil-smith jr", "O'neil-smith Jr"},
      {"  two  blanks", "  Two  Blanks"},
      {"caf\xC9 \xE9t\xC9", "Caf\xC9 \xE9t\xC9"},  // accented letters keep their case
      {"", ""},
  };
  for (const Case& C : Cases) EXPECT_EQ(CapitalizeWords(C.Text), C.Expected) << C.Text;
}

TEST(TextRoutines, MemoLinePartsNameAndTag) {
  struct Case {
    std::string Line, Name, Tag;
  };
  // The tag is cut to ten characters before it is trimmed: "  a tag longer" becomes "  a tag lo"
  // and then the eight characters "a tag lo". With one tab the name is empty, and with no tab the
  // whole line serves as both name and tag.
  const std::vector<Case> Cases = {
      {"Client Number\t person_id \tT1", "PERSON_ID", "T1"},
      {"Label\tfield\t  a tag longer than ten  ", "FIELD", "a tag lo"},
      {"Label\tfield_only", "", "field_only"},
      {"just_a_field   ", "JUST_A_FIELD", "just_a_fie"},
      {"", "", ""},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(GetFieldNameFromMemoLine(C.Line), C.Name) << C.Line;
    EXPECT_EQ(GetTagFromMemoLine(C.Line), C.Tag) << C.Line;
  }
}

TEST(TextRoutines, MemoLineLabels) {
  // Neither table is opened. They are told apart by address, against the pointer passed as the
  // last argument.
  TCairnTable Napis, Other;
  struct Case {
    const cairn::TDataSet* DataSet;
    std::string Line, Label;
  };
  // The label is the part before the first tab, with underscores turned into blanks. For Napis the
  // first 11 characters of the NSI_ and ADL_ lines go, "NSI_Q01____" as well as "ADL_01_____", and
  // the long label ends after 40 characters, at "Milk Pr".
  const std::vector<Case> Cases = {
      {&Other, "Client_Id_Number\tPERSON_ID\t", "Client ID Number"},
      {&Other, "ZIP_C\tZIP\t", "ZIP C"},  // five characters or fewer: not capitalised
      {&Other, "CITY\tCITY\t", "CITY"},
      {&Other, "LAST_BMI_DATE   \tX\t", "Last BMI Date"},
      {&Other, "DESC_OF_DIET\tX\t", "Description Of Diet"},
      {&Other, "no tab at all", ""},
      {&Other, "NSI_Q01____Eats_few_fruits\tX\t", "Nsi Q01    Eats Few Fruits"},
      {&Napis, "NSI_Q01____Eats_few_fruits_or_vegetables_or_milk_products_daily\tX\t",
       "Eats Few Fruits Or Vegetables Or Milk Pr"},
      {&Napis, "ADL_01_____Bathing\tX\t", "Bathing"},
      {&Napis, "HEAD\tX\t", ""},
      {&Napis, "OTHER_FIELD_NAME\tX\t", "Other Field Name"},
      {nullptr, "Client_Id\tX\t", "Client Id"},  // " Id " needs a blank after it
  };
  for (const Case& C : Cases)
    EXPECT_EQ(GetFieldLabelFromMemoLine(C.DataSet, C.Line, &Napis), C.Label) << C.Line;
}

TEST(TextRoutines, LeftCopy) {
  EXPECT_EQ(LeftCopy("Diabetic", 5), "Diabe");
  EXPECT_EQ(LeftCopy("Diabetic", 0), "");
  // A count beyond the end gives the whole text.
  EXPECT_EQ(LeftCopy("Low", 65535), "Low");
}

TEST(TextRoutines, AsciiUpperCaseLeavesEveryCharacterButAToZAsItIs) {
  // "é" in the engine's code page stays as it is; the code page's own casing is AnsiUpperCase.
  EXPECT_EQ(AsciiUpperCase("caf\xe9 o'neil-2b"), "CAF\xe9 O'NEIL-2B");
  EXPECT_EQ(AsciiUpperCase(""), "");
}

TEST(TextRoutines, TrimTrailingSpacesKeepsLeadingAndInnerBlanksAndTabs) {
  EXPECT_EQ(TrimTrailingSpaces(" Oak  Street  "), " Oak  Street");
  // The tab stops the trimming, so one blank goes and the tab stays.
  EXPECT_EQ(TrimTrailingSpaces("Elm\t "), "Elm\t");
  EXPECT_EQ(TrimTrailingSpaces("   "), "");
  EXPECT_EQ(TrimTrailingSpaces(""), "");
}

// Holds three diets whose DIET_ID is the bit position plus one: ID 1 is mask value 1, ID 2 is 2
// and ID 3 is 4.
class DietTranslation : public TAppTest {
 protected:
  void SetUp() override {
    OpenDataModule();
    Diets.SetSessionName("CairnSession1");
    Diets.SetDatabaseName("Brondevalle");
    Diets.SetTableName("Diets");
    Diets.Open();
    AddDiet(1, "Diabetic", "DIAB");
    AddDiet(2, "Low Sodium", "LS");
    AddDiet(3, "Renal", "REN");
  }
  void AddDiet(int32_t ID, const std::string& Name, const std::string& Code) {
    Diets.Append();
    Diets.FieldByName("DIET_ID")->SetAsInteger(ID);
    Diets.FieldByName("DIET_DESC")->SetAsString(Name);
    Diets.FieldByName("DIET_CODE")->SetAsString(Code);
    Diets.Post();
  }
  TCairnTable Diets;
};

TEST_F(DietTranslation, MasksGiveCodesOrNames) {
  struct Case {
    int32_t Mask;
    std::string Separator, Mode;
    int32_t MaxLength;
    std::string Expected;
  };
  // Mask 5 is 1 + 4, so rows 1 and 3 are joined. No diet, or a negative mask, gives the standard
  // text for names, while mask 0 gives nothing for codes. Names cut to four characters are not
  // trimmed: "Low " before " , " leaves two blanks. A length of 0 empties the codes but keeps the
  // separator between them.
  const std::vector<Case> Cases = {
      {5, "/", "CODE", 30, "DIAB / REN"},
      {0, "/", "NAME", 30, "Standard"},
      {-4, "/", "NAME", 30, "Standard"},
      {0, "/", "CODE", 30, ""},
      {7, ",", "NAME", 4, "Diab , Low  , Rena"},
      {2, "/", "NAME", 30, "Low Sodium"},
      {6, "+", "CODE", 0, " + "},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(TranslateDietCode(C.Mask, C.Separator, Diets, C.Mode, C.MaxLength, "Standard"),
              C.Expected)
        << C.Mask << " " << C.Mode;
}

TEST_F(DietTranslation, BitsBeyondTheDietRowsShowAsUnknownPositions) {
  // Bits 4 and 30 (DIET_ID 5 and 31) have no row; they are shown, not dropped with the rest.
  const int32_t Mask = 1 | (1 << 4) | (1 << 30);
  EXPECT_EQ(TranslateDietCode(Mask, "/", Diets, "CODE", 30, "Standard"), "DIAB / ?5 / ?31");
  // With row 5 present the same mask finds a name for bit 4, and bit 30 alone stays unknown.
  AddDiet(5, "Pureed", "PUR");
  EXPECT_EQ(TranslateDietCode(Mask, "/", Diets, "NAME", 30, "Standard"), "Diabetic / Pureed / ?31");
}

TEST_F(DietTranslation, LeavesTheTableOnItsRowWithControlsEnabled) {
  // The middle row is chosen because a walk that ended on the last row, or went back to the first,
  // would show.
  Diets.First();
  Diets.Next();
  EXPECT_EQ(TranslateDietCode(3, "/", Diets, "CODE", 30, ""), "DIAB / LS");
  EXPECT_EQ(Diets.FieldByName("DIET_ID")->AsInteger(), 2);
  EXPECT_FALSE(Diets.ControlsDisabled());
}

TEST_F(DietTranslation, ErrorsAreLoggedPassedOnAndControlsRestored) {
  // Reading a closed table is what makes the translation fail.
  Diets.Close();
  SetLogCapture(true);
  EXPECT_ANY_THROW(TranslateDietCode(1, "/", Diets, "CODE", 30, ""));
  EXPECT_FALSE(Diets.ControlsDisabled());
  bool Logged = false;
  for (const std::string& Line : TakeCapturedLog())
    Logged = Logged || Line.find("TranslateDietCode") != std::string::npos;
  // Capture ends before the check, so that it does not run on into later tests.
  SetLogCapture(false);
  EXPECT_TRUE(Logged);
}

}  // namespace
}  // namespace bv
