// The server side of SQL statements and server procedures: statements made on a database of the
// session, prepared, executed with the client's parameter values, their SELECT results read
// through an ordinary server cursor, and freed; procedures run by the host for the users allowed
// to. Errors go back with the statement's text as their logged information, and the log never
// sees a table password of the text.

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_tree.h"
#include "engine/server/server_config.h"
#include "engine/server/server_log.h"
#include "engine/server/server_manager.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/session_manager.h"
#include "engine/support/byte_order.h"
#include "engine/support/scope_exit.h"
#include "engine/support/string_list.h"

namespace cairn::server {

namespace {

// Client versions (times 10,000) from which requests and replies carry more.
constexpr int64_t StatementOffsetsVersion = 40900;
constexpr int64_t StatementPlanVersion = 41100;
constexpr int64_t ResultDatabaseHandleVersion = 42400;
// Clients after these versions get the parameter count, and the parameters' expressions.
constexpr int64_t ParameterCountVersion = 40300;
constexpr int64_t ParameterExpressionsVersion = 44600;

// A BLOB value in a parameter record: has-value byte, length, slot (the index + 1 of its bytes).
constexpr std::size_t BlobParameterSize = 8;
// A BLOB value's head as clients send it: the has-value byte and the length, then a slot the
// server ignores (4 bytes; some clients send 8).
constexpr std::size_t BlobHeadSize = 1 + BlobParameterSize;
constexpr std::size_t WideBlobHeadSize = BlobHeadSize + 4;

// A procedure that does not exist, or that the user may not run.
constexpr uint16_t CAIRN_REMOTENOPROCEDURE = 11300;

}  // namespace

// ---- Reading and packing parameters

TCairnServerThread::TParameterBlock TCairnServerThread::UnpackParameters() {
  TCairnRequestReader& R = Request();
  TParameterBlock Block;
  const uint16_t Count = R.UnpackUInt16();
  if (Count > TCairnExprParser::MaxParameters) TCairnReplyReader::RaiseReplyCorrupt();
  Block.Definitions = UnpackFieldDefinitions(Count);
  // Each value at the running total of the ones before it, whatever offsets the client used.
  for (TCairnFieldDefinition& Definition : Block.Definitions) {
    const std::size_t Offset = Block.Record.size();
    if (Definition.DataType == dtBlob) {
      const std::vector<uint8_t> Head = R.UnpackBytes(WideBlobHeadSize);
      if (Head.size() != BlobHeadSize && Head.size() != WideBlobHeadSize)
        TCairnReplyReader::RaiseReplyCorrupt();
      const uint32_t Length = GetU32LE(Head, 1);
      std::vector<uint8_t> Value = R.UnpackBytes(R.Remaining());
      if (Value.size() != Length) TCairnReplyReader::RaiseReplyCorrupt();
      Block.Blobs.push_back(std::move(Value));
      Definition.DataSize = BlobParameterSize;
      Block.Record.resize(Offset + 1 + BlobParameterSize, 0);
      Block.Record[Offset] = Head[0] != 0 ? 1 : 0;
      PutU32LE(Block.Record, Offset + 1, Length);
      PutU32LE(Block.Record, Offset + 5, static_cast<uint32_t>(Block.Blobs.size()));
    } else {
      const std::vector<uint8_t> Value = R.UnpackBytes(std::size_t(Definition.DataSize) + 1);
      if (Value.size() != std::size_t(Definition.DataSize) + 1)
        TCairnReplyReader::RaiseReplyCorrupt();
      Block.Record.insert(Block.Record.end(), Value.begin(), Value.end());
    }
    if (Block.Record.size() > 0xFFFF) TCairnReplyReader::RaiseReplyCorrupt();
    Definition.Offset = static_cast<uint16_t>(Offset);
  }
  return Block;
}

void TCairnServerThread::PackParameters(uint16_t Count,
                                        std::span<const TCairnFieldDefinition> Definitions,
                                        std::span<const uint8_t> Record,
                                        std::span<const std::vector<uint8_t>> Blobs) {
  TCairnRequestBuilder& R = Reply();
  Count = static_cast<uint16_t>(std::min<std::size_t>(Count, Definitions.size()));
  R.PackUInt16(Count);
  std::array<uint8_t, FieldDefinitionSize> Bytes{};
  for (uint16_t I = 0; I < Count; ++I) {
    TCairnFieldDefinition Definition = Definitions[I];
    Definition.ExpressionTokens = nullptr;
    Definition.WriteTo(Bytes, fiComplete);
    R.Pack(Bytes);
  }
  for (uint16_t I = 0; I < Count; ++I) {
    const TCairnFieldDefinition& Definition = Definitions[I];
    const std::size_t Offset = Definition.Offset;
    const bool Blob = Definition.DataType == dtBlob;
    const std::size_t Size = Blob ? BlobParameterSize : Definition.DataSize;
    // What the host laid out wrongly goes as no value rather than as bytes from elsewhere.
    if (Offset + 1 + Size > Record.size()) {
      R.Pack(std::vector<uint8_t>(1 + Size, 0));
      if (Blob) R.Pack({});
      continue;
    }
    std::vector<uint8_t> Value(Record.begin() + std::ptrdiff_t(Offset),
                               Record.begin() + std::ptrdiff_t(Offset + 1 + Size));
    if (!Blob) {
      R.Pack(Value);
      continue;
    }
    const uint32_t Slot = GetU32LE(Value, 5);
    std::span<const uint8_t> Bytes_;
    if (Value[0] != 0 && Slot >= 1 && Slot <= Blobs.size())
      Bytes_ = std::span<const uint8_t>(Blobs[Slot - 1])
                   .first(std::min<std::size_t>(GetU32LE(Value, 1), Blobs[Slot - 1].size()));
    // The slot is the server's: the client gets the length and the bytes.
    PutU32LE(Value, 1, static_cast<uint32_t>(Bytes_.size()));
    PutU32LE(Value, 5, 0);
    R.Pack(Value);
    R.Pack(Bytes_);
  }
}

// ---- Statements

TCairnStatementManager& TCairnServerThread::UnpackStatement(TCairnServerSession& Session) {
  TCairnStatementManager* Statement = Session.FindStatement(Request().UnpackInt32());
  if (Statement == nullptr) RaiseServerError(CAIRN_REMOTEINVREQUEST, {});
  return *Statement;
}

std::string TCairnServerThread::StatementText(TCairnStatementManager& Statement) {
  // Parser and query manager exist together, from a successful preparation on.
  return Statement.QueryManager() != nullptr ? Statement.ExpressionParser().GetExpression()
                                             : std::string();
}

void TCairnServerThread::HandleCreateStatement(TCairnServerSession& Session) {
  TCairnDatabaseManager& Database = Session.FindDatabase(Request().UnpackInt32());
  // A statement the session cannot take is freed again by the handle table.
  const int32_t Handle = Session.AddStatement(std::make_unique<TCairnStatementManager>(Database));
  BeginReply(0);
  Reply().PackInt32(Handle);
  EncodeReply();
}

void TCairnServerThread::SetResultRights(TCairnServerSession& Session,
                                         TCairnStatementManager& Statement) {
  TCairnCursor* Result = Statement.ResultCursor();
  if (Result == nullptr) return;
  TCairnDatabaseManager& Database = Result->DatabaseManager();
  // A live result is the user's own table, with the user's rights on its database; a copied
  // one (and anything in the client's in-memory area) is the client's to do with as it likes.
  Database.FServerRights =
      Statement.IsLiveResult() && !IsMemoryDatabaseName(Database.Name())
          ? ServerManager().Configuration().GetDatabaseRights(Session.UserName(), Database.Name())
          : TCairnServerConfiguration::GetAdminRights();
}

void TCairnServerThread::PackStatementResult(TCairnServerSession& Session,
                                             TCairnStatementManager& Statement) {
  TCairnCursor* Result = Statement.ResultCursor();
  if (Result == nullptr || Result->TableManager() == nullptr)
    RaiseServerError(CAIRN_REMOTEUNKNOWN, {.Message = "the SELECT statement has no result"});
  TCairnCursor& Cursor = *Result;
  SetResultRights(Session, Statement);
  const bool Live = Statement.IsLiveResult();
  TCairnRequestBuilder& R = Reply();
  if (Live) {
    R.PackString(Cursor.DatabaseManager().Name());
    if (ClientVersion() >= ResultDatabaseHandleVersion)
      R.PackInt32(Cursor.DatabaseManager().Handle());
  }
  int32_t Handle = Session.CursorHandle(Cursor);
  if (Handle == 0) Handle = Session.AddResultSetCursor(Cursor);
  R.PackInt32(Handle);
  R.PackString(Cursor.TableName());
  R.PackBoolean(Cursor.Exclusive());
  R.PackBoolean(Cursor.Temporary());
  R.PackBoolean(Cursor.ResultSet());
  R.PackBoolean(Cursor.SourceTable());
  // A live result on a table the client already has open shares the description it holds.
  if (!Live || Cursor.TableManager()->ClientUseCount() <= 1) PackTableDescription(Session, Cursor);
  PackPosition(Cursor);
  R.PackInt32(Cursor.IndexPos());
  if (!Live || Statement.SelectAllColumns()) return;
  const uint16_t Count = Cursor.FieldCount();
  R.PackUInt16(Count);
  std::array<uint8_t, FieldDefinitionSize> Bytes{};
  for (uint16_t I = 1; I <= Count; ++I) {
    TCairnFieldDefinition Definition = *Cursor.GetFieldDefinitionByPos(I);
    TCairnExprToken* Expression = Definition.ExpressionTokens;
    Definition.ExpressionTokens = nullptr;
    Definition.WriteTo(Bytes, fiComplete);
    R.Pack(Bytes);
    if (!Definition.ExpressionField) continue;
    std::vector<uint8_t> Packed;
    if (Expression != nullptr) {
      TCairnExprTree Copy(CopyExprTokens(Expression));
      if (ClientVersion() <= OldExprTokenTypesVersion) DowngradeExprTokenTypes(Copy.get());
      PackExprTokens(Copy.get(), Packed);
    }
    R.Pack(Packed);
  }
}

void TCairnServerThread::HandlePrepareStatement(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnStatementManager& Statement = UnpackStatement(Session);
  const int32_t Length = R.UnpackInt32();
  const std::string Text = R.UnpackString(R.Remaining());
  if (Length < 0 || static_cast<std::size_t>(Length) != Text.size())
    TCairnReplyReader::RaiseReplyCorrupt();
  const bool WantLiveResult = R.UnpackBoolean();
  const int32_t MaxRows = R.UnpackInt32();
  int32_t LineOffset = 1;
  int32_t ColumnOffset = 1;
  if (ClientVersion() >= StatementOffsetsVersion) {
    LineOffset = R.UnpackInt32();
    ColumnOffset = R.UnpackInt32();
  }
  try {
    Statement.SetWantLiveResult(WantLiveResult);
    Statement.SetMaxNumOfRows(MaxRows);
    Statement.PrepareStatement(Text, LineOffset, ColumnOffset);
    BeginReply(0);
    Reply().PackByte(Statement.StatementType());
    Reply().PackBoolean(Statement.IsLiveResult());
    Reply().PackBoolean(Statement.InplaceResult());
    Reply().PackBoolean(Statement.SelectAllColumns());
    if (ClientVersion() > ParameterCountVersion) {
      Reply().PackInt32(Statement.ParametersCount());
      if (ClientVersion() > ParameterExpressionsVersion) {
        for (TCairnExprToken* Parameter : Statement.ConstantParameters()) {
          std::vector<uint8_t> Packed;
          PackExprTokens(Parameter, Packed);
          Reply().PackInt32(static_cast<int32_t>(Packed.size()));
          Reply().Pack(Packed);
        }
      }
    }
    if (Statement.StatementType() == qtSelect)
      PackStatementResult(Session, Statement);
    else
      Reply().PackString(Statement.TableName());
    EncodeReply();
  } catch (const std::exception& E) {
    ReplyException(E, Session.UserName(), Text);
  }
}

// The statement's events for one execution: which kinds may send which, by its kind.
class TCairnServerThread::TStatementEvents {
 public:
  TStatementEvents(TCairnServerThread& Thread, TCairnStatementManager& Statement, bool Progress,
                   bool DataLost, bool Log)
      : FStatement(Statement) {
    switch (Statement.StatementType()) {
      case qtSelect:
      case qtInsert:
      case qtUpdate:
      case qtDelete:
        if (Progress)
          FStatement.SetOnAbortProgress([&Thread](uint16_t Percent, bool& Abort) {
            Thread.CallbackAbortProgressAsk(Percent, Abort);
          });
        break;
      case qtAlterTable:
      case qtCreateIndex:
        if (Progress) SetProgress(Thread);
        if (DataLost)
          FStatement.SetOnDataLost(
              [&Thread](uint8_t Cause, std::string_view Context, bool& Continue, bool& StopAsking) {
                Thread.CallbackDataLostAsk(Cause, Context, Continue, StopAsking);
              });
        break;
      case qtOptimizeTable:
      case qtExportTable:
      case qtImportTable:
        if (Progress) SetProgress(Thread);
        break;
      case qtVerifyTable:
      case qtRepairTable:
      case qtUpgradeTable:
        if (Progress)
          FStatement.SetOnSteppedProgress([&Thread](std::string_view Step, uint16_t Percent) {
            Thread.CallbackSteppedProgressDone(Step, Percent);
          });
        if (Log)
          FStatement.SetOnLog(
              [&Thread](std::string_view Text) { Thread.CallbackLogMessage(Text); });
        break;
      default:
        break;
    }
  }
  ~TStatementEvents() {
    FStatement.SetOnAbortProgress({});
    FStatement.SetOnProgress({});
    FStatement.SetOnSteppedProgress({});
    FStatement.SetOnDataLost({});
    FStatement.SetOnLog({});
  }
  TStatementEvents(const TStatementEvents&) = delete;
  TStatementEvents& operator=(const TStatementEvents&) = delete;

 private:
  void SetProgress(TCairnServerThread& Thread) {
    FStatement.SetOnProgress([&Thread](uint16_t Percent) { Thread.CallbackProgressDone(Percent); });
  }

  TCairnStatementManager& FStatement;
};

void TCairnServerThread::HandleExecuteStatement(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnStatementManager& Statement = UnpackStatement(Session);
  const std::string Text = StatementText(Statement);
  try {
    const TParameterBlock Parameters = UnpackParameters();
    const bool GenPlan = ClientVersion() >= StatementPlanVersion && R.UnpackBoolean();
    const bool Progress = R.UnpackBoolean();
    const bool DataLost = R.UnpackBoolean();
    const bool SendLog = R.UnpackBoolean();
    const uint8_t Kind = Statement.StatementType();
    // A file a statement names is a path on the server, under the same rule as the file names
    // of the client's requests; the statement works on it by its descriptor, and keeps the
    // name as written for its next run.
    TCairnClientFile File;
    std::string FileName;
    std::string* StatementFile = nullptr;
    if ((Kind == qtExportTable || Kind == qtImportTable) && Statement.QueryManager() != nullptr) {
      StatementFile = &Statement.QueryManager()->FResultFile;
      FileName = *StatementFile;
      File = OpenClientFile(Session, FileName,
                            Kind == qtImportTable ? TCairnClientFile::cuRead
                                                  : TCairnClientFile::cuWrite);
      *StatementFile = File.EngineName();
    }
    TScopeExit Renamed([&] {
      if (StatementFile != nullptr) *StatementFile = FileName;
    });
    TCairnCursor* ResultSet = nullptr;
    std::string Plan;
    const auto Execute = [&] {
      TStatementEvents Events(*this, Statement, Progress, DataLost, SendLog);
      Statement.ExecuteStatement(ResultSet, static_cast<uint16_t>(Parameters.Definitions.size()),
                                 Parameters.Definitions, Parameters.Record, Parameters.Blobs,
                                 GenPlan, Plan);
    };
    if (StatementFile != nullptr)
      WorkOnClientFile(File, FileName, Execute);
    else
      Execute();
    BeginReply(0);
    Reply().PackDouble(Statement.ExecutionTime());
    Reply().PackInt32(Statement.RowsAffected());
    if (GenPlan) {
      Reply().PackInt32(static_cast<int32_t>(Plan.size()));
      Reply().PackString(Plan);
    }
    const bool Tables = ClientVersion() >= TransactionTablesVersion;
    std::string Entry;
    switch (Kind) {
      case qtSelect:
        if (ResultSet == nullptr) ResultSet = Statement.ResultCursor();
        if (ResultSet == nullptr)
          RaiseServerError(CAIRN_REMOTEUNKNOWN, {.Message = "the SELECT statement has no result"});
        SetResultRights(Session, Statement);
        PackPosition(*ResultSet);
        break;
      case qtStartTransaction:
        if (Tables) {
          const TStringList* Names = Statement.QueryManager() != nullptr
                                         ? Statement.QueryManager()->FTransactionTables.get()
                                         : nullptr;
          const int32_t Count = Names != nullptr ? Names->Count() : 0;
          Reply().PackInt32(Count);
          for (int32_t I = 0; I < Count; ++I) Reply().PackString((*Names)[I]);
          Entry = Count > 0 ? "Restricted transaction started [" : "Transaction started [";
        }
        break;
      case qtCommit:
        Entry = "Transaction committed [";
        break;
      case qtRollback:
        Entry = "Transaction rolled back [";
        break;
      default:
        break;
    }
    EncodeReply();
    if (!Entry.empty())
      Log(lcInformation, leNone, SessionHandle(), Session.UserName(),
          Entry + MaskTablePasswords(Text) + "]");
  } catch (const std::exception& E) {
    ReplyException(E, Session.UserName(), Text);
  }
}

void TCairnServerThread::HandleFreeStatement(TCairnServerSession& Session) {
  TCairnStatementManager& Statement = UnpackStatement(Session);
  const std::string Text = StatementText(Statement);
  try {
    Session.FreeStatement(Statement);
    ReplyDone();
  } catch (const std::exception& E) {
    ReplyException(E, Session.UserName(), Text);
  }
}

void TCairnServerThread::HandleSaveResult(TCairnServerSession& Session) {
  TCairnRequestReader& R = Request();
  TCairnStatementManager& Statement = UnpackStatement(Session);
  const std::string DatabaseName = R.UnpackString();
  const std::string TableName = R.UnpackString(MaxTableNameLength);
  const bool Progress = R.UnpackBoolean();
  CheckRequestRight(Session, *Statement.DatabaseManager());
  // The copy reports its progress through the statement; the target database is resolved, and
  // its create right checked, through the session.
  if (Progress)
    Statement.SetOnProgress([this](uint16_t Percent) { CallbackProgressDone(Percent); });
  TScopeExit Quiet([&] { Statement.SetOnProgress({}); });
  Statement.SaveResultToTable(DatabaseName, TableName, Progress);
  ReplyDone();
}

// ---- Server procedures

void TCairnServerThread::HandleProcedure(TCairnServerSession& Session) {
  const std::string Name = Request().UnpackString();
  // A procedure the user may not run does not exist for the user.
  if (!ServerManager().Configuration().CheckForProcedure(Session.UserName(), Name))
    RaiseServerError(CAIRN_REMOTENOPROCEDURE, {.ProcedureName = Name});
  const TParameterBlock In = UnpackParameters();
  std::vector<const TCairnFieldDefinition*> InDefinitions;
  for (const TCairnFieldDefinition& Definition : In.Definitions)
    InDefinitions.push_back(&Definition);
  uint16_t OutCount = 0;
  std::vector<TCairnFieldDefinition> OutDefinitions;
  std::vector<uint8_t> OutRecord;
  uint16_t OutBlobCount = 0;
  std::vector<std::vector<uint8_t>> OutBlobs;
  Session.SessionManager().ServerProcedure(Name, static_cast<uint16_t>(InDefinitions.size()),
                                           InDefinitions, In.Record, In.Blobs, OutCount,
                                           OutDefinitions, OutRecord, OutBlobCount, OutBlobs);
  BeginReply(0);
  PackParameters(OutRecord.empty() ? 0 : OutCount, OutDefinitions, OutRecord, OutBlobs);
  EncodeReply();
}

}  // namespace cairn::server
