#pragma once
// OK and Cancel at the foot of the daily run's small dialogs: named ButtonOK and ButtonCancel,
// with their mnemonics, OK the default; they accept and reject the dialog.

class QBoxLayout;
class QDialog;
class QDialogButtonBox;

namespace bv {

QDialogButtonBox* AddOKCancelButtons(QDialog& Dialog, QBoxLayout& Layout);

}  // namespace bv
