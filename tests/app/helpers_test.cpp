/*
 * Exercises small application helpers: window positions kept as text in an ini file, weekday
 * names, codes and numbers read from list entries, the week rule of ongoing deliveries and the
 * opening of documents. Window positions go through TFakeWindow, whose plain fields can be set and
 * compared without a real window. Documents go to an opener installed by the fixture, which
 * records each target instead of launching anything. Dates are day numbers from EncodeDate, where
 * a fraction is the time of day.
 */
#include "app/helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/ini_file.h"
#include "engine/support/date_time.h"
#include "engine/support/platform_exceptions.h"

namespace bv {
namespace {

using cairn::EncodeDate;

// A window as the position routines see it.
class TFakeWindow : public TPositionedWindow {
 public:
  TWindowState State = wsNormal;
  // These defaults are the source of the "0 20 10 200 300" expected after a save: state, top,
  // left, height, width.
  int32_t L = 10, T = 20, W = 300, H = 200;
  TWindowState WindowState() const override { return State; }
  void SetWindowState(TWindowState S) override { State = S; }
  int32_t Top() const override { return T; }
  int32_t Left() const override { return L; }
  int32_t Height() const override { return H; }
  int32_t Width() const override { return W; }
  // The order here is left, top, width, height, while the stored text puts top before left and
  // height before width. Swapping a pair would go unnoticed if the defaults were equal, so all
  // four differ.
  void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) override {
    L = Left, T = Top, W = Width, H = Height;
  }
};

TEST(FormPositions, TextFormRoundTrips) {
  // The state is last in the record but first in the text.
  EXPECT_EQ(PosRecToStr({20, 10, 200, 300, 0}), "0 20 10 200 300");
  // State 2 is written without bounds, so the four numbers in the record are lost on purpose.
  EXPECT_EQ(PosRecToStr({20, 10, 200, 300, 2}), "2");
  const TPositionRecord P = StrToPosRec("0 -5 7 480 640");
  EXPECT_EQ(P.State, 0);
  EXPECT_EQ(P.Top, -5);
  EXPECT_EQ(P.Left, 7);
  EXPECT_EQ(P.Height, 480);
  EXPECT_EQ(P.Width, 640);
  EXPECT_EQ(StrToPosRec("2").State, 2);
  // Minimised shares the number 0 with normal, so a window saved while minimised comes back as a
  // normal one.
  EXPECT_EQ(WinStateToInt(wsMinimized), 0);
  EXPECT_EQ(WinStateToInt(wsMaximized), 2);
  EXPECT_EQ(IntToWinState(2), wsMaximized);
  EXPECT_EQ(IntToWinState(1), wsNormal);
}

TEST(FormPositions, DamagedTextsRaiseConversionErrors) {
  // One kind of damage each: nothing at all, a state that is no number, a bound too few, a word
  // for a bound, and a normal state without bounds. "2" alone is valid, "0" alone is not.
  for (const char* Text : {"", "x 1 2 3 4", "0 1 2 3", "0 1 2 3 four", "0"})
    EXPECT_THROW(StrToPosRec(Text), cairn::EConvertError) << Text;
}

TEST(FormPositions, SavedInTheUserIniAndRestored) {
  QTemporaryDir Dir;
  const std::string Ini = Dir.path().toStdString() + "/Brondevalle.ini";
  TFakeWindow Window;
  SaveFormPos(Window, "PDFViewer", Ini);
  EXPECT_EQ(TIniFile(Ini).ReadString("Form_Positions", "PDFViewer", ""), "0 20 10 200 300");

  TFakeWindow Other;
  // Bounds of 1 differ from the saved ones, so the values checked below can come only from the ini
  // file.
  Other.L = Other.T = Other.W = Other.H = 1;
  SetFormPos(Other, "PDFViewer", Ini);
  EXPECT_EQ(Other.L, 10);
  EXPECT_EQ(Other.T, 20);
  EXPECT_EQ(Other.W, 300);
  EXPECT_EQ(Other.H, 200);

  // Nothing stored: the window keeps its design.
  TFakeWindow Fresh;
  SetFormPos(Fresh, "Unknown", Ini);
  EXPECT_EQ(Fresh.W, 300);
}

TEST(FormPositions, MaximisedIsStoredAloneAndKeepsNormalBounds) {
  QTemporaryDir Dir;
  const std::string Ini = Dir.path().toStdString() + "/Brondevalle.ini";
  TFakeWindow Window;
  Window.State = wsMaximized;
  SaveFormPos(Window, "Main", Ini);
  EXPECT_EQ(TIniFile(Ini).ReadString("Form_Positions", "Main", ""), "2");
  TFakeWindow Restored;
  Restored.L = 1;
  SetFormPos(Restored, "Main", Ini);
  EXPECT_EQ(Restored.State, wsMaximized);
  EXPECT_EQ(Restored.L, 1) << "the normal bounds stay";
}

TEST(FormPositions, DamagedStoredTextLeavesTheWindow) {
  QTemporaryDir Dir;
  const std::string Ini = Dir.path().toStdString() + "/Brondevalle.ini";
  TIniFile(Ini).WriteString("Form_Positions", "Main", "0 1 2");
  TFakeWindow Window;
  EXPECT_THROW(SetFormPos(Window, "Main", Ini), cairn::EConvertError);
  // The left edge and the state still have their defaults, so the bad text is rejected before
  // either is set.
  EXPECT_EQ(Window.L, 10);
  EXPECT_EQ(Window.State, wsNormal);
}

TEST(DayNames, FromSundayToSaturday) {
  // Sunday 13 December 2026 to Saturday 19 December 2026.
  const char* Short[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
  const char* Long[] = {"SUNDAY",   "MONDAY", "TUESDAY", "WEDNESDAY",
                        "THURSDAY", "FRIDAY", "SATURDAY"};
  for (int I = 0; I < 7; ++I) {
    EXPECT_EQ(GetDayAbbreviation(EncodeDate(2026, 12, 13 + I)), Short[I]);
    // Adding 0.75 makes it six in the evening; the time of day must not push the name on to the
    // next day.
    EXPECT_EQ(GetDayName(EncodeDate(2026, 12, 13 + I) + 0.75), Long[I]);
  }
}

TEST(CodeInBrackets, ReadsAtMostFourCharacters) {
  // The code starts after the bracket, or at the start of the entry if there is none, and ends at
  // a closing bracket, a tilde or the fourth character. Blanks around it are dropped, so "[ X ]"
  // gives "X", and a tilde straight after the bracket gives an empty code.
  const std::pair<const char*, const char*> Cases[] = {{"Home delivered [HD]", "HD"},
                                                       {"Meals on wheels [MOW~x]", "MOW"},
                                                       {"Frozen [FRZN]", "FRZN"},
                                                       {"Long code [ABCDEF]", "ABCD"},
                                                       {"[ X ]", "X"},
                                                       {"ABCDE no bracket", "ABCD"},
                                                       {"Tilde first [~ab]", ""},
                                                       {"One [A]", "A"},
                                                       {"", ""}};
  for (const auto& [Entry, Code] : Cases) EXPECT_EQ(GetCodeInBrackets(Entry), Code) << Entry;
}

TEST(ExtractServiceID, ReadsTheNumberAfterTheBracketOrFromTheStart) {
  struct TCase {
    const char* Text;
    int32_t Billing;     // the billing module's: from the start without a bracket
    int32_t Deliveries;  // the deliveries reports': after a bracket only
  };
  // Text that is not a number gives 0 instead of an error. The limit of three characters cuts
  // "[1234]" to 123.
  const TCase Cases[] = {
      {"Meals on Wheels [12]", 12, 12},
      {"Meals [7]", 7, 7},
      {"Meals [ 7 ]", 7, 7},
      {"Meals [123]", 123, 123},
      {"Meals [1234]", 123, 123},  // three characters at most
      {"Meals [A1]", 0, 0},
      {"Meals []", 0, 0},
      {"Meals [", 0, 0},
      {"Meals ]", 0, 0},
      {"12 Congregate", 12, 0},
      {"5", 5, 0},
      {"", 0, 0},
      {"Meals [4] [9]", 4, 4},  // the first bracket
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    EXPECT_EQ(ExtractServiceID(Case.Text), Case.Billing);
    // The two readings differ just where no opening bracket exists: "12 Congregate" is 12 by
    // default and 0 with srAfterBracket.
    EXPECT_EQ(ExtractServiceID(Case.Text, srAfterBracket), Case.Deliveries);
  }
}

TEST(OngoingWeekRule, EveryWeekAndEmptyTypes) {
  const double Day = EncodeDate(2026, 12, 16);
  for (const char* Type : {"A", "", " "}) EXPECT_TRUE(ShouldOngoingDeliveryOccur(Type, Day));
}

TEST(OngoingWeekRule, EvenAndOddWeeksFromMondayTheFirstOf1900) {
  // The week of Monday 14 December 2026 is week 6624 (even).
  EXPECT_EQ(int64_t(EncodeDate(2026, 12, 14) - 2) / 7, 6624);
  // Weeks are counted from day number 2, Monday 1 January 1900. Monday 14 December 2026 is day
  // 46370, and (46370 - 2) / 7 is 6624, an even week that lasts through Sunday the 20th. The added
  // half day must not change the result.
  for (int Day = 14; Day <= 20; ++Day) {
    EXPECT_TRUE(ShouldOngoingDeliveryOccur("E", EncodeDate(2026, 12, Day) + 0.5)) << Day;
    EXPECT_FALSE(ShouldOngoingDeliveryOccur("O", EncodeDate(2026, 12, Day))) << Day;
  }
  EXPECT_TRUE(ShouldOngoingDeliveryOccur("O", EncodeDate(2026, 12, 21)));
  EXPECT_FALSE(ShouldOngoingDeliveryOccur("E", EncodeDate(2026, 12, 21)));
  EXPECT_TRUE(ShouldOngoingDeliveryOccur("O", EncodeDate(2026, 12, 13))) << "Sunday ends a week";
  // Day 2 itself falls in week 0, which counts as even.
  EXPECT_TRUE(ShouldOngoingDeliveryOccur("E", EncodeDate(1900, 1, 1)));
}

// The digit says which occurrence of its weekday within the month a date is, whatever the weekday.
// It works out as (day - 1) / 7 + 1 in whole numbers: day 14 gives 2, days 15 to 21 give 3, day 22
// gives 4.
TEST(OngoingWeekRule, NthWeekdayOfTheMonth) {
  const struct {
    const char* Type;
    int Day;
    bool Occurs;
  } Cases[] = {{"3", 15, true}, {"3", 14, false}, {"3", 21, true}, {"3", 22, false},
               {"1", 1, true},  {"1", 7, true},   {"1", 8, false}, {"5", 29, true},
               {"2", 8, true},  {"4", 28, true}};
  for (const auto& Case : Cases)
    EXPECT_EQ(ShouldOngoingDeliveryOccur(Case.Type, EncodeDate(2026, 12, Case.Day)), Case.Occurs)
        << Case.Type << " on the " << Case.Day;
  // An unknown letter raises an error; returning false would silently skip the delivery.
  EXPECT_THROW(ShouldOngoingDeliveryOccur("Q", EncodeDate(2026, 12, 1)), cairn::EConvertError);
}

class OpenDocumentTest : public ::testing::Test {
 protected:
  // The opener captures this fixture by pointer, so it must not outlive it; the destructor takes
  // it out again. OpenerWorks is read at the time of each call, which lets a test change it after
  // construction.
  OpenDocumentTest() {
    SetDocumentOpener([this](const std::string& Target) {
      Opened.push_back(Target);
      return OpenerWorks;
    });
  }
  ~OpenDocumentTest() override { SetDocumentOpener({}); }
  // Creates a file in the temporary folder and returns its full path. The execute permission is
  // set once the contents are written and the file is closed.
  std::string Write(const std::string& Name, const QByteArray& Bytes, bool Executable = false) {
    const std::string Path = Dir.path().toStdString() + "/" + Name;
    QFile File(QString::fromStdString(Path));
    File.open(QIODevice::WriteOnly);
    File.write(Bytes);
    File.close();
    if (Executable) ::chmod(Path.c_str(), 0755);
    return Path;
  }
  QTemporaryDir Dir;
  std::vector<std::string> Opened;
  bool OpenerWorks = true;
};

TEST_F(OpenDocumentTest, DocumentsAndWebAddressesAreHandedOn) {
  const std::string Pdf = Write("letter.pdf", "%PDF-1.4\n");
  OpenDocument(Pdf);
  OpenDocument("https://example.org/map");
  OpenDocument("mailto:support@example.org");
  EXPECT_EQ(Opened, (std::vector<std::string>{Pdf, "https://example.org/map",
                                              "mailto:support@example.org"}));
}

TEST_F(OpenDocumentTest, ProgramsScriptsAndOtherSchemesAreRefused) {
  // The script called "notes" has no extension to give it away, only its contents and its execute
  // permission. The last target names a file that does not exist.
  const std::string Cases[] = {
      Write("setup.exe", "MZ\x90"),
      Write("run.sh", "#!/bin/sh\necho hi\n", true),
      Write("notes", "#!/bin/sh\nrm -rf /tmp/x\n", true),
      Write("tool.desktop", "[Desktop Entry]\nExec=xterm\n"),
      "javascript:alert(1)",
      "smb://server/share/x.exe",
      Dir.path().toStdString() + "/missing.pdf",
  };
  for (const std::string& Target : Cases) {
    EXPECT_THROW(OpenDocument(Target), cairn::Exception) << Target;
    // DocumentRefusal reports the refusal as text, where OpenDocument throws.
    EXPECT_FALSE(DocumentRefusal(Target).empty()) << Target;
  }
  // A refused target must be stopped before the opener is called, not merely reported afterwards.
  EXPECT_TRUE(Opened.empty());
}

TEST_F(OpenDocumentTest, AFailedOpenerIsReported) {
  // The opener now returns false, which OpenDocument has to turn into an exception naming the
  // path.
  OpenerWorks = false;
  const std::string Text = Write("notes.txt", "hello");
  try {
    OpenDocument(Text);
    FAIL() << "no error";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(E.Message(), "The system could not open " + Text + ".");
  }
}

}  // namespace
}  // namespace bv
