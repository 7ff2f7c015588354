#pragma once
// A larger editor for a rich text: a format bar (bold, italic, underline, regular, larger,
// smaller, font) over a copy of the text; OK hands the edited text back as it is to be stored.

#include <QDialog>
#include <functional>
#include <string>

class QFont;
class QTextEdit;

namespace bv {

class TFormRichTextEditor : public QDialog {
  Q_OBJECT
 public:
  TFormRichTextEditor(const QString& Caption, std::string_view Stored, QWidget* Parent = nullptr);
  // The text as stored (plain when it carries no formatting).
  std::string Stored() const;
  QTextEdit& Editor() const { return *FEdit; }
  // The font dialog; a test answers it (true: the font chosen).
  std::function<bool(QFont& Font)> FontDialog;

 private:
  QTextEdit* FEdit;
};

}  // namespace bv
