/*
 * Checks texts against picture masks and applies the same masks to typing in a line edit.
 * TPictureMask parses a picture, and its Check sorts a text into Complete, Partial or Refused and
 * gives back a normalized form with capitals and separators filled in. TPictureValidator puts this
 * behind a QLineEdit, where a partial text may stand but is not yet acceptable input. Typing is
 * normalized, while a text set from code stays as it is.
 */
#include "app/ui/picture_mask.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <stdexcept>

namespace bv {
namespace {

using TFit = TPictureMask::TFit;

// In a picture # is a digit, & a letter that is turned into a capital, brackets hold an optional
// part and braces hold alternatives separated by commas.
constexpr const char* UsPhone = "###-###-####[ x#][#][#][#][#]";
// The first letter may be neither W nor Z, the later two may: K1W 0B1 fits and W1A 0B1 does not. D
// is in none of the three lists.
constexpr const char* CanadianPostal =
    "{A,B,C,E,G,H,J,K,L,M,N,P,R,S,T,V,X,Y}#{A,B,C,E,G,H,J,K,L,M,N,P,R,S,T,V,W,X,Y,Z} "
    "#{A,B,C,E,G,H,J,K,L,M,N,P,R,S,T,V,W,X,Y,Z}#";
constexpr const char* UkPostcode = "&[&][&][&][#][#][&][ #&&]";
// The three groupings differ in where the blanks fall, so 0163 is still open between them, while
// 020 7946 0018 fits the third.
constexpr const char* UkPhone = "{##### ######,#### ### ####,### #### ####}[x#][#][#][#][#]";
// The configuration form's own masks, for an agency whose postal format is not yet chosen.
constexpr const char* DefaultPhone = "{(*3{#}) ,*3{#}-, }*3{#}-*4{#}";
// A star repeats what follows: five digits, then an optional dash with four more. A separator that
// opens an optional part is not filled in, so 123456 is refused and does not become 12345-6.
constexpr const char* UsZip = "*5{#}[-*4#]";

TEST(PictureMask, FitsAndNormalizesAsTheEditorsDo) {
  const struct {
    const char* Picture;
    const char* Text;
    TFit Fit;
    const char* Normalized;  // for a fit
  } Cases[] = {
      {UsPhone, "555-123-4567", TFit::Complete, "555-123-4567"},
      {UsPhone, "5551234567", TFit::Complete, "555-123-4567"},
      {UsPhone, "555", TFit::Partial, "555"},
      {UsPhone, "5551", TFit::Partial, "555-1"},
      {UsPhone, "555-123-4567 x12345", TFit::Complete, "555-123-4567 x12345"},
      {UsPhone, "555-123-4567 x", TFit::Partial, "555-123-4567 x"},
      {UsPhone, "555-123-4567 x123456", TFit::Refused, ""},
      {UsPhone, "555-123-4567x1", TFit::Refused, ""},
      {UsPhone, "55a", TFit::Refused, ""},
      {"###-##-####", "123456789", TFit::Complete, "123-45-6789"},
      {CanadianPostal, "K1A 0B1", TFit::Complete, "K1A 0B1"},
      {CanadianPostal, "k1a0b1", TFit::Complete, "K1A 0B1"},
      {CanadianPostal, "K1A", TFit::Partial, "K1A"},
      {CanadianPostal, "D1A 0B1", TFit::Refused, ""},
      {CanadianPostal, "D", TFit::Refused, ""},
      {CanadianPostal, "K1W 0B1", TFit::Complete, "K1W 0B1"},
      {CanadianPostal, "W1A 0B1", TFit::Refused, ""},
      {UkPostcode, "SW1A 1AA", TFit::Complete, "SW1A 1AA"},
      {UkPostcode, "m1 1ae", TFit::Complete, "M1 1AE"},
      {UkPostcode, "1", TFit::Refused, ""},
      {UkPhone, "020 7946 0018", TFit::Complete, "020 7946 0018"},
      {UkPhone, "01632 960123x12", TFit::Complete, "01632 960123x12"},
      {UkPhone, "0163", TFit::Partial, "0163"},
      {DefaultPhone, "5551234567", TFit::Complete, "555-123-4567"},
      {DefaultPhone, "555-123-4567", TFit::Complete, "555-123-4567"},
      {DefaultPhone, "(555) 123-4567", TFit::Complete, "(555) 123-4567"},
      {DefaultPhone, "(5551234567", TFit::Complete, "(555) 123-4567"},
      {DefaultPhone, " 1234567", TFit::Complete, " 123-4567"},
      {DefaultPhone, "5", TFit::Partial, "5"},
      {DefaultPhone, "5551", TFit::Partial, "555-1"},
      {DefaultPhone, "55512345678", TFit::Refused, ""},
      {DefaultPhone, "a", TFit::Refused, ""},
      {DefaultPhone, "*35-*45", TFit::Refused, ""},
      {UsZip, "12345", TFit::Complete, "12345"},
      {UsZip, "12345-6789", TFit::Complete, "12345-6789"},
      {UsZip, "1234", TFit::Partial, "1234"},
      {UsZip, "123456", TFit::Refused, ""},
      {"*#", "", TFit::Complete, ""},
      {"*#", "2024", TFit::Complete, "2024"},
      {"*&-#", "ab-1", TFit::Complete, "AB-1"},
      {"*&-#", "ab1", TFit::Complete, "AB-1"},
      {"#;##", "1#2", TFit::Complete, "1#2"},
      {"#;##", "12", TFit::Complete, "1#2"},
      {"", "anything", TFit::Complete, "anything"},
  };
  for (const auto& Case : Cases) {
    const TPictureMask Mask(Case.Picture);
    std::string Normalized;
    EXPECT_EQ(Mask.Check(Case.Text, &Normalized), Case.Fit) << Case.Picture << " / " << Case.Text;
    // A partial fit is normalized too: 5551 under UsPhone comes back as 555-1.
    if (Case.Fit != TFit::Refused) {
      EXPECT_EQ(Normalized, Case.Normalized) << Case.Picture << " / " << Case.Text;
    }
  }
}

TEST(PictureMask, UnbalancedPicturesAreRefused) {
  // A bracket or brace left open or closed without a start, a semicolon with no character to take
  // literally, a star with nothing to repeat, and a repeat count of 999. The constructor throws,
  // so no mask object comes of them.
  for (const char* Picture : {"[#", "{A,B", "#]", "}", "#;", "#*", "*3", "{*,#}", "*999#"})
    EXPECT_THROW(TPictureMask{Picture}, std::invalid_argument) << Picture;
}

TEST(PictureMask, AMaskedEditRefusesWhatDoesNotFitAndKeepsTheTypedText) {
  QLineEdit Edit;
  TPictureValidator Validator(CanadianPostal);
  Edit.setValidator(&Validator);
  QTest::keyClicks(&Edit, "k1a");
  EXPECT_EQ(Edit.text(), "K1A");
  EXPECT_FALSE(Edit.hasAcceptableInput());
  QTest::keyClicks(&Edit, "0b1");
  EXPECT_EQ(Edit.text(), "K1A 0B1") << "the blank is put in";
  EXPECT_TRUE(Edit.hasAcceptableInput());
  QTest::keyClicks(&Edit, "9");
  EXPECT_EQ(Edit.text(), "K1A 0B1") << "nothing beyond the picture";

  QLineEdit Other;
  Other.setValidator(&Validator);
  QTest::keyClicks(&Other, "D");
  EXPECT_EQ(Other.text(), "") << "a code starting with D is refused";
  QTest::keyClicks(&Other, "H2X");
  // After H2X the picture goes on with a blank and a digit, so Q cannot follow.
  QTest::keyClicks(&Other, "Q");
  EXPECT_EQ(Other.text(), "H2X") << "the refused key leaves the typed text";
}

TEST(PictureMask, AStoredValueShownInAMaskedEditStaysAsStored) {
  QLineEdit Edit;
  TPictureValidator Validator(UsPhone);
  Edit.setValidator(&Validator);
  // By the picture 5551234567 would become 555-123-4567, and the number in parentheses would be
  // refused; setText has to keep both as they are.
  for (const char* Stored : {"555-0101", "5551234567", "(555) 123-4567", "555-123-4567"}) {
    Edit.setText(Stored);
    EXPECT_EQ(Edit.text().toStdString(), Stored);
  }
  // Typing after it goes on by the picture.
  Edit.setText("555-123");
  QTest::keyClick(&Edit, Qt::Key_End);
  QTest::keyClicks(&Edit, "4");
  EXPECT_EQ(Edit.text(), "555-123-4");
}

}  // namespace
}  // namespace bv
