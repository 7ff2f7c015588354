/*
 * Turns the billing rows and settings of an invoice run into decisions, amounts and texts, mostly
 * through free functions that keep no state between calls. For a delivery, the payer code and
 * reimbursement method are first normalised from raw fields. They then steer whether it is billed,
 * what it costs by item, time or pledge, and how its invoice line reads. Other functions build the
 * SQL item filter, the invoice descriptions and History texts, and the default dates and ledger
 * period. The generation window's choices are read from and written to an ini section, with enum
 * values stored as plain numbers, so the order of those enums matters both here and in saved
 * settings.
 */
#include "billing/invoice_generation_rules.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "app/helpers.h"
#include "app/ini_file.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/number_format.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

std::string TrimBoth(std::string_view Text) {
  return std::string(cairn::TrimBlanks(Text));
}

std::string TrimEnd(std::string_view Text) {
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  return std::string(Text);
}

// Formats with the short date settings, so the same two dates give a different text once those
// settings change.
std::string Period(cairn::TDateTime Start, cairn::TDateTime End) {
  return cairn::DateToStr(Start) + "-" + cairn::DateToStr(End);
}

// "12/1 - 12/31/2026": the start without its year, the end in the short date format.
std::string SpacedPeriod(cairn::TDateTime Start, cairn::TDateTime End) {
  return cairn::FormatDateTime("m/d - ", Start) + cairn::DateToStr(End);
}

// Rounds to the currency type's own scale first, halves away from zero, so that the text is made
// from a fixed-point amount and not from a binary fraction.
std::string MoneyText(double Amount) {
  const auto Scaled = static_cast<int64_t>(std::llround(Amount * cairn::TCurrency::Scale));
  return cairn::CurrToStrF(cairn::TCurrency::FromScaled(Scaled), cairn::ffCurrency,
                           cairn::FormatSettings().CurrencyDecimals);
}

// A price row with service 0 applies to every service; the delivery's own service gets no such
// wildcard.
bool ServiceMatches(int32_t RowService, int32_t Service) {
  return RowService == Service || RowService == 0;
}

}  // namespace

// Together with PledgesChosen this treats a choice that is neither of the two "only" values as
// both, so the combined choice passes both tests.
bool MealBillingChosen(TGenerateChoice Choice) {
  return Choice != gcPledgesOnly;
}
bool PledgesChosen(TGenerateChoice Choice) {
  return Choice != gcMealBillingOnly;
}

// The run guard looks for this exact text in History, so a change to the wording or the date
// format would keep it from recognising periods generated earlier.
std::string GeneratedEventText(cairn::TDateTime Start, cairn::TDateTime End) {
  return "Invoices for " + Period(Start, End) + " generated.";
}

std::string GeneratedAgainWarningText(cairn::TDateTime Start, cairn::TDateTime End) {
  return "Invoices have been generated at least once \r\nfor " + Period(Start, End) +
         "!\r\nAre you sure that you want to generate invoices\r\nagain for those same dates?";
}

std::string ProceedQuestionText(cairn::TDateTime Start, cairn::TDateTime End) {
  return "Proceed with generating invoices for " + Period(Start, End) + "?";
}

std::string CompletedText(int32_t Count) {
  if (Count == 1) return "Completed generating one invoice.";
  return "Completed generating " + std::to_string(Count) + " invoices.";
}

// The checks go from the most to the least serious, and the first that applies hides the rest.
// With 30 core items the billing table needs at least 42 rows: 41 gives scItemsBehind, 42 falls
// through to scAskCustomers, which is the answer when nothing else applies.
TSyncCheck FirstSyncCheck(int64_t Customers, int64_t BillingItems, int64_t CoreItems) {
  if (Customers == 0 && BillingItems == 0) return scBothEmpty;
  if (Customers == 0) return scNoCustomers;
  if (BillingItems == 0) return scNoItems;
  // The twelve first items of every installation come on top of the core items.
  if (BillingItems < CoreItems + 12) return scItemsBehind;
  return scAskCustomers;
}

std::string SyncCheckText(TSyncCheck Check) {
  switch (Check) {
    case scBothEmpty:
      return "The Customer and Item tables are both empty.\r\nSynchronize Customers and Items "
             "before generating invoices!";
    case scNoCustomers:
      return "The Customer table is empty.\r\nSynchronize Customers before generating invoices!";
    case scNoItems:
      return "The Item table is empty.\r\nSynchronize Items before generating invoices!";
    case scItemsBehind:
      return "Synchronize Items generating invoices?";
    case scAskCustomers:
      return "Synchronize Customers with Clients before generating invoices?";
  }
  // Reached only by a value outside the cases above; the switch has no default branch.
  return {};
}

std::string ExtractIDFromString(std::string_view NodeText) {
  return GetCodeInBrackets(NodeText);
}

std::vector<int32_t> CheckedItemNumbers(const std::vector<std::string>& CheckedNodeTexts) {
  std::vector<int32_t> Items;
  for (const std::string& Text : CheckedNodeTexts) {
    const std::string ID = ExtractIDFromString(Text);
    // Category nodes can be checked too, but their code is letters, as in "Lunches     [L ]", so
    // only codes that start with a digit count as items.
    if (ID.empty() || !std::isdigit(static_cast<unsigned char>(ID[0]))) continue;
    int32_t Number = 0;
    // At most four characters: the digits cannot overflow.
    for (size_t I = 0; I < ID.size() && std::isdigit(static_cast<unsigned char>(ID[I])); ++I)
      Number = Number * 10 + (ID[I] - '0');
    Items.push_back(Number);
  }
  return Items;
}

// The result starts with " and", so it can only be appended to an existing WHERE condition. Items
// 5 and 9 with icExclude give " and not (  (Delivered_Items.Item_ID = 5) or
// (Delivered_Items.Item_ID = 9) )". An empty list gives no condition under any choice, so even
// "include only" then takes every item.
std::string ItemCondition(TItemChoice Choice, const std::vector<int32_t>& Items) {
  // "Include all delivered items" takes every item, whatever stays checked in the tree.
  if (Choice == icIncludeAll || Items.empty()) return {};
  std::string Condition = Choice == icExclude ? " and not ( " : " and ( ";
  for (size_t I = 0; I < Items.size(); ++I)
    Condition += (I == 0 ? " (Delivered_Items.Item_ID = " : " or (Delivered_Items.Item_ID = ") +
                 std::to_string(Items[I]) + ")";
  return Condition + " )";
}

// A blank payer code means "P". IsBilled compares codes exactly, so codes should pass through here
// first; a blank one would otherwise be billed whatever payers were chosen.
std::string BilledPartyOf(std::string_view BilledParty) {
  const std::string Party = TrimBoth(BilledParty);
  return Party.empty() ? "P" : Party;
}

bool IsBilled(std::string_view BilledParty, TPayersChoice Payers) {
  if (BilledParty == "3") return Payers != gpPrivatePayOnly;
  if (BilledParty == "P") return Payers != gpThirdPartyOnly;
  // Codes other than "3", "P" and "N" are billed under every payer choice; "N" is never billed.
  return BilledParty != "N";
}

// The method on the fund use wins over the one on the fund source, and "C" stands in when both are
// blank.
std::string ReimbursementMethodOf(std::string_view FundUsesMethod,
                                  std::string_view FundSrcsMethod) {
  if (!TrimBoth(FundUsesMethod).empty()) return TrimBoth(FundUsesMethod);
  if (!TrimBoth(FundSrcsMethod).empty()) return TrimBoth(FundSrcsMethod);
  return "C";
}

std::string PeriodWord(std::string_view ReimbursementPeriod) {
  const std::string Period = TrimBoth(ReimbursementPeriod);
  if (Period == "D") return "Day";
  if (Period == "M") return "Month";
  if (Period == "Y") return "Year";
  // TimeMethodCharge compares against this exact wording to detect a missing period, so both
  // places must change together.
  return "Unspecified Period";
}

std::string NameWithURN(const TClientName& Client) {
  std::string Name = Client.Last_Name + ", " + Client.First_Name;
  if (!Client.URN.empty()) Name += " (" + Client.URN + ")";
  return Name;
}

// The whole trimmed unit must parse as a number: "12" and "012" match item 12, while "12a" does
// not because parsing stops before the end.
bool UnitIsItemNumber(std::string_view Unit, int32_t Item_ID) {
  const std::string Text = TrimBoth(Unit);
  int32_t Number = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Number);
  return !Text.empty() && Error == std::errc() && End == Text.data() + Text.size() &&
         Number == Item_ID;
}

bool UnitIsMealCategory(std::string_view Unit, std::string_view Meal) {
  const std::string Category = TrimBoth(Meal);
  // A blank category matches nothing; without this test, price rows with a blank unit would apply
  // to every uncategorised item.
  return !Category.empty() && TrimBoth(Unit) == Category;
}

// Searches by kind first and by list order second, so a more specific row wins wherever it stands.
// For item 12 in category "L ", a client row for "L" at 5.00 beats a funder-wide row for "12" at
// 4.00, because both client kinds are tried before the funder-wide ones. Payers other than "3" and
// "P" see only the client kinds.
double ItemMethodCharge(const std::vector<TPriceRow>& Rows, const TItemRow& Row,
                        std::string_view BilledParty) {
  const bool FunderWide = BilledParty == "3" || BilledParty == "P";
  bool AnyRow = false;
  // The four kinds in their order: the client's rows (own service or any) by number and by
  // category, then the funder-wide rows (any service) by number and by category.
  for (int Kind = 0; Kind < (FunderWide ? 4 : 2); ++Kind) {
    const bool Client = Kind < 2;
    const bool ByNumber = Kind % 2 == 0;
    for (const TPriceRow& Price : Rows) {
      if (Price.Method != "F") continue;
      if (Client ? Price.Person_ID != Row.Person_ID ||
                       !ServiceMatches(Price.Service_ID, Row.Service_ID)
                 : Price.Person_ID != 0)
        continue;
      if (ByNumber ? !UnitIsItemNumber(Price.Unit, Row.Item_ID)
                   : !UnitIsMealCategory(Price.Unit, Row.Meal))
        continue;
      AnyRow = true;
      // A matching row without an amount does not end the search; a later row or a less specific
      // kind may still supply one.
      if (Price.Amount) return *Price.Amount;
    }
  }
  // The delivery's own billed amount is used only when no row matched at all. If rows matched but
  // none had an amount, the charge is 0.
  return AnyRow ? 0 : Row.Billed_Amount;
}

// Takes the first "T" row that has a rate, fund use before fund source. A rate of 0 counts as a
// rate and ends the search, so a fund source rate of 30 behind it is not used.
TTimeCharge TimeMethodCharge(const std::optional<TTimeRow>& FundUse,
                             const std::optional<TTimeRow>& FundSrc, const TClientName& Client) {
  TTimeCharge Result;
  const TTimeRow* Found = nullptr;
  const TTimeRow* LastRead = nullptr;
  for (const std::optional<TTimeRow>* Candidate : {&FundUse, &FundSrc}) {
    if (!*Candidate || TrimBoth((*Candidate)->Method) != "T") continue;
    LastRead = &**Candidate;
    if ((*Candidate)->Rate) {
      Found = LastRead;
      break;
    }
  }
  // Without a rate, the period word still comes from the last "T" row seen, so the line text can
  // name a period although the charge is 0.
  const TTimeRow* Source = Found ? Found : LastRead;
  Result.Charge = Found ? *Found->Rate : 0;
  Result.PeriodWord = PeriodWord(Source ? Source->Period : std::string_view());
  const std::string Name = Client.First_Name + " " + Client.Last_Name;
  // A rate without a valid period cannot be charged. A rate of 40 with a blank period therefore
  // becomes 0 and also triggers the next check, giving two warnings.
  if (Result.PeriodWord == "Unspecified Period" && Result.Charge != 0) {
    Result.Warnings.push_back("A billing period was not specified for " + Name);
    Result.Charge = 0;
  }
  if (Result.Charge == 0)
    Result.Warnings.push_back("A billing amount for the period was not specified for " + Name);
  return Result;
}

// Time lines name the client except on funder invoices. Item lines get a text only for the funder,
// and method "I" shortens the item name to 35 characters before the client's name is added.
std::string MethodLineText(std::string_view Method, std::string_view BilledParty,
                           const TItemRow& Row, const TClientName& Client,
                           std::string_view PeriodWord) {
  const bool Funder = BilledParty == "3";
  if (Method == "T") {
    std::string Text = "Deliveries, by " + std::string(PeriodWord);
    if (!Funder) Text += " to " + NameWithURN(Client);
    return Text;
  }
  // Other payers' item lines keep no text, so that the invoice shows the item's description.
  if (!Funder) return {};
  if (Method == "I") return TrimBoth(Row.Meal_Item.substr(0, 35)) + "; " + NameWithURN(Client);
  return Row.Meal_Item + "; " + NameWithURN(Client);
}

// Funder lines must say whose delivery it was, so they carry the client's name, with the first
// name cut to 15 characters and the shorter "Cmp:" mark. Other payers see only item and date.
std::string DetailedLineText(std::string_view BilledParty, const TItemRow& Row,
                             const TClientName& Client, cairn::TDateTime Date) {
  const std::string DateText = cairn::FormatDateTime("ddd m/d/yy", Date);
  if (BilledParty != "3")
    return (Row.Complimentary ? "Comp: " : "") + Row.Meal_Item + "(s), " + DateText;
  std::string Text =
      Row.Meal_Item + "; " + Client.Last_Name + "," + TrimEnd(Client.First_Name.substr(0, 15));
  if (!Client.URN.empty()) Text += " (" + Client.URN + ")";
  return (Row.Complimentary ? "Cmp:" : "") + Text + "; " + DateText;
}

// Charges only when the client's own pledge method and period agree with the chosen option;
// otherwise the result goes back untouched, without a text. A per-item pledge keeps its text even
// when no price row is found and the charge is 0.
TPledgeCharge PledgeChargeOf(TPledgeOption Option, const TPledgeFields& Client,
                             const std::vector<TPriceRow>& ClientPledgeRows, const TItemRow& Row) {
  TPledgeCharge Result;
  const std::string Method = TrimBoth(Client.Pledge_Method);
  const std::string Period = TrimBoth(Client.Pledge_Period);
  if (Option == poPerItem) {
    if (Method != "I") return Result;
    const std::string Number = std::to_string(Row.Item_ID);
    std::optional<double> Amount;
    // The first pass looks for the item number and the second for the meal category. For item 12
    // in "L ", a "12" row at 1.50 beats an "L" row at 2.00 listed before it. Numbers are compared
    // as text here, so a unit of "012" does not match.
    for (int ByCategory = 0; ByCategory < 2 && !Amount; ++ByCategory)
      for (const TPriceRow& Price : ClientPledgeRows) {
        if (Price.Method != "P" || Price.Person_ID != Row.Person_ID || !Price.Amount) continue;
        if (ByCategory ? UnitIsMealCategory(Price.Unit, Row.Meal)
                       : TrimBoth(Price.Unit) == Number) {
          Amount = Price.Amount;
          break;
        }
      }
    Result.Charge = Amount.value_or(0);
    Result.Text = "Pledge per item: " + Row.Meal_Item;
    return Result;
  }
  // The option is the index into both tables, so their entries must follow the order of
  // TPledgeOption.
  static constexpr const char* Periods[] = {"", "DY", "MO", "YR"};
  static constexpr const char* Texts[] = {"", "Days, at a Pledge per Day", "Pledge per Month",
                                          "Pledge per Year"};
  if (Method != "T" || Period != Periods[Option]) return Result;
  Result.Charge = Client.Pledge_Amount.value_or(0);
  Result.Text = Texts[Option];
  return Result;
}

std::string ClientInvoiceDescription(TGenerateChoice Choice, cairn::TDateTime Start,
                                     cairn::TDateTime End) {
  // Indexed by the choice, so the order must follow TGenerateChoice.
  static constexpr const char* Prefix[] = {"Meals, ", "Pledges, ", "Meals and Pledges, "};
  return (Prefix[Choice] + SpacedPeriod(Start, End)).substr(0, InvoiceDescriptionWidth);
}

std::string FunderInvoiceDescription(bool PerClient, cairn::TDateTime Start, cairn::TDateTime End,
                                     const TClientName& Client) {
  // The per-client form uses the tighter dates to leave room for the name, as in "12/1-12/31/26, "
  // and then the name. The cut below takes from the end, so a long name loses its tail and the
  // dates stay.
  const std::string Text = PerClient ? cairn::FormatDateTime("m/d-", Start) +
                                           cairn::FormatDateTime("m/d/yy", End) + ", " +
                                           NameWithURN(Client)
                                     : "Client Meals, " + SpacedPeriod(Start, End);
  return Text.substr(0, InvoiceDescriptionWidth);
}

std::string ClientHistoryEvent(cairn::TDateTime Start, cairn::TDateTime End, double Total) {
  return "invoice generated, " + SpacedPeriod(Start, End) + "- " + MoneyText(Total) + " ";
}

std::string FunderHistoryEvent(std::string_view FundCode, cairn::TDateTime Start,
                               cairn::TDateTime End, double Total) {
  return "3rd Party (" + std::string(FundCode) + ") billed, " + SpacedPeriod(Start, End) + "- " +
         MoneyText(Total) + " ";
}

// A configured period of 1 or more wins; 0 or less means the month of the invoice date, so 0 with
// 3/15/2026 gives 3.
int32_t InvoiceGLPeriod(int32_t DefaultPeriodPP, cairn::TDateTime InvoiceDate) {
  if (DefaultPeriodPP >= 1) return DefaultPeriodPP;
  int32_t Y = 0, M = 0, D = 0;
  cairn::DecodeDate(InvoiceDate, Y, M, D);
  return M;
}

int32_t InvoiceGLYear(int32_t DefaultPeriodYYYY, cairn::TDateTime InvoiceDate) {
  if (DefaultPeriodYYYY >= 1) return DefaultPeriodYYYY;
  int32_t Y = 0, M = 0, D = 0;
  cairn::DecodeDate(InvoiceDate, Y, M, D);
  return Y;
}

// Keeps the range in order by moving the other end only when it must. With End at 1/31/2026, a
// Start of 2/10/2026 moves End to 2/28/2026, the last day of the new start's month.
cairn::TDateTime EndAfterStartChanged(cairn::TDateTime Start, cairn::TDateTime End) {
  if (Start <= End) return End;
  int32_t Y = 0, M = 0, D = 0;
  cairn::DecodeDate(Start, Y, M, D);
  return cairn::EncodeDate(Y, M, cairn::DaysInMonth(Y, M));
}

// The mirror of EndAfterStartChanged: with Start at 2/1/2026, an End of 1/15/2026 moves Start to
// 1/1/2026.
cairn::TDateTime StartAfterEndChanged(cairn::TDateTime Start, cairn::TDateTime End) {
  if (End >= Start) return Start;
  int32_t Y = 0, M = 0, D = 0;
  cairn::DecodeDate(End, Y, M, D);
  return cairn::EncodeDate(Y, M, 1);
}

void PreviousMonth(cairn::TDateTime Today, cairn::TDateTime& Start, cairn::TDateTime& End) {
  int32_t Y = 0, M = 0, D = 0;
  cairn::DecodeDate(Today, Y, M, D);
  // January steps back into December of the year before: 1/15/2026 gives 12/1/2025 to 12/31/2025.
  if (--M == 0) {
    M = 12;
    --Y;
  }
  Start = cairn::EncodeDate(Y, M, 1);
  End = cairn::EncodeDate(Y, M, cairn::DaysInMonth(Y, M));
}

// Built once on first use, so the returned reference stays valid for later callers. One-letter
// codes are padded to two characters; UnitIsMealCategory trims both sides, so the padding does not
// affect matching.
const std::vector<TMealCategory>& MealCategories() {
  static const std::vector<TMealCategory> Categories = {
      {"Breakfasts     [B ]", "B "},
      {"Lunches     [L ]", "L "},
      {"Dinners     [D ]", "D "},
      {"Snacks     [S ]", "S "},
      {"Other Meals     [O ]", "O "},
      {"Medical Food     [MF]", "MF"},
      {"Specialized Medical Food     [SM]", "SM"},
      {"Uncategorized", ""},
  };
  return Categories;
}

// The bracketed number at the end is what CheckedItemNumbers later reads back from the checked
// nodes.
std::string ItemNodeText(std::string_view Meal_Item, int32_t Item_ID) {
  return std::string(Meal_Item) + "     [" + std::to_string(Item_ID) + "]";
}

namespace {

// An item index kept as text; anything but an index of the list reads as 0.
int IndexSetting(const TIniFile& Ini, const char* Key, int Count) {
  const std::string Text = TrimBoth(Ini.ReadString(GenerateInvoicesSection, Key, "0"));
  int Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // Trailing characters, overflow and out-of-range values all fail here; Count itself is already
  // too large.
  if (Error != std::errc() || End != Text.data() + Text.size() || Value < 0 || Value >= Count)
    return 0;
  return Value;
}

bool FlagSetting(const TIniFile& Ini, const char* Key, const char* Default) {
  // Only the exact spelling "True" counts; "true" or "1" reads as not set.
  return Ini.ReadString(GenerateInvoicesSection, Key, Default) == "True";
}

}  // namespace

TGenerateInvoicesSettings ReadGenerateInvoicesSettings(const TIniFile& Ini) {
  TGenerateInvoicesSettings S;
  // The buttons are checked in their order, as the window sets them: the last "True" wins.
  if (FlagSetting(Ini, "RadioButtonIncludeAll", "False")) S.ItemChoice = icIncludeAll;
  if (FlagSetting(Ini, "RadioButtonInclude", "False")) S.ItemChoice = icIncludeOnly;
  if (FlagSetting(Ini, "RadioButtonExclude", "False")) S.ItemChoice = icExclude;
  // The casts rely on IndexSetting's bounds: 3, 4 and 3 must match the number of values in each
  // enum, or a valid stored choice would fall back to 0.
  S.Choice = static_cast<TGenerateChoice>(IndexSetting(Ini, "RzComboBoxBillingMethod", 3));
  S.PledgeOption = static_cast<TPledgeOption>(IndexSetting(Ini, "RzComboBoxTimePledgeOption", 4));
  S.Payers = static_cast<TPayersChoice>(IndexSetting(Ini, "RzComboBoxPayersToInclude", 3));
  // Posting to History is on unless the file says otherwise, unlike the item buttons, which
  // default to off.
  S.PostToHistory = FlagSetting(Ini, "wwCheckBoxPostToHistory", "True");
  return S;
}

// Writes the same keys and spellings that ReadGenerateInvoicesSettings expects. The choices are
// saved as enum numbers, so reordering an enum would change the meaning of files already written.
void WriteGenerateInvoicesSettings(TIniFile& Ini, const TGenerateInvoicesSettings& S) {
  auto Flag = [](bool Value) { return std::string(Value ? "True" : "False"); };
  Ini.WriteSection(GenerateInvoicesSection,
                   {{"RadioButtonIncludeAll", Flag(S.ItemChoice == icIncludeAll)},
                    {"RadioButtonInclude", Flag(S.ItemChoice == icIncludeOnly)},
                    {"RadioButtonExclude", Flag(S.ItemChoice == icExclude)},
                    {"RzComboBoxBillingMethod", std::to_string(S.Choice)},
                    {"RzComboBoxTimePledgeOption", std::to_string(S.PledgeOption)},
                    {"RzComboBoxPayersToInclude", std::to_string(S.Payers)},
                    {"wwCheckBoxPostToHistory", Flag(S.PostToHistory)}});
}

}  // namespace bv
