#pragma once
// The modem dialer: a modem on one of the serial ports COM1 to COM4 dials a customer's number,
// the user picks up the handset and confirms, and the modem hangs up. The modem's replies are
// not read.
//
// The port is chosen by the key "DialerPort" of section "General" of "Harvond.ini" in the
// user's configuration folder ("com1" when missing; another value keeps the port chosen so
// far). Each COM port stands for a serial device, section "Ports" of the same file ("COM3" =
// "/dev/ttyUSB0"), the first four serial devices /dev/ttyS0 to /dev/ttyS3 by default. The device
// is opened for writing, exclusively, with its line settings left as they are.
//
// The number is checked before anything is sent: only digits, blanks and + - ( ) . , * # may be
// dialled, so that a stored number holding CR, LF or ";" cannot slip other commands to the
// modem.
//
//   TModemDialer Dialer(Settings, Port, Prompt);
//   Dialer.Dial("Zoe Brown", "(217) 555-0199", [&] { Window.hide(); });

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bv {

class TIniFile;
class TPromptService;

enum TComPort : uint8_t { dpCOM1, dpCOM2, dpCOM3, dpCOM4 };

inline constexpr std::string_view DialerSection = "General";
inline constexpr std::string_view DialerPortKey = "DialerPort";
inline constexpr std::string_view PickUpText =
    "Pick up the phone.\rClick OK after dialing has completed.";
inline constexpr std::string_view UnableToDialText = "Unable to dial number.";

// A serial port as the dialer uses it.
class TSerialPort {
 public:
  virtual ~TSerialPort() = default;
  // False when the device cannot be opened (missing, busy, no rights).
  virtual bool Open(const std::string& Device) = 0;
  // False when not every byte was written.
  virtual bool Write(std::span<const uint8_t> Bytes) = 0;
  virtual void Close() = 0;
};

// The serial device through termios: opened write-only, without becoming the controlling
// terminal, and claimed exclusively (TIOCEXCL) so no other program writes between the commands.
class TTermiosSerialPort : public TSerialPort {
 public:
  ~TTermiosSerialPort() override;
  bool Open(const std::string& Device) override;
  bool Write(std::span<const uint8_t> Bytes) override;
  void Close() override;

 private:
  int FHandle = -1;
};

// "com1" to "com4" (in any case), else none.
std::optional<TComPort> PortFromSetting(std::string_view Value);
// "com1" to "com4", "" for none.
std::string PortSetting(std::optional<TComPort> Port);
// "COM1" to "COM4".
std::string PortName(TComPort Port);
// The default device of each port: /dev/ttyS0 to /dev/ttyS3.
std::string DefaultDevice(TComPort Port);

// "Phone '" + name + "'" + CR + "at " + number.
std::string DialerLabel(std::string_view Name, std::string_view Number);
// Whether the number holds only what a modem dials.
bool DialStringAllowed(std::string_view Number);
// "ATDT" + number + CR LF, and "ATH" CR LF.
std::string DialCommand(std::string_view Number);
std::string HangUpCommand();
// "Harvond.ini" in the user's configuration folder (.../Brondevalle/Harvond.ini).
std::string DialerSettingsFileName();

class TModemDialer {
 public:
  TModemDialer(TIniFile& Settings, TSerialPort& Port, TPromptService& Prompt);

  TComPort Port() const { return FPort; }
  // The port the settings choose (the current one kept for an unknown value).
  TComPort ReadPort();
  // The device of a port.
  std::string Device(TComPort Port) const;
  // The whole call (see above). BeforePickUp runs once the number is sent, before the user is
  // asked to pick up (the dialer window hides). Answers whether the number was dialled.
  bool Dial(std::string_view Number, const std::function<void()>& BeforePickUp = {});

 private:
  bool Send(const std::string& Command);
  TIniFile& FSettings;
  TSerialPort& FSerial;
  TPromptService& FPrompt;
  TComPort FPort = dpCOM1;
};

}  // namespace bv
