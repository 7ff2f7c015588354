// The receivables reports: the wizard's option rules, the aged trial balance's ages, buckets and
// domestic amounts, the history of a year, the statements with their filter, address lines and
// due dates, and the shipped templates rendered to PDF and read back.
#include "billing/receivables_reports.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/report_port.h"
#include "app/report_template.h"
#include "clients/main_window_rules.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"
#include "tests/billing/billing_test.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using namespace cairn;

// The PDF's text with each run of blanks as one (the layout spaces the columns).
std::string Words(const std::string& Pdf) {
  // A blank is dropped only when the result already ends in one, so line breaks and a single
  // leading blank survive. "Total   zoe" becomes "Total zoe", which lets the tests look for a
  // printed row as one string.
  std::string Result;
  for (char C : testing::PdfText(Pdf))
    if (C != ' ' || Result.empty() || Result.back() != ' ') Result += C;
  return Result;
}

// Gives back the message of what Work throws, or an empty string when it returns normally. A
// comparison with the expected text therefore also fails when nothing was refused.
std::string Refusal(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const std::exception& E) {
    return E.what();
  }
  return "";
}

TEST(ReceivablesOptions, YearsDatesAndMinimums) {
  // The century turns at 50: 49 is read as 2049 and 50 as 1950. The refused inputs cover three
  // digits, letters, nothing at all and a sign.
  EXPECT_EQ(ARYearFromTwoDigits("07"), 2007);
  EXPECT_EQ(ARYearFromTwoDigits("50"), 1950);
  EXPECT_EQ(ARYearFromTwoDigits("49"), 2049);
  for (const char* Bad : {"100", "ab", "", "-1"})
    EXPECT_EQ(Refusal([&] { ARYearFromTwoDigits(Bad); }),
              "Period invalid...\rEnter year as 2 digits")
        << Bad;
  struct TShift {
    int Year, Shifted;
  };
  // Only a year outside 1950 to 2050 moves, by one century: 1949 becomes 2049 and 2051 becomes
  // 1951. Both end years stay as they are, and so do month and day.
  for (const TShift& S :
       {TShift{1907, 2007}, {1949, 2049}, {1950, 1950}, {2050, 2050}, {2051, 1951}})
    EXPECT_EQ(ShiftedAsOfDate(EncodeDate(S.Year, 3, 4)), EncodeDate(S.Shifted, 3, 4)) << S.Year;
  EXPECT_EQ(MinOwingRangeText(), "Min Owing must be between 0 and 100,000.00");
  // An empty field counts as 0, both ends of the range are allowed and thousands separators are
  // read. One cent beyond either end is refused with the same text as letters are.
  EXPECT_DOUBLE_EQ(CheckedMinOwing(""), 0);
  EXPECT_DOUBLE_EQ(CheckedMinOwing("100,000.00"), 100000);
  EXPECT_DOUBLE_EQ(CheckedMinOwing("12.5"), 12.5);
  for (const char* Bad : {"-0.01", "100000.01", "abc"})
    EXPECT_EQ(Refusal([&] { CheckedMinOwing(Bad); }), MinOwingRangeText()) << Bad;
  // Days follow the same pattern with 0 to 100, but must be whole, so 2.5 is refused although it
  // lies in the range.
  EXPECT_EQ(CheckedMinDays(""), 0);
  EXPECT_EQ(CheckedMinDays("100"), 100);
  for (const char* Bad : {"101", "-1", "2.5", "x"})
    EXPECT_EQ(Refusal([&] { CheckedMinDays(Bad); }), "Min Days Old must be between 0 and 100")
        << Bad;
  // A minimum of zero or below is left out of the text. The four blanks stand only between two
  // minimums that are both shown.
  EXPECT_EQ(ARSelectionText(0, 0), "");
  EXPECT_EQ(ARSelectionText(1000, 0), "Min Owing: 1,000.00");
  EXPECT_EQ(ARSelectionText(0, 30), "Min Days Old: 30");
  EXPECT_EQ(ARSelectionText(-5, 30), "Min Days Old: 30");
  EXPECT_EQ(ARSelectionText(1000, 30), "Min Owing: 1,000.00    Min Days Old: 30");
  const TARReportOptions Defaults = DefaultARReportOptions(4, 2025);
  EXPECT_EQ(Defaults.GLPeriod, 4);
  EXPECT_EQ(Defaults.GLYear, 2025);
  EXPECT_EQ(Defaults.AsOfDate, Today());
  // A period of 0 and an absent year count as not set and are replaced by defaults, here 12 and
  // 2026.
  const TARReportOptions Unset = DefaultARReportOptions(0, std::nullopt);
  EXPECT_EQ(Unset.GLPeriod, 12);
  EXPECT_EQ(Unset.GLYear, 2026);
}

TEST(ReceivablesCalculations, BucketsDomesticAmountsStatementsAndAddresses) {
  struct TAge {
    int Age, Bucket;
  };
  // The buckets end at 30, 60 and 90 days inclusive and the fourth is open-ended. An invoice dated
  // tomorrow has age -1 and still belongs to the first bucket.
  for (const TAge& A :
       {TAge{-1, 1}, {0, 1}, {30, 1}, {31, 2}, {60, 2}, {61, 3}, {90, 3}, {91, 4}, {400, 4}})
    EXPECT_EQ(AgeBucket(A.Age), A.Bucket) << A.Age;
  // The product is rounded to cents: 33.333 at 1.5 is 49.9995 and gives 50.00. An amount without a
  // rate is rounded too, 10.255 to 10.26.
  EXPECT_DOUBLE_EQ(DomesticAmount(100, 1.35), 135);
  EXPECT_DOUBLE_EQ(DomesticAmount(33.333, 1.5), 50);
  EXPECT_DOUBLE_EQ(DomesticAmount(10.255, std::nullopt), 10.26);
  EXPECT_DOUBLE_EQ(DomesticAmount(-20, 0), -20) << "no rate counts as 1";
  const TDateTime AsOf = EncodeDate(2026, 12, 14);
  struct TStatement {
    double Sum;
    int DaysOld;
    double MinOwing;
    int MinDays;
    bool Wanted;
  };
  // Both minimums are strict, and a minimum of 0 switches its test off: 50 owing at 30 days fails
  // against 0 and 30. When both are set, passing one is enough, so 50 owing at 31 days passes 100
  // and 30 on its age. The 0.9 added to the date gives it a time of day, which must not change the
  // outcome.
  for (const TStatement& S : {TStatement{100, 5, 100, 0, false},
                              {100.01, 5, 100, 0, true},
                              {50, 30, 0, 30, false},
                              {50, 31, 0, 30, true},
                              {50, 31, 100, 30, true},
                              {150, 1, 100, 30, true}})
    EXPECT_EQ(StatementWanted(S.Sum, AsOf - S.DaysOld + 0.9, AsOf, S.MinOwing, S.MinDays), S.Wanted)
        << S.Sum << " " << S.DaysOld;
  using TLines = std::array<std::string, 3>;
  // Empty parts close up: without a second address line the city line moves to the top, and the
  // unused lines at the end stay empty. The comma goes with the state, and the five blanks go with
  // the zip code.
  EXPECT_EQ(StatementAddressLines("Apt 4", "Springfield", "IL", "62704", "USA"),
            (TLines{"Apt 4", "Springfield, IL     62704", "USA"}));
  EXPECT_EQ(StatementAddressLines("", "Springfield", "", "62704", "USA"),
            (TLines{"Springfield     62704", "USA", ""}));
  EXPECT_EQ(StatementAddressLines("", "Springfield", "IL", "", ""),
            (TLines{"Springfield, IL", "", ""}));
}

// Four customers, each there for one rule: zoe Brown has a second address line, Area Agency owes
// in euros at 1.35, the third names currency 9, for which no row is added, and Quiet Funder is not
// marked for statements. The invoices are added by each test, since ages and amounts are what
// differs.
class ReceivablesReports : public testing::TBillingTest {
 protected:
  void SetUp() override {
    OpenBilling();
    // The print tests name their templates by path in this data directory, so the shipped ones
    // must be put there first.
    InstallReportTemplates(DataDirectoryPath(Module()) + "/");
    Run("insert into Currency (CurrencyID, CurrencyName, ExchangeRate) values (2, 'Euro', 1.35)");
    Customer(10000, "1001", "zoe Brown", 1, true, "Apt 4");
    Customer(10001, "1002", "Area Agency", 2, true, "");
    Customer(10002, "1003", "Nobody's Currency", 9, true, "");
    Customer(10003, "1004", "Quiet Funder", 1, false, "");
  }
  void Customer(int ID, const char* No, const char* Name, int Currency, bool Statement,
                const char* Line2) {
    // The name goes through QuotedSQLStr because "Nobody's Currency" holds an apostrophe. The
    // other texts are placed between quotes as they are, so they must not contain one.
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, Contact, Phone, CurrencyID, "
        "PrintStatement, AddressLine1, AddressLine2, City, StateProv, ZipCode, Country) values (" +
        std::to_string(ID) + ", '" + No + "', " + TCairnEngine::QuotedSQLStr(Name) +
        ", 'Sam', '555-0199', " + std::to_string(Currency) + ", " + (Statement ? "True" : "False") +
        ", '4 Elm St', '" + Line2 + "', 'Springfield', 'IL', '62704', 'USA')");
  }
  // Age counts days back from today, and a negative one dates the invoice in the future. The
  // invoice amount is always 5 more than what is owing, which keeps the two columns apart in the
  // checks, and the invoice number is the ID as text.
  void Invoice(int ID, int Customer, int Age, double Owing, int Year = 2026) {
    Run("insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, InvoiceDate, InvoiceAmount, "
        "Owing, NetDays, GLYear, Description) values (" +
        std::to_string(ID) + ", " + std::to_string(Customer) + ", '" + std::to_string(ID) + "', '" +
        FormatDateTime("yyyy-mm-dd", Today() - Age) + "', " + std::to_string(Owing + 5) + ", " +
        std::to_string(Owing) + ", 30, " + std::to_string(Year) + ", 'Meals')");
  }
  // One field's text for every row in row order, so a single comparison checks values, order and
  // row count together.
  std::vector<std::string> Column(const TRowsPipeline& P, const char* Field) {
    std::vector<std::string> Result;
    for (size_t R = 0; R < P.Rows.size(); ++R) Result.push_back(P.Value(R, Field).Text);
    return Result;
  }
  std::string Rendered(TReportPort& Port) {
    const std::string Pdf = Folder.filePath("report.pdf").toStdString();
    Port.SetPrinter(
        [&](TReportPort& R) { testing::RenderReportToPdf(R, &Module().ReportPipelines(), Pdf); });
    return Pdf;
  }
  // Holds the PDF and the label template, and is deleted with its contents when the test ends.
  QTemporaryDir Folder;
};

TEST_F(ReceivablesReports, TheAgedTrialBalanceAgesEachOpenInvoiceIntoOneBucket) {
  const int Ages[] = {-1, 30, 31, 60, 61, 90, 91};
  for (int I = 0; I < 7; ++I) Invoice(10001 + I, 10000, Ages[I], 10 + I);
  Invoice(10010, 10001, 5, 100);
  Invoice(10011, 10002, 5, 100);  // no currency row: left out
  Invoice(10012, 10000, 5, 0);    // paid
  TAgedTrialBalanceData Data(Module());
  Data.Open(Today(), 0);
  EXPECT_EQ(Column(Data.Invoices, "InvoiceNo"),
            (std::vector<std::string>{"10010", "10007", "10006", "10005", "10004", "10003", "10002",
                                      "10001"}))
      << "by name ignoring case, then date";
  EXPECT_EQ(Column(Data.Invoices, "Age"),
            (std::vector<std::string>{"5", "91", "90", "61", "60", "31", "30", "-1"}));
  const std::vector<std::vector<std::string>> Buckets = {
      Column(Data.Invoices, "AgePeriod1Amt"), Column(Data.Invoices, "AgePeriod2Amt"),
      Column(Data.Invoices, "AgePeriod3Amt"), Column(Data.Invoices, "AgePeriod4Amt")};
  // The bucket of each row in report order, following the ages 5, 91, 90, 61, 60, 31, 30 and -1.
  const int Expected[] = {1, 4, 3, 3, 2, 2, 1, 1};
  // Exactly one of a row's four bucket fields has text. The other three are empty, not zero.
  for (size_t Row = 0; Row < 8; ++Row)
    for (int B = 0; B < 4; ++B)
      EXPECT_EQ(Buckets[B][Row].empty(), B + 1 != Expected[Row]) << Row << " " << B;
  EXPECT_EQ(Column(Data.Invoices, "OwingDomestic")[0], "135.00") << "100 euros at 1.35";
  EXPECT_EQ(Column(Data.Invoices, "AgePeriod1AmtDomestic")[0], "135.00");
  EXPECT_EQ(Column(Data.Invoices, "OwingDomestic")[1], "16.00");
  EXPECT_EQ(Column(Data.Invoices, "CustomerNamePhone")[0], "Sam  555-0199");
  // The summary follows its master's customer.
  Data.Invoices.BeginTraversal();
  EXPECT_EQ(Data.Summary.RecordCount(), 1);
  EXPECT_EQ(Data.Summary.FieldValue("SumOfOwing").Text, "100.00");
  // The first row is Area Agency's with 100.00. One step on begins zoe Brown, whose seven invoices
  // add up to 10 + 11 + ... + 16 = 91.00.
  Data.Invoices.Next();
  EXPECT_EQ(Data.Summary.FieldValue("SumOfOwing").Text, "91.00");
  Data.Invoices.EndTraversal();
  // One customer only.
  Data.Open(Today(), 10001);
  EXPECT_EQ(Column(Data.Invoices, "InvoiceNo"), std::vector<std::string>{"10010"});

  TReportPort Port;
  const std::string Pdf = Rendered(Port);
  TARReportOptions Options = DefaultARReportOptions(12, 2026);
  // For this report the two minimums are only printed as the selection line and do not filter:
  // invoice 10001, owing 10.00 at age -1, is still expected below.
  Options.MinOwing = 50;
  Options.MinDays = 30;
  PrintAgedTrialBalance(Module(), Port, DataDirectoryPath(Module()) + "/AgedTrialBalance.rtm",
                        Options);
  EXPECT_EQ(Port.Parameters["ParameterSelection"], "Min Owing: 50.00    Min Days Old: 30");
  // The PDF is written while the report prints, so it can be read only after the call above.
  const std::string Text = Words(Pdf);
  // zoe Brown's buckets are 10 + 11 = 21, 12 + 13 = 25, 14 + 15 = 29 and 16. The grand total adds
  // the agency's 100 to the first, giving 121 and 191 in all. The domestic total adds 135 instead,
  // giving 156 and 226.
  for (const char* Seen :
       {"Aged Trial Balance as of 12/14/2026", "1002 Area Agency", "1001 zoe Brown", "Sam 555-0199",
        "10007 14 Sep 26 Meals 91 21.00 16.00 16.00", "10001 15 Dec 26 Meals -1 15.00 10.00 10.00",
        "Total zoe Brown 91.00 21.00 25.00 29.00 16.00",
        "Grand total 191.00 121.00 25.00 29.00 16.00",
        "Domestic total 226.00 156.00 25.00 29.00 16.00", "Min Owing: 50.00 Min Days Old: 30"})
    EXPECT_NE(Text.find(Seen), std::string::npos) << Seen << "\n" << Text;
  EXPECT_EQ(Text.find("Nobody"), std::string::npos);
  // A missing template ends the run with the report layer's error.
  EXPECT_EQ(Refusal([&] {
              PrintAgedTrialBalance(Module(), Port, DataDirectoryPath(Module()) + "/None.rtm",
                                    Options);
            }),
            std::string(MissingTemplateText) + DataDirectoryPath(Module()) + "/None.rtm");
}

TEST_F(ReceivablesReports, HistoryTakesTheWholeYearOfInvoicesAndPayments) {
  Invoice(10001, 10000, 10, 20);
  Invoice(10002, 10001, 10, 30);
  // Booked in 2025, so its 35.00 must be missing from the rows of 2026 and from the printed grand
  // total.
  Invoice(10003, 10000, 400, 30, 2025);
  Run("insert into ARPmt (PaymentID, ChequeNo, CustomerID, GLYear, PaymentDate, ChequeAmount) "
      "values (1, '501', 10000, 2026, '" +
      FormatDateTime("yyyy-mm-dd", Today() - 2) + "', 12.5)");
  TARHistoryData Data(Module());
  Data.Open(2026, 0);
  // Rows come by customer name, and zoe Brown's invoice stands before the payment.
  EXPECT_EQ(Column(Data.History, "RecordType"), (std::vector<std::string>{"I", "I", "P"}));
  EXPECT_EQ(Column(Data.History, "CustomerName"),
            (std::vector<std::string>{"Area Agency", "zoe Brown", "zoe Brown"}));
  EXPECT_EQ(Column(Data.History, "ChequeNo"), (std::vector<std::string>{"", "", "501"}));
  // An invoice row has 0.00 as payment and a payment row 0.00 as invoice amount, so both columns
  // can be summed over all rows: 35 + 25 = 60.00 and 12.50, as printed below.
  EXPECT_EQ(Column(Data.History, "CheckPmt"), (std::vector<std::string>{"0.00", "0.00", "12.50"}));
  EXPECT_EQ(Column(Data.History, "InvAmt"), (std::vector<std::string>{"35.00", "25.00", "0.00"}));
  Data.Open(2026, 10001);
  EXPECT_EQ(Column(Data.History, "InvoiceNo"), std::vector<std::string>{"10002"});

  TReportPort Port;
  const std::string Pdf = Rendered(Port);
  TARReportOptions Options = DefaultARReportOptions(12, 2026);
  EXPECT_TRUE(
      PrintARHistory(Module(), Port, DataDirectoryPath(Module()) + "/ARHistory.rtm", Options));
  const std::string Text = Words(Pdf);
  for (const char* Seen :
       {"AR History", "1001 zoe Brown Sam", "501", "12.50", "Grand total 60.00 12.50"})
    EXPECT_NE(Text.find(Seen), std::string::npos) << Seen << "\n" << Text;
  // A year without records must end with the message and a false result. The answer has to be
  // scripted before the call, because the message is shown during it.
  Options.GLYear = 2020;
  Prompt.Expect(pkInformation, "No transactions meet your selection criteria.");
  EXPECT_FALSE(
      PrintARHistory(Module(), Port, DataDirectoryPath(Module()) + "/ARHistory.rtm", Options));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(ReceivablesReports, StatementsKeepMarkedCustomersAndTheStrictMinimums) {
  // zoe Brown owes 60 + 40 = 100 with the oldest invoice at 40 days, and Area Agency owes 100 in
  // one invoice of 30 days. Equal sums with different ages let the minimums below separate the two
  // by age alone.
  Invoice(10001, 10000, 40, 60);
  Invoice(10002, 10000, 10, 40);
  Invoice(10003, 10001, 30, 100);
  Invoice(10004, 10003, 5, 70);  // PrintStatement false
  TStatementData Data(Module());
  Data.Open(Today(), 0, 0, 0);
  EXPECT_EQ(Column(Data.Statements, "CustomerName"),
            (std::vector<std::string>{"Area Agency", "zoe Brown"}));
  EXPECT_EQ(Column(Data.Statements, "Sum Of Owing"),
            (std::vector<std::string>{"100.00", "100.00"}));
  EXPECT_EQ(Column(Data.Statements, "QryARInvAddressLine2P")[1], "Apt 4");
  EXPECT_EQ(Column(Data.Statements, "QryARInvAddressLine3P")[1], "Springfield, IL     62704");
  EXPECT_EQ(Column(Data.Statements, "QryARInvAddressLine2P")[0], "Springfield, IL     62704");
  EXPECT_EQ(Column(Data.Statements, "QryARInvAddressLine3P")[0], "USA");
  EXPECT_EQ(Column(Data.Statements, "DaysOld")[0], "");
  EXPECT_EQ(Column(Data.Lines, "DueDate")[1], DateToStr(Today() - 40 + 30))
      << "InvoiceDate + NetDays";
  // A chosen customer prints whatever its flag says.
  Data.Open(Today(), 10003, 0, 0);
  EXPECT_EQ(Column(Data.Statements, "CustomerName"), std::vector<std::string>{"Quiet Funder"});
  // Owing exactly 100 and oldest exactly 30 days are both left out.
  Data.Open(Today(), 0, 100, 30);
  // Her 100 is not above the minimum of 100, so she passes on age alone.
  EXPECT_EQ(Column(Data.Statements, "CustomerName"), std::vector<std::string>{"zoe Brown"})
      << "its oldest invoice is 40 days old";
  // One cent lower and both sums of 100 pass, while Quiet Funder stays out for want of the mark.
  Data.Open(Today(), 0, 99.99, 0);
  EXPECT_EQ(Data.Statements.Rows.size(), 2u);

  TReportPort Port;
  const std::string Pdf = Rendered(Port);
  TARReportOptions Options = DefaultARReportOptions(12, 2026);
  EXPECT_TRUE(PrintStatements(Module(), Port, DataDirectoryPath(Module()) + "/Statements.rtm",
                              Options, false));
  const std::string Text = Words(Pdf);
  // Each of the two customers gets a page of their own.
  EXPECT_EQ(testing::PdfPageCount(Pdf), 2);
  for (const std::string& Seen :
       {std::string("Statement"), std::string("Client ID: 1001"), std::string("Apt 4"),
        std::string("Springfield, IL 62704"), std::string("Balance owing"),
        FormatDateTime("dd mmm yy", Today() - 40 + 30), std::string("10002")})
    EXPECT_NE(Text.find(Seen), std::string::npos) << Seen << "\n" << Text;
  // The agency's phone prints with its caption, and neither without a phone.
  EXPECT_EQ(Text.find("Phone"), std::string::npos) << Text;
  Run("update Company set Phone = '217-555-0100'");
  // The phone was changed by SQL, past the open company table, so its current row must be read
  // again before the report can show it.
  Billing->tblCompany->Refresh();
  EXPECT_TRUE(PrintStatements(Module(), Port, DataDirectoryPath(Module()) + "/Statements.rtm",
                              Options, false));
  EXPECT_NE(Words(Pdf).find("Phone: 217-555-0100"), std::string::npos) << Words(Pdf);
  // Choosing a customer lifts the need for the mark, as shown above, but not the need to owe
  // something.
  Options.CustomerID = 10002;  // owes nothing
  Prompt.Expect(pkInformation, "No statements meet your selection criteria.");
  EXPECT_FALSE(PrintStatements(Module(), Port, DataDirectoryPath(Module()) + "/Statements.rtm",
                               Options, false));
  // Labels ask first; Cancel prints nothing.
  QFile Labels(Folder.filePath("ARLabel.rtm"));
  ASSERT_TRUE(Labels.open(QIODevice::WriteOnly));
  Labels.write(R"({"brondevalleReport": 1, "pipeline": "DBPipelineARLabels",
    "detail": {"height": 5, "components": [{"type": "field", "field": "CustomerName",
    "width": 60, "height": 5}]}})");
  // Closing writes out what is still buffered, and the report reads this template by its path
  // afterwards.
  Labels.close();
  // Zero means all customers again.
  Options.CustomerID = 0;
  TRecordingPrinter Recorder;
  Recorder.Attach(Port);
  Prompt.Expect(pkConfirmation, StatementLabelsText, paCancel);
  EXPECT_FALSE(
      PrintStatements(Module(), Port, Folder.filePath("ARLabel.rtm").toStdString(), Options, true));
  Prompt.Expect(pkConfirmation, StatementLabelsText, paOK);
  EXPECT_TRUE(
      PrintStatements(Module(), Port, Folder.filePath("ARLabel.rtm").toStdString(), Options, true));
  // The cancelled run left no record, so the single entry comes from the run answered with OK. Its
  // two rows are the marked customers who owe.
  ASSERT_EQ(Recorder.Printed.size(), 1u);
  EXPECT_EQ(Recorder.Printed[0].Device, rdScreen);
  EXPECT_EQ(Recorder.Printed[0].Rows["DBPipelineARLabels"].size(), 2u);
  EXPECT_EQ(Recorder.Printed[0].Parameters["ParamAsOfDate"], DateToStr(Today()));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
