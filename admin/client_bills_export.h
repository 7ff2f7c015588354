#pragma once
// The client invoice and pledge export: one merge-file line (app/merge_file.h) per client with
// delivered items in a period, holding the client's address (or the bill-to person's), up to ten
// or more item groups of quantity, text, unit price and charge, and the client's total. The
// charges come from the items' costs, or from the client's pledges by the chosen pledge option;
// a client whose total is not above zero is left out and takes no invoice number.
//
//   TClientBillsOptions Options;
//   Options.Start = ...; Options.End = ...; Options.StartingInvoiceNumber = "INV-0100";
//   const size_t Written = TClientBillsExport(Core).Run(FileName, Options);
//
// Money is written in the currency format, dates in the short date format (the engine's format
// settings).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "billing/invoice_generation_rules.h"
#include "engine/support/currency.h"
#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;
class TIniFile;

// "Calculate the amount by using:", by index.
enum TBillsMethod : uint8_t { bmCostPerItem = 0, bmPledgedAmount = 1 };

inline constexpr std::string_view NoClientsToExportText =
    "There are no client records to export for that period!";
inline constexpr std::string_view ExportingClientBillingText = "Exporting client billing data...";
inline constexpr std::string_view InvoicesExportedText = " invoices exported.";
inline constexpr std::string_view WordUnavailableText = "Microsoft Word is unavailable.";

struct TClientBillsOptions {
  cairn::TDateTime Start = 0, End = 0;
  TItemChoice ItemChoice = icIncludeAll;
  // The item numbers of the checked item nodes; category nodes carry none.
  std::vector<int32_t> CheckedItems;
  TBillsMethod Method = bmCostPerItem;
  TPledgeOption PledgeOption = poPerItem;
  bool PostToHistory = true;
  std::string StartingInvoiceNumber;
};

// The starting invoice number taken apart: its digits, in order, are the first number (1 when
// there are none or they are too large for a whole number), every other character the prefix.
struct TInvoiceNumbering {
  std::string Prefix;
  int64_t First = 1;
};
TInvoiceNumbering ParseInvoiceNumbering(std::string_view Text);

// The 59 column names.
std::vector<std::string> ClientBillsHeader();

// The BillTo field: "Care de " (a Canadian organisation's French-speaking client) or
// "In Care Of ", then the bill-to person's first and last name.
std::string CareOfLine(std::string_view PostalFormat, std::string_view Language,
                       std::string_view FirstName, std::string_view LastName);

// The History event: "Bill exported, 3/1 - 3/31/2024- $42.50 ".
std::string BillExportedEvent(cairn::TDateTime Start, cairn::TDateTime End, cairn::TCurrency Total);

// An item row of a client: its deliveries of one funding code (or "---" for pledges),
// complimentary mark and item, summed.
struct TBillItemRow {
  std::string Funding_Desc;
  bool Comp = false;
  int32_t Item_ID = 0;
  std::string Meal_Item, Meal;
  int64_t Quantity = 0;
  cairn::TCurrency Unit_Charge, Total_Charge;
};
// The client's pledge fields and its "P" rows of Pricing.
struct TPledger {
  std::string Pledge_Method, Pledge_Period;
  cairn::TCurrency Pledge_Amount;
};
struct TPledgeUnit {
  std::string Unit;
  cairn::TCurrency Amount;
};
// The item groups of one client (four fields each) and its total.
struct TBillGroups {
  std::vector<std::vector<std::string>> Groups;
  cairn::TCurrency Total;
};
// How a client's rows become groups under the method and pledge option; DeliveryDays is the
// number of distinct delivery dates of the client in the period.
TBillGroups BillItemGroups(TBillsMethod Method, TPledgeOption Option, const TPledger& Pledger,
                           const std::vector<TBillItemRow>& Rows,
                           const std::vector<TPledgeUnit>& Pledges, int64_t DeliveryDays);

// The item tree: the meal categories from the top, each with its items in Meal_Item order,
// the item's number kept beside its text (never read back from the text).
struct TMealItemNode {
  std::string Text;  // Meal_Item + "     [" + Item_ID + "]"
  int32_t Item_ID = 0;
};
struct TMealCategoryNode {
  std::string Caption;  // "Lunches     [L ]"
  std::string Meal;     // "L "
  std::vector<TMealItemNode> Items;
};
std::vector<TMealCategoryNode> ClientBillsItemTree(TDataModule1& Core);

// The window's settings, section "FormClientBills" of the data directory's "Brondevalle.ini".
inline constexpr const char* ClientBillsSection = "FormClientBills";
struct TClientBillsSettings {
  TItemChoice ItemChoice = icIncludeAll;
  TBillsMethod Method = bmCostPerItem;
  TPledgeOption PledgeOption = poPerItem;
  bool PostToHistory = true;
  std::string ExportFileName;
  bool LaunchWord = true;
  std::string MergeMasterFileName;
};
TClientBillsSettings ReadClientBillsSettings(const TIniFile& Ini);
void WriteClientBillsSettings(TIniFile& Ini, const TClientBillsSettings& Settings);

class TClientBillsExport {
 public:
  explicit TClientBillsExport(TDataModule1& Core) : FCore(Core) {}
  // Writes the file (replacing it) and returns the clients written. With no client delivered in
  // the period the file is left empty and NoClients is set. The progress shows in the notice
  // window. A History row that cannot be added is reported through the module's prompt and the
  // export goes on. Raises when the file cannot be written or a read fails.
  size_t Run(const std::string& FileName, const TClientBillsOptions& Options,
             bool* NoClients = nullptr);

 private:
  TDataModule1& FCore;
};

// Hands the master document to the desktop's word processor; false (nothing raised) when it
// cannot be opened.
bool LaunchWordProcessor(std::string_view MasterDocument);

}  // namespace bv
