#pragma once
// The checks a table's structure passes before a table is created or restructured, and the
// completion of its definitions in place: trimmed names, sizes, offsets and key sizes. Every
// check runs before anything touches a file, so a refused definition leaves nothing behind.
//
// The cursor's CreateTable, AlterTable and SetFieldMapping call these with the cursor's table
// and database names as the error context.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/utils.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_file.h"
#include "engine/storage/table_manager.h"

namespace cairn {

class TCairnEngineManager;

inline constexpr int32_t MinIndexPageSize = 1024;
inline constexpr int32_t MaxCreateIndexPageSize = 16384;
inline constexpr int32_t MinBlobBlockSize = 64;
inline constexpr size_t MaxTablePasswordLength = 128;
// Field lengths of strings, bytes and varbytes; wide strings take two bytes a character.
inline constexpr uint16_t MaxStringFieldLength = 512;
inline constexpr uint16_t MaxWideStringFieldLength = 256;
// The name an unnamed primary index has in messages.
inline constexpr std::string_view PrimaryIndexDisplayName = "Primary";

// The full-text parameters a new table is given: the engine's defaults for its locale, the stop
// words replaced when a list is given and each set replaced when it is not empty.
struct TCairnNewTextIndexParams {
  std::optional<std::vector<std::string>> StopWords;
  TCairnCharSet SpaceChars{};
  TCairnCharSet IncludeChars{};
};

// Raises the definition errors with the table's and database's names.
class TCairnDefinitionErrors {
 public:
  TCairnDefinitionErrors(TCairnEngineManager& AEngine, std::string ATableName,
                         std::string ADatabaseName)
      : FEngine(AEngine), FTableName(std::move(ATableName)), FDatabaseName(std::move(ADatabaseName)) {}
  [[noreturn]] void Raise(uint16_t ErrorCode, std::string_view FieldName = {},
                          std::string_view IndexName = {}) const;

 private:
  TCairnEngineManager& FEngine;
  std::string FTableName;
  std::string FDatabaseName;
};

// The size up to the next multiple of 8 (an exact multiple stays).
int32_t RoundUpToMultipleOf8(int32_t Size);

// The whole check in order: password (10015), locale (15878), field count (9492), page size and
// index count (9487), BLOB block size (9498), then the fields (with offsets) and the indexes.
// The record length (9477) and the number of BLOB fields (9498) that the data file would refuse
// are checked here too, so that the refusal comes before any file exists.
void ValidateTableDefinition(const TCairnDefinitionErrors& Errors, const TCairnTableOptions& Options,
                             std::span<TCairnFieldDefinition> FieldDefinitions,
                             int32_t NumberOfIndexes, TCairnIndexDefinitions& IndexDefinitions,
                             bool AllowExpressionFields);

// Trims and cuts names, computes sizes and, with AssignOffsets, offsets from the end of the record
// header on: 10038 for a bad or duplicate name, 10000 for a bad number, type, length, compression
// or a computed field where none is allowed, 10006 for a bad default, minimum or maximum.
void ValidateFieldDefinitions(const TCairnDefinitionErrors& Errors, bool AssignOffsets,
                              std::span<TCairnFieldDefinition> FieldDefinitions,
                              bool AllowExpressionFields);

// Slots 0 to NumberOfIndexes and the full-text slot 31: 10022, 10027, 10023, 12292, 10026.
void ValidateIndexDefinitions(const TCairnDefinitionErrors& Errors, int32_t IndexPageSize,
                              TCairnIndexDefinitions& IndexDefinitions, int32_t NumberOfIndexes,
                              std::span<const TCairnFieldDefinition> FieldDefinitions);

// Index page size for the longest key of the definitions: 4096 up to 256 bytes, 8192 up to 512,
// else 16384. Slot 0 is completed as the check completes it.
int32_t GetMaxPageSize(std::span<const TCairnFieldDefinition> FieldDefinitions,
                       int32_t NumberOfIndexes, TCairnIndexDefinitions& IndexDefinitions);

// The key bytes a field contributes to a key: its key size and the flag byte.
uint32_t KeyFieldContribution(const TCairnFieldDefinition& Definition);

}  // namespace cairn
