// The query component: its SQL text, preparation, master link and the transfers on its result.
// The run of the statements is in query_execute.cpp.

#include "engine/access/query.h"

#include "engine/access/dataset/db_errors.h"
#include "engine/support/scope_exit.h"
#include "engine/support/stream.h"

namespace cairn {

namespace {

// Only white space and comments: nothing the statement layer could run.
bool IsEmptyStatement(std::string_view Text) {
  size_t I = 0;
  while (I < Text.size()) {
    const auto C = static_cast<uint8_t>(Text[I]);
    // The unsigned cast matters: bytes of 128 and up stay large and count as text, where a signed
    // char would make them negative and pass them off as blanks.
    if (C < 33) {
      ++I;
    } else if (Text.compare(I, 2, "--") == 0) {
      while (I < Text.size() && Text[I] != '\r' && Text[I] != '\n') ++I;
    } else if (Text.compare(I, 2, "/*") == 0) {
      const size_t End = Text.find("*/", I + 2);
      I = End == std::string_view::npos ? Text.size() : End + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- TCairnQueryDataLink ----

TDataSet* TCairnQueryDataLink::DetailDataSet() const {
  return &FQuery;
}

void TCairnQueryDataLink::ActiveChanged() {
  // A closed query stays closed when its master opens; only an open one is run again.
  if (FQuery.Active()) FQuery.RefreshParams();
}

void TCairnQueryDataLink::RecordChanged(TField* Field) {
  // A null Field stands for a change of the whole record. An edit to a single master field does
  // not run the query again.
  if (Field == nullptr && FQuery.Active()) FQuery.RefreshParams();
}

void TCairnQueryDataLink::CheckBrowseMode() {
  if (FQuery.Active()) FQuery.CheckBrowseMode();
}

// ---- TCairnQuery ----

TCairnQuery::TCairnQuery() : FParams(this), FDataLink(*this) {}

TCairnQuery::~TCairnQuery() {
  MarkDestroying();
  try {
    // Closing can raise, and an exception leaving a destructor would end the program, so it is
    // handed to the application's handler instead.
    CloseForReset();
  } catch (...) {
    ApplicationHandleException();
  }
  FDataLink.SetDataSource(nullptr);
}

// ---- SQL text

void TCairnQuery::SetSQL(const TStringList& Value) {
  std::string Whole;
  // Joined exactly as SQLChanged builds FWholeText, so the two can be compared: lines "a" and "b"
  // give "a", CR LF, "b", CR LF. Equal text returns before anything is closed or unprepared.
  for (int32_t I = 0; I < Value.Count(); ++I) Whole += Value[I] + "\r\n";
  if (Whole == FWholeText) return;
  CloseForReset();
  FSQL.Assign(Value);
  SQLChanged();
}

void TCairnQuery::SetSQLText(std::string_view Value) {
  TStringList Lines;
  size_t Start = 0;
  while (Start < Value.size()) {
    size_t End = Value.find_first_of("\r\n", Start);
    if (End == std::string_view::npos) End = Value.size();
    Lines.Add(Value.substr(Start, End - Start));
    // CR LF counts as one line end. In "a\r\nb" End stops at 1, moves on to 2, and the next line
    // starts at 3. A line end at the very end adds no empty line, while two in a row in the middle
    // do.
    if (End < Value.size() && Value[End] == '\r' && End + 1 < Value.size() &&
        Value[End + 1] == '\n')
      ++End;
    Start = End + 1;
  }
  SetSQL(Lines);
}

std::string TCairnQuery::SQLText() const {
  return FWholeText;
}

void TCairnQuery::AddSQL(std::string_view Line) {
  // The line goes into a copy, so that SetSQL still closes the query before FSQL changes.
  TStringList Lines(FSQL);
  Lines.Add(Line);
  SetSQL(Lines);
}

void TCairnQuery::ClearSQL() {
  SetSQL(TStringList());
}

void TCairnQuery::SQLChanged() {
  FWholeText.clear();
  for (int32_t I = 0; I < FSQL.Count(); ++I) FWholeText += FSQL[I] + "\r\n";
  // Both position sets go back to 1, the start of the text, so the parse below finds the first
  // statement.
  FSQLText = {};
  FSaveSQLText = {};
  if (FLoading) {
    // The stored parameters come with the stored form.
    ParseNextStatement(false);
  } else {
    CloseForReset();
    ParseNextStatement(CreatesParams());
    DataEvent(dePropertyChange, 0);
  }
  // Raised after the parse, so a handler already sees the new first statement in Text.
  if (FOnSQLChanged) FOnSQLChanged(*this);
}

void TCairnQuery::ParseNextStatement(bool CreateParams) {
  const int32_t Len = static_cast<int32_t>(FWholeText.size());
  TCairnParams Scanned(this);
  std::string Statement;
  // An empty statement (";;", a ";" with only blanks or comments after it) is passed over, so
  // that the statements after it still run.
  do {
    // Taken anew on every pass, so it ends up at the start of the statement that is kept, not of
    // the empty ones before it. A retry in ExecuteStatements copies it back to scan the same
    // statement again.
    FSaveSQLText = FSQLText;
    Scanned.ScanStatement(FWholeText, FSQLText.Pos, FSQLText.Line, FSQLText.Column,
                          FSQLText.LastLine, FSQLText.LastColumn, CreateParams, Statement);
  } while (IsEmptyStatement(Statement) && FSQLText.Pos <= Len);
  FText = std::move(Statement);
  // Without CreateParams only FText and the positions change. MoreStatements relies on this to
  // look ahead without disturbing the current parameters.
  if (!CreateParams) return;
  // The old values must be copied by name into the new list before that list replaces the old one;
  // a parameter found in both statements keeps its value this way.
  Scanned.AssignValues(FParams);
  FParams.Assign(Scanned);
}

bool TCairnQuery::MoreStatements() {
  // Pos counts from 1, so it is past the end only when it exceeds the length.
  if (FSQLText.Pos > static_cast<int32_t>(FWholeText.size())) return false;
  const TTextPositions Positions = FSQLText;
  const TTextPositions Saved = FSaveSQLText;
  std::string Current = std::move(FText);
  // Really scans ahead, then puts the positions and FText back. For "SELECT 1; -- done" only a
  // comment follows, so the answer is false.
  ParseNextStatement(false);
  const bool Result = !IsEmptyStatement(FText);
  FSQLText = Positions;
  FSaveSQLText = Saved;
  FText = std::move(Current);
  return Result;
}

// ---- Preparing

void TCairnQuery::SetPrepared(bool Value) {
  if (Value)
    Prepare();
  else
    UnPrepare();
}

void TCairnQuery::Prepare() {
  // The flag comes first because preparing needs an open database handle.
  SetDatabaseFlag(PrepareFlag, true);
  SetPreparedState(true);
}

void TCairnQuery::UnPrepare() {
  SetPreparedState(false);
  SetDatabaseFlag(PrepareFlag, false);
}

void TCairnQuery::SetPreparedState(bool Value) {
  // Checked before the comparison, so an open dataset is refused even when the state would not
  // change.
  CheckInactive();
  if (FPrepared == Value) return;
  if (!Value) {
    FStmtHandle.reset();
    FPrepared = false;
    return;
  }
  if (IsEmptyStatement(FText)) DatabaseError(SNoSQLStatement, this);
  PrepareStatementText(FText);
  // Set only after the preparation succeeded; if that raises, the query still counts as
  // unprepared.
  FPrepared = true;
}

void TCairnQuery::PrepareStatementText(const std::string& SQLText) {
  TCairnDatabaseManager* Database = DBHandle();
  if (Database == nullptr)
    DatabaseError("Cannot perform this operation on a closed database", this);
  // Held locally until it is fully prepared. An exception on the way frees it and leaves
  // FStmtHandle as it was.
  auto Statement = std::make_unique<TCairnStatementManager>(*Database);
  Statement->SetWantLiveResult(FRequestLive);
  Statement->SetMaxNumOfRows(FMaxRowCount);
  // Offsets of the statement in the whole text, so that errors point into the whole text.
  Statement->PrepareStatement(SQLText, FSQLText.LastLine, FSQLText.LastColumn);
  std::vector<TCairnFieldDefinition> Definitions;
  std::vector<uint8_t> RecordBuffer;
  std::vector<std::vector<uint8_t>> BlobBuffers;
  const uint16_t Count = Statement->GetStatementParameters(Definitions, RecordBuffer, BlobBuffers);
  // The statement layer's types, by position; the values stay.
  FParams.UnpackParams(std::min(Count, MaxStatementParams), Definitions, false, RecordBuffer,
                       BlobBuffers);
  FStmtHandle = std::move(Statement);
  // Kept apart from FText, which goes back to the first statement after a run of several, while
  // FStmtHandle may belong to a later one. SetMaxRowCount prepares again from this copy.
  FStmtText = {SQLText, FSQLText.LastLine, FSQLText.LastColumn};
}

void TCairnQuery::SetMaxRowCount(int32_t Value) {
  // Stored even without a statement; PrepareStatementText hands it to the next one.
  FMaxRowCount = Value;
  if (!FStmtHandle) return;
  FStmtHandle->SetMaxNumOfRows(Value);
  // A server takes the row limit with the preparation only: its statement is prepared again.
  if (FStmtHandle->IsRemote() && !Active())
    FStmtHandle->PrepareStatement(FStmtText.Text, FStmtText.Line, FStmtText.Column);
}

TSQLStatementType TCairnQuery::SQLStatementType() const {
  // After a run that returned a result, FStmtHandle is the statement that produced it, even if
  // others ran later. ExecSQL depends on this when it decides whether to open.
  return FStmtHandle ? SQLStatementTypeOf(FStmtHandle->StatementType()) : stUnknown;
}

bool TCairnQuery::ResultIsLive() const {
  return FStmtHandle && FStmtHandle->IsLiveResult();
}

std::string TCairnQuery::TableName() const {
  return FStmtHandle ? FStmtHandle->TableName() : std::string();
}

uint32_t TCairnQuery::LocaleID() const {
  return FStmtHandle ? FStmtHandle->LocaleID() : 0;
}

// ---- Closing and the database

void TCairnQuery::CloseForReset() {
  // Close has to come first: UnPrepare refuses an open dataset, and the cursor belongs to the
  // statement being freed.
  Close();
  UnPrepare();
}

bool TCairnQuery::SetDatabaseFlag(int32_t Flag, bool Value) {
  // The statement belongs to the database: it goes before the database is handed back.
  if (!Value && Flag >= 0 && Flag <= 15) {
    const auto Bit = static_cast<uint16_t>(1u << Flag);
    // True when Flag is the last one held. Releasing flag 1 from flags 2 (binary 10) frees the
    // statement; from flags 3 (binary 11) the open cursor still holds flag 0, so the statement
    // stays.
    if ((DBFlags() & Bit) != 0 && (DBFlags() & ~Bit) == 0) {
      FStmtHandle.reset();
      FPrepared = false;
    }
  }
  return TCairnDBDataSet::SetDatabaseFlag(Flag, Value);
}

std::unique_ptr<TCairnCursor> TCairnQuery::CreateHandle() {
  // ExecSQL has already run the statements and opens on their cursor; running them here would
  // repeat their effects.
  if (FUseExistingHandle) return std::unique_ptr<TCairnCursor>(FExistingHandle);
  return std::unique_ptr<TCairnCursor>(ExecuteStatements(true));
}

// Release gives up the pointer without deleting it. The statement owns the cursor, so deleting it
// here would free it twice.
void TCairnQuery::DestroyHandle() {
  (void)FOwnedHandle.release();
}

// ---- Master

void TCairnQuery::SetDataSource(TDataSource* Value) {
  // Tested before the link changes, so a refused source leaves the present master in place. Null
  // detaches the query.
  if (Value != nullptr && IsLinkedTo(Value)) DatabaseError(SCircularDataLink, this);
  FDataLink.SetDataSource(Value);
}

void TCairnQuery::RefreshParams() {
  DisableControls();
  TScopeExit Enable([this] { EnableControls(); });
  TDataSource* Source = DataSource();
  TDataSet* Master = Source ? Source->DataSet() : nullptr;
  if (Master != nullptr && Master->Active() && Master->State() != dsSetKey) {
    // The statement stays prepared from the close to the open, as if prepared by the caller:
    // a detail that follows its master runs again over the same prepared statement and its
    // result table instead of preparing both anew for every master row. It goes with the
    // detail's own close, as before.
    SetDatabaseFlag(RefreshFlag, true);
    // For an open, unprepared detail the flags go from 1 to 5, to 4 after Close, to 5 after Open
    // and back to 1 here. They never reach 0 in between, which would free the statement.
    TScopeExit Release([this] { SetDatabaseFlag(RefreshFlag, false); });
    Close();
    Open();
  }
}

void TCairnQuery::BindMasterParams() {
  // Called from SetStatementRelays after the OnGetParams event and before the parameters are
  // packed, so a parameter the event has bound is left alone below.
  TDataSet* Master = DataSource() ? DataSource()->DataSet() : nullptr;
  if (Master == nullptr) return;
  Master->FieldDefs().Update();
  for (int32_t I = 0; I < FParams.Count(); ++I) {
    TCairnParam& Param = *FParams.Items(I);
    if (Param.Bound()) continue;
    Param.AssignField(*Master->FieldByName(Param.Name()));
    // Still unbound, so that it follows the master on every run.
    Param.SetBound(false);
  }
}

void TCairnQuery::GetDetailLinkFields(std::vector<TField*>& MasterFields,
                                      std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  TDataSet* Master = DataSource() ? DataSource()->DataSet() : nullptr;
  if (Master == nullptr) return;
  for (int32_t I = 0; I < FParams.Count(); ++I) {
    const std::string& Name = FParams.Items(I)->Name();
    TField* MasterField = Master->FindField(Name);
    if (MasterField == nullptr) continue;
    MasterFields.push_back(MasterField);
    // The two lists can differ in length: a master field is listed even when this query has no
    // field of that name.
    if (TField* DetailField = FindField(Name)) DetailFields.push_back(DetailField);
  }
}

// ---- Provider support

const TParams* TCairnQuery::PSGetParams() {
  FPSParams.Clear();
  for (int32_t I = 0; I < FParams.Count(); ++I) {
    const TCairnParam& Param = *FParams.Items(I);
    FPSParams.Add(Param.Name(), Param.DataType(), Param.IsNull() ? Null() : Param.Value());
  }
  return &FPSParams;
}

void TCairnQuery::PSSetParams(const TParams& AParams) {
  for (int32_t I = 0; I < AParams.Count(); ++I) {
    const TParam& Source = AParams[I];
    TCairnParam* Param = FParams.FindParam(Source.Name);
    if (Param == nullptr) continue;
    // An unknown type in the list leaves the parameter's own type as it is.
    if (Source.DataType != ftUnknown) Param->SetDataType(Source.DataType);
    Param->SetValue(Source.IsNull() ? Null() : Source.Value);
  }
  // Closes even when no name matched, so the next open runs with the values now held.
  Close();
}

void TCairnQuery::PSSetCommandText(std::string_view CommandText) {
  if (!CommandText.empty()) SetSQLText(CommandText);
}

std::string TCairnQuery::PSGetTableName() {
  return GetTableNameFromSQL(FWholeText);
}

std::unique_ptr<TIndexDef> TCairnQuery::PSGetDefaultOrder() {
  // The ORDER BY is read only when the inherited answer is null; without order fields the result
  // is null too.
  if (std::unique_ptr<TIndexDef> Order = TCairnDBDataSet::PSGetDefaultOrder()) return Order;
  std::vector<std::string> Names;
  for (int32_t I = 0; I < FieldCount(); ++I) Names.push_back(Fields()[I]->FieldName());
  std::string Descending;
  const std::string OrderFields = GetOrderFieldsFromSQL(FWholeText, &Descending, Names);
  if (OrderFields.empty()) return nullptr;
  auto Order = std::make_unique<TIndexDef>();
  Order->SetFields(OrderFields);
  Order->SetDescFields(Descending);
  return Order;
}

// ---- The result

void TCairnQuery::SaveToTable(std::string_view NewDatabaseName, std::string_view NewTableName) {
  // Without both a statement and an open cursor nothing is written and no error is raised.
  if (!FStmtHandle || FHandle == nullptr) return;
  if (FOnSaveProgress) FStmtHandle->SetOnProgress(ProgressRelay(*this, FOnSaveProgress));
  // Also runs when saving raises, so the statement, which lives on, keeps no relay from this call.
  TScopeExit Clear([this] { FStmtHandle->SetOnProgress(nullptr); });
  FStmtHandle->SaveResultToTable(NewDatabaseName, NewTableName, static_cast<bool>(FOnSaveProgress));
}

void TCairnQuery::TransferWithProgress(const TProgressNotify& Event,
                                       const std::function<void(bool SendProgress)>& Transfer) {
  // Must precede the use of FHandle below, which exists only while the dataset is open.
  CheckActive();
  CheckBrowseMode();
  TCairnCursor& Cursor = *FHandle;
  if (Event) Cursor.SetOnProgress(ProgressRelay(*this, Event));
  TScopeExit Clear([&Cursor] { Cursor.SetOnProgress(nullptr); });
  Transfer(static_cast<bool>(Event));
  // The transfer works on the dataset's own cursor, so position and record buffers are brought
  // back in line with it. An exception from Transfer skips this, but the relay is still removed.
  CursorPosChanged();
  UpdateCursorPos();
  Resync({});
}

void TCairnQuery::ImportTable(std::string_view FileToImport, char Delimiter, bool ReadHeaders,
                              const TStringList* FieldsToImport, std::string_view DateFormat,
                              std::string_view TimeFormat, char DecSeparator) {
  TransferWithProgress(FEvents.OnImportProgress, [&](bool SendProgress) {
    std::vector<TCairnFieldDefinition> Definitions;
    // A column without a field of that name is read past (an unnamed definition).
    for (const auto& Definition : ImportFieldList(*FHandle, FieldsToImport, ReadHeaders))
      Definitions.push_back(Definition.value_or(TCairnFieldDefinition{}));
    FHandle->ImportTable(FileToImport, Delimiter, Definitions, DateFormat, TimeFormat, DecSeparator,
                         ReadHeaders, SendProgress);
  });
}

void TCairnQuery::ExportTable(std::string_view ExportToFile, char Delimiter, bool WriteHeaders,
                              const TStringList* FieldsToExport, std::string_view DateFormat,
                              std::string_view TimeFormat, char DecSeparator) {
  TransferWithProgress(FEvents.OnExportProgress, [&](bool SendProgress) {
    std::vector<TCairnFieldDefinition> Definitions;
    for (const auto& Definition : ExportFieldList(*FHandle, FieldsToExport))
      Definitions.push_back(*Definition);
    FHandle->ExportTable(ExportToFile, Delimiter, Definitions, DateFormat, TimeFormat, DecSeparator,
                         WriteHeaders, SendProgress);
  });
}

void TCairnQuery::LoadFromStream(TStream& SourceStream) {
  // These stream transfers bypass TransferWithProgress, so they check for an open dataset
  // themselves before using FHandle.
  CheckActive();
  LoadDataSetFromStream(this, FEvents, *FHandle, SourceStream);
}

void TCairnQuery::SaveToStream(TStream& DestStream) {
  CheckActive();
  SaveDataSetToStream(this, FEvents, *FHandle, DestStream);
}

}  // namespace cairn
