// Restructuring a table: new field and index definitions and new options, with as little work as
// the change needs. Changed fields, encryption, locale, page or block size rewrite every record
// into a new table that then replaces the old one; changed indexes alone are rebuilt in place
// (with the table backed up first); anything else only stores the new definitions.
//
// Values that cannot be carried over (a dropped field, a value that does not convert) are
// reported through OnDataLost and, unless its handler abandons the change, dropped. Records that
// the new table refuses (a duplicate key, a failed validity check) are left out only when a
// data-loss handler was asked and let the change go on; without one the change fails with the
// refusal and the table stays as it was.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/cursor/btree.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/progress_rule.h"
#include "engine/cursor/record_values.h"
#include "engine/cursor/table_safety_copy.h"
#include "engine/expr/expr_values.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// What a memo gives a string field.
constexpr size_t MaxMemoToStringBytes = 512;

// The record ID and record hash can be key fields without appearing in a list of field
// definitions, so code that looks key fields up by number has to let them through first.
bool IsPseudoField(uint16_t FieldNum) {
  return FieldNum == RecordIDFieldNum || FieldNum == RecordHashFieldNum;
}

// Returns a pointer into the caller's storage, so it lasts only as long as that storage does. Null
// means that no field has the number.
const TCairnFieldDefinition* FindByNumber(std::span<const TCairnFieldDefinition> Fields,
                                          uint16_t FieldNum) {
  for (const TCairnFieldDefinition& field : Fields)
    if (field.FieldNum == FieldNum) return &field;
  return nullptr;
}

// The data-loss cause of a record the new table refused.
uint8_t AppendLossCause(uint16_t ErrorCode) {
  if (ErrorCode == CAIRN_KEYVIOL) return dlKeyViolation;
  if (ErrorCode == CAIRN_MINVALERR || ErrorCode == CAIRN_MAXVALERR || ErrorCode == CAIRN_REQDERR)
    return dlValidityCheckFail;
  // Other refusals go under this cause, and AlterByRewrite then reports them with an empty
  // context.
  return dlUnknown;
}

// An absent list counts as an empty one, so the two compare as equal.
std::vector<std::string> StopWordsOf(const TCairnNewTextIndexParams& Params) {
  return Params.StopWords ? *Params.StopWords : std::vector<std::string>{};
}

}  // namespace

// ---- Comparing definitions

bool TCairnCursor::FieldDefinitionChanged(const TCairnFieldDefinition& Old,
                                          const TCairnFieldDefinition& New) {
  // Any difference found here costs a full rewrite. The field's name and description are not
  // compared, so a rename is merely stored. Of the subtype changes only none to auto-increment
  // counts. The lists are compared position by position, so a field that moves shows up as a
  // different FieldNum: numbers 1, 2, 3 against 2, 1, 3 differ at the first place.
  return Old.FieldNum != New.FieldNum || Old.DataType != New.DataType ||
         (Old.SubType == subNone && New.SubType == subAutoInc && Old.DataType == New.DataType) ||
         Old.DataSize != New.DataSize || Old.DataDecimals != New.DataDecimals ||
         Old.Required != New.Required || Old.CharCase != New.CharCase ||
         Old.Compression != New.Compression || CompareTextNoCase(Old.Default, New.Default) != 0 ||
         CompareTextNoCase(Old.Minimum, New.Minimum) != 0 ||
         CompareTextNoCase(Old.Maximum, New.Maximum) != 0;
}

// Raises CAIRN_OUTOFRANGE when a key names a field that the new definitions lack. Otherwise
// returns true if the keys would come out differently, either through the index's own settings or
// through the definition of a field it is built on.
bool TCairnCursor::IndexDefinitionChanged(
    const TCairnIndexDefinition& Old, const TCairnIndexDefinition& New,
    std::span<const TCairnFieldDefinition> NewFieldDefinitions) {
  TCairnTableManager& table = OpenTableManager();
  // Key fields fill their slots from the front and the first zero ends them, so {3, 1, 0, ...}
  // gives 2.
  size_t keys = 0;
  while (keys < MaxIndexKeyFields && New.KeyFields[keys] != 0) ++keys;
  for (size_t i = 0; i < keys; ++i) {
    const uint16_t number = New.KeyFields[i];
    // Checked for every key field before anything is compared, so a missing field is refused even
    // where another difference would already have settled the answer. It also guarantees that the
    // second lookup below finds its field.
    if (!IsPseudoField(number) && FindByNumber(NewFieldDefinitions, number) == nullptr)
      RaiseCursorError(CAIRN_OUTOFRANGE, std::to_string(static_cast<int16_t>(number)));
  }
  if (Old.KeySize != New.KeySize || Old.KeyFieldCount != New.KeyFieldCount ||
      Old.KeyCaseInsensitive != New.KeyCaseInsensitive || Old.KeyUnique != New.KeyUnique ||
      Old.KeyCompressionType != New.KeyCompressionType ||
      Old.NoKeyStatistics != New.NoKeyStatistics)
    return true;
  for (size_t i = 0; i < keys; ++i) {
    const uint16_t number = New.KeyFields[i];
    if (number != Old.KeyFields[i] || New.KeyDescendingFields[i] != Old.KeyDescendingFields[i])
      return true;
    // There is no definition to compare for a pseudo field; the same number and direction are
    // enough.
    if (IsPseudoField(number)) continue;
    // The old key field's number is its position in the old table.
    const TCairnFieldDefinition* oldField = table.GetFieldDefinitionByPos(Old.KeyFields[i]);
    if (oldField == nullptr ||
        FieldDefinitionChanged(*oldField, *FindByNumber(NewFieldDefinitions, number)))
      return true;
  }
  return false;
}

// Makes each field's number equal to its position again once the copying in AlterByRewrite, which
// pairs fields by their old numbers, is over. The indexes must go first, because their key fields
// are translated through the numbers the fields still carry. With numbers 1, 3, 4 at positions 1,
// 2, 3, a key on 4 becomes a key on 3; had the fields been renumbered before, 4 would no longer be
// found.
void TCairnCursor::RenumberFields() {
  TCairnTableManager& table = OpenTableManager();
  const uint16_t count = table.FieldCount();
  // Old number -> position, for the key fields.
  auto positionOf = [&](uint16_t Number) -> uint16_t {
    for (uint16_t i = 1; i <= count; ++i)
      if (table.GetFieldDefinitionByPos(i)->FieldNum == Number) return i;
    return 0;
  };
  auto renumber = [&](int32_t Position) {
    TCairnIndexDefinition definition = *table.GetIndexDefinition(Position);
    for (uint16_t& number : definition.KeyFields) {
      // A zero ends the key; the slots behind it stay as they are.
      if (number == 0) break;
      if (!IsPseudoField(number)) number = positionOf(number);
    }
    table.UpdateIndexDefinition(Position, definition);
  };
  // Position 0 is not part of IndexCount, so the loop includes the count itself. The full-text
  // index has a position of its own and follows separately.
  for (int32_t p = 0; p <= std::min<int32_t>(table.IndexCount(), MaxSecondaryIndexes); ++p)
    renumber(p);
  renumber(FullTextIndexPos);
  for (uint16_t i = 1; i <= count; ++i) {
    TCairnFieldDefinition definition = *table.GetFieldDefinitionByPos(i);
    definition.FieldNum = i;
    table.UpdateFieldDefinitionByPos(i, definition);
    // The cursor holds its own copies of the definitions, which must agree with the table's.
    if (i <= FFieldCount && FFieldDefinitions[i]) FFieldDefinitions[i]->FieldNum = i;
  }
  // The loaded keys still carry the old numbers, so they are read again from the definitions just
  // stored.
  FTextKeyLoaded = false;
  LoadKeyDefinition();
}

// ---- The restructure

void TCairnCursor::AlterTable(const TCairnTableOptions& Options,
                              const TCairnNewTextIndexParams& TextIndexParams, bool SuppressBackups,
                              bool SendProgress, bool SendDataLost,
                              std::vector<TCairnFieldDefinition>& FieldDefinitions,
                              int32_t NumberOfIndexes, TCairnIndexDefinitions& IndexDefinitions) {
  // All conditions are checked before the table is opened or anything is changed: the cursor must
  // be closed, set to exclusive use and not read-only.
  BuildUnbuiltIndexes();
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  TCairnTableOptions options = Options;
  // Rounded before both the validation and the comparison with the table's sizes. A request for
  // 4090 becomes 4096 and so causes no rewrite of a table that already has 4096.
  options.IndexPageSize = RoundUpToMultipleOf8(options.IndexPageSize);
  options.BlobBlockSize = RoundUpToMultipleOf8(options.BlobBlockSize);
  ValidateTableDefinition(options, FieldDefinitions, NumberOfIndexes, IndexDefinitions, false);
  // Stays in force until the method returns or throws, and so covers the remote request as well as
  // the local work.
  TEventsAskedScope asked(*this, SendProgress, false, SendDataLost);
  if (IsRemote()) {
    // A password travels only over an encrypted connection.
    if ((options.Encrypted || !options.Password.empty()) && !IsEncrypted())
      RaiseCursorError(CAIRN_REMOTEENCRYPTREQ);
    // The server asks about data losses only when there is somebody here to answer.
    RemoteAlterTable(options, TextIndexParams, SuppressBackups, SendProgress,
                     SendDataLost && DataLossAnswered(), FieldDefinitions, NumberOfIndexes,
                     IndexDefinitions);
    return;
  }

  TCairnProgressRule progress(ProgressPercent(), ProgressHandler());
  OpenCursor();
  // Null until the work database is open, so the handler below knows whether there is one to
  // close.
  TCairnDatabaseManager* work = nullptr;
  try {
    work = OpenWorkDatabase();
    SetIndexPos(PhysicalOrderPos);
    TCairnTableManager& table = *FTableManager;

    // The full-text parameters to use: what is given, the current ones for the rest.
    const TCairnNewTextIndexParams current = CurrentTextIndexParams();
    // A stop word list that is given but empty replaces the current one, whereas a default
    // character set means "not given" and leaves the current characters alone.
    TCairnNewTextIndexParams text = current;
    if (TextIndexParams.StopWords) text.StopWords = TextIndexParams.StopWords;
    const TCairnCharSet none{};
    if (TextIndexParams.SpaceChars != none) text.SpaceChars = TextIndexParams.SpaceChars;
    if (TextIndexParams.IncludeChars != none) text.IncludeChars = TextIndexParams.IncludeChars;
    // A lower value than the table's would hand out values records already hold.
    const int32_t lastAutoInc = std::max(table.GetLastAutoIncID(), options.LastAutoIncID);

    const std::vector<TCairnFieldDefinition> oldFields = PhysicalFieldList();
    bool rewrite = options.Encrypted != table.Encrypted() ||
                   options.Password != table.DataPassword().GetPassword() ||
                   options.IndexPageSize != table.IndexPageSize() ||
                   options.BlobBlockSize != table.BlobBlockSize() ||
                   options.LocaleID != table.LocaleID() ||
                   FieldDefinitions.size() != oldFields.size();
    // Runs only while nothing else has called for a rewrite. That includes equal list sizes, so
    // the same index is valid in both lists.
    for (size_t i = 0; !rewrite && i < oldFields.size(); ++i)
      rewrite = FieldDefinitionChanged(oldFields[i], FieldDefinitions[i]);

    if (rewrite) {
      TCairnTableOptions newOptions = options;
      newOptions.LastAutoIncID = lastAutoInc;
      const bool rebuilt = AlterByRewrite(*work, newOptions, text, SuppressBackups, progress,
                                          FieldDefinitions, NumberOfIndexes, IndexDefinitions);
      // A false result means that the data-loss handler abandoned the change, so progress is not
      // reported as finished.
      if (rebuilt) progress.Finish();
    } else {
      const std::vector<std::string> oldWords = StopWordsOf(current);
      const std::vector<std::string> newWords = StopWordsOf(text);
      const bool textChanged =
          !LocaleStringListsEqual(options.LocaleID, &oldWords, &newWords) ||
          text.SpaceChars != current.SpaceChars || text.IncludeChars != current.IncludeChars ||
          IndexDefinitionChanged(*table.GetIndexDefinition(FullTextIndexPos),
                                 IndexDefinitions[FullTextIndexPos], FieldDefinitions);
      // Slots past the old count are new indexes.
      std::vector<bool> changed(static_cast<size_t>(NumberOfIndexes) + 1, true);
      // A different number of indexes is a change in itself: a dropped index leaves no position in
      // the loop below that could reveal it.
      bool anyChanged = textChanged || NumberOfIndexes != table.IndexCount();
      for (int32_t p = 0; p <= NumberOfIndexes; ++p) {
        // A new index has nothing to be compared with and stays marked as changed. With 2 old
        // indexes and 4 new ones, positions 0 to 2 are compared while 3 and 4 keep their initial
        // true.
        if (p > table.IndexCount()) continue;
        changed[static_cast<size_t>(p)] =
            IndexDefinitionChanged(*table.GetIndexDefinition(p),
                                   IndexDefinitions[static_cast<size_t>(p)], FieldDefinitions);
        anyChanged = anyChanged || changed[static_cast<size_t>(p)];
      }
      // Remains true when no index needs work. It turns false only when AlterIndexes was
      // abandoned, and then neither definitions nor options are stored.
      bool stored = true;
      if (anyChanged)
        stored = AlterIndexes(*work, text, textChanged, changed, SuppressBackups, progress,
                              FieldDefinitions, NumberOfIndexes, IndexDefinitions);
      if (stored) {
        // The definitions and options as given; the fields keep their places in the records.
        for (size_t i = 0; i < FieldDefinitions.size(); ++i) {
          // Field positions count from 1 and the vector from 0. No record is touched here, since
          // FieldDefinitionChanged found nothing that needs a rewrite.
          UpdatePhysicalFieldDefinitionByPos(static_cast<int32_t>(i) + 1, FieldDefinitions[i]);
          if (FFieldDefinitions[i + 1]) {
            TCairnFieldDefinition& logical = *FFieldDefinitions[i + 1];
            logical.FieldName = FieldDefinitions[i].FieldName;
            logical.Description = FieldDefinitions[i].Description;
          }
        }
        // Stored for unchanged indexes too, because a definition can differ in parts that
        // IndexDefinitionChanged does not compare.
        for (int32_t p = 0; p <= NumberOfIndexes; ++p)
          table.UpdateIndexDefinition(p, IndexDefinitions[static_cast<size_t>(p)]);
        TCairnTableOptions header = options;
        header.LastAutoIncID = lastAutoInc;
        table.UpdateDataHeader(header);
        FlushBuffers(true, false, true, false, false);
        progress.Finish();
      }
    }
  } catch (...) {
    // A failure while closing is swallowed, so that the rethrow below passes on the error that
    // stopped the change.
    try {
      CloseCursor();
    } catch (...) {
    }
    if (work != nullptr) CloseWorkDatabase(work);
    throw;
  }
  // After a completed rewrite AlterByRewrite has already closed the cursor to swap the tables, so
  // this may be a second close.
  CloseCursor();
  CloseWorkDatabase(work);
}

// Builds the new table under a temporary name in the work database, copies the records across and
// swaps the tables at the very end, so until ReplaceTable the old table is only read. Returns true
// with this cursor closed once the swap is done, or false with it still open when the data-loss
// handler abandoned the change.
bool TCairnCursor::AlterByRewrite(TCairnDatabaseManager& WorkDatabase,
                                  const TCairnTableOptions& Options,
                                  const TCairnNewTextIndexParams& TextParams, bool SuppressBackups,
                                  TCairnProgressRule& Progress,
                                  std::vector<TCairnFieldDefinition>& FieldDefinitions,
                                  int32_t NumberOfIndexes,
                                  TCairnIndexDefinitions& IndexDefinitions) {
  TCairnTableManager& table = *FTableManager;
  TCairnSessionManager& session = Session();
  // The new table's password belongs to the session for the run only.
  const bool passwordKnown = !Options.Encrypted || session.CheckForPassword(Options.Password);
  // Set up before the password is added, so it is taken back on every way out, exceptions
  // included. A password the session already had is left in place. Errors are swallowed because
  // this may run while another exception is on its way.
  TScopeExit forgetPassword([&] {
    if (passwordKnown) return;
    try {
      session.DeletePassword(Options.Password);
    } catch (...) {
    }
  });
  const std::string workName = WorkDatabase.GetTempTableName();
  if (workName.empty()) RaiseCursorError(CAIRN_OSEACCES);
  bool kept = false;
  try {
    // Lives inside the try block so that it is destroyed before the handler deletes its table or
    // ReplaceTable moves it into place.
    TCairnCursor rebuilt(WorkDatabase);
    rebuilt.SetTableName(workName);
    // Errors then name the table the caller knows instead of the temporary one.
    rebuilt.SetErrorTableName(FTableName);
    rebuilt.SetExclusive(true);
    rebuilt.SetAlteringStructure(true);
    // CreateTable takes the definitions by modifiable reference, so it works on copies and the
    // caller's stay as given.
    std::vector<TCairnFieldDefinition> newFields = FieldDefinitions;
    TCairnIndexDefinitions newIndexes = IndexDefinitions;
    if (Options.Encrypted && !passwordKnown) session.AddPassword(Options.Password);
    rebuilt.CreateTable(Options, TextParams, true, newFields, NumberOfIndexes, newIndexes, true);
    // The records are carried over, not newly inserted: they bring their own IDs, set by
    // PutRecordID below, and must not set off triggers.
    rebuilt.SetSuppressRecordIDs(true);
    rebuilt.SetSuppressTriggers(true);
    rebuilt.SetIndexPos(PhysicalOrderPos);

    const std::vector<TCairnFieldDefinition> oldFields = PhysicalFieldList();
    std::vector<uint8_t> oldRecord(FRecordSize, 0);
    std::vector<uint8_t> newRecord(rebuilt.RecordSize(), 0);
    std::vector<uint8_t> value;
    bool continueOn = true;
    bool stopAsking = false;
    // Once the handler has set stopAsking, later losses pass without a question and continueOn
    // keeps its last answer.
    auto report = [&](uint8_t Cause, std::string_view Context) {
      if (!stopAsking) DoDataLost(Cause, Context, continueOn, stopAsking);
    };
    const int32_t used = static_cast<int32_t>(table.PhysicalRecordsUsed());
    for (int32_t n = 1; n <= used && continueOn; ++n) {
      ReadRecordIntoBuffer(n, oldRecord);
      // Deleted records are not copied, so the new table holds no gaps and physical record numbers
      // can change: with record 1 deleted, the old record 2 is the first to be appended.
      if (GetRecordStatus(oldRecord) == RecordStatusDeleted) {
        Progress.Advance(n, used);
        continue;
      }
      // The buffer is shared by all records and must be reset for each one. Fields that exist only
      // in the new table keep what is set here.
      rebuilt.InitRecord(newRecord);
      for (size_t i = 0; i < oldFields.size() && continueOn; ++i) {
        const TCairnFieldDefinition& old = oldFields[i];
        if (old.Hidden) continue;
        // Fields are paired by number, not by name or position, so a renamed or moved field keeps
        // its values. A dropped field is reported for each record, even where its value is null,
        // until the handler stops the questions.
        const TCairnFieldDefinition* target = FindByNumber(newFields, old.FieldNum);
        if (target == nullptr) {
          report(dlFieldDeletion, old.FieldName);
          continue;
        }
        const int32_t to = target->FieldNum;
        // True means null. A null goes across as null whatever the two types are, so it never
        // counts as a failed conversion.
        if (GetFieldValue(old, oldRecord)) {
          rebuilt.PutField(to, newRecord, std::nullopt);
          continue;
        }
        const bool oldBlob = old.DataType == dtBlob;
        const bool newBlob = target->DataType == dtBlob;
        if (oldBlob && newBlob) {
          rebuilt.WriteWholeBlob(to, newRecord,
                                 ReadWholeBlob(static_cast<int32_t>(i) + 1, oldRecord, true));
        } else if (oldBlob && old.SubType == subMemo && target->DataType == dtString) {
          // The text is cut before its terminator is added: a memo of 2000 bytes gives 512 bytes
          // plus the zero, 513 in all.
          value = ReadWholeBlob(static_cast<int32_t>(i) + 1, oldRecord, true);
          value.resize(std::min(value.size(), MaxMemoToStringBytes));
          value.push_back(0);
          rebuilt.PutField(to, newRecord, std::span<const uint8_t>(value));
        } else if (oldBlob) {
          report(dlFieldConversion, old.FieldName);
        } else if (newBlob) {
          // The value starts one byte after the field's offset. For a string the bytes from the
          // first zero on are dropped, so "abc" in a 10-byte field becomes a 3-byte blob; without
          // a zero all DataSize bytes are kept.
          value.assign(oldRecord.begin() + old.Offset + 1,
                       oldRecord.begin() + old.Offset + 1 + old.DataSize);
          // A string's text without its terminator.
          if (old.DataType == dtString)
            value.resize(static_cast<size_t>(std::find(value.begin(), value.end(), uint8_t{0}) -
                                             value.begin()));
          rebuilt.WriteWholeBlob(to, newRecord, value);
        } else {
          // The conversion happens in place, so the buffer must hold both the old and the new
          // form. Going from 2 bytes to 20 it has 21, with zeros behind the copied value.
          value.assign(std::max<size_t>({old.DataSize, target->DataSize, 8}) + 1, 0);
          std::copy_n(oldRecord.begin() + old.Offset + 1, old.DataSize, value.begin());
          // A value the new type cannot hold is a lost value, never its low bits.
          if (ConvertValueForField(old.DataType, old.DataSize, old.DataDecimals, value, *target))
            rebuilt.PutField(to, newRecord, std::span<const uint8_t>(value));
          else
            report(dlFieldConversion, old.FieldName);
        }
      }
      // The handler gave up in the middle of a record. That record is not appended, so the blobs
      // already written for it are released.
      if (!continueOn) {
        rebuilt.FreeAllBlobs(true);
        break;
      }
      PutRecordID(newRecord, GetRecordID(oldRecord));
      try {
        rebuilt.AppendRecord(newRecord, false, true, false, false);
      } catch (const ECairnEngineError& E) {
        // The blobs were written before the append, and without a record nothing would refer to
        // them.
        rebuilt.FreeAllBlobs(true);
        // A record is left out only when somebody was asked about it.
        if (!DataLossAnswered()) throw;
        const uint8_t cause = AppendLossCause(E.ErrorCode());
        report(cause, cause == dlKeyViolation        ? E.ErrorIndexName()
                      : cause == dlValidityCheckFail ? E.ErrorFieldName()
                                                     : std::string());
      }
      Progress.Advance(n, used);
    }
    if (!continueOn) {
      rebuilt.CloseCursor();
    } else {
      // Only now, because the copy loop needed the old numbers.
      rebuilt.RenumberFields();
      // The copied records may have taken the new table's counter past the requested value, so the
      // higher one wins.
      rebuilt.SetLastAutoIncID(std::max(rebuilt.LastAutoIncID(), Options.LastAutoIncID));
      // Taken from the old table, not from the records copied, so the IDs of deleted or omitted
      // records are not given out again.
      rebuilt.SetLastRecordID(LastRecordID());
      rebuilt.CloseCursor();
      // Set after the close, so a failure while closing still leads to the new table being deleted
      // and the old one kept.
      kept = true;
    }
  } catch (...) {
    try {
      WorkDatabase.DeleteTable(workName);
    } catch (...) {
    }
    throw;
  }
  if (!kept) {
    // Abandoned: the table stays exactly as it was.
    WorkDatabase.DeleteTable(workName);
    return false;
  }
  // The old table must be closed before another can take its place.
  CloseCursor();
  try {
    ReplaceTable(WorkDatabase, workName, !SuppressBackups && !FDatabaseManager.GetInMemory());
  } catch (...) {
    try {
      WorkDatabase.DeleteTable(workName);
    } catch (...) {
    }
    throw;
  }
  return true;
}

// Frees the old pages of each changed index, stores the new definitions and fills all changed
// indexes in a single pass over the records. Returns false when the handler abandoned the change;
// the safety copy has then been put back, as it also is before an exception leaves.
bool TCairnCursor::AlterIndexes(TCairnDatabaseManager& WorkDatabase,
                                const TCairnNewTextIndexParams& TextParams, bool TextChanged,
                                const std::vector<bool>& Changed, bool SuppressBackups,
                                TCairnProgressRule& Progress,
                                std::span<const TCairnFieldDefinition> FieldDefinitions,
                                int32_t NumberOfIndexes,
                                const TCairnIndexDefinitions& IndexDefinitions) {
  TCairnTableManager& table = *FTableManager;
  const int32_t oldCount = table.IndexCount();
  // Only a changed unique index can meet duplicates and so cost records, and only if the table has
  // any. The safety copy is told, and it must be made before the first change below, since every
  // failure is undone from it.
  bool mayRemoveRecords = false;
  for (int32_t p = 0; p <= NumberOfIndexes; ++p)
    if (Changed[static_cast<size_t>(p)] && IndexDefinitions[static_cast<size_t>(p)].KeyUnique)
      mayRemoveRecords = true;
  mayRemoveRecords = mayRemoveRecords && table.PhysicalRecordsUsed() > 0;
  TCairnTableSafetyCopy backup(*this, WorkDatabase, mayRemoveRecords);

  // An index's pages go back to the free chain before its new definition takes the slot.
  auto replace = [&](int32_t Position, const TCairnIndexDefinition& Definition) {
    // Only positions the table had before can own pages, and a root of 0 means that there are none
    // to free. The full-text position lies outside the count and is tested by itself.
    if (Position <= oldCount || Position == FullTextIndexPos) {
      if (table.GetRootPageNumber(Position) != 0)
        TCairnBTree(table.IndexFile(), KeyLayer(static_cast<uint8_t>(Position)), this)
            .FreeIndexPages();
    }
    table.SetIndexDefinition(Position, Definition);
  };

  bool continueOn = true;
  try {
    // Runs from the last position down: with 5 old indexes and 3 new ones it deletes 5, then 4, so
    // no deletion can disturb a position still to come.
    for (int32_t p = oldCount; p > NumberOfIndexes; --p)
      DeleteIndexByPos(static_cast<uint8_t>(p), false, true);
    for (int32_t p = 0; p <= NumberOfIndexes; ++p)
      if (Changed[static_cast<size_t>(p)]) replace(p, IndexDefinitions[static_cast<size_t>(p)]);
    if (TextChanged) {
      replace(FullTextIndexPos, IndexDefinitions[FullTextIndexPos]);
      TStringList stopWords;
      if (TextParams.StopWords)
        for (const std::string& word : *TextParams.StopWords) stopWords.Add(word);
      SetTextIndexParams(&stopWords, TextParams.SpaceChars, TextParams.IncludeChars);
      SaveTextIndexParams();
    }
    table.SetIndexCount(static_cast<uint8_t>(NumberOfIndexes));
    // Slots and count are final at this point. The key layers gathered next must describe the new
    // definitions, so the reload cannot come earlier.
    FTextKeyLoaded = false;
    LoadKeyDefinition();

    // The changed indexes are filled from nothing. The kept ones already hold an entry for every
    // record, which has to go when a record is erased.
    std::vector<TCairnIndexKey> changedKeys;
    std::vector<TCairnIndexKey> keptKeys;
    for (int32_t p = 0; p <= NumberOfIndexes; ++p)
      (Changed[static_cast<size_t>(p)] ? changedKeys : keptKeys)
          .push_back(KeyLayer(static_cast<uint8_t>(p)));
    if (!changedKeys.empty() || TextChanged) {
      bool stopAsking = false;
      std::vector<uint8_t> key(TempKeyBufferSize);
      auto record = CreateRecord();
      const int32_t used = static_cast<int32_t>(table.PhysicalRecordsUsed());
      for (int32_t n = 1; n <= used && continueOn; ++n) {
        ReadRecordIntoBuffer(n, record->Data());
        if (GetRecordStatus(record->Data()) != RecordStatusDeleted) {
          // Every unique index is asked before the first key is inserted. If a record passed one
          // index and its key went in at once, a duplicate found in the next would leave the first
          // with an entry for an erased record.
          const TCairnIndexKey* duplicate = nullptr;
          for (const TCairnIndexKey& keys : changedKeys) {
            if (!keys.KeyUnique()) continue;
            keys.GetKeyValues(record->Data(), key);
            if (TCairnBTree(table.IndexFile(), keys, this)
                    .KeyExists(std::span<const uint8_t>(key).first(keys.KeySize()))) {
              duplicate = &keys;
              break;
            }
          }
          // Records come in physical order, so of several with the same key the lowest number
          // stays and the later ones are the duplicates.
          if (duplicate == nullptr) {
            for (const TCairnIndexKey& keys : changedKeys) {
              keys.GetKeyValues(record->Data(), key);
              TCairnBTree(table.IndexFile(), keys, this)
                  .InsertKey(std::span<const uint8_t>(key).first(keys.KeySize()), n);
            }
            if (TextChanged) BuildTextIndexKeys(record->Data());
          } else {
            // Nobody to ask: records are never left out unasked.
            if (!DataLossAnswered())
              TCairnBTree(table.IndexFile(), *duplicate, this).RaiseDuplicateKey();
            // The primary index can have an empty name, so the handler gets a display name for it.
            const std::string name = duplicate->IndexName().empty()
                                         ? std::string(PrimaryIndexDisplayName)
                                         : duplicate->IndexName();
            if (!stopAsking) DoDataLost(dlKeyViolation, name, continueOn, stopAsking);
            // Only the kept indexes know this record, and the full-text index only if it is not
            // being rebuilt. After an abandoned change nothing is erased here, because the restore
            // below brings everything back.
            if (continueOn) EraseRecordNumber(n, keptKeys, !TextChanged);
          }
        }
        Progress.Advance(n, used);
      }
    }
    if (continueOn) {
      // The rebuilt indexes are flushed before the safety copy is given up.
      FlushBuffers(true, false, true, true, table.BlobFieldCount() > 0);
      // The index as it was stays beside the table unless backups are not kept.
      backup.Discard(SuppressBackups || FDatabaseManager.GetInMemory());
    }
  } catch (...) {
    try {
      backup.Restore();
    } catch (...) {
      // The rebuild's own failure is the one to report.
    }
    throw;
  }
  if (!continueOn) backup.Restore();
  // Needed after success and after a restore alike: the cached keys and text parameters may belong
  // to the state that was just replaced.
  FTextKeyLoaded = false;
  FTextParamsRead = false;
  LoadKeyDefinition();
  return continueOn;
}

void TCairnCursor::RemoteAlterTable(const TCairnTableOptions& Options,
                                    const TCairnNewTextIndexParams& TextIndexParams,
                                    bool SuppressBackups, bool SendProgress, bool SendDataLost,
                                    std::span<const TCairnFieldDefinition> FieldDefinitions,
                                    int32_t NumberOfIndexes,
                                    const TCairnIndexDefinitions& IndexDefinitions) {
  // Marked as not repeatable, since a second run would restructure a table that the first may
  // already have changed. The order of the packed values is the format the server reads, so it
  // cannot change on one side alone. SendDataLost arrives already narrowed by AlterTable to the
  // case where a handler exists.
  RemoteRequest(REQUEST_ALTERTABLE, rrNotRepeatable,
                [&](TCairnRequestBuilder& R) {
                  R.PackInt32(FRemoteID);
                  R.PackString(FTableName);
                  PackTableOptions(R, Options);
                  PackNewTextIndexParams(R, TextIndexParams);
                  R.PackBoolean(SuppressBackups);
                  R.PackBoolean(SendProgress);
                  R.PackBoolean(SendDataLost);
                  PackTableDefinitions(R, FieldDefinitions, NumberOfIndexes, IndexDefinitions);
                },
                {});
}

}  // namespace cairn
