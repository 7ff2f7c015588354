// Table streams: the cursor's records saved into one memory block and loaded back into a table
// (the layout in table_stream.h). Mode 0 moves records between tables and to the dataset
// components, mode 1 fills a cache table keeping each record's identity, and mode 2 applies the
// changes of a cache table to the real table, asking the cache-error handler about each failure.

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_set>

#include "engine/cursor/cursor.h"
#include "engine/cursor/read_access.h"
#include "engine/cursor/record_values.h"
#include "engine/cursor/table_stream.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace cairn {

namespace {

constexpr uint8_t BlobRead = 1;
// Servers older than this take neither the mode nor SendErrors.
constexpr int32_t StreamModeVersion = 41700;
// Bytes staged before they join the stream.
constexpr std::size_t StreamStagingSize = 64 * 1024;

// These three values are handed to the cache-error handler as its operation argument, so changing
// a number changes what existing handlers receive.
constexpr uint8_t OperationInsert = 0;
constexpr uint8_t OperationUpdate = 1;
constexpr uint8_t OperationDelete = 2;

// The progress rule of long operations: a report once the percentage has grown by the session's
// step since the last one, and 100 at the end unless it was the last.
class TStreamProgress {
 public:
  // Only the address of the handler is kept, so the event object must outlive this helper. The
  // step is raised to at least 1: with 0, the same percentage would be reported again on every
  // call.
  TStreamProgress(const TCairnProgressEvent& Handler, bool Enabled, int32_t Step)
      : FHandler(Enabled ? &Handler : nullptr), FStep(std::max(Step, 1)) {
    // An event with nothing assigned is treated like disabled progress, which leaves one null test
    // for the other methods.
    if (FHandler != nullptr && !*FHandler) FHandler = nullptr;
  }
  // A zero Total is ignored because it would divide by zero. With a step of 10 and a last report
  // of 20, 50 of 200 gives 25, which is below 30 and stays silent; 60 of 200 gives 30 and is
  // reported.
  void Report(std::size_t Done, std::size_t Total) {
    if (FHandler == nullptr || Total == 0) return;
    const auto percent = static_cast<int32_t>(std::min<std::size_t>(Done * 100 / Total, 100));
    if (percent < FLast + FStep) return;
    FLast = percent;
    (*FHandler)(static_cast<uint16_t>(percent));
  }
  // Report can stop short of the end: with a step of 10 and a last report at 95, 100 is below 105
  // and is held back. This call then delivers the final 100, and does nothing if 100 has already
  // gone out.
  void Finish() {
    if (FHandler == nullptr || FLast == 100) return;
    FLast = 100;
    (*FHandler)(100);
  }

 private:
  const TCairnProgressEvent* FHandler;
  int32_t FStep;
  int32_t FLast = 0;
};

// A value of the stream after conversion, ready for its field.
struct TStreamValue {
  int32_t FieldPos = 0;  // 0: the table has no such field
  // False means NULL. It is kept apart from an empty Bytes, because a BLOB of length zero is a
  // value and not a NULL.
  bool Present = false;
  std::vector<uint8_t> Bytes;
};

}  // namespace

// The working state of one load, shared by the methods that read, store and apply records. Fields,
// Targets and Values run in parallel: entry i of each belongs to the i-th field of the stream. The
// buffers are reused from record to record, so each step must reset what it uses.
struct TCairnCursor::TStreamLoad {
  TStreamLoad(std::span<const uint8_t> Source, uint8_t AMode, bool ASendErrors)
      : Reader(Source), Mode(AMode), SendErrors(ASendErrors) {}
  TCairnStreamReader Reader;
  uint8_t Mode;
  bool SendErrors;
  std::vector<TCairnStreamField> Fields;
  // The cursor's field position for each stream field.
  std::vector<int32_t> Targets;
  // Belongs to the record being handled. In mode 2 a retry may overwrite its RecordID and hash
  // with those of the record stored now.
  TCairnStreamRecordHeader Header;
  std::vector<TStreamValue> Values;
  std::vector<uint8_t> Record;
  // Mode 2: the record as the table holds it, filled before a change and again for the error
  // handler. It is all zeros when there is no stored record to show.
  std::vector<uint8_t> OldRecord;
  // Mode 1: the RecordIDs in the table, so that none is stored twice.
  std::unordered_set<int32_t> RecordIDs;
};

// Mode 2 works in physical record order with the range off; both come back afterwards.
class TCairnCursor::TPhysicalOrderScope {
 public:
  // The index position, range flag and key buffers are saved in the initializer list, before the
  // body switches the order and clears the range. Reading them any later would save the changed
  // state.
  explicit TPhysicalOrderScope(TCairnCursor& Cursor)
      : FCursor(Cursor),
        FIndexPos(Cursor.IndexPos()),
        FRange(Cursor.FRangeInEffect),
        FBegin(Cursor.FBeginBuffer),
        FEnd(Cursor.FEndBuffer) {
    FCursor.SetIndexPos(PhysicalOrderPos);
    if (FCursor.FRangeInEffect) {
      FCursor.ClearRange();
      FCursor.RefreshRangeAndFilters();
    }
  }
  ~TPhysicalOrderScope() {
    try {
      // The index comes back before the range, since the saved key buffers belong to that index.
      // The sequence numbers of the range are computed again because records may have been added,
      // changed or removed in the meantime.
      FCursor.SetIndexPos(FIndexPos);
      if (FRange) {
        FCursor.FBeginBuffer = FBegin;
        FCursor.FEndBuffer = FEnd;
        FCursor.FRangeInEffect = true;
        FCursor.ComputeRangeSequenceNumbers();
      }
      FCursor.FFilters->UpdateFiltersInEffect();
      FCursor.RefreshRangeAndFilters();
      // Exceptions stop here: one leaving a destructor would end the process, and this one may be
      // running while a load error is already on its way to the caller.
      FCursor.RepositionCurrentRecord();
    } catch (...) {
    }
  }
  TPhysicalOrderScope(const TPhysicalOrderScope&) = delete;
  TPhysicalOrderScope& operator=(const TPhysicalOrderScope&) = delete;

 private:
  TCairnCursor& FCursor;
  uint8_t FIndexPos;
  bool FRange;
  std::array<uint8_t, CursorKeyBufferSize> FBegin;
  std::array<uint8_t, CursorKeyBufferSize> FEnd;
};

void TCairnCursor::RaiseStreamError(std::string_view Message) const {
  RaiseCursorError(CAIRN_LOADSTREAMERROR, {}, Message);
}

// ---- Saving

void TCairnCursor::SaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress) {
  BuildUnbuiltIndexes();
  // The modes are consecutive numbers ending with smChanges, so one comparison rejects the rest.
  // It stands before the remote branch and before DestBuffer is cleared, so a bad mode leaves the
  // caller's buffer as it was.
  if (Mode > smChanges) throw Exception("Invalid table stream mode " + std::to_string(Mode));
  if (IsRemote()) {
    RemoteSaveToStream(DestBuffer, Mode, SendProgress);
    return;
  }
  DestBuffer.clear();
  std::vector<uint8_t> staging;
  staging.reserve(StreamStagingSize);
  TCairnStreamWriter writer(staging);
  // Moves the staged bytes to the end of DestBuffer. Clearing keeps the storage of the staging
  // block for the next round. Each path out of the local save needs a last call, or the tail of
  // the stream is lost.
  auto flush = [&] {
    DestBuffer.insert(DestBuffer.end(), staging.begin(), staging.end());
    staging.clear();
  };

  // Fields go out in position order, and writeRecord walks the positions the same way. Values
  // carry no field number, so the two loops must stay in step.
  std::vector<TCairnStreamField> fields;
  for (int32_t pos = 1; pos <= FFieldCount; ++pos) {
    const TCairnFieldDefinition& field = *GetFieldDefinitionByPos(pos);
    fields.push_back({field.DataType, field.DataSize, field.DataDecimals, field.FieldName});
  }
  writer.WriteHeader(Session().Engine().SignatureDigest(), fields);

  std::vector<uint8_t> record(FRecordSize), value;
  std::vector<uint8_t> blob;
  // Appends the record buffer to the stream: the record header first, except in mode 0, then one
  // NULL mark or value for each field. The caller must have filled the buffer beforehand.
  auto writeRecord = [&] {
    if (Mode != smRecords) {
      TCairnStreamRecordHeader header;
      header.RecordNumber = GetRecordNoOf(record);
      header.RecordID = GetRecordIDOf(record);
      header.Hash = GetRecordHash(record);
      header.Status = GetRecordStatus(record);
      writer.WriteRecordHeader(header);
    }
    for (int32_t pos = 1; pos <= FFieldCount; ++pos) {
      const TCairnFieldDefinition& field = *GetFieldDefinitionByPos(pos);
      bool blank = true;
      if (field.DataType == dtBlob) {
        // The empty destination asks only whether the BLOB is NULL, so a NULL never has to be
        // opened.
        GetField(pos, record, {}, blank);
        if (blank) {
          writer.WriteNull();
          continue;
        }
        int32_t size = 0;
        OpenBlob(pos, record, BlobRead, false, false, size);
        // Frees the BLOB at the end of each pass through this branch, and also when reading or
        // writing it throws.
        TScopeExit release([&] { FreeBlob(pos, record); });
        blob.assign(static_cast<std::size_t>(std::max(size, 0)), 0);
        uint32_t read = 0;
        if (!blob.empty()) GetBlob(pos, record, 0, blob, read);
        // The block is cut to what was really read, so the length written matches the data. An
        // empty BLOB still goes out as a value of length zero and loads back as empty, not as
        // NULL.
        blob.resize(read);
        writer.WriteBlob(blob);
      } else {
        value.assign(field.DataSize, 0);
        GetField(pos, record, value, blank);
        if (blank)
          writer.WriteNull();
        else
          writer.WriteValue(value);
      }
      // Tested after a field, not within one, so a single large BLOB can take the staging block
      // past its limit before it is moved.
      if (staging.size() >= StreamStagingSize) flush();
    }
  };

  // Changes are collected by physical record number instead of by index, which also reaches the
  // deleted records that a cache must report. The order scope closes on return and puts the cursor
  // back.
  if (Mode == smChanges) {
    TPhysicalOrderScope order(*this);
    const auto used = static_cast<int32_t>(PhysicalRecordsUsed());
    TStreamProgress progress(FOnProgress, SendProgress, ProgressPercent());
    for (int32_t number = 1; number <= used; ++number) {
      {
        // Read access covers just the positioning and the copy. The record is written from the
        // private buffer after the release, so BLOB reading and progress handlers do not run under
        // it.
        TCairnReadAccess access(*this);
        SetCurrentRecord(number);
        FCurrentRecord->CopyToBuffer(record);
        access.Release();
      }
      // A record still marked as in use has not been changed in the cache, so it is left out of
      // the stream.
      if (GetRecordStatus(record) != RecordStatusInUse) writeRecord();
      progress.Report(static_cast<std::size_t>(number), static_cast<std::size_t>(used));
    }
    flush();
    progress.Finish();
    return;
  }
  const auto total = static_cast<std::size_t>(std::max(RecordCount(), 0));
  TStreamProgress progress(FOnProgress, SendProgress, ProgressPercent());
  std::size_t written = 0;
  SetToBegin();
  while (GetNextRecord(record) == 0) {
    // A cache cursor's records carry their number in the real table already.
    if (!FCachedUpdates) PutRecordNoOf(record, PhysicalRecordNumber());
    writeRecord();
    progress.Report(++written, total);
  }
  flush();
  progress.Finish();
}

// ---- Loading

void TCairnCursor::LoadFromStream(std::span<const uint8_t> SourceBuffer, uint8_t Mode,
                                  bool SendProgress, bool SendErrors) {
  BuildUnbuiltIndexes();
  DoLoadFromStream(SourceBuffer, Mode, SendProgress, SendErrors);
}

// Reads the parts in the order the writer produced them: signature, version, field count, field
// definitions. Fields are matched by name, so the stream and the table may order them differently.
void TCairnCursor::LoadStreamHeader(TStreamLoad& Load) {
  TCairnStreamReader& reader = Load.Reader;
  TMD5Digest digest{};
  if (!reader.ReadSignature(digest) || !Session().Engine().IsValidSignatureDigest(digest))
    RaiseStreamError("Invalid signature in stream data");
  if (!reader.ReadVersion()) RaiseStreamError("Invalid engine version number in stream data");
  uint16_t count = 0;
  if (!reader.ReadFieldCount(count)) RaiseStreamError("Invalid field count in stream data");
  for (uint16_t i = 0; i < count; ++i) {
    TCairnStreamField field;
    if (!reader.ReadField(field)) RaiseStreamError("Invalid field definitions in stream data");
    // 9985 for a field the table lacks, before any record is stored.
    const TCairnFieldDefinition* target = GetFieldDefinitionByName(field.Name);
    int32_t pos = target->FieldPos;
    // The position stored in the definition is used only if this cursor has the same definition
    // there. Otherwise the positions are searched: a field numbered 5 in its definition but second
    // in this cursor gets 2.
    if (pos < 1 || pos > FFieldCount || GetFieldDefinitionByPos(pos) != target) {
      pos = 0;
      for (int32_t p = 1; p <= FFieldCount && pos == 0; ++p)
        if (GetFieldDefinitionByPos(p) == target) pos = p;
    }
    Load.Fields.push_back(std::move(field));
    Load.Targets.push_back(pos);
  }
}

// The values of one record, converted for the table's fields.
void TCairnCursor::ReadStreamValues(TStreamLoad& Load) {
  TCairnStreamReader& reader = Load.Reader;
  // The entries keep the contents of the previous record, so each one is marked absent and emptied
  // before its flag is read.
  Load.Values.resize(Load.Fields.size());
  for (std::size_t i = 0; i < Load.Fields.size(); ++i) {
    const TCairnStreamField& source = Load.Fields[i];
    TStreamValue& value = Load.Values[i];
    value.FieldPos = Load.Targets[i];
    value.Present = false;
    value.Bytes.clear();
    uint8_t flag = 0;
    if (!reader.ReadFlag(flag)) RaiseStreamError("Invalid NULL byte in stream data");
    // A NULL has no bytes after its flag, so the reader already stands at the next field.
    if (flag != StreamValuePresent) continue;
    const TCairnFieldDefinition& target = *GetFieldDefinitionByPos(value.FieldPos);
    std::span<const uint8_t> bytes;
    if (source.DataType == dtBlob) {
      uint32_t size = 0;
      if (!reader.ReadBlobSize(size)) RaiseStreamError("Invalid BLOB field size in stream data");
      if (!reader.ReadBytes(size, bytes))
        RaiseStreamError("Invalid BLOB data value in stream data");
      if (target.DataType != dtBlob) RaiseStreamError("Invalid data value in stream data");
      value.Bytes.assign(bytes.begin(), bytes.end());
      value.Present = true;
      continue;
    }
    if (!reader.ReadBytes(source.DataSize, bytes) || target.DataType == dtBlob)
      RaiseStreamError("Invalid data value in stream data");
    value.Bytes.assign(bytes.begin(), bytes.end());
    if (source.DataType != target.DataType || source.DataSize != target.DataSize) {
      // The conversion works in place and needs room for the longer of both forms. A 4-byte source
      // for a 10-byte field gets 10 bytes; a 20-byte source for an 8-byte field keeps its 20 until
      // the conversion is done, then is cut to 8.
      value.Bytes.resize(std::max<std::size_t>(source.DataSize, target.DataSize), 0);
      if (!ConvertValueForField(source.DataType, source.DataSize, source.DataDecimals, value.Bytes,
                                target))
        RaiseStreamError("Invalid data value in stream data");
      value.Bytes.resize(target.DataSize);
    }
    value.Present = true;
  }
}

namespace {

// Sets the RecordID and hash but not the record number, which callers set themselves where they
// need it.
void PutStreamIdentity(std::span<uint8_t> Record, const TCairnStreamRecordHeader& Header) {
  PutRecordIDOf(Record, Header.RecordID);
  TCairnCursor::PutRecordHash(Record, Header.Hash);
}

}  // namespace

TCairnCursor::TStreamLoadResult TCairnCursor::DoLoadFromStream(
    std::span<const uint8_t> SourceBuffer, uint8_t Mode, bool SendProgress, bool SendErrors) {
  if (Mode > smChanges) throw Exception("Invalid table stream mode " + std::to_string(Mode));
  if (IsRemote()) return RemoteLoadFromStream(SourceBuffer, Mode, SendProgress, SendErrors);
  CheckNotReadOnly();
  TStreamProgress progress(FOnProgress, SendProgress, ProgressPercent());
  // An empty buffer, without even a header, counts as a finished load of nothing. The read-only
  // check comes first, so a read-only cursor is refused even then.
  if (SourceBuffer.empty()) {
    progress.Finish();
    return slrLoaded;
  }
  // Kept identities are the engine's own business: another table's RecordIDs would collide
  // with the ones it hands out.
  if (Mode == smKeepIdentity && !FTemporary && !FResultSet)
    RaiseStreamError("Records keep their identity only in temporary and result tables");

  TStreamLoad load(SourceBuffer, Mode, SendErrors);
  LoadStreamHeader(load);
  // Progress counts bytes of the stream, not records, because the header does not say how many
  // records follow.
  progress.Report(load.Reader.Position(), load.Reader.Size());
  load.Record.assign(FRecordSize, 0);
  load.OldRecord.assign(FRecordSize, 0);

  TStreamLoadResult result = slrLoaded;
  if (!load.Reader.AtEnd()) {
    std::optional<TPhysicalOrderScope> order;
    // Declared before the cleanup below, so it is destroyed after it: BLOBs are freed while the
    // physical order still holds, and only then do the index and range return.
    if (Mode == smChanges) order.emplace(*this);
    const bool suppressedIDs = FSuppressRecordIDs;
    if (Mode == smKeepIdentity) {
      FSuppressRecordIDs = true;
      std::vector<uint8_t> existing(FRecordSize);
      SetToBegin();
      while (GetNextRecord(existing) == 0) load.RecordIDs.insert(GetRecordIDOf(existing));
    }
    // Runs whether the loop ends normally, by an abort or by an exception. Errors while freeing
    // BLOBs are swallowed so that they cannot replace the error being reported.
    TScopeExit restore([&] {
      FSuppressRecordIDs = suppressedIDs;
      try {
        FreeAllBlobs(true);
      } catch (...) {
      }
    });
    while (!load.Reader.AtEnd()) {
      if (Mode != smRecords && !load.Reader.ReadRecordHeader(load.Header))
        RaiseStreamError("Invalid record header in stream data");
      ReadStreamValues(load);
      if (Mode == smKeepIdentity && !load.Header.HasHash) {
        // An old stream carries no hash: the loaded record's own is taken.
        std::fill(load.Record.begin(), load.Record.end(), uint8_t{0});
        // The record is built once just to compute its hash. LoadStreamRecord builds it again from
        // the same values, so the BLOBs opened here are freed first.
        InitRecord(load.Record);
        for (const TStreamValue& value : load.Values)
          if (value.Present) PutTransferredValue(value.FieldPos, load.Record, value.Bytes);
        const TMD5Digest hash = CalcRecordHash(load.Record);
        std::copy(hash.begin(), hash.end(), load.Header.Hash.begin());
        FreeAllBlobs(true);
      }
      if (Mode == smChanges) {
        // An abort ends the loop but undoes nothing here: changes applied from earlier records
        // stay in the table.
        if (ApplyStreamRecord(load) == slrAborted) {
          result = slrAborted;
          break;
        }
      } else {
        LoadStreamRecord(load);
      }
      // BLOBs opened for this record are released before the next one reuses the same buffer.
      FreeAllBlobs(true);
      progress.Report(load.Reader.Position(), load.Reader.Size());
    }
  }
  if (Mode != smKeepIdentity) ForceRefresh();
  // An aborted load does not report 100.
  if (result == slrLoaded) progress.Finish();
  return result;
}

// Stores one record for modes 0 and 1. A NULL in the stream is written explicitly, replacing
// whatever InitRecord put in the field; fields the stream does not name keep what InitRecord gave
// them.
void TCairnCursor::LoadStreamRecord(TStreamLoad& Load) {
  std::span<uint8_t> record = Load.Record;
  InitRecord(record);
  for (const TStreamValue& value : Load.Values) {
    if (value.Present)
      PutTransferredValue(value.FieldPos, record, value.Bytes);
    else
      PutField(value.FieldPos, record, std::nullopt);
  }
  // Mode 0 carries no identity, so the record is appended as an ordinary new one.
  if (Load.Mode == smRecords) {
    AppendRecord(record);
    return;
  }
  // The ID is entered before the append, so one step both tests and reserves it. If the append
  // fails it is taken out again, which keeps the set in line with the table.
  if (!Load.RecordIDs.insert(Load.Header.RecordID).second)
    RaiseStreamError("Duplicate RecordID " + std::to_string(Load.Header.RecordID) +
                     " in stream data");
  PutRecordNoOf(record, Load.Header.RecordNumber);
  PutStreamIdentity(record, Load.Header);
  try {
    AppendRecord(record, true, false, false, true, true);
  } catch (...) {
    Load.RecordIDs.erase(Load.Header.RecordID);
    throw;
  }
}

// Confirms that the record is still the one the cache was filled from: in use, with the same
// RecordID and the same hash. If record 12 was cached with ID 40 and now holds ID 41, its place
// has been reused and the change is refused. As a side effect OldRecord receives the stored
// record, which ApplyStreamChange relies on.
void TCairnCursor::CheckStreamTarget(TStreamLoad& Load) {
  const int32_t number = Load.Header.RecordNumber;
  {
    TCairnReadAccess access(*this);
    SetCurrentRecord(number);
    access.Release();
  }
  const bool present = number >= 1 && number <= PhysicalRecordsUsed() &&
                       FCurrentRecord->Status() == RecordStatusInUse;
  FCurrentRecord->CopyToBuffer(Load.OldRecord);
  if (!present || GetRecordIDOf(Load.OldRecord) != Load.Header.RecordID ||
      GetRecordHash(Load.OldRecord) != Load.Header.Hash)
    RaiseCursorError(CAIRN_KEYORRECDELETED);
}

// Makes one attempt at a change and lets failures through to ApplyStreamRecord, which decides
// about a retry. An insert needs no stored record; an update or delete first goes through
// CheckStreamTarget.
void TCairnCursor::ApplyStreamChange(TStreamLoad& Load, uint8_t OperationType) {
  std::span<uint8_t> record = Load.Record;
  if (OperationType == OperationInsert) {
    InitRecord(record);
    for (const TStreamValue& value : Load.Values) {
      if (value.Present)
        PutTransferredValue(value.FieldPos, record, value.Bytes);
      else
        PutField(value.FieldPos, record, std::nullopt);
    }
    PutStreamIdentity(record, Load.Header);
    AppendRecord(record);
    return;
  }
  CheckStreamTarget(Load);
  if (OperationType == OperationDelete) {
    // The delete is given the full stored record, since for a deletion the values in the stream
    // are not needed.
    std::copy(Load.OldRecord.begin(), Load.OldRecord.end(), record.begin());
    DeleteRecord(record);
    return;
  }
  // The edit starts from the stored record, so that its BLOB values are replaced in place, and
  // takes the cached hash: a change by someone else since the cache was filled gives 8708 here.
  std::copy(Load.OldRecord.begin(), Load.OldRecord.end(), record.begin());
  PutRecordHash(record, Load.Header.Hash);
  GetCurrentRecord(record, true);
  try {
    for (const TStreamValue& value : Load.Values) {
      if (value.Present)
        PutTransferredValue(value.FieldPos, record, value.Bytes);
      else
        PutField(value.FieldPos, record, std::nullopt);
    }
  } catch (...) {
    // Ends the edit begun above, so that a value that cannot be stored does not leave the record
    // in editing.
    CancelRecord();
    throw;
  }
  ModifyRecord(record);
}

TCairnCursor::TStreamLoadResult TCairnCursor::ApplyStreamRecord(TStreamLoad& Load) {
  TCairnStreamRecordHeader& header = Load.Header;
  const bool deleted = header.Status == RecordStatusDeleted;
  // Inserted and deleted again in the cache: nothing to apply.
  if (header.RecordNumber == 0 && deleted) return slrLoaded;
  // Record number 0 marks a record that exists only in the cache. Number 0 in any state but
  // deleted is an insert, number 7 marked deleted deletes record 7, and number 7 in another state
  // updates it.
  const uint8_t operation = header.RecordNumber == 0 ? OperationInsert
                            : deleted                ? OperationDelete
                                                     : OperationUpdate;
  bool retrying = false;
  // Each pass is one attempt. It ends in success, a skip, an abort or the original error; only a
  // retry comes round again, with no limit but the handler's answers.
  for (;;) {
    try {
      ApplyStreamChange(Load, operation);
      return slrLoaded;
    } catch (const ECairnEngineError& E) {
      // The failed edit and its BLOBs are cleared away before the record buffer is rebuilt for the
      // handler.
      CancelRecord();
      FreeAllBlobs(true);
      const int32_t number = header.RecordNumber;
      std::fill(Load.OldRecord.begin(), Load.OldRecord.end(), uint8_t{0});
      if (operation != OperationInsert) {
        // The handler sees the record as it is stored now.
        if (E.ErrorCode() == CAIRN_KEYORRECDELETED) ForceRefresh();
        // Outside this range there is no record to read, so the handler gets the zeroed buffer and
        // the test for a RecordID of 0 further down leaves the header alone.
        if (number >= 1 && number <= PhysicalRecordsUsed()) {
          TCairnReadAccess access(*this);
          SetCurrentRecord(number);
          FCurrentRecord->CopyToBuffer(Load.OldRecord);
          access.Release();
        }
      }
      // The new values as the handler may change them (BLOB values are the stream's).
      std::span<uint8_t> record = Load.Record;
      // Rebuilt from the stream values because the failed attempt may have left stored or
      // half-written data in the buffer.
      InitRecord(record);
      for (const TStreamValue& value : Load.Values) {
        if (GetFieldDefinitionByPos(value.FieldPos)->DataType == dtBlob) continue;
        if (value.Present)
          PutField(value.FieldPos, record, std::span<const uint8_t>(value.Bytes));
        else
          PutField(value.FieldPos, record, std::nullopt);
      }
      PutStreamIdentity(record, header);
      PutRecordNoOf(record, number);
      // Failing is the preset answer, so an error nobody answers is thrown on to the caller.
      uint8_t response = CacheResponseFail;
      CacheError(number, record, Load.OldRecord, E, operation, retrying, response);
      switch (response) {
        case CacheResponseAbort:
          return slrAborted;
        case CacheResponseRetry:
          retrying = true;
          // Again with the handler's values, over the record as the handler saw it.
          for (TStreamValue& value : Load.Values) {
            const TCairnFieldDefinition& field = *GetFieldDefinitionByPos(value.FieldPos);
            if (field.DataType == dtBlob) continue;
            bool blank = true;
            // The handler edits the record buffer, while the next attempt reads Load.Values, so
            // the fields are copied back. The room is made first because GetField fills an
            // existing buffer.
            value.Bytes.assign(field.DataSize, 0);
            GetField(value.FieldPos, record, value.Bytes, blank);
            value.Present = !blank;
          }
          if (operation != OperationInsert && GetRecordIDOf(Load.OldRecord) != 0) {
            // Taking over the stored identity lets the next CheckStreamTarget succeed after
            // somebody else's change: the handler has seen that version and chose to write over
            // it. A record that is no longer in use fails again all the same.
            header.RecordID = GetRecordIDOf(Load.OldRecord);
            header.Hash = GetRecordHash(Load.OldRecord);
          }
          continue;
        case CacheResponseSkip:
          // A skipped record counts as loaded, so the caller goes on with the next one.
          return slrLoaded;
        default:
          // Throws the caught engine error again unchanged, which ends the whole load.
          throw;
      }
    }
  }
}

// ---- Remote

void TCairnCursor::RemoteSaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode,
                                      bool SendProgress) {
  // Marked as not repeatable, so if the connection drops RemoteRequest reconnects and then reports
  // lost communication instead of sending the request again.
  RemoteRequest(
      REQUEST_SAVETOSTREAM, rrNotRepeatable,
      [&](TCairnRequestBuilder& R) {
        PackPosition(R);
        if (RemoteEngineVersion() >= StreamModeVersion) R.PackByte(Mode);
        R.PackBoolean(SendProgress);
      },
      [&](TCairnReplyReader& R) {
        const int32_t size = R.UnpackInt32();
        if (size < 0) TCairnReplyReader::RaiseReplyCorrupt();
        DestBuffer =
            size == 0 ? std::vector<uint8_t>{} : R.UnpackBytes(static_cast<std::size_t>(size));
        // The announced size must match the bytes received; a shorter block would be a cut-off
        // stream.
        if (DestBuffer.size() != static_cast<std::size_t>(size))
          TCairnReplyReader::RaiseReplyCorrupt();
        // The cursor state follows the stream in the reply and must be read after it.
        UnpackCursorInfo(R);
      });
}

TCairnCursor::TStreamLoadResult TCairnCursor::RemoteLoadFromStream(
    std::span<const uint8_t> SourceBuffer, uint8_t Mode, bool SendProgress, bool SendErrors) {
  // The server stops at an abort and answers as for a finished load: only the handler's answer
  // tells them apart.
  FRemoteLoadAborted = false;
  // Not repeatable, since a second run could store the same records twice when the first had
  // already reached the table.
  RemoteRequest(
      REQUEST_LOADFROMSTREAM, rrNotRepeatable,
      [&](TCairnRequestBuilder& R) {
        PackPosition(R);
        R.PackInt32(static_cast<int32_t>(SourceBuffer.size()));
        // An empty stream sends only its size of 0 and no data item, matching the save reply,
        // where size 0 has none either.
        if (!SourceBuffer.empty()) R.Pack(SourceBuffer);
        const bool current = RemoteEngineVersion() >= StreamModeVersion;
        if (current) R.PackByte(Mode);
        R.PackBoolean(SendProgress);
        if (current) R.PackBoolean(SendErrors);
      },
      [&](TCairnReplyReader& R) { UnpackCursorInfo(R); });
  return FRemoteLoadAborted ? slrAborted : slrLoaded;
}

}  // namespace cairn
