/*
 * A reusable progress window is built on the first step, shown again whenever a step finds it
 * hidden, and hidden at the end. Cancelling only sets a flag, which the caller learns from the
 * next returned value and must act on itself.
 */
#include "refdata/ui/change_progress.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>

#include "app/ui/form_message.h"
#include "app/ui/qt_text.h"

namespace bv {

TChangeProgressWindow::TChangeProgressWindow(QWidget* Parent) : FParent(Parent) {}

TChangeProgressWindow::~TChangeProgressWindow() = default;

bool TChangeProgressWindow::Step(const std::string& Step, int Percent) {
  if (!FWindow) {
    FWindow = std::make_unique<TFormMessage>(FParent);
    FWindow->setWindowModality(Qt::ApplicationModal);
    FWindow->Label1()->setText("Updating the records that use this code. Please wait.");
    FWindow->LabelRecordCount()->hide();
    FCancel = new QPushButton("&Cancel", FWindow.get());
    FCancel->setObjectName("ButtonCancel");
    FWindow->layout()->addWidget(FCancel);
    QObject::connect(FCancel, &QPushButton::clicked, [this] { FCancelled = true; });
    FCancelled = false;
  }
  if (!FWindow->isVisible()) {
    // The window is reused, so a Cancel from an earlier change must not stop this one.
    FCancelled = false;
    FWindow->show();
  }
  if (!Step.empty()) FWindow->LabelMessage()->setText(ToQString(Step));
  FWindow->RzProgressBarSaveStatus()->setValue(Percent);
  // Delivers a waiting click on Cancel before the flag is read.
  QCoreApplication::processEvents();
  return !FCancelled;
}

void TChangeProgressWindow::End() {
  if (FWindow) FWindow->hide();
}

}  // namespace bv
