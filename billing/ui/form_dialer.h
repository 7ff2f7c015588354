#pragma once
// "Dialer": whom the modem will call ("Phone '<name>'" CR "at <number>"); OK dials
// (modem_dialer.h), Cancel sends nothing, "Setup..." chooses the port in "Dialer Setup". Shown
// modally by the customer window and freed afterwards.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace bv {

class TDataModule1;
class TIniFile;
class TSerialPort;

class TfrmDialer : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmDialer(TDataModule1& Core, QWidget* Parent = nullptr);
  ~TfrmDialer() override;

  void SetNameToDial(std::string Value);
  void SetNumberToDial(std::string Value);
  const std::string& NameToDial() const { return FName; }
  const std::string& NumberToDial() const { return FNumber; }
  QLabel* Label1() const { return FLabel; }
  QPushButton* btnSetup() const { return FSetup; }

  // The settings file the dialer reads and its setup writes ("Harvond.ini" by default).
  static void SetSettingsFileName(std::string Value);
  static std::string SettingsFileName();
  // The serial port the dialer opens (termios by default; tests give a fake).
  using TPortFactory = std::function<std::unique_ptr<TSerialPort>()>;
  static void SetPortFactory(TPortFactory Value);

  // OK: dials and closes.
  void Dial();
  // "Setup...": the setup dialog, modally.
  void Setup();

 private:
  void UpdateLabel();
  TDataModule1& FCore;
  std::string FName, FNumber;
  QLabel* FLabel;
  QPushButton* FOK;
  QPushButton* FSetup;
};

// The windows' dial buttons and the lists' "Phone": the dialer for the name and number, modally.
void DialNumber(TDataModule1& Core, QWidget* Parent, std::string Name, std::string Number);

class TfrmDialerSetup : public QDialog {
  Q_OBJECT
 public:
  TfrmDialerSetup(TIniFile& Settings, QWidget* Parent = nullptr);
  QButtonGroup* RadioGroupPort() const { return FPorts; }
  // OK: the chosen port ("" with none chosen) written to the settings.
  void Save();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TIniFile& FSettings;
  QButtonGroup* FPorts;
};

}  // namespace bv
