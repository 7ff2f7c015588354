// Two clients of one database through the access components: each logs in, opens the database
// and a table, reads and writes records and queries it with SQL; each sees what the other one
// committed, and logging out ends the session. Run on local sessions and on remote sessions of the
// server program.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/sql/statement_manager.h"
#include "engine/support/byte_order.h"
#include "tests/engine/access/session_kind_fixture.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn::testing {
namespace {

// One order as the test reads it back.
struct TOrder {
  int32_t ID = 0;
  std::string Dish;
  int32_t Quantity = 0;
  bool operator==(const TOrder&) const = default;
};

// GoogleTest uses this operator to print orders in a failed comparison, so order 2 shows as "2 Pie
// x5" instead of as raw bytes.
std::ostream& operator<<(std::ostream& Out, const TOrder& Order) {
  return Out << Order.ID << " " << Order.Dish << " x" << Order.Quantity;
}

// A client: its session, its database and a cursor on "Orders".
class TClient {
 public:
  // Aim names and aims the session, Place binds the database to it.
  TClient(std::string_view Name, const std::function<void(TCairnSession&, std::string_view)>& Aim,
          const std::function<void(TCairnDatabase&, std::string_view)>& Place) {
    Aim(Session, Name);
    Place(Database, Name);
  }
  // Undoes OpenOrders in reverse, the cursor first because it was built on the database's handle.
  // It also runs for a client whose test has already dropped the cursor and closed the session, so
  // these steps must stay repeatable.
  ~TClient() {
    Cursor.reset();
    Database.Close();
    Session.Close();
  }

  // Call this before any method that touches records: Cursor is null until it has run.
  void OpenOrders() {
    Session.Open();
    Database.Open();
    // The handle is taken only after Open, and the cursor must not outlive it.
    Cursor = std::make_unique<TCairnCursor>(*Database.Handle());
    Cursor->SetTableName("Orders");
    Cursor->OpenCursor();
  }

  std::vector<uint8_t> NewRecord(const TOrder& Order) {
    std::vector<uint8_t> record(Cursor->RecordSize(), 0);
    Cursor->InitRecord(record);
    Put(record, Order);
    return record;
  }
  // Overwrites just the three fields inside an existing record image, so it serves both a fresh
  // record from NewRecord and one fetched by Change. The field numbers are those the fixture gives
  // the table: 1 ID, 2 Dish, 3 Quantity.
  void Put(std::vector<uint8_t>& Record, const TOrder& Order) {
    std::array<uint8_t, 4> number{};
    PutI32LE(number, 0, Order.ID);
    Cursor->PutField(1, Record, std::span<const uint8_t>(number));
    // The span covers the characters alone, without a terminating zero. The column is defined with
    // length 20, so keep test dishes within that.
    Cursor->PutField(2, Record,
                     std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Order.Dish.data()),
                                              Order.Dish.size()));
    PutI32LE(number, 0, Order.Quantity);
    Cursor->PutField(3, Record, std::span<const uint8_t>(number));
  }
  TOrder Read(const std::vector<uint8_t>& Record) {
    TOrder order;
    bool blank = false;
    std::array<uint8_t, 4> number{};
    Cursor->GetField(1, Record, number, blank);
    order.ID = GetI32LE(number, 0);
    // Twenty characters plus one zero byte. The buffer starts zeroed, and the conversion to a
    // string below stops at the first zero.
    std::array<uint8_t, 21> text{};
    Cursor->GetField(2, Record, text, blank);
    order.Dish = reinterpret_cast<const char*>(text.data());
    Cursor->GetField(3, Record, number, blank);
    order.Quantity = GetI32LE(number, 0);
    return order;
  }
  void Append(const TOrder& Order) {
    std::vector<uint8_t> record = NewRecord(Order);
    Cursor->AppendRecord(record);
  }
  // Every order in ID order, as the server (or the files) hold them now.
  std::vector<TOrder> Orders() {
    // Without the refresh the cursor could answer from what it read earlier and miss the other
    // client's commits.
    Cursor->Refresh();
    Cursor->SetToBegin();
    std::vector<TOrder> found;
    std::vector<uint8_t> record(Cursor->RecordSize(), 0);
    while (Cursor->GetNextRecord(record) == 0) found.push_back(Read(record));
    return found;
  }
  // Positions on the order and changes it (Change null: deletes it).
  void Change(int32_t ID, const std::function<void(TOrder&)>& Change) {
    Cursor->Refresh();
    Cursor->SetToBegin();
    std::vector<uint8_t> record(Cursor->RecordSize(), 0);
    while (Cursor->GetNextRecord(record) == 0) {
      TOrder order = Read(record);
      if (order.ID != ID) continue;
      // An empty std::function tests as false, which is how a caller passing {} asks for deletion.
      // The scan has just stopped on the wanted record, so the cursor is already positioned on it.
      if (!Change) return Cursor->DeleteRecord(record);
      // ASSERT_EQ and FAIL return from the enclosing function, so this method must stay void. They
      // leave only Change; the calling test carries on with the failure recorded.
      ASSERT_EQ(Cursor->GetCurrentRecord(record, true), 0);
      Change(order);
      Put(record, order);
      return Cursor->ModifyRecord(record);
    }
    FAIL() << "no order " << ID;
  }

  // Members are destroyed in reverse order of declaration, so this order keeps the session alive
  // longer than the database, and the database longer than the cursor.
  TCairnSession Session;
  TCairnDatabase Database;
  std::unique_ptr<TCairnCursor> Cursor;
};

class TwoClients : public TSessionKindTest {
 protected:
  // GoogleTest builds a new fixture for each test, so the table is created anew every time, before
  // any client opens it.
  TwoClients() {
    std::vector<TCairnFieldDefinition> fields = {MakeField(1, "ID", dtInteger),
                                                 MakeField(2, "Dish", dtString, 20),
                                                 MakeField(3, "Quantity", dtInteger)};
    LayOutFields(fields);
    std::array<TCairnIndexDefinition, IndexDefinitionCount> indexes{};
    // The nameless index on ID is the one that makes a second order with the same ID fail with a
    // key violation.
    indexes[0] = MakeIndex("", fields, {1}, true);
    indexes[FullTextIndexPos] = EmptyFullTextIndexDefinition();
    CreateTable("Orders", fields, 0, indexes);
  }

  // Both clients are placed on the same "Agency" database and differ only in name. The lambdas
  // capture the fixture but run only inside the TClient constructor, which does not keep them.
  std::unique_ptr<TClient> Client(std::string_view Name) {
    return std::make_unique<TClient>(
        Name, [this](TCairnSession& S, std::string_view N) { Aim(S, N); },
        [this](TCairnDatabase& D, std::string_view N) { Place(D, "Agency", N); });
  }
};

TEST_P(TwoClients, EachSeesTheRecordsTheOtherWrote) {
  auto first = Client("First");
  first->OpenOrders();
  if (Remote()) {
    EXPECT_EQ(first->Session.CurrentRemoteUser(), FServer->UserName());
    EXPECT_NE(first->Session.CurrentRemoteID(), 0);
  }
  first->Append({1, "Leek soup", 2});
  first->Append({2, "Pie", 1});
  first->Append({3, "Stew", 4});
  EXPECT_EQ(first->Orders(),
            (std::vector<TOrder>{{1, "Leek soup", 2}, {2, "Pie", 1}, {3, "Stew", 4}}));

  auto second = Client("Second");
  second->OpenOrders();
  if (Remote()) EXPECT_NE(second->Session.CurrentRemoteID(), first->Session.CurrentRemoteID());
  EXPECT_EQ(second->Orders(), first->Orders());

  // Changes go both ways.
  second->Change(2, [](TOrder& Order) { Order.Quantity = 5; });
  // The empty braces become a null Change, so order 3 is deleted.
  second->Change(3, {});
  second->Append({4, "Trifle", 1});
  EXPECT_EQ(first->Orders(),
            (std::vector<TOrder>{{1, "Leek soup", 2}, {2, "Pie", 5}, {4, "Trifle", 1}}));
  first->Change(1, [](TOrder& Order) { Order.Dish = "Onion soup"; });
  EXPECT_EQ(second->Orders().front(), (TOrder{1, "Onion soup", 2}));

  // A key taken by the other client is refused.
  EXPECT_EQ(EngineErrorOf([&] { first->Append({4, "Again", 1}); }), CAIRN_KEYVIOL);

  // Logging out ends the session; what it wrote stays for the other.
  first->Cursor.reset();
  // Only the session is closed here; the checks below expect the database to be disconnected along
  // with it.
  first->Session.Close();
  EXPECT_FALSE(first->Session.Active());
  EXPECT_FALSE(first->Database.Connected());
  EXPECT_EQ(first->Session.CurrentRemoteID(), 0);
  // Orders 1, 2 and 4 remain: three appended, one deleted, one added, and the refused duplicate
  // left nothing behind.
  EXPECT_EQ(second->Orders().size(), 3u);
}

// The two attempts use different IDs, so if the rolled back order 7 survived, it would show up
// beside order 8 in the last comparison.
TEST_P(TwoClients, ATransactionIsSeenByTheOtherOnlyOnceCommitted) {
  auto first = Client("First");
  auto second = Client("Second");
  first->OpenOrders();
  second->OpenOrders();
  first->Database.StartTransaction();
  first->Append({7, "Curry", 3});
  first->Database.Rollback();
  EXPECT_TRUE(second->Orders().empty());
  first->Database.StartTransaction();
  first->Append({8, "Dhal", 2});
  first->Database.Commit();
  EXPECT_EQ(second->Orders(), (std::vector<TOrder>{{8, "Dhal", 2}}));
}

TEST_P(TwoClients, AQueryReadsWhatTheOtherClientWrote) {
  auto first = Client("First");
  auto second = Client("Second");
  first->OpenOrders();
  second->OpenOrders();
  // The dishes of the large orders, in the result's own cursor.
  auto largeOrders = [&] {
    // A new statement is prepared on each call, so every call queries the table as it stands then.
    // The dishes are copied into strings before the manager goes out of scope.
    TCairnStatementManager statement(*second->Database.Handle());
    statement.PrepareStatement("SELECT ID, Dish FROM Orders WHERE Quantity > 5 ORDER BY ID");
    TCairnCursor* result = nullptr;
    std::string plan;
    EXPECT_TRUE(statement.ExecuteStatement(result, 0, {}, {}, {}, false, plan));
    std::vector<std::string> dishes;
    // EXPECT_TRUE does not stop the lambda, so a failed query must be kept from dereferencing a
    // null result.
    if (result == nullptr) return dishes;
    std::vector<uint8_t> record(result->RecordSize(), 0);
    result->SetToBegin();
    while (result->GetNextRecord(record) == 0) {
      std::array<uint8_t, 21> text{};
      bool blank = false;
      // Field numbers here count the selected columns: Dish is the second in the SELECT list.
      result->GetField(2, record, text, blank);
      dishes.emplace_back(reinterpret_cast<const char*>(text.data()));
    }
    return dishes;
  };
  EXPECT_TRUE(largeOrders().empty());
  first->Append({1, "Broth", 2});
  first->Append({2, "Hash", 12});
  EXPECT_EQ(largeOrders(), (std::vector<std::string>{"Hash"}));
  first->Append({3, "Stew", 9});
  // Raising Broth from 2 to 6 moves it past the strict "> 5" limit, so the query must pick up a
  // modified record as well as the appended Stew.
  first->Change(1, [](TOrder& Order) { Order.Quantity = 6; });
  EXPECT_EQ(largeOrders(), (std::vector<std::string>{"Broth", "Hash", "Stew"}));
}

// TEST_P only defines the tests; they run once instantiated with parameters, here one run per
// session kind.
INSTANTIATE_FOR_SESSION_KINDS(TwoClients);

}  // namespace
}  // namespace cairn::testing
