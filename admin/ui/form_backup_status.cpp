/*
 * Runs a TDatabaseBackup within the button's click and shows how it goes. The backup reports each
 * step through OnStatus, which writes it to the panel with ShowOperation and lets the window
 * paint, since Run does not return to the event loop until it is over. Success, with any missing
 * tables, and failure end up in the same panel, after which the button and the bar go back to
 * idle.
 */
#include "admin/ui/form_backup_status.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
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
  auto* Fields = new QFormLayout;
  Fields->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  FOperation = new QLabel(this);
  FOperation->setObjectName("PanelOperation");
  FOperation->setFrameShape(QFrame::StyledPanel);
  // A margin keeps the descenders of the last line (the underscores of table names) inside
  // the frame.
  FOperation->setMargin(FOperation->fontMetrics().descent() + 2);
  FOperation->setMinimumWidth(FOperation->fontMetrics().averageCharWidth() * 60);
  // Two lines of text plus the margin above and below: with a line spacing of 17 and a margin of 6
  // that is 34 + 12 = 46 pixels.
  FOperation->setMinimumHeight(FOperation->fontMetrics().lineSpacing() * 2 +
                               2 * FOperation->margin());
  FOperation->setWordWrap(true);
  FOperation->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FOperation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* OperationLabel = new QLabel("Status:", this);
  OperationLabel->setBuddy(FOperation);
  Fields->addRow(OperationLabel, FOperation);
  FActivity = new QProgressBar(this);
  FActivity->setObjectName("ActivityIndicator");
  FActivity->setTextVisible(false);
  // A range of 0 to 1 at value 0 is an empty, resting bar. ButtonBackupClick switches to 0 to 0,
  // which Qt shows as a moving busy bar.
  FActivity->setRange(0, 1);
  FActivity->setValue(0);
  auto* ActivityLabel = new QLabel("Activity:", this);
  ActivityLabel->setBuddy(FActivity);
  Fields->addRow(ActivityLabel, FActivity);
  Layout->addLayout(Fields);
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
  // Asks for painting at once, because the event loop gets no turn before Run starts.
  repaint();
  TDatabaseBackup Backup(FModule);
  Backup.OnStatus = [this](const std::string& Status) {
    ShowOperation(ToQString(Status));
    // Lets painting through but holds back clicks and keys, so a press on Close waits until the
    // backup is over.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  try {
    Backup.Run();
    // The tables of modules this installation lacks stay named under the last step.
    QString Text = FOperation->text();
    for (const std::string& Missing : Backup.Missing())
      Text += "\nNot in this database: " + ToQString(Missing);
    ShowOperation(Text);
  } catch (const std::exception& E) {
    LogException("ButtonBackupClick", std::current_exception());
    // The panel is set before the prompt and still shows the error once the prompt is closed.
    ShowOperation(ToQString(E.what()));
    FModule.Prompt().Show(pkError, E.what());
  }
  FBackup->setEnabled(true);
  FActivity->setRange(0, 1);
  FActivity->setValue(0);
}

// The dialog grows to the whole status text, so no line of it is cut off.
void TFormBackupStatus::ShowOperation(const QString& Text) {
  FOperation->setText(Text);
  QLayout* Own = layout();
  // Lays out again at once with the new text; otherwise the height below could be that of the old
  // text.
  Own->activate();
  // The label wraps, so its height depends on the width; the layout is asked for the height at the
  // window's present width.
  const int Needed =
      Own->hasHeightForWidth() ? Own->totalHeightForWidth(width()) : sizeHint().height();
  // Only grows: a text needing 240 in a window 180 high makes it 240, and a shorter text later
  // leaves it there.
  if (Needed > height()) resize(width(), Needed);
}

}  // namespace bv
