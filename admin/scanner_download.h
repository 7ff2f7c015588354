#pragma once
// The delivery scanner's connection and download: drivers scan each client's label, the scanner
// keeps every scan with its time, and the download records one confirmed delivery per client and
// day in Delivery_Status. Every library failure is a warning naming the call and its result;
// none ends the connection, so the user can retry.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/scanner_library.h"
#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

// One scan packet read: byte 0 the index n of its last byte (5 to 31), byte 1 the code type, the
// barcode's characters in bytes 2 to n - 4 and the time stamp in the last four. Null when the
// packet is malformed.
struct TScanPacket {
  int CodeType = 0;
  std::string Barcode;
  std::array<uint8_t, 4> Stamp{};
};
std::optional<TScanPacket> DecodeScanPacket(const TScanPacketBuffer& Buffer);

// The scan time's text as the library gives it ("h:nn:ss AM, date"): the date alone, and the
// date with hours and minutes, read in the workstation's formats. False when the text has
// neither "AM" nor "PM" or does not read as a date.
bool ScanStampToDate(std::string_view Text, cairn::TDateTime& Date);
bool ScanStampToDateTime(std::string_view Text, cairn::TDateTime& DateTime);

// The last two digits of a year.
int TwoDigitYear(int Year);
// The clock bytes that set the scanner to this time (seconds always 0).
TScannerClock ScannerClockFor(cairn::TDateTime Now);
// The date the scanner's clock holds; null while its day, month or year is 0.
std::optional<cairn::TDateTime> ScannerClockDate(const TScannerClock& Clock);
// A barcode as a client's Person_ID: its decimal digits alone; null for anything else.
std::optional<int32_t> BarcodePersonID(std::string_view Barcode);

// One line of the download's list: the barcode, then the scan time, or what kept it from being
// recorded.
struct TScanLine {
  std::string Barcode;
  std::string Time;
};

class TScannerConnection {
 public:
  TScannerConnection(TScannerLibrary& Library, TDataModule1& Module);

  int ComPort() const { return FComPort; }
  bool lIsConnected() const { return FIsConnected; }
  int nNumberOfBarcodes() const { return FNumberOfBarcodes; }

  // Opens the port (1 to 255) and asks for the scanner; true when connected.
  bool Connect(int Port);
  // Tries ports 1 to 255 in turn; the first that answers becomes the port in use.
  bool FindPort();
  void CloseConnection();
  // The scanner's date, read from its clock; null when it cannot be read or is unset.
  std::optional<cairn::TDateTime> GetDeviceDateTime();
  // Sets the scanner's clock to the workstation's time.
  void SetDate();
  // Reads every stored scan and records the deliveries; when scans were read and the user chose
  // to clear the scanner afterwards, asks before clearing it. The list's lines, in scan order.
  std::vector<TScanLine> Download(bool ClearAfterDownload);

 private:
  void Warn(std::string_view Format, int32_t Result);
  TScannerLibrary& FLibrary;
  TDataModule1& FModule;
  int FComPort = 0;
  bool FIsConnected = false;
  int FNumberOfBarcodes = 0;
};

}  // namespace bv
