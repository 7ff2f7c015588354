#pragma once
// The table component's structure in the engine's form: its field and index definitions turned
// into the 768-byte records the cursor creates and restructures tables from, the 32-slot index
// list (primary index first, full-text index last) and the full-text parameters.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/field_defs.h"
#include "engine/cursor/table_definition.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_file.h"
#include "engine/storage/table_manager.h"
#include "engine/support/string_list.h"

namespace cairn {

// The names an index field list uses for the record identifier and the record hash.
inline constexpr std::string_view RecordIDFieldName = "RecordID";
inline constexpr std::string_view RecordHashFieldName = "RecordHash";
// The length a GUID field has in the engine, braces included.
inline constexpr uint16_t GuidFieldLength = 38;

// The trimmed names of a ";"-separated field list, empty names left out.
std::vector<std::string> SplitFieldNames(std::string_view FieldNames);

// One field definition: number, name, engine type, length or decimals, required, character
// case, value texts, description and compression; everything else zero. Texts longer than their
// room are cut.
TCairnFieldDefinition ToEngineFieldDefinition(const TCairnFieldDef& Def);

// One index definition on the fields of FieldDefs: the key fields are the numbers of the named
// fields ("RecordID" and "RecordHash" in any case are the pseudo-fields), at most 128; every key
// field named in DescFields is descending. A name FieldDefs lacks raises "Field '%s' not found".
TCairnIndexDefinition ToEngineIndexDefinition(const TCairnFieldDefs& FieldDefs,
                                              std::string_view Name, std::string_view Fields,
                                              TIndexOptions Options, std::string_view DescFields,
                                              TIndexCompression Compression, bool NoKeyStatistics);
TCairnIndexDefinition ToEngineIndexDefinition(const TCairnFieldDefs& FieldDefs,
                                              const TCairnIndexDef& Def);

// The index list a table is created or altered with, and how many secondary indexes it holds.
// The count can exceed the 30 slots: only the first 30 are placed, and the engine refuses the
// count.
struct TCairnEngineIndexList {
  TCairnIndexDefinitions Definitions{};
  int32_t SecondaryCount = 0;
};

// Slot 0 the primary index (all zeros when IndexDefs has none, so that the engine keeps its own
// on the record identifier), then the other indexes in order, slot 31 the full-text index "Sys
// Text" on TextIndexFields. A primary index that is not the first is put first, the others
// keeping their order; a second primary index raises "Only one primary index allowed per
// table".
TCairnEngineIndexList ToEngineIndexList(const TCairnFieldDefs& FieldDefs,
                                        const TCairnIndexDefs& IndexDefs,
                                        std::string_view TextIndexFields);

// Every field definition, in list order.
std::vector<TCairnFieldDefinition> ToEngineFieldDefinitions(const TCairnFieldDefs& FieldDefs);

// The full-text parameters a new or altered table gets: the stop words when a list is given
// (none keeps the engine's), and a character set of every character of each text.
TCairnNewTextIndexParams ToNewTextIndexParams(const TStringList* StopWords,
                                              std::string_view SpaceChars,
                                              std::string_view IncludeChars);

}  // namespace cairn
