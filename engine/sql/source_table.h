#pragma once
// The tables a statement reads or changes (those named in FROM, INTO, UPDATE, DELETE FROM and
// JOIN), the join edges between them, and the one routine that splits a table name as written in
// SQL into its database and table parts.
//
// A source table holds the engine database and the cursor opened for it; both stay empty until
// preparation opens them, and the source table releases both when it goes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/expr/expr_functions.h"
#include "engine/expr/expr_token.h"
#include "engine/expr/expr_tree.h"
#include "engine/sql/statement_elements.h"
#include "engine/support/base_object.h"
#include "engine/support/string_list.h"

namespace cairn {

class TCairnDatabaseManager;
class TCairnKeySearch;
class TCairnQueryManager;

// A table name split into the database it lives in and the bare table name.
struct TCairnTableNameParts {
  bool HasPath = false;      // the name carried a directory (or a server database name)
  std::string DatabaseName;  // only when HasPath
  std::string TableName;
};

// Splits a table name as written in a statement. "/" and "\" both separate directories; a drive
// colon or a separator makes the name a path. The table part is the last component without the
// data file extension (compared without regard to case). The directory part comes back as a
// POSIX path, "/" between its components and no trailing separator; "Memory" in any case, with
// or without separators around it, names the in-memory database and gives "Memory". On a server
// session the directory part names a server database: its leading and trailing separators go.
TCairnTableNameParts SplitTableName(std::string_view Name, std::string_view DataExtension,
                                    bool IsServer);
// A directory as the statement layer keeps it: "/" between components, no trailing separator
// (the root stays "/").
std::string PosixDirectory(std::string_view Directory);

// One join edge from a driving table to a table read for each of its rows; owned by the driving
// table's join list.
class TCairnJoin : public TCairnBaseObject {
 public:
  TCairnJoin(TCairnSourceTable* SourceTable, TCairnJoinType JoinType, TCairnExprTree JoinTokens,
             TCairnSourceTable* TargetTable);
  // Drops the join's filter from the target's cursor first.
  ~TCairnJoin() override;
  TCairnJoin(const TCairnJoin&) = delete;
  TCairnJoin& operator=(const TCairnJoin&) = delete;

  TCairnSourceTable* FSourceTable;
  TCairnJoinType FJoinType;
  TCairnSourceTable* FTargetTable;
  TCairnExprTree FJoinTokens;     // may be empty
  int32_t FJoinFilterHandle = 0;  // the filter installed on the target's cursor; 0 none
  bool FJoinFilterReset = false;  // the filter has just been installed
  TCairnOptimizeLevel FJoinOptimizeLevel = olNone;
  // The source sides of the filter's comparisons: the filter's constants are folded from them
  // again for each source record.
  std::vector<TCairnExprTree> FParamTokens;
  bool FTargetNull = false;  // an outer join found nothing: the target reads as NULL
  // The key search that reads the target for each source row in place of the filter (which is
  // then installed for its plan lines and level only and never reset); null when the filter
  // serves. FKeyTemplate is the searched equality's column side, whose type the value takes,
  // and FKeySource the other tables' side the value is folded from (one of FParamTokens).
  std::unique_ptr<TCairnKeySearch> FKeySearch;
  TCairnExprTree FKeyTemplate;
  TCairnExprToken* FKeySource = nullptr;
  // The join's whole condition is the searched equality on a column whose stored bytes decide
  // it (ExactKeyField), and this row's value was searched in the column's own type: a record
  // that holds the searched value meets the condition without its evaluation.
  bool FKeyDecides = false;
  bool FKeyValueExact = false;
  // A side of the search read from another table's record: a stored column of another table
  // of the statement, of the searched field's own type and size, or a whole-number column plus
  // or minus a whole-number constant (Addend) in the searched field's type; each row's value is
  // worked out from that table's record as the evaluation would work it out. No Field: the side
  // is evaluated.
  struct TStoredSource {
    TCairnSourceTable* Table = nullptr;
    const TCairnFieldDefinition* Field = nullptr;
    const TCairnExprToken* Addend = nullptr;
    bool Subtracts = false;
    // The side's own type, whose width the sum wraps around in.
    uint8_t DataType = 0;
  };
  // FKeySource read so.
  TStoredSource FKeyStored;
  // A search of the keys between two bounds in place of an equality: FKeySource is the low
  // bound's side (of a >= or >) and FKeyHighSource the high bound's (of a <= or <), both of the
  // target's one column FKeyTemplate; the condition decides the bounds' own keys.
  TCairnExprToken* FKeyHighSource = nullptr;
  // FKeyHighSource read from a record as FKeyStored reads FKeySource.
  TStoredSource FKeyHighStored;
  // The equalities of the searched index's key fields after the first, in key order: the other
  // tables' side each value comes from and the field, searched with the first where each row's
  // value is of the field's own type (TCairnKeySearch::AddNextKeyValue).
  std::vector<std::pair<TCairnExprToken*, const TCairnFieldDefinition*>> FKeyNext;
  // The low bound's comparison is > and the high one's <: the bound's own value is outside.
  bool FKeyLowOpen = false;
  bool FKeyHighOpen = false;

  // The target is read through its filter again.
  void DropKeySearch();

  // Mirrors every comparison of the condition so that the new source's columns come first.
  void FlipJoinTokens();
};

// Column nodes bound to a source table name it as their data source, so the functions that need
// the table (TEXTSEARCH, TEXTOCCURS, LASTAUTOINC) reach it through the node.
class TCairnSourceTable : public TCairnBaseObject, public TCairnFunctionDataSource {
 public:
  explicit TCairnSourceTable(TCairnQueryManager& QueryManager);
  // Frees the scan condition, the joins and the record buffer, then closes and frees the cursor,
  // then closes the database through its session. Failures while closing are not passed on.
  ~TCairnSourceTable() override;
  TCairnSourceTable(const TCairnSourceTable&) = delete;
  TCairnSourceTable& operator=(const TCairnSourceTable&) = delete;

  const std::string& TableName() const { return FTableName; }
  // Resolves the name into table and database (SplitTableName; a plain name lives in the
  // statement's database), and gives the table its name as correlation name when it has none.
  // Nothing changes while the cursor is open.
  void SetTableName(std::string_view Value);
  const std::string& AliasName() const { return FAliasName; }
  // Nothing changes while the cursor is open.
  void SetAliasName(std::string_view Value);
  const std::string& DatabaseName() const { return FDatabaseName; }

  TCairnDatabaseManager* DatabaseManager() const { return FDatabaseManager; }
  TCairnCursor* Cursor() const { return FCursor.get(); }
  // Takes over the database (one use, released by this table) and its cursor on the table.
  void SetOpenedTable(TCairnDatabaseManager* DatabaseManager, std::unique_ptr<TCairnCursor> Cursor);

  // Opens the database and the table (read-only unless WantLive) and reads the first record.
  // On a server session the database comes from the session by name and the read right is
  // checked. An unknown table gives the cursor's open error.
  void Open(TCairnQueryManager& ClientData, bool WantLive);
  bool IsOpen() const { return CursorIsOpen(); }

  // Reading one table: records with a status other than 0 and those failing the scan condition
  // are skipped; false at the end (or the beginning) of the table.
  bool FirstRecord();
  bool LastRecord();
  bool NextRecord();
  bool PriorRecord();
  bool RefreshRecord() { return NextRecord(); }
  // The physical number of the record read last, through the key search when one reads the
  // table, or of the block when reading blocks: what a progress count follows.
  int32_t PhysicalRecordNumber() const;
  // The walk the last execution read this driver's rows by (StartVisibleWalk); null when the
  // cursor walked them.
  const TCairnKeySearch* VisibleWalk() const { return FVisibleWalk.get(); }
  // Joined reading: the table with every join that starts from it. A table without joins reads
  // as a single table.
  bool FirstRecordRead(TCairnJoinType JoinType = jtNone);
  bool NextRecordRead();
  // Joined reading from the cursor's current record on (after a delete moved the cursor to the
  // record that followed).
  bool CurrentRecordRead();

  // A join to Target, or the existing join to Target of the same type or of none, which takes
  // the type and gets the condition ANDed on.
  TCairnJoin& AddJoin(TCairnJoinType JoinType, TCairnExprTree JoinTokens,
                      TCairnSourceTable* Target);
  // This table's join to Target, of the type unless AnyType; null when none.
  TCairnJoin* FindJoinTo(const TCairnSourceTable* Target, TCairnJoinType JoinType,
                         bool AnyType = false) const;
  // Where a join moved into this table's list goes: after the last join whose target its
  // condition reads.
  size_t GetJoinPosition(const TCairnJoin& Join) const;
  // The targets of the typed joins come after this table, recursively.
  void BumpJoinOrders();
  // This table and everything joined from it read as NULL (an outer join without a match).
  void SetNullRecords();

  // ---- TCairnFunctionDataSource
  bool TextSearch(uint16_t FieldNum, std::string_view FieldName, std::string_view ColumnText,
                  std::string_view SearchText) override;
  int32_t TextOccurs(uint16_t FieldNum, std::string_view FieldName, std::string_view ColumnText,
                     std::string_view SearchText) override;
  std::optional<int32_t> LastAutoIncID() override;
  std::string FunctionTableName() const override { return FTableName; }

  // The table's stored field of that name (without regard to case), or of that number; null
  // when there is none or the table is not open.
  const TCairnFieldDefinition* FindFieldDefinition(std::string_view FieldName) const;
  const TCairnFieldDefinition* FindFieldDefinition(uint16_t FieldNum) const;
  // The physical field number of the column (through the cursor).
  int32_t FindField(std::string_view FieldName) const;
  // Number and name of physical field 1.
  void FindFirstFieldName(int32_t& FieldNum, std::string& FieldName) const;
  void FreeRecordBuffer();

  TCairnQueryManager* FQueryManager;
  uint16_t FJoinOrder = 0;    // 1 = the driving table of joined reading
  uint16_t FOutputOrder = 0;  // 1-based place in the statement text
  bool FExclusive = false;
  uint16_t FRecordSize = 0;
  std::vector<uint8_t> FCurRecordBuffer;
  std::vector<std::unique_ptr<TCairnJoin>> FJoins;
  bool FBeginOfTable = false;
  bool FEndOfTable = false;
  TCairnExprTree FJoinScanTokens;       // what every record must satisfy as a join target
  TCairnJoin* FIncomingJoin = nullptr;  // the join that reads this table; null for the driver
  // Set: the table's records are those of the key search (in record order), not the cursor's.
  TCairnKeySearch* FKeySearch = nullptr;
  bool FNullRecord = false;  // the current row has this table's columns NULL
  // Set while a SELECT's rows are made from this table alone: its records are read a block at
  // a time (GetNextRecords) and handed out from the block.
  bool FReadsBlocks = false;
  int32_t FLine = 0;  // the table name's position, for errors
  int32_t FColumn = 0;

 private:
  bool CursorIsOpen() const { return FCursor && FCursor->IsOpen(); }
  std::vector<uint8_t> FBlock;
  std::vector<int32_t> FBlockNumbers;
  size_t FBlockCount = 0;
  size_t FBlockNext = 0;
  bool FBlockAtEnd = false;
  // Reads on in one direction until a valid record or the edge.
  bool ReadValid(bool Forward);
  // The first (last) valid record from the edge, the edge's record read in the same step.
  bool ReadValidFromEdge(bool Forward);
  // Reads on through the key search until a valid record or its end.
  bool ReadSearched();
  // The next record of the block into FCurRecordBuffer, reading the next block when it is
  // used up; false at the end.
  bool ReadFromBlock();
  bool RecordPassesScan();
  // The driver of a canned SELECT whose rows its filters' bitmaps name: those records are read
  // in record order, as the cursor's physical walk visits them, with their blocks read ahead
  // together instead of a navigation step and a read-ahead guess per row. False (the cursor
  // walks) when the bitmaps cannot answer.
  bool StartVisibleWalk();
  // Positions the target of the n-th join on its first row for the current records; false
  // when an inner join finds none.
  bool StartJoin(size_t Index);
  bool StartJoins(size_t From);
  bool AdvanceJoins();

  std::string FDatabaseName;  // a directory, "Memory", or a server database name
  std::string FTableName;     // without path and data file extension
  std::string FAliasName;
  TCairnDatabaseManager* FDatabaseManager = nullptr;
  std::unique_ptr<TCairnCursor> FCursor;
  // The walk StartVisibleWalk set up; it reads FCursor, so it goes first.
  std::unique_ptr<TCairnKeySearch> FVisibleWalk;
};

// A column of Table appears in the tree.
bool ExprReadsTable(const TCairnExprToken* Node, const TCairnSourceTable* Table);
// The conjuncts of the AND chain at the top of Node, left to right.
void CollectConjuncts(TCairnExprToken* Node, std::vector<TCairnExprToken*>& Parts);

// Sort orders for lists of source tables: -1, 0 or 1.
int32_t CompareSourceTablesByOutputOrder(const TCairnSourceTable& A, const TCairnSourceTable& B);
int32_t CompareSourceTablesByJoinOrder(const TCairnSourceTable& A, const TCairnSourceTable& B);

// A set of correlation names, ordered and searched without regard to case.
class TCairnSourceAliasStringList : public TStringList {
 protected:
  int32_t CompareStrings(std::string_view A, std::string_view B) const override;
};

}  // namespace cairn
