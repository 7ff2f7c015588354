#include "app/ui/form_message.h"

#include "ui_form_message.h"

namespace bv {

TFormMessage::TFormMessage(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::TFormMessage>()) {
  ui->setupUi(this);
  ui->RzProgressBarSaveStatus->setValue(0);
  ui->Label1->hide();
  ui->RzProgressBarSaveStatus->hide();
  ui->LabelRecordCount->hide();
  ui->LabelMessage->hide();
}

TFormMessage::~TFormMessage() = default;

QLabel* TFormMessage::Label1() const {
  return ui->Label1;
}
QProgressBar* TFormMessage::RzProgressBarSaveStatus() const {
  return ui->RzProgressBarSaveStatus;
}
QLabel* TFormMessage::LabelRecordCount() const {
  return ui->LabelRecordCount;
}
QLabel* TFormMessage::LabelMessage() const {
  return ui->LabelMessage;
}

}  // namespace bv
