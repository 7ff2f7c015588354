/*
 * Joins two queries in memory to write the merge file: customers with a positive balance come in
 * file order, and the open invoices are first gathered in a map by CustomerID. Run checks the
 * limit, creates the file, reads the invoices and then writes one line per customer, each with the
 * same number of fields whatever the invoice count. Fields are read by position, so the column
 * tables, the SELECT lists and the index arithmetic must change together.
 */
#include "billing/statement_export.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "app/merge_file.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/number_format.h"
#include "engine/support/platform_exceptions.h"
#include "lists/data_module_lists.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TCurrency;

namespace {

// The customer columns, as the file names them, and their fields.
constexpr const char* ExportedCustomerColumns[][2] = {
    {"CustomerID", "C.CustomerID"},
    {"CustomerNo", "C.CustomerNo"},
    {"CustomerName", "C.CustomerName"},
    {"AddressLine1", "C.AddressLine1"},
    {"AddressLine2", "C.AddressLine2"},
    {"City", "C.City"},
    {"StateProv", "C.StateProv"},
    {"ZipCode", "C.ZipCode"},
    {"Country", "C.Country"},
    {"Contact", "C.Contact"},
    {"Phone", "C.Phone"},
    {"Fax", "C.Fax"},
    {"Email", "C.EMail"},
    {"ShipToName", "C.ShipToName"},
    {"ShipToAddressLine1", "C.ShipToAddressLine1"},
    {"ShipToAddressLine2", "C.ShipToAddressLine2"},
    {"ShipToCity", "C.ShipToCity"},
    {"ShipToStateProv", "C.ShipToStateProv"},
    {"ShipToZipCode", "C.ShipToZipCode"},
    {"ShipToCountry", "C.ShipToCountry"},
    {"CustomerType", "C.CustomerType"},
    {"Balance", "B.Balance"},
};
// Run relies on three places in this table: CustomerID first, CustomerNo second and Balance last,
// the one column written as currency.
constexpr int CustomerColumnCount = std::size(ExportedCustomerColumns);

// The same order is kept by the detail query's fields 1 to 8, by TOpenInvoice::Amounts for the
// last five, and by the filler block.
constexpr const char* InvoiceColumns[] = {
    "InvoiceNo",         "InvoiceDescription",     "InvoiceDate",    "InvoiceAmount",
    "InvoicePaidAmount", "InvoiceDiscTakenAmount", "WriteOffAmount", "Owing"};

// A null amount counts as zero, so it prints like any other amount.
TCurrency Amount(const cairn::TField* Field) {
  return Field->IsNull() ? TCurrency() : Field->AsCurrency();
}

// An open invoice as read: its number, description, date and five amounts (invoice, paid,
// discount, write-off, owing).
struct TOpenInvoice {
  std::string No, Description;
  bool Dated = false;
  cairn::TDateTime Date = 0;
  int32_t ID = 0;
  TCurrency Amounts[5];
};

}  // namespace

// For 15 March 2024 the end is 29 February 2024 and the start 1 February 2023, a span of thirteen
// months. Taking a day off the first of the month avoids any table of month lengths.
TStatementPeriod DefaultStatementPeriod(cairn::TDateTime Today) {
  int32_t Year = 0, Month = 0, Day = 0;
  cairn::DecodeDate(Today, Year, Month, Day);
  // The first of this month, less a day: the last of the previous one.
  const cairn::TDateTime End = cairn::EncodeDate(Year, Month, 1) - 1;
  cairn::DecodeDate(End, Year, Month, Day);
  return {cairn::EncodeDate(Year - 1, Month, 1), End};
}

std::vector<std::string> StatementExportHeader(int MaxStatements) {
  std::vector<std::string> Names;
  // 22 customer names, eight per block and the end marker: 63 names for five statements.
  Names.reserve(CustomerColumnCount + 8 * MaxStatements + 1);
  for (const auto& Column : ExportedCustomerColumns) Names.emplace_back(Column[0]);
  for (int K = 1; K <= MaxStatements; ++K)
    for (const char* Name : InvoiceColumns) Names.push_back(Name + std::to_string(K));
  Names.emplace_back("End Of Client Record");
  return Names;
}

size_t TStatementExport::Run(const std::string& FileName, const TStatementExportOptions& Options,
                             const TProgress& Progress) {
  const int N = Options.MaxStatements;
  if (N < MinStatements || N > MaxStatementsPerClient)
    throw cairn::Exception("The maximum number of statements per client must be from " +
                           std::to_string(MinStatements) + " to " +
                           std::to_string(MaxStatementsPerClient) + ".");
  std::string Condition;
  if (Options.Customers != stClientsAndFunders) Condition = " AND C.CustomerType = :CustomerType";
  // Binds only when the condition was added, since otherwise the SQL has no such parameter. The
  // detail query takes no customer type; invoices of customers not selected are simply never
  // looked up.
  const auto Bind = [&](TCairnQuery& Query) {
    if (Options.Customers != stClientsAndFunders)
      Query.ParamByName("CustomerType").SetAsString(Options.Customers == stClients ? "C" : "F");
  };

  std::string Columns;
  for (const auto& Column : ExportedCustomerColumns)
    Columns += (Columns.empty() ? "" : ", ") + std::string(Column[1]);
  const std::unique_ptr<TCairnQuery> QueryMailMerge =
      NewModuleQuery(FCore, "QueryMailMerge",
                     "SELECT " + Columns +
                         " FROM Customer C INNER JOIN CBalance B ON B.CustomerID = C.CustomerID "
                         "WHERE B.Balance > 0" +
                         Condition + " ORDER BY C.CustomerNo");
  // All open invoices at once, gathered per customer; only the newest N of a selected customer
  // are formatted.
  const std::unique_ptr<TCairnQuery> QueryStatementDetails = NewModuleQuery(
      FCore, "QueryStatementDetails",
      "SELECT CustomerID, InvoiceNo, Description, InvoiceDate, InvoiceAmount, PaidAmount, "
      "DiscTakenAmount, WriteOffAmount, Owing, ARInvoiceID FROM ARInv WHERE Owing > 0");
  Bind(*QueryMailMerge);

  // Opened before the customers are read, so a run that finds none still replaces an earlier file,
  // without even a header.
  TMergeFileWriter File(FileName);
  QueryMailMerge->Open();
  if (QueryMailMerge->Eof()) {
    File.Close();
    return 0;
  }

  std::unordered_map<int32_t, std::vector<TOpenInvoice>> Invoices;
  QueryStatementDetails->Open();
  {
    const auto& F = QueryStatementDetails->Fields();
    for (; !QueryStatementDetails->Eof(); QueryStatementDetails->Next()) {
      TOpenInvoice Invoice;
      Invoice.No = F[1]->AsString();
      Invoice.Description = F[2]->AsString();
      // An undated invoice keeps Date at 0, so two of them compare equal by date and their IDs
      // decide.
      Invoice.Dated = !F[3]->IsNull();
      if (Invoice.Dated) Invoice.Date = F[3]->AsDateTime();
      for (int I = 0; I < 5; ++I) Invoice.Amounts[I] = Amount(F[4 + I]);
      Invoice.ID = F[9]->AsInteger();
      Invoices[F[0]->AsInteger()].push_back(std::move(Invoice));
    }
  }
  QueryStatementDetails->Close();

  const int32_t Count = QueryMailMerge->RecordCount();
  // A record count that is not positive becomes 0; the progress call below then reports the
  // customers done so far as the total.
  const size_t Total = Count > 0 ? static_cast<size_t>(Count) : 0;
  File.WriteHeader(StatementExportHeader(N));
  const std::string Zero = cairn::CurrToStrF(TCurrency(), cairn::ffCurrency, 2);
  const std::vector<std::string> Filler = {"", "", "", Zero, Zero, Zero, Zero, Zero};
  std::vector<std::string> Line;
  Line.reserve(CustomerColumnCount + 8 * N + 1);
  const auto& F = QueryMailMerge->Fields();
  size_t Done = 0;
  for (; !QueryMailMerge->Eof(); QueryMailMerge->Next()) {
    Line.clear();
    // Stops before the last column, because the balance needs currency format rather than its
    // plain text.
    for (int I = 0; I < CustomerColumnCount - 1; ++I) Line.push_back(F[I]->AsString());
    Line.push_back(cairn::CurrToStrF(Amount(F[CustomerColumnCount - 1]), cairn::ffCurrency, 2));
    int Blocks = 0;
    if (const auto It = Invoices.find(F[0]->AsInteger()); It != Invoices.end()) {
      // Newest first: by date (an undated invoice last), then the later invoice first.
      std::vector<TOpenInvoice>& Open = It->second;
      const auto Newer = [](const TOpenInvoice& A, const TOpenInvoice& B) {
        if (A.Dated != B.Dated) return A.Dated;
        if (A.Date != B.Date) return A.Date > B.Date;
        return A.ID > B.ID;
      };
      const size_t Shown = std::min(Open.size(), static_cast<size_t>(N));
      // Sorts only the part to be shown: with 40 open invoices and N = 5, the five newest come
      // first and the other 35 stay in no particular order.
      std::partial_sort(Open.begin(), Open.begin() + static_cast<ptrdiff_t>(Shown), Open.end(),
                        Newer);
      for (; Blocks < static_cast<int>(Shown); ++Blocks) {
        const TOpenInvoice& Invoice = Open[static_cast<size_t>(Blocks)];
        Line.push_back(Invoice.No);
        Line.push_back(Invoice.Description.empty() ? Options.DefaultDescription
                                                   : Invoice.Description);
        Line.push_back(Invoice.Dated ? cairn::DateToStr(Invoice.Date) : std::string());
        for (const TCurrency& Value : Invoice.Amounts)
          Line.push_back(cairn::CurrToStrF(Value, cairn::ffCurrency, 2));
      }
    }
    // Blocks carries on from the invoices written: three invoices with N = 5 leave two fillers,
    // and a customer without open invoices gets five. This keeps the end marker in its column.
    for (; Blocks < N; ++Blocks) Line.insert(Line.end(), Filler.begin(), Filler.end());
    Line.push_back("End of Client " + F[1]->AsString());
    File.WriteRow(Line);
    ++Done;
    // Asked after the row is written and counted, so a stop at the third customer leaves three
    // complete rows, and the file is still closed and 3 returned.
    if (Progress && !Progress(Done, std::max(Total, Done))) break;
  }
  File.Close();
  return Done;
}

}  // namespace bv
