/*
 * Checks the dialling of a phone number through a modem: first the text helpers, then whole calls
 * to Dial against a port that only records, then the real terminal port with paths it must refuse.
 * Dial reads its port from the settings on each call, opens the device, writes the dial command,
 * runs the optional callback, and ends with the hang-up command and a closed port. A number with
 * forbidden characters is turned away before a port is opened.
 */
#include "billing/modem_dialer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <vector>

#include "app/ini_file.h"
#include "app/prompt_service.h"

namespace bv {
namespace {

// A port that records what was opened and written.
class TFakePort : public TSerialPort {
 public:
  // The device is recorded even when OpenWorks is false, so Opened lists attempts, not successes.
  bool Open(const std::string& Device) override {
    Opened.push_back(Device);
    IsOpen = OpenWorks;
    return OpenWorks;
  }
  // One call makes one entry, so the size of Written counts commands; a failed write leaves no
  // entry.
  bool Write(std::span<const uint8_t> Bytes) override {
    if (!WriteWorks) return false;
    Written.emplace_back(Bytes.begin(), Bytes.end());
    return true;
  }
  void Close() override { IsOpen = false; }
  std::vector<std::string> Opened, Written;
  bool OpenWorks = true, WriteWorks = true, IsOpen = false;
};

class ModemDialer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Folder.isValid()); }
  // Members are built in this order: the ini file lies in Folder, and Dialer takes the three
  // before it. Moving one up would use an object not yet constructed.
  QTemporaryDir Folder;
  TIniFile Settings{Folder.filePath("Harvond.ini").toStdString()};
  TFakePort Port;
  TScriptedPrompt Prompt;
  TModemDialer Dialer{Settings, Port, Prompt};
};

TEST(DialerTexts, PortsLabelsAndWhatMayBeDialled) {
  EXPECT_EQ(PortFromSetting("com3"), dpCOM3);
  EXPECT_EQ(PortFromSetting("COM1"), dpCOM1);
  // Only the numbers 1 to 4 name a port; "com12" shows that a matching start is not enough.
  for (const char* Other : {"", "com5", "com0", "com", "lpt1", "com12"})
    EXPECT_EQ(PortFromSetting(Other), std::nullopt) << Other;
  EXPECT_EQ(PortSetting(dpCOM4), "com4");
  EXPECT_EQ(PortSetting(std::nullopt), "");
  EXPECT_EQ(DialerLabel("Zoe Brown", "555-0199"), "Phone 'Zoe Brown'\rat 555-0199");
  for (const char* Good : {"555-0199", "(217) 555.0199", "+1 217 555 0199", "9,,555*12#"})
    EXPECT_TRUE(DialStringAllowed(Good)) << Good;
  // A line break would end the ATDT command and let the modem read what follows as a command of
  // its own.
  for (const char* Bad : {"555\r0199", "555\nATZ", "555;ATH", "555x12", "ATDT"})
    EXPECT_FALSE(DialStringAllowed(Bad)) << Bad;
  EXPECT_EQ(DialCommand("555"), "ATDT555\r\n");
  EXPECT_EQ(HangUpCommand(), "ATH\r\n");
}

TEST_F(ModemDialer, TheNumberGoesToTheChosenPortThenTheModemHangsUp) {
  // No setting: COM1.
  Prompt.Expect(pkInformation, "Pick up the phone.\rClick OK after dialing has completed.");
  bool Hidden = false;
  EXPECT_TRUE(Dialer.Dial("(217) 555-0199", [&] {
    Hidden = true;
    EXPECT_EQ(Port.Written.size(), 1u) << "the window hides once the number is sent";
  }));
  EXPECT_TRUE(Hidden);
  EXPECT_EQ(Port.Opened, std::vector<std::string>{"/dev/ttyS0"});
  EXPECT_EQ(Port.Written, (std::vector<std::string>{"ATDT(217) 555-0199\r\n", "ATH\r\n"}));
  EXPECT_FALSE(Port.IsOpen);
  // com3 through its mapped device; an unknown value keeps COM3.
  Settings.WriteString("General", "DialerPort", "com3");
  Settings.WriteString("Ports", "COM3", "/dev/ttyUSB0");
  // The order of the two settings matters. "com3" selects the port, and "modem", which names none,
  // then keeps it instead of going back to COM1; both passes open the device mapped under Ports.
  for (const char* Setting : {"com3", "modem"}) {
    Settings.WriteString("General", "DialerPort", Setting);
    Port.Opened.clear();
    Prompt.Expect(pkInformation, PickUpText);
    EXPECT_TRUE(Dialer.Dial("555"));
    EXPECT_EQ(Port.Opened, std::vector<std::string>{"/dev/ttyUSB0"}) << Setting;
  }
  // The message is evaluated only when the check fails, so Failures()[0] is not reached on an
  // empty list.
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(ModemDialer, NothingIsSentForAnEmptyOrForbiddenNumberOrAPortThatFails) {
  // An empty number is refused without a prompt, unlike the forbidden ones below.
  EXPECT_FALSE(Dialer.Dial(""));
  for (const char* Injected : {"555\r\nATZ", "555;ATH", "555\n"}) {
    Prompt.Expect(pkError, "The phone number '" + std::string(Injected) +
                               "' holds characters a modem cannot dial.");
    EXPECT_FALSE(Dialer.Dial(Injected));
  }
  EXPECT_TRUE(Port.Opened.empty()) << "no port opened";
  Settings.WriteString("General", "DialerPort", "com2");
  Port.OpenWorks = false;
  Prompt.Expect(pkError, "Unable to open COM2");
  EXPECT_FALSE(Dialer.Dial("555"));
  Port.OpenWorks = true;
  Port.WriteWorks = false;
  Prompt.Expect(pkError, "Unable to dial number.");
  EXPECT_FALSE(Dialer.Dial("555"));
  EXPECT_FALSE(Port.IsOpen) << "closed after a failed write";
  EXPECT_TRUE(Port.Written.empty());
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST(TermiosPort, AMissingDeviceOrAFileThatIsNoTerminalIsNotOpened) {
  TTermiosSerialPort Port;
  EXPECT_FALSE(Port.Open("/dev/ttyNoSuchDevice"));
  QTemporaryDir Folder;
  const std::string File = Folder.filePath("plain").toStdString();
  // Writing a setting creates the file, so Open is refused because it is no terminal, not because
  // the path is missing.
  TIniFile(File).WriteString("a", "b", "c");
  EXPECT_FALSE(Port.Open(File));
  const uint8_t Byte = 'A';
  EXPECT_FALSE(Port.Write(std::span<const uint8_t>(&Byte, 1)));
}

}  // namespace
}  // namespace bv
