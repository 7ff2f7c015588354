#pragma once
// Invoice printing: the print data the invoice templates read ("Invoice20210304.rtm",
// "ARLabel.rtm"), the selection and order of a print run, the calculated fields of each printed
// invoice, the marking of the invoices that printed, the PDF run's file names, the address file
// for a mail merge and the print dialog's two choices kept in the data directory's
// "Brondevalle.ini".
//
// An invoice counts as printed (ARInv.Printed) once the user confirms the printout or the PDFs;
// only printed invoices post (invoice_posting.h). A run holds the whole-table lock on ARInv
// (table_lock.h) from before the report starts until the marking ends.
//
// Use:
//   TInvoicePrintData Data(Core);
//   Data.SetSelection(UnprintedInvoicesSelection);
//   Data.SetSortOrder(soInvoiceNumber);
//   Data.Open();                               // qryARInv and its three detail queries
//   Port.Pipelines = Data.Pipelines();         // "DBPipelineARInv", "DBPipelineARInvDet", ...
//   ... print ...
//   Data.MarkPrinted(InvoicesToMark(Data.RunInvoices(), prSome, "10004", soInvoiceNumber));
//
// Thread contract: the user-interface thread only, as every dataset.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
class TCairnTable;
class TDataSet;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDBPipeline;
class TPipelineRegistry;
class TReportPipeline;

// ---- The texts of the print, PDF and posting runs
inline constexpr std::string_view UnprintedInvoicesSelection = "WHERE I.Printed = false";
inline constexpr std::string_view EmailInvoicesSelection =
    "WHERE I.Printed = false and C.Email > '' and C.MailPreference = 'E' ";
inline constexpr std::string_view NoInvoicesToPrintText =
    "There are no invoices needing to be printed.";
inline constexpr std::string_view NoInvoicesToEmailText = "There are no invoices to be emailed.";
inline constexpr std::string_view ConflictingInvoiceWindowText =
    "A conflicting program is running...\rPlease close 'Invoice' form";
inline constexpr std::string_view InsertLabelsText =
    "Insert labels into printer and click OK when ready.\r\nClick Cancel to skip printing any "
    "labels.";
inline constexpr std::string_view UpdatingInvoicesText = "Updating invoice(s)";
inline constexpr std::string_view PdfsCompletedText = "Successfully completed creating invoices.";
// The component name of the invoice window, whose being open blocks printing and posting.
inline constexpr std::string_view InvoiceWindowName = "frmARInvoice";
inline constexpr std::string_view InvoiceTemplateName = "Invoice20210304.rtm";
inline constexpr std::string_view LabelTemplateName = "ARLabel.rtm";
// The invoice table's name in the lock question.
inline constexpr std::string_view InvoicesLockName = "Invoices";

// "One invoice to be printed" or Count + " invoices to be printed"; the same with "updated".
std::string InvoicesToBePrintedText(int32_t Count);
std::string InvoicesToBeUpdatedText(int32_t Count);
// Count + " invoice PDFs to be created"; Count + " PDFs were generated. Mark them as printed?"
std::string PdfsToBeCreatedText(int32_t Count);
std::string MarkPdfsAsPrintedText(int32_t Count);
// "WHERE I.ARInvoiceID = " + the invoice's ID.
std::string SelectedInvoiceSelection(int32_t ARInvoiceID);
// "Reprint Invoice " or "Print Invoice " + the number.
std::string PrintInvoiceCaption(std::string_view InvoiceNo, bool Printed);

// ---- The print dialog's choices
enum TInvoicePrintOutput : uint8_t { poInvoicesOnly, poInvoicesAndLabels, poInvoicesAndMailMerge };
enum TInvoiceSortOrder : uint8_t { soInvoiceNumber, soCustomerNo, soRecipientName };
// " Order by I.InvoiceNo ", " Order by C.CustomerNo ", " Order by Recip.ShipToName NoCase ".
std::string_view SortOrderLine(TInvoiceSortOrder Order);

// The two choices kept in section "FormARInvoicesPrint" of the data directory's "Brondevalle.ini"
// as item indexes ("RzComboBoxPrintOption", "RzComboBoxSortOrder"; "0" when missing or not one
// of the choices).
struct TInvoicePrintChoices {
  TInvoicePrintOutput Output = poInvoicesOnly;
  TInvoiceSortOrder Order = soInvoiceNumber;
};
TInvoicePrintChoices ReadInvoicePrintChoices(const std::string& DataDirectory);
void WriteInvoicePrintChoices(const std::string& DataDirectory, const TInvoicePrintChoices& Value);

// ---- The calculated fields of a printed invoice
// Lines 2-4 of an address: with AddressLine2, it, the town line, Country; else the town line,
// Country, "". The town line is City + (", " + StateProv) + (five blanks + ZipCode), the parts
// only when present. Each line is cut to 35 characters.
struct TPrintAddressLines {
  std::string Line2, Line3, Line4;
};
TPrintAddressLines PrintAddressLines(std::string_view AddressLine2, std::string_view City,
                                     std::string_view StateProv, std::string_view ZipCode,
                                     std::string_view Country);
// "Terms: " + "C.O.D." when COD; else (DiscPC > 0: DiscPC + "% " + DiscDays or "0" + three
// blanks) + "Due " + the short date of InvoiceDate + NetDays when NetDays is not 0, else
// "Payable on Receipt".
std::string InvoiceTerms(bool COD, double DiscPC, std::optional<int32_t> DiscDays, int32_t NetDays,
                         cairn::TDateTime InvoiceDate);
// The tax description, + " @ " + rate + "%" when the rate is above 0; cut to 30 characters.
std::string TaxDescriptionRate(std::string_view Description, double Rate);
// RoundIt(slot amount × Rate) / 100 of the first of the three taxable slots whose code equals
// TaxCode; 0 when none does (or TaxCode is empty).
struct TTaxableSlot {
  std::string Code;
  double Amount = 0;
};
double InvoiceTaxAmount(std::string_view TaxCode, double Rate, const TTaxableSlot (&Slots)[3]);

// ---- Marking the invoices that printed
enum TPrintResult : uint8_t { prAll, prNone, prSome, prCancelled };
struct TRunInvoice {
  int32_t ARInvoiceID = 0;
  std::string InvoiceNo;
};
// The invoices of the run to mark printed: all of them, none, or (Some, only with the
// invoice-number order: else none) going through the run in invoice-number order (compared as
// numbers) each one not above LastPrinted, stopping at the first above it or not a number.
// A LastPrinted that is not an integer raises EConvertError ("'10a' is not a valid integer
// value") and nothing is marked; 0 marks nothing.
std::vector<int32_t> InvoicesToMark(const std::vector<TRunInvoice>& Run, TPrintResult Result,
                                    std::string_view LastPrinted, TInvoiceSortOrder Order);

// ---- The PDF run
// The PDF of an invoice: DataDirectory + "/Invoice" + the number + ".pdf", the number keeping
// only letters, digits, "-" and "_" (every other character becomes "_", so that no number
// reaches outside the data directory); Replaced tells whether any was replaced.
std::string InvoicePdfFileName(const std::string& DataDirectory, std::string_view InvoiceNo,
                               bool* Replaced = nullptr);

// ---- The print setup's logo
inline constexpr int64_t LogoSizeLimit = 4 * 1024 * 1024;
inline constexpr std::string_view LogoNotBitmapText = "The logo must be a bitmap (.bmp) file.";
inline constexpr std::string_view LogoTooLargeText = "The logo file is larger than 4 MB.";
// The bytes of a logo file: raises LogoTooLargeText over LogoSizeLimit, LogoNotBitmapText when
// it is no Windows bitmap (its file header's signature and sizes checked), and the reading error
// when it cannot be read.
std::string ReadLogoFile(const std::string& FileName);

// ---- The address file of a mail merge: its fields in their order
inline constexpr const char* AddressFileFields[] = {"ShipToName",   "Contact", "AddressLine1",
                                                    "AddressLine2", "City",    "StateProv",
                                                    "ZIPCode",      "Country"};

// The print data: the invoice query with its nine SQL lines (7: the selection, 8: the order),
// the lines, total and balance of its current invoice, the invoice table the runs lock and mark,
// and the report pipelines over them. Made on the core module's session and database; nothing
// is opened until Open.
class TInvoicePrintData {
 public:
  explicit TInvoicePrintData(TDataModule1& Core);
  ~TInvoicePrintData();
  TInvoicePrintData(const TInvoicePrintData&) = delete;
  TInvoicePrintData& operator=(const TInvoicePrintData&) = delete;

  // The SQL lines of qryARInv (nine, numbered from 0).
  std::vector<std::string> SQLLines() const;
  // Line 7 and line 8; changing one closes the query.
  const std::string& Selection() const { return FSelection; }
  void SetSelection(std::string_view Line7);
  const std::string& Order() const { return FOrder; }
  void SetOrder(std::string_view Line8);
  void SetSortOrder(TInvoiceSortOrder Value) { SetOrder(SortOrderLine(Value)); }
  // Whether line 7 is the unprinted selection (letter case aside).
  bool SelectsUnprinted() const;

  // Opens (or reopens) the invoice query and the lookups; the row count.
  int32_t Open();
  // Opens the lines of the whole run, filtered to the current invoice's, and the balances of
  // every customer, kept on the current invoice's customer; the totals read the run's lines
  // once, when first asked.
  void OpenDetails();
  // Closes every dataset.
  void Close();
  int32_t Count() const;
  // The invoices of the open query in its order, the query left on its first row.
  std::vector<TRunInvoice> RunInvoices();

  // Marks each invoice printed in tblARInv (its row by ARInvoiceID: edit, Printed := true,
  // post); Step runs after each. An error ends the marking: the invoices before stay marked.
  void MarkPrinted(const std::vector<int32_t>& ARInvoiceIDs,
                   const std::function<void()>& Step = {});

  // "DBPipelineARInv", "DBPipelineARInvDet", "DBPipelineInvoiceTotal",
  // "DBPipelineClientBalance", "DBPipelineLogo" and the labels' "DBPipelineARLabels", to hand
  // to a report port. All but the labels' are registered with the core module while the print
  // data lives: that name is the billing data module's, lent for a label run (TLentLabels).
  std::vector<TReportPipeline*> Pipelines() const;
  TDBPipeline& InvoicePipeline() const;
  // The run's invoices with their calculated fields under the label pipeline's name.
  TDBPipeline& LabelPipeline() const;
  // While one lives, the core module's registry finds the label pipeline under its name; then
  // the pipeline the name had is back.
  class TLentLabels {
   public:
    explicit TLentLabels(TInvoicePrintData& Data);
    ~TLentLabels();
    TLentLabels(const TLentLabels&) = delete;
    TLentLabels& operator=(const TLentLabels&) = delete;

   private:
    TPipelineRegistry& FRegistry;
    TReportPipeline* FOwner;
    TReportPipeline& FLent;
  };
  // Runs for each invoice the report's invoice pipeline steps onto (the print dialog's progress).
  std::function<void()> OnInvoiceStep;

  // Writes the address file of the open run: a header line and a line per invoice from the
  // first, comma-delimited, the fields of AddressFileFields.
  void ExportAddressFile(const std::string& FileName);

  cairn::TCairnQuery& qryARInv() const { return *FInvoices; }
  // The run's lines (ARInvoiceID first), filtered to the current invoice's.
  cairn::TCairnQuery& qryInvoiceDetail() const { return *FDetail; }
  // The read of the run's line amounts the totals come from (closed once read).
  cairn::TCairnQuery& qryInvoiceTotal() const { return *FTotal; }
  // One row per customer (CustomerID, CurrentBalance), standing on the current invoice's.
  cairn::TCairnQuery& qryClientBalance() const { return *FBalance; }
  cairn::TCairnTable& tblARInv() const { return *FTable; }
  cairn::TDataSource& dsARInv() const { return *FSource; }

 private:
  class TInvoicePipeline;
  class TDetailPipeline;
  class TTotalPipeline;
  class TInvoiceLink;
  // The statement of the lines: of the run's span of invoice numbers, or of every invoice.
  static std::string LinesSQL(bool Span);
  void OpenLines();
  void ForgetTotals();
  void ReadTotals();
  TDataModule1& FCore;
  std::string FSelection{UnprintedInvoicesSelection};
  std::string FOrder = "ORDER BY I.InvoiceNo";
  std::unique_ptr<cairn::TCairnQuery> FInvoices, FDetail, FTotal, FBalance;
  std::unique_ptr<cairn::TCairnTable> FTable, FTax, FCurrency, FWarehouse, FLogo;
  std::unique_ptr<cairn::TDataSource> FSource, FDetailSource, FTotalSource, FBalanceSource,
      FLogoSource;
  std::unique_ptr<TInvoicePipeline> FInvoicePipeline, FLabelPipeline;
  std::unique_ptr<TDetailPipeline> FDetailPipeline;
  std::unique_ptr<TTotalPipeline> FTotalPipeline;
  std::unique_ptr<TDBPipeline> FBalancePipeline, FLogoPipeline;
  // Each invoice's total of the run, by ARInvoiceID, once read.
  std::unordered_map<int32_t, double> FTotals;
  bool FTotalsRead = false;
  // The lowest and highest ARInvoiceID of the run Open made.
  std::optional<std::pair<int32_t, int32_t>> FRunSpan;
  std::unique_ptr<TInvoiceLink> FInvoiceLink;
};

}  // namespace bv
