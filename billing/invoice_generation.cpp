/*
 * Prices the deliveries of a period and hands the resulting client and funder invoices to a
 * writer. Run copies the deliveries into memory tables, reads them and all lookup tables into one
 * TState, drops the memory tables and only then opens the transaction in which invoices and
 * History rows are written. PricePair works through one client and funding code at a time, filling
 * the client lines and funder lines that the invoice methods read from that same state. A refused
 * invoice is noted in the result and the run goes on, while an exception leaves Run before Commit.
 * All statements of a run share one query object, so each reader closes it before the next begins.
 */
#include "billing/invoice_generation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "app/transaction_scope.h"
#include "billing/ar_system_routines.h"
#include "billing/data_module_corvestra.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

constexpr const char* MemDeliveries = "\"\\Memory\\MemDeliveries\"";
constexpr const char* MemUniqDeliveries = "\"\\Memory\\MemUniqDeliveries\"";

// A line's extension: unit price times quantity at the currency's four decimals.
double Extension(double Quantity, double UnitPrice) {
  // Rounding happens on ten-thousandths: 3 x 1.33333 gives 39999.9, rounded to 40000, so the
  // extension is 4. PricePair and Total both go through here, so the check for a positive total
  // and the amount in History agree.
  return RoundIt(Quantity * UnitPrice * 10000) / 10000;
}

std::string Trim(std::string_view Text) {
  return std::string(cairn::TrimBlanks(Text));
}

// Takes off blanks at the end only, leaving leading ones. Events read from History and events
// about to be written both pass through it, which is what lets them compare equal.
std::string TrimRight(std::string_view Text) {
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  return std::string(Text);
}

std::string StringOf(const cairn::TDataSet& Set, std::string_view Field) {
  const cairn::TField* F = Set.FieldByName(Field);
  return F->IsNull() ? std::string() : F->AsString();
}
// Null reads as 0, and callers rely on that: a service of 0 in FundUses stands for any service.
int32_t IntOf(const cairn::TDataSet& Set, std::string_view Field) {
  const cairn::TField* F = Set.FieldByName(Field);
  return F->IsNull() ? 0 : F->AsInteger();
}
// Keeps null apart from zero, so the pricing rules can tell a rate that was not entered from a
// rate of 0.
std::optional<double> AmountOf(const cairn::TDataSet& Set, std::string_view Field) {
  const cairn::TField* F = Set.FieldByName(Field);
  if (F->IsNull()) return std::nullopt;
  return F->AsFloat();
}

// One delivered item of the period, as MemDeliveries holds it.
struct TDelivery {
  int32_t Person_ID = 0;
  std::string Funding_Desc;
  int32_t Service_ID = 0;
  bool Comp = false;
  int32_t Item_ID = 0;
  // The whole-day part of the delivery's date and time, so two deliveries on one date compare
  // equal.
  int32_t Day = 0;
  double Quantity = 0;
  // The sort order the grouping depends on. Person and funding code come first so a pair's rows
  // lie together, then service, complimentary mark and item so an item row lies together, and the
  // day last so the dates within an item row do too. Reordering it would break the loops in
  // LoadDeliveries and PricePair.
  auto Key() const { return std::tie(Person_ID, Funding_Desc, Service_ID, Comp, Item_ID, Day); }
};

struct TItem {
  std::string Meal_Item, Meal;
  double Billed_Amount = 0;
};

struct TFundUse {
  int32_t Service_ID = 0;
  TTimeRow Row;
};

struct TClient {
  std::string Client_ID;
  TClientName Name;
  TPledgeFields Pledge;
};

// A line waiting for its invoice (MemClientLineItems, Mem3rdPartyLineItems).
struct TLine {
  // The funding code the line was priced under; pledge lines carry three blanks instead.
  std::string Funding_Desc;
  TGeneratedLine Line;
  // True puts the line on a funder's invoice, false on the client's own.
  bool ThirdPartyBillable = false;
};

}  // namespace

namespace {

std::unique_ptr<cairn::TCairnQuery> NewQuery(TDataModule1& Core) {
  auto Query = std::make_unique<cairn::TCairnQuery>();
  Query->SetSessionName(Core.CairnDatabase1.SessionName());
  Query->SetDatabaseName(Core.CairnDatabase1.DatabaseName());
  return Query;
}

// Expects a statement whose first column is the count. Closing afterwards leaves the query ready
// for another text, as InvoiceSyncCheck needs.
int64_t CountOf(cairn::TCairnQuery& Query) {
  Query.Open();
  const int64_t N = Query.Fields()[0]->AsInteger();
  Query.Close();
  return N;
}

}  // namespace

// Looks for the closing History row of an earlier run by its exact text, built by the same
// GeneratedEventText that Run uses. A change to that text would hide runs recorded before it.
bool InvoicesGeneratedBefore(TDataModule1& Core, cairn::TDateTime Start, cairn::TDateTime End) {
  const auto Query = NewQuery(Core);
  Query->SetSQLText("select count(*) from History where Event = :Event");
  Query->ParamByName("Event").SetAsString(GeneratedEventText(Start, End));
  return CountOf(*Query) > 0;
}

TSyncCheck InvoiceSyncCheck(TDataModule1& Core) {
  const auto Query = NewQuery(Core);
  // The three counts share one query. C++ does not fix the order in which the arguments below are
  // evaluated, which does not matter here because each call sets its own text and closes the query
  // again.
  auto Count = [&](const char* Table) {
    Query->SetSQLText(std::string("select count(*) from ") + Table);
    return CountOf(*Query);
  };
  return FirstSyncCheck(Count("Customer"), Count("Item"), Count("Items"));
}

std::vector<TItemTreeCategory> ItemTree(TDataModule1& Core) {
  std::vector<TItemTreeCategory> Tree;
  // One branch per category, in the same order as MealCategories, because the loop below uses one
  // index for both. A category without items stays as an empty branch.
  for (const TMealCategory& C : MealCategories()) Tree.push_back({C.Caption, {}});
  const auto Owned = NewQuery(Core);
  cairn::TCairnQuery& Query = *Owned;
  Query.SetSQLText("select Item_ID, Meal, Meal_Item from Items order by Meal_Item");
  Query.Open();
  for (; !Query.Eof(); Query.Next()) {
    // Codes are kept two characters wide ("L "); an unknown code belongs nowhere.
    const std::string Meal = Trim(StringOf(Query, "Meal"));
    for (size_t I = 0; I < Tree.size(); ++I)
      if (Trim(MealCategories()[I].Meal) == Meal) {
        Tree[I].Items.push_back(
            ItemNodeText(StringOf(Query, "Meal_Item"), IntOf(Query, "Item_ID")));
        break;
      }
  }
  Query.Close();
  return Tree;
}

double TGeneratedInvoice::Total() const {
  double Sum = 0;
  // Each line is rounded before it is added, so the sum is that of the line amounts and not a
  // rounding of the raw total.
  for (const TGeneratedLine& L : Lines) Sum += Extension(L.Quantity, L.UnitPrice);
  return Sum;
}

struct TInvoiceGeneration::TState {
  // A reference, so the options given to Run must outlive the state.
  const TGenerateOptions& Options;
  bool ClientDetailed = false, FunderDetailed = false, FunderPerClient = false;
  int32_t DefaultPP = 0, DefaultYYYY = 0;

  std::map<std::string, std::pair<std::string, TTimeRow>> FundSrcs;  // code: party, method row
  std::map<std::pair<int32_t, std::string>, std::vector<TFundUse>> FundUses;
  std::map<std::string, std::vector<TPriceRow>> Prices;  // "F" rows by funding code
  std::map<int32_t, std::vector<TPriceRow>> Pledges;     // "P" rows by person
  std::map<int32_t, TItem> Items;
  std::map<int32_t, TClient> Clients;
  std::map<std::string, int32_t> BillingItems;  // ItemNo: ItemID
  std::map<std::string, int32_t> Customers;     // CustomerNo: CustomerID

  // Must not change once PairRows is filled, since that map holds positions in this vector.
  std::vector<TDelivery> Deliveries;        // in pair, group and date order
  std::map<int32_t, int32_t> DeliveryDays;  // distinct delivery dates by person
  std::vector<std::pair<int32_t, std::string>> Pairs;
  // The rows of a pair as a half-open range: {4, 9} covers Deliveries[4] to Deliveries[8].
  std::map<std::pair<int32_t, std::string>, std::pair<size_t, size_t>> PairRows;

  // The pair being priced.
  int32_t Person_ID = 0;
  TClient Client;
  std::string FundCode;
  // ClientLines is emptied for each pair. FunderLines is emptied after each invoice when funders
  // are invoiced per client; otherwise it grows over all pairs until Run writes one invoice per
  // funding code.
  std::vector<TLine> ClientLines, FunderLines;

  // The History events since yesterday, by person (none for rows of no one client), read once
  // before the run and kept up to date by it.
  std::set<std::pair<std::optional<int32_t>, std::string>> RecentEvents;

  TGenerationResult Result;
};

// Keeps references to the data module and the writer, so both must outlive this object. The query
// it owns serves every statement of the run.
TInvoiceGeneration::TInvoiceGeneration(TDataModuleCorvestra& Billing, TInvoiceWriter& Writer)
    : FBilling(Billing), FWriter(Writer), FQuery(NewQuery(Billing.Core())) {}

TInvoiceGeneration::~TInvoiceGeneration() = default;

void TInvoiceGeneration::Warn(const std::string& Text) {
  if (OnWarning) OnWarning(Text);
}

// Period is given only for statements that contain the two date parameters; the drop statements
// pass none. The query is closed on failure too, so the next statement can set its text.
void TInvoiceGeneration::Exec(std::string_view SQL, const TGenerateOptions* Period) {
  FQuery->Close();
  FQuery->SetSQLText(SQL);
  if (Period) {
    FQuery->ParamByName("Start_Date").SetAsDate(Period->StartDate);
    FQuery->ParamByName("End_Date").SetAsDate(Period->EndDate);
  }
  try {
    FQuery->ExecSQL();
  } catch (...) {
    FQuery->Close();
    throw;
  }
  FQuery->Close();
}

// The statements must run in the order returned, as the second of the consolidated pair reads the
// table the first one makes. Both forms end in a MemDeliveries with the columns LoadDeliveries
// reads.
std::vector<std::string> TInvoiceGeneration::SelectionStatements(bool Consolidated,
                                                                 const std::string& ItemCondition) {
  const std::string Order = " Order by Person_ID, Comp, Item_ID";
  const std::string Items = " Delivered_Items.Quantity, Delivered_Items.Item_ID, ";
  if (!Consolidated)
    return {std::string("select Deliveries.Person_ID, Deliveries.Client_ID, Deliveries.Svcs_Used "
                        "as Service_ID, Deliveries.Deliv_ID, Deliveries.Deliv_Dt, "
                        "Deliveries.Funding_Desc,") +
            Items + "if(Deliveries.Delivery_Status = 'C', 'Complimentary', '') as Comp into " +
            MemDeliveries +
            " from Deliveries inner join Delivered_Items on Delivered_Items.Deliv_ID = "
            "Deliveries.Deliv_ID where Deliveries.Deliv_Dt between :Start_Date and :End_Date "
            "and Delivered_Items.Deliv_Dt between :Start_Date and :End_Date" +
            ItemCondition + Order};
  // The distinct step folds Deliveries rows that agree in all the listed columns into one before
  // the join, so their delivered items are counted once instead of once per row.
  return {std::string("select distinct Person_ID, Svcs_Used, Deliv_ID, if(Delivery_Status = 'C', "
                      "'Complimentary', '') as Comp, Client_ID, Deliv_Dt, Funding_Desc into ") +
              MemUniqDeliveries +
              " from Deliveries where Deliv_Dt between :Start_Date and :End_Date",
          std::string("select U.Person_ID, U.Client_ID, U.Svcs_Used as Service_ID, U.Deliv_ID, "
                      "U.Deliv_Dt, U.Funding_Desc,") +
              Items + "U.Comp into " + MemDeliveries + " from " + MemUniqDeliveries +
              " U inner join Delivered_Items on Delivered_Items.Deliv_ID = U.Deliv_ID where "
              "U.Deliv_Dt between :Start_Date and :End_Date and Delivered_Items.Deliv_Dt "
              "between :Start_Date and :End_Date" +
              ItemCondition + Order};
}

// Called both before the selection, to clear what an interrupted run left, and from a catch block,
// where an exception thrown here would replace the one being passed on.
void TInvoiceGeneration::DropMemoryTables() noexcept {
  for (const char* Table : {MemDeliveries, MemUniqDeliveries}) {
    try {
      Exec(std::string("drop table if exists ") + Table);
    } catch (const std::exception&) {
      // Nothing to drop, or already gone: the next run drops it again first.
    }
  }
}

void TInvoiceGeneration::Select(const TGenerateOptions& Options) {
  TDataModule1& Core = FBilling.Core();
  cairn::TCairnTable& Config = *Core.TableConfig;
  if (!Config.Active()) Core.OpenTable(Config, false);
  Config.First();
  const cairn::TField* Consolidate = Config.FindField("Consolidate_Deliveries");
  // A configuration without this field, or with a null in it, counts as not consolidated.
  const bool Consolidated = Consolidate && !Consolidate->IsNull() && Consolidate->AsBoolean();
  for (const std::string& SQL :
       SelectionStatements(Consolidated, ItemCondition(Options.ItemChoice, Options.CheckedItems)))
    Exec(SQL, &Options);
}

void TInvoiceGeneration::LoadLookups(TState& S) {
  cairn::TCairnTable& Company = *FBilling.tblCompany;
  // With the company table closed the flags stay false and the default period 0: summed lines, and
  // funder invoices covering all clients.
  if (Company.Active()) {
    Company.First();
    S.ClientDetailed = Trim(StringOf(Company, "ClientInvoiceLineItems")) == "D";
    S.FunderDetailed = Trim(StringOf(Company, "FunderInvoiceLineItems")) == "D";
    // "S" gives each client's pair its own funder invoice, written from PricePair; any other value
    // leaves funder invoices to the end of Run.
    S.FunderPerClient = Trim(StringOf(Company, "FunderInvoicingMethod")) == "S";
    S.DefaultPP = IntOf(Company, "DefaultPeriodPP");
    S.DefaultYYYY = IntOf(Company, "DefaultPeriodYYYY");
  }
  // The row handler runs while the shared query is open, so it may read the current row but must
  // not start another statement on FQuery.
  auto Read = [&](const std::string& SQL, const auto& Row) {
    FQuery->Close();
    FQuery->SetSQLText(SQL);
    FQuery->Open();
    for (; !FQuery->Eof(); FQuery->Next()) Row(*FQuery);
    FQuery->Close();
  };
  Read(
      "select Fund_CD, Billed_Party, Reimbursement_Method, Reimbursement_Rate, "
      "Reimbursement_Period from FundSrcs",
      [&](const cairn::TDataSet& Q) {
        // If a code occurs twice, emplace keeps the row read first. The key is stored as read,
        // without trimming, and later looked up with the delivery's funding code as read.
        S.FundSrcs.emplace(
            StringOf(Q, "Fund_CD"),
            std::pair(StringOf(Q, "Billed_Party"), TTimeRow{StringOf(Q, "Reimbursement_Method"),
                                                            AmountOf(Q, "Reimbursement_Rate"),
                                                            StringOf(Q, "Reimbursement_Period")}));
      });
  Read(
      "select Person_ID, Service_ID, Fund_CD, Reimbursement_Method, Reimbursement_Rate, "
      "Reimbursement_Period from FundUses",
      [&](const cairn::TDataSet& Q) {
        // One client may have several rows for a funding code, for different services. They stay
        // in the order read, which decides the match in PricePair.
        S.FundUses[{IntOf(Q, "Person_ID"), StringOf(Q, "Fund_CD")}].push_back(
            {IntOf(Q, "Service_ID"),
             {StringOf(Q, "Reimbursement_Method"), AmountOf(Q, "Reimbursement_Rate"),
              StringOf(Q, "Reimbursement_Period")}});
      });
  Read("select Person_ID, Service_ID, Fund_CD, Unit, Amount, Method from Pricing",
       [&](const cairn::TDataSet& Q) {
         TPriceRow Row{IntOf(Q, "Person_ID"), IntOf(Q, "Service_ID"), StringOf(Q, "Unit"),
                       AmountOf(Q, "Amount"), Trim(StringOf(Q, "Method"))};
         // Price rows are filed by funding code and pledge rows by person; rows with another
         // method are left out.
         if (Row.Method == "F") S.Prices[StringOf(Q, "Fund_CD")].push_back(Row);
         if (Row.Method == "P") S.Pledges[Row.Person_ID].push_back(Row);
       });
  Read("select Item_ID, Meal_Item, Meal, Billed_Amount from Items", [&](const cairn::TDataSet& Q) {
    S.Items.emplace(IntOf(Q, "Item_ID"), TItem{StringOf(Q, "Meal_Item"), StringOf(Q, "Meal"),
                                               AmountOf(Q, "Billed_Amount").value_or(0)});
  });
  Read("select ItemNo, ItemID from Item", [&](const cairn::TDataSet& Q) {
    // Billing items are found by number as text: item 12 is billed as "12" and its pledge as
    // "P12".
    S.BillingItems.emplace(Trim(StringOf(Q, "ItemNo")), IntOf(Q, "ItemID"));
  });
  if (S.Options.PostToHistory) {
    FQuery->Close();
    FQuery->SetSQLText("select Person_ID, Event from History where Tran_Date >= :Since");
    // Reaches back to the start of yesterday, so a repeated run today or the day after finds the
    // events already posted and does not add them again.
    FQuery->ParamByName("Since").SetAsDateTime(cairn::Today() - 1);
    FQuery->Open();
    for (; !FQuery->Eof(); FQuery->Next()) {
      const cairn::TField* P = FQuery->FieldByName("Person_ID");
      S.RecentEvents.emplace(P->IsNull() ? std::nullopt : std::optional(P->AsInteger()),
                             TrimRight(StringOf(*FQuery, "Event")));
    }
    FQuery->Close();
  }
  Read("select CustomerNo, CustomerID from Customer where CustomerID is not null",
       [&](const cairn::TDataSet& Q) {
         S.Customers.emplace(Trim(StringOf(Q, "CustomerNo")), IntOf(Q, "CustomerID"));
       });
}

void TInvoiceGeneration::LoadDeliveries(TState& S) {
  FQuery->Close();
  FQuery->SetSQLText(std::string("select Person_ID, Service_ID, Deliv_Dt, Funding_Desc, "
                                 "Quantity, Item_ID, Comp from ") +
                     MemDeliveries);
  FQuery->Open();
  // A set of person and day, so several items or services on one date count once. A person with
  // two items on Monday and one on Tuesday gets 2 delivery days, counted over all funding codes.
  std::set<std::pair<int32_t, int32_t>> Days;
  for (; !FQuery->Eof(); FQuery->Next()) {
    TDelivery D;
    D.Person_ID = IntOf(*FQuery, "Person_ID");
    D.Service_ID = IntOf(*FQuery, "Service_ID");
    D.Day = static_cast<int32_t>(std::floor(FQuery->FieldByName("Deliv_Dt")->AsDateTime()));
    D.Funding_Desc = StringOf(*FQuery, "Funding_Desc");
    D.Quantity = IntOf(*FQuery, "Quantity");
    D.Item_ID = IntOf(*FQuery, "Item_ID");
    D.Comp = Trim(StringOf(*FQuery, "Comp")) == "Complimentary";
    Days.emplace(D.Person_ID, D.Day);
    S.Deliveries.push_back(std::move(D));
  }
  FQuery->Close();
  for (const auto& [Person, Day] : Days) ++S.DeliveryDays[Person];
  std::sort(S.Deliveries.begin(), S.Deliveries.end(),
            [](const TDelivery& A, const TDelivery& B) { return A.Key() < B.Key(); });
  // J runs to the first row of another person or funding code. This finds whole pairs only because
  // the rows were just sorted by Key.
  for (size_t I = 0; I < S.Deliveries.size();) {
    size_t J = I;
    while (J < S.Deliveries.size() && S.Deliveries[J].Person_ID == S.Deliveries[I].Person_ID &&
           S.Deliveries[J].Funding_Desc == S.Deliveries[I].Funding_Desc)
      ++J;
    S.PairRows[{S.Deliveries[I].Person_ID, S.Deliveries[I].Funding_Desc}] = {I, J};
    I = J;
  }

  // The pairs: every client and funding code with deliveries in the period, whatever items.
  FQuery->SetSQLText(
      "select distinct Person_ID, Funding_Desc from Deliveries where Deliv_Dt "
      "between :Start_Date and :End_Date order by Person_ID, Funding_Desc");
  FQuery->ParamByName("Start_Date").SetAsDate(S.Options.StartDate);
  FQuery->ParamByName("End_Date").SetAsDate(S.Options.EndDate);
  FQuery->Open();
  for (; !FQuery->Eof(); FQuery->Next())
    S.Pairs.emplace_back(IntOf(*FQuery, "Person_ID"), StringOf(*FQuery, "Funding_Desc"));
  FQuery->Close();
  // Without pairs the client list is not needed; Run sees the empty list and reports NoPairs.
  if (S.Pairs.empty()) return;

  FQuery->SetSQLText(
      "select Person_ID, Client_ID, First_Name, Last_Name, URN, Pledge_Method, "
      "Pledge_Period, Pledge_Amount from Clients");
  FQuery->Open();
  for (; !FQuery->Eof(); FQuery->Next()) {
    TClient C;
    C.Client_ID = StringOf(*FQuery, "Client_ID");
    C.Name = {StringOf(*FQuery, "First_Name"), StringOf(*FQuery, "Last_Name"),
              Trim(StringOf(*FQuery, "URN"))};
    C.Pledge = {StringOf(*FQuery, "Pledge_Method"), StringOf(*FQuery, "Pledge_Period"),
                AmountOf(*FQuery, "Pledge_Amount")};
    S.Clients.emplace(IntOf(*FQuery, "Person_ID"), std::move(C));
  }
  FQuery->Close();
}

// Everything is read before anything is written. The right to write is checked first, and the
// memory tables are dropped on success and on failure alike.
TGenerationResult TInvoiceGeneration::Run(const TGenerateOptions& Options) {
  SecurityCheck(FBilling.Core(), "GenerateInvoices", "Generate Invoices", rkWrite);
  TState S{Options};
  try {
    DropMemoryTables();
    Select(Options);
    LoadLookups(S);
    LoadDeliveries(S);
  } catch (...) {
    DropMemoryTables();
    throw;
  }
  DropMemoryTables();
  if (S.Pairs.empty()) {
    S.Result.NoPairs = true;
    return S.Result;
  }

  TTransactionScope Scope(FBilling.Core());
  for (size_t I = 0; I < S.Pairs.size(); ++I) {
    PricePair(S, I);
    // Whole percent after each pair: of 3 pairs, 33, 66 and 100.
    if (OnProgress)
      OnProgress(GeneratingClientInvoicesText, static_cast<int>((I + 1) * 100 / S.Pairs.size()));
  }
  // Applies when funders are invoiced once for all clients. The lines gathered from every pair are
  // split by funding code, in order of first appearance, with blank codes left out.
  if (Options.Payers != gpPrivatePayOnly && !S.FunderPerClient && !S.FunderLines.empty()) {
    std::vector<std::string> Codes;
    for (const TLine& L : S.FunderLines)
      if (!Trim(L.Funding_Desc).empty() &&
          std::find(Codes.begin(), Codes.end(), L.Funding_Desc) == Codes.end())
        Codes.push_back(L.Funding_Desc);
    // The History rows of invoices covering all clients belong to no one client.
    S.Person_ID = 0;
    S.Client = {};
    for (size_t I = 0; I < Codes.size(); ++I) {
      WriteFunderInvoice(S, Codes[I], false);
      if (OnProgress)
        OnProgress(GeneratingFunderInvoicesText, static_cast<int>((I + 1) * 100 / Codes.size()));
    }
  }
  // Written whatever PostToHistory says, because InvoicesGeneratedBefore looks for this row.
  AddHistoryRow(FBilling.Core(), THistoryRow{std::nullopt, std::nullopt,
                                             GeneratedEventText(Options.StartDate, Options.EndDate),
                                             std::nullopt, FBilling.cUserName});
  // Invoices and History rows are committed together. Refused invoices do not prevent this; an
  // exception from pricing or writing does, as it never gets here.
  Scope.Commit();
  return S.Result;
}

// Prices one pair in three steps: it groups the sorted deliveries into item rows, turns each row
// into meal and pledge lines, then sends the lines to the funder's and the client's invoice.
void TInvoiceGeneration::PricePair(TState& S, size_t PairIndex) {
  const TGenerateOptions& O = S.Options;
  const auto& [Person, FundCode] = S.Pairs[PairIndex];
  S.Person_ID = Person;
  S.FundCode = FundCode;
  const auto ClientIt = S.Clients.find(Person);
  S.Client = ClientIt == S.Clients.end() ? TClient{} : ClientIt->second;
  S.ClientLines.clear();
  const auto RowsIt = S.PairRows.find(S.Pairs[PairIndex]);
  // Pairs come from all deliveries of the period, while the rows follow the chosen items, so a
  // pair can have none.
  if (RowsIt == S.PairRows.end()) return;
  const auto [From, To] = RowsIt->second;

  const auto Src = S.FundSrcs.find(FundCode);
  // With "Pledges Only" no party is determined: every line is the client's.
  std::string Party;
  double Total = 0;
  bool PledgeAdded = false;
  const int32_t PersonDays = S.DeliveryDays[Person];
  // Stands in for missing price or pledge rows. The references below may be bound to it, so it has
  // to live as long as they do.
  const std::vector<TPriceRow> NoRows;
  const auto PricesIt = S.Prices.find(FundCode);
  const std::vector<TPriceRow>& Prices = PricesIt == S.Prices.end() ? NoRows : PricesIt->second;
  const auto PledgesIt = S.Pledges.find(Person);
  const std::vector<TPriceRow>& PledgeRows =
      PledgesIt == S.Pledges.end() ? NoRows : PledgesIt->second;
  const auto UsesIt = S.FundUses.find({Person, FundCode});

  // A missing billing item ends the whole run with an exception, unlike a refused invoice. The
  // pledge lines ask for the same item with a "P" before its number.
  auto BillingItem = [&](const std::string& ItemNo, const TItem& Item, int32_t Item_ID) {
    const auto It = S.BillingItems.find(ItemNo);
    if (It == S.BillingItems.end())
      throw cairn::Exception("The delivered item " + Item.Meal_Item + " [" +
                             std::to_string(Item_ID) + "] has no billing item " + ItemNo +
                             ". Synchronize Items before generating invoices!");
    return It->second;
  };
  // Adds the line and its rounded extension to Total, which decides after the loop whether the
  // pair is invoiced at all. Lines added past this helper would be missing from that decision.
  auto AddLine = [&](std::string Fund, double Quantity, int32_t ItemID, double Price,
                     std::string Text, bool ThirdParty) {
    S.ClientLines.push_back(
        {std::move(Fund), {Quantity, ItemID, Price, std::move(Text)}, ThirdParty});
    const double Ext = Extension(Quantity, Price);
    Total += Ext;
  };

  for (size_t Row = From; Row < To;) {
    // One item row: the deliveries of one service, complimentary mark and item.
    size_t End = Row;
    const TDelivery& First = S.Deliveries[Row];
    double Quantity = 0;
    // Person and funding code are already equal within the range, so only the rest of the key down
    // to the item is compared. Deliveries of 2 on Monday and 1 on Wednesday become one row with
    // quantity 3.
    while (End < To && S.Deliveries[End].Service_ID == First.Service_ID &&
           S.Deliveries[End].Comp == First.Comp && S.Deliveries[End].Item_ID == First.Item_ID)
      Quantity += S.Deliveries[End++].Quantity;
    const auto ItemIt = S.Items.find(First.Item_ID);
    if (ItemIt == S.Items.end()) {
      // Delivered items join the core item list: one it no longer has is not billed.
      Row = End;
      continue;
    }
    const TItem& Item = ItemIt->second;
    TItemRow R{Person,    First.Service_ID, First.Item_ID, Item.Meal_Item,
               Item.Meal, First.Comp,       Quantity,      Item.Billed_Amount};
    bool SkipRest = false;

    if (MealBillingChosen(O.Choice)) {
      // Depends on the funding code alone, so it is the same for each row of the pair and still
      // holds when the lines are sorted out after the loop.
      Party = BilledPartyOf(Src == S.FundSrcs.end() ? std::string() : Src->second.first);
      if (IsBilled(Party, O.Payers)) {
        // Use is the first row for this service or for service 0, in the order read; TimeUse is
        // the first such row with method "T". They can differ, as the first match may carry
        // another method.
        const TFundUse* Use = nullptr;
        const TFundUse* TimeUse = nullptr;
        if (UsesIt != S.FundUses.end())
          for (const TFundUse& U : UsesIt->second) {
            if (U.Service_ID != R.Service_ID && U.Service_ID != 0) continue;
            if (!Use) Use = &U;
            if (!TimeUse && Trim(U.Row.Method) == "T") TimeUse = &U;
          }
        const std::string Method = ReimbursementMethodOf(
            Use ? Use->Row.Method : std::string(),
            Src == S.FundSrcs.end() ? std::string() : Src->second.second.Method);
        // The item's own unit charge stands unless the method is "I" or "T".
        double Charge = R.UnitCharge();
        std::string Word;
        if (Method == "I") {
          Charge = ItemMethodCharge(Prices, R, Party);
        } else if (Method == "T") {
          const TTimeCharge Time = TimeMethodCharge(
              TimeUse ? std::optional(TimeUse->Row) : std::nullopt,
              Src == S.FundSrcs.end() ? std::nullopt : std::optional(Src->second.second),
              S.Client.Name);
          for (const std::string& W : Time.Warnings) Warn(W);
          Charge = Time.Charge;
          Word = Time.PeriodWord;
          // Time is billed by days and not by items, so the pair's remaining item rows are
          // skipped, even when the time charge is 0. The pledge step below still runs for the
          // current row.
          SkipRest = true;
        }
        // A complimentary row is listed at price 0, while another row without a charge gives no
        // line.
        if (R.Complimentary || Charge != 0) {
          const bool Funder = Party == "3";
          const bool Detailed = Funder ? S.FunderDetailed : S.ClientDetailed;
          const double Price = R.Complimentary ? 0 : Charge;
          const int32_t ItemID = BillingItem(std::to_string(R.Item_ID), Item, R.Item_ID);
          if (!Detailed) {
            // By time the quantity is the person's distinct delivery days: a charge of 10 over 4
            // days gives 4 x 10 = 40, whatever number of items was delivered.
            const double Qty = Method == "T" ? PersonDays : R.Quantity;
            AddLine(FundCode, Qty, ItemID, Price,
                    (R.Complimentary ? "Comp: " : "") +
                        MethodLineText(Method, Party, R, S.Client.Name, Word),
                    Funder);
          } else {
            // One line per delivery date; by time each date counts one day.
            for (size_t D = Row; D < End;) {
              double DayQuantity = 0;
              const int32_t Day = S.Deliveries[D].Day;
              for (; D < End && S.Deliveries[D].Day == Day; ++D)
                DayQuantity += S.Deliveries[D].Quantity;
              AddLine(FundCode, Method == "T" ? 1 : DayQuantity, ItemID, Price,
                      DetailedLineText(Party, R, S.Client.Name, Day), Funder);
            }
          }
        }
      }
    }

    if (PledgesChosen(O.Choice)) {
      const TPledgeCharge Pledge = PledgeChargeOf(O.PledgeOption, S.Client.Pledge, PledgeRows, R);
      // Pledges per item are charged on each item row. The other options are charged once per
      // pair, on the first row that yields a charge, which PledgeAdded remembers.
      if (Pledge.Charge > 0 && (O.PledgeOption == poPerItem || !PledgeAdded)) {
        // For 6 items over 5 delivery days the quantity is 6 per item, 5 per day and 1 otherwise.
        const double Qty = O.PledgeOption == poPerItem  ? R.Quantity
                           : O.PledgeOption == poPerDay ? PersonDays
                                                        : 1;
        // The blank funding code and the false mark keep a pledge on the client's invoice, even
        // when a funder pays for the meals.
        AddLine("   ", Qty, BillingItem("P" + std::to_string(R.Item_ID), Item, R.Item_ID),
                Pledge.Charge, Pledge.Text, false);
        PledgeAdded = true;
      }
    }
    // One time line per pair.
    if (SkipRest) break;
    Row = End;
  }

  // A pair with nothing but complimentary lines adds up to 0 and gets no invoice. Once there is a
  // charge, those lines go along at price 0.
  if (Total > 0) {
    if (Party == "3") {
      // Copied, not moved, because the client's part below still walks through ClientLines.
      for (const TLine& L : S.ClientLines)
        if (L.ThirdPartyBillable) S.FunderLines.push_back(L);
      if (S.FunderPerClient && !S.FunderLines.empty()) {
        WriteFunderInvoice(S, FundCode, true);
        // Without this the next client's funder invoice would repeat these lines when it has the
        // same funding code.
        S.FunderLines.clear();
      }
    }
    // Only tells whether the client has a priced line of its own, so unit prices are enough and
    // quantities are left out. If the funder pays everything, this stays 0 and no client invoice
    // is written.
    double ClientPrices = 0;
    for (const TLine& L : S.ClientLines)
      if (!L.ThirdPartyBillable) ClientPrices += L.Line.UnitPrice;
    if (ClientPrices > 0) WriteClientInvoice(S, S.Client.Client_ID);
  }
  S.ClientLines.clear();
}

void TInvoiceGeneration::WriteClientInvoice(TState& S, const std::string& Client_ID) {
  const TGenerateOptions& O = S.Options;
  TGeneratedInvoice Invoice;
  Invoice.CustomerNo = Client_ID;
  Invoice.Recip_ID = Client_ID;
  Invoice.CustomerType = "C";
  Invoice.Fund_Cd = S.FundCode;
  Invoice.InvoiceDate = O.InvoiceDate;
  Invoice.GLPeriod = InvoiceGLPeriod(S.DefaultPP, O.InvoiceDate);
  Invoice.GLYear = InvoiceGLYear(S.DefaultYYYY, O.InvoiceDate);
  Invoice.Description = ClientInvoiceDescription(O.Choice, O.StartDate, O.EndDate);
  for (const TLine& L : S.ClientLines)
    if (!L.ThirdPartyBillable) Invoice.Lines.push_back(L.Line);
  // A refused invoice leaves no History event; Save has already noted the refusal.
  if (!Save(S, Invoice, "client " + NameWithURN(S.Client.Name))) return;
  PostToHistory(S, true, S.FundCode, Invoice.Total());
}

void TInvoiceGeneration::WriteFunderInvoice(TState& S, const std::string& FundCode,
                                            bool PerClient) {
  const TGenerateOptions& O = S.Options;
  TGeneratedInvoice Invoice;
  Invoice.CustomerNo = FundCode;
  // An invoice covering all clients has no single recipient, so the field stays empty.
  if (PerClient) Invoice.Recip_ID = S.Client.Client_ID;
  Invoice.CustomerType = "F";
  Invoice.Fund_Cd = FundCode;
  Invoice.InvoiceDate = O.InvoiceDate;
  Invoice.GLPeriod = InvoiceGLPeriod(S.DefaultPP, O.InvoiceDate);
  Invoice.GLYear = InvoiceGLYear(S.DefaultYYYY, O.InvoiceDate);
  Invoice.Description = FunderInvoiceDescription(PerClient, O.StartDate, O.EndDate, S.Client.Name);
  // The lines may belong to several funding codes when funders are invoiced at the end of the run,
  // so each invoice picks out its own.
  for (const TLine& L : S.FunderLines)
    if (L.Funding_Desc == FundCode) Invoice.Lines.push_back(L.Line);
  if (!Save(S, Invoice,
            "funder " + FundCode +
                (PerClient ? " for " + NameWithURN(S.Client.Name) : std::string())))
    return;
  PostToHistory(S, false, FundCode, Invoice.Total());
}

// Returns true only when the writer stored the invoice, and counts it then. Otherwise the
// refusal's text and the client or funder it concerns go into the result, and the caller skips the
// History event.
bool TInvoiceGeneration::Save(TState& S, TGeneratedInvoice& Invoice, const std::string& Whose) {
  const auto Customer = S.Customers.find(Trim(Invoice.CustomerNo));
  // Without a customer the invoice would be refused: no number is taken for it.
  std::optional<std::string> Refusal = std::string(CustomerMustHaveValueText);
  if (Customer != S.Customers.end()) {
    Invoice.CustomerID = Customer->second;
    Refusal = FWriter.Write(Invoice);
  }
  if (Refusal) {
    S.Result.Refusals.push_back(*Refusal + ": " + Whose);
    return false;
  }
  ++S.Result.Count;
  return true;
}

void TInvoiceGeneration::PostToHistory(TState& S, bool Client, std::string_view FundCode,
                                       double Total) {
  const TGenerateOptions& O = S.Options;
  if (!O.PostToHistory) return;
  std::string Event = Client ? ClientHistoryEvent(O.StartDate, O.EndDate, Total)
                             : FunderHistoryEvent(FundCode, O.StartDate, O.EndDate, Total);
  // The stored text keeps no trailing blank.
  const std::string Kept = TrimRight(Event);
  const std::optional<int32_t> Person =
      S.Person_ID != 0 ? std::optional(S.Person_ID) : std::nullopt;
  // The set both checks and remembers: emplace fails if this person already has the same text,
  // from the table or from earlier in this run. The total is passed into the event text, so the
  // comparison covers whatever that text shows of it.
  if (!S.RecentEvents.emplace(Person, Kept).second) return;
  THistoryRow Row;
  if (Person) {
    Row.PersonID = Person;
    Row.ClientID = S.Client.Client_ID;
  }
  // Moved only after Kept was made from it; the row receives the text before trimming.
  Row.Event = std::move(Event);
  Row.User = FBilling.cUserName;
  AddHistoryRow(FBilling.Core(), Row);
}

}  // namespace bv
