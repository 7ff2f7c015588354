#pragma once
// The dataset side of moving a table's data and of its maintenance: one routine per transfer,
// which prepares the cursor's field list, points the cursor's progress handler at the dataset
// for the call and puts the dataset back in a consistent position afterwards, and the relays that
// turn the cursor's callbacks into the dataset's published events. The table and query
// components call them with their own cursor.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/access/dataset/dataset.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/database_events.h"
#include "engine/support/stream.h"
#include "engine/support/string_list.h"

namespace cairn {

// Texts reach the events as the program's text (UTF-8), not the engine's 8-bit text.
using TSteppedProgressNotify =
    std::function<void(TDataSet& Sender, const std::string& Step, uint16_t PercentDone)>;
using TLogNotify = std::function<void(TDataSet& Sender, const std::string& LogMessage)>;
using TProgressNotify = std::function<void(TDataSet& Sender, uint16_t PercentDone)>;
using TDataLostNotify =
    std::function<void(TDataSet& Sender, TDataLossCause Cause, const std::string& ContextInfo,
                       bool& Continue, bool& StopAsking)>;

// The maintenance and transfer events of a cursor-backed dataset.
struct TCairnDataSetTransferEvents {
  TSteppedProgressNotify OnVerifyProgress;
  TLogNotify OnVerifyLog;
  TSteppedProgressNotify OnRepairProgress;
  TLogNotify OnRepairLog;
  TSteppedProgressNotify OnUpgradeProgress;
  TLogNotify OnUpgradeLog;
  TProgressNotify OnIndexProgress;
  TProgressNotify OnCopyProgress;
  TProgressNotify OnOptimizeProgress;
  TProgressNotify OnAlterProgress;
  TDataLostNotify OnDataLost;
  TProgressNotify OnImportProgress;
  TProgressNotify OnExportProgress;
  TProgressNotify OnLoadFromStreamProgress;
  TProgressNotify OnSaveToStreamProgress;
};

// ---- Relays: each calls its event with the dataset as Sender, and nothing when unassigned.

TCairnProgressEvent ProgressRelay(TDataSet& DataSet, const TProgressNotify& Event);
TCairnSteppedProgressEvent SteppedProgressRelay(TDataSet& DataSet,
                                                const TSteppedProgressNotify& Event);
TCairnLogEvent LogRelay(TDataSet& DataSet, const TLogNotify& Event);
// The handler's Continue and StopAsking answers go back to the cursor.
TCairnDataLostEvent DataLostRelay(TDataSet& DataSet, const TDataLostNotify& Event);

// ---- Field lists

inline constexpr std::size_t MaxTransferFields = 1024;
// One entry per column of the file; an empty entry is a column the cursor skips.
using TCairnTransferFieldList = std::vector<std::optional<TCairnFieldDefinition>>;

// Without FieldsToImport every field of the cursor in order; with it the definition of each
// named field, a name the table lacks leaving its column's entry empty; with ReadHeaders no list
// (the file's first line names the columns).
TCairnTransferFieldList ImportFieldList(TCairnCursor& Cursor, const TStringList* FieldsToImport,
                                        bool ReadHeaders);
// Without FieldsToExport every field in order; with it each named field, which must exist (the
// cursor's engine error otherwise).
TCairnTransferFieldList ExportFieldList(TCairnCursor& Cursor, const TStringList* FieldsToExport);

// ---- Delimited text. DataSet as for the streams below. Names and texts are the program's
// (UTF-8); the cursor gets them as 8-bit text.

// Appends the file's lines to the table, a column whose field the table lacks skipped; the
// answer is the number of records read.
int32_t ImportDataSetTable(TDataSet* DataSet, const TCairnDataSetTransferEvents& Events,
                           TCairnCursor& Cursor, std::string_view FileToImport, char Delimiter,
                           char DecSeparator, std::string_view DateFormat,
                           std::string_view TimeFormat, const TStringList* FieldsToImport,
                           bool ReadHeaders);
// Writes the records the cursor shows to the file, replacing it; the answer is the number of
// records written.
int32_t ExportDataSetTable(TDataSet* DataSet, const TCairnDataSetTransferEvents& Events,
                           TCairnCursor& Cursor, std::string_view ExportToFile, char Delimiter,
                           char DecSeparator, std::string_view DateFormat,
                           std::string_view TimeFormat, const TStringList* FieldsToExport,
                           bool WriteHeaders);

// ---- Streams. DataSet is the component the cursor belongs to (null for none); an open one
// must be in browse mode, and its position is made the cursor's again afterwards, also after a
// failure.

// The whole stream, from its start whatever its position, is appended to the table.
void LoadDataSetFromStream(TDataSet* DataSet, const TCairnDataSetTransferEvents& Events,
                           TCairnCursor& Cursor, TStream& SourceStream);
// The stream is emptied and receives the records the cursor shows.
void SaveDataSetToStream(TDataSet* DataSet, const TCairnDataSetTransferEvents& Events,
                         TCairnCursor& Cursor, TStream& DestStream);

}  // namespace cairn
