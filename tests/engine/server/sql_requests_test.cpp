// SQL statement and server procedure requests against a child server over TCP: statements
// prepared and executed with the client's parameter values, results read through server
// cursors, errors placed in the client's text, transactions logged, procedures refused alike
// whether missing or not permitted.

#include "engine/sql/query_manager.h"
#include "tests/engine/server/cursor_wire_fixture.h"

namespace cairn::server {
namespace {

// What a prepare reply says before its result.
struct TPrepared {
  // Kind holds the statement type as the server numbers it. The tests compare it with the engine's
  // qt constants, such as qtSelect or qtInsert.
  uint8_t Kind = 0;
  // Live decides how the rest of a SELECT's reply is laid out: ReadResult reads a database name,
  // and for newer clients its handle, only when this is set.
  bool Live = false;
  bool InPlace = false;
  bool AllColumns = false;
  // Stays at -1 for a client of version 40300 or below, whose reply carries no count. The
  // expression loop in ReadPrepared then has nothing to run over.
  int32_t ParameterCount = -1;
  std::vector<std::vector<uint8_t>> ParameterExpressions;
};

// The result cursor a SELECT's prepare describes.
struct TResult {
  std::string DatabaseName;
  TWireCursor Cursor;
  std::string TableName;
  bool ResultSet = false;
  // Tells whether the reply contained the table description. RecordSize is filled in only then, so
  // check this before building a record from it.
  bool Described = false;
  uint16_t RecordSize = 0;
};

// Fixture whose helpers pack and unpack the statement requests item by item. The wire layout
// depends on the client's version, and the helpers don't ask the client for it: the Version
// argument must match the version the client logged in with, or the items are read out of step. A
// statement goes through CreateStatement, Prepare and then Execute, and its rows are read through
// the cursor that the prepare reply described.
class SQLRequests : public CursorRequests {
 protected:
  // Database is a handle that the same client has opened. The check here does not stop the test,
  // so after a refusal the handle returned is read from an error reply and means nothing.
  int32_t CreateStatement(TWireClient& Client, int32_t Database) {
    const TWireReply Made =
        Client.Call(REQUEST_CREATESTMT, [&](TCairnRequestBuilder& R) { R.PackInt32(Database); });
    EXPECT_EQ(Made.ResultCode, 0) << Made.ErrorMessage();
    return Made.Reader().UnpackInt32();
  }
  // Line and Column say where the text starts in the client's own source, so that the server can
  // report an error's place relative to it. With the default of 1 and 1 the text is taken to start
  // at the beginning.
  TWireReply Prepare(TWireClient& Client, int32_t Statement, const std::string& Text,
                     bool Live = true, int64_t Version = 45000, int32_t Line = 1,
                     int32_t Column = 1) {
    return Client.Call(REQUEST_PREPARESTMT, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Statement);
      R.PackInt32(static_cast<int32_t>(Text.size()));
      R.PackString(Text);
      R.PackBoolean(Live);
      R.PackInt32(-1);
      // The starting place is part of the request from version 40900 on. Sending it for an older
      // client would add two items that the request of that version does not have.
      if (Version >= 40900) {
        R.PackInt32(Line);
        R.PackInt32(Column);
      }
    });
  }
  // Reads the part that begins the reply for each kind of statement. The reader is passed by
  // reference and is left at the first item after the parameters, where ReadResult or the test
  // itself goes on, so this must run first.
  static TPrepared ReadPrepared(TCairnReplyReader& R, int64_t Version = 45000) {
    TPrepared P;
    P.Kind = R.UnpackByte();
    P.Live = R.UnpackBoolean();
    P.InPlace = R.UnpackBoolean();
    P.AllColumns = R.UnpackBoolean();
    // The two version limits are exclusive: 40300 gets no count and 44600 gets no expressions,
    // while any version above them does.
    if (Version > 40300) P.ParameterCount = R.UnpackInt32();
    if (Version > 44600)
      for (int32_t I = 0; I < P.ParameterCount; ++I) {
        // Each expression comes as its size followed by that many bytes, so the size has to be
        // read before the bytes can be taken.
        const int32_t Size = R.UnpackInt32();
        P.ParameterExpressions.push_back(R.UnpackBytes(static_cast<std::size_t>(Size)));
      }
    return P;
  }
  // Continues on the reader where ReadPrepared stopped and needs its Live flag. Values that no
  // test uses are still unpacked, because the items have no names and can only be reached in
  // order. On return the reader stands after the active index, where a live result of chosen
  // columns still has its field list.
  TResult ReadResult(TCairnReplyReader& R, const TPrepared& P, int64_t Version = 45000) {
    TResult Result;
    if (P.Live) {
      Result.DatabaseName = R.UnpackString();
      if (Version >= 42400) R.UnpackInt32();  // the database's handle
    }
    Result.Cursor.Handle = R.UnpackInt32();
    Result.TableName = R.UnpackString();
    R.UnpackBoolean();  // exclusive
    R.UnpackBoolean();  // temporary
    Result.ResultSet = R.UnpackBoolean();
    R.UnpackBoolean();  // source table
    // The description begins with a flag, the position block with a 4-byte record number.
    const std::vector<uint8_t> Rest(R.Message().begin() + static_cast<std::ptrdiff_t>(R.Position()),
                                    R.Message().end());
    // The description is optional and no earlier item announces it, so the next four bytes are
    // looked at in a copy, without moving the reader. They are the length of the next item: 1
    // means a flag and so a description, while 4 means the record number that begins the position
    // block.
    Result.Described = GetU32LE(Rest, 0) == 1;
    if (Result.Described) {
      R.UnpackBoolean();
      R.UnpackBoolean();
      TCairnDataHeader Header;
      std::array<uint8_t, DataHeaderSize> Bytes{};
      R.Unpack(Bytes);
      Header.ReadFrom(Bytes);
      // The record length is kept so that a test can build a record of the right size for an
      // append.
      Result.RecordSize = Header.RecordLength;
      if (Version >= 41600) EXPECT_EQ(R.UnpackString(), "");
      // One item per field follows the header, so the number to skip comes from the header just
      // read. A wrong count here would shift each later item, including the cursor's position.
      for (uint16_t I = 0; I < Header.FieldCount; ++I) R.Skip();
      R.Skip();                                  // index header
      for (int32_t I = 0; I < 2; ++I) R.Skip();  // the primary and the full-text index
      R.Skip();                                  // BLOB header
    }
    Result.Cursor.UnpackPosition(R);
    R.UnpackInt32();  // the active index
    return Result;
  }
  // Prepares a SELECT and reads the whole reply: its flags into Flags, its result cursor.
  TResult PrepareSelect(TWireClient& Client, int32_t Statement, const std::string& Text, bool Live,
                        TPrepared& Flags) {
    const TWireReply Prepared = Prepare(Client, Statement, Text, Live);
    EXPECT_EQ(Prepared.ResultCode, 0) << Text << ": " << Prepared.ErrorMessage();
    // A failed prepare gives back an empty result and leaves Flags as the caller had them, since
    // an error reply does not have the layout read below.
    if (Prepared.ResultCode != 0) return {};
    TReplyItems R = Prepared.Reader();
    Flags = ReadPrepared(R);
    TResult Result = ReadResult(R, Flags);
    // Requires that the reply ends here, so Text has to be a SELECT whose reply has no field list.
    // The live SELECT of chosen columns is read by its own test for that reason. The layout is
    // that of version 45000.
    EXPECT_EQ(R.Remaining(), 0u) << Text;
    return Result;
  }
  // Executes with the parameter block Parameters packs (none when empty).
  static TCairnRequestBuilder ExecuteRequest(
      int32_t Statement, const std::function<void(TCairnRequestBuilder&)>& Parameters = {},
      bool Plan = false, int64_t Version = 45000, bool Progress = false) {
    return Request(REQUEST_EXECUTESTMT, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Statement);
      // The function packs the whole parameter block, including its leading count. Without one, a
      // count of zero stands in its place, since the request needs the count in either case.
      if (Parameters)
        Parameters(R);
      else
        R.PackUInt16(0);
      // The plan flag exists from version 41100 on, whereas the progress flag after it is sent for
      // each version.
      if (Version >= 41100) R.PackBoolean(Plan);
      R.PackBoolean(Progress);
      R.PackBoolean(false);
      R.PackBoolean(false);
    });
  }
  // Waits for one reply and answers no callbacks, so it leaves progress off. A test that wants
  // progress sends ExecuteRequest through CallServingCallbacks instead.
  TWireReply Execute(TWireClient& Client, int32_t Statement,
                     const std::function<void(TCairnRequestBuilder&)>& Parameters = {},
                     bool Plan = false, int64_t Version = 45000) {
    return Client.Call(ExecuteRequest(Statement, Parameters, Plan, Version));
  }
  // Moves to the first record before reading, so the answer does not depend on where the cursor
  // stood. It asks for 10 records, more than any result expected here has, and drops entries with
  // an error code, so that running past the end leaves just the rows that exist.
  std::vector<int32_t> ResultIds(TWireClient& Client, TWireCursor& Cursor) {
    Navigate(Client, Cursor, REQUEST_SETTOBEGIN);
    std::vector<int32_t> Ids;
    for (const auto& Entry : NextRecords(Client, Cursor, 10))
      if (Entry.Result == 0) Ids.push_back(IdOf(Entry.Record));
    return Ids;
  }
  // One parameter of the data type, its value block as given, then the extra items.
  static std::function<void(TCairnRequestBuilder&)> OneParameter(
      uint8_t DataType, uint8_t SubType, uint16_t DataSize, std::vector<uint8_t> Value,
      std::vector<std::vector<uint8_t>> Extra = {}) {
    // Captures by value, because the function is called later, when the request is packed, and the
    // arguments of OneParameter may be gone by then.
    return [=](TCairnRequestBuilder& R) {
      TCairnFieldDefinition Definition;
      Definition.FieldNum = 1;
      Definition.FieldName = "Param_0";
      Definition.DataType = DataType;
      Definition.SubType = SubType;
      Definition.DataSize = DataSize;
      // The order is fixed: the count, the field definition, the value block, then any extra
      // items. Value is packed as given and is not checked against DataSize, which lets tests send
      // blocks of the wrong size.
      R.PackUInt16(1);
      std::array<uint8_t, FieldDefinitionSize> Bytes{};
      Definition.WriteTo(Bytes, fiComplete);
      R.Pack(Bytes);
      R.Pack(Value);
      for (const auto& Item : Extra) R.Pack(Item);
    };
  }
  // Builds the head that stands for a BLOB value: a flag byte, the length in four little-endian
  // bytes, and four bytes left at zero. For "Dish 4", six characters long, it is 01 06 00 00 00 00
  // 00 00 00. The data itself travels as a separate item after it.
  static std::vector<uint8_t> BlobHead(bool HasValue, uint32_t Length) {
    std::vector<uint8_t> Head(9, 0);
    Head[0] = HasValue ? 1 : 0;
    PutU32LE(Head, 1, Length);
    return Head;
  }
  static std::vector<uint8_t> Bytes(std::string_view Text) {
    return std::vector<uint8_t>(Text.begin(), Text.end());
  }
};

// Follows a live SELECT through its whole life: prepare, execute, read, free. The rows are not in
// the execute reply; they are fetched through the cursor handle that the prepare reply gave.
TEST_F(SQLRequests, ALiveSelectIsReadThroughAServerCursorAfterEachExecution) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Statement = CreateStatement(*Client, OpenMeals(*Client));
  TPrepared P;
  TResult Result = PrepareSelect(*Client, Statement, "SELECT * FROM Dishes WHERE ID > 2", true, P);
  EXPECT_EQ(P.Kind, qtSelect);
  EXPECT_TRUE(P.Live);
  EXPECT_TRUE(P.AllColumns);
  EXPECT_EQ(P.ParameterCount, 0);
  EXPECT_EQ(Result.DatabaseName, "Meals");
  EXPECT_EQ(Result.TableName, "Dishes");
  EXPECT_TRUE(Result.Described);
  const TWireReply Executed = Execute(*Client, Statement, {}, true);
  ASSERT_EQ(Executed.ResultCode, 0) << Executed.ErrorMessage();
  TReplyItems E = Executed.Reader();
  EXPECT_GE(E.UnpackDouble(), 0.0);
  E.UnpackInt32();  // rows affected
  // The plan is asked for in the call above, so its length and text are in the reply. The length
  // has to be read first, as it tells how many characters to take.
  const int32_t PlanLength = E.UnpackInt32();
  const std::string Plan = E.UnpackString(static_cast<std::size_t>(PlanLength));
  EXPECT_EQ(Plan.size(), static_cast<std::size_t>(PlanLength));
  EXPECT_FALSE(Plan.empty());
  // The reply ends with the cursor's new position, which replaces the one from the prepare before
  // any record is read.
  Result.Cursor.UnpackPosition(E);
  EXPECT_EQ(E.Remaining(), 0u);
  EXPECT_EQ(ResultIds(*Client, Result.Cursor), (std::vector<int32_t>{3, 4, 5}));
  // Freed, the statement and its result cursor are gone.
  ASSERT_EQ(Client->Call(REQUEST_FREESTMT, [&](TCairnRequestBuilder& F) { F.PackInt32(Statement); })
                .ResultCode,
            0);
  // A freed handle and one that never existed get the same answer, so this shows that the
  // statement is no longer known to the connection.
  EXPECT_EQ(Execute(*Client, Statement).ResultCode, CAIRN_REMOTEINVREQUEST);
  EXPECT_EQ(Client
                ->Call(REQUEST_SETTOBEGIN,
                       [&](TCairnRequestBuilder& S) { S.PackInt32(Result.Cursor.Handle); })
                .ResultCode,
            CAIRN_REMOTEINVREQUEST);
}

// The result cursor is the statement's: a client letting go of its handle frees nothing the
// statement still reads through (it used to delete the statement's cursor under it).
TEST_F(SQLRequests, FreeingAResultCursorLeavesItsStatementWorking) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Statement = CreateStatement(*Client, OpenMeals(*Client));
  TPrepared P;
  TResult Result = PrepareSelect(*Client, Statement, "SELECT * FROM Dishes WHERE ID > 2", true, P);
  ASSERT_EQ(Execute(*Client, Statement).ResultCode, 0);
  auto Free = [&](int32_t Handle) {
    return Client->Call(REQUEST_FREECURSOR, [&](TCairnRequestBuilder& R) { R.PackInt32(Handle); })
        .ResultCode;
  };
  ASSERT_EQ(Free(Result.Cursor.Handle), 0);
  // Freeing the handle a second time is refused, which proves that the first call really removed
  // it from what the client can reach.
  EXPECT_EQ(Free(Result.Cursor.Handle), CAIRN_REMOTEINVREQUEST);
  EXPECT_EQ(Client
                ->Call(REQUEST_SETTOBEGIN,
                       [&](TCairnRequestBuilder& S) { S.PackInt32(Result.Cursor.Handle); })
                .ResultCode,
            CAIRN_REMOTEINVREQUEST);
  // The statement runs again, with its result under a handle of its own.
  const TWireReply Again = Execute(*Client, Statement);
  ASSERT_EQ(Again.ResultCode, 0) << Again.ErrorMessage();
  // Preparing the same statement again hands out a fresh result cursor. The different condition
  // makes the outcome telling: rows 4 and 5 can only come from the new text, not from the earlier
  // result with row 3.
  TResult Next = PrepareSelect(*Client, Statement, "SELECT * FROM Dishes WHERE ID > 3", true, P);
  ASSERT_EQ(Execute(*Client, Statement).ResultCode, 0);
  EXPECT_EQ(ResultIds(*Client, Next.Cursor), (std::vector<int32_t>{4, 5}));
  ASSERT_EQ(Client->Call(REQUEST_FREESTMT, [&](TCairnRequestBuilder& F) { F.PackInt32(Statement); })
                .ResultCode,
            0);
  // The server still serves this client.
  EXPECT_EQ(Client->Call(REQUEST_GETSERVERNAME).ResultCode, 0);
}

// Checks that both client generations get the same expression, each in its own numbering of node
// kinds. Version 45000 has to run first, because its bytes in Expressions[0] are what the older
// client's upgraded expression is compared with.
TEST_F(SQLRequests, ALiveResultOfChosenColumnsListsItsFieldsWithTheirExpressions) {
  std::vector<uint8_t> Expressions[2];
  const int64_t Versions[] = {45000, 40500};
  for (int32_t V = 0; V < 2; ++V) {
    auto Client = AdminOfVersion(Versions[V]);
    const int32_t Statement = CreateStatement(*Client, OpenMeals(*Client));
    const TWireReply Prepared =
        Prepare(*Client, Statement, "SELECT Name, ID + 1 AS Next FROM Dishes", true, Versions[V]);
    ASSERT_EQ(Prepared.ResultCode, 0) << Prepared.ErrorMessage();
    TReplyItems R = Prepared.Reader();
    const TPrepared P = ReadPrepared(R, Versions[V]);
    // Leaves the whole test, not just this round, as the field list checked below belongs to a
    // live result.
    if (!P.Live) GTEST_SKIP() << "this engine gives a calculated column a copied result";
    ASSERT_FALSE(P.AllColumns);
    ReadResult(R, P, Versions[V]);
    ASSERT_EQ(R.UnpackUInt16(), 2);
    std::array<uint8_t, FieldDefinitionSize> Bytes{};
    TCairnFieldDefinition Fields[2];
    for (TCairnFieldDefinition& Field : Fields) {
      R.Unpack(Bytes);
      Field.ReadFrom(Bytes, fiComplete);
      // An expression follows its field's definition and is taken as all that remains of the
      // reply. That works only while the calculated column is the last one selected; placed first,
      // it would swallow the definition of the column after it.
      if (Field.ExpressionField) Expressions[V] = R.UnpackBytes(R.Remaining());
    }
    EXPECT_EQ(Fields[0].FieldName, "Name");
    EXPECT_FALSE(Fields[0].ExpressionField);
    EXPECT_EQ(Fields[1].FieldName, "Next");
    ASSERT_TRUE(Fields[1].ExpressionField);
    EXPECT_EQ(R.Remaining(), 0u);
    // The expression arrives whole, in the client's numbering of node kinds.
    TCairnExprToken* Node = nullptr;
    UnpackExprTokens(Expressions[V], Node);
    TCairnExprTree Tree(Node);
    ASSERT_NE(Node, nullptr);
    if (Versions[V] <= 40500) UpgradeExprTokenTypes(Node);
    std::vector<uint8_t> Current;
    PackExprTokens(Node, Current);
    // For version 45000 this shows that unpacking and packing return the same bytes. For 40500 it
    // shows that upgrading the node kinds turns the old form into the current one.
    EXPECT_EQ(Current, Expressions[0]);
  }
  // The raw bytes must differ, or the server would have sent the older client the current
  // numbering and the upgrade above would have proved nothing.
  EXPECT_NE(Expressions[0], Expressions[1]);
}

TEST_F(SQLRequests, ParameterExpressionsGoToClientsAfterVersion446Only) {
  const struct {
    int64_t Version;
    bool Expressions;
  } Cases[] = {{40500, false}, {44600, false}, {44700, true}, {45000, true}};
  for (const auto& C : Cases) {
    auto Client = AdminOfVersion(C.Version);
    const int32_t Statement = CreateStatement(*Client, OpenMeals(*Client));
    const TWireReply Prepared =
        Prepare(*Client, Statement, "INSERT INTO Dishes (ID) VALUES (?)", true, C.Version);
    ASSERT_EQ(Prepared.ResultCode, 0) << Prepared.ErrorMessage();
    TReplyItems R = Prepared.Reader();
    const TPrepared P = ReadPrepared(R, C.Version);
    EXPECT_EQ(P.Kind, qtInsert) << C.Version;
    EXPECT_EQ(P.ParameterCount, 1) << C.Version;
    ASSERT_EQ(P.ParameterExpressions.size(), C.Expressions ? 1u : 0u) << C.Version;
    if (C.Expressions) {
      TCairnExprToken* Node = nullptr;
      UnpackExprTokens(P.ParameterExpressions[0], Node);
      TCairnExprTree Tree(Node);
      ASSERT_NE(Node, nullptr);
      // The parameter takes its type from the column it goes into.
      EXPECT_EQ(Node->GetParamDataType(), dtInteger);
    }
    // An INSERT has no result cursor, so ReadResult does not apply: after the parameters comes
    // only the name of the table written to.
    EXPECT_EQ(R.UnpackString(), "Dishes") << C.Version;
    EXPECT_EQ(R.Remaining(), 0u) << C.Version;
  }
}

TEST_F(SQLRequests, ABlobParameterIsTakenInTheClientsNineByteForm) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Statement = CreateStatement(*Client, OpenMeals(*Client));
  TPrepared P;
  TResult Result =
      PrepareSelect(*Client, Statement, "SELECT * FROM Dishes WHERE Name = ?", true, P);
  EXPECT_EQ(P.ParameterCount, 1);
  const std::string Name = "Dish 4";
  // The definition gives a size of 8 while the head has nine bytes, the first being the flag. The
  // text itself goes as the extra item, and its length must agree with the one in the head.
  const TWireReply Executed = Execute(
      *Client, Statement,
      OneParameter(dtBlob, subMemo, 8, BlobHead(true, uint32_t(Name.size())), {Bytes(Name)}));
  ASSERT_EQ(Executed.ResultCode, 0) << Executed.ErrorMessage();
  // Finding only row 4 shows that the BLOB's bytes reached the comparison with the Name column as
  // text.
  EXPECT_EQ(ResultIds(*Client, Result.Cursor), (std::vector<int32_t>{4}));
  // Heads of another size, and lengths the bytes do not have, are malformed requests.
  const struct {
    const char* What;
    std::vector<uint8_t> Head;
    std::vector<uint8_t> Value;
  } Bad[] = {{"a 7-byte head", std::vector<uint8_t>(7, 0), Bytes(Name)},
             {"a length beyond the bytes", BlobHead(true, 100), Bytes(Name)},
             {"a length short of the bytes", BlobHead(true, 2), Bytes(Name)}};
  // Each case breaks one thing only. The name has six bytes, so a stated length of 100 is too long
  // and one of 2 too short; both must be refused, not just the one that would read past the end.
  for (const auto& B : Bad) {
    const TWireReply Refused =
        Execute(*Client, Statement, OneParameter(dtBlob, subMemo, 8, B.Head, {B.Value}));
    EXPECT_EQ(Refused.ResultCode, CAIRN_UNCOMPRESS) << B.What;
  }
  // A parameter count beyond what follows, and a value block of the wrong size.
  EXPECT_EQ(
      Execute(*Client, Statement, [](TCairnRequestBuilder& P) { P.PackUInt16(900); }).ResultCode,
      CAIRN_UNCOMPRESS);
  // Five bytes cannot hold the value of a string parameter defined with a size of 21.
  EXPECT_EQ(Execute(*Client, Statement, OneParameter(dtString, 0, 21, std::vector<uint8_t>(5, 0)))
                .ResultCode,
            CAIRN_UNCOMPRESS);
  // The connection serves on.
  EXPECT_EQ(Client->Call(REQUEST_GETSERVERNAME).ResultCode, 0);
}

// The text is a single line that fails at its last word. The error therefore lies on the line
// where the client said the text starts, and in a column beyond its starting column of 5.
TEST_F(SQLRequests, ErrorsArePlacedInTheClientsTextFromVersion409AndLoggedMasked) {
  const std::string Text = "CREATE TABLE Vault (A INTEGER) ENCRYPTED WITH 'hush4321' BOGUS";
  const struct {
    int64_t Version;
    int32_t Line;
  } Cases[] = {{45000, 3}, {40900, 7}, {40800, 1}};
  // Version 40800 is just below the limit: Prepare sends no starting place for it, and the error
  // reply is expected to hold none.
  for (const auto& C : Cases) {
    auto Client = AdminOfVersion(C.Version);
    const int32_t Statement = CreateStatement(*Client, OpenMeals(*Client));
    const TWireReply Failed = Prepare(*Client, Statement, Text, true, C.Version, C.Line, 5);
    ASSERT_EQ(Failed.ResultCode, CAIRN_SQLPARSE) << C.Version;
    TReplyItems R = Failed.Reader();
    // The error reply has eight strings before the place, and they have to be read to reach it.
    for (int32_t I = 0; I < 8; ++I) R.UnpackString();
    if (C.Version >= 40900) {
      EXPECT_EQ(R.UnpackInt32(), C.Line) << C.Version;
      EXPECT_GT(R.UnpackInt32(), 5) << C.Version;
    }
    // An older client gets no place at all.
    EXPECT_EQ(R.Remaining(), 0u) << C.Version;
  }
  // The masked text is waited for first. Looking for the password straight away could succeed
  // merely because the server had not yet written its output.
  EXPECT_TRUE(Server.WaitForOutput("ENCRYPTED WITH '****'"));
  EXPECT_EQ(Server.Output().find("hush4321"), std::string::npos);
}

TEST_F(SQLRequests, TransactionStatementsAreLoggedForClientsFromVersion406) {
  for (const int64_t Version : {int64_t{45000}, int64_t{40500}}) {
    auto Client = AdminOfVersion(Version);
    const int32_t Statement = CreateStatement(*Client, OpenMeals(*Client));
    // The comment in the statement carries the client's version into the log, so the starts of the
    // two clients can be told apart in the output of the one server they share. The ROLLBACK texts
    // are alike, so for the older client the rollback entry cannot be checked.
    const std::string Start = "START TRANSACTION /* v" + std::to_string(Version) + " */";
    const TWireReply Prepared = Prepare(*Client, Statement, Start, true, Version);
    ASSERT_EQ(Prepared.ResultCode, 0) << Prepared.ErrorMessage();
    TReplyItems R = Prepared.Reader();
    EXPECT_EQ(ReadPrepared(R, Version).Kind, qtStartTransaction);
    const TWireReply Started = Execute(*Client, Statement, {}, false, Version);
    // Only this particular message skips the test. Any other execution error goes on to the
    // assertion below and fails it.
    if (Started.ResultCode == CAIRN_SQLEXEC &&
        Started.ErrorMessage().find("not available") != std::string::npos)
      GTEST_SKIP() << "this engine does not execute transaction statements yet";
    ASSERT_EQ(Started.ResultCode, 0) << Started.ErrorMessage();
    TReplyItems E = Started.Reader();
    E.UnpackDouble();
    E.UnpackInt32();
    // Version 40600 and later also get the number of tables the transaction is restricted to. For
    // the older client the reply has to end after the affected rows, as the check for remaining
    // bytes confirms.
    if (Version >= 40600) {
      EXPECT_EQ(E.UnpackInt32(), 0);  // no tables named: unrestricted
      EXPECT_TRUE(Server.WaitForOutput("Transaction started [" + Start + "]"));
    }
    EXPECT_EQ(E.Remaining(), 0u);
    // Ends the transaction on the same statement, so that the first client leaves none open when
    // the second one starts its own.
    ASSERT_EQ(Prepare(*Client, Statement, "ROLLBACK", true, Version).ResultCode, 0);
    ASSERT_EQ(Execute(*Client, Statement, {}, false, Version).ResultCode, 0);
    if (Version >= 40600) EXPECT_TRUE(Server.WaitForOutput("Transaction rolled back [ROLLBACK]"));
  }
  // The older client's start was not logged.
  EXPECT_EQ(Server.Output().find("Transaction started [START TRANSACTION /* v40500 */]"),
            std::string::npos);
}

// Runs the same prepared statement twice, first answering each progress question and then
// answering with an empty response, which the server has to treat as a wish to stop.
TEST_F(SQLRequests, AProgressQuestionWithoutAnAnswerAbortsTheSelect) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Statement = CreateStatement(*Client, OpenMeals(*Client));
  // A copied result: the rows are gathered during the execution, under its progress.
  TPrepared P;
  TResult Result = PrepareSelect(*Client, Statement, "SELECT * FROM Dishes WHERE ID > 1", false, P);
  ASSERT_FALSE(P.Live);
  EXPECT_TRUE(Result.ResultSet);
  for (const bool Answer : {true, false}) {
    std::vector<uint16_t> Kinds;
    uint16_t LastPercent = 0;
    // The server asks its questions before it replies to the execution, so the call has to serve
    // them on the same connection while it waits. A plain Execute has no handler for them.
    const TWireReply Executed = CallServingCallbacks(
        *Client, ExecuteRequest(Statement, {}, false, 45000, true),
        [&](uint16_t Kind, TCairnReplyReader& Payload) {
          ASSERT_EQ(Kind, uint16_t{3});  // progress with abort
          LastPercent = Payload.UnpackUInt16();
          EXPECT_FALSE(Payload.UnpackBoolean());
          // The answer tells whether to abort, so false lets the execution go on. The other branch
          // sends the response without any value in it.
          if (Answer)
            Client->Send(Request(REQUEST_CALLBACKRESPONSE,
                                 [](TCairnRequestBuilder& A) { A.PackBoolean(false); }));
          else
            Client->Send(Request(REQUEST_CALLBACKRESPONSE));
        },
        &Kinds);
    // Stopping is not an error: the aborted execution also returns 0, and only its rows show that
    // it ended early.
    ASSERT_EQ(Executed.ResultCode, 0) << Executed.ErrorMessage();
    ASSERT_FALSE(Kinds.empty());
    if (Answer) {
      EXPECT_EQ(LastPercent, 100);
      EXPECT_EQ(ResultIds(*Client, Result.Cursor), (std::vector<int32_t>{2, 3, 4, 5}));
    } else {
      // The first question unanswered stops the statement there.
      EXPECT_EQ(Kinds.size(), 1u);
      // The full result has the four rows 2 to 5, so fewer than four means that gathering stopped.
      // The exact number is left open, as it depends on when the first question comes.
      EXPECT_LT(ResultIds(*Client, Result.Cursor).size(), 4u);
    }
  }
}

TEST_F(SQLRequests, AnExportStatementMayNotNameAFileOfTheServer) {
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const int32_t Statement = CreateStatement(*Client, OpenMeals(*Client));
  // The two paths stand for the server's own files: its configuration, and the data file of a
  // table in one of its databases. Each is tried as a target to write and as a source to read.
  for (const std::string& Own : {ConfigFile(), MealsDirectory() + "/Dishes.dat"}) {
    for (const char* Kind : {"EXPORT TABLE Dishes TO \"", "IMPORT TABLE Dishes FROM \""}) {
      const std::string Text = Kind + Own + "\"";
      const TWireReply Prepared = Prepare(*Client, Statement, Text);
      ASSERT_EQ(Prepared.ResultCode, 0) << Text << ": " << Prepared.ErrorMessage();
      // Preparing succeeds and the refusal comes with the execution, so a client learns of it only
      // then.
      EXPECT_EQ(Execute(*Client, Statement).ResultCode, CAIRN_OSEACCES) << Text;
    }
  }
  // A file of its own is the engine's to write.
  ASSERT_EQ(Prepare(*Client, Statement, "EXPORT TABLE Dishes TO \"" + Dir.File("dishes.txt") + "\"")
                .ResultCode,
            0);
  // Only the access refusal is ruled out here. The export may still end with another code without
  // failing this test.
  EXPECT_NE(Execute(*Client, Statement).ResultCode, CAIRN_OSEACCES);
  // The configuration is as it was.
  EXPECT_EQ(Client->Call(REQUEST_GETDBNAMES).ResultCode, 0);
}

// Appends a record through two live results of the same user, who has only the read right. Both
// SELECTs run; the append is accepted in the client's memory database and refused in the server's,
// so the rights are checked when the cursor is written through, not just when the statement runs.
TEST_F(SQLRequests, ALiveResultInTheMemoryDatabaseHasEveryRightAndOneOnATableTheUsersRights) {
  AddUser("Reader", RightBit(drRead));
  auto Client = LoggedIn("Reader", "pw", "READER7");
  // The client's in-memory area gets a table of its own.
  const TWireReply Memory = Client->Call(REQUEST_OPENDATADIR, [](TCairnRequestBuilder& R) {
    R.PackString("Memory");
    R.PackBoolean(false);
  });
  ASSERT_EQ(Memory.ResultCode, 0) << Memory.ErrorMessage();
  const int32_t MemoryDatabase = Memory.Reader().UnpackInt32();
  const TWireReply Made = Client->Call(
      REQUEST_CREATECURSOR, [&](TCairnRequestBuilder& R) { R.PackInt32(MemoryDatabase); });
  const int32_t Cursor = Made.Reader().UnpackInt32();
  std::vector<TCairnFieldDefinition> Fields = {cairn::testing::MakeField(1, "ID", dtInteger)};
  cairn::testing::LayOutFields(Fields);
  const TWireReply Created = Client->Call(REQUEST_CREATETABLE, [&](TCairnRequestBuilder& R) {
    R.PackInt32(Cursor);
    R.PackString("Scratch");
    R.PackBoolean(false);
    R.PackInt32(0);
    R.PackUInt16(0);
    R.PackUInt16(0);
    R.PackBoolean(false);
    R.PackString("");
    R.PackString("");
    R.PackInt32(4096);
    R.PackInt32(512);
    R.PackInt32(0);
    R.PackInt32(-1);
    R.PackString("");
    R.PackString("");
    R.PackBoolean(false);
    // A count comes ahead of the field definitions, and here a single integer field follows. After
    // it the primary index and the full-text index are packed in that order, both in the same
    // fixed size.
    R.PackUInt16(1);
    std::array<uint8_t, FieldDefinitionSize> Field{};
    Fields[0].WriteTo(Field, fiComplete);
    R.Pack(Field);
    R.PackByte(0);
    std::array<uint8_t, IndexDefinitionSize> Index{};
    cairn::testing::MakeIndex("", Fields, {1}, true).WriteTo(Index);
    R.Pack(Index);
    EmptyFullTextIndexDefinition().WriteTo(Index);
    R.Pack(Index);
  });
  ASSERT_EQ(Created.ResultCode, 0) << Created.ErrorMessage();
  const struct {
    int32_t Database;
    const char* Text;
    uint16_t Expected;
  } Cases[] = {{MemoryDatabase, "SELECT * FROM Scratch", 0},
               {OpenMeals(*Client), "SELECT * FROM Dishes", CAIRN_REMOTENOTAUTH}};
  for (const auto& C : Cases) {
    const int32_t Statement = CreateStatement(*Client, C.Database);
    TPrepared P;
    TResult Result = PrepareSelect(*Client, Statement, C.Text, true, P);
    ASSERT_TRUE(P.Live) << C.Text;
    // Has to stop the test when it fails: without a description RecordSize would be 0, and the
    // writes into Record below would fall outside it.
    ASSERT_TRUE(Result.Described) << C.Text;
    ASSERT_EQ(Execute(*Client, Statement).ResultCode, 0) << C.Text;
    std::vector<uint8_t> Record(Result.RecordSize, 0);
    // The byte at the field's offset is set to 1 to say that a value is present, and the integer
    // starts one byte after it. The offset comes from the layout of Scratch and is also used for
    // Dishes, where the record is to be refused.
    Record[Fields[0].Offset] = 1;
    PutI32LE(Record, Fields[0].Offset + 1u, 77);
    const TWireReply Appended = Client->Call(REQUEST_APPENDRECORD, [&](TCairnRequestBuilder& A) {
      Result.Cursor.PackPosition(A);
      A.Pack(Record);
      A.PackBoolean(false);
      A.PackInt32(0);
    });
    EXPECT_EQ(Appended.ResultCode, C.Expected) << C.Text << ": " << Appended.ErrorMessage();
  }
}

TEST_F(SQLRequests, AResultIsSavedOnlyIntoAServerDatabaseWithTheCreateRight) {
  AddUser("Reader", RightBit(drRead));
  for (const char* User : {"Reader", "Admin"}) {
    const bool Admin = std::string(User) == "Admin";
    auto Client = Admin ? LoggedIn("Admin", testing::TestAdminPassword) : LoggedIn("Reader", "pw");
    const int32_t Database = OpenMeals(*Client);
    const int32_t Statement = CreateStatement(*Client, Database);
    ASSERT_EQ(Prepare(*Client, Statement, "SELECT ID FROM Dishes WHERE ID < 3", false).ResultCode,
              0);
    ASSERT_EQ(Execute(*Client, Statement).ResultCode, 0);
    // Percents does two jobs: a non-null pointer asks the server for progress and also collects
    // it. Without it, a progress callback that arrives all the same fails the test.
    const auto Save = [&](const std::string& Target, const std::string& Table,
                          std::vector<uint16_t>* Percents = nullptr) {
      return CallServingCallbacks(*Client,
                                  Request(REQUEST_SAVERESULT,
                                          [&](TCairnRequestBuilder& R) {
                                            R.PackInt32(Statement);
                                            R.PackString(Target);
                                            R.PackString(Table);
                                            R.PackBoolean(Percents != nullptr);
                                          }),
                                  [&](uint16_t Kind, TCairnReplyReader& Payload) {
                                    ASSERT_EQ(Kind, CallbackProgress);
                                    ASSERT_NE(Percents, nullptr);
                                    Percents->push_back(Payload.UnpackUInt16());
                                  });
    };
    const auto Exists = [&](const std::string& Table) {
      const TWireReply Reply = Client->Call(REQUEST_TABLEEXISTS, [&](TCairnRequestBuilder& R) {
        R.PackInt32(Database);
        R.PackString(Table);
      });
      return Reply.Reader().UnpackBoolean();
    };
    const std::string Table = std::string("SavedBy") + User;
    std::vector<uint16_t> Percents;
    const TWireReply Saved = Save("Meals", Table, &Percents);
    // For the reader the refusal must also leave no table behind, so its existence is checked and
    // not only the code. The remaining steps need a user who may create.
    if (!Admin) {
      EXPECT_EQ(Saved.ResultCode, CAIRN_REMOTENOTAUTH);
      EXPECT_FALSE(Exists(Table));
      continue;
    }
    ASSERT_EQ(Saved.ResultCode, 0) << Saved.ErrorMessage();
    EXPECT_TRUE(Exists(Table));
    ASSERT_FALSE(Percents.empty());
    // The last report has to be 100, so progress runs to completion and does not merely start.
    EXPECT_EQ(Percents.back(), 100);
    // A target is a database of the server's, never a directory the client names.
    for (const std::string& Target : {std::string("Elsewhere"), Dir.Path() + "loose"})
      EXPECT_EQ(Save(Target, "Escaped").ResultCode, CAIRN_REMOTENODB) << Target;
    // The path was given as a target just above, so this makes sure that the refusal came before
    // anything was created on disk.
    EXPECT_FALSE(std::filesystem::exists(Dir.Path() + "loose"));
  }
}

// Compares a procedure that was never added with one that exists but gives the user no rights. The
// answers must match apart from the name the client itself sent, or a user could find out which
// procedures exist.
TEST_F(SQLRequests, AProcedureWithoutTheExecuteRightIsAsMissingAsOneThatDoesNotExist) {
  AddUser("Cook", RightBit(drRead));
  {
    auto Admin = Administrator();
    for (const char* Name : {"Tally", "Close"})
      ASSERT_EQ(Admin
                    ->Call(REQUEST_ADDPROC,
                           [&](TCairnRequestBuilder& R) {
                             R.PackString(Name);
                             R.PackString("");
                           })
                    .ResultCode,
                0);
    ASSERT_EQ(Admin
                  ->Call(REQUEST_ADDPROCUSER,
                         [](TCairnRequestBuilder& R) {
                           R.PackString("Tally");
                           R.PackString("Cook");
                           R.PackInt32(RightBit(prExecute));
                         })
                  .ResultCode,
              0);
    ASSERT_EQ(Admin
                  ->Call(REQUEST_ADDPROCUSER,
                         [](TCairnRequestBuilder& R) {
                           R.PackString("Close");
                           R.PackString("Cook");
                           // The user is listed for this procedure with an empty set of rights, so
                           // the refusal comes from the missing execute right and not from the
                           // user being absent from the list.
                           R.PackInt32(0);
                         })
                  .ResultCode,
              0);
  }
  auto Client = LoggedIn("Cook", "pw");
  const auto Call = [&](const char* Name) {
    return Client->Call(REQUEST_PROCEDURE, [&](TCairnRequestBuilder& R) {
      R.PackString(Name);
      // A count of zero parameters.
      R.PackUInt16(0);
    });
  };
  const TWireReply Missing = Call("Nothing");
  const TWireReply Refused = Call("Close");
  EXPECT_EQ(Missing.ResultCode, 11300);
  EXPECT_EQ(Refused.ResultCode, 11300);
  // Both name the procedure asked for, and nothing else tells them apart.
  const auto ProcedureOf = [](const TWireReply& Reply) {
    TReplyItems R = Reply.Reader();
    // The procedure's name is the seventh string of the error reply, so the six before it are
    // skipped.
    for (int32_t I = 0; I < 6; ++I) R.UnpackString();
    return R.UnpackString();
  };
  EXPECT_EQ(ProcedureOf(Missing), "Nothing");
  EXPECT_EQ(ProcedureOf(Refused), "Close");
  // The names in the two replies differ, so equal messages also mean that this text does not
  // contain the name.
  EXPECT_EQ(Missing.ErrorMessage(), Refused.ErrorMessage());
  // A permitted procedure runs; the server's host has no work for it and answers no outputs.
  const TWireReply Ran = Call("Tally");
  ASSERT_EQ(Ran.ResultCode, 0) << Ran.ErrorMessage();
  TReplyItems R = Ran.Reader();
  EXPECT_EQ(R.UnpackUInt16(), 0);
  EXPECT_EQ(R.Remaining(), 0u);
}

}  // namespace
}  // namespace cairn::server
