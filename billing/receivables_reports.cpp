/*
 * Builds the rows of the receivables reports in memory and prints them through a report port. Each
 * data class has an Open that queries the tables, joins or groups and sorts the records, and fills
 * pipelines whose values must stand in the order of the field names given to their constructors.
 * The print functions load a template, attach the filled pipelines to the port, print, and detach
 * them before the local data object goes away. The free functions ahead of them check typed
 * options and hold the small rules for ageing, exchange and address lines that the Open methods
 * apply.
 */
#include "billing/receivables_reports.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/prompt_service.h"
#include "app/report_port.h"
#include "app/text_routines.h"
#include "billing/ar_system_routines.h"
#include "billing/invoice_list_rules.h"
#include "billing/organisation_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/number_format.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"
#include "lists/data_module_lists.h"

namespace bv {

using namespace cairn;

namespace {

// The part after the semicolon is for negative amounts; the uses here pass only amounts above 0.
constexpr const char* MoneyFormat = "#,###,##0.00#;(#,###,##0.00#)";

std::string Upper(const std::string& Text) {
  return AnsiUpperCase(Text);
}

std::string QueryFieldText(const TCairnQuery& Q, const char* Field) {
  return Q.FieldByName(Field)->AsString();
}

TReportValue Value(const TCairnQuery& Q, const char* Field) {
  return TDBPipeline::ValueOf(*Q.FieldByName(Field));
}

// Binds the integer parameters before opening. The caller owns the query and closes it, here
// through a TScopeExit.
std::unique_ptr<TCairnQuery> Opened(TDataModule1& Core, std::string_view Name,
                                    const std::string& SQL,
                                    const std::vector<std::pair<const char*, int32_t>>& Params) {
  std::unique_ptr<TCairnQuery> Q = NewModuleQuery(Core, Name, SQL);
  for (const auto& [Param, Value] : Params) Q->ParamByName(Param).SetAsInteger(Value);
  Q->Open();
  return Q;
}

// Resets the port before loading, so callers set Parameters and Pipelines only after this call. A
// failed load throws with the template's path in the message.
std::string LoadedTemplate(TReportPort& Port, const std::string& Template) {
  Port.Reset();
  if (!Port.LoadFromFile(Template)) throw Exception(std::string(MissingTemplateText) + Template);
  return Template;
}

}  // namespace

// Takes the limit from the same constant that CheckedMinOwing tests, so message and check stay in
// step.
std::string MinOwingRangeText() {
  return "Min Owing must be between 0 and " + FormatFloat("#,###,##0.00#", MaxMinOwing);
}

const char* ARReportName(TARReport Report) {
  switch (Report) {
    case arAgedTrialBalance:
      return "Aged Trial Balance";
    case arHistory:
      return "AR History";
    case arStatements:
      return "AR Statements";
    case arLabels:
      return "AR Labels";
  }
  return "";
}

// One instance for the whole program, created at the first call. It is returned by reference, so a
// change made by one caller is seen by the next.
TARReportOptions& ARReportOptions() {
  static TARReportOptions Options;
  return Options;
}

// Period and year fall back separately: a default period of 5 with no default year gives period 5
// of the current year. A missing, zero or negative default counts as none.
TARReportOptions DefaultARReportOptions(std::optional<int32_t> DefaultPeriodPP,
                                        std::optional<int32_t> DefaultPeriodYYYY) {
  TARReportOptions Options;
  Options.AsOfDate = Today();
  int32_t Year = 0, Month = 0, Day = 0;
  DecodeDate(Options.AsOfDate, Year, Month, Day);
  Options.GLPeriod = DefaultPeriodPP.value_or(0) > 0 ? *DefaultPeriodPP : Month;
  Options.GLYear = DefaultPeriodYYYY.value_or(0) > 0 ? *DefaultPeriodYYYY : Year;
  return Options;
}

int32_t ARYearFromTwoDigits(std::string_view Text) {
  // An empty result and a conversion error both fall through to the same refusal below, so the
  // caller sees one kind of message.
  try {
    const std::optional<int32_t> Year =
        YearFromTwoDigits(std::string(TrimBlanks(Text)), PeriodInvalidText);
    if (Year) return *Year;
  } catch (const EConvertError&) {
  }
  throw Exception(TwoDigitYearRefusal(PeriodInvalidText));
}

// Brings a year into the expected century: 1925 becomes 2025 and 2060 becomes 1960, while 1950 to
// 2050 and years before 1900 stay. The shift is applied once, so 2160 becomes 2060. A value that
// cannot be decoded comes back as it was.
TDateTime ShiftedAsOfDate(TDateTime Value) {
  int32_t Year = 0, Month = 0, Day = 0;
  if (!DecodeDate(Value, Year, Month, Day)) return Value;
  int32_t Shifted = Year;
  if (Year >= 1900 && Year <= 1949) Shifted = Year + 100;
  if (Year > 2050) Shifted = Year - 100;
  if (Shifted == Year) return Value;
  // 29 February of a year that has none becomes the 28th.
  TDateTime Result = 0;
  while (!TryEncodeDate(Shifted, Month, Day, Result)) --Day;
  // The encoded date is a whole day, so the time of day of the original value is added back.
  return Result + (Value - std::floor(Value));
}

// Commas are dropped wherever they stand, so "1,250.50" reads as 1250.5. Blank text means 0, which
// the reports treat as no minimum. Both ends of the range are allowed.
double CheckedMinOwing(std::string_view Text) {
  const std::string Cleaned = [&] {
    std::string Result;
    for (char C : std::string(TrimBlanks(Text)))
      if (C != ',') Result += C;
    return Result;
  }();
  double Value = 0;
  // Text that is no number gets the same message as a number out of range.
  if (!Cleaned.empty() && !TryStrToFloat(Cleaned, Value)) throw Exception(MinOwingRangeText());
  if (Value < 0 || Value > MaxMinOwing) throw Exception(MinOwingRangeText());
  return Value;
}

// Parsed as a double so that fractions and oversized numbers are refused before the cast to
// int32_t: "30.5" throws, as does anything above MaxMinDays. Unlike CheckedMinOwing, it does not
// remove commas.
int32_t CheckedMinDays(std::string_view Text) {
  const std::string Cleaned = std::string(TrimBlanks(Text));
  if (Cleaned.empty()) return 0;
  double Value = 0;
  if (!TryStrToFloat(Cleaned, Value) || Value != std::floor(Value) || Value < 0 ||
      Value > MaxMinDays)
    throw Exception(std::string(MinDaysRangeText));
  return static_cast<int32_t>(Value);
}

// The upper bounds are inclusive: 30 is in bucket 1, 31 in bucket 2, 90 in bucket 3 and 91 in
// bucket 4. A negative age also lands in bucket 1.
int32_t AgeBucket(int32_t Age) {
  if (Age <= 30) return 1;
  if (Age <= 60) return 2;
  if (Age <= 90) return 3;
  return 4;
}

// A missing or zero rate counts as 1, which leaves the amount as it is instead of wiping it out.
// Owing 100 at a rate of 1.25 gives 125.
double DomesticAmount(double Owing, std::optional<double> ExchangeRate) {
  const double Rate = ExchangeRate && *ExchangeRate != 0 ? *ExchangeRate : 1;
  return RoundMoney(Owing * Rate);
}

std::string ARSelectionText(double MinOwing, int32_t MinDays) {
  std::string Text;
  if (MinOwing > 0) Text = "Min Owing: " + FormatFloat(MoneyFormat, MinOwing);
  if (MinDays > 0)
    Text += (Text.empty() ? "Min Days Old: " : "    Min Days Old: ") + std::to_string(MinDays);
  return Text;
}

// Either filter alone is enough, and both compare strictly: with MinDays 30 an oldest invoice of
// 30 days does not qualify, one of 31 does. With both filters at 0 the answer is false, so the
// caller must skip this test when nothing is filtered.
bool StatementWanted(double SumOfOwing, TDateTime MinDate, TDateTime AsOfDate, double MinOwing,
                     int32_t MinDays) {
  if (MinOwing > 0 && SumOfOwing > MinOwing) return true;
  // Times of day are cut off first, so only whole calendar days count.
  const double Days = std::floor(AsOfDate) - std::floor(MinDate);
  return MinDays > 0 && Days > MinDays;
}

// Closes the gap when the second address line is empty: city line and country move up and the last
// line is blank. The city line looks like "Springfield, IL     62701", with the comma or the
// spaces present only when the part after them is.
std::array<std::string, 3> StatementAddressLines(std::string_view AddressLine2,
                                                 std::string_view City, std::string_view StateProv,
                                                 std::string_view ZipCode,
                                                 std::string_view Country) {
  std::string CityLine(City);
  if (!StateProv.empty()) CityLine += ", " + std::string(StateProv);
  if (!ZipCode.empty()) CityLine += "     " + std::string(ZipCode);
  std::array<std::string, 3> Lines;
  if (!AddressLine2.empty())
    Lines = {std::string(AddressLine2), CityLine, std::string(Country)};
  else
    Lines = {CityLine, std::string(Country), ""};
  // Each line is cut to 40 characters after it is put together, so a long city can push the postal
  // code off the end.
  for (std::string& Line : Lines) Line = LeftCopy(Line, 40);
  return Lines;
}

// ---- The aged trial balance

TAgedTrialBalanceData::TAgedTrialBalanceData(TDataModule1& Core)
    : Invoices("DBPipelineAgedTrialBalance", {"InvoiceNo",
                                              "InvoiceDate",
                                              "InvoiceAmount",
                                              "Owing",
                                              "CustomerID",
                                              "Posted",
                                              "Description",
                                              "Recip_ID",
                                              "CustomerType",
                                              "CustomerNo",
                                              "CustomerName",
                                              "Contact",
                                              "CurrencyID",
                                              "Phone",
                                              "ExchangeRate",
                                              "Age",
                                              "AgePeriod1Amt",
                                              "AgePeriod2Amt",
                                              "AgePeriod3Amt",
                                              "AgePeriod4Amt",
                                              "OwingDomestic",
                                              "AgePeriod1AmtDomestic",
                                              "AgePeriod2AmtDomestic",
                                              "AgePeriod3AmtDomestic",
                                              "AgePeriod4AmtDomestic",
                                              "CustomerNamePhone"}),
      Summary("DBPipelineARInvSummary", {"CustomerID", "SumOfOwing", "MinDate"}),
      FCore(Core) {
  // Links the single total row of a customer to that customer's invoice rows. Open pushes values
  // by position, so a field added to either list above needs its value at the same place there.
  Summary.SetMaster(&Invoices, "CustomerID");
}

// Works in three passes, currencies, customers, invoices, where each pass looks up the maps filled
// by the one before. A CustomerID of 0 or less means all customers. The minimum owing and minimum
// days filters are not applied here.
void TAgedTrialBalanceData::Open(TDateTime AsOfDate, int32_t CustomerID) {
  // An as-of date before 1900 is none: today.
  if (AsOfDate < EncodeDate(1900, 1, 1)) AsOfDate = Today();
  // The customers and their currencies' rates first (a few thousand rows), then the open
  // invoices joined to them here: an invoice whose customer or currency row is missing is left
  // out, as an inner join leaves it.
  struct TCustomerRow {
    std::vector<TReportValue> Values;  // CustomerNo, CustomerName, Contact, CurrencyID, Phone
    // The upper-cased sort keys are made once per customer and shared by all of that customer's
    // invoices.
    std::string Contact, Phone, NameKey, NumberKey;
    TReportValue Rate;
    std::optional<double> RateValue;
  };
  // Two maps with the same keys: one holds the rate as the report shows it, the other as a number
  // to calculate with.
  std::unordered_map<int32_t, TReportValue> RateValues;
  std::unordered_map<int32_t, std::optional<double>> Rates;
  {
    const std::unique_ptr<TCairnQuery> Currencies =
        Opened(FCore, "qryCurrency", "SELECT CurrencyID, ExchangeRate FROM Currency", {});
    TScopeExit Close([&] { Currencies->Close(); });
    const TField* ID = Currencies->FieldByName("CurrencyID");
    const TField* Rate = Currencies->FieldByName("ExchangeRate");
    for (; !Currencies->Eof(); Currencies->Next()) {
      if (ID->IsNull()) continue;
      RateValues[ID->AsInteger()] = TDBPipeline::ValueOf(*Rate);
      // A null rate is kept as no value, which DomesticAmount then treats as 1.
      Rates[ID->AsInteger()] = Rate->IsNull() ? std::nullopt : std::optional(Rate->AsFloat());
    }
  }
  std::unordered_map<int32_t, TCustomerRow> CustomerRows;
  {
    std::string SQL =
        "SELECT CustomerID, CustomerNo, CustomerName, Contact, CurrencyID, Phone FROM Customer";
    std::vector<std::pair<const char*, int32_t>> Params;
    if (CustomerID > 0) {
      SQL += " WHERE CustomerID = :CustomerID";
      Params.emplace_back("CustomerID", CustomerID);
    }
    const std::unique_ptr<TCairnQuery> Customers = Opened(FCore, "qryCustomer", SQL, Params);
    TScopeExit Close([&] { Customers->Close(); });
    std::vector<const TField*> F;
    for (const char* Field :
         {"CustomerID", "CustomerNo", "CustomerName", "Contact", "CurrencyID", "Phone"})
      F.push_back(Customers->FieldByName(Field));
    for (; !Customers->Eof(); Customers->Next()) {
      // Without a currency id the customer cannot be joined to a rate, and its invoices drop out
      // with it.
      if (F[0]->IsNull() || F[4]->IsNull()) continue;
      const auto Rate = RateValues.find(F[4]->AsInteger());
      if (Rate == RateValues.end()) continue;
      TCustomerRow Row;
      // Starts at 1 because the customer id already comes from the invoice record; the five values
      // follow the pipeline's order from CustomerNo to Phone.
      for (size_t I = 1; I < F.size(); ++I) Row.Values.push_back(TDBPipeline::ValueOf(*F[I]));
      Row.Contact = F[3]->AsString();
      Row.Phone = F[5]->AsString();
      Row.NameKey = Upper(F[2]->AsString());
      Row.NumberKey = Upper(F[1]->AsString());
      Row.Rate = Rate->second;
      // Rates was filled beside RateValues, so the key just found there exists here too and no
      // entry is added.
      Row.RateValue = Rates[F[4]->AsInteger()];
      CustomerRows.emplace(F[0]->AsInteger(), std::move(Row));
    }
  }
  // The invoices read from the table itself: a scan of its records costs less than a query's
  // result set, and the condition is one comparison.
  const std::unique_ptr<TCairnTable> Q = NewModuleTable(FCore, "tblARInv", "ARInv");
  Q->SetReadOnly(true);
  if (CustomerID > 0) {
    // The index is chosen before the range is set, because the range values apply to its key;
    // equal ends leave just this customer's invoices.
    Q->SetIndexName("CustomerID");
    Q->Open();
    Q->SetRange({Variant(CustomerID)}, {Variant(CustomerID)});
  } else {
    Q->Open();
  }
  TScopeExit Close([&] { Q->Close(); });
  struct TKeyed {
    // The two pointers lead to the keys inside CustomerRows, which must stay alive and unchanged
    // until the sort is done.
    std::tuple<const std::string*, const std::string*, double, std::string> Key;
    std::vector<TReportValue> Row;
  };
  std::vector<TKeyed> Rows;
  // Ordered by customer id, and the summary rows come out in that order.
  std::map<int32_t, std::pair<double, TDateTime>> Totals;
  // The fields are looked up by name once, not for each record; the same objects give the values
  // of whichever record the cursor is on.
  std::vector<const TField*> Fields;
  for (const char* Field : {"InvoiceNo", "InvoiceDate", "InvoiceAmount", "Owing", "CustomerID",
                            "Posted", "Description", "Recip_ID", "CustomerType"})
    Fields.push_back(Q->FieldByName(Field));
  for (; !Q->Eof(); Q->Next()) {
    const TField* CustomerField = Fields[4];
    // Only a null or zero Owing is left out; a negative one stays and lowers the customer's total.
    if (Fields[3]->IsNull() || Fields[3]->AsFloat() == 0 || CustomerField->IsNull()) continue;
    const int32_t Customer = CustomerField->AsInteger();
    const auto Found = CustomerRows.find(Customer);
    if (Found == CustomerRows.end()) continue;
    const TCustomerRow& C = Found->second;
    std::vector<TReportValue> Row;
    // 26 values: 9 from the invoice, 5 from the customer, the rate, the age, 4 buckets, the
    // domestic amount, its 4 buckets and the name-phone text.
    Row.reserve(26);
    for (const TField* Field : Fields) Row.push_back(TDBPipeline::ValueOf(*Field));
    Row.insert(Row.end(), C.Values.begin(), C.Values.end());
    Row.push_back(C.Rate);
    const TDateTime InvoiceDate = Fields[1]->AsDateTime();
    const double Owing = Fields[3]->AsFloat();
    const int32_t Age = AgeInDays(AsOfDate, InvoiceDate);
    const int32_t Bucket = AgeBucket(Age);
    const double Domestic = DomesticAmount(Owing, C.RateValue);
    Row.push_back(NumberValue(Age));
    // Just one of the four columns gets the amount and the others stay empty: an invoice of 200
    // aged 45 days fills AgePeriod2Amt only.
    for (int32_t B = 1; B <= 4; ++B)
      Row.push_back(B == Bucket ? MoneyValue(Owing) : TReportValue{});
    Row.push_back(MoneyValue(Domestic));
    for (int32_t B = 1; B <= 4; ++B)
      Row.push_back(B == Bucket ? MoneyValue(Domestic) : TReportValue{});
    Row.push_back(TextValue(LeftCopy(C.Contact + "  " + C.Phone, 63)));
    // The first invoice of a customer sets sum and date; later ones add to the sum and keep the
    // earliest date.
    auto [It, New] = Totals.try_emplace(Customer, Owing, InvoiceDate);
    if (!New) {
      It->second.first += Owing;
      It->second.second = std::min(It->second.second, InvoiceDate);
    }
    // The braces are evaluated left to right, so the invoice number is read from Row[0] before Row
    // is moved away. Swapping the two members would read a moved-from vector.
    TKeyed Keyed{{&C.NameKey, &C.NumberKey, InvoiceDate, Upper(Row[0].Text)}, std::move(Row)};
    Rows.push_back(std::move(Keyed));
  }
  // Written out by hand because the tuple's own comparison would order the first two parts by
  // address, not by text. The order is name, number, date, then invoice number.
  std::stable_sort(Rows.begin(), Rows.end(), [](const TKeyed& A, const TKeyed& B) {
    const auto& [AName, ANumber, ADate, AInvoice] = A.Key;
    const auto& [BName, BNumber, BDate, BInvoice] = B.Key;
    if (*AName != *BName) return *AName < *BName;
    if (*ANumber != *BNumber) return *ANumber < *BNumber;
    if (ADate != BDate) return ADate < BDate;
    return AInvoice < BInvoice;
  });
  Invoices.Rows.clear();
  Invoices.Rows.reserve(Rows.size());
  for (TKeyed& Row : Rows) Invoices.Rows.push_back(std::move(Row.Row));
  Summary.Rows.clear();
  for (const auto& [Customer, Total] : Totals)
    Summary.Rows.push_back(
        {NumberValue(Customer), MoneyValue(Total.first), DateValue(Total.second)});
}

// Prints even when no invoice is left. The minimum owing and minimum days reach the template only
// as parameters.
void PrintAgedTrialBalance(TDataModule1& Core, TReportPort& Port, const std::string& Template,
                           const TARReportOptions& Options) {
  TAgedTrialBalanceData Data(Core);
  LoadedTemplate(Port, Template);
  Port.Parameters["ParameterAsOfDate"] = DateToStr(Options.AsOfDate);
  if (Options.CustomerID > 0) Port.Parameters["ParameterCustomer"] = Options.CustomerName;
  if (Options.MinOwing > 0)
    Port.Parameters["ParameterMinOwing"] = FormatFloat(MoneyFormat, Options.MinOwing);
  if (Options.MinDays > 0) Port.Parameters["ParameterMinDays"] = std::to_string(Options.MinDays);
  // Set in every case, unlike the optional parameters above, and empty when neither filter is in
  // force.
  Port.Parameters["ParameterSelection"] = ARSelectionText(Options.MinOwing, Options.MinDays);
  Data.Open(Options.AsOfDate, Options.CustomerID);
  Port.Pipelines = {&Data.Invoices, &Data.Summary};
  // The port holds pointers into the local Data. Declared after Data, this runs first on the way
  // out, also when Print throws.
  TScopeExit Forget([&] { Port.Pipelines.clear(); });
  Port.Print();
}

// ---- History

TARHistoryData::TARHistoryData(TDataModule1& Core)
    : History("DBPipelineARHistory",
              {"RecordType", "InvoiceNo", "ChequeNo", "InvPmtDate", "Amount", "InvAmt", "CheckPmt",
               "CustomerID", "CustomerNo", "CustomerName", "Contact"}),
      FCore(Core) {}

// Puts invoices and payments of one year into a single list. They come from two queries and are
// merged by the sort below, not by the database.
void TARHistoryData::Open(int32_t GLYear, int32_t CustomerID) {
  struct TKeyed {
    std::tuple<std::string, std::string, double> Key;
    std::vector<TReportValue> Row;
  };
  std::vector<TKeyed> Rows;
  const auto Read = [&](bool Invoices) {
    // Serves both as the table alias in the conditions and as the RecordType value of the row.
    const std::string A = Invoices ? "I" : "P";
    // The outer join keeps records whose customer row is missing; their name and number keys are
    // then empty and sort to the front.
    std::string SQL =
        Invoices ? "SELECT I.InvoiceNo, I.InvoiceDate AS InvPmtDate, I.InvoiceAmount AS Amount, "
                   "I.CustomerID, C.CustomerNo, C.CustomerName, C.Contact FROM ARInv I LEFT OUTER "
                   "JOIN Customer C ON C.CustomerID = I.CustomerID"
                 : "SELECT P.ChequeNo, P.PaymentDate AS InvPmtDate, P.ChequeAmount AS Amount, "
                   "P.CustomerID, C.CustomerNo, C.CustomerName, C.Contact FROM ARPmt P LEFT OUTER "
                   "JOIN Customer C ON C.CustomerID = P.CustomerID";
    SQL += " WHERE (" + A + ".GLYear = :GLYear)";
    std::vector<std::pair<const char*, int32_t>> Params{{"GLYear", GLYear}};
    if (CustomerID > 0) {
      SQL += " AND (" + A + ".CustomerID = :CustomerID)";
      Params.emplace_back("CustomerID", CustomerID);
    }
    const std::unique_ptr<TCairnQuery> Q = Opened(FCore, "qryARHistory", SQL, Params);
    TScopeExit Close([&] { Q->Close(); });
    for (; !Q->Eof(); Q->Next()) {
      const double Amount = Q->FieldByName("Amount")->AsFloat();
      // The amount appears twice: a payment of 80 gives Amount 80, InvAmt 0 and CheckPmt 80, an
      // invoice of 80 has the last two the other way round.
      std::vector<TReportValue> Row{TextValue(A),
                                    TextValue(Invoices ? QueryFieldText(*Q, "InvoiceNo") : ""),
                                    TextValue(Invoices ? "" : QueryFieldText(*Q, "ChequeNo")),
                                    Value(*Q, "InvPmtDate"),
                                    MoneyValue(Amount),
                                    MoneyValue(Invoices ? Amount : 0),
                                    MoneyValue(Invoices ? 0 : Amount),
                                    Value(*Q, "CustomerID"),
                                    Value(*Q, "CustomerNo"),
                                    Value(*Q, "CustomerName"),
                                    Value(*Q, "Contact")};
      Rows.push_back(
          {{Upper(QueryFieldText(*Q, "CustomerName")), Upper(QueryFieldText(*Q, "CustomerNo")),
            Q->FieldByName("InvPmtDate")->AsDateTime()},
           std::move(Row)});
    }
  };
  // Invoices are read first, and the stable sort keeps them ahead of payments with an equal name,
  // number and date.
  Read(true);
  Read(false);
  std::stable_sort(Rows.begin(), Rows.end(),
                   [](const TKeyed& A, const TKeyed& B) { return A.Key < B.Key; });
  History.Rows.clear();
  for (TKeyed& Row : Rows) History.Rows.push_back(std::move(Row.Row));
}

// Reads the data before touching the port, so a year without transactions ends with a message and
// false, and no template is loaded.
bool PrintARHistory(TDataModule1& Core, TReportPort& Port, const std::string& Template,
                    const TARReportOptions& Options) {
  TARHistoryData Data(Core);
  Data.Open(Options.GLYear, Options.CustomerID);
  if (Data.History.Rows.empty()) {
    Core.Prompt().Show(pkInformation, NoTransactionsText);
    return false;
  }
  LoadedTemplate(Port, Template);
  Port.Pipelines = {&Data.History};
  TScopeExit Forget([&] { Port.Pipelines.clear(); });
  Port.Print();
  return true;
}

// ---- Statements and labels

namespace {

// The order is a contract with TStatementData::Open, which builds rows by position and writes the
// sum and the earliest date to places 1 and 2.
const std::vector<std::string>& StatementFields() {
  static const std::vector<std::string> Fields = {"CustomerID",
                                                  "Sum Of Owing",
                                                  "Min Of InvoiceDate",
                                                  "CustomerNo",
                                                  "CustomerName",
                                                  "Contact",
                                                  "AddressLine1",
                                                  "AddressLine2",
                                                  "City",
                                                  "StateProv",
                                                  "ZipCode",
                                                  "Country",
                                                  "CurrencyID",
                                                  "PrintStatement",
                                                  "CustomerMessage",
                                                  "ShipToName",
                                                  "QryARInvAddressLine2P",
                                                  "QryARInvAddressLine3P",
                                                  "QryARInvAddressLine4P",
                                                  "DaysOld"};
  return Fields;
}

// The labels' fields: a statement's, and its address lines under the names the label template
// shares with the invoice print run's labels.
const std::vector<std::string>& LabelFields() {
  // Built once at the first call. The three extra names stand at the end because Open appends
  // their values to a finished statement row.
  static const std::vector<std::string> Fields = [] {
    std::vector<std::string> All = StatementFields();
    All.insert(All.end(), {"AddressLine2P", "AddressLine3P", "AddressLine4P"});
    return All;
  }();
  return Fields;
}

}  // namespace

TStatementData::TStatementData(TDataModule1& Core)
    : Statements("DBPipelineStatement", StatementFields()),
      Lines("DBPipelineSttementLines",
            {"InvoiceNo", "InvoiceDate", "InvoiceAmount", "Owing", "CustomerID", "Description",
             "NetDays", "CustomerType", "DueDate"}),
      Labels("DBPipelineARLabels", LabelFields()),
      FCore(Core) {
  // The lines of all statements share one pipeline and are matched to their statement by customer
  // id.
  Lines.SetMaster(&Statements, "CustomerID");
}

// Reads one joined row per open invoice, groups the rows by customer id, drops customers the
// filters refuse, then sorts and fills the three pipelines. The filters work on a customer's
// totals, so they can be applied only after every row has been read.
void TStatementData::Open(TDateTime AsOfDate, int32_t CustomerID, double MinOwing,
                          int32_t MinDays) {
  std::string SQL =
      "SELECT I.InvoiceNo, I.InvoiceDate, I.InvoiceAmount, I.Owing, I.CustomerID, "
      "I.Description, I.NetDays, I.CustomerType, C.CustomerNo, C.CustomerName, C.Contact, "
      "C.AddressLine1, C.AddressLine2, C.City, C.StateProv, C.ZipCode, C.Country, C.CurrencyID, "
      "C.PrintStatement, C.CustomerMessage, C.ShipToName FROM ARInv I INNER JOIN Customer C ON "
      "C.CustomerID = I.CustomerID WHERE (I.Owing <> 0)";
  std::vector<std::pair<const char*, int32_t>> Params;
  // A customer asked for by id gets a statement whatever the PrintStatement flag says; a run over
  // all customers respects the flag.
  if (CustomerID > 0) {
    SQL += " AND (I.CustomerID = :CustomerID)";
    Params.emplace_back("CustomerID", CustomerID);
  } else {
    SQL += " AND (C.PrintStatement = True)";
  }
  const std::unique_ptr<TCairnQuery> Q = Opened(FCore, "qryARInv", SQL, Params);
  TScopeExit Close([&] { Q->Close(); });
  struct TCustomer {
    std::pair<std::string, std::string> Key;
    std::vector<TReportValue> Row;
    double Sum = 0;
    TDateTime MinDate = 0;
    std::vector<std::pair<TDateTime, std::vector<TReportValue>>> Lines;
  };
  // Map elements keep their address, so Ordered below can hold pointers to them.
  std::map<int32_t, TCustomer> Customers;
  for (; !Q->Eof(); Q->Next()) {
    const int32_t ID = Q->FieldByName("CustomerID")->AsInteger();
    const TDateTime InvoiceDate = Q->FieldByName("InvoiceDate")->AsDateTime();
    auto [It, New] = Customers.try_emplace(ID);
    TCustomer& C = It->second;
    // The customer columns repeat on each invoice row, so they are taken from the first one only.
    if (New) {
      C.Key = {Upper(QueryFieldText(*Q, "CustomerName")), Upper(QueryFieldText(*Q, "CustomerNo"))};
      C.MinDate = InvoiceDate;
      const std::array<std::string, 3> Address =
          StatementAddressLines(QueryFieldText(*Q, "AddressLine2"), QueryFieldText(*Q, "City"),
                                QueryFieldText(*Q, "StateProv"), QueryFieldText(*Q, "ZipCode"),
                                QueryFieldText(*Q, "Country"));
      // The two empty values hold the places of the sum and the earliest date, known only after
      // the loop.
      C.Row = {Value(*Q, "CustomerID"), {}, {}};
      for (const char* Field : {"CustomerNo", "CustomerName", "Contact", "AddressLine1",
                                "AddressLine2", "City", "StateProv", "ZipCode", "Country",
                                "CurrencyID", "PrintStatement", "CustomerMessage", "ShipToName"})
        C.Row.push_back(Value(*Q, Field));
      for (const std::string& Line : Address) C.Row.push_back(TextValue(Line));
      C.Row.push_back({});  // DaysOld is left empty
    }
    C.Sum += Q->FieldByName("Owing")->AsFloat();
    C.MinDate = std::min(C.MinDate, InvoiceDate);
    std::vector<TReportValue> Line;
    for (const char* Field : {"InvoiceNo", "InvoiceDate", "InvoiceAmount", "Owing", "CustomerID",
                              "Description", "NetDays", "CustomerType"})
      Line.push_back(Value(*Q, Field));
    const TField* NetDays = Q->FieldByName("NetDays");
    // A null NetDays counts as 0, making the invoice due on its own date; 10 March with 30 net
    // days is due on 9 April.
    Line.push_back(DateValue(InvoiceDate + (NetDays->IsNull() ? 0 : NetDays->AsInteger())));
    C.Lines.emplace_back(InvoiceDate, std::move(Line));
  }
  std::vector<TCustomer*> Ordered;
  // With no filter set, StatementWanted would refuse everyone, so it is not asked.
  const bool Filtered = MinOwing > 0 || MinDays > 0;
  for (auto& [ID, C] : Customers) {
    // The sum is rounded before the comparison, so a tiny floating-point remainder cannot lift an
    // exact 100 above a minimum of 100.
    if (Filtered && !StatementWanted(RoundMoney(C.Sum), C.MinDate, AsOfDate, MinOwing, MinDays))
      continue;
    C.Row[1] = MoneyValue(RoundMoney(C.Sum));
    C.Row[2] = DateValue(C.MinDate);
    Ordered.push_back(&C);
  }
  // By upper-cased name, then number; equal keys stay in customer id order.
  std::stable_sort(Ordered.begin(), Ordered.end(),
                   [](const TCustomer* A, const TCustomer* B) { return A->Key < B->Key; });
  Statements.Rows.clear();
  Lines.Rows.clear();
  for (TCustomer* C : Ordered) {
    Statements.Rows.push_back(C->Row);
    // Within a statement the lines go by invoice date, and those of the same date keep the order
    // the query gave them.
    std::stable_sort(C->Lines.begin(), C->Lines.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    for (auto& Line : C->Lines) Lines.Rows.push_back(std::move(Line.second));
  }
  Labels.Rows = Statements.Rows;
  // Found by name, so the copy follows the field list if fields are inserted before it. As the
  // list stands, places 16 to 18 are copied to 20 to 22, right after DaysOld.
  const int32_t Line2 = Statements.IndexOf("QryARInvAddressLine2P");
  for (std::vector<TReportValue>& Row : Labels.Rows)
    for (int32_t Line = Line2; Line < Line2 + 3; ++Line) Row.push_back(Row[Line]);
}

// Prints statements or labels from the same data; the caller passes the template that goes with
// the choice. False means nothing was printed, because no customer qualified or the label question
// was not answered with OK.
bool PrintStatements(TDataModule1& Core, TReportPort& Port, const std::string& Template,
                     const TARReportOptions& Options, bool Labels) {
  TStatementData Data(Core);
  LoadedTemplate(Port, Template);
  Port.Parameters["ParamAsOfDate"] = DateToStr(Options.AsOfDate);
  Data.Open(Options.AsOfDate, Options.CustomerID, Options.MinOwing, Options.MinDays);
  if (Data.Statements.Rows.empty()) {
    Core.Prompt().Show(pkInformation, NoStatementsText);
    return false;
  }
  TScopeExit Forget([&] { Port.Pipelines.clear(); });
  // Only the statements need the invoice lines; the labels use their own pipeline, with one row
  // per statement.
  if (!Labels) {
    Port.Pipelines = {&Data.Statements, &Data.Lines};
    Port.Print();
    return true;
  }
  if (Core.Prompt().Ask(pkConfirmation, StatementLabelsText, pbOKCancel) != paOK) return false;
  Port.Pipelines = {&Data.Labels};
  // Set after the template is loaded, since loading resets the port first, and only for labels.
  Port.ShowPrintDialog = true;
  Port.Device = rdScreen;
  Port.Print();
  return true;
}

}  // namespace bv
