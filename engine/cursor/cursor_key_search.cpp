// The searches that position a cursor on a record: Find on the current index (whole or partial
// keys, exact or to the nearest key), ExactFind and CompareFind for SQL joins and key look-ups,
// and Locate, which finds the first record whose given fields hold given values through an index
// that starts with those fields, else through a temporary filter of those fields and values.
//
// Every search ends on a valid position. A Locate that finds nothing leaves the cursor where it
// stood, whichever way it searched.

#include <algorithm>
#include <array>
#include <stdexcept>

#include "engine/cursor/cursor.h"
#include "engine/cursor/read_access.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/errors.h"
#include "engine/storage/table_manager.h"

namespace cairn {

// ---- Helpers

void TCairnCursor::PackSearchPosition(TCairnRequestBuilder& Request) const {
  // Find and Locate both start their request with these four values, in this order, and add their
  // own arguments after them. The bookmark and the two flags go along because the search depends
  // on where the cursor stands.
  Request.PackInt32(FRemoteID);
  Request.Pack(BookmarkBuffer());
  Request.PackBoolean(FBOF);
  Request.PackBoolean(FEOF);
}

// Copies the shortest of the caller's buffer, the record's data and FRecordSize, so a short buffer
// gets the record's first bytes and a longer one keeps its tail unchanged. An empty buffer means
// that the caller wants no record.
void TCairnCursor::CopyCurrentRecord(std::span<uint8_t> NewRecordBuffer) const {
  if (NewRecordBuffer.empty() || !FCurrentRecord) return;
  const auto data = FCurrentRecord->Data();
  std::copy_n(data.begin(),
              std::min({NewRecordBuffer.size(), data.size(), std::size_t{FRecordSize}}),
              NewRecordBuffer.begin());
}

// Decides between a whole-key and a prefix search. On a unique index of three fields,
// SearchFieldCount 2 compares two fields, 3 compares the whole key, and 0 does so too unless
// PartialLength is set. A non-unique index takes the prefix way even for all its fields, because
// its keys end in a record suffix that the caller's values cannot match.
TCairnCursor::TKeySearch TCairnCursor::PrepareKeySearch(std::vector<uint8_t> Key,
                                                        int32_t SearchFieldCount,
                                                        uint16_t PartialLength) const {
  TKeySearch search;
  const int32_t fields = KeyFieldCount();
  search.Partial = (SearchFieldCount > 0 && SearchFieldCount < fields) || !KeyUnique() ||
                   (SearchFieldCount == 0 && PartialLength != 0);
  if (search.Partial) {
    int32_t count = std::clamp(SearchFieldCount, 0, fields);
    // Neither a field count nor a partial length means all the fields: on a non-unique index of
    // three fields the count becomes 3, not 0.
    if (SearchFieldCount == 0 && PartialLength == 0) count = fields;
    search.CompareLength = FIndexKey.PartialKeyLength(count, PartialLength);
    // FindKey compares over the full KeySize, so the bytes past CompareLength take part in the
    // descent and must sort before the real keys that share the prefix.
    FIndexKey.FillKeyLow(Key, search.CompareLength);
  } else {
    search.CompareLength = KeySize();
  }
  search.Key = std::move(Key);
  return search;
}

// Moves the cursor and tells whether a key matched. The answer is formed before
// VerifyCurrentRecord, which may step on to another record, so a caller that needs an exact match
// compares the record with the key again afterwards.
bool TCairnCursor::RunKeySearch(const TKeySearch& Search, bool IsSoftSeek) {
  bool result = false;
  if (Search.Partial) {
    // The return value is ignored: it tells whether the filled-up key matched over its whole
    // length. What counts is whether the entry landed on agrees over CompareLength.
    FindKey(Search.Key, true, false);
    const auto current = GetCurrentKey();
    result = !(FBOF && FEOF) && !current.empty() &&
             CompareKeys(current, Search.Key, Search.CompareLength) == 0;
  } else {
    // Without soft seek, a key that is missing among the visible entries normally leaves the
    // position as it was; with it, the cursor goes to the next qualifying entry.
    result = FindKey(Search.Key, IsSoftSeek, false);
  }
  RefreshCurrentRecord(DirectionForward);
  VerifyCurrentRecord(DirectionForward);
  // A key above the last visible one leaves FEOF set. Going to the last record gives the caller a
  // record to stand on, and verifying backward keeps the cursor from running off the end again.
  if (FEOF) {
    GoToLast();
    RefreshCurrentRecord(DirectionBackward);
    VerifyCurrentRecord(DirectionBackward);
  }
  return result;
}

// ---- Find

bool TCairnCursor::Find(bool KeyProvided, std::span<const uint8_t> Buffer, int32_t SearchFieldCount,
                        bool IsSoftSeek, uint16_t PartialLength,
                        std::span<uint8_t> NewRecordBuffer) {
  // An empty buffer is a miss, answered before a request is sent or read access is taken, and the
  // cursor does not move.
  if (Buffer.empty()) return false;
  std::vector<uint8_t> key(TempKeyBufferSize, 0);
  BuildSearchKey(KeyProvided, Buffer, key);
  if (IsRemote()) {
    bool result = false;
    RemoteRequest(
        REQUEST_FIND, rrByRequestCode,
        [&](TCairnRequestBuilder& R) {
          PackSearchPosition(R);
          // The key is built on this side, so the request carries key bytes and not field values.
          // The work buffer is TempKeyBufferSize long; the first KeySize bytes are the key.
          R.Pack(std::span<const uint8_t>(key).first(KeySize()));
          R.PackInt32(SearchFieldCount);
          R.PackBoolean(IsSoftSeek);
          R.PackUInt16(PartialLength);
          // This flag must agree with the test in UnpackSearchReply, which reads a record from the
          // reply exactly when the caller's buffer is not empty.
          R.PackBoolean(!NewRecordBuffer.empty());
        },
        [&](TCairnReplyReader& R) { result = UnpackSearchReply(R, NewRecordBuffer); });
    return result;
  }
  // Taking read access may rebuild the range, the filters and the position after another session's
  // change, so it has to come before the search moves the cursor.
  TCairnReadScope access([this] { TakeReadAccess(); }, [this] { ReleaseReadAccess(); });
  const TKeySearch search = PrepareKeySearch(std::move(key), SearchFieldCount, PartialLength);
  bool result = RunKeySearch(search, IsSoftSeek);
  // Verifying may have moved the cursor off a hidden record on to one with another key; an exact
  // search must then report a miss. A soft seek accepts the neighbour and keeps the first answer.
  if (result && !IsSoftSeek)
    result = CompareCurrentRecordToKey(search.Key, static_cast<uint16_t>(search.CompareLength));
  // The record is copied on a miss as well, so the buffer then holds the record the cursor stands
  // on. Callers must go by the result, not by the buffer.
  CopyCurrentRecord(NewRecordBuffer);
  return result;
}

// Looks up the key of the record image in Buffer through ExactSeek, which tests neither the range
// nor the filters, so the record found may lie outside both. ExactSeek also keeps the old
// FSequenceNumber, so the sequence number does not follow the cursor here.
bool TCairnCursor::ExactFind(std::span<const uint8_t> Buffer, std::span<uint8_t> NewRecordBuffer) {
  if (Buffer.empty()) return false;
  TCairnReadScope access([this] { TakeReadAccess(); }, [this] { ReleaseReadAccess(); });
  std::vector<uint8_t> key(TempKeyBufferSize, 0);
  GetKeyValues(Buffer, key);
  if (!ExactSeek(key)) return false;
  RefreshCurrentRecord(DirectionNone);
  CopyCurrentRecord(NewRecordBuffer);
  return true;
}

// Builds the key from a record image. With fewer fields than the index has it searches by prefix,
// otherwise by the whole key; both go to the nearest entry on a miss. VerifyCurrentRecord is not
// called, so the cursor stays on the entry that FindKey chose.
bool TCairnCursor::CompareFind(std::span<const uint8_t> Buffer, int32_t SearchFieldCount) {
  if (Buffer.empty()) return false;
  TCairnReadScope access([this] { TakeReadAccess(); }, [this] { ReleaseReadAccess(); });
  std::vector<uint8_t> key(TempKeyBufferSize, 0);
  GetKeyValues(Buffer, key);
  bool result = false;
  if (SearchFieldCount > 0 && SearchFieldCount < KeyFieldCount()) {
    const uint32_t length = FIndexKey.PartialKeyLength(SearchFieldCount);
    FIndexKey.FillKeyLow(key, length);
    FindKey(key, true, false);
    const auto current = GetCurrentKey();
    // FEOF has to be ruled out: FindKey then stands on the last entry, whose key lies below the
    // one wanted and would pass the test for <= 0.
    result = !(FBOF && FEOF) && !FEOF && !current.empty() && CompareKeys(current, key, length) <= 0;
  } else {
    result = FindKey(key, true, false);
  }
  if (FEOF) GoToLast();
  RefreshCurrentRecord(DirectionNone);
  return result;
}

// ---- Locate

// A find's or locate's reply: found, the cursor's new state, and the record when one was asked for.
bool TCairnCursor::UnpackSearchReply(TCairnReplyReader& Reply,
                                     std::span<uint8_t> NewRecordBuffer) {
  const bool found = Reply.UnpackBoolean();
  // The cursor's state is taken over on a miss too, and it has to be read before the record, which
  // follows it in the reply.
  UnpackCursorInfo(Reply);
  if (!NewRecordBuffer.empty()) {
    // The reply holds a whole record of FRecordSize bytes, so it is unpacked in full and then cut
    // to the caller's buffer: with a record of 120 bytes, a buffer of 100 gets the first 100.
    std::vector<uint8_t> record(FRecordSize, 0);
    Reply.Unpack(record);
    std::copy_n(record.begin(), std::min(record.size(), NewRecordBuffer.size()),
                NewRecordBuffer.begin());
  }
  return found;
}

// Where a cursor stood: enough to put it back exactly when nothing changed in between (the
// search runs under the table's read access).
struct TCairnCursor::TSavedPosition {
  // An own copy of the leaf, null when the cursor had none.
  std::unique_ptr<TCairnPage> Page;
  // While the page is deferred, PhysicalRecordNumber answers with the deferred record number and
  // not from the leaf.
  bool PageDeferred = false;
  std::vector<uint8_t> DeferredKey;
  int32_t DeferredRecordNumber = 0;
  // The entry within the leaf, counted from 1.
  int32_t KeyCounter = 0;
  int32_t SequenceNumber = 0;
  // This is the position itself when the cursor walks in physical order, where no leaf is used.
  int32_t RecordNumber = 0;
  // The place in the filters' key list, counted from 0.
  int32_t FilterKeyPos = 0;
  // Both flags set together mean that the cursor stands nowhere.
  bool Bof = true;
  bool Eof = true;
  std::unique_ptr<TCairnRecord> Record;
};

// Copies the leaf and the record, because a search replaces the cursor's own. The sequence bounds
// are not part of it: LocateByIndex, which switches indexes, keeps those itself.
std::unique_ptr<TCairnCursor::TSavedPosition> TCairnCursor::SavePosition() {
  auto saved = std::make_unique<TSavedPosition>();
  if (FCurrentPage) {
    saved->Page = CreatePage();
    saved->Page->Copy(*FCurrentPage);
    // Skip reads a leaf again by its number, so the copy needs the number as well as the contents.
    saved->Page->SetNumber(FCurrentPage->Number());
  }
  saved->PageDeferred = FCurrentPageDeferred;
  saved->DeferredKey = FDeferredKey;
  saved->DeferredRecordNumber = FDeferredRecordNumber;
  saved->KeyCounter = FCurKeyCounter;
  saved->SequenceNumber = FSequenceNumber;
  saved->RecordNumber = FCurRecordNumber;
  saved->FilterKeyPos = FFilters->KeyPos();
  saved->Bof = FBOF;
  saved->Eof = FEOF;
  saved->Record = CreateRecord();
  if (saved->Record && FCurrentRecord) saved->Record->Copy(*FCurrentRecord);
  return saved;
}

// Moves the saved page into the cursor, so a saved position can be put back once. The index it was
// taken on must be current again by then.
void TCairnCursor::RestorePosition(TSavedPosition& Saved) {
  if (Saved.Page) FCurrentPage = std::move(Saved.Page);
  // The restored leaf is not taken for the cached one, so the next Skip reads the page again
  // instead of stepping in the copy.
  FCurrentPageFresh = false;
  FCurrentPageDeferred = Saved.PageDeferred && FCurrentPage;
  FDeferredKey = Saved.DeferredKey;
  FDeferredRecordNumber = Saved.DeferredRecordNumber;
  FCurKeyCounter = Saved.KeyCounter;
  FSequenceNumber = Saved.SequenceNumber;
  FCurRecordNumber = Saved.RecordNumber;
  FFilters->SetKeyPos(Saved.FilterKeyPos);
  FBOF = Saved.Bof;
  FEOF = Saved.Eof;
  if (Saved.Record && FCurrentRecord) FCurrentRecord->Copy(*Saved.Record);
}

// Checks the arguments, turns the field numbers into the table's own and picks the way to search.
// An empty record buffer is a miss; a field count below 1, above MaxIndexKeyFields or beyond the
// given list raises CAIRN_INVALIDKEY.
bool TCairnCursor::Locate(int32_t NumberOfFields, std::span<const uint16_t> Fields,
                          std::span<const uint8_t> RecordBuffer, bool IsCaseInsensitive,
                          uint16_t LastPartialLength, std::span<uint8_t> NewRecordBuffer) {
  if (RecordBuffer.empty()) return false;
  if (NumberOfFields <= 0 || NumberOfFields > static_cast<int32_t>(MaxIndexKeyFields) ||
      static_cast<std::size_t>(NumberOfFields) > Fields.size())
    RaiseCursorError(CAIRN_INVALIDKEY);
  if (IsRemote()) {
    bool result = false;
    RemoteRequest(
        REQUEST_LOCATE, rrByRequestCode,
        [&](TCairnRequestBuilder& R) {
          PackSearchPosition(R);
          R.PackUInt16(static_cast<uint16_t>(NumberOfFields));
          // The request has a fixed number of field slots, and those not used are sent as 0.
          for (std::size_t i = 0; i < MaxIndexKeyFields; ++i)
            R.PackUInt16(i < static_cast<std::size_t>(NumberOfFields) ? Fields[i] : uint16_t{0});
          std::vector<uint8_t> record(FRecordSize, 0);
          std::copy_n(RecordBuffer.begin(), std::min(RecordBuffer.size(), record.size()),
                      record.begin());
          R.Pack(record);
          R.PackBoolean(IsCaseInsensitive);
          R.PackUInt16(LastPartialLength);
          R.PackBoolean(!NewRecordBuffer.empty());
        },
        [&](TCairnReplyReader& R) { result = UnpackSearchReply(R, NewRecordBuffer); });
    return result;
  }
  TCairnReadScope access([this] { TakeReadAccess(); }, [this] { ReleaseReadAccess(); });
  // A live result names its columns by their place in the result; its indexes and records are
  // its table's, so the search goes by the table's own field numbers.
  std::array<uint16_t, MaxIndexKeyFields> physical{};
  if (FSourceTable) {
    for (int32_t i = 0; i < NumberOfFields; ++i) {
      // The given number stands unless a column with a source field is found. A result column 2
      // taken from the table's field 5 becomes 5; an expression column has no such field and keeps
      // its number.
      physical[i] = Fields[i];
      for (uint16_t f = 1; f <= FFieldCount; ++f) {
        const TCairnFieldDefinition* field = FFieldDefinitions[f].get();
        if (field == nullptr || field->FieldNum != Fields[i]) continue;
        if (!field->ExpressionField && field->OriginFieldNum > 0)
          physical[i] = static_cast<uint16_t>(field->OriginFieldNum);
        break;
      }
    }
    // Fields now points into the local array, which lives until both ways of searching have
    // returned.
    Fields = std::span<const uint16_t>(physical.data(), static_cast<size_t>(NumberOfFields));
  }
  int32_t position = 0;
  // With a range in effect, another index will not do: the range's bounds are keys of the cursor's
  // own index and cannot be compared with keys of a different one.
  if (IndexAvailableForFields(NumberOfFields, Fields, IsCaseInsensitive, false, position) &&
      (!FRangeInEffect || position == IndexPos())) {
    // The last field counts by its first part, not as a whole field: two fields with a partial
    // length of 3 search one whole field and 3 of the second. With a single field the count is 0,
    // which PrepareKeySearch takes as partial because the length is set.
    if (LastPartialLength != 0)
      return LocateByIndex(static_cast<uint8_t>(position), RecordBuffer, NewRecordBuffer,
                           LastPartialLength, true, NumberOfFields - 1);
    return LocateByIndex(static_cast<uint8_t>(position), RecordBuffer, NewRecordBuffer, 0, false,
                         NumberOfFields);
  }
  return LocateByFilter(NumberOfFields, Fields, NewRecordBuffer, LastPartialLength,
                        IsCaseInsensitive, RecordBuffer);
}

// Searches in the locating index, switches back, and then finds the same record in the cursor's
// own order. A miss in either step, or an exception during the first, puts the index, the bounds
// and the position back.
bool TCairnCursor::LocateByIndex(uint8_t LocateIndexPos, std::span<const uint8_t> RecordBuffer,
                                 std::span<uint8_t> NewRecordBuffer, uint16_t PartialLength,
                                 bool IsSoftSeek, int32_t SearchFieldCount) {
  // Remember the position: a search that finds nothing puts the cursor back (the search runs on
  // another index's pages when the locating index is not the cursor's own).
  const std::unique_ptr<TSavedPosition> saved = SavePosition();
  const uint8_t ownIndex = IndexPos();
  const int32_t ownBegin = FBeginSequenceNumber;
  const int32_t ownEnd = FEndSequenceNumber;
  auto restore = [&] {
    // The index goes back first, since the saved leaf and counters belong to it.
    if (IndexPos() != ownIndex) SetCurrentIndexPos(ownIndex);
    FBeginSequenceNumber = ownBegin;
    FEndSequenceNumber = ownEnd;
    RestorePosition(*saved);
  };

  bool result = false;
  TKeySearch search;
  try {
    SetCurrentIndexPos(LocateIndexPos);
    std::vector<uint8_t> key(TempKeyBufferSize, 0);
    // The key is built after the switch, so that it has the locating index's fields and layout.
    GetKeyValues(RecordBuffer, key);
    search = PrepareKeySearch(std::move(key), SearchFieldCount, PartialLength);
    result = RunKeySearch(search, IsSoftSeek);
    // The locating index's key of the record found, before the switch back.
    if (result)
      result = CompareCurrentRecordToKey(search.Key, static_cast<uint16_t>(search.CompareLength));
    SetCurrentIndexPos(ownIndex);
  } catch (...) {
    restore();
    throw;
  }
  if (!result) {
    restore();
    return false;
  }
  if (ownIndex == LocateIndexPos) {
    CopyCurrentRecord(NewRecordBuffer);
    return true;
  }
  // Another index found the record: stand on it in the cursor's own order.
  const int32_t found = FCurrentRecord ? FCurrentRecord->Number() : 0;
  if (IsPhysicalNavigation()) {
    SetPhysicalPosition(found);
    RefreshCurrentRecord(DirectionNone);
    // SetPhysicalPosition goes on to the nearest visible record when the one asked for is hidden,
    // so the number reached has to be compared with the one found.
    result = FCurRecordNumber == found && IsRecordVisible(found);
  } else {
    // The search on the other index may have set the bounds anew, and record numbers are counted
    // from them.
    FBeginSequenceNumber = ownBegin;
    FEndSequenceNumber = ownEnd;
    std::vector<uint8_t> own(TempKeyBufferSize, 0);
    GetKeyValues(FCurrentRecord->Data(), own);
    FindKey(own, true, false);
    RefreshCurrentRecord(DirectionNone);
    // FindKey may stop at a neighbour when a range or filter hides the record. Comparing the whole
    // key of the cursor's own index shows whether it is the same record; if not, the locate is a
    // miss.
    result = CompareCurrentRecordToKey(own, KeySize());
  }
  if (!result) {
    restore();
    return false;
  }
  CopyCurrentRecord(NewRecordBuffer);
  return true;
}

bool TCairnCursor::LocateByFilter(int32_t NumberOfFields, std::span<const uint16_t> Fields,
                                  std::span<uint8_t> NewRecordBuffer, uint16_t LastPartialLength,
                                  bool IsCaseInsensitive, std::span<const uint8_t> RecordBuffer) {
  // A temporary filter "field = value AND ..." over the wanted values; the first record it
  // leaves visible, in the cursor's order, is the one found. The filter never outlives the call.
  TCairnTableManager& table = *FTableManager;
  // Built before anything is saved or changed, so an unknown field raises its error with nothing
  // to undo.
  TCairnExprTree tree = BuildLocateExpression(NumberOfFields, Fields, LastPartialLength,
                                              IsCaseInsensitive, RecordBuffer, table);

  const std::unique_ptr<TSavedPosition> saved = SavePosition();
  auto restore = [&] {
    RestorePosition(*saved);
  };

  int32_t handle = 0;
  // The filter takes the tree over here; release() leaves this function without ownership of it.
  AddFilter({}, tree.release(), true, {}, true, true, IsCaseInsensitive, false, handle);
  bool result = false;
  try {
    ActivateFilter(handle);
    if (HasVisibleRecords()) {
      GoToFirst();
      FBOF = false;
      FEOF = false;
      RefreshCurrentRecord(DirectionForward);
      VerifyCurrentRecord(DirectionForward);
      result = !(FBOF && FEOF) && !FEOF && PhysicalRecordNumber() != 0;
      // Copied while the temporary filter is still active and the cursor surely stands on the
      // record it chose.
      if (result) CopyCurrentRecord(NewRecordBuffer);
    }
  } catch (...) {
    // The caller's error, not one of the clean-up, and the cursor where it stood.
    try {
      DropFilter(handle);
    } catch (...) {
    }
    restore();
    throw;
  }
  // The filter is dropped before the position is put back, so whatever dropping it does to the
  // position does not outlast a miss.
  DropFilter(handle);
  if (!result) restore();
  return result;
}

// Builds one comparison per field and joins them to the left: fields a, b and c give ((a AND b)
// AND c). Locate has made sure that there is at least one field, so the root is not null.
TCairnExprTree TCairnCursor::BuildLocateExpression(
    int32_t NumberOfFields, std::span<const uint16_t> Fields, uint16_t LastPartialLength,
    bool IsCaseInsensitive, std::span<const uint8_t> RecordBuffer, TCairnTableManager& Table) {
  auto booleanNode = [](TCairnExprTokenType Type, TCairnExprOperator Operator,
                        const std::string& Literal) {
    TCairnExprTree node(new TCairnExprToken);
    node->SetTokenType(Type);
    node->SetTokenOperator(Operator);
    node->SetTokenLiteral(Literal);
    node->SetDataType(dtBoolean);
    node->SetDataSize(2);
    return node;
  };
  TCairnExprTree root;
  for (int32_t i = 0; i < NumberOfFields; ++i) {
    const TCairnFieldDefinition* field = Table.FindFieldDefinition(Fields[static_cast<size_t>(i)]);
    if (field == nullptr) RaiseCursorError(CAIRN_INVALIDKEY);
    TCairnExprTree compare = booleanNode(etCOMPARE, eoEQ, "=");
    compare->SetCaseInsensitive(IsCaseInsensitive);
    // The partial length belongs to the last field, and to strings alone; a last field of another
    // type is compared whole.
    if (i == NumberOfFields - 1 && field->DataType == dtString)
      compare->SetPartialLength(LastPartialLength);

    TCairnExprTree column(new TCairnExprToken);
    column->SetTokenType(etFIELD);
    column->SetFieldName(field->FieldName);
    column->SetFieldNumber(field->FieldNum);
    column->SetDataType(field->DataType);
    column->SetSubType(field->SubType);
    column->SetDataSize(field->DataSize);
    column->SetDataDecimals(field->DataDecimals);

    // The wanted value as the field reader gives it, so that it compares as the records do; a
    // blank field asks for NULL.
    TCairnExprTree value(new TCairnExprToken);
    value->CopyAttributes(*column);
    value->SetFieldName(field->FieldName);
    value->SetFieldNumber(field->FieldNum);
    // The node is set up as the field itself for this call, so that the value is read from
    // RecordBuffer. The lines after it turn the node into a constant and cut its ties to the field
    // and its data source.
    EvaluateFilterField(RecordBuffer, *value);
    value->SetTokenType(etCONST);
    value->SetFieldName({});
    value->SetFieldNumber(0);
    value->SetDataSource(nullptr);

    // The links to the parent are set before release(), which empties the handles and passes the
    // nodes to the comparison.
    column->SetUpperExpToken(compare.get());
    value->SetUpperExpToken(compare.get());
    compare->SetLeftExpToken(column.release());
    compare->SetRightExpToken(value.release());
    if (!root) {
      root = std::move(compare);
      continue;
    }
    TCairnExprTree both = booleanNode(etBINARY, eoAND, "AND");
    // Here too the parent is set first: after release() root is null until the new AND node takes
    // its place.
    root->SetUpperExpToken(both.get());
    compare->SetUpperExpToken(both.get());
    both->SetLeftExpToken(root.release());
    both->SetRightExpToken(compare.release());
    root = std::move(both);
  }
  return root;
}

}  // namespace cairn
