// The remote branch of a statement: the requests on the wire, the replies read, the server's
// callbacks, and a lost reply that is never answered by running the statement again.

#include <gtest/gtest.h>

#include "engine/expr/expr_tree.h"
#include "engine/sql/statement_manager.h"
#include "tests/engine/cursor/remote_fixture.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

// Each test scripts the server's side. A reply is queued before the call that reads it, and
// afterwards Server->Sent holds the requests in sending order, each with its code and packed
// parameters.
class StatementRemote : public TRemoteSessionTest {
 protected:
  StatementRemote() : Database(OpenServerDatabase()) {}

  // A server statement numbered 501.
  std::unique_ptr<TCairnStatementManager> Create() {
    // Constructing the statement already sends a request and reads back the id, so this reply has
    // to be queued first.
    Server->Reply(TReplyItems().Int32(501));
    auto Statement = std::make_unique<TCairnStatementManager>(Database);
    return Statement;
  }
  // Builds the parameter as a server's prepare reply carries it: a null integer constant of four
  // bytes, flagged as a parameter and packed into bytes.
  static std::vector<uint8_t> PackedParameter() {
    TCairnExprToken Node;
    Node.SetTokenType(etCONST);
    Node.SetIsParameter(true);
    Node.SetIsNull(true);
    Node.SetDataType(dtInteger);
    Node.SetDataSize(4);
    std::vector<uint8_t> Bytes;
    PackExprTokens(&Node, Bytes);
    return Bytes;
  }
  // The reply of preparing an INSERT with one parameter.
  void ReplyToInsertPrepare() {
    // The order is fixed: the kind, three flag bytes, the parameter count, then the node preceded
    // by its packed length, and the table name last. The length lets the reader find where the
    // node ends.
    const std::vector<uint8_t> Node = PackedParameter();
    Server->Reply(TReplyItems()
                      .Byte(qtInsert)
                      .Byte(1)
                      .Byte(0)
                      .Byte(0)
                      .Int32(1)
                      .Int32(int32_t(Node.size()))
                      .Bytes(Node)
                      .Text("Orders"));
  }

  TCairnDatabaseManager& Database;
};

}  // namespace

TEST_F(StatementRemote, CreationAndDestructionCreateAndFreeTheServersStatement) {
  auto Statement = Create();
  ASSERT_EQ(Server->Sent.size(), 1u);
  EXPECT_EQ(Server->Sent[0].Code, 790);
  EXPECT_EQ(Server->Sent[0].Parameters, Packed([](TCairnRequestBuilder& R) { R.PackInt32(9); }));
  EXPECT_EQ(Statement->RemoteID(), 501);
  EXPECT_EQ(Statement->QueryManager(), nullptr);
  EXPECT_EQ(Database.StatementManagers().size(), 1u);
  // A failing free is not passed on.
  Server->Reply({}, CAIRN_REMOTECOMMLOST);
  // The destructor sends the free request and meets the lost connection here. An exception leaving
  // a destructor would normally end the process, so the error has to be swallowed inside.
  EXPECT_NO_THROW(Statement.reset());
  EXPECT_EQ(Server->Sent.back().Code, 820);
  EXPECT_EQ(Server->Sent.back().Parameters,
            Packed([](TCairnRequestBuilder& R) { R.PackInt32(501); }));
  // The statement leaves the database's list even though the server never confirmed the free.
  EXPECT_TRUE(Database.StatementManagers().empty());
}

TEST_F(StatementRemote, PrepareSendsTheTextAndReadsKindFlagsParametersAndTable) {
  auto Statement = Create();
  // Set before preparing because the row limit travels in the prepare request; it is the 7
  // expected below.
  Statement->SetMaxNumOfRows(7);
  ReplyToInsertPrepare();
  Statement->PrepareStatement("INSERT INTO Orders VALUES (?)", 3, 5);
  EXPECT_EQ(Server->Sent.back().Code, 800);
  const std::string Text = "INSERT INTO Orders VALUES (?)";
  // After the id come the text's length (29) and the text, a flag, the row limit, and last the two
  // offsets passed to PrepareStatement.
  EXPECT_EQ(Server->Sent.back().Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(501);
              R.PackInt32(int32_t(Text.size()));
              R.PackString(Text);
              R.PackBoolean(false);
              R.PackInt32(7);
              R.PackInt32(3);
              R.PackInt32(5);
            }));
  EXPECT_EQ(Statement->StatementType(), qtInsert);
  EXPECT_TRUE(Statement->IsLiveResult());
  EXPECT_EQ(Statement->TableName(), "Orders");
  ASSERT_EQ(Statement->ParametersCount(), 1);
  ASSERT_EQ(Statement->ConstantParameters().size(), 1u);
  EXPECT_EQ(Statement->ConstantParameters()[0]->DataType(), dtInteger);
  // The statement is destroyed when the test's scope ends and then sends its free request; this
  // empty reply answers it. The other tests end the same way.
  Server->Reply();
}

TEST_F(StatementRemote, AnOldServerGetsNoOffsetsAndNoPlanRequest) {
  Server->Version = 40800;
  auto Statement = Create();
  // With a parameter count of 0 no node follows, so the table name comes straight after the count.
  Server->Reply(TReplyItems().Byte(qtDelete).Byte(1).Byte(0).Byte(0).Int32(0).Text("Orders"));
  Statement->PrepareStatement("DELETE FROM Orders");
  // Compared with the request in the test above, the two trailing offsets are absent. The row
  // limit is -1 because none was set, and 18 is the length of the text.
  EXPECT_EQ(Server->Sent.back().Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(501);
              R.PackInt32(18);
              R.PackString("DELETE FROM Orders");
              R.PackBoolean(false);
              R.PackInt32(-1);
            }));
  // Execution time as a double, then the rows affected. No plan follows, and the reader must not
  // look for one.
  Server->Reply(TReplyItems().Bytes(DoubleBytes(0.5)).Int32(4));
  TCairnCursor* Result = nullptr;
  std::string Plan;
  EXPECT_TRUE(Statement->ExecuteStatement(Result, 0, {}, {}, {}, true, Plan));
  // Three flags instead of the four a newer server gets, all false although the call asked for a
  // plan; Plan therefore stays empty.
  EXPECT_EQ(Server->Sent.back().Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(501);
              R.PackUInt16(0);
              R.PackBoolean(false);
              R.PackBoolean(false);
              R.PackBoolean(false);
            }));
  EXPECT_EQ(Plan, "");
  EXPECT_EQ(Statement->RowsAffected(), 4);
  EXPECT_DOUBLE_EQ(Statement->ExecutionTime(), 0.5);
  EXPECT_EQ(Result, nullptr);
  Server->Reply();
}

TEST_F(StatementRemote, ExecuteSendsTheParametersAndReadsThePlan) {
  auto Statement = Create();
  ReplyToInsertPrepare();
  Statement->PrepareStatement("INSERT INTO Orders VALUES (?)");
  std::vector<TCairnFieldDefinition> Definitions;
  std::vector<uint8_t> Record;
  std::vector<std::vector<uint8_t>> Blobs;
  ASSERT_EQ(Statement->GetStatementParameters(Definitions, Record, Blobs), 1);
  // The record is five bytes: one leading byte, set to 1, and the 32-bit value with its low byte
  // first, so 42 is stored as 42, 0, 0, 0.
  Record[0] = 1;
  Record[1] = 42;
  // Time, one row affected, then the plan as its length, 4, and its text.
  Server->Reply(TReplyItems().Bytes(DoubleBytes(0)).Int32(1).Int32(4).Text("plan"));
  TCairnCursor* Result = nullptr;
  std::string Plan;
  Statement->ExecuteStatement(Result, 1, Definitions, Record, Blobs, true, Plan, true);
  EXPECT_EQ(Server->Sent.back().Code, 810);
  EXPECT_EQ(Server->Sent.back().Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(501);
              R.PackUInt16(1);
              std::array<uint8_t, FieldDefinitionSize> Bytes{};
              Definitions[0].WriteTo(Bytes, fiComplete);
              R.Pack(Bytes);
              R.Pack(std::vector<uint8_t>{1, 42, 0, 0, 0});
              R.PackBoolean(true);
              R.PackBoolean(true);
              R.PackBoolean(false);
              R.PackBoolean(false);
            }));
  EXPECT_EQ(Plan, "plan");
  Server->Reply();
}

TEST_F(StatementRemote, ALostReplyIsReportedAndTheStatementIsNotSentAgain) {
  auto Statement = Create();
  ReplyToInsertPrepare();
  Statement->PrepareStatement("INSERT INTO Orders VALUES (?)");
  // Drops the create and prepare requests, so that the count below covers the execution alone.
  Server->Sent.clear();
  Server->LoseConnection();
  TCairnCursor* Result = nullptr;
  std::string Plan;
  EXPECT_EQ(RemoteErrorOf([&] { Statement->ExecuteStatement(Result, 0, {}, {}, {}, false, Plan); }),
            CAIRN_REMOTECOMMLOST);
  // The session does reconnect, but the INSERT went out once. The server may have run it before
  // the reply was lost, and sending it again could add the row twice.
  EXPECT_EQ(Server->Reconnects, 1);
  ASSERT_EQ(Server->Sent.size(), 1u);
  EXPECT_EQ(Server->Sent[0].Code, 810);
  EXPECT_EQ(Server->Depth, 0);
  // A wait given up is reported the same way, without a reconnect.
  Server->GiveUpWaiting();
  EXPECT_EQ(RemoteErrorOf([&] { Statement->ExecuteStatement(Result, 0, {}, {}, {}, false, Plan); }),
            CAIRN_REMOTECOMMLOST);
  EXPECT_EQ(Server->Reconnects, 1);
  // Walks the codes 790, 800, 810, 820 and 830; none may be marked as repeatable, or a lost reply
  // would lead to a second run.
  for (uint16_t Code = 790; Code <= 830; Code += 10)
    EXPECT_FALSE(IsRepeatableRequest(Code)) << Code;
  Server->Reply();
}

TEST_F(StatementRemote, CallbacksAreServedWhileTheStatementRuns) {
  auto Statement = Create();
  ReplyToInsertPrepare();
  Statement->PrepareStatement("INSERT INTO Orders VALUES (?)");
  std::vector<uint16_t> Progress;
  std::string Logged;
  Statement->SetOnProgress([&](uint16_t P) { Progress.push_back(P); });
  // Both handlers append to the same vector, so it also shows the order in which the callbacks
  // arrived.
  Statement->SetOnAbortProgress([&](uint16_t P, bool& Abort) {
    Progress.push_back(P);
    Abort = true;
  });
  Statement->SetOnLog([&](std::string_view Message) { Logged = Message; });
  Server->Sent.clear();
  // The callbacks are queued ahead of the final reply, so the execute call has to serve all three
  // before it reaches its own result.
  Server->Callback(2, TReplyItems().UInt16(20));
  Server->Callback(3, TReplyItems().UInt16(40).Byte(0));
  Server->Callback(5, TReplyItems().Text("busy"));
  Server->Reply(TReplyItems().Bytes(DoubleBytes(0)).Int32(0));
  TCairnCursor* Result = nullptr;
  std::string Plan;
  Statement->ExecuteStatement(Result, 0, {}, {}, {}, false, Plan);
  EXPECT_EQ(Progress, (std::vector<uint16_t>{20, 40}));
  EXPECT_EQ(Logged, "busy");
  // The execute request plus one answer. Only the abortable progress callback is answered, with 1
  // because its handler set Abort; plain progress and log messages send nothing back.
  ASSERT_EQ(Server->Sent.size(), 2u);
  EXPECT_EQ(Server->Sent[1].Code, 780);
  EXPECT_EQ(Server->Sent[1].Parameters, Packed([](TCairnRequestBuilder& R) { R.PackByte(1); }));
  Server->Reply();
}

TEST_F(StatementRemote, TransactionStatementsMirrorTheServersState) {
  auto Statement = Create();
  Server->Reply(TReplyItems().Byte(qtStartTransaction).Byte(1).Byte(0).Byte(0).Int32(0).Text(""));
  Statement->PrepareStatement("START TRANSACTION");
  // After time and rows, the reply to a transaction start carries a table count and the names. One
  // table is listed here, and the local database ends up in a restricted transaction.
  Server->Reply(TReplyItems().Bytes(DoubleBytes(0)).Int32(0).Int32(1).Text("Orders"));
  TCairnCursor* Result = nullptr;
  std::string Plan;
  Statement->ExecuteStatement(Result, 0, {}, {}, {}, false, Plan);
  EXPECT_TRUE(Database.InTransaction());
  EXPECT_TRUE(Database.RestrictedTransaction());
  Server->Reply(TReplyItems().Byte(qtRollback).Byte(1).Byte(0).Byte(0).Int32(0).Text(""));
  Statement->PrepareStatement("ROLLBACK");
  // A rollback's reply stops after time and rows; there is no table list to read.
  Server->Reply(TReplyItems().Bytes(DoubleBytes(0)).Int32(0));
  Statement->ExecuteStatement(Result, 0, {}, {}, {}, false, Plan);
  EXPECT_FALSE(Database.InTransaction());
  Server->Reply();
}
