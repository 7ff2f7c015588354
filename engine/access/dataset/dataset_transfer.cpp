/*
 * Runs the cursor's import, export and stream calls on behalf of a dataset, which may be null.
 * Each routine first builds a TDataSetTransferScope, which ends editing and installs a progress
 * relay, then turns names and texts into the engine's 8-bit form and calls the cursor. The scope's
 * destructor runs on return and on exception alike, removing the relay and bringing an open
 * dataset into line with the cursor.
 */
#include "engine/access/dataset/dataset_transfer.h"

#include "engine/cursor/table_stream.h"
#include "engine/support/codepage.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace cairn {

// ---- Relays

TCairnProgressEvent ProgressRelay(TDataSet& DataSet, const TProgressNotify& Event) {
  // Both captures are references, so the dataset and the event must outlive the relay. Event is
  // tested at each call, so a handler assigned or cleared after the relay was made takes effect.
  return [&DataSet, &Event](uint16_t PercentDone) {
    if (Event) Event(DataSet, PercentDone);
  };
}

TCairnSteppedProgressEvent SteppedProgressRelay(TDataSet& DataSet,
                                                const TSteppedProgressNotify& Event) {
  return [&DataSet, &Event](std::string_view Step, uint16_t PercentDone) {
    // The converted text is a temporary that ends with the call; a handler that wants to keep it
    // must copy it.
    if (Event) Event(DataSet, AnsiToUtf8(Step), PercentDone);
  };
}

TCairnLogEvent LogRelay(TDataSet& DataSet, const TLogNotify& Event) {
  return [&DataSet, &Event](std::string_view LogMessage) {
    if (Event) Event(DataSet, AnsiToUtf8(LogMessage));
  };
}

TCairnDataLostEvent DataLostRelay(TDataSet& DataSet, const TDataLostNotify& Event) {
  return [&DataSet, &Event](uint8_t Cause, std::string_view ContextInfo, bool& Continue,
                            bool& StopAsking) {
    // Without a handler, Continue and StopAsking keep the values the cursor passed in.
    if (!Event) return;
    // The cursor reports the cause as a raw byte. Values above dlFieldConversion become dlUnknown,
    // so a cause added after it needs this bound raised.
    const TDataLossCause cause =
        Cause <= dlFieldConversion ? static_cast<TDataLossCause>(Cause) : dlUnknown;
    Event(DataSet, cause, AnsiToUtf8(ContextInfo), Continue, StopAsking);
  };
}

// ---- Field lists

namespace {

void CheckFieldListSize(std::size_t Count) {
  // The limit is inclusive: 1024 fields pass, 1025 throw.
  if (Count > MaxTransferFields)
    throw EDatabaseError("At most " + std::to_string(MaxTransferFields) +
                         " fields can be imported or exported");
}

TCairnTransferFieldList AllFields(TCairnCursor& Cursor) {
  TCairnTransferFieldList list;
  CheckFieldListSize(Cursor.FieldCount());
  // Field positions start at 1: a table of three fields is read at 1, 2 and 3.
  for (int32_t pos = 1; pos <= Cursor.FieldCount(); ++pos)
    list.emplace_back(*Cursor.GetFieldDefinitionByPos(pos));
  return list;
}

// Before a transfer an open dataset leaves its editing; afterwards its position is the cursor's.
class TDataSetTransferScope {
 public:
  // A closed dataset is stored as null, so one test later covers both "none" and "not open".
  TDataSetTransferScope(TDataSet* DataSet, TCairnCursor& Cursor, TCairnProgressEvent Progress,
                        bool Resync)
      : FDataSet(DataSet != nullptr && DataSet->Active() ? DataSet : nullptr),
        FCursor(Cursor),
        FResync(Resync) {
    // This must come before SetOnProgress: if it throws, the destructor does not run and nothing
    // would remove the handler again.
    if (FDataSet != nullptr) FDataSet->CheckBrowseMode();
    FCursor.SetOnProgress(std::move(Progress));
  }
  ~TDataSetTransferScope() {
    // The relay refers to the caller's dataset and event, so it must not stay on the cursor after
    // the call. No earlier handler is restored.
    FCursor.SetOnProgress(nullptr);
    if (FDataSet == nullptr) return;
    // An exception leaving a destructor would end the program, so a failure to reposition is
    // swallowed, and the transfer's own error, if there is one, still reaches the caller.
    try {
      FDataSet->CursorPosChanged();
      FDataSet->UpdateCursorPos();
      if (FResync) FDataSet->Resync({});
    } catch (...) {
    }
  }
  TDataSetTransferScope(const TDataSetTransferScope&) = delete;
  TDataSetTransferScope& operator=(const TDataSetTransferScope&) = delete;

 private:
  TDataSet* FDataSet;
  TCairnCursor& FCursor;
  bool FResync;
};

}  // namespace

TCairnTransferFieldList ImportFieldList(TCairnCursor& Cursor, const TStringList* FieldsToImport,
                                        bool ReadHeaders) {
  // ReadHeaders wins over FieldsToImport, which is then ignored.
  if (ReadHeaders) return {};
  if (FieldsToImport == nullptr || FieldsToImport->Count() == 0) return AllFields(Cursor);
  CheckFieldListSize(static_cast<std::size_t>(FieldsToImport->Count()));
  TCairnTransferFieldList list;
  // The list follows the file's columns by position. With "ID", "Foo", "Name" and no field "Foo",
  // the result is ID, empty, Name; leaving the middle entry out would put the third column's data
  // into the wrong field.
  for (int32_t i = 0; i < FieldsToImport->Count(); ++i) {
    const std::string name = Utf8ToAnsi((*FieldsToImport)[i]);
    if (Cursor.FieldExists(name))
      list.emplace_back(*Cursor.GetFieldDefinitionByName(name));
    else
      list.emplace_back(std::nullopt);
  }
  return list;
}

TCairnTransferFieldList ExportFieldList(TCairnCursor& Cursor, const TStringList* FieldsToExport) {
  if (FieldsToExport == nullptr || FieldsToExport->Count() == 0) return AllFields(Cursor);
  CheckFieldListSize(static_cast<std::size_t>(FieldsToExport->Count()));
  // Duplicates are not filtered: a name given twice yields two columns.
  TCairnTransferFieldList list;
  for (int32_t i = 0; i < FieldsToExport->Count(); ++i)
    list.emplace_back(*Cursor.GetFieldDefinitionByName(Utf8ToAnsi((*FieldsToExport)[i])));
  return list;
}

// ---- Delimited text

namespace {

// The cursor's column list: a skipped column is a definition without a name.
std::vector<TCairnFieldDefinition> CursorColumns(const TCairnTransferFieldList& List) {
  std::vector<TCairnFieldDefinition> Columns;
  Columns.reserve(List.size());
  for (const std::optional<TCairnFieldDefinition>& Entry : List)
    Columns.push_back(Entry ? *Entry : TCairnFieldDefinition{});
  return Columns;
}

TCairnProgressEvent RelayFor(TDataSet* DataSet, const TProgressNotify& Event) {
  // ProgressRelay needs a dataset reference, so a null dataset gets an empty handler. A dataset
  // without an event still gets a relay, which does nothing.
  return DataSet != nullptr ? ProgressRelay(*DataSet, Event) : TCairnProgressEvent{};
}

}  // namespace

int32_t ImportDataSetTable(TDataSet* DataSet, const TCairnDataSetTransferEvents& Events,
                           TCairnCursor& Cursor, std::string_view FileToImport, char Delimiter,
                           char DecSeparator, std::string_view DateFormat,
                           std::string_view TimeFormat, const TStringList* FieldsToImport,
                           bool ReadHeaders) {
  // Created before the field list, so an error raised while building that list still passes
  // through the scope's cleanup.
  TDataSetTransferScope scope(DataSet, Cursor, RelayFor(DataSet, Events.OnImportProgress), true);
  std::vector<TCairnFieldDefinition> columns =
      CursorColumns(ImportFieldList(Cursor, FieldsToImport, ReadHeaders));
  // Progress depends on the pointer passed in, not on the dataset being open, so a closed dataset
  // with a handler still receives it.
  return Cursor.ImportTable(Utf8ToAnsi(FileToImport), Delimiter, columns, Utf8ToAnsi(DateFormat),
                            Utf8ToAnsi(TimeFormat), DecSeparator, ReadHeaders,
                            DataSet != nullptr && static_cast<bool>(Events.OnImportProgress));
}

int32_t ExportDataSetTable(TDataSet* DataSet, const TCairnDataSetTransferEvents& Events,
                           TCairnCursor& Cursor, std::string_view ExportToFile, char Delimiter,
                           char DecSeparator, std::string_view DateFormat,
                           std::string_view TimeFormat, const TStringList* FieldsToExport,
                           bool WriteHeaders) {
  // An export adds no records, so the final Resync is left out; the position is still matched to
  // the cursor's.
  TDataSetTransferScope scope(DataSet, Cursor, RelayFor(DataSet, Events.OnExportProgress), false);
  const std::vector<TCairnFieldDefinition> columns =
      CursorColumns(ExportFieldList(Cursor, FieldsToExport));
  return Cursor.ExportTable(Utf8ToAnsi(ExportToFile), Delimiter, columns, Utf8ToAnsi(DateFormat),
                            Utf8ToAnsi(TimeFormat), DecSeparator, WriteHeaders,
                            DataSet != nullptr && static_cast<bool>(Events.OnExportProgress));
}

// ---- Streams

void LoadDataSetFromStream(TDataSet* DataSet, const TCairnDataSetTransferEvents& Events,
                           TCairnCursor& Cursor, TStream& SourceStream) {
  std::vector<uint8_t> bytes;
  TCairnProgressEvent relay;
  if (DataSet != nullptr) relay = ProgressRelay(*DataSet, Events.OnLoadFromStreamProgress);
  TDataSetTransferScope scope(DataSet, Cursor, std::move(relay), true);
  SourceStream.SetPosition(0);
  // The whole stream is held in memory during the load.
  bytes.resize(static_cast<std::size_t>(SourceStream.Size()));
  SourceStream.ReadBuffer(bytes);
  Cursor.LoadFromStream(bytes, smRecords,
                        DataSet != nullptr && static_cast<bool>(Events.OnLoadFromStreamProgress),
                        false);
}

void SaveDataSetToStream(TDataSet* DataSet, const TCairnDataSetTransferEvents& Events,
                         TCairnCursor& Cursor, TStream& DestStream) {
  std::vector<uint8_t> bytes;
  TCairnProgressEvent relay;
  if (DataSet != nullptr) relay = ProgressRelay(*DataSet, Events.OnSaveToStreamProgress);
  TDataSetTransferScope scope(DataSet, Cursor, std::move(relay), false);
  // The data is complete in memory before the destination is touched, so an error here leaves the
  // stream's old content in place.
  Cursor.SaveToStream(bytes, smRecords,
                      DataSet != nullptr && static_cast<bool>(Events.OnSaveToStreamProgress));
  // Emptied first, so that a shorter result leaves no tail of the old content behind.
  DestStream.SetSize(0);
  DestStream.SetPosition(0);
  DestStream.WriteBuffer(bytes);
}

}  // namespace cairn
