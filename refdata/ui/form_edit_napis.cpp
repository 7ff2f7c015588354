#include "refdata/ui/form_edit_napis.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"

namespace bv {

namespace {
// The row's bookkeeping, which the editor does not offer.
bool Bookkeeping(const std::string& Name) {
  const QString Upper = ToQString(Name).toUpper();
  for (const char* Hidden : {"RECORD_ID", "PERSON_ID", "USER_ID", "CREATE_DATE", "LAST_UPDATED"})
    if (Upper == Hidden) return true;
  return false;
}
}  // namespace

TFormEditNAPIS::TFormEditNAPIS(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormEditNAPIS");
  setWindowTitle("Manage NAPIS Entry");
  resize(640, 640);
  auto* Layout = new QVBoxLayout(this);
  FScroll = new QScrollArea(this);
  FScroll->setWidgetResizable(true);
  Layout->addWidget(FScroll, 1);
  auto* Buttons = new QDialogButtonBox(this);
  QPushButton* OK = Buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
}

void TFormEditNAPIS::Rebuild() {
  cairn::TDataSource& Source = FModule.DataSource("DataSourceNAPIS");
  cairn::TCairnQuery& Query = FModule.Query("QueryNAPIS");
  auto* Body = new QWidget;
  auto* Form = new QFormLayout(Body);
  for (int I = 0; I < Query.FieldCount(); ++I) {
    cairn::TField& Field = *Query.Fields()[I];
    if (!Field.Visible() || Bookkeeping(Field.FieldName())) continue;
    QWidget* Control;
    if (Field.DataType() == cairn::ftBoolean) {
      auto* Box = new TDBCheckBox(QString(), Body);
      Box->SetDataSource(&Source);
      Box->SetDataField(Field.FieldName());
      Control = Box;
    } else {
      auto* Edit = new TDBEdit(Body);
      Edit->SetDataSource(&Source);
      Edit->SetDataField(Field.FieldName());
      Control = Edit;
    }
    Control->setObjectName(ToQString("Field_" + Field.FieldName()));
    auto* Label = new QLabel(ToQString(Field.DisplayLabel() + ":"), Body);
    Label->setBuddy(Control);
    Form->addRow(Label, Control);
  }
  FScroll->setWidget(Body);
}

void TFormEditNAPIS::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  Rebuild();
  if (QWidget* First = FScroll->widget() ? FScroll->widget()->findChild<QWidget*>() : nullptr)
    First->setFocus();
}

}  // namespace bv
