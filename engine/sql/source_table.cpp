/*
 * Opens the tables a statement reads and steps through their rows, alone or combined through
 * joins. Open sets up the database and cursor and reads a first record; FirstRecord and NextRecord
 * then pick one of three sources (a key search, blocks of records or single cursor reads), and
 * RecordPassesScan decides which records count. FirstRecordRead and NextRecordRead build joined
 * rows on top of these, recursing through each join's target table. Each table holds its current
 * row in its own record buffer and marks an unmatched outer side with a null flag. The key search
 * pointer a table reads through is borrowed, from its incoming join or its own visible walk.
 */
#include "engine/sql/source_table.h"

#include <algorithm>

#include "engine/expr/expr_evaluator.h"
#include "engine/sql/key_search.h"
#include "engine/sql/query_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

int32_t Clamp(int32_t Value) {
  return Value < 0 ? -1 : Value > 0 ? 1 : 0;
}

}  // namespace

// ---- names ----

std::string PosixDirectory(std::string_view Directory) {
  // For example "/srv/data/" becomes "\srv\data\", loses its last separator and comes back as
  // "/srv/data". A blank name stays empty, which is how the root is told apart below: it had a
  // separator before stripping.
  const std::string Written = ForwardToBackslashes(TrimBlanks(Directory));
  std::string Result = StripTrailingBackslashes(Written);
  // The root stays the root when its separator goes.
  if (Result.empty() && !Written.empty()) return "/";
  std::replace(Result.begin(), Result.end(), '\\', '/');
  return Result;
}

// A bare name leaves HasPath false and DatabaseName empty, so the caller supplies the database.
// With a path, the name is cut after its last backslash or colon: "data\Clients" gives the
// directory "data\" and the table "Clients".
TCairnTableNameParts SplitTableName(std::string_view Name, std::string_view DataExtension,
                                    bool IsServer) {
  const std::string Written = ForwardToBackslashes(Name);
  TCairnTableNameParts Parts;
  if (!NameHasPath(Written)) {
    Parts.TableName = RemoveFileExtension(Written, DataExtension);
    return Parts;
  }
  Parts.HasPath = true;
  // Should neither character be found, npos + 1 wraps to 0: the directory is empty and the whole
  // text is the table name.
  const size_t Cut = Written.find_last_of("\\:");
  // The separator or drive colon stays with the directory: "\Clients" lives in the root.
  const std::string Directory = Written.substr(0, Cut + 1);
  Parts.TableName = RemoveFileExtension(Written.substr(Cut + 1), DataExtension);
  if (IsMemoryDatabaseName(Directory))
    Parts.DatabaseName = "Memory";
  else if (IsServer)
    Parts.DatabaseName = StripBackslashes(Directory);
  else
    Parts.DatabaseName = PosixDirectory(Directory);
  return Parts;
}

// ---- joins ----

TCairnJoin::TCairnJoin(TCairnSourceTable* SourceTable, TCairnJoinType JoinType,
                       TCairnExprTree JoinTokens, TCairnSourceTable* TargetTable)
    : FSourceTable(SourceTable),
      FJoinType(JoinType),
      FTargetTable(TargetTable),
      FJoinTokens(std::move(JoinTokens)) {}

// The target table must still exist here if a filter handle is set, because the filter is dropped
// through its cursor. A handle of 0 means there is no filter, and the target is then not touched.
TCairnJoin::~TCairnJoin() {
  FKeySearch.reset();
  if (FJoinFilterHandle == 0 || !FTargetTable || !FTargetTable->Cursor()) return;
  try {
    FTargetTable->Cursor()->DropFilter(FJoinFilterHandle);
  } catch (...) {
    // The join goes regardless; the cursor drops its filters when it closes.
  }
}

void TCairnJoin::DropKeySearch() {
  FKeySearch.reset();
  FKeyTemplate.reset();
  FKeySource = nullptr;
  FKeyDecides = false;
  FKeyValueExact = false;
  FKeyStored = {};
  FKeyHighSource = nullptr;
  FKeyHighStored = {};
  FKeyNext.clear();
  FKeyLowOpen = false;
  FKeyHighOpen = false;
  // The target borrows this join's search through a plain pointer, so it is cleared along with it;
  // otherwise the target's next read would go through a freed object.
  if (FTargetTable) FTargetTable->FKeySearch = nullptr;
}

// ---- source tables ----

TCairnSourceTable::TCairnSourceTable(TCairnQueryManager& QueryManager)
    : FQueryManager(&QueryManager) {}

// Teardown runs from user to used: the walk was built on the cursor and the cursor on the
// database, so each is released before what it refers to. Exceptions are swallowed because one
// leaving a destructor would end the program.
TCairnSourceTable::~TCairnSourceTable() {
  FKeySearch = nullptr;
  FVisibleWalk.reset();
  FJoinScanTokens.reset();
  FJoins.clear();
  FreeRecordBuffer();
  if (FCursor) {
    try {
      if (FCursor->IsOpen()) FCursor->CloseCursor();
    } catch (...) {
      // The cursor is freed regardless, which releases its table.
    }
    FCursor.reset();
  }
  if (TCairnDatabaseManager* Database = std::exchange(FDatabaseManager, nullptr)) {
    try {
      Database->SessionManager().CloseDatabase(Database);
    } catch (...) {
      // Nothing can report a failure while the statement goes.
    }
  }
}

// Ignored once the cursor is open. A name without a path falls in the statement's database. The
// table name serves as alias only while no alias is set, so one given earlier is kept.
void TCairnSourceTable::SetTableName(std::string_view Value) {
  if (CursorIsOpen()) return;
  const TCairnTableNameParts Parts =
      SplitTableName(Value, GetEngineManager().DataExtension(), FQueryManager->IsServerSession());
  FTableName = Parts.TableName;
  FDatabaseName = Parts.HasPath ? Parts.DatabaseName : FQueryManager->StatementDatabaseName();
  if (FAliasName.empty()) FAliasName = FTableName;
}

void TCairnSourceTable::SetAliasName(std::string_view Value) {
  if (CursorIsOpen()) return;
  FAliasName = Value;
}

// Finds the database in one of three ways (server session, memory, directory), opens a cursor on
// it and positions on the first record that passes. Until SetOpenedTable runs, the database
// belongs to this method alone, so each failure path before that closes it and rethrows.
void TCairnSourceTable::Open(TCairnQueryManager& ClientData, bool WantLive) {
  TCairnDatabaseManager* Statement = ClientData.DatabaseManager();
  TCairnSessionManager& Session = Statement->SessionManager();
  const bool KeepOpen = Statement->KeepTablesOpen();
  TCairnDatabaseManager* Database = nullptr;
  if (ClientData.IsServerSession()) {
    std::string Path;
    Session.DoGetPath(FDatabaseName, Path);
    Database = Session.OpenDatabase(FDatabaseName, Path, KeepOpen);
    try {
      int32_t Rights = 0;
      Session.DoGetRights(FDatabaseName, Rights);
      Database->FServerRights = Rights;
      ClientData.StatementManager().DoCheckRights(Database, drRead);
    } catch (...) {
      // The destructor would not close this database, since FDatabaseManager is not set yet.
      Session.CloseDatabase(Database);
      throw;
    }
  } else if (IsMemoryDatabaseName(FDatabaseName)) {
    std::string Path;
    Session.DoGetPath(FDatabaseName, Path);
    Database = Session.OpenDatabase("Memory", Path, KeepOpen);
  } else {
    // The statement's own database when the directory is its own: a table of it opened twice
    // shares one database object.
    const bool Own = CompareTextNoCase(FDatabaseName, ClientData.StatementDatabaseName()) == 0;
    Database = Own ? Session.OpenDatabase(Statement->Name(), Statement->Directory(), KeepOpen)
                   : Session.OpenDatabase("", WithTrailingSeparator(FDatabaseName), KeepOpen, false,
                                          false);
  }
  auto NewCursor = std::make_unique<TCairnCursor>(*Database);
  try {
    NewCursor->SetTableName(FTableName);
    NewCursor->SetReadOnly(!WantLive);
    NewCursor->SetExclusive(FExclusive);
    NewCursor->SetSourceTable(true);
    NewCursor->OpenCursor();
  } catch (...) {
    // The cursor refers to the database, so it goes before the database is closed.
    NewCursor.reset();
    Session.CloseDatabase(Database);
    throw;
  }
  // From here the destructor closes both, so a failure while reading the first record needs no
  // handling here. The lines below already read through FCursor.
  SetOpenedTable(Database, std::move(NewCursor));
  FRecordSize = FCursor->RecordSize();
  FCurRecordBuffer.assign(FRecordSize, 0);
  FirstRecord();
}

// Tests the record now in the buffer. The table's own condition is checked first, so the join
// condition is evaluated just for records that survive it.
bool TCairnSourceTable::RecordPassesScan() {
  auto Holds = [this](TCairnExprToken* Condition) {
    if (!Condition) return true;
    EvaluateExprTokens(Condition, {}, FQueryManager->FLocaleID, FQueryManager->SourceFieldReader(),
                       FQueryManager);
    // A null result counts as not holding, as in SQL: a comparison with a null value drops the
    // record instead of keeping it.
    return !Condition->IsNull() && Condition->WordValue() != 0;
  };
  // The join filter narrows the records where it can; the whole condition decides.
  auto JoinHolds = [&] {
    const TCairnJoin& Join = *FIncomingJoin;
    // When this join's own search is the one in use and its value match is exact, a record holding
    // the searched value already satisfies the condition, and the tree walk is skipped.
    if (Join.FKeyValueExact && FKeySearch == Join.FKeySearch.get() &&
        FKeySearch->HoldsSearchedValue(FCurRecordBuffer))
      return true;
    return Holds(Join.FJoinTokens.get());
  };
  return Holds(FJoinScanTokens.get()) && (!FIncomingJoin || JoinHolds());
}

// Reads on until a record has status 0 and passes the conditions, or the reads give out. The end
// flag of the chosen direction is cleared first and set again when nothing is found. Blocks serve
// forward reading alone; going back reads record by record.
bool TCairnSourceTable::ReadValid(bool Forward) {
  if (Forward)
    FEndOfTable = false;
  else
    FBeginOfTable = false;
  for (;;) {
    if (Forward && FReadsBlocks) {
      if (!ReadFromBlock()) {
        FEndOfTable = true;
        return false;
      }
      if (TCairnCursor::GetRecordStatus(FCurRecordBuffer) == 0 && RecordPassesScan()) return true;
      continue;
    }
    const uint16_t Result = Forward ? FCursor->GetNextRecord(FCurRecordBuffer)
                                    : FCursor->GetPriorRecord(FCurRecordBuffer);
    if (Result != 0) {
      (Forward ? FEndOfTable : FBeginOfTable) = true;
      return false;
    }
    if (TCairnCursor::GetRecordStatus(FCurRecordBuffer) == 0 && RecordPassesScan()) return true;
  }
}

// The edge record itself is a candidate, so it is tested before ReadValid goes on from it in the
// same direction.
bool TCairnSourceTable::ReadValidFromEdge(bool Forward) {
  (Forward ? FEndOfTable : FBeginOfTable) = false;
  const uint16_t Result = Forward ? FCursor->GetFirstRecord(FCurRecordBuffer)
                                  : FCursor->GetLastRecord(FCurRecordBuffer);
  if (Result != 0) {
    (Forward ? FEndOfTable : FBeginOfTable) = true;
    return false;
  }
  if (TCairnCursor::GetRecordStatus(FCurRecordBuffer) == 0 && RecordPassesScan()) return true;
  return ReadValid(Forward);
}

// Hands out records from a batch of up to 64 and refills when it is used up. A short batch marks
// the end: 150 records come as 64, 64 and 22, and no fourth read is made, while 128 records need a
// third read that returns 0.
bool TCairnSourceTable::ReadFromBlock() {
  constexpr size_t BlockRecords = 64;
  for (;;) {
    if (FBlockNext < FBlockCount) {
      const size_t At = FBlockNext++;
      // Records lie back to back in the block, so record At starts at byte At * FRecordSize.
      std::copy_n(FBlock.begin() + std::ptrdiff_t(At * FRecordSize), FRecordSize,
                  FCurRecordBuffer.begin());
      return true;
    }
    if (FBlockAtEnd) return false;
    FBlock.resize(BlockRecords * FRecordSize);
    FBlockNumbers.resize(BlockRecords);
    FBlockCount = FCursor->GetNextRecords(FBlock, FBlockNumbers);
    FBlockNext = 0;
    FBlockAtEnd = FBlockCount < BlockRecords;
    if (FBlockCount == 0) return false;
  }
}

// Unlike ReadValid, this tests no record status: which records come up rests on the search, and
// the conditions are then applied to them.
bool TCairnSourceTable::ReadSearched() {
  FEndOfTable = false;
  while (FKeySearch->ReadNext(FCurRecordBuffer))
    if (RecordPassesScan()) return true;
  FEndOfTable = true;
  return false;
}

// Tries to replace the plain scan with a search over the cursor's visible records. On false no
// walk is left and the caller scans instead; on true FKeySearch points at the walk, which this
// table owns.
bool TCairnSourceTable::StartVisibleWalk() {
  TCairnQueryManager& Query = *FQueryManager;
  // Only candidate rows that nothing positions the cursor on: UPDATE and DELETE change the
  // driver's current record, and a live result is the cursor itself.
  if (FIncomingJoin || !FCursor || FCursor->IsRemote() || !FCursor->TableManager() ||
      !FCursor->IsPhysicalNavigation() || Query.FQueryType != qtSelect || Query.FLiveResult ||
      !Query.FExecuting || Query.MasterSourceTable() != this) {
    FVisibleWalk.reset();
    return false;
  }
  if (!FVisibleWalk) {
    FVisibleWalk = std::make_unique<TCairnKeySearch>(*FCursor, PhysicalOrderPos);
    // Nothing writes a SELECT's source tables while it reads them.
    FVisibleWalk->SetBatchReads(true);
  }
  // The walk object is reused between executions, so its old contents go before the records are
  // added again.
  FVisibleWalk->Clear();
  if (!FVisibleWalk->AddVisibleRecords()) {
    FVisibleWalk.reset();
    return false;
  }
  FVisibleWalk->Finish();
  FKeySearch = FVisibleWalk.get();
  return true;
}

// The number must match the record in the buffer, so it comes from whichever source filled it.
// FBlockNext is already one past the record handed out: after three reads it is 3 and the current
// number is at index 2.
int32_t TCairnSourceTable::PhysicalRecordNumber() const {
  if (FKeySearch) return FKeySearch->CurrentRecord();
  // Reading blocks, the cursor stands on the block's last record.
  if (FReadsBlocks && FBlockNext > 0 && FBlockNext <= FBlockCount)
    return FBlockNumbers[FBlockNext - 1];
  return FCursor ? FCursor->PhysicalRecordNumber() : 0;
}

// Restarts reading from the first record. A join's search is rewound and reused; otherwise a
// visible walk is tried, then blocks or single reads.
bool TCairnSourceTable::FirstRecord() {
  // A walk of an earlier execution is set up anew: the filters may name other records now.
  if (FKeySearch && FKeySearch != FVisibleWalk.get()) {
    FKeySearch->Rewind();
    return ReadSearched();
  }
  // Cleared before StartVisibleWalk, which may free the walk this points at. It must also be null
  // for the plain scan, or NextRecord would keep reading through the search.
  FKeySearch = nullptr;
  if (StartVisibleWalk()) return ReadSearched();
  // A block left from an earlier pass would otherwise be handed out before the first record.
  FBlockCount = FBlockNext = 0;
  FBlockAtEnd = false;
  if (!FReadsBlocks) return ReadValidFromEdge(true);
  // The block path reads "next" records, so the cursor has to stand before the first one.
  FCursor->SetToBegin();
  return ReadValid(true);
}

bool TCairnSourceTable::LastRecord() {
  return ReadValidFromEdge(false);
}

bool TCairnSourceTable::NextRecord() {
  return FKeySearch ? ReadSearched() : ReadValid(true);
}

bool TCairnSourceTable::PriorRecord() {
  return ReadValid(false);
}

// Joined reading walks the tree depth first: every row of this table combined with the rows
// of each of its joins in list order, the last join turning fastest.

void TCairnSourceTable::SetNullRecords() {
  FNullRecord = true;
  for (const auto& Join : FJoins) {
    Join->FTargetNull = true;
    Join->FTargetTable->SetNullRecords();
  }
}

// Finds the first match of one join for the rows now current. The target's incoming join and
// search are set before it reads, since its record test and its choice of source depend on them.
// Without a match, a left outer join still succeeds, with the target's whole subtree null; other
// types fail.
bool TCairnSourceTable::StartJoin(size_t Index) {
  TCairnJoin& Join = *FJoins[Index];
  TCairnSourceTable& Target = *Join.FTargetTable;
  Target.FIncomingJoin = &Join;
  Target.FKeySearch = Join.FKeySearch.get();
  Target.FNullRecord = false;
  Join.FTargetNull = false;
  FQueryManager->InitializeJoinFilter(Join);
  if (Target.FirstRecordRead(Join.FJoinType)) return true;
  if (Join.FJoinType != jtLeftOuter) return false;
  Target.SetNullRecords();
  return true;
}

bool TCairnSourceTable::StartJoins(size_t From) {
  for (size_t I = From; I < FJoins.size(); ++I)
    if (!StartJoin(I)) return false;
  return true;
}

// Moves to the next combination like an odometer. With two joins of 2 and 3 matches the order is
// 1-1, 1-2, 1-3, 2-1, 2-2, 2-3: the last join moves first, and when an earlier one moves, those
// after it start again. A target standing on a null row has no further rows and is passed over.
bool TCairnSourceTable::AdvanceJoins() {
  // The test comes before the decrement, so the unsigned index reaches 0 without wrapping, and a
  // table with no joins returns false at once.
  for (size_t I = FJoins.size(); I-- > 0;) {
    TCairnJoin& Join = *FJoins[I];
    // A later inner join without a match for this combination moves this join on again.
    while (!Join.FTargetNull && Join.FTargetTable->NextRecordRead())
      if (StartJoins(I + 1)) return true;
  }
  return false;
}

// A record counts only when all its joins can start; otherwise the next record is tried.
bool TCairnSourceTable::FirstRecordRead(TCairnJoinType JoinType) {
  FNullRecord = false;
  for (bool Found = FirstRecord(); Found; Found = NextRecord())
    if (StartJoins(0)) return true;
  return false;
}

// The joins are advanced first, so this table's record changes only when every combination with it
// is used up.
bool TCairnSourceTable::NextRecordRead() {
  if (AdvanceJoins()) return true;
  while (NextRecord())
    if (StartJoins(0)) return true;
  return false;
}

// Resumes at the cursor's current record instead of moving past it. If that record cannot be read,
// has a nonzero status or fails the conditions, reading goes on from the next; end of file stops
// it.
bool TCairnSourceTable::CurrentRecordRead() {
  FNullRecord = false;
  FEndOfTable = false;
  const uint16_t Result = FCursor->GetCurrentRecord(FCurRecordBuffer);
  bool Found = false;
  if (Result == CAIRN_EOF)
    FEndOfTable = true;
  else if (Result == 0 && TCairnCursor::GetRecordStatus(FCurRecordBuffer) == 0 &&
           RecordPassesScan())
    Found = true;
  else
    Found = NextRecord();
  for (; Found; Found = NextRecord())
    if (StartJoins(0)) return true;
  return false;
}

// Merges into an existing join to the same target where the types agree or either is jtNone. A
// jtNone join given jtLeftOuter becomes jtLeftOuter, while a jtLeftOuter join given jtNone keeps
// its type; both conditions must then hold. Two different real types stay separate joins.
TCairnJoin& TCairnSourceTable::AddJoin(TCairnJoinType JoinType, TCairnExprTree JoinTokens,
                                       TCairnSourceTable* Target) {
  for (const auto& Join : FJoins) {
    if (Join->FTargetTable != Target) continue;
    if (Join->FJoinType != JoinType && Join->FJoinType != jtNone && JoinType != jtNone) continue;
    if (JoinType != jtNone) Join->FJoinType = JoinType;
    if (JoinTokens) {
      // Ownership is released before combining, because the old root may end up inside the new
      // tree and must not be freed by the reset.
      TCairnExprToken* Condition = Join->FJoinTokens.release();
      AndExprTokens(Condition, JoinTokens.release());
      Join->FJoinTokens.reset(Condition);
    }
    return *Join;
  }
  FJoins.push_back(std::make_unique<TCairnJoin>(this, JoinType, std::move(JoinTokens), Target));
  return *FJoins.back();
}

TCairnJoin* TCairnSourceTable::FindJoinTo(const TCairnSourceTable* Target, TCairnJoinType JoinType,
                                          bool AnyType) const {
  for (const auto& Join : FJoins)
    if (Join->FTargetTable == Target && (AnyType || Join->FJoinType == JoinType)) return Join.get();
  return nullptr;
}

namespace {

// Turns "A.X < B.Y" into "B.Y > A.X", which leaves the meaning unchanged. It descends through AND
// and OR; comparisons under other operators stay as written.
void FlipComparisons(TCairnExprToken* Node) {
  if (!Node) return;
  if (Node->TokenOperator() == eoAND || Node->TokenOperator() == eoOR) {
    FlipComparisons(Node->LeftExpToken());
    FlipComparisons(Node->RightExpToken());
    return;
  }
  if ((Node->TokenType() == etBINARY || Node->TokenType() == etCOMPARE) &&
      IsComparisonOperator(Node->TokenOperator())) {
    SwapExprOperands(Node);
    MirrorComparisonOperator(Node);
  }
}

}  // namespace

// Looks for a field of the table anywhere in the expression, function arguments included.
bool ExprReadsTable(const TCairnExprToken* Node, const TCairnSourceTable* Table) {
  if (!Node) return false;
  if (Node->TokenType() == etFIELD) return Node->DataSource() == Table;
  if (ExprReadsTable(Node->LeftExpToken(), Table) || ExprReadsTable(Node->RightExpToken(), Table))
    return true;
  for (const TCairnExprToken* Argument : Node->ArgumentExpTokens())
    if (ExprReadsTable(Argument, Table)) return true;
  return false;
}

// Splits a condition into parts that must all hold, left to right: "a AND (b OR c) AND d" gives
// three, with the OR kept whole. The pointers still belong to the tree, and Parts is appended to,
// not cleared.
void CollectConjuncts(TCairnExprToken* Node, std::vector<TCairnExprToken*>& Parts) {
  if (!Node) return;
  if (Node->TokenType() == etBINARY && Node->TokenOperator() == eoAND) {
    CollectConjuncts(Node->LeftExpToken(), Parts);
    CollectConjuncts(Node->RightExpToken(), Parts);
    return;
  }
  Parts.push_back(Node);
}

void TCairnJoin::FlipJoinTokens() {
  FlipComparisons(FJoinTokens.get());
}

// Numbers tables by depth: from order 0, a direct target gets 1 and its own target 2. A table
// reached along several paths keeps the number of the last one walked. Self-joins are skipped, as
// they would recurse without end.
void TCairnSourceTable::BumpJoinOrders() {
  for (const auto& Join : FJoins) {
    if (Join->FJoinType == jtNone || Join->FTargetTable == this) continue;
    Join->FTargetTable->FJoinOrder = uint16_t(FJoinOrder + 1);
    Join->FTargetTable->BumpJoinOrders();
  }
}

// Gives the earliest place in the list where the join's condition has its tables already read.
// With joins to A, B and C and a condition on A and B the result is 2; it is 0 when none is read.
size_t TCairnSourceTable::GetJoinPosition(const TCairnJoin& Join) const {
  size_t Position = 0;
  for (size_t I = 0; I < FJoins.size(); ++I)
    if (ExprReadsTable(Join.FJoinTokens.get(), FJoins[I]->FTargetTable)) Position = I + 1;
  return Position;
}

bool TCairnSourceTable::TextSearch(uint16_t FieldNum, std::string_view FieldName,
                                   std::string_view ColumnText, std::string_view SearchText) {
  return FCursor && FCursor->TextSearch(FieldNum, FieldName, SearchText, ColumnText);
}

int32_t TCairnSourceTable::TextOccurs(uint16_t FieldNum, std::string_view FieldName,
                                      std::string_view ColumnText, std::string_view SearchText) {
  if (!FCursor) return 0;
  const int64_t Count = FCursor->TextOccurs(FieldNum, FieldName, SearchText, ColumnText);
  // The 64-bit count is capped, so a huge one does not turn negative in the narrower result.
  return static_cast<int32_t>(std::min<int64_t>(Count, INT32_MAX));
}

std::optional<int32_t> TCairnSourceTable::LastAutoIncID() {
  if (!CursorIsOpen()) return std::nullopt;
  return FCursor->LastAutoIncID();
}

// Takes over both objects: the destructor frees the cursor and closes the database.
void TCairnSourceTable::SetOpenedTable(TCairnDatabaseManager* DatabaseManager,
                                       std::unique_ptr<TCairnCursor> Cursor) {
  FDatabaseManager = DatabaseManager;
  FCursor = std::move(Cursor);
}

const TCairnFieldDefinition* TCairnSourceTable::FindFieldDefinition(
    std::string_view FieldName) const {
  if (!FCursor || !FCursor->TableManager()) return nullptr;
  return FCursor->TableManager()->DataFile().GetFieldDefinitionByName(FieldName);
}

const TCairnFieldDefinition* TCairnSourceTable::FindFieldDefinition(uint16_t FieldNum) const {
  if (!FCursor || !FCursor->TableManager()) return nullptr;
  return FCursor->TableManager()->FindFieldDefinition(FieldNum);
}

int32_t TCairnSourceTable::FindField(std::string_view FieldName) const {
  return FCursor ? FCursor->GetPhysicalFieldNumber(FieldName) : 0;
}

void TCairnSourceTable::FindFirstFieldName(int32_t& FieldNum, std::string& FieldName) const {
  FieldNum = 0;
  FieldName.clear();
  if (!FCursor) return;
  const TCairnFieldDefinition* First = FCursor->GetPhysicalFieldDefinitionByPos(1);
  FieldNum = First->FieldNum;
  FieldName = First->FieldName;
}

void TCairnSourceTable::FreeRecordBuffer() {
  FCurRecordBuffer.clear();
  // Clearing alone keeps the vector's memory, so its release is requested as well.
  FCurRecordBuffer.shrink_to_fit();
  FRecordSize = 0;
}

int32_t CompareSourceTablesByOutputOrder(const TCairnSourceTable& A, const TCairnSourceTable& B) {
  return Clamp(int32_t(A.FOutputOrder) - int32_t(B.FOutputOrder));
}

int32_t CompareSourceTablesByJoinOrder(const TCairnSourceTable& A, const TCairnSourceTable& B) {
  // Widening to a signed type before subtracting lets a lower order give a negative result: 1
  // against 3 is -2, clamped to -1.
  return Clamp(int32_t(A.FJoinOrder) - int32_t(B.FJoinOrder));
}

// Names differing only in case compare as equal, so an alias is found however it is written.
int32_t TCairnSourceAliasStringList::CompareStrings(std::string_view A, std::string_view B) const {
  return Clamp(CompareTextNoCase(A, B));
}

}  // namespace cairn
