// The cursor's side of the full-text index: the table's parameters, loaded once and written back
// at close when changed, the record-level key upkeep the write path and index builds call, and
// the record-by-record text search.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"

namespace cairn {

namespace {

constexpr uint8_t TextBlobModeReadWrite = 2;

// Reads four bytes, lowest first, whatever the host's byte order: 2C 01 00 00 gives 300. A record
// too short to hold them gives 0 instead of a read past its end. The bytes are widened before
// shifting so that the top one never shifts into a sign bit.
int32_t RecordInt32(std::span<const uint8_t> Record, std::size_t At) {
  if (Record.size() < At + 4) return 0;
  return static_cast<int32_t>(uint32_t{Record[At]} | (uint32_t{Record[At + 1]} << 8) |
                              (uint32_t{Record[At + 2]} << 16) | (uint32_t{Record[At + 3]} << 24));
}

// A string field's text in a record: up to its terminator, never past the field.
std::string StringValue(const TCairnFieldDefinition& Field, std::span<const uint8_t> Record) {
  // The byte at Offset says whether there is a value, 0 meaning none, and the text follows it.
  // With Offset 10 and DataSize 20 the flag is byte 10 and the text lies in bytes 11 to 30, so End
  // is 31.
  const std::size_t Start = std::size_t{Field.Offset} + 1;
  if (Field.Offset >= Record.size() || Record[Field.Offset] == 0) return {};
  const std::size_t End = std::min(Record.size(), Start + Field.DataSize);
  std::string Text;
  for (std::size_t I = Start; I < End && Record[I] != 0; ++I)
    Text.push_back(static_cast<char>(Record[I]));
  return Text;
}

// The view borrows the bytes, so it must not outlive them; the callers here copy it into a string
// at once.
std::string_view AsText(std::span<const uint8_t> Bytes) {
  return {reinterpret_cast<const char*>(Bytes.data()), Bytes.size()};
}

}  // namespace

// One indexed field of a record as the upkeep sees it.
struct TCairnCursor::TTextField {
  // Not owned: it points at the table manager's definition. UpdateTextIndexKeys also uses the
  // pointer to pair a field's new and old values.
  const TCairnFieldDefinition* Field = nullptr;
  // The number the keys are written under, which can differ from the definition's own number while
  // the table is being altered.
  uint16_t KeyFieldNum = 0;
  bool IsMemo = false;
  // A memo changed in this write: its buffer's current and as-opened contents.
  bool MemoChanged = false;
  // Stays empty for a memo that this write did not change, so MemoChanged must be looked at before
  // an empty text is taken for an emptied memo.
  std::string NewText;
  // Filled for changed memos only. A string field's old text has to come from the old record.
  std::string OldText;
};

// ---- Parameters

void TCairnCursor::GetTextIndexParams() {
  // SetTextIndexParams sets this flag too, so parameters set but not yet saved are not overwritten
  // by those in the file.
  if (FTextParamsRead) return;
  if (IsRemote()) {
    RemoteRequest(
        REQUEST_TEXTINDEXPARAMS, rrRepeatable,
        [&](TCairnRequestBuilder& R) { R.PackInt32(FRemoteID); },
        [&](TCairnReplyReader& Reply) { UnpackTextIndexParams(Reply, FTextParams); });
  } else {
    if (FTableManager == nullptr) RaiseCursorError(CAIRN_TABLEOPEN);
    // Access the cursor already holds is used as it is and left in place; only access taken here
    // is given back, or the caller would lose its own.
    const bool TakeAccess = !FReadAccessTaken;
    if (TakeAccess) TakeReadAccess();
    try {
      LoadTextIndexParams(FTableManager->IndexFile(), this, FLocaleID, FTextParams);
    } catch (...) {
      if (TakeAccess) ReleaseReadAccess();
      throw;
    }
    if (TakeAccess) ReleaseReadAccess();
  }
  // Reached only when loading succeeded: after an exception the flag is still false and the next
  // call loads again.
  FTextParamsRead = true;
  FTextParamsDirty = false;
}

const TCairnLocaleStringList& TCairnCursor::TextStopWords() {
  GetTextIndexParams();
  return FTextParams.StopWords;
}

TCairnCharSet TCairnCursor::TextSpaceChars() {
  GetTextIndexParams();
  return FTextParams.SpaceChars;
}

TCairnCharSet TCairnCursor::TextIncludeChars() {
  GetTextIndexParams();
  return FTextParams.IncludeChars;
}

// Changes the parameters in memory only; the index file gets them from SaveTextIndexParams. The
// list gets its locale before any word is added, and a null StopWords leaves it empty.
void TCairnCursor::SetTextIndexParams(const TStringList* StopWords, const TCairnCharSet& SpaceChars,
                                      const TCairnCharSet& IncludeChars) {
  FTextParams.StopWords.SetLocaleID(FLocaleID);
  FTextParams.StopWords.Clear();
  if (StopWords != nullptr)
    for (int32_t I = 0; I < StopWords->Count(); ++I) FTextParams.StopWords.Add((*StopWords)[I]);
  FTextParams.SpaceChars = SpaceChars;
  FTextParams.IncludeChars = IncludeChars;
  FTextParamsRead = true;
  FTextParamsDirty = true;
}

// Writes whatever FTextParams holds, without looking at the dirty flag, so the parameters must
// have been read or set first. EmptyTable depends on this: it reads them, empties the table and
// writes them back unchanged.
void TCairnCursor::SaveTextIndexParams() {
  if (IsRemote() || FTableManager == nullptr) return;
  // The qualifier is needed because the member of the same name hides the free function.
  cairn::SaveTextIndexParams(FTableManager->IndexFile(), this, FTextParams);
  FTableManager->FlushBuffers(false, true, true, false, false);
  FTextParamsDirty = false;
}

bool TCairnCursor::IsTextIndexField(int32_t FieldNum) {
  // Zero marks the end of the key field list, so it can never be a field to look for. A remote
  // cursor may have no table manager and still goes on to ask for the definition.
  if (FieldNum <= 0 || (FTableManager == nullptr && !IsRemote())) return false;
  const TCairnIndexDefinition* Definition = GetIndexDefinition(FullTextIndexPos);
  if (Definition == nullptr) return false;
  for (uint16_t Key : Definition->KeyFields) {
    if (Key == 0) break;
    if (Key == FieldNum) return true;
  }
  return false;
}

// ---- Keys

const TCairnIndexKey& TCairnCursor::TextIndexKey() {
  if (!FTextKeyLoaded) {
    // The definition first: the locale's compare mode looks at the key's fields, which must be
    // those of the table open now, not of one closed or restructured since.
    TCairnTableManager* Table = FTableManager;
    FTextKey.LoadKeyDefinition(FullTextIndexPos, GetIndexDefinition(FullTextIndexPos),
                               [Table](uint16_t N) { return Table->FindFieldDefinition(N); });
    FTextKey.SetTableLocale(FLocaleID, *FCharMap);
    FTextKeyLoaded = true;
  }
  return FTextKey;
}

// With Stored set, memos are read from the BLOB storage, as building and verifying need. Without
// it, memo texts come from the cursor's open BLOB buffers, as the write path needs. String fields
// come from the record in both cases. Fields follow the order of the index definition, and those
// without a definition or of another type are left out.
std::vector<TCairnCursor::TTextField> TCairnCursor::TextIndexFields(
    std::span<const uint8_t> RecordBuffer, bool Stored) {
  std::vector<TTextField> Fields;
  const TCairnIndexDefinition* Definition = GetIndexDefinition(FullTextIndexPos);
  if (Definition == nullptr) return Fields;
  for (uint16_t Number : Definition->KeyFields) {
    if (Number == 0) break;
    const TCairnFieldDefinition* Field = FTableManager->FindFieldDefinition(Number);
    if (Field == nullptr) continue;
    TTextField Item;
    Item.Field = Field;
    // While the table is being altered its keys carry the fields' new positions.
    Item.KeyFieldNum = FAlteringStructure && Field->FieldPos != 0 ? Field->FieldPos : Number;
    Item.IsMemo = Field->DataType == dtBlob;
    if (Item.IsMemo && Stored) {
      // The stored value, opened for the engine itself and freed again.
      std::vector<uint8_t> Copy(RecordBuffer.begin(), RecordBuffer.end());
      // The BLOB calls are given a position, not a field number: field number 7 standing third in
      // the table gives 3. While the structure is being altered the number itself is used.
      const int32_t Position = FAlteringStructure ? Number : [&] {
        for (int32_t P = 1; P <= FTableManager->FieldCount(); ++P)
          if (FTableManager->GetFieldDefinitionByPos(P) == Field) return P;
        return static_cast<int32_t>(Number);
      }();
      int32_t Size = 0;
      // The calls work on the copy, so the caller's record stays as it was.
      OpenBlob(Position, Copy, TextBlobModeReadWrite, true, true, Size);
      uint32_t Got = 0;
      std::vector<uint8_t> Bytes(static_cast<std::size_t>(Size));
      GetBlob(Position, Copy, 0, Bytes, Got, true);
      FreeBlob(Position, Copy, true, true);
      // Only the bytes really read are kept, should Got be less than Size.
      Item.NewText.assign(AsText(Bytes).substr(0, Got));
    } else if (Item.IsMemo) {
      int32_t Handle = 0;
      TCairnHandleObject* Object = nullptr;
      while (FBlobBuffers.NextObject(Handle, Object)) {
        auto* Buffer = static_cast<TCairnBlobBuffer*>(Object);
        const TCairnFieldDefinition* Def = Buffer->FieldDefinition();
        // A buffer that was opened but not changed is passed over, which leaves MemoChanged false
        // and the memo's keys alone.
        if (Def == nullptr || !Buffer->IsDirty()) continue;
        // In a result set a column has its own number, while the index knows the source table's:
        // column 2 taken from field 5 must match key field 5.
        const uint16_t Origin =
            FResultSet && Def->OriginFieldNum != 0 ? Def->OriginFieldNum : Def->FieldNum;
        if (Origin != Number) continue;
        Item.MemoChanged = true;
        Item.NewText.assign(AsText(std::as_const(*Buffer).Buffer()));
        Item.OldText.assign(AsText(Buffer->OldBuffer()));
        break;
      }
    } else if (Field->DataType == dtString) {
      Item.NewText = StringValue(*Field, RecordBuffer);
    } else {
      continue;
    }
    Fields.push_back(std::move(Item));
  }
  return Fields;
}

// What indexing and searching work with, the table's parameters read first.
TCairnTextContext TCairnCursor::TextContext() {
  GetTextIndexParams();
  return {ProperTableName(), FLocaleID, FTextParams, Session().Engine().TextIndexing()};
}

bool TCairnCursor::HasTextIndexFields() {
  const TCairnIndexDefinition* text = GetIndexDefinition(FullTextIndexPos);
  // A definition alone proves nothing, since a table without full-text fields can still carry an
  // empty one; the first key field decides.
  return text != nullptr && text->KeyFields[0] != 0;
}

// Changed memos are found through their buffers, so this must run while those are still open and
// marked dirty.
void TCairnCursor::InsertTextIndexKeys(std::span<const uint8_t> RecordBuffer) {
  // Most tables have no full-text index: an append then makes no indexer and no context.
  if (!HasTextIndexFields()) return;
  const TCairnTextContext Context = TextContext();
  TCairnTextIndexer Indexer(FTableManager->IndexFile(), TextIndexKey(), this, Context);
  const int32_t RecordNumber = RecordInt32(RecordBuffer, 1);
  const int32_t RecordID = RecordInt32(RecordBuffer, RecordHeaderOffsets::RecordID);
  for (const TTextField& Item : TextIndexFields(RecordBuffer, false)) {
    if (Item.IsMemo && !Item.MemoChanged) continue;
    if (Item.NewText.empty()) continue;
    Indexer.AddTextKeys(Item.KeyFieldNum, Item.Field->FieldName, RecordNumber, RecordID,
                        Item.NewText);
  }
}

// No write is in progress here, so memos are read as stored. Without indexed fields the loop has
// nothing to do.
void TCairnCursor::BuildTextIndexKeys(std::span<const uint8_t> RecordBuffer) {
  const TCairnTextContext Context = TextContext();
  TCairnTextIndexer Indexer(FTableManager->IndexFile(), TextIndexKey(), this, Context);
  const int32_t RecordNumber = RecordInt32(RecordBuffer, 1);
  const int32_t RecordID = RecordInt32(RecordBuffer, RecordHeaderOffsets::RecordID);
  for (const TTextField& Item : TextIndexFields(RecordBuffer, true)) {
    if (Item.NewText.empty()) continue;
    Indexer.AddTextKeys(Item.KeyFieldNum, Item.Field->FieldName, RecordNumber, RecordID,
                        Item.NewText);
  }
}

// String fields are compared between the two records; a changed memo brings both texts from its
// buffer. The result is true when the indexer reported a change for at least one field.
bool TCairnCursor::UpdateTextIndexKeys(std::span<const uint8_t> NewRecordBuffer,
                                       std::span<const uint8_t> OldRecordBuffer) {
  if (!HasTextIndexFields()) return false;
  const TCairnTextContext Context = TextContext();
  TCairnTextIndexer Indexer(FTableManager->IndexFile(), TextIndexKey(), this, Context);
  const int32_t RecordNumber = RecordInt32(OldRecordBuffer, 1);
  const int32_t NewID = RecordInt32(NewRecordBuffer, RecordHeaderOffsets::RecordID);
  const int32_t OldID = RecordInt32(OldRecordBuffer, RecordHeaderOffsets::RecordID);
  const std::vector<TTextField> Olds = TextIndexFields(OldRecordBuffer, false);
  bool Changed = false;
  for (const TTextField& Item : TextIndexFields(NewRecordBuffer, false)) {
    std::string OldText = Item.OldText;
    if (Item.IsMemo) {
      if (!Item.MemoChanged) continue;
    } else {
      // Both lists point into the same table manager's definitions, so equal pointers mean the
      // same field.
      for (const TTextField& Old : Olds)
        if (Old.Field == Item.Field) OldText = Old.NewText;
      // Skipped only when both sides are empty: a text that was just cleared still has old words
      // in the index, and a first text has new ones to add.
      if (Item.NewText.empty() && OldText.empty()) continue;
    }
    // The call comes first and the flag after it, so every remaining field is still updated once
    // one has reported a change.
    if (Indexer.UpdateTextKeys(Item.KeyFieldNum, Item.Field->FieldName, RecordNumber, NewID, OldID,
                               Item.NewText, OldText))
      Changed = true;
  }
  return Changed;
}

void TCairnCursor::DeleteTextIndexKeys(std::span<const uint8_t> RecordBuffer) {
  if (!HasTextIndexFields()) return;
  const TCairnTextContext Context = TextContext();
  TCairnTextIndexer Indexer(FTableManager->IndexFile(), TextIndexKey(), this, Context);
  const int32_t RecordID = RecordInt32(RecordBuffer, RecordHeaderOffsets::RecordID);
  for (const TTextField& Item : TextIndexFields(RecordBuffer, false)) {
    // A deleted memo was opened and emptied first: its words are those it was opened with.
    const std::string& Text = Item.IsMemo ? Item.OldText : Item.NewText;
    // Without a dirty buffer the memo's old words are not known here, so the caller must have
    // opened and emptied the memo before this call.
    if (Item.IsMemo && !Item.MemoChanged) continue;
    if (Text.empty()) continue;
    Indexer.DeleteTextKeys(Item.KeyFieldNum, Item.Field->FieldName, RecordID, Text);
  }
}

bool TCairnCursor::VerifyTextIndexKeys(std::span<const uint8_t> RecordBuffer) {
  const TCairnTextContext Context = TextContext();
  TCairnTextIndexer Indexer(FTableManager->IndexFile(), TextIndexKey(), this, Context);
  const int32_t RecordNumber = RecordInt32(RecordBuffer, 1);
  const int32_t RecordID = RecordInt32(RecordBuffer, RecordHeaderOffsets::RecordID);
  for (const TTextField& Item : TextIndexFields(RecordBuffer, true)) {
    // Unlike in the build, an empty text is checked too. The first field that fails ends the
    // check, and a table without indexed fields passes.
    if (!Indexer.CheckTextKeys(Item.KeyFieldNum, Item.Field->FieldName, RecordNumber, RecordID,
                               Item.NewText))
      return false;
  }
  return true;
}

// ---- Words and searching

void TCairnCursor::BuildTextWordList(std::string_view TableName, std::string_view FieldName,
                                     std::string_view Text, TCairnLocaleStringList& WordList,
                                     bool Occurrences, bool PartialWords) {
  // The separator and include characters used below come from these parameters, so they must be
  // loaded first. The caller's list takes the cursor's locale before it is filled.
  GetTextIndexParams();
  WordList.SetLocaleID(FLocaleID);
  Session().Engine().TextIndexing().BuildWordList(TableName, FieldName, Text, WordList,
                                                  FTextParams.SpaceChars, FTextParams.IncludeChars,
                                                  Occurrences, PartialWords);
}

// Works on the texts it is given and uses neither the index file nor its key, so the value need
// not come from an indexed field. FieldNum is ignored.
bool TCairnCursor::TextSearch(int32_t /*FieldNum*/, std::string_view FieldName,
                              std::string_view SearchText, std::string_view ValueText) {
  const TCairnTextContext Context = TextContext();
  return cairn::TextSearch(Context, FieldName, SearchText, ValueText);
}

int64_t TCairnCursor::TextOccurs(int32_t /*FieldNum*/, std::string_view FieldName,
                                 std::string_view SearchText, std::string_view ValueText) {
  const TCairnTextContext Context = TextContext();
  return cairn::TextOccurs(Context, FieldName, SearchText, ValueText);
}

}  // namespace cairn
