/*
 * Keeps a set of radio buttons and one dataset field in step through a data link. A change of row
 * or dataset state runs ShowField, which checks the button whose code matches. A click runs
 * Clicked, which enters edit mode, settles the check marks and then calls Modified and
 * UpdateRecord, in that order, to have the update callback store the checked button's code.
 */
#include "app/ui/db_radio_group.h"

#include <QButtonGroup>
#include <QLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/ui/qt_text.h"
#include "engine/access/dataset/field.h"

namespace bv {

TDBRadioGroup::TDBRadioGroup(const QString& Title, QWidget* Parent) : QGroupBox(Title, Parent) {
  new QVBoxLayout(this);
  FDataLink.SetOnDataChange([this](cairn::TFieldDataLink&) { ShowField(); });
  FDataLink.SetOnActiveChange([this](cairn::TFieldDataLink&) { ShowField(); });
  FDataLink.SetOnUpdateData([this](cairn::TFieldDataLink& Link) {
    cairn::TField* Field = Link.Field();
    if (!Field) return;
    for (QRadioButton* Button : findChildren<QRadioButton*>())
      if (Button->isChecked()) Field->SetAsString(FromQString(Button->property("value").toString()));
  });
}

QRadioButton* TDBRadioGroup::AddButton(const QString& Caption, const QString& Code) {
  auto* Button = new QRadioButton(Caption, this);
  Button->setProperty("value", Code);
  // Exclusive among themselves only: no button checked stands for a code not in the group.
  Button->setAutoExclusive(false);
  layout()->addWidget(Button);
  connect(Button, &QRadioButton::clicked, this, [this, Button] { Clicked(Button); });
  ShowField();
  return Button;
}

void TDBRadioGroup::ClearButtons() {
  for (QRadioButton* Button : findChildren<QRadioButton*>()) delete Button;
}

void TDBRadioGroup::ShowField() {
  const cairn::TField* Field = FDataLink.Field();
  // A null field and an empty string both give an empty code, which checks no button, not even one
  // added with an empty code.
  const QString Code = Field && !Field->IsNull() ? ToQString(Field->AsString()) : QString();
  FShowing = true;
  for (QRadioButton* Button : findChildren<QRadioButton*>())
    Button->setChecked(!Code.isEmpty() && Button->property("value").toString() == Code);
  FShowing = false;
}

void TDBRadioGroup::Clicked(QRadioButton* Button) {
  if (FShowing) return;
  if (FDataLink.ReadOnly() || !FDataLink.Edit()) {
    ShowField();
    return;
  }
  FShowing = true;
  // As the buttons are not exclusive, a click toggles: clicking the one already checked has just
  // unchecked it, and this loop checks it again.
  for (QRadioButton* Other : findChildren<QRadioButton*>()) Other->setChecked(Other == Button);
  FShowing = false;
  FDataLink.Modified();
  FDataLink.UpdateRecord();
}

}  // namespace bv
