/*
 * Drives one notice window through a long loop: BeginProgress opens it, StepProgress repaints it
 * and takes events, EndProgress closes it. The calls must be paired, since FProgressDepth counts
 * nested progresses and only the outermost pair sets and restores modality and cursor. Cancel and
 * Escape just set FCancelled; the loop learns of it from StepProgress's answer and has to stop
 * itself.
 */
#include "app/ui/form_message.h"

#include <QApplication>
#include <QPushButton>

#include "app/notice_progress.h"
#include "app/ui/qt_text.h"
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
  ui->ButtonCancel->hide();
  connect(ui->ButtonCancel, &QPushButton::clicked, this, [this] { FCancelled = true; });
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
QPushButton* TFormMessage::ButtonCancel() const {
  return ui->ButtonCancel;
}

void TFormMessage::BeginProgress(const std::string& Title, int64_t Total, bool CanCancel) {
  // Override cursors form a stack, so one is pushed here and one popped in EndProgress. A nested
  // progress leaves FCancelled alone, so a Cancel pressed earlier still counts. Modality takes
  // effect when a window is shown, hence before show() below.
  if (FProgressDepth++ == 0) {
    FCancelled = false;
    setWindowModality(Qt::ApplicationModal);
    QApplication::setOverrideCursor(Qt::BusyCursor);
  }
  FTotal = Total;
  FCanCancel = CanCancel;
  ui->Label1->setText(ToQString(Title));
  ui->Label1->show();
  // A range of 0 to 0 makes Qt draw a busy bar for an unknown total. Otherwise the bar counts
  // percent, because a 64-bit total may not fit its int range.
  ui->RzProgressBarSaveStatus->setRange(0, Total > 0 ? 100 : 0);
  ui->RzProgressBarSaveStatus->setValue(0);
  ui->RzProgressBarSaveStatus->show();
  ui->LabelRecordCount->show();
  ui->LabelMessage->clear();
  ui->LabelMessage->show();
  ui->ButtonCancel->setVisible(CanCancel);
  ui->ButtonCancel->setEnabled(true);
  ShowCount(0);
  show();
  raise();
  FSinceRepaint.start();
  QCoreApplication::processEvents();
}

void TFormMessage::ShowCount(int64_t Done) {
  ui->LabelRecordCount->setText(FTotal > 0 ? QString("%1 of %2").arg(Done).arg(FTotal)
                                           : QString::number(Done));
  if (FTotal > 0) ui->RzProgressBarSaveStatus->setValue(ProgressPercent(Done, FTotal));
}

bool TFormMessage::StepProgress(int64_t Done, int64_t Total, const std::string& Step) {
  // A nested progress may have left its own total behind; the outer loop's next step puts its
  // range back.
  if (Total != FTotal) {
    FTotal = Total;
    ui->RzProgressBarSaveStatus->setRange(0, Total > 0 ? 100 : 0);
  }
  // Repainting every row would cost more than the row; the events are still taken each time,
  // so that Cancel is seen at once.
  if (FSinceRepaint.elapsed() >= 40 || (FTotal > 0 && Done >= FTotal)) {
    // The last row is painted whatever the clock says: 340 of 340 shows even 5 ms after the
    // repaint before it.
    ShowCount(Done);
    ui->LabelMessage->setText(ToQString(Step));
    FSinceRepaint.restart();
  }
  QCoreApplication::processEvents();
  return !(FCanCancel && FCancelled);
}

void TFormMessage::EndProgress() {
  // An end without a begin is ignored. At depth 2 the count falls to 1 and the window stays up for
  // the outer progress.
  if (FProgressDepth == 0 || --FProgressDepth > 0) return;
  hide();
  setWindowModality(Qt::NonModal);
  ui->ButtonCancel->hide();
  ui->RzProgressBarSaveStatus->hide();
  ui->LabelRecordCount->hide();
  ui->Label1->hide();
  ui->LabelMessage->hide();
  QApplication::restoreOverrideCursor();
}

void TFormMessage::reject() {
  // Escape cancels a progress that may be cancelled; the window itself stays until it ends.
  if (InProgress()) {
    if (FCanCancel) FCancelled = true;
    return;
  }
  QDialog::reject();
}

}  // namespace bv
