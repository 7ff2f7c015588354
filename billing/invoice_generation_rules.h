#pragma once
// The pricing rules of the invoice generation from a period's deliveries, free of tables and
// windows: who is billed for a funding code, how a delivered item is priced (by item amounts,
// by time or by the item's cost), the pledge charges, the line texts of summarised and detailed
// lines, and the texts of the run (its History event, its questions, the invoice descriptions).
// The run (invoice_generation.h) reads the rows and hands them to these routines.
//
//   const std::string Party = BilledPartyOf(FundSrcsBilledParty);      // "" becomes "P"
//   if (IsBilled(Party, gpPrivateAndThirdParty)) ...
//   const TItemCharge Charge = ItemMethodCharge(PriceRows, Row, Party);
//
// Dates are written in the engine's short date format (format_settings.h), amounts in its
// currency format.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace bv {

class TIniFile;

// "Generate invoices for:"
enum TGenerateChoice : uint8_t { gcMealBillingOnly, gcPledgesOnly, gcBillingAndPledges };
// "Calculate pledges by using:"
enum TPledgeOption : uint8_t { poPerItem, poPerDay, poMonthly, poYearly };
// "Include the following payers:"
enum TPayersChoice : uint8_t { gpPrivatePayOnly, gpPrivateAndThirdParty, gpThirdPartyOnly };
// The item choice's three radio buttons.
enum TItemChoice : uint8_t { icIncludeAll, icIncludeOnly, icExclude };

struct TGenerateOptions {
  cairn::TDateTime StartDate = 0, EndDate = 0, InvoiceDate = 0;
  TItemChoice ItemChoice = icIncludeAll;
  // The item numbers of the checked tree nodes, in tree order.
  std::vector<int32_t> CheckedItems;
  TGenerateChoice Choice = gcMealBillingOnly;
  TPledgeOption PledgeOption = poPerItem;
  TPayersChoice Payers = gpPrivatePayOnly;
  bool PostToHistory = true;
};

bool MealBillingChosen(TGenerateChoice Choice);
bool PledgesChosen(TGenerateChoice Choice);

// ---- The run's texts

// "Invoices for 12/1/2026-12/31/2026 generated."
std::string GeneratedEventText(cairn::TDateTime Start, cairn::TDateTime End);
// The Yes/No warning when that event is already in History, else the proceed question.
std::string GeneratedAgainWarningText(cairn::TDateTime Start, cairn::TDateTime End);
std::string ProceedQuestionText(cairn::TDateTime Start, cairn::TDateTime End);

inline constexpr const char* NoClientRecordsText =
    "There are no client records in that period \n\r for which to generate invoices!";
inline constexpr const char* PeriodDatesRequiredText =
    "Enter the start and end dates of the period to generate invoices for.";
inline constexpr const char* GeneratingClientInvoicesText = "Generating client invoices...";
inline constexpr const char* GeneratingFunderInvoicesText = "Generating funder invoices...";
// "Completed generating one invoice." or "Completed generating 3 invoices."
std::string CompletedText(int32_t Count);

// The synchronisation checks before a run, in order; the first that applies decides.
enum TSyncCheck : uint8_t {
  scBothEmpty,     // warning, stop
  scNoCustomers,   // warning, stop
  scNoItems,       // warning, stop
  scItemsBehind,   // question: Yes synchronises the items, No stops with ItemsMustBeSyncedText
  scAskCustomers,  // question: Yes synchronises the customers; the run goes on either way
};
TSyncCheck FirstSyncCheck(int64_t Customers, int64_t BillingItems, int64_t CoreItems);
std::string SyncCheckText(TSyncCheck Check);
inline constexpr const char* ItemsMustBeSyncedText =
    "The Items table must be synchronized \rbefore invoices can be generated!";

// ---- The item condition of the delivery selection

// The identifier a tree node's text carries in brackets ("Lunches     [L ]" gives "L", an item
// node's "[12]" gives "12"; at most four characters, so a five-digit item number is cut).
std::string ExtractIDFromString(std::string_view NodeText);
// The item numbers of the checked nodes: only identifiers that start with a digit count.
std::vector<int32_t> CheckedItemNumbers(const std::vector<std::string>& CheckedNodeTexts);
// " and ( (Delivered_Items.Item_ID = 3) or (Delivered_Items.Item_ID = 7) )", with " and not ( "
// when excluding; empty without items, and with "Include all delivered items".
std::string ItemCondition(TItemChoice Choice, const std::vector<int32_t>& Items);

// ---- Who pays and how

// FundSrcs.Billed_Party, an empty value taken as "P".
std::string BilledPartyOf(std::string_view BilledParty);
// "3" unless the payers are private pay only, "P" unless third-party funders only, "N" never,
// anything else always.
bool IsBilled(std::string_view BilledParty, TPayersChoice Payers);
// The first non-empty method of the client's FundUses row and the FundSrcs row; "C" else.
std::string ReimbursementMethodOf(std::string_view FundUsesMethod, std::string_view FundSrcsMethod);
// "Day", "Month", "Year" or "Unspecified Period".
std::string PeriodWord(std::string_view ReimbursementPeriod);

// The client's name as the lines write it: Last_Name + ", " + First_Name + " (" + URN + ")".
struct TClientName {
  std::string First_Name, Last_Name, URN;
};
std::string NameWithURN(const TClientName& Client);

// One Pricing row of the pair's funding code.
struct TPriceRow {
  int32_t Person_ID = 0;
  int32_t Service_ID = 0;
  std::string Unit;
  std::optional<double> Amount;
  std::string Method;  // "F" a billed price, "P" a pledge
};

// An item row of a pair: the deliveries of one service, item and complimentary mark.
struct TItemRow {
  int32_t Person_ID = 0;
  int32_t Service_ID = 0;
  int32_t Item_ID = 0;
  std::string Meal_Item, Meal;
  bool Complimentary = false;
  double Quantity = 0;
  // Items.Billed_Amount (empty reads 0).
  double Billed_Amount = 0;
  // 0 for a complimentary row, else Billed_Amount.
  double UnitCharge() const { return Complimentary ? 0 : Billed_Amount; }
};

// Whether a Pricing unit names the item: its number as a whole number, or its meal category
// (blanks around either ignored). A unit such as "12a" names no item number.
bool UnitIsItemNumber(std::string_view Unit, int32_t Item_ID);
bool UnitIsMealCategory(std::string_view Unit, std::string_view Meal);

// The "I" method's charge: the first non-empty Amount of the client's "F" rows (service equal or
// 0) for the item number, then for its category, and for billed party "3" and "P" then the
// funder-wide rows (Person_ID 0) for the number and for the category; Billed_Amount when none of
// those kinds has a row, 0 when rows exist but all their amounts are empty.
double ItemMethodCharge(const std::vector<TPriceRow>& Rows, const TItemRow& Row,
                        std::string_view BilledParty);

// A FundUses or FundSrcs row read for the time method.
struct TTimeRow {
  std::string Method;
  std::optional<double> Rate;
  std::string Period;
};
struct TTimeCharge {
  double Charge = 0;
  std::string PeriodWord;
  // The warnings to show, in order (the run goes on with the charge given).
  std::vector<std::string> Warnings;
};
// The "T" method: the first non-empty rate of the client's FundUses row with method "T" and the
// funding code's FundSrcs row with method "T"; the period of the row found, or of the last row
// read. An unspecified period zeroes the charge; a zero charge warns too.
TTimeCharge TimeMethodCharge(const std::optional<TTimeRow>& FundUse,
                             const std::optional<TTimeRow>& FundSrc, const TClientName& Client);

// The line text a method leaves for a summarised line (before "Comp: ").
std::string MethodLineText(std::string_view Method, std::string_view BilledParty,
                           const TItemRow& Row, const TClientName& Client,
                           std::string_view PeriodWord);

// A detailed line's text for one delivery date ("ddd m/d/yy").
std::string DetailedLineText(std::string_view BilledParty, const TItemRow& Row,
                             const TClientName& Client, cairn::TDateTime Date);

// ---- Pledges

struct TPledgeFields {
  std::string Pledge_Method, Pledge_Period;
  std::optional<double> Pledge_Amount;
};
struct TPledgeCharge {
  double Charge = 0;
  std::string Text;
};
// The pledge for an item row: per item the first non-empty Amount of the client's "P" rows for
// the item number (as text), else for the category; by time the client's Pledge_Amount when the
// option, Pledge_Method "T" and Pledge_Period ("DY", "MO", "YR") agree.
TPledgeCharge PledgeChargeOf(TPledgeOption Option, const TPledgeFields& Client,
                             const std::vector<TPriceRow>& ClientPledgeRows, const TItemRow& Row);

// ---- Invoices

// "Meals, 12/1 - 12/31/2026" (or "Pledges, ", "Meals and Pledges, ").
std::string ClientInvoiceDescription(TGenerateChoice Choice, cairn::TDateTime Start,
                                     cairn::TDateTime End);
// Per client: "12/1-12/31/26, Last, First (URN)"; for all clients: "Client Meals, 12/1 - ...".
std::string FunderInvoiceDescription(bool PerClient, cairn::TDateTime Start, cairn::TDateTime End,
                                     const TClientName& Client);
// ARInv.Description's width.
inline constexpr size_t InvoiceDescriptionWidth = 60;

// "invoice generated, 12/1 - 12/31/2026- $15.23 " and
// "3rd Party (OAA) billed, 12/1 - 12/31/2026- $15.23 ".
std::string ClientHistoryEvent(cairn::TDateTime Start, cairn::TDateTime End, double Total);
std::string FunderHistoryEvent(std::string_view FundCode, cairn::TDateTime Start,
                               cairn::TDateTime End, double Total);

// The billing invoice period of an invoice date: the organisation's default period when it is at
// least 1, else the date's month and year.
int32_t InvoiceGLPeriod(int32_t DefaultPeriodPP, cairn::TDateTime InvoiceDate);
int32_t InvoiceGLYear(int32_t DefaultPeriodYYYY, cairn::TDateTime InvoiceDate);

// The generation window's date rules: a start after the end moves the end to the last day of the
// start's month, an end before the start moves the start to the first day of the end's month.
cairn::TDateTime EndAfterStartChanged(cairn::TDateTime Start, cairn::TDateTime End);
cairn::TDateTime StartAfterEndChanged(cairn::TDateTime Start, cairn::TDateTime End);
// The whole previous calendar month of Today.
void PreviousMonth(cairn::TDateTime Today, cairn::TDateTime& Start, cairn::TDateTime& End);

// ---- The generation window's options

// The item tree's top-level nodes with the Meal codes their items have ("" for Uncategorized:
// an empty or null Meal), in order.
struct TMealCategory {
  const char* Caption;
  const char* Meal;
};
const std::vector<TMealCategory>& MealCategories();
// An item node: Meal_Item + "     [" + Item_ID + "]".
std::string ItemNodeText(std::string_view Meal_Item, int32_t Item_ID);

inline constexpr const char* GenerateInvoicesSection = "FormGenerateInvoices";
// The window's choices as the data directory's "Brondevalle.ini" keeps them: the radio buttons
// as "True"/"False", the three lists by item index as text, the History box as "True"/"False".
struct TGenerateInvoicesSettings {
  TItemChoice ItemChoice = icIncludeAll;
  TGenerateChoice Choice = gcMealBillingOnly;
  TPledgeOption PledgeOption = poPerItem;
  TPayersChoice Payers = gpPrivatePayOnly;
  bool PostToHistory = true;
};
TGenerateInvoicesSettings ReadGenerateInvoicesSettings(const TIniFile& Ini);
void WriteGenerateInvoicesSettings(TIniFile& Ini, const TGenerateInvoicesSettings& Settings);

}  // namespace bv
