/*
 * Dials a phone number by writing modem commands to a serial port, then keeps the line until the
 * user has answered a prompt to pick up. Dial runs the whole sequence: check the number, read the
 * port setting, open the device, send, prompt, hang up, close. The port functions translate
 * between setting text, displayed name and device path. The serial port class owns one file
 * descriptor, negative while closed, and must be opened before it can write.
 */
#include "billing/modem_dialer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QString>
#include <cerrno>

#include "app/ini_file.h"
#include "app/prompt_service.h"

namespace bv {

TTermiosSerialPort::~TTermiosSerialPort() {
  Close();
}

// An earlier handle is closed first so that reopening does not leak it. After a false result the
// port is closed.
bool TTermiosSerialPort::Open(const std::string& Device) {
  Close();
  // Write-only, because the modem's replies are not read. O_NOCTTY stops the line from becoming
  // the process's controlling terminal, and O_CLOEXEC keeps the handle out of programs started
  // later.
  FHandle = ::open(Device.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (FHandle < 0) return false;
  // A terminal only, and ours alone while we dial.
  if (!::isatty(FHandle) || ::ioctl(FHandle, TIOCEXCL) != 0) {
    Close();
    return false;
  }
  return true;
}

bool TTermiosSerialPort::Write(std::span<const uint8_t> Bytes) {
  if (FHandle < 0) return false;
  size_t Done = 0;
  // A write may take only part of the bytes, so the loop goes on from Done; a call interrupted by
  // a signal is repeated.
  while (Done < Bytes.size()) {
    const ssize_t Written = ::write(FHandle, Bytes.data() + Done, Bytes.size() - Done);
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) return false;
    Done += static_cast<size_t>(Written);
  }
  // Waits until the bytes have left the port, so that a following Close does not overtake them.
  return ::tcdrain(FHandle) == 0 || errno == ENOTTY;
}

void TTermiosSerialPort::Close() {
  if (FHandle < 0) return;
  ::ioctl(FHandle, TIOCNXCL);
  ::close(FHandle);
  // Makes a second Close, such as the destructor's, do nothing.
  FHandle = -1;
}

// "COM3" gives '3' - '1' = 2, the third port; "com5" and "com10" give none. The cast relies on
// TComPort counting from 0.
std::optional<TComPort> PortFromSetting(std::string_view Value) {
  if (Value.size() != 4) return std::nullopt;
  std::string Lower;
  for (char C : Value) Lower += static_cast<char>(C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C);
  if (Lower.compare(0, 3, "com") != 0 || Lower[3] < '1' || Lower[3] > '4') return std::nullopt;
  return static_cast<TComPort>(Lower[3] - '1');
}

std::string PortSetting(std::optional<TComPort> Port) {
  return Port ? "com" + std::to_string(*Port + 1) : std::string();
}

std::string PortName(TComPort Port) {
  return "COM" + std::to_string(Port + 1);
}

// Device numbers start at 0, so COM1 is /dev/ttyS0.
std::string DefaultDevice(TComPort Port) {
  return "/dev/ttyS" + std::to_string(static_cast<int>(Port));
}

std::string DialerLabel(std::string_view Name, std::string_view Number) {
  return "Phone '" + std::string(Name) + "'\rat " + std::string(Number);
}

// Line breaks and letters are refused, so a number cannot end the dial command and start another.
// An empty number passes here; Dial turns it away itself.
bool DialStringAllowed(std::string_view Number) {
  for (const char C : Number) {
    const bool Digit = C >= '0' && C <= '9';
    if (!Digit && std::string_view(" +-().,*#").find(C) == std::string_view::npos) return false;
  }
  return true;
}

std::string DialCommand(std::string_view Number) {
  return "ATDT" + std::string(Number) + "\r\n";
}

std::string HangUpCommand() {
  return "ATH\r\n";
}

std::string DialerSettingsFileName() {
  const QString Folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return (Folder + "/Brondevalle/Harvond.ini").toStdString();
}

TModemDialer::TModemDialer(TIniFile& Settings, TSerialPort& Port, TPromptService& Prompt)
    : FSettings(Settings), FSerial(Port), FPrompt(Prompt) {}

// A missing setting means com1, but an unrecognised one leaves FPort at its previous value.
TComPort TModemDialer::ReadPort() {
  if (const std::optional<TComPort> Chosen =
          PortFromSetting(FSettings.ReadString(DialerSection, DialerPortKey, "com1")))
    FPort = *Chosen;
  return FPort;
}

std::string TModemDialer::Device(TComPort Port) const {
  return FSettings.ReadString("Ports", PortName(Port), DefaultDevice(Port));
}

bool TModemDialer::Send(const std::string& Command) {
  const auto* Bytes = reinterpret_cast<const uint8_t*>(Command.data());
  return FSerial.Write(std::span<const uint8_t>(Bytes, Command.size()));
}

// True means the dial command was written, not that the call was answered. An empty number returns
// false without a message; the other failures show one.
bool TModemDialer::Dial(std::string_view Number, const std::function<void()>& BeforePickUp) {
  if (Number.empty()) return false;
  if (!DialStringAllowed(Number)) {
    FPrompt.Show(pkError, "The phone number '" + std::string(Number) +
                              "' holds characters a modem cannot dial.");
    return false;
  }
  const TComPort Port = ReadPort();
  if (!FSerial.Open(Device(Port))) {
    FPrompt.Show(pkError, "Unable to open " + PortName(Port));
    return false;
  }
  bool Dialled = false;
  if (Send(DialCommand(Number))) {
    Dialled = true;
    if (BeforePickUp) BeforePickUp();
    FPrompt.Show(pkInformation, PickUpText);
    // The line is released only after the prompt returns. A failed hang-up does not change the
    // result.
    Send(HangUpCommand());
  } else {
    FPrompt.Show(pkError, UnableToDialText);
  }
  FSerial.Close();
  return Dialled;
}

}  // namespace bv
