#pragma once
// The receivables reports: the aged trial balance of open invoices, the history of invoices and
// payments of a general-ledger year, customer statements and address labels. The rules here
// check the wizard's options, compute the rows the templates print (ages, buckets, domestic
// amounts, address lines, due dates) and hand them to a report port with their parameters.
//
// The pipelines and their fields are the contract with the templates:
//   "DBPipelineAgedTrialBalance": the open invoices with Age, AgePeriod1Amt .. AgePeriod4Amt,
//     OwingDomestic, AgePeriod1AmtDomestic .. AgePeriod4AmtDomestic, CustomerNamePhone;
//     "DBPipelineARInvSummary" follows it by CustomerID (SumOfOwing, MinDate).
//   "DBPipelineARHistory": invoices ("I") and payments ("P") of the year.
//   "DBPipelineStatement" (and "DBPipelineARLabels" for labels, its address lines also as
//     AddressLine2P .. AddressLine4P, the names the invoice print run's labels give them): a row
//     per customer with open invoices; "DBPipelineSttementLines" follows it by CustomerID with
//     each invoice's DueDate.
// Every value reaches the queries as a bound parameter.
//
// The domestic amounts are Owing × the currency's exchange rate, rounded to cents; a currency
// without a rate counts as rate 1.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "billing/report_rows.h"
#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;
class TReportPort;

inline constexpr std::string_view PeriodInvalidText = "Period invalid...";
inline constexpr std::string_view MinDaysRangeText = "Min Days Old must be between 0 and 100";
inline constexpr std::string_view NoTransactionsText =
    "No transactions meet your selection criteria.";
inline constexpr std::string_view NoStatementsText = "No statements meet your selection criteria.";
inline constexpr std::string_view StatementLabelsText =
    "Insert labels into printer and click OK when ready.\rClick Cancel to skip printing any "
    "labels.";
inline constexpr double MaxMinOwing = 100000;
inline constexpr int32_t MaxMinDays = 100;
// "Min Owing must be between 0 and 100,000.00".
std::string MinOwingRangeText();

// The four reports of the wizard's list, in order.
enum TARReport : uint8_t { arAgedTrialBalance, arHistory, arStatements, arLabels };
const char* ARReportName(TARReport Report);

// The wizard's values, kept for the whole program run.
struct TARReportOptions {
  cairn::TDateTime AsOfDate = 0;
  int32_t GLYear = 0;  // four digits
  int32_t GLPeriod = 0;
  double MinOwing = 0;
  int32_t MinDays = 0;
  int32_t CustomerID = 0;    // 0: none chosen
  std::string CustomerName;  // as the lookup box shows it
  int32_t CurrencyID = 0;
};
TARReportOptions& ARReportOptions();
// The values the wizard starts each show with: today, the company's default period when above
// 0 (else this month and year), no customer, no minimums.
TARReportOptions DefaultARReportOptions(std::optional<int32_t> DefaultPeriodPP,
                                        std::optional<int32_t> DefaultPeriodYYYY);

// ---- The option rules (raising cairn::Exception with the texts above)
// "07" → 2007, "50" → 1950; another text: "Period invalid..." CR "Enter year as 2 digits".
int32_t ARYearFromTwoDigits(std::string_view Text);
// A date of 1900 to 1949 a century later, one after 2050 a century earlier.
cairn::TDateTime ShiftedAsOfDate(cairn::TDateTime Value);
// An empty text is 0.
double CheckedMinOwing(std::string_view Text);
int32_t CheckedMinDays(std::string_view Text);

// ---- Calculations
// 1 for an age of 30 or less (a negative one too), 2 for 31 to 60, 3 for 61 to 90, else 4.
int32_t AgeBucket(int32_t Age);
// Owing × Rate rounded to cents; no rate (or 0) counts as 1.
double DomesticAmount(double Owing, std::optional<double> ExchangeRate);
// "Min Owing: 1,000.00    Min Days Old: 30", either part alone, or "".
std::string ARSelectionText(double MinOwing, int32_t MinDays);
// The statement filter, active only with a minimum: the balance above the minimum owing, or
// the oldest invoice more whole days old than the minimum days.
bool StatementWanted(double SumOfOwing, cairn::TDateTime MinDate, cairn::TDateTime AsOfDate,
                     double MinOwing, int32_t MinDays);
// Address lines 2 to 4 of a statement (40 characters each).
std::array<std::string, 3> StatementAddressLines(std::string_view AddressLine2,
                                                 std::string_view City, std::string_view StateProv,
                                                 std::string_view ZipCode,
                                                 std::string_view Country);

// ---- Report data, made for one run
class TAgedTrialBalanceData {
 public:
  explicit TAgedTrialBalanceData(TDataModule1& Core);
  // The open invoices (of the customer when one is given) with their calculated fields.
  void Open(cairn::TDateTime AsOfDate, int32_t CustomerID);
  TRowsPipeline Invoices;
  TRowsPipeline Summary;

 private:
  TDataModule1& FCore;
};

class TARHistoryData {
 public:
  explicit TARHistoryData(TDataModule1& Core);
  void Open(int32_t GLYear, int32_t CustomerID);
  TRowsPipeline History;

 private:
  TDataModule1& FCore;
};

class TStatementData {
 public:
  explicit TStatementData(TDataModule1& Core);
  // Without a customer only those marked for statements; the minimum filter when one is set.
  void Open(cairn::TDateTime AsOfDate, int32_t CustomerID, double MinOwing, int32_t MinDays);
  TRowsPipeline Statements;
  TRowsPipeline Lines;
  // The same rows under the label pipeline's name.
  TRowsPipeline Labels;

 private:
  TDataModule1& FCore;
};

// ---- The runs: the template loaded into the port (a missing file raises), the parameters,
// the pipelines, then Print. False (after the information) when there was nothing to print;
// labels ask first (Cancel prints nothing).
void PrintAgedTrialBalance(TDataModule1& Core, TReportPort& Port, const std::string& Template,
                           const TARReportOptions& Options);
bool PrintARHistory(TDataModule1& Core, TReportPort& Port, const std::string& Template,
                    const TARReportOptions& Options);
bool PrintStatements(TDataModule1& Core, TReportPort& Port, const std::string& Template,
                     const TARReportOptions& Options, bool Labels);

}  // namespace bv
