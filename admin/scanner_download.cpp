/*
 * Turns the scanner's raw packets and clock bytes into values the program can store, and makes the
 * library calls in the order they depend on. Connect and FindPort leave the working port in
 * FComPort, which Download opens again before it asks for data. Each packet then passes through
 * DecodeScanPacket, BarcodePersonID and the two stamp readers, and a scan that gets through them
 * becomes a Delivery_Status row unless that client and day already have one. The free functions
 * keep no state, so they can be called without a scanner.
 */
#include "admin/scanner_download.h"

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/utils.h"

namespace bv {

std::optional<TScanPacket> DecodeScanPacket(const TScanPacketBuffer& Buffer) {
  // n indexes the packet's last byte, so it must lie inside the 32 bytes, and the time stamp's
  // four bytes must follow the code type.
  const int Last = Buffer[0];
  // These limits keep the indexes below inside the buffer. With Last = 10 the barcode is bytes 2
  // to 6 and the stamp bytes 7 to 10. With the smallest value, 5, the barcode loop would run from
  // 2 to 1, so the barcode stays empty and the stamp is bytes 2 to 5.
  if (Last < 5 || Last > ScanPacketSize - 1) return std::nullopt;
  TScanPacket Packet;
  Packet.CodeType = Buffer[1];
  for (int I = 2; I <= Last - 4; ++I) Packet.Barcode += char(Buffer[I]);
  for (int I = 0; I < 4; ++I) Packet.Stamp[I] = Buffer[Last - 3 + I];
  return Packet;
}

namespace {

// The stamp's date text and its time as hours, minutes and the marker; false without a marker.
bool SplitScanStamp(std::string_view Text, std::string& Date, std::string& Time) {
  // In "9:05:32 AM, 03/14/2024" the marker is at 8: the first 8 - 4 = 4 characters, "9:05", and "
  // AM" make the time, and the date starts at 8 + 4 = 12. A marker before position 4 is refused
  // because the unsigned Marker - 4 would wrap to a huge length.
  size_t Marker = Text.find("PM");
  if (Marker == std::string_view::npos) Marker = Text.find("AM");
  if (Marker == std::string_view::npos || Marker < 4) return false;
  // "h:nn:ss AM" + two characters + date: the seconds and the blank before the marker go.
  Date = Marker + 4 <= Text.size() ? std::string(Text.substr(Marker + 4)) : std::string();
  Time = std::string(Text.substr(0, Marker - 4)) + " " + std::string(Text.substr(Marker, 2));
  return !Date.empty();
}

// Puts the result in place of the first "%d" by plain replacement, so the text is not read as a
// format string, and a text without "%d" comes back unchanged.
std::string WithResult(std::string_view Format, int32_t Result) {
  std::string Text(Format);
  const size_t At = Text.find("%d");
  if (At != std::string::npos) Text.replace(At, 2, std::to_string(Result));
  return Text;
}

}  // namespace

bool ScanStampToDate(std::string_view Text, cairn::TDateTime& Date) {
  std::string DateText, TimeText;
  if (!SplitScanStamp(Text, DateText, TimeText)) return false;
  return cairn::TryStrToDate(std::string(cairn::TrimBlanks(DateText)), Date);
}

bool ScanStampToDateTime(std::string_view Text, cairn::TDateTime& DateTime) {
  std::string DateText, TimeText;
  if (!SplitScanStamp(Text, DateText, TimeText)) return false;
  return cairn::TryStrToDateTime(
      std::string(cairn::TrimBlanks(DateText)) + " " + std::string(cairn::TrimBlanks(TimeText)),
      DateTime);
}

int TwoDigitYear(int Year) {
  return Year % 100;
}

TScannerClock ScannerClockFor(cairn::TDateTime Now) {
  int32_t Year, Month, Day, Hour, Min, Sec, MSec;
  cairn::DecodeDate(Now, Year, Month, Day);
  cairn::DecodeTime(Now, Hour, Min, Sec, MSec);
  return {
      0, uint8_t(Min), uint8_t(Hour), uint8_t(Day), uint8_t(Month), uint8_t(TwoDigitYear(Year))};
}

std::optional<cairn::TDateTime> ScannerClockDate(const TScannerClock& Clock) {
  if (Clock[3] == 0 || Clock[4] == 0 || Clock[5] == 0) return std::nullopt;
  cairn::TDateTime Date;
  // The year byte counts from 2000, so 24 becomes 2024. Bytes that do not form a date give null,
  // just as an unset clock does.
  if (!cairn::TryEncodeDate(2000 + Clock[5], Clock[4], Clock[3], Date)) return std::nullopt;
  return Date;
}

std::optional<int32_t> BarcodePersonID(std::string_view Barcode) {
  // Nine digits at most keep the value at or below 999,999,999, so the int32_t arithmetic below
  // cannot overflow. Leading zeros are accepted: "0042" gives 42.
  if (Barcode.empty() || Barcode.size() > 9) return std::nullopt;
  int32_t Value = 0;
  for (char C : Barcode) {
    if (C < '0' || C > '9') return std::nullopt;
    Value = Value * 10 + (C - '0');
  }
  return Value;
}

TScannerConnection::TScannerConnection(TScannerLibrary& Library, TDataModule1& Module)
    : FLibrary(Library), FModule(Module) {}

void TScannerConnection::Warn(std::string_view Format, int32_t Result) {
  FModule.Prompt().Show(pkWarning, WithResult(Format, Result));
}

bool TScannerConnection::Connect(int Port) {
  const int32_t Opened = FLibrary.csp2InitEx(Port);
  if (Opened != 0) {
    Warn("Error establishing a connection (csp2InitEx: %d)", Opened);
    FIsConnected = false;
    return false;
  }
  // An open port does not prove that a scanner is attached, so the device must answer as well.
  // FComPort changes only after both calls succeed; a failed attempt leaves the earlier port
  // number in place.
  const int32_t Answer = FLibrary.csp2Interrogate();
  if (Answer != 0) {
    Warn("Error interrogating the scanner (csp2Interrogate: %d)", Answer);
    FIsConnected = false;
    return false;
  }
  FIsConnected = true;
  FComPort = Port;
  return true;
}

bool TScannerConnection::FindPort() {
  // The && asks for a scanner only on a port that opened. Ports that fail are passed over without
  // a warning, and the user hears of it only when none of the 255 answered.
  for (int Port = 1; Port <= 255; ++Port)
    if (FLibrary.csp2InitEx(Port) == 0 && FLibrary.csp2Interrogate() == 0) {
      FComPort = Port;
      FIsConnected = true;
      return true;
    }
  FModule.Prompt().Show(pkWarning, "No scanner found!");
  FIsConnected = false;
  return false;
}

void TScannerConnection::CloseConnection() {
  const int32_t Result = FLibrary.csp2Restore();
  // A failed close leaves FIsConnected as it was, so the call can be repeated. FComPort is kept in
  // both cases, and Download can open the same port again.
  if (Result < 0)
    Warn("Error closing the scanner connection (csp2Restore: %d)", Result);
  else
    FIsConnected = false;
}

std::optional<cairn::TDateTime> TScannerConnection::GetDeviceDateTime() {
  // Starting from zeros means a clock the call leaves unfilled reads as unset and gives null. Only
  // a negative result raises a warning.
  TScannerClock Clock{};
  const int32_t Result = FLibrary.csp2GetTime(Clock);
  if (Result < 0) {
    Warn("Error getting scanner date/time (csp2GetTime: %d)", Result);
    return std::nullopt;
  }
  return ScannerClockDate(Clock);
}

void TScannerConnection::SetDate() {
  const int32_t Result = FLibrary.csp2SetTime(ScannerClockFor(cairn::Now()));
  if (Result < 0)
    Warn("Error Setting time (csp2SetTime: %d)", Result);
  else
    FModule.Prompt().Show(pkInformation, "Date and time successfully set.");
}

std::vector<TScanLine> TScannerConnection::Download(bool ClearAfterDownload) {
  std::vector<TScanLine> Lines;
  // Uses the port number that the last successful Connect or FindPort stored.
  const int32_t Opened = FLibrary.csp2InitEx(FComPort);
  if (Opened < 0) Warn("Error establisghing scanner connection (csp2InitEx: %d)", Opened);
  const int32_t Available = FLibrary.csp2DataAvailable();
  if (Available >= -999 && Available <= -1) {
    Warn("Error getting RTS data (csp2DataAvailable: %d)", Available);
    return Lines;
  }
  if (Available == 0) {
    Warn("The scanner has no data (csp2DataAvailable: %d)", Available);
    return Lines;
  }
  // Only results below -999 are still negative here; they end the download with an empty list and
  // no message.
  if (Available < 0) return Lines;
  // This call has to come before csp2GetPacket, because it makes the stored scans readable by
  // index. Its result is also the upper limit of the loop below.
  const int32_t Count = FLibrary.csp2ReadData();
  FNumberOfBarcodes = Count;
  if (Count < 0) {
    Warn("Error obtaining the number of barcodes (csp2ReadData: %d)", Count);
    return Lines;
  }

  // One check and one insert, prepared once for the whole download.
  cairn::TCairnQuery Check, Insert;
  // Both queries run in the module's own session and database, which must be set before the
  // statements can be prepared.
  for (cairn::TCairnQuery* Query : {&Check, &Insert}) {
    Query->SetSessionName(FModule.CairnSession1.SessionName());
    Query->SetDatabaseName(FModule.CairnDatabase1.DatabaseName());
  }
  Check.SetSQLText(
      "select count(*) as Found from Delivery_Status where Person_ID = :Person_ID and "
      "Deliv_Date = :Deliv_Date and Delivery_Status = 'D'");
  Insert.SetSQLText(
      "insert into Delivery_Status (Person_ID, Deliv_Date, Delivery_Time, Delivery_Status, "
      "Confirmation_Method, Date_Created, Last_Updated) values (:Person_ID, :Deliv_Date, "
      ":Delivery_Time, 'D', 'B', :Date_Created, :Last_Updated)");
  Check.Prepare();
  Insert.Prepare();

  for (int32_t Index = 0; Index < Count; ++Index) {
    // A fresh zeroed buffer on each pass keeps bytes of the previous packet from being taken for
    // part of this one.
    TScanPacketBuffer Buffer{};
    const int32_t Read = FLibrary.csp2GetPacket(Buffer, Index);
    if (Read < 0) {
      Warn("Error reading the barcode packet (csp2GetPacket: %d)", Read);
      // A packet that could not be read adds no line, so the list can be shorter than Count.
      continue;
    }
    const std::optional<TScanPacket> Packet = DecodeScanPacket(Buffer);
    if (!Packet) {
      Lines.push_back({"", "Unreadable scan " + std::to_string(Index + 1) + " (skipped)"});
      continue;
    }
    std::string CodeType;
    const int32_t Typed = FLibrary.csp2GetCodeType(Packet->CodeType, CodeType);
    if (Typed < 0) Warn("Error obtaining the code type (csp2GetCodeType: %d)", Typed);
    std::string StampText;
    const int32_t Stamped = FLibrary.csp2TimeStamp2StrEx(Packet->Stamp, StampText);
    if (Stamped != 0) {
      Warn("Error obtaining the scan time (csp2TimeStamp2StrEx: %d)", Stamped);
      // The barcode is already known here, so the line shows it and the user can tell which scan
      // was left out.
      Lines.push_back({Packet->Barcode, "No scan time (skipped)"});
      continue;
    }
    // A scan is recorded only for the client its barcode names, on the day it was made.
    const std::optional<int32_t> PersonID = BarcodePersonID(Packet->Barcode);
    cairn::TDateTime Day = 0, When = 0;
    if (!PersonID) {
      Lines.push_back({Packet->Barcode, StampText + " (skipped: not a client number)"});
      continue;
    }
    if (!ScanStampToDate(StampText, Day) || !ScanStampToDateTime(StampText, When)) {
      Lines.push_back({Packet->Barcode, StampText + " (skipped: unreadable time)"});
      continue;
    }
    // Listed before the duplicate check, so a scan whose delivery is already recorded still
    // appears as an ordinary line.
    Lines.push_back({Packet->Barcode, StampText});
    Check.Close();
    Check.ParamByName("Person_ID").SetAsInteger(*PersonID);
    Check.ParamByName("Deliv_Date").SetAsDate(Day);
    Check.Open();
    // count(*) returns one row even when nothing matches, so the field can be read without testing
    // for an empty result.
    const bool Recorded = Check.FieldByName("Found")->AsInteger() > 0;
    Check.Close();
    // Earlier inserts of this same download count too: if client 1204 is scanned twice in one day,
    // the first scan adds the row and the second finds it and stops here.
    if (Recorded) continue;
    Insert.ParamByName("Person_ID").SetAsInteger(*PersonID);
    Insert.ParamByName("Deliv_Date").SetAsDate(Day);
    Insert.ParamByName("Delivery_Time").SetAsDateTime(When);
    Insert.ParamByName("Date_Created").SetAsDate(cairn::Today());
    Insert.ParamByName("Last_Updated").SetAsDateTime(cairn::Now());
    Insert.ExecSQL();
  }
  Check.UnPrepare();
  Insert.UnPrepare();

  // The question comes after the loop because clearing removes what the loop reads. An exception
  // from one of the queries leaves the method before this point, so the scanner still holds its
  // scans.
  if (Count > 0 && ClearAfterDownload &&
      FModule.Prompt().Ask(pkConfirmation, "Clear the scanner's data?", pbYesNo) == paYes) {
    const int32_t Cleared = FLibrary.csp2ClearData();
    if (Cleared < 0) Warn("Error clearing the scanner data (csp2ClearData: %d)", Cleared);
  }
  return Lines;
}

}  // namespace bv
