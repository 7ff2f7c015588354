// UNION, INTERSECT and EXCEPT: the checks of the members against the first SELECT at preparation,
// and the folding of each member's rows into the first SELECT's result table at execution.
//
// Rows are equal when their record hashes are. A UNION whose result rows are distinct and whose
// images (the bytes the hashes are taken over) fit the memory bound finds the repeats among the
// images in memory. Otherwise a
// temporary index "Merge" on the hash finds the equal row; building it unique removes the rows
// already in the table that repeat an earlier one, which is how a distinct merge reduces the
// accumulated result first. The members are folded left to right, so A UNION B EXCEPT C is
// (A UNION B) EXCEPT C.

#include <algorithm>
#include <cstring>

#include "engine/cursor/record_values.h"
#include "engine/sql/key_search.h"
#include "engine/sql/query_manager.h"
#include "engine/sql/row_plan.h"
#include "engine/storage/data_file.h"
#include "engine/support/scope_exit.h"

namespace cairn {

namespace {

constexpr std::string_view MergeIndexName = "Merge";
constexpr std::string_view IntersectMarkName = "Sys__Intersect__Mark";

bool IsIntersect(TCairnMergeType Type) {
  return Type == mtIntersect || Type == mtIntersectAll;
}

bool IsDistinctMerge(TCairnMergeType Type) {
  return Type == mtUnion || Type == mtIntersect || Type == mtExcept;
}

std::vector<TCairnResultField*> VisibleColumns(const TCairnQueryManager& Query) {
  std::vector<TCairnResultField*> Columns;
  for (const auto& Column : Query.FResultFields)
    if (!Column->FIsHidden) Columns.push_back(Column.get());
  return Columns;
}

// The hidden mark column INTERSECT steps use, the result's last field; 0 when there is none.
uint16_t IntersectMarkField(TCairnCursor& Result) {
  const int32_t Last = Result.FieldCount();
  if (Last < 1) return 0;
  const TCairnFieldDefinition* Field = Result.GetFieldDefinition(Last);
  if (!Field || !Field->Hidden || Field->FieldName.rfind(IntersectMarkName, 0) != 0) return 0;
  return uint16_t(Last);
}

bool MarkIsSet(TCairnCursor& Result, uint16_t MarkFieldNum, std::span<const uint8_t> Row) {
  std::vector<uint8_t> Value(
      std::max<size_t>(Result.GetFieldDefinition(MarkFieldNum)->DataSize, 2));
  bool Blank = true;
  Result.GetField(MarkFieldNum, Row, Value, Blank);
  return !Blank;
}

void PutMark(TCairnCursor& Result, uint16_t MarkFieldNum, std::span<uint8_t> Row, bool Set) {
  if (!Set) {
    Result.PutField(MarkFieldNum, Row, std::nullopt);
    return;
  }
  std::vector<uint8_t> True(std::max<size_t>(Result.GetFieldDefinition(MarkFieldNum)->DataSize, 2));
  True[0] = 1;
  Result.PutField(MarkFieldNum, Row, std::span<const uint8_t>(True));
}

// The rows of a live member, its table seen through its filters in physical order: those its
// visible bitmap names, read in record order with their blocks brought in together, where the
// cursor's walk would step bit by bit and guess its read-ahead row by row. False, nothing read,
// where the cursor walks itself: another order, a range, no bitmap it can trust, BLOB values,
// or more than Most bytes of rows.
bool ReadLiveRowsByBitmap(TCairnCursor& Source, size_t Most, std::vector<uint8_t>& Storage,
                         std::vector<std::span<uint8_t>>& Rows) {
  Storage.clear();
  Rows.clear();
  if (Source.IsRemote() || !Source.TableManager() || !Source.IsPhysicalNavigation() ||
      Source.RangeInEffect() || Source.BlobFieldCount() > 0)
    return false;
  TCairnKeySearch Walk(Source, PhysicalOrderPos);
  // The member's rows are read before anything writes.
  Walk.SetBatchReads(true);
  if (!Walk.AddVisibleRecords()) return false;
  Walk.Finish();
  const size_t Size = Source.RecordSize();
  if (Walk.Count() > Most / Size) return false;
  Storage.resize(Walk.Count() * Size);
  for (size_t At = 0; At < Walk.Count(); ++At) {
    const std::span<uint8_t> Row = std::span(Storage).subspan(At * Size, Size);
    if (!Walk.ReadNext(Row)) break;
    Rows.push_back(Row);
  }
  // Where the cursor's own walk would have left it.
  Source.SetToEnd();
  return true;
}

}  // namespace

// ---- preparation ----

void TCairnQueryManager::ValidateMergeColumns() {
  TCairnExprVerifier& V = Verifier();
  const std::vector<TCairnResultField*> Mine = VisibleColumns(*this);
  for (const auto& Member : FMergeQueries) {
    const std::vector<TCairnResultField*> Theirs = VisibleColumns(*Member);
    if (Theirs.size() != Mine.size()) {
      const TCairnResultField* Unpaired =
          Theirs.size() < Mine.size() ? Mine[Theirs.size()] : Theirs[Mine.size()];
      V.GeneralError(Unpaired->FExpressionTokens.get(),
                     "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT "
                     "operation must match");
    }
    // Hashes skip BLOB contents, so only the ALL kinds can take BLOB columns.
    if (FHasBlobFields && IsDistinctMerge(Member->FMergeType))
      for (const TCairnResultField* Column : Mine)
        if (Column->FResultDataType == dtBlob)
          V.GeneralError(Column->FExpressionTokens.get(),
                         "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the "
                         "ALL clause on queries containing BLOB columns");
    for (size_t I = 0; I < Mine.size(); ++I) {
      TCairnExprToken* Left = Mine[I]->FExpressionTokens.get();
      TCairnExprToken* Right = Theirs[I]->FExpressionTokens.get();
      if (!Left || !Right) continue;
      V.CheckArgumentTypes(Left, Right, true);
      if (Left->DataType() == dtBlob) V.CheckBlobTypes(Left);
      if (Right->DataType() == dtBlob && Left->DataType() == dtBlob) V.CheckBlobTypes(Right);
    }
  }
}

// ---- the "Merge" index ----

void TCairnQueryManager::AddMergeIndex(TCairnMergeType MergeType) {
  TCairnCursor& Result = *FResultCursor;
  TCairnIndexDefinition Merge;
  Merge.IndexName = std::string(MergeIndexName);
  Merge.KeyFieldCount = 1;
  Merge.KeyFields[0] = RecordHashFieldNum;
  Merge.KeyUnique = IsDistinctMerge(MergeType);
  Merge.KeyCompressionType = icDuplicateByte;
  Merge.NoKeyStatistics = true;
  Result.AddSecondaryIndex(Merge, true, false, false);
  Result.SetIndexName(MergeIndexName);
}

void TCairnQueryManager::DeleteMergeIndex() {
  TCairnCursor& Result = *FResultCursor;
  Result.SetCurrentIndexPos(PrimaryIndexPos);
  const uint8_t Last = Result.IndexCount();
  for (int32_t Position = 1; Position <= Last; ++Position) {
    const TCairnIndexDefinition* Index = Result.GetIndexDefinition(Position);
    if (Index && Index->IndexName == MergeIndexName) {
      Result.DeleteIndex(MergeIndexName);
      break;
    }
  }
  Result.SetCurrentIndexPos(PrimaryIndexPos);
}

// ---- merging ----

void TCairnQueryManager::ReadMergeColumn(TCairnCursor& Source, std::span<uint8_t> SourceRecord,
                                         uint16_t FieldNum, std::span<uint8_t> Row) {
  TCairnCursor& Result = *FResultCursor;
  const TCairnFieldDefinition& From = *Source.GetFieldDefinition(FieldNum);
  const TCairnFieldDefinition& To = *Result.GetFieldDefinition(FieldNum);
  std::vector<uint8_t>& Value = FMergeValue;
  Value.assign(std::max<size_t>({From.DataSize, To.DataSize, 8}), 0);
  bool Blank = true;
  Source.GetField(FieldNum, SourceRecord, Value, Blank);
  if (Blank) return;  // NULL stays NULL
  if (From.DataType == dtBlob || To.DataType == dtBlob) {
    // BLOB contents are copied whole; a memo meets a string column only as text.
    std::vector<uint8_t> Bytes;
    if (From.DataType == dtBlob)
      Bytes = Source.ReadWholeBlob(FieldNum, SourceRecord);
    else
      Bytes.assign(Value.begin(), std::find(Value.begin(), Value.end(), uint8_t{0}));
    if (To.DataType == dtBlob) {
      Result.WriteWholeBlob(FieldNum, Row, Bytes);
      return;
    }
    if (Bytes.empty()) return;
    Value.assign(std::max<size_t>(To.DataSize, 1), 0);
    std::copy_n(Bytes.begin(), std::min(Bytes.size(), Value.size() - 1), Value.begin());
  } else if (From.DataType != To.DataType || From.DataSize != To.DataSize ||
             From.DataDecimals != To.DataDecimals) {
    // Into the first SELECT's type; a value the column cannot hold stops the merge.
    if (!ConvertValueForField(From.DataType, From.DataSize, From.DataDecimals, Value, To))
      ExecuteError(
          "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT "
          "operation");
  }
  Result.PutField(FieldNum, Row, std::span<const uint8_t>(Value).first(To.DataSize));
}

bool TCairnQueryManager::CollectResultImages(TCairnImageSet& Seen) {
  TCairnCursor& Result = *FResultCursor;
  const size_t Limit = ImageLimit(Seen);
  std::vector<uint8_t> Row(Result.RecordSize());
  Seen.Clear();
  Result.SetCurrentIndexPos(PrimaryIndexPos);
  Result.SetToBegin();
  while (Result.GetNextRecord(Row) == 0)
    if (Seen.Size() >= Limit || !Seen.Insert(Row)) return false;
  return true;
}

// ---- rows handed over in memory ----

bool TCairnQueryManager::CanHandRowsToMerge(bool KeepRecordIDs) const {
  // Only rows the member's result would give back in the order they came, or in the order of
  // the source's record IDs they carry, and that the table would hold as they are.
  // The first SELECT holds its rows only for a merge that starts by adding rows.
  const bool FirstOfUnion = !IsMergeMember() && !FMergeQueries.empty() &&
                            (FMergeQueries.front()->FMergeType == mtUnion ||
                             FMergeQueries.front()->FMergeType == mtUnionAll);
  if (!(IsMergeMember() || FirstOfUnion) || FLiveResult || FDistinctResult || FGroupedResult ||
      FOrderedResult || FTopRows >= 0 || FHasBlobFields || FSubSelectType != stNone ||
      !FResultTableName.empty())
    return false;
  TCairnCursor& Result = *FResultCursor;
  const TCairnIndexDefinition* Primary = Result.GetIndexDefinition(PrimaryIndexPos);
  // The first SELECT's rows are written in the order they came, whatever the key: one that
  // ends in the record ID takes them all as it would have while they were made.
  const bool ByRecordID = Primary && Primary->KeyFieldCount >= 1 &&
                          Primary->KeyFields[Primary->KeyFieldCount - 1] == RecordIDFieldNum &&
                          (Primary->KeyFieldCount == 1 || FirstOfUnion);
  return ByRecordID && !Result.HasAutoIncFields() && !Result.HasValidityChecks() &&
         (KeepRecordIDs || Result.TotalRecordCount() == 0);
}

void TCairnQueryManager::HandRowToMerge(std::span<const uint8_t> Row) {
  const size_t Budget = FParentQuery ? FParentQuery->FHashMemoryBudget : FHashMemoryBudget;
  if (FHandedRows.size() + FMergedRows.size() + Row.size() <= Budget / 2) {
    FHandedRows.insert(FHandedRows.end(), Row.begin(), Row.end());
    // The first SELECT's merge looks its rows up by their digests before they are written.
    if (!IsMergeMember()) {
      const std::span<uint8_t> Held = std::span(FHandedRows).last(Row.size());
      TCairnCursor::PutRecordHash(Held, FResultCursor->CalcRecordHash(Held));
    }
    return;
  }
  // Past the bound: the rows so far go to the table as they came, and every later one after.
  WriteHandedRows();
  std::vector<uint8_t> Held(Row.begin(), Row.end());
  FResultCursor->AppendRecord(Held, false, true);
}

void TCairnQueryManager::AddMergedRow(std::span<uint8_t> Row, bool Renumbered) {
  const size_t Budget = FParentQuery ? FParentQuery->FHashMemoryBudget : FHashMemoryBudget;
  if (FHandingRows && FHandedRows.size() + FMergedRows.size() + Row.size() <= Budget / 2) {
    FMergedRows.insert(FMergedRows.end(), Row.begin(), Row.end());
    return;
  }
  WriteHandedRows();
  FResultCursor->AppendRecord(Row, false, Renumbered);
}

bool TCairnQueryManager::CollectHeldImages(TCairnImageSet& Seen) const {
  const size_t Size = FResultCursor->RecordSize();
  const size_t Limit = ImageLimit(Seen);
  Seen.Clear();
  Seen.Reserve(
      std::min(Limit, (FHandedRows.size() + FMergedRows.size()) / std::max<size_t>(Size, 1)));
  for (const std::vector<uint8_t>* Rows : {&FHandedRows, &FMergedRows})
    for (size_t At = 0; At + Size <= Rows->size(); At += Size)
      if (Seen.Size() >= Limit || !Seen.Insert(std::span(*Rows).subspan(At, Size))) return false;
  return true;
}

void TCairnQueryManager::WriteHandedRows() {
  if (!FHandingRows) return;
  FHandingRows = false;
  std::vector<uint8_t> Rows = std::move(FHandedRows);
  std::vector<uint8_t> Merged = std::move(FMergedRows);
  FHandedRows = {};
  FMergedRows = {};
  TCairnCursor& Result = *FResultCursor;
  const size_t Size = Result.RecordSize();
  // Nothing reads the table while the rows go in: the primary index's keys, which end in the
  // RecordID each append hands out, go in after them in key order.
  TScopeExit Keys([&Result] {
    if (!Result.DeferringIndexKeys()) return;
    try {
      Result.InsertDeferredKeys();
    } catch (...) {
      // The write's own failure is the one to report.
    }
  });
  {
    // The rows carry their source's record IDs, as they did while they were made.
    const bool WasSuppressing = Result.SuppressRecordIDs();
    if (FHandedByRecordID && !IsMergeMember()) Result.SetSuppressRecordIDs(true);
    TScopeExit Restore([&] { Result.SetSuppressRecordIDs(WasSuppressing); });
    if (Rows.size() > Size) Result.DeferIndexKeys(PrimaryIndexPos);
    for (size_t At = 0; At + Size <= Rows.size(); At += Size)
      Result.AppendRecord(std::span(Rows).subspan(At, Size), false, IsMergeMember());
  }
  // Rows the merge added take new record IDs after them; their hashes are set.
  if (Merged.size() > Size && !Result.DeferringIndexKeys()) Result.DeferIndexKeys(PrimaryIndexPos);
  for (size_t At = 0; At + Size <= Merged.size(); At += Size)
    Result.AppendRecord(std::span(Merged).subspan(At, Size), false, false);
  Result.InsertDeferredKeys();
}

std::vector<std::span<uint8_t>> TCairnQueryManager::HandedRowsInOrder() {
  const size_t Size = FResultCursor->RecordSize();
  std::vector<std::span<uint8_t>> Rows;
  for (size_t At = 0; At + Size <= FHandedRows.size(); At += Size)
    Rows.push_back(std::span(FHandedRows).subspan(At, Size));
  // The record IDs are unique: the primary index's order.
  if (FHandedByRecordID)
    std::sort(Rows.begin(), Rows.end(), [](std::span<uint8_t> A, std::span<uint8_t> B) {
      return TCairnCursor::GetRecordID(A) < TCairnCursor::GetRecordID(B);
    });
  return Rows;
}

void TCairnQueryManager::MergeQueryRows(TCairnQueryManager& Member, uint16_t MarkFieldNum,
                                        TCairnImageSet* Seen) {
  TCairnCursor& Result = *FResultCursor;
  TCairnCursor& Source = *Member.FResultCursor;
  const uint16_t Columns = uint16_t(VisibleColumns(Member).size());
  std::vector<uint8_t> Stored(Source.RecordSize());
  std::vector<uint8_t> Row(Result.RecordSize());
  std::vector<uint8_t> Found(Result.RecordSize());
  // An appended row keeps the hash it has unless an AUTOINC value is filled in first.
  const bool Renumbered = Result.HasAutoIncFields();
  const size_t SeenLimit = Seen ? ImageLimit(*Seen) : 0;
  // The member's rows from memory when it handed them over, else from its result table.
  // A live member's rows from its bitmap within half the bound, else through its cursor.
  std::vector<std::span<uint8_t>> Handed;
  std::vector<uint8_t> Walked;
  const size_t Budget = FParentQuery ? FParentQuery->FHashMemoryBudget : FHashMemoryBudget;
  if (!Member.FHandingRows) Source.SetToBegin();
  const bool InMemory =
      Member.FHandingRows ||
      (Member.FLiveResult && ReadLiveRowsByBitmap(Source, Budget / 2, Walked, Handed));
  if (Member.FHandingRows)
    Handed = Member.HandedRowsInOrder();
  else if (InMemory)
    ++FMembersReadByBitmap;
  // Each column straight across where both sides store its value alike, else as
  // ReadMergeColumn converts it.
  struct TMergeStep {
    uint16_t FieldNum;
    enum : uint8_t { msBytes, msText, msColumn } Kind;
    const TCairnFieldDefinition* From;
    const TCairnFieldDefinition* To;
  };
  std::vector<TMergeStep> Steps;
  bool Calculated = false;
  for (int32_t F = 1; F <= Result.FieldCount(); ++F)
    Calculated = Calculated || Result.GetFieldDefinition(F)->ExpressionField;
  for (uint16_t F = 1; F <= Columns; ++F) {
    TMergeStep Step{F, TMergeStep::msColumn, Source.GetFieldDefinition(F),
                    Result.GetFieldDefinition(F)};
    const TCairnFieldDefinition& From = *Step.From;
    const TCairnFieldDefinition& To = *Step.To;
    if (RowsPlanned() && !Calculated && From.DataType == To.DataType &&
        From.DataSize == To.DataSize && From.DataDecimals == To.DataDecimals &&
        From.FieldNum != RecordIDFieldNum && From.FieldNum != RecordHashFieldNum &&
        size_t(From.Offset) + 1 + From.DataSize <= Source.RecordSize() &&
        size_t(To.Offset) + 1 + To.DataSize <= Result.RecordSize()) {
      if (CopiesAsBytes(From))
        Step.Kind = TMergeStep::msBytes;
      else if (From.DataType == dtString)
        Step.Kind = TMergeStep::msText;
    }
    Steps.push_back(Step);
  }
  // A text goes in as the cursor's PutField would write it, the result having no calculated
  // fields to follow.
  const TCairnFieldWriteOptions TextOptions = Result.FieldWriteOptions();
  size_t NextHanded = 0;
  auto NextSourceRecord = [&]() -> std::span<uint8_t> {
    if (InMemory) return NextHanded < Handed.size() ? Handed[NextHanded++] : std::span<uint8_t>();
    if (Source.GetNextRecord(Stored) != 0) return {};
    return Stored;
  };
  for (std::span<uint8_t> SourceRecord = NextSourceRecord(); !SourceRecord.empty();
       SourceRecord = NextSourceRecord()) {
    if (TCairnCursor::GetRecordStatus(SourceRecord) != RecordStatusInUse) continue;
    Result.InitRecord(Row);
    const bool Whole = SourceRecord.size() >= Source.RecordSize();
    for (const TMergeStep& Step : Steps) {
      if (Step.Kind == TMergeStep::msColumn || !Whole) {
        ReadMergeColumn(Source, SourceRecord, Step.FieldNum, Row);
        continue;
      }
      // A NULL stays as the new row has it, as ReadMergeColumn leaves it.
      const uint8_t* From = SourceRecord.data() + Step.From->Offset;
      if (From[0] == 0) continue;
      if (Step.Kind == TMergeStep::msBytes) {
        uint8_t* To = Row.data() + Step.To->Offset;
        To[0] = 1;
        std::memcpy(To + 1, From + 1, Step.To->DataSize);
      } else {
        PutFieldValue(*Step.To, Row, std::span<const uint8_t>(From + 1, Step.From->DataSize),
                      TextOptions, false);
      }
    }
    if (Member.FMergeType == mtUnion && Seen && Seen->Size() >= SeenLimit) {
      // Past the bound: the index takes over, built over rows that are all distinct.
      WriteHandedRows();
      AddMergeIndex(mtUnion);
      Seen = nullptr;
    }
    // A row the result holds already is found by its image, before its hash is worked out
    // (unless the image is the hash).
    const bool ByImage = Member.FMergeType == mtUnion && Seen;
    const bool HashFirst = !ByImage || Seen->ImagesAreHashes();
    if (HashFirst) TCairnCursor::PutRecordHash(Row, Result.CalcRecordHash(Row));
    const bool Repeat = ByImage && !Seen->Insert(Row);
    if (!HashFirst && !Repeat) TCairnCursor::PutRecordHash(Row, Result.CalcRecordHash(Row));
    switch (Member.FMergeType) {
      case mtUnion:
        if (Seen ? !Repeat : !Result.ExactFind(Row)) AddMergedRow(Row, Renumbered);
        break;
      case mtUnionAll:
        AddMergedRow(Row, Renumbered);
        break;
      case mtIntersect:
        if (Result.ExactFind(Row, Found) && !MarkIsSet(Result, MarkFieldNum, Found)) {
          PutMark(Result, MarkFieldNum, Found, true);
          Result.ModifyRecord(Found, true, false);
        }
        break;
      case mtIntersectAll:
        if (Result.ExactFind(Row)) {
          // Each row of the member matches one equal row not matched yet.
          Result.SetRange(false, Row, 1, Row, 1);
          Result.SetToBegin();
          while (Result.GetNextRecord(Found) == 0) {
            if (MarkIsSet(Result, MarkFieldNum, Found)) continue;
            PutMark(Result, MarkFieldNum, Found, true);
            Result.ModifyRecord(Found, true, false);
            break;
          }
          Result.ResetRange();
        }
        break;
      case mtExcept:
      case mtExceptAll:
        if (Result.ExactFind(Row, Found)) Result.DeleteRecord(Found, false);
        break;
      default:
        break;
    }
    if (!InMemory && Source.BlobBufferCount() > 0) Source.FreeAllBlobs(true);
  }
}

void TCairnQueryManager::RemoveUnmarkedRows(uint16_t MarkFieldNum, bool ClearMarks) {
  TCairnCursor& Result = *FResultCursor;
  Result.SetCurrentIndexPos(PrimaryIndexPos);
  std::vector<uint8_t> Row(Result.RecordSize());
  // The rows are noted first: a write in the middle of a scan would move the scan's position.
  const size_t Size = size_t(Result.BookmarkSize());
  std::vector<uint8_t> Marks;
  std::vector<bool> Unmarked;
  Result.SetToBegin();
  while (Result.GetNextRecord(Row) == 0) {
    const bool Set = MarkIsSet(Result, MarkFieldNum, Row);
    if (Set && !ClearMarks) continue;
    Marks.resize(Marks.size() + Size);
    Result.GetBookmark(std::span<uint8_t>(Marks).last(Size));
    Unmarked.push_back(!Set);
  }
  for (size_t I = 0; I < Unmarked.size(); ++I) {
    if (!Result.SetToBookmark(std::span<const uint8_t>(Marks).subspan(I * Size, Size)) ||
        Result.GetCurrentRecord(Row) != 0)
      continue;
    if (Unmarked[I]) {
      Result.DeleteRecord(Row, false);
    } else {
      PutMark(Result, MarkFieldNum, Row, false);
      Result.ModifyRecord(Row, true, false);
    }
  }
}

void TCairnQueryManager::KeepTopRows() {
  TCairnCursor& Result = *FResultCursor;
  Result.SetCurrentIndexPos(PrimaryIndexPos);
  std::vector<uint8_t> Row(Result.RecordSize());
  // Counted by reading: the cursor's count follows the merge's writes only after a refresh.
  int32_t Count = 0;
  for (Result.SetToBegin(); Result.GetNextRecord(Row) == 0;) ++Count;
  for (; Count > FTopRows; --Count) {
    Result.SetToEnd();
    if (Result.GetPriorRecord(Row) != 0) break;
    Result.DeleteRecord(Row, false);
  }
}

void TCairnQueryManager::MergeResults() {
  FMembersReadByBitmap = 0;
  if (FMergeQueries.empty()) return;
  TCairnCursor& Result = *FResultCursor;
  Result.Refresh();
  Result.SetCurrentIndexPos(PrimaryIndexPos);
  const uint16_t MarkFieldNum = IntersectMarkField(Result);
  for (size_t I = 0; I < FMergeQueries.size(); ++I) {
    TCairnQueryManager& Member = *FMergeQueries[I];
    const TCairnMergeType Type = Member.FMergeType;
    if (IsIntersect(Type) && MarkFieldNum == 0)
      ExecuteError("Internal error: the result set has no column for the INTERSECT operation");
    try {
      // UNION ALL only appends; a UNION finds the repeats in memory by the bytes the digests are
      // taken over while their bound allows, unless AUTOINC values filled in on appending change
      // the rows' hashes.
      // The first SELECT's rows and those merged so far may still be in memory only.
      TCairnImageSet Seen = ResultRowImages();
      if (FHandingRows && Type != mtUnionAll && (Type != mtUnion || !CollectHeldImages(Seen)))
        WriteHandedRows();
      const bool ByDigest = Type == mtUnion && !Result.HasAutoIncFields() &&
                            (FHandingRows || CollectResultImages(Seen));
      if (Type != mtUnionAll && !ByDigest) AddMergeIndex(Type);
      MergeQueryRows(Member, MarkFieldNum, ByDigest ? &Seen : nullptr);
      if (IsIntersect(Type)) {
        // A later INTERSECT must see every row unmatched, also after other merges in between.
        const bool LaterIntersect =
            std::any_of(FMergeQueries.begin() + std::ptrdiff_t(I) + 1, FMergeQueries.end(),
                        [](const auto& Q) { return IsIntersect(Q->FMergeType); });
        RemoveUnmarkedRows(MarkFieldNum, LaterIntersect);
      }
    } catch (...) {
      // The rows merged so far stay, on the primary index; the member's table gets its rows.
      try {
        WriteHandedRows();
      } catch (...) {
      }
      try {
        DeleteMergeIndex();
      } catch (...) {
      }
      try {
        Member.WriteHandedRows();
      } catch (...) {
      }
      throw;
    }
    DeleteMergeIndex();
    // Written out once merged, as they came.
    Member.WriteHandedRows();
    if (Member.FResultCursor) Member.FResultCursor->EndHeldWrites();
  }
  WriteHandedRows();
  if (FTopRows >= 0) KeepTopRows();
  Result.SetToBegin();
}

}  // namespace cairn
