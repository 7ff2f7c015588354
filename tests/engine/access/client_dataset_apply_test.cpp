// From a query through the provider into a client dataset and back: the copy is edited, its
// delta is resolved by statements on the query's table, and the changes another user got in
// first are reported with their codes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/access/dataset/client_dataset.h"
#include "engine/access/query.h"
#include "engine/storage/errors.h"
#include "tests/engine/access/data_set_edit_fixture.h"

namespace cairn::testing {
namespace {

// The query as a provider reads it: the table to resolve to and the order, from its SQL text.
class TProvidedQuery : public TCairnQuery {
 public:
  std::string PSGetTableName() override { return GetTableNameFromSQL(SQLText()); }
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override {
    const std::string Fields = GetOrderFieldsFromSQL(SQLText());
    if (Fields.empty()) return nullptr;
    auto Order = std::make_unique<TIndexDef>();
    Order->SetFields(Fields);
    return Order;
  }
  std::string PSGetKeyFields() override { return "ID"; }
};

class ClientDataSetApply : public MenuTest {
 protected:
  ClientDataSetApply() {
    CreateMenu(MenuRows);
    Query.SetSessionName("Work");
    Query.SetDatabaseName("Data");
    Query.SetSQLText("SELECT ID, Name, Kind FROM Menu WHERE Kind <= 2 ORDER BY Name");
    Provider.SetDataSet(&Query);
    Provider.SetUpdateMode(upWhereChanged);
    Client.SetProvider(&Provider);
  }

  std::vector<std::string> TableNames() {
    TMenuDataSet Reader;
    Reader.SetSessionName("Work");
    OpenMenu(Reader);
    return Names(Reader);
  }

  std::vector<std::string> ClientNames() {
    std::vector<std::string> Result;
    for (Client.First(); !Client.Eof(); Client.Next())
      Result.push_back(Client.FieldByName("Name")->AsString());
    return Result;
  }

  void Rename(TDataSet& DataSet, const char* From, const char* To) {
    ASSERT_TRUE(DataSet.Locate("Name", Variant(From), {}));
    DataSet.Edit();
    DataSet.FieldByName("Name")->SetAsString(To);
    DataSet.Post();
  }

  TProvidedQuery Query;
  TDataSetProvider Provider;
  TClientDataSet Client;
};

TEST_P(ClientDataSetApply, TheCopyIsEditedAndItsChangesReachTheTable) {
  Client.Open();
  EXPECT_FALSE(Query.Active());
  EXPECT_EQ(ClientNames(),
            (std::vector<std::string>{"OMELETTE", "SMITH PIE", "SOUP", "Smithson tart"}));
  Rename(Client, "SOUP", "BROTH");
  ASSERT_TRUE(Client.Locate("Name", Variant("SMITH PIE"), {}));
  Client.Delete();
  Client.Append();
  Client.FieldByName("ID")->SetAsInteger(10);
  Client.FieldByName("Name")->SetAsString("FLAN");
  Client.FieldByName("Kind")->SetAsInteger(2);
  Client.Post();
  EXPECT_EQ(Client.ChangeCount(), 3);

  EXPECT_EQ(Client.ApplyUpdates(0), 0);
  EXPECT_EQ(Client.ChangeCount(), 0);
  EXPECT_EQ(TableNames(),
            (std::vector<std::string>{"BROTH", "Smithson tart", "OMELETTE", "CUSTARD", "FLAN"}));
  // Read again, the copy shows what the table now holds.
  Client.Close();
  Client.Open();
  EXPECT_EQ(ClientNames(),
            (std::vector<std::string>{"BROTH", "FLAN", "OMELETTE", "Smithson tart"}));
}

TEST_P(ClientDataSetApply, ConflictsAreReportedWithTheirCodes) {
  Client.Open();
  Rename(Client, "SOUP", "BROTH");
  Rename(Client, "OMELETTE", "CUSTARD");  // the table's unique ByName holds CUSTARD already
  Rename(Client, "Smithson tart", "TART");
  // Another user renames Smithson tart first.
  TMenuDataSet Other;
  Other.SetSessionName("Work");
  OpenMenu(Other);
  Rename(Other, "Smithson tart", "TRIFLE");

  std::vector<std::string> Reported;
  Client.SetOnReconcileError(
      [&](TClientDataSet&, EUpdateError& E, TUpdateKind Kind, TReconcileAction& Action) {
        EXPECT_EQ(Kind, ukModify);
        Reported.push_back(std::to_string(E.ErrorCode()) + " " + E.Message().substr(0, 6));
        Action = raSkip;
      });
  EXPECT_EQ(Client.ApplyUpdates(-1), 2);
  EXPECT_EQ(Reported,
            (std::vector<std::string>{std::to_string(CAIRN_KEYVIOL) + " Cairn ", "0 Record"}));
  // The one without a conflict is in the table; the others wait in the log.
  EXPECT_EQ(TableNames(),
            (std::vector<std::string>{"BROTH", "SMITH PIE", "TRIFLE", "OMELETTE", "CUSTARD"}));
  EXPECT_EQ(Client.ChangeCount(), 2);

  // Any failure at all rolls the whole resolve back when none is allowed.
  Rename(Client, "BROTH", "STEW");
  EXPECT_EQ(Client.ApplyUpdates(0), 1);
  EXPECT_EQ(TableNames()[0], "BROTH");
  EXPECT_EQ(Client.ChangeCount(), 3);
}

INSTANTIATE_FOR_SESSION_KINDS(ClientDataSetApply);

}  // namespace
}  // namespace cairn::testing
