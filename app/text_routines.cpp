/*
 * Works on text passed in and keeps no state between calls. Splitting and joining carry the
 * replacement routine, which in turn serves markup removal and label building. The three memo line
 * readers each cut their own part from the same tab-separated line. Two routines reach further:
 * the diet translation looks rows up in a dataset whose controls it pauses meanwhile, and the
 * engine text conversion raises an error naming the first character that does not convert.
 */
#include "app/text_routines.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <exception>
#include <utility>

#include "app/diagnostic_log.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/variant.h"
#include "engine/support/codepage.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there, and accented
// Windows-1252 letters would be trimmed as blanks.
bool IsTrimmed(char C) {
  return static_cast<unsigned char>(C) <= ' ';
}

std::string_view TrimRightText(std::string_view Text) {
  while (!Text.empty() && IsTrimmed(Text.back())) Text.remove_suffix(1);
  return Text;
}

// Blanks and control characters, as the settings lines may hold either.
std::string_view TrimText(std::string_view Text) {
  while (!Text.empty() && IsTrimmed(Text.front())) Text.remove_prefix(1);
  return TrimRightText(Text);
}

// Plain arithmetic instead of toupper, so the result does not depend on the locale and bytes above
// 0x7F pass unchanged.
char AsciiUpper(char C) {
  return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C;
}
char AsciiLower(char C) {
  return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

// What follows the first tab, or the whole text when there is none.
std::string_view AfterFirstTab(std::string_view Text) {
  const size_t Tab = Text.find('\t');
  return Tab == std::string_view::npos ? Text : Text.substr(Tab + 1);
}

// The NAPIS query's field groups, whose labels start with an eleven-character prefix.
constexpr std::array<std::string_view, 6> NapisPrefixes = {"HEAD", "NSI_", "ADL_",
                                                           "IADL", "DEMO", "FOOT"};

// Applied after CapitalizeWords, which has turned "ID" into "Id". The blanks around an entry keep
// it from changing part of a longer word.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> Abbreviations = {{
    {" Id ", " ID "},
    {" Md ", " MD "},
    {" Rd ", " RD "},
    {" Er ", " ER "},
    {" Oi ", " OI "},
    {" Bmi ", " BMI "},
    {" T/f ", " T/F "},
    {" Mvi ", " MVI "},
    {" Hdl ", " HDL "},
    {" Ldl ", " LDL "},
    {" Bcm ", " BCM "},
    {"Desc ", "Description "},
    {"Bool ", "Boolean "},
}};

// Diet rows stand for bits 0 to 30; bit 31 would make the stored mask negative.
constexpr int32_t DietBits = 31;

}  // namespace

std::vector<std::string> SplitByText(std::string_view Text, std::string_view Separator) {
  std::vector<std::string> Pieces;
  // An empty separator would be found at Start again and again without moving on, so the loop
  // below would not end.
  if (Separator.empty()) {
    Pieces.emplace_back(Text);
    return Pieces;
  }
  size_t Start = 0;
  for (size_t Found; (Found = Text.find(Separator, Start)) != std::string_view::npos;
       Start = Found + Separator.size())
    Pieces.emplace_back(Text.substr(Start, Found - Start));
  // Added even when empty, so the list has at least one piece: "a,,b" split by "," gives "a", ""
  // and "b", and an empty text gives one empty piece.
  Pieces.emplace_back(Text.substr(Start));
  return Pieces;
}

std::string JoinWithText(const std::vector<std::string>& List, std::string_view Separator) {
  std::string Result;
  for (size_t I = 0; I < List.size(); ++I) {
    if (I > 0) Result += Separator;
    Result += List[I];
  }
  return Result;
}

// The text is cut completely before it is joined again, which is why a replacement is not
// searched: four blanks with "  " replaced by " " become two, not one.
void ReplaceAllText(std::string& Text, std::string_view OldText, std::string_view NewText) {
  if (OldText.empty()) return;
  Text = JoinWithText(SplitByText(Text, OldText), NewText);
}

std::string StripHTML(std::string_view Text) {
  std::string Result(Text);
  // Keeps words apart that only tags separate: "<b>A</b><i>B</i>" ends as "A B", not "AB".
  ReplaceAllText(Result, "><", "> <");
  for (size_t Open; (Open = Result.find('<')) != std::string::npos;) {
    const size_t Close = Result.find('>', Open);
    // A "<" with no ">" after it is kept as text, together with what follows.
    if (Close == std::string::npos) break;
    Result.erase(Open, Close - Open + 1);
  }
  ReplaceAllText(Result, "  ", " ");
  // Entities are decoded only after the tags are gone, so "&lt;b&gt;" stays in the result as the
  // text "<b>" instead of being removed as a tag.
  ReplaceAllText(Result, "&quot;", "\"");
  ReplaceAllText(Result, "&apos;", "'");
  ReplaceAllText(Result, "&gt;", ">");
  ReplaceAllText(Result, "&lt;", "<");
  // Comes after the four replacements above, so "&amp;lt;" ends as "&lt;" and not as "<".
  ReplaceAllText(Result, "&amp;", "&");
  ReplaceAllText(Result, "&nbsp;", " ");
  return Result;
}

std::string CapitalizeWords(std::string_view Text) {
  std::string Result(Text);
  for (size_t I = 0; I < Result.size(); ++I)
    Result[I] = (I == 0 || Result[I - 1] == ' ') ? AsciiUpper(Result[I]) : AsciiLower(Result[I]);
  return Result;
}

std::string GetFieldNameFromMemoLine(std::string_view MemoLine) {
  std::string_view Name;
  const size_t Tab = MemoLine.find('\t');
  if (Tab == std::string_view::npos) {
    Name = TrimRightText(MemoLine);
  } else {
    const std::string_view Rest = MemoLine.substr(Tab + 1);
    const size_t Second = Rest.find('\t');
    // The name counts only when a second tab closes it; a line with one tab gives an empty name.
    Name = Second == std::string_view::npos ? std::string_view() : Rest.substr(0, Second);
  }
  std::string Result(TrimText(Name));
  for (char& C : Result) C = AsciiUpper(C);
  return Result;
}

std::string GetFieldLabelFromMemoLine(const cairn::TDataSet* DataSet, std::string_view MemoLine,
                                      const cairn::TDataSet* NapisQuery) {
  const size_t Tab = MemoLine.find('\t');
  std::string Label(Tab == std::string_view::npos ? std::string_view()
                                                  : TrimRightText(MemoLine.substr(0, Tab)));
  // Compares the objects themselves, not their contents; the null test keeps two null pointers
  // from counting as the NAPIS query.
  if (DataSet != nullptr && DataSet == NapisQuery) {
    const std::string_view Head = std::string_view(Label).substr(0, 4);
    for (std::string_view Prefix : NapisPrefixes)
      if (Head == Prefix) {
        // Drops the eleven characters and keeps up to 40 of the rest; a label with nothing after
        // the prefix becomes empty.
        Label = Label.size() > 11 ? Label.substr(11, 40) : std::string();
        // Head still views the text Label held before the assignment, so it must not be compared
        // again.
        break;
      }
  }
  // Must precede the capitalising, which starts a new word only after a blank: "first_name"
  // becomes "First Name".
  for (char& C : Label)
    if (C == '_') C = ' ';
  // Labels of up to five characters keep their case, so "DOB" does not become "Dob".
  if (Label.size() > 5) Label = CapitalizeWords(Label);
  for (const auto& [From, To] : Abbreviations) ReplaceAllText(Label, From, To);
  return Label;
}

std::string GetTagFromMemoLine(std::string_view MemoLine) {
  // The cut to ten characters comes before the trimming, so leading blanks count towards the ten.
  return std::string(TrimText(AfterFirstTab(AfterFirstTab(MemoLine)).substr(0, 10)));
}

std::string LeftCopy(std::string_view Text, uint16_t Count) {
  return std::string(Text.substr(0, Count));
}

std::string TrimTrailingSpaces(std::string Text) {
  // When nothing but spaces is found the position is npos, and adding 1 wraps it to 0, so the
  // whole text is erased.
  Text.erase(Text.find_last_not_of(' ') + 1);
  return Text;
}

std::string AsciiUpperCase(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result) C = AsciiUpper(C);
  return Result;
}

std::string UpperCaseByLocale(std::string_view Text) {
  std::string Result(Text);
  // toupper is defined only for unsigned char values and EOF, hence the cast.
  for (char& C : Result) C = char(std::toupper(static_cast<unsigned char>(C)));
  return Result;
}

std::string TranslateDietCode(int32_t DietMask, std::string_view Separator,
                              cairn::TDataSet& DietTable, std::string_view Mode, int32_t MaxLength,
                              std::string_view DefaultText) {
  const bool ByName = Mode == "NAME";
  DietTable.DisableControls();
  try {
    std::string Result;
    if (DietMask < 1) {
      if (ByName) Result = DefaultText;
    } else {
      const size_t Limit = MaxLength < 0 ? 0 : static_cast<size_t>(MaxLength);
      bool First = true;
      // Mask 5 has bits 0 and 2 set, so it gives the diets with DIET_ID 1 and 3, in that order.
      for (int32_t Bit = 0; Bit < DietBits; ++Bit) {
        if ((DietMask & (int32_t{1} << Bit)) == 0) continue;
        const int32_t DietID = Bit + 1;
        const cairn::Variant Found =
            DietTable.Lookup("DIET_ID", DietID, ByName ? "DIET_DESC" : "DIET_CODE");
        // A position without a diet row is shown, not dropped, so a stale mask is noticed.
        const std::string Item =
            Found.IsNull() ? "?" + std::to_string(DietID) : cairn::VarToStr(Found).substr(0, Limit);
        // A flag rather than a test for an empty Result, because an item cut to length 0 still
        // takes its place between separators.
        if (!First) {
          Result += ' ';
          Result += Separator;
          Result += ' ';
        }
        Result += Item;
        First = false;
      }
    }
    DietTable.EnableControls();
    return Result;
  } catch (...) {
    // Pairs with DisableControls on the error path as well; otherwise the controls bound to the
    // table would stay frozen.
    DietTable.EnableControls();
    LogException("TranslateDietCode", std::current_exception());
    throw;
  }
}

std::string EngineTextOf(std::string_view Utf8, std::string_view What) {
  std::string Text;
  if (cairn::TryUtf8ToAnsi(Utf8, Text)) return Text;
  // The first character that does not convert, whole: its lead byte and continuation bytes.
  for (std::size_t I = 0; I < Utf8.size();) {
    std::size_t Length = 1;
    const unsigned char Lead = static_cast<unsigned char>(Utf8[I]);
    if (Lead >= 0xF0) Length = 4;
    else if (Lead >= 0xE0) Length = 3;
    else if (Lead >= 0xC0) Length = 2;
    const std::string_view Character = Utf8.substr(I, Length);
    std::string One;
    if (!cairn::TryUtf8ToAnsi(Character, One)) {
      // The lead byte gives its low bits and each continuation byte six more: "ł" is C5 82, so 5
      // shifted by six plus 2 makes 0x142.
      uint32_t Code = Length == 1 ? Lead : Lead & (0xFF >> (Length + 1));
      for (std::size_t J = 1; J < Character.size(); ++J)
        Code = (Code << 6) | (static_cast<unsigned char>(Character[J]) & 0x3F);
      char Hex[16];
      std::snprintf(Hex, sizeof Hex, "U+%04X", Code);
      // A stray single byte or a sequence cut off by the end of the text is not quoted, as that
      // would put broken UTF-8 into the message.
      const bool Whole = Length > 1 && Character.size() == Length;
      throw cairn::Exception("The " + std::string(What) + " holds " +
                             (Whole ? "\"" + std::string(Character) + "\" (" + Hex + ")"
                                    : std::string("a byte that is not UTF-8")) +
                             ", which Brondevalle cannot store.");
    }
    I += Length;
  }
  throw cairn::Exception("The " + std::string(What) + " is not UTF-8 text.");
}

}  // namespace bv
