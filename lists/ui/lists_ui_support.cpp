#include "lists/ui/lists_ui_support.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include "app/ui/qt_text.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"

namespace bv {

QPushButton* AddOKCancel(QDialog& Dialog, QBoxLayout& Layout) {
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
  return OK;
}

void FillPickList(QComboBox& Combo, cairn::TDataSet& DataSet, std::string_view TextField,
                  std::string_view CodeField) {
  const QSignalBlocker Quiet(Combo);
  Combo.clear();
  if (!DataSet.Active()) return;
  const cairn::TBookmark Start = DataSet.IsEmpty() ? cairn::TBookmark() : DataSet.GetBookmark();
  DataSet.DisableControls();
  cairn::TField* Text = DataSet.FieldByName(TextField);
  cairn::TField* Code = DataSet.FieldByName(CodeField);
  for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
    Combo.addItem(ToQString(Text->AsString()), ToQString(Code->AsString()));
  if (!Start.empty()) DataSet.GotoBookmark(Start);
  DataSet.EnableControls();
  Combo.setCurrentIndex(-1);
}

TWaitCursor::TWaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
  QApplication::restoreOverrideCursor();
}

}  // namespace bv
