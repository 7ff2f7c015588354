/*
 * Checks the conversion between stored RTF and a QTextDocument in both directions, and the
 * commands that format text in an editor. LoadRichText fills a document from either RTF or plain
 * text; DocumentToRtf writes RTF, while StoredRichText falls back to plain text when there is no
 * formatting to keep. The round-trip tests compare the documents read, not the RTF bytes, so the
 * writer may phrase its output differently from its input. The editor commands work on the cursor
 * or selection of a QTextEdit, so a test must place that first.
 */
#include "app/ui/rtf_codec.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace bv {
namespace {

// The character format at a position of the document's text (of the character after it).
QTextCharFormat FormatAt(const QTextDocument& Document, const QString& Word) {
  // Finds the first occurrence only, so a word looked up here should not appear earlier inside
  // another one.
  const int At = Document.toPlainText().indexOf(Word);
  EXPECT_GE(At, 0) << Word.toStdString();
  // A cursor can only be made on a non-const document; it is used here just to read.
  QTextCursor Cursor(const_cast<QTextDocument*>(&Document));
  // Qt reports the format of the character before the cursor, so one past the start gives that of
  // the word's first letter.
  Cursor.setPosition(At + 1);
  return Cursor.charFormat();
}

constexpr const char* EditorRtf =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil "
    "Courier New;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;}\r\n{\\*\\generator Riched20 "
    "10.0;}\\viewkind4\\uc1\\pard\\f0\\fs20 Ring \\b twice\\b0 , \\i then\\i0  \\ul "
    "wait\\ulnone  \\strike no\\strike0  \\{x\\}\\\\\\par\r\n\\pard\\qc\\cf1\\f1\\fs28 "
    "Caf\\'e9 \\u8364?\\u937?\\par\r\n}\r\n";

TEST(RtfCodec, ReadsWhatTheEditorsWrite) {
  QTextDocument Document;
  LoadRichText(Document, EditorRtf);
  EXPECT_EQ(Document.toPlainText().toStdU16String(),
            u"Ring twice, then wait no {x}\\\nCaf\u00E9 \u20AC\u03A9");
  // The closing \par ends the second paragraph and does not open an empty third one.
  EXPECT_EQ(Document.blockCount(), 2);
  EXPECT_TRUE(FormatAt(Document, "twice").fontWeight() >= QFont::Bold);
  EXPECT_FALSE(FormatAt(Document, "Ring").fontWeight() >= QFont::Bold);
  EXPECT_TRUE(FormatAt(Document, "then").fontItalic());
  EXPECT_TRUE(FormatAt(Document, "wait").fontUnderline());
  EXPECT_TRUE(FormatAt(Document, "no").fontStrikeOut());
  EXPECT_EQ(FormatAt(Document, "Ring").fontPointSize(), 10);
  const QTextCharFormat Cafe = FormatAt(Document, "Caf");
  EXPECT_EQ(Cafe.fontPointSize(), 14);
  EXPECT_EQ(Cafe.fontFamilies().toStringList().value(0), "Courier New");
  EXPECT_EQ(Cafe.foreground().color(), QColor(255, 0, 0));
  // The alignment may carry vertical flags too, so only the horizontal part is compared.
  EXPECT_EQ(Document.begin().next().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
            Qt::AlignHCenter);
  EXPECT_EQ(Document.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

TEST(RtfCodec, WritesWhatItReadsBack) {
  QTextDocument First;
  LoadRichText(First, EditorRtf);
  const std::string Written = DocumentToRtf(First);
  EXPECT_TRUE(IsRichText(Written));
  EXPECT_NE(Written.find("Caf\\'e9"), std::string::npos) << "Windows-1252 as \\'hh";
  EXPECT_NE(Written.find("\\'80"), std::string::npos) << "the euro sign is in the code page";
  EXPECT_NE(Written.find("\\u937?"), std::string::npos) << Written;
  QTextDocument Second;
  LoadRichText(Second, Written);
  EXPECT_EQ(Second.toPlainText(), First.toPlainText());
  // Weight is compared as bold or not, since that is what RTF's \b can carry.
  for (const char* Word : {"Ring", "twice", "then", "wait", "no", "Caf"}) {
    const QTextCharFormat A = FormatAt(First, Word), B = FormatAt(Second, Word);
    EXPECT_EQ(A.fontWeight() >= QFont::Bold, B.fontWeight() >= QFont::Bold) << Word;
    EXPECT_EQ(A.fontItalic(), B.fontItalic()) << Word;
    EXPECT_EQ(A.fontUnderline(), B.fontUnderline()) << Word;
    EXPECT_EQ(A.fontStrikeOut(), B.fontStrikeOut()) << Word;
    EXPECT_EQ(A.fontPointSize(), B.fontPointSize()) << Word;
    EXPECT_EQ(A.foreground().color(), B.foreground().color()) << Word;
  }
  EXPECT_EQ(Second.begin().next().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
            Qt::AlignHCenter);
  // This document has formatting, so the stored form must remain RTF.
  EXPECT_EQ(StoredRichText(Second).substr(0, 5), "{\\rtf");
}

TEST(RtfCodec, PlainTextStaysPlain) {
  // Each case gives the bytes stored, the text shown and the bytes stored again. Line ends turn
  // from CRLF to a single newline and back, braces alone do not make a text RTF, and the byte E9
  // is read and written as Windows-1252.
  const struct {
    const char* Stored;
    const char16_t* Shown;
    const char* Kept;
  } Cases[] = {
      {"Turn left\r\nat the oak", u"Turn left\nat the oak", "Turn left\r\nat the oak"},
      {"Back door {ring}", u"Back door {ring}", "Back door {ring}"},
      {"Caf\xE9", u"Caf\u00E9", "Caf\xE9"},
      {"", u"", ""},
  };
  for (const auto& Case : Cases) {
    QTextDocument Document;
    LoadRichText(Document, Case.Stored);
    EXPECT_EQ(Document.toPlainText().toStdU16String(), Case.Shown) << Case.Stored;
    EXPECT_EQ(StoredRichText(Document), Case.Kept) << Case.Stored;
  }
  // RTF without any formatting is stored plainly once edited.
  QTextDocument Document;
  // The generator and info groups describe the file, so their content must not reach the text. The
  // last \par again adds no empty line.
  LoadRichText(Document,
               "{\\rtf1\\ansi{\\*\\generator x;}{\\info{\\author Y}}Hello\\par\r\nthere\\par}");
  EXPECT_EQ(Document.toPlainText(), "Hello\nthere");
  EXPECT_EQ(StoredRichText(Document), "Hello\r\nthere");
}

// Holds an editor with "left bold right" at 10 pt, where only the middle word is bold, italic and
// underlined. A change can thus be checked on one word and its absence on a neighbour.
class RichTextCommands : public ::testing::Test {
 protected:
  RichTextCommands() {
    LoadRichText(*Edit.document(),
                 "{\\rtf1\\ansi\\pard\\fs20 left \\b\\i\\ul bold\\b0\\i0\\ulnone  right\\par}");
  }
  // The first setPosition moves both ends of the selection and the second only the free end:
  // "bold" starts at 5, so 5 to 9 is selected. textCursor() returns a copy, so the selection takes
  // effect only once it is set back. The word must be in the text.
  void Select(const QString& Word) {
    QTextCursor Cursor = Edit.textCursor();
    const int At = Edit.toPlainText().indexOf(Word);
    Cursor.setPosition(At);
    Cursor.setPosition(At + Word.size(), QTextCursor::KeepAnchor);
    Edit.setTextCursor(Cursor);
  }
  QTextEdit Edit;
};

TEST_F(RichTextCommands, LargerSmallerRegularAndFont) {
  Select("left");
  EXPECT_TRUE(RichTextResize(Edit, 2));
  EXPECT_EQ(FormatAt(*Edit.document(), "left").fontPointSize(), 12);
  EXPECT_EQ(FormatAt(*Edit.document(), "right").fontPointSize(), 10) << "only the selection";
  Select("right");
  EXPECT_TRUE(RichTextResize(Edit, -2));
  EXPECT_EQ(FormatAt(*Edit.document(), "right").fontPointSize(), 8);

  QTextCursor Empty = Edit.textCursor();
  Empty.clearSelection();
  Edit.setTextCursor(Empty);
  // The whole document as RTF, so a change to either text or formatting would show in the
  // comparison below.
  const QString Before = QString::fromStdString(DocumentToRtf(*Edit.document()));
  EXPECT_FALSE(RichTextResize(Edit, 2));
  EXPECT_EQ(QString::fromStdString(DocumentToRtf(*Edit.document())), Before)
      << "an empty selection changes nothing";

  Select("bold");
  RichTextRegular(Edit);
  const QTextCharFormat Regular = FormatAt(*Edit.document(), "bold");
  EXPECT_FALSE(Regular.fontWeight() >= QFont::Bold);
  EXPECT_FALSE(Regular.fontItalic());
  EXPECT_FALSE(Regular.fontUnderline());

  // The previous step left "bold" plain, so the italic found afterwards must come from this font.
  QFont Font("Courier New", 16);
  Font.setItalic(true);
  RichTextApplyFont(Edit, Font, QColor(0, 0, 255));
  const QTextCharFormat Applied = FormatAt(*Edit.document(), "bold");
  EXPECT_EQ(Applied.fontFamilies().toStringList().value(0), "Courier New");
  EXPECT_EQ(Applied.fontPointSize(), 16);
  EXPECT_TRUE(Applied.fontItalic());
  EXPECT_EQ(Applied.foreground().color(), QColor(0, 0, 255));
  EXPECT_FALSE(FormatAt(*Edit.document(), "left").fontItalic());
}

TEST(RtfCodec, BulletedParagraphsAreKept) {
  // As a word processor writes them: the bullet lasts from \pnlvlblt to the next \pard.
  constexpr const char* WordPad =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
      "\\viewkind4\\uc1\\pard\\f0\\fs20 Drivers:\\par\r\n"
      "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-"
      "720\\li720 "
      "Ring twice\\par\r\n{\\pntext\\f1\\'B7\\tab}Use the side door\\par\r\n\\pard "
      "Thanks\\par\r\n}\r\n";
  QTextDocument Document;
  LoadRichText(Document, WordPad);
  EXPECT_EQ(Document.toPlainText(), "Drivers:\nRing twice\nUse the side door\nThanks");
  const auto Listed = [&](int Number) {
    return Document.findBlockByNumber(Number).textList() != nullptr;
  };
  EXPECT_FALSE(Listed(0));
  EXPECT_TRUE(Listed(1));
  EXPECT_TRUE(Listed(2));
  // The same list object for both paragraphs, not two lists of one item each.
  EXPECT_EQ(Document.findBlockByNumber(1).textList(), Document.findBlockByNumber(2).textList())
      << "one list";
  EXPECT_FALSE(Listed(3));

  // Written and read again, and toggled off in the editor.
  const std::string Stored = StoredRichText(Document);
  ASSERT_TRUE(IsRichText(Stored)) << "a list is formatting";
  QTextDocument Again;
  LoadRichText(Again, Stored);
  EXPECT_EQ(Again.toPlainText(), Document.toPlainText());
  EXPECT_TRUE(Again.findBlockByNumber(1).textList() && Again.findBlockByNumber(2).textList());
  EXPECT_FALSE(Again.findBlockByNumber(3).textList());
  QTextEdit Edit;
  LoadRichText(*Edit.document(), Stored);
  // A bare cursor without a selection: the toggle works on the paragraph it stands in. Paragraph 1
  // is in the list and leaves it; paragraph 3 is not and gets a bullet.
  QTextCursor Cursor(Edit.document()->findBlockByNumber(1));
  Edit.setTextCursor(Cursor);
  RichTextToggleBullets(Edit);
  EXPECT_FALSE(Edit.document()->findBlockByNumber(1).textList());
  Cursor = QTextCursor(Edit.document()->findBlockByNumber(3));
  Edit.setTextCursor(Cursor);
  RichTextToggleBullets(Edit);
  EXPECT_TRUE(Edit.document()->findBlockByNumber(3).textList());
}

}  // namespace
}  // namespace bv
