// Preparation: a parsed statement made executable. Tables are opened, names and expressions
// resolved and type-checked, a SELECT's result decided (live or canned) and a canned result's
// table created; the table statements get their target and the field and index definitions
// they build.

#include <algorithm>

#include "engine/expr/expr_evaluator.h"
#include "engine/sql/query_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Limit on the written list, applied to ORDER BY, GROUP BY and DISTINCT alike. The error texts
// spell the number out, so they have to change with it.
constexpr size_t MaxOrderByColumns = 1024;
// The result table's primary index ends with the RecordID, so it keys at most this many columns.
constexpr size_t MaxResultKeyColumns = MaxIndexKeyFields - 1;

// The result type of an expression or aggregate column, as the result table and a live
// result's calculated field hold it.
void TakeResultType(const TCairnResultField& Column, TCairnFieldDefinition& Field) {
  Field.DataType = Column.FResultDataType;
  Field.SubType = Column.FResultSubType;
  // The size of a string counts one more than its length: 21 becomes Length 20. The lower bound
  // gives a column of size 0 or 1 the length 1. Binary types take the size as it is.
  if (Field.DataType == dtString)
    Field.Length = uint16_t(std::max(1, int32_t(Column.FResultDataSize) - 1));
  else if (Field.DataType == dtDecimal)
    Field.Decimals = Column.FResultDataDecimals;
  else if (Field.DataType == dtBytes || Field.DataType == dtVarBytes)
    Field.Length = Column.FResultDataSize;
}

}  // namespace

// ---- shared steps ----

void TCairnQueryManager::Verify(TCairnExprToken* Expression,
                                bool (TCairnQueryManager::*Resolver)(TCairnExprToken&),
                                bool TransformBooleans, bool AllowUnknownTypes,
                                bool SetupParameters) {
  if (!Expression) return;
  // The verifier holds one set of callbacks, installed here for this expression and taken out
  // again at the end. Without a Resolver a field name is answered with false, so the expression
  // has no columns to draw on, as with the values of an INSERT.
  TCairnExprVerifier& V = Verifier();
  if (Resolver)
    V.SetOnVerifyField(
        [this, Resolver](TCairnExprToken& Token) { return (this->*Resolver)(Token); });
  else
    V.SetOnVerifyField([](TCairnExprToken&) { return false; });
  // A table that verification adds belongs to FExtraTables and is opened later by OpenExtraTables.
  // The pointer handed back stays valid when the list grows, since the list holds pointers.
  V.SetOnAddSourceTable([this](TCairnExprToken& Token, std::string_view TableName) {
    auto Table = std::make_unique<TCairnSourceTable>(*this);
    Table->FLine = Token.Line();
    Table->FColumn = Token.Column();
    Table->SetTableName(TableName);
    FExtraTables.push_back(std::move(Table));
    return static_cast<TCairnBaseObject*>(FExtraTables.back().get());
  });
  // Runs when verification throws, too. The callbacks capture this and Resolver, and a later use
  // of the verifier must not find them still in place.
  TScopeExit Clear([&V] {
    V.SetOnVerifyField({});
    V.SetOnAddSourceTable({});
  });
  V.VerifyExpression(Expression, TransformBooleans, AllowUnknownTypes, SetupParameters);
}

void TCairnQueryManager::CheckBooleanCondition(TCairnExprToken* Expression) {
  if (!Expression) return;
  // To be called after Verify, which settles the types. A condition such as "Price + 1" is refused
  // here because it does not yield a boolean.
  Verifier().CheckTypes(Expression, MakeTypeSet({dtBoolean}), MakeTypeSet({subNone}), true);
}

void TCairnQueryManager::VerifyWhereExpression(bool AllowUnknownTypes, bool SetupParameters) {
  if (!FWhereExpressionTokens) return;
  // Conditions are verified with TransformBooleans on, while VerifyUpdateValues passes false for
  // the values it assigns.
  Verify(FWhereExpressionTokens.get(), &TCairnQueryManager::ResolveQueryField, true,
         AllowUnknownTypes, SetupParameters);
  CheckBooleanCondition(FWhereExpressionTokens.get());
}

// Callers run this after PrepareJoins or MoveWhereJoins, when the condition left for the scan is
// settled.
void TCairnQueryManager::VerifyScanExpression(bool AllowUnknownTypes, bool SetupParameters) {
  if (!FScanExpressionTokens) return;
  Verify(FScanExpressionTokens.get(), &TCairnQueryManager::ResolveQueryField, true,
         AllowUnknownTypes, SetupParameters);
  CheckBooleanCondition(FScanExpressionTokens.get());
}

void TCairnQueryManager::VerifyJoinExpressions(bool SetupParameters) {
  // The ON conditions before they become joins, the joins' conditions afterwards.
  auto Check = [this, SetupParameters](TCairnExprToken* Condition) {
    Verify(Condition, &TCairnQueryManager::ResolveQueryField, true, true, SetupParameters);
    CheckBooleanCondition(Condition);
  };
  for (const auto& Join : FJoinExpressions) Check(Join->FJoinTokens.get());
  for (const auto& Table : FSourceTables)
    for (const auto& Join : Table->FJoins) Check(Join->FJoinTokens.get());
}

void TCairnQueryManager::OpenQueryTables() {
  for (size_t I = 0; I < FSourceTables.size(); ++I) {
    TCairnSourceTable& Table = *FSourceTables[I];
    // The join order starts out as the written order, counted from 1. A table that is already open
    // is left as it is, so the statement can be prepared again without opening it twice.
    Table.FJoinOrder = uint16_t(I + 1);
    if (!Table.IsOpen()) Table.Open(*this, FWantLiveResult);
  }
  // Without a LOCALE clause the first table's locale is taken, and ResultTableOptions passes it on
  // to the result table.
  if (!FLocaleIDSet && !FSourceTables.empty())
    FLocaleID = FSourceTables.front()->Cursor()->LocaleID();
}

// Has to run after the expressions are verified, since verification is what fills FExtraTables.
void TCairnQueryManager::OpenExtraTables() {
  for (const auto& Table : FExtraTables)
    if (!Table->IsOpen()) Table->Open(*this, false);
}

// ---- the target table ----

void TCairnQueryManager::PrepareResultDatabase() {
  // Finds the database of the statement's target and makes a cursor on it, which gets its name
  // here but is neither opened nor created. An empty FResultTableName means a temporary result in
  // the session's private database.
  TCairnSessionManager& Session = *SessionManager();
  TCairnEngineManager& Engine = Session.Engine();
  // A result left by an earlier preparation is closed before a new one takes its place.
  CloseResult();
  TCairnDatabaseManager* Database = nullptr;
  std::string TableName;
  bool Temporary = false;
  // A server session names a database, not a directory. Path and rights are looked up by that
  // name, and the rights are kept with the opened database.
  auto OpenServerDatabase = [&](const std::string& Name) {
    std::string Path;
    int32_t Rights = 0;
    Session.DoGetPath(Name, Path);
    Session.DoGetRights(Name, Rights);
    TCairnDatabaseManager* Opened = Session.OpenDatabase(Name, Path);
    Opened->FServerRights = Rights;
    return Opened;
  };
  if (FResultTableName.empty()) {
    // Held by the session: its directory is opened once, not for every statement.
    Database = Session.OpenPrivateDatabase();
    Temporary = true;
  } else {
    const TCairnTableNameParts Parts =
        SplitTableName(FResultTableName, Engine.DataExtension(), IsServerSession());
    TableName = Parts.TableName;
    if (IsServerSession()) {
      // A name without a database part stays in the statement's own database.
      Database = OpenServerDatabase(Parts.HasPath ? Parts.DatabaseName : DatabaseManager()->Name());
    } else if (!Parts.HasPath) {
      Database = Session.OpenDatabase(DatabaseManager()->Name(), DatabaseManager()->Directory());
    } else if (IsMemoryDatabaseName(Parts.DatabaseName)) {
      Database = Session.OpenDatabase("Memory", "");
    } else {
      // In a local session the part before the table name is a directory, opened as a database
      // without a name.
      Database =
          Session.OpenDatabase("", WithTrailingSeparator(Parts.DatabaseName), false, false, false);
    }
  }
  auto Cursor = std::make_unique<TCairnCursor>(*Database);
  // Until SetResult takes over, this method alone looks after the database it opened. On failure
  // the cursor goes first, because it was made on the database, and then the database is given
  // back to the session.
  try {
    if (IsServerSession() && !Temporary) {
      CheckRights(Database);
      // A SELECT writes a new table: that takes the create right, and replacing a table the
      // drop right too, whatever reading the sources needed.
      if (FQueryType == qtSelect) {
        FStatementManager->DoCheckRights(Database, drCreate);
        if (Database->TableExists(TableName)) FStatementManager->DoCheckRights(Database, drDrop);
      }
    }
    if (Temporary) {
      // A canned result lives in memory until it outgrows the engine's result memory: its name
      // needs no reservation on disk (the spill reserves one of its own).
      TableName = Database->GetMemoryTableName();
      Cursor->SetTableName(TableName);
      // Lets messages speak of a query instead of showing the internal name by itself.
      Cursor->SetErrorTableName("query (" + TableName + ")");
      Cursor->SetKeepInMemory(true);
    } else {
      Cursor->SetTableName(TableName);
    }
  } catch (...) {
    Cursor.reset();
    Session.CloseDatabase(Database);
    throw;
  }
  // The cursor is released here, after the steps that can fail, so that up to this point the
  // unique_ptr still destroys it.
  SetResult(Database, Cursor.release(), false);
}

TCairnTableOptions TCairnQueryManager::ResultTableOptions() const {
  // Options as the statement gave them or as preparation filled them in. CreateResultTable then
  // replaces LastAutoIncID and the page size, and for a result with columns the blob block size as
  // well.
  TCairnTableOptions Options;
  Options.LocaleID = FLocaleID;
  Options.UserMajorVersion = FUserMajorVersion;
  Options.UserMinorVersion = FUserMinorVersion;
  Options.Encrypted = FEncrypted;
  Options.Password = FEncryptionPassword;
  Options.Description = FDescription;
  Options.IndexPageSize = FIndexPageSize;
  Options.BlobBlockSize = FBlobBlockSize;
  Options.LastAutoIncID = FLastAutoInc;
  return Options;
}

void TCairnQueryManager::CreateResultTable() {
  // The fields are laid out in a fixed order: the result columns, the helpers of AVG and STDDEV,
  // then the INTERSECT mark. The indexes refer to them by number, the page size follows from
  // fields and indexes, and the table is created last.
  std::vector<TCairnFieldDefinition> Fields;
  TCairnIndexDefinitions Indexes{};
  int32_t IndexCount = 0;
  TCairnTableOptions Options = ResultTableOptions();
  Options.LastAutoIncID = -1;
  // SELECT @@IDENTITY gets one integer field, and no index definition is filled in for it.
  if (FIdentityOnly) {
    TCairnFieldDefinition Identity;
    Identity.FieldNum = 1;
    Identity.FieldName = "Identity";
    Identity.DataType = dtInteger;
    Fields.push_back(Identity);
  } else {
    const bool Server = IsServerSession();
    for (const auto& Column : FResultFields) {
      TCairnFieldDefinition Field;
      // Plain columns copy the definition of their source field. MAX(Price) has a source field too
      // but is not plain, so its type comes from TakeResultType, while Price is still recorded as
      // its origin below.
      const bool Plain = !Column->FIsExpression && Column->FCalculationType == rcNone;
      const TCairnFieldDefinition* Source =
          Column->FSourceTable && !Column->FIsExpression
              ? Column->FSourceTable->FindFieldDefinition(Column->FFieldNum)
              : nullptr;
      if (Plain && Source) {
        Field = *Source;
        // The definition is a copy and must not keep a pointer to the expression of the field it
        // was copied from.
        Field.ExpressionTokens = nullptr;
      } else {
        TakeResultType(*Column, Field);
      }
      Field.FieldNum = Column->FResultNum;
      Field.FieldName = Column->FResultName.substr(0, MaxFieldNameLength);
      Field.ExpressionField = false;
      Field.CharCase = fcNoChange;
      // A result row can lack a value that its table requires, as the unmatched side of a LEFT
      // OUTER JOIN does.
      Field.Required = false;
      Field.Hidden = Column->FIsHidden;
      Field.Offset = 0;
      if (!Column->FIsExpression && Column->FSourceTable && Source) {
        // The origin reads "Table.Field". The database beside it is given by name in a server
        // session and by directory in a local one.
        Field.FieldOrigin = (Column->FSourceTable->TableName() + "." + Source->FieldName)
                                .substr(0, MaxFieldOriginLength);
        TCairnDatabaseManager* SourceDatabase = Column->FSourceTable->DatabaseManager();
        Field.FieldDatabaseOrigin = (Server ? SourceDatabase->Name() : SourceDatabase->Directory())
                                        .substr(0, MaxFieldOriginLength);
      }
      Fields.push_back(std::move(Field));
    }
    // The hidden helpers of AVG and STDDEV, each named after its own field number.
    auto AddHidden = [&](std::string_view Name, uint8_t DataType) {
      // Relies on the result columns holding the numbers 1 to Fields.size(), so it is used after
      // they have been added. With three columns, an AVG gets "Sys__Avg__Count4" and a STDDEV
      // after it the fields 5 and 6.
      TCairnFieldDefinition Field;
      Field.FieldNum = uint16_t(Fields.size() + 1);
      Field.FieldName = std::string(Name) + std::to_string(Field.FieldNum);
      Field.DataType = DataType;
      Field.Hidden = true;
      Fields.push_back(std::move(Field));
      return Fields.back().FieldNum;
    };
    // AVG needs a count beside its own field, STDDEV a count and a sum. The column remembers their
    // numbers.
    for (const auto& Column : FResultFields) {
      if (Column->FCalculationType == rcAvg) {
        Column->FCountNum = AddHidden("Sys__Avg__Count", dtInteger);
      } else if (Column->FCalculationType == rcStdDev) {
        Column->FCountNum = AddHidden("Sys__StdDev__Count", dtInteger);
        Column->FSumNum = AddHidden("Sys__StdDev__Sum", dtFloat);
      }
    }
    // One mark field serves, however many INTERSECT members there are.
    if (std::any_of(FMergeQueries.begin(), FMergeQueries.end(), [](const auto& Q) {
          return Q->FMergeType == mtIntersect || Q->FMergeType == mtIntersectAll;
        }))
      AddHidden("Sys__Intersect__Mark", dtBoolean);

    // The indexes.
    const bool ManyGroups = FGroupedResult && !FSingleRowResult;
    // Filled before the primary index, which takes over its columns when there is no ORDER BY. A
    // single-row result has just one group and gets no such index.
    TCairnIndexDefinition GroupBy;
    if (ManyGroups) {
      GroupBy.IndexName = "GroupBy";
      GroupBy.KeyCompressionType = icFull;
      for (const auto& Item : FGroupByFields) {
        if (GroupBy.KeyFieldCount >= MaxIndexKeyFields || Item->FFieldNum == 0) break;
        GroupBy.KeyFields[GroupBy.KeyFieldCount++] = Item->FFieldNum;
      }
    }
    // The primary index gives the result its order: by ORDER BY, else by the grouping columns,
    // else by what was selected of the driver's own primary key. "ORDER BY 2 DESC, 1" keys the
    // fields 2 and 1 and then RecordID, with the descending flags true, false, false.
    TCairnIndexDefinition& Primary = Indexes[0];
    Primary.KeyUnique = true;
    Primary.KeyCompressionType = icFull;
    // Stops one short of the key limit, so that RecordID still has a slot below.
    auto AddKey = [&](uint16_t FieldNum, bool Descending) {
      if (Primary.KeyFieldCount >= MaxResultKeyColumns) return;
      Primary.KeyDescendingFields[Primary.KeyFieldCount] = Descending;
      Primary.KeyFields[Primary.KeyFieldCount++] = FieldNum;
    };
    if (FOrderedResult && !FOrderByFields.empty()) {
      bool AllDescending = true;
      for (const auto& Item : FOrderByFields) {
        AddKey(Item->FFieldNum, Item->FDescending);
        AllDescending = AllDescending && Item->FDescending;
      }
      Primary.KeyCaseInsensitive = FOrderByCaseInsensitive;
      // True if no item is ascending. For "2 DESC, 1" it is false, and the flags of the single
      // fields tell the directions.
      Primary.KeyDescending = AllDescending;
    } else if (ManyGroups) {
      for (uint8_t K = 0; K < GroupBy.KeyFieldCount; ++K) AddKey(GroupBy.KeyFields[K], false);
    } else if (TCairnSourceTable* Driver = MasterSourceTable()) {
      // Keeps the rows in the driver's key order as far as its key columns were selected: with a
      // key on A and B and just B selected, the result is keyed by B. Blobs, expressions and
      // aggregates take no part.
      const TCairnIndexDefinition* Key = Driver->Cursor()->GetIndexDefinition(PrimaryIndexPos);
      for (uint8_t K = 0; Key && K < Key->KeyFieldCount; ++K)
        for (const auto& Column : FResultFields)
          if (Column->FSourceTable == Driver && !Column->FIsExpression &&
              Column->FCalculationType == rcNone && Column->FFieldNum == Key->KeyFields[K] &&
              Column->FDataType != dtBlob)
            AddKey(Column->FResultNum, Key->KeyDescendingFields[K]);
    }
    // Makes the keys unique, as KeyUnique demands, even where rows are equal in the columns before
    // it.
    Primary.KeyDescendingFields[Primary.KeyFieldCount] = false;
    Primary.KeyFields[Primary.KeyFieldCount++] = RecordIDFieldNum;
    if (ManyGroups) {
      Indexes[++IndexCount] = GroupBy;
    } else if (FDistinctResult) {
      // DISTINCT keys one hash of the record instead of the columns, so their number is not bound
      // by the key limit. The index is not marked unique, because different rows can share a hash.
      TCairnIndexDefinition& Distinct = Indexes[++IndexCount];
      Distinct.IndexName = "Distinct";
      Distinct.KeyCompressionType = icDuplicateByte;
      Distinct.KeyFields[0] = RecordHashFieldNum;
      Distinct.KeyFieldCount = 1;
    }
    // The largest blob block size among the statement's own and those of the source tables is
    // used.
    int32_t BlobBlockSize = FBlobBlockSize;
    for (const auto& Column : FResultFields)
      if (Column->FSourceTable && Column->FSourceTable->Cursor())
        BlobBlockSize = std::max(BlobBlockSize, Column->FSourceTable->Cursor()->BlobBlockSize());
    Options.BlobBlockSize = BlobBlockSize;
  }
  TCairnCursor& Cursor = *FResultCursor;
  // The page size follows the longest key, which needs the fields' sizes.
  for (TCairnFieldDefinition& Field : Fields) CalculateFieldDataSize(Field);
  Options.IndexPageSize = Cursor.GetMaxPageSize(Fields, IndexCount, Indexes);
  // These settings have to be in place when CreateTable runs. The result is temporary just when no
  // INTO name was given.
  Cursor.SetExclusive(true);
  Cursor.SetResultSet(true);
  Cursor.SetSuppressTriggers(true);
  Cursor.SetTemporary(FResultTableName.empty());
  Cursor.CreateTable(Options, {}, true, Fields, IndexCount, Indexes, true);
}

void TCairnQueryManager::ReleaseSpilledResult() noexcept {
  TCairnCursor* Cursor = FResultCursor;
  // Concerns a result that was meant for memory and has outgrown it. It is closed and created
  // again empty on the same cursor; the columns are unchanged, so the helper fields get the same
  // numbers as before.
  if (!Cursor || !Cursor->KeepInMemory() || !Cursor->IsOpen() || !Cursor->TableManager() ||
      !Cursor->TableManager()->Spilled())
    return;
  try {
    Cursor->CloseCursor();
    CreateResultTable();
  } catch (...) {
    // The execution's own failure is the one to report; the statement prepared again starts
    // afresh.
  }
}

// ---- the live or canned decision ----

bool TCairnQueryManager::SourceTableInQuery(const TCairnQueryManager& Other) const {
  // Tables are compared by database and table name, ignoring case. Correlation names play no part,
  // so "Orders A" and "Orders B" count as the same table.
  for (const auto& Mine : FSourceTables)
    for (const auto& Theirs : Other.FSourceTables)
      if (CompareTextNoCase(Mine->DatabaseName(), Theirs->DatabaseName()) == 0 &&
          CompareTextNoCase(Mine->TableName(), Theirs->TableName()) == 0)
        return true;
  return false;
}

// A live result is the driver table itself, seen through its own cursor, so whatever combines,
// groups, limits or re-sorts rows needs a separate table. Call it after FindOrderByIndex and after
// PrepareSelect has settled FGroupedResult, since it reads what they set. A WHERE clause is no
// obstacle.
bool TCairnQueryManager::CanBeLiveResult() const {
  if (!FWantLiveResult || !FResultTableName.empty()) return false;
  if (FDistinctResult || FJoinedResult || FSourceTables.size() != 1 || FGroupedResult ||
      FHasHavingExpression)
    return false;
  if (FOrderedResult && (!FOrderByExistingIndex || FOrderByContainsExpressions)) return false;
  if (FHasBlobExpressions || FTopRows >= 0 || !FMergeQueries.empty() || !FSubQueries.empty())
    return false;
  switch (FSubSelectType) {
    case stNone:
      return true;
    case stSubSelect:
      return !FHasExpressions;
    case stInsertSelect:
      // INSERT INTO T SELECT ... FROM T would read from the table it is adding rows to, so such a
      // SELECT gets its result in a table of its own first.
      return !FParentQuery || !SourceTableInQuery(*FParentQuery);
  }
  return false;
}

void TCairnQueryManager::SetLiveFieldMapping() {
  // Maps the driver's cursor to the select list: columns of the table keep their definitions, and
  // expressions become calculated fields.
  TCairnSourceTable& Driver = *MasterSourceTable();
  std::vector<TCairnFieldDefinition> Mapping;
  const bool Server = IsServerSession();
  for (const auto& Column : FResultFields) {
    TCairnFieldDefinition Field;
    const TCairnFieldDefinition* Source =
        Column->FIsExpression ? nullptr : Driver.FindFieldDefinition(Column->FFieldNum);
    if (!Source) {
      TakeResultType(*Column, Field);
      Field.ExpressionField = true;
      // The mapping borrows the column's expression, so the result columns have to live as long as
      // the mapping is in use.
      Field.ExpressionTokens = Column->FExpressionTokens.get();
      Field.FieldNum = Column->FResultNum;
    } else {
      Field = *Source;
      Field.FieldOrigin =
          (Driver.TableName() + "." + Source->FieldName).substr(0, MaxFieldOriginLength);
      // FieldNum becomes the place in the result, so the table's own number is kept here. For
      // "SELECT Name, ID" with ID as field 1 and Name as field 2, Name gets FieldNum 1 and
      // OriginFieldNum 2.
      Field.OriginFieldNum = Source->FieldNum;
      Field.FieldDatabaseOrigin =
          (Server ? Driver.DatabaseManager()->Name() : Driver.DatabaseManager()->Directory())
              .substr(0, MaxFieldOriginLength);
      // RecordID is the exception: it keeps its reserved number in the result as well.
      if (Source->FieldNum != RecordIDFieldNum) Field.FieldNum = Column->FResultNum;
    }
    Field.FieldName = Column->FResultName.substr(0, MaxFieldNameLength);
    Mapping.push_back(std::move(Field));
  }
  Driver.Cursor()->SetFieldMapping(std::move(Mapping));
}

// ---- ORDER BY, GROUP BY and DISTINCT columns ----

namespace {

// The result column an ORDER BY or GROUP BY item names, by number or by name; the verifier's
// "expected" errors otherwise.
template <class TItem>
TCairnResultField& ResolveSortItem(TCairnQueryManager& Query, TItem& Item, TCairnExprVerifier& V,
                                   std::string_view BlobNumber, std::string_view BlobName) {
  TCairnExprToken* Node = Item.FExpressionTokens.get();
  // An item written as a number is a constant whose position is already in FFieldNum, with 0 for
  // one out of range. With two result columns, 0 and 3 are both refused.
  if (Node && Node->TokenType() == etCONST) {
    if (Item.FFieldNum < 1 || Item.FFieldNum > Query.FResultFields.size())
      V.ExpectedExpressionError(Node, "column number");
    TCairnResultField& Column = *Query.FResultFields[Item.FFieldNum - 1];
    if (Column.FResultDataType == dtBlob) V.GeneralError(Node, BlobNumber);
    return Column;
  }
  // An item written as a name arrives with FFieldNum 0. Storing the column's number lets the later
  // steps work with numbers, whichever way the item was written.
  uint16_t ResultNum = 0;
  TCairnResultField* Column =
      Query.FindResultColumn(false, Item.FFieldName, ResultNum, Item.FAliasName);
  if (!Column) V.ExpectedExpressionError(Node, "column name");
  if (Column->FResultDataType == dtBlob) V.GeneralError(Node, BlobName);
  Item.FFieldNum = ResultNum;
  return *Column;
}

}  // namespace

void TCairnQueryManager::CheckOrderByColumns() {
  TCairnExprVerifier& V = Verifier();
  // Index 1024 is the first item over the limit, so the message points at that one.
  if (FOrderByFields.size() > MaxOrderByColumns)
    V.GeneralError(FOrderByFields[MaxOrderByColumns]->FExpressionTokens.get(),
                   "Maximum number of ORDER BY columns (1024) exceeded");
  for (const auto& Item : FOrderByFields)
    ResolveSortItem(*this, *Item, V, "Invalid ORDER BY BLOB column number",
                    "Invalid ORDER BY BLOB column name");
}

// Looks for an index of the driver that already has the wanted order. It can run twice in one
// preparation, before and after the joins settle which table drives, so earlier findings are reset
// first.
void TCairnQueryManager::FindOrderByIndex() {
  FOrderByContainsExpressions = false;
  FOrderByIndexPos = 0;
  FOrderByExistingIndex = false;
  FOrderByIndexTable = nullptr;
  TCairnSourceTable* Driver = MasterSourceTable();
  if (!Driver || FOrderByFields.empty()) return;
  TCairnIndexDefinition Wanted;
  Wanted.KeyCaseInsensitive = FOrderByCaseInsensitive;
  for (const auto& Item : FOrderByFields) {
    // CheckOrderByColumns has to have turned names into numbers by now; an item still at 0 ends
    // the search.
    if (Item->FFieldNum < 1 || Item->FFieldNum > FResultFields.size()) return;
    const TCairnResultField& Column = *FResultFields[Item->FFieldNum - 1];
    // A computed value is not a field of the driver, so no key can match it. The flag also bars a
    // live result.
    if (Column.FIsExpression || Column.FCalculationType != rcNone) {
      FOrderByContainsExpressions = true;
      return;
    }
    if (Column.FSourceTable != Driver || Wanted.KeyFieldCount >= MaxIndexKeyFields) return;
    Wanted.KeyDescendingFields[Wanted.KeyFieldCount] = Item->FDescending;
    // The result number is exchanged for the table's field number: for "SELECT Name, ID FROM T
    // ORDER BY 2" the wanted key holds the field number of ID.
    Wanted.KeyFields[Wanted.KeyFieldCount++] = Column.FFieldNum;
    if (Item->FDescending) Wanted.KeyDescending = true;
  }
  // Merged rows come from several SELECTs, so an index of one table cannot give their order.
  if (!FMergeQueries.empty()) return;
  TCairnCursor& Cursor = *Driver->Cursor();
  const int32_t Last = Cursor.TableManager() ? Cursor.TableManager()->IndexCount() : 0;
  // For the order that AddAutomaticOrderBy supplies, the direction does not matter, so the
  // comparison is told not to insist on it.
  const bool MatchDescending = !(FSubSelectType == stSubSelect && FAutoOrderedResult);
  // IndexCount leaves out the primary index at position 0, so the loop includes Last: with two
  // secondary indexes it tries 0, 1 and 2. The first match is taken.
  for (int32_t Position = 0; Position <= Last; ++Position) {
    const TCairnIndexDefinition* Index = Cursor.GetIndexDefinition(Position);
    if (!Index || Index->KeyFieldCount == 0) continue;
    if (Cursor.CompareIndexDefinitions(Wanted, *Index, true, MatchDescending)) {
      FOrderByExistingIndex = true;
      FOrderByIndexPos = uint8_t(Position);
      FOrderByIndexTable = Driver;
      return;
    }
  }
}

void TCairnQueryManager::IsSimpleFunctionResult() {
  // Meant for a SELECT with one aggregate over one table. COUNT(*) qualifies as it is. MIN and MAX
  // of a plain column need an index that begins with that column, because its ends hold the lowest
  // and highest values. A WHERE clause is not looked at here.
  FSimpleFunctionResult = false;
  if (!FSubQueries.empty() || FSourceTables.size() != 1 || FResultFields.size() != 1) return;
  const TCairnResultField& Column = *FResultFields.front();
  if (Column.FCalculationType == rcCount && Column.FCountAll) {
    FSimpleFunctionResult = true;
    return;
  }
  if ((Column.FCalculationType != rcMin && Column.FCalculationType != rcMax) ||
      Column.FIsExpression)
    return;
  TCairnCursor& Cursor = *Column.FSourceTable->Cursor();
  const TCairnIndexDefinition* Found = nullptr;
  const int32_t Last = Cursor.TableManager() ? Cursor.TableManager()->IndexCount() : 0;
  for (int32_t Position = 0; Position <= Last && !Found; ++Position) {
    const TCairnIndexDefinition* Index = Cursor.GetIndexDefinition(Position);
    if (!Index || Index->KeyFieldCount == 0 || Index->KeyFields[0] != Column.FFieldNum) continue;
    // An index that ignores case can put 'a' before 'B' where an exact comparison would not, so
    // its ends need not be the exact lowest and highest strings.
    if (Column.FDataType == dtString && Index->KeyCaseInsensitive) continue;
    Found = Index;
    FSimpleFunctionIndexPos = uint8_t(Position);
  }
  FSimpleFunctionResult = Found != nullptr;
}

// ---- statements ----

void TCairnQueryManager::PrepareQuery() {
  // Nested queries go first, because their owner relies on the outcome: PrepareInsert, for one,
  // reads the result columns of its SELECT and whether it is live.
  for (const auto& Query : FSubQueries) Query->PrepareQuery();
  for (const auto& Query : FMergeQueries) Query->PrepareQuery();
  FHasParameters = Parser().ParameterCount() > 0;
  switch (FQueryType) {
    case qtSelect:
      PrepareSelect();
      break;
    case qtInsert:
      PrepareInsert();
      break;
    case qtUpdate:
      PrepareUpdate();
      break;
    case qtDelete:
      PrepareDelete();
      break;
    case qtCreateTable:
      PrepareCreateTable();
      break;
    case qtAlterTable:
      PrepareAlterTable();
      break;
    case qtCreateIndex:
      PrepareCreateIndex();
      break;
    case qtEmptyTable:
    case qtOptimizeTable:
    case qtExportTable:
    case qtImportTable:
    case qtVerifyTable:
    case qtRepairTable:
    case qtUpgradeTable:
    case qtDropTable:
    case qtRenameTable:
    case qtDropIndex:
      // These statements need no more than their target and its cursor at this stage; the table is
      // not opened here.
      PrepareResultDatabase();
      break;
    default:
      break;
  }
}

void TCairnQueryManager::PrepareSelect() {
  TCairnExprVerifier& V = Verifier();
  // 1. The identity form needs its one-row table only.
  if (FIdentityOnly) {
    PrepareResultDatabase();
    CreateResultTable();
    return;
  }
  // 2. A grouping makes its rows distinct already.
  if (FDistinctResult && FGroupedResult) FDistinctResult = false;
  // 3, 4.
  OpenQueryTables();
  // Aggregates inside expressions become hidden items before the columns are validated, and they
  // have to exist before references to them can be put into the expressions. The tables are open
  // by now, since columns are looked up in them.
  ExtractAggregates();
  ValidateSelectColumns();
  ReplaceAggregateReferences();
  // 5.
  if (!FGroupedResult) {
    if (FHasHavingExpression)
      V.GeneralError(FHavingExpressionTokens.get(),
                     "A GROUP BY clause must exist in order to use the HAVING clause");
    // With calculations and no plain column the whole input is one group: "SELECT COUNT(*),
    // MAX(Price) FROM T" gives one row. Setting FGroupedResult also makes CanBeLiveResult refuse
    // below.
    if (FContainsCalcFields && !FContainsNonCalcFields) {
      FSingleRowResult = true;
      FGroupedResult = true;
      IsSimpleFunctionResult();
    }
  }
  // 6.
  if (FOrderedResult) {
    // The check comes first because it turns column names into the numbers FindOrderByIndex works
    // with.
    CheckOrderByColumns();
    FindOrderByIndex();
  }
  // 7. Live and in place.
  if (CanBeLiveResult()) {
    FLiveResult = true;
    if (FHasWhereExpression) VerifyWhereExpression(true, true);
    TCairnSourceTable& Driver = *MasterSourceTable();
    TCairnCursor* Cursor = Driver.Cursor();
    // Applies to the statement's own result. The cursor of a nested query or merge member is read
    // by the enclosing statement and is not counted as in use by a client.
    if (!FParentQuery && !IsMergeMember()) {
      Cursor->SetResultSet(true);
      if (Cursor->SourceTable() && Cursor->TableManager())
        Cursor->TableManager()->IncClientUseCount();
    }
    OpenExtraTables();
    SetLiveFieldMapping();
    SetResult(nullptr, Cursor, true);
    FLiveResult = true;
    // A sub-select or merge member is read in physical order; otherwise the index that
    // FindOrderByIndex chose gives the order.
    Cursor->SetCurrentIndexPos(FSubSelectType == stSubSelect || IsMergeMember() ? PhysicalOrderPos
                                                                                : FOrderByIndexPos);
    return;
  }
  // 8. Canned.
  FLiveResult = false;
  FInPlaceResult = false;
  // Verified while the conditions are still where the parser put them, before PrepareJoins turns
  // them into joins.
  VerifyJoinExpressions(true);
  if (FHasWhereExpression) VerifyWhereExpression(true, true);
  if (FSourceTables.size() > 1)
    PrepareJoins();
  else if (FHasWhereExpression && !FSubQueries.empty())
    MoveWhereJoins();  // an IN sub-select is tested on each candidate row
  // The joins may have given the statement another driver (the right table of a RIGHT OUTER
  // JOIN, a table a WHERE comparison moved): the order's index is looked for again on the one
  // that drives now. Only a TOP gains by it: every other result is keyed by its order anyway.
  if (FOrderedResult && FSourceTables.size() > 1) FindOrderByIndex();
  // Without TOP the primary index of the result supplies the order, so the driver need not be read
  // through the matching index.
  if (FTopRows < 0) FOrderByExistingIndex = false;
  if (FGroupedResult && !FSingleRowResult) {
    TCairnExprVerifier& Checker = Verifier();
    if (FGroupByFields.size() > MaxOrderByColumns)
      Checker.GeneralError(FGroupByFields[MaxOrderByColumns]->FExpressionTokens.get(),
                           "Maximum number of GROUP BY columns (1024) exceeded");
    // Turns names into result column numbers, which CreateResultTable copies into the GroupBy key.
    for (const auto& Item : FGroupByFields)
      ResolveSortItem(*this, *Item, Checker, "Invalid GROUP BY BLOB column number",
                      "Invalid GROUP BY BLOB column name");
    // The "GroupBy" index keys every grouping column: more would merge groups.
    if (FGroupByFields.size() > size_t(MaxIndexKeyFields))
      Checker.GeneralError(FGroupByFields[MaxIndexKeyFields]->FExpressionTokens.get(),
                           "Maximum number of GROUP BY columns (" +
                               std::to_string(MaxIndexKeyFields) + ") exceeded");
  } else if (FDistinctResult) {
    if (FResultFields.size() > MaxOrderByColumns)
      V.GeneralError(FResultFields[MaxOrderByColumns]->FExpressionTokens.get(),
                     "Maximum number of DISTINCT columns (1024) exceeded");
    for (const auto& Column : FResultFields)
      if (Column->FResultDataType == dtBlob)
        V.GeneralError(Column->FExpressionTokens.get(), "Invalid DISTINCT BLOB column");
  }
  VerifyScanExpression(true, true);
  PrepareHavingExpression();
  // Comes after the checks above, so a statement they refuse leaves no result table behind.
  // PrepareResultDatabase supplies the cursor on which CreateResultTable builds the table.
  PrepareResultDatabase();
  CreateResultTable();
  OpenExtraTables();
}

// ---- INSERT, UPDATE, DELETE ----

void TCairnQueryManager::ResolveUpdateColumns() {
  TCairnExprVerifier& V = Verifier();
  TCairnSourceTable& Target = *MasterSourceTable();
  for (size_t I = 0; I < FUpdateFields.size();) {
    TCairnUpdateField& Item = *FUpdateFields[I];
    TCairnExprToken* Node = Item.FExpressionTokens.get();
    // In an INSERT, "*" stands for the visible fields of the table. With ID, Name and a hidden
    // field, the item is replaced by two, ID and Name, and the loop goes on behind them.
    if (Item.FFieldName == "*") {
      if (FQueryType != qtInsert) V.ExpectedTokenTypesError(Node, ExprTokenTypeBit(etFIELD));
      // Saved before the erase, which destroys the item together with its node.
      const int32_t Line = Node ? Node->Line() : 0;
      const int32_t Column = Node ? Node->Column() : 0;
      FUpdateFields.erase(FUpdateFields.begin() + std::ptrdiff_t(I));
      TCairnCursor& Cursor = *Target.Cursor();
      for (int32_t Pos = 1; Pos <= Cursor.PhysicalFieldCount(); ++Pos) {
        const TCairnFieldDefinition& Field = *Cursor.GetPhysicalFieldDefinitionByPos(Pos);
        if (Field.Hidden) continue;
        auto New = std::make_unique<TCairnUpdateField>(*this);
        New->FSourceTable = &Target;
        New->FFieldName = Field.FieldName;
        New->FFieldNum = Field.FieldNum;
        New->FAliasName = Target.AliasName();
        New->FDataType = Field.DataType;
        New->FSubType = Field.SubType;
        New->FDataSize = Field.DataSize;
        New->FDataDecimals = Field.DataDecimals;
        New->FExpressionLiteral = Field.FieldName;
        // Stands in for a written column name and takes over the position of the "*" for messages.
        // BindField ties it to the field by number, so the name need not be searched for.
        TCairnExprTree Token(new TCairnExprToken);
        Token->SetTokenType(etFIELD);
        Token->SetTokenOperator(eoFIELD);
        Token->SetFieldName(Field.FieldName);
        Token->SetTokenLiteral(Field.FieldName);
        Token->SetLine(Line);
        Token->SetColumn(Column);
        Token->SetSourceObject(this);
        BindField(*Token, Target, Field.FieldNum);
        New->FExpressionTokens = std::move(Token);
        FUpdateFields.insert(FUpdateFields.begin() + std::ptrdiff_t(I), std::move(New));
        ++I;
      }
      continue;
    }
    // The search is not confined to the target, so a column of a joined table gets the message
    // about assignment below instead of being reported as unknown.
    int32_t FieldNum = 0;
    TCairnSourceTable* Table =
        FindSourceTableForField(Item.FAliasName, Item.FFieldName, FieldNum, false);
    if (!Table || FieldNum == 0) V.ExpectedTokenTypesError(Node, ExprTokenTypeBit(etFIELD));
    if (Table != &Target)
      V.GeneralError(Node, "Only columns from the table being updated can be assigned a value");
    // The definition's own spelling and type go into the item. VerifyUpdateValues gives the type
    // to parameters.
    const TCairnFieldDefinition& Field = *Target.FindFieldDefinition(uint16_t(FieldNum));
    Item.FSourceTable = &Target;
    Item.FAliasName = Target.AliasName();
    Item.FFieldName = Field.FieldName;
    Item.FFieldNum = Field.FieldNum;
    Item.FDataType = Field.DataType;
    Item.FSubType = Field.SubType;
    Item.FDataSize = Field.DataSize;
    Item.FDataDecimals = Field.DataDecimals;
    if (Node) BindField(*Node, Target, FieldNum);
    ++I;
  }
  if (FUpdateFields.size() != FUpdateValues.size()) {
    // The sizes differ here, so without values there is at least one column and front() is valid.
    const TCairnExprToken* At = FUpdateValues.empty()
                                    ? FUpdateFields.front()->FExpressionTokens.get()
                                    : FUpdateValues.back()->FExpressionTokens.get();
    V.GeneralError(At, "The number of columns must match match the number of values");
  }
  for (const auto& Item : FUpdateFields)
    if (Item->FDataType == dtBlob) FHasBlobFields = true;
}

void TCairnQueryManager::VerifyUpdateValues(bool AllowUnknownTypes, bool SetupParameters) {
  TCairnExprVerifier& V = Verifier();
  // The values of an INSERT ... SELECT were made by PrepareInsert from the prepared columns of the
  // SELECT and are left as they are.
  const bool InsertSelect = FQueryType == qtInsert && !FSubQueries.empty();
  for (size_t I = 0; I < FUpdateValues.size() && I < FUpdateFields.size(); ++I) {
    TCairnUpdateField& Column = *FUpdateFields[I];
    TCairnExprToken* Value = FUpdateValues[I]->FExpressionTokens.get();
    if (!Value || InsertSelect) continue;
    // Values of an INSERT have no row to refer to, hence no resolver. Those of an UPDATE can name
    // columns, as in SET Price = Price * 2.
    Verify(Value, FQueryType == qtInsert ? nullptr : &TCairnQueryManager::ResolveValueField, false,
           AllowUnknownTypes, SetupParameters);
    TCairnExprToken* ColumnNode = Column.FExpressionTokens.get();
    if (Value->IsParameter()) {
      // At execution a parameter keeps the type it took at preparation.
      if (!SetupParameters) continue;
      // A parameter has no type of its own, so it takes that of the column it is assigned to, and
      // it starts out as NULL.
      Value->SetDataType(Column.FDataType);
      Value->SetSubType(Column.FSubType);
      Value->SetDataSize(Column.FDataSize);
      Value->SetDataDecimals(Column.FDataDecimals);
      Value->SetIsNull(true);
      continue;
    }
    V.VerifyDateTimeLiteral(ColumnNode, Value);
    V.CheckArgumentTypes(ColumnNode, Value, true);
  }
}

void TCairnQueryManager::PrepareInsert() {
  TCairnSourceTable& Target = *MasterSourceTable();
  // The target is the sole table of an INSERT, so its place in the join order is fixed.
  Target.FJoinOrder = 1;
  if (!Target.IsOpen()) Target.Open(*this, true);
  if (!FLocaleIDSet) FLocaleID = Target.Cursor()->LocaleID();
  CheckRights(Target.DatabaseManager());
  if (!FSubQueries.empty()) {
    // One value per visible result column of the SELECT.
    TCairnQueryManager& Select = *FSubQueries.front();
    // Values from an earlier preparation are dropped, or they would be counted twice.
    FUpdateValues.clear();
    for (const auto& Column : Select.FResultFields) {
      // Hidden columns, such as an aggregate drawn out of an expression, supply no value.
      if (Column->FIsHidden) continue;
      auto Value = std::make_unique<TCairnUpdateValue>(*this);
      Value->FExpressionLiteral = Column->FExpressionLiteral;
      // For a live SELECT the value is a copy of the column's own expression, to be worked out on
      // the source row. For a canned one it is a field of the result table, found by its number.
      // Either way the value owns its tree.
      if (Select.FLiveResult) {
        Value->FExpressionTokens.reset(CopyExprTokens(Column->FExpressionTokens.get()));
      } else {
        TCairnExprTree Node(new TCairnExprToken);
        Node->SetTokenType(etFIELD);
        Node->SetTokenOperator(eoFIELD);
        Node->SetFieldName(Column->FResultName);
        Node->SetTokenLiteral(Column->FResultName);
        Node->SetSourceAlias(Column->FAliasName);
        Node->SetFieldNumber(Column->FResultNum);
        Node->SetDataType(Column->FResultDataType);
        Node->SetSubType(Column->FResultSubType);
        Node->SetDataSize(Column->FResultDataSize);
        Node->SetDataDecimals(Column->FResultDataDecimals);
        Node->SetSourceObject(&Select);
        if (const TCairnExprToken* At = Column->FExpressionTokens.get()) {
          Node->SetLine(At->Line());
          Node->SetColumn(At->Column());
        }
        Value->FExpressionTokens = std::move(Node);
      }
      FUpdateValues.push_back(std::move(Value));
    }
  }
  // Comes after the values are built, because the number of columns is compared with theirs.
  ResolveUpdateColumns();
  VerifyUpdateValues();
  OpenExtraTables();
}

void TCairnQueryManager::PrepareUpdate() {
  OpenQueryTables();
  // As in PrepareSelect, the conditions are verified before PrepareJoins takes them over.
  VerifyJoinExpressions(true);
  CheckRights(MasterSourceTable()->DatabaseManager());
  // The columns come before the values, which are checked against the column types.
  ResolveUpdateColumns();
  VerifyUpdateValues();
  VerifyWhereExpression(true, true);
  if (FSourceTables.size() > 1)
    PrepareJoins();
  else if (FHasWhereExpression && !FSubQueries.empty())
    MoveWhereJoins();  // as in a SELECT: an IN sub-select is tested on each candidate row
  VerifyScanExpression(true, true);
  OpenExtraTables();
}

void TCairnQueryManager::PrepareDelete() {
  // Follows the order of PrepareUpdate, with no columns or values to resolve: conditions are
  // verified before the joins are prepared, the scan condition after.
  OpenQueryTables();
  VerifyJoinExpressions(true);
  CheckRights(MasterSourceTable()->DatabaseManager());
  VerifyWhereExpression(true, true);
  if (FSourceTables.size() > 1)
    PrepareJoins();
  else if (FHasWhereExpression && !FSubQueries.empty())
    MoveWhereJoins();  // as in a SELECT: an IN sub-select is tested on each candidate row
  VerifyScanExpression(true, true);
  OpenExtraTables();
}

// ---- CREATE TABLE, CREATE INDEX, ALTER TABLE ----

TCairnFieldDefinition& TCairnQueryManager::NewFieldDefinition(uint16_t Position) {
  // Puts an empty definition in the slot and destroys what was there, so references to the former
  // one become invalid. Callers count positions from 1.
  FFieldDefinitions[Position] = std::make_unique<TCairnFieldDefinition>();
  return *FFieldDefinitions[Position];
}

uint16_t TCairnQueryManager::ResolveIndexField(const TCairnCreateIndexField& Field,
                                               bool FromTable) {
  // The two system names are tested first, so a column of the same name cannot take their place in
  // a key.
  if (CompareTextNoCase(Field.FFieldName, "RecordID") == 0) return RecordIDFieldNum;
  if (CompareTextNoCase(Field.FFieldName, "RecordHash") == 0) return RecordHashFieldNum;
  // CREATE INDEX looks in the opened table. CREATE TABLE and ALTER TABLE look in the definitions
  // being built, so a key can name a column that the same statement adds or renames.
  if (FromTable) {
    if (const TCairnFieldDefinition* Found =
            FResultCursor->TableManager()->DataFile().GetFieldDefinitionByName(Field.FFieldName))
      if (Found->FieldNum != RecordIDFieldNum && Found->FieldNum != RecordHashFieldNum)
        return Found->FieldNum;
  } else {
    for (uint16_t I = 1; I <= FFieldCount; ++I)
      if (FFieldDefinitions[I] &&
          CompareTextNoCase(FFieldDefinitions[I]->FieldName, Field.FFieldName) == 0)
        return FFieldDefinitions[I]->FieldNum;
  }
  Verifier().ExpectedExpressionError(Field.FExpressionTokens.get(), "column name");
}

void TCairnQueryManager::SetIndexDefinitionFrom(TCairnIndexDefinition& Definition,
                                                const TCairnCreateIndex& Index, bool FromTable) {
  // Starting from an empty definition matters for ALTER TABLE, which writes over the primary key
  // taken from the table.
  Definition = TCairnIndexDefinition{};
  Definition.IndexName = Index.FIndexName.substr(0, MaxFieldNameLength);
  Definition.KeyUnique = Index.FUnique;
  Definition.KeyCaseInsensitive = Index.FCaseInsensitive;
  Definition.KeyCompressionType = Index.FCompressionLevel;
  Definition.NoKeyStatistics = Index.FNoKeyStats;
  for (const auto& Field : Index.FFieldsList) {
    if (Definition.KeyFieldCount >= MaxIndexKeyFields) break;
    const uint8_t K = Definition.KeyFieldCount++;
    Definition.KeyFields[K] = ResolveIndexField(*Field, FromTable);
    if (Field->FDescending) {
      // One descending field is enough: "(A, B DESC)" gives the flags false and true, with
      // KeyDescending true.
      Definition.KeyDescending = true;
      Definition.KeyDescendingFields[K] = true;
    }
  }
}

void TCairnQueryManager::BuildTextIndexDefinition() {
  // The slot gets a definition in either case; without a text index it stays an empty one.
  auto& Text = FIndexDefinitions[FullTextIndexPos];
  Text = std::make_unique<TCairnIndexDefinition>();
  if (!FCreateTextIndex) return;
  SetIndexDefinitionFrom(*Text, *FCreateTextIndex, false);
  // From here on the settings are fixed and override what was taken from the clause.
  Text->IndexName = "Sys Text";
  Text->KeyUnique = false;
  Text->KeyDescending = false;
  Text->KeyDescendingFields.fill(false);
  Text->KeyCaseInsensitive = false;
  Text->KeyCompressionType = icFull;
  Text->NoKeyStatistics = true;
}

void TCairnQueryManager::PrepareCreateTable() {
  // Definitions from an earlier preparation are dropped before the new ones are numbered from 1.
  FreeFieldDefinitions();
  FreeIndexDefinitions();
  PrepareResultDatabase();
  uint16_t Count = 0;
  for (const auto& Item : FCreateFields) {
    if (Count >= MaxTableFieldCount) break;
    TCairnFieldDefinition& Field = NewFieldDefinition(++Count);
    Field.FieldNum = Count;
    Item->FFieldNum = Count;
    Field.DataType = Item->FDataType;
    Field.SubType = Item->FSubType;
    if (Item->FDataType == dtString || Item->FDataType == dtBytes || Item->FDataType == dtVarBytes)
      Field.Length = Item->FLength;
    if (Item->FDataType == dtDecimal) Field.Decimals = Item->FDecimals;
    Field.FieldName = Item->FFieldName.substr(0, MaxFieldNameLength);
    Field.Description = Item->FDescription.substr(0, MaxFieldDescriptionLength);
    Field.ExpressionField = false;
    Field.CharCase = Item->FCharCase;
    Field.Required = Item->FRequired;
    Field.Default = Item->FDefaultValue.substr(0, MaxFieldValueTextLength);
    Field.Minimum = Item->FMinimumValue.substr(0, MaxFieldValueTextLength);
    Field.Maximum = Item->FMaximumValue.substr(0, MaxFieldValueTextLength);
    Field.Compression = Item->FCompression;
  }
  // Has to be set before the indexes are built, because ResolveIndexField searches the fields 1 to
  // FFieldCount.
  FFieldCount = Count;
  if (FCreateIndexes.empty()) {
    // Without a written index the table is keyed by RecordID alone, the form that
    // PrepareAlterTable recognises as automatic.
    auto& Primary = FIndexDefinitions[PrimaryIndexPos] = std::make_unique<TCairnIndexDefinition>();
    Primary->KeyFieldCount = 1;
    Primary->KeyFields[0] = RecordIDFieldNum;
    FIndexCount = 0;
  } else {
    uint8_t Position = 0;
    for (const auto& Index : FCreateIndexes) {
      if (Position > MaxSecondaryIndexes) break;
      auto& Definition = FIndexDefinitions[Position] = std::make_unique<TCairnIndexDefinition>();
      SetIndexDefinitionFrom(*Definition, *Index, false);
      // FIndexCount leaves out the index in position 0, the primary one: three indexes fill the
      // positions 0 to 2 and give 2.
      FIndexCount = Position++;
    }
  }
  BuildTextIndexDefinition();
}

namespace {

// Called from scope exits, which also run while an exception is on its way; a second one leaving
// them would end the program.
void CloseQuietly(TCairnCursor& Cursor) {
  try {
    if (Cursor.IsOpen()) Cursor.CloseCursor(false);
  } catch (...) {
    // Preparation's own outcome is the one to report.
  }
}

}  // namespace

// Common start of CREATE INDEX and ALTER TABLE. The cursor is set up here but left closed, because
// both callers open it themselves and the settings have to be made first.
TCairnCursor& TCairnQueryManager::PrepareSystemTarget() {
  FreeFieldDefinitions();
  FreeIndexDefinitions();
  PrepareResultDatabase();
  TCairnCursor& Cursor = *FResultCursor;
  Cursor.SetSystemOpen(true);
  Cursor.SetExclusive(true);
  Cursor.SetTemporary(false);
  Cursor.SetResultSet(false);
  return Cursor;
}

void TCairnQueryManager::PrepareCreateIndex() {
  TCairnCursor& Cursor = PrepareSystemTarget();
  Cursor.OpenCursor();
  // The table is open just while its definitions are read, and it is closed again however the
  // method is left.
  TScopeExit Close([&Cursor] { CloseQuietly(Cursor); });
  FIndexCount = 0;
  if (FCreateIndexes.empty()) return;
  // Slot 0 carries the new index here; the table's own indexes are not loaded.
  auto& Definition = FIndexDefinitions[0] = std::make_unique<TCairnIndexDefinition>();
  SetIndexDefinitionFrom(*Definition, *FCreateIndexes.front(), true);
  // UNIQUE and NOCASE can stand right after CREATE, where ParseQuery sets the flags, or come with
  // the index item itself. Either is enough.
  Definition->KeyUnique = Definition->KeyUnique || FUniqueIndex;
  Definition->KeyCaseInsensitive = Definition->KeyCaseInsensitive || FNoCaseIndex;
}

void TCairnQueryManager::PrepareAlterTable() {
  TCairnExprVerifier& V = Verifier();
  TCairnCursor& Cursor = PrepareSystemTarget();
  // With the FOnlyIfExists flag a missing table is no error: preparation ends before the cursor is
  // opened, and the definitions stay empty.
  if (FOnlyIfExists && !FResultDatabaseManager->TableExists(Cursor.TableName())) return;
  Cursor.OpenCursor();
  TScopeExit Close([&Cursor] { CloseQuietly(Cursor); });
  TCairnTableManager& Table = *Cursor.TableManager();

  // 2. Options not written come from the table.
  if (FEncryptedSet || FLocaleIDSet || FIndexPageSizeSet || FBlobBlockSizeSet || FDescriptionSet ||
      FUserMajorVersionSet || FUserMinorVersionSet || FStopWordsSet || FSpaceCharsSet ||
      FIncludeCharsSet)
    FStructureAltered = true;
  // What was not written is taken from the table, so altering one option does not reset the
  // others. The password goes together with the encryption flag.
  if (!FEncryptedSet) {
    FEncrypted = Cursor.Encrypted();
    FEncryptionPassword = Cursor.Password();
  }
  if (!FLocaleIDSet) FLocaleID = Cursor.LocaleID();
  if (!FIndexPageSizeSet) FIndexPageSize = Cursor.IndexPageSize();
  if (!FBlobBlockSizeSet) FBlobBlockSize = Cursor.BlobBlockSize();
  if (!FDescriptionSet) FDescription = Cursor.Description();
  if (!FUserMajorVersionSet) FUserMajorVersion = Cursor.UserMajorVersion();
  if (!FUserMinorVersionSet) FUserMinorVersion = Cursor.UserMinorVersion();

  // 3. The table's fields. A hidden field is left out by itself: the visible fields after it
  // keep their place and their data.
  uint16_t Count = 0;
  // Highest number among the fields kept. It does not fall when a column is dropped, so an added
  // column does not take over the number of a dropped one: with 1, 2 and 5, dropping 5 and adding
  // a column gives 6.
  uint16_t Highest = 0;
  for (int32_t Pos = 1; Pos <= Cursor.PhysicalFieldCount(); ++Pos) {
    const TCairnFieldDefinition& Field = *Cursor.GetPhysicalFieldDefinitionByPos(Pos);
    if (Field.Hidden) continue;
    NewFieldDefinition(++Count) = Field;
    // The copy must not share the expression that belongs to the table's own definition.
    FFieldDefinitions[Count]->ExpressionTokens = nullptr;
    Highest = std::max(Highest, Field.FieldNum);
  }
  FFieldCount = Count;
  // Returns the position in the list, not the field number, which can differ from it. 0 means
  // there is no such column.
  auto FindByName = [this](std::string_view Name) -> uint16_t {
    for (uint16_t I = 1; I <= FFieldCount; ++I)
      if (FFieldDefinitions[I] && CompareTextNoCase(FFieldDefinitions[I]->FieldName, Name) == 0)
        return I;
    return 0;
  };
  // MoveTo(4, 2) turns A B C D into A D B C, and MoveTo(1, 3) turns it into B C A D. The fields
  // between shift by one place and keep their field numbers.
  auto MoveTo = [this](uint16_t From, uint16_t To) {
    auto Moving = std::move(FFieldDefinitions[From]);
    if (From < To)
      for (uint16_t I = From; I < To; ++I)
        FFieldDefinitions[I] = std::move(FFieldDefinitions[I + 1]);
    else
      for (uint16_t I = From; I > To; --I)
        FFieldDefinitions[I] = std::move(FFieldDefinitions[I - 1]);
    FFieldDefinitions[To] = std::move(Moving);
  };
  // All is true for an added column, which takes its attributes from the item whether written or
  // not. A redefined column changes just where the item has something written.
  auto ApplyAttributes = [](TCairnFieldDefinition& Field, const TCairnCreateField& Item, bool All) {
    if (All || Item.FDescriptionSet)
      Field.Description = Item.FDescription.substr(0, MaxFieldDescriptionLength);
    if (All || Item.FCharCaseSet) Field.CharCase = Item.FCharCase;
    if (All || Item.FRequiredSet) Field.Required = Item.FRequired;
    if (All || Item.FDefaultValueSet)
      Field.Default = Item.FDefaultValue.substr(0, MaxFieldValueTextLength);
    if (All || Item.FMinimumValueSet)
      Field.Minimum = Item.FMinimumValue.substr(0, MaxFieldValueTextLength);
    if (All || Item.FMaximumValueSet)
      Field.Maximum = Item.FMaximumValue.substr(0, MaxFieldValueTextLength);
    if (All || Item.FCompressionSet) Field.Compression = Item.FCompression;
    Field.ExpressionField = false;
  };
  auto SetType = [](TCairnFieldDefinition& Field, const TCairnCreateField& Item) {
    Field.DataType = Item.FDataType;
    Field.SubType = Item.FSubType;
    // Cleared first, so that a string column turned into an integer does not keep its old length.
    Field.Length = 0;
    Field.Decimals = 0;
    if (Item.FDataType == dtString || Item.FDataType == dtBytes || Item.FDataType == dtVarBytes)
      Field.Length = Item.FLength;
    if (Item.FDataType == dtDecimal) Field.Decimals = Item.FDecimals;
  };

  // 4. Column items.
  for (const auto& Item : FCreateFields) {
    TCairnExprToken* At = Item->FExpressionTokens.get();
    if (Item->FAddField) {
      Item->FFieldNum = uint16_t(FFieldCount + 1);
      if (FindByName(Item->FFieldName) != 0) {
        if (Item->FOnlyIfNotExists) continue;
        V.GeneralError(At, "Duplicate " + Item->FFieldName + " column not allowed");
      }
      if (FFieldCount >= MaxTableFieldCount) break;
      FStructureAltered = true;
      const uint16_t NewCount = ++FFieldCount;
      TCairnFieldDefinition& Field = NewFieldDefinition(NewCount);
      Field.FieldNum = ++Highest;
      SetType(Field, *Item);
      Field.FieldName = Item->FFieldName.substr(0, MaxFieldNameLength);
      ApplyAttributes(Field, *Item, true);
      // The column was appended at the end and is moved to its place now; a position beyond the
      // end leaves it last.
      if (Item->FAtPos >= 1 && Item->FAtPos <= NewCount) MoveTo(NewCount, Item->FAtPos);
    } else if (Item->FRedefineField) {
      const uint16_t Position = FindByName(Item->FFieldName);
      if (Position == 0) {
        if (Item->FOnlyIfExists) continue;
        V.ExpectedExpressionError(At, "column name");
      }
      TCairnFieldDefinition& Field = *FFieldDefinitions[Position];
      // The item notes the field number rather than the position, which later items can still
      // change.
      Item->FFieldNum = Field.FieldNum;
      const uint16_t FieldNum = Field.FieldNum;
      // A data type of 0 means that no new type was written.
      if (Item->FDataType != 0) {
        SetType(Field, *Item);
        FStructureAltered = true;
      }
      if (!Item->FNewFieldName.empty()) {
        Field.FieldName = Item->FNewFieldName.substr(0, MaxFieldNameLength);
        FStructureAltered = true;
      }
      if (Item->FDescriptionSet || Item->FCharCaseSet || Item->FRequiredSet ||
          Item->FDefaultValueSet || Item->FMinimumValueSet || Item->FMaximumValueSet ||
          Item->FCompressionSet)
        FStructureAltered = true;
      ApplyAttributes(Field, *Item, false);
      Field.FieldNum = FieldNum;
      if (Item->FAtPos != 0) {
        // A position beyond the end means the last place: with five columns, 9 becomes 5.
        const uint16_t To = Item->FAtPos > FFieldCount ? FFieldCount : Item->FAtPos;
        if (To != Position) {
          MoveTo(Position, To);
          FStructureAltered = true;
        }
      }
    } else if (Item->FDropField) {
      const uint16_t Position = FindByName(Item->FFieldName);
      if (Position == 0) {
        if (Item->FOnlyIfExists) continue;
        V.ExpectedExpressionError(At, "column name");
      }
      FStructureAltered = true;
      // The columns behind the dropped one move up by one, which leaves the last slot empty, and
      // the count follows.
      FFieldDefinitions[Position].reset();
      for (uint16_t I = Position; I < FFieldCount; ++I)
        FFieldDefinitions[I] = std::move(FFieldDefinitions[I + 1]);
      --FFieldCount;
    }
  }

  // 5. The table's indexes.
  FIndexCount = Table.IndexCount();
  for (uint8_t Position = 0; Position <= FIndexCount; ++Position)
    if (const TCairnIndexDefinition* Index = Cursor.GetIndexDefinition(Position))
      FIndexDefinitions[Position] = std::make_unique<TCairnIndexDefinition>(*Index);
  // The steps below dereference this slot, so it is filled even when the table reports no primary
  // index.
  if (!FIndexDefinitions[PrimaryIndexPos])
    FIndexDefinitions[PrimaryIndexPos] = std::make_unique<TCairnIndexDefinition>();

  // 6. Index items change the primary index.
  auto IsAutomatic = [](const TCairnIndexDefinition& Index) {
    return Index.KeyFieldCount == 0 ||
           (Index.KeyFieldCount == 1 && Index.KeyFields[0] == RecordIDFieldNum);
  };
  // Decided before the items change the primary index. Dropped covers a statement that first drops
  // the key and then adds another, which is allowed.
  const bool TableHasDefinedPrimary = !IsAutomatic(*FIndexDefinitions[PrimaryIndexPos]);
  bool Dropped = false;
  for (const auto& Index : FCreateIndexes) {
    FStructureAltered = true;
    if (Index->FDropIndex) {
      // Dropping the primary index puts the table back on the automatic RecordID key.
      TCairnIndexDefinition& Primary = *FIndexDefinitions[PrimaryIndexPos];
      Primary = TCairnIndexDefinition{};
      Primary.KeyFieldCount = 1;
      Primary.KeyFields[0] = RecordIDFieldNum;
      Dropped = true;
      continue;
    }
    if (Index->FAddIndex && TableHasDefinedPrimary && !Dropped)
      V.GeneralError(Index->FLine, Index->FColumn,
                     "Cannot REDEFINE an existing primary index using the ADD keyword");
    // Resolved against the altered column list, so a renamed column has to be given by its new
    // name.
    SetIndexDefinitionFrom(*FIndexDefinitions[PrimaryIndexPos], *Index, false);
  }

  // 7. The full-text index.
  if (FCreateTextIndex) {
    // A new text index replaces the table's. Otherwise the existing one is copied, or an empty
    // definition fills the slot.
    BuildTextIndexDefinition();
    FStructureAltered = true;
  } else if (const TCairnIndexDefinition* Text = Cursor.GetIndexDefinition(FullTextIndexPos)) {
    FIndexDefinitions[FullTextIndexPos] = std::make_unique<TCairnIndexDefinition>(*Text);
  } else {
    FIndexDefinitions[FullTextIndexPos] = std::make_unique<TCairnIndexDefinition>();
  }
}

}  // namespace cairn
