#pragma once
// The synchronisation of billing customers and items with the core tables. Every client with a
// client code and every funding source becomes a billing customer (CustomerNo the Client_ID or
// the Fund_CD, CustomerType "C" or "F"); every core meal item becomes a billing item (ItemNo
// its Item_ID as text) with a pledge twin ("P" and the same number, the description followed by
// ", Pledge"). Names, addresses, descriptions and prices flow from the core to billing, never
// back; a second run inserts nothing. The statements are the billing data module's queries
// (sync_statements.h).
//
// A run shows its inserts in the notice window's modal progress (the data module's hooks) and
// reports the percent of each insert step to OnProgress (the billing main window's status bar;
// 0 again at the end). Both runs change data: they ask the rights gate first.
//
// Both runs first look for the billing tables they use; when one is missing (deleted since the
// billing window was opened) the user is told so and nothing is written.
//
// Customers: a failure stops the run where it is (the rows inserted so far stay, and the next
// run goes on from there), is shown, logged and raised again. Items: a failure of a refresh or
// of the ID reservation is shown and the run goes on with its next step; any other is shown.
//
//   TBillingSync Sync(Billing);
//   Sync.OnProgress = [&](int Percent) { Bar->setValue(Percent); };
//   Sync.SynchronizeClients();
//
// Thread contract: the user-interface thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;
class TDataModuleCorvestra;

inline constexpr std::string_view SyncCompletedText = "Succesfully completed the synchronization.";
inline constexpr std::string_view NewDeliveryItemText =
    "It appears that a new delivery item has been created.\r\nPlease wait while the Corvestra "
    "items are synchronized with Brondevalle...";

// A run finds a billing table it needs missing (deleted since the billing window opened it):
// nothing is written.
std::string BillingTablesMissingText(const std::vector<std::string>& Tables);

class TBillingSync {
 public:
  explicit TBillingSync(TDataModuleCorvestra& Billing);

  std::function<void(int Percent)> OnProgress;
  // The hourglass for the length of a run.
  std::function<void(bool Busy)> OnBusy;

  // ActionSynchronizeClientsExecute: the next-ID check, the refresh of client customers and of
  // their Bill-To addresses, the missing customer types, the new client customers, the refresh
  // and the new funder customers, the types by number; then SyncCompletedText.
  void SynchronizeClients();
  // ActionSynchronizeItemsExecute: the refresh of mirrored items and of pledge twins whose
  // description or price differs, then the new items and the new twins; then SyncCompletedText.
  void SynchronizeItems();
  // Whether a core item has no billing item yet.
  bool HasNewCoreItems();

  // The next customer ID of CustCtl (1 when it holds none), the row left as it was.
  int32_t GetCustomerID();
  // Moves CustCtl's next customer ID on past a block of Count IDs taken by GetCustomerID, and
  // one more: the ID right after the block stays untaken. Nothing for a Count of 0 or less.
  void SetCustomerID(int32_t Count);

 private:
  // The first ID of a block of Count IDs taken from a control row's Field in one locked round
  // (none reads as 1): the field moves on by Count + 1, as GetCustomerID and SetCustomerID
  // together move it, without another workstation taking IDs in between.
  int32_t ReserveIDs(bool Customers, int32_t Count);
  // Whether the billing tables a run reads and writes are all there; otherwise the user is told
  // which are missing and what to do.
  bool BillingTablesPresent(std::initializer_list<std::string_view> Tables);
  void CheckNextCustomerID();
  void DropBillToContacts();
  // A customer the run inserts: the billing address (line 1, line 2, city, state, ZIP) and the
  // ship-to name and address.
  struct TNewCustomer {
    std::string CustomerNo, CustomerName, Contact, Phone, Fax, EMail;
    std::array<std::string, 5> Address;
    std::array<std::string, 6> ShipTo;
  };
  void InsertClients();
  void InsertFunders();
  // Under IDs of a block of their own, with the organisation's net days and the fixed values of a
  // new customer (currency 1, statements printed, backorders allowed).
  void InsertCustomers(const std::vector<TNewCustomer>& Customers, std::string_view Title,
                       std::string_view Type);
  void InsertItems(bool Pledges);
  void Progress(int64_t Done, int64_t Total);
  // The end of every run: the queries closed, the progress at 0, the hourglass gone.
  void EndRun(const std::vector<cairn::TCairnQuery*>& Queries) noexcept;
  TDataModuleCorvestra& FBilling;
  TDataModule1& FCore;
};

}  // namespace bv
