/*
 * Turns a period's deliveries into a merge file of client bills, with a line for each client whose
 * total is above zero. TClientBillsExport::Run reads deliveries, items, pledges, clients and
 * payers into maps, then goes through the persons: SummedRows gathers their rows by item,
 * BillItemGroups prices them by the chosen method, and Run writes the line and, if asked, a
 * History row. The header, the line and the groups share one column order and have to change
 * together. The other functions keep the export's settings and list the items by category.
 */
#include "admin/client_bills_export.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>

#include "admin/merge_values.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/ini_file.h"
#include "app/merge_file.h"
#include "app/notice_progress.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "clients/module_query.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "engine/support/number_format.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TCurrency;
using cairn::TDateTime;

namespace {

// The header and the padding in Run both rely on this figure: ten groups of four take 40 of the 59
// columns.
constexpr size_t ItemGroupsPerLine = 10;
// Run cuts a longer event text to this size before it goes into History.
constexpr size_t HistoryEventWidth = 50;

std::string TrimField(std::string_view Text) {
  return std::string(cairn::TrimBlanks(Text));
}

// Works on the scaled whole number behind TCurrency, so multiplying by a quantity brings in no
// rounding.
TCurrency Times(TCurrency Amount, int64_t Quantity) {
  return TCurrency::FromScaled(Amount.Value * Quantity);
}
TCurrency Plus(TCurrency A, TCurrency B) {
  return TCurrency::FromScaled(A.Value + B.Value);
}

// The blanks are quantity, item, unit price and charge. The group marks a place where nothing
// could be priced and adds nothing to the total.
std::vector<std::string> EmptyGroup() {
  return {"", "", "", ""};
}

// The item text of a group: the item, its funding code and the complimentary mark.
std::string ItemText(const TBillItemRow& Row) {
  // Under a pledge the funding code is the "---" that SummedRows sets. "Soup" with code "AB" and
  // the mark gives "Soup AB (Complimentary)".
  std::string Text = TrimField(Row.Meal_Item) + " " + Row.Funding_Desc;
  if (Row.Comp) Text += " (Complimentary)";
  return Text;
}

// One list serves both kinds of pledge: a unit is an item number written as text or a category
// code. Only the stored side is trimmed, so callers pass a trimmed value. The first match wins,
// and the pointer lasts only as long as the vector.
const TPledgeUnit* FindPledge(const std::vector<TPledgeUnit>& Pledges, std::string_view Unit) {
  for (const TPledgeUnit& P : Pledges)
    if (TrimField(P.Unit) == Unit) return &P;
  return nullptr;
}

std::string StringOf(const cairn::TDataSet& Set, int32_t Index) {
  const cairn::TField* F = Set.Fields()[Index];
  return F->IsNull() ? std::string() : F->AsString();
}

}  // namespace

// Digits are gathered from anywhere in the text and the rest becomes the prefix: "INV-0042" gives
// "INV-" and 42, "A1B2" gives "AB" and 12. Leading zeros are lost.
TInvoiceNumbering ParseInvoiceNumbering(std::string_view Text) {
  TInvoiceNumbering Result;
  std::string Digits;
  for (const char C : Text) {
    if (C >= '0' && C <= '9')
      Digits += C;
    else
      Result.Prefix += C;
  }
  // The number must read as a whole number of the platform's size.
  int64_t Number = 0;
  bool Readable = !Digits.empty();
  for (const char C : Digits) {
    Number = Number * 10 + (C - '0');
    // Stopping at the first value above the 32-bit limit also keeps Number from overflowing on a
    // long run of digits. 2147483647 is accepted, 2147483648 is not.
    if (Number > INT32_MAX) {
      Readable = false;
      break;
    }
  }
  // With no digits, or too large a number, counting starts at 1 and the prefix is kept.
  Result.First = Readable ? Number : 1;
  return Result;
}

std::vector<std::string> ClientBillsHeader() {
  // Run fills these 18 columns by position: eight for invoice and names, six from BillTo to ZIP,
  // then four from Service to Language.
  std::vector<std::string> Names = {
      "InvoiceNumber", "ClientID", "PeriodStart", "PeriodEnd", "ClientName",   "FirstName",
      "MidName",       "LastName", "BillTo",      "Address1",  "Address2",     "City",
      "State",         "ZIP",      "Service",     "DOB",       "DefaultRoute", "Language"};
  for (size_t K = 1; K <= ItemGroupsPerLine; ++K)
    for (const char* Name : {"Qty", "Item", "UnitPrice", "Charge"})
      Names.push_back(Name + std::to_string(K));
  Names.emplace_back("Total Charge");
  return Names;
}

// The French form needs both the "CAN" format and the client's language "F"; either one alone
// gives the English form.
std::string CareOfLine(std::string_view PostalFormat, std::string_view Language,
                       std::string_view FirstName, std::string_view LastName) {
  const bool French = TrimField(PostalFormat) == "CAN" && TrimField(Language) == "F";
  return std::string(French ? "Care de " : "In Care Of ") + TrimField(FirstName) + " " +
         TrimField(LastName);
}

// The start shows only month and day. The total stands last, so it is the part that suffers when
// Run cuts a long text.
std::string BillExportedEvent(TDateTime Start, TDateTime End, TCurrency Total) {
  return "Bill exported, " + cairn::FormatDateTime("m/d", Start) + " - " + cairn::DateToStr(End) +
         "- " + CurrencyText(Total) + " ";
}

// The cases are tried in a fixed order: cost per item, monthly or yearly pledge, daily pledge,
// then pledges by item or category. DeliveryDays matters only to the daily pledge. A total of zero
// makes Run write no line, whatever groups are returned.
TBillGroups BillItemGroups(TBillsMethod Method, TPledgeOption Option, const TPledger& Pledger,
                           const std::vector<TBillItemRow>& Rows,
                           const std::vector<TPledgeUnit>& Pledges, int64_t DeliveryDays) {
  TBillGroups Result;
  // The four texts go in header order: Qty, Item, UnitPrice, Charge.
  auto Add = [&](std::string Quantity, std::string Text, std::string Unit, std::string Charge) {
    Result.Groups.push_back(
        {std::move(Quantity), std::move(Text), std::move(Unit), std::move(Charge)});
  };
  // Without rows there is no bill, even for a client with a monthly or yearly pledge.
  if (Rows.empty()) return Result;
  if (Method == bmCostPerItem) {
    for (const TBillItemRow& Row : Rows) {
      Add(std::to_string(Row.Quantity), ItemText(Row), CurrencyText(Row.Unit_Charge),
          CurrencyText(Row.Total_Charge));
      // Complimentary rows come from SummedRows with zero charges, so they are listed but add
      // nothing.
      Result.Total = Plus(Result.Total, Row.Total_Charge);
    }
    return Result;
  }
  const std::string PledgeMethod = TrimField(Pledger.Pledge_Method);
  const std::string PledgePeriod = TrimField(Pledger.Pledge_Period);
  // The option and the client's own pledge period must agree: in a monthly run a yearly pledger
  // gets an empty group and a zero total.
  if (Option == poMonthly || Option == poYearly) {
    const char* Period = Option == poMonthly ? "MO" : "YR";
    if (PledgeMethod == "T" && PledgePeriod == Period) {
      Add("", Option == poMonthly ? "Monthly Pledge" : "Yearly Pledge",
          CurrencyText(Pledger.Pledge_Amount), CurrencyText(Pledger.Pledge_Amount));
      Result.Total = Pledger.Pledge_Amount;
    } else {
      Result.Groups.push_back(EmptyGroup());
    }
    return Result;
  }
  // A daily pledge of 3.00 with 5 delivery days charges 15.00. A client without a daily pledge
  // falls through to the item rules below.
  if (Option == poPerDay && PledgeMethod == "T" && PledgePeriod == "DY") {
    const TCurrency Charge = Times(Pledger.Pledge_Amount, DeliveryDays);
    Add(std::to_string(DeliveryDays),
        DeliveryDays <= 1 ? "Day at a Pledge Per Day of" : "Days at a Pledge Per Day of",
        CurrencyText(Pledger.Pledge_Amount), CurrencyText(Charge));
    Result.Total = Charge;
    return Result;
  }
  if (PledgeMethod != "I") {
    Result.Groups.push_back(EmptyGroup());
    return Result;
  }
  // An item-based pledger: the item's own pledge, else its category's (written once).
  std::set<std::string> CategoriesWritten;
  for (const TBillItemRow& Row : Rows) {
    // Tested first so that a complimentary item is never charged against a pledge, even if one
    // exists for it.
    if (Row.Comp) {
      Add(std::to_string(Row.Quantity), ItemText(Row), CurrencyText(Row.Unit_Charge),
          CurrencyText(Row.Total_Charge));
      continue;
    }
    // An item's own pledge goes before its category's. Item 12 is looked up as "12"; a pledge of
    // 1.50 and a quantity of 4 charge 6.00.
    if (const TPledgeUnit* P = FindPledge(Pledges, std::to_string(Row.Item_ID))) {
      const TCurrency Charge = Times(P->Amount, Row.Quantity);
      Add(std::to_string(Row.Quantity), ItemText(Row) + "- Pledge for each",
          CurrencyText(P->Amount), CurrencyText(Charge));
      Result.Total = Plus(Result.Total, Charge);
      continue;
    }
    const std::string Category = TrimField(Row.Meal);
    // A blank category is not looked up, since it would match a pledge row whose unit is blank.
    if (const TPledgeUnit* P = Category.empty() ? nullptr : FindPledge(Pledges, Category)) {
      if (CategoriesWritten.insert(Category).second) {
        const TCurrency Charge = Times(P->Amount, Row.Quantity);
        Add(std::to_string(Row.Quantity), Row.Meal + "- Pledge for each:", CurrencyText(P->Amount),
            CurrencyText(Charge));
        Result.Total = Plus(Result.Total, Charge);
      }
      continue;
    }
    // Only per-day billing names the item that has no pledge; neither way adds to the total.
    if (Option == poPerDay)
      Add(std::to_string(Row.Quantity), ItemText(Row) + "- no pledge made", "", "");
    else
      Result.Groups.push_back(EmptyGroup());
  }
  return Result;
}

std::vector<TMealCategoryNode> ClientBillsItemTree(TDataModule1& Core) {
  // The codes keep their two-character width, and the comparison below trims both sides, so "B "
  // and "B" meet. The blank code of the last branch takes items without a category.
  std::vector<TMealCategoryNode> Tree = {
      {"Breakfasts     [B ]", "B ", {}},
      {"Lunches     [L ]", "L ", {}},
      {"Dinners     [D ]", "D ", {}},
      {"Snacks     [S ]", "S ", {}},
      {"Other Meals     [O ]", "O ", {}},
      {"Medical Food     [MF]", "MF", {}},
      {"Specialized Medical Food     [SM]", "SM", {}},
      {"Uncategorized           []", "", {}},
  };
  const auto Query = NewModuleQuery(
      Core, "QueryMealItems", "select Item_ID, Meal, Meal_Item from Items order by Meal_Item");
  Query->Open();
  for (; !Query->Eof(); Query->Next()) {
    const std::string Meal = TrimField(StringOf(*Query, 1));
    // An item joins one branch at most, and one whose code is not listed joins none. The query's
    // order by Meal_Item carries over into each branch.
    for (TMealCategoryNode& Category : Tree)
      if (TrimField(Category.Meal) == Meal) {
        const int32_t ID = Query->Fields()[0]->IsNull() ? 0 : Query->Fields()[0]->AsInteger();
        Category.Items.push_back({StringOf(*Query, 2) + "     [" + std::to_string(ID) + "]", ID});
        break;
      }
  }
  Query->Close();
  return Tree;
}

TClientBillsSettings ReadClientBillsSettings(const TIniFile& Ini) {
  TClientBillsSettings S;
  // Only the exact text "True" counts as set; "true" or "1" reads as false.
  const auto Flag = [&](const char* Key, const char* Default) {
    return Ini.ReadString(ClientBillsSection, Key, Default) == "True";
  };
  // Anything but a whole number from 0 to Count - 1 becomes 0, which keeps the casts below within
  // the choices. With a count of 2, "1" stays 1 and "2" becomes 0.
  const auto Index = [&](const char* Key, int Count) {
    const std::optional<int32_t> Value = WholeNumber(Ini.ReadString(ClientBillsSection, Key, "0"));
    return Value && *Value >= 0 && *Value < Count ? *Value : 0;
  };
  // The buttons are set in their order: the last "True" wins.
  if (Flag("RzRadioButtonIncludeAll", "False")) S.ItemChoice = icIncludeAll;
  if (Flag("RzRadioButtonInclude", "False")) S.ItemChoice = icIncludeOnly;
  // If none of the three reads "True", ItemChoice keeps its initial value.
  if (Flag("RzRadioButtonExclude", "False")) S.ItemChoice = icExclude;
  S.Method = static_cast<TBillsMethod>(Index("RzComboBoxBillingMethod", 2));
  S.PledgeOption = static_cast<TPledgeOption>(Index("RzComboBoxTimePledgeOption", 4));
  // Posting to History, like launching the word processor below, is on when the settings have no
  // entry for it.
  S.PostToHistory = Flag("wwCheckBoxPostToHistory", "True");
  S.ExportFileName = Ini.ReadString(ClientBillsSection, "ExportFileName", "");
  S.LaunchWord = Flag("wwCheckBoxLaunchWord", "True");
  S.MergeMasterFileName = Ini.ReadString(ClientBillsSection, "MergeMasterFileName", "");
  return S;
}

// Keys and flag texts must match what ReadClientBillsSettings looks for. The method and pledge
// option are stored as numbers, so renumbering those enumerations would change the meaning of
// settings already saved.
void WriteClientBillsSettings(TIniFile& Ini, const TClientBillsSettings& S) {
  const auto Flag = [](bool Value) { return std::string(Value ? "True" : "False"); };
  Ini.SetShared(true);
  Ini.WriteSection(ClientBillsSection,
                   {{"RzRadioButtonIncludeAll", Flag(S.ItemChoice == icIncludeAll)},
                    {"RzRadioButtonInclude", Flag(S.ItemChoice == icIncludeOnly)},
                    {"RzRadioButtonExclude", Flag(S.ItemChoice == icExclude)},
                    {"RzComboBoxBillingMethod", std::to_string(S.Method)},
                    {"RzComboBoxTimePledgeOption", std::to_string(S.PledgeOption)},
                    {"wwCheckBoxPostToHistory", Flag(S.PostToHistory)},
                    {"ExportFileName", S.ExportFileName},
                    {"wwCheckBoxLaunchWord", Flag(S.LaunchWord)},
                    {"MergeMasterFileName", S.MergeMasterFileName}});
}

namespace {

// What the export reads of one client.
struct TBillClient {
  // Run trims these texts as it loads them, so padded columns reach the file without their blanks.
  std::string Client_ID, First_Name, Mid_Name, Last_Name, Address1, Address2, City, State, ZIP,
      Service, DOB, Def_Rte, Language;
  // The pledge codes are kept as read; BillItemGroups trims them before comparing.
  TPledger Pledger;
};
// The individual who receives the bill in the client's place, again with trimmed texts.
struct TBillTo {
  std::string First_Name, Last_Name, Address1, Address2, City, State, ZIP;
};

// One item delivered in the period, with its delivery's funding code, mark and date.
struct TWorkRow {
  // Taken from the delivery, not from the item's own row; it is the key under which Run files the
  // row.
  int32_t Person_ID = 0;
  std::string Funding_Desc;
  bool Comp = false;
  int32_t Item_ID = 0;
  // The delivery date as a whole day number, from which distinct days are counted.
  int32_t Day = 0;
  int64_t Quantity = 0;
};

struct TItemInfo {
  std::string Meal_Item, Meal;
  TCurrency Billed_Amount;
  bool Priced = false;  // Billed_Amount above zero
};

// The rows of one client summed by funding code (or "---"), complimentary mark and item, in
// that order.
std::vector<TBillItemRow> SummedRows(const std::vector<const TWorkRow*>& Rows,
                                     const std::unordered_map<int32_t, TItemInfo>& Items,
                                     TBillsMethod Method) {
  // False sorts before true, so the charged items of a funding code come ahead of its
  // complimentary ones.
  std::map<std::tuple<std::string, bool, int32_t>, TBillItemRow> Groups;
  for (const TWorkRow* Row : Rows) {
    const auto It = Items.find(Row->Item_ID);
    if (It == Items.end()) continue;  // the inner join with Items
    const TItemInfo& Item = It->second;
    // Cost per item needs a price to charge. Pledge billing keeps unpriced items, because the
    // amount comes from the pledge.
    if (Method == bmCostPerItem && !Item.Priced) continue;
    // Under a pledge the constant code merges rows that differ only in funding. With cost per
    // item, 2 of item 7 under "A" and 3 under "B" stay two rows; under a pledge they become one
    // row of 5.
    const std::string Funding = Method == bmCostPerItem ? Row->Funding_Desc : "---";
    const auto [Found, Fresh] = Groups.try_emplace({Funding, Row->Comp, Row->Item_ID});
    TBillItemRow& Group = Found->second;
    if (Fresh) {
      Group.Funding_Desc = Funding;
      Group.Comp = Row->Comp;
      Group.Item_ID = Row->Item_ID;
      Group.Meal_Item = Item.Meal_Item;
      Group.Meal = Item.Meal;
      Group.Unit_Charge = Row->Comp ? TCurrency() : Item.Billed_Amount;
    }
    // At 4.00 each, quantities 1 and 2 give 3 and 12.00; marked complimentary they give 3 and a
    // zero charge.
    Group.Quantity += Row->Quantity;
    if (!Row->Comp)
      Group.Total_Charge = Plus(Group.Total_Charge, Times(Item.Billed_Amount, Row->Quantity));
  }
  std::vector<TBillItemRow> Result;
  Result.reserve(Groups.size());
  for (auto& [Key, Row] : Groups) Result.push_back(std::move(Row));
  return Result;
}

}  // namespace

// Returns the number of lines written. NoClients may be null; it becomes true only when no
// delivered item of the period names a person, so 0 with false means there were clients but none
// had anything to pay. Apart from failures of a History row, exceptions pass to the caller.
size_t TClientBillsExport::Run(const std::string& FileName, const TClientBillsOptions& Options,
                               bool* NoClients) {
  if (NoClients) *NoClients = false;
  const auto Query = NewModuleQuery(FCore, "QueryClientBills");
  // One query object serves the reads in turn, so it is closed before its text is replaced. The
  // statement passed in must use both parameters; "between" includes both days.
  const auto OpenPeriod = [&](const char* SQL) {
    Query->Close();
    Query->SetSQLText(SQL);
    Query->ParamByName("Start_Date").SetAsDate(Options.Start);
    Query->ParamByName("End_Date").SetAsDate(Options.End);
    Query->Open();
  };

  // The period's deliveries by number, then their items delivered in the period: the working
  // rows of the export, joined here rather than through a table of their own (the engine's join
  // of a month of items costs several times the two range reads).
  struct TDeliveryRow {
    int32_t Person_ID = 0;
    std::string Funding_Desc;
    bool Comp = false;
    int32_t Day = 0;
  };
  std::unordered_map<int64_t, TDeliveryRow> Deliveries;
  OpenPeriod(
      "select Deliv_ID, Person_ID, Funding_Desc, Delivery_Status, Deliv_Dt from Deliveries "
      "where Deliv_Dt between :Start_Date and :End_Date");
  for (; !Query->Eof(); Query->Next()) {
    const auto& F = Query->Fields();
    if (F[0]->IsNull()) continue;
    // Status "C" makes a delivery complimentary. The cast drops any time of day, so two deliveries
    // on one date share the same Day.
    Deliveries[F[0]->AsLargeInt()] = {F[1]->IsNull() ? 0 : F[1]->AsInteger(), StringOf(*Query, 2),
                                      TrimField(StringOf(*Query, 3)) == "C",
                                      static_cast<int32_t>(F[4]->AsDateTime())};
  }
  Query->Close();

  // The item choice over the checked item numbers.
  const std::set<int32_t> Checked(Options.CheckedItems.begin(), Options.CheckedItems.end());
  // With nothing checked the choice is ignored: including only an empty list bills every item, not
  // none.
  const bool Filtering = Options.ItemChoice != icIncludeAll && !Checked.empty();
  // With item 5 checked, 5 passes under include and is refused under exclude; for item 6 it is the
  // other way round.
  const auto Chosen = [&](int32_t Item) {
    if (!Filtering) return true;
    return Checked.count(Item) ? Options.ItemChoice == icIncludeOnly
                               : Options.ItemChoice == icExclude;
  };

  // The clients: everyone with an item delivered in the period, whatever the items.
  std::set<int32_t> Persons;
  std::unordered_map<int32_t, std::vector<TWorkRow>> Work;
  // A set for each person, so several items or deliveries on one day count as a single day for the
  // daily pledge.
  std::unordered_map<int32_t, std::set<int32_t>> Days;
  OpenPeriod(
      "select Deliv_ID, Person_ID, Item_ID, Quantity from Delivered_Items where Deliv_Dt "
      "between :Start_Date and :End_Date");
  for (; !Query->Eof(); Query->Next()) {
    const auto& F = Query->Fields();
    // Collected before the filters below, so NoClients and the progress total do not depend on the
    // item choice.
    if (!F[1]->IsNull()) Persons.insert(F[1]->AsInteger());
    if (F[0]->IsNull()) continue;
    const auto Delivery = Deliveries.find(F[0]->AsLargeInt());
    // An item whose delivery is not among the period's deliveries is dropped, as an inner join
    // would do.
    if (Delivery == Deliveries.end()) continue;
    TWorkRow Row;
    Row.Item_ID = F[2]->IsNull() ? 0 : F[2]->AsInteger();
    if (!Chosen(Row.Item_ID)) continue;
    const TDeliveryRow& D = Delivery->second;
    Row.Person_ID = D.Person_ID;
    Row.Funding_Desc = D.Funding_Desc;
    Row.Comp = D.Comp;
    Row.Day = D.Day;
    Row.Quantity = F[3]->IsNull() ? 0 : F[3]->AsInteger();
    // Only chosen items get this far, so a day on which none of them was delivered is not charged
    // by the daily pledge.
    Days[Row.Person_ID].insert(Row.Day);
    Work[Row.Person_ID].push_back(std::move(Row));
  }
  Query->Close();

  TMergeFileWriter File(FileName);
  // The writer already exists at this point, so the early return closes it without a header or any
  // line.
  if (Persons.empty()) {
    File.Close();
    if (NoClients) *NoClients = true;
    return 0;
  }

  // Everything the lines need, read once.
  std::unordered_map<int32_t, TItemInfo> Items;
  Query->SetSQLText("select Item_ID, Meal_Item, Meal, Billed_Amount from Items");
  Query->Open();
  for (; !Query->Eof(); Query->Next()) {
    const auto& F = Query->Fields();
    if (F[0]->IsNull()) continue;
    TItemInfo Item{StringOf(*Query, 1), StringOf(*Query, 2),
                   F[3]->IsNull() ? TCurrency() : F[3]->AsCurrency(), false};
    Item.Priced = Item.Billed_Amount.Value > 0;
    Items.emplace(F[0]->AsInteger(), std::move(Item));
  }
  Query->Close();

  // The pledge rows by person; a person pledges at all with an amount above zero under one of
  // the pledge methods.
  std::unordered_map<int32_t, std::vector<TPledgeUnit>> Pledges;
  std::set<int32_t> Pledging;
  Query->SetSQLText("select Person_ID, Method, Unit, Amount from Pricing");
  Query->Open();
  for (; !Query->Eof(); Query->Next()) {
    const auto& F = Query->Fields();
    if (F[0]->IsNull()) continue;
    const int32_t Person = F[0]->AsInteger();
    const std::string Method = TrimField(StringOf(*Query, 1));
    const TCurrency Amount = F[3]->IsNull() ? TCurrency() : F[3]->AsCurrency();
    // Only "P" rows become units for FindPledge. The other methods merely show that the person
    // pledges; the amount billed for them comes from Clients. A "P" row of zero is kept as a unit
    // but does not by itself make its person a pledger.
    if (Method == "P") Pledges[Person].push_back({StringOf(*Query, 2), Amount});
    if (Amount.Value > 0 && (Method == "P" || Method == "D" || Method == "M" || Method == "Y"))
      Pledging.insert(Person);
  }
  Query->Close();

  std::unordered_map<int32_t, TBillClient> Clients;
  // The outer join keeps clients without a service, whose Service is then blank.
  Query->SetSQLText(
      "select C.Person_ID, C.Client_ID, C.First_Name, C.Mid_Name, C.Last_Name, C.Address1, "
      "C.Address2, C.City, C.State, C.ZIP, S.Service_Desc, C.DOB, C.Def_Rte, C.Language, "
      "C.Pledge_Method, C.Pledge_Period, C.Pledge_Amount from Clients C left outer join "
      "SERVICES S on S.Service_ID = C.Svcs_Used");
  Query->Open();
  for (; !Query->Eof(); Query->Next()) {
    const auto& F = Query->Fields();
    if (F[0]->IsNull()) continue;
    TBillClient C;
    C.Client_ID = TrimField(StringOf(*Query, 1));
    C.First_Name = TrimField(StringOf(*Query, 2));
    C.Mid_Name = TrimField(StringOf(*Query, 3));
    C.Last_Name = TrimField(StringOf(*Query, 4));
    C.Address1 = TrimField(StringOf(*Query, 5));
    C.Address2 = TrimField(StringOf(*Query, 6));
    C.City = TrimField(StringOf(*Query, 7));
    C.State = TrimField(StringOf(*Query, 8));
    C.ZIP = TrimField(StringOf(*Query, 9));
    C.Service = TrimField(StringOf(*Query, 10));
    C.DOB = TrimField(MergeValueText(*F[11]));
    C.Def_Rte = TrimField(StringOf(*Query, 12));
    C.Language = TrimField(StringOf(*Query, 13));
    C.Pledger = {StringOf(*Query, 14), StringOf(*Query, 15),
                 F[16]->IsNull() ? TCurrency() : F[16]->AsCurrency()};
    Clients.emplace(F[0]->AsInteger(), std::move(C));
  }
  Query->Close();

  // The first "Bill-To" relationship of each client, and its person.
  std::unordered_map<int32_t, int32_t> BillToOf;
  Query->SetSQLText(
      "select Person_ID, Indiv_ID, Record_ID from Relationships where Relationship = 'Bill-To' "
      "order by Record_ID");
  Query->Open();
  for (; !Query->Eof(); Query->Next()) {
    const auto& F = Query->Fields();
    if (F[0]->IsNull() || F[1]->IsNull()) continue;
    // An existing entry is left alone by emplace, so with this order the relationship with the
    // lowest Record_ID wins.
    BillToOf.emplace(F[0]->AsInteger(), F[1]->AsInteger());
  }
  Query->Close();
  std::unordered_map<int32_t, TBillTo> BillTos;
  if (!BillToOf.empty()) {
    Query->SetSQLText(
        "select Indiv_ID, First_Name, Last_Name, Address1, Address2, City, State, ZIP from "
        "Individuals");
    Query->Open();
    for (; !Query->Eof(); Query->Next()) {
      if (Query->Fields()[0]->IsNull()) continue;
      TBillTo B{TrimField(StringOf(*Query, 1)), TrimField(StringOf(*Query, 2)),
                TrimField(StringOf(*Query, 3)), TrimField(StringOf(*Query, 4)),
                TrimField(StringOf(*Query, 5)), TrimField(StringOf(*Query, 6)),
                TrimField(StringOf(*Query, 7))};
      BillTos.emplace(Query->Fields()[0]->AsInteger(), std::move(B));
    }
    Query->Close();
  }
  std::string PostalFormat;
  {
    cairn::TCairnTable& Config = *FCore.TableConfig;
    // The configuration table is the module's own, so it is opened only if closed and is left open
    // afterwards.
    if (!Config.Active()) FCore.OpenTable(Config, false);
    Config.First();
    // If the column is missing or null the format stays empty, and CareOfLine uses the English
    // form.
    if (const cairn::TField* F = Config.FindField("Postal_Format"); F && !F->IsNull())
      PostalFormat = TrimField(F->AsString());
  }

  TInvoiceNumbering Numbering = ParseInvoiceNumbering(Options.StartingInvoiceNumber);
  int64_t Number = Numbering.First;
  const std::string Start = cairn::DateToStr(Options.Start);
  const std::string End = cairn::DateToStr(Options.End);

  // The run's History rows go through one statement prepared once: prepared again for each row,
  // as the module's shared insert is, they cost more than all the rest of the export.
  const auto HistoryInsert = NewModuleQuery(
      FCore, "QueryBillHistory",
      "insert into History (Person_ID, Client_ID, Tran_Date, User, Event, Event_Date) values "
      "(:Person_ID, :Client_ID, :Tran_Date, :User, :Event, :Event_Date)");
  if (Options.PostToHistory) {
    // User and event date are the same for the whole run and are set once; the other four
    // parameters are set for each client below.
    HistoryInsert->Prepare();
    HistoryInsert->ParamByName("User").SetAsString(FCore.cUserFullName);
    // Assigning a date first gives the parameter its type; Clear then leaves it null.
    HistoryInsert->ParamByName("Event_Date").SetAsDate(0);
    HistoryInsert->ParamByName("Event_Date").Clear();
  }

  // The total is the number of persons, so the loop steps once for each of them, billed or not.
  TNoticeProgress Progress(FCore, ExportingClientBillingText, static_cast<int64_t>(Persons.size()),
                           false);
  File.WriteHeader(ClientBillsHeader());
  // Lets a person who has items but no row in Clients pass through the loop with blank fields.
  const TBillClient NoClient;
  const std::vector<TWorkRow> NoRows;
  std::vector<std::string> Line;
  size_t Written = 0;
  // The set is sorted, so lines and invoice numbers follow ascending person numbers.
  for (const int32_t Person : Persons) {
    const auto ClientIt = Clients.find(Person);
    const TBillClient& C = ClientIt == Clients.end() ? NoClient : ClientIt->second;
    const auto WorkIt = Work.find(Person);
    const std::vector<TWorkRow>& Rows = WorkIt == Work.end() ? NoRows : WorkIt->second;
    // The pointers lead into Work, which no longer changes. Under a pledge method a person who
    // does not pledge leaves this empty, which brings a zero total and no line.
    std::vector<const TWorkRow*> Mine;
    // Pledge rows exist only for a client who pledges; each delivered item counts once.
    if (Options.Method == bmCostPerItem || Pledging.count(Person))
      for (const TWorkRow& Row : Rows) Mine.push_back(&Row);
    const auto PledgeIt = Pledges.find(Person);
    const TBillGroups Groups = BillItemGroups(
        Options.Method, Options.PledgeOption, C.Pledger, SummedRows(Mine, Items, Options.Method),
        PledgeIt == Pledges.end() ? std::vector<TPledgeUnit>{} : PledgeIt->second,
        Days.count(Person) ? static_cast<int64_t>(Days[Person].size()) : 0);
    // A client with nothing to pay uses up no number. Starting at 100, three persons of whom the
    // second totals zero get 100, none and 101.
    if (Groups.Total.Value > 0) {
      const std::string Name = JoinedName(C.First_Name, C.Mid_Name, C.Last_Name);
      Line = {Numbering.Prefix + std::to_string(Number),
              C.Client_ID,
              Start,
              End,
              Name,
              C.First_Name,
              C.Mid_Name,
              C.Last_Name};
      const auto BillTo = BillToOf.find(Person);
      // Stays null only when the client has no Bill-To relationship, and that is what selects the
      // client's own address below.
      const TBillTo* B = nullptr;
      if (BillTo != BillToOf.end()) {
        const auto It = BillTos.find(BillTo->second);
        static const TBillTo Nobody;
        B = It == BillTos.end() ? &Nobody : &It->second;
      }
      // Both branches add six values, from BillTo to ZIP, so the later columns stay in place.
      if (B) {
        Line.push_back(CareOfLine(PostalFormat, C.Language, B->First_Name, B->Last_Name));
        Line.insert(Line.end(), {B->Address1, B->Address2, B->City, B->State, B->ZIP});
      } else {
        Line.insert(Line.end(), {"", C.Address1, C.Address2, C.City, C.State, C.ZIP});
      }
      Line.insert(Line.end(), {C.Service, C.DOB, C.Def_Rte, C.Language});
      for (const auto& Group : Groups.Groups) Line.insert(Line.end(), Group.begin(), Group.end());
      // Blank groups fill a shorter bill up to ten so that the total stands under its own heading:
      // 3 groups are followed by 7 blank ones.
      for (size_t K = Groups.Groups.size(); K < ItemGroupsPerLine; ++K)
        Line.insert(Line.end(), 4, std::string());
      Line.push_back(CurrencyText(Groups.Total));
      File.WriteRow(Line);
      ++Number;
      ++Written;
      if (Options.PostToHistory) {
        // The line is already written, so a failed History row is logged and shown but neither
        // stops the export nor takes back the invoice number.
        try {
          std::string Event = BillExportedEvent(Options.Start, Options.End, Groups.Total);
          if (Event.size() > HistoryEventWidth) Event.resize(HistoryEventWidth);
          HistoryInsert->ParamByName("Person_ID").SetAsInteger(Person);
          HistoryInsert->ParamByName("Client_ID").SetAsString(C.Client_ID);
          HistoryInsert->ParamByName("Tran_Date").SetAsDateTime(cairn::Now());
          HistoryInsert->ParamByName("Event").SetAsString(Event);
          HistoryInsert->ExecSQL();
        } catch (const std::exception& E) {
          LogError("TClientBillsExport.Run", E.what());
          FCore.Prompt().Show(pkError, E.what());
        }
      }
    }
    Progress.Step();
  }
  File.Close();
  return Written;
}

// A document that can't be opened is logged and reported as false rather than thrown, so the
// caller can go on after a finished export.
bool LaunchWordProcessor(std::string_view MasterDocument) {
  try {
    OpenDocument(MasterDocument);
    return true;
  } catch (const std::exception& E) {
    LogError("LaunchWordProcessor", E.what());
    return false;
  }
}

}  // namespace bv
