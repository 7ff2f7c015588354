// The report engine's small parts: value formats, the default text wrapping and the fixed-pitch
// measurer.

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/report_engine.h"
#include "engine/support/conversions.h"
#include "engine/support/number_format.h"

namespace bv {

namespace {

constexpr double MillimetresPerPoint = 25.4 / 72;

// The width-limited lines of one paragraph, broken at blanks and, inside a word too long for a
// line, where the line is full.
void WrapParagraph(TReportMeasurer& Measurer, const TReportFont& Font, std::string_view Paragraph,
                   double Width, std::vector<std::string>& Lines) {
  // Line holds the words accepted so far and is pushed only when the next word no longer fits, so
  // the last line goes out after the loop. An empty paragraph therefore still gives one empty
  // line.
  std::string Line;
  // Tells "no word yet" from "an empty first word". With leading blanks the first word is empty,
  // and Started makes the next one join with a blank, so the indent survives.
  bool Started = false;
  size_t Pos = 0;
  while (true) {
    // Without a further blank, find gives npos, and min turns that into the end of the paragraph.
    const size_t End = std::min(Paragraph.find(' ', Pos), Paragraph.size());
    const std::string_view Word = Paragraph.substr(Pos, End - Pos);
    std::string Candidate = Started ? Line + " " + std::string(Word) : std::string(Word);
    if (Measurer.TextWidth(Font, Candidate) <= Width) {
      Line = std::move(Candidate);
      Started = true;
    } else {
      if (Started) Lines.push_back(std::move(Line));
      Line.clear();
      // The word goes in character by character, whether or not it fits a line alone. With room
      // for five characters, "ab cdefgh" gives "ab", then "cdefg", and "h" stays in Line for the
      // next word to join.
      for (char C : Word) {
        // The test for an empty Line lets a character wider than Width stand on a line by itself
        // instead of pushing empty lines before it.
        if (!Line.empty() && Measurer.TextWidth(Font, Line + C) > Width)
          Lines.push_back(std::exchange(Line, std::string()));
        Line += C;
      }
      Started = true;
    }
    if (End >= Paragraph.size()) break;
    Pos = End + 1;
  }
  Lines.push_back(std::move(Line));
}

}  // namespace

std::vector<std::string> TReportMeasurer::WrapText(const TReportFont& Font, std::string_view Text,
                                                   double Width) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  while (true) {
    const size_t Break = Text.find_first_of("\r\n", Start);
    const std::string_view Paragraph = Text.substr(
        Start, Break == std::string_view::npos ? std::string_view::npos : Break - Start);
    WrapParagraph(*this, Font, Paragraph, Width, Lines);
    if (Break == std::string_view::npos) break;
    // A CR directly followed by LF counts as one break, so "a\r\n\r\nb" gives three lines with an
    // empty one in the middle.
    Start =
        Break + (Text[Break] == '\r' && Break + 1 < Text.size() && Text[Break + 1] == '\n' ? 2 : 1);
    if (Start >= Text.size()) break;
  }
  // Trailing blank lines of a memo print nothing.
  while (Lines.size() > 1 && Lines.back().empty()) Lines.pop_back();
  // At least one line comes back, even for empty text, so RichTextHeight is then one line high.
  return Lines;
}

// Measures the plain text in the one Font given; fonts and sizes set inside the RTF don't count.
double TReportMeasurer::RichTextHeight(const TReportFont& Font, std::string_view Rtf,
                                       double Width) {
  return double(WrapText(Font, PlainTextOfRtf(Rtf), Width).size()) * LineHeight(Font);
}

double TFixedPitchMeasurer::LineHeight(const TReportFont& Font) {
  return Font.Size * 1.2 * MillimetresPerPoint;
}

// Counts bytes, each 0.6 of the font size wide: at size 10 a character takes about 2.12 mm.
double TFixedPitchMeasurer::TextWidth(const TReportFont& Font, std::string_view Text) {
  return double(Text.size()) * Font.Size * 0.6 * MillimetresPerPoint;
}

// Walks the RTF once, tracking group depth. "{\rtf1 Hi\par there}" gives "Hi", a CR LF and
// "there"; characters outside any group are dropped.
std::string PlainTextOfRtf(std::string_view Rtf) {
  std::string Text;
  int Depth = 0;
  int SkipDepth = -1;  // inside a destination such as the font table
  for (size_t I = 0; I < Rtf.size(); ++I) {
    const char C = Rtf[I];
    if (C == '{') {
      ++Depth;
      if (I + 2 < Rtf.size() && Rtf[I + 1] == '\\' && Rtf[I + 2] == '*' && SkipDepth < 0)
        SkipDepth = Depth;
      continue;
    }
    if (C == '}') {
      // SkipDepth was taken after its opening brace was counted, so it is compared before Depth
      // goes down.
      if (Depth == SkipDepth) SkipDepth = -1;
      --Depth;
      continue;
    }
    if (C == '\\') {
      size_t J = I + 1;
      if (J < Rtf.size() && !std::isalpha(uint8_t(Rtf[J]))) {
        if (Rtf[J] == '\'' && J + 2 < Rtf.size()) {
          if (SkipDepth < 0)
            Text += char(std::stoi(std::string(Rtf.substr(J + 1, 2)), nullptr, 16));
          I = J + 2;
        } else {
          if (SkipDepth < 0 && (Rtf[J] == '\\' || Rtf[J] == '{' || Rtf[J] == '}')) Text += Rtf[J];
          I = J;
        }
        continue;
      }
      while (J < Rtf.size() && std::isalpha(uint8_t(Rtf[J]))) ++J;
      const std::string_view Word = Rtf.substr(I + 1, J - I - 1);
      while (J < Rtf.size() && (std::isdigit(uint8_t(Rtf[J])) || Rtf[J] == '-')) ++J;
      // One blank after a control word ends the word and isn't text; a second blank is kept.
      if (J < Rtf.size() && Rtf[J] == ' ') ++J;
      if (Word == "fonttbl" || Word == "colortbl" || Word == "stylesheet" || Word == "info")
        SkipDepth = Depth;
      if (SkipDepth < 0 && (Word == "par" || Word == "line")) Text += "\r\n";
      if (SkipDepth < 0 && Word == "tab") Text += ' ';
      I = J - 1;
      continue;
    }
    if (C == '\r' || C == '\n') continue;
    if (SkipDepth < 0 && Depth > 0) Text += C;
  }
  return Text;
}

std::string FormatReportValue(const TReportValue& Value, std::string_view Format) {
  if (Value.IsNull()) return {};
  // A text or memo component over a binary field (notes and alert details are stored as BLOB)
  // prints the text the field holds.
  if (Value.Kind == rvBytes)
    return Value.Bytes ? std::string(Value.Bytes->begin(), Value.Bytes->end()) : std::string();
  if (Format.empty()) return Value.Text;
  switch (Value.Kind) {
    case rvNumber:
      return cairn::FormatFloat(Format, Value.Number);
    case rvBoolean: {
      // "Yes;No" prints "Yes" for a nonzero number and "No" for zero; without a semicolon, zero
      // prints nothing.
      const size_t Semicolon = Format.find(';');
      if (Semicolon == std::string_view::npos) return Value.Number != 0 ? std::string(Format) : "";
      return std::string(Value.Number != 0 ? Format.substr(0, Semicolon)
                                           : Format.substr(Semicolon + 1));
    }
    case rvDate:
    case rvTime:
    case rvDateTime: {
      std::string Text;
      return cairn::TryFormatDateTime(Format, Value.Number, Text) ? Text : Value.Text;
    }
    default:
      return Value.Text;
  }
}

}  // namespace bv
