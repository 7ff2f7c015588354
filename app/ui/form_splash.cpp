/*
 * Shows start-up progress in a fixed-size window that the starting code updates synchronously.
 * Each step is painted before the call returns, as start-up work may keep the event loop from
 * running.
 */
#include "app/ui/form_splash.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>

#include "app/ui/application.h"
#include "ui_form_splash.h"

namespace bv {

TFormSplash::TFormSplash(QWidget* Parent)
    : QWidget(Parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::TFormSplash>()) {
  ui->setupUi(this);
  setFixedSize(386, 266);
  // A click closes the window but leaves the object alive, so later steps can still be written to
  // it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Without a primary screen the window keeps its default position.
  if (const QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->geometry().center() - rect().center());
}

TFormSplash::~TFormSplash() = default;

void TFormSplash::SetCurrentOperation(std::string_view Text) {
  ui->LabelCurrentOperation->setText(QString::fromLatin1(Text.data(), qsizetype(Text.size())));
  repaint();
  // Lets pending paint and system events through but holds clicks and keys back, so no user input
  // is handled in the middle of a start-up step.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QString TFormSplash::CurrentOperation() const {
  return ui->LabelCurrentOperation->text();
}

void TFormSplash::showEvent(QShowEvent* Event) {
  ui->LabelVersion->setText(QString("Version: ") + ProgramVersion);
  QWidget::showEvent(Event);
}

void TFormSplash::mousePressEvent(QMouseEvent* Event) {
  close();
  Event->accept();
}

}  // namespace bv
