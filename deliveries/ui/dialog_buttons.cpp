/*
 * Adds an OK/Cancel row to a dialog, with OK as the default button and both wired to accept and
 * reject.
 */
#include "deliveries/ui/dialog_buttons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace bv {

QDialogButtonBox* AddOKCancelButtons(QDialog& Dialog, QBoxLayout& Layout) {
  // The dialog is the parent and deletes the box, so callers must not delete the pointer they get
  // back.
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &Dialog);
  QPushButton* OK = Buttons->button(QDialogButtonBox::Ok);
  OK->setObjectName("ButtonOK");
  OK->setText("&OK");
  OK->setDefault(true);
  QPushButton* Cancel = Buttons->button(QDialogButtonBox::Cancel);
  Cancel->setObjectName("ButtonCancel");
  Cancel->setText("&Cancel");
  QObject::connect(Buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
  QObject::connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
  Layout.addWidget(Buttons);
  return Buttons;
}

}  // namespace bv
