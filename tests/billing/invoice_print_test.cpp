// Invoice printing without windows: the texts, the calculated fields, the marking rules, the
// PDF names, the kept choices, and the print data on the real engine rendered to a PDF.
#include "billing/invoice_print.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "billing/ar_system_routines.h"
#include "billing/report_rows.h"
#include "clients/main_window_rules.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/platform_exceptions.h"
#include "tests/billing/invoice_fixture.h"
#include "tests/support/report_text.h"

namespace bv {
namespace {

using namespace cairn;

// Tests invoice printing from single texts up to finished PDF pages. The first tests call plain
// functions for captions, address lines, terms, taxes, marking and file names. The fixture then
// stores a few customers and invoices, and TInvoicePrintData reads them: a selection and a sort
// order are set, Open reads the run, OpenDetails opens what hangs on each invoice, and the
// pipelines give values for the row on which the invoice query stands. Report templates find those
// pipelines by name in the module's registry, so the print data must stay alive while a report is
// rendered.
TEST(InvoicePrintTexts, CountsCaptionsAndSelections) {
  // Only exactly one is spelled out; zero takes the plural with its digit.
  EXPECT_EQ(InvoicesToBePrintedText(1), "One invoice to be printed");
  EXPECT_EQ(InvoicesToBePrintedText(0), "0 invoices to be printed");
  EXPECT_EQ(InvoicesToBePrintedText(12), "12 invoices to be printed");
  EXPECT_EQ(InvoicesToBeUpdatedText(1), "One invoice to be updated");
  EXPECT_EQ(InvoicesToBeUpdatedText(3), "3 invoices to be updated");
  EXPECT_EQ(PdfsToBeCreatedText(4), "4 invoice PDFs to be created");
  EXPECT_EQ(MarkPdfsAsPrintedText(4), "4 PDFs were generated. Mark them as printed?");
  // Selections and sort orders are pieces of SQL for the run's query, so their prefixes I, C and
  // Recip must match the aliases used there.
  EXPECT_EQ(SelectedInvoiceSelection(42), "WHERE I.ARInvoiceID = 42");
  EXPECT_EQ(PrintInvoiceCaption("10005", true), "Reprint Invoice 10005");
  EXPECT_EQ(PrintInvoiceCaption("10005", false), "Print Invoice 10005");
  EXPECT_EQ(SortOrderLine(soInvoiceNumber), " Order by I.InvoiceNo ");
  EXPECT_EQ(SortOrderLine(soCustomerNo), " Order by C.CustomerNo ");
  EXPECT_EQ(SortOrderLine(soRecipientName), " Order by Recip.ShipToName NoCase ");
}

TEST(InvoicePrintFields, AddressLinesOfTheTownLineAndTheSecondLine) {
  struct TCase {
    const char *Line2, *City, *State, *Zip, *Country;
    TPrintAddressLines Expected;
  };
  // An empty second line lets the town line and the country move up, leaving the blank at the end.
  // The comma appears only with a state and the five spaces only with a postal code. In the last
  // case the town's 28 characters, the comma and space and "Saska" make 35, so the postal code is
  // cut off.
  const TCase Cases[] = {
      {"Apt 4", "Springfield", "IL", "62701", "USA", {"Apt 4", "Springfield, IL     62701", "USA"}},
      {"", "Springfield", "IL", "62701", "USA", {"Springfield, IL     62701", "USA", ""}},
      {"", "Springfield", "", "", "", {"Springfield", "", ""}},
      {"", "Springfield", "", "62701", "", {"Springfield     62701", "", ""}},
      // Each line is cut to 35 characters.
      {"",
       "A very long town name indeed",
       "Saskatchewan",
       "S4P 3Y2",
       "Canada",
       {"A very long town name indeed, Saska", "Canada", ""}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.City);
    const TPrintAddressLines Lines = PrintAddressLines(C.Line2, C.City, C.State, C.Zip, C.Country);
    EXPECT_EQ(Lines.Line2, C.Expected.Line2);
    EXPECT_EQ(Lines.Line3, C.Expected.Line3);
    EXPECT_EQ(Lines.Line4, C.Expected.Line4);
  }
}

TEST(InvoicePrintFields, TermsTaxTextsAndTaxAmounts) {
  TFormatSettings Settings = FormatSettings();
  // The due date is written in the short date format, so it is pinned here while Override lives;
  // the expected texts would otherwise depend on the machine.
  Settings.ShortDateFormat = "m/d/yyyy";
  Settings.DateSeparator = '/';
  const TFormatSettingsOverride Override(Settings);
  const TDateTime March1 = EncodeDate(2024, 3, 1);
  // The due date is the invoice date plus the days: March 1 plus 30 is March 31. With 0 days the
  // invoice is payable on receipt.
  EXPECT_EQ(InvoiceTerms(false, 0, std::nullopt, 30, March1), "Terms: Due 3/31/2024");
  EXPECT_EQ(InvoiceTerms(false, 0, std::nullopt, 0, March1), "Terms: Payable on Receipt");
  // C.O.D. wins over the discount and the due days, though both are given.
  EXPECT_EQ(InvoiceTerms(true, 2, 10, 30, March1), "Terms: C.O.D.");
  EXPECT_EQ(InvoiceTerms(false, 2, 10, 30, March1), "Terms: 2% 10   Due 3/31/2024");
  // A discount without its days prints 0 for them, whereas in the first calls a discount of 0
  // leaves out the whole part.
  EXPECT_EQ(InvoiceTerms(false, 1.5, std::nullopt, 0, March1),
            "Terms: 1.5% 0   Payable on Receipt");

  EXPECT_EQ(TaxDescriptionRate("Goods tax", 5), "Goods tax @ 5%");
  EXPECT_EQ(TaxDescriptionRate("Goods tax", 0), "Goods tax");
  // The description has 29 characters and " @ 7.5%" adds 7; the 36 are cut to 30, so almost all of
  // the rate is lost.
  EXPECT_EQ(TaxDescriptionRate("A tax with a long description", 7.5).size(), 30U);

  // Two slots share the code G with different amounts. Only the first may count: adding both, or
  // taking the last, would give a far larger tax.
  const TTaxableSlot Slots[3] = {{"P", 10}, {"G", 100.10}, {"G", 999}};
  // The first slot of the code: 100.10 × 5% = 5.005, to cents 5.01.
  EXPECT_DOUBLE_EQ(InvoiceTaxAmount("G", 5, Slots), 5.01);
  EXPECT_DOUBLE_EQ(InvoiceTaxAmount("P", 7, Slots), 0.70);
  // A code that no slot carries, or an empty code, gives no tax and no error.
  EXPECT_DOUBLE_EQ(InvoiceTaxAmount("X", 5, Slots), 0);
  EXPECT_DOUBLE_EQ(InvoiceTaxAmount("", 5, Slots), 0);
}

TEST(InvoicePrintMarking, AllNoneOrEachUpToTheLastPrintedInNumberOrder) {
  std::vector<TRunInvoice> Run;
  // 10001..10008, given in another order, and one number of another width.
  for (const int No : {10003, 10001, 10008, 10002, 10005, 10004, 10007, 10006})
    Run.push_back({No - 10000, std::to_string(No)});
  struct TCase {
    TPrintResult Result;
    const char* Last;
    TInvoiceSortOrder Order;
    std::vector<int32_t> Marked;
  };
  // With prSome the last number is included and spaces around it are ignored. It marks nothing
  // under another sort order, because the last number tells what was printed before it only when
  // the run went by number. prAll needs neither and keeps the order of the run, 3, 1, 8 and so on.
  const TCase Cases[] = {
      {prSome, "10004", soInvoiceNumber, {1, 2, 3, 4}},
      {prSome, " 10004 ", soInvoiceNumber, {1, 2, 3, 4}},
      {prSome, "10008", soInvoiceNumber, {1, 2, 3, 4, 5, 6, 7, 8}},
      {prSome, "0", soInvoiceNumber, {}},
      {prSome, "10004", soCustomerNo, {}},
      {prAll, "", soCustomerNo, {3, 1, 8, 2, 5, 4, 7, 6}},
      {prNone, "10004", soInvoiceNumber, {}},
      {prCancelled, "10004", soInvoiceNumber, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Last) + " " + std::to_string(C.Result));
    EXPECT_EQ(InvoicesToMark(Run, C.Result, C.Last, C.Order), C.Marked);
  }
  // Numbers compare as numbers: 9 comes before 10; a number that is none stops the marking.
  const std::vector<TRunInvoice> Mixed = {{1, "10"}, {2, "9"}, {3, "A7"}, {4, "11"}};
  // Compared as text, "10" would come before "9" and only invoice 1 would be marked. As numbers, 9
  // and 10 are both within the limit.
  EXPECT_EQ(InvoicesToMark(Mixed, prSome, "10", soInvoiceNumber), (std::vector<int32_t>{2, 1}));
  // Even a limit above every number leaves A7 unmarked, while 9, 10 and 11 are taken.
  EXPECT_EQ(InvoicesToMark(Mixed, prSome, "99", soInvoiceNumber), (std::vector<int32_t>{2, 1, 4}));
  try {
    // A last number that cannot be read raises an error, so a typing mistake is not taken for
    // "nothing printed".
    InvoicesToMark(Run, prSome, "10a", soInvoiceNumber);
    ADD_FAILURE() << "10a taken as a number";
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "'10a' is not a valid integer value");
  }
}

TEST(InvoicePrintPdf, ANameKeepsOnlyLettersDigitsDashesAndUnderscores) {
  struct TCase {
    const char* No;
    const char* File;
    bool Replaced;
  };
  // Each character that is not allowed becomes one underscore, so "../etc" turns into "___etc" and
  // the file stays in the given directory. Different numbers can end in the same name: "a/b" and
  // "a\b" both give "a_b".
  const TCase Cases[] = {
      {"10005", "/data/Invoice10005.pdf", false},  {"A-1_b", "/data/InvoiceA-1_b.pdf", false},
      {"../etc", "/data/Invoice___etc.pdf", true}, {"a/b", "/data/Invoicea_b.pdf", true},
      {"a\\b", "/data/Invoicea_b.pdf", true},      {"10 05.x", "/data/Invoice10_05_x.pdf", true},
      {"caf\xe9", "/data/Invoicecaf_.pdf", true},
  };
  for (const TCase& C : Cases) {
    // Preset to the opposite of what is expected, so the test also fails if the function leaves
    // the flag untouched.
    bool Replaced = !C.Replaced;
    EXPECT_EQ(InvoicePdfFileName("/data", C.No, &Replaced), C.File) << C.No;
    EXPECT_EQ(Replaced, C.Replaced) << C.No;
  }
}

// Stores three customers and three invoices that differ in what the selections look at: printed or
// not, e-mail address, preferred way of sending, and recipient.
class InvoicePrintData : public testing::TInvoiceTest {
 protected:
  void SetUp() override {
    TInvoiceTest::SetUp();
    // Alpha alone has both an address and the preference "E"; the other two each lack one of them.
    AddCustomer(10, "C10", "Alpha Home", 7, "alpha@example.org", "E");
    AddCustomer(20, "C20", "Beta House", 0, "", "E");
    AddCustomer(30, "C30", "Gamma Site", 0, "gamma@example.org", "P");
    // 10002 of Beta, with Alpha's recipient; its lines round to cents as they print.
    AddInvoice(1, "10002", 20, 10.05, false, false, "C10");
    AddLine(1, 1, 3, 902, 3.35);          // 10.05
    AddLine(1, 2, 3, 901, 0.335, "Tea");  // 1.005 -> 1.01 (not 1.00)
    AddInvoice(2, "10001", 10, 20.00);
    AddLine(2, 1, 2, 901, 10);
    // This invoice is already printed, so the default selection leaves it out and a run holds
    // 10001 and 10002.
    AddInvoice(3, "10003", 30, 5.00, true);
    // Owing 4.00 of 10.05 makes payments of 6.05, and the taxable amount gives the first tax
    // something to work on.
    Run("update ARInv set Owing = 4.00, TaxableAmount1 = 10.05, TaxableAmtCode1 = 'G' "
        "where ARInvoiceID = 1");
  }
  std::string Value(TReportPipeline& Pipe, const char* Field) {
    return Pipe.FieldValue(Field).Text;
  }
  // The data's invoices printed through the shipped template; the PDF's file.
  std::string PrintInvoices(TInvoicePrintData& Data) {
    // Open comes first, because the details belong to the invoices it reads.
    Data.Open();
    Data.OpenDetails();
    TReportPort Port;
    // The template is read from the module's data directory; a missing one ends the test here with
    // a clear message, before anything is rendered.
    if (!Port.LoadFromFile(DataDirectoryPath(Module()) + "/Invoice20210304.rtm"))
      throw Exception("the invoice template is not there");
    const std::string Pdf = TempDirectory + "/Invoices.pdf";
    testing::RenderReportToPdf(Port, &Module().ReportPipelines(), Pdf);
    return Pdf;
  }
  // Finds a pipeline of this data object itself, not through the registry, where a name may belong
  // to another owner. An unknown name throws, so the reference is always valid.
  TReportPipeline& Pipe(TInvoicePrintData& Data, std::string_view Name) {
    for (TReportPipeline* P : Data.Pipelines())
      if (P->Name() == Name) return *P;
    throw Exception("no pipeline");
  }
};

TEST_F(InvoicePrintData, TheQueryLinesSelectionsAndOrders) {
  TInvoicePrintData Data(Module());
  const std::vector<std::string> Lines = Data.SQLLines();
  ASSERT_EQ(Lines.size(), 9U);
  EXPECT_EQ(Lines[0], "SELECT I.*,");
  EXPECT_EQ(Lines[4], "FROM ARInv I ");
  // The last two lines are the parts that vary: the selection and the sort order.
  EXPECT_EQ(Lines[7], "WHERE I.Printed = false");
  EXPECT_EQ(Lines[8], "ORDER BY I.InvoiceNo");
  EXPECT_TRUE(Data.SelectsUnprinted());
  struct TCase {
    std::string Selection;
    TInvoiceSortOrder Order;
    std::vector<std::string> Numbers;
  };
  const TCase Cases[] = {
      {std::string(UnprintedInvoicesSelection), soInvoiceNumber, {"10001", "10002"}},
      {std::string(UnprintedInvoicesSelection), soCustomerNo, {"10001", "10002"}},
      // Recipient names: Beta's invoice has Alpha's recipient, Alpha's has none (first).
      {std::string(UnprintedInvoicesSelection), soRecipientName, {"10001", "10002"}},
      {SelectedInvoiceSelection(3), soInvoiceNumber, {"10003"}},
      // Only customers with an e-mail who prefer "E": not Beta (no address), not Gamma ("P").
      {std::string(EmailInvoicesSelection), soInvoiceNumber, {"10001"}},
  };
  // One data object serves all the cases, so each Open must drop the previous run and read again
  // with the new selection and order. Its return value is the number of invoices.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Selection + std::to_string(C.Order));
    Data.SetSelection(C.Selection);
    Data.SetSortOrder(C.Order);
    EXPECT_EQ(Data.Open(), static_cast<int32_t>(C.Numbers.size()));
    std::vector<std::string> Numbers;
    for (const TRunInvoice& Invoice : Data.RunInvoices()) Numbers.push_back(Invoice.InvoiceNo);
    EXPECT_EQ(Numbers, C.Numbers);
  }
  // The unprinted selection is recognised whatever its letter case.
  Data.SetSelection("where i.printed = FALSE");
  EXPECT_TRUE(Data.SelectsUnprinted());
}

TEST_F(InvoicePrintData, ThePipelinesGiveTheCalculatedFieldsAndRoundedLines) {
  TFormatSettings Settings = FormatSettings();
  Settings.ShortDateFormat = "m/d/yyyy";
  Settings.DateSeparator = '/';
  const TFormatSettingsOverride Override(Settings);
  TInvoicePrintData Data(Module());
  std::vector<std::string> Names;
  for (TReportPipeline* P : Data.Pipelines()) Names.push_back(P->Name());
  EXPECT_EQ(Names, (std::vector<std::string>{"DBPipelineARInv", "DBPipelineARInvDet",
                                             "DBPipelineInvoiceTotal", "DBPipelineClientBalance",
                                             "DBPipelineLogo", "DBPipelineARLabels"}));
  // The templates find them by name in the module's registry; the labels' name stays the
  // billing data module's but while a label run lends it.
  EXPECT_EQ(Module().ReportPipelines().Find("DBPipelineARInv"), &Pipe(Data, "DBPipelineARInv"));
  // Another owner holds the labels' name at first. Creating the print data must not take it over,
  // or that owner's label reports would read invoices.
  TReportPipeline* Owner = Module().ReportPipelines().Find("DBPipelineARLabels");
  EXPECT_NE(Owner, nullptr);
  EXPECT_NE(Owner, &Data.LabelPipeline());
  {
    // The name is lent only while Lent lives; after the block the registry has to give back the
    // same owner as before.
    const TInvoicePrintData::TLentLabels Lent(Data);
    EXPECT_EQ(Module().ReportPipelines().Find("DBPipelineARLabels"), &Data.LabelPipeline());
  }
  EXPECT_EQ(Module().ReportPipelines().Find("DBPipelineARLabels"), Owner);
  Data.SetSelection(SelectedInvoiceSelection(1));
  ASSERT_EQ(Data.Open(), 1);
  Data.OpenDetails();
  TReportPipeline& Invoice = Pipe(Data, "DBPipelineARInv");
  EXPECT_EQ(Value(Invoice, "CustomerName"), "Beta House");
  EXPECT_EQ(Value(Invoice, "ShipToName"), "Recipient C10");
  // The customer has no second address line, so the town line has moved up into its place.
  EXPECT_EQ(Value(Invoice, "AddressLine2P"), "Springfield, IL     62701");
  EXPECT_EQ(Value(Invoice, "AddressLine3P"), "USA");
  EXPECT_EQ(Value(Invoice, "AddressLine4P"), "");
  EXPECT_EQ(Value(Invoice, "ShiptoAddressLine2P"), "Shelbyville, IL     62565");
  EXPECT_EQ(Value(Invoice, "ShiptoAddressLine3P"), "");
  EXPECT_EQ(Value(Invoice, "Terms"), "Terms: Due 3/31/2024");
  EXPECT_EQ(Value(Invoice, "Tax1Description"), "Goods tax");
  // The text joins description and rate; the plain description is a field of its own.
  EXPECT_EQ(Value(Invoice, "Tax1DescriptionRate"), "Goods tax @ 5%");
  // 10.05 × 5% = 0.5025 -> 0.50; the subtotal is the amount without it.
  EXPECT_EQ(Value(Invoice, "Tax1Amount"), "0.50");
  // A tax that does not apply prints as 0.00, not as an empty text.
  EXPECT_EQ(Value(Invoice, "Tax2Amount"), "0.00");
  // 10.05 less the tax of 0.50 is 9.55.
  EXPECT_EQ(Value(Invoice, "Subtotal"), "9.55");
  // Payments are what is no longer owed: 10.05 less 4.00.
  EXPECT_EQ(Value(Invoice, "Payments"), "6.05");
  EXPECT_EQ(Value(Invoice, "CurrencyName"), "");
  EXPECT_TRUE(Invoice.HasField("Terms"));

  TReportPipeline& Lines = Pipe(Data, "DBPipelineARInvDet");
  std::vector<std::string> Printed;
  // The lines are walked between BeginTraversal and EndTraversal, as a report would do it.
  for (Lines.BeginTraversal(); !Lines.Eof(); Lines.Next())
    Printed.push_back(Value(Lines, "Seq") + " " + Value(Lines, "Override") + " " +
                      Value(Lines, "Extension"));
  Lines.EndTraversal();
  // The line without a description of its own prints the item's.
  EXPECT_EQ(Printed, (std::vector<std::string>{"1 Frozen meal 10.05", "2 Tea 1.01"}));
  // The total comes from the lines, 10.05 + 1.01, and not from the stored invoice amount of 10.05.
  EXPECT_EQ(Value(Pipe(Data, "DBPipelineInvoiceTotal"), "InvoiceTotal"), "11.06");
  // Beta's invoices owe 4.00 in all.
  EXPECT_EQ(Pipe(Data, "DBPipelineClientBalance").FieldValue("CurrentBalance").Number, 4.0);
}

TEST_F(InvoicePrintData, TheRunsTotalsAndBalancesAreEachInvoicesOwnReads) {
  // A zero-line invoice; a credit whose one line names no item (it counts in the total, not
  // among the printed lines); a part payment; a customer owing nothing known (a NULL owing);
  // a printed invoice inside the run's span of numbers, with a line of its own.
  AddInvoice(4, "10004", 30, 0);
  AddInvoice(5, "10005", 20, -3.00);
  AddLine(5, 1, 1, 999, -3.004);
  // Invoice 3 is printed and outside the run. Its line must not turn up under a neighbour,
  // although its number 10003 lies between 10002 and 10004.
  AddLine(3, 1, 7, 901, 1);
  AddCustomer(40, "C40", "Delta Place", 0);
  AddInvoice(6, "10006", 40, 2.50);
  Run("update ARInv set Owing = 12.50 where ARInvoiceID = 2");
  Run("update ARInv set Owing = NULL where ARInvoiceID = 6");
  // Brings amounts to one form, so 12.50 and 12.5 compare equal; the "-" that stands for NULL
  // passes through.
  const auto Number = [](const std::string& Text) {
    return Text == "-" ? Text : FloatToStr(StrToFloat(Text));
  };
  // "InvoiceNo total balance" and the printed lines of each invoice of the run, from the
  // pipelines and from reads of that invoice alone.
  const auto Walk = [&](TInvoicePrintData& Data, std::vector<std::string>& Own) {
    std::vector<std::string> Printed;
    // Walk is called twice with the same vector, so the first run's texts must go.
    Own.clear();
    TReportPipeline& Balance = Pipe(Data, "DBPipelineClientBalance");
    TCairnQuery& Invoices = Data.qryARInv();
    // Moving the invoice query is all that is done here; total, balance and lines have to follow
    // its current row by themselves.
    for (Invoices.First(); !Invoices.Eof(); Invoices.Next()) {
      const std::string ID = Invoices.FieldByName("ARInvoiceID")->AsString();
      const std::string No = Invoices.FieldByName("InvoiceNo")->AsString();
      const TReportValue Owed = Balance.FieldValue("CurrentBalance");
      std::string Lines;
      TReportPipeline& LinePipe = Pipe(Data, "DBPipelineARInvDet");
      for (LinePipe.BeginTraversal(); !LinePipe.Eof(); LinePipe.Next())
        Lines += " " + Value(LinePipe, "Seq") + "/" + Value(LinePipe, "ItemDescription") + "/" +
                 Value(LinePipe, "Override") + "/" + Value(LinePipe, "Extension");
      LinePipe.EndTraversal();
      Printed.push_back(No + " " + Value(Pipe(Data, "DBPipelineInvoiceTotal"), "InvoiceTotal") +
                        " " + (Owed.IsNull() ? "-" : FloatToStr(Owed.Number)) + Lines);
      int Rows_ = 0;
      // The balance pipeline must give exactly one row for each invoice, or a report would repeat
      // what it prints from it.
      for (Balance.BeginTraversal(); !Balance.Eof(); Balance.Next()) ++Rows_;
      Balance.EndTraversal();
      EXPECT_EQ(Rows_, 1) << No;
      double Total = 0;
      for (const std::string& Line :
           Rows("select Quantity, UnitPrice from ARInvDet where ARInvoiceID = " + ID)) {
        const size_t Bar = Line.find('|');
        // Each line is rounded before it is added, as on the printed invoice. This read does not
        // join Item, so a line with an unknown item still counts.
        Total += RoundMoney(StrToFloat(Line.substr(0, Bar)) * StrToFloat(Line.substr(Bar + 1)));
      }
      // The balance covers all of the customer's invoices, also those outside the run; with only
      // NULL amounts the sum itself is NULL.
      const std::string Sum = Rows("select Sum(Owing) from ARInv where CustomerID = " +
                                   Invoices.FieldByName("CustomerID")->AsString())[0];
      std::string OwnLines;
      // The join drops a line whose item is unknown, which is why invoice 10005 has a total but no
      // printed line.
      for (const std::string& Line : Rows(
               "Select A.Seq, I.ItemDescription, ifNull( A.ItemOvDesc, I.ItemDescription, "
               "A.ItemOvDesc), A.Quantity, A.UnitPrice From ARInvDet A join Item I on A.ItemID = "
               "I.ItemID Where A.ARInvoiceID = " +
               ID + " Order by Seq")) {
        std::vector<std::string> Parts;
        // Cuts the row at its bars. At the last part Bar is npos, so substr takes the rest, and
        // the loop ends before npos is used as a position.
        for (size_t At = 0;;) {
          const size_t Bar = Line.find('|', At);
          Parts.push_back(Line.substr(At, Bar - At));
          if (Bar == std::string::npos) break;
          At = Bar + 1;
        }
        OwnLines += " " + Parts[0] + "/" + Parts[1] + "/" + Parts[2] + "/" +
                    MoneyValue(RoundMoney(StrToFloat(Parts[3]) * StrToFloat(Parts[4]))).Text;
      }
      Own.push_back(No + " " + MoneyValue(RoundMoney(Total)).Text + " " + Number(Sum) + OwnLines);
    }
    return Printed;
  };
  // By number, Gamma's 10004 falls between Beta's 10002 and 10005; by customer, Beta's two stand
  // together. Balances must be right both when the customer changes back and when it repeats.
  for (const TInvoiceSortOrder Order : {soInvoiceNumber, soCustomerNo}) {
    SCOPED_TRACE(int(Order));
    TInvoicePrintData Data(Module());
    Data.SetSortOrder(Order);
    Data.Open();
    Data.OpenDetails();
    std::vector<std::string> Own;
    const std::vector<std::string> Printed = Walk(Data, Own);
    EXPECT_EQ(Printed, Own);
    if (Order == soInvoiceNumber) {
      // Beta owes 4.00 on 10002 and has a credit of 3.00 on 10005, so both show 1. Gamma's 5 comes
      // from the printed 10003, while 10004 itself adds nothing.
      EXPECT_EQ(Printed,
                (std::vector<std::string>{
                    "10001 20.00 12.5 1/Hot meal/Hot meal/20.00",
                    "10002 11.06 1 1/Frozen meal/Frozen meal/10.05 2/Hot meal/Tea/1.01",
                    "10004 0.00 5", "10005 -3.00 1", "10006 0.00 -"}));
    }
    // An invoice of a customer new since the balances were read, and a line added: the run
    // opened again reads them.
    AddCustomer(50, "C50", "Echo Yard", 0);
    AddInvoice(7, "10007", 50, 6.00);
    AddLine(7, 1, 2, 902, 3);
    AddLine(4, 1, 1, 901, 4.5);
    // Only Open is called again; lines, totals and balances have to be fresh without another
    // OpenDetails.
    Data.Open();
    const std::vector<std::string> Again = Walk(Data, Own);
    EXPECT_EQ(Again, Own);
    EXPECT_EQ(Again.size(), 6u);
    // Puts the data back as it was, since the second sort order starts from the same rows and
    // expects invoice 10004 without lines.
    Run("delete from ARInv where ARInvoiceID = 7");
    Run("delete from ARInvDet where ARInvoiceID in (4, 7)");
    Run("delete from Customer where CustomerID = 50");
  }
}

TEST_F(InvoicePrintData, MarkingSetsPrintedOnTheGivenInvoicesOnly) {
  TInvoicePrintData Data(Module());
  Data.Open();
  int Steps = 0;
  Data.MarkPrinted({2}, [&] { ++Steps; });
  // The callback runs once for each invoice marked, which lets a caller show progress.
  EXPECT_EQ(Steps, 1);
  // The list goes by invoice number while marking goes by ID: ID 2 is number 10001.
  EXPECT_EQ(PrintedFlags(), (std::vector<std::string>{"10001|True", "10002|False", "10003|True"}));
  // A row gone ends the marking with an error; those before stay marked.
  EXPECT_THROW(Data.MarkPrinted({1, 99}), std::exception);
  EXPECT_EQ(PrintedFlags(), (std::vector<std::string>{"10001|True", "10002|True", "10003|True"}));
}

TEST_F(InvoicePrintData, TheAddressFileHoldsTheRecipientsNameAndTheCustomersAddress) {
  TInvoicePrintData Data(Module());
  Data.Open();
  const std::string File = TempDirectory + "/InvoiceAddressees.csv";
  Data.ExportAddressFile(File);
  std::ifstream In(File);
  std::string Header, First, Second;
  std::getline(In, Header);
  std::getline(In, First);
  std::getline(In, Second);
  // getline removes only the line feed, so a carriage return before it is taken off here.
  for (std::string* Line : {&Header, &First, &Second})
    if (!Line->empty() && Line->back() == '\r') Line->pop_back();
  EXPECT_EQ(Header, "ShipToName,Contact,AddressLine1,AddressLine2,City,StateProv,ZipCode,Country");
  // Invoice 10001 has no recipient, so the first field stays empty; it is not filled with the
  // customer's name. Empty fields have no quotes.
  EXPECT_EQ(First, ",\"Contact C10\",\"1 Main St\",,\"Springfield\",\"IL\",\"62701\",\"USA\"");
  EXPECT_EQ(Second,
            "\"Recipient C10\",\"Contact C20\",\"1 Main St\",,\"Springfield\",\"IL\",\"62701\","
            "\"USA\"");
}

TEST_F(InvoicePrintData, TheInvoiceTemplateRendersEachInvoiceWithItsLinesTaxesAndTotals) {
  TInvoicePrintData Data(Module());
  const std::string Pdf = PrintInvoices(Data);
  // Each of the two unprinted invoices fits on a page of its own.
  EXPECT_EQ(testing::PdfPageCount(Pdf), 2);
  const std::string Text = testing::PdfText(Pdf);
  for (const char* Expected :
       {"Invoice No: 10001", "Invoice No: 10002", "Beta House", "Recipient C10", "Frozen meal",
        "Tea", "10.05", "1.01", "Goods tax @ 5%", "0.50", "Subtotal", "9.55", "Lines: 11.06",
        "Amount Owing", "4.00", "Alpha Home", "20.00"})
    EXPECT_NE(Text.find(Expected), std::string::npos) << Expected << "\n" << Text;
  // The labels: one per invoice, the recipient or else the customer, while the run lends the
  // label pipeline's name to the invoices.
  const TInvoicePrintData::TLentLabels Lent(Data);
  // Data is still open from PrintInvoices, so the labels are made from the same two invoices.
  TReportPort Labels;
  ASSERT_TRUE(Labels.LoadFromFile(DataDirectoryPath(Module()) + "/ARLabel.rtm"));
  const std::string LabelPdf = TempDirectory + "/Labels.pdf";
  testing::RenderReportToPdf(Labels, &Module().ReportPipelines(), LabelPdf);
  const std::string LabelText = testing::PdfText(LabelPdf);
  EXPECT_NE(LabelText.find("Alpha Home"), std::string::npos) << LabelText;
  EXPECT_NE(LabelText.find("Recipient C10"), std::string::npos) << LabelText;
  // Beta's invoice goes to a recipient, whose name replaces the customer's on the label.
  EXPECT_EQ(LabelText.find("Beta House"), std::string::npos) << LabelText;
}

// The invoice's pages as pdftotext reads them, one entry per page.
std::vector<std::string> PdfPages(const std::string& Pdf) {
  std::vector<std::string> Pages;
  std::string Text = testing::PdfText(Pdf);
  // Pages are divided by form feeds. Without one after the last page End becomes the text's
  // length, and empty pieces are skipped, so a closing form feed adds no page.
  for (size_t At = 0; At < Text.size();) {
    const size_t End = std::min(Text.find('\f', At), Text.size());
    if (End > At) Pages.push_back(Text.substr(At, End - At));
    At = End + 1;
  }
  return Pages;
}

TEST_F(InvoicePrintData, EachPageNamesItsOwnInvoiceAndACaptionPrintsOnlyWithItsValue) {
  struct TCase {
    const char* Phone;
    bool PhoneShown;
  };
  for (const TCase& C : {TCase{"", false}, TCase{"217-555-0100", true}}) {
    SCOPED_TRACE(C.Phone);
    Run(std::string("update Company set CompanyName = 'Meals Agency', Phone = '") + C.Phone +
        "'");
    // The update went past the open table through SQL, so the table must read its row again before
    // the report uses it.
    Billing->tblCompany->Refresh();
    TInvoicePrintData Data(Module());
    const std::string Pdf = PrintInvoices(Data);
    const std::vector<std::string> Pages = PdfPages(Pdf);
    // The loop below indexes both pages, so the test stops here if the count is wrong.
    ASSERT_EQ(Pages.size(), 2u) << testing::PdfText(Pdf);
    // Alpha's 10001, then Beta's 10002: the heading, the client and the page's footer agree.
    const char* Numbers[] = {"10001", "10002"};
    const char* Clients[] = {"C10", "C20"};
    for (size_t I = 0; I < 2; ++I) {
      SCOPED_TRACE(Pages[I]);
      const std::string Own = Numbers[I], Other = Numbers[1 - I];
      EXPECT_NE(Pages[I].find("Invoice No: " + Own), std::string::npos);
      EXPECT_NE(Pages[I].find(std::string("Client ID: ") + Clients[I]), std::string::npos);
      // The footer is the page's last line.
      std::string Last = Pages[I];
      while (!Last.empty() && Last.back() == '\n') Last.pop_back();
      // If the page had a single line, rfind would give npos, and adding 1 wraps it to 0: the
      // whole text is kept.
      Last = Last.substr(Last.rfind('\n') + 1);
      EXPECT_EQ(Last.substr(Last.find_first_not_of(' ')), "Invoice " + Own);
      // The other invoice's number may appear nowhere on the page, so a heading or footer taken
      // from the wrong row is caught.
      EXPECT_EQ(Pages[I].find(Other), std::string::npos);
      // The caption goes away together with an empty phone number; it is not printed with nothing
      // behind it.
      EXPECT_EQ(Pages[I].find("Phone:") != std::string::npos, C.PhoneShown);
      if (C.PhoneShown) {
        EXPECT_NE(Pages[I].find("Phone: 217-555-0100"), std::string::npos);
      }
    }
  }
}

TEST_F(InvoicePrintData, TheChoicesAreKeptInTheIniFileAndBadValuesReadAsTheFirst) {
  const std::string Directory = DataDirectoryPath(Module());
  // Nothing has been written yet, so the first order is the default.
  EXPECT_EQ(ReadInvoicePrintChoices(Directory).Order, soInvoiceNumber);
  WriteInvoicePrintChoices(Directory, {poInvoicesAndMailMerge, soRecipientName});
  const TInvoicePrintChoices Read = ReadInvoicePrintChoices(Directory);
  EXPECT_EQ(Read.Output, poInvoicesAndMailMerge);
  EXPECT_EQ(Read.Order, soRecipientName);
  TIniFile Ini(Directory + "/Brondevalle.ini");
  // The choices are stored as positions counted from 0, so "2" is the third entry in both lists.
  EXPECT_EQ(Ini.ReadString("FormARInvoicesPrint", "RzComboBoxPrintOption", ""), "2");
  EXPECT_EQ(Ini.ReadString("FormARInvoicesPrint", "RzComboBoxSortOrder", ""), "2");
  // Too high, negative and not a number: all are read as the first order without an error.
  for (const char* Bad : {"7", "-1", "x"}) {
    Ini.WriteString("FormARInvoicesPrint", "RzComboBoxSortOrder", Bad);
    EXPECT_EQ(ReadInvoicePrintChoices(Directory).Order, soInvoiceNumber) << Bad;
  }
}

TEST_F(InvoicePrintData, ALogoMustBeABitmapWithinTheSizeLimit) {
  const auto Write = [&](const std::string& Name, const std::string& Bytes) {
    const std::string File = TempDirectory + "/" + Name;
    // Binary mode keeps the bytes as given. The stream is a temporary and closes at the end of the
    // statement, so the file is complete when its path is returned.
    std::ofstream(File, std::ios::binary) << Bytes;
    return File;
  };
  // A 1 × 1 bitmap: the file header, a 40-byte information header and one pixel.
  std::string Bitmap = std::string("BM") + std::string(4, '\0') + std::string(4, '\0') +
                       std::string("\x36\0\0\0", 4) + std::string("\x28\0\0\0", 4) +
                       std::string(36, '\0') + std::string(4, '\xff');
  // A good file comes back byte for byte, without any conversion.
  EXPECT_EQ(ReadLogoFile(Write("logo.bmp", Bitmap)), Bitmap);
  struct TCase {
    std::string Name, Bytes;
    std::string_view Error;
  };
  // In turn: another format under the .bmp name, the two opening letters and nothing more, and an
  // information header that claims 255 bytes in a file of 58. The last one begins as a good
  // bitmap, so only its length, the limit plus the bitmap itself, can be the reason for refusal.
  const TCase Cases[] = {
      {"png.bmp", "\x89PNG\r\n\x1a\n" + std::string(40, '\0'), LogoNotBitmapText},
      {"short.bmp", "BM", LogoNotBitmapText},
      {"header.bmp",
       "BM" + std::string(8, '\0') + std::string("\x36\0\0\0\xff\0\0\0", 8) + std::string(40, '\0'),
       LogoNotBitmapText},
      {"big.bmp", Bitmap + std::string(LogoSizeLimit, '\0'), LogoTooLargeText},
  };
  for (const TCase& C : Cases) {
    try {
      ReadLogoFile(Write(C.Name, C.Bytes));
      // Reached only if no error was raised; the text of the error is compared below, as each
      // cause has its own.
      ADD_FAILURE() << C.Name << " taken";
    } catch (const std::exception& E) {
      EXPECT_EQ(E.what(), std::string(C.Error)) << C.Name;
    }
  }
  EXPECT_THROW(ReadLogoFile(TempDirectory + "/missing.bmp"), std::exception);
}

}  // namespace
}  // namespace bv
