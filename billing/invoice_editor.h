#pragma once
// The invoice editor: one billing invoice (an ARInv header and its ARInvDet lines) taken in
// hand, changed and saved or dropped. The invoice window edits through it, and so does every run
// that writes invoices without a window, so numbering, terms, taxes and totals follow the same
// rules everywhere.
//
// A new invoice takes its internal key and number from ARInvCtl in a single round (the table
// opened exclusively; when another workstation holds it the engine's error comes through and
// nothing is made). The numbers stay used whether or not the invoice is saved. It starts dated
// today, neither printed nor posted, in the organisation's default period (else the current
// month and year) and at the first location by name.
//
// Choosing the customer copies its terms and taxes (a tax with an exemption number stays empty),
// its number as the delivered-to recipient and its type. Every line change keeps the three
// taxable-amount slots, the two taxes and the invoice amount up to date by differences:
//   line amount  RoundIt(Quantity x UnitPrice x 100) / 100, none when either is empty;
//   slots        each letter of the old codes takes off the old amount, each letter of the new
//                codes adds the new one, into the slot holding the letter, else the first free
//                one; a slot back at exactly zero loses its letter; a fourth letter is refused;
//   taxes        RoundIt(slot x rate) / 100 from the first slot holding the tax's letter;
//   amount       sum of the line amounts + both taxes; Owing = amount - paid - discounts -
//                write-offs.
// Deleting the last line empties the amount, the slots and their letters.
//
// Everything stays in memory until Save, which recomputes the slots, taxes and amount from the
// lines and writes the header and all lines in one transaction (joining a run's); Cancel drops
// every change, so the tables stay as they were before the invoice was taken in hand. A posted
// invoice refuses every change.
//
// Refusals raise EBillingFieldRefused (billing_list_rules.h) naming the control that takes the
// focus ("CustomerNo", "InvoiceNo", "InvoiceDate", "GLPeriod", "GLYear", "WarehouseID",
// "Lines", "ItemID") with the system's text; a change of a posted invoice raises
// EInvoicePosted. A refused change changes nothing. CheckSave answers the first refusal of
// Save without raising.
//
// A run without a window:
//   TInvoiceEditor Editor(Core);
//   Editor.New();
//   Editor.SetCustomerID(CustomerID);
//   Editor.SetDescription("Meals, 1/1 - 1/31/27");
//   Editor.AddLine({.ItemID = Item, .Quantity = 22, .UnitPrice = Price, .ItemOvDesc = Text});
//   if (auto Refusal = Editor.CheckSave()) Refused.push_back(Refusal->Text);
//   else Editor.Save();
//
// Thread contract: the user-interface thread (or a run's thread) only, as every dataset.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/currency.h"
#include "engine/support/date_time.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {
class TCairnTable;
}

namespace bv {

class TDataModule1;

using cairn::TCurrency;

inline constexpr std::string_view NewInvoiceCaption = "New Invoice";
inline constexpr std::string_view CopiedInvoiceCaption = "New (copied) Invoice";
inline constexpr std::string_view PostedInvoiceText =
    "Posted invoices cannot be changed...\r\rTo undo an invoice after posting, you must "
    "\"reverse\" it (enter it again with the opposite amount). You can then remove the invoice "
    "and credit if desired by entering a \"dummy\" payment for zero amount.";
inline constexpr std::string_view CustomerRequiredText = "Field 'Customer' must have a value";
inline constexpr std::string_view CustomerNotFoundByIDText = "Customer not found";
inline constexpr std::string_view FiscalYearUndefinedText =
    "Current fiscal year is not yet defined...\rSee \"Your Company\"";
inline constexpr std::string_view NoLinesText = "Items have not been entered";
inline constexpr std::string_view CustomerGoneText = "Customer no longer exists";
inline constexpr std::string_view WarehouseGoneText = "Warehouse no longer exists";
inline constexpr std::string_view InvoiceNoExistsText = "Invoice no. already exists";
inline constexpr std::string_view InvoiceNoRequiredText = "Field 'Invoice no.' must have a value";
inline constexpr std::string_view InvoiceDateRequiredText =
    "Field 'Invoice Date' must have a value";
inline constexpr std::string_view PeriodRequiredText = "Field 'Period' must have a value";
inline constexpr std::string_view YearRequiredText = "Field 'Year' must have a value";
inline constexpr std::string_view PeriodRangeText =
    "is not a valid value for field 'Period'. The allowed range is 1 to 12";
inline constexpr std::string_view YearInvalidText = "Period invalid...\rEnter year as 2 digits";
inline constexpr std::string_view TooManyTaxesText =
    "Too many taxes...\rMore than 3 tax codes were encountered while processing the items on "
    "this invoice. \rPlease check the items to ensure the tax codes are correct";
inline constexpr std::string_view LineItemRequiredText =
    "Field 'Item no.' must have a value...\rMake changes or press Esc to undo";
inline constexpr std::string_view LineItemNotFoundText =
    "Item not found...\r\nMake changes or press Esc to undo";
inline constexpr std::string_view ItemNotFoundText =
    "Item not found...\r\nPress Esc or enter a different item no";
inline constexpr std::string_view ItemSuspendedText = "Item has been suspended";
inline constexpr std::string_view NoInvoiceText = "Invoice not found";

// "Customer no. " + number + " not found." and " has been suspended." after the number typed.
std::string CustomerNoNotFoundText(std::string_view CustomerNo);
std::string CustomerNoSuspendedText(std::string_view CustomerNo);
// "Customer '" + number + ": " + name + "' has been suspended".
std::string CustomerSuspendedText(std::string_view CustomerNo, std::string_view Name);
// "Item '" + number + ": " + description + "' has been suspended".
std::string ItemNameSuspendedText(std::string_view ItemNo, std::string_view Description);
// The copy's question when an item's price changed since the invoice copied.
std::string LatestPriceQuestion(std::string_view ItemDescription);

// A change of a posted invoice: shown as information, nothing changed.
class EInvoicePosted : public cairn::Exception {
 public:
  EInvoicePosted() : Exception(PostedInvoiceText) {}
};

struct TInvoiceLine {
  std::optional<int32_t> Seq{};  // the line number, given when the line is first posted
  std::optional<double> Quantity{};
  int32_t ItemID = 0;  // 0: none yet
  std::optional<TCurrency> UnitPrice{};
  std::string TaxCodes{};    // up to three tax letters
  std::string ItemOvDesc{};  // up to 75 characters, shown in place of the item's description
};

// RoundIt(Quantity x UnitPrice x 100) / 100; none when either is empty.
std::optional<TCurrency> ExtAmount(const TInvoiceLine& Line);

struct TTaxSlot {
  std::string Code;  // one letter, "" for a free slot
  std::optional<TCurrency> Amount;
};

// The stored fields of an invoice header.
struct TInvoiceHeader {
  int32_t ARInvoiceID = 0;
  std::string InvoiceNo;
  std::optional<int32_t> CustomerID;
  std::string Recip_ID;      // the delivered-to customer number
  std::string CustomerType;  // "F" for a funder
  std::string Fund_CD;
  std::optional<int32_t> WarehouseID;
  std::string Description;
  std::optional<cairn::TDateTime> InvoiceDate;
  std::optional<TCurrency> InvoiceAmount, PaidAmount, DiscTakenAmount, WriteOffAmount, Owing;
  std::optional<double> DiscPC;
  std::optional<int32_t> DiscDays, NetDays;
  std::optional<bool> COD;
  std::string PurchaseOrderNo;
  std::optional<int32_t> GLPeriod, GLYear;
  bool Printed = false;
  bool Posted = false;
  std::optional<int32_t> Tax1ID, Tax2ID;
  std::string Tax1Code, Tax2Code;
  std::optional<double> Tax1Rate, Tax2Rate;
  std::array<TTaxSlot, 3> Slots;
  std::optional<double> ExchangeRate;
};

// A line as a run gives it: the item brings its unit price and tax codes, which the line's own
// values (when given) replace.
struct TNewInvoiceLine {
  int32_t ItemID = 0;
  std::optional<double> Quantity{};
  std::optional<TCurrency> UnitPrice{};
  std::string ItemOvDesc{};
  std::optional<std::string> TaxCodes{};
};

struct TInvoiceRefusal {
  std::string Field;  // the control that takes the focus
  std::string Text;
};

// What the editor shows of a customer, an item or a tax.
struct TInvoiceCustomer {
  int32_t CustomerID = 0;
  std::string CustomerNo, CustomerName, CustomerType, Address, ShipToName, ShipToAddress;
  bool Suspended = false;
};
// A customer as the editor applies it to an invoice: what it shows, its taxes and its terms.
struct TInvoiceCustomerRow {
  TInvoiceCustomer Shown;
  std::optional<int32_t> Tax1ID, Tax2ID;
  std::string Tax1ExemptionNo, Tax2ExemptionNo;
  std::optional<double> DiscPC;
  std::optional<int32_t> DiscDays, NetDays;
  std::optional<bool> COD;
};

struct TInvoiceItem {
  int32_t ItemID = 0;
  std::string ItemNo, ItemDescription, TaxCodes;
  std::optional<TCurrency> UnitPrice;
  bool Suspended = false;
};

class TInvoiceEditor {
 public:
  explicit TInvoiceEditor(TDataModule1& Core);
  ~TInvoiceEditor();
  TInvoiceEditor(const TInvoiceEditor&) = delete;
  TInvoiceEditor& operator=(const TInvoiceEditor&) = delete;

  // ---- Taking an invoice in hand (what was in hand and not saved is dropped)
  // A new invoice, numbered and given its defaults; raises when no number could be taken (also
  // ERightsRefused without the right to write, as Save does).
  void New();
  // The invoice of that key as stored, its taxes computed from its slots; raises NoInvoiceText.
  void Open(int32_t ARInvoiceID);
  // A new invoice with the customer, location, description and order number of another and its
  // lines in order (their Seq, quantity, item, description; the item's current price and codes,
  // or the copied price where UseLatestPrice, asked with LatestPriceQuestion, answers false).
  void NewCopy(int32_t FromARInvoiceID,
               const std::function<bool(const std::string& Question)>& UseLatestPrice);

  bool Active() const { return FActive; }
  bool Inserting() const { return FActive && FInserting; }
  bool Copied() const { return FCopied; }
  // Whether anything changed since the invoice was taken in hand or saved.
  bool Modified() const { return FModified; }
  bool Posted() const { return FHeader.Posted; }
  const TInvoiceHeader& Header() const { return FHeader; }
  const std::vector<TInvoiceLine>& Lines() const { return FLines; }
  TCurrency Tax1Amount() const { return FTax1Amount; }
  TCurrency Tax2Amount() const { return FTax2Amount; }
  int32_t NextDetailLineNo() const { return FNextDetailLineNo; }

  // ---- The header (each refuses a posted invoice first)
  // The customer by its number: "" clears it; an unknown or suspended number is refused.
  void SetCustomerNo(std::string_view CustomerNo);
  // The customer by its key (none clears it); an unknown or suspended one is refused. Both set
  // the recipient to the customer's own number and the type to the customer's; a run that
  // writes other ones sets them after (SetRecipID("") leaves the recipient empty). A run that
  // finds no customer leaves it empty: CheckSave then answers CustomerRequiredText.
  void SetCustomerID(std::optional<int32_t> CustomerID);
  void SetRecipID(std::string_view CustomerNo);
  void SetCustomerType(std::string_view CustomerType);
  void SetInvoiceNo(std::string_view InvoiceNo);
  void SetDescription(std::string_view Description);  // cut to 60 characters
  void SetInvoiceDate(std::optional<cairn::TDateTime> Date);
  // A typed date, read with two-digit years (Date2000); "" empties it.
  void SetInvoiceDateText(std::string_view Text);
  void SetGLPeriod(std::optional<int32_t> Period);  // 1..12
  void SetGLYear(std::optional<int32_t> Year);
  // The year typed as two digits: 0..49 for 2000..2049, 50..99 for 1950..1999; "" empties it.
  void SetGLYearText(std::string_view Text);
  void SetPrinted(bool Printed);
  void SetFundCD(std::string_view FundCD);
  void SetPurchaseOrderNo(std::string_view PurchaseOrderNo);

  // ---- Lines
  // The line as it becomes when its item changes to ItemID: the item's unit price and tax codes.
  // Refuses an unknown item and a suspended one (ItemNotFoundText, ItemSuspendedText).
  TInvoiceLine WithItem(TInvoiceLine Line, int32_t ItemID);
  // Posts a line at Index (Lines().size() appends): the item must be given and exist, tax codes
  // become capitals, a line without Seq takes the next one; slots, taxes and amount follow.
  void PostLine(size_t Index, TInvoiceLine Line);
  void DeleteLine(size_t Index);
  // A run's line: its item's price and codes, then the values given.
  void AddLine(const TNewInvoiceLine& Line);

  // ---- Saving
  // The first refusal Save would raise, or none.
  std::optional<TInvoiceRefusal> CheckSave();
  // Checks, recomputes the slots, taxes and amount from the lines and writes the invoice in one
  // transaction. A duplicate key answers InvoiceNoExistsText (field "InvoiceNo"); the invoice
  // stays in hand as it was. After a save the invoice is in hand as stored, unmodified.
  void Save();
  // Drops every change: a new invoice is not stored (its numbers stay used), an existing one is
  // taken back as stored.
  void Cancel();

  // ---- Texts the window shows
  // "New Invoice" while a new invoice has no number or no customer, "New (copied) Invoice" for a
  // copy not yet saved, else "Invoice " + number.
  std::string Caption() const;
  // "Terms: C.O.D.", or "Terms: " [+ discount % + "% " + discount days + 3 blanks] + "Net " + days.
  std::string TermsText() const;
  // Each tax that is not 0: its description + ": " + the amount; five blanks between them.
  std::string TaxesText();
  // The delivered-to name: the recipient's ship-to name, "Same" when it has neither ship-to
  // name nor address, "" without a recipient.
  std::string DeliveredToName();
  std::optional<TInvoiceCustomer> Customer();   // the billed customer
  std::optional<TInvoiceCustomer> Recipient();  // by Recip_ID
  std::optional<TInvoiceItem> Item(int32_t ItemID);
  // The item of that number (as typed, case-sensitive), or none.
  std::optional<TInvoiceItem> ItemByNo(std::string_view ItemNo);
  // The customers for a choice list, by name.
  std::vector<TInvoiceCustomer> Customers();

  // For a run that writes many invoices in one transaction: the company's defaults and fiscal
  // year and each customer by its key are read once for the whole run, not once per invoice.
  void KeepRunLookups() { FKeepRunLookups = true; }

 private:
  struct TTax {
    std::string Code, Description;
    double Rate = 0;
  };
  void RequireActive() const;
  void RequireChangeable() const;
  void Reset();
  void SetDefaults();
  // The customer's terms and taxes (with Identity also its number as recipient and its type).
  void ApplyCustomer(std::optional<int32_t> CustomerID, bool Identity);
  void SetTax(int Which, std::optional<int32_t> TaxID);
  std::optional<TTax> Tax(std::optional<int32_t> TaxID);
  // Adds Amount for each letter of Codes into Slots; raises TooManyTaxesText.
  static void AddToSlots(std::array<TTaxSlot, 3>& Slots, std::string_view Codes, TCurrency Amount);
  TCurrency TaxAmount(std::string_view Code, std::optional<double> Rate,
                      const std::array<TTaxSlot, 3>& Slots) const;
  void RecomputeTaxes();
  // The slots after a line change, the taxes and the amount by differences.
  void ApplyLineChange(const TInvoiceLine* Old, const TInvoiceLine* New);
  void SetInvoiceAmount(std::optional<TCurrency> Amount);
  void RecomputeFromLines();
  void Load(int32_t ARInvoiceID);
  std::optional<TInvoiceCustomer> CustomerWhere(std::string_view Condition, std::string_view Key,
                                                std::optional<int32_t> ID);
  std::optional<TInvoiceCustomerRow> CustomerByID(int32_t CustomerID);
  std::optional<int32_t> FiscalYear();
  void WriteInvoice();

  TDataModule1& FCore;
  bool FActive = false;
  bool FInserting = false;
  bool FCopied = false;
  bool FModified = false;
  TInvoiceHeader FHeader;
  std::vector<TInvoiceLine> FLines;
  TCurrency FTax1Amount, FTax2Amount;
  int32_t FNextDetailLineNo = 1;
  std::map<int32_t, std::optional<TInvoiceItem>> FItems;
  std::map<int32_t, std::optional<TTax>> FTaxes;
  // What a run keeps (KeepRunLookups).
  struct TRunDefaults {
    std::optional<int32_t> PP, YYYY, WarehouseID;
  };
  bool FKeepRunLookups = false;
  std::optional<TRunDefaults> FRunDefaults;
  std::optional<std::optional<int32_t>> FRunFiscalYear;
  std::map<int32_t, TInvoiceCustomerRow> FRunCustomers;
  std::unique_ptr<cairn::TCairnTable> tblARInvCtl, tblARInv, tblARInvDet;
};

}  // namespace bv
