/*
 * Shows a name and number and, on OK, dials the number through a modem on a serial port; a second
 * dialog chooses that port. DialNumber runs the whole sequence: it makes the dialog, fills it and
 * shows it modally. The two dialogs work together through the settings file, which Setup and Dial
 * each open anew, so a port saved in Setup is there for the next Dial. The file name and the maker
 * of the port can be replaced for the whole process through static setters.
 */
#include "billing/ui/form_dialer.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ini_file.h"
#include "app/ui/qt_text.h"
#include "billing/modem_dialer.h"

namespace bv {

namespace {

// A static inside a function is constructed at first use, so the setter also works during the
// start-up of other static objects. One value serves all dialers.
std::string& SettingsFile() {
  static std::string Name;
  return Name;
}

TfrmDialer::TPortFactory& PortFactory() {
  static TfrmDialer::TPortFactory Factory;
  return Factory;
}

}  // namespace

void TfrmDialer::SetSettingsFileName(std::string Value) {
  SettingsFile() = std::move(Value);
}

std::string TfrmDialer::SettingsFileName() {
  // An empty name stands for the default file, so setting "" goes back to it.
  return SettingsFile().empty() ? DialerSettingsFileName() : SettingsFile();
}

void TfrmDialer::SetPortFactory(TPortFactory Value) {
  PortFactory() = std::move(Value);
}

TfrmDialer::TfrmDialer(TDataModule1& Core, QWidget* Parent) : QDialog(Parent), FCore(Core) {
  setObjectName("frmDialer");
  setWindowTitle("Dialer");
  auto* Layout = new QVBoxLayout(this);
  FLabel = new QLabel(this);
  FLabel->setObjectName("Label1");
  Layout->addWidget(FLabel);
  auto* Buttons = new QHBoxLayout;
  FOK = new QPushButton("OK", this);
  FOK->setObjectName("btnOK");
  FOK->setDefault(true);
  auto* Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("btnCancel");
  FSetup = new QPushButton("Setup...", this);
  FSetup->setObjectName("btnSetup");
  Buttons->addStretch(1);
  Buttons->addWidget(FOK);
  Buttons->addWidget(Cancel);
  Buttons->addWidget(FSetup);
  Layout->addLayout(Buttons);
  connect(FOK, &QPushButton::clicked, this, &TfrmDialer::Dial);
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(FSetup, &QPushButton::clicked, this, &TfrmDialer::Setup);
  // However the dialog ends, the focus returns to OK, so a dialog object shown again does not
  // start on Cancel or Setup.
  connect(this, &QDialog::finished, this, [this] { FOK->setFocus(Qt::OtherFocusReason); });
  UpdateLabel();
}

TfrmDialer::~TfrmDialer() = default;

void TfrmDialer::SetNameToDial(std::string Value) {
  FName = std::move(Value);
  UpdateLabel();
}

void TfrmDialer::SetNumberToDial(std::string Value) {
  FNumber = std::move(Value);
  UpdateLabel();
}

void TfrmDialer::UpdateLabel() {
  // The carriage return of the text breaks the label's line.
  FLabel->setText(ToQString(DialerLabel(FName, FNumber)).replace('\r', '\n'));
}

void TfrmDialer::Dial() {
  // With an empty number no settings are read and no port is made; OK just closes the dialog.
  if (!FNumber.empty()) {
    TIniFile Settings(SettingsFileName());
    std::unique_ptr<TSerialPort> Port =
        PortFactory() ? PortFactory()() : std::make_unique<TTermiosSerialPort>();
    // Settings and Port are declared before Dialer, which works with both, so they are destroyed
    // after it.
    TModemDialer Dialer(Settings, *Port, FCore.Prompt());
    Dialer.Dial(FNumber, [this] { hide(); });
  }
  // Reached with or without a call, so an accepted result says that OK was pressed, not that the
  // number was reached.
  accept();
}

void DialNumber(TDataModule1& Core, QWidget* Parent, std::string Name, std::string Number) {
  TfrmDialer Dialer(Core, Parent);
  Dialer.SetNameToDial(std::move(Name));
  Dialer.SetNumberToDial(std::move(Number));
  Dialer.exec();
}

void TfrmDialer::Setup() {
  TIniFile Settings(SettingsFileName());
  // The setup dialog keeps a reference to Settings, which therefore has to outlive it. Cancel
  // skips Save and leaves the stored port as it was.
  TfrmDialerSetup Dialog(Settings, this);
  if (Dialog.exec() == QDialog::Accepted) Dialog.Save();
}

TfrmDialerSetup::TfrmDialerSetup(TIniFile& Settings, QWidget* Parent)
    : QDialog(Parent), FSettings(Settings) {
  setObjectName("frmDialerSetup");
  setWindowTitle("Dialer Setup");
  auto* Layout = new QVBoxLayout(this);
  auto* Pages = new QTabWidget(this);
  auto* General = new QWidget(Pages);
  auto* GeneralLayout = new QVBoxLayout(General);
  auto* Group = new QGroupBox("Port", General);
  Group->setObjectName("RadioGroupPort");
  auto* Radios = new QVBoxLayout(Group);
  FPorts = new QButtonGroup(this);
  // Each button's id is its TComPort value, which lets showEvent find the button by port and Save
  // cast the checked id back. The loop needs the four values to be consecutive.
  for (int Port = dpCOM1; Port <= dpCOM4; ++Port) {
    auto* Radio = new QRadioButton(ToQString(PortName(static_cast<TComPort>(Port))), Group);
    FPorts->addButton(Radio, Port);
    Radios->addWidget(Radio);
  }
  GeneralLayout->addWidget(Group);
  Pages->addTab(General, "General");
  Layout->addWidget(Pages);
  auto* Buttons = new QHBoxLayout;
  auto* OK = new QPushButton("OK", this);
  OK->setObjectName("btnOK");
  OK->setDefault(true);
  auto* Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("btnCancel");
  Buttons->addStretch(1);
  Buttons->addWidget(OK);
  Buttons->addWidget(Cancel);
  Layout->addLayout(Buttons);
  connect(OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmDialerSetup::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  const std::optional<TComPort> Port =
      PortFromSetting(FSettings.ReadString(DialerSection, DialerPortKey, ""));
  // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
  // while all buttons are cleared. Without this, a choice from an earlier showing would remain
  // when the file holds no usable port.
  FPorts->setExclusive(false);
  for (QAbstractButton* Button : FPorts->buttons()) Button->setChecked(false);
  FPorts->setExclusive(true);
  if (Port) FPorts->button(*Port)->setChecked(true);
}

void TfrmDialerSetup::Save() {
  // checkedId() is -1 when no button is checked; that becomes an empty optional, so -1 is never
  // cast to a port.
  const int Chosen = FPorts->checkedId();
  FSettings.WriteString(
      DialerSection, DialerPortKey,
      PortSetting(Chosen < 0 ? std::nullopt : std::optional(static_cast<TComPort>(Chosen))));
}

}  // namespace bv
