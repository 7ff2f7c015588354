/*
 * Brings the billing customers and items in line with the program's clients, funders and items.
 * SynchronizeClients and SynchronizeItems are the two runs: each checks the rights and the tables,
 * updates the rows already there, then lists what is missing and inserts it. The inserts take
 * their IDs from a block that ReserveIDs sets aside in the control table beforehand. The queries
 * belong to the billing data module and are shared, so EndRun closes them however a run ends.
 * Progress and the busy state go out through optional callbacks.
 */
#include "billing/billing_sync.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/notice_progress.h"
#include "app/rules_support.h"
#include "billing/ar_system_routines.h"
#include "billing/billing_counters.h"
#include "billing/data_module_corvestra.h"
#include "billing/sync_statements.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"
#include "lists/data_module_lists.h"

namespace bv {

using namespace cairn;

namespace {

std::string NullableText(const TDataSet& Row, std::string_view Field) {
  const TField* F = Row.FieldByName(Field);
  return F->IsNull() ? std::string() : F->AsString();
}

// A listed row's values by field name, read before the inserts begin (the list is closed
// while they run).
struct TListedRow {
  // In the order of the field names given to ReadRows. The callers index them by a local enum, so
  // enum and name list must be changed together.
  std::vector<std::string> Values;
};
std::vector<TListedRow> ReadRows(TDataModule1& Core, TCairnQuery& List,
                                 const std::vector<std::string_view>& Fields) {
  std::vector<TListedRow> Rows;
  Core.OpenQuery(List);
  std::vector<TField*> Columns;
  for (std::string_view Name : Fields) Columns.push_back(List.FieldByName(Name));
  for (List.First(); !List.Eof(); List.Next()) {
    TListedRow& Row = Rows.emplace_back();
    for (const TField* Column : Columns)
      Row.Values.push_back(Column->IsNull() ? std::string() : Column->AsString());
  }
  List.Close();
  return Rows;
}

// A Bill-To individual as the contact listing gives it.
struct TBillTo {
  int Count = 0;
  std::string Contact, AddressLine1, AddressLine2, City, State, ZIP, Phone1, Phone2, Email;
};

void SetText(TCairnQuery& Query, std::string_view Param, const std::string& Value) {
  Query.ParamByName(Param).SetAsString(Value);
}

// Logs a failing close instead of passing it on, because it is called from clean-up code where an
// exception must not escape.
void CloseQuietly(TCairnQuery& Query) {
  try {
    Query.Close();
  } catch (const std::exception& E) {
    LogError(Query.Name(), E.what());
  }
}

}  // namespace

// Chooses singular or plural by the number of tables: "The billing table CustCtl is missing", but
// "The billing tables Customer, CustCtl are missing".
std::string BillingTablesMissingText(const std::vector<std::string>& Tables) {
  std::string Names;
  for (const std::string& Table : Tables) Names += (Names.empty() ? "" : ", ") + Table;
  return "The billing table" + std::string(Tables.size() == 1 ? " " : "s ") + Names +
         (Tables.size() == 1 ? " is" : " are") +
         " missing, so nothing was synchronized.\r\nClose Brondevalle Corvestra and open it "
         "again (opening it creates the billing tables), then synchronize again.";
}

TBillingSync::TBillingSync(TDataModuleCorvestra& Billing)
    : FBilling(Billing), FCore(Billing.Core()) {}

void TBillingSync::DropBillToContacts() {
  NewModuleQuery(FCore, "QueryDropBillToContacts", sync_sql::DropBillToContacts)->ExecSQL();
}

// Runs from a scope guard, possibly while another exception is on its way, and an exception
// leaving a noexcept function would end the program. The steps have separate handlers so that a
// failing drop still lets the progress and the busy state be reset. The queries are closed before
// the table is dropped.
void TBillingSync::EndRun(const std::vector<TCairnQuery*>& Queries) noexcept {
  for (TCairnQuery* Query : Queries) CloseQuietly(*Query);
  try {
    DropBillToContacts();
  } catch (const std::exception& E) {
    LogError("TBillingSync", E.what());
  }
  try {
    Progress(0, 0);
    if (OnBusy) OnBusy(false);
  } catch (const std::exception& E) {
    LogError("TBillingSync", E.what());
  }
}

void TBillingSync::Progress(int64_t Done, int64_t Total) {
  if (OnProgress) OnProgress(ProgressPercent(Done, Total));
}

int32_t TBillingSync::GetCustomerID() {
  int32_t ID = 1;
  TakeNumbers(*FBilling.TableCustCtl, [&](TDataSet& Row) {
    const TField* Next = Row.FieldByName("NextCustomerID");
    if (!Next->IsNull()) ID = Next->AsInteger();
  });
  return ID;
}

void TBillingSync::SetCustomerID(int32_t Count) {
  TakeNumbers(*FBilling.TableCustCtl, [&](TDataSet& Row) {
    if (Count <= 0) return;
    TField* Next = Row.FieldByName("NextCustomerID");
    Next->SetAsInteger((Next->IsNull() ? 0 : Next->AsInteger()) + Count + 1);
  });
}

// Returns the first ID of a block of Count and moves the counter past it. With the counter at 500
// and a Count of 3 the caller uses 500 to 502 and the counter becomes 504, leaving 503 unused. An
// empty counter gives 1 to 3 and becomes 4.
int32_t TBillingSync::ReserveIDs(bool Customers, int32_t Count) {
  const std::string_view Field = Customers ? "NextCustomerID" : "NextItemID";
  int32_t First = 1;
  TakeNumbers(Customers ? *FBilling.TableCustCtl : *FBilling.TableItemCtl, [&](TDataSet& Row) {
    TField* Next = Row.FieldByName(Field);
    // Held in 64 bits so that the sum below can go past the 32-bit limit and be tested, not
    // overflow.
    const int64_t Value = Next->IsNull() ? 0 : Next->AsInteger();
    if (!Next->IsNull()) First = static_cast<int32_t>(Value);
    if (Count <= 0) return;
    const int64_t Moved = Value + Count + 1;
    // Raised inside the callback, before the field is set, so TakeNumbers cancels the edit and the
    // counter stays as it was.
    if (Moved > INT32_MAX)
      throw Exception("The counter " + std::string(Field) + " has reached its highest value.");
    Next->SetAsInteger(static_cast<int32_t>(Moved));
  });
  return First;
}

// Collects the missing tables before showing anything, so that one message names them together.
bool TBillingSync::BillingTablesPresent(std::initializer_list<std::string_view> Tables) {
  std::vector<std::string> Missing;
  for (std::string_view Table : Tables)
    if (!TableExists(FCore, Table)) Missing.emplace_back(Table);
  if (Missing.empty()) return true;
  FCore.Prompt().Show(pkError, BillingTablesMissingText(Missing));
  return false;
}

// Lifts the counter above the highest customer ID in use; it has to run before a block is
// reserved, or new customers could get IDs already taken. With 120 in use a counter of 100 becomes
// 121, while 121 or more is left alone. With no ID in use and an empty counter it becomes 1.
void TBillingSync::CheckNextCustomerID() {
  TCairnQuery& Last = *FBilling.QueryGetLastCustomerIDUsed;
  FCore.OpenQuery(Last);
  const TField* Highest = Last.Fields()[0];
  const int64_t HighestUsed = Highest->IsNull() ? 0 : Highest->AsInteger();
  Last.Close();
  TakeNumbers(*FBilling.TableCustCtl, [&](TDataSet& Row) {
    TField* Next = Row.FieldByName("NextCustomerID");
    const int64_t Value = Next->IsNull() ? 0 : Next->AsInteger();
    if (HighestUsed >= Value) Next->SetAsInteger(static_cast<int32_t>(HighestUsed + 1));
  });
}

void TBillingSync::InsertClients() {
  // Positions in the values of a row; they must follow the field list passed to ReadRows below.
  enum { PersonID, ClientID, Name, Contact, Address1, Address2, City, State, ZIP, Phone, EMail };
  const std::vector<TListedRow> Rows =
      ReadRows(FCore, *FBilling.QueryGetClientsNotCustomers,
               {"Person_ID", "Client_ID", "CustomerName", "Contact", "Address1", "Address2", "City",
                "State", "ZIP", "Phone", "EMail"});
  if (Rows.empty()) return;

  // Every Bill-To relationship at once: a client with exactly one is billed there.
  std::unordered_map<std::string, TBillTo> BillTo;
  TCairnQuery& Contacts = *FBilling.QueryGetBillingContact;
  FCore.OpenQuery(Contacts);
  for (Contacts.First(); !Contacts.Eof(); Contacts.Next()) {
    TBillTo& Entry = BillTo[NullableText(Contacts, "Person_ID")];
    // A second contact for the same person only raises the count. The details stay those of the
    // first, but they are no longer used, since the lookup below asks for a count of exactly 1.
    if (++Entry.Count > 1) continue;
    Entry = {1,
             NullableText(Contacts, "Contact"),
             NullableText(Contacts, "AddressLine1"),
             NullableText(Contacts, "AddressLine2"),
             NullableText(Contacts, "City"),
             NullableText(Contacts, "State"),
             NullableText(Contacts, "ZIP"),
             NullableText(Contacts, "Phone1"),
             NullableText(Contacts, "Phone2"),
             NullableText(Contacts, "Email")};
  }
  Contacts.Close();

  std::vector<TNewCustomer> Customers;
  Customers.reserve(Rows.size());
  for (const TListedRow& Row : Rows) {
    const std::vector<std::string>& V = Row.Values;
    TNewCustomer& C = Customers.emplace_back();
    C.CustomerNo = V[ClientID];
    C.CustomerName = V[Name];
    // The ship-to side is the client's own address in either case; only the billing side depends
    // on the Bill-To contact.
    C.ShipTo = {V[Contact], V[Address1], V[Address2], V[City], V[State], V[ZIP]};
    const auto Found = BillTo.find(V[PersonID]);
    // Without a contact, or with two or more, there is no single place to bill, so the client's
    // own address is used and the fax stays empty.
    if (Found != BillTo.end() && Found->second.Count == 1) {
      const TBillTo& B = Found->second;
      C.Address = {B.AddressLine1, B.AddressLine2, B.City, B.State, B.ZIP};
      C.Contact = B.Contact;
      C.Phone = B.Phone1;
      C.Fax = B.Phone2;
      C.EMail = B.Email;
    } else {
      C.Address = {V[Address1], V[Address2], V[City], V[State], V[ZIP]};
      C.Contact = V[Contact];
      C.Phone = V[Phone];
      C.EMail = V[EMail];
    }
  }
  InsertCustomers(Customers, "Synchronizing clients", "C");
}

void TBillingSync::InsertFunders() {
  enum { FundCD, FundSrce, Contact, Address1, Address2, City, State, ZIP, Phone, Fax, EMail };
  const std::vector<TListedRow> Rows =
      ReadRows(FCore, *FBilling.QueryGetFundersNotCustomers,
               {"Fund_CD", "Fund_Srce", "Contact", "Address1", "Address2", "City", "State", "ZIP",
                "Phone", "Fax", "EMail"});
  std::vector<TNewCustomer> Customers;
  Customers.reserve(Rows.size());
  // Funders get no ship-to values, so those parameters are inserted as empty text. An empty list
  // needs no test here because InsertCustomers returns before it reserves anything.
  for (const TListedRow& Row : Rows) {
    const std::vector<std::string>& V = Row.Values;
    TNewCustomer& C = Customers.emplace_back();
    C.CustomerNo = V[FundCD];
    C.CustomerName = V[FundSrce];
    C.Address = {V[Address1], V[Address2], V[City], V[State], V[ZIP]};
    C.Contact = V[Contact];
    C.Phone = V[Phone];
    C.Fax = V[Fax];
    C.EMail = V[EMail];
  }
  InsertCustomers(Customers, "Synchronizing funders", "F");
}

void TBillingSync::InsertCustomers(const std::vector<TNewCustomer>& Customers,
                                   std::string_view Title, std::string_view Type) {
  if (Customers.empty()) return;
  const int32_t Count = static_cast<int32_t>(Customers.size());
  // The counter is moved before the first insert, so a run that fails halfway leaves a gap in the
  // IDs and does not hand the same ones out again.
  int32_t NextID = ReserveIDs(true, Count);
  // The organisation's settings as they are now (the setup window may have changed them).
  if (FBilling.tblCompany->Active()) FBilling.tblCompany->Refresh();
  // Null when the company table is not open; the net days are then passed as empty text, as they
  // are for a null setting.
  const TField* NetDays =
      FBilling.tblCompany->Active() ? FBilling.tblCompany->FieldByName("DefaultNetDays") : nullptr;
  TCairnQuery& Insert = *FBilling.QueryInsertCustomer;
  if (!Insert.Prepared()) Insert.Prepare();
  TNoticeProgress Notice(FCore, Title, Count, false);
  for (int32_t I = 0; I < Count; ++I) {
    const TNewCustomer& C = Customers[static_cast<size_t>(I)];
    Insert.ParamByName("CustomerID").SetAsInteger(NextID++);
    SetText(Insert, "CustomerNo", C.CustomerNo);
    SetText(Insert, "CustomerName", C.CustomerName);
    // Pairs each parameter with its text. The indexes fix the layout the callers must fill:
    // Address holds two lines, city, state and ZIP, and ShipTo has the name in front of the same
    // five.
    const std::pair<const char*, const std::string*> Texts[] = {
        {"AddressLine1", &C.Address[0]},
        {"AddressLine2", &C.Address[1]},
        {"City", &C.Address[2]},
        {"StateProv", &C.Address[3]},
        {"ZipCode", &C.Address[4]},
        {"Contact", &C.Contact},
        {"Phone", &C.Phone},
        {"Fax", &C.Fax},
        {"EMail", &C.EMail},
        {"ShipToName", &C.ShipTo[0]},
        {"ShipToAddressLine1", &C.ShipTo[1]},
        {"ShipToAddressLine2", &C.ShipTo[2]},
        {"ShipToCity", &C.ShipTo[3]},
        {"ShipToStateProv", &C.ShipTo[4]},
        {"ShipToZipCode", &C.ShipTo[5]}};
    for (const auto& [Param, Value] : Texts) SetText(Insert, Param, *Value);
    SetText(Insert, "Country", "");
    SetText(Insert, "ShipToCountry", "");
    if (NetDays == nullptr || NetDays->IsNull())
      Insert.ParamByName("NetDays").SetAsString("");
    else
      Insert.ParamByName("NetDays").SetAsInteger(NetDays->AsInteger());
    SetText(Insert, "CustomerType", std::string(Type));
    Insert.ParamByName("CurrencyID").SetAsInteger(1);
    Insert.ParamByName("COD").SetAsBoolean(false);
    Insert.ParamByName("Suspended").SetAsBoolean(false);
    Insert.ParamByName("PrintStatement").SetAsBoolean(true);
    Insert.ParamByName("AllowBackorders").SetAsBoolean(true);
    Insert.ExecSQL();
    Notice.Step(C.CustomerNo);
    Progress(I + 1, Count);
  }
}

void TBillingSync::SynchronizeClients() {
  {
    // The inner block ends the run before the closing message: EndRun has closed the queries and
    // cleared the busy state by the time the message appears. An error, in contrast, is shown from
    // within the block, while the run still counts as busy.
    if (OnBusy) OnBusy(true);
    Progress(0, 0);
    // Must be declared before the guard, which refers to it and uses it when the block is left.
    const std::vector<TCairnQuery*> Queries = {FBilling.QueryGetLastCustomerIDUsed.get(),
                                               FBilling.QueryUpdateCustomersFromClients.get(),
                                               FBilling.QueryUpdateBillToFromIndividuals.get(),
                                               FBilling.QueryUpdateBlankCustomerType.get(),
                                               FBilling.QueryGetClientsNotCustomers.get(),
                                               FBilling.QueryGetBillingContact.get(),
                                               FBilling.QueryInsertCustomer.get(),
                                               FBilling.QueryUpdateCustomersFromFunders.get(),
                                               FBilling.QueryGetFundersNotCustomers.get(),
                                               FBilling.QueryUpdateClientType.get()};
    TScopeExit Done([&] { EndRun(Queries); });
    try {
      SecurityCheck(FCore, "SynchronizeClients", "Synchronize Clients", rkWrite);
      if (!BillingTablesPresent({"Customer", "CustCtl"})) return;
      // Comes before both insert steps, as each of them reserves its block from this counter.
      CheckNextCustomerID();
      FBilling.QueryUpdateCustomersFromClients->ExecSQL();
      FBilling.QueryUpdateBillToFromIndividuals->ExecSQL();
      // Its prepared statements hold the memory table until they are let go.
      FBilling.QueryUpdateBillToFromIndividuals->Close();
      FBilling.QueryUpdateBillToFromIndividuals->UnPrepare();
      DropBillToContacts();
      FBilling.QueryUpdateBlankCustomerType->ExecSQL();
      InsertClients();
      FBilling.QueryUpdateCustomersFromFunders->ExecSQL();
      InsertFunders();
      FBilling.QueryUpdateClientType->ExecSQL();
    } catch (const std::exception& E) {
      LogException("TFormARSystem.ActionSynchronizeClientsExecute", std::current_exception());
      FCore.Prompt().Show(pkError, E.what());
      // The error has been shown already; it is passed on so that the caller knows the run failed.
      throw;
    }
  }
  FCore.Prompt().Show(pkInformation, SyncCompletedText);
}

// Inserts the missing items of one kind, plain or pledge. The list is read in full and closed
// before the first insert. Unlike InsertCustomers, it deals with a failed reservation itself and
// returns, so the caller goes on to its next step.
void TBillingSync::InsertItems(bool Pledges) {
  struct TNewItem {
    int32_t ItemID;
    std::string Description;
    TCurrency Price;
    int32_t TypeID;
  };
  std::vector<TNewItem> Rows;
  TCairnQuery& List =
      Pledges ? *FBilling.QueryGetItemsNotPledgeItem : *FBilling.QueryGetItemsNotItem;
  FCore.OpenQuery(List);
  for (List.First(); !List.Eof(); List.Next())
    Rows.push_back({List.FieldByName("Item_ID")->AsInteger(), NullableText(List, "ItemDescription"),
                    List.FieldByName("UnitPrice")->AsCurrency(),
                    List.FieldByName("ItemTypeID")->AsInteger()});
  List.Close();
  if (Rows.empty()) return;
  const int32_t Count = static_cast<int32_t>(Rows.size());
  int32_t NextID = 0;
  try {
    NextID = ReserveIDs(false, Count);
  } catch (const std::exception& E) {
    // Without a block of IDs the items would take IDs in use: the step is left for the next run.
    LogException("TFormARSystem.ActionSynchronizeItemsExecute", std::current_exception());
    FCore.Prompt().Show(pkError, E.what());
    return;
  }
  TCairnQuery& Insert = *FBilling.QueryInsertItem;
  if (!Insert.Prepared()) Insert.Prepare();
  TNoticeProgress Notice(FCore, Pledges ? "Synchronizing pledge items" : "Synchronizing items",
                         Count, false);
  for (int32_t I = 0; I < Count; ++I) {
    const TNewItem& Item = Rows[static_cast<size_t>(I)];
    Insert.ParamByName("ItemID").SetAsInteger(NextID++);
    // Core item 42 becomes "42" as a plain item and "P42" as a pledge item, two rows with IDs of
    // their own. The pledge write-off recognises its lines by this "P", so the prefix must not
    // change on one side only.
    SetText(Insert, "ItemNo", (Pledges ? "P" : "") + std::to_string(Item.ItemID));
    SetText(Insert, "ItemDescription", Item.Description);
    Insert.ParamByName("UnitPrice").SetAsCurrency(Item.Price);
    Insert.ParamByName("ItemTypeID").SetAsInteger(Item.TypeID);
    Insert.ParamByName("Suspended").SetAsBoolean(false);
    Insert.ExecSQL();
    Notice.Step(Item.Description);
    Progress(I + 1, Count);
  }
}

// Opens the list that InsertItems(false) works from and only asks whether it has a row. The close
// goes through CloseQuietly because it runs in a scope guard.
bool TBillingSync::HasNewCoreItems() {
  TCairnQuery& New = *FBilling.QueryGetItemsNotItem;
  FCore.OpenQuery(New);
  TScopeExit Close([&] { CloseQuietly(New); });
  return !New.IsEmpty();
}

void TBillingSync::SynchronizeItems() {
  // To be called only from inside a handler, since it logs the exception being handled at that
  // moment.
  const auto Failed = [this](const std::exception& E) {
    LogException("TFormARSystem.ActionSynchronizeItemsExecute", std::current_exception());
    FCore.Prompt().Show(pkError, E.what());
  };
  {
    if (OnBusy) OnBusy(true);
    Progress(0, 0);
    const std::vector<TCairnQuery*> Queries = {
        FBilling.QueryUpdateItemFromItems.get(), FBilling.QueryUpdatePledgeItemFromItems.get(),
        FBilling.QueryGetItemsNotItem.get(), FBilling.QueryGetItemsNotPledgeItem.get(),
        FBilling.QueryInsertItem.get()};
    TScopeExit Done([&] { EndRun(Queries); });
    try {
      SecurityCheck(FCore, "SynchronizeItems", "Synchronize Items", rkWrite);
      if (!BillingTablesPresent({"Item", "ItemCtl"})) return;
      for (TCairnQuery* Refresh : {FBilling.QueryUpdateItemFromItems.get(),
                                   FBilling.QueryUpdatePledgeItemFromItems.get()}) {
        // Each refresh has its own handler: when one fails, the error is shown, and the other
        // refresh and the inserts still run.
        try {
          Refresh->ExecSQL();
        } catch (const std::exception& E) {
          Failed(E);
        }
      }
      InsertItems(false);
      InsertItems(true);
    } catch (const std::exception& E) {
      Failed(E);
      // Leaves without the completion message. The error is not raised again, so the caller of
      // this run, unlike that of SynchronizeClients, learns of it only through the prompt and the
      // log.
      return;
    }
  }
  FCore.Prompt().Show(pkInformation, SyncCompletedText);
}

}  // namespace bv
