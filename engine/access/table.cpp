/*
 * Binds a dataset component to one engine table. CreateHandle opens a cursor and selects its
 * index, and InitCursorState then applies the master range. Header values and definitions are read
 * through FHandle when it is set, otherwise through a temporary cursor that FreeTempCursor
 * disposes of. FFieldDefs and FIndexDefs cache the engine's definitions: a property change marks
 * them stale, and they must be updated before key field names or indexes are looked up. Searches
 * and ranges first fill a key buffer and then apply it to the cursor, and a master link drives the
 * same range code.
 */
#include "engine/access/table.h"

#include <algorithm>
#include <cctype>

#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field_types.h"
#include "engine/access/session.h"
#include "engine/access/table_cursor_use.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/index_file.h"
#include "engine/support/engine_exception.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// The directory part of a path with its trailing separator, and the name after it.
size_t FileNameStart(std::string_view Path) {
  // For "C:\data\orders" the last separator is at 7 and the result is 8; "C:orders" gives 2 and
  // "orders" gives 0. Forward slashes are not recognised, so they have to be converted beforehand.
  const size_t Sep = Path.find_last_of("\\:");
  return Sep == std::string_view::npos ? 0 : Sep + 1;
}

// The sizes are compared first because std::equal reads as many characters from B as A has. The
// unsigned char casts are needed because tolower is undefined for negative values other than EOF.
bool SameTextAscii(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return std::tolower(static_cast<unsigned char>(X)) ==
                  std::tolower(static_cast<unsigned char>(Y));
         });
}

// Names of the key fields of an engine index definition, joined by ";": the pseudo-fields by
// their names, other numbers through the component's field definitions (numbers past them are
// skipped).
std::string KeyFieldNames(const TCairnIndexDefinition& Definition, const TCairnFieldDefs& Defs,
                          bool DescendingOnly) {
  // With keys City and Name, of which only Name is descending, the result is "City;Name", or just
  // "Name" when DescendingOnly is set.
  std::string Names;
  // The stored count is capped so that the loop cannot index past the fixed key arrays.
  const int32_t Count = std::min<int32_t>(Definition.KeyFieldCount, MaxIndexKeyFields);
  for (int32_t I = 0; I < Count; ++I) {
    if (DescendingOnly && !Definition.KeyDescendingFields[static_cast<size_t>(I)]) continue;
    const uint16_t No = Definition.KeyFields[static_cast<size_t>(I)];
    std::string Name;
    // The pseudo-fields are tested before the range check, which would otherwise treat their
    // numbers as ordinary fields. Ordinary numbers start at 1 and the definitions at 0, so field 3
    // is FieldDefs(2).
    if (No == RecordIDFieldNum)
      Name = "RecordID";
    else if (No == RecordHashFieldNum)
      Name = "RecordHash";
    else if (No >= 1 && No <= Defs.Count())
      Name = Defs.FieldDefs(No - 1)->Name();
    else
      continue;
    // The separator depends on what has been written, not on I, so a skipped first field leaves no
    // leading ";".
    if (!Names.empty()) Names.push_back(';');
    Names += Name;
  }
  return Names;
}

// Every field of the list exists in the dataset; a list that fails counts as no.
bool FieldsExist(const TDataSet& DataSet, std::string_view Fields) {
  // Relies on GetFieldList throwing for an unknown name; the list it fills is not used.
  try {
    std::vector<TField*> List;
    DataSet.GetFieldList(List, Fields);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// ---- Life cycle ----

TCairnTable::TCairnTable() {
  FFieldDefs = std::make_unique<TCairnFieldDefs>(this);
  FIndexDefs = std::make_unique<TCairnIndexDefs>(this);
  FMasterLink = std::make_unique<TMasterDataLink>(this);
  // Both callbacks capture this, so the link must not outlive the table.
  FMasterLink->SetOnMasterChange([this] { MasterChanged(); });
  FMasterLink->SetOnMasterDisable([this] { MasterDisabled(); });
}

TCairnTable::~TCairnTable() {
  // Closed here, while the overridden handle operations can still run.
  CloseOnDestroy();
  FTempStopWords.Clear();
  // Released while the rest of the table still exists, because its callbacks run table code.
  FMasterLink.reset();
  FIndexDefs.reset();
  FFieldDefs.reset();
}

// ---- Temporary cursors ----

std::unique_ptr<TCairnCursor> TCairnTable::CreateTempCursor(bool Open, bool Exclusive) {
  // Builds a cursor with this table's settings. With Open false it comes back unopened: the header
  // getters read it in that state, and OpenTableCursor opens it itself.
  TCairnDatabaseManager* Manager = DBHandle();
  if (!Manager) DatabaseError(SHandleError, this);
  auto Cursor = std::make_unique<TCairnCursor>(*Manager);
  Cursor->SetTableName(FTableName);
  // Taken from the argument and not from FExclusive, so that reading definitions does not ask for
  // exclusive use; only OpenTableCursor passes the property.
  Cursor->SetExclusive(Exclusive);
  Cursor->SetReadOnly(FReadOnly);
  // A failed open frees the cursor with the unique pointer.
  if (Open) Cursor->OpenCursor();
  return Cursor;
}

void TCairnTable::FreeTempCursor(std::unique_ptr<TCairnCursor>& Cursor) {
  if (!Cursor) return;
  // The dataset's own cursors, live or set aside, must survive. The pointer only gives up
  // ownership, since destroying the object would leave FHandle or FCachedHandle dangling.
  if (Cursor.get() == FHandle || Cursor.get() == FCachedHandle) {
    (void)Cursor.release();
    return;
  }
  Cursor->CloseCursor(true);
  Cursor.reset();
}

// The header values: the open table's cursor, else a temporary cursor that reads the data-file
// header without opening the table; the structure flag is held meanwhile.
#define CAIRN_TABLE_CURSOR(Name, Open)                        \
  TDatabaseFlagUse Name##Flag(*this, TableFlag);              \
  TTableCursorUse Name(                                       \
      FHandle, [&] { return CreateTempCursor(Open, false); }, \
      [this](std::unique_ptr<TCairnCursor>& C) { FreeTempCursor(C); })

// ---- Properties ----

void TCairnTable::SetTableName(std::string_view Value) {
  std::string Name(Value);
  // While loading, the name is stored as it stands, without conversion, activity check or path
  // splitting.
  if (!FLoading) {
    Name = ForwardToBackslashes(Value);
    if (Name != FTableName) CheckInactive();
    // A path is split between two properties: "C:\data\orders" sets the database name to
    // "C:\data\" and leaves "orders" as the table name.
    if (NameHasPath(Name)) {
      const size_t Start = FileNameStart(Name);
      SetDatabaseName(Name.substr(0, Start));
      Name.erase(0, Start);
    }
  }
  FTableName = std::move(Name);
  // Sent after the new name is stored. DataEvent marks both definition collections stale in
  // response.
  DataEvent(dePropertyChange, 0);
}

void TCairnTable::SetMasterSource(TDataSource* Value) {
  // A source that leads back to this table would make master and detail notify each other without
  // end. A null source is accepted and detaches the master.
  if (Value && IsLinkedTo(Value)) DatabaseError(SCircularDataLink, this);
  FMasterLink->SetDataSource(Value);
}

void TCairnTable::SetMasterFields(std::string_view Value) {
  FMasterLink->SetFieldNames(Value);
}

void TCairnTable::SetExclusive(bool Value) {
  // Testing for equality first lets the current value be assigned even while the table is open. A
  // real change needs a closed table, because the cursor receives this setting before it is
  // opened.
  if (Value == FExclusive) return;
  CheckInactive();
  FExclusive = Value;
}

void TCairnTable::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  CheckInactive();
  FReadOnly = Value;
}

void TCairnTable::SetTableFieldDefs(const TCairnFieldDefs& Value) {
  FFieldDefs->Assign(Value);
}

void TCairnTable::SetIndexDefs(const TCairnIndexDefs& Value) {
  FIndexDefs->Assign(Value);
}

// FStoreDefs is set by DefChanged for edits made outside the engine reads, so definitions merely
// read from the table are not stored.
bool TCairnTable::FieldDefsStored() const {
  return FStoreDefs && FFieldDefs->Count() > 0;
}

bool TCairnTable::IndexDefsStored() const {
  return FStoreDefs && FIndexDefs->Count() > 0;
}

bool TCairnTable::Exists() {
  if (Active()) return true;
  // An unnamed table counts as not existing and raises no error, unlike in CreateHandle.
  if (FTableName.empty()) return false;
  TDatabaseFlagUse Flag(*this, TableFlag);
  TCairnDatabaseManager* Manager = DBHandle();
  return Manager && Manager->TableExists(FTableName);
}

std::string TCairnTable::FullTableName() {
  CheckActive();
  std::string Path;
  // A remote session has the server's database name in place of a directory. For a local one,
  // "C:\data" and "orders" give "C:\data\orders".
  if (FDatabase && FDatabase->Session() && FDatabase->Session()->SessionType() == stRemote)
    Path = FDatabase->RemoteDatabase();
  else if (FDatabase)
    Path = FDatabase->Directory();
  return AddTrailingBackslash(Path) + FTableName;
}

int64_t TCairnTable::TableSize() {
  CheckActive();
  return FHandle ? FHandle->TableSize() : 0;
}

int32_t TCairnTable::PhysicalRecordCount() {
  CheckActive();
  return FHandle ? FHandle->TotalRecordCount() : 0;
}

bool TCairnTable::Ranged() const {
  return FHandle && FHandle->RangeInEffect();
}

std::string TCairnTable::VersionNum() {
  CAIRN_TABLE_CURSOR(Cursor, false);
  return Cursor->VersionNum();
}

uint16_t TCairnTable::UserMajorVersion() {
  CAIRN_TABLE_CURSOR(Cursor, false);
  return Cursor->UserMajorVersion();
}

uint16_t TCairnTable::UserMinorVersion() {
  CAIRN_TABLE_CURSOR(Cursor, false);
  return Cursor->UserMinorVersion();
}

int32_t TCairnTable::LocaleID() {
  CAIRN_TABLE_CURSOR(Cursor, false);
  return static_cast<int32_t>(Cursor->LocaleID());
}

bool TCairnTable::Encrypted() {
  // While caching, the table's own cursor is the one set aside.
  CAIRN_TABLE_CURSOR(Cursor, false);
  // The answer has to come from the cursor set aside, because FHandle is a different cursor while
  // updates are cached.
  if (FCachingUpdates && FCachedHandle) return FCachedHandle->Encrypted();
  return Cursor->Encrypted();
}

std::string TCairnTable::Password() {
  CAIRN_TABLE_CURSOR(Cursor, false);
  if (FCachingUpdates && FCachedHandle) return FCachedHandle->Password();
  return Cursor->Password();
}

std::string TCairnTable::Description() {
  CAIRN_TABLE_CURSOR(Cursor, false);
  return Cursor->Description();
}

double TCairnTable::LastUpdated() {
  CAIRN_TABLE_CURSOR(Cursor, false);
  return Cursor->LastUpdated();
}

int32_t TCairnTable::IndexPageSize() {
  CAIRN_TABLE_CURSOR(Cursor, false);
  return Cursor->IndexPageSize();
}

int32_t TCairnTable::BlobBlockSize() {
  CAIRN_TABLE_CURSOR(Cursor, false);
  return Cursor->BlobBlockSize();
}

int32_t TCairnTable::LastAutoIncValue() {
  CAIRN_TABLE_CURSOR(Cursor, false);
  return Cursor->LastAutoIncID();
}

std::string TCairnTable::TextIndexFields() {
  // KeyFieldNames turns field numbers into names through these definitions, so they must be
  // current first.
  FFieldDefs->Update();
  CAIRN_TABLE_CURSOR(Cursor, true);
  const TCairnIndexDefinition* Definition = Cursor->GetIndexDefinition(FullTextIndexPos);
  return Definition ? KeyFieldNames(*Definition, *FFieldDefs, false) : std::string();
}

TStringList& TCairnTable::TextIndexStopWords() {
  CAIRN_TABLE_CURSOR(Cursor, true);
  // Copied into a member because a temporary cursor is gone when this returns. The reference
  // handed out stays valid, but its contents are replaced by the next call.
  FTempStopWords.Assign(Cursor->TextStopWords());
  return FTempStopWords;
}

std::string TCairnTable::TextIndexSpaceChars() {
  CAIRN_TABLE_CURSOR(Cursor, true);
  return CharSetToString(Cursor->TextSpaceChars());
}

std::string TCairnTable::TextIndexIncludeChars() {
  CAIRN_TABLE_CURSOR(Cursor, true);
  return CharSetToString(Cursor->TextIncludeChars());
}

// ---- Opening and closing ----

std::unique_ptr<TCairnCursor> TCairnTable::OpenTableCursor() {
  auto Cursor = CreateTempCursor(false, FExclusive);
  Cursor->OpenCursor();
  // The engine may have opened the table read-only.
  FReadOnly = Cursor->ReadOnly();
  return Cursor;
}

std::unique_ptr<TCairnCursor> TCairnTable::CreateHandle() {
  if (FTableName.empty()) DatabaseError(SNoTableName, this);
  // A design-time memory table has to be created before there is anything to open.
  CheckInMemoryDesignTable(true);
  // Marked stale so that ResolveIndexName reads the indexes from the new cursor and not from an
  // earlier opening.
  FIndexDefs->SetUpdated(false);
  std::unique_ptr<TCairnCursor> Cursor = OpenTableCursor();
  // The index is chosen with the new cursor as the dataset's, so that the definitions read it.
  FHandle = Cursor.get();
  try {
    const std::string Index = ResolveIndexName(FIndexName, FFieldsIndex);
    // An empty name makes no selection and leaves the cursor on its default order.
    if (!Index.empty()) Cursor->SetIndexName(Index);
  } catch (...) {
    // FHandle is only a borrowed pointer here. It is cleared before the cursor is closed and
    // freed, so the dataset does not keep a dead handle.
    FHandle = nullptr;
    Cursor->CloseCursor(true);
    throw;
  }
  return Cursor;
}

void TCairnTable::DestroyHandle() {
  // The handle goes first, because the design table can be deleted only after its cursor has let
  // go of it.
  TCairnDBDataSet::DestroyHandle();
  CheckInMemoryDesignTable(false);
}

void TCairnTable::InitCursorState() {
  TCairnDBDataSet::InitCursorState();
  // The returned name is not needed, since CreateHandle has already set the index. The call brings
  // the index definitions up to date and looks a field list up again.
  ResolveIndexName(FIndexName, FFieldsIndex);
  // ApplyRange would demand browse mode and move to the first record, which does not suit a
  // dataset still being opened.
  ApplyMasterRange();
}

void TCairnTable::CheckInMemoryDesignTable(bool Opening) {
  if (!FDesigning || !IsMemoryDatabaseName(FDatabaseName)) return;
  if (Opening) {
    if (FFieldDefs->Count() == 0) DatabaseError(SInMemoryNoFields, this);
    // An existing table is kept with its rows.
    if (Exists()) return;
    try {
      CreateTable();
    } catch (const std::exception&) {
      // The open that follows reports what is wrong with the table.
    }
    return;
  }
  try {
    if (Exists()) DeleteTable();
  } catch (const std::exception&) {
    // Dropping the design table is best effort.
  }
}

// ---- Definitions ----

void TCairnTable::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == dePropertyChange) {
    FFieldDefs->SetUpdated(false);
    FIndexDefs->SetUpdated(false);
  }
  TCairnDBDataSet::DataEvent(Event, Info);
}

void TCairnTable::DefChanged(TDefCollection& Defs) {
  // Only the component's own collections are stored with it; the framework's field definitions
  // follow the table.
  if (&Defs != FFieldDefs.get() && &Defs != FIndexDefs.get()) return;
  // The two flags are raised while this class fills or clears the collections itself. Without
  // them, reading a table's structure would look like a user's edit and be stored.
  if (!FAddingTableDef && !FClearingTableDef) FStoreDefs = true;
}

void TCairnTable::InternalInitFieldDefs() {
  if (FTableName.empty()) DatabaseError(SNoTableName, this);
  TDatabaseFlagUse Flag(*this, FieldDefsFlag);
  TTableCursorUse Cursor(
      FHandle, [&] { return CreateTempCursor(true, false); },
      [this](std::unique_ptr<TCairnCursor>& C) { FreeTempCursor(C); });
  // Cleared only once a cursor is at hand, so a failed open leaves the previous definitions in
  // place.
  ClearFieldDefs();
  // Field positions start at 1. A hidden field is skipped without renumbering the rest: with field
  // 2 hidden, the others keep 1 and 3.
  for (int32_t I = 1; I <= Cursor->FieldCount(); ++I) {
    const TCairnFieldDefinition* Definition = Cursor->GetFieldDefinitionByPos(I);
    if (!Definition->Hidden) AddFieldDesc(*Definition, I);
  }
}

void TCairnTable::ClearFieldDefs() {
  TCairnDBDataSet::ClearFieldDefs();
  // Keeps DefChanged from taking the clearing as an edit. It is reset on both ways out, or later
  // edits would go unnoticed.
  FClearingTableDef = true;
  try {
    FFieldDefs->Clear();
  } catch (...) {
    FClearingTableDef = false;
    throw;
  }
  FClearingTableDef = false;
}

void TCairnTable::AddFieldDesc(const TCairnFieldDefinition& Definition, int32_t FieldNo) {
  TCairnDBDataSet::AddFieldDesc(Definition, FieldNo);
  const TFieldType Type = EngineTypeToFieldType(Definition.DataType, Definition.SubType);
  // The base class has already received the field; only the component's own collection leaves out
  // an unknown type.
  if (Type == ftUnknown) return;
  int32_t Size = 0;
  // Size means the length for text and byte types and the number of decimals for BCD, so a BCD
  // field with 4 decimals gets 4. Other types keep 0.
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
      Size = Definition.Length;
      break;
    case ftBCD:
      Size = Definition.Decimals;
      break;
    default:
      break;
  }
  FAddingTableDef = true;
  FFieldDefs->BeginUpdate();
  try {
    // An auto-increment field is not marked required here, even when the engine's definition says
    // it is.
    TCairnFieldDef::Create(*FFieldDefs, Definition.FieldName, Type, Size,
                           Definition.Required && Type != ftAutoInc, Definition.Default,
                           Definition.Minimum, Definition.Maximum, Definition.Description,
                           static_cast<TFieldCharCase>(Definition.CharCase), Definition.Compression,
                           Definition.FieldNum);
  } catch (...) {
    FFieldDefs->EndUpdate();
    FAddingTableDef = false;
    throw;
  }
  // The update ends while FAddingTableDef is still set, because EndUpdate may deliver the change
  // notice held back since BeginUpdate, and DefChanged must still see the flag.
  FFieldDefs->EndUpdate();
  FAddingTableDef = false;
}

void TCairnTable::UpdateIndexDefs() {
  if (FIndexDefs->Updated()) return;
  TDatabaseFlagUse Flag(*this, IndexFlag);
  // The field definitions come first because the index definitions take their key field names from
  // them.
  FFieldDefs->Update();
  TTableCursorUse Cursor(
      FHandle, [&] { return CreateTempCursor(true, false); },
      [this](std::unique_ptr<TCairnCursor>& C) { FreeTempCursor(C); });
  FAddingTableDef = true;
  try {
    // The loop below includes IndexCount itself: with two secondary indexes it visits positions 0,
    // 1 and 2.
    FIndexDefs->Clear();
    // Position 0 is the primary index, the secondary ones follow.
    for (int32_t Pos = 0; Pos <= Cursor->IndexCount(); ++Pos)
      if (const TCairnIndexDefinition* Definition = Cursor->GetIndexDefinition(Pos))
        IndexDefFromEngine(*Definition, Pos);
  } catch (...) {
    FAddingTableDef = false;
    throw;
  }
  FAddingTableDef = false;
  // Set only after a complete read. A failure part way leaves the collection marked stale, so the
  // next update reads it again.
  FIndexDefs->SetUpdated(true);
}

void TCairnTable::IndexDefFromEngine(const TCairnIndexDefinition& Definition, int32_t Position) {
  TIndexOptions Options;
  // The primary index is recognised by its position, while the other options come from flags in
  // the definition.
  if (Position == 0) Options.Include(ixPrimary);
  if (Definition.KeyUnique) Options.Include(ixUnique);
  if (Definition.KeyDescending) Options.Include(ixDescending);
  if (Definition.KeyCaseInsensitive) Options.Include(ixCaseInsensitive);
  TCairnIndexDef::Create(
      *FIndexDefs, Definition.IndexName, KeyFieldNames(Definition, *FFieldDefs, false), Options,
      KeyFieldNames(Definition, *FFieldDefs, true),
      static_cast<TIndexCompression>(Definition.KeyCompressionType), Definition.NoKeyStatistics);
}

// ---- Index selection ----

std::string TCairnTable::ResolveIndexName(std::string_view Name, bool FieldsIndex) {
  if (Name.empty()) return {};
  FIndexDefs->Update();
  // Here Name is a list of fields and the matching index supplies the real name. The result is
  // used without a null test, so a missing index has to surface as an exception from the lookup.
  if (FieldsIndex) return FIndexDefs->FindIndexForFields(Name)->Name();
  return std::string(Name);
}

void TCairnTable::SelectIndex(std::string_view Name, bool FieldsIndex) {
  if (Active()) CheckBrowseMode();
  if (Name == FIndexName && FieldsIndex == FFieldsIndex) return;
  if (Active()) {
    // The cursor is switched before the properties are stored, so a failed switch leaves
    // FIndexName and FFieldsIndex unchanged. On a closed table the values are only remembered, and
    // CreateHandle resolves them.
    SwitchIndex(ResolveIndexName(Name, FieldsIndex));
    // A range belongs to the index it was set on, so the master range is built again for the new
    // one.
    ApplyMasterRange();
  }
  FIndexName.assign(Name);
  FFieldsIndex = FieldsIndex;
  if (Active()) Resync({});
}

void TCairnTable::GetIndexNames(TStringList& List) {
  FIndexDefs->Update();
  FIndexDefs->GetItemNames(List);
}

// ---- Key searches ----

void TCairnTable::SetKey() {
  // The Set calls pass true and the matching Edit calls false; the key buffer index picks lookup,
  // range start or range end.
  EnterKeyState(kiLookup, true);
}

void TCairnTable::EditKey() {
  EnterKeyState(kiLookup, false);
}

void TCairnTable::SetRangeStart() {
  EnterKeyState(kiRangeStart, true);
}

void TCairnTable::SetRangeEnd() {
  EnterKeyState(kiRangeEnd, true);
}

void TCairnTable::EditRangeStart() {
  EnterKeyState(kiRangeStart, false);
}

void TCairnTable::EditRangeEnd() {
  EnterKeyState(kiRangeEnd, false);
}

bool TCairnTable::FindKey(const std::vector<Variant>& KeyValues) {
  CheckBrowseMode();
  // The values go into the same lookup buffer that SetKey and EditKey work on, and GotoKey then
  // reads it.
  AssignKeyValues(kiLookup, KeyValues);
  return GotoKey();
}

void TCairnTable::FindNearest(const std::vector<Variant>& KeyValues) {
  CheckBrowseMode();
  AssignKeyValues(kiLookup, KeyValues);
  GotoNearest();
}

bool TCairnTable::FindOnCursor(bool SoftSeek) {
  const std::vector<uint8_t>& Lookup = KeyBufferAt(kiLookup);
  std::vector<uint8_t> Key(CursorKeyBufferSize, 0);
  // The lookup buffer is a header followed by a record image, so the record starts at
  // KeyBufferHeaderSize. The engine takes the key values out of it into the zero-filled Key.
  FHandle->GetKeyValues({Lookup.data() + KeyBufferHeaderSize, FRecordSize}, Key);
  // The number of fields to search on comes from the key buffer, not from the index definition.
  return FHandle->Find(true, Key, KeyBufferFieldCount(Lookup), SoftSeek, 0);
}

bool TCairnTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  if (!FHandle || !FindOnCursor(false)) return false;
  try {
    // rmExact asks for precisely the record found, and an error is raised when it can no longer be
    // fetched.
    Resync({rmExact, rmCenter});
  } catch (const ECairnEngineError& E) {
    // The record may vanish between the search and the fetch. That counts as not found, while
    // other engine errors are passed on.
    if (E.ErrorCode() != CAIRN_NOCURRREC) throw;
    DoAfterScroll();
    return false;
  }
  DoAfterScroll();
  return true;
}

void TCairnTable::GotoNearest() {
  CheckBrowseMode();
  CursorPosChanged();
  if (FHandle) FindOnCursor(true);
  // Without rmExact a neighbouring record will do, which matches the soft seek above.
  Resync({rmCenter});
  DoAfterScroll();
}

// ---- Ranges ----

void TCairnTable::SetRange(const std::vector<Variant>& StartValues,
                           const std::vector<Variant>& EndValues) {
  CheckBrowseMode();
  AssignKeyValues(kiRangeStart, StartValues);
  AssignKeyValues(kiRangeEnd, EndValues);
  ApplyRange();
}

void TCairnTable::ApplyRange() {
  CheckBrowseMode();
  // Moves to the first record of the range only if ApplyCursorRange reports true; otherwise the
  // position stays.
  if (ApplyCursorRange()) First();
}

void TCairnTable::CancelRange() {
  CheckBrowseMode();
  // Puts the cursor on the active record before the range is dropped, so that Resync keeps the
  // user on that record.
  UpdateCursorPos();
  if (ResetCursorRange()) Resync({});
}

// ---- Master/detail ----

void TCairnTable::ApplyMasterRange() {
  if (!FMasterLink->Active() || FMasterLink->Fields().empty()) return;
  SetMasterRange(FMasterLink->Fields());
  // Sets the range without repositioning. The opening code and SelectIndex, which call this, bring
  // the records up to date themselves.
  ApplyCursorRange();
}

void TCairnTable::MasterChanged() {
  // Settles a pending edit in the detail table before its visible rows change with the master.
  CheckBrowseMode();
  SetMasterRange(FMasterLink->Fields());
  ApplyRange();
}

void TCairnTable::MasterDisabled() {
  CancelRange();
}

void TCairnTable::DoOnNewRecord() {
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    const std::vector<TField*>& Master = FMasterLink->Fields();
    // Fields are paired by position: the first master field fills the first index field, and so
    // on, which puts the new record inside the current master's range. This precedes the base
    // call, so a new-record handler already sees the values.
    for (size_t I = 0; I < Master.size(); ++I)
      IndexFields(static_cast<int32_t>(I))->Assign(*Master[I]);
  }
  TCairnDBDataSet::DoOnNewRecord();
}

bool TCairnTable::GetCanModify() {
  // FReadOnly can be true without the user having set it, because OpenTableCursor copies the state
  // the engine reported.
  return TCairnDBDataSet::GetCanModify() && !FReadOnly;
}

TDataSource* TCairnTable::GetDataSource() const {
  return FMasterLink->DataSource();
}

void TCairnTable::SaveAndClearFilters() {
  TCairnDBDataSet::SaveAndClearFilters();
  // Both settings are saved before either is cleared. The source is kept as a plain pointer, so it
  // must still exist when RestoreFilters puts it back.
  FSaveMasterFields = FMasterLink->FieldNames();
  FSaveMasterSource = FMasterLink->DataSource();
  FMasterLink->SetFieldNames("");
  FMasterLink->SetDataSource(nullptr);
}

void TCairnTable::RestoreFilters() {
  TCairnDBDataSet::RestoreFilters();
  FMasterLink->SetDataSource(FSaveMasterSource);
  FMasterLink->SetFieldNames(FSaveMasterFields);
}

void TCairnTable::GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                      std::vector<TField*>& DetailFields) {
  // Cleared before the checks, so that an early return yields two empty lists.
  MasterFields.clear();
  DetailFields.clear();
  TDataSource* Source = DataSource();
  if (!Source || !Source->DataSet() || FMasterLink->FieldNames().empty()) return;
  Source->DataSet()->GetFieldList(MasterFields, FMasterLink->FieldNames());
  FIndexDefs->Update();
  // The index is looked for by name, then by field list, and the primary index serves when neither
  // gives one.
  TCairnIndexDef* Index = nullptr;
  if (!IndexName().empty())
    Index = FIndexDefs->Find(IndexName());
  else if (!IndexFieldNames().empty())
    Index = FIndexDefs->GetIndexForFields(IndexFieldNames(), false);
  if (!Index)
    for (int32_t I = 0; I < FIndexDefs->Count() && !Index; ++I)
      if (FIndexDefs->IndexDefs(I)->Options().Contains(ixPrimary)) Index = FIndexDefs->IndexDefs(I);
  // All fields of the index are listed, so the two lists can differ in length: one master field
  // against a two-field index gives 1 and 2 entries.
  if (Index) GetFieldList(DetailFields, Index->Fields());
}

// ---- Moving to another component's record ----

void TCairnTable::GotoCurrent(TCairnTable& Table) {
  CheckActive();
  CheckBrowseMode();
  Table.CheckBrowseMode();
  // Directory paths and plain database names are compared by different functions, both ignoring
  // case.
  const bool SameDatabase = NameHasPath(FDatabaseName) && !IsMemoryDatabaseName(FDatabaseName)
                                ? CompareTextNoCase(FDatabaseName, Table.DatabaseName()) == 0
                                : SameTextAscii(FDatabaseName, Table.DatabaseName());
  const std::string& Extension = GetEngineManager().DataExtension();
  auto FileName = [&](std::string_view Name) {
    return ChangeOrAppendExtension(Name, Extension, Extension);
  };
  // Both names get the data extension before the comparison, so a name written with it matches the
  // same name written without it.
  if (!SameDatabase || CompareTextNoCase(FileName(FTableName), FileName(Table.TableName())) != 0)
    DatabaseError(SIncompatibleTables, this);
  // The other cursor may stand elsewhere than the record its dataset shows, so it is moved there
  // before its position is taken over.
  Table.UpdateCursorPos();
  FHandle->SetToCursor(*Table.Handle());
  DoBeforeScroll();
  // rmExact makes this fail when the record cannot be reached here, for instance because it lies
  // outside this table's range.
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

// ---- Locks ----

void TCairnTable::LockTable() {
  CheckActive();
  if (FHandle) FHandle->LockTable();
}

void TCairnTable::UnlockTable() {
  CheckActive();
  if (FHandle) FHandle->UnlockTable();
}

bool TCairnTable::RecordIsLocked() {
  CheckActive();
  if (!FHandle) return false;
  // The lock question concerns the cursor's current record, so the cursor must first stand on the
  // dataset's active one.
  UpdateCursorPos();
  return FHandle->RecordIsLocked();
}

bool TCairnTable::TableIsLocked() {
  CheckActive();
  return FHandle && FHandle->TableIsLocked();
}

bool TCairnTable::LockSemaphore(int32_t Value) {
  CheckActive();
  return FHandle && FHandle->LockSemaphore(Value);
}

bool TCairnTable::UnlockSemaphore(int32_t Value) {
  CheckActive();
  return FHandle && FHandle->UnlockSemaphore(Value);
}

// ---- Provider support ----

void TCairnTable::PSSetCommandText(std::string_view CommandText) {
  // An empty command keeps the present table name.
  if (!CommandText.empty()) SetTableName(CommandText);
}

TCairnIndexDef* TCairnTable::FindIndexWithOption(TIndexOption Option) {
  for (int32_t I = 0; I < FIndexDefs->Count(); ++I) {
    TCairnIndexDef* Def = FIndexDefs->IndexDefs(I);
    // An index counts only if the dataset has all its fields, since an order on missing fields
    // would be of no use to the caller.
    if (Def->Options().Contains(Option) && FieldsExist(*this, Def->Fields())) return Def;
  }
  return nullptr;
}

std::unique_ptr<TIndexDef> TCairnTable::PSGetDefaultOrder() {
  FIndexDefs->Update();
  TCairnIndexDef* Found = nullptr;
  try {
    TCairnIndexDef* Current = nullptr;
    if (!IndexName().empty())
      Current = FIndexDefs->Find(IndexName());
    else if (!IndexFieldNames().empty())
      Current = FIndexDefs->FindIndexForFields(IndexFieldNames());
    // The index in use is preferred. If it cannot be found or lacks fields, the search goes on to
    // the primary and then to a unique index, and null means that none fits.
    if (Current && FieldsExist(*this, Current->Fields())) Found = Current;
  } catch (const std::exception&) {
    Found = nullptr;
  }
  if (!Found) Found = FindIndexWithOption(ixPrimary);
  if (!Found) Found = FindIndexWithOption(ixUnique);
  if (!Found) return nullptr;
  auto Result = std::make_unique<TIndexDef>();
  // The definition is copied into a new object that the caller owns, independent of FIndexDefs.
  Found->AssignTo(*Result);
  return Result;
}

std::unique_ptr<TIndexDefs> TCairnTable::PSGetIndexDefs(TIndexOptions IndexTypes) {
  FIndexDefs->Update();
  auto Result = std::make_unique<TIndexDefs>(nullptr);
  for (int32_t I = 0; I < FIndexDefs->Count(); ++I) {
    const TCairnIndexDef* Def = FIndexDefs->IndexDefs(I);
    // An empty filter selects every index; otherwise one shared option is enough, so a primary and
    // unique index matches a filter of just ixUnique.
    if (IndexTypes.Empty() || (Def->Options() & IndexTypes) != TIndexOptions())
      Def->AssignTo(*Result->AddIndexDef());
  }
  return Result;
}

void TCairnTable::PSSetParams(const TTableProviderParams& Params) {
  if (!Params.empty()) {
    // The table must be open before its index fields can be reached below.
    Open();
    auto WriteParams = [&] {
      for (size_t I = 0; I < Params.size(); ++I) {
        // An unnamed parameter goes by its position: the second one, at I = 1, sets the second
        // index field.
        TField* Field = Params[I].Name.empty() ? IndexFields(static_cast<int32_t>(I))
                                               : FieldByName(Params[I].Name);
        Field->SetValue(Params[I].Value);
      }
    };
    // The same values are written to both ends, so the range holds the records whose key fields
    // equal the parameters.
    SetRangeStart();
    WriteParams();
    SetRangeEnd();
    WriteParams();
    ApplyRange();
  } else if (Active()) {
    // No parameters means no restriction. A closed table has no range to cancel and stays closed.
    CancelRange();
  }
  PSReset();
}

std::string TCairnTable::PSGetKeyFields() {
  // Fields carry no provider key flags in this layer, so the framework's answer is always empty.
  if (!Exists()) return {};
  FIndexDefs->Update();
  for (int32_t I = 0; I < FIndexDefs->Count(); ++I) {
    const TCairnIndexDef* Def = FIndexDefs->IndexDefs(I);
    if (!Def->Options().Contains(ixUnique)) continue;
    // With no fields created yet there is nothing to check against, so the first unique index is
    // accepted as it is. The definitions start with the primary index, which is therefore
    // considered before the others.
    if (FieldCount() == 0 || FieldsExist(*this, Def->Fields())) return Def->Fields();
  }
  return {};
}

}  // namespace cairn
