/*
 * Binds a rich text memo to the Status_Comments field of the service applications' data source and
 * flushes it into the row whenever the dialog ends through done.
 */
#include "clients/ui/form_app_comments.h"

#include <QPushButton>

#include "app/data_module1.h"
#include "app/ui/db_rich_edit.h"
#include "ui_form_app_comments.h"

namespace bv {

TFormAppComments::TFormAppComments(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TFormAppComments>()) {
  ui->setupUi(this);
  setObjectName("FormAppComments");
  ui->DBMemoComments->SetDataSource(&Module.DataSource("DataSourceServiceApps"));
  ui->DBMemoComments->SetDataField("Status_Comments");
  connect(ui->BitBtnClose, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here, where the generated Ui class is complete, because the unique_ptr has to delete it.
TFormAppComments::~TFormAppComments() = default;

TDBRichEdit* TFormAppComments::Memo() const { return ui->DBMemoComments; }

void TFormAppComments::done(int Result) {
  // What was typed stays in the row being edited.
  ui->DBMemoComments->UpdateRecord();
  QDialog::done(Result);
}

}  // namespace bv
