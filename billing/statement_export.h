#pragma once
// Statements as a mail-merge file (app/merge_file.h): one line per customer with a positive
// balance, in customer-number order, holding the customer's address columns and balance, then
// up to N of the customer's open invoices (Owing above 0), newest first, eight fields each,
// filler blocks (three empty fields, five zero amounts) up to N, and "End of Client " + the
// customer number. Amounts are in the currency format with two decimals, dates in the short date
// format; a TAB, CR or LF inside a value becomes a blank.
//
//   TStatementExport Export(Core);
//   if (Export.Run(FileName, {.MaxStatements = 5}) == 0) ...  // the file was left empty

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

// "Include in the export:", by index.
enum TStatementCustomers : uint8_t { stClients = 0, stFunders = 1, stClientsAndFunders = 2 };

inline constexpr int MinStatements = 1;
inline constexpr int MaxStatementsPerClient = 24;

inline constexpr std::string_view NoStatementsToExportText =
    "There are no statements to export for that time period!";
inline constexpr std::string_view ExportingStatementsText = "Exporting Statement data...";
inline constexpr std::string_view FinishedMergeFileText = "Finished creating the mail-merge file.";

struct TStatementExportOptions {
  int MaxStatements = 1;           // N, 1 to 24
  std::string DefaultDescription;  // for an invoice without one
  TStatementCustomers Customers = stClientsAndFunders;
};

// The period shown at first: the last day of the month before Today, and the first day of that
// month a year earlier (Today in January: December of the year before).
struct TStatementPeriod {
  cairn::TDateTime Start = 0, End = 0;
};
TStatementPeriod DefaultStatementPeriod(cairn::TDateTime Today);

// The 22 customer names, N blocks of the eight invoice names with k appended, and
// "End Of Client Record".
std::vector<std::string> StatementExportHeader(int MaxStatements);

class TStatementExport {
 public:
  explicit TStatementExport(TDataModule1& Core) : FCore(Core) {}
  // Done after each customer (done, total); the export stops when it returns false.
  using TProgress = std::function<bool(size_t Done, size_t Total)>;
  // Writes the file (replacing it) and returns the customers written; with none the file is
  // left empty. Raises when N is out of range, the file cannot be written or a read fails.
  size_t Run(const std::string& FileName, const TStatementExportOptions& Options,
             const TProgress& Progress = {});

 private:
  TDataModule1& FCore;
};

}  // namespace bv
