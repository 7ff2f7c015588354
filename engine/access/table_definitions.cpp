/*
 * Turns the component's field definitions, index definitions and full-text settings into the
 * records a cursor creates or alters a table from. Fields and indexes are converted separately but
 * tied by number: an index record stores its key fields as the field definitions' numbers, so
 * those numbers must be final before either conversion. The index list is built by converting one
 * index definition at a time, the full-text index included. The functions share no state and
 * return their results by value, so an error raised midway leaves the caller without a partial
 * list.
 */
#include "engine/access/table_definitions.h"

#include <algorithm>

#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field_types.h"
#include "engine/access/table.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

std::string Cut(std::string_view Text, std::size_t Room) {
  return std::string(Text.substr(0, std::min(Text.size(), Room)));
}

// The two pseudo-fields are tested first, so a real field bearing one of their names cannot be
// reached through an index. The lookup raises on an unknown name, which is why its result is used
// without a null test.
uint16_t KeyFieldNumber(const TCairnFieldDefs& FieldDefs, std::string_view Name) {
  if (SameName(Name, RecordIDFieldName)) return RecordIDFieldNum;
  if (SameName(Name, RecordHashFieldName)) return RecordHashFieldNum;
  return static_cast<uint16_t>(FieldDefs.Find(Name)->FieldNo());
}

}  // namespace

// For example, " Name ; ;City" gives "Name" and "City"; an empty text gives an empty list.
std::vector<std::string> SplitFieldNames(std::string_view FieldNames) {
  std::vector<std::string> Names;
  while (!FieldNames.empty()) {
    const std::size_t Semicolon = FieldNames.find(';');
    const std::string_view Name = TrimBlanks(FieldNames.substr(0, Semicolon));
    if (!Name.empty()) Names.emplace_back(Name);
    // Needed to end the loop: without a semicolon the position is npos, and npos + 1 wraps to 0,
    // so nothing would be removed below.
    if (Semicolon == std::string_view::npos) break;
    FieldNames.remove_prefix(Semicolon + 1);
  }
  return Names;
}

TCairnFieldDefinition ToEngineFieldDefinition(const TCairnFieldDef& Def) {
  TCairnFieldDefinition Result;
  Result.FieldNum = static_cast<uint16_t>(Def.FieldNo());
  Result.FieldName = Cut(Def.Name(), MaxFieldNameLength);
  const TEngineFieldType Type = FieldTypeToEngineType(Def.DataType());
  Result.DataType = Type.DataType;
  Result.SubType = Type.SubType;
  // Size means a length for the string and byte types but the number of decimals for BCD. A GUID's
  // length is fixed, whatever size its definition has.
  switch (Def.DataType()) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftWideString:
      Result.Length = static_cast<uint16_t>(Def.Size());
      break;
    case ftGuid:
      Result.Length = GuidFieldLength;
      break;
    case ftBCD:
      Result.Decimals = static_cast<uint8_t>(Def.Size());
      break;
    default:
      break;
  }
  Result.Required = Def.Required();
  Result.CharCase = Def.CharCase();
  Result.Minimum = Cut(Def.MinValue(), MaxFieldValueTextLength);
  Result.Maximum = Cut(Def.MaxValue(), MaxFieldValueTextLength);
  Result.Default = Cut(Def.DefaultValue(), MaxFieldValueTextLength);
  Result.Description = Cut(Def.Description(), MaxFieldDescriptionLength);
  Result.Compression = Def.Compression();
  return Result;
}

TCairnIndexDefinition ToEngineIndexDefinition(const TCairnFieldDefs& FieldDefs,
                                              std::string_view Name, std::string_view Fields,
                                              TIndexOptions Options, std::string_view DescFields,
                                              TIndexCompression Compression, bool NoKeyStatistics) {
  TCairnIndexDefinition Result;
  Result.IndexName = Cut(Name, MaxIndexNameLength);
  Result.KeyDescending = Options.Contains(ixDescending);
  Result.KeyCaseInsensitive = Options.Contains(ixCaseInsensitive);
  Result.KeyUnique = Options.Contains(ixUnique);
  const std::vector<std::string> KeyNames = SplitFieldNames(Fields);
  // Key names past the limit are dropped without an error. The limit also keeps the count within
  // the 8-bit field that stores it.
  const std::size_t Count = std::min<std::size_t>(KeyNames.size(), MaxIndexKeyFields);
  for (std::size_t I = 0; I < Count; ++I)
    Result.KeyFields[I] = KeyFieldNumber(FieldDefs, KeyNames[I]);
  Result.KeyFieldCount = static_cast<uint8_t>(Count);
  // Descending without a list of descending fields: every key field descends, as when the
  // index is added to an existing table.
  if (Result.KeyDescending && DescFields.empty()) DescFields = Fields;
  // Matching goes by field number, so neither order nor letter case matters: fields "A;B;C" with
  // "c" descending flag only the third key field. A known field outside the key changes nothing,
  // while an unknown one raises.
  for (const std::string& Descending : SplitFieldNames(DescFields)) {
    const uint16_t Number = KeyFieldNumber(FieldDefs, Descending);
    for (std::size_t I = 0; I < Count; ++I)
      if (Result.KeyFields[I] == Number) Result.KeyDescendingFields[I] = true;
  }
  Result.KeyCompressionType = Compression;
  Result.NoKeyStatistics = NoKeyStatistics;
  return Result;
}

TCairnIndexDefinition ToEngineIndexDefinition(const TCairnFieldDefs& FieldDefs,
                                              const TCairnIndexDef& Def) {
  return ToEngineIndexDefinition(FieldDefs, Def.Name(), Def.Fields(), Def.Options(),
                                 Def.DescFields(), Def.Compression(), Def.NoKeyStatistics());
}

TCairnEngineIndexList ToEngineIndexList(const TCairnFieldDefs& FieldDefs,
                                        const TCairnIndexDefs& IndexDefs,
                                        std::string_view TextIndexFields) {
  // Borrowed pointers, valid only while IndexDefs is left unchanged.
  std::vector<const TCairnIndexDef*> Order;
  for (int32_t I = 0; I < IndexDefs.Count(); ++I) {
    const TCairnIndexDef* Def = IndexDefs.IndexDefs(I);
    if (I > 0 && Def->Options().Contains(ixPrimary)) {
      if (Order.front()->Options().Contains(ixPrimary)) DatabaseError(SOnePrimaryIndex);
      Order.insert(Order.begin(), Def);
    } else {
      Order.push_back(Def);
    }
  }
  TCairnEngineIndexList List;
  const bool HasPrimary = !Order.empty() && Order.front()->Options().Contains(ixPrimary);
  const int32_t Count = static_cast<int32_t>(Order.size());
  // Counted before the slots limit anything: a primary and 32 others give 32, though only 30 of
  // those are placed.
  List.SecondaryCount = HasPrimary ? Count - 1 : Count;
  // Slot 0 stays all zeros without a primary index of our own.
  int32_t Slot = HasPrimary ? 0 : 1;
  for (const TCairnIndexDef* Def : Order) {
    // Stops before the slot reserved for the full-text index. Definitions left over are not
    // converted, so their field names go unchecked.
    if (Slot > MaxSecondaryIndexes) break;
    List.Definitions[Slot++] = ToEngineIndexDefinition(FieldDefs, *Def);
  }
  // Filled in even when TextIndexFields is empty; the record then has its name and no key fields.
  List.Definitions[FullTextIndexPos] = ToEngineIndexDefinition(
      FieldDefs, FullTextIndexName, TextIndexFields, TIndexOptions{}, {}, icFull, false);
  return List;
}

std::vector<TCairnFieldDefinition> ToEngineFieldDefinitions(const TCairnFieldDefs& FieldDefs) {
  std::vector<TCairnFieldDefinition> Result;
  Result.reserve(static_cast<std::size_t>(FieldDefs.Count()));
  for (int32_t I = 0; I < FieldDefs.Count(); ++I)
    Result.push_back(ToEngineFieldDefinition(*FieldDefs.FieldDefs(I)));
  return Result;
}

TCairnNewTextIndexParams ToNewTextIndexParams(const TStringList* StopWords,
                                              std::string_view SpaceChars,
                                              std::string_view IncludeChars) {
  TCairnNewTextIndexParams Params;
  if (StopWords != nullptr) {
    // Done before the loop so that an empty list stays distinct from no list at all.
    Params.StopWords.emplace();
    for (int32_t I = 0; I < StopWords->Count(); ++I) Params.StopWords->push_back((*StopWords)[I]);
  }
  StringToCharSet(SpaceChars, Params.SpaceChars);
  StringToCharSet(IncludeChars, Params.IncludeChars);
  return Params;
}

}  // namespace cairn
