/*
 * Moves text between its stored form, which is either plain ANSI text or RTF, and a QTextDocument,
 * and changes the formatting in a QTextEdit. LoadRichText tells the two forms apart by their first
 * characters; RTF goes through TRtfReader, which yields paragraphs of equally formatted runs that
 * are then inserted by a cursor. StoredRichText goes the other way and calls DocumentToRtf only
 * when the document has formatting that plain text would lose. Reader and writer must stay in
 * step: the control words the writer needs for formatting, bullets and characters outside the code
 * page are ones the reader understands.
 */
#include "app/ui/rtf_codec.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <cctype>
#include <cstdio>
#include <vector>

#include "engine/support/codepage.h"

namespace bv {

namespace {

// A stretch of text in one format; Text of the reader starts a new one when the format changes.
struct TRtfRun {
  std::u16string Text;
  QTextCharFormat Format;
};
struct TRtfParagraph {
  Qt::Alignment Alignment = Qt::AlignLeft;
  bool Bullet = false;
  std::vector<TRtfRun> Runs;
};

// Where the characters of the current group go: into the document, nowhere, or into one of the two
// tables.
enum class TRtfDestination { Text, Skip, FontTable, ColourTable };

// What an opening brace saves and the matching closing brace restores. Whatever must outlast a
// group, such as the bullet flag and the tables, is kept in the reader instead.
struct TRtfState {
  bool Bold = false, Italic = false, Underline = false, Strike = false;
  int HalfPoints = 0;  // 0: the document's size
  // -1 leaves the document's own font.
  int Font = -1;
  // An index into the colour table; 0 leaves the colour unset.
  int Colour = 0;
  int UnicodeSkip = 1;
  Qt::Alignment Alignment = Qt::AlignLeft;
  TRtfDestination Destination = TRtfDestination::Text;
};

class TRtfReader {
 public:
  // Keeps only a view, so the RTF text must outlive the reader.
  explicit TRtfReader(std::string_view Rtf) : FRtf(Rtf) {}

  // Goes through the text once, a character or control word at a time. One paragraph is there from
  // the start, so Text and Paragraph can rely on a last one, and empty input still yields one
  // paragraph.
  std::vector<TRtfParagraph> Read() {
    FParagraphs.emplace_back();
    TRtfState State;
    std::vector<TRtfState> Stack;
    int SkipChars = 0;
    size_t At = 0;
    while (At < FRtf.size()) {
      const char C = FRtf[At++];
      if (C == '{') {
        Stack.push_back(State);
        continue;
      }
      if (C == '}') {
        // A font name that lacks its closing semicolon ends with its group. This must happen
        // before the state is restored, which may leave the font table.
        if (State.Destination == TRtfDestination::FontTable && !FFontName.empty()) EndFont(State);
        // A closing brace without an opening one ends the reading, and what was read so far is
        // kept.
        if (Stack.empty()) break;
        State = Stack.back();
        Stack.pop_back();
        continue;
      }
      // Bare line breaks only lay out the RTF source; paragraphs end at \par or at an escaped line
      // break.
      if (C == '\r' || C == '\n') continue;
      if (C != '\\') {
        if (SkipChars > 0) {
          --SkipChars;
          continue;
        }
        Text(State, static_cast<char16_t>(cairn::AnsiCharToUtf16(static_cast<uint8_t>(C))));
        continue;
      }
      if (At >= FRtf.size()) break;
      const char S = FRtf[At];
      // A byte of the code page as two hex digits: \'95 is byte 149. It counts as one character
      // when replacements are being skipped, and at the end of the text the position is held to
      // what is left.
      if (S == '\'' ) {
        ++At;
        const std::string Hex(FRtf.substr(At, 2));
        At += std::min<size_t>(2, FRtf.size() - At);
        if (SkipChars > 0) {
          --SkipChars;
          continue;
        }
        const auto Byte = static_cast<uint8_t>(std::strtol(Hex.c_str(), nullptr, 16));
        Text(State, cairn::AnsiCharToUtf16(Byte));
        continue;
      }
      // A backslash before a non-letter is a symbol of one character. \* marks a group to be
      // skipped until its closing brace restores the state. An escaped CR LF makes one paragraph,
      // since the LF after the CR is then a bare line break. Symbols not listed are dropped.
      if (!std::isalpha(static_cast<unsigned char>(S))) {
        ++At;
        if (S == '*') State.Destination = TRtfDestination::Skip;
        else if (S == '~') Text(State, u'\u00A0');
        else if (S == '\\' || S == '{' || S == '}') Text(State, static_cast<char16_t>(S));
        else if (S == '\r' || S == '\n') Paragraph(State);
        continue;
      }
      // A control word is letters, then an optional signed number, then at most one space that
      // belongs to it. "\fs24 Text" gives the word fs, the number 24 and the text "Text"; a second
      // space would be text.
      std::string Word;
      while (At < FRtf.size() && std::isalpha(static_cast<unsigned char>(FRtf[At]))) Word += FRtf[At++];
      bool HasNumber = false;
      int Number = 0;
      bool Negative = false;
      if (At < FRtf.size() && FRtf[At] == '-') {
        Negative = true;
        ++At;
      }
      while (At < FRtf.size() && std::isdigit(static_cast<unsigned char>(FRtf[At]))) {
        HasNumber = true;
        Number = Number * 10 + (FRtf[At++] - '0');
      }
      if (Negative) Number = -Number;
      if (At < FRtf.size() && FRtf[At] == ' ') ++At;
      // Handled here and not in Control because it sets SkipChars. The number is a signed 16-bit
      // value, so -4064 stands for 61472 (65536 - 4064). The replacement is skipped even where the
      // character itself is not used.
      if (Word == "u" && HasNumber) {
        if (State.Destination == TRtfDestination::Text)
          Text(State, static_cast<char16_t>(Number < 0 ? Number + 65536 : Number));
        SkipChars = State.UnicodeSkip;
        continue;
      }
      Control(State, Word, HasNumber, Number);
    }
    // The editors end every paragraph with \par: what follows the last is not a paragraph.
    if (FParagraphs.size() > 1 && FParagraphs.back().Runs.empty()) FParagraphs.pop_back();
    return FParagraphs;
  }

 private:
  // Applies one control word; the order of the tests matters. The bullet word must work inside a
  // skipped group, and words that open a destination are tested before the current one. After that
  // a skipped group ignores everything, and the tables see only their own words. Unknown words
  // have no effect.
  void Control(TRtfState& State, const std::string& Word, bool HasNumber, int Number) {
    // A switch without a number turns on: \b and \b1 are bold, \b0 is not.
    const bool On = !HasNumber || Number != 0;
    // A bullet comes in a skipped group ({\*\pn\pnlvlblt ...}) and lasts until \pard.
    if (Word == "pnlvlblt") {
      // The paragraph has already begun when the bullet group arrives, so it is marked directly;
      // the flag marks the ones that follow.
      FBullet = true;
      FParagraphs.back().Bullet = true;
      return;
    }
    // Only a \pard of the text itself ends the bullets, not one in a skipped group. The alignment
    // is reset further down, so there is no return here.
    if (Word == "pard" && State.Destination == TRtfDestination::Text) {
      FBullet = false;
      FParagraphs.back().Bullet = false;
    }
    if (Word == "fonttbl") State.Destination = TRtfDestination::FontTable;
    else if (Word == "colortbl") State.Destination = TRtfDestination::ColourTable;
    else if (Word == "stylesheet" || Word == "info" || Word == "pict" || Word == "header" ||
             Word == "footer" || Word == "object" || Word == "listtable" ||
             Word == "listoverridetable" || Word == "generator" || Word == "pntext")
      State.Destination = TRtfDestination::Skip;
    else if (State.Destination == TRtfDestination::Skip) return;
    else if (State.Destination == TRtfDestination::FontTable) {
      // In the font table \f numbers the name that follows; in the text the same word selects a
      // font.
      if (Word == "f") FFontIndex = Number;
    } else if (State.Destination == TRtfDestination::ColourTable) {
      // The parts are collected here until Text meets the semicolon that closes the entry.
      if (Word == "red") FRed = Number;
      else if (Word == "green") FGreen = Number;
      else if (Word == "blue") FBlue = Number;
    } else if (Word == "par") Paragraph(State);
    else if (Word == "line") Text(State, u'\u2028');
    else if (Word == "tab") Text(State, u'\t');
    else if (Word == "b") State.Bold = On;
    else if (Word == "i") State.Italic = On;
    else if (Word == "ul") State.Underline = On;
    else if (Word == "ulnone") State.Underline = false;
    else if (Word == "strike") State.Strike = On;
    else if (Word == "fs") State.HalfPoints = Number;
    else if (Word == "f") State.Font = Number;
    else if (Word == "cf") State.Colour = Number;
    else if (Word == "uc") State.UnicodeSkip = Number;
    else if (Word == "plain") {
      // Returns the character format to the document's defaults. Alignment and bullets belong to
      // the paragraph and stay until \pard.
      State.Bold = State.Italic = State.Underline = State.Strike = false;
      State.HalfPoints = 0;
      State.Font = -1;
      State.Colour = 0;
    } else if (Word == "pard") State.Alignment = Qt::AlignLeft;
    else if (Word == "ql") State.Alignment = Qt::AlignLeft;
    else if (Word == "qc") State.Alignment = Qt::AlignHCenter;
    else if (Word == "qr") State.Alignment = Qt::AlignRight;
    else if (Word == "qj") State.Alignment = Qt::AlignJustify;
  }

  // Files the collected name under the number last given by \f, without spaces at either end, and
  // empties it for the next font.
  void EndFont(TRtfState&) {
    std::string Name = FFontName;
    while (!Name.empty() && Name.back() == ' ') Name.pop_back();
    while (!Name.empty() && Name.front() == ' ') Name.erase(0, 1);
    if (FFontIndex >= 0) {
      // Numbers may come with gaps: font 2 in an empty table makes three entries, of which 0 and 1
      // stay empty. Text takes an empty name as no font.
      if (static_cast<size_t>(FFontIndex) >= FFonts.size()) FFonts.resize(FFontIndex + 1);
      FFonts[FFontIndex] = QString::fromStdU16String(cairn::AnsiToUtf16(Name));
    }
    FFontName.clear();
  }

  // Sends one character to the current destination. In the document it joins the last run if the
  // format is the same, otherwise it starts a new run.
  void Text(TRtfState& State, char16_t Char) {
    if (State.Destination == TRtfDestination::FontTable) {
      if (Char == u';') EndFont(State);
      else FFontName += cairn::Utf16ToAnsi(std::u16string(1, Char));
      return;
    }
    if (State.Destination == TRtfDestination::ColourTable) {
      // Each semicolon closes an entry, also an empty one. In "{\colortbl ;\red255\green0\blue0;}"
      // the first gives an invalid colour at index 0 and the second gives red at index 1, so \cf1
      // is red.
      if (Char == u';') {
        FColours.push_back(FRed < 0 ? QColor() : QColor(FRed, std::max(0, FGreen), std::max(0, FBlue)));
        FRed = FGreen = FBlue = -1;
      }
      return;
    }
    if (State.Destination == TRtfDestination::Skip) return;
    TRtfParagraph& Current = FParagraphs.back();
    // Set with every character, because an alignment word may come after the paragraph has begun;
    // the last one counts.
    Current.Alignment = State.Alignment;
    // Only what differs from the defaults is set, so that the document's own font and colour apply
    // to the rest.
    QTextCharFormat Format;
    if (State.Bold) Format.setFontWeight(QFont::Bold);
    if (State.Italic) Format.setFontItalic(true);
    if (State.Underline) Format.setFontUnderline(true);
    if (State.Strike) Format.setFontStrikeOut(true);
    // RTF gives sizes in half points: 21 is 10.5 points.
    if (State.HalfPoints > 0) Format.setFontPointSize(State.HalfPoints / 2.0);
    // A font number outside the table leaves the document's font, as an empty name does.
    if (State.Font >= 0 && static_cast<size_t>(State.Font) < FFonts.size() &&
        !FFonts[State.Font].isEmpty())
      Format.setFontFamilies({FFonts[State.Font]});
    if (State.Colour > 0 && static_cast<size_t>(State.Colour) < FColours.size() &&
        FColours[State.Colour].isValid())
      Format.setForeground(FColours[State.Colour]);
    if (Current.Runs.empty() || Current.Runs.back().Format != Format)
      Current.Runs.push_back({{}, Format});
    Current.Runs.back().Text.push_back(Char);
  }

  // Closes the current paragraph and opens the next, which takes over alignment and bullet until
  // \pard. The alignment is stored here too, because a paragraph without text never reached Text.
  void Paragraph(TRtfState& State) {
    if (State.Destination != TRtfDestination::Text) return;
    FParagraphs.back().Alignment = State.Alignment;
    FParagraphs.emplace_back();
    FParagraphs.back().Alignment = State.Alignment;
    FParagraphs.back().Bullet = FBullet;
  }

  std::string_view FRtf;
  std::vector<TRtfParagraph> FParagraphs;
  std::vector<QString> FFonts;
  std::vector<QColor> FColours;
  std::string FFontName;
  int FFontIndex = -1;
  // -1 means that the part was not given in the current entry.
  int FRed = -1, FGreen = -1, FBlue = -1;
  // Whether paragraphs that begin now are bullets.
  bool FBullet = false;
};

std::string RtfEscape(const QString& Text) {
  std::string Out;
  for (const QChar Q : Text) {
    const char16_t U = Q.unicode();
    if (U == u'\\' || U == u'{' || U == u'}') {
      Out += '\\';
      Out += static_cast<char>(U);
    } else if (U == u'\t') {
      // The space ends the control word; without it a following letter would become part of the
      // word.
      Out += "\\tab ";
    } else if (U == u'\u2028') {
      Out += "\\line ";
    } else if (U == u'\u00A0') {
      Out += "\\~";
    } else if (U >= 0x20 && U < 0x80) {
      Out += static_cast<char>(U);
    } else {
      uint8_t Byte = 0;
      char Hex[16];
      if (cairn::Utf16CharToAnsi(U, Byte) && Byte >= 0x80) {
        std::snprintf(Hex, sizeof Hex, "\\'%02x", Byte);
      } else {
        std::snprintf(Hex, sizeof Hex, "\\u%d?", static_cast<int>(static_cast<int16_t>(U)));
      }
      Out += Hex;
    }
  }
  return Out;
}

// The first family named by the format, or the default font's when it names none.
QString RtfFamily(const QTextCharFormat& Format, const QFont& Default) {
  const QStringList Families = Format.fontFamilies().toStringList();
  return Families.isEmpty() ? Default.family() : Families.first();
}

// Qt reports 0 for a format without a size of its own, and the default font's size then counts.
double RtfPoints(const QTextCharFormat& Format, const QFont& Default) {
  return Format.fontPointSize() > 0 ? Format.fontPointSize() : Default.pointSizeF();
}

}  // namespace

bool IsRichText(std::string_view Stored) { return Stored.starts_with("{\\rtf"); }

// Replaces the whole content of the document, whichever form the stored text has.
void LoadRichText(QTextDocument& Document, std::string_view Stored) {
  Document.clear();
  if (!IsRichText(Stored)) {
    std::string Text(Stored);
    for (size_t At = Text.find("\r\n"); At != std::string::npos; At = Text.find("\r\n", At))
      Text.erase(At, 1);
    Document.setPlainText(QString::fromStdU16String(cairn::AnsiToUtf16(Text)));
    return;
  }
  // The reader's view of Stored is used only within this statement.
  const std::vector<TRtfParagraph> Paragraphs = TRtfReader(Stored).Read();
  QTextCursor Cursor(&Document);
  // A cleared document still has one block, which the first paragraph takes; inserting a block for
  // it would leave an empty line on top.
  bool First = true;
  // The list that the next bullet paragraph joins; null after a paragraph without a bullet, so
  // that a later bullet starts a new list.
  QTextList* Bullets = nullptr;
  for (const TRtfParagraph& Paragraph : Paragraphs) {
    QTextBlockFormat Block;
    Block.setAlignment(Paragraph.Alignment);
    if (First) Cursor.setBlockFormat(Block);
    else Cursor.insertBlock(Block, QTextCharFormat());
    First = false;
    // Consecutive bullet paragraphs are one list.
    if (!Paragraph.Bullet)
      Bullets = nullptr;
    else if (Bullets)
      Bullets->add(Cursor.block());
    else
      Bullets = Cursor.createList(QTextListFormat::ListDisc);
    for (const TRtfRun& Run : Paragraph.Runs)
      Cursor.insertText(QString::fromStdU16String(Run.Text), Run.Format);
  }
}

// Walks the blocks and their fragments and writes a control word only where the format changes
// from what was written last. The font and colour tables fill up on the way and are put in front
// at the end.
std::string DocumentToRtf(const QTextDocument& Document) {
  const QFont Default = Document.defaultFont();
  // Font 0 is the default font, which \deff0 and the first paragraph refer to.
  std::vector<QString> Fonts{Default.family()};
  std::vector<QColor> Colours;
  const auto FontIndex = [&](const QString& Family) {
    for (size_t I = 0; I < Fonts.size(); ++I)
      if (Fonts[I] == Family) return static_cast<int>(I);
    Fonts.push_back(Family);
    return static_cast<int>(Fonts.size() - 1);
  };
  // The result counts from 1, because entry 0 of the colour table is the empty one for text
  // without a colour: the first colour found is \cf1.
  const auto ColourIndex = [&](const QColor& Colour) {
    for (size_t I = 0; I < Colours.size(); ++I)
      if (Colours[I] == Colour) return static_cast<int>(I + 1);
    Colours.push_back(Colour);
    return static_cast<int>(Colours.size());
  };
  // The body first, so that the tables hold what it uses.
  std::string Body;
  // The format as last written. It carries over from one paragraph to the next, because \pard does
  // not reset character formats.
  bool Bold = false, Italic = false, Underline = false, Strike = false;
  // Sizes are rounded to half points: 10.5 points give 21, and 8.25 points give 17, which is 8.5.
  int Font = 0, Colour = 0, HalfPoints = static_cast<int>(RtfPoints({}, Default) * 2 + 0.5);
  Body += "\\viewkind4\\uc1";
  for (QTextBlock Block = Document.begin(); Block.isValid(); Block = Block.next()) {
    Body += "\\pard";
    // Left alignment needs no word, since \pard has already set it.
    const Qt::Alignment Align = Block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    if (Align & Qt::AlignHCenter) Body += "\\qc";
    else if (Align & Qt::AlignRight) Body += "\\qr";
    else if (Align & Qt::AlignJustify) Body += "\\qj";
    // The \pntext group is for programs that do not know \pn; the reader here skips it and takes
    // the bullet from \pnlvlblt. It is written for each list paragraph, because the \pard before
    // it has ended the previous bullet.
    if (Block.textList())
      Body += "{\\pntext\\'95\\tab}{\\*\\pn\\pnlvlblt\\pnindent360{\\pntxtb\\'95}}\\fi-360\\li720";
    // Written once, so that the text starts in the state the variables above describe.
    if (Block == Document.begin()) Body += "\\f0\\fs" + std::to_string(HalfPoints);
    // Ends the last control word; the reader takes the space as part of it and not as text.
    Body += ' ';
    for (auto It = Block.begin(); !It.atEnd(); ++It) {
      const QTextFragment Fragment = It.fragment();
      if (!Fragment.isValid()) continue;
      const QTextCharFormat Format = Fragment.charFormat();
      std::string Codes;
      const bool B = Format.fontWeight() >= QFont::Bold;
      if (B != Bold) Codes += B ? "\\b" : "\\b0";
      if (Format.fontItalic() != Italic) Codes += Format.fontItalic() ? "\\i" : "\\i0";
      if (Format.fontUnderline() != Underline) Codes += Format.fontUnderline() ? "\\ul" : "\\ulnone";
      if (Format.fontStrikeOut() != Strike) Codes += Format.fontStrikeOut() ? "\\strike" : "\\strike0";
      const int F = FontIndex(RtfFamily(Format, Default));
      if (F != Font) Codes += "\\f" + std::to_string(F);
      const int Size = static_cast<int>(RtfPoints(Format, Default) * 2 + 0.5);
      if (Size != HalfPoints) Codes += "\\fs" + std::to_string(Size);
      // Text without a brush of its own uses entry 0, so it adds nothing to the colour table.
      const int C = Format.foreground().style() == Qt::NoBrush
                        ? 0
                        : ColourIndex(Format.foreground().color());
      if (C != Colour) Codes += "\\cf" + std::to_string(C);
      Bold = B;
      Italic = Format.fontItalic();
      Underline = Format.fontUnderline();
      Strike = Format.fontStrikeOut();
      Font = F;
      HalfPoints = Size;
      Colour = C;
      // The space keeps the text apart from the codes: after \b a text that starts with 0 would
      // otherwise read as \b0 and turn bold off.
      if (!Codes.empty()) Body += Codes + ' ';
      Body += RtfEscape(Fragment.text());
    }
    // The last paragraph gets its \par as well, and the reader drops the empty paragraph that this
    // opens.
    Body += "\\par\r\n";
  }
  std::string Rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
  for (size_t I = 0; I < Fonts.size(); ++I)
    Rtf += "{\\f" + std::to_string(I) + "\\fnil\\fcharset0 " + RtfEscape(Fonts[I]) + ";}";
  Rtf += "}\r\n";
  if (!Colours.empty()) {
    // The semicolon straight after the word closes the empty entry 0, which keeps the numbers in
    // step with ColourIndex.
    Rtf += "{\\colortbl ;";
    for (const QColor& C : Colours)
      Rtf += "\\red" + std::to_string(C.red()) + "\\green" + std::to_string(C.green()) + "\\blue" +
             std::to_string(C.blue()) + ";";
    Rtf += "}\r\n";
  }
  return Rtf + Body + "}\r\n";
}

// Stops at the first alignment, list or character format that differs from the defaults and
// returns the whole document as RTF. Text without such formatting is stored plain, with CR LF
// between its lines.
std::string StoredRichText(const QTextDocument& Document) {
  const QFont Default = Document.defaultFont();
  for (QTextBlock Block = Document.begin(); Block.isValid(); Block = Block.next()) {
    const Qt::Alignment Align = Block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    if (Align != 0 && Align != Qt::AlignLeft && Align != Qt::AlignLeading) return DocumentToRtf(Document);
    if (Block.textList()) return DocumentToRtf(Document);
    for (auto It = Block.begin(); !It.atEnd(); ++It) {
      // A foreground counts as soon as it is set, whatever its colour, so text explicitly set to
      // the usual colour is stored as RTF too.
      const QTextCharFormat Format = It.fragment().charFormat();
      if (Format.fontWeight() >= QFont::Bold || Format.fontItalic() || Format.fontUnderline() ||
          Format.fontStrikeOut() || RtfFamily(Format, Default) != Default.family() ||
          RtfPoints(Format, Default) != Default.pointSizeF() ||
          Format.foreground().style() != Qt::NoBrush)
        return DocumentToRtf(Document);
    }
  }
  std::u16string Text = Document.toPlainText().toStdU16String();
  std::string Plain;
  for (const char16_t C : Text) {
    // The reverse of LoadRichText, which turns CR LF into LF: "a" and "b" on two lines are stored
    // as "a\r\nb".
    if (C == u'\n' || C == u'\u2029') Plain += "\r\n";
    else Plain += cairn::Utf16ToAnsi(std::u16string(1, C));
  }
  return Plain;
}

// Takes away bold, italic, underline and strikeout. Family, size and colour are not in the merged
// format and so remain. Without a selection the change applies to what is typed next.
void RichTextRegular(QTextEdit& Edit) {
  QTextCharFormat Format;
  Format.setFontWeight(QFont::Normal);
  Format.setFontItalic(false);
  Format.setFontUnderline(false);
  Format.setFontStrikeOut(false);
  QTextCursor Cursor = Edit.textCursor();
  Cursor.mergeCharFormat(Format);
  Edit.mergeCurrentCharFormat(Format);
}

// Changes the selected text by Points, which may be negative. Without a selection it changes
// nothing and answers false.
bool RichTextResize(QTextEdit& Edit, int Points) {
  QTextCursor Cursor = Edit.textCursor();
  if (!Cursor.hasSelection()) return false;
  // Each run of the selection keeps its own size, grown or shrunk.
  const int Start = Cursor.selectionStart();
  const int End = Cursor.selectionEnd();
  const QFont Default = Edit.document()->defaultFont();
  // Finds stretches of equal size and changes each as a whole. With sizes 10, 10, 12 and Points 2,
  // positions 0 to 2 become 12 and 2 to 3 become 14. RunEnd is at least At + 1, so the loop
  // advances every time.
  for (int At = Start; At < End;) {
    QTextCursor Probe(Edit.document());
    // A cursor reports the format of the character before it, so the character at At is read from
    // position At + 1.
    Probe.setPosition(At + 1);
    const double Size = RtfPoints(Probe.charFormat(), Default);
    int RunEnd = At + 1;
    while (RunEnd < End) {
      Probe.setPosition(RunEnd + 1);
      if (RtfPoints(Probe.charFormat(), Default) != Size) break;
      ++RunEnd;
    }
    QTextCursor Run(Edit.document());
    Run.setPosition(At);
    Run.setPosition(RunEnd, QTextCursor::KeepAnchor);
    QTextCharFormat Format;
    // A size does not fall below 1 point: 2 points shrunk by 4 give 1.
    Format.setFontPointSize(std::max(1.0, Size + Points));
    Run.mergeCharFormat(Format);
    At = RunEnd;
  }
  return true;
}

void RichTextApplyFont(QTextEdit& Edit, const QFont& Font, const QColor& Colour) {
  QTextCharFormat Format;
  Format.setFontFamilies({Font.family()});
  // A font sized in pixels has no point size and reports -1; the text then keeps its size.
  if (Font.pointSizeF() > 0) Format.setFontPointSize(Font.pointSizeF());
  Format.setFontWeight(Font.bold() ? QFont::Bold : QFont::Normal);
  Format.setFontItalic(Font.italic());
  Format.setFontUnderline(Font.underline());
  Format.setFontStrikeOut(Font.strikeOut());
  // Sets a brush even for the usual colour, so StoredRichText writes a document with such text as
  // RTF.
  Format.setForeground(Colour);
  QTextCursor Cursor = Edit.textCursor();
  Cursor.mergeCharFormat(Format);
  Edit.mergeCurrentCharFormat(Format);
}

// The block at the cursor decides for the whole selection: outside a list it makes one, inside a
// list the selected blocks lose their bullets.
void RichTextToggleBullets(QTextEdit& Edit) {
  QTextCursor Cursor = Edit.textCursor();
  if (!Cursor.currentList()) {
    Cursor.createList(QTextListFormat::ListDisc);
    return;
  }
  // Without a selection start and end are the cursor's position, so only its own block changes.
  // The block in which the selection ends is included, even if the selection stops at its very
  // start.
  const int End = Cursor.selectionEnd();
  QTextCursor At(Edit.document());
  At.setPosition(Cursor.selectionStart());
  for (QTextBlock Block = At.block(); Block.isValid() && Block.position() <= End;
       Block = Block.next()) {
    // Blocks without a list are passed over here, but their indent is still set to 0 below.
    if (QTextList* Own = Block.textList()) Own->remove(Block);
    QTextCursor Plain(Block);
    // Read after the removal, because a format taken before would still name the list and put the
    // block back into it. Leaving the list keeps the list's indent on the block, hence the reset
    // to 0; alignment and the rest stay.
    QTextBlockFormat Format = Plain.blockFormat();
    Format.setIndent(0);
    Plain.setBlockFormat(Format);
  }
}

}  // namespace bv
