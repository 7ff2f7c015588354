// The client dataset and the provider over the in-memory test dataset: loading, the change
// log, the delta, resolving by editing the source and by statements, failures with their codes
// and the client's answers to them; and the table and order read from SELECT texts.

#include "engine/access/dataset/client_dataset.h"

#include <gtest/gtest.h>

#include "engine/access/dataset/db_errors.h"
#include "test_dataset_helpers.h"

namespace cairn::test {
namespace {

using TTexts = std::vector<std::string>;

// PIE has null notes, which several tests need to tell null from empty text and to look up records
// with missing values.
std::shared_ptr<TTestTable> Menu() {
  return MakeTable({{"ID", ftInteger}, {"Name", ftString, 20}, {"Notes", ftMemo}},
                   {{1, "SOUP", "Hot"}, {2, "PIE", Null()}, {3, "TART", "Sweet"}});
}

TTexts Texts(const std::shared_ptr<TTestTable>& Table, std::string_view Field) {
  // A new dataset is opened on the table for every call, so the result is what the table holds and
  // not what an open dataset has buffered.
  TTestDataSet Reader(Table);
  Reader.Open();
  return ColumnTexts(Reader, Field);
}

// A source that runs statements: each one is recorded with its values, and answers the rows
// Affected gives (1 unless set).
class TStatementSource : public TTestDataSet, public TProviderSupport {
 public:
  using TTestDataSet::TTestDataSet;
  struct TRun {
    std::string SQL;
    std::vector<std::string> Values;  // "name=text", Null as "name=NULL"
  };
  // The runs are only recorded and the table stays untouched, so the same changes can be resolved
  // repeatedly against this source.
  std::vector<TRun> Runs;
  std::vector<std::string> Transactions;
  // The provider takes the returned row count as the outcome: 1 means that the record was found, 0
  // that it no longer matches.
  std::function<int32_t(const TRun&)> Affected;
  std::string Keys;
  bool InTransaction = false;

  int32_t PSExecuteStatement(std::string_view ASQL, const TParams* AParams) override {
    TRun Run{std::string(ASQL), {}};
    // The parameter list may be null, so it is tested in the loop condition before its count is
    // read.
    for (int32_t I = 0; AParams && I < AParams->Count(); ++I) {
      const TParam& P = (*AParams)[I];
      Run.Values.push_back(P.Name + "=" + (P.IsNull() ? "NULL" : P.Value.AsString()));
    }
    Runs.push_back(Run);
    return Affected ? Affected(Run) : 1;
  }
  std::string PSGetTableName() override { return "Menu"; }
  std::string PSGetQuoteChar() override { return "\""; }
  std::string PSGetKeyFields() override { return Keys; }
  bool PSInTransaction() override { return InTransaction; }
  void PSStartTransaction() override { Transactions.push_back("start"); }
  void PSEndTransaction(bool Commit) override {
    Transactions.push_back(Commit ? "commit" : "rollback");
  }
};

class ClientDataSetTest : public ::testing::Test {
 protected:
  // The members are built in the order of declaration: the table, the source on it, then the
  // provider and the client. They go in reverse, so the client is destroyed before what it reads
  // from.
  ClientDataSetTest() : Table(Menu()), Source(Table) {
    Provider.SetDataSet(&Source);
    Client.SetProvider(&Provider);
  }

  // SOUP renamed BROTH, PIE given notes, TART deleted, FLAN inserted.
  void ChangeEach() {
    // A failed assertion here leaves only this method and the calling test carries on, so an error
    // in locating a record also shows up in the later checks.
    ASSERT_TRUE(Client.Locate("Name", Variant("SOUP"), {}));
    Client.Edit();
    Client.FieldByName("Name")->SetAsString("BROTH");
    Client.Post();
    ASSERT_TRUE(Client.Locate("Name", Variant("PIE"), {}));
    Client.Edit();
    Client.FieldByName("Notes")->SetAsString("Crust");
    Client.Post();
    ASSERT_TRUE(Client.Locate("Name", Variant("TART"), {}));
    Client.Delete();
    // The inserted record is given no notes, so tests of it also cover a field left null by an
    // insert.
    Client.Append();
    Client.FieldByName("ID")->SetAsInteger(4);
    Client.FieldByName("Name")->SetAsString("FLAN");
    Client.Post();
  }

  std::shared_ptr<TTestTable> Table;
  TTestDataSet Source;
  TDataSetProvider Provider;
  TClientDataSet Client;
};

TEST_F(ClientDataSetTest, OpeningCopiesTheSourceAndLeavesItAsItWas) {
  Client.Open();
  // Loading opens the closed source and closes it again. A source that was open stays open, as the
  // second half shows.
  EXPECT_FALSE(Source.Active());
  EXPECT_EQ(Client.FieldCount(), 3);
  EXPECT_EQ(Client.FieldByName("Name")->Size(), 20);
  EXPECT_EQ(ColumnTexts(Client, "Name"), (TTexts{"SOUP", "PIE", "TART"}));
  EXPECT_EQ(ColumnTexts(Client, "Notes"), (TTexts{"Hot", "", "Sweet"}));
  Client.First();
  Client.Next();
  // A null reads as empty text in the column above, so only this check proves that it was copied
  // as null.
  EXPECT_TRUE(Client.FieldByName("Notes")->IsNull());
  EXPECT_EQ(Client.ChangeCount(), 0);

  // An open source is read from its first record and stays open.
  Client.Close();
  Source.Open();
  // The source stands on its last record. A load that started from the current one would bring a
  // single record and not three.
  Source.Last();
  Client.Open();
  EXPECT_TRUE(Source.Active());
  EXPECT_EQ(ColumnTexts(Client, "ID"), (TTexts{"1", "2", "3"}));

  // The order asked for.
  Client.SetIndexFieldNames("Name");
  EXPECT_EQ(ColumnTexts(Client, "Name"), (TTexts{"PIE", "SOUP", "TART"}));
  // Null sorts before any text, so PIE comes first. Changing SOUP's notes from "Hot" to "Zesty"
  // moves it behind "Sweet", and posting puts it in its new place.
  Client.SetIndexFieldNames("Notes;ID");
  ASSERT_TRUE(Client.Locate("Name", Variant("SOUP"), {}));
  Client.Edit();
  Client.FieldByName("Notes")->SetAsString("Zesty");
  Client.Post();
  // No value first; a post takes the record to its place.
  EXPECT_EQ(ColumnTexts(Client, "Name"), (TTexts{"PIE", "TART", "SOUP"}));
  EXPECT_EQ(Client.FieldByName("Name")->AsString(), "SOUP");
  Client.CancelUpdates();
  // An unknown field is refused before anything is changed, so the earlier order stays in force.
  EXPECT_THROW(Client.SetIndexFieldNames("Price"), EDatabaseError);
  EXPECT_EQ(Client.IndexFieldNames(), "Notes;ID");
  Client.Refresh();
  Client.SetIndexFieldNames("");
  EXPECT_EQ(ColumnTexts(Client, "ID"), (TTexts{"1", "2", "3"}));

  TClientDataSet Orphan;
  try {
    Orphan.Open();
    ADD_FAILURE() << "opened without a provider";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), SNoProvider);
  }
}

TEST_F(ClientDataSetTest, TheChangeLogKeepsWhatWasLoaded) {
  Client.Open();
  ChangeEach();
  // The two modifications, the deletion and the insertion count as one change each.
  EXPECT_EQ(Client.ChangeCount(), 4);
  EXPECT_EQ(ColumnTexts(Client, "Name"), (TTexts{"BROTH", "PIE", "FLAN"}));
  EXPECT_EQ(Texts(Table, "Name"), (TTexts{"SOUP", "PIE", "TART"}));  // nothing written yet

  ASSERT_TRUE(Client.Locate("Name", Variant("BROTH"), {}));
  EXPECT_EQ(Client.UpdateStatus(), usModified);
  EXPECT_EQ(Client.FieldByName("Name")->OldValue().AsString(), "SOUP");
  // A second edit keeps the value first loaded.
  Client.Edit();
  // The log holds one entry per record, not per post. The old value remains the loaded "SOUP" and
  // the count remains 4.
  Client.FieldByName("Name")->SetAsString("STEW");
  Client.Post();
  EXPECT_EQ(Client.FieldByName("Name")->OldValue().AsString(), "SOUP");
  EXPECT_EQ(Client.ChangeCount(), 4);
  ASSERT_TRUE(Client.Locate("Name", Variant("FLAN"), {}));
  EXPECT_EQ(Client.UpdateStatus(), usInserted);
  // An inserted record deleted again leaves nothing to apply.
  Client.Delete();
  EXPECT_EQ(Client.ChangeCount(), 3);

  ASSERT_TRUE(Client.Locate("Name", Variant("STEW"), {}));
  // Reverting undoes both edits of this record at once and takes its entry out of the log. The
  // changes of PIE and TART remain.
  Client.RevertRecord();
  EXPECT_EQ(Client.FieldByName("Name")->AsString(), "SOUP");
  EXPECT_EQ(Client.ChangeCount(), 2);

  Client.CancelUpdates();
  EXPECT_EQ(Client.ChangeCount(), 0);
  EXPECT_EQ(ColumnTexts(Client, "Name"), (TTexts{"SOUP", "PIE", "TART"}));
  EXPECT_EQ(ColumnTexts(Client, "Notes"), (TTexts{"Hot", "", "Sweet"}));

  ChangeEach();
  // Merging accepts the current values as the loaded ones without writing to the source. From here
  // on the old value of the name is "BROTH".
  Client.MergeChangeLog();
  EXPECT_EQ(Client.ChangeCount(), 0);
  EXPECT_EQ(ColumnTexts(Client, "Name"), (TTexts{"BROTH", "PIE", "FLAN"}));
  ASSERT_TRUE(Client.Locate("Name", Variant("BROTH"), {}));
  EXPECT_EQ(Client.FieldByName("Name")->OldValue().AsString(), "BROTH");
}

TEST_F(ClientDataSetTest, TheDeltaHoldsOneRecordPerChange) {
  Client.Open();
  ChangeEach();
  std::unique_ptr<TDeltaDataSet> Delta = Client.Delta();
  struct TExpected {
    TUpdateKind Kind;
    std::string OldName, NewName;  // "-" for unassigned
    std::string OldNotes, NewNotes;
  };
  // An unassigned value and a null are kept apart: the first means that the field was not changed,
  // the second that it holds no value.
  auto Show = [](const Variant& V) {
    return V.IsEmpty() ? std::string("-") : V.IsNull() ? std::string("NULL") : V.AsString();
  };
  // A modified record has a new value only in the fields that changed: SOUP's notes stay
  // unassigned, while PIE's go from null to "Crust". A deletion has old values only. For the
  // insertion the old values are null, and so are the notes it was never given.
  const std::vector<TExpected> Expected = {
      {ukModify, "SOUP", "BROTH", "Hot", "-"},
      {ukModify, "PIE", "-", "NULL", "Crust"},
      {ukDelete, "TART", "-", "Sweet", "-"},
      {ukInsert, "NULL", "FLAN", "NULL", "NULL"},
  };
  ASSERT_EQ(Delta->RecordCount(), static_cast<int32_t>(Expected.size()));
  Delta->First();
  for (const TExpected& E : Expected) {
    SCOPED_TRACE(E.OldName);
    EXPECT_EQ(Delta->UpdateKind(), E.Kind);
    EXPECT_EQ(Show(Delta->FieldByName("Name")->OldValue()), E.OldName);
    EXPECT_EQ(Show(Delta->FieldByName("Name")->NewValue()), E.NewName);
    EXPECT_EQ(Show(Delta->FieldByName("Notes")->OldValue()), E.OldNotes);
    EXPECT_EQ(Show(Delta->FieldByName("Notes")->NewValue()), E.NewNotes);
    Delta->Next();
  }
  // The delta is a record of what happened, so it cannot be edited.
  EXPECT_FALSE(Delta->CanModify());
}

TEST_F(ClientDataSetTest, ChangesResolvedByEditingTheSource) {
  // The provider now locates each record in the source dataset and edits it there, and needs no
  // statements.
  Provider.SetResolveToDataSet(true);
  Client.Open();
  ChangeEach();
  // The result is the number of failed changes, and -1 sets no limit on them. A limit is tested
  // further down.
  EXPECT_EQ(Client.ApplyUpdates(-1), 0);
  EXPECT_EQ(Client.ChangeCount(), 0);
  EXPECT_EQ(Texts(Table, "Name"), (TTexts{"BROTH", "PIE", "FLAN"}));
  EXPECT_EQ(Texts(Table, "Notes"), (TTexts{"Hot", "Crust", ""}));
  // Applied changes leave the log. If they did not, FLAN would be inserted a second time and the
  // table would hold four names.
  EXPECT_EQ(Client.ApplyUpdates(-1), 0);  // nothing twice
  EXPECT_EQ(Texts(Table, "Name").size(), 3u);
}

// One answer to a failed change and what it leaves behind: the number of changes still in the log
// and the texts then expected in the client's Notes column.
struct TReconcileCase {
  const char* Name;
  TReconcileAction Action;
  int32_t ChangesLeft;
  TTexts ClientNames;
};

class ClientReconcile : public ClientDataSetTest,
                        public ::testing::WithParamInterface<TReconcileCase> {};

TEST_P(ClientReconcile, AChangeThatFailsIsReportedAndAnswered) {
  const TReconcileCase& Case = GetParam();
  Provider.SetResolveToDataSet(true);
  Client.Open();
  ChangeEach();
  // Another user renames PIE: the client's change of it no longer finds its record.
  TTestDataSet Other(Table);
  Other.Open();
  ASSERT_TRUE(Other.Locate("Name", Variant("PIE"), {}));
  Other.Edit();
  // The provider looks for the record by its loaded values, so the name "PIE" no longer matches
  // and the change of its notes fails.
  Other.FieldByName("Name")->SetAsString("PASTY");
  Other.Post();

  std::vector<std::string> Seen;
  Client.SetOnReconcileError(
      [&](TClientDataSet&, EUpdateError& E, TUpdateKind Kind, TReconcileAction& Action) {
        // The kind is written as its number, so the "/0" expected below says that the failed
        // change was a modification.
        Seen.push_back(E.Message() + "/" + std::to_string(Kind));
        Action = Case.Action;
      });
  EXPECT_EQ(Client.ApplyUpdates(-1), 1);
  EXPECT_EQ(Seen, (TTexts{std::string(SRecordChanged) + "/0"}));
  ASSERT_EQ(Client.LastErrors().size(), 1u);
  // PIE's change is the second of the delta. The failure does not stop the changes after it, so
  // TART is deleted and FLAN inserted.
  EXPECT_EQ(Client.LastErrors()[0].RecNo, 2);
  // The others applied.
  EXPECT_EQ(Texts(Table, "Name"), (TTexts{"BROTH", "PASTY", "FLAN"}));
  EXPECT_EQ(Texts(Table, "Notes"), (TTexts{"Hot", "", ""}));
  EXPECT_EQ(Client.ChangeCount(), Case.ChangesLeft);
  EXPECT_EQ(ColumnTexts(Client, "Notes"), Case.ClientNames);
}

// Skipping and aborting both leave the change in the log and "Crust" in the client. Merging keeps
// "Crust" but drops the entry, and cancelling drops it and brings back the loaded null.
INSTANTIATE_TEST_SUITE_P(
    Answers, ClientReconcile,
    ::testing::Values(TReconcileCase{"skip", raSkip, 1, {"Hot", "Crust", ""}},
                      TReconcileCase{"abort", raAbort, 1, {"Hot", "Crust", ""}},
                      TReconcileCase{"merge", raMerge, 0, {"Hot", "Crust", ""}},
                      TReconcileCase{"cancel", raCancel, 0, {"Hot", "", ""}}),
    [](const ::testing::TestParamInfo<TReconcileCase>& Info) {
      return std::string(Info.param.Name);
    });

TEST_F(ClientDataSetTest, ChangesResolvedByStatementsOfTheSource) {
  TStatementSource Statements(Table);
  // The provider is given the recording source in place of the plain one, while the client keeps
  // its provider.
  Provider.SetDataSet(&Statements);
  Client.Open();
  ChangeEach();
  struct TCase {
    TUpdateMode Mode;
    std::string Keys;
    std::vector<std::string> SQL;
  };
  // The mode decides which loaded values find the record: all fields, the key alone, or the key
  // and the fields that changed. The memo Notes is left out of every WHERE, even when it is the
  // changed field. The insert names only fields that have a value, so Notes is missing there too.
  const std::vector<TCase> Cases = {
      {upWhereAll,
       "",
       {R"(UPDATE "Menu" SET "Name" = ? WHERE "ID" = ? AND "Name" = ?)",
        R"(UPDATE "Menu" SET "Notes" = ? WHERE "ID" = ? AND "Name" = ?)",
        R"(DELETE FROM "Menu" WHERE "ID" = ? AND "Name" = ?)",
        R"(INSERT INTO "Menu" ("ID", "Name") VALUES (?, ?))"}},
      {upWhereKeyOnly,
       "ID",
       {R"(UPDATE "Menu" SET "Name" = ? WHERE "ID" = ?)",
        R"(UPDATE "Menu" SET "Notes" = ? WHERE "ID" = ?)", R"(DELETE FROM "Menu" WHERE "ID" = ?)",
        R"(INSERT INTO "Menu" ("ID", "Name") VALUES (?, ?))"}},
      {upWhereChanged,
       "ID",
       {R"(UPDATE "Menu" SET "Name" = ? WHERE "ID" = ? AND "Name" = ?)",
        R"(UPDATE "Menu" SET "Notes" = ? WHERE "ID" = ?)", R"(DELETE FROM "Menu" WHERE "ID" = ?)",
        R"(INSERT INTO "Menu" ("ID", "Name") VALUES (?, ?))"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Keys + std::to_string(Case.Mode));
    Statements.Runs.clear();
    Statements.Transactions.clear();
    Statements.Keys = Case.Keys;
    Provider.SetUpdateMode(Case.Mode);
    // A new delta is handed to the provider directly and not through the client, so the client's
    // log keeps its four changes for each mode.
    std::unique_ptr<TDeltaDataSet> Delta = Client.Delta();
    const TApplyResult Result = Provider.ApplyUpdates(*Delta, -1);
    EXPECT_EQ(Result.ErrorCount, 0);
    std::vector<std::string> SQL;
    for (const auto& Run : Statements.Runs) SQL.push_back(Run.SQL);
    EXPECT_EQ(SQL, Case.SQL);
    EXPECT_EQ(Statements.Transactions, (TTexts{"start", "commit"}));
  }
  // The values: the new ones to write, the loaded ones to find the record by.
  EXPECT_EQ(Statements.Runs[0].Values, (TTexts{"Name=BROTH", "OLD_ID=1", "OLD_Name=SOUP"}));
  EXPECT_EQ(Statements.Runs[3].Values, (TTexts{"ID=4", "Name=FLAN"}));

  // A NULL loaded value is looked for as NULL.
  Client.Append();
  Client.FieldByName("ID")->SetAsInteger(5);
  Client.Post();
  // The merge empties the log of all earlier changes and makes the record with the null name count
  // as loaded. The edit that follows is then the only change to apply.
  Client.MergeChangeLog();
  Client.Edit();
  Client.FieldByName("Name")->SetAsString("GHOST");
  Client.Post();
  Statements.Runs.clear();
  Provider.SetUpdateMode(upWhereAll);
  EXPECT_EQ(Client.ApplyUpdates(-1), 0);
  ASSERT_EQ(Statements.Runs.size(), 1u);
  // In SQL a comparison with NULL by "=" is not true for any row, so the condition is written as
  // IS NULL. It takes no parameter, which leaves two values for this statement.
  EXPECT_EQ(Statements.Runs[0].SQL,
            R"(UPDATE "Menu" SET "Name" = ? WHERE "ID" = ? AND "Name" IS NULL)");
  EXPECT_EQ(Statements.Runs[0].Values, (TTexts{"Name=GHOST", "OLD_ID=5"}));
  EXPECT_EQ(Client.ChangeCount(), 0);
}

TEST_F(ClientDataSetTest, TooManyFailuresRollTheResolveBackAndKeepTheLog) {
  TStatementSource Statements(Table);
  Provider.SetDataSet(&Statements);
  Client.Open();
  ChangeEach();
  // The deletion finds no record.
  Statements.Affected = [](const TStatementSource::TRun& Run) {
    // Only the deletion reports no rows, so of the four changes one fails and three go through.
    return Run.SQL.starts_with("DELETE") ? 0 : 1;
  };
  struct TCase {
    int32_t MaxErrors;
    TTexts Transactions;
    int32_t ChangesLeft;
  };
  // One failure exceeds a limit of 0, so everything is rolled back and all four changes stay in
  // the log. With a limit of 1 the rest is committed and only the deletion remains. The order
  // matters: the second case needs the log that the first one left whole.
  for (const TCase& Case : {TCase{0, {"start", "rollback"}, 4}, TCase{1, {"start", "commit"}, 1}}) {
    SCOPED_TRACE(Case.MaxErrors);
    Statements.Transactions.clear();
    EXPECT_EQ(Client.ApplyUpdates(Case.MaxErrors), 1);
    EXPECT_EQ(Statements.Transactions, Case.Transactions);
    EXPECT_EQ(Client.ChangeCount(), Case.ChangesLeft);
    ASSERT_EQ(Client.LastErrors().size(), 1u);
    EXPECT_EQ(Client.LastErrors()[0].UpdateKind, ukDelete);
    EXPECT_EQ(Client.LastErrors()[0].Error->Message(), SRecordChanged);
    // No exception came from the source, as the deletion just found nothing, so the error carries
    // no code.
    EXPECT_EQ(Client.LastErrors()[0].Error->ErrorCode(), 0);
  }
  // Inside the caller's transaction the provider starts and ends none.
  Statements.Transactions.clear();
  Statements.InTransaction = true;
  // The deletion is still in the log and fails again, this time under a transaction that belongs
  // to the caller and is left for the caller to end.
  EXPECT_EQ(Client.ApplyUpdates(-1), 1);
  EXPECT_TRUE(Statements.Transactions.empty());
}

TEST_F(ClientDataSetTest, HandlersApplyOrRefuseChangesBeforeAnyStatement) {
  TStatementSource Statements(Table);
  Provider.SetDataSet(&Statements);
  Client.Open();
  ChangeEach();
  std::vector<TUpdateKind> Kinds;
  Provider.SetBeforeUpdateRecord([&](TDataSetProvider& Sender, TDataSet& Source, TDataSet& Delta,
                                     TUpdateKind Kind, bool& Applied) {
    EXPECT_EQ(&Sender, &Provider);
    EXPECT_EQ(&Source, &Statements);
    // The kinds are noted to show which changes reach the handler. Setting the last argument to
    // true tells the provider that the change is already done, so no statement follows for it.
    Kinds.push_back(Kind);
    // Only the modifications are written by the handler.
    Applied = Kind == ukModify && !Delta.FieldByName("Name")->OldValue().IsClear();
  });
  // A refused insertion fails before the handler is asked, which is why the kinds seen below
  // include no insertion.
  Provider.SetDisableInserts(true);
  EXPECT_EQ(Client.ApplyUpdates(-1), 1);
  EXPECT_EQ(Kinds, (std::vector<TUpdateKind>{ukModify, ukModify, ukDelete}));
  // The handler took both modifications and the insertion was refused, so the deletion is the one
  // change that became a statement.
  ASSERT_EQ(Statements.Runs.size(), 1u);
  EXPECT_TRUE(Statements.Runs[0].SQL.starts_with("DELETE"));
  ASSERT_EQ(Client.LastErrors().size(), 1u);
  EXPECT_EQ(Client.LastErrors()[0].Error->Message(), SInsertNotAllowed);
  EXPECT_EQ(Client.ChangeCount(), 1);
}

TEST(ProviderSupport, TheDefaultsOfASourceWithoutSupport) {
  TTestDataSet Plain(Menu());
  // This dataset does not implement the support interface itself, so the defaults answer for it:
  // it is not based on SQL, does not apply records itself and cannot run statements.
  TProviderSupport& Support = ProviderSupportOf(Plain);
  EXPECT_FALSE(Support.PSIsSQLBased());
  EXPECT_FALSE(Support.PSUpdateRecord(ukModify, Plain));
  EXPECT_THROW(Support.PSExecuteStatement("DELETE FROM T", nullptr), EDatabaseError);
  // Update errors: the message, no code of its own, the previous one's code.
  const EUpdateError Prev("earlier", "", 9729, 0, nullptr);
  try {
    throw EDatabaseError("later");
  } catch (const EDatabaseError& E) {
    // The new error takes its text from the caught exception. Its own code is 0, while the code of
    // the earlier error is carried along as the previous one.
    const std::unique_ptr<EUpdateError> Error = Support.PSGetUpdateException(E, &Prev);
    EXPECT_EQ(Error->Message(), "later");
    EXPECT_EQ(Error->ErrorCode(), 0);
    EXPECT_EQ(Error->PreviousError(), 9729);
    EXPECT_TRUE(Error->OriginalException());
  }
  TParams Params;
  Params.Add("Name", ftString, Variant("x"));
  // Parameter names are matched without regard to case. For an unknown name FindParam answers
  // null, while ParamByName throws with the name in its message.
  EXPECT_EQ(Params.ParamByName("NAME").Value.AsString(), "x");
  EXPECT_EQ(Params.FindParam("Other"), nullptr);
  try {
    Params.ParamByName("Other");
    ADD_FAILURE();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), "Parameter 'Other' not found");
  }
}

TEST(ProviderSql, TableAndOrderFromSelectTexts) {
  struct TCase {
    std::string SQL;
    std::string Table;
    std::string Order;
    std::string Descending;
  };
  // A table is given only when the text names a single one, so a list, a join or a subselect gives
  // none, though the join still yields its order. Qualifiers are dropped ("r.a" becomes "a"), and
  // comments, literals and a second statement are passed over.
  const std::vector<TCase> Cases = {
      {"SELECT * FROM Clients", "Clients", "", ""},
      {"select a, b from \"Route Stops\" r where a = 1 order by b desc, r.a", "Route Stops", "b;a",
       "b"},
      {"SELECT * FROM \"\\Memory\\Temp\" ORDER BY \"Last Name\", 2", "\\Memory\\Temp",
       "Last Name;Second", ""},
      {"SELECT x FROM A, B", "", "", ""},
      {"SELECT x FROM A INNER JOIN B ON A.k = B.k ORDER BY x DESC", "", "x", "x"},
      {"SELECT x FROM (SELECT x FROM A) s", "", "", ""},
      {"SELECT (SELECT MAX(y) FROM B) FROM A -- ORDER BY z", "A", "", ""},
      {"/* FROM Fake */ SELECT 'FROM X' FROM Real ORDER BY 1", "Real", "First", ""},
      {"UPDATE A SET x = 1", "", "", ""},
      {"SELECT x FROM A; SELECT y FROM B ORDER BY y", "A", "", ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.SQL);
    EXPECT_EQ(GetTableNameFromSQL(Case.SQL), Case.Table);
    // The preset text shows that the function writes the descending list even when it has nothing
    // to put in it.
    std::string Descending = "unset";
    // The list of names resolves numbers in ORDER BY, counting from 1: "ORDER BY 1" gives "First"
    // and a 2 gives "Second".
    EXPECT_EQ(GetOrderFieldsFromSQL(Case.SQL, &Descending, {"First", "Second"}), Case.Order);
    EXPECT_EQ(Descending, Case.Descending);
  }
}

}  // namespace
}  // namespace cairn::test
