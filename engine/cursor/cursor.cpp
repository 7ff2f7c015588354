// The cursor's data model and life cycle: creation, opening, closing, its table and field
// properties and the storage access the other cursor layers build on.

#include "engine/cursor/cursor.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/cursor/btree.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// The extension goes first and the length limit second, so it does not use up any of the 60
// characters: with a four-character extension, a 62-character name given as 66 is cut to 62, then
// to 60. The extension is compared without regard to case, a value that is nothing but the
// extension becomes an empty name, and an engine without a data extension leaves the ending alone.
std::string StripDataExtension(const TCairnEngineManager& Engine, std::string_view Value) {
  std::string name(Value);
  const std::string& extension = Engine.DataExtension();
  // The length test has to come before the substr: for a name shorter than the extension the
  // unsigned subtraction would wrap around to a huge offset.
  if (!extension.empty() && name.size() >= extension.size() &&
      CompareTextNoCase(std::string_view(name).substr(name.size() - extension.size()), extension) ==
          0)
    name.resize(name.size() - extension.size());
  if (name.size() > static_cast<size_t>(MaxTableNameLength)) name.resize(MaxTableNameLength);
  return name;
}

// A cursor on a database of a remote session talks to the server: it has no local files.
TCairnRemoteSession* SessionConnection(TCairnDatabaseManager& Database,
                                       TCairnRemoteSession* Given) {
  // A session given by the caller wins. For a local database the given null goes back as it is,
  // and that null is what makes IsRemote answer false for the cursor's whole life.
  if (Given != nullptr || !Database.IsRemote()) return Given;
  return &Database.SessionManager().RemoteConnection();
}

}  // namespace

// ---- Life cycle

TCairnCursor::TCairnCursor(TCairnDatabaseManager& Owner, bool NoRemoteCall,
                           TCairnRemoteSession* ARemoteSession)
    : FDatabaseManager(Owner), FRemoteSession(SessionConnection(Owner, ARemoteSession)) {
  // Field positions count from 1, so slot 0 stays empty and the extra element makes
  // MaxTableFieldCount itself a valid index.
  FFieldDefinitions.resize(MaxTableFieldCount + 1);
  FFilters = std::make_unique<TCairnCursorFilters>(*this);
  if (IsRemote()) {
    // With NoRemoteCall the cursor's remote number stays 0 until the code that knows the server's
    // cursor supplies it; a Reset before then finds 0 and sends no free request.
    if (!NoRemoteCall) {
      const int32_t databaseID = FRemoteSession->DatabaseRemoteID(FDatabaseManager);
      RemoteRequest(
          REQUEST_CREATECURSOR, rrByRequestCode,
          [&](TCairnRequestBuilder& R) { R.PackInt32(databaseID); },
          [&](TCairnReplyReader& R) { FRemoteID = R.UnpackInt32(); });
    }
  } else {
    FRecordIDBitmap = std::make_unique<TCairnSparseBitmap>();
    FRecordIDBitmap->SetBitCount(INT32_MAX);
    FBlockOffsetBitmap = std::make_unique<TCairnSparseBitmap>();
    FBlockOffsetBitmap->SetBitCount(INT32_MAX);
  }
  FServerSynched = true;
  // Registration comes last: if the creation request above raises, the destructor does not run for
  // the unfinished object, and the database manager must not be left holding a pointer to it.
  FDatabaseManager.AddCursor(this);
}

TCairnCursor::~TCairnCursor() {
  // The record component shows this cursor's buffers: it goes before they do.
  FCallbackRecordObject.reset();
  try {
    FDatabaseManager.RemoveCursor(this);
  } catch (...) {
    // A failing removal handler cannot keep the cursor alive.
  }
  // A block of its own, so that a failure while leaving the database's list does not skip the
  // closing. Reset is virtual, but called from a destructor it runs this class's version, so a
  // derived class's override is not reached here.
  try {
    Reset();
  } catch (...) {
    // Nothing can report a failure while the cursor goes; the table is closed regardless.
  }
}

TCairnCursor* TCairnCursor::FindCursorByRemoteID(const TCairnDatabaseManager& Database,
                                                 int32_t ID) {
  // The database's list holds cursors by their base interface. The cast gives null both when no
  // cursor has the number and when the one found is not a TCairnCursor, so callers have to test
  // the result.
  return dynamic_cast<TCairnCursor*>(Database.FindCursorByRemoteID(ID));
}

// The members are assigned directly because the SetOn methods mark a handler as the application's
// own. Here all three kinds are marked as relayed instead, which makes a long operation call them
// only when it was asked to send that kind of event.
void TCairnCursor::SetCursorEventHandlers(const TCairnDatabaseEventHandlers& Handlers) {
  FOnSteppedProgress = Handlers.SteppedProgress;
  FOnLog = Handlers.Log;
  FOnProgress = Handlers.Progress;
  FOnDataLost = Handlers.DataLost;
  FOnFilter = Handlers.Filter;
  FEventsRelayed = {true, true, true};
}

// The close comes first because its request still names the server's cursor by FRemoteID. Zeroing
// the number afterwards keeps a second Reset, such as the destructor's, from freeing the same
// server cursor twice. A result set's server cursor is not freed from here.
void TCairnCursor::Reset() {
  CloseCursor(true);
  if (IsRemote() && !FResultSet && FRemoteID != 0) {
    try {
      RemoteRequest(REQUEST_FREECURSOR, rrByRequestCode,
                    [&](TCairnRequestBuilder& R) { R.PackInt32(FRemoteID); }, {});
    } catch (...) {
      // The server frees its cursors with the session anyway.
    }
    FRemoteID = 0;
  }
  // Clearing alone would keep the vector's capacity, so the memory is asked to shrink as well. The
  // total size and the unpack position describe this buffer and must go back to 0 with it.
  FLocalReceiveBuffer.clear();
  FLocalReceiveBuffer.shrink_to_fit();
  FLocalTotalSize = 0;
  FLocalUnpackPos = 0;
}

// Opening an open cursor does nothing. The field definitions and the selected index are dropped
// first, so nothing from an earlier table is taken for the new one. With InitializeOnly the table
// manager must have been set through SetTableManager before the call.
void TCairnCursor::OpenCursor(bool NoRemoteCall, bool InitializeOnly) {
  if (FIsOpen) return;
  ClearFieldDefinitions();
  SetCurrentIndexPos(NoIndexSelectedPos);
  if (!InitializeOnly) {
    FTableManager =
        FDatabaseManager.OpenTable(FTableName, FErrorTableName, FExclusive, FTemporary, FResultSet,
                                   FSourceTable, FSystemOpen, !(FRepairing || FAlteringStructure));
    if (FTemporary) FTableManager->SetTemporary(true);
  }
  // Set before the set-up below because CloseCursor returns at once on a closed cursor: a failure
  // in OpenRemote or OpenLocal could otherwise not be undone by it. If OpenTable raises above, the
  // flag is still false and there is no table to give back.
  FIsOpen = true;
  try {
    if (IsRemote())
      OpenRemote(NoRemoteCall);
    else
      OpenLocal();
  } catch (...) {
    try {
      CloseCursor(true);
    } catch (...) {
      // The open's own failure is the one to report.
    }
    // By now the inner handler has ended, so this rethrows the failure of the open and not one of
    // the close.
    throw;
  }
}

// The order matters: the locale is handed to the key layer before any index is selected, and the
// record size is known before CreateLocalBuffers makes records of that size. The position is set
// last, when buffers, stamps and filters are ready for a read.
void TCairnCursor::OpenLocal() {
  TCairnTableManager& table = *FTableManager;
  // The flag is only raised here: a cursor made read-only by its owner stays so on a writable
  // table, and closing does not lower it again.
  if (table.ReadOnly() || table.MarkedReadOnly()) FReadOnly = true;
  FMarkedReadOnly = table.MarkedReadOnly();
  FLocaleID = table.LocaleID();
  FCharMap = &table.Engine().Locales().GetLocaleCharMap(FLocaleID);
  FIndexKey.SetTableLocale(FLocaleID, *FCharMap);
  FFieldCount = table.FieldCount();
  FRecordSize = table.RecordSize();
  // The data file reads as far ahead as the walk of the cursor that missed will go.
  table.SetOnCursorReadAheadCount([](TCairnCursor* Cursor, int32_t MaxCount, int32_t Direction) {
    return Cursor->GetReadAheadCount(MaxCount, static_cast<uint8_t>(Direction));
  });
  // Taken before any record is read: a change made by another session from here on leaves the
  // table's stamps different from these, and change detection notices it.
  SynchLastUpdateStamps();
  LoadFieldDefinitions();
  CreateLocalBuffers();
  FCurKeyCounter = 1;
  FSequenceNumber = 1;
  // Without a range the bounds span the whole table: 1 to 250 for 250 records, and 1 to 0 for an
  // empty one, an end below the begin.
  FBeginSequenceNumber = 1;
  FEndSequenceNumber = table.RecordCount();
  FRangeInEffect = false;
  FBeginBuffer.fill(0);
  FEndBuffer.fill(0);
  FFiltersInEffect = false;
  SetFilterRecordCount(0);
  FFilters->SetKeyPos(0);
  FBOF = false;
  FEOF = false;
  if (table.MissingIndex()) {
    // The index file was made anew: without its primary keys the records would be invisible.
    RebuildPrimaryIndex();
    // The rebuild counts the records again, so the end taken before it may no longer be right.
    FEndSequenceNumber = table.RecordCount();
  }
  // A repair gets an open cursor with no index selected and no position, since it cannot rely on
  // the indexes it is about to check. Otherwise the index is selected first, because the range and
  // the visible records are worked out for it, and SetToBegin then needs both.
  if (!FRepairing) {
    SetCurrentIndexPos(FSourceTable ? PhysicalOrderPos : PrimaryIndexPos);
    RefreshRangeAndFilters();
    SetToBegin();
  }
}

// The teardown runs to its end whatever fails on the way. A failure worth reporting is kept in a
// variable, a later one replacing an earlier one, and is raised only once the cursor is closed.
// Open values are let go while the table manager is still attached, because writing the full-text
// parameters needs the table.
void TCairnCursor::CloseCursor(bool FreeIfTemporary) {
  if (!FIsOpen) return;
  FreeCachedUpdates();
  std::exception_ptr failure;
  if (IsRemote()) {
    if (!FResultSet) {
      try {
        RemoteRequest(REQUEST_CLOSECURSOR, rrByRequestCode,
                      [&](TCairnRequestBuilder& R) { R.PackInt32(FRemoteID); }, {});
      } catch (...) {
        // The local state goes regardless; the server closes with the session.
      }
    }
    try {
      FreeAllBlobs(true, true);
    } catch (...) {
      failure = std::current_exception();
    }
    FFilters->Clear();
    FFiltersInEffect = false;
    FRangeInEffect = false;
  } else {
    // Open values go and changed full-text parameters reach the index file before the table
    // is let go.
    try {
      CloseBlobsAndTextParams();
    } catch (...) {
      failure = std::current_exception();
    }
    FFilters->Clear();
    FFiltersInEffect = false;
    FRangeInEffect = false;
    FBeginBuffer.fill(0);
    FEndBuffer.fill(0);
    ReleaseLocalBuffers();
    FCurKeyCounter = 0;
    FSequenceNumber = 0;
    FBeginSequenceNumber = 0;
    FEndSequenceNumber = 0;
    SetFilterRecordCount(0);
    FBOF = false;
    FEOF = false;
  }
  FHoldingWrites = false;
  // Keys still held are the closed table's: no later table may take them.
  FDeferredIndexes.clear();
  FDeferredBytes = 0;
  FUnbuiltIndexes = 0;
  // This has to happen while FTableManager still points at the table whose header stamps are owed.
  try {
    RaiseHeldStamps();
  } catch (...) {
  }
  // A later table's file may come to live where this one's was.
  FLeafImages.Clear();
  FPhysicalRuns.reset();
  if (FTableManager != nullptr) {
    TCairnTableManager* table = FTableManager;
    // The member is cleared before the call, so that the cursor keeps no pointer to a table
    // manager that may be gone, even when CloseTable raises.
    FTableManager = nullptr;
    try {
      if (FTemporary && FreeIfTemporary) table->SetTemporary(true);
      FDatabaseManager.CloseTable(table, FreeIfTemporary, FResultSet, FSourceTable, FSystemOpen);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  FLocaleID = 0;
  FCharMap = nullptr;
  ClearFieldDefinitions();
  FFieldCount = 0;
  FRecordSize = 0;
  FHasValidityChecks = false;
  FHasDefaultValues = false;
  FHasExpressionFields = false;
  FHasAutoIncFields = false;
  // These four handlers last for one opening, so whoever reopens the cursor has to set them again.
  // The filter and cache-error handlers are kept.
  FOnProgress = nullptr;
  FOnSteppedProgress = nullptr;
  FOnLog = nullptr;
  FOnDataLost = nullptr;
  FIsOpen = false;
  if (failure) std::rethrow_exception(failure);
}

// Needs the table manager and FRecordSize in place, since CreateRecord and CreatePage build on
// them. The new page object holds no leaf yet and is therefore marked not fresh, and the root's
// key sums are dropped because they may describe another table's root.
void TCairnCursor::CreateLocalBuffers() {
  FCurrentRecord = CreateRecord();
  FLastRecord = CreateRecord();
  FScratchRecord = CreateRecord();
  FHashRecord = CreateRecord();
  FCurrentPage = CreatePage();
  FCurrentPageFresh = false;
  FCurrentPageDeferred = false;
  FSparePage.reset();
  FRootKeysBefore = {};
}

void TCairnCursor::ReleaseLocalBuffers() {
  FCurrentRecord.reset();
  FLastRecord.reset();
  FScratchRecord.reset();
  FHashRecord.reset();
  FCurrentPage.reset();
  FCurrentPageFresh = false;
  FCurrentPageDeferred = false;
  FSparePage.reset();
  FRootKeysBefore = {};
}

// Each logical field is the cursor's own copy, so a later change to it leaves the table's
// definition as it was. The flags tell the write paths which work they can skip. Fields of a
// stored table are never calculated here, so FHasExpressionFields stays false until a field
// mapping is installed.
void TCairnCursor::LoadFieldDefinitions() {
  FHasValidityChecks = false;
  FHasDefaultValues = false;
  FHasExpressionFields = false;
  FHasAutoIncFields = false;
  if (FTableManager == nullptr) return;
  // The cap keeps every position inside the slot vector, and at the end the capped count replaces
  // the table's own in FFieldCount.
  const uint16_t count = std::min<uint16_t>(FTableManager->FieldCount(), MaxTableFieldCount);
  const std::string databaseOrigin = FDatabaseManager.Directory();
  for (int32_t i = 1; i <= count; ++i) {
    const TCairnFieldDefinition* physical = FTableManager->GetFieldDefinitionByPos(i);
    if (physical == nullptr) continue;
    auto copy = std::make_unique<TCairnFieldDefinition>(*physical);
    if (copy->DataType == dtInteger && copy->SubType == subAutoInc) FHasAutoIncFields = true;
    if (copy->Required || !copy->Minimum.empty() || !copy->Maximum.empty())
      FHasValidityChecks = true;
    if (!copy->Default.empty()) FHasDefaultValues = true;
    // Three cases: a field of an ordinary table gets its full origin (table, name, number and
    // directory). A result set gets only the number, which is enough to find the stored field. A
    // result set opened as a source table keeps the origin stored in its definition.
    if (!FResultSet) {
      copy->FieldOrigin = FTableName + "." + copy->FieldName;
      if (copy->FieldOrigin.size() > MaxFieldOriginLength)
        copy->FieldOrigin.resize(MaxFieldOriginLength);
      copy->OriginFieldNum = copy->FieldNum;
      copy->FieldDatabaseOrigin = databaseOrigin.substr(0, MaxFieldOriginLength);
    } else if (!FSourceTable) {
      copy->OriginFieldNum = copy->FieldNum;
    }
    FFieldDefinitions[static_cast<size_t>(i)] = std::move(copy);
  }
  FFieldCount = count;
}

void TCairnCursor::ClearFieldDefinitions() {
  // The slots are emptied but the vector keeps its length, so indexing by position stays valid
  // while the cursor is closed or being opened again.
  for (auto& slot : FFieldDefinitions) slot.reset();
}

void TCairnCursor::SynchLastUpdateStamps() {
  if (FTableManager == nullptr) return;
  FLastDataUpdateStamp = FTableManager->LastDataUpdateStamp();
  FLastIndexUpdateStamp = FTableManager->LastIndexUpdateStamp();
  FLastBlobUpdateStamp = FTableManager->LastBlobUpdateStamp();
}

void TCairnCursor::CheckNotOpen() const {
  if (FIsOpen) RaiseCursorError(CAIRN_TABLEOPEN);
}

// ---- Names and session

void TCairnCursor::SetTableName(std::string_view Value) {
  CheckNotOpen();
  FTableName = StripDataExtension(Session().Engine(), Value);
}

// Unlike the table's name this may change while the cursor is open, as it is only the name that
// errors report; an open table is told at once so that its own errors agree.
void TCairnCursor::SetErrorTableName(std::string_view Value) {
  FErrorTableName = StripDataExtension(Session().Engine(), Value);
  if (FTableManager != nullptr) FTableManager->SetErrorTableName(FErrorTableName);
}

std::string TCairnCursor::ProperTableName() const {
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

std::string TCairnCursor::ProperDatabaseName() const {
  return FDatabaseManager.ProperDatabaseName();
}

TCairnSessionManager& TCairnCursor::Session() const {
  return FDatabaseManager.SessionManager();
}

bool TCairnCursor::IsEncrypted() const {
  return IsRemote() && FRemoteSession->IsEncrypted();
}

bool TCairnCursor::Connected() const {
  return IsRemote() ? FRemoteSession->Connected() : true;
}

int32_t TCairnCursor::RemoteEngineVersion() const {
  return IsRemote() ? FRemoteSession->RemoteEngineVersion() : 0;
}

int32_t TCairnCursor::RemoteEngineBuildNumber() const {
  return IsRemote() ? FRemoteSession->RemoteEngineBuildNumber() : 0;
}

int32_t TCairnCursor::ProgressPercent() const {
  return Session().GetProgressPercent();
}

std::span<const uint8_t> TCairnCursor::CurrentRecordBuffer() const {
  if (!FCurrentRecord) return {};
  // The span points into the current record object: it is good only until another record is loaded
  // there or the cursor closes. Without a record object it is empty.
  return FCurrentRecord->Data();
}

// Does not return, which the lookups below rely on: several end with this call and have no return
// statement after it. The names are gathered at the moment of the error, and the server's location
// is added for a remote cursor only.
void TCairnCursor::RaiseCursorError(uint16_t ErrorCode, std::string_view FieldName,
                                    std::string_view Message) const {
  TCairnErrorContext context;
  context.TableName = ProperTableName();
  context.DatabaseName = ProperDatabaseName();
  context.FieldName = std::string(FieldName);
  context.Message = std::string(Message);
  if (IsRemote()) context.RemoteName = FRemoteSession->RemoteLocation();
  Session().Engine().RaiseError(ErrorCode, context);
}

// ---- Table properties

TCairnDataHeader TCairnCursor::TableHeader() {
  // Nothing is kept between calls: each property asked of a closed table reads the header again. A
  // caller that wants several values does better with one GetDataHeader.
  TCairnDataHeader header;
  std::string password;
  GetDataHeader(header, password);
  return header;
}

std::string TCairnCursor::Description() {
  if (FIsOpen) return FTableManager->Description();
  return TableHeader().Description;
}

double TCairnCursor::LastUpdated() {
  if (FIsOpen) return FTableManager->LastUpdated();
  // The header stores the date on another day count than the table manager reports, so the offset
  // is added for the closed case alone.
  return TableHeader().LastUpdated + LastUpdatedDayOffset;
}

bool TCairnCursor::Encrypted() {
  if (FIsOpen) return FTableManager->Encrypted();
  return TableHeader().Encrypted;
}

std::string TCairnCursor::Password() {
  if (FIsOpen) return FTableManager->DataPassword().GetPassword();
  // TableHeader cannot serve here because it throws away the password that comes back beside the
  // header.
  TCairnDataHeader header;
  std::string password;
  GetDataHeader(header, password);
  return password;
}

uint32_t TCairnCursor::LocaleID() {
  if (FIsOpen) return FLocaleID;
  return TableHeader().LocaleID;
}

uint16_t TCairnCursor::UserMajorVersion() {
  if (FIsOpen) return FTableManager->UserMajorVersion();
  return TableHeader().UserMajorVersion;
}

uint16_t TCairnCursor::UserMinorVersion() {
  if (FIsOpen) return FTableManager->UserMinorVersion();
  return TableHeader().UserMinorVersion;
}

std::string TCairnCursor::VersionNum() {
  const uint8_t version = FIsOpen ? FTableManager->VersionNum() : TableHeader().VersionNum;
  return Session().Engine().VersionToStr(version);
}

int32_t TCairnCursor::BlobBlockSize() {
  if (FIsOpen) return FTableManager->BlobBlockSize();
  return TableHeader().BlobBlockSize;
}

int32_t TCairnCursor::IndexPageSize() {
  if (FIsOpen) return FTableManager->IndexPageSize();
  return TableHeader().IndexPageSize;
}

int32_t TCairnCursor::LastAutoIncID() {
  if (FIsOpen) return FTableManager->GetLastAutoIncID();
  return TableHeader().LastAutoIncID;
}

void TCairnCursor::SetLastAutoIncID(int32_t Value) {
  if (!FIsOpen) RaiseCursorError(CAIRN_NOCURRREC);
  FTableManager->SetLastAutoIncID(Value);
}

namespace {
// Turns a missing table into an exception instead of a null dereference. The accessors below pass
// FTableManager whether or not the cursor counts as open, so they already work between
// SetTableManager and an InitializeOnly open; OpenTableManager also insists on FIsOpen.
TCairnTableManager& OpenTable(TCairnTableManager* Table) {
  if (Table == nullptr) throw Exception("The cursor is not open");
  return *Table;
}
}  // namespace

TCairnTableManager& TCairnCursor::OpenTableManager() const {
  return OpenTable(FIsOpen ? FTableManager : nullptr);
}

int32_t TCairnCursor::LastRecordID() const {
  return OpenTable(FTableManager).GetLastRecordID();
}
void TCairnCursor::SetLastRecordID(int32_t Value) {
  OpenTable(FTableManager).SetLastRecordID(Value);
}
int32_t TCairnCursor::NextRecordID() {
  return OpenTable(FTableManager).GetNextRecordID();
}
int32_t TCairnCursor::LastBlobSignature() const {
  return OpenTable(FTableManager).GetLastBlobSignature();
}
void TCairnCursor::SetLastBlobSignature(int32_t Value) {
  OpenTable(FTableManager).SetLastBlobSignature(Value);
}
int32_t TCairnCursor::NextBlobSignature() {
  return OpenTable(FTableManager).GetNextBlobSignature();
}
int32_t TCairnCursor::NextFreeRecordNumber() const {
  return OpenTable(FTableManager).GetNextFreeRecordNumber();
}
void TCairnCursor::SetNextFreeRecordNumber(int32_t Value) {
  OpenTable(FTableManager).SetNextFreeRecordNumber(Value);
}
uint16_t TCairnCursor::PhysicalRecordSize() const {
  return OpenTable(FTableManager).RecordSize();
}
uint16_t TCairnCursor::PhysicalFieldCount() const {
  return OpenTable(FTableManager).FieldCount();
}
uint16_t TCairnCursor::BlobFieldCount() const {
  return OpenTable(FTableManager).BlobFieldCount();
}
int64_t TCairnCursor::PhysicalRecordsUsed() const {
  return OpenTable(FTableManager).PhysicalRecordsUsed();
}
int64_t TCairnCursor::PhysicalPagesUsed() const {
  return OpenTable(FTableManager).PhysicalPagesUsed();
}
int64_t TCairnCursor::PhysicalBlocksUsed() const {
  return OpenTable(FTableManager).PhysicalBlocksUsed();
}
int64_t TCairnCursor::DataFileSize() const {
  return OpenTable(FTableManager).DataFileSize();
}
int64_t TCairnCursor::IndexFileSize() const {
  return OpenTable(FTableManager).IndexFileSize();
}
int64_t TCairnCursor::BlobFileSize() const {
  return OpenTable(FTableManager).BlobFileSize();
}

int64_t TCairnCursor::TableSize() {
  if (!FIsOpen) return 0;
  if (IsRemote()) {
    int64_t size = 0;
    RemoteRequest(
        REQUEST_TABLESIZE, rrByRequestCode,
        [&](TCairnRequestBuilder& R) { R.PackInt32(FRemoteID); },
        [&](TCairnReplyReader& R) {
          std::array<uint8_t, 8> bytes{};
          R.Unpack(bytes);
          uint64_t value = 0;
          // The eight bytes arrive lowest first, so the loop starts at the highest. With byte 1
          // equal to 1 and the rest 0, the value becomes 1 at i = 1 and is shifted to 256 at i =
          // 0. The work is done unsigned and converted once at the end.
          for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[static_cast<size_t>(i)];
          size = static_cast<int64_t>(value);
        });
    return size;
  }
  return DataFileSize() + IndexFileSize() + BlobFileSize();
}

// ---- Field definitions

TCairnFieldDefinition* TCairnCursor::GetFieldDefinition(int32_t FieldNum) {
  // While the structure is altered, numbers and positions may differ. With fields numbered 1 and 3
  // at positions 1 and 2, a lookup of 3 by number finds the second field, whereas by position it
  // would raise CAIRN_OUTOFRANGE.
  if (!IsRemote() && FAlteringStructure) return GetFieldDefinitionByNumber(FieldNum);
  return GetFieldDefinitionByPos(FieldNum);
}

TCairnFieldDefinition* TCairnCursor::GetPhysicalFieldDefinition(int32_t FieldNum) {
  if (!IsRemote() && FAlteringStructure) return GetPhysicalFieldDefinitionByNumber(FieldNum);
  return GetPhysicalFieldDefinitionByPos(FieldNum);
}

TCairnFieldDefinition* TCairnCursor::GetFieldDefinitionByPos(int32_t FieldIndex) {
  // The bounds are tested before the slot, which keeps the index inside the vector. A position
  // whose definition was missing at load has an empty slot and is refused like one out of range.
  if (FieldIndex < 1 || FieldIndex > FFieldCount ||
      !FFieldDefinitions[static_cast<size_t>(FieldIndex)])
    RaiseCursorError(CAIRN_OUTOFRANGE, std::to_string(FieldIndex));
  return FFieldDefinitions[static_cast<size_t>(FieldIndex)].get();
}

TCairnFieldDefinition* TCairnCursor::GetFieldDefinitionByNumber(int32_t FieldNum) {
  for (int32_t i = 1; i <= FFieldCount; ++i) {
    TCairnFieldDefinition* definition = FFieldDefinitions[static_cast<size_t>(i)].get();
    if (definition != nullptr && definition->FieldNum == FieldNum) return definition;
  }
  RaiseCursorError(CAIRN_OUTOFRANGE, std::to_string(FieldNum));
}

namespace {
bool SameFieldName(uint32_t LocaleID, std::string_view A, std::string_view B) {
  // Field names compare without regard to case by the table's locale; a locale the collation
  // layer does not know falls back to the code page's casing.
  const int32_t result = CompareLocaleStrings(LocaleID, A, B, 0, true);
  // The -2 has to be singled out before the comparison with 0, or in an unknown locale no two
  // names would ever match.
  if (result == -2) return CompareTextNoCase(A, B) == 0;
  return result == 0;
}
}  // namespace

TCairnFieldDefinition* TCairnCursor::GetFieldDefinitionByName(std::string_view NameOfField) {
  for (int32_t i = 1; i <= FFieldCount; ++i) {
    TCairnFieldDefinition* definition = FFieldDefinitions[static_cast<size_t>(i)].get();
    if (definition != nullptr && SameFieldName(FLocaleID, definition->FieldName, NameOfField))
      return definition;
  }
  RaiseCursorError(CAIRN_OUTOFRANGE, NameOfField);
}

// The same search as GetFieldDefinitionByName, for callers to whom a missing name is no error. On
// a closed cursor the field count is 0 and the answer is false.
bool TCairnCursor::FieldExists(std::string_view NameOfField) {
  for (int32_t i = 1; i <= FFieldCount; ++i) {
    const TCairnFieldDefinition* definition = FFieldDefinitions[static_cast<size_t>(i)].get();
    if (definition != nullptr && SameFieldName(FLocaleID, definition->FieldName, NameOfField))
      return true;
  }
  return false;
}

TCairnFieldDefinition* TCairnCursor::GetPhysicalFieldDefinitionByPos(int32_t FieldIndex) {
  // The pointer is to the table manager's definition and not to the cursor's copy, so a change
  // made through it does not show in the logical fields.
  TCairnFieldDefinition* definition = OpenTable(FTableManager).GetFieldDefinitionByPos(FieldIndex);
  if (definition == nullptr) RaiseCursorError(CAIRN_OUTOFRANGE, std::to_string(FieldIndex));
  return definition;
}

TCairnFieldDefinition* TCairnCursor::GetPhysicalFieldDefinitionByNumber(int32_t FieldNum) {
  TCairnFieldDefinition* definition = OpenTable(FTableManager).GetFieldDefinitionByNumber(FieldNum);
  if (definition == nullptr) RaiseCursorError(CAIRN_OUTOFRANGE, std::to_string(FieldNum));
  return definition;
}

TCairnFieldDefinition* TCairnCursor::GetPhysicalFieldDefinitionByName(
    std::string_view NameOfField) {
  TCairnFieldDefinition* definition =
      OpenTable(FTableManager).GetFieldDefinitionByName(NameOfField);
  if (definition == nullptr) RaiseCursorError(CAIRN_OUTOFRANGE, NameOfField);
  return definition;
}

int32_t TCairnCursor::GetPhysicalFieldNumber(std::string_view NameOfField) {
  return OpenTable(FTableManager).GetFieldNumber(NameOfField);
}

TCairnFieldDefinition* TCairnCursor::GetPhysicalFieldDefinitionForFieldName(
    std::string_view NameOfField) {
  const TCairnFieldDefinition* logical = GetFieldDefinitionByName(NameOfField);
  // Goes from the logical name to the stored field through the origin number, so a renamed column
  // of a result set still finds its field. A calculated column has origin 0 and gives null. A
  // number the table does not know also gives null, where the other physical lookups raise.
  if (logical->OriginFieldNum == 0) return nullptr;
  return OpenTable(FTableManager).GetFieldDefinitionByNumber(logical->OriginFieldNum);
}

// The slot's object is overwritten and not replaced, so pointers handed out earlier stay valid and
// show the new values.
void TCairnCursor::UpdateFieldDefinitionByPos(int32_t FieldIndex,
                                              const TCairnFieldDefinition& Buffer) {
  *GetFieldDefinitionByPos(FieldIndex) = Buffer;
}

void TCairnCursor::UpdatePhysicalFieldDefinitionByPos(int32_t FieldIndex,
                                                      const TCairnFieldDefinition& Buffer) {
  OpenTable(FTableManager).UpdateFieldDefinitionByPos(FieldIndex, Buffer);
}

TCairnIndexDefinition* TCairnCursor::GetIndexDefinition(int32_t CurIndexPos) {
  return OpenTable(FTableManager).GetIndexDefinition(CurIndexPos);
}

// ---- Keys of the current index

void TCairnCursor::LoadKeyDefinition() {
  const uint8_t position = FIndexKey.IndexPos();
  const TCairnIndexDefinition* definition = nullptr;
  // Positions past FullTextIndexPos, such as physical order, name no stored index, so the key
  // layer gets a null definition for them.
  if (position <= FullTextIndexPos && FTableManager != nullptr)
    definition = FTableManager->GetIndexDefinition(position);
  TCairnTableManager* table = FTableManager;
  FIndexKey.LoadKeyDefinition(position, definition, [table](uint16_t FieldNum) {
    return table == nullptr ? nullptr : table->FindFieldDefinition(FieldNum);
  });
}

void TCairnCursor::SetCurrentIndexPos(uint8_t Position) {
  // An index whose keys were left out must be filled before anything can walk it, so the build
  // comes before the switch.
  if (IndexUnbuilt(Position)) BuildUnbuiltIndexes();
  const TCairnIndexDefinition* definition = nullptr;
  if (Position <= FullTextIndexPos && FTableManager != nullptr)
    definition = FTableManager->GetIndexDefinition(Position);
  TCairnTableManager* table = FTableManager;
  // Read before the switch, which changes the position this asks about. Going from physical order
  // to an index with no active filter turns FFiltersInEffect from true to false; going from one
  // index to another leaves it alone.
  const bool wasPhysical = IsPhysicalNavigation();
  const bool changed = FIndexKey.SetCurrentIndexPos(Position, definition, [table](uint16_t N) {
    return table == nullptr ? nullptr : table->FindFieldDefinition(N);
  });
  if (!changed) return;
  // Physical order needs the visibility test of the filter engine; an index order needs it only
  // while a filter is active, or every key step would ask for a bitmap of the live records.
  if (Position == PhysicalOrderPos)
    FFiltersInEffect = true;
  else if (wasPhysical)
    FFiltersInEffect = FFilters && FFilters->AnyFilterActive();
}

bool TCairnCursor::CompareCurrentRecordToKey(std::span<const uint8_t> KeyBuffer,
                                             uint16_t CompareLength) const {
  if (!FCurrentRecord) return false;
  return FIndexKey.CompareRecordToKey(FCurrentRecord->Data(), KeyBuffer, CompareLength);
}

std::span<const uint8_t> TCairnCursor::GetCurrentKey() const {
  if (FCurrentPageDeferred) return FDeferredKey;
  // Entries count from 1: on a page of 20 keys, counters 0 and 21 both mean that the cursor stands
  // on no entry, and the key is empty.
  if (!FCurrentPage || FCurKeyCounter < 1 || FCurKeyCounter > FCurrentPage->NumberOfKeys())
    return {};
  return FCurrentPage->GetKey(FCurKeyCounter);
}

// ---- Storage access

std::unique_ptr<TCairnRecord> TCairnCursor::CreateRecord() {
  if (FTableManager == nullptr || IsRemote()) return nullptr;
  auto record = std::make_unique<TCairnRecord>(&FTableManager->DataFile());
  // FRecordSize may be larger than the stored record, because calculated fields lie behind the
  // stored bytes.
  record->SetSize(FRecordSize);
  return record;
}

bool TCairnCursor::GetRecord(int32_t RecordNum, bool ReadAhead, bool SetOriginal,
                             TCairnRecord& Record, uint8_t Direction) {
  // Three sources are tried, the newest first: the block cache, the images the walk kept of
  // records it read, then PinRecord, which may read the file. A cursor with cached updates skips
  // the first two. On false Record was not filled, and the caller has to fetch again.
  TCairnTableManager& table = OpenTable(FTableManager);
  // Must come before the conversions to unsigned below, where -1 would turn into block 4294967295.
  if (RecordNum < 1) RaiseCursorError(CAIRN_FILECORRUPT);
  if (!FCachedUpdates) {
    // A block the cache holds is newer than any image the walk kept, and is handed out as
    // PinRecord hands out a hit: asked first, without the miss path's layers.
    TCairnDataFile& data = table.DataFile();
    if (TCairnBuffer* hit = data.PinCachedBuffer(static_cast<uint32_t>(RecordNum))) {
      auto& cached = *static_cast<TCairnRecord*>(hit);
      if (cached.Status() != RecordStatusDeleted) cached.SetOriginalNumber(RecordNum);
      Record.Copy(cached);
      // The buffer goes back only after the copy, as the pin is what keeps the block in place
      // meanwhile. A path added between the two has to give it back as well.
      data.PutBuffer(hit);
      if (SetOriginal && Record.Status() != RecordStatusDeleted) Record.SetOriginalNumber(RecordNum);
      Record.SetSize(FRecordSize);
      return true;
    }
  }
  if (!FLeafImages.Empty() && !FCachedUpdates) {
    // A record the walk read for its leaf: its bytes as a miss would have read them.
    const std::span<const uint8_t> image =
        FLeafImages.Find(table.DataFile(), static_cast<uint32_t>(RecordNum));
    if (!image.empty()) {
      Record.Initialize(0);
      Record.SetSize(FRecordSize);
      Record.Read(image);
      Record.SetNumber(static_cast<uint32_t>(RecordNum));
      if (Record.Status() != RecordStatusDeleted) Record.SetOriginalNumber(RecordNum);
      return true;
    }
  }
  TCairnRecordHandle cached = table.DataFile().PinRecord(this, static_cast<uint32_t>(RecordNum),
                                                         ReadAhead, Direction, FCachedUpdates);
  if (!cached) return false;
  Record.Copy(*cached);
  cached.Release();
  // With cached updates the record keeps the original number it carries; overwriting it with its
  // place in the cache table would lose the link it holds.
  if (SetOriginal && !FCachedUpdates && Record.Status() != RecordStatusDeleted)
    Record.SetOriginalNumber(RecordNum);
  Record.SetSize(FRecordSize);
  return true;
}

bool TCairnCursor::ReadRecordInUse(int32_t RecordNum, std::span<uint8_t> Buffer,
                                   TCairnRecord& Scratch, bool& InUse) {
  TCairnTableManager& table = OpenTable(FTableManager);
  if (RecordNum < 1) RaiseCursorError(CAIRN_FILECORRUPT);
  TCairnDataFile& data = table.DataFile();
  // A block the cache holds is newer than any image the walk kept, so the cache is asked first.
  TCairnBuffer* cached = FCachedUpdates ? nullptr
                                        : data.PinCachedBuffer(static_cast<uint32_t>(RecordNum));
  if (cached == nullptr) {
    // On false InUse has not been set, so a caller may look at it only after true. True with InUse
    // false is a normal answer for a record that is not in use, and Buffer is then untouched.
    if (!GetRecord(RecordNum, false, false, Scratch, DirectionNone)) return false;
    InUse = Scratch.Status() == RecordStatusInUse;
    if (InUse) Scratch.CopyToBuffer(Buffer.first(std::min<size_t>(Buffer.size(), FRecordSize)));
    return true;
  }
  // As PinRecord hands the record out: one not deleted holds its own number.
  auto& record = *static_cast<TCairnRecord*>(cached);
  if (record.Status() != RecordStatusDeleted) record.SetOriginalNumber(RecordNum);
  InUse = record.Status() == RecordStatusInUse;
  if (InUse) {
    const std::span<const uint8_t> bytes = record.Data();
    // The shortest of the three lengths decides: a stored record of 120 bytes, a buffer of 200 and
    // a record size of 150 copy 120 bytes, and the rest of the buffer keeps what it held.
    std::memcpy(Buffer.data(), bytes.data(),
                std::min({bytes.size(), Buffer.size(), size_t{FRecordSize}}));
  }
  data.PutBuffer(cached);
  return true;
}

void TCairnCursor::ReadRecordIntoBuffer(int32_t RecordNum, std::span<uint8_t> Buffer) {
  auto record = CreateRecord();
  if (!record) return;
  // The second fetch runs only if the first reports that the table changed; two such answers in a
  // row raise CAIRN_READERR. On a closed or remote cursor there is no record object, and the
  // method returned above with Buffer unchanged.
  if (!GetRecord(RecordNum, false, false, *record, DirectionNone) &&
      !GetRecord(RecordNum, false, false, *record, DirectionNone))
    RaiseCursorError(CAIRN_READERR);
  record->CopyToBuffer(Buffer);
}

std::unique_ptr<TCairnPage> TCairnCursor::CreatePage(bool TextParams) const {
  if (FTableManager == nullptr || IsRemote()) return nullptr;
  auto page = std::make_unique<TCairnPage>(nullptr, &FTableManager->IndexFile());
  page->Initialize(TextParams ? FullTextIndexPos : IndexPos());
  return page;
}

bool TCairnCursor::GetPage(int32_t PageNum, TCairnPageHandle& Page, bool TextParams) {
  TCairnTableManager& table = OpenTable(FTableManager);
  // The page held before is let go first, so the walk does not pin two pages through one handle,
  // and a failure below leaves the handle empty.
  Page.Release();
  // Page numbers come from other pages and from the header, so one outside the file means a
  // damaged index and is reported as that before anything is read.
  if (!table.IndexFile().IsValidPageNumber(PageNum)) RaiseCursorError(CAIRN_INDEXCORRUPT);
  const int32_t position = TextParams ? FullTextIndexPos : IndexPos();
  Page = table.IndexFile().PinBuffer<TCairnPage>(this, position, static_cast<uint32_t>(PageNum),
                                                 false, READ_DIRECTION_NONE);
  return static_cast<bool>(Page);
}

int32_t TCairnCursor::RootPageNumber() const {
  // Physical order has no tree and therefore no root: the getter answers 0 and the setter below
  // ignores the value.
  if (IndexPos() > FullTextIndexPos) return 0;
  return OpenTable(FTableManager).GetRootPageNumber(IndexPos());
}

void TCairnCursor::SetRootPageNumber(int32_t Value) {
  if (IndexPos() > FullTextIndexPos) return;
  OpenTable(FTableManager).SetRootPageNumber(IndexPos(), Value);
}

int32_t TCairnCursor::FirstTextParamPageNumber() const {
  return OpenTable(FTableManager).GetDataRootPageNumber(FullTextIndexPos);
}

void TCairnCursor::SetFirstTextParamPageNumber(int32_t Value) {
  OpenTable(FTableManager).SetDataRootPageNumber(FullTextIndexPos, Value);
}

bool TCairnCursor::GetFreePage(TCairnPageHandle& Page, bool TextParams) {
  TCairnTableManager& table = OpenTable(FTableManager);
  Page.Release();
  const int32_t head = table.GetNextFreePageNumber();
  // Past the pages in use the cache appends a new page, which names no further free page.
  const bool fromChain = static_cast<int64_t>(head) <= table.PhysicalPagesUsed();
  const int32_t position = TextParams ? FullTextIndexPos : IndexPos();
  Page = table.IndexFile().PinBuffer<TCairnPage>(this, position, static_cast<uint32_t>(head), false,
                                                 READ_DIRECTION_NONE);
  if (!Page) return false;
  // The link has to be read before Initialize wipes the page. It is also checked before the page
  // or the chain's head is changed, so a damaged chain is reported with both still as they were.
  const int32_t next = fromChain ? Page->RightNumber() : 0;
  if (next != 0 && !table.IndexFile().IsValidPageNumber(next)) {
    Page.Release();
    RaiseCursorError(CAIRN_INDEXCORRUPT);
  }
  Page->Initialize(position);
  Page->SetIsDirty(true);
  table.SetNextFreePageNumber(next);
  return true;
}

// The chain works as a stack. With 40 pages in use and the head at 41 the chain is empty: freeing
// page 7 stores 0 as its link and makes 7 the head, then freeing page 9 links it to 7, and
// GetFreePage hands out 9 first. The page's keys and its right neighbour are lost here, so the
// caller must have finished with both.
void TCairnCursor::FreePageToChain(TCairnPage* Page) {
  TCairnTableManager& table = OpenTable(FTableManager);
  const int32_t head = table.GetNextFreePageNumber();
  const bool headIsNew = static_cast<int64_t>(head) == table.PhysicalPagesUsed() + 1;
  Page->SetRightNumber(headIsNew ? 0 : head);
  Page->SetNumberOfKeys(0);
  Page->SetIsDirty(true);
  table.SetNextFreePageNumber(static_cast<int32_t>(Page->Number()));
}

void TCairnCursor::IncIndexLevel() {
  // The level runs from 1 to MaxIndexLevels, the size of the two path arrays. A walk that wants to
  // go deeper is most likely following pages in a circle, and stopping it here also keeps the path
  // within the arrays.
  if (FCurIndexLevel >= MaxIndexLevels) RaiseCursorError(CAIRN_INDEXCORRUPT);
  ++FCurIndexLevel;
}

void TCairnCursor::DecIndexLevel() {
  if (FCurIndexLevel > 1) --FCurIndexLevel;
}

// Only the recorded path is wiped; FCurIndexLevel keeps its value, so a caller starting again from
// the root must see to the level itself.
void TCairnCursor::ClearIndexLevels() {
  FParentPages.fill(0);
  FIndexKeyCounters.fill(0);
}

}  // namespace cairn
