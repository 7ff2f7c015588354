#pragma once
// The invoice generation from a period's deliveries: the period guard and the synchronisation
// checks asked before a run, and the run, which prices every client and funding code that had
// deliveries in the period (invoice_generation_rules.h) and writes client and funder invoices
// through the invoice editor, with History rows.
//
// The delivered items of the period go into the memory table MemDeliveries through a SELECT
// INTO (first the distinct deliveries into MemUniqDeliveries when deliveries are consolidated);
// each SELECT INTO runs as an execution of its own, since a statement may not use a table a
// SELECT INTO of the same execution made. The memory tables are deleted at the end of every
// run, also after an error.
//
// A run is one transaction: an error rolls every invoice and History row of it back and is
// raised, so that a run again never bills twice without the period guard's warning. A pair
// that an invoice would refuse (a client or funder without a billing customer) is checked before
// anything of it is written, skipped, and listed in the result.
//
//   TInvoiceGeneration Run(Billing, Writer);
//   Run.OnWarning = [](std::string_view Text) { ShowWarning(Text); };
//   const TGenerationResult Result = Run.Run(Options);
//
// Thread contract: the user-interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "billing/invoice_generation_rules.h"

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;
class TDataModuleCorvestra;

// The item tree of the generation window: each meal category (MealCategories) with the node
// texts of its Items in Meal_Item order.
struct TItemTreeCategory {
  std::string Caption;
  std::vector<std::string> Items;
};
std::vector<TItemTreeCategory> ItemTree(TDataModule1& Core);

// Whether History holds the period's GeneratedEventText (the run's guard).
bool InvoicesGeneratedBefore(TDataModule1& Core, cairn::TDateTime Start, cairn::TDateTime End);
// The first synchronisation check that applies to the billing Customer and Item tables and the
// core Items as they are.
TSyncCheck InvoiceSyncCheck(TDataModule1& Core);

// One line of an invoice the run writes.
struct TGeneratedLine {
  double Quantity = 0;
  int32_t ItemID = 0;
  double UnitPrice = 0;
  std::string ItemOvDesc;
};

// One invoice the run writes: the header fields it sets and its lines in order (Seq 1, 2, ...).
struct TGeneratedInvoice {
  // The billing customer whose CustomerNo is the client's or the funding code (none: there is
  // no such customer, which the editor refuses).
  std::optional<int32_t> CustomerID;
  std::string CustomerNo;
  std::optional<std::string> Recip_ID;
  std::string CustomerType;  // "C" client, "F" funder
  std::string Fund_Cd;
  cairn::TDateTime InvoiceDate = 0;
  int32_t GLPeriod = 0, GLYear = 0;
  std::string Description;
  std::vector<TGeneratedLine> Lines;
  // The sum of the lines' extensions.
  double Total() const;
};

// Where the run writes an invoice: the invoice editor's rules (numbering, defaults, customer,
// lines, taxes, checks) behind it. An invoice the rules refuse to save is not written: the
// refusal's text comes back. Any other failure raises.
class TInvoiceWriter {
 public:
  virtual ~TInvoiceWriter() = default;
  virtual std::optional<std::string> Write(const TGeneratedInvoice& Invoice) = 0;
};

struct TGenerationResult {
  // No client had deliveries in the period: nothing written, no History row.
  bool NoPairs = false;
  // The invoices saved.
  int32_t Count = 0;
  // The pairs refused before writing, one text each ("Field 'Customer' must have a value" and
  // whose invoice it was).
  std::vector<std::string> Refusals;
};

inline constexpr const char* CustomerMustHaveValueText = "Field 'Customer' must have a value";

class TInvoiceGeneration {
 public:
  TInvoiceGeneration(TDataModuleCorvestra& Billing, TInvoiceWriter& Writer);
  ~TInvoiceGeneration();
  TInvoiceGeneration(const TInvoiceGeneration&) = delete;
  TInvoiceGeneration& operator=(const TInvoiceGeneration&) = delete;

  // Warnings about a row's time pricing; the run goes on.
  std::function<void(std::string_view Text)> OnWarning;
  // The progress box: its caption and the percentage done.
  std::function<void(std::string_view Caption, int Percent)> OnProgress;

  // The run. Raises on an error, everything of the run rolled back.
  TGenerationResult Run(const TGenerateOptions& Options);

  // The delivery selection of a run, as executed (for the selection's tests): one statement per
  // execution, in order.
  static std::vector<std::string> SelectionStatements(bool Consolidated,
                                                      const std::string& ItemCondition);

 private:
  struct TState;
  void Exec(std::string_view SQL, const TGenerateOptions* Period = nullptr);
  void DropMemoryTables() noexcept;
  void Select(const TGenerateOptions& Options);
  void LoadLookups(TState& S);
  void LoadDeliveries(TState& S);
  void PricePair(TState& S, size_t PairIndex);
  void WriteClientInvoice(TState& S, const std::string& Client_ID);
  void WriteFunderInvoice(TState& S, const std::string& FundCode, bool PerClient);
  // Hands the invoice to the writer; a refusal is listed and false comes back.
  bool Save(TState& S, TGeneratedInvoice& Invoice, const std::string& Whose);
  void PostToHistory(TState& S, bool Client, std::string_view FundCode, double Total);
  void Warn(const std::string& Text);

  TDataModuleCorvestra& FBilling;
  TInvoiceWriter& FWriter;
  std::unique_ptr<cairn::TCairnQuery> FQuery;
};

}  // namespace bv
