/*
 * Builds a small dialog in code, with a title, the version text and one button that closes it.
 */
#include "clients/ui/form_about.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/application.h"

namespace bv {

TAboutForm::TAboutForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("AboutForm");
  setWindowTitle("About...");
  auto* Layout = new QVBoxLayout(this);
  auto* Logo = new QLabel("Brondevalle", this);
  Logo->setObjectName("ImageLogo");
  Logo->setAlignment(Qt::AlignCenter);
  Logo->setStyleSheet("font-size: 20pt; color: #2a5d8f; padding: 12px;");
  Layout->addWidget(Logo);
  auto* Version = new QLabel(QString("Version: ") + ProgramVersion, this);
  Version->setObjectName("LabelVersion");
  Version->setAlignment(Qt::AlignCenter);
  Layout->addWidget(Version);
  auto* Buttons = new QHBoxLayout;
  // This stretch and the one after the button share the spare width, which keeps the button
  // centred when the dialog is widened.
  Buttons->addStretch();
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  // As the default button it also answers Enter.
  Close->setDefault(true);
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  Buttons->addWidget(Close);
  Buttons->addStretch();
  Layout->addLayout(Buttons);
  setMinimumWidth(280);
}

}  // namespace bv
