/*
 * Builds an editor dialog in code around one QTextEdit. The constructor loads the stored text into
 * the document, makes a format bar whose actions change the selection or the cursor's format, and
 * links the bar back to the cursor. Stored() converts the document again at each call, so it
 * reflects the text as it stands at that moment.
 */
#include "schedules/ui/form_rich_text_editor.h"

#include <QAction>
#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QPushButton>
#include <QTextEdit>
#include <QToolBar>

#include "app/ui/rtf_codec.h"

namespace bv {

TFormRichTextEditor::TFormRichTextEditor(const QString& Caption, std::string_view Stored,
                                         QWidget* Parent)
    : QDialog(Parent), FEdit(new QTextEdit(this)) {
  setObjectName("FormRichTextEditor");
  setWindowTitle(Caption);
  FEdit->setObjectName("RichEditor");
  LoadRichText(*FEdit->document(), Stored);
  auto* Bar = new QToolBar(this);
  Bar->setObjectName("FormatBar");
  const auto Toggle = [this, Bar](const char* Name, const QString& Text, const char* Key,
                                  const std::function<void(QTextCharFormat&, bool)>& Apply) {
    QAction* A = Bar->addAction(Text);
    A->setObjectName(Name);
    A->setShortcut(QKeySequence(Key));
    A->setCheckable(true);
    // Connected to triggered, not toggled: the cursor tracking below calls setChecked, which must
    // not write a format back into the text.
    connect(A, &QAction::triggered, this, [this, Apply](bool On) {
      QTextCharFormat Format;
      Apply(Format, On);
      // Merging changes only the property set in Format, so pressing Bold on italic text leaves it
      // italic.
      FEdit->mergeCurrentCharFormat(Format);
    });
  };
  Toggle("ActionBold", "&Bold", "Ctrl+B",
         [](QTextCharFormat& F, bool On) { F.setFontWeight(On ? QFont::Bold : QFont::Normal); });
  Toggle("ActionItalic", "&Italic", "Ctrl+I", [](QTextCharFormat& F, bool On) { F.setFontItalic(On); });
  Toggle("ActionUnderline", "&Underline", "Ctrl+U",
         [](QTextCharFormat& F, bool On) { F.setFontUnderline(On); });
  Bar->addSeparator();
  Bar->addAction("Regular", this, [this] { RichTextRegular(*FEdit); })->setObjectName("ActionRegular");
  Bar->addAction("Larger", this, [this] { RichTextResize(*FEdit, 2); })->setObjectName("ActionLarger");
  Bar->addAction("Smaller", this, [this] { RichTextResize(*FEdit, -2); })->setObjectName("ActionSmaller");
  Bar->addAction("&Font...", this, [this] {
       QFont Font = FEdit->currentFont();
       // A cancelled dialog leaves the text as it is. The color is passed along from the cursor
       // because the dialog returns only a font.
       if (FontDialog(Font)) RichTextApplyFont(*FEdit, Font, FEdit->textColor());
     })->setObjectName("ActionFont");
  // Assigned after the Font action is connected; the action looks the member up when it is
  // pressed, so a replacement set later is used too.
  FontDialog = [this](QFont& Font) {
    bool OK = false;
    Font = QFontDialog::getFont(&OK, Font, this);
    return OK;
  };
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->button(QDialogButtonBox::Ok)->setObjectName("ButtonOK");
  Buttons->button(QDialogButtonBox::Cancel)->setObjectName("ButtonCancel");
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(Bar);
  Layout->addWidget(FEdit, 1);
  Layout->addWidget(Buttons);
  // The format bar's toggles follow the text at the cursor.
  connect(FEdit, &QTextEdit::currentCharFormatChanged, this, [Bar](const QTextCharFormat& F) {
    // Weights heavier than bold also show as pressed; a demi-bold text does not.
    Bar->findChild<QAction*>("ActionBold")->setChecked(F.fontWeight() >= QFont::Bold);
    Bar->findChild<QAction*>("ActionItalic")->setChecked(F.fontItalic());
    Bar->findChild<QAction*>("ActionUnderline")->setChecked(F.fontUnderline());
  });
  resize(560, 380);
}

std::string TFormRichTextEditor::Stored() const { return StoredRichText(*FEdit->document()); }

}  // namespace bv
