#pragma once
// The design table: a table component that carries the structure its table should have, as a
// list of design fields and a list of design indexes, and brings the physical table in line with
// it. It creates a missing table (MakeTable), tells whether an existing one still matches
// (CompareStructure) and restructures one that differs while keeping its rows (UpdateTable),
// each design field taking the values of the old field its map names, else of the old field of
// its own name. The billing data module holds one per billing table.
//
// A restructure copies the rows into a new table "DsnTemp.DAT", builds its indexes, then swaps it
// in: the old table is renamed to "DsnOld.<date>_<time>.DAT", the copy takes the table's name and
// only then is the old one deleted, so that a failure at any point leaves a table of the old name
// holding every row. The old table is held exclusively while its rows are copied: when another
// workstation has it open the restructure stops before it writes anything.
//
// Names of tables, fields, maps and index field lists are limited to letters, digits, blank,
// "-", ".", ";" and "_"; a name with a path separator is refused before the engine sees it.
// Messages name the component (its Name()), not the table.
//
// Thread contract: used by the thread that owns it, as every dataset.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/dataset/field_defs.h"
#include "engine/access/dataset/field_types.h"
#include "engine/access/table.h"

namespace bv {

class TPromptService;
class TFileDialogPort;
class TCairnDesignTable;

using cairn::TFieldType;
using cairn::TIndexOptions;

// The characters of Text outside the names' character set, in their order ("" when valid).
std::string InvalidDsnCharacters(std::string_view Text);

// The name of a field type in messages and listings ("String", "SmallInt", "LargeInt" ...; the
// ordinals 36 and 37 are "TimeStamp" and "FMTBcd"); "UNKNOWN" beyond them.
std::string DsnFieldTypeToStr(TFieldType Type);
// The reverse, ignoring case ("Smallint" and "SmallInt" both give the small integer type);
// any other text raises Text + " is not a valid TDsnFieldType.".
TFieldType StrToDsnFieldType(std::string_view Text);
// Whether a design field may have the type (String, SmallInt, Integer, Word, Boolean, Float,
// Currency, BCD, Date, Time, DateTime, Bytes, AutoInc, Blob, Memo, Graphic, FmtMemo,
// TypedBinary, LargeInt). The engine keeps FmtMemo as Memo and TypedBinary as Blob, so a
// table designed with either never compares equal to its design.
bool IsDsnFieldTypeAllowed(TFieldType Type);
// The size a field takes when its type is set: 10 for String, Bytes and VarBytes, 2 for BCD, 0
// otherwise; and whether a size suits the type (String 0 to 250, BCD 0 to 10, Bytes and VarBytes
// 0 to 64000, every other type exactly 0).
int32_t DsnDefaultFieldSize(TFieldType Type);
bool DsnFieldSizeInRange(TFieldType Type, int32_t Size);

class TDsnFieldDefs;
class TDsnIndexDefs;

// One design field. A name or map is validated before it is stored (a refused value raises and
// leaves the old one); a size outside its type's range becomes the type's default.
class TDsnFieldDef {
 public:
  explicit TDsnFieldDef(TDsnFieldDefs& Collection) : FCollection(&Collection) {}

  const std::string& DsnFieldName() const { return FDsnFieldName; }
  void SetDsnFieldName(std::string_view Value);
  TFieldType DsnFieldType() const { return FDsnFieldType; }
  // A different type takes that type's default size.
  void SetDsnFieldType(TFieldType Value);
  int32_t DsnFieldSize() const { return FDsnFieldSize; }
  // Corrected to the type's default when out of range, with a warning when the design table
  // shows corrections.
  void SetDsnFieldSize(int32_t Value);
  // The old field whose values this one takes over in a restructure ("" for none).
  const std::string& DsnFieldMap() const { return FDsnFieldMap; }
  void SetDsnFieldMap(std::string_view Value);
  std::string DsnFieldTypeStr() const { return DsnFieldTypeToStr(FDsnFieldType); }
  const std::string& DisplayName() const { return FDsnFieldName; }

  // Name, type and size; the map stays.
  void Assign(const TDsnFieldDef& Source);
  TDsnFieldDefs& Collection() const { return *FCollection; }

  // The checks DsnFieldsAreValid makes of this field: the name (raises), the size (corrects)
  // and the map (raises); the type is judged by the list.
  void ValidateName(std::string_view Name) const;
  void ValidateMap(std::string_view Map) const;
  void CorrectSize();

 private:
  TDsnFieldDefs* FCollection;
  std::string FDsnFieldName;
  TFieldType FDsnFieldType = cairn::ftUnknown;
  int32_t FDsnFieldSize = 0;
  std::string FDsnFieldMap;
};

class TDsnFieldDefs {
 public:
  explicit TDsnFieldDefs(TCairnDesignTable& Owner) : FOwner(Owner) {}

  // A new field at the end, with no name and no type yet.
  TDsnFieldDef& Add();
  // A new field with these values, validated as their setters validate them.
  TDsnFieldDef& Add(std::string_view Name, TFieldType Type, int32_t Size = 0,
                    std::string_view Map = {});
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TDsnFieldDef& GetItem(int32_t Index) const { return *FItems.at(static_cast<size_t>(Index)); }
  void SetItem(int32_t Index, const TDsnFieldDef& Value) { GetItem(Index).Assign(Value); }
  void Clear() { FItems.clear(); }
  // Replaces the list by a copy of Source, item by item (Assign: the maps are not copied).
  void Assign(const TDsnFieldDefs& Source);

  // Every field in order: the name (blank or invalid characters raise), the type (one outside
  // the allowed list shows "Invalid FieldType for: " + name + " - " + type name and makes the
  // answer false), the size (corrected) and the map (invalid characters raise). Two AutoInc
  // fields raise "Cannot have more than one AutoInc field in " + component name.
  bool DsnFieldsAreValid();
  // The first AutoInc field's name, "" when none.
  std::string AutoIncDsnFieldName() const;
  // The first AutoInc field becomes an Integer field.
  void AutoIncDsnFieldDefToInteger();

  // " # Name Type Size" and dashes, then one line per field ("%3s %-20s %-15s %5s").
  std::vector<std::string> FieldListing() const;
  // Name + "," + type name (+ "," + size for the types that have one) + ";" for every field.
  std::string CompactListing() const;

  TCairnDesignTable& Owner() const { return FOwner; }

 private:
  TCairnDesignTable& FOwner;
  std::vector<std::unique_ptr<TDsnFieldDef>> FItems;
};

// One design index. The name is stored upper-cased; primary options name it "<Primary>", add
// unique and move it to the front of the list.
class TDsnIndexDef {
 public:
  explicit TDsnIndexDef(TDsnIndexDefs& Collection) : FCollection(&Collection) {}

  const std::string& DsnIndexName() const { return FDsnIndexName; }
  void SetDsnIndexName(std::string_view Value);
  // Field names separated by ";"; a different list is validated first.
  const std::string& DsnIndexFields() const { return FDsnIndexFields; }
  void SetDsnIndexFields(std::string_view Value);
  TIndexOptions DsnIndexOptions() const { return FDsnIndexOptions; }
  void SetDsnIndexOptions(TIndexOptions Value);
  bool IndexIsPrimary() const { return FDsnIndexOptions.Contains(cairn::ixPrimary); }
  const std::string& DisplayName() const { return FDsnIndexName; }

  // The field list trimmed and cut at every ";", the pieces as they stand (not trimmed); an
  // empty last piece is dropped.
  void GetDsnIndexFieldNames(std::vector<std::string>& List) const;
  // Fields, name and options.
  void Assign(const TDsnIndexDef& Source);
  TDsnIndexDefs& Collection() const { return *FCollection; }

 private:
  TDsnIndexDefs* FCollection;
  std::string FDsnIndexName;
  std::string FDsnIndexFields;
  TIndexOptions FDsnIndexOptions;
};

class TDsnIndexDefs {
 public:
  explicit TDsnIndexDefs(TCairnDesignTable& Owner) : FOwner(Owner) {}

  TDsnIndexDef& Add();
  TDsnIndexDef& Add(std::string_view Name, std::string_view Fields, TIndexOptions Options = {});
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TDsnIndexDef& GetItem(int32_t Index) const { return *FItems.at(static_cast<size_t>(Index)); }
  void SetItem(int32_t Index, const TDsnIndexDef& Value) { GetItem(Index).Assign(Value); }
  void Clear() { FItems.clear(); }
  void Assign(const TDsnIndexDefs& Source);
  // Puts the item first (primary options do this).
  void MoveToFront(const TDsnIndexDef& Item);

  // Every field of every index must be one of FieldNames (ignoring case); the first that is not
  // raises "Unable to locate field: " + field + line break + " from index: " + index name + line
  // break + " in table: " + component name.
  bool DsnIndexesAreValid(const std::vector<std::string>& FieldNames) const;
  // "Name Options Fields" and dashes, then one line per index ("%-20s %-15s %s"), the options as
  // "[Case, Desc, Non-Maintain, Primary, Uniq]" for those set.
  std::vector<std::string> IndexListing() const;

  TCairnDesignTable& Owner() const { return FOwner; }

 private:
  TCairnDesignTable& FOwner;
  std::vector<std::unique_ptr<TDsnIndexDef>> FItems;
};

// One field copied by a restructure: the design field and the old field it takes values from.
struct TDsnFieldMap {
  std::string NewFieldName;
  TFieldType NewFieldType = cairn::ftUnknown;
  std::string OldFieldName;
  TFieldType OldFieldType = cairn::ftUnknown;
};

enum TUpdateState : uint8_t {
  usDone,
  usError,
  usIndexing,
  usInitializing,
  usInserting,
  usRenaming
};

using TUpdateProgress =
    std::function<void(TCairnDesignTable& Sender, int32_t PercentDone, TUpdateState UpdateState)>;

class TCairnDesignTable : public cairn::TCairnTable {
 public:
  // The prompt service shows the table's messages and warnings.
  explicit TCairnDesignTable(TPromptService& Prompt);
  ~TCairnDesignTable() override;

  // ---- Published properties
  TDsnFieldDefs& DsnFields() { return FDsnFields; }
  const TDsnFieldDefs& DsnFields() const { return FDsnFields; }
  void SetDsnFields(const TDsnFieldDefs& Value) { FDsnFields.Assign(Value); }
  TDsnIndexDefs& DsnIndexes() { return FDsnIndexes; }
  const TDsnIndexDefs& DsnIndexes() const { return FDsnIndexes; }
  void SetDsnIndexes(const TDsnIndexDefs& Value) { FDsnIndexes.Assign(Value); }
  std::string Version() const { return "1.0.0.0"; }
  void SetVersion(std::string_view) {}
  bool ShowAutoCorrectMessages() const { return FShowAutoCorrectMessages; }
  void SetShowAutoCorrectMessages(bool Value) { FShowAutoCorrectMessages = Value; }
  void SetOnUpdateProgress(TUpdateProgress Value) { FOnUpdateProgress = std::move(Value); }

  // The table name as given. A name with characters outside the names' set (a path separator
  // among them) is kept here only: the engine's table gets no name, so nothing reaches a file,
  // and every operation refuses it with "Invalid characters in Tablename: " + name. The name is
  // set through the design table, never through a TCairnTable reference or RenameTable of this
  // component (a plain table component renames one), which would leave the two apart.
  const std::string& TableName() const { return FDsnTableName; }
  void SetTableName(std::string_view Value);
  // The table name up to its first "."; the whole name when it has none.
  std::string TableBaseName() const;
  // The table name with ".DAT" appended unless it already holds ".DAT" (any case).
  std::string GetTableFileName() const;
  // The design field names, in order (List is cleared first).
  void GetDsnFieldNames(std::vector<std::string>& List) const;

  // ---- The operations
  // The engine's exists test; a refused name raises as IsValidTableName does.
  bool TableExists();
  // Creates the table from the design lists unless it exists. "No "DsnFieldDefs" defined." when
  // there are no design fields; the lists are validated first, so nothing is created from an
  // invalid design. The open state, exclusive flag and index name are put back.
  void MakeTable();
  // True when the existing table has the design's fields (names ignoring case, types and sizes,
  // position by position) and indexes (name, fields and options; the primary index may carry
  // another name). The open state is put back whatever happens.
  bool CompareStructure();
  // Restructures the existing table to the design, keeping its rows; true when the new table
  // replaced the old one, false when the design did not validate. A value that does not convert
  // to its new field's type stays empty, with one warning for each field it happens in. Errors
  // are raised after the table's open state, exclusive flag and index name are put back.
  bool UpdateTable();
  // Replaces every index of the table by the design indexes.
  void IndexTable();

  // ---- The steps the operations share; each raises its fixed text
  // IsValidTable, then InitTable.
  void InitAndValidate();
  // A closed table is opened and closed once ("Unable to open table.").
  void InitTable();
  // A valid name, then the table exists ("Table does not exist.").
  void IsValidTable();
  // "Tablename is blank.", "Invalid characters in Tablename: " + name.
  void IsValidTableName() const;
  // Gives the engine table the design's field and index definitions and creates the table when
  // it does not exist.
  void CreateDsnTable();

  // ---- For a designer
  // Fills both lists from the existing table.
  void ExtractStructure();
  // The date and time, the table name, the field listing and "- INDEXES -" with the index
  // listing. "No "DsnFieldDefs" defined." without design fields.
  std::vector<std::string> StructureLines() const;
  // Asks for a file (the table name with ".txt" proposed), writes StructureLines to it and
  // tells the file name + " was created."; nothing when the user cancels.
  void PrintStructure(TFileDialogPort& Dialogs);

  // The maps of the last restructure.
  const std::vector<TDsnFieldMap>& FieldMaps() const { return FFieldMaps; }
  TPromptService& Prompt() const { return FPrompt; }

 protected:
  // Raises OnUpdateProgress with the percentage of the current state: records copied / total
  // while inserting (truncated; 0 for an empty table), the record number itself while indexing,
  // 0 otherwise.
  virtual void DoUpdateProgress();

 private:
  friend class TDsnFieldDefs;

  // Opens or closes; a failure raises "Error while trying to set Active to True|False for " +
  // component name (the engine's message goes to the diagnostic log).
  void SetTableActive(bool Value);
  // The open table's indexes as a design names them, refreshed from the engine.
  std::vector<const cairn::TCairnIndexDef*> TableIndexes();
  void BuildFieldMaps();
  void CopyRows(TCairnDesignTable& Copy);
  // The renames and the delete that put the copy in place of the old table.
  void SwapInCopy(TCairnDesignTable& Copy, int32_t CopiedRows, double CopiedStamp);
  void RaiseRenameError();

  TPromptService& FPrompt;
  TDsnFieldDefs FDsnFields{*this};
  TDsnIndexDefs FDsnIndexes{*this};
  std::string FDsnTableName;
  bool FShowAutoCorrectMessages = false;
  TUpdateProgress FOnUpdateProgress;
  std::vector<TDsnFieldMap> FFieldMaps;
  int32_t FRecordNumber = 0;
  int32_t FRecordTotal = 0;
  TUpdateState FUpdateState = usDone;
};

// The table a leftover copy of an earlier restructure is renamed to, and the name the old table
// takes while the copy moves in: the prefix, "." and the date and time as "yyyymmdd_hhmmss", then
// ".DAT".
inline constexpr std::string_view DsnTempTableName = "DsnTemp.DAT";
std::string DsnAsideTableName(std::string_view Prefix);

}  // namespace bv
