// The invoice list's rules on the real engine: its filter texts and captions, deleting one
// invoice and the unposted invoices of a date (each in one transaction), the invoices waiting
// to post, and the age of an invoice.
#include "billing/invoice_list_rules.h"

#include <gtest/gtest.h>

#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "tests/billing/billing_test.h"

namespace bv {
namespace {

using namespace cairn;

// Checks the texts, counts and deletions behind the invoice list. The first tests call free
// functions and need no tables; the fixture after them opens the billing data, adds one customer
// and builds a rules object on it. The deletion tests queue each expected question and its answer
// in Prompt before calling Rules, then read the invoices and their lines back with SQL, so the
// stored rows are judged as well as the return value. The rules object is released before the
// billing module is closed or opened again.
TEST(InvoiceListFilter, TextsFollowTheChoicesInOrder) {
  struct TCase {
    TInvoiceFilter Filter;
    bool FilterOn, Outstanding, WithDescription;
    const char* Text;
  };
  // A "no" choice is written as <> true, not = false. Conditions are joined in the order customer,
  // description, posted, printed, owing, each in parentheses when the filter is on; with the
  // filter off the outstanding condition stands bare and the other choices are ignored.
  const TCase Cases[] = {
      {{.Printed = scNo}, true, false, true, "(Printed <> true)"},
      {{.Printed = scNo}, true, true, true, "(Printed <> true) AND (Owing <> 0)"},
      {{.CustomerID = 10002, .Description = "hot", .Posted = scYes, .Printed = scYes},
       true,
       true,
       true,
       "(CustomerID = 10002) AND (Description like '%hot%') AND (Posted = true) AND "
       "(Printed = true) AND (Owing <> 0)"},
      // A quote in the description is only text.
      {{.Description = "O'Brien') OR (1=1"},
       true,
       false,
       true,
       "(Description like '%O''Brien'') OR (1=1%')"},
      // The outstanding toggle rebuilds without the description.
      {{.CustomerID = 7, .Description = "hot"},
       true,
       true,
       false,
       "(CustomerID = 7) AND (Owing <> 0)"},
      {{.Posted = scNo}, false, true, true, "Owing <> 0"},
      {{.Posted = scNo}, false, false, true, ""}};
  for (const TCase& C : Cases)
    EXPECT_EQ(InvoiceListFilterText(C.Filter, C.FilterOn, C.Outstanding, C.WithDescription),
              C.Text);
  // A filter with no choice made is not wanted, while one choice alone is enough, and scNo counts
  // as a choice just as scYes does.
  EXPECT_FALSE(FilterWanted(TInvoiceFilter{}));
  for (const TInvoiceFilter& Wanted :
       {TInvoiceFilter{.CurrencyID = 2}, TInvoiceFilter{.Description = "x"},
        TInvoiceFilter{.Posted = scYes}, TInvoiceFilter{.Printed = scNo}})
    EXPECT_TRUE(FilterWanted(Wanted));
  EXPECT_EQ(InvoicesCaption(true, true), "Invoices (Outstanding, Filtered)");
  EXPECT_EQ(InvoicesCaption(true, false), "Invoices (Outstanding)");
  EXPECT_EQ(InvoicesCaption(false, true), "Invoices (Filtered)");
  EXPECT_EQ(InvoicesCaption(false, false), "Invoices");
}

TEST(InvoiceListTexts, AgesPeriodsAndMessages) {
  const TDateTime Today = EncodeDate(2026, 12, 14);
  // The first argument is the day of reckoning and the second the invoice's date, so an invoice
  // dated tomorrow has the age -1 and is not raised to 0.
  EXPECT_EQ(AgeInDays(Today, Today - 1), 1);
  EXPECT_EQ(AgeInDays(Today + 0.75, Today), 1) << "rounded to the nearest day";
  EXPECT_EQ(AgeInDays(Today, Today + 1), -1);
  EXPECT_EQ(PeriodText(3, 2026), "3/2026");
  // A missing period leaves its place empty but keeps the slash.
  EXPECT_EQ(PeriodText(std::nullopt, 2026), "/2026");
  EXPECT_EQ(InvoiceNotFoundForText("10005", "Zoe Brown"),
            "Invoice '10005' not found for 'Zoe Brown'");
  EXPECT_EQ(InvoicePaymentsCaption("10001"), "Payment(s) for invoice 10001");
}

// Gives each test an open billing module, customer 10000 and a rules object. Invoices are made by
// the tests themselves, so each starts with none of its own.
class InvoiceList : public testing::TBillingTest {
 protected:
  void SetUp() override {
    OpenBilling();
    // The name is set before Rules is built because it is handed to the constructor; the deletion
    // by date later writes it into History.
    Billing->cUserName = "Ada Admin";
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CurrencyID) values "
        "(10000, '1001', 'Zoe Brown', 1)");
    Rules = std::make_unique<TInvoiceListRules>(Module(), Billing->cUserName);
  }
  void TearDown() override {
    // Rules was built on the module, so it goes before the base class takes the module down.
    Rules.reset();
    TBillingTest::TearDown();
  }
  // Returns the date as a quoted SQL literal; Offset counts days from today, so Day(-2) is the day
  // before yesterday.
  static std::string Day(int Offset) {
    return "'" + FormatDateTime("yyyy-mm-dd", Today() + Offset) + "'";
  }
  // An invoice with two lines.
  void Invoice(int ID, int Offset, bool Posted, double Owing = 10) {
    // Posted fills both Printed and Posted. An unposted invoice from here is therefore also
    // unprinted, and a test that needs one waiting to post must set Printed itself. The number is
    // the ID as text.
    Run("insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, InvoiceDate, InvoiceAmount, "
        "Owing, Printed, Posted) values (" +
        std::to_string(ID) + ", 10000, '" + std::to_string(ID) + "', " + Day(Offset) + ", 10, " +
        std::to_string(Owing) + ", " + (Posted ? "True" : "False") + ", " +
        (Posted ? "True" : "False") + ")");
    // Two lines of 1 × 5 add up to the InvoiceAmount of 10.
    for (int Seq : {1, 2})
      Run("insert into ARInvDet (ARInvoiceID, Seq, Quantity, ItemID, UnitPrice) values (" +
          std::to_string(ID) + ", " + std::to_string(Seq) + ", 1, 1, 5)");
  }
  std::vector<std::string> Invoices() { return Rows("select ARInvoiceID from ARInv order by 1"); }
  // Names each invoice that still has at least one line. Compared with Invoices() it shows lines
  // left behind by a deletion, but not the loss of just one of two lines.
  std::vector<std::string> LineOwners() {
    return Rows("select distinct ARInvoiceID from ARInvDet order by 1");
  }
  std::unique_ptr<TInvoiceListRules> Rules;
};

TEST_F(InvoiceList, APostedInvoiceIsRefusedAtBothStepsAndAnUnpostedOneGoesWithItsLines) {
  Invoice(10001, 0, true);
  Invoice(10002, 0, false);
  Invoice(10003, 0, false);
  // A posted invoice is refused at once: only the warning is scripted, with no question before it.
  Prompt.Expect(pkWarning, PostedInvoiceCantBeDeletedText);
  EXPECT_FALSE(Rules->DeleteInvoice(10001));
  // Cancel aborts silently.
  Prompt.Expect(pkConfirmation, "Delete invoice '10002'?", paCancel);
  EXPECT_FALSE(Rules->DeleteInvoice(10002));
  // Posted by another workstation while the question was open: the second refusal.
  Prompt.Expect(pkConfirmation, "Delete invoice '10003'?", paOK);
  // The answer was OK, yet a warning has to follow, because the posted state is checked again
  // after the question.
  Prompt.Expect(pkWarning,
                "Unable to delete invoice 10003....\r\nIt has been posted and therefore can't be "
                "deleted.");
  // The hook runs while the question is being asked, between the two checks. It looks for the
  // number in quotes with a question mark, which the refusal text lacks, so the update happens on
  // the question only.
  Prompt.SetOnAsk([&](const std::string& Asked) {
    if (Asked.find("'10003'?") != std::string::npos)
      Run("update ARInv set Posted = True where ARInvoiceID = 10003");
  });
  EXPECT_FALSE(Rules->DeleteInvoice(10003));
  Prompt.SetOnAsk(nullptr);
  EXPECT_EQ(Invoices(), (std::vector<std::string>{"10001", "10002", "10003"}));
  EXPECT_EQ(LineOwners(), (std::vector<std::string>{"10001", "10002", "10003"}));
  Prompt.Expect(pkConfirmation, "Delete invoice '10002'?", paOK);
  EXPECT_TRUE(Rules->DeleteInvoice(10002));
  EXPECT_EQ(Invoices(), (std::vector<std::string>{"10001", "10003"}));
  EXPECT_EQ(LineOwners(), (std::vector<std::string>{"10001", "10003"}));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(InvoiceList, DeletingByDateRemovesExactlyTheUnpostedInvoicesOfThatDateInOneRun) {
  // Three invoices match both date and state, two fail on the state and one on the date, so the
  // count is 3 of 6.
  for (int ID : {10001, 10002, 10003}) Invoice(ID, -2, false);
  for (int ID : {10004, 10005}) Invoice(ID, -2, true);
  Invoice(10006, -1, false);
  const TDateTime Date = Today() - 2;
  // The expected texts use DateToStr as well, so they hold under whatever short date format is
  // set.
  const std::string Shown = DateToStr(Date);
  EXPECT_EQ(Rules->CountUnposted(Date), 3);
  Prompt.Expect(pkWarning,
                "Delete the 3 invoice(s) with an invoice date of " + Shown +
                    "?\r\nThis action can't be reversed!",
                paNo);
  // Answering No returns 0 and removes nothing; the same question is scripted again for Yes below.
  EXPECT_EQ(Rules->DeleteUnpostedOfDate(Date), 0);
  EXPECT_EQ(Invoices().size(), 6u);
  Prompt.Expect(pkWarning,
                "Delete the 3 invoice(s) with an invoice date of " + Shown +
                    "?\r\nThis action can't be reversed!",
                paYes);
  EXPECT_EQ(Rules->DeleteUnpostedOfDate(Date), 3);
  EXPECT_EQ(Invoices(), (std::vector<std::string>{"10004", "10005", "10006"}));
  EXPECT_EQ(LineOwners(), (std::vector<std::string>{"10004", "10005", "10006"}));
  // The whole run leaves a single History row, not one per invoice. Its columns come back joined
  // with a bar: event, user, date.
  EXPECT_EQ(Rows("select Event, User, Event_Date from History where Event like 'Unposted%'"),
            std::vector<std::string>{"Unposted Invoices with date of " + Shown +
                                     " deleted.|Ada Admin|" + Shown});
  // With nothing left to delete there is a notice in place of the question, and the result is
  // again 0.
  Prompt.Expect(pkInformation, "There were no unposted invoices with an invoice date of " + Shown);
  EXPECT_EQ(Rules->DeleteUnpostedOfDate(Date), 0);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(InvoiceList, AFailedStepOfTheDeleteByDateRunKeepsEveryInvoiceAndLine) {
  for (int ID : {10001, 10002}) Invoice(ID, -2, false);
  // The History row cannot be written: the deletions before it are undone.
  Run("drop table History");
  Prompt.Expect(pkWarning,
                "Delete the 2 invoice(s) with an invoice date of " + DateToStr(Today() - 2) +
                    "?\r\nThis action can't be reversed!",
                paYes);
  EXPECT_ANY_THROW(Rules->DeleteUnpostedOfDate(Today() - 2));
  EXPECT_EQ(Invoices(), (std::vector<std::string>{"10001", "10002"}));
  EXPECT_EQ(LineOwners(), (std::vector<std::string>{"10001", "10002"}));
  // Counted row by row, since LineOwners() would look the same if each invoice had lost one of its
  // two lines.
  EXPECT_EQ(Rows("select count(*) from ARInvDet"), std::vector<std::string>{"4"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(InvoiceList, WaitingForPostingCountsPrintedUnpostedInvoices) {
  Invoice(10001, 0, true);
  Invoice(10002, 0, false);
  // Neither invoice counts yet: 10001 is printed but already posted, 10002 is unposted but not
  // printed.
  EXPECT_EQ(Rules->CountWaitingForPosting(), 0);
  Run("update ARInv set Printed = True where ARInvoiceID = 10002");
  EXPECT_EQ(Rules->CountWaitingForPosting(), 1);
  EXPECT_EQ(Rules->CustomerIDOfNumber("1001"), 10000);
  // The number is matched as one piece of text. Spliced into the SQL, its quotes would make the
  // condition true and find customer 10000.
  EXPECT_EQ(Rules->CustomerIDOfNumber("1001' or '1'='1"), std::nullopt);
}

// The list's default order is the descending index: newest first, also in a directory whose
// index was made before its key fields were told to descend (made again on the next opening).
TEST_F(InvoiceList, TheDateIndexDescendsOnEveryKeyField) {
  // One older invoice and two of the same day: the date places 10001, and only the number can
  // order 10002 and 10003.
  Invoice(10001, -5, false);
  Invoice(10002, 0, false);
  Invoice(10003, 0, false);
  const auto Order = [&] {
    std::unique_ptr<TCairnTable> Table = NewTable("ARInvByDate", "ARInv");
    Table->SetIndexName(InvoiceDateIndex);
    Table->Open();
    std::vector<std::string> Numbers;
    for (; !Table->Eof(); Table->Next())
      Numbers.push_back(Table->FieldByName("InvoiceNo")->AsString());
    Table->Close();
    return Numbers;
  };
  EXPECT_EQ(Order(), (std::vector<std::string>{"10003", "10002", "10001"}));
  // Both are released before the table is taken for exclusive use, which other open tables would
  // stand in the way of.
  Rules.reset();
  Billing.reset();
  {
    std::unique_ptr<TCairnTable> Table = NewTable("ARInvOld", "ARInv");
    Table->SetExclusive(true);
    Table->DeleteIndex("INVOICEDATEINVOICENODESC");
    // The last argument limits the descent to InvoiceNo, so InvoiceDate ascends: the oldest
    // invoice comes first, then today's two with the higher number ahead.
    Table->AddIndex("INVOICEDATEINVOICENODESC", "InvoiceDate;InvoiceNo", {ixDescending},
                    "InvoiceNo");
  }
  EXPECT_EQ(Order(), (std::vector<std::string>{"10001", "10003", "10002"}));
  // Opening the billing module again rebuilds the index, and the same walk gives newest first.
  OpenBilling();
  EXPECT_EQ(Order(), (std::vector<std::string>{"10003", "10002", "10001"}));
}

}  // namespace
}  // namespace bv
