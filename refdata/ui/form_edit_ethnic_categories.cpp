/*
 * Edits a list of categories as plain text: showing the dialog loads the list into the memo, and
 * OK splits the memo into lines and saves them. Reading and saving both go through the functions
 * of clients/ethnicity_rules.h, and between the two the memo's text is the only working copy.
 */
#include "refdata/ui/form_edit_ethnic_categories.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "clients/ethnicity_rules.h"

namespace bv {

TFormEditEthnicCategories::TFormEditEthnicCategories(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormEditEthnicCategories");
  setWindowTitle("Edit Ethnic Categories");
  auto* Layout = new QVBoxLayout(this);
  auto* Label = new QLabel("&Racial/Ethnic Categories:", this);
  FMemo = new QPlainTextEdit(this);
  FMemo->setObjectName("MemoEthnicCategories");
  FMemo->setMinimumSize(260, 200);
  Label->setBuddy(FMemo);
  Layout->addWidget(Label);
  Layout->addWidget(FMemo, 1);
  auto* Note = new QLabel(ToQString(CategoryLengthNoteText), this);
  Note->setObjectName("LabelNote");
  Layout->addWidget(Note);
  auto* Buttons = new QDialogButtonBox(this);
  QPushButton* OK = Buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  OK->setObjectName("ButtonOK");
  OK->setAutoDefault(false);
  Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
  connect(OK, &QPushButton::clicked, this, &TFormEditEthnicCategories::ButtonOKClick);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
}

// Loads at each show, so text left from a cancelled round gives way to the saved list.
void TFormEditEthnicCategories::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  QStringList Lines;
  for (const std::string& Line : EthnicCategories(FModule)) Lines << ToQString(Line);
  FMemo->setPlainText(Lines.join('\n'));
  FMemo->setFocus();
}

void TFormEditEthnicCategories::ButtonOKClick() {
  try {
    std::vector<std::string> Lines;
    const QString Text = FMemo->toPlainText();
    // Lines A and B with a final break split into A, B and an empty third line, which is dropped;
    // empty lines in the middle stay.
    if (!Text.isEmpty())
      for (const QString& Line : Text.split('\n')) Lines.push_back(FromQString(Line));
    // A final line break ends the last line; it is no line of its own.
    if (!Lines.empty() && Lines.back().empty()) Lines.pop_back();
    SaveEthnicCategories(FModule, Lines);
    // Reached only when the save did not throw; after a failure the dialog stays open with the
    // typed text.
    accept();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
