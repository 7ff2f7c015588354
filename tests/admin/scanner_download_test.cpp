// The scanner download's rules against a fake scanner library and the real engine: packets and
// time stamps read, the clock set, the connection's failures reported with their results, and one
// confirmed delivery per client and day.
#include "admin/scanner_download.h"

#include <gtest/gtest.h>

#include "engine/support/conversions.h"
#include "tests/admin/fake_scanner_library.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

using testing::TFakeScannerLibrary;

// Byte 0 holds the index L of the packet's last byte, byte 1 the code type, and the stamp fills
// L-3 to L; the barcode is what lies between. With L = 9 the barcode is bytes 2 to 5 and the stamp
// bytes 6 to 9. With L = 5 nothing is left for a barcode, so the '7' in that row is the stamp's
// first byte.
TEST(ScanPacket, ReadsTheBarcodeAndStampInsideItsLengthAndRefusesOthers) {
  struct TCase {
    std::vector<uint8_t> Bytes;
    bool Readable;
    std::string Barcode;
  };
  const std::vector<TCase> Cases = {
      {{9, 8, '1', '2', '3', '4', 0xA1, 0xA2, 0xA3, 0xA4}, true, "1234"},
      {{5, 8, '7', 0xA1, 0xA2, 0xA3}, true, ""},  // 5 or less: no barcode characters
      {{4, 8, 0xA1, 0xA2, 0xA3}, false, ""},      // the stamp would overlap the code type
      {{32}, false, ""},                          // past the 32 bytes
      {{255}, false, ""},
  };
  for (const TCase& Case : Cases) {
    // Zeroed first, so the bytes after a short row have a known value.
    TScanPacketBuffer Buffer{};
    std::copy(Case.Bytes.begin(), Case.Bytes.end(), Buffer.begin());
    const std::optional<TScanPacket> Packet = DecodeScanPacket(Buffer);
    SCOPED_TRACE(int(Case.Bytes[0]));
    ASSERT_EQ(Packet.has_value(), Case.Readable);
    if (!Packet) continue;
    EXPECT_EQ(Packet->CodeType, 8);
    EXPECT_EQ(Packet->Barcode, Case.Barcode);
    const int Last = Case.Bytes[0];
    EXPECT_EQ(Packet->Stamp, (std::array<uint8_t, 4>{Case.Bytes[Last - 3], Case.Bytes[Last - 2],
                                                     Case.Bytes[Last - 1], Case.Bytes[Last]}));
  }
  TScanPacketBuffer Longest{};
  // The longest length that fits: the last index of 32 bytes is 31. The stamp then takes 28 to 31,
  // leaving bytes 2 to 27 for 26 barcode characters.
  Longest[0] = 31;
  for (int I = 2; I <= 27; ++I) Longest[I] = '9';
  ASSERT_TRUE(DecodeScanPacket(Longest));
  EXPECT_EQ(DecodeScanPacket(Longest)->Barcode, std::string(26, '9'));
}

// The date is whatever follows AM or PM, whether a comma or blanks stand between. Both functions
// must agree on what is readable, so a bad date such as 13/45/2026 also fails the one that returns
// the time.
TEST(ScanStamp, TheDateFollowsTheMarkerAndTheTimeDropsItsSeconds) {
  TFixedClockAndLocale Clock(cairn::EncodeDate(2026, 12, 25));
  struct TCase {
    const char* Text;
    bool Readable;
    const char* Date;
    const char* DateTime;
  };
  for (const TCase& Case : std::vector<TCase>{
           {"2:07:55 PM, 3/3/2026", true, "3/3/2026", "3/3/2026 2:07 PM"},
           {"11:59:59 AM, 12/24/2026", true, "12/24/2026", "12/24/2026 11:59 AM"},
           {"12:00:01 PM  1/2/2027", true, "1/2/2027", "1/2/2027 12:00 PM"},
           {"14:07:55, 3/3/2026", false, "", ""},  // neither AM nor PM
           {"2:07:55 PM, ", false, "", ""},        // no date
           {"2:07:55 PM, 13/45/2026", false, "", ""},
       }) {
    SCOPED_TRACE(Case.Text);
    cairn::TDateTime Date = 0, When = 0;
    ASSERT_EQ(ScanStampToDate(Case.Text, Date), Case.Readable);
    ASSERT_EQ(ScanStampToDateTime(Case.Text, When), Case.Readable);
    if (!Case.Readable) continue;
    EXPECT_EQ(cairn::DateToStr(Date), Case.Date);
    // 2:07:55 PM comes back as 2:07 PM: the seconds are cut off, not rounded up.
    EXPECT_EQ(cairn::FormatDateTime("m/d/yyyy h:nn AMPM", When), Case.DateTime);
  }
}

TEST(ScannerClock, SetsTheClockWithoutSecondsAndReadsASetDate) {
  const cairn::TDateTime At = cairn::EncodeDate(2026, 3, 3) + cairn::EncodeTime(14, 7, 55, 0);
  // The fields run second, minute, hour, day, month, two-digit year. 14:07:55 on 3 March 2026
  // becomes 0, 7, 14, 3, 3, 26, with the seconds sent as 0.
  EXPECT_EQ(ScannerClockFor(At), (TScannerClock{0, 7, 14, 3, 3, 26}));
  EXPECT_EQ(TwoDigitYear(2026), 26);
  // Only the last two digits are kept, so 2100 gives 0. Reading a clock back adds 2000, turning 26
  // into 2026.
  EXPECT_EQ(TwoDigitYear(2100), 0);
  EXPECT_EQ(ScannerClockDate({0, 7, 14, 3, 3, 26}), cairn::EncodeDate(2026, 3, 3));
  // Day 0, year 0 and 31 February each give no date instead of an exception or a shifted day.
  EXPECT_FALSE(ScannerClockDate({0, 7, 14, 0, 3, 26}));
  EXPECT_FALSE(ScannerClockDate({0, 7, 14, 3, 3, 0}));
  EXPECT_FALSE(ScannerClockDate({0, 7, 14, 31, 2, 26}));
}

// Digits are required throughout, so a sign, a blank, a letter or an empty text names no client.
// Leading zeros are harmless: "0042" is 42. Ten digits are refused by length, although 1234567890
// would fit in 32 bits.
TEST(ScannerBarcode, OnlyDecimalDigitsNameAClient) {
  EXPECT_EQ(BarcodePersonID("1234"), 1234);
  EXPECT_EQ(BarcodePersonID("0042"), 42);
  for (const char* Bad : {"", "12X4", "-3", "12 4", "1234567890"})
    EXPECT_FALSE(BarcodePersonID(Bad)) << Bad;
}

class ScannerDownload : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    // The fixed time explains later values: confirmations are created on 12/25/2026, and SetDate
    // sends 16:30 of that day.
    Clock.SetNow(cairn::EncodeDate(2026, 12, 25) + cairn::EncodeTime(16, 30, 0, 0));
    Connection = std::make_unique<TScannerConnection>(Library, Module());
  }
  // Person, delivery date, scan time, status, method, creation date of every confirmation.
  std::vector<std::string> Confirmations() {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    // QueryGeneric is a query of the module that other code may use too, so it is closed before
    // its text changes and again after reading.
    Query.Close();
    Query.SetSQLText(
        "select Person_ID, Deliv_Date, Delivery_Time, Delivery_Status, Confirmation_Method, "
        "Date_Created from Delivery_Status order by Person_ID, Deliv_Date");
    Query.Open();
    std::vector<std::string> Rows;
    for (; !Query.Eof(); Query.Next())
      Rows.push_back(
          Query.FieldByName("Person_ID")->AsString() + " " +
          Query.FieldByName("Deliv_Date")->AsString() + " " +
          cairn::FormatDateTime("h:nn", Query.FieldByName("Delivery_Time")->AsDateTime()) + " " +
          Query.FieldByName("Delivery_Status")->AsString() +
          Query.FieldByName("Confirmation_Method")->AsString() + " " +
          Query.FieldByName("Date_Created")->AsString());
    Query.Close();
    return Rows;
  }
  std::vector<std::string> Texts(const std::vector<TScanLine>& Lines) {
    std::vector<std::string> Result;
    for (const TScanLine& Line : Lines) Result.push_back(Line.Barcode + "\t" + Line.Time);
    return Result;
  }
  // The connection works on this very object, so tests change it between calls. It is declared
  // before Connection so that it is destroyed after it.
  TFakeScannerLibrary Library;
  std::unique_ptr<TScannerConnection> Connection;
};

TEST_F(ScannerDownload, RecordsOneDeliveryPerClientAndDayAndNothingTwice) {
  Library.Scans = {
      TFakeScannerLibrary::Scan("1001", "9:05:10 AM, 12/24/2026"),
      TFakeScannerLibrary::Scan("1001", "9:40:00 AM, 12/24/2026"),  // the same day again
      TFakeScannerLibrary::Scan("1001", "10:15:30 AM, 12/23/2026"),
      TFakeScannerLibrary::Scan("1002", "1:02:03 PM, 12/24/2026"),
      TFakeScannerLibrary::Scan("12X4", "1:05:00 PM, 12/24/2026"),
      TFakeScannerLibrary::Scan("1003", "1:07:00 XY, 12/24/2026"),
  };
  // An unreadable packet among them.
  Library.Scans.push_back({});
  // A length of 200 points far beyond the packet's bytes, so decoding must refuse it without
  // stopping the download.
  Library.Scans.back().Packet[0] = 200;
  // A confirmation made before (by hand) keeps the scan from adding one.
  Run("insert into Delivery_Status (Person_ID, Deliv_Date, Delivery_Status) values (1002, "
      "cast('2026-12-24' as date), 'D')");
  ASSERT_TRUE(Connection->Connect(1));
  const std::vector<TScanLine> Lines = Connection->Download(false);
  // Counts every packet on the scanner, including the three that are skipped.
  EXPECT_EQ(Connection->nNumberOfBarcodes(), 7);
  // Skipped scans are listed with their reason. The second scan of a day and the one already
  // confirmed by hand appear like any other, although they add no record.
  EXPECT_EQ(Texts(Lines), (std::vector<std::string>{
                              "1001\t9:05:10 AM, 12/24/2026",
                              "1001\t9:40:00 AM, 12/24/2026",
                              "1001\t10:15:30 AM, 12/23/2026",
                              "1002\t1:02:03 PM, 12/24/2026",
                              "12X4\t1:05:00 PM, 12/24/2026 (skipped: not a client number)",
                              "1003\t1:07:00 XY, 12/24/2026 (skipped: unreadable time)",
                              "\tUnreadable scan 7 (skipped)",
                          }));
  // The first scan of a day sets the time: client 1001 has 9:05 for 12/24, not 9:40. The scan of
  // 12/23 is another day and gets its own row. The row made by hand keeps its empty time and
  // method.
  const std::vector<std::string> Expected = {
      "1001 12/23/2026 10:15 DB 12/25/2026",
      "1001 12/24/2026 9:05 DB 12/25/2026",
      "1002 12/24/2026 0:00 D ",  // the one made by hand
  };
  EXPECT_EQ(Confirmations(), Expected);
  EXPECT_TRUE(Prompt.Failures().empty());

  // Downloading again without clearing records nothing new.
  Connection->Download(false);
  EXPECT_EQ(Confirmations(), Expected);
  EXPECT_EQ(std::count(Library.Calls.begin(), Library.Calls.end(), "csp2ClearData"), 0);
}

TEST_F(ScannerDownload, ClearsTheScannerOnlyWhenChosenAndConfirmed) {
  Library.Scans = {TFakeScannerLibrary::Scan("1001", "9:05:10 AM, 12/24/2026")};
  ASSERT_TRUE(Connection->Connect(1));
  Prompt.Expect(pkConfirmation, "Clear the scanner's data?", paNo);
  Connection->Download(true);
  // Answering no keeps the scan, so the next download reads it again.
  EXPECT_EQ(Library.Scans.size(), 1u);
  Prompt.Expect(pkConfirmation, "Clear the scanner's data?", paYes);
  Connection->Download(true);
  EXPECT_TRUE(Library.Scans.empty());
  // The one scan was downloaded twice and still has a single confirmation; the rule of one per
  // client and day makes a repeat harmless.
  EXPECT_EQ(Confirmations().size(), 1u);
  // An empty scanner asks nothing and says so.
  Prompt.Expect(pkWarning, "The scanner has no data (csp2DataAvailable: 0)");
  EXPECT_TRUE(Connection->Download(true).empty());
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

TEST_F(ScannerDownload, EveryLibraryFailureIsShownWithItsResult) {
  Library.Scans = {TFakeScannerLibrary::Scan("1001", "9:05:10 AM, 12/24/2026")};
  // Connects before any failure is forced, so each case below starts its download from a working
  // connection.
  ASSERT_TRUE(Connection->Connect(1));
  struct TCase {
    const char* Call;
    int32_t Result;
    std::vector<std::string> Messages;
    // Tells how far the download got. A failed opening or code type doesn't stop the recording; a
    // failure to count, fetch or time the scans does. A failed clear still leaves 1, because the
    // confirmations are written before the scanner is cleared.
    size_t Recorded;  // confirmations afterwards
  };
  const std::vector<TCase> Cases = {
      // A failed opening is shown and the download goes on.
      {"csp2InitEx", -4, {"Error establisghing scanner connection (csp2InitEx: -4)"}, 1},
      {"csp2DataAvailable", -7, {"Error getting RTS data (csp2DataAvailable: -7)"}, 0},
      {"csp2DataAvailable", -1000, {}, 0},  // ends silently
      {"csp2ReadData", -2, {"Error obtaining the number of barcodes (csp2ReadData: -2)"}, 0},
      {"csp2GetPacket", -9, {"Error reading the barcode packet (csp2GetPacket: -9)"}, 0},
      {"csp2GetCodeType", -5, {"Error obtaining the code type (csp2GetCodeType: -5)"}, 1},
      {"csp2TimeStamp2StrEx", 3, {"Error obtaining the scan time (csp2TimeStamp2StrEx: 3)"}, 0},
      {"csp2ClearData", -6, {"Error clearing the scanner data (csp2ClearData: -6)"}, 1},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Call);
    // Without this, the confirmation recorded by an earlier case would hide whether the current
    // one recorded anything.
    Run("delete from Delivery_Status");
    Prompt.Clear();
    // Replaces the whole set, so the failure forced for the previous case no longer applies.
    Library.Forced = {{Case.Call, Case.Result}};
    // Only this case asks to clear, so only here is the question scripted; a question in another
    // case would count as a prompt failure.
    if (std::string(Case.Call) == "csp2ClearData")
      Prompt.Expect(pkConfirmation, "Clear the scanner's data?", paYes);
    for (const std::string& Message : Case.Messages) Prompt.Expect(pkWarning, Message);
    Connection->Download(std::string(Case.Call) == "csp2ClearData");
    EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
    EXPECT_EQ(Confirmations().size(), Case.Recorded);
  }
}

TEST_F(ScannerDownload, ConnectFindPortCloseAndTheClock) {
  Library.AnsweringPorts = {20};
  Prompt.Expect(pkWarning, "Error establishing a connection (csp2InitEx: -1)");
  EXPECT_FALSE(Connection->Connect(3));
  // Forces the opening of port 3 to succeed, so that the next step, interrogating the scanner, is
  // the one that fails. The connection must still not count as open.
  Library.Forced = {{"csp2InitEx", 0}};
  Prompt.Expect(pkWarning, "Error interrogating the scanner (csp2Interrogate: -2)");
  EXPECT_FALSE(Connection->Connect(3));
  EXPECT_FALSE(Connection->lIsConnected());
  Library.Forced.clear();

  // Find Port tries 1 to 255 and keeps the first that answers, above the list's 16 too.
  Library.Calls.clear();
  // The ports that don't answer bring up no warning: none is scripted, and the check at the end of
  // the test would report one.
  ASSERT_TRUE(Connection->FindPort());
  EXPECT_EQ(Connection->ComPort(), 20);
  // One opening per port from 1 to 20 shows that the search stops at the first answer. The calls
  // were cleared above so that the earlier attempts don't count.
  EXPECT_EQ(std::count_if(Library.Calls.begin(), Library.Calls.end(),
                          [](const std::string& Call) { return Call.starts_with("csp2InitEx"); }),
            20);
  EXPECT_EQ(Connection->GetDeviceDateTime(), cairn::EncodeDate(2026, 12, 20));
  // A clock that was not set gives no date and no message, whereas the failed call below gives no
  // date and a warning.
  Library.Clock = {0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(Connection->GetDeviceDateTime());
  Library.Forced = {{"csp2GetTime", -3}};
  Prompt.Expect(pkWarning, "Error getting scanner date/time (csp2GetTime: -3)");
  EXPECT_FALSE(Connection->GetDeviceDateTime());

  Library.Forced = {{"csp2SetTime", -8}};
  Prompt.Expect(pkWarning, "Error Setting time (csp2SetTime: -8)");
  Connection->SetDate();
  Library.Forced.clear();
  Prompt.Expect(pkInformation, "Date and time successfully set.");
  Connection->SetDate();
  // The fixed time of 12/25/2026 16:30 in the scanner's field order, with the seconds at 0.
  EXPECT_EQ(Library.Clock, (TScannerClock{0, 30, 16, 25, 12, 26}));

  Library.Forced = {{"csp2Restore", -1}};
  Prompt.Expect(pkWarning, "Error closing the scanner connection (csp2Restore: -1)");
  Connection->CloseConnection();
  // A failed close leaves the connection marked as open, so that closing can be tried again, as
  // happens next.
  EXPECT_TRUE(Connection->lIsConnected());
  Library.Forced.clear();
  Connection->CloseConnection();
  EXPECT_FALSE(Connection->lIsConnected());

  Library.AnsweringPorts.clear();
  // One warning for the whole search, after every port has failed to answer.
  Prompt.Expect(pkWarning, "No scanner found!");
  EXPECT_FALSE(Connection->FindPort());
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

}  // namespace
}  // namespace bv
