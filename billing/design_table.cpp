/*
 * Turns a design held as field and index lists into physical table work: create, compare,
 * restructure, and read back. A restructure runs in a fixed order: UpdateTable validates,
 * BuildFieldMaps pairs old and new fields, CopyRows fills a second component of the same class,
 * that component's IndexTable builds its keys, and SwapInCopy exchanges the names. FUpdateState,
 * FRecordNumber and FRecordTotal are shared by these steps and are what DoUpdateProgress turns
 * into a percentage, so a step sets them before reporting. Operations that open or close the table
 * note its state first and put it back from a scope guard, which also runs when an exception
 * leaves the method.
 */
#include "billing/design_table.h"

#include <cmath>
#include <fstream>

#include "app/diagnostic_log.h"
#include "app/file_dialog_port.h"
#include "app/prompt_service.h"
#include "engine/support/conversions.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace bv {

using namespace cairn;

namespace {

// The primary index goes to the engine unnamed; the engine shows it as "<Primary>".
std::string EngineIndexName(const TDsnIndexDef& Index) {
  return Index.IndexIsPrimary() ? std::string() : Index.DsnIndexName();
}

}  // namespace

// The stamp counts whole seconds, so two calls with the same prefix within one second give the
// same name.
std::string DsnAsideTableName(std::string_view Prefix) {
  return std::string(Prefix) + "." + FormatDateTime("yyyymmdd_hhmmss", Now()) + ".DAT";
}

TCairnDesignTable::TCairnDesignTable(TPromptService& Prompt) : FPrompt(Prompt) {}

TCairnDesignTable::~TCairnDesignTable() {
  // Closing happens here, in the derived destructor, because the design lists and the progress
  // callback still exist at this point; by the time the base destructor runs they are gone.
  MarkDestroying();
  CloseOnDestroy();
}

// ---- Names

void TCairnDesignTable::SetTableName(std::string_view Value) {
  FDsnTableName.assign(Value);
  // The engine gets an empty name for a refused one, while FDsnTableName keeps the text so that
  // IsValidTableName can quote it in its message.
  TCairnTable::SetTableName(InvalidDsnCharacters(Value).empty() ? Value : std::string_view());
}

std::string TCairnDesignTable::TableBaseName() const {
  return FDsnTableName.substr(0, FDsnTableName.find('.'));
}

std::string TCairnDesignTable::GetTableFileName() const {
  // ".DAT" is looked for anywhere in the name, not just at its end, so "Items.dat" comes back as
  // it stands and "Items" becomes "Items.DAT".
  if (AnsiUpperCase(FDsnTableName).find(".DAT") != std::string::npos) return FDsnTableName;
  return FDsnTableName + ".DAT";
}

void TCairnDesignTable::GetDsnFieldNames(std::vector<std::string>& List) const {
  List.clear();
  for (int32_t I = 0; I < FDsnFields.Count(); ++I)
    List.push_back(FDsnFields.GetItem(I).DsnFieldName());
}

// ---- The shared steps

void TCairnDesignTable::SetTableActive(bool Value) {
  // Asking for the state the table already has does nothing, so the scope guards can call this
  // without checking first.
  if (Active() == Value) return;
  try {
    SetActive(Value);
  } catch (const std::exception& E) {
    // The engine's own message goes only to the log here; callers see the fixed text raised below.
    LogError(Name(), E.what());
    throw Exception(std::string("Error while trying to set Active to ") +
                    (Value ? "True" : "False") + " for " + Name());
  }
}

void TCairnDesignTable::IsValidTableName() const {
  // Blank is tested separately because an empty name contains no invalid character and would pass
  // the second test.
  if (TrimBlanks(FDsnTableName).empty()) throw Exception("Tablename is blank.");
  if (!InvalidDsnCharacters(FDsnTableName).empty())
    throw Exception("Invalid characters in Tablename: " + FDsnTableName);
}

void TCairnDesignTable::IsValidTable() {
  // The name has to be checked before Exists, since a refused name has left the engine table with
  // no name to look for.
  IsValidTableName();
  if (!Exists()) throw Exception("Table does not exist.");
}

void TCairnDesignTable::InitTable() {
  // A table that is already open has shown that it can be opened. A closed one is opened and
  // closed again as a trial, so it is closed afterwards and callers that need it open must open it
  // themselves.
  if (Active()) return;
  try {
    SetTableActive(true);
    SetTableActive(false);
  } catch (const std::exception& E) {
    LogError(Name(), E.what());
    throw Exception("Unable to open table.");
  }
}

void TCairnDesignTable::InitAndValidate() {
  IsValidTable();
  InitTable();
}

bool TCairnDesignTable::TableExists() {
  IsValidTableName();
  return Exists();
}

void TCairnDesignTable::CreateDsnTable() {
  IsValidTableName();
  // Both definition lists are refilled even when the table exists; only the creation at the end
  // depends on that. With an empty design index list the table is created without indexes, which
  // is how UpdateTable makes its copy.
  TCairnFieldDefs& Fields = TableFieldDefs();
  Fields.Clear();
  for (int32_t I = 0; I < FDsnFields.Count(); ++I) {
    const TDsnFieldDef& Field = FDsnFields.GetItem(I);
    Fields.Add(Field.DsnFieldName(), Field.DsnFieldType(), Field.DsnFieldSize(), false);
  }
  TCairnIndexDefs& Indexes = IndexDefs();
  Indexes.Clear();
  for (int32_t I = 0; I < FDsnIndexes.Count(); ++I) {
    const TDsnIndexDef& Index = FDsnIndexes.GetItem(I);
    auto* Added =
        Indexes.Add(EngineIndexName(Index), Index.DsnIndexFields(), Index.DsnIndexOptions());
    // A descending index descends on every key field, as when it is added to a table.
    if (Index.DsnIndexOptions().Contains(ixDescending))
      Added->SetDescFields(Index.DsnIndexFields());
  }
  if (!Exists()) CreateTable(0, 1, 0, false, {}, {}, 4096, 512, -1);
}

// ---- Creating and comparing

void TCairnDesignTable::MakeTable() {
  if (FDsnFields.Count() == 0) throw Exception("No \"DsnFieldDefs\" defined.");
  // An existing table is left as it is, even if it differs from the design; bringing it in line is
  // UpdateTable's work.
  if (TableExists()) return;
  if (!FDsnFields.DsnFieldsAreValid()) return;
  std::vector<std::string> Names;
  GetDsnFieldNames(Names);
  // The answer is not tested because an index on an unknown field raises.
  FDsnIndexes.DsnIndexesAreValid(Names);
  const bool WasActive = Active();
  const bool WasExclusive = Exclusive();
  const std::string WasIndex = IndexName();
  // Exclusive flag and index name are put back before the table is reopened, so that it opens with
  // them.
  TScopeExit Restore([&] {
    SetExclusive(WasExclusive);
    SetIndexName(WasIndex);
    SetTableActive(WasActive);
  });
  SetTableActive(false);
  CreateDsnTable();
}

bool TCairnDesignTable::CompareStructure() {
  const bool WasActive = Active();
  TScopeExit Restore([&] { SetTableActive(WasActive); });
  // A missing or unopenable table raises here instead of giving false, so false means that the
  // table was read and differs or that the design has no fields.
  InitAndValidate();
  SetTableActive(true);

  const TFieldDefs& Fields = FieldDefs();
  // Equal counts are required first, as the loop below uses one position for both lists. The same
  // fields in another order therefore count as a difference.
  if (FDsnFields.Count() == 0 || Fields.Count() == 0 || FDsnFields.Count() != Fields.Count())
    return false;
  for (int32_t I = 0; I < Fields.Count(); ++I) {
    const TDsnFieldDef& Design = FDsnFields.GetItem(I);
    const TFieldDef& Actual = *Fields[I];
    if (AnsiUpperCase(Design.DsnFieldName()) != AnsiUpperCase(Actual.Name()) ||
        Design.DsnFieldSize() != Actual.Size() || Design.DsnFieldType() != Actual.DataType())
      return false;
  }

  const std::vector<const TCairnIndexDef*> Indexes = TableIndexes();
  // This test also keeps the indexing into Indexes below within its bounds.
  if (FDsnIndexes.Count() != static_cast<int32_t>(Indexes.size())) return false;
  for (int32_t I = 0; I < FDsnIndexes.Count(); ++I) {
    const TDsnIndexDef& Design = FDsnIndexes.GetItem(I);
    const TCairnIndexDef& Actual = *Indexes[static_cast<size_t>(I)];
    const bool SameFieldsAndOptions =
        AnsiUpperCase(Design.DsnIndexFields()) == AnsiUpperCase(Actual.Fields()) &&
        Design.DsnIndexOptions() == Actual.Options();
    if (!SameFieldsAndOptions) return false;
    // A descending index made before its key fields were told to descend is made again.
    if (Design.DsnIndexOptions().Contains(ixDescending) &&
        AnsiUpperCase(Actual.DescFields()) != AnsiUpperCase(Design.DsnIndexFields()))
      return false;
    // The primary index is excused from the name test because the design hands it to the engine
    // unnamed.
    if (AnsiUpperCase(Design.DsnIndexName()) != AnsiUpperCase(Actual.Name()) &&
        !Actual.Options().Contains(ixPrimary))
      return false;
  }
  return true;
}

// Needs the table open, since it looks key fields up in FieldDefs. For a key such as "A;B" only
// "A" is looked up. The pointers refer to entries of the table's own IndexDefs list, so use them
// before that list is refreshed again.
std::vector<const TCairnIndexDef*> TCairnDesignTable::TableIndexes() {
  TCairnIndexDefs& Indexes = IndexDefs();
  // Marking the list as out of date makes Update read it again, so indexes added or deleted since
  // the last reading are seen.
  Indexes.SetUpdated(false);
  Indexes.Update();
  std::vector<const TCairnIndexDef*> Result;
  for (int32_t I = 0; I < Indexes.Count(); ++I) {
    const TCairnIndexDef* Index = Indexes.IndexDefs(I);
    // A table without a primary key of its own keeps its rows in the engine's record order,
    // which it reports as a primary index on "RecordID", no field of the table; no design names
    // it.
    if (Index->Options().Contains(ixPrimary) &&
        FieldDefs().IndexOf(Index->Fields().substr(0, Index->Fields().find(';'))) < 0)
      continue;
    Result.push_back(Index);
  }
  return Result;
}

// ---- Restructuring

void TCairnDesignTable::DoUpdateProgress() {
  if (!FOnUpdateProgress) return;
  // The product is formed in 64 bits: at 30 million rows, 100 times the record number is
  // 3,000,000,000, more than an int32_t holds. Row 2 of 3 gives 200 / 3 = 66. While indexing,
  // FRecordNumber already holds a percentage and is passed on unchanged.
  int32_t Percent = 0;
  if (FUpdateState == usInserting && FRecordTotal > 0)
    Percent = static_cast<int32_t>(int64_t{FRecordNumber} * 100 / FRecordTotal);
  else if (FUpdateState == usIndexing)
    Percent = FRecordNumber;
  FOnUpdateProgress(*this, Percent, FUpdateState);
}

void TCairnDesignTable::IndexTable() {
  FUpdateState = usIndexing;
  FRecordNumber = 0;
  DoUpdateProgress();
  DeleteAllIndexes();
  const int32_t Count = FDsnIndexes.Count();
  for (int32_t I = 0; I < Count; ++I) {
    // Reported before the index is built: three indexes give 33, 67 and 100, so 100 appears while
    // the last one is still to be made. With no indexes the loop is not entered and nothing is
    // divided by zero.
    FRecordNumber = static_cast<int32_t>(std::nearbyint((I + 1) * 100.0 / Count));
    DoUpdateProgress();
    const TDsnIndexDef& Index = FDsnIndexes.GetItem(I);
    AddIndex(EngineIndexName(Index), Index.DsnIndexFields(), Index.DsnIndexOptions(), {}, icNone);
  }
}

void TCairnDesignTable::BuildFieldMaps() {
  // Cleared first, so a failure to read the old names leaves no maps from an earlier run.
  FFieldMaps.clear();
  TStringList OldNames;
  try {
    SetTableActive(true);
    GetFieldNames(OldNames);
  } catch (const std::exception& E) {
    LogError(Name(), E.what());
    throw Exception("Unable to get the fieldnames from " + FDsnTableName);
  }
  auto OldField = [&](std::string_view Wanted) -> TField* {
    if (Wanted.empty()) return nullptr;
    for (int32_t I = 0; I < OldNames.Count(); ++I)
      if (CompareTextNoCase(OldNames[I], Wanted) == 0) return FieldByName(OldNames[I]);
    return nullptr;
  };
  for (int32_t I = 0; I < FDsnFields.Count(); ++I) {
    const TDsnFieldDef& Design = FDsnFields.GetItem(I);
    // The map wins over the field's own name, but a map naming no old field falls back to it. A
    // design field "Total" mapped to "Amount" takes "Amount" if the old table has it, else an old
    // "Total". One old field may feed several design fields.
    TField* From = OldField(TrimBlanks(Design.DsnFieldMap()));
    if (!From) From = OldField(Design.DsnFieldName());
    // A field with no source gets no map, so CopyRows never sets it. Likewise, an old field that
    // no design field picks is not carried over.
    if (!From) continue;
    FFieldMaps.push_back(
        {Design.DsnFieldName(), Design.DsnFieldType(), From->FieldName(), From->DataType()});
  }
}

// Both tables must be open, and BuildFieldMaps must have run on this one. Fields are looked up
// once, before the loop, and the links are reused for each row.
void TCairnDesignTable::CopyRows(TCairnDesignTable& Copy) {
  struct TLink {
    TField* From;
    TField* To;
    bool ToBoolean;  // from a small integer or integer
    bool ToInteger;  // from a boolean
    bool Warned = false;
  };
  std::vector<TLink> Links;
  for (const TDsnFieldMap& Map : FFieldMaps) {
    // Only small integers and integers are converted to and from booleans by hand; other pairs of
    // types go through SetValue, and a failure there is handled per value.
    const bool OldWhole = Map.OldFieldType == ftSmallint || Map.OldFieldType == ftInteger;
    const bool NewWhole = Map.NewFieldType == ftSmallint || Map.NewFieldType == ftInteger;
    Links.push_back({FieldByName(Map.OldFieldName), Copy.FieldByName(Map.NewFieldName),
                     Map.NewFieldType == ftBoolean && OldWhole,
                     NewWhole && Map.OldFieldType == ftBoolean});
  }
  FRecordNumber = 0;
  FRecordTotal = RecordCount();
  FUpdateState = usInserting;
  DoUpdateProgress();
  // A row posted outside a transaction is written through to the files at once: the copy is
  // written in batches of rows instead, each its own transaction of the copy alone (unless the
  // database is in a transaction already, which the rows then join).
  TCairnDatabase* Database = Copy.Database();
  const bool Batched = Database && !Database->InTransaction();
  // The base class's TableName is named explicitly because the design table hides it with its own;
  // the transaction needs the name the engine uses.
  const std::vector<std::string> CopyTables{Copy.TCairnTable::TableName()};
  constexpr int32_t BatchRows = 2000;
  // Covers an exception between StartTransaction and Commit: only the unfinished batch is rolled
  // back, and batches already committed stay in the copy. After the final Commit no transaction is
  // open and this does nothing.
  TScopeExit EndBatch([&] {
    if (Batched && Database->InTransaction()) Database->Rollback();
  });
  if (Batched) Database->StartTransaction(&CopyTables);
  First();
  while (!Eof()) {
    Copy.Append();
    for (TLink& Link : Links) {
      // A null is skipped, leaving the field as Append set it up, so it is never turned into 0 or
      // False by the conversions below.
      if (Link.From->IsNull()) continue;
      if (Link.ToBoolean) {
        Link.To->SetAsBoolean(Link.From->AsInteger() != 0);
      } else if (Link.ToInteger) {
        Link.To->SetAsInteger(Link.From->AsBoolean() ? 1 : 0);
      } else {
        try {
          Link.To->SetValue(Link.From->Value());
        } catch (const std::exception& E) {
          // Clears whatever the failed assignment may have left, so that the row can still be
          // posted with its other values.
          Link.To->Clear();
          // Once per field: a value that does not convert seldom comes alone, and a box per
          // row would hold the start-up for as many rows.
          if (!Link.Warned) {
            LogError(Name(), E.what());
            FPrompt.Show(pkWarning, "Error trying to put field: " + Link.From->FieldName() +
                                        "\r\ninto field: " + Link.To->FieldName() +
                                        "\r\n for table: " + FDsnTableName);
          }
          Link.Warned = true;
        }
      }
    }
    Copy.Post();
    ++FRecordNumber;
    // With 4500 rows, commits come after rows 2000 and 4000, and the one after the loop takes the
    // last 500. A new transaction is started at once, so that final Commit has one to close even
    // when the count is an exact multiple.
    if (Batched && FRecordNumber % BatchRows == 0) {
      Database->Commit(false);
      Database->StartTransaction(&CopyTables);
    }
    DoUpdateProgress();
    Next();
  }
  if (Batched) Database->Commit(false);
}

// Does not return. UpdateTable's guard still runs afterwards, so a listener sees usError and then
// usDone.
void TCairnDesignTable::RaiseRenameError() {
  FUpdateState = usError;
  DoUpdateProgress();
  throw Exception("Unable to rename \"DsnTemp\" table to: " + FDsnTableName);
}

void TCairnDesignTable::SwapInCopy(TCairnDesignTable& Copy, int32_t CopiedRows,
                                   double CopiedStamp) {
  // Taken from the engine side and kept, because Old's name changes with its renames. The local
  // hides the Name() method, hence this->Name() in the log calls.
  const std::string Name = TCairnTable::TableName();
  // A plain component does the renaming, so this design table keeps its name and finds the new
  // table under it once the copy has moved in. Both tables must be closed when this method starts.
  TCairnTable Old;
  Old.SetSessionName(SessionName());
  Old.SetDatabaseName(DatabaseName());
  Old.SetTableName(Name);
  try {
    Old.RenameTable(DsnAsideTableName("DsnOld"));
  } catch (const std::exception& E) {
    LogError(this->Name(), E.what());
    RaiseRenameError();
  }
  // A failure to rename back is logged and not raised, so the caller can still go on to report the
  // rename error.
  auto PutBack = [&] {
    try {
      Old.RenameTable(Name);
    } catch (const std::exception& E) {
      LogError(this->Name(), "The old table stays as " + Old.TableName() + ": " + E.what());
    }
  };
  // The table was closed between the copy and the rename: rows written in that moment by
  // another workstation would be lost with it.
  bool Unchanged = false;
  try {
    Old.SetExclusive(true);
    Old.Open();
    // Compared with the row count and time stamp that UpdateTable took while it still held the
    // table exclusively. If either differs, the copy may lack rows and the old table goes back.
    Unchanged = Old.PhysicalRecordCount() == CopiedRows && Old.LastUpdated() == CopiedStamp;
    Old.Close();
  } catch (const std::exception& E) {
    LogError(this->Name(), E.what());
  }
  if (!Unchanged) {
    PutBack();
    RaiseRenameError();
  }
  try {
    Copy.RenameTable(Name);
  } catch (const std::exception& E) {
    LogError(this->Name(), E.what());
    PutBack();
    RaiseRenameError();
  }
  // From here on a failure is logged only: the swap has succeeded, and UpdateTable still answers
  // true.
  try {
    Old.SetExclusive(false);
    Old.DeleteTable();
  } catch (const std::exception& E) {
    // The new table is in place; the old one stays aside under its own name.
    LogError(this->Name(), "The old table stays as " + Old.TableName() + ": " + E.what());
  }
}

bool TCairnDesignTable::UpdateTable() {
  DisableControls();
  FUpdateState = usInitializing;
  DoUpdateProgress();
  const bool WasActive = Active();
  const bool WasExclusive = Exclusive();
  const std::string WasIndex = IndexName();
  std::unique_ptr<TCairnDesignTable> Copy;
  // The order matters. The copy is destroyed first, this table is closed before its exclusive flag
  // changes, and the flag and index name are set before it is reopened. The closing usDone is
  // reported on every way out, so it says that the work has ended, not that it succeeded; the
  // result or the exception tells that.
  TScopeExit Restore([&] {
    Copy.reset();
    if (Exclusive() != WasExclusive) SetTableActive(false);
    SetExclusive(WasExclusive);
    SetIndexName(WasIndex);
    SetTableActive(WasActive);
    EnableControls();
    FUpdateState = usDone;
    DoUpdateProgress();
  });

  InitAndValidate();
  if (!FDsnFields.DsnFieldsAreValid()) {
    FUpdateState = usError;
    return false;
  }
  std::vector<std::string> Names;
  GetDsnFieldNames(Names);
  // The indexes are checked now, though they are built only after the copy, so that a bad index
  // field stops the work before any row is copied.
  FDsnIndexes.DsnIndexesAreValid(Names);

  // Held alone from here to the end of the copy: opening fails while another workstation has
  // the table open, before anything is written.
  SetTableActive(false);
  SetExclusive(true);
  SetTableActive(true);
  BuildFieldMaps();

  Copy = std::make_unique<TCairnDesignTable>(FPrompt);
  Copy->SetName("DsnTemp");
  // The copy shares this table's session and database, so that it is created beside the old table
  // and can take over its name.
  Copy->SetSessionName(SessionName());
  Copy->SetDatabaseName(DatabaseName());
  Copy->SetTableName(DsnTempTableName);
  // A copy left by an interrupted run is renamed and kept, not deleted. MakeTable does nothing
  // when its table exists, so without this the rows would be added to the leftover.
  if (Copy->Exists()) {
    TCairnTable Leftover;
    Leftover.SetSessionName(SessionName());
    Leftover.SetDatabaseName(DatabaseName());
    Leftover.SetTableName(DsnTempTableName);
    Leftover.RenameTable(DsnAsideTableName("DsnTemp"));
  }
  // Only the fields are handed over at this point. The maps are not needed in the copy, because
  // CopyRows reads FFieldMaps of this table.
  Copy->SetDsnFields(FDsnFields);
  Copy->MakeTable();
  Copy->InitAndValidate();
  Copy->SetExclusive(true);
  Copy->SetAutoCalcFields(true);
  Copy->SetTableActive(true);

  CopyRows(*Copy);
  // Both values are read before the table is closed: while it is held exclusively nobody else can
  // change them. SwapInCopy compares them again after the rename.
  const int32_t CopiedRows = PhysicalRecordCount();
  const double CopiedStamp = LastUpdated();
  SetTableActive(false);

  Copy->SetAutoCalcFields(false);
  Copy->FlushBuffers();
  // The copy gets its indexes only once the rows are in, so each is built in one go and not kept
  // up to date during the appends.
  Copy->SetDsnIndexes(FDsnIndexes);
  // The copy's indexing is this table's progress.
  Copy->SetOnUpdateProgress([this](TCairnDesignTable&, int32_t Percent, TUpdateState State) {
    if (FOnUpdateProgress) FOnUpdateProgress(*this, Percent, State);
  });
  Copy->IndexTable();
  // The copy has to be closed before SwapInCopy renames it.
  Copy->SetTableActive(false);
  Copy->SetExclusive(false);

  FUpdateState = usRenaming;
  DoUpdateProgress();
  SwapInCopy(*Copy, CopiedRows, CopiedStamp);
  return true;
}

// ---- For a designer

void TCairnDesignTable::ExtractStructure() {
  const bool WasActive = Active();
  TScopeExit Restore([&] { SetTableActive(WasActive); });
  InitAndValidate();
  SetTableActive(true);
  // The lists are cleared only after the table has been opened, so a missing or unreadable table
  // leaves the present design untouched. The new fields carry no maps.
  FDsnFields.Clear();
  const TFieldDefs& Fields = FieldDefs();
  for (int32_t I = 0; I < Fields.Count(); ++I)
    FDsnFields.Add(Fields[I]->Name(), Fields[I]->DataType(), Fields[I]->Size());
  FDsnIndexes.Clear();
  for (const TCairnIndexDef* Index : TableIndexes())
    FDsnIndexes.Add(Index->Name(), Index->Fields(), Index->Options());
}

std::vector<std::string> TCairnDesignTable::StructureLines() const {
  if (FDsnFields.Count() == 0) throw Exception("No \"DsnFieldDefs\" defined.");
  std::vector<std::string> Lines = {DateTimeToStr(Now()), "",
                                    "DsnDesignTable Structure for Table: " + FDsnTableName, ""};
  for (std::string& Line : FDsnFields.FieldListing()) Lines.push_back(std::move(Line));
  Lines.insert(Lines.end(), {"", "", "- INDEXES -"});
  for (std::string& Line : FDsnIndexes.IndexListing()) Lines.push_back(std::move(Line));
  return Lines;
}

void TCairnDesignTable::PrintStructure(TFileDialogPort& Dialogs) {
  // Built before the dialog is shown, so that a design without fields raises before the user is
  // asked for a file.
  const std::vector<std::string> Lines = StructureLines();
  TFileDialogRequest Request;
  Request.Filter = "Text files (*.txt)|*.txt|All files (*.*)|*.*";
  Request.InitialDir = ChangeOrAppendExtension(FDsnTableName, ".DAT", ".txt");
  Request.DefaultExt = "txt";
  const std::optional<std::string> Path = Dialogs.SaveFile(Request);
  if (!Path) return;
  // Binary mode keeps the written "\r\n" as it is; text mode on Windows would turn it into
  // "\r\r\n". An existing file is overwritten.
  std::ofstream Out(*Path, std::ios::binary | std::ios::trunc);
  for (const std::string& Line : Lines) Out << Line << "\r\n";
  // Closing flushes the buffer, so the test that follows catches a failed open, a failed write and
  // a failure that shows only at the flush.
  Out.close();
  if (!Out) throw Exception("Cannot create file \"" + *Path + "\".");
  FPrompt.Show(pkInformation, *Path + " was created.");
}

}  // namespace bv
