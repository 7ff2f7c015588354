#pragma once
// Rich text of the memo editors (directions, preferences, notes) as the data keeps it: the RTF
// subset the editors write (fonts, sizes, colours, bold, italic, underline, strike-out, paragraph
// alignment, bulleted paragraphs, Windows-1252 text with \'hh and \u escapes) read into and written
// from a QTextDocument. Text that is not RTF stays plain, and a document without formatting is
// stored as plain text again.
//
// Beside the codec: the formatting commands of the editors' pop-up menus, on one QTextEdit.

#include <QColor>
#include <QFont>
#include <string>
#include <string_view>

class QTextDocument;
class QTextEdit;

namespace bv {

// The stored text begins an RTF group ("{\rtf").
bool IsRichText(std::string_view Stored);
// Replaces the document's content by the stored text: RTF read as such, anything else as plain
// text (CR LF or LF between lines). Unknown control words and destinations are skipped.
void LoadRichText(QTextDocument& Document, std::string_view Stored);
// The document as RTF (Windows-1252, CR LF between the lines of the RTF text).
std::string DocumentToRtf(const QTextDocument& Document);
// What the data keeps: plain text (lines joined by CR LF) when nothing in the document differs
// from its default font and left alignment, else RTF.
std::string StoredRichText(const QTextDocument& Document);

// "Regular": the selection loses bold, italic, underline and strike-out.
void RichTextRegular(QTextEdit& Edit);
// The selection's font size grows or shrinks by Points; false (nothing done) when the selection
// is empty.
bool RichTextResize(QTextEdit& Edit, int Points);
// The font dialog's choice applied to the selection: name, size, style and colour.
void RichTextApplyFont(QTextEdit& Edit, const QFont& Font, const QColor& Colour);
// The paragraphs of the selection become bulleted, or plain again when the first already is.
void RichTextToggleBullets(QTextEdit& Edit);

}  // namespace bv
