// The dataset's lifecycle, its window of record buffers and navigation.

#include "engine/access/dataset/dataset.h"

#include <algorithm>
#include <cstring>

#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/support/byte_order.h"
#include "engine/support/utils.h"

namespace cairn {

// Drives a derived class's cursor through a sliding window of record buffers and tells attached
// data sources what changed. Opening runs InternalOpen, then sizes the window from what the links
// need, and that sizing reads the first records; closing releases the buffers before
// InternalClose. Navigation changes the active index while the target lies inside the window, and
// otherwise reads into the spare buffer and rotates it into place. FCurrentRecord remembers which
// buffer the cursor matches, with -1 for unknown, so code that moves the cursor by other means
// must reset it. State changes, scrolls and field changes go out through DataEvent, which holds
// them back while controls are disabled or during block reads.
TDataSet::TDataSet() : FFields(this), FFieldDefs(this) {
  FTempModified.reserve(8);
}

TDataSet::~TDataSet() {
  // Marked before the sources are told, because RemoveDataSource asks Destroying() and then skips
  // UpdateBufferCount, which would call the pure virtual IsCursorOpen when the derived part no
  // longer exists.
  MarkDestroying();
  // The derived class has closed (CloseOnDestroy); what still points here is told it is gone.
  for (TDataSource* Source : FDataSources.Items())
    if (Source) Source->DataSetGone();
}

void TDataSet::CloseOnDestroy() noexcept {
  MarkDestroying();
  try {
    if (FActive) SetActive(false);
  } catch (...) {
    InternalHandleException();
  }
}

// Must be called from inside a catch block, since std::current_exception is null elsewhere.
void TDataSet::InternalHandleException() {
  ApplicationHandleException(std::current_exception());
}

// ---- Open and close ----

void TDataSet::SetActive(bool Value) {
  if (Value == FActive) return;
  if (Value) {
    DoBeforeOpen();
    // Decided before the cursor opens: a dataset that has no fields at this point counts as using
    // default fields.
    FDefaultFields = FFields.Count() == 0;
    // Assigned directly, so links get no event for the opening state. SetBufferCount tests for it
    // to make the first read.
    FState = dsOpening;
    try {
      OpenCursor(false);
    } catch (...) {
      FState = dsInactive;
      // Clean-up after a failed open may fail too; that second error is dropped so that the caller
      // receives the one that stopped the open.
      try {
        CloseCursor();
      } catch (...) {
      }
      throw;
    }
    // Set before SetState, so that links reacting to the browse state find the dataset active.
    FActive = true;
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!Destroying()) DoBeforeClose();
    FActive = false;
    // Links hear of the inactive state while the buffers still exist; CloseCursor frees them
    // afterwards.
    SetState(dsInactive);
    CloseCursor();
    if (!Destroying()) DoAfterClose();
  }
}

void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery) {
    InternalInitFieldDefs();
    return;
  }
  InternalOpen();
  // Needs the cursor already open, as it returns at once otherwise. The first records are read in
  // here.
  UpdateBufferCount();
  // Set after the first read because ActivateBuffers clears both end flags. An empty result keeps
  // FEOF true as well.
  FBOF = true;
}

void TDataSet::CloseCursor() {
  FBlockReadSize = 0;
  FreeFieldBuffers();
  ClearBuffers();
  SetBufListSize(0);
  // Back to zero, so that the next open, which asks for at least one buffer, takes the growing
  // branch of SetBufferCount and reads.
  FBufferCount = 0;
  InternalClose();
}

void TDataSet::CheckActive() const {
  if (!FActive) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (FActive) DatabaseError(SDataSetOpen, this);
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(SDataSetReadOnly, this);
}

// Entering block read sends links nothing, because DataEvent is already muted by the new state;
// leaving it announces the browse state. A negative size is stored as 0.
void TDataSet::SetBlockReadSize(int32_t Value) {
  if (Value > 0) {
    CheckActive();
    if (FState != dsBlockRead) {
      CheckBrowseMode();
      SetState(dsBlockRead);
    }
  } else if (FState == dsBlockRead) {
    SetState(dsBrowse);
  }
  FBlockReadSize = std::max(Value, 0);
}

// ---- States ----

void TDataSet::SetState(TDataSetState Value) {
  if (FState == Value) return;
  FState = Value;
  // A real change of state drops the modified flag; calculation and filter passes use SetTempState
  // instead, which saves it.
  FModified = false;
  DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  const TDataSetState Previous = FState;
  // Saved on a stack so that temporary states can nest; each call needs its own RestoreState, in
  // reverse order.
  FTempModified.push_back(FModified);
  FState = Value;
  return Previous;
}

void TDataSet::RestoreState(TDataSetState Value) {
  FState = Value;
  if (!FTempModified.empty()) {
    FModified = FTempModified.back();
    FTempModified.pop_back();
  }
}

// ---- The window of buffers ----

void TDataSet::SetBufListSize(int32_t Value) {
  // One spare is added to the window: a Value of 3 gives 4 buffers, while 0 gives none at all.
  const size_t Wanted = Value > 0 ? static_cast<size_t>(Value) + 1 : 0;
  if (Wanted > FBuffers.size()) {
    // Reserving first means push_back cannot fail for lack of memory and lose a buffer just
    // allocated.
    FBuffers.reserve(Wanted);
    while (FBuffers.size() < Wanted) {
      uint8_t* Buffer = AllocRecordBuffer();
      FBuffers.push_back(Buffer);
    }
  } else {
    while (FBuffers.size() > Wanted) {
      uint8_t* Buffer = FBuffers.back();
      // Taken off the list before it is freed, so the list does not hold a released pointer if
      // freeing raises.
      FBuffers.pop_back();
      FreeRecordBuffer(Buffer);
    }
  }
}

void TDataSet::SetBufferCount(int32_t Value) {
  Value = std::max(Value, 1);
  if (Value == FBufferCount) return;
  const int32_t OldRecordCount = FRecordCount;
  if (Value > FBufferCount) {
    SetBufListSize(Value);
    FBufferCount = Value;
    if (FState == dsOpening && FRecordCount == 0) {
      // The first fill during open. Growing an already open but empty dataset reads nothing.
      GetNextRecords();
    } else if (FRecordCount > 0) {
      // Following records are taken first; earlier ones fill what room is left near the end of the
      // data.
      GetNextRecords();
      GetPriorRecords();
    }
  } else {
    // Shrinking keeps the active record in the window: records before it go first.
    const int32_t Drop = FActiveRecord - (Value - 1);
    for (int32_t I = 0; I < Drop; ++I) {
      MoveBuffer(0, static_cast<int32_t>(FBuffers.size()) - 1);
      --FActiveRecord;
      --FRecordCount;
    }
    FRecordCount = std::min(FRecordCount, Value);
    // The cursor's buffer fell out of the window, so the next SetCurrentRecord has to position it
    // again.
    if (FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
    SetBufListSize(Value);
    FBufferCount = Value;
  }
  if (FActive && FRecordCount != OldRecordCount) DataEvent(deDataSetChange, 0);
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  // The largest demand wins: links asking for 4 and 10 give a window of 10, and a dataset without
  // links gets 1.
  int32_t Count = 1;
  for (const TDataSource* Source : FDataSources.Items())
    if (Source) Count = std::max(Count, Source->MaxLinkBufferCount());
  SetBufferCount(Count);
}

// Rotates rather than swaps, so the buffers in between keep their order: moving 0 to 3 in a, b, c,
// d gives b, c, d, a.
void TDataSet::MoveBufferFar(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex) return;
  auto Begin = FBuffers.begin();
  if (CurIndex < NewIndex)
    std::rotate(Begin + CurIndex, Begin + CurIndex + 1, Begin + NewIndex + 1);
  else
    std::rotate(Begin + NewIndex, Begin + CurIndex, Begin + CurIndex + 1);
  // The cursor stays with its buffer.
  if (FCurrentRecord == CurIndex)
    FCurrentRecord = NewIndex;
  else if (CurIndex < NewIndex && FCurrentRecord > CurIndex && FCurrentRecord <= NewIndex)
    --FCurrentRecord;
  else if (NewIndex < CurIndex && FCurrentRecord >= NewIndex && FCurrentRecord < CurIndex)
    ++FCurrentRecord;
}

// Releases no memory. No records with both end flags set is how an empty dataset looks.
void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

// Index must lie within the allocated buffers. The call costs nothing when the cursor already
// matches that buffer; otherwise the buffer's flag decides how the cursor gets there.
void TDataSet::SetCurrentRecord(int32_t Index) {
  if (FCurrentRecord == Index) return;
  uint8_t* Buffer = FBuffers[static_cast<size_t>(Index)];
  switch (GetBookmarkFlag(Buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(Buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

TGetResult TDataSet::ReadRecord(uint8_t* Buffer, TGetMode Mode, bool DoCheck) {
  try {
    return GetRecord(Buffer, Mode, DoCheck);
  } catch (...) {
    // The cursor moved, or may have: no buffer is known to match it any more.
    CursorPosChanged();
    throw;
  }
}

// Reads past the last record of the window into the spare buffer, so a failed read leaves the
// window's records intact.
bool TDataSet::GetNextRecord() {
  TGetMode Mode = gmNext;
  if (FRecordCount > 0) {
    SetCurrentRecord(FRecordCount - 1);
    // An inserted record stands before the record its bookmark names, where the cursor is now.
    if (FState == dsInsert && FCurrentRecord == FActiveRecord &&
        GetBookmarkFlag(ActiveBuffer()) == bfInserted)
      Mode = gmCurrent;
  }
  const bool Ok = ReadRecord(FBuffers[static_cast<size_t>(FRecordCount)], Mode, true) == grOK;
  if (Ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else if (FRecordCount < FBufferCount) {
      ++FRecordCount;
    } else {
      // The window is full, so its first buffer becomes the new spare. With 3 records, buffer 0
      // goes to index 3 and the record just read lands at index 2; the active index drops by one
      // to stay with its record.
      MoveBuffer(0, FRecordCount);
      if (FActiveRecord > 0) --FActiveRecord;
    }
    FCurrentRecord = FRecordCount - 1;
  } else {
    CursorPosChanged();
  }
  return Ok;
}

bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  const bool Ok = ReadRecord(FBuffers[static_cast<size_t>(FRecordCount)], gmPrior, true) == grOK;
  if (Ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else {
      // The record just read comes to the front and the others shift up. In a full window the last
      // one becomes the spare, and an active index on that last place stays there, now naming the
      // record before it.
      MoveBuffer(FRecordCount, 0);
      if (FRecordCount < FBufferCount) {
        ++FRecordCount;
        ++FActiveRecord;
      } else if (FActiveRecord < FRecordCount - 1) {
        ++FActiveRecord;
      }
    }
    FCurrentRecord = 0;
  } else {
    CursorPosChanged();
  }
  return Ok;
}

int32_t TDataSet::GetNextRecords() {
  int32_t Count = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++Count;
  return Count;
}

int32_t TDataSet::GetPriorRecords() {
  int32_t Count = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++Count;
  return Count;
}

// Rebuilds the window around the cursor's present record. With rmExact that record must be
// readable or an error is raised; without it the next and then the prior record may stand in, and
// if none can be read the dataset becomes empty.
void TDataSet::Resync(TResyncMode Mode) {
  uint8_t* Spare = FBuffers[static_cast<size_t>(FRecordCount)];
  if (Mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(Spare, gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(Spare, gmCurrent, false) != grOK &&
             GetRecord(Spare, gmNext, false) != grOK && GetRecord(Spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // How many records should precede the active one, taken before ActivateBuffers resets the index.
  // Centering a window of 5 asks for 2; otherwise the active record keeps its former row where
  // enough records exist.
  int32_t Count = Mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  try {
    while (Count > 0 && GetPriorRecord()) --Count;
    GetNextRecords();
    // Near the end of the data too few records follow, so the remaining room is filled from
    // before.
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

// ---- Navigation ----

void TDataSet::First() {
  MoveToEnd(false);
}

void TDataSet::Last() {
  MoveToEnd(true);
}

void TDataSet::MoveToEnd(bool Last) {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    if (Last) {
      InternalLast();
      // The first prior read must yield the last record itself, so InternalLast has to leave the
      // cursor beyond it. Each further record goes in front and raises the active index, which
      // thus stays on the last record.
      GetPriorRecords();
    } else {
      InternalFirst();
      GetNextRecords();
    }
  } catch (...) {
    (Last ? FEOF : FBOF) = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  (Last ? FEOF : FBOF) = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Returns the signed number of records actually moved, which is smaller than asked when an end is
// reached. A window of 3 full records with row 1 active, moved by 3, takes one step inside and two
// reads: it returns 3 and announces a scroll of 2.
int32_t TDataSet::MoveBy(int32_t Distance) {
  CheckBrowseMode();
  DoBeforeScroll();
  int32_t Moved = 0;
  if (!((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF))) return Moved;
  // An end flag is set again only by a read that finds no record, so standing on the last record
  // is not yet Eof; it takes one more Next.
  FBOF = false;
  FEOF = false;
  const int32_t OldRecordCount = FRecordCount;
  int32_t ScrollDistance = 0;  // records the window moved forward
  auto Notify = [&] {
    if (FRecordCount != OldRecordCount)
      DataEvent(deDataSetChange, 0);
    else
      DataEvent(deDataSetScroll, ScrollDistance);
  };
  try {
    while (Distance > 0) {
      if (FActiveRecord < FRecordCount - 1) {
        ++FActiveRecord;
      } else {
        const bool Full = FRecordCount == FBufferCount;
        if (!GetNextRecord()) {
          FEOF = true;
          break;
        }
        if (Full) ++ScrollDistance;
        // GetNextRecord kept the index on the old record, so the step onto the new one is made
        // here.
        FActiveRecord = FRecordCount - 1;
      }
      --Distance;
      ++Moved;
    }
    while (Distance < 0) {
      if (FActiveRecord > 0) {
        --FActiveRecord;
      } else {
        if (!GetPriorRecord()) {
          FBOF = true;
          break;
        }
        --ScrollDistance;
        // GetPriorRecord shifted the index along with the old record; the new one is at the front.
        FActiveRecord = 0;
      }
      ++Distance;
      --Moved;
    }
  } catch (...) {
    Notify();
    throw;
  }
  Notify();
  DoAfterScroll();
  return Moved;
}

// ---- Bookmarks ----

bool TDataSet::BookmarkAvailable() {
  return (FState == dsBrowse || FState == dsEdit || FState == dsInsert || FState == dsBlockRead) &&
         !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  TBookmark Bookmark;
  if (BookmarkAvailable()) {
    Bookmark.resize(static_cast<size_t>(FBookmarkSize));
    GetBookmarkData(ActiveBuffer(), Bookmark.data());
  }
  return Bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  // A bookmark of another shape cannot name a record here (and must not be read past its end).
  if (static_cast<int32_t>(Bookmark.size()) != FBookmarkSize) DatabaseError(SRecordNotFound, this);
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark.data());
  // Exact, because landing on a neighbour would be wrong for a bookmark: a record that has gone
  // raises an error.
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& Bookmark) {
  return false;
}

// Compares byte by byte, and a bookmark that is a prefix of the other comes first: 1, 2 against 1,
// 2, 0 gives -1. This orders by position only where the bookmark bytes sort that way, so other
// layouts need an override.
int32_t TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty() && Bookmark2.empty()) return 0;
  if (Bookmark1.empty()) return 1;
  if (Bookmark2.empty()) return -1;
  const int Order =
      std::memcmp(Bookmark1.data(), Bookmark2.data(), std::min(Bookmark1.size(), Bookmark2.size()));
  if (Order != 0) return Order < 0 ? -1 : 1;
  if (Bookmark1.size() == Bookmark2.size()) return 0;
  return Bookmark1.size() < Bookmark2.size() ? -1 : 1;
}

// ---- Data links ----

void TDataSet::DisableControls() {
  // Only the outermost call records the state, which EnableControls later compares with the state
  // it finds.
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  // Calls nest: after two disables the first enable just lowers the count. A surplus enable is
  // ignored.
  if (FDisableCount == 0 || --FDisableCount != 0) return;
  if (FDisableState != FState) DataEvent(deUpdateState, 0);
  // One event stands for all that was held back: a layout change if the dataset was closed or its
  // layout changed meanwhile, otherwise a dataset change.
  if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent, 0);
}

// Follows the chain of masters, ending at a source without a dataset or a dataset without a
// master.
bool TDataSet::IsLinkedTo(const TDataSource* DataSource) const {
  while (DataSource) {
    const TDataSet* DataSet = DataSource->DataSet();
    if (!DataSet) break;
    if (DataSet == this) return true;
    DataSource = DataSet->DataSource();
  }
  return false;
}

void TDataSet::AddDataSource(TDataSource* DataSource) {
  FDataSources.Add(DataSource);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* DataSource) {
  FDataSources.Remove(DataSource);
  if (!Destroying()) UpdateBufferCount();
}

void TDataSet::NotifyDataSources(TDataEvent Event, intptr_t Info) {
  FDataSources.ForEach([&](TDataSource& Source) { Source.DataEvent(Event, Info); });
}

void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  switch (Event) {
    case deFieldChange: {
      TField* Field = reinterpret_cast<TField*>(Info);
      // Calculated and lookup values are derived, so a change to one does not mark the record
      // modified.
      if (Field->FieldKind() == fkData || Field->FieldKind() == fkInternalCalc) FModified = true;
      UpdateCalcFields(Field);
      break;
    }
    case dePropertyChange:
      FFieldDefs.SetUpdated(false);
      break;
    default:
      break;
  }
  // Tested after the switch, so the modified flag, the calculated fields and stale definitions are
  // handled even while links are muted.
  if (ControlsDisabled() || FState == dsBlockRead) {
    if ((Event == deUpdateState && FState == dsInactive) || Event == deLayoutChange)
      FEnableEvent = deLayoutChange;
    return;
  }
  if (!FDataSources.Items().empty()) NotifyDataSources(Event, Info);
}

void TDataSet::UpdateCalcFields(TField* Field) {
  // In the set-key state nothing is recalculated and the field's Change is not called either.
  if (FState == dsSetKey) return;
  if (Field->FieldKind() == fkData && FAutoCalcFields && ActiveBuffer()) {
    if (FInternalCalcFields) RefreshInternalCalcFields(ActiveBuffer());
    if (FCalcFieldsSize > 0) {
      // Only the calculated values the change altered are announced: a control holding an edit
      // of another calculated field not yet written keeps it.
      const bool Notify =
          !ControlsDisabled() && FState != dsBlockRead && !FDataSources.Items().empty();
      // Old values must be taken before GetCalcFields overwrites them. Null is kept as a marker
      // text, so a change between null and an empty string still counts. With nobody to notify the
      // list stays empty and the loop below does nothing.
      std::vector<std::pair<TField*, std::string>> Before;
      if (Notify)
        for (const auto& F : FFields)
          if (F->FieldKind() == fkCalculated || F->FieldKind() == fkLookup)
            Before.emplace_back(F.get(), F->IsNull() ? std::string("\x01null") : F->AsString());
      GetCalcFields(ActiveBuffer());
      for (const auto& [F, Old] : Before)
        if ((F->IsNull() ? std::string("\x01null") : F->AsString()) != Old)
          NotifyDataSources(deFieldChange, reinterpret_cast<intptr_t>(F));
    }
  }
  // Comes last, so that whatever reacts to the change finds the calculated fields already up to
  // date.
  Field->Change();
}

}  // namespace cairn
