// What the engine datasets answer a provider over the menu table: update errors with engine
// codes, the per-record handler, the database's transactions and statements with the
// database-use flag they hold, and the update object's statements filled from a delta.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/access/dataset/client_dataset.h"
#include "engine/access/query.h"
#include "engine/storage/errors.h"
#include "tests/engine/access/data_set_edit_fixture.h"

namespace cairn::testing {
namespace {

constexpr uint16_t ProviderFlag = 1u << 6;

// Gives each kind's statement.
class TMenuUpdateObject : public TCairnDataSetUpdateObject {
 public:
  std::string SQL[3];  // by TUpdateType
  std::string GetSQL(TUpdateType UpdateKind) override { return SQL[UpdateKind]; }
};

class DataSetProvider : public MenuTest {
 protected:
  DataSetProvider() {
    CreateMenu(MenuRows);
    OpenMenu(Menu);
    Provider.SetDataSet(&Menu);
    Client.SetProvider(&Provider);
  }

  std::string NameOf(int32_t Id) {
    TMenuDataSet Reader;
    Reader.SetSessionName("Work");
    OpenMenu(Reader);
    return Reader.Locate("ID", Variant(Id), {}) ? Name(Reader) : "(gone)";
  }

  TDataSetProvider Provider;
  TClientDataSet Client;
};

TEST_P(DataSetProvider, EngineErrorsBecomeUpdateErrorsWithTheirCodes) {
  const EUpdateError Prev("earlier", "", 8708, 0, nullptr);
  try {
    // A second record of the name ByName keeps unique.
    Menu.Append();
    Menu.FieldByName("Name")->SetAsString("SOUP");
    Menu.Post();
    ADD_FAILURE() << "posted a duplicate";
  } catch (const ECairnEngineError& E) {
    Menu.Cancel();
    const std::unique_ptr<EUpdateError> Error = Menu.PSGetUpdateException(E, &Prev);
    EXPECT_EQ(Error->ErrorCode(), CAIRN_KEYVIOL);
    EXPECT_EQ(Error->Message(), E.Message());
    EXPECT_EQ(Error->Context(), "");
    EXPECT_EQ(Error->PreviousError(), 8708);
    EXPECT_THROW(std::rethrow_exception(Error->OriginalException()), ECairnEngineError);
  }
  try {
    throw EDatabaseError("not the engine's");
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(Menu.PSGetUpdateException(E, nullptr)->ErrorCode(), 0);
  }
  EXPECT_TRUE(Menu.PSIsSQLSupported());
  EXPECT_FALSE(Menu.PSIsSQLBased());
  EXPECT_EQ(Menu.PSGetQuoteChar(), "\"");
}

TEST_P(DataSetProvider, TransactionsHoldTheDatabaseUntilTheyEnd) {
  EXPECT_FALSE(Menu.PSInTransaction());
  for (const bool Commit : {true, false}) {
    SCOPED_TRACE(Commit ? "commit" : "rollback");
    Menu.PSStartTransaction();
    EXPECT_TRUE(Menu.PSInTransaction());
    EXPECT_NE(Menu.DBFlags() & ProviderFlag, 0);
    // A statement inside leaves the transaction's hold in place.
    const std::string NewName = Commit ? "BROTH" : "STEW";
    EXPECT_EQ(
        Menu.PSExecuteStatement("UPDATE Menu SET Name = '" + NewName + "' WHERE ID = 1", nullptr),
        1);
    EXPECT_NE(Menu.DBFlags() & ProviderFlag, 0);
    Menu.PSEndTransaction(Commit);
    EXPECT_FALSE(Menu.PSInTransaction());
    EXPECT_EQ(Menu.DBFlags() & ProviderFlag, 0);
    // The commit kept BROTH; the rollback took STEW back.
    EXPECT_EQ(NameOf(1), "BROTH");
  }
  // No transaction to end: the error, and the database let go all the same.
  Menu.SetDatabaseFlag(6, true);
  EXPECT_EQ(ComponentErrorOf([&] { Menu.PSEndTransaction(true); }),
            "Database 'Data' has no active transaction");
  EXPECT_EQ(Menu.DBFlags() & ProviderFlag, 0);

  TMenuDataSet Lost;
  Lost.SetSessionName("Nowhere");
  Lost.SetDatabaseName("Data");
  EXPECT_EQ(ComponentErrorOf([&] { Lost.PSInTransaction(); }),
            "Session name 'Nowhere' is not valid");
}

TEST_P(DataSetProvider, StatementsTakeValuesInOrderAndLetTheDatabaseGo) {
  TParams Params;
  Params.Add("Name", ftString, Variant("BROTH"));
  Params.Add("OLD_Name", ftString, Variant("SOUP"));
  EXPECT_EQ(Menu.PSExecuteStatement("UPDATE Menu SET Name = ? WHERE Name = ?", &Params), 1);
  EXPECT_EQ(Menu.DBFlags() & ProviderFlag, 0);
  EXPECT_EQ(NameOf(1), "BROTH");
  EXPECT_EQ(Menu.PSExecuteStatement("UPDATE Menu SET Name = ? WHERE Name = ?", &Params), 0);

  std::unique_ptr<TDataSet> Result;
  Menu.PSExecuteStatement("SELECT Name FROM Menu WHERE Kind = 2 ORDER BY Name", nullptr, Result);
  ASSERT_NE(Result, nullptr);
  EXPECT_NE(dynamic_cast<TCairnQuery*>(Result.get()), nullptr);
  EXPECT_EQ(Menu.DBFlags() & ProviderFlag, 0);
  // A failing statement lets the database go too.
  EXPECT_NE(EngineErrorOf([&] { Menu.PSExecuteStatement("UPDATE Nothing SET X = 1", nullptr); }),
            0);
  EXPECT_EQ(Menu.DBFlags() & ProviderFlag, 0);
}

TEST_P(DataSetProvider, TheHandlerAndTheUpdateObjectApplyRecords) {
  Client.Open();
  ASSERT_TRUE(Client.Locate("Name", Variant("SOUP"), {}));
  Client.Edit();
  Client.FieldByName("Name")->SetAsString("BROTH");
  Client.Post();
  std::unique_ptr<TDeltaDataSet> Delta = Client.Delta();

  // Without handler or update object the dataset leaves the record to the provider.
  EXPECT_FALSE(Menu.PSUpdateRecord(ukModify, *Delta));
  std::vector<TUpdateKind> Kinds;
  Menu.SetOnUpdateRecord([&](TDataSet& D, TUpdateKind Kind, TUpdateAction& Action) {
    EXPECT_EQ(&D, Delta.get());
    EXPECT_EQ(Action, uaFail);
    Kinds.push_back(Kind);
    Action = Kinds.size() == 1 ? uaSkip : uaApplied;
  });
  EXPECT_FALSE(Menu.PSUpdateRecord(ukModify, *Delta));
  EXPECT_TRUE(Menu.PSUpdateRecord(ukModify, *Delta));
  EXPECT_EQ(Kinds, (std::vector<TUpdateKind>{ukModify, ukModify}));
  Menu.SetOnUpdateRecord(nullptr);

  TMenuUpdateObject Update;
  Update.SQL[utUpdate] =
      "UPDATE Menu SET Name = :Name, Kind = :Kind WHERE ID = :Old_ID AND Name = :OLD_NAME "
      "AND :Nothing::INTEGER IS NULL";
  Menu.SetUpdateObject(&Update);
  EXPECT_EQ(Update.DataSet(), &Menu);
  // No statement for the kind: not applied here.
  EXPECT_FALSE(Menu.PSUpdateRecord(ukDelete, *Delta));
  EXPECT_TRUE(Menu.PSUpdateRecord(ukModify, *Delta));
  EXPECT_EQ(NameOf(1), "BROTH");
  EXPECT_EQ(Menu.DBFlags() & ProviderFlag, 0);
  // Applied again: the old name no longer matches.
  EXPECT_EQ(ComponentErrorOf([&] { Menu.PSUpdateRecord(ukModify, *Delta); }), SRecordChanged);

  // The update object serves one dataset at a time.
  TMenuDataSet Second;
  Second.SetSessionName("Work");
  Second.SetUpdateObject(&Update);
  EXPECT_EQ(Update.DataSet(), &Second);
  EXPECT_EQ(Menu.UpdateObject(), nullptr);
}

TEST_P(DataSetProvider, ResetReadsTheTableAgain) {
  Menu.Last();
  TMenuDataSet Other;
  Other.SetSessionName("Work");
  OpenMenu(Other);
  Other.Append();
  Other.FieldByName("Name")->SetAsString("FLAN");
  Other.Post();
  Client.Open();  // the open source: reset, then read from the first record
  EXPECT_EQ(Client.RecordCount(), static_cast<int32_t>(MenuRows.size()) + 1);
  EXPECT_TRUE(Menu.Active());
}

INSTANTIATE_FOR_SESSION_KINDS(DataSetProvider);

}  // namespace
}  // namespace cairn::testing
