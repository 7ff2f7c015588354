#include "admin/ui/form_backup_status.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/database_backup.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/qt_text.h"

namespace bv {

TFormBackupStatus::TFormBackupStatus(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormBackupStatus");
  setWindowTitle("Backup Status");
  auto* Layout = new QVBoxLayout(this);
  FOperation = new QLabel(this);
  FOperation->setObjectName("PanelOperation");
  FOperation->setFrameShape(QFrame::StyledPanel);
  FOperation->setMinimumWidth(FOperation->fontMetrics().averageCharWidth() * 60);
  FOperation->setMinimumHeight(FOperation->fontMetrics().height() * 2);
  FOperation->setWordWrap(true);
  Layout->addWidget(FOperation);
  FActivity = new QProgressBar(this);
  FActivity->setObjectName("ActivityIndicator");
  FActivity->setTextVisible(false);
  FActivity->setRange(0, 1);
  FActivity->setValue(0);
  Layout->addWidget(FActivity);
  FCloud = new QCheckBox("Upload a copy to the cloud", this);
  FCloud->setObjectName("CheckBoxCloud");
  FCloud->setEnabled(false);
  Layout->addWidget(FCloud);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  FBackup = new QPushButton("Backup", this);
  FBackup->setObjectName("ButtonBackup");
  FBackup->setDefault(true);
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Buttons->addWidget(FBackup);
  Buttons->addWidget(Close);
  Layout->addLayout(Buttons);
  connect(FBackup, &QPushButton::clicked, this, &TFormBackupStatus::ButtonBackupClick);
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormBackupStatus::ButtonBackupClick() {
  // The indicator runs and the button waits while the backup goes on.
  FActivity->setRange(0, 0);
  FBackup->setEnabled(false);
  repaint();
  TDatabaseBackup Backup(FModule);
  Backup.OnStatus = [this](const std::string& Status) {
    FOperation->setText(ToQString(Status));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  try {
    Backup.Run();
    // The tables of modules this installation lacks stay named under the last step.
    QString Text = FOperation->text();
    for (const std::string& Missing : Backup.Missing())
      Text += "\nNot in this database: " + ToQString(Missing);
    FOperation->setText(Text);
  } catch (const std::exception& E) {
    LogException("ButtonBackupClick", std::current_exception());
    FOperation->setText(ToQString(E.what()));
    FModule.Prompt().Show(pkError, E.what());
  }
  FBackup->setEnabled(true);
  FActivity->setRange(0, 1);
  FActivity->setValue(0);
}

}  // namespace bv
