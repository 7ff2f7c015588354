/*
 * Tests an export that writes one TAB-separated line per customer with a positive balance, below a
 * header line, for use in a mail merge. The fixture fills customers, balances and invoices, Run
 * writes the file, and ReadMergeFile splits it back into fields for the checks. Each line has 22
 * customer fields, then N blocks of 8 invoice fields, then an end marker, so the checks find a
 * field by 22 + 8 * block + offset. The last test covers the default statement period, which needs
 * no database.
 */
#include "billing/statement_export.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/clock.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"
#include "tests/billing/billing_test.h"

namespace bv {
namespace {

TEST(StatementExportHeader, NamesTheCustomerColumnsTheBlocksAndTheEnd) {
  const std::vector<std::string> One = StatementExportHeader(1);
  // 22 customer columns, 8 for the one invoice block and 1 for the end marker.
  ASSERT_EQ(One.size(), 22u + 8u + 1u);
  EXPECT_EQ(One[0], "CustomerID");
  EXPECT_EQ(One[12], "Email");
  EXPECT_EQ(One[21], "Balance");
  EXPECT_EQ(
      std::vector<std::string>(One.begin() + 22, One.end()),
      (std::vector<std::string>{"InvoiceNo1", "InvoiceDescription1", "InvoiceDate1",
                                "InvoiceAmount1", "InvoicePaidAmount1", "InvoiceDiscTakenAmount1",
                                "WriteOffAmount1", "Owing1", "End Of Client Record"}));
  const std::vector<std::string> Two = StatementExportHeader(2);
  // The second block starts at 22 + 8 = 30 and its eighth and last column is at 37. The numbers in
  // the column names count from 1.
  EXPECT_EQ(Two[22 + 15], "Owing2");
  // 24 blocks are the most that Run accepts; 25 is refused in a test below.
  EXPECT_EQ(StatementExportHeader(24).size(), 22u + 8u * 24u + 1u);
}

// Fields of each line of the file split at TAB; every line must end in CR LF.
std::vector<std::vector<std::string>> ReadMergeFile(const std::string& FileName) {
  // Binary mode keeps the line ends as they are in the file, so a bare LF cannot pass for CR LF.
  std::ifstream File(FileName, std::ios::binary);
  std::ostringstream Text;
  Text << File.rdbuf();
  const std::string All = Text.str();
  std::vector<std::vector<std::string>> Lines;
  size_t Start = 0;
  while (Start < All.size()) {
    const size_t End = All.find("\r\n", Start);
    EXPECT_NE(End, std::string::npos) << "a line without CR LF";
    // The check above only records a failure and goes on, so the loop has to be left here: there
    // is no line end to continue from.
    if (End == std::string::npos) break;
    const std::string Line = All.substr(Start, End - Start);
    EXPECT_EQ(Line.find('\n'), std::string::npos);
    std::vector<std::string> Fields;
    size_t From = 0;
    for (size_t Tab; (Tab = Line.find('\t', From)) != std::string::npos; From = Tab + 1)
      Fields.push_back(Line.substr(From, Tab - From));
    // The last field has no TAB after it and is added separately. A line with n TABs thus gives n
    // + 1 fields, empty ones included.
    Fields.push_back(Line.substr(From));
    Lines.push_back(Fields);
    Start = End + 2;
  }
  return Lines;
}

// Ann (client, 3 open invoices, one without a description), Bob (client, 7 open), County
// (funder, 1 open), Zed (client, balance 0 but an invoice owing), Neg (negative balance).
class StatementExport : public testing::TBillingTest {
 protected:
  void SetUp() override {
    OpenBilling();
    // The TAB in the name, the line break in the first description and the empty second one are
    // there to be replaced in the export. The balance of 90 matches the open invoices, 30 + 40 +
    // 20.
    Customer(1, "A1", "Ann\tLee", "C", 90);
    Customer(2, "B2", "Bob", "C", 700);
    Customer(3, "C3", "County", "F", 50);
    Customer(4, "Z4", "Zed", "C", 0);
    Customer(5, "N5", "Neg", "C", -5);
    Invoice(1, 1, "I-1", "Meals\r\nJanuary", "2026-01-31", 30);
    Invoice(2, 1, "I-2", "", "2026-03-31", 40);
    Invoice(3, 1, "I-3", "Meals February", "2026-02-28", 20);
    Invoice(4, 1, "I-0", "Paid up", "2026-04-30", 0);  // not open
    // B-1 to B-7 are dated the 15th of January to July 2026, so a higher number means a newer
    // invoice.
    for (int K = 0; K < 7; ++K)
      Invoice(10 + K, 2, "B-" + std::to_string(K + 1), "Month",
              "2026-0" + std::to_string(K + 1) + "-15", 100);
    Invoice(20, 3, "F-1", "Funded", "2026-05-31", 50);
    Invoice(30, 4, "Z-1", "Open", "2026-05-31", 10);
    Invoice(31, 5, "N-1", "Open", "2026-05-31", 10);
    File = TempDirectory + "/statements.csv";
  }
  // The balance is stored in a row of its own and not worked out from the invoices, which is how
  // Zed can have balance 0 with 10 still owing.
  void Customer(int ID, const std::string& No, const std::string& Name, const char* Type,
                double Balance) {
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, AddressLine1, City, "
        "StateProv, ZipCode, EMail, CustomerType) values (" +
        std::to_string(ID) + ", '" + No + "', '" + Name +
        "', '1 Elm St', 'Springfield', 'IL', "
        "'62701', 'x@example.org', '" +
        Type + "')");
    Run("insert into CBalance (CustomerID, Balance) values (" + std::to_string(ID) + ", " +
        std::to_string(Balance) + ")");
  }
  // Each invoice has 5 paid, so its amount is what is owing plus 5.
  void Invoice(int ID, int Customer, const std::string& No, const std::string& Description,
               const std::string& Date, double Owing) {
    // The description as a parameter: it may hold line breaks.
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText(
        "insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, Description, InvoiceDate, "
        "InvoiceAmount, PaidAmount, DiscTakenAmount, WriteOffAmount, Owing, Posted) values (" +
        std::to_string(ID) + ", " + std::to_string(Customer) + ", '" + No +
        "', :Description, cast('" + Date + "' as date), " + std::to_string(Owing + 5) +
        ", 5, 0, 0, " + std::to_string(Owing) + ", true)");
    Query.ParamByName("Description").SetAsString(Description);
    Query.ExecSQL();
  }
  // Lives as long as the test, since the expected texts such as $45.00 and 3/31/2026 depend on a
  // fixed locale.
  TFixedClockAndLocale Clock{46370.5};
  std::string File;
};

TEST_F(StatementExport, WritesNewestOpenInvoicesFirstWithFillerBlocksUpToN) {
  TStatementExport Export(Module());
  // The result counts customers and not lines, so the file has one line more for the header.
  // Without a customer choice both clients and funders are written.
  EXPECT_EQ(Export.Run(File, {.MaxStatements = 5, .DefaultDescription = "Statement"}), 3u);
  const auto Lines = ReadMergeFile(File);
  ASSERT_EQ(Lines.size(), 4u);
  EXPECT_EQ(Lines[0], StatementExportHeader(5));
  // Every line is as wide as the header, 22 + 5 * 8 + 1 = 63 fields, however few invoices the
  // customer has.
  for (const auto& Line : Lines) EXPECT_EQ(Line.size(), 22u + 40u + 1u);
  // By customer number; only positive balances.
  EXPECT_EQ(Lines[1][1], "A1");
  EXPECT_EQ(Lines[2][1], "B2");
  EXPECT_EQ(Lines[3][1], "C3");
  const auto& Ann = Lines[1];
  EXPECT_EQ(Ann[0], "1");
  EXPECT_EQ(Ann[2], "Ann Lee") << "a TAB in a value becomes a blank";
  EXPECT_EQ(Ann[3], "1 Elm St");
  EXPECT_EQ(Ann[20], "C");
  EXPECT_EQ(Ann[21], "$90.00");
  const std::vector<std::string> Blocks(Ann.begin() + 22, Ann.end() - 1);
  // Newest first: March, February, January. I-0 is newer still but owes nothing and is left out.
  // The empty description takes the default, and CR LF becomes two blanks. Two filler blocks
  // complete the five, each with three empty texts and five amounts of $0.00.
  const std::vector<std::string> Want = {"I-2",       "Statement",
                                         "3/31/2026", "$45.00",
                                         "$5.00",     "$0.00",
                                         "$0.00",     "$40.00",
                                         "I-3",       "Meals February",
                                         "2/28/2026", "$25.00",
                                         "$5.00",     "$0.00",
                                         "$0.00",     "$20.00",
                                         "I-1",       "Meals  January",
                                         "1/31/2026", "$35.00",
                                         "$5.00",     "$0.00",
                                         "$0.00",     "$30.00",
                                         "",          "",
                                         "",          "$0.00",
                                         "$0.00",     "$0.00",
                                         "$0.00",     "$0.00",
                                         "",          "",
                                         "",          "$0.00",
                                         "$0.00",     "$0.00",
                                         "$0.00",     "$0.00"};
  EXPECT_EQ(Blocks, Want);
  EXPECT_EQ(Ann.back(), "End of Client A1");
  // Bob's seven open invoices: the five newest, July to March.
  const auto& Bob = Lines[2];
  // Block 0 holds B-7 of July and block 4 holds B-3 of March; the two oldest are dropped.
  for (int K = 0; K < 5; ++K) EXPECT_EQ(Bob[22 + 8 * K], "B-" + std::to_string(7 - K));
  EXPECT_EQ(Bob.back(), "End of Client B2");
}

TEST_F(StatementExport, TheTypeChoiceSelectsClientsOrFunders) {
  TStatementExport Export(Module());
  EXPECT_EQ(Export.Run(File, {.MaxStatements = 1, .Customers = stFunders}), 1u);
  auto Lines = ReadMergeFile(File);
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[1][1], "C3");
  EXPECT_EQ(Lines[1].size(), 22u + 8u + 1u);
  EXPECT_EQ(Export.Run(File, {.MaxStatements = 1, .Customers = stClients}), 2u);
  Lines = ReadMergeFile(File);
  // A header and two clients: the second run replaced the funder's lines in the same file and did
  // not append to them.
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[1][1], "A1");
  EXPECT_EQ(Lines[2][1], "B2");
}

TEST_F(StatementExport, NoCustomerOwingLeavesTheFileEmptyAndBadInputIsRefused) {
  Run("update CBalance set Balance = 0");
  { std::ofstream(File) << "an older export"; }
  // With no customer to write, not even the header appears, and the older content must be gone as
  // well.
  EXPECT_EQ(TStatementExport(Module()).Run(File, {.MaxStatements = 3}), 0u);
  std::ifstream Read(File, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(Read), {}), "");
  // The number of blocks must lie between 1 and 24; these values are just outside and below zero.
  for (int N : {0, 25, -1})
    EXPECT_THROW(TStatementExport(Module()).Run(File, {.MaxStatements = N}), cairn::Exception) << N;
  EXPECT_THROW(TStatementExport(Module()).Run(TempDirectory + "/missing/s.csv", {}),
               cairn::Exception);
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

TEST(StatementPeriod, EndsWithThePreviousMonthAndStartsAYearBefore) {
  using cairn::EncodeDate;
  const struct {
    cairn::TDateTime Today, Start, End;
  } Cases[] = {
      {EncodeDate(2026, 12, 25), EncodeDate(2025, 11, 1), EncodeDate(2026, 11, 30)},
      {EncodeDate(2026, 1, 10), EncodeDate(2024, 12, 1), EncodeDate(2025, 12, 31)},
      {EncodeDate(2024, 3, 1), EncodeDate(2023, 2, 1), EncodeDate(2024, 2, 29)},
  };
  for (const auto& C : Cases) {
    const TStatementPeriod Period = DefaultStatementPeriod(C.Today);
    EXPECT_EQ(Period.Start, C.Start) << cairn::DateToStr(C.Today);
    EXPECT_EQ(Period.End, C.End) << cairn::DateToStr(C.Today);
  }
}

}  // namespace
}  // namespace bv
